// The number-base conversions, DELTA, GESTEP and ROMAN.
//
// Binary and octal inputs are numbers whose decimal digits are the digits of the base (101 is binary 101);
// hexadecimal inputs are texts. Octal and hexadecimal outputs write negative values in 32-bit two's
// complement, binary outputs hold -512 to 512 in ten bits. The optional places, 1 to 10, pad with zeros.
#pragma once

#include "ssheet/functions.h"

long SSheet_Engineering_bin2dec(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_bin2oct(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_bin2hex(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_oct2dec(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_oct2bin(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_oct2hex(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_dec2bin(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_dec2oct(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_dec2hex(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_hex2dec(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_hex2bin(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Engineering_hex2oct(const SSheet_FunctionCall *call, SSheet_Value *result);
// 1 when the two numbers lie within 2^-52 of each other, else 0.
long SSheet_Engineering_delta(const SSheet_FunctionCall *call, SSheet_Value *result);
// 1 when the step is at most the number (within 2^-52), else 0.
long SSheet_Engineering_gestep(const SSheet_FunctionCall *call, SSheet_Value *result);
// The numeral of 1 to 3999 in the classic form 0 or the shorter forms 1 to 4; below 1 the empty text.
long SSheet_Engineering_roman(const SSheet_FunctionCall *call, SSheet_Value *result);
