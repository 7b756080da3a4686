// The financial functions and their kernels.
#include "ssheet/finance.h"

#include <cmath>

#include "pal/mem.h"
#include "pal/veneers.h"
#include "ssheet/errors.h"
#include "ssheet/math.h"

namespace {

using ssheet_kernel::kNoConvergence;
using ssheet_kernel::kNoStart;
using ssheet_kernel::kOutOfRange;
using ssheet_kernel::kUndefined;

// Computes annuities, rates of return and depreciation for the spreadsheet's financial functions.
// The Math_Finance functions work on plain doubles and report failures as codes; the
// SSheet_Finance functions take arguments from the call, run the matching computation and store a
// number. Fixed-argument functions go through the kernel template, whereas those taking a series
// of cash flows gather it with collect first. The annuity functions solve one balance, pv * b^nper
// + (1 + t * rate) * pmt * (b^nper - 1) / rate + fv = 0 with b = 1 + rate, so money paid and money
// received have opposite signs. Tests against zero use SSheet_Epsilon as tolerance.
bool zero(double x) { return std::fabs(x) <= SSheet_Epsilon; }

// SSheet_ValueKind_DirectNumber does not pass, which is why SSheet_Finance_findIrr deals with such
// a last argument itself.
bool isNumeric(const SSheet_Value &v) {
  return v.kind == SSheet_ValueKind_Integer || v.kind == SSheet_ValueKind_Number;
}

double arg(const SSheet_FunctionCall *call, int32_t i, double fallback = 0) {
  return i < call->count ? SSheet_Value_getValue(&call->arguments[i]) : fallback;
}

// 1 when the type argument at i is given and not zero.
int paymentType(const SSheet_FunctionCall *call, int32_t i) {
  return i < call->count && std::fabs(SSheet_Value_getValue(&call->arguments[i])) > SSheet_Epsilon ? 1 : 0;
}

long setNumber(SSheet_Value *result, double x) {
  result->kind = SSheet_ValueKind_Number;
  result->scalar.number = x;
  return 0;
}

// Checks the arguments before f reads them, and stores a result only when f returns 0, so a
// partial value left in r by a failed computation is dropped.
template <typename F>
long kernel(const SSheet_FunctionCall *call, SSheet_Value *result, F f) {
  if (long err = SSheet_areParamsText(call->arguments, call->count)) return err;
  double r = 0;
  if (long err = f(&r)) return err;
  return setNumber(result, r);
}

// The integers and doubles of the arguments from first up to (not including) end, in room for one per
// argument of the call.
struct Values {
  pal::MemPtr<double> data;
  size_t count = 0;
};
bool collect(const SSheet_FunctionCall *call, int32_t first, int32_t end, Values *out) {
  // Room for the full argument count, not just for first to end, lets SSheet_Finance_findIrr
  // append one value after collecting. At least one slot is requested even for an empty call.
  const size_t n = call->count > 0 ? static_cast<size_t>(call->count) : 1;
  out->data.reset(static_cast<double *>(Pal_Mem_malloc(sizeof(double) * n)));
  if (!out->data) return false;
  for (int32_t i = first; i < end; i++)
    if (isNumeric(call->arguments[i])) out->data.get()[out->count++] = SSheet_Value_getValue(&call->arguments[i]);
  return true;
}

}  // namespace

long Math_Finance_findPV(int t, double *result, double rate, double nper, double pmt, double fv) {
  // The general formula divides by the rate, so a zero rate uses its limit, where the payments
  // simply add up.
  if (zero(rate)) {
    *result = -pmt * nper - fv;
    return 0;
  }
  // With rate 0.1, two payments of -100 and t = 0, this gives 21 / 1.21 / 0.1, about 173.55; t = 1
  // multiplies it by 1.1.
  const double b = 1 + rate;
  if (zero(b)) return zero(nper) ? kOutOfRange : kUndefined;
  *result = (-(t * rate + 1) * (Pal_pow(b, nper) - 1) * pmt - fv * rate) * Pal_pow(b, -nper) / rate;
  return 0;
}

double Math_Finance_findFV(int t, double rate, double nper, double pmt, double pv) {
  if (zero(rate)) return -pmt * nper - pv;
  const double p = Pal_pow(1 + rate, nper);
  if (t == 1 && zero(p)) return 0;
  // Two payments of -100 at rate 0.1 with no present value give 100 * 0.21 / 0.1 = 210.
  return -pv * p - (t * rate + 1) * pmt * (p - 1) / rate;
}

long Math_Finance_findPmt(int t, double *result, double rate, double nper, double pv, double fv) {
  if (zero(rate)) {
    if (zero(nper)) return kUndefined;
    *result = (-pv - fv) / nper;
    return 0;
  }
  const double b = 1 + rate;
  if (zero(b) && zero(nper)) return kOutOfRange;
  double whole = 0;
  // A negative base has no real power for a fractional exponent, so such a period count is refused
  // before Pal_pow is called.
  if (b < SSheet_Epsilon && std::fabs(Pal_modf(nper, &whole)) > SSheet_Epsilon) return kOutOfRange;
  // With a base of zero and a negative period count the power would be a division by zero, so it
  // is set to 0 instead.
  const double p = nper < SSheet_Epsilon && zero(b) ? 0 : Pal_pow(b, nper);
  const double c = t * rate + 1;
  if (zero(c) || zero(p - 1)) return kUndefined;
  *result = -(pv * p + fv) * rate / (c * (p - 1));
  return 0;
}

long Math_Finance_findNper(int t, double *result, double rate, double pmt, double pv, double fv) {
  if (zero(rate)) {
    if (zero(pmt)) return kUndefined;
    *result = (-fv - pv) / pmt;
    return 0;
  }
  if (zero(pmt) || zero(1 + rate)) return kOutOfRange;
  const double c = pmt * (1 + rate * t);
  const double d = pv * rate + c;
  if (zero(d)) return kUndefined;
  // x is the growth factor (1 + rate)^nper, and its logarithm gives the periods. Rate 0.1, pmt
  // -100, pv 0 and fv 210 give x = 1.21 and 2 periods. Without a positive x there is no real
  // answer.
  const double x = (c - fv * rate) / d;
  if (x < SSheet_Epsilon) return kOutOfRange;
  *result = std::log(x) / std::log(1 + rate);
  return 0;
}

// On entry rate holds the starting guess, with zero asking for one to be worked out here. It is
// overwritten at each step, so its content is meaningful only when 0 is returned.
long Math_Finance_findRate(int t, double *rate, double nper, double pmt, double pv, double fv) {
  if (rate == nullptr) return ssheet_err::kMissingArgument;
  if (zero(nper) || zero(pv)) return kOutOfRange;
  double r = *rate;
  if (zero(r)) {
    if (zero(pmt) && zero(fv)) {
      *rate = Pal_pow(std::fabs(fv) / std::fabs(pv), 1 / nper) - 1;
      return 0;
    }
    if (pmt * fv >= 0) r = std::fabs((nper * pmt + pv + fv) / (nper * pv));
    else r = std::fabs((nper * pmt + fv) / (((nper - 1) * pmt * (nper - 1) + pv + fv) * 3));
  }
  double previous = 0;
  for (int step = 0; step < SSheet_Finance_MaxSteps; step++) {
    // One Newton step: f is the balance left over at rate r, and slope is its derivative with
    // respect to r.
    const double growth = Pal_pow(1 + r, nper);
    const double annuity = (t * r + 1) / r * pmt + pv;
    const double f = annuity * (growth - 1) + pv + fv;
    const double slope = annuity * growth / (r + 1) * nper - (growth - 1) * pmt / (r * r);
    if (zero(slope)) return kUndefined;
    const double next = r - f / slope;
    *rate = next;
    if (std::fabs(next - previous) <= SSheet_Finance_Tolerance) return 0;
    previous = next;
    r = next;
  }
  return kNoConvergence;
}

long Math_Finance_findNpv(const double *values, size_t count, double *result, double rate) {
  if (zero(1 + rate)) return kUndefined;
  // The sum continues from what result already holds, so a caller must initialise it.
  double sum = *result;
  // The first value is discounted by one full period: at rate 0.1, values 110 and 121 add 100
  // each.
  for (size_t i = 0; i < count; i++) sum += values[i] / Pal_pow(1 + rate, static_cast<double>(i + 1));
  *result = sum;
  return 0;
}

long Math_Finance_findIrr(const double *values, size_t count, double *rate) {
  double r = std::fabs(*rate) <= SSheet_Epsilon ? 0.1 : *rate;
  if (count < 2) return kNoStart;
  bool change = false;
  for (size_t i = 1; i < count && !change; i++) {
    // Looks for neighbours of which one is positive and the other is not; zero counts as not
    // positive. Without such a change the iteration is not started.
    const bool a = values[i - 1] >= SSheet_Epsilon, b = values[i] >= SSheet_Epsilon;
    change = a != b;
  }
  if (!change) return kNoStart;
  double previous = 0;
  for (int step = 0; step < SSheet_Finance_MaxSteps; step++) {
    // n is the net present value at r and s is its derivative with the sign turned, which is why n
    // / s is added below.
    double n = 0, s = 0;
    for (size_t k = 1; k <= count; k++) {
      n += values[k - 1] / Pal_pow(1 + r, static_cast<double>(k));
      s += static_cast<double>(k) * values[k - 1] / Pal_pow(1 + r, static_cast<double>(k + 1));
    }
    if (zero(s)) return kUndefined;
    double next = r + n / s;
    // A step that would reach -1 or lower is replaced by the midpoint between r and -0.999999,
    // keeping 1 + r positive: from r = -0.5 the next try is about -0.75.
    if (next < -0.999999) next = (r - 0.999999) * 0.5;
    if (std::fabs(next - previous) <= SSheet_Finance_Tolerance) {
      *rate = r;
      return 0;
    }
    r = next;
    previous = next;
  }
  return kNoConvergence;
}

long Math_Finance_findSln(double *result, double cost, double salvage, double life) {
  if (zero(life)) return kUndefined;
  *result = (cost - salvage) / life;
  return 0;
}

long Math_Finance_findSyd(double *result, double cost, double salvage, double life, double period) {
  // Since period is positive and at most life, life is positive too and the division below cannot
  // be by zero.
  if (salvage < 0 || period < SSheet_Epsilon || period > life) return kOutOfRange;
  *result = (cost - salvage) * (life - period + 1) * 2 / (life * (life + 1));
  return 0;
}

long Math_Finance_findDDB(double *result, double cost, double salvage, double life, double period, double factor) {
  if (cost < 0 || salvage < 0 || period < SSheet_Epsilon || factor < SSheet_Epsilon || period > life)
    return kOutOfRange;
  // b is the share of book value kept per period. When the factor uses up all of it at once, the
  // first period takes the whole loss and later ones get 0.
  const double b = 1 - factor / life;
  if (b < SSheet_Epsilon) {
    *result = cost - salvage > 0 && period - 1 <= SSheet_Epsilon ? cost - salvage : 0;
    return 0;
  }
  // The charge is the drop in book value over the period, with both ends held at salvage. For cost
  // 1000, salvage 100, life 5 and factor 2, period 2 gives 600 - 360 = 240 and period 5 gives
  // 129.6 - 100 = 29.6.
  if (period < 1) period = 1;
  *result = std::fmax(salvage, cost * Pal_pow(b, period - 1)) - std::fmax(salvage, cost * Pal_pow(b, period));
  return 0;
}

long SSheet_Finance_findPV(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return kernel(call, result, [call](double *r) {
    return Math_Finance_findPV(paymentType(call, 4), r, arg(call, 0), arg(call, 1), arg(call, 2), arg(call, 3));
  });
}

long SSheet_Finance_findFV(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return kernel(call, result, [call](double *r) {
    *r = Math_Finance_findFV(paymentType(call, 4), arg(call, 0), arg(call, 1), arg(call, 2), arg(call, 3));
    return 0L;
  });
}

long SSheet_Finance_findNper(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return kernel(call, result, [call](double *r) {
    return Math_Finance_findNper(paymentType(call, 4), r, arg(call, 0), arg(call, 1), arg(call, 2), arg(call, 3));
  });
}

long SSheet_Finance_findPmt(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return kernel(call, result, [call](double *r) {
    return Math_Finance_findPmt(paymentType(call, 4), r, arg(call, 0), arg(call, 1), arg(call, 2), arg(call, 3));
  });
}

long SSheet_Finance_findRate(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return kernel(call, result, [call](double *r) {
    *r = arg(call, 5);
    return Math_Finance_findRate(paymentType(call, 4), r, arg(call, 0), arg(call, 1), arg(call, 2), arg(call, 3));
  });
}

long SSheet_Finance_findNpv(const SSheet_FunctionCall *call, SSheet_Value *result) {
  // Only the rate goes through this check; collect skips non-numeric arguments among the values.
  if (long err = SSheet_areParamsText(call->arguments, 1)) return err;
  Values values;
  if (!collect(call, 1, call->count, &values)) return 1;
  double r = 0;
  if (long err = Math_Finance_findNpv(values.data.get(), values.count, &r, arg(call, 0))) return err;
  return setNumber(result, r);
}

long SSheet_Finance_findIrr(const SSheet_FunctionCall *call, SSheet_Value *result) {
  int32_t end = call->count;
  double guess = 0.1;
  bool lastIsValue = false;
  if (end > 0 && call->arguments[end - 1].kind == SSheet_ValueKind_DirectNumber) {
    // A plain number given last is the guess, unless the values before it are too few for a rate: then it
    // is the last value.
    int32_t before = 0;
    for (int32_t i = 0; i < end - 1; i++) before += isNumeric(call->arguments[i]) ? 1 : 0;
    if (before >= 2) guess = call->arguments[end - 1].scalar.number;
    else lastIsValue = true;
    end--;
  }
  Values values;
  if (!collect(call, 0, end, &values)) return 1;
  // The slot exists because collect allocated for the full call while reading at most count - 1
  // values.
  if (lastIsValue) values.data.get()[values.count++] = call->arguments[end].scalar.number;
  double r = guess;
  if (long err = Math_Finance_findIrr(values.data.get(), values.count, &r)) return err;
  return setNumber(result, r);
}

long SSheet_Finance_findMirr(const SSheet_FunctionCall *call, SSheet_Value *result) {
  // Two cash flows and the two rates are the least that can work.
  if (call->count < 4) return ssheet_err::kValue;
  const double finance = arg(call, call->count - 2);
  const double reinvest = arg(call, call->count - 1);
  Values values;
  if (!collect(call, 0, call->count - 2, &values)) return 1;
  const size_t n = values.count;
  double negative = 0, positive = 0;
  for (size_t i = 0; i < n; i++) {
    const double v = values.data.get()[i];
    // Payments are discounted to the first period at the finance rate, receipts compounded to the
    // last at the reinvestment rate. Flows -100, 0 and 121 with both rates 0.1 give -100 and 121,
    // hence the square root of 1.21 less 1, or 0.1.
    if (v < 0) negative += v / Pal_pow(1 + finance, static_cast<double>(i));
    else positive += v * Pal_pow(1 + reinvest, static_cast<double>(n - 1 - i));
  }
  if (n < 2 || zero(negative)) return ssheet_kernel::kUndefined;
  return setNumber(result, Pal_pow(positive / -negative, 1.0 / static_cast<double>(n - 1)) - 1);
}

long SSheet_Finance_findSln(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return kernel(call, result,
                [call](double *r) { return Math_Finance_findSln(r, arg(call, 0), arg(call, 1), arg(call, 2)); });
}

long SSheet_Finance_findSyd(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return kernel(call, result, [call](double *r) {
    return Math_Finance_findSyd(r, arg(call, 0), arg(call, 1), arg(call, 2), arg(call, 3));
  });
}

long SSheet_Finance_findDdb(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return kernel(call, result, [call](double *r) {
    // A missing factor means 2, the double-declining rate.
    return Math_Finance_findDDB(r, arg(call, 0), arg(call, 1), arg(call, 2), arg(call, 3), arg(call, 4, 2));
  });
}
