// Character maps: every subtable format the registry reads, what a mapping call leaves alone, refused
// formats, the symbol-range array and tables whose own values point outside them.
#include <random>

#include "font/font_errors.h"
#include "font/font_truetype.h"
#include "font_test_support.h"
#include "sfnt_builder.h"

using namespace font_test;

namespace {

class Cmap : public FontTest {};

// Each format is asked for mapped codes and for codes just outside them. In cmap0.ttf 0xFF gives 1
// + 207 % 39 = 13, and in cmap6.ttf 126 gives 1 + 94 % 39 = 17. In cmap2.ttf 0x8140 is a pair of
// bytes, while 0x81 alone is just the first half of a pair and finds nothing.
TEST_F(Cmap, MapsEveryFormatLikeTheFontsWereBuilt) {
  // Each fixture was written by fontTools from the mapping given here.
  const struct {
    const char *file;
    char16_t code;
    uint16_t glyph;
  } cases[] = {
      {"cmap0.ttf", 0x30, 1},     {"cmap0.ttf", 0xFF, 1 + (0xFF - 0x30) % 39},
      {"cmap0.ttf", 0x2F, 0},     {"cmap0.ttf", 0x100, 0},
      {"cmap2.ttf", 0x41, 1},     {"cmap2.ttf", 0x42, 2},
      {"cmap2.ttf", 0x8140, 3},   {"cmap2.ttf", 0x8141, 4},
      {"cmap2.ttf", 0x8145, 5},   {"cmap2.ttf", 0x8142, 0},
      {"cmap2.ttf", 0x9F40, 6},   {"cmap2.ttf", 0x9FFC, 7},
      {"cmap2.ttf", 0x43, 0},     {"cmap2.ttf", 0x8240, 0},
      {"cmap2.ttf", 0x81, 0},     {"cmap2.ttf", 0x0041 | 0x4100, 0},
      {"cmap6.ttf", 32, 1},       {"cmap6.ttf", 126, 1 + 94 % 39},
      {"cmap6.ttf", 31, 0},       {"cmap6.ttf", 127, 0},
      {"cmap12.ttf", 0x100, 1},   {"cmap12.ttf", 0x10F, 16},
      {"cmap12.ttf", 0x110, 0},   {"cmap12.ttf", 0x4E00, 1},
      {"cmap12.ttf", 0x4E04, 5},
      {"cmap4.ttf", 0x41, 1},     {"cmap4.ttf", 0x30, 5},
      {"cmap4.ttf", 0x4E00, 0},   {"cmap4.ttf", 0xFFFF, 0},
  };
  for (const auto &c : cases) {
    Font_Object *f = loadOne(fixture(c.file));
    ASSERT_NE(f, nullptr) << c.file;
    EXPECT_EQ(mapOne(f, c.code), c.glyph) << c.file << " U+" << std::hex << static_cast<int>(c.code);
  }
}

TEST_F(Cmap, LeavesMappedCharactersAndStopsWhenNoneRemain) {
  Font_Object *f = loadOne(fixture("cmap4.ttf"));
  ASSERT_NE(f, nullptr);
  std::u16string text = u"ABA0";
  // The first glyph is already set to 77. It must survive although A maps to 1, as the third
  // character shows, and its cell must stay as it is too.
  std::vector<uint16_t> glyphs = {77, 0, 0, 0}, cells = {0x0305, 0x0200, 0x0200, 0x0200};
  int32_t remaining = 3;
  // The 7 goes into the low byte of the cell of every character mapped here, turning 0x0200 into
  // 0x0207. remaining is counted down for each glyph found and reaches 0.
  ASSERT_EQ(f->methods.mapCharsToGlyphs(f, text.data(), 4, 7, glyphs.data(), cells.data(), &remaining), 0);
  EXPECT_EQ(glyphs, (std::vector<uint16_t>{77, 2, 1, 5}));
  EXPECT_EQ(cells, (std::vector<uint16_t>{0x0305, 0x0207, 0x0207, 0x0207}));  // only the low byte is written
  EXPECT_EQ(remaining, 0);
  // With one character left to map the call ends after finding it.
  std::vector<uint16_t> more = {0, 0, 0, 0}, moreCells = {0, 0, 0, 0};
  remaining = 1;
  ASSERT_EQ(f->methods.mapCharsToGlyphs(f, text.data(), 4, 1, more.data(), moreCells.data(), &remaining), 0);
  EXPECT_EQ(more, (std::vector<uint16_t>{1, 0, 0, 0}));
}

TEST_F(Cmap, RefusesFormatsWithoutAReaderOnEveryRequest) {
  for (const char *file : {"cmap8.ttf", "cmap10.ttf", "cmap13.ttf"}) {
    Font_Object *f = loadOne(fixture(file));
    ASSERT_NE(f, nullptr) << file;
    // The second attempt shows that a refusal leaves nothing behind: the slot is still empty and
    // the method is still the loading one, so the same error comes back.
    for (int attempt = 0; attempt < 2; attempt++) {
      long err = 0;
      mapAll(f, u"A", &err);
      EXPECT_EQ(err, Font_Err_Unsupported) << file;
      EXPECT_EQ(f->methods.mapCharsToGlyphs, Font_TrueType_mapCharsToGlyphs);
      EXPECT_EQ(f->priv[Font_Slot_Cmap], nullptr);
    }
  }
}

// The method pointer tells the state. It starts as the loading function, the first mapping swaps
// in the reader for the subtable's format, and minimising puts the loading function back so that
// the next mapping loads again.
TEST_F(Cmap, LoadsLazilyAndReloadsAfterMinimising) {
  Font_Object *f = loadOne(fixture("cmap4.ttf"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->methods.mapCharsToGlyphs, Font_TrueType_mapCharsToGlyphs);
  EXPECT_EQ(mapOne(f, u'B'), 2);
  EXPECT_EQ(f->methods.mapCharsToGlyphs, Cmap_Format4_mapCharsToGlyphs);
  Font_TrueType_minimise(f);
  EXPECT_EQ(f->methods.mapCharsToGlyphs, Font_TrueType_mapCharsToGlyphs);
  EXPECT_EQ(mapOne(f, u'B'), 2);
}

TEST_F(Cmap, SearchValuesOutsideTheSegmentsFindNothing) {
  Font_Object *f = loadOne(fixture("cmap4_bad_search.ttf"));
  ASSERT_NE(f, nullptr);
  // Asks for all 65536 units, so that the search is driven from every starting value against the
  // wrong search fields. The mapping must report no error.
  std::u16string all(0x10000, u'\0');
  for (uint32_t c = 0; c < 0x10000; c++) all[c] = static_cast<char16_t>(c);
  long err = 0;
  std::vector<uint16_t> glyphs = mapAll(f, all, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(glyphs[0x41], 0);
}

TEST_F(Cmap, SymbolRangeArraysAnswerByteCodesWithPrivateUseGlyphs) {
  // The first 256 entries are for the byte codes and the next 256 for 0xF000 to 0xF0FF. Three
  // entries are set, yet four pairs come out: 0x41 has no glyph of its own and answers with the 36
  // of 0xF041, while 0x42 keeps its own 5.
  std::vector<uint16_t> array(512, 0);
  array[256 + 0x41] = 36;  // 0xF041 maps to 36, the byte code 0x41 to nothing of its own
  array[0x42] = 5;
  array[256 + 0x42] = 6;
  Cmap_Format9998_Data *d = Cmap_Format9998_setEncArray(array.data(), 256, 256);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->count, 4u);
  // The codes must rise strictly, which also rules out duplicates.
  for (uint32_t i = 1; i < d->count; i++) EXPECT_LT(d->pairs[i - 1].code, d->pairs[i].code);
  Font_Object *f = nullptr;
  ASSERT_EQ(Font_Object_create(ctx_, Font_Kind_Embedded, 0, nullptr, &f), 0);
  loaded_.push_back(f);
  // The table is put together by hand and placed in the slot with its mapping method, which
  // bypasses the loading function. It is released through the font, by the destroy function and
  // data set here.
  auto *table = static_cast<Font_TrueType_Cmap_Table *>(Pal_Mem_calloc(1, sizeof(Font_TrueType_Cmap_Table)));
  table->format = 9998;
  table->destroy = Cmap_Format9998_destroy;
  table->data = d;
  f->priv[Font_Slot_Cmap] = table;
  f->methods.mapCharsToGlyphs = Cmap_Format9998_mapCharsToGlyphs;
  EXPECT_EQ(mapAll(f, u"A\uF041B\uF042C"), (std::vector<uint16_t>{36, 36, 5, 6, 0}));
  Font_TrueType_Cmap_Table_destroy(f);
  // The load function builds the pairs from the array the state holds, and needs one.
  Font_TrueType_Cmap_Table state{};
  Font_Cmap_LoadContext context{&state, nullptr};
  EXPECT_EQ(Cmap_Format9998_load(&context, 0, &state), Font_Err_BadState);
  // data is both input and output: the load reads the array from it and replaces it with the new
  // pairs. The destroy call at the end therefore frees the pairs and not the vector's memory.
  state.data = array.data();
  ASSERT_EQ(Cmap_Format9998_load(&context, 0, &state), 0);
  EXPECT_EQ(static_cast<Cmap_Format9998_Data *>(state.data)->count, 4u);
  state.destroy(state.data);
}

// A format 4 subtable from its segments; search values are the right ones unless told otherwise.
struct Segment4 {
  uint16_t start, end;
  uint16_t delta;
  uint16_t rangeOffset;  // in bytes from the segment's own idRangeOffset word, 0 for delta mapping
};
std::string format4(const std::vector<Segment4> &segments, const std::vector<uint16_t> &glyphIds,
                    int searchSkew = 0) {
  Bytes sub;
  auto segs = static_cast<uint32_t>(segments.size());
  sub.u16(4);
  // 16 bytes of fixed fields, counting the padding word after the end codes, then four two-byte
  // values for each segment and two bytes for each glyph id.
  sub.u16(static_cast<uint32_t>(16 + 8 * segs + 2 * glyphIds.size()));
  sub.u16(0);
  sub.u16(2 * segs);
  // p becomes the largest power of two that is not above the segment count. Five segments give p =
  // 4, so the fields are 8, 2 and 10 - 8 = 2. A skew of 1 moves the first to 10 and the last to 0
  // and leaves the middle one.
  uint32_t p = 1;
  while (p * 2 <= segs) p *= 2;
  uint32_t range = 2 * p + 2 * searchSkew;
  sub.u16(range);
  uint32_t e = 0;
  while ((1u << (e + 1)) <= p) e++;
  sub.u16(e);
  sub.u16(2 * segs - range);
  for (const Segment4 &g : segments) sub.u16(g.end);
  sub.u16(0);
  for (const Segment4 &g : segments) sub.u16(g.start);
  for (const Segment4 &g : segments) sub.u16(g.delta);
  for (const Segment4 &g : segments) sub.u16(g.rangeOffset);
  for (uint16_t id : glyphIds) sub.u16(id);
  return sub.b;
}

// Stores one glyph for each unit it is called with. The context must be a vector of 65536 entries,
// as the unit is used as an index without a check.
long collectRange(void *context, Font_Object *, uint16_t firstGlyph, uint16_t, char16_t unit) {
  (*static_cast<std::vector<uint16_t> *>(context))[unit] = firstGlyph;
  return 0;
}

class Cmap4Walk : public FontTest {
 protected:
  void TearDown() override {
    // These fonts are destroyed with ctx_, so it must happen before the base class tears down.
    for (Font_Object *f : embedded_) Font_Embedded_destroy(ctx_, f);
    FontTest::TearDown();
  }
  Font_Object *font(const std::string &subtable) {
    SfntSpec spec;
    spec.cmapSubtable = subtable;
    spec.glyphCount = 5;
    // One offset more than there are glyphs, all zero, so every glyph is empty.
    spec.loca = std::vector<uint32_t>(6, 0);
    long err = 0;
    Font_Object *f = loadBytes(ctx_, buildSfnt(spec), &err);
    EXPECT_EQ(err, 0);
    if (f != nullptr) embedded_.push_back(f);
    return f;
  }
  // Every unit but 0 mapped at once (the export's way) and one search per unit must agree.
  void expectSameMapping(Font_Object *f) {
    // Units the callback is never called for stay 0, which matches a search that finds nothing.
    std::vector<uint16_t> atOnce(0x10000, 0);
    // A fatal failure here leaves this helper only; the calling test goes on.
    ASSERT_EQ(Font_Object_convertCMapGlyphRanges(f, collectRange, &atOnce), 0);
    std::u16string all(0x10000, u'\0');
    for (uint32_t c = 0; c < 0x10000; c++) all[c] = static_cast<char16_t>(c);
    std::vector<uint16_t> searched = mapAll(f, all);
    // The walk leaves out unit 0, so its search result is cleared before comparing.
    searched[0] = 0;
    for (uint32_t c = 0; c < 0x10000; c++)
      ASSERT_EQ(atOnce[c], searched[c]) << "U+" << std::hex << c;
  }
  std::vector<Font_Object *> embedded_;
};

TEST_F(Cmap4Walk, MappingEveryUnitAtOnceAgreesWithTheSearchOnAnyTable) {
  // The fixed seed repeats the same engine values in every run. The distributions may draw
  // differently from them under another standard library.
  std::mt19937 rng(20261216);
  for (int round = 0; round < 120; round++) {
    SCOPED_TRACE(round);
    std::uniform_int_distribution<int> count(1, 300);
    int n = count(rng);
    std::vector<uint16_t> bounds;
    // The bounds stop at 0xFFFE, which leaves 0xFFFF to the closing segment added below.
    std::uniform_int_distribution<int> unit(0, 0xFFFE);
    while (bounds.size() < 2u * n) bounds.push_back(static_cast<uint16_t>(unit(rng)));
    std::sort(bounds.begin(), bounds.end());
    // Round 3k keeps equal bounds, so that segments touch or overlap, which the search meets in its own way.
    if (round % 3 != 0) bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    if (bounds.size() % 2) bounds.pop_back();
    std::vector<Segment4> segments;
    std::vector<uint16_t> glyphIds;
    std::uniform_int_distribution<int> coin(0, 3), glyph(0, 60000);
    for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
      Segment4 g{bounds[i], bounds[i + 1], static_cast<uint16_t>(glyph(rng)), 0};
      segments.push_back(g);
    }
    // Round 4k+1 has a segment that starts after it ends; round 5k+2 unsorted segments.
    if (round % 4 == 1 && segments.size() > 1) std::swap(segments.back().start, segments.back().end);
    if (round % 5 == 2 && segments.size() > 2) std::swap(segments[0], segments[segments.size() / 2]);
    // Even rounds end with the usual closing segment, where 0xFFFF plus delta 1 wraps to glyph 0.
    // Odd rounds have to work without it.
    if (round % 2 == 0) segments.push_back({0xFFFF, 0xFFFF, 1, 0});
    auto segs = static_cast<uint32_t>(segments.size());
    for (uint32_t k = 0; k < segs; k++) {
      if (coin(rng) != 0) continue;
      // Glyph ids from the array, some of them 0 and some positions past its end.
      uint32_t span = static_cast<uint32_t>(segments[k].end) - segments[k].start + 1;
      // Long segments keep their delta mapping. This also passes over segments whose start lies
      // more than one past the end, because the unsigned span then wraps to a huge number.
      if (span > 400) continue;
      auto at = static_cast<uint32_t>(glyphIds.size());
      for (uint32_t i = 0; i < span; i++) glyphIds.push_back(coin(rng) == 0 ? 0 : static_cast<uint16_t>(glyph(rng)));
      if (coin(rng) == 0) glyphIds.resize(glyphIds.size() - span / 2);
      // The offset counts from the segment's own word, over the words of the segments after it and
      // then the ids already stored. With 5 segments, k = 3 and at = 10 it is 2 * (2 + 10) = 24
      // bytes.
      segments[k].rangeOffset = static_cast<uint16_t>(2 * (segs - k + at));
    }
    // Rounds 3, 10 and so on get search fields one segment too large, rounds 5, 12 and so on one
    // too small. Both ways of mapping must still agree.
    int skew = round % 7 == 3 ? 1 : round % 7 == 5 ? -1 : 0;
    Font_Object *f = font(format4(segments, glyphIds, skew));
    ASSERT_NE(f, nullptr);
    expectSameMapping(f);
  }
}

TEST_F(Cmap4Walk, FixtureFontsMapAlikeBothWays) {
  // The fonts with formats 0 and 12 show that the agreement is not limited to format 4.
  for (const char *file : {"cmap4.ttf", "cmap4_bad_search.ttf", "cmap0.ttf", "cmap12.ttf"}) {
    SCOPED_TRACE(file);
    Font_Object *f = loadOne(fixture(file));
    ASSERT_NE(f, nullptr);
    expectSameMapping(f);
  }
}

}  // namespace
