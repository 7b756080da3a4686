// Cell geometry: column widths, row heights and bottoms, points and bounds, and fitting to measured text.
#include <gtest/gtest.h>

#include "cells_fixture.h"
#include "compacttable/geometry.h"
#include "font/font_state.h"
#include "fs/fss.h"
#include "properties/property_callbacks.h"
#include "text/uconv.h"
#include "url/url.h"
#include "wasp/types.h"

namespace {

using cttest::CellsTest;

// Widths are kept in 256ths of a character. One inch is 65536 * 256 / 6554 = 2559.8, cut to 2559.
// Converted back that is only 65514, or 0.9997 inches, which the getter lifts to the next
// hundredth, 1.00.
TEST_F(CellsTest, ColumnWidthsConvertWithTheLiftToAWholeHundredth) {
  ASSERT_EQ(grid()->info->characterWidth, 6554);
  CompactTable_setColwFromInches(ctx_, grid(), 2, 65536);
  EXPECT_EQ(grid()->info->columnWidths[2], 2559);
  EXPECT_EQ(CompactTable_getInchesFromColw(grid(), 2), 65536);
  EXPECT_EQ(grid()->info->columnWidthsFixed[2], 2559 * 6554 / 256 + CompactTable_ColumnMargin);
  // A negative width counts as 0.
  CompactTable_setColwFromInches(ctx_, grid(), 2, -5);
  EXPECT_EQ(grid()->info->columnWidths[2], 0);
  CompactTable_setColwFromInches(ctx_, grid(), 2, INT32_MAX);
  // The widest column is 0xFF000000 / 6554 = 652760, which makes 25496 in 256ths of a character.
  EXPECT_EQ(grid()->info->columnWidths[2], (0xFF000000 / 6554) * 256 / 6554) << "at most the widest column";
  CompactTable_setColwFromInches(ctx_, grid(), 99, 65536);  // ignored
  // Index 99 is past the last column: the setter left the arrays alone and the getter gives 0, as
  // it does without a grid.
  EXPECT_EQ(CompactTable_getInchesFromColw(grid(), 99), 0);
  EXPECT_EQ(CompactTable_getInchesFromColw(nullptr, 0), 0);
}

TEST_F(CellsTest, ValidCellSizes) {
  struct Case {
    int32_t width, height;
    // Each limit is tried at its last valid value and one step beyond. Widths run from two
    // characters, 13108, to the widest column, 652760; heights run from 10000 to 372245, both ends
    // included.
    int valid;
  } cases[] = {{2 * 6554, 10000, 1},     {2 * 6554 - 1, 10000, 0}, {0xFF000000 / 6554, 372245, 1},
               {0xFF000000 / 6554 + 1, 20000, 0}, {20000, 9999, 0},        {20000, 372246, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(CompactTable_isValidCellSize(grid(), c.width, c.height), c.valid) << c.width << " x " << c.height;
  EXPECT_EQ(CompactTable_isValidCellSize(nullptr, 0, 0), 0);
}

TEST_F(CellsTest, ARowHeightMovesTheLaterBottomsWithinTheCap) {
  // The bottoms are running sums, so a change in one row has to be carried into the rows below it.
  std::vector<int32_t> before;
  for (int r = 0; r < 20; r++) before.push_back(grid()->info->rows[r].bottom);
  CompactTable_setRowHeight(ctx_, grid(), 5, CompactTable_getRowHeight(grid(), 5) + 500);
  // Rows 0 to 4 lie above the change and keep their bottoms.
  for (int r = 0; r < 20; r++) EXPECT_EQ(grid()->info->rows[r].bottom, before[r] + (r >= 5 ? 500 : 0)) << r;
  EXPECT_EQ(grid()->info->totalHeight, before[19] + 500);
  // Far more than the cap allows. The bottoms below are cut to the cap as well, so none of them
  // passes it.
  CompactTable_setRowHeight(ctx_, grid(), 2, 300000000);
  for (int r = 0; r < 20; r++) EXPECT_LE(grid()->info->rows[r].bottom, CompactTable_MaxRowBottom) << r;
  // The grid has rows 0 to 19, so 20 is the first index outside.
  EXPECT_EQ(CompactTable_getRowHeight(grid(), 20), 0);
  CompactTable_setRowFlag(grid(), 3, CompactTable_RowFlag_CustomHeight);
  EXPECT_EQ(CompactTable_getRowFlag(grid(), 3), CompactTable_RowFlag_CustomHeight);
  EXPECT_EQ(CompactTable_getRowFlag(grid(), -1), 0);
}

TEST_F(CellsTest, SortedRowsTakeTheirHeightsAndFlags) {
  CompactTable_setRowHeight(ctx_, grid(), 1, 20000);
  CompactTable_setRowFlag(grid(), 1, 7);
  // Entry i is the new place of row i: row 0 goes to 2, row 1 to 0 and row 2 to 1. The height
  // 20000 and the flag of row 1 therefore end up in row 0.
  const uint32_t order[] = {2, 0, 1};
  ASSERT_EQ(CompactTable_reorderRowHeights(ctx_, grid(), order, 0, 3), 0);
  EXPECT_EQ(CompactTable_getRowHeight(grid(), 0), 20000);
  EXPECT_EQ(CompactTable_getRowFlag(grid(), 0), 7);
  EXPECT_EQ(CompactTable_getRowHeight(grid(), 1), 16384);
  // The bottoms are summed again after the heights have changed places.
  EXPECT_EQ(grid()->info->rows[2].bottom, 16384 * 2 + 20000);
  // Three rows from 18 on would reach row 20, one past the end.
  EXPECT_EQ(CompactTable_reorderRowHeights(ctx_, grid(), order, 18, 3), 8);
  EXPECT_EQ(CompactTable_reorderRowHeights(ctx_, grid(), nullptr, 0, 3), 16);
  // The places count from the start of the range, not from row 0: these two entries swap rows 18
  // and 19.
  const uint32_t last[] = {1, 0};
  EXPECT_EQ(CompactTable_reorderRowHeights(ctx_, grid(), last, 18, 2), 0) << "a range ending at the last row";
}

TEST_F(CellsTest, TheCellAtAPointAndTheBoundsOfCellsAndMerges) {
  // Fills in the fixed widths, which the next line reads and the look-up by point depends on.
  CompactTable_setColumnWidths(grid());
  const int32_t w = grid()->info->columnWidthsFixed[0];
  CompactTable_MergeArea area = {1, 1, 2, 3};  // columns 1 to 2, rows 1 to 3
  ASSERT_EQ(CompactTable_storeMergeArea(grid(), &area), 0);
  ASSERT_NE(sheet_->cell(1, 1), nullptr);
  CompactTable_CellAddress first = {}, last = {};
  // Left of the grid, above it, right of the last column and below the last row.
  int32_t outside[][2] = {{-1, 100}, {100, -1}, {w * 11, 100}, {100, 16384 * 21}};
  for (auto &p : outside) EXPECT_EQ(CompactTable_getCellAtPoint(grid(), p, &first, &last), 8);
  // A point in column 2 of row 3, the bottom right cell of the merge; the answer is the corners of
  // the whole area.
  int32_t inMerge[2] = {w * 2 + 10, 16384 * 3 + 10};
  ASSERT_EQ(CompactTable_getCellAtPoint(grid(), inMerge, &first, &last), 0);
  EXPECT_EQ(first.row, 1);
  EXPECT_EQ(first.column, 1);
  EXPECT_EQ(last.row, 3);
  EXPECT_EQ(last.column, 2);
  int32_t plain[2] = {w + 1, 1};
  ASSERT_EQ(CompactTable_getCellAtPoint(grid(), plain, &first, &last), 0);
  EXPECT_EQ(first.row, 0);
  EXPECT_EQ(first.column, 1);
  EXPECT_EQ(last.column, 1);

  BoundingBox box = {};
  int32_t range[4] = {};
  // Any cell of the merge gives the bounds of the whole. The y axis points up, so rows lie at
  // negative y: row 1 starts at -16384 and row 3 ends at -4 * 16384.
  ASSERT_EQ(CompactTable_getCellBounds(grid(), 2, 2, range, &box), 0);
  EXPECT_EQ(box.x0, w);
  EXPECT_EQ(box.x1, 3 * w);
  EXPECT_EQ(box.y0, -16384 * 4);
  EXPECT_EQ(box.y1, -16384);
  EXPECT_EQ(range[0], 1);
  // Index 3 is the last row, as in a merge area, which lists column before row.
  EXPECT_EQ(range[3], 3);
  ASSERT_EQ(CompactTable_getCellBounds(grid(), 0, 0, nullptr, &box), 0);
  EXPECT_EQ(box.y1, 0);
  EXPECT_EQ(CompactTable_getCellBounds(grid(), 0, 0, nullptr, nullptr), 16);

  grid()->rightToLeft = 1;
  // From right to left x is measured from the other edge: totalWidth - (totalWidth - 1) = 1, which
  // falls into column 0.
  int32_t mirrored[2] = {grid()->info->totalWidth - 1, 1};
  ASSERT_EQ(CompactTable_getCellAtPoint(grid(), mirrored, &first, &last), 0);
  EXPECT_EQ(first.column, 0);
  EXPECT_EQ(mirrored[0], 1) << "the mirrored x is written back";
  ASSERT_EQ(CompactTable_getCellBounds(grid(), 0, 0, nullptr, &box), 0);
  EXPECT_EQ(box.x1, grid()->info->totalWidth);
  EXPECT_EQ(box.x0, grid()->info->totalWidth - w);
}

// Fitting measures texts with the compiled-in fonts.
class FitTest : public CellsTest {
 protected:
  // The base class comes first because the later calls take its context. Loading the fonts comes
  // last: it reads a rom: address, for which addresses and file systems have to be set up.
  void SetUp() override {
    CellsTest::SetUp();
    ASSERT_EQ(Url_initialise(), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
  }
  // Takes the modules down in reverse order and the base class last, since the context is needed
  // until then.
  void TearDown() override {
    Font_finalise(ctx_);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Uconv_finalise(ctx_);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Url_finalise();
    CellsTest::TearDown();
  }
};

TEST_F(FitTest, ALongNumberWidensAGeneralColumnButNeverNarrowsIt) {
  // The character width of the sheet's font: narrower than the measured digits, as the sheet's own would be.
  grid()->info->characterWidth = 4000;
  // Six characters, too few for the nine digits stored below.
  grid()->info->columnWidths[1] = 6 * 256;
  CompactTable_setColumnWidths(grid());
  uint16_t narrow = grid()->info->columnWidths[1];
  // The last argument 0 stores without fitting, so the column keeps its six characters; the 1
  // further down lets the column grow.
  ASSERT_EQ(setNumber(0, 2, 123456789.0, 0, nullptr, 0), 0);
  ASSERT_EQ(setNumber(1, 2, 123456789.0, 0, nullptr, 0), 0);
  grid()->info->columnWidths[2] = 6 * 256;
  // Sets the width the column already has. The point is the side effect: the numbers of the column
  // are formatted again.
  CompactTable_setColwFromInches(ctx_, grid(), 2, CompactTable_getInchesFromColw(grid(), 2));
  EXPECT_EQ(cttest::str(at(0, 2)->text), "1E+08") << "formatted again for six characters";
  ASSERT_EQ(setNumber(0, 1, 123456789.0, 0, nullptr, 1), 0);
  uint16_t wide = grid()->info->columnWidths[1];
  EXPECT_GT(wide, narrow);
  EXPECT_EQ(cttest::str(at(0, 1)->text), "123456789") << "formatted again at the new width";
  // A one-digit number would fit a far narrower column, but storing a value can only widen it.
  ASSERT_EQ(setNumber(1, 1, 1, 0, nullptr, 1), 0);
  EXPECT_EQ(grid()->info->columnWidths[1], wide);
  ASSERT_EQ(CompactTable_resizeColumnToFitContent(ctx_, grid(), 1, CompactTable_FitShrink), 0);
  EXPECT_EQ(grid()->info->columnWidths[1], wide) << "mode 1 only measures";
  EXPECT_EQ(CompactTable_resizeColumnToFitContent(ctx_, grid(), 40, CompactTable_FitBoth), 8);
}

TEST_F(FitTest, RowsGrowToTheirTextAndRowsWithMergedCellsAreNeverFitted) {
  CompactTable_CellAddress a = {2, 0};
  // Four lines of text, which need more than the 16384 of an untouched row.
  ASSERT_EQ(CompactTable_setCellValue(ctx_, grid(), &a, 0, u"one\ntwo\nthree\nfour", CompactTable_Fit_Row), 0);
  int32_t grown = CompactTable_getRowHeight(grid(), 2);
  EXPECT_GT(grown, 16384);
  // Row 3 keeps its own height and is only pushed down.
  EXPECT_EQ(grid()->info->rows[3].bottom, grid()->info->rows[2].bottom + 16384);
  // The short text alone does not change the height; the two calls after it show what each mode
  // makes of it.
  ASSERT_EQ(setValue(2, 0, "x"), 0);
  ASSERT_EQ(CompactTable_resizeRowToFitContent(ctx_, grid(), 2, nullptr, CompactTable_FitGrow, 0), 0);
  EXPECT_EQ(CompactTable_getRowHeight(grid(), 2), grown) << "mode 0 never shrinks";
  ASSERT_EQ(CompactTable_resizeRowToFitContent(ctx_, grid(), 2, nullptr, CompactTable_FitBoth, 0), 0);
  EXPECT_EQ(CompactTable_getRowHeight(grid(), 2), grid()->info->defaultRowHeight) << "no lower than the default";

  // Columns 0 to 1 of row 5. The four lines stored there would make an ordinary row grow, but
  // neither the store nor the pass over the whole grid touches this one.
  CompactTable_MergeArea area = {0, 5, 1, 5};
  ASSERT_EQ(CompactTable_storeMergeArea(grid(), &area), 0);
  CompactTable_CellAddress m = {5, 0};
  ASSERT_EQ(CompactTable_setCellValue(ctx_, grid(), &m, 0, u"a\nb\nc\nd", CompactTable_Fit_Row), 0);
  EXPECT_EQ(CompactTable_getRowHeight(grid(), 5), 16384);
  ASSERT_EQ(CompactTable_resizeRowsToFitContent(ctx_, grid()), 0);
  EXPECT_EQ(CompactTable_getRowHeight(grid(), 5), 16384);
  CompactTable_CellAddress w = {7, 0};
  // Stored without fitting, so the growth checked below comes from the pass over the rows.
  ASSERT_EQ(CompactTable_setCellValue(ctx_, grid(), &w, 0, u"p\nq\nr", CompactTable_Fit_None), 0);
  ASSERT_EQ(CompactTable_resizeRowsToFitContent(ctx_, grid()), 0);
  EXPECT_GT(CompactTable_getRowHeight(grid(), 7), 16384);
}

}  // namespace
