// The chart reference parser over arbitrary formula texts, each byte one code unit: a text that parses gives
// a record within the largest sheet, and parsing it again gives the same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chart/references.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  std::vector<char16_t> text(data, data + size);
  const auto length = static_cast<int32_t>(size);
  Edr_Chart_Reference first;
  Edr_Chart_Reference_initialise(&first);
  if (Edr_Chart_Reference_createFromString(text.data(), length, &first) == 0) {
    // A cell keeps its row and column in the second and fourth coordinates, a range in all eight.
    const int32_t *k = first.coordinates;
    const bool range = first.kind == Edr_Chart_Reference_Range || first.kind == Edr_Chart_Reference_DeletedRange;
    for (int i = 0; i < (range ? 8 : 4); i += 2) {
      const int32_t limit = range ? (i < 4 ? Edr_Chart_Reference_MaxRow : Edr_Chart_Reference_MaxColumn)
                                  : (i == 0 ? Edr_Chart_Reference_MaxRow : Edr_Chart_Reference_MaxColumn);
      if ((k[i] != 0 && k[i] != 1) || k[i + 1] < 0 || k[i + 1] > limit) std::abort();
    }
    if (first.sheet == nullptr || first.kind < Edr_Chart_Reference_Cell || first.kind > Edr_Chart_Reference_DeletedRange)
      std::abort();
    Edr_Chart_Reference again;
    Edr_Chart_Reference_initialise(&again);
    if (Edr_Chart_Reference_createFromString(text.data(), length, &again) != 0 || again.kind != first.kind ||
        std::memcmp(again.coordinates, first.coordinates, sizeof first.coordinates) != 0)
      std::abort();
    Edr_Chart_Reference_finalise(&again);
  } else if (first.sheet != nullptr || first.kind != Edr_Chart_Reference_None) {
    std::abort();
  }
  Edr_Chart_Reference_finalise(&first);
  return 0;
}
