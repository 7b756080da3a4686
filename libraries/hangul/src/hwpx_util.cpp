// The decoders of HWPX attribute values: colours, switches, numbers, line shapes, border widths and arrows.
#include <charconv>
#include <cstring>
#include <initializer_list>

#include "hangul/hwpx_parser.h"

namespace {

// Turns the text of XML attributes into the numbers the import works with. Names go through a
// table of Keyword pairs that byKeyword searches, and integers go through readDecimal, whose
// magnitude and sign the two number functions fold into 32 bits in different ways. Colours are
// built from pairs of hexadecimal digits. A null attribute gives 0 in every decoder, so a caller
// cannot tell it from a value that really is 0. Nothing is kept between calls.
struct Keyword {
  const char *name;
  uint32_t value;
};

// The match is exact and case-sensitive: in the line shape table "DASH" gives 3 and "dash" gives
// 0.
uint32_t byKeyword(const char *value, std::initializer_list<Keyword> table) {
  if (value == nullptr) return 0;
  for (const Keyword &k : table) {
    if (std::strcmp(k.name, value) == 0) return k.value;
  }
  return 0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of two hexadecimal digits; -1 when either is none.
int hexPair(const char *p) {
  int hi = hexDigit(p[0]);
  // Returning here keeps p[1] unread when p[0] is the terminator.
  if (hi < 0) return -1;
  int lo = hexDigit(p[1]);
  // The shift binds tighter than the or, so "1F" gives 1 << 4 | 15 = 31.
  return lo < 0 ? -1 : hi << 4 | lo;
}

// Decimal digits after an optional sign, kept to 32 bits; *negative tells the sign.
uint64_t readDecimal(const char *value, bool *negative) {
  *negative = false;
  const char *p = value;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  // One sign at most is taken; after "+-5" the digit loop stops at once and the result is 0.
  if (*p == '-' || *p == '+') *negative = *p++ == '-';
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    // The cap is one above UINT32_MAX, so callers can tell overflow from the largest value, and v
    // * 10 + 9 stays within 64 bits however long the digits run.
    if (v > UINT32_MAX) v = static_cast<uint64_t>(UINT32_MAX) + 1;  // saturates past 32 bits
  }
  return v;
}

}  // namespace

// The first pair lands in the lowest byte: "#FF8000" gives 0x0080FF. A missing '#' or a bad digit
// in the first three pairs makes the whole colour 0.
uint32_t HwpML_Util_getColor(const char *value) {
  if (value == nullptr || value[0] != '#') return 0;
  int channels[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    // Each pair is read only when both its characters are there: a short value stops at its end.
    const char *p = value + 1 + 2 * i;
    if (p[0] == 0 || p[1] == 0) return 0;
    channels[i] = hexPair(p);
    if (channels[i] < 0) return 0;
  }
  uint32_t colour = static_cast<uint32_t>(channels[0]) | static_cast<uint32_t>(channels[1]) << 8 |
                    static_cast<uint32_t>(channels[2]) << 16;
  // A fourth pair counts only when the text is exactly nine characters long, and goes to the top
  // byte. Bad digits there leave that byte 0 and keep the colour.
  if (std::strlen(value) == 9) {
    int top = hexPair(value + 7);
    if (top >= 0) colour |= static_cast<uint32_t>(top) << 24;
  }
  return colour;
}

// Anything but null, "0" and "false" is on, the empty string and "FALSE" included.
int HwpML_Util_checkOnOff(const char *value) {
  if (value == nullptr) return 0;
  return std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0 ? 0 : 1;
}

// Climbs n parents. An n of 0 or less gives the frame itself, and a chain that ends sooner gives
// null.
HwpML_ParserFrame *HwpML_Util_getParser(HwpML_ParserFrame *frame, int n) {
  for (int i = 0; i < n && frame != nullptr; ++i) frame = HwpML_Parser_parent(frame);
  return frame;
}

uint32_t HwpML_Util_normalNumber(const char *value) {
  if (value == nullptr) return 0;
  bool negative = false;
  uint64_t v = readDecimal(value, &negative);
  uint32_t u = v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
  if (negative) u = 0u - u;
  // Takes the magnitude of the 32-bit pattern: "-5" became 0xFFFFFFFB above and turns back into 5.
  // An unsigned value with the top bit set is folded too, so 4294967295 gives 1.
  if (static_cast<int32_t>(u) < 0) u = 0u - u;
  return u;
}

int32_t HwpML_Util_normalSignedNumber(const char *value) {
  if (value == nullptr) return 0;
  bool negative = false;
  uint64_t v = readDecimal(value, &negative);
  // The most negative magnitude, 2147483648, still fits; larger ones stop at INT32_MIN.
  if (negative) return v > static_cast<uint64_t>(INT32_MAX) + 1 ? INT32_MIN : static_cast<int32_t>(0 - v);
  uint32_t u = v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
  // A positive value from 2147483648 up keeps its bits and so reads as negative: 4294967295 gives
  // -1.
  return static_cast<int32_t>(u);
}

// The codes start at 1, which leaves 0 for a missing or unknown name.
uint32_t HwpML_Util_getLineShapeType(const char *value) {
  return byKeyword(value, {{"SOLID", 1},
                           {"DOT", 2},
                           {"DASH", 3},
                           {"DASH_DOT", 4},
                           {"DASH_DOT_DOT", 5},
                           {"LONG_DASH", 6},
                           {"CIRCLE", 7},
                           {"DOUBLE_SLIM", 8},
                           {"SLIM_THICK", 9},
                           {"THICK_SLIM", 10},
                           {"SLIM_THICK_SLIM", 11},
                           {"WAVE", 12},
                           {"DOUBLEWAVE", 13},
                           {"3D", 16}});
}

uint32_t HwpML_Util_getBorderLineIndex(const char *value) {
  constexpr size_t kMaxRead = 31;
  if (value == nullptr) return 0;
  char number[kMaxRead + 1];
  size_t n = 0;
  for (size_t i = 0; i < kMaxRead && value[i] != 0; ++i) {
    // Dropping the unit and the blanks first matters because from_chars does not skip leading
    // spaces: "0.12 mm" becomes "0.12", then 12 hundredths and index 1.
    if (value[i] != 'm' && value[i] != ' ') number[n++] = value[i];
  }
  number[n] = 0;
  double width = 0;
  // Text that is no number leaves width at 0, which ends in the default case.
  std::from_chars(number, number + n, width);
  double hundredths = width * 100;
  // Written as a negated range so that NaN, which from_chars accepts, is refused too; the cast
  // below then stays in range.
  if (!(hundredths >= 0 && hundredths < 1000)) return 0;
  switch (static_cast<int>(hundredths)) {
    case 12: return 1;
    case 15: return 2;
    case 20: return 3;
    case 25: return 4;
    case 30: return 5;
    case 40: return 6;
    case 50: return 7;
    case 60: return 8;
    case 70: return 9;
    case 100: return 10;
    case 150: return 11;
    case 200: return 12;
    case 300: return 13;
    case 400: return 14;
    case 500: return 15;
    default: return 0;
  }
}

// NORMAL shares 0 with unknown names, and EMPTY_DIAMOND shares 5 with EMPTY_BOX.
uint32_t HwpML_Util_getArrowShape(const char *value) {
  return byKeyword(value, {{"NORMAL", 0},
                           {"ARROW", 1},
                           {"SPEAR", 2},
                           {"CONCAVE_ARROW", 3},
                           {"EMPTY_DIAMOND", 5},
                           {"EMPTY_CIRCLE", 4},
                           {"EMPTY_BOX", 5},
                           {"FILLED_DIAMOND", 6},
                           {"FILLED_CIRCLE", 7},
                           {"FILLED_BOX", 8}});
}

// The code is three times the first size plus the second, counting small, medium and large as 0, 1
// and 2: LARGE_MEDIUM is 3 * 2 + 1 = 7.
uint32_t HwpML_Util_getArrowSize(const char *value) {
  return byKeyword(value, {{"SMALL_SMAL", 0},
                           {"SMALL_MEDIUM", 1},
                           {"SMALL_LARGE", 2},
                           {"MEDIUM_SMALL", 3},
                           {"MEDIUM_MEDIUM", 4},
                           {"MEDIUM_LARGE", 5},
                           {"LARGE_SMALL", 6},
                           {"LARGE_MEDIUM", 7},
                           {"LARGE_LARGE", 8}});
}

// Moves a code of getArrowShape to its filled or empty counterpart and returns the others
// unchanged. The two directions are not inverses: 6 becomes 5 when empty, and 5 becomes 8 when
// filled.
uint32_t HwpML_Util_convertArrowShape(uint32_t value, int filled) {
  if (!filled) {
    switch (value) {
      case 1: return 2;
      case 6: return 5;
      case 7: return 4;
      case 8: return 5;
      default: return value;
    }
  }
  switch (value) {
    case 2: return 1;
    case 4: return 7;
    case 5: return 8;
    default: return value;
  }
}
