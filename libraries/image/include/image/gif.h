// The GIF decoder: GIF87a and GIF89a files, their colour tables, extensions and LZW-coded images, decoded
// into one colour bitmap and an 8-bit alpha bitmap, with the state that lets a decode resume image by
// image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoder.h"

struct WenaxContext;
struct EStream;
struct Wasp_Bitmap;
struct Wasp_Pixel_ConvRgb;
struct Image_AnimFrame;

constexpr long Gif_Err_PixelFormat = 8705;  // the preferred pixel format is neither 16 nor 32 bits
constexpr long Gif_Err_CodeSize = 8706;     // an LZW minimum code size of 0 or above 9
constexpr long Gif_Err_NoColours = 8707;    // an image without a local table in a file without a global one
constexpr long Gif_Err_Signature = 8708;    // not a GIF signature
constexpr long Gif_Err_Truncated = 8709;    // the data end inside a block
constexpr long Gif_Err_Block = 8710;        // a byte that starts no known block while looking for the size
constexpr long Gif_Err_ZeroSize = 8711;     // an image of width or height 0

// Decoder states.
enum : int32_t { Gif_State_Start = 0, Gif_State_Still = 1, Gif_State_Animating = 2, Gif_State_Waiting = 3,
                 Gif_State_Done = 4 };

// What graphic control extension says of one image.
struct Gif_Control {
  int32_t seen;
  uint8_t packed;
  uint16_t delay;  // hundredths of a second
  int32_t transparent;  // -1 none
  int32_t disposal;
};

struct Gif_Context;
typedef long (*Gif_RowFn)(Gif_Context *g, const uint8_t *pixels, int32_t count);
typedef void (*Gif_RowWriter)(Gif_Context *g, const uint8_t *pixels, int32_t count, uint8_t *colour,
                              uint8_t *alpha);

struct Gif_Context {
  EStream *stream;
  Image_DecodeContext *dc;
  uint32_t dataStart;  // just after the header and the global colour table
  // LZW state.
  uint8_t codeSize;
  uint16_t clearCode;
  uint16_t endCode;
  uint8_t blockLeft;  // bytes left in the current data sub-block
  uint8_t bitsLeft;   // bits held in the bit buffer
  uint32_t bitBuffer;  // bits read and not yet used, least significant first
  uint8_t block[255];
  const uint8_t *blockPtr;
  int32_t blockEnded;  // a zero-length sub-block ended the image data
  Gif_RowFn rowFn;
  Gif_RowWriter rowWriter;
  // The logical screen.
  uint16_t screenWidth, screenHeight;
  uint8_t screenPacked;
  int32_t background;
  uint8_t aspect;
  uint8_t globalBits;  // 0 none
  uint8_t *globalTable;
  // The current image and the one before it.
  uint16_t width, height, left, top;
  uint16_t prevWidth, prevHeight, prevLeft, prevTop;
  uint8_t tableBits;
  uint8_t *localTable;
  uint8_t imagePacked;
  int32_t interlaced;
  Gif_Control control;
  Gif_Control prevControl;
  // Frames of an animation.
  Image_AnimFrame *frame, *prevFrame;
  Wasp_Bitmap *frameColour, *frameAlpha;
  Wasp_Bitmap *prevFrameColour, *prevFrameAlpha;
  int32_t loops;
  // The row writers' target.
  uint8_t *colourPixels;
  int32_t colourStride;
  uint8_t *alphaPixels;
  int32_t alphaStride;
  uint16_t row;
  int32_t pass;
  int32_t transparent;
  uint8_t palette[256 * 4];  // the colour table in the target pixel format
  const Wasp_Pixel_ConvRgb *converter;
  const uint8_t *table;
  int32_t alphaNeeded;
  int32_t wantAlpha;
  int32_t version89a;
  int32_t loopLimit;
  int32_t loopSetting;
  int32_t nextDue;  // milliseconds
  int32_t state;
  int32_t pendingSeparator;
  int32_t fixedDelay;
  uint8_t scratch[260];
  // Where the state was left between blocks: a garbage byte kept for the next turn.
  int32_t pendingByte;
};

Image_DecoderOps *Image_Gif_getDecoder(void);
long Image_Gif_initialise(WenaxContext *ctx);
void Image_Gif_finalise(Image_DecoderOps *ops);
long Image_Gif_recognise(int32_t *score, Image_EventFn eventFn, void *eventData, const uint8_t *bytes, size_t length,
                         uint32_t flags);
long Image_Gif_initialiseContext(WenaxContext *ctx, Image_DecodeContext *dc, uint32_t flags, void **context);
void Image_Gif_finaliseContext(Image_DecodeContext *dc, void *context);
long Image_Gif_getDimensions(WenaxContext *ctx, void *instanceData, EStream *stream, Image_DecodeContext *dc,
                             Image_EventFn eventFn, void *eventData);
long Image_Gif_convert(WenaxContext *ctx, void *context, void *instanceData, EStream *stream, Image_DecodeContext *dc,
                       Image_ConvertParams *params);
long Image_Gif_animCtrl(WenaxContext *ctx, void *context, Image_DecodeContext *dc, uint32_t *command);
uint32_t Image_Gif_formatInfo(void);

// Stream helpers: the stream's last error, or 8709 when the data end without one.
long Image_Gif_Stream_getByte(EStream *stream, uint8_t *byte);
long Image_Gif_Stream_getBlock(EStream *stream, uint8_t *dst, size_t n);
long Image_Gif_Stream_skipBlock(EStream *stream, size_t n);
long Image_Gif_Stream_bufferAll(EStream *stream);
long Image_Gif_skipExtension(EStream *stream);

long Image_Gif_Lzw_decoder(Gif_Context *g, int32_t width);
long Image_Gif_getCode(Gif_Context *g, uint16_t *code);
void Image_Gif_clipFrameToScreen(const Gif_Context *g, int32_t x, int32_t y, int32_t *width, int32_t *height);

long Image_Gif_line(Gif_Context *g, const uint8_t *pixels, int32_t count);
long Image_Gif_interlacedLine(Gif_Context *g, const uint8_t *pixels, int32_t count);
long Image_Gif_interlacedLineNotFirst(Gif_Context *g, const uint8_t *pixels, int32_t count);

// Row writers: pixels are palette indices; colour and alpha point at the row's first pixel.
void Image_Gif_line_16(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_line_32(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_maskedLine_16(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_maskedLine_32(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_maskedLineNoPrev_16(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_maskedLineNoPrev_32(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_lineNoMask_16(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_lineNoMask_32(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_maskedLineNoMask_16(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_maskedLineNoMask_32(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_maskedLineNoPrevNoMask_16(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
void Image_Gif_maskedLineNoPrevNoMask_32(Gif_Context *, const uint8_t *, int32_t, uint8_t *, uint8_t *);
