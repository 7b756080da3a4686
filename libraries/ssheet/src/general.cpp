// The General number format and the fixed-point and scientific layouts, all on a 15-digit decomposition.
#include "ssheet/general.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "pal/veneers.h"
#include "significant_digits.h"

using ssheet_internal::kSignificantDigits;

namespace {

// What the General format writes before it fits the text into the caller's buffer: the longest layout it
// asks for is a fixed-point text of about 33 characters.
constexpr size_t kScratch = 64;
// The widths at which the General format's branches change: 3072 (12 characters) and more count as 11.
constexpr int32_t kWideColumn = 3072;
constexpr int32_t kWideColumnCharacters = 11;
// Fixed-point texts of this many characters and more (without the sign) give way to scientific ones.
constexpr int32_t kUnlimitedFixedLength = 20;
// Whole numbers below this have at most 15 digits.
constexpr double kWholeDigitsLimit = 1e15;

struct Digits {
  char d[kSignificantDigits + 1];
  int negative;
  int32_t exponent;
};

bool decompose(Digits *g, double value) {
  return ssheet_internal::getSignificantDigits(g->d, &g->negative, &g->exponent, value) != 0;
}

// The digit printed at decimal position p (0 the units, -1 the first decimal).
char digitAt(const Digits &g, int64_t p) {
  int64_t index = g.exponent - p;
  return index >= 0 && index < kSignificantDigits ? g.d[index] : '0';
}

// Rounds half up keeping k digits; true when a carry out of the first digit added one.
bool roundDigits(Digits *g, int64_t k) {
  if (k < 0 || k >= kSignificantDigits || g->d[k] < '5') return false;
  for (int64_t i = k - 1; i >= 0; i--) {
    if (g->d[i] != '9') {
      g->d[i]++;
      return false;
    }
    g->d[i] = '0';
  }
  std::memmove(g->d + 1, g->d, kSignificantDigits - 1);
  g->d[0] = '1';
  g->exponent++;
  return true;
}

// A bounded writer: it keeps one byte for the terminator and ignores what does not fit.
class Writer {
 public:
  Writer(char *buffer, size_t size) : buffer_(buffer), size_(size) {
    if (size_ > 0) buffer_[0] = '\0';
  }
  bool full() const { return n_ + 1 >= size_; }
  void put(char c) {
    if (!full()) buffer_[n_++] = c;
  }
  int32_t finish() {
    if (size_ > 0) buffer_[n_] = '\0';
    return static_cast<int32_t>(n_);
  }

 private:
  char *buffer_;
  size_t size_;
  size_t n_ = 0;
};

// Trailing zeros of the fraction go, then a trailing point; in a scientific text those before the "E".
int32_t strip(char *text, int32_t length) {
  char *point = static_cast<char *>(std::memchr(text, '.', static_cast<size_t>(length)));
  if (point == nullptr) return length;
  char *mark = static_cast<char *>(std::memchr(text, 'E', static_cast<size_t>(length)));
  char *end = mark != nullptr ? mark : text + length;
  char *cut = end;
  while (cut > point + 1 && cut[-1] == '0') cut--;
  if (cut == point + 1) cut = point;
  size_t tail = static_cast<size_t>(text + length - end);
  std::memmove(cut, end, tail + 1);
  return length - static_cast<int32_t>(end - cut);
}

int32_t decimalStripped(char *text, int32_t decimals, uint32_t flags, double value) {
  return strip(text, SSheet_toDecimal(text, kScratch, decimals, flags, value));
}
int32_t scientificStripped(char *text, int32_t decimals, double value) {
  return strip(text, SSheet_toScientific(text, kScratch, 1, decimals, 2, value));
}

// The General text within w characters.
int32_t generalWithin(char *text, int32_t w, int negative, double a, double value) {
  int32_t length;
  if (a > 1e-9 && a < 1) {
    length = decimalStripped(text, 9, ssheet_decimal::kMinus, value);
    if (length > w) {
      int32_t z = static_cast<int32_t>(std::strspn(text, "-.0"));
      length = w > z ? decimalStripped(text, std::max(w - negative - 2, 0), ssheet_decimal::kMinus, value)
                     : scientificStripped(text, 5, value);
    }
  } else if (a >= 1 && a < 1e21) {
    length = decimalStripped(text, 9, ssheet_decimal::kMinus, value);
    if (length > w) {
      const char *point = std::strchr(text, '.');
      int32_t p = point != nullptr ? static_cast<int32_t>(point - text) : length;
      length = decimalStripped(text, w <= p ? 0 : w - p - 1, ssheet_decimal::kMinus, value);
    }
  } else {
    length = scientificStripped(text, 5, value);
  }
  // The last fit: fewer decimals in scientific form until the text fits, unless even none would not.
  if (length > w) {
    int32_t d = w - negative == 5 ? 0 : w - negative - 6;
    if (d >= 0) {
      length = scientificStripped(text, d, value);
      while (length > w && d > 0) length = scientificStripped(text, --d, value);
    }
  }
  return length;
}

// Reads the signed decimal exponent of a "%e" text.
bool readExponent(const char *p, int32_t *out) {
  int sign = 1;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
  if (*p < '0' || *p > '9') return false;
  int32_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (value > 100000) return false;
    value = value * 10 + (*p - '0');
  }
  if (*p != '\0') return false;
  *out = sign * value;
  return true;
}

// The digits of a whole number of at most 15 digits, which is what the General format's fixed-point layouts
// give for it; 0 for other values.
int32_t wholeNumberText(char *text, double value) {
  double a = std::fabs(value);
  if (!(a >= 1 && a < 1e15) || std::floor(a) != a) return 0;
  char digits[16];
  int32_t n = 0;
  for (auto whole = static_cast<uint64_t>(a); whole > 0; whole /= 10) digits[n++] = static_cast<char>('0' + whole % 10);
  int32_t length = 0;
  if (value < 0) text[length++] = '-';
  while (n > 0) text[length++] = digits[--n];
  text[length] = '\0';
  return length;
}

}  // namespace

int ssheet_internal::getSignificantDigits(char digits[kSignificantDigits + 1], int *negative, int32_t *exponent,
                                          double value) {
  double a = std::fabs(value);
  // Infinities and not-a-numbers have no digits.
  if (!std::isfinite(a)) return 0;
  *negative = value <= -DBL_MIN;
  *exponent = 0;
  std::memset(digits, '0', kSignificantDigits);
  digits[kSignificantDigits] = '\0';
  if (a == 0) {
    *negative = 0;
    return 1;
  }
  if (a >= 1 && a < kWholeDigitsLimit && std::floor(a) == a) {
    // A whole number of at most 15 digits is its own exact decomposition: its digits, then zeros.
    char reversed[kSignificantDigits];
    int32_t n = 0;
    for (auto whole = static_cast<uint64_t>(a); whole > 0; whole /= 10)
      reversed[n++] = static_cast<char>('0' + whole % 10);
    for (int32_t i = 0; i < n; i++) digits[i] = reversed[n - 1 - i];
    *exponent = n - 1;
    return 1;
  }
  // The correctly rounded 15 digits: "d.dddddddddddddde+x".
  char text[32];
  std::to_chars_result r =
      std::to_chars(text, text + sizeof(text) - 1, a, std::chars_format::scientific, kSignificantDigits - 1);
  *r.ptr = '\0';
  const char *mark = std::strchr(text, 'e');
  if (r.ec != std::errc() || mark == nullptr || text[1] != '.' || mark - text - 2 != kSignificantDigits - 1) return 0;
  int32_t x;
  if (!readExponent(mark + 1, &x)) return 0;
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, kSignificantDigits - 1);
  *exponent = x;
  return 1;
}

int32_t SSheet_toDecimal(char *buffer, size_t size, int32_t decimals, uint32_t flags, double value) {
  Writer out(buffer, size);
  Digits g;
  if (!decompose(&g, value)) return out.finish();
  if (size >= 2 && (flags & ssheet_decimal::kMinus) && g.negative) out.put('-');
  int64_t d = (flags & ssheet_decimal::kFifteenDigits) ? std::max<int64_t>(kSignificantDigits - 1 - g.exponent, 0)
                                                       : std::max<int32_t>(decimals, 0);
  roundDigits(&g, g.exponent + d + 1);
  for (int64_t p = std::max<int32_t>(g.exponent, 0); p >= 0 && !out.full(); p--) out.put(digitAt(g, p));
  if (d > 0) {
    out.put('.');
    for (int64_t p = -1; p >= -d && !out.full(); p--) out.put(digitAt(g, p));
  }
  return out.finish();
}

int32_t SSheet_toScientific(char *buffer, size_t size, int32_t step, int32_t decimals, int32_t exponentDigits,
                            double value) {
  Writer out(buffer, size);
  Digits g;
  if (!decompose(&g, value)) return out.finish();
  step = std::max(step, 1);
  decimals = std::max(decimals, 0);
  int32_t i;
  int32_t e;
  if (g.d[0] == '0') {
    i = step;
    e = 0;
  } else {
    int32_t m = g.exponent % step;
    if (m < 0) m += step;
    i = m + 1;
    e = g.exponent - m;
  }
  if (roundDigits(&g, static_cast<int64_t>(i) + decimals) && ++i > step) {
    e += step;
    i = 1;
  }
  if (size == 1) return out.finish();
  if (g.negative) out.put('-');
  for (int32_t k = 0; k < i && !out.full(); k++) out.put(k < kSignificantDigits ? g.d[k] : '0');
  out.put('.');
  for (int64_t k = i; k < static_cast<int64_t>(i) + decimals && !out.full(); k++)
    out.put(k < kSignificantDigits ? g.d[k] : '0');
  char mark[32];
  Pal_sprintf(mark, "E%+0*d", std::clamp(exponentDigits, 0, 20) + 1, e);
  for (const char *c = mark; *c != '\0'; c++) out.put(*c);
  return out.finish();
}

int32_t SSheet_applyGeneralFormat(char *buffer, size_t size, int32_t width, double value) {
  char text[kScratch];
  double a = std::fabs(value);
  int negative = value < -DBL_MIN;
  int32_t length;
  if (a < DBL_MIN) {
    std::strcpy(text, "0");
    length = 1;
  } else if (int32_t whole = wholeNumberText(text, value);
             whole > 0 &&
             (width <= 0 || whole <= (width >= kWideColumn ? kWideColumnCharacters + negative : width >> 8))) {
    // Most cells hold whole numbers: their digits need no decimal decomposition when they fit.
    length = whole;
  } else if (width <= 0) {
    length = -1;
    if (a > 1e-15 && a < 1e21) {
      length = decimalStripped(text, 0, ssheet_decimal::kMinus | ssheet_decimal::kFifteenDigits, value);
      if (length - negative >= kUnlimitedFixedLength) length = -1;
    }
    if (length < 0) length = scientificStripped(text, kSignificantDigits - 1, value);
  } else {
    int32_t w = width >= kWideColumn ? kWideColumnCharacters + negative : width >> 8;
    length = generalWithin(text, w, negative, a, value);
  }
  Writer out(buffer, size);
  for (int32_t k = 0; k < length; k++) out.put(text[k]);
  return out.finish();
}
