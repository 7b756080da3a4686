// The comparison operators, which formulas and the criteria of SUMIF and COUNTIF call through the function
// table. Each takes two values and gives a boolean.
#pragma once

#include "ssheet/functions.h"

long SSheet_Logic_lt(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_le(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_eq(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_gt(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_ge(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_ne(const SSheet_FunctionCall *call, SSheet_Value *result);
