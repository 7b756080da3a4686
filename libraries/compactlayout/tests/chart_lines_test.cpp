// Lines, radars, scatter series, areas, 3-D stacked columns and stock charts on hand-built charts, read
// back from the display list and the label items the series leave.
#include <gtest/gtest.h>

#include <algorithm>

#include "chart_fixture.h"
#include "wasp/path.h"

namespace {

// Each number serves both as the chartType of a series and as the index into chart_->types. In a
// type's word it is combined with flags such as Edr_Chart_Flag_Stacked.
constexpr int32_t kColumn = 1, kStock = 2, kLine = 4, kArea = 5, kScatter = 8, kRadar = 10;
// Comes to 1966 after integer division. strokes() compares widths for equality, so this must be
// computed with the same rounding as the drawn width.
constexpr int32_t kSegmentWidth = 30 * 65536 / 1000;  // 30/1000 inch

// The colour goes to either the stroke or the fill and the other stays null. Both allocations pass
// to the chart once the pattern is hung on a series.
Edr_Chart_Pattern *pattern(uint8_t r, uint8_t g, uint8_t b, bool stroke = false) {
  auto *p = static_cast<Edr_Chart_Pattern *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Pattern)));
  p->index = -1;
  auto *c = static_cast<Edr_Style_Color *>(Pal_Mem_malloc(sizeof(Edr_Style_Color)));
  *c = {r, g, b, 255};
  (stroke ? p->stroke : p->fill) = c;
  return p;
}

// Tells drawn parts apart by how they are painted: lines by their exact stroke width, and areas,
// markers and column faces as unstroked paths, further sorted by colour.
class ChartLines : public ChartOnPage {
 protected:
  // Refers straight into the collection's array without a range check, so s must be below the
  // number of series added, and the reference must not be kept once the collection is finalised.
  Edr_Chart_Series &series(int32_t s) { return chart_->series.series[s]; }
  void squareMarker(int32_t s) {
    // The pure blue set below is what tests look for to tell markers from other fills.
    series(s).marker = static_cast<Edr_Chart_Marker *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Marker)));
    series(s).marker->style = Layout_Chart_Marker_Square;
    series(s).marker->colour = {0, 0, 255, 255};
  }
  std::vector<Edr_Layout_StaticObject *> strokes(int32_t width) const {
    std::vector<Edr_Layout_StaticObject *> out;
    // The stroked check comes first so that the stroke's width is read only from paths that have a
    // stroke.
    for (Edr_Layout_StaticObject *o : ofKind(LayoutObject_Path))
      if (o->u.path.attrs->stroked == 1 && o->u.path.attrs->paint.stroke.width == width) out.push_back(o);
    return out;
  }
  std::vector<Edr_Layout_StaticObject *> fills() const {
    std::vector<Edr_Layout_StaticObject *> out;
    for (Edr_Layout_StaticObject *o : ofKind(LayoutObject_Path))
      if (o->u.path.attrs->stroked == 0) out.push_back(o);
    return out;
  }
  // Fill objects in a colour (red, green or blue channel at a non-zero level).
  size_t filledIn(int channel) const {
    size_t n = 0;
    for (Edr_Layout_StaticObject *o : fills()) {
      const Edr_Style_Color &c = o->u.path.fill.value.colour;
      // Any non-zero level counts, so a face in a darker shade is still found. A colour with two
      // channels set would count under both, which is why the patterns here use one channel each.
      if ((channel == 0 ? c.r : channel == 1 ? c.g : c.b) != 0) n++;
    }
    return n;
  }
  // The box a path covers, in chart space relative to the chart box.
  static BoundingBox chartSpace(const Edr_Layout_StaticObject *o) {
    BoundingBox b{};
    Wasp_Path_getBoundingBox(nullptr, o->u.path.path, Wasp_Transform_getId(), &b);
    // Path y runs upwards and chart y downwards, so negating swaps the edges: a path from -260000
    // to -20000 with no offset becomes 20000 to 260000. In the result a smaller y is higher up.
    return {b.x0 + o->offsetX, -(b.y1 + o->offsetY), b.x1 + o->offsetX, -(b.y0 + o->offsetY)};
  }
  std::vector<int32_t> itemPoints(int32_t s) {
    std::vector<int32_t> out;
    // items() is 0 when the series has no labels record, so the null pointer is never followed.
    for (int32_t i = 0; i < items(s); i++)
      out.push_back(Edr_Chart_DataLabels_DispItemCollection_get(series(s).labels->items, i)->point);
    return out;
  }
  std::vector<int32_t> itemXs(int32_t s) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < items(s); i++)
      out.push_back(Edr_Chart_DataLabels_DispItemCollection_get(series(s).labels->items, i)->anchor.x0);
    return out;
  }
  Edr_Chart_Line *lines(int32_t type) {
    // Created here when still missing, so that a test can call the layout functions for one type
    // directly, without displayChart.
    if (chart_->types[type].settings == nullptr) EXPECT_EQ(Edr_Chart_Line_createConfig(&chart_->types[type]), 0);
    return static_cast<Edr_Chart_Line *>(chart_->types[type].settings);
  }
  Edr_Chart_Area *areas() {
    if (chart_->types[kArea].settings == nullptr) EXPECT_EQ(Edr_Chart_Area_createConfig(&chart_->types[kArea]), 0);
    return static_cast<Edr_Chart_Area *>(chart_->types[kArea].settings);
  }
};

TEST_F(ChartLines, APointNearTheLastDrawnOneInBothDirectionsAddsNoSegmentMarkerOrLabel) {
  addChartSeries(&chart_->series, kLine, {1.0, 1.0, 1.0, 3.0});
  squareMarker(0);
  labelsOn(0);
  Edr_Chart_Line *settings = lines(kLine);
  // Run before the category width is overwritten below, so that the drawing uses 2000 and not a
  // width worked out from the plot.
  ASSERT_EQ(Layout_Chart_Line_update(&chart_->types[kLine], state_, chart_), 0);
  // Points 2000 apart: the second lies within 2688 of the first, the third does not.
  settings->categoryWidth = 2000;
  ASSERT_EQ(Layout_Chart_Line_displaySeries(state_, &chart_->series, chart_, kLine), 0);
  // Point 1 is 2000 from point 0 at the same height, so it is skipped. Point 2 is measured from
  // point 0, the last one drawn, and 4000 is far enough. Point 3 is again only 2000 further on,
  // but its value of 3 puts it at another height, so it counts.
  EXPECT_EQ(itemPoints(0), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(strokes(kSegmentWidth).size(), 2u);
  EXPECT_EQ(fills().size(), 3u) << "a marker at each segment's start and at the end";
}

TEST_F(ChartLines, AReversedCategoryAxisRunsRightToLeft) {
  for (int reversed : {0, 1}) {
    clear();
    // Emptied and set up again so that the second pass holds one series and not two. The chart and
    // its category axis carry over.
    Edr_Chart_SeriesCollection_finalise(&chart_->series);
    Edr_Chart_SeriesCollection_initialise(&chart_->series);
    addChartSeries(&chart_->series, kLine, {1.0, 2.0, 3.0}, {u"a", u"b", u"c"});
    labelsOn(0);
    if (chart_->categoryAxis == nullptr) chart_->categoryAxis = Edr_Chart_CategoryAxis_create();
    chart_->categoryAxis->reversed = reversed;
    ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
    const std::vector<int32_t> x = itemXs(0);
    ASSERT_EQ(x.size(), 3u);
    // Each of the three categories gets 320000 / 3 = 106666, and a point sits in the middle of its
    // own, 53333 from the edge.
    const int32_t w = (360000 - 40000) / 3;
    if (reversed != 0) {
      // 360000 - 53333 = 306667, measured from the right edge. The unreversed case starts at 40000
      // + 53333 = 93333.
      EXPECT_EQ(x[0], 360000 - w / 2);
      EXPECT_GT(x[0], x[1]);
      EXPECT_GT(x[1], x[2]);
    } else {
      EXPECT_EQ(x[0], 40000 + w / 2);
      EXPECT_LT(x[0], x[1]);
      EXPECT_LT(x[1], x[2]);
    }
  }
}

TEST_F(ChartLines, AOnePointRadarClosesOnItselfWithTwoMarkersAtTheTopOfItsSpoke) {
  addChartSeries(&chart_->series, kRadar, {2.0}, {u"a"});
  squareMarker(0);
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  const std::vector<Edr_Layout_StaticObject *> segments = strokes(kSegmentWidth);
  // With a single point there is no next point to join, which leaves the line from the last point
  // back to the first, here the same point.
  ASSERT_EQ(segments.size(), 1u) << "only the closing line";
  const BoundingBox closing = chartSpace(segments[0]);
  EXPECT_EQ(closing.x0, closing.x1);
  EXPECT_EQ(closing.y0, closing.y1) << "of no length";
  std::vector<Edr_Layout_StaticObject *> markers;
  // Red must be 0 as well, so that a white fill, whose blue is also 255, is not taken for a
  // marker.
  for (Edr_Layout_StaticObject *o : fills())
    if (o->u.path.fill.value.colour.b == 255 && o->u.path.fill.value.colour.r == 0) markers.push_back(o);
  // One marker for the start of the closing line and one for its end, both at the same place.
  ASSERT_EQ(markers.size(), 2u);
  // The centre of the plot, 200000 by 140000. A marker on the upward spoke shares its x and has a
  // smaller y.
  const int32_t cx = (40000 + 360000) / 2, cy = (20000 + 260000) / 2;
  for (const Edr_Layout_StaticObject *m : markers) {
    const BoundingBox b = chartSpace(m);
    EXPECT_EQ((b.x0 + b.x1) / 2, cx) << "on the spoke at 12 o'clock";
    EXPECT_LT((b.y0 + b.y1) / 2, cy);
    EXPECT_EQ((b.y0 + b.y1) / 2, closing.y0);
  }
}

TEST_F(ChartLines, AScatterSeriesWithoutLineFlagsOrAPatternOfItsOwnShowsMarkersOnly) {
  addChartSeries(&chart_->series, kScatter, {1.0, 3.0, 2.0}, {u"1", u"2", u"3"});
  squareMarker(0);
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  EXPECT_TRUE(strokes(kSegmentWidth).empty());
  size_t markers = 0;
  for (Edr_Layout_StaticObject *o : fills()) markers += o->u.path.fill.value.colour.b == 255 ? 1 : 0;
  EXPECT_EQ(markers, 3u);
  // A pattern of its own draws its lines in its stroke colour.
  clear();
  // Set only after the first drawing, so the same series is shown without and then with a pattern.
  // Three points then give two segments.
  series(0).seriesPatterns = pattern(0, 200, 0, true);
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  EXPECT_EQ(strokes(kSegmentWidth).size(), 2u);
}

TEST_F(ChartLines, AOnePointAreaHasNoWidthButKeepsItsLabelItem) {
  addChartSeries(&chart_->series, kArea, {2.0});
  labelsOn(0);
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  EXPECT_EQ(items(0), 1);
  const std::vector<Edr_Layout_StaticObject *> area = fills();
  // The area is still drawn as one path although its left and right edges coincide.
  ASSERT_EQ(area.size(), 1u);
  const BoundingBox b = chartSpace(area[0]);
  EXPECT_EQ(b.x0, b.x1);
}

TEST_F(ChartLines, AStackedAreaChartPaintsItsLastSeriesFirst) {
  // The sums with the second series are 3, 3 and 3, while the first alone peaks at 2, so the
  // second area must reach higher, which means a smaller y.
  addChartSeries(&chart_->series, kArea, {1.0, 2.0, 1.0});
  addChartSeries(&chart_->series, kArea, {2.0, 1.0, 2.0});
  series(0).seriesPatterns = pattern(200, 0, 0);
  series(1).seriesPatterns = pattern(0, 200, 0);
  // Called only to create the settings record. The returned pointer is not needed.
  areas();
  chart_->types[kArea].word = kArea | Edr_Chart_Flag_Stacked;
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  const std::vector<Edr_Layout_StaticObject *> f = fills();
  ASSERT_EQ(f.size(), 2u);
  // Green belongs to the series added second. Objects later in the list paint over earlier ones,
  // so the first series ends up in front.
  EXPECT_EQ(f[0]->u.path.fill.value.colour.g, 200) << "the last series first";
  EXPECT_EQ(f[1]->u.path.fill.value.colour.r, 200);
  // The second stands on the first: its top reaches the sum.
  EXPECT_LT(chartSpace(f[0]).y0, chartSpace(f[1]).y0);
}

TEST_F(ChartLines, AnAreaCrossingZeroFillsOnBothSidesOfTheZeroLine) {
  addChartSeries(&chart_->series, kArea, {2.0, -2.0, 2.0});
  series(0).seriesPatterns = pattern(200, 0, 0);
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  const Edr_Chart_ValueAxis *axis = chart_->firstValueAxis;
  ASSERT_NE(axis, nullptr);
  // Checked first, because the zero line lies inside the plot only if the axis goes below zero.
  ASSERT_LT(axis->minimum, 0.0);
  // Uses the layout's own conversion between the plot's top, 20000, and bottom, 260000, so the
  // expected line follows whatever range the axis was given.
  const int32_t zero = Layout_Chart_XY_calculateRelativePosition(20000, 260000, 1, 0.0, axis->minimum, axis->maximum);
  const std::vector<Edr_Layout_StaticObject *> f = fills();
  ASSERT_EQ(f.size(), 1u);
  const BoundingBox b = chartSpace(f[0]);
  // The margin of 10000 makes sure the one path really extends to both sides and doesn't just
  // touch the zero line.
  EXPECT_LT(b.y0, zero - 10000);
  EXPECT_GT(b.y1, zero + 10000);
}

TEST_F(ChartLines, ThreeListColoursOverFourPointsPaintTheAreaInTheThird) {
  addChartSeries(&chart_->series, kArea, {1.0, 2.0, 3.0, 2.0});
  // The colours are chained through next and the series holds only the head. Their red levels of
  // 10, 20 and 30 show which entry was picked.
  Edr_Chart_Pattern *list = pattern(10, 0, 0);
  list->next = pattern(20, 0, 0);
  list->next->next = pattern(30, 0, 0);
  series(0).pointColours = list;
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  const std::vector<Edr_Layout_StaticObject *> f = fills();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0]->u.path.fill.value.colour.r, 30);
}

TEST_F(ChartLines, AThreeDStackedColumnChartGivesOnlyTheTopOfEachStackATopFace) {
  addChartSeries(&chart_->series, kColumn, {1.0, 2.0});
  addChartSeries(&chart_->series, kColumn, {3.0, 1.0});
  series(0).seriesPatterns = pattern(200, 0, 0);
  series(1).seriesPatterns = pattern(0, 200, 0);
  // Full overlap puts the columns of both series at the same place across the category, as a stack
  // needs.
  columns(kColumn)->overlap = 100;
  chart_->types[kColumn].word = kColumn | Edr_Chart_Flag_Stacked;
  // One zeroed array holds the 3-D settings by index, so those not set below are 0.
  chart_->settings3d = static_cast<int32_t *>(Pal_Mem_calloc(Edr_Chart_3dSettingCount, sizeof(int32_t)));
  chart_->settings3d[Edr_Chart_3d_Flag] = 1;
  chart_->settings3d[Edr_Chart_3d_Depth] = 12000;
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  // Two categories give two stacks. Each lower segment has its top covered by the one above and
  // shows 2 faces, 4 in all, while each upper one shows 3, 6 in all.
  EXPECT_EQ(filledIn(0), 2u * 2u) << "the lower segments: front and side";
  EXPECT_EQ(filledIn(1), 2u * 3u) << "the upper segments: front, top and side";
}

TEST_F(ChartLines, AStockCloseAboveItsHighDrawsTheLineUpToTheClose) {
  // The order of adding gives the series their roles, since nothing else marks them as high, low
  // or close.
  addChartSeries(&chart_->series, kStock, {5.0});  // high
  addChartSeries(&chart_->series, kStock, {1.0});  // low
  addChartSeries(&chart_->series, kStock, {7.0});  // close
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  const Edr_Chart_ValueAxis *axis = chart_->firstValueAxis;
  ASSERT_NE(axis, nullptr);
  // Turns a value into chart y with the axis range found by the layout, so it can only be used
  // after drawing.
  auto at = [&](double v) {
    return Layout_Chart_XY_calculateRelativePosition(20000, 260000, 1, v, axis->minimum, axis->maximum);
  };
  // This width, 655, is not unique to the stock line, so the loop also asks for a vertical line
  // longer than 10000 and keeps the last match.
  const std::vector<Edr_Layout_StaticObject *> lines = strokes(10 * 65536 / 1000);
  const Edr_Layout_StaticObject *stock = nullptr;
  for (const Edr_Layout_StaticObject *o : lines) {
    const BoundingBox b = chartSpace(o);
    if (b.x0 == b.x1 && b.y1 - b.y0 > 10000) stock = o;
  }
  ASSERT_NE(stock, nullptr);
  const BoundingBox b = chartSpace(stock);
  // The smaller y is the upper end. A line that stopped at the high would end at at(5.0), further
  // down.
  EXPECT_EQ(b.y0, at(7.0)) << "up to the close";
  EXPECT_EQ(b.y1, at(1.0)) << "down to the low";
}

TEST_F(ChartLines, AColumnChartOfThreeSeriesDrawsNoStockLines) {
  for (double v : {2.0, 1.0, 3.0}) addChartSeries(&chart_->series, kColumn, {v, v});
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  for (const Edr_Layout_StaticObject *o : strokes(10 * 65536 / 1000)) {
    const BoundingBox b = chartSpace(o);
    // A vertical line at x 40000 is the plot's left edge and is allowed, so only those to the
    // right of it count.
    EXPECT_FALSE(b.x0 == b.x1 && b.y0 != b.y1 && b.x0 > 40000) << "a vertical line inside the plot";
  }
  size_t triangles = 0;
  // A close marker is recognised by its width alone, 2 * 2688 = 5376.
  for (Edr_Layout_StaticObject *o : fills()) triangles += chartSpace(o).x1 - chartSpace(o).x0 == 2 * 2688 ? 1 : 0;
  EXPECT_EQ(triangles, 0u) << "no close markers";
}

}  // namespace
