// 128-bit integers as two 64-bit halves, for products and quotients that do not fit 64 bits.
#pragma once

#include <cstdint>

struct Int128 {
  int64_t hi;
  uint64_t lo;
};

struct UInt128 {
  uint64_t hi;
  uint64_t lo;
};

Int128 Int128_constant(int64_t hi, uint64_t lo);
UInt128 UInt128_constant(uint64_t hi, uint64_t lo);
int64_t Int128_toInt64(Int128 v);
uint64_t UInt128_toUInt64(UInt128 v);

int Int128_eq(Int128 a, Int128 b);
int Int128_ne(Int128 a, Int128 b);
int UInt128_eq(UInt128 a, UInt128 b);
int UInt128_ne(UInt128 a, UInt128 b);

// Sum modulo 2^128.
Int128 Int128_add(Int128 a, Int128 b);
// Exact product of two signed 64-bit numbers.
Int128 Int128_mul_64x64(int64_t a, int64_t b);

// Shifts by 0 to 127 bits; larger counts shift everything out.
Int128 Int128_shiftLeft(Int128 v, unsigned n);
UInt128 UInt128_shiftLeft(UInt128 v, unsigned n);
// Arithmetic: fills with the sign.
Int128 Int128_shiftRight(Int128 v, unsigned n);
// Logical: fills with zeros.
UInt128 UInt128_shiftRight(UInt128 v, unsigned n);

// Quotients; every division by 0 gives 0.
UInt128 UInt128_div_64(UInt128 v, uint64_t d);
// Truncated toward zero.
Int128 Int128_div_64(Int128 v, int64_t d);
UInt128 UInt128_div(UInt128 v, UInt128 d);
