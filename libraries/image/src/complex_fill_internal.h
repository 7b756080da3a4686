// What the cached fill bitmaps of every kind share: the image cache's lock held for a scope, the sameness
// of two positions' matrices, box tests and the header over a part of a cached bitmap.
#pragma once

#include <algorithm>
#include <cstdint>

#include "image/cache.h"
#include "image/complex_fill.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/pixel.h"
#include "wasp/transform.h"

namespace complex_fill {

inline int32_t clampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The image cache's mutex, held while the object lives.
class CacheLock {
 public:
  explicit CacheLock(WenaxContext *ctx) : ctx_(ctx) { ImageCache_mutexLock(ctx_); }
  ~CacheLock() { ImageCache_mutexUnlock(ctx_); }
  CacheLock(const CacheLock &) = delete;
  CacheLock &operator=(const CacheLock &) = delete;

 private:
  WenaxContext *ctx_;
};

// Whether the handle's bitmap was made under the same matrix (its translation aside).
inline bool sameMatrix(const ComplexFill_CacheHandle *h, const Wasp_Transform &t) {
  return h->a == t.a && h->b == t.b && h->c == t.c && h->d == t.d;
}

// Records in the handle the position its bitmap is made for: the matrix with its translation and the box.
inline void setPosition(ComplexFill_CacheHandle *h, const Wasp_Transform &t, int32_t x, int32_t y, int32_t width,
                        int32_t height) {
  h->a = t.a;
  h->b = t.b;
  h->c = t.c;
  h->d = t.d;
  h->tx = t.tx;
  h->ty = t.ty;
  h->x = x;
  h->y = y;
  h->width = width;
  h->height = height;
}

inline bool within(const BoundingBox &inner, const BoundingBox &outer) {
  return BoundingBox_isBoxInside(&outer, &inner) != 0;
}

// A header over the part of a cached bitmap, whose box is cachedBox, that the box part covers (inside it):
// rows of the cached bitmap count from its top edge.
inline long viewOfPart(const Wasp_Bitmap *cached, const BoundingBox &cachedBox, const BoundingBox &part,
                       int32_t width, int32_t height, Wasp_Bitmap **view) {
  const int64_t column = int64_t{part.x0} - cachedBox.x0, row = int64_t{cachedBox.y1} - part.y1;
  uint8_t *first = cached->pixels + row * cached->stride + column * Pixel_getSize(cached->format);
  return Wasp_Bitmap_createFromPaddedBlock(view, width, height, cached->format, ComplexFill_BitmapResolution, first,
                                           cached->stride);
}

}  // namespace complex_fill
