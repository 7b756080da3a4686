// The two-pass scaler: per-axis contribution tables kept in a cache handle, a first pass along one axis of
// the (turned, mirrored) source into an intermediate buffer and a second pass along the other axis into
// the destination window.
#include "bitmap_internal.h"
#include "scaler_internal.h"
#include "wasp/bitmap.h"
#include "wasp/errors.h"

#include <cstring>

using namespace wasp;

namespace {

// Scales a window of a turned or mirrored picture in two one-dimensional passes.
// Scaler_scaleLogical moves the window into the destination's frame, Scaler_scale picks the cache
// handle and filters out empty work, and scaleWith prepares one code table per axis, orders the
// passes and runs them through an intermediate buffer. The cores bind the shared line walkers to a
// pixel kind and a writer. Tables live in the handle's two slots, slot 0 for the first pass and
// slot 1 for the second, until the handle is invalidated.
template <class P, class W>
void firstPassUp(const uint8_t *src, uint8_t *dst, const uint8_t *table, uint32_t n, int32_t sampleStep,
                 int32_t outStep, uint32_t lines, int32_t lineStep, int32_t outLineStep, const W &w) {
  for (uint32_t l = 0; l < lines; ++l)
    upLine<P>(src + int64_t{l} * lineStep, sampleStep, table, n, dst + int64_t{l} * outLineStep, outStep, w, l);
}

// Every line walks the same table from its start. The steps are signed because a turned or
// mirrored source is read backwards, and the products are taken in 64 bits.
template <class P, class W>
void firstPassDown(const uint8_t *src, uint8_t *dst, const uint8_t *table, uint32_t n, int32_t sampleStep,
                   int32_t outStep, uint32_t lines, int32_t lineStep, int32_t outLineStep, const W &w) {
  for (uint32_t l = 0; l < lines; ++l)
    downLine<P>(src + int64_t{l} * lineStep, sampleStep, table, n, dst + int64_t{l} * outLineStep, outStep, w, l);
}

// Along x: each line is a row of the window. Along y: each line is a column.
template <bool Up, class P, class W>
void alongX(const uint8_t *inter, uint8_t *dst, const uint8_t *table, uint32_t n, uint32_t lines, int32_t interStep,
            int32_t dstStep, const W &w) {
  // The intermediate holds just the samples the second pass needs, packed, so samples along a row
  // are kBytes apart.
  for (uint32_t y = 0; y < lines; ++y) {
    if (Up)
      upLine<P>(inter + int64_t{y} * interStep, P::kBytes, table, n, dst + int64_t{y} * dstStep, P::kBytes, w, y);
    else
      downLine<P>(inter + int64_t{y} * interStep, P::kBytes, table, n, dst + int64_t{y} * dstStep, P::kBytes, w, y);
  }
}

template <bool Up, class P, class W>
void alongY(const uint8_t *inter, uint8_t *dst, const uint8_t *table, uint32_t n, int32_t interStep, int32_t dstStep,
            uint32_t columns, const W &w) {
  // Samples of a column are a whole row apart, so interStep and dstStep become the steps along the
  // line. The writer receives the column as its line and the row as its index, the reverse of
  // alongX.
  for (uint32_t c = 0; c < columns; ++c) {
    if (Up)
      upLine<P>(inter + int64_t{c} * P::kBytes, interStep, table, n, dst + int64_t{c} * P::kBytes, dstStep, w, c);
    else
      downLine<P>(inter + int64_t{c} * P::kBytes, interStep, table, n, dst + int64_t{c} * P::kBytes, dstStep, w, c);
  }
}

DitherPhase phase565(int32_t x, int32_t y) { return {Scaler_b5g6r5_ditherTable.data(), x, y}; }
DitherPhase phase444(int32_t x, int32_t y) { return {Scaler_b4g4r4x4_ditherTable.data(), x, y}; }

// Leaves the slot empty, so releasing it a second time does nothing.
void releaseSlot(Scaler_CacheSlot *slot) {
  if (slot->state != nullptr && slot->release != nullptr) slot->release(slot->state);
  slot->state = nullptr;
  slot->release = nullptr;
}

// Readies one axis table: s source samples become d outputs, of which n starting at offset are
// wanted. first and count receive the first source sample and the number of samples those outputs
// span.
long prepareSlot(Scaler_CacheSlot *slot, Scaler_PrepareFn prepare, Scaler_ReleaseFn release, uint32_t s, uint32_t d,
                 int32_t offset, uint32_t n, int32_t *first, uint32_t *count) {
  // A state may only be handed to the prepare function that belongs to its release function, so
  // one left by another kind is freed first. A matching state stays in the slot and is passed on
  // to prepare.
  if (slot->state != nullptr && slot->release != release) releaseSlot(slot);
  // Set before prepare runs, so that a state stored by a call that then fails can still be
  // released.
  slot->release = release;
  return prepare(&slot->state, s, d, offset, n, first, count);
}

// Where logical sample (u, v) of the turned, mirrored source lies: origin + u stepU + v stepV bytes.
struct Orientation {
  // Byte amounts; a step is negative where the source is walked backwards.
  int64_t origin, stepU, stepV;
};

// Turns the flags into a start and two steps, so the passes never need to know about turns. For
// turn 1 on a 4 x 3 source with one-byte pixels and stride 4, the origin is 2 * 4 = 8, stepU is -4
// and stepV is 1: logical x climbs the first column and logical y moves right.
Orientation orient(uint32_t flags, int64_t w, int64_t h, int64_t bpp, int64_t stride) {
  // Column c and row r of the source as c0 + cu u + cv v and r0 + ru u + rv v.
  int64_t c0 = 0, cu = 1, cv = 0, r0 = 0, ru = 0, rv = 1;
  switch (flags & Scaler_Flags_TurnMask) {
    case 1:
      c0 = 0, cu = 0, cv = 1, r0 = h - 1, ru = -1, rv = 0;
      break;
    case 2:
      c0 = w - 1, cu = -1, cv = 0, r0 = h - 1, ru = 0, rv = -1;
      break;
    case 3:
      c0 = w - 1, cu = 0, cv = -1, r0 = 0, ru = 1, rv = 0;
      break;
    default:
      break;
  }
  // Mirroring reflects the source column that the turn has already chosen, so it has to follow the
  // switch.
  if (flags & Scaler_Flags_Mirror) c0 = w - 1 - c0, cu = -cu, cv = -cv;
  return {c0 * bpp + r0 * stride, cu * bpp + ru * stride, cv * bpp + rv * stride};
}

// Needs both source sides to be at least 2; scaleDoubled sees to that for single rows and columns.
// The destination pointer is the window's own first pixel, and windowX and windowY only place the
// window within the scaled picture.
long scaleWith(const Scaler_Params *p, Scaler_CacheHandle *h) {
  const Scaler_Cores *cores = p->cores;
  // One pixel size serves the source, the intermediate and the destination.
  const int64_t bpp = int64_t{1} << cores->log2PixelSize;
  const bool odd = (p->flags & 1) != 0;
  // lx and ly are the source's sides as seen after the turn: an odd turn makes the source's height
  // the logical width.
  const uint32_t lx = odd ? p->sourceHeight : p->sourceWidth, ly = odd ? p->sourceWidth : p->sourceHeight;
  // Equal lengths count as enlarging. A 100 x 80 source scaled to 50 x 160 reduces x and enlarges
  // y, so x goes first and the second pass has fewer columns to handle.
  const bool upX = p->scaledWidth >= lx, upY = p->scaledHeight >= ly;
  // The averaging pass runs first; when both reduce, the first pass runs along source rows.
  bool firstAlongX = !upX && (upY || !odd);
  bool firstUp = firstAlongX ? upX : upY, secondUp = firstAlongX ? upY : upX;

  struct AxisRequest {
    uint32_t s, d;
    int32_t offset;
    uint32_t n;
    Scaler_PrepareFn prepare;
    Scaler_ReleaseFn release;
  };
  const AxisRequest ax = {lx, p->scaledWidth, p->windowX, p->windowWidth, cores->prepareX, cores->releaseX};
  const AxisRequest ay = {ly, p->scaledHeight, p->windowY, p->windowHeight, cores->prepareY, cores->releaseY};
  // From here on 1 and 2 stand for the order of the passes, not for x and y.
  const AxisRequest &a1 = firstAlongX ? ax : ay, &a2 = firstAlongX ? ay : ax;
  int32_t first1, first2;
  uint32_t span1, span2;
  // Both tables come before any pixel work, since first1, first2 and span2 decide where reading
  // starts and how large the intermediate is. On failure the slots are left to Scaler_scale to
  // release.
  if (long err = prepareSlot(&h->slots[0], a1.prepare, a1.release, a1.s, a1.d, a1.offset, a1.n, &first1, &span1))
    return err;
  if (long err = prepareSlot(&h->slots[1], a2.prepare, a2.release, a2.s, a2.d, a2.offset, a2.n, &first2, &span2))
    return err;

  Orientation o = orient(p->flags, p->sourceWidth, p->sourceHeight, bpp, p->sourceStride);
  // stepA moves along the line being scaled in the first pass, stepB from one such line to the
  // next.
  int64_t stepA = firstAlongX ? o.stepU : o.stepV, stepB = firstAlongX ? o.stepV : o.stepU;
  // Skips the samples before the window on both axes, so only the part of the source that the
  // window depends on is read.
  const uint8_t *start = p->source + o.origin + int64_t{first1} * stepA + int64_t{first2} * stepB;

  Block<uint8_t> inter;
  // The first pass makes a1.n outputs on each of span2 lines. A window 50 wide that needs 80
  // source lines takes 50 * 80 pixels. The product is formed in 64 bits before it is narrowed.
  if (!inter.allocate(static_cast<size_t>(uint64_t{a1.n} * span2 * static_cast<uint64_t>(bpp))))
    return Wasp_Err_NoMemory;
  const uint8_t *t1 = h->slots[0].state->codes, *t2 = h->slots[1].state->codes;
  if (firstAlongX) {
    // Rows of the window's width, one per source line the second pass needs.
    auto pass = firstUp ? cores->firstUp : cores->firstDown;
    // Outputs lie side by side, and each source line starts a new intermediate row of a1.n pixels.
    pass(start, inter.p, t1, a1.n, static_cast<int32_t>(stepA), static_cast<int32_t>(bpp), span2,
         static_cast<int32_t>(stepB), static_cast<int32_t>(a1.n * bpp));
    auto second = secondUp ? cores->secondUpY : cores->secondDownY;
    second(inter.p, p->destination, t2, p->windowHeight, static_cast<int32_t>(a1.n * bpp), p->destinationStride,
           p->windowWidth, p->windowX, p->windowY);
  } else {
    // Rows of the window's height, each holding the source columns the second pass needs.
    auto pass = firstUp ? cores->firstUp : cores->firstDown;
    // Here each first-pass line fills a column: outputs are a full row of span2 pixels apart and
    // neighbouring lines one pixel apart. The second pass can then read along rows.
    pass(start, inter.p, t1, a1.n, static_cast<int32_t>(stepA), static_cast<int32_t>(span2 * bpp), span2,
         static_cast<int32_t>(stepB), static_cast<int32_t>(bpp));
    auto second = secondUp ? cores->secondUpX : cores->secondDownX;
    second(inter.p, p->destination, t2, p->windowWidth, p->windowHeight, static_cast<int32_t>(span2 * bpp),
           p->destinationStride, p->windowX, p->windowY);
  }
  return 0;
}

// A single row or column is doubled, so that every axis has a pair of samples to interpolate.
long scaleDoubled(const Scaler_Params *p, Scaler_CacheHandle *h) {
  const int64_t bpp = int64_t{1} << p->cores->log2PixelSize;
  // A side of 1 becomes 2 and longer sides stay, so 1 x 5 turns into 2 x 5. Scaling a side of 1 to
  // 1 therefore runs as a reduction of two equal samples.
  const uint32_t w = std::max<uint32_t>(p->sourceWidth, 2), hh = std::max<uint32_t>(p->sourceHeight, 2);
  Block<uint8_t> block;
  if (!block.allocate(static_cast<size_t>(uint64_t{w} * hh * static_cast<uint64_t>(bpp)))) return Wasp_Err_NoMemory;
  for (uint32_t r = 0; r < hh; ++r) {
    // The row index is held at the last real row, which repeats a single row; columns are treated
    // the same way below.
    const uint8_t *src = p->source + int64_t{std::min(r, p->sourceHeight - 1)} * p->sourceStride;
    for (uint32_t c = 0; c < w; ++c)
      std::memcpy(block.p + (int64_t{r} * w + c) * bpp, src + int64_t{std::min(c, p->sourceWidth - 1)} * bpp,
                  static_cast<size_t>(bpp));
  }
  // Only the source description changes. The copy is packed, and block outlives the call that
  // reads it.
  Scaler_Params q = *p;
  q.source = block.p;
  q.sourceWidth = w;
  q.sourceHeight = hh;
  q.sourceStride = static_cast<int32_t>(w * bpp);
  return scaleWith(&q, h);
}

// Empties the slots but leaves the handle itself, which may be a local.
void releaseTables(Scaler_CacheHandle *h) {
  releaseSlot(&h->slots[0]);
  releaseSlot(&h->slots[1]);
}

}  // namespace

// The cores.

void Scaler_g8_ScaleUp(const uint8_t *s, uint8_t *d, const uint8_t *t, uint32_t n, int32_t ss, int32_t os, uint32_t l,
                       int32_t ls, int32_t ols) {
  // G8 uses the rounding writer in both passes and in both directions: a sum of 48 thirty-seconds
  // gives 2, where truncation would give 1.
  firstPassUp<G8Pixel>(s, d, t, n, ss, os, l, ls, ols, G8Rounded{});
}
void Scaler_g8_ScaleDown(const uint8_t *s, uint8_t *d, const uint8_t *t, uint32_t n, int32_t ss, int32_t os, uint32_t l,
                         int32_t ls, int32_t ols) {
  firstPassDown<G8Pixel>(s, d, t, n, ss, os, l, ls, ols, G8Rounded{});
}
void Scaler_b5g6r5_ScaleUp(const uint8_t *s, uint8_t *d, const uint8_t *t, uint32_t n, int32_t ss, int32_t os,
                           uint32_t l, int32_t ls, int32_t ols) {
  firstPassUp<Rgb565Pixel>(s, d, t, n, ss, os, l, ls, ols, Rgb565Rounded{});
}
void Scaler_b5g6r5_ScaleDown(const uint8_t *s, uint8_t *d, const uint8_t *t, uint32_t n, int32_t ss, int32_t os,
                             uint32_t l, int32_t ls, int32_t ols) {
  // Reducing 565 pixels truncates in the first pass, while enlarging rounds, so the two are not
  // interchangeable at equal size.
  firstPassDown<Rgb565Pixel>(s, d, t, n, ss, os, l, ls, ols, Rgb565Truncated{});
}
void Scaler_g8_ScaleUpXD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, uint32_t l, int32_t is, int32_t ds,
                         int32_t, int32_t) {
  // The two unnamed arguments are the window position, which only the dithering cores use.
  alongX<true, G8Pixel>(i, d, t, n, l, is, ds, G8Rounded{});
}
void Scaler_g8_ScaleDownXD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, uint32_t l, int32_t is,
                           int32_t ds, int32_t, int32_t) {
  alongX<false, G8Pixel>(i, d, t, n, l, is, ds, G8Rounded{});
}
void Scaler_b5g6r5_ScaleUpXD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, uint32_t l, int32_t is,
                             int32_t ds, int32_t x, int32_t y) {
  // The window position fixes the dither phase. A window at x = 40 starts at matrix column 40 & 31
  // = 8, so a row core gives a pixel the same matrix entry whether it is drawn in a part window or
  // in the whole picture.
  alongX<true, Rgb565Pixel>(i, d, t, n, l, is, ds, Rgb565Dithered{phase565(x, y)});
}
void Scaler_b5g6r5_ScaleDownXD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, uint32_t l, int32_t is,
                               int32_t ds, int32_t x, int32_t y) {
  alongX<false, Rgb565Pixel>(i, d, t, n, l, is, ds, Rgb565Dithered{phase565(x, y)});
}
void Scaler_b4g4r4x4_ScaleUpXD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, uint32_t l, int32_t is,
                               int32_t ds, int32_t x, int32_t y) {
  // Reads 565 pixels and writes 444 ones, dropping the extra bits under the dither. A full blue
  // sum of 992 is halved to 496; with an entry of 16 it reaches 512, which shifts to 16 and is
  // capped at 15.
  alongX<true, Rgb565Pixel>(i, d, t, n, l, is, ds, Rgb444Dithered{phase444(x, y)});
}
void Scaler_b4g4r4x4_ScaleDownXD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, uint32_t l, int32_t is,
                                 int32_t ds, int32_t x, int32_t y) {
  alongX<false, Rgb565Pixel>(i, d, t, n, l, is, ds, Rgb444Dithered{phase444(x, y)});
}
void Scaler_g8_ScaleUpYD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, int32_t is, int32_t ds, uint32_t c,
                         int32_t, int32_t) {
  alongY<true, G8Pixel>(i, d, t, n, is, ds, c, G8Rounded{});
}
void Scaler_g8_ScaleDownYD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, int32_t is, int32_t ds,
                           uint32_t c, int32_t, int32_t) {
  alongY<false, G8Pixel>(i, d, t, n, is, ds, c, G8Rounded{});
}
void Scaler_b5g6r5_ScaleUpYD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, int32_t is, int32_t ds,
                             uint32_t c, int32_t x, int32_t y) {
  // For a window at (0, 0), the pixel in column 3 and row 5 takes matrix entry 3 * 32 + 5 here,
  // while the row core takes 5 * 32 + 3.
  alongY<true, Rgb565Pixel>(i, d, t, n, is, ds, c, Rgb565Dithered{phase565(x, y)});
}
void Scaler_b5g6r5_ScaleDownYD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, int32_t is, int32_t ds,
                               uint32_t c, int32_t x, int32_t y) {
  alongY<false, Rgb565Pixel>(i, d, t, n, is, ds, c, Rgb565Dithered{phase565(x, y)});
}
void Scaler_b4g4r4x4_ScaleUpYD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, int32_t is, int32_t ds,
                               uint32_t c, int32_t x, int32_t y) {
  alongY<true, Rgb565Pixel>(i, d, t, n, is, ds, c, Rgb444Dithered{phase444(x, y)});
}
void Scaler_b4g4r4x4_ScaleDownYD(const uint8_t *i, uint8_t *d, const uint8_t *t, uint32_t n, int32_t is, int32_t ds,
                                 uint32_t c, int32_t x, int32_t y) {
  alongY<false, Rgb565Pixel>(i, d, t, n, is, ds, c, Rgb444Dithered{phase444(x, y)});
}

// Both axes share one prepare and release pair, so a slot whose axis changes between calls keeps
// its state and hands it to prepare.
const Scaler_Cores Scaler_Cores_g8_Interpolated = {0,
                                                   Scaler_Pre_Interpolated,
                                                   Scaler_Post_Interpolated,
                                                   Scaler_Pre_Interpolated,
                                                   Scaler_Post_Interpolated,
                                                   Scaler_g8_ScaleUp,
                                                   Scaler_g8_ScaleUpXD,
                                                   Scaler_g8_ScaleUpYD,
                                                   Scaler_g8_ScaleDown,
                                                   Scaler_g8_ScaleDownXD,
                                                   Scaler_g8_ScaleDownYD};
const Scaler_Cores Scaler_Cores_b5g6r5_Interpolated = {1,
                                                       Scaler_Pre_Interpolated,
                                                       Scaler_Post_Interpolated,
                                                       Scaler_Pre_Interpolated,
                                                       Scaler_Post_Interpolated,
                                                       Scaler_b5g6r5_ScaleUp,
                                                       Scaler_b5g6r5_ScaleUpXD,
                                                       Scaler_b5g6r5_ScaleUpYD,
                                                       Scaler_b5g6r5_ScaleDown,
                                                       Scaler_b5g6r5_ScaleDownXD,
                                                       Scaler_b5g6r5_ScaleDownYD};
// The first pass stays in 565 and only the second pass writes 444. This fits the single pixel size
// in scaleWith because both formats take two bytes.
const Scaler_Cores Scaler_Cores_b5g6r5_to_b4g4r4x4_Interpolated = {1,
                                                                   Scaler_Pre_Interpolated,
                                                                   Scaler_Post_Interpolated,
                                                                   Scaler_Pre_Interpolated,
                                                                   Scaler_Post_Interpolated,
                                                                   Scaler_b5g6r5_ScaleUp,
                                                                   Scaler_b4g4r4x4_ScaleUpXD,
                                                                   Scaler_b4g4r4x4_ScaleUpYD,
                                                                   Scaler_b5g6r5_ScaleDown,
                                                                   Scaler_b4g4r4x4_ScaleDownXD,
                                                                   Scaler_b4g4r4x4_ScaleDownYD};

// With a null handle the tables last for this call only. Otherwise the handle is created on first
// use and keeps its tables for later calls, and the caller ends it with
// Scaler_CacheHandle_invalidate.
long Scaler_scale(const Scaler_Params *params, Scaler_CacheHandle **handle) {
  Scaler_CacheHandle local{};
  Scaler_CacheHandle *h = &local;
  if (handle != nullptr) {
    if (*handle == nullptr) {
      *handle = static_cast<Scaler_CacheHandle *>(Pal_Mem_calloc(1, sizeof(Scaler_CacheHandle)));
      if (*handle == nullptr) return Wasp_Err_NoMemory;
    }
    h = *handle;
  }
  long err = 0;
  // An empty window or source succeeds without writing a pixel. It also keeps scaleDoubled from
  // computing a side of 0 minus 1.
  if (params->windowWidth != 0 && params->windowHeight != 0 && params->sourceWidth != 0 && params->sourceHeight != 0)
    err = params->sourceWidth == 1 || params->sourceHeight == 1 ? scaleDoubled(params, h) : scaleWith(params, h);
  if (handle == nullptr) {
    // Runs after success and failure alike, since nobody else can reach the local tables.
    releaseTables(&local);
  } else if (err != 0) {
    // A failed call may leave the slots half prepared, so the whole handle is dropped. The
    // caller's pointer becomes null and the next call starts afresh.
    Scaler_CacheHandle_invalidate(handle);
  }
  return err;
}

void Scaler_CacheHandle_invalidate(Scaler_CacheHandle **handle) {
  if (handle == nullptr || *handle == nullptr) return;
  releaseTables(*handle);
  Pal_Mem_free(*handle);
  *handle = nullptr;
}

// Quarter turns add modulo 4 and two mirrors cancel: 3 and 2 give 5 & 3 = 1, and 7 with 6 also
// gives 1.
uint32_t Scaler_Flags_combine(uint32_t a, uint32_t b) { return ((a + b) & 3) | ((a ^ b) & 4); }

// Takes the scaled size and window as seen before the turn in params->flags and restates them in
// the destination's frame. extraFlags changes only how the source is read; it does not move the
// window.
long Scaler_scaleLogical(const Scaler_Params *params, Scaler_CacheHandle **handle, uint32_t extraFlags) {
  Scaler_Params q = *params;
  // Signed 64-bit copies let the subtractions below go negative without wrapping.
  const int64_t w = params->scaledWidth, h = params->scaledHeight;
  const int64_t x = params->windowX, y = params->windowY, ww = params->windowWidth, wh = params->windowHeight;
  if (params->flags & 1) {
    std::swap(q.scaledWidth, q.scaledHeight);
    std::swap(q.windowWidth, q.windowHeight);
  }
  switch (params->flags & 3) {
    // The distance from the far edge becomes the new x. For a 100 x 50 picture with a 20 x 30
    // window at (10, 5), the window moves to x = 50 - 5 - 30 = 15, y = 10 and measures 30 x 20 in
    // a 50 x 100 picture.
    case 1:
      q.windowX = static_cast<int32_t>(h - y - wh), q.windowY = static_cast<int32_t>(x);
      break;
    case 2:
      q.windowX = static_cast<int32_t>(w - x - ww), q.windowY = static_cast<int32_t>(h - y - wh);
      break;
    case 3:
      q.windowX = static_cast<int32_t>(y), q.windowY = static_cast<int32_t>(w - x - ww);
      break;
    default:
      break;
  }
  q.flags = Scaler_Flags_combine(params->flags, extraFlags);
  return Scaler_scale(&q, handle);
}

// Fills the whole destination with the part of the scaled picture that starts at (windowX,
// windowY), both given in the destination's rotated frame. The formats must match, because these
// cores do not convert.
long Wasp_Bitmap_scaleRot(WenaxContext *, const Wasp_Bitmap *source, int32_t scaledWidth, int32_t scaledHeight,
                          Wasp_Bitmap *destination, int32_t windowX, int32_t windowY, uint32_t extraFlags) {
  if (source->format != destination->format ||
      (source->format != Wasp_Format_G8 && source->format != Wasp_Format_B5G6R5))
    return Wasp_Err_BadPixelFormat;
  if (scaledWidth < 0 || scaledHeight < 0 || source->width < 0 || source->height < 0) return Wasp_Err_BadArgument;
  uint32_t flags = 0;
  // Rotation 1 needs source turn 3 and rotation -1 needs turn 1; the half turn is 2 in both
  // schemes.
  switch (destination->rotation) {
    case 1:
      flags = 3;
      break;
    case 2:
      flags = 2;
      break;
    case -1:
      flags = 1;
      break;
    default:
      break;
  }
  Scaler_Params p = {};
  p.source = source->pixels;
  p.sourceWidth = static_cast<uint32_t>(source->width);
  p.sourceHeight = static_cast<uint32_t>(source->height);
  p.sourceStride = source->stride;
  p.destination = destination->pixels;
  p.scaledWidth = static_cast<uint32_t>(scaledWidth);
  p.scaledHeight = static_cast<uint32_t>(scaledHeight);
  p.destinationStride = destination->stride;
  p.windowX = windowX;
  p.windowY = windowY;
  // Negative sizes become 0, which Scaler_scale treats as nothing to do. The sizes are the rotated
  // ones, and Scaler_scaleLogical exchanges them for a quarter turn.
  p.windowWidth = static_cast<uint32_t>(std::max(Wasp_Bitmap_getRotWidth(destination), 0));
  p.windowHeight = static_cast<uint32_t>(std::max(Wasp_Bitmap_getRotHeight(destination), 0));
  p.flags = flags;
  p.cores = source->format == Wasp_Format_G8 ? &Scaler_Cores_g8_Interpolated : &Scaler_Cores_b5g6r5_Interpolated;
  // No handle is passed, so both tables are built and freed on every call.
  return Scaler_scaleLogical(&p, nullptr, extraFlags);
}

// The token is a use count created on the first call, and each successful call needs one
// Scaler_finalise. The count is a plain integer, so callers must not run the two functions on one
// token at the same time.
long Scaler_initialise(int32_t **token) {
  if (*token == nullptr) {
    *token = static_cast<int32_t *>(Pal_Mem_calloc(1, sizeof(int32_t)));
    if (*token == nullptr) return Wasp_Err_NoMemory;
  }
  ++**token;
  return 0;
}

void Scaler_finalise(int32_t **token) {
  if (token == nullptr || *token == nullptr) return;
  // After two initialise calls the first finalise leaves 1 and the second frees the count. The
  // pointer is then cleared, so a later initialise starts again from zero.
  if (--**token <= 0) {
    Pal_Mem_free(*token);
    *token = nullptr;
  }
}
