// The eight right-angle orientations of a bitmap, on 1-, 2- and 4-byte pixels alike.
#include "bitmap_internal.h"
#include "pal/mem.h"
#include "wasp/errors.h"

#include <cstring>
#include <utility>

using namespace wasp;

namespace {

template <int N>
struct Pixel {
  // An array of bytes has alignment 1 and size N, so rows at any address can be handled as whole
  // pixels and assigned in one step.
  uint8_t b[N];
};

// Source and destination must not overlap. On one shared row of 4 pixels, d[0] takes s[3] first,
// and d[3] would later read that new value instead of the old s[0]. flipRowInPlace serves the
// shared case.
template <int N>
void flipRow(const void *source, void *destination, int32_t count) {
  const auto *s = static_cast<const Pixel<N> *>(source);
  auto *d = static_cast<Pixel<N> *>(destination);
  for (int32_t i = 0; i < count; ++i) d[i] = s[count - 1 - i];
}

// Swaps from both ends until the indices meet, so the middle pixel of an odd count stays put and a
// count of 0 or 1 changes nothing.
template <int N>
void flipRowInPlace(void *row, int32_t count) {
  auto *p = static_cast<Pixel<N> *>(row);
  for (int32_t i = 0, j = count - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
}

// The row's pixels one per destination row, stepping by the signed stride.
template <int N>
void columnWrite(const void *source, void *destination, int32_t count, int64_t step) {
  const auto *s = static_cast<const Pixel<N> *>(source);
  auto *d = static_cast<uint8_t *>(destination);
  // The step is in bytes and may be negative, so one loop writes a column downwards or upwards.
  for (int32_t i = 0; i < count; ++i) std::memcpy(d + i * step, &s[i], N);
}

// The first three values keep width and height; the other four exchange them. turnCopy tests for
// exactly those three, so a new value must be sorted into the right group there.
enum class Turn { FlipX, FlipY, Half, Rot90, Rot270, Rot270FlipY, Rot90FlipY };

// A size other than 1, 2 or 4 writes nothing, so callers first pass the format through sizeOrZero.
void flipAny(int32_t size, const void *s, void *d, int32_t n) {
  if (size == 1) Wasp_Bitmap_flipRow8(s, d, n);
  if (size == 2) Wasp_Bitmap_flipRow16(s, d, n);
  if (size == 4) Wasp_Bitmap_flipRow32(s, d, n);
}

void flipInPlaceAny(int32_t size, void *row, int32_t n) {
  if (size == 1) Wasp_Bitmap_flipRow8InPlace(row, nullptr, n);
  if (size == 2) Wasp_Bitmap_flipRow16InPlace(row, nullptr, n);
  if (size == 4) Wasp_Bitmap_flipRow32InPlace(row, nullptr, n);
}

void columnAny(int32_t size, const void *s, void *d, int32_t n, int64_t step) {
  if (size == 1) columnWrite<1>(s, d, n, step);
  if (size == 2) columnWrite<2>(s, d, n, step);
  if (size == 4) columnWrite<4>(s, d, n, step);
}

// Returns 0 for a format that cannot be turned. The range check has to come first, as the format
// indexes pix_sizes.
int32_t sizeOrZero(const Wasp_Bitmap *b) {
  if (!formatValid(b->format)) return 0;
  int32_t size = pix_sizes[b->format];
  return size == 1 || size == 2 || size == 4 ? size : 0;
}

// Builds a new bitmap and leaves the source as it was. Once out is accepted it is set to null, and
// it receives the result only after every row is written, so a failure never hands back a
// half-filled bitmap.
long turnCopy(const Wasp_Bitmap *s, Wasp_Bitmap **out, Turn turn) {
  if (out == nullptr) return Wasp_Err_BadArgument;
  *out = nullptr;
  int32_t size = sizeOrZero(s);
  if (size == 0) return Wasp_Err_BadPixelFormat;
  bool quarter = turn != Turn::FlipX && turn != Turn::FlipY && turn != Turn::Half;
  Wasp_Bitmap *d;
  // A quarter turn exchanges the sides: a source 3 wide and 2 high gives a result 2 wide and 3
  // high.
  if (long err = Wasp_Bitmap_create(&d, quarter ? s->height : s->width, quarter ? s->width : s->height, s->format,
                                    s->resolution))
    return err;
  const int32_t w = s->width, h = s->height;
  const int64_t down = d->stride;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t *row = rowOf(s, y);
    switch (turn) {
      case Turn::FlipX:
        flipAny(size, row, rowOf(d, y), w);
        break;
      case Turn::FlipY:
        std::memcpy(rowOf(d, h - 1 - y), row, static_cast<size_t>(w) * size);
        break;
      case Turn::Half:
        flipAny(size, row, rowOf(d, h - 1 - y), w);
        break;
      // Up result column y from the last result row.
      case Turn::Rot90:
        // The result has w rows, so w - 1 is its last one. With w = 3 and h = 2, source pixel (0,
        // 0) lands in row 2, column 0, and pixel (2, 0) in row 0, column 0.
        columnAny(size, row, rowOf(d, w - 1) + int64_t{y} * size, w, -down);
        break;
      // Down result column h - 1 - y from the top row.
      case Turn::Rot270:
        columnAny(size, row, rowOf(d, 0) + int64_t{h - 1 - y} * size, w, down);
        break;
      // Source row h - 1 - k goes up result column k: row y goes up column h - 1 - y.
      case Turn::Rot270FlipY:
        columnAny(size, row, rowOf(d, w - 1) + int64_t{h - 1 - y} * size, w, -down);
        break;
      // Source row h - 1 - k goes down result column h - 1 - k: row y goes down column y.
      case Turn::Rot90FlipY:
        columnAny(size, row, rowOf(d, 0) + int64_t{y} * size, w, down);
        break;
    }
  }
  *out = d;
  return 0;
}

}  // namespace

void Wasp_Bitmap_flipRow8(const void *s, void *d, int32_t n) { flipRow<1>(s, d, n); }
void Wasp_Bitmap_flipRow16(const void *s, void *d, int32_t n) { flipRow<2>(s, d, n); }
void Wasp_Bitmap_flipRow32(const void *s, void *d, int32_t n) { flipRow<4>(s, d, n); }
// The unnamed second argument is ignored; it only gives the function the same parameters as the
// copying form.
void Wasp_Bitmap_flipRow8InPlace(void *row, void *, int32_t n) { flipRowInPlace<1>(row, n); }
void Wasp_Bitmap_flipRow16InPlace(void *row, void *, int32_t n) { flipRowInPlace<2>(row, n); }
void Wasp_Bitmap_flipRow32InPlace(void *row, void *, int32_t n) { flipRowInPlace<4>(row, n); }
// Here d is the bottom end of the column and the row is written upwards. The stride is widened
// before it is negated, so even the lowest 32-bit value has a valid negative.
void Wasp_Bitmap_rotate90_8(const void *s, void *d, int32_t n, int32_t stride) {
  columnWrite<1>(s, d, n, -int64_t{stride});
}
void Wasp_Bitmap_rotate90_16(const void *s, void *d, int32_t n, int32_t stride) {
  columnWrite<2>(s, d, n, -int64_t{stride});
}
void Wasp_Bitmap_rotate90_32(const void *s, void *d, int32_t n, int32_t stride) {
  columnWrite<4>(s, d, n, -int64_t{stride});
}
// The opposite of the rotate90 form: d is the top end of the column and the writing goes down by
// the stride.
void Wasp_Bitmap_rotate270_8(const void *s, void *d, int32_t n, int32_t stride) { columnWrite<1>(s, d, n, stride); }
void Wasp_Bitmap_rotate270_16(const void *s, void *d, int32_t n, int32_t stride) { columnWrite<2>(s, d, n, stride); }
void Wasp_Bitmap_rotate270_32(const void *s, void *d, int32_t n, int32_t stride) { columnWrite<4>(s, d, n, stride); }

// With out given, the result is a new bitmap and the source stays unchanged; with a null out, the
// source's own rows are reversed.
long Wasp_Bitmap_flipX(Wasp_Bitmap *s, Wasp_Bitmap **out) {
  if (out != nullptr) return turnCopy(s, out, Turn::FlipX);
  int32_t size = sizeOrZero(s);
  if (size == 0) return Wasp_Err_BadPixelFormat;
  for (int32_t y = 0; y < s->height; ++y) flipInPlaceAny(size, rowOf(s, y), s->width);
  return 0;
}

long Wasp_Bitmap_flipY(Wasp_Bitmap *s, Wasp_Bitmap **out) {
  if (out != nullptr) return turnCopy(s, out, Turn::FlipY);
  int32_t size = sizeOrZero(s);
  if (size == 0) return Wasp_Err_BadPixelFormat;
  // Fewer than two rows have nothing to exchange, so the spare row need not be allocated.
  if (s->height < 2) return 0;
  size_t bytes = static_cast<size_t>(s->width) * size;
  // At least one byte is requested, so that a null result can only mean lack of memory and not an
  // empty row.
  auto *spare = static_cast<uint8_t *>(Pal_Mem_malloc(bytes > 0 ? bytes : 1));
  if (spare == nullptr) return Wasp_Err_NoMemory;
  // Half the height, rounded down, leaves the middle row of an odd height in place: with 3 rows
  // only rows 0 and 2 are exchanged.
  for (int32_t y = 0; y < s->height / 2; ++y) {
    uint8_t *a = rowOf(s, y), *b = rowOf(s, s->height - 1 - y);
    std::memcpy(spare, a, bytes);
    std::memcpy(a, b, bytes);
    std::memcpy(b, spare, bytes);
  }
  Pal_Mem_free(spare);
  return 0;
}

long Wasp_Bitmap_rotate180(Wasp_Bitmap *s, Wasp_Bitmap **out) {
  if (out != nullptr) return turnCopy(s, out, Turn::Half);
  int32_t size = sizeOrZero(s);
  if (size == 0) return Wasp_Err_BadPixelFormat;
  const int32_t w = s->width, h = s->height;
  // Each pixel of the upper half is exchanged with the one diagonally opposite, (x, y) with (w - 1
  // - x, h - 1 - y), so no spare row is needed.
  for (int32_t y = 0; y < h / 2; ++y) {
    uint8_t *a = rowOf(s, y), *b = rowOf(s, h - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      // Four bytes hold the largest pixel size that sizeOrZero lets through.
      uint8_t t[4];
      std::memcpy(t, a + int64_t{x} * size, size);
      std::memcpy(a + int64_t{x} * size, b + int64_t{w - 1 - x} * size, size);
      std::memcpy(b + int64_t{w - 1 - x} * size, t, size);
    }
  }
  // The middle row of an odd height is its own partner. Running the pair loop over it would
  // exchange each pair twice and restore it, so it is reversed separately.
  if ((h & 1) && w >= 2) flipInPlaceAny(size, rowOf(s, h / 2), w);
  return 0;
}

long Wasp_Bitmap_rotate90(const Wasp_Bitmap *s, Wasp_Bitmap **out) { return turnCopy(s, out, Turn::Rot90); }
long Wasp_Bitmap_rotate270(const Wasp_Bitmap *s, Wasp_Bitmap **out) { return turnCopy(s, out, Turn::Rot270); }
long Wasp_Bitmap_rotate270flipY(const Wasp_Bitmap *s, Wasp_Bitmap **out) { return turnCopy(s, out, Turn::Rot270FlipY); }
long Wasp_Bitmap_rotate90flipY(const Wasp_Bitmap *s, Wasp_Bitmap **out) { return turnCopy(s, out, Turn::Rot90FlipY); }

// Moves no pixels: the first row becomes the last and the stride changes sign, so rowOf(y) yields
// what was row height - 1 - y. A second call restores both fields. Afterwards pixels no longer
// points at the row it did before, which matters to code that takes it for the start of the
// buffer.
void Wasp_Bitmap_quickFlipY(Wasp_Bitmap *bitmap) {
  if (bitmap == nullptr) return;
  bitmap->pixels = rowOf(bitmap, bitmap->height - 1);
  bitmap->stride = -bitmap->stride;
}

// Returns the source itself for code 0 or an unknown code, and a new bitmap otherwise, so a caller
// must compare the result with the source before destroying it. For a source of 100 × 40 the
// offsets are (0, -100) for code -1, (-40, 0) for 1 and (-100, -40) for 2.
Wasp_Bitmap *getRotBm(int32_t code, Wasp_Bitmap *source, int32_t *dx, int32_t *dy) {
  Wasp_Bitmap *turned = nullptr;
  int32_t ox = 0, oy = 0;
  long err = 0;
  switch (code) {
    case -1:
      err = Wasp_Bitmap_rotate270(source, &turned);
      ox = 0, oy = -source->width;
      break;
    case 2:
      err = Wasp_Bitmap_rotate180(source, &turned);
      ox = -source->width, oy = -source->height;
      break;
    case 1:
      err = Wasp_Bitmap_rotate90(source, &turned);
      ox = -source->height, oy = 0;
      break;
    default:
      turned = source;
      // Without this reset an unknown code, say 5, would be stored below as the rotation of the
      // caller's own source.
      code = 0;
      break;
  }
  // The offsets are written even when the turn failed and null is returned.
  if (dx != nullptr) *dx = ox;
  if (dy != nullptr) *dy = oy;
  if (err != 0) return nullptr;
  if (code != 0) turned->rotation = code;
  return turned;
}

// A null target counts as unrotated, which gives back the source with zero offsets.
Wasp_Bitmap *Wasp_Rotate_getRotBm(const Wasp_Bitmap *target, Wasp_Bitmap *source, int32_t *dx, int32_t *dy) {
  return getRotBm(target != nullptr ? target->rotation : 0, source, dx, dy);
}
