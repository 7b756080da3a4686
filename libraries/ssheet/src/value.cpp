// Spreadsheet values: making, copying and freeing them, their conversions, comparison and argument tests.
#include "ssheet/value.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "ssheet/errors.h"

namespace {

// 2^-52: the margin within which numbers are equal and above which a number is true.
constexpr double kEpsilon = DBL_EPSILON;

// Booleans and DirectNumber don't count as numeric here, although SSheet_Value_getValue reads both
// as numbers.
bool isNumeric(uint32_t kind) { return kind == SSheet_ValueKind_Integer || kind == SSheet_ValueKind_Number; }

// The first element of an array, followed through nested arrays; null for an empty array.
const SSheet_Value *firstElement(const SSheet_Value *value) {
  while (value != nullptr && value->kind == SSheet_ValueKind_Array) {
    // The dimensions are tested before the elements are followed, so an array without elements
    // ends as null. For an array whose first element is itself an array starting with 5, the loop
    // runs twice and gives the 5.
    if (value->scalar.array.columns == 0 || value->scalar.array.rows == 0) return nullptr;
    value = value->pointer.elements;
  }
  return value;
}

// Gives a terminated text that the caller owns, or null when memory runs out.
char16_t *oneCharacterText(char16_t unit) {
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc(2 * sizeof(char16_t)));
  if (text != nullptr) {
    text[0] = unit;
    text[1] = 0;
  }
  return text;
}

// Truncates toward zero into out; false for a number no 32-bit integer holds.
bool truncateToInt(double number, int32_t *out) {
  double whole = std::trunc(number);
  // The range is tested after truncation, so 2147483647.9 passes as 2147483647 while 2147483648
  // fails. Written as a negated condition it also turns away NaN, for which both comparisons are
  // false. It has to come before the cast, which is undefined outside the range.
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return false;
  *out = static_cast<int32_t>(whole);
  return true;
}

// ASCII case-blind equality of a UTF-16 text with an upper-case ASCII word.
bool equalsAsciiWord(const char16_t *text, const char *word) {
  for (; *word != '\0'; text++, word++) {
    char16_t u = *text;
    if (u >= u'a' && u <= u'z') u = static_cast<char16_t>(u - u'a' + u'A');
    // A text shorter than the word stops here, since its terminator differs from the word's next
    // letter, so nothing past its end is read.
    if (u != static_cast<unsigned char>(*word)) return false;
  }
  // The word is used up, so the text must end here too: "TRUEX" is not TRUE.
  return *text == 0;
}

int compareNumbers(double a, double b) {
  if (a == b) return SSheet_Compare_Equal;
  // The margin grows with the larger magnitude. Near 1000 it is about 2.2e-13, so neighbouring
  // doubles there, about 1.1e-13 apart, are equal. Against zero it is tiny compared with the other
  // number, so 0 and 1e-300 still differ.
  double margin = kEpsilon * std::fmax(std::fabs(a), std::fabs(b));
  double d = a - b;
  // An infinite side leaves no margin to speak of: order the two as they stand.
  if (std::isinf(margin)) return a > b ? SSheet_Compare_Greater : a < b ? SSheet_Compare_Less : SSheet_Compare_Equal;
  if (d > margin) return SSheet_Compare_Greater;
  if (d < -margin) return SSheet_Compare_Less;
  return SSheet_Compare_Equal;
}

// Upper-cases as the engine's UTF-16 case mapping does (units below U+0180) and compares unit by unit.
int compareTexts(const char16_t *a, const char16_t *b) {
  for (;; a++, b++) {
    unsigned ua = *a < 0x180 ? Pal_toupper(*a) : *a;
    unsigned ub = *b < 0x180 ? Pal_toupper(*b) : *b;
    // When one text is the start of the other, the shorter one's terminator meets a unit above
    // zero, so the shorter text is Less.
    if (ua != ub) return ua > ub ? SSheet_Compare_Greater : SSheet_Compare_Less;
    // Both texts end together here. Stopping at this point keeps the loop from running past the
    // terminators.
    if (ua == 0) return SSheet_Compare_Equal;
  }
}

}  // namespace

// Makes a value of the kind at one end of its range: high picks the top, otherwise the bottom. The
// old contents are overwritten without being freed, so a value that owns text or elements must be
// finalised first.
int SSheet_Value_initialise(SSheet_Value *value, uint32_t kind, int high) {
  if (value == nullptr) return 0;
  *value = {};
  value->kind = kind;
  switch (kind) {
    case SSheet_ValueKind_Integer:
      // The low end is -2147483647, one above the smallest 32-bit integer.
      value->scalar.integer = high ? 0x7FFFFFFF : -0x7FFFFFFF;
      break;
    case SSheet_ValueKind_Number:
      value->scalar.number = high ? DBL_MAX : -DBL_MAX;
      break;
    case SSheet_ValueKind_Boolean:
      value->scalar.integer = 0;
      break;
    case SSheet_ValueKind_String:
      // The lowest text is U+0001 rather than an empty one, as a zero unit would be the
      // terminator. If memory runs out, the value is left as a String with null text.
      value->pointer.text = oneCharacterText(high ? u'\uFFFF' : u'\u0001');
      if (value->pointer.text == nullptr) return 0;
      break;
    default:
      break;
  }
  return 1;
}

// Frees what the value owns, not the value itself. The pointers are set to null, so a second call
// finds nothing to free twice; the kind and the array dimensions stay as they were.
void SSheet_Value_finalise(SSheet_Value *value) {
  if (value == nullptr) return;
  if (value->kind == SSheet_ValueKind_String) {
    Pal_Mem_free(value->pointer.text);
    value->pointer.text = nullptr;
  } else if (value->kind == SSheet_ValueKind_Array) {
    if (value->pointer.elements != nullptr) {
      // The cast comes first so that the product is worked out in size_t.
      size_t count = static_cast<size_t>(value->scalar.array.columns) * value->scalar.array.rows;
      // Elements may own texts or further arrays, so each is finalised before the block that holds
      // them is freed.
      for (size_t i = 0; i < count; i++) SSheet_Value_finalise(&value->pointer.elements[i]);
      Pal_Mem_free(value->pointer.elements);
    }
    value->pointer.elements = nullptr;
  }
}

// The target's earlier contents are not freed, so it must not own anything when it is passed in.
int SSheet_Value_copy(const SSheet_Value *source, SSheet_Value *target) {
  if (source == nullptr || target == nullptr) return 0;
  switch (source->kind) {
    case SSheet_ValueKind_Integer:
    case SSheet_ValueKind_Number:
    case SSheet_ValueKind_Boolean:
    case SSheet_ValueKind_DirectNumber:
    case SSheet_ValueKind_Error:
      target->scalar = source->scalar;
      break;
    case SSheet_ValueKind_String: {
      char16_t *text = nullptr;
      // The text is duplicated before the target is touched, so running out of memory leaves the
      // target unchanged. A null text is copied as null and is no failure.
      if (source->pointer.text != nullptr && (text = ustrdup(source->pointer.text)) == nullptr) return 0;
      target->pointer.text = text;
      break;
    }
    default:
      break;
  }
  target->kind = source->kind;
  return 1;
}

long SSheet_Value_createEmptyString(SSheet_Value *value) {
  if (value == nullptr) return ssheet_err::kMissingArgument;
  value->kind = SSheet_ValueKind_String;
  // One zeroed unit is the terminator, which makes the text empty but not null.
  value->pointer.text = static_cast<char16_t *>(Pal_Mem_calloc(1, sizeof(char16_t)));
  return value->pointer.text != nullptr ? 0 : ssheet_err::kNoMemory;
}

// Never fails: a null value, an empty array, a text or an error all read as 0. Texts are not
// parsed here, unlike in SSheet_Value_getIntValue.
double SSheet_Value_getValue(const SSheet_Value *value) {
  value = firstElement(value);
  if (value == nullptr) return 0.0;
  switch (value->kind) {
    case SSheet_ValueKind_Integer:
      return value->scalar.integer;
    case SSheet_ValueKind_Number:
    case SSheet_ValueKind_DirectNumber:
      return value->scalar.number;
    case SSheet_ValueKind_Boolean:
      return value->scalar.integer != 0 ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

// Gives 1 when out was set and 0 otherwise. An empty cell is a failure here rather than a zero, so
// callers that accept one must test for it first.
int SSheet_Value_getIntValue(const SSheet_Value *value, int32_t *out) {
  if (value == nullptr || out == nullptr) return 0;
  value = firstElement(value);
  if (value == nullptr) return 0;
  switch (value->kind) {
    case SSheet_ValueKind_Integer:
      *out = value->scalar.integer;
      return 1;
    case SSheet_ValueKind_Number:
    case SSheet_ValueKind_DirectNumber:
      return truncateToInt(value->scalar.number, out) ? 1 : 0;
    case SSheet_ValueKind_Boolean:
      *out = value->scalar.integer != 0;
      return 1;
    case SSheet_ValueKind_String: {
      double number;
      // The text goes through the same truncation as a number, so one that parses as 12.7 gives
      // 12.
      if (!SSheet_parseStringForNumber(value->pointer.text, &number)) return 0;
      return truncateToInt(number, out) ? 1 : 0;
    }
    default:
      return 0;
  }
}

int SSheet_Value_getBoolValue(const SSheet_Value *value, int32_t *out) {
  if (value == nullptr || out == nullptr) return 0;
  value = firstElement(value);
  if (value == nullptr) return 0;
  switch (value->kind) {
    case SSheet_ValueKind_Integer:
      *out = value->scalar.integer != 0;
      return 1;
    case SSheet_ValueKind_Number:
    case SSheet_ValueKind_DirectNumber:
      *out = std::fabs(value->scalar.number) > kEpsilon;
      return 1;
    case SSheet_ValueKind_Boolean:
      *out = value->scalar.integer;
      return 1;
    case SSheet_ValueKind_String: {
      double number;
      // A number is tried before the words TRUE and FALSE. It is truncated first, so a text parsed
      // as 0.5 gives 0, whereas the Number 0.5 gives 1.
      if (SSheet_parseStringForNumber(value->pointer.text, &number)) {
        *out = std::trunc(number) != 0.0;
        return 1;
      }
      return SSheet_parseStringForBool(value->pointer.text, out);
    }
    default:
      return 0;
  }
}

// The result is a new text that the caller frees, even for a String. Null stands both for a kind
// without text and for lack of memory, so a caller that needs to tell them apart must look at the
// kind.
char16_t *SSheet_Value_getText(const SSheet_Value *value) {
  value = firstElement(value);
  if (value == nullptr) return nullptr;
  char buffer[32];
  switch (value->kind) {
    case SSheet_ValueKind_Integer:
      Pal_sprintf(buffer, "%d", value->scalar.integer);
      return ustrdupchar(buffer);
    case SSheet_ValueKind_Number:
      return SSheet_doubleToText(value->scalar.number);
    case SSheet_ValueKind_Boolean:
      return ustrdupchar(value->scalar.integer != 0 ? "TRUE" : "FALSE");
    case SSheet_ValueKind_String:
      return ustrdup(value->pointer.text);
    default:
      return nullptr;
  }
}

char *SSheet_doubleToString(double number) {
  char buffer[32];
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3. The longest
  // result, with sign, point and a three-digit exponent, is 22 characters and fits the buffer.
  Pal_sprintf(buffer, "%.15g", number);
  return Ustring_strdup(buffer);
}

char16_t *SSheet_doubleToText(double number) {
  char buffer[32];
  Pal_sprintf(buffer, "%.15g", number);
  return ustrdupchar(buffer);
}

// The whole text has to match, in either case, with no spaces skipped. On 0, out is left alone.
int SSheet_parseStringForBool(const char16_t *text, int32_t *out) {
  if (text == nullptr || out == nullptr) return 0;
  if (equalsAsciiWord(text, "TRUE")) {
    *out = 1;
    return 1;
  }
  if (equalsAsciiWord(text, "FALSE")) {
    *out = 0;
    return 1;
  }
  return 0;
}

int SSheet_Value_compare(const SSheet_Value *a, const SSheet_Value *b) {
  if (a == nullptr || b == nullptr) return SSheet_Compare_NotComparable;
  // Numbers are handled before the kinds are compared, so an Integer 1 equals a Number 1.0.
  if (isNumeric(a->kind) && isNumeric(b->kind))
    return compareNumbers(SSheet_Value_getValue(a), SSheet_Value_getValue(b));
  if (a->kind != b->kind) return SSheet_Compare_NotComparable;
  switch (a->kind) {
    case SSheet_ValueKind_Boolean:
      // Booleans have no order: TRUE against FALSE is NotComparable, not Greater.
      return a->scalar.integer == b->scalar.integer ? SSheet_Compare_Equal : SSheet_Compare_NotComparable;
    case SSheet_ValueKind_String:
      if (a->pointer.text == nullptr || b->pointer.text == nullptr) return SSheet_Compare_NotComparable;
      return compareTexts(a->pointer.text, b->pointer.text);
    case SSheet_ValueKind_Empty:
      return SSheet_Compare_Equal;
    default:
      return SSheet_Compare_NotComparable;
  }
}

// Turns text arguments into numbers in place and leaves other kinds alone. It stops at the first
// text that isn't a number, by which time the texts before it are already converted.
long SSheet_areParamsText(SSheet_Value *arguments, int32_t count) {
  if (arguments == nullptr) return count > 0 ? ssheet_err::kMissingArgument : 0;
  for (int32_t i = 0; i < count; i++) {
    SSheet_Value &v = arguments[i];
    if (v.kind != SSheet_ValueKind_String) continue;
    double number;
    if (!SSheet_parseStringForNumber(v.pointer.text, &number)) return ssheet_err::kValue;
    v.kind = SSheet_ValueKind_Number;
    v.scalar.number = number;
  }
  return 0;
}

int SSheet_parametersAreNumbers(const SSheet_Value *a, const SSheet_Value *b) {
  return a != nullptr && b != nullptr && isNumeric(a->kind) && isNumeric(b->kind);
}

// An empty cell and an empty text count alike, in any mix. A String with null text does not count
// as empty.
int SSheet_parametersAreEmpty(const SSheet_Value *a, const SSheet_Value *b) {
  auto empty = [](const SSheet_Value *v) {
    if (v == nullptr) return false;
    if (v->kind == SSheet_ValueKind_Empty) return true;
    return v->kind == SSheet_ValueKind_String && v->pointer.text != nullptr && v->pointer.text[0] == 0;
  };
  return empty(a) && empty(b);
}
