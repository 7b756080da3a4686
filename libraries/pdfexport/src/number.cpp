// Number text without exponents.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdf_internal.h"

namespace pdfexport {

void formatNumber(char (&out)[kNumberText], double value, int precision) {
  if (!(value == value) || value > 1e40 || value < -1e40) {
    std::memcpy(out, "0", 2);
    return;
  }
  char g[kNumberText];
  std::snprintf(g, sizeof g, "%.*g", precision, value);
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
