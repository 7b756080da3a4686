// Tiling: filling a target bitmap with a source bitmap repeated under an affine transform, plainly, mirrored
// (every second copy reflected), smoothed (bilinear b5g6r5) or as a nine-patch whose corners keep their size
// while its edges and centre repeat to fill a given layout size.
//
// Source coordinates u (across) and v (down from the source's first row) are signed 16.16 pixels. The
// transform maps source pixels to target pixels (null is the identity); its translation is in whole pixels. The origin
// packs the target-space point of the target's first pixel (its bottom-left one, y pointing up): x in the low 32 bits,
// y in the high 32 bits.
#pragma once

#include "wasp/types.h"

#include <cstdint>

struct Wasp_Bitmap;

// Borders and layout size of a nine-patch, in source pixels.
struct Wasp_NinePatch {
  uint32_t left;
  uint32_t right;
  uint32_t bottom;  // the border at the source's last rows
  uint32_t top;     // the border at the source's first rows
  uint32_t width;   // the layout's width
  uint32_t height;  // the layout's height
};

// Source and target must share a format of 1, 2 or 4 bytes per pixel. 0; 264 for another pixel size; 272
// when the formats differ; 8 for a missing argument, a source without pixels or of zero width or height, or
// a target stride that is negative or not a whole number of pixels. Nothing is written on an error. Every
// target row is written up to its stride, padding included.
long Wasp_Bitmap_tile(const Wasp_Bitmap *source, Wasp_Bitmap *target, const Wasp_Transform *transform, int64_t origin,
                      int32_t mirror, int32_t smooth);
// The same laid out as a nine-patch (8 as well for a missing record).
long Wasp_Bitmap_9patch(const Wasp_Bitmap *source, Wasp_Bitmap *target, const Wasp_Transform *transform, int64_t origin,
                        const Wasp_NinePatch *patch);
long doTile(const Wasp_Bitmap *source, Wasp_Bitmap *target, const Wasp_Transform *transform, int64_t origin,
            int32_t mirror, int32_t smooth, const Wasp_NinePatch *patch);
// Packs a target-space point for the origin arguments.
constexpr int64_t Wasp_Tile_origin(int32_t x, int32_t y) {
  return static_cast<int64_t>((uint64_t{static_cast<uint32_t>(y)} << 32) | static_cast<uint32_t>(x));
}

// The pixel loops. Each starts at the target's last row in memory and writes stride pixels per row towards
// the first row. The tiling loops take u in [0, period) and non-positive steps above -period, the period
// being the source size (twice that when mirrored); the nine-patch loops take any values.
void Wasp_tile_8bpp(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u, int64_t v,
                    int32_t width, int32_t sourceHeight, int64_t du, int64_t dv, int32_t sourceStride, int64_t rowU,
                    int64_t rowV);
void Wasp_tile_16bpp(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u, int64_t v,
                     int32_t width, int32_t sourceHeight, int64_t du, int64_t dv, int32_t sourceStride, int64_t rowU,
                     int64_t rowV);
void Wasp_tile_32bpp(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u, int64_t v,
                     int32_t width, int32_t sourceHeight, int64_t du, int64_t dv, int32_t sourceStride, int64_t rowU,
                     int64_t rowV);
void Wasp_tile_8bpp_triangle(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u,
                             int64_t v, int32_t width, int32_t sourceHeight, int64_t du, int64_t dv,
                             int32_t sourceStride, int64_t rowU, int64_t rowV);
void Wasp_tile_16bpp_triangle(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u,
                              int64_t v, int32_t width, int32_t sourceHeight, int64_t du, int64_t dv,
                              int32_t sourceStride, int64_t rowU, int64_t rowV);
void Wasp_tile_32bpp_triangle(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u,
                              int64_t v, int32_t width, int32_t sourceHeight, int64_t du, int64_t dv,
                              int32_t sourceStride, int64_t rowU, int64_t rowV);
void Wasp_tile_b5g6r5(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u, int64_t v,
                      int32_t width, int32_t sourceHeight, int64_t du, int64_t dv, int32_t sourceStride, int64_t rowU,
                      int64_t rowV);
void Wasp_tile_b5g6r5_triangle(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u,
                               int64_t v, int32_t width, int32_t sourceHeight, int64_t du, int64_t dv,
                               int32_t sourceStride, int64_t rowU, int64_t rowV);
void Wasp_tile_8bpp_9patch(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u, int64_t v,
                           int32_t width, int32_t sourceHeight, const Wasp_NinePatch *patch, int64_t du, int64_t dv,
                           int32_t sourceStride, int64_t rowU, int64_t rowV);
void Wasp_tile_16bpp_9patch(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u,
                            int64_t v, int32_t width, int32_t sourceHeight, const Wasp_NinePatch *patch, int64_t du,
                            int64_t dv, int32_t sourceStride, int64_t rowU, int64_t rowV);
void Wasp_tile_32bpp_9patch(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u,
                            int64_t v, int32_t width, int32_t sourceHeight, const Wasp_NinePatch *patch, int64_t du,
                            int64_t dv, int32_t sourceStride, int64_t rowU, int64_t rowV);
