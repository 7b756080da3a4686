// The logical functions and the comparison operators, which formulas and the criteria of SUMIF and COUNTIF
// call through the function table, and the information functions that test a value's kind.
#pragma once

#include "ssheet/functions.h"

// TRUE, FALSE and NOT (the truth of a magnitude below 2^-52).
long SSheet_Logic_true(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_false(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_not(const SSheet_FunctionCall *call, SSheet_Value *result);
// AND and OR give the #VALUE! error value as their result, not as a failure: AND for a text given directly
// or when nothing but skipped cells was met, OR when every value is empty. OR always skips texts.
long SSheet_Logic_and(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_or(const SSheet_FunctionCall *call, SSheet_Value *result);

// The comparison operators; each takes two values and gives a boolean.

long SSheet_Logic_lt(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_le(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_eq(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_gt(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_ge(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Logic_ne(const SSheet_FunctionCall *call, SSheet_Value *result);

// The IS functions test one value; given the cells of a one-column area they test the cell in the formula's
// own row (FALSE when the row lies outside the area). They fail only without any value.
long SSheet_Information_isBlank(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Information_isNumber(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Information_isText(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Information_isRef(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Information_isError(const SSheet_FunctionCall *call, SSheet_Value *result);
// As ISERROR, but #N/A is no error here.
long SSheet_Information_isErr(const SSheet_FunctionCall *call, SSheet_Value *result);
// The kind's code: 1 for numbers and empty values, 2 text, 4 boolean, 64 array, 16 errors and the rest.
long SSheet_Information_type(const SSheet_FunctionCall *call, SSheet_Value *result);
