// Engine error codes, BIFF error numbers and the error texts.
#include <gtest/gtest.h>

#include <string>

#include "ssheet/errors.h"

namespace {

TEST(ErrorCodes, EngineCodesAndBiffNumbersMapBothWays) {
  struct Case {
    long code;
    int32_t biff;
    const char *text;
  };
  const Case cases[] = {
      {0x6704, 0, "#NULL!"},  {0x6706, 7, "#DIV/0!"}, {0x6701, 15, "#VALUE!"}, {0x6702, 23, "#REF!"},
      {0x6700, 29, "#NAME?"}, {0x6703, 36, "#NUM!"},  {0x6705, 42, "#N/A"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SSheet_Error_toBiff(c.code), c.biff) << c.text;
    EXPECT_EQ(SSheet_Error_fromBiff(c.biff), c.code) << c.text;
    EXPECT_STREQ(SSheet_Error_getBoolErr(c.biff), c.text);
    EXPECT_EQ(SSheet_Error_getBoolErrCode(c.text), c.biff) << c.text;
  }
  // Codes that are never stored, and any other, show #NAME?; numbers outside the table read as #VALUE!.
  for (long code : {0x6707L, 0x670AL, 0x670DL, 1L, 0L}) EXPECT_EQ(SSheet_Error_toBiff(code), 29) << code;
  for (int32_t biff : {1, 99, -1, 255}) EXPECT_EQ(SSheet_Error_fromBiff(biff), ssheet_err::kValue) << biff;
}

TEST(ErrorTexts, LookUpsFollowTheirOrdersAndDefaults) {
  EXPECT_STREQ(SSheet_Error_getBoolErr(99), "#NULL!");
  EXPECT_EQ(SSheet_Error_getBoolErrCode("#DIV/0!+1"), 7) << "the text only has to start with the error";
  EXPECT_EQ(SSheet_Error_getBoolErrCode("#BAD"), 0);
  EXPECT_EQ(SSheet_Error_getBoolErrCode(""), 0);
  EXPECT_EQ(SSheet_Error_getBoolErrCode(nullptr), 255);

  const SSheet_BoolErr *e = SSheet_Error_getBoolErrFromString(u"#N/A");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->text, "#N/A");
  EXPECT_EQ(e->code, 42);
  // Only the whole text matches; anything else is the #NULL! entry.
  for (const char16_t *other : {u"#N/A ", u"#n/a", u"", u"#NULL!"}) {
    e = SSheet_Error_getBoolErrFromString(other);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->text, "#NULL!");
    EXPECT_EQ(e->code, 0);
  }
  EXPECT_EQ(SSheet_Error_getBoolErrFromString(nullptr), nullptr);
}

}  // namespace
