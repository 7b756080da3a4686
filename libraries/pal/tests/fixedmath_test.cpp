// Fixed-point division, whole-degree trigonometry, angles of vectors and the bit helpers.
#include "pal/fixedmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

// Operands and result are 16.16 fixed point, so the quotient is a * 65536 / b. 7 / 131072 is
// exactly 3.5 units and gives 4, and -1 / 131072 is -0.5 and gives -1. INT32_MIN / -65536 is 2^31,
// one more than int32_t holds, and the wrapped bit pattern is the expected answer.
TEST(FixedMathTest, DivRoundedRoundsHalvesAwayFromZero) {
  struct Case {
    int32_t a, b, expected;
  };
  const Case cases[] = {
      {7, 131072, 4},        {1, 3, 21846},    {-3, 2, -98304},
      {3, -2, -98304},       {-3, -2, 98304},  {0, 5, 0},
      {65536, 65536, 65536}, {-1, 131072, -1}, {INT32_MIN, -65536, static_cast<int32_t>(0x80000000u)}};
  for (const Case &c : cases) EXPECT_EQ(FixedMath_divRounded(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(FixedMathTest, DivRoundedByZeroAnswersZero) { EXPECT_EQ(FixedMath_divRounded(12345, 0), 0); }

// Results are 16.16, so 65536 stands for 1.0. The later quadrants fold back onto the first: 150
// mirrors to 30, 210 is 30 with the sign turned. The sweep covers two full turns each way and
// tolerates two units of the last place (1/32768).
TEST(FixedMathTest, SineFollowsTheQuadrants) {
  EXPECT_EQ(sinDegrees(0), 0);
  EXPECT_EQ(sinDegrees(30), 32768);
  EXPECT_EQ(sinDegrees(90), 65536);
  EXPECT_EQ(sinDegrees(150), 32768);
  EXPECT_EQ(sinDegrees(210), -32768);
  EXPECT_EQ(sinDegrees(330), -32768);
  EXPECT_EQ(sinDegrees(-90), -65536);
  EXPECT_EQ(sinDegrees(390), sinDegrees(30));
  EXPECT_EQ(sinDegrees(-30), -32768);
  for (int d = -720; d <= 720; ++d) EXPECT_NEAR(sinDegrees(d) / 65536.0, std::sin(d * M_PI / 180), 1.0 / 32768) << d;
}

TEST(FixedMathTest, TangentSignsAndTheRightAngle) {
  EXPECT_EQ(tanDegrees(0), 0);
  EXPECT_EQ(tanDegrees(45), 65536);
  EXPECT_EQ(tanDegrees(135), -65536);
  EXPECT_EQ(tanDegrees(225), 65536);
  EXPECT_EQ(tanDegrees(-45), -65536);
  EXPECT_EQ(tanDegrees(-135), 65536);
  // A right angle has no tangent, so a finite limit stands in for it: 4194240 is 65535 * 64, just
  // under 64.0. The period is 180 degrees, which is why 270 gives the positive limit like 90.
  EXPECT_EQ(tanDegrees(90), 4194240);
  EXPECT_EQ(tanDegrees(-90), -4194240);
  EXPECT_EQ(tanDegrees(270), 4194240);
  // INT32_MIN cannot be negated in 32 bits, so the expected value takes the magnitude as unsigned:
  // 2147483648 % 180 is 128, and the answer must be -tan(128).
  EXPECT_EQ(tanDegrees(INT32_MIN), -tanDegrees(static_cast<int32_t>(2147483648u % 180)));
}

// An input between two whole degrees goes to the one further from zero: 0.5 has an arctangent of
// 26.57 degrees and gives 27, and -0.5 gives -27. Inputs from 64.0 upwards give 90.
TEST(FixedMathTest, ArctangentRoundsUpToTheNextDegree) {
  EXPECT_EQ(arctanDegrees(0), 0);
  EXPECT_EQ(arctanDegrees(32768), 27);
  EXPECT_EQ(arctanDegrees(-32768), -27);
  EXPECT_EQ(arctanDegrees(65536), 45);
  EXPECT_EQ(arctanDegrees(64 * 65536), 90);
  EXPECT_EQ(arctanDegrees(0x7FFFFFFF), 90);
  EXPECT_EQ(arctanDegrees(INT32_MIN), -90);
  // The inverse of the table lookup for every whole degree below 90.
  for (int d = 0; d < 90; ++d) EXPECT_EQ(arctanDegrees(tanDegrees(d)), d) << d;
}

TEST(FixedMathTest, TriangleAngleCoversEveryDirection) {
  struct Case {
    int32_t dy, dx, expected;
  };
  // Answers do not share one range of 360 degrees: straight down is 270, while its neighbours are
  // -135 and -45, and straight left is -180. With dy 0x7FFFFFFF and dx 1 the slope does not fit
  // 16.16, and the vertical answer is expected.
  const Case cases[] = {
      {0, 1, 0},    {1, 1, 45},   {1, 0, 90}, {1, -1, 135},        {0, -1, -180},         {-1, -1, -135},
      {-1, 0, 270}, {-1, 1, -45}, {0, 0, 0},  {0x7FFFFFFF, 1, 90}, {-0x7FFFFFFF, 1, 270}, {5, 10, 27}};
  for (const Case &c : cases) EXPECT_EQ(getTriangleAngle(c.dy, c.dx), c.expected) << c.dy << "," << c.dx;
}

TEST(FixedMathTest, VectorFromAngleSpansTheUnitSquare) {
  struct Case {
    int32_t angle, sx, sy, ex, ey;
  };
  // Angles count 60000 to a degree, so 2700000 is 45 degrees and 21600000 a full turn. The vector
  // starts at a corner or edge of a square with side 65536 and runs in the given direction. For 30
  // degrees ey is 591 * 64 = 37824, as the table holds tangents in 1/1024.
  const Case cases[] = {
      {0, 0, 0, 65536, 0},           {2700000, 0, 0, 65536, 65536},      {5400000, 65536, 0, 65536, 65536},
      {8100000, 65536, 0, 0, 65536}, {10800000, 65536, 65536, 0, 65536}, {16200000, 0, 65536, 0, 0},
      {1800000, 0, 0, 65536, 37824},  // 30 degrees: tanList[30] = 591
  };
  for (const Case &c : cases) {
    // No case expects -1, so an output the function leaves unwritten fails the comparison.
    int32_t sx = -1, sy = -1, ex = -1, ey = -1;
    int32_t dy = FixedMath_vectorFromAngle(c.angle, &sx, &sy, &ex, &ey);
    EXPECT_EQ(sx, c.sx) << c.angle;
    EXPECT_EQ(sy, c.sy) << c.angle;
    EXPECT_EQ(ex, c.ex) << c.angle;
    EXPECT_EQ(ey, c.ey) << c.angle;
    EXPECT_EQ(dy, ey - sy) << c.angle;
  }
}

TEST(FixedMathTest, VectorFromAngleStaysInsideTheSquareForAnyAngle) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (int i = 0; i < 2000; ++i) {
    // The first four rounds take fixed edge values: both ends of int32_t, one step below zero, and
    // exactly one full turn. The others come from a generator with a fixed seed, so a failing
    // angle turns up again on the next run.
    int32_t angle = i < 4 ? (i == 0 ? INT32_MIN : i == 1 ? INT32_MAX : i == 2 ? -1 : 21600000) : any(rng);
    int32_t sx, sy, ex, ey;
    FixedMath_vectorFromAngle(angle, &sx, &sy, &ex, &ey);
    for (int32_t v : {sx, sy, ex, ey}) {
      EXPECT_GE(v, 0) << angle;
      EXPECT_LE(v, 65536) << angle;
    }
  }
  int32_t sx, sy, ex, ey, wx, wy, wex, wey;
  // -90 degrees plus a full turn of 21600000 is 16200000, so both calls describe the same
  // direction.
  FixedMath_vectorFromAngle(-5400000, &sx, &sy, &ex, &ey);
  FixedMath_vectorFromAngle(16200000, &wx, &wy, &wex, &wey);
  EXPECT_EQ(sx, wx);
  EXPECT_EQ(ey, wey);
}

TEST(FixedMathTest, LogTwoIsLinearBetweenPowers) {
  struct Case {
    int32_t v, expected;
  };
  // Input and output are 16.16. 3.0 lies halfway between 2 and 4, so it gives 1.5 (98304) and not
  // the true 1.585; 5.0 gives 2.25. Zero and negative inputs have no logarithm and answer 0. The
  // largest input is just under 2^15 and rounds to 15.0.
  const Case cases[] = {{0, 0},
                        {-5, 0},
                        {65536, 0},
                        {0x18000, 65536},
                        {2 * 65536, 65536},
                        {3 * 65536, 98304},
                        {4 * 65536, 131072},
                        {5 * 65536, 147456},
                        {0x7FFFFFFF, 15 * 65536}};
  for (const Case &c : cases) EXPECT_EQ(logTwo(c.v), c.expected) << c.v;
}

TEST(FixedMathTest, IntegerHelpers) {
  EXPECT_EQ(integerSqrt(0xFFFFFFFFu), 65535u);
  EXPECT_EQ(integerSqrt(0), 0u);
  EXPECT_EQ(integerSqrt(15), 3u);
  EXPECT_EQ(integerSqrt(16), 4u);
  std::mt19937 rng(3);
  for (int i = 0; i < 10000; ++i) {
    uint32_t x = rng();
    // The root is held in 64 bits because (r + 1) squared can reach 65536 * 65536 = 2^32, which
    // would wrap to 0 in 32 bits. The two checks together pin r as the rounded-down root.
    uint64_t r = integerSqrt(x);
    EXPECT_LE(r * r, x);
    EXPECT_GT((r + 1) * (r + 1), x);
  }
  EXPECT_EQ(floorlog2(0), 0);
  EXPECT_EQ(floorlog2(1), 0);
  EXPECT_EQ(floorlog2(2), 1);
  EXPECT_EQ(floorlog2(0x80000000u), 31);
  // The result is the largest power of two not above the argument, except that 0, which has none,
  // gives 1.
  EXPECT_EQ(power2le(0), 1u);
  EXPECT_EQ(power2le(1), 1u);
  EXPECT_EQ(power2le(0x12345), 0x10000u);
  EXPECT_EQ(power2le(0xFFFFFFFFu), 0x80000000u);
  EXPECT_EQ(rev_l(0x11223344u), 0x44332211u);
}

}  // namespace
