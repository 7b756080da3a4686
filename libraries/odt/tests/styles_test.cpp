// The styles node: style definitions, property targets by style type, breaks, note citation styles, the
// property parsers' values, and page layouts with their master pages.
#include "odt_fixture.h"

#include "edr/edrinternalapi.h"
#include "odt/content.h"
#include "odt/properties.h"
#include "odt/styles.h"
#include "pal/arraylist.h"
#include "wordml/numbering_parser.h"
#include "wordml/sectpr.h"
#include "wordml/styles.h"
#include "wordml/tablepr.h"

#include <cstdio>
#include <set>

namespace {

using odt_test::styles;

// Each test hands read() one whole styles part and then inspects the model it built, through
// style() for named definitions and entry() for page layout records. The pointers these return
// lead into state the base fixture holds, so they are good only until releaseStyles(), which
// TearDown() also calls. A test that reads a second part must first release the styles and reset
// tables_, as the corpus test does.
class OdtStylesTest : public odt_test::OdtStylesPartTest {
 protected:
  // Reads the styles part through the styles node; the model it built.
  Styles *read(const std::string &xml, long *result = nullptr) {
    // The value is -1 when the package, the import context or the tables could not be set up, and
    // otherwise the parse's own result.
    long err = readStyles(xml);
    // A caller that passes result takes over the checking of the error, which lets a test expect a
    // failing parse. Without it, any error fails the test here, though the test still goes on.
    if (result != nullptr) *result = err;
    else EXPECT_EQ(err, 0);
    // The context can still be null when set-up failed early, so the caller gets null rather than
    // a crash. After a parse that stopped half-way the model holds what was read up to then.
    StylesMlContext *context = stylesContext();
    return context != nullptr ? context->styles : nullptr;
  }
  // Looks the name up in the model of the latest read. It gives null both when there is no styles
  // context and when the name has no definition, so a test that dereferences the result at once
  // relies on the style having been defined.
  const StyleDefinition *style(const char *name) {
    auto *context = static_cast<StylesMlContext *>(global_.wordml.stylesContext);
    return context != nullptr ? Styles_findStyleDefinition(context->styles, name) : nullptr;
  }
  // One list holds the records for page layouts, for master pages and for paragraph styles that
  // name a master page, so the name may be of any of these kinds. The first match is returned, as
  // a pointer into the list itself.
  const OdtPageLayoutStyle *entry(const char *name) {
    // The null test sits in the loop condition, so with no styles info the loop body never runs
    // and the result is null.
    for (int32_t i = 0; odt_.stylesInfo != nullptr && i < odt_.stylesInfo->pageLayoutCount; i++)
      if (std::string(odt_.stylesInfo->pageLayouts[i].name) == name) return &odt_.stylesInfo->pageLayouts[i];
    return nullptr;
  }

};

// One text style with the text properties given.
std::string textStyle(const char *name, const std::string &properties, const char *parent = nullptr) {
  // The properties go into the tag as raw attribute text, so they must already be well-formed XML
  // attributes. The parent attribute is written only when a parent is given.
  return std::string("<style:style style:name=\"") + name + "\" style:family=\"text\"" +
         (parent != nullptr ? std::string(" style:parent-style-name=\"") + parent + "\"" : "") +
         "><style:text-properties " + properties + "/></style:style>";
}

// Sizes are held in half-points, so 12pt gives 24. Relative takes 150% of its parent Base, 24 *
// 1.5 = 36, and Base is defined before it. A number without a unit is taken as it stands, so "11"
// gives 11, and a size in inches leaves 0.
TEST_F(OdtStylesTest, TextProperties) {
  Styles *s = read(styles(
      textStyle("Size", "fo:font-size=\"12pt\"") + textStyle("Base", "fo:font-size=\"12pt\"") +
      textStyle("Relative", "fo:font-size=\"150%\"", "Base") + textStyle("Bare", "fo:font-size=\"11\"") +
      textStyle("Inches", "fo:font-size=\"0.5in\"") + textStyle("Bold", "fo:font-weight=\"700\"") +
      textStyle("Normal", "fo:font-weight=\"400\"") + textStyle("Oblique", "fo:font-style=\"oblique\"") +
      textStyle("Underline", "style:text-underline-type=\"double\" style:text-underline-width=\"bold\"") +
      textStyle("Super", "style:text-position=\"super 58%\"") + textStyle("Lowered", "style:text-position=\"-33% 58%\"") +
      textStyle("Strike", "style:text-line-through-style=\"solid\"") +
      textStyle("Fonts", "style:font-name=\"Arial\" style:font-name-asian=\"SimSun\" style:font-name-complex=\"Mangal\"") +
      textStyle("Window", "style:use-window-font-color=\"true\" fo:background-color=\"#000040\"")));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(style("Size")->runPr.sz, 24u);
  EXPECT_EQ(style("Relative")->runPr.sz, 36u);
  EXPECT_EQ(style("Bare")->runPr.sz, 11u);
  EXPECT_EQ(style("Inches")->runPr.sz, 0u);
  EXPECT_TRUE(RunPr_isSet(&style("Bold")->runPr, RunPr_B));
  EXPECT_TRUE(RunPr_toggle(&style("Bold")->runPr, RunPr_B));
  // A weight of 400 is recorded as an explicit "not bold": the property counts as set while its
  // value is off. That differs from a style that says nothing about weight, so both the set flag
  // and the toggle are checked.
  EXPECT_TRUE(RunPr_isSet(&style("Normal")->runPr, RunPr_B));
  EXPECT_FALSE(RunPr_toggle(&style("Normal")->runPr, RunPr_B));
  // Oblique follows the same pattern: the italic property is marked as set, but its value stays
  // off.
  EXPECT_TRUE(RunPr_isSet(&style("Oblique")->runPr, RunPr_I));
  EXPECT_FALSE(RunPr_toggle(&style("Oblique")->runPr, RunPr_I));
  // The type and the width attributes are folded into one underline code, so neither can be
  // checked apart from the other.
  EXPECT_EQ(style("Underline")->runPr.underline, 18);
  // The keyword "super" selects the vertical alignment and the 58% beside it is dropped, so no
  // size is set. A numeric position, as in Lowered, takes the other path and sets both an offset
  // and a size.
  EXPECT_EQ(style("Super")->runPr.vertAlign, 1);
  EXPECT_FALSE(RunPr_isSet(&style("Super")->runPr, RunPr_Sz));
  // The offset fits the same 20 half-points as the size below: 33% of 20 is 6.6, expected as -7,
  // while 58% of 20 is 11.6, expected as 11. The two values are thus not rounded alike.
  EXPECT_EQ(style("Lowered")->runPr.vertPosition, -7);
  EXPECT_EQ(style("Lowered")->runPr.sz, 11u) << "58% of the default 20 half-points";
  EXPECT_TRUE(RunPr_toggle(&style("Strike")->runPr, RunPr_Strike));
  EXPECT_FALSE(RunPr_toggle(&style("Strike")->runPr, RunPr_DStrike));
  // The plain font name fills both the ASCII and the high-ANSI slot, while the Asian and complex
  // names fill one slot each.
  EXPECT_STREQ(style("Fonts")->runPr.fontAscii, "Arial");
  EXPECT_STREQ(style("Fonts")->runPr.fontHAnsi, "Arial");
  EXPECT_STREQ(style("Fonts")->runPr.fontEastAsia, "SimSun");
  EXPECT_STREQ(style("Fonts")->runPr.fontCs, "Mangal");
  // The window font colour has no value of its own in the XML; it is settled from the background
  // in the same properties, here the dark #000040.
  EXPECT_EQ(style("Window")->runPr.color.rgb, 0xFFFFFFu) << "white on a dark background";
  EXPECT_EQ(style("Window")->runPr.shading.fill, 0x000040u);
}

// Lengths here are in twentieths of a point, 1440 to the inch. The styles are kept apart so that
// each line-height form, the margin shorthand and the tab stops can be checked without one
// attribute overriding another.
TEST_F(OdtStylesTest, ParagraphProperties) {
  read(styles(
      "<style:style style:name=\"Borders\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:border-top=\"0.06pt solid #000000\" style:border-line-width-top=\"2\" fo:border-bottom=\"0.06pt solid "
      "#000000\" fo:border-left=\"none\" style:border-line-width-left=\"0x10\"/></style:style>"
      "<style:style style:name=\"Short\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:line-height=\"0.1in\" fo:text-indent=\"-0.5in\" fo:margin=\"1in\" fo:margin-left=\"0.5in\"/></style:style>"
      "<style:style style:name=\"Tall\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:line-height=\"0.25in\" fo:text-align=\"end\" style:writing-mode=\"rl-tb\"/></style:style>"
      "<style:style style:name=\"Proportional\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:line-height=\"115%\"/></style:style>"
      "<style:style style:name=\"AtLeast\" style:family=\"paragraph\"><style:paragraph-properties "
      "style:line-height-at-least=\"0.2in\"/></style:style>"
      "<style:style style:name=\"Tabs\" style:family=\"paragraph\"><style:paragraph-properties><style:tab-stops>"
      "<style:tab-stop style:position=\"1in\" style:type=\"char\"/><style:tab-stop style:position=\"2in\"/>"
      "</style:tab-stops></style:paragraph-properties></style:style>"));
  const ParagraphPr &borders = style("Borders")->paragraphPr;
  // Three sides count: top, bottom and left. Left is there although its border is "none", because
  // it has a line width of its own, and right is absent because nothing names it.
  ASSERT_EQ(borders.borderCount, 3);
  int32_t side = 0, bstyle = 0, width = 0, space = 0, shadow = 0, frame = 0;
  uint32_t colour = 0;
  // Starting from -1 tells a side that was never reported from one reported with width 0. The side
  // number is used as the index, so it has to stay within 0 to 3.
  int32_t widths[4] = {-1, -1, -1, -1};
  for (int32_t i = 0; i < borders.borderCount; i++) {
    ParagraphPr_getBorder(&borders, i, &side, &bstyle, &width, &space, &colour, &shadow, &frame);
    widths[side] = width;
    EXPECT_EQ(bstyle, 26);
  }
  EXPECT_EQ(widths[ParagraphPr_Side_Top], 2);
  EXPECT_EQ(widths[ParagraphPr_Side_Bottom], 2) << "the nearest side before it";
  // The width is written as 0x10 in the XML, so this also checks that hexadecimal numbers are
  // read: 0x10 is 16.
  EXPECT_EQ(widths[ParagraphPr_Side_Left], 16);
  const ParagraphPr &shortLines = style("Short")->paragraphPr;
  // 0.1in is 144 and the 0.25in of Tall is 360. Both come from the same attribute yet get
  // different rules, 1 and 2, so the rule depends on the height itself; a line-height-at-least
  // gives rule 0.
  EXPECT_EQ(shortLines.line, 144);
  EXPECT_EQ(shortLines.lineRule, 1);
  // A negative first-line indent is stored as a positive hanging indent: -0.5in becomes 720.
  EXPECT_EQ(shortLines.hanging, 720);
  // The shorthand fo:margin sets the sides to 1440, and the fo:margin-left written after it
  // replaces the left one alone with 720.
  EXPECT_EQ(shortLines.left, 720);
  EXPECT_EQ(shortLines.right, 1440);
  EXPECT_EQ(shortLines.before, 1440);
  const ParagraphPr &tall = style("Tall")->paragraphPr;
  EXPECT_EQ(tall.line, 360);
  EXPECT_EQ(tall.lineRule, 2);
  EXPECT_EQ(tall.jc, 2);
  // The set flag says that a writing mode was given; the toggle bit on the next line says that it
  // is right to left.
  EXPECT_TRUE(ParagraphPr_isSet(&tall, ParagraphPr_Bidi));
  EXPECT_NE(tall.toggles & static_cast<uint32_t>(ParagraphPr_Bidi), 0u);
  // A percentage is taken of 240, the value for single spacing: 240 * 1.15 = 276.
  EXPECT_EQ(style("Proportional")->paragraphPr.line, 276);
  EXPECT_EQ(style("AtLeast")->paragraphPr.lineRule, 0);
  EXPECT_EQ(style("AtLeast")->paragraphPr.line, 288);
  const ParagraphPr &tabs = style("Tabs")->paragraphPr;
  ASSERT_EQ(tabs.tabCount, 2);
  EXPECT_EQ(tabs.tabs[0].position, 1440);
  EXPECT_EQ(tabs.tabs[0].alignment, 1) << "a char tab is centred";
  EXPECT_EQ(tabs.tabs[1].alignment, 0);
}

TEST_F(OdtStylesTest, TableCellAndRowProperties) {
  // The start value of -1 makes sure that the 0 expected below was really written by read().
  long err = -1;
  read(styles("<style:style style:name=\"Cell\" style:family=\"table-cell\"><style:table-cell-properties "
              "fo:border=\"0.06pt solid #000000\" fo:border-right=\"none\" fo:padding-top=\"1in\" "
              "fo:background-color=\"#ff0000\"/></style:style>"
              "<style:style style:name=\"Bad\" style:family=\"table-cell\"><style:table-cell-properties "
              "fo:border=\"0.5mm solid\" fo:border-top=\"1pt solid #00ff00\"/></style:style>"
              "<style:style style:name=\"Row\" style:family=\"table-row\"><style:table-row-properties "
              "style:min-row-height=\"0.5in\"/></style:style>"
              "<style:style style:name=\"Table\" style:family=\"table\"><style:table-properties style:width=\"2in\" "
              "table:align=\"margins\"/></style:style>"),
       &err);
  EXPECT_EQ(err, 0) << "a border that cannot be read sets nothing";
  const TableCellPr *cell = style("Cell")->table->tableCellPr;
  // Cell border widths are in eighths of a point, as the 1pt border further down gives 8. Here
  // 0.06pt is 0.48 of an eighth and is expected as 1, so a hairline does not vanish.
  EXPECT_EQ(TblBorders_getWidth(&cell->borders, TblBorders_Top), 1);
  EXPECT_EQ(TblBorders_getStyle(&cell->borders, TblBorders_Top), 0);
  // The shorthand fo:border gives the sides a line first, and fo:border-right="none" then clears
  // the right one alone.
  EXPECT_EQ(TblBorders_getWidth(&cell->borders, TblBorders_Right), 0);
  EXPECT_NE(cell->flags & TableCellPr_Borders, 0u);
  // Cell margins and the table width use 65536 to the inch, whereas the row height below uses 1440
  // to the inch, so 0.5in gives 720 there.
  EXPECT_EQ(cell->margins[Table_Margin_Top], 65536);
  EXPECT_EQ(cell->pattern, 29);
  EXPECT_EQ(cell->colour, 0xFF0000u);
  const TableCellPr *bad = style("Bad")->table->tableCellPr;
  EXPECT_EQ(TblBorders_getWidth(&bad->borders, TblBorders_Top), 8);
  // No attribute sets the diagonal of the first cell, so its width stands for "unset". The bottom
  // side must equal it, which shows that the unreadable shorthand left no trace, while the top
  // border after it was still read.
  EXPECT_EQ(TblBorders_getWidth(&bad->borders, TblBorders_Bottom), TblBorders_getWidth(&cell->borders, TblBorders_Tl2br));
  EXPECT_EQ(TableRowPr_getHeight(style("Row")->table->tableRowPr), 720);
  int32_t value = 0, type = 0;
  TablePr_getTblW(style("Table")->table->tablePr, &value, &type);
  EXPECT_EQ(value, 2 * 65536);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(TablePr_getJc(style("Table")->table->tablePr), 4);
}

// Covers what each kind of style element leaves behind: a definition, document defaults, a break
// record, a note citation style or nothing. read() is called without a result, so the skipped
// graphic and section families must not raise an error either.
TEST_F(OdtStylesTest, DefinitionsByKind) {
  Styles *s = read(styles(
      "<style:default-style style:family=\"paragraph\"><style:paragraph-properties fo:margin-top=\"1in\"/>"
      "<style:text-properties fo:font-size=\"14pt\"/></style:default-style>"
      "<style:default-style style:family=\"table\"/><style:default-style style:family=\"graphic\"/>"
      "<style:style style:name=\"Once\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"8pt\"/></style:style>"
      "<style:style style:name=\"Once\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"9pt\"/></style:style>"
      "<style:style style:name=\"Break\" style:family=\"paragraph\"><style:paragraph-properties fo:break-before=\"page\"/></style:style>"
      "<style:style style:name=\"Column\" style:family=\"paragraph\"><style:paragraph-properties fo:break-before=\"column\"/></style:style>"
      "<style:style style:name=\"Auto\" style:family=\"paragraph\"><style:paragraph-properties fo:break-before=\"auto\"/></style:style>"
      "<style:style style:name=\"Frame\" style:family=\"graphic\"/><style:style style:name=\"Sect\" style:family=\"section\"/>"
      "<text:list-style style:name=\"L1\"/><text:outline-style text:consecutive-numbering=\"false\"/>"
      "<text:notes-configuration text:note-class=\"footnote\" text:citation-body-style-name=\"Anchor\"/>"));
  ASSERT_NE(s, nullptr);
  // The XML has no style of this name: the one default paragraph style gives rise to both a
  // default character and a default paragraph definition.
  const StyleDefinition *character = style("DefaultCharacter");
  const StyleDefinition *paragraph = style("DefaultParagraph");
  ASSERT_NE(character, nullptr);
  ASSERT_NE(paragraph, nullptr);
  EXPECT_EQ(character->type, StyleDefinition_Character);
  EXPECT_TRUE(character->isDefault);
  EXPECT_TRUE(paragraph->isDefault);
  EXPECT_EQ(s->defaultParagraphPr.before, 1440) << "the default paragraph style goes into the document defaults";
  EXPECT_EQ(s->defaultRunPr.sz, 28u);
  ASSERT_NE(style("DefaultTable"), nullptr);
  EXPECT_EQ(style("DefaultTable")->type, StyleDefinition_Table);
  // The first definition has 8pt, which is 16 half-points; had the second replaced it, the size
  // would be 18.
  EXPECT_EQ(style("Once")->runPr.sz, 16u) << "the first definition of a name wins";
  EXPECT_EQ(style("Frame"), nullptr);
  EXPECT_EQ(style("Sect"), nullptr);
  EXPECT_EQ(style("L1")->type, StyleDefinition_Numbering);
  ASSERT_NE(style("DefaultNumbering"), nullptr);
  EXPECT_TRUE(style("DefaultNumbering")->isDefault);
  // Three styles carry fo:break-before, but "auto" asks for no break and is not recorded. The
  // records keep the order of the styles in the part.
  ASSERT_EQ(odt_.stylesInfo->breakCount, 2);
  EXPECT_STREQ(odt_.stylesInfo->breaks[0].styleName, "Break");
  EXPECT_EQ(odt_.stylesInfo->breaks[0].kind, OdtBreak_Page);
  EXPECT_EQ(odt_.stylesInfo->breaks[1].kind, OdtBreak_Column);
  EXPECT_STREQ(odt_.stylesInfo->footnoteRefStyleName, "Anchor");
  // The notes configuration is for footnotes only, so the endnote name stays unset.
  EXPECT_EQ(odt_.stylesInfo->endnoteRefStyleName, nullptr);
}

// An unknown family is an error, unlike the graphic and section families, which are passed over.
// The parse stops at that element: what came before it stays in the model and what follows is not
// read.
TEST_F(OdtStylesTest, UnknownFamilyEndsThePart) {
  long err = 0;
  read(styles("<style:style style:name=\"A\" style:family=\"paragraph\"/><style:style style:name=\"X\" "
              "style:family=\"chart\"/><style:style style:name=\"B\" style:family=\"paragraph\"/>"),
       &err);
  EXPECT_EQ(err, 32000);
  EXPECT_NE(style("A"), nullptr);
  EXPECT_EQ(style("B"), nullptr);
}

TEST_F(OdtStylesTest, UnhandledTextAttributesOfCharacterStyles) {
  read(styles(textStyle("Over", "style:text-overline-type=\"single\" style:text-emphasize=\"dot above\"") +
              textStyle("Plain", "fo:font-size=\"10pt\"")));
  // The list holds the two attributes given, the overline and the emphasis mark. The overline also
  // sets a run property, so being on the list does not keep an attribute out of the run
  // properties. A style without such attributes has no list at all, rather than an empty one.
  ArrayListPtr *list = style("Over")->characterList;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ArrayListPtr_size(list), 2);
  EXPECT_TRUE(RunPr_toggle(&style("Over")->runPr, RunPr_Overline));
  EXPECT_EQ(style("Plain")->characterList, nullptr);
  // A missing list counts as a list without attributes: it differs from a filled one but not from
  // another missing one.
  EXPECT_TRUE(OdtStyles_textAttrsDiffer(list, nullptr));
  EXPECT_FALSE(OdtStyles_textAttrsDiffer(list, list));
  EXPECT_FALSE(OdtStyles_textAttrsDiffer(nullptr, nullptr));
}

// ---- Page layouts and master pages ------------------------------------------------------------------------

TEST_F(OdtStylesTest, PageLayoutProperties) {
  read(styles("", "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"11in\" "
                  "fo:page-height=\"8.5in\" fo:margin-top=\"0.79in\" fo:background-color=\"#ffff00\" "
                  "style:writing-mode=\"rl-tb\"><style:columns fo:column-count=\"2\"><style:column-sep/>"
                  "<style:column style:rel-width=\"4819*\" fo:start-indent=\"0.1in\" fo:end-indent=\"0.1in\"/>"
                  "<style:column style:rel-width=\"4819*\" fo:start-indent=\"0in\" fo:end-indent=\"0in\"/>"
                  "</style:columns></style:page-layout-properties><style:header-style><style:header-footer-properties "
                  "fo:min-height=\"0.2in\" style:dynamic-spacing=\"true\"/></style:header-style><style:footer-style>"
                  "<style:header-footer-properties fo:min-height=\"0.3in\"/></style:footer-style></style:page-layout>"
                  "<style:page-layout style:name=\"pm2\"><style:page-layout-properties style:writing-mode=\"lr-tb\"/>"
                  "</style:page-layout>"));
  const OdtPageLayoutStyle *pm1 = entry("pm1");
  ASSERT_NE(pm1, nullptr);
  const SectionPr &s = pm1->sectionPr;
  EXPECT_EQ(s.pageWidth, 15840);
  EXPECT_EQ(s.pageHeight, 12240);
  // The page's top margin becomes the header distance: 0.79in * 1440 = 1137.6, rounded to 1138.
  // With dynamic spacing the header's least height of 0.2in, 288, is added to reach the body text:
  // 1138 + 288 = 1426.
  EXPECT_EQ(s.headerDistance, 1138);
  EXPECT_EQ(s.marginTop, 1426);
  // The footer distance comes from the footer's least height, 0.3in * 1440 = 432.
  EXPECT_EQ(s.footerDistance, 432);
  EXPECT_EQ(s.marginBottom, 1440) << "a footer without dynamic spacing leaves the margin";
  EXPECT_EQ(s.marginLeft, 1800);
  EXPECT_NE(s.switches & SectionPr_RightToLeft, 0u);
  EXPECT_EQ(s.colsNum, 2);
  EXPECT_EQ(s.separator, 1);
  ASSERT_EQ(s.colCount, 2);
  int32_t space = 0, width = 0;
  SectionPr_Cols_getCol(&s, 0, &space, &width);
  // The column's indents are taken out of its relative width: 0.1in + 0.1in is 288, and 4819 - 288
  // = 4531. The same 288 becomes the space of the column, so the two add up to the width in the
  // XML.
  EXPECT_EQ(width, 4531);
  EXPECT_EQ(space, 288);
  SectionPr_Cols_getCol(&s, 1, &space, &width);
  EXPECT_EQ(width, 4819);
  EXPECT_EQ(space, 0);
  EXPECT_TRUE(pm1->backgroundSet);
  EXPECT_EQ(pm1->backgroundRgb, 0xFFFF00u);
  const OdtPageLayoutStyle *pm2 = entry("pm2");
  ASSERT_NE(pm2, nullptr);
  // An explicit left-to-right mode leaves the switch off but marks it as given in flags, which
  // keeps it apart from a layout that names no writing mode.
  EXPECT_EQ(pm2->sectionPr.switches & SectionPr_RightToLeft, 0u);
  EXPECT_NE(pm2->sectionPr.flags & SectionPr_RightToLeft, 0u);
  EXPECT_EQ(pm2->sectionPr.pageWidth, 12240) << "the section defaults";
}

// An identifier is the kind of header or footer followed by the name of its master page. A master
// without a next style puts its plain header in the default slot. One with a next style applies to
// the first page only, so its plain header goes to the first-page slot and the other slots are
// filled from the next master.
TEST_F(OdtStylesTest, HeaderAndFooterIdentifiers) {
  read(styles("<style:style style:name=\"Start\" style:family=\"paragraph\" style:master-page-name=\"First\"/>"
              "<style:style style:name=\"Plain\" style:family=\"paragraph\"/>",
              "<style:page-layout style:name=\"pm1\"/>",
              "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"><style:header/>"
              "<style:footer/><style:header-left/></style:master-page>"
              "<style:master-page style:name=\"First\" style:page-layout-name=\"pm1\" style:next-style-name=\"Standard\">"
              "<style:header/><style:footer-first/></style:master-page>"
              "<style:master-page style:name=\"Early\" style:page-layout-name=\"pm1\" style:next-style-name=\"Late\">"
              "<style:header/><style:footer/></style:master-page>"
              "<style:master-page style:name=\"Late\" style:page-layout-name=\"pm1\"><style:header/></style:master-page>"
              "<style:master-page style:name=\"NoLayout\"/>"));
  // An empty string stands both for a missing record and for an unset slot, so where the
  // difference matters the record itself has to be checked as well.
  auto ref = [&](const char *name, int32_t slot) {
    const OdtPageLayoutStyle *e = entry(name);
    return e != nullptr && e->sectionPr.references[slot] != nullptr ? std::string(e->sectionPr.references[slot])
                                                                      : std::string();
  };
  EXPECT_EQ(ref("Start", 0), "");
  EXPECT_EQ(entry("Plain"), nullptr);
  EXPECT_EQ(entry("NoLayout"), nullptr);
  EXPECT_EQ(ref("Standard", SectionPr_DefaultHeader), "header_normalStandard");
  EXPECT_EQ(ref("Standard", SectionPr_DefaultFooter), "footer_normalStandard");
  EXPECT_EQ(ref("Standard", SectionPr_EvenHeader), "header_leftStandard");
  EXPECT_EQ(ref("First", SectionPr_FirstHeader), "header_normalFirst");
  EXPECT_EQ(ref("First", SectionPr_DefaultHeader), "header_normalStandard") << "the next master's, read before";
  EXPECT_EQ(ref("First", SectionPr_EvenHeader), "header_leftStandard");
  EXPECT_EQ(ref("First", SectionPr_FirstFooter), "footer_firstFirst");
  // The next master comes later: its headers are not known yet.
  EXPECT_EQ(ref("Early", SectionPr_FirstHeader), "header_normalEarly");
  // With Late still unread, Early's own header also serves as the default one, and the even slot
  // gets the plain identifier built from Late's name. The footer slots follow the same rule, even
  // though Late turns out to have no footer.
  EXPECT_EQ(ref("Early", SectionPr_DefaultHeader), "header_normalEarly");
  EXPECT_EQ(ref("Early", SectionPr_EvenHeader), "header_normalLate");
  EXPECT_EQ(ref("Early", SectionPr_FirstFooter), "footer_normalEarly");
  EXPECT_EQ(ref("Early", SectionPr_DefaultFooter), "footer_normalEarly");
  EXPECT_EQ(ref("Early", SectionPr_EvenFooter), "footer_normalLate");
  ASSERT_NE(entry("Start"), nullptr);
  EXPECT_STREQ(entry("Start")->masterPageName, "First");
}

}  // namespace

// ---- The corpus -------------------------------------------------------------------------------------------

namespace {

// Runs the command through the shell and collects its standard output. The exit status is dropped
// and a pipe that cannot be opened gives an empty string, so callers see a failed command only as
// missing output. Quoting is up to the caller.
std::string run(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::vector<std::string> corpusOdtFiles() {
  std::vector<std::string> files;
  // The shell expands the pattern, and ls writes one path per line when its output is a pipe. If
  // nothing matches, the message is discarded and the list is empty, which makes the corpus test
  // skip itself.
  std::string list = run(std::string("ls ") + QZ_CORPUS_DIR + "/doc/*.odt 2>/dev/null");
  size_t start = 0;
  for (size_t end = list.find('\n'); end != std::string::npos; start = end + 1, end = list.find('\n', start))
    files.push_back(list.substr(start, end - start));
  return files;
}

// The definitions a styles part should give, counted by xmllint: one per distinct name of a paragraph,
// text, table or list style, two for a default paragraph style, one for a default table or text style.
size_t expectedDefinitions(const std::string &file) {
  const std::string s = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
  const std::string t = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
  auto family = [](const std::string &name) { return "@*[local-name()='family']='" + name + "'"; };
  // Elements are matched by namespace URI and local name because no prefixes are bound for the
  // expression. The first half picks the names of styles, the second the families of default
  // styles. Strings inside use single quotes, since the whole expression stands in double quotes
  // on the command line.
  std::string xpath = "//*[(namespace-uri()='" + s + "' and local-name()='style' and (not(@*[local-name()='family']) or " +
                      family("paragraph") + " or " + family("text") + " or " + family("table") + " or " +
                      family("table-row") + " or " + family("table-cell") + ")) or (namespace-uri()='" + t +
                      "' and (local-name()='list-style' or local-name()='outline-style'))]/@*[local-name()='name' and "
                      "namespace-uri()='" + s + "'] | //*[namespace-uri()='" + s +
                      "' and local-name()='default-style']/@*[local-name()='family']";
  std::string out = run("unzip -p '" + file + "' styles.xml | xmllint --xpath \"" + xpath + "\" - 2>/dev/null");
  // The whole printed attribute serves as the key, so a name that occurs twice counts once, even
  // across families. This mirrors the rule that the first definition of a name wins.
  std::set<std::string> names;
  size_t defaults = 0;
  size_t start = 0;
  for (size_t end = out.find('\n'); end != std::string::npos; start = end + 1, end = out.find('\n', start)) {
    std::string line = out.substr(start, end - start);
    // A default paragraph style counts twice because it also brings the default character
    // definition. The table test below leaves off the closing quote so that it matches the
    // table-row and table-cell families too. Other default families, such as graphic, match no
    // branch and add nothing.
    if (line.find("family=\"paragraph\"") != std::string::npos) defaults += 2;
    else if (line.find("family=\"table") != std::string::npos || line.find("family=\"text\"") != std::string::npos)
      defaults += 1;
    else if (line.find("name=") != std::string::npos)
      names.insert(line);
  }
  return names.size() + defaults;
}

TEST_F(OdtStylesTest, CorpusStylesPartsGiveOneDefinitionPerStyle) {
  std::vector<std::string> files = corpusOdtFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string &file : files) {
    std::string xml = run("unzip -p '" + file + "' styles.xml");
    long err = -1;
    Styles *s = read(xml, &err);
    EXPECT_EQ(err, 0) << file;
    // A failed assertion here ends the whole test, so the files after this one are not looked at;
    // the other checks only record a failure and go on.
    ASSERT_NE(s, nullptr) << file;
    EXPECT_EQ(static_cast<size_t>(s->count), expectedDefinitions(file)) << file;
    if (s->defaults[StyleDefinition_Paragraph] == nullptr) {
      // The defaults are entered when the styles end; here the default paragraph style brings its character one.
      EXPECT_EQ(style("DefaultCharacter") != nullptr, style("DefaultParagraph") != nullptr) << file;
    }
    // This has to come before the next read(), which overwrites global_ and would lose the styles
    // context held there. The pointer s must not be used after it.
    releaseStyles();
    // releaseStyles() leaves the parser tables alone, and the next read fills them again from the
    // first row, so they are cleared here.
    tables_ = OdtTables{};
  }
}

}  // namespace
