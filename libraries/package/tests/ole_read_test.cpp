// Reading compound files: the header checks, the directory as trees of entries, the entry queries, stream
// positions and reads, mini and regular sectors, big-endian files and files that cannot seek.
#include <cstring>

#include "ole_test_support.h"

namespace {

using ole_test::BuildEntry;
using ole_test::Builder;
using ole_test::flatBuilder;
using ole_test::get16;
using ole_test::Listing;
using ole_test::OleTest;
using ole_test::patterned;
using ole_test::put16;
using ole_test::put32;
using ole_test::readAll;

class ReadTest : public OleTest {
 protected:
  // Opens the image and its stream 1 placed at the position, or fails the test.
  void openStreamAt(const std::string &image, uint32_t position, Ole_docFile **doc, Ole_stream **stream) {
    ASSERT_EQ(openBytes(image, doc), 0);
    ASSERT_EQ(Ole_stream_open(*doc, stream, 1), 0);
    ASSERT_EQ(Ole_stream_seek(*stream, position, 0), 0);
  }
};

// A small valid image to spoil one header field at a time.
std::string smallImage() { return flatBuilder({{u"A", "hello"}}).build(); }

struct HeaderCase {
  const char *what;
  size_t length;  // the image is cut to this length, or kept whole for 0
  size_t offset;  // a 16-bit field to replace, or SIZE_MAX
  uint16_t value;
  long error;
};

TEST_F(ReadTest, HeaderChecksRefuseWhatCannotBeRead) {
  const HeaderCase cases[] = {
      {"empty file", 1, SIZE_MAX, 0, Ole_Err_EmptyFile},  // cut to 0 below
      {"100 bytes", 100, SIZE_MAX, 0, Ole_Err_HeaderShort},
      {"511 bytes", 511, SIZE_MAX, 0, Ole_Err_HeaderShort},
      {"signature", 0, 0, 0x1234, Ole_Err_Signature},
      {"major version 5", 0, 26, 5, Ole_Err_Version},
      {"major version 2", 0, 26, 2, Ole_Err_Version},
      {"minor version 0x22", 0, 24, 0x22, Ole_Err_Version},
      {"byte order", 0, 28, 0xFEFE, Ole_Err_ByteOrder},
      {"sector shift 0", 0, 30, 0, Ole_Err_BadShift},
      {"mini-sector shift 0", 0, 32, 0, Ole_Err_BadShift},
      {"mini shift above sector shift", 0, 32, 10, Ole_Err_MiniShift},
      {"sector shift 13", 0, 30, 13, Ole_Err_BadShift},
      {"sector shift 6", 0, 30, 6, Ole_Err_BadShift},
  };
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = smallImage();
    if (c.length != 0) image.resize(c.length == 1 ? 0 : c.length);
    if (c.offset != SIZE_MAX) put16(image, c.offset, c.value);
    Ole_docFile *doc = reinterpret_cast<Ole_docFile *>(this);
    EXPECT_EQ(openBytes(image, &doc), c.error);
    EXPECT_EQ(doc, nullptr);
  }
  // The three minor versions in use all open.
  for (uint16_t minor : {0x21, 0x3B, 0x3E}) {
    std::string image = smallImage();
    put16(image, 24, minor);
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(openBytes(image, &doc), 0) << minor;
    Ole_docFile_close(&doc);
  }
}

TEST_F(ReadTest, AFileMustBeAtItsStartWhenOpened) {
  ole_test::writeFile(path("a.doc"), smallImage());
  File *f = openFile(path("a.doc"), File_Flag_Read | File_Flag_RandomAccess);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(File_setPos(f, 1), 0);
  Ole_docFile *doc = nullptr;
  EXPECT_EQ(Ole_docFile_openByFileHandle(f, &doc), Ole_Err_NotAtStart);
  EXPECT_EQ(doc, nullptr);
  // The handle stays the caller's, open or not.
  ASSERT_EQ(File_setPos(f, 0), 0);
  ASSERT_EQ(Ole_docFile_openByFileHandle(f, &doc), 0);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
  EXPECT_EQ(File_close(f), 0);
}

TEST_F(ReadTest, TheReadersOfOneHandleShareOneDirectoryRead) {
  std::string image = smallImage();
  ole_test::writeFile(path("s.doc"), image);
  File *f = openFile(path("s.doc"), File_Flag_Read | File_Flag_RandomAccess);
  ASSERT_NE(f, nullptr);
  Ole_docFile *first = nullptr;
  ASSERT_EQ(Ole_docFile_openShared(f, &first), 0);
  Ole_stream *stream = nullptr;
  ASSERT_EQ(Ole_stream_openByName(first, &stream, 0, u"A"), 0);
  // The opener's close gives up its streams and keeps the directory for the handle's next reader.
  const Ole_docFile *kept = first;
  EXPECT_EQ(Ole_docFile_close(&first), 0);
  EXPECT_EQ(first, nullptr);
  ASSERT_EQ(File_setPos(f, 1), 0);
  Ole_docFile *again = nullptr;
  EXPECT_EQ(Ole_docFile_openShared(f, &again), Ole_Err_NotAtStart);
  EXPECT_EQ(again, nullptr);
  ASSERT_EQ(File_setPos(f, 0), 0);
  ASSERT_EQ(Ole_docFile_openShared(f, &again), 0);
  EXPECT_EQ(again, kept);
  EXPECT_EQ(again->streams, nullptr);
  std::string bytes;
  EXPECT_EQ(readAll(again, 1, &bytes), 0);
  EXPECT_EQ(bytes, "hello");
  // A second opener while the first holds it takes the same document; a plain open reads its own.
  ASSERT_EQ(File_setPos(f, 0), 0);
  Ole_docFile *second = nullptr, *own = nullptr;
  ASSERT_EQ(Ole_docFile_openShared(f, &second), 0);
  EXPECT_EQ(second, again);
  ASSERT_EQ(File_setPos(f, 0), 0);
  ASSERT_EQ(Ole_docFile_openByFileHandle(f, &own), 0);
  EXPECT_NE(own, again);
  EXPECT_EQ(Ole_docFile_close(&own), 0);
  EXPECT_EQ(Ole_docFile_close(&second), 0);
  // An opener that outlives the handle frees the document with its close.
  EXPECT_EQ(File_close(f), 0);
  EXPECT_EQ(Ole_docFile_close(&again), 0);

  // A forward-only handle shares nothing: its reading follows the file's position.
  f = openFile(path("s.doc"), File_Flag_Read);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(Ole_docFile_openShared(f, &first), 0);
  EXPECT_EQ(first->depot->randomAccess, 0);
  EXPECT_EQ(Ole_docFile_close(&first), 0);
  ASSERT_EQ(File_setPos(f, 0), 0);
  ASSERT_EQ(Ole_docFile_openShared(f, &first), 0);
  EXPECT_EQ(first->shared, 0);
  EXPECT_EQ(Ole_docFile_close(&first), 0);
  EXPECT_EQ(File_close(f), 0);
}

// Root, a storage with two streams, and two streams beside it, in one balanced set of trees.
Builder treeBuilder() {
  Builder b;
  auto add = [&](std::u16string name, uint8_t type, std::string data) {
    BuildEntry e;
    e.name = std::move(name);
    e.type = type;
    e.data = std::move(data);
    b.entries.push_back(e);
    return uint32_t(b.entries.size() - 1);
  };
  uint32_t root = add(u"Root Entry", Ole_Type_Root, "");
  uint32_t storage = add(u"ObjectPool", Ole_Type_Storage, "");
  uint32_t word = add(u"WordDocument", Ole_Type_Stream, patterned(9000, 1));
  uint32_t table = add(u"1Table", Ole_Type_Stream, patterned(4095, 2));
  uint32_t inner1 =
      add(u"\x01"
          u"CompObj",
          Ole_Type_Stream, patterned(100, 3));
  uint32_t inner2 = add(u"Contents", Ole_Type_Stream, patterned(4096, 4));
  b.entries[root].child = storage;
  b.entries[storage].left = table;
  b.entries[storage].right = word;
  b.entries[storage].child = inner1;
  b.entries[inner1].right = inner2;
  return b;
}

TEST_F(ReadTest, EntriesAreWalkedByParentInIndexOrder) {
  Builder b = treeBuilder();
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(b.build(), &doc), 0);
  // Storage 0 lists the root first (its own parent), then its children.
  std::vector<int32_t> top, inner;
  int32_t e = -1;
  for (long err = Ole_entry_first(doc, 0, &e); err == 0; err = Ole_entry_next(doc, 0, &e)) top.push_back(e);
  EXPECT_EQ(top, (std::vector<int32_t>{0, 1, 2, 3}));
  for (long err = Ole_entry_first(doc, 1, &e); err == 0; err = Ole_entry_next(doc, 1, &e)) inner.push_back(e);
  EXPECT_EQ(inner, (std::vector<int32_t>{4, 5}));
  e = 5;
  EXPECT_EQ(Ole_entry_next(doc, 1, &e), Ole_Err_NoMoreEntries);
  e = 4;
  EXPECT_EQ(Ole_entry_next(doc, 0, &e), Ole_Err_NoChild);
  e = 99;
  EXPECT_EQ(Ole_entry_next(doc, 0, &e), Ole_Err_NoEntry);
  EXPECT_EQ(Ole_entry_first(doc, 2, &e), Ole_Err_NoChild);

  int32_t type = 0;
  const char16_t *name = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(Ole_entry_readType(doc, 0, &type), 0);
  EXPECT_EQ(type, Ole_Type_Root);
  EXPECT_EQ(Ole_entry_readType(doc, 1, &type), 0);
  EXPECT_EQ(type, Ole_Type_Storage);
  EXPECT_EQ(Ole_entry_readName(doc, 2, &name), 0);
  EXPECT_EQ(std::u16string(name), u"WordDocument");
  EXPECT_EQ(Ole_entry_readSize(doc, 2, &size), 0);
  EXPECT_EQ(size, 9000u);
  EXPECT_EQ(Ole_entry_exists(doc, 5), 0);
  EXPECT_EQ(Ole_entry_exists(doc, 6), Ole_Err_NoEntry);
  EXPECT_EQ(Ole_entry_exists(doc, -1), Ole_Err_NoEntry);
  EXPECT_EQ(Ole_entry_readType(doc, 6, &type), Ole_Err_NoEntry);

  uint8_t id[16], want[16];
  for (int i = 0; i < 16; ++i) want[i] = uint8_t(i * 7);
  EXPECT_EQ(Ole_entry_readClassId(doc, 1, id), 0);
  EXPECT_EQ(id[0], 0);
  EXPECT_EQ(Ole_entry_readClassId(doc, 1, nullptr), 0);
  EXPECT_EQ(Ole_entry_writeClassId(doc, 1, want), 0);
  EXPECT_EQ(Ole_entry_writeClassId(doc, 1, nullptr), 0);
  EXPECT_EQ(Ole_entry_readClassId(doc, 1, id), 0);
  EXPECT_EQ(std::memcmp(id, want, 16), 0);
  EXPECT_EQ(Ole_ppschain_display(doc), 0);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
  EXPECT_EQ(doc, nullptr);
}

TEST_F(ReadTest, FindIgnoresTheCaseOfLatinLetters) {
  Builder b = treeBuilder();
  b.entries[3].name = u"\u00c9t\u00e9";  // "Été"
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(b.build(), &doc), 0);
  int32_t e = -1;
  EXPECT_EQ(Ole_entry_find(doc, 0, &e, u"worddocument"), 0);
  EXPECT_EQ(e, 2);
  EXPECT_EQ(Ole_entry_find(doc, 0, &e, u"\u00e9T\u00c9"), 0);
  EXPECT_EQ(e, 3);
  EXPECT_EQ(Ole_entry_find(doc, 1, &e, u"CONTENTS"), 0);
  EXPECT_EQ(e, 5);
  EXPECT_EQ(Ole_entry_find(doc, 0, &e, u"Contents"), Ole_Err_NoChild);
  EXPECT_EQ(Ole_entry_find(doc, 0, &e, u"WordDocumen"), Ole_Err_NoChild);
  Ole_stream *s = nullptr;
  EXPECT_EQ(Ole_stream_openByName(doc, &s, 1, u"contents"), 0);
  EXPECT_EQ(Ole_stream_size(s), 4096u);
  EXPECT_EQ(Ole_stream_openByName(doc, &s, 1, u"missing"), Ole_Err_NoChild);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(ReadTest, StreamsReadBackWholeAcrossMiniAndRegularSectors) {
  Builder b = treeBuilder();
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(b.build(), &doc), 0);
  for (int32_t i : {2, 3, 4, 5}) {
    SCOPED_TRACE(i);
    std::string bytes;
    EXPECT_EQ(readAll(doc, i, &bytes), 0);
    EXPECT_EQ(bytes, b.entries[i].data);
  }
  // The cutoff: 4,095 bytes live in mini sectors, 4,096 in regular ones.
  Ole_ppsentry *mini = nullptr, *regular = nullptr;
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, 3, &mini), 0);
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, 5, &regular), 0);
  EXPECT_EQ(mini->regular, 0);
  EXPECT_EQ(mini->pageCount, 64u);
  EXPECT_EQ(regular->regular, 1);
  EXPECT_EQ(regular->pageCount, 8u);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(ReadTest, PositionsSeeksAndReadsNearTheEnd) {
  std::string data = patterned(300, 9);
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(flatBuilder({{u"S", data}}).build(), &doc), 0);
  Ole_stream *s = nullptr;
  ASSERT_EQ(Ole_stream_open(doc, &s, 1), 0);
  EXPECT_EQ(Ole_stream_open(doc, &s, 7), Ole_Err_NoEntry);
  ASSERT_EQ(Ole_stream_open(doc, &s, 1), 0);
  EXPECT_EQ(Ole_stream_tell(s), 0u);
  EXPECT_EQ(Ole_stream_size(s), 300u);
  char buf[16] = {};
  uint32_t got = 0;
  // Ten bytes asked five before the end: the five that are there, and the end reported.
  EXPECT_EQ(Ole_stream_seek(s, 295, 0), 0);
  EXPECT_EQ(Ole_stream_readBlock(s, 10, &got, buf), Ole_Err_EndOfStream);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::string(buf, 5), data.substr(295));
  EXPECT_EQ(Ole_stream_tell(s), 300u);
  EXPECT_EQ(Ole_stream_eof(s), Ole_Err_EndOfStream);
  uint32_t v32 = 0;
  EXPECT_EQ(Ole_stream_seek(s, -2, 1), 0);
  EXPECT_EQ(Ole_stream_readUInt32(s, &v32), Ole_Err_EndOfStream);
  EXPECT_EQ(Ole_stream_readGeneric(s, buf, 1), Ole_Err_EndOfStream);
  // Seeking to the size succeeds; one further is refused and leaves the position.
  EXPECT_EQ(Ole_stream_seek(s, 300, 0), 0);
  EXPECT_EQ(Ole_stream_seek(s, 301, 0), Ole_Err_SeekBeyondEnd);
  EXPECT_EQ(Ole_stream_seek(s, -301, 1), Ole_Err_SeekBeyondEnd);
  EXPECT_EQ(Ole_stream_tell(s), 300u);
  EXPECT_EQ(Ole_stream_seek(s, 123, 2), 0);
  EXPECT_EQ(Ole_stream_tell(s), 300u);
  EXPECT_EQ(Ole_stream_seek(s, 0, 3), 8);
  EXPECT_EQ(Ole_stream_rewind(s), 0);
  EXPECT_EQ(Ole_stream_eof(s), 0);
  // Typed reads are little-endian.
  uint8_t u8 = 0;
  int8_t i8 = 0;
  uint16_t u16 = 0;
  int16_t i16 = 0;
  int32_t i32 = 0;
  EXPECT_EQ(Ole_stream_readUInt8(s, &u8), 0);
  EXPECT_EQ(u8, uint8_t(data[0]));
  EXPECT_EQ(Ole_stream_readInt8(s, &i8), 0);
  EXPECT_EQ(i8, int8_t(data[1]));
  EXPECT_EQ(Ole_stream_readUInt16(s, &u16), 0);
  EXPECT_EQ(u16, uint16_t(uint8_t(data[2]) | uint8_t(data[3]) << 8));
  EXPECT_EQ(Ole_stream_readInt16(s, &i16), 0);
  EXPECT_EQ(i16, int16_t(uint8_t(data[4]) | uint8_t(data[5]) << 8));
  EXPECT_EQ(Ole_stream_readUInt32(s, &v32), 0);
  EXPECT_EQ(v32, ole_test::get32(data, 6));
  EXPECT_EQ(Ole_stream_readInt32(s, &i32), 0);
  EXPECT_EQ(uint32_t(i32), ole_test::get32(data, 10));
  EXPECT_EQ(Ole_stream_readBlockFrom(s, 301, 1, &got, buf), Ole_Err_SeekBeyondEnd);
  EXPECT_EQ(Ole_stream_readBlockFrom(s, 200, 4, &got, buf), 0);
  EXPECT_EQ(std::string(buf, 4), data.substr(200, 4));
  EXPECT_EQ(Ole_stream_close(&s), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(Ole_stream_close(&s), 0);
  EXPECT_EQ(Ole_stream_close(nullptr), 0);
  // A stream record that its document does not list.
  Ole_stream stray{};
  stray.doc = doc;
  Ole_stream *strayPtr = &stray;
  EXPECT_EQ(Ole_stream_close(&strayPtr), Ole_Err_StreamNotOpen);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(ReadTest, StringReadsStopAtTheTerminatorOrTheBuffer) {
  std::string text("abc\0defghij", 11);
  std::string wide;
  for (char16_t c : std::u16string(u"xy\0z", 4)) wide += std::string{char(c & 0xFF), char(c >> 8)};
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(flatBuilder({{u"T", text}, {u"W", wide}}).build(), &doc), 0);
  Ole_stream *s = nullptr;
  ASSERT_EQ(Ole_stream_open(doc, &s, 1), 0);
  char buf[8];
  uint32_t count = 99;
  EXPECT_EQ(Ole_stream_readStrNUInt8(s, buf, 8, &count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(Ole_stream_readStrNUInt8(s, buf, 4, &count), Ole_Err_StringTooLong);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::string(buf, 4), "defg");
  EXPECT_EQ(Ole_stream_readStrNUInt8(s, buf, 8, &count), Ole_Err_EndOfStream);
  ASSERT_EQ(Ole_stream_open(doc, &s, 2), 0);
  char16_t ubuf[4];
  EXPECT_EQ(Ole_stream_readStrNUnicode(s, ubuf, 4, &count), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(ubuf), u"xy");
  EXPECT_EQ(Ole_stream_readStrNUnicode(s, ubuf, 4, &count), Ole_Err_EndOfStream);
  EXPECT_EQ(Ole_stream_closeAll(doc), 0);
  EXPECT_EQ(doc->streams, nullptr);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(ReadTest, EmptyStreamsAreListedOnlyWithAStartSector) {
  Builder b = flatBuilder({{u"Unused", ""}, {u"Empty", ""}, {u"Next", "x"}});
  b.entries[1].keepStart = true;
  b.entries[1].start = Ole_Sector_Free;
  b.entries[2].keepStart = true;
  b.entries[2].start = 0;
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(b.build(), &doc), 0);
  EXPECT_EQ(Ole_entry_exists(doc, 1), Ole_Err_NoEntry);
  EXPECT_EQ(Ole_entry_exists(doc, 2), 0);
  EXPECT_EQ(Ole_entry_exists(doc, 3), 0);
  std::string bytes;
  EXPECT_EQ(readAll(doc, 2, &bytes), 0);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(ReadTest, SiblingLoopsLoadEachEntryOnce) {
  Builder b = flatBuilder({{u"A", "a"}, {u"B", "b"}, {u"C", "c"}});
  b.entries[3].right = 1;  // C's right sibling leads back to A
  b.entries[2].left = 0;   // and B's left sibling to the root
  b.entries[3].child = 2;  // and C's child to B
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(b.build(), &doc), 0);
  int n = 0;
  for (Ole_ppsentry *e = doc->entries; e != nullptr; e = e->next) ++n;
  EXPECT_EQ(n, 4);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(ReadTest, ALongSiblingChainLoadsWithoutDeepRecursion) {
  std::vector<std::pair<std::u16string, std::string>> streams;
  for (int i = 0; i < 20000; ++i) {
    std::string n = std::to_string(i);
    streams.push_back({std::u16string(n.begin(), n.end()), ""});
  }
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(flatBuilder(streams).build(), &doc), 0);
  int32_t e = -1;
  EXPECT_EQ(Ole_entry_find(doc, 0, &e, u"19999"), 0);
  EXPECT_EQ(e, 20000);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(ReadTest, BigEndianFilesAreSwappedOnReading) {
  Builder b = treeBuilder();
  b.bigEndian = true;
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(b.build(), &doc), 0);
  EXPECT_EQ(doc->bigEndian, 1);
  int32_t e = -1;
  ASSERT_EQ(Ole_entry_find(doc, 1, &e,
                           u"\x01"
                           u"CompObj"),
            0);
  for (int32_t i : {2, 3, 4, 5}) {
    std::string bytes;
    EXPECT_EQ(readAll(doc, i, &bytes), 0) << i;
    EXPECT_EQ(bytes, b.entries[i].data) << i;
  }
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(ReadTest, VersionFourFilesWithLargeSectorsAreRead) {
  Builder b = treeBuilder();
  b.major = 4;
  b.shift = 12;
  std::string image = b.build();
  ASSERT_EQ(get16(image, 26), 4);
  ole_test::writeFile(path("v4.doc"), image);
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openPath(path("v4.doc"), &doc), 0);
  EXPECT_EQ(doc->majorVersion, 4);
  EXPECT_EQ(doc->depot->sectorSize, 4096u);
  EXPECT_EQ(doc->depot->headerSize, 4096u);
  Listing ours = ole_test::listDocument(doc);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
  for (int32_t i : {2, 3, 4, 5}) {
    SCOPED_TRACE(i);
    const BuildEntry &e = b.entries[i];
    std::string name = (i == 4 || i == 5 ? "ObjectPool/" : "") + ole_test::escapeName(e.name);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", ole_test::crcOf(e.data));
    EXPECT_EQ(ours.streams[name], std::make_pair(uint32_t(e.data.size()), std::string(crc)));
  }
  // Read forward only, the rest of the header sector is passed over first.
  File *f = openFile(path("v4.doc"), File_Flag_Read);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(Ole_docFile_openByFileHandle(f, &doc), 0);
  EXPECT_EQ(doc->depot->randomAccess, 0);
  EXPECT_EQ(ole_test::listDocument(doc).streams, ours.streams);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
  EXPECT_EQ(File_close(f), 0);
  // A header sector cut short is refused.
  EXPECT_EQ(openBytes(image.substr(0, 1000), &doc), Ole_Err_HeaderShort);
  EXPECT_EQ(doc, nullptr);
  std::string python = ole_test::olefilePython();
  if (python.empty()) GTEST_SKIP() << "no Python with olefile";
  auto theirs = ole_test::olefileListings(python, {path("v4.doc")});
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_TRUE(theirs.begin()->second.opened);
  EXPECT_EQ(theirs.begin()->second.storages, ours.storages);
  EXPECT_EQ(theirs.begin()->second.streams, ours.streams);
}

// A version 4 directory keeps a 64-bit stream size. A stream of 4 GiB or more cannot be read through 32-bit
// positions, so it is refused instead of read short by its low half; version 3 writers leave anything in
// the high half, which is ignored. The file is made sparse, so that its sectors can hold such a stream.
TEST_F(ReadTest, StreamsOf4GiBOrMoreAreRefusedInVersion4Files) {
  struct Case {
    uint16_t major;
    uint16_t shift;
    long error;  // opening the big stream
  };
  const Case cases[] = {{4, 12, Ole_Err_StreamTooLarge}, {3, 9, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.major);
    Builder b = flatBuilder({{u"Big", patterned(5000, 1)}, {u"Small", "small"}});
    b.major = c.major;
    b.shift = c.shift;
    std::string image = b.build();
    put32(image, b.directoryOffset(1) + 124, 1);
    std::string file = path("big" + std::to_string(c.major) + ".doc");
    ole_test::writeFile(file, image);
    std::filesystem::resize_file(file, (uint64_t{1} << 32) + (uint64_t{1} << 20));
    Ole_docFile *doc = nullptr;
    ASSERT_EQ(openPath(file, &doc), 0);
    int32_t big = 0, small = 0;
    ASSERT_EQ(Ole_entry_find(doc, 0, &big, u"Big"), 0);
    ASSERT_EQ(Ole_entry_find(doc, 0, &small, u"Small"), 0);
    Ole_stream *s = nullptr;
    EXPECT_EQ(Ole_stream_open(doc, &s, big), c.error);
    uint32_t size = 0;
    EXPECT_EQ(Ole_entry_readSize(doc, big, &size), c.error);
    if (c.error == 0) {
      EXPECT_EQ(size, 5000u);
      Ole_stream_close(&s);
    } else {
      EXPECT_EQ(s, nullptr);
    }
    // The other streams read as ever.
    std::string bytes;
    EXPECT_EQ(readAll(doc, small, &bytes), 0);
    EXPECT_EQ(bytes, "small");
    EXPECT_EQ(Ole_docFile_close(&doc), 0);
    std::filesystem::remove(file);
  }
}

TEST_F(ReadTest, AFileThatCannotSeekIsReadForwardAndKeepsWhatItPassed) {
  Builder b = treeBuilder();
  ole_test::writeFile(path("f.doc"), b.build());
  File *f = openFile(path("f.doc"), File_Flag_Read);
  ASSERT_NE(f, nullptr);
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(Ole_docFile_openByFileHandle(f, &doc), 0);
  EXPECT_EQ(doc->depot->randomAccess, 0);
  // Streams are read in any order: whatever lies before the file position is already cached.
  for (int32_t i : {5, 2, 3, 4, 2}) {
    std::string bytes;
    EXPECT_EQ(readAll(doc, i, &bytes), 0) << i;
    EXPECT_EQ(bytes, b.entries[i].data) << i;
  }
  // A sector dropped from the cache cannot be had again.
  Ole_ppsentry *word = nullptr;
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, 2, &word), 0);
  Ole_pageRecord &r = doc->depot->table.items[word->start];
  ASSERT_NE(r.data, nullptr);
  Pal_Mem_free(r.data);
  r.data = nullptr;
  uint8_t *data = nullptr;
  EXPECT_EQ(Ole_depot_readBigPage(doc->depot, word->start, &data, nullptr), Ole_Err_Backwards);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
  EXPECT_EQ(File_close(f), 0);
}

TEST_F(ReadTest, AForwardOnlyFileOffItsSectorBoundaryDropsBytesToTheNext) {
  Builder b = flatBuilder({{u"A", patterned(5000, 3)}, {u"B", patterned(5000, 4)}});
  b.metaFirst = true;
  ole_test::writeFile(path("f.doc"), b.build());
  File *f = openFile(path("f.doc"), File_Flag_Read);
  ASSERT_NE(f, nullptr);
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(Ole_docFile_openByFileHandle(f, &doc), 0);
  // Someone else reads a few bytes of the file behind the document's back.
  const uint8_t *w = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 3, &w, &got), 0);
  ASSERT_EQ(File_readDone(f, 3), 0);
  testing::internal::CaptureStderr();
  std::string bytes;
  long err = readAll(doc, 2, &bytes);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, 0);
  EXPECT_EQ(bytes, b.entries[2].data);
  EXPECT_EQ(said, "OLE: Potential leak of 509 bytes\n");
  // A's first sector went by with the stolen bytes; the rest were kept on the way to B.
  EXPECT_EQ(readAll(doc, 1, &bytes), Ole_Err_Backwards);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
  EXPECT_EQ(File_close(f), 0);
}

TEST_F(ReadTest, ATableSectorOnceCopiedIsNotHandedOutAsData) {
  Builder b = flatBuilder({{u"Big", patterned(5000, 3)}});
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(b.build(), &doc), 0);
  uint8_t *data = nullptr;
  uint32_t fat = b.fatSectors[0];
  // Looking up the FAT sector's own link copies it into the table, so it never comes out as data.
  ASSERT_EQ(Ole_depot_readBigPage(doc->depot, fat, &data, nullptr), Ole_Err_SectorConsumed);
  EXPECT_EQ(data, nullptr);
  std::string bytes;
  EXPECT_EQ(readAll(doc, 1, &bytes), 0);
  EXPECT_EQ(Ole_depot_readBigPage(doc->depot, fat, &data, nullptr), Ole_Err_SectorConsumed);
  // Releasing data that is not the cached copy is refused.
  ASSERT_EQ(Ole_depot_readBigPage(doc->depot, 0, &data, nullptr), 0);
  uint8_t other[512];
  uint8_t *wrong = other;
  EXPECT_EQ(Ole_depot_releaseBigPage(doc->depot, 0, &wrong), Ole_Err_ReleaseMismatch);
  EXPECT_EQ(Ole_depot_releaseBigPage(doc->depot, 0, &data), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(Ole_depot_releaseBigPage(doc->depot, 100000, &data), Ole_Err_SectorUnknown);
  EXPECT_EQ(Ole_depot_setLittlePageDepot(doc->depot, Ole_Sector_Free), Ole_Err_BadSector);
  EXPECT_EQ(Ole_depot_setLittlePageDepot(doc->depot, Ole_Sector_Fat), Ole_Err_BadSector);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(ReadTest, MiniSectorsStayCachedOnceTheirSectorIsSplit) {
  Builder b = flatBuilder({{u"A", patterned(200, 1)}, {u"B", patterned(700, 2)}});
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(b.build(), &doc), 0);
  uint8_t *first = nullptr, *again = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(Ole_depot_readLittlePage(doc->depot, 0, &first, &length), 0);
  EXPECT_EQ(length, 64u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(first), 64), b.entries[1].data.substr(0, 64));
  EXPECT_EQ(Ole_depot_releaseLittlePage(doc->depot, 0, &first), 0);
  ASSERT_EQ(Ole_depot_readLittlePage(doc->depot, 1, &again, &length), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(again), 64), b.entries[1].data.substr(64, 64));
  uint8_t other[64];
  uint8_t *wrong = other;
  EXPECT_EQ(Ole_depot_releaseLittlePage(doc->depot, 1, &wrong), Ole_Err_ReleaseMismatch);
  EXPECT_EQ(Ole_depot_releaseLittlePage(doc->depot, 1, &again), 0);
  EXPECT_EQ(Ole_depot_releaseLittlePage(doc->depot, 100000, &again), Ole_Err_SectorUnknown);
  // The first mini-stream sector is split: as a regular sector it is consumed.
  uint8_t *data = nullptr;
  EXPECT_EQ(Ole_depot_readBigPage(doc->depot, b.miniStreamStart, &data, nullptr), Ole_Err_SectorConsumed);
  uint32_t next = 0;
  EXPECT_EQ(Ole_depot_readLittlePageNext(doc->depot, &next), 0);
  EXPECT_EQ(next, 1u);
  std::string bytes;
  EXPECT_EQ(readAll(doc, 2, &bytes), 0);
  EXPECT_EQ(bytes, b.entries[2].data);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

TEST_F(ReadTest, TheSectorLayerStartsRightAfterTheHeader) {
  ole_test::writeFile(path("a.doc"), smallImage());
  File *f = openFile(path("a.doc"), File_Flag_Read | File_Flag_RandomAccess);
  ASSERT_NE(f, nullptr);
  uint32_t difat[109] = {0};
  Ole_depot *depot = reinterpret_cast<Ole_depot *>(this);
  for (uint64_t position : {0u, 100u, 513u}) {
    ASSERT_EQ(File_setPos(f, position), 0);
    EXPECT_EQ(Ole_depot_create(&depot, f, 4096, 512, 64, difat, 1, 512, 1, Ole_Sector_End, Ole_Sector_End, 0, 0),
              Ole_Err_HeaderPosition);
    EXPECT_EQ(depot, nullptr);
  }
  ASSERT_EQ(File_setPos(f, 512), 0);
  ASSERT_EQ(Ole_depot_create(&depot, f, 4096, 512, 64, difat, 1, 512, 1, Ole_Sector_End, Ole_Sector_End, 0, 0), 0);
  EXPECT_EQ(Ole_depot_destroy(&depot), 0);
  EXPECT_EQ(depot, nullptr);
  EXPECT_EQ(Ole_depot_destroy(&depot), 0);
  EXPECT_EQ(File_close(f), 0);
}

TEST_F(ReadTest, AFileWithoutAMiniFatHasNoMiniSectors) {
  Builder b = flatBuilder({{u"Big", patterned(5000, 3)}});
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(b.build(), &doc), 0);
  uint8_t *data = nullptr;
  EXPECT_EQ(Ole_depot_readLittlePage(doc->depot, 0, &data, nullptr), Ole_Err_NoMiniFat);
  Ole_depot_debug(doc->depot);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

}  // namespace

// Views hand out a stream's bytes where they lie in the file's image, or nothing (the position kept) where
// a copy must serve: bytes split over sectors that do not follow each other, mini sectors, the stream's end.
TEST_F(ReadTest, AViewIsTheStreamsBytesInPlaceOrNothing) {
  std::string data = patterned(5000, 5);
  Builder b = flatBuilder({{u"Big", data}, {u"Small", "tiny"}});
  std::string image = b.build();
  // The chain of Big runs 0, 1, 2, 4, 3, 5, ...: sectors 3 and 4 change places in the file and in the FAT.
  uint32_t start = b.entries[1].start;
  std::string third = image.substr(b.sectorOffset(start + 3), 512);
  image.replace(b.sectorOffset(start + 3), 512, image.substr(b.sectorOffset(start + 4), 512));
  image.replace(b.sectorOffset(start + 4), 512, third);
  put32(image, b.fatEntryOffset(start + 2), start + 4);
  put32(image, b.fatEntryOffset(start + 4), start + 3);
  put32(image, b.fatEntryOffset(start + 3), start + 5);
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openBytes(image, &doc), 0);
  ASSERT_NE(doc->depot->image, nullptr);
  Ole_stream *big = nullptr, *small = nullptr;
  ASSERT_EQ(Ole_stream_open(doc, &big, 1), 0);
  ASSERT_EQ(Ole_stream_open(doc, &small, 2), 0);

  struct Case {
    const char *what;
    Ole_stream *stream;
    uint32_t at, length;
    bool inPlace;
  } cases[] = {
      {"inside one sector", big, 10, 100, true},
      {"to a sector's last byte", big, 412, 100, true},
      {"over the boundary of sectors that follow", big, 500, 600, true},
      {"over the boundary of sectors that do not follow", big, 1500, 100, false},
      {"from a moved sector into the next in the chain", big, 2000, 100, false},
      {"inside a moved sector", big, 2100, 200, true},
      {"to the stream's end", big, 4900, 100, true},
      {"past the stream's end", big, 4900, 101, false},
      {"of nothing", big, 0, 0, false},
      {"of a stream in mini sectors", small, 0, 4, false},
  };
  auto checkViews = [&]() {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_EQ(Ole_stream_seek(c.stream, c.at, 0), 0);
      const uint8_t *view = reinterpret_cast<const uint8_t *>(&c);
      EXPECT_EQ(Ole_stream_view(c.stream, c.length, &view), 0);
      if (c.inPlace) {
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(oleInImage(doc->depot, view));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(view), c.length), data.substr(c.at, c.length));
        EXPECT_EQ(Ole_stream_tell(c.stream), c.at + c.length);
      } else {
        EXPECT_EQ(view, nullptr);
        EXPECT_EQ(Ole_stream_tell(c.stream), c.at);
      }
    }
  };
  // The views are checked first while the chain is walked as they go, then with the whole chain known after
  // the copying read has given every byte, through the sectors that were viewed and those that were not.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    if (pass == 1) {
      std::string bytes;
      EXPECT_EQ(readAll(doc, 1, &bytes), 0);
      EXPECT_EQ(bytes, data);
    }
    checkViews();
  }
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

// A sector that the file's tables take for themselves is never handed out in place.
TEST_F(ReadTest, AViewRefusesASectorTheTablesHold) {
  Builder b = flatBuilder({{u"Big", patterned(5000, 3)}});
  std::string image = b.build();
  // Big's chain is led into the FAT sector itself after its first sector.
  uint32_t start = b.entries[1].start;
  put32(image, b.fatEntryOffset(start), b.fatSectors[0]);
  Ole_docFile *doc = nullptr;
  Ole_stream *big = nullptr;
  ASSERT_NO_FATAL_FAILURE(openStreamAt(image, 512, &doc, &big));
  const uint8_t *view = nullptr;
  EXPECT_EQ(Ole_stream_view(big, 16, &view), 0);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(Ole_stream_tell(big), 512u);
  uint8_t copy[16];
  uint32_t got = 0;
  EXPECT_NE(Ole_stream_readBlock(big, sizeof copy, &got, copy), 0);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

// Views that follow each other inside sectors already checked are served from them, until a table takes
// one of those sectors for itself: here Big's second page is the second FAT sector, viewed before that part
// of the FAT is needed and refused once it has been read.
TEST_F(ReadTest, AViewStopsAtASectorTheTablesTakeAfterItWasViewed) {
  Builder b = flatBuilder({{u"Big", patterned(80000, 4)}});
  b.metaFirst = true;
  std::string image = b.build();
  ASSERT_GE(b.fatSectors.size(), 2u);
  uint32_t start = b.entries[1].start, fat = b.fatSectors[1];
  ASSERT_LT(fat, 128u);
  ASSERT_LT(start, 128u);
  put32(image, b.fatEntryOffset(start), fat);
  put32(image, b.fatEntryOffset(fat), start + 1);
  Ole_docFile *doc = nullptr;
  Ole_stream *big = nullptr;
  ASSERT_NO_FATAL_FAILURE(openStreamAt(image, 512, &doc, &big));
  const uint8_t *view = nullptr;
  ASSERT_EQ(Ole_stream_view(big, 16, &view), 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view, doc->depot->image + b.sectorOffset(fat));
  ASSERT_EQ(Ole_stream_view(big, 16, &view), 0);
  EXPECT_EQ(view, doc->depot->image + b.sectorOffset(fat) + 16);
  // The link of a sector past the first 128 is in the second FAT sector.
  ASSERT_GT(doc->depot->fileSectors, 130u);
  uint32_t next = 129;
  ASSERT_EQ(Ole_depot_readBigPageNext(doc->depot, &next), 0);
  ASSERT_TRUE(doc->depot->table.items[fat].done);
  ASSERT_EQ(Ole_stream_seek(big, 600, 0), 0);
  EXPECT_EQ(Ole_stream_view(big, 16, &view), 0);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(Ole_stream_tell(big), 600u);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

// The sector table holds a record for each sector the file has at most: growing it as the tables are read
// makes no room past them, also when a sector after the FAT (here the directory, moved behind it) needs a
// record once the FAT's own have been made.
TEST_F(ReadTest, TheSectorTableGrowsNoLargerThanTheFile) {
  for (bool metaFirst : {true, false}) {
    SCOPED_TRACE(metaFirst);
    Builder b = flatBuilder({{u"A", patterned(9000, 1)}, {u"B", patterned(6500, 2)}, {u"C", "mini"}});
    b.metaFirst = metaFirst;
    std::string image = b.build();
    if (!metaFirst) {
      ASSERT_GT(b.fatSectors[0], b.directoryStart);
      auto moved = uint32_t((image.size() - b.headerSize()) / b.sectorSize());
      image += image.substr(b.sectorOffset(b.directoryStart), b.sectorSize());
      put32(image, b.fatEntryOffset(moved), Ole_Sector_End);
      put32(image, b.fatEntryOffset(b.directoryStart), Ole_Sector_Free);
      put32(image, 48, moved);
    }
    Ole_docFile *doc = nullptr;
    ASSERT_EQ(openBytes(image, &doc), 0);
    for (int32_t i : {1, 2, 3}) {
      std::string bytes;
      EXPECT_EQ(readAll(doc, i, &bytes), 0);
      EXPECT_EQ(bytes, b.entries[i].data);
    }
    EXPECT_LE(doc->depot->table.capacity, doc->depot->fileSectors);
    EXPECT_EQ(Ole_docFile_close(&doc), 0);
  }
}
