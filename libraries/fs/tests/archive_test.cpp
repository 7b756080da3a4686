// Archive records: their bytes, the counters, reading back, running out of data, and records too long to
// be read back, which are refused when written.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/archive.h"
#include "fs_test_support.h"

namespace {

using fs_test::FsTest;
using fs_test::readFile;
using fs_test::writeFile;

// Runs the archive record calls on real files in the fixture's temporary directory and checks both
// the bytes on disk and the values read back. A test opens an archive through open, hands
// data->file to the write or read calls, and ends with close, which closes the location, finishes
// and destroys in that order. The records carry no type mark, so a reader has to ask for them in
// the order they were written. Running out of data is told by a flag the reads set, apart from the
// status they return.
class Archive : public FsTest {
 protected:
  // Opens name for writing or reading through the archive data.
  FileUtils_ArchiveData *open(const std::string &name, int32_t read) {
    FileUtils_ArchiveData *data = nullptr;
    // EXPECT does not leave the function, so the null test that follows is what stops a failed
    // creation from being opened. Callers repeat that test with ASSERT_NE, since only they can end
    // the test.
    EXPECT_EQ(FileUtils_createArchiveDataChar(&data, path(name).c_str(), read, ctx_), 0);
    if (data == nullptr) return nullptr;
    EXPECT_EQ(FileUtils_archiveDateOpenLocation(data), 0);
    return data;
  }
  // Closing the location clears data->file but keeps the archive data, which the finish still
  // needs. The finish gets 0 as the result of the writing, so a written archive takes its final
  // name here. Archives opened for reading go through the same three steps.
  void close(FileUtils_ArchiveData *data) {
    EXPECT_EQ(FileUtils_archiveDataCloseLocation(data), 0);
    EXPECT_EQ(data->file, nullptr);
    EXPECT_EQ(FileUtils_archiveDataFinish(data, 0), 0);
    FileUtils_destroyArchiveData(&data);
    EXPECT_EQ(data, nullptr);
  }
  // The names in the temporary directory.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A written archive takes the old file's place only once it is complete, so a failed save keeps the old one.
TEST_F(Archive, AWrittenArchiveReplacesTheOldFileOnlyWhenFinishedCleanly) {
  writeFile(path("list.dat"), "old");
  struct Case {
    const char *name;
    long result;      // of the writing, handed to the finish
    bool finish;      // or destroyed without a finish
    std::string after;
  };
  // The length 4 is given because a std::string made from the literal alone would stop at the
  // first zero byte and hold one byte instead of the four of the value 7.
  const Case cases[] = {
      {"a complete save", 0, true, std::string("\x07\x00\x00\x00", 4)},
      {"a save that failed", 42, true, "old"},
      {"a save never finished", 0, false, "old"},
  };
  for (const Case &c : cases) {
    // The complete save leaves four bytes in list.dat, so every case puts the old contents back
    // before it opens the archive.
    writeFile(path("list.dat"), "old");
    FileUtils_ArchiveData *w = open("list.dat", 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(FileUtils_writeUint32(w->file, 7, nullptr), 0);
    // Until then the old file is there as it was.
    EXPECT_EQ(readFile(path("list.dat")), "old") << c.name;
    // The second name is the file being written, which lives beside list.dat until the finish or
    // the destroy deals with it.
    EXPECT_EQ(names().size(), 2u) << c.name;
    EXPECT_EQ(FileUtils_archiveDataCloseLocation(w), 0);
    EXPECT_EQ(readFile(path("list.dat")), "old") << c.name;
    if (c.finish) {
      // The finish returns 0 even when it is handed 42. That the writing failed shows only in
      // list.dat, which keeps its old contents.
      EXPECT_EQ(FileUtils_archiveDataFinish(w, c.result), 0) << c.name;
    }
    FileUtils_destroyArchiveData(&w);
    EXPECT_EQ(readFile(path("list.dat")), c.after) << c.name;
    // Whichever way the case ended, the second file has to be gone once the archive data is
    // destroyed.
    EXPECT_EQ(names(), (std::vector<std::string>{"list.dat"})) << c.name;
  }
  // A first save makes the file, which is the engine's own: only its owner may read it.
  FileUtils_ArchiveData *w = open("new.dat", 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(FileUtils_writeUint8(w->file, 1, nullptr), 0);
  // The location was not closed first, so the finish has to cope with a file that is still open
  // and get its byte to disk.
  EXPECT_EQ(FileUtils_archiveDataFinish(w, 0), 0);
  FileUtils_destroyArchiveData(&w);
  EXPECT_EQ(readFile(path("new.dat")), std::string("\x01", 1));
  struct stat st;
  ASSERT_EQ(stat(path("new.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Archive, RecordsHaveTheirLittleEndianBytesAndCountTheirSize) {
  FileUtils_ArchiveData *w = open("a.dat", 0);
  ASSERT_NE(w, nullptr);
  // This is a reference into the archive data, so it may be read only until close destroys w.
  int32_t &n = w->bytesWritten;
  EXPECT_EQ(FileUtils_writeUint32(w->file, 300, &n), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(FileUtils_writeUint8(w->file, 0xAB, &n), 0);
  // Strings are stored as a 32-bit count and then the payload. The UTF-16 count is in units, so
  // "AB" takes 4 + 2 * 2 = 8 bytes. The UTF-8 count below is in bytes, so its two characters count
  // as 3 and take 4 + 3 = 7.
  EXPECT_EQ(FileUtils_writeUnicodeString(w->file, u"AB", &n), 0);
  EXPECT_EQ(FileUtils_writeUtf8String(w->file, "h\xC3\xA9", &n), 0);
  EXPECT_EQ(FileUtils_writeBinaryData(w->file, 2, "\x00\xFF", &n), 0);
  // With no counter the four bytes of the empty record still reach the file, which is why the file
  // has 30 bytes while n stays at 26.
  EXPECT_EQ(FileUtils_writeUnicodeString(w->file, u"", nullptr), 0);
  EXPECT_EQ(n, 4 + 1 + 8 + 7 + 6);
  close(w);
  // The literal is split after "A\x00" because a hex escape takes every hex digit that follows it:
  // "\x00B" would be the single byte 0x0B.
  const std::string want(
      "\x2C\x01\x00\x00"
      "\xAB"
      "\x02\x00\x00\x00"
      "A\x00"
      "B\x00"
      "\x03\x00\x00\x00h\xC3\xA9"
      "\x02\x00\x00\x00\x00\xFF"
      "\x00\x00\x00\x00",
      30);
  EXPECT_EQ(readFile(path("a.dat")), want);
}

TEST_F(Archive, WhatIsWrittenReadsBack) {
  std::vector<uint8_t> blob(FileUtils_MaxPayload);
  // Multiplying by 7 and keeping the low byte runs through all 256 values before repeating, so
  // lost or shifted bytes would show in the comparison.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
  std::u16string longest(FileUtils_MaxUnicodeUnits, u'\x263A');
  FileUtils_ArchiveData *w = open("b.dat", 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(FileUtils_writeUint32(w->file, 0xDEADBEEF, nullptr), 0);
  EXPECT_EQ(FileUtils_writeBinaryData(w->file, static_cast<uint32_t>(blob.size()), blob.data(), &w->bytesWritten), 0);
  // The count takes 4 bytes and the payload the other 4096, which is the longest payload a record
  // may have.
  EXPECT_EQ(w->bytesWritten, 4100);
  EXPECT_EQ(FileUtils_writeUnicodeString(w->file, longest.c_str(), nullptr), 0);
  EXPECT_EQ(FileUtils_writeUtf8String(w->file, "", nullptr), 0);
  EXPECT_EQ(FileUtils_writeUnicodeString(w->file, u"", nullptr), 0);
  EXPECT_EQ(FileUtils_writeBinaryData(w->file, 0, "", nullptr), 0);
  EXPECT_EQ(FileUtils_writeUint8(w->file, 7, nullptr), 0);
  close(w);

  FileUtils_ArchiveData *r = open("b.dat", 1);
  ASSERT_NE(r, nullptr);
  // The flag starts at -1, so the 0 expected below must have been stored by the read itself.
  int32_t eod = -1;
  uint32_t v = 0;
  EXPECT_EQ(FileUtils_readUint32(r->file, &v, &eod), 0);
  EXPECT_EQ(v, 0xDEADBEEFu);
  EXPECT_EQ(eod, 0);
  uint32_t len = 0;
  uint8_t *bytes = nullptr;
  EXPECT_EQ(FileUtils_readBinaryData(r->file, &len, &bytes, &eod), 0);
  ASSERT_EQ(len, blob.size());
  EXPECT_EQ(std::memcmp(bytes, blob.data(), len), 0);
  // The read allocates the payload and the caller frees it with Pal_Mem_free. The same goes for
  // the strings below.
  Pal_Mem_free(bytes);
  char16_t *s = nullptr;
  EXPECT_EQ(FileUtils_readUnicodeString(r->file, &s, &eod), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(s), longest);
  Pal_Mem_free(s);
  // An address that is not null shows that the read stores the null itself. It must not be
  // dereferenced or freed.
  char *s8 = reinterpret_cast<char *>(1);
  EXPECT_EQ(FileUtils_readUtf8String(r->file, &s8, &eod), 0);
  EXPECT_EQ(s8, nullptr);  // an empty UTF-8 string reads back as none
  EXPECT_EQ(FileUtils_readUnicodeString(r->file, &s, &eod), 0);
  ASSERT_NE(s, nullptr);  // an empty UTF-16 string reads back as an empty string
  EXPECT_EQ(s[0], 0);
  Pal_Mem_free(s);
  // bytes still holds the address freed above, so the null expected next has to come from this
  // call.
  EXPECT_EQ(FileUtils_readBinaryData(r->file, &len, &bytes, &eod), 0);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(len, 0u);
  uint8_t b = 0;
  EXPECT_EQ(FileUtils_readUint8(r->file, &b, &eod), 0);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(eod, 0);
  // Reading the last byte left the flag at 0. Only a read that finds nothing sets it, and even
  // then the status is 0.
  EXPECT_EQ(FileUtils_readUint8(r->file, &b, &eod), 0);
  EXPECT_EQ(eod, 1);
  close(r);
}

// Each payload is one element over its limit, and each refusal returns 8 and leaves the counter
// alone. Null strings and null files get the same 8. The empty file at the end shows that no count
// was written ahead of a refused payload.
TEST_F(Archive, RecordsTooLongToReadBackAreRefusedAndNothingIsWritten) {
  std::vector<uint8_t> blob(FileUtils_MaxPayload + 1, 'x');
  std::string text(FileUtils_MaxPayload + 1, 'y');
  std::u16string units(FileUtils_MaxUnicodeUnits + 1, u'z');
  FileUtils_ArchiveData *w = open("c.dat", 0);
  ASSERT_NE(w, nullptr);
  int32_t n = 0;
  EXPECT_EQ(FileUtils_writeBinaryData(w->file, static_cast<uint32_t>(blob.size()), blob.data(), &n), 8);
  EXPECT_EQ(FileUtils_writeUtf8String(w->file, text.c_str(), &n), 8);
  EXPECT_EQ(FileUtils_writeUnicodeString(w->file, units.c_str(), &n), 8);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(FileUtils_writeUnicodeString(w->file, nullptr, &n), 8);
  EXPECT_EQ(FileUtils_writeUtf8String(nullptr, "a", &n), 8);
  EXPECT_EQ(FileUtils_writeUint32(nullptr, 1, &n), 8);
  close(w);
  EXPECT_EQ(readFile(path("c.dat")), "");
}

TEST_F(Archive, RunningOutOfDataSetsTheFlagAndLeavesTheValueUnset) {
  struct Case {
    const char *name;
    std::string bytes;
    int kind;  // 0 u32, 1 u8, 2 UTF-16, 3 UTF-8, 4 binary
  };
  // The cut payloads promise more than follows. The UTF-16 count of 2 asks for 4 bytes where 3
  // remain, and the UTF-8 count of 5 asks for 5 where 3 remain.
  const Case cases[] = {
      {"u32 of 3 bytes", std::string("\x01\x02\x03", 3), 0},
      {"u8 of nothing", "", 1},
      {"UTF-16 count cut", std::string("\x02\x00", 2), 2},
      {"UTF-16 payload cut",
       std::string("\x02\x00\x00\x00"
                   "A\x00"
                   "B",
                   7),
       2},
      {"UTF-8 payload cut",
       std::string("\x05\x00\x00\x00"
                   "abc",
                   7),
       3},
      {"binary payload cut",
       std::string("\x05\x00\x00\x00"
                   "a",
                   5),
       4},
  };
  for (const Case &c : cases) {
    writeFile(path("d.dat"), c.bytes);
    FileUtils_ArchiveData *r = open("d.dat", 1);
    ASSERT_NE(r, nullptr) << c.name;
    int32_t eod = 0;
    // The 99s and nulls are marks: they have to survive a read that runs out of data.
    uint32_t v = 99;
    uint8_t b = 99;
    char16_t *s = nullptr;
    char *s8 = nullptr;
    uint8_t *bytes = nullptr;
    uint32_t len = 0;
    switch (c.kind) {
      case 0:
        EXPECT_EQ(FileUtils_readUint32(r->file, &v, &eod), 0) << c.name;
        EXPECT_EQ(v, 99u) << c.name;
        break;
      case 1:
        EXPECT_EQ(FileUtils_readUint8(r->file, &b, &eod), 0) << c.name;
        EXPECT_EQ(b, 99) << c.name;
        break;
      case 2:
        EXPECT_EQ(FileUtils_readUnicodeString(r->file, &s, &eod), 0) << c.name;
        EXPECT_EQ(s, nullptr) << c.name;
        break;
      case 3:
        EXPECT_EQ(FileUtils_readUtf8String(r->file, &s8, &eod), 0) << c.name;
        EXPECT_EQ(s8, nullptr) << c.name;
        break;
      default:
        EXPECT_EQ(FileUtils_readBinaryData(r->file, &len, &bytes, &eod), 0) << c.name;
        EXPECT_EQ(bytes, nullptr) << c.name;
        break;
    }
    EXPECT_EQ(eod, 1) << c.name;
    // What was left is consumed: the next read finds nothing.
    eod = 0;
    EXPECT_EQ(FileUtils_readUint8(r->file, &b, &eod), 0);
    EXPECT_EQ(eod, 1) << c.name;
    close(r);
  }
}

TEST_F(Archive, AStoredCountBeyondARecordIsRefusedWithoutAllocating) {
  // The first four bytes are the little-endian count 0x7FFFFFFF. The literal is split after them
  // because a to d are hex digits and would be taken into the escape. The count alone decides, so
  // the result is an error and not the end-of-data flag.
  writeFile(path("e.dat"), std::string("\xFF\xFF\xFF\x7F"
                                       "abcd",
                                       8));
  FileUtils_ArchiveData *r = open("e.dat", 1);
  ASSERT_NE(r, nullptr);
  int32_t eod = 0;
  char16_t *s = nullptr;
  EXPECT_EQ(FileUtils_readUnicodeString(r->file, &s, &eod), File_Err_TooBig);
  EXPECT_EQ(s, nullptr);
  close(r);
}

// Creation answers bad arguments with 1, while the calls on an existing archive answer null with
// 8. Creating an archive for a missing file succeeds, since the file is looked for only when the
// location is opened.
TEST_F(Archive, ArgumentsAndMissingFiles) {
  FileUtils_ArchiveData *data = nullptr;
  EXPECT_EQ(FileUtils_createArchiveData(&data, nullptr, 0, 0, ctx_), 1);
  EXPECT_EQ(FileUtils_createArchiveData(&data, u"x", 0, 0, nullptr), 1);
  EXPECT_EQ(FileUtils_createArchiveData(nullptr, u"x", 0, 0, ctx_), 1);
  EXPECT_EQ(FileUtils_createArchiveDataChar(&data, nullptr, 1, ctx_), 1);
  EXPECT_EQ(FileUtils_archiveDateOpenLocation(nullptr), 8);
  EXPECT_EQ(FileUtils_archiveDataCloseLocation(nullptr), 8);
  const std::string missing = path("missing.dat");
  std::u16string p16(missing.begin(), missing.end());
  ASSERT_EQ(FileUtils_createArchiveData(&data, p16.c_str(), 1, 100, ctx_), 0);
  EXPECT_EQ(data->sizeLimit, 100);
  EXPECT_EQ(data->endOfData, 0);
  EXPECT_EQ(data->bytesWritten, 0);
  EXPECT_NE(FileUtils_archiveDateOpenLocation(data), 0);
  EXPECT_EQ(data->file, nullptr);
  // The open failed and left no file, yet closing still returns 0, so cleaning up needs no special
  // case.
  EXPECT_EQ(FileUtils_archiveDataCloseLocation(data), 0);
  FileUtils_destroyArchiveData(&data);
  // The first call set data to null, so the second checks that destroying twice through the same
  // pointer does no harm.
  FileUtils_destroyArchiveData(&data);
  uint32_t v = 0;
  int32_t eod = 0;
  EXPECT_EQ(FileUtils_readUint32(nullptr, &v, &eod), 8);
}

}  // namespace
