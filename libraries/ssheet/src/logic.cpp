// The logical functions, the comparison operators and the information functions. Kinds order as empty,
// numbers, strings, booleans; texts compare without regard to case.
#include "ssheet/logic.h"

#include <cmath>

#include "compacttable/formulas.h"
#include "pal/ustr.h"
#include "ssheet/errors.h"
#include "ssheet/math.h"

namespace {

// Booleans, empties and every other kind are left out, so a Boolean does not rank with the numbers
// in less() and is not a number for ISNUMBER.
bool isNumeric(const SSheet_Value &v) {
  return v.kind == SSheet_ValueKind_Integer || v.kind == SSheet_ValueKind_Number;
}

// A string value may carry a null text pointer; it is read as an empty text, so ustrcasecmp is
// handed a real string on both sides.
const char16_t *textOf(const SSheet_Value &v) { return v.pointer.text != nullptr ? v.pointer.text : u""; }

// Equal kinds are enough here, whatever the kind, so two Booleans are compared by value as two
// numbers are. Integer and Number mix freely. Both callers deal with two strings before they ask.
bool comparableAsNumbers(const SSheet_Value &a, const SSheet_Value &b) {
  return a.kind == b.kind || (isNumeric(a) && isNumeric(b));
}

// The order of the tests matters: two strings also have equal kinds, so without the first test
// they would be compared as numbers. Numbers count as equal when they differ by no more than
// SSheet_Epsilon. Pairs of different, not both numeric, kinds are left to
// SSheet_parametersAreEmpty.
bool equal(const SSheet_Value &a, const SSheet_Value &b) {
  if (a.kind == SSheet_ValueKind_String && b.kind == SSheet_ValueKind_String)
    return ustrcasecmp(textOf(a), textOf(b)) == 0;
  if (comparableAsNumbers(a, b))
    return std::fabs(SSheet_Value_getValue(&a) - SSheet_Value_getValue(&b)) <= SSheet_Epsilon;
  return SSheet_parametersAreEmpty(&a, &b) != 0;
}

// Within one kind the values decide; between kinds the rank does. For example 5 < "a" and "a" <
// TRUE hold, while TRUE < 5 does not, because a Boolean on the left has no case below and falls
// through to the last line.
bool less(const SSheet_Value &a, const SSheet_Value &b) {
  if (a.kind == SSheet_ValueKind_String && b.kind == SSheet_ValueKind_String)
    return ustrcasecmp(textOf(a), textOf(b)) < 0;
  if (comparableAsNumbers(a, b)) return SSheet_Value_getValue(&a) < SSheet_Value_getValue(&b);
  if (isNumeric(a)) return b.kind == SSheet_ValueKind_String || b.kind == SSheet_ValueKind_Boolean;
  if (a.kind == SSheet_ValueKind_String) return b.kind == SSheet_ValueKind_Boolean;
  // Two empties were already compared above, so an empty left side meets a different kind here and
  // comes first. Any other kind that gets this far, such as an error, is not less than anything.
  return a.kind == SSheet_ValueKind_Empty;
}

// Runs one comparison operator. An operand the call does not have is taken as kEmpty, and the
// outcome is always a Boolean with return code 0, so a comparison itself cannot fail.
template <typename F>
long compare(const SSheet_FunctionCall *call, SSheet_Value *result, F f) {
  static const SSheet_Value kEmpty = {};
  const SSheet_Value &a = call->count > 0 ? call->arguments[0] : kEmpty;
  const SSheet_Value &b = call->count > 1 ? call->arguments[1] : kEmpty;
  // The answer is worked out before result is written, so the operands are still intact even if
  // result shares storage with one of them.
  const bool truth = f(a, b);
  result->kind = SSheet_ValueKind_Boolean;
  result->scalar.integer = truth ? 1 : 0;
  return 0;
}

long setBoolean(SSheet_Value *result, bool truth) {
  result->kind = SSheet_ValueKind_Boolean;
  result->scalar.integer = truth ? 1 : 0;
  return 0;
}

// AND and OR store #VALUE! as their value: the formula's result is that error, the call does not fail.
long setValueError(SSheet_Value *result) {
  result->kind = SSheet_ValueKind_Error;
  result->scalar.integer = ssheet_biff::kValue;
  return 0;
}

// Either flag is enough. AND uses this to tell a value fetched from cells, whose text or emptiness
// it passes over, from one given directly.
bool fromReference(const SSheet_Value &v) {
  return (v.flags & (ssheet_value_flag::kFromArea | ssheet_value_flag::kFromReference)) != 0;
}

// The value an IS function tests: the only one, or of the cells of a one-column area the one in the formula
// cell's row; null when there is none (the row lies outside the area, the area is wider, or its cells are
// not all here).
const SSheet_Value *intersected(const SSheet_FunctionCall *call) {
  // A lone argument is taken as it stands, without looking at areas or at the formula cell.
  if (call->count == 1) return &call->arguments[0];
  if (call->areas == nullptr || call->areas->count == 0 || call->formulaCell == nullptr) return nullptr;
  const SSheet_AreaRecord &area = call->areas->areas[call->areas->count - 1];
  const SSheet_AreaIterator &it = area.iterator;
  // The pushed count must equal both the cells walked and the argument count. Only then does
  // argument 0 belong to firstRow and each following argument to the next row, which the index
  // below relies on.
  if (it.firstColumn != it.lastColumn || area.pushed != area.walked ||
      area.pushed != static_cast<uint32_t>(call->count))
    return nullptr;
  const int64_t row = call->formulaCell->address.row;
  if (row < it.firstRow || row > it.lastRow) return nullptr;
  // With an area over rows 4 to 9 and the formula in row 6, this is argument 2.
  return &call->arguments[row - it.firstRow];
}

// A call without arguments fails with an error code, but a failed intersection gives FALSE. The
// test runs only on a value that exists, so the lambdas need no null check.
template <typename F>
long isFunction(const SSheet_FunctionCall *call, SSheet_Value *result, F test) {
  if (call == nullptr || call->arguments == nullptr || call->count <= 0) return ssheet_err::kValue;
  const SSheet_Value *v = intersected(call);
  return setBoolean(result, v != nullptr && test(*v));
}

}  // namespace

long SSheet_Logic_true(const SSheet_FunctionCall *, SSheet_Value *result) { return setBoolean(result, true); }

long SSheet_Logic_false(const SSheet_FunctionCall *, SSheet_Value *result) { return setBoolean(result, false); }

// Needs at least one argument, since the first is read without a look at count. The text check
// runs first because it turns numeric strings into numbers; zero is then judged within
// SSheet_Epsilon.
long SSheet_Logic_not(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = SSheet_areParamsText(call->arguments, call->count)) return err;
  return setBoolean(result, std::fabs(SSheet_Value_getValue(&call->arguments[0])) < SSheet_Epsilon);
}

// Keeps three facts while it goes through the arguments: the truth so far, whether a real value
// was counted, and whether a text or empty cell was passed over. No early exit on FALSE, because a
// later direct string must still give #VALUE!.
long SSheet_Logic_and(const SSheet_FunctionCall *call, SSheet_Value *result) {
  bool truth = true;
  bool skipped = false;
  bool counted = false;
  for (int32_t i = 0; i < call->count; i++) {
    const SSheet_Value &v = call->arguments[i];
    switch (v.kind) {
      case SSheet_ValueKind_Boolean:
        counted = true;
        if (v.scalar.integer == 0) truth = false;
        break;
      case SSheet_ValueKind_String:
        // A string given directly ends the call at once; one that came from a cell is only noted.
        if (!fromReference(v)) return setValueError(result);
        skipped = true;
        break;
      case SSheet_ValueKind_Empty:
        // A missing argument makes the result FALSE without counting as a value.
        if (fromReference(v)) skipped = true;
        else truth = false;
        break;
      default:
        counted = true;
        if (std::fabs(SSheet_Value_getValue(&v)) < SSheet_Epsilon) truth = false;
        break;
    }
  }
  // Cells holding "x" and TRUE give TRUE, as the text is ignored; cells holding only "x" leave
  // nothing to judge and give #VALUE!.
  if (skipped && !counted) return setValueError(result);
  return setBoolean(result, truth);
}

// Unlike AND, a string here neither fails the call nor adds to the truth, but it does clear
// allEmpty: a lone text gives FALSE, while no arguments or only empty ones give #VALUE!.
long SSheet_Logic_or(const SSheet_FunctionCall *call, SSheet_Value *result) {
  bool allEmpty = true;
  bool truth = false;
  for (int32_t i = 0; i < call->count; i++) {
    const SSheet_Value &v = call->arguments[i];
    if (v.kind == SSheet_ValueKind_Empty) continue;
    allEmpty = false;
    if (v.kind != SSheet_ValueKind_String && std::fabs(SSheet_Value_getValue(&v)) > SSheet_Epsilon) truth = true;
  }
  if (allEmpty) return setValueError(result);
  return setBoolean(result, truth);
}

long SSheet_Logic_lt(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return compare(call, result, [](const SSheet_Value &a, const SSheet_Value &b) { return less(a, b); });
}

long SSheet_Logic_le(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return compare(call, result, [](const SSheet_Value &a, const SSheet_Value &b) { return less(a, b) || equal(a, b); });
}

long SSheet_Logic_eq(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return compare(call, result, [](const SSheet_Value &a, const SSheet_Value &b) { return equal(a, b); });
}

// Defined as what is left when neither less nor equal holds, so it inherits the kind ranking: TRUE
// > 5 holds because a Boolean is not less than a number.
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

// Looks at the kind alone, so a string of length 0 is not blank.
long SSheet_Information_isBlank(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return isFunction(call, result, [](const SSheet_Value &v) { return v.kind == SSheet_ValueKind_Empty; });
}

// No text check runs before this, so a string such as "12" stays a string and gives FALSE.
long SSheet_Information_isNumber(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return isFunction(call, result, [](const SSheet_Value &v) { return isNumeric(v); });
}

long SSheet_Information_isText(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return isFunction(call, result, [](const SSheet_Value &v) { return v.kind == SSheet_ValueKind_String; });
}

// Goes by where the value came from, not by its kind: a cell's number passes when it carries one
// of the two flags.
long SSheet_Information_isRef(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return isFunction(call, result, [](const SSheet_Value &v) { return fromReference(v); });
}

long SSheet_Information_isError(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return isFunction(call, result, [](const SSheet_Value &v) { return v.kind == SSheet_ValueKind_Error; });
}

// Every error except #N/A; ISERROR takes that one too.
long SSheet_Information_isErr(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return isFunction(call, result, [](const SSheet_Value &v) {
    return v.kind == SSheet_ValueKind_Error && v.scalar.integer != ssheet_biff::kNotAvailable;
  });
}

long SSheet_Information_type(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (call->arguments == nullptr || call->count != 1) return ssheet_err::kValue;
  // 16 is what errors get, and also any kind without a case of its own below, such as a reference.
  int32_t code = 16;
  switch (call->arguments[0].kind) {
    case SSheet_ValueKind_Integer:
    case SSheet_ValueKind_Number:
    case SSheet_ValueKind_Empty:
      code = 1;
      break;
    case SSheet_ValueKind_String:
      code = 2;
      break;
    case SSheet_ValueKind_Boolean:
      code = 4;
      break;
    case SSheet_ValueKind_Array:
      code = 64;
      break;
    default:
      break;
  }
  result->kind = SSheet_ValueKind_Integer;
  result->scalar.integer = code;
  return 0;
}
