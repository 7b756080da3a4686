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
// The powers of ten that a double holds exactly.
constexpr int kExactPowers = 22;
constexpr double kPowersOfTen[kExactPowers + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value's digits to the precision as the general conversion rounds them, as an integer and the count of
// decimals it stands for (the value is about digits / 10^decimals), without the general conversion: a
// product by an exact power of ten, rounded here, unless that product lies so near a half that its own
// rounding error could decide the result. False then, or when the value is outside what the powers reach.
bool scaledDigits(double magnitude, int precision, uint64_t *digits, int *decimals) {
  if (precision < 1 || precision > kWholePrecisions || !(magnitude > 0)) return false;
  // The place of the leading digit; an estimate below 1, checked by the digits' count below.
  int lead = 0;
  if (magnitude >= 1) {
    while (lead < kExactPowers && magnitude >= kPowersOfTen[lead + 1]) ++lead;
    if (lead == kExactPowers) return false;
  } else {
    while (lead > -kExactPowers && magnitude * kPowersOfTen[-lead] < 1) --lead;
  }
  int places = precision - 1 - lead;
  if (places > kExactPowers || places < -kExactPowers) return false;
  double scaled = places >= 0 ? magnitude * kPowersOfTen[places] : magnitude / kPowersOfTen[-places];
  double whole = std::floor(scaled);
  // The product is within a few units of 2^-53 of itself from the exact one; the fraction is exact.
  if (std::fabs(scaled - whole - 0.5) <= scaled * 0x1p-50) return false;
  auto n = static_cast<uint64_t>(whole) + (scaled - whole > 0.5 ? 1 : 0);
  auto low = static_cast<uint64_t>(kPowersOfTen[precision - 1]), high = low * 10;
  if (n == high) {
    // Rounded up to the next power of ten: one digit more before the point.
    n = low;
    --places;
  }
  if (n < low || n > high) return false;
  *digits = n;
  *decimals = places;
  return true;
}

// Writes digits / 10^decimals without trailing zeros after the point, and the length.
size_t placeDigits(char (&out)[kNumberText], bool negative, uint64_t digits, int decimals) {
  while (decimals > 0 && digits % 10 == 0) digits /= 10, --decimals;
  char text[24];
  auto made = std::to_chars(text, text + sizeof text, digits);
  auto count = static_cast<int>(made.ptr - text);
  size_t n = 0;
  if (negative) out[n++] = '-';
  if (decimals <= 0) {
    std::memcpy(out + n, text, static_cast<size_t>(count));
    n += static_cast<size_t>(count);
    for (int i = 0; i < -decimals; ++i) out[n++] = '0';
  } else if (decimals >= count) {
    out[n++] = '0';
    out[n++] = '.';
    for (int i = count; i < decimals; ++i) out[n++] = '0';
    std::memcpy(out + n, text, static_cast<size_t>(count));
    n += static_cast<size_t>(count);
  } else {
    size_t before = static_cast<size_t>(count - decimals);
    std::memcpy(out + n, text, before);
    n += before;
    out[n++] = '.';
    std::memcpy(out + n, text + before, static_cast<size_t>(decimals));
    n += static_cast<size_t>(decimals);
  }
  out[n] = 0;
  return n;
}

}  // namespace

size_t formatNumber(char (&out)[kNumberText], double value, int precision) {
  if (!(value == value) || value > 1e40 || value < -1e40) {
    std::memcpy(out, "0", 2);
    return 1;
  }
  // Most numbers of a page (positions in whole points, colour components of 0 and 1) are whole: their text
  // is their digits, as the general conversion would give (a negative zero keeps its sign there).
  if (precision >= 1 && precision <= kWholePrecisions && value == std::trunc(value) &&
      std::fabs(value) < kPowersOfTen[precision] && !(value == 0 && std::signbit(value))) {
    auto whole = std::to_chars(out, out + kNumberText - 1, static_cast<long long>(value));
    *whole.ptr = 0;
    return static_cast<size_t>(whole.ptr - out);
  }
  // The others (positions in fractions of a point, colour components) mostly round beyond doubt, which is
  // far quicker than the general conversion.
  uint64_t scaled = 0;
  int decimals = 0;
  if (scaledDigits(std::fabs(value), precision, &scaled, &decimals))
    return placeDigits(out, value < 0, scaled, decimals);
  // The shortest text of the value to the precision, as the general conversion of printf gives it.
  char g[kNumberText];
  auto made = std::to_chars(g, g + sizeof g - 1, value, std::chars_format::general, precision);
  *made.ptr = 0;
  const char *e = std::strchr(g, 'e');
  if (e == nullptr) {
    size_t length = static_cast<size_t>(made.ptr - g);
    std::memcpy(out, g, length + 1);
    return length;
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
  return n;
}

}  // namespace pdfexport
