// The number grammar of texts, read alike whatever numeric locale the host set.
#include <gtest/gtest.h>

#include <string>

#include "ssheet/value.h"
#include "testsupport/testsupport.h"

namespace {

struct Case {
  const char *text;
  bool number;
  // Read only when number is true; refused texts put 0 here.
  double value;
};
// Each group between two separators needs three digits, so 1,2345,678 is refused, and separators
// may not follow the decimal point or the exponent. An exponent without digits is dropped: 1e+
// reads as 1. Blanks may surround the number but not split it.
const Case kCases[] = {
    {" 1,234.5 ", true, 1234.5},
    {"1,23", true, 123},  // nothing checks the digits after the last separator
    {"1,2345,678", false, 0},
    {"12,345,678", true, 12345678},
    {"1,234,", true, 1234},
    {"1,,2", false, 0},
    {"1.2,3", false, 0},
    {"1e5,3", false, 0},
    {"-", false, 0},
    {"+.", false, 0},
    {".5", true, 0.5},
    {"-.5e1", true, -5},
    {"+3", true, 3},
    {"1e", true, 1},
    {"1e+", true, 1},
    {"2E-3", true, 0.002},
    {"1e5e1", false, 0},
    {"1.2.3", false, 0},
    {"12abc", false, 0},
    {"12 ", true, 12},
    {"12 3", false, 0},
    {"\t7\r\n", true, 7},
    {"", false, 0},
    {"   ", false, 0},
    {"e5", false, 0},
    {".e5", false, 0},
    {"1-2", false, 0},
    {"0.1", true, 0.1},
    {"123456789012345678901234567890123456789012345678901234567890123456789", true,
     123456789012345678901234567890123456789012345678901234567890123456789.0},
};

// German writes the decimal point as a comma, so a parser that followed the host's locale would
// read 1,234.5 differently.
TEST(NumberText, TheGrammarAcceptsAndRefusesUnderEveryNumericLocale) {
  for (const char *locale : {"C", "de_DE.UTF-8"}) {
    qz_test::NumericLocale host(locale);
    // Skipping leaves the whole test, but C comes first, so its cases have run by then.
    if (!host.made()) GTEST_SKIP() << locale << " is not installed";
    for (const Case &c : kCases) {
      std::u16string text = qz_test::utf16(c.text);
      // A refused text must leave the output as it was, and -99 is no expected value.
      double out = -99;
      EXPECT_EQ(SSheet_parseStringForNumber(text.c_str(), &out), c.number ? 1 : 0) << locale << " [" << c.text << "]";
      EXPECT_EQ(out, c.number ? c.value : -99) << locale << " [" << c.text << "]";
    }
  }
}

TEST(NumberText, NoTextOrOutputIsNoNumber) {
  double out = 0;
  EXPECT_EQ(SSheet_parseStringForNumber(nullptr, &out), 0);
  EXPECT_EQ(SSheet_parseStringForNumber(u"1", nullptr), 0);
}

}  // namespace
