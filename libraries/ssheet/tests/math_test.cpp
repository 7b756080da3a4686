// The math and trigonometry functions and the arithmetic operators, evaluated from formula text over a
// small grid, and their kernels called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "interpreter_fixture.h"
#include "ssheet/math.h"

namespace {

// An expected number, or an engine error code when err is set.
struct MathCase {
  const char *formula;
  // Ignored when err is set; the rows that expect an error put 0 here.
  double value;
  long err;
};

// The tests share one small grid, and each row of their tables is an independent formula evaluated
// against it, so a row can be added or moved without touching the others.
class MathFunctions : public sstest::Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    // A1:A4 hold 1, 3, 3 and 5 for RANK; B1 and B2 two texts; C1 TRUE.
    number("A1", 1);
    number("A2", 3);
    // A3 is stored as an integer while its equal A2 is a double, so RANK and SUM meet both number
    // kinds and a tie across them.
    integer("A3", 3);
    number("A4", 5);
    text("B1", "x");
    text("B2", "y");
    boolean("C1", true);
  }
  // An error row compares only the code, since the number beside an error means nothing. A number
  // row first requires that no error came back.
  void check(const MathCase &c) {
    sstest::Evaluation e = eval(c.formula);
    if (c.err != 0) {
      EXPECT_EQ(e.err, c.err) << c.formula;
      return;
    }
    // A fatal assertion leaves only this helper, so the caller's loop still goes on to the next
    // row.
    ASSERT_EQ(e.err, 0) << c.formula;
    // Compares within a few units in the last place, which results such as TRUNC(3.14159,2) need
    // because 3.14 has no exact double.
    EXPECT_DOUBLE_EQ(e.number, c.value) << c.formula;
  }
};

constexpr long kValue = ssheet_err::kValue;
constexpr long kNum = ssheet_err::kNum;
constexpr long kDiv0 = ssheet_err::kDivideByZero;
constexpr long kNA = ssheet_err::kNotAvailable;

// ROUND takes halves away from zero, and 1.005 gives 1 because its nearest double lies just below
// the half. The digit count is cut to a whole number before its limit is tested: 20.9 counts as 20
// and passes, 21 is refused. EVEN and ODD move away from zero, TRUNC and QUOTIENT towards it, and
// INT downwards, so -2.5 becomes -3. SIGN takes 1E-17 for zero.
TEST_F(MathFunctions, RoundingFamily) {
  const MathCase cases[] = {
      {"ROUND(2.5,0)", 3, 0},      {"ROUND(-2.5,0)", -3, 0},   {"ROUND(1234.5678,-2)", 1200, 0},
      {"ROUND(1.005,2)", 1, 0},    {"ROUND(2.5,21)", 0, kNum}, {"ROUND(2.5,20.9)", 2.5, 0},
      {"ROUNDUP(3.2,0)", 4, 0},    {"ROUNDUP(-3.2,0)", -4, 0}, {"ROUNDDOWN(-3.7,0)", -3, 0},
      {"EVEN(1.5)", 2, 0},         {"EVEN(3)", 4, 0},          {"EVEN(-0.5)", -2, 0},
      {"EVEN(0)", 0, 0},           {"ODD(0)", 1, 0},           {"ODD(2)", 3, 0},
      {"ODD(-2)", -3, 0},          {"ODD(-0.5)", -1, 0},       {"ODD(1.5)", 3, 0},
      {"TRUNC(8.9)", 8, 0},        {"TRUNC(-8.9)", -8, 0},     {"TRUNC(3.14159,2)", 3.14, 0},
      {"TRUNC(1,21)", 0, kNum},    {"QUOTIENT(7,2)", 3, 0},    {"QUOTIENT(-7,2)", -3, 0},
      {"QUOTIENT(1,0)", 0, kDiv0}, {"CEILING(2.5,1)", 3, 0},   {"CEILING(-2.5,1)", 0, kNum},
      {"CEILING(-2.5,-1)", -3, 0}, {"FLOOR(2.5,0)", 0, 0},     {"FLOOR(-2.5,-1)", -2, 0},
      {"FLOOR(7,2)", 6, 0},        {"INT(-2.5)", -3, 0},       {"SIGN(-0.1)", -1, 0},
      {"SIGN(1E-17)", 0, 0},
  };
  for (const MathCase &c : cases) check(c);
}

// MOD takes the sign of the divisor: -3 - 2*floor(-1.5) = -3 + 4 = 1. Operators turn number texts
// into numbers, so "6"/"3" is 2, and SIN does the same, but ABS refuses even "3". LOG without a
// base uses 10; base 1 has the logarithm 0 and ends as a division by zero.
TEST_F(MathFunctions, ArithmeticAndPowers) {
  const MathCase cases[] = {
      {"MOD(-3,2)", 1, 0},       {"MOD(3,-2)", -1, 0},
      {"MOD(1,0)", 0, kDiv0},    {"MOD(7.5,2)", 1.5, 0},
      {"1/0", 0, kDiv0},         {"\"6\"/\"3\"", 2, 0},
      {"\"a\"+1", 0, kValue},    {"2^10", 1024, 0},
      {"POWER(4,0.5)", 2, 0},    {"7-2*3", 1, 0},
      {"TRUE+1", 2, 0},          {"SQRT(16)", 4, 0},
      {"SQRT(-1)", 0, kNum},     {"SQRTPI(1)", std::sqrt(SSheet_Pi), 0},
      {"EXP(0)", 1, 0},          {"LN(0)", 0, kNum},
      {"LOG10(-1)", 0, kNum},    {"LOG10(1000)", 3, 0},
      {"LOG(8,2)", 3, 0},        {"LOG(100)", 2, 0},
      {"LOG(8,1)", 0, kDiv0},    {"LOG(8,0)", 0, kNum},
      {"LOG(0,2)", 0, kNum},     {"ABS(\"3\")", 0, kValue},
      {"ABS(-3)", 3, 0},         {"SIN(\"0\")", 0, 0},
      {"SIN(\"x\")", 0, kValue},
  };
  for (const MathCase &c : cases) check(c);
}

TEST_F(MathFunctions, Trigonometry) {
  const MathCase cases[] = {
      {"PI()", SSheet_Pi, 0},
      {"COS(0)", 1, 0},
      {"ATAN2(1,1)", SSheet_Pi / 4, 0},
      {"ATAN2(0,0)", 0, kDiv0},
      {"DEGREES(PI())", 180, 0},
      {"RADIANS(180)", SSheet_Pi, 0},
      {"SINH(0)", 0, 0},
      {"COSH(0)", 1, 0},
      {"TANH(0)", 0, 0},
      {"ASINH(0)", 0, 0},
      {"ACOSH(1)", 0, 0},
      {"ACOSH(0.5)", 0, kValue},
      {"ACOSH(-1)", 0, kValue},
      {"ATANH(0.5)", 0.5493061443340548, 0},
      {"ATANH(2)", 0, kValue},
  };
  for (const MathCase &c : cases) check(c);
  // Out of the domain the C library's not-a-number is stored as it comes.
  EXPECT_TRUE(std::isnan(eval("ASIN(2)").number));
  EXPECT_TRUE(std::isnan(eval("ACOSH(-2)").number));
}

// A fractional argument is cut first, so FACT(2.5) is 2! = 2. FACTDOUBLE goes down in steps of
// two: 7*5*3*1 = 105, and it still accepts -1, giving 1. COMBIN refuses a negative choice or one
// larger than the set.
TEST_F(MathFunctions, FactorialsAndCombinations) {
  const MathCase cases[] = {
      {"FACT(0)", 1, 0},          {"FACT(1)", 1, 0},         {"FACT(5)", 120, 0},      {"FACT(2.5)", 2, 0},
      {"FACT(-1)", 0, kNum},      {"FACTDOUBLE(7)", 105, 0}, {"FACTDOUBLE(-1)", 1, 0}, {"FACTDOUBLE(-2)", 0, kValue},
      {"COMBIN(5,2)", 10, 0},     {"COMBIN(5,0)", 1, 0},     {"COMBIN(0,0)", 1, 0},    {"COMBIN(5,-1)", 0, kValue},
      {"COMBIN(2,3)", 0, kValue},
  };
  for (const MathCase &c : cases) check(c);
  // 170! is the largest factorial a double can hold; one more overflows to infinity, which is
  // stored without an error.
  EXPECT_TRUE(std::isinf(eval("FACT(171)").number));
  // A huge argument no longer changes under the loop's step; the loop ends once the product is infinite.
  EXPECT_TRUE(std::isinf(eval("FACT(1E300)").number));
  // 2^53 + 1 has no double of its own, so this argument sits right where whole numbers stop being
  // exact.
  EXPECT_TRUE(std::isinf(eval("FACTDOUBLE(9007199254740993)").number));
}

// Booleans add nothing, whether in a cell or written as an argument: C1 leaves the sum at 12, and
// SUM(TRUE,2) is 2. PRODUCT over texts or empty cells gives 0, not the 1 a running product would
// start from.
TEST_F(MathFunctions, SumsAndProducts) {
  const MathCase cases[] = {
      {"SUM(A1:A4)", 12, 0},     {"SUM(A1:A4,C1)", 12, 0},    {"SUM(TRUE,2)", 2, 0},    {"SUMSQ(A1:A2)", 10, 0},
      {"PRODUCT(A1:A4)", 45, 0}, {"PRODUCT(B1:B2)", 0, 0},    {"PRODUCT(D1:D3)", 0, 0}, {"SUM(D1:D3)", 0, 0},
      {"SUM({1,2;3,4})", 10, 0}, {"PRODUCT({2,3},4)", 24, 0},
  };
  for (const MathCase &c : cases) check(c);
}

// The rank is one more than the count of values ahead. In descending order only 5 is ahead of 3,
// and in ascending order only 1, so both give 2 and the tied threes share it. A number absent from
// the range, such as 4, is not available.
TEST_F(MathFunctions, Rank) {
  const MathCase cases[] = {
      {"RANK(3,A1:A4)", 2, 0},   {"RANK(3,A1:A4,1)", 2, 0}, {"RANK(4,A1:A4)", 0, kNA},
      {"RANK(5,A1:A4)", 1, 0},   {"RANK(5,A1:A4,1)", 4, 0}, {"RANK(1,A1:A4)", 4, 0},
      {"RANK(1,A1:A4,0)", 4, 0}, {"RANK(1,B1:B2)", 0, kNA}, {"RANK(\"3\",A1:A4)", 0, kValue},
  };
  for (const MathCase &c : cases) check(c);
  // The table compares the number alone, so the integer kind needs a check of its own.
  EXPECT_EQ(eval("RANK(3,A1:A4)").kind, SSheet_ValueKind_Integer);
}

// Fifty draws test the bounds, both of them allowed, and that RANDBETWEEN gives whole numbers. The
// fixed cases leave one possible result or an error, so they do not depend on chance.
TEST_F(MathFunctions, RandomNumbers) {
  for (int i = 0; i < 50; i++) {
    const double r = eval("RAND()").number;
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 1);
    const double b = eval("RANDBETWEEN(-2,3)").number;
    EXPECT_GE(b, -2);
    EXPECT_LE(b, 3);
    EXPECT_EQ(b, std::floor(b));
  }
  check({"RANDBETWEEN(1,1)", 1, 0});
  // The lower bound is raised to the next whole number, so 0.5 to 1 leaves only 1.
  check({"RANDBETWEEN(0.5,1)", 1, 0});
  check({"RANDBETWEEN(2,1)", 0, kNum});
  check({"RANDBETWEEN(TRUE,5)", 0, kValue});
}

TEST(MathKernels, RoundModesAndLimits) {
  // 99 is a marker that none of the calls would produce, so a write by a refused call shows.
  double r = 99;
  EXPECT_EQ(Math_Misc_round(21, ssheet_round::kNearest, &r, 1), ssheet_kernel::kOutOfRange);
  EXPECT_EQ(r, 99) << "a refused call writes nothing";
  EXPECT_EQ(Math_Misc_round(0, 7, &r, 2.75), 0);
  EXPECT_EQ(r, 2.75) << "an unknown mode gives x";
  // -20 is still within the limit: 1e21 is 10 units of 1e20, so rounding leaves it as it is.
  EXPECT_EQ(Math_Misc_round(-20, ssheet_round::kNearest, &r, 1e21), 0);
  EXPECT_EQ(r, 1e21);
  // The kernel uses the fractional digit count as given: 10^1.5 is about 31.62, 123.456 times that
  // is about 3904.02, and 3904 divided back gives about 123.455.
  EXPECT_EQ(Math_Misc_trunc(&r, 123.456, 1.5), 0);
  EXPECT_DOUBLE_EQ(r, std::trunc(123.456 * std::pow(10, 1.5)) / std::pow(10, 1.5)) << "digits need not be whole";
  // -20.5 is not cut to -20 first, so it falls outside the limit.
  EXPECT_EQ(Math_Misc_trunc(&r, 1, -20.5), ssheet_kernel::kOutOfRange);
  // Bases 1 and 0 share one kernel code, although the LOG formulas end in two different engine
  // errors; the kernel code alone does not settle which error a cell shows.
  EXPECT_EQ(Math_Misc_logBase(&r, 8, 1), ssheet_kernel::kUndefined);
  EXPECT_EQ(Math_Misc_logBase(&r, 8, 0), ssheet_kernel::kUndefined);
  EXPECT_EQ(Math_Misc_logBase(&r, 0, 2), ssheet_kernel::kOutOfRange);
  EXPECT_EQ(Math_Misc_floor2(&r, 2.5, -1), ssheet_kernel::kOutOfRange);
  // A significance this close to zero counts as zero and gives 0 instead of a division by it.
  EXPECT_EQ(Math_Misc_ceiling2(&r, 2.5, 1e-17), 0);
  EXPECT_EQ(r, 0);
}

}  // namespace
