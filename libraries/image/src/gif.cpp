// The GIF decoder: the header and colour tables, the extension blocks, and LZW-coded images written row
// by row into the colour and alpha bitmaps by one of twelve row writers.
//
// A decode resumes in the state where the last call stopped, so that the decoder can be called again image
// by image. A file with a second image becomes an animation: each frame starts as a copy of the picture
// composed so far, is drawn over with the next image and published at its due time; the rest of the file
// is decoded on the detached worker as frames come free, and the trailer rewinds while loops remain.
#include "image/gif.h"

#include <algorithm>
#include <cstring>

#include "fs/estream.h"
#include "image/anim.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image/subsystem.h"
#include "image_internal.h"
#include "pal/mem.h"
#include "wasp/bitmap.h"
#include "wasp/pixel.h"

namespace {

constexpr size_t kHeader = 13;
constexpr size_t kDescriptor = 9;
constexpr int32_t kMaxCodes = 4096;
// The LZW buffer besides the row: the prefix table (4096 × u16), the suffix table (4096 bytes) and the
// output stack (one more than the longest string).
constexpr size_t kLzwTables = 16385;
constexpr size_t kPrefixBytes = 2 * kMaxCodes;
constexpr size_t kSuffixBytes = kMaxCodes;

constexpr uint32_t kInfoAllFrames = 0x8;
constexpr uint32_t kInfoSynchronous = 0x1;
constexpr uint32_t kInfoInPlace = 0x80;  // the animation goes on in this pass, not on the detached worker
constexpr int32_t kAnimationFrames = 3;
constexpr int32_t kDisposeBackground = 2;
constexpr int32_t kDisposePrevious = 3;

// Interlaced rows: each pass's first row, its step and the block of rows one row stands for while the
// picture is still arriving.
constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};
constexpr int32_t kPassBlock[4] = {8, 4, 2, 1};

uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool signatureOk(const uint8_t *b) {
  return b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' && (b[4] == '7' || b[4] == '9') && b[5] == 'a';
}

void resetControl(Gif_Control *c) {
  c->seen = 0;
  c->packed = 0;
  c->delay = 0;
  c->transparent = -1;
  c->disposal = 0;
}

// A delay in hundredths as milliseconds; short delays play at a tenth of a second.
uint32_t delayMs(const Gif_Control &c) { return c.delay < 10 ? 100u : c.delay * 10u; }

void setTarget(Gif_Context *g, Wasp_Bitmap *colour, Wasp_Bitmap *alpha) {
  g->frameColour = colour;
  g->frameAlpha = alpha;
  g->colourPixels = colour->pixels;
  g->colourStride = colour->stride;
  g->alphaPixels = alpha != nullptr ? alpha->pixels : nullptr;
  g->alphaStride = alpha != nullptr ? alpha->stride : 0;
}

void keepAsPrevious(Gif_Context *g, Image_AnimFrame *f, Wasp_Bitmap *colour, Wasp_Bitmap *alpha) {
  g->prevFrame = f;
  g->prevFrameColour = colour;
  g->prevFrameAlpha = alpha;
}

void dropPrevious(Gif_Context *g) {
  if (g->prevFrame != nullptr) Image_Decoder_doneFrame(g->dc, g->prevFrame);
  keepAsPrevious(g, nullptr, nullptr, nullptr);
}

// ---- Row writers ----

enum class Mode { Line, Masked, MaskedNoPrev, LineNoMask, MaskedNoMask, MaskedNoPrevNoMask };

template <int Size, Mode M>
void writeRow(Gif_Context *g, const uint8_t *pixels, int32_t count, uint8_t *colour, uint8_t *alpha) {
  const int32_t t = g->transparent;
  if constexpr (M == Mode::Line || M == Mode::LineNoMask) {
    // Every pixel is drawn: the colours alone in the loop, the alpha row in one piece.
    for (int32_t i = 0; i < count; ++i)
      std::memcpy(colour + int64_t{i} * Size, g->palette + size_t{pixels[i]} * Size, Size);
    if constexpr (M == Mode::Line) std::memset(alpha, 255, static_cast<size_t>(count));
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t index = pixels[i];
    const bool clear = index == t;
    if constexpr (M == Mode::Masked || M == Mode::MaskedNoMask) {
      if (clear) continue;
    }
    std::memcpy(colour + int64_t{i} * Size, g->palette + size_t{index} * Size, Size);
    if constexpr (M == Mode::Line || M == Mode::Masked) alpha[i] = 255;
    if constexpr (M == Mode::MaskedNoPrev) alpha[i] = clear ? 0 : 255;
  }
}

// Writes one image row at the current row when it lies on the screen.
void putRow(Gif_Context *g, const uint8_t *pixels, int32_t count, int32_t imageRow) {
  const int32_t y = int32_t{g->top} + imageRow;
  if (count < 1 || y >= g->screenHeight || g->rowWriter == nullptr) return;
  const int32_t size = Pixel_getSize(static_cast<int32_t>(g->dc->colourFormat));
  uint8_t *colour = g->colourPixels + int64_t{y} * g->colourStride + int64_t{g->left} * size;
  uint8_t *alpha = g->alphaPixels != nullptr ? g->alphaPixels + int64_t{y} * g->alphaStride + g->left : nullptr;
  g->rowWriter(g, pixels, count, colour, alpha);
}

// The next interlaced row: on by the pass's step, then to the first pass whose start lies in the image.
void advanceInterlaced(Gif_Context *g) {
  int32_t row = int32_t{g->row} + kPassStep[g->pass];
  while (row >= g->height && g->pass < 3) {
    ++g->pass;
    row = kPassStart[g->pass];
  }
  g->row = static_cast<uint16_t>(row > 0xFFFF ? 0xFFFF : row);
}

long reportRow(Gif_Context *g) {
  if (g->state != Gif_State_Still) return 0;
  return Image_Decoder_moreDecoded(g->dc, 0, int32_t{g->top} + g->row, g->width, 1);
}

// ---- Blocks ----

long readControl(Gif_Context *g) {
  uint8_t size = 0, end = 0;
  long err = Image_Gif_Stream_getByte(g->stream, &size);
  std::memset(g->scratch, 0, sizeof g->scratch);
  if (err == 0) err = Image_Gif_Stream_getBlock(g->stream, g->scratch, size);
  if (err == 0) err = Image_Gif_Stream_getByte(g->stream, &end);
  if (err != 0) return err;
  g->control.seen = 1;
  g->control.packed = g->scratch[0];
  g->control.delay = g->fixedDelay ? 10 : u16(g->scratch + 1);
  if ((g->control.packed & 1) != 0) {
    g->control.transparent = g->scratch[3];
    Image_Decoder_setTransparent(g->dc, 1);
  } else {
    g->control.transparent = -1;
  }
  g->control.disposal = (g->control.packed >> 2) & 7;
  return 0;
}

long readApplication(Gif_Context *g) {
  uint8_t size = 0;
  long err = Image_Gif_Stream_getByte(g->stream, &size);
  std::memset(g->scratch, 0, sizeof g->scratch);
  if (err == 0) err = Image_Gif_Stream_getBlock(g->stream, g->scratch, size);
  if (err != 0) return err;
  g->scratch[11] = 0;
  const char *name = reinterpret_cast<const char *>(g->scratch);
  if (std::strcmp(name, "NETSCAPE2.0") != 0 && std::strcmp(name, "ANIMEXTS1.0") != 0)
    return Image_Gif_skipExtension(g->stream);
  for (;;) {
    if ((err = Image_Gif_Stream_getByte(g->stream, &size)) != 0) return err;
    if (size == 0) return 0;
    std::memset(g->scratch, 0, 3);
    if ((err = Image_Gif_Stream_getBlock(g->stream, g->scratch, size)) != 0) return err;
    if ((g->scratch[0] & 7) != 1) continue;
    const int32_t n = u16(g->scratch + 1);
    const int32_t passes = n == 0 ? 0 : n + 1;
    const int32_t setting = g->loopSetting;
    g->loopLimit = setting != 0 && (passes == 0 || setting < passes) ? setting : passes;
  }
}

long readExtension(Gif_Context *g, uint8_t label) {
  switch (label) {
    case 0xF9:
      return readControl(g);
    case 0xFF:
      return readApplication(g);
    default:  // comments, plain text and anything else
      return Image_Gif_skipExtension(g->stream);
  }
}

long readHeader(Gif_Context *g) {
  uint8_t h[kHeader];
  long err = Image_Gif_Stream_getBlock(g->stream, h, kHeader);
  if (err != 0) return err;
  if (!signatureOk(h)) return Gif_Err_Signature;
  g->version89a = h[4] != '7';
  g->screenWidth = u16(h + 6);
  g->screenHeight = u16(h + 8);
  g->screenPacked = h[10];
  g->aspect = h[12];
  if ((g->screenPacked & 0x80) != 0) {
    g->globalBits = static_cast<uint8_t>((g->screenPacked & 7) + 1);
    const size_t bytes = size_t{3} << g->globalBits;
    g->globalTable = static_cast<uint8_t *>(Pal_Mem_malloc(bytes));
    if (g->globalTable == nullptr) return Image_Err_NoMemory;
    if ((err = Image_Gif_Stream_getBlock(g->stream, g->globalTable, bytes)) != 0) return err;
  }
  g->background = -1;
  uint32_t position = 0;
  if (EStream_meta(g->stream, EStream_Meta_Position, &position) == 0) g->dataStart = position;
  return 0;
}

void dropAlphaUnlessTransparent(Gif_Context *g) {
  if (g->prevControl.transparent == -1) {
    Image_Decoder_removeAlphaBitmap(g->dc);
    g->alphaPixels = nullptr;
  }
}

// Decodes the current image into the target bitmaps (steps of one image after its frame is chosen).
long decodeImage(Gif_Context *g, const Image_ConvertParams *params) {
  g->transparent = g->control.transparent;
  const int32_t size = Pixel_getSize(static_cast<int32_t>(params->preferredFormat));
  if (size != 2 && size != 4) return Gif_Err_PixelFormat;
  if (g->interlaced) g->rowFn = g->state == Gif_State_Still ? Image_Gif_interlacedLine : Image_Gif_interlacedLineNotFirst;
  else g->rowFn = Image_Gif_line;
  const bool alpha = g->alphaPixels != nullptr, transparent = g->transparent != -1,
             previous = g->prevFrameColour != nullptr;
  const bool wide = size == 4;
  if (alpha && transparent) {
    if (previous) g->rowWriter = wide ? Image_Gif_maskedLine_32 : Image_Gif_maskedLine_16;
    else g->rowWriter = wide ? Image_Gif_maskedLineNoPrev_32 : Image_Gif_maskedLineNoPrev_16;
  } else if (alpha) {
    g->rowWriter = wide ? Image_Gif_line_32 : Image_Gif_line_16;
  } else if (transparent) {
    if (previous) g->rowWriter = wide ? Image_Gif_maskedLineNoMask_32 : Image_Gif_maskedLineNoMask_16;
    else g->rowWriter = wide ? Image_Gif_maskedLineNoPrevNoMask_32 : Image_Gif_maskedLineNoPrevNoMask_16;
  } else {
    g->rowWriter = wide ? Image_Gif_lineNoMask_32 : Image_Gif_lineNoMask_16;
  }
  // Alpha: the whole screen starts transparent (the background index is never used).
  if (!previous && alpha)
    for (int32_t y = 0; y < g->screenHeight; ++y)
      std::memset(g->alphaPixels + int64_t{y} * g->alphaStride, 0, g->screenWidth);
  // Restore to background: the previous image's area becomes transparent; its colours stay.
  if (previous && alpha && g->prevControl.disposal == kDisposeBackground && g->prevLeft < g->screenWidth &&
      g->prevTop < g->screenHeight) {
    int32_t w = g->prevWidth, h = g->prevHeight;
    Image_Gif_clipFrameToScreen(g, g->prevLeft, g->prevTop, &w, &h);
    for (int32_t y = 0; y < h; ++y)
      std::memset(g->alphaPixels + int64_t{g->prevTop + y} * g->alphaStride + g->prevLeft, 0, static_cast<size_t>(w));
  }
  std::memset(g->palette, 0, sizeof g->palette);
  Wasp_Pixel_convertBlockRgb(g->converter, g->table, 0, 1 << g->tableBits, 1, g->palette, 0);
  long err = Image_Gif_Lzw_decoder(g, g->width);
  if (err != 0) return err;
  if (g->transparent != -1 || g->left != 0 || g->top != 0 || g->width != g->screenWidth ||
      g->height != g->screenHeight)
    g->alphaNeeded = 1;
  return 0;
}

enum class Turn { Next, Return };

// The first image, already drawn, becomes frame 0 of an animation.
long startAnimation(Gif_Context *g, const Image_ConvertParams *params) {
  long err = 0;
  if ((params->infoFlags & kInfoInPlace) == 0 && (err = Image_Gif_Stream_bufferAll(g->stream)) != 0) return err;
  g->state = Gif_State_Animating;
  err = Image_Decoder_initAnimation(g->dc, g->wantAlpha, params->preferredFormat, params->alphaFormat,
                                    kAnimationFrames);
  if (err != 0) return err;
  Image_AnimFrame *f = nullptr;
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  if ((err = Image_Decoder_newFrame(g->dc, &f, &colour, &alpha)) != 0) return err;
  err = Image_Decoder_publishFrame(g->dc, f, static_cast<uint32_t>(g->nextDue), g->loops);
  g->nextDue += static_cast<int32_t>(delayMs(g->prevControl));
  if (err == 0 && g->prevControl.disposal != kDisposePrevious) {
    keepAsPrevious(g, f, colour, alpha);
  } else {
    Image_Decoder_doneFrame(g->dc, f);
  }
  return err;
}

// Takes the next frame and starts it as the picture composed so far.
long takeFrame(Gif_Context *g) {
  Image_AnimFrame *f = nullptr;
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  long err = Image_Decoder_newFrame(g->dc, &f, &colour, &alpha);
  if (err == Image_Err_NothingNow || err == Image_Err_MoreNow) g->state = Gif_State_Waiting;
  if (err != 0) return err;
  if (g->prevFrame != nullptr) {
    Wasp_Bitmap_transfer(g->prevFrameColour, colour, nullptr);
    if (alpha != nullptr && g->prevFrameAlpha != nullptr) Wasp_Bitmap_transfer(g->prevFrameAlpha, alpha, nullptr);
  }
  g->frame = f;
  setTarget(g, colour, alpha);
  return 0;
}

// Publishes the frame just drawn and keeps what the next one starts from.
long finishFrame(Gif_Context *g) {
  Image_AnimFrame *f = g->frame;
  g->frame = nullptr;
  long err = Image_Decoder_publishFrame(g->dc, f, static_cast<uint32_t>(g->nextDue), g->loops);
  if (err == 0 && g->control.disposal != kDisposePrevious) {
    dropPrevious(g);
    keepAsPrevious(g, f, g->frameColour, g->frameAlpha);
  } else {
    Image_Decoder_doneFrame(g->dc, f);
  }
  g->nextDue += static_cast<int32_t>(delayMs(g->control));
  return err;
}

// The descriptor and colour table of an image.
long readDescriptor(Gif_Context *g) {
  uint8_t d[kDescriptor];
  long err = Image_Gif_Stream_getBlock(g->stream, d, kDescriptor);
  if (err != 0) return err;
  g->prevLeft = g->left;
  g->prevTop = g->top;
  g->prevWidth = g->width;
  g->prevHeight = g->height;
  g->left = u16(d);
  g->top = u16(d + 2);
  g->width = u16(d + 4);
  g->height = u16(d + 6);
  g->imagePacked = d[8];
  if (g->state == Gif_State_Start && !g->version89a) {
    g->screenWidth = g->width;
    g->screenHeight = g->height;
  }
  g->row = 0;
  g->pass = 0;
  if (g->width == 0 || g->height == 0) return Gif_Err_ZeroSize;
  g->interlaced = (g->imagePacked & 0x40) != 0 && g->height >= 4;
  Pal_Mem_free(g->localTable);
  g->localTable = nullptr;
  if ((g->imagePacked & 0x80) != 0) {
    g->tableBits = static_cast<uint8_t>((g->imagePacked & 7) + 1);
    const size_t bytes = size_t{3} << g->tableBits;
    g->localTable = static_cast<uint8_t *>(Pal_Mem_malloc(bytes));
    if (g->localTable == nullptr) return Image_Err_NoMemory;
    if ((err = Image_Gif_Stream_getBlock(g->stream, g->localTable, bytes)) != 0) return err;
    g->table = g->localTable;
  } else {
    if (g->globalTable == nullptr) return Gif_Err_NoColours;
    g->tableBits = g->globalBits;
    g->table = g->globalTable;
  }
  return 0;
}

// A pass that decodes the first image alone: every frame is asked for only outside synchronous passes.
bool onlyFirstImage(const Image_ConvertParams *params) {
  return (params->infoFlags & kInfoAllFrames) == 0 || (params->infoFlags & kInfoSynchronous) != 0;
}

// The target of the first image: the instance's bitmaps.
long firstTarget(Gif_Context *g, const Image_ConvertParams *params) {
  g->state = Gif_State_Still;
  long err = Image_Decoder_setDimensions(g->dc, g->screenWidth, g->screenHeight, 72, 0, 3, nullptr, 0);
  if (err != 0) return err;
  // A still picture keeps an alpha bitmap only with a transparent colour: when no later image can follow
  // in this pass and the first has none, the bitmap is not made at all.
  const bool wantAlpha = g->control.transparent != -1 || !onlyFirstImage(params);
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  err = Image_Decoder_getBitmap(g->dc, &colour, params->preferredFormat, wantAlpha ? &alpha : nullptr,
                                params->alphaFormat, g->control.transparent != -1);
  if (err != 0) return err;
  if (colour == nullptr || colour->width < g->screenWidth || colour->height < g->screenHeight)
    return Image_Err_BadState;
  if (alpha != nullptr && (alpha->width < g->screenWidth || alpha->height < g->screenHeight)) alpha = nullptr;
  setTarget(g, colour, alpha);
  return 0;
}


// One image block: descriptor, colour table, target, rows. In the waiting state the descriptor was read
// by the call that found no free frame.
long readImage(Gif_Context *g, const Image_ConvertParams *params, Turn *turn) {
  *turn = Turn::Return;
  long err = 0;
  if (g->state == Gif_State_Waiting) {
    if (g->loopLimit != 0 && g->loops >= g->loopLimit) return Image_Err_FrameReady;
    g->state = Gif_State_Animating;
  } else {
    if ((err = readDescriptor(g)) != 0) return err;
    if (g->state == Gif_State_Start) {
      if ((err = firstTarget(g, params)) != 0) return err;
    } else if (g->state == Gif_State_Still) {
      if ((err = startAnimation(g, params)) != 0) return err;
      if ((params->infoFlags & kInfoInPlace) == 0) {
        g->state = Gif_State_Waiting;
        Image_Decoder_detach(g->dc);
        return 0;
      }
    }
  }
  if (g->state == Gif_State_Animating && (err = takeFrame(g)) != 0) return err;
  if ((err = decodeImage(g, params)) != 0) return err;
  Pal_Mem_free(g->localTable);
  g->localTable = nullptr;
  if (g->state == Gif_State_Animating && (err = finishFrame(g)) != 0) return err;
  g->prevControl = g->control;
  resetControl(&g->control);
  if (onlyFirstImage(params)) {
    g->state = Gif_State_Done;
    dropAlphaUnlessTransparent(g);
    return 0;
  }
  *turn = Turn::Next;
  return 0;
}

// The trailer of an animation: one pass more, then the loop limit or a rewind.
long animatedTrailer(Gif_Context *g, const Image_ConvertParams *params, Turn *turn) {
  *turn = Turn::Return;
  ++g->loops;
  if (g->loops == 1 && g->alphaNeeded == 0) {
    Image_Decoder_removeAlphaBitmap(g->dc);
    g->alphaPixels = nullptr;
    g->prevFrameAlpha = nullptr;
    g->frameAlpha = nullptr;
    g->alphaNeeded = 1;
  }
  if (g->loopLimit != 0 && g->loops >= g->loopLimit) {
    g->state = Gif_State_Waiting;
    return Image_Err_FrameReady;
  }
  long err = EStream_seek(g->stream, g->dataStart);
  if (err != 0) return err;
  dropPrevious(g);
  if (g->loops == 1 && (params->infoFlags & Image_DecoderFlag_Detached) == 0) {
    Image_Decoder_detach(g->dc);
    return 0;
  }
  *turn = Turn::Next;
  return 0;
}

// The bit reader of the LZW data, kept in locals while an image is decoded.
struct BitReader {
  uint32_t buffer;  // bits read and not yet used, least significant first
  int32_t bits;
  const uint8_t *next;
  int32_t left;  // bytes left in the current sub-block
  int32_t ended;
};

BitReader readerOf(const Gif_Context *g) {
  return BitReader{g->bitBuffer, g->bitsLeft, g->blockPtr, g->blockLeft, g->blockEnded};
}

void keepReader(Gif_Context *g, const BitReader &r) {
  g->bitBuffer = r.buffer;
  g->bitsLeft = static_cast<uint8_t>(r.bits);
  g->blockPtr = r.next;
  g->blockLeft = static_cast<uint8_t>(r.left);
  g->blockEnded = r.ended;
}

// The next data sub-block; a zero-length one (or one never read after the data ended) ends the data.
__attribute__((noinline)) long refill(Gif_Context *g, BitReader &r) {
  uint8_t n = 0;
  if (!r.ended) {
    long err = Image_Gif_Stream_getByte(g->stream, &n);
    if (err != 0) return err;
    if (n != 0 && (err = Image_Gif_Stream_getBlock(g->stream, g->block, n)) != 0) return err;
  }
  if (n == 0) {
    r.ended = 1;
    return 0;
  }
  r.next = g->block;
  r.left = n;
  return 0;
}

// The next code: bits are taken least significant first from the data sub-blocks; a zero-length sub-block
// ends the data, and every code from then on is the end code.
inline long nextCode(Gif_Context *g, BitReader &r, int32_t size, uint16_t endCode, uint16_t *code) {
  if (r.bits < size && r.left >= 2) {
    // Fewer than 12 bits held: two more bytes always fit, and make a code of up to 12 bits.
    r.buffer |= (uint32_t{r.next[0]} | uint32_t{r.next[1]} << 8) << r.bits;
    r.next += 2;
    r.left -= 2;
    r.bits += 16;
  }
  while (r.bits < size) {
    if (r.left == 0) {
      long err = refill(g, r);
      if (err != 0) return err;
      if (r.ended) {
        *code = endCode;
        return 0;
      }
    }
    r.buffer |= uint32_t{*r.next++} << r.bits;
    --r.left;
    r.bits += 8;
  }
  *code = static_cast<uint16_t>(r.buffer & ((1u << size) - 1));
  r.buffer >>= size;
  r.bits -= size;
  return 0;
}

}  // namespace

// ---- Stream helpers ----

long Image_Gif_Stream_getByte(EStream *stream, uint8_t *byte) {
  if (stream->cur >= stream->end && EStream_fillBuffer(stream, 0) <= 0) {
    long err = EStream_lastError(stream);
    return err != 0 ? err : Gif_Err_Truncated;
  }
  *byte = *stream->cur++;
  return 0;
}

long Image_Gif_Stream_getBlock(EStream *stream, uint8_t *dst, size_t n) {
  while (n > 0) {
    if (stream->cur >= stream->end && EStream_fillBuffer(stream, 0) <= 0) {
      long err = EStream_lastError(stream);
      return err != 0 ? err : Gif_Err_Truncated;
    }
    size_t have = static_cast<size_t>(stream->end - stream->cur);
    size_t take = have < n ? have : n;
    if (dst != nullptr) {
      std::memcpy(dst, stream->cur, take);
      dst += take;
    }
    stream->cur += take;
    n -= take;
  }
  return 0;
}

long Image_Gif_Stream_skipBlock(EStream *stream, size_t n) { return Image_Gif_Stream_getBlock(stream, nullptr, n); }

long Image_Gif_Stream_bufferAll(EStream *stream) {
  uint32_t position = 0;
  long err = EStream_meta(stream, EStream_Meta_Position, &position);
  if (err != 0) return err;
  while (EStream_fillBuffer(stream, 0) > 0) stream->cur = stream->end;
  if ((err = EStream_lastError(stream)) != 0) return err;
  return EStream_seek(stream, position);
}

long Image_Gif_skipExtension(EStream *stream) {
  for (;;) {
    uint8_t size = 0;
    long err = Image_Gif_Stream_getByte(stream, &size);
    if (err != 0) return err;
    if (size == 0) return 0;
    if ((err = Image_Gif_Stream_skipBlock(stream, size)) != 0) return err;
  }
}

// ---- LZW ----

void Image_Gif_clipFrameToScreen(const Gif_Context *g, int32_t x, int32_t y, int32_t *width, int32_t *height) {
  if (width != nullptr && x + *width > g->screenWidth) *width = g->screenWidth - x;
  if (height != nullptr && y + *height > g->screenHeight) *height = g->screenHeight - y;
}

long Image_Gif_getCode(Gif_Context *g, uint16_t *code) {
  BitReader r = readerOf(g);
  long err = nextCode(g, r, g->codeSize, g->endCode, code);
  keepReader(g, r);
  return err;
}

long Image_Gif_Lzw_decoder(Gif_Context *g, int32_t width) {
  int32_t clipped = width;
  Image_Gif_clipFrameToScreen(g, g->left, 0, &clipped, nullptr);
  uint8_t b = 0;
  long err = Image_Gif_Stream_getByte(g->stream, &b);
  if (err != 0) return err;
  if (b == 0 || b >= 10) return Gif_Err_CodeSize;
  if (b == 1) b = 2;
  const uint8_t firstSize = static_cast<uint8_t>(b + 1);
  g->codeSize = firstSize;
  g->clearCode = static_cast<uint16_t>(1u << b);
  g->endCode = static_cast<uint16_t>(g->clearCode + 1);
  BitReader reader{0, 0, g->block, 0, 0};
  auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(width) + kLzwTables));
  if (buffer == nullptr) return Image_Err_NoMemory;
  auto *prefix = reinterpret_cast<uint16_t *>(buffer);
  uint8_t *suffix = buffer + kPrefixBytes;
  uint8_t *stack = suffix + kSuffixBytes;
  uint8_t *rowBuffer = buffer + kLzwTables;

  // The codes' figures stay in locals: the row and table stores could otherwise alias the context.
  const uint16_t clear = g->clearCode, end = g->endCode;
  const size_t stackBytes = kLzwTables - kPrefixBytes - kSuffixBytes;
  uint8_t *const stackEnd = stack + stackBytes;
  int32_t size = firstSize, next = end + 1, limit = 1 << size, prev = -1, filled = 0;
  uint8_t first = 0;
  for (;;) {
    uint16_t code = 0;
    if ((err = nextCode(g, reader, size, end, &code)) != 0) break;
    if (code == end) break;
    if (code == clear) {
      size = firstSize;
      limit = 1 << size;
      next = end + 1;
      prev = -1;
      continue;
    }
    // The string is unwound from its last character backwards, so that it lies in order at the stack's end.
    uint8_t *out = stackEnd;
    int32_t c;
    bool above = false;
    if (prev < 0) {
      // The first code after a clear (or at the start) stands for itself.
      c = code > end ? 0 : code;
      *--out = static_cast<uint8_t>(c);
      first = static_cast<uint8_t>(c);
      prev = c;
    } else {
      if (code >= next) {
        above = code > next;
        *--out = first;
        c = prev;
      } else {
        c = code;
      }
      while (c > end) {
        *--out = suffix[c];
        c = prefix[c];
      }
      *--out = static_cast<uint8_t>(c);
      first = static_cast<uint8_t>(c);
      if (next < limit) {
        prefix[next] = static_cast<uint16_t>(prev);
        suffix[next] = first;
        ++next;
        if (next == limit && size <= 11) {
          ++size;
          limit <<= 1;
        }
      }
      prev = above ? 0 : code;
    }
    // Copied into the row in pieces that end at row ends.
    while (out < stackEnd) {
      const int32_t n = std::min(static_cast<int32_t>(stackEnd - out), width - filled);
      // Short strings go as one fixed-size move: the stack lies just before the row buffer, so the bytes
      // read past its end are inside the buffer, and those written past the string are written again.
      if (n <= 8 && filled + 8 <= width) std::memmove(rowBuffer + filled, out, 8);
      else std::memcpy(rowBuffer + filled, out, static_cast<size_t>(n));
      out += n;
      filled += n;
      if (filled < width) continue;
      filled = 0;
      if (g->row >= g->height) continue;
      g->codeSize = static_cast<uint8_t>(size);
      if ((err = g->rowFn(g, rowBuffer, clipped)) != 0) break;
    }
    if (err != 0) break;
  }
  g->codeSize = static_cast<uint8_t>(size);
  Pal_Mem_free(buffer);
  keepReader(g, reader);
  if (err != 0) return err;
  // The rest of the image data up to its terminator.
  return g->blockEnded ? 0 : Image_Gif_skipExtension(g->stream);
}

// ---- Row functions ----

long Image_Gif_line(Gif_Context *g, const uint8_t *pixels, int32_t count) {
  putRow(g, pixels, count, g->row);
  ++g->row;
  return reportRow(g);
}

long Image_Gif_interlacedLine(Gif_Context *g, const uint8_t *pixels, int32_t count) {
  int32_t n = kPassBlock[g->pass];
  if (n > g->height - g->row) n = g->height - g->row;
  const int32_t onScreen = int32_t{g->screenHeight} - g->top - g->row;
  if (n > onScreen) n = onScreen;
  for (int32_t i = 0; i < n; ++i) putRow(g, pixels, count, g->row + i);
  advanceInterlaced(g);
  return reportRow(g);
}

long Image_Gif_interlacedLineNotFirst(Gif_Context *g, const uint8_t *pixels, int32_t count) {
  putRow(g, pixels, count, g->row);
  advanceInterlaced(g);
  return 0;
}

#define GIF_WRITER(name, size, mode)                                                                 \
  void name(Gif_Context *g, const uint8_t *p, int32_t n, uint8_t *colour, uint8_t *alpha) {          \
    writeRow<size, Mode::mode>(g, p, n, colour, alpha);                                              \
  }
GIF_WRITER(Image_Gif_line_16, 2, Line)
GIF_WRITER(Image_Gif_line_32, 4, Line)
GIF_WRITER(Image_Gif_maskedLine_16, 2, Masked)
GIF_WRITER(Image_Gif_maskedLine_32, 4, Masked)
GIF_WRITER(Image_Gif_maskedLineNoPrev_16, 2, MaskedNoPrev)
GIF_WRITER(Image_Gif_maskedLineNoPrev_32, 4, MaskedNoPrev)
GIF_WRITER(Image_Gif_lineNoMask_16, 2, LineNoMask)
GIF_WRITER(Image_Gif_lineNoMask_32, 4, LineNoMask)
GIF_WRITER(Image_Gif_maskedLineNoMask_16, 2, MaskedNoMask)
GIF_WRITER(Image_Gif_maskedLineNoMask_32, 4, MaskedNoMask)
GIF_WRITER(Image_Gif_maskedLineNoPrevNoMask_16, 2, MaskedNoPrevNoMask)
GIF_WRITER(Image_Gif_maskedLineNoPrevNoMask_32, 4, MaskedNoPrevNoMask)
#undef GIF_WRITER

// ---- The decoder ----

long Image_Gif_initialise(WenaxContext *) { return 0; }

void Image_Gif_finalise(Image_DecoderOps *) {}

uint32_t Image_Gif_formatInfo(void) { return Image_Format_Gif; }

long Image_Gif_recognise(int32_t *score, Image_EventFn, void *, const uint8_t *bytes, size_t length, uint32_t flags) {
  *score = (flags & Image_Flag_Recognise) != 0 && length >= 6 && signatureOk(bytes) ? 100 : 0;
  return 0;
}

long Image_Gif_initialiseContext(WenaxContext *ctx, Image_DecodeContext *dc, uint32_t, void **context) {
  auto *g = static_cast<Gif_Context *>(Pal_Mem_calloc(1, sizeof(Gif_Context)));
  if (g == nullptr) return Image_Err_NoMemory;
  g->dc = dc;
  g->background = -1;
  resetControl(&g->control);
  resetControl(&g->prevControl);
  g->transparent = -1;
  g->wantAlpha = 1;
  g->loopLimit = 1;
  ImageSubsystem *s = image::subsystemOf(ctx);
  g->loopSetting = s != nullptr ? s->maxAnimLoops : 0;
  g->state = Gif_State_Start;
  *context = g;
  return 0;
}

void Image_Gif_finaliseContext(Image_DecodeContext *dc, void *context) {
  auto *g = static_cast<Gif_Context *>(context);
  if (g == nullptr) return;
  if (dc != nullptr) {
    if (g->frame != nullptr) Image_Decoder_doneFrame(dc, g->frame);
    if (g->prevFrame != nullptr && g->prevFrame != g->frame) Image_Decoder_doneFrame(dc, g->prevFrame);
  }
  Pal_Mem_free(g->globalTable);
  Pal_Mem_free(g->localTable);
  Pal_Mem_free(g);
}

long Image_Gif_getDimensions(WenaxContext *, void *, EStream *stream, Image_DecodeContext *dc, Image_EventFn,
                             void *) {
  uint8_t h[kHeader];
  long err = Image_Gif_Stream_getBlock(stream, h, kHeader);
  if (err != 0) return err;
  if (!signatureOk(h)) return Gif_Err_Signature;
  if (h[4] == '9') return Image_Decoder_setDimensions(dc, u16(h + 6), u16(h + 8), 72, 0, 3, nullptr, 0);
  if ((h[10] & 0x80) != 0 && (err = Image_Gif_Stream_skipBlock(stream, size_t{3} << ((h[10] & 7) + 1))) != 0)
    return err;
  for (;;) {
    uint8_t b = 0, label = 0, size = 0;
    if ((err = Image_Gif_Stream_getByte(stream, &b)) != 0) return err;
    if (b == ';') return 0;
    if (b == ',') {
      uint8_t d[kDescriptor];
      if ((err = Image_Gif_Stream_getBlock(stream, d, kDescriptor)) != 0) return err;
      return Image_Decoder_setDimensions(dc, u16(d + 4), u16(d + 6), 72, 0, 3, nullptr, 0);
    }
    if (b != '!') return Gif_Err_Block;
    if ((err = Image_Gif_Stream_getByte(stream, &label)) != 0) return err;
    if (label == 0xF9) {
      if ((err = Image_Gif_Stream_getByte(stream, &size)) != 0 || (err = Image_Gif_Stream_skipBlock(stream, size)) != 0 ||
          (err = Image_Gif_Stream_getByte(stream, &b)) != 0)
        return err;
    } else if ((err = Image_Gif_skipExtension(stream)) != 0) {
      return err;
    }
  }
}

long Image_Gif_convert(WenaxContext *ctx, void *context, void *, EStream *stream, Image_DecodeContext *dc,
                       Image_ConvertParams *params) {
  auto *g = static_cast<Gif_Context *>(context);
  if (g == nullptr) return Image_Err_BadArgument;
  g->stream = stream;
  g->dc = dc;
  g->converter = Wasp_Pixel_getConvRgb(ctx, static_cast<int32_t>(params->preferredFormat));
  if (g->converter == nullptr) return Gif_Err_PixelFormat;
  long err = 0;
  if (g->state == Gif_State_Start && (err = readHeader(g)) != 0) return err;
  if (g->state == Gif_State_Done) return 0;
  for (bool resume = g->state == Gif_State_Waiting;; resume = false) {
    uint8_t b = 0;
    if (resume) {
      b = ',';
    } else if (g->pendingSeparator) {
      // A stray byte: a graphic control whose introducer is missing, or the end of the data.
      g->pendingSeparator = 0;
      if (g->pendingByte == 0xF9) {
        if ((err = readExtension(g, 0xF9)) != 0) return err;
        continue;
      }
      b = ';';
    } else if (Image_Gif_Stream_getByte(stream, &b) != 0) {
      b = ';';
    }
    if (b == '!') {
      uint8_t label = 0;
      if ((err = Image_Gif_Stream_getByte(stream, &label)) != 0) return err;
      if ((err = readExtension(g, label)) != 0) return err;
    } else if (b == ',') {
      Turn turn;
      if ((err = readImage(g, params, &turn)) != 0) return err;
      if (turn == Turn::Return) return 0;
    } else if (b == ';') {
      if (g->state == Gif_State_Animating) {
        Turn turn;
        if ((err = animatedTrailer(g, params, &turn)) != 0) return err;
        if (turn == Turn::Return) return 0;
        continue;
      }
      if (g->state == Gif_State_Still) dropAlphaUnlessTransparent(g);
      if (g->state == Gif_State_Still || g->state == Gif_State_Start) g->state = Gif_State_Done;
      return 0;
    } else {
      g->pendingSeparator = 1;
      g->pendingByte = b;
    }
  }
}

long Image_Gif_animCtrl(WenaxContext *, void *context, Image_DecodeContext *dc, uint32_t *command) {
  auto *g = static_cast<Gif_Context *>(context);
  if (g == nullptr || command == nullptr || (command[0] & Image_AnimCommand_Rewind) == 0 || command[1] != 0)
    return 0;
  g->loops = 0;
  g->nextDue = 0;
  g->state = Gif_State_Animating;
  Image_Decoder_flushFrames(dc);
  // The first image starts again from a clear screen.
  dropPrevious(g);
  Pal_Mem_free(g->localTable);
  g->localTable = nullptr;
  return g->stream != nullptr ? EStream_seek(g->stream, g->dataStart) : 0;
}

Image_DecoderOps *Image_Gif_getDecoder(void) {
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  if (ops == nullptr) return nullptr;
  ops->initialise = Image_Gif_initialise;
  ops->finalise = Image_Gif_finalise;
  ops->recognise = Image_Gif_recognise;
  ops->initialiseContext = Image_Gif_initialiseContext;
  ops->finaliseContext = Image_Gif_finaliseContext;
  ops->getDimensions = Image_Gif_getDimensions;
  ops->convert = Image_Gif_convert;
  ops->animCtrl = Image_Gif_animCtrl;
  ops->formatInfo = Image_Gif_formatInfo;
  return ops;
}
