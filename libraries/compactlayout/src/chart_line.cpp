// Line, scatter, bubble and radar charts: the category width of the line family, the segments and markers
// of lines and scatter series, bubbles, radar polygons and filled radars, and where their labels go.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "chart/chart.h"
#include "chart/records.h"
#include "chart/series.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"
#include "edr/chart.h"
#include "layout/state.h"
#include "wasp/path.h"

using namespace chart_layout_internal;

namespace {

// Lays out and draws the line family. Layout_Chart_Line_update runs before drawing and stores the
// category width that drawXy uses to space its points. Layout_Chart_Line_displaySeries then takes
// the series of one type and sends them to drawXy, drawRadar or drawFilledRadar with an automatic
// pattern for colours the series does not set. While drawing, these leave a label item for the
// points, anchored at a box of zero size, and Layout_Chart_Line_placeDataLabelText later sets how
// the text sits around it.
constexpr int32_t kLine = 4, kScatter = 8, kBubble = 9, kRadar = 10, kFilledRadar = 11;
constexpr int32_t kSegmentMils = 30;
constexpr int32_t kNear = 2687;  // points this close to the last drawn one in both directions are dropped

bool lineFamily(int32_t type) { return type == kLine || (type >= kScatter && type <= kFilledRadar); }

struct Axes {
  const Edr_Chart_ValueAxis *value;
  const Edr_Chart_ValueAxis *x;  // a scatter chart's
  bool categoriesReversed;
};

// A series' own axis counts only when the chart has at least two value axes; in other cases it is
// measured on the chart's first axis, which may be null.
const Edr_Chart_ValueAxis *valueAxisFor(const Edr_Chart *chart, const Edr_Chart_Series &series) {
  if (chart->valueAxisCount >= 2 && series.valueAxis != nullptr) return series.valueAxis;
  return chart->firstValueAxis;
}

// Without an axis the point lies on the bottom edge of the plot. The direction flag is the inverse
// of the one used for x, because y grows downwards while values grow upwards.
int32_t yOf(const BoundingBox &plot, const Edr_Chart_ValueAxis *axis, double v) {
  if (axis == nullptr) return plot.y1;
  return Layout_Chart_XY_calculateRelativePosition(plot.y0, plot.y1, axis->reversed != 0 ? 0 : 1, v, axis->minimum,
                                                   axis->maximum);
}

struct Pen {
  Layout_State *state;
  const BoundingBox &chart;
  Wasp_Point origin() const { return Wasp_Point{chart.x0, chart.y0}; }
  long segment(const Wasp_Point &a, const Wasp_Point &b, const Edr_Style_Color *colour) const {
    // A missing colour means no line, which is not an error; the caller goes on to its markers.
    if (colour == nullptr) return 0;
    const Wasp_Point o = origin();
    return Layout_Chart_displayLineRelative(state, &a, &b, &o, colour, kSegmentMils);
  }
};

// Lines, scatter series and bubbles.
long drawXy(const Pen &pen, Edr_Chart *chart, int32_t s, int32_t type, const Edr_Chart_Pattern *automatic) {
  Edr_Chart_SeriesCollection *series = &chart->series;
  Edr_Chart_Series &one = series->series[s];
  const BoundingBox &plot = *plotBoxOf(chart);
  const Edr_Chart_ValueAxis *axis = valueAxisFor(chart, one);
  // 1.0 stands in for the base when the series has no axis to take it from.
  const double logBase = axis != nullptr ? axis->logBase : 1.0;
  const Edr_Chart_CategoryAxis *category = chart->categoryAxis;
  const bool reversed = category != nullptr && category->reversed != 0;
  // Only a scatter chart whose category axis carries a value axis places x by value. Without it
  // scatter points are spaced evenly, as in a line chart.
  const Edr_Chart_ValueAxis *x = type == kScatter && category != nullptr ? category->valueAxis : nullptr;
  const uint32_t scatterWord = typeWord(chart, kScatter);
  // Scatter points are joined when the chart's type word asks for smooth or straight lines, or
  // when the series has a pattern. Bubbles are not joined.
  const bool lines = type == kLine || (type == kScatter && (Edr_Chart_hasSmoothLines(scatterWord) != 0 ||
                                                            Edr_Chart_hasStraightLines(scatterWord) != 0 ||
                                                            one.seriesPatterns != nullptr));
  const auto *settings = static_cast<const Edr_Chart_Line *>(chart->types[type].settings);
  const int64_t w = settings != nullptr ? settings->categoryWidth : 0;
  const bool solid = threeD(chart) != 0;
  Edr_Chart_DataLabels_DispItemCollection *items = nullptr;
  if (long err = labelItems(&one, &items); err != 0) return err;
  auto pointAt = [&](int32_t i) {
    int64_t px = 0;
    if (x != nullptr) {
      const double cv = Edr_Chart_SeriesCollection_getPlottableCatVal(series, s, i, chart->types, nullptr, x->logBase);
      px = Layout_Chart_XY_calculateRelativePosition(plot.x0, plot.x1, x->reversed, cv, x->minimum, x->maximum);
    } else {
      // Points sit in the middle of their category. With x0 = 1000 and a width of 2000 the first
      // two are at 2000 and 4000; reversed from x1 = 9000 they are at 8000 and 6000. The product
      // is 64 bits wide and the result is clamped later.
      px = reversed ? int64_t{plot.x1} - w / 2 - i * w : int64_t{plot.x0} + w / 2 + i * w;
    }
    const double v = Edr_Chart_SeriesCollection_getPlottableValue(series, s, i, chart->types, nullptr, logBase);
    return Wasp_Point{clamp32(px), yOf(plot, axis, v)};
  };
  // The marker lambda reads this by reference, so a fill set in the loop applies to the bubble
  // drawn next. Other types take their look from the series' marker instead.
  Colours marks{automatic->fill, nullptr, nullptr};
  auto marker = [&](const Wasp_Point &at) -> long {
    const Wasp_Point o = pen.origin();
    if (type == kBubble)
      return Layout_Chart_displayMarkerRelative(pen.state, Layout_Chart_Marker_Circle, &at, &o, marks.fill, s);
    return Layout_Chart_Marker_display(pen.state, &at, &o, one.marker, s);
  };
  const int32_t count = one.values.count;
  if (count <= 0) return 0;
  // Drawing runs one point behind: a point's marker is drawn after the segment that leaves it, so
  // it covers the ends of both segments. The last point gets its marker after the loop.
  Wasp_Point last = pointAt(0);
  if (long err = appendItem(items, BoundingBox{last.x, last.y, last.x, last.y}, 0); err != 0) return err;
  for (int32_t i = 1; i < count; i++) {
    const Wasp_Point p = pointAt(i);
    // A dropped point gets no segment, marker or label, and last stays where it was, so small
    // steps add up. With points 1000 apart on a level line starting at 0, those at 1000 and 2000
    // are dropped and the one at 3000 is drawn.
    if (std::llabs(int64_t{p.x} - last.x) <= kNear && std::llabs(int64_t{p.y} - last.y) <= kNear) continue;
    const Edr_Chart_Pattern *pattern = Edr_Chart_Pattern_search(one.pointPatterns, s);
    if (pattern == nullptr) pattern = one.seriesPatterns;
    const Edr_Style_Color *colour = automatic->fill;
    marks.fill = automatic->fill;
    if (pattern != nullptr) {
      colour = solid ? pattern->fill : pattern->stroke;
      marks.fill = pattern->fill != nullptr ? pattern->fill : automatic->fill;
    }
    if (lines)
      if (long err = pen.segment(last, p, colour); err != 0) return err;
    if (long err = marker(last); err != 0) return err;
    last = p;
    if (long err = appendItem(items, BoundingBox{p.x, p.y, p.x, p.y}, i); err != 0) return err;
  }
  if (type == kBubble) marks.fill = automatic->fill;
  return marker(last);
}

// The points of a radar series on their spokes, chart space.
std::vector<Wasp_Point> radarPoints(Edr_Chart *chart, int32_t s) {
  const BoundingBox &plot = *plotBoxOf(chart);
  const Edr_Chart_ValueAxis *axis = chart->firstValueAxis;
  const Edr_Chart_CategoryAxis *category = chart->categoryAxis;
  // Centre and radii are taken per direction, so in a plot that is not square the radar is
  // stretched to fill it.
  const int64_t cx = (int64_t{plot.x0} + plot.x1) / 2, cy = (int64_t{plot.y0} + plot.y1) / 2;
  const int64_t rx = cx - plot.x0, ry = cy - plot.y0;
  int32_t n = category != nullptr && category->pointCount > 0 ? category->pointCount
                                                              : Edr_Chart_SeriesCollection_getMaxCategories(&chart->series);
  // Keeps the division below from dividing by zero when there are no categories.
  if (n <= 0) n = 1;
  // Spokes start at 180 degrees, which is straight up as y grows downwards, and go clockwise, or
  // the other way for a reversed axis. The step is a whole number: 5 spokes are 72 degrees apart,
  // while 7 get 51, leaving 54 between the last and the first.
  const int32_t step = category != nullptr && category->reversed != 0 ? 360 / n : -(360 / n);
  const double low = axis != nullptr ? axis->minimum : 0.0, high = axis != nullptr ? axis->maximum : 1.0;
  const bool valuesReversed = axis != nullptr && axis->reversed != 0;
  const int32_t count = chart->series.series[s].values.count;
  std::vector<Wasp_Point> out;
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; i++) {
    const int32_t t = clamp32(180 + int64_t{i} * step);
    const int64_t dx = rx * sinOf(t) / 65536, dy = ry * cosOf(t) / 65536;
    const double v = Edr_Chart_SeriesCollection_getValue(&chart->series, s, i);
    // The share of the spoke's length the value reaches; an axis whose ends are equal puts all
    // points at the same share, 0. Values outside the axis range are not limited and fall beyond
    // the rim or across the centre.
    const double f = high - low != 0.0 ? (v - low) / (high - low) : 0.0;
    const auto ddx = static_cast<int64_t>(static_cast<double>(dx) * f);
    const auto ddy = static_cast<int64_t>(static_cast<double>(dy) * f);
    // On a reversed axis the minimum lies on the rim and the maximum at the centre. On an axis
    // from 0 to 10, a value of 2.5 lies a quarter of the way out, or three quarters when reversed.
    out.push_back(valuesReversed ? Wasp_Point{clamp32(cx + dx - ddx), clamp32(cy + dy - ddy)}
                                 : Wasp_Point{clamp32(cx + ddx), clamp32(cy + ddy)});
  }
  return out;
}

// Draws the outline of a radar series as a closed ring, with markers above the segments that meet
// at them.
long drawRadar(const Pen &pen, Edr_Chart *chart, int32_t s, const Edr_Chart_Pattern *automatic) {
  Edr_Chart_Series &one = chart->series.series[s];
  Edr_Chart_DataLabels_DispItemCollection *items = nullptr;
  if (long err = labelItems(&one, &items); err != 0) return err;
  const std::vector<Wasp_Point> points = radarPoints(chart, s);
  if (points.empty()) return 0;
  const Edr_Chart_Pattern *pattern = Edr_Chart_Pattern_search(one.pointPatterns, s);
  if (pattern == nullptr) pattern = one.seriesPatterns;
  const Edr_Style_Color *colour = pattern != nullptr && pattern->stroke != nullptr ? pattern->stroke : automatic->fill;
  const Wasp_Point o = pen.origin();
  if (long err = appendItem(items, BoundingBox{points[0].x, points[0].y, points[0].x, points[0].y}, 0); err != 0)
    return err;
  for (size_t i = 1; i < points.size(); i++) {
    if (long err = pen.segment(points[i - 1], points[i], colour); err != 0) return err;
    // The first point's marker is held back, since the closing segment still has to reach it.
    // Three points give segments 0-1 and 1-2, marker 1, segment 2-0, then markers 2 and 0.
    if (i >= 2)
      if (long err = Layout_Chart_Marker_display(pen.state, &points[i - 1], &o, one.marker, s); err != 0) return err;
    const Wasp_Point &p = points[i];
    if (long err = appendItem(items, BoundingBox{p.x, p.y, p.x, p.y}, static_cast<int32_t>(i)); err != 0) return err;
  }
  if (long err = pen.segment(points.back(), points[0], colour); err != 0) return err;
  if (long err = Layout_Chart_Marker_display(pen.state, &points.back(), &o, one.marker, s); err != 0) return err;
  return Layout_Chart_Marker_display(pen.state, &points[0], &o, one.marker, s);
}

// Draws the series as one filled polygon. The label items are added after it has been drawn, from
// the same points.
long drawFilledRadar(const Pen &pen, Edr_Chart *chart, int32_t s, const Edr_Chart_Pattern *automatic) {
  Edr_Chart_Series &one = chart->series.series[s];
  Edr_Chart_DataLabels_DispItemCollection *items = nullptr;
  if (long err = labelItems(&one, &items); err != 0) return err;
  std::vector<Wasp_Point> points = radarPoints(chart, s);
  if (points.empty()) return 0;
  const Edr_Chart_Pattern *pattern = Edr_Chart_Pattern_search(one.pointPatterns, s);
  if (pattern == nullptr) pattern = one.seriesPatterns;
  Colours c{automatic->fill, nullptr, automatic->fill};
  if (pattern != nullptr) {
    c.takePattern(pattern);
    // A pattern that sets neither fill nor gradient would leave the polygon empty, so the
    // automatic colour fills it.
    if (pattern->fill == nullptr && pattern->gradient == nullptr) c.fill = automatic->fill;
  }
  c.settle();
  // The path is built with y negated, and its origin is negated to match. The original points are
  // kept because the label anchors need chart space.
  std::vector<Wasp_Point> flipped(points);
  for (Wasp_Point &p : flipped) p.y = clamp32(-int64_t{p.y});
  Wasp_Path *path = nullptr;
  if (long err = closedPath(flipped.data(), static_cast<int>(flipped.size()), &path); err != 0) return err;
  const Wasp_Point at{pen.chart.x0, clamp32(-int64_t{pen.chart.y0})};
  if (long err = Layout_Chart_displayPathRelative(path, pen.state, &at, c.fill, c.gradient, c.stroke); err != 0)
    return err;
  for (size_t i = 0; i < points.size(); i++)
    if (long err = appendItem(items, BoundingBox{points[i].x, points[i].y, points[i].x, points[i].y},
                              static_cast<int32_t>(i));
        err != 0)
      return err;
  return 0;
}

}  // namespace

// Needs the settings record that the driver creates beforehand. A chart without line family
// points, or with a plot too narrow for a whole unit per category, succeeds without updating the
// axes.
long Layout_Chart_Line_update(Edr_Chart_TypeSettings *entry, Layout_State *state, Edr_Chart *chart) {
  if (entry == nullptr || chart == nullptr) return cl_err::kMissing;
  auto *settings = static_cast<Edr_Chart_Line *>(entry->settings);
  if (settings == nullptr) return cl_err::kRefused;
  entry->stacking = Edr_Chart_Stacking_Together;
  int32_t m = 0;
  bool any = false;
  for (int32_t s = 0; s < chart->series.count; s++) {
    const Edr_Chart_Series &one = chart->series.series[s];
    if (!lineFamily(one.chartType)) continue;
    any = true;
    // The longest series of the whole family counts, not just those of this entry's type, so lines
    // and evenly spaced scatter points in one chart share the same columns.
    m = std::max(m, one.values.count);
  }
  const BoundingBox *chartBox = chartBoxOf(chart);
  BoundingBox *plot = plotBoxOf(chart);
  if (!any || m == 0 || chartBox == nullptr || plot == nullptr) return 0;
  const int64_t width = int64_t{plot->x1} - plot->x0;
  // A plot 12000 wide with at most 5 points gives 2400 per category. It is stored before the axis
  // updates, which receive the chart's type table. The early return above keeps m from being zero
  // here.
  settings->categoryWidth = clamp32(width / m);
  if (width == 0 || settings->categoryWidth == 0) return 0;
  if (long err = Layout_Chart_Axis_update(&chart->firstValueAxis, &chart->categoryAxis, &chart->series, chart->types,
                                          chartBox, plot, chart->labelLimit, state);
      err != 0)
    return err;
  // Further axes are updated without the category axis, which the call above has already handled.
  // The first null entry ends the list.
  for (int32_t i = 1; chart->valueAxes != nullptr && i < chart->valueAxisCount && chart->valueAxes[i] != nullptr; i++)
    if (long err = Layout_Chart_Axis_update(&chart->valueAxes[i], nullptr, &chart->series, chart->types, chartBox,
                                            plot, chart->labelLimit, state);
        err != 0)
      return err;
  return 0;
}

// The series index is used again on chart->series by the drawing functions, so the collection
// passed in must be the chart's own.
long Layout_Chart_Line_displaySeries(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart,
                                     int32_t type) {
  if (state == nullptr || series == nullptr || chart == nullptr) return cl_err::kMissing;
  const BoundingBox *chartBox = chartBoxOf(chart);
  if (chartBox == nullptr || plotBoxOf(chart) == nullptr) return cl_err::kMissing;
  const Pen pen{state, *chartBox};
  for (int32_t s = 0; s < series->count; s++) {
    if (series->series[s].chartType != type || !lineFamily(type)) continue;
    Edr_Chart_Pattern *automatic = Edr_Chart_Pattern_default(s, chart->palette);
    if (automatic == nullptr) return cl_err::kNoMemory;
    long err = type == kRadar         ? drawRadar(pen, chart, s, automatic)
               : type == kFilledRadar ? drawFilledRadar(pen, chart, s, automatic)
                                      : drawXy(pen, chart, s, type, automatic);
    // Destroyed before the error is looked at, so a failed series does not leak its pattern.
    Edr_Chart_Pattern_destroy(automatic);
    if (err != 0) return err;
  }
  return 0;
}

// Sets only the alignment; the box is left as it is. Series types outside the line family keep the
// alignment they came with.
long Layout_Chart_Line_placeDataLabelText(BoundingBox *box, Edr_Chart_TextProperties *properties, int32_t position,
                                          int32_t seriesType, const Edr_Chart *chart) {
  if (box == nullptr || properties == nullptr || chart == nullptr) return cl_err::kMissing;
  uint16_t &h = properties->textAlign, &v = properties->verticalAlign;
  if (seriesType == kRadar || seriesType == kFilledRadar) {
    h = v = Edr_Style_PropertyValue_Center;
  } else if (seriesType == kLine || seriesType == kScatter || seriesType == kBubble) {
    h = v = Edr_Style_PropertyValue_Center;
    // The anchor is a single point, so the alignment is the opposite of the position: a label
    // below the point is aligned to its top and hangs from it, and one to the left is aligned
    // right and ends at it. Any position not listed puts the text to the right of the point.
    switch (position) {
      case Edr_Chart_LabelPosition_Bottom: v = Edr_Style_PropertyValue_Top; break;
      case Edr_Chart_LabelPosition_Centre: break;
      case Edr_Chart_LabelPosition_Left: h = Edr_Style_PropertyValue_Right; break;
      case Edr_Chart_LabelPosition_Top: v = Edr_Style_PropertyValue_Bottom; break;
      default: h = Edr_Style_PropertyValue_Left; break;
    }
  }
  return 0;
}
