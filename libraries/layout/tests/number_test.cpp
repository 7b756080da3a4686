// Numbers written in the list-style forms and read back, and the list labels of the counter stack.
#include <gtest/gtest.h>

#include <string>

#include "edr/style.h"
#include "layout/counter.h"
#include "layout/number.h"
#include "layout/state.h"
#include "pal/mem.h"

namespace {

using V = Edr_Style_PropertyValue;

// Number_num2string is called twice: with a null buffer it only measures, then it fills a string
// of that size. The length leaves out any terminator, since the result is compared whole with the
// expected text. For an empty form such as Roman 0, data() is still not null, so the second call
// is a filling call too.
std::u16string written(int32_t n, uint16_t format) {
  int32_t length = Number_num2string(n, format, nullptr);
  std::u16string text(static_cast<size_t>(length), u'\0');
  EXPECT_EQ(Number_num2string(n, format, text.data()), length) << "the counting call gives the filled length";
  return text;
}

// Alphabetic forms repeat one letter instead of counting in base 26: the letter is (n - 1) % 26
// and it is written (n - 1) / 26 + 1 times, so 28 gives BB and 53 gives aaa. Chicago does the same
// with four symbols: 7 is the third symbol twice. Roman numbers past 3999 go on adding M, so 5049
// starts with five of them. Chosung starts again after 14, so 15 equals 1.
TEST(Number, FormsOfNumbers) {
  // Zero has no form in the circle, Roman, Chicago and Ganada formats and gives an empty string,
  // while decimal and ideographic write 0. Circles end at 15, and 16 falls back to decimal.
  // INT32_MIN is included because its magnitude does not fit in an int32_t.
  struct Case {
    int32_t n;
    uint16_t format;
    // The longest label is 255 characters. 26 * 255 = 6630 is exactly 255 times z; 6631 would need
    // 256 letters and so becomes decimal. Roman 2000000000 would take two million Ms.
    std::u16string text;
  } cases[] = {
      {7, V::Edr_Style_PropertyValue_Decimal, u"7"},
      {0, V::Edr_Style_PropertyValue_Decimal, u"0"},
      {-12, V::Edr_Style_PropertyValue_Decimal, u"-12"},
      {INT32_MIN, V::Edr_Style_PropertyValue_Decimal, u"-2147483648"},
      {7, V::Edr_Style_PropertyValue_DecimalLeadingZero, u"07"},
      {10, V::Edr_Style_PropertyValue_DecimalLeadingZero, u"10"},
      {1, V::Edr_Style_PropertyValue_CircleNumber, u"\u2460"},
      {15, V::Edr_Style_PropertyValue_CircleNumber, u"\u246E"},
      {16, V::Edr_Style_PropertyValue_CircleNumber, u"16"},
      {0, V::Edr_Style_PropertyValue_CircleNumber, u""},
      {1, V::Edr_Style_PropertyValue_LowerAlpha, u"a"},
      {26, V::Edr_Style_PropertyValue_LowerLatin, u"z"},
      {27, V::Edr_Style_PropertyValue_LowerAlpha, u"aa"},
      {52, V::Edr_Style_PropertyValue_AlphaLcParenR, u"zz"},
      {53, V::Edr_Style_PropertyValue_LowerAlpha, u"aaa"},
      {28, V::Edr_Style_PropertyValue_UpperAlpha, u"BB"},
      {3, V::Edr_Style_PropertyValue_AlphaUcPeriod, u"C"},
      {1994, V::Edr_Style_PropertyValue_UpperRoman, u"MCMXCIV"},
      {3999, V::Edr_Style_PropertyValue_LowerRoman, u"mmmcmxcix"},
      {4000, V::Edr_Style_PropertyValue_UpperRoman, u"MMMM"},
      {5049, V::Edr_Style_PropertyValue_RomanLcPeriod, u"mmmmmxlix"},
      {0, V::Edr_Style_PropertyValue_UpperRoman, u""},
      {1, V::Edr_Style_PropertyValue_Chicago, u"*"},
      {4, V::Edr_Style_PropertyValue_Chicago, u"\u00A7"},
      {5, V::Edr_Style_PropertyValue_Chicago, u"**"},
      {7, V::Edr_Style_PropertyValue_Chicago, u"\u2021\u2021"},
      {0, V::Edr_Style_PropertyValue_Chicago, u""},
      {1, V::Edr_Style_PropertyValue_KoreanChosung, u"\u3131"},
      {15, V::Edr_Style_PropertyValue_KoreanChosung, u"\u3131"},
      {14, V::Edr_Style_PropertyValue_KoreanGanada, u"\uD558"},
      {0, V::Edr_Style_PropertyValue_KoreanGanada, u""},
      {0, V::Edr_Style_PropertyValue_CjkIdeographic, u"0"},
      {-1, V::Edr_Style_PropertyValue_CjkIdeographic, u""},
      {11, V::Edr_Style_PropertyValue_CjkIdeographic, u"\u5341\u4E00"},
      {105, V::Edr_Style_PropertyValue_CjkIdeographic, u"\u767E\u4E94"},
      {2000, V::Edr_Style_PropertyValue_CjkIdeographic, u"\u4E8C\u5343"},
      {10000, V::Edr_Style_PropertyValue_CjkIdeographic, u"\u4E00\u4E07"},
      // A group's unit is written when any digit of the group is not zero.
      {100000, V::Edr_Style_PropertyValue_CjkIdeographic, u"\u5341\u4E07"},
      {10000000, V::Edr_Style_PropertyValue_CjkIdeographic, u"\u4E00\u5343\u4E07"},
      {100000001, V::Edr_Style_PropertyValue_CjkIdeographic, u"\u4E00\u5104\u4E00"},
      // Labels that would pass the longest label are written in decimal.
      {26 * 255, V::Edr_Style_PropertyValue_LowerAlpha, std::u16string(255, u'z')},
      {26 * 255 + 1, V::Edr_Style_PropertyValue_LowerAlpha, u"6631"},
      {2000000000, V::Edr_Style_PropertyValue_UpperRoman, u"2000000000"},
      {2000000000, V::Edr_Style_PropertyValue_Chicago, u"2000000000"},
      {2000000000, V::Edr_Style_PropertyValue_UpperAlpha, u"2000000000"},
  };
  for (const Case &c : cases) EXPECT_EQ(written(c.n, c.format), c.text) << c.n << " in format " << c.format;
}

// Reading follows the repeated-letter rule, so ZZ is 26 + 26 = 52. Decimal skips leading spaces,
// accepts a sign and stops at the first character that is not a digit, which turns "  -42x" into
// -42. Empty text and text without a valid numeral give 0.
TEST(Number, TextsReadBack) {
  struct Case {
    uint16_t format;
    std::u16string text;
    int32_t n;
  } cases[] = {
      {V::Edr_Style_PropertyValue_LowerAlpha, u"a", 1},      {V::Edr_Style_PropertyValue_LowerAlpha, u"aa", 27},
      {V::Edr_Style_PropertyValue_UpperLatin, u"ZZ", 52},    {V::Edr_Style_PropertyValue_LowerAlpha, u"", 0},
      {V::Edr_Style_PropertyValue_UpperRoman, u"MCMXCIV", 1994}, {V::Edr_Style_PropertyValue_LowerRoman, u"iv", 4},
      {V::Edr_Style_PropertyValue_LowerRoman, u"q", 0},      {V::Edr_Style_PropertyValue_Decimal, u"  -42x", -42},
      {V::Edr_Style_PropertyValue_DecimalLeadingZero, u"07", 7},
  };
  for (const Case &c : cases) EXPECT_EQ(Number_string2num(c.format, c.text.c_str()), c.n) << c.format;
  // A null text reads as 0, the same as an empty one.
  EXPECT_EQ(Number_string2num(V::Edr_Style_PropertyValue_Decimal, nullptr), 0);
}

TEST(Number, RomanAndAlphabeticFormsRoundTrip) {
  for (uint16_t format : {V::Edr_Style_PropertyValue_LowerRoman, V::Edr_Style_PropertyValue_UpperRoman,
                          V::Edr_Style_PropertyValue_LowerAlpha, V::Edr_Style_PropertyValue_UpperAlpha}) {
    // The range stays clear of the decimal fallback: 3999 as letters is 3998 / 26 + 1 = 154
    // characters, below the limit of 255.
    for (int32_t n = 1; n <= 3999; n++) {
      std::u16string text = written(n, format);
      // ASSERT ends the test at the first number that fails, instead of reporting thousands.
      ASSERT_EQ(Number_string2num(format, text.c_str()), n) << format;
    }
  }
}

class CounterLabelTest : public ::testing::Test {
 protected:
  // An empty stack is one whose counters pointer refers to the head embedded in the state itself,
  // so this has to be set before the first push.
  void SetUp() override { state_.counters = &state_.counterHead; }
  void TearDown() override { Layout_Counter_popAll(&state_); }
  // The pushed counter is left to the state's stack; popAll in TearDown takes off whatever a test
  // has pushed.
  void push(int32_t value) {
    Layout_Counter *c = Layout_Counter_create(0);
    ASSERT_NE(c, nullptr);
    c->value = value;
    Layout_Counter_push(c, &state_);
  }
  // The text is allocated for the caller, so it is copied and then freed. EXPECT does not stop on
  // null, hence the empty fallback: a string cannot be built from a null pointer. Reading a label
  // leaves the stack as it was, so a test can ask for several formats in a row.
  std::u16string label(uint16_t format) {
    char16_t *t = Layout_Counter_getText(&state_, format);
    EXPECT_NE(t, nullptr);
    std::u16string s = t != nullptr ? t : u"";
    Pal_Mem_free(t);
    return s;
  }
  // Value-initialised, so pageDesc is null unless a test sets it, and the label then takes the
  // form that is not paginated.
  Layout_State state_{};
  Layout_PageDesc page_{};
};

TEST_F(CounterLabelTest, PaginatedLabelsShowEveryLevel) {
  // A page description with a nonzero bounded height is what selects the multi-level label here.
  page_.boundedHeight = 1;
  state_.pageDesc = &page_;
  push(1);
  // The level at 0 is left out along with its dot, so 1, 0, 2, 3 reads 1.2.3. and not 1.0.2.3.
  push(0);
  push(2);
  push(3);
  EXPECT_EQ(label(V::Edr_Style_PropertyValue_Decimal), u"1.2.3. ") << "levels at 0 have no number";
  EXPECT_EQ(label(V::Edr_Style_PropertyValue_UpperRoman), u"I.II.III. ");
}

TEST_F(CounterLabelTest, OtherLabelsShowTheInnermostNumber) {
  push(1);
  push(2);
  // The innermost level is 0 and has no number, so the label uses the next one out, 2, written as
  // b or 2 with the format's own punctuation and a trailing space.
  push(0);
  EXPECT_EQ(label(V::Edr_Style_PropertyValue_AlphaLcParenR), u"b) ");
  EXPECT_EQ(label(V::Edr_Style_PropertyValue_ArabicParenR), u"2) ");
  EXPECT_EQ(label(V::Edr_Style_PropertyValue_AlphaLcPeriod), u"b. ");
}

TEST_F(CounterLabelTest, WithoutANumberTheLabelIsASpace) {
  EXPECT_EQ(label(V::Edr_Style_PropertyValue_Decimal), u" ");
  // A stack holding only a zero level gives the same single space as an empty stack, not an empty
  // string.
  push(0);
  EXPECT_EQ(label(V::Edr_Style_PropertyValue_Decimal), u" ");
}

}  // namespace
