// Embedded growable array of 64-bit values whose capacity doubles: 2, 4, 8 ...
#pragma once

#include <cstdint>

struct AutoArray {
  uint32_t count;
  int32_t capacity;
  uint64_t *storage;  // NULL while empty
};

// Return 1 for success and 0 for failure (a NULL array, or no memory for add).
int AutoArray_initialise(AutoArray *array);
int AutoArray_add(AutoArray *array, uint64_t value);
void AutoArray_finalise(AutoArray *array);
