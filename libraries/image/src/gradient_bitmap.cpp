// Gradient fill bitmaps: choosing and feeding the scanline core for a target's format and gradient kind, the
// work-bitmap path for other flags, and the cached colour and alpha bitmaps of a gradient fill.
#include "image/gradient_bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "image/cache.h"
#include "image/complex_fill.h"
#include "complex_fill_internal.h"
#include "image/fill_cores.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/errors.h"
#include "wasp/pixel.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

namespace {

// Returned for a missing bitmap, colour table or required pointer, for a table of an unusable
// length, and for a box that leaves nothing to draw.
constexpr long kBadArgument = 8;

// The linear cores take only u. The square and circular cores take u and v, and the circular ones
// also need the table from Wasp_Table_getRadLUT.
enum class Geometry { Linear, Square, Circular };

// The two-colour spread forms of each 16-bit layout, from a colour with red in the lowest byte.
uint32_t widen565(uint32_t c) { return (((c >> 19) | (c << 11)) & 0x07E0001F) | ((c << 8) & 0xF800); }
// Red lands in bits 0-4, blue in 10-14 and green in 21-25. The empty bits between them give each
// 5-bit channel room to be multiplied by up to 32 without running into its neighbour, since 31 *
// 32 = 992 still fits in ten bits.
uint32_t widenR5G5B5(uint32_t c) { return ((c << 10) & 0x3E00000) | ((c >> 9) & 0x7C00) | ((c >> 3) & 0x1F); }
// The same spread with red and blue exchanged: pure red, 0x0000FF, gives 0x7C00 here and 0x1F in
// widenR5G5B5. Because the order is settled here, one 555 core can serve both layouts.
uint32_t widenB5G5R5(uint32_t c) { return ((c << 10) & 0x3E00000) | ((c << 7) & 0x7C00) | ((c >> 19) & 0x1F); }

// Ramp entries in each core's form.
uint8_t tableG8(uint32_t c) { return static_cast<uint8_t>(c >> 24); }
// Keeps the top five bits of red and blue and the top six of green. For 0x00FF8040 (blue FF, green
// 80, red 40) the parts are 0x1F, 0x400 and 0x4000, so the entry is 0x441F.
uint16_t table565(uint32_t c) {
  return static_cast<uint16_t>(((c >> 5) & 0x7E0) | ((c >> 19) & 0x1F) | ((c << 8) & 0xF800));
}
// Red is lowest and blue highest, with five bits each. The colour 0x00FF8040 gives 8 | 16 << 5 |
// 31 << 10 = 0x7E08.
uint16_t tableR5G5B5(uint32_t c) {
  return static_cast<uint16_t>(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00));
}
// Blue is lowest and red highest. The colour 0x00FF8040 gives 31 | 16 << 5 | 8 << 10 = 0x221F.
uint16_t tableB5G5R5(uint32_t c) {
  return static_cast<uint16_t>(((c >> 19) & 0x1F) | ((c >> 6) & 0x3E0) | ((c << 7) & 0x7C00));
}
// The dithered forms carry each channel's top bits again below it as fraction bits.
uint32_t dither565(uint32_t c) {
  // Blue fills bits 0-8, red 11-19 and green 21-30. Blue and red grow to nine bits by repeating
  // their top bit, green to ten by repeating its top two, so 0xFF becomes all ones and green 0x80
  // becomes 0x202. That leaves four bits below each 5- or 6-bit result.
  return ((c >> 23) & 1) | ((c >> 15) & 0x1FE) | ((c & 0xFF) << 12) | ((c << 4) & 0x800) | ((c << 15) & 0x7F800000) |
         ((c << 7) & 0x600000);
}
uint32_t ditherR5G5B5(uint32_t c) {
  // Red fills bits 0-8, blue 10-18 and green 20-29. Green again has ten bits, but only five of
  // them reach the pixel in this layout, so it has five fraction bits where red and blue have
  // four.
  return ((c >> 7) & 1) | ((c & 0xFF) << 1) | ((c >> 13) & 0x400) | ((c >> 5) & 0x7F800) | ((c << 14) & 0x3FC00000) |
         ((c << 6) & 0x300000);
}
uint32_t ditherB5G5R5(uint32_t c) {
  // As in ditherR5G5B5, with blue in bits 0-8 and red in 10-18. Green does not move, so the
  // dithered 555 core needs no knowledge of which layout it writes.
  return ((c >> 23) & 1) | ((c >> 15) & 0x1FE) | ((c & 0xFF) << 11) | ((c & 0x80) << 3) | ((c << 14) & 0x3FC00000) |
         ((c << 6) & 0x300000);
}

// The arguments that the cores have in common, gathered once per fill. It owns nothing: step
// points at a local of ComplexFill_linearFill and target at the bitmap's pixels, so a Job must not
// outlive that call. The dither pointer is null when the fill is not dithered.
struct Job {
  const Wasp_Transform *step;
  void *target;
  int32_t u, v;
  const uint32_t *dither;
  int32_t ditherX, ditherY;
  int32_t height, width, stride;
};

// Feeds a core with a start value and a step per level, so no 256-entry table has to be built. The
// format must have passed hasCore, because a format not recognised here is treated as B5G5R5X1.
long twoColours(const Job &j, Geometry geometry, int32_t format, bool dither, uint32_t c0, uint32_t c1) {
  const uint16_t *rad = Wasp_Table_getRadLUT();
  if (format == Wasp_Format_G8) {
    // Only the top byte counts for G8. The step is unsigned and wraps when the second value is
    // smaller, and the sum wraps back: from 0xC0 to 0x40 the start is 0xC000 and the step -0x80,
    // so 256 steps end at 0x4000, which is 0x40 * 256.
    const uint32_t start = (c0 >> 24) * 256, step = (c1 >> 24) - (c0 >> 24);
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core8_2(j.step, j.target, j.u, start, step, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core8_2(j.step, j.target, j.u, j.v, start, step, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core8_2(j.step, j.target, j.u, j.v, rad, start, step, j.height, j.width,
                                                j.stride);
    }
  }
  const bool is565 = format == Wasp_Format_B5G6R5 || format == Wasp_Format_B5G6R5Alt;
  // Picks the channel order once. Both 565 formats share one form, and the last choice relies on
  // B5G5R5X1 being the one format left.
  uint32_t (*widen)(uint32_t) = is565 ? widen565 : format == Wasp_Format_R5G5B5X1 ? widenR5G5B5 : widenB5G5R5;
  const uint32_t w0 = widen(c0), w1 = widen(c1);
  // Here 32 steps lead from the first colour to the second. The packed subtraction may borrow
  // across channels, yet every sum from 0 to 32 steps comes out right, because it equals w0 * (32
  // - n) + w1 * n with each channel inside its own gap. Red going from 31 to 0 starts at 992 and
  // stands at 496 after 16 steps.
  const uint32_t start = w0 << 5, step = w1 - w0;
  if (is565 && dither) {
    // The argument order changes with the geometry: the linear core takes start and step before
    // the dither arguments, while the square and circular cores take them after. Several
    // neighbouring arguments are plain integers, so the compiler would not catch a mix-up.
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core_b5g6r5_2_D(j.step, j.target, j.u, start, step, j.dither, j.ditherX,
                                                      j.ditherY, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core_b5g6r5_2_D(j.step, j.target, j.u, j.v, j.dither, j.ditherX, j.ditherY, start,
                                                      step, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core_b5g6r5_2_D(j.step, j.target, j.u, j.v, j.dither, rad, j.ditherX, j.ditherY,
                                                        start, step, j.height, j.width, j.stride);
    }
  }
  if (is565) {
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core565_2(j.step, j.target, j.u, start, step, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core565_2(j.step, j.target, j.u, j.v, start, step, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core565_2(j.step, j.target, j.u, j.v, rad, start, step, j.height, j.width,
                                                  j.stride);
    }
  }
  // The r5g5b5x1 cores also draw B5G5R5X1, since the widened words already hold red and blue in
  // the places the target wants.
  if (dither) {
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core_r5g5b5x1_2_D(j.step, j.target, j.u, start, step, j.dither, j.ditherX,
                                                        j.ditherY, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core_r5g5b5x1_2_D(j.step, j.target, j.u, j.v, j.dither, j.ditherX, j.ditherY,
                                                        start, step, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core_r5g5b5x1_2_D(j.step, j.target, j.u, j.v, j.dither, rad, j.ditherX,
                                                          j.ditherY, start, step, j.height, j.width, j.stride);
    }
  }
  // What is left is an undithered 555 target of either channel order, again told apart only by the
  // widened words.
  switch (geometry) {
    case Geometry::Linear:
      return ComplexFill_LinearFill_Core555_2(j.step, j.target, j.u, start, step, j.height, j.width, j.stride);
    case Geometry::Square:
      return ComplexFill_SquareFill_Core555_2(j.step, j.target, j.u, j.v, start, step, j.height, j.width, j.stride);
    case Geometry::Circular:
      return ComplexFill_CircularFill_Core555_2(j.step, j.target, j.u, j.v, rad, start, step, j.height, j.width,
                                                j.stride);
  }
  // Each enumerator returns above, so this only gives the function a value on its last path.
  return 0;
}

// Converts the first 256 colours into the form the chosen core reads, then runs that core. Entries
// beyond 256 are ignored, and fewer would be read past their end, which is why the caller rejects
// such tables. The converted table is on the stack and lives only for the core's call.
long ramp(const Job &j, Geometry geometry, int32_t format, bool dither, const uint32_t *colours) {
  const uint16_t *rad = Wasp_Table_getRadLUT();
  if (format == Wasp_Format_G8) {
    uint8_t table[256];
    for (int i = 0; i < 256; i++) table[i] = tableG8(colours[i]);
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core8(j.step, j.target, j.u, table, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core8(j.step, j.target, j.u, j.v, table, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core8(j.step, j.target, j.u, j.v, rad, table, j.height, j.width, j.stride);
    }
  }
  const bool is565 = format == Wasp_Format_B5G6R5 || format == Wasp_Format_B5G6R5Alt;
  if (dither) {
    uint32_t table[256];
    // The conversion is chosen and run once per fill, so the cores can use finished entries
    // instead of repacking a colour for each pixel.
    uint32_t (*form)(uint32_t) = is565 ? dither565 : format == Wasp_Format_R5G5B5X1 ? ditherR5G5B5 : ditherB5G5R5;
    for (int i = 0; i < 256; i++) table[i] = form(colours[i]);
    if (is565) {
      switch (geometry) {
        case Geometry::Linear:
          return ComplexFill_LinearFill_Core_b5g6r5_D(j.step, j.target, j.u, table, j.dither, j.ditherX, j.ditherY,
                                                      j.height, j.width, j.stride);
        case Geometry::Square:
          return ComplexFill_SquareFill_Core_b5g6r5_D(j.step, j.target, j.u, j.v, j.dither, j.ditherX, j.ditherY, table,
                                                      j.height, j.width, j.stride);
        case Geometry::Circular:
          return ComplexFill_CircularFill_Core_b5g6r5_D(j.step, j.target, j.u, j.v, j.dither, rad, j.ditherX, j.ditherY,
                                                        table, j.height, j.width, j.stride);
      }
    }
    // Both 555 layouts use these cores, as the channel order is already fixed in the table
    // entries.
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core_r5g5b5x1_D(j.step, j.target, j.u, table, j.dither, j.ditherX, j.ditherY,
                                                      j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core_r5g5b5x1_D(j.step, j.target, j.u, j.v, j.dither, j.ditherX, j.ditherY, table,
                                                      j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core_r5g5b5x1_D(j.step, j.target, j.u, j.v, j.dither, rad, j.ditherX, j.ditherY,
                                                        table, j.height, j.width, j.stride);
    }
  }
  uint16_t table[256];
  // Undithered entries are finished 16-bit pixels in the target's own layout, unlike the wider
  // dithered ones.
  uint16_t (*form)(uint32_t) = is565 ? table565 : format == Wasp_Format_R5G5B5X1 ? tableR5G5B5 : tableB5G5R5;
  for (int i = 0; i < 256; i++) table[i] = form(colours[i]);
  if (is565) {
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core565(j.step, j.target, j.u, table, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core565(j.step, j.target, j.u, j.v, table, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core565(j.step, j.target, j.u, j.v, rad, table, j.height, j.width, j.stride);
    }
  }
  switch (geometry) {
    case Geometry::Linear:
      return ComplexFill_LinearFill_Core555(j.step, j.target, j.u, table, j.height, j.width, j.stride);
    case Geometry::Square:
      return ComplexFill_SquareFill_Core555(j.step, j.target, j.u, j.v, table, j.height, j.width, j.stride);
    case Geometry::Circular:
      return ComplexFill_CircularFill_Core555(j.step, j.target, j.u, j.v, rad, table, j.height, j.width, j.stride);
  }
  return 0;
}

// Guards the fall-through choices in twoColours and ramp, which take any format other than G8, the
// 565 pair and R5G5B5X1 for B5G5R5X1. A format added to this list needs its own branch in both of
// them.
bool hasCore(int32_t format) {
  return format == Wasp_Format_G8 || format == Wasp_Format_B5G6R5Alt || format == Wasp_Format_R5G5B5X1 ||
         format == Wasp_Format_B5G5R5X1 || format == Wasp_Format_B5G6R5;
}

}  // namespace

// Despite its name this draws all three geometries. It checks the table and format, inverts the
// transform at the bitmap's origin to get the step and start, and passes them in a Job to
// twoColours or ramp. The core's result is returned unchanged.
long ComplexFill_linearFill(Wasp_Bitmap *bitmap, Wasp_Point origin, const Wasp_CFill_ColourTable *colourTable,
                            int linear, int dither, int square, const Wasp_Transform *transform) {
  if (bitmap == nullptr || bitmap->pixels == nullptr || colourTable == nullptr || colourTable->colours == nullptr)
    return kBadArgument;
  const uint32_t count = colourTable->count;
  // A table holds either two end colours or at least 256 ramp entries. Lengths 0, 1 and 3 to 255
  // are refused, because ramp reads 256 entries without looking at the count.
  if (count != 2 && count < 256) return kBadArgument;
  if (!hasCore(bitmap->format)) return Wasp_Err_BadPixelFormat;

  // The linear argument wins over square when both are set, and circular is what remains when
  // neither is.
  const Geometry geometry = linear ? Geometry::Linear : square ? Geometry::Square : Geometry::Circular;
  Wasp_Transform step;
  Wasp_Point start;
  if (!Wasp_CFill_inverse(transform, origin, &step, &start)) {
    // No inverse: every pixel takes the gradient's start, level 0 of each geometry (for the square and
    // circular ones their centre).
    step = Wasp_Transform{0, 0, 0, 0, 0, 0};
    start = geometry == Geometry::Linear ? Wasp_Point{0, 0} : Wasp_Point{0x3FFFFF, 0x3FFFFF};
  }
  const bool is565 = bitmap->format == Wasp_Format_B5G6R5 || bitmap->format == Wasp_Format_B5G6R5Alt;
  // There are no dithered G8 cores, so the request is dropped for that format instead of failing.
  const bool dithered = dither != 0 && bitmap->format != Wasp_Format_G8;
  // The dither position is the origin and not 0, so the pattern's phase goes with the bitmap's
  // place on the page instead of its corner.
  const Job job{&step,
                bitmap->pixels,
                start.x,
                start.y,
                dithered ? (is565 ? Wasp_Table_getDither_b5g6r5() : Wasp_Table_getDither_r5g5b5x1()) : nullptr,
                origin.x,
                origin.y,
                bitmap->height,
                bitmap->width,
                bitmap->stride};
  // Exactly two colours are blended by stepping, while every longer table that passed the check
  // goes through ramp.
  if (count == 2)
    return twoColours(job, geometry, bitmap->format, dithered, colourTable->colours[0], colourTable->colours[1]);
  return ramp(job, geometry, bitmap->format, dithered, colourTable->colours);
}

namespace {

using complex_fill::CacheLock;
using complex_fill::clampToInt32;
using complex_fill::sameMatrix;
using complex_fill::within;

// The same length rule as in ComplexFill_linearFill, tested up front because the general path does
// not go through that function.
bool validTable(const Wasp_CFill_ColourTable &t) { return t.colours != nullptr && (t.count == 2 || t.count >= 256); }


// Where a gradient bitmap is made: the matrix it was made under, its translations and its box.
struct Position {
  Wasp_Transform t;    // scaled to device pixels, before any radial turn is taken out
  int32_t devX, devY;  // the translation in device pixels
  int32_t x, y, w, h;  // the box relative to the page origin
  // Measures the box from the gradient's own translation, so a fill and box that move together
  // still match. With x = 100, devX = 40 and w = 50 the edges are 60 and 110, and moving both by
  // 10 gives 60 and 110 again. The sums are made in 64 bits and only then clamped.
  BoundingBox relative() const {
    return {clampToInt32(int64_t{x} - devX), clampToInt32(int64_t{y} - devY), clampToInt32(int64_t{x} - devX + w),
            clampToInt32(int64_t{y} - devY + h)};
  }
};

// The cached side of Position::relative(). Both must use the same formula, because lookUp compares
// their edges for equality.
BoundingBox relativeOf(const ComplexFill_CacheHandle *h) {
  return {clampToInt32(int64_t{h->x} - h->deviceX), clampToInt32(int64_t{h->y} - h->deviceY),
          clampToInt32(int64_t{h->x} - h->deviceX + h->width), clampToInt32(int64_t{h->y} - h->deviceY + h->height)};
}

// Serves the position from the fill's handle when it can (true, with the bitmap or an error); otherwise the
// handle is invalidated and the fill left without one.
bool lookUp(ComplexFill_GradientFill *f, const Position &p, int32_t format, Wasp_Bitmap **out, long *error) {
  ComplexFill_CacheHandle *h = f->handle;
  if (h == nullptr) return false;
  {
    // The lock covers both the comparison and the reference, so the answer about the bitmap still
    // holds when the reference is kept.
    CacheLock lock(h->context);
    // The reference is taken before the bitmap is examined. A hit leaves it in place for
    // releaseGradient to drop later, while a mismatch or a failed view gives it back below.
    ImageCache_addReferenceLocked(h->context, &h->header);
    // An evicted handle has a null bitmap, and a changed screen format makes the stored pixels
    // unusable, so both count as a miss.
    const bool match = h->bitmap != nullptr && h->bitmap->format == format && sameMatrix(h, p.t);
    const BoundingBox mine = p.relative(), theirs = relativeOf(h);
    if (match && mine.x0 == theirs.x0 && mine.y0 == theirs.y0 && mine.x1 == theirs.x1 && mine.y1 == theirs.y1) {
      // The same area under the same matrix: the cached bitmap itself is handed out, without a
      // copy.
      ImageCache_touchLocked(h->context, &h->header);
      *out = h->bitmap;
      return true;
    }
    // A smaller box inside the cached one is served as a view. If the cached edges are 0 and 100
    // and the wanted ones 20 and 60, the view starts 20 pixels in and is 40 wide.
    if (match && within(mine, theirs)) {
      *error = complex_fill::viewOfPart(h->bitmap, theirs, mine, p.w, p.h, out);
      if (*error == 0) {
        ImageCache_touchLocked(h->context, &h->header);
      } else {
        // A failed view leaves the caller with nothing to release, so the reference goes back
        // here. The return value is still true, which makes createGradient report the error
        // instead of drawing anew.
        ImageCache_removeReferenceLocked(h->context, &h->header);
      }
      return true;
    }
    ImageCache_removeReferenceLocked(h->context, &h->header);
  }
  // This runs after the braces above have ended the CacheLock. Clearing f->handle then keeps later
  // calls from reaching the dropped handle and frees the slot for the bitmap about to be made.
  ComplexFill_CacheHandle_invalidate(h);
  f->handle = nullptr;
  return false;
}

// A radial gradient looks the same turned about its centre: turn the matrix so that b is 0, which the
// circular cores need, and move the translation so that the centre (1, 1) of the square stays where it was.
void removeRadialTurn(Wasp_Transform *t) {
  // The old values are copied because each result below mixes several of them, and 64 bits keep
  // the products from overflowing.
  const int64_t a = t->a, b = t->b, c = t->c, d = t->d;
  const int64_t length = Wasp_VecLength(t->b, t->d);
  // b and d are both 0, so there is no direction to turn to and the divisions below would be by
  // zero. The matrix stays as it was.
  if (length == 0) return;
  // v and s describe the direction of (b, d) as cosine and sine: v has 8 fraction bits, while s
  // and k are brought to 16 to suit the shifts below.
  const int64_t v = d * 256 / length;
  const int64_t s = (b * 256 / length) * 256;
  const int64_t k = -256 * v;
  // For a quarter turn, a = 0, b = 65536, c = -65536, d = 0, this gives v = 0, s = 65536 and k =
  // 0, hence a = -65536, b = 0, c = 0 and d = -65536. The negative signs are a half turn, which a
  // radial gradient does not show.
  t->a = clampToInt32((c * s + a * k) >> 16);
  t->b = clampToInt32((d * s + b * k) >> 16);
  t->c = clampToInt32((c * k - a * s) >> 16);
  t->d = clampToInt32((d * k - b * s) >> 16);
  // The centre lies at 0x4000 in both coordinates, and f and g weigh how far the turn would carry
  // it. In the quarter-turn example f = 0x8000 and g = 0, so tx stays and ty grows by 0x8000,
  // which puts the centre back.
  const int64_t f = ((s + 256 * v) >> 2) + 0x4000;
  const int64_t g = 0x4000 - ((s - 256 * v) >> 2);
  t->tx = clampToInt32(int64_t{t->tx} + ((a * f + c * g) >> 16));
  t->ty = clampToInt32(int64_t{t->ty} + ((b * f + d * g) >> 16));
}

// The b5g6r5 result of a colour look-up in each 16-bit layout.
uint16_t from565(uint32_t p, int32_t format) {
  // Green loses its lowest bit to fit five. The pixel 0x441F splits into b = 31, g = 16 and r = 8,
  // giving 0x7E08 for R5G5B5X1 and 0x221F for B5G5R5X1, the same values that tableR5G5B5 and
  // tableB5G5R5 produce.
  const uint32_t b = p & 0x1F, g = (p >> 6) & 0x1F, r = (p >> 11) & 0x1F;
  if (format == Wasp_Format_R5G5B5X1) return static_cast<uint16_t>(r | g << 5 | b << 10);
  if (format == Wasp_Format_B5G5R5X1) return static_cast<uint16_t>(b | g << 5 | r << 10);
  return static_cast<uint16_t>(p);
}

// Draws in stages through one work bitmap: gradient coordinates first, then the circle filter for
// radial fills, then the colour look-up, and finally a narrowing copy into out. The first failure
// skips the later stages. The caller keeps ownership of out in either case.
long generalPath(Wasp_Bitmap *out, Wasp_Point origin, const ComplexFill_GradientFill &f, const Wasp_Transform &t,
                 bool singular, bool alpha) {
  Wasp_Bitmap *work = nullptr;
  // Four bytes per pixel, whatever the target's format, because the same pixels hold first
  // coordinates and then the looked-up colours.
  long err = Wasp_Bitmap_create(&work, out->width, out->height, Wasp_Format_R8G8B8X8, ComplexFill_BitmapResolution);
  if (err != 0) return err;
  const uint8_t flags = f.flags;
  err = Wasp_Bitmap_CFill_fill(
      work, origin, flags & ComplexFill_GradientFlag_SymmetricAcross, flags & ComplexFill_GradientFlag_SymmetricDown,
      flags & ComplexFill_GradientFlag_PadAcross, flags & ComplexFill_GradientFlag_PadDown, &t);
  // Without an inverse every coordinate is 0, the gradient's start; the radial filter would make it its end.
  if (err == 0 && (flags & ComplexFill_GradientFlag_Radial) && !singular) err = Wasp_Bitmap_CFill_filterCircle(work);
  // Single bytes are wanted both for alpha and for a colour bitmap on a G8 screen.
  const bool bytes = alpha || out->format == Wasp_Format_G8;
  if (err == 0) {
    const bool two = f.colourTable.count == 2;
    if (bytes)
      err = two ? Wasp_Bitmap_CFill_renderBitmap8_2(work, &f.colourTable)
                : Wasp_Bitmap_CFill_renderBitmap8(work, &f.colourTable);
    else
      err = two ? Wasp_Bitmap_CFill_renderBitmap565_2(work, &f.colourTable)
                : Wasp_Bitmap_CFill_renderBitmap565(work, &f.colourTable);
  }
  if (err == 0) {
    for (int32_t y = 0; y < out->height; y++) {
      // The two bitmaps have different pixel sizes, so each row is found with its own stride.
      const auto *from = reinterpret_cast<const uint32_t *>(work->pixels + static_cast<ptrdiff_t>(y) * work->stride);
      uint8_t *to = out->pixels + static_cast<ptrdiff_t>(y) * out->stride;
      if (bytes) {
        // The look-up's result is in the low byte, and the cast drops the rest.
        for (int32_t x = 0; x < out->width; x++) to[x] = static_cast<uint8_t>(from[x]);
      } else {
        for (int32_t x = 0; x < out->width; x++) {
          const uint16_t p = from565(from[x] & 0xFFFF, out->format);
          // Copied as two bytes, so the write does not depend on the row's alignment for 16-bit
          // access.
          std::memcpy(to + 2 * x, &p, 2);
        }
      }
    }
  }
  // Reached on success and on every failure after the work bitmap was made, so it is freed exactly
  // once.
  Wasp_Bitmap_destroy(work);
  return err;
}

// Lets createGradient refuse a format before it touches the cache or allocates. The general path
// depends on it too, since from565 passes pixels through unchanged for any format but the two 555
// ones.
bool writable(int32_t format) {
  return format == Wasp_Format_G8 || format == Wasp_Format_B5G6R5Alt || format == Wasp_Format_R5G5B5X1 ||
         format == Wasp_Format_B5G5R5X1 || format == Wasp_Format_B5G6R5;
}

// Shared by the colour and alpha entry points. It clips the box to the screen, works out the
// scaled matrix and position, and asks lookUp for a cached bitmap. Failing that, it draws a new
// one by the cores or the general path and tries to cache it. The result must go back through
// releaseGradient with the same fill.
long createGradient(ComplexFill_GradientFill *f, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                    const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen, int32_t resolution,
                    bool alpha) {
  // Cleared before the other checks, so that a refused call does not leave an old pointer behind.
  if (bitmap != nullptr) *bitmap = nullptr;
  if (f == nullptr || format == nullptr || bitmap == nullptr || area == nullptr || box == nullptr ||
      screen == nullptr || !validTable(f->colourTable))
    return kBadArgument;
  // Alpha is drawn as G8 whatever the screen's format; colour follows the screen, so a screen
  // without a colour format is refused on the next line.
  const int32_t outFormat = alpha ? Wasp_Format_G8 : screen->colour.format;
  if (!writable(outFormat)) return Wasp_Err_BadPixelFormat;

  // The bitmap need hold no more than the screen shows.
  BoundingBox held = *box;
  BoundingBox shown = {0, 0, screen->colour.width, screen->colour.height};
  if (screen->colour.format == Wasp_Format_None) shown = {0, 0, screen->alpha.width, screen->alpha.height};
  BoundingBox_intersect(&held, &shown);
  // A box wholly off the screen ends up here: clipping 700 to 800 against a width of 640 leaves no
  // columns. Later code may therefore count on a width and height of at least 1.
  if (held.x1 <= held.x0 || held.y1 <= held.y0) return kBadArgument;

  Position p;
  // A fill without a transform is drawn under the identity.
  p.t = f->transform != nullptr ? *f->transform : *Wasp_Transform_getId();
  if (f->resolutionScaling && f->baseResolution > 0) {
    // The ratio has 24 fraction bits, so 144 over 72 is 2 << 24 and a translation of 1000 becomes
    // 2000. The product of a 32-bit translation and this ratio can exceed 64 bits, hence the
    // 128-bit arithmetic. The translations must be read before the scaling call below changes p.t.
    const int64_t g = (int64_t{resolution} << 24) / f->baseResolution;
    p.devX = clampToInt32(static_cast<int64_t>((static_cast<__int128>(p.t.tx) * g + 0x8000) >> 24));
    p.devY = clampToInt32(static_cast<int64_t>((static_cast<__int128>(p.t.ty) * g + 0x8000) >> 24));
    // The matrix takes the ratio with 16 fraction bits: 144 over 72 is 131072.
    Wasp_Transform_scale(&p.t, clampToInt32(int64_t{resolution} * 65536 / f->baseResolution));
  } else {
    p.devX = p.t.tx;
    p.devY = p.t.ty;
  }
  p.x = clampToInt32(int64_t{held.x0} - originX);
  p.y = clampToInt32(int64_t{held.y0} - originY);
  p.w = held.x1 - held.x0;
  p.h = held.y1 - held.y0;

  long err = 0;
  // True covers both a hit and an error, so err has to be looked at before the bitmap is used.
  if (lookUp(f, p, outFormat, bitmap, &err)) {
    if (err != 0) return err;
    *area = held;
    *format = outFormat;
    return 0;
  }

  Wasp_Bitmap *out = nullptr;
  err = Wasp_Bitmap_create(&out, p.w, p.h, outFormat, ComplexFill_BitmapResolution);
  if (err != 0) return err;
  // The turn is applied to a copy. The handle later stores p.t, because the next lookUp compares
  // against a matrix that has not been turned.
  Wasp_Transform t = p.t;
  if ((f->flags & ComplexFill_GradientFlag_Radial) && t.b != 0) removeRadialTurn(&t);
  const Wasp_Point origin{p.x, p.y};
  const uint8_t flags = f->flags;
  // The masks pick the flag sets that the cores can draw: 0x02 alone among the bits of 0x8B is
  // linear, all bits of 0x3B circular, all bits of 0xB3 square. Flags of 0x0B match none of them
  // and take the general path.
  const bool linear = (flags & 0x8B) == 0x02, circular = (flags & 0x3B) == 0x3B, square = (flags & 0xB3) == 0xB3;
  if (linear || circular || square) {
    err = ComplexFill_linearFill(out, origin, &f->colourTable, linear, flags & ComplexFill_GradientFlag_Dither,
                                 (flags & ComplexFill_GradientFlag_Square) != 0, &t);
  } else {
    Wasp_Transform unused;
    Wasp_Point start;
    // Only whether an inverse exists matters here, so the step and start it yields are thrown
    // away.
    err = generalPath(out, origin, *f, t, !Wasp_CFill_inverse(&t, origin, &unused, &start), alpha);
  }
  if (err != 0) {
    // The bitmap is not yet in the cache or with the caller, so it is freed here.
    Wasp_Bitmap_destroy(out);
    return err;
  }

  // Running out of memory for the handle is not an error: the caller still gets the bitmap, only
  // uncached, and releaseGradient will destroy it.
  auto *h = static_cast<ComplexFill_CacheHandle *>(Pal_Mem_calloc(1, sizeof(ComplexFill_CacheHandle)));
  if (h != nullptr) {
    h->context = f->context;
    h->bitmap = out;
    complex_fill::setPosition(h, p.t, p.x, p.y, p.w, p.h);
    h->deviceX = p.devX;
    h->deviceY = p.devY;
    // The charge is the pixel count times the bytes per pixel, so a 640 by 480 colour bitmap
    // counts 614400. It is worked out in 64 bits and capped, so a huge size cannot wrap to a small
    // charge.
    const uint64_t charged = uint64_t{static_cast<uint32_t>(p.w)} * static_cast<uint32_t>(p.h) * (alpha ? 1 : 2);
    const uint32_t kind = alpha ? ComplexFill_Kind_GradientAlpha : ComplexFill_Kind_GradientColour;
    if (f->context != nullptr &&
        ComplexFill_encache(f->context, kind, h, static_cast<uint32_t>(std::min<uint64_t>(charged, UINT32_MAX)))) {
      // From here on releaseGradient recognises the bitmap by this handle and drops a reference
      // instead of destroying it.
      f->handle = h;
    } else {
      Pal_Mem_free(h);  // refused: the bitmap is the caller's alone
    }
  }
  *bitmap = out;
  *area = held;
  *format = outFormat;
  return 0;
}

// Undoes createGradient for its three kinds of result: the cached bitmap itself, a view into it,
// or a bitmap of the caller's own.
void releaseGradient(ComplexFill_GradientFill *f, Wasp_Bitmap *bitmap) {
  if (bitmap == nullptr) return;
  ComplexFill_CacheHandle *h = f != nullptr ? f->handle : nullptr;
  // The cached bitmap itself stays alive for the next lookUp; only this user's reference goes.
  if (h != nullptr && bitmap == h->bitmap) {
    ImageCache_removeReference(h->context, &h->header);
    return;
  }
  if (h != nullptr && h->bitmap != nullptr && !bitmap->ownsPixels && h->bitmap->pixels != nullptr) {
    // A view is known by not owning its pixels and by starting inside the cached rows. The end is
    // exclusive, and the size is computed in 64 bits.
    const uint8_t *start = h->bitmap->pixels, *end = start + int64_t{h->bitmap->stride} * h->bitmap->height;
    if (bitmap->pixels >= start && bitmap->pixels < end) {
      // The view goes before the reference, since its pixels belong to the handle that the
      // reference keeps.
      Wasp_Bitmap_destroy(bitmap);
      ImageCache_removeReference(h->context, &h->header);
      return;
    }
  }
  // An uncached bitmap has no other user, so it is destroyed outright.
  Wasp_Bitmap_destroy(bitmap);
}

// Frees the pixels but not the handle. The null bitmap tells lookUp that the handle has nothing
// left to serve.
void evictGradient(ComplexFill_CacheHandle *handle) {
  if (handle == nullptr) return;
  Wasp_Bitmap_destroy(handle->bitmap);
  handle->bitmap = nullptr;
}

}  // namespace

// Draws in the screen's colour format. A bitmap from here is given back with
// ComplexFill_LinearBitmap_destroy and the same fill.
long ComplexFill_LinearBitmap_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                     const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                     int32_t resolution) {
  return createGradient(static_cast<ComplexFill_GradientFill *>(fill), format, bitmap, area, box, originX, originY,
                        screen, resolution, false);
}

// Draws the top byte of the gradient's colours into G8, using the screen only to clip the box.
long ComplexFill_LinearAlpha_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                    const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                    int32_t resolution) {
  return createGradient(static_cast<ComplexFill_GradientFill *>(fill), format, bitmap, area, box, originX, originY,
                        screen, resolution, true);
}

void ComplexFill_LinearBitmap_destroy(void *fill, Wasp_Bitmap *bitmap) {
  releaseGradient(static_cast<ComplexFill_GradientFill *>(fill), bitmap);
}

void ComplexFill_LinearAlpha_destroy(void *fill, Wasp_Bitmap *bitmap) {
  releaseGradient(static_cast<ComplexFill_GradientFill *>(fill), bitmap);
}

// The context is not needed, since the handle alone leads to the bitmap.
void ComplexFill_LinearBitmap_evict(WenaxContext *, ComplexFill_CacheHandle *handle) { evictGradient(handle); }

void ComplexFill_LinearAlpha_evict(WenaxContext *, ComplexFill_CacheHandle *handle) { evictGradient(handle); }
