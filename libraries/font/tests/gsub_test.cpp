// Glyph substitution and positioning over fonts feaLib makes for each case, and substitution over the
// system's fonts against HarfBuzz's own shaping tool: ligatures, script and feature choice, joining
// positions, multiple, alternate and chaining substitutions, a font whose tables fail switching substitution
// off, and single adjustments and mark attachment with their units.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "font/font_errors.h"
#include "font/font_opentype.h"
#include "font/font_shaper.h"
#include "font/font_state.h"
#include "font_internal.h"
#include "font_test_support.h"
#include "pal/memfault.h"

using namespace font_test;

namespace {

const std::string &layoutFontDir() {
  static const std::string dir = [] {
    std::string d = std::string(QZ_FONT_WORK_DIR) + "/layout-fonts";
    std::string script = testsDir() + "/make_layout_fonts.py";
    ensureGenerated(d, script, scriptStamp(script), "");
    return d;
  }();
  return dir;
}

bool haveFontTools() { return std::system((std::string(kPython) + " -c 'import fontTools.feaLib' 2>/dev/null").c_str()) == 0; }

class Gsub : public FontTest {
 protected:
  void TearDown() override {
    for (Font_Object *f : fonts_) Font_Embedded_destroy(ctx_, f);
    FontTest::TearDown();
  }
  Font_Object *load(const std::string &path) {
    std::string bytes = readFile(path);
    if (bytes.empty()) return nullptr;
    auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
    memcpy(copy, bytes.data(), bytes.size());
    Font_Object *font = nullptr;
    EXPECT_EQ(Font_Embedded_TrueType_interpret(copy, bytes.size(), ctx_, 0, &font, 0, Font_Prefer_Unicode), 0) << path;
    if (font != nullptr) fonts_.push_back(font);
    return font;
  }
  Font_Object *fixture(const char *name) { return load(layoutFontDir() + "/" + name + ".ttf"); }
  // A fixture by name, or a system font by its path.
  static bool available(const std::string &font) { return font[0] == '/' ? !readFile(font).empty() : haveFontTools(); }
  Font_Object *fixtureOrFont(const std::string &font) { return font[0] == '/' ? load(font) : fixture(font.c_str()); }
  // The glyphs measuring gives: mapped, then substituted; fontIndex is the font's place in the handle.
  std::vector<uint16_t> shape(Font_Object *font, const std::u16string &text, std::vector<uint16_t> *indices = nullptr,
                              uint16_t fontIndex = 0) {
    std::u16string chars = text;
    auto n = static_cast<int32_t>(chars.size());
    std::vector<uint16_t> glyphs(n), cells(n, fontIndex);
    int32_t remaining = n;
    EXPECT_EQ(font->methods.mapCharsToGlyphs(font, chars.data(), n, fontIndex, glyphs.data(), cells.data(), &remaining), 0);
    if (indices != nullptr) {
      for (int32_t i = 0; i < n && i < static_cast<int32_t>(indices->size()); i++) cells[i] = (*indices)[i];
    }
    EXPECT_EQ(font->methods.glyphSubst(font, fontIndex, chars.data(), glyphs.data(), cells.data(), n), 0);
    return glyphs;
  }
  // Glyph ids by name in the fixture fonts' order.
  static uint16_t gid(const std::string &name) {
    static const std::vector<std::string> order = [] {
      std::vector<std::string> o = {".notdef", "space", "exclam"};
      for (char c = 'a'; c <= 'z'; c++) o.push_back(std::string(1, c));
      for (const char *n : {"beh", "lam", "alef", "fatha", "zwj", "f_i", "f_f_i", "a.alt", "a.alt2", "beh.init",
                            "beh.medi", "beh.fina", "x.one", "x.two", "lam_alef"})
        o.push_back(n);
      return o;
    }();
    for (size_t i = 0; i < order.size(); i++)
      if (order[i] == name) return static_cast<uint16_t>(i);
    return 0xFFFF;
  }
  static std::vector<uint16_t> gids(std::initializer_list<const char *> names) {
    std::vector<uint16_t> v;
    for (const char *n : names) v.push_back(std::string(n) == "-" ? Font_OpenType_Deleted : gid(n));
    return v;
  }
  // A run as measuring takes it: mapped, substituted, then positioned from advances of 8192 (right to left for
  // Hebrew and Arabic texts).
  struct ShapedRun {
    std::vector<uint16_t> mapped, glyphs, advances;
    std::vector<int16_t> x, y;
    bool operator==(const ShapedRun &o) const {
      return glyphs == o.glyphs && advances == o.advances && x == o.x && y == o.y;
    }
  };
  static ShapedRun shapeAndPosition(Font_Object *font, const std::u16string &text) {
    std::u16string chars = text;
    auto n = static_cast<int32_t>(chars.size());
    ShapedRun r{
        {}, std::vector<uint16_t>(n), std::vector<uint16_t>(n, 8192), std::vector<int16_t>(n), std::vector<int16_t>(n)};
    std::vector<uint16_t> cells(n, 0);
    int32_t remaining = n;
    EXPECT_EQ(font->methods.mapCharsToGlyphs(font, chars.data(), n, 0, r.glyphs.data(), cells.data(), &remaining), 0);
    r.mapped = r.glyphs;
    EXPECT_EQ(font->methods.glyphSubst(font, 0, chars.data(), r.glyphs.data(), cells.data(), n), 0);
    if (font->methods.glyphPosition != nullptr) {
      bool rtl = text[0] >= 0x0590 && text[0] < 0x0900;
      EXPECT_EQ(font->methods.glyphPosition(font, 0, rtl, chars.data(), r.glyphs.data(), cells.data(),
                                            r.advances.data(), r.x.data(), r.y.data(), n),
                0);
    }
    return r;
  }
  std::vector<Font_Object *> fonts_;
};

struct Case {
  const char *font;
  std::u16string text;
  std::initializer_list<const char *> expected;
};

TEST_F(Gsub, FeaLibCases) {
  if (!haveFontTools()) GTEST_SKIP() << "python3-fonttools is missing";
  const Case cases[] = {
      {"liga", u"fi", {"f_i", "-"}},
      {"liga", u"ffi", {"f_f_i", "-", "-"}},
      {"liga", u"f i", {"f", "space", "i"}},
      // Only "deva" runs when "dev2" is listed as well.
      {"deva", u"ac", {"b", "c"}},
      // init then liga: the lookup applies everywhere; liga then init: only at initial positions, which a
      // Latin letter never takes.
      {"initliga", u"aa", {"b", "b"}},
      {"ligainit", u"aa", {"a", "a"}},
      // ss10 and cv05 never apply; "mark", missing from the tag tables, applies everywhere.
      {"ssxx", u"ace", {"a", "c", "f"}},
      // One into two changes nothing; one into none deletes.
      {"multiple", u"ad", {"a", "-"}},
      {"alternate", u"a", {"a.alt"}},
      // The first chain rule that matches wins.
      {"chain", u"axb", {"a", "x.one", "b"}},
      {"chain", u"axc", {"a", "x.two", "c"}},
      // A lookup named only by "medi" never runs at a Latin letter, but does at a neutral character.
      {"medi", u"a!", {"a", "c"}},
      // Arabic joining: initial, medial and final forms; a space ends the joining.
      {"arabic", u"\u0628\u0628\u0628", {"beh.init", "beh.medi", "beh.fina"}},
      {"arabic", u"\u0628 \u0628", {"beh", "space", "beh"}},
      // A letter after a mark still joins the letter before the mark.
      {"arabic", u"\u0628\u064E\u0628", {"beh.init", "fatha", "beh.fina"}},
      // Marks are ignored while the ligature is matched, and stay.
      {"arabic", u"\u0644\u064E\u0627", {"lam_alef", "fatha", "-"}},
  };
  for (const Case &c : cases) {
    Font_Object *font = fixture(c.font);
    ASSERT_NE(font, nullptr) << c.font;
    EXPECT_EQ(shape(font, c.text), gids(c.expected)) << c.font;
  }
}

TEST_F(Gsub, LaterRunsOfOneFontShapeAsItsFirst) {
  if (!haveFontTools()) GTEST_SKIP() << "python3-fonttools is missing";
  // The lookups a font's features flag are kept after its first run: texts shaped one after another with the
  // same font, and again, give what each gives alone.
  const Case cases[] = {
      {"arabic", u"\u0628\u0628\u0628", {"beh.init", "beh.medi", "beh.fina"}},
      {"arabic", u"\u0628 \u0628", {"beh", "space", "beh"}},
      {"arabic", u"\u0644\u064E\u0627", {"lam_alef", "fatha", "-"}},
      {"medi", u"a!", {"a", "c"}},
      {"medi", u"!a", {"c", "a"}},
      {"ligainit", u"aa", {"a", "a"}},
  };
  std::map<std::string, Font_Object *> fonts;
  for (int round = 0; round < 2; round++) {
    for (const Case &c : cases) {
      Font_Object *&font = fonts[c.font];
      if (font == nullptr) font = fixture(c.font);
      ASSERT_NE(font, nullptr) << c.font;
      EXPECT_EQ(shape(font, c.text), gids(c.expected)) << c.font << " round " << round;
    }
  }
}

TEST_F(Gsub, GlyphsOfAnotherFontAreNeverCurrent) {
  if (!haveFontTools()) GTEST_SKIP() << "python3-fonttools is missing";
  Font_Object *font = fixture("liga");
  ASSERT_NE(font, nullptr);
  // The f belongs to font 1 of the handle: no ligature starts there.
  std::vector<uint16_t> indices = {1, 0};
  EXPECT_EQ(shape(font, u"fi", &indices), gids({"f", "i"}));
}

TEST_F(Gsub, BadTablesSwitchSubstitutionOffForGood) {
  if (!haveFontTools()) GTEST_SKIP() << "python3-fonttools is missing";
  // The extension lookup's second subtable claims another type: its loading fails and nothing applies.
  Font_Object *font = fixture("extension");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->methods.glyphSubst, Font_OpenType_Gsub_glyphSubst);
  EXPECT_EQ(shape(font, u"ac"), gids({"a", "c"}));
  EXPECT_EQ(font->methods.glyphSubst, Font_Object_glyphSubst);
  // A ClassDef of no glyphs fails on its first query and answers class 0 after.
  Font_Object *empty = fixture("classdef0");
  ASSERT_NE(empty, nullptr);
  int32_t cls = -1;
  EXPECT_EQ(Font_OpenType_Gdef_glyphClassDef(empty, gid("fatha"), &cls), Font_Err_ClassDefEmpty);
  EXPECT_EQ(Font_OpenType_Gdef_glyphClassDef(empty, gid("fatha"), &cls), 0);
  EXPECT_EQ(cls, 0);
}

TEST_F(Gsub, OutOfMemoryIsReturnedAndLeavesSubstitutionOn) {
  if (!haveFontTools()) GTEST_SKIP() << "python3-fonttools is missing";
  Font_Object *font = fixture("liga");
  ASSERT_NE(font, nullptr);
  // Every allocation of the first runs fails in turn: each such run reports it, and a later run still forms
  // the ligature.
  bool sawNoMemory = false;
  for (uint64_t n = 1; n <= 12; n++) {
    std::u16string chars = u"fi";
    uint16_t glyphs[2] = {gid("f"), gid("i")}, cells[2] = {0, 0};
    Pal_MemFault_arm(n);
    long err = font->methods.glyphSubst(font, 0, chars.data(), glyphs, cells, 2);
    Pal_MemFault_disarm();
    EXPECT_TRUE(err == 0 || err == Font_Err_NoMemory) << n << " " << err;
    sawNoMemory = sawNoMemory || err == Font_Err_NoMemory;
    ASSERT_EQ(font->methods.glyphSubst, Font_OpenType_Gsub_glyphSubst) << n;
  }
  EXPECT_TRUE(sawNoMemory);
  EXPECT_EQ(shape(font, u"fi"), gids({"f_i", "-"}));
}

struct PositionCase {
  const char *font;
  std::u16string text;
  int rightToLeft;
  std::vector<int16_t> x, y, advances;  // after positioning
};

TEST_F(Gsub, PositioningCases) {
  if (!haveFontTools()) GTEST_SKIP() << "python3-fonttools is missing";
  // Every glyph starts with the advance 8192 (500 of 1000 units), the marks with 1000.
  const PositionCase cases[] = {
      // XPlacement 100 moves by 1638, YPlacement -50 by -819 (toward zero), XAdvance 200 adds 3276; the
      // YAdvance does nothing. The extension lookup's -100 moves c.
      {"possingle", u"ac", 0, {1638, -1638}, {-819, 0}, {11468, 8192}},
      // Base anchor (500, 700), mark anchor (0, 600): x = 8000 - 0 - the base's advance, y = 11200 - 9600.
      // The second mark follows a mark the base coverage does not cover: it stays.
      {"posbase", u"\u0628\u064E\u064E", 0, {0, -192, 0}, {0, 1600, 0}, {8192, 1000, 1000}},
      // Right to left, the intervening width is the mark's own advance.
      {"posbase", u"\u0628\u064E", 1, {0, 7000}, {0, 1600}, {8192, 1000}},
      // The mark on the ligature goes on the first component's anchor (100, 800).
      {"posligature", u"\u0644\u064E\u0627", 0, {0, 1600 - 8192, 0}, {0, 12800 - 9600, 0}, {8192, 1000, 8192}},
      // Mark on mark: the second fatha on the first one's anchor (50, 900); the zwj's class has an absent
      // anchor there, taken as (0, 0).
      {"posmkmk", u"\u0628\u064E\u064E\u200D", 0, {0, 0, 800 - 1000, -1000}, {0, 0, 14400 - 9600, -1600},
       {8192, 1000, 1000, 1000}},
      {"poschain", u"axb", 0, {0, 1638, 0}, {0, 0, 0}, {8192, 8192, 8192}},
      {"poschain", u"axc", 0, {0, 0, 0}, {0, 0, 0}, {8192, 8192, 8192}},
      // Lookups under "kern" alone position nothing.
      {"poskern", u"abc", 0, {0, 0, 0}, {0, 0, 0}, {8192, 8192, 8192}},
      // A pair adjustment under an applied feature does nothing, and the run goes on to the next lookup.
      {"pospair", u"abc", 0, {0, 0, 1638}, {0, 0, 0}, {8192, 8192, 8192}},
  };
  for (const PositionCase &c : cases) {
    Font_Object *font = fixture(c.font);
    ASSERT_NE(font, nullptr) << c.font;
    ASSERT_NE(font->methods.glyphPosition, nullptr) << c.font;
    std::vector<uint16_t> glyphs = shape(font, c.text);
    auto n = static_cast<int32_t>(glyphs.size());
    std::vector<uint16_t> cells(n, 0), advances(n);
    std::vector<int16_t> x(n, 0), y(n, 0);
    for (int32_t i = 0; i < n; i++) {
      int32_t cls = 0;
      if (glyphs[i] != Font_OpenType_Deleted) {
        EXPECT_EQ(Font_OpenType_Gdef_glyphClassDef(font, glyphs[i], &cls), 0);
      }
      advances[i] = cls == Font_OpenType_ClassMark ? 1000 : 8192;
    }
    EXPECT_EQ(font->methods.glyphPosition(font, 0, c.rightToLeft, c.text.data(), glyphs.data(), cells.data(),
                                          advances.data(), x.data(), y.data(), n),
              0)
        << c.font;
    EXPECT_EQ(x, c.x) << c.font << " " << c.rightToLeft;
    EXPECT_EQ(y, c.y) << c.font << " " << c.rightToLeft;
    EXPECT_EQ(std::vector<int16_t>(advances.begin(), advances.end()), c.advances) << c.font;
    EXPECT_NE(font->methods.glyphPosition, nullptr) << c.font;
  }
}

TEST_F(Gsub, BadPositioningTablesSwitchPositioningOffForTheFont) {
  if (!haveFontTools()) GTEST_SKIP() << "python3-fonttools is missing";
  // A mark-to-base subtable of an unknown format: the run does not fail, nothing moves, and the font is
  // not positioned again.
  Font_Object *font = fixture("posbadformat");
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->methods.glyphPosition, Font_OpenType_Gpos_glyphPosition);
  const std::u16string text = u"\u0628\u064E";
  uint16_t glyphs[2] = {gid("beh"), gid("fatha")}, cells[2] = {0, 0}, advances[2] = {8192, 1000};
  int16_t x[2] = {0, 0}, y[2] = {0, 0};
  EXPECT_EQ(font->methods.glyphPosition(font, 0, 0, text.data(), glyphs, cells, advances, x, y, 2), 0);
  EXPECT_EQ(x[1], 0);
  EXPECT_EQ(y[1], 0);
  EXPECT_EQ(font->methods.glyphPosition, nullptr);
}

TEST_F(Gsub, OutOfMemoryInPositioningIsReturnedAndLeavesPositioningOn) {
  if (!haveFontTools()) GTEST_SKIP() << "python3-fonttools is missing";
  Font_Object *font = fixture("posbase");
  ASSERT_NE(font, nullptr);
  const std::u16string text = u"\u0628\u064E";
  bool sawNoMemory = false;
  for (uint64_t n = 1; n <= 16; n++) {
    uint16_t glyphs[2] = {gid("beh"), gid("fatha")}, cells[2] = {0, 0}, advances[2] = {8192, 1000};
    int16_t x[2] = {0, 0}, y[2] = {0, 0};
    Pal_MemFault_arm(n);
    long err = font->methods.glyphPosition(font, 0, 0, text.data(), glyphs, cells, advances, x, y, 2);
    Pal_MemFault_disarm();
    EXPECT_TRUE(err == 0 || err == Font_Err_NoMemory) << n << " " << err;
    sawNoMemory = sawNoMemory || err == Font_Err_NoMemory;
    ASSERT_EQ(font->methods.glyphPosition, Font_OpenType_Gpos_glyphPosition) << n;
  }
  EXPECT_TRUE(sawNoMemory);
  uint16_t glyphs[2] = {gid("beh"), gid("fatha")}, cells[2] = {0, 0}, advances[2] = {8192, 1000};
  int16_t x[2] = {0, 0}, y[2] = {0, 0};
  EXPECT_EQ(font->methods.glyphPosition(font, 0, 0, text.data(), glyphs, cells, advances, x, y, 2), 0);
  EXPECT_EQ(x[1], -192);
  EXPECT_EQ(y[1], 1600);
}

TEST_F(Gsub, EverySystemFontShapesArabicHindiAndPointedHebrew) {
  // Each font as measuring takes it: the script shaper, mapping, substitution and positioning, without an
  // error (fonts the engine refuses to load are left out).
  const std::u16string texts[] = {u"\u0627\u0628\u062C\u062F \u0647\u0648\u0632",
                                  u"\u0939\u093F\u0928\u094D\u0926\u0940",
                                  u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD"};
  int shaped = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator("/usr/share/fonts")) {
    std::string path = entry.path().string();
    std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".ttf" && ext != ".otf" && ext != ".ttc")) continue;
    std::string bytes = readFile(path);
    auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
    ASSERT_NE(copy, nullptr);
    memcpy(copy, bytes.data(), bytes.size());
    Font_Object *font = nullptr;
    if (Font_Embedded_TrueType_interpret(copy, bytes.size(), ctx_, 0, &font, 0, Font_Prefer_Unicode) != 0 ||
        font == nullptr)
      continue;
    for (const std::u16string &text : texts) {
      auto n = static_cast<int32_t>(text.size());
      std::u16string chars(2 * text.size(), u'\0');
      std::vector<uint16_t> glyphs(chars.size(), 0), cells(chars.size(), 0), advances(chars.size(), 8192);
      std::vector<int16_t> x(chars.size(), 0), y(chars.size(), 0);
      const Shaper_Block *shaper = Shaper_getBlock(ctx_->font->shaperRegistry, text.data(), n);
      if (shaper != nullptr) {
        int32_t glyphCount = n;
        n = shaper->reorder(shaper, text.data(), chars.data(), glyphs.data(), n, &glyphCount, cells.data(),
                            static_cast<int32_t>(chars.size()));
        ASSERT_LE(n, static_cast<int32_t>(chars.size()));
      } else {
        chars.replace(0, text.size(), text);
      }
      int32_t remaining = n;
      EXPECT_EQ(font->methods.mapCharsToGlyphs(font, chars.data(), n, 0, glyphs.data(), cells.data(), &remaining), 0)
          << path;
      EXPECT_EQ(font->methods.glyphSubst(font, 0, chars.data(), glyphs.data(), cells.data(), n), 0) << path;
      if (font->methods.glyphPosition != nullptr) {
        bool rtl = text[0] >= 0x0590 && text[0] < 0x0900;
        EXPECT_EQ(font->methods.glyphPosition(font, 0, rtl, chars.data(), glyphs.data(), cells.data(), advances.data(),
                                              x.data(), y.data(), n),
                  0)
            << path;
      }
    }
    Font_Embedded_destroy(ctx_, font);
    shaped++;
  }
  EXPECT_GT(shaped, 0);
}

TEST_F(Gsub, StartUpRegistersEveryGposType) {
  const Font_Opentype_Registry *r = ctx_->font->opentypeRegistry;
  ASSERT_NE(r, nullptr);
  const Font_OpenType_SubTableLoadFn expected[] = {
      loadSingleAdjustmentFormat,         loadPairAdjustmentFormat,       loadCursiveAttachmentFormat,
      loadMarkToBaseAttachmentFormat,     loadMarkToLigatureAttachmentFormat, loadMarkToMarkAttachmentFormat,
      loadContextFormat,                  loadChainContextFormat};
  for (int i = 0; i < 8; i++) EXPECT_EQ(r->gpos[i], expected[i]) << i;
  EXPECT_EQ(r->extendGpos, extendPositioningTable);
  EXPECT_EQ(r->glyphPosition, Font_OpenType_Gpos_glyphPosition);
  EXPECT_EQ(Font_Opentype_GposMarkToBase_register(nullptr), 0);
}

TEST_F(Gsub, StartUpRegistersEveryGsubType) {
  const Font_Opentype_Registry *r = ctx_->font->opentypeRegistry;
  ASSERT_NE(r, nullptr);
  const Font_OpenType_SubTableLoadFn expected[] = {loadSingleSubstFormat,        loadMultipleSubstFormat,
                                                   loadAlternateSubstFormat,     loadLigatureSubstFormat,
                                                   loadContextSubstFormat,       loadChainContextSubstFormat,
                                                   loadReverseChainSingleSubstFormat};
  for (int i = 0; i < 7; i++) EXPECT_EQ(r->gsub[i], expected[i]) << i;
  EXPECT_EQ(r->extendGsub, extendSubstitutionTable);
  // An existing registry stays; a missing holder fails.
  Font_Opentype_Registry *held = ctx_->font->opentypeRegistry;
  EXPECT_EQ(Font_Opentype_register(&held), 1);
  EXPECT_EQ(held, ctx_->font->opentypeRegistry);
  EXPECT_EQ(Font_Opentype_register(nullptr), 0);
  EXPECT_EQ(Font_Opentype_GsubLigature_register(nullptr), 0);
  Font_Opentype_Registry *none = nullptr;
  EXPECT_EQ(Font_Opentype_GsubLigature_register(&none), 0);
}

TEST(OpenTypeRun, PutGlyphsNeverGrowsTheRun) {
  uint16_t glyphs[] = {10, 11, 12};
  uint16_t indices[] = {0, 0, 0};
  uint8_t flags[] = {0, 0, 0};
  Font_OpenType_Context c{};
  c.glyphs = glyphs;
  c.fontIndices = indices;
  c.joinFlags = flags;
  c.count = 3;
  const uint16_t two[] = {20, 21};
  EXPECT_EQ(Font_OpenType_putGlyphs(&c, 1, two, 2), 0);
  EXPECT_EQ(glyphs[0], 10);
  // Three into one: the first takes the output, the others are deleted.
  EXPECT_EQ(Font_OpenType_putGlyphs(&c, 3, two, 1), 1);
  EXPECT_EQ(glyphs[0], 20);
  EXPECT_EQ(glyphs[1], Font_OpenType_Deleted);
  EXPECT_EQ(glyphs[2], Font_OpenType_Deleted);
  // Past the end of the run: the deletions made stay and the answer is 0.
  c.current = 2;
  glyphs[2] = 12;
  EXPECT_EQ(Font_OpenType_putGlyphs(&c, 2, two, 1), 0);
  EXPECT_EQ(glyphs[2], 20);
}

// The binary search over range records answers as the backward scans of class definitions and coverages
// do, for every glyph around the records; records that overlap, run backwards or end before they start are
// left to the scans.
TEST(OpenTypeRun, RangeSearchAnswersAsTheBackwardScans) {
  auto scanClass = [](const std::vector<uint16_t> &r, uint16_t glyph) -> int32_t {
    for (int32_t i = static_cast<int32_t>(r.size() / 3) - 1; i >= 0; i--)
      if (r[3 * i] <= glyph && glyph <= r[3 * i + 1]) return r[3 * i + 2];
    return 0;
  };
  auto scanCoverage = [](const std::vector<uint16_t> &r, uint16_t glyph) -> int32_t {
    for (int32_t i = static_cast<int32_t>(r.size() / 3) - 1; i >= 0; i--) {
      if (r[3 * i + 1] < glyph) return -1;
      if (r[3 * i] <= glyph) return glyph - r[3 * i] + r[3 * i + 2];
    }
    return -1;
  };
  struct RangeCase {
    const char *name;
    std::vector<uint16_t> records;
    bool ascending;
  };
  const RangeCase cases[] = {
      {"none", {}, true},
      {"one glyph", {7, 7, 3}, true},
      {"gaps and neighbours", {2, 4, 1, 5, 5, 2, 9, 20, 3, 21, 21, 4, 40, 65535, 5}, true},
      {"from glyph 0", {0, 0, 9, 1, 3, 8}, true},
      {"overlapping", {2, 10, 1, 5, 6, 2}, false},
      {"touching ends", {2, 5, 1, 5, 8, 2}, false},
      {"backwards", {10, 12, 1, 2, 4, 2}, false},
      {"end before start", {2, 4, 1, 9, 6, 2}, false},
  };
  for (const RangeCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto count = static_cast<uint16_t>(c.records.size() / 3);
    EXPECT_EQ(OpenType_rangesAscendDisjoint(c.records.data(), count), c.ascending);
    if (!c.ascending) continue;
    for (uint32_t g = 0; g <= 65535; g += (g < 64 ? 1 : 4093)) {
      auto glyph = static_cast<uint16_t>(g);
      const uint16_t *r = OpenType_lastRangeStartingBy(c.records.data(), count, glyph);
      int32_t cls = r != nullptr && glyph <= r[1] ? r[2] : 0;
      int32_t index = r != nullptr && glyph <= r[1] ? glyph - r[0] + r[2] : -1;
      EXPECT_EQ(cls, scanClass(c.records, glyph)) << "glyph " << g;
      EXPECT_EQ(index, scanCoverage(c.records, glyph)) << "glyph " << g;
    }
  }
}

TEST(OpenTypeRun, FeatureTags) {
  auto t = [](const char *s) {
    return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 | static_cast<uint32_t>(s[2]) << 8 |
           static_cast<uint32_t>(s[3]);
  };
  EXPECT_EQ(Font_OpenType_featurePositionMask(t("cv01")), 0);
  EXPECT_EQ(Font_OpenType_featurePositionMask(t("cv99")), 0);
  EXPECT_EQ(Font_OpenType_featurePositionMask(t("calt")), 0);
  EXPECT_EQ(Font_OpenType_featurePositionMask(t("init")), 1);
  EXPECT_EQ(Font_OpenType_featurePositionMask(t("isol")), 8);
  EXPECT_EQ(Font_OpenType_featurePositionMask(t("mark")), 15);
  EXPECT_EQ(Font_OpenType_featureTagMask(t("rphf")), 0x1E00u);
  EXPECT_EQ(Font_OpenType_featureTagMask(t("junk")), 0x1F00u);
  EXPECT_EQ(Font_OpenType_featureTagMask(t("liga")), 0u);
  // Initial: no join before, a join after; medial: both; final; isolated.
  EXPECT_EQ(Font_OpenType_evalFeatureFlags(1, 1, 0), 1);
  EXPECT_EQ(Font_OpenType_evalFeatureFlags(2, 0, 0), 1);
  EXPECT_EQ(Font_OpenType_evalFeatureFlags(4, 0, 1), 1);
  EXPECT_EQ(Font_OpenType_evalFeatureFlags(8, 1, 1), 1);
  EXPECT_EQ(Font_OpenType_evalFeatureFlags(7, 1, 1), 0);
}

// The glyph ids HarfBuzz's shaping tool gives, in logical order; empty when the tool is missing.
std::vector<uint16_t> hbShape(const std::string &font, const std::string &utf8) {
  std::string command = "hb-shape --features=-calt --no-glyph-names --no-positions --no-clusters '" + font + "' '" +
                        utf8 + "' 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  std::vector<uint16_t> out;
  if (pipe == nullptr) return out;
  char buffer[8192];
  std::string text;
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] >= '0' && text[i] <= '9') {
      size_t end = i;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') end++;
      out.push_back(static_cast<uint16_t>(std::stoul(text.substr(i, end - i))));
      i = end;
    }
  }
  return out;
}

std::u16string utf16(const std::string &utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<uint8_t>(utf8[i]);
    uint32_t cp = b;
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (n > 1) cp = b & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < utf8.size(); k++) cp = cp << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    out.push_back(static_cast<char16_t>(cp));
    i += n;
  }
  return out;
}

TEST_F(Gsub, SystemFontsShapeAsHarfBuzz) {
  if (std::system("command -v hb-shape > /dev/null") != 0) GTEST_SKIP() << "hb-shape is missing";
  const struct {
    const char *font;
    std::vector<std::string> words;
  } tables[] = {
      {"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
       {"office", "fluffy", "affix", "final", "fjord", "shuffle", "difficult", "Th", "waffle", "flat"}},
      {"/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf",
       {"office", "fluffy", "affix", "final", "shuffle", "difficult", "waffle", "flat"}},
      {"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
       {"بسم", "الله", "الرحمن", "الرحيم", "كتاب", "مدرسة", "سلام", "عربي", "لا", "محمد", "قلم", "في"}},
      {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
       {"بسم", "الله", "الرحمن", "الرحيم", "كتاب", "مدرسة", "سلام", "عربي", "لا", "محمد", "قلم", "في"}},
  };
  for (const auto &t : tables) {
    if (readFile(t.font).empty()) continue;
    Font_Object *font = load(t.font);
    ASSERT_NE(font, nullptr) << t.font;
    for (const std::string &word : t.words) {
      std::vector<uint16_t> expected = hbShape(t.font, word);
      // HarfBuzz lists right-to-left runs in visual order.
      if (!word.empty() && static_cast<uint8_t>(word[0]) >= 0xD8) std::reverse(expected.begin(), expected.end());
      std::vector<uint16_t> got = shape(font, utf16(word)), kept;
      for (uint16_t g : got)
        if (g != Font_OpenType_Deleted) kept.push_back(g);
      EXPECT_EQ(kept, expected) << t.font << " " << word;
    }
  }
}

// Each lookup's reach dropped, so that the run driver tries it at every glyph; the count of lookups that had one.
int dropReach(Font_Object *font) {
  Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  int dropped = 0;
  for (void *p : {info->layout.gsubLookups, info->layout.gposLookups}) {
    auto *list = static_cast<Font_OpenType_LookupList *>(p);
    if (list == nullptr || list->loaded != 1) continue;
    // Without the union of the reaches too, no run passes over the lookups all at once.
    Pal_Mem_free(list->activeReach);
    list->activeReach = nullptr;
    list->activeReachKnown = 0;
    for (uint32_t i = 0; i < list->count; i++) {
      if (list->lookups[i].reach == nullptr) continue;
      Pal_Mem_free(list->lookups[i].reach);
      list->lookups[i].reach = nullptr;
      dropped++;
    }
  }
  return dropped;
}

TEST_F(Gsub, LookupsPassedOverOutsideTheirReachShapeAsWhenTriedEverywhere) {
  // Substitution and positioning of one font loaded twice: the first copy passes over the lookups that
  // cannot act at a glyph, the second tries every lookup everywhere. Digits, ligatures, joining Arabic with
  // marks, Devanagari and pointed Hebrew must come out the same.
  const char *fonts[] = {"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                         "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf",
                         "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
                         "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
                         "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf"};
  const std::u16string texts[] = {u"1234567890",
                                  u"-12.50",
                                  u"office fluffy affix",
                                  u"Th waffle 1/2",
                                  u"\u0628\u0633\u0645 \u0627\u0644\u0644\u0647 \u0644\u064E\u0627",
                                  u"\u0939\u093F\u0928\u094D\u0926\u0940",
                                  u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD"};
  int compared = 0, withReach = 0;
  for (const char *path : fonts) {
    if (readFile(path).empty()) continue;
    Font_Object *passing = load(path), *trying = load(path);
    ASSERT_NE(passing, nullptr) << path;
    ASSERT_NE(trying, nullptr) << path;
    // Lookups are read on first use, each with its reach: the second copy reads all it needs, then loses them.
    for (const std::u16string &text : texts) shapeAndPosition(trying, text);
    withReach += dropReach(trying);
    for (int round = 0; round < 2; round++) {
      for (const std::u16string &text : texts) {
        ShapedRun a = shapeAndPosition(passing, text), b = shapeAndPosition(trying, text);
        EXPECT_TRUE(a == b) << path << " text " << (&text - texts) << " round " << round;
        EXPECT_EQ(dropReach(trying), 0) << path;
        compared++;
      }
    }
  }
  if (compared == 0) GTEST_SKIP() << "none of the fonts is installed";
  EXPECT_GT(withReach, 0);
}

TEST_F(Gsub, RunsNoLookupCanActAtSkipTheLookupsAndShapeAsTheFirstRun) {
  // A font's first run of a text tries its lookups; once they are read, a run none of whose glyphs any
  // lookup its features name can act at skips them all at once. Which runs skip, in the substitution and the
  // positioning lists, and that every later run gives the first run's glyphs, advances and offsets.
  struct SkipCase {
    std::string font;  // a fixture's name, or the path of a system font
    std::u16string text;
    bool substitutionSkipped, positioningSkipped;
  };
  const SkipCase cases[] = {
      {"liga", u"fi", false, false},
      {"liga", u"ab", true, false},
      // Lookups under ss10 and cv05 never run, so only the one under "mark" counts.
      {"ssxx", u"ac", true, false},
      {"ssxx", u"ace", false, false},
      {"medi", u"a!", false, false},
      {"arabic", u"\u0628\u0628", false, false},
      // Without a substitution table there is nothing to skip there.
      {"pospair", u"abc", false, false},
      {"pospair", u"xyz", false, true},
      {"posbase", u"\u0628\u064E", false, false},
      // The font's pair kerning is in its kern table, which measuring applies after positioning.
      {"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf", u"1234567890", true, true},
      {"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf", u"AVATAR To", true, true},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", u"office 42", false, false},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", u"1234567890", true, true},
      {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", u"1234567890", true, true},
      // A substitution lookup of this font reaches its digits.
      {"/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf", u"1234567890", false, true},
      {"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf", u"\u0628\u0633\u0645 \u0644\u064E\u0627", false,
       false},
  };
  auto listOf = [](Font_Object *font, bool positioning) {
    Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
    return static_cast<const Font_OpenType_LookupList *>(positioning ? info->layout.gposLookups
                                                                     : info->layout.gsubLookups);
  };
  for (const SkipCase &c : cases) {
    if (!available(c.font)) continue;
    Font_Object *font = fixtureOrFont(c.font);
    ASSERT_NE(font, nullptr) << c.font;
    ShapedRun first = shapeAndPosition(font, c.text);
    for (int round = 0; round < 3; round++) {
      ShapedRun later = shapeAndPosition(font, c.text);
      EXPECT_TRUE(later == first) << c.font << " round " << round;
    }
    EXPECT_EQ(Font_OpenType_reachesNone(listOf(font, false), first.mapped.data(), first.mapped.size()),
              c.substitutionSkipped)
        << c.font;
    EXPECT_EQ(Font_OpenType_reachesNone(listOf(font, true), first.glyphs.data(), first.glyphs.size()),
              c.positioningSkipped)
        << c.font;
  }
}

}  // namespace

namespace {

TEST_F(Gsub, TheMarkSetHoldsTheGlyphsTheClassesCallMarks) {
  // The set is made only once the glyph classes are read, by the first query; then each glyph below the
  // set's bound is in it exactly when the classes call it a mark. A class definition that fails its first
  // query answers class 0 after, and so has no marks.
  struct MarkCase {
    std::string font;  // a fixture's name, or the path of a system font
    bool hasMarks;
  };
  const MarkCase cases[] = {
      {"arabic", true},
      {"classdef0", false},
      {"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf", true},
      {"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", true},
      {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", true},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true},
  };
  for (const MarkCase &c : cases) {
    if (!available(c.font)) continue;
    Font_Object *font = fixtureOrFont(c.font);
    ASSERT_NE(font, nullptr) << c.font;
    EXPECT_EQ(Font_OpenType_Gdef_markBits(font), nullptr) << c.font << " before the classes are read";
    int32_t cls = 0;
    Font_OpenType_Gdef_glyphClassDef(font, 0, &cls);
    const uint64_t *marks = Font_OpenType_Gdef_markBits(font);
    ASSERT_NE(marks, nullptr) << c.font;
    bool any = false;
    for (uint32_t g = 0; g < Font_OpenType_ReachGlyphs; g++) {
      ASSERT_EQ(Font_OpenType_Gdef_glyphClassDef(font, static_cast<uint16_t>(g), &cls), 0) << c.font;
      bool inSet = (marks[g >> 6] >> (g & 63) & 1) != 0;
      EXPECT_EQ(inSet, cls == Font_OpenType_ClassMark) << c.font << " glyph " << g;
      any = any || inSet;
    }
    EXPECT_EQ(any, c.hasMarks) << c.font;
    EXPECT_EQ(Font_OpenType_Gdef_markBits(font), marks) << c.font << " made once";
  }
}

}  // namespace
