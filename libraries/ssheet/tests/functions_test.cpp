// The function table and its dispatch: the fixed argument counts of tFunc, the rows' properties, the count
// checks and the mapping of the kernels' codes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ssheet/bytecode.h"
#include "ssheet/errors.h"
#include "ssheet/functions.h"
#include "ssheet/math.h"

namespace {

// The function numbers of each tFunc argument count, as the table's documentation lists them, in ranges.
struct Range {
  // Both ends are inclusive, so a single function number is a range with equal ends, such as {10,
  // 10}.
  int first;
  int last;
};
// The position in the outer vector is the argument count: kFixed[0] holds the functions that take
// none, kFixed[4] those that take four. A number may appear under one count only, because the test
// below lets a later count overwrite an earlier one.
const std::vector<std::vector<Range>> kFixed = {
    {{10, 10}, {19, 19}, {34, 35}, {63, 63}, {74, 74}, {221, 221}},
    {{2, 3},     {13, 13},   {15, 18},   {20, 26},   {32, 33},   {38, 38},   {67, 69},   {71, 73},   {75, 77},
     {83, 83},   {86, 86},   {98, 99},   {105, 105}, {111, 114}, {118, 118}, {121, 121}, {126, 131}, {140, 141},
     {162, 164}, {184, 184}, {190, 190}, {197, 198}, {211, 211}, {214, 215}, {229, 234}, {244, 244}, {261, 261},
     {271, 271}, {279, 279}, {283, 284}, {294, 294}, {296, 296}, {298, 299}, {336, 336}, {342, 343}, {347, 347},
     {352, 352}, {360, 360}, {379, 379}, {382, 382}, {384, 395}},
    {{14, 14},   {27, 27},   {30, 30},   {39, 39},   {48, 48},   {70, 70},   {97, 97},   {115, 117},
     {165, 165}, {212, 213}, {219, 220}, {252, 252}, {274, 276}, {285, 285}, {288, 288}, {303, 308},
     {310, 315}, {325, 328}, {331, 332}, {337, 337}, {353, 354}, {380, 381}, {396, 397}},
    {{28, 28},   {31, 31},   {40, 45},   {47, 47},   {61, 61},   {64, 66},   {82, 82},   {100, 102},
     {124, 124}, {142, 142}, {189, 189}, {195, 196}, {199, 199}, {210, 210}, {235, 235}, {277, 278},
     {280, 282}, {287, 287}, {290, 292}, {295, 295}, {297, 297}, {300, 301}, {309, 309}, {351, 351}},
    {{119, 120},
     {143, 143},
     {207, 207},
     {273, 273},
     {286, 286},
     {289, 289},
     {293, 293},
     {302, 302},
     {316, 316},
     {350, 350}},
};

TEST(FunctionTable, FixedArgumentCountsMatchThePrintersList) {
  // Every number starts at -1, so a function in none of the ranges must report that it has no
  // fixed count. The ten extra slots do the same for numbers past the end of the table.
  std::vector<int> expected(SSheet_FunctionCount + 10, -1);
  for (size_t count = 0; count < kFixed.size(); count++)
    for (const Range &r : kFixed[count])
      for (int f = r.first; f <= r.last; f++) expected[f] = static_cast<int>(count);
  // COUNTIF is executed by the interpreter, which reads its range and criteria itself; the printer prints it
  // with two.
  expected[ssheet_fn::kCountIf] = 2;
  // The loop begins at -1 to probe just below the table. That number has no slot in the vector, so
  // its expected -1 is written out instead of looked up.
  for (int f = -1; f < SSheet_FunctionCount + 10; f++)
    EXPECT_EQ(SSheet_getFixedArgumentCount(f), f < 0 ? -1 : expected[f]) << "function " << f;
}

TEST(FunctionTable, RowsAndProperties) {
  // Every fixed count lies within its row's limits, and the uncapped rows are the ones that take areas.
  for (int f = 0; f < SSheet_FunctionCount; f++) {
    const SSheet_FunctionRow &row = SSheet_FunctionMap[f];
    // Both sides are reduced to a boolean before the comparison, so the function may answer with
    // any non-zero value.
    EXPECT_EQ((row.flags & ssheet_fnflag::kUncapped) != 0, SSheet_requireAreaInformation(f) != 0) << f;
    const int32_t fixed = SSheet_getFixedArgumentCount(f);
    // Rows without a handler or a fixed count have nothing to compare. A maximum of -1 means no
    // limit and would fail the upper check for every count, and an uncapped row may take more
    // values than its maximum.
    if (row.handler != nullptr && fixed >= 0 && row.maximum != -1 && (row.flags & ssheet_fnflag::kUncapped) == 0) {
      EXPECT_GE(fixed, row.minimum) << f;
      EXPECT_LE(fixed, row.maximum) << f;
    }
  }
  // The interpreter executes these itself.
  for (int f : {ssheet_fn::kIf, ssheet_fn::kSumIf, ssheet_fn::kCountIf})
    EXPECT_EQ(SSheet_FunctionMap[f].handler, nullptr) << f;
  EXPECT_EQ(SSheet_FunctionMap[ssheet_fn::kSum].handler, &SSheet_Math_sum);
  EXPECT_EQ(SSheet_FunctionMap[ssheet_fn::kPower].handler, &SSheet_Math_power);
  // Two function numbers share one kernel, so a change to the power kernel reaches both.
  EXPECT_EQ(SSheet_FunctionMap[337].handler, &SSheet_Math_power);
  // The flags are compared as a whole, so an extra flag on the row fails just as a missing one
  // does.
  EXPECT_EQ(SSheet_FunctionMap[ssheet_fn::kSum].flags, ssheet_fnflag::kExpandArrays | ssheet_fnflag::kAreaCells);
  EXPECT_EQ(SSheet_FunctionMap[ssheet_fn::kCount].flags,
            ssheet_fnflag::kExpandArrays | ssheet_fnflag::kErrors | ssheet_fnflag::kAreaCells);
  // The numbers directly below and directly past the table must answer 0 instead of reading a row
  // outside it.
  EXPECT_EQ(SSheet_getFunctionFlags(-1), 0);
  EXPECT_EQ(SSheet_getFunctionFlags(SSheet_FunctionCount), 0);
}

class Dispatch : public ::testing::Test {
 protected:
  // With withBlock false the call still states the size of args but hands over a null block, which
  // lets a test separate the count from the data.
  long call(int32_t function, std::vector<SSheet_Value> args, SSheet_Value *result, bool withBlock = true) {
    // The values move into a member because the second call below receives only call_; the block
    // must still exist when the kernel reads it.
    args_ = std::move(args);
    SSheet_evalInitialise(&call_, nullptr, function, static_cast<int32_t>(args_.size()), 0,
                          withBlock ? args_.data() : nullptr, &areas_, nullptr, nullptr, 16383, 1048575);
    return SSheet_evaluateFunction(&call_, result);
  }
  static SSheet_Value num(double x, uint8_t flags = 0) {
    SSheet_Value v = {};
    v.kind = SSheet_ValueKind_Number;
    v.scalar.number = x;
    v.flags = flags;
    return v;
  }
  std::vector<SSheet_Value> args_;
  SSheet_FunctionCall call_ = {};
  SSheet_AreaList areas_ = {};
};

TEST_F(Dispatch, CountsAndCodes) {
  SSheet_Value r = {};
  // The argument is valid for SUM, so the null result is the only thing that can fail here.
  EXPECT_EQ(call(ssheet_fn::kSum, {num(1)}, nullptr), ssheet_err::kNoMemory) << "no result";
  EXPECT_EQ(call(ssheet_fn::kIf, {num(1)}, &r), ssheet_err::kName) << "no handler";
  EXPECT_EQ(call(500, {num(1)}, &r), ssheet_err::kName) << "past the table";
  EXPECT_EQ(call(ssheet_fn::kSum, {num(1)}, &r, false), ssheet_err::kValue) << "no block counts as no argument";
  EXPECT_EQ(call(24, {num(1), num(2)}, &r), ssheet_err::kValue) << "ABS takes one";
  EXPECT_EQ(call(19, {}, &r), 0);
  EXPECT_DOUBLE_EQ(r.scalar.number, SSheet_Pi);
  // Three hundred ones must add up to exactly 300. Each carries the flag of a value from an area,
  // and the result must not inherit it.
  std::vector<SSheet_Value> many(300, num(1, ssheet_value_flag::kFromArea));
  EXPECT_EQ(call(ssheet_fn::kSum, many, &r), 0) << "no maximum";
  EXPECT_EQ(r.scalar.number, 300);
  EXPECT_EQ(r.flags & ssheet_value_flag::kFromArea, 0);
  // ROWS has a maximum of 1 but takes area information: nine cell values pass.
  SSheet_AreaRecord record = {};
  record.iterator = {-1, 0, 0, -1, 2, 2, -1, 2, 2, 0, 1, 1};
  areas_ = {1, 1, &record};
  // The answer 3 has to come from the area record, since nine equal values do not tell how many
  // rows they fill.
  EXPECT_EQ(call(ssheet_fn::kRows, std::vector<SSheet_Value>(9, num(1, 1)), &r), 0);
  EXPECT_EQ(r.scalar.integer, 3);
  // The list points at a record local to this test and is passed on every call, so it is emptied
  // before the calls that have no area.
  areas_ = {};
  // The first two messages name the kernel's own code, which the dispatch must turn into an engine
  // error. The third kernel already returns an engine error, which must come through unchanged.
  EXPECT_EQ(call(109, {num(8), num(1)}, &r), ssheet_err::kDivideByZero) << "0x6A00";
  EXPECT_EQ(call(27, {num(8), num(30)}, &r), ssheet_err::kNum) << "0x6A03";
  EXPECT_EQ(call(39, {num(1), num(0)}, &r), ssheet_err::kDivideByZero) << "an engine code stays";
}

}  // namespace
