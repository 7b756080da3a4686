// The chart model: creation and destruction of the chart records, the series with their three links, and
// the value arrays that hold each link's data.
#include "excel/chart.h"

#include <cstring>

#include "excel/import.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

// Builds and frees the in-memory record of one chart and gives bounds-checked access to the value
// arrays of its series. Records start out zeroed, so a half-filled one can go straight to its
// destroy function. A series is made with its three links, gets arrays from
// Chart_createSeriesValues, can then be filled through the setters, and joins a growing array that
// Chart_destroy walks. The category link may share the value link's array, so a series has to be
// freed through Chart_destroySeries and not link by link.
void destroyText(Chart_Text *text) {
  if (text == nullptr) return;
  Pal_Mem_free(text->text);
  Pal_Mem_free(text);
}

void destroyGroupAxes(Chart_AxisGroup *group) {
  destroyAxis(group->categoryAxis);
  destroyAxis(group->valueAxis);
  destroyAxis(group->seriesAxis);
  group->categoryAxis = group->valueAxis = group->seriesAxis = nullptr;
}

}  // namespace

Chart *Chart_create(void) { return static_cast<Chart *>(Pal_Mem_calloc(1, sizeof(Chart))); }

void destroyAxis(Chart_Axis *axis) {
  if (axis == nullptr) return;
  Pal_Mem_free(axis->valueRange);
  Pal_Mem_free(axis->extension);
  Pal_Mem_free(axis->axisLine);
  Pal_Mem_free(axis->majorGridlines);
  Pal_Mem_free(axis->minorGridlines);
  Pal_Mem_free(axis->wallsOrFloor);
  destroyText(axis->title);
  Pal_Mem_free(axis);
}

void Chart_destroy(Chart *chart) {
  if (chart == nullptr) return;
  destroyGroupAxes(&chart->primary);
  if (chart->secondary != nullptr) {
    destroyGroupAxes(chart->secondary);
    Pal_Mem_free(chart->secondary);
  }
  Pal_Mem_free(chart->chartArea.gel);
  Pal_Mem_free(chart->plotArea.gel);
  if (chart->legend != nullptr) {
    Pal_Mem_free(chart->legend->frame.gel);
    Pal_Mem_free(chart->legend);
  }
  // The null test covers a chart that has a count but no array. The 16-bit index stops on reaching
  // the count, so even 65535 series end the loop without a wrap.
  for (uint16_t i = 0; chart->series != nullptr && i < chart->seriesCount; i++) Chart_destroySeries(chart->series[i]);
  Pal_Mem_free(chart->series);
  Chart_destroyDataFormat(chart->groupDataFormats);
  destroyText(chart->title);
  for (uint16_t i = 0; chart->externSheets != nullptr && i < chart->externSheetCount; i++) {
    Pal_Mem_free(chart->externSheets[i].firstName);
    Pal_Mem_free(chart->externSheets[i].secondName);
  }
  Pal_Mem_free(chart->externSheets);
  Pal_Mem_free(chart);
}

Chart_Series *Chart_createSeries(void) {
  auto *series = static_cast<Chart_Series *>(Pal_Mem_calloc(1, sizeof(Chart_Series)));
  if (series == nullptr) return nullptr;
  series->nameLink = static_cast<Chart_Link *>(Pal_Mem_calloc(1, sizeof(Chart_Link)));
  series->valueLink = static_cast<Chart_Link *>(Pal_Mem_calloc(1, sizeof(Chart_Link)));
  series->categoryLink = static_cast<Chart_Link *>(Pal_Mem_calloc(1, sizeof(Chart_Link)));
  // The three allocations are checked together because a zeroed series can be destroyed with some
  // of its links still null.
  if (series->nameLink == nullptr || series->valueLink == nullptr || series->categoryLink == nullptr) {
    Chart_destroySeries(series);
    return nullptr;
  }
  return series;
}

void Chart_destroySeries(Chart_Series *series) {
  if (series == nullptr) return;
  // When the categories share the value array, the pass with i = 2 and j = 1 clears the category
  // link's pointer, and the loop below then frees the array through the value link alone.
  Chart_Link *links[3] = {series->nameLink, series->valueLink, series->categoryLink};
  // A value array shared by two links is freed once: a later link drops a pointer an earlier one holds.
  for (int i = 1; i < 3; i++)
    for (int j = 0; j < i; j++)
      if (links[i] != nullptr && links[j] != nullptr && links[i]->values == links[j]->values) links[i]->values = nullptr;
  for (Chart_Link *link : links) {
    if (link == nullptr) continue;
    Chart_Values_destroy(link->values);
    Pal_Mem_free(link->formula);
    Pal_Mem_free(link);
  }
  Chart_destroyDataFormat(series->dataFormats);
  Pal_Mem_free(series->name);
  Pal_Mem_free(series->errorBar);
  Pal_Mem_free(series);
}

// The links must hold no arrays yet, because their pointers are overwritten without being freed.
// After an error the arrays made so far stay on the links and are freed with the series.
long Chart_createSeriesValues(Chart_Series *series, uint16_t categoryCount, uint16_t valueCount) {
  if (series == nullptr || series->nameLink == nullptr || series->valueLink == nullptr ||
      series->categoryLink == nullptr)
    return Excel_Err_MissingArgument;
  if ((series->nameLink->values = Chart_Values_create(1)) == nullptr) return Excel_Err_NoMemory;
  if (series->valueType != 1 && series->valueType != 3) return Chart_Err_Format;
  if ((series->valueLink->values = Chart_Values_create(valueCount)) == nullptr) return Excel_Err_NoMemory;
  if (series->categoryType != 1 && series->categoryType != 3) return Chart_Err_Format;
  if (series->categoryLink->referenceType != 0) {
    if ((series->categoryLink->values = Chart_Values_create(categoryCount)) == nullptr) return Excel_Err_NoMemory;
  } else {
    // Reference type 0 means no categories of its own: both links point at one array sized by
    // valueCount, and categoryCount goes unused.
    series->categoryLink->values = series->valueLink->values;
  }
  return 0;
}

// The array takes over the series on success; after an error it still belongs to the caller. A
// null series counts as success and changes nothing.
long Chart_addSeriesToArray(Chart_Series ***array, uint16_t *count, Chart_Series *series) {
  if (series == nullptr) return 0;
  if (array == nullptr || count == nullptr) return Excel_Err_MissingArgument;
  if (*array == nullptr && *count != 0) return Excel_Err_BadArgument;
  // One more series would wrap the 16-bit count to 0, and Chart_destroy would then free none of
  // them.
  if (*count == 0xFFFF) return Excel_Err_BadArgument;
  // The result is kept apart from *array until it is known to be good, so a failed allocation
  // leaves the old array and count intact.
  auto *grown = static_cast<Chart_Series **>(Pal_Mem_realloc(*array, (size_t{*count} + 1) * sizeof(Chart_Series *)));
  if (grown == nullptr) return Excel_Err_NoMemory;
  grown[*count] = series;
  *array = grown;
  (*count)++;
  return 0;
}

uint32_t Chart_getSeriesValueCount(const Chart_Series *series) {
  if (series == nullptr || series->valueLink == nullptr || series->valueLink->values == nullptr) return 0;
  return series->valueLink->values->count;
}

uint32_t Chart_getSeriesCategoryCount(const Chart_Series *series) {
  if (series == nullptr || series->categoryLink == nullptr || series->categoryLink->values == nullptr) return 0;
  return series->categoryLink->values->count;
}

void Chart_destroyDataFormat(Chart_DataFormat *first) {
  while (first != nullptr) {
    // The next pointer has to be read before its node is freed.
    Chart_DataFormat *next = first->next;
    Pal_Mem_free(first->lineFormat);
    Pal_Mem_free(first->areaFormat);
    Pal_Mem_free(first->markerFormat);
    Pal_Mem_free(first->gel);
    Pal_Mem_free(first);
    first = next;
  }
}

Chart_Values *Chart_Values_create(uint32_t count) {
  auto *values = static_cast<Chart_Values *>(Pal_Mem_calloc(1, sizeof(Chart_Values)));
  if (values == nullptr) return nullptr;
  // An allocation of zero entries may return null, which would look like a lack of memory, so an
  // empty array keeps null entries instead.
  if (count != 0) {
    values->entries = static_cast<Chart_Value *>(Pal_Mem_calloc(count, sizeof(Chart_Value)));
    if (values->entries == nullptr) {
      Pal_Mem_free(values);
      return nullptr;
    }
  }
  values->count = count;
  return values;
}

void Chart_Values_destroy(Chart_Values *values) {
  if (values == nullptr) return;
  // The kind decides whether an entry owns memory: the payload is taken as a text pointer only
  // under the text kind.
  for (uint32_t i = 0; i < values->count; i++)
    if (values->entries[i].kind == Chart_Value_Text) Pal_Mem_free(values->entries[i].payload.text);
  Pal_Mem_free(values->entries);
  Pal_Mem_free(values);
}

namespace {

// Readies one entry for a setter. The old text is freed and the kind set to empty, so a freed
// pointer does not remain under the text kind, where destroying the array would free it again.
long slot(Chart_Values *values, uint32_t index) {
  if (values == nullptr) return Excel_Err_MissingArgument;
  if (index >= values->count) return Excel_Err_BadArgument;
  if (values->entries[index].kind == Chart_Value_Text) Pal_Mem_free(values->entries[index].payload.text);
  values->entries[index].kind = Chart_Value_Empty;
  return 0;
}

}  // namespace

long Chart_Values_setNumeric(Chart_Values *values, uint32_t index, double number) {
  long err = slot(values, index);
  if (err != 0) return err;
  values->entries[index].kind = Chart_Value_Number;
  values->entries[index].payload.number = number;
  return 0;
}

// The array takes the text over without copying it, and only when 0 is returned. After an error
// the caller still has to free it.
long Chart_Values_setText(char16_t *text, Chart_Values *values, uint32_t index) {
  long err = slot(values, index);
  if (err != 0) return err;
  values->entries[index].kind = Chart_Value_Text;
  values->entries[index].payload.text = text;
  return 0;
}

// A stored 0.0 and a missing number return the same value, so isNumber is what tells them apart;
// it must not be null.
double Chart_Values_getNumeric(const Chart_Values *values, uint32_t index, int *isNumber) {
  *isNumber = 0;
  if (values == nullptr || index >= values->count || values->entries[index].kind != Chart_Value_Number) return 0.0;
  *isNumber = 1;
  return values->entries[index].payload.number;
}

char16_t *Chart_Values_getText(const Chart_Values *values, uint32_t index, int *isText) {
  *isText = 0;
  if (values == nullptr || index >= values->count || values->entries[index].kind != Chart_Value_Text ||
      values->entries[index].payload.text == nullptr)
    return nullptr;
  // The caller owns this copy, so it outlives a later change to the entry. If the copy fails,
  // isText stays 0, just as for an entry without text.
  char16_t *copy = ustrdup(values->entries[index].payload.text);
  if (copy != nullptr) *isText = 1;
  return copy;
}

uint32_t Chart_Values_getCount(const Chart_Values *values) { return values == nullptr ? 0 : values->count; }
