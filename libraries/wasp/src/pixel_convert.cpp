// Pixel and format conversion: decoder rows, whole bitmaps, PDF image rows and the dither tables.
#include "bitmap_internal.h"
#include "dither_matrix.h"
#include "wasp/errors.h"
#include "wasp/pixel.h"

#include <array>
#include <cstring>

using namespace wasp;

namespace {

// Converts pixels between byte-ordered colour and packed 16-bit or 32-bit formats, for decoder
// rows, blocks of rows and whole bitmaps. A decoder caller picks a converter by format code, and
// the block functions then call its row function, which runs convertRow with a PixelOp that reads
// and packs one pixel. Wasp_Bitmap_convertFormat takes another path: it picks a row or grey
// routine by format pair, creates the target bitmap and hands it to the caller. The lut5 and lut6
// tables widen packed channels to eight bits, and the dither tables are built from one matrix.
// Multi-byte pixels are stored low byte first.
void put16(uint8_t *d, uint32_t v) {
  d[0] = static_cast<uint8_t>(v);
  d[1] = static_cast<uint8_t>(v >> 8);
}
// Stores byte by byte, so the result has the low byte first on any host and d needs no alignment.
// 0x00BBGGRR therefore lands in memory as red, green, blue, zero.
void put32(uint8_t *d, uint32_t v) {
  d[0] = static_cast<uint8_t>(v);
  d[1] = static_cast<uint8_t>(v >> 8);
  d[2] = static_cast<uint8_t>(v >> 16);
  d[3] = static_cast<uint8_t>(v >> 24);
}
// Widens the second byte to uint32_t before the shift. The result is at most 0xFFFF, which is why
// callers can index a 32-entry table with p >> 11 and no mask.
uint32_t get16(const uint8_t *s) { return s[0] | uint32_t{s[1]} << 8; }
// The high byte must be unsigned 32-bit before it is shifted by 24; as a promoted int, a byte of
// 128 or more would shift into the sign bit.
uint32_t get32(const uint8_t *s) { return s[0] | uint32_t{s[1]} << 8 | uint32_t{s[2]} << 16 | uint32_t{s[3]} << 24; }

// Puts red in the top five bits, green in the middle six and blue in the low five, dropping the
// low bits without rounding. Channels must be 0 to 255, since nothing is masked here. (255, 128,
// 8) gives 31 << 11 | 32 << 5 | 1, which is 0xFC01.
uint32_t pack565(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }
// The channel order is the reverse of pack565: red sits in the low five bits and blue in bits 10
// to 14, with bit 15 left clear. (255, 0, 8) gives 31 | 1 << 10, which is 0x041F.
uint32_t pack555(uint32_t r, uint32_t g, uint32_t b) { return r >> 3 | (g >> 3) << 5 | (b >> 3) << 10; }
// Keeps the high nibble of each channel, red highest, and leaves the top four bits clear: (0xAB,
// 0xCD, 0xEF) becomes 0x0ACE.
uint32_t pack444(uint32_t r, uint32_t g, uint32_t b) { return (r >> 4) << 8 | (g >> 4) << 4 | b >> 4; }
// Red goes in the low byte, so put32 writes the bytes back out in red, green, blue order, followed
// by a zero.
uint32_t pack8888(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// One converted pixel: the source pixel's bytes become a destination word (and an alpha byte).
enum class Order { Rgb, Rgbx, Rgba, Bgra };

// Binds a source byte order to a packing function at compile time, so convertRow needs no function
// pointer for each pixel. Copy4 bypasses Pack and passes the source's four bytes through as they
// are, the fourth included, whereas pack8888 leaves that byte zero.
template <Order O, uint32_t (*Pack)(uint32_t, uint32_t, uint32_t), bool Copy4 = false>
struct PixelOp {
  // Bytes from one source pixel to the next. Only Order::Rgb is tightly packed at three; the other
  // orders have a fourth byte, which value ignores unless Copy4 is set.
  static constexpr int kSource = O == Order::Rgb ? 3 : 4;
  static uint32_t value(const uint8_t *s) {
    if (Copy4) return get32(s);
    // Bgra sources hold blue first, so bytes 2 and 0 are swapped to give Pack its red, green, blue
    // arguments.
    if (O == Order::Bgra) return Pack(s[2], s[1], s[0]);
    return Pack(s[0], s[1], s[2]);
  }
};

// Eight pixels per step when the rows do not overlap, one at a time otherwise; a widening conversion of
// overlapping rows runs from the end so that in-place widening reads each pixel before it is overwritten.
template <class Op, int DB, bool Alpha>
void convertRow(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a) {
  // An empty or negative count must leave here, because n is cast to an unsigned type for the
  // range ends below.
  if (n <= 0) return;
  constexpr int SB = Op::kSource;
  // Converts pixel i completely, reading before writing, so a pixel may share bytes with its own
  // destination. The index is widened to 64 bits before it is multiplied by the pixel size, as a
  // byte offset can exceed 32 bits.
  auto one = [&](int32_t i) {
    const uint8_t *p = s + int64_t{i} * SB;
    uint32_t v = Op::value(p);
    uint8_t alpha = Alpha ? p[3] : 0;  // read before an in-place store can overwrite it
    if (DB == 2)
      put16(d + int64_t{i} * DB, v);
    else
      put32(d + int64_t{i} * DB, v);
    if (Alpha) a[i] = alpha;
  };
  // The row ends are compared as integers because ordering pointers into unrelated buffers is not
  // defined by the language.
  auto sBegin = reinterpret_cast<uintptr_t>(s), sEnd = sBegin + static_cast<uintptr_t>(n) * SB;
  auto dBegin = reinterpret_cast<uintptr_t>(d), dEnd = dBegin + static_cast<uintptr_t>(n) * DB;
  // Both ranges are half-open, so rows that merely touch do not overlap. Ten 3-byte pixels at 1000
  // end at 1030, and a destination starting at 1030 still takes the eight-pixel path.
  bool overlap = sBegin < dEnd && dBegin < sEnd;
  if (overlap) {
    // With s equal to d, going from 3 to 4 bytes, a forward pass would write bytes 0 to 3 for
    // pixel 0 and destroy byte 3, the first byte of pixel 1. Going backwards, pixel i is written
    // at 4i or later, past the sources still to be read, which end before 3i.
    if (DB > SB && dBegin >= sBegin) {
      for (int32_t i = n - 1; i >= 0; --i) one(i);
    } else {
      // In an in-place narrowing from 4 to 2 bytes, pixel i is written at 2i, which never passes
      // the pixel being read at 4i, so the forward order is right.
      for (int32_t i = 0; i < n; ++i) one(i);
    }
    return;
  }
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // The eight words are read and packed before the first of them is stored. That order is valid
    // only for disjoint rows, which is why the overlap case has already returned.
    uint32_t v[8];
    for (int k = 0; k < 8; ++k) v[k] = Op::value(s + int64_t{i + k} * SB);
    for (int k = 0; k < 8; ++k) {
      if (DB == 2)
        put16(d + int64_t{i + k} * DB, v[k]);
      else
        put32(d + int64_t{i + k} * DB, v[k]);
      // Alpha can be read from the source after the colour has been stored, since on this path the
      // stores cannot have touched the source row.
      if (Alpha) a[i + k] = s[int64_t{i + k} * SB + 3];
    }
  }
  // Finishes the zero to seven pixels left over: for n of 19, two blocks cover 16 and this loop
  // does the last 3.
  for (; i < n; ++i) one(i);
}

// For conversions with no alpha output. The null alpha pointer is never dereferenced, because
// Alpha is false in this instantiation.
template <class Op, int DB>
void plainRow(const uint8_t *s, int32_t n, uint8_t *d) {
  convertRow<Op, DB, false>(s, n, d, nullptr);
}

// The Op must have a 4-byte source, since alpha is read from byte 3 of each pixel. The a row
// receives one byte per pixel and must not be null when n is positive.
template <class Op, int DB>
void alphaRow(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a) {
  convertRow<Op, DB, true>(s, n, d, a);
}

// Flattens the 32 by 32 matrix into 1024 words, with entry y * 32 + x holding three copies of the
// matrix value at different bit positions. A kind other than 0, 1 or 2 would leave the table zero.
constexpr std::array<uint32_t, 1024> packDither(int kind) {
  std::array<uint32_t, 1024> t{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint32_t m = Wasp_DitherMatrix[y][x];
      uint32_t e = 0;
      // The middle field keeps the full value while the outer two are halved. A matrix value of 7
      // gives 3 | 7 << 10 | 3 << 21, which is 0x601C03.
      if (kind == 0) e = (m >> 1) | m << 10 | (m >> 1) << 21;
      // Here the three fields are all halved, so a value of 7 gives 0x600C03.
      if (kind == 1) e = (m >> 1) | (m >> 1) << 10 | (m >> 1) << 21;
      // No field is halved and the upper two start one bit higher than in the other kinds: 7 gives
      // 7 | 7 << 11 | 7 << 22, which is 0x1C03807.
      if (kind == 2) e = m | m << 11 | m << 22;
      t[static_cast<size_t>(y * 32 + x)] = e;
    }
  }
  return t;
}

// Two format codes are handled as the same pixel layout, so a bitmap in either one can use the
// same row routines.
bool is565(int32_t format) { return format == Wasp_Format_B5G6R5 || format == Wasp_Format_B5G6R5Alt; }

// Grey of bit-replicated channels.
uint8_t greyOf(uint32_t r8, uint32_t g8, uint32_t b8, int32_t wr, int32_t wg, int32_t wb) {
  // Weights are fractions of 65536. The sum is taken in 64 bits so that large weights cannot
  // overflow it, and the result is clamped because caller-supplied weights may be negative or add
  // up to more than 65536.
  int64_t v = (int64_t{r8} * wr + int64_t{g8} * wg + int64_t{b8} * wb) >> 16;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

// Widens five bits to eight by repeating the top bits at the bottom, so both ends of the range are
// reached: 0 stays 0, 16 becomes 128 + 4 = 132 and 31 becomes 248 + 7 = 255. Shifting the result
// right by 3 gives the original value back.
const std::array<uint8_t, 32> pixblock_565_888_lut5 = [] {
  std::array<uint8_t, 32> t{};
  for (int v = 0; v < 32; ++v) t[v] = static_cast<uint8_t>((v << 3) + (v >> 2));
  return t;
}();
// The same widening for six bits: 32 becomes 128 + 2 = 130 and 63 becomes 252 + 3 = 255. A right
// shift by 2 undoes it.
const std::array<uint8_t, 64> pixblock_565_888_lut6 = [] {
  std::array<uint8_t, 64> t{};
  for (int v = 0; v < 64; ++v) t[v] = static_cast<uint8_t>((v << 2) + (v >> 4));
  return t;
}();

// The five dither tables derive from the one matrix; the three b5g6r5 ones are equal.
constexpr Wasp_DitherTable Wasp_DitherTable_b5g6r5 = packDither(0);
constexpr Wasp_DitherTable big_dither = packDither(0);
constexpr Wasp_DitherTable Scaler_b5g6r5_ditherTable = packDither(0);
// Built with the three equal halved fields of kind 1, unlike the b5g6r5 tables.
constexpr Wasp_DitherTable Wasp_DitherTable_r5g5b5x1 = packDither(1);
// Built with kind 2, whose fields are neither halved nor at the same bit positions as in the other
// tables.
constexpr Wasp_DitherTable Scaler_b4g4r4x4_ditherTable = packDither(2);

// Returns a pointer to 1024 static words in row order; the caller must not free or change them.
const uint32_t *Wasp_Table_getDither_b5g6r5(void) { return Wasp_DitherTable_b5g6r5.data(); }
const uint32_t *Wasp_Table_getDither_r5g5b5x1(void) { return Wasp_DitherTable_r5g5b5x1.data(); }
// Returns the very same table as Wasp_Table_getDither_b5g6r5, so the two pointers compare equal.
const uint32_t *Wasp_getDitherTable_b5g6r5(void) { return Wasp_DitherTable_b5g6r5.data(); }
// Points at a separate array with the same contents, so compare entries rather than addresses.
const uint32_t *Scaler_b5g6r5_getDitherTable(void) { return Scaler_b5g6r5_ditherTable.data(); }
const uint32_t *Scaler_b4g4r4x4_getDitherTable(void) { return Scaler_b4g4r4x4_ditherTable.data(); }

// Decoder-side converters.

using Rgb565 = PixelOp<Order::Rgb, pack565>;
using Rgb555 = PixelOp<Order::Rgb, pack555>;
using Rgb444 = PixelOp<Order::Rgb, pack444>;
using Rgb8888 = PixelOp<Order::Rgb, pack8888>;
using Rgbx565 = PixelOp<Order::Rgbx, pack565>;
using Rgbx555 = PixelOp<Order::Rgbx, pack555>;
using Rgbx444 = PixelOp<Order::Rgbx, pack444>;
using Rgbx8888 = PixelOp<Order::Rgbx, pack8888, true>;
using Rgba565 = PixelOp<Order::Rgba, pack565>;
using Rgba555 = PixelOp<Order::Rgba, pack555>;
using Rgba444 = PixelOp<Order::Rgba, pack444>;
using Rgba8888 = PixelOp<Order::Rgba, pack8888>;
using Bgra565 = PixelOp<Order::Bgra, pack565>;

namespace {
// The mask matters for the packers, which expect channels no larger than 255.
uint32_t channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }
}  // namespace

// Takes red from the low byte of rgb and ignores the top byte: 0x0080FF is red 255, green 128,
// blue 0 and gives 0xFC00. Only pixel is written here; Wasp_Pixel_convertValueRgb fills in format.
void Wasp_Pixel_convertValueRgb_b5g6r5(uint32_t rgb, Wasp_Pixel_Value *out) {
  out->pixel = static_cast<int32_t>(pack565(channel(rgb, 0), channel(rgb, 8), channel(rgb, 16)));
}
// Pure red, 0x0000FF, becomes 0x001F here, since this layout has red in the low bits.
void Wasp_Pixel_convertValueRgb_r5g5b5x1(uint32_t rgb, Wasp_Pixel_Value *out) {
  out->pixel = static_cast<int32_t>(pack555(channel(rgb, 0), channel(rgb, 8), channel(rgb, 16)));
}
// Pure red, 0x0000FF, becomes 0x0F00.
void Wasp_Pixel_convertValueRgb_b4g4r4x4(uint32_t rgb, Wasp_Pixel_Value *out) {
  out->pixel = static_cast<int32_t>(pack444(channel(rgb, 0), channel(rgb, 8), channel(rgb, 16)));
}
// The input already has the channel order of the target, so clearing the top byte is the whole
// conversion.
void Wasp_Pixel_convertValueRgb_r8g8b8x8(uint32_t rgb, Wasp_Pixel_Value *out) {
  out->pixel = static_cast<int32_t>(rgb & 0xFFFFFF);
}

void Wasp_Pixel_convertRowRgb_b5g6r5(const uint8_t *s, int32_t n, uint8_t *d) { plainRow<Rgb565, 2>(s, n, d); }
void Wasp_Pixel_convertRowRgb_r5g5b5x1(const uint8_t *s, int32_t n, uint8_t *d) { plainRow<Rgb555, 2>(s, n, d); }
void Wasp_Pixel_convertRowRgb_b4g4r4x4(const uint8_t *s, int32_t n, uint8_t *d) { plainRow<Rgb444, 2>(s, n, d); }
// The one widening row, from 3 to 4 bytes. It may run in place when the buffer has room for 4n
// bytes, because convertRow then works from the end.
void Wasp_Pixel_convertRowRgb_r8g8b8x8(const uint8_t *s, int32_t n, uint8_t *d) { plainRow<Rgb8888, 4>(s, n, d); }
void Wasp_Pixel_convertRowRgbx_b5g6r5(const uint8_t *s, int32_t n, uint8_t *d) { plainRow<Rgbx565, 2>(s, n, d); }
void Wasp_Pixel_convertRowRgbx_r5g5b5x1(const uint8_t *s, int32_t n, uint8_t *d) { plainRow<Rgbx555, 2>(s, n, d); }
void Wasp_Pixel_convertRowRgbx_b4g4r4x4(const uint8_t *s, int32_t n, uint8_t *d) { plainRow<Rgbx444, 2>(s, n, d); }
// Copies four bytes per pixel, so the source's fourth byte survives in the output, unlike the Rgb
// row, which writes zero there.
void Wasp_Pixel_convertRowRgbx_r8g8b8x8(const uint8_t *s, int32_t n, uint8_t *d) { plainRow<Rgbx8888, 4>(s, n, d); }
// Splits each pixel into a packed colour in d and its alpha byte in a. The colour is not
// multiplied by the alpha.
void Wasp_Pixel_convertRowRgba_b5g6r5_g8(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a) {
  alphaRow<Rgba565, 2>(s, n, d, a);
}
void Wasp_Pixel_convertRowRgba_r5g5b5x1_g8(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a) {
  alphaRow<Rgba555, 2>(s, n, d, a);
}
void Wasp_Pixel_convertRowRgba_b4g4r4x4_g8(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a) {
  alphaRow<Rgba444, 2>(s, n, d, a);
}
// The destination word's top byte is zero; the alpha goes only to the separate row a.
void Wasp_Pixel_convertRowRgba_r8g8b8x8_g8(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a) {
  alphaRow<Rgba8888, 4>(s, n, d, a);
}
// Differs from the Rgba row only in taking red from source byte 2 and blue from byte 0.
void Wasp_Pixel_convertRowBgra_b5g6r5_g8(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *a) {
  alphaRow<Bgra565, 2>(s, n, d, a);
}

// Wasp_Pixel_getConvRgb returns this entry for codes 3 and 6 alike, so a value converted for
// either one is labelled Wasp_Format_B5G6R5.
const Wasp_Pixel_ConvRgb conv_rgb_b5g6r5 = {Wasp_Format_B5G6R5, Wasp_Pixel_convertValueRgb_b5g6r5,
                                            Wasp_Pixel_convertRowRgb_b5g6r5};
const Wasp_Pixel_ConvRgb conv_rgb_r5g5b5x1 = {Wasp_Format_R5G5B5X1, Wasp_Pixel_convertValueRgb_r5g5b5x1,
                                              Wasp_Pixel_convertRowRgb_r5g5b5x1};
const Wasp_Pixel_ConvRgb conv_rgb_b4g4r4x4 = {Wasp_Format_B4G4R4X4, Wasp_Pixel_convertValueRgb_b4g4r4x4,
                                              Wasp_Pixel_convertRowRgb_b4g4r4x4};
const Wasp_Pixel_ConvRgb conv_rgb_r8g8b8x8 = {Wasp_Format_R8G8B8X8, Wasp_Pixel_convertValueRgb_r8g8b8x8,
                                              Wasp_Pixel_convertRowRgb_r8g8b8x8};
const Wasp_Pixel_ConvRgbx conv_rgbx_b5g6r5 = {Wasp_Pixel_convertRowRgbx_b5g6r5};
const Wasp_Pixel_ConvRgbx conv_rgbx_r5g5b5x1 = {Wasp_Pixel_convertRowRgbx_r5g5b5x1};
const Wasp_Pixel_ConvRgbx conv_rgbx_b4g4r4x4 = {Wasp_Pixel_convertRowRgbx_b4g4r4x4};
const Wasp_Pixel_ConvRgbx conv_rgbx_r8g8b8x8 = {Wasp_Pixel_convertRowRgbx_r8g8b8x8};
const Wasp_Pixel_ConvAlpha conv_rgba_b5g6r5_g8 = {Wasp_Pixel_convertRowRgba_b5g6r5_g8};
const Wasp_Pixel_ConvAlpha conv_rgba_r5g5b5x1_g8 = {Wasp_Pixel_convertRowRgba_r5g5b5x1_g8};
const Wasp_Pixel_ConvAlpha conv_rgba_b4g4r4x4_g8 = {Wasp_Pixel_convertRowRgba_b4g4r4x4_g8};
const Wasp_Pixel_ConvAlpha conv_rgba_r8g8b8x8_g8 = {Wasp_Pixel_convertRowRgba_r8g8b8x8_g8};
const Wasp_Pixel_ConvAlpha conv_bgra_b5g6r5_g8 = {Wasp_Pixel_convertRowBgra_b5g6r5_g8};

// Chooses by format code and ignores the context. The result is a static object not to be freed,
// or null for a code without a converter. The convert functions below dereference it untested, so
// callers must check first.
const Wasp_Pixel_ConvRgb *Wasp_Pixel_getConvRgb(WenaxContext *, int32_t format) {
  switch (format) {
    case 2:
      return &conv_rgb_b4g4r4x4;
    case 3:
    case 6:
      return &conv_rgb_b5g6r5;
    case 4:
      return &conv_rgb_r5g5b5x1;
    case 9:
      return &conv_rgb_r8g8b8x8;
    default:
      return nullptr;
  }
}

// Accepts the same format codes as Wasp_Pixel_getConvRgb, so support for a new code has to be
// added to both switches.
const Wasp_Pixel_ConvRgbx *Wasp_Pixel_getConvRgbx(WenaxContext *, int32_t format) {
  switch (format) {
    case 2:
      return &conv_rgbx_b4g4r4x4;
    case 3:
    case 6:
      return &conv_rgbx_b5g6r5;
    case 4:
      return &conv_rgbx_r5g5b5x1;
    case 9:
      return &conv_rgbx_r8g8b8x8;
    default:
      return nullptr;
  }
}

// Separate alpha output exists only for alpha mode 1; any other mode gives null whatever the
// format is.
const Wasp_Pixel_ConvAlpha *Wasp_Pixel_getConvRgba(WenaxContext *, int32_t format, int32_t alphaMode) {
  if (alphaMode != 1) return nullptr;
  switch (format) {
    case 2:
      return &conv_rgba_b4g4r4x4_g8;
    case 3:
    case 6:
      return &conv_rgba_b5g6r5_g8;
    case 4:
      return &conv_rgba_r5g5b5x1_g8;
    case 9:
      return &conv_rgba_r8g8b8x8_g8;
    default:
      return nullptr;
  }
}

// Narrower than the Rgba lookup: only codes 3 and 6 have a Bgra converter, so a format accepted
// there can still give null here.
const Wasp_Pixel_ConvAlpha *Wasp_Pixel_getConvBgra(WenaxContext *, int32_t format, int32_t alphaMode) {
  if (alphaMode != 1) return nullptr;
  return format == 3 || format == 6 ? &conv_bgra_b5g6r5_g8 : nullptr;
}

// Sets the format from the converter and leaves the pixel to its value function, so both fields
// are filled after the call.
void Wasp_Pixel_convertValueRgb(const Wasp_Pixel_ConvRgb *converter, uint32_t rgb, Wasp_Pixel_Value *out) {
  out->format = converter->format;
  converter->value(rgb, out);
}

// Strides are in bytes and separate from width, which is in pixels. Row offsets are formed in 64
// bits: row 50000 at stride 50000 is 2500000000 bytes in, more than an int32_t holds. A row count
// of zero or less does nothing.
void Wasp_Pixel_convertBlockRgb(const Wasp_Pixel_ConvRgb *converter, const uint8_t *source, int32_t sourceStride,
                                int32_t width, int32_t rows, uint8_t *destination, int32_t destinationStride) {
  for (int32_t r = 0; r < rows; ++r)
    converter->row(source + int64_t{r} * sourceStride, width, destination + int64_t{r} * destinationStride);
}

void Wasp_Pixel_convertBlockRgbx(const Wasp_Pixel_ConvRgbx *converter, const uint8_t *source, int32_t sourceStride,
                                 int32_t width, int32_t rows, uint8_t *destination, int32_t destinationStride) {
  for (int32_t r = 0; r < rows; ++r)
    converter->row(source + int64_t{r} * sourceStride, width, destination + int64_t{r} * destinationStride);
}

// Advances three planes together, each by its own stride. The alpha plane is required, as the row
// functions store a byte there for each pixel.
void Wasp_Pixel_convertBlockRgba(const Wasp_Pixel_ConvAlpha *converter, const uint8_t *source, int32_t sourceStride,
                                 int32_t width, int32_t rows, uint8_t *destination, int32_t destinationStride,
                                 uint8_t *alpha, int32_t alphaStride) {
  for (int32_t r = 0; r < rows; ++r)
    converter->row(source + int64_t{r} * sourceStride, width, destination + int64_t{r} * destinationStride,
                   alpha + int64_t{r} * alphaStride);
}

// The channel order lives in the converter's row function, not in this loop, so the caller must
// pass a converter from Wasp_Pixel_getConvBgra to get the swap.
void Wasp_Pixel_convertBlockBgra(const Wasp_Pixel_ConvAlpha *converter, const uint8_t *source, int32_t sourceStride,
                                 int32_t width, int32_t rows, uint8_t *destination, int32_t destinationStride,
                                 uint8_t *alpha, int32_t alphaStride) {
  Wasp_Pixel_convertBlockRgba(converter, source, sourceStride, width, rows, destination, destinationStride, alpha,
                              alphaStride);
}

// Whole-bitmap conversion.

void Wasp_Bitmap_convertRow_b5g6r5_b4g4r4x4(const uint8_t *s, uint8_t *d, uint8_t *, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t p = get16(s + 2 * int64_t{i});
    // Takes the top four bits of each channel, starting at bits 12, 7 and 1. For 0xFC01 these are
    // 15, 8 and 0, giving 0x0F80; the lower bits are dropped.
    put16(d + 2 * int64_t{i}, ((p >> 12) & 15) << 8 | ((p >> 7) & 15) << 4 | ((p >> 1) & 15));
  }
}

void Wasp_Bitmap_convertRow_b5g6r5_r8g8b8x8(const uint8_t *s, uint8_t *d, uint8_t *, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t p = get16(s + 2 * int64_t{i});
    // Runs forwards while doubling the pixel size, so the two rows must be separate: writing pixel
    // 0 in place would overwrite source pixel 1.
    put32(d + 4 * int64_t{i}, pack8888(pixblock_565_888_lut5[p >> 11], pixblock_565_888_lut6[(p >> 5) & 63],
                                       pixblock_565_888_lut5[p & 31]));
  }
}

void Wasp_Bitmap_convertRow_r8g8b8x8_b5g6r5(const uint8_t *s, uint8_t *d, uint8_t *, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t *p = s + 4 * int64_t{i};
    // Ignores the fourth source byte and truncates without dithering. Pixels that were widened
    // from b5g6r5 through the tables come back unchanged.
    put16(d + 2 * int64_t{i}, pack565(p[0], p[1], p[2]));
  }
}

// Returns 1 if at least one pixel has its top bit set, otherwise 0. The answer does not depend on
// alpha being supplied, so a caller can pass null and still learn whether the row has transparent
// pixels.
int Wasp_Bitmap_convertRow_b5g5r5a1_b5g6r5(const uint8_t *s, uint8_t *d, uint8_t *alpha, int32_t n) {
  int transparent = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t p = get16(s + 2 * int64_t{i});
    uint32_t g = (p >> 5) & 31;
    // Red moves up one bit and blue stays. Green grows from five to six bits by doubling, with 1
    // added only at full strength, so 16 becomes 32 and 31 becomes 63, while 0 stays 0.
    put16(d + 2 * int64_t{i}, ((p >> 10) & 31) << 11 | (2 * g + (g == 31 ? 1 : 0)) << 5 | (p & 31));
    // A set top bit means transparent here, so 0x8000 gives alpha 0 and 0x7FFF gives alpha 255.
    bool clear = (p & 0x8000) != 0;
    if (clear) transparent = 1;
    if (alpha != nullptr) alpha[i] = clear ? 0 : 255;
  }
  return transparent;
}

void Wasp_Bitmap_convert_b5g6r5_to_g8(const uint8_t *source, int32_t sourceStride, uint8_t *grey, int32_t greyStride,
                                      int32_t width, int32_t rows, int32_t redWeight, int32_t greenWeight,
                                      int32_t blueWeight) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t *s = source + int64_t{r} * sourceStride;
    uint8_t *g = grey + int64_t{r} * greyStride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t p = get16(s + 2 * int64_t{x});
      // Channels are widened before weighting so that full strength counts as 255. Pure green,
      // 0x07E0, with the weight 38470 gives 255 * 38470 >> 16, which is 149.
      g[x] = greyOf(pixblock_565_888_lut5[p >> 11], pixblock_565_888_lut6[(p >> 5) & 63], pixblock_565_888_lut5[p & 31],
                    redWeight, greenWeight, blueWeight);
    }
  }
}

void Wasp_Bitmap_convert_b5g5r5x1_to_g8(const uint8_t *source, int32_t sourceStride, uint8_t *grey, int32_t greyStride,
                                        int32_t width, int32_t rows, int32_t redWeight, int32_t greenWeight,
                                        int32_t blueWeight) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t *s = source + int64_t{r} * sourceStride;
    uint8_t *g = grey + int64_t{r} * greyStride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t p = get16(s + 2 * int64_t{x});
      // Red needs the mask here because bit 15 is not part of the colour. Green has five bits in
      // this layout, so it goes through lut5 rather than lut6.
      g[x] = greyOf(pixblock_565_888_lut5[(p >> 10) & 31], pixblock_565_888_lut5[(p >> 5) & 31],
                    pixblock_565_888_lut5[p & 31], redWeight, greenWeight, blueWeight);
    }
  }
}

// Writes three bytes per pixel in red, green, blue order, so each destination row needs 3 * width
// bytes. The destination pointer comes before the source stride, unlike in the other block
// functions.
void Wasp_Pixel_convertBlock_b5g6r5_r8g8b8(const uint8_t *source, uint8_t *destination, int32_t sourceStride,
                                           int32_t width, int32_t rows, int32_t destinationStride) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t *s = source + int64_t{r} * sourceStride;
    uint8_t *d = destination + int64_t{r} * destinationStride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t p = get16(s + 2 * int64_t{x});
      d[3 * x] = pixblock_565_888_lut5[p >> 11];
      d[3 * x + 1] = pixblock_565_888_lut6[(p >> 5) & 63];
      d[3 * x + 2] = pixblock_565_888_lut5[p & 31];
    }
  }
}

namespace {
// The weights add up to exactly 65536, so white stays at 255 instead of rounding down to 254. Pure
// red gives 255 * 19595 >> 16, which is 76.
constexpr int32_t kRedWeight = 19595, kGreenWeight = 38470, kBlueWeight = 7471;
}  // namespace

// Returns 0 and a new bitmap in *out, which then belongs to the caller, or an error code. When
// outAlpha is given, it receives a second new bitmap only for a B5G5R5A1 source with a transparent
// pixel; otherwise it is null.
long Wasp_Bitmap_convertFormat(const Wasp_Bitmap *source, int32_t format, Wasp_Bitmap **out, Wasp_Bitmap **outAlpha) {
  // Outputs are cleared first, so the early returns below leave no stale pointers behind. The copy
  // path therefore also reports no alpha.
  if (outAlpha != nullptr) *outAlpha = nullptr;
  *out = nullptr;
  // The two b5g6r5 codes count as equal here, so going from one to the other is a plain copy with
  // no pixel work.
  if (format == source->format || (is565(source->format) && is565(format))) return Wasp_Bitmap_copy(source, out);
  const int32_t sf = source->format;
  enum { Grey565, Grey555, Rows } kind;
  // Stays null in the B5G5R5A1 case, whose row routine has a different return type and is called
  // directly in the loop below.
  void (*row)(const uint8_t *, uint8_t *, uint8_t *, int32_t) = nullptr;
  bool withAlpha = false;
  // Only the listed pairs are supported. The tests accept either b5g6r5 code as a source, but as a
  // target only Wasp_Format_B5G6R5 itself.
  if (is565(sf) && format == Wasp_Format_G8) {
    kind = Grey565;
  } else if (sf == Wasp_Format_B5G5R5X1 && format == Wasp_Format_G8) {
    kind = Grey555;
  } else if (is565(sf) && format == Wasp_Format_B4G4R4X4) {
    kind = Rows, row = Wasp_Bitmap_convertRow_b5g6r5_b4g4r4x4;
  } else if (is565(sf) && format == Wasp_Format_R8G8B8X8) {
    kind = Rows, row = Wasp_Bitmap_convertRow_b5g6r5_r8g8b8x8;
  } else if (sf == Wasp_Format_R8G8B8X8 && format == Wasp_Format_B5G6R5) {
    kind = Rows, row = Wasp_Bitmap_convertRow_r8g8b8x8_b5g6r5;
  } else if (sf == Wasp_Format_B5G5R5A1 && format == Wasp_Format_B5G6R5) {
    kind = Rows, withAlpha = true;
  } else {
    // Unsupported pairs are refused before anything is created, so there is nothing to release.
    return Wasp_Err_ConvertFormats;
  }
  Wasp_Bitmap *d;
  if (long err = Wasp_Bitmap_create(&d, source->width, source->height, format, source->resolution)) return err;
  if (kind == Grey565 || kind == Grey555) {
    // Both grey routines have the same signature and walk the rows themselves, so this case skips
    // the row loop further down.
    auto grey = kind == Grey565 ? Wasp_Bitmap_convert_b5g6r5_to_g8 : Wasp_Bitmap_convert_b5g5r5x1_to_g8;
    grey(source->pixels, source->stride, d->pixels, d->stride, source->width, source->height, kRedWeight, kGreenWeight,
         kBlueWeight);
    *out = d;
    return 0;
  }
  Wasp_Bitmap *a = nullptr;
  // The alpha plane is created only if the caller can receive it; without outAlpha the colour is
  // still converted and the transparency is dropped.
  if (withAlpha && outAlpha != nullptr) {
    if (long err = Wasp_Bitmap_create(&a, source->width, source->height, Wasp_Format_G8, source->resolution)) {
      // The colour bitmap has not been handed over yet, so it must be destroyed here or it would
      // leak.
      Wasp_Bitmap_destroy(d);
      return err;
    }
  }
  int transparent = 0;
  for (int32_t y = 0; y < source->height; ++y) {
    if (withAlpha)
      transparent |= Wasp_Bitmap_convertRow_b5g5r5a1_b5g6r5(rowOf(source, y), rowOf(d, y),
                                                            a != nullptr ? rowOf(a, y) : nullptr, source->width);
    else
      row(rowOf(source, y), rowOf(d, y), nullptr, source->width);
  }
  // With no transparent pixel the plane would hold 255 throughout, so it is discarded and the
  // caller sees null, meaning fully opaque. A bitmap with no rows ends here too.
  if (a != nullptr && !transparent) {
    Wasp_Bitmap_destroy(a);
    a = nullptr;
  }
  *out = d;
  // The alpha bitmap exists only when outAlpha was given, so skipping this store cannot lose one.
  if (outAlpha != nullptr) *outAlpha = a;
  return 0;
}
