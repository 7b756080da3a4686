// Embedded growable array of 64-bit values.
#include "pal/autoarray.h"

#include "pal/mem.h"

#include <cstdint>

namespace {

// Keeps 64-bit values in storage that grows on demand. Initialising allocates nothing; the first
// add obtains room for two values, later adds double it, and finalising frees it and leaves the
// record ready for reuse. A record must be initialised before its first add.
constexpr int32_t kFirstCapacity = 2;
constexpr int32_t kLargestCapacity = INT32_MAX / 2;

}  // namespace

int AutoArray_initialise(AutoArray *array) {
  if (array == nullptr) return 0;
  array->count = 0;
  array->capacity = 0;
  array->storage = nullptr;
  return 1;
}

int AutoArray_add(AutoArray *array, uint64_t value) {
  if (array == nullptr) return 0;
  if (array->count == 0) {
    auto *fresh = static_cast<uint64_t *>(Pal_Mem_calloc(kFirstCapacity, sizeof(uint64_t)));
    if (fresh == nullptr) return 0;
    // An owner that emptied the array by its count still had storage; it is not leaked.
    Pal_Mem_free(array->storage);
    array->storage = fresh;
    array->capacity = kFirstCapacity;
  } else if (array->count >= static_cast<uint32_t>(array->capacity)) {
    // Capacities run 2, 4, 8 and so on up to 2^30, where another doubling would overflow int32_t;
    // the add is then refused and the stored values stay.
    if (array->capacity > kLargestCapacity) return 0;
    int32_t capacity = array->capacity * 2;
    auto *grown = static_cast<uint64_t *>(Pal_Mem_realloc(array->storage, sizeof(uint64_t) * capacity));
    if (grown == nullptr) return 0;
    array->storage = grown;
    array->capacity = capacity;
  }
  array->storage[array->count++] = value;
  return 1;
}

void AutoArray_finalise(AutoArray *array) {
  if (array == nullptr) return;
  Pal_Mem_free(array->storage);
  AutoArray_initialise(array);
}
