// Row and column insertion and deletion: the guards, the moves of every structure, and running out of memory.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "cells_fixture.h"
#include "compacttable/address.h"
#include "compacttable/borderlines.h"
#include "compacttable/dump.h"
#include "compacttable/formulas.h"
#include "compacttable/gridedits.h"
#include "pal/memfault.h"

namespace cttest {
namespace {

// The tests make single row and column edits on a grid of 20 rows and 10 columns and read back the
// structures that must follow. Fixture helpers first plant formulas, attached tables and styled
// cells; an edit then runs, and row bottoms, line counts, merge areas, formulas and formats are
// compared with values worked out by hand. The last test repeats the edits while allocations fail
// one by one. The two empty functions here do nothing when called: their addresses are the keys
// that tell a table from a pivot table.
void tableKey(CompactTable_AttachedObject *) {}
void pivotKey(CompactTable_AttachedObject *) {}

class GridEditsTest : public CellsTest {
 protected:
  // A formula kept as text at the address, with a range for arrays and data tables.
  CompactTable_CellFormula *addFormula(int32_t row, int32_t column, int32_t kind = CompactTable_Formula_Normal,
                                       CompactTable_MergeArea range = {}) {
    // The formula, its text and its range are separate heap blocks. They pass to the grid's
    // formula list, and no test frees them.
    auto *f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
    f->address = {row, column};
    f->sharedIndex = -1;
    f->kind = kind;
    // Four bytes hold the three characters and the closing null.
    f->buffer.text = static_cast<char *>(Pal_Mem_malloc(4));
    std::memcpy(f->buffer.text, "1+1", 4);
    // The length field carries a marker constant here rather than a byte count; the size of the
    // block goes in allocated.
    f->length = CompactTable_FormulaLength_Text;
    f->allocated = 4;
    // A normal formula keeps the null range that calloc left, so the range argument matters only
    // for the other kinds.
    if (kind != CompactTable_Formula_Normal) {
      f->range = static_cast<CompactTable_MergeArea *>(Pal_Mem_malloc(sizeof(CompactTable_MergeArea)));
      *f->range = range;
    }
    // This is EXPECT because an ASSERT returns without a value, which does not compile in a
    // function that returns a pointer.
    EXPECT_EQ(CompactTable_addFormulaToList(&grid()->formulas, f), 0);
    return f;
  }
  void attach(CompactTable_AttachedObjectKey key, int32_t slot, CompactTable_CellAddress first,
              CompactTable_CellAddress last) {
    // The key is bound to its slot before the object is attached under it. A failed ASSERT below
    // leaves only this helper, and the calling test runs on.
    CompactTable_attachedObject_setTableDestructor(grid(), key, slot);
    ASSERT_EQ(CompactTable_attachObject(grid(), key, first, last, nullptr, 0), 0);
  }
  // Starts from the workbook's default format, so the border style is the only difference between
  // a cell with this format and a plain one.
  uint16_t xfWithBottom(int32_t style) {
    CompactTable_XF xf = wb_->xfs[wb_->defaultXf];
    xf.borderStyle[0] = style;
    return CompactTable_Workbook_XF_getIndex(wb_.get(), &xf, 1);
  }
  // Sets the format index and the rule to the same value, so the two agree on which format the
  // cell has.
  void styledCell(int32_t row, int32_t column, uint16_t xf) {
    CompactTable_CellData *c = sheet_->cell(row, column);
    ASSERT_NE(c, nullptr);
    c->xfIndex = xf;
    c->rule = xf;
  }
  // Fetches the pointer from the grid on each call, so the tests hold no copy of it across an
  // edit.
  CompactTable_RowColInfo *info() const { return grid()->info; }
};

// One edit that must be refused. The two flags together pick one of the four edit functions.
struct GuardCase {
  const char *name;
  int insert;  // else delete
  // Nonzero edits rows, zero edits columns.
  int rows;
  int32_t index;
  long expected;
};

// A merge area lists column before row, so {0, 2, 0, 4} is column 0, rows 2 to 4, while cell
// addresses put the row first.
TEST_F(GridEditsTest, GuardsRefuseEditsThatCutArraysTablesAndPivots) {
  // An array formula over rows 2 to 4 of column 0, a table over rows 6 to 8, a pivot table over rows 11 to
  // 13 and columns 5 to 7.
  addFormula(2, 0, CompactTable_Formula_Array, {0, 2, 0, 4});
  attach(tableKey, 0, {6, 1}, {8, 3});
  attach(pivotKey, 1, {11, 5}, {13, 7});
  // An insertion goes in front of the row at its index. For the array on rows 2 to 4, indexes 3
  // and 4 would therefore split it, while index 2 would push it down whole. With 20 rows, 20 is
  // still a valid place to insert but not a row to delete, so the limits tried are 21 and 20.
  const GuardCase cases[] = {
      {"array: inserting below its first row", 1, 1, 3, compacttable_err::kInArray},
      {"array: inserting at its last row", 1, 1, 4, compacttable_err::kInArray},
      {"array: deleting its first row", 0, 1, 2, compacttable_err::kInArray},
      {"table: inserting below its first row", 1, 1, 7, compacttable_err::kInTable},
      {"table: inserting at its last row", 1, 1, 8, compacttable_err::kInTable},
      {"table: deleting its first row", 0, 1, 6, compacttable_err::kInTable},
      {"pivot: deleting its first row", 0, 1, 11, compacttable_err::kInTable},
      {"pivot: deleting its last row", 0, 1, 13, compacttable_err::kInTable},
      {"pivot: deleting a column", 0, 0, 6, compacttable_err::kInTable},
      {"pivot: inserting a column inside", 1, 0, 7, compacttable_err::kInTable},
      {"insertion beyond the count", 1, 1, 21, compacttable_err::kBadArgument},
      {"deletion at the count", 0, 1, 20, compacttable_err::kBadArgument},
      {"negative index", 0, 0, -1, compacttable_err::kBadArgument},
  };
  // The cases share one grid, so each relies on the refusals before it having moved nothing.
  for (const GuardCase &c : cases) {
    long err = c.insert ? (c.rows ? CompactTable_insertRowAt(ctx_, grid(), c.index, 0)
                                  : CompactTable_insertColumnAt(ctx_, grid(), c.index, 0))
                        : (c.rows ? CompactTable_deleteRowAt(ctx_, grid(), c.index, 0)
                                  : CompactTable_deleteColumnAt(ctx_, grid(), c.index, 0));
    EXPECT_EQ(err, c.expected) << c.name;
    EXPECT_EQ(info()->rowCount, 20) << c.name;
    EXPECT_EQ(info()->columnCount, 10) << c.name;
  }
  // At its first row the whole array moves down.
  ASSERT_EQ(CompactTable_insertRowAt(ctx_, grid(), 2, 0), 0);
  // The formula's own address and its range must move together: row 2 becomes 3, and rows 2 to 4
  // become 3 to 5.
  CompactTable_CellAddress moved = {3, 0};
  CompactTable_CellFormula *f = CompactTable_findCellFormula(grid(), &moved);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->range, nullptr);
  EXPECT_EQ(f->range->firstRow, 3);
  EXPECT_EQ(f->range->lastRow, 5);
  // At a table's first row the insertion is allowed.
  EXPECT_EQ(CompactTable_insertRowAt(ctx_, grid(), 6, 0), 0);
}

// Deleting from a grid of one row and one column would leave it with none, so the index 0 is
// refused although it is in range. A null grid gets a different error from a bad index.
TEST_F(GridEditsTest, TheOnlyRowOrColumnCannotGo) {
  Sheet one(1, 1, wb_.get(), u"One");
  EXPECT_EQ(CompactTable_deleteRowAt(ctx_, one.get(), 0, 0), compacttable_err::kBadArgument);
  EXPECT_EQ(CompactTable_deleteColumnAt(ctx_, one.get(), 0, 0), compacttable_err::kBadArgument);
  EXPECT_EQ(CompactTable_insertRowAt(ctx_, nullptr, 0, 0), compacttable_err::kMissingArgument);
}

TEST_F(GridEditsTest, InsertingAtTheRowCountAddsALastRow) {
  // The bottom of the last row is the height of the grid so far, and the place where the new row
  // has to start.
  int32_t total = info()->rows[19].bottom;
  ASSERT_EQ(CompactTable_insertRowAt(ctx_, grid(), 20, 1), 0);
  EXPECT_EQ(info()->rowCount, 21);
  EXPECT_EQ(info()->rows[20].height, 16384);
  EXPECT_EQ(info()->rows[20].bottom, total + 16384);
  EXPECT_EQ(info()->totalHeight, total + 16384);
  // There is a line above the first row and one below each row, so 21 rows need 22 lines.
  EXPECT_EQ(grid()->borderLines->rowLineCount, 22u);
  EXPECT_EQ(info()->usedRows, 21);
}

TEST_F(GridEditsTest, RowZeroTakesTheDefaultHeightAndRowsBelowMove) {
  info()->rows[0].height = 20000;
  // Bottoms are running sums of the heights, so after a height is set by hand they have to be
  // rebuilt from the top down.
  for (int32_t r = 0; r < 20; r++)
    info()->rows[r].bottom = (r > 0 ? info()->rows[r - 1].bottom : 0) + info()->rows[r].height;
  ASSERT_EQ(CompactTable_insertRowAt(ctx_, grid(), 0, 0), 0);
  // The new first row does not copy the 20000 of the row it pushes down.
  EXPECT_EQ(info()->rows[0].height, 16384);
  EXPECT_EQ(info()->rows[0].bottom, 16384);
  EXPECT_EQ(info()->rows[1].height, 20000);
  // 16384 for the new row plus 20000 for the old first row.
  EXPECT_EQ(info()->rows[1].bottom, 36384);
}

// In column 1 the cells on both sides of the insertion have the thick border; in column 2 only the
// upper one does. The new row 4 gets a cell in the first case alone.
TEST_F(GridEditsTest, NewCellsKeepOnlyTheBordersTheirNeighboursShare) {
  uint16_t thick = xfWithBottom(CompactTable_LineStyle_Thick);
  styledCell(3, 1, thick);
  styledCell(4, 1, thick);
  styledCell(3, 2, thick);
  // The cell is created with the default format, so the lower neighbour exists but has no border
  // to share.
  styledCell(4, 2, static_cast<uint16_t>(wb_->defaultXf));
  ASSERT_EQ(CompactTable_insertRowAt(ctx_, grid(), 4, 0), 0);
  CompactTable_CellData *between = at(4, 1);
  ASSERT_NE(between, nullptr);
  EXPECT_EQ(wb_->xfs[between->xfIndex].borderStyle[0], CompactTable_LineStyle_Thick);
  EXPECT_EQ(at(4, 2), nullptr) << "only the upper cell had the border: the new cell would be plain";
  // The cells that were in row 4 are now in row 5, in both columns.
  EXPECT_NE(at(5, 1), nullptr);
  EXPECT_NE(at(5, 2), nullptr);
  EXPECT_EQ(CompactTable_validateTableStructure(grid()), 0);
}

// Once a row is gone, the entry just past the new last row stays filled in. The deleted row was
// only 5000 high, yet that entry reads 10000.
TEST_F(GridEditsTest, DeletingARowLeavesASpareEntryOfAtLeastTenThousand) {
  info()->rows[2].height = 5000;
  for (int32_t r = 0; r < 20; r++)
    info()->rows[r].bottom = (r > 0 ? info()->rows[r - 1].bottom : 0) + info()->rows[r].height;
  ASSERT_EQ(CompactTable_deleteRowAt(ctx_, grid(), 2, 1), 0);
  EXPECT_EQ(info()->rowCount, 19);
  EXPECT_EQ(info()->rows[19].height, 10000);
  // The spare entry's bottom carries on from row 18, giving 311296 + 10000 = 321296, but the total
  // height below stops at 311296.
  EXPECT_EQ(info()->rows[19].bottom, info()->rows[18].bottom + 10000);
  EXPECT_EQ(info()->rows[18].bottom, 19 * 16384);
  EXPECT_EQ(info()->totalHeight, 19 * 16384);
}

// Both areas contain row 3. The one that has no other row disappears, and the one on rows 2 to 5
// closes up to rows 2 to 4.
TEST_F(GridEditsTest, MergeAreasShrinkOrGoWithADeletedRow) {
  CompactTable_MergeArea oneRow = {0, 3, 2, 3}, tall = {4, 2, 5, 5};
  ASSERT_EQ(CompactTable_storeMergeArea(grid(), &oneRow), 0);
  ASSERT_EQ(CompactTable_storeMergeArea(grid(), &tall), 0);
  ASSERT_EQ(CompactTable_deleteRowAt(ctx_, grid(), 3, 0), 0);
  ASSERT_EQ(grid()->cells->mergeCount, 1);
  EXPECT_EQ(grid()->cells->mergeAreas[0].firstRow, 2);
  EXPECT_EQ(grid()->cells->mergeAreas[0].lastRow, 4);
  // And grow when a row is inserted inside them.
  ASSERT_EQ(CompactTable_insertRowAt(ctx_, grid(), 3, 0), 0);
  EXPECT_EQ(grid()->cells->mergeAreas[0].lastRow, 5);
}

// The insertion at row 4 hits the formula and the text on that row, passes above the number on row
// 6, and touches the end of the default range on rows 0 to 3. Each must shift or stretch by one
// row.
TEST_F(GridEditsTest, CellsFormulasEntriesAndRangesFollowTheEdits) {
  addFormula(4, 0);
  sheet_->textCell(4, 0, "x");
  ASSERT_EQ(setNumber(6, 1, 2.5, 0), 0);
  CompactTable_DefaultCellInfo range = {{0, 3}, {3, 3}, 7};
  ASSERT_EQ(CompactTable_addDefaultCellInfo(grid(), &range), 0);
  ASSERT_EQ(CompactTable_insertRowAt(ctx_, grid(), 4, 0), 0);
  CompactTable_CellAddress a6 = {5, 0}, a5 = {4, 0};
  EXPECT_NE(CompactTable_findCellFormula(grid(), &a6), nullptr) << "the formula on A5 follows to A6";
  EXPECT_EQ(CompactTable_findCellFormula(grid(), &a5), nullptr);
  ASSERT_NE(at(5, 0), nullptr);
  EXPECT_EQ(str(at(5, 0)->text), "x");
  // The number's format is found by address, so its entry has to move from row 6 to row 7 as well.
  CompactTable_CellAddress b8 = {7, 1};
  EXPECT_NE(CompactTable_findCellFormat(grid()->cellFormats, &b8), nullptr);
  EXPECT_EQ(grid()->defaultCells->ranges[0].last.row, 4) << "a range ending just above takes the new row in";
  // Deleting the row brings everything back, and the formula row's deletion removes the formula.
  ASSERT_EQ(CompactTable_deleteRowAt(ctx_, grid(), 4, 0), 0);
  EXPECT_NE(CompactTable_findCellFormula(grid(), &a5), nullptr);
  EXPECT_EQ(grid()->defaultCells->ranges[0].last.row, 3);
  // Row 4 now holds the formula and the text again, so this second deletion removes them instead
  // of shifting them.
  ASSERT_EQ(CompactTable_deleteRowAt(ctx_, grid(), 4, 0), 0);
  EXPECT_EQ(CompactTable_numCellFormulas(grid()), 0);
  EXPECT_EQ(at(4, 0), nullptr);
  EXPECT_EQ(CompactTable_validateTableStructure(grid()), 0);
}

TEST_F(GridEditsTest, ColumnEditsKeepTheTotalWidth) {
  info()->columnWidths[3] = 5120;
  // The width was written straight into the array, so the widths are worked out again before the
  // edit.
  CompactTable_setColumnWidths(grid());
  info()->rows[0].contentExtent = 5;
  ASSERT_EQ(CompactTable_insertColumnAt(ctx_, grid(), 4, 1), 0);
  EXPECT_EQ(info()->columnCount, 11);
  EXPECT_EQ(info()->columnWidths[4], 5120) << "the new column takes the width of the one before it";
  // The extent of 5 reaches past the insertion at column 4, so it grows to 6; deleting column 0
  // later brings it back to 5.
  EXPECT_EQ(info()->rows[0].contentExtent, 6);
  EXPECT_EQ(grid()->borderLines->columnLineCount, 12u);
  ASSERT_EQ(CompactTable_deleteColumnAt(ctx_, grid(), 0, 1), 0);
  int64_t sum = 0;
  // Only the columns that count are added up, so a leftover entry past the last one must not be
  // part of the total.
  for (int32_t c = 0; c < info()->columnCount; c++) sum += info()->columnWidthsFixed[c];
  EXPECT_EQ(info()->totalWidth, sum);
  EXPECT_EQ(info()->columnCount, 10);
  EXPECT_EQ(info()->rows[0].contentExtent, 5);
}

TEST_F(GridEditsTest, RowEntriesGrowThirtyBeyondTheRowAsked) {
  // Row 100 is beyond the 20 present, so the capacity becomes 100 + 30 = 130, and the last added
  // entry reads as zero.
  ASSERT_EQ(CompactTable_checkAndResizeRowsInfo(grid(), 100), 0);
  EXPECT_EQ(info()->rowCapacity, 130);
  EXPECT_EQ(info()->rows[129].height, 0);
  // A row that already fits neither grows nor shrinks the array.
  EXPECT_EQ(CompactTable_checkAndResizeRowsInfo(grid(), 5), 0);
  EXPECT_EQ(info()->rowCapacity, 130);
}

// Every allocation of each edit made to fail in turn leaves the grid as it was and valid.
TEST_F(GridEditsTest, RunningOutOfMemoryLeavesTheGridConsistent) {
  // Rows 2 and 3 share a border in columns 0 to 3, so an insertion at row 3 or column 3 has new
  // cells to make. The number formats, the formula and the merge area across row 3 give the edits
  // more to move.
  uint16_t thick = xfWithBottom(CompactTable_LineStyle_Thick);
  for (int32_t c = 0; c < 4; c++) {
    styledCell(2, c, thick);
    styledCell(3, c, thick);
    ASSERT_EQ(setNumber(3, c, c + 0.5, 0), 0);
  }
  addFormula(5, 1);
  CompactTable_MergeArea m = {5, 1, 6, 4};
  ASSERT_EQ(CompactTable_storeMergeArea(grid(), &m), 0);
  // The lines are built now, so each run starts from a grid without pending line work.
  ASSERT_EQ(CompactTable_recalcRowLines(nullptr, grid(), CompactTable_Rebuild_Now), 0);
  using Edit = long (*)(WenaxContext *, CompactTable *, int32_t, int);
  // Each edit with the one that undoes its counts.
  const std::pair<Edit, Edit> edits[] = {{CompactTable_insertRowAt, CompactTable_deleteRowAt},
                                         {CompactTable_insertColumnAt, CompactTable_deleteColumnAt},
                                         {CompactTable_deleteRowAt, CompactTable_insertRowAt},
                                         {CompactTable_deleteColumnAt, CompactTable_insertColumnAt}};
  for (auto [edit, undo] : edits) {
    // The number n says which allocation fails. An edit that asks for seven is tried with n from 1
    // to 7, and at n = 8 it completes with no failure, which ends the loop.
    for (uint64_t n = 1;; n++) {
      // Read again on each pass, because undoing a deletion restores the row and column counts but
      // not the cells that were deleted.
      int32_t rows = info()->rowCount, columns = info()->columnCount;
      uint32_t cells = grid()->cells->count;
      Pal_MemFault_arm(n);
      long err = edit(ctx_, grid(), 3, 1);
      // Disarmed before the checks and the undo, so that the failure can only strike inside the
      // edit itself.
      uint64_t asked = Pal_MemFault_disarm();
      ASSERT_EQ(CompactTable_validateTableStructure(grid()), 0);
      // A refused edit changed nothing, so there is nothing to undo and the next allocation can be
      // tried at once.
      if (err == compacttable_err::kNoMemory) {
        EXPECT_EQ(info()->rowCount, rows) << n;
        EXPECT_EQ(info()->columnCount, columns) << n;
        EXPECT_EQ(grid()->cells->count, cells) << n;
        continue;
      }
      ASSERT_EQ(err, 0) << n;
      // Fewer requests than n means the failure was never reached, so every allocation of this
      // edit has had its turn.
      if (asked < n) break;
      // The failure hit a line rebuild after the edit, which is complete: its lines wait, dirty.
      ASSERT_EQ(CompactTable_recalculate(grid()), 0);
      ASSERT_EQ(undo(ctx_, grid(), 3, 1), 0);
    }
    // The loop ends with the edit applied, so it is undone once more before the next pair starts.
    ASSERT_EQ(undo(ctx_, grid(), 3, 1), 0);
  }
}

}  // namespace
}  // namespace cttest
