// The formula interpreter: it runs a formula's bytecode on a stack of values, reads the cells it refers to
// from the grid, calls the built-in functions through the function table and executes IF, SUMIF, COUNTIF
// and the unions and intersections of memory areas itself.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"
#include "ssheet/functions.h"
#include "ssheet/value.h"

struct WenaxContext;
struct CompactTable_CellFormula;
struct CompactTable_CellFormat;

// How many function numbers a context lists.
constexpr int32_t SSheet_ListedFunctions = 30;
// The most cells one formula may walk, over all its areas and reference results; past it the formula
// fails with #VALUE! rather than hold a stack entry for every cell of a whole sheet.
constexpr uint64_t SSheet_MaxFormulaCells = uint64_t{1} << 21;

// What SSheet_setupParserContext fills and the interpreter reads and partly writes.
struct SSheet_ParserContext {
  CompactTable *grid;
  const uint8_t *bytecode;
  const uint8_t *trailing;  // behind the tokens; null when the total length does not exceed the token length
  uint16_t tokenLength;
  uint16_t totalLength;
  int32_t resultFormat;  // -1 until a cell or a function sets it
  WenaxContext *ctx;
  int32_t functions[SSheet_ListedFunctions];  // the first functions called
  int32_t functionCount;
  int32_t missingFunctions;  // calls of a function without a handler
  const SSheet_CellPosition *edited;
  const CompactTable_CellFormula *formulaCell;
  int32_t lastFunction;  // -1 at the start
  int32_t maxColumn;
  int32_t maxRow;
};

// Fills the context: no result format, no functions, the limits of the grid's workbook (BIFF sizes for a
// grid without one).
void SSheet_setupParserContext(SSheet_ParserContext *context, const uint8_t *bytecode, uint16_t tokenLength,
                               uint16_t totalLength, CompactTable *grid, WenaxContext *ctx,
                               const SSheet_CellPosition *edited, const CompactTable_CellFormula *formulaCell);
// Evaluates the formula into result, which the caller finalises: 0, or the engine code of the failure or of
// an error result (ssheet/errors.h); 1 when memory runs out. The result is filled in both cases.
long SSheet_formulaParser(SSheet_ParserContext *context, SSheet_Value *result);
// The value of a stored cell entry: empty (0), boolean, integer, number, the error of an error text, or a
// string with a new copy of its text; 0x6701 for another kind, 1 when memory runs out. A null entry is a
// missing cell: empty with 1.
long SSheet_getValueFromCellFormat(const SSheet_ParserContext *context, const CompactTable_CellFormat *cell,
                                   SSheet_Value *value);
// The cell of a tRef body, and the sheet and cell of a tRef3d body (the bytes after the code).
CompactTable_CellAddress SSheet_get2dAddress(const uint8_t *reference);
SSheet_CellPosition SSheet_get3dAddress(const uint8_t *reference);
