// The tree-based table builder: tables of node trees as class-named groups with their spans, margins, fills
// and borders, the table rules and table styles part converted once per sheet, its references into the
// theme's style lists, and the corpus's tables against the streaming tables of the same frames.
#include "drml_harness.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_theme.h"
#include "drawingml/drml_treetable.h"

#include "edr/edr.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using drml_test::DrmlPartTest;
using drml_test::Host;
using drml_test::Line;
using drml_test::linesOf;
using drml_test::NodeTree;
using drml_test::startsWith;

constexpr const char *kDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";

// The main namespace is bound to the prefix a on the root element, so the inner fragments the
// tests pass in can use a: names without declaring it themselves.
std::string table(const std::string &attributes, const std::string &inner) {
  return std::string("<a:tbl xmlns:a='") + kDrawingMain + "'" + (attributes.empty() ? "" : " " + attributes) + ">" +
         inner + "</a:tbl>";
}

// The default id {X} belongs to none of the styles the tests define. A table that gives no style
// id does not pick it up either: its DTable group carries no style name at all.
std::string tableStyles(const std::string &inner) {
  return std::string("<a:tblStyleLst xmlns:a='") + kDrawingMain + "' def='{X}'>" + inner + "</a:tblStyleLst>";
}

// A grid of columns one inch wide.
std::string grid(int columns) {
  // Widths are in EMU, 914400 to the inch, while the dump shows 65536 to the inch, so each of
  // these columns appears as 101=65536L.
  std::string text = "<a:tblGrid>";
  for (int i = 0; i < columns; i++) text += "<a:gridCol w='914400'/>";
  return text + "</a:tblGrid>";
}

// A cell with one paragraph and one run, for the tests that look at text or paragraphs. Tests
// about structure alone use a bare a:tc instead.
constexpr const char *kCell = "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></a:txBody></a:tc>";

// The theme the references resolve against: fill styles of a placeholder colour, a scheme colour with a
// transform and a gradient; line styles of a placeholder colour and of a dashed RGB colour; a minor font.
const std::string kTheme =
    std::string("<a:theme xmlns:a='") + kDrawingMain +
    "'><a:themeElements>"
    "<a:clrScheme name='c'><a:dk1><a:srgbClr val='000000'/></a:dk1><a:lt1><a:srgbClr "
    "val='FFFFFF'/></a:lt1><a:dk2><a:srgbClr val='111111'/></a:dk2><a:lt2><a:srgbClr "
    "val='222222'/></a:lt2><a:accent1><a:srgbClr val='333333'/></a:accent1><a:accent2><a:srgbClr "
    "val='444444'/></a:accent2><a:accent3><a:srgbClr val='555555'/></a:accent3><a:accent4><a:srgbClr "
    "val='666666'/></a:accent4><a:accent5><a:srgbClr val='777777'/></a:accent5><a:accent6><a:srgbClr "
    "val='888888'/></a:accent6><a:hlink><a:srgbClr val='999999'/></a:hlink><a:folHlink><a:srgbClr "
    "val='AAAAAA'/></a:folHlink></a:clrScheme>"
    "<a:fontScheme name='f'><a:majorFont><a:latin typeface='Major'/></a:majorFont><a:minorFont><a:latin "
    "typeface='Minor'/></a:minorFont></a:fontScheme>"
    "<a:fmtScheme name='m'><a:fillStyleLst>"
    "<a:solidFill><a:schemeClr val='phClr'/></a:solidFill>"
    "<a:solidFill><a:schemeClr val='accent2'><a:lumMod val='50000'/></a:schemeClr></a:solidFill>"
    "<a:gradFill><a:gsLst><a:gs pos='0'><a:srgbClr val='00FF00'/></a:gs></a:gsLst></a:gradFill>"
    "</a:fillStyleLst><a:lnStyleLst>"
    "<a:ln w='12700'><a:solidFill><a:schemeClr val='phClr'/></a:solidFill></a:ln>"
    "<a:ln w='25400'><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill><a:prstDash "
    "val='sysDot'/></a:ln>"
    "</a:lnStyleLst></a:fmtScheme></a:themeElements></a:theme>";

// Fixture that parses a table fragment into a node tree and runs the builder on it under root_. It
// owns two things beyond the base fixture: the parsed theme, and the object handles claimed while
// walking the built groups.
class DrmlTreeTable : public DrmlPartTest {
 protected:
  // The order matters: handles are released through doc_ and the theme was initialised against
  // ooxml_, so both must go before the base fixture tears down.
  void TearDown() override {
    releaseHeld();
    dropTheme();
    DrmlPartTest::TearDown();
  }
  // A package with the theme part and the table styles part, or without the latter.
  void package(const std::string &styles) { open({{"ppt/theme/theme1.xml", kTheme}, {"ppt/tableStyles.xml", styles}}); }
  // Opens the same theme but no table styles part, so a build can add only the table rules to the
  // sheet.
  void packageWithoutStyles() { open({{"ppt/theme/theme1.xml", kTheme}}); }
  // May be called again within one test. The single theme record is reused, so the theme of the
  // previous package is finalised before the record is initialised again. The assertions return
  // only from this method; after a failure theme_ stays null and the test goes on without a theme.
  void open(std::vector<std::pair<std::string, std::string>> members) {
    ASSERT_EQ(makePackage(members), 0);
    dropTheme();
    // Success is 1 here, whereas parsing the theme answers 0.
    ASSERT_EQ(Drawingml_Theme_initialise(&themeRecord_, &ooxml_, u"/ppt/theme/theme1.xml"), 1);
    ASSERT_EQ(Drawingml_Theme_parse(&themeRecord_), 0);
    // Set only once the record is initialised and parsed, because dropTheme takes a non-null
    // theme_ to mean that there is something to finalise.
    theme_ = &themeRecord_;
  }
  // Returns the builder's error code instead of checking it, so the same helper serves tests that
  // expect a failure. The origin is in units of 65536 to the inch, hence one inch and two inches.
  // The table is added under root_, so a second call without newDocument leaves two tables in the
  // document.
  long build(const std::string &xml) {
    const NodeMngr_Node *node = tree_.parse(xml);
    EXPECT_NE(node, nullptr);
    const int32_t origin[2] = {65536, 2 * 65536};
    return Drawingml_processTable(&ooxml_, theme_, node, root_, origin);
  }
  // Also used by a test to build with no theme at all: afterwards build passes null. Calling it
  // twice is harmless, since the second call finds theme_ already null.
  void dropTheme() {
    if (theme_ != nullptr) Drawingml_Theme_finalise(&themeRecord_);
    theme_ = nullptr;
  }
  // The group lines of the dump that begin with the text (after their indentation).
  std::vector<std::string> groups(const std::string &head) {
    std::vector<std::string> lines;
    std::istringstream in(drml_test::sortedRules(dump()));
    for (std::string line; std::getline(in, line);) {
      size_t at = line.find_first_not_of(' ');
      // A plain prefix match after the indentation, so "group DRow" finds rows whatever names and
      // properties follow it, and "group inline" finds groups that have no style name. Blank lines
      // give npos and are passed over.
      if (at != std::string::npos && line.compare(at, head.size(), head) == 0) lines.push_back(line.substr(at));
    }
    return lines;
  }

  // The child groups of the group, claimed until the test ends.
  std::vector<Edr_Object *> childGroups(Edr_Object *group) {
    std::vector<Edr_Object *> found;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      // Every child is recorded, group or not, because each handle obtained by the walk has to be
      // released. Release is put off so that the returned pointers stay usable while the caller
      // builds style contexts on them.
      held_.push_back(child);
      if (Edr_Obj_isGroup(doc_, child)) found.push_back(child);
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      child = next;
    }
    return found;
  }
  // Must run while doc_ is still the document the handles came from, which is why a test that
  // walks groups calls it before newDocument. Clearing the list keeps a later call from releasing
  // a handle twice.
  void releaseHeld() {
    for (Edr_Object *object : held_) Edr_Obj_releaseHandle(doc_, object);
    held_.clear();
  }

  // Works with the dictionaries of ooxml_, the same context that build hands to the builder.
  NodeTree tree_{ooxml_.dictionaries};
  std::vector<Edr_Object *> held_;
  // The storage of the theme. theme_ below is either null or points here, and is what the builder
  // receives.
  Drawingml_Theme themeRecord_{};
  const Drawingml_Theme *theme_ = nullptr;
};

// The four display rules of the group types.
const std::vector<std::string> kTypeRules = {
    "DCell /2001 {61=@160}",
    "DColumn /2001 {61=@161}",
    "DRow /2001 {61=@165}",
    "DTable /2001 {61=@158 198=@256 86=@37 168=@57}",
};

// Style names list in the order of their atoms: the flags first, then the classes as first given.
TEST_F(DrmlTreeTable, TheTableIsPlacedAndNamedByItsFlagsRowsAndCells) {
  package(tableStyles(""));
  // Two rows of two cells with unequal heights. The first height converts as 370840 * 65536 /
  // 914400 = 26578.49, shown as 26578L; the second is exactly one inch, 65536L.
  std::string rows =
      std::string("<a:tr h='370840'>") + kCell + kCell + "</a:tr><a:tr h='914400'>" + kCell + kCell + "</a:tr>";
  // The attributes cover three spellings of a flag: '1' and 'true' name the table, '0' does not,
  // so no lastCol appears on the DTable group. The blanks around {ID} are dropped before it
  // becomes a style name.
  ASSERT_EQ(build(table("",
                        "<a:tblPr firstRow='1' bandRow='true' lastCol='0'><a:tableStyleId> {ID} "
                        "</a:tableStyleId></a:tblPr>" +
                            grid(2) + rows)),
            0);
  std::string text = drml_test::sortedRules(dump());
  // Only the part above the first paragraph group is compared. If no TxLevel group were found,
  // npos + 1 would wrap to 0 and the empty text would fail the comparison instead of passing
  // unnoticed.
  EXPECT_EQ(text.substr(0, text.find("\n          group TxLevel") + 1),
            "group\n"
            "  object\n  object\n  object\n"
            "  group DTable ..bandRow ..firstRow ..{ID} inline{101=131072L}\n"
            "    group DColumn inline{101=65536L}\n"
            "    group DColumn inline{101=65536L}\n"
            "    group DRow ..Even ..First inline{63=26578L}\n"
            "      group DCell ..First ..Odd inline{96=@171}\n"
            "        group inline{61=@46 67=6554L 69=6554L 80=3277L 82=3277L}\n");
  // With firstRow set the bands start after the first row: row 0 is Even and First, and row 1 is
  // Odd, the first band.
  EXPECT_EQ(groups("group DRow"), (std::vector<std::string>{"group DRow ..Even ..First inline{63=26578L}",
                                                            "group DRow ..Odd inline{63=65536L}"}));
  // Columns count from Odd, so cell 0 is First and Odd and cell 1 is Even. The lastCol and lastRow
  // names follow the cell's place in the grid and do not depend on the table's flags; lastCol='0'
  // above does not remove them.
  EXPECT_EQ(groups("group DCell"),
            (std::vector<std::string>{"group DCell ..First ..Odd inline{96=@171}",
                                      "group DCell ..lastCol ..Even inline{96=@171}",
                                      "group DCell ..lastRow ..First ..Odd inline{96=@171}",
                                      "group DCell ..lastCol ..lastRow ..Even inline{96=@171}"}));
  // Each cell holds its paragraphs in its text group.
  EXPECT_EQ(groups("group TxLevel-1").size(), 4u);
  EXPECT_EQ(groups("text \"x\"").size(), 4u);
  EXPECT_EQ(drml_test::sheetRules(doc_), kTypeRules);
  // Without a style id the flags name nothing and the bands start at the first row.
  newDocument();
  // Row 0 is now Odd, although firstRow is still set, since the flag counts only together with a
  // style id. Odd is therefore named before First in this document, which is why the two appear in
  // the opposite order from the cells above.
  ASSERT_EQ(build(table("", "<a:tblPr firstRow='1'/>" + grid(2) + rows)), 0);
  EXPECT_EQ(groups("group DTable"), std::vector<std::string>{"group DTable inline{101=131072L}"});
  EXPECT_EQ(groups("group DRow"), (std::vector<std::string>{"group DRow ..Odd ..First inline{63=26578L}",
                                                            "group DRow ..Even inline{63=65536L}"}));
}

// In the first row, column 0 plus a span of 2 reaches the end of the grid, so that cell is
// lastCol. In the second row, row 1 plus a span of 2 reaches the third and last row, so that cell
// is lastRow. In the third row the vMerge cell builds nothing but still takes column 0, which
// makes the next cell Even and lastCol. Spans of 1 and 0 write no attribute.
TEST_F(DrmlTreeTable, SpansMarkTheLastRowAndColumnAndMergedCellsAreCountedNotBuilt) {
  packageWithoutStyles();
  ASSERT_EQ(build(table("", "<a:tblPr/>" + grid(2) +
                                "<a:tr h='1'><a:tc gridSpan='2'/><a:tc hMerge='1'/></a:tr>"
                                "<a:tr h='1'><a:tc rowSpan='2'/><a:tc/></a:tr>"
                                "<a:tr h='1'><a:tc vMerge='1'/><a:tc gridSpan='1' rowSpan='0'/></a:tr>")),
            0);
  EXPECT_EQ(groups("group DCell"),
            (std::vector<std::string>{"group DCell ..lastCol ..Odd ..First inline{96=@171} attr{107=2}",
                                      "group DCell ..lastRow ..Odd ..First inline{96=@171} attr{108=2}",
                                      "group DCell ..lastCol ..Even inline{96=@171}",
                                      "group DCell ..lastCol ..lastRow ..Even inline{96=@171}"}));
}

// Each case builds a one-cell table, so the cell always has the same four names and only its
// properties differ. A null text means the margins of the inner text group are not compared. Left
// out, the margins are 91440 EMU at the sides and 45720 at top and bottom, giving 6554L and 3277L.
// In the second case marL='0' gives 69=0L and marB='182880' gives 82=13107L, so an explicit zero
// is kept apart from a missing attribute.
TEST_F(DrmlTreeTable, CellPropertiesGiveMarginsAlignmentOverflowFillsAndBorders) {
  packageWithoutStyles();
  struct Case {
    const char *properties;
    const char *cell;
    const char *text;
  } cases[] = {
      {"", "inline{96=@171}", "inline{61=@46 67=6554L 69=6554L 80=3277L 82=3277L}"},
      {"<a:tcPr marL='0' marR='91440' marT='45720' marB='182880' anchor='ctr'/>", "inline{96=@116}",
       "inline{61=@46 67=6554L 69=0L 80=3277L 82=13107L}"},
      {"<a:tcPr anchor='b' horzOverflow='overflow'/>", "inline{96=@50}", nullptr},
      {"<a:tcPr anchor='just' horzOverflow='clip'><a:noFill/></a:tcPr>", "inline{2=@0 79=@84 96=@171}", nullptr},
      {"<a:tcPr horzOverflow='overflow'><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill><a:blipFill/>"
       "</a:tcPr>",
       "inline{2=#FF0000FF 79=@181 96=@171}", nullptr},
      {"<a:tcPr><a:lnL w='12700'><a:solidFill><a:srgbClr val='00FF00'/></a:solidFill><a:prstDash val='dash'/></a:lnL>"
       "<a:lnT><a:noFill/><a:prstDash val='dash'/></a:lnT><a:lnB><a:prstDash val='sysDot'/></a:lnB>"
       "<a:lnR w='25400'/></a:tcPr>",
       "inline{15=#00FF00FF 18=@71 19=@62 21=1820L 23=910L 96=@171}", nullptr},
  };
  // The last case shows how partial borders come out. The left line has width, colour and dash and
  // writes all three. The top line has no fill, so its dash is dropped too. The bottom line writes
  // only its dash style and the right line only its width, 25400 EMU as 1820L; nothing is filled
  // in for the missing parts.
  for (const Case &c : cases) {
    newDocument();
    std::string cell = std::string("<a:tc>") + c.properties + "</a:tc>";
    ASSERT_EQ(build(table("", "<a:tblPr/>" + grid(1) + "<a:tr h='0'>" + cell + "</a:tr>")), 0) << c.properties;
    EXPECT_EQ(groups("group DCell"),
              std::vector<std::string>{std::string("group DCell ..lastCol ..lastRow ..Odd ..First ") + c.cell})
        << c.properties;
    if (c.text != nullptr) {
      EXPECT_EQ(groups("group inline"), std::vector<std::string>{std::string("group ") + c.text}) << c.properties;
    }
  }
}

// Properties, grid, a non-blank style id where the element is present, and row heights are all
// required. The table group exists even when the build fails, and rows finished before the fault
// remain: in the last case the second row lacks its height, so one row is kept and the third is
// never reached.
TEST_F(DrmlTreeTable, MissingPartsEndTheTableWithWhatCameBefore) {
  packageWithoutStyles();
  struct Case {
    const char *inner;
    long error;
    size_t rows;
  } cases[] = {
      {"<a:tblGrid/>", Drml_Err_Malformed, 0},
      {"<a:tblPr/>", Drml_Err_Malformed, 0},
      {"<a:tblPr><a:tableStyleId> </a:tableStyleId></a:tblPr><a:tblGrid/>", Drml_Err_Malformed, 0},
      {"<a:tblPr/><a:tblGrid><a:gridCol w='1'/></a:tblGrid><a:tr h='5'><a:tc/></a:tr><a:tr><a:tc/></a:tr>"
       "<a:tr h='5'/>",
       Drml_Err_Malformed, 1},
  };
  for (const Case &c : cases) {
    newDocument();
    EXPECT_EQ(build(table("", c.inner)), c.error) << c.inner;
    EXPECT_EQ(groups("group DTable").size(), 1u) << c.inner;
    EXPECT_EQ(groups("group DRow").size(), c.rows) << c.inner;
  }
  // Null arguments and a node that is not a table are refused with 32769, a different code from
  // the malformed one. Each call gets one argument wrong and leaves the others valid, so every
  // check is exercised by itself. A null theme is not among them, because a table can be built
  // without one.
  const int32_t origin[2] = {};
  const NodeMngr_Node *node = tree_.parse(table("", "<a:tblPr/><a:tblGrid/>"));
  EXPECT_EQ(Drawingml_processTable(nullptr, theme_, node, root_, origin), 32769);
  EXPECT_EQ(Drawingml_processTable(&ooxml_, theme_, nullptr, root_, origin), 32769);
  EXPECT_EQ(Drawingml_processTable(&ooxml_, theme_, node, nullptr, origin), 32769);
  EXPECT_EQ(Drawingml_processTable(&ooxml_, theme_, node, root_, nullptr), 32769);
  EXPECT_EQ(Drawingml_processTable(&ooxml_, theme_, tree_.parse(std::string("<a:tc xmlns:a='") + kDrawingMain + "'/>"),
                                   root_, origin),
            32769);
}

TEST_F(DrmlTreeTable, TheStylesPartIsConvertedOncePerSheetAndMayBeAbsent) {
  // This table names no style, yet the styles part is still converted when it is built: the
  // conversion belongs to the sheet, not to the table that asks for it.
  const std::string minimal = table("", "<a:tblPr/>" + grid(1) + "<a:tr h='1'><a:tc/></a:tr>");
  // A package without table styles builds its tables with the table rules alone.
  packageWithoutStyles();
  EXPECT_EQ(build(minimal), 0);
  EXPECT_EQ(drml_test::sheetRules(doc_), kTypeRules);
  // With the part, its rules follow the table rules, once.
  newDocument();
  package(tableStyles("<a:tblStyle styleId='{S}'><a:tblBg><a:fill><a:noFill/></a:fill></a:tblBg></a:tblStyle>"));
  EXPECT_EQ(build(minimal), 0);
  std::vector<std::string> once = kTypeRules;
  once.push_back("DTable.{S} /2010 {2=@0}");
  EXPECT_EQ(drml_test::sheetRules(doc_), once);
  // The second table goes into the same document. The rule list must stay the same while the
  // number of tables grows to two.
  EXPECT_EQ(build(minimal), 0);
  EXPECT_EQ(drml_test::sheetRules(doc_), once);
  EXPECT_EQ(groups("group DTable").size(), 2u);
  // A malformed part fails the first table after the table rules; later tables build without it.
  newDocument();
  package("<a:tblStyleLst");
  // The failed attempt still counts as the one conversion for this sheet, so the second build does
  // not read the part again and succeeds. The table rules were added before the part was read and
  // survive the failure.
  EXPECT_EQ(build(minimal), Drml_Err_Malformed);
  EXPECT_EQ(drml_test::sheetRules(doc_), kTypeRules);
  EXPECT_EQ(build(minimal), 0);
}

// One style that mixes direct properties with theme references, checked as the exact list of rules
// in order. An empty part such as lastCol, and the diagonal border tl2br, must add no rule. The
// numbers after the slashes rise from the whole table's fill (2012) through the band (2030) to the
// first row (2040), the order in which the parts override each other.
TEST_F(DrmlTreeTable, TableStylesBecomeRulesForTheirParts) {
  package(tableStyles(
      "<a:tblStyle styleId='{S}'>"
      "<a:tblBg><a:fillRef idx='1'><a:srgbClr val='0000FF'/></a:fillRef></a:tblBg>"
      "<a:wholeTbl><a:tcTxStyle b='on'><a:fontRef idx='minor'><a:srgbClr val='FF00FF'/></a:fontRef></a:tcTxStyle>"
      "<a:tcStyle><a:tcBdr>"
      "<a:left><a:ln w='12700'><a:solidFill><a:srgbClr val='010101'/></a:solidFill></a:ln></a:left>"
      "<a:top><a:ln w='1'/><a:lnRef idx='2'/></a:top>"
      "<a:insideH><a:lnRef idx='1'><a:srgbClr val='020202'/></a:lnRef></a:insideH>"
      "<a:tl2br><a:ln w='12700'/></a:tl2br>"
      "</a:tcBdr><a:fill><a:solidFill><a:srgbClr val='030303'/></a:solidFill></a:fill></a:tcStyle></a:wholeTbl>"
      "<a:band1H><a:tcStyle><a:tcBdr><a:bottom><a:ln w='25400'/><a:lnRef idx='1'/></a:bottom></a:tcBdr>"
      "<a:fillRef idx='2'/></a:tcStyle></a:band1H>"
      "<a:swCell><a:tcStyle><a:fill><a:solidFill><a:srgbClr val='040404'/></a:solidFill></a:fill>"
      "<a:fillRef idx='3'/></a:tcStyle></a:swCell>"
      "<a:firstRow><a:tcTxStyle i='ON'><a:font><a:latin typeface='Face'/></a:font><a:srgbClr val='050505'/>"
      "</a:tcTxStyle></a:firstRow>"
      "<a:lastCol/>"
      "</a:tblStyle>"));
  ASSERT_EQ(build(table("", "<a:tblPr/>" + grid(1) + "<a:tr h='1'><a:tc/></a:tr>")), 0);
  std::vector<std::string> rules = drml_test::sheetRules(doc_);
  std::vector<std::string> expected = kTypeRules;
  // The background takes the fill reference's own colour for the placeholder colour.
  expected.push_back("DTable.{S} /2010 {2=#0000FFFF}");
  // The whole table: one rule per bordered side (the last line of each), the cells' fill, the text levels.
  expected.push_back("DTable.{S} DRow DCell.First /2030 {23=910L 15=#010101FF 19=@153}");
  // The top side has a line of width 1 followed by a reference to line style 2, and the later one
  // wins completely: 25400 EMU gives 1820L, with the theme's dotted style and red.
  expected.push_back("DTable.{S} DRow.First DCell /2030 {20=1820L 16=@71 12=#FF0000FF}");
  expected.push_back("DTable.{S} DRow DCell /2030 {22=910L 18=@153 14=#020202FF}");
  expected.push_back("DTable.{S} DRow DCell /2012 {2=#030303FF}");
  // A text style is written once for each of the nine paragraph levels. Both 180 and 182 are set
  // even if only one attribute is given: b='on' changes 182 and leaves 180 at @121, while i='ON'
  // in the first row changes 180 and leaves 182 at @121. Uppercase ON is accepted as well.
  for (int level = 1; level <= 9; level++)
    expected.push_back("DTable.{S} DRow DCell TxLevel-" + std::to_string(level) +
                       " /2021 {180=@121 182=@47 176=\"Minor\" 173=#FF00FFFF}");
  // The other parts: their cell style's children from the last, under the part's three names. A line
  // reference to the placeholder colour without a colour of its own has none.
  expected.push_back("DTable.bandRow.{S} DRow.Odd DCell /2030 {2=scheme5/255[18:50000] 22=910L 18=@153 22=1820L}");
  // Reading from the last child, fillRef 3 comes first and gives the colour of the gradient's
  // stop, then the direct fill adds 040404. Both stay in the rule, the direct fill last. In the
  // band above, the width appears twice for the same reason: 910L from the reference, then 1820L
  // from the line.
  expected.push_back("DTable.firstCol.lastRow.{S} DRow DCell.lastRow.First /2030 {2=#00FF00FF 2=#040404FF}");
  for (int level = 1; level <= 9; level++)
    expected.push_back("DTable.firstRow.{S} DRow.First DCell TxLevel-" + std::to_string(level) +
                       " /2040 {180=@95 182=@121 176=\"Face\" 173=#050505FF}");
  EXPECT_EQ(rules, expected);
}

// The rules select the groups they name through the cascade: the first row's style over the bands, the bands
// over the whole table, and the text style of a part on the paragraphs of its cells.
TEST_F(DrmlTreeTable, TheStyleRulesReachTheirCellsThroughTheCascade) {
  package(
      tableStyles("<a:tblStyle styleId='{S}'>"
                  "<a:wholeTbl><a:tcStyle><a:fill><a:solidFill><a:srgbClr val='0000FF'/></a:solidFill></a:fill>"
                  "</a:tcStyle></a:wholeTbl>"
                  "<a:band1H><a:tcStyle><a:fill><a:solidFill><a:srgbClr val='00FF00'/></a:solidFill></a:fill>"
                  "</a:tcStyle></a:band1H>"
                  "<a:firstRow><a:tcTxStyle b='on'/><a:tcStyle><a:fill><a:solidFill><a:srgbClr val='FF0000'/>"
                  "</a:solidFill></a:fill></a:tcStyle></a:firstRow>"
                  "</a:tblStyle>"));
  // Whole table blue, band green, first row red. With both flags, row 0 is red, row 1 is the first
  // band and green, and row 2 falls back to blue. With bandRow alone the bands start at row 0, so
  // rows 0 and 2 are green. With firstRow alone no row takes the band's green, although the rows
  // still carry Odd and Even.
  struct Case {
    const char *flags;
    uint32_t rows[3];
  } cases[] = {
      {"firstRow='1' bandRow='1'", {0xFF0000FF, 0x00FF00FF, 0x0000FFFF}},
      {"firstRow='1'", {0xFF0000FF, 0x0000FFFF, 0x0000FFFF}},
      {"bandRow='1'", {0x00FF00FF, 0x0000FFFF, 0x00FF00FF}},
  };
  std::string rows;
  for (int r = 0; r < 3; r++) rows += std::string("<a:tr h='1'>") + kCell + "</a:tr>";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    // Comes before newDocument because the handles of the previous case belong to the document
    // about to be replaced.
    releaseHeld();
    newDocument();
    ASSERT_EQ(build(table("", std::string("<a:tblPr ") + c.flags + "><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>" +
                                  grid(1) + rows)),
              0);
    std::vector<Edr_Object *> tables = childGroups(root_);
    ASSERT_EQ(tables.size(), 1u);
    // Compound selectors start below a parent context, as every group laid out has one.
    Edr_Style_Context *rootStyle = nullptr, *tableStyle = nullptr;
    // The contexts are created from the root downwards, each on its parent's, because selectors
    // such as DTable.{S} DRow.First DCell are matched against the chain of ancestors.
    ASSERT_EQ(Edr_Style_Context_create(doc_, &rootStyle, nullptr, root_), 0);
    ASSERT_EQ(Edr_Style_Context_create(doc_, &tableStyle, rootStyle, tables[0]), 0);
    std::vector<Edr_Object *> parts = childGroups(tables[0]);
    ASSERT_EQ(parts.size(), 4u);  // the column, then the rows
    for (int r = 0; r < 3; r++) {
      Edr_Style_Context *rowStyle = nullptr, *cellStyle = nullptr, *textStyle = nullptr, *paragraphStyle = nullptr;
      std::vector<Edr_Object *> cells = childGroups(parts[1 + r]);
      ASSERT_EQ(cells.size(), 1u);
      std::vector<Edr_Object *> text = childGroups(cells[0]);
      ASSERT_EQ(text.size(), 1u);
      std::vector<Edr_Object *> paragraphs = childGroups(text[0]);
      ASSERT_EQ(paragraphs.size(), 1u);
      ASSERT_EQ(Edr_Style_Context_create(doc_, &rowStyle, tableStyle, parts[1 + r]), 0);
      ASSERT_EQ(Edr_Style_Context_create(doc_, &cellStyle, rowStyle, cells[0]), 0);
      ASSERT_EQ(Edr_Style_Context_create(doc_, &textStyle, cellStyle, text[0]), 0);
      ASSERT_EQ(Edr_Style_Context_create(doc_, &paragraphStyle, textStyle, paragraphs[0]), 0);
      Edr_Style_Property p;
      // For a colour the call answers with the kind and writes the value into p, which the next
      // check reads as RGBA. Display and font weight below are keywords, answered directly, so
      // they need no buffer.
      EXPECT_EQ(Edr_Style_getProperty(cellStyle, Edr_Style_PropertyType_BackgroundColor, nullptr, p.data.bytes),
                Edr_Style_PropertyValue_Kind_Color)
          << "row " << r;
      EXPECT_EQ(Edr_Style_Color_getRgba(&p.data.color), c.rows[r]) << "row " << r;
      EXPECT_EQ(Edr_Style_getProperty(cellStyle, Edr_Style_PropertyType_Display, nullptr, nullptr),
                Edr_Style_PropertyValue_TableCell);
      // Derived from the expected colours: row 0 is red exactly in the cases where the firstRow
      // flag is set. Only there does the bold of the first row's text style reach the paragraph;
      // elsewhere the weight is 400.
      bool firstRow = c.rows[0] == 0xFF0000FF && r == 0;
      EXPECT_EQ(Edr_Style_getProperty(paragraphStyle, Edr_Style_PropertyType_FontWeight, nullptr, nullptr),
                firstRow ? Edr_Style_PropertyValue_700 : Edr_Style_PropertyValue_400)
          << "row " << r;
      // Destroyed from the innermost outwards, since each context was created on the one after it
      // in this list. The table and root contexts serve all three rows and go after the loop.
      for (Edr_Style_Context *x : {paragraphStyle, textStyle, cellStyle, rowStyle}) Edr_Style_Context_destroy(x);
    }
    Edr_Style_Context_destroy(tableStyle);
    Edr_Style_Context_destroy(rootStyle);
  }
}

TEST_F(DrmlTreeTable, BadStyleReferencesFailTheFirstTable) {
  struct Case {
    const char *part;
  } cases[] = {
      {"<a:band1H><a:tcStyle><a:fillRef idx='4'/></a:tcStyle></a:band1H>"},
      {"<a:band1H><a:tcStyle><a:fillRef/></a:tcStyle></a:band1H>"},
      {"<a:wholeTbl><a:tcStyle><a:tcBdr><a:top><a:lnRef idx='0'/></a:top></a:tcBdr></a:tcStyle></a:wholeTbl>"},
      {"<a:firstRow><a:tcTxStyle><a:fontRef/></a:tcTxStyle></a:firstRow>"},
  };
  for (const Case &c : cases) {
    newDocument();
    package(tableStyles(std::string("<a:tblStyle styleId='{S}'>") + c.part + "</a:tblStyle>"));
    EXPECT_EQ(build(table("", "<a:tblPr/>" + grid(1))), Drml_Err_Malformed) << c.part;
  }
  // A reference needs a theme to resolve against.
  newDocument();
  package(tableStyles("<a:tblStyle styleId='{S}'><a:tblBg><a:fillRef idx='1'/></a:tblBg></a:tblStyle>"));
  // Index 1 is valid in this theme and the package still contains the theme part; only the theme
  // passed to the builder is missing.
  dropTheme();
  EXPECT_EQ(build(table("", "<a:tblPr/>" + grid(1))), Drml_Err_Malformed);
}

// The corpus's tables read as node trees against the streaming conversion of the same slides.
class DrmlTreeTableCorpus : public DrmlPartTest {
 protected:
  // Per table: the grid's columns, then per row the spans {row span, column span} of the cells the row shows.
  using Shape = std::vector<std::vector<std::pair<int, int>>>;
  // A missing property means a span of 1, as the dumps write only larger ones. Requiring a blank
  // or brace before the number keeps 107 from matching the end of a longer number. The offset of 2
  // skips that character and the equals sign: in "attr{107=2}" it lands on the 2.
  static int number(const std::string &line, const std::string &property) {
    size_t at = line.find(" " + property + "=");
    if (at == std::string::npos) at = line.find("{" + property + "=");
    return at == std::string::npos ? 1 : std::atoi(line.c_str() + at + property.size() + 2);
  }
  // The tables of the dump: those whose groups are typed tableType, their rows rowType and cells cellType; a
  // row's column count is the sum of its shown cells' column spans. Cells for which skip answers are left out.
  static std::vector<Shape> shapes(const std::string &dump, const std::string &tableType, const std::string &rowType,
                                   const std::string &cellType, bool (*skip)(const std::string &)) {
    std::vector<Shape> tables;
    std::vector<Line> lines = linesOf(dump);
    for (size_t i = 0; i < lines.size(); i++) {
      // The name must end the line or be followed by a blank; otherwise "table" would also match
      // the tableRow and tableCell groups.
      if (lines[i].text != "group " + tableType && !startsWith(lines[i].text, "group " + tableType + " ")) continue;
      Shape shape;
      // The table ends at the first line that is no deeper than its own. A row is added as soon as
      // its group is seen, so a row whose cells are all skipped still counts as an empty row and
      // the rows of both readers stay aligned.
      for (size_t j = i + 1; j < lines.size() && lines[j].depth > lines[i].depth; j++) {
        if (lines[j].text == "group " + rowType || startsWith(lines[j].text, "group " + rowType + " "))
          shape.emplace_back();
        if (startsWith(lines[j].text, "group " + cellType) && !shape.empty() && !skip(lines[j].text))
          shape.back().push_back({number(lines[j].text, "108"), number(lines[j].text, "107")});
      }
      tables.push_back(shape);
    }
    return tables;
  }
  drml_test::XpathReader xpath_;
};

TEST_F(DrmlTreeTableCorpus, EveryTableBuildsAsTheStreamingReaderShowsIt) {
  // The comparison needs real presentations, so without a corpus the test is reported as skipped
  // and not as passed.
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::vector<std::string> packages;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(qz_test::corpusDir())) {
    std::string extension = entry.path().extension().string();
    if (extension == ".pptx" || extension == ".pptm") packages.push_back(entry.path().string());
  }
  // Directory iteration has no defined order; sorting makes the run and its failure messages
  // repeatable.
  std::sort(packages.begin(), packages.end());
  const Ooxml_TagId tbl = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "tbl");
  const std::vector<Ooxml_TagId> slidePath = {Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "sld"),
                                              Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "cSld")};
  int withTables = 0, tables = 0, cells = 0, listedCells = 0, merged = 0;
  for (const std::string &package : packages) {
    // A package that does not open is passed over without failing the test. If it held tables, the
    // totals at the end would no longer match.
    if (openPackage(package) != 0) continue;
    bool any = false;
    for (const std::u16string &name : partNames()) {
      std::string part = qz_test::utf8(name.c_str());
      // Keeps the slides themselves: layouts and masters have other prefixes, and the relationship
      // parts under the slides folder are excluded.
      if (part.rfind("/ppt/slides/slide", 0) != 0 || part.find("/_rels/") != std::string::npos) continue;
      SCOPED_TRACE(package + part);
      NodeTree trees(ooxml_.dictionaries);
      ASSERT_EQ(trees.parsePart(ooxml_.package, name.c_str(), {tbl}), 0);
      if (trees.collected().empty()) continue;
      any = true;
      newDocument();
      Drawingml_Theme *theme = nullptr;
      ASSERT_EQ(Drml_getDrawingmlThemeContext(&ooxml_, name.c_str(), &theme), 0);
      const int32_t origin[2] = {};
      // Failures are recorded without leaving the test, so the theme obtained above is still
      // finalised and freed after the loop.
      for (const NodeMngr_Node *node : trees.collected())
        EXPECT_EQ(Drawingml_processTable(&ooxml_, theme, node, root_, origin), 0);
      // The theme record is allocated for the caller, so its contents are finalised first and then
      // the record itself is freed. The dump is taken afterwards, as the built tables no longer
      // need the theme.
      Drawingml_Theme_finalise(theme);
      Pal_Mem_free(theme);
      std::string built = dump();
      // No cell is skipped here, because the tree builder creates no groups for merged cells.
      std::vector<Shape> tree = shapes(built, "DTable", "DRow", "DCell", [](const std::string &) { return false; });
      tables += static_cast<int>(tree.size());
      for (const Shape &shape : tree)
        for (const auto &row : shape) cells += static_cast<int>(row.size());
      std::string all = "count(//*[local-name()='tbl']/*[local-name()='tr']/*[local-name()='tc'])";
      // The counts come from the XML itself, independent of both readers. A merge attribute of '0'
      // does not make a cell a continuation.
      std::string continuing =
          "count(//*[local-name()='tbl']/*[local-name()='tr']/*[local-name()='tc'][(@hMerge and "
          "@hMerge!='0') or (@vMerge and @vMerge!='0')])";
      listedCells += std::atoi(xpath_.ask(package, part, all).c_str());
      merged += std::atoi(xpath_.ask(package, part, continuing).c_str());
      // Every table's grid columns are the columns its rows span.
      std::vector<Line> lines = linesOf(built);
      // One entry per table, in document order, holding the number of its DColumn groups; each
      // comparison adds 0 or 1.
      std::vector<int> columns;
      for (size_t i = 0; i < lines.size(); i++)
        if (startsWith(lines[i].text, "group DTable")) {
          columns.push_back(0);
          for (size_t j = i + 1; j < lines.size() && lines[j].depth > lines[i].depth; j++)
            columns.back() += startsWith(lines[j].text, "group DColumn");
        }
      // The same slide streamed: its tables in the same order, vertical continuations shown but not counted.
      newDocument();
      EXPECT_EQ(parseOpenPart(name.c_str(), &tables_->gSp, Host::Shape, slidePath), 0);
      // The streaming reader does create a group for a cell continued from above and marks it with
      // 110=@229. Leaving those out makes its rows comparable with the tree's.
      std::vector<Shape> streamed = shapes(dump(), "table", "tableRow", "tableCell", [](const std::string &line) {
        return line.find("110=@229") != std::string::npos;
      });
      EXPECT_EQ(tree, streamed);
      // Continued cells still take up their columns, so they have to be included when spans are
      // added up. In a three-column row whose first cell continues from above, the other two cells
      // alone would give 2 instead of 3.
      std::vector<Shape> streamedAll =
          shapes(dump(), "table", "tableRow", "tableCell", [](const std::string &) { return false; });
      // Has to stop the test on a mismatch, because the loop below indexes both lists with the
      // same table number.
      ASSERT_EQ(streamedAll.size(), columns.size());
      for (size_t t = 0; t < columns.size(); t++)
        for (const auto &row : streamedAll[t]) {
          int spanned = 0;
          for (const auto &cell : row) spanned += cell.second;
          EXPECT_EQ(spanned, columns[t]) << "table " << t;
        }
    }
    withTables += any;
  }
  // Fixed totals for this corpus, to be updated when its files change. They also guard against a
  // run that finds no tables and so compares nothing. The cell counts must agree with each other:
  // 967 listed less 54 merged leaves the 913 built.
  EXPECT_EQ(withTables, 18);
  EXPECT_EQ(tables, 50);
  EXPECT_EQ(listedCells, 967);
  EXPECT_EQ(merged, 54);
  EXPECT_EQ(cells, 913);
}

}  // namespace
