// Border bands by line style, double borders, clipping, the PDF writer's quadrilaterals and the extraction
// cursor over a grid's cell texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compactlayout/compactlayout.h"
#include "compacttable/compacttable.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "display/staticobject.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "wasp/bbox.h"
#include "wasp/shared_path.h"

namespace {

namespace cl = compact_layout;

// Takes the extent over all four corners, so the result depends neither on the order of the
// corners nor on which side of the line comes first.
int32_t bandHeight(const CompactTable_Quad &q) {
  int32_t lo = std::min({q.p[0].y, q.p[1].y, q.p[2].y, q.p[3].y});
  int32_t hi = std::max({q.p[0].y, q.p[1].y, q.p[2].y, q.p[3].y});
  return hi - lo;
}

struct BandCase {
  int32_t lineStyle;
  int32_t drawn;  // the band's width
};

// The drawn width is twice a half width that is rounded down first. For 1638 units a thin line has
// the half width 1638 / 4 = 409 and is drawn 818 wide, not 819; a hair line has 1638 / 8 = 204 and
// is drawn 408 wide.
TEST(CompactTableBands, AStraightLineIsDrawnAsWideAsItsStyleSays) {
  const BandCase cases[] = {{CompactTable_LineStyle_Thin, 818},   {CompactTable_LineStyle_Medium, 1638},
                            {CompactTable_LineStyle_Thick, 3276}, {CompactTable_LineStyle_Hair, 408},
                            {CompactTable_LineStyle_None, 0},     {CompactTable_LineStyle_Dashed, 818}};
  for (const BandCase &c : cases) {
    // The style word packs two things: the line style from bit 4 upwards, and the codes for the
    // shape of the two ends in the low four bits.
    Layout_CompactTable_HorizontalBorder h = {0xFF000000u,
                                              1000,
                                              5000,
                                              -2000,
                                              cl::kStraightWidth,
                                              static_cast<uint32_t>(c.lineStyle) * 16 + CompactTable_SquareEnds};
    CompactTable_Quad q;
    DisplayList_CompactTable_calculateHorizontalBorderPoints(&h, &q);
    EXPECT_EQ(bandHeight(q), c.drawn) << "style " << c.lineStyle;
    // Comparing the sum with twice the position avoids a division. A thin line at -2000 has its
    // edges at -2409 and -1591, which add up to -4000.
    EXPECT_EQ(q.p[0].y + q.p[3].y, 2 * h.y) << "centred on its line";
    EXPECT_EQ(q.p[0].x, 1000) << "square ends";
    EXPECT_EQ(q.p[2].x, 5000);

    Layout_CompactTable_VerticalBorder v = {0xFF000000u, 3000, 0, -9000, cl::kStraightWidth, h.style};
    // For a vertical line the corners run along the line from 0 to 1 and across it from 0 to 3, so
    // the width is read in x and the length in y.
    DisplayList_CompactTable_calculateVerticalBorderPoints(&v, &q);
    EXPECT_EQ(q.p[3].x - q.p[0].x, c.drawn);
    EXPECT_EQ(q.p[0].y, 0);
    EXPECT_EQ(q.p[1].y, -9000);
  }
  // The half widths themselves, as the rulers keep them.
  EXPECT_EQ(CompactTable_getLineHalfWidth(CompactTable_LineStyle_Thin, 1638), 409);
  EXPECT_EQ(CompactTable_getLineHalfWidth(CompactTable_LineStyle_Hair, 1638), 204);
  EXPECT_EQ(CompactTable_getLineHalfWidth(99, 1638), 409) << "styles beyond the table are thin";
}

TEST(CompactTableBands, MitredEndsMoveTheirCornersAlongTheLine) {
  // Start code 1 and far-end code 0.
  Layout_CompactTable_HorizontalBorder h = {0, 1000, 5000, 0, 1638, 2u * 16 + 1 + (0 << 2)};
  CompactTable_Quad q;
  DisplayList_CompactTable_calculateHorizontalBorderPoints(&h, &q);
  // Half the width here is 819. Start code 1 moves one corner back and the other forward by that
  // much, and far-end code 0 does the opposite to its two corners. The cut thus advances 1638
  // along a band 1638 wide, which is a mitre of 45 degrees, and two such bands can meet at a
  // corner without overlapping.
  EXPECT_EQ(q.p[0].x, 1000 - 819);
  EXPECT_EQ(q.p[3].x, 1000 + 819);
  EXPECT_EQ(q.p[1].x, 5000 + 819);
  EXPECT_EQ(q.p[2].x, 5000 - 819);
}

TEST(CompactTableBands, ASlopedLineIsABandOfItsWidthAroundIt) {
  Layout_CompactTable_SlopedBorder s = {0, 0, 0, 10000, 10000, cl::kSlopedWidth * 4, CompactTable_LineStyle_Thin};
  CompactTable_Quad q;
  DisplayList_CompactTable_calculateSlopedBorderPoints(&s, &q);
  // The corners sit the half width (819) from the line on either side, perpendicular to it.
  for (const Wasp_Point &p : q.p) {
    // The line runs along x = y, so a point's distance from it is |x - y| divided by the square
    // root of 2. The tolerance of 2 covers corners rounded to whole units.
    double d = (double(p.x) - p.y) / 1.41421356;
    EXPECT_NEAR(std::abs(d), 819, 2);
  }
  EXPECT_EQ(q.p[1].x - q.p[0].x, 10000) << "the second corner is the first moved along the line";
}

TEST(CompactTableBands, ADoubleBorderKeepsItsMiddleThirdApart) {
  Layout_CompactTable_HorizontalBorder h = {0, 0, 9000, 0, cl::kStraightDoubleWidth, 6u * 16 + CompactTable_SquareEnds};
  CompactTable_Quad band, middle, outer[2];
  DisplayList_CompactTable_calculateHorizontalBorderPoints(&h, &band);
  ASSERT_EQ(bandHeight(band), 1638);
  CompactTable_doubleLineMiddle(&band, &middle);
  // The band is 1638 high and lies from -819 to 819, so a third is 546. The gap runs from -273 to
  // 273, and the two lines take the 546 units on either side of it.
  EXPECT_EQ(middle.p[0].y, -819 + 546);
  EXPECT_EQ(middle.p[3].y, -819 + 1092);
  CompactTable_doubleLineOuter(&band, outer);
  EXPECT_EQ(outer[0].p[0].y, -819);
  // Both functions must cut the band at the same places; otherwise the lines would overlap the gap
  // or leave a sliver beside it.
  EXPECT_EQ(outer[0].p[3].y, middle.p[0].y) << "the first line ends where the gap begins";
  EXPECT_EQ(outer[1].p[0].y, middle.p[3].y);
  EXPECT_EQ(outer[1].p[3].y, 819);
}

TEST(CompactTableBands, ABandOutsideTheClipAddsNothing) {
  Layout_CompactTable_HorizontalBorder h = {
      0xFF0000FFu, 0, 9000, 0, cl::kStraightDoubleWidth, 6u * 16 + CompactTable_SquareEnds};
  CompactTable_Quad band;
  DisplayList_CompactTable_calculateHorizontalBorderPoints(&h, &band);
  SharedPath *list = nullptr;
  const BoundingBox away = {20000, 20000, 30000, 30000};
  ASSERT_EQ(processDoubleLine(&band, &away, nullptr, h.colour, &list), 0);
  // Leaving out a band is a success, not an error: the call returns 0 and the list stays null, so
  // a caller has to test the list as well as the result.
  EXPECT_EQ(list, nullptr);
  // This box covers x 0 to 5000 of a band that runs to 9000, so a partial overlap is enough for
  // the lines to be added.
  const BoundingBox over = {0, -5000, 5000, 5000};
  ASSERT_EQ(processDoubleLine(&band, &over, nullptr, h.colour, &list), 0);
  ASSERT_NE(list, nullptr);
  // Red is the low byte of the colour word 0xFF0000FF.
  EXPECT_EQ(list->red, 0xFF);
  SharedPath_destroyList(list);
}

// What the PDF writer is handed for a grid.
struct Collected {
  std::vector<uint32_t> colours;
  std::vector<CompactTable_Quad> quads;
};
long collect(void *user, uint32_t colour, const Wasp_Point corners[4]) {
  auto *c = static_cast<Collected *>(user);
  c->colours.push_back(colour);
  // The corners are copied by value, so the collected quads do not depend on the caller's array
  // once the callback has returned.
  c->quads.push_back({{corners[0], corners[1], corners[2], corners[3]}});
  return 0;
}

TEST(CompactTableQuads, FillsComeFirstAndADoubleBorderGoesAsTwoLines) {
  Layout_CompactTable_BackgroundRecord fill = {0xFF00FF00u, {{0, -100}, {100, -100}, {100, 0}, {0, 0}}};
  Layout_CompactTable_Background bg = {1, &fill};
  Layout_CompactTable_HorizontalBorder lines[2] = {
      {0xFF000001u, 0, 9000, 0, cl::kStraightWidth, 1u * 16 + CompactTable_SquareEnds},
      {0xFF000002u, 0, 9000, -5000, cl::kStraightDoubleWidth, 6u * 16 + CompactTable_SquareEnds}};
  Layout_CompactTable_Borders borders = {2, lines, 0, nullptr, 0, nullptr};
  Edr_Layout_CompactTablePart part = {&bg, &borders, nullptr, nullptr};
  Collected c;
  ASSERT_EQ(CompactTable_forEachQuad(&part, nullptr, collect, &c), 0);
  // One fill, one single line and one double line make 1 + 1 + 2 quads. The order matters because
  // what is painted later covers what came earlier, so a fill coming after the borders would hide
  // them.
  ASSERT_EQ(c.colours.size(), 4u);
  EXPECT_EQ(c.colours[0], 0xFF00FF00u);
  EXPECT_EQ(c.colours[1], 0xFF000001u);
  // Filled whole, the double border's band would print as one thick line; it comes as its two thirds.
  EXPECT_EQ(c.colours[2], 0xFF000002u);
  EXPECT_EQ(c.colours[3], 0xFF000002u);
  EXPECT_EQ(bandHeight(c.quads[2]), 546);
  EXPECT_EQ(bandHeight(c.quads[3]), 546);
  // This measures from the upper edge of the first line to the lower edge of the second without
  // assuming which corner lies on which edge. A third is 546, and 545 allows one unit of rounding.
  EXPECT_GE(std::min(c.quads[3].p[0].y, c.quads[3].p[3].y) - std::max(c.quads[2].p[0].y, c.quads[2].p[3].y), 545)
      << "a gap of a third between them";
}

// With a box, a straight border is left out only when its band surely misses it: one that touches the box
// with its width, a sloped one and one whose band wraps past the 32-bit range still come; the colour says
// which record each quad came from.
TEST(CompactTableQuads, BordersMissingTheBoxAreLeftOut) {
  constexpr uint32_t kSquare = 1u * 16 + CompactTable_SquareEnds;
  constexpr uint32_t kThick = 5u * 16 + CompactTable_SquareEnds;
  const BoundingBox within = {0, -10000, 10000, 0};
  // The box spans y -10000 to 0. The thick band at y 1000 has a half width of 1638 and reaches
  // down to -638, so it is kept, while a thin one there would end at 591 and miss. Record 6
  // overflows when its half width is subtracted, so its edges cannot be used to rule it out.
  Layout_CompactTable_HorizontalBorder across[] = {
      {1, 0, 9000, -5000, cl::kStraightWidth, kSquare},           // inside
      {2, 0, 9000, -20000, cl::kStraightWidth, kSquare},          // below
      {3, 0, 9000, 20000, cl::kStraightWidth, kSquare},           // above
      {4, 0, 9000, 1000, cl::kStraightWidth, kThick},             // a thick band reaching down into it
      {5, -90000, -80000, -5000, cl::kStraightWidth, kSquare},    // beside it: drawn, the box is left to x
      {6, 0, 9000, INT32_MIN + 100, cl::kStraightWidth, kThick},  // a band that wraps
  };
  // The same rule applies in x, where the box spans 0 to 10000: the thick band at 10800 reaches
  // left to 9162 and is kept. Record 11 overflows when its half width is added.
  Layout_CompactTable_VerticalBorder down[] = {
      {7, 5000, 0, -3000, cl::kStraightWidth, kSquare},             // inside
      {8, 30000, 0, -3000, cl::kStraightWidth, kSquare},            // right of it
      {9, -30000, 0, -3000, cl::kStraightWidth, kSquare},           // left of it
      {10, 10800, 0, -3000, cl::kStraightWidth, kThick},            // a thick band reaching left into it
      {11, INT32_MAX - 100, 0, -3000, cl::kStraightWidth, kThick},  // a band that wraps
  };
  Layout_CompactTable_SlopedBorder sloped = {12, 90000, 90000, 95000, 95000, cl::kSlopedWidth, 1};
  Layout_CompactTable_Borders borders = {6, across, 5, down, 1, &sloped};
  Edr_Layout_CompactTablePart part = {nullptr, &borders, nullptr, nullptr};
  Collected all, some;
  ASSERT_EQ(CompactTable_forEachQuad(&part, nullptr, collect, &all), 0);
  ASSERT_EQ(CompactTable_forEachQuad(&part, &within, collect, &some), 0);
  EXPECT_EQ(all.colours, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Records 2, 3, 8 and 9 are dropped. Record 12 lies far outside in both directions and still
  // comes, so a receiver must cope with quads beyond the box.
  EXPECT_EQ(some.colours, (std::vector<uint32_t>{1, 4, 5, 6, 7, 10, 11, 12}));
}

TEST(CompactTableQuads, TheBoxJoinsEveryFillAndBand) {
  Layout_CompactTable_BackgroundRecord fill = {0xFF00FF00u, {{0, -100}, {100, -100}, {100, 0}, {0, 0}}};
  Layout_CompactTable_Background bg = {1, &fill};
  Layout_CompactTable_VerticalBorder v = {0, 5000, 0, -3000, cl::kStraightWidth, 5u * 16 + CompactTable_SquareEnds};
  Layout_CompactTable_SlopedBorder s = {0, 0, -3000, 3000, 0, cl::kSlopedWidth, 1};
  Layout_CompactTable_Borders borders = {0, nullptr, 1, &v, 1, &s};
  Edr_Layout_StaticObject o;
  Edr_Layout_StaticObject_initialise(&o, LayoutObject_CompactTable);
  o.u.compactTable = {&bg, &borders, nullptr, nullptr};
  BoundingBox box;
  ASSERT_EQ(CompactTable_getBBox(nullptr, &o, &box), 0);
  // The fill ends at x 100 and the sloped line near 3000, so the right edge is set by the vertical
  // border: 5000 plus the thick half width of 1638.
  EXPECT_EQ(box.x1, 5000 + 1638) << "a thick line reaches its full width beyond its position";
  EXPECT_LT(box.y0, -3000) << "so does its end below the vertical line";
  EXPECT_LT(box.x0, 0) << "the stroked sloped line widens the box";
  // Starting from 7 shows that the call itself writes the -1.
  int32_t cost = 7;
  EXPECT_EQ(CompactTable_cost(nullptr, &o, nullptr, nullptr, nullptr, nullptr, &cost), 0);
  EXPECT_EQ(cost, -1);
}

// A grid of rows by columns whose cells carry the texts, some chained.
struct Grid {
  CompactTable *table = nullptr;
  Grid() {
    auto *info = static_cast<CompactTable_RowColInfo *>(Pal_Mem_calloc(1, sizeof(CompactTable_RowColInfo)));
    info->rowCount = 2;
    info->columnCount = 2;
    EXPECT_EQ(CompactTable_create(nullptr, &info, &table), 0);
  }
  ~Grid() { CompactTable_destroy(table); }
  // Asks for the cell with the create flag set, as the grid starts out empty. The text is
  // duplicated because the table is destroyed with its cells, and a literal must not be handed
  // over to be freed.
  CompactTable_CellData *text(int32_t row, int32_t column, const char16_t *t) {
    CompactTable_CellAddress a = {row, column};
    CompactTable_CellData *c = CompactTable_getCellAtAddress(table, &a, 1);
    c->type = CompactTable_CellType_Text;
    c->text = ustrdup(t);
    return c;
  }
};

// Follows the chain k links onward. The caller must keep k below the number of pieces, as there is
// no check for the end of the chain.
const char16_t *pieceText(const CompactTable_CellData &c, int32_t k) {
  const CompactTable_CellData *d = &c;
  while (k-- > 0) d = d->next;
  return d->text;
}

TEST(CompactTableExtract, ChainedPiecesComeInOrderThenTheNextCell) {
  Grid g;
  // The later cell is added first. The cells lie in one array in address order, so adding another
  // cell can move those already there; the pointer taken below is used with no further cell added
  // after it.
  g.text(0, 1, u"next");
  CompactTable_CellData *first = g.text(0, 0, u"one");
  // Two more pieces behind the first cell's text.
  CompactTable_CellData *tail = first;
  for (const char16_t *t : {u"two", u"three"}) {
    auto *p = static_cast<CompactTable_CellData *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellData)));
    p->type = CompactTable_CellType_Text;
    p->text = ustrdup(t);
    p->address = first->address;
    p->sharedString = -1;
    tail->next = p;
    tail = p;
  }
  Layout_CompactTable_Extract cursor = {g.table, 0, 0};
  const char16_t *text = nullptr;
  int32_t length = 0, cell = -1, piece = -1;
  const char16_t *want[] = {u"one", u"two", u"three"};
  for (int32_t k = 0; k < 3; ++k) {
    ASSERT_EQ(Layout_CompactTable_extractText(&cursor, &text, &length, &cell, &piece, nullptr), 0);
    EXPECT_EQ(cell, 0);
    EXPECT_EQ(piece, k);
    // The pointer itself is compared, since a caller can hand a position inside this text back to
    // the cursor, which a copy would not allow.
    EXPECT_EQ(text, pieceText(g.table->cells->cells[0], k)) << "the stored text itself, not a copy";
    EXPECT_EQ(ustrcmp(text, want[k]), 0);
  }
  ASSERT_EQ(Layout_CompactTable_extractText(&cursor, &text, &length, &cell, &piece, nullptr), 0);
  EXPECT_EQ(cell, 1);
  EXPECT_EQ(piece, 0);
  EXPECT_EQ(length, 4);
  // Result 0 means a text was delivered and 1 means that none is left.
  EXPECT_EQ(Layout_CompactTable_extractText(&cursor, &text, &length, &cell, &piece, nullptr), 1);
}

TEST(CompactTableExtract, APositionInALaterCellContinuesThere) {
  Grid g;
  g.text(0, 0, u"alpha");
  g.text(1, 1, u"beta");
  // The index counts stored cells, not grid positions: B2 is the second cell with content and so
  // has index 1, though it is the fourth place in a grid of two by two.
  const char16_t *inSecond = g.table->cells->cells[1].text + 2;
  Layout_CompactTable_Extract cursor = {g.table, 0, 0};
  const char16_t *text = nullptr;
  int32_t length = 0, cell = -1, piece = -1;
  ASSERT_EQ(Layout_CompactTable_extractText(&cursor, &text, &length, &cell, &piece, inSecond), 0);
  EXPECT_EQ(cell, 1);
  // The position points at the third character, yet the whole text comes back from its start; the
  // position selects the piece and does not trim it.
  EXPECT_EQ(ustrcmp(text, u"beta"), 0);
  static const char16_t elsewhere[] = u"x";
  // The cursor has moved on by now, so it is put back to the first piece of the first cell before
  // the next search. A pointer that lies in none of the texts gives 2, distinct from the 1 of an
  // exhausted grid.
  Layout_CompactTable_gotoText(&cursor, 0, 0);
  EXPECT_EQ(Layout_CompactTable_extractText(&cursor, &text, &length, &cell, &piece, elsewhere), 2);
  Grid empty;
  Layout_CompactTable_Extract none = {empty.table, 0, 0};
  EXPECT_EQ(Layout_CompactTable_extractText(&none, &text, &length, &cell, &piece, nullptr), 1);
}

}  // namespace
