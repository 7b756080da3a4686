// The values container of series names, point values and category labels.
#include "chart/values.h"

#include "chart/errors.h"
#include "pal/mem.h"

// Keeps an array of values with a count of used entries and a capacity. A container is initialised
// first, given room with setSize, filled by appendValue and emptied by finalise, which leaves it
// ready for use again. Appending does not grow the array, so the room must be set beforehand.
long Edr_Chart_ValuesContainer_initialise(Edr_Chart_ValuesContainer *container) {
  if (container == nullptr) return chart_err::kNullArgument;
  *container = Edr_Chart_ValuesContainer{0, 0, nullptr};
  return 0;
}

void Edr_Chart_ValuesContainer_finalise(Edr_Chart_ValuesContainer *container) {
  if (container == nullptr) return;
  // Only entries that own their text have it freed; the others merely point to a text held
  // elsewhere.
  for (int32_t i = 0; i < container->count; i++)
    if (container->entries[i].ownsText != 0) Pal_Mem_free(container->entries[i].text);
  Pal_Mem_free(container->entries);
  *container = Edr_Chart_ValuesContainer{0, 0, nullptr};
}

// Changes the capacity only, never the count, and never shrinks: with capacity 5, a size of 3
// returns 0 and changes nothing.
long Edr_Chart_ValuesContainer_setSize(Edr_Chart_ValuesContainer *container, int32_t size) {
  if (container == nullptr) return chart_err::kNullArgument;
  if (size < 0) return chart_err::kRefused;
  if (size <= container->capacity) return 0;
  auto *grown = static_cast<Edr_Chart_Value *>(
      Pal_Mem_realloc(container->entries, static_cast<size_t>(size) * sizeof(Edr_Chart_Value)));
  // A failed realloc leaves the old array valid, so entries and capacity stay as they were.
  if (grown == nullptr) return chart_err::kNoMemory;
  container->entries = grown;
  container->capacity = size;
  return 0;
}

long Edr_Chart_ValuesContainer_appendValue(const Edr_Chart_Value *entry, Edr_Chart_ValuesContainer *container) {
  if (entry == nullptr || container == nullptr) return chart_err::kNullArgument;
  // After setSize(2) on an empty container two values fit and the third is refused.
  if (container->count >= container->capacity) return chart_err::kRefused;
  // The entry is copied with its text pointer. If ownsText is set, the container frees that text
  // later, so the caller must not.
  container->entries[container->count++] = *entry;
  return 0;
}
