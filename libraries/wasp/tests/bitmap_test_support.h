// Helpers of the bitmap tests: owned bitmaps, pixel access by size, and filling with patterns.
#pragma once

#include "wasp/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace wasp_test {

// unique_ptr does not call its deleter for null, so a failed creation can be held as well. Once a
// raw pointer has been given to a BitmapPtr, it must not be destroyed by hand.
struct BitmapDeleter {
  void operator()(Wasp_Bitmap *b) const { Wasp_Bitmap_destroy(b); }
};
using BitmapPtr = std::unique_ptr<Wasp_Bitmap, BitmapDeleter>;

// EXPECT is used because ASSERT cannot appear in a function that returns a value. After a failure
// the test therefore carries on with whatever pointer create left.
inline BitmapPtr newBitmap(int32_t w, int32_t h, int32_t format, int32_t resolution = 96) {
  Wasp_Bitmap *b = nullptr;
  EXPECT_EQ(Wasp_Bitmap_create(&b, w, h, format, resolution), 0);
  return BitmapPtr(b);
}

// Coordinates are stored ones, with row 0 first in memory; rotation is ignored and nothing is
// range-checked. Bytes are joined lowest first, so 0x34, 0x12 reads as 0x1234.
inline uint32_t pixelAt(const Wasp_Bitmap *b, int32_t x, int32_t y) {
  const uint8_t *p = b->pixels + int64_t{y} * b->stride + int64_t{x} * pix_sizes[b->format];
  uint32_t v = 0;
  for (int i = 0; i < pix_sizes[b->format]; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

inline void setPixel(Wasp_Bitmap *b, int32_t x, int32_t y, uint32_t v) {
  uint8_t *p = b->pixels + int64_t{y} * b->stride + int64_t{x} * pix_sizes[b->format];
  for (int i = 0; i < pix_sizes[b->format]; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A value that differs for every pixel, within the pixel's size.
inline uint32_t patternValue(int32_t x, int32_t y, int size) {
  // The cast comes before the large multiplication, so that it wraps as unsigned arithmetic.
  // Smaller pixels take the top bits of the product, where the multiplication mixes best.
  uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729 + 13) * 2654435761u;
  return size == 4 ? v : size == 2 ? (v >> 16) : (v >> 24);
}

inline BitmapPtr patterned(int32_t w, int32_t h, int32_t format) {
  BitmapPtr b = newBitmap(w, h, format);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) setPixel(b.get(), x, y, patternValue(x, y, pix_sizes[format]));
  return b;
}

// Whether two bitmaps show the same pixels.
inline bool samePixels(const Wasp_Bitmap *a, const Wasp_Bitmap *b) {
  // Pixel sizes are compared and not formats, so two different 2-byte formats can match. Rotation
  // and row padding are ignored.
  if (a->width != b->width || a->height != b->height || pix_sizes[a->format] != pix_sizes[b->format]) return false;
  for (int32_t y = 0; y < a->height; ++y)
    for (int32_t x = 0; x < a->width; ++x)
      if (pixelAt(a, x, y) != pixelAt(b, x, y)) return false;
  return true;
}

}  // namespace wasp_test
