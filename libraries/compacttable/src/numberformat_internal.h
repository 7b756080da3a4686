// The number formatter's renderers, shared by its three files: dates, times and fractions; numeric
// sections, scientific counts and digit masks; and the helpers they share with the dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compacttable/numberformat.h"

namespace compacttable_internal {

// The smallest normal double, below which a value shows as zero, and the slack of rounded comparisons.
constexpr double kDblMin = 2.2250738585072014e-308;
constexpr double kEps = 2.220446049250313e-16;

// The broken-down serial of cnvDateTime.
struct DateFields {
  int32_t seconds;  // 0 to 59
  int32_t minutes;
  int32_t hours;      // 0 to 23
  int32_t day;        // 1 to 31
  int32_t month;      // 0 to 11
  int32_t year;       // full year
  int32_t weekday;    // 0 Sunday
  int64_t wholeDays;  // the serial's days after rounding, without the 1904 offset (elapsed hours)
};

// The hexadecimal number of a leading "[$-...]" group (0 without one): its top byte names a numeral system,
// bits 16 to 23 a calendar and the low 16 bits a locale id.
uint32_t localePrefixNumber(const char16_t *format);

// A serial's fields at a precision of fractional seconds (0 whole seconds to 3 thousandths), rounded to it;
// subSecond (may be null) receives the fraction in units of the precision. Flag bit 1 selects 1904.
void cnvDateTime(DateFields *fields, int32_t *subSecond, int32_t flags, uint32_t precision, double serial);
// Renders the value with a date and time format into a new text: 0, or 1 when memory runs out or a locale
// format property is missing.
long parseDateTimeFormat(char16_t **text, const char16_t *format, const char *locale, int32_t flags, WenaxContext *ctx,
                         double value);
// Reads the format stored under the key in the context's properties store and renders the value with it.
long parseLocaleDependentFormat(const CompactTable_DataFormatRequest *request, CompactTable_SharedString *out,
                                const char *key, double value);
// Reads one date token of at most 25 units (terminated) into token and advances the position.
void getParam(const char16_t **position, char16_t *token);
// A fraction whose denominator is at most the largest one, as the continued fraction gives it.
long printFractionFormat(uint32_t largest, char16_t **text, WenaxContext *ctx, uint32_t bufferSize, double value);
// A fraction over the fixed denominator written after the '/' (such as "8" of "# ?/8"); an empty text for
// a denominator of 0 or one of 24 characters or more.
long printFixedFraction(const char16_t *afterSlash, char16_t **text, double value);

// The numeric section of the format chosen for the value (0 to 2) within bufferSize UTF-16 units; a text
// that fits the lent room (may be null) with its zero is written there instead of into a heap block.
long parseNumberSection(const char16_t *format, int section, CompactTable_SharedString *out, const char *locale,
                        uint32_t bufferSize, double value, char16_t *room, uint32_t roomUnits);
// Renders one placeholder run at the cursor (not past end) and advances it; zero (may be null) receives
// whether the printed magnitude is zero, fitted (may be null) whether the short scratch served.
long parseNumericHelper(const char16_t *run, char16_t **cursor, char16_t *end, int percent, int *zero,
                        uint32_t scratchSize, double value, int *fitted);
// Groups the integer digits of the 8-bit number text in place when the format from the run on asks for it;
// done (may be null) becomes 1 when separators were inserted, and a text that would not fit stays as it is.
void check1000SeparatorFormat(const char16_t *format, char *text, size_t bufferSize, int *done);
// 1 when the format has '#' or '0' outside bracket groups and escaped characters.
int isNumericFormat(const char16_t *format);
// Renders the 8-bit digit string through the digit mask in place.
void applyNumericFormat(const char16_t *mask, char *digits, size_t bufferSize);
// The scientific layout of a format containing "E+0", into 8-bit text.
void formatScientific(const char16_t *format, char *buffer, size_t size, double value);
// A digit mask, with conditions chosen by the value, into 8-bit text.
long formatMask(const char16_t *format, char *buffer, size_t size, double value);

// The windows-1252 characters of the code units 0x80 to 0x9F and the ja-jp yen sign, applied in place.
void replaceFakeUnicode(char16_t *text, const char *locale);
// 1 when the text needs replaceFakeUnicode.
int needsFakeUnicodeFix(const char16_t *text, const char *locale);
// 1 for the locale "ja-jp" compared without case.
int isJapaneseLocale(const char *locale);

}  // namespace compacttable_internal
