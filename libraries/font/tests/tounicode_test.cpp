// The ToUnicode CMap text: byte for byte for one mapping, blocks of 100, extra mappings (ligatures, cut
// and empty ones, glyphs the font already reaches) and one code unit per glyph.
#include "font/font_errors.h"
#include "font/font_truetype.h"
#include "font_test_support.h"
#include "sfnt_builder.h"

using namespace font_test;

namespace {

long appendText(void *user, const void *data, size_t length) {
  static_cast<std::string *>(user)->append(static_cast<const char *>(data), length);
  return 0;
}

struct Extra {
  uint16_t glyph;
  std::u16string units;
};
long nextExtra(void *state, uint16_t *glyph, int32_t *count, const char16_t **units) {
  auto *list = static_cast<std::vector<Extra> *>(state);
  if (list->empty()) {
    *glyph = 0xFFFF;
    return 0;
  }
  static Extra current;
  current = list->front();
  list->erase(list->begin());
  *glyph = current.glyph;
  *count = static_cast<int32_t>(current.units.size());
  *units = current.units.data();
  return 0;
}

const char kHead[] =
    "/CIDInit /ProcSet findresource begin\n400 dict begin\nbegincmap\n/CIDSystemInfo <<\n/Registry (Adobe) "
    "/Ordering (UCS) /Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n";
const char kTail[] = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

class ToUnicode : public FontTest {
 protected:
  void TearDown() override {
    for (Font_Object *f : embedded_) Font_Embedded_destroy(ctx_, f);
    FontTest::TearDown();
  }
  Font_Object *font(const std::map<uint16_t, uint16_t> &cmap, uint32_t glyphs) {
    SfntSpec spec;
    spec.cmap = cmap;
    spec.glyphCount = glyphs;
    spec.loca = std::vector<uint32_t>(glyphs + 1, 0);
    long err = 0;
    Font_Object *f = loadBytes(ctx_, buildSfnt(spec), &err);
    EXPECT_EQ(err, 0);
    if (f != nullptr) embedded_.push_back(f);
    return f;
  }
  std::string cmapText(Font_Object *f, std::vector<Extra> *extras = nullptr) {
    std::string out;
    EXPECT_EQ(Font_Object_exportCMap(f, appendText, &out, extras != nullptr ? nextExtra : nullptr, extras), 0);
    return out;
  }
  std::vector<Font_Object *> embedded_;
};

TEST_F(ToUnicode, OneMappingIsWrittenByteForByte) {
  Font_Object *f = font({{0x41, 36}}, 50);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cmapText(f),
            std::string(kHead) + "<0000> <0032>\nendcodespacerange\n1 beginbfchar\n<0024> <0041>\nendbfchar\n" + kTail);
  // Without any mapping there is no block at all.
  Font_Object *none = font({{0x41, 0}}, 5);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(cmapText(none), std::string(kHead) + "<0000> <0005>\nendcodespacerange\n" + kTail);
}

TEST_F(ToUnicode, MappingsComeInBlocksOfAHundred) {
  for (int n : {250, 200}) {
    SCOPED_TRACE(n);
    std::map<uint16_t, uint16_t> cmap;
    for (int i = 0; i < n; i++) cmap[static_cast<uint16_t>(0x100 + i)] = static_cast<uint16_t>(1 + i);
    Font_Object *f = font(cmap, 300);
    ASSERT_NE(f, nullptr);
    std::string expected = std::string(kHead) + "<0000> <012C>\nendcodespacerange\n";
    for (int i = 0; i < n; i++) {
      char line[40];
      if (i % 100 == 0) {
        snprintf(line, sizeof line, "%d beginbfchar\n", std::min(100, n - i));
        expected += line;
      }
      snprintf(line, sizeof line, "<%04X> <%04X>\n", 1 + i, 0x100 + i);
      expected += line;
      if (i % 100 == 99 || i == n - 1) expected += "endbfchar\n";
    }
    EXPECT_EQ(cmapText(f), expected + kTail);
  }
}

TEST_F(ToUnicode, ExtraMappingsAddLigaturesAndNeverOverrideTheFont) {
  Font_Object *f = font({{0x66, 5}, {0x69, 6}}, 0x200);
  ASSERT_NE(f, nullptr);
  std::vector<Extra> extras = {{0x0102, u"ffi"},     // a ligature
                               {0x0101, u"abcdef"},  // cut to four units
                               {0x0005, u"x"},       // the font reaches glyph 5 already
                               {0x0103, u""},        // no units: skipped
                               {0x0100, u"\u00E9"}};
  std::string text = cmapText(f, &extras);
  EXPECT_EQ(text, std::string(kHead) +
                      "<0000> <0200>\nendcodespacerange\n5 beginbfchar\n<0005> <0066>\n<0006> <0069>\n"
                      "<0100> <00E9>\n<0101> <0061006200630064>\n<0102> <006600660069>\nendbfchar\n" +
                      kTail);
}

TEST_F(ToUnicode, ALigatureGlyphTheFontReachesFromAPresentationFormMapsToItsLetters) {
  // The fi ligature reached from U+FB01 and by substitution from f and i: extraction gives "fi".
  Font_Object *f = font({{0x66, 5}, {0x69, 6}, {0xFB01, 7}}, 10);
  ASSERT_NE(f, nullptr);
  std::vector<Extra> extras = {{0x0007, u"fi"}};
  EXPECT_EQ(cmapText(f, &extras), std::string(kHead) +
                                      "<0000> <000A>\nendcodespacerange\n3 beginbfchar\n<0005> <0066>\n<0006> <0069>\n"
                                      "<0007> <00660069>\nendbfchar\n" +
                                      kTail);
}

TEST_F(ToUnicode, HebrewAndArabicPresentationFormsMapToTheirLetters) {
  // Glyphs the font reaches only through a contextual form, a lam-alef ligature, a Hebrew letter with its
  // dot, a mark's isolated form and a letter with its hamza give the letters, the last one whole; a
  // ligature's in the order its line is drawn. The isolated beh is reached from its letter first, and a form
  // of more than four letters stays a form. The entries come in the order of the codes that reach them.
  Font_Object *f = font(
      {{0x0628, 2}, {0xFE8F, 2}, {0xFE91, 3}, {0xFEFB, 4}, {0xFB2A, 5}, {0xFE70, 6}, {0xFDFA, 7}, {0xFE85, 8}}, 10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cmapText(f), std::string(kHead) +
                             "<0000> <000A>\nendcodespacerange\n7 beginbfchar\n<0002> <0628>\n<0005> <05C105E9>\n"
                             "<0007> <FDFA>\n<0006> <064B>\n<0008> <0624>\n<0003> <0628>\n<0004> <06270644>\n"
                             "endbfchar\n" +
                             kTail);
}

TEST_F(ToUnicode, EachGlyphMapsToItsFirstUnitThatIsNoControlCharacter) {
  // As in fonts that reach their space glyph from U+0001 to U+0020 and from U+00A0.
  std::map<uint16_t, uint16_t> cmap;
  for (uint16_t c = 1; c <= 0x20; c++) cmap[c] = 3;
  cmap[0xA0] = 3;
  cmap[0x41] = 4;
  cmap[0x7F] = 7;  // reached only from a control character: that one it keeps
  Font_Object *f = font(cmap, 10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cmapText(f), std::string(kHead) +
                             "<0000> <000A>\nendcodespacerange\n3 beginbfchar\n<0003> <0020>\n<0004> <0041>\n"
                             "<0007> <007F>\nendbfchar\n" +
                             kTail);
  std::vector<std::pair<uint16_t, char16_t>> ranges;
  auto collect = [](void *c, Font_Object *, uint16_t g, uint16_t, char16_t code) -> long {
    static_cast<std::vector<std::pair<uint16_t, char16_t>> *>(c)->push_back({g, code});
    return 0;
  };
  ASSERT_EQ(Font_Object_convertCMapGlyphRanges(f, collect, &ranges), 0);
  EXPECT_EQ(ranges.size(), 35u);
  EXPECT_EQ(ranges.front(), (std::pair<uint16_t, char16_t>{3, 1}));
}

TEST_F(ToUnicode, ACjkGlyphMapsToItsIdeographRatherThanARadicalOrCompatibilityForm) {
  // As in CJK fonts whose Kangxi radicals and compatibility ideographs reach the unified ideographs' glyphs:
  // extraction of 日 and 文 gave the radicals U+2F47 and U+2F42, whose codes come first.
  Font_Object *f = font({{0x2F42, 4}, {0x2F47, 3}, {0x6587, 4}, {0x65E5, 3}, {0xF900, 5}, {0x8C48, 5}, {0x2F00, 6}},
                        10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cmapText(f), std::string(kHead) +
                             "<0000> <000A>\nendcodespacerange\n4 beginbfchar\n<0006> <2F00>\n<0004> <6587>\n"
                             "<0003> <65E5>\n<0005> <8C48>\nendbfchar\n" +
                             kTail);
}

TEST_F(ToUnicode, WriteErrorsStopTheExport) {
  Font_Object *f = font({{0x41, 36}}, 50);
  ASSERT_NE(f, nullptr);
  int calls = 0;
  auto failing = [](void *user, const void *, size_t) -> long { return ++*static_cast<int *>(user) == 3 ? 77 : 0; };
  EXPECT_EQ(Font_Object_exportCMap(f, failing, &calls, nullptr, nullptr), 77);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Font_Object_exportCMap(f, nullptr, nullptr, nullptr, nullptr), Font_Err_MissingArgument);
}

}  // namespace
