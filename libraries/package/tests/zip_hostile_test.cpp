// Hostile and broken archives: truncations at every length, bad offsets and counts, overlapping members,
// huge sizes, bad CRCs and sizes, broken deflate data and bombs. Each gives an error code, never a crash,
// a hang or an unbounded allocation.
#include "zip_test_support.h"
#include "peak_memory.h"

#include "compress/zlib_glue.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace zip_test;

namespace {

// Checks that damaged archives end in the expected error code or in data known to be right. A
// three-member archive is edited before it is built, or patched afterwards at offsets the build
// reports in a Layout. Table cases run from disk and from memory, with one expected code for the
// open and one for the read; the truncation tests cut or flip one byte position after another and
// compare what still reads with a list of acceptable contents. The remaining tests cover colliding
// names, inflate limits and members that share data. An archive is closed before the file it was
// opened on.
Archive twoMembers() {
  Archive a;
  a.members.push_back(stored("mimetype", "application/vnd.oasis.opendocument.text"));
  a.members.push_back(deflated("content.xml", sampleText(3000)));
  a.members.push_back(stored("styles.xml", sampleText(500, 1)));
  return a;
}

// Builds an archive, then lets the case break it.
Bytes broken(const std::function<void(Archive &)> &edit, const std::function<void(Bytes &, const Layout &)> &patch) {
  // The edit runs before the build, so lengths and offsets are laid out around it; the patch runs
  // after, so a field can contradict the rest of the archive. Either may be null. Cases address
  // members by position: 0 is mimetype, 1 is content.xml, 2 is styles.xml.
  Archive a = twoMembers();
  if (edit) edit(a);
  Layout l;
  Bytes b = a.build(&l);
  if (patch) patch(b, l);
  return b;
}

// One table row. The archive is kept as a function, so it is built when the test runs and afresh
// for each file system. When openError is not zero no member is read, so member is null and
// readError has no meaning.
struct HostileCase {
  const char *label;
  std::function<Bytes()> build;
  long openError;      // what Zip_File_open gives
  const char *member;  // the member read when the open succeeds
  long readError;      // what opening and reading it gives
};

// GoogleTest calls this to print a parameter in its messages; the label says more than a dump of
// the struct's bytes.
void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.label; }

// Central record fields by offset.
constexpr size_t kCrc = 16, kCompressed = 20, kSize = 24, kNameLength = 28, kLocalOffset = 42;

// In the end record, offset 10 is the total entry count, 12 the directory size and 16 the
// directory offset. Damage that breaks the walk through the directory fails the open. Damage to
// what a record says about its member leaves the open at 0 and shows when that member is read.
const HostileCase kCases[] = {
    {"EntryCountZero", [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set16(b, l.endRecord + 10, 0); }); },
     Zip_Err_Malformed, nullptr, 0},
    {"EntryCountHuge",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set16(b, l.endRecord + 10, 0xFFFF); }); },
     Zip_Err_Malformed, nullptr, 0},
    {"EntryCountAboveRecords",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set16(b, l.endRecord + 10, 4); }); },
     Zip_Err_Malformed, nullptr, 0},
    {"DirectorySizeHuge",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set32(b, l.endRecord + 12, 0xFFFFFFF0); }); },
     Zip_Err_Malformed, nullptr, 0},
    {"DirectorySizeZero",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set32(b, l.endRecord + 12, 0); }); },
     Zip_Err_Malformed, nullptr, 0},
    {"DirectoryOffsetPastItsStart",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set32(b, l.endRecord + 16, 0x7FFFFFFF); }); },
     Zip_Err_Malformed, nullptr, 0},
    {"DirectoryOffsetZero",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set32(b, l.endRecord + 16, 0); }); },
     Zip_Err_Malformed, nullptr, 0},
    {"CentralSignatureWrong",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { b[l.centralRecords[1]] = 'Q'; }); }, Zip_Err_Malformed,
     nullptr, 0},
    {"NameLengthRunsPastTheEndRecord",
     [] {
       // The last record now claims a name of 65,535 bytes, more than is left in the file behind
       // it.
       return broken(nullptr, [](Bytes &b, const Layout &l) { set16(b, l.centralRecords[2] + kNameLength, 0xFFFF); });
     },
     Zip_Err_Malformed, nullptr, 0},
    {"NameLengthRunsIntoTheNextRecord",
     [] {
       // The name mimetype has 8 bytes. With 200 claimed, the record spans at least 46 + 200 = 246
       // bytes, so the next record is no longer looked for where it begins.
       return broken(nullptr, [](Bytes &b, const Layout &l) { set16(b, l.centralRecords[0] + kNameLength, 200); });
     },
     Zip_Err_Malformed, nullptr, 0},
    {"LocalOffsetPastTheFile",
     [] {
       // The open succeeds with this offset in the directory; the member's local header is judged
       // when the member is read.
       return broken(nullptr,
                     [](Bytes &b, const Layout &l) { set32(b, l.centralRecords[1] + kLocalOffset, 0xFFFFFF00); });
     },
     0, "content.xml", Zip_Err_Malformed},
    {"LocalOffsetIntoTheDirectory",
     [] {
       // The offset lies inside the file but points at the first central record, whose signature
       // differs from that of a local header. A range check against the file length alone would
       // let it through.
       return broken(nullptr, [](Bytes &b, const Layout &l) {
         set32(b, l.centralRecords[1] + kLocalOffset, static_cast<uint32_t>(l.centralStart));
       });
     },
     0, "content.xml", Zip_Err_Malformed},
    {"LocalOffsetIntoData",
     [] {
       // The fixed header takes 30 bytes and the name content.xml 11, so 40 bytes on is the last
       // byte of the name, where no local signature begins.
       return broken(nullptr, [](Bytes &b, const Layout &l) {
         set32(b, l.centralRecords[1] + kLocalOffset, static_cast<uint32_t>(l.localHeaders[1] + 40));
       });
     },
     0, "content.xml", Zip_Err_Malformed},
    {"LocalSignatureWrong",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { b[l.localHeaders[2] + 3] = 9; }); }, 0, "styles.xml",
     Zip_Err_Malformed},
    {"LocalExtraRunsIntoTheNextMember",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set16(b, l.localHeaders[0] + 28, 0x8000); }); }, 0,
     "mimetype", Zip_Err_Malformed},
    {"TwoEntriesShareOneHeader",
     [] {
       // The record of styles.xml now points at the header of content.xml. The member read is
       // content.xml, whose own record is unchanged: sharing a header makes it unreadable too.
       return broken(nullptr, [](Bytes &b, const Layout &l) {
         set32(b, l.centralRecords[2] + kLocalOffset, static_cast<uint32_t>(l.localHeaders[1]));
       });
     },
     0, "content.xml", Zip_Err_Malformed},
    {"CompressedSizeRunsIntoTheNextMember",
     [] {
       // The size is changed relative to its old value because the deflated length depends on
       // zlib. Ten bytes more reach into the local header of styles.xml, which the reader must
       // notice from the layout, as the deflate stream itself is still whole.
       return broken(nullptr, [](Bytes &b, const Layout &l) {
         uint32_t c = get32(b, l.centralRecords[1] + kCompressed);
         set32(b, l.centralRecords[1] + kCompressed, c + 10);
       });
     },
     0, "content.xml", Zip_Err_Malformed},
    {"CompressedSizeHuge",
     [] {
       // The two sizes of this stored member now disagree as well, but the overrun takes
       // precedence: Malformed is expected here, not the BadData of StoredSizesDisagree.
       return broken(nullptr,
                     [](Bytes &b, const Layout &l) { set32(b, l.centralRecords[2] + kCompressed, 0xFFFFFFFF); });
     },
     0, "styles.xml", Zip_Err_Malformed},
    {"DeclaredSizeHuge",
     [] {
       // The data still inflate to 3000 bytes; the declared size alone is over the limit and gives
       // TooLarge.
       return broken(nullptr, [](Bytes &b, const Layout &l) { set32(b, l.centralRecords[1] + kSize, 0xFFFFFFFF); });
     },
     0, "content.xml", Zip_Err_TooLarge},
    {"StoredCrcWrong",
     [] {
       // The CRC in the central record is the one changed, so the expected error shows that the
       // reader compares the data with that value.
       return broken(nullptr, [](Bytes &b, const Layout &l) { set32(b, l.centralRecords[2] + kCrc, 0x12345678); });
     },
     0, "styles.xml", Zip_Err_BadData},
    {"DeflatedCrcWrong",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set32(b, l.centralRecords[1] + kCrc, 0); }); }, 0,
     "content.xml", Zip_Err_BadData},
    {"StoredDataChanged",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { b[l.localHeaders[2] + 30 + 10 + 100] ^= 0x20; }); }, 0,
     "styles.xml", Zip_Err_BadData},
    {"DeflatedDeclaresLess",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set32(b, l.centralRecords[1] + kSize, 2999); }); }, 0,
     "content.xml", Zip_Err_BadData},
    {"DeflatedDeclaresMore",
     [] { return broken(nullptr, [](Bytes &b, const Layout &l) { set32(b, l.centralRecords[1] + kSize, 3001); }); }, 0,
     "content.xml", Zip_Err_BadData},
    {"StoredSizesDisagree",
     [] {
       // A stored member needs equal sizes. One byte less keeps the data clear of the next member,
       // so the disagreement itself has to be found.
       return broken(nullptr, [](Bytes &b, const Layout &l) {
         uint32_t c = get32(b, l.centralRecords[2] + kCompressed);
         set32(b, l.centralRecords[2] + kCompressed, c - 1);
       });
     },
     0, "styles.xml", Zip_Err_BadData},
    {"DeflateDataCutShort",
     [] {
       // Half the compressed size is still a valid range, but the stream stops before its end.
       // Running out of input gives Malformed, unlike damaged input, which gives the zlib code in
       // the next case.
       return broken(nullptr, [](Bytes &b, const Layout &l) {
         uint32_t c = get32(b, l.centralRecords[1] + kCompressed);
         set32(b, l.centralRecords[1] + kCompressed, c / 2);
       });
     },
     0, "content.xml", Zip_Err_Malformed},
    {"DeflateDataCorrupt",
     [] {
       // Done as an edit so that the build lays out the archive around the replaced payload. The
       // first byte, 0xFF, has its low three bits set: last block, type 3, which deflate reserves.
       // Inflate therefore fails at the start, and its own error code is passed on instead of a
       // Zip one.
       return broken(
           [](Archive &a) {
             a.members[1].setPayload = true;
             a.members[1].payload = Bytes("\xFF\xFF\xFF\xFF garbage that is no deflate stream", 38);
           },
           nullptr);
     },
     0, "content.xml", ZLib_Err_Inflate},
};

// Takes the context and openBytes from ZipTest and adds a second way to open the same bytes.
class ZipHostileTest : public ZipTest, public ::testing::WithParamInterface<HostileCase> {
 protected:
  // The archive on the memory file system, which lends windows instead of handing the file out whole.
  long openInMemory(const Bytes &bytes, File **file, Zip_File **zf) {
    *zf = nullptr;
    // The extra byte keeps the request above zero even for an empty archive; the length given to
    // the file system below is still the exact one.
    auto *copy = static_cast<char *>(Pal_Mem_malloc(bytes.size() + 1));
    std::memcpy(copy, bytes.data(), bytes.size());
    // If the file cannot be opened, its error is returned and the archive pointer stays null, as
    // the callers expect after a failure.
    long err = File_openMemFss(copy, bytes.size(), 1, File_Flag_Read | File_Flag_RandomAccess, file, nullptr, ctx_);
    if (err != 0) return err;
    return Zip_File_open(ctx_, *file, zf);
  }
};

// Each row must give the same codes from both file systems, since the reader may take its bytes in
// a different way from each.
TEST_P(ZipHostileTest, GivesItsErrorCode) {
  const HostileCase &c = GetParam();
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    File *file = nullptr;
    Zip_File *zf = nullptr;
    long err = inMemory ? openInMemory(c.build(), &file, &zf) : openBytes(c.build(), &file, &zf);
    EXPECT_EQ(err, c.openError);
    if (err == 0) {
      EXPECT_NE(zf, nullptr);
      // Every listing still works; the broken member fails, in every buffer size.
      EXPECT_EQ(listNames(zf).size(), 3u);
      // The error may not depend on the buffer. With one byte a read of content.xml takes
      // thousands of calls before the final check; with 65,536 its 3000 bytes fit into one.
      for (size_t chunk : {size_t{1}, size_t{100}, size_t{65536}}) {
        Bytes data;
        EXPECT_EQ(readMember(zf, c.member, &data, chunk), c.readError) << chunk;
      }
    } else {
      // A failed open must leave no half-built archive behind.
      EXPECT_EQ(zf, nullptr);
    }
    // The archive is closed before the file below it. After a failed open the pointer is null,
    // which Zip_File_close accepts.
    Zip_File_close(zf);
    File_close(file);
  }
}

// The labels become part of the test names, so they must be unique and hold letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Archives, ZipHostileTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.label); });

class ZipTruncationTest : public ZipTest {
 protected:
  // What a member of the original may read back as: its data, or, when a changed method hands it out
  // as its raw bytes, its deflate data. A changed name or time is no fault.
  static std::vector<Bytes> acceptable(const Archive &original) {
    std::vector<Bytes> out;
    for (const Member &m : original.members) {
      out.push_back(m.data);
      // For the three standard members this gives four entries. Flipping the low byte of method 8
      // with 0xA5 gives 173, an unknown method, whose raw bytes are handed out. The comparison
      // needs rawDeflate to compress exactly as the archive builder does.
      if (m.method == 8) out.push_back(rawDeflate(m.data));
    }
    return out;
  }

  // Opens the bytes and reads every member; whatever comes back must be an error or acceptable data.
  void expectHandled(const Bytes &bytes, const std::vector<Bytes> &accepted, const std::string &label) {
    File *file = nullptr;
    Zip_File *zf = nullptr;
    long err = openBytes(bytes, &file, &zf);
    if (err == 0) {
      for (const std::string &name : listNames(zf)) {
        Bytes data;
        // An error is a good outcome here, so the member is skipped. The 700-byte buffer makes
        // content.xml arrive in pieces, 4 × 700 + 200 bytes.
        if (readMember(zf, name, &data, 700) != 0) continue;
        // The data are looked up in the whole list and not by member name, because a flipped byte
        // may have changed the name itself.
        EXPECT_NE(std::find(accepted.begin(), accepted.end(), data), accepted.end()) << label << ": " << name;
      }
    }
    Zip_File_close(zf);
    File_close(file);
  }
};

TEST_F(ZipTruncationTest, EveryCutGivesAnErrorOrTheRightData) {
  Archive a = twoMembers();
  // With these 15 bytes at the end, the last 15 cuts leave the end record whole but its comment
  // too short, which must be an error as well.
  a.comment = "a short comment";
  Bytes whole = a.build();
  std::vector<Bytes> accepted = acceptable(a);
  // The full length is left out, since the uncut archive would open. Each round tests two halves:
  // the first n bytes, and the rest from n onwards.
  for (size_t n = 0; n < whole.size(); ++n) {
    File *file = nullptr;
    Zip_File *zf = nullptr;
    long err = openBytes(whole.substr(0, n), &file, &zf);
    // Only the empty file opens: every other cut loses the end record or its comment.
    if (n == 0) {
      EXPECT_EQ(err, 0);
    } else {
      EXPECT_NE(err, 0) << n;
    }
    Zip_File_close(zf);
    File_close(file);
    // Cut from the front, the offsets no longer match what lies before the directory.
    expectHandled(whole.substr(n), accepted, "front cut " + std::to_string(n));
  }
}

// A change in stored data has to be caught by the CRC, or the altered bytes would come back and
// match nothing in the list. Flips in fields the reader does not depend on may leave the data
// readable.
TEST_F(ZipTruncationTest, EveryFlippedByteGivesAnErrorOrTheRightData) {
  Archive a = twoMembers();
  Bytes whole = a.build();
  std::vector<Bytes> accepted = acceptable(a);
  for (size_t at = 0; at < whole.size(); ++at) {
    Bytes b = whole;
    // XOR with a value other than zero changes the byte whatever it held, so no round tests the
    // intact archive.
    b[at] = static_cast<char>(b[at] ^ 0xA5);
    expectHandled(b, accepted, "flip at " + std::to_string(at));
  }
}

// Ten thousand names that one multiplicative hash (h × 31 + unit) maps to a single value: "Aa" and "BB"
// hash alike, and so does every string of 14 such pairs. Looking each of them up costs what distinct names
// cost, and no record is read from the file again.
TEST_F(ZipTest, NamesMadeToCollideCostNoMoreThanOthers) {
  // Fourteen pairs with two choices each give 2^14 = 16,384 names, enough for 10,000 distinct
  // ones.
  constexpr size_t kNames = 10000;
  Archive a;
  for (size_t i = 0; i < kNames; ++i) {
    std::string name;
    // Bit 0 of the index picks the first pair, so index 1 gives BB followed by thirteen times Aa.
    // Both pairs hash alike: 65 × 31 + 97 = 66 × 31 + 66 = 2112.
    for (int bit = 0; bit < 14; ++bit) name += (i >> bit & 1) != 0 ? "BB" : "Aa";
    a.members.push_back(stored(name, std::to_string(i)));
  }
  // Proves the premise before the real test: if the names did not collide, the lookups below would
  // show nothing. The unsigned arithmetic wraps, which is part of the hash.
  uint32_t first = 0;
  for (const Member &m : a.members) {
    uint32_t h = 0;
    for (char c : m.name) h = h * 31 + uint8_t(c);
    if (&m == &a.members.front()) first = h;
    ASSERT_EQ(h, first);
  }
  Bytes bytes = a.build();
  // Created after the archive is built and before it is opened, and read after both closes, so the
  // open and the lookups fall within the measurement.
  package_test::PeakMemory peak;
  File *file = nullptr;
  Zip_File *zf = nullptr;
  ASSERT_EQ(openBytes(bytes, &file, &zf), 0);
  size_t found = 0;
  for (size_t i = 0; i < kNames; ++i) {
    Bytes data;
    // Each member holds its own index as text, so a lookup that stopped at another entry with the
    // same hash would not be counted.
    if (readMember(zf, a.members[i].name, &data) == 0 && data == std::to_string(i)) ++found;
  }
  EXPECT_EQ(found, kNames);
  Bytes data;
  // No stored name ends in BC, so this must be reported as missing although its beginning matches
  // stored names.
  EXPECT_EQ(readMember(zf, "AaAaAaAaAaAaAaAaAaAaAaAaAaBC", &data), Zip_Err_NoEntry);
  Zip_File_close(zf);
  File_close(file);
  EXPECT_LT(peak.bytes(), package_test::kPeakBudget);
}

class ZipBombTest : public ZipTest {
 protected:
  // A deflated member of `size` zero bytes: about a thousandth of that in the file.
  static Member zeros(const std::string &name, size_t size) { return deflated(name, Bytes(size, '\0')); }
};

TEST_F(ZipBombTest, AMemberLargerThanTheLimitIsRefused) {
  // Sets a limit of 2 MiB before the open. The 8 MiB member is over it and the 1 MiB member below
  // it.
  Pal_Properties_setInt(ctx_, ctx_->properties, Zip_MaxInflatedBytesKey, 2 << 20, 0);
  Archive a;
  a.members.push_back(zeros("big.xml", 8 << 20));
  a.members.push_back(zeros("small.xml", 1 << 20));
  Bytes bytes = a.build();
  // Confirms that 9 MiB of zeros shrink to under 100,000 bytes, so the size of the file gives no
  // hint of what it expands to.
  ASSERT_LT(bytes.size(), 100000u);
  File *file = nullptr;
  Zip_File *zf = nullptr;
  ASSERT_EQ(openBytes(bytes, &file, &zf), 0);
  Bytes data;
  EXPECT_EQ(readMember(zf, "big.xml", &data), Zip_Err_TooLarge);
  // Refusing one member must not spoil the archive for the next.
  EXPECT_EQ(readMember(zf, "small.xml", &data), 0);
  EXPECT_EQ(data.size(), size_t{1} << 20);
  Zip_File_close(zf);
  File_close(file);
}

TEST_F(ZipBombTest, TheDefaultLimitHoldsWithoutAProperty) {
  Archive a;
  a.members.push_back(zeros("big.xml", 1000));
  Layout l;
  Bytes bytes = a.build(&l);
  // Declares one byte more than the default allows. The member really holds 1000 zeros, so the
  // refusal can rest on the declared size alone.
  set32(bytes, l.centralRecords[0] + kSize, Zip_DefaultMaxInflatedBytes + 1);
  File *file = nullptr;
  Zip_File *zf = nullptr;
  // The properties are absent during the open only. They are put back before the ASSERT, which
  // leaves the test on failure, so the context is whole again on either path.
  Pal_Properties *set = ctx_->properties;
  ctx_->properties = nullptr;
  long err = openBytes(bytes, &file, &zf);
  ctx_->properties = set;
  ASSERT_EQ(err, 0);
  Bytes data;
  EXPECT_EQ(readMember(zf, "big.xml", &data), Zip_Err_TooLarge);
  Zip_File_close(zf);
  File_close(file);
}

TEST_F(ZipBombTest, AMemberThatLiesAboutItsSizeStopsAtTheLie) {
  Archive a;
  Member m = zeros("bomb.xml", 16 << 20);
  // The record declares 1000 bytes while the deflate stream holds 16 MiB.
  m.setSize = true;
  m.size = 1000;
  a.members.push_back(m);
  File *file = nullptr;
  Zip_File *zf = nullptr;
  ASSERT_EQ(openBytes(a.build(), &file, &zf), 0);
  Zip_Zipped_File *member = nullptr;
  ASSERT_EQ(Zip_Zipped_File_open(zf, u"bomb.xml", &member), 0);
  // At 64 KiB the buffer is far larger than the declared 1000 bytes, so the buffer's end cannot be
  // what stops the output.
  std::vector<char> buffer(1 << 16);
  size_t total = 0;
  long err = 0;
  // The cap on the rounds ends the test even if neither an error nor an empty read ever came.
  for (int i = 0; i < 10000 && err == 0; ++i) {
    size_t got = 0;
    err = Zip_Zipped_File_read(member, buffer.data(), buffer.size(), &got);
    total += got;
    if (got == 0) break;
  }
  EXPECT_EQ(err, Zip_Err_BadData);
  // At most one buffer of output, 65,536 bytes, may come out of the 16 MiB.
  EXPECT_LE(total, buffer.size());
  // The error stays until a rewind.
  size_t got = 0;
  EXPECT_EQ(Zip_Zipped_File_read(member, buffer.data(), buffer.size(), &got), Zip_Err_BadData);
  EXPECT_EQ(Zip_Zipped_File_close(member), 0);
  Zip_File_close(zf);
  File_close(file);
}

// The overlapping construction: many central records whose members all begin at one header, so that a
// small file would list gigabytes.
TEST_F(ZipBombTest, MembersSharingDataAreRefused) {
  Archive a;
  a.members.push_back(zeros("kernel", 10 << 20));
  Layout l;
  Bytes single = a.build(&l);
  // With a single member, the bytes from its central record to the end record are exactly that one
  // record.
  Bytes record = single.substr(l.centralRecords[0], l.endRecord - l.centralRecords[0]);
  Bytes out = single.substr(0, l.centralStart);
  constexpr int kCopies = 200;
  for (int i = 0; i < kCopies; ++i) {
    Bytes r = record;
    std::string name = "k" + std::to_string(1000 + i);
    // The name starts after the 46 fixed bytes. Names such as k1000 are padded to k1000_, as long
    // as kernel, so the name length in the copied record stays right.
    r.replace(46, 6, name.substr(0, 6) + Bytes(6 - std::min<size_t>(6, name.size()), '_'));
    out += r;
  }
  size_t end = out.size();
  // Writes the 22-byte end record by hand: signature, two disk numbers, two entry counts,
  // directory size and offset, and an empty comment. Count and size must fit the 200 copies, or
  // the open would already fail.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, kCopies);
  put16(out, kCopies);
  put32(out, static_cast<uint32_t>(end - l.centralStart));
  put32(out, static_cast<uint32_t>(l.centralStart));
  put16(out, 0);
  File *file = nullptr;
  Zip_File *zf = nullptr;
  ASSERT_EQ(openBytes(out, &file, &zf), 0);
  std::vector<std::string> names = listNames(zf);
  ASSERT_EQ(names.size(), size_t{kCopies});
  // The directory itself is well formed, so it opens and lists 200 members of 10 MiB each. Reading
  // then refuses each of them, the first one included.
  for (const std::string &name : names) {
    Bytes data;
    EXPECT_EQ(readMember(zf, name, &data), Zip_Err_Malformed) << name;
  }
  Zip_File_close(zf);
  File_close(file);
}

}  // namespace
