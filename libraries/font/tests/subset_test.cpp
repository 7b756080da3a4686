// TrueType subset export: the table layout and cmap of small built fonts, outlines of CFF-style cubic
// curves, the options, a Liberation Sans subset checked with fontTools, and a one-page PDF with two
// embedded subsets and their ToUnicode maps checked with qpdf and pdftotext.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "font/font_errors.h"
#include "font/font_handle.h"
#include "font/font_outline.h"
#include "font/font_render.h"
#include "font/font_truetype.h"
#include "font_test_support.h"
#include "sfnt_builder.h"
#include "wasp/path.h"

using namespace font_test;

namespace {

// Write callback for the exporters: user is the std::string that collects the output. Returning 0
// lets the export go on; another value ends it and becomes its result, as the failing writer
// further down shows.
long appendBytes(void *user, const void *data, size_t length) {
  static_cast<std::string *>(user)->append(static_cast<const char *>(data), length);
  return 0;
}

// Each byte goes through uint8_t first: where char is signed, a byte from 0x80 up would otherwise
// be sign-extended and set all the bits above it. There is no range check, so at + 3 must lie
// inside the string.
uint32_t be32(const std::string &s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at]) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
                               static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]));
}
uint16_t be16(const std::string &s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) << 8 | static_cast<uint8_t>(s[at + 1]));
}

// The tables of a written font by tag: {offset, length}.
std::map<std::string, std::pair<uint32_t, uint32_t>> tablesOf(const std::string &font) {
  std::map<std::string, std::pair<uint32_t, uint32_t>> out;
  uint16_t n = be16(font, 4);
  for (uint16_t i = 0; i < n; i++) {
    // The header takes 12 bytes and each record 16: tag, checksum, offset, length. Record 2 thus
    // starts at 44 and its offset field at 52.
    size_t at = 12 + 16u * i;
    // The map sorts by tag, so the order of the records in the file is lost here; a test of that
    // order has to read the tags from the bytes.
    out[font.substr(at, 4)] = {be32(font, at + 8), be32(font, at + 12)};
  }
  return out;
}

// Returns what the command writes to standard output, or an empty string when it cannot be
// started. The exit status is dropped, so callers judge by the text, and those that want error
// messages add 2>&1 themselves.
std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// The fixture owns the fonts made by font() and one options object. TearDown releases both before
// the base class's TearDown, because Font_Embedded_destroy works through ctx_, and it also runs
// when an ASSERT has left a test early.
class Subset : public FontTest {
 protected:
  void TearDown() override {
    for (Font_Object *f : embedded_) Font_Embedded_destroy(ctx_, f);
    Font_Export_Options_destroy(options_);
    FontTest::TearDown();
  }
  // Builds the font in memory and loads it. A font that loads is queued for TearDown, so tests
  // must not destroy it; a null result is passed on for the caller to assert on.
  Font_Object *font(const SfntSpec &spec) {
    long err = 0;
    Font_Object *f = loadBytes(ctx_, buildSfnt(spec), &err);
    EXPECT_EQ(err, 0);
    if (f != nullptr) embedded_.push_back(f);
    return f;
  }
  // Every call destroys the object of the call before, so a pointer from an earlier call must not
  // be used again. Without withSet no glyph set is given at all, which the exporter takes as
  // "every glyph", not as an empty set.
  Font_Export_Options *options(const std::vector<uint16_t> &glyphs, bool withSet = true) {
    Font_Export_Options_destroy(options_);
    options_ = Font_Export_Options_create();
    Font_Export_Options_setFormat(options_, Font_Export_TrueType);
    if (withSet) {
      EXPECT_EQ(Font_Export_Options_setRequiredGlyphs(options_, glyphs.data(), static_cast<int32_t>(glyphs.size())), 0);
    }
    return options_;
  }
  std::string exported(Font_Object *f, const Font_Export_Options *o, long expect = 0) {
    std::string out;
    EXPECT_EQ(Font_Object_export(f, o, appendBytes, &out), expect);
    return out;
  }
  std::vector<Font_Object *> embedded_;
  Font_Export_Options *options_ = nullptr;
  // Filled by the PDF test, which releases the entries itself and sets them back to null; TearDown
  // leaves them alone.
  Font_OpenFont *openFonts_[2] = {nullptr, nullptr};
};

// Four on-curve corners, x from 10 to 110 and y from 0 to 100. The left edge at 10 is the xMin and
// the side bearing the first test looks for.
const std::vector<Pt> kSquare = {{10, 0, true}, {10, 100, true}, {110, 100, true}, {110, 0, true}};

TEST_F(Subset, OnlyRequiredGlyphsCarryOutlinesInSortedRecords) {
  SfntSpec spec;
  for (int i = 0; i < 40; i++) spec.glyphs.push_back(simpleGlyph({kSquare}));
  spec.cmap = {{0x41, 36}, {0x42, 37}, {0x43, 38}};
  spec.metrics.assign(40, {600, 10});
  Font_Object *f = font(spec);
  ASSERT_NE(f, nullptr);
  // Glyphs 37 and 38 are in the cmap but not in the set, so the export has to leave their outlines
  // out while keeping the A to C mapping in one piece.
  std::string out = exported(f, options({36}));
  // 124 is the 12-byte header plus seven 16-byte records, which is also where the first table's
  // data must begin.
  ASSERT_GT(out.size(), 124u);
  EXPECT_EQ(be32(out, 0), 0x00010000u);
  EXPECT_EQ(be16(out, 4), 7);
  // The search fields follow from seven tables: the largest power of two in 7 is 4, so the search
  // range is 4 * 16 = 64, the selector log2(4) = 2 and the shift 7 * 16 - 64 = 48.
  EXPECT_EQ(be16(out, 6), 64);
  EXPECT_EQ(be16(out, 8), 2);
  EXPECT_EQ(be16(out, 10), 48);
  std::vector<std::string> order;
  // Read straight from the records, since readers may look tables up by binary search and need the
  // tags in ascending order.
  for (int i = 0; i < 7; i++) order.push_back(out.substr(12 + 16 * i, 4));
  EXPECT_EQ(order, (std::vector<std::string>{"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"}));
  auto t = tablesOf(out);
  // The data keeps the writing order: glyf first, each table on a 4-byte boundary.
  EXPECT_EQ(t["glyf"].first, 124u);
  const char *dataOrder[] = {"glyf", "loca", "head", "hhea", "hmtx", "maxp", "cmap"};
  // Each table starts at the end of the one before, rounded up to a multiple of 4: after a table
  // of 54 bytes the next one starts 56 bytes on.
  for (int i = 1; i < 7; i++)
    EXPECT_EQ(t[dataOrder[i]].first, t[dataOrder[i - 1]].first + ((t[dataOrder[i - 1]].second + 3) & ~3u))
        << dataOrder[i];
  // Long offsets of 4 bytes, one more than there are glyphs, because a glyph's length is the
  // difference between its entry and the next.
  EXPECT_EQ(t["loca"].second, 4u * 41);
  // Entries 0 to 36 are 0 and entries 37 to 40 are the length of glyf. Equal neighbours mean an
  // empty glyph, so glyph 36 alone owns the whole table.
  for (uint32_t g = 0; g <= 40; g++) {
    uint32_t v = be32(out, t["loca"].first + 4 * g);
    EXPECT_EQ(v, g <= 36 ? 0u : t["glyf"].second) << g;
  }
  // One contour of straight lines: only on-curve points and one contour end.
  size_t glyf = t["glyf"].first;
  // The glyph header is 10 bytes: contour count, then the box from xMin at 2. With one contour its
  // last point index is at 10 (3 for four points), the instruction length at 12 and, with no
  // instructions, the flags from 14 on. Bit 0 of a flag marks an on-curve point.
  EXPECT_EQ(be16(out, glyf), 1);
  EXPECT_EQ(static_cast<int16_t>(be16(out, glyf + 2)), 10);
  EXPECT_EQ(be16(out, glyf + 10), 3);
  for (int i = 0; i < 4; i++) EXPECT_EQ(static_cast<uint8_t>(out[glyf + 14 + i]) & 1, 1);
  // The glyph count stays 40: a subset keeps the glyph ids of its source, which the PDF below
  // relies on. The next field is the largest point count, 4 for the square.
  EXPECT_EQ(be16(out, t["maxp"].first + 4), 40);
  EXPECT_EQ(be16(out, t["maxp"].first + 6), 4);
  // Each hmtx record is an advance and a left side bearing of 2 bytes each, so glyph 36 is found
  // at 144.
  EXPECT_EQ(be16(out, t["hmtx"].first + 4 * 36), 600);
  EXPECT_EQ(static_cast<int16_t>(be16(out, t["hmtx"].first + 4 * 36 + 2)), 10);
  EXPECT_EQ(be32(out, t["head"].first + 12), 0x5F0F3CF5u);
  // This field announces the 4-byte loca entries checked above; with 0 a reader would take them
  // for 2-byte ones.
  EXPECT_EQ(be16(out, t["head"].first + 50), 1);
  // A mapping A, B, C -> 36, 37, 38 is one segment (the set is tested at the first code only).
  size_t cmap = t["cmap"].first + 12;
  // The 12 bytes skipped are the cmap header (4) and one encoding record (8). In a format 4
  // subtable the end codes start at 14, followed by a 2-byte pad, the start codes, the deltas and
  // the range offsets. With two segments these lie at 14, 18, 20, 24 and 28.
  EXPECT_EQ(be16(out, cmap), 4);
  EXPECT_EQ(be16(out, cmap + 6), 4);  // two segments
  EXPECT_EQ(be16(out, cmap + 14), 0x43);
  EXPECT_EQ(be16(out, cmap + 16), 0xFFFF);
  EXPECT_EQ(be16(out, cmap + 20), 0x41);
  // The delta is glyph minus code modulo 65536: 36 - 0x41 = -29 = 0xFFE3. The closing segment's
  // delta of 1 takes 0xFFFF to glyph 0.
  EXPECT_EQ(be16(out, cmap + 24), 0xFFE3);
  EXPECT_EQ(be16(out, cmap + 26), 1);
}

TEST_F(Subset, OptionsDecideWhatIsExported) {
  SfntSpec spec;
  for (int i = 0; i < 5; i++) spec.glyphs.push_back(simpleGlyph({kSquare}));
  Font_Object *f = font(spec);
  ASSERT_NE(f, nullptr);
  // Without a set every glyph is required.
  std::string all = exported(f, options({}, false));
  auto t = tablesOf(all);
  // The five glyphs are identical, so the end of the last one is five times the end of the first
  // exactly when all of them were written.
  EXPECT_EQ(be32(all, t["loca"].first + 4 * 5), 5 * be32(all, t["loca"].first + 4));
  // Options fresh from create, with no format set, refuse the export before a byte is written. The
  // missing writer is reported ahead of that refusal: the same options with a null callback give
  // MissingArgument.
  Font_Export_Options *zero = Font_Export_Options_create();
  std::string none;
  EXPECT_EQ(Font_Object_export(f, zero, appendBytes, &none), Font_Err_NoExport);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(Font_Object_export(f, zero, nullptr, nullptr), Font_Err_MissingArgument);
  EXPECT_EQ(Font_Object_export(nullptr, zero, appendBytes, &none), Font_Err_MissingArgument);
  Font_Export_Options_destroy(zero);
  EXPECT_TRUE(Font_Object_isExportable(f));
  // Null options count as no set, so any glyph is required.
  EXPECT_EQ(Font_Export_Options_isGlyphRequired(nullptr, 7), 1);
  // A failing write ends the export with its error.
  auto failing = [](void *, const void *, size_t) -> long { return 33; };
  EXPECT_EQ(Font_Object_export(f, options({1}), failing, nullptr), 33);
}

// A cubic outline as CFF fonts give: one move, one line, one curve.
long cubicOutline(Font_Object *, uint16_t, Font_Outline **outline) {
  // Each step runs while err is still 0, so the first failure is the one returned. The outline has
  // to be closed and then completed with createDone before it is handed over.
  long err = Font_Outline_create(outline, Font_Outline_Bezier);
  if (err == 0) err = Font_Outline_Bezier_rMoveTo(*outline, 0, 0);
  if (err == 0) err = Font_Outline_Bezier_rLineTo(*outline, 300, 0);
  if (err == 0) err = Font_Outline_Bezier_rCurveTo(*outline, 0, 100, -100, 100, -200, 0);
  if (err == 0) err = Font_Outline_Bezier_close(*outline);
  if (err == 0) err = Font_Outline_createDone(*outline);
  return err;
}

TEST_F(Subset, CubicCurvesBecomeTwoOffCurvePoints) {
  SfntSpec spec;
  spec.glyphs = {"", ""};
  Font_Object *f = font(spec);
  ASSERT_NE(f, nullptr);
  // The method is swapped on this one loaded font, so the exporter gets cubic curves although the
  // font was built as TrueType with two empty glyphs.
  f->methods.getOutline = cubicOutline;
  std::string out = exported(f, options({1}));
  auto t = tablesOf(out);
  size_t g = t["glyf"].first;
  ASSERT_EQ(be16(out, g), 1);
  // The index of the last point, not a count, hence the <= in the loop below.
  uint16_t last = be16(out, g + 10);
  std::vector<int> on;
  for (int i = 0; i <= last; i++) on.push_back(static_cast<uint8_t>(out[g + 14 + i]) & 1);
  // (0,0) on, (300,0) on, two controls off, the end on (0,0 again: the curve closes the shape).
  ASSERT_GE(on.size(), 5u);
  // Five points are compared and more are allowed. The 1, 1, 0, 0, 1 pattern has the two off-curve
  // points in a row that a cubic is turned into; TrueType implies an on-curve point midway between
  // them.
  EXPECT_EQ(std::vector<int>(on.begin(), on.begin() + 5), (std::vector<int>{1, 1, 0, 0, 1}));
}

// Maps every code unit c in 0x100..0x80FF to its own range, which a 64 KB subtable cannot hold.
long scatteredMap(Font_Object *, const char16_t *chars, int32_t count, uint16_t, uint16_t *glyphs, uint16_t *,
                  int32_t *remaining) {
  for (int32_t i = 0; i < count; i++) {
    char16_t c = chars[i];
    // Codes one apart get glyphs two apart (0x100 to 1, 0x101 to 3), so no two neighbours share a
    // delta and each needs a segment of its own. The modulo keeps the glyphs at or below 0x7FFF,
    // inside the font's 0xA000.
    glyphs[i] = c >= 0x100 && c < 0x8100 ? static_cast<uint16_t>(1 + ((c - 0x100) * 2) % 0x8000) : 0;
  }
  *remaining = 0;
  return 0;
}
// Glyphs far above their codes go through the glyph array.
long highMap(Font_Object *, const char16_t *chars, int32_t count, uint16_t, uint16_t *glyphs, uint16_t *,
             int32_t *remaining) {
  // Three codes are mapped, 0x20 to 0x22, to glyphs 0x9020 to 0x9022; all others get glyph 0, the
  // missing glyph.
  for (int32_t i = 0; i < count; i++)
    glyphs[i] = chars[i] >= 0x20 && chars[i] < 0x23 ? static_cast<uint16_t>(0x9000 + chars[i]) : 0;
  *remaining = 0;
  return 0;
}

TEST_F(Subset, CmapsKeepWhatFitsAndUseTheGlyphArrayForFarGlyphs) {
  SfntSpec spec;
  // Large enough for glyph 0x9022 to exist. The loca needs one entry more than there are glyphs,
  // and all zeros make every glyph empty.
  spec.glyphCount = 0xA000;
  spec.loca.assign(0xA001, 0);
  Font_Object *f = font(spec);
  ASSERT_NE(f, nullptr);
  f->methods.mapCharsToGlyphs = scatteredMap;
  std::string out = exported(f, options({}, false));
  ASSERT_FALSE(out.empty());
  auto t = tablesOf(out);
  size_t sub = t["cmap"].first + 12;
  uint32_t length = be16(out, sub + 2), segs = be16(out, sub + 6) / 2;
  EXPECT_LE(length, 0xFFFFu);
  // 14 bytes of header and the 2-byte pad, then 8 bytes per segment, with no glyph array. The
  // length field has 16 bits, so at most (65535 - 16) / 8 = 8189 segments fit; more than 8000
  // shows that the table was filled up rather than cut far short.
  EXPECT_EQ(length, 16 + 8 * segs);
  EXPECT_GT(segs, 8000u);
  EXPECT_EQ(be16(out, sub + 14), 0x100);                    // lowest codes first
  EXPECT_EQ(be16(out, sub + 14 + 2 * (segs - 1)), 0xFFFF);  // and the closing segment
  f->methods.mapCharsToGlyphs = highMap;
  out = exported(f, options({}, false));
  t = tablesOf(out);
  sub = t["cmap"].first + 12;
  segs = be16(out, sub + 6) / 2;
  ASSERT_EQ(segs, 2u);
  // Two segments and three glyph ids: 16 + 16 + 6 = 38 bytes.
  EXPECT_EQ(be16(out, sub + 2), 16 + 8 * 2 + 2 * 3);
  // End and start codes take 2 * segs bytes each, which puts the deltas at sub + 24 and the range
  // offsets at sub + 28.
  size_t deltas = sub + 16 + 2 * segs * 2, ranges = deltas + 2 * segs;
  EXPECT_EQ(be16(out, deltas), 0);
  // The offset counts from its own field. The two fields take 4 bytes, so the array starts 4 bytes
  // after the first one, and the delta of 0 leaves its glyph ids as they are.
  EXPECT_EQ(be16(out, ranges), 4);  // from the field to the first glyph of the array
  EXPECT_EQ(be16(out, ranges + 4), 0x9020);
  EXPECT_EQ(be16(out, ranges + 8), 0x9022);
}

std::vector<uint16_t> glyphsOf(Font_Object *f, const std::u16string &text) { return mapAll(f, text); }

TEST_F(Subset, LiberationSansSubsetOpensInFontTools) {
  const std::string source = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  if (!std::filesystem::exists(source)) GTEST_SKIP();
  Font_Object *f = loadOne(source);
  ASSERT_NE(f, nullptr);
  std::vector<uint16_t> glyphs = glyphsOf(f, u"Hello");
  // The set goes in as the text gives it, unsorted and with the glyph of "l" twice; the sorting
  // below is for the script's arguments.
  std::string out = exported(f, options(glyphs));
  std::string path = tempDir("subset") + "/hello.ttf";
  writeFile(path, out);
  std::string ids;
  std::sort(glyphs.begin(), glyphs.end());
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
  for (uint16_t g : glyphs) ids += " " + std::to_string(g);
  // Error output is thrown away, so a script that fails to start gives an empty string, which
  // differs from "ok" and fails the test.
  EXPECT_EQ(run(std::string(kPython) + " '" + testsDir() + "/check_subset.py' '" + path + "' '" + source + "'" + ids +
                " 2>/dev/null"),
            "ok\n");
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST_F(Subset, CffFontSubsetsOpenInFontTools) {
  struct Case {
    std::string source;
    int member;
    std::u16string text;
  } cases[] = {{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0, u"Hello, Qg&"},
               {"/usr/share/fonts/opentype/urw-base35/D050000L.otf", 0, u"!(Nt"},  // dingbats at ASCII codes
               {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, u"\u65E5\u672C\u8A9E\u3042"}};
  for (const Case &c : cases) {
    // Each source is looked for on its own, so the cases that run depend on the fonts installed.
    if (!std::filesystem::exists(c.source)) continue;
    std::vector<Font_Object *> fonts;
    ASSERT_EQ(load(c.source, &fonts), 0) << c.source;
    // The index picks the font within a collection and is passed to the script as well, so that
    // both sides read the same member.
    Font_Object *f = fonts[static_cast<size_t>(c.member)];
    std::vector<uint16_t> glyphs = glyphsOf(f, c.text);
    // Glyph 0 stands for a missing character; a text the font cannot show would make the
    // comparison pointless.
    for (uint16_t g : glyphs) EXPECT_NE(g, 0) << c.source;
    std::string out = exported(f, options(glyphs));
    std::string path = tempDir("cffsubset") + "/subset.ttf";
    writeFile(path, out);
    std::string ids;
    for (uint16_t g : glyphs) ids += " " + std::to_string(g);
    EXPECT_EQ(run(std::string(kPython) + " '" + testsDir() + "/check_cff_subset.py' '" + path + "' '" + c.source +
                  "' " + std::to_string(c.member) + ids + " 2>/dev/null"),
              "ok\n")
        << c.source;
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  }
}

// A minimal PDF with one Identity-H Type 0 font per subset.
struct PdfFont {
  // Not owned. The page builder maps text through this font again for the content and the widths,
  // so the codes agree with the glyph ids in program.
  Font_Object *font;
  std::string program, toUnicode;
  std::u16string text;
};

std::string hex(const std::vector<uint16_t> &glyphs) {
  std::string s;
  char b[8];
  for (uint16_t g : glyphs) {
    // Identity-H reads two bytes per character, so every glyph takes exactly four digits: 36
    // becomes 0024.
    snprintf(b, sizeof b, "%04X", g);
    s += b;
  }
  return s;
}

std::string onePagePdf(const std::vector<PdfFont> &fonts) {
  std::vector<std::string> objects;  // object n + 1
  std::string content, fontRefs;
  // Objects 1 to 3 are the catalog, the page tree and the page. Each font then takes five numbers
  // in a row: Type 0 font, descendant, descriptor, ToUnicode and program. Two fonts use 4 to 13
  // and the content is 14. The push_back calls below must keep this order, since references are
  // written as numbers.
  int base = 4;
  for (size_t i = 0; i < fonts.size(); i++) {
    int type0 = base + 5 * static_cast<int>(i);
    fontRefs += "/F" + std::to_string(i) + " " + std::to_string(type0) + " 0 R ";
    // Line i has its origin at x = 20 and y = 140 - 60 * i in points. The test repeats these
    // numbers when it places the engine's text, so change both together.
    content += "BT /F" + std::to_string(i) + " 24 Tf 20 " + std::to_string(140 - 60 * static_cast<int>(i)) + " Td <" +
               hex(mapAll(fonts[i].font, fonts[i].text)) + "> Tj ET\n";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /Font << " + fontRefs +
                    ">> >> /Contents " + std::to_string(base + 5 * static_cast<int>(fonts.size())) + " 0 R >>");
  for (size_t i = 0; i < fonts.size(); i++) {
    int type0 = base + 5 * static_cast<int>(i);
    const PdfFont &pf = fonts[i];
    // A subset's name starts with six capitals and a plus sign, here ABCDEA+Font0 and
    // ABCDEB+Font1.
    std::string name = "/ABCDE" + std::string(1, static_cast<char>('A' + i)) + "+Font" + std::to_string(i);
    std::string widths = "[";
    for (uint16_t g : mapAll(pf.font, pf.text)) {
      int32_t m[2];
      Font_Object_getGlyphMetrics(pf.font, g, m);
      // The advance is scaled from 16384 units per em to the 1000 that PDF widths use: 8192
      // becomes 500.
      widths += std::to_string(g) + " [" + std::to_string(m[0] * 1000 / 16384) + "] ";
    }
    widths += "]";
    objects.push_back("<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H /DescendantFonts [" +
                      std::to_string(type0 + 1) + " 0 R] /ToUnicode " + std::to_string(type0 + 3) + " 0 R >>");
    // With the identity map a code from the content is used directly as a glyph id, which works
    // because the subset does not renumber glyphs.
    objects.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                      std::to_string(type0 + 2) + " 0 R /CIDToGIDMap /Identity /W " + widths + " >>");
    objects.push_back("<< /Type /FontDescriptor /FontName " + name +
                      " /Flags 32 /FontBBox [-1000 -300 2000 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 "
                      "/CapHeight 700 /StemV 80 /FontFile2 " +
                      std::to_string(type0 + 4) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(pf.toUnicode.size()) + " >>\nstream\n" + pf.toUnicode +
                      "\nendstream");
    objects.push_back("<< /Length " + std::to_string(pf.program.size()) + " /Length1 " +
                      std::to_string(pf.program.size()) + " >>\nstream\n" + pf.program + "\nendstream");
  }
  // The content already ends with a newline that Length counts, so none is added before endstream,
  // unlike in the streams above.
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    // Taken before the object is appended, so it is the offset of its "n 0 obj" line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    // A cross-reference entry must be exactly 20 bytes, which the space before the newline
    // completes, because readers jump to entries by multiplication.
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A plain scan converter standing in for the raster library: paths (design units through the figure's
// transform into 1/256 pixels) are flattened and filled by the non-zero rule at 4 x 4 samples per pixel.
struct GreyPage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> ink;  // 0 white .. 255 black
};
// The page fillFigure draws on. It must be set before any text is rendered, as fillFigure uses it
// without a check.
GreyPage *gPage = nullptr;
constexpr int32_t kSub = 256;

struct Flattener {
  // Points in pixels. Contours are stored open; fillFigure joins the last point to the first.
  std::vector<std::vector<std::pair<double, double>>> contours;
  Wasp_Transform t{};
  std::pair<double, double> map(int32_t x, int32_t y) const {
    // The matrix is 16.16 while tx and ty are already in 1/256 pixels, so the offset is added
    // after the division. With a = 65536, b and c 0 and no offset, x = 512 lands at pixel 2.
    double px = (static_cast<double>(t.a) * x + static_cast<double>(t.c) * y) / 65536.0 + t.tx;
    double py = (static_cast<double>(t.b) * x + static_cast<double>(t.d) * y) / 65536.0 + t.ty;
    return {px / kSub, py / kSub};
  }
};
long flatMove(const int32_t *p, void *u, const int32_t *, const int32_t *) {
  auto *f = static_cast<Flattener *>(u);
  f->contours.push_back({f->map(p[0], p[1])});
  return 0;
}
long flatLine(const int32_t *p, void *u, const int32_t *, const int32_t *) {
  auto *f = static_cast<Flattener *>(u);
  if (!f->contours.empty()) f->contours.back().push_back(f->map(p[0], p[1]));
  return 0;
}
long flatQuad(const int32_t *p, void *u, const int32_t *prev, const int32_t *) {
  auto *f = static_cast<Flattener *>(u);
  if (f->contours.empty() || prev == nullptr) return 0;
  // Eight chords. k starts at 1 because the curve's start, prev, is already in the contour, and k
  // = 8 gives t = 1, the end point itself. Halfway the weights are 0.25, 0.5 and 0.25.
  for (int k = 1; k <= 8; k++) {
    double t = k / 8.0, a = (1 - t) * (1 - t), b = 2 * t * (1 - t), c = t * t;
    f->contours.back().push_back(f->map(static_cast<int32_t>(a * prev[0] + b * p[0] + c * p[2]),
                                        static_cast<int32_t>(a * prev[1] + b * p[1] + c * p[3])));
  }
  return 0;
}
long flatCubic(const int32_t *p, void *u, const int32_t *prev, const int32_t *) {
  auto *f = static_cast<Flattener *>(u);
  if (f->contours.empty() || prev == nullptr) return 0;
  // The same with two control points and twelve chords; halfway the weights are 0.125, 0.375,
  // 0.375 and 0.125.
  for (int k = 1; k <= 12; k++) {
    double t = k / 12.0, a = (1 - t) * (1 - t) * (1 - t), b = 3 * t * (1 - t) * (1 - t), c = 3 * t * t * (1 - t),
           d = t * t * t;
    f->contours.back().push_back(f->map(static_cast<int32_t>(a * prev[0] + b * p[0] + c * p[2] + d * p[4]),
                                        static_cast<int32_t>(a * prev[1] + b * p[1] + c * p[3] + d * p[5])));
  }
  return 0;
}

long fillFigure(const Font_RasterFigure *figure, uint32_t, const Font_Box *, void *) {
  if (figure->kind != 1) return 0;
  Flattener f;
  f.t = figure->transform;
  Wasp_Path_ElementFns fns{};
  fns.fns[Wasp_Path_Move] = flatMove;
  fns.fns[Wasp_Path_Line] = flatLine;
  fns.fns[Wasp_Path_Quadratic] = flatQuad;
  fns.fns[Wasp_Path_Cubic] = flatCubic;
  long err = Wasp_Path_processElements(figure->path, &fns, &f);
  if (err != 0) return err;
  GreyPage &page = *gPage;
  for (int32_t row = 0; row < page.height * 4; row++) {
    // Samples lie at the middle of each quarter row: row 0 is at y = 0.125.
    double y = (row + 0.5) / 4;
    std::vector<std::pair<double, int>> crossings;
    for (const auto &c : f.contours)
      for (size_t i = 0; i < c.size(); i++) {
        auto a = c[i], b = c[(i + 1) % c.size()];
        // An edge counts when exactly one end is at or before the sample line. This skips
        // horizontal edges, which would divide by zero below, and counts a corner on the line once
        // where the outline passes through it.
        if ((a.second <= y) == (b.second <= y)) continue;
        double x = a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second);
        crossings.push_back({x, a.second < b.second ? 1 : -1});
      }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); i++) {
      winding += crossings[i].second;
      if (winding == 0) continue;
      // Covers the samples whose centre (sx + 0.5) / 4 lies in the span. From x = 1 to x = 2 that
      // is sx 4 to 7, the four samples of pixel 1.
      for (int32_t sx = static_cast<int32_t>(std::ceil(crossings[i].first * 4 - 0.5));
           sx < crossings[i + 1].first * 4 - 0.5 && sx < page.width * 4; sx++) {
        if (sx < 0) continue;
        uint8_t &px = page.ink[static_cast<size_t>(row / 4) * page.width + sx / 4];
        // Sixteen samples of 16 make 256, so a fully covered pixel is capped at 255 instead of
        // wrapping to 0.
        px = static_cast<uint8_t>(std::min(255, px + 16));
      }
    }
  }
  return 0;
}
const Font_RasterOps kScanOps = {nullptr, nullptr, nullptr, nullptr, fillFigure};

// The page as pdftoppm draws it, grey, as ink 0..255.
GreyPage readPgm(const std::string &path) {
  GreyPage page;
  std::string data = readFile(path);
  std::istringstream in(data);
  std::string magic;
  int maxValue = 0;
  in >> magic >> page.width >> page.height >> maxValue;
  // A single whitespace byte separates the header from the pixels; left unread, it would shift the
  // whole image by one.
  in.get();
  size_t at = static_cast<size_t>(in.tellg());
  // Another format or too little data gives a page of width 0, which the caller asserts on.
  if (magic != "P5" || data.size() < at + static_cast<size_t>(page.width) * page.height) return GreyPage{};
  page.ink.resize(static_cast<size_t>(page.width) * page.height);
  for (size_t i = 0; i < page.ink.size(); i++)
    page.ink[i] = static_cast<uint8_t>(255 - static_cast<uint8_t>(data[at + i]));
  return page;
}

TEST_F(Subset, OnePagePdfWithTwoSubsetsExtractsItsText) {
  const std::string latin = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  const std::string hangul = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
  if (!std::filesystem::exists(latin) || !std::filesystem::exists(hangul) || run("command -v qpdf pdftotext").empty())
    GTEST_SKIP();
  std::vector<PdfFont> fonts = {{loadOne(latin), "", "", u"Hello world"},
                                {loadOne(hangul), "", "", u"\uC548\uB155 \uD558\uC138\uC694"}};
  for (PdfFont &pf : fonts) {
    ASSERT_NE(pf.font, nullptr);
    pf.program = exported(pf.font, options(mapAll(pf.font, pf.text)));
    // This call takes no options, so the CMap covers the font's own mappings and not just the
    // subset's glyphs.
    ASSERT_EQ(Font_Object_exportCMap(pf.font, appendBytes, &pf.toUnicode, nullptr, nullptr), 0);
  }
  std::string dir = tempDir("subsetpdf");
  std::string path = dir + "/page.pdf";
  writeFile(path, onePagePdf(fonts));
  std::string check = run("qpdf --check '" + path + "' 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  std::string text = run("pdftotext -q '" + path + "' - 2>&1");
  EXPECT_NE(text.find("Hello world"), std::string::npos) << text;
  EXPECT_NE(text.find("\xEC\x95\x88\xEB\x85\x95 \xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94"), std::string::npos) << text;

  // The same page drawn by the engine at 100 dpi (paths through the stand-in scan converter) against
  // pdftoppm: ink decided at half grey may differ only along glyph edges.
  run("pdftoppm -r 100 -gray '" + path + "' '" + dir + "/page' 2>&1");
  std::string pgm;
  // pdftoppm adds a page number to the given prefix, so the file is found by its extension.
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".pgm") pgm = entry.path().string();
  GreyPage reference = readPgm(pgm);
  ASSERT_GT(reference.width, 0) << pgm;
  GreyPage engine;
  engine.width = reference.width;
  engine.height = reference.height;
  engine.ink.assign(reference.ink.size(), 0);
  gPage = &engine;
  Font_installRaster(&kScanOps);
  Font_Handle *handles[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; i++) {
    // A handle over exactly the font the subset came from.
    ASSERT_EQ(Font_OpenFont_createCounted(ctx_->font, fonts[i].font, &openFonts_[i]), 0);
    // The handle is built by hand and zeroed, with one font in it, so that text cannot fall back
    // to a font other than the one in the PDF.
    handles[i] = static_cast<Font_Handle *>(Pal_Mem_calloc(1, sizeof(Font_Handle)));
    handles[i]->state = ctx_->font;
    Wasp_Transform_setId(&handles[i]->transform);
    handles[i]->fonts[0] = openFonts_[i];
    handles[i]->count = handles[i]->foundCount = 1;
    handles[i]->refCount = 1;
    Font_RenderTarget target{};
    target.resolution = 100;
    Wasp_Transform_setId(&target.transform);
    // Text space (16.16 inches, y up) to 1/256 pixels of the page (y down), at the line's origin.
    Wasp_Transform place{100 * kSub, 0, 0, -100 * kSub, 20 * 100 * kSub / 72, (200 - (140 - 60 * i)) * 100 * kSub / 72};
    ASSERT_EQ(Font_renderText(handles[i], 24 * 65536, Font_Flag_NoMasks, nullptr, fonts[i].text.data(),
                              static_cast<int32_t>(fonts[i].text.size()), 0, 0, &place, nullptr, &target),
              0);
  }
  // The page is a local variable, so the raster and the pointer to it are both reset once drawing
  // is done.
  Font_installRaster(nullptr);
  gPage = nullptr;
  // Tolerance: the total ink within 3 %, and fewer than 15 % of the pixels that either side inks apart
  // by more than half grey (the two scan converters place edges up to about half a pixel apart).
  int64_t inkEngine = 0, inkReference = 0;
  size_t union_ = 0, apart = 0;
  for (size_t k = 0; k < engine.ink.size(); k++) {
    inkEngine += engine.ink[k];
    inkReference += reference.ink[k];
    // Pixels blank on both sides are left out; the empty paper would otherwise hide differences in
    // the glyphs.
    if (engine.ink[k] == 0 && reference.ink[k] == 0) continue;
    union_++;
    apart += std::abs(engine.ink[k] - reference.ink[k]) > 128;
  }
  // Guards the ratios below against an almost blank reference: 100000 is the ink of about 392 full
  // pixels.
  ASSERT_GT(inkReference, 100000);
  // With this variable set, the engine's page is written to the path it names, with ink turned
  // back into grey where 255 is white.
  if (getenv("QZ_DUMP_PAGE") != nullptr) {
    std::string out = "P5\n" + std::to_string(engine.width) + " " + std::to_string(engine.height) + "\n255\n";
    for (uint8_t v : engine.ink) out.push_back(static_cast<char>(255 - v));
    writeFile(getenv("QZ_DUMP_PAGE"), out);
  }
  // Percentages are compared by multiplying both sides, which avoids rounding: a reference of
  // 1000000 allows a difference below 30000.
  EXPECT_LT(std::abs(inkEngine - inkReference) * 100, inkReference * 3) << inkEngine << " against " << inkReference;
  EXPECT_LT(apart * 100, union_ * 15) << apart << " of " << union_;
  for (int i = 0; i < 2; i++) {
    // The handle came from calloc and is freed as plain memory, so the open font it points to is
    // released separately.
    Pal_Mem_free(handles[i]);
    Font_OpenFont_destroyCounted(ctx_->font, openFonts_[i]);
    openFonts_[i] = nullptr;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
