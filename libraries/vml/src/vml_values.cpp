// VML values: the number scanner, lengths, degrees, points, colour values, number lists and attribute
// look-up.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "pal/mem.h"
#include "vml/vml_formula.h"
#include "vml/vml_obj.h"
#include "vml_internal.h"

namespace vml_internal {

bool startsWith(const char *p, const char *end, const char *keyword) {
  size_t n = std::strlen(keyword);
  return p != nullptr && size_t(end - p) >= n && std::memcmp(p, keyword, n) == 0;
}

bool startsWithNoCase(const char *p, const char *end, const char *keyword) {
  size_t n = std::strlen(keyword);
  if (p == nullptr || size_t(end - p) < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(p[i]) != lower(keyword[i])) return false;
  return true;
}

bool equals(const char *p, const char *end, const char *text) {
  return p != nullptr && size_t(end - p) == std::strlen(text) && std::memcmp(p, text, size_t(end - p)) == 0;
}

// Reads sign, digits, fraction and exponent by hand into an integer mantissa and a power of ten:
// "25.4" becomes 254 and -1, then 254 / 10. With no digit at all it returns 0 and sets stop to the
// start, before the white space.
double scanNumber(const char *p, const char *end, const char **stop) {
  const char *start = p;
  p = skipSpace(p, end);
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Digits past the nineteenth only move the decimal exponent, so the mantissa stays exact.
  uint64_t mantissa = 0;
  int digits = 0;
  int64_t exponent = 0;
  bool any = false;
  for (; p < end && isDigit(*p); ++p, any = true) {
    if (digits < 19) {
      mantissa = mantissa * 10 + uint64_t(*p - '0');
      // Leading zeros do not count against the nineteen digits: "0.0001" leaves mantissa 1, one
      // digit used and exponent -4.
      if (mantissa != 0) ++digits;
    } else {
      ++exponent;
    }
  }
  if (p < end && *p == '.') {
    const char *q = p + 1;
    for (; q < end && isDigit(*q); ++q, any = true) {
      if (digits < 19) {
        mantissa = mantissa * 10 + uint64_t(*q - '0');
        if (mantissa != 0) ++digits;
        --exponent;
      }
    }
    // A dot is consumed when there are digits on either side of it, so "5." is read whole, while a
    // lone "." counts as no number.
    if (any) p = q;
  }
  if (!any) {
    if (stop != nullptr) *stop = start;
    return 0.0;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char *q = p + 1;
    bool negativeExponent = false;
    if (q < end && (*q == '+' || *q == '-')) negativeExponent = *q++ == '-';
    // An "e" without a digit after it is left for the caller, so that in "2em" the scan stops at
    // "em".
    if (q < end && isDigit(*q)) {
      int64_t e = 0;
      for (; q < end && isDigit(*q); ++q) e = e < 100000 ? e * 10 + (*q - '0') : e;
      exponent += negativeExponent ? -e : e;
      p = q;
    }
  }
  if (stop != nullptr) *stop = p;
  double value = double(mantissa);
  if (mantissa != 0 && exponent != 0) {
    if (exponent > 400) exponent = 400;
    if (exponent < -400) exponent = -400;
    // A division by an exact power of ten rounds once, so 25.4 reads as the nearest double.
    value = exponent > 0 ? value * std::pow(10.0, double(exponent)) : value / std::pow(10.0, double(-exponent));
  }
  return negative ? -value : value;
}

int64_t scanInteger(const char *p, const char *end, const char **stop) {
  p = skipSpace(p, end);
  bool negative = false;
  const char *q = p;
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  if (q >= end || !isDigit(*q)) {
    if (stop != nullptr) *stop = p;
    return 0;
  }
  // Below kMax one more digit still fits: v * 10 + 9 stays under the 64-bit maximum, and so does
  // its negation. From there on digits are consumed and ignored.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 10 - 10;
  int64_t v = 0;
  for (; q < end && isDigit(*q); ++q) v = v < kMax ? v * 10 + (*q - '0') : v;
  if (stop != nullptr) *stop = q;
  return negative ? -v : v;
}

int32_t clamp32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Converting a double that is out of the integer's range is undefined, so NaN becomes 0 and large
// values stop at 9.0e18, which is just below 2 to the 63rd.
int64_t truncate64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.0e18) return int64_t(9000000000000000000);
  if (v <= -9.0e18) return -int64_t(9000000000000000000);
  return int64_t(v);
}

int32_t truncate32(double v) { return clamp32(truncate64(v)); }

int64_t fixed64(double v) {
  // Far beyond any 32-bit result, a number saturates before its parts are formed.
  constexpr double kLimit = 1.0e13;
  if (!(v == v)) return 0;
  if (v >= kLimit) return int64_t(kLimit) * kOne;
  if (v <= -kLimit) return -int64_t(kLimit) * kOne;
  // The whole part and the fraction are scaled apart, and both are cut toward zero: -1.5 gives -1
  // * kOne minus half of kOne.
  double whole = std::trunc(v);
  return int64_t(whole) * kOne + int64_t((v - whole) * kOne);
}

// Returns the length in inches times kOne when there is a unit, and the bare number times kOne
// when there is none. "72pt", "6pc" and "96px" all give one inch.
int32_t lengthOf(const char *p, const char *end, int32_t *unit, const char **stop) {
  const char *after = p;
  double number = scanNumber(p, end, &after);
  int64_t v = fixed64(number);
  int32_t code = Vml_Unit_None;
  // The unit has to follow the number directly; "96 px" is read as 96 without a unit.
  if (after < end && end - after >= 2) {
    static constexpr const char *kUnits[] = {"pt", "px", "pc", "mm", "cm", "in"};
    static constexpr int32_t kCodes[] = {Vml_Unit_Point,      Vml_Unit_Pixel,      Vml_Unit_Pica,
                                         Vml_Unit_Millimetre, Vml_Unit_Centimetre, Vml_Unit_Inch};
    for (size_t i = 0; i < 6; ++i)
      if (startsWithNoCase(after, end, kUnits[i])) {
        code = kCodes[i];
        after += 2;
        break;
      }
  }
  // Far past any 32-bit length already, a value is held where the unit arithmetic cannot overflow.
  constexpr int64_t kHeld = int64_t(1) << 50;
  // Holding at 2 to the 50th does not alter the outcome: the centimetre case multiplies by 100 and
  // still fits, and every unit's quotient is still so large that clamp32 limits it.
  if (v > kHeld) v = kHeld;
  if (v < -kHeld) v = -kHeld;
  switch (code) {
    case Vml_Unit_Pixel:
      v /= 96;
      break;
    case Vml_Unit_Pica:
      v /= 6;
      break;
    case Vml_Unit_Point:
      v /= 72;
      break;
    case Vml_Unit_Millimetre:
      v = v * 10 / 254;
      break;
    case Vml_Unit_Centimetre:
      v = v * 100 / 254;
      break;
    default:
      break;
  }
  if (unit != nullptr) *unit = code;
  if (stop != nullptr) *stop = after;
  return clamp32(v);
}

namespace {
// Scales v by extent / coordinateExtent, so 500 in a coordinate width of 1000 on a shape 200 wide
// is 100. A coordinate extent of zero gives 0.
int32_t mapped(int64_t v, int32_t extent, int32_t coordinateExtent) {
  if (coordinateExtent == 0) return 0;
  // A 33-bit difference times a 32-bit extent needs more than 64 bits at the extremes.
  __int128 r = static_cast<__int128>(v) * extent / coordinateExtent;
  return clamp32(r > INT64_MAX ? INT64_MAX : r < INT64_MIN ? INT64_MIN : int64_t(r));
}
int64_t bounded(int64_t v) { return clamp32(v); }
}  // namespace

int32_t mapExtentX(const Vml_Obj *parent, int64_t v) { return mapped(bounded(v), parent->width, parent->coordWidth); }
int32_t mapExtentY(const Vml_Obj *parent, int64_t v) { return mapped(bounded(v), parent->height, parent->coordHeight); }
// Unlike an extent, a position is measured from the coordinate origin: with an origin of -100, v =
// 0 lies 100 units in.
int32_t mapPositionX(const Vml_Obj *parent, int64_t v) {
  return mapped(bounded(v) - parent->coordOriginX, parent->width, parent->coordWidth);
}
int32_t mapPositionY(const Vml_Obj *parent, int64_t v) {
  return mapped(bounded(v) - parent->coordOriginY, parent->height, parent->coordHeight);
}

// Resets the list as well as freeing it, so that the same list can be filled again, as the path
// reader does for each command.
void NumberList_free(NumberList *list) {
  Pal_Mem_free(list->values);
  Pal_Mem_free(list->empty);
  *list = NumberList{};
}

namespace {

constexpr int32_t kListBlock = 10;

}  // namespace

long NumberList_append(NumberList *list, int64_t value, bool empty) {
  if (list->count == list->capacity) {
    if (list->capacity > std::numeric_limits<int32_t>::max() - kListBlock) return 1;
    int32_t capacity = list->capacity + kListBlock;
    auto *values = static_cast<int64_t *>(Pal_Mem_realloc(list->values, sizeof(int64_t) * size_t(capacity)));
    if (values == nullptr) return 1;
    // The new block is stored at once, since realloc may have released the old one. If the mask
    // then fails, capacity is still the old value and the list can be freed or grown again.
    list->values = values;
    if (list->withMask) {
      auto *mask = static_cast<uint8_t *>(Pal_Mem_realloc(list->empty, size_t(capacity)));
      if (mask == nullptr) return 1;
      list->empty = mask;
    }
    list->capacity = capacity;
  }
  list->values[list->count] = value;
  if (list->withMask) list->empty[list->count] = empty ? 1 : 0;
  ++list->count;
  return 0;
}

namespace {

// "@" and a formula number, at p.
int64_t reference(Vml_Obj *object, const char *p, const char *end, const char **stop) {
  int64_t n = scanInteger(p + 1, end, stop);
  // The stop lies past the "@" in any case, so a bare "@" is consumed as formula 0 and the
  // caller's loop moves on.
  if (*stop == p + 1 || *stop < p + 1) *stop = p + 1;
  return object != nullptr ? formulaReference(object, n) : 0;
}

// A fraction after an integer entry is dropped and the list goes on.
const char *skipFraction(const char *p, const char *end) {
  if (p < end && *p == '.') {
    ++p;
    while (p < end && isDigit(*p)) ++p;
  }
  return p;
}

}  // namespace

// The first entry is handled apart because no separator comes before it. A gap counts as an empty
// entry with value 0: ",5" gives 0 and 5, "1,,3" gives 1, 0 and 3, and "1," gives 1 and 0.
long parseNumbers(Vml_Obj *object, const char *p, const char *end, const char **stop, NumberList *list,
                  bool spaceSeparates) {
  p = skipSpace(p, end);
  if (p >= end) {
    if (stop != nullptr) *stop = p;
    return 0;
  }
  long err = 0;
  const char *after = p;
  if (*p == '@') {
    int64_t v = reference(object, p, end, &after);
    err = NumberList_append(list, v, false);
    p = after;
  } else if (*p == '.') {
    ++p;
    while (p < end && isDigit(*p)) ++p;
    err = NumberList_append(list, 0, false);
  } else if (*p == ',') {
    err = NumberList_append(list, 0, true);
  } else {
    // Text that is no number appends a 0 and consumes nothing, so a path command followed directly
    // by another one ends up with one entry rather than none.
    int64_t v = scanInteger(p, end, &after);
    p = skipFraction(after, end);
    err = NumberList_append(list, v, false);
  }
  while (err == 0) {
    const char *before = p;
    p = skipSpace(p, end);
    // White space separates only when a number follows: "10 -5" is two entries, while in "10 l"
    // the list ends before the letter. An "@" needs no separator.
    bool spaced = spaceSeparates && p > before && p < end && (isDigit(*p) || *p == '+' || *p == '-');
    if (p >= end || (*p != ',' && *p != '@' && !spaced)) break;
    if (*p == ',') p = skipSpace(p + 1, end);
    if (p < end && (isDigit(*p) || *p == '+' || *p == '-')) {
      int64_t v = scanInteger(p, end, &after);
      p = skipFraction(after, end);
      err = NumberList_append(list, v, false);
    } else if (p < end && *p == '@') {
      int64_t v = reference(object, p, end, &after);
      p = after;
      err = NumberList_append(list, v, false);
    } else if (p < end && *p == '.') {
      ++p;
      while (p < end && isDigit(*p)) ++p;
    } else {
      err = NumberList_append(list, 0, true);
    }
  }
  if (stop != nullptr) *stop = p;
  return err;
}

int32_t formulaReference(Vml_Obj *object, int64_t index) {
  // The range is tested while the index is still 64 bits wide; narrowed first, a huge number could
  // wrap to a valid index.
  if (index < 0 || index >= Vml_FormulaTableSize) return 0;
  return Vml_getFormulaResult(object, int32_t(index));
}

char *copyRange(const char *p, const char *end) {
  size_t n = size_t(end - p);
  auto *out = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, p, n);
  out[n] = '\0';
  return out;
}

char *copyText(const char *text, bool *ok) {
  if (text == nullptr) return nullptr;
  char *out = copyRange(text, textEnd(text));
  // The flag tells a failed copy from a null text, which also returns null. It is only ever
  // cleared, so the caller sets it to true first.
  if (out == nullptr) *ok = false;
  return out;
}

long replaceText(char **field, const char *text) {
  if (text == nullptr) return 0;
  bool ok = true;
  // The copy is made before the old string is freed: a failure keeps the old value, and text may
  // be the field's own string.
  char *copy = copyText(text, &ok);
  if (!ok) return 1;
  Pal_Mem_free(*field);
  *field = copy;
  return 0;
}

const char *prefixedAttribute(const char **attributes, const char *prefix, const char *local) {
  if (attributes == nullptr || prefix == nullptr) return nullptr;
  size_t p = std::strlen(prefix);
  size_t l = std::strlen(local);
  for (const char **a = attributes; a[0] != nullptr; a += 2) {
    const char *name = a[0];
    if (std::strlen(name) == p + 1 + l && std::memcmp(name, prefix, p) == 0 && std::strcmp(name + p + 1, local) == 0)
      return a[1];
  }
  return nullptr;
}

// A trailing "f" says that the number is already in fixed-point units and is kept as it is;
// without it the number is scaled.
int32_t fixedOrF(const char *text) {
  const char *end = textEnd(text);
  const char *after = text;
  double v = scanNumber(text, end, &after);
  return startsWith(after, end, "f") ? truncate32(v) : fixed32(v);
}

}  // namespace vml_internal

using namespace vml_internal;

const char *Vml_getAttribute(const char **attributes, const char *name) {
  if (attributes == nullptr || name == nullptr) return nullptr;
  for (const char **a = attributes; a[0] != nullptr; a += 2)
    if (std::strcmp(a[0], name) == 0) return a[1];
  return nullptr;
}

// Everything but "f", "F" and "false" in any case of letters is true, the empty string too.
int Vml_isTrue(const char *value) {
  const char *end = textEnd(value);
  return !(equals(value, end, "f") || equals(value, end, "F") ||
           (size_t(end - value) == 5 && startsWithNoCase(value, end, "false")));
}

int32_t getLength(const char *text, size_t length, int32_t *unit) {
  if (unit != nullptr) *unit = Vml_Unit_None;
  if (text == nullptr) return 0;
  size_t n = strnlen(text, length);
  return lengthOf(text, text + n, unit, nullptr);
}

int32_t getNumFromString(const char *text, const char **end, int32_t *fraction) {
  if (text == nullptr) {
    if (end != nullptr) *end = nullptr;
    if (fraction != nullptr) *fraction = 0;
    return 0;
  }
  double v = scanNumber(text, textEnd(text), end);
  double whole = std::trunc(v);
  // The fraction keeps the sign of the number: "-2.5" returns -2 with minus half of kOne.
  if (fraction != nullptr) *fraction = truncate32((v - whole) * kOne);
  return truncate32(whole);
}

int32_t getDegree(const char *text) {
  if (text == nullptr) return 0;
  const char *end = textEnd(text);
  const char *after = text;
  double v = scanNumber(text, end, &after);
  if (startsWith(after, end, "fd")) return truncate32(v);
  return fixed32(v);
}

namespace {

// One coordinate of a point: a plain integer in a coordinate group, else a length.
int32_t pointNumber(const char *p, const char *end, int inGroup, int32_t *unit) {
  *unit = Vml_Unit_None;
  if (inGroup) return clamp32(scanInteger(p, end, nullptr));
  return lengthOf(p, end, unit, nullptr);
}

}  // namespace

void getPoint(const char *text, int inGroup, int32_t *unit, Vml_Point *point) {
  int32_t firstUnit = Vml_Unit_None;
  int32_t secondUnit = Vml_Unit_None;
  if (text != nullptr && point != nullptr) {
    const char *end = textEnd(text);
    point->x = pointNumber(text, end, inGroup, &firstUnit);
    const char *comma = static_cast<const char *>(std::memchr(text, ',', size_t(end - text)));
    // Without a comma y keeps what the caller put there.
    if (comma != nullptr) point->y = pointNumber(comma + 1, end, inGroup, &secondUnit);
  }
  // The unit of x wins; y's counts only when x has none, as in "0,5pt".
  if (unit != nullptr) *unit = firstUnit != Vml_Unit_None ? firstUnit : secondUnit;
}

namespace {

struct NamedColour {
  const char *name;
  Edr_Style_Color colour;
};

constexpr NamedColour kColourNames[] = {
    {"Black", {0, 0, 0, 255}},       {"Silver", {192, 192, 192, 255}}, {"Gray", {128, 128, 128, 255}},
    {"White", {255, 255, 255, 255}}, {"Maroon", {128, 0, 0, 255}},     {"Red", {255, 0, 0, 255}},
    {"Purple", {128, 0, 128, 255}},  {"Fuchsia", {255, 0, 255, 255}},  {"Green", {0, 128, 0, 255}},
    {"Lime", {0, 255, 0, 255}},      {"Olive", {128, 128, 0, 255}},    {"Yellow", {255, 255, 0, 255}},
    {"Navy", {0, 0, 128, 255}},      {"Blue", {0, 0, 255, 255}},       {"Teal", {0, 128, 128, 255}},
    {"Aqua", {0, 255, 255, 255}},
};

enum class FillOp { Darken, Lighten, Add, Subtract, ReverseSubtract, BlackWhite, Invert128, Invert, GrayScale };

struct FillOperation {
  const char *name;
  FillOp op;
  bool argument;
};

// "invert128" comes before "invert", whose name it starts with.
constexpr FillOperation kFillOperations[] = {
    {"darken(", FillOp::Darken, true},
    {"lighten(", FillOp::Lighten, true},
    {"add(", FillOp::Add, true},
    {"subtract(", FillOp::Subtract, true},
    {"reverseSubtract(", FillOp::ReverseSubtract, true},
    {"blackWhite(", FillOp::BlackWhite, true},
    {"invert128", FillOp::Invert128, false},
    {"invert", FillOp::Invert, false},
    {"grayScale", FillOp::GrayScale, false},
};

// Both c and n are 0 to 255. With c = 200 and n = 128, darken gives 200 * 128 / 255 = 100 and
// lighten gives 255 - 55 * 128 / 255 = 228.
int channel(FillOp op, int c, int n) {
  switch (op) {
    case FillOp::Darken:
      return c * n / 255;
    case FillOp::Lighten:
      return 255 - (255 - c) * n / 255;
    case FillOp::Add:
      return c + n > 255 ? 255 : c + n;
    case FillOp::Subtract:
      return c - n < 0 ? 0 : c - n;
    case FillOp::ReverseSubtract:
      return n - c < 0 ? 0 : n - c;
    case FillOp::BlackWhite:
      return c >= n ? 255 : 0;
    case FillOp::Invert128:
      return (c + 128) % 256;
    case FillOp::Invert:
      return 255 - c;
    case FillOp::GrayScale:
      break;
  }
  return c;
}

void applyFillOperation(const char *p, const char *end, Edr_Style_Color *colour) {
  for (const FillOperation &f : kFillOperations) {
    if (!startsWithNoCase(p, end, f.name)) continue;
    if (f.op == FillOp::GrayScale) {
      int grey = int(0.2125 * colour->r + 0.7154 * colour->g + 0.0721 * colour->b);
      if (grey > 255) grey = 255;
      colour->r = colour->g = colour->b = uint8_t(grey);
      return;
    }
    int n = 0;
    if (f.argument) {
      // The table names with an argument include the "(", so the number starts right after the
      // name.
      int64_t v = scanInteger(p + std::strlen(f.name), end, nullptr);
      // The double remainder brings negatives into 0 to 255 as well: -1 gives 255 and 300 gives
      // 44.
      n = int(((v % 256) + 256) % 256);
    }
    colour->r = uint8_t(channel(f.op, colour->r, n));
    colour->g = uint8_t(channel(f.op, colour->g, n));
    colour->b = uint8_t(channel(f.op, colour->b, n));
    return;
  }
}

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A text that matches nothing leaves colour as it was, so the caller's value serves as the
// default, and for the "fill" operations as the colour to be changed.
void parseST_ColorType(const char *text, Edr_Style_Color *colour) {
  if (text == nullptr || colour == nullptr) return;
  const char *end = textEnd(text);
  if (*text == '#') {
    uint32_t value = 0;
    int digits = 0;
    for (const char *p = text + 1; p < end && hexDigit(*p) >= 0; ++p, ++digits)
      value = (value << 4) | uint32_t(hexDigit(*p));
    // With three digits each one is doubled: "F80" becomes FF8800. Other counts are used as they
    // stand, so "FF" is 0000FF.
    if (digits == 3)
      value = ((value & 0xF00) << 12) | ((value & 0xF00) << 8) | ((value & 0x0F0) << 8) | ((value & 0x0F0) << 4) |
              ((value & 0x00F) << 4) | (value & 0x00F);
    *colour = Edr_Style_Color{uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), 255};
    return;
  }
  // The names match as prefixes, so text after the name is allowed; no name in the table starts
  // with another, which makes their order free.
  for (const NamedColour &c : kColourNames)
    if (startsWithNoCase(text, end, c.name)) {
      *colour = c.colour;
      return;
    }
  if (startsWithNoCase(text, end, "fill") && end - text > 4) applyFillOperation(skipSpace(text + 5, end), end, colour);
}

// The outputs are cleared first, so after an error list is null and count is 0. On success the
// values array passes to the caller, who must free it.
long Vml_parseNumbersList(Vml_Obj *object, const char *text, const char **end, int64_t **list, int32_t *count) {
  if (list != nullptr) *list = nullptr;
  if (count != nullptr) *count = 0;
  if (end != nullptr) *end = text;
  if (text == nullptr || list == nullptr || count == nullptr) return 0;
  NumberList numbers;
  long err = parseNumbers(object, text, textEnd(text), end, &numbers);
  if (err != 0) {
    NumberList_free(&numbers);
    return err;
  }
  *list = numbers.values;
  *count = numbers.count;
  return 0;
}

int32_t Vml_getAdjValue(const Vml_Obj *object, int32_t index) {
  if (object == nullptr || index < 0 || index > 7) return 0;
  if (object->kind != Vml_Kind_Shape && object->kind != Vml_Kind_ShapeType) return 0;
  const Vml_ShapeData &s = object->u.shape;
  if (s.adjust == nullptr || index >= s.adjustCount) return 0;
  // The low 32 bits are kept rather than clamped, so 4294967297 reads as 1.
  return int32_t(uint32_t(uint64_t(s.adjust[index])));
}
