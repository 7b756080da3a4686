// Table styles and pivot layouts: styles by name, elements in precedence order, the regions that decide
// which element paints a cell, the pivot lists, and table ranges under row and column edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compacttable/fill.h"
#include "compacttable/tables.h"
#include "ct_fixture.h"
#include "pal/arraylist.h"
#include "pal/memfault.h"

namespace {

using cttest::Sheet;
using cttest::Workbook;

// Colours of the differential formats, by their index in list 1; index 6 has no fill.
constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000, kGreen = 0xFF00FF00, kYellow = 0xFF00FFFF;
constexpr uint32_t kGrey = 0xFF808080, kBlack = 0xFF000000;
// The position is the format index that the styles below name: 0 red, 1 blue, 2 green, 3 yellow, 4
// grey, 5 black. An element {HeaderRow, 1} is therefore expected to paint blue.
constexpr uint32_t kColours[] = {kRed, kBlue, kGreen, kYellow, kGrey, kBlack};
constexpr int32_t kNoFill = 6;

// Gives each test a workbook with seven differential formats in list 1 and one sheet, and helpers
// that define a style, place a table and ask for the colour of a cell.
class TableStyles : public ::testing::Test {
 protected:
  TableStyles() : wb_(1), sheet_(40, 20, wb_.get()) {}
  void SetUp() override {
    ASSERT_EQ(CompactTable_createDxfList(wb_.get(), 1, 8), 0);
    for (uint32_t colour : kColours) {
      ASSERT_EQ(CompactTable_addDxf(wb_.get(), 1), 0);
      // Allocated with the Pal allocator because the format takes the fill over; the fixture does
      // not free it.
      auto *fill = static_cast<CompactTable_DxfFill *>(Pal_Mem_calloc(1, sizeof(CompactTable_DxfFill)));
      *fill = {0xFFFFFFFF, colour, CompactTable_Pattern_Solid, CompactTable_ColourIndex_Direct,
               CompactTable_ColourIndex_Direct};
      // The last format is the one just added, so its fill has to be set before the next one is
      // added.
      CompactTable_lastDxf(wb_.get(), 1)->fill = fill;
    }
    ASSERT_EQ(CompactTable_addDxf(wb_.get(), 1), 0);  // kNoFill
  }

  // A custom style of the name with the elements {kind, dxf} in the order given.
  void style(const char16_t *name, const std::vector<std::pair<int32_t, int32_t>> &elements, int pivot = 0) {
    // An assertion that fails in this helper ends only the helper, not the test that called it.
    CompactTable_TblStyle *s = nullptr;
    ASSERT_EQ(CompactTable_Tbl_addStyle(sheet_.get(), CompactTable_TblStyle_Custom, name, &s), 0);
    // The pivot argument chooses the ranking by which an element is placed among the others; the
    // order of the calls does not decide which one paints.
    for (auto [kind, dxf] : elements) ASSERT_EQ(CompactTable_Tbl_addStyleElement(s, kind, dxf, pivot), 0);
  }
  void table(const char16_t *styleName, int32_t options, CompactTable_CellAddress first, CompactTable_CellAddress last,
             CompactTable_Tbl_Pivot *pivot = nullptr) {
    // The layout goes in by address because the record takes it over and clears the pointer, here
    // the local copy. The test's own variable still holds the address and must not be destroyed.
    ASSERT_EQ(CompactTable_Tbl_addInfo(sheet_.get(), styleName, options, &first, &last, &pivot), 0);
    EXPECT_EQ(pivot, nullptr);
  }
  // The colour that paints the cell, 0 for none.
  uint32_t colour(int32_t row, int32_t column) {
    CompactTable_CellAddress a = {row, column};
    CompactTable_FillInfo fill = {};
    // Each colour in use has 0xFF in its top byte, so 0 cannot be mistaken for a painted cell.
    if (!CompactTable_Tbl_getFill(sheet_.get(), &a, &fill)) return 0;
    EXPECT_EQ(fill.first.row, row);
    EXPECT_EQ(fill.last, nullptr);
    EXPECT_EQ(fill.pattern, CompactTable_Pattern_Solid);
    return fill.foreground;
  }
  // Tables are numbered in the order they were added. The reference leads into the list's storage,
  // so fetch it again after adding a table instead of keeping it.
  CompactTable_TblInfo &record(int32_t i) {
    return *static_cast<CompactTable_TblInfo *>(ArrayListStruct_getPtr(sheet_->tableList->tables, i, nullptr));
  }

  // The sheet is built from the workbook, so the workbook has to be declared first; members are
  // destroyed in reverse order, so the sheet also goes first.
  Workbook wb_;
  Sheet sheet_;
};

TEST_F(TableStyles, TheHeaderRowOutranksTheWholeTableWhileTheHeaderOptionIsOn) {
  style(u"S", {{CompactTable_TblElement_WholeTable, 0}, {CompactTable_TblElement_HeaderRow, 1}});
  table(u"S", CompactTable_TblOption_HeaderRow, {2, 1}, {6, 4});
  // The same style on a second table without the option: its first row, 10, has to fall through to
  // the whole-table element.
  table(u"S", 0, {10, 1}, {14, 4});
  EXPECT_EQ(colour(2, 1), kBlue);
  EXPECT_EQ(colour(2, 4), kBlue);
  EXPECT_EQ(colour(3, 1), kRed);
  EXPECT_EQ(colour(6, 4), kRed);
  EXPECT_EQ(colour(10, 1), kRed) << "header option off";
  EXPECT_EQ(colour(11, 2), kRed);
  EXPECT_EQ(colour(1, 1), 0u) << "outside every table";
  EXPECT_EQ(colour(2, 5), 0u);
  EXPECT_EQ(colour(20, 0), 0u);
}

TEST_F(TableStyles, RowStripesUnderAHeaderStartWithTheFirstStripe) {
  style(u"Striped", {{CompactTable_TblElement_FirstRowStripe, 2},
                     {CompactTable_TblElement_SecondRowStripe, 3},
                     {CompactTable_TblElement_HeaderRow, 1},
                     {CompactTable_TblElement_FirstColumnStripe, 4}});
  // Row 2 is the header, so counting starts at row 3: rows 3 and 5 are first stripes, rows 4 and 6
  // second ones. The column-stripe option is off, so grey must not appear.
  table(u"Striped", CompactTable_TblOption_HeaderRow | CompactTable_TblOption_RowStripes, {2, 1}, {7, 3});
  EXPECT_EQ(colour(2, 2), kBlue);
  EXPECT_EQ(colour(3, 2), kGreen);
  EXPECT_EQ(colour(4, 2), kYellow);
  EXPECT_EQ(colour(5, 1), kGreen);
  EXPECT_EQ(colour(6, 3), kYellow);
  // Without a header the stripes start at the first row; column stripes need their own option.
  table(u"Striped", CompactTable_TblOption_RowStripes | CompactTable_TblOption_ColumnStripes, {10, 1}, {12, 4});
  // Column 2 is the second column of the table and this style has no element for second column
  // stripes, so the row stripe shows however the two kinds of stripe rank.
  EXPECT_EQ(colour(10, 2), kGreen);
  EXPECT_EQ(colour(11, 2), kYellow);
  style(u"Columns", {{CompactTable_TblElement_FirstColumnStripe, 2}, {CompactTable_TblElement_SecondColumnStripe, 3}});
  table(u"Columns",
        CompactTable_TblOption_ColumnStripes | CompactTable_TblOption_HeaderRow | CompactTable_TblOption_TotalRow,
        {20, 0}, {24, 3});
  // The style has no header or total element, so once stripes leave those rows out nothing is left
  // to paint them. Stripes cover rows 21 to 23, and column 0 begins with the first one.
  EXPECT_EQ(colour(20, 0), 0u) << "the header row is not striped";
  EXPECT_EQ(colour(21, 0), kGreen);
  EXPECT_EQ(colour(21, 1), kYellow);
  EXPECT_EQ(colour(23, 2), kGreen);
  EXPECT_EQ(colour(24, 2), 0u) << "nor is the total row";
}

TEST_F(TableStyles, LastColumnRanksBelowHeaderAndTotalInATableStyleAndAboveSubheadingsInAPivotStyle) {
  std::vector<std::pair<int32_t, int32_t>> elements = {{CompactTable_TblElement_LastColumn, 0},
                                                       {CompactTable_TblElement_HeaderRow, 1},
                                                       {CompactTable_TblElement_TotalRow, 2},
                                                       {CompactTable_TblElement_FirstColumnSubheading, 3}};
  // One set of elements goes into two styles that differ only in their ranking, so any difference
  // in a shared cell comes from the ranking alone.
  style(u"Table", elements);
  style(u"Pivot", elements, 1);
  int32_t all = CompactTable_TblOption_HeaderRow | CompactTable_TblOption_TotalRow | CompactTable_TblOption_LastColumn;
  table(u"Table", all, {1, 1}, {5, 4});
  // Cell (1, 4) lies in both the header row and the last column, and (5, 4) in both the total row
  // and the last column, so the two corners show which element wins.
  EXPECT_EQ(colour(1, 4), kBlue);
  EXPECT_EQ(colour(5, 4), kGreen);
  EXPECT_EQ(colour(3, 4), kRed);
  // Column 3 is not the last one and row 3 is neither header nor total; the subheading element
  // needs a pivot layout, which this table lacks.
  EXPECT_EQ(colour(3, 3), 0u);
  // A pivot table whose grand-total column 4 also holds column headings.
  CompactTable_Tbl_Pivot *pivot = nullptr;
  ASSERT_EQ(CompactTable_Tbl_Pivot_create(1, 2, 1, CompactTable_PivotForm_Compact, 0, 0, 1, 1, 1, 0, &pivot), 0);
  int32_t grand[] = {24};
  // Columns are given as sheet columns with the table's first column as base: 24 - 20 = 4 is what
  // the layout keeps.
  ASSERT_EQ(CompactTable_Tbl_Pivot_addGrandTotalCol(pivot, 1, grand, 20), 0);
  CompactTable_CellAddress headings[] = {{12, 21}, {12, 24}}, first = {10, 20};
  // Taken relative to (10, 20), the headings become (2, 1) and (2, 4); the second one falls into
  // the grand-total column on purpose, to make two elements compete.
  ASSERT_EQ(CompactTable_Tbl_Pivot_addColumnHeadings(pivot, 0, 2, headings, &first), 0);
  table(u"Pivot", CompactTable_TblOption_LastColumn | CompactTable_TblOption_ColumnHeaders, {10, 20}, {15, 24}, pivot);
  EXPECT_EQ(colour(12, 24), kRed) << "the grand-total column over the subheading";
  EXPECT_EQ(colour(12, 21), kYellow);
  EXPECT_EQ(colour(14, 24), kRed);
  // The layout's header rows start one row below the top, 10 + 1 = 11, and end before the data at
  // row 12.
  EXPECT_EQ(colour(11, 22), kBlue) << "the header rows of the layout";
}

TEST_F(TableStyles, ALaterElementOfAKindReplacesTheEarlierOne) {
  CompactTable_TblStyle *s = nullptr;
  ASSERT_EQ(CompactTable_Tbl_addStyle(sheet_.get(), CompactTable_TblStyle_Custom, u"S", &s), 0);
  ASSERT_EQ(CompactTable_Tbl_addStyleElement(s, CompactTable_TblElement_WholeTable, 0, 0), 0);
  ASSERT_EQ(CompactTable_Tbl_addStyleElement(s, CompactTable_TblElement_HeaderRow, 1, 0), 0);
  // Three calls but two kinds: the whole-table element now has format 4 and the one with format 0
  // is gone, so the cell is grey, not red.
  ASSERT_EQ(CompactTable_Tbl_addStyleElement(s, CompactTable_TblElement_WholeTable, 4, 0), 0);
  ASSERT_EQ(ArrayListStruct_size(s->elements), 2);
  std::vector<int32_t> kinds;
  for (int32_t i = 0; i < ArrayListStruct_size(s->elements); i++)
    kinds.push_back(static_cast<CompactTable_TblStyleElement *>(ArrayListStruct_getPtr(s->elements, i, nullptr))->kind);
  // The list is kept in order of precedence, header before whole table, although the whole table
  // was added first.
  EXPECT_EQ(kinds, (std::vector<int32_t>{CompactTable_TblElement_HeaderRow, CompactTable_TblElement_WholeTable}));
  table(u"S", 0, {0, 0}, {3, 3});
  EXPECT_EQ(colour(1, 1), kGrey);
}

TEST_F(TableStyles, StylesAreOnePerNameAndFoundByName) {
  CompactTable_TblStyle *s = nullptr;
  for (const char16_t *name : {u"Mid", u"Alpha", u"Zed", u"Beta"})
    ASSERT_EQ(CompactTable_Tbl_addStyle(sheet_.get(), CompactTable_TblStyle_Custom, name, &s), 0);
  // The name exists, so the call succeeds and hands back the style already there, ignoring the
  // kind asked for.
  ASSERT_EQ(CompactTable_Tbl_addStyle(sheet_.get(), CompactTable_TblStyle_BuiltIn, u"Beta", &s), 0);
  EXPECT_EQ(s->kind, CompactTable_TblStyle_Custom) << "the one there keeps its kind";
  ArrayListStruct *styles = sheet_->tableList->styles;
  std::vector<std::string> names;
  for (int32_t i = 0; i < ArrayListStruct_size(styles); i++)
    names.push_back(
        cttest::str(static_cast<CompactTable_TblStyle *>(ArrayListStruct_getPtr(styles, i, nullptr))->name));
  // The names were added as Mid, Alpha, Zed, Beta; the list keeps them sorted, whatever the order
  // of the calls.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Mid", "Zed"}));
  for (const char16_t *name : {u"Alpha", u"Zed"}) {
    // Adding a name that exists serves as a look-up here: it gives the style to which the element
    // is then added, red for Alpha and blue for Zed.
    ASSERT_EQ(CompactTable_Tbl_addStyle(sheet_.get(), CompactTable_TblStyle_Custom, name, &s), 0);
    ASSERT_EQ(CompactTable_Tbl_addStyleElement(s, CompactTable_TblElement_WholeTable, name[0] == u'A' ? 0 : 1, 0), 0);
  }
  table(u"Zed", 0, {0, 0}, {1, 1});
  // Covers the first table completely, so (1, 1) lies in both and (4, 4) only in this one. The
  // order of adding decides, not the order of the names.
  table(u"Alpha", 0, {0, 0}, {5, 5});
  // A table may name a style that does not exist; the name is looked up when a cell is painted,
  // and the cell then gets no colour.
  table(u"Nobody", 0, {8, 8}, {9, 9});
  EXPECT_EQ(colour(1, 1), kBlue) << "the first table holding the cell";
  EXPECT_EQ(colour(4, 4), kRed);
  EXPECT_EQ(colour(8, 8), 0u) << "no such style";
  EXPECT_EQ(CompactTable_Tbl_addStyle(sheet_.get(), 1, nullptr, &s), compacttable_err::kMissingArgument);
  EXPECT_EQ(CompactTable_Tbl_addStyleElement(nullptr, 0, 0, 0), compacttable_err::kMissingArgument);
}

TEST_F(TableStyles, AnElementWhoseFormatHasNoFillLetsTheNextOnePaint) {
  style(u"S", {{CompactTable_TblElement_WholeTable, 0},
               {CompactTable_TblElement_HeaderRow, kNoFill},
               {CompactTable_TblElement_TotalRow, 99}});
  table(u"S", CompactTable_TblOption_HeaderRow | CompactTable_TblOption_TotalRow, {0, 0}, {3, 3});
  // The header element ranks first, but its format has no fill, so the search goes on to the whole
  // table. The total row does the same with format 99, as list 1 holds only 0 to 6.
  EXPECT_EQ(colour(0, 0), kRed);
  EXPECT_EQ(colour(3, 0), kRed) << "a format index beyond the list";
  // A built-in style's elements index list 0, which does not exist here.
  CompactTable_TblStyle *s = nullptr;
  ASSERT_EQ(CompactTable_Tbl_addStyle(sheet_.get(), CompactTable_TblStyle_BuiltIn, u"B", &s), 0);
  ASSERT_EQ(CompactTable_Tbl_addStyleElement(s, CompactTable_TblElement_WholeTable, 0, 0), 0);
  table(u"B", 0, {10, 0}, {11, 1});
  // The fixture creates only list 1, where format 0 is red; no colour here shows that a built-in
  // style does not fall back to that list.
  EXPECT_EQ(colour(10, 0), 0u);
}

TEST_F(TableStyles, ThePageFieldAreaAboveAPivotFindsIt) {
  style(u"P", {{CompactTable_TblElement_PageFieldLabels, 1}, {CompactTable_TblElement_PageFieldValues, 2}}, 1);
  CompactTable_Tbl_Pivot *pivot = nullptr;
  // The area lies outside the table's own range, above its first row 6, so these cells are found
  // only through the layout.
  ASSERT_EQ(CompactTable_Tbl_Pivot_create(1, 1, 0, CompactTable_PivotForm_Compact, 2, 2, 1, 1, 1, 5, &pivot), 0);
  table(u"P", 0, {6, 1}, {10, 4}, pivot);
  // Two page fields: rows 6 - 2 - 1 = 3 to 6 - 2 = 4, label column 1, values in columns 2 and 3.
  EXPECT_EQ(colour(3, 1), kBlue);
  EXPECT_EQ(colour(4, 1), kBlue);
  EXPECT_EQ(colour(3, 2), kGreen);
  EXPECT_EQ(colour(4, 3), kGreen);
  EXPECT_EQ(colour(5, 1), 0u) << "the row between the page fields and the table";
  // Row 2 is one above the first page field and column 4 one right of the values, so these cells
  // mark the outer edge of the area.
  EXPECT_EQ(colour(2, 1), 0u);
  EXPECT_EQ(colour(3, 4), 0u);
  EXPECT_EQ(colour(7, 2), 0u) << "inside the table no page-field element paints";
}

// The pivot regions, one layout: first address (10, 2), last (20, 8); first data column 2, first data row 2,
// first header row 1.
TEST_F(TableStyles, PivotRegionsFollowTheLayoutsLists) {
  // Builds the same layout for each case and varies only the form and the two field counts.
  // Failures use EXPECT because ASSERT cannot leave a function that returns a value.
  auto pivot = [](int32_t form, int32_t dataFields = 1, int32_t columnFields = 1) {
    CompactTable_Tbl_Pivot *p = nullptr;
    EXPECT_EQ(CompactTable_Tbl_Pivot_create(2, 2, 1, form, 0, 0, 1, columnFields, dataFields, 0, &p), 0);
    // Sheet rows and columns, from which the calls below subtract the table's origin: subtotal
    // rows 15 and 18 become 5 and 8, grand-total columns 7 and 8 become 5 and 6.
    int32_t subtotalRows[] = {15, 18}, grandRows[] = {20}, grandColumns[] = {7, 8}, headings[] = {13};
    EXPECT_EQ(CompactTable_Tbl_Pivot_addRowSubTotals(p, 0, 2, subtotalRows, 10), 0);
    // A count of 1 takes only row 15 for the second level, so row 18 belongs to the first level
    // alone.
    EXPECT_EQ(CompactTable_Tbl_Pivot_addRowSubTotals(p, 1, 1, subtotalRows, 10), 0);
    EXPECT_EQ(CompactTable_Tbl_Pivot_addGrandTotalRow(p, 1, grandRows, 10), 0);
    EXPECT_EQ(CompactTable_Tbl_Pivot_addGrandTotalCol(p, 2, grandColumns, 2), 0);
    EXPECT_EQ(CompactTable_Tbl_Pivot_addRowHeadings(p, 1, 1, headings, 10), 0);
    // The blank cell is stored relative to the first address, (16, 4) as (6, 2). Column subtotals
    // take no such address and stay as given, so (12, 5) remains a sheet position.
    CompactTable_CellAddress subtotalCells[] = {{12, 5}}, blank[] = {{16, 4}}, first = {10, 2};
    EXPECT_EQ(CompactTable_Tbl_Pivot_addColumnSubTotals(p, 0, 1, subtotalCells), 0);
    EXPECT_EQ(CompactTable_Tbl_Pivot_addBlankRows(p, 1, blank, &first), 0);
    CompactTable_CellAddress tabular[] = {{14, 3}, {17, 3}};
    EXPECT_EQ(CompactTable_Tbl_Pivot_addTabularRowHeadings(p, 0, 2, tabular, &first), 0);
    int32_t firstColumnSubtotals[] = {3, 5};
    EXPECT_EQ(CompactTable_Tbl_Pivot_addFirstColSubTotal(p, 2, firstColumnSubtotals, 0), 0);
    return p;
  };
  // The field counts default to 1; only the cases about bands over the data columns set both to 2.
  struct Case {
    int32_t kind, form, options, row, column;
    bool painted;
    int32_t dataFields = 1, columnFields = 1;
  };
  const int32_t total = CompactTable_TblOption_TotalRow, last = CompactTable_TblOption_LastColumn;
  const int32_t rowHeaders = CompactTable_TblOption_RowHeaders, columnHeaders = CompactTable_TblOption_ColumnHeaders;
  // Cases come in pairs around an edge: a cell that paints, then a neighbour, another form or a
  // missing option that must not. The header row, for example, paints row 10 + 1 = 11 but not row
  // 10.
  const std::vector<Case> cases = {
      {CompactTable_TblElement_FirstSubtotalRow, 0, 0, 15, 2, true},
      {CompactTable_TblElement_FirstSubtotalRow, 0, 0, 18, 8, true},
      {CompactTable_TblElement_FirstSubtotalRow, 0, 0, 16, 2, false},
      {CompactTable_TblElement_SecondSubtotalRow, 0, 0, 15, 2, true},
      {CompactTable_TblElement_SecondSubtotalRow, CompactTable_PivotForm_Outline, 0, 15, 2, false},  // from fc + 1
      {CompactTable_TblElement_SecondSubtotalRow, CompactTable_PivotForm_Outline, 0, 15, 3, true},
      {CompactTable_TblElement_GrandTotalRow, 0, total, 20, 5, true},
      {CompactTable_TblElement_GrandTotalRow, 0, 0, 20, 5, false},
      {CompactTable_TblElement_GrandTotalColumn, 0, last, 12, 7, true},
      {CompactTable_TblElement_GrandTotalColumn, 0, last, 11, 7, false},  // the header rows
      {CompactTable_TblElement_GrandTotalColumn, 0, last, 12, 6, false},
      {CompactTable_TblElement_FirstSubtotalColumn, 0, 0, 12, 5, true},  // the cell's column from its row down
      {CompactTable_TblElement_FirstSubtotalColumn, 0, 0, 20, 5, true},
      {CompactTable_TblElement_FirstSubtotalColumn, 0, 0, 11, 5, false},
      // Bands over the data columns: 4 to 5, then 6 to the column before the grand totals.
      {CompactTable_TblElement_FirstSubtotalColumn, 0, 0, 12, 4, true, 2, 2},
      {CompactTable_TblElement_FirstSubtotalColumn, 0, 0, 12, 6, true, 2, 2},
      {CompactTable_TblElement_FirstSubtotalColumn, 0, 0, 12, 7, false, 2, 2},
      {CompactTable_TblElement_FirstSubtotalColumn, 0, 0, 12, 4, false, 1, 2},
      {CompactTable_TblElement_BlankRow, 0, 0, 16, 2, true},
      {CompactTable_TblElement_BlankRow, CompactTable_PivotForm_Tabular, 0, 16, 3, false},
      {CompactTable_TblElement_BlankRow, CompactTable_PivotForm_Tabular, 0, 16, 4, true},
      {CompactTable_TblElement_FirstRowSubheading, CompactTable_PivotForm_Tabular, rowHeaders, 14, 3, true},
      {CompactTable_TblElement_FirstRowSubheading, CompactTable_PivotForm_Tabular, rowHeaders, 17, 3, true},
      {CompactTable_TblElement_FirstRowSubheading, CompactTable_PivotForm_Tabular, rowHeaders, 14, 4, false},
      {CompactTable_TblElement_FirstRowSubheading, CompactTable_PivotForm_Tabular, 0, 14, 3, false},
      {CompactTable_TblElement_SecondRowSubheading, 0, rowHeaders, 13, 2, true},
      {CompactTable_TblElement_SecondRowSubheading, CompactTable_PivotForm_Outline, rowHeaders, 13, 2, false},
      {CompactTable_TblElement_SecondRowSubheading, CompactTable_PivotForm_Outline, rowHeaders, 13, 3, true},
      {CompactTable_TblElement_FirstColumn, 0, rowHeaders, 15, 2, true},
      {CompactTable_TblElement_FirstColumn, 0, rowHeaders, 15, 3, false},  // compact: column fc only
      {CompactTable_TblElement_FirstColumn, CompactTable_PivotForm_Outline, rowHeaders, 15, 3, true},
      {CompactTable_TblElement_HeaderRow, 0, columnHeaders, 11, 5, true},
      {CompactTable_TblElement_HeaderRow, 0, columnHeaders, 10, 5, false},
      {CompactTable_TblElement_FirstHeaderCell, 0, columnHeaders | rowHeaders, 10, 3, true},
      {CompactTable_TblElement_FirstHeaderCell, 0, columnHeaders | rowHeaders, 11, 3, false},
      {CompactTable_TblElement_LastHeaderCell, 0, columnHeaders | rowHeaders, 10, 8, true},
      {CompactTable_TblElement_FirstColumnSubheading, 0, columnHeaders, 12, 5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " form " << c.form << " at (" << c.row << ", " << c.column
                                    << ")");
    // A sheet of its own for each case, so that the table added below is the first in its list and
    // no table of an earlier case can hold the cell.
    Sheet sheet(40, 20, wb_.get(), u"P");
    // The letter follows the kind, so kind 0 gives "KA"; cases of one kind share a name and would
    // add the same element.
    std::u16string name = u"K" + std::u16string(1, static_cast<char16_t>(u'A' + c.kind));
    CompactTable_TblStyle *s = nullptr;
    ASSERT_EQ(CompactTable_Tbl_addStyle(sheet.get(), CompactTable_TblStyle_Custom, name.c_str(), &s), 0);
    // The only element of the style, so ranking plays no part and the cell is painted exactly when
    // the region of this kind holds it.
    ASSERT_EQ(CompactTable_Tbl_addStyleElement(s, c.kind, 0, 0), 0);
    CompactTable_Tbl_Pivot *p = pivot(c.form, c.dataFields, c.columnFields);
    CompactTable_CellAddress first = {10, 2}, lastCell = {20, 8};
    ASSERT_EQ(CompactTable_Tbl_addInfo(sheet.get(), name.c_str(), c.options, &first, &lastCell, &p), 0);
    CompactTable_CellAddress a = {c.row, c.column};
    CompactTable_FillInfo fill = {};
    EXPECT_EQ(CompactTable_Tbl_getFill(sheet.get(), &a, &fill), c.painted ? 1 : 0);
    // Without the layout the pivot-only kinds paint nothing.
    if (c.kind >= CompactTable_TblElement_FirstSubtotalColumn) {
      // A second record with the same style, options and range but no layout, so that the layout
      // is the only difference.
      ASSERT_EQ(CompactTable_Tbl_addInfo(sheet.get(), name.c_str(), c.options, &first, &lastCell, nullptr), 0);
      ArrayListStruct *tables = sheet->tableList->tables;
      // The first table that holds the cell decides, so the record without a layout has to come
      // first. Swapping whole records moves the layout pointer along, and each record still owns
      // what it holds.
      std::swap(*static_cast<CompactTable_TblInfo *>(ArrayListStruct_getPtr(tables, 0, nullptr)),
                *static_cast<CompactTable_TblInfo *>(ArrayListStruct_getPtr(tables, 1, nullptr)));
      EXPECT_EQ(CompactTable_Tbl_getFill(sheet.get(), &a, &fill), 0);
    }
  }
}

TEST_F(TableStyles, TableRangesFollowRowAndColumnEdits) {
  // Only the range is read here, so it does not matter that no style "S" was defined.
  table(u"S", 0, {2, 1}, {5, 4});
  // Each edit gives a column with its shift and a row with its shift. The axis that is not edited
  // gets its maximum and a shift of 0, which leaves it alone.
  const int32_t maxColumn = CompactTable_Xlsx_MaxColumn, maxRow = CompactTable_Xlsx_MaxRow;
  CompactTable_Tbl_adjustCells(sheet_.get(), maxColumn, 0, 6, 1);  // a row inserted just below the table
  EXPECT_EQ(record(0).first.row, 2);
  EXPECT_EQ(record(0).last.row, 6) << "the table takes the new row in";
  // The table now ends at row 6, so row 7 would still extend it, but row 8 is one too far.
  CompactTable_Tbl_adjustCells(sheet_.get(), maxColumn, 0, 8, 1);
  EXPECT_EQ(record(0).last.row, 6) << "a row inserted further down";
  // An insertion at the table's first row moves the whole table down, from 2 to 6 to 3 to 7,
  // instead of making it longer.
  CompactTable_Tbl_adjustCells(sheet_.get(), maxColumn, 0, 2, 1);
  EXPECT_EQ(record(0).first.row, 3);
  EXPECT_EQ(record(0).last.row, 7);
  // A deletion is given as the row after the deleted one with a shift of -1: the last row, 7,
  // moves up to 6, while the first, 3, lies before row 4 and stays.
  CompactTable_Tbl_adjustCells(sheet_.get(), maxColumn, 0, 4, -1);  // row 3 deleted
  EXPECT_EQ(record(0).first.row, 3);
  EXPECT_EQ(record(0).last.row, 6);
  // Column 0 lies left of the table, so both ends move, from 1 and 4 to 2 and 5.
  CompactTable_Tbl_adjustCells(sheet_.get(), 0, 1, maxRow, 0);  // a column inserted at 0
  EXPECT_EQ(record(0).first.column, 2);
  EXPECT_EQ(record(0).last.column, 5);
  // Column 6 is last + 1, so the table grows by it, as it does for a row just below.
  CompactTable_Tbl_adjustCells(sheet_.get(), 6, 1, maxRow, 0);  // just right of the table
  EXPECT_EQ(record(0).first.column, 2);
  EXPECT_EQ(record(0).last.column, 6);
  CompactTable_Tbl_adjustCells(nullptr, 0, 1, 0, 1);
}

TEST(PivotLayout, ListsKeepTheirRowsAndCellsRelativeAndNewestFirst) {
  CompactTable_Tbl_Pivot *p = nullptr;
  ASSERT_EQ(CompactTable_Tbl_Pivot_create(1, 2, 1, CompactTable_PivotForm_Tabular, 0, 0, 2, 1, 1, 9, &p), 0);
  int32_t rows[] = {12, 14, 15};
  // The base 10 is subtracted from each row, so 12, 14 and 15 are kept as 2, 4 and 5.
  ASSERT_EQ(CompactTable_Tbl_Pivot_addRowHeadings(p, 2, 3, rows, 10), 0);
  EXPECT_EQ(p->rowHeadings[2].count, 3);
  EXPECT_EQ(p->rowHeadings[2].values[0], 2);
  EXPECT_EQ(p->rowHeadings[2].values[2], 5);
  EXPECT_EQ(CompactTable_Tbl_Pivot_addRowHeadings(p, 2, 0, nullptr, 10), 0);
  EXPECT_EQ(p->rowHeadings[2].count, 3) << "a count of 0 changes nothing";
  // Levels 0 to 2 exist; one outside them, on either side, is refused with this code before
  // anything is stored.
  EXPECT_EQ(CompactTable_Tbl_Pivot_addRowHeadings(p, 3, 3, rows, 10), compacttable_err::kNoSuchSheet);
  EXPECT_EQ(CompactTable_Tbl_Pivot_addRowSubTotals(p, -1, 3, rows, 10), compacttable_err::kNoSuchSheet);
  // Relative to (10, 2) the cells are (1, 1), (2, 1), (3, 2) and (4, 1). A change of column ends a
  // run, so the last cell starts a third one although its column was seen before.
  CompactTable_CellAddress cells[] = {{11, 3}, {12, 3}, {13, 4}, {14, 3}}, first = {10, 2};
  ASSERT_EQ(CompactTable_Tbl_Pivot_addTabularRowHeadings(p, 1, 4, cells, &first), 0);
  std::vector<std::vector<std::pair<int32_t, int32_t>>> runs;
  for (const CompactTable_Tbl_PivotCells *n = p->tabularRowHeadings[1]; n != nullptr; n = n->next) {
    runs.emplace_back();
    for (int32_t i = 0; i < n->count; i++) runs.back().emplace_back(n->cells[i].row, n->cells[i].column);
  }
  EXPECT_EQ(runs, (std::vector<std::vector<std::pair<int32_t, int32_t>>>{{{4, 1}}, {{3, 2}}, {{1, 1}, {2, 1}}}))
      << "one node per run of one column, the last run first";
  ASSERT_EQ(CompactTable_Tbl_Pivot_addColumnSubTotals(p, 0, 1, cells), 0);
  // Passes the single cell (13, 4), which goes in front of the earlier (11, 3).
  ASSERT_EQ(CompactTable_Tbl_Pivot_addColumnSubTotals(p, 0, 1, cells + 2), 0);
  EXPECT_EQ(p->columnSubtotals[0]->cells[0].row, 13) << "newest first, as stored";
  EXPECT_EQ(p->columnSubtotals[0]->next->cells[0].column, 3);
  ASSERT_EQ(CompactTable_Tbl_Pivot_addColumnHeadings(p, 0, 2, cells, nullptr), 0);
  EXPECT_EQ(p->columnHeadings[0]->cells[1].row, 12) << "no first address: as given";
  EXPECT_EQ(CompactTable_Tbl_Pivot_addColumnHeadings(p, 3, 2, cells, nullptr), compacttable_err::kNoSuchSheet);
  EXPECT_EQ(CompactTable_Tbl_Pivot_addTabularRowHeadings(p, 5, 2, cells, nullptr), compacttable_err::kNoSuchSheet);
  EXPECT_EQ(CompactTable_Tbl_Pivot_addBlankRows(nullptr, 1, cells, nullptr), compacttable_err::kMissingArgument);
  // A failure part way through the runs adds none of them.
  Pal_MemFault_arm(2);
  // The four cells need three nodes. The first is allocated and the second fails, so the finished
  // node has to be freed again. Level 0 was not used before, so null proves that nothing was
  // linked in.
  EXPECT_EQ(CompactTable_Tbl_Pivot_addTabularRowHeadings(p, 0, 4, cells, &first), compacttable_err::kNoMemory);
  Pal_MemFault_disarm();
  EXPECT_EQ(p->tabularRowHeadings[0], nullptr);
  CompactTable_Tbl_Pivot_destroy(&p);
  EXPECT_EQ(p, nullptr);
  // The first call cleared the pointer, so a second one finds nothing to free and must do no harm.
  CompactTable_Tbl_Pivot_destroy(&p);
}

TEST(PivotLayout, ATableRecordTakesItsLayoutOverEvenWhenItFails) {
  Sheet s;
  CompactTable_Tbl_Pivot *p = nullptr;
  ASSERT_EQ(CompactTable_Tbl_Pivot_create(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &p), 0);
  CompactTable_CellAddress first = {0, 0}, last = {1, 1};
  // Armed after the layout exists, so the first allocation to fail is one made for the table
  // record.
  Pal_MemFault_arm(1);
  EXPECT_EQ(CompactTable_Tbl_addInfo(s.get(), u"S", 0, &first, &last, &p), compacttable_err::kNoMemory);
  Pal_MemFault_disarm();
  // The caller must not destroy the layout after a failed call; success and failure both leave it
  // with null.
  EXPECT_EQ(p, nullptr) << "freed, and the caller's pointer cleared";
  EXPECT_EQ(CompactTable_Tbl_addInfo(s.get(), nullptr, 0, &first, nullptr, nullptr),
            compacttable_err::kMissingArgument);
}

}  // namespace
