// ROW, COLUMN, ROWS and COLUMNS: the position and the extent of a reference, an area or an array.
#include "ssheet/lookup.h"

#include "compacttable/formulas.h"
#include "ssheet/errors.h"

namespace {

long setInteger(SSheet_Value *result, int64_t n) {
  result->kind = SSheet_ValueKind_Integer;
  result->scalar.integer = static_cast<int32_t>(n);
  return 0;
}

// 1 + the formula cell's row (column) without an argument, 1 + the reference's first row (column) with one.
long position(const SSheet_FunctionCall *call, SSheet_Value *result, bool rows) {
  if (call->count == 0) {
    if (call->formulaCell == nullptr) return ssheet_err::kValue;
    const CompactTable_CellAddress &a = call->formulaCell->address;
    return setInteger(result, int64_t{rows ? a.row : a.column} + 1);
  }
  const SSheet_Value &v = call->arguments[0];
  if (call->count != 1 || v.kind != SSheet_ValueKind_Reference) return ssheet_err::kValue;
  return setInteger(result, int64_t{rows ? v.scalar.first.row : v.scalar.first.column} + 1);
}

long extent(const SSheet_FunctionCall *call, SSheet_Value *result, bool rows) {
  if (call->areas != nullptr && call->areas->count == 1) {
    const SSheet_AreaIterator &it = call->areas->areas[0].iterator;
    return setInteger(result,
                      rows ? int64_t{it.lastRow} - it.firstRow + 1 : int64_t{it.lastColumn} - it.firstColumn + 1);
  }
  if (call->count != 1) return ssheet_err::kValue;
  const SSheet_Value &v = call->arguments[0];
  if (v.kind == SSheet_ValueKind_Array) return setInteger(result, rows ? v.scalar.array.rows : v.scalar.array.columns);
  if (v.kind == SSheet_ValueKind_Reference) {
    const CompactTable_CellAddress &first = v.scalar.first;
    const CompactTable_CellAddress &last = v.pointer.last;
    return setInteger(result, rows ? int64_t{last.row} - first.row + 1 : int64_t{last.column} - first.column + 1);
  }
  return ssheet_err::kValue;
}

}  // namespace

long SSheet_Lookup_row(const SSheet_FunctionCall *call, SSheet_Value *result) { return position(call, result, true); }

long SSheet_Lookup_column(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return position(call, result, false);
}

long SSheet_Lookup_rows(const SSheet_FunctionCall *call, SSheet_Value *result) { return extent(call, result, true); }

long SSheet_Lookup_columns(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return extent(call, result, false);
}
