// The arithmetic core of the function library: the math and trigonometry handlers, the arithmetic
// operators and the numeric kernels that other families and the grid share.
//
// Kernels return 0 or a kernel code (ssheet_kernel in ssheet/functions.h) and write their result only on
// success.
#pragma once

#include <cstdint>

#include "ssheet/functions.h"

// The smallest normal double, below which a magnitude counts as zero, and 2^-52, the margin of equality
// and whole-number tests.
constexpr double SSheet_DblMin = 2.2250738585072014e-308;
constexpr double SSheet_Epsilon = 2.220446049250313e-16;
// The next double above 1: the factorial loops stop at it.
constexpr double SSheet_OnePlusEpsilon = 1.0000000000000002;
constexpr double SSheet_Pi = 3.141592653589793;

// Modes of Math_Misc_round.
namespace ssheet_round {
constexpr int32_t kNearest = 0;  // halves away from zero
constexpr int32_t kDown = 1;     // toward zero
constexpr int32_t kUp = 2;       // away from zero
constexpr int32_t kEven = 3;
constexpr int32_t kOdd = 4;
}  // namespace ssheet_round

// Rounds x to the whole number of digits (-20 to 20, else kOutOfRange) by the mode; another mode gives x.
long Math_Misc_round(int32_t digits, int32_t mode, double *result, double x);
// x to a multiple of the significance, down and up; kOutOfRange for opposite signs, 0 for a significance
// below 2^-52 in magnitude.
long Math_Misc_floor2(double *result, double x, double significance);
long Math_Misc_ceiling2(double *result, double x, double significance);
// x cut toward zero at the digits, which need not be whole; kOutOfRange beyond 20 digits either way.
long Math_Misc_trunc(double *result, double x, double digits);
// The logarithm of x to the base: kOutOfRange for x below the smallest normal double, kUndefined for a base
// at or below it, or equal to 1.
long Math_Misc_logBase(double *result, double x, double base);

// Handlers (ssheet/functions.h).
long SSheet_Math_sum(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_sumSq(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_product(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_add(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_subtract(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_multiply(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_divide(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_power(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_abs(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_int(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_ln(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_logTen(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_logBase(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_sqrt(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_sqrtpi(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_exp(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_sin(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_cos(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_tan(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_asin(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_acos(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_atan(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_atan2(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_sinh(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_cosh(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_tanh(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_asinh(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_acosh(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_atanh(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_pi(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_degrees(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_radians(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_sign(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_mod(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_quotient(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_round(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_roundDown(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_roundUp(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_even(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_odd(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_trunc(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_floor(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_ceiling(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_fact(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_factdouble(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_combin(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_rand(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_randbetween(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_Math_rank(const SSheet_FunctionCall *call, SSheet_Value *result);
