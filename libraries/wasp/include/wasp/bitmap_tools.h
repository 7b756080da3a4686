// Three small services over bitmaps: in-place reduction by powers of two, per-channel colour transforms,
// and the writer of 24-bit BMP files.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Url;
struct Wasp_Bitmap;

// Reduce a b5g6r5 or g8 buffer by 2^n in both directions, in place: block (bx, by) becomes the pixel at
// column bx of buffer row by × 2^n, the average of its pixels (rounded), so the reduced image lies in the
// same buffer with a row stride of 2^n × stride. Edge blocks average what they hold.
void Wasp_Bitmap_SubSampleInPlace_565_ByFactor(int32_t n, uint8_t *pixels, int32_t stride, int32_t width,
                                               int32_t height);
void Wasp_Bitmap_SubSampleInPlace_8_ByFactor(int32_t n, uint8_t *pixels, int32_t stride, int32_t width, int32_t height);
void Wasp_Bitmap_SubSampleInPlace_565_By2(uint8_t *pixels, int32_t stride, int32_t width, int32_t height);
void Wasp_Bitmap_SubSampleInPlace_565_By4(uint8_t *pixels, int32_t stride, int32_t width, int32_t height);
void Wasp_Bitmap_SubSampleInPlace_565_By8(uint8_t *pixels, int32_t stride, int32_t width, int32_t height);
void Wasp_Bitmap_SubSampleInPlace_8_By2(uint8_t *pixels, int32_t stride, int32_t width, int32_t height);
void Wasp_Bitmap_SubSampleInPlace_8_By4(uint8_t *pixels, int32_t stride, int32_t width, int32_t height);
void Wasp_Bitmap_SubSampleInPlace_8_By8(uint8_t *pixels, int32_t stride, int32_t width, int32_t height);

// Multipliers in 16.16 (65536 is 1.0), then offsets in 8.8 of an 8-bit level (256 adds one level).
struct Wasp_ColTrans {
  int32_t redMultiplier;
  int32_t greenMultiplier;
  int32_t blueMultiplier;
  int32_t alphaMultiplier;
  int32_t redOffset;
  int32_t greenOffset;
  int32_t blueOffset;
  int32_t alphaOffset;
};

// Copies the source through the transform into the destination: the colour channels of a b5g6r5
// destination, the alpha pair for a g8 one (where 0 stays 0); any other destination format, a source of
// another pixel size or a destination smaller than the source leaves the destination unchanged.
void Wasp_Bitmap_applyColTrans(Wasp_Bitmap *destination, const Wasp_Bitmap *source, const Wasp_ColTrans *transform);
void Wasp_ColTrans_apply565(Wasp_Bitmap *destination, const Wasp_Bitmap *source, const Wasp_ColTrans *transform);
void Wasp_ColTrans_apply8(Wasp_Bitmap *destination, const Wasp_Bitmap *source, const Wasp_ColTrans *transform);
// The mappings through a table of 128 entries (32 red, 64 green, 32 blue) or 256 entries.
void Wasp_ColTrans_565(const uint8_t *table, const uint8_t *source, uint8_t *destination, int32_t width, int32_t height,
                       int32_t sourceStride, int32_t destinationStride);
void Wasp_ColTrans_8(const uint8_t *table, const uint8_t *source, uint8_t *destination, int32_t width, int32_t height,
                     int32_t sourceStride, int32_t destinationStride);

// Writes the bitmap as a 24-bit BMP file (bottom row first). Formats 1, 2, 3, 4, 5, 6 and 9 are written;
// any other gives 264 before the file is opened. 273 for a file that would pass 4 GiB; otherwise 0 or the
// error of opening or writing the file, which is closed in every case.
long Wasp_Bitmap_writeBmp(const Wasp_Bitmap *bitmap, const Url *url, WenaxContext *context);
