// Wrapping integer helpers: the fixed-point code truncates to 32 or 64 bits by definition, and these keep
// that truncation free of undefined behaviour.
#pragma once

#include "pal/int128.h"

#include <cstdint>

namespace wasp {

inline int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int64_t add64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t sub64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t mul64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t shl64(int64_t a, int n) { return static_cast<int64_t>(static_cast<uint64_t>(a) << n); }

// (v + 0x8000) >> 16, truncated to 32 bits.
inline int32_t rnd16(int64_t v) { return static_cast<int32_t>(add64(v, 0x8000) >> 16); }

// A double truncated toward zero and held to the 32-bit range (NaN gives 0).
inline int32_t truncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline Int128 int128Of(int64_t v) { return Int128_constant(v < 0 ? -1 : 0, static_cast<uint64_t>(v)); }

inline Int128 int128Neg(Int128 v) {
  Int128 r = Int128_constant(~v.hi, ~v.lo);
  return Int128_add(r, int128Of(1));
}

inline Int128 int128Sub(Int128 a, Int128 b) { return Int128_add(a, int128Neg(b)); }

inline bool int128IsNeg(Int128 v) { return v.hi < 0; }

inline bool int128IsZero(Int128 v) { return v.hi == 0 && v.lo == 0; }

// The value held to the 32-bit range.
inline int32_t int128Clamp32(Int128 v) {
  if (v.hi > 0 || (v.hi == 0 && v.lo > 0x7FFFFFFFu)) return INT32_MAX;
  if (v.hi < -1 || (v.hi == -1 && v.lo < 0xFFFFFFFF80000000u)) return INT32_MIN;
  return static_cast<int32_t>(static_cast<int64_t>(v.lo));
}

}  // namespace wasp
