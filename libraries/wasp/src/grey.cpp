// Greyscale: the grey effect's filters over r8g8b8x8 colours and b5g6r5 rows, and the Grey converter with
// its weight tables.
#include "wasp/grey.h"

#include "pal/mem.h"
#include "wasp/effects.h"
#include "wasp/errors.h"

namespace {

// The weights add up to 256, so the shift brings the sum back to 0 to 255 and white stays exactly
// 255.
inline uint32_t luma(uint32_t r, uint32_t g, uint32_t b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// Effect data is optional; without it the level is 0, which means fully grey.
int32_t levelOf(const void *data) { return data != nullptr ? *static_cast<const int32_t *>(data) : 0; }

inline uint16_t greyPixel(uint16_t p) {
  // Multiplying and shifting widens each channel to 8 bits with full scale kept: 31 * 33 >> 2 and
  // 63 * 65 >> 4 both give 255. Pure red 0xF800 has luma 76 and comes out as 0x4A69.
  uint32_t r = ((p >> 11) * 33) >> 2, g = (((p >> 5) & 63) * 65) >> 4, b = ((p & 31) * 33) >> 2;
  uint32_t y = luma(r, g, b);
  return static_cast<uint16_t>((y >> 3) << 11 | (y >> 2) << 5 | (y >> 3));
}

// Keeps level/256 of the colour and fills the rest with its luma, so 256 returns the pixel
// unchanged. The level must not exceed 256, or the subtraction wraps.
inline uint16_t desaturatePixel(uint16_t p, uint32_t level) {
  uint32_t r = ((p >> 11) * 33) >> 2, g = (((p >> 5) & 63) * 65) >> 4, b = ((p & 31) * 33) >> 2;
  uint32_t v = luma(r, g, b) * (256 - level);
  uint32_t rr = level * r + v, gg = level * g + v, bb = level * b + v;
  // Each mix is still scaled by 256, so its top bits can be masked straight into place without
  // shifting down first. Red 0xF800 at level 128 gives 0xA124.
  return static_cast<uint16_t>((rr & 0xF800) | ((gg >> 5) & 0x07E0) | (bb >> 11));
}

// Strides are in bytes and width in pixels. Each pixel is read before the same position is
// written, which lets the in-place filters pass one buffer as both input and output.
template <class Fn>
void rows16(const void *input, int32_t inputStride, int32_t width, int32_t rows, void *output, int32_t outputStride,
            Fn fn) {
  const auto *in = static_cast<const uint8_t *>(input);
  auto *out = static_cast<uint8_t *>(output);
  for (int32_t r = 0; r < rows; ++r, in += inputStride, out += outputStride) {
    const auto *s = reinterpret_cast<const uint16_t *>(in);
    auto *d = reinterpret_cast<uint16_t *>(out);
    for (int32_t i = 0; i < width; ++i) d[i] = fn(s[i]);
  }
}

// Offers a filter for a single r8g8b8x8 value or for b5g6r5 rows, and refuses other input. The
// in-place and through filters take different arguments, so the flag stored with the pointer has
// to agree with the function chosen.
long greyGetFilter(int32_t kind, int32_t format, int32_t width, int32_t, int32_t notFirst, void *data,
                   Wasp_EffectFilter *f) {
  if (kind == Wasp_Effect_Value && format == Wasp_Format_R8G8B8X8) {
    *f = {reinterpret_cast<void *>(&grey_r8g8b8x8_c), Wasp_Effect_Value, Wasp_Format_R8G8B8X8, 0, 4, data};
    return 0;
  }
  if (kind != Wasp_Effect_Bitmap || format != Wasp_Format_B5G6R5) return Wasp_Err_EffectInput;
  // Bytes for a row, rounded up to a multiple of 4: a width of 5 needs 10 and gets 12. Widening
  // first keeps the doubling from overflowing.
  uint64_t bytes = (static_cast<uint64_t>(width) * 2 + 3) & ~uint64_t{3};
  // The level is read now to choose the function, and the desaturate filters read it again through
  // data when they run, so data must outlive the filter.
  bool desaturate = levelOf(data) != 0;
  void *fn;
  if (notFirst)
    fn = desaturate ? reinterpret_cast<void *>(&Wasp_Filter_desaturate_b5g6r5_b_in_place)
                    : reinterpret_cast<void *>(&Wasp_Filter_grey_b5g6r5_b_in_place);
  else
    fn = desaturate ? reinterpret_cast<void *>(&Wasp_Filter_desaturate_b5g6r5_b_thru)
                    : reinterpret_cast<void *>(&Wasp_Filter_grey_b5g6r5_b_thru);
  *f = {fn, Wasp_Effect_Bitmap, Wasp_Format_B5G6R5, notFirst ? 1u : 0u, bytes, data};
  return 0;
}

const Wasp_Effect greyEffect = {&greyGetFilter};

}  // namespace

const Wasp_Effect *const Wasp_Effect_Grey = &greyEffect;

void grey_r8g8b8x8_c(const void *input, int32_t, void *data, int32_t, int32_t, int32_t, int32_t, void *output,
                     int32_t) {
  uint32_t c = *static_cast<const uint32_t *>(input);
  // Red sits in the lowest byte. The fourth byte is dropped and comes out as 0.
  uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  uint32_t y = luma(r, g, b);
  uint32_t level = static_cast<uint32_t>(levelOf(data));
  uint32_t out;
  if (level == 0) {
    out = y | y << 8 | y << 16;
  } else {
    // The grey share is the same for the three channels, so it is worked out once. Pure red
    // 0x000000FF at level 128 has luma 76 and becomes 0x002626A5.
    uint32_t e = (256 - level) * y;
    out = ((level * r + e) >> 8) | ((level * g + e) >> 8) << 8 | ((level * b + e) >> 8) << 16;
  }
  *static_cast<uint32_t *>(output) = out;
}

void Wasp_Filter_grey_b5g6r5_b_thru(const void *input, int32_t inputStride, void *, int32_t, int32_t, int32_t width,
                                    int32_t rows, void *output, int32_t outputStride) {
  rows16(input, inputStride, width, rows, output, outputStride, greyPixel);
}

void Wasp_Filter_grey_b5g6r5_b_in_place(void *buffer, int32_t stride, void *data, int32_t x, int32_t y, int32_t width,
                                        int32_t rows) {
  Wasp_Filter_grey_b5g6r5_b_thru(buffer, stride, data, x, y, width, rows, buffer, stride);
}

void Wasp_Filter_desaturate_b5g6r5_b_thru(const void *input, int32_t inputStride, void *data, int32_t, int32_t,
                                          int32_t width, int32_t rows, void *output, int32_t outputStride) {
  int32_t level = levelOf(data);
  // A level outside 1 to 256 has no meaning as a mix; it is held there rather than left to wrap.
  if (level == 0) {
    rows16(input, inputStride, width, rows, output, outputStride, greyPixel);
    return;
  }
  // Zero has already been handled as plain grey, so a negative level is held at 1, almost grey,
  // and 300 is held at 256, which leaves the pixels unchanged.
  uint32_t l = static_cast<uint32_t>(level < 1 ? 1 : level > 256 ? 256 : level);
  rows16(input, inputStride, width, rows, output, outputStride, [l](uint16_t p) { return desaturatePixel(p, l); });
}

void Wasp_Filter_desaturate_b5g6r5_b_in_place(void *buffer, int32_t stride, void *data, int32_t x, int32_t y,
                                              int32_t width, int32_t rows) {
  Wasp_Filter_desaturate_b5g6r5_b_thru(buffer, stride, data, x, y, width, rows, buffer, stride);
}

// ---------------------------------------------------------------------------------------------
// The converter.
// ---------------------------------------------------------------------------------------------

long Grey_create(Grey **grey) {
  if (grey == nullptr) return 16;
  *grey = nullptr;
  auto *g = static_cast<Grey *>(Pal_Mem_calloc(1, sizeof(Grey)));
  if (g == nullptr) return Wasp_Err_NoMemory;
  // Marked stale so that the first Grey_bitmap call builds the tables and sets the convert
  // pointer, which is still null here.
  g->flags = Grey_TablesStale;
  // Weights are fractions of 65536, and these three add up to exactly that, so white maps to
  // white.
  g->red = 19595;
  g->green = 38470;
  g->blue = 7471;
  *grey = g;
  return 0;
}

// Unchanged weights keep the existing tables. Otherwise the tables are only marked, so several
// changes in a row cost one rebuild at the next Grey_bitmap.
void Grey_set(Grey *grey, int32_t red, int32_t green, int32_t blue) {
  if (grey == nullptr) return;
  if (grey->red == red && grey->green == green && grey->blue == blue) return;
  grey->red = red;
  grey->green = green;
  grey->blue = blue;
  grey->flags |= Grey_TablesStale;
}

void Grey_prepare_b5g6r5(Grey *g) {
  uint32_t wr = static_cast<uint32_t>(g->red), wg = static_cast<uint32_t>(g->green),
           wb = static_cast<uint32_t>(g->blue);
  // Non-negative weights adding up to at most 65536 cannot push a sum past 63 << 16, so the
  // converter without the clamp is enough for them.
  g->convert = wr + wg + wb <= 65536 ? &Grey_b5g6r5 : &Grey_b5g6r5_clamped;
  for (uint32_t j = 0; j < 32; ++j) {
    // Red and blue run from 0 to 31 and are stretched to green's 0 to 63, so that the three
    // products can be added on one scale with 16 fraction bits.
    g->redTable[j] = (wr * 63 * j) / 31;
    g->blueTable[j] = (wb * 63 * j) / 31;
  }
  for (uint32_t k = 0; k < 64; ++k) {
    g->greenTable[k] = wg * k;
    // The finished grey pixel for each level, with red and blue taking the upper five bits: level
    // 32 gives 0x8410.
    g->greyPixels[k] = static_cast<uint16_t>(((k >> 1) << 11) | (k << 5) | (k >> 1));
  }
  g->flags &= ~Grey_TablesStale;
}

namespace {

template <bool Clamped>
void convert(const Grey *g, const Wasp_Bitmap *source, Wasp_Bitmap *destination) {
  // The source's size drives both bitmaps, so the destination must match it; Grey_bitmap checks
  // this before calling.
  for (int32_t y = 0; y < source->height; ++y) {
    const auto *s = reinterpret_cast<const uint16_t *>(source->pixels + int64_t{y} * source->stride);
    auto *d = reinterpret_cast<uint16_t *>(destination->pixels + int64_t{y} * destination->stride);
    for (int32_t x = 0; x < source->width; ++x) {
      uint16_t p = s[x];
      uint32_t sum = g->redTable[p >> 11] + g->greenTable[(p >> 5) & 63] + g->blueTable[p & 31];
      // 0x3FFFFF is the largest sum whose whole part is still 63. Under the default weights pure
      // green 0x07E0 sums to 2423610, which is level 36 and pixel 0x9492.
      uint32_t level = Clamped && sum > 0x3FFFFF ? 63 : sum >> 16;
      // Negative weights can wrap the sum past the table; such a level is held at white.
      d[x] = g->greyPixels[level < 63 ? level : 63];
    }
  }
}

}  // namespace

void Grey_b5g6r5(const Grey *grey, const Wasp_Bitmap *source, Wasp_Bitmap *destination) {
  convert<false>(grey, source, destination);
}

void Grey_b5g6r5_clamped(const Grey *grey, const Wasp_Bitmap *source, Wasp_Bitmap *destination) {
  convert<true>(grey, source, destination);
}

long Grey_bitmap(Grey *grey, const Wasp_Bitmap *source, Wasp_Bitmap *destination) {
  if (grey == nullptr || source == nullptr || destination == nullptr) return 16;
  if (source->width != destination->width || source->height != destination->height ||
      source->format != destination->format)
    return Wasp_Err_BadArgument;
  if (source->format != Wasp_Format_B5G6R5) return Wasp_Err_BadPixelFormat;
  // Must come before the call below, because preparing the tables also chooses the function that
  // convert points to.
  if (grey->flags & Grey_TablesStale) Grey_prepare_b5g6r5(grey);
  grey->convert(grey, source, destination);
  return 0;
}

void Grey_destroy(Grey *grey) { Pal_Mem_free(grey); }
