// Greyscale: the grey effect of figure fills (fixed weights 77, 150 and 29 of 256, with an optional
// desaturation level), and the Grey converter that turns a whole b5g6r5 bitmap grey with adjustable
// weights in 65536ths through lookup tables.
#pragma once

#include "wasp/bitmap.h"

#include <cstdint>

// The grey effect's filters; data is null or a pointer to an i32 level (0 full grey, 1 to 256 keeps
// level/256 of the colour).
void grey_r8g8b8x8_c(const void *input, int32_t stride, void *data, int32_t x, int32_t y, int32_t width, int32_t rows,
                     void *output, int32_t outputStride);
void Wasp_Filter_grey_b5g6r5_b_thru(const void *input, int32_t inputStride, void *data, int32_t x, int32_t y,
                                    int32_t width, int32_t rows, void *output, int32_t outputStride);
void Wasp_Filter_grey_b5g6r5_b_in_place(void *buffer, int32_t stride, void *data, int32_t x, int32_t y, int32_t width,
                                        int32_t rows);
void Wasp_Filter_desaturate_b5g6r5_b_thru(const void *input, int32_t inputStride, void *data, int32_t x, int32_t y,
                                          int32_t width, int32_t rows, void *output, int32_t outputStride);
void Wasp_Filter_desaturate_b5g6r5_b_in_place(void *buffer, int32_t stride, void *data, int32_t x, int32_t y,
                                              int32_t width, int32_t rows);

constexpr uint32_t Grey_TablesStale = 1;  // bit 0 of the flags

struct Grey;
typedef void (*Grey_ConvertFn)(const Grey *grey, const Wasp_Bitmap *source, Wasp_Bitmap *destination);

struct Grey {
  uint32_t flags;
  int32_t red;  // weights in 65536ths
  int32_t green;
  int32_t blue;
  uint32_t redTable[32];
  uint32_t greenTable[64];
  uint32_t blueTable[32];
  uint16_t greyPixels[64];
  Grey_ConvertFn convert;
};

// 16 for a null out-pointer, 1 when memory runs out.
long Grey_create(Grey **grey);
void Grey_set(Grey *grey, int32_t red, int32_t green, int32_t blue);
// 16 for a null argument, 8 for bitmaps that differ in size or format, 264 for a format other than b5g6r5;
// source and destination may be the same bitmap.
long Grey_bitmap(Grey *grey, const Wasp_Bitmap *source, Wasp_Bitmap *destination);
void Grey_destroy(Grey *grey);
void Grey_prepare_b5g6r5(Grey *grey);
void Grey_b5g6r5(const Grey *grey, const Wasp_Bitmap *source, Wasp_Bitmap *destination);
void Grey_b5g6r5_clamped(const Grey *grey, const Wasp_Bitmap *source, Wasp_Bitmap *destination);
