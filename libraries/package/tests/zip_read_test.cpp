// Reading archives: the end record and its comment, prefixed archives, the directory and its iterator,
// lookups by name, stored, deflated and unknown methods, encrypted entries, name code pages, modification
// times, rewinds and reads from several threads.
#include "zip_test_support.h"

#include "pal/time.h"
#include "pal/ustr.h"
#include "zip_internal.h"

#include <thread>

using namespace zip_test;

namespace {

// Checks what the reader returns for archives built in memory: entries, names, times, data and
// error codes. The fixture holds one open archive and its file; open() replaces both and TearDown
// releases them, so a test can open several archives in turn without cleaning up. Tests build an
// Archive, pass its bytes to open(), then go through the directory or read members by name. The
// chunk and name suites run one test body over a table of cases.
class ZipReadTest : public ZipTest {
 protected:
  // The archive goes before its file, and both before the base class takes down the context they
  // were opened with. Both pointers are still null if a test opened nothing.
  void TearDown() override {
    Zip_File_close(zf_);
    File_close(file_);
    ZipTest::TearDown();
  }
  // Closes the previous archive first, then its file; on the first call both are null. It relies
  // on openBytes setting both pointers even when it fails, because the next call or TearDown
  // closes whatever they hold.
  long open(const Bytes &bytes) {
    Zip_File_close(zf_);
    File_close(file_);
    return openBytes(bytes, &file_, &zf_);
  }
  Zip_File *zf_ = nullptr;
  File *file_ = nullptr;
};

TEST_F(ZipReadTest, ZeroLengthFileIsAnEmptyArchive) {
  ASSERT_EQ(open(""), 0);
  EXPECT_EQ(Zip_Archive_getEntryCount(Zip_File_getArchive(zf_)), 0);
  // A pointer that is neither null nor valid, so that the check below shows that readDir itself
  // writes the null at the end of the directory.
  const Zip_Entry *e = reinterpret_cast<const Zip_Entry *>(1);
  EXPECT_EQ(Zip_File_readDir(zf_, &e), 0);
  EXPECT_EQ(e, nullptr);
  Bytes data;
  EXPECT_EQ(readMember(zf_, "a", &data), Zip_Err_NoEntry);
  Zip_Entry entry{};
  // Index 0 is already out of range in an empty archive.
  EXPECT_EQ(Zip_Archive_getEntry(Zip_File_getArchive(zf_), &entry, 0), Zip_Err_Malformed);
}

TEST_F(ZipReadTest, ShortOrSignaturelessFilesAreRefused) {
  // 97 bytes are refused as malformed without regard to an end record, while 98 get as far as the
  // search for one and fail there.
  EXPECT_EQ(open(Bytes(97, 'x')), Zip_Err_Malformed);
  EXPECT_EQ(zf_, nullptr);
  EXPECT_EQ(open(Bytes(1, 'x')), Zip_Err_Malformed);
  EXPECT_EQ(open(Bytes(98, 'x')), Zip_Err_NoEndRecord);
  // The end record must lie within the last 65,535 bytes.
  Archive a;
  a.members.push_back(stored("a.txt", "hello"));
  // 70,000 bytes behind the record push it out of the searched tail, though the archive is
  // otherwise intact.
  a.trailer = Bytes(70000, ' ');
  EXPECT_EQ(open(a.build()), Zip_Err_NoEndRecord);
}

// The end record is searched for in the last 65,535 bytes, read in one piece: a record whose first byte is
// the first byte of that tail is found, one byte earlier it is not; files around the tail's length take
// both the whole-file and the tail-first way.
TEST_F(ZipReadTest, TheEndRecordIsFoundUpToTheFirstByteOfTheSearchedTail) {
  // One row gives either a comment length or a total file length; the other is 0.
  struct Case {
    const char *name;
    size_t memberSize;
    long fileLength;     // the comment fills the file up to it; 0 keeps commentLength
    size_t commentLength;
    long error;
  };
  // The end record has 22 fixed bytes. A comment of 65,535 − 22 puts the record's first byte
  // exactly at the start of the tail; with 65,535 − 21 record and comment take 65,536 bytes, and
  // the signature begins one byte too early.
  const Case cases[] = {
      {"LongestCommentInTheTail", 100000, 0, 65535 - 22, 0},
      {"RecordOneByteBeforeTheTail", 100000, 0, 65535 - 21, Zip_Err_NoEndRecord},
      {"FileAsLongAsTheTail", 3000, 65535, 0, 0},
      {"FileOneByteLongerThanTheTail", 3000, 65536, 0, 0},
      {"FileOneByteShorterThanTheTail", 3000, 65534, 0, 0},
  };
  for (const Case &c : cases) {
    Archive a;
    a.members.push_back(deflated("data.bin", sampleText(c.memberSize)));
    a.members.push_back(stored("last.txt", "the last member"));
    size_t comment = c.commentLength;
    // Builds once without a comment to learn the size, then fills the difference. The archive must
    // be smaller than the target, or the unsigned subtraction would wrap; the 3000-byte member
    // keeps it well below.
    if (c.fileLength != 0) comment = static_cast<size_t>(c.fileLength) - a.build().size();
    a.comment = Bytes(comment, 'c');
    Bytes bytes = a.build();
    if (c.fileLength != 0) {
      ASSERT_EQ(bytes.size(), static_cast<size_t>(c.fileLength)) << c.name;
    }
    ASSERT_EQ(open(bytes), c.error) << c.name;
    if (c.error != 0) continue;
    Bytes data;
    // Reads the last member and then the first, so data near the tail and data at the front of the
    // file are both fetched.
    EXPECT_EQ(readMember(zf_, "last.txt", &data), 0) << c.name;
    EXPECT_EQ(data, "the last member") << c.name;
    EXPECT_EQ(readMember(zf_, "data.bin", &data), 0) << c.name;
    EXPECT_TRUE(data == sampleText(c.memberSize)) << c.name;
  }
}

TEST_F(ZipReadTest, CommentsAndTrailingBytes) {
  Archive a;
  a.members.push_back(deflated("word/document.xml", sampleText(3000)));
  a.comment = "archive comment";
  ASSERT_EQ(open(a.build()), 0);
  Bytes data;
  EXPECT_EQ(readMember(zf_, "word/document.xml", &data), 0);
  EXPECT_EQ(data, sampleText(3000));

  // Bytes after a complete comment are tolerated: the comment need not reach the end of the file.
  a.trailer = "bytes after the comment";
  EXPECT_EQ(open(a.build()), 0);

  // A comment longer than what follows the record.
  Layout l;
  Bytes bytes = a.build(&l);
  // Claims 16,384 bytes of comment where only the short comment and the trailer follow.
  set16(bytes, l.endRecord + 20, 0x4000);
  EXPECT_EQ(open(bytes), Zip_Err_Malformed);

  // The candidate nearest the end decides, even when an earlier record would have fitted.
  Bytes fake;
  // A whole end record of 4 + 16 + 2 = 22 bytes that claims a comment of 65,535 bytes. Placed
  // inside the real comment, it has just four bytes behind it and cannot fit.
  put32(fake, 0x06054b50);
  fake += Bytes(16, '\0');
  put16(fake, 0xFFFF);
  a.trailer.clear();
  a.comment = "x" + fake + "tail";
  EXPECT_EQ(open(a.build()), Zip_Err_Malformed);
}

TEST_F(ZipReadTest, PrefixedArchiveIsReadThroughTheDisplacement) {
  Archive a;
  // The prefix is 43 + 1000 = 1043 bytes long. Listing shows that the directory is found behind
  // it, and the reads show that the local headers are.
  a.prefix = "#!/bin/sh\necho self-extracting stub\nexit 0\n" + Bytes(1000, 'p');
  a.members.push_back(stored("first.txt", "first member"));
  a.members.push_back(deflated("second.xml", sampleText(20000)));
  ASSERT_EQ(open(a.build()), 0);
  EXPECT_EQ(listNames(zf_), (std::vector<std::string>{"first.txt", "second.xml"}));
  Bytes data;
  EXPECT_EQ(readMember(zf_, "first.txt", &data), 0);
  EXPECT_EQ(data, "first member");
  EXPECT_EQ(readMember(zf_, "second.xml", &data), 0);
  EXPECT_EQ(data, sampleText(20000));
}

// The listing keeps both entries named dup.txt in directory order, while a lookup gives the later
// one. Names are compared with case and trailing spaces intact, so other.txt and a name with a
// space added are not found.
TEST_F(ZipReadTest, LookupsAreExactAndTheLastDuplicateWins) {
  Archive a;
  a.members.push_back(stored("dup.txt", "older"));
  a.members.push_back(stored("Other.txt", "other"));
  a.members.push_back(stored("dup.txt", "newer"));
  ASSERT_EQ(open(a.build()), 0);
  EXPECT_EQ(listNames(zf_), (std::vector<std::string>{"dup.txt", "Other.txt", "dup.txt"}));
  Bytes data;
  EXPECT_EQ(readMember(zf_, "dup.txt", &data), 0);
  EXPECT_EQ(data, "newer");
  EXPECT_EQ(readMember(zf_, "other.txt", &data), Zip_Err_NoEntry);
  EXPECT_EQ(readMember(zf_, "Other.txt ", &data), Zip_Err_NoEntry);
  EXPECT_EQ(readMember(zf_, "", &data), Zip_Err_NoEntry);
  EXPECT_EQ(readMember(zf_, "Other.txt", &data), 0);
  EXPECT_EQ(data, "other");
}

// Many entries: every one is found through the name table.
TEST_F(ZipReadTest, EveryEntryOfALargeDirectoryIsFound) {
  Archive a;
  // Each member stores its own number, so a lookup that returned the wrong entry would show in the
  // data.
  for (int i = 0; i < 700; ++i) a.members.push_back(stored("dir/part" + std::to_string(i) + ".xml", std::to_string(i)));
  ASSERT_EQ(open(a.build()), 0);
  EXPECT_EQ(Zip_Archive_getEntryCount(Zip_File_getArchive(zf_)), 700);
  for (int i = 0; i < 700; ++i) {
    Bytes data;
    ASSERT_EQ(readMember(zf_, "dir/part" + std::to_string(i) + ".xml", &data), 0) << i;
    EXPECT_EQ(data, std::to_string(i));
  }
}

// A member of dataSize bytes, read through a buffer of chunk bytes. Method 0 is stored; the test
// builds a deflated member for any other value.
struct ChunkCase {
  const char *label;
  uint16_t method;
  size_t dataSize;
  size_t chunk;
};

void PrintTo(const ChunkCase &c, std::ostream *os) { *os << c.label; }

// Builds on ZipReadTest, so open() and the cleanup work here as in the plain tests.
class ZipChunkTest : public ZipReadTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ZipChunkTest, MemberReadsBackWholeThroughAnyBuffer) {
  const ChunkCase &c = GetParam();
  Archive a;
  // sampleText gives the same text for the same arguments, which lets the checks below generate
  // the expected data again.
  Member m = c.method == 0 ? stored("m.bin", sampleText(c.dataSize, 3)) : deflated("m.bin", sampleText(c.dataSize, 3));
  a.members.push_back(m);
  ASSERT_EQ(open(a.build()), 0);
  Bytes data;
  EXPECT_EQ(readMember(zf_, "m.bin", &data, c.chunk), 0);
  EXPECT_EQ(data.size(), c.dataSize);
  // Compared inside EXPECT_TRUE so that a mismatch does not print up to a megabyte of text.
  EXPECT_TRUE(data == sampleText(c.dataSize, 3));
}

// The sizes aim at the seams between reads: no data at all, one byte per call, buffers that do not
// divide the data (50,000 = 64 × 777 + 272), and a buffer exactly as long as the member, where the
// data are complete after one full buffer.
INSTANTIATE_TEST_SUITE_P(
    Members, ZipChunkTest,
    ::testing::Values(ChunkCase{"StoredEmpty", 0, 0, 16}, ChunkCase{"DeflatedEmpty", 8, 0, 16},
                      ChunkCase{"StoredByBytes", 0, 3000, 1}, ChunkCase{"DeflatedByBytes", 8, 3000, 1},
                      ChunkCase{"StoredOddChunks", 0, 50000, 7}, ChunkCase{"DeflatedOddChunks", 8, 50000, 777},
                      ChunkCase{"DeflatedExactSize", 8, 4096, 4096}, ChunkCase{"DeflatedLarge", 8, 1 << 20, 65536},
                      ChunkCase{"StoredLarge", 0, 300000, 100000}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(ZipReadTest, UnknownMethodsAreHandedOutAsTheirRawBytes) {
  Archive a;
  Member m = stored("b.bz2", "");
  // Method 12 is neither stored nor deflated. The payload and the data differ on purpose, so the
  // comparison tells which of the two was handed out.
  m.method = 12;
  m.setPayload = true;
  m.payload = "BZh91AY&SY raw bytes of another method";
  m.data = "what the raw bytes would have expanded to";
  a.members.push_back(m);
  ASSERT_EQ(open(a.build()), 0);
  Bytes data;
  EXPECT_EQ(readMember(zf_, "b.bz2", &data, 5), 0);
  EXPECT_EQ(data, m.payload);
}

TEST_F(ZipReadTest, EncryptedEntriesAreListedAndRefused) {
  Archive a;
  Member m = stored("secret.xml", "cipher text");
  // Bit 0 of the flags marks an entry as encrypted. The contents are ordinary text, so the refusal
  // comes from the flag and not from unreadable data.
  m.flags = 1;
  a.members.push_back(m);
  a.members.push_back(stored("plain.xml", "plain"));
  ASSERT_EQ(open(a.build()), 0);
  const Zip_Entry *e = nullptr;
  ASSERT_EQ(Zip_File_readDir(zf_, &e), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(utf8(Zip_File_getEntryName(e)), "secret.xml");
  EXPECT_EQ(Zip_File_isEntryEncrypted(e), 1);
  ASSERT_EQ(Zip_File_readDir(zf_, &e), 0);
  EXPECT_EQ(Zip_File_isEntryEncrypted(e), 0);
  Bytes data;
  EXPECT_EQ(readMember(zf_, "secret.xml", &data), Zip_Err_Encrypted);
  // An encrypted entry must not keep its neighbours from being read.
  EXPECT_EQ(readMember(zf_, "plain.xml", &data), 0);
}

TEST_F(ZipReadTest, DirectoryIteratorAndEntryFields) {
  Archive a;
  Member m = deflated("word/styles.xml", sampleText(1234));
  // 2021-03-15 13:45:30.
  m.date = static_cast<uint16_t>((2021 - 1980) << 9 | 3 << 5 | 15);
  // The hour is in bits 11 to 15, the minute in bits 5 to 10, and the seconds are stored halved,
  // so 15 stands for 30. The date counts years from 1980 in its top seven bits.
  m.time = static_cast<uint16_t>(13 << 11 | 45 << 5 | 15);
  a.members.push_back(m);
  a.members.push_back(stored("mimetype", "application/zip"));
  ASSERT_EQ(open(a.build()), 0);
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0, so 121 and 2 mean March 2021. DOS times
  // carry no zone; the expected value is therefore computed as local time, with -1 leaving
  // daylight saving to be worked out.
  tm.tm_year = 121;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  int64_t expected = Pal_mktime(&tm);

  // The second pass shows that rewindDir brings back the first entry after the iterator has run
  // off the end.
  for (int pass = 0; pass < 2; ++pass) {
    const Zip_Entry *e = nullptr;
    ASSERT_EQ(Zip_File_readDir(zf_, &e), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(utf8(Zip_File_getEntryName(e)), "word/styles.xml");
    EXPECT_EQ(Zip_File_getEntrySize(e), 1234u);
    EXPECT_EQ(Zip_File_getEntryModTime(e), expected);
    EXPECT_EQ(e->deflated, 1);
    EXPECT_EQ(e->index, 0);
    ASSERT_EQ(Zip_File_readDir(zf_, &e), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(utf8(Zip_File_getEntryName(e)), "mimetype");
    EXPECT_EQ(e->deflated, 0);
    ASSERT_EQ(Zip_File_readDir(zf_, &e), 0);
    EXPECT_EQ(e, nullptr);
    Zip_File_rewindDir(zf_);
  }

  Zip_Zipped_File *member = nullptr;
  // The same size, time and name must also be available from an opened member.
  ASSERT_EQ(Zip_Zipped_File_open(zf_, u"word/styles.xml", &member), 0);
  EXPECT_EQ(Zip_Zipped_File_getSize(member), 1234u);
  EXPECT_EQ(Zip_Zipped_File_getEntryModTime(member), expected);
  EXPECT_EQ(utf8(Zip_Zipped_File_getEntry(member)->name), "word/styles.xml");
  EXPECT_EQ(Zip_Zipped_File_close(member), 0);

  Zip_Entry entry{};
  // Two entries exist, so index 2 is the first one out of range.
  EXPECT_EQ(Zip_Archive_getEntry(Zip_File_getArchive(zf_), &entry, 2), Zip_Err_Malformed);
  EXPECT_EQ(Zip_Archive_getEntry(Zip_File_getArchive(zf_), &entry, 1), 0);
  EXPECT_EQ(utf8(entry.name), "mimetype");
  // The name in an entry filled by getEntry belongs to the caller and is released here, unlike the
  // names seen through readDir.
  Pal_Mem_free(entry.name);
  EXPECT_EQ(Zip_Archive_getContext(Zip_File_getArchive(zf_)), ctx_);
}

TEST_F(ZipReadTest, RewindStartsTheMemberAgain) {
  for (uint16_t method : {0, 8}) {
    Archive a;
    Bytes text = sampleText(40000);
    a.members.push_back(method == 0 ? stored("m", text) : deflated("m", text));
    ASSERT_EQ(open(a.build()), 0);
    Zip_Zipped_File *m = nullptr;
    ASSERT_EQ(Zip_Zipped_File_open(zf_, u"m", &m), 0);
    char buffer[1000];
    size_t got = 0;
    // Reads 1000 of 40,000 bytes, so the rewind happens in mid-stream. Position, inflate state and
    // running checksum all have to start over, or the full read that follows would fail or give
    // other bytes.
    ASSERT_EQ(Zip_Zipped_File_read(m, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, sizeof buffer);
    EXPECT_EQ(Zip_Zipped_File_rewind(m), 0);
    Bytes data;
    EXPECT_EQ(readAll(m, &data, 3000), 0);
    EXPECT_TRUE(data == text) << method;
    // After the end, reads give nothing, and a rewind gives everything again.
    ASSERT_EQ(Zip_Zipped_File_read(m, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(Zip_Zipped_File_rewind(m), 0);
    EXPECT_EQ(readAll(m, &data, 512), 0);
    EXPECT_TRUE(data == text) << method;
    EXPECT_EQ(Zip_Zipped_File_close(m), 0);
  }
}

// One entry name as raw bytes, the settings that choose its code page, and the UTF-16 text
// expected from them. The host is the system number stored in the record: 11 is NTFS, 3 is Unix, 0
// is FAT.
struct NameCase {
  const char *label;
  const char *configured;  // "DefaultCharacterSet", or null for none
  uint8_t host;
  uint16_t flags;
  // Held as a counted string because one case has a zero byte inside the name.
  Bytes raw;
  std::u16string expected;
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.label; }

class ZipNameTest : public ZipReadTest, public ::testing::WithParamInterface<NameCase> {};

// Checks the decoded name twice: as the directory lists it, and as the key under which the member
// can be opened.
TEST_P(ZipNameTest, NamesAreDecodedWithTheChosenCodePage) {
  const NameCase &c = GetParam();
  if (c.configured != nullptr)
    Pal_Properties_setStringChar(ctx_, ctx_->properties, "DefaultCharacterSet", c.configured, 0);
  Archive a;
  Member m = stored(c.raw, "x");
  m.host = c.host;
  m.flags = c.flags;
  a.members.push_back(m);
  ASSERT_EQ(open(a.build()), 0);
  const Zip_Entry *e = nullptr;
  ASSERT_EQ(Zip_File_readDir(zf_, &e), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::u16string(Zip_File_getEntryName(e)), c.expected);
  Zip_Zipped_File *member = nullptr;
  EXPECT_EQ(Zip_Zipped_File_open(zf_, c.expected.c_str(), &member), 0);
  // If the open failed, member is still null, which the close accepts.
  Zip_Zipped_File_close(member);
}

// With nothing configured the host decides: byte E9 becomes é for host 11 but Θ for host 0. A
// configured set with an OEM counterpart is read as that one, so 81 under ISO-8859-1 gives ü.
// Configured UTF-8 does not make names UTF-8; flag 0x800 does, and it wins over a configured
// windows-1251.
INSTANTIATE_TEST_SUITE_P(
    CodePages, ZipNameTest,
    ::testing::Values(NameCase{"DefaultNtfsHost", nullptr, 11, 0, "caf\xE9.xml", u"caf\u00E9.xml"},
                      NameCase{"DefaultOtherHost", nullptr, 0, 0, "caf\xE9.xml", u"caf\u0398.xml"},
                      NameCase{"Latin1UnixHost", "ISO-8859-1", 3, 0, "\x81\xA0", u"\u00FC\u00E1"},
                      NameCase{"Windows1251", "windows-1251", 0, 0, "\xC0\xE1", u"\u0410\u0431"},
                      NameCase{"ShiftJis", "Shift_JIS", 0, 0, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
                      NameCase{"ConfiguredUtf8StillOem", "UTF-8", 0, 0, "\xC3\xA9", u"\u251C\u2310"},
                      NameCase{"UnknownNameFallsBack", "no-such-set", 11, 0, "\xE9", u"\u00E9"},
                      NameCase{"Utf8FlagWins", "windows-1251", 0, 0x800, "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
                      NameCase{"ZeroByteEndsName", nullptr, 0, 0, Bytes("ab\0cd", 5), u"ab"}),
    [](const auto &info) { return std::string(info.param.label); });

// The threads share one Zip_File and its file while each reads its own member, so the reader has
// to keep their positions apart.
TEST_F(ZipReadTest, MembersOfOneArchiveReadFromSeveralThreads) {
  Archive a;
  constexpr int kMembers = 8;
  for (int i = 0; i < kMembers; ++i) {
    Bytes text = sampleText(200000 + 1000 * i, i);
    // Even members are deflated and odd ones stored, so both ways of reading run side by side.
    // Lengths and texts differ, and a mix-up between threads would be seen.
    a.members.push_back(i % 2 == 0 ? deflated("m" + std::to_string(i), text) : stored("m" + std::to_string(i), text));
  }
  ASSERT_EQ(open(a.build()), 0);
  std::vector<std::thread> threads;
  // Ints and not bools: separate elements may be written from different threads, whereas
  // vector<bool> packs several into one byte.
  std::vector<int> ok(kMembers, 0);
  for (int i = 0; i < kMembers; ++i) {
    threads.emplace_back([this, i, &ok] {
      for (int round = 0; round < 3; ++round) {
        Bytes data;
        // Buffer sizes differ from thread to thread. A failure returns early and leaves the slot
        // at 0; it is reported after the join, outside the threads.
        if (readMember(zf_, "m" + std::to_string(i), &data, 1000 + 100 * i) != 0) return;
        if (data != sampleText(200000 + 1000 * i, i)) return;
      }
      ok[i] = 1;
    });
  }
  // Joining first makes the results visible to this thread and ends the use of zf_ before TearDown
  // closes it.
  for (auto &t : threads) t.join();
  for (int i = 0; i < kMembers; ++i) EXPECT_EQ(ok[i], 1) << i;
}

// Closing null succeeds, which the cleanup code in these tests relies on, while a null file,
// member name or output pointer gives an error code. Asking a null entry for its name gives null.
TEST_F(ZipReadTest, NullArgumentsAreRefused) {
  Zip_File *zf = nullptr;
  EXPECT_EQ(Zip_File_open(ctx_, nullptr, &zf), Zip_Err_BadArgument);
  EXPECT_EQ(Zip_File_close(nullptr), 0);
  EXPECT_EQ(Zip_Zipped_File_close(nullptr), 0);
  ASSERT_EQ(open(""), 0);
  Zip_Zipped_File *m = nullptr;
  EXPECT_EQ(Zip_Zipped_File_open(zf_, nullptr, &m), Zip_Err_BadArgument);
  EXPECT_EQ(Zip_File_readDir(zf_, nullptr), Zip_Err_BadArgument);
  EXPECT_EQ(Zip_File_getEntryName(nullptr), nullptr);
}

}  // namespace
