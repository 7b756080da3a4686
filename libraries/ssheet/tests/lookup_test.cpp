// The lookup and reference functions, evaluated from formula text over a small grid.
#include <gtest/gtest.h>

#include "interpreter_fixture.h"
#include "ssheet/lookup.h"

namespace {

class LookupFunctions : public sstest::Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    // A1:B3 a table whose first column holds 1, 2 and 3; D1:D3 the texts apple, banana and cherry; E1:G1
    // 1, 3 and 5 with E2:G2 x, y and z below; H1:H3 5, 3 and 1.
    for (int i = 1; i <= 3; i++) {
      number(("A" + std::to_string(i)).c_str(), i);
      text(("B" + std::to_string(i)).c_str(), std::string(1, static_cast<char>('a' + i - 1)));
      number(("H" + std::to_string(i)).c_str(), 7 - 2 * i);
    }
    text("D1", "apple");
    text("D2", "banana");
    text("D3", "cherry");
    number("E1", 1);
    number("F1", 3);
    number("G1", 5);
    text("E2", "x");
    text("F2", "y");
    text("G2", "z");
  }
};

TEST_F(LookupFunctions, ChooseAreasAddress) {
  checkShown({
      {"CHOOSE(2,\"a\",\"b\")", "\"b\""},
      {"CHOOSE(2.9,\"a\",\"b\")", "\"b\""},
      {"CHOOSE(3,\"a\",\"b\")", "#VALUE!"},
      {"CHOOSE(0,\"a\")", "#VALUE!"},
      {"CHOOSE(\"1\",\"a\")", "#VALUE!"},
      {"AREAS((A1,C1))", "2"},
      {"AREAS((A1:B2 B2:C3))", "1"},
      {"ADDRESS(2,3)", "\"$C$2\""},
      {"ADDRESS(2,3,2)", "\"C$2\""},
      {"ADDRESS(2,3,3)", "\"$C2\""},
      {"ADDRESS(2,3,4)", "\"C2\""},
      {"ADDRESS(2,30,4)", "\"AD2\""},
      {"ADDRESS(2,3,1,FALSE)", "\"R2C3\""},
      {"ADDRESS(0,3,4,FALSE)", "\"RC[3]\""},
      {"ADDRESS(-2,0,4,FALSE)", "\"R[-2]C\""},
      {"ADDRESS(2,3,1,TRUE,\"My Sheet\")", "\"'My Sheet'!$C$2\""},
      {"ADDRESS(2,3,1,TRUE,\"Data\")", "\"Data!$C$2\""},
      {"ADDRESS(0,3)", "#VALUE!"},
      {"ADDRESS(2,3,5)", "#VALUE!"},
      {"ADDRESS(2,3,\"x\")", "#VALUE!"},
      {"ADDRESS(2,3,\"x\",TRUE)", "\"$C$2\""},
      {"ADDRESS(1048577,1)", "#VALUE!"},
  });
}

TEST_F(LookupFunctions, Offset) {
  checkShown({
      {"SUM(OFFSET(A1,1,0))", "2"},
      {"SUM(OFFSET(A1,0,0,3))", "6"},
      {"SUM(OFFSET(A1:A2,1,0))", "5"},
      {"OFFSET(A1,-1,0)", "#REF!"},
      {"OFFSET(A1,0,0,0)", "#REF!"},
      {"OFFSET(A1,0,-1)", "#REF!"},
      {"OFFSET(1,0,0)", "#VALUE!"},
  });
  checkShown({{"OFFSET(A1,0,0,1,2.5)", "#VALUE!"}});
  // References before OFFSET stay references, so a width no cell address reaches comes from a call.
  SSheet_Value args[5] = {};
  args[0].kind = SSheet_ValueKind_Reference;
  for (int i = 1; i < 5; i++) args[i].kind = SSheet_ValueKind_Integer;
  args[2].scalar.integer = 2;
  args[3].scalar.integer = 1;
  args[4].scalar.integer = 2147483647;
  SSheet_FunctionCall call = {};
  call.arguments = args;
  call.count = 5;
  call.maxColumn = 16383;
  call.maxRow = 1048575;
  SSheet_Value r = {};
  EXPECT_EQ(SSheet_Lookup_offset(&call, &r), ssheet_err::kRef);
  const sstest::Evaluation e = eval("OFFSET(B2,1,1)");
  EXPECT_EQ(e.kind, SSheet_ValueKind_Reference);
  EXPECT_EQ(e.first.row, 2);
  EXPECT_EQ(e.first.column, 2);
}

// Whole columns as VLOOKUP's table or MATCH's range, on this sheet or another: the rows below the last one
// holding a cell change nothing, and the formula stays within the cells one formula may walk.
TEST_F(LookupFunctions, WholeColumns) {
  CompactTable *other = addSheet(u"Other");
  number("A2", 2, 0, other);
  number("B2", 20, 0, other);
  number("A1", 9, 0, other);
  number("B9", 1, 0, other);
  checkShown({
      {"VLOOKUP(2,A:B,2,0)", "\"b\""},
      {"SUM(A:A)+VLOOKUP(3,$A:$B,1,FALSE)", "9"},
      {"VLOOKUP(9,A:B,2,0)", "#N/A"},
      {"VLOOKUP(9,A:B,2)", "\"c\""},
      {"VLOOKUP(A2,A:B,2,0)", "\"b\""},
      {"VLOOKUP(A2,A:B,3,0)", "#VALUE!"},
      {"MATCH(\"banana\",D:D,0)", "2"},
      {"MATCH(4,H:H,-1)", "1"},
      {"MATCH(9,A:A)", "3"},
      {"VLOOKUP(2,Other!A:B,2,0)", "20"},
      {"VLOOKUP(9,Other!A:B,2,0)", "0"},
      {"COUNTBLANK(A:A)", "1048573"},
  });
}

TEST_F(LookupFunctions, TableLookups) {
  checkShown({
      {"VLOOKUP(2.5,A1:B3,2)", "\"b\""},
      {"VLOOKUP(2,A1:B3,2)", "\"b\""},
      {"VLOOKUP(9,A1:B3,2)", "\"c\""},
      {"VLOOKUP(0,A1:B3,2)", "#N/A"},
      {"VLOOKUP(2,A1:B3,3)", "#VALUE!"},
      {"VLOOKUP(2,A1:B3,0)", "#VALUE!"},
      {"VLOOKUP(2.5,A1:B3,2,FALSE)", "#N/A"},
      {"VLOOKUP(2,A1:B3,2,FALSE)", "\"b\""},
      {"VLOOKUP(2.5,A1:B3,2,0)", "#N/A"},
      {"VLOOKUP(2,A1:B3,2,0)", "\"b\""},
      {"VLOOKUP(2.5,A1:B3,2,)", "#N/A"},
      {"VLOOKUP(2.5,A1:B3,2,1)", "\"b\""},
      {"VLOOKUP(2.5,A1:B3,2,TRUE)", "\"b\""},
      {"VLOOKUP(\"B\",B1:B3,1,FALSE)", "\"b\""},
      {"HLOOKUP(3,E1:G2,2)", "\"y\""},
      {"HLOOKUP(4,E1:G2,2)", "\"y\""},
      {"HLOOKUP(4,E1:G2,2,FALSE)", "#N/A"},
      {"HLOOKUP(4,E1:G2,2,0)", "#N/A"},
      {"HLOOKUP(3,E1:G2,2,0)", "\"y\""},
      {"HLOOKUP(4,E1:G2,3)", "#VALUE!"},
      {"LOOKUP(3,E1:G1,E2:G2)", "\"y\""},
      {"LOOKUP(6,E1:G1,E2:G2)", "\"z\""},
      {"LOOKUP(0,E1:G1,E2:G2)", "#N/A"},
      {"LOOKUP(3,E1:G1)", "#VALUE!"},
      {"SUM(A1:A3)+VLOOKUP(2,A1:B3,1)", "8"},
  });
}

TEST_F(LookupFunctions, Match) {
  checkShown({
      {"MATCH(\"b*\",D1:D3,0)", "2"},
      {"MATCH(\"?pple\",D1:D3,0)", "1"},
      {"MATCH(\"BANANA\",D1:D3,0)", "2"},
      {"MATCH(4,A1:A3)", "3"},
      {"MATCH(2.5,A1:A3,1)", "2"},
      {"MATCH(4,H1:H3,-1)", "1"},
      {"MATCH(0,A1:A3)", "#N/A"},
      {"MATCH(4,A1:A3,0)", "#N/A"},
      {"MATCH(4,A1:A3,2)", "#VALUE!"},
      {"MATCH(2,A1:A3,2)", "2"},
  });
  // Nothing found is the error value #N/A, which the IS functions and arithmetic see as an error.
  number("J1", 1);
  number("J2", 3);
  number("J3", 5);
  checkShown({
      {"ISERROR(MATCH(4,J1:J3,0))", "TRUE"},
      {"ISERR(MATCH(4,J1:J3,0))", "FALSE"},
      {"MATCH(4,J1:J3,0)+1", "#N/A"},
      {"ISERROR(MATCH(3,J1:J3,0))", "FALSE"},
  });
}

}  // namespace
