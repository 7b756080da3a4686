// Text with embedded fonts: Latin runs as TrueType subsets, other runs as Type0 fonts over CIDFontType2 with
// ToUnicode maps, one FontFile2 per font object, subset names, the standard font that stands in for a font
// that may not be embedded, effect passes and decoration lines; checked with the poppler tools and qpdf.
#include <cctype>
#include <cstring>
#include <regex>

#include "font/font_local.h"
#include "font/font_measure.h"
#include "font/font_object.h"
#include "font/font_truetype.h"
#include "layout/textattrs.h"
#include "page_fixture.h"
#include "pal/mem.h"
#include "pdfexport/contents.h"
#include "pdfexport/font.h"
#include "pdfexport/text.h"
#include "wasp/transform.h"

using pdftest::kInch;

namespace {

constexpr int32_t k12pt = 12 << 16;

int count(const std::string &haystack, const std::string &needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Width runs as "first [w w ... ]\n", the first from glyph 0, later ones after the glyphs they skip, up to the
// array's "]\n>>\n".
bool wellFormedWidths(const std::string &w) {
  size_t i = 0;
  long previousEnd = -1;
  auto number = [&](long *v) {
    size_t start = i;
    while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i;
    if (i == start) return false;
    *v = std::stol(w.substr(start, i - start));
    return true;
  };
  while (i < w.size() && w[i] != ']') {
    long first = 0;
    if (!number(&first) || w.compare(i, 2, " [") != 0) return false;
    if (previousEnd < 0 ? first != 0 : first <= previousEnd) return false;
    i += 2;
    long count = 0, width = 0;
    while (i < w.size() && w[i] != ']') {
      if (!number(&width) || width == 0 || w[i] != ' ') return false;
      ++i;
      ++count;
    }
    if (w.compare(i, 2, "]\n") != 0) return false;
    i += 2;
    previousEnd = first + count;
  }
  return previousEnd > 0 && w.compare(i, 5, "]\n>>\n") == 0;
}

class Text : public pdftest::PageTest {
 protected:
  void afterDocument() override {
    for (Layout_TextAttrs *a : attrs_) Pal_Mem_free(a);
    attrs_.clear();
    pdftest::PageTest::afterDocument();
  }
  Layout_TextAttrs *attrsFor(Font_Handle *font, uint32_t flags = 0, int32_t size = k12pt) {
    auto *a = static_cast<Layout_TextAttrs *>(Pal_Mem_calloc(1, sizeof(Layout_TextAttrs)));
    a->font = font;
    a->textFlags = flags;
    a->size = size;
    a->fontAttributes = 3;
    attrs_.push_back(a);
    return a;
  }
  // A Text object with its own copy of the characters, its baseline at (x, y) inches from the page's top left.
  Edr_Layout_StaticObject *text(Layout_TextAttrs *attrs, const std::u16string &characters, double x = 0.5, double y = 1,
                                Edr_Style_Color colour = {0, 0, 0, 255}) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, nullptr, nullptr, 0);
    auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((characters.size() + 1) * sizeof(char16_t)));
    std::memcpy(copy, characters.c_str(), (characters.size() + 1) * sizeof(char16_t));
    o->u.text.characters = copy;
    o->u.text.count = static_cast<uint32_t>(characters.size());
    o->u.text.attrs = attrs;
    o->u.text.colour = colour;
    o->flags |= edr_layout_flag::kOwnsCharacters;
    o->offsetX = static_cast<int32_t>(x * kInch);
    o->offsetY = static_cast<int32_t>(-y * kInch);
    return o;
  }
  // The text as pdftotext reads it, without the trailing form feed and blanks.
  std::string extracted(const std::string &name) {
    std::string t = tool("pdftotext -enc UTF-8", name + "' '-");
    while (!t.empty() && (t.back() == '\f' || t.back() == '\n' || t.back() == ' ')) t.pop_back();
    return t;
  }
  // The bodies of every object whose body holds the text.
  std::vector<std::string> objectsWith(const std::string &bytes, const std::string &needle) {
    std::vector<std::string> found;
    for (uint32_t n = 1;; ++n) {
      std::string body = pdftest::objectBody(bytes, n);
      if (body.empty()) break;
      if (body.find(needle) != std::string::npos) found.push_back(body);
    }
    return found;
  }

  std::vector<Layout_TextAttrs *> attrs_;
};

TEST_F(Text, LatinTextIsATrueTypeSubsetAndReadsBack) {
  PDFTEST_NEED("pdffonts");
  Font_Handle *sans = openFont("DejaVu Sans");
  ASSERT_NE(sans, nullptr);
  addPage(0, {text(attrsFor(sans), u"Paren (a) and \\ back")});
  ASSERT_EQ(exportTo("latin.pdf"), 0);
  expectValid("latin.pdf");
  EXPECT_NE(contents("latin.pdf").find("(Paren \\(a\\) and \\\\ back) Tj"), std::string::npos) << contents("latin.pdf");
  std::string fonts = tool("pdffonts", "latin.pdf");
  EXPECT_TRUE(std::regex_search(fonts, std::regex("[A-Z]{6}\\+DejaVu_Sans +TrueType +WinAnsi +yes +yes "))) << fonts;
  EXPECT_EQ(extracted("latin.pdf"), "Paren (a) and \\ back");
  std::string bytes = file("latin.pdf");
  std::vector<std::string> descriptors = objectsWith(bytes, "/Type /FontDescriptor");
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_NE(descriptors[0].find("/Flags 32\n"), std::string::npos);
  EXPECT_NE(descriptors[0].find("/Weight 400\n"), std::string::npos);
  std::vector<std::string> files = objectsWith(bytes, "/Length1 ");
  ASSERT_EQ(files.size(), 1u);
  // The placeholder was patched with the subset's own length.
  EXPECT_EQ(files[0].find("/Length1 0000000000"), std::string::npos);
}

// The descriptor's metrics are in glyph space, 1/1000 em, as the widths are: read in font units instead, a
// 2048-unit font gives every word a box more than twice its size.
TEST_F(Text, DescriptorMetricsAreInThousandthsOfAnEm) {
  PDFTEST_NEED("pdftotext");
  Font_Handle *sans = openFont("DejaVu Sans");
  ASSERT_NE(sans, nullptr);
  addPage(0, {text(attrsFor(sans), u"Hello"), text(attrsFor(sans), u"Привет", 0.5, 2)});
  ASSERT_EQ(exportTo("metrics.pdf"), 0);
  expectValid("metrics.pdf");
  std::vector<std::string> descriptors = objectsWith(file("metrics.pdf"), "/Type /FontDescriptor");
  ASSERT_EQ(descriptors.size(), 2u);
  for (const std::string &d : descriptors) {
    long ascent = 0, descent = 0, capHeight = 0, stem = 0, box[4] = {};
    auto read = [&](const char *key, const char *format, auto... out) {
      size_t at = d.find(key);
      EXPECT_NE(at, std::string::npos) << key << " in " << d;
      return at != std::string::npos && std::sscanf(d.c_str() + at, format, out...) == sizeof...(out);
    };
    ASSERT_TRUE(read("/Ascent ", "/Ascent %ld", &ascent));
    ASSERT_TRUE(read("/Descent ", "/Descent %ld", &descent));
    ASSERT_TRUE(read("/CapHeight ", "/CapHeight %ld", &capHeight));
    ASSERT_TRUE(read("/StemV ", "/StemV %ld", &stem));
    ASSERT_TRUE(read("/FontBBox ", "/FontBBox [%ld %ld %ld %ld]", &box[0], &box[1], &box[2], &box[3]));
    EXPECT_GT(ascent, 700);
    EXPECT_LT(ascent, 1100);
    EXPECT_LT(descent, -100);
    EXPECT_GT(descent, -400);
    EXPECT_GT(capHeight, 0);
    EXPECT_LE(capHeight, ascent);
    EXPECT_GT(stem, 0);
    EXPECT_LT(stem, 200);
    EXPECT_LT(box[0], box[2]);
    EXPECT_LE(box[1], descent);
    EXPECT_GE(box[3], ascent);
    EXPECT_LT(box[3], 2000);
    EXPECT_GT(box[1], -1000);
  }
  // Each word's box is about as tall as the 12 pt text, in both the simple and the composite font.
  std::string boxes = tool("pdftotext -bbox", "metrics.pdf' '-");
  std::regex word("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">");
  int words = 0;
  for (std::sregex_iterator it(boxes.begin(), boxes.end(), word), end; it != end; ++it, ++words) {
    double height = std::stod((*it)[2]) - std::stod((*it)[1]);
    EXPECT_GT(height, 10.0) << boxes;
    EXPECT_LT(height, 17.0) << boxes;
  }
  EXPECT_EQ(words, 2) << boxes;
}

TEST_F(Text, OneFontInLatinAndCyrillicRunsSharesItsFontFile) {
  PDFTEST_NEED("pdffonts");
  Font_Handle *sans = openFont("DejaVu Sans");
  ASSERT_NE(sans, nullptr);
  addPage(0, {text(attrsFor(sans), u"Hello", 0.5, 1), text(attrsFor(sans), u"Привет мир", 0.5, 2)});
  ASSERT_EQ(exportTo("mixed.pdf"), 0);
  expectValid("mixed.pdf");
  std::string bytes = file("mixed.pdf");
  EXPECT_EQ(objectsWith(bytes, "/Subtype /TrueType").size(), 1u);
  EXPECT_EQ(objectsWith(bytes, "/Subtype /CIDFontType2").size(), 1u);
  EXPECT_EQ(objectsWith(bytes, "/Subtype /Type0").size(), 1u);
  EXPECT_EQ(objectsWith(bytes, "/Length1 ").size(), 1u);
  std::vector<std::string> descriptors = objectsWith(bytes, "/Type /FontDescriptor");
  ASSERT_EQ(descriptors.size(), 2u);
  EXPECT_NE(descriptors[0].find("/Flags 32\n"), std::string::npos);
  EXPECT_NE(descriptors[1].find("/Flags 4\n"), std::string::npos);
  std::string fonts = tool("pdffonts", "mixed.pdf");
  EXPECT_TRUE(std::regex_search(fonts, std::regex("\\+DejaVu_Sans +CID TrueType +Identity-H +yes +yes +yes ")))
      << fonts;
  EXPECT_EQ(extracted("mixed.pdf"), "Hello\n\nПривет мир");
  // Both runs' glyphs are in the one subset: the Latin run draws from it too.
  // Widths at size 1000: runs of non-zero widths from glyph 0, and the simple font's Latin-1 range.
  std::vector<std::string> cid = objectsWith(bytes, "/Subtype /CIDFontType2");
  const std::string head =
      "/CIDToGIDMap /Identity\n/CIDSystemInfo <</Supplement 0/Registry (Adobe)/Ordering (Identity)>>\n/DW 0\n/W [";
  size_t at = cid[0].find(head);
  ASSERT_NE(at, std::string::npos) << cid[0].substr(0, 400);
  EXPECT_TRUE(wellFormedWidths(cid[0].substr(at + head.size()))) << cid[0].substr(at, 400);
  std::vector<std::string> simple = objectsWith(bytes, "/Subtype /TrueType");
  EXPECT_TRUE(std::regex_search(simple[0], std::regex("/FirstChar 32\n/LastChar 255\n/Widths \\[(\\d+ ){224}\\]\n"
                                                      "/Encoding /WinAnsiEncoding\n>>\n$")))
      << simple[0];
  // The subset keeps the font's glyph ids: as many glyphs as the font, outlines only for the glyphs drawn.
  std::vector<std::string> files = objectsWith(bytes, "/Length1 ");
  size_t length1 = std::stoul(files[0].substr(files[0].find("/Length1 ") + 9));
  uint32_t fileNumber = 0;
  for (uint32_t n = 1; fileNumber == 0 && !pdftest::objectBody(bytes, n).empty(); ++n)
    if (pdftest::objectBody(bytes, n) == files[0]) fileNumber = n;
  std::string subset = pdftest::inflate(pdftest::rawStream(bytes, fileNumber));
  EXPECT_EQ(subset.size(), length1);
  if (pdftest::haveTool("/usr/bin/python3")) {
    qz_test::writeFile(out("subset.ttf"), subset);
    std::string script =
        "import logging\nlogging.disable(logging.WARNING)\nfrom fontTools.ttLib import TTFont\n"
        "s = TTFont('" +
        out("subset.ttf") +
        "'); o = TTFont('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf')\n"
        "def drawn(c):\n"
        "  g = s['glyf'][s.getGlyphOrder()[o.getGlyphID(o.getBestCmap()[ord(c)])]]\n"
        "  return g.numberOfContours != 0\n"
        "print(s['maxp'].numGlyphs == o['maxp'].numGlyphs, drawn('H'), drawn('\u041f'), drawn('Z'), drawn('\u0416'))\n";
    qz_test::writeFile(out("subset.py"), script);
    pdftest::Run check = pdftest::run("/usr/bin/python3 '" + out("subset.py") + "'");
    EXPECT_EQ(check.out, "True True True False False\n");
  }
  // Drawn from the subsets: ink on each line's baseline and nothing between the lines. At 36 dpi the page is
  // 144 by 108 pixels and the baselines are rows 36 and 72.
  pdftest::Run raster =
      pdftest::run("pdftoppm -r 36 -gray -singlefile '" + out("mixed.pdf") + "' '" + out("mixed") + "'");
  ASSERT_EQ(raster.status, 0) << raster.out;
  EXPECT_EQ(raster.out, "");
  std::string pgm = file("mixed.pgm");
  ASSERT_EQ(pgm.rfind("P5\n144 108\n255\n", 0), 0u) << pgm.substr(0, 20);
  const std::string pixels = pgm.substr(std::strlen("P5\n144 108\n255\n"));
  auto inkIn = [&](int top, int bottom) {
    int ink = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = 0; x < 144; ++x) ink += static_cast<uint8_t>(pixels[static_cast<size_t>(y) * 144 + x]) < 128;
    return ink;
  };
  EXPECT_GT(inkIn(30, 36), 10) << "the Latin line";
  EXPECT_GT(inkIn(66, 72), 10) << "the Cyrillic line";
  EXPECT_EQ(inkIn(40, 62), 0) << "between the lines";
  EXPECT_EQ(inkIn(76, 107), 0) << "below the text";
}

TEST_F(Text, JapaneseTextReadsBackThroughToUnicode) {
  PDFTEST_NEED("pdftotext");
  Font_Handle *cjk = openFont("Droid Sans Fallback");
  ASSERT_NE(cjk, nullptr);
  addPage(0, {text(attrsFor(cjk), u"日本語のテキスト")});
  ASSERT_EQ(exportTo("japanese.pdf"), 0);
  expectValid("japanese.pdf");
  EXPECT_EQ(extracted("japanese.pdf"), "日本語のテキスト");
  EXPECT_NE(tool("pdffonts", "japanese.pdf").find("CID TrueType"), std::string::npos);
}

TEST_F(Text, ALargeFontProgramIsWrittenWhole) {
  Font_Handle *cjk = openFont("Droid Sans Fallback");
  ASSERT_NE(cjk, nullptr);
  // Thousands of ideographs, whose outlines make the subset larger than the export gathers before it writes.
  std::u16string many;
  for (char16_t c = 0x4E00; c < 0x4E00 + 6000; c++) many.push_back(c);
  addPage(0, {text(attrsFor(cjk), many)});
  ASSERT_EQ(exportTo("large.pdf"), 0);
  expectValid("large.pdf");
  std::string bytes = file("large.pdf");
  std::vector<std::string> files = objectsWith(bytes, "/Length1 ");
  ASSERT_EQ(files.size(), 1u);
  size_t length1 = std::stoul(files[0].substr(files[0].find("/Length1 ") + 9));
  uint32_t fileNumber = 0;
  for (uint32_t n = 1; fileNumber == 0 && !pdftest::objectBody(bytes, n).empty(); ++n)
    if (pdftest::objectBody(bytes, n) == files[0]) fileNumber = n;
  std::string subset = pdftest::inflate(pdftest::rawStream(bytes, fileNumber));
  EXPECT_GT(subset.size(), 1024u * 1024u);
  EXPECT_EQ(subset.size(), length1);
  EXPECT_EQ(subset.compare(0, 4, std::string("\0\1\0\0", 4)), 0);
}

TEST_F(Text, ALigatureMapsBackToItsCharacters) {
  PDFTEST_NEED("pdftotext");
  Font_Handle *sans = openFont("DejaVu Sans");
  ASSERT_NE(sans, nullptr);
  addPage(0, {text(attrsFor(sans), u"fish Жук")});
  ASSERT_EQ(exportTo("ligature.pdf"), 0);
  expectValid("ligature.pdf");
  EXPECT_EQ(extracted("ligature.pdf"), "fish Жук");
}

TEST_F(Text, ExportingTwiceGivesTheSameBytes) {
  Font_Handle *sans = openFont("DejaVu Sans");
  ASSERT_NE(sans, nullptr);
  Font_Handle *serif = openFont("DejaVu Serif");
  ASSERT_NE(serif, nullptr);
  addPage(0, {text(attrsFor(sans), u"One"), text(attrsFor(serif), u"Two ω", 1, 2)});
  ASSERT_EQ(exportTo("first.pdf"), 0);
  ASSERT_EQ(exportTo("second.pdf"), 0);
  std::string first = file("first.pdf");
  EXPECT_EQ(first, file("second.pdf"));
  // Subset letters count the font objects of the export.
  EXPECT_NE(first.find("/BaseFont /AAAAAA+DejaVu_Sans\n"), std::string::npos);
  EXPECT_NE(first.find("/BaseFont /AAAAAB+DejaVu_Serif\n"), std::string::npos);
}

TEST_F(Text, RunsTakingFontEntriesAgainStillBringTheirGlyphsAndCharacters) {
  PDFTEST_NEED("pdftoppm");
  PDFTEST_NEED("pdftotext");
  Font_Handle *sans = openFont("DejaVu Sans");
  Font_Handle *serif = openFont("DejaVu Serif");
  ASSERT_NE(sans, nullptr);
  ASSERT_NE(serif, nullptr);
  // Runs return to earlier fonts, subtypes and attributes, after so many others that the first ones were
  // forgotten. Every line's letters are its own: a glyph missing from a subset leaves its line blank.
  const struct {
    Font_Handle *font;
    uint32_t attributes;
    std::u16string text;
  } lines[] = {
      {sans, 3, u"ABC"}, {serif, 3, u"DEF"}, {sans, 3, u"GHI"},  {serif, 3, u"JKL"}, {sans, 3, u"Жук"},
      {sans, 3, u"Щит"}, {sans, 3, u"Эюя"},  {sans, 1, u"MNO"},  {sans, 2, u"PQR"},  {sans, 4, u"STU"},
      {sans, 5, u"VWX"}, {sans, 6, u"Yab"},  {sans, 7, u"cde"},  {sans, 8, u"ghj"},  {serif, 1, u"kmn"},
      {sans, 3, u"pqr"}, {sans, 3, u"Ёлс"},  {serif, 3, u"tuv"},
  };
  std::vector<Edr_Layout_StaticObject *> objects;
  std::string expected;
  const double spacing = 2.8 / std::size(lines);
  for (size_t i = 0; i < std::size(lines); ++i) {
    Layout_TextAttrs *a = attrsFor(lines[i].font, 0, 8 << 16);
    a->fontAttributes = lines[i].attributes;
    objects.push_back(text(a, lines[i].text, 0.5, spacing * static_cast<double>(i + 1)));
    expected += (i > 0 ? "\n" : "") + qz_test::utf8(lines[i].text.c_str());
  }
  addPage(0, objects);
  ASSERT_EQ(exportTo("again.pdf"), 0);
  expectValid("again.pdf");
  std::string extractedText = tool("pdftotext -raw -enc UTF-8", "again.pdf' '-");
  while (!extractedText.empty() && (extractedText.back() == '\f' || extractedText.back() == '\n'))
    extractedText.pop_back();
  EXPECT_EQ(extractedText, expected);
  std::string bytes = file("again.pdf");
  // One font file per font object; a simple font per font and attributes; one CID font and CMap for Cyrillic.
  EXPECT_EQ(objectsWith(bytes, "/Length1 ").size(), 2u);
  EXPECT_EQ(objectsWith(bytes, "/Subtype /TrueType").size(), 10u);
  EXPECT_EQ(objectsWith(bytes, "/Subtype /CIDFontType2").size(), 1u);
  EXPECT_EQ(objectsWith(bytes, "/Subtype /Type0").size(), 1u);
  // At 100 dpi the baselines fall every spacing inches; each line has ink just above its baseline.
  pdftest::Run raster =
      pdftest::run("pdftoppm -r 100 -gray -singlefile '" + out("again.pdf") + "' '" + out("again") + "'");
  ASSERT_EQ(raster.status, 0) << raster.out;
  std::string pgm = file("again.pgm");
  ASSERT_EQ(pgm.rfind("P5\n400 300\n255\n", 0), 0u) << pgm.substr(0, 20);
  const std::string pixels = pgm.substr(std::strlen("P5\n400 300\n255\n"));
  for (size_t i = 0; i < std::size(lines); ++i) {
    int base = static_cast<int>(100 * spacing * static_cast<double>(i + 1));
    int ink = 0;
    for (int y = base - 7; y <= base; ++y)
      for (int x = 0; x < 400; ++x) ink += static_cast<uint8_t>(pixels[static_cast<size_t>(y) * 400 + x]) < 128;
    EXPECT_GT(ink, 15) << "line " << i;
  }
}

TEST_F(Text, EffectsDrawAGreyPassFirstAndDecorationsAreStroked) {
  Font_Handle *sans = openFont("DejaVu Sans");
  ASSERT_NE(sans, nullptr);
  const struct {
    const char *name;
    uint32_t flags;
    const char *grey;  // the first pass's fill colour, or none
    int32_t divisor;   // of the size, giving the first pass's offset
    int sign;          // +1: right and down, -1: left and up
  } cases[] = {
      {"shadow", pdf_text::kShadow | pdf_text::kOutset, "0.752941 0.752941 0.752941 rg", 1728, 1},
      {"outset", pdf_text::kOutset, "0.501961 0.501961 0.501961 rg", 2592, 1},
      {"inset", pdf_text::kInset, "0.501961 0.501961 0.501961 rg", 2592, -1},
      {"plain", 0, nullptr, 1, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    addPage(static_cast<int32_t>(i), {text(attrsFor(sans, cases[i].flags), u"Shade")});
  ASSERT_EQ(exportTo("effect.pdf"), 0);
  expectValid("effect.pdf");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.name);
    std::string body = contents("effect.pdf", static_cast<int>(i));
    EXPECT_EQ(count(body, "BT\n"), c.grey != nullptr ? 2 : 1) << body;
    if (c.grey != nullptr) {
      EXPECT_EQ(body.find(c.grey), body.find(" rg\n") - (std::strlen(c.grey) - 3)) << body;
      int32_t d = c.sign * (k12pt / c.divisor);
      char origin[64];
      std::snprintf(origin, sizeof origin, "1 0 0 1 %g %g Tm\nBT", (kInch / 2 + d) * 72.0 / kInch,
                    (2 * kInch - d) * 72.0 / kInch);
      EXPECT_EQ(body.find(std::string(origin).substr(0, std::strlen(origin) - 3)), 5u) << body;
    }
  }
}

TEST_F(Text, UnderlinesAreStrokedInTheTextColour) {
  Font_Handle *sans = openFont("DejaVu Sans");
  ASSERT_NE(sans, nullptr);
  Layout_TextAttrs *a = attrsFor(sans, layout_text::kUnderline | layout_text::kLineThrough);
  a->underlineCount = 1;
  addPage(0, {text(a, u"Lined", 0.5, 1, {255, 0, 0, 128})});
  ASSERT_EQ(exportTo("lined.pdf"), 0);
  std::string body = contents("lined.pdf");
  EXPECT_EQ(count(body, "\nS\n"), 2) << body;
  EXPECT_EQ(count(body, "1 0 0 RG\n"), 2) << body;
  EXPECT_EQ(count(body, "/GS"), 2) << "a half-transparent line sets its stroke alpha";
  EXPECT_NE(file("lined.pdf").find("/CA 0.501961"), std::string::npos);
  expectValid("lined.pdf");
}

TEST_F(Text, RightToLeftRunsAreDrawnFromTheirLastCharacter) {
  Font_Handle *sans = openFont("DejaVu Sans");
  ASSERT_NE(sans, nullptr);
  // A right-to-left run is drawn from its last character to its first, left to right on the page.
  addPage(0, {text(attrsFor(sans, layout_text::kRightToLeft), u"cba")});
  addPage(1, {text(attrsFor(sans, layout_text::kRightToLeft), u"\u05E9\u05DC\u05D5\u05DD")});
  ASSERT_EQ(exportTo("rtl.pdf"), 0);
  EXPECT_NE(contents("rtl.pdf").find("(abc) Tj"), std::string::npos) << contents("rtl.pdf");
  // The Hebrew word, drawn in visual order, reads back in its own order.
  if (pdftest::haveTool("pdftotext")) {
    std::string hebrew = tool("pdftotext -f 2 -enc UTF-8", "rtl.pdf' '-");
    EXPECT_NE(hebrew.find("\u05E9\u05DC\u05D5\u05DD"), std::string::npos) << hebrew;
  }
}

// Layout measures with the font's pair kerning; the drawn words must end where it measured them, in simple
// and in glyph-id fonts, or the next run overlaps them.
TEST_F(Text, KernedTextEndsWhereLayoutMeasuredIt) {
  PDFTEST_NEED("pdftotext");
  Font_Handle *sans = openFont("DejaVu Sans");
  if (sans == nullptr || Font_getNumFoundFonts(sans) == 0) GTEST_SKIP() << "DejaVu Sans is not installed";
  // The right-to-left run is drawn from its last character: "AVAV To" again.
  const std::u16string words[] = {u"AVAVAV To", u"AVAV \u2116To", u"oT VAVA"};
  const uint32_t flags[] = {layout_text::kInitial, layout_text::kInitial,
                            layout_text::kInitial | layout_text::kRightToLeft};
  for (size_t i = 0; i < std::size(words); ++i)
    addPage(static_cast<int32_t>(i), {text(attrsFor(sans, flags[i]), words[i])});
  ASSERT_EQ(exportTo("kerned.pdf"), 0);
  expectValid("kerned.pdf");
  EXPECT_NE(contents("kerned.pdf").find("] TJ"), std::string::npos) << contents("kerned.pdf");
  for (size_t i = 0; i < std::size(words); ++i) {
    SCOPED_TRACE(i);
    Font_Box box{};
    ASSERT_EQ(Font_measureText(sans, k12pt, flags[i], nullptr, Font_NoLimit, words[i].data(),
                               static_cast<int32_t>(words[i].size()), 0, 0, nullptr, &box),
              0);
    double measuredEnd = 36 + box.x1 * 72.0 / kInch;
    std::string page = std::to_string(i + 1);
    std::string boxes = tool("pdftotext -bbox -f " + page + " -l " + page, "kerned.pdf' '-");
    std::smatch last;
    std::regex word("xMax=\"([0-9.]+)\"");
    double drawnEnd = 0;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it)
      drawnEnd = std::stod((*it)[1]);
    // The widths the font file declares are whole thousandths of an em; kerning left out is over 5 points.
    EXPECT_NEAR(drawnEnd, measuredEnd, 0.1) << boxes;
  }
}

TEST_F(Text, WhiteSpaceThatLayoutCollapsedIsDrawnAsOneSpace) {
  Font_Handle *sans = openFont("DejaVu Sans");
  ASSERT_NE(sans, nullptr);
  const struct {
    uint32_t flags;
    const char16_t *characters;
    const char *drawn;
  } cases[] = {
      {layout_text::kCollapseSpace, u"aa        bb", "(aa bb) Tj"},
      {layout_text::kCollapseSpace, u"cc\n\n    dd\t\t ee ", "(cc dd ee ) Tj"},
      // Preformatted text measures every space and draws every one.
      {0, u"pp    qq", "(pp    qq) Tj"},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    addPage(static_cast<int32_t>(i), {text(attrsFor(sans, cases[i].flags), cases[i].characters)});
  ASSERT_EQ(exportTo("spaces.pdf"), 0);
  expectValid("spaces.pdf");
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_NE(contents("spaces.pdf", static_cast<int>(i)).find(cases[i].drawn), std::string::npos)
        << contents("spaces.pdf", static_cast<int>(i));
}

TEST_F(Text, ATransformedObjectTurnsItsTextMatrixAndIsMovedByItsTranslation) {
  Font_Handle *sans = openFont("DejaVu Sans");
  ASSERT_NE(sans, nullptr);
  struct Case {
    const char *name;
    Wasp_Transform transform;
    const char *start;
  } cases[] = {
      {"turned", {0, kInch, -kInch, 0, 0, 0}, "q\nBT\n0 1 -1 0 36 144 Tm\n"},
      // The translation moves the text from its offset, an inch right and half an inch up, as on screen.
      {"turned and moved", {0, kInch, -kInch, 0, kInch, kInch / 2}, "q\nBT\n0 1 -1 0 108 180 Tm\n"},
      {"moved", {kInch, 0, 0, kInch, -kInch / 4, -kInch / 2}, "q\nBT\n1 0 0 1 18 108 Tm\n"},
  };
  int32_t page = 0;
  for (const Case &c : cases) {
    Edr_Layout_StaticObject *o = text(attrsFor(sans), u"Up");
    ASSERT_EQ(Wasp_Transform_dup(&c.transform, &o->transform), 0);
    addPage(page++, {o});
  }
  ASSERT_EQ(exportTo("turned.pdf"), 0);
  page = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = contents("turned.pdf", page++);
    EXPECT_EQ(shown.find(c.start), 0u) << shown;
  }
}

// Font objects of a real font file under a name of the test's, embeddable or not.
class FontNames : public pdftest::PdfTest {
 protected:
  void SetUp() override {
    pdftest::PdfTest::SetUp();
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
  }
  void TearDown() override {
    for (Font_Object *f : fonts_) Font_Object_destroy(f);
    Font_finalise(ctx_);
    Uconv_finalise(ctx_);
    pdftest::PdfTest::TearDown();
  }
  // A 12-point black run with no transform, drawn into the contents.
  PdfExportTextRun textRun(PdfExportEntry *contents) {
    attrs_ = {};
    attrs_.size = k12pt;
    object_ = {};
    Edr_Layout_StaticObject_initialise(&object_, LayoutObject_Text);
    object_.u.text.attrs = &attrs_;
    state_ = {};
    state_.context = pdf_;
    state_.contents = contents;
    return {&state_, &object_, 0xFF000000u, {0, 0}, *Wasp_Transform_getId()};
  }
  // The first entry of the kind, null when there is none.
  PdfExportEntry *firstOfKind(uint32_t kind) {
    for (uint32_t i = 1; i < pdf_->entryCount; ++i)
      if (pdf_->entries[i]->kind == kind) return pdf_->entries[i];
    return nullptr;
  }
  Layout_TextAttrs attrs_ = {};
  Edr_Layout_StaticObject object_ = {};
  PdfExportTraversalState state_ = {};
  Font_Object *font(const char *names, bool exportable) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &u, 0), 0);
    Font_Object *loaded[Font_Local_MaxFontsPerFile] = {};
    int32_t n = 0;
    EXPECT_EQ(Font_Object_loadFont(ctx_, u, loaded, &n), 0);
    Url_destroy(u);
    if (n < 1) return nullptr;
    for (int32_t i = 1; i < n; ++i) Font_Object_destroy(loaded[i]);
    Font_Object *f = loaded[0];
    Pal_Mem_free(f->names);
    f->names = nullptr;
    if (names != nullptr) {
      f->names = static_cast<char *>(Pal_Mem_malloc(std::strlen(names) + 1));
      std::strcpy(f->names, names);
    }
    if (!exportable) f->methods.exportFont = nullptr;
    fonts_.push_back(f);
    return f;
  }
  std::vector<Font_Object *> fonts_;
};

TEST_F(FontNames, SubsetNamesCountFontObjectsAndKeepNamesSafe) {
  const struct {
    const char *names;  // none: the font has no name
    const char16_t *text;
    const char *name;
    const char *subtype;
    uint32_t mode;
  } cases[] = {
      {"Arial Black (Bold):Arial Black", u"abc", "AAAAAA+Arial_Black__Bold_", "TrueType", 0},
      {"Odd/Name#1[x]", u"\u00ff", "AAAAAB+Odd_Name_1_x_", "TrueType", 0},
      {nullptr, u"\u0100", "AAAAAC+Vorlix", "CIDFontType2", 2},
      {"Empty", u"", "AAAAAD+Empty", "TrueType", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Font_Object *f = font(c.names, true);
    const char *subtype = nullptr;
    char *name = nullptr;
    int substituted = -1;
    uint32_t mode = 9;
    auto length = static_cast<int32_t>(std::char_traits<char16_t>::length(c.text));
    ASSERT_EQ(PdfExportContext_createUniqueFontName(pdf_, c.text, length, f, &subtype, &name, &substituted, &mode), 0);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(subtype, c.subtype);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(substituted, 0);
    Pal_Mem_free(name);
  }
  // The same font object keeps its letters.
  const char *subtype = nullptr;
  char *name = nullptr;
  int substituted = 0;
  uint32_t mode = 0;
  ASSERT_EQ(PdfExportContext_createUniqueFontName(pdf_, u"\u4e00", 1, fonts_[0], &subtype, &name, &substituted, &mode),
            0);
  EXPECT_STREQ(name, "AAAAAA+Arial_Black__Bold_");
  Pal_Mem_free(name);
}

TEST_F(FontNames, AFontThatMayNotBeEmbeddedIsTheStandardFontWithQuestionMarks) {
  Font_Object *f = font("Locked", false);
  const char *subtype = nullptr;
  char *name = nullptr;
  int substituted = 0;
  uint32_t mode = 9;
  ASSERT_EQ(PdfExportContext_createUniqueFontName(pdf_, u"\u4e00", 1, f, &subtype, &name, &substituted, &mode), 0);
  EXPECT_STREQ(name, "Helvetica");
  EXPECT_STREQ(subtype, "Type1");
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(substituted, 1);
  Pal_Mem_free(name);

  // A run in it: a Type1 font with no descriptor or font file, and text the Latin-1 encoding can hold.
  PdfExportEntry *contents = make(PdfExportKind_Contents);
  PdfExportTextRun run = textRun(contents);
  const char16_t chars[] = u"a\u4e00\u00e9";
  const uint16_t glyphs[] = {1, 2, 3};
  ASSERT_EQ(pdf_text::glyphCallback(&run, f, chars, glyphs, nullptr, nullptr, 3), 0);
  uint32_t n = add(contents);
  std::string bytes = save("standard.pdf");
  EXPECT_NE(pdftest::inflate(pdftest::rawStream(bytes, n)).find("(a?\xE9) Tj"), std::string::npos);
  EXPECT_NE(bytes.find("/Subtype /Type1\n/BaseFont /Helvetica\n"), std::string::npos);
  EXPECT_EQ(bytes.find("/FontDescriptor"), std::string::npos);
  EXPECT_EQ(bytes.find("/Length1"), std::string::npos);
}

TEST_F(FontNames, LigatureExtrasListEachGlyphOnceInOrder) {
  Font_Object *f = font("Lig", true);
  PdfExportEntry *contents = make(PdfExportKind_Contents);
  PdfExportTextRun run = textRun(contents);
  // "ffi" became one glyph, "fi" another, and the same "fi" again later.
  const char16_t chars[] = u"\u0416ffi fi fi";
  const uint16_t glyphs[] = {10, 90, 0xFFFF, 0xFFFF, 3, 80, 0xFFFF, 3, 80, 0xFFFF};
  const uint16_t before[] = {10, 5, 5, 6, 3, 5, 6, 3, 5, 6};
  ASSERT_EQ(pdf_text::glyphCallback(&run, f, chars, glyphs, before, nullptr, 10), 0);
  ASSERT_EQ(pdf_text::glyphCallback(&run, f, u"\u0416fi", glyphs + 4, before + 4, nullptr, 3), 0);
  // A later run of the font brings a ligature of its own, which joins the same CMap.
  const uint16_t fflGlyphs[] = {10, 95, 0xFFFF, 0xFFFF}, fflBefore[] = {10, 5, 5, 7};
  ASSERT_EQ(pdf_text::glyphCallback(&run, f, u"\u0416ffl", fflGlyphs, fflBefore, nullptr, 4), 0);
  PdfExportEntry *cmap = firstOfKind(PdfExportKind_CMap);
  ASSERT_NE(cmap, nullptr);
  const PdfExportCMapData &m = cmap->data.cmap;
  ASSERT_EQ(m.count, 3u);
  EXPECT_EQ(m.extras[0].glyph, 80);
  EXPECT_EQ(std::u16string(m.extras[0].characters, m.extras[0].count), u"fi");
  EXPECT_EQ(m.extras[1].glyph, 90);
  EXPECT_EQ(std::u16string(m.extras[1].characters, m.extras[1].count), u"ffi");
  EXPECT_EQ(m.extras[2].glyph, 95);
  EXPECT_EQ(std::u16string(m.extras[2].characters, m.extras[2].count), u"ffl");
  // The subset gathers the glyphs of both runs and the ones before substitution, never the consumed marks.
  PdfExportEntry *fontFile = firstOfKind(PdfExportKind_FontFile2);
  ASSERT_NE(fontFile, nullptr);
  const auto *d = static_cast<const PdfExportFontFile2Data *>(fontFile->data.extension);
  for (uint16_t g : {3, 5, 6, 7, 10, 80, 90, 95}) EXPECT_TRUE(Font_Export_Options_isGlyphRequired(d->options, g)) << g;
  EXPECT_FALSE(Font_Export_Options_isGlyphRequired(d->options, 0xFFFF));
  EXPECT_FALSE(Font_Export_Options_isGlyphRequired(d->options, 4));
  PdfExportContext_destroyEntry(pdf_, contents);
}

TEST_F(FontNames, SettersRefuseOtherKindsAndMissingArguments) {
  PdfExportEntry *page = make(PdfExportKind_Page);
  PdfExportEntry *font = make(PdfExportKind_Font);
  EXPECT_EQ(PdfExportFont_setFont(pdf_, page, "x", PdfExportFont_Type1, nullptr, 0, 0), 8);
  EXPECT_EQ(PdfExportFont_setFont(nullptr, font, "x", PdfExportFont_Type1, nullptr, 0, 0), 16);
  EXPECT_EQ(PdfExportFont_setFont(pdf_, font, nullptr, PdfExportFont_Type1, nullptr, 0, 0), 16);
  EXPECT_EQ(PdfExportFont_setFontDescriptor(pdf_, page, 3), 8);
  EXPECT_EQ(PdfExportFontFile2_setFont(pdf_, font, nullptr), 8);
  EXPECT_EQ(PdfExportFontDescriptor_setFont(pdf_, font, "x", nullptr, 0, 0, 0), 8);
  EXPECT_EQ(PdfExportCMap_setFont(pdf_, font, nullptr, nullptr, 0), 8);
  PdfExportContext_destroyEntry(pdf_, page);
  PdfExportContext_destroyEntry(pdf_, font);
}

}  // namespace
