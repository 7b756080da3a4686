// Theme parts read through the block's theme node: the palette with its scheme and mapped entries, the
// font sets, the fill, line and background fill style lists, extra colour schemes and their colour maps,
// the rule lists, and the theme rule that Drml_Theme_apply packs.
#include "drml_harness.h"

#include "drawingml/drml_theme_parser.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using drml_test::Host;

constexpr const char *kThemeOpen = "<a:theme xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main'>";

std::string hex(const Edr_Style_Color &c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
  return text;
}

// The twelve scheme colours 0x00..., 0x11... in scheme order, dk1 and lt1 as system colours.
std::string fullScheme(const char *name = "Office") {
  const char *slots[] = {"dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                         "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  std::string xml = std::string("<a:clrScheme name='") + name + "'>";
  for (int i = 0; i < 12; i++) {
    char value[8];
    std::snprintf(value, sizeof value, "%02X%02X%02X", i * 17, i * 17, i * 17);
    xml += std::string("<a:") + slots[i] + ">";
    xml += i < 2 ? std::string("<a:sysClr val='window' lastClr='") + value + "'/>"
                 : std::string("<a:srgbClr val='") + value + "'/>";
    xml += std::string("</a:") + slots[i] + ">";
  }
  return xml + "</a:clrScheme>";
}

constexpr const char *kFormats =
    "<a:fmtScheme name='F'><a:fillStyleLst><a:noFill/><a:solidFill><a:schemeClr val='phClr'/></a:solidFill>"
    "<a:gradFill><a:gsLst><a:gs pos='0'><a:srgbClr val='FF0000'/></a:gs><a:gs pos='100000'><a:srgbClr "
    "val='0000FF'/></a:gs></a:gsLst><a:lin ang='0'/></a:gradFill><a:solidFill><a:srgbClr val='123456'/></a:solidFill>"
    "<a:pattFill prst='pct5'/></a:fillStyleLst>"
    "<a:lnStyleLst><a:ln w='9525'><a:solidFill><a:schemeClr val='phClr'/></a:solidFill></a:ln><a:noFill/>"
    "<a:ln w='25400'><a:prstDash val='dash'/></a:ln><a:ln w='38100'/><a:ln w='1'/></a:lnStyleLst>"
    "<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>"
    "<a:bgFillStyleLst><a:solidFill><a:srgbClr val='ABCDEF'/></a:solidFill><a:blipFill/><a:noFill/>"
    "</a:bgFillStyleLst></a:fmtScheme>";

int count(const Drml_RuleListCell *list) {
  int n = 0;
  for (; list != nullptr; list = list->next) n++;
  return n;
}

class DrmlThemeParser : public drml_test::DrmlPartTest {
 protected:
  void SetUp() override {
    DrmlPartTest::SetUp();
    Drml_Theme_Parser_initialise(&state_, doc_);
    globalUserData = &state_;
  }
  void TearDown() override {
    Drml_Theme_Parser_finalise(&state_);
    DrmlPartTest::TearDown();
  }
  long parse(const std::string &elements) { return parseRoot(kThemeOpen + elements + "</a:theme>"); }
  // A fresh state, then the part.
  long parseRoot(const std::string &xml) {
    Drml_Theme_Parser_finalise(&state_);
    Drml_Theme_Parser_initialise(&state_, doc_);
    return parsePart(&tables_->theme, xml, Host::AsRoot);
  }
  std::string entry(int n) {
    return state_.palette != nullptr ? hex(Edr_Style_Palette_colors(state_.palette)[n]) : "<none>";
  }
  // The theme rule that apply gives a fresh rule.
  std::string applied() {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    EXPECT_EQ(Drml_Theme_apply(rule, &state_), 0);
    std::string text = drml_test::dumpRule(rule);
    Edr_StyleRule_destroy(rule);
    return text;
  }
  Drml_Theme_Parser state_{};
};

TEST_F(DrmlThemeParser, APartGivesItsPaletteFontsAndStyles) {
  ASSERT_EQ(parse("<a:themeElements>" + fullScheme() +
                  "<a:fontScheme name='Fonts'><a:majorFont><a:latin typeface='B'/><a:font script='Jpan' "
                  "typeface='J'/></a:majorFont><a:minorFont><a:latin typeface='A'/><a:ea typeface=''/>"
                  "</a:minorFont></a:fontScheme>" +
                  kFormats + "</a:themeElements><a:objectDefaults/><a:extLst/>"),
            0);
  ASSERT_NE(state_.palette, nullptr);
  EXPECT_EQ(state_.palette->count, 25);
  EXPECT_EQ(state_.palette->name != nullptr ? qz_test::utf8(state_.palette->name) : "", "Office");
  // Each scheme colour in its scheme entry and its mapped entry; the placeholder slot stays clear.
  const int mapped[12] = {22, 18, 23, 19, 12, 13, 14, 15, 16, 17, 21, 20};
  for (int i = 0; i < 12; i++) {
    char value[16];
    std::snprintf(value, sizeof value, "%02X%02X%02XFF", i * 17, i * 17, i * 17);
    EXPECT_EQ(entry(i), value) << i;
    EXPECT_EQ(entry(mapped[i]), value) << i;
  }
  EXPECT_EQ(entry(24), "00000000");
  EXPECT_EQ(count(state_.majorFonts), 1);
  EXPECT_EQ(count(state_.minorFonts), 1);
  // Every fill element is one rule in document order; a:pattFill is none of them.
  EXPECT_EQ(count(state_.fillStyles), 4);
  EXPECT_EQ(count(state_.lineStyles), 4);
  EXPECT_EQ(count(state_.backgroundFillStyles), 3);
  const Drml_RuleListCell *fills = state_.fillStyles;
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(fills->rule, Edr_Style_PropertyType_Drawing_noFill),
            Edr_Style_PropertyValue_Kind_Number);
  EXPECT_EQ(drml_test::dumpRule(fills->next->rule).find("390=scheme24"), 0u) << drml_test::dumpRule(fills->next->rule);
  EXPECT_NE(Edr_StyleRule_getProperty(fills->next->next->rule, Edr_Style_PropertyType_WenaxGradient), nullptr);
  std::string line = drml_test::dumpRule(state_.lineStyles->rule);
  EXPECT_NE(line.find("444=9525"), std::string::npos) << line;
  EXPECT_NE(line.find("433=scheme24"), std::string::npos) << line;
  EXPECT_NE(line.find("471=8"), std::string::npos) << line;

  // The theme rule: the palette, the font text minor first, and three rules of each list.
  std::string theme = applied();
  EXPECT_EQ(theme.find("237={"), 0u) << theme;
  EXPECT_NE(theme.find("839=<kind 11>"), std::string::npos) << theme;
  EXPECT_NE(theme.find("243=\"+mn-lt:A,+mn-ea:,+mj-lt:B\""), std::string::npos) << theme;
  for (int id = 842; id <= 850; id++) EXPECT_NE(theme.find(" " + std::to_string(id) + "={"), std::string::npos) << id;
  EXPECT_NE(theme.find("845={432=1048576 "), std::string::npos) << "the no-fill style first: " << theme;
  EXPECT_EQ(theme.find("123456"), std::string::npos) << "a fourth fill style: " << theme;
  EXPECT_EQ(theme.find("444=1 "), std::string::npos) << "a fourth line style: " << theme;
  // The state keeps what it had.
  EXPECT_EQ(count(state_.fillStyles), 4);
  EXPECT_EQ(applied(), theme);
}

// A gradient of a single stop, as some producers write one, is that stop's colour as a solid fill rather
// than an error that fails the whole import.
TEST_F(DrmlThemeParser, AGradientOfOneStopIsASolidFill) {
  ASSERT_EQ(parse("<a:themeElements>" + fullScheme() +
                  "<a:fmtScheme name='F'><a:fillStyleLst>"
                  "<a:gradFill><a:gsLst><a:gs pos='0'><a:schemeClr val='phClr'><a:tint val='50000'/></a:schemeClr>"
                  "</a:gs></a:gsLst><a:lin ang='0'/></a:gradFill>"
                  "<a:gradFill><a:gsLst><a:gs pos='50000'><a:srgbClr val='123456'><a:alpha val='50000'/></a:srgbClr>"
                  "</a:gs></a:gsLst></a:gradFill>"
                  "<a:gradFill><a:gsLst/></a:gradFill></a:fillStyleLst></a:fmtScheme></a:themeElements>"),
            0);
  ASSERT_EQ(count(state_.fillStyles), 3);
  const Drml_RuleListCell *scheme = state_.fillStyles, *rgb = scheme->next;
  for (const Drml_RuleListCell *cell : {scheme, rgb}) {
    std::string rule = drml_test::dumpRule(cell->rule);
    EXPECT_EQ(Edr_StyleRule_getProperty(cell->rule, Edr_Style_PropertyType_WenaxGradient), nullptr) << rule;
    EXPECT_NE(rule.find("389=0"), std::string::npos) << rule;
  }
  EXPECT_NE(drml_test::dumpRule(scheme->rule).find("390=scheme24"), std::string::npos)
      << drml_test::dumpRule(scheme->rule);
  std::string half = drml_test::dumpRule(rgb->rule);
  EXPECT_NE(half.find("390=#123456FF"), std::string::npos) << half;
  EXPECT_NE(half.find("391=32639"), std::string::npos) << half;
}

TEST_F(DrmlThemeParser, SchemeColoursWithoutAColourOfTheirOwn) {
  // dk1 without a colour element keeps the maroon default in its two entries.
  ASSERT_EQ(parse("<a:themeElements><a:clrScheme name='S'><a:dk1/><a:lt1><a:srgbClr val='FFFFFF'/></a:lt1>"
                  "</a:clrScheme></a:themeElements>"),
            0);
  EXPECT_EQ(entry(0), "800000FF");
  EXPECT_EQ(entry(22), "800000FF");
  EXPECT_EQ(entry(18), "FFFFFFFF");
  // A theme colour is no scheme colour: it is skipped, and the entries keep what they had.
  ASSERT_EQ(parse("<a:themeElements><a:clrScheme name='S'><a:dk1><a:srgbClr val='010203'/></a:dk1>"
                  "<a:dk1><a:schemeClr val='accent1'/></a:dk1></a:clrScheme></a:themeElements>"),
            0);
  EXPECT_EQ(entry(0), "010203FF");
  // Alpha is always stored opaque; other children change nothing.
  ASSERT_EQ(parse("<a:themeElements><a:clrScheme name='S'><a:accent3><a:srgbClr val='0A0B0C'><a:alpha val='10000'/>"
                  "</a:srgbClr></a:accent3><a:extLst/></a:clrScheme></a:themeElements>"),
            0);
  EXPECT_EQ(entry(6), "0A0B0CFF");
  EXPECT_EQ(entry(14), "0A0B0CFF");
  // An override's scheme gets an unnamed palette from its first colour.
  ASSERT_EQ(parseRoot("<a:themeOverride xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main'>"
                      "<a:clrScheme name='O'><a:hlink><a:srgbClr val='0000EE'/></a:hlink></a:clrScheme>"
                      "</a:themeOverride>"),
            0);
  ASSERT_NE(state_.palette, nullptr);
  EXPECT_EQ(state_.palette->name, nullptr);
  EXPECT_EQ(entry(10), "0000EEFF");
  EXPECT_EQ(entry(21), "0000EEFF");
  // No scheme colour at all leaves no palette; the theme then has no colour scheme.
  ASSERT_EQ(parse("<a:themeElements/>"), 0);
  EXPECT_EQ(state_.palette, nullptr);
  EXPECT_EQ(applied(), "237={}");
}

TEST_F(DrmlThemeParser, FontSchemes) {
  struct Case {
    const char *fonts;
    const char *text;  // "" for no font-scheme property
  } cases[] = {
      {"<a:fontScheme name='F'><a:majorFont><a:latin typeface='M1'/></a:majorFont><a:majorFont><a:latin "
       "typeface='M2'/><a:cs typeface='C'/><a:sym typeface='S'/></a:majorFont></a:fontScheme>",
       "+mj-lt:M1,+mj-lt:M2,+mj-cs:C,+mj-sy:S"},
      // A later face of a script replaces the earlier one; faces outside a font set count for nothing.
      {"<a:fontScheme name='F'><a:latin typeface='Stray'/><a:minorFont><a:latin typeface='X'/><a:latin "
       "typeface='Y'/><a:font script='Hang' typeface='H'/><a:ea typeface='E'/></a:minorFont></a:fontScheme>",
       "+mn-lt:Y,+mn-ea:E"},
      // The scheme's name is required: without it the scheme is passed over.
      {"<a:fontScheme><a:majorFont><a:latin typeface='M'/></a:majorFont></a:fontScheme>", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(parse(std::string("<a:themeElements>") + fullScheme() + c.fonts + "</a:themeElements>"), 0) << c.fonts;
    std::string theme = applied();
    size_t at = theme.find("243=");
    if (*c.text == 0) {
      EXPECT_EQ(at, std::string::npos) << theme;
    } else {
      EXPECT_NE(theme.find(std::string("243=\"") + c.text + "\""), std::string::npos) << theme;
    }
  }
}

TEST_F(DrmlThemeParser, AnExtraSchemeNamedLikeTheMainOneRemapsThePalette) {
  auto extra = [](const char *name, const char *map) {
    return std::string("<a:extraClrSchemeLst><a:extraClrScheme><a:clrScheme name='") + name +
           "'><a:dk1><a:srgbClr val='FEFEFE'/></a:dk1></a:clrScheme><a:clrMap " + map +
           "/></a:extraClrScheme></a:extraClrSchemeLst>";
  };
  ASSERT_EQ(parse("<a:themeElements>" + fullScheme("Same") + "</a:themeElements>" +
                  extra("Same", "bg1='dk1' tx1='lt1' accent9='dk1' hlink='nothing'")),
            0);
  EXPECT_EQ(entry(18), entry(0));
  EXPECT_EQ(entry(22), entry(1));
  EXPECT_EQ(entry(21), entry(10)) << "unknown names and values are ignored";
  EXPECT_EQ(entry(0), "000000FF") << "the extra scheme's own colours never reach the palette";
  EXPECT_EQ(state_.remap, 0u);

  ASSERT_EQ(parse("<a:themeElements>" + fullScheme("Main") + "</a:themeElements>" + extra("Other", "bg1='dk1'")), 0);
  EXPECT_EQ(entry(18), entry(1));
  EXPECT_EQ(state_.remap, 0u);
}

TEST_F(DrmlThemeParser, ApplyAndTheRuleLists) {
  EXPECT_EQ(Drml_Theme_apply(nullptr, &state_), 16);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  EXPECT_EQ(Drml_Theme_apply(rule, nullptr), 16);
  EXPECT_TRUE(Edr_StyleRule_isEmpty(rule));
  Edr_StyleRule_destroy(rule);

  Drml_RuleListCell *list = nullptr;
  for (int i = 0; i < 3; i++) {
    Edr_StyleRule *r = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&r), 0);
    Edr_Style_Property n;
    Edr_Style_initialiseProperty(&n);
    Edr_Style_setPropertyNumber(&n, Edr_Style_PropertyType_Drawing_lineWidth, i);
    ASSERT_EQ(Edr_StyleRule_addProperty(r, &n), 0);
    ASSERT_EQ(Drml_RuleList_appendRule(&list, r), 0);
  }
  struct Walk {
    std::vector<int> seen;
    int stopAt;
  } walk{{}, 1};
  auto fn = [](Edr_StyleRule *r, void *user, int *stop) -> long {
    auto *w = static_cast<Walk *>(user);
    int value = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Drawing_lineWidth)->data.number;
    w->seen.push_back(value);
    if (value == w->stopAt) *stop = 1;
    return 0;
  };
  EXPECT_EQ(Drml_RuleList_forEach(list, fn, &walk), 0);
  EXPECT_EQ(walk.seen, (std::vector<int>{0, 1}));
  walk = Walk{{}, -1};
  EXPECT_EQ(Drml_RuleList_forEach(list, fn, &walk), 0);
  EXPECT_EQ(walk.seen, (std::vector<int>{0, 1, 2}));
  auto fail = [](Edr_StyleRule *, void *, int *) -> long { return 7; };
  EXPECT_EQ(Drml_RuleList_forEach(list, fail, nullptr), 7);
  EXPECT_EQ(Drml_RuleList_forEach(nullptr, fail, nullptr), 0);
  Drml_RuleList_destroy(list);
  Drml_RuleList_destroy(nullptr);
}

}  // namespace
