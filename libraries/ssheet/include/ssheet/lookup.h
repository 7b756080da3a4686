// The reference functions that read the shape of a reference rather than its cells: ROW, COLUMN, ROWS and
// COLUMNS. The interpreter keeps a reference as a reference for them.
#pragma once

#include "ssheet/functions.h"

long SSheet_Lookup_row(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Lookup_column(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Lookup_rows(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Lookup_columns(const SSheet_FunctionCall *call, SSheet_Value *result);
