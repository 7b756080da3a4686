// The counting and descriptive statistics functions, evaluated from formula text over a small grid, and
// their kernels called directly.
#include <gtest/gtest.h>

#include "interpreter_fixture.h"
#include "ssheet/stats.h"

namespace {

// Evaluates statistics formulas over a small fixed grid and compares the shown results with
// expected texts, then calls one handler and the kernels without any formula. SetUp runs the base
// set-up and then writes the cells that the formula tables share, so a changed cell can alter
// several tables. The tables pin how omitted arguments, missing cells, empty cells, texts and
// errors are counted by the different functions.
class StatsFunctions : public sstest::Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    // A1:A3 hold 1, a missing cell and 3; B1:B2 the texts 4 and x; C1:C3 only missing cells; D1 TRUE;
    // E1:E3 1, an empty cell and an empty text.
    number("A1", 1);
    number("A3", 3);
    text("B1", "4");
    text("B2", "x");
    boolean("D1", true);
    number("E1", 1);
    blank("E2");
    text("E3", "");
    // COUNT passes over this error, while COUNTA counts it as a value.
    error("F1", "#N/A");
  }
};

// An omitted argument counts as 0, so AVERAGE(1,,3) is 4 / 3, but a missing cell is left out, so
// A1:A3 averages 4 / 2. With an even count MEDIAN takes the mean of the middle two: (2 + 3) / 2 =
// 2.5.
TEST_F(StatsFunctions, Averages) {
  checkShown({
      {"AVERAGE(1,,3)", "1.33333333333333"},
      {"AVERAGE(A1:A3)", "2"},
      {"AVERAGE(\"4\",2)", "3"},
      {"AVERAGE(B1,2)", "3"},
      {"AVERAGE(TRUE,3)", "3"},
      {"AVERAGE(D1,3)", "3"},
      {"AVERAGE(C1:C3)", "#DIV/0!"},
      {"AVERAGE({1,2,3})", "2"},
      {"MEDIAN(3,1,2,10)", "2.5"},
      {"MEDIAN(3,1,2)", "2"},
      {"MEDIAN(C1:C3)", "#DIV/0!"},
      {"MODE(1,2,2,3,3)", "2"},
      {"MODE(5,6,7)", "#N/A"},
      {"MODE(C1:C3)", "#DIV/0!"},
      {"MAX(C1:C3)", "0"},
      {"MIN(C1:C3)", "0"},
      {"MAX(A1:A3,-5)", "3"},
      {"MIN(A1:A3,B1)", "1"},
      {"MAX(-2,-1)", "-1"},
  });
}

// For 1, 2, 3, 4 the mean is 2.5 and the squared distances add up to 5; VAR divides by 3 and VARP
// by 4.
TEST_F(StatsFunctions, Spreads) {
  checkShown({
      {"STDEV(5)", "#DIV/0!"},
      {"STDEV(5,C1)", "#DIV/0!"},
      {"STDEV(C1:C3)", "0"},
      {"VAR(5)", "#DIV/0!"},
      {"VARP(5)", "0"},
      {"VARP(C1:C3)", "0"},
      {"STDEVP(\"1\",\"2\")", "#DIV/0!"},
      {"STDEV(\"1\",\"2\")", "0.707106781186548"},
      {"STDEVP(1,2)", "0.5"},
      {"VAR(1,2,3,4)", "1.66666666666667"},
      {"VARP(1,2,3,4)", "1.25"},
  });
}

// In E1:E3 the empty text counts for COUNTA and not for COUNTBLANK, so they give 2 and 1.
TEST_F(StatsFunctions, Counts) {
  checkShown({
      {"COUNT(1,\"2\",\"x\",TRUE)", "2"},
      {"COUNT(A1:A3)", "2"},
      {"COUNT(B1:B2)", "1"},
      {"COUNT(1,,2)", "3"},
      {"COUNT(F1,1)", "1"},
      {"COUNTA(A1:A3)", "2"},
      {"COUNTA(E1:E3)", "2"},
      {"COUNTA(1,F1,\"x\")", "3"},
      {"COUNTBLANK(E1:E3)", "1"},
      {"COUNTBLANK(C1:C3)", "3"},
      {"COUNTBLANK(A1:A3)", "1"},
      {"COUNTBLANK(#REF!)", "#REF!"},
  });
}

TEST(StatsHandlers, CountLeavesOutNumericTextsOfTextFormattedCells) {
  SSheet_Value args[2] = {};
  char16_t two[] = u"2";
  for (SSheet_Value &v : args) {
    v.kind = SSheet_ValueKind_String;
    // Both arguments point at one stack array, so neither may go to SSheet_Value_finalise, which
    // frees the text.
    v.pointer.text = two;
    v.flags = ssheet_value_flag::kFromReference;
  }
  // The two arguments now differ only in this flag, so the count of 1 shows that it alone excludes
  // a text.
  args[1].flags |= ssheet_value_flag::kQuotePrefix;
  SSheet_FunctionCall call = {};
  call.arguments = args;
  call.count = 2;
  SSheet_Value r = {};
  ASSERT_EQ(SSheet_Stats_count(&call, &r), 0);
  EXPECT_EQ(r.scalar.integer, 1);
}

TEST(StatsKernels, CountsThatLeaveAResultUndefined) {
  double values[] = {3, 1, 2};
  // None of the kernels could give -1 for these values, so it shows whether a refused call wrote a
  // result.
  double r = -1;
  EXPECT_EQ(Math_Stats_findAverage(values, 0, &r), ssheet_kernel::kUndefined);
  EXPECT_EQ(Math_Stats_findMedian(values, 0, &r), ssheet_kernel::kUndefined);
  EXPECT_EQ(Math_Stats_findMode(values, 0, &r), ssheet_kernel::kUndefined);
  EXPECT_EQ(Math_Stats_findVar(values, 1, &r), ssheet_kernel::kUndefined);
  EXPECT_EQ(Math_Stats_findStdev(values, 1, &r), ssheet_kernel::kUndefined);
  EXPECT_EQ(r, -1) << "a refused call writes nothing";
  EXPECT_EQ(Math_Stats_findMedian(values, 3, &r), 0);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(values[0], 1) << "the median sorts in place";
  // Values within 2^-52 of each other count as one.
  double near[] = {1, 1 + 1e-17, 2};
  EXPECT_EQ(Math_Stats_findMode(near, 3, &r), 0);
  EXPECT_EQ(r, 1);
}

}  // namespace
