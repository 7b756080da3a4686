// Writing decoded pictures back out: a bitmap of b5g6r5 or r8g8b8x8 pixels as JPEG through the JPEG
// library, and as PNG through libpng with an optional 8-bit alpha bitmap or a palette, into a new buffer on
// the engine heap that the caller frees with Pal_Mem_free or into a file; and JPEG bytes in memory read back
// into a bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

struct Wasp_Bitmap;
struct Url;
struct File;
struct WenaxContext;

// Error codes.
constexpr long Jpeg_Err_NotWritable = 4611;  // the file opened for a JPEG cannot be written
constexpr long Jpeg_Err_Encode = 4612;        // the JPEG library failed while encoding
constexpr long Jpeg_Err_Decode = 4613;        // the JPEG library failed while decoding, or no rows
constexpr long PngCreate_Err_Library = 20480;  // libpng could not be set up or raised an error
constexpr long PngCreate_Err_Format = 20481;   // the colour bitmap is not in pixel format 6 or 9
constexpr long PngCreate_Err_Palette = 20482;  // a palette without entries, indices or count

// The first buffer of a JPEG, which doubles as the encoder fills it; and the first buffer of a PNG.
constexpr size_t Jpeg_FirstOutputBuffer = 512;
constexpr size_t PngCreate_FirstOutputBuffer = 4096;
// The quality at which pictures are handed out as JPEG, and at which they are written to files.
constexpr int32_t Jpeg_ExportQuality = 90;
constexpr int32_t Jpeg_FileQuality = 50;
// Files are written in pieces of at most this many bytes.
constexpr size_t Encode_FilePiece = 4096;

// The JPEG of the bitmap (pixel format 9 read as RGBX, 6 and its twin 3 as RGB565) at the quality (0 to
// 100), baseline tables and the fast integer transform; 16 for missing arguments, 4612 for another pixel
// format or a library failure. The outputs are null and 0 on failure; an empty output is no buffer.
long Jpeg_fromBitmap(const Wasp_Bitmap *bitmap, uint8_t **buffer, size_t *length, int32_t quality);

// The JPEG of the bitmap at quality 50 written to the file at the URL, opened for writing from its start:
// 0, the encoder's code, 4611 when the file cannot be opened for writing, or the file layer's codes.
long Jpeg_writeBitmap(const Wasp_Bitmap *bitmap, const Url *url, WenaxContext *ctx);

// JPEG bytes in memory decoded with the fast integer transform into a new b5g6r5 bitmap at 72 dots per
// inch: 8 for a null argument, 4613 when decoding fails (running out of data is a failure here) or the
// bitmap has no rows, or the bitmap's own error. On failure the output is null.
long Jpeg_toBitmap(const uint8_t *data, size_t length, Wasp_Bitmap **bitmap);

// The PNG writer's start and end: nothing to set up.
long PngCreate_initialise(void);
void PngCreate_finalise(void);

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

// As PngCreate_waspBitmapToPngMem, written to an open file in pieces of at most 4,096 bytes; a failing
// write is a libpng error (20480).
long PngCreate_waspBitmapToPngFile(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha, File *file,
                                   const PngCreate_Palette *palette);
