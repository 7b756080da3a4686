// Writing compound files: the fixed layout of a new file, sectors with a FAT sector every 128, small
// streams in the mini stream, the sibling trees in name order, the DIFAT, random-access writes, and
// files that olefile and the reader both read back with the same streams and bytes.
#include <cstring>
#include <iterator>
#include <random>

#include "ole_test_support.h"
#include "pal/error.h"

namespace {

using ole_test::get16;
using ole_test::get32;
using ole_test::Listing;
using ole_test::OleTest;
using ole_test::patterned;
using ole_test::readAll;
using ole_test::readFile;

// Each test writes a document through create, writeStream and finish, then checks it as raw bytes,
// through the reader with readBack, or through olefile with olefileSees. The name passed to create
// finds the file again in the test's directory. finish has to come before the reading helpers,
// because the small streams and the directory are laid out by the sync. The helpers use EXPECT
// rather than ASSERT since they return values, so they carry on after a failure and must handle
// null themselves.
class WriteTest : public OleTest {
 protected:
  // Writes data to a new stream in pieces of the given size.
  static int32_t writeStream(Ole_docFile *doc, int32_t parent, const char16_t *name, const std::string &data,
                             size_t piece = 1000) {
    Ole_stream *s = nullptr;
    EXPECT_EQ(Ole_stream_createByName(doc, &s, parent, name), 0);
    // EXPECT_EQ does not leave the function, so a failed create is caught here before s is
    // dereferenced.
    if (s == nullptr) return -1;
    // With the default piece, 4095 bytes go out as four writes of 1000 and one of 95. Empty data
    // makes no write at all and leaves a stream of size 0. A piece of 0 would loop forever.
    for (size_t at = 0; at < data.size(); at += piece) {
      size_t n = std::min(piece, data.size() - at);
      EXPECT_EQ(Ole_stream_writeGeneric(s, data.data() + at, uint32_t(n)), 0);
    }
    // The index is taken while the stream is still open. It stays valid as the entry's handle
    // after the close, and in the reopened file too.
    int32_t entry = s->entryIndex;
    EXPECT_EQ(Ole_stream_close(&s), 0);
    return entry;
  }

  Ole_docFile *create(const std::string &name) {
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(createPath(path(name), &doc), 0);
    return doc;
  }

  // doc is a copy of the caller's pointer, so the caller's own variable keeps its old value and
  // must not be used after this returns.
  static void finish(Ole_docFile *doc) {
    EXPECT_EQ(Ole_docFile_sync(doc), 0);
    EXPECT_EQ(Ole_docFile_close(&doc), 0);
  }

  // Opens what was written with the reader and lists it.
  Listing readBack(const std::string &name) {
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(openPath(path(name), &doc), 0);
    // The listing stays empty with opened false. Looking up a missing stream in it gives size 0
    // and an empty CRC string, which differs even from an empty stream's "00000000", so the
    // caller's comparisons fail instead of passing by accident.
    if (doc == nullptr) return Listing{};
    Listing l = ole_test::listDocument(doc);
    EXPECT_EQ(Ole_docFile_close(&doc), 0);
    return l;
  }

  // What olefile lists for a written file; skips the caller when there is no olefile.
  bool olefileSees(const std::string &name, Listing *out) {
    std::string python = ole_test::olefilePython();
    if (python.empty()) return false;
    auto listings = ole_test::olefileListings(python, {path(name)});
    EXPECT_EQ(listings.size(), 1u);
    // The size check above has already recorded the failure; returning here keeps begin() from
    // being dereferenced on an empty map.
    if (listings.empty()) return false;
    *out = listings.begin()->second;
    return true;
  }
};

// Has to give the same form as the listings, eight lower-case hex digits with leading zeros, as
// the pairs are compared as they are. A stream whose read failed is listed as "BAD" and so cannot
// match.
std::pair<uint32_t, std::string> sizeAndCrc(const std::string &bytes) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", ole_test::crcOf(bytes));
  return {uint32_t(bytes.size()), crc};
}

// Sector n starts at 512 + n * 512, after the header: the FAT is sector 0 at 512 and the directory
// is sector 1 at 1024, which makes 1536 bytes in all. The fields are checked at fixed offsets in
// the raw file, so that an error shared by writer and reader still shows.
TEST_F(WriteTest, ADocumentWithOnlyTheRootIsThreeSectors) {
  finish(create("root.doc"));
  std::string f = readFile(path("root.doc"));
  ASSERT_EQ(f.size(), 1536u);
  const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  EXPECT_EQ(std::memcmp(f.data(), sig, 8), 0);
  EXPECT_EQ(get16(f, 24), 59);
  EXPECT_EQ(get16(f, 26), 3);
  // get16 takes the low byte first, so the file holds FE and then FF, the mark of little-endian
  // order that Builder writes as well.
  EXPECT_EQ(get16(f, 28), 0xFFFE);
  // The sector size as a power of two: 1 << 9 is 512. The next field does the same for mini
  // sectors, 1 << 6 being 64.
  EXPECT_EQ(get16(f, 30), 9);
  EXPECT_EQ(get16(f, 32), 6);
  EXPECT_EQ(get32(f, 44), 1u);  // FAT sectors
  EXPECT_EQ(get32(f, 48), 1u);  // first directory sector
  EXPECT_EQ(get32(f, 56), 4096u);
  // Without small streams there is no mini FAT, so its chain starts at the end mark and its count
  // is 0. The DIFAT fields that follow work the same way.
  EXPECT_EQ(get32(f, 60), Ole_Sector_End);
  EXPECT_EQ(get32(f, 64), 0u);
  EXPECT_EQ(get32(f, 68), Ole_Sector_End);
  EXPECT_EQ(get32(f, 72), 0u);
  // The header's list of FAT sectors begins here: the one FAT sector is number 0, and the next
  // slot is free.
  EXPECT_EQ(get32(f, 76), 0u);
  EXPECT_EQ(get32(f, 80), Ole_Sector_Free);
  // The FAT: itself, the directory's one sector, then free.
  EXPECT_EQ(get32(f, 512), Ole_Sector_Fat);
  EXPECT_EQ(get32(f, 516), Ole_Sector_End);
  EXPECT_EQ(get32(f, 520), Ole_Sector_Free);
  size_t root = 1024;
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(f.data() + root), 10), u"Root Entry");
  // The name's length in bytes, with its terminating zero: (10 + 1) * 2 = 22.
  EXPECT_EQ(get16(f, root + 64), 22);
  EXPECT_EQ(uint8_t(f[root + 66]), 5);
  EXPECT_EQ(uint8_t(f[root + 67]), 1);
  EXPECT_EQ(get32(f, root + 68), Ole_Sector_Free);
  EXPECT_EQ(get32(f, root + 72), Ole_Sector_Free);
  EXPECT_EQ(get32(f, root + 76), Ole_Sector_Free);
  EXPECT_EQ(get32(f, root + 116), Ole_Sector_End);
  EXPECT_EQ(get32(f, root + 120), 0u);
  // A 512-byte sector holds four 128-byte records, so three blank ones follow the root. Their
  // links must be the free mark, since 0 would point at the root, while their start is 0 and not
  // the end mark the root carries.
  for (size_t e = 1; e < 4; ++e) {
    size_t at = root + 128 * e;
    EXPECT_EQ(get16(f, at + 64), 0);
    EXPECT_EQ(get32(f, at + 68), Ole_Sector_Free);
    EXPECT_EQ(get32(f, at + 72), Ole_Sector_Free);
    EXPECT_EQ(get32(f, at + 76), Ole_Sector_Free);
    EXPECT_EQ(get32(f, at + 116), 0u);
  }
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(openPath(path("root.doc"), &doc), 0);
  int32_t e = -1, type = 0;
  EXPECT_EQ(Ole_entry_first(doc, 0, &e), 0);
  EXPECT_EQ(Ole_entry_readType(doc, e, &type), 0);
  EXPECT_EQ(type, Ole_Type_Root);
  // The blank records must not turn up as entries, so the step after the root already reports the
  // end.
  EXPECT_EQ(Ole_entry_next(doc, 0, &e), Ole_Err_NoMoreEntries);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

// The two sizes sit on either side of the 4096 cutoff. The smaller stream is held in memory as
// pending until the sync packs it into mini sectors; the larger one has its regular sectors before
// the sync.
TEST_F(WriteTest, TheCutoffSendsStreamsToMiniOrRegularSectors) {
  Ole_docFile *doc = create("cut.doc");
  int32_t small = writeStream(doc, 0, u"Small", patterned(4095, 1), 4095);
  int32_t large = writeStream(doc, 0, u"Large", patterned(4096, 2), 4096);
  Ole_ppsentry *s = nullptr, *l = nullptr;
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, small, &s), 0);
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, large, &l), 0);
  EXPECT_NE(s->pending, nullptr);
  EXPECT_EQ(l->pending, nullptr);
  // 4096 / 512 = 8 sectors.
  EXPECT_EQ(l->pageCount, 8u);
  EXPECT_EQ(Ole_docFile_sync(doc), 0);
  EXPECT_EQ(s->pending, nullptr);
  EXPECT_EQ(s->regular, 0);
  EXPECT_EQ(s->start, 0u);
  // 63 mini sectors hold 4032 bytes and the last 63 bytes need one more, which makes 64. Their
  // links fit in one mini FAT sector, which has room for 128.
  EXPECT_EQ(s->pageCount, 64u);
  EXPECT_EQ(doc->depot->miniFatCount, 1u);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
  std::string f = readFile(path("cut.doc"));
  EXPECT_EQ(get32(f, 64), 1u);
  Ole_docFile *back = nullptr;
  ASSERT_EQ(openPath(path("cut.doc"), &back), 0);
  // s and l pointed into the closed document, so they are looked up again in the new one; the
  // entry indexes carry over because they are positions in the stored directory.
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(back, small, &s), 0);
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(back, large, &l), 0);
  EXPECT_EQ(s->regular, 0);
  EXPECT_EQ(l->regular, 1);
  std::string bytes;
  EXPECT_EQ(readAll(back, small, &bytes), 0);
  EXPECT_EQ(bytes, patterned(4095, 1));
  EXPECT_EQ(readAll(back, large, &bytes), 0);
  EXPECT_EQ(bytes, patterned(4096, 2));
  EXPECT_EQ(Ole_docFile_close(&back), 0);
}

// Grows one chain a page at a time, handing back the last page as the previous one, with the end
// mark to start the chain. A FAT sector has 128 links and its own sector takes one of them, so
// sectors 0, 128 and so on are set aside for the FAT.
TEST_F(WriteTest, EveryHundredAndTwentyEighthSectorIsAFatSector) {
  Ole_docFile *doc = create("alloc.doc");
  Ole_depot *d = doc->depot;
  uint32_t previous = Ole_Sector_End, added = 0;
  std::vector<uint32_t> got;
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(bigChain_addPage(d, previous, &added), 0);
    got.push_back(added);
    previous = added;
  }
  EXPECT_EQ(got.front(), 1u);
  EXPECT_EQ(got[126], 127u);
  // The 128th page would have been sector 128, but that is the second FAT sector, so the chain
  // goes from 127 straight to 129.
  EXPECT_EQ(got[127], 129u);
  ASSERT_EQ(d->fatSectors.count, 2u);
  EXPECT_EQ(d->fatSectors.items[0], 0u);
  EXPECT_EQ(d->fatSectors.items[1], 128u);
  EXPECT_EQ(d->table.items[128].next, Ole_Sector_Fat);
  EXPECT_EQ(d->table.items[127].next, 129u);
  EXPECT_EQ(d->table.items[129].next, Ole_Sector_End);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
}

// B was created last and is packed first: its 130 bytes take three 64-byte mini sectors, 0 to 2,
// and A starts at 3.
TEST_F(WriteTest, SmallStreamsArePackedNewestFirst) {
  Ole_docFile *doc = create("pack.doc");
  int32_t a = writeStream(doc, 0, u"A", patterned(100, 1));
  int32_t b = writeStream(doc, 0, u"B", patterned(130, 2));
  EXPECT_EQ(Ole_docFile_sync(doc), 0);
  Ole_ppsentry *ea = nullptr, *eb = nullptr;
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, a, &ea), 0);
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, b, &eb), 0);
  EXPECT_EQ(eb->start, 0u);
  EXPECT_EQ(ea->start, 3u);
  // The root's size ends where the last small stream does.
  EXPECT_EQ(doc->byIndex.items[0]->size, 3u * 64 + 100);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
  Listing l = readBack("pack.doc");
  EXPECT_EQ(l.streams["A"], sizeAndCrc(patterned(100, 1)));
  EXPECT_EQ(l.streams["B"], sizeAndCrc(patterned(130, 2)));
}

// A document is laid out once: a second sync, as a clean-up path may make after the first, leaves the file
// as the first wrote it, small streams and all, and nothing can be added after the layout.
TEST_F(WriteTest, ASecondSyncWritesNothingMore) {
  // Both files get the same content and differ just in the extra sync and the refused changes, so
  // they can be compared byte for byte below.
  for (const char *name : {"once.doc", "twice.doc"}) {
    Ole_docFile *doc = create(name);
    writeStream(doc, 0, u"Small", patterned(300, 1));
    writeStream(doc, 0, u"Large", patterned(9000, 2));
    EXPECT_EQ(Ole_docFile_sync(doc), 0);
    if (std::string(name) == "twice.doc") {
      EXPECT_EQ(Ole_docFile_sync(doc), 0);
      int32_t entry = 0;
      EXPECT_EQ(Ole_entry_createFile(doc, 0, u"Late", &entry), pal_err::kBadState);
      Ole_stream *s = nullptr;
      // Opening a stream still works after the layout; it is the write that has to be refused.
      ASSERT_EQ(Ole_stream_open(doc, &s, 2), 0);
      EXPECT_EQ(Ole_stream_writeGeneric(s, "x", 1), pal_err::kBadState);
      EXPECT_EQ(Ole_stream_close(&s), 0);
    }
    EXPECT_EQ(Ole_docFile_close(&doc), 0);
  }
  EXPECT_EQ(ole_test::readFile(path("twice.doc")), ole_test::readFile(path("once.doc")));
  Listing l = readBack("twice.doc");
  EXPECT_EQ(l.streams["Small"], sizeAndCrc(patterned(300, 1)));
  EXPECT_EQ(l.streams["Large"], sizeAndCrc(patterned(9000, 2)));
}

// sign is the expected sign of comparePpsNames(a, b): -1 when a comes first, 0 when the two count
// as the same name, 1 when b comes first.
struct NameOrderCase {
  const char16_t *a;
  const char16_t *b;
  int sign;
};

TEST(WriteNames, TheNameOrderIsLengthThenCaseBlindUnits) {
  const NameOrderCase cases[] = {
      {u"A", u"B", -1},           {u"B", u"AA", -1},           {u"ZZ", u"AAA", -1}, {u"a", u"A", 0},
      {u"abc", u"ABC", 0},        {u"\u00e9", u"\u00c9", 0},  // Latin-1 small and capital e acute
      {u"\u00ff", u"\u0178", 0},                              // y diaeresis and its capital in Latin Extended-A
      {u"\u0101", u"\u0100", 0},                              // a macron
      {u"\u03c9", u"\u03a9", 1},                              // Greek omega: no folding above U+017F
      {u"\u0180", u"\u0181", -1}, {u"a\u0180", u"A\u0180", 0}, {u"", u"A", -1},
  };
  // Compares in both directions, as a tree built on an order that disagreed with itself could not
  // be searched. Just the sign is checked, so the size of the result is free. ZZ comes before AAA
  // because length is compared first, and small omega comes after its capital because 0x3C9 is
  // above 0x3A9.
  for (const NameOrderCase &c : cases) {
    int32_t r = comparePpsNames(c.a, c.b);
    int sign = r < 0 ? -1 : r > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.sign) << ole_test::escapeName(c.a) << " vs " << ole_test::escapeName(c.b);
    int32_t back = comparePpsNames(c.b, c.a);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.sign);
  }
}

// The three siblings are created out of name order, B, AA, A, so the expected shape can come from
// sorting alone and not from the order of creation.
TEST_F(WriteTest, SiblingsFormARedBlackTreeInNameOrder) {
  Ole_docFile *doc = create("tree.doc");
  int32_t storage = -1;
  ASSERT_EQ(Ole_entry_createDirectory(doc, 0, u"S", nullptr, &storage), 0);
  int32_t b = writeStream(doc, storage, u"B", "b");
  int32_t aa = writeStream(doc, storage, u"AA", "aa");
  int32_t a = writeStream(doc, storage, u"A", "a");
  EXPECT_EQ(Ole_docFile_sync(doc), 0);
  Ole_ppsentry *es = nullptr, *eb = nullptr, *eaa = nullptr, *ea = nullptr, *root = doc->byIndex.items[0];
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, storage, &es), 0);
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, b, &eb), 0);
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, aa, &eaa), 0);
  ASSERT_EQ(Ole_ppsentry_getPpsPointer(doc, a, &ea), 0);
  EXPECT_EQ(root->child, uint32_t(storage));
  EXPECT_EQ(root->left, Ole_Sector_Free);
  EXPECT_EQ(root->colour, 1);
  EXPECT_EQ(es->colour, 1);
  // B at the top, black; A (as short, and before it) on its left and AA (longer) on its right, both red.
  EXPECT_EQ(es->child, uint32_t(b));
  EXPECT_EQ(eb->colour, 1);
  EXPECT_EQ(eb->left, uint32_t(a));
  EXPECT_EQ(eb->right, uint32_t(aa));
  EXPECT_EQ(ea->colour, 0);
  EXPECT_EQ(eaa->colour, 0);
  EXPECT_EQ(ea->left, Ole_Sector_Free);
  EXPECT_EQ(eaa->child, Ole_Sector_Free);
  EXPECT_EQ(Ole_docFile_close(&doc), 0);
  // The stored record says the same.
  std::string f = readFile(path("tree.doc"));
  uint32_t dir = get32(f, 48);
  // The header gives the first directory sector, and b's record lies b * 128 bytes on. This holds
  // as long as the directory's sectors up to that record follow one another in the file.
  size_t at = 512 + size_t(dir) * 512 + size_t(b) * 128;
  EXPECT_EQ(uint8_t(f[at + 67]), 1);
  EXPECT_EQ(get32(f, at + 68), uint32_t(a));
  EXPECT_EQ(get32(f, at + 72), uint32_t(aa));
  Listing l = readBack("tree.doc");
  EXPECT_EQ(l.streams.size(), 3u);
  EXPECT_EQ(l.streams["S/AA"], sizeAndCrc("aa"));
}

TEST_F(WriteTest, ManySiblingsStayFindableThroughTheirTree) {
  Ole_docFile *doc = create("many.doc");
  for (int i = 0; i < 500; ++i) {
    // 7919 shares no factor with 500, so the product modulo 500 takes each value from 0 to 499
    // once, in scattered order: 0, 419, 338, 257 and on. Each name is also the stream's content,
    // so a lookup that lands on the wrong stream shows in the CRC.
    std::string n = "stream" + std::to_string(i * 7919 % 500);
    writeStream(doc, 0, std::u16string(n.begin(), n.end()).c_str(), n);
  }
  finish(doc);
  Listing l = readBack("many.doc");
  EXPECT_EQ(l.streams.size(), 500u);
  EXPECT_EQ(l.streams["stream499"], sizeAndCrc("stream499"));
  Listing o;
  // GTEST_SKIP leaves the test, so it has to come after the checks that need no olefile.
  if (!olefileSees("many.doc", &o)) GTEST_SKIP() << "no Python with olefile";
  EXPECT_EQ(o.streams, l.streams);
}

TEST_F(WriteTest, SeekingPastTheEndFillsWithZeros) {
  Ole_docFile *doc = create("seek.doc");
  // 100 stays below the cutoff and 5000 is above it, so the gap is filled once in a pending stream
  // and once in regular sectors.
  for (uint32_t start : {100u, 5000u}) {
    Ole_stream *s = nullptr;
    std::u16string name = start == 100 ? u"Small" : u"Large";
    ASSERT_EQ(Ole_stream_createByName(doc, &s, 0, name.c_str()), 0);
    std::string head = patterned(start, start);
    ASSERT_EQ(Ole_stream_writeGeneric(s, head.data(), uint32_t(head.size())), 0);
    // The last argument tells where the offset counts from: 0 the start, 1 the current position, 2
    // the end. From 100 this goes to 110, and the one byte written there makes the size 111, with
    // ten zeros between. Any other value, like the 9 below, gives error 8.
    ASSERT_EQ(Ole_stream_seekX(s, 10, 1), 0);
    EXPECT_EQ(Ole_stream_tell(s), start + 10);
    ASSERT_EQ(Ole_stream_writeGeneric(s, "!", 1), 0);
    EXPECT_EQ(Ole_stream_size(s), start + 11);
    EXPECT_EQ(Ole_stream_seekX(s, -1, 0), Ole_Err_SeekBeyondEnd);
    EXPECT_EQ(Ole_stream_seekX(s, 0, 9), 8);
    ASSERT_EQ(Ole_stream_seekX(s, 0, 2), 0);
    EXPECT_EQ(Ole_stream_tell(s), start + 11);
    Ole_stream_close(&s);
  }
  finish(doc);
  Listing l = readBack("seek.doc");
  EXPECT_EQ(l.streams["Small"], sizeAndCrc(patterned(100, 100) + std::string(10, '\0') + "!"));
  EXPECT_EQ(l.streams["Large"], sizeAndCrc(patterned(5000, 5000) + std::string(10, '\0') + "!"));
}

TEST_F(WriteTest, WritesLandWhereverTheStreamPositionIs) {
  Ole_docFile *doc = create("random.doc");
  // At 333 bytes a write, twelve writes reach 3996 and the thirteenth 4329, so the stream outgrows
  // the cutoff in the middle of a write and what was held so far has to move to regular sectors.
  std::string want = patterned(20000, 7);
  Ole_stream *s = nullptr;
  ASSERT_EQ(Ole_stream_createByName(doc, &s, 0, u"R"), 0);
  // Written in uneven pieces, then patched at scattered places, crossing the cutoff on the way.
  for (size_t at = 0; at < want.size(); at += 333)
    ASSERT_EQ(Ole_stream_writeGeneric(s, want.data() + at, uint32_t(std::min<size_t>(333, want.size() - at))), 0);
  // The patches are ten bytes long: the one at 511 runs over a sector boundary, the one at 4095
  // over the cutoff, and the one at 19990 ends exactly at the stream's end. want gets the same
  // changes, so it remains the expected content.
  for (uint32_t at : {0u, 511u, 4095u, 12345u, 19990u}) {
    std::string patch = patterned(10, at);
    want.replace(at, 10, patch);
    ASSERT_EQ(Ole_stream_seekX(s, at, 0), 0);
    ASSERT_EQ(Ole_stream_writeGeneric(s, patch.data(), 10), 0);
  }
  // A small stream patched before it is packed.
  Ole_stream *t = nullptr;
  ASSERT_EQ(Ole_stream_createByName(doc, &t, 0, u"T"), 0);
  ASSERT_EQ(Ole_stream_writeGeneric(t, "hello world", 11), 0);
  ASSERT_EQ(Ole_stream_seekX(t, 6, 0), 0);
  ASSERT_EQ(Ole_stream_writeGeneric(t, "WORLD", 5), 0);
  finish(doc);
  Listing l = readBack("random.doc");
  EXPECT_EQ(l.streams["R"], sizeAndCrc(want));
  EXPECT_EQ(l.streams["T"], sizeAndCrc("hello WORLD"));
}

TEST_F(WriteTest, NamesAreRefusedPastThirtyOneUnits) {
  Ole_docFile *doc = create("names.doc");
  // 31 units and the terminating zero fill the 64 bytes a directory record has for the name.
  std::u16string ok(31, u'n'), tooLong(32, u'n');
  int32_t e = -1;
  EXPECT_EQ(Ole_entry_createFile(doc, 0, tooLong.c_str(), &e), Ole_Err_NameTooLong);
  EXPECT_EQ(Ole_entry_createDirectory(doc, 0, tooLong.c_str(), nullptr, &e), Ole_Err_NameTooLong);
  Ole_stream *s = nullptr;
  EXPECT_EQ(Ole_stream_createByName(doc, &s, 0, tooLong.c_str()), Ole_Err_NameTooLong);
  EXPECT_EQ(s, nullptr);
  writeStream(doc, 0, ok.c_str(), "x");
  finish(doc);
  Listing l = readBack("names.doc");
  EXPECT_EQ(l.streams[std::string(31, 'n')], sizeAndCrc("x"));
}

TEST_F(WriteTest, EntriesNeedAStorageToLiveIn) {
  Ole_docFile *doc = create("parents.doc");
  int32_t stream = writeStream(doc, 0, u"S", "s");
  int32_t e = -1;
  EXPECT_EQ(Ole_entry_createFile(doc, 42, u"X", &e), Ole_Err_NoEntry);
  // A stream cannot be a parent. This gives error 8, unlike the missing entry 42 above, which
  // gives Ole_Err_NoEntry.
  EXPECT_EQ(Ole_entry_createFile(doc, stream, u"X", &e), 8);
  uint8_t id[16];
  // Sixteen different bytes, A0 to AF, so that a swap of bytes on the way to the file and back
  // would show.
  for (int i = 0; i < 16; ++i) id[i] = uint8_t(0xA0 + i);
  int32_t storage = -1;
  EXPECT_EQ(Ole_entry_createDirectory(doc, 0, u"Store", id, &storage), 0);
  EXPECT_EQ(Ole_entry_writeClassId(doc, stream, id), 0);
  finish(doc);
  Ole_docFile *back = nullptr;
  ASSERT_EQ(openPath(path("parents.doc"), &back), 0);
  uint8_t got[16] = {};
  EXPECT_EQ(Ole_entry_readClassId(back, storage, got), 0);
  EXPECT_EQ(std::memcmp(got, id, 16), 0);
  EXPECT_EQ(Ole_entry_readClassId(back, stream, got), 0);
  EXPECT_EQ(std::memcmp(got, id, 16), 0);
  // A document that is read cannot grow, and syncing it does nothing.
  EXPECT_EQ(Ole_entry_createFile(back, 0, u"New", &e), 8);
  Ole_stream *s = nullptr;
  ASSERT_EQ(Ole_stream_open(back, &s, stream), 0);
  EXPECT_EQ(Ole_stream_writeGeneric(s, "x", 1), 8);
  EXPECT_EQ(Ole_docFile_sync(back), 0);
  EXPECT_EQ(Ole_docFile_sync(nullptr), 0);
  EXPECT_EQ(Ole_docFile_close(&back), 0);
}

TEST_F(WriteTest, NestedDocumentsReadTheSameInOlefileAndTheReader) {
  Ole_docFile *doc = create("nested.doc");
  Listing want;
  want.opened = true;
  int32_t objects = -1, inner = -1;
  ASSERT_EQ(Ole_entry_createDirectory(doc, 0, u"ObjectPool", nullptr, &objects), 0);
  ASSERT_EQ(Ole_entry_createDirectory(doc, objects, u"_1234", nullptr, &inner), 0);
  want.storages["ObjectPool"] = 1;
  want.storages["ObjectPool/_1234"] = 1;
  struct S {
    int32_t parent;
    std::u16string name;
    std::string path;
    size_t size;
  };
  // The paths are written by hand in the escaped form of the listings. The sizes cover both kinds
  // of storage and their edges: 0 takes no sector, 64 fills one mini sector, 65 needs a second,
  // 4095 is the largest small stream and 4096 the smallest regular one.
  const S streams[] = {
      {0, u"WordDocument", "WordDocument", 70000},
      {0, u"1Table", "1Table", 4096},
      {0, u"\x05SummaryInformation", "\\u0005SummaryInformation", 4095},
      {0, u"Empty", "Empty", 0},
      {0, u"One", "One", 1},
      {objects, u"Sixty-four", "ObjectPool/Sixty-four", 64},
      {objects, u"\u00c9t\u00e9 \u65e5\u672c", "ObjectPool/\\u00c9t\\u00e9 \\u65e5\\u672c", 65},
      {inner, u"\x01Ole", "ObjectPool/_1234/\\u0001Ole", 20},
      {inner, u"CONTENTS", "ObjectPool/_1234/CONTENTS", 9000},
  };
  uint32_t seed = 1;
  for (const S &s : streams) {
    // A new seed for each stream gives streams different bytes, so contents that ended up under
    // the wrong name are noticed.
    std::string data = patterned(s.size, seed++);
    writeStream(doc, s.parent, s.name.c_str(), data, 777);
    want.streams[s.path] = sizeAndCrc(data);
  }
  finish(doc);
  Listing ours = readBack("nested.doc");
  EXPECT_EQ(ours.storages, want.storages);
  EXPECT_EQ(ours.streams, want.streams);
  Listing theirs;
  if (!olefileSees("nested.doc", &theirs)) GTEST_SKIP() << "no Python with olefile";
  EXPECT_TRUE(theirs.opened);
  EXPECT_EQ(theirs.storages, want.storages);
  EXPECT_EQ(theirs.streams, want.streams);
}

TEST_F(WriteTest, RandomTreesRoundTripThroughOlefileAndTheReader) {
  // Looked up once ahead of the loop, since the search starts a process for each candidate.
  std::string python = ole_test::olefilePython();
  // Units of every kind the name order treats apart: ASCII, Latin-1, Latin Extended-A, Greek and CJK.
  const char16_t units[] = u"abcXYZ019_ \u00e9\u00c4\u0151\u03b1\u65e5\x05";
  // Gathered around the edges of the 64-byte mini sector and the 4096-byte cutoff; 4095 and 4096
  // are listed twice to be drawn twice as often.
  const uint32_t sizes[] = {0, 1, 63, 64, 65, 4094, 4095, 4095, 4096, 4096, 4097, 8191, 8192};
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Gives 0 to n - 1, so n must not be 0. The generator's sequence is fixed by the C++ standard
    // and no library distribution is used, so a seed named in a failure builds the same tree
    // again.
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    std::string file = "tree" + std::to_string(seed) + ".doc";
    Ole_docFile *doc = create(file);
    ASSERT_NE(doc, nullptr);
    struct Storage {
      int32_t entry;
      std::string path;
      std::vector<std::u16string> names;
    };
    std::vector<Storage> storages = {{0, "", {}}};
    Listing want;
    want.opened = true;
    for (int i = 0; i < 40; ++i) {
      Storage &parent = storages[pick(storages.size())];
      std::u16string name;
      for (;;) {
        name.clear();
        // One name in four may be up to 31 units long, the limit; the others have at most 6, so
        // names of equal length, which are ordered by their units, come up often.
        size_t length = 1 + pick(pick(4) == 0 ? 31 : 6);
        // The - 1 leaves out the literal's terminating zero, which would cut the name short when
        // it is passed on by c_str().
        for (size_t k = 0; k < length; ++k) name += units[pick(sizeof units / sizeof units[0] - 1)];
        bool clash = false;
        // Names count as equal when the tree's own order says so, which is a wider test than
        // comparing the units, and two such siblings could not be told apart in the tree.
        for (const std::u16string &other : parent.names) clash |= comparePpsNames(other.c_str(), name.c_str()) == 0;
        if (!clash) break;
      }
      parent.names.push_back(name);
      std::string path = (parent.path.empty() ? "" : parent.path + "/") + ole_test::escapeName(name);
      // parent refers into storages, and the push_back below may move its elements. Whatever is
      // needed from parent, its path included, is taken before that.
      int32_t parentEntry = parent.entry;
      if (pick(5) == 0) {
        int32_t e = -1;
        ASSERT_EQ(Ole_entry_createDirectory(doc, parentEntry, name.c_str(), nullptr, &e), 0);
        want.storages[path] = 1;
        storages.push_back({e, path, {}});
      } else {
        std::string data = patterned(sizes[pick(std::size(sizes))], seed * 100 + uint32_t(i));
        writeStream(doc, parentEntry, name.c_str(), data, 1 + pick(5000));
        want.streams[path] = sizeAndCrc(data);
      }
    }
    finish(doc);
    Listing ours = readBack(file);
    EXPECT_EQ(ours.storages, want.storages);
    EXPECT_EQ(ours.streams, want.streams);
    // Goes on to the next seed, so the reader's checks run for all four even without olefile; the
    // skip is reported after the loop.
    if (python.empty()) continue;
    auto theirs = ole_test::olefileListings(python, {path(file)});
    ASSERT_EQ(theirs.size(), 1u);
    const Listing &o = theirs.begin()->second;
    EXPECT_TRUE(o.opened);
    EXPECT_EQ(o.storages, want.storages);
    EXPECT_EQ(o.streams, want.streams);
  }
  if (python.empty()) GTEST_SKIP() << "no Python with olefile";
}

TEST_F(WriteTest, AFileOfMoreThan109FatSectorsGetsADifat) {
  Ole_docFile *doc = create("difat.doc");
  // 112 FAT sectors' worth of data, written through one stream and a few small ones.
  std::string big = patterned(112 * 127 * 512, 5);
  writeStream(doc, 0, u"Big", big, 65536);
  writeStream(doc, 0, u"Small", "small");
  finish(doc);
  std::string f = readFile(path("difat.doc"));
  uint32_t fatCount = get32(f, 44);
  EXPECT_GE(fatCount, 112u);
  EXPECT_EQ(get32(f, 72), 1u);
  uint32_t difat = get32(f, 68);
  EXPECT_NE(difat, Ole_Sector_End);
  // The DIFAT sector lists the FAT sectors after the header's 109 and ends the chain.
  size_t at = 512 + size_t(difat) * 512;
  // The header lists FAT sectors 0 to 108, so the DIFAT opens with number 109, which lies at
  // sector 109 * 128 = 13952. The last one, number fatCount - 1, is in slot fatCount - 110: with
  // 113 FAT sectors slot 3 holds 112 * 128 = 14336 and slot 4 is free.
  EXPECT_EQ(get32(f, at), 109u * 128);
  EXPECT_EQ(get32(f, at + 4 * (fatCount - 110)), (fatCount - 1) * 128);
  EXPECT_EQ(get32(f, at + 4 * (fatCount - 109)), Ole_Sector_Free);
  // The last four bytes of a DIFAT sector are the link to the next one, which leaves 127 slots for
  // FAT sectors.
  EXPECT_EQ(get32(f, at + 508), Ole_Sector_End);
  Listing l = readBack("difat.doc");
  EXPECT_EQ(l.streams["Big"], sizeAndCrc(big));
  // Read forward only, the DIFAT would be needed before there is a table to keep passed sectors in.
  File *forward = openFile(path("difat.doc"), File_Flag_Read);
  ASSERT_NE(forward, nullptr);
  Ole_docFile *doc2 = nullptr;
  EXPECT_EQ(Ole_docFile_openByFileHandle(forward, &doc2), Ole_Err_NoTableYet);
  EXPECT_EQ(File_close(forward), 0);
  EXPECT_EQ(l.streams["Small"], sizeAndCrc("small"));
  Listing o;
  if (!olefileSees("difat.doc", &o)) GTEST_SKIP() << "no Python with olefile";
  EXPECT_EQ(o.streams, l.streams);
}

TEST_F(WriteTest, AnOpenFileCanBeWrittenAndStaysTheCallers) {
  File *f = openFile(path("handle.doc"), File_Flag_Truncate | File_Flag_RandomAccess);
  ASSERT_NE(f, nullptr);
  Ole_docFile *doc = nullptr;
  ASSERT_EQ(Ole_docFile_createFromFileHandle(f, &doc), 0);
  EXPECT_EQ(doc->ownsFile, 0);
  writeStream(doc, 0, u"Data", patterned(5000, 3));
  finish(doc);
  // Closing the document must leave f open, so this close is the first one and has to succeed.
  EXPECT_EQ(File_close(f), 0);
  Listing l = readBack("handle.doc");
  EXPECT_EQ(l.streams["Data"], sizeAndCrc(patterned(5000, 3)));
}

// The last argument picks the order: 0 puts the low byte first, 1 the high byte. For a single byte
// it makes no difference.
TEST(WriteIo, ValuesAreStoredInEitherByteOrder) {
  uint8_t b[4] = {};
  Ole_io_writeChar(b, 0xAB, 1);
  EXPECT_EQ(b[0], 0xAB);
  Ole_io_writeWord(b, 0x1234, 0);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  Ole_io_writeWord(b, 0x1234, 1);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  Ole_io_writeLong(b, 0x01020304, 0);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[3], 1);
  Ole_io_writeLong(b, 0x01020304, 1);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
}

}  // namespace
