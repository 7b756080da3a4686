// The engine's formatter against the C library's snprintf on generated formats, wherever both define the text.
#include "pal/format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Compares both formatters on one format and one argument list; reports the first few differences only.
class Compare {
 public:
  // Both the returned count and the text must agree. The same argument pack goes to both
  // formatters, so the caller has to pass the types that the format names; neither side can check
  // them.
  template <class... A>
  void check(const std::string &format, A... args) {
    // The longest text here is DBL_MAX with 1100 decimals, 309 + 1 + 1100 = 1410 characters, so
    // neither side is cut and the counts stay comparable.
    char want[4096], got[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int wn = std::snprintf(want, sizeof want, format.c_str(), args...);
#pragma GCC diagnostic pop
    int gn = str_format(got, sizeof got, format.c_str(), args...);
    ++checked_;
    if (wn == gn && std::strcmp(want, got) == 0) return;
    // Differences past the twentieth are still counted, so the closing check on failures() in each
    // test fails with the full number.
    if (++failures_ <= 20)
      ADD_FAILURE() << "format \"" << format << "\": C gives \"" << want << "\" (" << wn << "), engine \"" << got
                    << "\" (" << gn << ")";
  }
  // Fills in a "*" width and a "*" precision from the given values, in C's order, before the value itself.
  template <class T>
  void checkStars(const std::string &format, bool starWidth, int width, bool starPrecision, int precision, T value) {
    // The argument list must hold exactly one int for each star. An extra or missing one would
    // shift the list, and the formatters would read a width as the value. "%*.*d" takes width,
    // precision, value; "%.*d" takes precision, value.
    if (starWidth && starPrecision)
      check(format, width, precision, value);
    else if (starWidth)
      check(format, width, value);
    else if (starPrecision)
      check(format, precision, value);
    else
      check(format, value);
  }
  int checked() const { return checked_; }
  int failures() const { return failures_; }

 private:
  int checked_ = 0;
  int failures_ = 0;
};

// One randomly drawn conversion specification.
struct Draw {
  std::string format;
  bool starWidth = false, starPrecision = false;
  int width = 0, precision = 0;
};

template <size_t N>
const char *pick(std::mt19937 &rng, const char *const (&options)[N]) {
  // The distribution includes its upper bound, hence N - 1.
  return options[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

// Builds one specification in the order the C grammar demands: flags, width, precision, length,
// letter, for example "%-8.3lx". The caller limits flags and length to what C defines for the
// letter, since the two formatters can only be compared there.
Draw drawSpec(std::mt19937 &rng, const char *allowedFlags, const char *length, char conv) {
  // The empty entry appears twice here and in precisions, so that specifications without a width
  // or precision come up more often.
  static const char *const widths[] = {"", "", "1", "2", "5", "8", "12", "20", "*"};
  static const char *const precisions[] = {"", "", ".", ".0", ".1", ".2", ".3", ".5", ".6", ".10", ".17", ".25", ".*"};
  // Negative values are wanted: as a star width they mean left-justified, as a star precision they
  // mean none given.
  static const int starValues[] = {-12, -3, -1, 0, 1, 4, 9, 15};
  Draw d;
  d.format = "%";
  // Each allowed flag joins with a chance of one in three, independently of the others, so
  // combinations such as "-" with "0" occur too.
  for (const char *f = allowedFlags; *f != '\0'; ++f)
    if (rng() % 3 == 0) d.format += *f;
  const char *w = pick(rng, widths);
  const char *p = pick(rng, precisions);
  d.format += w;
  d.format += p;
  d.format += length;
  d.format += conv;
  d.starWidth = std::strcmp(w, "*") == 0;
  d.starPrecision = std::strcmp(p, ".*") == 0;
  // Both values are drawn whether or not the format has a star; starWidth and starPrecision tell
  // checkStars which of them to pass.
  d.width = starValues[rng() % 8];
  d.precision = starValues[rng() % 8];
  return d;
}

TEST(FormatLikeC, Integers) {
  std::mt19937 rng(1234);
  // The limits of 16, 32 and 64 bits and their neighbours. The draw below uses rng() % 21, so that
  // number must change with the length of this list.
  const int64_t interesting[] = {0,          1,         -1,
                                 7,          42,        -42,
                                 255,        256,       32767,
                                 -32768,     65535,     65536,
                                 INT_MAX,    INT_MIN,   0x12345678,
                                 -987654321, 1LL << 40, -(1LL << 40),
                                 LLONG_MAX,  LLONG_MIN, 999999999999LL};
  const char *const lengths[] = {"", "h", "l", "ll"};
  const char convs[] = "diouxX";
  Compare cmp;
  for (int i = 0; i < 30000; ++i) {
    char conv = convs[rng() % 6];
    const char *length = pick(rng, lengths);
    // "#" is defined for o, x and X only.
    bool isSigned = conv == 'd' || conv == 'i';
    const char *flags = (conv == 'd' || conv == 'i' || conv == 'u') ? "-+ 0" : "-+ #0";
    Draw d = drawSpec(rng, flags, length, conv);
    // One value in four is a random 32-bit number shifted left by 0 to 32 bits, which spreads
    // magnitudes over the whole 64-bit range. The others come from the list.
    int64_t v = rng() % 4 == 0 ? static_cast<int64_t>(rng()) << (rng() % 33) : interesting[rng() % 21];
    // The cast has to match the length and the signedness of the letter, because a variadic callee
    // reads the type that the format names.
    if (std::strcmp(length, "l") == 0) {
      if (isSigned)
        cmp.checkStars(d.format, d.starWidth, d.width, d.starPrecision, d.precision, static_cast<long>(v));
      else
        cmp.checkStars(d.format, d.starWidth, d.width, d.starPrecision, d.precision, static_cast<unsigned long>(v));
    } else if (std::strcmp(length, "ll") == 0) {
      if (isSigned)
        cmp.checkStars(d.format, d.starWidth, d.width, d.starPrecision, d.precision, static_cast<long long>(v));
      else
        cmp.checkStars(d.format, d.starWidth, d.width, d.starPrecision, d.precision,
                       static_cast<unsigned long long>(v));
    } else if (isSigned) {
      // "h" shares this branch with no length: a short is promoted to int when passed, and the
      // formatter narrows it again. 65535 under "%hd" therefore prints -1.
      cmp.checkStars(d.format, d.starWidth, d.width, d.starPrecision, d.precision, static_cast<int>(v));
    } else {
      cmp.checkStars(d.format, d.starWidth, d.width, d.starPrecision, d.precision, static_cast<unsigned>(v));
    }
  }
  EXPECT_EQ(cmp.failures(), 0) << "of " << cmp.checked();
}

TEST(FormatLikeC, TextsAndCharacters) {
  std::mt19937 rng(99);
  // The last text holds bytes above 127 that are not valid UTF-8, so width and precision have to
  // count bytes.
  const char *const texts[] = {"", "a", "hello", "a somewhat longer text", "tab\there", "\xE9t\xE9"};
  Compare cmp;
  for (int i = 0; i < 4000; ++i) {
    Draw d = drawSpec(rng, "-", "", 's');
    cmp.checkStars(d.format, d.starWidth, d.width, d.starPrecision, d.precision, pick(rng, texts));
  }
  for (int i = 0; i < 1000; ++i) {
    Draw d = drawSpec(rng, "-", "", 'c');
    if (d.starPrecision || d.format.find('.') != std::string::npos) continue;  // no precision for c
    // The range is 1 to 255. A zero character would end the string for strcmp, and whatever
    // followed it would go uncompared.
    cmp.checkStars(d.format, d.starWidth, d.width, false, 0, static_cast<int>(rng() % 255 + 1));
  }
  cmp.check("%%");
  cmp.check("a%%b%s%%", "x");
  EXPECT_EQ(cmp.failures(), 0) << "of " << cmp.checked();
}

std::vector<double> floatValues(std::mt19937 &rng) {
  std::vector<double> v = {
      0.0,       -0.0,   0.5,      1.5,       2.5,         -2.5,     0.125,    0.375,     9.96,     9.9999995,
      99.5,      0.95,   0.995,    9.5,       1e-5,        1e-4,     5e-5,     0.1,       0.7,      1.0 / 3.0,
      2.0 / 3.0, M_PI,   -M_E,     1234.5678, 123456789.0, 1e15,     1e16,     1e17,      1e21,     1e100,
      1e300,     1e-300, DBL_MAX,  -DBL_MAX,  DBL_MIN,     4.9e-324, 999999.5, 1000000.0, 100000.0, 0.0001,
      0.00001,   1e22,   INFINITY, -INFINITY, NAN,         -NAN,     65536.0,  0.05,      150.0};
  std::uniform_int_distribution<uint64_t> bits;
  for (int i = 0; i < 150; ++i) {
    // A random bit pattern reaches all exponents about equally, very small and very large alike,
    // which a uniform draw over a range of numbers would not. Infinities and NaNs are dropped
    // below because the fixed list already has them, so the length of the result varies.
    uint64_t b = bits(rng);
    double d;
    std::memcpy(&d, &b, sizeof d);
    if (std::isfinite(d)) v.push_back(d);
  }
  // Short decimals, where ties and carries sit.
  for (int i = 0; i < 150; ++i) {
    // For example 12345 / 10^2 gives 123.45. Few decimals make it likely that a drawn precision
    // cuts right at a 5 or behind a run of nines.
    double d = static_cast<double>(static_cast<int>(rng() % 200000) - 100000) / std::pow(10.0, rng() % 7);
    v.push_back(d);
  }
  return v;
}

TEST(FormatLikeC, Floats) {
  std::mt19937 rng(4321);
  std::vector<double> values = floatValues(rng);
  // "l" is allowed before a floating-point letter and changes nothing, so the argument stays a
  // double in all draws.
  const char *const lengths[] = {"", "", "", "l"};
  const char convs[] = "feEgG";
  Compare cmp;
  for (int i = 0; i < 30000; ++i) {
    Draw d = drawSpec(rng, "-+ #0", pick(rng, lengths), convs[rng() % 5]);
    cmp.checkStars(d.format, d.starWidth, d.width, d.starPrecision, d.precision, values[rng() % values.size()]);
  }
  EXPECT_EQ(cmp.failures(), 0) << "of " << cmp.checked();
}

TEST(FormatLikeC, LongPrecisions) {
  const double values[] = {0.1, 1.0 / 3.0, 4.9e-324, DBL_MIN, DBL_MAX, 1e300, 123.456, 2.5, 1e-5};
  // The smallest double, 2^-1074, has exactly 1074 decimals. The list stops short of that, meets
  // it and passes it, so both the exact digits and the zeros after them are compared.
  const int precisions[] = {30, 60, 100, 340, 767, 800, 1074, 1100};
  Compare cmp;
  for (double v : values) {
    for (int p : precisions) {
      // "#" matters most for "g", which otherwise strips trailing zeros and would hide how many
      // digits were made.
      for (const char *flags : {"", "#"}) {
        for (const char *conv : {"f", "e", "g"}) {
          std::string format = std::string("%") + flags + "." + std::to_string(p) + conv;
          cmp.check(format, v);
        }
      }
    }
  }
  EXPECT_EQ(cmp.failures(), 0) << "of " << cmp.checked();
}

}  // namespace
