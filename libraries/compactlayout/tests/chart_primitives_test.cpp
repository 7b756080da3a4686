// Chart drawing primitives read back from the display list: boxes cut at the chart, fill and stroke objects
// sharing one path, lines, circles, markers, pie slices, 3-D faces, texts aligned in their boxes and the
// font sizes that fit texts to widths and boxes.
#include <string>

#include "chart_fixture.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

namespace cl = chart_layout;

// Lengths are fixed-point inches with 65536 units to the inch, so fractions such as kInch / 4 are
// exact, while thousandths of an inch get truncated.
constexpr int32_t kInch = 65536;
constexpr Edr_Style_Color kRed{255, 0, 0, 255};
constexpr Edr_Style_Color kBlue{0, 0, 255, 255};
// The corners are x0, y0, x1, y1 with y running down: a chart four inches wide and three high. It
// sits away from the origin, so a position that misses the chart's offset shows up as a wrong
// number.
const BoundingBox kChart{kInch, 2 * kInch, 5 * kInch, 5 * kInch};

// The box is given relative to the chart, so each of its edges is shifted by kChart.x0 or
// kChart.y0 before y is negated for the display list.
TEST_F(ChartDraw, AFilledAndStrokedBoxIsAFillThenAStrokeOfOnePath) {
  const BoundingBox box{kInch / 2, kInch / 4, kInch, kInch};
  ASSERT_EQ(Layout_Chart_displayBoxRelative(state_, &box, &kChart, &kRed, nullptr, &kBlue), 0);
  std::vector<Edr_Layout_StaticObject *> drawn = objects();
  ASSERT_EQ(drawn.size(), 2u);
  const Edr_Layout_StaticObject *fill = drawn[0], *stroke = drawn[1];
  EXPECT_EQ(fill->u.path.attrs->stroked, 0);
  EXPECT_EQ(fill->u.path.attrs->paint.fill.evenOdd, 1);
  EXPECT_EQ(fill->u.path.fill.value.colour.r, 255);
  EXPECT_EQ(stroke->u.path.attrs->stroked, 1);
  EXPECT_EQ(stroke->u.path.attrs->paint.stroke.width, cl::kStrokeWidth);
  EXPECT_EQ(stroke->u.path.attrs->paint.stroke.flags, 0) << "mitre joins, butt caps";
  EXPECT_EQ(stroke->u.path.attrs->paint.stroke.triangleHalfWidth, 3276);
  EXPECT_EQ(stroke->u.path.attrs->paint.stroke.triangleLength, 6553);
  EXPECT_EQ(stroke->u.path.fill.value.colour.b, 255);
  // Both objects point at the same path, so exactly one may own it. Two owners would free it twice
  // and none would leak it; the sum checks that, and the next line fixes the fill as the owner.
  EXPECT_EQ(fill->u.path.path, stroke->u.path.path);
  EXPECT_EQ(fill->u.path.ownsPath + stroke->u.path.ownsPath, 1) << "the path is freed once";
  EXPECT_EQ(fill->u.path.ownsPath, 1);
  // Display space: the chart-space box (1.5, 2.25)..(2, 3) inches with y up.
  EXPECT_EQ(fill->offsetX, kInch * 3 / 2);
  // The object's offset is its left bottom corner: the lower edge lies 2 + 1 = 3 inches down the
  // page, which is -3 inches with y up.
  EXPECT_EQ(fill->offsetY, -3 * kInch);
  const BoundingBox page = pageBox(fill);
  EXPECT_EQ(page.x1 - page.x0, kInch / 2);
  EXPECT_EQ(page.y1 - page.y0, kInch * 3 / 4);
  // The extent includes the outer half of the stroke. The top edge is 2 + 1/4 inches down, so the
  // extent reaches half a stroke width above -2.25 inches.
  EXPECT_EQ(state_->extentBox.y1, -(2 * kInch + kInch / 4) + cl::kStrokeWidth / 2);
}

TEST_F(ChartDraw, BoxesAreCutAtTheChartAndRefuseAColourWithAGradient) {
  // Shifted by the chart's corner this box runs from (0, 1) to (11, 3) inches. Cut to the chart it
  // keeps 1 to 5 across and 2 to 3 down, so three sides are moved and only the bottom edge is the
  // box's own.
  const BoundingBox past{-kInch, -kInch, 10 * kInch, kInch};
  ASSERT_EQ(Layout_Chart_displayBoxRelative(state_, &past, &kChart, &kRed, nullptr, nullptr), 0);
  ASSERT_EQ(objects().size(), 1u);
  const BoundingBox page = pageBox(objects()[0]);
  EXPECT_EQ(page.x0, kChart.x0);
  EXPECT_EQ(page.x1, kChart.x1);
  EXPECT_EQ(page.y1, -kChart.y0) << "the top is held at the chart's top";
  // The bottom is 2 + 1 = 3 inches down, above the chart's own bottom at 5, so it is not cut.
  EXPECT_EQ(page.y0, -3 * kInch);
  clear();
  Edr_Style_Gradient gradient{};
  // A colour and a gradient together are an error, 8, and not a choice between them. It is
  // reported before anything reaches the list, as the empty object list below shows.
  EXPECT_EQ(Layout_Chart_displayBoxAbsolute(state_, &kChart, &kRed, &gradient, nullptr), 8);
  EXPECT_EQ(Layout_Chart_displayBox3dRelative(state_, &past, &kChart, kInch, 0, &kRed, &gradient, nullptr, 1, 0), 8);
  EXPECT_TRUE(objects().empty());
  // Nothing to fill or stroke draws nothing.
  EXPECT_EQ(Layout_Chart_displayBoxAbsolute(state_, &kChart, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(objects().empty());
  // A missing state has its own result, 16, distinct from the 8 for arguments that do not go
  // together.
  EXPECT_EQ(Layout_Chart_displayBoxAbsolute(nullptr, &kChart, &kRed, nullptr, nullptr), 16);
}

TEST_F(ChartDraw, LinesAndCircles) {
  const Wasp_Point from{0, 0}, to{kInch, kInch}, origin{kInch, kInch};
  ASSERT_EQ(Layout_Chart_displayLineRelative(state_, &from, &to, &origin, &kRed, 5), 0);
  ASSERT_EQ(objects().size(), 1u);
  // The width is passed in thousandths of an inch: 65536 * 5 / 1000 is 327.68, which integer
  // division cuts to 327.
  EXPECT_EQ(objects()[0]->u.path.attrs->paint.stroke.width, 327) << "5/1000 inch, truncated";
  // The line's object keeps a zero offset although its origin is an inch to the right, unlike a
  // box, whose offset carries its position.
  EXPECT_EQ(objects()[0]->offsetX, 0);
  EXPECT_EQ(Layout_Chart_displayLineRelative(state_, &from, &to, &origin, nullptr, 5), 0);
  EXPECT_EQ(objects().size(), 1u) << "no colour, no line";
  clear();

  // This is not const because the call writes the alpha back into the caller's colour. The name
  // also hides the fixture's clear() for the rest of the test, so the list has to be emptied
  // before this declaration.
  Edr_Style_Color clear{10, 20, 30, 0};
  // The second box has equal y0 and y1, a circle without height, which is refused with 8 below.
  const BoundingBox round{0, 0, kInch, kInch}, flat{0, kInch, kInch, kInch};
  ASSERT_EQ(Layout_Chart_displayCircleRelative(state_, &round, &kChart, &clear, nullptr, &kBlue), 0);
  EXPECT_EQ(clear.a, 255) << "a clear fill is made opaque";
  // A stroke colour is passed as well, yet a circle with a fill leaves only the fill object.
  ASSERT_EQ(objects().size(), 1u) << "filled only";
  EXPECT_EQ(objects()[0]->u.path.attrs->stroked, 0);
  EXPECT_EQ(Layout_Chart_displayCircleRelative(state_, &flat, &kChart, &clear, nullptr, nullptr), 8);
}

// The first half checks the mapping from style and series to a kind without drawing; the second
// half draws the styles and counts the objects they leave.
TEST_F(ChartDraw, MarkersByStyleAndAutomaticallyBySeries) {
  struct Case {
    // An automatic style takes its kind from the series index and starts over after nine kinds:
    // series 9 gives 0 again and 10 gives 1. A named style ignores the series, and an unknown one,
    // 12345 or 0 here, falls back to kind 0, the diamond.
    int32_t style, series, kind;
  } cases[] = {
      {Layout_Chart_Marker_Automatic, 9, 0},
      {Layout_Chart_Marker_Automatic, 10, 1},
      {Layout_Chart_Marker_Automatic, 5, 5},
      {Layout_Chart_Marker_Dash, 0, 8},
      {Layout_Chart_Marker_Diamond, 3, 0},
      {Layout_Chart_Marker_Triangle, 0, 2},
      {12345, 0, 0},
      {0, 4, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Layout_Chart_markerKind(c.style, c.series), c.kind) << c.style << " series " << c.series;

  // What each kind leaves: filled shapes a fill and a stroke, the line kinds one line each.
  const Wasp_Point point{kInch, kInch}, origin{0, 0};
  // The count is per style: a diamond, square or circle is one fill plus one stroke, while X and
  // plus reach the same 2 with two crossing lines and the star needs three.
  const std::pair<int32_t, size_t> drawn[] = {{Layout_Chart_Marker_Diamond, 2}, {Layout_Chart_Marker_Square, 2},
                                              {Layout_Chart_Marker_X, 2},       {Layout_Chart_Marker_Star, 3},
                                              {Layout_Chart_Marker_Circle, 2},  {Layout_Chart_Marker_Plus, 2},
                                              {Layout_Chart_Marker_Dot, 1},     {Layout_Chart_Marker_Dash, 1}};
  for (const auto &[style, count] : drawn) {
    clear();
    ASSERT_EQ(Layout_Chart_displayMarkerRelative(state_, style, &point, &origin, &kRed, 0), 0);
    EXPECT_EQ(objects().size(), count) << style;
  }
  // A square marker is 5376 wide, centred at the point.
  clear();
  // Automatic with series 10 is kind 1, the square, as in the table above.
  ASSERT_EQ(Layout_Chart_displayMarkerRelative(state_, Layout_Chart_Marker_Automatic, &point, &origin, &kRed, 10), 0);
  const BoundingBox square = pageBox(objects()[0]);
  EXPECT_EQ(square.x0, kInch - 2688);
  EXPECT_EQ(square.x1, kInch + 2688);
  // With y up the top edge is half the marker's width, 5376 / 2 = 2688, above the point at -kInch.
  EXPECT_EQ(square.y1, -kInch + 2688);
  EXPECT_EQ(Layout_Chart_Marker_display(state_, &point, &origin, nullptr, 0), 0);
}

TEST_F(ChartDraw, PieSlicesExplodeOnlyWhenRound) {
  // The first plot box gives a circle of one inch radius around (1, 1). The second differs only in
  // its width, which is enough to rule out exploding.
  const BoundingBox square{0, 0, 2 * kInch, 2 * kInch}, wide{0, 0, 3 * kInch, 2 * kInch};
  Wasp_Point label{};
  EXPECT_EQ(Layout_Chart_displayPieSliceRelative(state_, &square, &kChart, 30, 30, &kRed, nullptr, &kBlue, 0, -1,
                                                 nullptr, &label),
            0);
  EXPECT_TRUE(objects().empty()) << "equal angles";
  // A box without width is an error, 8, whereas equal angles are a valid slice with nothing to
  // draw and return 0.
  const BoundingBox empty{0, 0, 0, kInch};
  EXPECT_EQ(Layout_Chart_displayPieSliceRelative(state_, &empty, &kChart, 0, 90, &kRed, nullptr, &kBlue, 0, -1, nullptr,
                                                 &label),
            8);

  // The slice from 12 to 3 o'clock: its label halfway out at 45 degrees.
  ASSERT_EQ(Layout_Chart_displayPieSliceRelative(state_, &square, &kChart, 0, 90, &kRed, nullptr, &kBlue, 0, -1,
                                                 nullptr, &label),
            0);
  ASSERT_EQ(objects().size(), 2u);
  // The label comes back relative to the chart, without kChart's corner, and with y down. Half the
  // radius at 45 degrees is 0.5 * 0.7071 = 0.354 inch, so it lies near (1.354, 0.646) inches.
  EXPECT_NEAR(label.x, kInch + kInch / 2 * 0.7071, 64);
  EXPECT_NEAR(label.y, kInch - kInch / 2 * 0.7071, 64);
  const BoundingBox whole = pageBox(objects()[0]);
  // A slice from 12 to 3 o'clock lies wholly right of the centre, so its left edge is the centre
  // itself, one inch into the chart.
  EXPECT_NEAR(whole.x0, kChart.x0 + kInch, 2);

  // Exploded by 50 percent: the radius shrinks to 2/3 and the slice moves out along 45 degrees.
  clear();
  ASSERT_EQ(Layout_Chart_displayPieSliceRelative(state_, &square, &kChart, 0, 90, &kRed, nullptr, &kBlue, 50, -1,
                                                 nullptr, &label),
            0);
  const BoundingBox exploded = pageBox(objects()[0]);
  // The unexploded slice starts at the centre and is an inch wide. The exploded one must start
  // more than a tenth of an inch further right, and its width of 2/3 inch, about 0.667, has to
  // stay under 0.7.
  EXPECT_GT(exploded.x0, kChart.x0 + kInch + kInch / 10);
  EXPECT_LT(exploded.x1 - exploded.x0, kInch * 7 / 10);
  // A plot box that is not square never explodes.
  clear();
  ASSERT_EQ(Layout_Chart_displayPieSliceRelative(state_, &wide, &kChart, 0, 90, &kRed, nullptr, &kBlue, 50, -1, nullptr,
                                                 &label),
            0);
  // The wide box has its centre 1.5 inches in, and the left edge stays there although 50 percent
  // was asked for.
  EXPECT_NEAR(pageBox(objects()[0]).x0, kChart.x0 + kInch * 3 / 2, 2);
}

TEST_F(ChartDraw, ThreeDFacesHalveTheirColour) {
  const BoundingBox box{0, 0, kInch, kInch};
  // The red value halves evenly twice, 200 to 100 to 50, so each face can be told by its exact
  // colour.
  const Edr_Style_Color grey{200, 100, 50, 255};
  // A column with its top: front, top and side, each a fill and a stroke.
  ASSERT_EQ(Layout_Chart_displayBox3dRelative(state_, &box, &kChart, kInch / 4, 0, &grey, nullptr, &kBlue, 1, 0), 0);
  // Leaving out the strokes makes the index in this list the order of the faces: front, top, side.
  std::vector<Edr_Layout_StaticObject *> fills;
  for (Edr_Layout_StaticObject *o : objects())
    if (o->u.path.attrs->stroked == 0) fills.push_back(o);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[0]->u.path.fill.value.colour.r, 200);
  EXPECT_EQ(fills[1]->u.path.fill.value.colour.r, 100);
  // The side is darkened twice, to a quarter of the front's colour; the alpha stays as given.
  EXPECT_EQ(fills[2]->u.path.fill.value.colour.r, 50);
  EXPECT_EQ(fills[2]->u.path.fill.value.colour.a, 255);
  // The plot's walls: left wall, floor halved, back wall.
  clear();
  ASSERT_EQ(Layout_Chart_displayBox3dRelative(state_, &box, &kChart, kInch / 4, 1, &grey, nullptr, &kBlue, 0, 0), 0);
  // Three walls, each with a fill and a stroke.
  EXPECT_EQ(objects().size(), 6u);
  clear();
  // There is no stroke colour here, so each face is a single object. A pyramid has no top face,
  // yet its side is still at a quarter of the colour: 200 gives 50.
  ASSERT_EQ(Layout_Chart_displayPyramid3dRelative(state_, &box, &kChart, kInch / 4, &grey, nullptr, nullptr, 0, 0), 0);
  ASSERT_EQ(objects().size(), 2u) << "front and side";
  EXPECT_EQ(objects()[1]->u.path.fill.value.colour.r, 50);
}

TEST_F(ChartDraw, TextsAreAlignedInTheirBoxesOrSkipped) {
  Edr_Chart_TextProperties p = properties();
  const BoundingBox box{0, 0, 2 * kInch, kInch};
  // The last argument says whether the call takes over the text. It is 0 for a literal, which must
  // never be freed.
  ASSERT_EQ(Layout_Chart_displayTextRelative(state_, &p, &box, &kChart, const_cast<char16_t *>(u"Title"), 0), 0);
  std::vector<Edr_Layout_StaticObject *> texts = ofKind(LayoutObject_Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(textOf(texts[0]), u"Title");
  // The font size is in the same units as the boxes, 65536 to the inch, so multiplying by 72 gives
  // points in 16.16 fixed point.
  EXPECT_EQ(texts[0]->u.text.attrs->size, p.fontSize * 72);
  EXPECT_EQ(texts[0]->u.text.attrs->textFlags, 0x18u);
  // The width is read from the drawn text, so the expected positions do not depend on the metrics
  // of the font in use.
  const int32_t width = texts[0]->box.x1 - texts[0]->box.x0;
  EXPECT_NEAR(texts[0]->offsetX, kChart.x0 + (2 * kInch - width) / 2, 1) << "centred";
  // The offset is the baseline: the space left over by the font size is split in half, and the
  // baseline lies one font size below that gap. A size of 0.25 inch would put it 2 + 0.25 + 0.375
  // = 2.625 inches down.
  EXPECT_EQ(texts[0]->offsetY, -(kChart.y0 + p.fontSize + (kInch - p.fontSize) / 2));

  struct Case {
    uint16_t align, valign;
    int32_t x, y;  // expected offsets, INT32_MIN for "not drawn"
  };
  // A top-aligned baseline is one font size below the box's top, and a bottom-aligned one lies on
  // the box's bottom edge. Justified and baseline alignment have no placement and return 8.
  const Case cases[] = {
      {Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Top, kChart.x0, -(kChart.y0 + p.fontSize)},
      {Edr_Style_PropertyValue_Right, Edr_Style_PropertyValue_Bottom, kChart.x0 + 2 * kInch - width,
       -(kChart.y0 + kInch)},
      {Edr_Style_PropertyValue_Justify, Edr_Style_PropertyValue_Top, INT32_MIN, 0},
      {Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Baseline, INT32_MIN, 0},
  };
  for (const Case &c : cases) {
    clear();
    p.textAlign = c.align;
    p.verticalAlign = c.valign;
    // Each round hands over a fresh copy, since the 1 passes ownership to the call and the test
    // does not free the text itself.
    const long err = Layout_Chart_displayTextRelative(state_, &p, &box, &kChart, ustrdup(u"Title"), 1);
    SCOPED_TRACE(c.align);
    if (c.x == INT32_MIN) {
      EXPECT_EQ(err, 8);
      EXPECT_TRUE(objects().empty());
      continue;
    }
    ASSERT_EQ(err, 0);
    ASSERT_EQ(objects().size(), 1u);
    EXPECT_NEAR(objects()[0]->offsetX, c.x, 1);
    EXPECT_EQ(objects()[0]->offsetY, c.y);
    // The flag marks that the copy now belongs to the object in the display list.
    EXPECT_NE(objects()[0]->flags & edr_layout_flag::kOwnsCharacters, 0u);
  }
  // A size of 0 draws nothing and frees an owned text.
  clear();
  p = properties(0);
  EXPECT_EQ(Layout_Chart_displayTextRelative(state_, &p, &box, &kChart, ustrdup(u"gone"), 1), 0);
  EXPECT_TRUE(objects().empty());
  // A turned text carries its rotation.
  p = properties();
  p.rotation = 45;
  ASSERT_EQ(Layout_Chart_displayTextRelative(state_, &p, &box, &kChart, const_cast<char16_t *>(u"Turned"), 0), 0);
  ASSERT_EQ(objects().size(), 1u);
  ASSERT_NE(objects()[0]->transform, nullptr);
  // A rotation matrix has equal diagonal entries and opposite off-diagonal ones.
  EXPECT_EQ(objects()[0]->transform->a, objects()[0]->transform->d);
  EXPECT_EQ(objects()[0]->transform->b, -objects()[0]->transform->c);
}

TEST_F(ChartDraw, FittedSizes) {
  Edr_Chart_TextProperties p = properties();
  int32_t size = -1;
  ASSERT_EQ(Layout_Chart_fitTextToWidth(state_, &p, 2 * kInch, u"0.5", &size), 0);
  // The size fills the width: measured at that size the text is (nearly) two inches wide.
  int32_t measured = 0;
  ASSERT_EQ(chart_layout_internal::measureAt(state_, &p, size, u"0.5", 3, &measured), 0);
  // The tolerance is one percent of the two inches, because a whole-numbered size seldom fills a
  // width exactly.
  EXPECT_NEAR(measured, 2 * kInch, kInch / 50);
  // Nine characters in a width of 2 leave less than one unit for each, which gives size 0 and not
  // an error.
  EXPECT_EQ(Layout_Chart_fitTextToWidth(state_, &p, 2, u"long text", &size), 0);
  EXPECT_EQ(size, 0) << "a width below one unit a character";
  EXPECT_EQ(Layout_Chart_fitTextToWidth(state_, &p, kInch, u"", &size), 0);
  EXPECT_EQ(size, 0);

  // The boxes go from roomy to far smaller than any text, in both directions or only one of them.
  const BoundingBox boxes[] = {
      {0, 0, kInch, kInch}, {0, 0, 10, 10}, {0, 0, 100 * kInch, 2}, {0, 0, 2, 100 * kInch}, {0, 0, kInch, kInch / 8}};
  for (const BoundingBox &b : boxes) {
    for (int limit : {0, 1}) {
      // Resetting to -1 makes a call that writes nothing fail the lower bound, instead of passing
      // on the size of the round before.
      size = -1;
      ASSERT_EQ(Layout_Chart_fitTextToBox(state_, &p, &b, u"Legend entry", 1000, 5, limit, &size), 0);
      // The result stays between 4000 and 8000 whatever the box. Even the box of 10 by 10 units
      // gets at least 4000, so a text may be larger than the box it was fitted to.
      EXPECT_GE(size, 4000);
      EXPECT_LE(size, 8000);
    }
  }
  size = -1;
  const BoundingBox flat{0, 0, kInch, 0};
  ASSERT_EQ(Layout_Chart_fitTextToBox(state_, &p, &flat, u"x", 1000, 1, 0, &size), 0);
  EXPECT_EQ(size, -1) << "nothing written for an empty box";
}

TEST_F(ChartDraw, ThePlotClipIsPushedAndPopped) {
  const BoundingBox plot{kInch / 2, kInch / 2, 2 * kInch, 2 * kInch};
  // A box pushes a clip, and the call with a null box below pops it; the two calls have to come in
  // pairs.
  ASSERT_EQ(Layout_Chart_clip(state_, &plot, &kChart), 0);
  EXPECT_NE(list_->pushed, 0);
  ASSERT_EQ(Layout_Chart_displayBoxRelative(state_, &plot, &kChart, &kRed, nullptr, nullptr), 0);
  ASSERT_EQ(Layout_Chart_clip(state_, nullptr, &kChart), 0);
  // Pushing and popping add no objects of their own, and the box drawn in between stays in the
  // list after the pop.
  ASSERT_EQ(objects().size(), 1u);
}

}  // namespace
