// The list records a DOC save writes: their packed bytes, comparing levels, definitions numbered by the
// table, level overrides, and the list, override and list-name tables written into a stream.
#include <cstring>
#include <string>
#include <vector>

#include "msword/export.h"
#include "msword/list_records.h"
#include "msword/lists.h"
#include "pal/mem.h"
#include "reader_fixture.h"

namespace {

using namespace reader_test;

using Bytes = std::vector<uint8_t>;

// Builds list records through their setters, packs them and compares the result with byte strings
// written out by hand. Those strings come from le and join, while packed takes over the buffer a
// pack function returns. The later tests add definitions and overrides to an Export_List, let one
// table writer put them into a stream behind three pad bytes, then reopen the file and compare
// what was stored. A record handed to another record or to the table is destroyed with its holder,
// so a test destroys just the outermost objects.
template <typename R>
Bytes packed(const R *record, long (*pack)(const R *, uint8_t **, uint32_t *)) {
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  // EXPECT lets the helper go on after a failed pack. The null pointer and zero length set above
  // then give an empty vector.
  EXPECT_EQ(pack(record, &bytes, &length), 0);
  Bytes out(bytes, bytes + length);
  // The pack function allocates the buffer and leaves it to the caller, so it is copied first and
  // freed here.
  Pal_Mem_free(bytes);
  return out;
}

// Writes each value in size bytes, lowest byte first, and drops the higher bytes: 4095 in two
// bytes is FF 0F, and 0x01020304 in four is 04 03 02 01.
Bytes le(std::initializer_list<uint32_t> values, uint32_t size) {
  Bytes out;
  for (uint32_t v : values)
    for (uint32_t i = 0; i < size; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Makes a level with every part filled in. The caller owns it until it is passed to a setLvl call,
// whose record then destroys it.
Export_Lvl *numberedLevel(int32_t start, int32_t indent) {
  Export_Lvl *lvl = nullptr;
  EXPECT_EQ(Export_Lvl_create(&lvl), 0);
  Export_Lvl_setIStartAt(lvl, start);
  Export_Lvl_setNfc(lvl, 4);
  Export_Lvl_setJc(lvl, 2);
  Export_Lvl_setFLegal(lvl, 1);
  // The index counts from 1: this sets the first of the nine placeholder positions, which packs as
  // 1 followed by eight zeros.
  Export_Lvl_setRgbxchNums(lvl, 1, 1);
  Export_Lvl_setIxchFollow(lvl, 1);
  Export_Lvl_setDxaSpace(lvl, 360);
  Export_Lvl_setDxaIndent(lvl, indent);
  const uint8_t papx[] = {0x0F, 0x84, 0xA0, 0x05};
  const uint8_t chpx[] = {0x35, 0x08, 0x01};
  EXPECT_EQ(Export_Lvl_setGrpprlPapx(lvl, papx, sizeof papx), 0);
  EXPECT_EQ(Export_Lvl_setGrpprlChpx(lvl, chpx, sizeof chpx), 0);
  // The first character is 0, the placeholder for the top level's number, so the length 2 must be
  // passed along; a search for a terminator would find an empty text.
  const char16_t text[] = {0, u'.'};
  EXPECT_EQ(Export_Lvl_setXst(lvl, text, 2), 0);
  return lvl;
}

TEST(MSWordListRecords, PackTheFileLayouts) {
  Export_Lst *lst = nullptr;
  ASSERT_EQ(Export_Lst_create(&lst), 0);
  Export_Lst_setLsid(lst, 0x01020304);
  Export_Lst_setTplc(lst, 0xFFFFFFFE);
  Export_Lst_setRgistd(lst, 2, 7);
  Export_Lst_setFRestartHdn(lst, 1);
  // Nine style numbers, one for each level, where 4095 is what create leaves in the ones not set.
  // setRgistd counts levels from 1, so level 2 is the second entry.
  Bytes istd = le({4095, 7, 4095, 4095, 4095, 4095, 4095, 4095, 4095}, 2);
  // The record takes 8 + 18 + 2 = 28 bytes. The flag byte 0x13 has more bits than the one
  // setFRestartHdn turns on, so the others are there without the test asking for them.
  EXPECT_EQ(packed(lst, Export_Lst_pack), join({le({0x01020304, 0xFFFFFFFE}, 4), istd, {0x13, 0x00}}));

  Export_Lvl *lvl = numberedLevel(3, 720);
  // The flags are now 0x86 in memory, jc 2 with the legal bit 4 and this one, but must still pack
  // as 0x06.
  lvl->flags |= 0x80;  // never written
  // The two length bytes stand in the order chpx 3, papx 4, while the property lists themselves
  // follow the other way round, papx first. The text comes last behind a 16-bit count. Together
  // that is 4 + 12 + 8 + 4 + 4 + 3 + 6 = 41 bytes.
  EXPECT_EQ(packed(static_cast<const Export_Lvl *>(lvl), Export_Lvl_pack),
            join({le({3}, 4), {4, 0x06, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, le({360, 720}, 4), {3, 4, 0, 0},
                  {0x0F, 0x84, 0xA0, 0x05}, {0x35, 0x08, 0x01}, le({2, 0, '.'}, 2)}));

  Export_Lfo *lfo = nullptr;
  ASSERT_EQ(Export_Lfo_create(&lfo), 0);
  Export_Lfo_setLsid(lfo, 9);
  Export_LfoLvl *ll = nullptr;
  ASSERT_EQ(Export_LfoLvl_create(&ll), 0);
  Export_LfoLvl_setIStartAt(ll, 3, 5);
  ll->flags |= 0x40;  // never written
  // Unlike the flag bit above, the reserved bytes are written. The packed flag byte 0x12 is the
  // start bit 0x10 with level 3 stored as 2, counting from 0.
  ll->reserved[1] = 0xAB;
  EXPECT_EQ(packed(static_cast<const Export_LfoLvl *>(ll), Export_LfoLvl_pack), join({le({5}, 4), {0x12, 0, 0xAB, 0}}));
  Export_Lfo_addLfoLvl(lfo, 3, ll);
  // Adding one level override makes the count byte 1, although it sits at level 3. The count
  // follows three 32-bit values and is padded with three zeros, 16 bytes in all.
  EXPECT_EQ(packed(static_cast<const Export_Lfo *>(lfo), Export_Lfo_pack), join({le({9, 0, 0}, 4), {1, 0, 0, 0}}));

  // From here lst owns lvl, so it gets no destroy call of its own below.
  Export_Lst_setLvl(lst, 1, lvl);
  Export_Lst *copy = nullptr;
  ASSERT_EQ(Export_Lst_copy(lst, &copy), 0);
  EXPECT_EQ(packed(copy, Export_Lst_pack), packed(lst, Export_Lst_pack));
  EXPECT_EQ(Export_Lvl_cmp(Export_Lst_getLvl(copy, 1), lvl), 0);
  // The copy must hold a level of its own: both definitions are destroyed below, and a shared
  // level would be freed twice.
  EXPECT_NE(Export_Lst_getLvl(copy, 1), lvl);
  EXPECT_EQ(Export_Lst_dump(lst), 0);
  Export_Lst_destroy(copy);
  Export_Lst_destroy(lst);
  Export_Lfo_destroy(lfo);
}

// The comparison has three results: 0 when the levels number alike, 1 when only the start value
// differs, and 2 when the numbering itself differs.
TEST(MSWordListRecords, LevelsCompareByHowTheyNumber) {
  Export_Lvl *a = numberedLevel(1, 720), *b = numberedLevel(1, 360);
  EXPECT_EQ(Export_Lvl_cmp(a, b), 0) << "dxaIndent is not compared";
  Export_Lvl_setFPrev(b, 1);
  Export_Lvl_setDxaSpace(b, 0);
  EXPECT_EQ(Export_Lvl_cmp(a, b), 0);
  Export_Lvl_setIStartAt(b, 4);
  EXPECT_EQ(Export_Lvl_cmp(a, b), 1);
  // The start values still differ here, so the result 2 shows that a difference in numbering
  // outweighs one in the start.
  Export_Lvl_setRgbxchNums(b, 2, 3);
  EXPECT_EQ(Export_Lvl_cmp(a, b), 2);
  // Puts the placeholder back, so that the next result 2 comes from the number text alone.
  Export_Lvl_setRgbxchNums(b, 2, 0);
  const char16_t other[] = {0, u')'};
  ASSERT_EQ(Export_Lvl_setXst(b, other, 2), 0);
  EXPECT_EQ(Export_Lvl_cmp(a, b), 2);
  Export_Lvl_destroy(a);
  Export_Lvl_destroy(b);
}

TEST(MSWordListRecords, PropertyListsAndNumberTextAreCopies) {
  Export_Lvl *lvl = numberedLevel(1, 0);
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(Export_Lvl_getGrpprlPapx(lvl, &bytes, &length), 0);
  EXPECT_EQ(Bytes(bytes, bytes + length), (Bytes{0x0F, 0x84, 0xA0, 0x05}));
  // The getter hands out an allocated copy, which the caller frees.
  Pal_Mem_free(bytes);
  // A null pointer clears the property list whatever length is given; the getter then reports null
  // and 0, not 4.
  ASSERT_EQ(Export_Lvl_setGrpprlChpx(lvl, nullptr, 4), 0);
  ASSERT_EQ(Export_Lvl_getGrpprlChpx(lvl, &bytes, &length), 0);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
  uint16_t count = 0;
  // With no place for the text, getXst reports its length alone.
  ASSERT_EQ(Export_Lvl_getXst(lvl, nullptr, &count), 0);
  EXPECT_EQ(count, 2);
  Export_Lvl_destroy(lvl);
}

TEST(MSWordListRecords, DefinitionsMoveLevelsOnlyBetweenPresentValidLevels) {
  Export_Lst *lst = nullptr;
  ASSERT_EQ(Export_Lst_create(&lst), 0);
  // Levels count from 1 to 9, which leaves 0 free to mean that no level is present.
  EXPECT_EQ(Export_Lst_findFirstValidLevel(lst), 0);
  EXPECT_EQ(Export_Lst_findFirstValidLevel(nullptr), 0);
  Export_Lst_setLvl(lst, 3, numberedLevel(1, 0));
  EXPECT_EQ(Export_Lst_findFirstValidLevel(lst), 3);
  // moveLvl returns 1 when it moved a level and 0 when it did nothing: here for the same level,
  // then for an empty source, then for a target past 9.
  EXPECT_EQ(Export_Lst_moveLvl(lst, 3, 3), 0);
  EXPECT_EQ(Export_Lst_moveLvl(lst, 2, 5), 0) << "level 2 is absent";
  EXPECT_EQ(Export_Lst_moveLvl(lst, 3, 10), 0);
  EXPECT_EQ(Export_Lst_findFirstValidLevel(lst), 3);
  EXPECT_EQ(Export_Lst_moveLvl(lst, 3, 1), 1);
  EXPECT_EQ(Export_Lst_findFirstValidLevel(lst), 1);
  EXPECT_EQ(Export_Lst_getLvl(lst, 3), nullptr);
  Export_Lst_destroy(lst);
}

TEST(MSWordListRecords, LevelOverridesSwitchBetweenStartAndFormatting) {
  Export_LfoLvl *ll = nullptr;
  ASSERT_EQ(Export_LfoLvl_create(&ll), 0);
  Export_LfoLvl_setIStartAt(ll, 2, 5);
  // The order of these calls matters. Setting a level clears an earlier start value, while setting
  // a start value afterwards leaves the level in place, so both can hold at once.
  Export_LfoLvl_setLvl(ll, 2, numberedLevel(1, 0));
  EXPECT_TRUE(Export_LfoLvl_isfFormatting(ll));
  EXPECT_FALSE(Export_LfoLvl_isfStartAt(ll));
  EXPECT_EQ(Export_LfoLvl_getIStartAt(ll), 0);
  Export_LfoLvl_setIStartAt(ll, 2, 7);
  EXPECT_TRUE(Export_LfoLvl_isfFormatting(ll));
  EXPECT_TRUE(Export_LfoLvl_isfStartAt(ll));
  EXPECT_NE(Export_LfoLvl_getLvl(ll), nullptr);
  EXPECT_EQ(Export_LfoLvl_getILvl(ll), 2);
  Export_LfoLvl *copy = nullptr;
  ASSERT_EQ(Export_LfoLvl_copy(ll, &copy), 0);
  EXPECT_EQ(Export_LfoLvl_getIStartAt(copy), 7);
  ASSERT_NE(Export_LfoLvl_getLvl(copy), nullptr);
  EXPECT_EQ(Export_Lvl_cmp(Export_LfoLvl_getLvl(copy), Export_LfoLvl_getLvl(ll)), 0);
  Export_LfoLvl_destroy(copy);
  Export_LfoLvl_destroy(ll);
}

TEST(MSWordListRecords, TheTableNumbersDefinitionsAndOverridesAndMakesSprms) {
  Export_List *list = nullptr;
  ASSERT_EQ(Export_List_create(nullptr, &list), 0);
  for (uint32_t id : {40u, 50u, 40u}) {
    Export_Lst *lst = nullptr;
    ASSERT_EQ(Export_Lst_create(&lst), 0);
    // The table numbers definitions 1, 2, 3 as they are added and overwrites this 99, so a search
    // for 99 finds nothing.
    Export_Lst_setLsid(lst, 99);
    Export_Lst_setId(lst, id);
    ASSERT_EQ(Export_List_addLst(list, lst), 0);
  }
  EXPECT_EQ(Export_Lst_getLsid(Export_List_findLstByLsid(list, 1)), 1u);
  EXPECT_EQ(Export_List_findLstByLsid(list, 99), nullptr);
  EXPECT_EQ(Export_Lst_getLsid(Export_List_findLstById(list, 40)), 3u) << "the last added";
  Export_Lfo *a = nullptr, *b = nullptr;
  ASSERT_EQ(Export_Lfo_create(&a), 0);
  ASSERT_EQ(Export_Lfo_create(&b), 0);
  ASSERT_EQ(Export_List_addLfo(list, a), 0);
  ASSERT_EQ(Export_List_addLfo(list, b), 0);
  // Override indexes count from 1 as well: a is 1 and b is 2.
  EXPECT_EQ(Export_List_findLfoIndex(list, b), 2u);
  EXPECT_EQ(Export_List_getLfoByIndex(list, 1), a);
  EXPECT_EQ(Export_List_getNoOfLfo(list), 2u);
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(Export_List_getSprmPIlvl(list, 3, &bytes, &length), 0);
  // The opcode 0x260A is stored low byte first, and level 3 becomes operand 2 because the file
  // counts levels from 0.
  EXPECT_EQ(Bytes(bytes, bytes + length), (Bytes{0x0A, 0x26, 2}));
  Pal_Mem_free(bytes);
  ASSERT_EQ(Export_List_getSprmPIlfo(list, 0x0102, &bytes, &length), 0);
  // The override index has a 16-bit operand and is written unchanged, without the shift by one
  // that the level gets.
  EXPECT_EQ(Bytes(bytes, bytes + length), (Bytes{0x0B, 0x46, 0x02, 0x01}));
  Pal_Mem_free(bytes);
  Export_List_destroy(list);
}

TEST(MSWordListRecords, AReaderLevelConvertsWithoutItsLengthWords) {
  ListLevel reader{};
  reader.iStartAt = 4;
  reader.nfc = 2;
  reader.flags = msword_lvl::kLegal | msword_lvl::kWord6 | 1;
  reader.rgbxchNums[0] = 1;
  reader.rgbxchNums[1] = 0;
  reader.rgbxchNums[2] = 5;
  reader.ixchFollow = 2;
  reader.dxaSpace = 100;
  reader.dxaIndent = 200;
  // The reader keeps the two-byte length word in front of its properties, but cbGrpprlChpx counts
  // the three bytes behind it. Conversion must skip the word.
  uint8_t chpx[] = {3, 0, 0x35, 0x08, 0x01};
  reader.chpx = chpx;
  reader.cbGrpprlChpx = 3;
  char16_t text[] = {0, u')'};
  reader.text = text;
  reader.cchText = 2;
  Export_Lvl *lvl = nullptr;
  ASSERT_EQ(Export_Lvl_create(&lvl), 0);
  // Set beforehand to show where copying ends. The reader's positions are 1, 0, 5: the 1 and the 0
  // are copied, the 5 is not, and this 9 survives as the third entry.
  Export_Lvl_setRgbxchNums(lvl, 3, 9);
  EXPECT_EQ(Export_List_convertLvlfToLvl(nullptr, lvl), Export_Err_NullLevel);
  EXPECT_EQ(Export_List_convertLvlfToLvl(&reader, nullptr), Export_Err_NullLevel);
  ASSERT_EQ(Export_List_convertLvlfToLvl(&reader, lvl), 0);
  EXPECT_EQ(packed(static_cast<const Export_Lvl *>(lvl), Export_Lvl_pack),
            join({le({4}, 4), {2, 0x45, 1, 0, 9, 0, 0, 0, 0, 0, 0, 2}, le({100, 200}, 4), {3, 0, 0, 0},
                  {0x35, 0x08, 0x01}, le({2, 0, ')'}, 2)}))
      << "the placeholder copy stops after the first 0";
  Export_Lvl_destroy(lvl);
}

// The tables written into a stream of a new compound file and read back.
class ListTablesTest : public ReaderTest {
 protected:
  using Writer = long (*)(Export_List *, Ole_stream *, uint32_t *, uint32_t *);
  Bytes write(Export_List *list, Writer writer, uint32_t *fc, uint32_t *lcb) {
    std::string file = path("tables.ole");
    Url *url = nullptr;
    EXPECT_EQ(Url_fromFilename(file.c_str(), &url, 0), 0);
    Ole_docFile *ole = nullptr;
    EXPECT_EQ(Ole_docFile_create(url, &ole, ctx_), 0);
    Url_destroy(url);
    Ole_stream *s = nullptr;
    EXPECT_EQ(Ole_stream_createByName(ole, &s, 0, u"1Table"), 0);
    // Three bytes ahead of the table make the expected offset 3, so a writer that reports 0
    // instead of the stream position is noticed.
    EXPECT_EQ(Ole_stream_writeGeneric(s, "pad", 3), 0);
    EXPECT_EQ(writer(list, s, fc, lcb), 0);
    // Stream and file are closed and opened again, so the comparison uses what was stored and not
    // what is held in memory.
    EXPECT_EQ(Ole_stream_close(&s), 0);
    EXPECT_EQ(Ole_docFile_sync(ole), 0);
    EXPECT_EQ(Ole_docFile_close(&ole), 0);
    EXPECT_EQ(Url_fromFilename(file.c_str(), &url, 0), 0);
    EXPECT_EQ(Ole_docFile_open(url, &ole, ctx_), 0);
    Url_destroy(url);
    EXPECT_EQ(Ole_stream_openByName(ole, &s, 0, u"1Table"), 0);
    Bytes out(Ole_stream_size(s));
    uint32_t read = 0;
    EXPECT_EQ(Ole_stream_readBlock(s, static_cast<uint32_t>(out.size()), &read, out.data()), 0);
    Ole_stream_close(&s);
    Ole_docFile_close(&ole);
    // Cuts the pad off again, which needs at least three bytes in the stream.
    return Bytes(out.begin() + 3, out.end());
  }
};

TEST_F(ListTablesTest, ListNamesAreEmptyStrings) {
  Export_List *list = nullptr;
  ASSERT_EQ(Export_List_create(nullptr, &list), 0);
  for (int i = 0; i < 2; i++) {
    Export_Lst *lst = nullptr;
    ASSERT_EQ(Export_Lst_create(&lst), 0);
    ASSERT_EQ(Export_List_addLst(list, lst), 0);
  }
  uint32_t fc = 0, lcb = 0;
  auto names = [](Export_List *l, Ole_stream *s, uint32_t *f, uint32_t *c) { return Export_List_writeSttbListNames(l, s, f, c); };
  // FF FF, the count 2, an extra size of 0, then a zero length for each of the two names: 2 + 2 +
  // 2 + 4 = 10 bytes.
  EXPECT_EQ(write(list, names, &fc, &lcb), (Bytes{0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(fc, 3u);
  EXPECT_EQ(lcb, 10u);
  Export_List_destroy(list);
}

TEST_F(ListTablesTest, DefinitionsGetNineLevelsFromTheSourceOrDefaults) {
  // The source list 77 has a level 2 record; the definition made from it has only level 3.
  ListDefinition source{};
  source.lsid = 77;
  ListLevel sourceLevel{};
  sourceLevel.iStartAt = 6;
  sourceLevel.nfc = 3;
  // The reader's array counts from 0, so index 1 is level 2 of the definition.
  source.levels[1] = &sourceLevel;
  Export_PrivData priv{};
  priv.lists = &source;
  priv.listCount = 1;
  Export_List *list = nullptr;
  ASSERT_EQ(Export_List_create(&priv, &list), 0);
  Export_Lst *lst = nullptr;
  ASSERT_EQ(Export_Lst_create(&lst), 0);
  // The id ties the definition to source list 77. Its own level 3 is kept, level 2 comes from the
  // source, and the remaining seven are defaults.
  Export_Lst_setId(lst, 77);
  Export_Lst_setLvl(lst, 3, numberedLevel(2, 0));
  ASSERT_EQ(Export_List_addLst(list, lst), 0);
  uint32_t fc = 0, lcb = 0;
  Bytes out = write(list, Export_List_writeRgLst, &fc, &lcb);
  EXPECT_EQ(fc, 3u);
  EXPECT_EQ(lcb, 2 + Export_LstBytes) << "the levels are not counted";
  Export_Lvl *defaults = nullptr;
  ASSERT_EQ(Export_Lvl_create(&defaults), 0);
  Export_List_initialiseDefaultLvl(list, defaults);
  Bytes defaultLevel = packed(static_cast<const Export_Lvl *>(defaults), Export_Lvl_pack);
  // The default level starts at 1 with 360 twips of space. The last six zeros are two empty
  // property lengths, two reserved bytes and an empty text's count.
  EXPECT_EQ(defaultLevel, join({le({1}, 4), Bytes(12, 0), le({360, 0}, 4), Bytes(6, 0)}));
  Bytes expected = join({le({1}, 2), packed(lst, Export_Lst_pack), defaultLevel});
  ASSERT_NE(Export_Lst_getLvl(lst, 2), nullptr) << "the definition holds the level written";
  // Writing filled the gaps in the definition itself, so the levels compared below are read from
  // it after the write.
  EXPECT_EQ(Export_Lst_getLvl(lst, 2)->iStartAt, 6);
  EXPECT_EQ(Export_Lst_getLvl(lst, 2)->nfc, 3);
  for (int level = 2; level <= Export_ListLevels; level++)
    expected = join({expected, packed(static_cast<const Export_Lvl *>(Export_Lst_getLvl(lst, level)), Export_Lvl_pack)});
  EXPECT_EQ(out, expected);
  Export_Lvl_destroy(defaults);
  Export_List_destroy(list);
}

TEST_F(ListTablesTest, OverridesAreWrittenWithNoneOrNineLevels) {
  Export_List *list = nullptr;
  ASSERT_EQ(Export_List_create(nullptr, &list), 0);
  Export_Lst *lst = nullptr;
  ASSERT_EQ(Export_Lst_create(&lst), 0);
  for (int level = 1; level <= Export_ListLevels; level++) Export_Lst_setLvl(lst, level, numberedLevel(level, 0));
  ASSERT_EQ(Export_List_addLst(list, lst), 0);
  Export_Lfo *plain = nullptr, *started = nullptr;
  ASSERT_EQ(Export_Lfo_create(&plain), 0);
  ASSERT_EQ(Export_Lfo_create(&started), 0);
  // The first definition added gets the number 1, which both overrides name here.
  Export_Lfo_setLsid(plain, 1);
  Export_Lfo_setLsid(started, 1);
  Export_LfoLvl *ll = nullptr;
  ASSERT_EQ(Export_LfoLvl_create(&ll), 0);
  Export_LfoLvl_setIStartAt(ll, 1, 5);
  Export_Lfo_addLfoLvl(started, 1, ll);
  ASSERT_EQ(Export_List_addLfo(list, plain), 0);
  ASSERT_EQ(Export_List_addLfo(list, started), 0);
  uint32_t fc = 0, lcb = 0;
  Bytes out = write(list, Export_List_writeHpllfo, &fc, &lcb);
  EXPECT_EQ(Export_Lfo_getClfolvl(plain), 0);
  // Writing changes the override: one with any level override is filled up to nine, while one with
  // none stays empty.
  EXPECT_EQ(Export_Lfo_getClfolvl(started), 9);
  // The count comes first, then both records together, then a 0xFFFFFFFF for each override, and
  // the level overrides last.
  Bytes expected = join({le({2}, 4), packed(static_cast<const Export_Lfo *>(plain), Export_Lfo_pack),
                         packed(static_cast<const Export_Lfo *>(started), Export_Lfo_pack), le({0xFFFFFFFF, 0xFFFFFFFF}, 4)});
  for (int level = 1; level <= Export_ListLevels; level++) {
    const Export_LfoLvl *slot = Export_Lfo_getLfoLvl(started, level);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Export_LfoLvl_getILvl(slot), level);
    expected = join({expected, packed(slot, Export_LfoLvl_pack)});
    if (level == 1) {
      EXPECT_EQ(Export_LfoLvl_getLvl(slot), nullptr) << "the start override stays as it was";
      continue;
    }
    // The slots filled in while writing carry formatting copied from the definition, and their
    // level record follows them in the stream. The start override in slot 1 has no such record.
    ASSERT_TRUE(Export_LfoLvl_isfFormatting(slot));
    EXPECT_EQ(Export_Lvl_cmp(Export_LfoLvl_getLvl(slot), Export_Lst_getLvl(lst, level)), 0);
    expected = join({expected, packed(static_cast<const Export_Lvl *>(Export_LfoLvl_getLvl(slot)), Export_Lvl_pack)});
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(fc, 3u);
  // Here the length takes in the level overrides too, unlike the definition table, whose length
  // stops before its levels.
  EXPECT_EQ(lcb, out.size());
  Export_List_destroy(list);
}

}  // namespace
