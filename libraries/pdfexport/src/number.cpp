// Number text without exponents.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pdf_internal.h"

namespace pdfexport {

namespace {
// Whole numbers below 10 to the precision print as their digits, for precisions up to this.
constexpr int kWholePrecisions = 15;
constexpr double kPowersOfTen[kWholePrecisions + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
}  // namespace

void formatNumber(char (&out)[kNumberText], double value, int precision) {
  if (!(value == value) || value > 1e40 || value < -1e40) {
    std::memcpy(out, "0", 2);
    return;
  }
  // Most numbers of a page (positions in whole points, colour components of 0 and 1) are whole: their text
  // is their digits, as the general conversion would give (a negative zero keeps its sign there).
  if (precision >= 1 && precision <= kWholePrecisions && value == std::trunc(value) &&
      std::fabs(value) < kPowersOfTen[precision] && !(value == 0 && std::signbit(value))) {
    auto whole = std::to_chars(out, out + kNumberText - 1, static_cast<long long>(value));
    *whole.ptr = 0;
    return;
  }
  // The shortest text of the value to the precision, as the general conversion of printf gives it.
  char g[kNumberText];
  auto made = std::to_chars(g, g + sizeof g - 1, value, std::chars_format::general, precision);
  *made.ptr = 0;
  const char *e = std::strchr(g, 'e');
  if (e == nullptr) {
    std::memcpy(out, g, std::strlen(g) + 1);
    return;
  }
  // The digits of the mantissa, and where the decimal point falls among them.
  const char *p = g;
  size_t n = 0;
  bool negative = *p == '-';
  if (negative) ++p;
  char digits[kNumberText];
  size_t count = 0;
  for (; p < e; ++p)
    if (*p >= '0' && *p <= '9') digits[count++] = *p;
  int exponent = std::atoi(e + 1);
  int point = 1 + exponent;  // digits before the point
  if (negative) out[n++] = '-';
  auto put = [&](char c) {
    if (n + 1 < kNumberText) out[n++] = c;
  };
  if (point <= 0) {
    put('0');
    put('.');
    for (int i = 0; i < -point; ++i) put('0');
    for (size_t i = 0; i < count; ++i) put(digits[i]);
  } else if (static_cast<size_t>(point) >= count) {
    for (size_t i = 0; i < count; ++i) put(digits[i]);
    for (size_t i = count; i < static_cast<size_t>(point); ++i) put('0');
  } else {
    for (size_t i = 0; i < count; ++i) {
      if (i == static_cast<size_t>(point)) put('.');
      put(digits[i]);
    }
  }
  out[n] = 0;
}

}  // namespace pdfexport
