// The BMP decoder: Windows bitmap files with every information header size, palettes, 16-, 24- and 32-bit
// pixels, bit fields and run-length coding, into one colour bitmap in the preferred pixel format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoder.h"

struct WenaxContext;
struct EStream;
struct Wasp_Pixel_ConvRgbx;

// A new table (owned by the registry once registered); null when memory runs out.
Image_DecoderOps *Image_Bmp_getDecoder(void);
long Image_Bmp_initialise(WenaxContext *ctx);
void Image_Bmp_finalise(Image_DecoderOps *ops);
long Image_Bmp_recognise(int32_t *score, Image_EventFn eventFn, void *eventData, const uint8_t *bytes, size_t length,
                         uint32_t flags);
long Image_Bmp_getDimensions(WenaxContext *ctx, void *instanceData, EStream *stream, Image_DecodeContext *dc,
                             Image_EventFn eventFn, void *eventData);
long Image_Bmp_convert(WenaxContext *ctx, void *contextData, void *instanceData, EStream *stream,
                       Image_DecodeContext *dc, Image_ConvertParams *params);
uint32_t Image_Bmp_formatInfo(void);

// A palette entry and a row-buffer pixel: red, green, blue and a byte that is not read.
struct Bmp_Rgbx {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t unused;
};

// The bit-field masks with their shifts: right to the lowest set bit, then left by 8 minus the run of set
// bits there (negative for runs wider than 8 bits, which keep their top 8 bits).
struct Bmp_Masks {
  uint32_t mask[3];  // red, green, blue
  int32_t right[3];
  int32_t left[3];
};
void Bmp_Masks_prepare(Bmp_Masks *masks);

// Row expanders: count pixels of the file row into the row buffer. The palette has 2^bits entries.
void Bmp_processRow_palette1(const uint8_t *fileRow, const Bmp_Rgbx *palette, Bmp_Rgbx *buffer, size_t count);
void Bmp_processRow_palette4(const uint8_t *fileRow, const Bmp_Rgbx *palette, Bmp_Rgbx *buffer, size_t count);
void Bmp_processRow_palette8(const uint8_t *fileRow, const Bmp_Rgbx *palette, Bmp_Rgbx *buffer, size_t count);
void Bmp_processRow_16_b5g5r5x1(const uint8_t *fileRow, const Bmp_Rgbx *palette, Bmp_Rgbx *buffer, size_t count);
void Bmp_processRow_24(const uint8_t *fileRow, const Bmp_Rgbx *palette, Bmp_Rgbx *buffer, size_t count);
void Bmp_processRow_32(const uint8_t *fileRow, const Bmp_Rgbx *palette, Bmp_Rgbx *buffer, size_t count);
void Bmp_Bitfield_16(const uint8_t *fileRow, const Bmp_Masks *masks, Bmp_Rgbx *buffer, size_t count);
void Bmp_Bitfield_32(const uint8_t *fileRow, const Bmp_Masks *masks, Bmp_Rgbx *buffer, size_t count);

// What the three row decoders share: the rows' destination and order.
struct Bmp_Rows {
  EStream *stream;  // the bufferable stream over the file
  Image_DecodeContext *dc;
  int32_t width;
  int32_t height;
  Bmp_Rgbx *buffer;  // width pixels
  const Bmp_Rgbx *palette;
  const Bmp_Masks *masks;
  const Wasp_Pixel_ConvRgbx *converter;
  uint64_t rowBytes;  // the file's padded row
  uint8_t *colourRow;
  int64_t colourStride;
  uint8_t *alphaRow;  // null without an alpha bitmap
  int64_t alphaStride;
  int bottomUp;  // the file's rows run from the bottom of the picture
  int32_t bits;
};
long Image_Bmp_decodeUncompressed(Bmp_Rows *rows);
long Image_Bmp_decodeRle(Bmp_Rows *rows);
long Image_Bmp_decodeBitfield(Bmp_Rows *rows);
