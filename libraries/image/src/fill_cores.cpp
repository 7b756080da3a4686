// The gradient fill cores: one specialised loop per geometry, output form and colour source, instantiated
// from the level rules of each geometry and the pixel rules of each colour source.
#include "image/fill_cores.h"

#include <cstddef>
#include <cstring>

namespace {

// Spread forms with four fraction bits: the spare bit above each channel, and the bits a neighbouring
// channel's lowest fraction bit reaches when a two-colour value is shifted down by one.
constexpr uint32_t kOverflow565 = 0x80100200;
// The spares are bits 30, 19 and 9. The upper two sit one place lower than in the 565 form because
// the top channel has five bits here instead of six. ditherPixel tests them before it shifts the
// fraction away.
constexpr uint32_t kOverflow555 = 0x40080200;
// The exact complement of kOverflow565, so only the three spare bits are lost and the fraction
// bits below each channel survive for the dither.
constexpr uint32_t kClear565 = 0x7FEFFDFF;
// Besides the three spares this drops bit 31, which a value already shifted down by one cannot
// have set.
constexpr uint32_t kClear555 = 0x3FF7FDFF;

// Levels of a pixel: index (0 to 255, the table index), t (the 16-bit two-colour level, 0 to 32) and level8
// (the g8 two-colour level, 0 to 256). The two-colour levels count one more step than the colour has
// fraction bits, so that the far end of the gradient is the second colour itself.
struct Linear {
  // Twenty-two bits, so the top eight are the table index and the rest is the position between two
  // entries.
  uint32_t raw;  // u held to 0 to 0x3FFFFF
  static Linear at(uint32_t u, uint32_t, const uint16_t *) {
    // The fill loops step u with unsigned wraparound, so a position before the start of the
    // gradient arrives as a huge number. Only the signed view tells it from one past the end:
    // 0xFFFFFFFF is -1 here and gives level 0, not the last level.
    const int32_t s = static_cast<int32_t>(u);
    return {s < 0 ? 0u : (s > 0x3FFFFF ? 0x3FFFFFu : u)};
  }
  // 0x3FFFFF >> 14 is 255, so the clamp in at() is what keeps a lookup inside a table of 256
  // entries.
  uint32_t index() const { return raw >> 14; }
  // Adding a thirty-second of the value stretches the range so that the last position reaches 32:
  // 0x3FFFFF + 0x1FFFF is 0x41FFFE, and shifted by 17 that is 32. Without the addition it would
  // stop at 31, one step short of the second colour.
  uint32_t t() const { return (raw + (raw >> 5)) >> 17; }
  // The same stretch with a 256th: 0x3FFFFF + 0x3FFF is 0x403FFE, which shifted by 14 gives 256.
  uint32_t level8() const { return (raw + (raw >> 8)) >> 14; }
};

// The magnitude folded about 0 and mirrored every 0x400000: (w × 512) with its bits flipped when negative.
inline uint32_t fold(uint32_t w) {
  // Bit 22 of w becomes the sign bit and all higher bits fall away, so the result repeats every
  // 0x800000.
  const uint32_t x = w << 9;
  // The arithmetic shift gives all ones for a negative x and zero otherwise, so the XOR flips or
  // keeps it without a branch. 0x200000 gives 0x40000000, the peak 0x400000 gives 0x7FFFFFFF, and
  // 0x600000 comes down again to 0x3FFFFFFF.
  return x ^ static_cast<uint32_t>(static_cast<int32_t>(x) >> 31);
}

// The square geometry shares the circular one's placing: the shape's centre is the point (1, 1) of the
// gradient square (0x400000 on both coordinates) and its edges lie at 0 and 2. The level is the larger of the
// two distances from the centre, 0x7FFFFFFF less the smaller fold, which makes concentric rectangles.
struct Square {
  // Zero at the centre and 0x7FFFFFFF on an edge: a 31-bit value, which leaves room for the
  // additions in t() and level8().
  uint32_t m;
  static Square at(uint32_t u, uint32_t v, const uint16_t *) {
    // Nothing is clamped here: outside the square the folds mirror, so the rectangles repeat,
    // whereas Circular::coordinate holds such points at the edge.
    const uint32_t fu = fold(u), fv = fold(v);
    // The smaller fold belongs to the coordinate farther from the centre. With u = 0x200000 and v
    // = 0x400000 the folds are 0x40000000 and 0x7FFFFFFF, so m is 0x3FFFFFFF and the index 127,
    // about halfway out.
    return {0x7FFFFFFFu - (fu < fv ? fu : fv)};
  }
  uint32_t index() const { return m >> 23; }
  // At an edge the sum is 0x7FFFFFFF + 0x3FFFFFF = 0x83FFFFFE, which still fits 32 unsigned bits
  // and gives 32 after the shift.
  uint32_t t() const { return (m + (m >> 5)) >> 26; }
  uint32_t level8() const { return (m + (m >> 8)) >> 23; }
};

// The level comes from a 17 by 17 table of radii covering one quadrant, interpolated between four
// neighbours. The fold maps the other quadrants onto it, with coordinate 4095 at the centre and 0
// at the edge. The same table serves two scales, and near records which one was used so that the
// level methods can undo it.
struct Circular {
  uint32_t r;
  // True for the coarse scale, when at least one coordinate is below 3584; false for the magnified
  // band around the centre. It must be set together with r, which means nothing without its scale.
  bool near;
  // A negative w is also a large unsigned number, so one comparison catches both sides of the
  // square and gives them the edge value 0. Inside, the 31-bit fold is cut to 12 bits, 0 to 4095.
  static uint32_t coordinate(uint32_t w) { return w >= 0x800000u ? 0u : fold(w) >> 19; }
  static Circular at(uint32_t u, uint32_t v, const uint16_t *rad) {
    uint32_t gx = coordinate(u), gy = coordinate(v);
    // The fine scale needs both coordinates at 3584 or more. Then 4 × g - 12285 keeps the centre
    // at 4095 and multiplies the distance from it by four: 4095 - (4g - 12285) = 4 × (4095 - g).
    // The result runs from 2051 to 4095, still inside the table, and the radius read there is four
    // times too large, which the wider shifts below correct.
    const bool near = gx < 3584 || gy < 3584;
    if (!near) {
      // Both values are large next to the centre: look that band up four times finer.
      gx = 4 * gx - 12285;
      gy = 4 * gy - 12285;
    }
    // The upper four bits choose the cell, 0 to 15, and the lower eight the place within it.
    const uint32_t i = gx >> 8, j = gy >> 8, fx = gx & 255, fy = gy & 255;
    // Rows are 17 entries long because each cell also reads its right and lower neighbours. The
    // highest index touched is 17 × 15 + 15 + 18 = 288, so the table needs 289 entries.
    const uint16_t *cell = rad + 17 * j + i;
    // A falling pair makes the difference wrap, but the sum wraps back: from 200 to 100 at fx =
    // 128 it is 51200 - 12800 = 38400, which is 150 × 256. The subtraction therefore has to stay
    // unsigned and 32 bits wide.
    const uint32_t top = cell[0] * 256u + (static_cast<uint32_t>(cell[1]) - cell[0]) * fx;
    const uint32_t bottom = cell[17] * 256u + (static_cast<uint32_t>(cell[18]) - cell[17]) * fx;
    // The same interpolation between the two rows leaves the table's value with 16 fraction bits.
    // At most that is 0xFFFF × 65536, so it fits.
    return {top * 256u + (bottom - top) * fy, near};
  }
  // Two more bits are shifted out on the fine scale to divide its fourfold radius by four. On the
  // coarse scale the index stays within 255 only while r is below 0x40000000, that is, while the
  // table entries used there do not exceed 0x3FFF.
  uint32_t index() const { return near ? r >> 22 : r >> 24; }
  // For r just below 0x40000000 the coarse form gives 0x41FFFFFE >> 25 = 32, the far end of the
  // gradient. Entries within 0x3FFF also keep this addition from overflowing.
  uint32_t t() const { return (r + (r >> 5)) >> (near ? 25 : 27); }
  uint32_t level8() const { return (r + (r >> 8)) >> (near ? 22 : 24); }
};

// Joins a spread pixel: the channel held in the upper half drops into the gap between the two in
// the lower half. The caller must have masked away the fraction and spare bits, or they would be
// mixed into a neighbouring channel.
inline uint32_t pack(uint32_t s) { return (s | s >> 16) & 0xFFFF; }

// Adds a dither entry to three channels with one addition and packs the result. The spare bits of
// c must be clear on entry, since afterwards a set spare is read as a carry out of the channel
// beneath it.
template <uint32_t Mask, uint32_t Overflow>
inline uint32_t ditherPixel(uint32_t c, uint32_t d) {
  uint32_t m = c + d;
  const uint32_t o = m & Overflow;
  // Subtracting o >> 6 from o turns each set spare into the six bits under it. In the lowest
  // channel 0x1F8 + 0x8 = 0x200, and 0x200 - 0x8 = 0x1F8 puts ones back into all its colour bits,
  // where the carry had left zeros and a bright pixel would have turned dark.
  m |= o - (o >> 6);  // a channel that overflowed into its spare bit saturates
  // The shift drops the four fraction bits only now, after the dither has had its chance to carry
  // into the colour.
  return pack((m >> 4) & Mask);
}

// Colour sources: the pixel of a level, given the dither entry of its position.
struct Table8 {
  using Pixel = uint8_t;
  static constexpr bool dithered = false;
  // Borrowed for the length of the fill. It needs 256 entries, as index() can return anything from
  // 0 to 255.
  const uint8_t *table;
  template <class G>
  Pixel pixel(const G &g, uint32_t) const {
    return table[g.index()];
  }
};

// Interpolates an 8-bit value: start carries eight fraction bits and step is the full difference
// between the ends, because level 256 adds exactly step after the shift. A falling gradient uses a
// wrapped step: start 200 × 256 and step -100 give 25600 >> 8 = 100 at the far end.
struct Two8 {
  using Pixel = uint8_t;
  static constexpr bool dithered = false;
  uint32_t start, step;
  template <class G>
  Pixel pixel(const G &g, uint32_t) const {
    return static_cast<Pixel>((start + step * g.level8()) >> 8);
  }
};

// The entries are finished pixels and are stored unchanged, so one type serves both the 565 and
// the 555 fills.
struct Table16 {
  using Pixel = uint16_t;
  static constexpr bool dithered = false;
  const uint16_t *table;
  template <class G>
  Pixel pixel(const G &g, uint32_t) const {
    return table[g.index()];
  }
};

// Interpolates all three channels with one multiplication. The values are in spread form with five
// fraction bits, so at level 32 the result is start >> 5 plus step.
template <uint32_t Mask>
struct Two16 {
  using Pixel = uint16_t;
  static constexpr bool dithered = false;
  // Where one channel falls while another rises, step contains borrows between channels. They
  // cancel when the whole word is added to start modulo 2^32, so these must stay unsigned 32-bit
  // values.
  uint32_t start, step;
  template <class G>
  Pixel pixel(const G &g, uint32_t) const {
    // The mask has to come before pack, because after the shift the lower fraction bits of one
    // channel still lie among the bits of the next.
    return static_cast<Pixel>(pack(((start + step * g.t()) >> 5) & Mask));
  }
};

template <uint32_t Mask, uint32_t Overflow>
struct DitherTable {
  using Pixel = uint16_t;
  static constexpr bool dithered = true;
  // Spread colours with four fraction bits, not finished pixels, so the tables of Table16 cannot
  // be used here. The spare bits of the entries must be clear.
  const uint32_t *table;
  template <class G>
  Pixel pixel(const G &g, uint32_t d) const {
    return static_cast<Pixel>(ditherPixel<Mask, Overflow>(table[g.index()], d));
  }
};

// The two-colour counterpart of DitherTable. Its interpolated value has five fraction bits, one
// more than the dither entries are scaled for.
template <uint32_t Mask, uint32_t Overflow, uint32_t Clear>
struct DitherTwo {
  using Pixel = uint16_t;
  static constexpr bool dithered = true;
  uint32_t start, step;
  template <class G>
  Pixel pixel(const G &g, uint32_t d) const {
    // The shift by one brings the value to four fraction bits, and Clear must follow it. A stray
    // bit left in a spare position would look like an overflow to ditherPixel and push the channel
    // below to its maximum.
    return static_cast<Pixel>(ditherPixel<Mask, Overflow>(((start + step * g.t()) >> 1) & Clear, d));
  }
};

using Table565D = DitherTable<ComplexFill_spreadMask565, kOverflow565>;
using Table555D = DitherTable<ComplexFill_spreadMask555, kOverflow555>;
using Two565D = DitherTwo<ComplexFill_spreadMask565, kOverflow565, kClear565>;
using Two555D = DitherTwo<ComplexFill_spreadMask555, kOverflow555, kClear555>;

// Writing through memcpy means the row need not be aligned for P. The offset is widened before the
// multiplication so that it cannot overflow 32 bits.
template <class P>
inline void store(uint8_t *row, int32_t x, P value) {
  std::memcpy(row + static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof(P)), &value, sizeof(P));
}

template <class P>
inline void fillRow(uint8_t *row, int32_t width, P value) {
  if constexpr (sizeof(P) == 1) {
    // memset repeats a single byte, which is why only the one-byte pixels take this way.
    std::memset(row, value, static_cast<size_t>(width));
  } else {
    for (int32_t x = 0; x < width; x++) store(row, x, value);
  }
}

struct Frame {
  // Rows are numbered upwards from here. With height 3 and a stride of 100, row 0 is at target +
  // 200 and row 2 at target itself.
  uint8_t *bottom;  // the last row in memory, written first
  ptrdiff_t stride;
  // The bytes of the pixels alone, so copying a row leaves any padding between width and stride
  // untouched.
  size_t rowBytes;
  uint8_t *row(int32_t y) const { return bottom - static_cast<ptrdiff_t>(y) * stride; }
};

template <class P>
Frame frameOf(void *target, int32_t height, int32_t width, int32_t stride) {
  // Expects a height of at least 1; the fills therefore check their sizes before calling it.
  return {static_cast<uint8_t *>(target) + static_cast<ptrdiff_t>(height - 1) * stride, stride,
          static_cast<size_t>(width) * sizeof(P)};
}

// Square and circular fills compute every pixel; the circular geometry keeps v constant along a row.
template <class G, bool StepVAlongRow, class C>
long fill2D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart, const uint16_t *radius,
            const uint32_t *dither, int32_t ditherX, int32_t ditherY, const C &source, int32_t height, int32_t width,
            int32_t stride) {
  using P = typename C::Pixel;
  // An empty area or a missing step or target counts as success with nothing drawn. dither and
  // radius are not checked here since some geometries and sources pass null for them; the entry
  // points that need them check first.
  if (height <= 0 || width <= 0 || step == nullptr || target == nullptr) return 0;
  const Frame f = frameOf<P>(target, height, width, stride);
  // Unsigned copies make the stepping wrap in a defined way, and a negative step still works
  // because adding it modulo 2^32 is a subtraction.
  const uint32_t a = static_cast<uint32_t>(step->a), b = static_cast<uint32_t>(step->b);
  const uint32_t c = static_cast<uint32_t>(step->c), d = static_cast<uint32_t>(step->d);
  uint32_t u0 = static_cast<uint32_t>(uStart), v0 = static_cast<uint32_t>(vStart);
  // The mask also handles a negative offset: -1 becomes 31, the last row of the 32 by 32 pattern.
  uint32_t dy = static_cast<uint32_t>(ditherY) & 31;
  for (int32_t y = 0; y < height; y++) {
    uint8_t *row = f.row(y);
    uint32_t u = u0, v = v0, dx = static_cast<uint32_t>(ditherX) & 31;
    // Undithered sources come with a null dither, so no pointer arithmetic is done on it, and the
    // test in the loop below never reads through ditherRow for them.
    const uint32_t *ditherRow = C::dithered ? dither + 32 * dy : nullptr;
    for (int32_t x = 0; x < width; x++) {
      const G g = G::at(u, v, radius);
      store<P>(row, x, source.pixel(g, C::dithered ? ditherRow[dx] : 0u));
      u += a;
      // b takes effect only here, so the circular calls, which pass false, ignore whatever it
      // holds.
      if constexpr (StepVAlongRow) v += b;
      dx = (dx + 1) & 31;
    }
    // Each row starts from the previous row's start, not from where its last pixel ended, so c and
    // d are steps between rows alone.
    u0 += c;
    v0 += d;
    dy = (dy + 1) & 31;
  }
  return 0;
}

// Plain linear fills fill a row from one pixel when a is 0 and copy the first row when c is 0.
template <class C>
long linearPlain(const Wasp_Transform *step, void *target, int32_t uStart, const C &source, int32_t height,
                 int32_t width, int32_t stride) {
  using P = typename C::Pixel;
  if (height <= 0 || width <= 0 || step == nullptr || target == nullptr) return 0;
  const Frame f = frameOf<P>(target, height, width, stride);
  const uint32_t a = static_cast<uint32_t>(step->a), c = static_cast<uint32_t>(step->c);
  uint32_t u0 = static_cast<uint32_t>(uStart);
  // With c = 0 every row starts at the same u and would come out identical, so one is computed and
  // the rest are copied.
  const int32_t computedRows = c == 0 ? 1 : height;
  for (int32_t y = 0; y < computedRows; y++) {
    uint8_t *row = f.row(y);
    // The level does not change along this row. If c is also 0, the whole area takes a single
    // pixel computation.
    if (a == 0) {
      fillRow<P>(row, width, source.pixel(Linear::at(u0, 0, nullptr), 0u));
    } else {
      uint32_t u = u0;
      for (int32_t x = 0; x < width; x++, u += a) store<P>(row, x, source.pixel(Linear::at(u, 0, nullptr), 0u));
    }
    u0 += c;
  }
  // Row 0 is complete by now. The copies need rows that do not overlap, so the stride must span at
  // least rowBytes in either direction.
  for (int32_t y = computedRows; y < height; y++) std::memcpy(f.row(y), f.row(0), f.rowBytes);
  return 0;
}

// Dithered linear fills repeat with the dither's period of 32 wherever the level does not change.
template <class C>
long linearDithered(const Wasp_Transform *step, void *target, int32_t uStart, const C &source, const uint32_t *dither,
                    int32_t ditherX, int32_t ditherY, int32_t height, int32_t width, int32_t stride) {
  using P = typename C::Pixel;
  // Unlike fill2D, this can refuse a null dither itself, because it is only used with dithered
  // sources.
  if (height <= 0 || width <= 0 || step == nullptr || target == nullptr || dither == nullptr) return 0;
  const Frame f = frameOf<P>(target, height, width, stride);
  const uint32_t a = static_cast<uint32_t>(step->a), c = static_cast<uint32_t>(step->c);
  // A constant level does not give a constant row here, as the dither still varies with x. Only
  // the first 32 columns are unique, and at 32 or fewer there is nothing to repeat.
  const bool repeatColumns = a == 0 && width > 32;
  const bool repeatRows = c == 0 && height > 32;
  const int32_t computedColumns = repeatColumns ? 32 : width;
  uint32_t u0 = static_cast<uint32_t>(uStart);
  uint32_t dy = static_cast<uint32_t>(ditherY) & 31;
  for (int32_t y = 0; y < height; y++) {
    uint8_t *row = f.row(y);
    // Row 40 copies row 8 and row 72 copies row 40, each finished earlier in this loop. Skipping
    // the steps at the end of the loop does no harm, since every later row is a copy too.
    if (repeatRows && y >= 32) {
      std::memcpy(row, f.row(y - 32), f.rowBytes);
      continue;
    }
    const uint32_t *ditherRow = dither + 32 * dy;
    uint32_t u = u0, dx = static_cast<uint32_t>(ditherX) & 31;
    for (int32_t x = 0; x < computedColumns; x++, u += a, dx = (dx + 1) & 31)
      store<P>(row, x, source.pixel(Linear::at(u, 0, nullptr), ditherRow[dx]));
    // Runs only when the columns repeat. Going left to right guarantees that the pixel 32 places
    // back is already written, even when it is itself a copy: 72 reads 40, which read 8.
    for (int32_t x = computedColumns; x < width; x++) {
      P p;
      std::memcpy(&p, row + static_cast<ptrdiff_t>(x - 32) * static_cast<ptrdiff_t>(sizeof(P)), sizeof(P));
      store<P>(row, x, p);
    }
    u0 += c;
    dy = (dy + 1) & 31;
  }
  return 0;
}

}  // namespace

// ----- linear -----

long ComplexFill_LinearFill_Core8(const Wasp_Transform *step, void *target, int32_t uStart, const uint8_t *table,
                                  int32_t height, int32_t width, int32_t stride) {
  // The linear fills have no v: of the step they read only a, along the row, and c, between rows.
  return linearPlain(step, target, uStart, Table8{table}, height, width, stride);
}
long ComplexFill_LinearFill_Core8_2(const Wasp_Transform *step, void *target, int32_t uStart, uint32_t start,
                                    uint32_t colourStep, int32_t height, int32_t width, int32_t stride) {
  return linearPlain(step, target, uStart, Two8{start, colourStep}, height, width, stride);
}
long ComplexFill_LinearFill_Core565(const Wasp_Transform *step, void *target, int32_t uStart, const uint16_t *table,
                                    int32_t height, int32_t width, int32_t stride) {
  return linearPlain(step, target, uStart, Table16{table}, height, width, stride);
}
long ComplexFill_LinearFill_Core565_2(const Wasp_Transform *step, void *target, int32_t uStart, uint32_t start,
                                      uint32_t colourStep, int32_t height, int32_t width, int32_t stride) {
  return linearPlain(step, target, uStart, Two16<ComplexFill_spreadMask565>{start, colourStep}, height, width, stride);
}
long ComplexFill_LinearFill_Core555(const Wasp_Transform *step, void *target, int32_t uStart, const uint16_t *table,
                                    int32_t height, int32_t width, int32_t stride) {
  // The same call as for 565: the entries already have their final layout, so only the caller's
  // table decides the format.
  return linearPlain(step, target, uStart, Table16{table}, height, width, stride);
}
long ComplexFill_LinearFill_Core555_2(const Wasp_Transform *step, void *target, int32_t uStart, uint32_t start,
                                      uint32_t colourStep, int32_t height, int32_t width, int32_t stride) {
  return linearPlain(step, target, uStart, Two16<ComplexFill_spreadMask555>{start, colourStep}, height, width, stride);
}
long ComplexFill_LinearFill_Core_b5g6r5_D(const Wasp_Transform *step, void *target, int32_t uStart,
                                          const uint32_t *table, const uint32_t *dither, int32_t ditherX,
                                          int32_t ditherY, int32_t height, int32_t width, int32_t stride) {
  // The argument order differs between the geometries: table comes before dither here, but after
  // the dither offsets in the square and circular versions.
  return linearDithered(step, target, uStart, Table565D{table}, dither, ditherX, ditherY, height, width, stride);
}
long ComplexFill_LinearFill_Core_b5g6r5_2_D(const Wasp_Transform *step, void *target, int32_t uStart, uint32_t start,
                                            uint32_t colourStep, const uint32_t *dither, int32_t ditherX,
                                            int32_t ditherY, int32_t height, int32_t width, int32_t stride) {
  return linearDithered(step, target, uStart, Two565D{start, colourStep}, dither, ditherX, ditherY, height, width,
                        stride);
}
long ComplexFill_LinearFill_Core_r5g5b5x1_D(const Wasp_Transform *step, void *target, int32_t uStart,
                                            const uint32_t *table, const uint32_t *dither, int32_t ditherX,
                                            int32_t ditherY, int32_t height, int32_t width, int32_t stride) {
  // Uses the same spread mask as the undithered 555 fills, so both put the channels in the same
  // bits.
  return linearDithered(step, target, uStart, Table555D{table}, dither, ditherX, ditherY, height, width, stride);
}
long ComplexFill_LinearFill_Core_r5g5b5x1_2_D(const Wasp_Transform *step, void *target, int32_t uStart, uint32_t start,
                                              uint32_t colourStep, const uint32_t *dither, int32_t ditherX,
                                              int32_t ditherY, int32_t height, int32_t width, int32_t stride) {
  return linearDithered(step, target, uStart, Two555D{start, colourStep}, dither, ditherX, ditherY, height, width,
                        stride);
}

// ----- square -----

long ComplexFill_SquareFill_Core8(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                  const uint8_t *table, int32_t height, int32_t width, int32_t stride) {
  // Passing true makes v advance along the row as well, so the square can be rotated or skewed.
  // Radius and dither are null because neither Square nor Table8 reads them.
  return fill2D<Square, true>(step, target, uStart, vStart, nullptr, nullptr, 0, 0, Table8{table}, height, width,
                              stride);
}
long ComplexFill_SquareFill_Core8_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                    uint32_t start, uint32_t colourStep, int32_t height, int32_t width,
                                    int32_t stride) {
  return fill2D<Square, true>(step, target, uStart, vStart, nullptr, nullptr, 0, 0, Two8{start, colourStep}, height,
                              width, stride);
}
long ComplexFill_SquareFill_Core565(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                    const uint16_t *table, int32_t height, int32_t width, int32_t stride) {
  return fill2D<Square, true>(step, target, uStart, vStart, nullptr, nullptr, 0, 0, Table16{table}, height, width,
                              stride);
}
long ComplexFill_SquareFill_Core565_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                      uint32_t start, uint32_t colourStep, int32_t height, int32_t width,
                                      int32_t stride) {
  return fill2D<Square, true>(step, target, uStart, vStart, nullptr, nullptr, 0, 0,
                              Two16<ComplexFill_spreadMask565>{start, colourStep}, height, width, stride);
}
long ComplexFill_SquareFill_Core555(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                    const uint16_t *table, int32_t height, int32_t width, int32_t stride) {
  return fill2D<Square, true>(step, target, uStart, vStart, nullptr, nullptr, 0, 0, Table16{table}, height, width,
                              stride);
}
long ComplexFill_SquareFill_Core555_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                      uint32_t start, uint32_t colourStep, int32_t height, int32_t width,
                                      int32_t stride) {
  return fill2D<Square, true>(step, target, uStart, vStart, nullptr, nullptr, 0, 0,
                              Two16<ComplexFill_spreadMask555>{start, colourStep}, height, width, stride);
}
long ComplexFill_SquareFill_Core_b5g6r5_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                          const uint32_t *dither, int32_t ditherX, int32_t ditherY,
                                          const uint32_t *table, int32_t height, int32_t width, int32_t stride) {
  // Checked here because fill2D accepts a null dither for the plain sources and would otherwise
  // index it for this one.
  if (dither == nullptr) return 0;
  return fill2D<Square, true>(step, target, uStart, vStart, nullptr, dither, ditherX, ditherY, Table565D{table}, height,
                              width, stride);
}
long ComplexFill_SquareFill_Core_b5g6r5_2_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                            const uint32_t *dither, int32_t ditherX, int32_t ditherY, uint32_t start,
                                            uint32_t colourStep, int32_t height, int32_t width, int32_t stride) {
  if (dither == nullptr) return 0;
  return fill2D<Square, true>(step, target, uStart, vStart, nullptr, dither, ditherX, ditherY,
                              Two565D{start, colourStep}, height, width, stride);
}
long ComplexFill_SquareFill_Core_r5g5b5x1_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                            const uint32_t *dither, int32_t ditherX, int32_t ditherY,
                                            const uint32_t *table, int32_t height, int32_t width, int32_t stride) {
  if (dither == nullptr) return 0;
  return fill2D<Square, true>(step, target, uStart, vStart, nullptr, dither, ditherX, ditherY, Table555D{table}, height,
                              width, stride);
}
long ComplexFill_SquareFill_Core_r5g5b5x1_2_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                              const uint32_t *dither, int32_t ditherX, int32_t ditherY, uint32_t start,
                                              uint32_t colourStep, int32_t height, int32_t width, int32_t stride) {
  if (dither == nullptr) return 0;
  return fill2D<Square, true>(step, target, uStart, vStart, nullptr, dither, ditherX, ditherY,
                              Two555D{start, colourStep}, height, width, stride);
}

// ----- circular -----

long ComplexFill_CircularFill_Core8(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                    const uint16_t *radius, const uint8_t *table, int32_t height, int32_t width,
                                    int32_t stride) {
  // Circular::at reads the radius table for every pixel, and fill2D does not check it, so each
  // circular entry point has to.
  if (radius == nullptr) return 0;
  // With false, v changes only from row to row, by d. The caller's step must therefore describe a
  // gradient whose v axis is not tilted along the rows.
  return fill2D<Circular, false>(step, target, uStart, vStart, radius, nullptr, 0, 0, Table8{table}, height, width,
                                 stride);
}
long ComplexFill_CircularFill_Core8_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                      const uint16_t *radius, uint32_t start, uint32_t colourStep, int32_t height,
                                      int32_t width, int32_t stride) {
  if (radius == nullptr) return 0;
  return fill2D<Circular, false>(step, target, uStart, vStart, radius, nullptr, 0, 0, Two8{start, colourStep}, height,
                                 width, stride);
}
long ComplexFill_CircularFill_Core565(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                      const uint16_t *radius, const uint16_t *table, int32_t height, int32_t width,
                                      int32_t stride) {
  if (radius == nullptr) return 0;
  return fill2D<Circular, false>(step, target, uStart, vStart, radius, nullptr, 0, 0, Table16{table}, height, width,
                                 stride);
}
long ComplexFill_CircularFill_Core565_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                        const uint16_t *radius, uint32_t start, uint32_t colourStep, int32_t height,
                                        int32_t width, int32_t stride) {
  if (radius == nullptr) return 0;
  return fill2D<Circular, false>(step, target, uStart, vStart, radius, nullptr, 0, 0,
                                 Two16<ComplexFill_spreadMask565>{start, colourStep}, height, width, stride);
}
long ComplexFill_CircularFill_Core555(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                      const uint16_t *radius, const uint16_t *table, int32_t height, int32_t width,
                                      int32_t stride) {
  if (radius == nullptr) return 0;
  return fill2D<Circular, false>(step, target, uStart, vStart, radius, nullptr, 0, 0, Table16{table}, height, width,
                                 stride);
}
long ComplexFill_CircularFill_Core555_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                        const uint16_t *radius, uint32_t start, uint32_t colourStep, int32_t height,
                                        int32_t width, int32_t stride) {
  if (radius == nullptr) return 0;
  return fill2D<Circular, false>(step, target, uStart, vStart, radius, nullptr, 0, 0,
                                 Two16<ComplexFill_spreadMask555>{start, colourStep}, height, width, stride);
}
long ComplexFill_CircularFill_Core_b5g6r5_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                            const uint32_t *dither, const uint16_t *radius, int32_t ditherX,
                                            int32_t ditherY, const uint32_t *table, int32_t height, int32_t width,
                                            int32_t stride) {
  // Both tables are needed. In the dithered circular versions dither comes before radius in the
  // arguments; their element types differ, so a swapped pair does not compile.
  if (radius == nullptr || dither == nullptr) return 0;
  return fill2D<Circular, false>(step, target, uStart, vStart, radius, dither, ditherX, ditherY, Table565D{table},
                                 height, width, stride);
}
long ComplexFill_CircularFill_Core_b5g6r5_2_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                              const uint32_t *dither, const uint16_t *radius, int32_t ditherX,
                                              int32_t ditherY, uint32_t start, uint32_t colourStep, int32_t height,
                                              int32_t width, int32_t stride) {
  if (radius == nullptr || dither == nullptr) return 0;
  return fill2D<Circular, false>(step, target, uStart, vStart, radius, dither, ditherX, ditherY,
                                 Two565D{start, colourStep}, height, width, stride);
}
long ComplexFill_CircularFill_Core_r5g5b5x1_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                              const uint32_t *dither, const uint16_t *radius, int32_t ditherX,
                                              int32_t ditherY, const uint32_t *table, int32_t height, int32_t width,
                                              int32_t stride) {
  if (radius == nullptr || dither == nullptr) return 0;
  return fill2D<Circular, false>(step, target, uStart, vStart, radius, dither, ditherX, ditherY, Table555D{table},
                                 height, width, stride);
}
long ComplexFill_CircularFill_Core_r5g5b5x1_2_D(const Wasp_Transform *step, void *target, int32_t uStart,
                                                int32_t vStart, const uint32_t *dither, const uint16_t *radius,
                                                int32_t ditherX, int32_t ditherY, uint32_t start, uint32_t colourStep,
                                                int32_t height, int32_t width, int32_t stride) {
  if (radius == nullptr || dither == nullptr) return 0;
  // The deepest combination: a radius lookup gives r, t() turns it into a level from 0 to 32,
  // DitherTwo interpolates the channels and the dither entry rounds them.
  return fill2D<Circular, false>(step, target, uStart, vStart, radius, dither, ditherX, ditherY,
                                 Two555D{start, colourStep}, height, width, stride);
}
