// Bitmaps: a rectangle of pixels in one of eleven numbered pixel formats, with a row stride, a resolution
// and a rotation.
#pragma once

#include <cstdint>

struct Wasp_Bitmap {
  int32_t width;
  int32_t height;
  int32_t stride;   // bytes from one row's start to the next; negative after Wasp_Bitmap_quickFlipY
  uint8_t *pixels;  // the first byte of the top row
  int32_t ownsPixels;
  int32_t format;
  int32_t resolution;  // dots per inch
  // How the stored pixels are turned against the view callers give positions in: 0; 1 a quarter turn
  // counter-clockwise; 2 a half turn; -1 a quarter turn clockwise.
  int32_t rotation;
};
