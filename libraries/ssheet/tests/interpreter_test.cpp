// The formula interpreter over a small grid: result formats, cells and references, calls and their
// argument gathering, IF and the other attributes, array constants, memory areas and malformed bytecode.
#include <gtest/gtest.h>

#include <cstring>

#include "interpreter_fixture.h"
#include "ssheet/bytecode.h"
#include "ssheet/functions.h"
#include "pal/memfault.h"

namespace {

using sstest::Bytes;
using sstest::cat;
using sstest::Evaluation;
using sstest::tFunc;
using sstest::tFuncVar;
using sstest::tInt;

// The fixture adds only a suite name to sstest::Sheets. Tests reach the interpreter in two ways:
// eval takes formula text, while raw takes token bytes directly, with optional trailing array
// data, and so can hold sequences that are cut short or out of place.
class Interpreter : public sstest::Sheets {};

TEST_F(Interpreter, ResultFormats) {
  number("A1", 45000, 14);
  number("A2", 0.5, 21);
  EXPECT_EQ(eval("1+2").format, -1);
  Evaluation today = eval("TODAY()");
  EXPECT_EQ(today.format, 14);
  EXPECT_EQ(today.err, 0);
  Evaluation date = eval("A1+1");
  EXPECT_EQ(date.err, 0);
  EXPECT_EQ(date.number, 45001);
  EXPECT_EQ(date.format, 0) << "a formula ending in an operator drops the date format";
  EXPECT_EQ(eval("A1").format, 0) << "and so does one ending in a reference";
  EXPECT_EQ(eval("A2+1").format, 21) << "time formats stay";
  // A1 is 45000 and so counts as true, and TODAY() is the branch taken, yet its format 14 does not
  // survive the IF.
  EXPECT_EQ(eval("IF(A1,TODAY(),0)").format, 0);
  // B7 was not written, so it offers no format; A1 offers 14, which the closing operator turns
  // into 0. A result of -1, as for 1+2 above, would mean that no format was found.
  EXPECT_EQ(eval("B7+A1").format, 0) << "the first cell that exists gives the format";
}

TEST_F(Interpreter, CellsOfEveryKind) {
  number("A1", 2.5);
  integer("A2", 7);
  boolean("A3", true);
  text("A4", "word");
  error("A5", "#DIV/0!");
  blank("A6");
  Evaluation e = eval("A1");
  EXPECT_EQ(e.kind, SSheet_ValueKind_Number);
  EXPECT_EQ(e.number, 2.5);
  EXPECT_EQ(eval("A2").kind, SSheet_ValueKind_Integer);
  EXPECT_EQ(eval("A3").kind, SSheet_ValueKind_Boolean);
  e = eval("A4");
  EXPECT_EQ(e.kind, SSheet_ValueKind_String);
  EXPECT_EQ(e.text, "word");
  e = eval("A5");
  EXPECT_EQ(e.err, ssheet_err::kDivideByZero) << "an error as the final value is the formula's failure";
  EXPECT_EQ(e.kind, SSheet_ValueKind_Error);
  e = eval("A6");
  EXPECT_EQ(e.kind, SSheet_ValueKind_Empty);
  EXPECT_EQ(e.number, 0);
  e = eval("A9");
  EXPECT_EQ(e.kind, SSheet_ValueKind_Empty);

  SSheet_Value missing = {};
  // The value starts zeroed, so the 1 checked below can only have been written by this call.
  EXPECT_EQ(SSheet_getValueFromCellFormat(nullptr, nullptr, &missing), 0);
  EXPECT_EQ(missing.kind, SSheet_ValueKind_Empty);
  EXPECT_EQ(missing.scalar.integer, 1) << "a missing cell's empty value holds 1";
  CompactTable_CellFormat odd = {};
  odd.kind = CompactTable_Value_Unsupported;
  EXPECT_EQ(SSheet_getValueFromCellFormat(nullptr, &odd, &missing), ssheet_err::kValue);
}

TEST_F(Interpreter, UnaryOperators) {
  number("A1", 4);
  number("A2", 5);
  // Unary minus leaves a text operand as it is: the result is the text 5, neither the number -5
  // nor an error.
  Evaluation e = eval("-\"5\"");
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.kind, SSheet_ValueKind_String);
  EXPECT_EQ(e.text, "5");
  EXPECT_EQ(eval("-A1").number, -4);
  EXPECT_EQ(eval("A1%").number, 0.04);
  EXPECT_EQ(eval("-A1:A2").err, ssheet_err::kValue);
  // A1 holds 4 and A2 holds 5, so the result tells the last cell from the first.
  e = eval("A1:A2");
  EXPECT_EQ(e.number, 5) << "an area alone gives its last cell";
}

TEST_F(Interpreter, ReferencesStayForTheirConsumersOnly) {
  number("A1", 1);
  number("A2", 2);
  number("A3", 3);
  // SUM needs the values of its cells (1 + 2 + 3 = 6) and ROWS only the shape of its area (2), so
  // one formula mixes both treatments. B1 and B2 hold nothing, which does not matter to ROWS.
  Evaluation e = eval("SUM(A1:A3)+ROWS(B1:B2)");
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 8);
  EXPECT_EQ(eval("ROWS(A1:C3)").number, 3);
  EXPECT_EQ(eval("COLUMNS(A1:C3)+SUM(A1:A3)").number, 9);
  EXPECT_EQ(eval("ROW(C3)").number, 3);
  EXPECT_EQ(eval("COLUMN(C3)+A2").number, 5);
  EXPECT_EQ(eval("ROW()", "B5").number, 5) << "ROW without an argument reads the formula's own cell";
  // ROW of an area counts as its first row here, so the product is 6 * 1.
  EXPECT_EQ(eval("SUM(A1:A3)*ROW(A1:A3)").number, 6);
  EXPECT_EQ(eval("ROWS({1,2;3,4;5,6})").number, 3);
}

TEST_F(Interpreter, ThreeDimensionalReferences) {
  CompactTable *other = addSheet(u"Other");
  number("B2", 40, 0, other);
  const uint16_t link = linkOf(other);
  // The token bytes below are built from the link, so the test stops here if the sheet has none.
  ASSERT_NE(link, 0xFFFF);
  // tRef3d: the link, then the cell; tArea3d: the link, then the area.
  Bytes ref3d = {0x5A, static_cast<uint8_t>(link), static_cast<uint8_t>(link >> 8), 1, 0, 0, 1, 0};
  // After the link come three row bytes and two column bytes, low byte first and counted from 0.
  // Row 1, column 1 is B2, which holds 40 on the other sheet only.
  Evaluation e = raw(ref3d);
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 40);
  Bytes area3d = {0x3B, static_cast<uint8_t>(link), static_cast<uint8_t>(link >> 8), 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  // The area gives both rows before both columns, here A1:B2, and the tAttr with 0x10 sums the
  // single operand before it. B2 is the one filled cell, hence 40.
  e = raw(cat({area3d, {0x19, 0x10, 0, 0}}));
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 40);
  Bytes bad = {0x5A, 0x77, 0, 1, 0, 0, 1, 0};
  e = raw(bad);
  EXPECT_EQ(e.err, ssheet_err::kRef) << "a link outside the table is #REF!";
  e = raw(cat({bad, tInt(1), {0x03}}));
  EXPECT_EQ(e.err, ssheet_err::kRef) << "the error value goes on into the operator";
}

TEST_F(Interpreter, IfAndAttributes) {
  Evaluation e = eval("IF(FALSE,1)");
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.kind, SSheet_ValueKind_Boolean);
  EXPECT_EQ(e.number, 0);
  EXPECT_EQ(eval("IF(TRUE,1,2)").number, 1);
  EXPECT_EQ(eval("IF(0,1,2)").number, 2);
  EXPECT_EQ(eval("IF(0.5,1,2)").number, 1);
  EXPECT_EQ(eval("IF(\"x\",1,2)").err, ssheet_err::kValue);
  error("A9", "#N/A");
  EXPECT_EQ(eval("IF(A9,1,2)").err, ssheet_err::kNotAvailable);
  // Each IF must leave exactly one value for the operators around it: 2 + 3 * 10 = 32.
  EXPECT_EQ(eval("IF(1,2,3)+IF(0,2,3)*10").number, 32);
  EXPECT_EQ(eval("IF(1,IF(0,5,6),7)").number, 6);

  // An IF without a false branch, its function token in the reference class, gives FALSE.
  Bytes ifTokens = cat({{0x1D, 0}, {0x19, 0x02, 7, 0}, tInt(1), {0x19, 0x08, 3, 0}, tFuncVar(1, 2, 0x22)});
  // The condition is false, so the 7 in the first tAttr is the distance skipped: three bytes of
  // tInt(1) and four of the second tAttr. Execution lands on the function token with no branch
  // value pushed, and the call must still yield FALSE although it declares two arguments.
  e = raw(ifTokens);
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.kind, SSheet_ValueKind_Boolean);
  EXPECT_EQ(e.format, 0);

  EXPECT_EQ(raw(cat({tInt(1), {0x19, 0x20, 0, 0}})).err, ssheet_err::kName) << "tAttr 0x20";
  EXPECT_EQ(raw(cat({tInt(1), {0x19, 0x00, 0, 0}})).err, ssheet_err::kName) << "tAttr 0";
  EXPECT_EQ(raw(cat({{0x23, 1, 0, 0, 0, 0, 0, 0, 0}})).err, ssheet_err::kName) << "tName";
  e = raw(cat({tInt(4), {0x19, 0x01, 0, 0}, {0x19, 0x40, 0, 1}}));
  EXPECT_EQ(e.err, 0) << "volatile and white space are stepped over";
  EXPECT_EQ(e.number, 4);
  // A jump far past the end ends the formula.
  e = raw(cat({{0x1D, 0}, {0x19, 0x02, 0xFF, 0xFF}, tInt(1)}));
  EXPECT_EQ(e.err, 0);
}

TEST_F(Interpreter, CallsGatherTheirArguments) {
  // 300 cells are more than one byte can count; a count wrapped at 256 would leave 44 and show in
  // the sum.
  for (int r = 0; r < 300; r++) number(("A" + std::to_string(r + 1)).c_str(), 1);
  text("C1", "a");
  text("C2", "b");
  Evaluation e = eval("SUM(A1:A300)");
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 300);
  EXPECT_EQ(eval("ABS(A1:A2)").err, ssheet_err::kValue) << "a function without A refuses area cells";
  EXPECT_EQ(eval("ABS(D1:D1)").err, 0) << "empty area cells pass";
  EXPECT_EQ(eval("SUM(A1:A3,A4:A5)+1").number, 6);
  EXPECT_EQ(eval("A1:A2+1").err, ssheet_err::kValue) << "an operator does not take an area";
  error("B9", "#N/A");
  EXPECT_EQ(eval("SUM(1,B9)").err, ssheet_err::kNotAvailable) << "errors end calls of functions without R";
  EXPECT_EQ(eval("LOG(8,1)").err, ssheet_err::kDivideByZero) << "0x6A00 becomes #DIV/0!";
  e = raw(cat({tInt(1), tFuncVar(228, 1), tInt(1), {0x03}}));  // SUMPRODUCT(1)+1
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 2) << "a function without a handler gives 1.0";
  EXPECT_EQ(e.missing, 1);
  EXPECT_EQ(e.functionCount, 1) << "operators and tAttr SUM are not listed";
  EXPECT_EQ(raw(cat({tInt(1), tFuncVar(999, 1)})).missing, 1) << "numbers past the table have no row";
  // SUBTOTAL(9,A1:A3) and SUBTOTAL(9,B9): area cells and errors do not keep a call from the missing-function
  // road.
  for (const char *range : {"A1:A3", "B9"}) {
    uint16_t length = 0;
    // compile supplies only the tokens of the range. The 9 before them and the call after them are
    // added by hand, so the declared count of two covers the 9 and the range.
    e = raw(cat({tInt(9), compile(range, &length), tFuncVar(344, 2)}));
    EXPECT_EQ(e.err, 0) << range;
    EXPECT_EQ(e.missing, 1) << range;
  }
  EXPECT_EQ(raw(cat({tInt(1), tFuncVar(0x8004, 1)})).err, ssheet_err::kName);
  EXPECT_EQ(raw(cat({tFuncVar(4, 3)})).err, ssheet_err::kValue) << "fewer entries than arguments";
  EXPECT_EQ(raw(cat({tInt(1), tFunc(1)})).err, ssheet_err::kName) << "IF as a tFunc";
  EXPECT_EQ(raw(cat({tInt(1), tFunc(4)})).err, ssheet_err::kName) << "a function tFunc cannot carry";
}

TEST_F(Interpreter, ArrayConstants) {
  Evaluation e = eval("SUM({1,2;3,4})");
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 10);
  e = eval("{\"ab\",2}");
  EXPECT_EQ(e.kind, SSheet_ValueKind_String) << "an array result is its first element";
  EXPECT_EQ(e.text, "ab");
  // 1 + 2 + 10 + 20 = 33. The elements lie in the data after the tokens, in the order of the array
  // tokens; a cursor left at the first array would give 6.
  e = eval("SUM({1,2},{10;20})");
  EXPECT_EQ(e.number, 33) << "the cursor moves past each array";
  // One column and one row of a type byte the reader does not know.
  EXPECT_EQ(raw({0x60, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}).err, ssheet_err::kValue);
  EXPECT_EQ(raw({0x60, 0, 0, 0, 0, 0, 0, 0}).err, ssheet_err::kValue) << "no trailing data";
  // The dimensions are stored less one, so these bytes claim 256 columns by 65536 rows, 16777216
  // elements, with a single byte left to hold them.
  EXPECT_EQ(raw({0x60, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0x01}).err, ssheet_err::kValue)
      << "more elements than bytes";
  // The string declares nine characters and only one follows.
  EXPECT_EQ(raw({0x60, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0x02, 9, 0, 0, 'a'}).err, ssheet_err::kValue)
      << "a string cut short";
}

TEST_F(Interpreter, MemoryAreas) {
  number("B2", 7);
  number("A1", 1);
  number("C1", 3);
  Evaluation e = eval("SUM((A1:B2 B2:C3))");
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 7) << "the intersection is B2 alone";
  EXPECT_EQ(eval("SUM((A1,C1))").number, 4);
  // The two columns share no cell, which is #NULL! rather than an empty sum of 0.
  EXPECT_EQ(eval("SUM((A1:A2 C1:C2))").err, ssheet_err::kNull);
  // Taken from left to right, A1:C3 with B2:D4 leaves B2:C3, and that with B1:B2 leaves B2, which
  // holds 7.
  EXPECT_EQ(eval("SUM((A1:C3 B2:D4 B1:B2))").number, 7);
  EXPECT_EQ(eval("ABS((A1,C1))").err, ssheet_err::kValue) << "the area list's cells are area cells";
  e = eval("(A1:B2 B2:C3)");
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 7) << "an area list result is its first cell";

  // A memory area of one tArea (9 bytes) and one tRef (5) joined by an intersection: 15 bytes.
  Bytes mem = cat({{0x26, 0, 0, 0, 0, 15, 0}, sstest::tArea(0, 0, 1, 1), sstest::tRef(1, 1, 0x24), {0x0F}});
  e = raw(cat({mem, {0x19, 0x10, 0, 0}}));
  EXPECT_EQ(e.err, 0);
  EXPECT_EQ(e.number, 7);
  // The size bytes claim 32767 bytes where only tInt(1) follows.
  EXPECT_EQ(raw(cat({{0x26, 0, 0, 0, 0, 0xFF, 0x7F}, tInt(1)})).err, ssheet_err::kName) << "a size past the tokens";
  EXPECT_EQ(raw(cat({{0x26, 0, 0, 0, 0, 3, 0}, sstest::tArea(0, 0, 1, 1)})).err, ssheet_err::kName)
      << "an operand larger than what remains";
  EXPECT_EQ(raw(cat({tInt(1), tInt(2), {0x0F}})).err, ssheet_err::kName) << "an intersection outside an area";
}

// Two kinds of failure are kept apart: bytes that do not form a complete, supported token give
// #NAME?, while a readable operator that lacks its operand gives #VALUE!.
TEST_F(Interpreter, MalformedBytecode) {
  EXPECT_EQ(raw({0x1F, 0, 0}).err, ssheet_err::kName) << "a token cut short";
  EXPECT_EQ(raw({0x80}).err, ssheet_err::kName);
  EXPECT_EQ(raw({0x11}).err, ssheet_err::kName) << "tRange is not executed";
  EXPECT_EQ(raw({0x03}).err, ssheet_err::kValue) << "an operator on an empty stack";
  EXPECT_EQ(raw({0x13}).err, ssheet_err::kValue);
  EXPECT_EQ(raw({0x17, 3, 0, 'a'}).err, ssheet_err::kName) << "a string longer than the tokens";
  SSheet_ParserContext cx;
  SSheet_setupParserContext(&cx, nullptr, 0, 0, grid_, context(), nullptr, nullptr);
  SSheet_Value v = {};
  // The kind is set to something other than Empty beforehand, so a parser that cleared the result
  // would be noticed.
  v.kind = SSheet_ValueKind_Integer;
  EXPECT_EQ(SSheet_formulaParser(&cx, &v), 0) << "no bytecode";
  EXPECT_EQ(v.kind, SSheet_ValueKind_Integer) << "the result is left alone";
  // The whole sheet is too many cells to walk.
  EXPECT_EQ(eval("SUM(A1:XFD1048576)").err, ssheet_err::kValue);
}

TEST(InterpreterAddresses, TwoAndThreeDimensional) {
  const uint8_t ref[] = {0x05, 0x01, 0x00, 0x03, 0xC0};
  // The row is three bytes, low byte first: 5 + 1 * 256 = 261. The column word is 0xC003, and
  // without its top two bits it is 3.
  const CompactTable_CellAddress a = SSheet_get2dAddress(ref);
  EXPECT_EQ(a.row, 261);
  EXPECT_EQ(a.column, 3) << "the relative bits are not part of the column";
  const uint8_t ref3d[] = {0x02, 0x00, 0x10, 0x00, 0x00, 0xFF, 0x3F};
  // Two sheet bytes come first, then the same row and column layout as above. 0x3FFF is 16383, the
  // largest column that fits beside the two relative bits.
  const SSheet_CellPosition p = SSheet_get3dAddress(ref3d);
  EXPECT_EQ(p.sheet, 2);
  EXPECT_EQ(p.row, 16u);
  EXPECT_EQ(p.column, 16383u);
}

}  // namespace

namespace {

// Each formula is run repeatedly with allocation 1 failing, then allocation 2, and so on, until a
// run ends without reaching the chosen one.
TEST_F(Interpreter, RunningOutOfMemoryAnywhereGivesOneAndLeaksNothing) {
  number("A1", 1);
  number("A2", 2);
  number("A3", 3);
  text("A4", "word");
  number("C1", 10);
  const char *formulas[] = {"SUM(A1:A3)+ROWS(B1:B2)",    "COUNTIF(A1:A4,\"<>5\")", "SUMIF(A1:A3,\">0\",C1:C3)",
                            "SUM((A1:B2 B2:C3),(A1,C1))", "{\"ab\",2;3,\"cd\"}",     "IF(A4=\"word\",A4,1)",
                            "ROUND(A2/A3,2)*-A1%"};
  for (const char *text : formulas) {
    uint16_t tokenLength = 0;
    const Bytes bytes = compile(text, &tokenLength);
    // This run has no failure armed and gives the error code that the later runs are held to.
    const Evaluation expected = run(bytes, tokenLength);
    for (uint64_t n = 1;; n++) {
      // The count is taken before arming and after the previous run's clean-up, so a difference
      // belongs to this run alone.
      const uint64_t live = Pal_MemFault_liveBytes();
      Pal_MemFault_arm(n);
      CompactTable_CellFormula cell = {};
      SSheet_ParserContext cx;
      // The token length and the full size are passed separately, because array constants such as
      // {"ab",2;3,"cd"} keep their elements behind the tokens.
      SSheet_setupParserContext(&cx, bytes.data(), tokenLength, static_cast<uint16_t>(bytes.size()), grid_,
                                context(), nullptr, &cell);
      SSheet_Value v = {};
      const long err = SSheet_formulaParser(&cx, &v);
      // Disarming comes before the clean-up and the checks, so that none of them runs with a
      // failure pending. A count below n means the failure did not happen.
      const bool reached = Pal_MemFault_disarm() >= n;
      // The result may own memory, and it is finalised after failed runs too, so the parser must
      // leave it fit for that whatever it returns.
      SSheet_Value_finalise(&v);
      EXPECT_EQ(Pal_MemFault_liveBytes(), live) << text << " failing allocation " << n;
      if (!reached) {
        // This run met no failure, so it must match the ordinary result. The break below is the
        // loop's only exit.
        EXPECT_EQ(err, expected.err) << text;
        break;
      }
      // A formula may get past a failed allocation and end as usual, but a third error code would
      // mean the shortage was reported as something else.
      EXPECT_TRUE(err == ssheet_err::kNoMemory || err == expected.err) << text << " " << err << " at " << n;
    }
  }
}

}  // namespace
