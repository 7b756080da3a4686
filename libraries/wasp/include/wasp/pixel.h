// Pixel and format conversion: decoder-side converters from 8-bit RGB, RGBX, RGBA and BGRA rows, whole
// bitmap conversion, b5g6r5 rows to packed RGB for PDF images, and the ordered-dither tables.
//
// Conversions to fewer bits keep each channel's top bits. Conversions to more bits replicate the top bits
// into the low ones, so that a full channel stays full (b5g6r5 0xFFFF is 255, 255, 255 in r8g8b8x8).
#pragma once

#include <array>
#include <cstdint>

struct WenaxContext;
struct Wasp_Bitmap;

// A converted pixel: the format it is in, then the pixel.
struct Wasp_Pixel_Value {
  int32_t format;
  int32_t pixel;
};

// An RGB value carries red in bits 0-7, green in 8-15 and blue in 16-23.
typedef void (*Wasp_Pixel_ValueConverter)(uint32_t rgb, Wasp_Pixel_Value *out);
// Rows of count pixels (nothing for a count of 0 or less); source and destination may be the same row.
typedef void (*Wasp_Pixel_RowConverter)(const uint8_t *source, int32_t count, uint8_t *destination);
typedef void (*Wasp_Pixel_AlphaRowConverter)(const uint8_t *source, int32_t count, uint8_t *destination,
                                             uint8_t *alpha);

struct Wasp_Pixel_ConvRgb {
  int32_t format;
  Wasp_Pixel_ValueConverter value;
  Wasp_Pixel_RowConverter row;
};
struct Wasp_Pixel_ConvRgbx {
  Wasp_Pixel_RowConverter row;
};
struct Wasp_Pixel_ConvAlpha {
  Wasp_Pixel_AlphaRowConverter row;
};

extern const Wasp_Pixel_ConvRgb conv_rgb_b5g6r5, conv_rgb_r5g5b5x1, conv_rgb_b4g4r4x4, conv_rgb_r8g8b8x8;
extern const Wasp_Pixel_ConvRgbx conv_rgbx_b5g6r5, conv_rgbx_r5g5b5x1, conv_rgbx_b4g4r4x4, conv_rgbx_r8g8b8x8;
extern const Wasp_Pixel_ConvAlpha conv_rgba_b5g6r5_g8, conv_rgba_r5g5b5x1_g8, conv_rgba_b4g4r4x4_g8,
    conv_rgba_r8g8b8x8_g8, conv_bgra_b5g6r5_g8;

// The converter for a destination format (2, 3, 4, 6 or 9), or null. Alpha mode 1 (alpha into a separate
// g8 plane) is the only one; others give null. BGRA converts to b5g6r5 (3 and 6) only.
const Wasp_Pixel_ConvRgb *Wasp_Pixel_getConvRgb(WenaxContext *context, int32_t format);
const Wasp_Pixel_ConvRgbx *Wasp_Pixel_getConvRgbx(WenaxContext *context, int32_t format);
const Wasp_Pixel_ConvAlpha *Wasp_Pixel_getConvRgba(WenaxContext *context, int32_t format, int32_t alphaMode);
const Wasp_Pixel_ConvAlpha *Wasp_Pixel_getConvBgra(WenaxContext *context, int32_t format, int32_t alphaMode);

void Wasp_Pixel_convertValueRgb(const Wasp_Pixel_ConvRgb *converter, uint32_t rgb, Wasp_Pixel_Value *out);
// One row converter call per row, both pointers advancing by their byte strides (0 converts one row again).
void Wasp_Pixel_convertBlockRgb(const Wasp_Pixel_ConvRgb *converter, const uint8_t *source, int32_t sourceStride,
                                int32_t width, int32_t rows, uint8_t *destination, int32_t destinationStride);
void Wasp_Pixel_convertBlockRgbx(const Wasp_Pixel_ConvRgbx *converter, const uint8_t *source, int32_t sourceStride,
                                 int32_t width, int32_t rows, uint8_t *destination, int32_t destinationStride);
void Wasp_Pixel_convertBlockRgba(const Wasp_Pixel_ConvAlpha *converter, const uint8_t *source, int32_t sourceStride,
                                 int32_t width, int32_t rows, uint8_t *destination, int32_t destinationStride,
                                 uint8_t *alpha, int32_t alphaStride);
void Wasp_Pixel_convertBlockBgra(const Wasp_Pixel_ConvAlpha *converter, const uint8_t *source, int32_t sourceStride,
                                 int32_t width, int32_t rows, uint8_t *destination, int32_t destinationStride,
                                 uint8_t *alpha, int32_t alphaStride);

// The value and row converters behind the records.
void Wasp_Pixel_convertValueRgb_b5g6r5(uint32_t rgb, Wasp_Pixel_Value *out);
void Wasp_Pixel_convertValueRgb_r5g5b5x1(uint32_t rgb, Wasp_Pixel_Value *out);
void Wasp_Pixel_convertValueRgb_b4g4r4x4(uint32_t rgb, Wasp_Pixel_Value *out);
void Wasp_Pixel_convertValueRgb_r8g8b8x8(uint32_t rgb, Wasp_Pixel_Value *out);
void Wasp_Pixel_convertRowRgb_b5g6r5(const uint8_t *s, int32_t n, uint8_t *d);
void Wasp_Pixel_convertRowRgb_r5g5b5x1(const uint8_t *s, int32_t n, uint8_t *d);
void Wasp_Pixel_convertRowRgb_b4g4r4x4(const uint8_t *s, int32_t n, uint8_t *d);
void Wasp_Pixel_convertRowRgb_r8g8b8x8(const uint8_t *s, int32_t n, uint8_t *d);
void Wasp_Pixel_convertRowRgbx_b5g6r5(const uint8_t *s, int32_t n, uint8_t *d);
void Wasp_Pixel_convertRowRgbx_r5g5b5x1(const uint8_t *s, int32_t n, uint8_t *d);
void Wasp_Pixel_convertRowRgbx_b4g4r4x4(const uint8_t *s, int32_t n, uint8_t *d);
void Wasp_Pixel_convertRowRgbx_r8g8b8x8(const uint8_t *s, int32_t n, uint8_t *d);
void Wasp_Pixel_convertRowRgba_b5g6r5_g8(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a);
void Wasp_Pixel_convertRowRgba_r5g5b5x1_g8(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a);
void Wasp_Pixel_convertRowRgba_b4g4r4x4_g8(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a);
void Wasp_Pixel_convertRowRgba_r8g8b8x8_g8(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a);
void Wasp_Pixel_convertRowBgra_b5g6r5_g8(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a);

// A new bitmap of the source in the format (rotation 0), and for a b5g5r5a1 source an alpha bitmap when one
// is asked for and some pixel is transparent (else null). 272 for a pair without a converter.
long Wasp_Bitmap_convertFormat(const Wasp_Bitmap *source, int32_t format, Wasp_Bitmap **out, Wasp_Bitmap **outAlpha);
// The rows of whole-bitmap conversion; the b5g5r5a1 one returns 1 when a pixel of the row is transparent.
void Wasp_Bitmap_convertRow_b5g6r5_b4g4r4x4(const uint8_t *s, uint8_t *d, uint8_t *alpha, int32_t n);
void Wasp_Bitmap_convertRow_b5g6r5_r8g8b8x8(const uint8_t *s, uint8_t *d, uint8_t *alpha, int32_t n);
void Wasp_Bitmap_convertRow_r8g8b8x8_b5g6r5(const uint8_t *s, uint8_t *d, uint8_t *alpha, int32_t n);
int Wasp_Bitmap_convertRow_b5g5r5a1_b5g6r5(const uint8_t *s, uint8_t *d, uint8_t *alpha, int32_t n);
// Grey planes: width grey bytes per row at the grey stride, from bit-replicated channels weighted by 16-bit
// fractions that sum to 65536 (white gives 255).
void Wasp_Bitmap_convert_b5g6r5_to_g8(const uint8_t *source, int32_t sourceStride, uint8_t *grey, int32_t greyStride,
                                      int32_t width, int32_t rows, int32_t redWeight, int32_t greenWeight,
                                      int32_t blueWeight);
void Wasp_Bitmap_convert_b5g5r5x1_to_g8(const uint8_t *source, int32_t sourceStride, uint8_t *grey, int32_t greyStride,
                                        int32_t width, int32_t rows, int32_t redWeight, int32_t greenWeight,
                                        int32_t blueWeight);

// b5g6r5 rows to 3 bytes per pixel (red, green, blue) through the two expansion tables.
extern const std::array<uint8_t, 32> pixblock_565_888_lut5;
extern const std::array<uint8_t, 64> pixblock_565_888_lut6;
void Wasp_Pixel_convertBlock_b5g6r5_r8g8b8(const uint8_t *source, uint8_t *destination, int32_t sourceStride,
                                           int32_t width, int32_t rows, int32_t destinationStride);

// The ordered-dither tables: 1,024 entries, (row y, column x) at y × 32 + x, each the matrix value packed
// for the spread pixel words of a format.
using Wasp_DitherTable = std::array<uint32_t, 1024>;
extern const Wasp_DitherTable Wasp_DitherTable_b5g6r5;
extern const Wasp_DitherTable big_dither;
extern const Wasp_DitherTable Scaler_b5g6r5_ditherTable;
extern const Wasp_DitherTable Wasp_DitherTable_r5g5b5x1;
extern const Wasp_DitherTable Scaler_b4g4r4x4_ditherTable;
const uint32_t *Wasp_Table_getDither_b5g6r5(void);
const uint32_t *Wasp_Table_getDither_r5g5b5x1(void);
const uint32_t *Wasp_getDitherTable_b5g6r5(void);
const uint32_t *Scaler_b5g6r5_getDitherTable(void);
const uint32_t *Scaler_b4g4r4x4_getDitherTable(void);
