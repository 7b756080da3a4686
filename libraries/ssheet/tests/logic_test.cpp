// The logical and information functions, evaluated from formula text over a small grid.
#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace {

class LogicFunctions : public sstest::Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    // A1 a text, A2 TRUE, A3 1, A4 a number text; C2 an existing cell without value; B1:B3 and D1:D3 missing.
    text("A1", "abc");
    boolean("A2", true);
    number("A3", 1);
    text("A4", "2");
    error("A5", "#N/A");
    error("A6", "#DIV/0!");
    blank("C2");
    number("C3", 4);
  }
};

TEST_F(LogicFunctions, AndOrNot) {
  checkShown({
      {"TRUE()", "TRUE"},
      {"FALSE()", "FALSE"},
      {"AND(TRUE,1)", "TRUE"},
      {"AND(TRUE,0)", "FALSE"},
      {"AND(\"x\")", "#VALUE!"},
      {"AND(\"x\",TRUE)", "#VALUE!"},
      {"AND(A1)", "#VALUE!"},
      {"AND(A1,TRUE)", "TRUE"},
      {"AND(B1:B3)", "#VALUE!"},
      {"AND(B1:B3,A3)", "TRUE"},
      {"AND(1,,1)", "FALSE"},
      {"AND({1,0})", "FALSE"},
      {"OR(\"x\")", "FALSE"},
      {"OR(A1)", "FALSE"},
      {"OR(0,0.5)", "TRUE"},
      {"OR(0,FALSE)", "FALSE"},
      {"OR(B1:B3)", "#VALUE!"},
      {"OR(B1:B3,A2)", "TRUE"},
      {"NOT(0)", "TRUE"},
      {"NOT(1E-17)", "TRUE"},
      {"NOT(2)", "FALSE"},
      {"NOT(\"0\")", "TRUE"},
      {"NOT(\"x\")", "#VALUE!"},
  });
  // AND and OR give #VALUE! as their value rather than failing, and a failing call gives its error as its
  // value, so that a function taking errors sees it; any other function fails with it.
  checkShown({
      {"ISERROR(AND(\"x\"))", "TRUE"},
      {"ISERROR(AND(A1))", "TRUE"},
      {"ISERR(OR(B1:B3))", "TRUE"},
      {"ISERROR(NOT(\"x\"))", "TRUE"},
      {"ISERROR(1/0)", "TRUE"},
      {"ISERR(SQRT(-1))", "TRUE"},
      {"ISERROR(1/0+1)", "TRUE"},
      {"ISNUMBER(1/0)", "FALSE"},
      {"TYPE(1/0)", "16"},
      {"IF(ISERROR(1/0),5,6)", "5"},
      {"1/0+1", "#DIV/0!"},
      {"-(1/0)", "#DIV/0!"},
      {"NOT(1/0)", "#DIV/0!"},
      {"(1/0)+SQRT(-1)", "#DIV/0!"},
      {"IF(1/0,5,6)", "#DIV/0!"},
  });
}

TEST_F(LogicFunctions, IsFunctionsAndType) {
  checkShown({
      {"ISERROR(A5)", "TRUE"},
      {"ISERR(A5)", "FALSE"},
      {"ISERR(A6)", "TRUE"},
      {"ISERROR(1)", "FALSE"},
      {"ISNUMBER(A3)", "TRUE"},
      {"ISNUMBER(A4)", "FALSE"},
      {"ISTEXT(A4)", "TRUE"},
      {"ISTEXT(1)", "FALSE"},
      {"ISBLANK(B1)", "TRUE"},
      {"ISBLANK(C2)", "TRUE"},
      {"ISBLANK(\"\")", "FALSE"},
      {"ISREF(A3)", "TRUE"},
      {"ISREF(1)", "FALSE"},
      {"TYPE(\"a\")", "2"},
      {"TYPE(TRUE)", "4"},
      {"TYPE(B1)", "1"},
      {"TYPE(1.5)", "1"},
      {"TYPE(A6)", "16"},
      {"TYPE(#REF!)", "16"},
      {"TYPE({1,2})", "64"},
  });
}

TEST_F(LogicFunctions, IsFunctionsIntersectAColumnWithTheFormulasRow) {
  // C1:C3 holds a missing cell, an empty one and 4: the formula's row picks one of them.
  checkShown({{"ISBLANK(C1:C3)", "TRUE"}}, "Z1");
  checkShown({{"ISBLANK(C1:C3)", "TRUE"}}, "Z2");
  checkShown({{"ISBLANK(C1:C3)", "FALSE"}}, "Z3");
  checkShown({{"ISBLANK(C1:C3)", "FALSE"}}, "Z4");
  checkShown({{"ISBLANK(B1:C3)", "FALSE"}}, "Z1");
}

}  // namespace
