// COUNTIF and SUMIF: the criteria texts with their comparisons, words and numbers, the walk over the range
// and the sum range matched by walk position.
#include <gtest/gtest.h>

#include <string>

#include "interpreter_fixture.h"

namespace {

class Criteria : public sstest::Sheets {
 protected:
  double count(const std::string &criteria) {
    sstest::Evaluation e = eval("COUNTIF(A1:A6," + criteria + ")");
    EXPECT_EQ(e.err, 0) << criteria;
    EXPECT_EQ(e.kind, SSheet_ValueKind_Integer) << criteria;
    EXPECT_EQ(e.format, 0) << criteria;
    return e.number;
  }
};

TEST_F(Criteria, CountIfCriteria) {
  // A1 5, A2 the text "abc", A3 an empty cell, A4 TRUE, A5 0.05, A6 missing.
  number("A1", 5);
  text("A2", "abc");
  blank("A3");
  boolean("A4", true);
  number("A5", 0.05);
  const struct {
    const char *criteria;
    double count;
  } cases[] = {
      {"\"<>5\"", 5},  // every cell but the 5: the text too, and the empty and missing ones
      {"\">5\"", 0},   // a text is never compared with a number
      {"\">=5\"", 1}, {"\"<5\"", 1},   {"\"<=0.05\"", 1}, {"\"=5\"", 1},   {"\"\"", 2},  // the empty and the missing
                                                                                         // cell
      {"\"=\"", 2},   {"\"true\"", 1}, {"\"5%\"", 1},     {"\"5 %\"", 1},  {"\" 5\"", 1},    {"5", 1},
      {"\"a*\"", 1},  {"\"?bc\"", 1},  {"\"ABC\"", 1},    {"\"=abc\"", 1}, {"\"<>abc\"", 5}, {"\"5x\"", 0},
      {"TRUE", 1},    {"\"<>\"", 4},   {"\">a\"", 1},     {"\"<b\"", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(count(c.criteria), c.count) << c.criteria;
}

TEST_F(Criteria, CountIfNeedsAnArea) {
  EXPECT_EQ(eval("COUNTIF(5,5)").err, ssheet_err::kValue);
  error("B1", "#N/A");
  number("B2", 1);
  error("C9", "#N/A");
  sstest::Evaluation e = eval("COUNTIF(B1:B2,C9)");
  EXPECT_EQ(e.err, 0) << "an error criteria matches the same error";
  EXPECT_EQ(e.number, 1);
}

TEST_F(Criteria, SumIfByWalkPosition) {
  number("A1", 1);
  number("A2", -2);
  number("A3", 3);
  number("C1", 10);
  number("C2", 20);
  number("C3", 30);
  number("D1", 100);
  number("E1", 1000);
  sstest::Evaluation e = eval("SUMIF(A1:A3,\">0\",C1:C3)");
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 40);
  EXPECT_EQ(e.format, 0);
  // The sum range lies across a row: its walk positions, not its rows, pair it with the range.
  e = eval("SUMIF(A1:A3,\">0\",C1:E1)");
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 1010);
  EXPECT_EQ(eval("SUMIF(A1:A3,\">0\")").number, 4);
  EXPECT_EQ(eval("SUMIF(A1:A3,\"<0\",C1:C2)").number, 20);
  EXPECT_EQ(eval("SUMIF(A1:A3,1,C1)").number, 10) << "a one-cell sum range is the area of that cell";
  EXPECT_EQ(eval("SUMIF(A1:A3,3,C1)").number, 0) << "which has no sum value at the third position";
  blank("G1");
  EXPECT_EQ(eval("SUMIF(A1:A3,3,G1:G2)").number, 0) << "no sum value at the matching position";
  error("F3", "#DIV/0!");
  EXPECT_EQ(eval("SUMIF(A1:A3,3,F1:F3)").err, ssheet_err::kDivideByZero) << "an error summed ends the formula";
  EXPECT_EQ(eval("SUMIF(5,\">0\")").err, ssheet_err::kValue) << "no area";
}

// A single cell as the range (or sum range) is read as a one-cell area, on this sheet or another.
TEST_F(Criteria, OneCellRanges) {
  number("A1", 5);
  boolean("B1", true);
  number("C1", 7);
  CompactTable *other = addSheet(u"Other");
  boolean("B2", true, other);
  number("C2", 9, 0, other);
  const struct {
    const char *formula;
    double value;
  } cases[] = {
      {"SUMIF(A1,\">0\")", 5},
      {"SUMIF(A1,\"<0\")", 0},
      {"SUMIF(B1,TRUE,C1)", 7},
      {"SUMIF(B1,FALSE,C1)", 0},
      {"SUMIF(B1,TRUE,C1)+SUMIF(B1,TRUE,A1)", 12},
      {"SUMIF(Other!B2,TRUE,Other!C2)", 9},
      {"SUMIF(Other!B2,TRUE,C1)+SUMIF(B1,TRUE,Other!C2)", 16},
      {"SUMIF(A1:A2,A1,C1)", 7},
      {"COUNTIF(A1,5)", 1},
      {"COUNTIF(A1,\">5\")", 0},
      {"SUM(A1:A2)+COUNTIF(B1,TRUE)", 6},
      {"COUNTIF(Other!B2,TRUE)", 1},
  };
  for (const auto &c : cases) {
    const sstest::Evaluation e = eval(c.formula);
    EXPECT_EQ(e.err, 0) << c.formula;
    EXPECT_EQ(e.number, c.value) << c.formula;
  }
}

}  // namespace
