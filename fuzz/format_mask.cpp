// Fuzz target of input-format masks: the first byte picks the required value, the rest is UTF-16 text, a
// mask and an input separated by the first zero unit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "edr/style.h"
#include "markup/formatdata.h"
#include "pal/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  static constexpr uint16_t kRequired[] = {0, Edr_Style_PropertyValue_False, Edr_Style_PropertyValue_True};
  const uint16_t required = kRequired[data[0] % 3];
  const bool absentInput = (data[0] & 0x80) != 0;
  std::vector<char16_t> units((size - 1) / 2 + 2, 0);
  for (size_t i = 0; 2 + 2 * i < size; i++)
    units[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
  // The mask runs to the first zero unit, the input from there to the next.
  size_t split = 0;
  while (units[split] != 0) split++;
  const char16_t *input = split + 1 < units.size() ? units.data() + split + 1 : units.data() + split;
  Xhtml_FormatData *record = nullptr;
  if (Xhtml_FormatData_create(units.data(), required, &record) != 0) return 0;
  Xhtml_FormatData_validateInput(&record, absentInput ? nullptr : input);
  int32_t kind = 0;
  char16_t *mask = nullptr;
  if (Xhtml_FormatData_getFormatSpec(&record, &kind, &mask) == 0) Pal_Mem_free(mask);
  Xhtml_FormatData_destroy(record);
  return 0;
}
