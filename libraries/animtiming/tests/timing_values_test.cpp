// The parsers of the timing schema's simple types: accepted and refused texts, the result a refusal leaves,
// the range checks after the store, and the enumeration lists.
#include "animtiming/timing_values.h"

#include "pal/mem.h"
#include "pal/memfault.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Held as a long, the parsers' return type, so it compares directly with their results.
constexpr long kBad = Pptx_Err_BadValue;
// Matches no expected value in the integer tables, so a parser that returns without storing fails
// the value check, even on a refusal.
constexpr int32_t kPoison = 0x5A5A5A5A;

// The value is what the field holds after the call whatever the error, so refused rows pin the
// leftover too.
struct IntCase {
  const char *text;
  long err;
  int32_t value;
};

// Takes the untyped entry points, so one table form serves signed and unsigned parsers; an
// unsigned result is read back through int32_t, which turns 4294967295 into -1.
void checkInts(long (*parse)(void *, const char *), std::initializer_list<IntCase> cases) {
  for (const IntCase &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // Poisoned afresh for each case, so a result left by the previous row cannot satisfy this one.
    int32_t field = kPoison;
    EXPECT_EQ(parse(&field, c.text), c.err);
    EXPECT_EQ(field, c.value);
  }
}

TEST(TimingValues, Booleans) {
  // Only the single digits pass. A refusal stores 0, just as "0" does, so the return code alone
  // tells them apart.
  checkInts(Pptx_vParseBoolean, {{"1", 0, 1},
                                 {"0", 0, 0},
                                 {"true", kBad, 0},
                                 {"false", kBad, 0},
                                 {"", kBad, 0},
                                 {"01", kBad, 0},
                                 {" 1", kBad, 0}});
  int32_t typed = kPoison;
  EXPECT_EQ(Pptx_parseBoolean(&typed, "1"), 0);
  EXPECT_EQ(typed, 1);
}

TEST(TimingValues, SignedAndUnsignedNumbers) {
  // Unlike a boolean, an empty number is accepted as 0. A leading blank or plus sign passes, but
  // trailing text refuses the whole: "5x" leaves 0, not 5.
  checkInts(
      Pptx_vParseInt,
      {{"42", 0, 42}, {"-7", 0, -7}, {" +3", 0, 3}, {"", 0, 0}, {"5x", kBad, 0}, {"x", kBad, 0}, {"1.5", kBad, 0}});
  // These four must agree on one table: "4294967295" and "-1" both store the bits 0xFFFFFFFF, and
  // a trailing blank is refused.
  for (auto parse : {Pptx_vParseUnsignedInt, Pptx_vParseStShapeId, Pptx_vParseStIndex, Pptx_vParseStTlTimeNodeId}) {
    checkInts(parse, {{"4294967295", 0, -1}, {"-1", 0, -1}, {"12", 0, 12}, {"", 0, 0}, {"12 ", kBad, 0}});
  }
  uint32_t typed = 1;
  EXPECT_EQ(Pptx_parseStShapeId(&typed, "4099"), 0);
  EXPECT_EQ(typed, 4099u);
}

TEST(TimingValues, Percentages) {
  // A percent sign scales by 1000, so "50%" and "50000" both give 50000. Exactly one sign is
  // allowed, with a number before it.
  checkInts(Pptx_vParseStPercentage, {{"-25000", 0, -25000},
                                      {"50%", 0, 50000},
                                      {"50000", 0, 50000},
                                      {"", 0, 0},
                                      {"5x", kBad, 0},
                                      {"50%%", kBad, 0},
                                      {"%", kBad, 0},
                                      {"-5%", 0, -5000}});
  // The range checks come after the store: a refused number stays in the field.
  checkInts(Pptx_vParseStPositiveFixedPercentage, {{"100000", 0, 100000},
                                                   {"0", 0, 0},
                                                   {"100001", kBad, 100001},
                                                   {"-1", kBad, -1},
                                                   {"120000", kBad, 120000},
                                                   {"5x", kBad, 0}});
}

TEST(TimingValues, Angles) {
  // Both limits are inclusive. One past either is refused yet stays stored, while text that is no
  // number leaves 0.
  checkInts(Pptx_vParseStAngle, {{"21600000", 0, 21600000},
                                 {"-21600000", 0, -21600000},
                                 {"21600001", kBad, 21600001},
                                 {"-21600001", kBad, -21600001},
                                 {"9d", kBad, 0}});
}

TEST(TimingValues, Times) {
  struct Case {
    long (*parse)(void *, const char *);
    const char *text;
    long err;
    // 1 for "indefinite"; 0 for a number and also after a refusal.
    uint32_t state;
    uint32_t number;
  };
  // The animate value time adds a range of 0 to 100000 that the plain time lacks. Its "-1" is
  // refused after the store, so the unsigned number reads 0xFFFFFFFF.
  const Case cases[] = {
      {Pptx_vParseStTlTime, "indefinite", 0, 1, 77},  // the number word is left alone
      {Pptx_vParseStTlTime, "500", 0, 0, 500},
      {Pptx_vParseStTlTime, "0.5", kBad, 0, 0},
      {Pptx_vParseStTlTime, "", 0, 0, 0},
      {Pptx_vParseStTlTime, "Indefinite", kBad, 0, 0},
      {Pptx_vParseStTlTimeAnimateValueTime, "indefinite", 0, 1, 77},
      {Pptx_vParseStTlTimeAnimateValueTime, "100000", 0, 0, 100000},
      {Pptx_vParseStTlTimeAnimateValueTime, "100001", kBad, 0, 100001},
      {Pptx_vParseStTlTimeAnimateValueTime, "-1", kBad, 0, 0xFFFFFFFFu},
      {Pptx_vParseStTlTimeAnimateValueTime, "5x", kBad, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects state 9, so the state must be written every time; 77 may survive only where
    // the text is "indefinite".
    Pptx_Time t{9, 77};
    EXPECT_EQ(c.parse(&t, c.text), c.err);
    EXPECT_EQ(t.state, c.state);
    EXPECT_EQ(t.number, c.number);
  }
}

TEST(TimingValues, StringsAreOwnedCopies) {
  // Not a valid block: the parser must overwrite the old pointer without reading or freeing it.
  char *s = reinterpret_cast<char *>(1);
  const char *text = "style.visibility";
  // Stops the test on failure, since the lines below read and free through the pointer.
  ASSERT_EQ(Pptx_vParseString(&s, text), 0);
  EXPECT_NE(s, text);
  EXPECT_STREQ(s, text);
  // The copy belongs to the caller. The pointer now dangles, so the null expected below must come
  // from the failing call itself.
  Pal_Mem_free(s);
  Pal_MemFault_arm(1);
  long err = Pptx_parseString(&s, text);
  // Disarmed before the checks, so the fault does not reach later allocations.
  Pal_MemFault_disarm();
  EXPECT_EQ(err, 1);
  EXPECT_EQ(s, nullptr);
}

TEST(TimingValues, EnumerationsArePositionsComparedExactly) {
  struct Case {
    long (*parse)(void *, const char *);
    const char *text;
    // The name's position in its list, counted from 0, or 0xFFFFFFFF when nothing matches.
    // "remove" is 0 and "hold" 2, so reordering a list changes stored values.
    uint32_t value;
  };
  const Case cases[] = {
      {Pptx_vParseStTlTimeNodeFillType, "hold", 2},
      {Pptx_vParseStTlTimeNodeFillType, "Hold", 0xFFFFFFFFu},
      {Pptx_vParseStTlTimeNodeFillType, "", 0xFFFFFFFFu},
      {Pptx_vParseStTlTimeNodeFillType, "remove", 0},
      {Pptx_vParseStTlTimeNodeFillType, "transition", 3},
      {Pptx_vParseStIterateType, "lt", 2},
      {Pptx_vParseStTlAnimateBehaviorCalcMode, "fmla", 2},
      {Pptx_vParseStTlAnimateBehaviorValueType, "clr", 2},
      {Pptx_vParseStTlAnimateColorDirection, "ccw", 1},
      {Pptx_vParseStTlAnimateColorSpace, "hsl", 1},
      {Pptx_vParseStTlAnimateEffectTransition, "none", 2},
      {Pptx_vParseStTlAnimateMotionBehaviorOrigin, "layout", 1},
      {Pptx_vParseStTlAnimateMotionPathEditMode, "fixed", 1},
      {Pptx_vParseStTlBehaviorAccumulateType, "always", 1},
      {Pptx_vParseStTlBehaviorAdditiveType, "none", 4},
      {Pptx_vParseStTlBehaviorOverrideType, "childStyle", 1},
      {Pptx_vParseStTlBehaviorTransformType, "img", 1},
      {Pptx_vParseStTlCommandType, "verb", 2},
      {Pptx_vParseStTlDiagramBuildType, "cust", 16},
      {Pptx_vParseStTlDiagramBuildType, "ccwOut", 10},
      {Pptx_vParseStTlNextActionType, "seek", 1},
      {Pptx_vParseStTlOleChartBuildType, "categoryEl", 4},
      {Pptx_vParseStTlParaBuildType, "whole", 3},
      {Pptx_vParseStTlPreviousActionType, "skipTimed", 1},
      {Pptx_vParseStTlTimeNodeMasterRelation, "nextClick", 2},
      {Pptx_vParseStTlTimeNodePresetClassType, "mediacall", 5},
      {Pptx_vParseStTlTimeNodeRestartType, "never", 2},
      {Pptx_vParseStTlTimeNodeSyncType, "locked", 1},
      {Pptx_vParseStTlTimeNodeType, "tmRoot", 8},
      {Pptx_vParseStTlTimeNodeType, "mainSeq", 3},
      {Pptx_vParseStTlTriggerEvent, "onStopAudio", 10},
      {Pptx_vParseStTlTriggerEvent, "onclick", 0xFFFFFFFFu},
      {Pptx_vParseStTlTriggerRuntimeNode, "all", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t v = 12345;
    // An unknown name is no error: "Hold" also returns 0, and only the stored value shows the
    // mismatch.
    EXPECT_EQ(c.parse(&v, c.text), 0);
    EXPECT_EQ(v, c.value);
  }
  uint32_t typed = 0;
  EXPECT_EQ(Pptx_parseStTlTriggerEvent(&typed, "onBegin"), 0);
  EXPECT_EQ(typed, 0u);
}

}  // namespace
