// What the chart series share: the colours a mark takes from its patterns and colour list, the data-label
// items of drawn points, and the chart's boxes and settings as the series read them.
#include "chart/chart.h"
#include "chart/records.h"
#include "chart/series.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"

namespace chart_layout_internal {

// A null pattern changes nothing. A pattern with only a gradient also clears a fill taken earlier,
// and the other way round, so the two fields come from the same pattern. A null stroke clears the
// earlier stroke, which takeListEntry does not do.
void Colours::takePattern(const Edr_Chart_Pattern *pattern) {
  if (pattern == nullptr) return;
  if (pattern->fill != nullptr || pattern->gradient != nullptr) {
    fill = pattern->fill;
    gradient = pattern->gradient;
  }
  stroke = pattern->stroke;
}

void Colours::takeListEntry(const Edr_Chart_Pattern *entry) {
  if (entry == nullptr) return;
  if (entry->stroke != nullptr) stroke = entry->stroke;
  // The gradient is tested first and the other field is nulled each time, so an entry holding both
  // leaves just its gradient, and no earlier fill stays beside it.
  if (entry->gradient != nullptr) {
    gradient = entry->gradient;
    fill = nullptr;
  } else if (entry->fill != nullptr) {
    fill = entry->fill;
    gradient = nullptr;
  }
}

// Needed after takePattern, which can copy both fields from one pattern; addPath answers 8 when it
// is given both.
void Colours::settle() {
  if (gradient != nullptr) fill = nullptr;
}

const Edr_Chart_Pattern *pointOrSeriesPattern(const Edr_Chart_Series *series, int32_t point) {
  if (series == nullptr) return nullptr;
  const Edr_Chart_Pattern *p = Edr_Chart_Pattern_search(series->pointPatterns, point);
  return p != nullptr ? p : series->seriesPatterns;
}

long labelItems(Edr_Chart_Series *series, Edr_Chart_DataLabels_DispItemCollection **items) {
  *items = nullptr;
  if (series == nullptr || series->labels == nullptr || series->labels->deleted != 0) return 0;
  // A new collection is kept in the series' labels, so later calls find the same one and the
  // caller only borrows it. If creation fails, *items is still NULL.
  if (series->labels->items == nullptr)
    if (long err = Edr_Chart_DataLabels_DispItemCollection_create(&series->labels->items); err != 0) return err;
  *items = series->labels->items;
  return 0;
}

long appendItem(Edr_Chart_DataLabels_DispItemCollection *items, const BoundingBox &box, int32_t point) {
  // labelItems gives NULL with result 0 when the labels are off, so that case counts as success
  // here.
  if (items == nullptr) return 0;
  const Edr_Chart_DataLabels_DispItem item{box, point};
  return Edr_Chart_DataLabels_DispItemCollection_append(items, &item);
}

const BoundingBox *chartBoxOf(const Edr_Chart *chart) {
  return chart != nullptr && chart->background != nullptr ? &chart->background->box : nullptr;
}

BoundingBox *plotBoxOf(Edr_Chart *chart) {
  return chart != nullptr && chart->plotArea != nullptr ? &chart->plotArea->box : nullptr;
}

uint32_t typeWord(const Edr_Chart *chart, int32_t type) {
  if (chart == nullptr || type < 0 || type >= Edr_Chart_TypeCount) return 0;
  return static_cast<uint32_t>(chart->types[type].word);
}

int threeD(const Edr_Chart *chart) {
  return chart != nullptr ? Layout_Chart_get3dChartEnableFlag(chart->settings3d) : 0;
}

}  // namespace chart_layout_internal
