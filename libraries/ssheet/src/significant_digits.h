// The decomposition of a number into its 15 significant digits that the number layouts start from.
#pragma once

#include <cstdint>

namespace ssheet_internal {

constexpr int kSignificantDigits = 15;

// The magnitude's 15 digits (the first non-zero unless the value is zero) with a terminator, its decimal
// exponent (the magnitude is d.dddddddddddddd x 10^exponent) and whether the value is at most the negative
// of the smallest normal double. 1, or 0 for an infinity or not-a-number.
int getSignificantDigits(char digits[kSignificantDigits + 1], int *negative, int32_t *exponent, double value);

}  // namespace ssheet_internal
