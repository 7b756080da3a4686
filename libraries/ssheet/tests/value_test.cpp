// Spreadsheet values: sentinels, ownership, conversions, comparison and the argument tests.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/errors.h"
#include "ssheet/value.h"
#include "testsupport/testsupport.h"

namespace {

// Exercises SSheet_Value by itself, without a document or an engine context. Small builders make
// scalar values on the stack, and Str holds a heap text that it frees when the test ends. The
// tests go from starting values and ownership through copies and conversions to comparison and the
// checks on function arguments. Most calls return 1 for success, but
// SSheet_Value_createEmptyString and SSheet_areParamsText return 0. Tables and argument arrays
// take plain struct copies of a Str's value, so the Str must outlive them and stays the only
// owner.
SSheet_Value integer(int32_t v) {
  SSheet_Value x = {};
  x.kind = SSheet_ValueKind_Integer;
  x.scalar.integer = v;
  return x;
}
// The kind is a parameter because a DirectNumber keeps its double in the same field as a Number.
SSheet_Value number(double v, uint32_t kind = SSheet_ValueKind_Number) {
  SSheet_Value x = {};
  x.kind = kind;
  x.scalar.number = v;
  return x;
}
// A boolean shares the integer field, so only the kind tells TRUE from the number 1.
SSheet_Value boolean(int32_t v) {
  SSheet_Value x = integer(v);
  x.kind = SSheet_ValueKind_Boolean;
  return x;
}
// The BIFF error number also lives in the integer field.
SSheet_Value error(int32_t biff) {
  SSheet_Value x = integer(biff);
  x.kind = SSheet_ValueKind_Error;
  return x;
}
SSheet_Value empty() {
  SSheet_Value x = {};
  x.kind = SSheet_ValueKind_Empty;
  return x;
}

// A string value that frees its text.
struct Str {
  // The text is duplicated on the heap because the destructor hands it to SSheet_Value_finalise,
  // which frees it. A Str must not be copied as a whole, or both objects would free the same text.
  explicit Str(const char *text) {
    value.kind = SSheet_ValueKind_String;
    std::u16string u = qz_test::utf16(text);
    value.pointer.text = ustrdup(u.c_str());
  }
  ~Str() { SSheet_Value_finalise(&value); }
  SSheet_Value value = {};
};

std::string textOf(const SSheet_Value &v) {
  char16_t *t = SSheet_Value_getText(&v);
  std::string s = t != nullptr ? qz_test::utf8(t) : "<none>";
  Pal_Mem_free(t);
  return s;
}

TEST(Values, InitialisingGivesEachKindItsExtreme) {
  // Left uninitialised on purpose: SSheet_Value_initialise has to set the kind and the payload by
  // itself. Its last argument picks the low extreme with 0 and the high one with 1.
  SSheet_Value v;
  ASSERT_EQ(SSheet_Value_initialise(&v, SSheet_ValueKind_Integer, 0), 1);
  EXPECT_EQ(v.scalar.integer, -2147483647) << "not the lowest integer";
  ASSERT_EQ(SSheet_Value_initialise(&v, SSheet_ValueKind_Integer, 1), 1);
  EXPECT_EQ(v.scalar.integer, 2147483647);
  ASSERT_EQ(SSheet_Value_initialise(&v, SSheet_ValueKind_Number, 0), 1);
  EXPECT_EQ(v.scalar.number, -DBL_MAX);
  ASSERT_EQ(SSheet_Value_initialise(&v, SSheet_ValueKind_Number, 1), 1);
  EXPECT_EQ(v.scalar.number, DBL_MAX);
  ASSERT_EQ(SSheet_Value_initialise(&v, SSheet_ValueKind_Boolean, 1), 1);
  EXPECT_EQ(v.scalar.integer, 0);
  for (int high : {0, 1}) {
    ASSERT_EQ(SSheet_Value_initialise(&v, SSheet_ValueKind_String, high), 1);
    ASSERT_NE(v.pointer.text, nullptr);
    // The extremes of a string are one-character texts, U+0001 and U+FFFF. They are allocated, so
    // each pass of the loop finalises its value before the next one overwrites the pointer.
    EXPECT_EQ(v.pointer.text[0], high ? u'\uFFFF' : u'\u0001');
    EXPECT_EQ(v.pointer.text[1], 0);
    SSheet_Value_finalise(&v);
    EXPECT_EQ(v.pointer.text, nullptr);
  }
  // An array has no extreme; it starts with no columns and no elements for either argument value a
  // caller might give.
  ASSERT_EQ(SSheet_Value_initialise(&v, SSheet_ValueKind_Array, 1), 1);
  EXPECT_EQ(v.scalar.array.columns, 0);
  EXPECT_EQ(v.pointer.elements, nullptr);
  ASSERT_EQ(SSheet_Value_initialise(&v, SSheet_ValueKind_Error, 1), 1);
  EXPECT_EQ(v.kind, uint32_t{SSheet_ValueKind_Error});
  EXPECT_EQ(SSheet_Value_initialise(nullptr, SSheet_ValueKind_Integer, 0), 0);
}

TEST(Values, AnArrayOwnsItsElementsAndGivesTheFirstOne) {
  SSheet_Value array = {};
  array.kind = SSheet_ValueKind_Array;
  array.scalar.array.columns = 2;
  array.scalar.array.rows = 2;
  // One block holds the 2 * 2 elements, and each string element gets its own text, so finalising
  // the array has to free three texts and then the block.
  array.pointer.elements = static_cast<SSheet_Value *>(Pal_Mem_calloc(4, sizeof(SSheet_Value)));
  ASSERT_NE(array.pointer.elements, nullptr);
  array.pointer.elements[0] = number(2.75);
  for (int i = 1; i < 4; i++) {
    array.pointer.elements[i].kind = SSheet_ValueKind_String;
    array.pointer.elements[i].pointer.text = ustrdup(u"owned");
  }
  // The first element answers for the whole array: 2.75 as a number, 2 as an integer and "2.75" as
  // text.
  EXPECT_EQ(SSheet_Value_getValue(&array), 2.75);
  int32_t i = 0;
  EXPECT_EQ(SSheet_Value_getIntValue(&array, &i), 1);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(textOf(array), "2.75");
  // The sanitizer build's leak check sees every element's text freed.
  SSheet_Value_finalise(&array);
  EXPECT_EQ(array.pointer.elements, nullptr);

  SSheet_Value none = {};
  none.kind = SSheet_ValueKind_Array;
  // Without elements there is no first one to read. SSheet_Value_getValue has no way to report
  // that and gives 0.0, while the integer and text forms signal failure.
  EXPECT_EQ(SSheet_Value_getValue(&none), 0.0);
  EXPECT_EQ(SSheet_Value_getIntValue(&none, &i), 0);
  EXPECT_EQ(SSheet_Value_getText(&none), nullptr);
}

TEST(Values, CopiesKeepThePayloadOfEveryScalarKind) {
  Str s("Text");
  SSheet_Value copy = {};
  ASSERT_EQ(SSheet_Value_copy(&s.value, &copy), 1);
  // Had the copy shared the pointer, finalising both values would free the same text twice.
  ASSERT_NE(copy.pointer.text, s.value.pointer.text);
  EXPECT_EQ(qz_test::utf8(copy.pointer.text), "Text");
  SSheet_Value_finalise(&copy);
  // An error keeps its BIFF number and a number given directly its value, as the scalar kinds do.
  const SSheet_Value sources[] = {integer(-7), number(1.5), boolean(1), error(42),
                                  number(3.25, SSheet_ValueKind_DirectNumber)};
  for (const SSheet_Value &source : sources) {
    SSheet_Value target = {};
    ASSERT_EQ(SSheet_Value_copy(&source, &target), 1);
    EXPECT_EQ(target.kind, source.kind);
    // Comparing the raw bytes covers whichever scalar member the kind uses. This works because the
    // builders and the target start out zeroed, so unused bytes match too.
    EXPECT_EQ(std::memcmp(&target.scalar, &source.scalar, sizeof source.scalar), 0) << source.kind;
  }
  SSheet_Value target = {};
  EXPECT_EQ(SSheet_Value_copy(nullptr, &target), 0);
}

// Fractions are cut towards zero, not rounded: 2.9 gives 2 and -2.9 gives -2, and numeric texts
// follow the same rule. Values beyond 32 bits, such as 3e9 or the text "1e10", are refused, as are
// NaN, errors and empty values.
TEST(Values, NumbersAndTextsBecomeIntegers) {
  struct Case {
    SSheet_Value value;
    int ok;
    int32_t result;
  };
  Str number27("2.7");
  Str negative("-2.7");
  Str word("abc");
  Str huge("1e10");
  const Case cases[] = {
      {integer(-5), 1, -5},
      {number(2.9), 1, 2},
      {number(-2.9), 1, -2},
      {boolean(1), 1, 1},
      {number(3.5, SSheet_ValueKind_DirectNumber), 1, 3},
      {number27.value, 1, 2},
      {negative.value, 1, -2},
      {word.value, 0, 0},
      {huge.value, 0, 0},
      {number(3e9), 0, 0},
      {number(NAN), 0, 0},
      {error(7), 0, 0},
      {empty(), 0, 0},
  };
  for (const Case &c : cases) {
    int32_t out = 0;
    EXPECT_EQ(SSheet_Value_getIntValue(&c.value, &out), c.ok) << c.value.kind;
    EXPECT_EQ(out, c.result) << c.value.kind;
  }
}

// A number is true when it lies far enough from zero: 1e-16 is still false and 3e-16 is true. A
// numeric text is cut to an integer first, so "0.9" is false although the number 0.25 is true. The
// words TRUE and FALSE match in any case, but a leading space spoils them.
TEST(Values, TruthOfNumbersTextsAndBooleans) {
  struct Case {
    SSheet_Value value;
    int ok;
    int32_t result;
  };
  Str t27("2.7");
  Str t09("0.9");
  Str t05("0.5");
  Str spacedTrue(" TRUE");
  Str lowerTrue("true");
  Str falseWord("FaLsE");
  Str none("");
  Str other("yes");
  const Case cases[] = {
      {integer(0), 1, 0},    {integer(-3), 1, 1},       {number(0.25), 1, 1},    {number(1e-16), 1, 0},
      {number(3e-16), 1, 1}, {boolean(1), 1, 1},        {t27.value, 1, 1},       {t09.value, 1, 0},
      {t05.value, 1, 0},     {spacedTrue.value, 0, -1}, {lowerTrue.value, 1, 1}, {falseWord.value, 1, 0},
      {none.value, 0, -1},   {other.value, 0, -1},      {error(7), 0, -1},       {empty(), 0, -1},
  };
  for (const Case &c : cases) {
    // -1 is neither truth value, so the rows that expect it show that a refused value leaves the
    // result untouched.
    int32_t out = -1;
    EXPECT_EQ(SSheet_Value_getBoolValue(&c.value, &out), c.ok) << textOf(c.value);
    EXPECT_EQ(out, c.result) << textOf(c.value);
  }
  int32_t out = -1;
  EXPECT_EQ(SSheet_parseStringForBool(u"", &out), 0);
  // The whole text has to be the word; a matching beginning is not enough.
  EXPECT_EQ(SSheet_parseStringForBool(u"TRUEX", &out), 0);
  EXPECT_EQ(SSheet_parseStringForBool(u"tRUE", &out), 1);
  EXPECT_EQ(out, 1);
}

TEST(Values, TextsOfValues) {
  Str s("as is");
  // Written as a subtraction because 2147483648 does not fit in an int, so the lowest value has no
  // plain literal.
  EXPECT_EQ(textOf(integer(-2147483647 - 1)), "-2147483648");
  // The sum is 0.30000000000000004 as a double; the text keeps fewer digits and shows 0.3.
  EXPECT_EQ(textOf(number(0.1 + 0.2)), "0.3");
  EXPECT_EQ(textOf(number(1e300)), "1e+300");
  EXPECT_EQ(textOf(boolean(1)), "TRUE");
  EXPECT_EQ(textOf(boolean(0)), "FALSE");
  EXPECT_EQ(textOf(s.value), "as is");
  // A DirectNumber has no text form, although SSheet_Value_getIntValue does convert one.
  EXPECT_EQ(textOf(number(5, SSheet_ValueKind_DirectNumber)), "<none>");
  EXPECT_EQ(textOf(error(7)), "<none>");
  EXPECT_EQ(textOf(empty()), "<none>");
  // Both the narrow and the wide number texts are allocated and belong to the caller.
  char *eight = SSheet_doubleToString(123456789.125);
  EXPECT_STREQ(eight, "123456789.125");
  Pal_Mem_free(eight);
  char16_t *wide = SSheet_doubleToText(-2.5e-7);
  EXPECT_EQ(qz_test::utf8(wide), "-2.5e-07");
  Pal_Mem_free(wide);
  SSheet_Value e = {};
  ASSERT_EQ(SSheet_Value_createEmptyString(&e), 0);
  EXPECT_EQ(e.kind, uint32_t{SSheet_ValueKind_String});
  EXPECT_EQ(textOf(e), "");
  SSheet_Value_finalise(&e);
}

// The margin grows with the operands. Near 1 a difference of 2e-16 is equal and 1e-15 is not,
// while 1e-20 and 2e-20 stay apart despite their tiny difference. Neighbouring doubles near 1e20
// are 16384 apart, so one step is equal and four steps, 65536, are not. Infinities need care,
// since a margin scaled by infinity would swallow any difference.
TEST(Values, NumbersCompareWithinAMarginRelativeToTheirSize) {
  struct Case {
    SSheet_Value a;
    SSheet_Value b;
    int result;
  };
  const Case cases[] = {
      {integer(1), number(1.0000000000000002), SSheet_Compare_Equal},
      {integer(1), number(1.000000000000001), SSheet_Compare_Less},
      {number(1e-20), number(2e-20), SSheet_Compare_Less},
      {number(2e-20), number(1e-20), SSheet_Compare_Greater},
      {number(1e20), number(1e20 + 16384), SSheet_Compare_Equal},
      {number(1e20), number(1e20 + 65536), SSheet_Compare_Less},
      {number(0), number(-0.0), SSheet_Compare_Equal},
      {number(INFINITY), number(1), SSheet_Compare_Greater},
      {number(-INFINITY), number(INFINITY), SSheet_Compare_Less},
      {integer(3), integer(2), SSheet_Compare_Greater},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SSheet_Value_compare(&c.a, &c.b), c.result)
        << SSheet_Value_getValue(&c.a) << " " << SSheet_Value_getValue(&c.b);
}

// Texts compare without regard to case, accented letters included, and a text that is the
// beginning of another is less. Booleans are either equal or not comparable; they have no order.
// Different kinds do not compare here, unlike the integer and number pairs of the previous test.
// Errors and DirectNumbers do not even compare equal to themselves.
TEST(Values, OtherKindsCompareByTheirOwnRules) {
  Str abc("abc");
  Str ABC("ABC");
  Str abd("abd");
  Str ab("ab");
  Str latin("\xc3\xa9t\xc3\xa9");  // lower-case e acute
  Str LATIN("\xc3\x89T\xc3\x89");
  SSheet_Value noText = {};
  noText.kind = SSheet_ValueKind_String;
  const SSheet_Value direct = number(1, SSheet_ValueKind_DirectNumber);
  EXPECT_EQ(SSheet_Value_compare(&abc.value, &ABC.value), SSheet_Compare_Equal);
  EXPECT_EQ(SSheet_Value_compare(&abd.value, &abc.value), SSheet_Compare_Greater);
  EXPECT_EQ(SSheet_Value_compare(&ab.value, &abc.value), SSheet_Compare_Less);
  EXPECT_EQ(SSheet_Value_compare(&latin.value, &LATIN.value), SSheet_Compare_Equal);
  EXPECT_EQ(SSheet_Value_compare(&abc.value, &noText), SSheet_Compare_NotComparable);
  SSheet_Value t = boolean(1), f = boolean(0), n = integer(1), e1 = empty(), e2 = empty();
  EXPECT_EQ(SSheet_Value_compare(&t, &f), SSheet_Compare_NotComparable);
  EXPECT_EQ(SSheet_Value_compare(&t, &t), SSheet_Compare_Equal);
  EXPECT_EQ(SSheet_Value_compare(&abc.value, &n), SSheet_Compare_NotComparable);
  EXPECT_EQ(SSheet_Value_compare(&t, &n), SSheet_Compare_NotComparable);
  EXPECT_EQ(SSheet_Value_compare(&e1, &e2), SSheet_Compare_Equal);
  EXPECT_EQ(SSheet_Value_compare(&direct, &direct), SSheet_Compare_NotComparable);
  SSheet_Value err = error(7);
  EXPECT_EQ(SSheet_Value_compare(&err, &err), SSheet_Compare_NotComparable);
}

TEST(Values, TextArgumentsBecomeNumbersOrStopTheCall) {
  Str a(" 1,234.5 ");
  Str b("2e1");
  // SSheet_areParamsText changes the array in place. These are struct copies, so a.value remains a
  // string and can be used again below.
  SSheet_Value args[3] = {a.value, integer(4), b.value};
  ASSERT_EQ(SSheet_areParamsText(args, 3), 0);
  EXPECT_EQ(args[0].kind, uint32_t{SSheet_ValueKind_Number});
  // Surrounding spaces and the thousands comma are accepted, so " 1,234.5 " becomes 1234.5.
  EXPECT_EQ(args[0].scalar.number, 1234.5);
  EXPECT_EQ(args[1].scalar.integer, 4);
  EXPECT_EQ(args[2].scalar.number, 20.0);
  Str bad("12abc");
  SSheet_Value mixed[2] = {bad.value, a.value};
  EXPECT_EQ(SSheet_areParamsText(mixed, 2), ssheet_err::kValue);
  EXPECT_EQ(mixed[1].kind, uint32_t{SSheet_ValueKind_String}) << "the first bad text stops the call";

  SSheet_Value i = integer(1), d = number(2), direct = number(2, SSheet_ValueKind_DirectNumber);
  EXPECT_EQ(SSheet_parametersAreNumbers(&i, &d), 1);
  // A DirectNumber does not count as a number in this check, although it holds a double.
  EXPECT_EQ(SSheet_parametersAreNumbers(&i, &direct), 0);
  Str none("");
  SSheet_Value noText = {};
  noText.kind = SSheet_ValueKind_String;
  SSheet_Value e = empty();
  // An empty text counts as empty just as the Empty kind does, and both arguments have to pass.
  EXPECT_EQ(SSheet_parametersAreEmpty(&e, &none.value), 1);
  EXPECT_EQ(SSheet_parametersAreEmpty(&e, &noText), 0) << "a string without text is not empty";
  EXPECT_EQ(SSheet_parametersAreEmpty(&e, &i), 0);
}

}  // namespace
