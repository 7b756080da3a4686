// Recalculation: the order in which a grid's formulas must be evaluated (the dependency list), their
// evaluation and the storing of their results in the cells, and the carrying of a change to the sheets that
// refer to the grid through 3-D references.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"
#include "ssheet/functions.h"
#include "ssheet/value.h"

struct WenaxContext;
struct CompactTable_CellFormula;

// Why a recalculation runs.
namespace ssheet_recalc {
constexpr int32_t kAll = 0;     // after rows, columns or a sheet were inserted or deleted: every formula
constexpr int32_t kOnLoad = 1;  // after an XLS load: the formulas marked to be calculated on load
constexpr int32_t kEdited = 2;  // after a cell was edited: the formulas that depend on it
// Operations behind a recalculation of every formula.
constexpr int32_t kOpNone = 0;
constexpr int32_t kOpInserted = 1;
constexpr int32_t kOpDeleted = 2;
}  // namespace ssheet_recalc

// The bit of a formula's flags that marks it to be calculated on load.
constexpr int32_t SSheet_FormulaFlag_CalculateOnLoad = 0x80;

// The formulas in evaluation order: each after the formulas it reads.
struct SSheet_DependencyList {
  CompactTable_CellFormula **formulas;  // owned array; the records are the grid's
  uint32_t count;
  uint32_t capacity;
};

struct SSheet_RecalcRequest {
  const SSheet_CellPosition *edited;  // or null; sheet -1 is the grid itself
  SSheet_DependencyList *output;
  WenaxContext *ctx;
  CompactTable *grid;
  int32_t mode;  // ssheet_recalc
};

// The positions a change has been carried to, so that a loop between sheets ends.
struct SSheet_VisitedList {
  SSheet_CellPosition *positions;  // owned
  uint32_t count;
  uint32_t capacity;
};

// Fills the request's output list (freed with SSheet_freeDependencyList): 0; 1 when memory runs out,
// 0x6700 for a formula with relative (shared) references, 0x6707 for a circular reference that the mode
// does not tolerate.
long SSheet_buildDependencyList(SSheet_RecalcRequest *request);
void SSheet_freeDependencyList(SSheet_DependencyList *list);

// The grid model's entry: with allSheets every grid of the workbook in sheet order without a position
// (0); else this grid and the sheets that refer to it, from the position (or none).
long SSheet_recalc3d(WenaxContext *ctx, CompactTable *grid, const CompactTable_CellAddress *position, int32_t mode,
                     int32_t op, int32_t allSheets);
// Recalculates the grid when asked to include it, then the other sheets for every link that names the
// grid: 19 for a grid in no workbook, 0x6707 for a position already visited.
long SSheet_doRecalc3d(WenaxContext *ctx, CompactTable *grid, const SSheet_CellPosition *position, int32_t mode,
                       int32_t op, int includeThis, SSheet_VisitedList *visited);
// Recalculates one grid: 0, the code that stopped it (1, 0x6707, a store failure), or the last failure of
// a formula other than #DIV/0!.
long SSheet_recalc(WenaxContext *ctx, CompactTable *grid, const SSheet_CellPosition *position, int32_t mode, int32_t op,
                   SSheet_VisitedList *visited);
// Turns a formula's reference result into one value for the recalculation from the position: the integer 0
// when the position lies inside the reference, or for a single row or column without a position; else the
// value of a single cell, or of the cell of a single column (row) in the position's row (column), with the
// from-reference flag (a missing cell is the integer 0); 0x6701 for any other reference.
long SSheet_resolveReferenceResult(CompactTable *grid, const SSheet_CellPosition *position, SSheet_Value *result);
// Stores the error text of the engine code (#NAME? for codes outside 0x6701 to 0x6706) in the cell with the
// number format (General for -1).
long SSheet_storeFormatError(WenaxContext *ctx, CompactTable *grid, int32_t format, long code,
                             const SSheet_CellPosition *cell);
// Stores the value in the cell with the number format and the store mode of CompactTable_setCellFormat;
// the value's text is left to the caller.
long SSheet_storeResult(WenaxContext *ctx, const SSheet_Value *result, int32_t format, const SSheet_CellPosition *cell,
                        CompactTable *grid, int32_t storeMode);
