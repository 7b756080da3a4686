// A workbook of small grids whose cells the tests set by A1 name, and the evaluation of formula text or raw
// bytecode against them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/errors.h"
#include "ssheet/formula.h"
#include "ssheet/interpreter.h"
#include "ssheet/names.h"
#include "ssheet/refs.h"
#include "ssheet_fixture.h"

namespace sstest {

using Bytes = std::vector<uint8_t>;

// The cell of an A1 name.
inline CompactTable_CellAddress cellAt(const char *a1) {
  // A name that does not resolve fails the test without ending it: the fatal ASSERT macros can be
  // used only in functions that return void.
  SSheet_RangeRef ref = {};
  EXPECT_EQ(SSheet_Utils_resolveRef(a1, &ref, nullptr), 1) << a1;
  return {static_cast<int32_t>(ref.firstRow), static_cast<int32_t>(ref.firstColumn)};
}

// The index of the link-table entry that names the grid's sheet, for 3-D references; made when missing.
inline uint16_t linkOf(CompactTable_Workbook *workbook, CompactTable *grid) {
  CompactTable_Worksheet *sheet = CompactTable_Workbook_getWorksheetFromTable(workbook, grid);
  int32_t count = 0;
  int32_t *indices = nullptr;
  EXPECT_EQ(CompactTable_getLinkedWorksheetIndices(workbook, sheet, 1, &count, &indices), 0);
  // 0xFFFF stands for no entry. The expectation above checks only the error code, so a caller sees
  // a missing link through this value.
  uint16_t link = count > 0 ? static_cast<uint16_t>(indices[0]) : 0xFFFF;
  // The index array belongs to the caller, so it is freed once its first element has been read.
  Pal_Mem_free(indices);
  return link;
}

// What one evaluation gave.
struct Evaluation {
  // A failure of the evaluation itself is kept apart from an error value: the latter leaves this
  // at 0 and sets kind to the error kind.
  long err = 0;
  uint32_t kind = SSheet_ValueKind_Empty;
  double number = 0;                        // of an integer, number, boolean or error (its BIFF number)
  std::string text;                         // of a string
  CompactTable_CellAddress first = {0, 0};  // of a reference
  CompactTable_CellAddress last = {0, 0};
  int32_t format = -1;
  int32_t missing = 0;
  int32_t functionCount = 0;
};

// What a cell would show for the evaluation: a number in "%.15g", a text in double quotes, TRUE or FALSE, the
// error text of an error value or of the failure; a reference as "ref".
inline std::string shown(const Evaluation &e) {
  // A failure comes before the kind. The engine's code is first turned into its BIFF number,
  // because the error texts are looked up by that number.
  if (e.err != 0) return SSheet_Error_getBoolErr(SSheet_Error_toBiff(e.err));
  switch (e.kind) {
    case SSheet_ValueKind_Integer:
    case SSheet_ValueKind_Number:
    case SSheet_ValueKind_Empty: {
      char buffer[40];
      // Fifteen significant digits hide the binary remainder: 0.1 + 0.2 shows as 0.3.
      std::snprintf(buffer, sizeof buffer, "%.15g", e.number);
      return buffer;
    }
    case SSheet_ValueKind_Boolean:
      return e.number != 0 ? "TRUE" : "FALSE";
    case SSheet_ValueKind_String:
      return "\"" + e.text + "\"";
    case SSheet_ValueKind_Error:
      return SSheet_Error_getBoolErr(static_cast<int32_t>(e.number));
    default:
      return "ref";
  }
}

// A formula and what its cell shows.
struct ShownCase {
  const char *formula;
  const char *shown;
};

// Each test gets a fresh context, language tables and a workbook with one sheet. Cells are set
// through the typed helpers, and a formula then goes through compile and run, or raw tokens go
// straight to run.
class Sheets : public Context {
 protected:
  void SetUp() override {
    Context::SetUp();
    // The language is set up after the base class has made the context, and TearDown finalises it
    // before the base class runs again.
    ASSERT_EQ(SSheet_initialiseLanguage(ctx_), 0);
    ASSERT_EQ(CompactTable_Workbook_create(1, &workbook_), 0);
    grid_ = addSheet(u"Sheet1");
  }
  void TearDown() override {
    // The cell formats go first, while the grid still exists; then the grid leaves the workbook,
    // and only then is its memory freed. The workbook is destroyed last because removing a grid
    // still needs it.
    for (CompactTable *g : grids_) {
      CompactTable_cleanupCellFormat(&g->cellFormats);
      CompactTable_Workbook_removeTable(g);
      Pal_Mem_free(g);
    }
    CompactTable_Workbook_destroy(workbook_);
    SSheet_finaliseLanguage(ctx_);
    Context::TearDown();
  }

  CompactTable *addSheet(const char16_t *name) {
    // Zeroed memory gives the grid an empty cell list to begin with.
    auto *g = static_cast<CompactTable *>(Pal_Mem_calloc(1, sizeof(CompactTable)));
    EXPECT_NE(g, nullptr);
    EXPECT_EQ(CompactTable_Workbook_addTable(workbook_, g, name, nullptr), 0);
    // TearDown frees exactly the grids in this list, so a grid made in another way is not released
    // here.
    grids_.push_back(g);
    return g;
  }
  uint16_t linkOf(CompactTable *grid) { return sstest::linkOf(workbook_, grid); }
  static CompactTable_CellAddress at(const char *a1) { return cellAt(a1); }
  // The new entry belongs to no grid until store appends it, so a helper must fill in its value
  // and pass it on.
  static CompactTable_CellFormat *entry(const char *a1, uint32_t kind, uint16_t format) {
    auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
    const CompactTable_CellAddress a = at(a1);
    e->row = static_cast<uint32_t>(a.row);
    e->column = static_cast<uint32_t>(a.column);
    e->kind = kind;
    e->formatIndex = format;
    // Zeroed memory would leave index 0 here, so the absence of a shared string has to be set
    // explicitly.
    e->sharedString = -1;
    return e;
  }
  void store(CompactTable *grid, CompactTable_CellFormat *e) {
    // Cells are appended in the order of the calls, and the fixture keeps no pointer to them
    // afterwards.
    ASSERT_EQ(CompactTable_appendFormat(&grid->cellFormats, e, nullptr), 0);
  }
  void number(const char *a1, double v, uint16_t format = 0, CompactTable *grid = nullptr) {
    grid = grid != nullptr ? grid : grid_;
    CompactTable_CellFormat *e = entry(a1, CompactTable_Value_Double, format);
    e->value.number = v;
    store(grid, e);
  }
  void integer(const char *a1, int32_t v, CompactTable *grid = nullptr) {
    grid = grid != nullptr ? grid : grid_;
    CompactTable_CellFormat *e = entry(a1, CompactTable_Value_Integer, 0);
    e->value.integer = v;
    store(grid, e);
  }
  void boolean(const char *a1, bool v, CompactTable *grid = nullptr) {
    CompactTable_CellFormat *e = entry(a1, CompactTable_Value_Boolean, 0);
    // A boolean shares the integer field and is told apart by its kind alone.
    e->value.integer = v ? 1 : 0;
    store(grid != nullptr ? grid : grid_, e);
  }
  void text(const char *a1, const std::string &s) {
    CompactTable_CellFormat *e = entry(a1, CompactTable_Value_RichString, 0);
    std::u16string u = qz_test::utf16(s);
    // The cell gets its own copy, because the converted string ends with this function.
    e->value.richString.text = ustrdup(u.c_str());
    store(grid_, e);
  }
  void error(const char *a1, const char *errorText) {
    // Error cells use the plain text kind and ordinary texts the rich string kind, so the kind
    // decides how the characters are understood.
    CompactTable_CellFormat *e = entry(a1, CompactTable_Value_Text, 0);
    e->value.text = static_cast<char *>(Pal_Mem_malloc(std::strlen(errorText) + 1));
    std::memcpy(e->value.text, errorText, std::strlen(errorText) + 1);
    store(grid_, e);
  }
  void blank(const char *a1) { store(grid_, entry(a1, CompactTable_Value_Empty, 0)); }

  // The compiled form of the formula text (without "="): tokens followed by the trailing data.
  Bytes compile(const std::string &formula, uint16_t *tokenLength) {
    SSheet_FormulaSource source = {ctx_, formula.c_str(), static_cast<int32_t>(formula.size()), 0, 0};
    // The trailing data is collected in a buffer of its own, because it must follow all the tokens
    // and their length is not known until the conversion ends.
    SSheet_FormulaBuffer trailing = {};
    SSheet_FormulaOutput out = {};
    out.maxColumn = workbook_->maxColumn;
    out.maxRow = workbook_->maxRow;
    out.trailing = &trailing;
    EXPECT_EQ(SSheet_convertFormulaToBytecode(workbook_, &source, &out), 0) << formula;
    Bytes bytes(out.station.data, out.station.data + out.station.length);
    *tokenLength = out.station.length;
    // The check avoids pointer arithmetic on a buffer that was never allocated.
    if (trailing.length != 0) bytes.insert(bytes.end(), trailing.data, trailing.data + trailing.length);
    Pal_Mem_free(out.station.data);
    Pal_Mem_free(trailing.data);
    return bytes;
  }

  // The cell is the formula's own address, and a grid of null means the first sheet.
  Evaluation run(const Bytes &bytes, uint16_t tokenLength, const char *cell = "Z100", CompactTable *grid = nullptr) {
    CompactTable_CellFormula formula = {};
    formula.address = at(cell);
    SSheet_ParserContext cx;
    // Two lengths are passed: the tokens alone and the whole block. With 7 token bytes and 4
    // trailing bytes they are 7 and 11, and the trailing data lies between them.
    SSheet_setupParserContext(&cx, bytes.empty() ? nullptr : bytes.data(), tokenLength,
                              static_cast<uint16_t>(bytes.size()), grid != nullptr ? grid : grid_, ctx_, nullptr,
                              &formula);
    SSheet_Value v = {};
    Evaluation e;
    e.err = SSheet_formulaParser(&cx, &v);
    e.kind = v.kind;
    switch (v.kind) {
      case SSheet_ValueKind_String:
        // The text is copied out here because the value is finalised before the function returns.
        // A null pointer becomes "<null>", so it cannot be mistaken for an empty string.
        e.text = v.pointer.text != nullptr ? qz_test::utf8(v.pointer.text) : "<null>";
        break;
      case SSheet_ValueKind_Reference:
        // A reference splits its corners between the two unions: the first is in scalar, the last
        // in pointer.
        e.first = v.scalar.first;
        e.last = v.pointer.last;
        break;
      case SSheet_ValueKind_Error:
        e.number = v.scalar.integer;
        break;
      default:
        e.number = SSheet_Value_getValue(&v);
        break;
    }
    SSheet_Value_finalise(&v);
    // The counters come from the parser context and are read after a failure too, so a test can
    // check them together with the error.
    e.format = cx.resultFormat;
    e.missing = cx.missingFunctions;
    e.functionCount = cx.functionCount;
    return e;
  }
  Evaluation eval(const std::string &formula, const char *cell = "Z100") {
    uint16_t tokenLength = 0;
    Bytes bytes = compile(formula, &tokenLength);
    return run(bytes, tokenLength, cell);
  }
  // Checks every case, evaluated in the cell.
  void checkShown(std::initializer_list<ShownCase> cases, const char *cell = "Z100") {
    // A case that fails names its formula and the loop goes on, so one run reports every mismatch.
    for (const ShownCase &c : cases) EXPECT_EQ(shown(eval(c.formula, cell)), c.shown) << c.formula;
  }
  Evaluation raw(const Bytes &tokens, const Bytes &trailing = {}) {
    Bytes all = tokens;
    all.insert(all.end(), trailing.begin(), trailing.end());
    // Only the tokens count towards the token length; what follows them is trailing data.
    return run(all, static_cast<uint16_t>(tokens.size()));
  }

  WenaxContext *context() const { return ctx_; }
  CompactTable_Workbook *workbook_ = nullptr;
  CompactTable *grid_ = nullptr;
  std::vector<CompactTable *> grids_;
};

// Token builders for raw bytecode.
inline Bytes tInt(uint16_t v) { return {0x1E, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
// The row takes three bytes and the column two: row 70000, which is 0x11170, is stored as 70 11
// 01.
inline Bytes tRef(int32_t row, int32_t column, uint8_t code = 0x44) {
  return {code,
          static_cast<uint8_t>(row),
          static_cast<uint8_t>(row >> 8),
          static_cast<uint8_t>(row >> 16),
          static_cast<uint8_t>(column),
          static_cast<uint8_t>(column >> 8)};
}
// The arguments come corner by corner, but the token holds both rows first and then both columns,
// eleven bytes in all with the code.
inline Bytes tArea(int32_t r1, int32_t c1, int32_t r2, int32_t c2, uint8_t code = 0x25) {
  return {code,
          static_cast<uint8_t>(r1),
          static_cast<uint8_t>(r1 >> 8),
          static_cast<uint8_t>(r1 >> 16),
          static_cast<uint8_t>(r2),
          static_cast<uint8_t>(r2 >> 8),
          static_cast<uint8_t>(r2 >> 16),
          static_cast<uint8_t>(c1),
          static_cast<uint8_t>(c1 >> 8),
          static_cast<uint8_t>(c2),
          static_cast<uint8_t>(c2 >> 8)};
}
// The argument count stands before the function number here, while tFunc below carries none, so
// its count must follow from the function itself.
inline Bytes tFuncVar(uint16_t function, uint8_t count, uint8_t code = 0x42) {
  return {code, count, static_cast<uint8_t>(function), static_cast<uint8_t>(function >> 8)};
}
inline Bytes tFunc(uint16_t function, uint8_t code = 0x41) {
  return {code, static_cast<uint8_t>(function), static_cast<uint8_t>(function >> 8)};
}
// The parts are joined in the order given, with nothing added between them, so the caller is
// responsible for a valid token sequence.
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace sstest
