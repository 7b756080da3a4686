// Pie and doughnut charts: the slices of the first series (the rings of every series, the last outermost,
// for a doughnut, with its hole in the background colour), and the pie labels with their leader lines.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include "chart/chart.h"
#include "chart/records.h"
#include "chart/series.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"
#include "font/font_measure.h"
#include "layout/state.h"
#include "layout/textattrs.h"
#include "pal/mem.h"
#include "pal/ustr.h"

using namespace chart_layout_internal;

namespace {

// Series type codes, compared with what Edr_Chart_SeriesCollection_getType reports and with the
// seriesType given to Layout_Chart_Pie_placeDataLabelText.
constexpr int32_t kPie = 6, kDoughnut = 7;
constexpr int32_t kDefaultLabelSize = 8192;  // 0.125 inch
constexpr int32_t kLeaderMils = 5;
constexpr Edr_Style_Color kBlack{0, 0, 0, 255};

// Points of another kind count for nothing: they add nothing to the total, get no slice and do not
// turn the label angle.
bool valid(const Edr_Chart_Value &v) { return v.kind == Edr_Chart_Value_Number; }

// Sums magnitudes, so a negative value takes a slice as large as its positive twin: 30 and -10
// total 40. A series without numbers gives 0, which callers must test before dividing by it.
double totalOf(const Edr_Chart_Series &s) {
  double t = 0.0;
  for (int32_t i = 0; i < s.values.count; i++)
    if (valid(s.values.entries[i])) t += std::fabs(s.values.entries[i].number);
  return t;
}

// Returns -1 when the point has no record of its own, which Layout_Chart_displayPieSliceRelative
// takes as leave to use the distance that follows from the series' explosion. An explicit 0 is
// different: it keeps the slice at the centre.
int32_t pointExplosion(const Edr_Chart_Series &s, int32_t point) {
  for (const Edr_Chart_Point *p = s.points; p != nullptr; p = p->next)
    if (p->index == point) return p->explosion;
  return -1;
}

// Draws one series as a full turn of slices, clockwise from its start angle. A doughnut ring is
// drawn the same way, right to the centre; inner only helps to place the label points, and the
// hole appears when the next ring or the background circle is painted over it.
long displaySeries(Layout_State *state, Edr_Chart *chart, int32_t index, bool doughnut, const BoundingBox *plot,
                   const BoundingBox *inner) {
  Edr_Chart_Series &one = chart->series.series[index];
  const BoundingBox &chartBox = *chartBoxOf(chart);
  Edr_Chart_DataLabels_DispItemCollection *items = nullptr;
  if (doughnut)
    if (long err = labelItems(&one, &items); err != 0) return err;
  const double total = totalOf(one);
  // Nothing to share the circle between, so the series draws nothing and succeeds; this also keeps
  // the division below finite.
  if (total <= DBL_MIN) return 0;
  // Degrees for each unit of value: a total of 40 gives 9, so a value of 30 spans 270 degrees.
  const double scale = 360.0 / total;
  const Edr_Chart_Pattern *background = chart->background != nullptr ? chart->background->patterns : nullptr;
  Edr_Style_Color ring{};
  // Doughnut slices are outlined in the background's fill colour, made opaque, when there is one;
  // otherwise the automatic pattern's stroke is the default.
  const bool ringStroke = doughnut && background != nullptr && background->fill != nullptr;
  if (ringStroke) ring = Edr_Style_Color{background->fill->r, background->fill->g, background->fill->b, 255};
  // Walked one entry for each slice drawn. Once the list runs out, pointOrSeriesPattern picks the
  // pattern instead.
  const Edr_Chart_Pattern *listEntry = one.pointColours;
  double a0 = one.startAngle;
  for (int32_t i = 0; i < one.values.count; i++) {
    const Edr_Chart_Value &v = one.values.entries[i];
    if (!valid(v)) continue;
    // The last value in the list ends exactly one turn after the start, so rounding in the running
    // sum cannot leave a sliver open.
    const double a1 = i == one.values.count - 1 ? one.startAngle + 360.0 : a0 + std::fabs(v.number) * scale;
    // Owned by this loop. The colours below may point into it, so it must outlive the drawing
    // call.
    Edr_Chart_Pattern *automatic = Edr_Chart_Pattern_default(i, chart->palette);
    if (automatic == nullptr) return cl_err::kNoMemory;
    const Edr_Style_Color *autoStroke = ringStroke ? &ring : automatic->stroke;
    Colours c{automatic->fill, automatic->gradient, autoStroke};
    const Edr_Chart_Pattern *chosen = listEntry;
    if (chosen == nullptr) chosen = pointOrSeriesPattern(&one, i);
    if (chosen != nullptr) {
      // Fill and gradient are replaced as a pair. Taking just the one that is set could leave an
      // automatic fill beside a chosen gradient, and addPath refuses the two together.
      if (chosen->fill != nullptr || chosen->gradient != nullptr) {
        c.fill = chosen->fill;
        c.gradient = chosen->gradient;
      }
      // Taken even when null, unlike the fill. For a doughnut a stroke with all four parts zero
      // counts as unset and falls back to the default outline; a pie keeps it.
      c.stroke = chosen->stroke;
      if (doughnut && c.stroke != nullptr && c.stroke->r == 0 && c.stroke->g == 0 && c.stroke->b == 0 &&
          c.stroke->a == 0)
        c.stroke = autoStroke;
    }
    c.settle();
    Wasp_Point label{};
    // Angles are cut to whole degrees here while a0 and a1 keep their fractions, so errors do not
    // add up and neighbours share an edge. Values 1, 1 and 5 give 0 to 51, 51 to 102 and 102 to
    // 360.
    long err = Layout_Chart_displayPieSliceRelative(state, plot, &chartBox, static_cast<int32_t>(a0),
                                                   static_cast<int32_t>(a1), c.fill, c.gradient, c.stroke,
                                                   one.explosion, pointExplosion(one, i), inner, &label);
    if (err == 0 && doughnut) err = appendItem(items, BoundingBox{label.x, label.y, label.x, label.y}, i);
    // Freed before the error is looked at, so both ways out release it.
    Edr_Chart_Pattern_destroy(automatic);
    if (err != 0) return err;
    if (listEntry != nullptr) listEntry = listEntry->next;
    a0 = a1;
  }
  return 0;
}

// Gives the text's width and line height in the label's font. The height is at least the font
// size, so a text of low glyphs still takes a full line.
long measure(Layout_State *state, const Edr_Chart_TextProperties &p, const char16_t *text, int32_t *width,
             int32_t *height) {
  Layout_TextAttrs attrs;
  if (long err = Layout_Chart_TextProperties_createTextAttrs(&p, state, &attrs); err != 0) return err;
  int32_t count = 0;
  Font_Box box{};
  if (long err = Layout_measureText(&attrs, 0x7FFFFFFF, text, static_cast<int32_t>(ustrlen(text)), &count, &box);
      err != 0)
    return err;
  *width = clamp32(int64_t{box.x1} - box.x0);
  *height = std::max<int32_t>(clamp32(int64_t{box.y1} - box.y0), p.fontSize);
  return 0;
}

// Label angles put the top of the pie at 180, the right at 90, the bottom at 0 and the left at
// -90. Exactly 0 and 180 count as left, and exactly 90 and -90 as upper.
bool rightHalf(int32_t f) { return f >= 1 && f <= 179; }
bool upperHalf(int32_t f) { return f < -89 || f > 89; }

// Best-fit labels keep clear of the label before them: by a quarter of their width sideways near the top
// and bottom of the pie, by half a line up or down at its sides. The edges of the previous label are
// forgotten when the labels cross from one half of the pie to the other.
struct BestFitClearance {
  // The starting edges lie beyond any box, so the first label stays where it was put. They are
  // 64-bit so that adding a gap to a reset edge cannot overflow.
  int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
  bool any = false, wasRight = false, wasUpper = false;

  void keepClear(int32_t f, BoundingBox &box, int32_t width, int32_t line) {
    const bool isRight = rightHalf(f), isUpper = upperHalf(f);
    // A reset edge is set to the end of the range that no longer holds labels back: 0 where they
    // are pushed right or down, INT_MAX where they are pushed left or up.
    if (any) {
      if (!wasRight && isRight) top = bottom = 0;
      if (wasRight && !isRight) top = bottom = INT_MAX;
      if (wasUpper && !isUpper) left = right = INT_MAX;
      if (!wasUpper && isUpper) left = right = 0;
    }
    // The size is taken before an edge moves, so the box shifts as a whole. A label 8000 wide
    // keeps 2000 clear sideways, and a line of 9000 keeps 4500 clear up or down.
    const int64_t w = int64_t{box.x1} - box.x0, h = int64_t{box.y1} - box.y0, quarter = width / 4, half = line / 2;
    if ((f >= 0 && f <= 44) || (f >= -44 && f <= -1) || f >= 180) {
      if (box.x1 + quarter > left) box.x1 = clamp32(left - quarter), box.x0 = clamp32(box.x1 - w);
    } else if ((f >= 135 && f <= 179) || f < -134) {
      if (box.x0 < right + quarter) box.x0 = clamp32(right + quarter), box.x1 = clamp32(box.x0 + w);
    } else if (f >= 45 && f <= 134) {
      if (box.y0 < bottom + half) box.y0 = clamp32(bottom + half), box.y1 = clamp32(box.y0 + h);
    } else if (box.y1 > top - half) {
      box.y1 = clamp32(top - half), box.y0 = clamp32(box.y1 - h);
    }
    // Remembers the box as moved here. The caller may still shift it into the chart box, and the
    // next label is not told of that.
    left = box.x0, right = box.x1, top = box.y0, bottom = box.y1;
    any = true, wasRight = isRight, wasUpper = isUpper;
  }
};

}  // namespace

// A pie draws its first series. A doughnut paints its rings from the outside in, since each
// smaller one must cover the middle of the one before. The chart's own plot box shrinks with each
// ring, so after a doughnut it holds the box of the hole.
long Layout_Chart_Pie_draw(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart) {
  if (state == nullptr || series == nullptr || chart == nullptr) return cl_err::kMissing;
  BoundingBox *plot = plotBoxOf(chart);
  if (plot == nullptr || chartBoxOf(chart) == nullptr) return cl_err::kMissing;
  int32_t first = 0;
  if (series->count == 0 || Edr_Chart_SeriesCollection_getType(series, 0, &first) != 0 ||
      (first != kPie && first != kDoughnut))
    return cl_err::kRefused;
  if (first == kPie) return displaySeries(state, chart, 0, false, plot, nullptr);
  const int32_t n = series->count;
  // Fixed before the box starts to shrink, so the rings are equally thick. With two series and a
  // plot 80000 wide dx is 10000: the rings are 80000 and 60000 across and the hole 40000, half the
  // plot whatever the number of series.
  const int64_t dx = (int64_t{plot->x1} - plot->x0) / (4 * int64_t{n}), dy = (int64_t{plot->y1} - plot->y0) / (4 * int64_t{n});
  for (int32_t k = n - 1; k >= 0; k--) {
    const BoundingBox inner{clamp32(plot->x0 + dx), clamp32(plot->y0 + dy), clamp32(plot->x1 - dx),
                            clamp32(plot->y1 - dy)};
    if (long err = displaySeries(state, chart, k, true, plot, &inner); err != 0) return err;
    *plot = inner;
  }
  const Edr_Chart_Pattern *background = chart->background != nullptr ? chart->background->patterns : nullptr;
  // With no background colour to paint, the innermost ring keeps its slices down to the centre.
  if (background == nullptr || (background->fill == nullptr && background->gradient == nullptr)) return 0;
  // A copy, because Layout_Chart_displayCircleRelative may write an opaque alpha into the colour
  // it is given.
  Edr_Style_Color fill = background->fill != nullptr ? *background->fill : Edr_Style_Color{};
  return Layout_Chart_displayCircleRelative(state, plot, chartBoxOf(chart), background->gradient != nullptr ? nullptr : &fill,
                                            background->gradient, nullptr);
}

// Labels the first series. The angle f advances half a slice before a label is placed and the rest
// of the slice after it, so each label sits on the middle of its slice. Positions other than
// centre, inside end and outside end are best fit: the label goes into the margin around the plot
// and gets a leader line.
long Layout_Chart_Pie_drawDataLabels(Layout_State *state, const Edr_Chart_TextProperties *properties,
                                     Edr_Chart_SeriesCollection *series, int32_t bufferSize,
                                     const BoundingBox *chartBox, const BoundingBox *plotBox, int showCategory,
                                     int showValue, int showPercent, uint32_t position, int reversed,
                                     uint16_t formatId, const char16_t *formatCode) {
  if (state == nullptr || series == nullptr || chartBox == nullptr || plotBox == nullptr || properties == nullptr)
    return cl_err::kMissing;
  if ((showCategory | showValue | showPercent) == 0 || series->count == 0) return 0;
  const Edr_Chart_Series &one = series->series[0];
  if (one.values.count == 0 || one.category == nullptr) return 0;
  const double total = totalOf(one);
  if (total <= DBL_MIN) return 0;
  // Degrees for each unit of value; the sign makes the labels run the other way round when
  // reversed.
  const double k = (reversed != 0 ? -360.0 : 360.0) / total;
  const BoundingBox &plot = *plotBox;
  const int64_t cx = (int64_t{plot.x0} + plot.x1) / 2, cy = (int64_t{plot.y0} + plot.y1) / 2;
  const int64_t rx = cx - plot.x0, ry = cy - plot.y0;
  Edr_Chart_TextProperties p = *properties;
  if (p.fontSize == 0) p.fontSize = kDefaultLabelSize;
  const bool bestFit = position != Edr_Chart_Axis_PieCentre && position != Edr_Chart_Axis_PieOutsideEnd &&
                       position != Edr_Chart_Axis_PieInsideEnd;
  // Radii of the ellipse the label points lie on. For a radius of 30000 they are 15000 at the
  // centre position, 33000 outside and 27000 inside.
  int64_t ax = rx, ay = ry;
  if (position == Edr_Chart_Axis_PieCentre) {
    ax = rx / 2;
    ay = ry / 2;
  } else if (position == Edr_Chart_Axis_PieOutsideEnd) {
    ax = rx + rx / 10;
    ay = ry + ry / 10;
  } else if (position == Edr_Chart_Axis_PieInsideEnd) {
    ax = rx - rx / 10;
    ay = ry - ry / 10;
  }
  const int64_t chartWidth = int64_t{chartBox->x1} - chartBox->x0, chartHeight = int64_t{chartBox->y1} - chartBox->y0;
  const int32_t points = one.values.count;
  // Gives the divisor c that places a best-fit label at margin minus margin / c from the plot.
  // Three points use two thirds of the margin. Above six points c is at least 10: with 8 points, a
  // margin of 10000 and a chart of 60000 the ratio 6 becomes 10, and the label sits 9000 out. The
  // result is at least 1, so it can be divided by.
  auto spread = [points](int64_t space, int64_t whole) -> int64_t {
    if (space <= 0) return 1;
    int64_t c = points;
    if (points > 6) {
      c = whole / space;
      if (c < 11) c = 10;
    }
    return c > 0 ? c : 1;
  };
  // The narrower of the two opposite margins serves both sides, and a plot that reaches past the
  // chart leaves 0.
  const int64_t mv = std::max<int64_t>(0, std::min<int64_t>(plot.y0, chartHeight - plot.y1));
  const int64_t mh = std::max<int64_t>(0, std::min<int64_t>(plot.x0, chartWidth - plot.x1));
  const int64_t cv = spread(mv, chartHeight), ch = spread(mh, chartWidth);
  BestFitClearance clear;
  // Labels follow their slices from the series' start angle.
  double f = 180.0 - one.startAngle;
  for (int32_t i = 0; i < points; i++) {
    const Edr_Chart_Value &v = one.values.entries[i];
    const bool number = valid(v);
    if (number) f -= std::trunc(std::fabs(v.number) * k / 2);
    const int32_t F = static_cast<int32_t>(f);
    const int32_t s = sinOf(F), c = cosOf(F);
    int64_t x = cx + ax * s / 65536, y = cy + ay * c / 65536;
    uint16_t h = p.textAlign, va = Edr_Style_PropertyValue_Center;
    if (bestFit) {
      if (upperHalf(F)) {
        // The cosine is negative in the upper half, so this moves up from the plot's top edge, by
        // the full distance at 180 and by none at 90.
        y = plot.y0 + (mv - mv / cv) * c / 65536;
        va = Edr_Style_PropertyValue_Top;
      } else {
        y = plot.y1 + (mv - mv / cv) * c / 65536;
        va = Edr_Style_PropertyValue_Bottom;
      }
      if (rightHalf(F)) {
        x = plot.x1 + (mh - mh / ch) * s / 65536;
        h = Edr_Style_PropertyValue_Right;
      } else {
        // Turning by 180 degrees makes the sine positive on the left, so the label point moves
        // outwards from the plot's left edge.
        x = plot.x0 - (mh - mh / ch) * sinOf(F - 180) / 65536;
        h = Edr_Style_PropertyValue_Left;
      }
    } else {
      if (position != 0) {
        // A fixed position has a box without width, so the alignment decides which way the text
        // runs from its point: outside labels run away from the pie, inside ones back towards its
        // centre.
        const bool centre = position == Edr_Chart_Axis_PieCentre, outside = position == Edr_Chart_Axis_PieOutsideEnd;
        if (F == 0 || F == 180 || centre)
          h = Edr_Style_PropertyValue_Center;
        else if (rightHalf(F))
          h = outside ? Edr_Style_PropertyValue_Left : Edr_Style_PropertyValue_Right;
        else
          h = outside ? Edr_Style_PropertyValue_Right : Edr_Style_PropertyValue_Left;
      }
      const bool lower = F >= -89 && F <= 89, side = F == 90 || F == -90;
      if (position == Edr_Chart_Axis_PieCentre)
        va = Edr_Style_PropertyValue_Center;
      else if (position == Edr_Chart_Axis_PieInsideEnd)
        va = lower ? Edr_Style_PropertyValue_Top : side ? Edr_Style_PropertyValue_Center : Edr_Style_PropertyValue_Bottom;
      else
        va = lower ? Edr_Style_PropertyValue_Bottom : side ? Edr_Style_PropertyValue_Center : Edr_Style_PropertyValue_Top;
    }
    // The texts of the label.
    char16_t *texts[3] = {};
    // From here until the drawing loop there must be no early return: the texts are owned by this
    // pass, and that loop hands over or frees each of them.
    long err = 0;
    if (showCategory != 0) {
      texts[0] = Edr_Chart_Category_getLabel(one.category, formatId, formatCode, bufferSize, state->engine, i);
      // A category label is cut at its first line break, since each text is given one line.
      if (texts[0] != nullptr)
        for (char16_t *q = texts[0]; *q != 0; q++)
          if (*q == u'\r' || *q == u'\n') {
            *q = 0;
            break;
          }
    }
    if (number && showValue != 0) {
      char buffer[64];
      std::snprintf(buffer, sizeof(buffer), "%.1f", v.number);
      if ((texts[1] = ustrdupchar(buffer)) == nullptr) err = cl_err::kNoMemory;
    }
    if (err == 0 && number && showPercent != 0) {
      char buffer[64];
      const double percent = v.number / total * 100.0;
      // The value, not the percentage, decides on the decimal. With whole values 2 of 3 shows as
      // 66%, cut rather than rounded, while 2.5 of 10 shows as 25.0%.
      if (v.number != std::trunc(v.number))
        std::snprintf(buffer, sizeof(buffer), "%.1f%%", percent);
      else
        std::snprintf(buffer, sizeof(buffer), "%d%%", static_cast<int>(percent));
      if ((texts[2] = ustrdupchar(buffer)) == nullptr) err = cl_err::kNoMemory;
    }
    int32_t widest = 0, line = 0, height = 0;
    for (int t = 0; err == 0 && t < 3; t++) {
      if (texts[t] == nullptr) continue;
      int32_t w = 0;
      err = measure(state, p, texts[t], &w, &line);
      widest = std::max(widest, w);
      height += line;
    }
    // Centred on y over the lines of the texts present, and still without width; best fit widens
    // it below.
    BoundingBox box{clamp32(x), clamp32(y - height / 2), clamp32(x), clamp32(y + height / 2)};
    if (err == 0 && bestFit) {
      if (h == Edr_Style_PropertyValue_Right) {
        box.x0 = clamp32(int64_t{box.x1} - widest);
      } else if (h == Edr_Style_PropertyValue_Left) {
        box.x1 = clamp32(int64_t{box.x0} + widest);
      } else {
        box.x0 = clamp32(x - widest / 2);
        box.x1 = clamp32(x + widest / 2);
      }
      clear.keepClear(F, box, widest, line);
      // Held inside the chart box.
      const int64_t width = int64_t{box.x1} - box.x0, tall = int64_t{box.y1} - box.y0;
      // The box is shifted, not trimmed. In a chart 100000 wide, a label 20000 wide that ends at
      // 105000 moves to 80000 to 100000.
      if (box.x0 < 0) box = {0, box.y0, clamp32(width), box.y1};
      if (box.x1 > chartWidth) box = {clamp32(chartWidth - width), box.y0, clamp32(chartWidth), box.y1};
      if (box.y0 < 0) box = {box.x0, 0, box.x1, clamp32(tall)};
      if (box.y1 > chartHeight) box = {box.x0, clamp32(chartHeight - tall), box.x1, clamp32(chartHeight)};
      // The leader runs from the rim at the middle of the slice to the label's side facing the
      // pie, one line below its top. It is worked out after the shifts above, so that it meets the
      // label's final place.
      const Wasp_Point rim{clamp32(cx + rx * s / 65536), clamp32(cy + ry * c / 65536)};
      const Wasp_Point edge{rightHalf(F) ? box.x0 : box.x1, clamp32(int64_t{box.y0} + line)};
      const Wasp_Point origin{chartBox->x0, chartBox->y0};
      err = Layout_Chart_displayLineRelative(state, &rim, &edge, &origin, &kBlack, kLeaderMils);
    }
    BoundingBox current{box.x0, box.y0, box.x1, clamp32(int64_t{box.y0} + line)};
    Edr_Chart_TextProperties drawn = p;
    drawn.textAlign = h;
    drawn.verticalAlign = va;
    // Runs on after an error, to free the texts not yet handed over.
    // Layout_Chart_displayTextRelative takes its text even when it fails, so that one must not be
    // freed here.
    for (int t = 0; t < 3; t++) {
      if (texts[t] == nullptr) continue;
      if (err == 0) {
        err = Layout_Chart_displayTextRelative(state, &drawn, &current, chartBox, texts[t], 1);
        current.y0 = clamp32(int64_t{current.y0} + line);
        current.y1 = clamp32(int64_t{current.y1} + line);
      } else {
        Pal_Mem_free(texts[t]);
      }
    }
    if (err != 0) return err;
    // The rest is the cut whole less the cut half, so a slice turns the angle by its cut whole:
    // 75.5 degrees give 37 before the label and 38 after it, 75 in total.
    if (number) f -= std::trunc(std::fabs(v.number) * k) - std::trunc(std::fabs(v.number) * k / 2);
  }
  return 0;
}

long Layout_Chart_Pie_placeDataLabelText(BoundingBox *box, Edr_Chart_TextProperties *properties, int32_t,
                                         int32_t seriesType, const Edr_Chart *chart) {
  if (box == nullptr || properties == nullptr || chart == nullptr) return cl_err::kMissing;
  // The label boxes displaySeries records for a doughnut are single points in the middle of the
  // ring, so centring both ways puts the text evenly around that point.
  if (seriesType == kDoughnut) properties->textAlign = properties->verticalAlign = Edr_Style_PropertyValue_Center;
  return 0;
}
