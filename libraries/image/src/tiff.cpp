// The TIFF decoder. Each call reads the file from its header: the directory chain to the subimage asked
// for, that directory's tags, then strip after strip through the matching filter stream, each row
// converted into a record of 8-bit samples and from there into the framework's stripes.
//
// Every size taken from the file is checked before anything is sized or divided by it, and tag arrays
// that claim more bytes than the file holds are refused before they are allocated.
#include "image/tiff.h"

#include <jerror.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fs/estream.h"
#include "fs/estream_filters.h"
#include "image/errors.h"
#include "image/fax.h"
#include "image/jpeg_lib.h"
#include "pal/mem.h"
#include "wasp/bitmap.h"
#include "wasp/pixel.h"

namespace {

// Both marks are a byte repeated, so they read the same in either byte order and can be compared
// before the order is known.
constexpr uint16_t kLittle = 0x4949;
constexpr uint16_t kBig = 0x4D4D;
constexpr uint32_t kMagic = 42;
constexpr uint32_t kStripeRows = 8;
// Handed to Image_Decoder_setDimensions with kStripeRows; nothing else here depends on either.
constexpr uint32_t kDecoderLevels = 3;
constexpr uint32_t kDefaultDpi = 96;
// The longest directory chain followed: each directory has a distinct offset.
constexpr uint32_t kMaxIfds = 65536;
// Arrays of a stream whose length is not known: the most entries taken.
constexpr uint32_t kMaxUnknownLengthEntries = 1u << 22;

enum Type : uint32_t { kByte = 1, kShort = 3, kLong = 4, kRational = 5 };
// The values index colorspace_comps, where the record size counts one byte of alpha after the
// colour samples: grey 2, RGB 4, CMYK 5. Entry 0 stands for no class.
enum Class : int { kGrey = 1, kRgb = 2, kCmyk = 3 };
// Bytes of one pixel record by colour class.
constexpr size_t colorspace_comps[] = {0, 2, 4, 5};

// The state of one Tiff_decode call. It starts zeroed, so a null pointer means "not read" or "not
// allocated yet", and Tiff_decode frees whatever is set on its single way out. The functions below
// may therefore return in the middle of their work without cleaning up the fields they filled.
struct Tiff_State {
  WenaxContext *ctx;
  Image_DecodeContext *dc;
  Image_ConvertParams *params;
  // The row of the whole picture being decoded, not of the strip or stripe. It is the row
  // takeStripe asks the framework for, so it moves on after the row has been stored.
  uint32_t currentRow;
  uint8_t *paletteBuffer;
  uint8_t *rowBuffer;
  size_t rowBufferSize;
  // The stripe held at the moment, with its alpha plane if it has one. A null colour means that no
  // stripe is held, and takeStripe then fetches the next.
  Wasp_Bitmap *colour;
  Wasp_Bitmap *alpha;
  uint32_t stripeRowsLeft;
  // Also the index, within the held stripe, of the row to be written next.
  uint32_t stripeRowsWritten;
  const Wasp_Pixel_ConvAlpha *converter;
  EStream *stream;
  uint16_t byteOrder;
  uint32_t firstIfd;
  // Starts at the largest 32-bit number, which setUp cuts down to the height, so a file without
  // the tag has a single strip.
  uint32_t rowsPerStrip;
  uint32_t *stripOffsets;
  uint32_t stripOffsetCount;
  uint32_t *stripByteCounts;
  uint32_t stripByteCountCount;
  uint32_t *colourMap;
  // Set after the whole array has been read, as are the other two array counts, so a failed read
  // leaves 0 here.
  uint32_t colourMapCount;
  uint32_t photometric;
  uint32_t compression;
  uint32_t width;
  uint32_t height;
  uint32_t samplesPerPixel;
  uint32_t bitsPerSample;
  uint32_t planar;
  uint32_t extraSamples;
  uint32_t xResolution;
  uint32_t yResolution;
  uint32_t resolutionUnit;
  uint32_t fillOrder;
  uint32_t t4Options;
  uint32_t t6Options;
  uint32_t predictor;
  uint8_t *jpegTables;
  uint32_t jpegTablesLength;
  // One of Class; it decides the record size and which conversion path a row takes.
  int colourClass;
  uint8_t *rawLine;
  // Bytes of one stored row, which is how much read_block collects before it converts. The buffer
  // itself is larger, because samples are widened within it.
  size_t rawLineBytes;
  // Set while a strip is read through a decompressing stream, and null otherwise.
  EStream *filter;
  // Beside the record: whether ExtraSamples was given, the file's length (0 unknown) and the scratch
  // alpha row for stripes without an alpha plane.
  bool extraDeclared;
  uint64_t fileLength;
  uint8_t *alphaScratch;
  uint32_t storedBits;
  // The JPEG strips' decompressor and its rows: the library's samples and their RGB565 pixels.
  struct TiffJpeg *jpeg;
  // Four samples a pixel, the most jpegRows accepts from the library.
  JSAMPLE *jpegSamples;
  uint16_t *jpegPixels;
};

// One JPEG strip's decompressor with its managers, kept on the heap: the library's error exit jumps over
// the frames between it and the jump point, so nothing there may need freeing.
struct TiffJpeg {
  jpeg_decompress_struct cinfo;
  Jpeg_ErrorMgr err;
  Jpeg_SourceMgr src;
  Jpeg_Deconverter deconverter;
  Tiff_State *st;
  EStream *strip;
  uint32_t position;  // bytes handed to the library, the tables included
  bool tablesGiven;
  bool alive;
};

// Waits through EStream_Again. A stream that ends without an error of its own gives Tiff_Err_Bad,
// so a header or tag cut short fails instead of reading as zeros.
long readByte(Tiff_State *st, uint32_t *out) {
  int c;
  while ((c = EStream_getByte(st->stream)) == EStream_Again) {
  }
  if (c < 0) {
    long err = EStream_lastError(st->stream);
    return err != 0 ? err : Tiff_Err_Bad;
  }
  *out = static_cast<uint32_t>(c);
  return 0;
}

// The output is written even on failure, from whatever bytes arrived, so callers must look at the
// error first.
long read16(Tiff_State *st, uint32_t *out) {
  uint32_t a = 0, b = 0;
  long err = readByte(st, &a);
  if (err == 0) err = readByte(st, &b);
  *out = st->byteOrder == kBig ? (a << 8 | b) : (b << 8 | a);
  return err;
}

// Built from two 16-bit reads, which already apply the byte order; what is left is which half
// comes first. Little-endian 2A 00 00 00 gives a = 42 and b = 0, hence 42.
long readlong(Tiff_State *st, uint32_t *out) {
  uint32_t a = 0, b = 0;
  long err = read16(st, &a);
  if (err == 0) err = read16(st, &b);
  *out = st->byteOrder == kBig ? (a << 16 | b) : (b << 16 | a);
  return err;
}

long seekTo(Tiff_State *st, uint64_t position) { return EStream_seek(st->stream, static_cast<int64_t>(position)); }

// A directory is a 2-byte count, 12 bytes an entry and then the offset of the next one: at offset
// 8 with 10 entries, the link is at 8 + 2 + 120 = 130. The sum is made in 64 bits so that a large
// offset cannot wrap. A failed read returns 0, which ends the chain just as a real 0 does.
uint32_t tiff_next_ifd(Tiff_State *st, uint32_t offset) {
  uint32_t n = 0, next = 0;
  if (seekTo(st, offset) != 0 || read16(st, &n) != 0) return 0;
  if (seekTo(st, uint64_t{offset} + 2 + 12 * uint64_t{n}) != 0 || readlong(st, &next) != 0) return 0;
  return next;
}

// Count values of a type from position, each as a 32-bit number; a RATIONAL with a zero denominator
// reads 0.
long tiff_read_tag_value(Tiff_State *st, uint32_t *values, uint32_t type, uint32_t position, uint32_t count) {
  // Lets readArray pass on the result of its allocation unchecked.
  if (values == nullptr) return Image_Err_NoMemory;
  long err = seekTo(st, position);
  for (uint32_t i = 0; i < count && err == 0; ++i) {
    uint32_t v = 0, d = 0;
    switch (type) {
      case kByte:
        err = readByte(st, &v);
        break;
      case kShort:
        err = read16(st, &v);
        break;
      case kLong:
        err = readlong(st, &v);
        break;
      case kRational:
        err = readlong(st, &v);
        if (err == 0) err = readlong(st, &d);
        // Whole-number division: 300/1 gives 300 and 7201/100 gives 72.
        v = d != 0 ? v / d : 0;
        break;
      // Other types consume no bytes and read as 0, so an unknown type does not fail the file.
      default:
        v = 0;
        break;
    }
    values[i] = v;
  }
  return err;
}

// Must agree with the bytes tiff_read_tag_value consumes for each type, because readArray measures
// its claim against the file with it. Unknown types count as one byte, which still bounds their
// count by the file's length.
uint32_t typeSize(uint32_t type) {
  switch (type) {
    case kShort:
      return 2;
    case kLong:
      return 4;
    case kRational:
      return 8;
    default:
      return 1;
  }
}

// An array tag's values, replacing an earlier one; refused when the file cannot hold them.
long readArray(Tiff_State *st, uint32_t **array, uint32_t *arrayCount, uint32_t type, uint32_t position,
               uint32_t count) {
  // In 64 bits, since a 32-bit count times 8 may not fit in 32. The refusal comes before the free,
  // so an earlier array survives it.
  const uint64_t bytes = uint64_t{count} * typeSize(type);
  if (st->fileLength != 0 ? bytes > st->fileLength : count > kMaxUnknownLengthEntries) return Tiff_Err_Bad;
  Pal_Mem_free(*array);
  *arrayCount = 0;
  *array = static_cast<uint32_t *>(Pal_Mem_malloc(sizeof(uint32_t) * (count > 0 ? count : 1)));
  // An empty array still gets a small allocation, so a null pointer means that memory ran out. Its
  // count of 0 is then turned down by the checks on the array's length.
  long err = tiff_read_tag_value(st, *array, type, position, count);
  if (err == 0) *arrayCount = count;
  return err;
}

long readBytes(Tiff_State *st, uint8_t *to, uint32_t position, uint32_t count) {
  long err = seekTo(st, position);
  for (uint32_t i = 0; i < count && err == 0; ++i) {
    uint32_t v = 0;
    err = readByte(st, &v);
    to[i] = static_cast<uint8_t>(v);
  }
  return err;
}

// Reads the header, walks to the subimage and reads its tags; then reports the dimensions.
long readDirectory(Tiff_State *st) {
  uint32_t order = 0, magic = 0;
  st->byteOrder = kLittle;
  long err = seekTo(st, 0);
  if (err == 0) err = readByte(st, &order);
  uint32_t second = 0;
  if (err == 0) err = readByte(st, &second);
  if (err != 0) return err;
  order = order << 8 | second;
  if (order != kLittle && order != kBig) return Tiff_Err_Bad;
  st->byteOrder = static_cast<uint16_t>(order);
  if ((err = read16(st, &magic)) != 0) return err;
  if (magic != kMagic) return Tiff_Err_Bad;
  if ((err = readlong(st, &st->firstIfd)) != 0) return err;

  // The chain ends at 0 or at an offset it has met before.
  auto walk = [&](uint32_t stopAt, uint32_t *found) -> uint32_t {
    uint32_t *seen = static_cast<uint32_t *>(Pal_Mem_malloc(sizeof(uint32_t) * 64));
    uint32_t seenCount = 0, capacity = seen != nullptr ? 64 : 0;
    uint32_t offset = st->firstIfd, n = 0;
    while (offset != 0 && n < kMaxIfds) {
      bool again = false;
      for (uint32_t i = 0; i < seenCount; ++i) again = again || seen[i] == offset;
      if (again) break;
      if (n == stopAt) {
        *found = offset;
        break;
      }
      if (seenCount == capacity) {
        auto *grown = static_cast<uint32_t *>(Pal_Mem_realloc(seen, sizeof(uint32_t) * capacity * 2));
        // The old block is still valid when the reallocation fails, and it is freed below; the
        // chain is then taken to end here.
        if (grown == nullptr) break;
        seen = grown;
        capacity *= 2;
      }
      if (seen != nullptr) seen[seenCount++] = offset;
      ++n;
      offset = tiff_next_ifd(st, offset);
    }
    Pal_Mem_free(seen);
    return n;
  };
  // The chain is counted once for a decode context; later calls find the number already set.
  if (Image_Decoder_getSubimageCount(st->dc) == 0) {
    uint32_t unused = 0;
    Image_Decoder_setSubimageCount(st->dc, walk(UINT32_MAX, &unused));
  }
  uint32_t ifd = 0;
  walk(Image_Decoder_getSubimageIndex(st->dc), &ifd);
  // Still 0 when the chain is shorter than the index asked for, as the walk then leaves found
  // alone.
  if (ifd == 0) return Tiff_Err_Bad;

  uint32_t entries = 0;
  if ((err = seekTo(st, ifd)) != 0 || (err = read16(st, &entries)) != 0) return err;
  for (uint32_t e = 0; e < entries; ++e) {
    const uint32_t entry = ifd + 2 + 12 * e;
    uint32_t tag = 0, type = 0, count = 0;
    if ((err = seekTo(st, entry)) != 0 || (err = read16(st, &tag)) != 0 || (err = read16(st, &type)) != 0 ||
        (err = readlong(st, &count)) != 0)
      return err;
    // An entry is tag (2), type (2), count (4) and a 4-byte value field, so the field is at entry
    // + 8. Values that fit are read from there. Otherwise the field holds their offset, and the
    // stream, just past the count, is already standing on it. Three SHORTs take 6 bytes and so lie
    // elsewhere, while two lie in the field.
    uint32_t position = entry + 8;
    const bool inside = (type == kByte && count <= 4) || (type == kShort && count <= 2) || (type == kLong && count == 1);
    if (!inside && (err = readlong(st, &position)) != 0) return err;
    // Tags of one number are collected here and read after the switch; array tags are read in
    // their own cases.
    uint32_t *single = nullptr;
    switch (tag) {
      case 256: single = &st->width; break;
      case 257: single = &st->height; break;
      case 258: single = &st->bitsPerSample; break;
      case 259: single = &st->compression; break;
      case 262: single = &st->photometric; break;
      case 266: single = &st->fillOrder; break;
      case 277: single = &st->samplesPerPixel; break;
      case 278: single = &st->rowsPerStrip; break;
      case 282: single = &st->xResolution; break;
      case 283: single = &st->yResolution; break;
      case 284: single = &st->planar; break;
      case 292: single = &st->t4Options; break;
      case 293: single = &st->t6Options; break;
      case 296: single = &st->resolutionUnit; break;
      case 317: single = &st->predictor; break;
      case 338:
        single = &st->extraSamples;
        // Its presence matters apart from its value: convert_line then keeps the last sample of a
        // pixel out of the WhiteIsZero inversion.
        st->extraDeclared = true;
        break;
      case 273:
        err = readArray(st, &st->stripOffsets, &st->stripOffsetCount, type, position, count);
        break;
      case 279:
        err = readArray(st, &st->stripByteCounts, &st->stripByteCountCount, type, position, count);
        break;
      case 320:
        err = readArray(st, &st->colourMap, &st->colourMapCount, type, position, count);
        break;
      case 347:
        if (st->fileLength != 0 ? count > st->fileLength : count > kMaxUnknownLengthEntries) return Tiff_Err_Bad;
        // The length is cleared together with the old block and set again after a full read, so it
        // never describes bytes that were not read.
        Pal_Mem_free(st->jpegTables);
        st->jpegTablesLength = 0;
        st->jpegTables = static_cast<uint8_t *>(Pal_Mem_malloc(count > 0 ? count : 1));
        if (st->jpegTables == nullptr) return Image_Err_NoMemory;
        err = readBytes(st, st->jpegTables, position, count);
        if (err == 0) st->jpegTablesLength = count;
        break;
      // The tags of tiled pictures; the decoder works through strips.
      case 322:
      case 323:
      case 324:
      case 325:
        return Tiff_Err_Unsupported;
      default:
        break;
    }
    // The first value stands for the whole tag: BitsPerSample 8, 8, 8 is taken as 8. An empty tag
    // leaves the default in place.
    if (single != nullptr && count > 0) err = tiff_read_tag_value(st, single, type, position, 1);
    if (err != 0) return err;
  }

  uint32_t x = st->xResolution, y = st->yResolution;
  // Unit 3 is the centimetre and an inch is 2.54 of them: 118 dots per centimetre become 118 * 254
  // / 100 = 299 per inch. Unit 2 is already the inch. Any other unit gives no absolute size, so
  // the default is used, as it is when either resolution is 0.
  if (st->resolutionUnit == 3) {
    x = x * 254 / 100;
    y = y * 254 / 100;
  } else if (st->resolutionUnit != 2) {
    x = y = 0;
  }
  if (x == 0 || y == 0) x = y = kDefaultDpi;
  st->xResolution = x;
  st->yResolution = y;
  return Image_Decoder_setDimensions(st->dc, st->width, st->height, x, kStripeRows, kDecoderLevels, nullptr, 0);
}

// ---- Samples ----

uint32_t getcomp(const uint8_t *line, size_t n, uint32_t bits) {
  switch (bits) {
    case 1:
      return line[n / 8] >> (7 - n % 8) & 1;
    case 2:
      return line[n / 4] >> (6 - 2 * (n % 4)) & 3;
    case 4:
      return line[n / 2] >> (4 - 4 * (n % 2)) & 15;
    case 8:
      return line[n];
    default:
      return uint32_t{line[2 * n]} << 8 | line[2 * n + 1];
  }
}

// The counterpart of getcomp, with the same layout, leaving the other samples of the byte as they
// are. For 2 bits and n = 5 there are 4 samples a byte, so the shift is (3 - 1) * 2 = 4 in byte 1.
// Higher bits of v are cut off.
void putcomp(uint8_t *line, size_t n, uint32_t bits, uint32_t v) {
  switch (bits) {
    case 1:
    case 2:
    case 4: {
      const uint32_t perByte = 8 / bits, shift = (perByte - 1 - n % perByte) * bits, mask = (1u << bits) - 1;
      uint8_t &b = line[n / perByte];
      b = static_cast<uint8_t>((b & ~(mask << shift)) | (v & mask) << shift);
      break;
    }
    case 8:
      line[n] = static_cast<uint8_t>(v);
      break;
    default:
      line[2 * n] = static_cast<uint8_t>(v >> 8);
      line[2 * n + 1] = static_cast<uint8_t>(v);
      break;
  }
}

// One byte of eight 1-bit grey samples as eight (value, opaque) records.
struct Tab255p {
  uint8_t bytes[256][16];
  constexpr Tab255p() : bytes{} {
    for (int v = 0; v < 256; ++v)
      for (int i = 0; i < 8; ++i) {
        bytes[v][2 * i] = (v >> (7 - i) & 1) != 0 ? 255 : 0;
        bytes[v][2 * i + 1] = 255;
      }
  }
};
constexpr Tab255p tab_255p;

// Makes sure a stripe is held before a row is stored; it does nothing while one is. The stripe is
// asked for by currentRow, so a caller must not have moved that on yet.
long takeStripe(Tiff_State *st) {
  if (st->colour != nullptr) return 0;
  uint32_t rows = 0;
  long err = Image_Decoder_getStripe(st->dc, &st->colour, &st->alpha, st->currentRow, &rows);
  if (err != 0) return err;
  st->stripeRowsLeft = rows;
  st->stripeRowsWritten = 0;
  return 0;
}

// Called once after each stored row; it hands the stripe back when its last row is in. For a
// stripe of 8 rows, the eighth call returns it and the next takeStripe fetches another.
long countRow(Tiff_State *st) {
  ++st->stripeRowsWritten;
  // The test keeps the unsigned count from wrapping when the framework gave a stripe of 0 rows.
  if (st->stripeRowsLeft > 0) --st->stripeRowsLeft;
  if (st->stripeRowsLeft > 0) return 0;
  long err = Image_Decoder_returnStripe(st->dc, st->colour, st->alpha);
  // Cleared even if the return failed, so that returnHeldStripe does not give the same stripe back
  // twice.
  st->colour = st->alpha = nullptr;
  return err;
}

// For a decode that stopped partway through a stripe. The result is dropped because the caller
// already holds the outcome to report.
void returnHeldStripe(Tiff_State *st) {
  if (st->colour == nullptr) return;
  Image_Decoder_returnStripe(st->dc, st->colour, st->alpha);
  st->colour = st->alpha = nullptr;
}

// The records of the row buffer (RGBA by now) into the next row of the stripe.
void convertRecords(Tiff_State *st, const uint8_t *rgba, uint32_t x, uint32_t count) {
  Wasp_Bitmap *c = st->colour, *a = st->alpha;
  const int64_t row = st->stripeRowsWritten;
  // Rows and pixels outside the stripe's bitmap are dropped here, so callers may pass the full
  // picture width.
  if (c == nullptr || row >= c->height || x >= static_cast<uint32_t>(c->width)) return;
  count = std::min<uint32_t>(count, static_cast<uint32_t>(c->width) - x);
  // The converter is always given somewhere to write alpha: the plane when it covers this block,
  // otherwise the scratch row.
  uint8_t *alphaRow = st->alphaScratch + x;
  if (a != nullptr && row < a->height && x + count <= static_cast<uint32_t>(a->width)) alphaRow = a->pixels + row * a->stride + x;
  const int32_t size = Pixel_getSize(c->format);
  Wasp_Pixel_convertBlockRgba(st->converter, rgba, 0, static_cast<int32_t>(count), 1,
                              c->pixels + row * c->stride + int64_t{x} * size, c->stride, alphaRow, 0);
}

// The stripe's next colour row when it is b5g6r5, which rows are written into directly, with its alpha row
// (the scratch row without an alpha plane, never read: opaque rows need not be written into it) and the
// pixels it takes; null for any other format.
uint16_t *directRow(Tiff_State *st, uint8_t **alphaRow, uint32_t *count) {
  Wasp_Bitmap *c = st->colour, *a = st->alpha;
  const int64_t row = st->stripeRowsWritten;
  if (c == nullptr || (c->format != Wasp_Format_B5G6R5 && c->format != Wasp_Format_B5G6R5Alt) || row >= c->height)
    return nullptr;
  *count = std::min<uint32_t>(st->width, static_cast<uint32_t>(c->width));
  *alphaRow = st->alphaScratch;
  if (a != nullptr && row < a->height && *count <= static_cast<uint32_t>(a->width))
    *alphaRow = a->pixels + row * a->stride;
  return reinterpret_cast<uint16_t *>(c->pixels + row * c->stride);
}

// Keeps the top 5, 6 and 5 bits: (255, 128, 0) becomes 31 << 11 | 32 << 5 | 0 = 0xFC00.
constexpr uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// One byte of eight 1-bit grey samples as eight b5g6r5 pixels.
struct Tab565Bits {
  uint16_t pixels[256][8];
  constexpr Tab565Bits() : pixels{} {
    for (int v = 0; v < 256; ++v)
      for (int i = 0; i < 8; ++i) pixels[v][i] = (v >> (7 - i) & 1) != 0 ? rgb565(255, 255, 255) : 0;
  }
};
constexpr Tab565Bits tab_565_bits;

// Takes one row of n samples a pixel at b bits and stores it as the stripe's next row. Two common
// layouts go straight into a b5g6r5 stripe. The rest become records of r bytes in rowBuffer, then
// RGBA if they were CMYK, and finally stripe pixels. The samples may be overwritten on the way.
long pixels_to_wenax_format(Tiff_State *st, uint8_t *samples, uint32_t n, uint32_t b) {
  const size_t r = colorspace_comps[st->colourClass];
  const uint32_t width = st->width;
  // More samples than the record holds would run into the next record.
  if (n > r || n == 0) return Tiff_Err_Bad;
  long err = takeStripe(st);
  if (err != 0) return err;
  uint8_t *alphaRow = nullptr;
  uint32_t count = 0;
  uint16_t *direct = directRow(st, &alphaRow, &count);
  if (direct != nullptr && b == 1 && n == 1 && r == 2) {
    // Bilevel rows, the commonest of all, straight into the stripe.
    for (uint32_t x = 0; x < count; x += 8)
      std::memcpy(direct + x, tab_565_bits.pixels[samples[x / 8]], 2 * std::min<uint32_t>(8, count - x));
    if (alphaRow != st->alphaScratch) std::memset(alphaRow, 255, count);
    return countRow(st);
  }
  if (direct != nullptr && b == 8 && st->colourClass == kRgb && (n == 3 || n == 4)) {
    for (uint32_t x = 0; x < count; ++x) {
      const uint8_t *p = samples + size_t{x} * n;
      direct[x] = rgb565(p[0], p[1], p[2]);
    }
    if (n == 4)
      for (uint32_t x = 0; x < count; ++x) alphaRow[x] = samples[size_t{x} * 4 + 3];
    else if (alphaRow != st->alphaScratch)
      std::memset(alphaRow, 255, count);
    return countRow(st);
  }
  uint8_t *out = st->rowBuffer;
  if (b == 16) {
    // The high byte of each sample (the line is big-endian by now).
    for (size_t i = 0; i < size_t{width} * n; ++i) samples[i] = samples[2 * i];
    b = 8;
  }
  // As many samples as the record has bytes means that the last one is already the alpha.
  if (b == 8 && n == r) {
    std::memcpy(out, samples, size_t{width} * n);
  } else if (b == 8 && n + 1 == r && (n == 1 || n == 3)) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t k = 0; k < n; ++k) out[size_t{x} * r + k] = samples[size_t{x} * n + k];
      out[size_t{x} * r + n] = 255;
    }
  } else if (b == 1 && n == 1 && r == 2) {
    for (uint32_t x = 0; x < width; x += 8) {
      const uint32_t k = std::min<uint32_t>(8, width - x);
      // Each pixel is two bytes of the table, hence 2 * k for the k pixels left.
      std::memcpy(out + 2 * size_t{x}, tab_255p.bytes[samples[x / 8]], 2 * k);
    }
  } else {
    // The factor that spreads a sample over 0 to 255, indexed by its bits: 255 / (2^b - 1). A
    // 4-bit 9 becomes 9 * 17 = 153. The zeros are depths that do not reach this point, since setUp
    // lets through 1, 2, 4, 8 and 16 and the last has become 8 above.
    static constexpr uint32_t kScale[] = {0, 255, 85, 0, 17, 0, 0, 0, 1};
    const uint32_t scale = kScale[b];
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t *rec = out + size_t{x} * r;
      for (uint32_t s = 0; s < n; ++s) rec[s] = static_cast<uint8_t>(getcomp(samples, size_t{x} * n + s, b) * scale);
      // Colour channels the file does not supply become 0 and a missing alpha becomes opaque.
      for (size_t s = n; s + 1 < r; ++s) rec[s] = 0;
      if (n < r) rec[r - 1] = 255;
    }
  }
  // Each ink and the black are subtracted from 255 and held at 0: C = 100 with K = 50 gives R =
  // 105, and C = 200 with K = 100 gives 0. The fifth byte, the alpha, becomes the fourth.
  if (st->colourClass == kCmyk) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t *p = out + 5 * size_t{x};
      const int k = p[3];
      uint8_t rgba[4] = {static_cast<uint8_t>(std::max(255 - p[0] - k, 0)),
                         static_cast<uint8_t>(std::max(255 - p[1] - k, 0)),
                         static_cast<uint8_t>(std::max(255 - p[2] - k, 0)), p[4]};
      // Records shrink from 5 bytes to 4 in the same buffer. Going forward, the write at 4 * x
      // stays short of the next unread record at 5 * x + 5, and rgba holds the result because the
      // two ranges overlap.
      std::memcpy(out + 4 * size_t{x}, rgba, 4);
    }
  }
  if (direct != nullptr && st->colourClass != kGrey) {
    for (uint32_t x = 0; x < count; ++x) {
      const uint8_t *p = out + 4 * size_t{x};
      direct[x] = rgb565(p[0], p[1], p[2]);
      alphaRow[x] = p[3];
    }
  } else if (direct != nullptr) {
    for (uint32_t x = 0; x < count; ++x) {
      const uint32_t v = out[2 * size_t{x}];
      direct[x] = rgb565(v, v, v);
      alphaRow[x] = out[2 * size_t{x} + 1];
    }
  } else if (st->colourClass != kGrey) {
    convertRecords(st, out, 0, width);
  } else {
    // A grey record has two bytes and the converter wants four. The row buffer has no room to
    // widen them in place, so they pass through the stack 64 pixels at a time, each piece placed
    // by its x.
    uint8_t piece[64 * 4];
    for (uint32_t x = 0; x < width; x += 64) {
      const uint32_t k = std::min<uint32_t>(64, width - x);
      for (uint32_t i = 0; i < k; ++i) {
        const uint8_t v = out[2 * size_t{x + i}], a = out[2 * size_t{x + i} + 1];
        piece[4 * i] = piece[4 * i + 1] = piece[4 * i + 2] = v;
        piece[4 * i + 3] = a;
      }
      convertRecords(st, piece, x, k);
    }
  }
  return countRow(st);
}

// Turns the stored row in rawLine into plain samples and passes it on. The order matters: byte
// order first, because the sample helpers read big-endian; then the predictor, which was applied
// to the stored values; then the inversion or the palette lookup, which need the real values.
long convert_line(Tiff_State *st) {
  uint8_t *line = st->rawLine;
  const uint32_t spp = st->samplesPerPixel, bits = st->bitsPerSample, width = st->width;
  const size_t samples = size_t{width} * spp;
  if (bits == 16 && st->byteOrder == kLittle)
    for (size_t i = 0; i < samples; ++i) std::swap(line[2 * i], line[2 * i + 1]);
  // Differences are undone for LZW (5) and Deflate (8 and 32946); with any other compression the
  // predictor tag is ignored.
  const bool differenced =
      st->predictor == 2 && (st->compression == 5 || st->compression == 8 || st->compression == 32946);
  if (differenced && bits == 8) {
    // Each sample adds the one a pixel earlier, which this loop has already restored, and wraps at
    // 256: stored 10, 5, 250 with one sample a pixel become 10, 15, 9.
    for (size_t i = spp; i < samples; ++i) line[i] = static_cast<uint8_t>(line[i] + line[i - spp]);
  } else if (differenced) {
    // Other depths add the same way through the sample helpers, wrapping at their own range: at 4
    // bits, 12 + 7 = 19 becomes 3.
    const uint32_t mask = bits == 16 ? 0xFFFF : (1u << bits) - 1;
    for (uint32_t x = 1; x < width; ++x)
      for (uint32_t s = 0; s < spp; ++s) {
        const size_t i = size_t{x} * spp + s;
        putcomp(line, i, bits, (getcomp(line, i, bits) + getcomp(line, i - spp, bits)) & mask);
      }
  }
  if (st->photometric == 0 && !st->extraDeclared) {
    // Every sample inverted: (2^bits - 1) - v is v with its bits inverted, whole bytes at a time.
    const size_t bytes = st->rawLineBytes;
    for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(~line[i]);
  } else if (st->photometric == 0) {
    // With extra samples declared, the last sample of each pixel is left as stored. For two 8-bit
    // samples, the pair (0, 200) becomes (255, 200).
    const uint32_t top = bits == 16 ? 0xFFFF : (1u << bits) - 1;
    for (size_t i = 0; i < samples; ++i)
      if (!(st->extraDeclared && i % spp == spp - 1)) putcomp(line, i, bits, top - getcomp(line, i, bits));
  }
  if (st->photometric == 3 && st->colourMap != nullptr) {
    if ((spp != 1 && spp != 2) || (bits != 1 && bits != 4 && bits != 8)) return Tiff_Err_Bad;
    const uint32_t entries = 1u << bits;
    // The map holds all reds, then all greens, then all blues, so an index needs 3 * entries
    // values behind it. At 4 bits, index 3 reads entries 3, 19 and 35. The second test keeps width
    // * (spp + 2) * height within 32 bits.
    if (st->colourMapCount < 3 * entries || 4294967295u / width / (spp + 2) < st->height) return Tiff_Err_Bad;
    // Allocated at the first palette row and kept for the others; four bytes a pixel suit both the
    // 3-byte and the 4-byte output.
    if (st->paletteBuffer == nullptr) {
      st->paletteBuffer = static_cast<uint8_t *>(Pal_Mem_malloc(size_t{width} * 4));
      if (st->paletteBuffer == nullptr) return Image_Err_NoMemory;
    }
    const uint32_t *map = st->colourMap;
    const uint32_t out = spp == 2 ? 4 : 3;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t i = getcomp(line, size_t{x} * spp, bits);
      uint8_t *p = st->paletteBuffer + size_t{x} * out;
      // Map values have 16 bits and their high byte is kept: 0xFFFF gives 255.
      p[0] = static_cast<uint8_t>(map[i] >> 8);
      p[1] = static_cast<uint8_t>(map[i + entries] >> 8);
      p[2] = static_cast<uint8_t>(map[i + 2 * entries] >> 8);
      if (spp == 2) p[3] = static_cast<uint8_t>(getcomp(line, size_t{x} * spp + 1, bits) << (8 - bits));
    }
    return pixels_to_wenax_format(st, st->paletteBuffer, out, 8);
  }
  return pixels_to_wenax_format(st, line, spp, bits);
}

// ---- Strips ----

uint32_t stripEnd(const Tiff_State *st) {
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{st->currentRow} + st->rowsPerStrip, st->height));
}

// Reads the rows of one strip from a stream that already delivers uncompressed bytes, whether the
// strip itself or a filter over it. A row may span several stream buffers, so it is gathered piece
// by piece.
long read_block(Tiff_State *st, EStream *s) {
  const uint32_t end = stripEnd(st);
  while (st->currentRow < end) {
    size_t got = 0;
    while (got < st->rawLineBytes) {
      if (s->cur >= s->end && EStream_fillBuffer(s, 0) <= 0) break;
      const size_t n = std::min<size_t>(static_cast<size_t>(s->end - s->cur), st->rawLineBytes - got);
      std::memcpy(st->rawLine + got, s->cur, n);
      s->cur += n;
      got += n;
    }
    // A row cut short is still converted and counted, and an error of the stream is reported after
    // that, so what arrived before the damage is kept. The end mark of run-length data counts as a
    // plain end.
    long streamErr = got < st->rawLineBytes ? EStream_lastError(s) : 0;
    if (streamErr == EStream_Err_RleEnd) streamErr = 0;
    long err = convert_line(st);
    ++st->currentRow;
    if (err != 0) return err;
    if (streamErr != 0) return streamErr;
  }
  return 0;
}

// Pixels of 0 or 1 (their lowest bits) as b5g6r5 white or black, flipped by flip: each one's bit negated is
// all ones or none. Sixteen at a time where the vector unit is there.
void bilevelTo565(const uint8_t *line, uint16_t *out, uint32_t count, uint8_t flip) {
  uint32_t x = 0;
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi8(1), flips = _mm_set1_epi8(static_cast<char>(flip));
  // The comparison gives a byte of 0xFF for white and 0 for black; interleaving each byte with
  // itself makes the 16-bit 0xFFFF or 0. The loop stops at the last full sixteen and the plain one
  // below finishes the row.
  for (; x + 16 <= count; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + x));
    const __m128i white = _mm_cmpeq_epi8(_mm_and_si128(_mm_xor_si128(v, flips), one), one);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_unpacklo_epi8(white, white));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x + 8), _mm_unpackhi_epi8(white, white));
  }
#endif
  for (; x < count; ++x) out[x] = static_cast<uint16_t>(0u - ((line[x] ^ flip) & 1u));
}

// The callbacks must stay the first member: the decoder hands back a pointer to them, and
// tiff_fax_line_decoded casts it to the whole struct to find the state.
struct FaxLines {
  Fax_LineCallbacks lines;
  Tiff_State *st;
};

// Receives each decoded fax line as one byte a pixel, 1 for white, and stores it as the row at
// currentRow. Other stripe formats and sample layouts go through the packed raw line and
// convert_line like any other row.
long tiff_fax_line_decoded(Fax_LineCallbacks *lines) {
  Tiff_State *st = reinterpret_cast<FaxLines *>(lines)->st;
  const uint8_t *line = lines->currentLine;
  if ((st->photometric == 0 || st->photometric == 1) && st->samplesPerPixel == 1 && st->bitsPerSample == 1) {
    // Bilevel lines into a b5g6r5 stripe as packing and converting them would make them, in one step:
    // white (1) shows white under WhiteIsZero, black under BlackIsZero (where the packed 1 is black).
    long err = takeStripe(st);
    uint8_t *alphaRow = nullptr;
    uint32_t count = 0;
    uint16_t *direct = err == 0 ? directRow(st, &alphaRow, &count) : nullptr;
    // Handles a failed takeStripe too. Without a direct row it falls through, and the stripe just
    // taken stays held for the slower path.
    if (err != 0 || direct != nullptr) {
      if (err == 0) {
        bilevelTo565(line, direct, count, st->photometric == 0 ? 0 : 1);
        if (alphaRow != st->alphaScratch) std::memset(alphaRow, 255, count);
        err = countRow(st);
      }
      ++st->currentRow;
      return err;
    }
  }
  // The loop for the last few pixels only sets bits, so they have to start at 0.
  std::memset(st->rawLine, 0, st->rawLineBytes);
  const uint32_t whole = st->width / 8;
  for (uint32_t i = 0; i < whole; ++i) {
    // Eight pixels of 0 or 1 gathered into one byte, the first the most significant, then black set.
    static_assert(std::endian::native == std::endian::little, "the first pixel is the word's low byte");
    uint64_t eight;
    std::memcpy(&eight, line + 8 * size_t{i}, 8);
    // The multiplier moves the low bit of byte k to bit 63 - k, and no two products land on the
    // same bit, so no carry disturbs the result. Pixels 1 1 1 1 0 0 0 0 gather to 0xF0, and the
    // inversion makes 0x0F, with black as 1.
    st->rawLine[i] = static_cast<uint8_t>(~((eight & 0x0101010101010101u) * 0x8040201008040201u >> 56));
  }
  for (uint32_t x = whole * 8; x < st->width; ++x)
    if (line[x] == 0) st->rawLine[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  long err = convert_line(st);
  ++st->currentRow;
  return err;
}

// Decodes one strip of fax data, with rows delivered through the callback. The two line buffers
// hold a byte a pixel and belong to this call.
long tiff_decode_fax(Tiff_State *st, EStream *s) {
  auto *current = static_cast<uint8_t *>(Pal_Mem_malloc(st->width));
  auto *reference = static_cast<uint8_t *>(Pal_Mem_malloc(st->width));
  long err = Image_Err_NoMemory;
  // The callback packs width / 8 bytes, rounded up, into the raw line, so a layout with shorter
  // rows is refused.
  if (current != nullptr && reference != nullptr && (st->width + 7) / 8 <= st->rawLineBytes) {
    // Two-dimensional coding describes a line by its changes from the one above, and the line
    // above the first counts as white.
    std::memset(reference, 1, st->width);
    FaxLines lines{{tiff_fax_line_decoded, current, reference, nullptr}, st};
    // K selects the coding: negative for Group 4, positive for Group 3 with its two-dimensional
    // option bit set, 0 for purely one-dimensional lines.
    const int32_t K = st->compression == 4 ? -1 : (st->compression == 3 && (st->t4Options & 1) != 0 ? 1 : 0);
    err = Image_Fax_decode(st->ctx, st->width, stripEnd(st) - st->currentRow, K, 0, st->compression == 2, 0, 0, s,
                           &lines.lines);
  } else if (current != nullptr && reference != nullptr) {
    err = Tiff_Err_Bad;
  }
  Pal_Mem_free(current);
  Pal_Mem_free(reference);
  return err;
}

// ---- JPEG strips ----

constexpr JOCTET kFakeEoi[] = {0xFF, JPEG_EOI};

TiffJpeg *jpegOf(j_decompress_ptr cinfo) { return static_cast<TiffJpeg *>(cinfo->client_data); }

// Emptying the buffer makes the library ask for data at each start. The first start then receives
// the tables; when they end as a stream of their own, the second start drops what is left of them
// and goes on to the strip.
void tiff_jpeg_init_source(j_decompress_ptr cinfo) {
  cinfo->src->next_input_byte = nullptr;
  cinfo->src->bytes_in_buffer = 0;
}

// The tables first (once), then whatever the strip has buffered, taken from the stream at once; past the
// strip's end a fake end-of-image marker lets the library finish with what it has.
boolean tiff_jpeg_fill_input_buffer(j_decompress_ptr cinfo) {
  TiffJpeg *j = jpegOf(cinfo);
  jpeg_source_mgr *src = cinfo->src;
  if (!j->tablesGiven) {
    // Set even when there are no tables, so the question is asked once a strip.
    j->tablesGiven = true;
    if (j->st->jpegTablesLength > 0) {
      src->next_input_byte = j->st->jpegTables;
      src->bytes_in_buffer = j->st->jpegTablesLength;
      j->position += j->st->jpegTablesLength;
      return TRUE;
    }
  }
  EStream *s = j->strip;
  if (s->cur >= s->end) EStream_fillBuffer(s, 0);
  const size_t n = s->cur < s->end ? static_cast<size_t>(s->end - s->cur) : 0;
  if (n == 0) {
    const long err = EStream_lastError(s);
    // The library's error exit jumps back to tiff_decode_jpeg, so the lines below run only for a
    // strip that has simply ended.
    if (err != 0) Jpeg_raiseReadError(reinterpret_cast<j_common_ptr>(cinfo), err);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->next_input_byte = kFakeEoi;
    src->bytes_in_buffer = sizeof kFakeEoi;
    return TRUE;
  }
  src->next_input_byte = s->cur;
  src->bytes_in_buffer = n;
  // Marks the bytes as taken, so the next call refills the stream instead of handing out the same
  // ones. The library reads them straight from the stream's buffer until then.
  s->cur = s->end;
  j->position += static_cast<uint32_t>(n);
  return TRUE;
}

void tiff_jpeg_skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count < 1) return;
  jpeg_source_mgr *src = cinfo->src;
  auto n = static_cast<size_t>(count);
  // A skip may cross several buffers: with 300 bytes left, a skip of 1000 uses them up, refills
  // and goes on with 700.
  while (n > src->bytes_in_buffer) {
    n -= src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    tiff_jpeg_fill_input_buffer(cinfo);
    // Recognised by its address, not its contents. The marker is left unread for the library to
    // find, where skipping on would keep asking for data that is not there.
    if (src->next_input_byte == kFakeEoi) return;
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

void tiff_jpeg_term_source(j_decompress_ptr) {}

uint32_t tiff_jpeg_tell(j_decompress_ptr cinfo) {
  // Bytes handed over less those still unread give the place of the next byte, counted from the
  // start of the tables. With 500 bytes of tables, 4096 of the strip and 96 unread, that is 4500.
  return jpegOf(cinfo)->position - static_cast<uint32_t>(cinfo->src->bytes_in_buffer);
}

// Takes positions as tiff_jpeg_tell gives them. The strip's stream does not contain the tables, so
// their length comes off: 4500 with 500 bytes of tables is byte 4000 of the strip. The buffer is
// dropped so that the next read refills from there.
void tiff_jpeg_seek(j_decompress_ptr cinfo, uint32_t position) {
  TiffJpeg *j = jpegOf(cinfo);
  cinfo->src->next_input_byte = nullptr;
  cinfo->src->bytes_in_buffer = 0;
  const uint32_t tables = j->st->jpegTablesLength;
  const long err = EStream_seek(j->strip, position > tables ? position - tables : 0);
  if (err != 0) Jpeg_raiseReadError(reinterpret_cast<j_common_ptr>(cinfo), err);
  j->position = position;
}

// A second call does nothing, because alive is cleared first; the error path, the normal end and
// Tiff_decode's cleanup can therefore all call it. The struct itself stays for the next strip.
void destroyJpeg(TiffJpeg *j) {
  if (j == nullptr || !j->alive) return;
  j->alive = false;
  jpeg_destroy_decompress(&j->cinfo);
}

// The engine's colour space of the strip's data. The file's photometric interpretation decides whether its
// components were colour-transformed unless an Adobe marker says; CMYK is stored as the file's samples are.
// Separated pictures count as untransformed: their writers leave the marker out and store plain CMYK.
int32_t jpegColourSpace(TiffJpeg *j) {
  jpeg_decompress_struct &c = j->cinfo;
  const uint32_t photometric = j->st->photometric;
  bool transform;
  if (c.saw_Adobe_marker)
    transform = c.Adobe_transform != 0;
  else if (c.num_components == 3 && photometric != 2)
    transform = true;
  else
    transform = photometric != 2 && photometric != 3 && photometric != 5;
  if (c.num_components == 4) {
    c.jpeg_color_space = transform ? JCS_YCCK : JCS_CMYK;
    return transform ? Jpeg_Cs_Ycck : Jpeg_Cs_CmykPlain;
  }
  if (c.num_components == 3) {
    c.jpeg_color_space = transform ? JCS_YCbCr : JCS_RGB;
    return transform ? Jpeg_Cs_YCbCr : Jpeg_Cs_Rgb;
  }
  return c.jpeg_color_space == JCS_GRAYSCALE ? Jpeg_Cs_Grey : Jpeg_Cs_Unknown;
}

// One decoded row of RGB565 pixels into the next row of the stripe.
void storeJpegRow(Tiff_State *st) {
  Wasp_Bitmap *c = st->colour, *a = st->alpha;
  const int64_t row = st->stripeRowsWritten;
  // JPEG rows carry no alpha, so the plane is filled as opaque.
  if (a != nullptr && row < a->height)
    std::memset(a->pixels + row * a->stride, 255, std::min<size_t>(st->width, static_cast<size_t>(a->width)));
  if (c == nullptr || row >= c->height) return;
  if (c->format == Wasp_Format_B5G6R5 || c->format == Wasp_Format_B5G6R5Alt) {
    std::memcpy(c->pixels + row * c->stride, st->jpegPixels, std::min<size_t>(st->width, c->width) * 2);
    return;
  }
  // Any other format goes through the converter, the pixels widened so that white stays white.
  uint8_t piece[64 * 4];
  for (uint32_t x = 0; x < st->width; x += 64) {
    const uint32_t k = std::min<uint32_t>(64, st->width - x);
    for (uint32_t i = 0; i < k; ++i) {
      const uint32_t p = st->jpegPixels[x + i];
      // The top bits of each channel are repeated below it to fill 8 bits: red 31 becomes 248 + 7
      // = 255 and red 16 becomes 128 + 4 = 132.
      piece[4 * i] = static_cast<uint8_t>((p >> 8 & 0xF8) | p >> 13);
      piece[4 * i + 1] = static_cast<uint8_t>((p >> 3 & 0xFC) | (p >> 9 & 3));
      piece[4 * i + 2] = static_cast<uint8_t>((p << 3 & 0xF8) | (p >> 2 & 7));
      piece[4 * i + 3] = 255;
    }
    convertRecords(st, piece, x, k);
  }
}

// The rows of one strip. Runs under the jump point of tiff_decode_jpeg.
long jpegRows(Tiff_State *st, TiffJpeg *j) {
  jpeg_decompress_struct *c = &j->cinfo;
  // The tables come as a stream without a picture, which FALSE allows; the library keeps them for
  // the strip's own header, read next and required to hold a picture.
  if (st->jpegTablesLength > 0) jpeg_read_header(c, FALSE);
  jpeg_read_header(c, TRUE);
  // The rows go into buffers as wide as the picture: a strip of another size is damage.
  const uint32_t rows = stripEnd(st) - st->currentRow;
  if (c->image_width != st->width || c->image_height != rows) return Tiff_Err_Bad;
  j_wenax_jinit_color_deconverter(c, jpegColourSpace(j), Jpeg_Cs_Rgb565, &j->deconverter);
  c->dct_method = JDCT_IFAST;
  jpeg_start_decompress(c);
  // jpegSamples has room for four components a pixel, so more than that is refused before the
  // first row is read.
  if (c->output_width != st->width || c->output_components < 1 || c->output_components > 4 ||
      j->deconverter.convert == nullptr)
    return Tiff_Err_Bad;
  const uint32_t end = stripEnd(st);
  while (st->currentRow < end) {
    JSAMPROW line = st->jpegSamples;
    if (jpeg_read_scanlines(c, &line, 1) != 1) return Tiff_Err_Bad;
    j->deconverter.convert(&j->deconverter, st->jpegSamples, st->jpegPixels, 0, st->width);
    // WhiteIsZero samples are coded as they are stored; all bits inverted is 255 - v on every channel.
    if (st->photometric == 0)
      for (uint32_t x = 0; x < st->width; ++x) st->jpegPixels[x] = static_cast<uint16_t>(~st->jpegPixels[x]);
    // The stripe must be taken before the row is stored and counted afterwards; countRow may hand
    // it back, and the next round then takes one for the new currentRow.
    long err = takeStripe(st);
    if (err != 0) return err;
    storeJpegRow(st);
    err = countRow(st);
    ++st->currentRow;
    if (err != 0) return err;
  }
  return 0;
}

// Decodes one strip with a decompressor of its own. The struct and row buffers are allocated for
// the first strip and reused, while the jump point, source and library state are set up anew each
// time.
long tiff_decode_jpeg(Tiff_State *st, EStream *s) {
  if (st->jpeg == nullptr) {
    st->jpeg = static_cast<TiffJpeg *>(Pal_Mem_calloc(1, sizeof(TiffJpeg)));
    st->jpegSamples = static_cast<JSAMPLE *>(Pal_Mem_malloc(size_t{st->width} * 4));
    st->jpegPixels = static_cast<uint16_t *>(Pal_Mem_malloc(size_t{st->width} * 2));
    if (st->jpeg == nullptr || st->jpegSamples == nullptr || st->jpegPixels == nullptr) return Image_Err_NoMemory;
  }
  TiffJpeg *j = st->jpeg;
  j->st = st;
  j->strip = s;
  // A fresh decompressor knows no tables, so each strip is given them again and positions restart
  // at 0.
  j->position = 0;
  j->tablesGiven = false;
  // Reached a second time when the library reports a fatal error anywhere below; the code kept in
  // the error manager becomes the result, with Tiff_Err_Bad as the fallback.
  if (setjmp(j->err.jump) != 0) {
    destroyJpeg(st->jpeg);
    return Jpeg_errorCode(&st->jpeg->err, Tiff_Err_Bad);
  }
  // Set before the creation, so that an error raised inside it also leads to the destruction.
  j->alive = true;
  Jpeg_createDecompress(&j->cinfo, &j->err);
  j->cinfo.client_data = j;
  j->src.pub.init_source = tiff_jpeg_init_source;
  j->src.pub.fill_input_buffer = tiff_jpeg_fill_input_buffer;
  j->src.pub.skip_input_data = tiff_jpeg_skip_input_data;
  j->src.pub.resync_to_restart = jpeg_resync_to_restart;
  j->src.pub.term_source = tiff_jpeg_term_source;
  j->src.pub.next_input_byte = nullptr;
  j->src.pub.bytes_in_buffer = 0;
  j->src.tell = tiff_jpeg_tell;
  j->src.seek = tiff_jpeg_seek;
  j->src.length = nullptr;
  j->cinfo.src = &j->src.pub;
  const long err = jpegRows(st, j);
  // Aborting instead of finishing suits an early stop as well: jpeg_finish_decompress raises an
  // error when rows are left unread.
  jpeg_abort(reinterpret_cast<j_common_ptr>(&j->cinfo));
  destroyJpeg(j);
  return err;
}

// Picks the decoder by the compression tag. Fax and JPEG strips store their rows themselves;
// uncompressed ones go straight to read_block, and the others first get a filter that read_block
// reads from.
long decodeStrip(Tiff_State *st, EStream *sub) {
  long err = 0;
  switch (st->compression) {
    case 1:
      return read_block(st, sub);
    case 2:
    case 3:
    case 4:
      return tiff_decode_fax(st, sub);
    case 5: {
      // Fills the buffer so that the first two bytes can be looked at without being consumed. LZW
      // data opens with the 9-bit clear code 256. Packed lowest bit first, as in the older
      // variant, that is a 0 byte and then a set lowest bit; packed highest bit first it starts
      // with 0x80.
      EStream_fillBuffer(sub, 0);
      const bool old = sub->end - sub->cur >= 2 && sub->cur[0] == 0 && (sub->cur[1] & 1) != 0;
      err = old ? EStream_createLZWDecodeGeneral(sub, &st->filter, 0, 1, 1)
                : EStream_createLZWDecodeGeneral(sub, &st->filter, 1, 0, 0);
      break;
    }
    case 8:
    case 32946:
      err = EStream_createInflate(sub, &st->filter);
      break;
    case 32773:
      err = EStream_createRLEDecode(sub, &st->filter);
      break;
    case 6:
    case 7:
      return tiff_decode_jpeg(st, sub);
    case 34676:
    case 34677:
      return Tiff_Err_Unsupported;
    default:
      return Tiff_Err_Bad;
  }
  if (err != 0) return err;
  err = read_block(st, st->filter);
  // The filter reads from the strip's stream, so it goes first; decodeStrips destroys that stream
  // afterwards. Clearing the pointer keeps Tiff_decode from destroying the filter again.
  EStream_destroy(st->filter);
  st->filter = nullptr;
  return err;
}

// Checks the tags against each other, derives the row sizes and allocates the row buffers. It runs
// once, before the first strip, and the row code relies on its limits without repeating them.
// Buffers already allocated when it fails are freed by Tiff_decode.
long setUp(Tiff_State *st) {
  if (st->rowsPerStrip > st->height) st->rowsPerStrip = st->height;
  const uint32_t width = st->width, spp = st->samplesPerPixel, height = st->height;
  if (width == 0 || height == 0 || spp == 0 || st->rowsPerStrip == 0) return Tiff_Err_Bad;
  const uint32_t b = st->bitsPerSample;
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) return Tiff_Err_Unsupported;
  // Rounded up, so a short last strip counts: height 100 with 32 rows a strip gives 4. Both arrays
  // must cover that many, since decodeStrips indexes them without a further check.
  const uint64_t strips = (uint64_t{height} + st->rowsPerStrip - 1) / st->rowsPerStrip;
  if (st->stripOffsets == nullptr || st->stripByteCounts == nullptr || st->stripOffsetCount < strips ||
      st->stripByteCountCount < strips || st->planar != 1)
    return Tiff_Err_Bad;
  // Bounds width * (spp + 2) * (b / 8 + 1) * height by 32 bits, dividing instead of multiplying so
  // that the test itself cannot overflow. The zero checks above keep the divisors valid. A width
  // of 1000 with three 8-bit samples allows 429496 rows.
  if (uint64_t{4294967295u} / width / (uint64_t{spp} + 2) / (b / 8 + 1) < height) return Tiff_Err_Bad;
  st->storedBits = b;
  // Rows start on a byte, so the bits are rounded up: 10 one-bit pixels take (10 + 7) / 8 = 2
  // bytes.
  st->rawLineBytes = (uint64_t{width} * spp * b + 7) / 8;
  switch (st->photometric) {
    case 0:
    case 1:
      st->colourClass = kGrey;
      break;
    case 2:
    case 3:
    case 6:
      st->colourClass = kRgb;
      break;
    case 5:
      st->colourClass = kCmyk;
      break;
    case 32844:
    case 32845:
      st->colourClass = st->photometric == 32844 ? kGrey : kRgb;
      st->bitsPerSample = 8;
      st->rawLineBytes = (uint64_t{width} * spp * b + 7) / 16;
      break;
    default:
      return Tiff_Err_Bad;
  }
  if (st->compression == 7) st->rawLineBytes = size_t{width} * 2;
  st->converter = Wasp_Pixel_getConvRgba(st->ctx, static_cast<int32_t>(st->params->preferredFormat),
                                         static_cast<int32_t>(st->params->alphaFormat));
  if (st->converter == nullptr) return Tiff_Err_Bad;
  const size_t comps = colorspace_comps[st->colourClass];
  // A picture with fewer samples than its class's records (which end in alpha) is opaque throughout, and
  // so is a palette of one sample: it gets no alpha plane, which would only be set opaque row by row.
  const bool opaque = st->photometric == 3 ? spp == 1 : spp < comps;
  long err = Image_Decoder_stripeBitmap(st->dc, st->params->preferredFormat, st->params->alphaFormat, opaque ? 0 : 1,
                                        0, nullptr);
  if (err != 0) return err;
  // The raw line also holds 16-bit samples' high bytes and a line of any depth at least one byte a
  // sample, whatever the class.
  st->rawLine = static_cast<uint8_t *>(Pal_Mem_calloc(1, st->rawLineBytes * comps + 1));
  st->rowBufferSize = comps * width;
  st->rowBuffer = static_cast<uint8_t *>(Pal_Mem_malloc(st->rowBufferSize));
  st->alphaScratch = static_cast<uint8_t *>(Pal_Mem_malloc(width));
  if (st->rawLine == nullptr || st->rowBuffer == nullptr || st->alphaScratch == nullptr) return Image_Err_NoMemory;
  return 0;
}

long decodeStrips(Tiff_State *st) {
  // The product is made in 64 bits so that it cannot wrap below the height. For height 100 and 32
  // rows a strip the strips start at 0, 32, 64 and 96.
  for (uint32_t i = 0; uint64_t{i} * st->rowsPerStrip < st->height; ++i) {
    st->currentRow = i * st->rowsPerStrip;
    // The substream is created without an offset, so the file's stream has to stand at the strip's
    // first byte.
    long err = seekTo(st, st->stripOffsets[i]);
    if (err != 0) return err;
    EStream *sub = nullptr;
    // FillOrder 2 means that the first pixel is in a byte's lowest bit; the substream is told so,
    // and the decoders above it need not care.
    if ((err = EStream_createSubstream(st->stream, st->stripByteCounts[i], st->fillOrder == 2, &sub)) != 0) return err;
    err = decodeStrip(st, sub);
    EStream_destroy(sub);
    if (err != 0) return err;
  }
  return 0;
}

// Both entry points end here. Without params it stops once the dimensions are reported; with them
// it decodes the pixels too. Everything after the decoding is cleanup and runs for success and
// failure alike.
long Tiff_decode(WenaxContext *ctx, EStream *stream, Image_DecodeContext *dc, Image_ConvertParams *params) {
  auto *st = static_cast<Tiff_State *>(Pal_Mem_calloc(1, sizeof(Tiff_State)));
  if (st == nullptr) return Image_Err_NoMemory;
  st->ctx = ctx;
  st->dc = dc;
  st->params = params;
  st->stream = stream;
  st->fileLength = EStream_length(stream);
  // From here on, the values that stand for tags the file leaves out; readDirectory replaces those
  // it finds. The rest stay 0 from the zeroed allocation, so a missing width or height is refused
  // by setUp.
  st->rowsPerStrip = 4294967295u;
  st->compression = 1;
  st->samplesPerPixel = 1;
  st->bitsPerSample = 1;
  st->planar = 1;
  st->resolutionUnit = 2;
  st->fillOrder = 1;
  st->predictor = 1;
  long err = readDirectory(st);
  if (err == 0 && params != nullptr) {
    err = setUp(st);
    if (err == 0) err = decodeStrips(st);
  }
  // Must come while st is still whole: a stripe left over from a failed row goes back to the
  // framework here.
  returnHeldStripe(st);
  // Before the struct is freed, because the library's state lives inside it.
  destroyJpeg(st->jpeg);
  Pal_Mem_free(st->jpeg);
  Pal_Mem_free(st->jpegSamples);
  Pal_Mem_free(st->jpegPixels);
  if (st->filter != nullptr) EStream_destroy(st->filter);
  Pal_Mem_free(st->stripOffsets);
  Pal_Mem_free(st->stripByteCounts);
  Pal_Mem_free(st->colourMap);
  Pal_Mem_free(st->jpegTables);
  Pal_Mem_free(st->paletteBuffer);
  Pal_Mem_free(st->rowBuffer);
  Pal_Mem_free(st->rawLine);
  Pal_Mem_free(st->alphaScratch);
  Pal_Mem_free(st);
  return err;
}

}  // namespace

long Image_Tiff_initialise(WenaxContext *) { return 0; }

void Image_Tiff_finalise(Image_DecoderOps *) {}

uint32_t Image_Tiff_formatInfo(void) { return Image_Format_Tiff; }

// Looks for the byte-order mark and then 42, which is '*', in that order's two bytes. The score is
// 100 or 0, and a file that does not match, or is shorter than 4 bytes, is no error.
long Image_Tiff_recognise(int32_t *score, Image_EventFn, void *, const uint8_t *b, size_t length, uint32_t flags) {
  const bool big = length > 3 && b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == '*';
  const bool little = length > 3 && b[0] == 'I' && b[1] == 'I' && b[2] == '*' && b[3] == 0;
  *score = (flags & Image_Flag_Recognise) != 0 && (big || little) ? 100 : 0;
  return 0;
}

// The null params are what limits the call to the directory.
long Image_Tiff_getDimensions(WenaxContext *ctx, void *, EStream *stream, Image_DecodeContext *dc, Image_EventFn,
                              void *) {
  return Tiff_decode(ctx, stream, dc, nullptr);
}

long Image_Tiff_convert(WenaxContext *ctx, void *, void *, EStream *stream, Image_DecodeContext *dc,
                        Image_ConvertParams *params) {
  return Tiff_decode(ctx, stream, dc, params);
}

// Returns a newly allocated table, or null when memory runs out. Entries not set here stay null.
Image_DecoderOps *Image_Tiff_getDecoder(void) {
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  if (ops == nullptr) return nullptr;
  ops->initialise = Image_Tiff_initialise;
  ops->finalise = Image_Tiff_finalise;
  ops->recognise = Image_Tiff_recognise;
  ops->getDimensions = Image_Tiff_getDimensions;
  ops->convert = Image_Tiff_convert;
  ops->formatInfo = Image_Tiff_formatInfo;
  return ops;
}
