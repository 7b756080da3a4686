// Worksheets into compact tables: the grid's size and measures, the border runs, merged areas and hidden
// grid lines, the cells with their texts and styles, the recalculation on load and the cell names of the
// text extraction.
#include <algorithm>
#include <vector>

#include "compacttable/borderlines.h"
#include "compacttable/grid.h"
#include "edr/docprops.h"
#include "edr/editcallbacks.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "excel/table.h"
#include "pal/arraylist.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/memfault.h"
#include "properties/properties.h"
#include "ssheet/ssheet.h"
#include "compacttable/cellformat.h"
#include "xls_fixture.h"

namespace {

using namespace xls_test;

constexpr uint16_t kCalculate = 0x0002;

std::string formula(uint16_t row, uint16_t column, double cached, uint16_t flags, const std::string &tokens) {
  return record(0x0006, u16(row) + u16(column) + u16(15) + f64(cached) + u16(flags) + u32(0) +
                            u16(uint16_t(tokens.size())) + tokens);
}
// tRef of the value class, both parts relative.
std::string tRef(uint16_t row, uint8_t column) { return u8(0x44) + u16(row) + u16(uint16_t(column | 0xC000)); }
std::string tInt(uint16_t v) { return u8(0x1E) + u16(v); }
std::string boolErr(uint16_t row, uint16_t column, uint8_t value, uint8_t isError, uint16_t xfIndex = 15) {
  return record(0x0205, u16(row) + u16(column) + u16(xfIndex) + u8(value) + u8(isError));
}
// A cell XF with the border styles (left, right, top, bottom) and fill pattern.
std::string borderXf(uint8_t left, uint8_t right, uint8_t top, uint8_t bottom, uint8_t fill = 0, uint8_t align = 0) {
  uint16_t styles = uint16_t(left | right << 4 | top << 8 | bottom << 12);
  uint32_t colours = uint32_t(fill) << 26;
  return record(0x00E0, u16(0) + u16(0) + u16(0x0001) + u8(align) + u8(0) + u8(0) + u8(0) + u16(styles) +
                            u16(8 | 8 << 7) + u32(colours | 8 | 8 << 7) + u16(64 | 65 << 7));
}
std::string mergedCells(uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2) {
  return record(0x00E5, u16(1) + u16(r1) + u16(r2) + u16(c1) + u16(c2));
}
std::string window2(uint16_t options) { return record(0x023E, u16(options) + std::string(16, '\0')); }

// The document frees its grids through the model's table of grid operations.
const Edr_CompactTableServices kGrids = [] {
  Edr_CompactTableServices t = {};
  t.destroy = CompactTable_destroy;
  return t;
}();

class Tables : public XlsTest {
 protected:
  void SetUp() override {
    XlsTest::SetUp();
    Excel_installHooks(nullptr);  // the built-in builder
    Edr_Services_installCompactTable(&kGrids);
  }
  void TearDown() override {
    XlsTest::TearDown();
    Edr_Services_installCompactTable(nullptr);
  }
  // Imports a one-sheet workbook (extra XFs 16, 17, ... from the globals) and hands its grid to check.
  void table(const std::string &records, const std::function<void(CompactTable *)> &check,
             const std::string &globals = "") {
    ImportSeen s;
    bool checked = false;
    long err = importStream(workbook(globals, {{"S", records}}), &s, u"Workbook", [&](CompactTable_Workbook *wb) {
      ASSERT_NE(wb, nullptr);
      CompactTable *t = CompactTable_Workbook_getTableBySheetIndex(wb, 0);
      ASSERT_NE(t, nullptr);
      checked = true;
      check(t);
    });
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(checked);
  }
  static const CompactTable_CellData *cell(const CompactTable *t, int32_t row, int32_t column) {
    for (uint32_t i = 0; i < t->cells->count; i++)
      if (t->cells->cells[i].address.row == row && t->cells->cells[i].address.column == column)
        return &t->cells->cells[i];
    return nullptr;
  }
  static std::string text(const CompactTable *t, int32_t row, int32_t column) {
    const CompactTable_CellData *c = cell(t, row, column);
    return c != nullptr ? narrow(c->text) : "<none>";
  }
  // The line style at the cell index of the line.
  static int32_t styleAt(const CompactTable_BorderLine &line, int32_t index) {
    for (uint64_t s = 0; s < line.segmentCount; s++)
      if (line.segments[s].first <= index && index <= line.segments[s].last) return line.segments[s].style;
    return -1;
  }
  static uint16_t align(const CompactTable *t, const CompactTable_CellData *c) {
    void *rule = nullptr;
    ArrayListPtr_get(t->workbook->styleRules, c->rule, &rule);
    return rule != nullptr
               ? Edr_StyleRule_getPropertyValue(static_cast<Edr_StyleRule *>(rule), Edr_Style_PropertyType_TextAlign)
               : 0;
  }
};

TEST_F(Tables, GridSizeAndMeasures) {
  // Cells ending at row 5 and column 3 still give 30 rows and 10 columns; a 10-point font gives a character
  // width of 5,060; a hidden column has no width.
  std::string colinfo = record(0x007D, u16(1) + u16(1) + u16(3000) + u16(15) + u16(1) + u16(0));
  table(colinfo + number(5, 3, 1), [](CompactTable *t) {
    EXPECT_EQ(t->info->rowCount, 30);
    EXPECT_EQ(t->info->columnCount, 10);
    EXPECT_EQ(t->info->characterWidth, 5060);
    EXPECT_EQ(t->info->columnWidths[1], 0);
    EXPECT_EQ(t->info->columnWidthsFixed[1], 0);
    EXPECT_GT(t->info->columnWidthsFixed[0], 0);
    EXPECT_EQ(t->borderLines->rowLineCount, 31u);
    for (uint32_t i = 0; i < t->borderLines->rowLineCount; i++) EXPECT_GT(t->borderLines->rowLines[i].segmentCount, 0u);
  });
}

TEST_F(Tables, CellTextsAndAlignment) {
  // A General number is right-aligned, a boolean and an error centred, a text keeps the XF's alignment.
  std::string label = record(0x0204, u16(0) + u16(3) + u16(15) + xlString("abc"));
  table(number(0, 0, 2.5) + boolErr(0, 1, 1, 0) + boolErr(0, 2, 0x07, 1) + label, [](CompactTable *t) {
    EXPECT_EQ(text(t, 0, 0), "2.5");
    EXPECT_EQ(text(t, 0, 1), "TRUE");
    EXPECT_EQ(text(t, 0, 2), "#DIV/0!");
    EXPECT_EQ(text(t, 0, 3), "abc");
    EXPECT_EQ(align(t, cell(t, 0, 0)), Edr_Style_PropertyValue_Right);
    EXPECT_EQ(align(t, cell(t, 0, 1)), Edr_Style_PropertyValue_Center);
    EXPECT_EQ(align(t, cell(t, 0, 2)), Edr_Style_PropertyValue_Center);
    EXPECT_NE(align(t, cell(t, 0, 3)), Edr_Style_PropertyValue_Right);
    // Equal cells share one rule.
  });
  table(number(0, 0, 1) + number(1, 0, 2) + number(2, 0, 3),
        [](CompactTable *t) { EXPECT_EQ(cell(t, 0, 0)->rule, cell(t, 2, 0)->rule); });
}

TEST_F(Tables, EachXfFormatsItsCellsWithItsOwnFormatString) {
  // XFs 16 to 18 name three custom formats; cells of each, interleaved, print with their own one each time.
  auto format = [](uint16_t index, const std::string &text) {
    return record(0x041E, u16(index) + u16(uint16_t(text.size())) + u8(0) + text);
  };
  std::string globals = format(164, "0.00") + format(165, "dd/mm/yyyy") + format(166, "#,##0;(#,##0)") + xf(0, 164) +
                        xf(0, 165) + xf(0, 166);
  std::string cells;
  const double values[] = {1.5, 45000, 1234567, -2, 45001, -0.4, 2.25, 45002, -9876};
  for (uint16_t i = 0; i < 9; i++) cells += number(0, i, values[i], uint16_t(16 + i % 3));
  table(
      cells,
      [](CompactTable *t) {
        const char *expected[] = {"1.50", "15/03/2023", "1,234,567",  "-2.00",  "16/03/2023",
                                  "(0)",  "2.25",       "17/03/2023", "(9,876)"};
        for (int32_t i = 0; i < 9; i++) EXPECT_EQ(text(t, 0, i), expected[i]) << i;
      },
      globals);
}

TEST_F(Tables, RecalculationOnLoad) {
  // C1 = B1 * 2 comes before B1 = A1 + 1; both are flagged with a cached 0 and are evaluated in dependency
  // order. A formula calling a function without a handler (INDEX) keeps its cached value, and an unflagged
  // formula shows its cached value.
  std::string index = tRef(0, 0) + tInt(1) + u8(0x42) + u8(2) + u16(29);
  std::string records = number(0, 0, 5) + formula(0, 2, 0, kCalculate, tRef(0, 1) + tInt(2) + u8(0x05)) +
                        formula(0, 1, 0, kCalculate, tRef(0, 0) + tInt(1) + u8(0x03)) +
                        formula(0, 3, 7, kCalculate, index) + formula(0, 4, 9, 0, tRef(0, 0));
  table(records, [](CompactTable *t) {
    EXPECT_EQ(text(t, 0, 1), "6");
    EXPECT_EQ(text(t, 0, 2), "12");
    EXPECT_EQ(text(t, 0, 3), "7");
    EXPECT_EQ(text(t, 0, 4), "9");
  });
}

TEST_F(Tables, FunctionResultsReplaceStaleCachedValuesOnLoad) {
  // Each formula caches 0; flagged for calculation on load, the cells show what the functions give.
  const std::string abc = u8(0x17) + u8(3) + u8(0) + "abc";
  const std::string x = u8(0x17) + u8(1) + u8(0) + "x";
  const std::string len = abc + u8(0x41) + u16(32);
  const std::string andOf = u8(0x1D) + u8(1) + u8(0x1D) + u8(0) + u8(0x42) + u8(2) + u16(36);
  const std::string count = tInt(1) + tInt(2) + x + u8(0x42) + u8(3) + u16(0);
  const std::string dec2hex = tInt(255) + u8(0x41) + u16(392);
  // TODAY()+0 as a spreadsheet writes it: a volatile mark before the call.
  const std::string today = u8(0x19) + u8(0x01) + u16(0) + u8(0x41) + u16(221) + tInt(0) + u8(0x03);
  std::string records = formula(0, 0, 0, kCalculate, len) + formula(0, 1, 0, kCalculate, andOf) +
                        formula(0, 2, 0, kCalculate, count) + formula(0, 3, 0, kCalculate, dec2hex) +
                        formula(0, 4, 99, kCalculate | 1, today);
  table(records, [](CompactTable *t) {
    EXPECT_EQ(text(t, 0, 0), "3");
    EXPECT_EQ(text(t, 0, 1), "FALSE");
    EXPECT_EQ(text(t, 0, 2), "2");
    EXPECT_EQ(text(t, 0, 3), "FF");
    EXPECT_NE(text(t, 0, 4), "99");
  });
}

long collectText(void *data, int32_t, const char *utf8) {
  static_cast<std::vector<std::string> *>(data)->push_back(utf8);
  return 0;
}

TEST_F(Tables, TextOutputShowsFormulasCalculatedOnLoad) {
  // The text output writes cells as they are walked, before the grid is built: it shows the new values too.
  const std::string len = u8(0x17) + u8(3) + u8(0) + "abc" + u8(0x41) + u16(32);
  const std::string sum = tRef(0, 0) + tInt(1) + u8(0x03);
  std::string records = formula(0, 0, 0, kCalculate, len) + formula(0, 1, 7, kCalculate, sum) +
                        formula(0, 2, 9, 0, tRef(0, 0));
  const std::string file = compound(workbook("", {{"S", records}}));
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
  std::vector<std::string> texts;
  ASSERT_EQ(Edr_setTextOutputFunction(doc, collectText, &texts), 0);
  Url *u = urlOf(file);
  Ole_docFile *compoundFile = nullptr;
  ASSERT_EQ(Ole_docFile_open(u, &compoundFile, ctx_), 0);
  Url_destroy(u);
  EXPECT_EQ(Excel_translateFile(ctx_, nullptr, nullptr, compoundFile, doc, root), 0);
  Ole_docFile_close(&compoundFile);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  // LEN gives 3 and A1 + 1 gives 4; the unflagged formula keeps its cached 9.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "3"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "4"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "9"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "7"), texts.end());
}

TEST_F(Tables, Borders) {
  // XF 16: filled, no borders; XF 17: a thin bottom border; XF 18: a medium top border.
  // XF 19: a thin left border.
  std::string globals = borderXf(0, 0, 0, 0, 1) + borderXf(0, 0, 0, 1) + borderXf(0, 0, 2, 0) + borderXf(1, 0, 0, 0);
  // Column 1 of rows 8 to 21 alternates the left border and none: its line changes look on every row.
  std::string alternating;
  for (uint16_t r = 8; r <= 21; r++) alternating += record(0x0201, u16(r) + u16(1) + u16(r % 2 == 0 ? 19 : 15));
  std::string blank16 = record(0x0201, u16(0) + u16(0) + u16(16)) + record(0x0201, u16(0) + u16(1) + u16(16)) +
                        record(0x0201, u16(1) + u16(0) + u16(16)) + record(0x0201, u16(2) + u16(0) + u16(15));
  std::string stacked = record(0x0201, u16(4) + u16(0) + u16(17)) + record(0x0201, u16(5) + u16(0) + u16(15)) +
                        record(0x0201, u16(4) + u16(1) + u16(17)) + record(0x0201, u16(5) + u16(1) + u16(18));
  table(
      blank16 + stacked + alternating,
      [](CompactTable *t) {
        const CompactTable_BorderLines *l = t->borderLines;
        // Two filled cells side by side or one above the other: no line between them.
        EXPECT_EQ(styleAt(l->columnLines[1], 0), CompactTable_LineStyle_None);
        EXPECT_EQ(styleAt(l->rowLines[1], 0), CompactTable_LineStyle_None);
        // A filled cell beside an unfilled one: no vertical line; below an unfilled one: a grid line.
        EXPECT_EQ(styleAt(l->columnLines[2], 0), CompactTable_LineStyle_None);
        EXPECT_EQ(styleAt(l->rowLines[2], 0), CompactTable_LineStyle_Grid);
        // A bottom border over a cell without a top border shows; a top border of the lower cell wins.
        EXPECT_EQ(styleAt(l->rowLines[5], 0), CompactTable_LineStyle_Thin);
        EXPECT_EQ(styleAt(l->rowLines[5], 1), CompactTable_LineStyle_Medium);
        // Lines away from the cells are grid lines.
        EXPECT_EQ(styleAt(l->rowLines[20], 5), CompactTable_LineStyle_Grid);
        EXPECT_EQ(styleAt(l->columnLines[5], 20), CompactTable_LineStyle_Grid);
        for (int32_t r = 8; r <= 21; r++)
          EXPECT_EQ(styleAt(l->columnLines[1], r),
                    r % 2 == 0 ? CompactTable_LineStyle_Thin : CompactTable_LineStyle_Grid)
              << "row " << r;
        EXPECT_EQ(styleAt(l->columnLines[1], 22), CompactTable_LineStyle_Grid);
        // The runs of every line lie in the table's one block, no two lines sharing a run.
        ASSERT_NE(l->block, nullptr);
        std::vector<std::pair<const CompactTable_LineSegment *, uint64_t>> slices;
        for (const auto &[lines, count] :
             {std::pair{l->rowLines, l->rowLineCount}, {l->columnLines, l->columnLineCount}})
          for (uint32_t i = 0; i < count; i++) {
            EXPECT_EQ(lines[i].inBlock, 1);
            ASSERT_GT(lines[i].segmentCount, 0u);
            slices.emplace_back(lines[i].segments, lines[i].segmentCount);
          }
        std::sort(slices.begin(), slices.end());
        EXPECT_EQ(slices.front().first, l->block);
        for (size_t i = 0; i + 1 < slices.size(); i++)
          EXPECT_LE(slices[i].first + slices[i].second, slices[i + 1].first);
      },
      globals);
}

TEST_F(Tables, MergedAreasAndHiddenGridLines) {
  table(number(0, 0, 1) + mergedCells(0, 2, 0, 2), [](CompactTable *t) {
    const CompactTable_BorderLines *l = t->borderLines;
    for (int32_t i = 0; i <= 2; i++) {
      EXPECT_EQ(styleAt(l->columnLines[1], i), CompactTable_LineStyle_None);
      EXPECT_EQ(styleAt(l->rowLines[2], i), CompactTable_LineStyle_None);
    }
    EXPECT_EQ(styleAt(l->columnLines[3], 0), CompactTable_LineStyle_Grid);
    // The lines the merge rewrote left the shared block for arrays of their own.
    EXPECT_EQ(l->columnLines[1].inBlock, 0);
    EXPECT_EQ(l->columnLines[3].inBlock, 1);
    EXPECT_EQ(t->cells->mergeCount, 1);
  });
  // Grid lines hidden (WINDOW2 bit 1 clear): the top line keeps its grid runs in colour 9, the others go.
  table(number(0, 0, 1) + window2(0x0010), [](CompactTable *t) {
    const CompactTable_BorderLines *l = t->borderLines;
    EXPECT_EQ(styleAt(l->rowLines[0], 3), CompactTable_LineStyle_Grid);
    EXPECT_EQ(l->rowLines[0].segments[0].colourIndex, Excel_HiddenGridColour);
    EXPECT_EQ(styleAt(l->rowLines[3], 3), CompactTable_LineStyle_None);
    EXPECT_EQ(styleAt(l->columnLines[3], 3), CompactTable_LineStyle_None);
  });
}

// Areas that overlap, repeat and reach past the grid clear each inner line where any of them covers it,
// and nowhere else; the rows they cover fill at least to their first column.
TEST_F(Tables, OverlappingMergedAreasClearTheirInnerLines) {
  std::string areas = mergedCells(0, 4, 0, 2) + mergedCells(2, 6, 1, 3) + mergedCells(0, 4, 0, 2) +
                      mergedCells(8, 8, 8, 8) + mergedCells(9, 0xFFFF, 5, 6);
  table(number(0, 0, 1) + areas, [](CompactTable *t) {
    const CompactTable_BorderLines *l = t->borderLines;
    const int32_t none = CompactTable_LineStyle_None, grid = CompactTable_LineStyle_Grid;
    // Column lines: by line, the first rows of the grid as cleared (none) or left (grid).
    const std::vector<std::pair<int32_t, std::vector<int32_t>>> columns = {
        {1, {none, none, none, none, none, grid, grid, grid}},
        {2, {none, none, none, none, none, none, none, grid}},
        {3, {grid, grid, none, none, none, none, none, grid}},
        {4, {grid, grid, grid, grid, grid, grid, grid, grid}},
    };
    for (const auto &[x, want] : columns)
      for (size_t r = 0; r < want.size(); r++) EXPECT_EQ(styleAt(l->columnLines[x], int32_t(r)), want[r]) << x << " " << r;
    // Row lines: by line, columns 0 to 4.
    const std::vector<std::pair<int32_t, std::vector<int32_t>>> rows = {
        {1, {none, none, none, grid, grid}}, {3, {none, none, none, none, grid}}, {5, {grid, none, none, none, grid}},
        {7, {grid, grid, grid, grid, grid}}, {8, {grid, grid, grid, grid, grid}},
    };
    for (const auto &[y, want] : rows)
      for (size_t c = 0; c < want.size(); c++) EXPECT_EQ(styleAt(l->rowLines[y], int32_t(c)), want[c]) << y << " " << c;
    // The area past the grid's last row is cut at it.
    int32_t last = t->info->rowCount - 1;
    EXPECT_EQ(styleAt(l->columnLines[6], last), none);
    EXPECT_EQ(styleAt(l->rowLines[last], 5), none);
    EXPECT_EQ(styleAt(l->columnLines[6], 8), grid);
    EXPECT_GE(t->info->rows[6].fillExtent, 2);
    EXPECT_GE(t->info->rows[2].fillExtent, 4);
    EXPECT_GE(t->info->rows[last].fillExtent, 6);
  });
}

TEST_F(Tables, EmptyWorkbookShowsABlankGrid) {
  table("", [](CompactTable *t) {
    EXPECT_EQ(t->info->rowCount, 30);
    EXPECT_EQ(t->cells->count, 0u);
  });
}

struct Inserted {
  int32_t at = -1, count = 0;
};
Inserted &inserted() {
  static Inserted i;
  return i;
}

TEST_F(Tables, EditCallbacks) {
  // The selection covers rows 3 to 5 and columns 1 to 2: three rows go in at row 3, two columns at column 1.
  Edr_TableEditServices services{};
  services.selGetTableColumnRow = [](Edr *, Edr_Object **table, int32_t *c1, int32_t *r1, int32_t *c2,
                                     int32_t *r2) -> long {
    *table = nullptr;
    *c1 = 1, *r1 = 3, *c2 = 2, *r2 = 5;
    return 0;
  };
  auto add = [](Edr *, Edr_Object *, int32_t at, int32_t count) -> long {
    inserted() = {at, count};
    return 0;
  };
  services.addRow = add;
  services.addColumn = add;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
  ASSERT_EQ(addDocumentCallbacks(doc), 0);
  Edr_DocumentEditCallbacks t{};
  ASSERT_EQ(Edr_getDocumentEditCallback(doc, &t), 0);
  uint32_t unit = 0, changed = 0;
  ASSERT_NE(t.selectionDefaultUnit, nullptr);
  EXPECT_EQ(t.selectionDefaultUnit(&unit), 0);
  EXPECT_EQ(unit, 3u);
  // Without the editing layer the operations are not offered.
  EXPECT_EQ(t.insertTableRow(doc, 0, &changed), edr_edit::kNoEditOperation);
  Edr_Services_installTableEdit(&services);
  EXPECT_EQ(t.insertTableRow(doc, 0, &changed), 0);
  EXPECT_EQ(inserted().at, 3);
  EXPECT_EQ(inserted().count, 3);
  EXPECT_EQ(t.insertTableColumn(doc, 0, &changed), 0);
  EXPECT_EQ(inserted().at, 1);
  EXPECT_EQ(inserted().count, 2);
  Edr_Services_installTableEdit(nullptr);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
}

// The table-validation debug flag: with it on, the cells stored for a sheet are checked against their
// cell-format entries, and an entry whose XF disagrees with its cell's makes the check dump the structure.
std::string g_dumped;
bool g_staleEntry = false;
Excel_Hooks g_builtIn;

// The built-in table insertion, with an entry at A1 for another XF than the blank cell's own when asked.
long insertWithStaleEntry(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t number, uint32_t visibility) {
  if (g_staleEntry) {
    auto *entry = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
    if (entry == nullptr) return 1;
    entry->xfIndex = 16;
    entry->kind = CompactTable_Value_Double;
    entry->sharedString = -1;
    auto *list = static_cast<ArrayListPtr *>(sheet->cellFormats);
    long err = CompactTable_appendFormat(&list, entry, nullptr);
    sheet->cellFormats = list;
    if (err != 0) return err;
  }
  return g_builtIn.tableInsert(context, sheet, number, visibility);
}

TEST_F(Tables, ValidationFlagChecksTheStoredCells) {
  Excel_installHooks(nullptr);
  g_builtIn = *Excel_getHooks();
  Excel_Hooks hooks = g_builtIn;
  hooks.tableInsert = insertWithStaleEntry;
  Excel_installHooks(&hooks);
  Pal_Debug_setObserver([](const char *text) { g_dumped += text; });
  struct Case {
    uint32_t flag;
    bool stale;
    bool dumps;
  } cases[] = {{0, false, false}, {0, true, false}, {1, false, false}, {1, true, true}};
  for (const Case &c : cases) {
    // The flag is read when the engine starts.
    Pal_Properties_setInt(ctx_, ctx_->properties, SSheet_Key_ValidateTables, c.flag, 0);
    SSheet_finalise(ctx_);
    ASSERT_EQ(SSheet_initialise(ctx_), 0);
    EXPECT_EQ(SSheet_validatesTables(ctx_), static_cast<int>(c.flag));
    g_staleEntry = c.stale;
    g_dumped.clear();
    table(record(0x0201, u16(0) + u16(0) + u16(15)) + record(0x0203, u16(1) + u16(0) + u16(15) + f64(2.5)),
          [](CompactTable *t) { EXPECT_EQ(t->cells->count, 2u); });
    EXPECT_EQ(g_dumped.find("*Mismatch*") != std::string::npos, c.dumps) << c.flag << c.stale << "\n" << g_dumped;
  }
  Pal_Debug_setObserver(nullptr);
  g_staleEntry = false;
  Pal_Properties_setInt(ctx_, ctx_->properties, SSheet_Key_ValidateTables, 0, 0);
}

TEST(CellNames, ColumnLettersAndRow) {
  struct Case {
    int32_t row, column;
    std::string name;
  } cases[] = {{0, 0, "A1"},
               {0, 25, "Z1"},
               {0, 27, "AB1"},
               {0, 701, "ZZ1"},
               {0, 702, "AAA1"},
               {9, 2, "C10"},
               {65535, 255, "IV65536"},
               {99, 0, "A100"},
               {2147483646, 16383, "XFD2147483647"},
               {-1, 0, "A0"}};
  for (const Case &c : cases) {
    char16_t name[16];
    Excel_cellName(c.row, c.column, name);
    EXPECT_EQ(narrow(name), c.name);
  }
}

TEST(Lines, OptimizeAndEmpty) {
  Excel_BorderEdge edges[5] = {{22, 14, 0, 0}, {22, 14, 0, 0}, {8, 1, 0, 0}, {8, 1, 0, 0}, {22, 14, 0, 0}};
  CompactTable_BorderLine line{};
  ASSERT_EQ(optimizeLines(edges, 5, &line), 0);
  ASSERT_EQ(line.segmentCount, 3u);
  EXPECT_EQ(line.segments[1].first, 2);
  EXPECT_EQ(line.segments[1].last, 3);
  EXPECT_EQ(line.segments[1].style, 1);
  Pal_Mem_free(line.segments);
}

// A line across a long sheet keeps only the runs it has: each field of an edge starts a run of its own,
// and the line's memory is sized by its runs, not by its cells.
TEST(Lines, LongLineHoldsItsRunsOnly) {
  constexpr uint32_t kCells = 6000;
  std::vector<Excel_BorderEdge> edges(kCells, Excel_BorderEdge{22, 14, 0, 0});
  const Excel_BorderEdge changed[] = {{8, 14, 0, 0}, {22, 1, 0, 0}, {22, 14, 45, 0}, {22, 14, 0, 45}};
  for (uint32_t i = 0; i < 4; i++)
    for (uint32_t c = 1000 * (i + 1); c < 1000 * (i + 1) + 10; c++) edges[c] = changed[i];
  CompactTable_BorderLine line{};
  uint64_t before = Pal_MemFault_liveBytes();
  ASSERT_EQ(optimizeLines(edges.data(), kCells, &line), 0);
  uint64_t held = Pal_MemFault_liveBytes() - before;
  ASSERT_EQ(line.segmentCount, 9u);
  for (uint32_t i = 0; i < 4; i++) {
    const CompactTable_LineSegment &run = line.segments[1 + 2 * i];
    EXPECT_EQ(run.first, int32_t(1000 * (i + 1)));
    EXPECT_EQ(run.last, int32_t(1000 * (i + 1) + 9));
    EXPECT_EQ(run.colourIndex, changed[i].colour);
    EXPECT_EQ(run.style, changed[i].style);
    EXPECT_EQ(run.startRotation, changed[i].firstAngle);
    EXPECT_EQ(run.endRotation, changed[i].secondAngle);
  }
  EXPECT_EQ(line.segments[8].last, int32_t(kCells - 1));
  EXPECT_LE(held, 9 * sizeof(CompactTable_LineSegment) + 64);
  Pal_Mem_free(line.segments);

  // An empty line still gets its (empty) run list.
  CompactTable_BorderLine empty{};
  ASSERT_EQ(optimizeLines(edges.data(), 0, &empty), 0);
  EXPECT_EQ(empty.segmentCount, 0u);
  EXPECT_NE(empty.segments, nullptr);
  Pal_Mem_free(empty.segments);
}

}  // namespace
