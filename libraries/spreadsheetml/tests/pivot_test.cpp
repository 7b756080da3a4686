// Pivot tables of XLSX sheets: the definition's geometry and items into the grid's pivot layout, the position
// lists' shrinking, and the ranges the pivot style's elements format.
#include "ssml_fixture.h"

#include "spreadsheetml/pivot.h"
#include "spreadsheetml/sheet.h"
#include "spreadsheetml/stylesheet.h"
#include "spreadsheetml/tables.h"

#include "compacttable/fill.h"
#include "compacttable/tables.h"
#include "compacttable/workbook.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "ssheet/cellstyle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <set>

namespace {

using ssml_test::kMainNs;
using ssml_test::rels;
using ssml_test::sheetXml;
using ssml_test::workbook;
using ssml_test::xlsx;

// Builds small XLSX packages from text helpers, imports them and compares what the pivot import
// left: the grid's pivot record as one string, and the fonts or fills of chosen cells. The helpers
// nest, with cells and pivot giving the parts that book packs with a stylesheet. Fonts are
// captured by a hook around the sheet's completion and kept in a global map that outlives the
// import. Other tests call the list-shrinking and level functions directly, feed broken
// definitions, or read a workbook named by environment variables. Rows and columns are zero-based
// in the checks but one-based in the XML, so ref(4, 3) is "D5"; it handles single-letter columns
// only.
std::string ref(int row, int column) { return std::string(1, static_cast<char>('A' + column)) + std::to_string(row + 1); }

// rows x columns number cells from A1, except the holes.
std::string cells(int rows, int columns, const std::set<std::pair<int, int>> &holes = {}) {
  // A hole leaves out the cell but not its row. Values are row * 10 + column, so D5, at (4, 3),
  // holds 43.
  std::string out = "<sheetData>";
  for (int r = 0; r < rows; r++) {
    out += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (int c = 0; c < columns; c++)
      if (holes.count({r, c}) == 0) out += "<c r=\"" + ref(r, c) + "\"><v>" + std::to_string(r * 10 + c) + "</v></c>";
    out += "</row>";
  }
  return out + "</sheetData>";
}

// Bold (DXF 0) and italic (DXF 1), and the custom pivot style "P" of the elements given as type=dxf pairs.
std::string styles(const std::vector<std::pair<std::string, int>> &elements) {
  // The dxfs list holds two entries, so an element's dxf must be 0 or 1. Using one for bold and
  // the other for italic lets a test see both on one cell.
  std::string out =
      "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border/></borders><cellXfs count=\"1\"><xf/></cellXfs>"
      "<dxfs count=\"2\"><dxf><font><b/></font></dxf><dxf><font><i/></font></dxf></dxfs>"
      "<tableStyles count=\"1\"><tableStyle name=\"P\" table=\"0\" count=\"" +
      std::to_string(elements.size()) + "\">";
  for (const auto &[type, dxf] : elements)
    out += "<tableStyleElement type=\"" + type + "\" dxfId=\"" + std::to_string(dxf) + "\"/>";
  return out + "</tableStyle></tableStyles>";
}

// Both arguments go into the XML unescaped, so callers pass ready attributes and elements.
std::string pivot(const std::string &attributes, const std::string &inside) {
  return std::string("<pivotTableDefinition ") + kMainNs + " name=\"PT\" " + attributes + ">" + inside +
         "</pivotTableDefinition>";
}

// One sheet with the pivot table parts.
std::string book(const std::string &sheetData, const std::vector<std::string> &pivots, const std::string &stylesXml) {
  // Part names and relationship ids count from 1: pivots[0] becomes pivotTable1.xml under "rP1".
  // The stylesheet is a workbook relationship, while the pivot tables hang off the sheet's own.
  std::vector<std::pair<std::string, std::string>> members;
  members.push_back({"xl/styles.xml", std::string("<styleSheet ") + kMainNs + ">" + stylesXml + "</styleSheet>"});
  members.push_back({"xl/_rels/workbook.xml.rels",
                     rels({{"rId1", "worksheet", "worksheets/sheet1.xml"}, {"rId2", "styles", "styles.xml"}})});
  std::vector<std::vector<std::string>> sheetRels;
  for (size_t i = 0; i < pivots.size(); i++) {
    std::string n = std::to_string(i + 1);
    sheetRels.push_back({"rP" + n, "pivotTable", "../pivotTables/pivotTable" + n + ".xml"});
    members.push_back({"xl/pivotTables/pivotTable" + n + ".xml", pivots[i]});
  }
  members.push_back({"xl/worksheets/sheet1.xml", sheetXml(sheetData)});
  members.push_back({"xl/worksheets/_rels/sheet1.xml.rels", rels(sheetRels)});
  return xlsx(workbook("<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"), members);
}

// The cells of a chain of pivot cell nodes, sorted.
std::string dumpCells(const CompactTable_Tbl_PivotCells *node) {
  // Flattened and sorted by row, then column, so expected strings don't depend on how the cells
  // are split over nodes. Duplicates stay and would show up.
  std::vector<std::pair<int, int>> all;
  for (; node != nullptr; node = node->next)
    for (int32_t i = 0; i < node->count; i++) all.push_back({node->cells[i].row, node->cells[i].column});
  std::sort(all.begin(), all.end());
  std::string out;
  for (auto [r, c] : all) out += "(" + std::to_string(r) + "," + std::to_string(c) + ")";
  return out;
}

std::string dumpLines(const CompactTable_Tbl_PivotLines &lines) {
  // Unlike the cell lists, the order of the lines is kept, so it is part of what the tests check.
  std::string out;
  for (int32_t i = 0; i < lines.count; i++) out += (i > 0 ? "," : "") + std::to_string(lines.values[i]);
  return out;
}

// Every non-empty list of the grid's pivot record, one "name=entries" per list, space-separated.
std::string dump(const CompactTable_Tbl_Pivot &p) {
  std::string out;
  // Skips empty lists, so an expected string names just the filled ones, and a list filled by
  // mistake still breaks the comparison.
  auto put = [&](const std::string &name, const std::string &entries) {
    if (!entries.empty()) out += (out.empty() ? "" : " ") + name + "=" + entries;
  };
  for (int l = 0; l < CompactTable_PivotLevels; l++) {
    const std::string n = std::to_string(l);
    put("ch" + n, dumpCells(p.columnHeadings[l]));
    put("rh" + n, dumpLines(p.rowHeadings[l]));
    put("cs" + n, dumpCells(p.columnSubtotals[l]));
    put("tr" + n, dumpCells(p.tabularRowHeadings[l]));
    put("rs" + n, dumpLines(p.subtotalRows[l]));
  }
  put("blank", dumpCells(p.blankRows));
  put("gtc", dumpLines(p.grandTotalColumns));
  put("gtr", dumpLines(p.grandTotalRows));
  put("fcs", dumpLines(p.firstColumnSubtotals));
  return out;
}

// The font of each cell as the sheet's completion finds it.
struct CellFont {
  bool bold;
  bool italic;
};
// Keyed by row and column. It holds plain flags, not pointers to fonts, so it can be read after
// the import has ended.
std::map<std::pair<int, int>, CellFont> g_fonts;

long recordFonts(Ssml_Translate_Context *ctx) {
  // The real completion has to run first, as the fonts are read from the cells it leaves. Its
  // error is returned unchanged, so the hook doesn't alter the import's outcome.
  long err = Ssml_Worksheet_completeSheet(ctx);
  CompactTable *grid = ctx->currentSheet != nullptr ? ctx->currentSheet->content.table : nullptr;
  for (uint32_t i = 0; grid != nullptr && i < grid->cells->count; i++) {
    const CompactTable_CellData &cell = grid->cells->cells[i];
    // A cell's own font is stored plus one, with 0 meaning none: 3 selects font 2, while 0 falls
    // back to the font of the cell's XF record.
    uint32_t index = cell.font != 0 ? cell.font - 1u : ctx->workbook->xfs[cell.xfIndex].font;
    // An index beyond the font list gives no font, and the cell is then left out of the map.
    const Excel_Font *f = index < ctx->fontCount ? ctx->fonts[index] : nullptr;
    if (f != nullptr)
      g_fonts[{cell.address.row, cell.address.column}] = {f->weight == ssml_font::kWeightBold,
                                                          (f->options & Excel_Font_Italic) != 0};
  }
  return err;
}

class XlsxPivots : public ssml_test::SsmlTest {
 protected:
  void SetUp() override {
    SsmlTest::SetUp();
    Ssml_Hooks hooks{};
    Ssml_getBuiltInHooks(&hooks);
    // Wraps the sheet's completion because the import context, with its font list, is at hand
    // there.
    hooks.completeSheet = recordFonts;
    Ssml_installHooks(&hooks);
    g_fonts.clear();
  }
  // The first table record of the sheet's grid.
  const CompactTable_TblInfo *info(int32_t sheet = 0) {
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
    CompactTable *t = wb != nullptr ? CompactTable_Workbook_getTableBySheetIndex(wb, sheet) : nullptr;
    // A missing workbook, grid or table list and an empty list all give null, which the tests read
    // as "no pivot table registered".
    if (t == nullptr || t->tableList == nullptr || ArrayListStruct_size(t->tableList->tables) == 0) return nullptr;
    return static_cast<const CompactTable_TblInfo *>(ArrayListStruct_getPtr(t->tableList->tables, 0, nullptr));
  }
  std::string fonts(const std::vector<std::pair<int, int>> &at) {
    std::string out;
    for (auto [r, c] : at) {
      // Indexing the map adds a plain entry for an unknown cell, so a cell that was never recorded
      // reads "-- ", just like one with neither flag.
      const CellFont f = g_fonts[{r, c}];
      out += std::string(f.bold ? "B" : "-") + (f.italic ? "I" : "-") + " ";
    }
    return out;
  }
};

constexpr const char *kLight16 = "<pivotTableStyleInfo name=\"PivotStyleLight16\" showRowHeaders=\"1\" showColHeaders=\"1\"/>";

// Compact, outline and tabular definitions with column fields and subtotals, blank items, two data fields,
// row subtotals and deep items, as the grid's pivot record receives their lists (relative to the range's
// first cell, column subtotals as they are).
TEST_F(XlsxPivots, ItemsGiveTheGridLayout) {
  // Row and column items map to lines by position: the index in the item list is added to the
  // first data row or column. In the first case the grand-total row item has index 3 and the data
  // starts at row 3, giving gtr=6; the grand-total column item has index 3 and the data starts at
  // column 1, giving gtc=4.
  struct Case {
    const char *what;
    std::string attributes;
    std::string inside;
    // Given in sheet coordinates, unlike the expected lists: (4, 3) in the first case is row 2,
    // column 3 of a range that starts at A3.
    std::set<std::pair<int, int>> holes;
    // The form is 0 for compact, 1 for outline and 2 for tabular; compact wins when both
    // attributes are on. firstHeaderRow is the attribute less one but not below 0, so 1 and 0 both
    // give 0 and 2 gives 1. The field numbers come from the count attribute: an empty rowFields
    // element with count 7 still gives 7.
    int32_t form, firstHeaderRow, firstDataRow, firstDataColumn, rowFields, columnFields, dataFields;
    // In the compact and outline cases, a row of the deepest field adds no heading. With seven row
    // fields, depths 3, 4 and 5 at rows 1, 2 and 3 give rh1=1,3 and rh2=2, while depth 6 at row 4
    // gives nothing. An unknown item type counts as an ordinary item: "bogus" at index 3, with
    // data from row 1, gives the heading row 4.
    std::string lists;
    // Left at zero by the cases without page fields, so only the last one sets them.
    int32_t pageRows = 0, pageColumns = 0;
  } cases[] = {
      {"compact: column fields, a column subtotal, a blank row and grand totals", "",
       "<location ref=\"A3:F9\" firstHeaderRow=\"1\" firstDataRow=\"3\" firstDataCol=\"1\"/>"
       "<rowFields count=\"2\"><field x=\"0\"/><field x=\"1\"/></rowFields>"
       "<rowItems count=\"4\"><i><x/></i><i r=\"1\"><x/></i><i t=\"blank\"><x/></i><i t=\"grand\"><x/></i></rowItems>"
       "<colFields count=\"2\"><field x=\"2\"/><field x=\"3\"/></colFields>"
       "<colItems count=\"4\"><i><x/><x/></i><i r=\"1\" i=\"1\"><x/></i><i t=\"default\"><x/></i><i t=\"grand\"><x/></i>"
       "</colItems><dataFields count=\"2\"><dataField fld=\"4\"/><dataField fld=\"5\"/></dataFields>",
       {{4, 3}}, 0, 0, 3, 1, 2, 2, 2,
       "ch0=(1,1)(1,2)(1,3)(1,4)(1,5)(2,3) rh0=3 cs0=(3,3) ch1=(2,1)(2,2)(2,4)(2,5) blank=(5,0) gtc=4 gtr=6"},
      {"two data fields: the top-level subtotal under a heading fixes the values area", "",
       "<location ref=\"A1:E6\" firstHeaderRow=\"1\" firstDataRow=\"3\" firstDataCol=\"1\"/>"
       "<colFields count=\"2\"><field x=\"0\"/><field x=\"-2\"/></colFields>"
       "<colItems count=\"4\"><i><x/><x/></i><i i=\"1\"><x/><x v=\"1\"/></i><i t=\"default\"><x/></i>"
       "<i r=\"1\" t=\"sum\"><x/></i></colItems><dataFields count=\"2\"><dataField fld=\"1\"/><dataField fld=\"2\"/>"
       "</dataFields>",
       {}, 0, 0, 3, 1, 0, 2, 2, "ch0=(1,1)(1,2) ch1=(2,1)(2,2)(2,3)(2,4) fcs=1"},
      {"tabular: a last-field subtotal after a top-level one drops it and the headings from its row on",
       "compact=\"0\"",
       "<location ref=\"A3:D10\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"2\"/>"
       "<rowFields count=\"2\"><field x=\"0\"/><field x=\"1\"/></rowFields>"
       "<rowItems count=\"6\"><i><x/><x/></i><i r=\"1\"><x/></i><i t=\"default\"><x/></i><i r=\"1\" t=\"sum\"><x/></i>"
       "<i t=\"blank\" r=\"1\"><x/></i><i t=\"grand\"><x/></i></rowItems>"
       "<colItems count=\"1\"><i/></colItems><dataFields count=\"1\"><dataField fld=\"2\"/></dataFields>",
       {}, 2, 0, 1, 2, 2, 0, 1, "tr0=(1,0)(2,0) blank=(5,1) gtr=6"},
      {"tabular: a subtotal of an inner field drops that row's headings", "compact=\"0\"",
       "<location ref=\"A1:E8\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"3\"/>"
       "<rowFields count=\"3\"><field x=\"0\"/><field x=\"1\"/><field x=\"2\"/></rowFields>"
       "<rowItems count=\"3\"><i><x/><x/><x/></i><i r=\"1\" t=\"default\"><x/></i><i t=\"blank\"><x/></i></rowItems>",
       {}, 2, 0, 1, 3, 3, 0, 0, "tr0=(1,0)(2,0)(4,0)(5,0)(6,0)(7,0) tr1=(1,1)(4,1)(5,1)(6,1)(7,1) rs1=2 blank=(3,0)"},
      {"compact: row subtotals, varP and unknown types", "",
       "<location ref=\"A1:C8\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>"
       "<rowFields count=\"2\"><field x=\"0\"/><field x=\"1\"/></rowFields>"
       "<rowItems count=\"7\"><i><x/></i><i r=\"1\"><x/></i><i r=\"1\" t=\"varP\"><x/></i><i t=\"bogus\"><x/></i>"
       "<i t=\"default\"><x/></i><i r=\"1\" t=\"sum\"><x/></i><i t=\"grand\"><x/></i></rowItems>",
       {}, 0, 0, 1, 1, 2, 0, 0, "rh0=1,4 rs1=3 gtr=7"},
      {"outline: depths from 3 on alternate between levels 1 and 2", "compact=\"0\" outline=\"1\"",
       "<location ref=\"A1:C6\" firstHeaderRow=\"0\" firstDataRow=\"1\" firstDataCol=\"1\"/>"
       "<rowFields count=\"7\"/><rowItems count=\"4\"><i r=\"3\"/><i r=\"4\"/><i r=\"5\"/><i r=\"6\"/></rowItems>",
       {}, 1, 0, 1, 1, 7, 0, 0, "rh1=1,3 rh2=2"},
      {"compact and outline both on stay compact; page fields above", "compact=\"1\" outline=\"1\"",
       "<location ref=\"A5:C10\" firstHeaderRow=\"2\" firstDataRow=\"2\" firstDataCol=\"1\" rowPageCount=\"2\" "
       "colPageCount=\"1\"/>",
       {}, 0, 1, 2, 1, 0, 0, 0, "", 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is set up once for the whole loop, so each case needs a fresh document or it
    // would see the previous case's record.
    newDocument();
    // The style info is added to each definition because a pivot table without one gets no record,
    // as BrokenDefinitions shows.
    ASSERT_EQ(importBytes(book(cells(12, 6, c.holes), {pivot(c.attributes, c.inside + kLight16)}, styles({}))), 0);
    const CompactTable_TblInfo *record = info();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->pivot, nullptr);
    const CompactTable_Tbl_Pivot &p = *record->pivot;
    EXPECT_EQ(p.form, c.form);
    EXPECT_EQ(p.firstHeaderRow, c.firstHeaderRow);
    EXPECT_EQ(p.firstDataRow, c.firstDataRow);
    EXPECT_EQ(p.firstDataColumn, c.firstDataColumn);
    EXPECT_EQ(p.rowFields, c.rowFields);
    EXPECT_EQ(p.columnFields, c.columnFields);
    EXPECT_EQ(p.dataFields, c.dataFields);
    // The whole dump is compared, so a list that should stay empty is checked as well.
    EXPECT_EQ(dump(p), c.lists);
    EXPECT_EQ(p.pageRows, c.pageRows);
    EXPECT_EQ(p.pageColumns, c.pageColumns);
    // Grand totals both ways, row and column headers.
    EXPECT_EQ(record->options, 0x24 | 0x40 | 0x80);
  }
}

TEST_F(XlsxPivots, FlagsAndTheChoiceOfStyle) {
  struct Case {
    std::string attributes;
    std::string styleInfo;
    // The options expected in the record; -1 marks a style name that resolves to nothing, for
    // which no record may exist.
    int32_t options;
    const char *style;
  } cases[] = {
      {"", "name=\"PivotStyleLight16\"", 0x24, "PivotStyleLight16"},
      {"rowGrandTotals=\"0\" colGrandTotals=\"0\"", "name=\"PivotStyleMedium9\" showColStripes=\"1\" showRowStripes=\"1\"",
       0x09, "PivotStyleMedium9"},
      {"colGrandTotals=\"0\"", "name=\"PivotStyleDark2\" showLastColumn=\"1\" showRowHeaders=\"true\"", 0x24,
       "PivotStyleDark2"},
      // A table style name serves a pivot table through the pivot definitions.
      {"", "name=\"TableStyleMedium2\"", 0x24, "TableStyleMedium2"},
      {"", "name=\"PivotStyleLight29\"", -1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.styleInfo);
    newDocument();
    // A2:C5 becomes rows 1 to 4 and columns 0 to 2, which the last two checks of the loop read
    // back in part.
    std::string part = pivot(c.attributes, "<location ref=\"A2:C5\" firstHeaderRow=\"1\" firstDataRow=\"1\" "
                                           "firstDataCol=\"1\"/><pivotTableStyleInfo " + c.styleInfo + "/>");
    ASSERT_EQ(importBytes(book(cells(6, 4), {part}, styles({}))), 0);
    const CompactTable_TblInfo *record = info();
    // Must come before the null check below, since a missing record is the right result here.
    if (c.options < 0) {
      EXPECT_EQ(record, nullptr);
      continue;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->options, c.options);
    EXPECT_EQ(qz_test::utf8(record->styleName), c.style);
    EXPECT_EQ(record->first.row, 1);
    EXPECT_EQ(record->last.column, 2);
  }
}

// The ranges pivot style elements format, seen in the fonts they leave: bold from DXF 0, italic from DXF 1.
TEST_F(XlsxPivots, StyleElementsFormatTheirRanges) {
  struct Case {
    const char *what;
    // Pairs of element type and DXF: 0 shows as "B" and 1 as "I". Where two elements meet, both
    // show: cell (0, 0) of the first case is in the header row and is also the first header cell,
    // giving "BI".
    std::vector<std::pair<std::string, int>> elements;
    std::string inside;
    // Cells just outside a range are listed too, so a range that grows by one row or column fails.
    // For the page fields, a range from row 9 with two page rows puts the labels at rows 6 and 7
    // (9 - 2 - 1 = 6); rows 5 and 8 must stay plain.
    std::vector<std::pair<int, int>> at;
    // One flag pair and a space for each cell, in the order of the list above, including a space
    // after the last.
    std::string expected;
    // Cells left unwritten in the sheet, in sheet coordinates. A heading cell's emptiness can
    // matter to the column headings, so the last case leaves out C2 and D3.
    std::set<std::pair<int, int>> holes = {};
  } cases[] = {
      {"the header row covers the rows above the data, the first header cell the top left",
       {{"headerRow", 0}, {"firstHeaderCell", 1}},
       "<location ref=\"A1:C5\" firstHeaderRow=\"1\" firstDataRow=\"2\" firstDataCol=\"1\"/>",
       {{0, 0}, {0, 2}, {1, 0}, {1, 2}, {2, 0}},
       "BI B- B- B- -- "},
      {"page fields: two rows above the range less one, labels in the first column",
       {{"pageFieldLabels", 0}, {"pageFieldValues", 1}},
       "<location ref=\"A10:C14\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\" rowPageCount=\"2\" "
       "colPageCount=\"1\"/>",
       {{5, 0}, {6, 0}, {7, 0}, {8, 0}, {6, 1}, {7, 1}, {6, 2}, {9, 0}},
       "-- B- B- -- -I -I -- -- "},
      {"lastColumn formats the grand-total columns below the header, not the last column",
       {{"lastColumn", 0}},
       "<location ref=\"A1:D5\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>"
       "<colItems count=\"2\"><i/><i t=\"grand\"/></colItems>",
       {{0, 2}, {1, 2}, {4, 2}, {1, 3}, {1, 1}},
       "-- B- B- -- -- "},
      {"totalRow formats the grand-total rows; subtotal and blank rows from the first column",
       {{"totalRow", 0}, {"firstSubtotalRow", 1}, {"blankRow", 1}},
       "<location ref=\"A1:C6\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>"
       "<rowFields count=\"2\"/><rowItems count=\"5\"><i/><i r=\"1\"/><i t=\"default\"/><i t=\"blank\"/>"
       "<i t=\"grand\"/></rowItems>",
       {{1, 0}, {3, 0}, {3, 2}, {4, 1}, {5, 0}, {5, 2}, {2, 0}},
       "-- -I -I -I B- B- -- "},
      {"row subheadings of a compact pivot span the range",
       {{"firstRowSubheading", 0}, {"secondRowSubheading", 1}},
       "<location ref=\"A1:C6\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>"
       "<rowFields count=\"3\"/><rowItems count=\"3\"><i/><i r=\"1\"/><i r=\"2\"/></rowItems>",
       {{1, 0}, {1, 2}, {2, 1}, {3, 0}},
       "B- B- -I -- "},
      {"column subheadings run along the heading row",
       {{"firstColumnSubheading", 0}},
       "<location ref=\"A1:D5\" firstHeaderRow=\"1\" firstDataRow=\"2\" firstDataCol=\"1\"/>"
       "<colFields count=\"1\"/>",
       {{1, 1}, {1, 3}, {1, 0}, {2, 1}},
       "B- B- -- -- "},
      {"a subtotal column's heading run is left alone; its heading cell is formatted down the heading rows",
       {{"firstColumnSubheading", 0}, {"secondColumnSubheading", 1}},
       "<location ref=\"A1:F5\" firstHeaderRow=\"1\" firstDataRow=\"3\" firstDataCol=\"1\"/>"
       "<colFields count=\"2\"/><colItems count=\"4\"><i/><i r=\"1\"/><i t=\"default\"/><i/></colItems>",
       {{1, 1}, {1, 3}, {1, 4}, {2, 1}, {1, 0}, {2, 4}},
       "B- B- B- -I -- -I ",
       {{1, 2}, {2, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    newDocument();
    // SetUp cleared the map once for the test, not for each case. Without this, a cell that is a
    // hole here could show the font an earlier case left at the same address.
    g_fonts.clear();
    std::string part = pivot("", c.inside + "<pivotTableStyleInfo name=\"P\" showRowHeaders=\"1\" showColHeaders=\"1\"/>");
    // Sixteen rows, so that the lowest range, A10:C14, lies wholly on written cells.
    ASSERT_EQ(importBytes(book(cells(16, 6, c.holes), {part}, styles(c.elements))), 0);
    EXPECT_EQ(fonts(c.at), c.expected);
  }
}

// A workbook another office suite converted from a flat ODS data-pilot table (libraries/spreadsheetml/tools/
// pivot_peer_check.py gives its path, the record its reading of the definition derives and a file for the
// fills the named style gives its header and grand-total rows); skipped without it.
TEST_F(XlsxPivots, PeerConvertedWorkbook) {
  const char *path = std::getenv("QZ_PIVOT_PEER_XLSX");
  // Both the workbook and the expected record are needed to run; the fills path and the sheet
  // index are optional, and the index defaults to 0.
  const char *expected = std::getenv("QZ_PIVOT_PEER_RECORD");
  const char *fillsOut = std::getenv("QZ_PIVOT_PEER_FILLS");
  if (path == nullptr || expected == nullptr) GTEST_SKIP() << "no converted workbook given";
  // Binary mode, since a package is a ZIP archive and newline translation on some platforms would
  // damage it.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  ASSERT_EQ(importBytes(bytes.str()), 0);
  const int32_t sheet = std::atoi(std::getenv("QZ_PIVOT_PEER_SHEET") != nullptr ? std::getenv("QZ_PIVOT_PEER_SHEET") : "0");
  const CompactTable_TblInfo *record = info(sheet);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->pivot, nullptr);
  const CompactTable_Tbl_Pivot &p = *record->pivot;
  // Builds the record as one line to match the given text exactly, so the order, the labels and
  // the spaces here are part of the format the expected value has to follow.
  std::ostringstream got;
  got << "range=" << record->first.row << "," << record->first.column << ":" << record->last.row << ","
      << record->last.column << " options=" << record->options << " form=" << p.form << " header=" << p.firstHeaderRow
      << " data=" << p.firstDataRow << "," << p.firstDataColumn << " page=" << p.pageRows << "," << p.pageColumns
      << " fields=" << p.rowFields << "," << p.columnFields << "," << p.dataFields << " lists=" << dump(p);
  EXPECT_EQ(got.str(), expected);
  // The fills of the style's header-row and grand-total-row formats, as DXF list 0 resolves them.
  const int32_t id = Ssml_TableStyles_lookupName(record->styleName, 1);
  ASSERT_GE(id, 0);
  Ssml_TableStyleElement elements[Ssml_BuiltInStylePairs]{};
  const uint32_t count = Ssml_TableStyles_elements(id, 1, elements);
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
  std::string fills;
  for (uint32_t i = 0; i < count; i++) {
    // Elements other than the header row and the total row get no name, and so are passed over
    // below before any DXF is looked up.
    const char *name = elements[i].type == CompactTable_TblElement_HeaderRow ? "header"
                       : elements[i].type == CompactTable_TblElement_TotalRow ? "grand"
                                                                               : nullptr;
    const CompactTable_Dxf *dxf = name != nullptr ? CompactTable_nthDxf(wb, 0, static_cast<int32_t>(elements[i].dxf)) : nullptr;
    const auto *fill = dxf != nullptr ? static_cast<const Ssml_Fill *>(dxf->fill) : nullptr;
    if (fill == nullptr) continue;
    char text[64];
    // Prints the lowest byte first: a background of 0x332211 becomes "112233". The top byte is
    // left out.
    std::snprintf(text, sizeof text, "%s=%02x%02x%02x\n", name, fill->background & 0xFF, (fill->background >> 8) & 0xFF,
                  (fill->background >> 16) & 0xFF);
    fills += text;
  }
  EXPECT_NE(fills, "");
  // Written even when the check above fails, because EXPECT doesn't end the test.
  if (fillsOut != nullptr) std::ofstream(fillsOut) << fills;
}

// The grid paints the header and grand-total rows from the registered layout with the style's fills.
TEST_F(XlsxPivots, GridPaintsTheStyleFills) {
  // The data starts at row 2, so rows 0 and 1 are the header. The grand-total row item has index
  // 1, which puts it at row 3, and the grand-total column item lands at column 2 in the same way.
  std::string part = pivot("", "<location ref=\"A1:D7\" firstHeaderRow=\"1\" firstDataRow=\"2\" firstDataCol=\"1\"/>"
                               "<colFields count=\"1\"/><colItems count=\"2\"><i/><i t=\"grand\"/></colItems>"
                               "<rowItems count=\"2\"><i/><i t=\"grand\"/></rowItems><dataFields count=\"1\"/>" +
                               std::string(kLight16));
  ASSERT_EQ(importBytes(book(cells(8, 5), {part}, styles({}))), 0);
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
  CompactTable *grid = CompactTable_Workbook_getTableBySheetIndex(wb, 0);
  ASSERT_NE(grid, nullptr);
  // DXF 425 of list 0 is expected on the header rows and 424 on the grand-total row. The
  // backgrounds are compared with these entries instead of with fixed colours.
  const auto *header = static_cast<const Ssml_Fill *>(CompactTable_nthDxf(wb, 0, 425)->fill);
  const auto *grand = static_cast<const Ssml_Fill *>(CompactTable_nthDxf(wb, 0, 424)->fill);
  ASSERT_NE(header, nullptr);
  ASSERT_NE(grand, nullptr);
  // The callback captures nothing, so the count reaches it through the data pointer.
  int walked = 0;
  ASSERT_EQ(CompactTable_foreachFill(
                grid, [](const CompactTable_FillInfo *, void *data, int *) -> long { ++*static_cast<int *>(data); return 0; },
                &walked),
            0);
  // Two header rows of four cells and the grand-total row.
  EXPECT_GE(walked, 12);
  struct Case {
    int32_t row, column;
    const Ssml_Fill *fill;
  } cases[] = {{0, 0, header}, {1, 3, header}, {3, 0, grand}, {2, 1, nullptr}};
  for (const Case &c : cases) {
    CompactTable_CellAddress at{c.row, c.column};
    CompactTable_FillInfo fill{};
    // Whether a fill is painted and which colour it has are checked apart, so a wrongly plain cell
    // is told from a wrongly coloured one.
    int painted = CompactTable_Tbl_getFill(grid, &at, &fill);
    EXPECT_EQ(painted != 0, c.fill != nullptr) << c.row << "," << c.column;
    if (painted && c.fill != nullptr) {
      EXPECT_EQ(fill.background, c.fill->background) << c.row << "," << c.column;
    }
  }
}

TEST(PivotLists, ShrinkRangeModes) {
  // Room for eight pairs, which the six used below fit. The storage comes from Pal_Mem_malloc
  // because the loop hands it back to Pal_Mem_free.
  auto make = [](std::vector<std::pair<int, int>> pairs) {
    Ssml_PivotPairs list{};
    list.count = static_cast<uint32_t>(pairs.size());
    list.pairs = static_cast<CompactTable_CellAddress *>(Pal_Mem_malloc(sizeof(CompactTable_CellAddress) * 8));
    for (size_t i = 0; i < pairs.size(); i++) list.pairs[i] = {pairs[i].first, pairs[i].second};
    return list;
  };
  // Keeps the list's own order, so the test also checks that shrinking leaves the remaining pairs
  // in sequence.
  auto text = [](const Ssml_PivotPairs &list) {
    std::string out;
    for (uint32_t i = 0; i < list.count; i++)
      out += "(" + std::to_string(list.pairs[i].row) + "," + std::to_string(list.pairs[i].column) + ")";
    return out;
  };
  // Unsorted on purpose of the checks: column 2 holds rows 1 to 3, with one pair before that
  // column and two after it, so each mode has pairs on both sides of its limits.
  const std::vector<std::pair<int, int>> pairs = {{1, 2}, {2, 2}, {3, 2}, {2, 3}, {1, 4}, {2, 1}};
  struct Case {
    int mode;
    int32_t value, position;
    // Modes 0 and 1 hand the removed pairs over in moved; modes 2 and 3 drop them. In mode 1,
    // (2,1) stays because column 1 lies before position 2 and row 2 is not above the value 2,
    // while (1,4) moves because its row is not 2.
    std::string kept, moved;
  } cases[] = {
      // Column 2 below row 1 moves.
      {0, 1, 2, "(1,2)(2,3)(1,4)(2,1)", "(2,2)(3,2)"},
      // From column 2 on only row 2 stays; before it rows up to 2.
      {1, 2, 2, "(2,2)(2,3)(2,1)", "(1,2)(3,2)(1,4)"},
      // Row 2 from column 2 on goes.
      {2, 2, 2, "(1,2)(3,2)(1,4)(2,1)", ""},
      // Rows from 2 down go.
      {3, 2, 0, "(1,2)(1,4)", ""},
  };
  for (const Case &c : cases) {
    // Each case gets its own copy, as shrinkRange changes the list in place. The test owns the
    // storage of both lists and frees it at the end of the loop body.
    Ssml_PivotPairs list = make(pairs), moved{};
    ASSERT_EQ(shrinkRange(&list, c.value, c.position, c.mode, &moved), 0);
    EXPECT_EQ(text(list), c.kept) << c.mode;
    EXPECT_EQ(text(moved), c.mode <= 1 ? c.moved : "") << c.mode;
    Pal_Mem_free(list.pairs);
    Pal_Mem_free(moved.pairs);
  }
  Ssml_PivotPairs none{};
  // Mode 4 lies beyond the last mode, 3, and is refused even for an empty list.
  EXPECT_EQ(shrinkRange(&none, 0, 0, 4, nullptr), Ssml_Err_BadArgument);
  EXPECT_EQ(shrinkRange(nullptr, 0, 0, 0, nullptr), Ssml_Err_BadArgument);
  // Depths 0 to 2 are their own level; from 3 on, odd depths give 1 and even ones 2. A negative
  // depth gives 0.
  for (auto [d, level] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 1}, {-1, 0}})
    EXPECT_EQ(Ssml_Pivot_level(d), level) << d;
}

TEST_F(XlsxPivots, BrokenDefinitions) {
  struct Case {
    const char *what;
    std::string part;
    // An unresolvable reference fails the whole import, while a range outside the written cells or
    // a missing style only leaves the pivot table out.
    long error;
    // The huge case is registered because its range starts inside the grid. Its counts and offsets
    // are not compared; what matters is that the import ends without an error and leaves a record.
    bool registered;
  } cases[] = {
      {"no location", pivot("", kLight16), 0, false},
      {"a location that does not resolve", pivot("", std::string("<location ref=\"?\"/>") + kLight16), 0x7706, false},
      {"a location past the sheet", pivot("", std::string("<location ref=\"Z100:Z200\"/>") + kLight16), 0, false},
      {"huge counts and offsets",
       pivot("compact=\"0\"", std::string("<location ref=\"A1:XFD1048576\" firstHeaderRow=\"2147483647\" "
                                          "firstDataRow=\"-5\" firstDataCol=\"99999999\" rowPageCount=\"9\" "
                                          "colPageCount=\"2147483647\"/><colFields count=\"2147483647\"/>"
                                          "<rowFields count=\"2147483647\"/><colItems><i r=\"2147483647\" t=\"sum\"/>"
                                          "</colItems><rowItems><i r=\"99\" t=\"count\"/><i t=\"blank\" r=\"7\"/>"
                                          "</rowItems>") + kLight16),
       0, true},
      {"no style", pivot("", "<location ref=\"A1:C3\"/>"), 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    newDocument();
    EXPECT_EQ(importBytes(book(cells(12, 6), {c.part}, styles({}))), c.error);
    // After a failed import the error code is the whole expectation, so no record is looked up.
    if (c.error == 0) {
      EXPECT_EQ(info() != nullptr, c.registered);
    }
  }
}

}  // namespace
