// The tree-based theme reader: what a parse takes from the three schemes, the look-ups of colours, fonts
// and palette indexes with the colour maps, the palette, broken and cut parts, running out of memory, the
// search for the theme of a part, and every theme part of the corpus's packages against xmllint, by both readers.
#include "drml_harness.h"

#include "drawingml/drml_color.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_theme.h"
#include "drawingml/drml_theme_parser.h"

#include "edr/stylerule.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/memfault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Namespace of each theme root built below. The reader matches elements by tag ids that belong to
// a namespace, so the same local names under another one would not be taken as schemes.
constexpr const char *kDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";
// Common start of the relationship types: rels() appends a slash and the short name, so the tests
// can write just theme or slideLayout.
constexpr const char *kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Writes the channels in the order red, green, blue, alpha, so an opaque 112233 becomes 112233FF.
// Expected values throughout the tests are written in this form, in capitals.
std::string hex(const Edr_Style_Color &c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
  return text;
}

// A colour scheme of the twelve slots whose colours are given as elements (an empty string leaves a slot out).
std::string scheme(const std::vector<std::string> &slots, const char *name = "Scheme") {
  // The position in this table is the slot number used throughout the tests: 0 is dk1, 4 is
  // accent1 and 11 is folHlink. A slot that is left out closes the gap in the parsed array, so
  // position and slot number agree just for a full scheme.
  const char *tags[] = {"dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                        "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  std::string xml = std::string("<a:clrScheme name='") + name + "'>";
  // A list shorter than twelve leaves out the slots at the end, and entries past the twelfth are
  // ignored, so the table is not overrun.
  for (size_t i = 0; i < slots.size() && i < 12; i++)
    if (!slots[i].empty()) xml += std::string("<a:") + tags[i] + ">" + slots[i] + "</a:" + tags[i] + ">";
  return xml + "</a:clrScheme>";
}

// Gives every slot a colour that tells its number: the red byte is the slot times 16, so slot 4 is
// 401020 and slot 11 (176, hex B0) is B01020. A failed comparison then shows which slot was taken
// instead.
std::vector<std::string> srgbSlots() {
  std::vector<std::string> slots;
  for (int i = 0; i < 12; i++) {
    char value[8];
    std::snprintf(value, sizeof value, "%02X1020", i * 16);
    slots.push_back(std::string("<a:srgbClr val='") + value + "'/>");
  }
  // The two system colours carry their value in lastClr rather than in val, so each test using
  // these slots also covers that way of reading.
  slots[0] = "<a:sysClr val='windowText' lastClr='000000'/>";
  slots[1] = "<a:sysClr val='window' lastClr='FFFFFF'/>";
  return slots;
}

// The empty typefaces of the major cs and the minor ea are deliberate: they must read as no face
// at all, which the font look-ups rely on for their failing cases.
constexpr const char *kFonts =
    "<a:fontScheme name='Fonts'><a:majorFont><a:latin typeface='Major Latin'/><a:ea typeface='Major EA'/>"
    "<a:cs typeface=''/><a:font script='Jpan' typeface='J'/></a:majorFont><a:minorFont><a:latin typeface='Minor "
    "Latin'/><a:ea typeface=''/><a:cs typeface='Minor CS'/></a:minorFont></a:fontScheme>";

// Each list holds ordinary entries next to odd ones. The fill list and the line list have five
// children each, counting the picture fill, the childless gradient and the noFill among the lines;
// the tests expect five styles from both, so adding or removing a child here changes those counts.
constexpr const char *kFormats =
    "<a:fmtScheme name='Formats'><a:fillStyleLst><a:solidFill><a:schemeClr val='phClr'/></a:solidFill>"
    "<a:gradFill rotWithShape='1'><a:gsLst><a:gs pos='0'><a:schemeClr val='phClr'><a:tint val='50000'/>"
    "<a:satMod val='300000'/></a:schemeClr></a:gs><a:gs pos='35000'><a:srgbClr val='112233'/></a:gs>"
    "<a:gs pos='100000'><a:prstClr val='red'/></a:gs></a:gsLst><a:lin ang='16200000' scaled='1'/></a:gradFill>"
    "<a:blipFill/><a:gradFill><a:gsLst><a:gs pos='5'/></a:gsLst><a:lin ang='5' scaled='true'/></a:gradFill>"
    "<a:gradFill/></a:fillStyleLst>"
    "<a:lnStyleLst><a:ln w='9525' cap='flat'><a:solidFill><a:schemeClr val='phClr'><a:shade val='95000'/>"
    "</a:schemeClr></a:solidFill><a:prstDash val='solid'/></a:ln><a:ln w='25400'><a:solidFill><a:srgbClr "
    "val='00FF00'/></a:solidFill><a:prstDash val='LGDASHDOT'/></a:ln><a:ln><a:prstDash val='sysDot'/></a:ln>"
    "<a:ln w='-3'/><a:noFill/></a:lnStyleLst>"
    "<a:effectStyleLst/><a:bgFillStyleLst><a:solidFill><a:srgbClr val='ABCDEF'/></a:solidFill></a:bgFillStyleLst>"
    "</a:fmtScheme>";

// The extra text goes after themeElements but inside the root, where further colour schemes may
// stand. Passing an empty string for the fonts gives a theme without a font scheme.
std::string themePart(const std::string &colours, const std::string &fonts = kFonts,
                      const std::string &formats = kFormats, const std::string &extra = "") {
  return std::string("<?xml version='1.0' encoding='UTF-8'?><a:theme xmlns:a='") + kDrawingMain +
         "' name='Test Theme'><a:themeElements>" + colours + fonts + formats + "</a:themeElements>" + extra +
         "</a:theme>";
}

// Builds a relationships part from pairs of short type and target. The ids count up from rId1 in
// the order given, and a target is relative to the folder of the part that owns the relationships.
std::string rels(const std::vector<std::pair<std::string, std::string>> &relations) {
  std::string xml = "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>";
  int id = 1;
  for (const auto &[type, target] : relations)
    xml += "<Relationship Id='rId" + std::to_string(id++) + "' Type='" + kRelationships + "/" + type + "' Target='" +
           target + "'/>";
  return xml + "</Relationships>";
}

// Fixture holding one theme and the package it is read from. A test either calls parse(), which
// writes a one-part package and reads it into the theme, or calls open() with its own members and
// runs the search for a theme itself.
class DrmlTheme : public drml_test::DrmlPartTest {
 protected:
  void TearDown() override {
    // The theme was initialised with the base fixture's context, so it is released before the base
    // tears that context down.
    Drawingml_Theme_finalise(&theme);
    DrmlPartTest::TearDown();
  }
  // Opens a package of the members.
  void open(Members members) {
    // The list is taken by value, so adding the content types here leaves the caller's members
    // unchanged for the next package.
    members.insert(members.begin(),
                   {"[Content_Types].xml",
                    "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Default "
                    "Extension='xml' ContentType='application/xml'/></Types>"});
    // The counter gives each package of a test its own file, package0.zip, package1.zip and so on,
    // so opening another one does not overwrite an earlier zip.
    std::string file = path("package" + std::to_string(packages++) + ".zip");
    qz_test::writeFile(file, qz_test::storedZip(members));
    // The assertion needs a function that returns void. When it fails it leaves just this
    // function, and the calling test goes on to its next statement.
    ASSERT_EQ(openPackage(file), 0);
  }
  // Parses the theme part /theme.xml of a fresh package.
  long parse(const std::string &xml) {
    // Releases the result of the previous call before the package under it is replaced, which lets
    // a test call parse() any number of times. On the first call the theme is still all zero, and
    // finalising that is allowed.
    Drawingml_Theme_finalise(&theme);
    open({{"theme.xml", xml}});
    // Initialising returns 1 for success, while parsing returns 0. This is an expectation and not
    // an assertion because the function has a return value.
    EXPECT_EQ(Drawingml_Theme_initialise(&theme, &ooxml_, u"/theme.xml"), 1);
    return Drawingml_Theme_parse(&theme);
  }
  // Lists the colours in the order in which the theme holds them, so comparisons check order and
  // count along with the values.
  std::vector<std::string> colours() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < theme.colourCount; i++) out.push_back(hex(theme.colours[i].rgba));
    return out;
  }
  // Reads a part of the open package through the block's theme node: 0, and for a theme of twelve colours
  // both entries of every scheme colour as expected, the major and minor latin faces that xmllint finds
  // in the font-scheme text, and three rules in each style list.
  bool streamedAlike(const char16_t *part, const std::function<std::string(const char *)> &ask,
                     const std::vector<std::string> &expected);
  // The face starts as the preset, so the result shows whether the look-up replaced it, cleared it
  // or left it alone. A null face is returned as the text <null>, since a string cannot be built
  // from a null pointer.
  std::string font(const char *name, const char *preset = nullptr, long *err = nullptr) {
    const char *face = preset;
    long e = Drawingml_Theme_getFont(&theme, name, &face);
    if (err != nullptr) *err = e;
    return face != nullptr ? face : "<null>";
  }
  // Writes the list in its linked order as kind:parameter pairs, each followed by a space. A tint
  // of 50000 followed by a satMod of 300000 gives 27:50000 24:300000 with the space at the end, so
  // the expected texts need that space too.
  static std::string transforms(const Edr_Style_ColorTransform *t) {
    std::string text;
    for (; t != nullptr; t = t->next) text += std::to_string(t->kind) + ":" + std::to_string(t->parameter) + " ";
    return text;
  }

  // Zeroed at the start so that TearDown can finalise it even in tests that never initialise it,
  // such as those that search for the theme of a part.
  Drawingml_Theme theme{};
  int packages = 0;
};

TEST_F(DrmlTheme, ParseTakesTheThreeSchemes) {
  ASSERT_EQ(parse(themePart(scheme(srgbSlots(), "Office"))), 0);
  EXPECT_STREQ(theme.colourSchemeName, "Office");
  // The first two values come from lastClr and the rest from val. Slot 2 is 2 times 16, hex 20, so
  // it reads 201020, and each colour gets a full alpha of FF.
  EXPECT_EQ(colours(),
            (std::vector<std::string>{"000000FF", "FFFFFFFF", "201020FF", "301020FF", "401020FF", "501020FF",
                                      "601020FF", "701020FF", "801020FF", "901020FF", "A01020FF", "B01020FF"}));
  // The colour keeps the tag id of its slot element, so an entry can be told by its element and
  // not just by its position.
  EXPECT_EQ(theme.colours[4].tagId, Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "accent1"));
  // A theme part carries no map for its own colours here; one is present after one of the two map
  // setters has succeeded.
  EXPECT_EQ(theme.colourMapCount, 0u);

  EXPECT_STREQ(theme.fontSchemeName, "Fonts");
  ASSERT_EQ(theme.fontCount, 2u);
  EXPECT_EQ(theme.fonts[0].tagId, Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "majorFont"));
  EXPECT_STREQ(theme.fonts[0].latin, "Major Latin");
  EXPECT_STREQ(theme.fonts[0].eastAsian, "Major EA");
  EXPECT_EQ(theme.fonts[0].complexScript, nullptr) << "an empty typeface names no font";
  EXPECT_STREQ(theme.fonts[1].complexScript, "Minor CS");

  // Fill styles: a solid scheme colour, a gradient, a picture, and gradients with odd parts.
  ASSERT_EQ(theme.fillStyleCount, 5u);
  // phClr stands for the colour of whatever uses the style, which is unknown while the theme is
  // read. The reader therefore has to keep the name and may not resolve it to a value.
  EXPECT_STREQ(theme.fillStyles[0].colour.schemeName, "phClr");
  EXPECT_EQ(theme.fillStyles[0].gradient, nullptr);
  const Drawingml_Theme_Gradient *gradient = theme.fillStyles[1].gradient;
  ASSERT_NE(gradient, nullptr);
  // Angles are in 60000ths of a degree, so 16200000 is 270 degrees.
  EXPECT_EQ(gradient->angle, 16200000);
  EXPECT_EQ(gradient->scaled, 1u);
  ASSERT_EQ(gradient->stopCount, 3u);
  EXPECT_EQ(gradient->stops[0].position, 0);
  EXPECT_STREQ(gradient->stops[0].colour.schemeName, "phClr");
  // The transforms must keep the order of the file, tint before satMod, because applying them the
  // other way round can give another colour.
  EXPECT_EQ(transforms(gradient->stops[0].colour.transforms), "27:50000 24:300000 ");
  // Stop positions are in thousandths of a percent: 35000 lies at 35 percent and 100000 at the
  // end.
  EXPECT_EQ(gradient->stops[1].position, 35000);
  EXPECT_EQ(hex(gradient->stops[1].colour.rgba), "112233FF");
  EXPECT_EQ(hex(gradient->stops[2].colour.rgba), "FF0000FF");
  // The picture fill still takes its place in the list, with neither a gradient nor a colour.
  // Dropping it would shift the styles behind it, and styles are referred to by their position.
  EXPECT_EQ(theme.fillStyles[2].gradient, nullptr);
  EXPECT_EQ(theme.fillStyles[2].colour.schemeName, nullptr);
  // This gradient has a single stop without a colour and says scaled='true'. It is kept as a
  // gradient all the same.
  ASSERT_NE(theme.fillStyles[3].gradient, nullptr);
  EXPECT_EQ(theme.fillStyles[3].gradient->scaled, 0u) << "only the integer 1 is scaled";
  EXPECT_EQ(theme.fillStyles[3].gradient->stopCount, 1u);
  EXPECT_EQ(theme.fillStyles[4].gradient, nullptr) << "a gradient without children is empty";

  // Every child of the list counts, the noFill at the end included, so that the positions of the
  // line styles stay those of the file.
  ASSERT_EQ(theme.lineStyleCount, 5u);
  // Widths are in EMU, 12700 to the point, so 9525 is 0.75 points and 25400 is 2 points.
  EXPECT_EQ(theme.lineStyles[0].width, 9525);
  EXPECT_EQ(theme.lineStyles[0].dashKind, uint32_t{Edr_Style_PropertyValue_Solid});
  EXPECT_STREQ(theme.lineStyles[0].colour.schemeName, "phClr");
  EXPECT_EQ(transforms(theme.lineStyles[0].colour.transforms), "26:95000 ");
  EXPECT_EQ(theme.lineStyles[1].width, 25400);
  // The value is written LGDASHDOT in capitals, so this covers both a match that ignores case and
  // the folding of a dash-dot pattern into plain dashed.
  EXPECT_EQ(theme.lineStyles[1].dashKind, uint32_t{Edr_Style_PropertyValue_Dashed});
  EXPECT_EQ(hex(theme.lineStyles[1].colour.rgba), "00FF00FF");
  // A line without a w attribute has the width 0, the same as the noFill entry below.
  EXPECT_EQ(theme.lineStyles[2].width, 0);
  EXPECT_EQ(theme.lineStyles[2].dashKind, uint32_t{Edr_Style_PropertyValue_Dotted});
  // A negative width is passed on as it stands, without clamping, so code that uses widths can
  // meet one.
  EXPECT_EQ(theme.lineStyles[3].width, -3);
  // Without a prstDash the kind stays 0, which differs from a line that asks for solid.
  EXPECT_EQ(theme.lineStyles[3].dashKind, 0u);
  EXPECT_EQ(theme.lineStyles[4].width, 0);
}

TEST_F(DrmlTheme, SchemeColoursOfEveryKindAreRead) {
  std::vector<std::string> slots = srgbSlots();
  // Slots 6 to 11 each get another kind of colour element, while the first six keep their usual
  // values.
  slots[6] = "<a:prstClr val='red'/>";
  // The channels of scrgbClr are in thousandths of a percent, so g='100000' is full green, 00FF00.
  slots[7] = "<a:scrgbClr r='0' g='100000' b='0'/>";
  slots[8] = "<a:hslClr hue='14400000' sat='100000' lum='50000'/>";
  slots[9] = "<a:schemeClr val='accent1'/>";
  // A scheme colour inside the scheme would be a reference from one slot to another. The reader
  // does not follow it.
  slots[10] = "<a:sysClr val='hotLight'/>";
  // Unlike slots 0 and 1 this system colour has no lastClr, so there is no stored value to take.
  slots[11] = "<a:srgbClr val='ABCDEF'><a:lumMod val='50000'/></a:srgbClr>";
  // If the lumMod were applied the colour would come out darker than ABCDEF; the expectation below
  // wants the plain value.
  ASSERT_EQ(parse(themePart(scheme(slots))), 0);
  // The expected colour is made with the engine's own transforms and not written as a literal, so
  // rounding is that of the engine. The hue 14400000 is 240 degrees in 60000ths, and with full
  // saturation and half luminance that is blue.
  Edr_Style_Color blue{255, 0, 0, 255};
  Edr_Style_Color_transform(&blue, Edr_Style_ColorTransform_Hue, 14400000);
  Edr_Style_Color_transform(&blue, Edr_Style_ColorTransform_Sat, 100000);
  Edr_Style_Color_transform(&blue, Edr_Style_ColorTransform_Lum, 50000);
  std::vector<std::string> got = colours();
  // Stops the test before the entries are indexed, should the scheme have come out shorter.
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[6], "FF0000FF");
  EXPECT_EQ(got[7], "00FF00FF");
  EXPECT_EQ(got[8], hex(blue));
  // A scheme colour or a value that cannot be read leaves the slot transparent black; transforms are not
  // applied to slots.
  EXPECT_EQ(got[9], "00000000");
  EXPECT_EQ(got[10], "00000000");
  EXPECT_EQ(got[11], "ABCDEFFF");
}

TEST_F(DrmlTheme, TheFirstColourSchemeAndTheLastFontSchemeStand) {
  // Every slot of the extra scheme is 010101, a value that srgbSlots() does not produce, so a
  // colour taken from the wrong scheme shows at once.
  std::vector<std::string> other(12, "<a:srgbClr val='010101'/>");
  std::string extra = "<a:extraClrSchemeLst><a:extraClrScheme>" + scheme(other, "Extra") +
                      "<a:clrMap bg1='dk1'/></a:extraClrScheme></a:extraClrSchemeLst>";
  // The second font scheme has a minor font and no major one. One font left afterwards proves that
  // it replaces the first scheme; a merge would leave two or more.
  const std::string secondFonts =
      "<a:fontScheme name='Second'><a:minorFont><a:latin typeface='Later'/></a:minorFont></a:fontScheme>";
  ASSERT_EQ(parse(themePart(scheme(srgbSlots(), "Main"), std::string(kFonts) + secondFonts, kFormats, extra)), 0);
  EXPECT_STREQ(theme.colourSchemeName, "Main");
  EXPECT_EQ(colours()[2], "201020FF");
  EXPECT_STREQ(theme.fontSchemeName, "Second");
  EXPECT_EQ(font("+mn-lt"), "Later");
  // A second parse replaces the first.
  ASSERT_EQ(Drawingml_Theme_parse(&theme), 0);
  // Adding to the earlier result would give 24 colours and two fonts here.
  EXPECT_EQ(theme.colourCount, 12u);
  EXPECT_EQ(theme.fontCount, 1u);
}

TEST_F(DrmlTheme, ColourLookups) {
  ASSERT_EQ(parse(themePart(scheme(srgbSlots()))), 0);
  Edr_Style_Color c{};
  EXPECT_EQ(Drawingml_Theme_getColourByName(&theme, "accent1", &c), 0);
  EXPECT_EQ(hex(c), "401020FF");
  EXPECT_EQ(Drawingml_Theme_getColourByName(&theme, "folHlink", &c), 0);
  EXPECT_EQ(hex(c), "B01020FF");
  // This look-up compares slot element names. The aliases tx1, bg1, tx2 and bg2 are resolved by
  // Drawingml_Theme_name2index, so a caller with an alias has to go through the index.
  EXPECT_EQ(Drawingml_Theme_getColourByName(&theme, "tx1", &c), Drml_Err_NoThemeColour) << "no such element";
  EXPECT_EQ(Drawingml_Theme_getColourByName(&theme, "nothing", &c), Drml_Err_NoThemeColour);
  EXPECT_EQ(Drawingml_Theme_getColourByName(&theme, nullptr, &c), Drml_Err_MissingArgument);
  EXPECT_EQ(Drawingml_Theme_getColourByName(&theme, "dk1", nullptr), Drml_Err_MissingArgument);
  // The nines are a marker: they prove that the next call wrote the colour instead of leaving it
  // as it was.
  c = Edr_Style_Color{9, 9, 9, 9};
  // A missing theme is no error for the colour look-ups: they succeed with opaque black. The font
  // look-up differs and refuses a null theme.
  EXPECT_EQ(Drawingml_Theme_getColourByName(nullptr, "accent1", &c), 0);
  EXPECT_EQ(hex(c), "000000FF");

  EXPECT_EQ(Drawingml_Theme_getColourByIndex(&theme, 3, &c), 0);
  EXPECT_EQ(hex(c), "301020FF");
  // The last valid index is 11, so 12 is the first one past the end.
  EXPECT_EQ(Drawingml_Theme_getColourByIndex(&theme, 12, &c), Drml_Err_NoThemeColour);
  EXPECT_EQ(Drawingml_Theme_getColourByIndex(&theme, 0, nullptr), Drml_Err_MissingArgument);
  c = Edr_Style_Color{9, 9, 9, 9};
  // Without a theme the index is not checked either; 40 gives black like any name did above.
  EXPECT_EQ(Drawingml_Theme_getColourByIndex(nullptr, 40, &c), 0);
  EXPECT_EQ(hex(c), "000000FF");

  // A streamed accent1 (index 12) resolves to the scheme's accent1, not to a missing thirteenth entry.
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyColorIndex(&property, Edr_Style_PropertyType_Color, Drml_Color_SchemeAccent1, 255);
  EXPECT_EQ(Drawingml_Color_getColorFromProp(&c, &property, &theme), 0);
  // Slot 4 of the scheme, where accent1 stands when no colour map is set.
  EXPECT_EQ(hex(c), "401020FF");
}

TEST_F(DrmlTheme, NameToIndexFollowsTheColourMap) {
  ASSERT_EQ(parse(themePart(scheme(srgbSlots()))), 0);
  // Expected indexes while no map is set. The four aliases go to slots 0 to 3, and case is
  // ignored, as ACCENT6 shows. Unknown names, phClr and the empty name give 0, which is also the
  // index of dk1, so a caller cannot tell a miss from dk1 by the result.
  struct Case {
    const char *name;
    uint16_t index;
  } cases[] = {{"dk1", 0},     {"lt1", 1},    {"dk2", 2},       {"lt2", 3},     {"accent1", 4},
               {"ACCENT6", 9}, {"hlink", 10}, {"folHlink", 11}, {"tx1", 0},     {"bg1", 1},
               {"tx2", 2},     {"bg2", 3},    {"phClr", 0},     {"unknown", 0}, {"", 0}};
  for (const Case &c : cases) EXPECT_EQ(Drawingml_Theme_name2index(&theme, c.name), c.index) << c.name;
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, nullptr), 0);
  // Without a theme accent2 gives 0 and not its usual 5.
  EXPECT_EQ(Drawingml_Theme_name2index(nullptr, "accent2"), 0);

  // The presentation map: p:clrMap attributes verbatim; names compare exactly.
  XMLParserData data{};
  // The map is run through the engine's own parser with the context's dictionaries, so the node
  // gets the tag id and attributes that the setter will meet in real use.
  ASSERT_EQ(XmlParser_createParserData(&data, ooxml_.dictionaries), 1);
  XML_Parser parser = nullptr;
  ASSERT_EQ(Ooxml_Parser_create(&data, nullptr, &parser), 0);
  XML_SetElementHandler(parser, XmlParser_parserElementStart, XmlParser_parserElementEnd);
  // bg2 and tx2 are swapped against the defaults, dk2 instead of lt2 and the reverse, and accent1
  // is sent to accent3. An index that ignored the map would therefore differ in each of the three
  // checks below.
  const std::string map =
      "<p:clrMap xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' bg1='lt1' "
      "tx1='dk1' bg2='dk2' tx2='lt2' accent1='accent3' hlink='hlink'/>";
  ASSERT_EQ(XML_Parse(parser, map.data(), static_cast<int>(map.size()), 1), XML_STATUS_OK);
  // The parser can go before the tree is used: the nodes belong to the parser data, which is
  // released further down once the last check on the node is done.
  Ooxml_Parser_destroy(parser);
  NodeMngr_Node *node = data.nodeManager.first;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Drawingml_Theme_setPpmlColorPalleteMap(&theme, node), 0);
  EXPECT_EQ(theme.colourMapCount, 7u) << "the namespace declaration is an attribute too";
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "bg2"), 2);
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "tx2"), 3);
  // accent1 maps to accent3, which is slot 6.
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "accent1"), 6);
  // BG2 misses the map's bg2 and falls through to the built-in aliases, which ignore case, so it
  // gets the default 3 and not the mapped 2.
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "BG2"), 3) << "the map's names compare exactly";
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "unknown"), 0);
  // The colour map reaches streamed scheme colours too.
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyColorIndex(&property, Edr_Style_PropertyType_Color, Drml_Color_SchemeAccent1, 255);
  Edr_Style_Color c{};
  EXPECT_EQ(Drawingml_Color_getColorFromProp(&c, &property, &theme), 0);
  // Accent1 goes through the map to accent3, so the colour is that of slot 6, 601020, and no
  // longer 401020.
  EXPECT_EQ(hex(c), "601020FF");

  // Only the two mapping elements are maps.
  ASSERT_EQ(node->childCount, 0u);
  // Kept so that the node can be given its own tag again after the relabelling; it also serves
  // further down as a wrong tag for the word-processing setter.
  uint32_t tag = node->tagId;
  node->tagId = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "overrideClrMapping");
  EXPECT_EQ(Drawingml_Theme_setPpmlColorPalleteMap(&theme, node), 0);
  node->tagId = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "clrScheme");
  EXPECT_EQ(Drawingml_Theme_setPpmlColorPalleteMap(&theme, node), Drml_Err_MissingArgument);
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "bg2"), 2) << "a refused map changes nothing";
  node->tagId = tag;
  EXPECT_EQ(Drawingml_Theme_setPpmlColorPalleteMap(nullptr, node), Drml_Err_MissingArgument);
  EXPECT_EQ(Drawingml_Theme_setPpmlColorPalleteMap(&theme, nullptr), Drml_Err_MissingArgument);
  // Out of memory leaves no map.
  Pal_MemFault_arm(3);
  // The third allocation fails while the new map is being copied. Unlike a refused node, this
  // failure costs the theme the map it had before.
  EXPECT_EQ(Drawingml_Theme_setPpmlColorPalleteMap(&theme, node), 1);
  Pal_MemFault_disarm();
  EXPECT_EQ(theme.colourMapCount, 0u);
  // With the map gone bg2 is back at its default, lt2 at index 3, where the map had given 2.
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "bg2"), 3);
  XmlParser_destroyXMLParserData(&data);

  // The word-processing map: local names, and the WordprocessingML names of the targets.
  const uint32_t mapping = Ooxml_getBuiltInTagId(Ooxml_Ns_WordMain, "clrSchemeMapping");
  // Names and values alternate up to a null, the layout in which Expat hands attributes to a start
  // handler. The text after the null is there to show that reading stops at it; taking it in would
  // change the count below.
  const char *attributes[] = {"w:bg1",
                              "light1",
                              "w:t2",
                              "dark2",
                              "w:bg2",
                              "light2",
                              "w:hyperlink",
                              "hyperlink",
                              "w:followedHyperlink",
                              "followedHyperlink",
                              "accent1",
                              "accent4",
                              "w:tx1",
                              "dark1",
                              nullptr,
                              "ignored"};
  EXPECT_EQ(Drawingml_Theme_setWordmlColorPaletteMap(&theme, mapping, attributes), 0);
  // Seven pairs stand before the null.
  EXPECT_EQ(theme.colourMapCount, 7u);
  // The prefix is cut off the name, and the target is stored under its DrawingML name, dark2 as
  // dk2, so that the later search for the slot can find it.
  EXPECT_STREQ(theme.colourMap[1].name, "t2");
  EXPECT_STREQ(theme.colourMap[1].target, "dk2");
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "bg2"), 3);
  // The long name hyperlink is no slot element. It is found because the map holds it with a target
  // that was translated to hlink, slot 10.
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "hyperlink"), 10);
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "followedHyperlink"), 11);
  EXPECT_EQ(Drawingml_Theme_name2index(&theme, "accent1"), 7);
  // The tag kept above is that of the presentation map, which this setter refuses even though the
  // attributes are good.
  EXPECT_EQ(Drawingml_Theme_setWordmlColorPaletteMap(&theme, tag, attributes), Drml_Err_MissingArgument);
  EXPECT_EQ(Drawingml_Theme_setWordmlColorPaletteMap(&theme, mapping, nullptr), Drml_Err_MissingArgument);
  Pal_MemFault_arm(2);
  EXPECT_EQ(Drawingml_Theme_setWordmlColorPaletteMap(&theme, mapping, attributes), 1);
  Pal_MemFault_disarm();
  // The seven entries set before are gone as well: a setter that runs out of memory leaves no map,
  // neither the old nor half of the new.
  EXPECT_EQ(theme.colourMapCount, 0u);
}

TEST_F(DrmlTheme, FontReferences) {
  ASSERT_EQ(parse(themePart(scheme(srgbSlots()))), 0);
  struct Case {
    const char *name;
    // What the caller's face holds before the look-up.
    const char *preset;
    // What it holds afterwards, with <null> for a cleared or still empty face. A reference that
    // finds nothing overwrites the preset with null, whereas a name that is no reference leaves
    // it. The name majority is in the table to show that minor and major must match as whole
    // words.
    std::string face;
    // A plain name gives an error just when the caller brought no face of its own: Arial with a
    // preset succeeds, Arial without one does not.
    long err;
  } cases[] = {
      {"+mn-lt", nullptr, "Minor Latin", 0},
      {"+mj-lt", nullptr, "Major Latin", 0},
      {"+mj-ea", nullptr, "Major EA", 0},
      {"+mn-cs", "Preset", "Minor CS", 0},
      {"minor", nullptr, "Minor Latin", 0},
      {"MAJOR", nullptr, "Major Latin", 0},
      {"+MN-LT", nullptr, "Minor Latin", 0},
      // References the scheme has no face for, and unknown references, find nothing.
      {"+mj-cs", "Preset", "<null>", Drml_Err_NoThemeFont},
      {"+mn-ea", nullptr, "<null>", Drml_Err_NoThemeFont},
      {"+mn-sy", nullptr, "<null>", Drml_Err_NoThemeFont},
      {"+mj", "Preset", "<null>", Drml_Err_NoThemeFont},
      // Other names keep the caller's face.
      {"Arial", "Arial", "Arial", 0},
      {"Arial", nullptr, "<null>", Drml_Err_NoThemeFont},
      {"majority", "Preset", "Preset", 0},
      {nullptr, "Preset", "Preset", 0},
  };
  for (const Case &c : cases) {
    // A value that is none of the expected results, so a look-up that did not report would be
    // noticed.
    long err = -1;
    EXPECT_EQ(font(c.name, c.preset, &err), c.face) << (c.name != nullptr ? c.name : "NULL");
    EXPECT_EQ(err, c.err) << (c.name != nullptr ? c.name : "NULL");
  }
  const char *face = nullptr;
  EXPECT_EQ(Drawingml_Theme_getFont(&theme, "+mn-lt", nullptr), Drml_Err_MissingArgument);
  // Here a null theme is an error, in contrast to the colour look-ups, which answer with black.
  EXPECT_EQ(Drawingml_Theme_getFont(nullptr, "+mn-lt", &face), Drml_Err_MissingArgument);
  // A theme without a font scheme.
  ASSERT_EQ(parse(themePart(scheme(srgbSlots()), "")), 0);
  // With no font scheme at all the error is the missing argument one; NoThemeFont is for a scheme
  // that lacks the face asked for.
  EXPECT_EQ(Drawingml_Theme_getFont(&theme, "+mn-lt", &face), Drml_Err_MissingArgument);
}

TEST_F(DrmlTheme, PaletteOfExactlyTwelveColours) {
  std::vector<std::string> slots = srgbSlots();
  ASSERT_EQ(parse(themePart(scheme(slots))), 0);
  Edr_Style_Property property;
  // The property is purely an output: it has not been initialised before the call. After a success
  // it has to be destroyed before it is set up again, as is done between the steps below.
  ASSERT_EQ(Drawingml_Theme_setupPalette(&theme, &property), 0);
  EXPECT_EQ(property.id, Edr_Style_PropertyType_WenaxPalette);
  Edr_Style_Palette *palette = Edr_Style_getPropertyPalette(&property);
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(palette->count, 12);
  // The colours are copied out as text while the property, which holds the palette, still exists.
  std::vector<std::string> placed;
  for (int i = 0; i < 12; i++) placed.push_back(hex(Edr_Style_Palette_colors(palette)[i]));
  EXPECT_EQ(placed, colours());
  Edr_Style_destroyProperty(&property);

  // Each colour goes to the place of its element, whatever the order; a slot written twice leaves another
  // empty.
  std::string reordered = "<a:clrScheme name='R'>";
  // Twelve elements in a mixed order, with hlink twice and dk2 left out. The total is still
  // twelve, so the palette is built in spite of the gap.
  const char *order[] = {"folHlink", "lt1",     "dk1",     "accent6", "accent5", "accent4",
                         "accent3",  "accent2", "accent1", "lt2",     "hlink",   "hlink"};
  // The blue byte carries the position in this list, written as decimal digits: the third element,
  // dk1, is 000002, and the two hlinks are 000010 and 000011.
  for (int i = 0; i < 12; i++)
    reordered += std::string("<a:") + order[i] + "><a:srgbClr val='0000" + (i < 10 ? "0" : "") + std::to_string(i) +
                 "'/></a:" + order[i] + ">";
  ASSERT_EQ(parse(themePart(reordered + "</a:clrScheme>")), 0);
  ASSERT_EQ(Drawingml_Theme_setupPalette(&theme, &property), 0);
  palette = Edr_Style_getPropertyPalette(&property);
  placed.clear();
  for (int i = 0; i < 12; i++) placed.push_back(hex(Edr_Style_Palette_colors(palette)[i]));
  // dk1 stands first although it was third in the part. The place of dk2 stays transparent black
  // because nothing was written to it, and the place of hlink holds 000011, the later of its two
  // values.
  EXPECT_EQ(placed, (std::vector<std::string>{"000002FF", "000001FF", "00000000", "000009FF", "000008FF", "000007FF",
                                              "000006FF", "000005FF", "000004FF", "000003FF", "000011FF", "000000FF"}));
  Edr_Style_destroyProperty(&property);

  // Eleven colours: the look-ups work, the palette does not.
  slots[7].clear();
  // Slot 7 is accent4. Without it accent5 moves up to position 7 of the array, yet the look-up by
  // name still finds it, since names are matched by element and not by position.
  ASSERT_EQ(parse(themePart(scheme(slots))), 0);
  EXPECT_EQ(theme.colourCount, 11u);
  Edr_Style_Color c{};
  EXPECT_EQ(Drawingml_Theme_getColourByName(&theme, "accent5", &c), 0);
  EXPECT_EQ(hex(c), "801020FF");
  // Palette places are fixed, so any count other than twelve is refused instead of being filled
  // up.
  EXPECT_EQ(Drawingml_Theme_setupPalette(&theme, &property), Drml_Err_ThemeMalformed);
  EXPECT_EQ(Drawingml_Theme_setupPalette(nullptr, &property), Drml_Err_MissingArgument);
  EXPECT_EQ(Drawingml_Theme_setupPalette(&theme, nullptr), Drml_Err_MissingArgument);
}

TEST_F(DrmlTheme, BrokenPartsAndArguments) {
  const std::string whole = themePart(scheme(srgbSlots()));
  // Cut anywhere inside the root element, the part is malformed and the theme holds nothing.
  for (size_t cut = whole.find("<a:theme") + 1; cut < whole.size(); cut += 37) {
    EXPECT_EQ(parse(whole.substr(0, cut)), Drml_Err_ThemeMalformed) << cut;
    // Elements before the cut were complete, but nothing taken from them may stay behind: colours,
    // fonts and the node tree are all gone after a failed parse.
    EXPECT_EQ(theme.colourCount, 0u);
    EXPECT_EQ(theme.fonts, nullptr);
    EXPECT_EQ(theme.parserData.nodeManager.first, nullptr);
  }
  EXPECT_EQ(parse("not xml"), Drml_Err_ThemeMalformed);
  // A part of something else has no schemes: nothing to take, no error.
  EXPECT_EQ(parse("<w:document xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'/>"), 0);
  EXPECT_EQ(theme.colourCount, 0u);
  EXPECT_EQ(theme.colours, nullptr);
  Edr_Style_Color c{};
  EXPECT_EQ(Drawingml_Theme_getColourByIndex(&theme, 0, &c), Drml_Err_NoThemeColour);
  EXPECT_EQ(Drawingml_Theme_getColourByName(&theme, "dk1", &c), Drml_Err_NoThemeColour);

  // A part the package does not hold.
  Drawingml_Theme_finalise(&theme);
  // Initialising does not look for the part, so a missing one goes unnoticed until the parse
  // reports it.
  ASSERT_EQ(Drawingml_Theme_initialise(&theme, &ooxml_, u"/missing.xml"), 1);
  EXPECT_EQ(Drawingml_Theme_parse(&theme), Opc_Err_NoSuchPart);
  // No package, no part name, no theme.
  Ooxml_Context empty{};
  // A second theme is used so that the fixture's own keeps its valid context for TearDown.
  Drawingml_Theme other{};
  // A context without a package is accepted here too, and it is the parse that refuses it.
  ASSERT_EQ(Drawingml_Theme_initialise(&other, &empty, u"/theme.xml"), 1);
  EXPECT_EQ(Drawingml_Theme_parse(&other), Drml_Err_MissingArgument);
  Drawingml_Theme_finalise(&other);
  EXPECT_EQ(Drawingml_Theme_initialise(&other, &ooxml_, nullptr), 0);
  // Finalising must also work after an initialise that failed.
  Drawingml_Theme_finalise(&other);
  EXPECT_EQ(Drawingml_Theme_initialise(nullptr, &ooxml_, u"/theme.xml"), 0);
  EXPECT_EQ(Drawingml_Theme_parse(nullptr), Drml_Err_MissingArgument);
  Drawingml_Theme_finalise(nullptr);
}

TEST_F(DrmlTheme, RunningOutOfMemoryLeavesAnEmptyTheme) {
  ASSERT_EQ(parse(themePart(scheme(srgbSlots()))), 0);
  bool reached = false;
  // Each round lets one later allocation fail, until a parse completes without reaching the fault.
  // The limit of 5000 ends the loop if that never happens, and the check after the loop then
  // fails.
  for (uint64_t n = 1; n < 5000 && !reached; n++) {
    // The theme is not finalised between rounds, so every round also shows that a failed parse
    // leaves it fit for another one.
    Pal_MemFault_arm(n);
    long err = Drawingml_Theme_parse(&theme);
    // Disarming returns how many allocations were counted. Fewer than n means that the fault was
    // not hit and the parse ran undisturbed.
    reached = Pal_MemFault_disarm() < n;
    if (reached) {
      EXPECT_EQ(err, 0);
      EXPECT_EQ(theme.colourCount, 12u);
      EXPECT_EQ(theme.fillStyleCount, 5u);
    } else {
      // A failed allocation anywhere must come out as an error. A parse that swallowed it and kept
      // part of the theme would be caught by the counts below.
      EXPECT_NE(err, 0) << n;
      EXPECT_EQ(theme.colourCount, 0u) << n;
      EXPECT_EQ(theme.fontCount, 0u) << n;
      EXPECT_EQ(theme.lineStyleCount, 0u) << n;
      EXPECT_EQ(theme.fillStyleCount, 0u) << n;
    }
  }
  EXPECT_TRUE(reached);
}

TEST_F(DrmlTheme, ThemeOfAPart) {
  const std::string documentTheme = themePart(scheme(srgbSlots(), "Document"));
  // One single colour in all slots, with a scheme name of its own; the name is what the checks
  // compare.
  std::vector<std::string> overrideSlots(12, "<a:srgbClr val='0A0B0C'/>");
  // An override part has its colour scheme directly below the root, without themeElements, and the
  // reader has to take it from there as well.
  const std::string overrideTheme = std::string("<a:themeOverride xmlns:a='") + kDrawingMain + "'>" +
                                    scheme(overrideSlots, "Override") + "</a:themeOverride>";
  // A word-processing package whose main part points to the theme. The override part is in the
  // package from the start but is not referenced, so it counts just for cases that add
  // relationships to the chart.
  const Members base = {
      {"_rels/.rels", rels({{"officeDocument", "word/document.xml"}})},
      {"word/document.xml", "<w:document xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'/>"},
      {"word/_rels/document.xml.rels", rels({{"styles", "styles.xml"}, {"theme", "theme/theme1.xml"}})},
      {"word/theme/theme1.xml", documentTheme},
      {"word/theme/themeOverride1.xml", overrideTheme},
      {"word/charts/chart1.xml", "<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart'/>"},
  };
  // Opens the base package with some members replaced by name or added, searches for the theme of
  // the part and returns the name of its colour scheme.
  auto themeOf = [&](Members more, const char16_t *part, long *err) {
    Members members = base;
    for (auto &m : more) {
      auto same = std::find_if(members.begin(), members.end(), [&](const auto &b) { return b.first == m.first; });
      if (same != members.end()) members.erase(same);
      members.push_back(m);
    }
    open(members);
    // A bad pointer on purpose: the search has to overwrite it, with null when there is no theme,
    // or the next lines would use it.
    Drawingml_Theme *found = reinterpret_cast<Drawingml_Theme *>(1);
    *err = Drml_getDrawingmlThemeContext(&ooxml_, part, &found);
    std::string name = found == nullptr ? "none" : found->colourSchemeName != nullptr ? found->colourSchemeName : "?";
    if (found != nullptr) {
      EXPECT_EQ(found->colourCount, 12u);
    }
    // A theme that was found belongs to the caller, who finalises it and then frees the block
    // itself. Both calls also run with null when none was found.
    Drawingml_Theme_finalise(found);
    Pal_Mem_free(found);
    return name;
  };
  long err = -1;
  // With no part given, the search goes straight to the theme of the main part.
  EXPECT_EQ(themeOf({}, nullptr, &err), "Document");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(themeOf({}, u"/word/charts/chart1.xml", &err), "Document") << "a part without relationships";
  EXPECT_EQ(err, 0);
  EXPECT_EQ(themeOf({{"word/charts/_rels/chart1.xml.rels", rels({{"themeOverride", "../theme/themeOverride1.xml"}})}},
                    u"/word/charts/chart1.xml", &err),
            "Override");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(themeOf({{"word/charts/_rels/chart1.xml.rels", rels({{"themeOverride", "../theme/missing.xml"}})}},
                    u"/word/charts/chart1.xml", &err),
            "Document")
      << "a missing override target";
  EXPECT_EQ(err, 0);
  // The chart has relationships here, but none of them is an override, so the search goes on to
  // the document.
  EXPECT_EQ(themeOf({{"word/charts/_rels/chart1.xml.rels", rels({{"image", "../media/x.png"}})}},
                    u"/word/charts/chart1.xml", &err),
            "Document");
  EXPECT_EQ(themeOf({{"word/_rels/document.xml.rels", rels({{"styles", "styles.xml"}})}}, nullptr, &err), "none");
  EXPECT_EQ(err, 0) << "no theme is no error";
  EXPECT_EQ(themeOf({{"word/theme/theme1.xml", "<a:theme"}}, nullptr, &err), "none");
  EXPECT_EQ(err, Drml_Err_ThemeMalformed);
  // A missing theme target is an error, although a missing override target was passed over above:
  // there is nothing further to fall back to.
  EXPECT_EQ(themeOf({{"word/_rels/document.xml.rels", rels({{"theme", "theme/theme9.xml"}})}}, nullptr, &err), "none");
  EXPECT_EQ(err, Opc_Err_NoSuchPart);

  // The main part without relationships, and a package without its own.
  Members bare = base;
  // Without any relationships part the main document gives NotFound. That differs from the case
  // above where relationships exist but name no theme, which counts as success.
  bare.erase(
      std::find_if(bare.begin(), bare.end(), [](const auto &m) { return m.first == "word/_rels/document.xml.rels"; }));
  open(bare);
  Drawingml_Theme *found = nullptr;
  EXPECT_EQ(Drml_getDrawingmlThemeContext(&ooxml_, nullptr, &found), Drml_Err_NotFound);
  EXPECT_EQ(found, nullptr);
  // Now the package has no relationships either, so the main part cannot be located. The test asks
  // just for some error and a null theme, not for a certain code.
  open({{"word/theme/theme1.xml", documentTheme}});
  EXPECT_NE(Drml_getDrawingmlThemeContext(&ooxml_, nullptr, &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(Drml_getDrawingmlThemeContext(nullptr, nullptr, &found), Drml_Err_MissingArgument);
  EXPECT_EQ(Drml_getDrawingmlThemeContext(&ooxml_, nullptr, nullptr), Drml_Err_MissingArgument);
  Ooxml_Context empty{};
  EXPECT_EQ(Drml_getDrawingmlThemeContext(&empty, nullptr, &found), Drml_Err_MissingArgument);
}

// A chart on a slide takes the theme of the slide's master when it has no override of its own: the walk goes
// from the slide to its layout, the layout's master and the master's theme, and a master or layout referencing
// the chart starts further along; a missing step falls back to the presentation's theme. The slide's
// relationships keep their reading position.
TEST_F(DrmlTheme, ThemeOfAPartReferencedFromASlide) {
  // The themes differ in the name of their colour scheme alone, and that name tells which part the
  // search ended at.
  auto named = [&](const char *name) {
    return themePart(scheme(srgbSlots(), name));
  };
  // The presentation leads to theme1, while theme2 can be reached just through slideMaster2. First
  // therefore means the fallback and Second the walk through layout and master. The master also
  // points back to the layout, so the walk has to choose relationships by type.
  const Members base = {
      {"_rels/.rels", rels({{"officeDocument", "ppt/presentation.xml"}})},
      {"ppt/presentation.xml", "<p:presentation xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'/>"},
      {"ppt/_rels/presentation.xml.rels", rels({{"slideMaster", "slideMasters/slideMaster1.xml"}, {"theme", "theme/theme1.xml"}})},
      {"ppt/theme/theme1.xml", named("First")},
      {"ppt/theme/theme2.xml", named("Second")},
      {"ppt/theme/override1.xml", std::string("<a:themeOverride xmlns:a='") + kDrawingMain + "'>" +
                                       scheme(srgbSlots(), "Override") + "</a:themeOverride>"},
      {"ppt/slides/slide1.xml", "<p:sld xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'/>"},
      {"ppt/slides/_rels/slide1.xml.rels",
       rels({{"chart", "../charts/chart1.xml"}, {"slideLayout", "../slideLayouts/slideLayout1.xml"}})},
      {"ppt/slideLayouts/slideLayout1.xml", "<p:sldLayout xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'/>"},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{"slideMaster", "../slideMasters/slideMaster2.xml"}})},
      {"ppt/slideMasters/slideMaster2.xml", "<p:sldMaster xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'/>"},
      {"ppt/slideMasters/_rels/slideMaster2.xml.rels",
       rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"theme", "../theme/theme2.xml"}})},
      {"ppt/charts/chart1.xml", "<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart'/>"},
  };
  struct Case {
    const char *from;       // the part whose relationships reference the chart
    Members changes;        // members replaced or added
    const char *expected;   // the theme's colour scheme name
  } cases[] = {
      {"/ppt/slides/slide1.xml", {}, "Second"},
      {"/ppt/slideLayouts/slideLayout1.xml", {}, "Second"},
      {"/ppt/slideMasters/slideMaster2.xml", {}, "Second"},
      {"/ppt/slides/slide1.xml",
       {{"ppt/charts/_rels/chart1.xml.rels", rels({{"themeOverride", "../theme/override1.xml"}})}},
       "Override"},
      {"/ppt/slides/slide1.xml", {{"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({})}}, "First"},
      {"/ppt/slides/slide1.xml",
       {{"ppt/slideMasters/_rels/slideMaster2.xml.rels", rels({{"theme", "../theme/missing.xml"}})}},
       "First"},
      {"/ppt/presentation.xml", {}, "First"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.expected);
    Members members = base;
    for (const auto &m : c.changes) {
      auto same = std::find_if(members.begin(), members.end(), [&](const auto &b) { return b.first == m.first; });
      if (same != members.end()) members.erase(same);
      members.push_back(m);
    }
    open(members);
    // The part names are plain ASCII, so widening them character by character gives correct
    // UTF-16.
    std::u16string from(c.from, c.from + std::strlen(c.from));
    Opc_Rels *slideRels = nullptr;
    ASSERT_EQ(Opc_Rels_open(ooxml_.package, from.c_str(), &slideRels), 0);
    // Any position other than the start will do: a search that rewound the relationships and left
    // them at 0 would otherwise go unnoticed.
    slideRels->readPosition = 1;
    Drawingml_Theme *found = nullptr;
    EXPECT_EQ(Drml_getDrawingmlThemeFrom(&ooxml_, u"/ppt/charts/chart1.xml", slideRels, &found), 0);
    EXPECT_EQ(slideRels->readPosition, 1);
    // The search borrows the relationships, and the caller closes them afterwards.
    Opc_Rels_close(slideRels);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->colourSchemeName, c.expected);
    Drawingml_Theme_finalise(found);
    Pal_Mem_free(found);
  }
}

// What xmllint reads of a theme part: the value of each slot of the first colour scheme of the DrawingML
// namespace (the system colour's last colour, else the RGB value), and the minor font's latin typeface.
constexpr const char *kSlotValues =
    "(//*[local-name()='clrScheme' and namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/main'])[1]"
    "/*/*[local-name()='sysClr']/@lastClr | (//*[local-name()='clrScheme' and "
    "namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/main'])[1]/*[not(*[local-name()='sysClr'])]"
    "/*[local-name()='srgbClr']/@val";
// Takes the last minor font because the reader lets the last font scheme stand. Wrapping the path
// in string() gives an empty text when there is no such font.
constexpr const char *kMinorLatin =
    "string((//*[local-name()='minorFont' and "
    "namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/main'])[last()]/*[local-name()='latin']"
    "/@typeface)";
constexpr const char *kMajorLatin =
    "string((//*[local-name()='majorFont' and "
    "namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/main'])[1]/*[local-name()='latin']"
    "/@typeface)";

// Counts the cells of a linked rule list; a null list counts as 0.
int ruleCount(const Drml_RuleListCell *list) {
  int n = 0;
  for (; list != nullptr; list = list->next) n++;
  return n;
}

// The font-scheme text of the theme a rule carries, in UTF-8.
std::string fontSchemeText(const Edr_StyleRule *rule) {
  // The theme property holds a rule of its own, and the font scheme text is a property of that
  // inner rule. If either is absent the result is empty.
  const Edr_Style_Property *theme = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxDrawingTheme);
  Edr_StyleRule *copy = nullptr;
  if (theme == nullptr || Edr_Style_getPropertyRule(theme, &copy) != 0 || copy == nullptr) return "";
  const Edr_Style_Property *text = Edr_StyleRule_getProperty(copy, Edr_Style_PropertyType_WenaxFontScheme);
  // The string handed out is the caller's to free, and so is the copied rule, whose release comes
  // after the last use of its property.
  char16_t *wide = text != nullptr ? Edr_Style_getPropertyString(text) : nullptr;
  std::string out = wide != nullptr ? qz_test::utf8(wide) : "";
  Pal_Mem_free(wide);
  Edr_StyleRule_destroy(copy);
  return out;
}

// Takes off the newline that ends the tool's output. Left in place, it would become part of the
// typeface and the search in the font scheme text would fail.
std::string xpathText(const std::function<std::string(const char *)> &ask, const char *xpath) {
  std::string text = ask(xpath);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool DrmlTheme::streamedAlike(const char16_t *part, const std::function<std::string(const char *)> &ask,
                              const std::vector<std::string> &expected) {
  Drml_Theme_Parser state;
  Drml_Theme_Parser_initialise(&state, doc_);
  // The element handlers find their state through this global, so it is set before the parse and
  // cleared right after it; the state is a local and would otherwise leave a dangling pointer
  // behind.
  globalUserData = &state;
  long err = parseOpenPart(part, &tables_->theme, drml_test::Host::AsRoot, {});
  globalUserData = nullptr;
  // A root of a namespace the engine does not read (a pre-standard beta theme) is the driver's structural error.
  EXPECT_EQ(err, theme.colourCount == 0 ? Drml_Err_Malformed : 0);
  bool alike = err == 0;
  if (theme.colourCount == 12) {
    std::vector<std::string> scheme, mappedEntries;
    // Where each scheme colour stands a second time in the palette: dk1 at 22, lt1 at 18, accent1
    // at 12. The twelve numbers cover 12 to 23 once each, and they are the indexes that streamed
    // scheme colours use.
    const int mapped[12] = {22, 18, 23, 19, 12, 13, 14, 15, 16, 17, 21, 20};
    // If no palette was made both lists stay empty, and the comparison fails instead of reading
    // through a null pointer.
    for (int i = 0; i < 12 && state.palette != nullptr; i++) {
      scheme.push_back(hex(Edr_Style_Palette_colors(state.palette)[i]));
      mappedEntries.push_back(hex(Edr_Style_Palette_colors(state.palette)[mapped[i]]));
    }
    EXPECT_EQ(scheme, expected);
    EXPECT_EQ(mappedEntries, expected);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    // The fonts are checked on a rule the theme has been applied to, which covers the hand-over to
    // the style rules as well as the reading.
    EXPECT_EQ(Drml_Theme_apply(rule, &state), 0);
    std::string text = fontSchemeText(rule);
    Edr_StyleRule_destroy(rule);
    // The text holds each face behind its reference name and a colon. Where xmllint finds no face,
    // the search checks for the bare prefix.
    bool fonts = text.find("+mn-lt:" + xpathText(ask, kMinorLatin)) != std::string::npos &&
                 text.find("+mj-lt:" + xpathText(ask, kMajorLatin)) != std::string::npos;
    EXPECT_TRUE(fonts) << text;
    bool lists = ruleCount(state.fillStyles) == 3 && ruleCount(state.lineStyles) == 3 &&
                 ruleCount(state.backgroundFillStyles) == 3;
    EXPECT_TRUE(lists) << ruleCount(state.fillStyles) << " " << ruleCount(state.lineStyles) << " "
                       << ruleCount(state.backgroundFillStyles);
    alike = alike && scheme == expected && mappedEntries == expected && fonts && lists;
  }
  Drml_Theme_Parser_finalise(&state);
  return alike;
}

TEST_F(DrmlTheme, EveryCorpusThemeReadsAsXmllintDoes) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::map<std::string, std::string> families = {
      {".docx", "DOCX"}, {".docm", "DOCX"}, {".dotx", "DOCX"}, {".dotm", "DOCX"}, {".xlsx", "XLSX"}, {".xlsm", "XLSX"},
      {".xltx", "XLSX"}, {".xltm", "XLSX"}, {".pptx", "PPTX"}, {".pptm", "PPTX"}, {".potx", "PPTX"}, {".ppsx", "PPTX"}};
  std::vector<std::pair<std::string, std::string>> packages;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(qz_test::corpusDir())) {
    std::string extension = entry.path().extension().string();
    // Lower-cased so that files with extensions in capitals are found in the table too.
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (auto family = families.find(extension); entry.is_regular_file() && family != families.end())
      packages.emplace_back(entry.path().string(), family->second);
  }
  // The order of a directory walk is unspecified; sorting makes the runs and their messages
  // comparable.
  std::sort(packages.begin(), packages.end());
  // Accepts names such as /word/theme/theme1.xml. There the last slash is at 11, so the seven
  // characters from 5 must be /theme/. The file name needs at least ten characters, for theme, one
  // digit and .xml, and just digits in between, which keeps themeOverride1.xml out.
  auto isTheme = [](const std::string &part) {
    size_t slash = part.rfind('/');
    const std::string file = part.substr(slash + 1);
    if (slash < 6 || part.compare(slash - 6, 7, "/theme/") != 0 || file.size() < 10) return false;
    if (file.compare(0, 5, "theme") != 0 || file.compare(file.size() - 4, 4, ".xml") != 0) return false;
    return std::all_of(file.begin() + 5, file.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
  };
  // Counted per family: theme parts seen, those with twelve colours equal to xmllint's, and those
  // on which the reader through the theme node agreed as well.
  std::map<std::string, int> themes, complete, streamed;
  drml_test::XpathReader reference;
  for (const auto &[package, family] : packages) {
    if (openPackage(package) != 0) continue;  // encrypted and broken packages
    for (const std::u16string &name : partNames()) {
      std::string part = qz_test::utf8(name.c_str());
      if (!isTheme(part)) continue;
      SCOPED_TRACE(package + " " + part);
      themes[family]++;
      // One theme serves all parts, so the previous one is released before it is initialised
      // again.
      Drawingml_Theme_finalise(&theme);
      ASSERT_EQ(Drawingml_Theme_initialise(&theme, &ooxml_, name.c_str()), 1);
      ASSERT_EQ(Drawingml_Theme_parse(&theme), 0);
      auto ask = [&](const char *expression) { return reference.ask(package, part, expression); };
      std::istringstream values(ask(kSlotValues));
      std::vector<std::string> expected;
      // xmllint prints each attribute as name="value", separated by white space. The text between
      // the quotes is the colour, so lastClr="ffffff" becomes FFFFFF and, with the alpha added,
      // FFFFFFFF.
      for (std::string attribute; values >> attribute;) {
        std::string value = attribute.substr(attribute.find('"') + 1);
        value = value.substr(0, value.find('"'));
        // hex() writes capitals, but a file may have its digits in either case.
        std::transform(value.begin(), value.end(), value.begin(), ::toupper);
        expected.push_back(value + "FF");
      }
      EXPECT_EQ(colours(), expected);
      if (theme.colourCount == 12 && colours() == expected) complete[family]++;
      // The same part through the block's theme node; a theme of a namespace the engine does not read has
      // nothing more to compare.
      if (streamedAlike(name.c_str(), ask, expected)) streamed[family]++;
      if (theme.colourCount == 0) continue;
      std::string minor = xpathText(ask, kMinorLatin);
      // An absent or empty typeface is an empty text for xmllint and a null face for the look-up,
      // so the two are brought together here.
      EXPECT_EQ(font("+mn-lt"), minor.empty() ? "<null>" : minor);
      // A streamed accent1 resolves to the scheme's accent1.
      Edr_Style_Property accent;
      Edr_Style_initialiseProperty(&accent);
      Edr_Style_setPropertyColorIndex(&accent, Edr_Style_PropertyType_Color, Drml_Color_SchemeAccent1, 255);
      Edr_Style_Color c{};
      EXPECT_EQ(Drawingml_Color_getColorFromProp(&c, &accent, &theme), 0);
      // Guards the index below: accent1 is slot 4, the fifth value.
      ASSERT_GE(expected.size(), 5u);
      EXPECT_EQ(hex(c), expected[4]);
    }
  }
  // The totals are printed and not checked, since they depend on the corpus. A family without a
  // match gets a zero, because the look-up in the map creates the entry.
  for (const auto &[family, count] : themes)
    std::printf(
        "%s: %d theme parts, %d with 12 colours as xmllint reads them, %d read alike through the theme "
        "node\n",
        family.c_str(), count, complete[family], streamed[family]);
}

}  // namespace
