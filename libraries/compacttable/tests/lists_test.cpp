// The formula list and the cell-format list a grid owns: insertion by address with replacement, look-ups,
// the formula walk, and appending entries that show shared strings.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "ct_fixture.h"
#include "pal/arraylist.h"
#include "pal/memfault.h"

namespace {

using cttest::Sheet;

// Makes one heap formula with a three-byte bytecode buffer, its length and allocated size kept in
// step. calloc zeroes the struct, so pointers not set here, such as range, stay null. Only the
// first byte is written, with tag, which lets a test tell two formulas at the same address apart.
CompactTable_CellFormula *formula(int32_t row, int32_t column, int32_t tag = 0) {
  auto *f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  f->address = {row, column};
  f->buffer.bytecode = static_cast<uint8_t *>(Pal_Mem_malloc(3));
  f->buffer.bytecode[0] = static_cast<uint8_t>(tag);
  f->length = 3;
  f->allocated = 3;
  f->sharedIndex = -1;
  return f;
}

// Copies the addresses in stored order without sorting, so comparing the result checks the list's
// order as well as its content. The pointer is tested before count is read, so a null list gives
// an empty vector.
std::vector<std::pair<int32_t, int32_t>> formulaAddresses(const ArrayListPtr *list) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; list != nullptr && i < list->count; i++) {
    auto *f = static_cast<const CompactTable_CellFormula *>(list->items[i]);
    out.emplace_back(f->address.row, f->address.column);
  }
  return out;
}

// Four formulas go in out of order and come back sorted by row, then column: (1,2), (1,9), (5,0),
// (5,1).
TEST(FormulaList, FormulasGoInByAddressAndReplaceOneAtTheSameAddress) {
  ArrayListPtr *list = nullptr;
  for (auto [r, c] : std::vector<std::pair<int32_t, int32_t>>{{5, 1}, {1, 9}, {5, 0}, {1, 2}})
    ASSERT_EQ(CompactTable_addFormulaToList(&list, formula(r, c)), 0);
  // A fifth formula at (5,0), told apart by tag 7. The count must stay at four, since it takes the
  // place of the first one there.
  ASSERT_EQ(CompactTable_addFormulaToList(&list, formula(5, 0, 7)), 0);
  EXPECT_EQ(formulaAddresses(list), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {1, 9}, {5, 0}, {5, 1}}));
  Sheet s;
  // The look-up and the count work on a sheet, so the list is hung on one; from here the test no
  // longer frees it itself.
  s->formulas = list;
  CompactTable_CellAddress at = {5, 0};
  CompactTable_CellFormula *f = CompactTable_findCellFormula(s.get(), &at);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->buffer.bytecode[0], 7) << "the later formula";
  // (5,2) sorts after the last entry, (5,1), so this look-up runs off the end of the list.
  at = {5, 2};
  EXPECT_EQ(CompactTable_findCellFormula(s.get(), &at), nullptr);
  EXPECT_EQ(CompactTable_numCellFormulas(s.get()), 4);
  EXPECT_EQ(CompactTable_numCellFormulas(nullptr), 0);
  EXPECT_EQ(CompactTable_addFormulaToList(nullptr, nullptr), compacttable_err::kMissingArgument);
}

// On failure the formula still belongs to the caller. The proof is the second insertion of the
// same pointer: had the failed call freed it, that would put freed memory in the list.
TEST(FormulaList, AFailedInsertionLeavesTheFormulaTheCallers) {
  ArrayListPtr *list = nullptr;
  CompactTable_CellFormula *f = formula(1, 1);
  // Armed only after formula() has made its own allocations, so that the one that fails belongs to
  // the insertion.
  Pal_MemFault_arm(1);
  EXPECT_EQ(CompactTable_addFormulaToList(&list, f), compacttable_err::kNoMemory);
  Pal_MemFault_disarm();
  EXPECT_EQ(list, nullptr);
  ASSERT_EQ(CompactTable_addFormulaToList(&list, f), 0);
  // Cleanup takes the address of the pointer, so that it can null it and leave nothing dangling.
  CompactTable_cleanupCellFormula(&list);
  EXPECT_EQ(list, nullptr);
}

// The callback steers the walk in three ways: remove drops the current formula, stop ends the walk
// after it with result 0, and a nonzero return ends it and is handed back to the caller.
TEST(FormulaList, TheWalkRemovesStopsAndReturnsWhatTheCallbackSays) {
  Sheet s;
  for (int32_t r = 0; r < 6; r++) ASSERT_EQ(CompactTable_addFormulaToList(&s->formulas, formula(r, 0)), 0);
  // What the callback is told to do, and the rows it saw. A row of -1 matches no formula, which
  // switches that action off.
  struct Walk {
    std::vector<int32_t> seen;
    int32_t removeRow, stopRow, failRow;
  };
  // The lambda captures nothing, so it can serve as a plain function pointer; its state travels
  // through data instead.
  auto callback = [](CompactTable_CellFormula *f, void *data, int *stop, int *remove) -> long {
    auto *w = static_cast<Walk *>(data);
    // Recorded before the flags are looked at, so seen includes the formula on which the walk
    // ends.
    w->seen.push_back(f->address.row);
    if (f->address.row == w->removeRow) *remove = 1;
    if (f->address.row == w->stopRow) *stop = 1;
    return f->address.row == w->failRow ? 42 : 0;
  };
  // Row 1 is removed in mid-walk. If the walk moved its position on as usual after a removal, row
  // 2 would slide into the gap and be missed.
  Walk all = {{}, 1, -1, -1};
  EXPECT_EQ(CompactTable_foreachFormula(s.get(), callback, &all), 0);
  EXPECT_EQ(all.seen, (std::vector<int32_t>{0, 1, 2, 3, 4, 5})) << "the walk goes on after a removal";
  EXPECT_EQ(CompactTable_numCellFormulas(s.get()), 5);
  // Rows 0, 2, 3, 4 and 5 are left. Row 3 sets both flags, and the removal must still happen: the
  // count goes from 5 to 4.
  Walk stopped = {{}, 3, 3, -1};
  EXPECT_EQ(CompactTable_foreachFormula(s.get(), callback, &stopped), 0);
  EXPECT_EQ(stopped.seen, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(CompactTable_numCellFormulas(s.get()), 4) << "removed, then stopped";
  // Rows 0, 2, 4 and 5 are left. Row 2 returns 42, so rows 4 and 5 are not visited.
  Walk failed = {{}, -1, -1, 2};
  EXPECT_EQ(CompactTable_foreachFormula(s.get(), callback, &failed), 42);
  EXPECT_EQ(failed.seen, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(CompactTable_foreachFormula(nullptr, callback, &failed), 0);
  EXPECT_EQ(CompactTable_foreachFormula(s.get(), nullptr, nullptr), 0);
  CompactTable_destroyFormulaList(s.get());
  EXPECT_EQ(s->formulas, nullptr);
}

// There are no expectations here: the test builds one formula for each way of owning memory and
// frees them all.
TEST(FormulaList, AFormulaFreesWhatItOwnsAndNotTheMastersBytecode) {
  // The sanitizer build's leak and double-free checks see each case.
  CompactTable_CellFormula *master = formula(0, 0);
  master->kind = CompactTable_Formula_SharedMaster;
  master->range = static_cast<CompactTable_MergeArea *>(Pal_Mem_calloc(1, sizeof(CompactTable_MergeArea)));
  auto *member = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  member->kind = CompactTable_Formula_SharedMember;
  // A marker instead of a byte count: it goes with buffer.master, a pointer to another formula
  // that this one borrows. The text formula below does the same with its own marker and
  // buffer.text.
  member->length = CompactTable_FormulaLength_Shared;
  member->buffer.master = master;
  auto *table = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  table->kind = CompactTable_Formula_DataTable;
  table->range = static_cast<CompactTable_MergeArea *>(Pal_Mem_calloc(1, sizeof(CompactTable_MergeArea)));
  table->firstInput = static_cast<CompactTable_CellAddress *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellAddress)));
  table->secondInput = static_cast<CompactTable_CellAddress *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellAddress)));
  auto *text = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  text->length = CompactTable_FormulaLength_Text;
  // Six bytes: the five characters of A1+B1 and the closing zero.
  text->buffer.text = static_cast<char *>(Pal_Mem_malloc(6));
  std::memcpy(text->buffer.text, "A1+B1", 6);
  text->allocated = 6;
  // The member goes first, while its master is still alive. If freeing the member also freed the
  // master, the next line would free it twice.
  CompactTable_freeCellFormula(member);
  CompactTable_freeCellFormula(master);
  CompactTable_freeCellFormula(table);
  CompactTable_freeCellFormula(text);
  CompactTable_freeCellFormula(nullptr);
}

// An entry of the list; its padding bytes are set to a fill, so that only its fields can make it equal.
CompactTable_CellFormat *entry(uint32_t row, uint32_t column, uint32_t kind, int32_t sharedString, unsigned char fill) {
  auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_malloc(sizeof(CompactTable_CellFormat)));
  // The fill has to come before the fields, or it would wipe them. The value is not set here and
  // holds the fill until the caller writes it.
  std::memset(e, fill, sizeof(*e));
  e->formatIndex = 0;
  e->xfIndex = 15;
  e->row = row;
  e->column = column;
  e->kind = kind;
  e->sharedString = sharedString;
  return e;
}

// The default sst gives the entry a shared string index, so that two such entries at one address
// are compared by their fields; tests pass -1 for an entry without one.
CompactTable_CellFormat *numberEntry(uint32_t row, uint32_t column, double v, int32_t sst = 3, unsigned char fill = 0) {
  CompactTable_CellFormat *e = entry(row, column, CompactTable_Value_Double, sst, fill);
  e->value.number = v;
  return e;
}

CompactTable_CellFormat *sharedEntry(uint32_t row, uint32_t column, const char16_t *text, unsigned char fill) {
  CompactTable_CellFormat *e = entry(row, column, CompactTable_Value_RichString, 4, fill);
  // Clears the whole record first, so that none of its other fields keeps the fill. Bytes of the
  // value beyond the record still hold it.
  e->value.richString = {};
  e->value.richString.text = const_cast<char16_t *>(text);  // the workbook's; the entry does not own it
  return e;
}

TEST(CellFormats, EqualEntriesOfSharedStringsReportNoChangeWhateverTheirPadding) {
  static const char16_t kShared[] = u"shared";
  ArrayListPtr *list = nullptr;
  // Starts at a value the call never reports, so an out flag left unwritten would show.
  int changed = -1;
  ASSERT_EQ(CompactTable_appendFormat(&list, sharedEntry(2, 3, kShared, 0x00), &changed), 0);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(CompactTable_appendFormat(&list, sharedEntry(2, 3, kShared, 0xA5), &changed), 0);
  EXPECT_EQ(changed, 0) << "the same fields with other padding and other bytes behind the record in the union";
  ASSERT_EQ(CompactTable_appendFormat(&list, numberEntry(2, 4, 1.5, 3, 0x11), &changed), 0);
  ASSERT_EQ(CompactTable_appendFormat(&list, numberEntry(2, 4, 1.5, 3, 0x77), &changed), 0);
  EXPECT_EQ(changed, 0);
  // Same address and shared string as before, but another number and format index, so this one has
  // to count as a change.
  CompactTable_CellFormat *other = numberEntry(2, 4, 2.5, 3, 0x11);
  other->formatIndex = 14;
  ASSERT_EQ(CompactTable_appendFormat(&list, other, &changed), 0);
  EXPECT_EQ(changed, 1);
  CompactTable_CellAddress at = {2, 4};
  // Looked up afresh rather than read through other, because the list took that entry over when it
  // was appended.
  CompactTable_CellFormat *stored = CompactTable_findCellFormat(list, &at);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->value.number, 2.5) << "copied over the old entry";
  EXPECT_EQ(stored->formatIndex, 14);
  // Five appends went to only two addresses, (2,3) and (2,4).
  EXPECT_EQ(ArrayListPtr_size(list), 2);
  CompactTable_cleanupCellFormat(&list);
  EXPECT_EQ(list, nullptr);
}

TEST(CellFormats, AnEntryOfItsOwnTextReplacesTheOneThere) {
  ArrayListPtr *list = nullptr;
  int changed = -1;
  CompactTable_CellFormat *error = entry(1, 1, CompactTable_Value_Text, -1, 0);
  // Eight bytes: the seven characters of the error text and its zero.
  error->value.text = static_cast<char *>(Pal_Mem_malloc(8));
  std::memcpy(error->value.text, "#DIV/0!", 8);
  ASSERT_EQ(CompactTable_appendFormat(&list, error, &changed), 0);
  CompactTable_CellFormat *own = entry(1, 1, CompactTable_Value_RichString, -1, 0);
  // Cleared before use so that fields not set below are zero. The text and the single run are heap
  // blocks that pass to the list with the entry.
  own->value.richString = {};
  own->value.richString.text = cttest::text("own text");
  own->value.richString.runCount = 1;
  own->value.richString.runs = static_cast<CompactTable_TextRun *>(Pal_Mem_calloc(1, sizeof(CompactTable_TextRun)));
  ASSERT_EQ(CompactTable_appendFormat(&list, own, &changed), 0);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(ArrayListPtr_size(list), 1);
  CompactTable_CellAddress at = {1, 1};
  // The very pointer that was appended is now in the list, in place of the error entry.
  EXPECT_EQ(CompactTable_findCellFormat(list, &at), own);
  // The same entry again still replaces it: only two shared strings are compared.
  CompactTable_CellFormat *again = entry(1, 1, CompactTable_Value_Integer, -1, 0);
  // An integer with no shared string replaces the rich string in turn, and again counts as a
  // change.
  again->value.integer = 3;
  ASSERT_EQ(CompactTable_appendFormat(&list, again, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(CompactTable_findCellFormat(list, &at), again);
  CompactTable_cleanupCellFormat(&list);
}

TEST(CellFormats, OutOfOrderEntriesAreSortedAndFoundByAddress) {
  Sheet s;
  // Appended as they came, the way an importer does before sorting.
  ASSERT_EQ(CompactTable_appendFormat(&s->cellFormats, entry(9, 9, CompactTable_Value_Empty, -1, 0), nullptr), 0);
  // The append above only served to create the list. Emptying it leaves a list that
  // ArrayListPtr_add can fill directly, without the ordering that CompactTable_appendFormat does.
  ArrayListPtr_removeAll(s->cellFormats);
  for (auto [r, c] : std::vector<std::pair<uint32_t, uint32_t>>{{4, 1}, {0, 7}, {4, 0}, {2, 2}})
    ASSERT_EQ(ArrayListPtr_add(s->cellFormats, entry(r, c, CompactTable_Value_Empty, -1, 0)), 0);
  // Must run before the look-ups below, which expect address order: by row, then by column.
  CompactTable_sortFormats(s->cellFormats);
  std::vector<std::pair<uint32_t, uint32_t>> order;
  for (int32_t i = 0; i < s->cellFormats->count; i++) {
    auto *e = static_cast<CompactTable_CellFormat *>(s->cellFormats->items[i]);
    order.emplace_back(e->row, e->column);
  }
  EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 7}, {2, 2}, {4, 0}, {4, 1}}));
  CompactTable_CellAddress at = {4, 0};
  ASSERT_NE(CompactTable_findCellFormat(s->cellFormats, &at), nullptr);
  // Row 4 has entries in columns 0 and 1, so the column shows that the right one was found.
  EXPECT_EQ(CompactTable_findCellFormat(s->cellFormats, &at)->column, 0u);
  // Row 3 falls between the stored rows 2 and 4, a gap inside the list rather than past its end.
  at = {3, 0};
  EXPECT_EQ(CompactTable_findCellFormat(s->cellFormats, &at), nullptr);
  EXPECT_EQ(CompactTable_findCellFormat(nullptr, &at), nullptr);
  EXPECT_EQ(CompactTable_findCellFormat(s->cellFormats, nullptr), nullptr);
  EXPECT_TRUE(CompactTable_rowExists(s.get(), 2)) << "a row with a cell format only";
  EXPECT_FALSE(CompactTable_rowExists(s.get(), 3));
}

TEST(CellFormats, AppendsInAnyOrderKeepOneEntryPerAddressInOrder) {
  // In address order, as importers append, then the last address again, one before it and one in between.
  struct Step {
    uint32_t row, column;
    double value;
    int changed;
  };
  // The second (3,0) equals the first, so it reports no change; the third has a new value and
  // does. (2,5) and (1,0) must be slipped in before existing entries, (0,1) replaces an entry in
  // the middle, and (5,2) goes at the end.
  const Step steps[] = {{0, 0, 1, 1}, {0, 1, 2, 1}, {3, 0, 3, 1}, {3, 0, 3, 0}, {3, 0, 4, 1},
                        {2, 5, 5, 1}, {0, 1, 6, 1}, {5, 2, 7, 1}, {1, 0, 8, 1}};
  ArrayListPtr *list = nullptr;
  for (const Step &step : steps) {
    int changed = -1;
    ASSERT_EQ(CompactTable_appendFormat(&list, numberEntry(step.row, step.column, step.value), &changed), 0);
    EXPECT_EQ(changed, step.changed) << step.row << "," << step.column << " = " << step.value;
  }
  std::vector<std::tuple<uint32_t, uint32_t, double>> stored;
  for (int32_t i = 0; i < ArrayListPtr_size(list); i++) {
    auto *e = static_cast<CompactTable_CellFormat *>(list->items[i]);
    stored.emplace_back(e->row, e->column, e->value.number);
  }
  // Nine appends leave six entries, and the addresses used more than once hold their latest value:
  // 6 at (0,1) and 4 at (3,0).
  EXPECT_EQ(stored, (std::vector<std::tuple<uint32_t, uint32_t, double>>{
                        {0, 0, 1}, {0, 1, 6}, {1, 0, 8}, {2, 5, 5}, {3, 0, 4}, {5, 2, 7}}));
  CompactTable_cleanupCellFormat(&list);
}

TEST(CellFormats, AReservedListTakesItsCountWithoutRegrowingAndAnExistingListStays) {
  ArrayListPtr *list = nullptr;
  ASSERT_EQ(CompactTable_reserveFormats(&list, 1000), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ArrayListPtr_size(list), 0);
  // Kept to detect regrowth: if the array moved, list->items would no longer match.
  void **items = list->items;
  // Row i / 10 and column i % 10 rise in address order, so each append lands at the end; the last,
  // 999, goes to row 99, column 9.
  for (uint32_t i = 0; i < 1000; i++)
    ASSERT_EQ(CompactTable_appendFormat(&list, numberEntry(i / 10, i % 10, i), nullptr), 0);
  EXPECT_EQ(list->items, items) << "the list was regrown";
  // A list that exists keeps its entries.
  ArrayListPtr *kept = list;
  // Asking for less room than the list already uses must neither shrink nor replace it.
  ASSERT_EQ(CompactTable_reserveFormats(&list, 5), 0);
  EXPECT_EQ(list, kept);
  EXPECT_EQ(ArrayListPtr_size(list), 1000);
  EXPECT_EQ(static_cast<CompactTable_CellFormat *>(list->items[999])->value.number, 999);
  CompactTable_cleanupCellFormat(&list);
  // Small counts still get the usual room; no memory leaves the list missing.
  ASSERT_EQ(CompactTable_reserveFormats(&list, 0), 0);
  ASSERT_NE(list, nullptr);
  CompactTable_cleanupCellFormat(&list);
  // The cleanup above left list null, so the reservation has to allocate and meets the fault.
  Pal_MemFault_arm(1);
  EXPECT_EQ(CompactTable_reserveFormats(&list, 10), compacttable_err::kNoMemory);
  Pal_MemFault_disarm();
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(CompactTable_reserveFormats(nullptr, 10), compacttable_err::kMissingArgument);
}

// Unlike CompactTable_addFormulaToList, appending takes the entry even when it fails. The test
// frees none of the refused entries, and a caller that did would free them twice.
TEST(CellFormats, AppendingTakesTheEntryOverOnEveryFailure) {
  int changed = -1;
  EXPECT_EQ(CompactTable_appendFormat(nullptr, numberEntry(0, 0, 1), &changed), compacttable_err::kMissingArgument);
  ArrayListPtr *list = nullptr;
  EXPECT_EQ(CompactTable_appendFormat(&list, nullptr, &changed), compacttable_err::kMissingArgument);
  CompactTable_CellFormat *first = numberEntry(0, 0, 1);
  Pal_MemFault_arm(1);
  EXPECT_EQ(CompactTable_appendFormat(&list, first, &changed), compacttable_err::kNoMemory);
  Pal_MemFault_disarm();
  EXPECT_EQ(list, nullptr);
  // The ninth append is expected to need memory, so these eight entries must fill the room a new
  // list starts with. If that room changes, this count has to change too.
  for (uint32_t c = 0; c < 8; c++) ASSERT_EQ(CompactTable_appendFormat(&list, numberEntry(0, c, 1, -1), nullptr), 0);
  CompactTable_CellFormat *ninth = numberEntry(0, 8, 1, -1);
  Pal_MemFault_arm(1);
  EXPECT_EQ(CompactTable_appendFormat(&list, ninth, &changed), compacttable_err::kNoMemory);
  Pal_MemFault_disarm();
  // A failed growth leaves the eight stored entries in place.
  EXPECT_EQ(ArrayListPtr_size(list), 8);
  CompactTable_cleanupCellFormat(&list);
}

}  // namespace
