// Input-format masks: the mask grammar, the counts, required entries and the Latin-1 classes.
#include <gtest/gtest.h>

#include <string>

#include "edr/style.h"
#include "markup/formatdata.h"
#include "pal/mem.h"

namespace {

// Equal to neither property value, so the mask alone decides about empty input.
constexpr uint16_t kUnset = 0;
constexpr uint16_t kFalse = Edr_Style_PropertyValue_False;
constexpr uint16_t kTrue = Edr_Style_PropertyValue_True;

// Whether the input fits the mask; a null input stands for an absent one.
int valid(const char16_t *mask, const char16_t *input, uint16_t required = kUnset) {
  // Starts as null so that a failed create, which is reported but does not stop the test, still
  // leaves something validateInput and destroy accept.
  Xhtml_FormatData *record = nullptr;
  EXPECT_EQ(Xhtml_FormatData_create(mask, required, &record), 0);
  int answer = Xhtml_FormatData_validateInput(&record, input);
  Xhtml_FormatData_destroy(record);
  return answer;
}

TEST(FormatMask, Validation) {
  // A null input is listed beside the empty one because both must give the same answer for "N"
  // under each required setting.
  struct Case {
    const char16_t *mask;
    const char16_t *input;
    uint16_t required;
    int expected;
  };
  // A count is an upper limit: "3N" takes "1", while "NNN" refuses "12" because each plain letter
  // needs its character. The mask with twenty nines checks that a huge count is capped instead of
  // overflowing. U+0085 and U+0100 have no class, so even "M" refuses them.
  const Case cases[] = {
      {u"NNN", u"123", kUnset, 1},
      {u"NNN", u"12", kUnset, 0},
      {u"NNN", u"1234", kUnset, 0},
      {u"NNN", u"12a", kUnset, 0},
      {u"3N", u"", kUnset, 1},
      {u"3N", u"1", kUnset, 1},
      {u"3N", u"123", kUnset, 1},
      {u"3N", u"1234", kUnset, 0},
      {u"3N", u"", kTrue, 0},
      {u"12N", u"123456789012", kUnset, 1},
      {u"12N", u"1234567890123", kUnset, 0},
      {u"*a", u"", kUnset, 1},
      {u"*a", u"lower, case!", kUnset, 1},
      {u"*a", u"lower Case", kUnset, 0},
      // A "*" count keeps the letter until the input ends: no character is left for the N.
      {u"*aN", u"ab1", kUnset, 0},
      {u"A\\-NN", u"B-12", kUnset, 1},
      {u"A\\-NN", u"B+12", kUnset, 0},
      {u"A\\-NN", u"B-", kUnset, 0},
      {u"N", u"", kFalse, 1},
      {u"N", u"", kUnset, 0},
      {u"N", u"", kTrue, 0},
      {u"N", nullptr, kTrue, 0},
      {u"N", nullptr, kFalse, 1},
      {u"N", nullptr, kUnset, 0},
      {u"-", u"", kFalse, 0},
      {u"-", u"1", kUnset, 0},
      {u"N-", u"1", kUnset, 0},
      {u"a", u"\u00e9", kUnset, 1},
      {u"x", u"\u00e9", kUnset, 1},
      {u"M", u"\u00e9", kUnset, 1},
      {u"A", u"\u00e9", kUnset, 0},
      {u"A", u"\u00c9", kUnset, 1},
      {u"A", u"\u00d7", kUnset, 1},
      {u"N", u"\u00d7", kUnset, 0},
      {u"M", u"\u0100", kUnset, 0},
      {u"m", u"\u4e00", kUnset, 0},
      {u"*M", u"ok\u0100", kUnset, 0},
      {u"M", u"\u0085", kUnset, 0},
      {u"n", u" ", kUnset, 1},
      {u"X", u"x", kUnset, 0},
      {u"<any>N", u"q7", kUnset, 1},
      {u"<any>N", u"\u01007", kUnset, 0},
      {u"<open", u"q", kUnset, 0},
      {u"<open", u"", kFalse, 0},
      {u"N\\", u"1", kUnset, 0},
      {u"", u"", kUnset, 1},
      {u"", u"1", kUnset, 0},
      {u"99999999999999999999N", u"12", kUnset, 1},
  };
  for (const Case &c : cases) {
    // Copied only to print the mask in a failure message. The input may be null, so the message
    // just says whether one was given.
    std::u16string m = c.mask;
    EXPECT_EQ(valid(c.mask, c.input, c.required), c.expected)
        << std::string(m.begin(), m.end()) << " / " << (c.input == nullptr ? "absent" : "given") << " "
        << c.required;
  }
}

TEST(FormatMask, RecordsWithoutMask) {
  EXPECT_EQ(Xhtml_FormatData_validateInput(nullptr, u"x"), 1);
  Xhtml_FormatData *none = nullptr;
  EXPECT_EQ(Xhtml_FormatData_validateInput(&none, u"x"), 1);
  // Without a mask there is nothing to check, so even a required entry passes.
  EXPECT_EQ(valid(nullptr, u"anything", kTrue), 1);
  Xhtml_FormatData_destroy(nullptr);
}

TEST(FormatMask, FormatSpec) {
  struct Case {
    uint16_t required;
    int32_t kind;
  };
  // The kinds are 0 for unset, 1 for false and 2 for true; the mask must come back unchanged in
  // each case.
  for (const Case &c : {Case{kUnset, 0}, Case{kFalse, 1}, Case{kTrue, 2}}) {
    Xhtml_FormatData *record = nullptr;
    ASSERT_EQ(Xhtml_FormatData_create(u"3N", c.required, &record), 0);
    // -1 is none of the expected kinds, so a kind that was never written fails the comparison.
    int32_t kind = -1;
    char16_t *mask = nullptr;
    EXPECT_EQ(Xhtml_FormatData_getFormatSpec(&record, &kind, &mask), 0);
    EXPECT_EQ(kind, c.kind);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(std::u16string(mask), u"3N");
    // The mask handed out is a copy that the caller must free; destroying the record frees only
    // the record's own.
    Pal_Mem_free(mask);
    Xhtml_FormatData_destroy(record);
  }
  Xhtml_FormatData *none = nullptr;
  int32_t kind = 7;
  // Any non-null address serves as a marker here and is never read through. A null record must
  // answer 0 and leave both outputs as they were.
  char16_t *mask = reinterpret_cast<char16_t *>(&kind);
  EXPECT_EQ(Xhtml_FormatData_getFormatSpec(&none, &kind, &mask), 0);
  EXPECT_EQ(kind, 7);
  EXPECT_EQ(mask, reinterpret_cast<char16_t *>(&kind));
}

// Checks the edges of the ranges. U+00D7 and U+00F7 sit among the letters but are punctuation,
// U+00DE is the last upper-case character and U+00DF the first lower-case one. U+007F and U+009F
// border the gap that has no class.
TEST(FormatMask, Latin1Classes) {
  EXPECT_EQ(Markup_charClass(u'\u00d7'), Markup_Class_Punct);
  EXPECT_EQ(Markup_charClass(u'\u00f7'), Markup_Class_Punct);
  EXPECT_EQ(Markup_charClass(u'\u00df'), Markup_Class_Lower);
  EXPECT_EQ(Markup_charClass(u'\u00de'), Markup_Class_Upper);
  EXPECT_EQ(Markup_charClass(u'\u00a0'), Markup_Class_Space);
  EXPECT_EQ(Markup_charClass(u'\u007f'), 0);
  EXPECT_EQ(Markup_charClass(u'\u009f'), 0);
  EXPECT_EQ(Markup_charClass(u'\u00a1'), Markup_Class_Punct);
  EXPECT_EQ(Markup_charClass(u'\u000b'), Markup_Class_Space);
  EXPECT_EQ(Markup_charClass(u'`'), Markup_Class_Punct);
}

}  // namespace
