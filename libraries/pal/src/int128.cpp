// 128-bit integers as two 64-bit halves: sums, products, shifts and long division.
#include "pal/int128.h"

namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;

UInt128 toUnsigned(Int128 v) { return {static_cast<uint64_t>(v.hi), v.lo}; }
Int128 toSigned(UInt128 v) { return {static_cast<int64_t>(v.hi), v.lo}; }

// Two's complement negation over two halves: invert, then add one. The carry reaches the high half
// only when the low half wraps to 0, which happens when it was 0 before the inversion.
UInt128 negate(UInt128 v) {
  UInt128 r = {~v.hi, ~v.lo};
  r.lo += 1;
  if (r.lo == 0) r.hi += 1;
  return r;
}

bool lessEqual(UInt128 a, UInt128 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo); }

UInt128 subtract(UInt128 a, UInt128 b) {
  UInt128 r = {a.hi - b.hi, a.lo - b.lo};
  // The low difference wrapped, so it borrows from the high half: {1, 0} less {0, 1} gives {0, all
  // ones}.
  if (a.lo < b.lo) r.hi -= 1;
  return r;
}

// Product of two unsigned 64-bit numbers from 32-bit limbs.
UInt128 mulUnsigned(uint64_t a, uint64_t b) {
  uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
  uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
  uint64_t ll = aLo * bLo;
  uint64_t lh = aLo * bHi;
  uint64_t hl = aHi * bLo;
  uint64_t hh = aHi * bHi;
  // Three terms below 2^32 each, so this sum cannot overflow 64 bits. What it holds above 32 bits
  // is the carry into r.hi.
  uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  UInt128 r;
  r.lo = (mid << 32) | (ll & 0xFFFFFFFFu);
  r.hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  return r;
}

}  // namespace

Int128 Int128_constant(int64_t hi, uint64_t lo) { return {hi, lo}; }
UInt128 UInt128_constant(uint64_t hi, uint64_t lo) { return {hi, lo}; }
int64_t Int128_toInt64(Int128 v) { return static_cast<int64_t>(v.lo); }
uint64_t UInt128_toUInt64(UInt128 v) { return v.lo; }

int Int128_eq(Int128 a, Int128 b) { return a.hi == b.hi && a.lo == b.lo; }
int Int128_ne(Int128 a, Int128 b) { return !Int128_eq(a, b); }
int UInt128_eq(UInt128 a, UInt128 b) { return a.hi == b.hi && a.lo == b.lo; }
int UInt128_ne(UInt128 a, UInt128 b) { return !UInt128_eq(a, b); }

Int128 Int128_add(Int128 a, Int128 b) {
  UInt128 ua = toUnsigned(a), ub = toUnsigned(b);
  UInt128 r = {ua.hi + ub.hi, ua.lo + ub.lo};
  // An unsigned sum is smaller than an operand exactly when it wrapped, so this is the carry.
  if (r.lo < ua.lo) r.hi += 1;
  return toSigned(r);
}

Int128 Int128_mul_64x64(int64_t a, int64_t b) {
  // Negated as unsigned because -a would overflow for INT64_MIN; its magnitude 2^63 fits here.
  uint64_t ma = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
  uint64_t mb = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  UInt128 r = mulUnsigned(ma, mb);
  if ((a < 0) != (b < 0)) r = negate(r);
  return toSigned(r);
}

UInt128 UInt128_shiftLeft(UInt128 v, unsigned n) {
  // Zero is answered first because the last line would otherwise shift by 64 - 0, and shifting a
  // 64-bit value by 64 is undefined.
  if (n == 0) return v;
  if (n >= 128) return {0, 0};
  if (n >= 64) return {v.lo << (n - 64), 0};
  return {(v.hi << n) | (v.lo >> (64 - n)), v.lo << n};
}

Int128 Int128_shiftLeft(Int128 v, unsigned n) { return toSigned(UInt128_shiftLeft(toUnsigned(v), n)); }

UInt128 UInt128_shiftRight(UInt128 v, unsigned n) {
  if (n == 0) return v;
  if (n >= 128) return {0, 0};
  if (n >= 64) return {0, v.hi >> (n - 64)};
  return {v.hi >> n, (v.lo >> n) | (v.hi << (64 - n))};
}

Int128 Int128_shiftRight(Int128 v, unsigned n) {
  uint64_t fill = v.hi < 0 ? ~uint64_t{0} : 0;
  if (n == 0) return v;
  if (n >= 128) return toSigned({fill, fill});
  UInt128 r = UInt128_shiftRight(toUnsigned(v), n);
  // Put copies of the sign into the n vacated top bits.
  if (fill != 0) {
    if (n >= 64) {
      r.hi = fill;
      // At n == 64 the low half is the whole former high half and needs no fill, and a shift by 64
      // would be undefined. At n == 68, fill << 60 sets its top four bits.
      r.lo |= n == 64 ? 0 : fill << (128 - n);
    } else {
      r.hi |= fill << (64 - n);
    }
  }
  return toSigned(r);
}

// The quotient is truncated, and a zero divisor yields 0. For 13 / 3 the divisor is aligned to 12
// with shift 2; the three steps give the bits 1, 0, 0, so q is 4.
UInt128 UInt128_div(UInt128 v, UInt128 d) {
  if (d.hi == 0 && d.lo == 0) return {0, 0};
  if (!lessEqual(d, v)) return {0, 0};
  // Align the divisor's top with the dividend's, then subtract it bit by bit from the top down.
  unsigned shift = 0;
  // The top bit is tested first because shifting it out would make the divisor small again and let
  // the comparison pass wrongly.
  while ((d.hi & kTopBit) == 0 && lessEqual(UInt128_shiftLeft(d, 1), v)) {
    d = UInt128_shiftLeft(d, 1);
    ++shift;
  }
  UInt128 q = {0, 0};
  for (unsigned i = 0;; ++i) {
    q = UInt128_shiftLeft(q, 1);
    if (lessEqual(d, v)) {
      v = subtract(v, d);
      q.lo |= 1;
    }
    if (i == shift) break;
    d = UInt128_shiftRight(d, 1);
  }
  return q;
}

UInt128 UInt128_div_64(UInt128 v, uint64_t d) { return UInt128_div(v, {0, d}); }

// Divides magnitudes and then restores the sign, so results round toward zero: -7 / 2 gives -3.
Int128 Int128_div_64(Int128 v, int64_t d) {
  if (d == 0) return {0, 0};
  bool negative = (v.hi < 0) != (d < 0);
  UInt128 mv = v.hi < 0 ? negate(toUnsigned(v)) : toUnsigned(v);
  uint64_t md = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  UInt128 q = UInt128_div_64(mv, md);
  return toSigned(negative ? negate(q) : q);
}
