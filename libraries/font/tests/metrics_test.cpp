// Base-14 core metrics against the URW AFM files they were packed from, fonts without metrics, blocks
// unpacked on first use and let go with their last font, damaged metrics files, and the metric-only
// aliases of the library.
#include "testsupport/testsupport.h"
#include <cstring>
#include <map>
#include <sstream>

#include "font/font_errors.h"
#include "font/font_handle.h"
#include "font/font_measure.h"
#include "font/font_metrics.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

struct Afm {
  std::map<std::string, int> widths;  // by glyph name
  std::map<std::string, int> codes;   // by glyph name, for encoded glyphs
  // Keyed by left then right glyph name, so the order of a pair matters. Values are thousandths of
  // an em, and a negative one pulls the pair together.
  std::map<std::pair<std::string, std::string>, int> kerns;
};

// Each line is told apart by its first word: "C" lines give a glyph's width, "KPX" lines a kerning
// pair, and other lines are passed over. Fields are read by position between blanks, so the
// semicolons must stand as words of their own.
Afm readAfm(const std::string &name) {
  Afm afm;
  std::istringstream in(readFile("/usr/share/fonts/type1/urw-base35/" + name + ".afm"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "C") {
      int code = 0, width = 0;
      std::string semi, wx, n, glyph;
      // "C 65 ; WX 667 ; N A ;" puts 65 in code, 667 in width and "A" in glyph; semi, wx and n
      // only swallow the words between. What follows on the line is not read.
      words >> code >> semi >> wx >> width >> semi >> n >> glyph;
      afm.widths[glyph] = width;
      // A glyph outside the font's encoding carries code -1; it keeps its width but gets no code.
      if (code >= 0) afm.codes[glyph] = code;
    } else if (key == "KPX") {
      std::string a, b;
      int v = 0;
      words >> a >> b >> v;
      afm.kerns[{a, b}] = v;
    }
  }
  return afm;
}

// Glyph names that stand for one ASCII letter or digit.
std::map<std::string, char16_t> asciiNames() {
  std::map<std::string, char16_t> out;
  for (char c = 'A'; c <= 'Z'; c++) out[std::string(1, c)] = static_cast<char16_t>(c);
  for (char c = 'a'; c <= 'z'; c++) out[std::string(1, c)] = static_cast<char16_t>(c);
  // Letters are their own glyph names, but digits are spelled out, so '7' has to be entered under
  // "seven".
  const char *digits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  for (int i = 0; i < 10; i++) out[digits[i]] = static_cast<char16_t>('0' + i);
  return out;
}

class CoreMetrics : public RomFontTest {
 protected:
  // A name that is not a core font still returns 0 and leaves the entry null, so callers check the
  // pointer. The entry belongs to the context's metrics and is not released here.
  Font_Metrics_Core *core(const char *name) {
    Font_Metrics_Core *entry = nullptr;
    EXPECT_EQ(Font_Metrics_getCoreMetrics(ctx_, ctx_->font->metrics, ctx_->font->libraryUrl, name, &entry), 0);
    return entry;
  }
  // Widths and kerned widths of codes through a core entry, as a synthesised font asks for them.
  std::vector<uint16_t> widths(Font_Metrics_Core *c, const std::u16string &codes, bool kern = false) {
    // A zeroed font is enough for these calls: they are handed the core entry through priv[0], and
    // nothing else is set.
    Font_Object font{};
    font.priv[0] = c;
    // The codes themselves serve as glyph ids, and the zero cells assign each of them to font
    // index 0, the index passed to the calls below.
    std::vector<uint16_t> glyphs(codes.begin(), codes.end()), cells(codes.size(), 0), advances(codes.size(), 0);
    // Starting at 5 rather than 0 shows that getWidths really writes the bearings.
    std::vector<int16_t> bearings(codes.size(), 5);
    EXPECT_EQ(c->getWidths(&font, glyphs.data(), static_cast<int32_t>(glyphs.size()), 0, cells.data(),
                           bearings.data(), advances.data(), nullptr),
              0);
    for (int16_t b : bearings) EXPECT_EQ(b, 0);
    if (kern) {
      // Kerning changes the advances in place, so it must come after getWidths has filled them.
      EXPECT_EQ(c->applyKerns(&font, glyphs.data(), static_cast<int32_t>(glyphs.size()), 0, cells.data(),
                              advances.data()),
                0);
    }
    return advances;
  }
};

TEST_F(CoreMetrics, LatinWidthsAndKerningMatchTheAfms) {
  // Helvetica-Oblique is held against the upright face's AFM, since slanting the letters leaves
  // widths and kerning as they are.
  const std::pair<const char *, const char *> fonts[] = {
      {"Helvetica", "NimbusSans-Regular"},      {"Helvetica-Bold", "NimbusSans-Bold"},
      {"Helvetica-Oblique", "NimbusSans-Regular"}, {"Times-Roman", "NimbusRoman-Regular"},
      {"Times-Bold", "NimbusRoman-Bold"},        {"Times-Italic", "NimbusRoman-Italic"},
      {"Times-BoldItalic", "NimbusRoman-BoldItalic"}};
  std::map<std::string, char16_t> names = asciiNames();
  for (const auto &[core14, afmName] : fonts) {
    Afm afm = readAfm(afmName);
    Font_Metrics_Core *c = core(core14);
    ASSERT_NE(c, nullptr) << core14;
    ASSERT_NE(c->getWidths, nullptr) << core14;
    for (const auto &[glyph, code] : names) {
      // Advances are in 1/16384 em and the division truncates: a width of 667 becomes 667 * 16384
      // / 1000 = 10928.
      EXPECT_EQ(widths(c, std::u16string(1, code))[0], afm.widths.at(glyph) * 16384 / 1000) << core14 << " " << glyph;
    }
    int checked = 0;
    for (const auto &[pair, value] : afm.kerns) {
      // The count() test comes first because operator[] on a missing name would insert it with
      // code 0 and let later pairs through.
      if (!names.count(pair.first) || !names.count(pair.second)) continue;
      std::u16string two = {names[pair.first], names[pair.second]};
      std::vector<uint16_t> plain = widths(c, two), kerned = widths(c, two, true);
      // The whole adjustment lands on the first glyph of the pair: -71 becomes -71 * 16384 / 1000
      // = -1163, truncated towards zero, and the second advance stays as it was.
      EXPECT_EQ(static_cast<int>(kerned[0]) - plain[0], value * 16384 / 1000) << core14 << " " << pair.first << pair.second;
      EXPECT_EQ(kerned[1], plain[1]);
      checked++;
    }
    // Guards against an empty pass: if no pair survived the name filter, the loop above would
    // check nothing and still succeed.
    EXPECT_GT(checked, 50) << core14;
  }
  EXPECT_EQ(readAfm("NimbusSans-Regular").kerns.at({"A", "V"}), -71);
  // Codes below 32 and codes no range holds take the fixed width.
  EXPECT_EQ(widths(core("Helvetica"), u"\u0009\uE000"), (std::vector<uint16_t>{9830, 9830}));
}

TEST_F(CoreMetrics, CourierIsFixedAndTheSymbolFontsHaveNoKerning) {
  Font_Metrics_Core *courier = core("Courier-BoldOblique");
  ASSERT_NE(courier, nullptr);
  // 9830 is 600 * 16384 / 1000, truncated. The ideograph gets the same width as the letters.
  EXPECT_EQ(widths(courier, u"iW\u4E00"), (std::vector<uint16_t>{9830, 9830, 9830}));
  EXPECT_EQ(courier->bbox.xMin, -933);
  Afm symbol = readAfm("StandardSymbolsPS");
  Font_Metrics_Core *s = core("Symbol");
  ASSERT_NE(s, nullptr);
  uint16_t alpha = static_cast<uint16_t>(symbol.widths.at("Alpha") * 16384 / 1000);
  // The byte code, its private-use form and the Greek letter measure alike.
  EXPECT_EQ(widths(s, u"A\uF041\u0391"), (std::vector<uint16_t>{alpha, alpha, alpha}));
  Afm dingbats = readAfm("D050000L");
  // The spelling with a capital B is the one the lookup knows; names differing only in case are
  // not matched, as the last checks show.
  Font_Metrics_Core *d = core("ZapfDingBats");
  ASSERT_NE(d, nullptr);
  // "a1" is the AFM's name for the glyph at byte 0x21, '!', which is U+2701 in Unicode.
  uint16_t scissors = static_cast<uint16_t>(dingbats.widths.at("a1") * 16384 / 1000);
  EXPECT_EQ(widths(d, u"!\u2701"), (std::vector<uint16_t>{scissors, scissors}));
  Font_Object font{};
  font.priv[0] = d;
  // The advances start at 1 so that a change would show: applyKerns can be called on a font
  // without pairs, and it succeeds and leaves them alone.
  uint16_t glyphs[2] = {0x21, 0x22}, cells[2] = {0, 0}, advances[2] = {1, 1};
  EXPECT_EQ(d->applyKerns(&font, glyphs, 2, 0, cells, advances), 0);
  EXPECT_EQ(advances[0], 1);
  EXPECT_EQ(core("ZapfDingbats"), nullptr);  // not one of the 14 spellings
  EXPECT_EQ(core("Arial"), nullptr);
}

TEST_F(CoreMetrics, UnpacksOnFirstUseAndLetsGoWithTheLastFont) {
  const char *names[] = {"Times-Roman"};
  Font_Handle *h = nullptr;
  ASSERT_EQ(Font_open(ctx_, names, nullptr, 1, 3, nullptr, &h), 0);
  EXPECT_EQ(ctx_->font->metrics->file, nullptr);  // no core metrics asked for: the file stays unread
  Font_close(h);
  ASSERT_EQ(Font_open(ctx_, names, nullptr, 1, 3 | Font_Attr_CoreMetrics, nullptr, &h), 0);
  // Index 9 has to be the slot of Times-Roman, so reordering the core table breaks these checks.
  // The slot is read directly because looking it up through core() would set the entry up by
  // itself.
  Font_Metrics_Core *c = &ctx_->font->metrics->core[9];
  EXPECT_EQ(c->useCount, 1);
  EXPECT_NE(c->widthIndex, nullptr);
  Font_close(h);
  // The handle held the only use, so closing it brings the count to 0, frees the unpacked tables
  // and clears setUp.
  EXPECT_EQ(c->useCount, 0);
  EXPECT_EQ(c->widthIndex, nullptr);
  EXPECT_EQ(c->setUp, 0u);
  EXPECT_NE(ctx_->font->metrics->file, nullptr);  // the file and the shared tables stay
}

TEST(CoreMetricsFile, DamagedOrMissingFilesAreReportedOrLeaveTheRealFont) {
  // This test builds its own context instead of using the fixture, and takes it down at the end in
  // the reverse order: file systems, threads, then the context's memory.
  WenaxContext *ctx = Wenax_newContext();
  ASSERT_EQ(Pal_Thread_initialise(ctx), 0);
  ASSERT_EQ(Fs_initialise(ctx, Fs_Systems_registerLegacy), 0);
  std::string dir = tempDir("bfm");
  std::string good = readFile(qz_test::sourceDir() + "/libraries/font/library/psbase14.bfm");
  // The cases below cut the file at 100 bytes and overwrite its last 40, so a shorter file would
  // make the offsets meaningless.
  ASSERT_GT(good.size(), 200u);
  // "available" says whether a file is written at all, "refused" whether at least one of the
  // lookups must return an error.
  const struct {
    std::string bytes;
    bool available;
    bool refused;
  } cases[] = {
      {"", false, false},                                         // no file: no core metrics
      {good, true, false},
      {good.substr(0, 100), true, true},                          // cut short
      {std::string(good).replace(good.size() - 40, 40, 40, 'x'), true, true},  // a damaged zlib block
  };
  for (const auto &c : cases) {
    // Clearing the previous case's file keeps the runs independent, and gives the first case a
    // directory without one.
    std::filesystem::remove(dir + "/psbase14.bfm");
    if (c.available) writeFile(dir + "/psbase14.bfm", c.bytes);
    UrlPtr url(fileUrl(dir + "/"));
    Font_Metrics *m = nullptr;
    // Creation succeeds even for a damaged file: it only records that a file is there. Damage
    // comes to light when an entry is looked up and unpacked.
    ASSERT_EQ(Font_Metrics_create(ctx, &m, url.get()), 0);
    EXPECT_EQ(m->available, c.available ? 1u : 0u);
    bool refused = false;
    for (const char *name : {"Helvetica", "Times-BoldItalic", "Symbol", "ZapfDingBats"}) {
      Font_Metrics_Core *entry = nullptr;
      long err = Font_Metrics_getCoreMetrics(ctx, m, url.get(), name, &entry);
      // Errors are gathered over all four names, since damage at the end of the file need not
      // touch every font's block.
      refused = refused || err != 0;
      if (err == 0) {
        ASSERT_NE(entry, nullptr);
        // Without a file the lookup still succeeds and hands out an entry, but its getWidths stays
        // null; that is how a caller learns there are no core metrics to use.
        EXPECT_EQ(entry->getWidths != nullptr, c.available) << name;
      }
    }
    EXPECT_EQ(refused, c.refused) << c.bytes.size();
    Font_Metrics_destroy(m);
  }
  std::filesystem::remove_all(dir);
  Fs_finalise(ctx, Fs_Systems_registerLegacy);
  Pal_Thread_finalise(ctx);
  Pal_Mem_free(ctx);
}

class Aliases : public RomFontTest {};

TEST_F(Aliases, AKoreanFamilyLoadsItsAliasOnFirstUse) {
  UrlPtr nanum(fileUrl("/usr/share/fonts/truetype/nanum"));
  ASSERT_EQ(Font_installFonts(ctx_, nanum.get()), 0);
  const char *names[] = {"한양중고딕"};
  Font_Handle *h = nullptr;
  ASSERT_EQ(Font_open(ctx_, names, nullptr, 1, 3, nullptr, &h), 0);
  Font_Object *alias = h->fonts[0]->font;
  ASSERT_EQ(alias->kind, Font_Kind_MetricAlias);
  EXPECT_EQ(alias->base, nullptr);  // nothing borrowed yet
  // The arrays returned by the width calculation are shared work space of the font state, so the
  // lock is held until they have been copied into vectors.
  ASSERT_EQ(Font_State_lock(ctx_->font), 0);
  uint16_t *glyphs = nullptr, *advances = nullptr, *indices = nullptr;
  int32_t count = 0;
  const std::u16string text = u"A\uAC00";
  ASSERT_EQ(Font_calculateWidths(h, 0, text.data(), 2, &indices, &glyphs, nullptr, nullptr, &advances, nullptr,
                                 nullptr, nullptr, nullptr, &count),
            0);
  std::vector<uint16_t> got(advances, advances + count), ids(glyphs, glyphs + count);
  Font_State_unlock(ctx_->font);
  // The borrowed font is two links away: alias->base is filled in by the first measurement, and
  // the base of that is the font whose names match the family.
  ASSERT_NE(alias->base, nullptr);
  ASSERT_NE(alias->base->base, nullptr);
  EXPECT_TRUE(Font_Match_matchFamilies(alias->base->base->names, "k-gothic")) << alias->base->base->names;
  EXPECT_EQ(alias->unitsPerEm, 1000);
  EXPECT_NE(ids[0], 0);
  EXPECT_NE(ids[1], 0);
  EXPECT_EQ(got[1], 16384);  // not among the rows: the default of 1000/1000 em
  // The alias draws with the borrowed glyph ids, so it has all the borrowed glyphs: a PDF width array, which
  // runs over them, gives the syllable (far beyond the file's 216 rows) its advance.
  EXPECT_GT(ids[1], 216);
  EXPECT_EQ(Font_Object_getNumberOfGlyphs(alias), Font_Object_getNumberOfGlyphs(alias->base->base));
  int32_t scaled[2] = {0, 0};
  EXPECT_EQ(Font_Object_getScaledGlyphMetrics(alias, ids[1], 1000, scaled), 0);
  // At a size of 1000 the one-em default comes back as 1000.
  EXPECT_EQ(scaled[0], 1000);
  // 'A' takes the alias's row, which came from NanumGothic's advance in thousandths.
  std::string bytes = readFile(qz_test::sourceDir() + "/libraries/font/library/HYJGD.ef2");
  // The walk follows two length-prefixed blocks: a 32-bit length n at 56 and its bytes, then a
  // length l at 60 + n and its bytes. Rows begin at 64 + n + l, so n = 20 and l = 8 would put them
  // at 92. Each row is 6 bytes, with the character first and its advance in thousandths second.
  uint32_t n = 0, l = 0;
  memcpy(&n, bytes.data() + 56, 4);
  memcpy(&l, bytes.data() + 60 + n, 4);
  for (size_t at = 64 + n + l; at + 6 <= bytes.size(); at += 6) {
    uint16_t row[3];
    memcpy(row, bytes.data() + at, 6);
    if (row[0] == u'A') {
      EXPECT_EQ(got[0], row[1] * 16384 / 1000);
    }
  }
  // Minimising lets the borrowed font go; the next use loads it again.
  Font_Local_minimise(ctx_->font->local);
  EXPECT_EQ(alias->base, nullptr);
  int32_t m[2];
  // Asking at size 0x4000, which is 16384, returns the advance in 1/16384 em, so the one-em
  // default reads 16384 again. The handle stays usable across the minimising.
  ASSERT_EQ(Font_getMetrics(h, u'\uAC00', 0x4000, m), 0);
  EXPECT_EQ(m[0], 16384);
  Font_close(h);
}

TEST_F(Aliases, RefusesDamagedAliasFiles) {
  std::string good = readFile(qz_test::sourceDir() + "/libraries/font/library/HYSMJ.ef2");
  std::string dir = tempDir("ef2");
  // In turn: a wrong signature, a file that ends before the length at 56, a length of 0x7FFFFFFF
  // running past the end, and a length of zero. The untouched file comes last and must load, which
  // shows that the edits cause the refusals. The explicit count of 4 is needed because a plain
  // literal would end at its first zero byte.
  const std::pair<std::string, long> cases[] = {
      {"EF3" + good.substr(3), Font_Err_BadAlias},
      {good.substr(0, 40), Font_Err_BadAlias},
      {good.substr(0, 56) + std::string("\xff\xff\xff\x7f", 4) + good.substr(60), Font_Err_BadAlias},
      {good.substr(0, 56) + std::string("\0\0\0\0", 4) + good.substr(60), Font_Err_BadAlias},
      {good, 0},
  };
  for (const auto &[bytes, error] : cases) {
    writeFile(dir + "/a.ef2", bytes);
    long err = 0;
    loadOne(dir + "/a.ef2", &err);
    EXPECT_EQ(err, error) << bytes.size();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
