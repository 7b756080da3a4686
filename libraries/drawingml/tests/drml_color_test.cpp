// DrawingML colours: the scheme, preset and transform look-ups; the colour and transform callbacks of the
// shared block filling a holder's collector (pattern backgrounds two frames up, table-style font references,
// pyramid diagrams, values that are missing or unknown); and the node-tree readers with the resolution of
// theme colour indexes of both index spaces.
#include "drml_harness.h"

#include "drawingml/drml_color.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_theme.h"

#include "edr/stylerule.h"
#include "pal/memfault.h"
#include "xml/nodemngr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using drml_test::DrmlPartTest;
using drml_test::Host;

// Bound to the prefix "a" in the XML the tests build. It has to be the namespace behind
// Ooxml_Ns_DrawingMain, or the tags in the test tables would match no element.
constexpr const char *kDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Writes "#RRGGBBAA" with alpha last, so opaque red is "#FF0000FF". That takes nine characters and
// the terminator, which fit the 16-byte buffer.
std::string hex(const Edr_Style_Color &c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
  return text;
}

// Unpacks 0xRRGGBBAA from the top byte down: 0x8FBC8FFF becomes r=8F, g=BC, b=8F, a=FF. The result
// matches the order that hex() prints.
Edr_Style_Color rgba(uint32_t value) {
  return Edr_Style_Color{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                         static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// A property as the harness's rule dump shows it.
std::string shown(const Edr_Style_Property &property) {
  // The dump works on rules, so the property goes into a throwaway rule. A failed create or add
  // gives "?", which no expectation contains. The caller still has to destroy its own property
  // afterwards, as showKept and colour do.
  Edr_StyleRule *rule = nullptr;
  if (Edr_StyleRule_create(&rule) != 0) return "?";
  std::string text = Edr_StyleRule_addProperty(rule, &property) == 0 ? drml_test::dumpRule(rule) : "?";
  Edr_StyleRule_destroy(rule);
  return text;
}

TEST(DrmlColorLookups, SchemeNamesAndIndexesBothWays) {
  // The numbering has a gap: 0 to 3 are the dark and light pairs, and the next name, accent1, is
  // 12. Note also that folHlink (20) comes before hlink (21), the reverse of the theme palette
  // used further down.
  struct Case {
    const char *name;
    uint16_t index;
  } cases[] = {{"dk1", 0},       {"lt1", 1},      {"dk2", 2},      {"lt2", 3},      {"accent1", 12}, {"accent2", 13},
               {"accent3", 14},  {"accent4", 15}, {"accent5", 16}, {"accent6", 17}, {"bg1", 18},     {"bg2", 19},
               {"folHlink", 20}, {"hlink", 21},   {"tx1", 22},     {"tx2", 23},     {"phClr", 24}};
  for (const Case &c : cases) {
    // 99 is no scheme index, so a look-up that reports success without writing the index fails the
    // second check.
    uint16_t index = 99;
    EXPECT_EQ(Drml_Color_getSchemeColorIndex(c.name, &index), 1) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_STREQ(Drml_Color_getSchemeColorName(c.index), c.name);
  }
  uint16_t index = 99;
  // The look-up by name ignores case.
  EXPECT_EQ(Drml_Color_getSchemeColorIndex("ACCENT1", &index), 1);
  EXPECT_EQ(index, 12);
  EXPECT_EQ(Drml_Color_getSchemeColorIndex("FOLHLINK", &index), 1);
  EXPECT_EQ(index, 20);
  // A miss returns 0 and also writes 0 over the 99. Since 0 is dk1's index as well, a caller must
  // test the return value and not the index. "dk1 " and "accent" show that the whole name has to
  // match, with no trimming and no prefix match.
  for (const char *unknown : {"accent7", "accent", "", "dk1 ", "zz"}) {
    index = 99;
    EXPECT_EQ(Drml_Color_getSchemeColorIndex(unknown, &index), 0) << unknown;
    EXPECT_EQ(index, 0) << unknown;
  }
  EXPECT_EQ(Drml_Color_getSchemeColorIndex(nullptr, &index), 0);
  EXPECT_STREQ(Drml_Color_getSchemeColorName(21), "hlink");
  // 4, 5 and 11 lie in the gap between lt2 and accent1, and 25 is the first index past phClr. They
  // give a null name, so callers need to check before using the string.
  for (uint16_t missing : {4, 5, 11, 25, 255, 65535}) EXPECT_EQ(Drml_Color_getSchemeColorName(missing), nullptr);
}

TEST(DrmlColorLookups, PresetColoursTakeTheMarkupValues) {
  // Expected values are packed as 0xRRGGBBAA, and each preset is opaque. "RED" shows that case is
  // ignored here too.
  struct Case {
    const char *name;
    uint32_t rgba;
  } cases[] = {{"aliceBlue", 0xF0F8FFFF},    {"yellowGreen", 0x9ACD32FF},
               {"dkSeaGreen", 0x8FBC8FFF},   {"ltGoldenrodYellow", 0xFAFAD2FF},
               {"medVioletRed", 0xC71585FF}, {"black", 0x000000FF},
               {"white", 0xFFFFFFFF},        {"RED", 0xFF0000FF},
               {"firebrick", 0xB22222FF},    {"dkGray", 0xA9A9A9FF}};
  for (const Case &c : cases) {
    Edr_Style_Color colour{};
    EXPECT_EQ(Drml_Color_find(c.name, &colour), 1) << c.name;
    EXPECT_EQ(hex(colour), hex(rgba(c.rgba))) << c.name;
  }
  // A failed preset look-up leaves the output alone, unlike the scheme look-up, which zeroes it.
  // The streaming parse depends on a colour surviving an unknown name, as its prstClr cases show.
  Edr_Style_Color kept{1, 2, 3, 4};
  // CSS spellings and system colours are no preset names.
  for (const char *unknown : {"darkSeaGreen", "grey", "window", "transparent", "", "aliceBlue2"}) {
    EXPECT_EQ(Drml_Color_find(unknown, &kept), 0) << unknown;
    EXPECT_EQ(hex(kept), "#01020304");
  }
  EXPECT_EQ(Drml_Color_find(nullptr, &kept), 0);
}

TEST(DrmlColorLookups, TransformNumbersAndTags) {
  // The position in this array is the transform's number, so the order matters: alpha is 0, lumMod
  // 18, lumOff 19, satMod 24, shade 26 and tint 27. The same numbers appear in the brackets of the
  // rule dumps below. The loop reads one name per transform up to Drml_Color_TransformCount, so a
  // new transform needs an entry at its own position.
  const char *names[] = {"alpha",  "alphaMod", "alphaOff", "blue",     "blueMod",  "blueOff", "comp",
                         "gamma",  "gray",     "green",    "greenMod", "greenOff", "hue",     "hueMod",
                         "hueOff", "inv",      "invGamma", "lum",      "lumMod",   "lumOff",  "red",
                         "redMod", "redOff",   "sat",      "satMod",   "satOff",   "shade",   "tint"};
  for (int32_t n = 0; n < Drml_Color_TransformCount; n++) {
    Ooxml_TagId tag = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, names[n]);
    // Stops at a name the tag dictionary lacks; without a real tag the two mappings below would
    // say nothing about the transform.
    ASSERT_NE(tag, Ooxml_TagId_None) << names[n];
    EXPECT_EQ(Drawingml_Color_getTransformOp(tag), n) << names[n];
    EXPECT_EQ(Drml_Color_getColorTransformTag(n), tag) << names[n];
  }
  // alphaModFix and lumOffset begin like real transforms, so a match on the start of the name
  // would be caught here.
  for (const char *other : {"extLst", "srgbClr", "alphaModFix", "lumOffset"}) {
    Ooxml_TagId tag = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, other);
    EXPECT_EQ(Drawingml_Color_getTransformOp(tag), Drml_Color_NotATransform) << other;
  }
  // The same local name in another namespace is no DrawingML transform.
  EXPECT_EQ(Drawingml_Color_getTransformOp(Ooxml_getBuiltInTagId(Ooxml_Ns_WordMain, "shade")),
            Drml_Color_NotATransform);
  // The two "nothing" values map to each other, and a negative number gives no tag either, so the
  // number is range-checked at both ends.
  EXPECT_EQ(Drawingml_Color_getTransformOp(Ooxml_TagId_None), Drml_Color_NotATransform);
  EXPECT_EQ(Drml_Color_getColorTransformTag(Drml_Color_NotATransform), Ooxml_TagId_None);
  EXPECT_EQ(Drml_Color_getColorTransformTag(-1), Ooxml_TagId_None);
}

// The colour elements streamed through the block's colour node below a holder that starts a collector as a
// fill would (the property id and a default of opaque red) and keeps what the collector holds at its end.
class DrmlColorParse : public DrmlPartTest {
 protected:
  // The global user data is read back as the DrmlPartTest pointer first and only then cast down.
  // The result is valid only in parses run by a DrmlColorParse or a class derived from it, because
  // the downcast is unchecked.
  static DrmlColorParse *self(Drml_Parser *frame) {
    return static_cast<DrmlColorParse *>(static_cast<DrmlPartTest *>(Drml_Parser_globalUserData(frame)));
  }
  // Runs when the holder element opens, before any colour child. The red default is what a case
  // shows when no colour was accepted. The "set" flag is not touched here, so it tells red from
  // the default apart from red that was parsed.
  static void holderStart(Drml_Parser *frame, const char **) {
    auto *collector = static_cast<Drml_ColourCollector *>(Drml_Parser_userData(frame));
    Edr_Style_Color red{255, 0, 0, 255};
    Edr_Style_initialiseProperty(&collector->colour);
    Edr_Style_setPropertyColor(&collector->colour, Edr_Style_PropertyType_Color, &red);
    collector->propertyId = Edr_Style_PropertyType_Color;
    // The layout type belongs to the parse, so it has to be in place before the colour element
    // below the holder starts.
    if (self(frame)->layout != nullptr) Drml_Parser_setDiagramLayoutTypeId(frame, self(frame)->layout);
  }
  // The collector's colour is taken over and shown after the parse, which it must not disturb.
  static void holderEnd(Drml_Parser *frame) {
    // Ownership moves by plain struct copy: kept now holds the property with its transforms, and
    // reinitialising the collector's copy leaves it nothing to release. Without that step two
    // owners would hold the same transform list.
    auto *collector = static_cast<Drml_ColourCollector *>(Drml_Parser_userData(frame));
    self(frame)->kept.push_back({collector->colour, collector->set});
    Edr_Style_initialiseProperty(&collector->colour);
  }
  // Turns what the holders left into text, adding " unset" where no colour was accepted, and
  // destroys each property once. It has to run after every parse that uses holderEnd, failed ones
  // included, or the transforms taken over would leak.
  void showKept() {
    for (auto &[colour, set] : kept) {
      seen.push_back(shown(colour) + (set != 0 ? "" : " unset"));
      Edr_Style_destroyProperty(&colour);
    }
    kept.clear();
  }

  // Parses the element (with the DrawingML namespace declared) as the holder of a colour.
  std::string colourOf(const std::string &holder, const std::string &inner, Drml_Parser_TableNode *children) {
    seen.clear();
    // A table of one row: the holder's tag, its two callbacks, and the block's node under test as
    // children. Rows and root are fixture members and not locals because the out-of-memory test
    // parses with root again after this function has returned.
    rows[0] = Drml_Parser_TableRow{Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, holder.c_str()), holderStart, holderEnd,
                                   children};
    root = Drml_Parser_TableNode{0, nullptr, 1, rows};
    std::string xml = "<a:" + holder + " xmlns:a='" + kDrawingMain + "'>" + inner + "</a:" + holder + ">";
    result = parsePart(&root, xml, Host::AsRoot);
    showKept();
    // Exactly one holder end is expected. Any other count is returned as text, so the comparison
    // in the calling test fails with a readable reason.
    return seen.size() == 1 ? seen[0] : "holder ended " + std::to_string(seen.size()) + " times";
  }
  std::string solidFill(const std::string &inner) { return colourOf("solidFill", inner, &tables_->clr); }

  Drml_Parser_TableRow rows[1] = {};
  Drml_Parser_TableNode root{};

 public:
  // Each entry pairs the property taken over with the collector's "set" flag at the holder's end.
  std::vector<std::pair<Edr_Style_Property, uint32_t>> kept;
  std::vector<std::string> seen;
  const char *layout = nullptr;
  // Starts at -1 so that a 0 can only have come from a parse.
  long result = -1;
};

TEST_F(DrmlColorParse, ColourElementsFillTheCollector) {
  // The expected colour comes from the same transform function that the style layer offers, so the
  // test checks that the parser applies it and not the arithmetic itself. The ASSERT_LT makes sure
  // lumMod really changes red; otherwise a parser that dropped the transform would pass.
  Edr_Style_Color darkened{255, 0, 0, 255};
  Edr_Style_Color_transform(&darkened, Edr_Style_ColorTransform_LumMod, 50000);
  ASSERT_LT(darkened.r, 255);
  // Hue is in 60000ths of a degree, so 7200000 is 120 degrees, which is green. Saturation and
  // luminance are in 1000ths of a percent. They are applied in the order hue, sat, lum, starting
  // from the default red.
  Edr_Style_Color green{255, 0, 0, 255};
  Edr_Style_Color_transform(&green, Edr_Style_ColorTransform_Hue, 7200000);
  Edr_Style_Color_transform(&green, Edr_Style_ColorTransform_Sat, 100000);
  Edr_Style_Color_transform(&green, Edr_Style_ColorTransform_Lum, 50000);
  // Expected texts read "property id=value". "scheme12/255[18:50000]" is scheme index 12 with
  // alpha 255 and transform 18 (lumMod) with parameter 50000; a transform without val gets 0. For
  // scrgbClr, 50000 of 100000 is 127.5 and is cut to 7F, while -5 and 900000 are clamped to 00 and
  // FF. Percent signs scale by 1000 and cut towards zero: "12.5%" gives 12500 and "-0.0015%" gives
  // -1.
  struct Case {
    const char *inner;
    std::string expected;
  } cases[] = {
      // Concrete colours take their transforms at once; scheme colours keep them in order.
      {"<a:srgbClr val='FF0000'><a:lumMod val='50000'/></a:srgbClr>", "173=" + hex(darkened)},
      {"<a:schemeClr val='accent1'><a:lumMod val='50000'/></a:schemeClr>", "173=scheme12/255[18:50000]"},
      {"<a:schemeClr val='ACCENT1'/>", "173=scheme12/255"},
      {"<a:schemeClr val='tx2'><a:alpha val='40000'/><a:lumMod val='75000'/><a:lumOff val='25000'/></a:schemeClr>",
       "173=scheme23/255[0:40000 18:75000 19:25000]"},
      {"<a:schemeClr val='phClr'><a:shade/></a:schemeClr>", "173=scheme24/255[26:0]"},
      {"<a:srgbClr val='1f497d'/>", "173=#1F497DFF"},
      {"<a:sysClr val='windowText' lastClr='000000'/>", "173=#000000FF"},
      {"<a:prstClr val='dkSeaGreen'/>", "173=#8FBC8FFF"},
      {"<a:hslClr hue='7200000' sat='100000' lum='50000'/>", "173=" + hex(green)},
      {"<a:scrgbClr r='100000' g='50000' b='0'/>", "173=#FF7F00FF"},
      {"<a:scrgbClr g='0'/>", "173=#FF0000FF"},
      {"<a:scrgbClr r='0' b='100000'/>", "173=#0000FFFF"},
      {"<a:scrgbClr r='-5' g='900000' b='100001'/>", "173=#00FFFFFF"},
      // A later colour replaces an earlier one, transforms and all.
      {"<a:schemeClr val='accent2'><a:tint val='1'/></a:schemeClr><a:srgbClr val='00FF00'/>", "173=#00FF00FF"},
      {"<a:srgbClr val='00FF00'/><a:schemeClr val='hlink'/>", "173=scheme21/255"},
      // A missing or unknown value keeps the default and passes the element's children over.
      {"<a:schemeClr val='accent7'><a:lumMod val='50000'/></a:schemeClr>", "173=#FF0000FF unset"},
      {"<a:schemeClr><a:alpha val='0'/></a:schemeClr>", "173=#FF0000FF unset"},
      {"<a:srgbClr><a:srgbClr val='00FF00'/><a:lumMod val='1'/></a:srgbClr>", "173=#FF0000FF unset"},
      {"<a:sysClr val='windowText'/>", "173=#FF0000FF unset"},
      {"<a:prstClr val='darkSeaGreen'/>", "173=#FF0000FF unset"},
      {"<a:hslClr hue='0' sat='0'/>", "173=#FF0000FF unset"},
      {"<a:srgbClr val='00FF00'/><a:prstClr val='nope'/>", "173=#00FF00FF"},
      // Elements under a colour that are no transforms are passed over with their children.
      {"<a:srgbClr val='0000FF'><a:extLst><a:ext uri='x'><a:lumMod val='50000'/></a:ext></a:extLst></a:srgbClr>",
       "173=#0000FFFF"},
      {"<a:schemeClr val='bg1'><a:lumMod val='50000'><a:alpha val='1'/></a:lumMod></a:schemeClr>",
       "173=scheme18/255[18:50000]"},
      // Transforms straight under the holder are no colour's.
      {"<a:lumMod val='50000'/>", "173=#FF0000FF unset"},
      // Strict percentages carry their sign: "50%" is the transitional 50000.
      {"<a:srgbClr val='FF0000'><a:lumMod val='50%'/></a:srgbClr>", "173=" + hex(darkened)},
      {"<a:schemeClr val='tx2'><a:alpha val='40%'/><a:lumMod val='12.5%'/><a:lumOff val='-0.0015%'/></a:schemeClr>",
       "173=scheme23/255[0:40000 18:12500 19:-1]"},
      {"<a:hslClr hue='7200000' sat='100%' lum='50%'/>", "173=" + hex(green)},
      {"<a:scrgbClr r='100%' g='50%' b='0%'/>", "173=#FF7F00FF"},
  };
  // Bad or missing values are not parse errors in the streaming form: every case ends with result
  // 0, and a colour already taken stays when a later one is unknown.
  for (const Case &c : cases) {
    EXPECT_EQ(solidFill(c.inner), c.expected) << c.inner;
    EXPECT_EQ(result, 0) << c.inner;
  }
}

TEST_F(DrmlColorParse, ACollectorThatNoHolderStartedTakesNothing) {
  // The shape-properties fill has no holder yet: the colour and its transforms must neither stay nor leak.
  const std::string xml = std::string("<a:solidFill xmlns:a='") + kDrawingMain +
                          "'><a:schemeClr val='accent1'><a:lumMod val='1'/></a:schemeClr>"
                          "<a:schemeClr val='accent2'/></a:solidFill>";
  // No callback of this fixture runs here, so there is no collector to inspect; only the parse's
  // error code is checked.
  EXPECT_EQ(parsePart(&tables_->spPr, xml, Host::AsRoot), 0);
}

TEST_F(DrmlColorParse, PatternBackgroundsFillThePatternsCollector) {
  // bgClr stands between the holder and the colour, so the collector is two frames above srgbClr
  // and not one. The colour and its alpha transform must both find it: 123456 with alpha 0 becomes
  // #12345600.
  EXPECT_EQ(colourOf("pattFill", "<a:bgClr><a:srgbClr val='123456'><a:alpha val='0'/></a:srgbClr></a:bgClr>",
                     &tables_->pattFill),
            "173=#12345600");
  // The scheme form takes the same way up, and here the transform must be appended to the
  // pattern's collector: satMod is 24, and lt2 has index 3.
  EXPECT_EQ(colourOf("pattFill", "<a:bgClr><a:schemeClr val='lt2'><a:satMod val='2'/></a:schemeClr></a:bgClr>",
                     &tables_->pattFill),
            "173=scheme3/255[24:2]");
  // The foreground colour has no row of its own.
  EXPECT_EQ(colourOf("pattFill", "<a:fgClr><a:srgbClr val='123456'/></a:fgClr>", &tables_->pattFill),
            "173=#FF0000FF unset");
}

TEST_F(DrmlColorParse, PyramidDiagramsTakeTheDarkTextColour) {
  // dsp:style > a:fontRef (the holder) > a:schemeClr, with the parse's layout type set at dsp:style.
  Drml_Parser_TableRow fontRow{Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "fontRef"), holderStart, holderEnd,
                               &tables_->clr};
  Drml_Parser_TableNode style{0, nullptr, 1, &fontRow};
  Drml_Parser_TableRow styleRow{Ooxml_getBuiltInTagId(Ooxml_Ns_Diagram2008, "style"), nullptr, nullptr, &style};
  Drml_Parser_TableNode top{0, nullptr, 1, &styleRow};
  // Only pyramid1 and pyramid3 swap lt1 (index 1) for dk1 (index 0). pyramid2 and a parse with no
  // layout keep index 1. The lumOff transform stays on the colour in either case.
  struct Case {
    const char *layout;
    const char *expected;
  } cases[] = {{"pyramid1", "173=scheme0/255[19:1]"},
               {"pyramid3", "173=scheme0/255[19:1]"},
               {"pyramid2", "173=scheme1/255[19:1]"},
               {nullptr, "173=scheme1/255[19:1]"}};
  for (const Case &c : cases) {
    // holderStart reads this member during the parse, so it has to be set before parsePart.
    layout = c.layout;
    seen.clear();
    const std::string xml = std::string(
                                "<dsp:style xmlns:dsp='http://schemas.microsoft.com/office/drawing/2008/diagram' "
                                "xmlns:a='") +
                            kDrawingMain +
                            "'><a:fontRef idx='minor'><a:schemeClr val='lt1'><a:lumOff val='1'/>"
                            "</a:schemeClr></a:fontRef></dsp:style>";
    EXPECT_EQ(parsePart(&top, xml, Host::AsRoot), 0);
    showKept();
    // An ASSERT, since seen[0] is read next.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.expected) << (c.layout != nullptr ? c.layout : "none");
  }
}

// a:fontRef of a table style's text: the part two frames up (a:wholeTbl here) has a text rule.
class DrmlColorFontRef : public DrmlColorParse {
 protected:
  // Gives the part the text rule that the block's fontRef callbacks add to. A failed create is
  // handed to the parser as its error.
  static void partStart(Drml_Parser *frame, const char **) {
    auto *part = static_cast<Drml_TableStyleCollector *>(Drml_Parser_userData(frame));
    Drml_Parser_checkError(frame, Edr_StyleRule_create(&part->textRule));
  }
  // The rule is dumped and destroyed at the part's end, once all the fontRef elements below have
  // added their properties. The entry goes straight into seen, so showKept is not needed for this
  // fixture.
  static void partEnd(Drml_Parser *frame) {
    auto *part = static_cast<Drml_TableStyleCollector *>(Drml_Parser_userData(frame));
    self(frame)->seen.push_back(drml_test::dumpRule(part->textRule));
    Edr_StyleRule_destroy(part->textRule);
  }
  // The text places tcTxStyle between the part and fontRef, which gives the two-frame distance the
  // callbacks count on. holderStart is not used here, so the collector's default comes from the
  // block itself.
  std::string textRuleOf(const std::string &inner) {
    seen.clear();
    rows[0] = Drml_Parser_TableRow{Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "wholeTbl"), partStart, partEnd,
                                   &tables_->tableStyles};
    root = Drml_Parser_TableNode{0, nullptr, 1, rows};
    result = parsePart(
        &root,
        std::string("<a:wholeTbl xmlns:a='") + kDrawingMain + "'><a:tcTxStyle>" + inner + "</a:tcTxStyle></a:wholeTbl>",
        Host::AsRoot);
    return seen.size() == 1 ? seen[0] : "?";
  }
};

TEST_F(DrmlColorFontRef, ThemeFontAndColourGoToTheTextRule) {
  // 239 is the font and 173 the colour. idx minor gives "+mn-lt" and major "+mj-lt", while "none"
  // or a missing idx adds no font. A colour is added even when none was parsed: opaque red. In the
  // last case the second fontRef's font replaces the first, but its colour is listed next to the
  // earlier one.
  struct Case {
    const char *inner;
    const char *expected;
  } cases[] = {
      {"<a:fontRef idx='minor'><a:schemeClr val='dk1'/></a:fontRef>", "239=\"+mn-lt\" 173=scheme0/255"},
      {"<a:fontRef idx='major'><a:prstClr val='navy'/></a:fontRef>", "239=\"+mj-lt\" 173=#000080FF"},
      {"<a:fontRef idx='none'><a:srgbClr val='00FF00'/></a:fontRef>", "173=#00FF00FF"},
      {"<a:fontRef idx='minor'/>", "239=\"+mn-lt\" 173=#FF0000FF"},
      {"<a:fontRef/>", "173=#FF0000FF"},
      {"<a:fontRef idx='minor'/><a:fontRef idx='major'><a:schemeClr val='accent9'/></a:fontRef>",
       "239=\"+mj-lt\" 173=#FF0000FF 173=#FF0000FF"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(textRuleOf(c.inner), c.expected) << c.inner;
    EXPECT_EQ(result, 0) << c.inner;
  }
}

TEST_F(DrmlColorParse, RunningOutOfMemoryEndsTheParse) {
  // A run without faults comes first: it proves the expected result and leaves root set up for the
  // repeated parses below.
  ASSERT_EQ(solidFill("<a:schemeClr val='accent1'><a:lumMod val='50000'/><a:lumOff val='1'/></a:schemeClr>"),
            "173=scheme12/255[18:50000 19:1]");
  // Fail each allocation of the same parse in turn: the parse reports it, whichever it was, and frees all.
  bool reached = false;
  // Allocation n fails in round n. The loop ends at the first round that makes fewer than n
  // allocations, because then nothing failed. The cap of 1000 keeps a parse that never gets there
  // from looping on, and EXPECT_TRUE(reached) reports it.
  for (uint64_t n = 1; n < 1000 && !reached; n++) {
    seen.clear();
    Pal_MemFault_arm(n);
    long err = parseMember(u"/part.xml", &root, nullptr);
    // Disarmed before showKept, because building the text allocates as well and would otherwise be
    // hit by the fault or counted.
    reached = Pal_MemFault_disarm() < n;
    showKept();
    // The untouched round must give the full result again, so the failed rounds before it left
    // nothing behind that changes a later parse.
    if (reached) {
      EXPECT_EQ(err, 0);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0], "173=scheme12/255[18:50000 19:1]");
    } else {
      EXPECT_NE(err, 0) << n;
    }
  }
  EXPECT_TRUE(reached);
}

// The tree readers over node trees parsed from text.
class DrmlColorTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dictionaries come first because the parser data is created with them. Mind the return
    // values: here 0 is success, while XmlParser_createParserData returns 1.
    ASSERT_EQ(Ooxml_setTagNameDictionaries(dictionaries), 0);
    ASSERT_EQ(XmlParser_createParserData(&data, dictionaries), 1);
    theme.colourCount = 12;
    theme.colours = colours;
    const char *names[] = {"dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                           "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
    // Entry i gets red = i * 16 and fixed green and blue, so a resolved colour tells which entry
    // it came from: accent1 is entry 4 and gives #402233FF, folHlink is entry 11 and gives
    // #B02233FF.
    for (uint32_t i = 0; i < 12; i++)
      colours[i] = Drawingml_Theme_Colour{Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, names[i]),
                                          Edr_Style_Color{static_cast<uint8_t>(i * 16), 0x22, 0x33, 0xFF}};
  }
  void TearDown() override {
    // The reverse of SetUp: the parser data goes before the dictionaries it was created with.
    XmlParser_destroyXMLParserData(&data);
    Ooxml_freeTagNameDictionaries(dictionaries);
  }
  // The holder element of the text, whose children are the colour elements.
  NodeMngr_Node *tree(const std::string &inner) {
    // Each call starts from fresh parser data, so the nodes returned by an earlier call are gone.
    // A test must finish with one tree before it asks for the next. The checks are EXPECTs because
    // ASSERT macros cannot be used in a function that returns a value.
    XmlParser_destroyXMLParserData(&data);
    EXPECT_EQ(XmlParser_createParserData(&data, dictionaries), 1);
    XML_Parser parser = nullptr;
    EXPECT_EQ(Ooxml_Parser_create(&data, nullptr, &parser), 0);
    XML_SetElementHandler(parser, XmlParser_parserElementStart, XmlParser_parserElementEnd);
    std::string xml = std::string("<a:solidFill xmlns:a='") + kDrawingMain + "'>" + inner + "</a:solidFill>";
    EXPECT_EQ(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1), XML_STATUS_OK) << xml;
    // The XML parser can go at this point: the nodes live in data.nodeManager and stay until data
    // is destroyed.
    Ooxml_Parser_destroy(parser);
    EXPECT_EQ(data.error, 0);
    return data.nodeManager.first;
  }
  // The property the tree reader makes of the colour, or its error.
  std::string colour(const std::string &inner, const Drawingml_Theme *with) {
    // Left uninitialised on purpose of the check: the text and the destroy call below read the
    // property after an error too, so getColor must have put it into a valid state on every path
    // used here.
    Edr_Style_Property property;
    long err = Drawingml_Color_getColor(&property, tree(inner), Edr_Style_PropertyType_Drawing_fillColor, with);
    std::string text = err == 0 ? shown(property) : "error " + std::to_string(err) + " " + shown(property);
    Edr_Style_destroyProperty(&property);
    return text;
  }
  std::string resolved(const Edr_Style_Property &property, const Drawingml_Theme *with) {
    // The 9s match no expected colour, so a call that reports success without writing the output
    // is noticed.
    Edr_Style_Color out{9, 9, 9, 9};
    long err = Drawingml_Color_getColorFromProp(&out, &property, with);
    return err == 0 ? hex(out) : "error " + std::to_string(err);
  }

  Ooxml_TagNameList dictionaries[Ooxml_NamespaceCount] = {};
  XMLParserData data{};
  Drawingml_Theme_Colour colours[12];
  Drawingml_Theme theme{};
};

TEST_F(DrmlColorTree, GetColorReadsTheColourChildren) {
  Edr_Style_Color darkened{255, 0, 0, 255};
  Edr_Style_Color_transform(&darkened, Edr_Style_ColorTransform_LumMod, 50000);
  // The tree form stores palette indexes, not the streaming ones: accent1 is 4 and not 12, tx2
  // becomes dk2's 2, and hlink is 10. "390=@0" is a property without a value: with error 0 it
  // means there was no colour element. A bad value fails the whole read, even when a good colour
  // came before it, and no colour is left over.
  struct Case {
    const char *inner;
    std::string expected;
  } cases[] = {
      {"<a:srgbClr val='FF0000'><a:lumMod val='50000'/></a:srgbClr>", "390=" + hex(darkened)},
      // Scheme colours take the palette index of their name.
      {"<a:schemeClr val='accent1'><a:lumMod val='50000'/></a:schemeClr>", "390=scheme4/255[18:50000]"},
      {"<a:schemeClr val='tx2'/>", "390=scheme2/255"},
      {"<a:schemeClr val='tx2'><a:lumMod val='75%'/><a:lumOff val='25.5%'/></a:schemeClr>",
       "390=scheme2/255[18:75000 19:25500]"},
      {"<a:scrgbClr r='100000' g='50000' b='0'/>", "390=#FF7F00FF"},
      {"<a:sysClr val='window' lastClr='FFFFFF'/>", "390=#FFFFFFFF"},
      {"<a:prstClr val='ltBlue'/>", "390=#ADD8E6FF"},
      {"<a:hslClr hue='0' sat='100000' lum='50000'/>", "390=#FF0000FF"},
      {"<a:srgbClr val='0000FF'><a:extLst><a:lumMod val='1'/></a:extLst><a:alpha val='0'/></a:srgbClr>",
       "390=#0000FF00"},
      {"<a:srgbClr val='00FF00'/><a:schemeClr val='hlink'><a:tint val='5'/></a:schemeClr>", "390=scheme10/255[27:5]"},
      {"<a:extLst/>", "390=@0"},
      {"", "390=@0"},
      // The tree reader requires what the streaming form lets default.
      {"<a:scrgbClr r='100000' g='0'/>", "error 32768 390=@0"},
      {"<a:srgbClr val='00FF00'/><a:prstClr val='nope'/>", "error 32768 390=@0"},
      {"<a:srgbClr/>", "error 32768 390=@0"},
      {"<a:sysClr val='window'/>", "error 32768 390=@0"},
      {"<a:schemeClr/>", "error 32768 390=@0"},
      {"<a:hslClr hue='1' lum='1'/>", "error 32768 390=@0"},
  };
  for (const Case &c : cases) EXPECT_EQ(colour(c.inner, &theme), c.expected) << c.inner;
  // A scheme name needs a theme to be turned into a palette index, while a concrete colour is read
  // without one.
  EXPECT_EQ(colour("<a:schemeClr val='accent1'/>", nullptr), "error 32772 390=@0");
  EXPECT_EQ(colour("<a:srgbClr val='010203'/>", nullptr), "390=#010203FF");
  Edr_Style_Property property;
  EXPECT_EQ(Drawingml_Color_getColor(&property, nullptr, 173, &theme), Drml_Err_MissingArgument);
  EXPECT_EQ(Drawingml_Color_getColor(nullptr, tree(""), 173, &theme), Drml_Err_MissingArgument);
}

TEST_F(DrmlColorTree, RunningOutOfMemoryInATransformLeavesNoColour) {
  // Parsed before the fault is armed, so that only getColor's own allocations are counted.
  NodeMngr_Node *node = tree("<a:schemeClr val='accent1'><a:lumMod val='1'/><a:lumOff val='2'/></a:schemeClr>");
  // The two rounds fail the first and the second transform. In the second round one transform is
  // already attached, and the property must still come back with no value.
  for (uint64_t n = 1; n <= 2; n++) {
    Edr_Style_Property property;
    Pal_MemFault_arm(n);
    EXPECT_EQ(Drawingml_Color_getColor(&property, node, 173, &theme), 1);
    Pal_MemFault_disarm();
    EXPECT_EQ(property.value, Edr_Style_PropertyValue_None);
  }
}

TEST_F(DrmlColorTree, ColourIndexesOfBothFormsResolveThroughTheTheme) {
  // Builds a property with a scheme index, alpha 255 and the given transforms in order. The caller
  // owns it and has to destroy it.
  auto index = [](uint16_t i, std::vector<std::pair<int32_t, int32_t>> transforms = {}) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColorIndex(&p, 173, i, 255);
    for (auto [kind, parameter] : transforms) EXPECT_EQ(Edr_Style_addColorTransform(&p, kind, parameter), 0);
    return p;
  };
  // Indexes below 12 are read as palette positions and 12 to 23 as streaming names, which are then
  // looked up in the theme. For example 20 is folHlink, palette entry 11, so red is B0; 21 is
  // hlink, entry 10, so A0. Without a colour map bg1, tx1, bg2 and tx2 reach lt1, dk1, lt2 and
  // dk2: 18 gives entry 1 and red 10.
  struct Case {
    uint16_t index;
    std::string expected;
  } cases[] = {
      // The streaming form's space: accent1 is 12 and tx1 22, read through their names.
      {12, "#402233FF"},
      {17, "#902233FF"},
      {20, "#B02233FF"},
      {21, "#A02233FF"},
      {22, "#002233FF"},
      {23, "#202233FF"},
      {18, "#102233FF"},
      {19, "#302233FF"},
      {0, "#002233FF"},
      {3, "#302233FF"},
      // The palette indexes the tree form stores.
      {4, "#402233FF"},
      {11, "#B02233FF"},
      // The placeholder colour and indexes past the scheme have no theme colour.
      {24, "error 32775"},
      {25, "error 32775"},
      {400, "error 32775"},
  };
  for (const Case &c : cases) {
    Edr_Style_Property p = index(c.index);
    EXPECT_EQ(resolved(p, &theme), c.expected) << c.index;
    Edr_Style_destroyProperty(&p);
  }
  // Transforms apply in order to the theme's colour; without a theme the colour is black.
  Edr_Style_Property p = index(12, {{Edr_Style_ColorTransform_Alpha, 50000}, {Edr_Style_ColorTransform_Inverse, 0}});
  // The expected colour is entry 4 of the theme, accent1, put through the same two transforms in
  // the same order.
  Edr_Style_Color expected{0x40, 0x22, 0x33, 0xFF};
  Edr_Style_Color_transform(&expected, Edr_Style_ColorTransform_Alpha, 50000);
  Edr_Style_Color_transform(&expected, Edr_Style_ColorTransform_Inverse, 0);
  EXPECT_EQ(resolved(p, &theme), hex(expected));
  Edr_Style_Color black{0, 0, 0, 255};
  Edr_Style_Color_transform(&black, Edr_Style_ColorTransform_Alpha, 50000);
  Edr_Style_Color_transform(&black, Edr_Style_ColorTransform_Inverse, 0);
  // A missing theme is no error here, unlike in getColor with a scheme name: the transforms run on
  // opaque black.
  EXPECT_EQ(resolved(p, nullptr), hex(black));
  Edr_Style_destroyProperty(&p);
  // A colour map in force applies to the streaming form's names.
  char name[] = "tx1", target[] = "lt2";
  // The map sends tx1 to lt2, so index 22 now gives entry 3 with red 30, where the unmapped table
  // above gives entry 0 with red 00.
  Drawingml_Theme_ColourMapping map{name, target};
  theme.colourMap = &map;
  theme.colourMapCount = 1;
  p = index(22);
  EXPECT_EQ(resolved(p, &theme), "#302233FF");
  // The map is a local of this test, so it is taken out of the fixture's theme again once used.
  theme.colourMap = nullptr;
  theme.colourMapCount = 0;
  Edr_Style_destroyProperty(&p);
}

TEST_F(DrmlColorTree, GetColorFromPropTakesOnlyColours) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_Color c{1, 2, 3, 4};
  Edr_Style_setPropertyColor(&p, 173, &c);
  EXPECT_EQ(resolved(p, &theme), "#01020304");
  // A length and an empty property are both refused with error 8, so the value kind is checked
  // before anything is resolved. Null arguments give a different code, 16.
  Edr_Style_setPropertyLength(&p, 173, 65536);
  EXPECT_EQ(resolved(p, &theme), "error 8");
  Edr_Style_setPropertyType(&p, 173, Edr_Style_PropertyValue_None);
  EXPECT_EQ(resolved(p, &theme), "error 8");
  Edr_Style_Color out{};
  EXPECT_EQ(Drawingml_Color_getColorFromProp(nullptr, &p, &theme), 16);
  EXPECT_EQ(Drawingml_Color_getColorFromProp(&out, nullptr, &theme), 16);
}

TEST_F(DrmlColorTree, RawColoursKeepSchemeNamesAndTransforms) {
  Drawingml_RawColor raw{};
  // The raw form takes no theme: the scheme name is kept as text, the colour stays all zero, and
  // the transforms form a linked list in document order. The extLst between tint and satMod is
  // skipped without breaking the chain.
  ASSERT_EQ(Drawingml_Color_getRawColor(
                &raw, tree("<a:schemeClr val='phClr'><a:tint val='50000'/><a:extLst/><a:satMod val='300000'/>"
                           "</a:schemeClr>")),
            0);
  EXPECT_STREQ(raw.schemeName, "phClr");
  EXPECT_EQ(hex(raw.rgba), "#00000000");
  ASSERT_NE(raw.transforms, nullptr);
  EXPECT_EQ(raw.transforms->kind, Edr_Style_ColorTransform_Tint);
  EXPECT_EQ(raw.transforms->parameter, 50000);
  ASSERT_NE(raw.transforms->next, nullptr);
  EXPECT_EQ(raw.transforms->next->kind, Edr_Style_ColorTransform_SatMod);
  EXPECT_EQ(raw.transforms->next->parameter, 300000);
  EXPECT_EQ(raw.transforms->next->next, nullptr);
  // Destroying also clears both pointers, which lets the same struct be filled again below.
  Drawingml_Color_destroyRawColor(&raw);
  EXPECT_EQ(raw.schemeName, nullptr);
  EXPECT_EQ(raw.transforms, nullptr);

  struct Case {
    const char *inner;
    long err;
    const char *rgba;
  } cases[] = {{"<a:srgbClr val='ABCDEF'/>", 0, "#ABCDEFFF"},
               {"<a:sysClr val='x' lastClr='102030'/>", 0, "#102030FF"},
               {"<a:prstClr val='red'/>", 0, "#FF0000FF"},
               {"<a:scrgbClr r='0' g='100000' b='0'/>", 0, "#00FF00FF"},
               {"<a:hslClr hue='0' sat='100000' lum='50000'/>", 0, "#FF0000FF"},
               {"<a:extLst/>", 0, "#00000000"},
               {"<a:prstClr val='nope'/>", Drml_Err_Malformed, "#00000000"},
               {"<a:schemeClr/>", Drml_Err_Malformed, "#00000000"}};
  // One struct serves all cases. The extLst case expects zeros right after a case that gave red,
  // so nothing may carry over from one read to the next. Malformed input returns an error and
  // leaves zeros and no name.
  for (const Case &c : cases) {
    EXPECT_EQ(Drawingml_Color_getRawColor(&raw, tree(c.inner)), c.err) << c.inner;
    EXPECT_EQ(hex(raw.rgba), c.rgba) << c.inner;
    EXPECT_EQ(raw.schemeName, nullptr);
    Drawingml_Color_destroyRawColor(&raw);
  }
  EXPECT_EQ(Drawingml_Color_getRawColor(nullptr, tree("")), 16);
  EXPECT_EQ(Drawingml_Color_getRawColor(&raw, nullptr), 16);
  // Destroying a null raw colour must be accepted as a no-op.
  Drawingml_Color_destroyRawColor(nullptr);
  // Out of memory at the name or a transform leaves the raw colour empty.
  NodeMngr_Node *node = tree("<a:schemeClr val='bg2'><a:shade val='1'/></a:schemeClr>");
  // Round 1 fails the allocation for the name, round 2 the one for the shade transform. In round 2
  // the name already exists and has to be released again, so no destroy call follows here.
  for (uint64_t n = 1; n <= 2; n++) {
    Pal_MemFault_arm(n);
    EXPECT_EQ(Drawingml_Color_getRawColor(&raw, node), 1);
    Pal_MemFault_disarm();
    EXPECT_EQ(raw.schemeName, nullptr);
    EXPECT_EQ(raw.transforms, nullptr);
  }
}

}  // namespace
