// Cell references in A1 notation read and written outside the formula compiler, the tests the compiler
// makes of reference and sheet texts, the quoting rule of sheet names and the wildcard compare of texts.
#pragma once

#include <cstdint>

// The largest column and row indexes of a workbook, and of the 256-column (BIFF) form.
constexpr uint32_t SSheet_MaxColumn = 16383;
constexpr uint32_t SSheet_MaxRow = 1048575;
constexpr uint32_t SSheet_MaxColumnBiff = 255;
constexpr uint32_t SSheet_MaxRowBiff = 65535;

// Kinds of a reference record.
enum SSheet_RangeRefKind : int32_t {
  SSheet_RangeRef_Cell = 0,
  SSheet_RangeRef_Area = 1,
  SSheet_RangeRef_Columns = 2,
  SSheet_RangeRef_Rows = 3,
};

// A reference as SSheet_Utils_resolveRef reads it; indexes are 0-based, flags are 1 where the text had "$".
struct SSheet_RangeRef {
  int32_t kind;
  uint32_t firstColumn;
  uint32_t firstRow;
  uint32_t lastColumn;
  uint32_t lastRow;
  int32_t firstColumnAbsolute;
  int32_t firstRowAbsolute;
  int32_t lastColumnAbsolute;
  int32_t lastRowAbsolute;
};

// The longest text the writers produce: two cells of "$XFD$1048576" and the ":", with the terminator.
constexpr int32_t SSheet_RefStringMax = 32;

// Reads an optional "$" and column letters (either case): 1 when at least one letter was read; column receives
// the 0-based index, absolute (optional) whether a "$" came before letters, end (optional) the position after
// the letters. 0 for a null text or column.
int SSheet_Utils_getColumnIndex(const char *text, uint32_t *column, int32_t *absolute, const char **end);
// Reads an optional "$" and decimal digits: 1 when at least one digit was read; row receives the number - 1.
int SSheet_Utils_getRowIndex(const char *text, uint32_t *row, int32_t *absolute, const char **end);
// 1 when the text starts with a cell, area, whole-column or whole-row reference, the record (cleared first)
// receiving it with its corners in order and end (optional) the position after it; else 0.
int SSheet_Utils_resolveRef(const char *text, SSheet_RangeRef *record, const char **end);

// Writes "$" when absolute and the column letters, zero-terminated: the characters written. No range check.
int32_t SSheet_Utils_getColumnRefString(uint32_t column, int32_t absolute, char *out);
// Writes the cell with "$" where absolute, or "#REF!" when out of range (BIFF mode: 256 columns and 65,536
// rows): the length written. out holds SSheet_RefStringMax bytes.
int32_t SSheet_Utils_getCellRefString(uint32_t column, uint32_t row, int32_t columnAbsolute, int32_t rowAbsolute,
                                      int biffMode, char *out);
// Writes the record as text by its kind, putting the corners of kinds 1 to 3 in order in the record itself;
// "#REF!" for a corner out of range: the length written.
int32_t SSheet_Utils_getCompleteRefString(SSheet_RangeRef *record, char *out);

// 1 when the first character is "$", "A" to "Z" or a digit (the compiler's text is upper case by then).
int SSheet_Utils_isCell(const char *text);
// 1 when the text holds a "!", does not start with one of * / : ? [ \ ] and, with checkQuoting, starts with a
// single quote or a character that needs no quoting in a sheet name.
int SSheet_Utils_CouldBeSheetRef(const char *text, int checkQuoting);
// 1 when the sheet name must stand in single quotes in a formula: it reads as a number or a boolean word, or
// holds a character that needs quoting; 0 otherwise and for a null name.
int SSheet_Utils_SheetNameNeedsQuotes(const char16_t *name);
// 1 when the character needs quoting in a sheet name.
int SSheet_Utils_charNeedsQuotesInSheetName(char16_t c);
// 1 when the text matches the pattern with its wildcards "*" and "?" ("~" escaping them), letters compared
// without regard to ASCII case; 0 for an empty or null text or pattern. The pattern is not written to.
int SSheet_Utils_ustrcasecmpWildcard(const char16_t *pattern, const char16_t *text);
