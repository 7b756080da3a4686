// Internals shared by the bitmap operations: sizes, row addressing and checked creation.
#pragma once

#include "wasp/bitmap.h"

#include <cstddef>
#include <cstdint>

namespace wasp {

inline bool formatValid(int32_t format) { return static_cast<uint32_t>(format) < Wasp_Format_Count; }

// The padded row size of width pixels of the format, or -1 when it passes 32 bits.
inline int64_t strideFor(int64_t width, int32_t format) {
  int64_t bytes = width * pix_sizes[format] + 3;
  if (bytes > INT32_MAX) return -1;
  return bytes & ~int64_t{3};
}

inline uint8_t *rowOf(const Wasp_Bitmap *b, int64_t row) { return b->pixels + row * static_cast<int64_t>(b->stride); }

}  // namespace wasp
