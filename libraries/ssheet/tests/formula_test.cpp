// The formula compiler and printer: the bytes of the compiler's output, its refusals, the printer's text and
// the round trip from text to bytes to text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "ssheet/bytecode.h"
#include "ssheet/errors.h"
#include "ssheet/formula.h"
#include "ssheet/names.h"
#include "ssheet_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the expected bytes of a floating-point constant: the token 0x1F and then the eight bytes
// of the double as they lie in memory.
Bytes num(double v) {
  Bytes b(9);
  b[0] = 0x1F;
  std::memcpy(b.data() + 1, &v, 8);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The result of one compile.
struct Compiled {
  long err = 0;
  Bytes tokens;
  // The elements of array constants, kept apart from the tokens that refer to them.
  Bytes trailing;
  int32_t isVolatile = 0;
  // The format a formula suggests for its cell, such as 22 for NOW().
  int32_t numberFormat = 0;
};

// Holds a workbook whose sheet names cover the quoting cases: a space, a plain word, an apostrophe
// and a name made of digits. compile() and print() are opposites, so a test can go from text to
// bytes and back. Sheet names outside this set make a formula fail to compile.
class Formula : public sstest::Context {
 protected:
  void SetUp() override {
    Context::SetUp();
    ASSERT_EQ(SSheet_initialiseLanguage(ctx_), 0);
    ASSERT_EQ(CompactTable_Workbook_create(1, &workbook_), 0);
    for (const char16_t *name : {u"My Sheet", u"Sales", u"O'Neil", u"2019"})
      ASSERT_EQ(CompactTable_Workbook_addChart(workbook_, name, nullptr), 0);
  }
  // Undone in the reverse order of SetUp: the workbook goes before the language, and both before
  // the context.
  void TearDown() override {
    CompactTable_Workbook_destroy(workbook_);
    SSheet_finaliseLanguage(ctx_);
    Context::TearDown();
  }

  // The xls flag switches the last column and row, counted from zero, from XFD and 1048576 to IV
  // and 65536. It also brings the shorter limit on the text's length.
  Compiled compile(const std::string &text, bool xls = false) {
    SSheet_FormulaSource source = {ctx_, text.c_str(), static_cast<int32_t>(text.size()), 0, 0};
    SSheet_FormulaBuffer trailing = {};
    SSheet_FormulaOutput out = {};
    out.maxColumn = xls ? 255 : 16383;
    out.maxRow = xls ? 65535 : 1048575;
    out.trailing = &trailing;
    Compiled c;
    c.err = SSheet_convertFormulaToBytecode(workbook_, &source, &out);
    if (c.err == 0) {
      c.tokens.assign(out.station.data, out.station.data + out.station.length);
      if (trailing.length != 0) c.trailing.assign(trailing.data, trailing.data + trailing.length);
    } else {
      // A refused formula must not leave a token buffer behind.
      EXPECT_EQ(out.station.data, nullptr) << text;
    }
    c.isVolatile = out.isVolatile;
    c.numberFormat = out.numberFormat;
    Pal_Mem_free(out.station.data);
    Pal_Mem_free(trailing.data);
    return c;
  }

  // The missing argument decides how a reference to an unknown sheet prints: with 0 as #REF!A1,
  // with 1 as #REF! alone.
  long print(const Bytes &tokens, const Bytes &trailing, std::string *text, bool xls = false, int missing = 0) {
    Bytes all = cat({tokens, trailing});
    char *out = nullptr;
    long err = SSheet_printFormula(workbook_, all.data(), static_cast<uint16_t>(tokens.size()),
                                   static_cast<uint16_t>(all.size()), xls ? 255 : 16383, xls ? 65535 : 1048575,
                                   missing, &out, ctx_);
    if (out != nullptr) *text = out;
    Pal_Mem_free(out);
    return err;
  }

  // The linked-sheet index of a sheet, as a 3-D reference carries it.
  uint16_t sheetIndex(const char16_t *name) {
    int32_t count = 0;
    int32_t *indices = nullptr;
    EXPECT_EQ(CompactTable_Workbook_getLinkedWorksheetIndicesByName(workbook_, name, &count, &indices), 0);
    // 0xFFFF marks a name that was not found, so a comparison with real token bytes fails.
    uint16_t index = count > 0 ? static_cast<uint16_t>(indices[0]) : 0xFFFF;
    Pal_Mem_free(indices);
    return index;
  }

  CompactTable_Workbook *workbook_ = nullptr;
};

struct ByteCase {
  const char *text;
  Bytes tokens;
};

// Operands come before their operator, and 2^3^2 groups from the left. In IF(A1>1,2,3) the first
// jump skips 7 bytes: 3 for the constant 2 and 4 for the jump behind it, landing on the third
// argument. The jumps to the end hold one less than their distance: 3 + 4 + 4 = 11 bytes remain
// after the first, stored as 10, and 4 remain after the second, stored as 3.
TEST_F(Formula, CompilesToTheExpectedBytes) {
  // A minus directly before a number is folded into the constant, but in 2*- 5 the space keeps it
  // a separate operator. The corners of B2:A1 are put in order. $A$1 differs from A1 in the top
  // two bits of the column word, and a reference gets another token as a function argument than on
  // its own. A1048577 lies one row past the sheet and compiles to error 29, #NAME?, instead of
  // being refused.
  const ByteCase cases[] = {
      {"1+2*3", {0x1E, 1, 0, 0x1E, 2, 0, 0x1E, 3, 0, 0x05, 0x03}},
      {"2^3^2", {0x1E, 2, 0, 0x1E, 3, 0, 0x07, 0x1E, 2, 0, 0x07}},
      {"1+-5", cat({{0x1E, 1, 0}, num(-5), {0x03}})},
      {"1+-0", {0x1E, 1, 0, 0x1E, 0, 0, 0x03}},
      {"2*- 5+1", {0x1E, 2, 0, 0x19, 0x40, 0, 1, 0x1E, 5, 0, 0x13, 0x05, 0x1E, 1, 0, 0x03}},
      {"SUM(A1:B2)", {0x25, 0, 0, 0, 1, 0, 0, 0x00, 0xC0, 0x01, 0xC0, 0x19, 0x10, 0, 0}},
      {"SUM(A1,B2)", {0x24, 0, 0, 0, 0x00, 0xC0, 0x24, 1, 0, 0, 0x01, 0xC0, 0x42, 2, 4, 0}},
      {"IF(A1>1,2,3)",
       {0x44, 0, 0, 0, 0x00, 0xC0, 0x1E, 1, 0, 0x0D, 0x19, 0x02, 7, 0, 0x1E, 2, 0, 0x19, 0x08, 10, 0, 0x1E, 3, 0, 0x19,
        0x08, 3, 0, 0x42, 3, 1, 0}},
      {"ROW()", {0x42, 0, 8, 0}},
      {"B2:A1", {0x45, 0, 0, 0, 1, 0, 0, 0x00, 0xC0, 0x01, 0xC0}},
      {"$A$1", {0x44, 0, 0, 0, 0x00, 0x00}},
      {"1:3", {0x25, 0, 0, 0, 2, 0, 0, 0x00, 0xC0, 0xFF, 0xFF}},
      {"A1048577", {0x1C, 0x1D}},
      {"TRUE-1", {0x1D, 1, 0x1E, 1, 0, 0x04}},
      {"\"a\"\"b\"", {0x17, 3, 1, 'a', 0, '"', 0, 'b', 0}},
      {"\"abc\"", {0x17, 3, 0, 'a', 'b', 'c'}},
      {"#REF!+1", {0x2A, 0, 0, 0, 0, 0, 0x1E, 1, 0, 0x03}},
      {"A1%", {0x44, 0, 0, 0, 0x00, 0xC0, 0x14}},
      {"1*-A1+1", {0x1E, 1, 0, 0x44, 0, 0, 0, 0x00, 0xC0, 0x13, 0x05, 0x1E, 1, 0, 0x03}},
      {"SUM(A1 B1)", {0x26, 0, 0, 0, 0, 11, 0, 0x24, 0, 0, 0, 0x00, 0xC0, 0x24, 0, 0, 0, 0x01, 0xC0, 0x0F, 0x19, 0x10,
                      0, 0}},
      {"IF(A1,IF(B1,1,2),3)",
       {0x44, 0, 0, 0, 0x00, 0xC0, 0x19, 0x02, 32, 0, 0x44, 0, 0, 0, 0x01, 0xC0, 0x19, 0x02, 7, 0, 0x1E, 1, 0, 0x19,
        0x08, 10, 0, 0x1E, 2, 0, 0x19, 0x08, 3, 0, 0x22, 3, 1, 0, 0x19, 0x08, 10, 0, 0x1E, 3, 0, 0x19, 0x08, 3, 0,
        0x42, 3, 1, 0}},
  };
  for (const ByteCase &c : cases) {
    Compiled r = compile(c.text);
    EXPECT_EQ(r.err, 0) << c.text;
    EXPECT_EQ(r.tokens, c.tokens) << c.text;
  }
}

TEST_F(Formula, VolatileFunctionsArraysAndSheetsCarryTheirExtras) {
  Compiled now = compile("NOW()");
  // The first four bytes mark the formula as volatile and stand ahead of the function itself.
  EXPECT_EQ(now.tokens, (Bytes{0x19, 0x01, 0, 0, 0x41, 74, 0}));
  EXPECT_EQ(now.isVolatile, 1);
  EXPECT_EQ(now.numberFormat, 22);

  Compiled array = compile("{1,2;3,4}");
  ASSERT_EQ(array.err, 0);
  EXPECT_EQ(array.tokens, (Bytes{0x40, 1, 1, 0, 0, 0, 0, 0}));
  // Three bytes of dimensions, each stored as one less than the count, then nine bytes per
  // element: a type byte and eight bytes of value.
  ASSERT_EQ(array.trailing.size(), 3u + 4 * 9);
  EXPECT_EQ(Bytes(array.trailing.begin(), array.trailing.begin() + 3), (Bytes{1, 1, 0}));
  EXPECT_EQ(array.trailing[3], 0x01);
  // An array used as a function argument gets a different token, 0x60, from the 0x40 of the array
  // on its own.
  EXPECT_EQ(compile("SUM({1,2})").tokens[0], 0x60);

  // The index is looked up because it depends on how the workbook numbers its sheets.
  const uint16_t mySheet = sheetIndex(u"My Sheet");
  Compiled sheet = compile("'My Sheet'!B2");
  ASSERT_EQ(sheet.err, 0);
  EXPECT_EQ(sheet.tokens, (Bytes{0x5A, static_cast<uint8_t>(mySheet), static_cast<uint8_t>(mySheet >> 8), 1, 0, 0,
                                 0x01, 0xC0}));
  EXPECT_EQ(compile("Sales!A1:B2").tokens[0], 0x5B);
}

TEST_F(Formula, RefusesWhatDoesNotCompile) {
  // These cover wrong argument counts, sheets the fixture lacks, array rows of unequal length, an
  // operator inside an array, unbalanced brackets and malformed numbers.
  const char *refused[] = {"SUM()",     "PI(1)",      "History!A1", "Sheet9!A1", "{1,2;3}", "{-1}",     "1+",
                           "(1",        "1)",         "SUM(1,",     "#N/A",      ".E",      "1..2",     "1E",
                           "ABS(1,2)",  "{}",         "A0",         "ABCD1",     "\"open",  "1,2",      "*1"};
  for (const char *text : refused) EXPECT_EQ(compile(text).err, ssheet_err::kSyntax) << text;
  // One row past the end of an XLS sheet the text is no longer a cell but still compiles, to the
  // error #NAME?.
  EXPECT_EQ(compile("IV65537", true).tokens, (Bytes{0x1C, 0x1D}));
  EXPECT_EQ(compile("IV65536", true).err, 0);
  // A string literal longer than a tStr's one-byte count is refused, so that the importer keeps the text.
  EXPECT_EQ(compile("\"" + std::string(256, 'x') + "\"").err, ssheet_err::kSyntax);
  EXPECT_EQ(compile("\"" + std::string(255, 'x') + "\"").err, 0);
}

TEST_F(Formula, LimitsTheTextByWorkbookSize) {
  std::string text = "10";
  while (text.size() < 1024) text += "+1";
  // Two characters plus 511 times two make exactly 1024, the first length an XLS workbook refuses
  // and an XLSX workbook still takes.
  ASSERT_EQ(text.size(), 1024u);
  EXPECT_EQ(compile(text, true).err, ssheet_err::kSyntax);
  EXPECT_EQ(compile(text, false).err, 0);
  std::string longer = text;
  while (longer.size() < 8192) longer += "+1";
  // The text is 8192 characters long and well formed, so its length alone causes the refusal.
  EXPECT_EQ(compile(longer.substr(0, 8192), false).err, ssheet_err::kSyntax);
}

TEST_F(Formula, PrintsBackWhatItCompiled) {
  const char *same[] = {
      "1+2*3",          "SUM(A1:B2)",  "IF(A1>1,2,3)",   "2*-A1",         "A1%",          "(A1+B1)*2",
      "NOW()",          "SUM( A1 )",   "A1 +B1",         "\"a\"\"b\"",    "'My Sheet'!A1", "Sales!A1:B2",
      "'O''Neil'!C3",   "'2019'!A1",   "SUM(A1,B2)",     "ROW()",         "A:C",          "2:5",
      "$A$1:B$2",       "TRUE-1",      "{1,2;3,4}",      "{1.23456789}",  "SUM(A1 B1)",   "SUM((A1,B1))",
      "IF(A1,,3)",      "2*- 5+1",     "1+ (2)",         "-A1^2",         "A1<>B1",       "CONCATENATE(\"x\",A1)",
      "{\"a\",TRUE;#N/A,2}", "0.1",            "IF(A1,IF(B1,1,2),3)",            "OFFSET(A1,1,1)",
      // Areas over whole rows or columns whose spanning parts are absolute keep them.
      "$A$1:$XFD$5",    "$A$1:$D$1048576", "$2:$5",         "$A:$C",
  };
  for (const char *text : same) {
    Compiled c = compile(text);
    ASSERT_EQ(c.err, 0) << text;
    std::string printed;
    ASSERT_EQ(print(c.tokens, c.trailing, &printed), 0) << text;
    // Spaces, dollar signs and sheet quotes must all survive, so the token bytes have to record
    // them.
    EXPECT_EQ(printed, text);
    Compiled again = compile(printed);
    EXPECT_EQ(again.tokens, c.tokens) << text;
  }
}

TEST_F(Formula, PrintsWholeRowsColumnsMissingSheetsAndRefusesTokens) {
  std::string text;
  // A1:IV65536 and A1:A65536 in an XLS workbook.
  Bytes all = {0x25, 0, 0, 0, 0xFF, 0xFF, 0, 0x00, 0xC0, 0xFF, 0xC0};
  ASSERT_EQ(print(all, {}, &text, true), 0);
  // The area covers all rows and all columns, and the row form wins.
  EXPECT_EQ(text, "1:65536");
  Bytes column = {0x25, 0, 0, 0, 0xFF, 0xFF, 0, 0x00, 0xC0, 0x00, 0xC0};
  // Row 0xFFFF is the last one only under the XLS limits, which is why the column form depends on
  // the xls flag.
  ASSERT_EQ(print(column, {}, &text, true), 0);
  EXPECT_EQ(text, "A:A");
  // A sheet index that names no sheet.
  Bytes lost = {0x3A, 0x40, 0, 0, 0, 0, 0, 0xC0};
  ASSERT_EQ(print(lost, {}, &text), 0);
  EXPECT_EQ(text, "#REF!A1");
  ASSERT_EQ(print(lost, {}, &text, false, 1), 0);
  EXPECT_EQ(text, "#REF!");
  // With the sheet index 0x8000 the reference prints without any sheet name.
  Bytes unprefixed = {0x3A, 0x00, 0x80, 0, 0, 0, 0, 0xC0};
  ASSERT_EQ(print(unprefixed, {}, &text), 0);
  EXPECT_EQ(text, "A1");
  EXPECT_EQ(print({0x1F, 0, 0, 0, 0, 0, 0, 0xF0}, {}, &text), ssheet_err::kSyntax);  // cut short
  EXPECT_EQ(print({0x23, 1, 0, 0, 0}, {}, &text), ssheet_err::kSyntax);            // tName
  EXPECT_EQ(print({0x2C, 0, 0, 0, 0, 0}, {}, &text), ssheet_err::kSyntax);         // tRefN
  EXPECT_EQ(print({0x39, 0, 0, 1, 0, 0, 0}, {}, &text), ssheet_err::kSyntax);      // tNameX
  EXPECT_EQ(print({0x41, 0xFF, 0x00}, {}, &text), ssheet_err::kSyntax);            // no tFunc count
  // A well-formed call of a function that has no name gets its own error, distinct from malformed
  // tokens.
  EXPECT_EQ(print({0x1E, 1, 0, 0x42, 1, 0x7F, 0x01}, {}, &text), ssheet_err::kUnnamedFunction);
  EXPECT_EQ(print({0x1E, 1, 0, 0x1E, 1, 0}, {}, &text), ssheet_err::kSyntax);      // two pieces left
  EXPECT_EQ(print({0x03}, {}, &text), ssheet_err::kSyntax);                         // too few pieces
  EXPECT_EQ(print({0x40, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0x07}, &text), ssheet_err::kSyntax);  // bad element
  EXPECT_EQ(print({0x19, 0x00, 0, 0}, {}, &text), ssheet_err::kSyntax);
  // A tNum of 1/3 keeps fifteen digits; a tFuncVar's count keeps only 7 bits in BIFF mode.
  ASSERT_EQ(print(num(1.0 / 3), {}, &text), 0);
  EXPECT_EQ(text, "0.333333333333333");
  // The count byte 0x81 keeps its low seven bits, which leaves one argument.
  ASSERT_EQ(print({0x1E, 1, 0, 0x42, 0x81, 4, 0}, {}, &text, true), 0);
  EXPECT_EQ(text, "SUM(1)");
  // 1E+300 prints in lower case, which compiles back to the same number.
  Compiled big = compile("1E+300");
  ASSERT_EQ(print(big.tokens, {}, &text), 0);
  EXPECT_EQ(text, "1e+300");
  EXPECT_EQ(compile(text).tokens, big.tokens);
  // 255 spaces, the cap of a space token.
  Compiled spaced = compile("1+" + std::string(300, ' ') + "2");
  // The 300 spaces were cut to 255 when the text was compiled, so the printed text is shorter than
  // the source.
  ASSERT_EQ(print(spaced.tokens, {}, &text), 0);
  EXPECT_EQ(text, "1+" + std::string(255, ' ') + "2");
}

}  // namespace
