// Numbers as the short ASCII texts a spreadsheet shows: the General format of cells without a number
// format, and the fixed-point and scientific layouts that it and the grid's number formatter build on.
//
// Every layout starts from the value's 15 significant digits and rounds half up (away from zero) on that
// digit string; digits beyond the 15th always print as "0". The decimal point is "." and the exponent mark
// "E" whatever the host's locale. A writer puts at most size - 1 characters and a terminator into its
// buffer (size 0 writes nothing) and returns the length it wrote; an infinity or not-a-number writes an
// empty text.
#pragma once

#include <cstddef>
#include <cstdint>

// SSheet_toDecimal's flags.
namespace ssheet_decimal {
constexpr uint32_t kMinus = 1;          // write "-" before a negative value
constexpr uint32_t kFifteenDigits = 2;  // ignore the decimals and keep 15 significant digits
}  // namespace ssheet_decimal

// The value in fixed-point form with the decimals (0 to 0.004 with 2 decimals is "0.00", 123.456 "123.46").
int32_t SSheet_toDecimal(char *buffer, size_t size, int32_t decimals, uint32_t flags, double value);
// The value in scientific form: a mantissa whose integer digits make the exponent a multiple of step (1 for
// scientific, 3 for engineering layouts), the decimals, "E" and the exponent's sign with at least the
// exponent digits (12345 with step 3, 1 decimal and 1 exponent digit is "12.3E+3"). A negative value always
// gets its "-"; with no decimals the point stands alone ("1.E+05").
int32_t SSheet_toScientific(char *buffer, size_t size, int32_t step, int32_t decimals, int32_t exponentDigits,
                            double value);
// The General text of the value within a column width in 1/256 of a character: width / 256 characters,
// where 3072 and more count as 11 (12 for a negative value), and zero or less means no limit. The length of
// the text, which callers may ignore.
int32_t SSheet_applyGeneralFormat(char *buffer, size_t size, int32_t width, double value);
