// Glyph runs and decoration lines for export: runs per font in text order, right-to-left text in logical
// order, the glyphs before substitution, synthesised runs with real glyph ids, and decoration segments.
#include "font/font_errors.h"
#include "font/font_glyphs.h"
#include "font/font_handle.h"
#include "font/font_measure.h"
#include "font/font_state.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

constexpr int32_t k12pt = 786432;

struct GlyphRun {
  Font_Object *font;
  std::u16string chars;
  std::vector<uint16_t> glyphs;
  bool hasOriginal;
  std::vector<int16_t> kerns;  // empty when the run came without them
};

long collectRun(void *user, Font_Object *font, const char16_t *chars, const uint16_t *glyphs, const uint16_t *original,
                const int16_t *kerns, int32_t length) {
  std::vector<int16_t> k;
  if (kerns != nullptr) k.assign(kerns, kerns + length);
  static_cast<std::vector<GlyphRun> *>(user)->push_back({font, std::u16string(chars, chars + length),
                                                         std::vector<uint16_t>(glyphs, glyphs + length),
                                                         original != nullptr, k});
  return 0;
}

struct Line {
  int32_t y, thickness, x0, x1;
};
long collectLine(void *user, int32_t y, int32_t thickness, int32_t x0, int32_t x1) {
  static_cast<std::vector<Line> *>(user)->push_back({y, thickness, x0, x1});
  return 0;
}

class GlyphRuns : public RomFontTest {
 protected:
  void TearDown() override {
    for (Font_Handle *h : handles_) Font_close(h);
    RomFontTest::TearDown();
  }
  Font_Handle *open(const char *family, int32_t attributes = 3) {
    Font_Handle *h = nullptr;
    const char *names[] = {family};
    EXPECT_EQ(Font_open(ctx_, names, nullptr, 1, attributes, nullptr, &h), 0);
    handles_.push_back(h);
    return h;
  }
  std::vector<GlyphRun> runs(Font_Handle *h, const std::u16string &text, uint32_t flags = 0) {
    std::vector<GlyphRun> out;
    EXPECT_EQ(Font_convertToGlyphs(h, flags, text.data(), static_cast<int32_t>(text.size()), collectRun, &out), 0);
    return out;
  }
  std::vector<Font_Handle *> handles_;
};

TEST_F(GlyphRuns, RunsFollowTheFontsInTextOrder) {
  UrlPtr nanum(fileUrl("/usr/share/fonts/truetype/nanum"));
  ASSERT_EQ(Font_installFonts(ctx_, nanum.get()), 0);
  Font_Handle *h = nullptr;
  const char *names[] = {"Arial", "NanumGothic"};
  ASSERT_EQ(Font_open(ctx_, names, nullptr, 2, 3, nullptr, &h), 0);
  handles_.push_back(h);
  std::vector<GlyphRun> r = runs(h, u"ab\uAC00\uB098cd");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].chars, u"ab");
  EXPECT_EQ(r[1].chars, u"\uAC00\uB098");
  EXPECT_EQ(r[2].chars, u"cd");
  EXPECT_EQ(r[0].font, r[2].font);
  EXPECT_NE(r[0].font, r[1].font);
  EXPECT_EQ(r[0].glyphs[0], mapOne(r[0].font, u'a'));
  EXPECT_TRUE(r[0].hasOriginal);
  // Without substitution there are no glyphs from before it.
  EXPECT_FALSE(runs(h, u"ab", Font_Flag_NoSubstitution)[0].hasOriginal);
}

// Measuring kerns the pair A and space by the font's kern table; the runs must carry that kerning, or a
// writer draws the text wider than layout placed it.
TEST_F(GlyphRuns, KernedRunsCarryTheKerningMeasuringAdded) {
  Font_Handle *h = open("Times New Roman", 6);
  const std::u16string text = u"A \u2116";
  std::vector<GlyphRun> r = runs(h, text, Font_Flag_Kerning);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].kerns.size(), 3u);
  // The advances measuring gives with and without kerning differ by exactly the carried kerning.
  EXPECT_EQ(Font_State_lock(ctx_->font), 0);
  std::vector<uint16_t> plain, kerned;
  for (uint32_t flags : {0u, Font_Flag_Kerning}) {
    uint16_t *advances = nullptr;
    int32_t count = 0;
    EXPECT_EQ(Font_calculateWidths(h, flags, text.data(), 3, nullptr, nullptr, nullptr, nullptr, &advances, nullptr,
                                   nullptr, nullptr, nullptr, &count),
              0);
    (flags ? kerned : plain).assign(advances, advances + count);
  }
  Font_State_unlock(ctx_->font);
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_EQ(kerned.size(), 3u);
  EXPECT_LT(r[0].kerns[0], 0);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(static_cast<uint16_t>(plain[i] + r[0].kerns[i]), kerned[i]) << i;
  EXPECT_EQ(r[0].kerns[1], 0);
  EXPECT_EQ(r[0].kerns[2], 0);
  // Right to left the run is measured backwards, A and space kerned on the A; in the run's own order the
  // kerning belongs after the space, the left glyph of that pair.
  std::vector<GlyphRun> rtl = runs(h, u"\u2116 A", Font_Flag_Kerning | Font_Flag_RightToLeft);
  ASSERT_EQ(rtl.size(), 1u);
  EXPECT_EQ(rtl[0].chars, u"\u2116 A");
  EXPECT_EQ(rtl[0].kerns, (std::vector<int16_t>{0, r[0].kerns[0], 0}));
  // Unkerned text, a pair the font does not kern, and text measured without kerning carry none.
  EXPECT_TRUE(runs(h, u"AB \u2116", Font_Flag_Kerning)[0].kerns.empty());
  EXPECT_TRUE(runs(h, text)[0].kerns.empty());
}

TEST_F(GlyphRuns, RightToLeftRunsComeInLogicalOrder) {
  Font_Handle *h = open("Arial");
  const std::u16string text = u"\u05E9\u05DC\u05D5\u05DD 12";
  std::vector<GlyphRun> r = runs(h, text, Font_Flag_RightToLeft);
  ASSERT_FALSE(r.empty());
  std::u16string all;
  for (const GlyphRun &run : r) all += run.chars;
  EXPECT_EQ(all, text);
  EXPECT_EQ(r[0].glyphs[0], mapOne(r[0].font, u'\u05E9'));
}

TEST_F(GlyphRuns, SynthesisedRunsReportTheRealGlyphs) {
  Font_Handle *h = open("Helvetica", 3 | Font_Attr_CoreMetrics);
  ASSERT_EQ(h->fonts[0]->font->kind, Font_Kind_Synthesised);
  std::vector<GlyphRun> r = runs(h, u"Hi");
  ASSERT_EQ(r.size(), 1u);
  Font_Object *base = h->fonts[0]->font->base;
  EXPECT_EQ(r[0].glyphs, (std::vector<uint16_t>{mapOne(base, u'H'), mapOne(base, u'i')}));
}

TEST_F(GlyphRuns, DecorationsGiveOneSegmentPerWordUnlessSpacesAreDecorated) {
  Font_Handle *h = open("Arial");
  const std::u16string text = u"ab cd";
  Font_Object *font = h->fonts[0]->font;
  int32_t thickness = static_cast<int32_t>(static_cast<int64_t>(k12pt) * font->underlineThickness / 0x120000);
  for (int decorateSpaces : {0, 1}) {
    SCOPED_TRACE(decorateSpaces);
    Font_Decoration d{1, 0, decorateSpaces};
    std::vector<Line> lines;
    ASSERT_EQ(Font_convertToUnderlines(h, Font_Flag_Underline | Font_Flag_DoubleStrike, &d, k12pt, 0, 0x1000,
                                       text.data(), 5, collectLine, &lines),
              0);
    // Underline, then two strike-through lines, per segment.
    ASSERT_EQ(lines.size(), decorateSpaces ? 3u : 6u);
    EXPECT_EQ(lines[0].y, static_cast<int32_t>(static_cast<int64_t>(k12pt) * font->underlinePosition / 0x120000));
    EXPECT_EQ(lines[0].thickness, thickness);
    EXPECT_EQ(lines[1].y - lines[2].y, 2 * thickness);
    EXPECT_EQ(lines[0].x0, 0);
    if (!decorateSpaces) {
      EXPECT_LT(lines[0].x1, lines[3].x0);  // the space is left out
      EXPECT_EQ(lines[3].x1, lines.back().x1);
    }
  }
  // A failing callback stops the conversion with its error.
  Font_Decoration d{1, 0, 0};
  auto failing = [](void *, int32_t, int32_t, int32_t, int32_t) -> long { return 42; };
  EXPECT_EQ(Font_convertToUnderlines(h, Font_Flag_Underline, &d, k12pt, 0, 0, text.data(), 5, failing, nullptr), 42);
}

}  // namespace
