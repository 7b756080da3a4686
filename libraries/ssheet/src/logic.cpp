// The comparison operators. Kinds order as empty, numbers, strings, booleans; texts compare without regard
// to case.
#include "ssheet/logic.h"

#include <cmath>

#include "pal/ustr.h"
#include "ssheet/math.h"

namespace {

bool isNumeric(const SSheet_Value &v) {
  return v.kind == SSheet_ValueKind_Integer || v.kind == SSheet_ValueKind_Number;
}

const char16_t *textOf(const SSheet_Value &v) { return v.pointer.text != nullptr ? v.pointer.text : u""; }

bool comparableAsNumbers(const SSheet_Value &a, const SSheet_Value &b) {
  return a.kind == b.kind || (isNumeric(a) && isNumeric(b));
}

bool equal(const SSheet_Value &a, const SSheet_Value &b) {
  if (a.kind == SSheet_ValueKind_String && b.kind == SSheet_ValueKind_String)
    return ustrcasecmp(textOf(a), textOf(b)) == 0;
  if (comparableAsNumbers(a, b))
    return std::fabs(SSheet_Value_getValue(&a) - SSheet_Value_getValue(&b)) <= SSheet_Epsilon;
  return SSheet_parametersAreEmpty(&a, &b) != 0;
}

bool less(const SSheet_Value &a, const SSheet_Value &b) {
  if (a.kind == SSheet_ValueKind_String && b.kind == SSheet_ValueKind_String)
    return ustrcasecmp(textOf(a), textOf(b)) < 0;
  if (comparableAsNumbers(a, b)) return SSheet_Value_getValue(&a) < SSheet_Value_getValue(&b);
  if (isNumeric(a)) return b.kind == SSheet_ValueKind_String || b.kind == SSheet_ValueKind_Boolean;
  if (a.kind == SSheet_ValueKind_String) return b.kind == SSheet_ValueKind_Boolean;
  return a.kind == SSheet_ValueKind_Empty;
}

template <typename F>
long compare(const SSheet_FunctionCall *call, SSheet_Value *result, F f) {
  static const SSheet_Value kEmpty = {};
  const SSheet_Value &a = call->count > 0 ? call->arguments[0] : kEmpty;
  const SSheet_Value &b = call->count > 1 ? call->arguments[1] : kEmpty;
  const bool truth = f(a, b);
  result->kind = SSheet_ValueKind_Boolean;
  result->scalar.integer = truth ? 1 : 0;
  return 0;
}

}  // namespace

long SSheet_Logic_lt(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return compare(call, result, [](const SSheet_Value &a, const SSheet_Value &b) { return less(a, b); });
}

long SSheet_Logic_le(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return compare(call, result, [](const SSheet_Value &a, const SSheet_Value &b) { return less(a, b) || equal(a, b); });
}

long SSheet_Logic_eq(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return compare(call, result, [](const SSheet_Value &a, const SSheet_Value &b) { return equal(a, b); });
}

long SSheet_Logic_gt(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return compare(call, result,
                 [](const SSheet_Value &a, const SSheet_Value &b) { return !less(a, b) && !equal(a, b); });
}

long SSheet_Logic_ge(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return compare(call, result, [](const SSheet_Value &a, const SSheet_Value &b) { return !less(a, b); });
}

long SSheet_Logic_ne(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return compare(call, result, [](const SSheet_Value &a, const SSheet_Value &b) { return !equal(a, b); });
}
