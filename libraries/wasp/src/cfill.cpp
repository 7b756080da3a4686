// Gradient coordinates per pixel in a work bitmap, the radial filter and the colour look-ups of the general
// gradient path, and the radius table.
#include "wasp/cfill.h"

#include <cstddef>
#include <cstring>

#include "rad_lut.h"
#include "wasp/bitmap.h"
#include "wasp/errors.h"

namespace {

// A work pixel packs two 14-bit coordinates, across in bits 0 to 13 and down in bits 16 to 29, and
// the mask cuts either one out.
constexpr uint32_t kCoordinateMask = 0x3FFF;

// Clamps instead of truncating, so a nearly singular matrix gives a very large step of the right
// sign and not a wrapped one.
int32_t saturate(__int128 v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// n / d rounded to nearest, halves away from zero; d is not 0.
__int128 divRounded(__int128 n, __int128 d) {
  // The sign moves to n first because the half added below must have the sign of the quotient: 3 /
  // 2 gives (3 + 1) / 2 = 2 and -3 / 2 gives -2.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// The stride counts bytes, so the row is found on the byte pointer before the cast, and y is
// widened first to keep the product from overflowing 32 bits.
uint32_t *workRow(Wasp_Bitmap *work, int32_t y) {
  return reinterpret_cast<uint32_t *>(work->pixels + static_cast<ptrdiff_t>(y) * work->stride);
}

bool isWork(const Wasp_Bitmap *work) {
  return work != nullptr && work->format == Wasp_Format_R8G8B8X8 && work->pixels != nullptr;
}

// One coordinate of a work pixel from its 1/256 position.
uint32_t coordinate(int32_t x, bool symmetric, bool pad) {
  // Padding holds the end values outside the gradient. A symmetric one spans two lengths, out and
  // back, so past its far end it is at 0 again, not at the maximum.
  if (pad) {
    const int32_t end = symmetric ? 0x7FFFFF : 0x3FFFFF;
    if (x < 0) return 0;
    if (x > end) return symmetric ? 0 : kCoordinateMask;
  }
  uint32_t v = static_cast<uint32_t>(x >> 8);
  // Bit 22 marks the way back of a mirrored gradient. At 0x400000 v is 0x4000 and its complement
  // masks to 0x3FFF, the turning point; at 0x7FFFFF it has come down to 0. Without symmetry the
  // mask alone repeats the gradient.
  if (symmetric && (x & 0x400000) != 0) v = ~v;
  return v & kCoordinateMask;
}

// Bilinear look-up in the radius table; the fractions are 8-bit.
uint32_t radius(uint32_t x, uint32_t y, uint32_t fx, uint32_t fy) {
  // The table has 17 entries to a row for 16 cells, so the neighbours to the right and below exist
  // even for the last cell, 15. Coordinates must stay within 14 bits.
  const uint16_t *cell = Wasp_RadLUT + 17 * (y >> 10) + (x >> 10);
  // A falling pair makes the unsigned difference wrap, but the sum comes out right modulo 2^32.
  // The result carries 16 fraction bits, and even 0xFFFF scaled by 65536 still fits.
  const uint32_t top = cell[0] * 256u + (static_cast<uint32_t>(cell[1]) - cell[0]) * fx;
  const uint32_t bottom = cell[17] * 256u + (static_cast<uint32_t>(cell[18]) - cell[17]) * fx;
  return top * 256u + (bottom - top) * fy;
}

uint32_t channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

// Signed arithmetic lets a channel fall as well as rise: 200 to 100 at 32 of 64 gives 200 - 50 =
// 150. With f below scale the result stays between the two channel values, so it needs no clamp.
int32_t mix(uint32_t from, uint32_t to, int shift, int32_t f, int32_t scale) {
  const int32_t a = static_cast<int32_t>(channel(from, shift));
  const int32_t b = static_cast<int32_t>(channel(to, shift));
  return a + (b - a) * f / scale;
}

uint32_t pack565(int32_t r, int32_t g, int32_t b) {
  return (static_cast<uint32_t>(r) >> 3) << 11 | (static_cast<uint32_t>(g) >> 2) << 5 | static_cast<uint32_t>(b) >> 3;
}

// Replaces each pixel by f of its old value, in place. The passes therefore consume their input:
// coordinates are gone once a filter or look-up has run.
template <class F>
long eachWorkPixel(Wasp_Bitmap *work, F &&f) {
  if (!isWork(work)) return Wasp_Err_BadPixelFormat;
  for (int32_t y = 0; y < work->height; y++) {
    uint32_t *row = workRow(work, y);
    for (int32_t x = 0; x < work->width; x++) row[x] = f(row[x]);
  }
  return 0;
}

// The step of a ramp look-up; the last step ends on the table's last entry.
uint32_t nextEntry(uint32_t i, uint32_t count) { return i + 1 < count ? i + 1 : count - 1; }

}  // namespace

const uint16_t *Wasp_Table_getRadLUT(void) { return Wasp_RadLUT; }

bool Wasp_CFill_inverse(const Wasp_Transform *transform, Wasp_Point origin, Wasp_Transform *inverse,
                        Wasp_Point *start) {
  // A null transform means the identity in 16.16. Working on a copy also lets the caller pass the
  // same object as transform and inverse.
  Wasp_Transform t{0x10000, 0, 0, 0x10000, 0, 0};
  if (transform != nullptr) t = *transform;
  const __int128 det = static_cast<__int128>(t.a) * t.d - static_cast<__int128>(t.b) * t.c;
  // A singular matrix has no inverse; zero steps and a zero start leave the caller with defined
  // values.
  if (det == 0) {
    *inverse = Wasp_Transform{0, 0, 0, 0, 0, 0};
    *start = Wasp_Point{0, 0};
    return false;
  }
  // One device pixel moves the gradient coordinates by 2^24 × the inverse matrix (the 16.16 inverse scaled to
  // 1/256 of a coordinate unit, on which 0x400000 is the full length).
  constexpr __int128 kScale = static_cast<__int128>(1) << 24;
  // For the identity this is 2^24 × 2^16 / 2^32 = 256, one coordinate unit per pixel. a and b are
  // the steps along a row, c and d the steps between rows.
  inverse->a = saturate(divRounded(kScale * t.d, det));
  inverse->b = saturate(divRounded(-kScale * t.b, det));
  inverse->c = saturate(divRounded(-kScale * t.c, det));
  inverse->d = saturate(divRounded(kScale * t.a, det));
  const __int128 dx = static_cast<__int128>(origin.x) - t.tx;
  const __int128 dy = static_cast<__int128>(origin.y) - t.ty;
  // The start is computed from the exact matrix, not from the rounded steps, so their rounding
  // error is not multiplied by the distance to the origin.
  start->x = saturate(divRounded(kScale * (t.d * dx - t.c * dy), det));
  start->y = saturate(divRounded(kScale * (t.a * dy - t.b * dx), det));
  inverse->tx = start->x;
  inverse->ty = start->y;
  return true;
}

long Wasp_Bitmap_CFill_fill(Wasp_Bitmap *work, Wasp_Point origin, int symmetricAcross, int symmetricDown, int padAcross,
                            int padDown, const Wasp_Transform *transform) {
  if (!isWork(work)) return Wasp_Err_BadPixelFormat;
  Wasp_Transform step;
  Wasp_Point start;
  // The result can be ignored: for a singular matrix the steps and start are 0, and the whole
  // bitmap gets coordinate 0.
  Wasp_CFill_inverse(transform, origin, &step, &start);
  // The running positions are unsigned because they may pass the 32-bit range on large steps,
  // where signed addition would be undefined.
  uint32_t rowX = static_cast<uint32_t>(start.x), rowY = static_cast<uint32_t>(start.y);
  // The origin belongs to the last row in memory, and y grows towards the first one, hence the
  // downward loop.
  for (int32_t y = work->height - 1; y >= 0; y--) {
    uint32_t *row = workRow(work, y);
    uint32_t x = rowX, yy = rowY;
    for (int32_t i = 0; i < work->width; i++) {
      const uint32_t across = coordinate(static_cast<int32_t>(x), symmetricAcross != 0, padAcross != 0);
      const uint32_t down = coordinate(static_cast<int32_t>(yy), symmetricDown != 0, padDown != 0);
      row[i] = down << 16 | across;
      x += static_cast<uint32_t>(step.a);
      yy += static_cast<uint32_t>(step.b);
    }
    rowX += static_cast<uint32_t>(step.c);
    rowY += static_cast<uint32_t>(step.d);
  }
  return 0;
}

long Wasp_Bitmap_CFill_filterCircle(Wasp_Bitmap *work) {
  return eachWorkPixel(work, [](uint32_t w) {
    const uint32_t x = w & kCoordinateMask, y = (w >> 16) & kCoordinateMask;
    // The low ten bits of a coordinate are the place within a cell, and their upper eight serve as
    // the fraction. The shift by 16 drops the fraction bits of the look-up.
    if (x < 0x3800 || y < 0x3800) return radius(x, y, (x >> 2) & 0xFF, (y >> 2) & 0xFF) >> 16;
    // Next to the corner both values are large: that band is looked up four times finer.
    const uint32_t fx = 4 * x - 0xBFFD, fy = 4 * y - 0xBFFD;
    // 4x - 0xBFFD stretches the distance from 0x3FFF fourfold: 0x3FFF stays put and 0x3800 becomes
    // 0x2003, still within the table. Two more bits of shift divide the result by four again.
    return radius(fx, fy, (fx >> 2) & 0xFF, (fy >> 2) & 0xFF) >> 18;
  });
}

// Bits 6 to 13 pick the ramp entry and the low six blend towards the next one, so fewer than 256
// colours would be read out of bounds; such a table leaves the pixels as they were and returns 0.
// Byte 0 of a colour lands in the top five bits of the 565 value, which replaces the 32-bit pixel.
long Wasp_Bitmap_CFill_renderBitmap565(Wasp_Bitmap *work, const Wasp_CFill_ColourTable *colourTable) {
  if (!isWork(work)) return Wasp_Err_BadPixelFormat;
  if (colourTable == nullptr || colourTable->colours == nullptr || colourTable->count < 256) return 0;
  const uint32_t *c = colourTable->colours;
  const uint32_t count = colourTable->count;
  return eachWorkPixel(work, [c, count](uint32_t w) {
    const uint32_t i = (w >> 6) & 0xFF;
    const int32_t f = static_cast<int32_t>(w & 0x3F);
    const uint32_t from = c[i], to = c[nextEntry(i, count)];
    return pack565(mix(from, to, 0, f, 64), mix(from, to, 8, f, 64), mix(from, to, 16, f, 64));
  });
}

// With two colours the ramp is blended directly from the upper eight bits of the coordinate. The
// weight ends at 255 of 256, so 0 to 255 reaches 254, which packs to the same 565 value as 255.
long Wasp_Bitmap_CFill_renderBitmap565_2(Wasp_Bitmap *work, const Wasp_CFill_ColourTable *colourTable) {
  if (!isWork(work)) return Wasp_Err_BadPixelFormat;
  if (colourTable == nullptr || colourTable->colours == nullptr || colourTable->count < 2) return 0;
  const uint32_t from = colourTable->colours[0], to = colourTable->colours[1];
  return eachWorkPixel(work, [from, to](uint32_t w) {
    const int32_t t = static_cast<int32_t>((w >> 6) & 0xFF);
    return pack565(mix(from, to, 0, t, 256), mix(from, to, 8, t, 256), mix(from, to, 16, t, 256));
  });
}

// Uses the ramp like the 565 look-up but blends just the top byte of the colours, leaving a value
// from 0 to 255 in the pixel.
long Wasp_Bitmap_CFill_renderBitmap8(Wasp_Bitmap *work, const Wasp_CFill_ColourTable *colourTable) {
  if (!isWork(work)) return Wasp_Err_BadPixelFormat;
  if (colourTable == nullptr || colourTable->colours == nullptr || colourTable->count < 256) return 0;
  const uint32_t *c = colourTable->colours;
  const uint32_t count = colourTable->count;
  return eachWorkPixel(work, [c, count](uint32_t w) {
    const uint32_t i = (w >> 6) & 0xFF;
    return static_cast<uint32_t>(mix(c[i], c[nextEntry(i, count)], 24, static_cast<int32_t>(w & 0x3F), 64));
  });
}

long Wasp_Bitmap_CFill_renderBitmap8_2(Wasp_Bitmap *work, const Wasp_CFill_ColourTable *colourTable) {
  if (!isWork(work)) return Wasp_Err_BadPixelFormat;
  if (colourTable == nullptr || colourTable->colours == nullptr || colourTable->count < 2) return 0;
  const uint32_t from = colourTable->colours[0], to = colourTable->colours[1];
  return eachWorkPixel(work, [from, to](uint32_t w) {
    return static_cast<uint32_t>(mix(from, to, 24, static_cast<int32_t>((w >> 6) & 0xFF), 256));
  });
}
