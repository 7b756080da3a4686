// Charts on the page: layout meets a chart group, captures it into a chart record with the document's
// palette, places it at the layout area and draws it (background, plot area, grid lines, series in their
// fixed order, axes, data labels, titles and legend); nothing of the record outlives the call.
#include <initializer_list>

#include "chart/chart.h"
#include "chart/records.h"
#include "chart/series.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"
#include "edr/chart.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/stylecontext.h"
#include "edr/groupstyle.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "layout/iter.h"
#include "layout/packer.h"
#include "layout/state.h"
#include "pal/mem.h"

using namespace chart_layout_internal;

namespace {

// Takes a chart from the model to the page. processChart finds the palette, captures the group
// into a record, moves its background box into place and passes it to
// Layout_Chart_displayCaptured, which adjusts the palette around Layout_Chart_displayChart. That
// function first creates settings for the series types present, then updates them, and draws
// afterwards, since drawing reads what the updates computed. The type of the first series decides
// between the pie path and the axes path for the whole chart. Drawing order is stacking order:
// what is drawn later covers what came before.
constexpr int32_t kColumn = 1, kStock = 2, kBar = 3, kLine = 4, kArea = 5, kPie = 6, kDoughnut = 7, kScatter = 8,
                  kBubble = 9, kRadar = 10, kFilledRadar = 11;
constexpr int32_t kColumnPaletteCount = 12, kFullPalette = 25;
constexpr Edr_Style_Color kBlack{0, 0, 0, 255};

bool lineFamily(int32_t type) { return type == kLine || (type >= kScatter && type <= kFilledRadar); }

// Draws the series of one type clipped to the plot box. A type without a branch, such as pie,
// draws nothing.
long displaySeriesOfType(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart, int32_t type) {
  const BoundingBox *chartBox = chartBoxOf(chart);
  if (long err = Layout_Chart_clip(state, plotBoxOf(chart), chartBox); err != 0) return err;
  long err = 0;
  if (lineFamily(type))
    err = Layout_Chart_Line_displaySeries(state, series, chart, type);
  else if (type >= kColumn && type <= kBar)
    err = Layout_Chart_Column_displaySeries(state, series, chart, type);
  else if (type == kArea)
    err = Layout_Chart_Area_displaySeries(state, series, chart);
  // The clip is undone even when the series failed, so it does not stay in force for what is drawn
  // next; the series error takes precedence over an error from this call.
  const long popped = Layout_Chart_clip(state, nullptr, nullptr);
  return err != 0 ? err : popped;
}

// Gives each type entry one settings record, made at the first series of that type and reused by
// later ones. Pie and doughnut match no branch, so their entry stays without settings and
// updateTypes passes over it.
long createSettings(Edr_Chart *chart) {
  for (int32_t s = 0; s < chart->series.count; s++) {
    int32_t type = 0;
    if (long err = Edr_Chart_SeriesCollection_getType(&chart->series, s, &type); err != 0) return err;
    // The type indexes chart->types below, so a value outside the table is skipped rather than
    // treated as an error.
    if (type < 0 || type >= Edr_Chart_TypeCount) continue;
    Edr_Chart_TypeSettings *entry = &chart->types[type];
    if (entry->settings != nullptr) continue;
    long err = 0;
    if (type >= kColumn && type <= kBar)
      err = Edr_Chart_Column_createConfig(entry);
    else if (lineFamily(type))
      err = Edr_Chart_Line_createConfig(entry);
    else if (type == kArea)
      err = Edr_Chart_Area_createConfig(entry);
    if (err != 0) return err;
  }
  return 0;
}

// Runs once per type, not per series, in ascending type number: a chart mixing columns (1) and
// lines (4) updates the columns first. createSettings must have run, as entries without settings
// are skipped.
long updateTypes(Layout_State *state, Edr_Chart *chart) {
  for (int32_t type = 0; type < Edr_Chart_TypeCount; type++) {
    Edr_Chart_TypeSettings *entry = &chart->types[type];
    if (entry->settings == nullptr) continue;
    long err = 0;
    if (type >= kColumn && type <= kBar)
      err = Layout_Chart_Column_update(entry, state, chart);
    else if (lineFamily(type))
      err = Layout_Chart_Line_update(entry, state, chart);
    else if (type == kArea)
      err = Layout_Chart_Area_update(entry, state, chart);
    if (err != 0) return err;
  }
  return 0;
}

// Each further value axis (from the second), up to the first missing one; none for scatter and radar charts.
template <typename Fn>
long eachFurtherAxis(Edr_Chart *chart, int32_t leading, Fn fn) {
  if (leading == kScatter || leading == kRadar || leading == kFilledRadar) return 0;
  for (int32_t i = 1; chart->valueAxes != nullptr && i < chart->valueAxisCount && chart->valueAxes[i] != nullptr; i++)
    if (long err = fn(chart->valueAxes[i]); err != 0) return err;
  return 0;
}

// Draws everything between the background and the data labels for charts with axes. The order of
// the calls is the layering, so moving one changes what covers what.
long drawAxesChart(Layout_State *state, Edr_Chart *chart, int32_t leading, int32_t depth) {
  const BoundingBox *chartBox = chartBoxOf(chart);
  BoundingBox *plot = plotBoxOf(chart);
  Edr_Chart_SeriesCollection *series = &chart->series;
  // Must come first: with a depth, the fill also moves the top of the plot area's box in the
  // record, and the border drawn later reads that same box.
  if (long err = Layout_Chart_PlotArea_displayFill(state, chart->plotArea, chartBox, depth, chart->plotArea->patterns);
      err != 0)
    return err;
  if (long err = Layout_Chart_Axis_displayGridLines(state, chart->firstValueAxis, chart->categoryAxis, chartBox, plot,
                                                    depth, leading);
      err != 0)
    return err;
  // Area and stock series go under the plot border, so a filled area cannot hide it; columns and
  // bars follow and lie over the border.
  for (int32_t type : {kArea, kStock})
    if (long err = displaySeriesOfType(state, series, chart, type); err != 0) return err;
  if (long err = Layout_Chart_PlotArea_displayBorder(state, chart->plotArea, chartBox); err != 0) return err;
  for (int32_t type : {kColumn, kBar})
    if (long err = displaySeriesOfType(state, series, chart, type); err != 0) return err;
  if (long err = Layout_Chart_Axis_displayLines(state, chart->firstValueAxis, chart->categoryAxis, chartBox, plot,
                                                leading);
      err != 0)
    return err;
  // The category axis is passed as null here because the call above has already drawn it with the
  // first value axis.
  if (long err = eachFurtherAxis(chart, leading,
                                 [&](Edr_Chart_ValueAxis *axis) {
                                   return Layout_Chart_Axis_displayLines(state, axis, nullptr, chartBox, plot, leading);
                                 });
      err != 0)
    return err;
  // Lines, radars, scatter points and bubbles come after the axis lines so that their strokes and
  // markers stay visible on top of them.
  for (int32_t type : {kLine, kRadar, kFilledRadar, kScatter, kBubble})
    if (long err = displaySeriesOfType(state, series, chart, type); err != 0) return err;
  if (long err = Layout_Chart_Axis_displayLabels(state, chart->firstValueAxis, chart->categoryAxis, series,
                                                 chart->labelLimit, chartBox, plot);
      err != 0)
    return err;
  return eachFurtherAxis(chart, leading, [&](Edr_Chart_ValueAxis *axis) {
    return Layout_Chart_Axis_displayLabels(state, axis, nullptr, series, chart->labelLimit, chartBox, plot);
  });
}

// The fill uses the background's patterns instead of the plot area's, and a depth of 0, so the box
// is drawn flat and is not moved. The label options are stored on the category axis; without one
// the pie is drawn without labels and that counts as success.
long drawPieChart(Layout_State *state, Edr_Chart *chart) {
  const BoundingBox *chartBox = chartBoxOf(chart);
  if (long err = Layout_Chart_PlotArea_displayFill(state, chart->plotArea, chartBox, 0, chart->background->patterns);
      err != 0)
    return err;
  if (long err = Layout_Chart_Pie_draw(state, &chart->series, chart); err != 0) return err;
  const Edr_Chart_CategoryAxis *axis = chart->categoryAxis;
  if (axis == nullptr) return 0;
  return Layout_Chart_Pie_drawDataLabels(state, axis->properties, &chart->series, chart->labelLimit, chartBox,
                                         plotBoxOf(chart), axis->pieShowCategory, axis->pieShowValue,
                                         axis->pieShowPercent, axis->piePosition, axis->reversed, axis->formatId,
                                         axis->formatCode);
}

// The first value axis a type update makes is the chart's own when it holds no axis array to free it with.
void ownFirstAxis(Edr_Chart *chart) {
  if (chart->firstValueAxis == nullptr && chart->valueAxes != nullptr && chart->valueAxisCount == 0) {
    Pal_Mem_free(chart->valueAxes);
    chart->valueAxes = nullptr;
  }
}

}  // namespace

// Without 3D settings the depth is 0, which Layout_Chart_PlotArea_displayFill takes as a flat
// chart.
int32_t Layout_Chart_getChartDepth(const int32_t *settings3d) {
  return settings3d != nullptr ? settings3d[Edr_Chart_3d_Depth] : 0;
}

int32_t Layout_Chart_get3dChartEnableFlag(const int32_t *settings3d) {
  return settings3d != nullptr ? settings3d[Edr_Chart_3d_Flag] : 0;
}

// The background is the one box here drawn in absolute coordinates; the other parts are placed
// relative to its box. A background without patterns draws nothing and succeeds.
long Layout_Chart_Background_display(Layout_State *state, Edr_Chart_Background *background) {
  if (state == nullptr || background == nullptr) return cl_err::kMissing;
  const Edr_Chart_Pattern *p = background->patterns;
  if (p == nullptr) return 0;
  Colours c{p->fill, p->gradient, p->stroke};
  c.settle();
  return Layout_Chart_displayBoxAbsolute(state, &background->box, c.fill, c.gradient, c.stroke);
}

// Passes no stroke for a flat plot area, because Layout_Chart_PlotArea_displayBorder draws the
// outline later, above the area series.
long Layout_Chart_PlotArea_displayFill(Layout_State *state, Edr_Chart_PlotArea *plotArea, const BoundingBox *chartBox,
                                       int32_t depth, const Edr_Chart_Pattern *pattern) {
  if (plotArea == nullptr || chartBox == nullptr) return cl_err::kMissing;
  if (pattern == nullptr) return 0;
  Colours c{pattern->fill, pattern->gradient, nullptr};
  c.settle();
  if (depth == 0) return Layout_Chart_displayBoxRelative(state, &plotArea->box, chartBox, c.fill, c.gradient, nullptr);
  // Changes the record itself: a y0 of 1000 with a depth of 200 becomes 1200. A second call on the
  // same record would move it again, so the fill is to be drawn once per chart. The sum is made in
  // 64 bits and clamped so that it cannot wrap.
  plotArea->box.y0 = clamp32(int64_t{plotArea->box.y0} + depth);
  return Layout_Chart_displayBox3dRelative(state, &plotArea->box, chartBox, depth, 1, c.fill, c.gradient, &kBlack, 0,
                                           0);
}

long Layout_Chart_PlotArea_displayBorder(Layout_State *state, Edr_Chart_PlotArea *plotArea,
                                         const BoundingBox *chartBox) {
  if (plotArea == nullptr || chartBox == nullptr) return cl_err::kMissing;
  const Edr_Chart_Pattern *p = plotArea->patterns;
  if (p == nullptr) return 0;
  return Layout_Chart_displayBoxRelative(state, &plotArea->box, chartBox, nullptr, nullptr, p->stroke);
}

// Refuses a record without plot area or background before anything is allocated or drawn. From
// there the steps depend on each other: settings, updates, background, series, then labels, titles
// and legend. The first error skips all the remaining steps.
long Layout_Chart_displayChart(Layout_State *state, Edr_Chart *chart) {
  if (chart == nullptr) return cl_err::kMissing;
  if (chart->plotArea == nullptr) return cl_err::kRefused;
  if (chart->background == nullptr) return cl_err::kRefused;
  // Has to run before the updates: they pass the address of firstValueAxis to the axis code, and
  // once that pointer is set the test inside no longer holds.
  ownFirstAxis(chart);
  if (long err = createSettings(chart); err != 0) return err;
  if (long err = updateTypes(state, chart); err != 0) return err;
  int32_t leading = 0;
  // A chart without series keeps the type 0, which leads to the axes path, so its plot area and
  // axes are still drawn.
  if (chart->series.count > 0 && Edr_Chart_SeriesCollection_getType(&chart->series, 0, &leading) != 0) leading = 0;
  const int32_t depth = Layout_Chart_getChartDepth(chart->settings3d);
  if (long err = Layout_Chart_Background_display(state, chart->background); err != 0) return err;
  const BoundingBox *chartBox = chartBoxOf(chart);
  long err = leading == kPie || leading == kDoughnut ? drawPieChart(state, chart)
                                                      : drawAxesChart(state, chart, leading, depth);
  // Comes after the series because drawing them is what fills the label items; called earlier it
  // would find none and draw nothing.
  if (err == 0) err = Layout_Chart_DataLabels_display(state, chart, &chart->series, chartBox);
  if (err == 0) err = Layout_Chart_Text_display(state, chartBox, chart->texts);
  if (err == 0 && chart->legend != nullptr) {
    // The first series' type is checked against the table before indexing; outside it the legend
    // gets a null entry.
    const Edr_Chart_TypeSettings *entry = leading >= 0 && leading < Edr_Chart_TypeCount ? &chart->types[leading] : nullptr;
    err = Layout_Chart_Legend_display(state, chart->legend, chartBox, plotBoxOf(chart), &chart->series, chart->palette,
                                      chart->labelLimit, threeD(chart), entry);
  }
  return err;
}

namespace {

// With a non-null point the chart's top left corner goes there; otherwise the packer's layout area
// decides. After the argument checks, only running out of memory is reported: a chart that cannot
// be captured or drawn returns 0, so the layout of the rest of the document goes on.
long processChart(Layout_State *state, const ObjInfo *item, const Wasp_Point *at) {
  if (state == nullptr || item == nullptr || item->object == nullptr) return cl_err::kMissing;
  Edr *document = state->document;
  if (document == nullptr) return cl_err::kMissing;
  Edr_Style_Palette *palette = nullptr;
  // The palette from the item's style is the fallback; one found in the group's own rule further
  // down replaces it.
  if (item->style != nullptr) {
    Edr_Style_Property property;
    Edr_Style_initialiseProperty(&property);
    property.value = Edr_Style_getProperty(item->style, Edr_Style_PropertyType_WenaxPalette, nullptr, property.data.bytes);
    if (property.value == Edr_Style_PropertyValue_Kind_Palette)
      palette = static_cast<Edr_Style_Palette *>(property.data.pointer);
  }
  Edr_Chart *chart = nullptr;
  // Layout walks the model without handles of its own; the capture reads the group through one.
  Edr_Object *group = item->object;
  // A group that cannot be claimed is skipped as if there were no chart. Once claimed, the
  // reference is released on both the success and the failure path of the capture.
  if (Edr_Object_claimReference(document, group) != 0) return 0;
  // The chart's own rule holds the palette of its series colours; a drawing's chart frame hands over the
  // style of the drawing, whose palette is the theme's.
  Edr_StyleRule *own = nullptr;
  long err = Edr_Obj_getGroupAttrStyleRule(document, group, &own);
  // The palette taken here is reached through a property of this rule, so the rule is kept until
  // the chart has been drawn and destroyed only at the end.
  if (err == 0 && own != nullptr) {
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(own, Edr_Style_PropertyType_WenaxPalette);
    if (p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Palette)
      palette = static_cast<Edr_Style_Palette *>(p->data.pointer);
  }
  if (err == 0) {
    // The style sheets are expected to be locked on entry. They are unlocked just for the capture
    // and locked again whether or not it succeeded, so the caller finds them as it left them.
    Edr_StyleSheets_unlock(document);
    err = Edr_Chart_captureFromEdr(document, group, palette, &chart);
    Edr_StyleSheets_lock(document, nullptr);
  }
  Edr_Object_releaseReference(document, group);
  if (err != 0) {
    Edr_StyleRule_destroy(own);
    return err == cl_err::kNoMemory ? err : 0;
  }
  if (at != nullptr && chart->background != nullptr) {
    BoundingBox &box = chart->background->box;
    // The size is taken before the box is overwritten, in 64 bits so that extreme edges do not
    // overflow. A box from 100 to 600 moved to x = 2000 ends at 2500.
    const int64_t width = int64_t{box.x1} - box.x0, height = int64_t{box.y1} - box.y0;
    box = {at->x, at->y, clamp32(at->x + width), clamp32(at->y + height)};
  } else if (state->packer != nullptr && chart->background != nullptr) {
    if (const BoundingBox *area = Packer_getLayoutArea(state->packer); area != nullptr) {
      BoundingBox &box = chart->background->box;
      const int64_t width = int64_t{box.x1} - box.x0, height = int64_t{box.y1} - box.y0;
      box.x0 = area->x0;
      // The layout area's y axis runs opposite to the chart's, so its y1 is negated to give the
      // top edge: a y1 of -5000 and a height of 3000 give a box from 5000 to 8000. Widening before
      // the negation keeps the smallest 32-bit value from overflowing.
      box.y0 = clamp32(-int64_t{area->y1});
      box.x1 = clamp32(box.x0 + width);
      box.y1 = clamp32(box.y0 + height);
    }
  }
  err = Layout_Chart_displayCaptured(state, chart, palette);
  Edr_Chart_destroy(chart);
  Edr_StyleRule_destroy(own);
  return err == cl_err::kNoMemory ? err : 0;
}

}  // namespace

// For charts other than pies and doughnuts, a palette of exactly 25 entries is presented as one of
// 12 while the chart is drawn. The count is changed in the caller's palette, not in a copy.
long Layout_Chart_displayCaptured(Layout_State *state, Edr_Chart *chart, Edr_Style_Palette *palette) {
  if (chart == nullptr) return cl_err::kMissing;
  const bool pies = Edr_Chart_Series_isPieCollection(&chart->series) != 0 ||
                    Edr_Chart_Series_isDoughnutCollection(&chart->series) != 0;
  const bool shortened = !pies && palette != nullptr && palette->count == kFullPalette;
  if (shortened) palette->count = kColumnPaletteCount;
  const long err = Layout_Chart_displayChart(state, chart);
  // Restored after errors too. The drawing sits in one call, so none of its early returns can skip
  // this; a palette left at 12 would affect the next pie and would no longer match the test above.
  if (shortened) palette->count = kFullPalette;
  return err;
}

long Layout_Chart_process(Layout_State *state, const ObjInfo *item) { return processChart(state, item, nullptr); }

// Draws the chart with its top left corner at the given point, keeping its captured size; the
// packer's area is not consulted.
long Layout_Chart_processAt(Layout_State *state, const ObjInfo *item, int32_t x, int32_t y) {
  const Wasp_Point at{x, y};
  return processChart(state, item, &at);
}

int Layout_Chart_isChart(Edr *document, Edr_Object *object) {
  // Layout walks the model without handles of its own: the group's type is read directly.
  if (document == nullptr || object == nullptr || Edr_getObjectType(object) != Edr_ObjectType_Group) return 0;
  // The group type is compared as a dictionary atom. A failed lookup or an atom of 0 means no
  // chart, so a group whose type is 0 does not match by accident.
  uint32_t atom = 0;
  if (Edr_Dict_findString(document, u"chart", &atom) != 0 || atom == 0) return 0;
  return Edr_getGroupData(object)->groupType == atom ? 1 : 0;
}

long Layout_Chart_processBlock(Layout_State **state, const ObjInfo *item, Margin *) {
  return state != nullptr ? Layout_Chart_process(*state, item) : cl_err::kMissing;
}
