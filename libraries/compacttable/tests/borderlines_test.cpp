// Border lines and merge areas: the segments of grid lines, cell borders, merging and unmerging.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cells_fixture.h"
#include "compacttable/borderlines.h"
#include "compacttable/fill.h"
#include "pal/mem.h"
#include "pal/memfault.h"

namespace {

using cttest::CellsTest;

// A segment as the tests compare it.
struct Seg {
  int32_t first, last, style;
  // An index, not an RGB value: the tests expect 22 on grid segments, 8 on borders set by
  // border(), and 0 where the style is none.
  int colour;
  int start, end;
  bool operator==(const Seg &o) const {
    return first == o.first && last == o.last && style == o.style && colour == o.colour && start == o.start &&
           end == o.end;
  }
};
// Google Test finds this through the argument's namespace and prints segments with it when a
// comparison fails, so it has to stay in the namespace of Seg.
std::ostream &operator<<(std::ostream &os, const Seg &s) {
  return os << "{" << s.first << "-" << s.last << " style " << s.style << " colour " << s.colour << " slant " << s.start
            << "/" << s.end << "}";
}

constexpr int32_t kGrid = CompactTable_LineStyle_Grid;
constexpr int32_t kNone = CompactTable_LineStyle_None;

// Adds to the cell fixture the means to change a cell's border or fill and to read the lines that
// result. row() and column() rebuild a line and return copies of its segments; segments() alone
// reads a line as it stands, which the tests of dirty flags and failed rebuilds need.
class BordersTest : public CellsTest {
 protected:
  // Copies the segments by value, so a result taken before a rebuild can still be compared after
  // it. A line with a count of zero gives an empty vector and its pointer is not read.
  std::vector<Seg> segments(const CompactTable_BorderLine &l) {
    std::vector<Seg> v;
    for (uint64_t i = 0; i < l.segmentCount; i++) {
      const CompactTable_LineSegment &s = l.segments[i];
      v.push_back({s.first, s.last, s.style, s.colourIndex, s.startRotation, s.endRotation});
    }
    return v;
  }
  // Asks for the rebuild outright instead of only if the line is dirty. Tests that write an
  // xfIndex straight into a cell mark no line, and depend on this. The check is an EXPECT because
  // a fatal assertion cannot be used in a function that returns a value.
  std::vector<Seg> row(int32_t line) {
    EXPECT_EQ(CompactTable_rebuildRowLine(grid(), line, CompactTable_Rebuild_Now), 0);
    return segments(grid()->borderLines->rowLines[line]);
  }
  std::vector<Seg> column(int32_t line) {
    EXPECT_EQ(CompactTable_rebuildColumnLine(grid(), line, CompactTable_Rebuild_Now), 0);
    return segments(grid()->borderLines->columnLines[line]);
  }
  // Changes one side of a cell's border. With now at 1 the lines are rebuilt by the call; with 0
  // they are only marked dirty, and the test decides when the rebuild happens.
  void border(int32_t r, int32_t c, int side, int32_t style, int now = 1) {
    CompactTable_CellAddress a = {r, c};
    CompactTable_CellBorder b = {};
    // The cell's present border is read first, so that sides set by earlier calls survive when the
    // whole record is stored back.
    ASSERT_EQ(CompactTable_getCellBorder(ctx_, grid(), &a, &b), 0);
    b.style[side] = style;
    b.colourIndex[side] = 8;
    ASSERT_EQ(CompactTable_setCellBorder(ctx_, grid(), &a, &b, now), 0);
  }
  void solid(int32_t r, int32_t c) {
    cttest::Rule red;
    red.colour(Edr_Style_PropertyType_BackgroundColor, cttest::rgb(255, 0, 0));
    ASSERT_EQ(apply(r, c, red), 0);
  }
};

// Neighbouring stretches that look alike are joined, so an untouched line is one segment from end
// to end.
TEST_F(BordersTest, PlainCellsHaveOneGridLineSegment) {
  EXPECT_EQ(row(3), (std::vector<Seg>{{0, 9, kGrid, 22, 0, 0}}));
  EXPECT_EQ(column(10), (std::vector<Seg>{{0, 19, kGrid, 22, 0, 0}})) << "the closing line";
  EXPECT_EQ(CompactTable_rebuildRowLine(grid(), 21, CompactTable_Rebuild_Now), 8);
}

TEST_F(BordersTest, AFillTurnsTheLinesAroundItsCellToNone) {
  solid(2, 4);
  EXPECT_EQ(row(2), (std::vector<Seg>{{0, 3, kGrid, 22, 0, 0}, {4, 4, kNone, 0, 0, 0}, {5, 9, kGrid, 22, 0, 0}}));
  EXPECT_EQ(row(3), row(2));
  // Rows 0 to 1 form the segment at index 0, so index 1 is the stretch beside the filled row.
  EXPECT_EQ(column(4)[1].style, kNone);
  EXPECT_EQ(column(5)[1].style, kNone);
  EXPECT_EQ(column(6), (std::vector<Seg>{{0, 19, kGrid, 22, 0, 0}}));
}

TEST_F(BordersTest, TheBorderAboveTheLineWinsOverTheOneBelow) {
  border(4, 1, CompactTable_Border_Bottom, CompactTable_LineStyle_Thin);
  border(5, 1, CompactTable_Border_Top, CompactTable_LineStyle_Thick);
  border(5, 2, CompactTable_Border_Top, CompactTable_LineStyle_Thick);
  EXPECT_EQ(row(5), (std::vector<Seg>{{0, 0, kGrid, 22, 0, 0},
                                      {1, 1, CompactTable_LineStyle_Thin, 8, 0, 0},
                                      {2, 2, CompactTable_LineStyle_Thick, 8, 0, 0},
                                      {3, 9, kGrid, 22, 0, 0}}));
}

TEST_F(BordersTest, ABorderRebuildsOrMarksTheFourLinesAroundItsCell) {
  border(2, 2, CompactTable_Border_Left, CompactTable_LineStyle_Dashed, 0);
  CompactTable_BorderLines *l = grid()->borderLines;
  EXPECT_EQ(l->columnLines[2].dirty, 1);
  EXPECT_EQ(l->columnLines[3].dirty, 1);
  EXPECT_EQ(l->rowLines[2].dirty, 1);
  EXPECT_EQ(l->rowLines[3].dirty, 1);
  EXPECT_EQ(l->rowLines[4].dirty, 0);
  // Recalculating is what rebuilds the marked lines and clears their flags.
  ASSERT_EQ(CompactTable_recalculate(grid()), 0);
  EXPECT_EQ(l->columnLines[2].dirty, 0);
  EXPECT_EQ(segments(l->columnLines[2])[1], (Seg{2, 2, CompactTable_LineStyle_Dashed, 8, 0, 0}));
  CompactTable_CellAddress a = {2, 2};
  CompactTable_CellBorder b = {};
  ASSERT_EQ(CompactTable_getCellBorder(ctx_, grid(), &a, &b), 0);
  EXPECT_EQ(b.style[CompactTable_Border_Left], CompactTable_LineStyle_Dashed);
  EXPECT_EQ(CompactTable_setCellBorder(ctx_, grid(), nullptr, &b, 1), 16);
}

TEST_F(BordersTest, AMergeHidesItsInnerLinesAndUnmergingRestoresThem) {
  // Neither text sits in the area's top-left cell, (2, 3). Going row by row, (2, 4) is met before
  // (3, 3), so its text is the one kept.
  ASSERT_EQ(setValue(2, 4, "kept"), 0);
  ASSERT_EQ(setValue(3, 3, "dropped"), 0);
  CompactTable_MergeArea area = {3, 2, 4, 3};  // columns 3 to 4, rows 2 to 3
  // The last argument is 0 here, which lets the merge move and clear cells; KeptCellsStayAsTheyAre
  // passes 1 to leave them.
  ASSERT_EQ(CompactTable_addMergeArea(ctx_, grid(), &area, 0), 0);
  EXPECT_EQ(row(3), (std::vector<Seg>{{0, 2, kGrid, 22, 0, 0}, {3, 4, kNone, 0, 0, 0}, {5, 9, kGrid, 22, 0, 0}}));
  EXPECT_EQ(row(2), (std::vector<Seg>{{0, 9, kGrid, 22, 0, 0}}));
  EXPECT_EQ(column(4), (std::vector<Seg>{{0, 1, kGrid, 22, 0, 0}, {2, 3, kNone, 0, 0, 0}, {4, 19, kGrid, 22, 0, 0}}));
  // The first cell of the area moved to its top-left with its entry; the other one went.
  ASSERT_NE(at(2, 3), nullptr);
  EXPECT_EQ(cttest::str(at(2, 3)->text), "kept");
  CompactTable_CellAddress topLeft = {2, 3}, moved = {2, 4}, gone = {3, 3};
  EXPECT_NE(CompactTable_findCellFormat(grid()->cellFormats, &topLeft), nullptr);
  EXPECT_EQ(CompactTable_findCellFormat(grid()->cellFormats, &moved), nullptr);
  EXPECT_EQ(CompactTable_findCellFormat(grid()->cellFormats, &gone), nullptr);
  // The emptied cells still exist after the merge; only their text is gone.
  EXPECT_EQ(at(3, 3)->text, nullptr);
  EXPECT_EQ(at(2, 4)->text, nullptr);

  CompactTable_MergeArea *areas = nullptr;
  int32_t count = 0;
  CompactTable_MergeArea sheet = {0, 0, 9, 19};
  // The array of areas is handed to the caller, who frees it with Pal_Mem_free.
  ASSERT_EQ(CompactTable_retrieveMergeAreas(ctx_, grid(), &sheet, &areas, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(areas[0].lastRow, 3);
  Pal_Mem_free(areas);
  // The range need not match a merged area: one covering the whole sheet removes the area inside
  // it.
  ASSERT_EQ(CompactTable_removeMergeArea(ctx_, grid(), &sheet), 0);
  EXPECT_EQ(grid()->cells->mergeCount, 0);
  EXPECT_EQ(row(3), (std::vector<Seg>{{0, 9, kGrid, 22, 0, 0}}));
  EXPECT_EQ(column(4), (std::vector<Seg>{{0, 19, kGrid, 22, 0, 0}}));
}

TEST_F(BordersTest, AMergeKeepsTheOuterBorderItsCellsShareAndDropsAMixedSide) {
  for (int c = 1; c <= 3; c++) {
    border(1, c, CompactTable_Border_Top, CompactTable_LineStyle_Thick);
    // The bottom borders run thick, thin, thick over columns 1 to 3, so that side is mixed while
    // the top is thick throughout.
    border(2, c, CompactTable_Border_Bottom, c == 2 ? CompactTable_LineStyle_Thin : CompactTable_LineStyle_Thick);
  }
  CompactTable_MergeArea area = {1, 1, 3, 2};
  ASSERT_EQ(CompactTable_addMergeArea(ctx_, grid(), &area, 0), 0);
  std::vector<Seg> top = row(1);
  // Column 0, columns 1 to 3 and columns 4 to 9: the equal thick borders join into one segment.
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[1], (Seg{1, 3, CompactTable_LineStyle_Thick, 8, 0, 0})) << "the shared thick top stays";
  std::vector<Seg> bottom = row(3);
  ASSERT_EQ(bottom.size(), 1u);
  EXPECT_EQ(bottom[0].style, kGrid) << "a side of mixed borders gets none";
  EXPECT_EQ(column(1), (std::vector<Seg>{{0, 19, kGrid, 22, 0, 0}})) << "no cell had a left border";
}

TEST_F(BordersTest, AFailedRebuildKeepsItsSegmentsAndItsDirtyFlag) {
  std::vector<Seg> before = row(4);
  border(4, 4, CompactTable_Border_Top, CompactTable_LineStyle_Double, 0);
  // Makes the first allocation fail. The error is kept in a variable so that the fault is off
  // again before any check runs.
  Pal_MemFault_arm(1);
  long err = CompactTable_rebuildRowLine(grid(), 4, CompactTable_Rebuild_IfDirty);
  Pal_MemFault_disarm();
  EXPECT_EQ(err, 1);
  EXPECT_EQ(grid()->borderLines->rowLines[4].dirty, 1);
  EXPECT_EQ(segments(grid()->borderLines->rowLines[4]), before);
  ASSERT_EQ(CompactTable_recalculate(grid()), 0);
  // With memory back, the flag that was left set gets the line rebuilt as columns 0 to 3, column 4
  // and columns 5 to 9.
  EXPECT_EQ(segments(grid()->borderLines->rowLines[4]).size(), 3u);
}

TEST_F(BordersTest, LinesInTheSharedBlockAreRebuiltIntoArraysOfTheirOwn) {
  // Rows 3 and 4 and column 2 move into one block, as a sheet importer leaves them; the grid frees the block
  // whole and the lines' own arrays one by one.
  CompactTable_BorderLines *l = grid()->borderLines;
  std::vector<Seg> plainRow = row(3), plainColumn = column(2);
  ASSERT_EQ(row(4), plainRow);
  CompactTable_BorderLine *moved[] = {&l->rowLines[3], &l->rowLines[4], &l->columnLines[2]};
  uint64_t total = 0;
  for (CompactTable_BorderLine *line : moved) total += line->segmentCount;
  // Allocated with Pal_Mem because the block passes to the grid below, when l->block is set.
  auto *block = static_cast<CompactTable_LineSegment *>(Pal_Mem_malloc(total * sizeof(CompactTable_LineSegment)));
  ASSERT_NE(block, nullptr);
  uint64_t at = 0;
  for (CompactTable_BorderLine *line : moved) {
    uint64_t n = line->segmentCount;
    // The copy comes before setSegments, since the line's present array is the source. With one
    // segment in each line, the parts start at 0, 1 and 2.
    std::copy_n(line->segments, n, block + at);
    CompactTable_BorderLine_setSegments(line, block + at, n);
    // Tells a pointer into the block from an array the line owns, which decides how the segments
    // are released.
    line->inBlock = 1;
    at += n;
  }
  l->block = block;

  // A rebuild to the same count stays in the line's part of the block; a failed one changes nothing.
  EXPECT_EQ(row(3), plainRow);
  EXPECT_EQ(l->rowLines[3].inBlock, 1);
  border(4, 4, CompactTable_Border_Top, CompactTable_LineStyle_Double, 0);
  Pal_MemFault_arm(1);
  EXPECT_EQ(CompactTable_rebuildRowLine(grid(), 4, CompactTable_Rebuild_IfDirty), 1);
  Pal_MemFault_disarm();
  EXPECT_EQ(segments(l->rowLines[4]), plainRow);
  EXPECT_EQ(l->rowLines[4].inBlock, 1);
  // A rebuild to more segments leaves the block for an array of its own; its neighbours keep theirs.
  ASSERT_EQ(CompactTable_recalculate(grid()), 0);
  EXPECT_EQ(segments(l->rowLines[4]).size(), 3u);
  EXPECT_EQ(l->rowLines[4].inBlock, 0);
  EXPECT_TRUE(l->rowLines[4].segments < block || l->rowLines[4].segments >= block + total);
  EXPECT_EQ(segments(l->rowLines[3]), plainRow);
  EXPECT_EQ(segments(l->columnLines[2]), plainColumn);

  // Growing a block line keeps its segments; dropping one leaves the block alone.
  CompactTable_LineSegment *own = CompactTable_BorderLine_reserveSegments(&l->columnLines[2], 8);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(l->columnLines[2].inBlock, 0);
  EXPECT_EQ(segments(l->columnLines[2]), plainColumn);
  CompactTable_BorderLine_dropSegments(&l->rowLines[3]);
  EXPECT_EQ(l->rowLines[3].segments, nullptr);
  EXPECT_EQ(l->rowLines[3].segmentCount, 0u);
  EXPECT_EQ(l->rowLines[3].inBlock, 0);
  // A line without segments can be built again from nothing.
  EXPECT_EQ(row(3), plainRow);
}

TEST_F(BordersTest, RunningOutOfMemoryWhileMergingGivesOne) {
  // Round n makes the nth allocation of the merge fail, until a round finishes without getting
  // that far. This walks through every allocation the merge makes.
  for (uint64_t n = 1;; n++) {
    // Gives even rows from 0 to 16, so r + 1 stays inside the 20 rows: n = 1 gives row 2, n = 8
    // row 16, n = 9 row 0.
    int32_t r = static_cast<int32_t>(n % 9) * 2;
    ASSERT_EQ(setValue(r, 7, "a"), 0);
    ASSERT_EQ(setValue(r + 1, 8, "b"), 0);
    CompactTable_MergeArea area = {7, r, 8, r + 1};
    Pal_MemFault_arm(n);
    long err = CompactTable_addMergeArea(ctx_, grid(), &area, 0);
    // Disarming returns the number of allocations seen; fewer than n means that the fault never
    // struck.
    bool reached = Pal_MemFault_disarm() >= n;
    CompactTable_MergeArea all = {0, 0, 9, 19};
    // Runs with the fault off and clears any area left, because the rows come round again after
    // nine rounds.
    ASSERT_EQ(CompactTable_removeMergeArea(ctx_, grid(), &all), 0);
    if (!reached) {
      EXPECT_EQ(err, 0);
      break;
    }
    // A round in which the fault struck must report an error; 0 would mean that the failure was
    // swallowed.
    EXPECT_TRUE(err == 1 || err == 14) << err << " at failure " << n;
  }
}

TEST_F(BordersTest, KeptCellsStayAsTheyAre) {
  ASSERT_EQ(setValue(5, 5, "one"), 0);
  ASSERT_EQ(setValue(6, 6, "two"), 0);
  CompactTable_MergeArea area = {5, 5, 6, 6};
  ASSERT_EQ(CompactTable_addMergeArea(ctx_, grid(), &area, 1), 0);
  EXPECT_EQ(grid()->cells->mergeCount, 1);
  EXPECT_EQ(cttest::str(at(6, 6)->text), "two");
  // Keeping the cells also means creating none: (5, 6) lies in the area but had no cell before.
  EXPECT_EQ(at(5, 6), nullptr);
  CompactTable_MergeArea bad = {3, 3, 2, 2};
  // The first column and row lie after the last ones, so the area is refused.
  EXPECT_EQ(CompactTable_addMergeArea(ctx_, grid(), &bad, 0), 8);
}

TEST_F(BordersTest, TextCentredAcrossColumnsHidesTheLinesInsideItsRun) {
  CompactTable_XF centred = {};
  centred.grbit2 = CompactTable_XF_CentreAcrossSelection;
  uint16_t xf = cttest::addXf(wb_.get(), centred);
  ASSERT_EQ(setValue(6, 1, "title"), 0);
  at(6, 1)->xfIndex = xf;
  // The two cells to the right take the same XF but hold no text, which makes columns 1 to 3 one
  // run.
  for (int c = 2; c <= 3; c++) sheet_->cell(6, c)->xfIndex = xf;
  for (int c = 2; c <= 3; c++) EXPECT_EQ(column(c)[1], (Seg{6, 6, kNone, 0, 0, 0})) << c;
  EXPECT_EQ(column(4), (std::vector<Seg>{{0, 19, kGrid, 22, 0, 0}}));
  EXPECT_EQ(column(1), (std::vector<Seg>{{0, 19, kGrid, 22, 0, 0}}));
}

TEST_F(BordersTest, RotatedCellsGiveOneSegmentEach) {
  CompactTable_XF turned = {};
  CompactTable_XF_setRotationAngle(&turned, 45);
  uint16_t xf = cttest::addXf(wb_.get(), turned);
  for (int r = 3; r <= 4; r++) sheet_->cell(r, 2)->xfIndex = xf;
  std::vector<Seg> line = column(2);
  EXPECT_EQ(
      line,
      (std::vector<Seg>{
          {0, 2, kGrid, 22, 0, 0}, {3, 3, kGrid, 22, 45, 45}, {4, 4, kGrid, 22, 45, 45}, {5, 19, kGrid, 22, 0, 0}}));
  std::vector<Seg> top = row(3);
  // Column 0, columns 1, 2 and 3 one by one, and columns 4 to 9. The slant of 45 belongs to the
  // ends that meet the turned cell in column 2: the end of column 1's segment and the start of
  // column 3's.
  ASSERT_EQ(top.size(), 5u);
  EXPECT_EQ(top[1], (Seg{1, 1, kGrid, 22, 0, 45})) << "the slant starts right of the cell before";
  EXPECT_EQ(top[2], (Seg{2, 2, kGrid, 22, 0, 0}));
  EXPECT_EQ(top[3], (Seg{3, 3, kGrid, 22, 45, 0}));
}

}  // namespace
