// What a grid holds address by address: the content array, the grid's section text, the destruction of a
// grid with everything it owns, and the dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compacttable/address.h"
#include "compacttable/borderlines.h"
#include "compacttable/cellformat.h"
#include "compacttable/dump.h"
#include "compacttable/fill.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/tables.h"
#include "ct_fixture.h"
#include "pal/arraylist.h"
#include "pal/context.h"
#include "pal/memfault.h"
#include "pal/thread.h"

namespace {

using cttest::Sheet;
using cttest::Workbook;

// The record comes zero-filled from Pal_Mem_calloc, and the tests hand it to the grid's formula
// list, which then owns it. sharedIndex must be set by hand, because the zero fill would otherwise
// read as index 0 and not as "none".
CompactTable_CellFormula *formulaAt(int32_t row, int32_t column) {
  auto *f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  f->address = {row, column};
  f->sharedIndex = -1;
  return f;
}

// Builds an integer format whose value encodes its own address: row 12, column 35 gives 12035.
// That is unique while columns stay below 1000, so a test can tell from the value alone whether an
// entry got the right format. Callers that need another kind overwrite kind and value afterwards.
CompactTable_CellFormat *formatAt(uint32_t row, uint32_t column) {
  auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
  e->row = row;
  e->column = column;
  e->kind = CompactTable_Value_Integer;
  e->value.integer = static_cast<int32_t>(row * 1000 + column);
  e->sharedString = -1;
  return e;
}

// A grid of 1,000 rows and 100 columns: cells at even columns, formulas at every third column and formats at
// every fifth, most of them at addresses without a cell; the formats appended back to front.
void fillLargeGrid(Sheet &s) {
  // The counts the callers expect hold only if the grid starts without cells. An ASSERT_ in this
  // helper returns from the helper alone, which is why it has to return void.
  ASSERT_EQ(s->cells->count, 0u);
  for (int32_t r = 0; r < 1000; r++)
    for (int32_t c = 0; c < 100; c += 2) ASSERT_NE(s.cell(r, c), nullptr);
  // Columns 0, 3 and so on up to 99, so 34 formulas in each row; those at odd columns have no cell
  // beneath them.
  for (int32_t r = 0; r < 1000; r++)
    for (int32_t c = 0; c < 100; c += 3) ASSERT_EQ(CompactTable_addFormulaToList(&s->formulas, formulaAt(r, c)), 0);
  // Starts at (999, 95) and ends at (0, 0), so each new format belongs ahead of all those already
  // in the list.
  for (int32_t r = 999; r >= 0; r--)
    for (int32_t c = 95; c >= 0; c -= 5)
      ASSERT_EQ(CompactTable_appendFormat(&s->cellFormats, formatAt(r, c), nullptr), 0);
}

// Fills the three sources with overlapping column patterns, builds the array once and checks each
// entry against the arithmetic of its own address. The address alone decides which of the three
// pointers must be set.
TEST(ContentArray, EveryAddressWithACellFormulaOrFormatHasOneEntryInOrder) {
  Sheet s(1000, 100);
  fillLargeGrid(s);
  ASSERT_EQ(CompactTable_FillContentArray(s.get()), 0);
  ArrayListPtr *content = s->contentArray;
  ASSERT_NE(content, nullptr);
  int32_t expected = 0;
  // Counts a column once however many of the three patterns hit it. Columns 0 to 99 give 50 + 34 +
  // 20 hits, less 17, 10 and 7 for the pairs, plus 4 for the columns in all three: 74 a row, or
  // 74,000 entries.
  for (int32_t c = 0; c < 100; c++) expected += c % 2 == 0 || c % 3 == 0 || c % 5 == 0;
  ASSERT_EQ(content->count, expected * 1000);
  const CompactTable_ContentEntry *previous = nullptr;
  for (int32_t i = 0; i < content->count; i++) {
    const auto *e = static_cast<const CompactTable_ContentEntry *>(content->items[i]);
    int32_t r = e->address.row, c = e->address.column;
    if (previous != nullptr) {
      // Strictly less, so this rules out two entries for one address as well as a wrong order.
      ASSERT_LT(CompactTable_CellAddress_compareAddress(&previous->address, &e->address), 0) << "at entry " << i;
    }
    previous = e;
    // Comparing the two truth values tests both directions: a pointer missing where the pattern
    // has one fails, and so does a pointer where the pattern has none.
    ASSERT_EQ(e->cell != nullptr, c % 2 == 0) << r << ", " << c;
    ASSERT_EQ(e->formula != nullptr, c % 3 == 0) << r << ", " << c;
    ASSERT_EQ(e->cellFormat != nullptr, c % 5 == 0) << r << ", " << c;
    if (e->cell != nullptr) {
      ASSERT_EQ(e->cell->address.row, r);
      ASSERT_EQ(e->cell->address.column, c);
    }
    if (e->formula != nullptr) {
      ASSERT_EQ(e->formula->address.column, c);
    }
    if (e->cellFormat != nullptr) {
      // Recomputes the number that formatAt stored, which proves that the format came from this
      // very address.
      ASSERT_EQ(e->cellFormat->value.integer, r * 1000 + c);
    }
  }
  // Built again, it replaces the first.
  ASSERT_EQ(CompactTable_FillContentArray(s.get()), 0);
  // The same count as before shows that the second build did not add its entries to the first
  // array's.
  EXPECT_EQ(s->contentArray->count, expected * 1000);
}

// Four formats and one cell go in, but only four entries come out, because the cell and the format
// at (2, 2) share one.
TEST(ContentArray, AFormatListOutOfOrderStillGivesASortedArray) {
  Sheet s(10, 10);
  s.cell(2, 2);
  ASSERT_EQ(CompactTable_appendFormat(&s->cellFormats, formatAt(0, 0), nullptr), 0);
  // Appended past the sorting append, as an importer does before it sorts.
  for (uint32_t r : {5u, 1u, 2u}) ASSERT_EQ(ArrayListPtr_add(s->cellFormats, formatAt(r, 2)), 0);
  ASSERT_EQ(CompactTable_FillContentArray(s.get()), 0);
  std::vector<int32_t> rows;
  for (int32_t i = 0; i < s->contentArray->count; i++)
    rows.push_back(static_cast<CompactTable_ContentEntry *>(s->contentArray->items[i])->address.row);
  EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2, 5}));
  // Index 2 holds row 2 once the order 0, 1, 2, 5 is confirmed. Both pointers being set shows that
  // the late format was joined to the cell and did not get an entry of its own.
  auto *two = static_cast<CompactTable_ContentEntry *>(s->contentArray->items[2]);
  EXPECT_NE(two->cell, nullptr);
  EXPECT_NE(two->cellFormat, nullptr);
}

// Having no rows or no columns counts as success with a null array, while a null grid is an error.
// Callers therefore have to test contentArray even after a result of 0.
TEST(ContentArray, AGridWithoutRowsOrColumnsHasNone) {
  Sheet noRows(0, 5), noColumns(5, 0);
  noRows.cell(0, 0);
  EXPECT_EQ(CompactTable_FillContentArray(noRows.get()), 0);
  EXPECT_EQ(noRows->contentArray, nullptr);
  EXPECT_EQ(CompactTable_FillContentArray(noColumns.get()), 0);
  EXPECT_EQ(noColumns->contentArray, nullptr);
  EXPECT_EQ(CompactTable_FillContentArray(nullptr), compacttable_err::kMissingArgument);
}

// Makes the first allocation fail, then the second, and so on until a build needs fewer than n
// allocations and succeeds. Each failing pass must report kNoMemory and give back what it had
// taken.
TEST(ContentArray, RunningOutOfMemoryAnywhereLeavesNoArray) {
  Sheet s(40, 10);
  for (int32_t r = 0; r < 40; r++) {
    s.cell(r, 1);
    ASSERT_EQ(CompactTable_addFormulaToList(&s->formulas, formulaAt(r, 3)), 0);
    ASSERT_EQ(CompactTable_appendFormat(&s->cellFormats, formatAt(static_cast<uint32_t>(r), 1), nullptr), 0);
  }
  for (uint64_t n = 1;; n++) {
    // Measured anew in each pass and before arming, so the later comparison covers this one call
    // only.
    uint64_t before = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    long err = CompactTable_FillContentArray(s.get());
    // Disarming returns a count that reaches n only if the planned failure came up. Below n the
    // build ran undisturbed, which ends the loop; it also has to happen before the checks so that
    // they run with no failure pending.
    bool reached = Pal_MemFault_disarm() >= n;
    if (!reached) {
      ASSERT_EQ(err, 0);
      // Two entries for each of the 40 rows: the cell and the format share column 1, and the
      // formula stands alone at column 3.
      EXPECT_EQ(s->contentArray->count, 80);
      break;
    }
    ASSERT_EQ(err, compacttable_err::kNoMemory) << n;
    EXPECT_EQ(s->contentArray, nullptr);
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << "at failure " << n;
  }
}

// The worker asks for its own shutdown before it starts the build, so the stop request is certain
// to be pending and the outcome does not depend on timing between threads.
TEST(ContentArray, AStoppedWorkerGetsItsStopCodeAndNoArray) {
  WenaxContext *ctx = Wenax_newContext();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(Pal_Thread_initialise(ctx), 0);
  Sheet s(1000, 100);
  fillLargeGrid(s);
  struct Run {
    CompactTable *table;
    // Starts at -1, which is neither success nor the expected 51, so a worker that never ran would
    // be noticed.
    long result;
  } run = {s.get(), -1};
  Pal_Thread *thread = nullptr;
  ASSERT_EQ(Pal_Thread_create(
                ctx, &thread, 0,
                [](void *p) {
                  // The lambda captures nothing, as it has to convert to a plain function pointer;
                  // the grid and the result travel through the void pointer.
                  auto *r = static_cast<Run *>(p);
                  Pal_Thread_shutdown(Pal_Thread_self());
                  r->result = CompactTable_FillContentArray(r->table);
                },
                &run, "content", 0),
            0);
  // The join has to come before run.result is read, and it also keeps run, a local of this test,
  // alive for as long as the worker uses it.
  ASSERT_EQ(Pal_Thread_join(thread), 0);
  EXPECT_EQ(run.result, 51);
  EXPECT_EQ(s->contentArray, nullptr);
  Pal_Thread_finalise(ctx);
  Pal_Mem_free(ctx);
}

// What a section-text walk receives: the texts, and a line feed for each line.
struct Collected {
  std::string text;
  // Number of the call that fails, counted from 1. The counter is raised before the comparison, so
  // the default 0 never matches.
  int failAt = 0;
  // Shared by both callbacks, so it gives the position in the whole walk and not among texts or
  // lines alone.
  int calls = 0;
};
// The text comes with a length, so it is copied into a string first to give the converter a
// terminated one. The error 77 differs from collectLine's 78, which lets a test see which callback
// stopped the walk.
long collectText(void *w, const char16_t *text, size_t length) {
  auto *c = static_cast<Collected *>(w);
  if (++c->calls == c->failAt) return 77;
  c->text += cttest::str(std::u16string(text, length).c_str());
  return 0;
}
long collectLine(void *w) {
  auto *c = static_cast<Collected *>(w);
  if (++c->calls == c->failAt) return 78;
  c->text += "\n";
  return 0;
}

TEST(SectionText, TheSheetNameThenEachRowsCellsOnALine) {
  Workbook wb(1);
  Sheet s(2, 3, wb.get(), u"Costs");
  s.textCell(0, 0, "Item");
  s.textCell(0, 1, "Price");
  s.cell(0, 2);  // empty: adds nothing
  s.textCell(1, 0, "Tea");
  CompactTable_CellData *rich = s.textCell(1, 2, "1.");
  auto *piece = static_cast<CompactTable_CellData *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellData)));
  piece->type = CompactTable_CellType_Text;
  piece->text = cttest::text("50");
  // Linked behind the first piece, so the cell's text is "1." followed by "50" and comes out as
  // "1.50" with nothing between. The grid frees the chained piece along with the cell.
  rich->next = piece;
  Collected out;
  ASSERT_EQ(CompactTable_getSectionText(s.get(), collectText, collectLine, &out), 0);
  EXPECT_EQ(out.text, "Costs\nItemPrice\nTea1.50\n");
  // A hidden sheet's name is left out; a grid without a workbook has only its rows.
  CompactTable_Workbook_getWorksheetFromTable(wb.get(), s.get())->visibility = CompactTable_Visibility_Hidden;
  out = {};
  ASSERT_EQ(CompactTable_getSectionText(s.get(), collectText, collectLine, &out), 0);
  EXPECT_EQ(out.text, "ItemPrice\nTea1.50\n");
  // Only the last of three rows has a cell, and the result is a single line: rows without cells
  // produce no line feed.
  Sheet loose(3, 3);
  loose.textCell(2, 2, "x");
  out = {};
  ASSERT_EQ(CompactTable_getSectionText(loose.get(), collectText, collectLine, &out), 0);
  EXPECT_EQ(out.text, "x\n");
  // The sheet is still hidden here, so the walk's first calls are "Item", "Price" and then the
  // line feed. That is why the third failure carries the line callback's 78. The empty cell at (0,
  // 2) must not cause a call, or the third would be a text.
  for (int failAt : {1, 2, 3}) {
    SCOPED_TRACE(failAt);
    out = {};
    out.failAt = failAt;
    long err = CompactTable_getSectionText(s.get(), collectText, collectLine, &out);
    EXPECT_EQ(err, failAt == 3 ? 78 : 77) << "the first error ends the walk";
    EXPECT_EQ(out.calls, failAt);
  }
}

// The owner keys of two groups of attached objects, counting their calls.
int tableKeyCalls = 0, noteKeyCalls = 0;
// The function's address is the key the objects are attached under, and the function itself is
// called for each of them when the grid is destroyed.
void tableKey(CompactTable_AttachedObject *) { tableKeyCalls++; }
void noteKey(CompactTable_AttachedObject *) { noteKeyCalls++; }

// Gives the grid one of nearly each kind of memory it can own, destroys it and compares the live
// byte count with the one taken beforehand. A new owned field should be filled in here too, since
// a leak shows only for what the test allocates.
TEST(GridDestroy, AFullGridGoesWithEverythingItOwnsAndLeavesItsWorkbook) {
  Workbook wb(1);
  CompactTable_SharedString shared = {};
  shared.text = cttest::text("shared");
  int32_t index = -1;
  ASSERT_EQ(CompactTable_SharedStrings_addString(wb.get(), &shared, &index), 0);
  // Taken after the shared string is added, because that belongs to the workbook and survives the
  // grid, but before the sheet is made, so that the sheet's own memory counts as well.
  uint64_t before = Pal_MemFault_liveBytes();
  Sheet s(20, 10, wb.get(), u"Full");
  // Texts: own, chained and shared.
  CompactTable_CellData *rich = s.textCell(0, 0, "rich ");
  auto *piece = static_cast<CompactTable_CellData *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellData)));
  piece->type = CompactTable_CellType_Text;
  piece->text = cttest::text("text");
  rich->next = piece;
  CompactTable_CellData *sharedCell = s.cell(1, 0);
  sharedCell->type = CompactTable_CellType_SharedString;
  sharedCell->sharedString = index;
  // Borrowed from the workbook's shared strings and not a copy. Destroying the grid must leave it
  // alone, which the read of "shared" after the destruction confirms.
  sharedCell->text = const_cast<char16_t *>(CompactTable_SharedString_getString(wb.get(), index));
  CompactTable_MergeArea merge = {0, 3, 2, 4};
  ASSERT_EQ(CompactTable_storeMergeArea(s.get(), &merge), 0);
  // Runs down column 5 to row 1048575, far past the grid's 20 rows.
  CompactTable_DefaultCellInfo range = {{0, 5}, {1048575, 5}, 3};
  ASSERT_EQ(CompactTable_addDefaultCellInfo(s.get(), &range), 0);
  // Formulas: bytecode with a range and a data table's input cells, and a text.
  CompactTable_CellFormula *array = formulaAt(2, 1);
  array->buffer.bytecode = static_cast<uint8_t *>(Pal_Mem_malloc(6));
  array->length = 6;
  array->kind = CompactTable_Formula_Array;
  array->range = static_cast<CompactTable_MergeArea *>(Pal_Mem_calloc(1, sizeof(CompactTable_MergeArea)));
  CompactTable_CellFormula *dataTable = formulaAt(2, 2);
  dataTable->kind = CompactTable_Formula_DataTable;
  dataTable->firstInput = static_cast<CompactTable_CellAddress *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellAddress)));
  CompactTable_CellFormula *text = formulaAt(2, 3);
  // The length field holds a marker here and not a byte count; it tells that the buffer is text
  // and not bytecode.
  text->length = CompactTable_FormulaLength_Text;
  text->buffer.text = static_cast<char *>(Pal_Mem_malloc(3));
  // Three bytes: two characters and the terminator.
  std::memcpy(text->buffer.text, "A1", 3);
  for (CompactTable_CellFormula *f : {array, dataTable, text})
    ASSERT_EQ(CompactTable_addFormulaToList(&s->formulas, f), 0);
  // Formats: an error text and a rich string of the entry's own with runs and phonetic data.
  CompactTable_CellFormat *error = formatAt(3, 0);
  error->kind = CompactTable_Value_Text;
  error->value.text = static_cast<char *>(Pal_Mem_malloc(5));
  std::memcpy(error->value.text, "#N/A", 5);
  CompactTable_CellFormat *own = formatAt(3, 1);
  own->kind = CompactTable_Value_RichString;
  // formatAt has already written the integer 3001 into value, so the rich string is cleared before
  // its pointers are set; leftovers there could be taken for pointers to free.
  own->value.richString = {};
  own->value.richString.text = cttest::text("own");
  own->value.richString.runCount = 1;
  own->value.richString.runs = static_cast<CompactTable_TextRun *>(Pal_Mem_calloc(1, sizeof(CompactTable_TextRun)));
  own->value.richString.phonetic =
      static_cast<CompactTable_Phonetic *>(Pal_Mem_calloc(1, sizeof(CompactTable_Phonetic)));
  own->value.richString.phonetic->text = cttest::text("o");
  for (CompactTable_CellFormat *e : {error, own}) ASSERT_EQ(CompactTable_appendFormat(&s->cellFormats, e, nullptr), 0);
  // Segments on a row line and a column line.
  for (CompactTable_BorderLine *line : {&s->borderLines->rowLines[3], &s->borderLines->columnLines[10]}) {
    // Index 10 on the column side is the line after the last of the ten columns, which are
    // numbered 0 to 9. The arrays come from Pal_Mem_calloc because the grid releases them.
    line->segments = static_cast<CompactTable_LineSegment *>(Pal_Mem_calloc(2, sizeof(CompactTable_LineSegment)));
    line->segmentCount = 2;
  }
  // Tables and a pivot table.
  CompactTable_TblStyle *style = nullptr;
  ASSERT_EQ(CompactTable_Tbl_addStyle(s.get(), CompactTable_TblStyle_Custom, u"Style", &style), 0);
  ASSERT_EQ(CompactTable_Tbl_addStyleElement(style, CompactTable_TblElement_WholeTable, 0, 0), 0);
  CompactTable_CellAddress first = {10, 0}, last = {15, 4};
  ASSERT_EQ(CompactTable_Tbl_addInfo(s.get(), u"Style", 0, &first, &last, nullptr), 0);
  CompactTable_Tbl_Pivot *pivot = nullptr;
  ASSERT_EQ(CompactTable_Tbl_Pivot_create(1, 1, 0, 0, 1, 1, 1, 1, 1, 0, &pivot), 0);
  int32_t rows[] = {12, 13};
  CompactTable_CellAddress cells[] = {{12, 1}, {13, 1}};
  ASSERT_EQ(CompactTable_Tbl_Pivot_addRowSubTotals(pivot, 0, 2, rows, 10), 0);
  ASSERT_EQ(CompactTable_Tbl_Pivot_addTabularRowHeadings(pivot, 1, 2, cells, &first), 0);
  ASSERT_EQ(CompactTable_Tbl_Pivot_addBlankRows(pivot, 2, cells, &first), 0);
  // Passing the pivot by address hands it to the grid. The test never frees it, so the final byte
  // count would be off if the grid did not.
  ASSERT_EQ(CompactTable_Tbl_addInfo(s.get(), u"Style", 0, &first, &last, &pivot), 0);
  // Objects under two keys, and the content array.
  tableKeyCalls = noteKeyCalls = 0;
  const char data[] = "object data";
  for (int i = 0; i < 2; i++)
    ASSERT_EQ(CompactTable_attachObject(s.get(), tableKey, first, last, data, sizeof(data)), 0);
  ASSERT_EQ(CompactTable_attachObject(s.get(), noteKey, first, first, nullptr, 0), 0);
  CompactTable_attachedObject_setTableDestructor(s.get(), tableKey, 0);
  // Built last, so that it covers all the cells, formulas and formats above and is itself among
  // the things to be released.
  ASSERT_EQ(CompactTable_FillContentArray(s.get()), 0);
  // Proves that the sheet can be found now; without this, the null result after the destruction
  // would mean little.
  ASSERT_NE(CompactTable_Workbook_getWorksheetByName(wb.get(), u"Full"), nullptr);

  // release gives up the fixture's hold on the grid, so that it is not destroyed a second time
  // when s goes out of scope.
  CompactTable_destroy(s.release());
  EXPECT_EQ(tableKeyCalls, 2);
  EXPECT_EQ(noteKeyCalls, 1);
  EXPECT_EQ(CompactTable_Workbook_getWorksheetByName(wb.get(), u"Full"), nullptr) << "its sheet is gone";
  EXPECT_EQ(cttest::str(CompactTable_SharedString_getString(wb.get(), index)), "shared") << "the table's text stays";
  EXPECT_EQ(Pal_MemFault_liveBytes(), before) << "everything the grid took is back";
}

TEST(GridDestroy, AGridOutlivingItsWorkbookDestroysCleanly) {
  // On the heap so that it can go first. As a plain local declared before the sheet, it would
  // outlive the sheet.
  auto *wb = new Workbook(1);
  Sheet s(2, 2, wb->get());
  delete wb;
  // The workbook clears the grid's pointer as it goes, so the grid's own destruction at the end of
  // the scope has no dangling workbook to follow.
  EXPECT_EQ(s->workbook, nullptr);
}

// The dump of a grid, read back from a temporary file.
std::string dumpOf(CompactTable *table) {
  FILE *f = std::tmpfile();
  // EXPECT_ and not ASSERT_, since a fatal assertion cannot be used in a function that returns a
  // value; the null check after it does the early return.
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return {};
  CompactTable_dump(f, table, 2);
  std::fflush(f);
  // A stream opened for update must be flushed or repositioned between writing and reading, and
  // the reading has to start at the beginning.
  std::rewind(f);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;) out.append(buffer, n);
  std::fclose(f);
  return out;
}

TEST(GridDump, NamesEachPartOfTheGrid) {
  Workbook wb(1);
  CompactTable_XF filled = {};
  filled.fls = 1;
  // Marks the colour as given directly, so rgbFore supplies it and not a palette index.
  filled.icvFore = CompactTable_ColourIndex_Direct;
  filled.rgbFore = 0xFF0000FF;
  filled.borderStyle[CompactTable_Border_Bottom] = CompactTable_LineStyle_MediumDashDotDot;
  // A plain record goes in first, so that the filled one gets an index of its own behind it.
  cttest::addXf(wb.get(), CompactTable_XF{});
  uint16_t red = cttest::addXf(wb.get(), filled);
  Sheet s(3, 2, wb.get());
  s.textCell(1, 1, "hello")->xfIndex = red;
  ASSERT_EQ(CompactTable_appendFormat(&s->cellFormats, formatAt(1, 1), nullptr), 0);
  CompactTable_CellFormat *number = formatAt(2, 0);
  // Replaces the integer that formatAt set, while its sharedString of -1 stays; both show in the
  // expected "DOUBLE sst -1 2.5".
  number->kind = CompactTable_Value_Double;
  number->value.number = 2.5;
  ASSERT_EQ(CompactTable_appendFormat(&s->cellFormats, number, nullptr), 0);
  CompactTable_TblStyle *style = nullptr;
  ASSERT_EQ(CompactTable_Tbl_addStyle(s.get(), CompactTable_TblStyle_BuiltIn, u"TableStyleMedium2", &style), 0);
  ASSERT_EQ(CompactTable_Tbl_addStyleElement(style, CompactTable_TblElement_HeaderRow, 3, 0), 0);
  CompactTable_CellAddress first = {0, 0}, last = {2, 1};
  ASSERT_EQ(CompactTable_Tbl_addInfo(s.get(), u"TableStyleMedium2", 0x11, &first, &last, nullptr), 0);
  s->borderLines->rowLines[1].segments =
      static_cast<CompactTable_LineSegment *>(Pal_Mem_calloc(1, sizeof(CompactTable_LineSegment)));
  // These values return in the dump as "0-1 Grid colour 22", so the two have to be changed
  // together.
  s->borderLines->rowLines[1].segments[0] = {0, 1, CompactTable_LineStyle_Grid, 22, 0, 0, 0};
  s->borderLines->rowLines[1].segmentCount = 1;
  std::string dump = dumpOf(s.get());
  // Each part is searched for in the whole dump, so neither order nor place is checked, and a
  // failure prints the full text. The values come from the setup above: options 0x11, for example,
  // from the table info and dxf 3 from the header row element.
  for (const char *part : {"Rows 3, columns 2",
                           "Column widths:",
                           "Row heights:",
                           "Default XFs:",
                           "(1, 1) format 0 xf 0 INT",
                           "(2, 0) format 0 xf 0 DOUBLE sst -1 2.5",
                           "Cell data (CompactTable_CellData):",
                           "Unicode 'hello'",
                           "merge end (1048576, 16384)",
                           "Style rules:",
                           "Fills:",
                           "(1, 1) cell pattern 1",
                           "Horizontal border segments:",
                           "0-1 Grid colour 22",
                           "Vertical border segments:",
                           "XF records (CompactTable_XF):",
                           "MediumDashDotDot",
                           "Table Info: [0] (0, 0)-(2, 1) options 0x11 style 'TableStyleMedium2'",
                           "Table Style: [0] Default 'TableStyleMedium2'",
                           "kind 9 dxf 3"})
    EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
  EXPECT_EQ(dump.compare(0, 2, "  "), 0) << "indented";
  // The structure check goes to the debug channel and always answers 0, matched or not.
  EXPECT_EQ(CompactTable_validateTableStructure(s.get()), 0);
  // Sets the cell's index to 4 while the format at the same address still has -1, so the second
  // check runs on a pair that disagrees.
  s.cell(1, 1)->sharedString = 4;
  EXPECT_EQ(CompactTable_validateTableStructure(s.get()), 0);
  CompactTable_dumpTableStructure(s.get());
  // There is no result to compare here; the calls only have to return, first with no stream and
  // then with no grid either.
  CompactTable_dump(nullptr, s.get(), 0);
  CompactTable_dump(nullptr, nullptr, 0);
}

}  // namespace
