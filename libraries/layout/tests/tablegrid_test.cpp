// The grid of a table built from its groups: cells in rows and columns with their spans, footers last,
// column styles, the records' sizes, spacings, paddings, layout kinds and borders, hostile spans, and
// dropping the grid again.
#include <gtest/gtest.h>

#include <climits>

#include "display/staticobject.h"
#include "layout/hooks.h"
#include "layout/lengthlist.h"
#include "layout/limits.h"
#include "layout/tablegrid.h"
#include "table_fixture.h"

namespace {

using tabletest::P;
using tabletest::V;

// Builds the grid of small hand-made tables and checks the records it leaves on their elements. A
// test adds its elements with the fixture's helpers, then calls build, or
// Edr_Layout_Table_preprocessTable where the length lists matter too, and reads the records back
// through info and at. The tree must be complete before that call, because the records describe
// the elements as the build found them. In a cell's record rowIndex and columnIndex are its place
// in the grid, while in the table's own record the same two fields hold the numbers of rows and
// columns.
class TableGrid : public tabletest::TableTest {
 protected:
  // Passes on the build's error code, 0 for success. Tests assert on it before they read a record,
  // since info answers null for an element without one and most checks dereference it directly.
  long build(Edr_Object *t) { return Elt_buildBasicTable(state_, t, computed(t)); }
  // The cell's row and column.
  std::pair<int32_t, int32_t> at(Edr_Object *c) {
    tableInfo *i = info(c);
    // No cell has a negative place, so (-9, -9) can't be mistaken for a real one: a cell without a
    // record fails its comparison with these numbers shown instead of crashing the test.
    if (i == nullptr) return {-9, -9};
    return {i->rowIndex, i->columnIndex};
  }
  // The Solid keyword for the border style property with this id; in a cell's box it is read back
  // as style 4.
  Edr_Style_Property lineStyle(int32_t id) { return keyword(id, V::Edr_Style_PropertyValue_Solid); }
};

// The span of a takes column 0 in rows 0 to 2. So c, the first cell written in row 1, lands in
// column 1, and d and e land in columns 1 and 2 of row 2. That last row makes the table 3 columns
// wide, although no row holds more than two cells.
TEST_F(TableGrid, ARowSpanPushesTheNextRowsCellsAcrossAndCountsItsRows) {
  Edr_Object *t = table();
  Edr_Object *r0 = row(t), *r1 = row(t), *r2 = row(t);
  Edr_Object *a = cell(r0, {number(P::Edr_Style_PropertyType_WenaxTableRowSpan, 3)});
  Edr_Object *b = cell(r0);
  Edr_Object *c = cell(r1);
  Edr_Object *d = cell(r2);
  Edr_Object *e = cell(r2);
  ASSERT_EQ(build(t), 0);
  EXPECT_EQ(at(a), std::make_pair(0, 0));
  EXPECT_EQ(at(b), std::make_pair(0, 1));
  EXPECT_EQ(at(c), std::make_pair(1, 1));
  EXPECT_EQ(at(d), std::make_pair(2, 1));
  EXPECT_EQ(at(e), std::make_pair(2, 2));
  EXPECT_EQ(info(a)->rowSpan, 3);
  EXPECT_EQ(info(t)->rowIndex, 3) << "rows";
  EXPECT_EQ(info(t)->columnIndex, 3) << "columns";
  // Rows have records too; there rowIndex is the row's own place, not a count as in the table's
  // record.
  EXPECT_EQ(info(r1)->rowIndex, 1);
  EXPECT_EQ(Layout_TableInfo_display(info(r1)), V::Edr_Style_PropertyValue_TableRow);
}

// The span starts in row 0 and covers 5 rows, so the table counts 0 + 5 = 5 rows although it has
// two row elements. The span is not cut at the last row, and the second row, which is empty, adds
// no column.
TEST_F(TableGrid, RowsThatASpanReachesPastTheLastRowAreCounted) {
  Edr_Object *t = table();
  Edr_Object *r0 = row(t);
  row(t);
  cell(r0, {number(P::Edr_Style_PropertyType_WenaxTableRowSpan, 5)});
  ASSERT_EQ(build(t), 0);
  EXPECT_EQ(info(t)->rowIndex, 5);
  EXPECT_EQ(info(t)->columnIndex, 1);
}

// The footer group comes first in the tree, yet its row is numbered after both body rows: b0 gets
// row 0, b1 row 1 and f row 2. A record's rowIndex therefore can't be taken for the row's position
// among the table's children.
TEST_F(TableGrid, AFooterWrittenFirstComesAfterTheBody) {
  Edr_Object *t = table();
  Edr_Object *foot = element(t, V::Edr_Style_PropertyValue_TableFooterGroup);
  Edr_Object *f = cell(row(foot));
  Edr_Object *body = element(t, V::Edr_Style_PropertyValue_TableRowGroup);
  Edr_Object *b0 = cell(row(body));
  Edr_Object *b1 = cell(row(body));
  ASSERT_EQ(build(t), 0);
  EXPECT_EQ(at(b0).first, 0);
  EXPECT_EQ(at(b1).first, 1);
  EXPECT_EQ(at(f).first, 2);
  EXPECT_EQ(info(t)->rowIndex, 3);
}

// The row stands inside a plain group and the cell a inside another one, and both count as if the
// groups were not there. Since a comes before b in document order it takes column 0, even though
// it lies one level deeper.
TEST_F(TableGrid, WrapperGroupsAreTransparentAndACaptionIsKept) {
  Edr_Object *t = table();
  Edr_Object *caption = element(t, V::Edr_Style_PropertyValue_TableCaption);
  Edr_Object *wrapper = group(t, {});
  Edr_Object *r = row(wrapper);
  Edr_Object *inner = group(r, {});
  Edr_Object *a = cell(inner);
  Edr_Object *b = cell(r);
  ASSERT_EQ(build(t), 0);
  // The caption is remembered on the table's record and takes no row of the grid: the row after it
  // is still row 0.
  EXPECT_EQ(info(t)->caption, caption);
  EXPECT_EQ(at(a), std::make_pair(0, 0));
  EXPECT_EQ(at(b), std::make_pair(0, 1));
}

// Lengths have 65536 units to the inch and 96 pixels make an inch, so 96 pixels become exactly
// kInch. One pixel is 65536 / 96 = 682.67 units; for -1 pixel the fraction is cut off to give
// -682, where rounding down would give -683.
TEST_F(TableGrid, SizesArePixelsLengthsOrPercentages) {
  // Percentages carry 16 fraction bits, so 50 << 16 means 50. The record keeps the whole number in
  // widthPercentage and leaves specifiedWidth at 0, which keeps a percentage from being read as a
  // length.
  Edr_Object *t = table({percent(P::Edr_Style_PropertyType_Width, 50 << 16)});
  Edr_Object *r = row(t, {length(P::Edr_Style_PropertyType_Height, kInch / 2)});
  Edr_Object *a = cell(r, {pixels(P::Edr_Style_PropertyType_Width, 96)});
  Edr_Object *b =
      cell(r, {pixels(P::Edr_Style_PropertyType_Width, -1), length(P::Edr_Style_PropertyType_Height, 3 * kInch)});
  Edr_Object *c = cell(r, {length(P::Edr_Style_PropertyType_Width, 2 * kInch)});
  ASSERT_EQ(build(t), 0);
  EXPECT_EQ(info(t)->specifiedWidth, 0);
  EXPECT_EQ(info(t)->widthPercentage, 50);
  EXPECT_EQ(info(a)->specifiedWidth, kInch);
  EXPECT_EQ(info(b)->specifiedWidth, -682) << "truncated towards zero";
  EXPECT_EQ(info(c)->specifiedWidth, 2 * kInch);
  // The row's height goes to its cells.
  EXPECT_EQ(info(a)->specifiedHeight, kInch / 2);
  // This cell asked for three inches of its own, and the row's half inch still replaces them.
  EXPECT_EQ(info(b)->specifiedHeight, kInch / 2);
}

TEST_F(TableGrid, RecordDefaultsSpacingsPaddingsAlignmentAndKinds) {
  // The table's cell padding is the default for the sides a cell does not set: a keeps its own
  // inch on the left and takes an eighth of an inch on the right, while b takes the eighth on top.
  Edr_Object *t = table({length(P::Edr_Style_PropertyType_WenaxCellPadding, kInch / 8),
                         keyword(P::Edr_Style_PropertyType_BorderCollapse, V::Edr_Style_PropertyValue_Collapse),
                         percent(P::Edr_Style_PropertyType_BorderSpacingX, 5 << 16),
                         pixels(P::Edr_Style_PropertyType_BorderSpacingY, 4),
                         keyword(P::Edr_Style_PropertyType_TableLayout, V::Edr_Style_PropertyValue_Fixed)});
  Edr_Object *r = row(t, {length(P::Edr_Style_PropertyType_MarginLeft, kInch)});
  Edr_Object *a = cell(r, {length(P::Edr_Style_PropertyType_PaddingLeft, kInch),
                           keyword(P::Edr_Style_PropertyType_VerticalAlign, V::Edr_Style_PropertyValue_Middle)});
  Edr_Object *b = cell(r, {keyword(P::Edr_Style_PropertyType_VerticalAlign, V::Edr_Style_PropertyValue_Sub)});
  ASSERT_EQ(build(t), 0);
  tableInfo *ti = info(t);
  EXPECT_TRUE(Layout_TableInfo_collapsed(ti));
  // The 5 percent are not used. The spacing becomes 65536 / 96 = 682, the length of one pixel.
  EXPECT_EQ(ti->horizontalSpacing, 682) << "neither pixels nor a length";
  // The product is formed before the division: 4 * 65536 / 96 gives 2730, whereas four times the
  // truncated pixel of 682 would give 2728.
  EXPECT_EQ(ti->verticalSpacing, 4 * 65536 / 96);
  EXPECT_EQ(Layout_TableInfo_layoutKind(ti), V::Edr_Style_PropertyValue_Fixed);
  EXPECT_EQ(Layout_TableInfo_display(ti), V::Edr_Style_PropertyValue_Table);
  EXPECT_NE(ti->box, nullptr);
  EXPECT_EQ(info(r)->marginLeft, kInch);
  EXPECT_EQ(info(r)->box, nullptr) << "rows have no box";
  tableInfo *ai = info(a), *bi = info(b);
  // A cell's record repeats the table's border collapsing and vertical spacing, so these can be
  // read from the cell without going up to its table.
  EXPECT_TRUE(Layout_TableInfo_collapsed(ai));
  EXPECT_EQ(ai->verticalSpacing, ti->verticalSpacing);
  EXPECT_EQ(ai->paddingLeft, kInch);
  EXPECT_EQ(ai->paddingRight, kInch / 8);
  EXPECT_EQ(bi->paddingTop, kInch / 8);
  EXPECT_EQ(Layout_TableInfo_verticalAlign(ai), V::Edr_Style_PropertyValue_Middle);
  // Sub is not taken over as the alignment of a cell: the record holds 0 instead of the keyword.
  EXPECT_EQ(Layout_TableInfo_verticalAlign(bi), 0);
  EXPECT_EQ(ai->continuationRow, -1);
  EXPECT_EQ(ai->rowSpan, 1);
  EXPECT_EQ(ai->columnSpan, 1);
  EXPECT_NE(ai->box, nullptr);
  EXPECT_EQ(ai->box->kind, LayoutObject_Box);
  EXPECT_EQ(ai->box->object, a);
}

// The same Fixed table is built once in flow mode 0, where the layout kind stays Fixed, and once
// in mode 1, where the record says Auto. The mode has to be set before the build, because it is
// the build that settles the kind.
TEST_F(TableGrid, FixedLayoutInAReflowModeIsAutomatic) {
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    state_->flowMode = mode;
    // A new table for each mode, so that the second build starts from an element that has no
    // record yet.
    Edr_Object *t = table({keyword(P::Edr_Style_PropertyType_TableLayout, V::Edr_Style_PropertyValue_Fixed)});
    cell(row(t));
    ASSERT_EQ(build(t), 0);
    EXPECT_EQ(Layout_TableInfo_layoutKind(info(t)),
              mode == 0 ? V::Edr_Style_PropertyValue_Fixed : V::Edr_Style_PropertyValue_Auto);
  }
  state_->flowMode = 0;
}

// Slots are handed out in document order. The first group has no column children and its span of 2
// gives it slots 0 and 1. The second group's two columns take slots 2 and 3, so four slots are
// counted, not one for each element that declares something.
TEST_F(TableGrid, ColumnGroupsDeclareSlotsAndLaterDeclarationsWin) {
  Edr_Object *t = table();
  element(t, V::Edr_Style_PropertyValue_TableColumnGroup,
          {number(P::Edr_Style_PropertyType_WenaxTableColSpan, 2),
           keyword(P::Edr_Style_PropertyType_VerticalAlign, V::Edr_Style_PropertyValue_Top)});
  Edr_Object *g = element(t, V::Edr_Style_PropertyValue_TableColumnGroup,
                          {keyword(P::Edr_Style_PropertyType_VerticalAlign, V::Edr_Style_PropertyValue_Bottom)});
  element(g, V::Edr_Style_PropertyValue_TableColumn,
          {keyword(P::Edr_Style_PropertyType_VerticalAlign, V::Edr_Style_PropertyValue_Middle)});
  element(g, V::Edr_Style_PropertyValue_TableColumn);
  Edr_Object *r = row(t);
  Edr_Object *c0 = cell(r);
  cell(r);
  Edr_Object *c2 = cell(r);
  Edr_Object *c3 = cell(r);
  // This cell falls in column 0, whose slot says Top, so it shows that a cell's own alignment goes
  // before that of its column.
  Edr_Object *own = cell(row(t), {keyword(P::Edr_Style_PropertyType_VerticalAlign, V::Edr_Style_PropertyValue_Bottom)});
  ASSERT_EQ(build(t), 0);
  tableInfo *ti = info(t);
  ASSERT_EQ(ti->columnStyleCount, 4);
  // The array is allocated with room to spare: capacity and count are separate numbers, and only
  // the first 4 entries are filled here.
  EXPECT_GE(ti->columnStyleCapacity, 10);
  // The marks sit on the edges of a group: slots 0 and 1 open and close the first one, slots 2 and
  // 3 the second. Slot 1 does not open a group, which shows that the mark is not simply set on
  // both columns of a span.
  EXPECT_EQ(ti->columnStyles[0].firstOfGroup, 1);
  EXPECT_EQ(ti->columnStyles[1].lastOfGroup, 1);
  EXPECT_EQ(ti->columnStyles[2].firstOfGroup, 1);
  EXPECT_EQ(ti->columnStyles[3].lastOfGroup, 1);
  EXPECT_EQ(ti->columnStyles[1].firstOfGroup, 0);
  // Column 2 was declared by the group and then by its first column, whose value wins; column 3 by the
  // second column, which says nothing of its own: the cell keeps the default.
  EXPECT_EQ(Layout_TableInfo_verticalAlign(info(c0)), V::Edr_Style_PropertyValue_Top);
  EXPECT_EQ(Layout_TableInfo_verticalAlign(info(c2)), V::Edr_Style_PropertyValue_Middle);
  EXPECT_EQ(Layout_TableInfo_verticalAlign(info(c3)), V::Edr_Style_PropertyValue_Baseline);
  EXPECT_EQ(Layout_TableInfo_verticalAlign(info(own)), V::Edr_Style_PropertyValue_Bottom) << "the cell's own wins";
}

// The cell of the second row is first met at column 0, which the row span occupies, and then moves
// on to column 1. Its column style is looked up before that move, so it does not get the Bottom of
// column 1. Looking it up after the move would change the alignment of cells beside row spans.
TEST_F(TableGrid, ColumnStylesFollowTheColumnBeforeOccupiedOnesArePassed) {
  Edr_Object *t = table();
  element(t, V::Edr_Style_PropertyValue_TableColumn);
  element(t, V::Edr_Style_PropertyValue_TableColumn,
          {keyword(P::Edr_Style_PropertyType_VerticalAlign, V::Edr_Style_PropertyValue_Bottom)});
  Edr_Object *r0 = row(t), *r1 = row(t);
  cell(r0, {number(P::Edr_Style_PropertyType_WenaxTableRowSpan, 2)});
  cell(r0);
  Edr_Object *c = cell(r1);
  ASSERT_EQ(build(t), 0);
  EXPECT_EQ(at(c), std::make_pair(1, 1));
  EXPECT_EQ(Layout_TableInfo_verticalAlign(info(c)), V::Edr_Style_PropertyValue_Baseline)
      << "styled as column 0, where it was met, not as column 1";
}

// The limits hold for one cell, not for the table: the wide cell is cut to 1000 columns and 65534
// rows, the next starts at column 1000, and the total becomes 1000 + 1 + 2 = 1003. A span below 1
// counts as 1.
TEST_F(TableGrid, HostileSpansAreCutToTheLimits) {
  Edr_Object *t = table();
  Edr_Object *r = row(t);
  Edr_Object *wide = cell(r, {number(P::Edr_Style_PropertyType_WenaxTableColSpan, INT32_MAX),
                              number(P::Edr_Style_PropertyType_WenaxTableRowSpan, INT32_MAX)});
  Edr_Object *next = cell(r, {number(P::Edr_Style_PropertyType_WenaxTableColSpan, -5)});
  // A span given as a length is read as a number with 16 fraction bits: 2 * 65536 + 300 has the
  // whole part 2, and the remaining 300 is dropped.
  Edr_Object *asLength = cell(r, {length(P::Edr_Style_PropertyType_WenaxTableColSpan, 2 * 65536 + 300)});
  ASSERT_EQ(build(t), 0);
  EXPECT_EQ(info(wide)->columnSpan, 1000);
  EXPECT_EQ(info(wide)->rowSpan, 65534);
  EXPECT_EQ(info(next)->columnSpan, 1);
  EXPECT_EQ(at(next).second, 1000);
  EXPECT_EQ(info(asLength)->columnSpan, 2);
  EXPECT_EQ(info(t)->columnIndex, 1003);
  EXPECT_EQ(info(t)->rowIndex, 65534);
}

// The merged cell covers column 0 in both rows, and the cell written there in row 1 is a
// placeholder. Its bottom border is the one at the lower edge of the merged area, so it is handed
// to the merged cell, which has none of its own.
TEST_F(TableGrid, AVerticallyMergedCellGivesTheMergedCellItsBottomBorder) {
  Edr_Object *t =
      table({keyword(P::Edr_Style_PropertyType_TableLayout, V::Edr_Style_PropertyValue_WenaxWordTableLayout)});
  Edr_Object *r0 = row(t), *r1 = row(t);
  Edr_Object *merged = cell(r0, {number(P::Edr_Style_PropertyType_WenaxTableRowSpan, 2)});
  cell(r0);
  Edr_Object *covered = cell(r1, {keyword(P::Edr_Style_PropertyType_WenaxTableCellVerticalMerging,
                                          V::Edr_Style_PropertyValue_VerticallyMergedCell),
                                  lineStyle(P::Edr_Style_PropertyType_BorderBottomStyle),
                                  length(P::Edr_Style_PropertyType_BorderBottomWidth, kPoint)});
  Edr_Object *c = cell(r1);
  ASSERT_EQ(build(t), 0);
  EXPECT_EQ(info(covered), nullptr) << "the placeholder records nothing";
  // The placeholder stands for the column that the span already holds and does not take another,
  // so c lands in column 1 and the table stays two columns wide.
  EXPECT_EQ(at(c), std::make_pair(1, 1));
  const Layout_BorderSide &bottom = info(merged)->box->u.box.bottom;
  EXPECT_EQ(bottom.style, 4);
  EXPECT_EQ(bottom.width, kPoint);
  EXPECT_EQ(info(t)->columnIndex, 2);
}

// Two columns show the two directions of the trade. In column 0 the upper cell has no drawn
// bottom, so the lower cell's top of two points becomes its innerBottom. In column 1 the lower
// cell has no top, so the upper cell's bottom of three points becomes its innerTop. An inner side
// stays empty where the cell draws that side itself.
TEST_F(TableGrid, WordTablesKeepDrawnBordersAndTradeThemWithTheCellAbove) {
  Edr_Object *t =
      table({keyword(P::Edr_Style_PropertyType_TableLayout, V::Edr_Style_PropertyValue_WenaxWordTableLayout)});
  Edr_Object *r0 = row(t), *r1 = row(t);
  // A bottom style without a width is no border at all.
  Edr_Object *upper = cell(r0, {lineStyle(P::Edr_Style_PropertyType_BorderBottomStyle),
                                length(P::Edr_Style_PropertyType_BorderBottomWidth, 0)});
  Edr_Object *lower = cell(r1, {lineStyle(P::Edr_Style_PropertyType_BorderTopStyle),
                                length(P::Edr_Style_PropertyType_BorderTopWidth, 2 * kPoint),
                                lineStyle(P::Edr_Style_PropertyType_WenaxBorderTl2brStyle),
                                length(P::Edr_Style_PropertyType_WenaxBorderTl2brWidth, kPoint)});
  Edr_Object *upper2 = cell(r0, {lineStyle(P::Edr_Style_PropertyType_BorderBottomStyle),
                                 length(P::Edr_Style_PropertyType_BorderBottomWidth, 3 * kPoint)});
  Edr_Object *lower2 = cell(r1);
  ASSERT_EQ(build(t), 0);
  const Edr_Layout_BoxAttrs &u = info(upper)->box->u.box, &l = info(lower)->box->u.box;
  EXPECT_EQ(u.bottom.style, 0) << "cleared entirely";
  EXPECT_EQ(u.innerBottom.width, 2 * kPoint) << "the lower cell's top";
  EXPECT_EQ(l.innerTop.style, 0) << "the lower cell has a top border of its own";
  EXPECT_EQ(l.diagonal2.width, kPoint);
  const Edr_Layout_BoxAttrs &u2 = info(upper2)->box->u.box, &l2 = info(lower2)->box->u.box;
  EXPECT_EQ(u2.innerBottom.style, 0) << "the upper cell has a bottom border of its own";
  EXPECT_EQ(l2.innerTop.width, 3 * kPoint) << "the upper cell's bottom";
}

// Neither the cell nor the table sets a border style. The setting alone gives the four sides a
// solid, opaque line of 682 units, which is one pixel; the diagonals stay without a style.
TEST_F(TableGrid, TheCellBordersSettingGivesEveryCellItsFourSides) {
  Edr_Object *t = table(
      {keyword(P::Edr_Style_PropertyType_WenaxTableCellBorders, V::Edr_Style_PropertyValue_WenaxTableCellBorders)});
  Edr_Object *c = cell(row(t));
  ASSERT_EQ(build(t), 0);
  EXPECT_EQ(Layout_TableInfo_cellBorders(info(t)), V::Edr_Style_PropertyValue_WenaxTableCellBorders);
  const Edr_Layout_BoxAttrs &b = info(c)->box->u.box;
  for (const Layout_BorderSide *side : {&b.left, &b.top, &b.bottom, &b.right}) {
    EXPECT_EQ(side->style, 4);
    EXPECT_EQ(side->width, 682);
    EXPECT_EQ(side->colour.a, 255);
  }
  EXPECT_EQ(b.diagonal1.style, 0);
  EXPECT_EQ(b.diagonal2.style, 0);
}

TEST_F(TableGrid, AHiddenRowLeavesTheStatesHiddenFlagAsItWas) {
  Edr_Object *t = table();
  cell(row(t, {keyword(P::Edr_Style_PropertyType_Visibility, V::Edr_Style_PropertyValue_Hidden)}));
  // The state goes on being used after the table, so whatever the build sets in blockFlags for a
  // hidden row must be undone by its end. The whole word is compared, which catches a change to
  // other bits as well.
  uint32_t before = state_->blockFlags;
  ASSERT_EQ(build(t), 0);
  EXPECT_EQ(state_->blockFlags, before);
}

// The call names the outer table only. The inner one, which sits in a block inside the cell, must
// get its grid and lists along the way: its two cells of one inch give two columns and a minimum
// width of two inches.
TEST_F(TableGrid, NestedTablesArePreparedWithTheirCell) {
  Edr_Object *t =
      table({keyword(P::Edr_Style_PropertyType_TableLayout, V::Edr_Style_PropertyValue_WenaxWordTableLayout)});
  Edr_Object *c = cell(row(t));
  Edr_Object *inner = table(
      {keyword(P::Edr_Style_PropertyType_TableLayout, V::Edr_Style_PropertyValue_WenaxWordTableLayout)}, block(c));
  Edr_Object *ir = row(inner);
  cell(ir, {length(P::Edr_Style_PropertyType_Width, kInch)});
  cell(ir, {length(P::Edr_Style_PropertyType_Width, kInch)});
  ASSERT_EQ(Edr_Layout_Table_preprocessTable(state_, t, computed(t)), 0);
  ASSERT_NE(info(inner), nullptr);
  EXPECT_EQ(info(inner)->columnIndex, 2);
  EXPECT_NE(info(inner)->minimumList, nullptr);
  EXPECT_EQ(info(inner)->minimumWidth, 2 * kInch);
}

// Preparing works in two stages that are kept separately. The first call makes the grid and the
// lists, the second finds both and changes nothing, and the third, after the list was dropped,
// makes the list again on the same cell records.
TEST_F(TableGrid, PreparingKeepsTheGridAndRecomputesDroppedLists) {
  Edr_Object *t = table();
  Edr_Object *c = cell(row(t));
  ASSERT_EQ(Edr_Layout_Table_preprocessTable(state_, t, computed(t)), 0);
  tableInfo *cellRecord = info(c);
  Layout_LengthList *list = info(t)->minimumList;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Edr_Layout_Table_preprocessTable(state_, t, computed(t)), 0);
  EXPECT_EQ(info(t)->minimumList, list) << "nothing to do";
  Layout_LengthList_destroyAll(info(t)->minimumList);
  // The cleared pointer is what tells the next call to compute the list again. Left as it was, it
  // would point at freed memory and look like a list that is still there.
  info(t)->minimumList = nullptr;
  ASSERT_EQ(Edr_Layout_Table_preprocessTable(state_, t, computed(t)), 0);
  EXPECT_NE(info(t)->minimumList, nullptr);
  EXPECT_EQ(info(c), cellRecord) << "the grid is reused";
}

TEST_F(TableGrid, DroppingTheCacheRemovesEveryRecordUnderTheGroup) {
  Edr_Object *section = group(nullptr, {});
  Edr_Object *t = table({}, section);
  Edr_Object *r = row(t);
  Edr_Object *c = cell(r);
  ASSERT_EQ(build(t), 0);
  // Makes sure there is a record to lose, as the null checks below would otherwise pass without
  // anything having been dropped.
  ASSERT_NE(info(c), nullptr);
  // The walk drops the grids of a section through its hook before laying it out.
  Layout_installTables();
  ASSERT_NE(Layout_getHooks()->tableDropCache, nullptr);
  // The hook gets the section, not the table, so it has to find the table below it and clear the
  // records of the table, its row and its cell.
  Layout_getHooks()->tableDropCache(state_, section);
  EXPECT_EQ(info(t), nullptr);
  EXPECT_EQ(info(r), nullptr);
  EXPECT_EQ(info(c), nullptr);
}

TEST_F(TableGrid, RecordsLeftOnGroupsGoWithTheDocument) {
  // The fixture's document is destroyed with layout's model services installed: the leak checker of the
  // sanitizer build sees the records freed through them.
  Edr_Object *t =
      table({keyword(P::Edr_Style_PropertyType_TableLayout, V::Edr_Style_PropertyValue_WenaxWordTableLayout)});
  element(t, V::Edr_Style_PropertyValue_TableColumn);
  cell(row(t), {length(P::Edr_Style_PropertyType_Width, kInch)});
  ASSERT_EQ(Edr_Layout_Table_preprocessTable(state_, t, computed(t)), 0);
  // The test ends with these arrays still attached and drops nothing itself, which leaves the
  // freeing to the end of the document.
  EXPECT_NE(info(t)->columnStyles, nullptr);
  EXPECT_NE(info(t)->maximumList, nullptr);
}

}  // namespace
