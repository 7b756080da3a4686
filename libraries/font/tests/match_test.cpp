// Font matching and handles over the compiled-in library: exact families and weights, aliases, symbol
// classes and their fallbacks, the font limit, shared open fonts and language re-ranking.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "font/font_errors.h"
#include "font/font_handle.h"
#include "font/font_lang.h"
#include "font/font_local.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

class Match : public RomFontTest {
 protected:
  // A failed open is recorded without ending the test, so callers check for null before reading
  // the handle. The handle belongs to the caller, who must pass it to Font_close.
  Font_Handle *open(std::vector<const char *> names, int32_t attributes, const uint8_t *classes = nullptr) {
    Font_Handle *h = nullptr;
    EXPECT_EQ(Font_open(ctx_, names.data(), classes, static_cast<int>(names.size()), attributes, nullptr, &h), 0);
    return h;
  }
  static bool carries(const Font_Object *f, const char *name) {
    return f != nullptr && Font_Match_matchFamilies(f->names, name);
  }
};

TEST_F(Match, FindsFamiliesByNameAndWeight) {
  // The low four bits of the attributes are the weight, 3 for regular and 6 for bold, and 0x100 is
  // italic; 0x106 therefore asks for bold italic.
  const struct {
    const char *family;
    int32_t attributes;
    const char *first;  // a name the first font carries
    int32_t style;
  } cases[] = {
      {"Arial", 6, "LiberationSans-Bold", 6},
      {"Arial", 3, "LiberationSans-Regular", 3},
      {"Calibri", 0x106, "Carlito-BoldItalic", 0x106},
      {"Times New Roman", 0x103, "LiberationSerif-Italic", 0x103},
      {"courier new", 3, "LiberationMono-Regular", 3},
      {"Verdana", 3, "T058-Regular", 3},       // through "Verdana:Tahoma,..."
      {"Helvetica", 6, "LiberationSans-Bold", 6},
      {"Arial Narrow", 6, "NimbusSansNarrow-Bold", 6},
      {"Nothing Like It", 3, "LiberationSans-Regular", 3},  // "*:sans-serif"
  };
  for (const auto &c : cases) {
    Font_Handle *h = open({c.family}, c.attributes);
    ASSERT_NE(h, nullptr) << c.family;
    ASSERT_GT(h->count, 0);
    Font_Object *first = h->fonts[0]->font;
    EXPECT_TRUE(carries(first, c.first)) << c.family << " gave " << first->names;
    EXPECT_EQ(first->styleAttributes, c.style) << c.family;
    // One family gives one found font even for the unknown name, because the font reached through
    // the wildcard alias counts as found and not as a fallback.
    EXPECT_EQ(Font_getNumFoundFonts(h), 1) << c.family;
    Font_close(h);
  }
}

TEST_F(Match, ABoldRequestFallsBackToTheRegularOnlyThroughAnEquivalent) {
  // Tahoma has no bold italic: step 0 refuses the bold face's distance, step 1 accepts the family.
  Font_Handle *h = open({"Tahoma"}, 0x106);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(carries(h->fonts[0]->font, "T058-Bold"));
  Font_close(h);
  // Weight 6 against weight 3 is a distance of 768 by the scoring that MatchScore checks, yet the
  // font carrying the name is still preferred to a bold font of another family.
  Font_Handle *symbol = open({"Symbol"}, 6);  // exists in regular weight only
  ASSERT_NE(symbol, nullptr);
  EXPECT_TRUE(carries(symbol->fonts[0]->font, "Symbols"));
  Font_close(symbol);
}

TEST_F(Match, SymbolFontsAdmitOnlyTheirOwnSymbolFallback) {
  Font_Handle *h = open({"Wingdings"}, 3);
  ASSERT_NE(h, nullptr);
  // The symbol class occupies the low six bits of the flags, hence the mask.
  EXPECT_EQ(h->flags & 0x3F, Font_Symbol_Wingdings);
  EXPECT_TRUE(carries(h->fonts[0]->font, "wenax-wingdings"));
  bool symbolFallback = false;
  // Fonts before foundCount answer the requested names; those from foundCount up to count are the
  // fallbacks, which is the part examined here.
  for (int32_t i = h->foundCount; i < h->count; i++) {
    int32_t cls = h->fonts[i]->font->symbolClass;
    EXPECT_TRUE(cls == 0 || cls == static_cast<int32_t>(Font_Symbol_Wingdings)) << h->fonts[i]->font->names;
    symbolFallback = symbolFallback || cls == static_cast<int32_t>(Font_Symbol_Symbol);
  }
  EXPECT_FALSE(symbolFallback);
  Font_close(h);
  // Another request admits the Symbol font as its symbol fallback.
  Font_Handle *plain = open({"Arial"}, 3);
  bool found = false;
  for (int32_t i = plain->foundCount; i < plain->count; i++)
    found = found || plain->fonts[i]->font->symbolClass == static_cast<int32_t>(Font_Symbol_Symbol);
  EXPECT_TRUE(found);
  EXPECT_EQ(plain->flags, 0u);
  Font_close(plain);
}

TEST_F(Match, HoldsAtMostTwentyFiveFonts) {
  // Host fonts make thirty distinct families to ask for.
  UrlPtr dejavu(fileUrl("/usr/share/fonts/truetype/dejavu"));
  ASSERT_EQ(Font_installFonts(ctx_, dejavu.get()), 0);
  std::vector<std::string> families;
  const Font_Local *lib = ctx_->font->local;
  // From each font, one of its names that no other font carries.
  for (int32_t i = 0; i < lib->fontCount && families.size() < 30; i++) {
    Font_Object *f = lib->fonts[i].font;
    if (f->kind == Font_Kind_MetricAlias) continue;
    // Names are separated by colons. After the last one p becomes null, which ends the loop; "A:B"
    // yields "A", then "B".
    for (const char *p = f->names; p != nullptr && *p != '\0';) {
      const char *end = strchr(p, ':');
      std::string name(p, end != nullptr ? static_cast<size_t>(end - p) : strlen(p));
      p = end != nullptr ? end + 1 : nullptr;
      // Names beginning with "lang-" are left out because family matching refuses them, so asking
      // for one could not find its font.
      bool unique = name.rfind("lang-", 0) != 0;
      // The font's own entry passes through k == i; a match in another entry, metric aliases
      // included, rejects the name.
      for (int32_t k = 0; unique && k < lib->fontCount; k++)
        unique = k == i || !Font_Match_matchFamilies(lib->fonts[k].font->names, name.c_str());
      // Taking just one name from a font makes thirty names stand for thirty different fonts, more
      // than a handle can hold.
      if (unique) {
        families.push_back(name);
        break;
      }
    }
  }
  ASSERT_EQ(families.size(), 30u);
  std::vector<const char *> names;
  // These pointers borrow the strings' storage, so families must stay unchanged until the open has
  // returned.
  for (const std::string &f : families) names.push_back(f.c_str());
  Font_Handle *h = open(names, 3);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->count, 25);
  // The limit is used up by requested fonts: five of the thirty are dropped and no room remains
  // for a fallback.
  EXPECT_EQ(h->foundCount, 25);
  for (int32_t i = 0; i < h->count; i++) EXPECT_EQ(h->fontFlags[i] & Font_FontFlag_Fallback, 0);
  Font_close(h);
}

TEST_F(Match, HandlesShareTheirOpenFonts) {
  int32_t before = Font_getNumOpenFonts(ctx_);
  Font_Handle *a = open({"Arial"}, 3);
  int32_t afterOne = Font_getNumOpenFonts(ctx_);
  Font_Handle *b = open({"Arial"}, 3);
  EXPECT_EQ(Font_getNumOpenFonts(ctx_), afterOne);
  EXPECT_EQ(a->fonts[0], b->fonts[0]);
  // The use count goes up once for each handle holding the open font, here a and b.
  EXPECT_EQ(a->fonts[0]->useCount, 2);
  Font_Handle *c = nullptr;
  // Cloning hands back the same handle with one more reference, so a needs two closes before it
  // lets go of its fonts. Only then does the shared font's use count fall from 2 to 1.
  ASSERT_EQ(Font_clone(ctx_, &c, a), 0);
  EXPECT_EQ(c, a);
  Font_close(a);
  Font_close(c);
  EXPECT_EQ(b->fonts[0]->useCount, 1);
  int32_t m[2];
  // The remaining handle must still be able to measure with the shared font after the other one
  // has gone.
  ASSERT_EQ(Font_getMetrics(b, u'H', 0x4000 * 2, m), 0);
  EXPECT_GT(m[0], 0);
  Font_close(b);
  EXPECT_EQ(Font_getNumOpenFonts(ctx_), before);
  EXPECT_EQ(Font_getNumFoundFonts(nullptr), 0);
  Font_close(nullptr);
}

TEST_F(Match, RanksFallbacksByLanguage) {
  UrlPtr noto(fileUrl("/usr/share/fonts/truetype/noto"));
  ASSERT_EQ(Font_installFonts(ctx_, noto.get()), 0);
  Font_Handle *h = open({"Arial"}, 3);
  ASSERT_NE(h, nullptr);
  // Font_setLanguage reorders the handle's own array in place, so the order is copied first for
  // comparison.
  std::vector<Font_OpenFont *> order(h->fonts, h->fonts + h->count);
  Font_Lang empty{};
  ASSERT_EQ(Font_setLanguage(h, &empty), 0);
  EXPECT_EQ(std::vector<Font_OpenFont *>(h->fonts, h->fonts + h->count), order);
  const char16_t thai = 0x0E01;
  Font_Lang lang{};
  Font_Lang_feed(&lang, &thai, 1);
  ASSERT_EQ(Font_setLanguage(h, &lang), 0);
  EXPECT_EQ(h->fonts[0], order[0]);  // the requested font keeps its place
  // Without at least one fallback, the read at foundCount below would run past the fonts in the
  // handle.
  ASSERT_GT(h->count, h->foundCount);
  Font_Object *firstFallback = h->fonts[h->foundCount]->font;
  // U+0E01 sets bit 24, so the fallback moved to the front must have that bit in its own coverage.
  EXPECT_TRUE(firstFallback->language->words[0] & (1u << 24)) << firstFallback->names;
  Font_close(h);
}

// Equations name the TeX fonts by their own names; each is found in the host directory that holds it
// rather than falling back to a text font (whose characters would stand for the TeX codes).
TEST_F(Match, FindsTheTeXFontsOfEquationsByTheirNames) {
  const char *dir = "/usr/share/fonts/truetype/lyx";
  // The directory depends on the host's installed packages, so its absence skips the test instead
  // of failing it.
  if (access(dir, R_OK) != 0) GTEST_SKIP() << "no " << dir;
  UrlPtr lyx(fileUrl(dir));
  ASSERT_EQ(Font_installFonts(ctx_, lyx.get()), 0);
  for (const char *family : {"cmmi10", "cmr10", "cmsy10", "cmex10", "msbm10"}) {
    Font_Handle *h = open({family}, 3);
    ASSERT_NE(h, nullptr) << family;
    ASSERT_GT(h->count, 0) << family;
    // Checking the found count as well as the name tells a direct hit from a font that merely
    // arrived as a fallback.
    EXPECT_EQ(Font_getNumFoundFonts(h), 1) << family;
    EXPECT_TRUE(carries(h->fonts[0]->font, family)) << family << " gave " << h->fonts[0]->font->names;
    Font_close(h);
  }
}

TEST_F(Match, AddsTheSpacesFontAndSynthesisesCoreMetricsWhenAsked) {
  // The two request flags share the attribute word with the style. Core metrics put a synthesised
  // font first, while the spaces font goes last, behind the fallbacks.
  Font_Handle *h = open({"Helvetica"}, 3 | Font_Attr_AddSpaces | Font_Attr_CoreMetrics);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->fonts[0]->font->kind, Font_Kind_Synthesised);
  EXPECT_STREQ(Font_getSynthesisedName(h), "Helvetica");
  EXPECT_EQ(Font_getDefaultName(h, 0), nullptr);
  EXPECT_EQ(h->fonts[h->count - 1]->font, ctx_->font->spaces);
  Font_close(h);
  Font_Handle *plain = open({"ZapfDingbats"}, 3 | Font_Attr_CoreMetrics);  // not one of the 14 spellings
  EXPECT_NE(plain->fonts[0]->font->kind, Font_Kind_Synthesised);
  EXPECT_EQ(Font_getSynthesisedName(plain), nullptr);
  Font_close(plain);
}

TEST_F(Match, AnEmptyLibraryMatchesNothing) {
  Font_Local_destroy(ctx_->font->local);
  ASSERT_EQ(Font_Local_create(&ctx_->font->local), 0);
  // The fallback lists point at fonts of the library just destroyed, so their counts are zeroed
  // before the next open can follow them.
  ctx_->font->regularFallbackCount = ctx_->font->boldFallbackCount = 0;
  const char *names[] = {"Arial"};
  Font_Handle *h = nullptr;
  EXPECT_EQ(Font_open(ctx_, names, nullptr, 1, 3, nullptr, &h), Font_Err_EmptyLibrary);
  EXPECT_EQ(h, nullptr);
}

// The family index finds the font that a scan of the whole library finds: the first with the lowest score,
// a font carrying the name (in any case) before every other, metric-only fonts last or left out.
TEST_F(Match, AgreesWithAScanOfTheLibrary) {
  const Font_Local *lib = ctx_->font->local;
  // The comparison is written out here instead of calling Font_Match_matchFamilies, so that the
  // expected result does not depend on the matcher. Equal lengths are required, which keeps
  // "Arial" from matching "Arial Narrow".
  auto carriesNoCase = [](const char *names, const std::string &name) {
    for (const char *p = names; p != nullptr && *p != '\0';) {
      const char *end = strchr(p, ':');
      size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
      if (len == name.size() && strncasecmp(p, name.c_str(), len) == 0) return true;
      p = end != nullptr ? end + 1 : nullptr;
    }
    return false;
  };
  auto scan = [&](const std::string &name, int32_t attributes) -> const Font_Object * {
    const Font_Object *best = nullptr;
    int32_t bestScore = 0;
    for (int32_t i = 0; i < lib->fontCount; i++) {
      const Font_Object *f = lib->fonts[i].font;
      bool metricOnly = f->kind == Font_Kind_Altered || f->kind == Font_Kind_MetricAlias;
      if ((attributes & Font_Attr_NoMetricOnly) && metricOnly) continue;
      // The name term outweighs the style distances: a font without the name starts at 0xF0000
      // (983040), while being three weights off costs only 768.
      int32_t term = carriesNoCase(f->names, name) ? (name.rfind("lang-", 0) == 0 ? 0x78000 : 0) : 0xF0000;
      // The extra 15 puts a metric-only font behind a real one with equal attributes, but still
      // ahead of one whose slant is wrong, which costs 16.
      int32_t score = term + Font_Match_scoreAttrs(f, attributes) + (metricOnly ? 15 : 0);
      // The strict comparison keeps the earlier font on a tie, so library order decides between
      // equal scores.
      if (best == nullptr || score < bestScore) {
        best = f;
        bestScore = score;
      }
    }
    return best;
  };
  std::vector<std::string> names;
  for (int32_t i = 0; i < lib->fontCount; i++) {
    for (const char *p = lib->fonts[i].font->names; p != nullptr && *p != '\0';) {
      const char *end = strchr(p, ':');
      std::string name(p, end != nullptr ? static_cast<size_t>(end - p) : strlen(p));
      if (!name.empty() && name.rfind("lang-", 0) != 0) {
        names.push_back(name);
        std::string upper = name;
        // The cast to unsigned char is needed because bytes of non-ASCII names can be negative as
        // char, and std::toupper is undefined for such values.
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        names.push_back(upper);
      }
      p = end != nullptr ? end + 1 : nullptr;
    }
  }
  // A nearly empty list would let the loops below pass without testing much.
  ASSERT_GT(names.size(), 50u);
  for (int32_t attributes : {3, 0x103, 0x203, 1, 3 | Font_Attr_NoMetricOnly}) {
    for (const std::string &name : names) {
      SCOPED_TRACE(name + " " + std::to_string(attributes));
      const Font_Object *expected = scan(name, attributes);
      Font_Handle *h = open({name.c_str()}, attributes);
      ASSERT_NE(h, nullptr);
      // When no eligible font carries the name, as when a metric-only font is its sole bearer and
      // the request excludes those, Font_open goes on to aliases and fallbacks. The scan does not
      // model these, so only direct hits are compared.
      if (expected != nullptr && carriesNoCase(expected->names, name)) {
        EXPECT_EQ(h->fonts[0]->font, expected);
      }
      Font_close(h);
    }
  }
}

TEST(MatchScore, WeighsWeightAboveStyleAndWidth) {
  Font_Object f{};
  f.styleAttributes = 0x106;
  EXPECT_EQ(Font_Match_scoreAttrs(&f, 0x106), 0);
  // A differing slant costs 16, each step of weight 256 (6 against 3 gives 768), and a step in the
  // second hexadecimal digit, the width, costs 1.
  EXPECT_EQ(Font_Match_scoreAttrs(&f, 0x006), 16);
  EXPECT_EQ(Font_Match_scoreAttrs(&f, 0x103), 768);
  EXPECT_EQ(Font_Match_scoreAttrs(&f, 0x116), 1);
  EXPECT_TRUE(Font_Match_matchFamilies("Arial:Helvetica", "HELVETICA"));
  EXPECT_FALSE(Font_Match_matchFamilies("Arial:lang-latn", "lang-latn"));
  EXPECT_FALSE(Font_Match_matchFamilies(nullptr, "Arial"));
}

}  // namespace
