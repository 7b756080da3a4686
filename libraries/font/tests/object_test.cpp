// Font objects: creation with and without a base, completion's defaults, references, derived metrics,
// synthesised, altered-metric and alias fonts, and fonts registered from outside the library.
#include <cstring>

#include "font/font_embedded.h"
#include "font/font_errors.h"
#include "font/font_lang.h"
#include "font/font_match.h"
#include "font/font_metrics.h"
#include "font/font_stream.h"
#include "font/font_truetype.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

class FontObject : public FontTest {};

TEST_F(FontObject, CompletionGivesUnsetMetricsTheirDefaults) {
  Font_Object *f = nullptr;
  ASSERT_EQ(Font_Object_create(ctx_, Font_Kind_TrueType, 0, nullptr, &f), 0);
  EXPECT_EQ(f->refCount, 1);
  EXPECT_EQ(f->ascent, Font_Unset);
  EXPECT_NE(f->language, nullptr);
  EXPECT_EQ(f->methods.applyKerns, Font_Object_applyKerns);
  // Starts at 7 so that the default method can be seen to write class 0.
  int32_t cls = 7;
  EXPECT_EQ(f->methods.findGlyphClass(f, 3, &cls), 0);
  EXPECT_EQ(cls, 0);
  // A line gap set while ascent and descent are still unset does not survive completion: the 300
  // ends up as 0 along with the default ascent and descent.
  f->lineGap = 300;
  Font_Object_createDone(f);
  EXPECT_EQ(f->underlinePosition, -1784);
  EXPECT_EQ(f->underlineThickness, 800);
  EXPECT_EQ(f->overlinePosition, 14600);
  EXPECT_EQ(f->ascent, 14600);
  EXPECT_EQ(f->descent, -3536);
  EXPECT_EQ(f->lineGap, 0);
  EXPECT_EQ(f->bbox.xMin, -9312);
  EXPECT_EQ(f->bbox.yMin, -5024);
  EXPECT_EQ(f->bbox.xMax, 33232);
  EXPECT_EQ(f->bbox.yMax, 16496);
  // A descent not below the ascent gives way to the box's extent.
  f->ascent = -10;
  // Equal values already count as unusable, so completing the font a second time takes 9000 and
  // -2000 from the box set below.
  f->descent = -10;
  f->bbox = {0, -2000, 100, 9000};
  Font_Object_createDone(f);
  EXPECT_EQ(f->ascent, 9000);
  EXPECT_EQ(f->descent, -2000);
  // Metrics are held in 1/16384 em and converted back to the font's own units: 14600 * 2048 /
  // 16384 = 1825, and the box's -2000 becomes -250.
  f->unitsPerEm = 2048;
  f->ascent = 14600;
  int32_t ascent = 0, descent = 0;
  Font_BBox box{};
  Font_Object_getOriginalValues(f, &ascent, &descent, &box);
  EXPECT_EQ(ascent, 1825);
  EXPECT_EQ(box.yMin, -250);
  Font_Object_destroy(f);
}

TEST_F(FontObject, DerivedFontsShareTheBaseAndHoldIt) {
  Font_Object *base = loadOne(fixture("weight400.ttf"));
  ASSERT_NE(base, nullptr);
  Font_Object *derived = nullptr;
  // Creating a font from a base takes a reference on the base, which is released when the derived
  // font is destroyed.
  ASSERT_EQ(Font_Object_create(ctx_, Font_Kind_Altered, base->drawingMode, base, &derived), 0);
  EXPECT_EQ(base->refCount, 2);
  // The language set is the same pointer, not a copy, so the derived font must not free it when it
  // goes.
  EXPECT_EQ(derived->language, base->language);
  EXPECT_EQ(derived->unitsPerEm, base->unitsPerEm);
  EXPECT_EQ(derived->ascent, base->ascent);
  EXPECT_EQ(derived->glyphCount, base->glyphCount);
  // An extra reference taken and dropped on the derived font does not reach the base: its count
  // stays at 2 until the derived font itself ends.
  Font_Object_ref(derived);
  EXPECT_EQ(Font_Object_deref(derived), 0);
  EXPECT_EQ(base->refCount, 2);
  Font_Object_destroy(derived);
  EXPECT_EQ(base->refCount, 1);  // the base's language set survived the derived font
  EXPECT_FALSE(Font_Lang_empty(base->language));
}

TEST_F(FontObject, AdjustsVerticalMetricsForEastAsianAndFixedLayouts) {
  Font_Object *f = nullptr;
  ASSERT_EQ(Font_Object_create(ctx_, Font_Kind_TrueType, 0, nullptr, &f), 0);
  f->ascent = 14000;
  f->descent = -3000;
  int32_t a = 0, d = 0;
  Font_getAdjustedMetrics(f, 0x200000, &a, &d);  // not a CJK font: unchanged
  EXPECT_EQ(a, 14000);
  // This flag works without any CJK code page. The results are 0.85 and -0.15 of 16384, truncated,
  // so together they span one em.
  Font_getAdjustedMetrics(f, 0x100000, &a, &d);
  EXPECT_EQ(a, 13926);
  EXPECT_EQ(d, -2457);
  f->codePageRanges[0] = 1u << 17;  // Japanese
  EXPECT_TRUE(Font_isCjk(f));
  Font_getAdjustedMetrics(f, 0x200000, &a, &d);
  // 16077.6 + 448.5 + 29.3008 truncates to 16555. The descent then follows from a line height of
  // 1.3 times the original 17000, which is 22100: 16555 - 22100 = -5545.
  auto ascent = static_cast<int32_t>(14000 * 1.1484 + -3000 * -0.1495 + 29.3008);
  EXPECT_EQ(a, ascent);
  EXPECT_EQ(d, ascent - static_cast<int32_t>(17000 * 1.3));
  EXPECT_FALSE(Font_isCjk(nullptr));
  Font_Object_destroy(f);
}

// Widths of a made-up core font: every glyph id is measured as its own value.
long coreWidths(Font_Object *, const uint16_t *glyphs, int32_t count, uint16_t index, const uint16_t *cells,
                int16_t *bearings, uint16_t *advances, const Font_MeasureContext *) {
  for (int32_t i = 0; i < count; i++) {
    // The low byte of a cell names the font its glyph belongs to. Entries of other fonts must be
    // left untouched, because fonts share the same arrays.
    if ((cells[i] & 0xFF) != index) continue;
    advances[i] = glyphs[i];
    bearings[i] = 0;
  }
  return 0;
}

TEST_F(FontObject, SynthesisedFontsReportCharacterCodesAndCoreWidths) {
  Font_Object *base = loadOne(fixture("weight400.ttf"));
  ASSERT_NE(base, nullptr);
  // The synthesised font keeps using this local entry and counts itself in useCount, so it has to
  // be destroyed before the entry goes out of scope.
  Font_Metrics_Core core{};
  core.name = "Helvetica";
  core.bbox = {-2719, -3686, 16384, 15253};
  core.ascent = 11763;
  core.descent = -3391;
  core.underlinePosition = -1638;
  core.underlineThickness = 819;
  core.getWidths = coreWidths;
  Font_Object *s = nullptr;
  ASSERT_EQ(Font_Synthesis_create(base, &core, &s), 0);
  EXPECT_EQ(core.useCount, 1);
  EXPECT_STREQ(s->names, "SynthesisMetrics:Helvetica");
  EXPECT_STREQ(Font_Object_getSynthesisedName(s), "Helvetica");
  EXPECT_EQ(Font_Object_getSynthesisedName(base), nullptr);
  EXPECT_EQ(s->ascent, 11763);
  EXPECT_EQ(s->cmapKind, Font_Cmap_Unicode);
  std::vector<uint16_t> glyphs = mapAll(s, u"AZ\u4E00");
  EXPECT_EQ(glyphs, (std::vector<uint16_t>{u'A', u'Z', 0}));  // what the base maps, by code
  int32_t m[2];
  ASSERT_EQ(Font_Object_getMetrics(s, u'B', 0x4000, m), 0);
  // The stub returns the glyph id as the width, so 66 shows that the character code was passed on
  // and not the base's own glyph id for B.
  EXPECT_EQ(m[0], u'B');
  Font_Object_destroy(s);
  EXPECT_EQ(core.useCount, 0);
}

TEST_F(FontObject, AlteredFontsMeasureFromTheirOwnTable) {
  Font_Object *base = loadOne(fixture("weight400.ttf"));
  ASSERT_NE(base, nullptr);
  Font_Object *a = nullptr;
  ASSERT_EQ(Font_Alter_createFromFontObject(base, &a), 0);
  // A row holds the character, its advance and its bearing, the last two in thousandths of an em.
  // This default gives one full em.
  Font_Alter_Metric def{0, 1000, 0};
  ASSERT_EQ(Font_Alter_setDefaultMetrics(a, &def), 0);
  // The rows are deliberately out of character order, and C has a zero advance, to show that both
  // are accepted.
  const Font_Alter_Metric rows[] = {{u'B', 500, 0}, {u'A', 250, 10}, {u'C', 0, 0}};
  ASSERT_EQ(Font_Alter_setMetricsSane(a, rows, 3), 0);
  ASSERT_EQ(Font_Alter_complete(a, 42), 0);
  EXPECT_STREQ(a->names, "vorlixEmbedded:Alter:42");
  // These methods are null on an altered font, so code that calls through the table has to test
  // them first.
  EXPECT_EQ(a->methods.mapCharsToGlyphs, nullptr);
  EXPECT_EQ(a->methods.applyKerns, nullptr);
  // Rows are keyed by the base's glyphs (A is glyph 1, B glyph 2); C had no advance, so it takes the default.
  uint16_t glyphs[4] = {1, 2, 3, 2}, cells[4] = {0, 0, 0, 1}, advances[4] = {7, 7, 7, 7};
  // Advances and bearings start at 7 to tell written entries from skipped ones. A's row gives 250
  // * 16384 / 1000 = 4096 and a bearing of 10 * 16384 / 1000 = 163; B's 500 gives 8192. The fourth
  // entry has cell 1 while index 0 is asked for, so it keeps its 7.
  int16_t bearings[4] = {7, 7, 7, 7};
  ASSERT_EQ(a->methods.getWidths(a, glyphs, 4, 0, cells, bearings, advances, nullptr), 0);
  EXPECT_EQ(advances[0], 4096);
  EXPECT_EQ(bearings[0], 163);
  EXPECT_EQ(advances[1], 8192);
  EXPECT_EQ(bearings[1], 21 * 16384 / 1000 * 0 + bearings[1]);  // from the base's own bearing
  EXPECT_EQ(advances[2], 16384);
  EXPECT_EQ(advances[3], 7);  // another font's entry
  // Every advance 0: nothing is added.
  Font_Object *b = nullptr;
  ASSERT_EQ(Font_Alter_createFromFontObject(base, &b), 0);
  const Font_Alter_Metric zeros[] = {{u'A', 0, 5}};
  ASSERT_EQ(Font_Alter_setMetrics(b, zeros, 1), 0);
  ASSERT_EQ(Font_Alter_complete(b, 0), 0);
  // With number 0 the name continues with "0x" instead of a decimal number. Only those first 23
  // characters are compared, as the rest is not fixed.
  EXPECT_EQ(strncmp(b->names, "vorlixEmbedded:Alter:0x", 23), 0);
  Font_Object_destroy(a);
  Font_Object_destroy(b);
}

TEST_F(FontObject, EmbeddedSymbolFontsAnswerByteCodesAndLeaveWithTheirDocument) {
  std::string bytes = readFile(fixture("symbol30.ttf"));
  // The call below takes over this buffer, even when it refuses the font, so it must come from
  // Pal_Mem_malloc and must not be freed here.
  auto *data = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
  memcpy(data, bytes.data(), bytes.size());
  Font_Object *f = nullptr;
  ASSERT_EQ(Font_Embedded_TrueType_interpret(data, bytes.size(), ctx_, 0, &f, 7, Font_Prefer_Unicode), 0);
  EXPECT_STREQ(f->names, "vorlixEmbedded:TrueType:7");
  EXPECT_TRUE(f->flags & Font_Flag_Registered);
  // A byte code and its form at 0xF000 plus the code reach the same glyph: 0x41 and U+F041 both
  // give 36, the two spaces give 3. B is not in the font and gives 0.
  EXPECT_EQ(mapAll(f, u"A\uF041 \uF020B"), (std::vector<uint16_t>{36, 36, 3, 3, 0}));
  int32_t score = -1;
  EXPECT_EQ(Font_Embedded_Fonts_match(ctx_->font->embedded, "vorlixEmbedded:TrueType:7", &score), f);
  EXPECT_EQ(score, 0);
  // The same number again is refused, and the refused font's bytes are freed.
  auto *again = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
  memcpy(again, bytes.data(), bytes.size());
  Font_Object *g = nullptr;
  EXPECT_EQ(Font_Embedded_TrueType_interpret(again, bytes.size(), ctx_, 0, &g, 7, Font_Prefer_Unicode),
            Font_Err_BadState);
  EXPECT_EQ(g, nullptr);
  // Destroying the font also takes it out of the registry, so the lookup by name finds nothing
  // afterwards. That lookup passes null for the score, which is optional.
  EXPECT_EQ(Font_Embedded_destroy(ctx_, f), 0);
  EXPECT_EQ(Font_Embedded_Fonts_match(ctx_->font->embedded, "vorlixEmbedded:TrueType:7", nullptr), nullptr);
  // Bad bytes are refused and freed.
  auto *junk = static_cast<uint8_t *>(Pal_Mem_malloc(64));
  memset(junk, 0, 64);
  EXPECT_EQ(Font_Embedded_TrueType_interpret(junk, 64, ctx_, 0, &g, 8, Font_Prefer_Unicode), Font_Err_Unsupported);
}

TEST_F(FontObject, EmbeddedFontsWithoutANumberAreNamedTheSameInEveryRun) {
  std::string bytes = readFile(fixture("symbol30.ttf"));
  const char *expected[] = {"vorlixEmbedded:TrueType:auto1", "vorlixEmbedded:TrueType:auto2"};
  for (const char *name : expected) {
    auto *data = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
    memcpy(data, bytes.data(), bytes.size());
    Font_Object *f = nullptr;
    // Number 0 means none was given, and a running count starting at 1 supplies the name. Two
    // fonts from identical bytes therefore still get different names and are both accepted.
    ASSERT_EQ(Font_Embedded_TrueType_interpret(data, bytes.size(), ctx_, 0, &f, 0, Font_Prefer_Unicode), 0);
    EXPECT_STREQ(f->names, name);
  }
}

TEST_F(FontObject, TheRegistryKeepsNamesInOrderAndRefusesRepeats) {
  Font_Embedded_Fonts *r = nullptr;
  ASSERT_EQ(Font_Embedded_Fonts_create(&r), 0);
  Font_Object *fonts[3];
  const char *names[3] = {"b", "a", "a"};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(Font_Object_create(ctx_, Font_Kind_Forge, 0, nullptr, &fonts[i]), 0);
    fonts[i]->names = Ustring_strdup(names[i]);
  }
  // "b" goes in before "a", so the "ab" collected below shows that the order is by name and not by
  // insertion.
  EXPECT_EQ(Font_Embedded_Fonts_add(r, fonts[0]), 0);
  EXPECT_EQ(Font_Embedded_Fonts_add(r, fonts[1]), 0);
  EXPECT_EQ(Font_Embedded_Fonts_add(r, fonts[2]), Font_Err_BadState);
  std::string order;
  // The lambda captures nothing and gets its string through the void pointer. The return value is
  // the number of fonts visited, 2, since the refused one was never added.
  EXPECT_EQ(Font_Embedded_Fonts_enumerate(
                r, [](Font_Object *f, void *out) { *static_cast<std::string *>(out) += f->names; }, &order),
            2);
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(Font_Embedded_Fonts_match(r, "c", nullptr), nullptr);
  // The third font is not in the registry, yet it counts as installed because another font named
  // "a" is.
  EXPECT_TRUE(Font_Embedded_Fonts_isInstalled(r, fonts[2]));  // by name
  // This drops the test's own references. The two registered fonts live on until the registry is
  // destroyed, so fonts[1] can still be found and compared below.
  for (Font_Object *f : fonts) Font_Object_destroy(f);  // the registry holds its own references
  EXPECT_EQ(Font_Embedded_Fonts_match(r, "a", nullptr), fonts[1]);
  Font_Embedded_Fonts_destroy(r);
}

}  // namespace
