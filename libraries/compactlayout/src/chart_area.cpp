// Area charts: one filled polygon per series between the value axis's zero line and the series' values,
// the first point on the plot's left edge and the last on its right edge.
#include <algorithm>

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

constexpr int32_t kArea = 5;
constexpr int32_t kAreaLabelLimit = 32768;

// Draws one area series as a single closed polygon and adds one label item per point; a series of
// another type or without points is skipped and counts as success. The chart and plot boxes are
// dereferenced unchecked, so the caller has to test both first.
long displaySeriesIndex(Layout_State *state, Edr_Chart_SeriesCollection *series, int32_t index, Edr_Chart *chart) {
  Edr_Chart_Series &one = series->series[index];
  if (one.chartType != kArea || one.values.count <= 0) return 0;
  const BoundingBox &chartBox = *chartBoxOf(chart);
  const BoundingBox &plot = *plotBoxOf(chart);
  const Edr_Chart_ValueAxis *axis = chart->firstValueAxis;
  const double low = axis != nullptr ? axis->minimum : 0.0, high = axis != nullptr ? axis->maximum : 1.0;
  const int flip = axis != nullptr && axis->reversed != 0 ? 0 : 1;
  const double logBase = axis != nullptr ? axis->logBase : 1.0;
  // Turns a value into its vertical position in the plot. The path calls below negate the result,
  // and the origin given to the display call is negated to match.
  auto y = [&](double v) { return Layout_Chart_XY_calculateRelativePosition(plot.y0, plot.y1, flip, v, low, high); };
  const auto *settings = static_cast<const Edr_Chart_Area *>(chart->types[kArea].settings);
  const int64_t w = settings != nullptr ? settings->categoryWidth : 0;
  const bool reversed = chart->categoryAxis != nullptr && chart->categoryAxis->reversed != 0;

  Edr_Chart_Pattern *automatic = Edr_Chart_Pattern_default(index, chart->palette);
  if (automatic == nullptr) return cl_err::kNoMemory;
  Edr_Chart_DataLabels_DispItemCollection *items = nullptr;
  long err = labelItems(&one, &items);
  Wasp_Path *path = nullptr;
  if (err == 0) err = newPath(&path);
  const int32_t b = y(0.0);
  // Kept in 64 bits because the category widths add up, and clamped at each use.
  int64_t x = plot.x0;
  Colours c{automatic->fill, automatic->gradient, automatic->stroke};
  const Edr_Chart_Pattern *listEntry = one.pointColours;
  const int32_t count = one.values.count;
  for (int32_t n = 0; err == 0 && n < count; n++) {
    // A reversed category axis changes which value goes where, not the drawing direction: 4 points
    // are read as 3, 2, 1, 0 while x still grows from the left edge.
    const int32_t i = reversed ? count - 1 - n : n;
    if (n > 0) {
      c.takePattern(pointOrSeriesPattern(&one, i));
      c.takeListEntry(listEntry);
      if (listEntry != nullptr) listEntry = listEntry->next;
      x += w;
    }
    double base = 0.0;
    const double v = Edr_Chart_SeriesCollection_getPlottableValue(series, index, i, chart->types, &base, logBase);
    const int32_t py = y(v), px = clamp32(x);
    if (n == 0 && Wasp_Path_moveTo(path, px, clamp32(-int64_t{b})) != 0) err = cl_err::kNoMemory;
    if (err == 0 && Wasp_Path_lineTo(path, px, clamp32(-int64_t{py})) != 0) err = cl_err::kNoMemory;
    // The label box has no size and lies halfway between the point's base and its value: positions
    // 600 and 200 give 400. The sum is taken in 64 bits so that it can't overflow.
    const int32_t middle = clamp32((int64_t{y(base)} + py) / 2);
    if (err == 0) err = appendItem(items, BoundingBox{px, middle, px, middle}, i);
  }
  // Returns to the zero line at the last point's x, so that the closing edge runs along that line
  // to the start.
  if (err == 0 && (Wasp_Path_lineTo(path, clamp32(x), clamp32(-int64_t{b})) != 0 || Wasp_Path_close(path) != 0))
    err = cl_err::kNoMemory;
  if (err == 0) {
    c.settle();
    const Wasp_Point at{chartBox.x0, clamp32(-int64_t{chartBox.y0})};
    err = Layout_Chart_displayPathRelative(path, state, &at, c.fill, c.gradient, c.stroke);
  } else {
    // Reached when the path was not handed to the display call; after that call this function
    // leaves the path alone, whatever the result.
    Wasp_Path_destroy(path);
  }
  // The colours may still point into the automatic pattern, so it has to outlive the display call.
  Edr_Chart_Pattern_destroy(automatic);
  return err;
}

}  // namespace

long Layout_Chart_Area_update(Edr_Chart_TypeSettings *entry, Layout_State *state, Edr_Chart *chart) {
  if (entry == nullptr || state == nullptr || chart == nullptr) return cl_err::kMissing;
  auto *settings = static_cast<Edr_Chart_Area *>(entry->settings);
  if (settings == nullptr) return cl_err::kRefused;
  entry->stacking = Edr_Chart_Stacking_Together;
  int32_t m = 0;
  for (int32_t s = 0; s < chart->series.count; s++)
    if (chart->series.series[s].chartType == kArea) m = std::max(m, chart->series.series[s].values.count);
  const BoundingBox *chartBox = chartBoxOf(chart);
  BoundingBox *plot = plotBoxOf(chart);
  if (m == 0 || chartBox == nullptr || plot == nullptr) return 0;
  // The longest area series sets the spacing: m points have m - 1 gaps, so 5 points on a plot 1000
  // wide lie 250 apart. A single point gets width 0, which also avoids dividing by zero.
  settings->categoryWidth = m < 2 ? 0 : clamp32((int64_t{plot->x1} - plot->x0) / (m - 1));
  return Layout_Chart_Axis_update(&chart->firstValueAxis, &chart->categoryAxis, &chart->series, chart->types, chartBox,
                                  plot, kAreaLabelLimit, state);
}

long Layout_Chart_Area_displaySeries(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart) {
  if (state == nullptr || series == nullptr || chart == nullptr) return cl_err::kMissing;
  if (chartBoxOf(chart) == nullptr || plotBoxOf(chart) == nullptr) return cl_err::kMissing;
  // Every polygon reaches to the zero line, so one drawn later covers what it overlaps. Stacked
  // series are therefore drawn from the last to the first, which leaves the lower ones visible.
  const bool lastFirst = Edr_Chart_isStacked(typeWord(chart, kArea)) != 0;
  for (int32_t n = 0; n < series->count; n++)
    if (long err = displaySeriesIndex(state, series, lastFirst ? series->count - 1 - n : n, chart); err != 0) return err;
  return 0;
}

// The label items are boxes without size, so centring both ways puts the text's middle on the
// point; the box itself is checked but not changed.
long Layout_Chart_Area_placeDataLabelText(BoundingBox *box, Edr_Chart_TextProperties *properties, int32_t) {
  if (box == nullptr || properties == nullptr) return cl_err::kMissing;
  properties->textAlign = properties->verticalAlign = Edr_Style_PropertyValue_Center;
  return 0;
}
