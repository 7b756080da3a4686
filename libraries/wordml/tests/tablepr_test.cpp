// The table property records: borders selected by bit, the grid's growth and bounds, and the merges of
// table, row and cell properties.
#include "wordml/schema.h"
#include "wordml/tablepr.h"

#include "pal/mem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TblBorders, ABorderIsPresentOnlyOnceItHasAStyleOrWidth) {
  TblBorders b;
  TblBorders_initialise(&b);
  // Reading a side that was never set gives Schema_BorderStyle_Unset, so callers can ask without
  // testing flags first.
  EXPECT_EQ(TblBorders_getStyle(&b, TblBorders_Top), Schema_BorderStyle_Unset);
  TblBorders_setColour(&b, TblBorders_Top, 0, 0xFF0000);
  EXPECT_EQ(b.flags, 0u) << "a colour alone";
  TblBorders_setWidth(&b, TblBorders_InsideV, 8);
  EXPECT_EQ(b.flags, static_cast<uint32_t>(TblBorders_InsideV));
  // Entries are kept by bit, not by position of the bit.
  EXPECT_EQ(b.entries[4].width, 8);
  // The flags stay as they were, and reading back through the same value 3 gives the unset style.
  TblBorders_setStyle(&b, 3, 1);
  EXPECT_EQ(b.flags, static_cast<uint32_t>(TblBorders_InsideV)) << "a value that is no border bit";
  EXPECT_EQ(TblBorders_getStyle(&b, 3), Schema_BorderStyle_Unset);

  TblBorders cell;
  TblBorders_initialise(&cell);
  TblBorders_setBorders(&b, TblBorders_InsideH, 12, 1, 0x00FF00, 2);
  // Source and target sides are named separately, so an inside border of one record can become the
  // top of another. The target gets the Top flag, and the source's InsideH bit does not come
  // along.
  TblBorders_applyTo(&b, TblBorders_InsideH, &cell, TblBorders_Top);
  int32_t width = 0, isAuto = 0, style = 0;
  uint32_t rgb = 0;
  EXPECT_EQ(TblBorders_getBorders(&cell, TblBorders_Top, &width, &isAuto, &rgb, &style), 2);
  EXPECT_EQ(width, 12);
  EXPECT_EQ(isAuto, 1);
  EXPECT_EQ(rgb, 0x00FF00u);
  EXPECT_EQ(cell.flags, static_cast<uint32_t>(TblBorders_Top));
  EXPECT_NE(TblBorders_getBorders(&cell, TblBorders_Top, nullptr, &isAuto, &rgb, &style), 0);
  TblBorders_finalise(&cell);
  TblBorders_finalise(&b);
}

TEST(TableGrid, GrowsAndShrinksByBlocksAndRefusesIndexesOutsideIt) {
  TableGrid g;
  TableGrid_initialise(&g);
  for (int32_t i = 0; i < 9; i++) ASSERT_EQ(TableGrid_add(&g, 100 + i), 0);
  EXPECT_EQ(TableGrid_getColNum(&g), 9);
  EXPECT_EQ(TableGrid_getColByIndex(&g, 8), 108);
  // Removing index 0 moves the rest down: 100 to 108 becomes 101 to 108, so index 7 now holds 108.
  // Index 8 equals the new count and reads as 0, not as an error.
  ASSERT_EQ(TableGrid_removeAt(&g, 0), 0);
  EXPECT_EQ(TableGrid_getColNum(&g), 8);
  EXPECT_EQ(TableGrid_getColByIndex(&g, 0), 101);
  EXPECT_EQ(TableGrid_getColByIndex(&g, 7), 108);
  EXPECT_EQ(TableGrid_getColByIndex(&g, 8), 0);
  ASSERT_EQ(TableGrid_insertAt(&g, 7, 8), 0);
  EXPECT_EQ(TableGrid_getColByIndex(&g, 8), 7) << "inserting at the count appends";
  // Index 20 is past the count of 9. The call still returns 0 but adds no column, so a caller
  // can't tell from the result that nothing was inserted.
  EXPECT_EQ(TableGrid_insertAt(&g, 7, 20), 0);
  EXPECT_EQ(TableGrid_getColNum(&g), 9);

  // Setting a width is stricter than reading or inserting: the count itself and negative indexes
  // both return Table_Err_BadIndex.
  EXPECT_EQ(TableGrid_setColWidthByIndex(&g, 9, 1), Table_Err_BadIndex);
  EXPECT_EQ(TableGrid_setColWidthByIndex(&g, -1, 1), Table_Err_BadIndex);
  EXPECT_EQ(TableGrid_setColStyleNameByIndex(&g, 0, "a"), nullptr) << "a grid without names";
  // A name given after columns that had none reaches its column.
  ASSERT_EQ(TableGrid_addColStyleName(&g, "last"), 0);
  EXPECT_STREQ(TableGrid_getColStyleNameByIndex(&g, 8), "last");
  EXPECT_EQ(TableGrid_setColStyleNameByIndex(&g, 9, "x"), nullptr);
  // Once the grid has names, the setter returns the stored text; for a bad index, or a grid
  // without names, it returns nullptr.
  EXPECT_STREQ(TableGrid_setColStyleNameByIndex(&g, 0, "first"), "first");
  // Columns added later stay without names, however far they reach.
  for (int32_t i = 0; i < 20; i++) ASSERT_EQ(TableGrid_add(&g, 1), 0);
  EXPECT_EQ(TableGrid_getColStyleNameByIndex(&g, 28), nullptr);

  TableGrid copy;
  TableGrid_initialise(&copy);
  ASSERT_EQ(TableGrid_applyTo(&g, &copy), 0);
  EXPECT_EQ(TableGrid_getColNum(&copy), 29);
  EXPECT_STREQ(TableGrid_getColStyleNameByIndex(&copy, 0), "first");
  TableGrid empty;
  TableGrid_initialise(&empty);
  // Applying a grid replaces the target instead of adding to it, so an empty source leaves no
  // columns of the 29.
  ASSERT_EQ(TableGrid_applyTo(&empty, &copy), 0);
  EXPECT_EQ(TableGrid_getColNum(&copy), 0);
  TableGrid_finalise(&copy);
  TableGrid_finalise(&g);
}

TEST(TablePr, InitialValuesAndMerges) {
  TablePr src, dst;
  TablePr_initialise(&src);
  TablePr_initialise(&dst);
  EXPECT_EQ(dst.jc, 4);
  EXPECT_EQ(dst.fill, 0xFFFFFFu);
  EXPECT_EQ(dst.wType, Table_Width_Unset);
  EXPECT_EQ(dst.tblpXSpec, 6);
  EXPECT_EQ(dst.horzAnchor, 3);
  // Fills all four margin kinds of dst with 10 to 13, which sets every margin bit before the
  // merge.
  for (int32_t kind = 0; kind < 4; kind++) TablePr_setTblCellMar(&dst, 10 + kind, kind);
  TablePr_setTblCellMar(&src, 99, Table_Margin_Left);
  // Kind 7 lies outside the kinds 0 to 3 used above. The right and bottom values copied from src
  // are still 0 afterwards.
  TablePr_setTblCellMar(&src, 99, 7);
  ASSERT_EQ(TablePr_setStyle(&src, "Grid"), 0);
  // This call sees the nested record and can't touch src.flags, yet the merge must still set
  // TablePr_Borders in dst. Style 0 counts as a style that has been set.
  TblBorders_setStyle(&src.borders, TblBorders_Bottom, 0);
  ASSERT_EQ(TablePr_applyTo(&src, &dst), 0);
  // A left-only margin copies all four values and keeps the other margin bits.
  EXPECT_EQ(TablePr_getTblCellMar(&dst, Table_Margin_Left), 99);
  EXPECT_EQ(TablePr_getTblCellMar(&dst, Table_Margin_Right), 0);
  EXPECT_EQ(TablePr_getTblCellMar(&dst, Table_Margin_Bottom), 0);
  EXPECT_EQ(dst.flags & Table_MarginBits, Table_MarginBits);
  EXPECT_STREQ(TablePr_getStyle(&dst), "Grid");
  // The merge gives dst its own copy of the name, as each record is finalised separately.
  EXPECT_NE(TablePr_getStyle(&dst), TablePr_getStyle(&src));
  EXPECT_NE(dst.flags & TablePr_Borders, 0u);
  EXPECT_EQ(TblBorders_getStyle(&dst.borders, TblBorders_Bottom), 0);
  TablePr_finalise(&src);
  TablePr_finalise(&dst);
}

TEST(TableRowAndCellPr, Merges) {
  TableRowPr a, b;
  TableRowPr_initialise(&a);
  TableRowPr_initialise(&b);
  // Four bytes hold "row" and its terminator. The buffer comes from Pal_Mem_malloc and is handed
  // to the row record; the test doesn't free it itself.
  char *name = static_cast<char *>(Pal_Mem_malloc(4));
  std::memcpy(name, "row", 4);
  TableRowPr_setRowStyleName(&b, name);
  TableRowPr_setGrid(&a, 1, 2);
  // Index 5 is not one of the grid indexes 0 and 1 read below, and the merged values show no trace
  // of the 9.
  TableRowPr_setGrid(&a, 5, 9);
  ASSERT_EQ(TableRowPr_applyTo(&a, &b), 0);
  EXPECT_EQ(TableRowPr_getGrid(&b, 1), 2);
  EXPECT_EQ(TableRowPr_getGrid(&b, 0), 0);
  EXPECT_EQ(TableRowPr_getRowStyleName(&b), nullptr) << "a source without a name clears it";
  TableRowPr_finalise(&a);
  TableRowPr_finalise(&b);

  TableCellPr c, d;
  TableCellPr_initialise(&c);
  TableCellPr_initialise(&d);
  EXPECT_EQ(d.fillIsAuto, 1);
  EXPECT_EQ(d.vAlign, 4);
  TableCellPr_setGridSpan(&c, 3);
  TableCellPr_setVMerge(&c, 1);
  // The border flag is set by hand because TblBorders_setStyle works on the nested record and
  // can't reach c.flags.
  c.flags |= TableCellPr_Borders;
  TblBorders_setStyle(&c.borders, TblBorders_Left, 3);
  // Copies the span but leaves the borders of d empty; the full TableCellPr_applyTo below is what
  // brings them over.
  ASSERT_EQ(TableCellPr_applyNonBorderProp(&c, &d), 0);
  EXPECT_EQ(TableCellPr_getGridSpan(&d), 3);
  EXPECT_EQ(d.borders.flags, 0u);
  ASSERT_EQ(TableCellPr_applyTo(&c, &d), 0);
  EXPECT_EQ(TblBorders_getStyle(&d.borders, TblBorders_Left), 3);
  EXPECT_NE(d.flags & TableCellPr_Borders, 0u);
  EXPECT_EQ(TableCellPr_applyTo(nullptr, &d), Table_Err_BadIndex);
  TableCellPr_finalise(&c);
  TableCellPr_finalise(&d);
}

}  // namespace
