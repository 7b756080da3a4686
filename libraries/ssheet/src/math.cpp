// The math and trigonometry handlers, the arithmetic operators and their numeric kernels.
#include "ssheet/math.h"

#include <cmath>

#include "pal/veneers.h"
#include "ssheet/errors.h"

namespace {

// Only these two kinds take part in SUM, SUMSQ, PRODUCT and RANK; strings, Booleans and empties
// are passed over there.
bool isNumeric(const SSheet_Value &v) {
  return v.kind == SSheet_ValueKind_Integer || v.kind == SSheet_ValueKind_Number;
}

// Call it only after isNumeric: for any kind but Integer it reads the number field without a
// further check.
double numberOf(const SSheet_Value &v) {
  return v.kind == SSheet_ValueKind_Integer ? static_cast<double>(v.scalar.integer) : v.scalar.number;
}

// The argument read as a number; a missing one is 0.
double arg(const SSheet_FunctionCall *call, int32_t i) {
  return i < call->count ? SSheet_Value_getValue(&call->arguments[i]) : 0.0;
}

// Stores the number as it is, without a test for infinity or NaN, so each function has to refuse
// its bad inputs before it calls this.
long setNumber(SSheet_Value *result, double x) {
  result->kind = SSheet_ValueKind_Number;
  result->scalar.number = x;
  return 0;
}

// The text check: every string argument that reads as a number becomes that number.
long textCheck(const SSheet_FunctionCall *call) { return SSheet_areParamsText(call->arguments, call->count); }

// The string refusal: a first argument that is a string fails the call.
long refuseString(const SSheet_FunctionCall *call) {
  // Looks at the kind of the first argument alone and converts nothing, so the string "5" is
  // refused here although the text check would accept it.
  return call->count > 0 && call->arguments[0].kind == SSheet_ValueKind_String ? ssheet_err::kValue : 0;
}

// A function of one number after the text check.
template <typename F>
long checked(const SSheet_FunctionCall *call, SSheet_Value *result, F f) {
  // The check must come before the argument is read, since it is what replaces a numeric string by
  // its number. Its error code is passed on and result stays untouched.
  if (long err = textCheck(call)) return err;
  return setNumber(result, f(arg(call, 0)));
}

// A function of two numbers after the text check.
template <typename F>
long checked2(const SSheet_FunctionCall *call, SSheet_Value *result, F f) {
  if (long err = textCheck(call)) return err;
  return setNumber(result, f(arg(call, 0), arg(call, 1)));
}

// The product of the whole numbers from floor(x + 2^-52) down to above 1 in the step; it stops once the
// product is infinite, where a step no longer changes a large n.
double factorial(double x, double step) {
  // Starts from 1, so x of 1 or less runs no step and gives 1. With step 1, 5 gives 5 * 4 * 3 * 2
  // = 120; with step 2, 7 gives 7 * 5 * 3 = 105.
  double product = 1.0;
  for (double n = std::floor(x + SSheet_Epsilon); n > SSheet_OnePlusEpsilon && !std::isinf(product); n -= step)
    product *= n;
  return product;
}

// Digits of the rounding functions: cut toward zero, clamped where the kernel refuses them anyway.
int32_t wholeDigits(double digits) {
  double d = std::trunc(digits);
  // The negated test sends NaN this way too. Both limits lie outside the -20 to 20 the kernel
  // accepts, so a clamped value is still refused, and the cast is kept within the range of
  // int32_t.
  if (!(d > -1000.0)) return -1000;
  if (d > 1000.0) return 1000;
  return static_cast<int32_t>(d);
}

// The common path of the rounding functions. Without a digits argument the kernel works on whole
// numbers; its error code is returned unchanged.
long roundWith(const SSheet_FunctionCall *call, SSheet_Value *result, int32_t mode, bool hasDigits) {
  if (long err = textCheck(call)) return err;
  double r = 0;
  if (long err = Math_Misc_round(hasDigits ? wholeDigits(arg(call, 1)) : 0, mode, &r, arg(call, 0))) return err;
  return setNumber(result, r);
}

}  // namespace

// Shifts x by a power of ten, splits it into a whole part w and a fraction f of the same sign,
// adjusts w by the mode and shifts back. With x = 1234 and digits = -2, y is 12.34, so w is 12 and
// f is 0.34: nearest gives 1200 and up gives 1300.
long Math_Misc_round(int32_t digits, int32_t mode, double *result, double x) {
  if (digits < -20 || digits > 20) return ssheet_kernel::kOutOfRange;
  const double p = Pal_pow(10.0, digits);
  const double y = x * p;
  double w = 0;
  const double f = Pal_modf(y, &w);
  switch (mode) {
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    case ssheet_round::kNearest:
      if (y >= 0) {
        if (f >= 0.5) w += 1;
      } else if (f <= -0.5) {
        w -= 1;
      }
      break;
    // The split has already cut the fraction, which is rounding toward zero.
    case ssheet_round::kDown:
      break;
    // Up means away from zero, so -2.1 becomes -3. A fraction within SSheet_Epsilon counts as
    // none, so rounding noise does not push a whole number on.
    case ssheet_round::kUp:
      if (f > SSheet_Epsilon) w += 1;
      if (f < -SSheet_Epsilon) w -= 1;
      break;
    // First goes away from zero to a whole number, then one further if that is odd: 1.5 gives 2,
    // 2.1 gives 3 and then 4, and -1 gives -2.
    case ssheet_round::kEven:
      if (w >= 0 && f > SSheet_Epsilon) w += 1;
      // Not an else branch: for -0.5 the whole part is -0, which passes w >= 0, and this line
      // still takes it to -1, from where it goes on to -2.
      if (f < -SSheet_Epsilon) w -= 1;
      if (std::fmod(w, 2.0) != 0) w += w < -SSheet_Epsilon ? -1 : 1;
      break;
    // The mirror of the even case: 1.2 goes to 2 and then 3, and 0 becomes 1.
    case ssheet_round::kOdd:
      if (w >= 0) {
        if (f > SSheet_Epsilon) w += 1;
      } else if (f < -SSheet_Epsilon) {
        w -= 1;
      }
      // The sign of f is asked as well as that of w, because -0.5 arrives with a whole part of -0
      // and must go to -1, not to 1.
      if (std::fmod(w, 2.0) == 0) w += f < -SSheet_Epsilon || w < 0 ? -1 : 1;
      break;
    // An unknown mode hands x back as it came, and digits has no effect.
    default:
      *result = x;
      return 0;
  }
  *result = w / p;
  return 0;
}

// Rounds x down to a multiple of significance. Arguments of opposite sign are refused, and a
// significance of about zero gives 0 instead of a division by it. With 7 and 2, floor(3.5) * 2 is
// 6; with -7 and -2 it is -6, so two negatives round toward zero.
long Math_Misc_floor2(double *result, double x, double significance) {
  if (x * significance < -SSheet_Epsilon) return ssheet_kernel::kOutOfRange;
  *result = std::fabs(significance) < SSheet_Epsilon ? 0.0 : std::floor(x / significance) * significance;
  return 0;
}

// Has the same refusals as Math_Misc_floor2 but rounds the quotient up: 7 and 2 give 8, and -7 and
// -2 give -8, away from zero.
long Math_Misc_ceiling2(double *result, double x, double significance) {
  if (x * significance < -SSheet_Epsilon) return ssheet_kernel::kOutOfRange;
  *result = std::fabs(significance) < SSheet_Epsilon ? 0.0 : std::ceil(x / significance) * significance;
  return 0;
}

// Cuts toward zero at the given decimal place: -2.78 with 1 digit becomes -27.8, then -27, then
// -2.7. digits is used as it comes, without being made whole.
long Math_Misc_trunc(double *result, double x, double digits) {
  // Magnitudes up to 20 pass, and the negation makes NaN fail as well.
  if (!(std::fabs(digits) - 20 <= SSheet_Epsilon)) return ssheet_kernel::kOutOfRange;
  const double p = Pal_pow(10.0, digits);
  double w = 0;
  Pal_modf(x * p, &w);
  *result = w / p;
  return 0;
}

// The logarithm to any base as a quotient of natural logarithms. A base of 1 is refused because
// its logarithm, the divisor, is 0. The two error codes tell a bad x from a bad base.
long Math_Misc_logBase(double *result, double x, double base) {
  if (x < SSheet_DblMin) return ssheet_kernel::kOutOfRange;
  if (base < SSheet_DblMin || std::fabs(base - 1) < SSheet_DblMin) return ssheet_kernel::kUndefined;
  *result = std::log(x) / std::log(base);
  return 0;
}

// Runs no text check, so a string that looks like a number adds nothing here, whereas the +
// operator converts it.
long SSheet_Math_sum(const SSheet_FunctionCall *call, SSheet_Value *result) {
  double sum = 0;
  for (int32_t i = 0; i < call->count; i++)
    if (isNumeric(call->arguments[i])) sum += numberOf(call->arguments[i]);
  return setNumber(result, sum);
}

long SSheet_Math_sumSq(const SSheet_FunctionCall *call, SSheet_Value *result) {
  double sum = 0;
  for (int32_t i = 0; i < call->count; i++) {
    if (!isNumeric(call->arguments[i])) continue;
    const double x = numberOf(call->arguments[i]);
    sum += x * x;
  }
  return setNumber(result, sum);
}

long SSheet_Math_product(const SSheet_FunctionCall *call, SSheet_Value *result) {
  double product = 1;
  // Tells a product of 1 from no numbers at all, for which the result is 0.
  bool any = false;
  for (int32_t i = 0; i < call->count; i++) {
    if (!isNumeric(call->arguments[i])) continue;
    product *= numberOf(call->arguments[i]);
    any = true;
  }
  return setNumber(result, any ? product : 0.0);
}

long SSheet_Math_add(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked2(call, result, [](double a, double b) { return a + b; });
}

long SSheet_Math_subtract(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked2(call, result, [](double a, double b) { return a - b; });
}

long SSheet_Math_multiply(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked2(call, result, [](double a, double b) { return a * b; });
}

long SSheet_Math_divide(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  const double b = arg(call, 1);
  if (std::fabs(b) < SSheet_DblMin) return ssheet_err::kDivideByZero;
  return setNumber(result, arg(call, 0) / b);
}

long SSheet_Math_power(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked2(call, result, [](double a, double b) { return Pal_pow(a, b); });
}

long SSheet_Math_abs(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = refuseString(call)) return err;
  return setNumber(result, std::fabs(arg(call, 0)));
}

// Rounds toward negative infinity, so -2.5 becomes -3, where TRUNC gives -2.
long SSheet_Math_int(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = refuseString(call)) return err;
  return setNumber(result, std::floor(arg(call, 0)));
}

long SSheet_Math_ln(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = refuseString(call)) return err;
  const double x = arg(call, 0);
  // The limit is the smallest positive value accepted, so zero and all negative numbers are
  // refused before the logarithm sees them.
  if (x < SSheet_DblMin) return ssheet_err::kNum;
  return setNumber(result, std::log(x));
}

long SSheet_Math_logTen(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = refuseString(call)) return err;
  const double x = arg(call, 0);
  if (x < SSheet_DblMin) return ssheet_err::kNum;
  return setNumber(result, std::log10(x));
}

// The base is 10 unless a second argument is given. A base of zero or less is refused here with
// kNum, while a base of 1 passes on and is refused by the kernel with its own code.
long SSheet_Math_logBase(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  double base = 10;
  if (call->count > 1) {
    base = arg(call, 1);
    if (base < SSheet_DblMin) return ssheet_err::kNum;
  }
  double r = 0;
  if (long err = Math_Misc_logBase(&r, arg(call, 0), base)) return err;
  return setNumber(result, r);
}

long SSheet_Math_sqrt(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = refuseString(call)) return err;
  const double x = arg(call, 0);
  if (x < -SSheet_DblMin) return ssheet_err::kNum;
  return setNumber(result, std::sqrt(x));
}

// Pi is inside the root: the result is the root of x * pi, not the root of x times pi.
long SSheet_Math_sqrtpi(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = refuseString(call)) return err;
  const double x = arg(call, 0);
  if (x < -SSheet_DblMin) return ssheet_err::kNum;
  return setNumber(result, std::sqrt(x * SSheet_Pi));
}

long SSheet_Math_exp(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return std::exp(x); });
}

long SSheet_Math_sin(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return std::sin(x); });
}

long SSheet_Math_cos(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return std::cos(x); });
}

long SSheet_Math_tan(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return std::tan(x); });
}

long SSheet_Math_asin(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return std::asin(x); });
}

long SSheet_Math_acos(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return std::acos(x); });
}

long SSheet_Math_atan(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return std::atan(x); });
}

// The first argument is x and the second y, the reverse of std::atan2, so they are swapped in the
// call: 0 and 1 give half of pi. The origin has no angle and is answered with the division error.
long SSheet_Math_atan2(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  const double x = arg(call, 0);
  const double y = arg(call, 1);
  if (std::fabs(x) < SSheet_DblMin && std::fabs(y) < SSheet_DblMin) return ssheet_err::kDivideByZero;
  return setNumber(result, std::atan2(y, x));
}

// Half the difference of e^x and e^-x; cosh below takes half their sum, and tanh divides the one
// by the other, where the halves cancel.
long SSheet_Math_sinh(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return (std::exp(x) - std::exp(-x)) * 0.5; });
}

long SSheet_Math_cosh(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return (std::exp(x) + std::exp(-x)) * 0.5; });
}

long SSheet_Math_tanh(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  const double x = arg(call, 0);
  const double denominator = std::exp(x) + std::exp(-x);
  if (std::fabs(denominator) <= SSheet_Epsilon) return ssheet_err::kValue;
  return setNumber(result, (std::exp(x) - std::exp(-x)) / denominator);
}

// Uses the identity asinh(x) = ln(x + sqrt(x * x + 1)).
long SSheet_Math_asinh(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return std::log(x + std::sqrt(x * x + 1)); });
}

long SSheet_Math_acosh(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  const double x = arg(call, 0);
  // 1 is in the domain (its value is 0); everything else within a step of it in magnitude is not.
  if (x != 1.0 && std::fabs(x) < SSheet_OnePlusEpsilon) return ssheet_err::kValue;
  // Two separate roots stand in for sqrt(x * x - 1), so x is not squared and a very large x does
  // not overflow on the way.
  return setNumber(result, std::log(x + std::sqrt(x - 1) * std::sqrt(x + 1)));
}

long SSheet_Math_atanh(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  const double x = arg(call, 0);
  if (std::fabs(x) > SSheet_OnePlusEpsilon) return ssheet_err::kValue;
  // Equal to half of ln((1 + x) / (1 - x)). For 0.5 the quotient is about 1.732 and the result
  // about 0.549.
  return setNumber(result, std::log(std::sqrt(1 - x * x) / (1 - x)));
}

long SSheet_Math_pi(const SSheet_FunctionCall *, SSheet_Value *result) { return setNumber(result, SSheet_Pi); }

long SSheet_Math_degrees(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return x * 180 / SSheet_Pi; });
}

// The factor is pi / 180 worked out in advance.
long SSheet_Math_radians(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return x * 0.017453292519943295; });
}

// Anything within SSheet_Epsilon of zero has the sign 0, so the remains of a subtraction that
// should cancel do not count as positive or negative.
long SSheet_Math_sign(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return checked(call, result, [](double x) { return x > SSheet_Epsilon ? 1.0 : x < -SSheet_Epsilon ? -1.0 : 0.0; });
}

// The quotient is rounded down, which gives the remainder the sign of the divisor: -7 and 3 give
// -7 + 9 = 2, and 7 and -3 give 7 - 9 = -2. std::fmod would follow the sign of x instead.
long SSheet_Math_mod(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  const double x = arg(call, 0);
  const double y = arg(call, 1);
  if (std::fabs(y) < SSheet_DblMin) return ssheet_err::kDivideByZero;
  return setNumber(result, x - std::floor(x / y) * y);
}

// Drops the fraction of the quotient, so -7 and 2 give -3, not the -4 that rounding down would
// give.
long SSheet_Math_quotient(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  const double y = arg(call, 1);
  if (y == 0) return ssheet_err::kDivideByZero;
  double r = 0;
  if (long err = Math_Misc_round(0, ssheet_round::kDown, &r, arg(call, 0) / y)) return err;
  return setNumber(result, r);
}

long SSheet_Math_round(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return roundWith(call, result, ssheet_round::kNearest, true);
}

long SSheet_Math_roundDown(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return roundWith(call, result, ssheet_round::kDown, true);
}

long SSheet_Math_roundUp(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return roundWith(call, result, ssheet_round::kUp, true);
}

// EVEN and ODD take no digits argument, so the false here keeps a second argument, if there is
// one, from being read.
long SSheet_Math_even(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return roundWith(call, result, ssheet_round::kEven, false);
}

long SSheet_Math_odd(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return roundWith(call, result, ssheet_round::kOdd, false);
}

// Cuts toward zero as ROUNDDOWN does, but through the other kernel, which takes the digits uncut;
// they are 0 when not given.
long SSheet_Math_trunc(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  double r = 0;
  if (long err = Math_Misc_trunc(&r, arg(call, 0), call->count > 1 ? arg(call, 1) : 0.0)) return err;
  return setNumber(result, r);
}

// A missing significance reads as 0, for which the kernel answers 0.
long SSheet_Math_floor(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  double r = 0;
  if (long err = Math_Misc_floor2(&r, arg(call, 0), arg(call, 1))) return err;
  return setNumber(result, r);
}

long SSheet_Math_ceiling(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  double r = 0;
  if (long err = Math_Misc_ceiling2(&r, arg(call, 0), arg(call, 1))) return err;
  return setNumber(result, r);
}

long SSheet_Math_fact(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  const double x = arg(call, 0);
  // Negative numbers are refused here because factorial() itself would answer 1 for them.
  if (x < 0) return ssheet_err::kNum;
  return setNumber(result, factorial(x, 1));
}

// Multiplies every second number, for example 6 * 4 * 2 = 48. Values from -1 up are accepted, and
// those of 1 or less give the empty product 1.
long SSheet_Math_factdouble(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  const double x = arg(call, 0);
  if (x < -1) return ssheet_err::kValue;
  return setNumber(result, factorial(x, 2));
}

long SSheet_Math_combin(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  const double n = arg(call, 0);
  const double k = arg(call, 1);
  // Choosing none of n things is one way: only a negative k, or more than there are, is refused.
  if (k < 0 || n < k) return ssheet_err::kValue;
  // Dividing twice avoids forming the product of the two lower factorials. For 5 and 2 this is 120
  // / 2 / 6 = 10.
  return setNumber(result, factorial(n, 1) / factorial(k, 1) / factorial(n - k, 1));
}

long SSheet_Math_rand(const SSheet_FunctionCall *, SSheet_Value *result) {
  return setNumber(result, Pal_rand() / 2147483647.0);
}

long SSheet_Math_randbetween(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = textCheck(call)) return err;
  double bounds[2] = {0, 0};
  for (int32_t i = 0; i < 2 && i < call->count; i++) {
    const SSheet_Value &v = call->arguments[i];
    // Booleans are refused outright; any other kind that is not a number leaves its bound at 0.
    if (v.kind == SSheet_ValueKind_Boolean) return ssheet_err::kValue;
    if (isNumeric(v)) bounds[i] = numberOf(v);
  }
  if (bounds[0] > bounds[1]) return ssheet_err::kNum;
  // Both bounds are rounded up, not only the lower one: 1.2 and 3.7 become 2 and 4, and the draw
  // adds a remainder modulo 3 to 2.
  const double lo = std::ceil(bounds[0]);
  const double hi = std::ceil(bounds[1]);
  // With a single whole number to choose from, it is returned without using up a random number.
  if (std::fabs(hi - lo) < SSheet_Epsilon) return setNumber(result, lo);
  return setNumber(result, lo + std::fmod(static_cast<double>(Pal_rand()), hi - lo + 1));
}

// Places the first argument among the numbers that follow it. A trailing order argument is
// recognised only by its kind, DirectNumber; without one the order is descending. One pass counts
// the numbers, those smaller than x and those equal to it, and either rank follows from these
// counts.
long SSheet_Math_rank(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (call->count < 1 || call->arguments[0].kind == SSheet_ValueKind_String) return ssheet_err::kValue;
  const double x = SSheet_Value_getValue(&call->arguments[0]);
  int32_t end = call->count;
  bool ascending = false;
  if (call->arguments[end - 1].kind == SSheet_ValueKind_DirectNumber) {
    ascending = std::fabs(call->arguments[end - 1].scalar.number) > SSheet_Epsilon;
    end--;
  }
  // At least one candidate must be left after x once the order argument is taken off.
  if (end < 2) return ssheet_err::kValue;
  int32_t numbers = 0;
  int32_t above = 0;
  int32_t ties = 0;
  for (int32_t i = 1; i < end; i++) {
    const SSheet_Value &v = call->arguments[i];
    if (!isNumeric(v)) continue;
    numbers++;
    const double d = x - numberOf(v);
    // above counts the numbers that x exceeds, not those above x.
    if (d > SSheet_Epsilon)
      above++;
    else if (d >= -SSheet_Epsilon)
      ties++;
  }
  // x must itself occur among the numbers, within SSheet_Epsilon, or it has no rank.
  if (numbers == 0 || ties == 0) return ssheet_err::kNotAvailable;
  result->kind = SSheet_ValueKind_Integer;
  // Ties share the best rank. For 7 in 3, 7, 7, 9 there are 4 numbers, 1 smaller and 2 ties:
  // ascending gives 1 + 1 = 2, and descending 4 - 1 - 1 = 2. For 9 the ranks are 4 and 1.
  result->scalar.integer = ascending ? 1 + above : numbers - above - (ties - 1);
  return 0;
}
