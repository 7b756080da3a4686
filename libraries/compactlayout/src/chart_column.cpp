// Column, bar and stock charts: the division of each category among the column series, the columns and
// bars (side by side, stacked, or as 3-D boxes and pyramids), the high-low lines, close markers and up-down
// bars of stock charts, and where their data labels go.
#include <algorithm>
#include <cmath>

#include "chart/chart.h"
#include "chart/records.h"
#include "chart/series.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"
#include "edr/chart.h"
#include "layout/state.h"

using namespace chart_layout_internal;

namespace {

// Turns category and series data into column, bar and stock marks. Layout_Chart_Column_update
// divides the plot among the categories and leaves the widths in the Edr_Chart_Column settings; it
// has to run before Layout_Chart_Column_displaySeries, because drawColumns reads those widths
// back. drawStock works out its own category width from the plot. Both drawing paths map values to
// coordinates through a Frame and record a box or point per labelled value in the series' label
// items. Layout_Chart_Column_placeDataLabelText turns such a box and a label position into a text
// box and alignment.
constexpr int32_t kColumn = 1, kStock = 2, kBar = 3;
constexpr int32_t kStockLineMils = 10;
constexpr Edr_Style_Color kBlack{0, 0, 0, 255};
constexpr Edr_Style_Color kWhite{255, 255, 255, 255};
constexpr Edr_Style_Color kGrey{128, 128, 128, 255};

// The range test relies on the three type codes being consecutive. It accepts stock as well as
// column and bar, so stock series also count towards n and m in Layout_Chart_Column_update.
bool columnFamily(int32_t type) { return type >= kColumn && type <= kBar; }

// Stops the divisor u = w / (g + s) from reaching 0 whatever the file says.
constexpr int32_t kGapLimit = 500, kOverlapLimit = 100;

// Gathers what is needed to place a value in the plot. It holds references to the chart's boxes
// and a pointer to its axis, so it must not outlive the chart. With no value axis the range falls
// back to 0 to 1, not reversed, with a log base of 1.
struct Frame {
  const BoundingBox &chart;
  const BoundingBox &plot;
  const Edr_Chart_ValueAxis *axis;
  bool categoriesReversed;
  double minimum() const { return axis != nullptr ? axis->minimum : 0.0; }
  double maximum() const { return axis != nullptr ? axis->maximum : 1.0; }
  bool valuesReversed() const { return axis != nullptr && axis->reversed != 0; }
  double logBase() const { return axis != nullptr ? axis->logBase : 1.0; }
  // A value's vertical position (columns, stock charts) and horizontal position (bars).
  int32_t vertical(double v) const {
    // Coordinates grow downwards while values normally grow upwards, so the direction flag here is
    // the opposite of the one in horizontal().
    return Layout_Chart_XY_calculateRelativePosition(plot.y0, plot.y1, valuesReversed() ? 0 : 1, v, minimum(),
                                                     maximum());
  }
  int32_t horizontal(double v) const {
    return Layout_Chart_XY_calculateRelativePosition(plot.x0, plot.x1, valuesReversed() ? 1 : 0, v, minimum(),
                                                     maximum());
  }
};

// Dereferences both boxes unchecked; Layout_Chart_Column_displaySeries tests them for null before
// either drawing function gets here.
Frame frameOf(Edr_Chart *chart) {
  return Frame{*chartBoxOf(chart), *plotBoxOf(chart), chart->firstValueAxis,
               chart->categoryAxis != nullptr && chart->categoryAxis->reversed != 0};
}

// The top face of a stacked 3-D segment shows only above every other segment of its point.
bool showsTop(const Edr_Chart_SeriesCollection *series, const Edr_Chart_TypeSettings *types, int32_t own,
              int32_t point, double v) {
  for (int32_t j = 0; j < series->count; j++) {
    if (j == own || !columnFamily(series->series[j].chartType)) continue;
    // A shorter series has no segment at this point and so cannot cover this one.
    if (point >= series->series[j].values.count) continue;
    const double other = Edr_Chart_SeriesCollection_getPlottableValue(series, j, point, types, nullptr, 1.0);
    // With segment ends at 3 and 8, the segment ending at 3 fails on 3 - 8 and the one ending at 8
    // passes on 8 - 3. The negated comparison also makes a NaN difference count as not on top.
    if (!(v - other >= kTolerance)) return false;
  }
  return true;
}

long drawColumns(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart, int32_t type) {
  const auto *settings = static_cast<const Edr_Chart_Column *>(chart->types[type].settings);
  if (settings == nullptr) return 0;
  const uint32_t word = typeWord(chart, type);
  const Frame f = frameOf(chart);
  const bool bars = Edr_Chart_isBarChart(word) != 0;
  const bool unstacked = Edr_Chart_isStacked(word) == 0 && Edr_Chart_isPercentStacked(word) == 0;
  const bool solid = threeD(chart) != 0;
  const int32_t depth = Layout_Chart_getChartDepth(chart->settings3d);
  // Only unstacked 3-D cones and pyramids get the tapering shape. Stacked ones are drawn as 3-D
  // boxes, and without 3-D they become flat boxes.
  const bool pyramids = unstacked && solid && (Edr_Chart_isConeChart(word) != 0 || Edr_Chart_isPyramidChart(word) != 0);
  // Counts only the series drawn here, while s counts the whole collection. A line series standing
  // first therefore takes a palette index but leaves no empty slot in the category.
  int32_t r = 0;
  for (int32_t s = 0; s < series->count; s++) {
    Edr_Chart_Series *one = &series->series[s];
    if (!columnFamily(one->chartType)) continue;
    Edr_Chart_Pattern *automatic = Edr_Chart_Pattern_default(s, chart->palette);
    if (automatic == nullptr) return cl_err::kNoMemory;
    Edr_Chart_DataLabels_DispItemCollection *items = nullptr;
    long err = labelItems(one, &items);
    // Distance from the start of a category to this series' column. With a spacing of 1000 and a
    // column offset of 2000, the first two drawn series start at 1000 and 3000.
    const int64_t slot = int64_t{r} * settings->columnOffset + settings->categorySpacing;
    const Edr_Chart_Pattern *listEntry = one->pointColours;
    const int32_t count = one->values.count;
    for (int32_t i = 0; err == 0 && i < count; i++) {
      // A reversed axis mirrors the category index only: with 4 points, point 0 moves to place 3.
      // The order of the series inside a category stays the same.
      const int32_t k = f.categoriesReversed ? count - 1 - i : i;
      const int64_t offset = int64_t{k} * settings->categoryWidth + slot;
      double base = 0.0;
      const double v = Edr_Chart_SeriesCollection_getPlottableValue(series, s, i, chart->types, &base, f.logBase());
      // Only stacked segments start where another one ends; unstacked columns, and the first
      // series of the collection, start from zero.
      if (unstacked || s == 0) base = 0.0;
      const int32_t pv = bars ? f.horizontal(v) : f.vertical(v);
      const int32_t pb = bars ? f.horizontal(base) : f.vertical(base);
      // Value and base can meet on one coordinate through a zero value or through rounding. Such a
      // point draws nothing and gets no label item.
      if (pv == pb) continue;
      BoundingBox box{};
      if (bars) {
        // Bars are counted upwards from the bottom edge of the plot, so place 0 is the lowest
        // category and the first series is the lowest bar in it.
        const int64_t y = int64_t{f.plot.y1} - offset;
        box = {std::min(pv, pb), clamp32(y - settings->columnWidth), std::max(pv, pb), clamp32(y)};
      } else {
        const int64_t x = int64_t{f.plot.x0} + offset;
        box = {clamp32(x), std::min(pv, pb), clamp32(x + settings->columnWidth), std::max(pv, pb)};
      }
      // The automatic pattern is the starting point, and the point or series pattern and then the
      // list entry are applied to it. The colours are pointers into these patterns, so automatic
      // may be destroyed only after the last point is drawn.
      Colours c{automatic->fill, automatic->gradient, automatic->stroke};
      c.takePattern(pointOrSeriesPattern(one, i));
      c.takeListEntry(listEntry);
      c.settle();
      if (!solid) {
        err = Layout_Chart_displayBoxRelative(state, &box, &f.chart, c.fill, c.gradient, c.stroke);
      } else if (pyramids) {
        const bool below = v < -kTolerance;
        // The box is sorted by min and max and no longer tells which end is the base, so the
        // direction goes separately. On a normal axis -5 gives 1 and 5 gives 0; on a reversed axis
        // it is the other way round.
        const int inverted = f.valuesReversed() ? !below : below;
        err = Layout_Chart_displayPyramid3dRelative(state, &box, &f.chart, depth, c.fill, c.gradient, c.stroke, inverted,
                                                    bars ? 1 : 0);
      } else {
        const int top = unstacked ? 1 : showsTop(series, chart->types, s, i, v) ? 1 : 0;
        err = Layout_Chart_displayBox3dRelative(state, &box, &f.chart, depth, 0, c.fill, c.gradient, c.stroke, top,
                                                bars ? 1 : 0);
      }
      if (listEntry != nullptr) listEntry = listEntry->next;
      if (err == 0) err = appendItem(items, box, i);
    }
    // Errors inside the point loop only end the loop, so that this release is reached before the
    // error is returned.
    Edr_Chart_Pattern_destroy(automatic);
    if (err != 0) return err;
    r++;
  }
  return 0;
}

// One high-low line at the point's category and the zero-size anchors at its two ends.
long displayStockLine(Layout_State *state, const Frame &f, const Edr_Style_Color *colour, int32_t point,
                      double a, double b, int32_t categoryWidth, BoundingBox anchors[2], int32_t *x) {
  // In a plot from 0 to 4000 with categories 1000 wide, point 0 is centred at 500, or at 3500 when
  // the categories are reversed.
  const int64_t centre = f.categoriesReversed
                             ? int64_t{f.plot.x1} - (int64_t{point} + 1) * categoryWidth + categoryWidth / 2
                             : int64_t{f.plot.x0} + int64_t{point} * categoryWidth + categoryWidth / 2;
  *x = clamp32(centre);
  const int32_t ya = f.vertical(a), yb = f.vertical(b);
  anchors[0] = {*x, ya, *x, ya};
  anchors[1] = {*x, yb, *x, yb};
  const Wasp_Point from{*x, ya}, to{*x, yb}, origin{f.chart.x0, f.chart.y0};
  return Layout_Chart_displayLineRelative(state, &from, &to, &origin, colour, kStockLineMils);
}

long drawStock(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart) {
  const uint32_t word = typeWord(chart, kStock);
  const bool upDown = Edr_Chart_hasUpDownBars(word) != 0;
  const int32_t needed = upDown ? 4 : 3;
  if (series->count < needed) return 0;
  // Roles go by position in the collection: open, high, low, close with up-down bars, otherwise
  // high, low, close. The value -1 for open is never used as an index, since only the up-down
  // branch reads it.
  const int32_t open = upDown ? 0 : -1, high = upDown ? 1 : 0, low = high + 1, close = high + 2;
  const Frame f = frameOf(chart);
  const int32_t count = series->series[0].values.count;
  if (count <= 0) return 0;
  const int32_t w = static_cast<int32_t>((int64_t{f.plot.x1} - f.plot.x0) / count);
  Edr_Chart_DataLabels_DispItemCollection *items[4] = {};
  // Done before the automatic pattern is created, so this early return has nothing to release.
  for (int32_t s = 0; s < needed; s++)
    if (long err = labelItems(&series->series[s], &items[s]); err != 0) return err;
  Edr_Chart_Pattern *automatic = Edr_Chart_Pattern_default(0, chart->palette);
  if (automatic == nullptr) return cl_err::kMissing;
  Edr_Chart_Series *first = &series->series[0];
  const Edr_Chart_Pattern *listEntry = first->pointColours;
  long err = 0;
  for (int32_t i = 0; err == 0 && i < count; i++) {
    const double hi = Edr_Chart_SeriesCollection_getValue(series, high, i);
    const double lo = Edr_Chart_SeriesCollection_getValue(series, low, i);
    const double cl = Edr_Chart_SeriesCollection_getValue(series, close, i);
    // The line must reach the close even when it lies outside the high and low: 10, 4 and a close
    // of 12 give a line from 12 to 4. Swapped high and low values are put in order the same way.
    // The open value is not considered.
    double top = hi, bottom = lo;
    if (lo - top > kTolerance) top = lo;
    if (cl - top > kTolerance) top = cl;
    if (bottom - hi > kTolerance) bottom = hi;
    if (bottom - cl > kTolerance) bottom = cl;
    BoundingBox ends[2];
    int32_t x = 0;
    err = displayStockLine(state, f, automatic->stroke, i, top, bottom, w, ends, &x);
    if (err == 0) err = appendItem(items[high], ends[0], i);
    if (err == 0) err = appendItem(items[low], ends[1], i);
    if (err == 0 && !upDown) {
      Edr_Style_Color colour = automatic->fill != nullptr ? *automatic->fill : kBlack;
      const Edr_Chart_Pattern *p = pointOrSeriesPattern(first, i);
      if (p != nullptr && (p->fill != nullptr || p->gradient != nullptr) && p->fill != nullptr) colour = *p->fill;
      bool draw = true;
      if (listEntry != nullptr) {
        // A gradient in the list entry suppresses the marker, but the close label's anchor is
        // still recorded below.
        if (listEntry->gradient != nullptr)
          draw = false;
        else if (listEntry->fill != nullptr)
          colour = *listEntry->fill;
      }
      const int32_t y = f.vertical(cl);
      const Wasp_Point at{x, y}, origin{f.chart.x0, f.chart.y0};
      if (draw) err = Layout_Chart_displayMarkerRelative(state, Layout_Chart_Marker_Triangle, &at, &origin, &colour, 0);
      if (err == 0) err = appendItem(items[close], BoundingBox{x, y, x, y}, i);
    } else if (err == 0) {
      const double op = Edr_Chart_SeriesCollection_getValue(series, open, i);
      // The up-down bar covers the middle 40% of the category: for w = 1000 it runs from 300 to
      // 700, centred on the high-low line at 500.
      const int64_t left = f.categoriesReversed
                               ? int64_t{f.plot.x1} - (int64_t{i} + 1) * w + static_cast<int64_t>(0.3 * w)
                               : int64_t{f.plot.x0} + static_cast<int64_t>(0.3 * w) + int64_t{i} * w;
      const int64_t right = left + static_cast<int64_t>(0.4 * w);
      const int32_t yo = f.vertical(op), yc = f.vertical(cl);
      const BoundingBox bar{clamp32(left), std::min(yo, yc), clamp32(right), std::max(yo, yc)};
      // White marks a close above the open; an equal or lower close gives grey.
      err = Layout_Chart_displayBoxRelative(state, &bar, &f.chart, cl > op ? &kWhite : &kGrey, nullptr, &kBlack);
      const int32_t middle = clamp32((left + right) / 2);
      if (err == 0) err = appendItem(items[open], BoundingBox{middle, yo, middle, yo}, i);
      if (err == 0) err = appendItem(items[close], BoundingBox{middle, yc, middle, yc}, i);
    }
    if (listEntry != nullptr) listEntry = listEntry->next;
  }
  Edr_Chart_Pattern_destroy(automatic);
  return err;
}

// Moves the box beyond its far end: below (or left of) it when the mark points down (or left).
void mirrorVertically(BoundingBox *box, bool downward) {
  // A box from 100 to 300 becomes 300 to 500 when downward and -100 to 100 otherwise, keeping its
  // height.
  if (downward) {
    const int32_t y1 = box->y1;
    *box = {box->x0, y1, box->x1, clamp32(2 * int64_t{y1} - box->y0)};
  } else {
    const int32_t y0 = box->y0;
    *box = {box->x0, clamp32(2 * int64_t{y0} - box->y1), box->x1, y0};
  }
}

}  // namespace

long Layout_Chart_Column_update(Edr_Chart_TypeSettings *entry, Layout_State *state, Edr_Chart *chart) {
  if (entry == nullptr || chart == nullptr) return cl_err::kMissing;
  auto *settings = static_cast<Edr_Chart_Column *>(entry->settings);
  if (settings == nullptr) return cl_err::kRefused;
  entry->stacking = Edr_Chart_Stacking_Separate;
  int32_t n = 0, m = 0;
  for (int32_t s = 0; s < chart->series.count; s++) {
    const Edr_Chart_Series &one = chart->series.series[s];
    if (!columnFamily(one.chartType)) continue;
    n++;
    m = std::max(m, one.values.count);
  }
  // Besides skipping charts with nothing to lay out, this keeps m from being zero in the division
  // below.
  if (n == 0 || m == 0) return 0;
  const BoundingBox *chartBox = chartBoxOf(chart);
  BoundingBox *plot = plotBoxOf(chart);
  if (chartBox == nullptr || plot == nullptr) return cl_err::kMissing;
  int32_t first = 0;
  Edr_Chart_SeriesCollection_getType(&chart->series, 0, &first);
  // The type of the first series decides the direction: bars share out the plot height less the
  // 3-D depth, everything else the plot width.
  const int64_t span = first == kBar
                           ? int64_t{plot->y1} - plot->y0 - Layout_Chart_getChartDepth(chart->settings3d)
                           : int64_t{plot->x1} - plot->x0;
  const int64_t w = span / m;
  const int64_t g = std::clamp(settings->gapWidth, 0, kGapLimit);
  const int64_t o = std::clamp(settings->overlap, -kOverlapLimit, kOverlapLimit);
  // Widths are measured in units of which a column takes 100; s is the extent of all n columns and
  // g the gap. With w = 6000, n = 2, g = 100 and o = 0, s is 200 and u is 20. Columns are then
  // 2000 wide, starting at 1000 and 3000, with 1000 left over at the end. An overlap of 100 gives
  // s = 100 and an offset of 0, so all series share one place.
  const int64_t s = o >= 0 ? (100 - o) * (n - 1) + 100 : 100 * int64_t{n} + (-o) * (n - 1);
  const int64_t u = w / (g + s);
  settings->categoryWidth = clamp32(w);
  settings->columnWidth = clamp32(100 * u);
  settings->categorySpacing = clamp32(g * u / 2);
  settings->columnOffset = clamp32(u * (100 - o));
  return Layout_Chart_Axis_update(&chart->firstValueAxis, &chart->categoryAxis, &chart->series, chart->types,
                                  chartBox, plot, chart->labelLimit, state);
}

long Layout_Chart_Column_displaySeries(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart,
                                       int32_t type) {
  if (state == nullptr || series == nullptr || chart == nullptr) return cl_err::kMissing;
  if (chartBoxOf(chart) == nullptr || plotBoxOf(chart) == nullptr) return cl_err::kMissing;
  // A chart without stock series has no stock settings: its first series are no high, low and close.
  if (type == kStock) return chart->types[kStock].settings != nullptr ? drawStock(state, series, chart) : 0;
  if (type == kColumn || type == kBar) return drawColumns(state, series, chart, type);
  return 0;
}

long Layout_Chart_Column_placeDataLabelText(BoundingBox *box, Edr_Chart_TextProperties *properties, int32_t position,
                                            int32_t seriesType, const Edr_Chart *chart, double value) {
  if (box == nullptr || properties == nullptr || chart == nullptr) return cl_err::kMissing;
  const bool reversed = chart->firstValueAxis != nullptr && chart->firstValueAxis->reversed != 0;
  // Tells which way the mark extends from its base; for bars it means leftward. Zero counts as
  // downward on a normal axis and as upward on a reversed one.
  const bool downward = reversed ? value > 0 : value <= 0;
  // References into properties, so the assignments below are the result handed to the caller.
  uint16_t &h = properties->textAlign, &v = properties->verticalAlign;
  if (position == Edr_Chart_LabelPosition_Automatic && (seriesType == kColumn || seriesType == kBar))
    position = Edr_Chart_isStacked(typeWord(chart, seriesType)) != 0 ? Edr_Chart_LabelPosition_Centre
                                                                      : Edr_Chart_LabelPosition_OutsideEnd;
  if (seriesType == kColumn) {
    h = Edr_Style_PropertyValue_Center;
    switch (position) {
      case Edr_Chart_LabelPosition_Centre: v = Edr_Style_PropertyValue_Center; break;
      case Edr_Chart_LabelPosition_InsideEnd: v = downward ? Edr_Style_PropertyValue_Bottom : Edr_Style_PropertyValue_Top; break;
      case Edr_Chart_LabelPosition_InsideBase: v = downward ? Edr_Style_PropertyValue_Top : Edr_Style_PropertyValue_Bottom; break;
      default:
        // Outside end, and any position not listed above, moves the box past the column's end and
        // aligns the text to the edge they share. For an upward column from 100 to 300 the text
        // sits at the bottom of -100 to 100, just above the column.
        mirrorVertically(box, downward);
        v = downward ? Edr_Style_PropertyValue_Top : Edr_Style_PropertyValue_Bottom;
    }
  } else if (seriesType == kBar) {
    v = Edr_Style_PropertyValue_Center;
    const bool leftward = downward;
    switch (position) {
      case Edr_Chart_LabelPosition_Centre: h = Edr_Style_PropertyValue_Center; break;
      case Edr_Chart_LabelPosition_InsideEnd: h = leftward ? Edr_Style_PropertyValue_Left : Edr_Style_PropertyValue_Right; break;
      case Edr_Chart_LabelPosition_InsideBase: h = leftward ? Edr_Style_PropertyValue_Right : Edr_Style_PropertyValue_Left; break;
      default:
        // The horizontal counterpart of mirrorVertically: a box from 100 to 300 becomes -100 to
        // 100 leftward, or 300 to 500 rightward, with the text against the bar's end.
        if (leftward) {
          const int32_t x0 = box->x0;
          *box = {clamp32(2 * int64_t{x0} - box->x1), box->y0, x0, box->y1};
          h = Edr_Style_PropertyValue_Right;
        } else {
          const int32_t x1 = box->x1;
          *box = {x1, box->y0, clamp32(2 * int64_t{x1} - box->x0), box->y1};
          h = Edr_Style_PropertyValue_Left;
        }
    }
  } else if (seriesType == kStock) {
    h = Edr_Style_PropertyValue_Center;
    v = Edr_Style_PropertyValue_Center;
    // Alignment is the opposite of the named side: a label to the left is right-aligned so that it
    // ends at the anchor. Automatic is not resolved for stock charts and stays centred.
    switch (position) {
      case Edr_Chart_LabelPosition_InsideBase: v = downward ? Edr_Style_PropertyValue_Top : Edr_Style_PropertyValue_Bottom; break;
      case Edr_Chart_LabelPosition_InsideEnd: v = downward ? Edr_Style_PropertyValue_Bottom : Edr_Style_PropertyValue_Top; break;
      case Edr_Chart_LabelPosition_Left: h = Edr_Style_PropertyValue_Right; break;
      case Edr_Chart_LabelPosition_Right: h = Edr_Style_PropertyValue_Left; break;
      case Edr_Chart_LabelPosition_Top: v = Edr_Style_PropertyValue_Bottom; break;
      case Edr_Chart_LabelPosition_Bottom: v = Edr_Style_PropertyValue_Top; break;
      case Edr_Chart_LabelPosition_OutsideEnd:
        // An anchor of zero height mirrors onto itself, so for it the alignment alone puts the
        // text on the outer side.
        mirrorVertically(box, downward);
        v = downward ? Edr_Style_PropertyValue_Top : Edr_Style_PropertyValue_Bottom;
        break;
      default: break;
    }
  }
  return 0;
}
