// The lookup and reference functions. ROW, COLUMN, ROWS, COLUMNS and OFFSET read the shape of a reference
// rather than its cells: the interpreter keeps a reference as a reference for them. The lookups take the
// cells of their table column by column, with the area's record from the call.
#pragma once

#include "ssheet/functions.h"

long SSheet_Lookup_row(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Lookup_column(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Lookup_rows(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Lookup_columns(const SSheet_FunctionCall *call, SSheet_Value *result);

// The number of areas of an area list: (A1,C1) has 2.
long SSheet_Lookup_areas(const SSheet_FunctionCall *call, SSheet_Value *result);
// A copy of the value the index (1 on) names.
long SSheet_Lookup_choose(const SSheet_FunctionCall *call, SSheet_Value *result);
// The text of a cell reference: A1 or R1C1 style, absolute or relative parts, an optional sheet (quoted
// where its name needs it); R[0] and C[0] are written R and C.
long SSheet_Lookup_address(const SSheet_FunctionCall *call, SSheet_Value *result);
// A reference moved by rows and columns, with an optional height and width; #REF! off the sheet.
long SSheet_Lookup_offset(const SSheet_FunctionCall *call, SSheet_Value *result);
// Find the lookup value in the first row (HLOOKUP), the first column (VLOOKUP) or a vector (LOOKUP) and
// give the value of the row, column or result vector at its place. Matching is approximate (the largest
// value below, or an equal one) unless a fourth argument FALSE or 0 (an empty one too) asks for an equal
// value; #N/A when nothing fits.
long SSheet_Lookup_hlookup(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Lookup_vlookup(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Lookup_lookup(const SSheet_FunctionCall *call, SSheet_Value *result);
// The position of the lookup value in the area: an equal value first (texts with the wildcards * ? ~), else
// by the type the largest value below (1), the smallest above (-1) or none (0); the error value #N/A when
// nothing fits.
long SSheet_Lookup_match(const SSheet_FunctionCall *call, SSheet_Value *result);
