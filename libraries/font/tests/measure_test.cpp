// Measuring text with the compiled-in library: widths against fontTools, the fit count and the prefix
// estimate, spacing, boxes, normalisation, symbol substitution, fixed space widths, kerning, caret
// positions and the size helpers.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "font/font_errors.h"
#include "font/font_handle.h"
#include "font/font_measure.h"
#include "font/font_shaper.h"
#include "font/font_state.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

constexpr int32_t k12pt = 786432;

class Measure : public RomFontTest {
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
  Font_Box measure(Font_Handle *h, const std::u16string &text, uint32_t flags = 0, int32_t limit = Font_NoLimit,
                   int32_t *fit = nullptr, int32_t letter = 0, int32_t word = 0) {
    Font_Box box{};
    int32_t f = 0;
    EXPECT_EQ(Font_measureText(h, k12pt, flags, nullptr, limit, text.data(), static_cast<int32_t>(text.size()),
                               letter, word, &f, &box),
              0);
    if (fit != nullptr) *fit = f;
    return box;
  }
  // The work arrays of one width calculation, taken under the font-state mutex as the engine does.
  struct Widths {
    std::vector<uint16_t> glyphs, advances, fontIndices;
    std::u16string chars;
  };
  Widths widths(Font_Handle *h, const std::u16string &text, uint32_t flags = 0) {
    Widths w;
    EXPECT_EQ(Font_State_lock(ctx_->font), 0);
    uint16_t *indices = nullptr, *glyphs = nullptr, *advances = nullptr;
    char16_t *chars = nullptr;
    int32_t count = 0;
    EXPECT_EQ(Font_calculateWidths(h, flags, text.data(), static_cast<int32_t>(text.size()), &indices, &glyphs, nullptr,
                                   nullptr, &advances, nullptr, nullptr, &chars, nullptr, &count),
              0);
    w.glyphs.assign(glyphs, glyphs + count);
    w.advances.assign(advances, advances + count);
    w.fontIndices.assign(indices, indices + count);
    w.chars.assign(chars, chars + count);
    Font_State_unlock(ctx_->font);
    return w;
  }
  std::vector<Font_Handle *> handles_;
};

// The sum of the advances fontTools reads for the text's characters, in design units, and the units per em.
std::pair<long, long> fontToolsAdvances(const std::string &font, const std::string &text) {
  std::string script = "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\nm = f.getBestCmap()\n"
                       "print(sum(f['hmtx'][m[ord(c)]][0] for c in sys.argv[2]), f['head'].unitsPerEm)\n";
  std::string dir = tempDir("measure");
  std::string path = dir + "/sum.py";
  writeFile(path, script);
  std::string command = std::string(kPython) + " " + path + " '" + font + "' '" + text + "'";
  FILE *pipe = popen(command.c_str(), "r");
  long sum = 0, upem = 0;
  if (pipe != nullptr) {
    EXPECT_EQ(fscanf(pipe, "%ld %ld", &sum, &upem), 2);
    pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  return {sum, upem};
}

TEST_F(Measure, EitherResultMayBeLeftOut) {
  Font_Handle *h = open("Liberation Sans");
  const std::u16string text = u"Hello";
  Font_Box whole = measure(h, text);
  Font_Box box{};
  int32_t fit = -1;
  EXPECT_EQ(Font_measureText(h, k12pt, 0, nullptr, Font_NoLimit, text.data(), 5, 0, 0, nullptr, &box), 0);
  EXPECT_EQ(box.x1, whole.x1);
  EXPECT_EQ(Font_measureText(h, k12pt, 0, nullptr, Font_NoLimit, text.data(), 5, 0, 0, &fit, nullptr), 0);
  EXPECT_EQ(fit, 5);
}

TEST_F(Measure, TheLargestSizesMeasureWithoutOverflowing) {
  // A hostile picture can ask for a font of any length; its box saturates rather than wraps.
  Font_Handle *h = open("Liberation Sans");
  const std::u16string text = u"Hw";
  Font_Box small = measure(h, text);
  for (int32_t size : {INT32_MAX, INT32_MAX - 8, INT32_MAX / 2}) {
    SCOPED_TRACE(size);
    Font_Box box{};
    int32_t fit = 0;
    EXPECT_EQ(Font_measureText(h, size, 0, nullptr, Font_NoLimit, text.data(), 2, 0, 0, &fit, &box), 0);
    EXPECT_EQ(fit, 2);
    EXPECT_GT(box.x1, small.x1) << "a larger size measures wider";
  }
}

TEST_F(Measure, HelloMeasuresTheAdvancesFontToolsReads) {
  auto [sum, upem] = fontToolsAdvances("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "Hello");
  ASSERT_GT(upem, 0);
  Font_Box box = measure(open("Arial"), u"Hello");
  double expected = static_cast<double>(sum) / upem * 12 / 72 * 65536;
  EXPECT_NEAR(box.x1, expected, 1.5);
  EXPECT_EQ(box.x0, 0);
  EXPECT_LT(box.y0, 0);
  EXPECT_GT(box.y1, 0);
}

// A font that holds its pair kerning both in a kern table and as GPOS pair adjustments is kerned once: each
// of the three pairs of "AVAV" narrows the run by the kern table's value, -152 of 2048 units.
TEST_F(Measure, AFontWithBothKernTableAndGposKerningIsKernedOnce) {
  Font_Handle *h = open("Liberation Sans");
  const std::u16string text = u"AVAV";
  const int32_t plain = measure(h, text).x1, kerned = measure(h, text, Font_Flag_Kerning).x1;
  EXPECT_NEAR(plain - kerned, 3 * 152.0 / 2048 * 12 / 72 * 65536, 3.0);
}

TEST_F(Measure, ALongRunAgainstALimitIsMeasuredInPrefixes) {
  Font_Handle *h = open("Arial");
  std::u16string thirty(30, u'n');
  int32_t width = measure(h, thirty).x1;
  std::u16string run(1000, u'n');
  Font_CalculateWidths_minimise(ctx_->font);
  int32_t fit = 0;
  measure(h, run, 0, width + 2, &fit);
  EXPECT_EQ(fit, 30);
  // The work arrays grew for the prefix only (some fifty characters), not for the thousand.
  EXPECT_LE(ctx_->font->scratchSize, 18u * 100);
  measure(h, run, 0, Font_NoLimit, &fit);
  EXPECT_EQ(fit, 1000);
  measure(h, run, 0, 0x7FFFFFF0, &fit);  // the estimate in 64 bits: no overflow, everything fits
  EXPECT_EQ(fit, 1000);
  measure(h, run, 0, 0, &fit);
  EXPECT_EQ(fit, 0);
  int32_t none = -1;
  Font_Box empty = measure(h, u"", 0, Font_NoLimit, &none);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(empty.x1, 0);
}

TEST_F(Measure, AddsLetterAndWordSpacing) {
  Font_Handle *h = open("Arial");
  int32_t plain = measure(h, u"a b").x1;
  int32_t letters = measure(h, u"a b", 0, Font_NoLimit, nullptr, 65536).x1;  // one inch a glyph
  int32_t words = measure(h, u"a b", 0, Font_NoLimit, nullptr, 0, 65536).x1;
  EXPECT_NEAR(letters - plain, 3 * 65536, 8);
  EXPECT_NEAR(words - plain, 65536, 8);
  int32_t percent = measure(h, u"a b", Font_Flag_FixedMetrics, Font_NoLimit, nullptr, 100).x1;
  EXPECT_NEAR(percent, 2 * plain, 8);
}

TEST_F(Measure, ALeadingMarkStartsTheBoxAQuarterEmEarly) {
  Widths w = widths(open("Arial"), u"\u0301a");
  ASSERT_EQ(w.advances[0], 0);
  Font_Box box = measure(open("Arial"), u"\u0301a");
  EXPECT_EQ(box.x0, -static_cast<int32_t>(int64_t{4096} * ((k12pt + 9) / 18) / 65536));
}

TEST_F(Measure, CollapsesWhiteSpaceAndRemovesJoiners) {
  Font_Handle *h = open("Arial");
  Widths w = widths(h, u"a \t\n b", Font_Flag_CollapseSpace);
  EXPECT_EQ(w.glyphs.size(), 6u);
  EXPECT_EQ(w.glyphs[2], 0xFFFF);
  EXPECT_EQ(w.glyphs[3], 0xFFFF);
  EXPECT_EQ(w.glyphs[4], 0xFFFF);
  EXPECT_EQ(w.chars[1], u' ');
  EXPECT_EQ(measure(h, u"a \t\n b", Font_Flag_CollapseSpace).x1, measure(h, u"a b").x1);
  Widths joiners = widths(h, u"a\u200Db\u2011");
  EXPECT_EQ(joiners.glyphs[1], 0xFFFF);
  EXPECT_EQ(joiners.advances[1], 0);
  EXPECT_EQ(joiners.chars[3], u'-');
}

TEST_F(Measure, SubstitutesSymbolCodesNoFontMaps) {
  // The Wingdings font here lacks U+F021, and the Symbol font that has it is no fallback of Wingdings.
  Widths w = widths(open("Wingdings"), u"\uF021\uF0FC");
  EXPECT_EQ(w.chars[0], u'\u270E');
  EXPECT_EQ(w.chars[1], u'\uF0FC');  // mapped by the font itself: left as it is
  Widths dingbats = widths(open("ZapfDingbats"), u"\uF021");
  EXPECT_EQ(dingbats.chars[0], u'\u2701');
  Widths symbol = widths(open("Arial"), u"\uF022");  // the Symbol font maps its own codes
  EXPECT_EQ(symbol.chars[0], u'\uF022');
  EXPECT_NE(symbol.glyphs[0], 0);
}

TEST_F(Measure, ANoBreakSpaceNoFontMapsIsShownAsASpace) {
  // Text in the Symbol font comes at its private-use codes; the font maps the space there but no no-break
  // space, and no other font maps that code.
  Font_Handle *h = open("Symbol");
  Widths spaced = widths(h, u"\uF073\uF020\uF074");
  ASSERT_NE(spaced.glyphs[1], 0) << "the font maps the space";
  Widths w = widths(h, u"\uF073\uF0A0\uF074");
  ASSERT_EQ(w.glyphs.size(), 3u);
  EXPECT_EQ(w.glyphs[1], spaced.glyphs[1]);
  EXPECT_EQ(w.advances[1], spaced.advances[1]);
  EXPECT_EQ(w.chars[1], u'\uF020');
  // A no-break space that a font maps keeps its own glyph.
  Widths own = widths(open("Liberation Sans"), u"a\u00A0b");
  EXPECT_EQ(own.chars[1], u'\u00A0');
  EXPECT_NE(own.glyphs[1], 0);
}

TEST_F(Measure, GivesIdeographicSpacesTheDefaultWithoutIdeographs) {
  Font_Handle *h = open("Arial", 3 | Font_Attr_AddSpaces);
  Widths w = widths(h, u"a\u3000\u2003");
  EXPECT_EQ(w.advances[1], 10922);
  EXPECT_EQ(w.advances[2], 16384);
  // A figure space takes the width of the text font's digits.
  Widths figure = widths(h, u"0\u2007");
  EXPECT_EQ(figure.advances[1], figure.advances[0]);
}

TEST_F(Measure, CoreMetricsGiveCourierItsFixedWidthAndHelveticaItsKerning) {
  Widths courier = widths(open("Courier", 3 | Font_Attr_CoreMetrics), u"ab\u4E00");
  EXPECT_EQ(courier.advances, (std::vector<uint16_t>{9830, 9830, 9830}));
  Font_Handle *helvetica = open("Helvetica", 3 | Font_Attr_CoreMetrics);
  Widths apart = widths(helvetica, u"AV");
  Widths kerned = widths(helvetica, u"AV", Font_Flag_Kerning);
  EXPECT_EQ(apart.advances[0], 667 * 16384 / 1000);
  EXPECT_EQ(static_cast<int>(kerned.advances[0]) - apart.advances[0], -71 * 16384 / 1000);
  EXPECT_EQ(kerned.advances[1], apart.advances[1]);
  EXPECT_EQ(kerned.glyphs[0], u'A');  // glyph ids of a synthesised font are the character codes
}

TEST_F(Measure, FindsCaretPositionsFromEitherEnd) {
  Font_Handle *h = open("Arial");
  int32_t hWidth = measure(h, u"H").x1, heWidth = measure(h, u"He").x1;
  const struct {
    int32_t x;
    uint32_t flags;
    int32_t index, trailing;
  } cases[] = {
      {1, 0, 0, 0},
      {hWidth - 40, 0, 0, 1},
      {hWidth + 40, 0, 1, 0},
      {heWidth - 40, 0, 1, 1},
      {10 * 65536, 0, 4, 1},
      {1, Font_Flag_RightToLeft, 4, 0},
      {10 * 65536, Font_Flag_RightToLeft, 0, 1},
  };
  for (const auto &c : cases) {
    int32_t index = -1, trailing = -1;
    ASSERT_EQ(Font_caretPos(h, k12pt, c.flags, c.x, u"Hello", 5, 0, 0, &index, &trailing), 0);
    EXPECT_EQ(index, c.index) << c.x << " " << c.flags;
    EXPECT_EQ(trailing, c.trailing) << c.x << " " << c.flags;
  }
  int32_t index = -1, trailing = -1;
  ASSERT_EQ(Font_caretPos(h, k12pt, 0, 5, u"", 0, 0, 0, &index, &trailing), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(trailing, 0);
}

TEST_F(Measure, CountsUtf8FitsInBytes) {
  Font_Handle *h = open("Arial");
  int32_t oneWidth = measure(h, u"é").x1;
  const char *text = "\xc3\xa9\xc3\xa9\xc3\xa9";
  Font_Box box{};
  int32_t fit = 0;
  ASSERT_EQ(Font_measureUtf8(h, k12pt, 0, nullptr, oneWidth * 2 + 1, text, 6, 0, 0, &fit, &box), 0);
  EXPECT_EQ(fit, 4);
}

TEST_F(Measure, VerticalFlowGivesIdeographsAnEm) {
  UrlPtr droid(fileUrl("/usr/share/fonts/truetype/droid"));
  ASSERT_EQ(Font_installFonts(ctx_, droid.get()), 0);
  Font_Handle *h = open("Droid Sans Fallback");
  Widths w = widths(h, u"\u4E00a\u3008", Font_Flag_Vertical1);
  EXPECT_EQ(w.advances[0], 16384);
  EXPECT_NE(w.advances[1], 16384);
  Widths strict = widths(h, u"\u4E00a", Font_Flag_Vertical3);
  EXPECT_EQ(strict.advances[0], 16384);
  Font_Object *f = h->fonts[strict.fontIndices[1] & 0xFF]->font;
  EXPECT_EQ(strict.advances[1], f->ascent - f->descent);  // the line height for what is not in flow
}

// A shaper whose output is twice its input: measuring grows its buffers and runs it again.
int32_t doubling(const Shaper_Block *, const char16_t *chars, char16_t *out, uint16_t *, int32_t count, int32_t *,
                 uint16_t *fontIndices, int32_t capacity) {
  for (int32_t i = 0; i < 2 * count && i < capacity; i++) {
    out[i] = chars[i / 2];
    fontIndices[i] = Shaper_Mark_Below;
  }
  return 2 * count;
}

TEST_F(Measure, TheScriptShaperRewritesTheTextBeforeItIsMapped) {
  UrlPtr noto(fileUrl("/usr/share/fonts/truetype/noto"));
  if (!std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"))
    GTEST_SKIP() << "no Noto fonts";
  ASSERT_EQ(Font_installFonts(ctx_, noto.get()), 0);
  // The pre-base matra goes before its consonant; the font-index words carry the shaper's marks.
  Font_Handle *deva = open("Noto Sans Devanagari");
  Widths w = widths(deva, u"\u0915\u093F");
  EXPECT_EQ(w.chars, u"\u093F\u0915");
  ASSERT_EQ(w.fontIndices.size(), 2u);
  EXPECT_EQ(w.fontIndices[0] & 0xFF00, 0);
  EXPECT_EQ(w.fontIndices[1] & 0xFF00, Shaper_Mark_Base);
  // BET and DAGESH become one presentation form; the point's glyph is deleted and has no advance.
  Font_Handle *hebrew = open("Noto Sans Hebrew");
  w = widths(hebrew, u"\u05D1\u05BC");
  ASSERT_EQ(w.chars.size(), 2u);
  EXPECT_EQ(w.chars[0], u'\uFB31');
  EXPECT_EQ(w.glyphs[1], 0xFFFF);
  EXPECT_EQ(w.advances[1], 0);
  // A shaper that needs more room than the text: the buffers grow and it runs again.
  Shaper_Block block{sizeof(Shaper_Block), 77, 0x0041, 0x005A, Shaper_test, doubling, nullptr};
  ASSERT_EQ(Shaper_addBlock(ctx_->font->shaperRegistry, &block), 1);
  w = widths(open("Liberation Sans"), u"AB");
  Shaper_removeBlock(ctx_->font->shaperRegistry, 77);
  EXPECT_EQ(w.chars, u"AABB");
  EXPECT_EQ(w.glyphs.size(), 4u);
  for (uint16_t g : w.glyphs) EXPECT_NE(g, 0);
}

TEST(MeasureSizes, ConvertsPixelsTwipsAndScripts) {
  EXPECT_EQ(Font_getSizeFromPixels(16, 96), k12pt);
  EXPECT_EQ(Font_getSizeFromPixels(16, 0), k12pt);
  EXPECT_EQ(Font_getSizeFromPixels(0x10010, 96), k12pt);  // the low 16 bits of the pixels
  EXPECT_EQ(Font_getSizeFromTwips(240), k12pt);
  EXPECT_EQ(Font_getSizeFromTwips(-240), -k12pt);
  EXPECT_EQ(Font_getSize(nullptr, 0, k12pt), static_cast<int32_t>(int64_t{k12pt} * 39322 >> 16));
  EXPECT_EQ(Font_getSize(nullptr, 7, k12pt), k12pt);
  EXPECT_EQ((k12pt + 9) / 18, 43691);
  EXPECT_EQ(int64_t{16384} * 43691 / 65536, 10922);  // one em at 12 points is a sixth of an inch
  EXPECT_EQ(Font_characterClass(u'A'), 1);
  EXPECT_EQ(Font_characterClass(0x4E00), 2);
  EXPECT_EQ(Font_characterClass(0x00E9), 4);
  EXPECT_EQ(Font_characterClass(0x2014), 8);
  EXPECT_TRUE(Font_glyphAlwaysInFlowDir(0x3008));
  EXPECT_TRUE(Font_glyphSometimesInFlowDir(0x301C));
  EXPECT_TRUE(Font_rotateAsEastAsianIdeograph(0x4E00));
  EXPECT_FALSE(Font_rotateAsEastAsianIdeograph(0xFF61));
}

}  // namespace
