// The binary mutations: the compound-file round trip, the changes to a compound file's own tables, the
// record scanners, and the record mutations of each format keeping the offsets the format's tables hold.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "mutate/binary.h"
#include "mutate/crafted.h"
#include "mutate/mutate.h"

namespace {

using qz_mutate::BinaryKind;
using qz_mutate::BinaryRecord;
using qz_mutate::Compound;
using qz_mutate::CompoundEntry;
using qz_mutate::get16;
using qz_mutate::get32;
using qz_mutate::put16;
using qz_mutate::put32;

// In a directory entry's links this value means no entry. compoundOf also uses it for "no sibling
// seen yet".
constexpr uint32_t kNone = 0xFFFFFFFF;

// Builds one 128-byte directory entry. The name is stored two bytes a character, so writing the
// even bytes of a zeroed buffer is enough for ASCII. The name field ends at byte 64, which leaves
// room for 31 characters and a terminator; a longer name would run into the length field behind
// it. The stream's start and size stay zero here.
std::string entryRaw(const std::string &name, int type, uint32_t left, uint32_t right, uint32_t child) {
  std::string raw(128, '\0');
  for (size_t i = 0; i < name.size(); i++) raw[2 * i] = name[i];
  // The length counts bytes and includes the two-byte terminator: "Root Entry" has 10 characters
  // and gives 22.
  qz_mutate::set16(raw, 64, static_cast<uint32_t>(2 * (name.size() + 1)));
  // The types used here are 5 for the root, 1 for a storage and 2 for a stream.
  raw[66] = static_cast<char>(type);
  raw[67] = 1;
  qz_mutate::set32(raw, 68, left);
  qz_mutate::set32(raw, 72, right);
  qz_mutate::set32(raw, 76, child);
  return raw;
}

// A compound file of streams at the top and in one storage: entries in a tree the reader walks.
struct Tree {
  // One path component, without its parents; compoundOf joins the components with slashes, as in
  // "Store/Inner".
  std::string name;
  // Left empty for a storage. With no children either, the node becomes a stream of no bytes, so
  // an empty storage can't be written this way.
  std::string data;
  std::vector<Tree> children;  // a storage when not empty
};

// Turns the nested description into the flat entry list that writeCompound takes. Entries are
// appended parent first, so an entry's index is its id in the tree links, and the root has to be
// entry 0.
std::string compoundOf(const std::vector<Tree> &top) {
  Compound c;
  c.entries.push_back({entryRaw("Root Entry", 5, kNone, kNone, kNone), "", 5, ""});
  // Siblings as a right-leaning chain: a tree the walk takes, ordering aside.
  std::function<uint32_t(const std::vector<Tree> &, const std::string &)> add = [&](const std::vector<Tree> &list,
                                                                                    const std::string &prefix) {
    // The first id goes back to the caller as the head of this sibling list; the previous id is
    // where the next sibling gets linked.
    uint32_t first = kNone, previous = kNone;
    for (const Tree &t : list) {
      // Taken before the entry is appended, so the size is the index that entry will get.
      uint32_t id = static_cast<uint32_t>(c.entries.size());
      bool storage = !t.children.empty();
      // The raw entry holds the bare name, while the path also holds the storages above it; the
      // tests look streams up by that path.
      c.entries.push_back({entryRaw(t.name, storage ? 1 : 2, kNone, kNone, kNone), prefix + t.name, storage ? 1 : 2,
                           t.data});
      if (storage) qz_mutate::set32(c.entries[id].raw, 76, add(t.children, prefix + t.name + "/"));
      // Byte 72 is the right link. For siblings A, B and C, the head is A, A's right link names B
      // and B's names C; the left links stay unset.
      if (previous != kNone) qz_mutate::set32(c.entries[previous].raw, 72, id);
      else first = id;
      previous = id;
    }
    // An empty list gives back kNone, which as a child link means no children.
    return first;
  };
  qz_mutate::set32(c.entries[0].raw, 76, add(top, ""));
  return qz_mutate::writeCompound(c);
}

// The remainder binds before the sum, so byte i is the seed plus (7 * i mod 251). The pattern
// repeats after 251 bytes, and neither 64 nor 512 is a multiple of that, so neighbouring sectors
// differ and a swap of the two shows up in a comparison.
std::string bytesOf(size_t n, char seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(seed + i * 7 % 251);
  return out;
}

// Wraps a body in the 8-byte record header: version and instance, type, then the body's length
// without the header. A body of "ab" gives 10 bytes with a length of 2. Nested calls build the
// inner records first, so the outer lengths come out right.
std::string officeArt(uint32_t type, std::string_view body, bool container = false, uint32_t instance = 0) {
  std::string out;
  // The low four bits are the version, and 0xF there marks a container, whose body the scanner
  // reads as records. The instance takes the twelve bits above.
  put16(out, (container ? 0xF : 0) | instance << 4);
  put16(out, type);
  put32(out, static_cast<uint32_t>(body.size()));
  return out + std::string(body);
}

// A presentation stream: a document whose slide list names one slide, the slide, the persist directory
// that finds both and the edit record that finds the directory; the current user finds the edit record.
struct Deck {
  std::string stream, currentUser;
};
// Builds the stream front to back, because each pointer holds the offset of a record already
// placed. The document takes bytes 0 to 43, the slide 44 to 147, the directory starts at 148 and
// the edit record at 168; the stream ends at 204.
Deck smallDeck() {
  std::string persistAtom;
  // The leading 2 is the slide's persist id, which must match its place in the directory below.
  // 256 is the slide's own id, given again as the first value of the edit record.
  for (uint32_t v : {2u, 0u, 0u, 256u, 0u}) put32(persistAtom, v);
  std::string document = officeArt(0x03E8, officeArt(0x0FF0, officeArt(0x03F3, persistAtom), true), true);
  std::string shape = officeArt(0xF004, officeArt(0xF00A, std::string(8, '\x01')), true);
  std::string slide = officeArt(0x03EE, officeArt(0x03EF, std::string(24, '\0')) +
                                            officeArt(0xF002, officeArt(0xF003, shape + shape, true), true),
                                true);
  std::string directory;
  // One word describes a run of offsets: the low 20 bits are the first persist id, the upper 12
  // the count. Here ids 1 and 2 follow, the document at 0 and the slide at 44.
  put32(directory, 1 | 2u << 20);
  put32(directory, 0);
  put32(directory, static_cast<uint32_t>(document.size()));
  std::string s = document + slide;
  // Taken before the directory is appended, so it is the offset of that record's header and not of
  // its body.
  size_t directoryAt = s.size();
  s += officeArt(0x1772, directory);
  std::string edit;
  // The fourth value, 12 bytes into the body, is the directory's offset, and pointedTypes reads it
  // from there. The zero before it says there is no earlier edit.
  for (uint32_t v : {256u, 0x0300u, 0u, static_cast<uint32_t>(directoryAt), 1u, 3u, 1u}) put32(edit, v);
  size_t editAt = s.size();
  s += officeArt(0x0FF5, edit);
  std::string user;
  // The edit record's offset is the third value, so it lies at byte 16 of the stream once the
  // 8-byte record header is counted.
  for (uint32_t v : {0x14u, 0xE391C05Fu, static_cast<uint32_t>(editAt), 0u, 0u}) put32(user, v);
  return {s, officeArt(0x0FF6, user)};
}

// The types of the records the persist directory and the current user point at.
std::vector<uint32_t> pointedTypes(const std::string &s, const std::string &currentUser) {
  // The order is fixed: edit record, directory, then one type for each offset in the directory. A
  // chain that breaks early gives a shorter list, which then differs from the expected one.
  std::vector<uint32_t> out;
  // The type lies two bytes into a record header. Types have 16 bits, so 0xFFFFFFFF can't be taken
  // for a real one.
  auto typeAt = [&](uint32_t at) { return at + 8 <= s.size() ? get16(s, at + 2) : 0xFFFFFFFF; };
  uint32_t edit = get32(currentUser, 16);
  out.push_back(typeAt(edit));
  if (edit + 28 > s.size()) return out;
  // Skips the edit record's 8-byte header and the three values before the directory's offset.
  uint32_t directory = get32(s, edit + 8 + 12);
  out.push_back(typeAt(directory));
  if (directory + 12 > s.size()) return out;
  size_t end = directory + 8 + get32(s, directory + 4);
  // A directory is a series of runs, each a word with the count in its upper 12 bits and then that
  // many offsets. For the small deck the word 0x00200001 gives two offsets, 0 and 44. The first
  // persist id in the low bits isn't needed here.
  for (size_t at = directory + 8; at + 4 <= end && at + 4 <= s.size();) {
    size_t count = get32(s, at) >> 20;
    at += 4;
    for (size_t k = 0; k < count && at + 4 <= end; k++, at += 4) out.push_back(typeAt(get32(s, at)));
  }
  return out;
}

// The stream names are part of the format, and the tests find both streams again by them.
std::string pptFile(const Deck &d) {
  return compoundOf({{"PowerPoint Document", d.stream, {}}, {"Current User", d.currentUser, {}}});
}

TEST(MutateCompound, StreamsComeBackThroughTheWriterAndReader) {
  // Small streams go to the mini stream, big ones to the FAT; a stream of 8 MB needs more FAT sectors than
  // the header lists, so the DIFAT chain is written and read too.
  std::string file = compoundOf({{"Small", bytesOf(100, 1), {}},
                                 {"Cutoff", bytesOf(4096, 2), {}},
                                 {"Empty", "", {}},
                                 {"Store", "", {{"Inner", bytesOf(4095, 3), {}}, {"Big", bytesOf(8 << 20, 4), {}}}}});
  Compound c;
  ASSERT_TRUE(qz_mutate::readCompound(file, &c));
  std::map<std::string, std::string> streams;
  for (const CompoundEntry &e : c.entries)
    if (e.type == 2) streams[e.path] = e.data;
  // The root and "Store" are entries too, but not streams, so they aren't counted.
  EXPECT_EQ(streams.size(), 5u);
  // The lengths lie around the format's limit of 4096 bytes: a stream of 4095 goes to the mini
  // stream and one of 4096 to ordinary sectors.
  EXPECT_EQ(streams["Small"], bytesOf(100, 1));
  EXPECT_EQ(streams["Cutoff"], bytesOf(4096, 2));
  // Looking up a missing path in the map would also give an empty string. The count of five, taken
  // before any lookup, is what shows that the empty stream was read.
  EXPECT_EQ(streams["Empty"], "");
  EXPECT_EQ(streams["Store/Inner"], bytesOf(4095, 3));
  EXPECT_EQ(streams["Store/Big"], bytesOf(8 << 20, 4));
  // The big stream fills 16384 sectors of 512 bytes. A FAT sector lists 128 of them, so this
  // stream alone needs 128 FAT sectors, and the header has room for 109.
  EXPECT_GT(get32(file, 72), 0u) << "DIFAT sectors";
  EXPECT_TRUE(c.layout.inMini[static_cast<size_t>(qz_mutate::findEntry(c, "SMALL"))]) << "names match in any case";
  // Written again from what was read, it reads the same.
  Compound again;
  ASSERT_TRUE(qz_mutate::readCompound(qz_mutate::writeCompound(c), &again));
  EXPECT_EQ(again.entries[static_cast<size_t>(qz_mutate::findEntry(again, "Store/Big"))].data, bytesOf(8 << 20, 4));

  EXPECT_FALSE(qz_mutate::readCompound("not a compound file", &c));
  // One byte short of the 512-byte header.
  EXPECT_FALSE(qz_mutate::readCompound(file.substr(0, 511), &c));
}

TEST(MutateCompound, ContainerMutationsChangeOnlyTheirTable) {
  std::string file = pptFile(smallDeck());
  Compound c;
  ASSERT_TRUE(qz_mutate::readCompound(file, &c));
  // Tells whether an offset lies in one of the fixed-width slots at the given starts; a slot's end
  // isn't part of it.
  auto inside = [](size_t at, const std::vector<size_t> &starts, size_t width) {
    for (size_t s : starts)
      if (at >= s && at < s + width) return true;
    return false;
  };
  for (uint64_t seed = 0; seed < 40; seed++) {
    for (BinaryKind kind : {BinaryKind::SectorChain, BinaryKind::Directory, BinaryKind::Header}) {
      // Two generators from one seed must lead to the same bytes and the same description, or a
      // mutant could not be made again from its seed.
      std::mt19937_64 random(seed), again(seed);
      std::string out, same, what, whatAgain;
      ASSERT_TRUE(qz_mutate::mutateCompound(file, kind, random, &out, &what));
      ASSERT_TRUE(qz_mutate::mutateCompound(file, kind, again, &same, &whatAgain));
      EXPECT_EQ(out, same);
      EXPECT_EQ(what, whatAgain);
      // A header mutation may also shorten the file. What is left must then be an unchanged
      // beginning of it, and the comparison by offset below is left out because it needs the full
      // length.
      if (out.size() < file.size()) {
        EXPECT_EQ(kind, BinaryKind::Header) << what;
        EXPECT_EQ(file.compare(0, out.size(), out), 0) << what;
        continue;
      }
      for (size_t at = 0; at < file.size(); at++) {
        if (out[at] == file[at]) continue;
        // The layout read from the unchanged file says where its tables lie: FAT and mini FAT
        // entries are 4 bytes wide, directory entries 128, and the header is the first 512 bytes.
        if (kind == BinaryKind::SectorChain)
          EXPECT_TRUE(inside(at, c.layout.fatEntryAt, 4) || inside(at, c.layout.miniFatEntryAt, 4)) << what << " " << at;
        else if (kind == BinaryKind::Directory)
          EXPECT_TRUE(inside(at, c.layout.entryAt, 128)) << what << " " << at;
        else
          EXPECT_LT(at, 512u) << what;
      }
    }
  }
}

TEST(MutateRecords, ScannersFollowNestingLevelsAndLongSizes) {
  std::string art = officeArt(0xF002, officeArt(0xF003, officeArt(0xF00A, "12345678")), true) + officeArt(0xF00B, "ab");
  // The inner group is no container: its version says so, and its body is then its child's bytes.
  std::vector<BinaryRecord> r = qz_mutate::scanOfficeArt(art);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].container);
  // A parent is an index into the scanned list, and -1 means the record is at the top level.
  EXPECT_EQ(r[1].parent, 0);
  EXPECT_EQ(r[1].depth, 1);
  EXPECT_EQ(r[2].parent, -1);
  // A length past the container's end stops at it.
  std::string over = officeArt(0xF002, officeArt(0xF00A, "1234"), true);
  // Byte 12 is the inner record's length: 8 bytes of outer header, then version and type. The
  // outer body is 12 bytes, so after the inner header only 4 remain of the 1000 claimed.
  qz_mutate::set32(over, 12, 1000);
  r = qz_mutate::scanOfficeArt(over);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].bodyBytes, 4u);

  std::string hwp;
  // A record's header word packs the tag in the low 10 bits, the level in the next 10 and the size
  // in the top 12.
  put32(hwp, 0x42 | 0 << 10 | 3u << 20);
  hwp += "abc";
  // A size of 0xFFF says that the real size follows in a word of its own, so this header has 8
  // bytes instead of 4.
  put32(hwp, 0x43 | 1 << 10 | 0xFFFu << 20);
  put32(hwp, 5000);
  hwp += std::string(5000, 'x');
  // Nesting comes from the level alone: level 2 after level 1 makes the record before it the
  // parent.
  put32(hwp, 0x44 | 2 << 10 | 1u << 20);
  hwp += "y";
  r = qz_mutate::scanHwp(hwp);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].headerBytes, 8u);
  EXPECT_EQ(r[1].bodyBytes, 5000u);
  EXPECT_EQ(r[1].parent, 0);
  EXPECT_EQ(r[2].parent, 1);
  EXPECT_EQ(r[2].depth, 2);

  std::string biff = qz_mutate::biffRecord(0x0809, "12345678") + qz_mutate::biffRecord(0x000A, "");
  // The last header claims 65535 bytes and three are left, so the body is cut to three. "cut" is a
  // literal of its own because its c would otherwise be read as part of the hex escape.
  r = qz_mutate::scanBiff(biff + "\x01\x02\xFF\xFF" + "cut");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].bodyBytes, 3u);
}

// Repeats and cuts change the stream's length; the persist directory, the edit record and the current
// user must still point at the records they pointed at, or the mutant is refused before it reaches them.
TEST(MutateRecords, PresentationOffsetsFollowWhatMoved) {
  Deck deck = smallDeck();
  std::string file = pptFile(deck);
  std::vector<uint32_t> before = pointedTypes(deck.stream, deck.currentUser);
  // Checks the deck before any mutation, so a later mismatch comes from the mutation and not from
  // the way the deck was built.
  ASSERT_EQ(before, (std::vector<uint32_t>{0x0FF5, 0x1772, 0x03E8, 0x03EE}));
  std::set<std::string> seen;
  for (uint64_t seed = 0; seed < 30; seed++) {
    for (BinaryKind kind : {BinaryKind::Repeat, BinaryKind::Cut}) {
      std::mt19937_64 random(seed);
      std::string out, what;
      ASSERT_TRUE(qz_mutate::mutateCompound(file, kind, random, &out, &what));
      Compound c;
      ASSERT_TRUE(qz_mutate::readCompound(out, &c)) << what;
      const std::string &s = c.entries[static_cast<size_t>(qz_mutate::findEntry(c, "PowerPoint Document"))].data;
      const std::string &user = c.entries[static_cast<size_t>(qz_mutate::findEntry(c, "Current User"))].data;
      // The first word of the description names the mutation; the check after the loops needs both
      // "repeat" and "nest" to have come up.
      seen.insert(what.substr(0, what.find(' ')));
      // A cut inside the records the offsets point at, or at the stream's end, may leave them pointing at
      // nothing; otherwise they point where they did.
      if (what.find("stream cut") != std::string::npos || what.find("0x03E8") != std::string::npos ||
          what.find("0x0FF0") != std::string::npos || what.find("0x03F3") != std::string::npos ||
          what.find("0x1772") != std::string::npos || what.find("0x0FF5") != std::string::npos)
        continue;
      EXPECT_EQ(pointedTypes(s, user), before) << what;
      // Every container still holds exactly its children.
      for (const BinaryRecord &r : qz_mutate::scanOfficeArt(s))
        if (r.container && kind == BinaryKind::Repeat) {
          // The scanner shortens a body that runs past the container around it, so a stored length
          // that differs from the scanned one claims more bytes than there are.
          EXPECT_EQ(get32(s, r.at + 4), r.bodyBytes) << what;
        }
    }
  }
  EXPECT_TRUE(seen.count("repeat") && seen.count("nest")) << "both kinds of repeat were made";
}

TEST(MutateRecords, WorkbookSheetOffsetsFollowWhatMoved) {
  std::string workbook = qz_mutate::xls({qz_mutate::biffRecord(0x0203, std::string(14, '\0')),
                                         qz_mutate::biffRecord(0x0203, std::string(14, '\0'))});
  // Follows the offset in every sheet record to the place it names and expects a BOF record, type
  // 0x0809, there. The offset is the first field of the body, right after the 4-byte record
  // header.
  auto sheetsPointAtStarts = [](const std::string &s) {
    size_t sheets = 0;
    for (const BinaryRecord &r : qz_mutate::scanBiff(s)) {
      if (r.type != 0x0085) continue;
      uint32_t at = get32(s, r.at + 4);
      if (at + 4 > s.size() || get16(s, at) != 0x0809) return false;
      sheets++;
    }
    // At least two and not exactly two, which leaves room for a sheet record that was itself
    // repeated.
    return sheets >= 2;
  };
  Compound c;
  ASSERT_TRUE(qz_mutate::readCompound(workbook, &c));
  // The stream is taken by index: entry 0 is the root and the workbook comes next. The unchanged
  // file is checked first, so later failures point at the mutation.
  ASSERT_TRUE(sheetsPointAtStarts(c.entries[1].data));
  for (uint64_t seed = 0; seed < 40; seed++) {
    std::mt19937_64 random(seed);
    std::string out, what;
    ASSERT_TRUE(qz_mutate::mutateCompound(workbook, BinaryKind::Repeat, random, &out, &what));
    ASSERT_TRUE(qz_mutate::readCompound(out, &c));
    EXPECT_TRUE(sheetsPointAtStarts(c.entries[1].data)) << what;
    EXPECT_GT(c.entries[1].data.size(), 100u) << what;
  }
}

// An HWP file whose streams are deflated: its records are changed inflated, and the stream stays one a
// reader inflates.
TEST(MutateRecords, HangulStreamsAreInflatedMutatedAndDeflatedAgain) {
  std::string header(256, '\0');
  // Copies the 17 characters of the signature without a terminator; the rest of the header is
  // already zero.
  std::memcpy(header.data(), "HWP Document File", 17);
  qz_mutate::set32(header, 32, 0x05000300);
  // Bit 0 of the flags says that the streams are deflated. It has to agree with how DocInfo and
  // Section0 are stored below.
  qz_mutate::set32(header, 36, 1);
  std::string records;
  for (int i = 0; i < 20; i++) {
    // Twenty pairs of records, a level 0 record of 22 bytes followed by its level 1 child of 4.
    put32(records, 0x42 | 0 << 10 | 22u << 20);
    records += std::string(22, '\x02');
    put32(records, 0x43 | 1 << 10 | 4u << 20);
    // The literal is split because the e would otherwise be read as a hex digit of the escape
    // before it. Both halves together make the 4 bytes the header announces.
    records += std::string("t\x01" "e\x01");
  }
  std::string info;
  put32(info, 0x10 | 26u << 20);
  info += std::string(26, '\x05');
  std::string file = compoundOf({{"FileHeader", header, {}},
                                 {"DocInfo", qz_mutate::deflateRawStream(info), {}},
                                 {"BodyText", "", {{"Section0", qz_mutate::deflateRawStream(records), {}}}}});
  for (BinaryKind kind : {BinaryKind::Length, BinaryKind::Type, BinaryKind::Numbers, BinaryKind::Repeat, BinaryKind::Tables}) {
    for (uint64_t seed = 0; seed < 10; seed++) {
      std::mt19937_64 random(seed);
      std::string out, what;
      ASSERT_TRUE(qz_mutate::mutateCompound(file, kind, random, &out, &what));
      Compound c;
      ASSERT_TRUE(qz_mutate::readCompound(out, &c));
      // The header stream is stored plain, so there is nothing to inflate.
      if (what.starts_with("FileHeader")) continue;
      // The description starts with the path of the changed stream, which ends at the first space.
      int changed = qz_mutate::findEntry(c, what.substr(0, what.find(' ')));
      ASSERT_GE(changed, 0) << what;
      std::string inflated;
      EXPECT_TRUE(qz_mutate::inflateRawStream(c.entries[static_cast<size_t>(changed)].data, &inflated, 64 << 20)) << what;
      // A stream that still inflates could also be an untouched one, so the records must differ
      // from those that went in.
      EXPECT_NE(inflated, what.starts_with("DocInfo") ? info : records) << what;
    }
  }
}

// A Word file's information block names its structures by offset and size in the table stream.
TEST(MutateRecords, WordStructuresRepeatAtTheTableStreamsEnd) {
  std::string word(1024, '\0');
  qz_mutate::set16(word, 0, 0xA5EC);
  // This flag says that the table stream is "1Table", the name given to it below.
  qz_mutate::set16(word, 0x0A, 0x0200);
  qz_mutate::set16(word, 32, 14);
  // The block's arrays are each preceded by a count, and a reader finds the next one by adding up.
  // The 14 values of two bytes start at 34 and end at 62.
  size_t at = 34 + 28;
  qz_mutate::set16(word, at, 22);
  // After the count at 62 come 22 values of four bytes, 88 in all, so the count of pairs lies at
  // 152 and the pairs start at 154. 93 pairs of 8 bytes end at 898, inside the 1024.
  size_t pairsAt = at + 2 + 88;
  qz_mutate::set16(word, pairsAt, 93);
  size_t fcLcb = pairsAt + 2;
  // Structure 1 (the style sheet) and 33 (the piece table) at places of the table stream.
  qz_mutate::set32(word, fcLcb + 8, 0);
  qz_mutate::set32(word, fcLcb + 12, 40);
  // Structure 33 starts where structure 1 ends, and 40 + 21 gives the 61 bytes of the table
  // stream. The other pairs stay zero, which leaves two structures to repeat.
  qz_mutate::set32(word, fcLcb + 8 * 33, 40);
  qz_mutate::set32(word, fcLcb + 8 * 33 + 4, 21);
  std::string table = bytesOf(61, 9);
  std::string file = compoundOf({{"WordDocument", word, {}}, {"1Table", table, {}}});
  for (uint64_t seed = 0; seed < 10; seed++) {
    std::mt19937_64 random(seed);
    std::string out, what;
    ASSERT_TRUE(qz_mutate::mutateCompound(file, BinaryKind::Repeat, random, &out, &what));
    Compound c;
    ASSERT_TRUE(qz_mutate::readCompound(out, &c));
    const std::string &w = c.entries[static_cast<size_t>(qz_mutate::findEntry(c, "WordDocument"))].data;
    const std::string &t = c.entries[static_cast<size_t>(qz_mutate::findEntry(c, "1Table"))].data;
    // The space after the number keeps "structure 1 " from matching a longer number that starts
    // with 1.
    size_t pair = what.find("structure 1 ") != std::string::npos ? 1 : 33;
    uint32_t fc = get32(w, fcLcb + 8 * pair), lcb = get32(w, fcLcb + 8 * pair + 4);
    uint32_t one = pair == 1 ? 40 : 21;
    // The copies go behind the old end of the table stream, at 61, and the pair is moved there, so
    // the original bytes and the other structure's offset stay as they are.
    EXPECT_EQ(fc, 61u) << what;
    ASSERT_EQ(t.size(), fc + lcb) << what;
    // The new size holds a whole number of copies; the next check compares the first one with the
    // original bytes.
    EXPECT_EQ(lcb % one, 0u);
    EXPECT_EQ(t.substr(fc, one), table.substr(pair == 1 ? 0 : 40, one)) << what;
  }
}

TEST(MutateGrow, TemplatesGrowManySectionsAndSlides) {
  Deck deck = smallDeck();
  std::vector<qz_mutate::Grown> grown = qz_mutate::grow(pptFile(deck), ".ppt", 30);
  ASSERT_EQ(grown.size(), 1u);
  Compound c;
  ASSERT_TRUE(qz_mutate::readCompound(grown[0].bytes, &c));
  const std::string &s = c.entries[static_cast<size_t>(qz_mutate::findEntry(c, "PowerPoint Document"))].data;
  const std::string &user = c.entries[static_cast<size_t>(qz_mutate::findEntry(c, "Current User"))].data;
  std::vector<uint32_t> types = pointedTypes(s, user);
  // Four types for the small deck, as in the offset test above, and one more for each of the 30
  // added slides.
  EXPECT_EQ(types.size(), 4u + 30u);
  EXPECT_EQ(std::count(types.begin(), types.end(), 0x03EE), 31);
  size_t listed = 0;
  for (const BinaryRecord &r : qz_mutate::scanOfficeArt(s)) {
    // Being in the persist directory isn't enough for a slide: the document's slide list needs an
    // entry for it too, so 31 are expected.
    if (r.type == 0x03F3) listed++;
    if (r.container) {
      EXPECT_EQ(get32(s, r.at + 4), r.bodyBytes);
    }
  }
  EXPECT_EQ(listed, 31u);

  std::string header(256, '\0');
  // With the flags at zero the streams count as not deflated, so DocInfo and the section can be
  // given as plain bytes.
  qz_mutate::set32(header, 36, 0);
  std::string info;
  put32(info, 0x10 | 26u << 20);
  info += std::string(26, '\0');
  std::string hwp = compoundOf({{"FileHeader", header, {}}, {"DocInfo", info, {}},
                                {"BodyText", "", {{"Section0", "records", {}}}}});
  grown = qz_mutate::grow(hwp, ".hwp", 40);
  ASSERT_EQ(grown.size(), 1u);
  ASSERT_TRUE(qz_mutate::readCompound(grown[0].bytes, &c));
  // The template has Section0, so 40 more run from Section1 to Section40.
  EXPECT_GE(qz_mutate::findEntry(c, "BodyText/Section40"), 0);
  // The section count is the first value after the 4-byte record header. It was built as 0, so 41
  // can't come from adding 40 to the stored number.
  EXPECT_EQ(get16(c.entries[static_cast<size_t>(qz_mutate::findEntry(c, "DocInfo"))].data, 4), 41u);

  std::string hwpx = qz_mutate::writeZip(
      {{"mimetype", "application/hwp+zip"},
       {"Contents/content.hpf", "<opf:package><opf:manifest><opf:item id=\"section0\" href=\"Contents/section0.xml\"/>"
                                "</opf:manifest><opf:spine><opf:itemref idref=\"section0\"/></opf:spine></opf:package>"},
       {"Contents/header.xml", "<hh:head secCnt=\"1\"/>"},
       {"Contents/section0.xml", "<hs:sec><hp:p/></hs:sec>"}});
  grown = qz_mutate::grow(hwpx, ".hwpx", 40);
  ASSERT_EQ(grown.size(), 1u);
  std::vector<qz_mutate::Member> members;
  ASSERT_TRUE(qz_mutate::readZip(grown[0].bytes, &members));
  ASSERT_EQ(members.size(), 4u + 40u);
  // The four original members keep indexes 0 to 3 and sections 1 to 40 follow, so the last one is
  // at 43.
  EXPECT_EQ(members[43].name, "Contents/section40.xml");
  EXPECT_EQ(members[43].data, "<hs:sec><hp:p/></hs:sec>");
  EXPECT_NE(members[1].data.find("<opf:item id=\"section40\""), std::string::npos);
  EXPECT_NE(members[1].data.find("<opf:itemref idref=\"section40\""), std::string::npos);
  EXPECT_EQ(members[2].data, "<hh:head secCnt=\"41\"/>");
  EXPECT_TRUE(qz_mutate::grow("no template", ".ppt", 3).empty());
}

TEST(MutateBytes, PictureMutationsKeepPngChecksumsRight) {
  // Width 16, height 16, depth 8 and colour type 2. The length 13 is passed because the zero bytes
  // would otherwise end the string.
  std::string ihdr = "IHDR" + std::string("\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 13);
  std::string png = "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\x0d", 4) + ihdr;
  // A PNG checksum covers the chunk's type and data, 4 + 13 bytes, and not the length before them.
  // It is stored with the highest byte first.
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(ihdr.data()), 17));
  for (int k = 3; k >= 0; k--) png.push_back(static_cast<char>((crc >> (8 * k)) & 0xFF));
  std::set<std::string> kinds;
  for (uint64_t seed = 0; seed < 60; seed++) {
    std::mt19937_64 random(seed);
    std::string what;
    std::string out = qz_mutate::mutateBytes(png, random, &what);
    EXPECT_NE(out, png) << what;
    // Reduces a description to its kind. "png IHDR " is 9 characters long, so searching for a
    // space from there keeps the word after it, as in "png IHDR numbers".
    kinds.insert(what.starts_with("png") ? what.substr(0, what.find(' ', 9))
                 : what.find("cut") != std::string::npos ? "cut"
                 : what.find("flipped") != std::string::npos ? "flipped"
                 : what.find("header") != std::string::npos ? "header" : "repeat");
    if (what.starts_with("png IHDR numbers")) {
      // The signature takes 8 bytes, the length 4, the type and data 17, so the checksum lies at
      // 29 to 32. The casts to an unsigned byte keep high bytes from being widened as negative
      // numbers.
      uint32_t stored = static_cast<uint32_t>(static_cast<uint8_t>(out[29])) << 24 | static_cast<uint8_t>(out[30]) << 16 |
                        static_cast<uint8_t>(out[31]) << 8 | static_cast<uint8_t>(out[32]);
      EXPECT_EQ(stored, crc32(0, reinterpret_cast<const Bytef *>(out.data() + 12), 17)) << what;
    }
  }
  EXPECT_GE(kinds.size(), 5u);
}

}  // namespace
