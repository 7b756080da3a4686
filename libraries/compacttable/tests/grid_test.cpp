// The grid and its cell store: creation and what it takes over, cell look-up and insertion in address
// order, merge areas, default styles, the XF records of addresses, background rotations and column widths.
#include <gtest/gtest.h>

#include <vector>

#include "compacttable/borderlines.h"
#include "compacttable/grid.h"
#include "ct_fixture.h"
#include "pal/memfault.h"

namespace {

using cttest::Sheet;
using cttest::Workbook;
using Cells = std::vector<std::pair<int32_t, int32_t>>;

// Four rows have five edges and three columns have four, counting the outer ones. The grid takes
// the info block by the address of the caller's pointer, so that it can clear that pointer and
// leave a single owner.
TEST(GridCreate, TakesTheInfoBlockAndMakesALineForEveryRowAndColumnEdge) {
  CompactTable_RowColInfo *info = cttest::newInfo(4, 3);
  CompactTable *t = nullptr;
  ASSERT_EQ(CompactTable_create(nullptr, &info, &t), 0);
  EXPECT_EQ(info, nullptr) << "the caller's pointer is cleared";
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->borderLines->rowLineCount, 5u);
  EXPECT_EQ(t->borderLines->columnLineCount, 4u);
  EXPECT_EQ(t->borderLines->rowLines[4].segmentCount, 0u);
  EXPECT_EQ(t->cells->count, 0u);
  EXPECT_EQ(t->workbook, nullptr);
  EXPECT_EQ(t->contentArray, nullptr);
  CompactTable_destroy(t);
  CompactTable_destroy(nullptr);
}

TEST(GridCreate, FreesTheInfoBlockWithItsArraysOnEveryFailure) {
  // A value that is not null, to show that a failed creation clears the result.
  CompactTable *t = reinterpret_cast<CompactTable *>(1);
  CompactTable_RowColInfo *missing = nullptr;
  EXPECT_EQ(CompactTable_create(nullptr, &missing, &t), compacttable_err::kNoMemory);
  EXPECT_EQ(t, nullptr);
  CompactTable_RowColInfo *negative = cttest::newInfo(2, 2);
  negative->rowCount = -1;
  EXPECT_EQ(CompactTable_create(nullptr, &negative, &t), compacttable_err::kBadArgument);
  EXPECT_EQ(negative, nullptr);
  // Without a place for the result the block is still consumed, so a caller must not use or free
  // it after any outcome.
  CompactTable_RowColInfo *noSlot = cttest::newInfo(2, 2);
  EXPECT_EQ(CompactTable_create(nullptr, &noSlot, nullptr), compacttable_err::kMissingArgument);
  EXPECT_EQ(noSlot, nullptr);
  // Every allocation of the creation fails in turn; each gives back the block and what was made.
  for (uint64_t n = 1;; n++) {
    CompactTable_RowColInfo *info = cttest::newInfo(30, 20);
    // Measured with the info block already allocated. After a failure fewer bytes must be live
    // than now, which holds only if the block itself was freed too.
    uint64_t before = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    long err = CompactTable_create(nullptr, &info, &t);
    // Disarming gives the number of allocations made. Fewer than n means the fault was not
    // reached, so the creation went through and the loop ends.
    bool reached = Pal_MemFault_disarm() >= n;
    EXPECT_EQ(info, nullptr);
    if (!reached) {
      ASSERT_EQ(err, 0);
      CompactTable_destroy(t);
      break;
    }
    EXPECT_EQ(err, compacttable_err::kNoMemory) << n;
    EXPECT_EQ(t, nullptr);
    EXPECT_LT(Pal_MemFault_liveBytes(), before) << "the info block went too, at failure " << n;
  }
}

TEST(GridCells, AMissingCellIsInsertedInOrderEmptyWithTheDefaultXf) {
  Workbook wb;  // XLS: default XF 15
  Sheet s(10, 10, wb.get());
  s.textCell(3, 1, "a");
  s.textCell(3, 4, "b");
  // Falls between the two cells of row 3, at index 1.
  CompactTable_CellAddress at = {3, 2};
  // With the last argument 0 the look-up only searches; with 1 it inserts a missing cell.
  EXPECT_EQ(CompactTable_getCellAtAddress(s.get(), &at, 0), nullptr);
  EXPECT_EQ(CompactTable_findIndexForCell(s.get(), &at), 1u) << "where it would go";
  CompactTable_CellData *c = CompactTable_getCellAtAddress(s.get(), &at, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, CompactTable_CellType_Empty);
  // -1 stands for no shared string, since 0 would be a valid index.
  EXPECT_EQ(c->sharedString, -1);
  EXPECT_EQ(c->xfIndex, 15);
  EXPECT_EQ(c->rule, 15);
  EXPECT_EQ(c->text, nullptr);
  EXPECT_EQ(s.addresses(), (Cells{{3, 1}, {3, 2}, {3, 4}}));
  EXPECT_EQ(CompactTable_findIndexForCell(s.get(), &at), 1u);
  EXPECT_EQ(CompactTable_getCellAtAddress(s.get(), &at, 1), c) << "found, not made again";
  // Cells lie by value in one array, so an insertion shifts those behind it. A cell pointer taken
  // earlier may then point to another cell or to freed memory.
  EXPECT_EQ(cttest::str(s.cell(3, 4)->text), "b") << "the cells behind moved with their texts";
}

TEST(GridCells, TheSearchFindsEveryCellAndEveryGapOfStoresOfAnySize) {
  // Sizes at and around powers of two, where halving a range most easily goes wrong by one, and
  // 65, which makes the store grow beyond 64.
  for (int32_t n : {1, 2, 3, 4, 7, 8, 9, 64, 65, 100}) {
    SCOPED_TRACE(n);
    Sheet s(200, 3);
    // Cells at odd rows of column 1, made back to front so that every insertion moves the rest.
    for (int32_t i = n - 1; i >= 0; i--) ASSERT_NE(s.cell(2 * i + 1, 1), nullptr);
    for (int32_t i = 0; i < n; i++) {
      // The neighbours in columns 0 and 2 have no cells. For i = 3 the cell is in row 7 at index
      // 3; the address before it would go to 3 and the one after it to 4.
      CompactTable_CellAddress hit = {2 * i + 1, 1}, before = {2 * i + 1, 0}, after = {2 * i + 1, 2};
      CompactTable_CellData *c = CompactTable_getCellAtAddress(s.get(), &hit, 0);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->address.row, 2 * i + 1);
      EXPECT_EQ(CompactTable_findIndexForCell(s.get(), &hit), static_cast<uint32_t>(i));
      EXPECT_EQ(CompactTable_findIndexForCell(s.get(), &before), static_cast<uint32_t>(i));
      EXPECT_EQ(CompactTable_findIndexForCell(s.get(), &after), static_cast<uint32_t>(i + 1));
      EXPECT_EQ(CompactTable_getCellAtAddress(s.get(), &before, 0), nullptr);
    }
  }
  Sheet empty;
  CompactTable_CellAddress a = {5, 5};
  // An empty store and a missing grid both give 0, the place of a first cell.
  EXPECT_EQ(CompactTable_findIndexForCell(empty.get(), &a), 0u);
  EXPECT_EQ(CompactTable_findIndexForCell(nullptr, &a), 0u);
  EXPECT_EQ(CompactTable_getCellAtAddress(empty.get(), nullptr, 1), nullptr);
}

TEST(GridCells, AFailedInsertionLeavesTheStoreAsItWas) {
  Sheet s;
  // Fills the store to 64 cells, so that the next insertion has to allocate.
  for (int32_t c = 0; c < 64; c++) ASSERT_NE(s.cell(0, c), nullptr);
  Pal_MemFault_arm(1);
  EXPECT_EQ(s.cell(0, 64), nullptr);
  Pal_MemFault_disarm();
  EXPECT_EQ(s->cells->count, 64u);
  // The same insertion works once memory is back, so the failure did not damage the store.
  EXPECT_NE(s.cell(0, 64), nullptr);
}

TEST(GridCells, AHandedOverArrayWithoutRoomGrowsBeforeTheFirstInsertion) {
  Sheet s;
  // As an importer hands over its cells: exactly as many as it read, no room recorded.
  auto *cells = static_cast<CompactTable_CellData *>(Pal_Mem_calloc(3, sizeof(CompactTable_CellData)));
  for (int32_t i = 0; i < 3; i++) cells[i] = {0, 0, 0, {i, 0}, CompactTable_CellType_Empty, nullptr, nullptr, -1};
  s->cells->cells = cells;
  // The capacity is left as it was, smaller than the count. An insertion that trusted the free
  // room without comparing the two would write past the three cells.
  s->cells->count = 3;
  // Belongs between the cells of rows 1 and 2, so the last cell has to move into the new room.
  ASSERT_NE(s.cell(1, 5), nullptr);
  EXPECT_EQ(s.addresses(), (Cells{{0, 0}, {1, 0}, {1, 5}, {2, 0}}));
}

TEST(GridMerges, LookupsGoToTheFirstAreaHoldingTheAddress) {
  Sheet s;
  CompactTable_MergeArea area = {1, 2, 3, 4};  // columns 1 to 3 of rows 2 to 4
  ASSERT_EQ(CompactTable_storeMergeArea(s.get(), &area), 0);
  s.cell(3, 2);
  s.cell(0, 0);
  EXPECT_TRUE(CompactTable_isMergedCell(s.get(), s.cell(3, 2)));
  EXPECT_FALSE(CompactTable_isMergedCell(s.get(), s.cell(0, 0)));
  CompactTable_CellAddress end = CompactTable_mergedEnd(s.get(), s.cell(3, 2));
  EXPECT_EQ(end.row, 4);
  EXPECT_EQ(end.column, 3);
  // A cell outside any merge gives one past the last row and column of the largest sheet, a value
  // no real cell can have.
  end = CompactTable_mergedEnd(s.get(), s.cell(0, 0));
  EXPECT_EQ(end.row, 1048576);
  EXPECT_EQ(end.column, 16384);
  // The bottom right corner of the area, which has no cell of its own.
  CompactTable_CellAddress at = {4, 3}, first = {}, last = {};
  CompactTable_getAddressOfCellContainingAddress(s.get(), &at, &first, &last);
  EXPECT_EQ(first.row, 2);
  EXPECT_EQ(first.column, 1);
  EXPECT_EQ(last.row, 4);
  EXPECT_EQ(last.column, 3);
  // Creates the missing cell at the top left of the area and not at the address asked for.
  CompactTable_CellData *topLeft = CompactTable_getCellContainingAddress(s.get(), &at, 1);
  ASSERT_NE(topLeft, nullptr);
  EXPECT_EQ(topLeft->address.row, 2);
  EXPECT_EQ(topLeft->address.column, 1);
  CompactTable_CellAddress plain = {8, 8};
  // Outside a merge the address is its own first cell. The last address may be left out.
  CompactTable_getAddressOfCellContainingAddress(s.get(), &plain, &first, nullptr);
  EXPECT_EQ(first.row, 8);
  EXPECT_EQ(CompactTable_getCellContainingAddress(s.get(), &plain, 0), nullptr);
}

TEST(GridMerges, AnAreaOverOneInsideItReplacesItAndTheCountStopsAtSixteenBits) {
  Sheet s;
  // The big area holds columns 2 to 3 of rows 2 to 3 completely, so it takes the place of the
  // small one and the count stays 1.
  CompactTable_MergeArea small = {2, 2, 3, 3}, big = {1, 1, 5, 5};
  ASSERT_EQ(CompactTable_storeMergeArea(s.get(), &small), 0);
  ASSERT_EQ(CompactTable_storeMergeArea(s.get(), &big), 0);
  ASSERT_EQ(s->cells->mergeCount, 1);
  EXPECT_EQ(s->cells->mergeAreas[0].lastRow, 5);
  // As an importer hands over its merges: all but one of what a grid can hold, no room recorded.
  auto *areas = static_cast<CompactTable_MergeArea *>(Pal_Mem_malloc(65534 * sizeof(CompactTable_MergeArea)));
  ASSERT_NE(areas, nullptr);
  areas[0] = big;
  // One row each, from 11 on, so none of them meets the big area in rows 1 to 5 or the areas added
  // below.
  for (int32_t i = 1; i < 65534; i++) areas[i] = {0, 10 + i, 1, 10 + i};
  Pal_Mem_free(s->cells->mergeAreas);
  s->cells->mergeAreas = areas;
  s->cells->mergeCount = 65534;
  // Room of 0 with 65534 areas in use makes the next store grow the array first.
  s->cells->mergeCapacity = 0;
  CompactTable_MergeArea last = {0, 90000, 1, 90000};
  ASSERT_EQ(CompactTable_storeMergeArea(s.get(), &last), 0);
  // The largest count 16 bits can hold.
  EXPECT_EQ(s->cells->mergeCount, 65535);
  EXPECT_EQ(s->cells->mergeAreas[65534].firstRow, 90000);
  CompactTable_MergeArea more = {0, 100000, 1, 100000};
  EXPECT_EQ(CompactTable_storeMergeArea(s.get(), &more), compacttable_err::kOverLimit);
  EXPECT_EQ(s->cells->mergeCount, 65535) << "the count does not wrap to 0";
  CompactTable_MergeArea over = {0, 0, 6, 6};  // holds the first area: it still replaces it
  // Replacing needs no new entry, so it works even with the count at its limit.
  EXPECT_EQ(CompactTable_storeMergeArea(s.get(), &over), 0);
  EXPECT_EQ(s->cells->mergeAreas[0].lastColumn, 6);
}

TEST(GridStyles, DefaultRangesThatContinueTheLastWithItsXfJoinIt) {
  // A range is written as first address, last address and XF, with row before column: {{0, 2}, {9,
  // 4}, 20} is columns 2 to 4 of rows 0 to 9 with XF 20.
  struct Case {
    const char *name;
    std::vector<CompactTable_DefaultCellInfo> ranges;
    std::vector<CompactTable_DefaultCellInfo> expected;
  };
  // Two ranges join when the XF is equal and the second starts directly behind the first, over the
  // same rows or the same columns. In the last case column 1 would continue column 0, but another
  // range was added in between.
  const std::vector<Case> cases = {
      {"columns 2-4 and 5-7, one XF", {{{0, 2}, {9, 4}, 20}, {{0, 5}, {9, 7}, 20}}, {{{0, 2}, {9, 7}, 20}}},
      {"columns 2-4 and 5-7, two XFs",
       {{{0, 2}, {9, 4}, 20}, {{0, 5}, {9, 7}, 21}},
       {{{0, 2}, {9, 4}, 20}, {{0, 5}, {9, 7}, 21}}},
      {"rows 0-3 and 4-6 of the same columns", {{{0, 1}, {3, 2}, 5}, {{4, 1}, {6, 2}, 5}}, {{{0, 1}, {6, 2}, 5}}},
      {"a gap of one column",
       {{{0, 2}, {9, 4}, 20}, {{0, 6}, {9, 7}, 20}},
       {{{0, 2}, {9, 4}, 20}, {{0, 6}, {9, 7}, 20}}},
      {"other rows", {{{0, 2}, {9, 4}, 20}, {{0, 5}, {8, 7}, 20}}, {{{0, 2}, {9, 4}, 20}, {{0, 5}, {8, 7}, 20}}},
      {"only the last range extends",
       {{{0, 0}, {9, 0}, 3}, {{0, 5}, {9, 5}, 4}, {{0, 1}, {9, 1}, 3}},
       {{{0, 0}, {9, 0}, 3}, {{0, 5}, {9, 5}, 4}, {{0, 1}, {9, 1}, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Sheet s;
    for (const CompactTable_DefaultCellInfo &r : c.ranges) ASSERT_EQ(CompactTable_addDefaultCellInfo(s.get(), &r), 0);
    ASSERT_EQ(s->defaultCells->count, c.expected.size());
    for (size_t i = 0; i < c.expected.size(); i++) {
      const CompactTable_DefaultCellInfo &got = s->defaultCells->ranges[i], &want = c.expected[i];
      EXPECT_EQ(got.first.row, want.first.row);
      EXPECT_EQ(got.first.column, want.first.column);
      EXPECT_EQ(got.last.row, want.last.row);
      EXPECT_EQ(got.last.column, want.last.column);
      EXPECT_EQ(got.xfIndex, want.xfIndex);
    }
  }
  EXPECT_EQ(CompactTable_addDefaultCellInfo(nullptr, nullptr), compacttable_err::kMissingArgument);
}

TEST(GridStyles, AnEmptyCellTakesTheLargestXfOfItsRangesInEitherOrder) {
  for (bool twentyFirst : {true, false}) {
    SCOPED_TRACE(twentyFirst);
    Workbook wb;
    Sheet s(10, 10, wb.get());
    // The ranges overlap in columns 2 to 3 of rows 2 to 5. The cell at row 3, column 3 lies in
    // both and takes 20, the larger; column 5 lies only in the second and takes 17.
    CompactTable_DefaultCellInfo a = {{0, 0}, {9, 3}, 20}, b = {{2, 2}, {5, 5}, 17};
    ASSERT_EQ(CompactTable_addDefaultCellInfo(s.get(), twentyFirst ? &a : &b), 0);
    ASSERT_EQ(CompactTable_addDefaultCellInfo(s.get(), twentyFirst ? &b : &a), 0);
    EXPECT_EQ(s.cell(3, 3)->xfIndex, 20);
    EXPECT_EQ(s.cell(3, 5)->xfIndex, 17);
    EXPECT_EQ(s.cell(8, 8)->xfIndex, 15) << "the workbook's default";
    CompactTable_CellAddress none = {-1, 3};
    EXPECT_EQ(s.cell(-1, 3)->xfIndex, 15) << "an address with a -1 part takes the workbook default";
    EXPECT_EQ(CompactTable_getXfForCellAddress(s.get(), &none, nullptr), 15);
    // Asks whether some range uses the XF at all, regardless of where it lies.
    EXPECT_TRUE(CompactTable_isStyleInDefaultCellInfo(s.get(), 17));
    EXPECT_FALSE(CompactTable_isStyleInDefaultCellInfo(s.get(), 18));
  }
}

TEST(GridStyles, TheXfOfAnAddressComesFromItsCellOrItsRanges) {
  Workbook wb(1);  // XLSX: default XF 0
  Sheet s(10, 10, wb.get());
  CompactTable_DefaultCellInfo r = {{0, 4}, {1048575, 4}, 7};
  ASSERT_EQ(CompactTable_addDefaultCellInfo(s.get(), &r), 0);
  s.cell(1, 1)->xfIndex = 9;
  // Not null, so that the check for null below proves that the look-up wrote it.
  CompactTable_CellData *cell = reinterpret_cast<CompactTable_CellData *>(1);
  CompactTable_CellAddress at = {1, 1};
  EXPECT_EQ(CompactTable_getXfForCellAddress(s.get(), &at, &cell), 9);
  EXPECT_EQ(cell, s.cell(1, 1));
  // No cell here, but the range over column 4 covers the row. The XF comes from the range and the
  // cell pointer is cleared.
  at = {6, 4};
  EXPECT_EQ(CompactTable_getXfForCellAddress(s.get(), &at, &cell), 7);
  EXPECT_EQ(cell, nullptr);
  at = {6, 5};
  EXPECT_EQ(CompactTable_getXfForCellAddress(s.get(), &at, nullptr), 0);
}

TEST(GridStyles, TheLastOfACentreAcrossRunIsTheEmptyCellBeforeAValue) {
  Workbook wb(1);
  CompactTable_XF centred = {};
  centred.grbit2 = CompactTable_XF_CentreAcrossSelection;
  // Takes index 0, the default, so that cells left alone are not centred across.
  cttest::addXf(wb.get(), CompactTable_XF{});
  uint16_t across = cttest::addXf(wb.get(), centred);
  Sheet s(5, 10, wb.get());
  s.textCell(1, 0, "title")->xfIndex = across;
  s.cell(1, 1)->xfIndex = across;
  s.cell(1, 2)->xfIndex = across;
  s.textCell(1, 3, "value")->xfIndex = across;
  s.cell(1, 4)->xfIndex = across;
  // The number is an index into the cell store, not a column. From the title at 0 the run takes in
  // the empty cells of columns 1 and 2 and stops before the value in column 3.
  EXPECT_EQ(CompactTable_lookupLastCenterAtSelection(s.get(), 0), s.cell(1, 2));
  EXPECT_EQ(CompactTable_lookupLastCenterAtSelection(s.get(), 3), s.cell(1, 4));
  // A gap of a column ends the run, as does an empty cell aligned otherwise.
  s.textCell(2, 0, "t")->xfIndex = across;
  // Column 1 has no cell, so the run starting at index 5 stays with its first cell.
  s.cell(2, 2)->xfIndex = across;
  EXPECT_EQ(CompactTable_lookupLastCenterAtSelection(s.get(), 5), s.cell(2, 0));
  s.textCell(3, 0, "u");
  s.cell(3, 1)->xfIndex = across;
  EXPECT_EQ(CompactTable_lookupLastCenterAtSelection(s.get(), 7), s.cell(3, 0)) << "not centred itself";
  // An index equal to the count is already past the end.
  EXPECT_EQ(CompactTable_lookupLastCenterAtSelection(s.get(), s->cells->count), nullptr);
}

TEST(GridStyles, BackgroundRotationsOfBorderedCellsAndOfTheCellToTheLeft) {
  Workbook wb(1);
  // Adds an XF with the given rotation, and with a thin top border if asked, and returns its
  // index. The border matters because a fill is slanted only along with drawn borders.
  auto xf = [&](int32_t degrees, bool bordered) {
    CompactTable_XF x = {};
    CompactTable_XF_setRotationAngle(&x, degrees);
    if (bordered) x.borderStyle[CompactTable_Border_Top] = CompactTable_LineStyle_Thin;
    return cttest::addXf(wb.get(), x);
  };
  xf(0, false);  // 0: the default
  uint16_t slant45 = xf(45, true), slant90 = xf(90, true), plain45 = xf(45, false);
  uint16_t gridOnly = xf(30, false);
  // A border entry that is only the grid line, which must not count as a drawn border.
  wb->xfs[gridOnly].borderStyle[0] = CompactTable_LineStyle_Grid;
  Sheet s(5, 10, wb.get());
  s.textCell(0, 1, "a")->xfIndex = slant45;
  s.textCell(0, 3, "b")->xfIndex = slant90;
  s.textCell(0, 5, "c")->xfIndex = plain45;
  s.cell(0, 7)->xfIndex = slant45;  // empty
  s.textCell(0, 8, "d")->xfIndex = gridOnly;
  CompactTable_MergeArea merged = {9, 0, 9, 1};
  ASSERT_EQ(CompactTable_storeMergeArea(s.get(), &merged), 0);
  s.textCell(0, 9, "m")->xfIndex = slant45;
  // Mode 0 asks for the cell itself, 1 for its left side and 2 for its right side. Column 2 has no
  // cell: in mode 2 it takes the 45 degrees of column 1, in mode 1 it stays at 0.
  struct Case {
    int32_t column, mode, rotation;
  } const cases[] = {
      {1, 0, 45}, {1, 1, 45}, {1, 2, 45},  // its own slant
      {3, 1, 90},                          // an upright slant on a left side
      {2, 1, 0},  {2, 2, 45}, {2, 0, 0},   // no border: the left side stays, the right side looks left
      {4, 2, 90}, {3, 2, 0},               // the left cell's own slant in mode 0; one step only
      {5, 0, 0},  {5, 1, 0},  {6, 2, 0},   // a slant without a drawn border does not count
      {7, 0, 0},  {8, 0, 0},  {8, 1, 0},   // an empty cell, the grid line
      {9, 0, 0},  {0, 1, 0},  {0, 2, 0},   // a merged cell; nothing left of column 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " mode " << c.mode);
    CompactTable_CellAddress a = {0, c.column};
    // Starts at a value that is no expected result, so an answer that was never written fails the
    // check.
    int32_t rotation = -1;
    CompactTable_getFillRotation(s.get(), &a, c.mode, &rotation);
    EXPECT_EQ(rotation, c.rotation);
  }
  CompactTable_CellAddress a = {0, 5};
  // The raw rotation leaves the borders out: this cell has none, which gave 0 above, but its angle
  // is 45. An address without a cell gives 0.
  EXPECT_EQ(CompactTable_getRawRotation(s.get(), &a), 45);
  a = {4, 4};
  EXPECT_EQ(CompactTable_getRawRotation(s.get(), &a), 0);
}

TEST(GridWidths, ColumnWidthsFollowTheCharacterWidthAndAHiddenColumnAddsNothing) {
  Sheet s(1, 4);
  CompactTable_RowColInfo *info = s->info;
  info->columnWidths[0] = 2560;  // ten characters
  info->columnWidths[1] = 0;
  info->columnWidths[2] = 1;
  info->columnWidths[3] = 65535;
  CompactTable_setColumnWidths(s.get());
  // Ten characters are 2560 * 6554 / 256 = 65540, and with the margin of 3494 the column is 69034
  // wide.
  EXPECT_EQ(info->columnWidthsFixed[0], 2560 * 6554 / 256 + 3494);
  // A width of 0 gets no margin either, or a hidden column would still show as a thin strip.
  EXPECT_EQ(info->columnWidthsFixed[1], 0);
  // The smallest width that is not hidden: 6554 / 256 is cut to 25, and the margin makes it 3519.
  EXPECT_EQ(info->columnWidthsFixed[2], 6554 / 256 + 3494);
  EXPECT_EQ(info->columnWidthsFixed[3], static_cast<int32_t>(int64_t{65535} * 6554 / 256) + 3494);
  EXPECT_EQ(info->totalWidth, info->columnWidthsFixed[0] + info->columnWidthsFixed[2] + info->columnWidthsFixed[3]);
  info->characterWidth = 0;
  // Would give a visible column, but with a character width of 0 the earlier result has to stay.
  info->columnWidths[1] = 2560;
  CompactTable_setColumnWidths(s.get());
  EXPECT_EQ(info->columnWidthsFixed[1], 0) << "nothing is computed without a character width";
}

// One pixel is 65536 / 96, about 682.7. A width of 4778 rounds to digits of 7 pixels; 8 * 7 plus a
// margin of 5 makes 61, and the next multiple of eight is 64. The table holds pixels, which the
// check converts back.
TEST(GridWidths, ADefaultColumnIsWholeDigitPixelsAndAMarginInWholeEightPixels) {
  const struct {
    int32_t characterWidth, characters, pixels;
  } cases[] = {
      {4778, 8, 64},    // 11-point Calibri: digits of 7 pixels, 61 pixels made 64
      {5060, 8, 64},    // a 10-point font of 7.4 pixels a digit counts 7
      {6082, 8, 80},    // 14-point Calibri: 9-pixel digits, 77 made 80
      {4778, 11, 88},   // 82 made 88
      {4778, 0, 0},     // no characters, no width
      {0, 8, 0},        // no character width, no width
      {100, 1, 8},      // a digit narrower than a pixel counts one
  };
  for (const auto &c : cases)
    EXPECT_EQ(CompactTable_defaultColumnWidth(c.characterWidth, c.characters), c.pixels * 65536 / 96)
        << c.characterWidth << " " << c.characters;
  // The product of these two does not fit 32 bits, and an overflow could turn the width negative.
  EXPECT_GT(CompactTable_defaultColumnWidth(INT32_MAX, 65535), 0) << "a huge width stays positive";
}

TEST(GridRows, ARowExistsWithACellOrACellFormatOfItsOwn) {
  Sheet s(70000, 4);
  s.cell(3, 2);
  EXPECT_TRUE(CompactTable_rowExists(s.get(), 3));
  EXPECT_FALSE(CompactTable_rowExists(s.get(), 2));
  EXPECT_FALSE(CompactTable_rowExists(s.get(), 4));
  // Rows above 65,535 are rows of their own, not the row of their low 16 bits.
  EXPECT_FALSE(CompactTable_rowExists(s.get(), 65536 + 3));
  s.cell(65536 + 5, 0);
  // The reverse case: the new cell in row 65541 must not make row 5 appear to exist.
  EXPECT_FALSE(CompactTable_rowExists(s.get(), 5));
  EXPECT_TRUE(CompactTable_rowExists(s.get(), 65536 + 5));
  EXPECT_FALSE(CompactTable_rowExists(nullptr, 3));
}

}  // namespace
