// The workbook's creation, destruction and sheet list: adding, finding, moving and deleting sheets, with the
// external-sheet positions that follow them.
#include <gtest/gtest.h>

#include "compacttable/records.h"
#include "compacttable/services.h"
#include "ct_fixture.h"
#include "edr/docprops.h"
#include "edr/stylerule.h"
#include "pal/arraylist.h"
#include "pal/memfault.h"
#include "url/url.h"

namespace {

using cttest::Grid;
using cttest::sheetNames;
using cttest::Workbook;

TEST(WorkbookCreate, DefaultsOfXlsAndXlsx) {
  struct Case {
    int isXlsx;
    int32_t maxRow, maxColumn, defaultXf, formatLimit, textBuffer;
  };
  // The limits are the highest zero-based row and column numbers: an XLS sheet has 65536 rows and
  // 256 columns, so its last ones are 65535 and 255.
  for (const Case &c : {Case{0, 65535, 255, 15, 1024, 255}, Case{1, 1048575, 16383, 0, 65535, 32768}}) {
    SCOPED_TRACE(c.isXlsx);
    Workbook wb(c.isXlsx);
    // A fatal check, because the lines after it read through the pointer.
    ASSERT_NE(wb.get(), nullptr);
    EXPECT_EQ(wb->maxRow, c.maxRow);
    EXPECT_EQ(wb->maxColumn, c.maxColumn);
    EXPECT_EQ(wb->defaultXf, c.defaultXf);
    EXPECT_EQ(wb->formatIndexLimit, c.formatLimit);
    EXPECT_EQ(wb->textBufferSize, c.textBuffer);
    ASSERT_NE(wb->sharedStrings, nullptr);
    EXPECT_EQ(wb->sharedStrings->count, 0u);
    ASSERT_NE(wb->styleRules, nullptr);
    EXPECT_EQ(ArrayListPtr_size(wb->styleRules), 0);
    EXPECT_EQ(wb->dxfs[0], nullptr);
    EXPECT_EQ(wb->dxfs[1], nullptr);
    for (uint32_t colour : wb->palette) EXPECT_EQ(colour, CompactTable_PaletteUnset);
    // An empty sheet list is a null head, with no placeholder entry.
    EXPECT_EQ(wb->sheets, nullptr);
  }
}

TEST(WorkbookCreate, KeepsAWorkbookAlreadyInTheSlotAndRefusesNoSlot) {
  Workbook wb;
  CompactTable_Workbook *slot = wb.get();
  // The slot is filled and the call asks for the other file kind. A rebuilt workbook would show
  // 1048575 rows, so the unchanged 65535 proves that the request was ignored, although the call
  // reports success.
  EXPECT_EQ(CompactTable_Workbook_create(1, &slot), 0);
  EXPECT_EQ(slot, wb.get());
  EXPECT_EQ(slot->maxRow, 65535) << "the workbook in the slot stays as it was";
  EXPECT_EQ(CompactTable_Workbook_create(0, nullptr), compacttable_err::kMissingArgument);
}

TEST(WorkbookCreate, EveryAllocationFailureClearsTheSlotAndFreesWhatWasMade) {
  // Run n makes the n-th allocation fail. If a creation needed five allocations, runs 1 to 5 would
  // fail, and run 6 would count only five requests, find 5 < 6 and end the loop with a success.
  // The loop needs no fixed count, so it adapts when creation allocates more or less.
  for (uint64_t n = 1;; n++) {
    uint64_t before = Pal_MemFault_liveBytes();
    // The slot has to start null on each run, since creation leaves a workbook it finds there in
    // place.
    CompactTable_Workbook *slot = nullptr;
    Pal_MemFault_arm(n);
    long err = CompactTable_Workbook_create(0, &slot);
    // Disarmed straight after the call, so that the count covers the creation alone and the
    // destroy below runs without a planned failure.
    uint64_t asked = Pal_MemFault_disarm();
    if (asked < n) {
      ASSERT_EQ(err, 0);
      CompactTable_Workbook_destroy(slot);
      break;
    }
    EXPECT_EQ(err, compacttable_err::kNoMemory) << "failure " << n;
    EXPECT_EQ(slot, nullptr);
    // The baseline is taken anew on each run, so a leak is reported against the failure number
    // that caused it.
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << "failure " << n;
  }
}

// The drawing of a sheet goes through the Office Art reader's destroy.
int drawingsDestroyed = 0;
// The callback takes over the drawing and has to free it. Pal_Mem_free matches the Pal_Mem_malloc
// that the test uses to make it.
void countDrawing(Escher_Drawing *drawing) {
  drawingsDestroyed++;
  Pal_Mem_free(drawing);
}
const CompactTable_DrawingServices kDrawings = {countDrawing};

TEST(WorkbookDestroy, FreesEverythingAFullWorkbookOwnsButNotItsGrids) {
  CompactTable_installDrawingServices(&kDrawings);
  // The counter is a global, so it is reset for runs that repeat the test in one process.
  drawingsDestroyed = 0;
  // Declared outside the inner block so that it outlives the workbook and its back pointer can be
  // read afterwards.
  Grid grid;
  {
    // The closing brace of this block destroys the workbook. What is attached to it below is
    // handed over, and the test frees none of it itself.
    Workbook wb;
    CompactTable_Workbook *w = wb.get();
    CompactTable_Worksheet *sheet = nullptr;
    ASSERT_EQ(CompactTable_Workbook_addTable(w, grid.get(), u"Sheet1", &sheet), 0);
    // The content is left unset because countDrawing only counts and frees the block.
    sheet->drawing = static_cast<Escher_Drawing *>(Pal_Mem_malloc(16));
    ASSERT_EQ(CompactTable_Record_store(&sheet->recordHeads[0], &sheet->recordTails[0], 1, 10, 4, 100, nullptr), 0);
    // The second chain of the sheet gets a record too, so destruction has to walk both heads and
    // not just the first.
    ASSERT_EQ(CompactTable_Record_store(&sheet->recordHeads[1], &sheet->recordTails[1], 1, 11, 4, 200, nullptr), 0);
    ASSERT_EQ(CompactTable_Workbook_addChart(w, u"Chart1", nullptr), 0);
    CompactTable_RecordBlock *block = CompactTable_RecordBlock_create();
    ASSERT_EQ(CompactTable_Workbook_addGenericSheet(CompactTable_Sheet_Module, w, block, u"Module1", nullptr), 0);
    // Neither content nor name is given, so destruction also meets a sheet with both pointers
    // null.
    ASSERT_EQ(CompactTable_Workbook_addGenericSheet(CompactTable_Sheet_Macro, w, nullptr, nullptr, nullptr), 0);
    // Zeroed memory gives Edr_StyleRule_create null slots to fill. The array length and fontCount
    // have to agree.
    w->fonts = static_cast<Edr_StyleRule **>(Pal_Mem_calloc(2, sizeof(Edr_StyleRule *)));
    w->fontCount = 2;
    ASSERT_EQ(Edr_StyleRule_create(&w->fonts[0]), 0);
    ASSERT_EQ(Edr_StyleRule_create(&w->fonts[1]), 0);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    // The list takes the rule over: the test keeps no claim on it after this.
    ASSERT_EQ(ArrayListPtr_add(w->styleRules, rule), 0);
    ASSERT_EQ(CompactTable_Workbook_addStyle(w, 0x8000, nullptr), 0);
    CompactTable_XF xf = {};
    ASSERT_EQ(CompactTable_Workbook_XF_getIndex(w, &xf, 1), 0);
    ASSERT_EQ(CompactTable_Workbook_setFormatString(w, 164, cttest::text("0.00")), 0);
    ASSERT_EQ(CompactTable_createDxfList(w, 1, 2), 0);
    ASSERT_EQ(CompactTable_addDxf(w, 1), 0);
    // Font and fill are separate blocks hanging off the entry, so freeing the dxf list alone would
    // leak them.
    CompactTable_lastDxf(w, 1)->font = Pal_Mem_malloc(8);
    CompactTable_lastDxf(w, 1)->fill = Pal_Mem_malloc(8);
    // This has to come before the lines that follow: it makes the two external-sheet entries and
    // the first supBook, which are then written to directly.
    cttest::addInternalLinks(w, {0, 1});
    w->externSheets[1].sheetName = cttest::text("Chart1");
    // A second book is built by hand with a file name and a sheet name array. Zeroing leaves its
    // next pointer null, which ends the chain, and sheetCount has to match the length of the
    // array.
    auto *other = static_cast<CompactTable_SupBook *>(Pal_Mem_calloc(1, sizeof(CompactTable_SupBook)));
    other->fileName = cttest::text("other.xls");
    other->sheetCount = 1;
    other->sheetNames = static_cast<char16_t **>(Pal_Mem_calloc(1, sizeof(char16_t *)));
    other->sheetNames[0] = cttest::text("Data");
    w->supBooks->next = other;
    // The book was linked in directly, so the count has to be raised by hand to match the chain.
    w->supBookCount++;
    CompactTable_storeDeletedString(w, cttest::text("gone"));
    w->address = Url_create(u"file:///tmp/book.xls");
    ASSERT_EQ(CompactTable_Record_store(&w->recordHead, &w->recordTail, 1, 0x85, 8, 30, nullptr), 0);
    ASSERT_EQ(CompactTable_Record_setBlockLength(w->recordHead, 12), 0);
  }
  // The sanitizer build's leak check sees the rest.
  EXPECT_EQ(drawingsDestroyed, 1);
  EXPECT_EQ(grid->workbook, nullptr) << "a grid that outlives its workbook does not reach back into it";
  // Removed only after the inner block has destroyed the workbook, since that destruction needs
  // the callback, and before other tests can reach it.
  CompactTable_installDrawingServices(nullptr);
}

TEST(WorkbookSheets, AddingSheetsOfEachKind) {
  Workbook wb;
  Grid grid;
  CompactTable_Worksheet *entry = nullptr;
  // The refusals come first, on a workbook without sheets, so that one look at the list head shows
  // that none of them left an entry behind.
  EXPECT_EQ(CompactTable_Workbook_addTable(nullptr, grid.get(), u"x", &entry), compacttable_err::kMissingArgument);
  EXPECT_EQ(CompactTable_Workbook_addTable(wb.get(), nullptr, u"x", &entry), compacttable_err::kMissingArgument);
  // The error code depends on the function: the chart call answers a missing name or workbook with
  // kBadArgument, where the grid call uses kMissingArgument.
  EXPECT_EQ(CompactTable_Workbook_addChart(wb.get(), nullptr, &entry), compacttable_err::kBadArgument);
  EXPECT_EQ(CompactTable_Workbook_addChart(nullptr, u"x", &entry), compacttable_err::kBadArgument);
  EXPECT_EQ(CompactTable_Workbook_addGenericSheet(0, nullptr, nullptr, nullptr, &entry),
            compacttable_err::kMissingArgument);
  // Kind 4 is refused with kNoMemory, not with one of the argument errors.
  EXPECT_EQ(CompactTable_Workbook_addGenericSheet(4, wb.get(), nullptr, u"x", &entry), compacttable_err::kNoMemory);
  EXPECT_EQ(wb->sheets, nullptr) << "nothing was added";

  std::u16string name = u"Costs";
  ASSERT_EQ(CompactTable_Workbook_addTable(wb.get(), grid.get(), name.c_str(), &entry), 0);
  name[0] = u'X';
  EXPECT_EQ(cttest::str(entry->name), "Costs") << "the name is a copy";
  EXPECT_EQ(entry->kind, CompactTable_Sheet_Grid);
  EXPECT_EQ(entry->referenceCount, 1);
  EXPECT_EQ(entry->visibility, 0);
  // The entry holds the grid itself, not a copy, and the grid points back at its workbook. Adding
  // sets both directions.
  EXPECT_EQ(entry->content.table, grid.get());
  EXPECT_EQ(grid->workbook, wb.get());
  ASSERT_EQ(CompactTable_Workbook_addChart(wb.get(), u"Chart", &entry), 0);
  EXPECT_EQ(entry->kind, CompactTable_Sheet_Chart);
  EXPECT_EQ(entry->content.table, nullptr);
  // Any non-null address will do here: the chart sheet must drop it, and so it is never read or
  // freed.
  int dummy = 0;
  ASSERT_EQ(CompactTable_Workbook_addGenericSheet(CompactTable_Sheet_Chart, wb.get(), &dummy, nullptr, &entry), 0);
  EXPECT_EQ(entry->content.table, nullptr) << "a chart sheet holds nothing";
  EXPECT_EQ(entry->name, nullptr);
  EXPECT_EQ(CompactTable_Worksheet_setVisibility(entry, CompactTable_Visibility_Hidden), 0);
  EXPECT_EQ(entry->visibility, 2);
  EXPECT_EQ(CompactTable_Worksheet_setVisibility(nullptr, 1), compacttable_err::kMissingArgument);
  // New sheets go to the end of the list, and the helper shows a sheet without a name as "-".
  EXPECT_EQ(sheetNames(wb.get()), (std::vector<std::string>{"Costs", "Chart", "-"}));
}

TEST(WorkbookSheets, FindingSheetsByNamePositionAndGrid) {
  Workbook wb;
  Grid a, b;
  ASSERT_EQ(CompactTable_Workbook_addTable(wb.get(), a.get(), u"Alpha", nullptr), 0);
  cttest::addCharts(wb.get(), {"Chart"});
  ASSERT_EQ(CompactTable_Workbook_addTable(wb.get(), b.get(), u"Beta", nullptr), 0);
  // The order is now Alpha (grid) at 0, Chart at 1 and Beta (grid) at 2. The results below are
  // compared with the entries' own addresses, so a copy would not pass.
  CompactTable_Workbook *w = wb.get();

  EXPECT_EQ(CompactTable_Workbook_getWorksheetByName(w, u"aLPHA"), w->sheets) << "names compare without case";
  EXPECT_EQ(CompactTable_Workbook_getWorksheetByName(w, u"chart"), w->sheets->next) << "over every kind";
  EXPECT_EQ(CompactTable_Workbook_getWorksheetByName(w, u"Gamma"), nullptr);
  EXPECT_EQ(CompactTable_Workbook_getWorksheetByIndex(w, 2)->content.table, b.get());
  // Position 3 is one past the last sheet. Both ends of the range give null and not a neighbouring
  // sheet.
  EXPECT_EQ(CompactTable_Workbook_getWorksheetByIndex(w, 3), nullptr);
  EXPECT_EQ(CompactTable_Workbook_getWorksheetByIndex(w, -1), nullptr);
  EXPECT_EQ(CompactTable_Workbook_getTableBySheetIndex(w, 0), a.get());
  EXPECT_EQ(CompactTable_Workbook_getTableBySheetIndex(w, 1), nullptr) << "a chart sheet has no grid";
  EXPECT_EQ(CompactTable_Workbook_getTableWorksheetByIndex(w, 1), nullptr);
  EXPECT_EQ(CompactTable_Workbook_getTableWorksheetByIndex(w, 2), w->sheets->next->next);
  EXPECT_EQ(CompactTable_Workbook_getWorksheetFromTable(w, b.get()), w->sheets->next->next);
  EXPECT_EQ(CompactTable_Workbook_getTableWorksheetByPtr(w, a.get()), w->sheets);
  Grid stranger;
  EXPECT_EQ(CompactTable_Workbook_getWorksheetFromTable(w, stranger.get()), nullptr);

  // This look-up adds a reference for the caller, who has to give it back with
  // CompactTable_Worksheet_destroy. The count goes from 1 to 2 and back to 1, and the entry can
  // still be read afterwards because the list holds the last reference.
  CompactTable_Worksheet *held = CompactTable_Workbook_getWorksheetRefByIndex(w, 1);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->referenceCount, 2);
  CompactTable_Worksheet_destroy(held);
  EXPECT_EQ(held->referenceCount, 1);
}

// The order is macro, chart, module, grid. The chart at position 1 gets index 0 and the grid at
// position 3 gets index 1, because the macro and the module take no number. Asking for the index
// of either of those two gives error 8.
TEST(WorkbookSheets, TheIndexOfASheetCountsGridAndChartSheetsOnly) {
  Workbook wb;
  Grid grid;
  ASSERT_EQ(CompactTable_Workbook_addGenericSheet(CompactTable_Sheet_Macro, wb.get(), nullptr, u"M", nullptr), 0);
  cttest::addCharts(wb.get(), {"C"});
  ASSERT_EQ(CompactTable_Workbook_addGenericSheet(CompactTable_Sheet_Module, wb.get(), nullptr, u"V", nullptr), 0);
  ASSERT_EQ(CompactTable_Workbook_addTable(wb.get(), grid.get(), u"G", nullptr), 0);
  struct Case {
    int32_t position;
    long err;
    uint16_t index;
  };
  for (const Case &c : {Case{0, 8, 0}, Case{1, 0, 0}, Case{2, 8, 0}, Case{3, 0, 1}}) {
    uint16_t index = 0;
    EXPECT_EQ(CompactTable_Workbook_getWorksheetIndex(
                  wb.get(), CompactTable_Workbook_getWorksheetByIndex(wb.get(), c.position), &index),
              c.err)
        << c.position;
    if (c.err == 0) {
      EXPECT_EQ(index, c.index) << c.position;
    }
  }
  // A chart sheet would normally have an index, but this one is in another workbook's list, so the
  // search in wb must fail.
  Workbook other;
  cttest::addCharts(other.get(), {"Elsewhere"});
  uint16_t index = 0;
  EXPECT_EQ(CompactTable_Workbook_getWorksheetIndex(wb.get(), other->sheets, &index), compacttable_err::kNoSuchSheet);
  EXPECT_EQ(CompactTable_Workbook_getWorksheetIndex(wb.get(), nullptr, &index), compacttable_err::kMissingArgument);
}

TEST(WorkbookSheets, RemovingAGridUnlinksItsSheetAndClearsItsWorkbook) {
  Workbook wb;
  Grid grid, generic;
  cttest::addCharts(wb.get(), {"First"});
  ASSERT_EQ(CompactTable_Workbook_addTable(wb.get(), grid.get(), u"Grid", nullptr), 0);
  // A grid given as a generic sheet is found again the same way.
  ASSERT_EQ(
      CompactTable_Workbook_addGenericSheet(CompactTable_Sheet_Grid, wb.get(), generic.get(), u"Generic", nullptr), 0);
  EXPECT_EQ(generic->workbook, wb.get());
  cttest::addCharts(wb.get(), {"Last"});
  // Only the grid is passed, so the workbook has to be reached through the grid's back pointer,
  // which is why adding a grid by either route must set it.
  CompactTable_Workbook_removeTable(grid.get());
  EXPECT_EQ(grid->workbook, nullptr);
  EXPECT_EQ(sheetNames(wb.get()), (std::vector<std::string>{"First", "Generic", "Last"}));
  CompactTable_Workbook_removeTable(generic.get());
  EXPECT_EQ(sheetNames(wb.get()), (std::vector<std::string>{"First", "Last"}));
  // The grid's workbook pointer is already null, so there is no list to take it from. A repeated
  // removal and a null grid must both simply return.
  CompactTable_Workbook_removeTable(grid.get());
  CompactTable_Workbook_removeTable(nullptr);
}

TEST(WorkbookSheets, ASheetKeptByAReferenceGoesBackAfterItsDeletion) {
  Workbook wb;
  cttest::addCharts(wb.get(), {"A", "B", "C"});
  // The undo record of a deletion keeps the entry alive this way.
  CompactTable_Worksheet *b = CompactTable_Workbook_getWorksheetRefByIndex(wb.get(), 1);
  // The list and the look-up hold one reference each. Deleting drops the list's one, so the entry
  // lives on with a count of 1.
  ASSERT_EQ(CompactTable_Workbook_deleteWorksheet(wb.get(), 1), 0);
  EXPECT_EQ(b->referenceCount, 1);
  // Two sheets are left, so positions 0 to 2 are valid and 3 is refused. A refused insertion must
  // not change the reference count, or the caller's own release would no longer balance.
  EXPECT_EQ(CompactTable_Workbook_addWorksheetByIndex(wb.get(), b, 3), compacttable_err::kNoSuchSheet);
  EXPECT_EQ(CompactTable_Workbook_addWorksheetByIndex(wb.get(), nullptr, 0), compacttable_err::kMissingArgument);
  EXPECT_EQ(b->referenceCount, 1);
  // The list takes a reference of its own and does not use up the caller's, which is why the test
  // still releases b afterwards.
  ASSERT_EQ(CompactTable_Workbook_addWorksheetByIndex(wb.get(), b, 1), 0);
  EXPECT_EQ(b->referenceCount, 2);
  CompactTable_Worksheet_destroy(b);
  EXPECT_EQ(sheetNames(wb.get()), (std::vector<std::string>{"A", "B", "C"}));
  CompactTable_Worksheet *a = CompactTable_Workbook_getWorksheetRefByIndex(wb.get(), 0);
  ASSERT_EQ(CompactTable_Workbook_deleteWorksheet(wb.get(), 0), 0);
  ASSERT_EQ(CompactTable_Workbook_addWorksheetByIndex(wb.get(), a, 2), 0) << "after the last sheet";
  CompactTable_Worksheet_destroy(a);
  EXPECT_EQ(sheetNames(wb.get()), (std::vector<std::string>{"B", "C", "A"}));
}

TEST(WorkbookSheets, MovingASheetRenumbersTheExternalSheetPositions) {
  struct Case {
    // The target is the position the sheet has after the move. Moving 0 to 2 turns A, B, C, D into
    // B, C, A, D: the entry for sheet 0 becomes 2, those for 1 and 2 drop to 0 and 1, and 3 stays.
    // An entry of -1 names no sheet and is never shifted. A target of 4 is refused here with error
    // 19, although adding by index accepts the position after the last sheet.
    int32_t from, to;
    long err;
    std::vector<std::string> order;
    std::vector<int32_t> positions;  // of entries that named sheets 0, 1, 2, 3, -1
  };
  const std::vector<Case> cases = {
      {0, 2, 0, {"B", "C", "A", "D"}, {2, 0, 1, 3, -1}},  {3, 1, 0, {"A", "D", "B", "C"}, {0, 2, 3, 1, -1}},
      {1, 1, 0, {"A", "B", "C", "D"}, {0, 1, 2, 3, -1}},  {0, 4, 19, {"A", "B", "C", "D"}, {0, 1, 2, 3, -1}},
      {4, 0, 19, {"A", "B", "C", "D"}, {0, 1, 2, 3, -1}}, {-1, 0, 19, {"A", "B", "C", "D"}, {0, 1, 2, 3, -1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
    // A new workbook for each row, so that the order and positions start from A, B, C, D and do
    // not build on the row before.
    Workbook wb;
    cttest::addCharts(wb.get(), {"A", "B", "C", "D"});
    cttest::addInternalLinks(wb.get(), {0, 1, 2, 3, -1});
    EXPECT_EQ(CompactTable_Workbook_moveWorksheet(wb.get(), c.from, c.to), c.err);
    EXPECT_EQ(sheetNames(wb.get()), c.order);
    EXPECT_EQ(cttest::firstSheets(wb.get()), c.positions);
  }
}

TEST(WorkbookSheets, MovingLeavesEntriesOfOtherWorkbooksAlone) {
  Workbook wb;
  cttest::addCharts(wb.get(), {"A", "B"});
  cttest::addInternalLinks(wb.get(), {0, 1});
  auto *other = static_cast<CompactTable_SupBook *>(Pal_Mem_calloc(1, sizeof(CompactTable_SupBook)));
  other->fileName = cttest::text("other.xls");
  wb->supBooks->next = other;
  wb->supBookCount++;
  // The value is a position in the supBook chain: 0 is the workbook's own book and 1 is other.xls.
  // This entry now names sheet 1 of that other file.
  wb->externSheets[1].supBook = 1;
  ASSERT_EQ(CompactTable_Workbook_moveWorksheet(wb.get(), 0, 1), 0);
  // Entry 0 follows its sheet from 0 to 1. Entry 1 would have dropped to 0 if it had been taken
  // for one of this workbook's sheets, so its unchanged 1 shows that the book is checked.
  EXPECT_EQ(cttest::firstSheets(wb.get()), (std::vector<int32_t>{1, 1}));
}

// The engine's recalculation as the grid model calls it after a deletion.
struct Recalc {
  int calls = 0;
  CompactTable *table = nullptr;
  // The starting values differ from the ones expected after a call (mode 0, operation 2, all 1, no
  // position), so a call that never came cannot pass.
  int32_t mode = -1, operation = -1, all = -1;
  bool position = true;
};
Recalc recalc;
long recordRecalc(WenaxContext *, CompactTable *table, const CompactTable_CellAddress *position, int32_t mode,
                  int32_t operation, int32_t allSheets) {
  recalc.calls++;
  recalc.table = table;
  recalc.position = position != nullptr;
  recalc.mode = mode;
  recalc.operation = operation;
  recalc.all = allSheets;
  // A non-zero result that is easy to recognise when the deletion hands it back to its caller.
  return 77;
}
// The other services stay null, so the deletion tested below may call on recalc3d alone.
const CompactTable_EngineServices kEngine = [] {
  CompactTable_EngineServices t = {};
  t.recalc3d = recordRecalc;
  return t;
}();

TEST(WorkbookSheets, DeletingASheetMarksItsEntriesGoneAndShiftsTheLaterOnes) {
  Workbook wb;
  cttest::addCharts(wb.get(), {"A", "B", "C"});
  cttest::addInternalLinks(wb.get(), {0, 1, 2, -1});
  // Entry 1 now spans sheets 1 to 2, which tests a range whose first sheet is deleted while its
  // last one remains.
  wb->externSheets[1].lastSheet = 2;
  EXPECT_EQ(CompactTable_Workbook_deleteWorksheet(wb.get(), 3), compacttable_err::kNoSuchSheet);
  EXPECT_EQ(sheetNames(wb.get()), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(CompactTable_Workbook_deleteWorksheet(wb.get(), 1), 0) << "no grid remains to recalculate";
  EXPECT_EQ(sheetNames(wb.get()), (std::vector<std::string>{"A", "C"}));
  // With sheet 1 gone, the entry that named it becomes -1, the one for sheet 2 follows C to 1, and
  // the others stay. In the range, only the first position is marked gone: its last one moves from
  // 2 to 1.
  EXPECT_EQ(cttest::firstSheets(wb.get()), (std::vector<int32_t>{0, -1, 1, -1}));
  EXPECT_EQ(wb->externSheets[1].lastSheet, 1);
  EXPECT_EQ(CompactTable_Workbook_deleteWorksheet(wb.get(), 0), 0);
  // The same position is deleted twice because C has moved up to 0 after A went.
  EXPECT_EQ(CompactTable_Workbook_deleteWorksheet(wb.get(), 0), 0);
  EXPECT_EQ(wb->sheets, nullptr);
  EXPECT_EQ(cttest::firstSheets(wb.get()), (std::vector<int32_t>{-1, -1, -1, -1}));
}

TEST(WorkbookSheets, DeletingASheetRecalculatesTheRemainingGridsThroughTheEngine) {
  Workbook wb;
  Grid first, second;
  cttest::addCharts(wb.get(), {"Chart"});
  ASSERT_EQ(CompactTable_Workbook_addTable(wb.get(), first.get(), u"One", nullptr), 0);
  ASSERT_EQ(CompactTable_Workbook_addTable(wb.get(), second.get(), u"Two", nullptr), 0);
  cttest::addCharts(wb.get(), {"Doomed"});
  // The extra reference keeps the entry readable after the deletion, so that its count can be
  // checked.
  CompactTable_Worksheet *kept = CompactTable_Workbook_getWorksheetRefByIndex(wb.get(), 3);
  // Without the engine the deletion is done, but the recalculation cannot be.
  EXPECT_EQ(CompactTable_Workbook_deleteWorksheet(wb.get(), 3), compacttable_err::kBadArgument);
  EXPECT_EQ(kept->referenceCount, 1) << "the list's reference went; the look-up's holds the entry";
  CompactTable_Worksheet_destroy(kept);
  CompactTable_installEngineServices(&kEngine);
  recalc = Recalc{};
  // The sheet deleted here is a chart, so the recalculation depends on grids being left and not on
  // the kind of sheet that went.
  EXPECT_EQ(CompactTable_Workbook_deleteWorksheet(wb.get(), 0), 77) << "the engine's result is returned";
  // One call serves both remaining grids: it gets the first of them, no cell position, and the
  // flag for all sheets.
  EXPECT_EQ(recalc.calls, 1);
  EXPECT_EQ(recalc.table, first.get());
  EXPECT_FALSE(recalc.position);
  EXPECT_EQ(recalc.mode, 0);
  EXPECT_EQ(recalc.operation, 2);
  EXPECT_EQ(recalc.all, 1);
  // The table is global to the process. Left in place, it would change tests that count on having
  // no engine, such as the first deletion above.
  CompactTable_installEngineServices(nullptr);
  // The sheet is gone even though the call returned 77, so a non-zero result does not mean that
  // the list is unchanged.
  EXPECT_EQ(sheetNames(wb.get()), (std::vector<std::string>{"One", "Two"}));
}

}  // namespace
