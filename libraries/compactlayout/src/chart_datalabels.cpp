// Data labels: the value of each point a series left an item for, formatted in the labels' number format
// and placed by the series type's rules around the item's anchor box.
#include "chart/chart.h"
#include "chart/records.h"
#include "chart/series.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"
#include "layout/state.h"
#include "pal/mem.h"

using namespace chart_layout_internal;

namespace {

// Draws value labels after the series have been drawn: the series code has by then collected an
// item with a point index and anchor box for the points to be labelled. The display function walks
// those items, formats the point's value, lets place() set box and alignment by series type, and
// hands the text to the shared text drawing. The first error ends the walk.
constexpr uint16_t kLabelFormat = 1;
constexpr int32_t kLabelBuffer = 256;

// Types that match no branch return 0 with box and properties unchanged, so their text is drawn in
// the plain anchor box.
long place(int32_t type, BoundingBox *box, Edr_Chart_TextProperties *p, int32_t position, const Edr_Chart *chart,
           double value) {
  if (type >= 1 && type <= 3) return Layout_Chart_Column_placeDataLabelText(box, p, position, type, chart, value);
  if (type == 4 || (type >= 8 && type <= 11)) return Layout_Chart_Line_placeDataLabelText(box, p, position, type, chart);
  if (type == 5) return Layout_Chart_Area_placeDataLabelText(box, p, position);
  if (type == 7) return Layout_Chart_Pie_placeDataLabelText(box, p, position, type, chart);
  return 0;
}

}  // namespace

long Layout_Chart_DataLabels_display(Layout_State *state, Edr_Chart *chart, Edr_Chart_SeriesCollection *series,
                                     const BoundingBox *chartBox) {
  if (state == nullptr || chart == nullptr || series == nullptr || chartBox == nullptr) return cl_err::kMissing;
  // Looks for at least one item first, so a chart without labels succeeds even when the state has
  // no engine.
  bool any = false;
  for (int32_t s = 0; s < series->count && !any; s++) {
    const Edr_Chart_DataLabels *l = series->series[s].labels;
    any = l != nullptr && Edr_Chart_DataLabels_DispItemCollection_getCount(l->items) > 0;
  }
  if (!any) return 0;
  if (state->engine == nullptr) return cl_err::kMissing;
  for (int32_t s = 0; s < series->count; s++) {
    int32_t type = 0;
    if (long err = Edr_Chart_SeriesCollection_getType(series, s, &type); err != 0) return err;
    Edr_Chart_DataLabels *labels = series->series[s].labels;
    if (labels == nullptr || (labels->show & Edr_Chart_Show_Value) == 0 || labels->properties == nullptr) continue;
    const int32_t count = Edr_Chart_DataLabels_DispItemCollection_getCount(labels->items);
    for (int32_t n = 0; n < count; n++) {
      const Edr_Chart_DataLabels_DispItem *item = Edr_Chart_DataLabels_DispItemCollection_get(labels->items, n);
      const double value = Edr_Chart_SeriesCollection_getValue(series, s, item->point);
      char16_t *text = nullptr;
      if (long err = formatValue(kLabelFormat, labels->formatCode, value, kLabelBuffer, state->engine, &text); err != 0)
        return err;
      // Placement works on copies, because the anchor stays in the item and the properties are
      // shared by the whole series; an alignment set for one label must not carry over to the
      // next.
      BoundingBox box = item->anchor;
      Edr_Chart_TextProperties properties = *labels->properties;
      if (long err = place(type, &box, &properties, labels->position, chart, value); err != 0) {
        // The text has not reached the display call yet, so it is released here; after that call
        // this function no longer touches it.
        Pal_Mem_free(text);
        return err;
      }
      if (long err = Layout_Chart_displayTextRelative(state, &properties, &box, chartBox, text, 1); err != 0) return err;
    }
  }
  return 0;
}
