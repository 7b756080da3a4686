// In-place sub-sampling, colour transforms and the BMP writer.
#include "wasp/bitmap_tools.h"
#include "bitmap_internal.h"
#include "fs/file.h"
#include "pal/mem.h"
#include "wasp/errors.h"
#include "wasp/pixel.h"

#include <algorithm>
#include <cstring>

using namespace wasp;

namespace {

// Put together byte by byte, low byte first, so neither the address's alignment nor the machine's
// byte order matters.
uint32_t get16(const uint8_t *s) { return s[0] | uint32_t{s[1]} << 8; }
void put16(uint8_t *d, uint32_t v) {
  d[0] = static_cast<uint8_t>(v);
  d[1] = static_cast<uint8_t>(v >> 8);
}

// The one worker of both families: channels summed per block, divided with rounding over the block's own
// pixel count. Every write lands on a pixel the walk has already read.
template <bool Rgb565>
void subSample(int32_t n, uint8_t *pixels, int32_t stride, int32_t width, int32_t height) {
  if (n <= 0 || width <= 0 || height <= 0) return;
  // n is an exponent: blocks are 2^n pixels square. The limit of 31 keeps the shift valid, and as
  // no side reaches 2^31, a larger n would give the same single block anyway.
  const int64_t f = int64_t{1} << std::min(n, 31);
  const int64_t ps = Rgb565 ? 2 : 1;
  for (int64_t by = 0; by * f < height; ++by) {
    // Blocks at the bottom and right edges may be smaller: a width of 5 with blocks of 2 gives
    // columns of 2, 2 and 1.
    int64_t rows = std::min<int64_t>(f, height - by * f);
    for (int64_t bx = 0; bx * f < width; ++bx) {
      int64_t cols = std::min<int64_t>(f, width - bx * f);
      uint64_t sum[3] = {0, 0, 0};
      for (int64_t r = 0; r < rows; ++r) {
        const uint8_t *p = pixels + (by * f + r) * stride + bx * f * ps;
        for (int64_t c = 0; c < cols; ++c) {
          if (Rgb565) {
            uint32_t v = get16(p + 2 * c);
            sum[0] += v >> 11, sum[1] += (v >> 5) & 63, sum[2] += v & 31;
          } else {
            sum[0] += p[c];
          }
        }
      }
      uint64_t count = static_cast<uint64_t>(rows * cols);
      // Results are packed to the left within a row, but the rows are not moved together: result
      // row by stays in buffer row by * f. The smaller image therefore has to be read with a
      // stride f times as large.
      uint8_t *out = pixels + by * f * stride + bx * ps;
      if (Rgb565) {
        // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives (7 + 2) / 4 = 2.
        // An average cannot exceed the largest input, so each channel still fits its bits.
        uint64_t r = (sum[0] + count / 2) / count, g = (sum[1] + count / 2) / count, b = (sum[2] + count / 2) / count;
        put16(out, static_cast<uint32_t>(r << 11 | g << 5 | b));
      } else {
        *out = static_cast<uint8_t>((sum[0] + count / 2) / count);
      }
    }
  }
}

// v is the channel value times 256. Adding v >> shift makes up for a multiplier just below one:
// 65535 >> 8 is 255, and for red 31 that gives 7905 + 247 = 8152, so 31, where 7905 alone would
// give 30. Negative values become 0 before the narrowing cast.
uint8_t clampedEntry(int64_t v, int shift, int64_t cap) {
  v += v >> shift;
  if (v < 0) return 0;
  return static_cast<uint8_t>(std::min<int64_t>(v >> 8, cap));
}

// The layout is fixed: red at 0 to 31, green at 32 to 95, blue at 96 to 127. Wasp_ColTrans_565
// reads it by the same offsets. Offsets are shifted by 3 or 2 to suit channels of 5 or 6 bits. A
// multiplier of 65536 with no offset leaves every value unchanged.
void buildTable565(const Wasp_ColTrans *t, uint8_t table[128]) {
  for (int i = 0; i < 32; ++i) {
    table[i] = clampedEntry((t->redOffset >> 3) + int64_t{t->redMultiplier >> 8} * i, 5, 31);
    table[96 + i] = clampedEntry((t->blueOffset >> 3) + int64_t{t->blueMultiplier >> 8} * i, 5, 31);
  }
  for (int i = 0; i < 64; ++i)
    table[32 + i] = clampedEntry((t->greenOffset >> 2) + int64_t{t->greenMultiplier >> 8} * i, 6, 63);
}

// Only the alpha offset and multiplier are used, as the 8-bit pixels are taken as alpha.
void buildTable8(const Wasp_ColTrans *t, uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) table[i] = clampedEntry(t->alphaOffset + int64_t{t->alphaMultiplier >> 8} * i, 8, 255);
  table[0] = 0;  // a fully transparent alpha stays transparent
}

// The destination may be larger than the source; the pixels beyond the source's size are then left
// alone. The format is checked before it indexes pix_sizes.
bool fits(const Wasp_Bitmap *d, const Wasp_Bitmap *s, int32_t size) {
  return formatValid(s->format) && pix_sizes[s->format] == size && d->width >= s->width && d->height >= s->height;
}

// The three bytes blue, green, red of a pixel of a format the writer handles.
void bgrOf(int32_t format, const uint8_t *p, uint8_t *out) {
  const auto &l5 = pixblock_565_888_lut5;
  uint32_t v;
  switch (format) {
    case Wasp_Format_G8:
      out[0] = out[1] = out[2] = p[0];
      return;
    case Wasp_Format_B4G4R4X4:
      v = get16(p);
      // Multiplying by 17 spreads 4 bits over the full byte range: 15 becomes 255 and 8 becomes
      // 136.
      out[0] = static_cast<uint8_t>((v & 15) * 17), out[1] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
      out[2] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
      return;
    case Wasp_Format_B5G6R5Alt:
    case Wasp_Format_B5G6R5:
      v = get16(p);
      out[0] = l5[v & 31], out[1] = pixblock_565_888_lut6[(v >> 5) & 63], out[2] = l5[v >> 11];
      return;
    case Wasp_Format_R5G5B5X1:
      v = get16(p);
      out[0] = l5[(v >> 10) & 31], out[1] = l5[(v >> 5) & 31], out[2] = l5[v & 31];
      return;
    case Wasp_Format_B5G5R5X1:
      v = get16(p);
      out[0] = l5[v & 31], out[1] = l5[(v >> 5) & 31], out[2] = l5[(v >> 10) & 31];
      return;
    // Any format not listed above is read as red, green, blue bytes, so bmpWritable has to be
    // asked before this function is called.
    default:  // r8g8b8x8
      out[0] = p[2], out[1] = p[1], out[2] = p[0];
      return;
  }
}

// This list and the cases of bgrOf must be kept in step: a format admitted here without a case
// there would be written as r8g8b8x8.
bool bmpWritable(int32_t format) {
  switch (format) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 9:
      return true;
    default:
      return false;
  }
}

// Writes the bytes through borrowed windows of at most 4,096 bytes.
long writeAll(File *file, const uint8_t *data, size_t length) {
  while (length > 0) {
    // The file lends its buffer piece by piece, and each File_write is paired with a
    // File_writeDone that says how much was filled.
    size_t piece = std::min(length, File_MaxWindow);
    uint8_t *window = nullptr;
    size_t room = 0;
    if (long err = File_write(file, piece, &window, &room)) return err;
    // An empty window is given back and reported as an error; carrying on would loop without end,
    // as length would never shrink.
    if (room == 0 || window == nullptr) {
      File_writeDone(file, 0);
      return File_Err_Write;
    }
    // The window may be smaller than requested, and the loop then sends the rest in further
    // pieces.
    piece = std::min(piece, room);
    std::memcpy(window, data, piece);
    if (long err = File_writeDone(file, piece)) return err;
    data += piece;
    length -= piece;
  }
  return 0;
}

// Writes the lowest byte first on any machine, as the BMP header fields require.
void le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// n is the power of two, not the factor itself: the By2, By4 and By8 forms below pass 1, 2 and 3.
void Wasp_Bitmap_SubSampleInPlace_565_ByFactor(int32_t n, uint8_t *p, int32_t s, int32_t w, int32_t h) {
  subSample<true>(n, p, s, w, h);
}
void Wasp_Bitmap_SubSampleInPlace_8_ByFactor(int32_t n, uint8_t *p, int32_t s, int32_t w, int32_t h) {
  subSample<false>(n, p, s, w, h);
}
void Wasp_Bitmap_SubSampleInPlace_565_By2(uint8_t *p, int32_t s, int32_t w, int32_t h) {
  subSample<true>(1, p, s, w, h);
}
void Wasp_Bitmap_SubSampleInPlace_565_By4(uint8_t *p, int32_t s, int32_t w, int32_t h) {
  subSample<true>(2, p, s, w, h);
}
void Wasp_Bitmap_SubSampleInPlace_565_By8(uint8_t *p, int32_t s, int32_t w, int32_t h) {
  subSample<true>(3, p, s, w, h);
}
void Wasp_Bitmap_SubSampleInPlace_8_By2(uint8_t *p, int32_t s, int32_t w, int32_t h) {
  subSample<false>(1, p, s, w, h);
}
void Wasp_Bitmap_SubSampleInPlace_8_By4(uint8_t *p, int32_t s, int32_t w, int32_t h) {
  subSample<false>(2, p, s, w, h);
}
void Wasp_Bitmap_SubSampleInPlace_8_By8(uint8_t *p, int32_t s, int32_t w, int32_t h) {
  subSample<false>(3, p, s, w, h);
}

// Each pixel is read before its place is written, so source and destination may be the same pixels
// with the same stride.
void Wasp_ColTrans_565(const uint8_t *table, const uint8_t *source, uint8_t *destination, int32_t width, int32_t height,
                       int32_t sourceStride, int32_t destinationStride) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *s = source + int64_t{y} * sourceStride;
    uint8_t *d = destination + int64_t{y} * destinationStride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t v = get16(s + 2 * x);
      put16(d + 2 * x,
            uint32_t{table[v >> 11]} << 11 | uint32_t{table[32 + ((v >> 5) & 63)]} << 5 | table[96 + (v & 31)]);
    }
  }
}

void Wasp_ColTrans_8(const uint8_t *table, const uint8_t *source, uint8_t *destination, int32_t width, int32_t height,
                     int32_t sourceStride, int32_t destinationStride) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *s = source + int64_t{y} * sourceStride;
    uint8_t *d = destination + int64_t{y} * destinationStride;
    for (int32_t x = 0; x < width; ++x) d[x] = table[s[x]];
  }
}

// Does nothing, and reports nothing, when the source is not a 2-byte format or does not fit into
// the destination.
void Wasp_ColTrans_apply565(Wasp_Bitmap *destination, const Wasp_Bitmap *source, const Wasp_ColTrans *transform) {
  if (!fits(destination, source, 2)) return;
  uint8_t table[128];
  buildTable565(transform, table);
  Wasp_ColTrans_565(table, source->pixels, destination->pixels, source->width, source->height, source->stride,
                    destination->stride);
}

void Wasp_ColTrans_apply8(Wasp_Bitmap *destination, const Wasp_Bitmap *source, const Wasp_ColTrans *transform) {
  if (!fits(destination, source, 1)) return;
  uint8_t table[256];
  buildTable8(transform, table);
  Wasp_ColTrans_8(table, source->pixels, destination->pixels, source->width, source->height, source->stride,
                  destination->stride);
}

// The destination's format picks the transform; with any other format the call leaves the
// destination unchanged.
void Wasp_Bitmap_applyColTrans(Wasp_Bitmap *destination, const Wasp_Bitmap *source, const Wasp_ColTrans *transform) {
  if (destination->format == Wasp_Format_B5G6R5)
    Wasp_ColTrans_apply565(destination, source, transform);
  else if (destination->format == Wasp_Format_G8)
    Wasp_ColTrans_apply8(destination, source, transform);
}

long Wasp_Bitmap_writeBmp(const Wasp_Bitmap *bitmap, const Url *url, WenaxContext *context) {
  // The format is checked first, so that an unsupported bitmap leaves an existing file alone.
  if (!bmpWritable(bitmap->format) || bitmap->width < 0 || bitmap->height < 0) return Wasp_Err_BadPixelFormat;
  // BMP rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes, stored as 16.
  const int64_t rowSize = (int64_t{bitmap->width} * 3 + 3) & ~int64_t{3};
  const int64_t fileSize = rowSize * bitmap->height + 54;
  // The header stores the file size in 32 bits. Like the format check, this comes before the open,
  // which truncates the file.
  if (fileSize > UINT32_MAX) return Wasp_Err_BitmapSize;
  File *file = nullptr;
  if (long err = File_open(url, File_Flag_Truncate, &file, nullptr, context)) return err;
  // The bytes not set below stay zero, which in BMP means, among other things, no compression.
  uint8_t header[54] = {'B', 'M'};
  le32(header + 2, static_cast<uint32_t>(fileSize));
  // Pixel data starts after the 14-byte file header and the 40-byte info header.
  le32(header + 10, 54);
  le32(header + 14, 40);
  le32(header + 18, static_cast<uint32_t>(bitmap->width));
  // A positive height tells readers that the bottom row comes first, which is why the loop below
  // runs from the last row to the first.
  le32(header + 22, static_cast<uint32_t>(bitmap->height));
  header[26] = 1;
  header[28] = 24;
  long err = writeAll(file, header, sizeof header);
  uint8_t *row = nullptr;
  if (err == 0) {
    row = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(rowSize > 0 ? rowSize : 1)));
    if (row == nullptr) err = Wasp_Err_NoMemory;
  }
  const int32_t ps = pix_sizes[bitmap->format];
  for (int32_t y = bitmap->height - 1; err == 0 && y >= 0; --y) {
    const uint8_t *src = rowOf(bitmap, y);
    for (int32_t x = 0; x < bitmap->width; ++x) bgrOf(bitmap->format, src + int64_t{x} * ps, row + 3 * int64_t{x});
    // Clears the padding, since the row buffer comes from malloc and would otherwise put stray
    // bytes into the file.
    std::memset(row + 3 * int64_t{bitmap->width}, 0, static_cast<size_t>(rowSize - 3 * int64_t{bitmap->width}));
    err = writeAll(file, row, static_cast<size_t>(rowSize));
  }
  Pal_Mem_free(row);
  // The file is closed whether or not writing succeeded. The first error is returned, and a failed
  // close counts only when everything before it went well.
  long closeErr = File_close(file);
  return err != 0 ? err : closeErr;
}
