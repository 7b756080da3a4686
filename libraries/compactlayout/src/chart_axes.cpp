// Chart axes on the page: grid lines (and a radar chart's web), axis lines with their ticks (and radar
// spokes), and the value, X, category and radar labels.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "chart/axes.h"
#include "chart/records.h"
#include "chart/series.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"
#include "layout/state.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace cl = chart_layout;
using namespace chart_layout_internal;

namespace {

constexpr int32_t kBar = 3, kScatter = 8, kRadar = 10, kFilledRadar = 11;
constexpr Edr_Style_Color kBlack{0, 0, 0, 255};
constexpr int32_t kLinePattern = 0, kGridPattern = 1;

bool isRadar(int32_t type) { return type == kRadar || type == kFilledRadar; }
// An axis takes part in drawing when it exists and is no longer pending; the drawing code below
// tests this before it reads positions from an axis.
bool live(const Edr_Chart_ValueAxis *a) { return a != nullptr && a->pending == 0; }
bool live(const Edr_Chart_CategoryAxis *a) { return a != nullptr && a->pending == 0; }

// The stroke of the pattern of the index, or none.
const Edr_Style_Color *patternStroke(Edr_Chart_Pattern *list, int32_t index) {
  const Edr_Chart_Pattern *p = Edr_Chart_Pattern_search(list, index);
  return p != nullptr ? p->stroke : nullptr;
}
// Unlike grid lines, axis lines are drawn even without a stroke of their own: they fall back to
// black.
const Edr_Style_Color *lineColour(Edr_Chart_Pattern *list) {
  const Edr_Style_Color *c = patternStroke(list, kLinePattern);
  return c != nullptr ? c : &kBlack;
}

// Lines and labels relative to the chart box.
struct Canvas {
  Layout_State *state;
  const BoundingBox &chart;
  const BoundingBox &plot;
  long line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const Edr_Style_Color *colour) const {
    const Wasp_Point from{clamp32(x0), clamp32(y0)}, to{clamp32(x1), clamp32(y1)}, origin{chart.x0, chart.y0};
    return Layout_Chart_displayLineRelative(state, &from, &to, &origin, colour, cl::kAxisLineMils);
  }
  // Takes over the label: without properties it is freed here, otherwise it goes on to the text
  // call. Callers must not use or free it afterwards.
  long text(const Edr_Chart_TextProperties *properties, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
            char16_t *label) const {
    if (properties == nullptr) {
      Pal_Mem_free(label);
      return 0;
    }
    const BoundingBox box{clamp32(x0), clamp32(y0), clamp32(x1), clamp32(y1)};
    return Layout_Chart_displayTextRelative(state, properties, &box, &chart, label, 1);
  }
  int32_t width() const { return clamp32(int64_t{plot.x1} - plot.x0); }
  int32_t height() const { return clamp32(int64_t{plot.y1} - plot.y0); }
};

// Skips lines and ticks that would lie on top of the one drawn before.
struct Thinning {
  bool any = false;
  int64_t x = 0, y = 0;
  // Compares with the last position kept, not the last one offered, so small steps add up until
  // they are far enough apart. With a limit of 10 and a spacing of 4, the lines at 0, 12 and 24
  // stay. A position is dropped when it is close in both directions.
  bool keep(int64_t nx, int64_t ny) {
    if (any && std::llabs(nx - x) < cl::kCloseLines && std::llabs(ny - y) < cl::kCloseLines) return false;
    any = true;
    x = nx;
    y = ny;
    return true;
  }
};

// How many steps of the unit a grid may draw: no more than the axis has units of length, so that a unit far
// too small for its span draws lines that lie apart, not an endless run of them.
int64_t gridSteps(const Edr_Chart_ValueAxis &a, int32_t length) {
  if (a.majorUnit == 0) return 0;
  const double n = std::trunc((a.maximum - a.minimum) / a.majorUnit);
  // Written as a negated test so that a NaN also ends here, along with a negative unit or an empty
  // span.
  if (!(n > 0)) return 0;
  // The minimum is taken before the cast, so a huge quotient can't overflow the integer. A span of
  // 100 with unit 25 gives 4 steps; with unit 0.001 on a length of 500 it gives 500 instead of
  // 100000.
  return static_cast<int64_t>(std::min(n, static_cast<double>(std::max(length, 1))));
}

// Draws the grid of a value axis; horizontal means that the values run from left to right, so the
// lines themselves stand upright. Used for the value axis and also for a scatter chart's X axis.
long valueGridLines(const Canvas &c, const Edr_Chart_ValueAxis &a, int32_t depth, bool horizontal) {
  const Edr_Style_Color *colour = patternStroke(a.patterns, kGridPattern);
  if (colour == nullptr) return 0;
  const int64_t n = gridSteps(a, horizontal ? c.width() : c.height());
  // With depth, the grid lies on a back wall shifted right and up: a depth of 60 moves it by 30
  // and 20. A second, slanted line then joins each grid line to the front edge of the plot.
  const int32_t dx = depth / 2, dy = depth / 3;
  // Starts at 1, so no grid line is drawn at the axis's starting step.
  for (int64_t i = 1; i <= n; i++) {
    int32_t p = 0;
    Layout_Chart_getValueAxisStepPosition(&a, static_cast<int32_t>(i), &c.plot, nullptr, &p, horizontal ? 1 : 0);
    long err = 0;
    if (horizontal) {
      err = c.line(int64_t{p} + dx, int64_t{c.plot.y0} - dy, int64_t{p} + dx, int64_t{c.plot.y1} - dy, colour);
      if (err == 0 && depth != 0) err = c.line(p, c.plot.y1, int64_t{p} + dx, int64_t{c.plot.y1} - dy, colour);
    } else {
      err = c.line(int64_t{c.plot.x0} + dx, int64_t{p} - dy, int64_t{c.plot.x1} + dx, int64_t{p} - dy, colour);
      if (err == 0 && depth != 0) err = c.line(c.plot.x0, p, int64_t{c.plot.x0} + dx, int64_t{p} - dy, colour);
    }
    if (err != 0) return err;
  }
  return 0;
}

// The radar's centre and radii, chart space.
struct Radar {
  int64_t cx, cy, rx, ry;
  explicit Radar(const BoundingBox &plot)
      : cx((int64_t{plot.x0} + plot.x1) / 2),
        cy((int64_t{plot.y0} + plot.y1) / 2),
        rx(cx - plot.x0),
        ry(cy - plot.y0) {}
  // The point at the angle (degrees, 180 straight up) on the ellipse of the radii.
  static Wasp_Point at(int64_t x, int64_t y, int64_t radiusX, int64_t radiusY, int32_t angle) {
    return Wasp_Point{clamp32(x + radiusX * sinOf(angle) / 65536), clamp32(y + radiusY * cosOf(angle) / 65536)};
  }
};

// Returns at least 1, so that callers can divide 360 by it.
int32_t pointCount(const Edr_Chart_CategoryAxis *a) { return a != nullptr && a->pointCount > 0 ? a->pointCount : 1; }

// Draws the web as nested polygons with one corner per category, from the rim inwards. A radius of
// 300 with 3 rings gives polygons at 300, 200 and 100; the centre gets none.
long radarWeb(const Canvas &c, const Edr_Chart_ValueAxis &value, const Edr_Chart_CategoryAxis &category) {
  const Edr_Style_Color *colour = patternStroke(value.patterns, kGridPattern);
  const int32_t rings = value.stepCount;
  if (colour == nullptr || rings <= 0) return 0;
  const int32_t n = pointCount(&category), step = 360 / n;
  const Radar r(c.plot);
  int64_t rx = r.rx, ry = r.ry;
  for (int32_t ring = 0; ring < rings; ring++, rx -= r.rx / rings, ry -= r.ry / rings) {
    int32_t t = 180;
    for (int32_t i = 0; i < n; i++, t -= step) {
      const Wasp_Point a = Radar::at(r.cx, r.cy, rx, ry, t);
      // The last side ends at 540, which is the starting angle of 180 plus a full turn.
      // Whole-degree steps may not add up to 360, for example 7 times 51 is 357, and the ring
      // would otherwise stay open.
      const Wasp_Point b = Radar::at(r.cx, r.cy, rx, ry, i + 1 == n ? 540 : t - step);
      if (long err = c.line(a.x, a.y, b.x, b.y, colour); err != 0) return err;
    }
  }
  return 0;
}

}  // namespace

// A radar chart gets its web and nothing else. Otherwise the value axis's grid comes first, then
// that of the category axis, or of the X axis held by the category axis in a scatter chart. An
// axis that isn't live is left out without an error.
long Layout_Chart_Axis_displayGridLines(Layout_State *state, const Edr_Chart_ValueAxis *value,
                                        const Edr_Chart_CategoryAxis *category, const BoundingBox *chartBox,
                                        const BoundingBox *plotBox, int32_t depth, int32_t leadingType) {
  if (state == nullptr || chartBox == nullptr || plotBox == nullptr) return cl_err::kMissing;
  const Canvas c{state, *chartBox, *plotBox};
  if (isRadar(leadingType)) return live(value) && live(category) ? radarWeb(c, *value, *category) : 0;
  if (live(value))
    if (long err = valueGridLines(c, *value, depth, leadingType == kBar); err != 0) return err;
  if (!live(category)) return 0;
  if (leadingType == kScatter)
    return category->valueAxis != nullptr ? valueGridLines(c, *category->valueAxis, depth, true) : 0;
  const Edr_Style_Color *colour = patternStroke(category->patterns, kGridPattern);
  if (colour == nullptr) return 0;
  Thinning thin;
  const int32_t dx = depth / 2, dy = depth / 3;
  if (leadingType == kBar) {
    const int64_t step = category->pointCount > 0 ? c.height() / category->pointCount : 0;
    // A step of zero would keep the loop below from ever moving on; it arises without points or
    // with more points than units of height.
    if (step <= 0) return 0;
    // Bar categories are stacked down the plot, so their lines run across it. A height of 100 with
    // 4 points gives lines at 0, 25, 50, 75 and 100, both edges included.
    for (int64_t y = plotBox->y0; y <= plotBox->y1; y += step) {
      if (!thin.keep(plotBox->x0, y)) continue;
      long err = c.line(int64_t{plotBox->x0} + dx, y - dy, int64_t{plotBox->x1} + dx, y - dy, colour);
      if (err == 0 && depth != 0) err = c.line(plotBox->x0, y, int64_t{plotBox->x0} + dx, y - dy, colour);
      if (err != 0) return err;
    }
    return 0;
  }
  // Guards the loop below, which would not end with a width of zero.
  if (category->categoryWidth <= 0) return 0;
  // Begins one category in, as the first line would otherwise fall on the plot's left edge.
  for (int64_t x = int64_t{plotBox->x0} + category->categoryWidth; x <= plotBox->x1; x += category->categoryWidth) {
    if (!thin.keep(x, plotBox->y0)) continue;
    if (long err = c.line(x, plotBox->y0, x, plotBox->y1, colour); err != 0) return err;
  }
  return 0;
}

namespace {

// Draws one value axis and its ticks. A scatter chart's X axis lies at the crossing, a bar chart's
// value axis along the bottom or top edge, any other along the left or right edge; side picks the
// second of each pair. The crossing is used for the X axis alone.
long valueAxisLines(const Canvas &c, const Edr_Chart_ValueAxis *a, int32_t leadingType, bool isX, bool side,
                    int32_t crossing) {
  if (!live(a)) return 0;
  const Edr_Style_Color *colour = lineColour(a->patterns);
  const BoundingBox &p = c.plot;
  const bool horizontal = isX || leadingType == kBar;
  int64_t lineAt = 0;
  long err = 0;
  if (isX) {
    lineAt = crossing;
    err = c.line(p.x0, lineAt, p.x1, lineAt, colour);
  } else if (leadingType == kBar) {
    lineAt = side ? p.y0 : p.y1;
    err = c.line(p.x0, lineAt, p.x1, lineAt, colour);
  } else {
    lineAt = side ? p.x1 : p.x0;
    err = c.line(lineAt, p.y0, lineAt, p.y1, colour);
  }
  if (err != 0 || a->tickMarks == 0) return err;
  // The sign makes ticks on a plot edge point outwards on either side. With a length of 20, an
  // axis at 100 on the left has ticks from 100 to 80, and one at 500 on the right from 500 to 520.
  const int64_t tick = side ? -int64_t{a->tickLength} : a->tickLength;
  // Includes both ends, so 4 steps give 5 ticks.
  for (int64_t i = 0; i <= a->stepCount; i++) {
    int32_t at = 0;
    Layout_Chart_getValueAxisStepPosition(a, static_cast<int32_t>(i), &p, nullptr, &at, horizontal ? 1 : 0);
    err = horizontal ? c.line(at, lineAt, at, lineAt + tick, colour) : c.line(lineAt, at, lineAt - tick, at, colour);
    if (err != 0) return err;
  }
  return 0;
}

// Tells whether the value axis goes to the far side of the plot. An explicit opposite setting
// wins; otherwise it follows the reversal of the axis it crosses, which in a scatter chart is the
// X axis.
bool sideOf(const Edr_Chart_ValueAxis *value, const Edr_Chart_CategoryAxis *category, int32_t leadingType) {
  if (value == nullptr) return false;
  if (value->opposite != 0) return true;
  if (category == nullptr) return false;
  if (leadingType == kScatter) return category->valueAxis != nullptr && category->valueAxis->reversed != 0;
  return category->reversed != 0;
}

long radarSpokes(const Canvas &c, const Edr_Chart_ValueAxis &value, const Edr_Chart_CategoryAxis &category) {
  // A reversed category axis goes round counterclockwise, the other way clockwise, both from the
  // top. radarLabels uses the same step, so the labels keep to their spokes.
  const int32_t n = pointCount(&category), step = (category.reversed != 0 ? 360 : -360) / n;
  const Radar r(c.plot);
  // The rings of the web already mark the steps, so ticks are drawn when there is no web. The test
  // of the step count also protects the division by the number of rings below.
  const bool ticks = patternStroke(value.patterns, kGridPattern) == nullptr && value.stepCount > 0;
  int32_t t = 180;
  for (int32_t i = 0; i < n; i++, t += step) {
    const Wasp_Point rim = Radar::at(r.cx, r.cy, r.rx, r.ry, t);
    if (long err = c.line(r.cx, r.cy, rim.x, rim.y, &kBlack); err != 0) return err;
    if (!ticks) continue;
    const int32_t rings = value.stepCount;
    const int64_t L = value.tickLength;
    for (int32_t k = rings; k >= 1; k--) {
      const Wasp_Point q = Radar::at(r.cx, r.cy, r.rx * k / rings, r.ry * k / rings, t);
      // The offsets are at right angles to the spoke's direction: on the upright spoke at 180
      // degrees ax is -L and ay is 0, so the tick is level. It reaches L to both sides of the
      // spoke.
      const int64_t ax = L * cosOf(t) / 65536, ay = L * sinOf(t) / 65536;
      if (long err = c.line(q.x + ax, q.y - ay, q.x - ax, q.y + ay, &kBlack); err != 0) return err;
    }
  }
  return 0;
}

}  // namespace

// Draws the value axis first, then the axis that crosses it. That second axis takes its position
// from the value axis's crossing, so without a value axis it isn't drawn.
long Layout_Chart_Axis_displayLines(Layout_State *state, const Edr_Chart_ValueAxis *value,
                                    const Edr_Chart_CategoryAxis *category, const BoundingBox *chartBox,
                                    const BoundingBox *plotBox, int32_t leadingType) {
  if (state == nullptr || chartBox == nullptr || plotBox == nullptr) return cl_err::kMissing;
  const Canvas c{state, *chartBox, *plotBox};
  if (isRadar(leadingType)) return live(value) && live(category) ? radarSpokes(c, *value, *category) : 0;
  if (long err = valueAxisLines(c, value, leadingType, false, sideOf(value, category, leadingType), 0); err != 0)
    return err;
  if (leadingType == kScatter) {
    if (category == nullptr || value == nullptr) return 0;
    return valueAxisLines(c, category->valueAxis, leadingType, true, value->reversed != 0, value->crossing);
  }
  if (!live(value) || !live(category)) return 0;
  const Edr_Style_Color *colour = lineColour(category->patterns);
  const int64_t crossing = value->crossing;
  const bool bar = leadingType == kBar;
  long err = bar ? c.line(crossing, plotBox->y0, crossing, plotBox->y1, colour)
                 : c.line(plotBox->x0, crossing, plotBox->x1, crossing, colour);
  if (err != 0 || category->tickMarks == 0) return err;
  // A reversed value axis turns the category ticks to the other side of the line: above instead of
  // below, or right instead of left in a bar chart.
  const int64_t tick = value->reversed != 0 ? -int64_t{category->tickLength} : category->tickLength;
  const int64_t band =
      bar ? (category->pointCount > 0 ? c.height() / category->pointCount : 0) : category->categoryWidth;
  Thinning thin;
  // Runs to pointCount inclusive, since the ticks mark the borders between categories, one more
  // than there are categories. Each position is computed from k, and Thinning drops those that
  // crowd together.
  for (int32_t k = 0; k <= category->pointCount; k++) {
    if (bar) {
      const int64_t y = plotBox->y0 + k * band;
      if (!thin.keep(crossing, y)) continue;
      err = c.line(crossing - tick, y, crossing, y, colour);
    } else {
      const int64_t x = plotBox->x0 + k * band;
      if (!thin.keep(x, crossing)) continue;
      err = c.line(x, crossing, x, crossing + tick, colour);
    }
    if (err != 0) return err;
  }
  return 0;
}

namespace {

// Writes one label per step, both ends included, on the same side as the ticks of valueAxisLines.
// Missing properties end it before a label is made, so nothing is left to free.
long valueAxisLabels(const Canvas &c, const Edr_Chart_ValueAxis *a, int32_t bufferSize, int32_t leadingType, bool isX,
                     bool side, int32_t crossing) {
  if (!live(a) || a->labelsShown == 0 || a->properties == nullptr) return 0;
  const BoundingBox &p = c.plot;
  // The labels beside an upright axis keep one and a half tick lengths from the plot, which leaves
  // a gap after the tick.
  const int64_t tick = a->tickLength, out = tick * 3 / 2;
  const bool horizontal = isX || leadingType == kBar;
  for (int64_t i = 0; i <= a->stepCount; i++) {
    double v = 0;
    int32_t at = 0;
    Layout_Chart_getValueAxisStepPosition(a, static_cast<int32_t>(i), &p, &v, &at, horizontal ? 1 : 0);
    char16_t *label = nullptr;
    if (long err = Layout_Chart_getValueAxisLabel(a, bufferSize, c.state->engine, &label, v); err != 0) return err;
    long err = 0;
    if (isX) {
      // Half the font size separates the text from the X axis. With a font size of 200 and a tick
      // of 40 the box runs from 100 to 160 below the crossing, or the same distance above it when
      // side is set.
      const int64_t h = a->properties->fontSize / 2;
      err = side ? c.text(a->properties, at, crossing - h - out, at, crossing - h, label)
                 : c.text(a->properties, at, crossing + h, at, crossing + h + out, label);
    } else if (leadingType == kBar) {
      const int64_t y = side ? p.y0 - tick : p.y1 + tick;
      err = c.text(a->properties, at, y, at, y, label);
    } else {
      // On the left the box spans from the chart box's edge to just before the plot, which gives
      // the text a width to align in; on the right it is a single point.
      err = side ? c.text(a->properties, p.x1 + out, at, p.x1 + out, at, label)
                 : c.text(a->properties, 0, at, p.x0 - out, at, label);
    }
    if (err != 0) return err;
  }
  return 0;
}

// Places one label in the middle of each category, beside the category axis's line at the value
// axis's crossing.
long categoryLabels(const Canvas &c, const Edr_Chart_ValueAxis &value, const Edr_Chart_CategoryAxis &category,
                    Edr_Chart_SeriesCollection *series, int32_t bufferSize, int32_t leadingType) {
  if (Edr_Chart_SeriesCollection_getSeriesCount(series) == 0 || category.labelsShown == 0 ||
      category.properties == nullptr)
    return 0;
  Edr_Chart_Category *labels = Edr_Chart_SeriesCollection_getCategory(series, 1);
  // Uses the smaller of the two counts, so no label is asked for beyond the list or the axis.
  // Without a list the axis's point count decides.
  const int32_t count = labels != nullptr ? std::min(labels->labels.count, category.pointCount) : category.pointCount;
  if (count <= 0) return 0;
  const BoundingBox &p = c.plot;
  const int64_t tick = category.tickLength, crossing = value.crossing;
  const bool valueReversed = value.reversed != 0;
  const int64_t size = category.properties->fontSize;
  const int64_t h = static_cast<uint32_t>(c.height()) / static_cast<uint32_t>(count);
  for (int32_t i = 0; i < count; i++) {
    // Reversal changes which label is fetched; the places are filled in the same order.
    const int32_t index = category.reversed != 0 ? count - 1 - i : i;
    char16_t *label =
        Edr_Chart_Category_getLabel(labels, category.formatId, category.formatCode, bufferSize, c.state->engine, index);
    long err = 0;
    if (leadingType == kBar) {
      const int64_t x = valueReversed ? crossing + tick : crossing - tick;
      // Bar categories count from the bottom up, and half a band centres the label. With the lower
      // edge at 100, a height of 100 and 4 labels, y is 88, 63, 38 and 13.
      const int64_t y = p.y1 - h / 2 - i * h;
      err = c.text(category.properties, x, y, x, y, label);
    } else {
      const int64_t x = p.x0 + category.categoryWidth / 2 + int64_t{i} * category.categoryWidth;
      // Follows the side of the category ticks: past the tick, and half the font size further so
      // that the text's middle clears it.
      const int64_t y = valueReversed ? crossing - tick - size / 2 : crossing + tick + size / 2;
      // A scatter chart without an X axis gives each label half a category.
      const int64_t right = leadingType == kScatter ? x + category.categoryWidth / 2 : x;
      err = c.text(category.properties, x, y, right, y, label);
    }
    if (err != 0) return err;
  }
  return 0;
}

// Writes the values along the upright spoke and then the category names around the rim. The two
// parts are independent: hidden value labels don't stop the category labels.
long radarLabels(const Canvas &c, const Edr_Chart_ValueAxis *value, const Edr_Chart_CategoryAxis &category,
                 Edr_Chart_SeriesCollection *series, int32_t bufferSize) {
  const Radar r(c.plot);
  const int64_t tick = value != nullptr ? value->tickLength : 0;
  if (live(value) && value->labelsShown != 0 && value->properties != nullptr) {
    // At least 1, so that the divisions below are defined; with no steps a single label is
    // written.
    const int32_t rings = std::max(value->stepCount, 1);
    const int64_t step = value->reversed != 0 ? r.ry / rings : -r.ry / rings;
    // Normal values climb from the centre to the top; reversed ones start at the top and come down
    // to the centre. With a vertical radius of 300 and 3 steps, the labels lie 100 apart.
    int64_t y = value->reversed != 0 ? r.cy - r.ry : r.cy;
    for (int64_t i = 0; i <= value->stepCount; i++, y += step) {
      double v = 0;
      // Only the value is wanted here, since y is worked out from the radius.
      Layout_Chart_getValueAxisStepPosition(value, static_cast<int32_t>(i), &c.plot, &v, nullptr, 0);
      char16_t *label = nullptr;
      if (long err = Layout_Chart_getValueAxisLabel(value, bufferSize, c.state->engine, &label, v); err != 0)
        return err;
      const int64_t x = r.cx - tick;
      if (long err = c.text(value->properties, x, y, x, y, label); err != 0) return err;
    }
  }
  if (category.labelsShown == 0 || category.properties == nullptr) return 0;
  Edr_Chart_Category *labels = Edr_Chart_SeriesCollection_getCategory(series, 1);
  const int32_t m = pointCount(&category);
  // Without a label list no category labels are written, unlike in categoryLabels.
  const int32_t n = labels != nullptr ? std::min(labels->labels.count, category.pointCount) : 0;
  const int32_t step = (category.reversed != 0 ? 360 : -360) / m;
  // This angle runs 90 degrees ahead of the spokes' angle, so 270 is the top. That lets the sine
  // of a serve as the cosine of the spoke's angle for y.
  int32_t a = 270;
  for (int32_t i = 0; i < n; i++, a += step) {
    // Each label gets its own copy, because the alignment depends on the angle and the axis's
    // properties must stay unchanged.
    Edr_Chart_TextProperties turned = *category.properties;
    int64_t x = r.cx + r.rx * sinOf(a - 90) / 65536, y = r.cy + r.ry * sinOf(a) / 65536;
    // Right of the centre the text starts at the rim and runs outwards. With 4 points in normal
    // order the second has angle 180: left-aligned, moved right by one tick and centred
    // vertically.
    if (a >= 91 && a <= 269) {
      turned.textAlign = Edr_Style_PropertyValue_Left;
      x += tick;
    } else if (a - 90 == 0 || a - 90 == 180) {
      turned.textAlign = Edr_Style_PropertyValue_Center;
    } else {
      turned.textAlign = Edr_Style_PropertyValue_Right;
      x -= tick;
    }
    // Below the centre the text hangs from its top edge, one tick further down, so that it stays
    // outside the rim.
    if (a >= 1 && a <= 179) {
      turned.verticalAlign = Edr_Style_PropertyValue_Top;
      y += tick;
    } else if (a - 90 == 90 || a - 90 == -90) {
      turned.verticalAlign = Edr_Style_PropertyValue_Center;
    } else {
      turned.verticalAlign = Edr_Style_PropertyValue_Bottom;
      y -= tick;
    }
    char16_t *label =
        Edr_Chart_Category_getLabel(labels, category.formatId, category.formatCode, bufferSize, c.state->engine, i);
    if (long err = c.text(&turned, x, y, x, y, label); err != 0) return err;
  }
  return 0;
}

}  // namespace

// Takes the chart's leading type from the first series, or 0 if there is none or the lookup fails,
// and writes the labels of the value axis before those of the crossing axis.
long Layout_Chart_Axis_displayLabels(Layout_State *state, const Edr_Chart_ValueAxis *value,
                                     const Edr_Chart_CategoryAxis *category, Edr_Chart_SeriesCollection *series,
                                     int32_t bufferSize, const BoundingBox *chartBox, const BoundingBox *plotBox) {
  if (state == nullptr || chartBox == nullptr || plotBox == nullptr) return cl_err::kMissing;
  const Canvas c{state, *chartBox, *plotBox};
  int32_t leadingType = 0;
  if (series != nullptr && Edr_Chart_SeriesCollection_getType(series, 0, &leadingType) != 0) leadingType = 0;
  if (isRadar(leadingType))
    return live(value) && live(category) ? radarLabels(c, value, *category, series, bufferSize) : 0;
  if (long err = valueAxisLabels(c, value, bufferSize, leadingType, false, sideOf(value, category, leadingType), 0);
      err != 0)
    return err;
  // A scatter chart with an X axis is labelled with that axis's values; one without falls through
  // to the category labels below.
  if (leadingType == kScatter && category != nullptr && category->valueAxis != nullptr) {
    if (value == nullptr) return 0;
    return valueAxisLabels(c, category->valueAxis, bufferSize, leadingType, true, value->reversed != 0,
                           value->crossing);
  }
  if (!live(value) || !live(category)) return 0;
  return categoryLabels(c, *value, *category, series, bufferSize, leadingType);
}
