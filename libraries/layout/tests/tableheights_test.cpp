// Row heights and cells through the walk: spans that share out what their rows lack, a table height given to
// the rows without one, vertical alignment, and rows that go on over pages with their cells.
#include <gtest/gtest.h>

#include <algorithm>

#include "layout/limits.h"
#include "table_layout_fixture.h"

namespace {

using namespace tablelayouttest;

// Lays tables out through the whole walk and checks where the boxes and lines of their cells land.
// A test fills one section, whose arguments are the width and height of its pages, calls walk once
// and then reads the outcome with boxesOf and linesOf. Heights grow upwards: the top of a page is
// 0 and places below it are negative, so y1 is the top of a box and y0 its bottom. Positions start
// again at 0 on the next page, and a cell that goes on over pages has one box for each part.
Edr_Style_Property rowSpan(int32_t n) { return number(P::Edr_Style_PropertyType_WenaxTableRowSpan, n); }
Edr_Style_Property align(uint16_t v) { return keyword(P::Edr_Style_PropertyType_VerticalAlign, v); }

// The heights of the boxes, top to bottom.
int32_t height(const Shown &s) { return s.box.y1 - s.box.y0; }

// In the first table the two rows are half an inch high each, one inch together, and the spanning
// cell needs two. The missing inch is shared out by height, 1/2 to 1/2, so both rows grow to one
// inch. In the second table the rows have no height to share by.
TEST_F(TableLayoutTest, ASpanningCellGrowsItsRowsInProportionToTheirHeights) {
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  // Two half-inch rows beside a cell that needs two inches over both.
  Edr_Object *t = table(s);
  Edr_Object *r0 = row(t), *r1 = row(t);
  Edr_Object *tall = cellWith(r0, {2 * kInch}, {rowSpan(2)});
  Edr_Object *a = cellWith(r0, {kInch / 2});
  Edr_Object *b = cellWith(r1, {kInch / 2});
  // Rows that hold nothing but the span take an equal share.
  Edr_Object *t2 = table(s);
  Edr_Object *e0 = row(t2);
  row(t2);
  Edr_Object *lone = cellWith(e0, {2 * kInch}, {rowSpan(2)});
  // This paragraph marks the end of the two tables: it is the last line laid out, and its top must
  // meet the bottom of the second table.
  Edr_Object *after = paragraph(s, {kInch / 4});
  (void)after;
  ASSERT_EQ(walk(), 0);

  std::vector<Shown> ba = boxesOf(a), bb = boxesOf(b), bt = boxesOf(tall), bl = boxesOf(lone);
  ASSERT_EQ(ba.size(), 1u);
  ASSERT_EQ(bb.size(), 1u);
  ASSERT_EQ(bt.size(), 1u);
  ASSERT_EQ(bl.size(), 1u);
  EXPECT_EQ(height(ba[0]), kInch);
  EXPECT_EQ(height(bb[0]), kInch);
  EXPECT_EQ(bb[0].box.y1, ba[0].box.y0) << "the second row starts where the first ends";
  EXPECT_EQ(height(bt[0]), 2 * kInch);
  EXPECT_EQ(height(bl[0]), 2 * kInch);
  ASSERT_EQ(linesOf(b).size(), 1u);
  EXPECT_EQ(top(linesOf(b)[0]), bb[0].box.y1) << "content starts at its row's top";
  // The paragraph after the tables starts below both.
  const Line &last = lines().back();
  // A line outside a table has no cell, which shows that the last line really is the paragraph and
  // not one from the spanning cell.
  EXPECT_EQ(last.cell, nullptr);
  EXPECT_EQ(top(last), bl[0].box.y0);
}

// The rows need three inches and the table asks for 5 * 65536 + 1 units, so 2 * 65536 + 1 are
// missing. The two rows without a height share them: the division gives 65536 to each with 1 left
// over, and the last row takes that unit too.
TEST_F(TableLayoutTest, ASpecifiedTableHeightGoesToTheRowsWithoutOneTheLastTakingTheRest) {
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  // Three inches of rows in a table that asks for five (and one unit, which the division leaves over).
  Edr_Object *t = table(s, {length(P::Edr_Style_PropertyType_Height, 5 * kInch + 1)});
  // The height is set on the cell, and that is enough for its row to count as one with a height of
  // its own.
  Edr_Object *fixed = cellWith(row(t), {kInch}, {length(P::Edr_Style_PropertyType_Height, kInch)});
  Edr_Object *c1 = cellWith(row(t), {kInch});
  Edr_Object *c2 = cellWith(row(t), {kInch});
  ASSERT_EQ(walk(), 0);
  std::vector<Shown> b0 = boxesOf(fixed), b1 = boxesOf(c1), b2 = boxesOf(c2);
  ASSERT_EQ(b0.size(), 1u);
  ASSERT_EQ(b1.size(), 1u);
  ASSERT_EQ(b2.size(), 1u);
  EXPECT_EQ(height(b0[0]), kInch) << "the row with a height of its own keeps it";
  EXPECT_EQ(height(b1[0]), 2 * kInch);
  EXPECT_EQ(height(b2[0]), 2 * kInch + 1);
  // The rows together fill the asked height to the unit; a share that dropped the remainder would
  // end one unit short.
  EXPECT_EQ(b0[0].box.y1 - b2[0].box.y0, 5 * kInch + 1);
}

// A word-processor table lays the line between two rows once, as the lower row's top border; other tables
// give each cell the room of both its borders.
TEST_F(TableLayoutTest, AWordTableCountsTheBottomBorderOfItsLastRowOnly) {
  const int32_t w = kInch / 72;
  // Takes its list by value and returns it longer, so the properties passed in come first and the
  // top and bottom borders of width w follow.
  auto borders = [&](std::vector<Edr_Style_Property> more) {
    for (P side : {P::Edr_Style_PropertyType_BorderTopStyle, P::Edr_Style_PropertyType_BorderBottomStyle})
      more.push_back(keyword(side, V::Edr_Style_PropertyValue_Solid));
    more.push_back(length(P::Edr_Style_PropertyType_BorderTopWidth, w));
    more.push_back(length(P::Edr_Style_PropertyType_BorderBottomWidth, w));
    return more;
  };
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  // With w = 65536 / 72 = 910, a row of the word table above the last is 32768 + 910 = 33678 units
  // high and the last one 32768 + 1820 = 34588. With automatic layout all three rows are 34588
  // high.
  struct Case {
    const char *what;
    uint16_t layout;
    int32_t inner;  // the height of the rows above the last
    int32_t last;
  } cases[] = {
      {"a word table", V::Edr_Style_PropertyValue_WenaxWordTableLayout, kInch / 2 + w, kInch / 2 + 2 * w},
      {"a table of automatic layout", V::Edr_Style_PropertyValue_Auto, kInch / 2 + 2 * w, kInch / 2 + 2 * w},
  };
  std::vector<std::vector<Edr_Object *>> cells;
  for (const Case &c : cases) {
    Edr_Object *t = table(s, {keyword(P::Edr_Style_PropertyType_TableLayout, c.layout)});
    std::vector<Edr_Object *> column;
    for (int k = 0; k < 3; k++) {
      Edr_Object *one = cellWith(row(t), {kInch / 2});
      // The display keyword is passed along with the borders, so that the restyled element is
      // still a table cell.
      restyle(one, borders({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_TableCell)}));
      column.push_back(one);
    }
    cells.push_back(column);
  }
  ASSERT_EQ(walk(), 0);
  // Both tables are laid out in the one walk above, so their cells are kept per table and compared
  // only afterwards.
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].what);
    std::vector<int32_t> heights;
    for (Edr_Object *one : cells[i]) {
      std::vector<Shown> b = boxesOf(one);
      ASSERT_EQ(b.size(), 1u);
      heights.push_back(height(b[0]));
    }
    EXPECT_EQ(heights, (std::vector<int32_t>{cases[i].inner, cases[i].inner, cases[i].last}));
  }
}

// The tall cell makes the row two inches high, and the other three hold half an inch each. That
// leaves 1.5 inches free, so the middle one starts 0.75 inches, or 3 * kInch / 4, below the row's
// top.
TEST_F(TableLayoutTest, CellContentIsAlignedInItsBoxAndBaselineFollowsTheRow) {
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  Edr_Object *t = table(s);
  Edr_Object *r = row(t, {align(V::Edr_Style_PropertyValue_Bottom)});
  Edr_Object *tall = cellWith(r, {2 * kInch});
  Edr_Object *top = cellWith(r, {kInch / 2}, {align(V::Edr_Style_PropertyValue_Top)});
  Edr_Object *middle = cellWith(r, {kInch / 2}, {align(V::Edr_Style_PropertyValue_Middle)});
  Edr_Object *baseline = cellWith(r, {kInch / 2}, {align(V::Edr_Style_PropertyValue_Baseline)});
  ASSERT_EQ(walk(), 0);
  // The local variable top, a cell, hides the fixture's function of that name, which is why the
  // calls here are qualified.
  int32_t rowTop = TableLayoutTest::top(linesOf(tall)[0]);
  int32_t rowBottom = bottom(linesOf(tall)[0]);
  ASSERT_EQ(rowTop - rowBottom, 2 * kInch);
  EXPECT_EQ(TableLayoutTest::top(linesOf(top)[0]), rowTop);
  EXPECT_EQ(TableLayoutTest::top(linesOf(middle)[0]), rowTop - 3 * kInch / 4);
  EXPECT_EQ(bottom(linesOf(baseline)[0]), rowBottom) << "Baseline takes the row's Bottom";
}

// Row 0 takes one inch of page 0, which leaves three for row 1: its last two lines go on to page 1
// and end two inches down. Row 2 starts there, puts two of its three lines on that page and the
// last on page 2. The spanning cell lies over both breaks and so has 1 + 2 = 3 boxes.
TEST_F(TableLayoutTest, ARowTallerThanThePageGoesOnWithAllItsCellsAndASpanOncePerBreakingRow) {
  // Pages of four inches. Row 1 needs five and row 2 three: both break.
  Edr_Object *s = section(6 * kInch, 4 * kInch);
  Edr_Object *t = table(s);
  Edr_Object *r0 = row(t), *r1 = row(t), *r2 = row(t);
  cellWith(r0, {kInch});
  cellWith(r0, {kInch});
  cellWith(r0, {kInch});
  Edr_Object *tall = cellWith(r1, {kInch, kInch, kInch, kInch, kInch});
  Edr_Object *shortCell = cellWith(r1, {kInch / 2});
  Edr_Object *span = cellWith(r1, {kInch / 2}, {rowSpan(2)});
  Edr_Object *next = cellWith(r2, {kInch, kInch, kInch});
  cellWith(r2, {kInch / 4});
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 3u);

  std::vector<Line> tallLines = linesOf(tall);
  ASSERT_EQ(tallLines.size(), 5u);
  EXPECT_EQ(pageOf(tallLines[2]), 0) << "three lines fit below the first row";
  EXPECT_EQ(pageOf(tallLines[3]), 1);
  EXPECT_EQ(TableLayoutTest::top(tallLines[3]), 0) << "the rest starts at the next page's top";
  // The content of the short cell fits on page 0, but its row does not. Its box follows the row,
  // so that a border or background would reach down to the page's end and start again on the next
  // page.
  std::vector<Shown> shortBoxes = boxesOf(shortCell);
  ASSERT_EQ(shortBoxes.size(), 2u) << "a cell of a breaking row has a box in each part";
  EXPECT_EQ(shortBoxes[0].page, 0);
  EXPECT_EQ(shortBoxes[0].box.y0, -4 * kInch) << "down to the page's end";
  EXPECT_EQ(shortBoxes[1].page, 1);
  EXPECT_EQ(shortBoxes[1].box.y1, 0);
  EXPECT_EQ(shortBoxes[1].box.y0, -2 * kInch);

  std::vector<Line> nextLines = linesOf(next);
  ASSERT_EQ(nextLines.size(), 3u);
  EXPECT_EQ(TableLayoutTest::top(nextLines[0]), -2 * kInch) << "the next row follows the rest of the broken one";
  EXPECT_EQ(pageOf(nextLines[2]), 2);
  std::vector<Shown> spanBoxes = boxesOf(span);
  ASSERT_EQ(spanBoxes.size(), 3u) << "continued once for each of its rows that breaks";
  for (size_t i = 0; i < spanBoxes.size(); i++) EXPECT_EQ(spanBoxes[i].page, static_cast<int32_t>(i));
  EXPECT_EQ(spanBoxes[2].box.y0, -kInch) << "down to its second row's end";
}

// The first row fills 3.75 of the four inches. The quarter inch left is less than the half-inch
// line that either cell of the second row starts with, so the row moves on as a whole and begins
// at the top of page 1.
TEST_F(TableLayoutTest, ARowStartingWithTooLittleRoomMovesToTheNextPageWhole) {
  Edr_Object *s = section(6 * kInch, 4 * kInch);
  Edr_Object *t = table(s);
  Edr_Object *first = cellWith(row(t), {kInch, kInch, kInch, 3 * kInch / 4});
  Edr_Object *r = row(t);
  Edr_Object *a = cellWith(r, {kInch / 2});
  Edr_Object *b = cellWith(r, {kInch / 2});
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(boxesOf(first).size(), 1u);
  for (Edr_Object *c : {a, b}) {
    std::vector<Line> l = linesOf(c);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(pageOf(l[0]), 1);
    EXPECT_EQ(TableLayoutTest::top(l[0]), 0);
    std::vector<Shown> boxes = boxesOf(c);
    ASSERT_EQ(boxes.size(), 1u) << "nothing is drawn of the row in the quarter inch it left";
    EXPECT_EQ(boxes[0].page, 1);
  }
}

TEST_F(TableLayoutTest, RowsAfterABrokenRowFollowItOnItsLastPageAndFillThePagesAfter) {
  // Pages of four inches: three half-inch rows, a row of four one-inch lines and a three-quarter-inch one
  // that breaks after two of them, then eight half-inch rows.
  Edr_Object *s = section(6 * kInch, 4 * kInch);
  Edr_Object *t = table(s);
  for (int i = 0; i < 3; i++) cellWith(row(t), {kInch / 2});
  // The three rows above take 1.5 inches, which leaves 2.5: two one-inch lines fit and the third
  // does not. The remaining lines are 1 + 1 + 0.75 = 2.75 inches high on page 1.
  Edr_Object *tall = cellWith(row(t), {kInch, kInch, kInch, kInch, 3 * kInch / 4});
  std::vector<Edr_Object *> after;
  for (int i = 0; i < 8; i++) after.push_back(cellWith(row(t), {kInch / 2}));
  ASSERT_EQ(walk(), 0);
  std::vector<Line> tallLines = linesOf(tall);
  ASSERT_EQ(tallLines.size(), 5u);
  EXPECT_EQ(pageOf(tallLines[1]), 0);
  EXPECT_EQ(pageOf(tallLines[2]), 1);
  // The broken row ends 2.75 inches down its second page: two rows fit below it, six go on the third page.
  struct Place {
    int32_t page;
    int32_t top;
  };
  // Below the broken row 4 - 2.75 = 1.25 inches are left on page 1. The rows at -2.75 and -3.25
  // use one inch of it, and the quarter inch after them is too little for a third row, so the
  // others start at 0 on page 2.
  const Place expected[] = {{1, -11 * kInch / 4}, {1, -13 * kInch / 4}, {2, 0},          {2, -kInch / 2},
                            {2, -kInch},          {2, -3 * kInch / 2},  {2, -2 * kInch}, {2, -5 * kInch / 2}};
  for (size_t i = 0; i < after.size(); i++) {
    std::vector<Line> l = linesOf(after[i]);
    // The messages count rows of the table from 0: three short rows and the tall one come first,
    // so after[0] is row 4.
    ASSERT_EQ(l.size(), 1u) << "row " << i + 4;
    EXPECT_EQ(pageOf(l[0]), expected[i].page) << "row " << i + 4;
    EXPECT_EQ(TableLayoutTest::top(l[0]), expected[i].top) << "row " << i + 4;
  }
}

// The inner table stands directly in the outer cell. Its cells must keep their places in a row,
// two inches apart, and the outer cell is as high as that one row, half an inch; lines flowing as
// plain blocks would make it one inch.
TEST_F(TableLayoutTest, ATableInACellIsLaidOutAsATable) {
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  Edr_Object *outer = table(s);
  Edr_Object *host = cell(row(outer));
  Edr_Object *inner = table(host);
  Edr_Object *r = row(inner);
  Edr_Object *west = cellWith(r, {kInch / 2}, {length(P::Edr_Style_PropertyType_Width, 2 * kInch),
                                               keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden)});
  Edr_Object *east = cellWith(r, {kInch / 2}, {length(P::Edr_Style_PropertyType_Width, 2 * kInch),
                                                keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden)});
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(linesOf(west).size(), 1u);
  ASSERT_EQ(linesOf(east).size(), 1u);
  EXPECT_EQ(TableLayoutTest::top(linesOf(west)[0]), TableLayoutTest::top(linesOf(east)[0])) << "side by side";
  EXPECT_EQ(left(linesOf(east)[0]) - left(linesOf(west)[0]), 2 * kInch);
  EXPECT_EQ(boxesOf(host).size(), 1u);
  EXPECT_EQ(height(boxesOf(host)[0]), kInch / 2);
}

// With a limit of 2 the outer and middle tables get grids, and the third is treated as ordinary
// content of the middle table's cell. Its two half-inch lines then stand below each other instead
// of side by side.
TEST_F(TableLayoutTest, TablesNestedPastTheLimitFlowAsBlocks) {
  Layout_setMaxTableNesting(2);
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  Edr_Object *outer = table(s);
  Edr_Object *middle = table(cell(row(outer)));
  Edr_Object *inner = table(cell(row(middle)));
  Edr_Object *r = row(inner);
  Edr_Object *first = cellWith(r, {kInch / 2}, {length(P::Edr_Style_PropertyType_Width, 2 * kInch),
                                                keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden)});
  Edr_Object *second = cellWith(r, {kInch / 2}, {length(P::Edr_Style_PropertyType_Width, 2 * kInch),
                                                 keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden)});
  long err = walk();
  // The limit belongs to no state or document, so it would stay in force for later tests. It is
  // put back before the first assertion, as a failing ASSERT leaves the test at once.
  Layout_setMaxTableNesting(0);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(linesOf(first).size() + linesOf(second).size(), 0u) << "the third table's cells are no cells";
  std::vector<Line> flowing;
  for (const Line &l : lines())
    if (l.cell != nullptr) flowing.push_back(l);
  ASSERT_EQ(flowing.size(), 2u);
  EXPECT_EQ(top(flowing[0]) - top(flowing[1]), kInch / 2) << "their lines flow one below the other";
  // From the recorded cell the first parent is its row and the second the table, so this names the
  // table whose cell took the lines in.
  EXPECT_EQ(Edr_getParentObject(Edr_getParentObject(flowing[0].cell)), middle) << "in the second table's cell";
  EXPECT_TRUE(boxesOf(first).empty());
}

}  // namespace
