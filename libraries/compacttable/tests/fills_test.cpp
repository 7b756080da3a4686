// Cell fills: the fill of a cell, its one colour, the walk over filled cells and the colours a sheet uses.
#include <gtest/gtest.h>

#include <vector>

#include "cells_fixture.h"
#include "compacttable/fill.h"
#include "pal/thread.h"

namespace {

using cttest::CellsTest;

// Fills cells with direct fill records or a styled background, then reads them back as single
// cells, through a walk over the sheet, and as a list of the colours in use. Test colours are
// written as 0xRRGGBB and packed here with red in the lowest byte and full alpha in the highest,
// so 0xFF0000 becomes 0xFF0000FF. The walk helper turns the callback's records into plain values,
// and the colours helper copies and frees the returned array. The last test runs the same calls on
// a thread that has been told to stop.
uint32_t opaque(uint32_t rrggbb) {
  return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16) | 0xFF000000u;
}

class FillsTest : public CellsTest {
 protected:
  // Gives the cell a fill of the pattern with direct colours.
  void fill(int32_t row, int32_t column, uint32_t pattern, uint32_t fore, uint32_t back = opaque(0xFFFFFF)) {
    // Both colour indexes are set to direct, so the two colours given here count and not palette
    // entries. The record takes the background before the foreground, the other way round from
    // this helper's parameters.
    CompactTable_FillInfo f = {{row, column}, nullptr, back, fore, pattern, CompactTable_ColourIndex_Direct,
                               CompactTable_ColourIndex_Direct};
    ASSERT_EQ(CompactTable_setCellFillColour(grid(), &f), 0);
  }
  struct Seen {
    // For an unmerged cell, last repeats first, so check merged before reading it as the end of a
    // range.
    CompactTable_CellAddress first;
    bool merged;
    CompactTable_CellAddress last;
    uint32_t colour;
  };
  std::vector<Seen> walk() {
    struct Data {
      // The callback is a plain function pointer and its lambda can capture nothing, so the grid
      // needed to work out the colour travels with the results.
      CompactTable *table;
      std::vector<Seen> seen;
    } d{grid(), {}};
    long err = CompactTable_foreachFill(
        grid(),
        [](const CompactTable_FillInfo *f, void *p, int *) -> long {
          auto *d = static_cast<Data *>(p);
          d->seen.push_back({f->first, f->last != nullptr, f->last != nullptr ? *f->last : f->first,
                             CompactTable_Fill_getRgb(d->table, f)});
          return 0;
        },
        &d);
    EXPECT_EQ(err, 0);
    return d.seen;
  }
  std::vector<uint32_t> colours(int32_t max) {
    uint32_t *out = nullptr;
    int32_t count = 0;
    EXPECT_EQ(CompactTable_getFillColours(grid(), &out, max, &count), 0);
    // The call allocates the array and the caller frees it; the copy is made first so that tests
    // need not care.
    std::vector<uint32_t> v(out, out + count);
    Pal_Mem_free(out);
    return v;
  }
};

TEST_F(FillsTest, AHatchIsItsColoursMixedHalfTransparent) {
  fill(0, 0, 4, opaque(0x000000), opaque(0xFFFFFF));
  CompactTable_FillInfo f = {};
  CompactTable_CellAddress a = {0, 0};
  ASSERT_EQ(CompactTable_getCellFillColour(grid(), &a, &f), 1);
  // Black and white mix to 0x7F in each channel, half of 0xFF rounded down, and the alpha is
  // halved in the same way.
  EXPECT_EQ(CompactTable_Fill_getRgb(grid(), &f), 0x7F7F7F7Fu);
  f.pattern = CompactTable_Pattern_Solid;
  EXPECT_EQ(CompactTable_Fill_getRgb(grid(), &f), opaque(0x000000));
  // Once the index is no longer the direct one, the palette entry replaces the black foreground
  // still held in the record. That is why the lookup below without a grid finds no colour.
  f.foregroundIndex = 10;  // the palette's red
  EXPECT_EQ(CompactTable_Fill_getRgb(grid(), &f), opaque(0xFF0000));
  EXPECT_EQ(CompactTable_Fill_getRgb(nullptr, &f) >> 24, 0u) << "transparent without a grid";
  CompactTable_CellAddress b = {1, 1};
  EXPECT_EQ(CompactTable_getCellFillColour(grid(), &b, &f), 0);
}

TEST_F(FillsTest, TheWalkReportsAMergedRangeOnceWithItsLastAddress) {
  CompactTable_MergeArea area = {2, 3, 4, 5};  // columns 2 to 4, rows 3 to 5
  ASSERT_EQ(CompactTable_storeMergeArea(grid(), &area), 0);
  for (int r = 3; r <= 5; r++)
    for (int c = 2; c <= 4; c++) ASSERT_NE(sheet_->cell(r, c), nullptr);
  // Only the top left cell of the merged range gets the red background, yet the walk must report
  // the whole range, from row 3, column 2 to row 5, column 4.
  cttest::Rule red;
  red.colour(Edr_Style_PropertyType_BackgroundColor, cttest::rgb(255, 0, 0));
  ASSERT_EQ(apply(3, 2, red), 0);
  fill(0, 7, 1, opaque(0x00FF00));
  fill(6, 9, 1, opaque(0x0000FF));
  std::vector<Seen> seen = walk();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first.column, 7);
  EXPECT_FALSE(seen[0].merged);
  EXPECT_EQ(seen[1].first.row, 3);
  EXPECT_EQ(seen[1].first.column, 2);
  ASSERT_TRUE(seen[1].merged);
  EXPECT_EQ(seen[1].last.row, 5);
  EXPECT_EQ(seen[1].last.column, 4);
  EXPECT_EQ(seen[1].colour, opaque(0xFF0000));
  EXPECT_EQ(seen[2].first.row, 6);

  // Nine red cells outweigh one green and one blue when the distinct colours overflow.
  std::vector<uint32_t> two = colours(2);
  ASSERT_EQ(two.size(), 2u);
  // Green comes first in the walk, so red in front shows that the list is ordered by weight: the 3
  // by 3 range counts as nine cells.
  EXPECT_EQ(two[0], opaque(0xFF0000));
}

TEST_F(FillsTest, ASheetWithoutFillsOffersThePalettesBestColours) {
  std::vector<uint32_t> v = colours(18);
  ASSERT_EQ(v.size(), 18u);
  for (size_t i = 0; i < v.size(); i++)
    for (size_t k = i + 1; k < v.size(); k++) EXPECT_NE(v[i], v[k]);
  CompactTable_CellAddress a = {0, 0};
  (void)a;
  // The colours offered above come from the palette and must not leave fills behind in the sheet.
  EXPECT_TRUE(walk().empty());
}

TEST_F(FillsTest, TwentyColoursAskedForEighteenGiveTheHeaviestBinsFirst) {
  // Ten cells of one dark grey, then nineteen other colours once each.
  for (int c = 0; c < 10; c++) fill(0, c, 1, opaque(0x101010));
  const uint32_t others[19] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000,
                               0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
                               0xD0D0D0, 0xFF8000, 0x80FF00, 0x0080FF, 0xFFFFFF};
  // Ten colours go into row 1 and nine into row 2. With the grey of row 0 that makes 20 distinct
  // colours, two more than the 18 asked for first, so they have to be reduced.
  for (int i = 0; i < 19; i++) fill(1 + i / 10, i % 10, 1, opaque(others[i]));
  std::vector<uint32_t> v = colours(18);
  ASSERT_EQ(v.size(), 18u);
  EXPECT_EQ(v[0], opaque(0x101010)) << "the heaviest bin's best colour";
  for (size_t i = 0; i < v.size(); i++)
    for (size_t k = i + 1; k < v.size(); k++) EXPECT_NE(v[i], v[k]);
  // Twenty distinct colours fill the list exactly when twenty are asked for, in order of appearance.
  std::vector<uint32_t> all = colours(20);
  ASSERT_EQ(all.size(), 20u);
  // With room for all twenty, nothing is weighed: the grey leads because row 0 is walked first,
  // and red follows from the start of row 1.
  EXPECT_EQ(all[0], opaque(0x101010));
  EXPECT_EQ(all[1], opaque(0xFF0000));
}

TEST_F(FillsTest, AStoppedWalkGivesFiftyOne) {
  cttest::Sheet big(400, 10, wb_.get(), u"Big");
  for (int r = 0; r < 400; r++) {
    CompactTable_FillInfo f = {{r, 9}, nullptr, 0, opaque(0x123456), 1, CompactTable_ColourIndex_Direct,
                               CompactTable_ColourIndex_Direct};
    ASSERT_EQ(CompactTable_setCellFillColour(big.get(), &f), 0);
  }
  struct Run {
    CompactTable *table;
    // The starting values match no expected result, so a thread body that never ran would fail the
    // test.
    long walk, colours;
  } run = {big.get(), -1, -1};
  Pal_Thread *thread = nullptr;
  ASSERT_EQ(Pal_Thread_create(
                ctx_, &thread, 0,
                [](void *p) {
                  auto *r = static_cast<Run *>(p);
                  // The thread asks itself to stop before the walk begins. This needs a thread of
                  // its own, because the request would otherwise hit the one running the tests.
                  Pal_Thread_shutdown(Pal_Thread_self());
                  r->walk = CompactTable_foreachFill(
                      r->table, [](const CompactTable_FillInfo *, void *, int *) -> long { return 0; }, nullptr);
                  uint32_t *out = nullptr;
                  int32_t count = 0;
                  r->colours = CompactTable_getFillColours(r->table, &out, 18, &count);
                  // A stopped call must hand out no array; -2 turns a leftover one into a failure
                  // below.
                  if (out != nullptr) r->colours = -2;
                },
                &run, "fills", 0),
            0);
  // The results may be read only after the join, which also keeps the grid and the run record
  // alive while the thread uses them.
  ASSERT_EQ(Pal_Thread_join(thread), 0);
  EXPECT_EQ(run.walk, 51);
  EXPECT_EQ(run.colours, 51);
}

}  // namespace
