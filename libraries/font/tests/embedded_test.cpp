// Document-embedded TrueType fonts: fonts without a cmap, the symbol range, codes given per glyph and the
// characters they serve, fonts whose composites only instructions place, and the host's fonts read from
// memory against the same fonts read from their files.
#include <cstring>
#include <filesystem>

#include "font/font_embedded.h"
#include "font/font_errors.h"
#include "font/font_outline.h"
#include "font/font_truetype.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

class EmbeddedTrueType : public FontTest {
 protected:
  // The bytes of a file as an engine heap block, as a document hands them over.
  static uint8_t *heapCopy(const std::string &bytes) {
    auto *data = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size() > 0 ? bytes.size() : 1));
    memcpy(data, bytes.data(), bytes.size());
    return data;
  }
  // Makes the font under the mutex, as its callers do; the test destroys it.
  long getFont(const std::string &path, Font_Object **font, uint32_t flags = 0, int number = 0) {
    std::string bytes = readFile(path);
    EXPECT_FALSE(bytes.empty()) << path;
    EXPECT_EQ(Font_State_lock(ctx_->font), 0);
    long err =
        Font_Embedded_TrueType_getFont(ctx_, heapCopy(bytes), bytes.size(), number, font, Font_Prefer_Unicode, flags);
    Font_State_unlock(ctx_->font);
    return err;
  }
};

TEST_F(EmbeddedTrueType, FontsWithoutACmapAndSymbolRanges) {
  Font_Object *f = nullptr;
  // Without a cmap every character is its own glyph, and there is no symbol range.
  ASSERT_EQ(getFont(fixture("no_cmap.ttf"), &f, 0, 5), 0);
  EXPECT_STREQ(Font_Embedded_TrueType_getName(f), "vorlixEmbedded:TrueType:5");
  EXPECT_EQ(Font_Embedded_TrueType_getNumGlyphs(f), 40);
  EXPECT_EQ(mapAll(f, u"\x05\x27"), (std::vector<uint16_t>{5, 0x27}));
  uint16_t *array = reinterpret_cast<uint16_t *>(1);
  int32_t count = 7, n = 7;
  EXPECT_EQ(Font_Embedded_TrueType_getEncArraySymbolRange(f, &array, &count, &n), 0);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(n, 0);
  Font_Object_destroy(f);

  // A (3,0) font: the byte code reaches the glyph of 0xF000 + the code.
  ASSERT_EQ(getFont(fixture("symbol30.ttf"), &f), 0);
  EXPECT_EQ(mapOne(f, 0x41), 36);
  ASSERT_EQ(Font_Embedded_TrueType_getEncArraySymbolRange(f, &array, &count, &n), 0);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(n, 256);
  EXPECT_EQ(array[0x41], 36);
  EXPECT_EQ(array[256 + 0x41], 36);
  EXPECT_EQ(array[256 + 0x20], 3);
  Pal_Mem_free(array);
  Font_Object_destroy(f);

  // A Unicode font reaches its private-use glyphs by byte codes only when flag 4 asks for it.
  ASSERT_EQ(getFont(fixture("private_use31.ttf"), &f), 0);
  EXPECT_EQ(mapAll(f, u"AB"), (std::vector<uint16_t>{1, 0}));
  Font_Object_destroy(f);
  ASSERT_EQ(getFont(fixture("private_use31.ttf"), &f, 4), 0);
  EXPECT_EQ(mapAll(f, u"AB\uF042"), (std::vector<uint16_t>{1, 5, 5}));
  Font_Object_destroy(f);
}

TEST_F(EmbeddedTrueType, CodesPerGlyphGoToTheFirstGlyphWithAnOutline) {
  Font_Object *f = nullptr;
  ASSERT_EQ(getFont(fixture("empty_then_outline.ttf"), &f), 0);
  EXPECT_EQ(Font_getFontUsedCharsCount(f), -1);  // no codes of its own yet
  EXPECT_EQ(mapOne(f, u'A'), 1);
  struct Case {
    std::vector<uint16_t> codes;
    std::u16string text;
    std::vector<uint16_t> glyphs;
    std::vector<uint16_t> used;
  } cases[] = {
      // Glyph 1 has no outline: the shared code goes to glyph 2.
      {{0, 65, 65}, u"AB", {2, 0}, {65, 65}},
      // A code of one glyph stays with it, empty or not; codes past the glyphs are not read.
      {{0, 66, 65, 67, 68}, u"ABCD", {2, 1, 0, 0}, {65, 66}},
      // Glyph 0 takes a code as any other.
      {{70}, u"FA", {0, 0}, {70}},
      {{}, u"A", {0}, {}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(Font_Embedded_TrueType_setEncArray(f, c.codes.data(), static_cast<int32_t>(c.codes.size())), 0);
    EXPECT_EQ(mapAll(f, c.text), c.glyphs) << c.codes.size();
    ASSERT_EQ(Font_getFontUsedCharsCount(f), static_cast<int32_t>(c.used.size()));
    ASSERT_EQ(Font_Embedded_TrueType_getFontUsedCharsCount(f), static_cast<int32_t>(c.used.size()));
    for (size_t i = 0; i < c.used.size(); i++) EXPECT_EQ(Font_getFontUsedChar(f, static_cast<int32_t>(i)), c.used[i]);
    EXPECT_EQ(Font_getFontUsedChar(f, static_cast<int32_t>(c.used.size())), 0);
    EXPECT_EQ(Font_getFontUsedChar(f, -1), 0);
  }
  // The font's destroy frees the table (the sanitizer build watches for a leak).
  ASSERT_EQ(Font_Embedded_TrueType_setEncArray(f, std::vector<uint16_t>{0, 65, 65}.data(), 3), 0);
  Font_Object_destroy(f);
  // Other kinds keep no list.
  Font_Object *plain = loadOne(fixture("empty_then_outline.ttf"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Font_getFontUsedCharsCount(plain), -1);
  EXPECT_EQ(Font_getFontUsedChar(plain, 0), 0);
  EXPECT_EQ(Font_getFontUsedCharsCount(nullptr), -1);
}

TEST_F(EmbeddedTrueType, CompositesPlacedByInstructionsAreRefused) {
  struct Case {
    const char *file;
    long err;
  } cases[] = {
      {"cjk_composites.ttf", Font_Err_Unsupported},
      {"cjk_composites_no_ranges.ttf", Font_Err_Unsupported},  // no coverage at all is examined too
      {"cjk_composites_latin.ttf", 0},                         // coverage outside East Asia
      {"cjk_composites_letterlike.ttf", 0},                    // Letterlike Symbols are no East-Asian range
      {"cjk_composites_no_cvt.ttf", 0},
      {"cjk_composites_scaled.ttf", 0},  // a component of another form clears the font
      {"cjk_composites_single.ttf", 0},  // no composite of two or more components
  };
  for (const Case &c : cases) {
    Font_Object *f = nullptr;
    EXPECT_EQ(getFont(fixture(c.file), &f), c.err) << c.file;
    EXPECT_EQ(f == nullptr, c.err != 0) << c.file;
    Font_Object_destroy(f);
    // The same font read from its file is the library's, and loads.
    EXPECT_NE(loadOne(fixture(c.file)), nullptr) << c.file;
  }
  // Through the registering road too, the bytes freed.
  std::string bytes = readFile(fixture("cjk_composites.ttf"));
  Font_Object *f = nullptr;
  EXPECT_EQ(Font_Embedded_TrueType_interpret(heapCopy(bytes), bytes.size(), ctx_, 0, &f, 3, Font_Prefer_Unicode),
            Font_Err_Unsupported);
  EXPECT_EQ(f, nullptr);
}

// The glyphs and advances of a text through a font: per character the glyph, its advance and bearing.
std::vector<int32_t> measure(Font_Object *font, const std::u16string &text) {
  std::vector<uint16_t> glyphs = mapAll(font, text);
  std::vector<int32_t> out;
  for (uint16_t g : glyphs) {
    int32_t m[2] = {0, 0};
    EXPECT_EQ(Font_Object_getGlyphMetrics(font, g, m), 0);
    out.insert(out.end(), {g, m[0], m[1]});
  }
  return out;
}

TEST_F(EmbeddedTrueType, HostFontsMeasureFromMemoryAsFromTheirFiles) {
  std::vector<std::string> fonts;
  for (const std::string &f : systemFonts())
    if (std::filesystem::path(f).extension() == ".ttf") fonts.push_back(f);
  if (fonts.empty()) GTEST_SKIP() << "no TrueType fonts installed";
  std::u16string text = u"Hello, World! 0123456789 \u00E9\u0151\u0416\u03A9\u05D0\u0627\u0E01\u3042\u4E00\uAC00\uFB01";
  std::vector<std::string> names;
  int measured = 0;
  for (const std::string &path : fonts) {
    long fileErr = 0;
    Font_Object *fromFile = loadOne(path, &fileErr);
    Font_Object *fromMemory = nullptr;
    long err = getFont(path, &fromMemory);
    names.push_back(err == 0 ? Font_Embedded_TrueType_getName(fromMemory) : "");
    ASSERT_EQ(err == 0, fromFile != nullptr) << path << " " << err << " " << fileErr;
    if (err != 0) continue;
    EXPECT_EQ(measure(fromMemory, text), measure(fromFile, text)) << path;
    EXPECT_EQ(fromMemory->ascent, fromFile->ascent) << path;
    EXPECT_EQ(fromMemory->descent, fromFile->descent) << path;
    EXPECT_EQ(Font_Object_getNumberOfGlyphs(fromMemory), Font_Object_getNumberOfGlyphs(fromFile)) << path;
    Font_Object_destroy(fromMemory);
    measured++;
  }
  // A second engine names the same fonts the same.
  for (Font_Object *f : loaded_) Font_Object_destroy(f);
  loaded_.clear();
  Font_finalise(ctx_);
  ASSERT_EQ(Font_initialise_pre(ctx_), 0);
  for (size_t i = 0; i < fonts.size(); i++) {
    Font_Object *f = nullptr;
    long err = getFont(fonts[i], &f);
    EXPECT_EQ(err == 0 ? std::string(Font_Embedded_TrueType_getName(f)) : "", names[i]) << fonts[i];
    Font_Object_destroy(f);
  }
  std::printf("%d fonts measured from memory as from their files\n", measured);
  EXPECT_GT(measured, 0);
}

}  // namespace
