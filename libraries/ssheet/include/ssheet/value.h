// The spreadsheet engine's one value type, which the interpreter's operand stack, every built-in function
// and the recalculation's stored results share, with the conversions, comparisons and tests that the
// function families use.
//
// Unless it says otherwise a function returns 1 when it succeeds and 0 when it fails; a failed conversion
// leaves its output untouched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compacttable/compacttable.h"

enum SSheet_ValueKind : uint32_t {
  SSheet_ValueKind_Integer = 0,
  SSheet_ValueKind_Number = 1,
  SSheet_ValueKind_Boolean = 2,
  SSheet_ValueKind_String = 3,
  // An empty value made for a cell that does not exist holds 1 as its integer, one for an existing cell
  // without content 0.
  SSheet_ValueKind_Empty = 4,
  SSheet_ValueKind_Reference = 5,  // a cell or rectangular range on the formula's sheet
  SSheet_ValueKind_Array = 6,
  SSheet_ValueKind_AreaList = 7,  // the cells of a union or intersection of areas
  // A plain number argument that a function must tell apart from the numbers of its ranges (the last
  // argument of IRR and RANK).
  SSheet_ValueKind_DirectNumber = 8,
  SSheet_ValueKind_Error = 9,  // the BIFF error number (ssheet_biff) as its integer
};

// Bits of a value's flags.
namespace ssheet_value_flag {
constexpr uint8_t kFromArea = 1;       // one cell of an area, or of a reference's expanded result
constexpr uint8_t kFromReference = 2;  // read through a single-cell reference
constexpr uint8_t kQuotePrefix = 4;    // its cell's XF record has the quote-prefix bit (CompactTable_XF_QuotePrefix)
constexpr uint8_t kArrayElement = 8;   // an element of an array constant
}  // namespace ssheet_value_flag

// One area of an area list: its first and last cells.
struct SSheet_Area {
  CompactTable_CellAddress first;
  CompactTable_CellAddress last;
};

struct SSheet_Value {
  uint32_t kind;  // SSheet_ValueKind
  union {
    int32_t integer;  // integer, boolean (0 or 1), error (BIFF number), empty (1 for a missing cell)
    double number;    // number and number given directly
    struct {
      uint16_t columns;
      uint16_t rows;
    } array;
    CompactTable_CellAddress first;  // reference
    struct {
      uint32_t areaCount;
      uint32_t cellCount;
    } areas;
  } scalar;
  union {
    char16_t *text;                 // string: owned, zero-terminated; null for a string without text
    struct SSheet_Value *elements;  // array: columns x rows values in row order, owned
    CompactTable_CellAddress last;  // reference
    SSheet_Area *bounds;            // area list: areaCount areas
  } pointer;
  union {
    struct SSheet_Value *cells;  // area list: cellCount values
    // A string read from a cell: together with the scalar, the cell string's data in the grid, carried
    // unchanged from the cell into the value and back.
    uint8_t cellData[32];
  } extra;
  uint8_t flags;  // ssheet_value_flag
};
static_assert(offsetof(SSheet_Value, scalar) == 8 && offsetof(SSheet_Value, pointer) == 16 &&
                  offsetof(SSheet_Value, extra) == 24 && offsetof(SSheet_Value, flags) == 56,
              "the value's fields lie where the grid's cell data is carried");

// Makes the value an empty one of the kind at that kind's extreme, the sentinels of the lookup functions:
// integer 0x7FFFFFFF when high, else -2147483647 (not the lowest integer); number the largest finite double
// or its negative; boolean false; string the one-character text U+FFFF when high, else U+0001; array no
// rows, columns or elements. Other kinds get only the kind. 0 when memory runs out for the text.
int SSheet_Value_initialise(SSheet_Value *value, uint32_t kind, int high);
// Frees a string's text, or finalises an array's elements and frees them; the pointer is cleared. Other
// kinds hold nothing.
void SSheet_Value_finalise(SSheet_Value *value);
// Copies the kind and the payload of an integer, boolean, number, number given directly or error, and a new
// copy of a string's text; other kinds get only the kind. 0 when memory runs out.
int SSheet_Value_copy(const SSheet_Value *source, SSheet_Value *target);
// Makes the value a string with a new empty text: 0, or 1 when memory runs out (the text is then null).
long SSheet_Value_createEmptyString(SSheet_Value *value);

// The value as a double: integers converted, booleans 1 or 0, an array its first element's (through nested
// arrays); every other kind, and no value, 0.
double SSheet_Value_getValue(const SSheet_Value *value);
// The value as an integer: numbers truncated toward zero, booleans 1 or 0, a number text parsed and
// truncated, an array its first element's. Fails for other kinds, for a text that is no number and for a
// number that no 32-bit integer holds.
int SSheet_Value_getIntValue(const SSheet_Value *value, int32_t *out);
// The value as a truth: integers not zero, numbers of a magnitude above 2^-52, booleans as they are; a text
// that is a number is true when its value truncated is not zero ("0.5" is false), else "TRUE" or "FALSE" in
// any ASCII case; an array its first element's. Fails for other texts and kinds.
int SSheet_Value_getBoolValue(const SSheet_Value *value, int32_t *out);
// A new UTF-16 text of the value: "%d" of an integer, "%.15g" of a number, "TRUE" or "FALSE" (never the
// localised words) of a boolean, a copy of a string, an array's first element's; null for other kinds
// (number given directly and error among them) and when memory runs out.
char16_t *SSheet_Value_getText(const SSheet_Value *value);

// "%.15g" of the number, as a new 8-bit text and as a new UTF-16 text; null when memory runs out.
char *SSheet_doubleToString(double number);
char16_t *SSheet_doubleToText(double number);

// Reads the whole text as a number: leading and trailing white space, an optional sign, digits with
// thousands separators (a "," after a "." or an exponent is refused, as is one that does not follow three
// digits after the previous ","), one "." and an exponent; a trailing exponent mark without digits counts
// as none ("1e" is 1). The decimal point is "." whatever the host's locale.
int SSheet_parseStringForNumber(const char16_t *text, double *out);
// "TRUE" gives 1 and "FALSE" 0, in any ASCII case; any other text, an empty one included, fails.
int SSheet_parseStringForBool(const char16_t *text, int32_t *out);

// SSheet_Value_compare's answers.
constexpr int SSheet_Compare_Equal = 0;
constexpr int SSheet_Compare_Greater = 1;
constexpr int SSheet_Compare_Less = 2;
constexpr int SSheet_Compare_NotComparable = -1;
// Compares two values. Integers and numbers compare as doubles, equal when they differ by at most 2^-52 of
// the larger magnitude; strings compare upper-cased, code unit by code unit (not comparable when either has
// no text); booleans are equal or not comparable; two empty values are equal; any other pair, and values of
// different kinds, are not comparable.
int SSheet_Value_compare(const SSheet_Value *a, const SSheet_Value *b);

// Replaces every string argument by the number its text reads as; the texts stay with the caller (the
// interpreter frees them). 0, or ssheet_err::kValue at the first text that is no number.
long SSheet_areParamsText(SSheet_Value *arguments, int32_t count);
// 1 when both are integers or numbers.
int SSheet_parametersAreNumbers(const SSheet_Value *a, const SSheet_Value *b);
// 1 when each is an empty value or a string with an empty text (a string without text is not empty).
int SSheet_parametersAreEmpty(const SSheet_Value *a, const SSheet_Value *b);
