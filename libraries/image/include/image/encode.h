// Writing decoded pictures back out: a bitmap of b5g6r5 or r8g8b8x8 pixels as JPEG through the JPEG
// library, and as PNG through libpng with an optional 8-bit alpha bitmap or a palette, both into a new
// buffer on the engine heap that the caller frees with Pal_Mem_free.
#pragma once

#include <cstddef>
#include <cstdint>

struct Wasp_Bitmap;

// Error codes.
constexpr long Jpeg_Err_Encode = 4612;        // the JPEG library failed while encoding
constexpr long PngCreate_Err_Library = 20480;  // libpng could not be set up or raised an error
constexpr long PngCreate_Err_Format = 20481;   // the colour bitmap is not in pixel format 6 or 9
constexpr long PngCreate_Err_Palette = 20482;  // a palette without entries, indices or count

// The first buffer of a JPEG, which doubles as the encoder fills it; and the first buffer of a PNG.
constexpr size_t Jpeg_FirstOutputBuffer = 512;
constexpr size_t PngCreate_FirstOutputBuffer = 4096;
// The quality at which pictures are handed out as JPEG.
constexpr int32_t Jpeg_ExportQuality = 90;

// The JPEG of the bitmap (pixel format 9 read as RGBX, 6 and its twin 3 as RGB565) at the quality (0 to
// 100), baseline tables and the fast integer transform; 16 for missing arguments, 4612 for another pixel
// format or a library failure. The outputs are null and 0 on failure; an empty output is no buffer.
long Jpeg_fromBitmap(const Wasp_Bitmap *bitmap, uint8_t **buffer, size_t *length, int32_t quality);

// An indexed picture: count entries of three bytes (red, green, blue) and one index byte per pixel in rows
// of the picture's width.
struct PngCreate_Palette {
  const uint8_t *entries;
  const uint8_t *indices;
  int32_t count;
};

// The PNG of the colour bitmap (pixel format 6, its twin 3, or 9), with the alpha bitmap's bytes as its
// alpha channel when one is given, or as an indexed picture with the palette; eight bits a sample, the
// bitmap's resolution as pHYs, compression level 9. 1 out of memory, or the codes above; on failure the
// outputs are null and 0.
long PngCreate_waspBitmapToPngMem(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha, uint8_t **buffer,
                                  size_t *length, const PngCreate_Palette *palette);

// The pHYs value of a resolution in dots per inch: pixels per metre, truncated, plus one when the fraction
// is at least 0.1.
uint32_t PngCreate_pixelsPerMetre(int32_t resolution);
