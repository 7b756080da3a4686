// Two UTF-16 helpers of the importers: a decimal number parser and a bounded search for an 8-bit pattern.
#include "fs/file_services.h"
#include "pal/veneers.h"

namespace {

// Fraction digits past this many cannot change a double; counting them would only overflow the divisor.
constexpr int kMaxFractionDigits = 18;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Digits, then a '.' with digits, from *p on; moves *p past what it took.
double readNumber(const char16_t **p) {
  const char16_t *s = *p;
  while (*s == u'0') ++s;
  double value = 0;
  for (; isDigit(*s); ++s) value = value * 10 + (*s - u'0');
  if (*s == u'.' && isDigit(s[1])) {
    ++s;
    double fraction = 0;
    int digits = 0;
    for (; isDigit(*s); ++s) {
      if (digits < kMaxFractionDigits) {
        fraction = fraction * 10 + (*s - u'0');
        ++digits;
      }
    }
    value += fraction / Pal_pow(10, digits);
  }
  *p = s;
  return value;
}

}  // namespace

double utof(const char16_t *text) {
  if (text == nullptr) return 0;
  const char16_t *p = text;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  double mantissa = readNumber(&p);
  if (mantissa == 0) return negative ? -0.0 : 0.0;
  if (*p == u'e' || *p == u'E') {
    ++p;
    bool negativeExponent = false;
    if (*p == u'+' || *p == u'-') negativeExponent = *p++ == u'-';
    double exponent = readNumber(&p);
    mantissa *= Pal_pow(10, negativeExponent ? -exponent : exponent);
  }
  return negative ? -mantissa : mantissa;
}

const char16_t *ustrnstrchar(const char16_t *text, size_t count, const char *pattern, size_t patternLength) {
  if (text == nullptr || pattern == nullptr || patternLength == 0) return text;
  for (size_t i = 0; i + patternLength <= count && text[i] != 0; ++i) {
    size_t k = 0;
    while (k < patternLength) {
      auto byte = static_cast<unsigned char>(pattern[k]);
      if (byte > 0x7F || text[i + k] == 0 || text[i + k] != byte) break;
      ++k;
    }
    if (k == patternLength) return text + i;
  }
  return nullptr;
}
