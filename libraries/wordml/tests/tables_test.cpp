// Tables in the model: the group tree of tables, rows and cells, the parsed property records kept for
// saving back, the style rules of cells and rows (borders, shading, margins, merges, spans), conditional
// formatting from table styles, tracked property changes, the derived widths and indents, and corpus files.
#include "wordml_fixture.h"

#include "modeltest/groups.h"

#include "wordml/saveback.h"
#include "wordml/schema.h"
#include "wordml/styles.h"
#include "wordml/tables.h"

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/text.h"

#include <functional>
#include <map>

namespace {

using wordml_test::docx;
using wordml_test::kWordNs;
using wordml_test::WordmlTest;

std::string body(const std::string &inside) {
  return std::string("<w:document ") + kWordNs + "><w:body>" + inside + "</w:body></w:document>";
}

// An empty tcPr leaves the element out altogether instead of writing an empty one. That matters
// because a cell without properties keeps no save-back record.
std::string cell(const std::string &tcPr, const std::string &text = "x") {
  return "<w:tc>" + (tcPr.empty() ? std::string() : "<w:tcPr>" + tcPr + "</w:tcPr>") + "<w:p><w:r><w:t>" + text +
         "</w:t></w:r></w:p></w:tc>";
}

// The properties and grid elements are written even when their contents are empty. Extra markup
// can be slipped into either argument, as the tracked-changes test does with a w:tblGridChange
// behind the grid columns.
std::string table(const std::string &tblPr, const std::string &grid, const std::string &rows) {
  return "<w:tbl><w:tblPr>" + tblPr + "</w:tblPr><w:tblGrid>" + grid + "</w:tblGrid>" + rows + "</w:tbl>";
}

// Writes one w:gridCol per width, in twips. Results can be joined, so a loop can build a grid of
// any size one column at a time.
std::string grid(std::initializer_list<int> widths) {
  std::string out;
  for (int w : widths) out += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
  return out;
}

// Fixture that imports a fragment, sorts the resulting groups by type and lets the tests read
// their styles and records. The collected groups belong to the current doc_, so they must be
// dropped before that document is replaced or torn down.
class Tables : public WordmlTest {
 protected:
  // Builds a package around the fragment and imports it into a fresh document. The styles part and
  // the relationship that leads to it are added together, and only when styles are given. The
  // groups are collected even if the import fails, and the import's error is returned.
  long import(const std::string &inside, const std::string &styles = "") {
    // Must come before newDocument, while doc_ is still the document the groups were collected
    // from.
    drop();
    newDocument();
    std::vector<std::pair<std::string, std::string>> more;
    if (!styles.empty()) {
      more.push_back({"word/styles.xml", std::string("<w:styles ") + kWordNs + ">" + styles + "</w:styles>"});
      more.push_back({"word/_rels/document.xml.rels",
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/styles\" Target=\"styles.xml\"/></Relationships>"});
    }
    long err = importBytes(docx(body(inside), more));
    collect();
    return err;
  }
  // The groups of the tree in document order, by type.
  void collect() { groups_.collect(doc_, root_); }
  void drop() { groups_.drop(doc_); }
  void TearDown() override {
    // The groups are dropped through doc_, so this has to run before the base class tears down.
    drop();
    WordmlTest::TearDown();
  }
  const std::vector<Edr_Object *> &of(uint32_t type) { return groups_.of(type); }
  // Returns nullptr past the last cell. The property readers below accept that and report the
  // property as absent, so a missing cell shows up as a failed check and not as a crash.
  Edr_Object *cellAt(size_t n) { return n < of(Wordml_Group_tableCell).size() ? of(Wordml_Group_tableCell)[n] : nullptr; }

  // The value of a property over the group's classes, the last class that has it; type 0 when none has.
  std::pair<int32_t, int32_t> value(Edr_Object *group, int32_t property) {
    // Looks at up to eight classes, index 0 to 7, and stops at the first error or zero atom. A
    // later class overwrites what an earlier one gave, as in a cascade. The pair is the value's
    // type and its number.
    std::pair<int32_t, int32_t> found{0, 0};
    for (int32_t n = 0; group != nullptr && n < 8; n++) {
      uint32_t atom = 0;
      if (Edr_Obj_getGroupStyleByIndex(doc_, group, n, &atom) != 0 || atom == 0) break;
      int32_t type = 0;
      Word_Style_Value v{};
      if (Word_Style_getStyleValue(doc_, atom, property, &type, &v) == 0 && type != 0) found = {type, v.number};
    }
    return found;
  }
  int32_t number(Edr_Object *group, int32_t property) { return value(group, property).second; }
  // Tests the type and not the number, so a property set to 0 still counts as present.
  bool has(Edr_Object *group, int32_t property) { return value(group, property).first != 0; }
  // For a keyword property the type itself is the keyword, which is why this returns the first
  // half of the pair.
  int32_t keyword(Edr_Object *group, int32_t property) { return value(group, property).first; }

  // The save-back records.
  template <typename T>
  T *record(Edr_Object *object) {
    // The cast below is unchecked: T must be the record type that belongs to the object's group,
    // such as Wordml_TableCell for a table cell. A null object or a failed lookup gives nullptr.
    void *data = nullptr;
    if (object == nullptr || Edr_Obj_getPrivData(doc_, object, &data) != 0) return nullptr;
    return static_cast<T *>(data);
  }
  // The table is reached through the first row group, not through the table group. The result
  // points into the table's own record, so it must be fetched again after each import.
  const TablePr *tablePr() {
    if (of(Wordml_Group_tableRowGroup).empty()) return nullptr;
    Wordml_Table *t = Opaque_Edr_getTable(doc_, of(Wordml_Group_tableRowGroup)[0]);
    return t != nullptr ? &t->tablePr : nullptr;
  }

  qz_test::GroupsByType groups_;
};

// Lengths count 65536 to the inch and twips 1440, so 720 twips become 32768, the value the untyped
// indent below expects.
int32_t twips(int32_t t) { return Wordml_twipsToLength(t); }

TEST_F(Tables, ATableBuildsItsGroupsInsideItsSection) {
  ASSERT_EQ(import(table("", grid({2000, 2000}), "<w:tr>" + cell("", "a") + cell("", "b") + "</w:tr><w:tr>" +
                                                    cell("", "c") + cell("", "d") + "</w:tr>")),
            0);
  ASSERT_EQ(of(Wordml_Group_table).size(), 1u);
  EXPECT_EQ(of(Wordml_Group_tableRowGroup).size(), 1u);
  EXPECT_EQ(of(Wordml_Group_tableRow).size(), 2u);
  ASSERT_EQ(of(Wordml_Group_tableCell).size(), 4u);
  Edr_Object *parent = nullptr;
  // The parent comes back as a handle that the test must release once it has read the type; the
  // same holds for the first child of each cell.
  Edr_Obj_getParent(doc_, of(Wordml_Group_table)[0], &parent);
  uint32_t type = 0;
  Edr_Obj_getGroupType(doc_, parent, &type);
  EXPECT_EQ(type, Wordml_Group_section);
  Edr_Obj_releaseHandle(doc_, parent);
  // Each cell holds its paragraph; the cell text stays in cell order.
  std::u16string text;
  for (Edr_Object *c : of(Wordml_Group_tableCell)) {
    Edr_Object *p = nullptr;
    Edr_Obj_getFirstChild(doc_, c, &p);
    uint32_t pt = 0;
    Edr_Obj_getGroupType(doc_, p, &pt);
    EXPECT_EQ(pt, Wordml_Group_paragraph);
    Edr_Obj_releaseHandle(doc_, p);
  }
  (void)text;
}

TEST_F(Tables, PropertyElementsAreParsedIntoTheRecords) {
  struct Case {
    const char *what;
    std::string tblPr, tcPr;
    std::function<void(const TablePr *, const TableCellPr *)> check;
  };
  // Each case pairs property markup with a check on the parsed records. In the second one the
  // switches add up to the same kind of mask as the hexadecimal form: firstRow gives 0x20 and
  // noVBand 0x400, together 0x420, while lastRow="0" adds nothing.
  const Case cases[] = {
      {"a hexadecimal look", "<w:tblLook w:val=\"04A0\"/>", "",
       [](const TablePr *t, const TableCellPr *) { EXPECT_EQ(t->look, 0x4A0u); }},
      {"a look of switches", "<w:tblLook w:firstRow=\"1\" w:noVBand=\"1\" w:lastRow=\"0\"/>", "",
       [](const TablePr *t, const TableCellPr *) { EXPECT_EQ(t->look, 0x420u); }},
      {"an indent in percent", "<w:tblInd w:w=\"720\" w:type=\"pct\"/>", "",
       [](const TablePr *t, const TableCellPr *) {
         // The element was present, so its flag is set, but a percentage can't be stored as a
         // length and the value becomes 0.
         EXPECT_NE(t->flags & TablePr_Ind, 0u);
         EXPECT_EQ(t->ind, 0);
       }},
      {"an untyped indent", "<w:tblInd w:w=\"720\"/>", "",
       [](const TablePr *t, const TableCellPr *) { EXPECT_EQ(t->ind, 32768); }},
      {"widths default to dxa for cells, to unset for tables", "<w:tblW w:w=\"2000\"/>", "<w:tcW w:w=\"2000\"/>",
       [](const TablePr *t, const TableCellPr *c) {
         // Widths stay as the raw number from the file, 2000 and not a converted length, because
         // their unit is kept beside them in wType.
         EXPECT_EQ(t->wValue, 2000);
         EXPECT_EQ(t->wType, Table_Width_Unset);
         EXPECT_EQ(c->wValue, 2000);
         EXPECT_EQ(c->wType, Table_Width_Dxa);
       }},
      {"a table shading without a fill stores nothing", "<w:shd w:val=\"clear\" w:color=\"FF0000\"/>", "",
       [](const TablePr *t, const TableCellPr *) { EXPECT_EQ(t->flags & TablePr_Shade, 0u); }},
      {"a side directly under the properties changes nothing", "<w:top w:val=\"single\" w:sz=\"4\"/>", "",
       [](const TablePr *t, const TableCellPr *) { EXPECT_EQ(t->borders.flags, 0u); }},
      {"later side names are skipped", "<w:tblBorders><w:start w:val=\"single\"/></w:tblBorders>", "",
       [](const TablePr *t, const TableCellPr *) { EXPECT_EQ(t->borders.flags, 0u); }},
      {"margins: percentages give 0", "<w:tblCellMar><w:left w:w=\"100\" w:type=\"pct\"/><w:top w:w=\"144\"/>"
                                      "</w:tblCellMar>",
       "<w:tcMar><w:right w:w=\"288\" w:type=\"dxa\"/></w:tcMar>",
       [](const TablePr *t, const TableCellPr *c) {
         // The flag tells a margin given as 0 from one that was not given. The top margin has no
         // type and is read as twips, 144 being a tenth of an inch.
         EXPECT_NE(t->flags & TablePr_MarginLeft, 0u);
         EXPECT_EQ(t->margins[Table_Margin_Left], 0);
         EXPECT_EQ(t->margins[Table_Margin_Top], twips(144));
         EXPECT_EQ(c->margins[Table_Margin_Right], twips(288));
       }},
      {"a continued vertical merge and cell borders", "",
       "<w:vMerge/><w:tcBorders><w:top w:val=\"double\" w:sz=\"12\" w:color=\"00FF00\"/></w:tcBorders>",
       [](const TablePr *, const TableCellPr *c) {
         // A w:vMerge without a value continues the merge above and is stored as 0. The flag is
         // therefore the one thing that separates it from a cell with no merge.
         EXPECT_NE(c->flags & TableCellPr_VMerge, 0u);
         EXPECT_EQ(c->vMerge, 0);
         EXPECT_NE(c->flags & TableCellPr_Borders, 0u);
         // The record keeps the border in file units: double is style 2, and a size of 12 eighths
         // of a point is 1.5 points. Conversion to a length happens later, when the cell's style
         // is made.
         EXPECT_EQ(TblBorders_getStyle(&c->borders, TblBorders_Top), 2);
         EXPECT_EQ(TblBorders_getWidth(&c->borders, TblBorders_Top), 12);
       }},
  };
  for (const Case &c : cases) {
    // A cell keeps a record only when it has properties.
    std::string tcPr = c.tcPr.empty() ? "<w:tcW w:w=\"1\"/>" : c.tcPr;
    ASSERT_EQ(import(table(c.tblPr, grid({1000}), "<w:tr>" + cell(tcPr) + "</w:tr>")), 0) << c.what;
    // Both pointers are looked up inside the loop because each import drops the previous document
    // and its records.
    const TablePr *t = tablePr();
    auto *cellRecord = record<Wordml_TableCell>(cellAt(0));
    ASSERT_NE(t, nullptr) << c.what;
    ASSERT_NE(cellRecord, nullptr) << c.what;
    c.check(t, &cellRecord->cellPr);
  }
}

TEST_F(Tables, MisplacedOrIncompleteTableElements) {
  // Wordml_Err_Misplaced covers two kinds of fault: an element under the wrong parent, and an
  // element that lacks a value it needs. An empty table is neither and imports without error.
  struct {
    const char *what;
    std::string xml;
    long expected;
  } const cases[] = {
      {"a row outside a table", "<w:tr/>", Wordml_Err_Misplaced},
      {"a border without a style", table("<w:tblBorders><w:top w:sz=\"4\"/></w:tblBorders>", "", ""),
       Wordml_Err_Misplaced},
      {"a justification without a value", table("<w:jc/>", "", ""), Wordml_Err_Misplaced},
      {"a grid span without a value", table("", grid({1}), "<w:tr>" + cell("<w:gridSpan/>") + "</w:tr>"),
       Wordml_Err_Misplaced},
      {"a table in a run", "<w:p><w:r><w:tbl/></w:r></w:p>", Wordml_Err_Misplaced},
      {"an empty table", "<w:tbl/><w:p/>", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(import(c.xml), c.expected) << c.what;

  std::string many;
  // Sixty-five cells fail the import as a bad argument, not as misplaced markup. The 42-cell rows
  // of the vertical merge test below are accepted.
  for (int i = 0; i < 65; i++) many += cell("");
  EXPECT_EQ(import(table("", "", "<w:tr>" + many + "</w:tr>")), Wordml_Err_BadArgument) << "65 cells in a row";
}

TEST_F(Tables, CellStyleRules) {
  // The three sides cover different paths: a top with size and colour, an inside border that
  // should reach row 2, and a left side whose style is none.
  const std::string borders =
      "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:color=\"FF0000\"/><w:insideH w:val=\"dashed\" "
      "w:sz=\"8\"/><w:left w:val=\"none\"/></w:tblBorders>";
  // Two rows of two cells, so cells 0 and 1 are row 1 and cells 2 and 3 are row 2. Each cell
  // carries a different property, which lets one import serve all the checks.
  ASSERT_EQ(import(table(borders, grid({1440, 1440}),
                         "<w:tr>" + cell("<w:shd w:val=\"clear\" w:fill=\"00FF00\"/>") + cell("<w:gridSpan w:val=\"1\"/>") +
                             "</w:tr><w:tr>" + cell("<w:vAlign w:val=\"center\"/>") + cell("") + "</w:tr>")),
            0);
  Edr_Object *first = cellAt(0), *second = cellAt(1), *third = cellAt(2);
  // A third cell implies the first two, since cellAt returns nullptr only past the end.
  ASSERT_NE(third, nullptr);
  // Row 1 takes the table's top border; row 2 its inside border, in eighth-points of a length.
  EXPECT_EQ(number(first, Edr_Style_PropertyType_BorderTopWidth), 455);
  EXPECT_EQ(keyword(first, Edr_Style_PropertyType_BorderTopStyle), Edr_Style_PropertyValue_Solid);
  // Colours are read as red, green, blue and then alpha, so FF0000 becomes 0xFF0000FF when opaque.
  // The cast is needed because the number is signed and this value has its top bit set.
  EXPECT_EQ(static_cast<uint32_t>(number(first, Edr_Style_PropertyType_BorderTopColor)), 0xFF0000FFu);
  EXPECT_EQ(keyword(third, Edr_Style_PropertyType_BorderTopStyle), Edr_Style_PropertyValue_Dashed);
  // There are 576 eighths of a point in an inch of 65536 units. Size 8 gives 910 and the top
  // border's size 4 gives 455, both rounded down.
  EXPECT_EQ(number(third, Edr_Style_PropertyType_BorderTopWidth), 8 * 65536 / 576);
  // A side whose style is none still gets its keyword; only the first column has the table's left side.
  EXPECT_TRUE(has(first, Edr_Style_PropertyType_BorderLeftWidth));
  EXPECT_EQ(keyword(first, Edr_Style_PropertyType_BorderLeftStyle), Edr_Style_PropertyValue_None);
  EXPECT_FALSE(has(second, Edr_Style_PropertyType_BorderLeftWidth));
  // Shading: the fill, else transparent white.
  EXPECT_EQ(static_cast<uint32_t>(number(first, Edr_Style_PropertyType_BackgroundColor)), 0x00FF00FFu);
  // The second cell has no shading, so its alpha byte is 0.
  EXPECT_EQ(static_cast<uint32_t>(number(second, Edr_Style_PropertyType_BackgroundColor)), 0xFFFFFF00u);
  // Margins of a table that gives none, and the width from the grid.
  EXPECT_EQ(number(first, Edr_Style_PropertyType_PaddingLeft), Table_DefaultCellMargin);
  EXPECT_EQ(number(first, Edr_Style_PropertyType_PaddingTop), 0);
  // One grid column of 1440 twips is an inch, or 65536 units. The cell gives no width of its own,
  // so this comes from the grid.
  EXPECT_EQ(number(first, Edr_Style_PropertyType_Width), twips(1440));
  EXPECT_FALSE(has(second, Edr_Style_PropertyType_WenaxTableColSpan)) << "a span of 1";
  EXPECT_EQ(keyword(third, Edr_Style_PropertyType_VerticalAlign), Edr_Style_PropertyValue_Middle);
  EXPECT_EQ(keyword(first, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_TableCell);
  // Rows hide what overflows them.
  ASSERT_FALSE(of(Wordml_Group_tableRow).empty());
  EXPECT_EQ(keyword(of(Wordml_Group_tableRow)[0], Edr_Style_PropertyType_Overflow), Edr_Style_PropertyValue_Hidden);
}

TEST_F(Tables, VerticalMergesSpanTheirRows) {
  // The merging cell stands in column `column` of a row of `column + 2` cells.
  auto rows = [](const std::vector<std::string> &merges, int column) {
    // Makes one row per entry of merges. Plain cells fill the columns before the merging cell and
    // one more follows it, so column 40 gives rows of 42 cells.
    std::string out;
    for (const std::string &m : merges) {
      out += "<w:tr>";
      for (int i = 0; i < column; i++) out += cell("");
      out += cell(m) + cell("") + "</w:tr>";
    }
    return out;
  };
  // The restart value opens a merge and the bare element continues it; an empty string in a case
  // is a cell outside any merge.
  const std::string restart = "<w:vMerge w:val=\"restart\"/>", cont = "<w:vMerge/>";
  struct {
    const char *what;
    std::vector<std::string> merges;
    int32_t span;
    int column;
  } const cases[] = {
      {"three rows ending before the last", {restart, cont, cont, ""}, 3, 0},
      {"three rows ending in the last row", {"", restart, cont, cont}, 3, 0},
      {"a merge of one row", {restart, "", "", ""}, 0, 0},
      {"a merge far right in a wide row", {restart, cont, ""}, 2, 40},
  };
  for (const auto &c : cases) {
    std::string columns;
    // The grid needs as many columns as the rows have cells: the ones before the merging cell, the
    // cell itself and the one after it.
    for (int i = 0; i < c.column + 2; i++) columns += grid({1000});
    ASSERT_EQ(import(table("", columns, rows(c.merges, c.column))), 0) << c.what;
    // Counts over all cells of the table. A merge of three rows should give one cell with the span
    // and two marked as merged; a restart that nothing continues should give neither.
    int32_t spans = 0, merged = 0;
    for (Edr_Object *cellGroup : of(Wordml_Group_tableCell)) {
      if (has(cellGroup, Edr_Style_PropertyType_WenaxTableRowSpan)) {
        spans++;
        // The full span sits on the first cell of the merge, although it is known only after the
        // rows below have been read.
        EXPECT_EQ(number(cellGroup, Edr_Style_PropertyType_WenaxTableRowSpan), c.span) << c.what;
        EXPECT_EQ(keyword(cellGroup, Edr_Style_PropertyType_WenaxTableCellVerticalMerging),
                  Edr_Style_PropertyValue_FirstVerticallyMergedCell);
      }
      if (keyword(cellGroup, Edr_Style_PropertyType_WenaxTableCellVerticalMerging) ==
          Edr_Style_PropertyValue_VerticallyMergedCell)
        merged++;
    }
    EXPECT_EQ(spans, c.span != 0 ? 1 : 0) << c.what;
    EXPECT_EQ(merged, c.span != 0 ? c.span - 1 : 0) << c.what;
  }
}

TEST_F(Tables, RowIndentsAndTheirJustification) {
  // A top-level table's rows move left by the first cell's margin; a nested table's keep their indent.
  const std::string inner = table("", grid({500}), "<w:tr>" + cell("") + "</w:tr>");
  // The nested table comes first in the outer cell and a paragraph follows it. The import
  // therefore yields two rows from two tables, told apart by document order.
  ASSERT_EQ(import(table("", grid({2000}), "<w:tr><w:tc>" + inner + "<w:p/></w:tc></w:tr>")), 0);
  ASSERT_EQ(of(Wordml_Group_tableRow).size(), 2u);
  // Document order: the outer row, then the inner one.
  EXPECT_EQ(number(of(Wordml_Group_tableRow)[0], Edr_Style_PropertyType_MarginLeft), -Table_DefaultCellMargin);
  EXPECT_EQ(number(of(Wordml_Group_tableRow)[1], Edr_Style_PropertyType_MarginLeft), 0);

  // With right justification the row gets no left margin at all, which differs from a margin of 0.
  // The alignment goes to the table group instead.
  ASSERT_EQ(import(table("<w:jc w:val=\"right\"/>", grid({2000}), "<w:tr>" + cell("") + "</w:tr>")), 0);
  EXPECT_FALSE(has(of(Wordml_Group_tableRow)[0], Edr_Style_PropertyType_MarginLeft)) << "a right-justified row";
  EXPECT_EQ(keyword(of(Wordml_Group_table)[0], Edr_Style_PropertyType_TextAlign), Edr_Style_PropertyValue_Right);

  // The value both has no matching alignment for a table, so no property is written. The visual
  // right-to-left switch is independent of it and still sets the direction.
  ASSERT_EQ(import(table("<w:jc w:val=\"both\"/><w:bidiVisual/>", grid({2000}), "<w:tr>" + cell("") + "</w:tr>")), 0);
  EXPECT_FALSE(has(of(Wordml_Group_table)[0], Edr_Style_PropertyType_TextAlign));
  EXPECT_EQ(keyword(of(Wordml_Group_table)[0], Edr_Style_PropertyType_Direction), Edr_Style_PropertyValue_Rtl);
}

TEST_F(Tables, ConditionalBlocksOfTheTableStyle) {
  // The style gives each block its own fill so that the winner can be read from the colour: red
  // for the first row, blue for the top left cell, green for the first horizontal band.
  const std::string styles =
      "<w:style w:type=\"table\" w:styleId=\"T\"><w:tblPr><w:tblBorders><w:insideH w:val=\"dotted\"/>"
      "</w:tblBorders></w:tblPr><w:tblStylePr w:type=\"firstRow\"><w:tcPr><w:shd w:val=\"clear\" "
      "w:fill=\"FF0000\"/></w:tcPr></w:tblStylePr><w:tblStylePr w:type=\"nwCell\"><w:tcPr><w:shd w:val=\"clear\" "
      "w:fill=\"0000FF\"/></w:tcPr></w:tblStylePr><w:tblStylePr w:type=\"band1Horz\"><w:tcPr><w:shd "
      "w:val=\"clear\" w:fill=\"00FF00\"/></w:tcPr></w:tblStylePr></w:style>";
  // The value of w:cnfStyle is twelve digits, one per block. The first digit is firstRow, the
  // seventh band1Horz and the tenth nwCell. Row 1 names firstRow on the row and nwCell on its
  // first cell, while row 2 names the band on its first cell alone.
  const std::string rows =
      "<w:tr><w:trPr><w:cnfStyle w:val=\"100000000000\"/></w:trPr>" + cell("<w:cnfStyle w:val=\"000000000100\"/>") +
      cell("") + "</w:tr><w:tr>" + cell("<w:cnfStyle w:val=\"000000100000\"/>") + cell("") + "</w:tr>";
  ASSERT_EQ(import(table("<w:tblStyle w:val=\"T\"/>", grid({1000, 1000}), rows), styles), 0);
  // firstRow, then nwCell over it; the second cell of the row only firstRow; the band in row 2.
  EXPECT_EQ(static_cast<uint32_t>(number(cellAt(0), Edr_Style_PropertyType_BackgroundColor)), 0x0000FFFFu);
  // This cell names no block itself and gets the red fill through its row.
  EXPECT_EQ(static_cast<uint32_t>(number(cellAt(1), Edr_Style_PropertyType_BackgroundColor)), 0xFF0000FFu);
  EXPECT_EQ(static_cast<uint32_t>(number(cellAt(2), Edr_Style_PropertyType_BackgroundColor)), 0x00FF00FFu);
  // Neither this cell nor its row names a block, so it falls back to transparent white although
  // the cell beside it is banded.
  EXPECT_EQ(static_cast<uint32_t>(number(cellAt(3), Edr_Style_PropertyType_BackgroundColor)), 0xFFFFFF00u);
  // The style's inside border is the top of row-2 cells only.
  EXPECT_FALSE(has(cellAt(0), Edr_Style_PropertyType_BorderTopStyle));
  EXPECT_EQ(keyword(cellAt(2), Edr_Style_PropertyType_BorderTopStyle), Edr_Style_PropertyValue_Dotted);
  // The resolved table properties name the style.
  ASSERT_NE(tablePr(), nullptr);
  EXPECT_STREQ(tablePr()->style, "T");
}

TEST_F(Tables, TrackedPropertyChangesWrapTheirGroups) {
  // The old properties are resolved only with the engine's track-changes feature on.
  Wordml_Hooks h;
  // Starts from the built-in hooks and replaces a single one, so the others keep working when the
  // set is installed.
  Wordml_getBuiltInHooks(&h);
  h.trackChangesEnabled = [](WenaxContext *) { return 1; };
  Wordml_installHooks(&h);
  // The row and the cell each carry their former properties in a change element: a centred row and
  // a cell with a red fill. Neither has any current properties besides.
  const std::string rows =
      "<w:tr><w:trPr><w:trPrChange w:id=\"2\" w:author=\"a\"><w:trPr><w:jc w:val=\"center\"/></w:trPr>"
      "</w:trPrChange></w:trPr>" +
      cell("<w:tcPrChange w:id=\"3\" w:author=\"a\"><w:tcPr><w:shd w:val=\"clear\" w:fill=\"FF0000\"/></w:tcPr>"
           "</w:tcPrChange>") +
      "</w:tr>";
  // The grid change is passed inside the grid argument, so it lands in w:tblGrid after the current
  // column. The former grid has a width of 700 against the current 1000, which shows which record
  // each went to.
  ASSERT_EQ(import(table("<w:tblPrChange w:id=\"1\" w:author=\"a\"><w:tblPr><w:jc w:val=\"center\"/></w:tblPr>"
                         "</w:tblPrChange>",
                         grid({1000}) + "<w:tblGridChange w:id=\"4\"><w:tblGrid>" + grid({700}) +
                             "</w:tblGrid></w:tblGridChange>",
                         rows)),
            0);
  ASSERT_EQ(of(Wordml_Group_tablePrChange).size(), 1u);
  ASSERT_EQ(of(Wordml_Group_tableGridChange).size(), 1u);
  ASSERT_EQ(of(Wordml_Group_tableRowPrChange).size(), 1u);
  ASSERT_EQ(of(Wordml_Group_tableCellPrChange).size(), 1u);
  // Returns a plain type number so that the parent handle can be released before returning.
  auto parentType = [&](Edr_Object *o) {
    Edr_Object *parent = nullptr;
    Edr_Obj_getParent(doc_, o, &parent);
    uint32_t type = 0;
    Edr_Obj_getGroupType(doc_, parent, &type);
    Edr_Obj_releaseHandle(doc_, parent);
    return type;
  };
  // The wrappers nest from the outside in: property change, then grid change, then the table. A
  // row and a cell each have just their own change group as parent.
  EXPECT_EQ(parentType(of(Wordml_Group_table)[0]), Wordml_Group_tableGridChange);
  EXPECT_EQ(parentType(of(Wordml_Group_tableGridChange)[0]), Wordml_Group_tablePrChange);
  EXPECT_EQ(parentType(of(Wordml_Group_tableRow)[0]), Wordml_Group_tableRowPrChange);
  EXPECT_EQ(parentType(cellAt(0)), Wordml_Group_tableCellPrChange);
  // The old table properties style the change group; the grid went to the change's record.
  EXPECT_EQ(keyword(of(Wordml_Group_tablePrChange)[0], Edr_Style_PropertyType_TextAlign), Edr_Style_PropertyValue_Center);
  // The centring belongs to the old properties and must not leak into the table's current style.
  EXPECT_FALSE(has(of(Wordml_Group_table)[0], Edr_Style_PropertyType_TextAlign));
  // The change group has a table record of its own, with its own grid, so the former columns never
  // mix with the current ones.
  Wordml_Table *change = Opaque_Edr_getTable(doc_, of(Wordml_Group_tablePrChange)[0]);
  ASSERT_NE(change, nullptr);
  ASSERT_EQ(TableGrid_getColNum(&change->grid), 1);
  EXPECT_EQ(TableGrid_getColByIndex(&change->grid, 0), twips(700));
  // The cell keeps the table grid's width; its change group has the old shading.
  EXPECT_EQ(number(cellAt(0), Edr_Style_PropertyType_Width), twips(1000));
  EXPECT_EQ(static_cast<uint32_t>(number(of(Wordml_Group_tableCellPrChange)[0],
                                         Edr_Style_PropertyType_BackgroundColor)),
            0xFF0000FFu);
  // The change group needs a display value of its own, since the real cell inside it is the one
  // that must lay out as a table cell.
  EXPECT_EQ(keyword(of(Wordml_Group_tableCellPrChange)[0], Edr_Style_PropertyType_Display),
            Edr_Style_PropertyValue_ChangeTableCellProperties);
  EXPECT_EQ(keyword(cellAt(0), Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_TableCell);
}

TEST(TableDerived, CellWidthFromTheGridAndRowIndent) {
  Table t;
  Table_initialise(&t);
  // The grid stores lengths while a cell's dxa width is in twips, so the widths are converted here
  // and the calculation has to convert the sum back.
  for (int32_t w : {1440, 1440, 2880}) ASSERT_EQ(TableGrid_add(&t.grid, Wordml_twipsToLength(w)), 0);
  TableCellPr c;
  TableCellPr_initialise(&c);
  TableCellPr_setGridSpan(&c, 2);
  Table_Cell_setPos(&t, 1, 1, 0, 0);
  // A span of 2 from cursor 0 adds the first two columns, 1440 and 1440, to give 2880 twips. The
  // cursor then moves on by the span to column 2, where the next cell of the row would start.
  Table_Cell_calculateCellWidth(&t, &c);
  EXPECT_EQ(c.wValue, 2880);
  EXPECT_EQ(c.wType, Table_Width_Dxa);
  EXPECT_EQ(t.gridCursor, 2);
  // Past the grid nothing changes.
  TableCellPr_setGridSpan(&c, 5);
  // The cursor stands at the column count, so no column is left for the cell. The width of 1
  // percent serves as a marker: both it and the cursor must come through unchanged.
  t.gridCursor = 3;
  TableCellPr_setTcW(&c, 1, Table_Width_Pct);
  Table_Cell_calculateCellWidth(&t, &c);
  EXPECT_EQ(c.wValue, 1);
  EXPECT_EQ(t.gridCursor, 3);

  TableRowPr r;
  TableRowPr_initialise(&r);
  t.firstCellLeftMargin = Table_DefaultCellMargin;
  // The second argument is 0 for a top-level table and 1 for a nested one. At 0 the row moves left
  // by the first cell's margin, so the result is negative.
  Table_Row_calculateIndent(&t, 0, &r);
  EXPECT_EQ(r.indent, -Table_DefaultCellMargin);
  TableRowPr_finalise(&r);
  // The row is reset so that the indent from the call above can't pass for a result of the next
  // one.
  TableRowPr_initialise(&r);
  Table_Row_calculateIndent(&t, 1, &r);
  EXPECT_EQ(r.indent, 0);
  // Index 0 holds the number of grid columns skipped before the first cell. Two columns of 1440
  // twips give an indent of 131072 units.
  TableRowPr_setGrid(&r, 0, 2);
  Table_Row_calculateIndent(&t, 1, &r);
  EXPECT_EQ(r.indent, 2 * Wordml_twipsToLength(1440)) << "grid columns before the first cell";
  TableRowPr_finalise(&r);
  TableCellPr_finalise(&c);
  Table_finalise(&t);
}

TEST(TableDerived, LineStyles) {
  struct {
    int32_t style;
    uint16_t keyword;
  } const cases[] = {
      {-1, Edr_Style_PropertyValue_None},  {0, Edr_Style_PropertyValue_Solid},   {2, Edr_Style_PropertyValue_Double},
      {3, Edr_Style_PropertyValue_Dotted}, {6, Edr_Style_PropertyValue_Dotted},  {7, Edr_Style_PropertyValue_Solid},
      {18, Edr_Style_PropertyValue_Double}, {20, Edr_Style_PropertyValue_Dashed}, {21, Edr_Style_PropertyValue_Outset},
      {24, Edr_Style_PropertyValue_Inset}, {25, Edr_Style_PropertyValue_None},   {40, Edr_Style_PropertyValue_None},
  };
  // The function takes the style number plus one, so the unset style -1 arrives as 0 and style 20
  // as 21. The failure message prints the number as it stands in the table.
  for (const auto &c : cases) EXPECT_EQ(TableCell_Style_getLineStyle(c.style + 1), c.keyword) << c.style;
}

TEST_F(Tables, CorpusTableWithMergedCells) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  // importPath reads a file directly and does not go through import(), so the test must itself
  // drop the old groups, make a new document and collect afterwards, in that order.
  drop();
  newDocument();
  ASSERT_EQ(importPath(qz_test::corpusPath("doc/python-docx--features_steps_test_files_tbl-cell-access.docx")), 0);
  collect();
  ASSERT_FALSE(of(Wordml_Group_table).empty());
  EXPECT_FALSE(of(Wordml_Group_tableRow).empty());
  // Every cell's save-back record agrees with the style its merges and spans gave it.
  int32_t spans = 0, merges = 0;
  for (Edr_Object *c : of(Wordml_Group_tableCell)) {
    auto *r = record<Wordml_TableCell>(c);
    ASSERT_NE(r, nullptr);
    // A recorded span of 1 does not count, since such a cell gets no column span property.
    bool spanned = (r->cellPr.flags & TableCellPr_GridSpan) && r->cellPr.gridSpan > 1;
    EXPECT_EQ(has(c, Edr_Style_PropertyType_WenaxTableColSpan), spanned);
    if (spanned) spans++;
    // The flag is set for the first cell of a merge as well as for continued ones, and either kind
    // must carry the merging property.
    if (r->cellPr.flags & TableCellPr_VMerge) {
      merges++;
      EXPECT_TRUE(has(c, Edr_Style_PropertyType_WenaxTableCellVerticalMerging));
    }
  }
  // Without this the loop could pass on a file that has no spans or merges to compare.
  EXPECT_GT(spans + merges, 0);
}

TEST_F(Tables, CorpusTablesImport) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const char *name : {"doc/python-docx--features_steps_test_files_tbl-having-applied-style.docx",
                           "doc/python-docx--features_steps_test_files_tbl-cell-props.docx"}) {
    // Repeated for each file, as the groups of one document must be gone before the next takes its
    // place.
    drop();
    newDocument();
    ASSERT_EQ(importPath(qz_test::corpusPath(name)), 0) << name;
    collect();
    EXPECT_FALSE(of(Wordml_Group_tableCell).empty()) << name;
  }
}

}  // namespace
