// Integer helpers for 16.16 fixed-point lengths and whole-degree angles.
#include "pal/fixedmath.h"

#include "../data/trig_tables.h"

using fixedmath_tables::sineList;
using fixedmath_tables::tanList;

namespace {

constexpr int32_t kOne = 65536;
constexpr int32_t kQuarterTurn = 5400000;  // 90 degrees in 60,000ths
constexpr int32_t kFullTurn = 4 * kQuarterTurn;

// Negating after the cast to unsigned keeps the most negative value from overflowing.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// Whole degrees (rounded up) whose tangent, in 16.16, has the given magnitude.
int32_t arctanMagnitude(uint64_t tangent) {
  // Dividing by 64 brings 16.16 to the scale of tanList, whose entries are multiplied by 64
  // elsewhere to get 16.16.
  uint64_t t = tangent / 64;
  if (t > 65535) t = 65535;
  for (int32_t i = 0; i < 90; ++i)
    if (tanList[i] >= t) return i;
  return 90;
}

}  // namespace

int32_t FixedMath_divRounded(int32_t a, int32_t b) {
  // A zero divisor would trap the whole host process; answer 0 as the 128-bit divisions do.
  if (b == 0) return 0;
  // Magnitudes are at most 2^31, so the product with 65536 fits in 64 bits. The sign is put back
  // afterwards, and a quotient too large for 32 bits keeps only its low 32.
  uint64_t ua = magnitude(a);
  uint64_t ub = magnitude(b);
  uint64_t q = (ua * 65536 + (ub + 1) / 2) / ub;
  if ((a < 0) != (b < 0)) q = 0 - q;
  return static_cast<int32_t>(static_cast<uint32_t>(q));
}

// Folds the angle into the table's 0 to 90 range by symmetry: 200 degrees reads -sineList[20], and
// -30 becomes 330 and reads -sineList[30].
int32_t sinDegrees(int32_t degrees) {
  int32_t a = degrees % 360;
  if (a < 0) a += 360;
  int32_t s;
  if (a <= 90)
    s = sineList[a];
  else if (a <= 180)
    s = sineList[180 - a];
  else if (a <= 270)
    s = -sineList[a - 180];
  else
    s = -sineList[360 - a];
  return s * 2;
}

int32_t tanDegrees(int32_t degrees) {
  int32_t a = static_cast<int32_t>(magnitude(degrees) % 180);
  bool negative = degrees < 0;
  // Tangent repeats every 180 degrees and changes sign about 90, so 135 gives -tan 45 and -135
  // gives +tan 45.
  if (a > 90) {
    a = 180 - a;
    negative = !negative;
  }
  int32_t t = tanList[a] * 64;
  return negative ? -t : t;
}

int32_t arctanDegrees(int32_t tangent) {
  int32_t a = arctanMagnitude(magnitude(tangent));
  return tangent < 0 ? -a : a;
}

int32_t getTriangleAngle(int32_t dy, int32_t dx) {
  if (dx != 0) {
    int64_t r = static_cast<int64_t>(dy) * 65536 / dx;
    if (r >= -0x7FFFFFFF && r <= 0x7FFFFFFF) {
      int32_t a = arctanDegrees(static_cast<int32_t>(r));
      // The ratio loses the quadrant, so a negative dx turns the result by half a turn: dy 1, dx
      // -1 gives -45, then 135.
      if (dx < 0) a = a < 0 ? a + 180 : a - 180;
      return a;
    }
  }
  // Reached when dx is zero or the ratio is too steep for 32 bits; both count as vertical.
  if (dy == 0) return 0;
  return dy < 0 ? 270 : 90;
}

int32_t FixedMath_vectorFromAngle(int32_t angle, int32_t *startX, int32_t *startY, int32_t *endX, int32_t *endY) {
  // Angles come from documents; bring any value into one turn so the table lookups stay in range.
  angle %= kFullTurn;
  if (angle < 0) angle += kFullTurn;

  int32_t q = angle % kQuarterTurn;
  int32_t deg = (q + 30000) / 60000;
  int32_t dx, dy;
  // From 44.5 degrees, where deg rounds to 45, the complement is looked up, so the longer
  // component is exactly kOne.
  if (q > 2669999) {
    dx = tanList[90 - deg] * 64;
    dy = kOne;
  } else {
    dx = kOne;
    dy = tanList[deg] * 64;
  }

  int32_t quarter = angle / kQuarterTurn;
  int32_t t;
  switch (quarter) {
    case 1:
      t = dx;
      dx = -dy;
      dy = t;
      break;
    case 2:
      dx = -dx;
      dy = -dy;
      break;
    case 3:
      t = dx;
      dx = dy;
      dy = -t;
      break;
    default:
      break;
  }

  // The start is the unit-square corner the vector points away from: 120 degrees has negative dx
  // and positive dy, so it starts at (kOne, 0).
  int32_t sx = (quarter == 1 || quarter == 2) ? kOne : 0;
  int32_t sy = (quarter >= 2) ? kOne : 0;
  *startX = sx;
  *startY = sy;
  *endX = sx + dx;
  *endY = sy + dy;
  return dy;
}

int32_t logTwo(int32_t value) {
  if (value <= kOne) return 0;
  uint32_t i = static_cast<uint32_t>((static_cast<int64_t>(value) + 32768) / 65536);
  int k = floorlog2(i);
  uint32_t base = 1u << k;
  // The fraction is linear between powers of two: 3.0 gives k = 1 and 1.5, not 1.585.
  return (k << 16) + static_cast<int32_t>((static_cast<uint64_t>(i - base) << 16) >> k);
}

uint32_t integerSqrt(uint32_t x) {
  // Bit-by-bit square root: exact, no floating point.
  uint32_t result = 0;
  // Tries powers of four downwards; x keeps the remainder, so 10 ends with result 3 and remainder
  // 1.
  uint32_t bit = 1u << 30;
  while (bit > x) bit >>= 2;
  while (bit != 0) {
    if (x >= result + bit) {
      x -= result + bit;
      result = (result >> 1) + bit;
    } else {
      result >>= 1;
    }
    bit >>= 2;
  }
  return result;
}

int floorlog2(uint32_t x) {
  // __builtin_clz is undefined for 0.
  if (x == 0) return 0;
  return 31 - __builtin_clz(x);
}

uint32_t power2le(uint32_t x) {
  if (x == 0) return 1;
  return 1u << floorlog2(x);
}

uint32_t rev_l(uint32_t x) { return (x >> 24) | ((x >> 8) & 0x0000FF00u) | ((x << 8) & 0x00FF0000u) | (x << 24); }
