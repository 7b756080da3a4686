// 128-bit arithmetic against the compiler's own 128-bit integers.
#include "pal/int128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

// __extension__ stops GCC and Clang from warning about a non-standard type in pedantic mode. The
// loops below work out their expected values in these two types.
__extension__ typedef __int128 I128;
__extension__ typedef unsigned __int128 U128;

// The shift runs on the unsigned type, so it is a plain move of bits; the cast to int64_t then
// gives hi its sign. -1 becomes hi = -1 and lo = 0xFFFFFFFFFFFFFFFF.
Int128 fromNative(I128 v) { return {static_cast<int64_t>(static_cast<U128>(v) >> 64), static_cast<uint64_t>(v)}; }
UInt128 fromNative(U128 v) { return {static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)}; }

// Random values with a spread of magnitudes, so that small, mid and full-width numbers all occur.
class Int128Test : public ::testing::Test {
 protected:
  // The shift count stays within 0 to 63, because shifting a 64-bit value by 64 is undefined. The
  // result can be 0, so callers that divide by it must replace that value.
  uint64_t word() {
    uint64_t w = rng_();
    return w >> (rng_() % 64);
  }
  // Negates in unsigned arithmetic, where wrapping is defined. A word with its top bit set also
  // comes out negative through the cast alone.
  int64_t signedWord() { return static_cast<int64_t>(rng_() & 1 ? word() : 0 - word()); }
  // Picks evenly between a value that fits the low half, one whose high half has a random width,
  // and one with two full random halves.
  U128 wide() {
    switch (rng_() % 3) {
      case 0:
        return word();
      case 1:
        return (static_cast<U128>(word()) << 64) | rng_();
      default:
        return (static_cast<U128>(rng_()) << 64) | rng_();
    }
  }
  // The seed is fixed and googletest builds a new fixture for each test, so a failing round
  // repeats on the next run whichever tests ran before it.
  std::mt19937_64 rng_{11};
};

TEST_F(Int128Test, ConstantsAndComparisons) {
  Int128 a = Int128_constant(-1, 5);
  EXPECT_EQ(a.hi, -1);
  EXPECT_EQ(a.lo, 5u);
  // The conversion takes the low half alone: the high half of -1 has no effect on the 5.
  EXPECT_EQ(Int128_toInt64(a), 5);
  EXPECT_TRUE(Int128_eq(a, Int128_constant(-1, 5)));
  EXPECT_TRUE(Int128_ne(a, Int128_constant(0, 5)));
  EXPECT_TRUE(Int128_ne(a, Int128_constant(-1, 6)));
  UInt128 u = UInt128_constant(1, 2);
  EXPECT_EQ(UInt128_toUInt64(u), 2u);
  EXPECT_TRUE(UInt128_eq(u, UInt128_constant(1, 2)));
  EXPECT_FALSE(UInt128_ne(u, UInt128_constant(1, 2)));
}

TEST_F(Int128Test, AddAndMultiplyMatchNative) {
  for (int i = 0; i < 5000; ++i) {
    I128 a = static_cast<I128>(wide()), b = static_cast<I128>(wide());
    // The expected sum is formed in U128 because the two random operands may overflow I128, which
    // is undefined for signed types.
    EXPECT_TRUE(Int128_eq(Int128_add(fromNative(a), fromNative(b)),
                          fromNative(static_cast<I128>(static_cast<U128>(a) + static_cast<U128>(b)))));
    int64_t x = signedWord(), y = signedWord();
    EXPECT_TRUE(Int128_eq(Int128_mul_64x64(x, y), fromNative(static_cast<I128>(x) * y))) << x << " * " << y;
  }
  const int64_t kMin = INT64_MIN, kMax = INT64_MAX;
  EXPECT_TRUE(Int128_eq(Int128_mul_64x64(kMin, kMax), fromNative(static_cast<I128>(kMin) * kMax)));
  // The largest magnitude two signed words can give: 2^126, which is 2^62 in the high half and 0
  // in the low half.
  EXPECT_TRUE(Int128_eq(Int128_mul_64x64(kMin, kMin), fromNative(static_cast<I128>(kMin) * kMin)));
  EXPECT_TRUE(Int128_eq(Int128_mul_64x64(-1, -1), Int128_constant(0, 1)));
}

TEST_F(Int128Test, ShiftsMatchNative) {
  // The value is -2^64. Shifted by 4 it is -2^60, so copies of the sign bit must enter the low
  // half from above.
  EXPECT_TRUE(Int128_eq(Int128_shiftRight(Int128_constant(-1, 0), 4), Int128_constant(-1, 0xF000000000000000u)));
  for (int i = 0; i < 3000; ++i) {
    U128 u = wide();
    I128 s = static_cast<I128>(rng_() & 1 ? u : 0 - u);
    unsigned n = static_cast<unsigned>(rng_() % 128);
    // The first 128 rounds step through every count from 0 to 127, so the edges at 0, 63, 64 and
    // 127 do not depend on the random draw.
    if (i < 128) n = static_cast<unsigned>(i);
    EXPECT_TRUE(UInt128_eq(UInt128_shiftLeft(fromNative(u), n), fromNative(static_cast<U128>(u << n)))) << n;
    EXPECT_TRUE(UInt128_eq(UInt128_shiftRight(fromNative(u), n), fromNative(static_cast<U128>(u >> n)))) << n;
    EXPECT_TRUE(Int128_eq(Int128_shiftLeft(fromNative(s), n), fromNative(static_cast<I128>(static_cast<U128>(s) << n))))
        << n;
    EXPECT_TRUE(Int128_eq(Int128_shiftRight(fromNative(s), n), fromNative(static_cast<I128>(s >> n)))) << n;
  }
}

TEST_F(Int128Test, DivisionsMatchNative) {
  // -100 / 7 is -14.28..., and the quotient is cut towards zero to -14; rounding down would give
  // -15.
  EXPECT_TRUE(Int128_eq(Int128_div_64(fromNative(static_cast<I128>(-100)), 7), fromNative(static_cast<I128>(-14))));
  // A zero divisor yields a zero quotient in all three division functions. Native division has no
  // defined result there, so these cases use constants.
  EXPECT_TRUE(Int128_eq(Int128_div_64(Int128_constant(5, 5), 0), Int128_constant(0, 0)));
  EXPECT_TRUE(UInt128_eq(UInt128_div_64(UInt128_constant(5, 5), 0), UInt128_constant(0, 0)));
  EXPECT_TRUE(UInt128_eq(UInt128_div(UInt128_constant(5, 5), UInt128_constant(0, 0)), UInt128_constant(0, 0)));
  const U128 kAllOnes = ~static_cast<U128>(0);
  EXPECT_TRUE(UInt128_eq(UInt128_div(fromNative(kAllOnes), UInt128_constant(0, 1)), fromNative(kAllOnes)));
  EXPECT_TRUE(UInt128_eq(UInt128_div(fromNative(kAllOnes), fromNative(kAllOnes)), UInt128_constant(0, 1)));
  EXPECT_TRUE(UInt128_eq(UInt128_div(UInt128_constant(0, 3), UInt128_constant(0, 4)), UInt128_constant(0, 0)));
  for (int i = 0; i < 3000; ++i) {
    U128 v = wide();
    U128 d = wide();
    // Keeps the native division defined; zero divisors are covered by the constants above.
    if (d == 0) d = 1;
    uint64_t d64 = word();
    if (d64 == 0) d64 = 3;
    EXPECT_TRUE(UInt128_eq(UInt128_div(fromNative(v), fromNative(d)), fromNative(static_cast<U128>(v / d))));
    EXPECT_TRUE(UInt128_eq(UInt128_div_64(fromNative(v), d64), fromNative(static_cast<U128>(v / d64))));
    I128 sv = static_cast<I128>(rng_() & 1 ? v : 0 - v);
    if (sv == static_cast<I128>(static_cast<U128>(1) << 127)) continue;  // its magnitude has no signed form
    int64_t sd = signedWord();
    if (sd == 0) sd = -5;
    EXPECT_TRUE(Int128_eq(Int128_div_64(fromNative(sv), sd), fromNative(static_cast<I128>(sv / sd))));
  }
}

}  // namespace
