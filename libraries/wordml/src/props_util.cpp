// Helpers of the property records and parsers.
#include "wordml/props_util.h"

#include "pal/mem.h"
#include "pal/veneers.h"

#include <cstring>
#include <limits>

// Copies text into Pal_Mem memory and reads 32-bit numbers from text; null text gives null or 0,
// and numbers beyond the range are held to its ends.
char *Wordml_strdup(const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  auto *copy = static_cast<char *>(Pal_Mem_malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

int32_t Wordml_readInt(const char *value) {
  if (value == nullptr) return 0;
  long v = Pal_strtol(value, nullptr, 0);
  // With a 64-bit long, 3000000000 becomes 2147483647 here, where a plain cast would wrap to a
  // negative number.
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

uint32_t Wordml_readUnsigned(const char *value) {
  if (value == nullptr) return 0;
  unsigned long v = Pal_strtoul(value, nullptr, 0);
  if (v > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}
