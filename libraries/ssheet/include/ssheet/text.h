// The text functions, the text operator & among them (CONCATENATE). A string result holds a new text.
//
// Numbers become text by one fixed road per function: the General format without width for LEN, REPT, LEFT
// and RIGHT, SSheet_Value_getText for CONCATENATE and REPLACE, a printf format of their own for DOLLAR and
// FIXED. An empty cell is the empty text to LEFT, RIGHT, REPT, CONCATENATE and REPLACE. Counts and positions
// are cut toward zero; a negative count or a start below 1 fails with #VALUE!.
#pragma once

#include "ssheet/functions.h"

// The longest text REPT builds, in code units: a longer result fails with #VALUE!.
constexpr int32_t SSheet_Text_MaxRepeated = 32767;
// The most decimals DOLLAR and FIXED write: more fail with #VALUE!.
constexpr int32_t SSheet_Text_MaxDecimals = 127;

long SSheet_Text_len(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_lower(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_upper(const SSheet_FunctionCall *call, SSheet_Value *result);
// Upper case after a character that is no letter, lower case after a letter; U+2019 counts as a letter.
long SSheet_Text_proper(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_mid(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_left(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_right(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_rept(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_replace(const SSheet_FunctionCall *call, SSheet_Value *result);
// Every occurrence, left to right without overlap; with an instance the n-th, overlapping occurrences
// counted.
long SSheet_Text_subst(const SSheet_FunctionCall *call, SSheet_Value *result);
// The 1-based position of a text within another, blind to case for SEARCH; doubled quotes in the text to
// find stand for one. Not found, or a start outside the text, fails with #VALUE!.
long SSheet_Text_search(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_find(const SSheet_FunctionCall *call, SSheet_Value *result);
// Only U+0020 counts as a space.
long SSheet_Text_trim(const SSheet_FunctionCall *call, SSheet_Value *result);
// Keeps U+0020 to U+007E.
long SSheet_Text_clean(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_char(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_code(const SSheet_FunctionCall *call, SSheet_Value *result);
// An error argument is the result; an empty cell adds nothing.
long SSheet_Text_concatenate(const SSheet_FunctionCall *call, SSheet_Value *result);
// "-$1234.57": no thousands separators, as long as the number needs.
long SSheet_Text_dollar(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_fixed(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_exact(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Text_t(const SSheet_FunctionCall *call, SSheet_Value *result);
