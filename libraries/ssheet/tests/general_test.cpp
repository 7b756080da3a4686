// The General number format and the fixed-point and scientific layouts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "significant_digits.h"
#include "ssheet/general.h"
#include "testsupport/testsupport.h"

namespace {

// Widths in characters as the column widths the General format takes.
constexpr int32_t chars(int32_t n) { return n * 256; }

// Every call also checks that the returned length equals the length of the text without its
// terminator, so the cases need to compare only the text. Width 0 sets no column limit.
std::string general(double value, int32_t width = 0) {
  char buffer[64];
  int32_t n = SSheet_applyGeneralFormat(buffer, sizeof buffer, width, value);
  EXPECT_EQ(n, static_cast<int32_t>(std::string(buffer).size()));
  return buffer;
}
std::string decimal(double value, int32_t decimals, uint32_t flags = ssheet_decimal::kMinus) {
  // The whole part of a double can have 309 digits, so this buffer is far larger than the ones for
  // the other two layouts.
  char buffer[400];
  int32_t n = SSheet_toDecimal(buffer, sizeof buffer, decimals, flags, value);
  EXPECT_EQ(n, static_cast<int32_t>(std::string(buffer).size()));
  return buffer;
}
std::string scientific(double value, int32_t step, int32_t decimals, int32_t exponentDigits) {
  char buffer[64];
  int32_t n = SSheet_toScientific(buffer, sizeof buffer, step, decimals, exponentDigits, value);
  EXPECT_EQ(n, static_cast<int32_t>(std::string(buffer).size()));
  return buffer;
}

TEST(SignificantDigits, FifteenDigitsAnExponentAndASign) {
  // Fifteen digits and the terminator fill the array exactly.
  char digits[16];
  // The flag starts at -1, which is neither of the expected answers, so a call that left it unset
  // would be noticed.
  int negative = -1;
  int32_t exponent = 0;
  ASSERT_EQ(ssheet_internal::getSignificantDigits(digits, &negative, &exponent, -123.456), 1);
  EXPECT_STREQ(digits, "123456000000000");
  // The exponent belongs to a point after the first digit: 123.456 is 1.23456 times 10 to the
  // power 2.
  EXPECT_EQ(exponent, 2);
  EXPECT_EQ(negative, 1);
  ASSERT_EQ(ssheet_internal::getSignificantDigits(digits, &negative, &exponent, 0.0), 1);
  EXPECT_STREQ(digits, "000000000000000");
  EXPECT_EQ(exponent, 0);
  EXPECT_EQ(negative, 0);
  // This magnitude lies below the smallest normal double, about 2.225e-308. Its digits and
  // exponent still come out, but its sign is not reported.
  ASSERT_EQ(ssheet_internal::getSignificantDigits(digits, &negative, &exponent, -2e-308), 1);
  EXPECT_STREQ(digits, "200000000000000");
  EXPECT_EQ(exponent, -308);
  EXPECT_EQ(negative, 0) << "only values down to the smallest normal double count as negative";
  // Infinities and NaN have no digits, which the function reports by returning 0 instead of 1.
  for (double v : {INFINITY, -INFINITY, NAN})
    EXPECT_EQ(ssheet_internal::getSignificantDigits(digits, &negative, &exponent, v), 0);
}

// The digits and exponent the C library's correctly rounded "%.14e" gives for the magnitude.
void printedDigits(double value, std::string *digits, int32_t *exponent) {
  char text[40];
  // For 123.456 the text is "1.23456000000000e+02". The first character and the fourteen after the
  // point form the fifteen digits, and the number after the "e" gives the exponent 2.
  std::snprintf(text, sizeof text, "%.14e", std::fabs(value));
  *digits = std::string(1, text[0]) + std::string(text + 2, 14);
  *exponent = std::atoi(std::strchr(text, 'e') + 1);
}

TEST(SignificantDigits, AgreeWithTheCorrectlyRoundedPrintedDigits) {
  // Whole numbers up to 15 digits take their own path; around it, fractions, halves that round and values
  // of every magnitude take the general one.
  std::vector<double> values = {1,
                                9,
                                10,
                                999999999999999,
                                1e15 - 1,
                                1e15,
                                1e15 + 2,
                                9007199254740993.0,
                                123456789012345,
                                0.1,
                                0.5,
                                2.5,
                                1234.565,
                                1e-5,
                                4.9e-324,
                                2.2250738585072014e-308,
                                1.7976931348623157e308,
                                -42,
                                -0.0000123,
                                100000000000000.5};
  // A fixed seed gives the same values on every run, so a failure can be repeated. It must not be
  // zero, because the shifts and exclusive-ors below would then yield zero for ever.
  uint64_t state = 88172645463325252u;
  for (int i = 0; i < 2000; i++) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    double bits;
    // The lowest bit is flipped only when no bit outside the exponent field is set, so an all-zero
    // pattern becomes the smallest subnormal. Infinities and NaN are kept out by the isfinite test
    // below, not here.
    uint64_t finite = state & ~(uint64_t{0x7FF} << 52) ? state : state ^ 1;
    // Copying the bytes reinterprets the bit pattern as a double without breaking the aliasing
    // rules.
    std::memcpy(&bits, &finite, sizeof bits);
    if (std::isfinite(bits)) values.push_back(bits);
    // The remainder is a whole number below 10 to the power 15 and so has at most 15 digits, which
    // aims it at the path for whole numbers.
    values.push_back(static_cast<double>(state % 1000000000000000u));
    // This gives values below 1000 with at most two decimals: a remainder of 12345 becomes 123.45.
    values.push_back(static_cast<double>(state % 100000) / 100);
  }
  for (double v : values) {
    char digits[16];
    int negative = -1;
    int32_t exponent = 0;
    ASSERT_EQ(ssheet_internal::getSignificantDigits(digits, &negative, &exponent, v), 1) << v;
    if (v == 0) continue;
    std::string expected;
    int32_t expectedExponent = 0;
    printedDigits(v, &expected, &expectedExponent);
    EXPECT_EQ(std::string(digits), expected) << v;
    EXPECT_EQ(exponent, expectedExponent) << v;
    // The comparison follows the sign rule of the test above: a negative subnormal is expected to
    // report 0.
    EXPECT_EQ(negative, v <= -DBL_MIN ? 1 : 0) << v;
  }
}

TEST(General, WithoutAWidth) {
  struct Case {
    double value;
    const char *text;
  };
  // The limit on fixed-point text leaves out the sign: -1e18 takes 20 characters with its minus
  // and stays as it is, while 1e19 takes 20 without one and changes to an exponent. Digits after
  // the fifteenth are rounded off and filled with zeros, so 123456789012345678 ends in 346000.
  const Case cases[] = {
      {0.1 + 0.2, "0.3"},
      {1e18, "1000000000000000000"},
      {1e19, "1E+19"},  // its fixed-point text has 20 characters
      {-1e19, "-1E+19"},
      {-1e18, "-1000000000000000000"},
      {123456789012345678.0, "123456789012346000"},
      {1e-15, "1E-15"},  // the bound is exclusive
      {1.2345678901234e-10, "1.2345678901234E-10"},
      {0.0, "0"},
      {-0.0, "0"},
      {1e-310, "0"},
      {-3.5, "-3.5"},
      {1e300, "1E+300"},
      {2.0 / 3.0, "0.666666666666667"},
      {1e21, "1E+21"},
  };
  for (const Case &c : cases) EXPECT_EQ(general(c.value), c.text) << c.value;
  // A value that is not finite gives an empty text, and through the helper's check also a returned
  // length of 0.
  EXPECT_EQ(general(INFINITY), "");
  EXPECT_EQ(general(NAN), "");
}

TEST(General, WithinAWidth) {
  struct Case {
    double value;
    // The unit is 1/256 of a character: 3072 is 12 characters, and 255 is less than one.
    int32_t width;
    const char *text;
  };
  // A value is shortened until it fits: 123456789012 has 12 digits, and "1.23457E+11" fills the 11
  // characters exactly. 99999.99 in five characters would round to the six digits of 100000, so it
  // becomes "1E+05". When even the shortest exponent form is too wide, the text for no width is
  // kept, as for 123456 in four characters.
  const Case cases[] = {
      {123456789012.0, chars(11), "1.23457E+11"},
      {-0.000123456789, chars(11), "-0.00012346"},
      {1234567.891, chars(11), "1234567.891"},
      {123456.0, chars(5), "1E+05"},
      {-123456.0, chars(6), "-1E+05"},
      {123456.0, chars(4), "123456"},  // no fit at all keeps the long text
      {-123456.0, chars(5), "-123456"},
      {123456789012.0, 3072, "1.23457E+11"},  // 12 characters and more count as 11
      {123456789012.0, 100000, "1.23457E+11"},
      {-123456789012.0, 3072, "-1.23457E+11"},  // and one more for the sign
      {3.14159265358979, chars(6), "3.1416"},
      {0.5, chars(5), "0.5"},
      {0.000000001234, chars(8), "1.23E-09"},
      {0.00001234, chars(5), "1E-05"},  // too many leading zeros for the point
      {0.00001234, chars(4), "1.234E-05"},
      {1e25, chars(11), "1E+25"},
      {99999.99, chars(5), "1E+05"},
      {0.0, chars(3), "0"},
      // Whole numbers that fit are their digits; those that do not, or have more digits than the General
      // format keeps, take the usual way.
      {1234.0, chars(11), "1234"},
      {-1234.0, chars(5), "-1234"},
      {2147483647.0, 3072, "2147483647"},
      {-2147483648.0, 3072, "-2147483648"},
      {1234567.0, chars(7), "1234567"},
      {1234567.0, chars(6), "1E+06"},
      {999999999999999.0, 0, "999999999999999"},
      {999999999999999.0, chars(11), "1E+15"},
      {-999999999999999.0, chars(16), "-1E+15"},    // a wide column still holds only 11 characters and a sign
      {1000000000000002.0, 0, "1000000000000000"},  // beyond 15 digits
      {1000000000000002.0, chars(20), "1E+15"},
      {10.0, chars(1), "10"},
      {7.0, 255, "7"},
      {5.0, -256, "5"},
      {1.0, chars(1), "1"},
      {-1.0, chars(1), "-1"},
  };
  for (const Case &c : cases) EXPECT_EQ(general(c.value, c.width), c.text) << c.value << " in " << c.width;
}

TEST(General, TheCallersBufferCutsTheText) {
  // The buffer starts with other text, so a call that wrote nothing would be seen.
  char buffer[4] = "xyz";
  // Four bytes hold three characters and the terminator. The result counts the characters written,
  // not the length of the full text as snprintf would.
  EXPECT_EQ(SSheet_applyGeneralFormat(buffer, sizeof buffer, 0, 123456.0), 3);
  EXPECT_STREQ(buffer, "123");
  EXPECT_EQ(SSheet_applyGeneralFormat(buffer, 1, 0, 5.0), 0);
  EXPECT_STREQ(buffer, "");
  // With a size of 0 there is no room even for the terminator, and the result is still 0.
  EXPECT_EQ(SSheet_applyGeneralFormat(buffer, 0, 0, 5.0), 0);
}

TEST(FixedPoint, RoundsHalfUpOnTheDigitString) {
  EXPECT_EQ(decimal(0.004, 2), "0.00");
  EXPECT_EQ(decimal(0.5, 0), "1");
  EXPECT_EQ(decimal(123.456, 2), "123.46");
  // The digits are 99.9950000000000, so the half rounds up and the carry runs through every nine,
  // which adds a digit before the point.
  EXPECT_EQ(decimal(99.995, 2), "100.00");
  EXPECT_EQ(decimal(0.006, 2), "0.01");
  // A half rounds away from zero, so -2.5 gives -3 and not -2. Without kMinus, as in the next
  // check, the same value loses its sign.
  EXPECT_EQ(decimal(-2.5, 0), "-3");
  EXPECT_EQ(decimal(-2.5, 0, 0), "3");
  EXPECT_EQ(decimal(1e20, 0), "100000000000000000000");
  // This flag overrides the requested 0 decimals and keeps all fifteen significant digits.
  EXPECT_EQ(decimal(1.0 / 3.0, 0, ssheet_decimal::kFifteenDigits), "0.333333333333333");
  // Decimals beyond the fifteen significant digits are filled with zeros instead of showing the
  // binary remainder.
  EXPECT_EQ(decimal(12345.678, 20), "12345.67800000000000000000");
  EXPECT_EQ(decimal(9.9999999999999995, 1), "10.0");
  EXPECT_EQ(decimal(INFINITY, 2), "");
}

TEST(FixedPoint, ABufferTooSmallCutsTheText) {
  char buffer[5];
  // The full text "-1234.50" has eight characters, of which four fit before the terminator.
  EXPECT_EQ(SSheet_toDecimal(buffer, sizeof buffer, 2, ssheet_decimal::kMinus, -1234.5), 4);
  EXPECT_STREQ(buffer, "-123");
  EXPECT_EQ(SSheet_toDecimal(buffer, 1, 2, 0, 1.0), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(SSheet_toDecimal(buffer, sizeof buffer, 1 << 30, 0, 0.5), 4)
      << "a huge count of decimals ends with the buffer";
}

TEST(Scientific, StepsDecimalsAndExponentDigits) {
  struct Case {
    double value;
    // The step is the distance between the exponents that may be used: with 3, 12345 is written
    // with exponent 3 and two digits before the point.
    int32_t step;
    int32_t decimals;
    // This is a minimum: 1e100 keeps its three exponent digits although two are asked for.
    int32_t exponentDigits;
    const char *text;
  };
  // Rounding can move the exponent. 9.999995 to five decimals becomes 10, which is written as
  // 1.00000E+01, and 999.95 with step 3 becomes 1.0E+3. 99.995 becomes 100.0E+0, because three
  // digits still fit before the point. Zero decimals keep the point, and a zero value fills all
  // the places of its step.
  const Case cases[] = {
      {12345, 3, 1, 1, "12.3E+3"},
      {0.00012345, 3, 1, 1, "123.5E-6"},
      {123456, 1, 2, 2, "1.23E+05"},
      {-123456, 1, 2, 2, "-1.23E+05"},
      {1e-10, 1, 2, 2, "1.00E-10"},
      {1e100, 1, 2, 2, "1.00E+100"},
      {9.999995, 1, 5, 2, "1.00000E+01"},
      {999.95, 3, 1, 1, "1.0E+3"},
      {99.995, 3, 1, 1, "100.0E+0"},
      {123456, 1, 0, 2, "1.E+05"},
      {0.0, 1, 2, 2, "0.00E+00"},
      {0.0, 3, 1, 1, "000.0E+0"},
      {1.5, 1, 20, 1, "1.50000000000000000000E+0"},
  };
  for (const Case &c : cases) EXPECT_EQ(scientific(c.value, c.step, c.decimals, c.exponentDigits), c.text) << c.value;
  EXPECT_EQ(scientific(NAN, 1, 2, 2), "");
  char buffer[4] = "abc";
  EXPECT_EQ(SSheet_toScientific(buffer, 1, 1, 2, 2, 5.0), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(SSheet_toScientific(buffer, sizeof buffer, 1, 2, 2, -5.0), 3);
  EXPECT_STREQ(buffer, "-5.");
}

TEST(General, TheSameTextsUnderACommaDecimalLocale) {
  // In this locale the C library prints a decimal comma, so a formatter that relied on printf for
  // its point would give "1234,5".
  qz_test::NumericLocale host("de_DE.UTF-8");
  if (!host.made()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(general(1234.5), "1234.5");
  EXPECT_EQ(general(-0.000123456789, chars(11)), "-0.00012346");
  EXPECT_EQ(scientific(12345, 3, 1, 1), "12.3E+3");
}

}  // namespace
