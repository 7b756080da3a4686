// Chart axis scaling and label sizing: the bounds, major unit, crossing and step count of value axes, the
// measure of the category axis, and the font sizes, turn and alignments of the axes' labels.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "chart/axes.h"
#include "chart/chart.h"
#include "chart/series.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"
#include "compacttable/numberformat.h"
#include "edr/chart.h"
#include "edr/edrinternalapi.h"
#include "layout/state.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace cl = chart_layout;
using namespace chart_layout_internal;

namespace {

constexpr int32_t kBar = 3, kScatter = 8;
// Values smaller than this are treated as rounding noise when a step lands next to zero; see
// Layout_Chart_getValueAxisStepPosition.
constexpr double kStepResidue = 2.220446049250313e-16;  // 2^-52
constexpr int32_t kLongTick = 2048;
constexpr int32_t kWideMargin = 10244;
constexpr int32_t kNarrow = 99;
constexpr int32_t kThinBand = 100;
constexpr int32_t kDocTypeWord = 330;
constexpr int32_t kTurnedLabels = 45;

// Anything below the smallest normal double counts as zero, subnormals included. The sign tests in
// this code use the same limit: positive means >= DBL_MIN and negative means <= -DBL_MIN, so the
// three cases do not overlap. NaN is not zero here.
bool zero(double x) { return std::fabs(x) < DBL_MIN; }

// A null collection or a failed lookup gives 0, which matches neither kBar nor kScatter, so
// callers then lay the chart out as an ordinary vertical one.
int32_t firstType(Edr_Chart_SeriesCollection *series) {
  int32_t type = 0;
  if (series == nullptr || Edr_Chart_SeriesCollection_getType(series, 0, &type) != 0) return 0;
  return type;
}

// The data limits of the series drawn against the axis; indexed is set for categories counted 1 to n.
long dataLimits(Edr_Chart_ValueAxis *axis, Edr_Chart_SeriesCollection *series, const Edr_Chart_TypeSettings *types,
                int horizontalX, double *low, double *high, bool *indexed) {
  *indexed = false;
  // With no series of a plotted type the limits become 0 and 0 and the call succeeds. An axis with
  // both bounds automatic is then widened to 0..1 by the empty-span branch of
  // Layout_Chart_Axis_updateValueAxis.
  bool plotted = false;
  const int32_t count = Edr_Chart_SeriesCollection_getSeriesCount(series);
  for (int32_t i = 0; i < count; i++) {
    int32_t type = 0;
    if (Edr_Chart_SeriesCollection_getType(series, i, &type) != 0) return cl_err::kNoSuchSeries;
    // This limit also keeps the type within the 0 to 11 range that everySeriesPercentStacked
    // accepts as an index into the type settings.
    if (type > 11) return cl_err::kRefused;
    if ((type >= 1 && type <= 5) || (type >= 8 && type <= 11)) plotted = true;
  }
  if (!plotted) {
    *low = *high = 0.0;
    return 0;
  }
  *low = DBL_MAX;
  *high = -DBL_MAX;
  // If every series is skipped, low stays at DBL_MAX and high at -DBL_MAX. The caller replaces a
  // positive low and a negative high with 0 for its automatic bounds, so these start values do not
  // reach an automatic bound.
  for (int32_t i = 0; i < count; i++) {
    const Edr_Chart_Series *s = Edr_Chart_SeriesCollection_getSeries(series, i);
    if (s == nullptr) return cl_err::kNoSuchSeries;
    if (Edr_Chart_Series_isXy(s) == 0) continue;
    // A scatter series counts whichever axis it names; any other counts if it names no axis or
    // names this one. Series tied to another value axis must not stretch this one.
    if (!(s->chartType == kScatter || s->valueAxis == nullptr || s->valueAxis == axis)) continue;
    double mn = 0, mx = 0;
    int32_t byIndex = 0;
    if (long err =
            Edr_Chart_SeriesCollection_getLimits(series, i, types, horizontalX, &mn, &mx, axis->logBase, &byIndex);
        err != 0)
      return err;
    *low = std::min(*low, mn);
    *high = std::max(*high, mx);
    // One series counted by index is enough to mark the whole axis, and later series do not clear
    // the mark.
    if (byIndex != 0) *indexed = true;
  }
  return 0;
}

// Decides whether the bounds get headroom. An empty collection, missing settings, a failed lookup
// or a type outside 0 to 11 answers false, which means headroom is added. The range check must
// stay ahead of the types[type] access.
bool everySeriesPercentStacked(Edr_Chart_SeriesCollection *series, const Edr_Chart_TypeSettings *types) {
  const int32_t count = Edr_Chart_SeriesCollection_getSeriesCount(series);
  if (count == 0 || types == nullptr) return false;
  for (int32_t i = 0; i < count; i++) {
    int32_t type = 0;
    if (Edr_Chart_SeriesCollection_getType(series, i, &type) != 0 || type < 0 || type > 11) return false;
    if (Edr_Chart_isPercentStacked(static_cast<uint32_t>(types[type].word)) == 0) return false;
  }
  return true;
}

bool hasFraction(double x) { return x != std::trunc(x); }

}  // namespace

// Length of one step along the edge from a to b, cut to a whole number: an edge of 0 to 1000 with
// bounds 0 to 50 and step 10 gives 200. The result is negative when the edge or the bounds run
// backwards, and 0 when either is empty.
int32_t Layout_Chart_XY_calculateRangeSpace(int32_t a, int32_t b, double step, double minimum, double maximum) {
  if (a == b || std::fabs(maximum - minimum) < DBL_MIN) return 0;
  return clamp32(static_cast<int64_t>(std::trunc((static_cast<double>(b) - a) / (maximum - minimum) * step)));
}

// Maps a value linearly onto the edge from a to b; flip measures back from b instead. With a =
// 100, b = 1100 and bounds 0 to 50, the value 20 lies 400 along, giving 500, or 700 when flipped.
// Values outside the bounds land outside the edge. An empty edge or range gives a, which also
// avoids dividing by zero.
int32_t Layout_Chart_XY_calculateRelativePosition(int32_t a, int32_t b, int flip, double value, double minimum,
                                                  double maximum) {
  if (a == b || std::fabs(maximum - minimum) < DBL_MIN) return a;
  const double s = (static_cast<double>(b) - a) / (maximum - minimum);
  const double p = flip != 0 ? b - (value - minimum) * s : a + (value - minimum) * s;
  // The negated comparisons limit the result before the cast, since converting an out-of-range
  // double to int32_t is undefined. NaN fails the first comparison and gives INT32_MIN.
  if (!(p > INT32_MIN)) return INT32_MIN;
  if (!(p < INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(std::trunc(p));
}

int32_t Layout_Chart_XY_calculateRelativePositionCropped(int32_t a, int32_t b, int flip, double value, double minimum,
                                                         double maximum) {
  const int32_t p = Layout_Chart_XY_calculateRelativePosition(a, b, flip, value, minimum, maximum);
  // The ends are put in order first because std::clamp requires its low limit not to exceed its
  // high one, and a may be greater than b.
  return std::clamp(p, std::min(a, b), std::max(a, b));
}

// Picks a round unit of 1, 2, 5 or 10 times a power of ten that divides the span into roughly 4 to
// 10 steps. The span is scaled into the range above 5 and up to 100, with d holding the power of
// ten that undoes the scaling. For 250, v is 25 and d is 10, so the unit is 50; for 1, v is 10 and
// d is 0.1, so the unit is 0.1.
double Layout_Chart_unitForSpan(double span) {
  // Zero, negative and NaN spans give 0, which callers read as having no unit. Infinity must be
  // stopped here, as dividing it by ten would never end the loop below.
  if (!(span > 0) || !std::isfinite(span)) return 0.0;
  double v = span, d = 1.0;
  if (span <= 5) {
    while (v <= 5) {
      d /= 10;
      v *= 10;
    }
  } else if (span > 100) {
    while (v > 100) {
      d *= 10;
      v /= 10;
    }
  }
  if (v > 50) return d * 10;
  if (v > 20) return d * 5;
  if (v > 10) return d * 2;
  return d;
}

void Layout_Chart_getValueAxisStepPosition(const Edr_Chart_ValueAxis *axis, int32_t step, const BoundingBox *plotBox,
                                           double *value, int32_t *position, int horizontal) {
  double v = axis->minimum + step * axis->majorUnit;
  // Snaps rounding residue to a true zero so that its label reads as zero. With minimum -0.3 and
  // unit 0.1, step 3 comes out near 5.6e-17 instead of 0. The snap is skipped when the maximum
  // itself is that close to zero.
  if (std::fabs(v) < kStepResidue && std::fabs(axis->maximum) > kStepResidue) v = 0.0;
  if (value != nullptr) *value = v;
  // The plot box is read only when a position is wanted. On a vertical axis the flip is inverted,
  // because y grows downwards and an axis that is not reversed has its minimum at y1.
  if (position == nullptr) return;
  *position = horizontal != 0
                  ? Layout_Chart_XY_calculateRelativePosition(plotBox->x0, plotBox->x1, axis->reversed, v,
                                                              axis->minimum, axis->maximum)
                  : Layout_Chart_XY_calculateRelativePosition(plotBox->y0, plotBox->y1, axis->reversed == 0 ? 1 : 0, v,
                                                              axis->minimum, axis->maximum);
}

namespace chart_layout_internal {

// On success the caller owns the text and releases it with Pal_Mem_free, as keepLongest does. On
// failure *text stays null. A buffer size of zero or less selects the default size.
long formatValue(uint16_t formatId, const char16_t *formatCode, double value, int32_t bufferSize,
                 WenaxContext *context, char16_t **text) {
  *text = nullptr;
  CompactTable_DataFormatRequest request{};
  request.formatId = formatId;
  request.formatString = formatCode;
  request.valueKind = CompactTable_Value_Double;
  // The request points at this function's own parameter, so it must not be used after the function
  // returns.
  request.value = &value;
  request.flags = compacttable_format::kShowZeros;
  request.context = context;
  request.generalWidth = cl::kLabelGeneralWidth;
  request.locale = Pal_getLocale();
  request.bufferSize = bufferSize > 0 ? static_cast<uint32_t>(bufferSize) : compacttable_format::kDefaultBufferSize;
  CompactTable_SharedString result{};
  if (long err = CompactTable_decodeXLSDataFormat(&request, &result); err != 0) {
    // The result is released on the error path only; on success its text passes to the caller.
    CompactTable_DataFormat_freeResult(&request, &result);
    return err;
  }
  if (result.text == nullptr) return cl_err::kNoMemory;
  *text = result.text;
  return 0;
}

}  // namespace chart_layout_internal

long Layout_Chart_getValueAxisLabel(const Edr_Chart_ValueAxis *axis, int32_t bufferSize, WenaxContext *context,
                                    char16_t **text, double value) {
  if (axis == nullptr || text == nullptr) return cl_err::kMissing;
  *text = nullptr;
  // On a logarithmic axis the value is an exponent: base 10 and value 3 label as 1000. Display
  // units divide afterwards, so a divisor of 1000 turns that into 1. A zero divisor is ignored.
  double v = axis->logarithmic != 0 ? std::pow(axis->logBase, value) : value;
  if (axis->displayUnits != 0 && !zero(axis->divisor)) v /= axis->divisor;
  return formatValue(axis->formatId, axis->formatCode, v, bufferSize, context, text);
}

// Works in a fixed order: bounds from the data, unit from their padded span, automatic bounds
// rounded to that unit, then crossing and step count from the final bounds. Bounds and units
// marked as fixed are inputs to this. An axis made here stays in the slot even if a later step
// fails.
long Layout_Chart_Axis_updateValueAxis(Edr_Chart_ValueAxis **slot, Edr_Chart_SeriesCollection *series,
                                       const Edr_Chart_TypeSettings *types, const BoundingBox *plotBox,
                                       int horizontalX) {
  if (slot == nullptr || series == nullptr || plotBox == nullptr) return cl_err::kMissing;
  if (*slot == nullptr && (*slot = Edr_Chart_ValueAxis_create()) == nullptr) return cl_err::kNoMemory;
  Edr_Chart_ValueAxis *axis = *slot;
  bool indexed = false;
  double N = 0, P = 0;
  bool rounding = false;
  if (axis->autoMinimum == 0 && axis->autoMaximum == 0) {
    // Both bounds fixed: the unit of their span, whichever way round they are.
    if (axis->autoMajorUnit != 0) axis->majorUnit = Layout_Chart_unitForSpan(std::fabs(axis->maximum - axis->minimum));
  } else {
    double low = 0, high = 0;
    if (long err = dataLimits(axis, series, types, horizontalX, &low, &high, &indexed); err != 0) return err;
    // Automatic bounds always take in zero: data from 20 to 80 starts at 0, and data from -80 to
    // -20 ends at 0. A range wholly on one side of zero therefore comes from a fixed bound.
    if (axis->autoMinimum != 0) axis->minimum = low >= DBL_MIN ? 0.0 : low;
    if (axis->autoMaximum != 0) axis->maximum = high <= -DBL_MIN ? 0.0 : high;
    double &mn = axis->minimum, &mx = axis->maximum;
    // An empty range is opened by 1 on an automatic side, leaving a fixed bound alone: a fixed
    // minimum of 5 gives 5 to 6, and two automatic bounds at 0 give 0 to 1. Rounding stays off in
    // this branch, so these bounds are final.
    if (zero(mx - mn)) {
      if (axis->autoMinimum == 0)
        mx = mn + 1;
      else if (axis->autoMaximum != 0)
        mx = mx + 1;
      else
        mn = mn - 1;
      if (axis->autoMajorUnit != 0)
        axis->majorUnit = Layout_Chart_unitForSpan(1.0);
      else if (axis->majorUnit > mx)
        axis->majorUnit = mx;
    } else {
      // A fixed bound can lie beyond the data and turn the range round. The automatic side is then
      // moved past the fixed one by the same distance: a fixed minimum of 10 with a highest value
      // of 5 gives a maximum of 15.
      if (mx - mn <= -DBL_MIN) {
        const double span = std::fabs(mx - mn);
        if (axis->autoMinimum != 0 && axis->autoMaximum != 0)
          std::swap(mn, mx);
        else if (axis->autoMinimum != 0)
          mn = mx - span;
        else
          mx = mn + span;
      }
      // P is the part of the range above zero and N the part below. When the range lies wholly on
      // one side, the value is its length measured from the bound nearer zero. N may carry either
      // sign, so later steps use its absolute value.
      P = mx >= DBL_MIN ? (mn >= DBL_MIN ? mx - mn : mx) : 0.0;
      N = mn <= -DBL_MIN ? (mx <= -DBL_MIN ? mx - mn : mn) : 0.0;
      // Five per cent of headroom keeps the data off the plot's edge. Percent-stacked charts go
      // without it, so a range of 0 to 100 ends exactly at 100 in steps of 10; with headroom it
      // would end at 120 in steps of 20.
      if (!everySeriesPercentStacked(series, types)) {
        P *= 1.05;
        N *= 1.05;
      }
      const double E = std::fabs(N) + P;
      // A logarithmic axis holds exponents, so a unit of 1 is one power of the base per step, and
      // it replaces even a fixed unit.
      if (axis->logarithmic != 0)
        axis->majorUnit = 1.0;
      else if (axis->autoMajorUnit != 0)
        axis->majorUnit = zero(E) ? 0.0 : Layout_Chart_unitForSpan(E);
      rounding = true;
    }
  }
  if (rounding && !zero(axis->majorUnit)) {
    const double unit = axis->majorUnit;
    double &mn = axis->minimum, &mx = axis->maximum;
    // Both signs are taken before rounding, because the branches below overwrite the bounds
    // through the references.
    const bool maxNegative = mx <= -DBL_MIN, minPositive = mn >= DBL_MIN;
    if (axis->autoMinimum != 0 && mn <= -DBL_MIN) {
      // Rounds outwards to whole units. Data from -20 to 80 gives N = -21, P = 84 and a unit of
      // 20, so the minimum becomes -40 and the maximum 100. If the maximum is negative, N is a
      // length counted from it, so it is added back: a fixed maximum of -10 with a low of -50
      // gives N = 42, unit 5 and a minimum of -55.
      const double k = std::ceil(std::fabs(N) / unit);
      mn = -k * unit + (maxNegative ? mx : 0.0);
    } else if (axis->autoMinimum != 0 && mn >= DBL_MIN) {
      double k = std::trunc(mn / unit);
      if (k != 0 && hasFraction(mn / unit)) k -= 1;
      mn = k * unit;
    }
    if (axis->autoMaximum != 0 && mx <= -DBL_MIN) {
      double k = std::trunc(std::fabs(mx / unit));
      if (k != 0 && hasFraction(std::fabs(mx / unit))) k -= 1;
      mx = -k * unit;
    } else if (axis->autoMaximum != 0 && mx >= DBL_MIN) {
      // Mirrors the minimum: with a fixed positive minimum, P is counted from it. A minimum of 10
      // and a high of 50 give P = 42, unit 5 and a maximum of 55.
      const double k = std::ceil(P / unit);
      mx = k * unit + (minPositive ? mn : 0.0);
    }
    // Categories counted 1 to n have no labels between whole numbers. The bounds were already
    // rounded to the smaller unit, so the last step may fall short of the maximum: three
    // categories can give 0 to 3.5 in steps of 1.
    if (indexed && axis->majorUnit < 1) axis->majorUnit = 1;
  }
  // Along x for a scatter chart's X axis and for bars, else along y.
  const bool horizontal = horizontalX != 0 || firstType(series) == kBar;
  const int32_t a = horizontal ? plotBox->x0 : plotBox->y0, b = horizontal ? plotBox->x1 : plotBox->y1;
  // With a negative minimum the other axis crosses at zero, cropped to the plot so that a maximum
  // below zero puts it at the maximum's end. Otherwise it crosses at the minimum's end.
  if (axis->minimum <= -DBL_MIN) {
    const int flip = horizontal ? axis->reversed : (axis->reversed == 0 ? 1 : 0);
    axis->crossing = Layout_Chart_XY_calculateRelativePositionCropped(a, b, flip, 0.0, axis->minimum, axis->maximum);
  } else if (horizontal) {
    axis->crossing = axis->reversed != 0 ? plotBox->x1 : plotBox->x0;
  } else {
    axis->crossing = axis->reversed != 0 ? plotBox->y0 : plotBox->y1;
  }
  const int32_t space = zero(axis->majorUnit)
                            ? 0
                            : Layout_Chart_XY_calculateRangeSpace(a, b, axis->majorUnit, axis->minimum, axis->maximum);
  // Counts the intervals, so labels run from step 0 to stepCount inclusive. A 700 long edge with
  // bounds -40 to 100 and unit 20 has a space of 100 and 7 steps. No unit, or a space cut to zero
  // or below, gives 0 steps, which leaves just the label at the minimum.
  axis->stepCount = space <= 0 ? 0 : clamp32((int64_t{b} - a) / space);
  return 0;
}

namespace {

int32_t labelCap(Layout_State *state) {
  Edr *doc = state != nullptr ? state->document : nullptr;
  return doc != nullptr && Edr_Internal_docType(doc) == kDocTypeWord && Edr_isWordmlDrmlDirect(doc) != 0
             ? cl::kDirectWordLabelCap
             : cl::kLabelCap;
}

// The text properties an axis's labels are sized in: its own, made when it has none.
long ensureProperties(Edr_Chart_TextProperties **properties) {
  // Existing properties are left untouched, so their own font size and colour survive.
  if (*properties != nullptr) return 0;
  // The block is zeroed, so fontSize starts at 0, which the sizing code reads as having no size of
  // its own.
  auto *p = static_cast<Edr_Chart_TextProperties *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_TextProperties)));
  if (p == nullptr) return cl_err::kNoMemory;
  p->colour = Edr_Style_Color{0, 0, 0, 255};
  p->fontWeight = Edr_Style_PropertyValue_Normal;
  p->textAlign = Edr_Style_PropertyValue_Center;
  p->verticalAlign = Edr_Style_PropertyValue_Center;
  *properties = p;
  return 0;
}

// Keeps the longer of the label kept so far and the new one (the first of equal length), freeing the other.
void keepLongest(char16_t **longest, size_t *longestLength, char16_t *label) {
  // Length is counted in characters, not measured width. The function takes ownership of the
  // label, so the caller must not use or free it afterwards.
  const size_t length = ustrlen(label);
  // The null test lets an empty first label be kept, so a null result means that no label was
  // offered at all.
  if (*longest == nullptr || length > *longestLength) {
    Pal_Mem_free(*longest);
    *longest = label;
    *longestLength = length;
  } else {
    Pal_Mem_free(label);
  }
}

void align(Edr_Chart_TextProperties *p, uint16_t horizontal, uint16_t vertical) {
  if (p == nullptr) return;
  p->textAlign = horizontal;
  p->verticalAlign = vertical;
}

// The size to show the longest of the labels in: fitted to the budget within the cap and the extent, the
// properties' own size when that fits.
long sizeFor(Layout_State *state, const Edr_Chart_TextProperties *properties, const char16_t *longest, int32_t budget,
             int32_t extentLimit, int32_t cap, int32_t *size) {
  int32_t fitted = 0;
  if (long err = Layout_Chart_fitTextToWidth(state, properties, budget, longest, &fitted); err != 0) return err;
  // Suppose the cap is 240, the fitted size 180 and the extent limit 150. An own size of 120 fits
  // and is kept; an own size of 160, or none, gives 150.
  const int32_t f = std::min(fitted, cap), l = std::min(extentLimit, cap), s = properties->fontSize;
  *size = (s <= 0 || f < s || l < s) ? std::min(l, f) : s;
  return 0;
}

}  // namespace

// Formats the label of each step and sizes the longest. It needs the step count, bounds and unit
// to be up to date, so Layout_Chart_Axis_updateValueAxis must run first. A size of 0 with a
// success result means the labels are not shown.
long Layout_Chart_calculateValueAxisFontSize(int32_t width, int32_t extent, int32_t tick,
                                             const Edr_Chart_ValueAxis *axis, int32_t bufferSize,
                                             const BoundingBox *plotBox, Layout_State *state, int32_t *size) {
  if (axis == nullptr || plotBox == nullptr || state == nullptr || size == nullptr) return cl_err::kMissing;
  *size = 0;
  const int32_t cap = labelCap(state);
  // Three half ticks are kept free beside the label: a width of 1000 with a tick of 200 leaves
  // 700.
  const int32_t budget = clamp32(int64_t{width} - 3 * (tick / 2));
  char16_t *longest = nullptr;
  size_t longestLength = 0;
  // The 64-bit counter lets the inclusive loop end even when stepCount is the largest int32_t.
  for (int64_t i = 0; i <= axis->stepCount; i++) {
    double value = 0;
    Layout_Chart_getValueAxisStepPosition(axis, static_cast<int32_t>(i), plotBox, &value, nullptr, 0);
    char16_t *label = nullptr;
    if (Layout_Chart_getValueAxisLabel(axis, bufferSize, state->engine, &label, value) != 0) {
      // Labels that cannot be formatted are not shown.
      Pal_Mem_free(longest);
      return 0;
    }
    keepLongest(&longest, &longestLength, label);
  }
  if (longest == nullptr) return 0;
  // Zeroed properties stand in for an axis without its own; their font size of 0 makes sizeFor use
  // the fitted size.
  Edr_Chart_TextProperties plain{};
  const Edr_Chart_TextProperties *properties = axis->properties != nullptr ? axis->properties : &plain;
  // Label height may take three quarters of the extent, with the division done first to stay in
  // whole numbers: 1000 gives 750.
  long err = sizeFor(state, properties, longest, budget, clamp32(int64_t{extent} / 4 * 3), cap, size);
  Pal_Mem_free(longest);
  return err;
}

namespace {

// The most points of a series drawn against axes.
int32_t maxPoints(Edr_Chart_SeriesCollection *series) {
  int32_t most = 0;
  for (int32_t i = 0; i < Edr_Chart_SeriesCollection_getSeriesCount(series); i++) {
    const Edr_Chart_Series *s = Edr_Chart_SeriesCollection_getSeries(series, i);
    if (s != nullptr && Edr_Chart_Series_isXy(s) != 0) most = std::max(most, s->values.count);
  }
  return most;
}

// The size and turn of text category labels.
long sizeCategoryLabels(Layout_State *state, Edr_Chart_CategoryAxis *axis, Edr_Chart_SeriesCollection *series,
                        int32_t band, int32_t bufferSize, int32_t cap) {
  // Needs axis->properties to be set, along with the point count and category width that
  // Layout_Chart_Axis_update works out beforehand.
  Edr_Chart_TextProperties *p = axis->properties;
  // The turn is decided afresh on each call; without the reset, labels that now fit would keep an
  // earlier turn.
  p->rotation = 0;
  // Nine tenths of a category's width, leaving a gap between neighbouring labels: 1000 gives 900.
  const int32_t budget = axis->categoryWidth / 10 * 9;
  Edr_Chart_Category *category = Edr_Chart_SeriesCollection_getCategory(series, 1);
  char16_t *longest = nullptr;
  size_t longestLength = 0;
  for (int32_t i = 0; i < axis->pointCount; i++) {
    char16_t *label =
        Edr_Chart_Category_getLabel(category, axis->formatId, axis->formatCode, bufferSize, state->engine, i);
    if (label != nullptr) keepLongest(&longest, &longestLength, label);
  }
  if (longest == nullptr) {
    p->fontSize = 0;
    return 0;
  }
  int32_t fitted = 0;
  long err = Layout_Chart_fitTextToWidth(state, p, budget, longest, &fitted);
  Pal_Mem_free(longest);
  if (err != 0) return err;
  const int32_t f = std::min(fitted, cap);
  // Height allows two fifths of the band, so 600 gives 240. An own size up to that limit replaces
  // it. The result is stored in the same field, so a later call takes it as the own size.
  int32_t b = std::min(clamp32(2 * int64_t{band / 5}), cap);
  if (p->fontSize > 0 && p->fontSize <= b) b = p->fontSize;
  if (b > f) {
    // Labels the first series marks as texts keep their size and turn; any others shrink to fit.
    const Edr_Chart_Series *first = Edr_Chart_SeriesCollection_getSeries(series, 0);
    const bool texts = first != nullptr && first->textCategories != 0;
    p->fontSize = texts ? b : f;
    if (texts) p->rotation = kTurnedLabels;
  } else {
    p->fontSize = b;
  }
  return 0;
}

}  // namespace

// The value axis comes first because its step count and crossing shape the label boxes worked out
// below. The category slot may be null, and then only the value axis is handled. Slots filled
// before an error keep their axes.
long Layout_Chart_Axis_update(Edr_Chart_ValueAxis **valueSlot, Edr_Chart_CategoryAxis **categorySlot,
                              Edr_Chart_SeriesCollection *series, const Edr_Chart_TypeSettings *types,
                              const BoundingBox *chartBox, const BoundingBox *plotBox, int32_t bufferSize,
                              Layout_State *state) {
  if (valueSlot == nullptr || series == nullptr || chartBox == nullptr || plotBox == nullptr || state == nullptr)
    return cl_err::kMissing;
  if (long err = Layout_Chart_Axis_updateValueAxis(valueSlot, series, types, plotBox, 0); err != 0) return err;
  Edr_Chart_ValueAxis *value = *valueSlot;
  const int32_t type = firstType(series);
  const bool bar = type == kBar, scatter = type == kScatter;
  const int32_t plotWidth = clamp32(int64_t{plotBox->x1} - plotBox->x0);
  const int32_t plotHeight = clamp32(int64_t{plotBox->y1} - plotBox->y0);
  Edr_Chart_CategoryAxis *category = nullptr;
  Edr_Chart_ValueAxis *x = nullptr;
  if (categorySlot != nullptr) {
    if (*categorySlot == nullptr && (*categorySlot = Edr_Chart_CategoryAxis_create()) == nullptr)
      return cl_err::kNoMemory;
    category = *categorySlot;
    category->pointCount = maxPoints(series);
    const int32_t span = bar ? plotHeight : plotWidth;
    // Categories share the plot's height for bars and its width otherwise: 1000 across 4 points
    // gives 250. No points gives 0 instead of a division by zero.
    category->categoryWidth = category->pointCount > 0 ? span / category->pointCount : 0;
    // The X axis of a scatter chart is a value axis held by the category axis. It is updated only
    // if already present; otherwise the labels are sized as text categories.
    if (scatter && category->valueAxis != nullptr) {
      if (long err = Layout_Chart_Axis_updateValueAxis(&category->valueAxis, series, types, plotBox, 1); err != 0)
        return err;
      x = category->valueAxis;
    }
  }
  if (long err = ensureProperties(&value->properties); err != 0) return err;
  const int32_t cap = labelCap(state);

  // The value labels.
  int32_t width = 0, extent = 0, tick = 0;
  if (bar) {
    // Bar values run along x, so each label gets an equal share of the plot's width, one more
    // share than there are steps: 1000 with 4 steps gives 200. In the other branch the shares
    // divide the height, and the width is the margin left of the plot.
    width = static_cast<int32_t>(plotWidth / (int64_t{value->stepCount} + 1));
    // A margin or share too narrow to be useful is replaced by a tenth of the plot's width.
    if (width <= kNarrow) width = plotWidth / 10;
    extent = clamp32(int64_t{chartBox->y1} - chartBox->y0 - plotBox->y1);
    // A tick is a fifth of the width. Beyond kWideMargin it stays at kLongTick, which is 10244 / 5
    // in whole numbers, so there is no jump at the limit.
    tick = width > kWideMargin ? kLongTick : width / 5;
  } else {
    width = plotBox->x0;
    if (width <= kNarrow) width = plotWidth / 10;
    extent = static_cast<int32_t>(plotHeight / (int64_t{value->stepCount} + 1));
    tick = plotBox->x0 > kWideMargin ? kLongTick : plotBox->x0 / 5;
  }
  int32_t valueSize = 0;
  if (long err =
          Layout_Chart_calculateValueAxisFontSize(width, extent, tick, value, bufferSize, plotBox, state, &valueSize);
      err != 0)
    return err;
  value->tickLength = tick;
  value->properties->rotation = 0;
  value->properties->fontSize = valueSize;

  if (category != nullptr) {
    // The band below (beside, for bars) the plot that category labels take.
    int32_t band = bar ? plotBox->x0 : clamp32(int64_t{chartBox->y1} - (int64_t{chartBox->y0} + value->crossing));
    // The band below starts at the crossing, not at the plot's bottom, so a zero line inside the
    // plot makes it taller. A very thin band is replaced by a tenth of the plot's height.
    if (band < kThinBand) band = plotHeight / 10;
    category->tickLength = std::min(category->categoryWidth, kLongTick);
    if (long err = ensureProperties(&category->properties); err != 0) return err;
    if (x != nullptr) {
      // The properties are shared, not copied: a change through either axis shows in both, and the
      // two pointers must not be freed as separate blocks.
      if (x->properties == nullptr) x->properties = category->properties;
      x->tickLength = category->tickLength;
      int32_t xSize = 0;
      if (long err = Layout_Chart_calculateValueAxisFontSize(band, category->categoryWidth, category->tickLength, x,
                                                             bufferSize, plotBox, state, &xSize);
          err != 0)
        return err;
      // Both sets of labels take the smaller size.
      const int32_t both = std::min(xSize, valueSize);
      // If either set of labels could not be formatted its size is 0, and the minimum then gives 0
      // to both.
      value->properties->fontSize = both;
      x->properties->fontSize = both;
      x->properties->rotation = 0;
      align(x->properties, Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Center);
    } else if (long err = sizeCategoryLabels(state, category, series, band, bufferSize, cap); err != 0) {
      return err;
    }
  }

  // Alignments of the labels in their boxes.
  Edr_Chart_TextProperties *vp = value->properties;
  if (scatter) {
    // The value labels line up towards the plot, and a reversed X axis moves them to its other
    // side. Without an X axis they align right.
    align(vp, x != nullptr && x->reversed != 0 ? Edr_Style_PropertyValue_Left : Edr_Style_PropertyValue_Right,
          Edr_Style_PropertyValue_Center);
  } else if (bar) {
    const uint16_t h = value->opposite != 0 ? Edr_Style_PropertyValue_Right : Edr_Style_PropertyValue_Center;
    if (category != nullptr)
      align(vp, h, category->reversed != 0 ? Edr_Style_PropertyValue_Bottom : Edr_Style_PropertyValue_Top);
    else
      align(vp, h, Edr_Style_PropertyValue_Bottom);
  } else if (category != nullptr) {
    align(vp, category->reversed != 0 ? Edr_Style_PropertyValue_Left : Edr_Style_PropertyValue_Right,
          Edr_Style_PropertyValue_Center);
  } else {
    align(vp, Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Center);
  }
  // With an X value axis in use, its alignment was already set above and may live in these same
  // properties, so it is left alone.
  if (category != nullptr && x == nullptr) {
    Edr_Chart_TextProperties *cp = category->properties;
    // Turned labels are aligned by their end and top edge, which takes precedence over the bar and
    // default cases.
    if (cp->rotation == kTurnedLabels)
      align(cp, Edr_Style_PropertyValue_Right, Edr_Style_PropertyValue_Top);
    else if (bar)
      align(cp, value->reversed != 0 ? Edr_Style_PropertyValue_Left : Edr_Style_PropertyValue_Right,
            Edr_Style_PropertyValue_Center);
    else
      align(cp, Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Center);
  }
  // The pending marks are cleared only once everything has succeeded; each earlier error return
  // leaves them as they were.
  value->pending = 0;
  if (category != nullptr) category->pending = 0;
  if (x != nullptr) x->pending = 0;
  return 0;
}
