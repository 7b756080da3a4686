// The financial functions, evaluated from formula text, and their kernels called directly.
#include <gtest/gtest.h>

#include <cmath>

#include "interpreter_fixture.h"
#include "ssheet/finance.h"

namespace {

// Evaluates the financial functions against results worked out by hand or in closed form, then
// calls the rate-finding kernels directly for failures that formulas show only as cell errors. The
// cells filled before each test serve as cash flows, and text among them must be skipped. Results
// found by iteration get a wider tolerance than those from a formula.
class FinanceFunctions : public sstest::Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    // A1:A5 -100, 50, -20, 60 and a text: cash flows with a gap the numeric-only rule skips.
    number("A1", -100);
    number("A2", 50);
    number("A3", -20);
    number("A4", 60);
    text("A5", "x");
    // C1:C3 -100, 60 and 60; D1:D2 100 and 50.
    number("C1", -100);
    number("C2", 60);
    number("C3", 60);
    number("D1", 100);
    number("D2", 50);
  }
  // A formula error is recorded but does not stop the test, so the returned number may then be
  // meaningless.
  double value(const char *formula) {
    const sstest::Evaluation e = eval(formula);
    EXPECT_EQ(e.err, 0) << formula;
    return e.number;
  }
};

TEST_F(FinanceFunctions, TimeValueOfMoney) {
  // The payment that clears 100 over two periods at 10% is 100 * 0.1 * 1.21 / 0.21 = 1210/21,
  // about 57.62, negative because it is paid out. Paying at the start of each period divides it by
  // 1.1.
  const double payment = -1210.0 / 21;
  EXPECT_NEAR(value("PMT(0.1,2,100)"), payment, 1e-9);
  EXPECT_NEAR(value("PMT(0.1,2,100,0,1)"), payment / 1.1, 1e-9);
  checkShown({
      {"PMT(0,4,100)", "-25"},
      {"PMT(0.1,0,100)", "#DIV/0!"},
      {"PMT(-1,2.5,100)", "#NUM!"},
      {"PMT(0,0,100)", "#DIV/0!"},
      {"FV(0,3,-10)", "30"},
      {"NPER(0,0,100)", "#DIV/0!"},
      {"NPER(0.1,0,100)", "#NUM!"},
      {"RATE(0,-10,100)", "#NUM!"},
      {"RATE(10,0,-100,0)", "-1"},
      {"PV(-1,0,1)", "#NUM!"},
      {"PV(-1,2,1)", "#DIV/0!"},
      {"PV(\"x\",2,1)", "#VALUE!"},
  });
  EXPECT_NEAR(value("PV(0.1,2,-1210/21)"), 100, 1e-9);
  EXPECT_NEAR(value("NPER(0.1,-1210/21,100)"), 2, 1e-9);
  EXPECT_NEAR(value("RATE(2,-1210/21,100)"), 0.1, 1e-7);
  EXPECT_NEAR(value("RATE(2,-1210/21,100,0,0,0.2)"), 0.1, 1e-7);
  EXPECT_NEAR(value("FV(0.1,2,0,-100)"), 121, 1e-9);
  // The two payments of 10 earn two periods and one period of interest: 12.1 + 11 = 23.1.
  EXPECT_NEAR(value("FV(0.1,2,-10,0,1)"), 23.1, 1e-9);
}

TEST_F(FinanceFunctions, CashFlows) {
  // Compared exactly, so even a changed order of the floating-point operations can fail here.
  EXPECT_EQ(value("NPV(0.1,100,100)"), 173.55371900826447);
  EXPECT_NEAR(value("NPV(0.1,A1:A5)"), -100 / 1.1 + 50 / 1.21 - 20 / 1.331 + 60 / 1.4641, 1e-9);
  EXPECT_NEAR(value("IRR(-100,110)"), 0.1, 1e-7);
  // With x = 1 / (1 + rate), the flows give 60x² + 60x - 100 = 0; its positive root is about
  // 0.884, a rate near 13.1%.
  const double irr = 1 / ((std::sqrt(3600.0 + 24000) - 60) / 120) - 1;
  EXPECT_NEAR(value("IRR(C1:C3)"), irr, 1e-7);
  EXPECT_NEAR(value("IRR(C1:C3,0.5)"), irr, 1e-7);
  checkShown({
      {"IRR(100,100)", "#NUM!"},
      {"IRR(C1,0.1)", "#NUM!"},
      {"IRR(-100)", "#VALUE!"},
      {"NPV(-1,100)", "#DIV/0!"},
      {"MIRR(D1:D2,0.1,0.12)", "#DIV/0!"},
      {"MIRR(C1,0.1,0.12)", "#VALUE!"},
  });
  // The exponents count periods over the whole list: -20 is discounted two periods, 50 grows two.
  const double mirr = std::cbrt((50 * 1.12 * 1.12 + 60) / (100 + 20 / 1.21)) - 1;
  EXPECT_NEAR(value("MIRR(A1:A4,0.1,0.12)"), mirr, 1e-12);
  // The text in A5 must add neither a flow nor a period.
  EXPECT_NEAR(value("MIRR(A1:A5,0.1,0.12)"), mirr, 1e-12);
  number("E1", -100);
  number("E2", 50);
  number("E3", 60);
  EXPECT_NEAR(value("MIRR(E1:E3,0.1,0.12)"), std::sqrt((50 * 1.12 + 60) / 100.0) - 1, 1e-12);
}

// DDB never takes the value below the salvage: with a life of 1 and factor 3 it would write off
// 3000, but the result is held to 1000 - 100 = 900.
TEST_F(FinanceFunctions, Depreciation) {
  checkShown({
      {"SLN(1000,100,0)", "#DIV/0!"},
      {"SLN(1000,100,5)", "180"},
      {"SYD(1000,100,5,1)", "300"},
      {"SYD(1000,100,5,6)", "#NUM!"},
      {"DDB(1000,100,5,1)", "400"},
      {"DDB(1000,100,5,2)", "240"},
      {"DDB(1000,100,5,6)", "#NUM!"},
      {"DDB(1000,100,1,1,3)", "900"},
      {"DDB(1000,100,1,1,1)", "900"},
      {"DDB(-1,100,5,1)", "#NUM!"},
  });
}

TEST(FinanceKernels, RateIterationsStopAndFail) {
  double rate = 0;
  EXPECT_EQ(Math_Finance_findRate(0, nullptr, 2, -1, 100, 0), ssheet_err::kMissingArgument);
  EXPECT_EQ(Math_Finance_findRate(0, &rate, 2, 0, 0, 0), ssheet_kernel::kOutOfRange);
  // No rate turns 100 paid now and 100 paid later into nothing: the iteration runs out.
  rate = 0;
  EXPECT_NE(Math_Finance_findRate(0, &rate, 2, 100, 100, 0), 0);
  const double values[] = {-100, 110};
  rate = 0;
  EXPECT_EQ(Math_Finance_findIrr(values, 2, &rate), 0);
  EXPECT_NEAR(rate, 0.1, 1e-7);
  // Two payments of the same sign cannot cancel at any rate above -100%, so the search finds no
  // start.
  const double same[] = {-100, -100};
  EXPECT_EQ(Math_Finance_findIrr(same, 2, &rate), ssheet_kernel::kNoStart);
}

}  // namespace
