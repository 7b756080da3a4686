// DrawingML tables in graphic frames through the group node: the table, row and cell groups, the grid and
// the running position, spans and merges, cell margins, text direction, anchoring and borders, the table's
// style by id and its fix-up of every cell, and the style sheet that shows the groups as a table.
#include "drml_harness.h"

#include "drawingml/drml_color.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_table.h"
#include "drawingml/drml_tablestyles.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/arraylist.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using drml_test::Host;

// This opens the root element with the two namespaces bound to a: and p: and leaves it unclosed.
// The closing tag comes at the end of frame(), so the constant is well-formed XML only through
// that function.
constexpr const char *kOpen =
    "<r xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'>";

// A graphic frame at (1, 0.5) inches holding the table; box "" leaves the frame without its transform.
std::string frame(const std::string &table, const std::string &box =
                                                "<p:xfrm><a:off x='914400' y='457200'/>"
                                                "<a:ext cx='1371600' cy='914400'/></p:xfrm>") {
  // Callers pass only what goes inside a:tbl, that is properties, grid and rows, and the wrapper
  // supplies the rest. The frame's own extent is 1.5 by 1 inches, but the cells follow the grid:
  // columns adding up to 2 inches give a table 2 inches wide.
  return std::string(kOpen) + "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id='4' name='T'/></p:nvGraphicFramePr>" +
         box + "<a:graphic><a:graphicData><a:tbl>" + table +
         "</a:tbl></a:graphicData></a:graphic></p:graphicFrame></r>";
}

// Three columns and three rows of cells with empty text, after the table properties given.
std::string threeByThree(const std::string &tableProperties) {
  // The properties go first because a:tblPr comes before a:tblGrid in a table. Each column is 1
  // inch and each row half an inch. The cells come out in row order, so the cell at row r and
  // column c is number r * 3 + c in the result of groups().
  std::string xml = tableProperties +
                    "<a:tblGrid><a:gridCol w='914400'/><a:gridCol w='914400'/>"
                    "<a:gridCol w='914400'/></a:tblGrid>";
  for (int r = 0; r < 3; r++) {
    xml += "<a:tr h='457200'>";
    for (int c = 0; c < 3; c++) xml += "<a:tc><a:txBody><a:p/></a:txBody><a:tcPr/></a:tc>";
    xml += "</a:tr>";
  }
  return xml;
}

// Each test parses a table into the fixture's document, picks the resulting groups by type name,
// and compares their style rules as dumped text. The fixture owns each group handle and rule copy
// it gives out, so a test may use them only until its next fresh() or its end.
class DrmlTable : public drml_test::DrmlPartTest {
 protected:
  // Passing an empty box leaves out the frame's p:xfrm, while the other overload takes the default
  // box of frame(). Both return the parser's result: 0 for success, and 1 where a cell runs past
  // the grid.
  long parse(const std::string &table, const std::string &box) {
    return parsePart(&tables_->gSp, frame(table, box), Host::Shape);
  }
  long parse(const std::string &table) { return parsePart(&tables_->gSp, frame(table), Host::Shape); }

  // The groups of a type below the root, in document order; claimed until the test ends.
  std::vector<Edr_Object *> groups(const std::string &type) {
    // Each call walks the tree again and claims new handles, so calling it twice for one type is
    // fine. Both sets are given back together by releaseHeld().
    std::vector<Edr_Object *> out;
    collect(root_, type, out);
    return out;
  }
  std::string typeOf(Edr_Object *group) {
    uint32_t atom = 0;
    char *name = nullptr;
    // A group without a type has atom 0 and yields an empty string, as does a failed lookup, so
    // such groups match none of the type names the tests ask for.
    if (Edr_Obj_getGroupType(doc_, group, &atom) != 0 || atom == 0 || Edr_Dict_getCharString(doc_, atom, &name) != 0)
      return "";
    // The dictionary hands out a string that has to be freed here, so the text is copied first.
    std::string text = name != nullptr ? name : "";
    Pal_Mem_free(name);
    return text;
  }
  // A copy of one of the group's rules, owned by the fixture.
  Edr_StyleRule *rule(Edr_Object *group, bool inlineRule) {
    // The inline rule holds what the content sets, such as margins, fills and borders. The
    // attribute rule holds the geometry, the spans and the merge marks. A test that asks for the
    // wrong one sees the property as absent.
    Edr_StyleRule *copy = nullptr;
    if (inlineRule)
      Edr_Obj_getGroupInlineStyleRule(doc_, group, &copy);
    else
      Edr_Obj_getGroupAttrStyleRule(doc_, group, &copy);
    // The copy is kept so that releaseHeld() can destroy it. Callers must not destroy it
    // themselves.
    rules_.push_back(copy);
    return copy;
  }
  // The property of the rule as the dump writes it, "" when absent.
  std::string property(const Edr_StyleRule *r, int32_t id) {
    // dumpRule() works on whole rules, so the one property is put into a temporary rule and that
    // rule is dumped.
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(r, id);
    if (p == nullptr) return "";
    Edr_StyleRule *one = nullptr;
    Edr_StyleRule_create(&one);
    Edr_StyleRule_addProperty(one, p);
    std::string text = drml_test::dumpRule(one);
    Edr_StyleRule_destroy(one);
    // A dump such as "63=65536L" is cut after its first equals sign and gives "65536L". Without an
    // equals sign, npos + 1 wraps round to 0 and the whole text is returned.
    return text.substr(text.find('=') + 1);
  }
  // A fresh document, once the handles on the old one are given back.
  void fresh() {
    // The handles have to go first, because releasing them needs the document they were claimed
    // from, and newDocument() replaces doc_. Groups and rules fetched earlier are dead after this,
    // so tests fetch them again.
    releaseHeld();
    newDocument();
  }
  void TearDown() override {
    // This runs before the base class takes its turn, while doc_ can still be used to release the
    // handles.
    releaseHeld();
    DrmlPartTest::TearDown();
  }

 private:
  void releaseHeld() {
    // The rules are copies and need no document, but the object handles are released through doc_.
    // Clearing both lists lets fresh() and TearDown() each call this without releasing anything
    // twice.
    for (Edr_StyleRule *r : rules_) Edr_StyleRule_destroy(r);
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    rules_.clear();
    held_.clear();
  }
  // The walk is depth first and adds a group before its descendants, which is what gives groups()
  // its document order. A match is searched further as well, so nested groups of the same type are
  // found too.
  void collect(Edr_Object *object, const std::string &type, std::vector<Edr_Object *> &out) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, object, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(doc_, child)) {
        if (typeOf(child) == type) {
          // The loop releases its own handle on the child below, so a match needs a second claim
          // to outlive the walk.
          Edr_Object *held = nullptr;
          Edr_Obj_claimHandle(doc_, child, &held);
          held_.push_back(held);
          out.push_back(held);
        }
        collect(child, type, out);
      }
      Edr_Object *next = nullptr;
      // The sibling is fetched before the child is released, since the child's handle is what
      // leads to it.
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
  std::vector<Edr_StyleRule *> rules_;
  std::vector<Edr_Object *> held_;
};

TEST_F(DrmlTable, CellsAdvanceByTheirOwnColumnAndSpanTheirGridColumns) {
  // The columns are 1, 0.5 and 0.5 inches wide. In the second row the spanning cell moves the
  // position on by its own first column only, and the merged cell after it adds the second, so the
  // last cell starts at 1 + 1 + 0.5 = 2.5 inches, or 163840.
  ASSERT_EQ(parse("<a:tblGrid><a:gridCol w='914400'/><a:gridCol w='457200'/><a:gridCol w='457200'/></a:tblGrid>"
                  "<a:tr h='914400'><a:tc/><a:tc/><a:tc/></a:tr>"
                  "<a:tr h='457200'><a:tc gridSpan='2'/><a:tc hMerge='1'/><a:tc/></a:tr>"),
            0);
  ASSERT_EQ(groups("table").size(), 1u);
  ASSERT_EQ(groups("tableRow").size(), 2u);
  std::vector<Edr_Object *> cells = groups("tableCell");
  // The merge's continuation leaves the tree.
  ASSERT_EQ(cells.size(), 5u);
  // Positions are in 65536ths of an inch, while the part counts 914400 to the inch. The frame's
  // (914400, 457200) becomes (65536, 32768), and the second row lies one row height of 65536
  // lower, at 98304. The spanning cell is 65536 + 32768 = 98304 wide.
  const char *kPlaces[] = {"(65536,32768)", "(131072,32768)", "(163840,32768)", "(65536,98304)", "(163840,98304)"};
  const char *kWidths[] = {"65536L", "32768L", "32768L", "98304L", "32768L"};
  for (size_t i = 0; i < cells.size(); i++) {
    SCOPED_TRACE(i);
    Edr_StyleRule *attributes = rule(cells[i], false);
    EXPECT_EQ(property(attributes, Edr_Style_PropertyType_Drawing_ClientAnchorPos), kPlaces[i]);
    EXPECT_EQ(property(attributes, Edr_Style_PropertyType_Width), kWidths[i]);
  }
  EXPECT_EQ(property(rule(cells[3], false), Edr_Style_PropertyType_WenaxTableColSpan), "2");
  // Rows carry their heights; their anchors were only for the cells.
  std::vector<Edr_Object *> rows = groups("tableRow");
  // The whole rule is compared and not just the height, so an anchor left behind by the row's
  // start would fail here.
  EXPECT_EQ(drml_test::dumpRule(rule(rows[0], false)), "63=65536L");
  EXPECT_EQ(drml_test::dumpRule(rule(rows[1], false)), "63=32768L");
  // The frame draws nothing of its own; the table has the frame's box.
  std::vector<Edr_Object *> frames = groups("graphicFrame");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(property(rule(frames[0], true), Edr_Style_PropertyType_Drawing_fillColor), "#00000000");
  EXPECT_EQ(property(rule(frames[0], true), Edr_Style_PropertyType_Drawing_lineColor), "#00000000");
  // The table's position is the frame's offset converted, 914400 to 65536 and 457200 to 32768,
  // which is also where the first cell starts.
  EXPECT_EQ(property(rule(groups("table")[0], false), Edr_Style_PropertyType_Drawing_ChildAnchorPos), "(65536,32768)");
}

// Widths and heights come from the part as they stand: sums past the 32-bit range end at its edge.
TEST_F(DrmlTable, CellsPastTheEdgeOfTheRangeStayAtTheEdge) {
  // The first column starts at 914400, and adding 2147483647 would overflow, so the sum stays at
  // 2147483647. Converted, that is 2147483647 * 65536 / 914400, rounded to 153912389. The rows do
  // the same from 457200 downwards.
  ASSERT_EQ(parse("<a:tblGrid><a:gridCol w='2147483647'/><a:gridCol w='2147483647'/><a:gridCol w='2147483647'/>"
                  "</a:tblGrid><a:tr h='2147483647'><a:tc/><a:tc/><a:tc/></a:tr>"
                  "<a:tr h='2147483647'><a:tc/><a:tc/><a:tc/></a:tr><a:tr h='2147483647'><a:tc/><a:tc/><a:tc/></a:tr>"),
            0);
  std::vector<Edr_Object *> cells = groups("tableCell");
  ASSERT_EQ(cells.size(), 9u);
  std::vector<std::string> places;
  for (Edr_Object *cell : cells)
    places.push_back(property(rule(cell, false), Edr_Style_PropertyType_Drawing_ClientAnchorPos));
  // The second and third columns share one position, as do the second and third rows, because a
  // sum already at the limit cannot grow. The results stay positive and do not wrap.
  EXPECT_EQ(places, (std::vector<std::string>{"(65536,32768)", "(153912389,32768)", "(153912389,32768)",
                                              "(65536,153912389)", "(153912389,153912389)", "(153912389,153912389)",
                                              "(65536,153912389)", "(153912389,153912389)", "(153912389,153912389)"}));
}

TEST_F(DrmlTable, AFrameWithoutABoxPutsTheTableAtTheOrigin) {
  // The empty second argument drops the transform. The running position then starts from zero, and
  // the second cell lies one column of 914400, or 65536, to the right.
  ASSERT_EQ(parse("<a:tblGrid><a:gridCol w='914400'/><a:gridCol w='914400'/></a:tblGrid><a:tr h='1'><a:tc/><a:tc/>"
                  "</a:tr>",
                  ""),
            0);
  std::vector<Edr_Object *> cells = groups("tableCell");
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(property(rule(cells[0], false), Edr_Style_PropertyType_Drawing_ClientAnchorPos), "(0,0)");
  EXPECT_EQ(property(rule(cells[1], false), Edr_Style_PropertyType_Drawing_ClientAnchorPos), "(65536,0)");
}

TEST_F(DrmlTable, RowsAnchorAtTheTableWidthAndTheirOwnPlace) {
  // The row callbacks are called directly here, with a table in the middle of its running
  // position, so that the anchors can be seen between start and end. After a full parse they are
  // gone.
  Drml_Table table{};
  table.tableWidth = 1371600;
  table.rowHeight = 457200;
  table.x = 914400;
  table.y = 228600;
  Drml_ShapeRecord row{};
  ASSERT_EQ(Edr_StyleRule_create(&row.attributeRule), 0);
  ASSERT_EQ(Drml_TableStyles_New_trStart(&table, &row), 0);
  // The size comes from the table's width and the row's height, 1371600 to 98304 and 457200 to
  // 32768. The position comes from the running x and y, 914400 to 65536 and 228600 to 16384.
  EXPECT_EQ(drml_test::dumpRule(row.attributeRule), "826=(98304,32768) 825=(65536,16384)");
  EXPECT_EQ(Drml_TableStyles_trEnd(&table, &row), 0);
  // The end of the row takes both anchors off again. This row was given no height property, so its
  // rule ends up empty.
  EXPECT_EQ(drml_test::dumpRule(row.attributeRule), "");
  Edr_StyleRule_destroy(row.attributeRule);
}

TEST_F(DrmlTable, CellPropertiesGiveMarginsRotationAnchorAndOverflow) {
  // Each case parses one cell and reads one property of its inline rule, where an empty value
  // means the property must be absent. Margins round to the nearest unit: 91440 * 65536 / 914400 =
  // 6553.6 becomes 6554. A margin of 0 is written as 0L, while a missing one writes nothing. An
  // anchor value that is not recognised, such as 'middle', writes nothing either, and a cell's
  // fill lands in the background property and not in the drawing fill.
  const struct {
    const char *tcPr;
    int32_t id;
    const char *value;
  } kCases[] = {
      {"<a:tcPr marL='91440'/>", Edr_Style_PropertyType_PaddingLeft, "6554L"},
      {"<a:tcPr marR='45720' marT='0' marB='914400'/>", Edr_Style_PropertyType_PaddingRight, "3277L"},
      {"<a:tcPr marR='45720' marT='0' marB='914400'/>", Edr_Style_PropertyType_PaddingTop, "0L"},
      {"<a:tcPr marR='45720' marT='0' marB='914400'/>", Edr_Style_PropertyType_PaddingBottom, "65536L"},
      {"<a:tcPr/>", Edr_Style_PropertyType_PaddingLeft, ""},
      {"<a:tcPr vert='vert270'/>", Edr_Style_PropertyType_WenaxCellRotation, "90"},
      {"<a:tcPr vert='vert'/>", Edr_Style_PropertyType_WenaxCellRotation, "-90"},
      {"<a:tcPr vert='horz'/>", Edr_Style_PropertyType_WenaxCellRotation, ""},
      {"<a:tcPr anchor='ctr'/>", Edr_Style_PropertyType_VerticalAlign, "@116"},
      {"<a:tcPr anchor='b'/>", Edr_Style_PropertyType_VerticalAlign, "@50"},
      {"<a:tcPr anchor='just'/>", Edr_Style_PropertyType_VerticalAlign, "@171"},
      {"<a:tcPr anchor='middle'/>", Edr_Style_PropertyType_VerticalAlign, ""},
      {"<a:tcPr/>", Edr_Style_PropertyType_VerticalAlign, ""},
      {"<a:tcPr horzOverflow='overflow'/>", Edr_Style_PropertyType_Overflow, "@181"},
      {"<a:tcPr horzOverflow='clip'/>", Edr_Style_PropertyType_Overflow, "@84"},
      {"<a:tcPr><a:solidFill><a:srgbClr val='102030'/></a:solidFill></a:tcPr>", Edr_Style_PropertyType_BackgroundColor,
       "#102030FF"},
      {"<a:tcPr><a:solidFill><a:srgbClr val='102030'/></a:solidFill></a:tcPr>",
       Edr_Style_PropertyType_Drawing_fillColor, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.tcPr);
    // Without a new document, the cells of earlier cases would still be in the tree and the count
    // of one below would fail.
    fresh();
    ASSERT_EQ(parse(std::string("<a:tblGrid><a:gridCol w='914400'/></a:tblGrid><a:tr h='1'><a:tc>") + c.tcPr +
                    "</a:tc></a:tr>"),
              0);
    std::vector<Edr_Object *> cells = groups("tableCell");
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(property(rule(cells[0], true), c.id), c.value);
  }
  // The turn of vertical text as a matrix.
  fresh();
  ASSERT_EQ(parse("<a:tblGrid><a:gridCol w='914400'/></a:tblGrid><a:tr h='1'><a:tc><a:tcPr vert='vert270'/></a:tc>"
                  "</a:tr>"),
            0);
  const Edr_Style_Property *turn =
      Edr_StyleRule_getProperty(rule(groups("tableCell")[0], true), Edr_Style_PropertyType_WenaxTransform);
  ASSERT_NE(turn, nullptr);
  // The kind has to be checked before the cast, because data.pointer is a matrix only for a
  // transform value.
  ASSERT_EQ(turn->value, Edr_Style_PropertyValue_Kind_Transform);
  const auto *m = static_cast<const Edr_Style_Matrix *>(turn->data.pointer);
  EXPECT_EQ(m->a, 0);
  // 65536 is 1.0 in 16.16 fixed point, so the matrix is (0, 1, -1, 0), a pure quarter turn without
  // scaling. It goes with the rotation of 90 that vert270 gives in the cases above.
  EXPECT_EQ(m->b, 65536);
  EXPECT_EQ(m->c, -65536);
  EXPECT_EQ(m->d, 0);
}

TEST_F(DrmlTable, TablePropertiesSetTheFlagsAndTheDirection) {
  ASSERT_EQ(parse("<a:tblPr firstRow='1' bandRow='0' rtl='1'/><a:tblGrid><a:gridCol w='914400'/></a:tblGrid>"
                  "<a:tr h='1'><a:tc/></a:tr>"),
            0);
  EXPECT_EQ(property(rule(groups("table")[0], true), Edr_Style_PropertyType_Direction), "@139");
  // Any other number is left to right.
  fresh();
  // The grid has no columns and there are no rows, yet the table group is still made and gets its
  // direction.
  ASSERT_EQ(parse("<a:tblPr rtl='0'/><a:tblGrid/>"), 0);
  EXPECT_EQ(property(rule(groups("table")[0], true), Edr_Style_PropertyType_Direction), "@113");
}

TEST_F(DrmlTable, CellsSpanningRowsReachTheBottomOfTheirLastRow) {
  // The first cell covers rows of 457200 and 914400, so its height is only known once the second
  // row has been read: 32768 + 65536 = 98304.
  ASSERT_EQ(
      parse("<a:tblGrid><a:gridCol w='914400'/><a:gridCol w='914400'/></a:tblGrid>"
            "<a:tr h='457200'><a:tc rowSpan='2'/><a:tc/></a:tr><a:tr h='914400'><a:tc vMerge='1'/><a:tc/></a:tr>"),
      0);
  std::vector<Edr_Object *> cells = groups("tableCell");
  // A cell continuing a vertical merge stays in the tree, unlike one continuing a horizontal
  // merge, so all four cells are counted.
  ASSERT_EQ(cells.size(), 4u);
  Edr_StyleRule *first = rule(cells[0], false);
  EXPECT_EQ(property(first, Edr_Style_PropertyType_WenaxTableRowSpan), "2");
  // The two merge values tell the cell that starts the merge from the one that continues it below.
  EXPECT_EQ(property(first, Edr_Style_PropertyType_WenaxTableCellVerticalMerging), "@228");
  EXPECT_EQ(property(first, Edr_Style_PropertyType_Drawing_ClientAnchorSize), "(65536,98304)");
  EXPECT_EQ(property(rule(cells[2], false), Edr_Style_PropertyType_WenaxTableCellVerticalMerging), "@229");
  // An ordinary cell gets no anchor size, so the size marks only cells that span rows.
  EXPECT_EQ(property(rule(cells[1], false), Edr_Style_PropertyType_Drawing_ClientAnchorSize), "");
}

// Faults mended: a span below 1 is a span of 1, a border with a width but no colour keeps its width and
// style, and a row without a height still starts at the table's left edge.
TEST_F(DrmlTable, BadSpansBordersWithoutColourAndRowsWithoutHeightStillConvert) {
  ASSERT_EQ(parse("<a:tblGrid><a:gridCol w='914400'/></a:tblGrid><a:tr h='457200'><a:tc rowSpan='0'/></a:tr>"
                  "<a:tr h='457200'><a:tc rowSpan='-3'/></a:tr>"),
            0);
  std::vector<Edr_Object *> cells = groups("tableCell");
  ASSERT_EQ(cells.size(), 2u);
  // For 0 and -3 no span property is written at all, which is how a span of 1 looks.
  for (Edr_Object *cell : cells) EXPECT_EQ(property(rule(cell, false), Edr_Style_PropertyType_WenaxTableRowSpan), "");
  // A span far beyond any table counts as the most rows a table reserves for one cell.
  fresh();
  // The span in the part is limited to 65534 even though the table has only one row.
  ASSERT_EQ(parse("<a:tblGrid><a:gridCol w='914400'/></a:tblGrid><a:tr h='1'><a:tc rowSpan='2000000000'/></a:tr>"), 0);
  EXPECT_EQ(property(rule(groups("tableCell")[0], false), Edr_Style_PropertyType_WenaxTableRowSpan), "65534");

  fresh();
  ASSERT_EQ(parse("<a:tblGrid><a:gridCol w='914400'/></a:tblGrid><a:tr h='1'><a:tc><a:tcPr><a:lnL w='12700'>"
                  "<a:prstDash val='dash'/></a:lnL><a:lnT w='25400'><a:solidFill><a:schemeClr val='accent2'/>"
                  "</a:solidFill></a:lnT></a:tcPr></a:tc></a:tr>"),
            0);
  Edr_StyleRule *own = rule(groups("tableCell")[0], true);
  // The left line has a width and a dash but no fill. Its 12700 units are 1 point, 12700 * 65536 /
  // 914400 = 910.2, stored as 910. The top line names a colour but no dash and gets the style
  // @153.
  EXPECT_EQ(property(own, Edr_Style_PropertyType_BorderLeftWidth), "910L");
  EXPECT_EQ(property(own, Edr_Style_PropertyType_BorderLeftStyle), "@62");
  EXPECT_EQ(property(own, Edr_Style_PropertyType_BorderLeftColor), "");
  EXPECT_EQ(property(own, Edr_Style_PropertyType_BorderTopWidth), "1820L");
  EXPECT_EQ(property(own, Edr_Style_PropertyType_BorderTopColor), "scheme13/255");
  EXPECT_EQ(property(own, Edr_Style_PropertyType_BorderTopStyle), "@153");

  fresh();
  ASSERT_EQ(parse("<a:tblGrid><a:gridCol w='914400'/><a:gridCol w='914400'/></a:tblGrid><a:tr><a:tc/><a:tc/></a:tr>"
                  "<a:tr h='457200'><a:tc/><a:tc/></a:tr>"),
            0);
  cells = groups("tableCell");
  ASSERT_EQ(cells.size(), 4u);
  // A row without h adds nothing to the running y, so the second row starts at the same 32768 as
  // the first. The running x must still go back to 65536, or this row would carry on to the right
  // of the first one.
  EXPECT_EQ(property(rule(cells[2], false), Edr_Style_PropertyType_Drawing_ClientAnchorPos), "(65536,32768)");
  EXPECT_EQ(property(rule(cells[3], false), Edr_Style_PropertyType_Drawing_ClientAnchorPos), "(131072,32768)");
}

TEST_F(DrmlTable, ACellBeyondTheGridEndsThePart) {
  // The parse fails with 1 instead of leaving the extra cell out, both for a second cell in a grid
  // of one column and for a single cell whose span needs three columns.
  EXPECT_EQ(parse("<a:tblGrid><a:gridCol w='914400'/></a:tblGrid><a:tr h='1'><a:tc/><a:tc/></a:tr>"), 1);
  fresh();
  EXPECT_EQ(parse("<a:tblGrid><a:gridCol w='914400'/></a:tblGrid><a:tr h='1'><a:tc gridSpan='3'/></a:tr>"), 1);
}

TEST_F(DrmlTable, TheDefaultStyleBandsRowsAndBordersTheInsideOfTheTable) {
  // With firstRow set, row 0 takes the first-row formatting and the banding starts at row 1.
  ASSERT_EQ(parse(threeByThree("<a:tblPr firstRow='1' bandRow='1'><a:tableStyleId>"
                               "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr>")),
            0);
  std::vector<Edr_Object *> cells = groups("tableCell");
  ASSERT_EQ(cells.size(), 9u);
  // Row 0 the first row, row 1 the first band, row 2 the second band (none in this style: the whole table).
  const char *kBackgrounds[] = {"scheme12/255", "scheme12/255[27:40000]", "scheme12/255[27:20000]"};
  // All three cells of a row must agree, since only the row flags are set and no column formatting
  // applies.
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      EXPECT_EQ(property(rule(cells[r * 3 + c], true), Edr_Style_PropertyType_BackgroundColor), kBackgrounds[r])
          << r << "," << c;
  // The middle cell's sides come from the inside lines, 1 point lt1.
  Edr_StyleRule *middle = rule(cells[4], true);
  // A cell away from the table's edges has no outer border on any side, so all four widths must
  // come from the inside lines: 12700 units, or 910 after conversion.
  for (int32_t id : {Edr_Style_PropertyType_BorderLeftWidth, Edr_Style_PropertyType_BorderRightWidth,
                     Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyType_BorderBottomWidth})
    EXPECT_EQ(property(middle, id), "910L") << id;
  EXPECT_EQ(property(middle, Edr_Style_PropertyType_BorderLeftColor), "scheme1/255");
  EXPECT_EQ(property(middle, Edr_Style_PropertyType_BorderRightStyle), "@153");
  // The first row's bottom is its own 3-point line.
  EXPECT_EQ(property(rule(cells[1], true), Edr_Style_PropertyType_BorderBottomWidth), "2731L");
}

TEST_F(DrmlTable, TheStyleIdFindsParsedThenBuiltInThenTheDefaultStyle) {
  // A style of the presentation's table styles part, by exact id.
  Drml_TableStyles_Parser state{};
  // The parser state is used only to get a style list of the right kind. The test fills it by hand
  // instead of reading a table styles part.
  ASSERT_EQ(Drml_TableStyles_Parser_initialise(&state, doc_), 0);
  void *slot = nullptr;
  ASSERT_EQ(ArrayListStruct_allocate(state.styles, &slot), 0);
  auto *own = static_cast<Drml_TableStyle *>(slot);
  *own = Drml_TableStyle{};
  // The buffer is zeroed and longer than the five characters copied, so the id ends in a null
  // character.
  own->styleId = static_cast<char *>(Pal_Mem_calloc(8, 1));
  std::memcpy(own->styleId, "{OWN}", 5);
  // The whole-table part applies to every cell, so its red background shows in the test's single
  // cell without any flag being set.
  Drml_TableStylePart *whole = Drml_TableStyle_ensurePart(own, Drml_TableStyle_WholeTbl);
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(Edr_StyleRule_create(&whole->cellRule), 0);
  Edr_Style_Property background;
  Edr_Style_initialiseProperty(&background);
  Edr_Style_Color red{255, 0, 0, 255};
  Edr_Style_setPropertyColor(&background, Edr_Style_PropertyType_BackgroundColor, &red);
  ASSERT_EQ(Edr_StyleRule_addProperty(whole->cellRule, &background), 0);
  // The list moves to the fixture, where the lookup during a parse finds it. The state's pointer
  // is cleared so that finalising the state cannot free the list a second time; the test destroys
  // it through ooxml_.list at the end.
  ooxml_.list = state.styles;
  state.styles = nullptr;
  // The red background shows that the parsed style was found, and scheme12 with a tint of 20000 is
  // the default style's whole-table fill. In "{OW&#78;}" the reference stands for N, so the pieces
  // join to "{OWN}". The padded id shows that white space around an id is ignored. The long id has
  // 4001 characters and must still end in the default style, without an error.
  const struct {
    std::string id;
    const char *background;
  } kCases[] = {
      {"{OWN}", "#FF0000FF"},
      // Ids of parsed styles compare exactly; a built-in one compares without case.
      {"{own}", "scheme12/255[27:20000]"},
      {"{0660b408-b3cf-4a94-85fc-2b1e0a45f4a2}", "scheme12/255[27:20000]"},
      {"{3C2FFA5D-87B4-456A-9821-1D502468CF0F}", ""},
      {"  {793D81CF-94F2-401A-BA57-92F5A7B2D0C5}\n", "scheme1/255"},
      {"", ""},
      // A character reference splits the text into pieces; the id is looked up whole.
      {"{OW&#78;}", "#FF0000FF"},
      {"{0660b408-b3cf-4a94&#x2D;85fc-2b1e0a45f4a2}", "scheme12/255[27:20000]"},
      // An id longer than any style's names none and takes the default style.
      {std::string(2000, 'x') + "&#x2D;" + std::string(2000, 'y'), "scheme12/255[27:20000]"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.id);
    // The style list is in ooxml_ and not in the document, so it outlasts the new document made
    // for each case.
    fresh();
    ASSERT_EQ(parse(std::string("<a:tblPr><a:tableStyleId>") + c.id +
                    "</a:tableStyleId></a:tblPr><a:tblGrid><a:gridCol w='914400'/></a:tblGrid><a:tr h='1'><a:tc/>"
                    "</a:tr>"),
              0);
    EXPECT_EQ(property(rule(groups("tableCell")[0], true), Edr_Style_PropertyType_BackgroundColor), c.background);
  }
  // The text callback belongs to the element only.
  EXPECT_EQ(tables_->spPr.charData, nullptr);
  // A themed style puts its background under the table's own properties.
  fresh();
  ASSERT_EQ(parse("<a:tblPr><a:tableStyleId>{3C2FFA5D-87B4-456A-9821-1D502468CF0F}</a:tableStyleId></a:tblPr>"
                  "<a:tblGrid/>"),
            0);
  // The whole rule is compared: the table itself gets this style's background, while the cell in
  // the matching case above gets none.
  EXPECT_EQ(drml_test::dumpRule(rule(groups("table")[0], true)), "832=2 390=scheme12/255");
  ArrayListStruct_destroy(&ooxml_.list);
  Drml_TableStyles_Parser_finalise(&state);
}

TEST_F(DrmlTable, TheStyleSheetIsMadeOnceWithTheFourRules) {
  ASSERT_EQ(parse("<a:tblGrid/>"), 0);
  // The second parse goes into the same document, so a style sheet added per table would show up
  // as a count of two below.
  ASSERT_EQ(parse("<a:tblGrid/>"), 0);
  // The selectors are the type names of the groups, and each rule is compared as a whole dump, in
  // the order its properties are written.
  const struct {
    const char *type;
    const char *rule;
  } kRules[] = {{"table", "61=@158 91=@232"},
                {"tableCell", "61=@160 83=5461L 81=5461L 80=2730L 82=0L"},
                {"tableRow", "61=@165"},
                {"tableRowGroup", "61=@166"}};
  Edr_StyleSheet *sheet = nullptr;
  ASSERT_EQ(Edr_getStyleSheet(doc_, nullptr, &sheet), 0);
  ASSERT_NE(sheet, nullptr);
  int found[4] = {};
  // The list of rules ends at the first null. Rules with other selectors may be there and are
  // passed over.
  for (int32_t n = 0; Edr_StyleSheet_getRuleAt(sheet, n) != nullptr; n++) {
    Edr_StyleRule *r = Edr_StyleSheet_getRuleAt(sheet, n);
    for (int k = 0; k < 4; k++) {
      uint32_t atom = 0;
      Edr_Dict_findCharString(doc_, kRules[k].type, &atom);
      // An atom of 0 means the dictionary does not know the name. Without this check, a rule whose
      // selector is also 0 would count as a match.
      if (atom != 0 && Edr_StyleRule_getSimpleSelector(r) == atom) {
        found[k]++;
        EXPECT_EQ(drml_test::dumpRule(r), kRules[k].rule);
      }
    }
  }
  Edr_StyleSheet_destroy(sheet);
  // Each rule must be found exactly once: 0 means it was not made, and 2 that it was made again
  // for the second table.
  for (int k = 0; k < 4; k++) EXPECT_EQ(found[k], 1) << kRules[k].type;
}

// The fix-up of a cell's text: without a style the runs of the first paragraph take the theme's text colour
// where they name none; with one, the style's text lies under every run's own.
class DrmlTableText : public DrmlTable {
 protected:
  // A cell with a text body of two paragraphs of two runs each: the first run of each with a colour, the
  // second without a rule.
  Edr_Object *makeCell() {
    // The tree is built by hand as cell, body, paragraph and run, so the fix-up can be tested
    // without parsing. The caller gets the handle on the cell and has to release it.
    Edr_Object *cell = nullptr, *body = nullptr;
    uint32_t other = 0;
    EXPECT_EQ(Edr_Dict_addCharString(doc_, "TxOther", &other), 0);
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &cell), 0);
    EXPECT_EQ(Edr_Primitive_group(doc_, cell, Edr_InsertPosition_LastChild, other, &body), 0);
    for (int p = 0; p < 2; p++) {
      Edr_Object *paragraph = nullptr;
      EXPECT_EQ(Edr_Primitive_group(doc_, body, Edr_InsertPosition_LastChild, 0, &paragraph), 0);
      for (int r = 0; r < 2; r++) {
        Edr_Object *run = nullptr;
        EXPECT_EQ(Edr_Primitive_group(doc_, paragraph, Edr_InsertPosition_LastChild, 0, &run), 0);
        // Only the first run gets a rule, and that rule holds nothing but a font weight, which the
        // dumps show as 182=@121. The second run has no rule at all, which is the difference the
        // two tests depend on.
        if (r == 0) {
          Edr_StyleRule *rule = nullptr;
          EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
          EXPECT_EQ(putWeight(rule), 0);
          EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, run, rule), 0);
        }
        // The runs are kept in document order: 0 and 1 belong to the first paragraph, 2 and 3 to
        // the second. runRule() takes these numbers.
        runs_.push_back(run);
      }
      Edr_Obj_releaseHandle(doc_, paragraph);
    }
    Edr_Obj_releaseHandle(doc_, body);
    return cell;
  }
  static long putWeight(Edr_StyleRule *rule) {
    Edr_Style_Property weight;
    Edr_Style_initialiseProperty(&weight);
    Edr_Style_setPropertyType(&weight, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Normal);
    return Edr_StyleRule_addProperty(rule, &weight);
  }
  // This runs the fix-up on a list with the given cell as its only entry. The grid lists put into
  // the table are destroyed before the return, so they are valid only during the call and the
  // caller must not use them afterwards.
  long fixUp(Drml_Table *table, Edr_Object *cell) {
    ArrayListStruct *list = nullptr;
    EXPECT_EQ(ArrayListStruct_create(1, 1, sizeof(Drml_TableFixup), nullptr, &list), 0);
    void *slot = nullptr;
    EXPECT_EQ(ArrayListStruct_allocate(list, &slot), 0);
    *static_cast<Drml_TableFixup *>(slot) = Drml_TableFixup{doc_, cell, 0, 0, 914400, 1, 0, 0, 1, 1};
    ArrayListStruct *columns = nullptr, *rows = nullptr;
    ArrayListStruct_create(1, 1, sizeof(int32_t), nullptr, &columns);
    ArrayListStruct_create(1, 1, sizeof(int32_t), nullptr, &rows);
    table->columnWidths = columns;
    table->rowHeights = rows;
    long err = Drml_TableStyles_fixupTc(table, list);
    ArrayListStruct_destroy(&columns);
    ArrayListStruct_destroy(&rows);
    ArrayListStruct_destroy(&list);
    return err;
  }
  std::string runRule(int n) {
    Edr_StyleRule *r = nullptr;
    Edr_Obj_getGroupInlineStyleRule(doc_, runs_[n], &r);
    std::string text = r != nullptr ? drml_test::dumpRule(r) : "<none>";
    Edr_StyleRule_destroy(r);
    return text;
  }
  void TearDown() override {
    // The run handles were claimed from doc_, so they are released before the base class takes the
    // document down.
    for (Edr_Object *run : runs_) Edr_Obj_releaseHandle(doc_, run);
    DrmlTable::TearDown();
  }
  std::vector<Edr_Object *> runs_;
};

TEST_F(DrmlTableText, UnstyledTablesColourOnlyTheFirstParagraph) {
  Edr_Object *cell = makeCell();
  // The table has no style, so the fix-up can only fall back on the theme's text colour.
  Drml_Table table{};
  table.document = doc_;
  ASSERT_EQ(fixUp(&table, cell), 0);
  EXPECT_EQ(runRule(0), "182=@121 173=scheme22/255");
  // A run of the first paragraph that had no rule is given one holding just the colour. The runs
  // of the second paragraph stay as they were, one with its weight alone and one without a rule.
  EXPECT_EQ(runRule(1), "173=scheme22/255");
  EXPECT_EQ(runRule(2), "182=@121");
  EXPECT_EQ(runRule(3), "<none>");
  Edr_Obj_releaseHandle(doc_, cell);
}

TEST_F(DrmlTableText, StyledTablesPutTheStyleTextUnderEveryRunWithARule) {
  Edr_Object *cell = makeCell();
  Drml_TableStyle *style = nullptr;
  // The test owns the style made here. The table only points to it, so the style is destroyed
  // after the fix-up has finished.
  ASSERT_EQ(Drml_EmbeddedTableStyle_create("{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", &style), 0);
  Drml_Table table{};
  table.document = doc_;
  table.style = style;
  // The cell is in row 0, so this flag makes the first-row text of the style apply to it.
  table.firstRow = 1;
  ASSERT_EQ(fixUp(&table, cell), 0);
  // The first row's bold white text in the minor font, under the runs' own weight.
  EXPECT_EQ(runRule(0), "239=\"+mn-lt\" 182=@121 173=scheme1/255");
  // With a style, a run without a rule is left without one. This is the opposite of the unstyled
  // case, where run 1 gains a colour.
  EXPECT_EQ(runRule(1), "<none>");
  EXPECT_EQ(runRule(2), "239=\"+mn-lt\" 182=@121 173=scheme1/255");
  Drml_TableStyle_destroy(style);
  Edr_Obj_releaseHandle(doc_, cell);
}

TEST(DrmlTableLines, LinesConvertIntoTheBorderPropertiesOfTheirSide) {
  // The side picks both the border rule to read and the target's property ids. A width in units is
  // converted, 12700 to 910L and 1 to 0L, while a line reference is passed on as a plain number,
  // so 831=2 gives 11=2. The scheme colour loses its tint on the way. A line without a dash gets
  // @153, the same as dash 11.
  const struct {
    int32_t side;
    int32_t dash;  // -1 none
    const char *line;
    const char *converted;
  } kCases[] = {
      {0, -1, "444=12700 433=scheme12/255[27:20000]", "20=910L 12=scheme12/255 16=@153"},
      {1, 1, "831=2 433=#102030FF", "11=2 15=#102030FF 19=@62"},
      {2, 2, "444=0", "21=0L 17=@71"},
      {3, 10, "831=1", "10=1 18=@71"},
      {4, 5, "444=25400 433=#000000FF", "152=1820L 148=#000000FF 150=@71"},
      {5, 11, "444=1", "153=0L 151=@153"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.line);
    // Only the slot of the tested side is filled. The others stay null, so a conversion that read
    // the wrong side would leave the target empty.
    Edr_StyleRule *borders[6] = {};
    ASSERT_EQ(Edr_StyleRule_create(&borders[c.side]), 0);
    Edr_StyleRule *line = borders[c.side];
    // The line as the line rows leave it.
    std::string text = c.line;
    // The text of the case is also the recipe for the line: each property is added only if its id
    // appears in it. std::stoi stops at the first character that is not a digit, so "444=12700
    // 433=..." gives 12700.
    if (text.find("444=") != std::string::npos) {
      Edr_Style_Property width;
      Edr_Style_initialiseProperty(&width);
      Edr_Style_setPropertyNumber(&width, Edr_Style_PropertyType_Drawing_lineWidth,
                                  std::stoi(text.substr(text.find("444=") + 4)));
      Edr_StyleRule_addProperty(line, &width);
    }
    if (text.find("831=") != std::string::npos) {
      Edr_Style_Property reference;
      Edr_Style_initialiseProperty(&reference);
      Edr_Style_setPropertyNumber(&reference, Edr_Style_PropertyType_Drawing_lnRef,
                                  std::stoi(text.substr(text.find("831=") + 4)));
      Edr_StyleRule_addProperty(line, &reference);
    }
    if (text.find("433=scheme12") != std::string::npos) {
      Edr_Style_Property colour;
      Edr_Style_initialiseProperty(&colour);
      Edr_Style_setPropertyColorIndex(&colour, Edr_Style_PropertyType_Drawing_lineColor, 12, Drml_Color_IndexFlag);
      Edr_Style_addColorTransform(&colour, Edr_Style_ColorTransform_Tint, 20000);
      Edr_StyleRule_addProperty(line, &colour);
      // The rule was given the colour first, and the check of the dump below still finds the tint
      // in it after this.
      Edr_Style_destroyProperty(&colour);
    } else if (text.find("433=#") != std::string::npos) {
      // The eight hex digits are red, green, blue and alpha, so 102030FF is an opaque colour.
      Edr_Style_Property colour;
      Edr_Style_initialiseProperty(&colour);
      Edr_Style_Color rgba{};
      Edr_Style_Color_setRgba(&rgba,
                              static_cast<uint32_t>(std::stoul(text.substr(text.find("433=#") + 5, 8), nullptr, 16)));
      Edr_Style_setPropertyColor(&colour, Edr_Style_PropertyType_Drawing_lineColor, &rgba);
      Edr_StyleRule_addProperty(line, &colour);
    }
    if (c.dash >= 0) {
      Edr_Style_Property dash;
      Edr_Style_initialiseProperty(&dash);
      Edr_Style_setPropertyNumber(&dash, Edr_Style_PropertyType_Drawing_lineDashing, c.dash);
      Edr_StyleRule_addProperty(line, &dash);
    }
    // This checks that the line was built as the case describes it before converting it. Only the
    // start of the dump is compared, because the dash added last is not part of the case's text.
    ASSERT_EQ(drml_test::dumpRule(line).substr(0, std::string(c.line).size()), c.line);
    Edr_StyleRule *target = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&target), 0);
    ASSERT_EQ(Drml_TableStyles_convertLine(target, c.side, borders), 0);
    EXPECT_EQ(drml_test::dumpRule(target), c.converted);
    Edr_StyleRule_destroy(target);
    Edr_StyleRule_destroy(line);
  }
  // No border rule, or an empty one, converts to nothing.
  Edr_StyleRule *borders[6] = {};
  Edr_StyleRule *target = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&target), 0);
  // All six slots are null here. The call must succeed and leave the target as it was.
  EXPECT_EQ(Drml_TableStyles_convertLine(target, 3, borders), 0);
  EXPECT_EQ(drml_test::dumpRule(target), "");
  Edr_StyleRule_destroy(target);
}

}  // namespace
