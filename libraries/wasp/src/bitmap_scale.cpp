// Bitmap scaling by quality: the Mitchell filter for strong enlargement, interpolation or averaging, and
// nearest sampling, over a source that may hold only a sub-area of the image it stands for.
#include "bitmap_internal.h"
#include "fixed_internal.h"
#include "scaler_internal.h"
#include "wasp/errors.h"

#include <cstring>

using namespace wasp;

namespace {

// A source of width × height pixels of which the held rectangle, at (ox, oy), is in memory: pixel (ox, oy)
// is the first byte of `pixels`. Nothing outside the held rectangle is ever addressed.
struct SourceView {
  // The scalers compute positions from width and height alone and reach the pixels only through
  // resolve, which alone deals with the held rectangle.
  const uint8_t *pixels;
  int32_t stride;
  int32_t width, height;
  int32_t ox, oy;
  int32_t heldWidth, heldHeight;
  int32_t format;
};

// The held rectangle is the whole image here, so resolve makes no copy as long as the needed
// rectangle lies inside it.
SourceView viewOf(const Wasp_Bitmap *b) {
  return {b->pixels, b->stride, b->width, b->height, 0, 0, b->width, b->height, b->format};
}

// The needed rectangle [c0, c1] × [r0, r1] as a local block whose (0, 0) is (c0, r0): the held pixels
// themselves when they cover it, else a copy that repeats the held rectangle's edges.
struct LocalSource {
  // Points either into the source bitmap or into copy, so this object has to outlive every read
  // through base.
  const uint8_t *base = nullptr;
  int64_t stride = 0;
  Block<uint8_t> copy;
};

// Both ends are inclusive. If columns 10 to 29 are held and 28 to 31 are needed, the copy holds
// columns 28, 29, 29, 29.
long resolve(const SourceView &v, int64_t c0, int64_t r0, int64_t c1, int64_t r1, LocalSource *out) {
  const int64_t ps = pix_sizes[v.format];
  if (c0 >= v.ox && c1 < int64_t{v.ox} + v.heldWidth && r0 >= v.oy && r1 < int64_t{v.oy} + v.heldHeight) {
    out->base = v.pixels + (r0 - v.oy) * v.stride + (c0 - v.ox) * ps;
    out->stride = v.stride;
    return 0;
  }
  // An empty held rectangle has no edge to repeat, and the clamps below would get an upper bound
  // under their lower one.
  if (v.heldWidth <= 0 || v.heldHeight <= 0) return Wasp_Err_ScalerSizes;
  const int64_t w = c1 - c0 + 1, h = r1 - r0 + 1;
  if (!out->copy.allocate(static_cast<size_t>(w * h * ps))) return Wasp_Err_NoMemory;
  for (int64_t r = 0; r < h; ++r) {
    // Clamped in image coordinates first and then made relative to the held origin, because the
    // pixel pointer starts at that origin.
    int64_t sr = std::clamp<int64_t>(r0 + r, v.oy, int64_t{v.oy} + v.heldHeight - 1) - v.oy;
    for (int64_t c = 0; c < w; ++c) {
      int64_t sc = std::clamp<int64_t>(c0 + c, v.ox, int64_t{v.ox} + v.heldWidth - 1) - v.ox;
      std::memcpy(out->copy.p + (r * w + c) * ps, v.pixels + sr * v.stride + sc * ps, static_cast<size_t>(ps));
    }
  }
  out->base = out->copy.p;
  // The copy is packed without row padding, so its stride differs from the source's; callers must
  // step by this field.
  out->stride = w * ps;
  return 0;
}

// The two 565 formats count as one kind throughout the scalers, so pixels pass between them
// unconverted.
bool is565(int32_t f) { return f == Wasp_Format_B5G6R5 || f == Wasp_Format_B5G6R5Alt; }
bool sameKind(int32_t a, int32_t b) { return a == b || (is565(a) && is565(b)); }

// The nearest sample of output k: ⌈k (S - 1) / (D - 1) - 1/2⌉ with halves rounded down, the first sample when
// D is 1.
int64_t nearest(int64_t k, int64_t s, int64_t d) {
  if (d <= 1) return 0;
  // Both sides of the fraction are doubled to keep the half in whole numbers. With s = 4 and d =
  // 7, output 3 stands at 1.5: num is 18 - 6 = 12 and den is 12, which gives sample 1.
  int64_t num = 2 * k * (s - 1) - (d - 1), den = 2 * (d - 1);
  // Integer division truncates towards zero. That already rounds a negative quotient up, while a
  // positive one needs den - 1 added first.
  int64_t q = num <= 0 ? -((-num) / den) : (num + den - 1) / den;
  // Outputs beyond the scaled image, such as k >= d, end on the edge sample.
  return std::clamp<int64_t>(q, 0, s - 1);
}

// Fills dest with the window at (wx, wy) of the image scaled to sw × sh. Note the order: wy comes
// before wx here, while scaleView and interpView take x first.
long vsimpleView(const SourceView &v, int32_t sw, int32_t sh, Wasp_Bitmap *dest, int32_t wy, int32_t wx) {
  // Pixels are copied as raw bytes, so both bitmaps must be of one kind. The check also comes
  // before the format is used to index pix_sizes.
  if (!sameKind(v.format, dest->format) || !(v.format == Wasp_Format_G8 || v.format == Wasp_Format_B5G5R5X1 ||
                                             is565(v.format) || v.format == Wasp_Format_R8G8B8X8))
    return Wasp_Err_ScalerFormats;
  if (dest->width <= 0 || dest->height <= 0) return 0;
  if (sw <= 0 || sh <= 0 || v.width <= 0 || v.height <= 0) return Wasp_Err_ScalerSizes;
  const int64_t ps = pix_sizes[v.format];
  // nearest never falls as k grows, so the first and last outputs of the window bound every sample
  // needed.
  const int64_t c0 = nearest(wx, v.width, sw), c1 = nearest(int64_t{wx} + dest->width - 1, v.width, sw);
  const int64_t r0 = nearest(wy, v.height, sh), r1 = nearest(int64_t{wy} + dest->height - 1, v.height, sh);
  LocalSource src;
  if (long err = resolve(v, c0, r0, c1, r1, &src)) return err;
  Block<int32_t> columns;
  // Column positions are the same for every row, so they are worked out once, relative to c0,
  // where the local block begins.
  if (!columns.allocate(static_cast<size_t>(dest->width))) return Wasp_Err_NoMemory;
  for (int32_t x = 0; x < dest->width; ++x)
    columns.p[x] = static_cast<int32_t>(nearest(int64_t{wx} + x, v.width, sw) - c0);
  int64_t previous = -1;
  for (int32_t y = 0; y < dest->height; ++y) {
    int64_t r = nearest(int64_t{wy} + y, v.height, sh);
    uint8_t *out = rowOf(dest, y);
    // When enlarging, neighbouring rows often share a source row: 2 rows scaled to 4 use rows 0,
    // 0, 1, 1. The finished row above is then copied. The starting value -1 matches no row, so row
    // 0 never looks above itself.
    if (r == previous) {
      std::memcpy(out, rowOf(dest, y - 1), static_cast<size_t>(dest->width * ps));
      continue;
    }
    const uint8_t *in = src.base + (r - r0) * src.stride;
    for (int32_t x = 0; x < dest->width; ++x)
      std::memcpy(out + x * ps, in + int64_t{columns.p[x]} * ps, static_cast<size_t>(ps));
    previous = r;
  }
  return 0;
}

long interpView(const SourceView &v, uint8_t *dst, int32_t sw, int32_t sh, int32_t dstStride, int32_t winW,
                int32_t winH, int32_t winX, int32_t winY, int32_t dstFormat) {
  const int32_t s = v.width, t = v.height;
  // Both axes must go the same way: enlarging one while reducing the other is refused. An axis
  // that keeps its size goes with either. Each source side needs at least two pixels.
  if (s < 2 || t < 2 || sw <= 0 || sh <= 0 || (sw > s && sh < t) || (sw < s && sh > t)) return Wasp_Err_ScalerSizes;
  if (!((v.format == Wasp_Format_G8 && dstFormat == Wasp_Format_G8) || (is565(v.format) && is565(dstFormat))))
    return Wasp_Err_ScalerFormats;
  if (winW <= 0 || winH <= 0) return 0;
  const bool g8 = v.format == Wasp_Format_G8;
  const int64_t ps = g8 ? 1 : 2;
  const auto us = static_cast<uint32_t>(s), ut = static_cast<uint32_t>(t);
  const auto uw = static_cast<uint32_t>(winW), uh = static_cast<uint32_t>(winH);
  if (sw < s || sh < t) {
    // Averaging both ways, truncating both passes.
    int32_t fx, fy;
    uint32_t spanX, spanY;
    size_t nx, ny;
    Block<uint8_t> tx, ty, inter;
    // The builder returns the table and reports the first source index and the number of source
    // pixels it covers, from which the intermediate size and the needed rectangle follow.
    tx.p = buildDownTable(us, static_cast<uint32_t>(sw), winX, uw, &fx, &spanX, &nx);
    ty.p = buildDownTable(ut, static_cast<uint32_t>(sh), winY, uh, &fy, &spanY, &ny);
    // The null tests stand first, so spanY is used only after both tables were built.
    if (tx.p == nullptr || ty.p == nullptr || !inter.allocate(static_cast<size_t>(uw * uint64_t{spanY} * ps)))
      return Wasp_Err_NoMemory;
    LocalSource src;
    if (long err = resolve(v, fx, fy, int64_t{fx} + spanX - 1, int64_t{fy} + spanY - 1, &src)) return err;
    // The first pass shrinks the rows: spanY source rows become rows of uw pixels, packed without
    // padding.
    for (uint32_t r = 0; r < spanY; ++r) {
      const uint8_t *in = src.base + int64_t{r} * src.stride;
      uint8_t *out = inter.p + int64_t{r} * uw * ps;
      if (g8)
        downLine<G8Pixel>(in, ps, tx.p, uw, out, ps, G8Truncated{}, r);
      else
        downLine<Rgb565Pixel>(in, ps, tx.p, uw, out, ps, Rgb565Truncated{}, r);
    }
    // The second pass uses the same routine on columns. Its input step is a whole intermediate row
    // and its output step the destination stride.
    for (uint32_t c = 0; c < uw; ++c) {
      if (g8)
        downLine<G8Pixel>(inter.p + c * ps, uw * ps, ty.p, uh, dst + c * ps, dstStride, G8Truncated{}, c);
      else
        downLine<Rgb565Pixel>(inter.p + c * ps, uw * ps, ty.p, uh, dst + c * ps, dstStride, Rgb565Truncated{}, c);
    }
    return 0;
  }
  // Interpolating both ways.
  Block<uint8_t> tx, ty, inter;
  // These tables take one byte per output and are allocated here, unlike the averaging tables,
  // which their builder allocates.
  if (!tx.allocate(uw) || !ty.allocate(uh)) return Wasp_Err_NoMemory;
  int32_t fx, fy;
  uint32_t spanX, spanY;
  buildUpTable(us, static_cast<uint32_t>(sw), winX, uw, tx.p, &fx, &spanX);
  buildUpTable(ut, static_cast<uint32_t>(sh), winY, uh, ty.p, &fy, &spanY);
  LocalSource src;
  if (long err = resolve(v, fx, fy, int64_t{fx} + spanX - 1, int64_t{fy} + spanY - 1, &src)) return err;
  if (g8) {
    // Along the needed rows into rows of the destination's stride, then down the columns.
    const int64_t interStride = dstStride > winW ? dstStride : winW;
    // A destination stride that is negative or below winW is replaced by winW, so intermediate
    // rows cannot overlap and the size stays positive.
    if (!inter.allocate(static_cast<size_t>(interStride * spanY))) return Wasp_Err_NoMemory;
    for (uint32_t r = 0; r < spanY; ++r)
      upLine<G8Pixel>(src.base + int64_t{r} * src.stride, 1, tx.p, uw, inter.p + r * interStride, 1, G8Rounded{}, r);
    for (uint32_t c = 0; c < uw; ++c)
      upLine<G8Pixel>(inter.p + c, interStride, ty.p, uh, dst + c, dstStride, G8Rounded{}, c);
    return 0;
  }
  // Down the needed columns, then along the rows with the dither.
  if (!inter.allocate(static_cast<size_t>(uint64_t{uh} * spanX * 2))) return Wasp_Err_NoMemory;
  // The vertical pass runs first here, so a row still has spanX source columns of two bytes, not
  // winW outputs.
  const int64_t interStride = int64_t{spanX} * 2;
  for (uint32_t c = 0; c < spanX; ++c)
    upLine<Rgb565Pixel>(src.base + int64_t{c} * 2, src.stride, ty.p, uh, inter.p + c * 2, interStride, Rgb565Rounded{},
                        c);
  // The writer gets the window's origin along with the dither table, and only the last pass uses
  // it; the vertical pass just rounds.
  const Rgb565Dithered writer{{big_dither.data(), winX, winY}};
  for (uint32_t r = 0; r < uh; ++r)
    upLine<Rgb565Pixel>(inter.p + r * interStride, 2, tx.p, uw, dst + int64_t{r} * dstStride, 2, writer, r);
  return 0;
}

// The fourth weight shares its word with a flag in bit 31. Shifting left drops the flag, and the
// signed shift right restores the sign from bit 30: 0x80000005 gives 5 and 0xFFFFFFFF gives -1.
int32_t weightOf(const Wasp_MScaler_Weights &w, int t) {
  if (t < 3) return w.w[t];
  return static_cast<int32_t>(static_cast<uint32_t>(w.w[3]) << 1) >> 1;
}

// The four clamped taps and weights of each output of an axis.
struct MitchellAxis {
  Block<Wasp_MScaler_Weights> weights;
  Block<int32_t> taps;  // 4 per output
  // The lowest and highest clamped tap, which is the range of source pixels the caller asks
  // resolve for.
  int64_t first = 0, last = 0;

  // Covers outputs offset to offset + n - 1 of an axis scaled from s to d. n must not be 0, or
  // first and last would keep their inverted starting values; mitchellView returns early on an
  // empty window.
  long build(uint32_t s, uint32_t d, uint32_t offset, uint32_t n) {
    if (!weights.allocate(n) || !taps.allocate(size_t{n} * 4)) return Wasp_Err_NoMemory;
    int32_t end;
    int64_t base = mk_contrib_up(d, offset, offset + n, weights.p, s, &end);
    first = INT64_MAX, last = INT64_MIN;
    for (uint32_t k = 0; k < n; ++k) {
      for (int t = 0; t < 4; ++t) {
        // Taps past an edge repeat the edge pixel: a base of -1 gives taps 0, 0, 1, 2.
        int64_t tap = std::clamp<int64_t>(base + t, 0, int64_t{s} - 1);
        taps.p[k * 4 + t] = static_cast<int32_t>(tap);
        first = std::min(first, tap), last = std::max(last, tap);
      }
      // The flag says that the next output starts one source pixel further on. One step per output
      // is enough because the caller admits only enlargement.
      if (static_cast<uint32_t>(weights.p[k].w[3]) & 0x80000000u) ++base;
    }
    return 0;
  }
};

// One output channel: (sum + 512) / 1024 truncated, 0 when not positive, capped.
int16_t mitchellChannel(int32_t sum, int32_t cap) {
  // Weights are in units of 1/1024. A sum of 1536 gives 2, and -100 gives 0. The filter has
  // negative weights and can overshoot: 40000 gives 39, which a cap of 31 brings back into the
  // channel.
  int32_t v = (sum + 512) / 1024;
  return static_cast<int16_t>(v <= 0 ? 0 : std::min(v, cap));
}

long mitchellView(const SourceView &v, int32_t sw, int32_t sh, Wasp_Bitmap *dest, int32_t wy, int32_t wx) {
  // Needs four source pixels each way, one for each tap, and a real enlargement on both axes. The
  // refusal makes scaleView go on to its next method.
  if (v.width < 4 || v.height < 4 || sw <= v.width || sh <= v.height) return Wasp_Err_ScalerSizes;
  if (!is565(v.format) || !is565(dest->format)) return Wasp_Err_ScalerFormats;
  if (dest->width <= 0 || dest->height <= 0) return 0;
  // Negative offsets are refused because the axis builder takes them as unsigned numbers.
  if (wx < 0 || wy < 0) return Wasp_Err_ScalerSizes;
  const auto uw = static_cast<uint32_t>(dest->width), uh = static_cast<uint32_t>(dest->height);
  MitchellAxis cols, rows;
  if (long err = cols.build(static_cast<uint32_t>(v.width), static_cast<uint32_t>(sw), static_cast<uint32_t>(wx), uw))
    return err;
  if (long err = rows.build(static_cast<uint32_t>(v.height), static_cast<uint32_t>(sh), static_cast<uint32_t>(wy), uh))
    return err;
  LocalSource src;
  if (long err = resolve(v, cols.first, rows.first, cols.last, rows.last, &src)) return err;
  const int64_t rowCount = rows.last - rows.first + 1, colCount = cols.last - cols.first + 1;
  // The intermediate rows hold the first pass's b5g6r5 pixels with their channels apart (blue, green, red).
  Block<int16_t> inter, line;
  // line holds a single unpacked source row and is reused; inter holds every source row that the
  // vertical taps can name, already scaled to uw pixels.
  if (!inter.allocate(static_cast<size_t>(rowCount * uw * 3)) || !line.allocate(static_cast<size_t>(colCount * 3)))
    return Wasp_Err_NoMemory;
  for (int64_t r = 0; r < rowCount; ++r) {
    const uint8_t *in = src.base + r * src.stride;
    for (int64_t c = 0; c < colCount; ++c) {
      uint32_t p = load16(in + c * 2);
      line.p[c * 3] = static_cast<int16_t>(p & 31);
      line.p[c * 3 + 1] = static_cast<int16_t>((p >> 5) & 63);
      line.p[c * 3 + 2] = static_cast<int16_t>(p >> 11);
    }
    int16_t *out = inter.p + r * uw * 3;
    for (uint32_t x = 0; x < uw; ++x) {
      int32_t b = 0, g = 0, rd = 0;
      for (int t = 0; t < 4; ++t) {
        // Taps are image columns, while line starts at cols.first, hence the subtraction.
        const int16_t *px = line.p + int64_t{cols.taps.p[x * 4 + t] - cols.first} * 3;
        int32_t w = weightOf(cols.weights.p[x], t);
        b += w * px[0], g += w * px[1], rd += w * px[2];
      }
      out[x * 3] = mitchellChannel(b, 31), out[x * 3 + 1] = mitchellChannel(g, 63);
      out[x * 3 + 2] = mitchellChannel(rd, 31);
    }
  }
  for (uint32_t y = 0; y < uh; ++y) {
    uint8_t *out = rowOf(dest, y);
    const int16_t *taps[4];
    int32_t weights[4];
    for (int t = 0; t < 4; ++t) {
      // The four rows feeding this output row. Near the top or bottom edge several of these
      // pointers can be the same.
      taps[t] = inter.p + (rows.taps.p[y * 4 + t] - rows.first) * int64_t{uw} * 3;
      weights[t] = weightOf(rows.weights.p[y], t);
    }
    for (uint32_t x = 0; x < uw; ++x) {
      int32_t b = 0, g = 0, rd = 0;
      for (int t = 0; t < 4; ++t) {
        const int16_t *px = taps[t] + x * 3;
        b += weights[t] * px[0], g += weights[t] * px[1], rd += weights[t] * px[2];
      }
      // The caps of 31 and 63 keep each channel within its bits, so the shifted values can be
      // joined without masking.
      store16(out + int64_t{x} * 2, static_cast<uint32_t>(mitchellChannel(rd, 31) << 11 | mitchellChannel(g, 63) << 5 |
                                                          mitchellChannel(b, 31)));
    }
  }
  return 0;
}

// quality is an upper limit, not a demand: each method that refuses the sizes or formats, or runs
// out of memory, gives way to the next simpler one. That works because mitchellView and interpView
// return their errors before writing to dest. The caller sees only the error of the last resort.
long scaleView(const SourceView &v, int32_t sw, int32_t sh, Wasp_Bitmap *dest, int32_t wx, int32_t wy,
               int32_t quality) {
  // At equal sizes nearest maps each output k to sample k, so this is a plain copy, whatever the
  // quality.
  if (sw == v.width && sh == v.height) return vsimpleView(v, sw, sh, dest, wy, wx);
  if (quality >= 2 && mitchellView(v, sw, sh, dest, wy, wx) == 0) return 0;
  if (quality >= 1 &&
      interpView(v, dest->pixels, sw, sh, dest->stride, dest->width, dest->height, wx, wy, dest->format) == 0)
    return 0;
  return vsimpleView(v, sw, sh, dest, wy, wx);
}

}  // namespace

// Needs no format check of its own, as mitchellView accepts only 565 formats before it touches the
// pixels.
long fast_mitchell_scale_bitmap(const Wasp_Bitmap *source, int32_t scaledWidth, int32_t scaledHeight,
                                Wasp_Bitmap *destination, int32_t windowY, int32_t windowX) {
  return mitchellView(viewOf(source), scaledWidth, scaledHeight, destination, windowY, windowX);
}

long interp_scale_bitmap(const uint8_t *sourcePixels, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                         uint8_t *destinationPixels, int32_t scaledWidth, int32_t scaledHeight,
                         int32_t destinationStride, int32_t windowWidth, int32_t windowHeight, int32_t windowX,
                         int32_t windowY, int32_t sourceFormat, int32_t destinationFormat) {
  if (!formatValid(sourceFormat)) return Wasp_Err_ScalerFormats;
  SourceView v = {sourcePixels, sourceStride, sourceWidth, sourceHeight, 0, 0, sourceWidth, sourceHeight, sourceFormat};
  return interpView(v, destinationPixels, scaledWidth, scaledHeight, destinationStride, windowWidth, windowHeight,
                    windowX, windowY, destinationFormat);
}

long vsimple_scale_bitmap(const Wasp_Bitmap *source, int32_t scaledWidth, int32_t scaledHeight,
                          Wasp_Bitmap *destination, int32_t windowY, int32_t windowX) {
  return vsimpleView(viewOf(source), scaledWidth, scaledHeight, destination, windowY, windowX);
}

long Wasp_Bitmap_scale(WenaxContext *, const Wasp_Bitmap *source, int32_t scaledWidth, int32_t scaledHeight,
                       Wasp_Bitmap *destination, int32_t windowX, int32_t windowY, int32_t quality) {
  // resolve indexes pix_sizes by the format, so an out-of-range value is stopped here.
  if (!formatValid(source->format)) return Wasp_Err_ScalerFormats;
  return scaleView(viewOf(source), scaledWidth, scaledHeight, destination, windowX, windowY, quality);
}

// Finds the source box needed for destination box d, with a margin of two scaled pixels and then
// two source pixels on each side. For 100 pixels scaled to 200 and d from 50 to 100: low is 48 *
// 100 / 200 - 2 = 22 and high is 102 * 100 / 200 + 2 = 53.
void Wasp_Bitmap_calcScaleInputSubarea(int32_t sourceWidth, int32_t sourceHeight, int32_t scaledWidth,
                                       int32_t scaledHeight, const BoundingBox *d, BoundingBox *out) {
  auto low = [](int64_t v, int64_t s, int64_t w) -> int32_t {
    // Without a usable scaled size, low and high together give the whole source side, 0 to s.
    if (w <= 0) return 0;
    int64_t x = (v - 2) * s / w;
    return static_cast<int32_t>(x < 2 ? 0 : x - 2);
  };
  auto high = [](int64_t v, int64_t s, int64_t w) -> int32_t {
    if (w <= 0) return static_cast<int32_t>(s);
    int64_t num = (v + 2) * s;
    // Rounded up for either sign, so that a partly covered source pixel is included.
    int64_t x = (num >= 0 ? (num + w - 1) / w : -((-num) / w)) + 2;
    return static_cast<int32_t>(std::min(x, s));
  };
  out->x0 = low(d->x0, sourceWidth, scaledWidth);
  out->x1 = high(d->x1, sourceWidth, scaledWidth);
  out->y0 = low(d->y0, sourceHeight, scaledHeight);
  out->y1 = high(d->y1, sourceHeight, scaledHeight);
}

long Wasp_Bitmap_scaleSubarea(WenaxContext *, int32_t sourceWidth, int32_t sourceHeight, const BoundingBox *subarea,
                              const Wasp_Bitmap *b, int32_t scaledWidth, int32_t scaledHeight,
                              const BoundingBox *destinationBox, Wasp_Bitmap *destination, int32_t quality) {
  if (!formatValid(b->format)) return Wasp_Err_ScalerFormats;
  // The sub-area's origin is kept as an offset: no pointer outside the sub-area bitmap is ever formed.
  SourceView v = {b->pixels, b->stride, sourceWidth, sourceHeight, 0, 0, b->width, b->height, b->format};
  if (subarea != nullptr) {
    v.ox = subarea->x0;
    // Boxes measure y from the bottom and rows count from the top. In a source 100 high, a
    // sub-area with y from 20 to 60 starts at row 100 - 60 = 40.
    v.oy = sub32(sourceHeight, subarea->y1);
  }
  // The destination box is turned from bottom-based y to a top-based window row in the same way.
  return scaleView(v, scaledWidth, scaledHeight, destination, destinationBox->x0,
                   sub32(scaledHeight, destinationBox->y1), quality);
}
