// The counting and descriptive statistics functions and their kernels.
#include "ssheet/stats.h"

#include <cmath>

#include "pal/mem.h"
#include "pal/veneers.h"
#include "ssheet/errors.h"
#include "ssheet/math.h"

namespace {

// Text that spells a number is not numeric here. The collector and the count parse such text
// separately, but the guard of the population deviation relies on this test alone.
bool isNumeric(const SSheet_Value &v) {
  return v.kind == SSheet_ValueKind_Integer || v.kind == SSheet_ValueKind_Number;
}

// Separates a blank cell from an empty argument given directly: the collector, COUNT and COUNTA
// all treat the two differently.
bool fromReference(const SSheet_Value &v) {
  return (v.flags & (ssheet_value_flag::kFromArea | ssheet_value_flag::kFromReference)) != 0;
}

// Values within SSheet_Epsilon compare as equal. The difference is tested rather than cast to int,
// which would turn 0.4 into 0.
int compareVals(const void *a, const void *b) {
  const double d = *static_cast<const double *>(a) - *static_cast<const double *>(b);
  if (d > SSheet_Epsilon) return 1;
  if (d < -SSheet_Epsilon) return -1;
  return 0;
}

double sumOf(const double *values, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; i++) sum += values[i];
  return sum;
}

// The sum of the squared distances from the mean.
double squares(const double *values, size_t n) {
  // Divides by n, so callers must deal with an empty list first. For 2, 4, 6 the mean is 4 and the
  // result 4 + 0 + 4 = 8.
  const double mean = sumOf(values, n) / static_cast<double>(n);
  double sum = 0;
  for (size_t i = 0; i < n; i++) sum += Pal_pow(values[i] - mean, 2);
  return sum;
}

// A kernel returns 0 or an error code and may reorder the values, as the median does, so it must
// be given an array that it can change.
typedef long (*Kernel)(double *values, size_t n, double *result);

// Collects the arguments by the rule of the descriptive functions and runs the kernel over them.
long collected(const SSheet_FunctionCall *call, SSheet_Value *result, Kernel kernel) {
  // Each argument adds at most one value, so count places suffice; at least one is requested to
  // avoid an allocation of size zero. The holder frees the array on every return.
  pal::MemPtr<double> values(
      static_cast<double *>(Pal_Mem_malloc(sizeof(double) * static_cast<size_t>(call->count > 0 ? call->count : 1))));
  if (!values) return 1;
  size_t n = 0;
  for (int32_t i = 0; i < call->count; i++) {
    const SSheet_Value &v = call->arguments[i];
    double x = 0;
    // Numbers and numeric text are taken, an empty argument given directly counts as 0, and
    // everything else is skipped, errors and blank cells included. The arguments 3, "4", a direct
    // empty and a blank cell give 3, 4, 0.
    if (isNumeric(v)) values.get()[n++] = SSheet_Value_getValue(&v);
    else if (v.kind == SSheet_ValueKind_String && v.pointer.text != nullptr &&
             SSheet_parseStringForNumber(v.pointer.text, &x))
      values.get()[n++] = x;
    else if (v.kind == SSheet_ValueKind_Empty && !fromReference(v))
      values.get()[n++] = 0;
  }
  double r = 0;
  // On a kernel error the caller's result is left unchanged.
  if (long err = kernel(values.get(), n, &r)) return err;
  result->kind = SSheet_ValueKind_Number;
  result->scalar.number = r;
  return 0;
}

long setInteger(SSheet_Value *result, int64_t n) {
  result->kind = SSheet_ValueKind_Integer;
  result->scalar.integer = static_cast<int32_t>(n);
  return 0;
}

}  // namespace

long Math_Stats_findAverage(double *values, size_t n, double *result) {
  if (n == 0) return ssheet_kernel::kUndefined;
  *result = sumOf(values, n) / static_cast<double>(n);
  return 0;
}

// Sorts the caller's array in place. 8, 1, 3 gives the middle value 3; 1, 3, 8, 10 gives (3 + 8) /
// 2 = 5.5.
long Math_Stats_findMedian(double *values, size_t n, double *result) {
  if (n == 0) return ssheet_kernel::kUndefined;
  Pal_qsort(values, n, sizeof(double), compareVals);
  *result = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return 0;
}

// Compares every value with every other, so the time grows with the square of n. Values within
// SSheet_Epsilon count as the same, and the order of the list is kept.
long Math_Stats_findMode(double *values, size_t n, double *result) {
  if (n == 0) return ssheet_kernel::kUndefined;
  size_t best = 0;
  size_t bestCount = 0;
  for (size_t i = 0; i < n; i++) {
    size_t count = 0;
    for (size_t j = 0; j < n; j++)
      if (std::fabs(values[j] - values[i]) <= SSheet_Epsilon) count++;
    // The strict comparison lets the earliest value win a tie: 1, 3, 3, 2, 2 gives 3.
    if (count > bestCount) {
      best = i;
      bestCount = count;
    }
  }
  // A list in which nothing repeats has no most frequent value.
  if (bestCount < 2) return ssheet_err::kNotAvailable;
  *result = values[best];
  return 0;
}

// An empty list gives 0, not an error.
long Math_Stats_findMin(double *values, size_t n, double *result) {
  double m = n == 0 ? 0 : values[0];
  for (size_t i = 1; i < n; i++)
    if (values[i] < m) m = values[i];
  *result = m;
  return 0;
}

long Math_Stats_findMax(double *values, size_t n, double *result) {
  // Starting from the first value rather than 0 keeps a list of negatives right: -5, -2 gives -2.
  double m = n == 0 ? 0 : values[0];
  for (size_t i = 1; i < n; i++)
    if (values[i] > m) m = values[i];
  *result = m;
  return 0;
}

// The sample variance divides by n - 1, so one value is undefined, while an empty list gives 0.
// For 2, 4, 6 it is 8 / 2 = 4.
long Math_Stats_findVar(double *values, size_t n, double *result) {
  if (n == 0) {
    *result = 0;
    return 0;
  }
  if (n == 1) return ssheet_kernel::kUndefined;
  *result = squares(values, n) / static_cast<double>(n - 1);
  return 0;
}

// The population variance divides by n, so a single value gives 0 and needs no special case; only
// the empty list has to be kept from the division.
long Math_Stats_findVarp(double *values, size_t n, double *result) {
  *result = n == 0 ? 0 : squares(values, n) / static_cast<double>(n);
  return 0;
}

// The error for a single value is passed on before any root is taken; 2, 4, 6 gives the root of 4,
// which is 2.
long Math_Stats_findStdev(double *values, size_t n, double *result) {
  double v = 0;
  if (long err = Math_Stats_findVar(values, n, &v)) return err;
  *result = Pal_sqrt(v);
  return 0;
}

long Math_Stats_findStdevp(double *values, size_t n, double *result) {
  double v = 0;
  if (long err = Math_Stats_findVarp(values, n, &v)) return err;
  *result = Pal_sqrt(v);
  return 0;
}

long SSheet_Stats_findAverage(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return collected(call, result, Math_Stats_findAverage);
}

long SSheet_Stats_findMedian(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return collected(call, result, Math_Stats_findMedian);
}

long SSheet_Stats_findMode(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return collected(call, result, Math_Stats_findMode);
}

long SSheet_Stats_findMin(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return collected(call, result, Math_Stats_findMin);
}

long SSheet_Stats_findMax(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return collected(call, result, Math_Stats_findMax);
}

long SSheet_Stats_findStdev(const SSheet_FunctionCall *call, SSheet_Value *result) {
  // Counts arguments, not usable numbers. If two are given and one is skipped, the kernel sees a
  // single value and reports it as undefined.
  if (call->count < 2) return ssheet_err::kDivideByZero;
  return collected(call, result, Math_Stats_findStdev);
}

// Needs at least one true number, since the kernel would return 0 for an empty list. Numeric text
// alone does not pass, but it joins the calculation once a number is present.
long SSheet_Stats_findStdevp(const SSheet_FunctionCall *call, SSheet_Value *result) {
  bool anyNumber = false;
  for (int32_t i = 0; i < call->count && !anyNumber; i++) anyNumber = isNumeric(call->arguments[i]);
  if (!anyNumber) return ssheet_err::kDivideByZero;
  return collected(call, result, Math_Stats_findStdevp);
}

// Has no check on the number of arguments; a single usable value gets its error from the kernel.
long SSheet_Stats_findVar(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return collected(call, result, Math_Stats_findVar);
}

long SSheet_Stats_findVarp(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return collected(call, result, Math_Stats_findVarp);
}

// Follows the collector's rule with one difference: numeric text that carries the quote prefix is
// not counted.
long SSheet_Stats_count(const SSheet_FunctionCall *call, SSheet_Value *result) {
  int64_t count = 0;
  for (int32_t i = 0; i < call->count; i++) {
    const SSheet_Value &v = call->arguments[i];
    double x = 0;
    if (isNumeric(v)) count++;
    else if (v.kind == SSheet_ValueKind_String && (v.flags & ssheet_value_flag::kQuotePrefix) == 0 &&
             v.pointer.text != nullptr && SSheet_parseStringForNumber(v.pointer.text, &x))
      count++;
    else if (v.kind == SSheet_ValueKind_Empty && !fromReference(v))
      count++;
  }
  return setInteger(result, count);
}

// Starts from all arguments and takes off only blank cells, so errors, empty strings and directly
// given empties are counted.
long SSheet_Stats_counta(const SSheet_FunctionCall *call, SSheet_Value *result) {
  int64_t count = call->count;
  for (int32_t i = 0; i < call->count; i++) {
    const SSheet_Value &v = call->arguments[i];
    if (v.kind == SSheet_ValueKind_Empty && fromReference(v)) count--;
  }
  return setInteger(result, count);
}

long SSheet_Stats_countblank(const SSheet_FunctionCall *call, SSheet_Value *result) {
  // Read without a test of the count, so the call must have at least one argument.
  const SSheet_Value &first = call->arguments[0];
  // A reference error given directly means that the argument itself is invalid and is returned.
  // The same error read from a cell is just a cell that is not blank.
  if (first.kind == SSheet_ValueKind_Error && first.scalar.integer == ssheet_biff::kRef && !fromReference(first))
    return ssheet_err::kRef;
  int64_t count = 0;
  for (int32_t i = 0; i < call->count; i++) {
    const SSheet_Value &v = call->arguments[i];
    // An empty string counts as one blank. An empty value instead adds the number in its integer
    // field, so one argument can stand for several blank cells.
    if (v.kind == SSheet_ValueKind_String && v.pointer.text != nullptr && v.pointer.text[0] == 0) count++;
    else if (v.kind == SSheet_ValueKind_Empty) count += v.scalar.integer;
  }
  return setInteger(result, count);
}
