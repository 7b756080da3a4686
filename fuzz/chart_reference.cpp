// The chart reference parser over arbitrary formula texts, each byte one code unit: a text that parses gives
// a record within the largest sheet, which writes back as a text that parses into the same record and, for a
// text in its written form (no NUL, no row number with a leading zero), as the text itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chart/references.h"
#include "pal/mem.h"

namespace {

// True for a text the writer would give back unchanged: no NUL, and no row number after the "!" that starts
// with a zero.
bool isWrittenForm(const std::vector<char16_t> &text) {
  if (std::find(text.begin(), text.end(), u'\0') != text.end()) return false;
  auto at = std::find(text.begin(), text.end(), u'!');
  for (; at != text.end(); ++at) {
    const bool digit = *at >= u'0' && *at <= u'9';
    const bool first = at == text.begin() || !(at[-1] >= u'0' && at[-1] <= u'9');
    if (digit && first && *at == u'0') return false;
  }
  return true;
}

}  // namespace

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
    if (first.sheet == nullptr || first.kind < Edr_Chart_Reference_Cell ||
        first.kind > Edr_Chart_Reference_DeletedRange)
      std::abort();
    Edr_Chart_Reference again;
    Edr_Chart_Reference_initialise(&again);
    if (Edr_Chart_Reference_createFromString(text.data(), length, &again) != 0 || again.kind != first.kind ||
        std::memcmp(again.coordinates, first.coordinates, sizeof first.coordinates) != 0)
      std::abort();
    Edr_Chart_Reference_finalise(&again);

    char16_t *written = nullptr;
    if (Edr_Chart_Reference_convertToString(&first, &written) != 0) std::abort();
    const int32_t writtenLength = static_cast<int32_t>(std::char_traits<char16_t>::length(written));
    Edr_Chart_Reference reread;
    Edr_Chart_Reference_initialise(&reread);
    if (Edr_Chart_Reference_createFromString(written, writtenLength, &reread) != 0 || reread.kind != first.kind ||
        std::memcmp(reread.coordinates, first.coordinates, sizeof first.coordinates) != 0)
      std::abort();
    Edr_Chart_Reference_finalise(&reread);
    if (isWrittenForm(text) && std::u16string_view(written, writtenLength) != std::u16string_view(text.data(), size))
      std::abort();
    Pal_Mem_free(written);
  } else if (first.sheet != nullptr || first.kind != Edr_Chart_Reference_None) {
    std::abort();
  }
  Edr_Chart_Reference_finalise(&first);
  return 0;
}
