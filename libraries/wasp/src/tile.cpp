// Tiling a bitmap with another under a transform: repeated, mirrored, bilinear b5g6r5 and nine-patch loops.
#include "wasp/tile.h"

#include "wasp/bitmap.h"
#include "wasp/errors.h"
#include "wasp/transform.h"

#include <algorithm>
#include <cstring>

namespace {

// Copying through memcpy lets P be read at any byte address: offsets here are byte counts, and a
// source stride need not be a multiple of the pixel size.
template <typename P>
P load(const uint8_t *p) {
  P v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The counterpart of load, with the same freedom from alignment.
template <typename P>
void store(uint8_t *p, P v) {
  std::memcpy(p, &v, sizeof v);
}

// Adds a non-positive step to a coordinate kept in [0, period), wrapping once; a period of 0 never wraps.
inline void advance(int64_t &c, int64_t step, int64_t period) {
  // One add is enough only because step lies in (-period, 0]; a larger step would leave c
  // negative. With a period of 0x20000, c = 0x4000 and a step of -0x8000 give -0x4000, which wraps
  // to 0x1C000.
  c += step;
  if (c < 0) c += period;
}

// Source byte offsets of a column (from u) and a row (from v) for plain repetition.
struct RepeatMap {
  // Both are in bytes, so the two offsets can simply be added to the source pointer.
  int32_t pixelSize;
  int32_t stride;
  int64_t column(int64_t u) const { return (u >> 16) * pixelSize; }
  int64_t row(int64_t v) const { return (v >> 16) * stride; }
};

// Every second copy reflected: indices in [0, 2N) fold back into [0, N).
inline int64_t mirrored(int64_t w, int64_t n) {
  // For n = 3 the indices 0 to 5 give 0, 1, 2, 2, 1, 0: the edge pixel appears twice in a row at
  // each fold. An index of 2n or more would go negative, so the caller keeps w below 2n pixels.
  int64_t i = w >> 16;
  return i < n ? i : 2 * n - 1 - i;
}

// Width and height are whole pixels and serve only the folding; the coordinates passed in must
// already be reduced to twice the source size.
struct MirrorMap {
  int32_t pixelSize;
  int32_t stride;
  int64_t width;
  int64_t height;
  int64_t column(int64_t u) const { return mirrored(u, width) * pixelSize; }
  int64_t row(int64_t v) const { return mirrored(v, height) * stride; }
};

// One axis of a nine-patch: the layout coordinate (16.16) to the source coordinate, with the borders kept,
// the middle repeated and the far border placed at the layout's end.
struct PatchAxis {
  // The source span is nearBorder + middle + farBorder = size, and the target span is layout. Only
  // the middle is repeated, so it must be above 0: it is the divisor in index and patchRow16.
  int64_t nearBorder;  // all 16.16
  int64_t farBorder;
  int64_t size;
  int64_t layout;
  int64_t middle;

  // Borders wider than the source share it in proportion; borders that fill it exactly give their last
  // near pixel (or the far one) to the middle, so that the middle is never empty.
  PatchAxis(uint32_t nearPixels, uint32_t farPixels, int32_t sourcePixels, uint32_t layoutPixels) {
    uint64_t n = nearPixels, f = farPixels, s = static_cast<uint64_t>(sourcePixels);
    // Example: borders of 30 and 10 on a source of 20 pixels become (20 * 30 + 20) / 40 = 15 and
    // 20 - 15 = 5. Taking the far border as the remainder makes the sum exactly s, so the next
    // step then always frees a middle pixel.
    if (s < n + f) {
      n = (s * n + (n + f) / 2) / (n + f);
      f = s - n;
    }
    if (s == n + f) {
      // The source has at least one pixel here, so one of the two borders is above 0 and the
      // decrement cannot wrap. Borders of 15 and 5 on 20 pixels become 14 and 5, with a middle of
      // one pixel.
      if (n > 0)
        --n;
      else
        --f;
    }
    nearBorder = static_cast<int64_t>(n) << 16;
    farBorder = static_cast<int64_t>(f) << 16;
    size = static_cast<int64_t>(s) << 16;
    layout = static_cast<int64_t>(layoutPixels) << 16;
    middle = size - farBorder - nearBorder;
  }

  // The source index (whole pixels) for layout coordinate a, always inside the source.
  int64_t index(int64_t a) const {
    int64_t m;
    if (a < nearBorder)
      m = a < 1 ? 0 : a;
    else if (a < layout - farBorder)
      m = nearBorder + (a - nearBorder) % middle;
    else {
      // Measures from the far end: with a source of 10 pixels, a layout of 30 and a far border of
      // 3, coordinate 28 reads source pixel 8.
      m = a + (size - layout);
      // Coordinates past the layout's end stay on the last source pixel; size - 1 is the last
      // fraction of that pixel, so the shift below still gives its index.
      if (m >= size) m = size - 1;
      if (m < 0) m = 0;
    }
    return m >> 16;
  }
};

// The two axes are resolved independently, which is what lets walk look up a column or a row once
// and reuse it for a whole line.
struct PatchMap {
  int32_t pixelSize;
  int32_t stride;
  PatchAxis across;
  PatchAxis down;
  int64_t column(int64_t u) const { return across.index(u) * pixelSize; }
  int64_t row(int64_t v) const { return down.index(v) * stride; }
};

// The walk shared by the repeating, mirrored and nine-patch loops: rows from the last in memory to the
// first, stride pixels each, with the column or the row looked up once per row when its step is 0.
template <typename P, typename Map>
void walk(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u, int64_t v, int64_t du,
          int64_t dv, int64_t rowU, int64_t rowV, const Map &map, int64_t periodU, int64_t periodV) {
  // The stride counts target pixels, and all of them are written, not just some visible width. An
  // empty target must leave here, before a pointer to its last row is formed.
  if (height <= 0 || stride <= 0) return;
  const int64_t rowBytes = int64_t{stride} * static_cast<int64_t>(sizeof(P));
  uint8_t *row = target + (int64_t{height} - 1) * rowBytes;
  for (int32_t y = 0; y < height; ++y, row -= rowBytes) {
    uint8_t *d = row;
    // With du at 0 the column holds for the whole row, so only the row offset is looked up per
    // pixel. This branch also serves the case where both steps are 0.
    if (du == 0) {
      const uint8_t *column = source + map.column(u);
      for (int32_t x = 0; x < stride; ++x, d += sizeof(P)) {
        store<P>(d, load<P>(column + map.row(v)));
        advance(v, dv, periodV);
      }
    } else if (dv == 0) {
      // The mirror case of the branch above: v stays put, so the source line is fixed and only u
      // moves.
      const uint8_t *line = source + map.row(v);
      for (int32_t x = 0; x < stride; ++x, d += sizeof(P)) {
        store<P>(d, load<P>(line + map.column(u)));
        advance(u, du, periodU);
      }
    } else {
      for (int32_t x = 0; x < stride; ++x, d += sizeof(P)) {
        store<P>(d, load<P>(source + map.row(v) + map.column(u)));
        advance(u, du, periodU);
        advance(v, dv, periodV);
      }
    }
    // rowU and rowV are applied on top of the steps already taken in the row, so they must contain
    // the way back to the row's start as well as the move to the next row. The branches above may
    // skip an advance only because its step is 0.
    advance(u, rowU, periodU);
    advance(v, rowV, periodV);
  }
}

// Bilinear b5g6r5 sampling; the neighbour of the last column or row is the first (repeat) or the
// reflection's next (mirrored).
constexpr uint32_t kSpreadMask = 0x07E0F81Fu;

// Moves the six-bit middle field to bits 21 to 26 and leaves the two five-bit fields at bits 0 to
// 4 and 11 to 15. Each field then has at least five clear bits above it, room for a product with a
// weight of up to 31.
inline uint32_t spread(uint32_t p) { return (p | p << 16) & kSpreadMask; }

// Blends all three fields in one multiplication, f being 0 to 31 thirty-seconds of b. Negative
// differences wrap modulo 2^32 and the mask drops the stray bits: in the lowest field, a = 31, b =
// 0 and f = 16 give 15. A weight of 0 returns a unchanged.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t f) { return (a + (((b - a) * f) >> 5)) & kSpreadMask; }

// Whole-pixel indices along one axis: the sample's own pixel and the one it is blended with.
struct Neighbours {
  int64_t index;
  int64_t next;
};

// On the last pixel the neighbour is pixel 0, so the seam between two copies is blended too. A
// source one pixel wide is its own neighbour.
inline Neighbours repeatNeighbours(int64_t c, int64_t n) {
  int64_t i = c >> 16;
  return {i, i + 1 >= n ? 0 : i + 1};
}

// c runs over both the upright and the reflected copy. With n = 3, index 2 pairs pixel 2 with
// itself at the fold, index 3 pairs pixel 2 with pixel 1, and index 5 pairs pixel 0 with pixel 0
// of the next period.
inline Neighbours mirrorNeighbours(int64_t c, int64_t n) {
  int64_t i = c >> 16;
  int64_t next = i + 1 >= 2 * n ? 0 : i + 1 < n ? i + 1 : 2 * n - i - 2;
  return {i < n ? i : 2 * n - 1 - i, next};
}

// Has its own row loop because each pixel needs four source reads, but it keeps the coordinate
// rules of walk: u and v within the period, and steps no greater than 0.
template <bool Mirror>
void bilinear(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u, int64_t v,
              int32_t width, int32_t sourceHeight, int64_t du, int64_t dv, int32_t sourceStride, int64_t rowU,
              int64_t rowV) {
  if (height <= 0 || stride <= 0) return;
  const int64_t w = width, h = sourceHeight;
  // The periods must match the neighbour functions chosen below: mirrored coordinates cover two
  // copies, repeated ones a single copy.
  const int64_t periodU = (Mirror ? 2 : 1) * (w << 16), periodV = (Mirror ? 2 : 1) * (h << 16);
  auto at = [&](int64_t x, int64_t y) { return spread(load<uint16_t>(source + y * sourceStride + x * 2)); };
  const int64_t rowBytes = int64_t{stride} * 2;
  uint8_t *row = target + (int64_t{height} - 1) * rowBytes;
  for (int32_t y = 0; y < height; ++y, row -= rowBytes) {
    uint8_t *d = row;
    for (int32_t x = 0; x < stride; ++x, d += 2) {
      Neighbours nx = Mirror ? mirrorNeighbours(u, w) : repeatNeighbours(u, w);
      Neighbours ny = Mirror ? mirrorNeighbours(v, h) : repeatNeighbours(v, h);
      // The top five fraction bits are the blend weights. For u = 0x18000 the index is 1 and the
      // weight is 48 & 31 = 16, half way to the next pixel.
      uint32_t fx = static_cast<uint32_t>(u >> 11) & 31, fy = static_cast<uint32_t>(v >> 11) & 31;
      // Blends along x on both source rows first, then along y between the two results; every
      // intermediate value stays in the spread layout.
      uint32_t top = mix(at(nx.index, ny.index), at(nx.next, ny.index), fx);
      uint32_t bottom = mix(at(nx.index, ny.next), at(nx.next, ny.next), fx);
      uint32_t c = mix(top, bottom, fy);
      // Undoes spread: the shift brings the middle field back to bits 5 to 10, between the other
      // two.
      store<uint16_t>(d, static_cast<uint16_t>((c | c >> 16) & 0xFFFF));
      advance(u, du, periodU);
      advance(v, dv, periodV);
    }
    advance(u, rowU, periodU);
    advance(v, rowV, periodV);
  }
}

// Binds the repeat map to its period of one source size in 16.16. The two belong together, since
// the map does no wrapping of its own.
template <typename P>
void repeatLoop(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u, int64_t v,
                int32_t width, int32_t sourceHeight, int64_t du, int64_t dv, int32_t sourceStride, int64_t rowU,
                int64_t rowV) {
  RepeatMap map{static_cast<int32_t>(sizeof(P)), sourceStride};
  walk<P>(source, target, height, stride, u, v, du, dv, rowU, rowV, map, int64_t{width} << 16,
          int64_t{sourceHeight} << 16);
}

// The shift by 17 is 16 fraction bits plus a doubling: one period holds the source and its
// reflection.
template <typename P>
void mirrorLoop(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u, int64_t v,
                int32_t width, int32_t sourceHeight, int64_t du, int64_t dv, int32_t sourceStride, int64_t rowU,
                int64_t rowV) {
  MirrorMap map{static_cast<int32_t>(sizeof(P)), sourceStride, width, sourceHeight};
  walk<P>(source, target, height, stride, u, v, du, dv, rowU, rowV, map, int64_t{width} << 17,
          int64_t{sourceHeight} << 17);
}

// One 2-byte nine-patch row with u rising and the source row fixed, run by run: the clamped start, the
// left border, the repeated middle (its offset kept without a division per pixel), the right border and
// the clamped end. The pixels are those of PatchAxis::index.
void patchRow16(const uint8_t *line, uint8_t *d, int32_t count, int64_t u, int64_t du, const PatchAxis &ax) {
  int32_t x = 0;
  // The number of pixels before u reaches bound, rounded up and limited to what is left of the
  // row. From u = 0x8000 with du = 0x10000 and a bound of 0x30000 it is 3: the samples at 0.5, 1.5
  // and 2.5.
  auto runBelow = [&](int64_t bound) -> int32_t {
    if (u >= bound) return 0;
    int64_t n = (bound - u + du - 1) / du;
    return static_cast<int32_t>(std::min<int64_t>(n, count - x));
  };
  // Moves the shared x and u itself, so each runBelow must be evaluated after the copy before it
  // has finished.
  auto copy = [&](int32_t n, auto column) {
    for (int32_t i = 0; i < n; ++i, ++x, u += du)
      store<uint16_t>(d + int64_t{x} * 2, load<uint16_t>(line + column() * 2));
  };
  const int64_t last = (ax.size >> 16) - 1;
  copy(runBelow(ax.nearBorder > 0 ? std::min<int64_t>(ax.nearBorder, 1) : 0), [] { return int64_t{0}; });
  copy(runBelow(ax.nearBorder), [&] { return u >> 16; });
  int32_t n = runBelow(ax.layout - ax.farBorder);
  if (n > 0) {
    // The earlier runs have brought u to at least nearBorder, so the remainder is not negative.
    // The offset and the reduced step are both below middle, so one subtraction wraps their sum: a
    // middle of 3 pixels and a du of 4 give a step of 1 and offsets 0, 1, 2, 0.
    int64_t offset = (u - ax.nearBorder) % ax.middle, step = du % ax.middle;
    for (int32_t i = 0; i < n; ++i, ++x, u += du) {
      store<uint16_t>(d + int64_t{x} * 2, load<uint16_t>(line + ((ax.nearBorder + offset) >> 16) * 2));
      offset += step;
      if (offset >= ax.middle) offset -= ax.middle;
    }
  }
  // The shift by size - layout aligns the two far ends, as in the last branch of PatchAxis::index.
  copy(runBelow(ax.layout), [&] { return std::clamp<int64_t>((u + ax.size - ax.layout) >> 16, 0, last); });
  // Fills whatever remains of the row; the count is 0 when the row ended inside the layout.
  copy(count - x, [&] { return last; });
}

template <typename P>
void patchLoop(const uint8_t *source, uint8_t *target, int32_t height, int32_t stride, int64_t u, int64_t v,
               int32_t width, int32_t sourceHeight, const Wasp_NinePatch *patch, int64_t du, int64_t dv,
               int32_t sourceStride, int64_t rowU, int64_t rowV) {
  // Must come before the axes are built: a source size of 0 would leave PatchAxis with no pixel to
  // give to the middle.
  if (patch == nullptr || width <= 0 || sourceHeight <= 0) return;
  PatchMap map{static_cast<int32_t>(sizeof(P)), sourceStride, PatchAxis(patch->left, patch->right, width, patch->width),
               PatchAxis(patch->top, patch->bottom, sourceHeight, patch->height)};
  if constexpr (sizeof(P) == 2) {
    // The run-by-run path holds only for a rising u and a fixed source row per target row; other
    // transforms take the general walk below.
    if (du > 0 && dv == 0 && height > 0 && stride > 0) {
      const int64_t rowBytes = int64_t{stride} * 2;
      uint8_t *row = target + (int64_t{height} - 1) * rowBytes;
      for (int32_t y = 0; y < height; ++y, row -= rowBytes) {
        // The row function receives u by value, so the whole row's travel is added here
        // afterwards. rowU already contains the way back, and the sum is just the step between
        // rows.
        patchRow16(source + map.row(v), row, stride, u, du, map.across);
        u += du * stride + rowU;
        v += rowV;
      }
      return;
    }
  }
  // Coordinates of a nine-patch are never wrapped: a period of 0 keeps them as they are (a negative one
  // clamps to the first pixel in the map).
  walk<P>(source, target, height, stride, u, v, du, dv, rowU, rowV, map, 0, 0);
}

// The equivalent step in (-period, 0]: every coordinate then wraps with one add.
int64_t nonPositive(int64_t step, int64_t period) {
  if (step > 0) return ((step + period - 1) % period) - period + 1;
  return step % period;
}

// The % operator keeps the sign of the value, so a negative remainder is lifted by one period: -3
// with a period of 10 gives 7.
int64_t modulo(int64_t value, int64_t period) {
  int64_t r = value % period;
  return r < 0 ? r + period : r;
}

using TileLoop = void (*)(const uint8_t *, uint8_t *, int32_t, int32_t, int64_t, int64_t, int32_t, int32_t, int64_t,
                          int64_t, int32_t, int64_t, int64_t);
using PatchLoop = void (*)(const uint8_t *, uint8_t *, int32_t, int32_t, int64_t, int64_t, int32_t, int32_t,
                           const Wasp_NinePatch *, int64_t, int64_t, int32_t, int64_t, int64_t);

// By kind: pixel-size shift + 3 when mirrored + 6 when smoothed; the smoothed 2-byte kinds are replaced by
// the bilinear loops for b5g6r5 sources.
constexpr TileLoop kTileLoops[12] = {
    Wasp_tile_8bpp,          Wasp_tile_16bpp,          Wasp_tile_32bpp,           //
    Wasp_tile_8bpp_triangle, Wasp_tile_16bpp_triangle, Wasp_tile_32bpp_triangle,  //
    Wasp_tile_8bpp,          Wasp_tile_16bpp,          Wasp_tile_32bpp,           //
    Wasp_tile_8bpp_triangle, Wasp_tile_16bpp_triangle, Wasp_tile_32bpp_triangle,  //
};
// Indexed by the pixel-size shift alone; nine-patches have neither mirrored nor smoothed kinds.
constexpr PatchLoop kPatchLoops[3] = {Wasp_tile_8bpp_9patch, Wasp_tile_16bpp_9patch, Wasp_tile_32bpp_9patch};

}  // namespace

// In the plain and mirrored loops, h counts target rows and st target pixels per row, while ss is
// the source stride in bytes. u and v must lie in [0, period), and du, dv, ru and rv in (-period,
// 0], the form doTile prepares; nothing here reduces them.
void Wasp_tile_8bpp(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w, int32_t sh,
                    int64_t du, int64_t dv, int32_t ss, int64_t ru, int64_t rv) {
  repeatLoop<uint8_t>(s, t, h, st, u, v, w, sh, du, dv, ss, ru, rv);
}
void Wasp_tile_16bpp(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w, int32_t sh,
                     int64_t du, int64_t dv, int32_t ss, int64_t ru, int64_t rv) {
  repeatLoop<uint16_t>(s, t, h, st, u, v, w, sh, du, dv, ss, ru, rv);
}
void Wasp_tile_32bpp(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w, int32_t sh,
                     int64_t du, int64_t dv, int32_t ss, int64_t ru, int64_t rv) {
  repeatLoop<uint32_t>(s, t, h, st, u, v, w, sh, du, dv, ss, ru, rv);
}
// The same contract as the plain loops, but with a period of twice w and sh, so coordinates
// reduced for one kind do not fit the other.
void Wasp_tile_8bpp_triangle(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w,
                             int32_t sh, int64_t du, int64_t dv, int32_t ss, int64_t ru, int64_t rv) {
  mirrorLoop<uint8_t>(s, t, h, st, u, v, w, sh, du, dv, ss, ru, rv);
}
void Wasp_tile_16bpp_triangle(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w,
                              int32_t sh, int64_t du, int64_t dv, int32_t ss, int64_t ru, int64_t rv) {
  mirrorLoop<uint16_t>(s, t, h, st, u, v, w, sh, du, dv, ss, ru, rv);
}
void Wasp_tile_32bpp_triangle(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w,
                              int32_t sh, int64_t du, int64_t dv, int32_t ss, int64_t ru, int64_t rv) {
  mirrorLoop<uint32_t>(s, t, h, st, u, v, w, sh, du, dv, ss, ru, rv);
}
// The format is not checked here: the source is read as two-byte pixels in the 5-6-5 layout that
// spread expects.
void Wasp_tile_b5g6r5(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w, int32_t sh,
                      int64_t du, int64_t dv, int32_t ss, int64_t ru, int64_t rv) {
  bilinear<false>(s, t, h, st, u, v, w, sh, du, dv, ss, ru, rv);
}
void Wasp_tile_b5g6r5_triangle(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w,
                               int32_t sh, int64_t du, int64_t dv, int32_t ss, int64_t ru, int64_t rv) {
  bilinear<true>(s, t, h, st, u, v, w, sh, du, dv, ss, ru, rv);
}
// Unlike the tiling loops, the nine-patch loops take unreduced coordinates and steps of either
// sign. A null patch or an empty source leaves the target untouched.
void Wasp_tile_8bpp_9patch(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w,
                           int32_t sh, const Wasp_NinePatch *p, int64_t du, int64_t dv, int32_t ss, int64_t ru,
                           int64_t rv) {
  patchLoop<uint8_t>(s, t, h, st, u, v, w, sh, p, du, dv, ss, ru, rv);
}
void Wasp_tile_16bpp_9patch(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w,
                            int32_t sh, const Wasp_NinePatch *p, int64_t du, int64_t dv, int32_t ss, int64_t ru,
                            int64_t rv) {
  patchLoop<uint16_t>(s, t, h, st, u, v, w, sh, p, du, dv, ss, ru, rv);
}
void Wasp_tile_32bpp_9patch(const uint8_t *s, uint8_t *t, int32_t h, int32_t st, int64_t u, int64_t v, int32_t w,
                            int32_t sh, const Wasp_NinePatch *p, int64_t du, int64_t dv, int32_t ss, int64_t ru,
                            int64_t rv) {
  patchLoop<uint32_t>(s, t, h, st, u, v, w, sh, p, du, dv, ss, ru, rv);
}

// Checks the bitmaps, turns the transform into a start point and steps in source space, then picks
// one loop to write the whole target. A null patch means plain tiling. Errors are returned before
// any pixel is written.
long doTile(const Wasp_Bitmap *source, Wasp_Bitmap *target, const Wasp_Transform *transform, int64_t origin,
            int32_t mirror, int32_t smooth, const Wasp_NinePatch *patch) {
  if (source == nullptr || target == nullptr) return Wasp_Err_BadArgument;
  if (transform == nullptr) transform = Wasp_Transform_getId();
  int32_t shift;
  // The shift is the base-2 logarithm of the pixel size in bytes; it converts the stride to pixels
  // and indexes both loop tables.
  switch (Pixel_getSize(target->format)) {
    case 1:
      shift = 0;
      break;
    case 2:
      shift = 1;
      break;
    case 4:
      shift = 2;
      break;
    default:
      return Wasp_Err_BadPixelFormat;
  }
  // Pixels are copied bit for bit or blended in their own format, so no conversion between formats
  // takes place.
  if (source->format != target->format) return Wasp_Err_ConvertFormats;
  // A source without pixels would make the periods (and the nine-patch's middle) zero.
  if (source->width <= 0 || source->height <= 0 || source->pixels == nullptr) return Wasp_Err_BadArgument;
  // The loops count whole pixels and derive the row size from that count, so a stride with a
  // partial pixel would shift every row.
  if (target->stride < 0 || (target->stride & ((1 << shift) - 1)) != 0) return Wasp_Err_BadArgument;
  // An empty target counts as success, and the test comes before the null check so that a target
  // without pixels passes when it is also empty.
  if (target->height <= 0 || target->stride == 0) return 0;
  if (target->pixels == nullptr) return Wasp_Err_BadArgument;

  Wasp_Transform inv;
  // The loops visit target pixels and ask where each one comes from, hence the inverse. A singular
  // transform yields an all-zero inverse, and every target pixel then reads one fixed source
  // position.
  Wasp_Transform_inverse(&inv, transform);
  // The origin packs two signed 32-bit whole numbers, x in the low half and y in the high half.
  // Eight fraction bits are kept through the product and eight more are added below: under the
  // identity, x = 5 gives 1280 and then u0 = 0x50000.
  const int64_t ox = int64_t{static_cast<int32_t>(static_cast<uint64_t>(origin) & 0xFFFFFFFFu)} * 256;
  const int64_t oy = int64_t{static_cast<int32_t>(static_cast<uint64_t>(origin) >> 32)} * 256;
  const int64_t px = ((int64_t{inv.a} * ox + int64_t{inv.c} * oy + 0x8000) >> 16) + int64_t{inv.tx} * 256;
  const int64_t py = ((int64_t{inv.b} * ox + int64_t{inv.d} * oy + 0x8000) >> 16) + int64_t{inv.ty} * 256;
  const int64_t u0 = px * 256, v0 = py * 256;

  const int32_t stride = target->stride >> shift;
  // A nine-patch is addressed in layout coordinates, which PatchAxis later maps to the source;
  // plain tiling is addressed in source pixels directly.
  const int64_t layoutHeight = patch != nullptr ? int64_t{patch->height} : int64_t{source->height};
  // Samples at pixel centres, half a step along each axis. v is measured down from the top while
  // the walk starts at the last row in memory: under the identity with a height of 4, v = 0x40000
  // - 0x8000 = 0x38000, which is row 3, the last source row.
  int64_t u = u0 + inv.a / 2 + inv.c / 2;
  int64_t v = layoutHeight * 65536 - v0 - inv.b / 2 - inv.d / 2;
  int64_t du = inv.a, dv = -int64_t{inv.b};
  // Takes back the stride steps of du made in the row and adds the move to the next one; rowV does
  // the same for v with the signs turned.
  int64_t rowU = int64_t{inv.c} - int64_t{inv.a} * stride;
  int64_t rowV = int64_t{inv.b} * stride - inv.d;

  // Leaves before the reduction below, since a coordinate taken modulo the source size could no
  // longer tell the borders from the middle.
  if (patch != nullptr) {
    kPatchLoops[shift](source->pixels, target->pixels, target->height, stride, u, v, source->width, source->height,
                       patch, du, dv, source->stride, rowU, rowV);
    return 0;
  }

  const int64_t periodU = (int64_t{source->width} << 16) * (mirror ? 2 : 1);
  const int64_t periodV = (int64_t{source->height} << 16) * (mirror ? 2 : 1);
  u = modulo(u, periodU);
  v = modulo(v, periodV);
  // Reduction keeps the sampled positions while meeting the rule of advance: for a source 8 pixels
  // wide, a step of 0x10000 becomes -0x70000.
  du = nonPositive(du, periodU);
  rowU = nonPositive(rowU, periodU);
  dv = nonPositive(dv, periodV);
  rowV = nonPositive(rowV, periodV);

  int32_t kind = shift + (mirror ? 3 : 0) + (smooth ? 6 : 0);
  TileLoop loop = kTileLoops[kind];
  // Kinds 7 and 10 are the smoothed two-byte ones, repeated and mirrored. For every other format
  // smooth has no effect, because the table holds the same loops in both halves.
  if (source->format == Wasp_Format_B5G6R5) {
    if (kind == 7) loop = Wasp_tile_b5g6r5;
    if (kind == 10) loop = Wasp_tile_b5g6r5_triangle;
  }
  loop(source->pixels, target->pixels, target->height, stride, u, v, source->width, source->height, du, dv,
       source->stride, rowU, rowV);
  return 0;
}

long Wasp_Bitmap_tile(const Wasp_Bitmap *source, Wasp_Bitmap *target, const Wasp_Transform *transform, int64_t origin,
                      int32_t mirror, int32_t smooth) {
  return doTile(source, target, transform, origin, mirror, smooth, nullptr);
}

long Wasp_Bitmap_9patch(const Wasp_Bitmap *source, Wasp_Bitmap *target, const Wasp_Transform *transform, int64_t origin,
                        const Wasp_NinePatch *patch) {
  // A null patch must be refused here, because doTile would take it as a request for plain tiling.
  if (patch == nullptr) return Wasp_Err_BadArgument;
  return doTile(source, target, transform, origin, 0, 0, patch);
}
