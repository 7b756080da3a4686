// The built-in function table: one row per function number with its argument limits, its handler and the
// properties the interpreter applies while gathering arguments, the call record every handler receives,
// and the dispatch that checks the counts and maps the numeric kernels' codes.
#pragma once

#include <cstdint>

#include "ssheet/bytecode.h"
#include "ssheet/value.h"

struct WenaxContext;
struct CompactTable_CellFormula;

// Function numbers: BIFF8's 0 to 367, then the engine's own operators (368 to 378) and functions without a
// BIFF8 number (379 to 397).
constexpr int32_t SSheet_FunctionCount = 398;
namespace ssheet_fn {
constexpr int32_t kCount = 0;
constexpr int32_t kIf = 1;
constexpr int32_t kIsError = 3;
constexpr int32_t kSum = 4;
constexpr int32_t kRow = 8;
constexpr int32_t kColumn = 9;
constexpr int32_t kIrr = 62;
constexpr int32_t kMatch = 64;
constexpr int32_t kAreas = 75;
constexpr int32_t kVLookup = 102;
constexpr int32_t kRows = 76;
constexpr int32_t kColumns = 77;
constexpr int32_t kOffset = 78;
constexpr int32_t kRank = 216;
constexpr int32_t kConcatenate = 336;
constexpr int32_t kSumIf = 345;
constexpr int32_t kCountIf = 346;
constexpr int32_t kAdd = 368;
constexpr int32_t kSubtract = 369;
constexpr int32_t kMultiply = 370;
constexpr int32_t kDivide = 371;
constexpr int32_t kPower = 372;
constexpr int32_t kLess = 373;
constexpr int32_t kLessEqual = 374;
constexpr int32_t kEqual = 375;
constexpr int32_t kGreater = 376;
constexpr int32_t kGreaterEqual = 377;
constexpr int32_t kNotEqual = 378;
}  // namespace ssheet_fn

// The codes of the numeric kernels, which dispatch turns into engine codes.
namespace ssheet_kernel {
constexpr long kUndefined = 0x6A00;  // a divisor, count or base leaves the result undefined: #DIV/0!
constexpr long kReserved1 = 0x6A01;
constexpr long kNoConvergence = 0x6A02;
constexpr long kOutOfRange = 0x6A03;
constexpr long kNoStart = 0x6A04;
constexpr long kReserved5 = 0x6A05;
}  // namespace ssheet_kernel

// One area the interpreter walked: the iterator's bounds and position, the number of stack entries pushed
// for it and the number of cells walked.
struct SSheet_AreaRecord {
  SSheet_AreaIterator iterator;
  uint32_t pushed;
  uint32_t walked;
};

// The areas met in one formula up to the call.
struct SSheet_AreaList {
  uint32_t capacity;
  uint32_t count;
  SSheet_AreaRecord *areas;
};

// The cell a recalculation was started for.
struct SSheet_CellPosition {
  int32_t sheet;
  uint32_t row;
  uint32_t column;
};

// What every handler receives.
struct SSheet_FunctionCall {
  WenaxContext *ctx;  // its localisation gives the boolean words of the criteria
  int32_t function;
  int32_t count;      // values in the argument block, after the interpreter's expansions
  int32_t gridFlags;  // the grid's display flags: CompactTable_Display_Date1904 for the 1904 date system
  SSheet_Value *arguments;
  SSheet_AreaList *areas;
  const SSheet_CellPosition *edited;            // or null
  const CompactTable_CellFormula *formulaCell;  // its address is the formula's own cell; or null
  int32_t maxColumn;                            // 255 for a BIFF-sized workbook, else 16383
  int32_t maxRow;                               // 65535 or 1048575
};

// A handler fills the result and returns 0, an engine code (ssheet/errors.h) or a kernel code. A string
// result holds a new text that the caller takes over.
typedef long (*SSheet_FunctionHandler)(const SSheet_FunctionCall *call, SSheet_Value *result);

// Properties of a row.
namespace ssheet_fnflag {
constexpr uint8_t kExpandArrays = 1;  // E: an array argument is followed, behind every slot, by its elements
constexpr uint8_t kErrors = 2;        // R: error arguments reach the handler
constexpr uint8_t kAreaCells = 4;     // A: cells of an area are accepted
constexpr uint8_t kUncapped = 8;      // M: takes area information; only the minimum is checked
}  // namespace ssheet_fnflag

struct SSheet_FunctionRow {
  int32_t minimum;
  int32_t maximum;  // -1 for no limit
  SSheet_FunctionHandler handler;
  uint8_t flags;  // ssheet_fnflag
};

// Indexed by function number.
extern const SSheet_FunctionRow (&SSheet_FunctionMap)[SSheet_FunctionCount];

// The row's properties; 0 for a number without a row.
uint8_t SSheet_getFunctionFlags(int32_t function);

// Fills the call record; nothing is checked.
void SSheet_evalInitialise(SSheet_FunctionCall *call, WenaxContext *ctx, int32_t function, int32_t count,
                           int32_t gridFlags, SSheet_Value *arguments, SSheet_AreaList *areas,
                           const SSheet_CellPosition *edited, const CompactTable_CellFormula *formulaCell,
                           int32_t maxColumn, int32_t maxRow);
// Checks the count against the row and calls its handler: 1 without a result, 0x6700 for a number without
// handler (and a handler's own 0x6700), 0x6701 for a count outside the row's limits, the handler's code
// otherwise with 0x6A00 as 0x6706 and 0x6A01 to 0x6A05 as 0x6703. The result's area-cell flag is cleared.
long SSheet_evaluateFunction(SSheet_FunctionCall *call, SSheet_Value *result);
