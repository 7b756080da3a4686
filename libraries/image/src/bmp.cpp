// The BMP decoder: the file and information headers of every size, the colour table or bit masks, and rows
// of pixels that are uncompressed, bit fields or run-length coded, written into one colour bitmap.
//
// Everything is read through a bufferable stream that holds at most a header, a palette or one piece of a
// row contiguous, and rows are expanded and converted in chunks of pixels, so that no buffer grows with
// the picture's width: the only large allocation is the target bitmap, which the decoder services test
// against the largest decoded size before they make it.
#include "image/bmp.h"

#include <cstring>

#include "fs/estream.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "pal/cursor.h"
#include "pal/mem.h"
#include "wasp/bitmap.h"
#include "wasp/pixel.h"

namespace {

constexpr size_t kFileHeader = 14;
constexpr size_t kFirstBytes = 18;  // the file header and the information header's size
constexpr uint32_t kCoreHeader = 12;
constexpr uint32_t kV4Header = 108;
constexpr uint32_t kV5Header = 124;
constexpr uint32_t kMasksBytes = 12;
// Pixels expanded and converted at a time: 1024 pixels of any depth are a whole number of bytes, at most
// 4096 of them.
constexpr int32_t kChunkPixels = 1024;
// The largest piece of padding or gap read at a time.
constexpr size_t kSkipPiece = 4096;

enum Compression : uint32_t { kNone = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Makes n bytes contiguous at the stream's cursor; the stream's error, or 7687 when the data end first.
long need(EStream *s, size_t n) {
  if (EStream_Bufferable_requestInternal(s, n) >= n) return 0;
  long err = EStream_lastError(s);
  return err != 0 ? err : Bmp_Err_Truncated;
}

long skip(EStream *s, uint64_t n) {
  while (n > 0) {
    size_t piece = n < kSkipPiece ? static_cast<size_t>(n) : kSkipPiece;
    long err = need(s, piece);
    if (err != 0) return err;
    s->cur += piece;
    n -= piece;
  }
  return 0;
}

bool headerSizeKnown(uint32_t size, bool withV5) {
  return size == kCoreHeader || (size >= 16 && size <= 64) || size == kV4Header || (withV5 && size == kV5Header);
}

// What the headers say.
struct Header {
  uint32_t dataOffset;
  uint32_t headerSize;
  int32_t width;
  int32_t height;  // negative for top-down rows
  uint32_t bits;
  uint32_t compression;
  uint32_t coloursUsed;
  bool core;
  bool masksInHeader;
  uint32_t masks[3];
};

// Reads the file header and the information header and consumes them. The width must be positive and the
// height's magnitude must fit, whatever the header size, before anything is sized from them.
long readHeader(EStream *s, Header *h, bool withV5) {
  long err = need(s, kFirstBytes);
  if (err != 0) return err;
  std::memset(h, 0, sizeof *h);
  pal::Cursor first(s->cur, kFirstBytes, Bmp_Err_Truncated);
  uint8_t b = 0, m = 0;
  first.u8(&b);
  first.u8(&m);
  if (b != 'B' || m != 'M') return Bmp_Err_Signature;
  first.skip(8);
  first.read(&h->dataOffset, &h->headerSize);
  if (!headerSizeKnown(h->headerSize, withV5)) return Bmp_Err_HeaderSize;
  const size_t total = kFileHeader + h->headerSize;
  if ((err = need(s, total)) != 0) return err;
  // The information header after its size field; every read below stays inside it.
  pal::Cursor info(s->cur + kFirstBytes, total - kFirstBytes, Bmp_Err_Truncated);
  const uint32_t size = h->headerSize;
  if (size == kCoreHeader) {
    h->core = true;
    uint16_t w = 0, ht = 0, planes = 0, bits = 0;
    if ((err = info.read(&w, &ht, &planes, &bits)) != 0) return err;
    h->width = w;
    h->height = ht;
    h->bits = bits;
  } else {
    // Fields that a short information header leaves out read as 0.
    uint16_t planes = 0, bits = 0;
    if ((err = info.read(&h->width, &h->height, &planes, &bits)) != 0) return err;
    h->bits = bits;
    if (size >= 20) info.peekAt(12, &h->compression);
    if (size >= 36) info.peekAt(28, &h->coloursUsed);
    if (size == kV4Header || size == kV5Header) {
      h->masksInHeader = true;
      for (int i = 0; i < 3; ++i) info.peekAt(36 + 4 * static_cast<size_t>(i), &h->masks[i]);
    }
  }
  s->cur += total;
  if (h->width <= 0 || h->height == INT32_MIN) return Bmp_Err_HeaderSize;
  return 0;
}

uint32_t absHeight(int32_t height) { return height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height); }

// The padded bytes of one file row.
uint64_t rowBytesOf(int32_t width, uint32_t bits) {
  return ((uint64_t(width) * bits + 7) / 8 + 3) & ~uint64_t{3};
}

// Expanded pixels are converted into the colour row in chunks, the alpha row made opaque, and the row
// reported; then the row pointers move on.
long finishRow(Bmp_Rows *r, int32_t fileRow) {
  if (r->alphaRow != nullptr)
    std::memset(r->alphaRow, 0xFF, static_cast<size_t>(r->alphaStride < 0 ? -r->alphaStride : r->alphaStride));
  int32_t y = r->bottomUp ? fileRow : r->height - 1 - fileRow;
  long err = Image_Decoder_moreDecoded(r->dc, 0, y, r->width, 1);
  if (err != 0) return err;
  r->colourRow += r->colourStride;
  if (r->alphaRow != nullptr) r->alphaRow += r->alphaStride;
  return 0;
}

void convertChunk(Bmp_Rows *r, int32_t x, int32_t count) {
  static_assert(sizeof(Bmp_Rgbx) == 4);
  const int32_t size = Pixel_getSize(r->dc->colourFormat);
  Wasp_Pixel_convertBlockRgbx(r->converter, reinterpret_cast<const uint8_t *>(r->buffer), 0, count, 1,
                              r->colourRow + int64_t{x} * size, 0);
}

// Reads one file row in chunks, expands each chunk with the expander and converts it; then the padding.
template <typename Expand>
long readRows(Bmp_Rows *r, Expand expand) {
  for (int32_t row = 0; row < r->height; ++row) {
    uint64_t consumed = 0;
    for (int32_t x = 0; x < r->width; x += kChunkPixels) {
      int32_t count = r->width - x < kChunkPixels ? r->width - x : kChunkPixels;
      size_t bytes = (static_cast<size_t>(count) * static_cast<size_t>(r->bits) + 7) / 8;
      long err = need(r->stream, bytes);
      if (err != 0) return err;
      expand(r->stream->cur, r->buffer, static_cast<size_t>(count));
      r->stream->cur += bytes;
      consumed += bytes;
      convertChunk(r, x, count);
    }
    long err = skip(r->stream, r->rowBytes - consumed);
    if (err == 0) err = finishRow(r, row);
    if (err != 0) return err;
  }
  return 0;
}

// The masks' shifts: right to the lowest set bit, left by 8 minus the run of set bits from there.
void prepareOne(uint32_t mask, int32_t *right, int32_t *left) {
  if (mask == 0) {
    *right = 0;
    *left = 0;
    return;
  }
  int32_t low = 0;
  while (((mask >> low) & 1u) == 0) ++low;
  int32_t run = 0;
  while (low + run < 32 && ((mask >> (low + run)) & 1u) != 0) ++run;
  *right = low;
  *left = 8 - run;
}

uint8_t fieldOf(uint32_t pixel, const Bmp_Masks *m, int i) {
  uint32_t v = (pixel & m->mask[i]) >> m->right[i];
  // A field wider than 8 bits keeps its top 8 bits.
  v = m->left[i] >= 0 ? v << m->left[i] : v >> -m->left[i];
  return static_cast<uint8_t>(v);
}

// Writes count copies, or count pixels of a literal, of palette values at d of the current row; pixels
// past the row's width are dropped. Returns the new position.
int32_t plotRun(Bmp_Rows *r, int32_t d, uint32_t count, const uint8_t *literal, bool four, uint8_t value) {
  uint32_t i = 0;
  while (i < count && d < r->width) {
    int32_t room = r->width - d < kChunkPixels ? r->width - d : kChunkPixels;
    int32_t n = 0;
    for (; n < room && i < count; ++n, ++i) {
      uint8_t index;
      if (literal != nullptr) {
        index = four ? ((i & 1) == 0 ? literal[i >> 1] >> 4 : literal[i >> 1] & 0xF) : literal[i];
      } else {
        index = four ? ((i & 1) == 0 ? value >> 4 : value & 0xF) : value;
      }
      r->buffer[n] = r->palette[index];
    }
    convertChunk(r, d, n);
    d += n;
  }
  return d;
}

}  // namespace

// ---- Row expanders ----

void Bmp_processRow_palette1(const uint8_t *fileRow, const Bmp_Rgbx *palette, Bmp_Rgbx *buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) buffer[i] = palette[(fileRow[i >> 3] >> (7 - (i & 7))) & 1];
}

void Bmp_processRow_palette4(const uint8_t *fileRow, const Bmp_Rgbx *palette, Bmp_Rgbx *buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) buffer[i] = palette[(i & 1) == 0 ? fileRow[i >> 1] >> 4 : fileRow[i >> 1] & 0xF];
}

void Bmp_processRow_palette8(const uint8_t *fileRow, const Bmp_Rgbx *palette, Bmp_Rgbx *buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) buffer[i] = palette[fileRow[i]];
}

void Bmp_processRow_16_b5g5r5x1(const uint8_t *fileRow, const Bmp_Rgbx *, Bmp_Rgbx *buffer, size_t count) {
  auto widen = [](uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); };
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = u16(fileRow + 2 * i);
    buffer[i] = Bmp_Rgbx{widen((v >> 10) & 0x1F), widen((v >> 5) & 0x1F), widen(v & 0x1F), 0};
  }
}

void Bmp_processRow_24(const uint8_t *fileRow, const Bmp_Rgbx *, Bmp_Rgbx *buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) buffer[i] = Bmp_Rgbx{fileRow[3 * i + 2], fileRow[3 * i + 1], fileRow[3 * i], 0};
}

void Bmp_processRow_32(const uint8_t *fileRow, const Bmp_Rgbx *, Bmp_Rgbx *buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) buffer[i] = Bmp_Rgbx{fileRow[4 * i + 2], fileRow[4 * i + 1], fileRow[4 * i], 0};
}

void Bmp_Masks_prepare(Bmp_Masks *masks) {
  for (int i = 0; i < 3; ++i) prepareOne(masks->mask[i], &masks->right[i], &masks->left[i]);
}

void Bmp_Bitfield_16(const uint8_t *fileRow, const Bmp_Masks *masks, Bmp_Rgbx *buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = u16(fileRow + 2 * i);
    buffer[i] = Bmp_Rgbx{fieldOf(v, masks, 0), fieldOf(v, masks, 1), fieldOf(v, masks, 2), 0};
  }
}

void Bmp_Bitfield_32(const uint8_t *fileRow, const Bmp_Masks *masks, Bmp_Rgbx *buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = u32(fileRow + 4 * i);
    buffer[i] = Bmp_Rgbx{fieldOf(v, masks, 0), fieldOf(v, masks, 1), fieldOf(v, masks, 2), 0};
  }
}

// ---- Row decoders ----

long Image_Bmp_decodeUncompressed(Bmp_Rows *r) {
  if (r == nullptr || r->stream == nullptr || r->dc == nullptr || r->buffer == nullptr || r->converter == nullptr ||
      r->colourRow == nullptr)
    return Image_Err_BadArgument;
  if (r->bits <= 8 && r->palette == nullptr) return Image_Err_BadArgument;
  const Bmp_Rgbx *palette = r->palette;
  switch (r->bits) {
    case 1:
      return readRows(r, [&](const uint8_t *f, Bmp_Rgbx *b, size_t n) { Bmp_processRow_palette1(f, palette, b, n); });
    case 4:
      return readRows(r, [&](const uint8_t *f, Bmp_Rgbx *b, size_t n) { Bmp_processRow_palette4(f, palette, b, n); });
    case 8:
      return readRows(r, [&](const uint8_t *f, Bmp_Rgbx *b, size_t n) { Bmp_processRow_palette8(f, palette, b, n); });
    case 16:
      return readRows(r, [](const uint8_t *f, Bmp_Rgbx *b, size_t n) { Bmp_processRow_16_b5g5r5x1(f, nullptr, b, n); });
    case 24:
      return readRows(r, [](const uint8_t *f, Bmp_Rgbx *b, size_t n) { Bmp_processRow_24(f, nullptr, b, n); });
    case 32:
      return readRows(r, [](const uint8_t *f, Bmp_Rgbx *b, size_t n) { Bmp_processRow_32(f, nullptr, b, n); });
    default:
      return Bmp_Err_Depth;
  }
}

long Image_Bmp_decodeBitfield(Bmp_Rows *r) {
  if (r == nullptr || r->masks == nullptr || r->buffer == nullptr || r->converter == nullptr) return Image_Err_BadArgument;
  const Bmp_Masks *masks = r->masks;
  if (r->bits == 16)
    return readRows(r, [&](const uint8_t *f, Bmp_Rgbx *b, size_t n) { Bmp_Bitfield_16(f, masks, b, n); });
  if (r->bits == 32)
    return readRows(r, [&](const uint8_t *f, Bmp_Rgbx *b, size_t n) { Bmp_Bitfield_32(f, masks, b, n); });
  return Bmp_Err_Depth;
}

long Image_Bmp_decodeRle(Bmp_Rows *r) {
  if (r == nullptr || r->palette == nullptr || r->buffer == nullptr || r->converter == nullptr)
    return Image_Err_BadArgument;
  const bool four = r->bits == 4;
  EStream *s = r->stream;
  int32_t row = 0, d = 0;
  while (row < r->height) {
    long err = need(s, 2);
    if (err != 0) return err;
    const uint8_t count = s->cur[0], value = s->cur[1];
    s->cur += 2;
    if (count > 0) {
      d = plotRun(r, d, count, nullptr, four, value);
      continue;
    }
    if (value == 0 || value == 1) {
      // End of line or of bitmap: only after a complete row.
      if (d != r->width) return Bmp_Err_Truncated;
      if ((err = finishRow(r, row)) != 0) return err;
      ++row;
      d = 0;
      if (value == 1) return row == r->height ? 0 : Bmp_Err_Truncated;
      continue;
    }
    if (value == 2) return Bmp_Err_Delta;
    // A literal run of value pixels, padded to an even number of bytes.
    size_t bytes = four ? (value + 1u) / 2 : value;
    size_t padded = (bytes + 1) & ~size_t{1};
    if ((err = need(s, padded)) != 0) return err;
    d = plotRun(r, d, value, s->cur, four, 0);
    s->cur += padded;
  }
  // Every row is done: the data must end with the end-of-bitmap escape.
  long err = need(s, 2);
  if (err != 0) return err;
  if (s->cur[0] != 0 || s->cur[1] != 1) return Bmp_Err_Signature;
  s->cur += 2;
  return 0;
}

// ---- The decoder ----

long Image_Bmp_initialise(WenaxContext *) { return 0; }

void Image_Bmp_finalise(Image_DecoderOps *) {}

uint32_t Image_Bmp_formatInfo(void) { return Image_Format_Bmp; }

long Image_Bmp_recognise(int32_t *score, Image_EventFn, void *, const uint8_t *bytes, size_t length, uint32_t flags) {
  *score = (flags & Image_Flag_Recognise) != 0 && length >= 2 && bytes[0] == 'B' && bytes[1] == 'M' ? 100 : 0;
  return 0;
}

long Image_Bmp_getDimensions(WenaxContext *, void *, EStream *stream, Image_DecodeContext *dc, Image_EventFn, void *) {
  EStream *s = EStream_createBufferable(stream, 0);
  if (s == nullptr) return Image_Err_NoMemory;
  Header h;
  long err = readHeader(s, &h, true);
  if (err == 0) err = Image_Decoder_setDimensions(dc, static_cast<uint32_t>(h.width), absHeight(h.height), 72, 0, 3,
                                                  nullptr, 0);
  EStream_destroy(s);
  return err;
}

namespace {

// The colour table and masks, then the rows.
long decode(WenaxContext *ctx, EStream *s, Image_DecodeContext *dc, Image_ConvertParams *params, Bmp_Rgbx *palette,
            Bmp_Rgbx *buffer) {
  const Wasp_Pixel_ConvRgbx *converter = Wasp_Pixel_getConvRgbx(ctx, static_cast<int32_t>(params->preferredFormat));
  if (converter == nullptr) return Bmp_Err_Layout;
  Header h;
  long err = readHeader(s, &h, true);
  if (err != 0) return err;
  if (h.compression > kBitFields) return Bmp_Err_Compression;
  if ((h.compression == kRle4 && h.bits != 4) || (h.compression == kRle8 && h.bits != 8) ||
      (h.compression == kBitFields && h.bits != 16 && h.bits != 32))
    return Bmp_Err_Compression;
  const bool topDown = h.height < 0;
  const uint32_t height = absHeight(h.height);
  uint64_t consumed = kFileHeader + h.headerSize;
  Bmp_Masks masks{};
  if (h.compression == kBitFields) {
    if (h.masksInHeader) {
      std::memcpy(masks.mask, h.masks, sizeof masks.mask);
    } else {
      if ((err = need(s, kMasksBytes)) != 0) return err;
      pal::Cursor c(s->cur, kMasksBytes, Bmp_Err_Truncated);
      c.read(&masks.mask[0], &masks.mask[1], &masks.mask[2]);
      s->cur += kMasksBytes;
      consumed += kMasksBytes;
    }
    Bmp_Masks_prepare(&masks);
  } else if (h.bits > 32) {
    return Bmp_Err_Depth;
  } else if (h.bits == 1 || h.bits == 4 || h.bits == 8) {
    // The table always has 2^bits entries, black where the file gives none, so that no pixel value reads
    // outside it; a count above 2^bits counts as 2^bits.
    const uint32_t entries = 1u << h.bits;
    uint32_t inFile = h.core || h.coloursUsed == 0 || h.coloursUsed > entries ? entries : h.coloursUsed;
    const size_t entrySize = h.core ? 3 : 4;
    std::memset(palette, 0, sizeof(Bmp_Rgbx) * 256);
    const size_t bytes = inFile * entrySize;
    if ((err = need(s, bytes)) != 0) return err;
    pal::Cursor table(s->cur, bytes, Bmp_Err_Truncated);
    for (uint32_t i = 0; i < inFile; ++i) {
      uint8_t blue = 0, green = 0, red = 0;
      table.read(&blue, &green, &red);
      table.skip(entrySize - 3);
      palette[i] = Bmp_Rgbx{red, green, blue, 0};
    }
    s->cur += bytes;
    consumed += bytes;
  } else if (h.bits != 16 && h.bits != 24 && h.bits != 32) {
    return Bmp_Err_Depth;
  }
  if (h.dataOffset < consumed) return Bmp_Err_Layout;
  if ((err = skip(s, h.dataOffset - consumed)) != 0) return err;

  err = Image_Decoder_setDimensions(dc, static_cast<uint32_t>(h.width), height, 72, 0, 3, nullptr, 0);
  if (err != 0) return err;
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  err = Image_Decoder_getBitmap(dc, &colour, params->preferredFormat, &alpha, params->alphaFormat, 0);
  if (err != 0) return err;
  if (colour == nullptr || colour->width < h.width || static_cast<uint32_t>(colour->height) < height)
    return Image_Err_BadState;

  Bmp_Rows rows{};
  rows.stream = s;
  rows.dc = dc;
  rows.width = h.width;
  rows.height = static_cast<int32_t>(height);
  rows.buffer = buffer;
  rows.palette = palette;
  rows.masks = &masks;
  rows.converter = converter;
  rows.rowBytes = rowBytesOf(h.width, h.bits);
  rows.bits = static_cast<int32_t>(h.bits);
  rows.bottomUp = !topDown;
  // Bottom-up files are written from the last bitmap row upwards, unless the caller wants the file's row
  // order from the top.
  const bool fromBottom = !topDown && (params->infoFlags & Image_Flag_BmpTopDown) == 0;
  auto start = [&](Wasp_Bitmap *b, uint8_t **row, int64_t *stride) {
    if (b == nullptr) return;
    *stride = fromBottom ? -int64_t{b->stride} : int64_t{b->stride};
    *row = b->pixels + (fromBottom ? int64_t{b->stride} * (rows.height - 1) : 0);
  };
  start(colour, &rows.colourRow, &rows.colourStride);
  start(alpha, &rows.alphaRow, &rows.alphaStride);
  if (alpha != nullptr && (alpha->height < rows.height || alpha->width < h.width)) rows.alphaRow = nullptr;
  switch (h.compression) {
    case kRle8:
    case kRle4:
      return Image_Bmp_decodeRle(&rows);
    case kBitFields:
      return Image_Bmp_decodeBitfield(&rows);
    default:
      return Image_Bmp_decodeUncompressed(&rows);
  }
}

}  // namespace

long Image_Bmp_convert(WenaxContext *ctx, void *, void *, EStream *stream, Image_DecodeContext *dc,
                       Image_ConvertParams *params) {
  EStream *s = EStream_createBufferable(stream, 0);
  if (s == nullptr) return Image_Err_NoMemory;
  auto *palette = static_cast<Bmp_Rgbx *>(Pal_Mem_malloc(sizeof(Bmp_Rgbx) * 256));
  auto *buffer = static_cast<Bmp_Rgbx *>(Pal_Mem_malloc(sizeof(Bmp_Rgbx) * kChunkPixels));
  long err = palette != nullptr && buffer != nullptr ? decode(ctx, s, dc, params, palette, buffer) : Image_Err_NoMemory;
  // BMP pictures never keep an alpha bitmap.
  Image_Decoder_removeAlphaBitmap(dc);
  Pal_Mem_free(palette);
  Pal_Mem_free(buffer);
  EStream_destroy(s);
  return err;
}

Image_DecoderOps *Image_Bmp_getDecoder(void) {
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  if (ops == nullptr) return nullptr;
  ops->initialise = Image_Bmp_initialise;
  ops->finalise = Image_Bmp_finalise;
  ops->recognise = Image_Bmp_recognise;
  ops->getDimensions = Image_Bmp_getDimensions;
  ops->convert = Image_Bmp_convert;
  ops->formatInfo = Image_Bmp_formatInfo;
  return ops;
}
