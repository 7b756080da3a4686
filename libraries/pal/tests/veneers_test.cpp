// System veneers: character classes, case mapping, integer text, comparison, environment and error helpers.
#include "pal/veneers.h"

#include <gtest/gtest.h>

#include <clocale>

#include "testsupport/testsupport.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace pal_ctype;

// Checks the small system helpers one group at a time, mainly with tables of inputs and expected
// results. The ASCII classes are compared with the C library's answers and the upper half with
// fixed values; case mapping gets edge cases first and round trips after. Environment and locale
// belong to the whole process, so the tests that touch them also deal with the state they leave
// behind. The thread and fatal-error tests need a second thread and a death test, as a plain call
// could not show the behaviour.
TEST(CTypeTab, SignedAndUnsignedReadingsAgree) {
  // The byte 0xE9 arrives as 233 or, through a signed char, as -23; both have to find the same
  // classes.
  for (int b = 128; b < 256; ++b) EXPECT_EQ(of(b), of(b - 256)) << b;
}

TEST(CTypeTab, AsciiClassesMatchTheCLocale) {
  for (int c = 0; c < 128; ++c) {
    // The C functions may return any nonzero value for yes, hence the comparison with 0.
    EXPECT_EQ(is(c, kUpper), std::isupper(c) != 0) << c;
    EXPECT_EQ(is(c, kLower), std::islower(c) != 0) << c;
    EXPECT_EQ(is(c, kLetter), std::isalpha(c) != 0) << c;
    EXPECT_EQ(is(c, kDigit), std::isdigit(c) != 0) << c;
    EXPECT_EQ(is(c, kAlnum), std::isalnum(c) != 0) << c;
    EXPECT_EQ(is(c, kHex), std::isxdigit(c) != 0) << c;
    EXPECT_EQ(is(c, kPunct), std::ispunct(c) != 0) << c;
    EXPECT_EQ(is(c, kSpace), std::isspace(c) != 0) << c;
    EXPECT_EQ(is(c, kPrint), std::isprint(c) != 0) << c;
  }
}

TEST(CTypeTab, BlankAndControlFollowTheirOwnRules) {
  // Tab is white space but neither blank nor control here.
  EXPECT_EQ(of('\t'), kSpace);
  // The whole set of classes is compared, so an extra bit would fail too.
  EXPECT_EQ(of(' '), kBlank | kSpace);
  EXPECT_EQ(of(0x00), kControl);
  EXPECT_EQ(of(0x7F), kControl);
  EXPECT_EQ(of(0x1F), kControl);
}

TEST(CTypeTab, Latin1UpperHalf) {
  struct Case {
    int byte;
    uint8_t classes;
  };
  // 0xD7 and 0xF7 lie among the letters but are signs, so a plain range test would class them
  // wrongly. 0xA0 counts as white space here, although utol does not skip it in UTF-16 text.
  const Case cases[] = {
      {0x80, kControl}, {0x9F, kControl}, {0xA0, kBlank | kSpace}, {0xA1, kPunct}, {0xB5, kPunct},
      {0xBF, kPunct},   {0xC0, kUpper},   {0xD7, kPunct},          {0xDE, kUpper}, {0xDF, kLower},
      {0xE9, kLower},   {0xF7, kPunct},   {0xFF, kLower},
  };
  for (const Case &c : cases) EXPECT_EQ(of(c.byte), c.classes) << std::hex << c.byte;
}

TEST(CaseMapping, EdgeCases) {
  struct Case {
    unsigned in, lower, upper;
  };
  // From 0x100 the capital is the even code of each pair, from 0x139 to 0x148 the odd one, from
  // 0x14A the even one again, and 0x17D is odd. 0xFF has its capital at 0x178, which no longer
  // fits a byte. 0xDF and 0xB5 map to themselves, and 0x180 is already past the mapped range.
  const Case cases[] = {
      {'A', 'a', 'A'},       {'z', 'z', 'Z'},       {'@', '@', '@'},       {0xC9, 0xE9, 0xC9},    {0xE9, 0xE9, 0xC9},
      {0xD7, 0xD7, 0xD7},    {0xF7, 0xF7, 0xF7},    {0xDF, 0xDF, 0xDF},    {0xB5, 0xB5, 0xB5},    {0xFF, 0xFF, 0x178},
      {0x178, 0xFF, 0x178},  {0x100, 0x101, 0x100}, {0x12F, 0x12F, 0x12E}, {0x130, 0x69, 0x130},  {0x131, 0x131, 0x49},
      {0x138, 0x138, 0x138}, {0x139, 0x13A, 0x139}, {0x148, 0x148, 0x147}, {0x149, 0x149, 0x149}, {0x14A, 0x14B, 0x14A},
      {0x177, 0x177, 0x176}, {0x17D, 0x17E, 0x17D}, {0x17F, 0x17F, 0x53},  {0x180, 0x180, 0x180}, {0x391, 0x391, 0x391},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Pal_tolower(c.in), c.lower) << std::hex << c.in;
    EXPECT_EQ(Pal_toupper(c.in), c.upper) << std::hex << c.in;
  }
}

TEST(CaseMapping, PairsRoundTripThroughLatinExtendedA) {
  // Every letter that has a counterpart in range maps back to itself; the odd ones out are listed.
  for (unsigned c = 0x100; c < 0x180; ++c) {
    // These lead into ASCII and do not return: 0x130 lowers to 0x69, whose capital is 0x49; 0x131
    // rises to 0x49, which lowers to 0x69; 0x17F rises to 0x53, which lowers to 0x73.
    if (c == 0x130 || c == 0x131 || c == 0x17F) continue;
    unsigned lower = Pal_tolower(c), upper = Pal_toupper(c);
    EXPECT_EQ(Pal_toupper(lower), upper) << std::hex << c;
    EXPECT_EQ(Pal_tolower(upper), lower) << std::hex << c;
  }
}

TEST(Itoa, Bases) {
  struct Case {
    int value, base;
    const char *text;
  };
  // Base 36 is the highest with a digit for every value, 35 being z. Base 37 is not used as given:
  // 100 comes out in decimal.
  const Case cases[] = {
      {-255, 16, "-ff"},
      {0, 1, "0"},
      {100, 37, "100"},
      {0, 10, "0"},
      {35, 36, "z"},
      {-1, 2, "-1"},
      {INT_MAX, 2, "1111111111111111111111111111111"},
      {12345, 10, "12345"},
      {INT_MIN, 10, "-2147483648"},
      {INT_MIN, 2, "-10000000000000000000000000000000"},
  };
  for (const Case &c : cases) {
    // INT_MIN in base 2 needs all 34 places: the sign, 32 digits and the terminator.
    char buffer[34];
    EXPECT_EQ(Pal_itoa(c.value, buffer, c.base), buffer);
    EXPECT_STREQ(buffer, c.text) << c.value << " base " << c.base;
  }
}

// Not interchangeable with Ustring_strcasecmp, which folds Latin-1 and ranks by length first.
TEST(StrCaseCmp, FoldsAsciiOnly) {
  EXPECT_LT(Pal_strcasecmp("ABC", "abd"), 0);
  EXPECT_EQ(Pal_strcasecmp("abc", "ABC"), 0);
  EXPECT_LT(Pal_strcasecmp("ab", "abc"), 0);
  EXPECT_GT(Pal_strcasecmp("abc", "ab"), 0);
  EXPECT_EQ(Pal_strcasecmp("", ""), 0);
  // Latin-1 letters do not fold, and a high byte orders below every ASCII byte.
  EXPECT_NE(Pal_strcasecmp("\xC9", "\xE9"), 0);
  EXPECT_LT(Pal_strcasecmp("\xE9", "a"), 0);
  EXPECT_EQ(Pal_strcasecmp("x\xE9", "X\xE9"), 0);
}

TEST(IsHexString, Texts) {
  // The empty string passes, so a caller that needs at least one digit has to check the length as
  // well.
  EXPECT_EQ(Pal_isHexString(""), 1);
  EXPECT_EQ(Pal_isHexString("0123456789abcdefABCDEF"), 1);
  EXPECT_EQ(Pal_isHexString("0x1F"), 0);
  EXPECT_EQ(Pal_isHexString("12 "), 0);
  EXPECT_EQ(Pal_isHexString("\xE9"), 0);
}

TEST(Getenv, ReadOnlyDirectoryFallsBack) {
  // The environment the tests are started from may already define these.
  unsetenv("WENAX_DIRECTORY_RO");
  unsetenv("WENAX_DIRECTORY");
  EXPECT_EQ(Pal_getenv("WENAX_DIRECTORY_RO"), nullptr);
  // With only the general variable set, the read-only name falls back to it; once that has a value
  // of its own, this one wins.
  setenv("WENAX_DIRECTORY", "/tmp/wx", 1);
  ASSERT_NE(Pal_getenv("WENAX_DIRECTORY_RO"), nullptr);
  EXPECT_STREQ(Pal_getenv("WENAX_DIRECTORY_RO"), "/tmp/wx");
  setenv("WENAX_DIRECTORY_RO", "/tmp/ro", 1);
  EXPECT_STREQ(Pal_getenv("WENAX_DIRECTORY_RO"), "/tmp/ro");
  EXPECT_EQ(Pal_getenv("QZ_SURELY_NOT_SET_ANYWHERE"), nullptr);
  unsetenv("WENAX_DIRECTORY_RO");
  unsetenv("WENAX_DIRECTORY");
}

TEST(Numbers, AbsoluteValuesAndNan) {
  EXPECT_EQ(Pal_abs(-5), 5);
  // The positive counterpart does not fit the type, so the value comes back negative. Callers
  // cannot rely on a result of 0 or more.
  EXPECT_EQ(Pal_abs(INT_MIN), INT_MIN);
  EXPECT_EQ(Pal_labs(LONG_MIN), LONG_MIN);
  EXPECT_EQ(Pal_labs(-7L), 7L);
  // -0.0 equals 0.0, so only the sign bit shows whether it was cleared.
  EXPECT_FALSE(std::signbit(Pal_fabs(-0.0)));
  EXPECT_EQ(Pal_fabs(-2.5), 2.5);
  double nan = Pal_Nan();
  uint64_t bits;
  // NaN is unequal even to itself, so the bit pattern is compared.
  std::memcpy(&bits, &nan, sizeof bits);
  EXPECT_EQ(bits, 0x7FF8000000000000u);
  EXPECT_EQ(Pal_isNan(nan), 1);
  EXPECT_EQ(Pal_isNan(1.0), 0);
  EXPECT_EQ(Pal_isNan(INFINITY), 0);
}

// A host that sets a comma decimal locale must not change how the engine reads "1.5" in a file or formula.
TEST(Numbers, ConversionsIgnoreTheHostsNumericLocale) {
  for (const char *name : {"C", "de_DE.UTF-8"}) {
    qz_test::NumericLocale locale(name);
    // Ends the whole test, but the pass with the C locale has already run by then.
    if (!locale.made()) GTEST_SKIP() << name << " is not installed";
    char *end = nullptr;
    const char *text = "1.5e3x";
    EXPECT_EQ(Pal_strtod(text, &end), 1500.0) << name;
    // 1.5e3 takes five characters, so end must point at the x.
    EXPECT_EQ(end, text + 5) << name;
    EXPECT_EQ(Pal_atof(" -0.25"), -0.25) << name;
    // The comma is no decimal point in either locale.
    EXPECT_EQ(Pal_strtod("1,5", &end), 1.0) << name;
    EXPECT_EQ(*end, ',') << name;
    // The scanner too, and the host's locale is back afterwards.
    double scanned = 0;
    // %f stores a float and %lf a double, so the variable types must match the format.
    float single = 0;
    int rest = 0;
    EXPECT_EQ(Pal_sscanf("1.5 2.25 7", "%lf %f %d", &scanned, &single, &rest), 3) << name;
    EXPECT_EQ(scanned, 1.5) << name;
    EXPECT_EQ(single, 2.25f) << name;
    EXPECT_EQ(rest, 7) << name;
    EXPECT_STREQ(std::localeconv()->decimal_point, std::string(name) == "C" ? "." : ",") << name;
  }
}

// A shell running this command would report success with 0.
TEST(Process, SystemRunsNothing) { EXPECT_EQ(Pal_system("true"), -1); }

TEST(Strtok, EachThreadKeepsItsOwnPosition) {
  char mine[] = "a,b,c";
  EXPECT_STREQ(Pal_strtok(mine, ","), "a");
  std::thread other([] {
    char theirs[] = "x;y";
    EXPECT_STREQ(Pal_strtok(theirs, ";"), "x");
    EXPECT_STREQ(Pal_strtok(nullptr, ";"), "y");
    EXPECT_EQ(Pal_strtok(nullptr, ";"), nullptr);
  });
  // Joined before the next token is asked for, so the other scan has surely run in between. With a
  // shared position it would have reached its end, and the call below would give null instead of
  // b.
  other.join();
  EXPECT_STREQ(Pal_strtok(nullptr, ","), "b");
  EXPECT_STREQ(Pal_strtok(nullptr, ","), "c");
  EXPECT_EQ(Pal_strtok(nullptr, ","), nullptr);
}

TEST(ErrorHelpers, FormatTemplateAndFatal) {
  // The placeholders come back unfilled: putting values in is left to the caller.
  EXPECT_EQ(std::u16string(Error_format(0)), u"Unknown error (%1,%2,%3)");
  EXPECT_EQ(Error_format(1), Error_format(12345));
  // Code 0 and the call with 1 must both return, or the test would end here. Only 8 is expected to
  // end the process, in the child that EXPECT_DEATH starts.
  Error_fatalNoDebug(0);
  Error_signalOomIfOom(1);
  EXPECT_DEATH(Error_fatalNoDebug(8), "");
}

}  // namespace
