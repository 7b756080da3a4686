// Helpers shared by the VML record sources: character tests, the number scanner over a byte range,
// 16.16 conversions, the coordinate-group mapping and the number list with its empty-entry mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vml/vml_obj.h"

namespace vml_internal {

constexpr int32_t kOne = 0x10000;

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline const char *skipSpace(const char *p, const char *end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

// The end of a NUL-terminated text; NULL gives NULL.
inline const char *textEnd(const char *text) { return text == nullptr ? nullptr : text + std::strlen(text); }

// True when [p, end) starts with the keyword, compared exactly or without regard to ASCII case.
bool startsWith(const char *p, const char *end, const char *keyword);
bool startsWithNoCase(const char *p, const char *end, const char *keyword);
// True when [p, end) is exactly the text.
bool equals(const char *p, const char *end, const char *text);

// A number (optional sign, digits, fraction and exponent) after white space; no number reads as 0 and
// leaves *stop at the start.
double scanNumber(const char *p, const char *end, const char **stop);
// A plain integer (optional sign and digits) after white space, saturated; no digits read as 0.
int64_t scanInteger(const char *p, const char *end, const char **stop);

// Saturating conversions to 32 bits.
int32_t clamp32(int64_t v);
int32_t truncate32(double v);
// The integer part of a number, saturated to 64 bits (0 for NaN).
int64_t truncate64(double v);
// A number made 16.16: its integer part shifted left 16 plus its fraction times 65,536, each truncated.
int64_t fixed64(double v);
inline int32_t fixed32(double v) { return clamp32(fixed64(v)); }

// A length over [p, end): 16.16 inches, or the bare 16.16 number with unit 0.
int32_t lengthOf(const char *p, const char *end, int32_t *unit, const char **stop);

// The coordinate-group mapping of a child's numbers into the parent's inches.
inline bool inCoordinateGroup(const Vml_Obj *parent) {
  return parent != nullptr && (parent->width != 0 || parent->height != 0);
}
int32_t mapExtentX(const Vml_Obj *parent, int64_t v);
int32_t mapExtentY(const Vml_Obj *parent, int64_t v);
int32_t mapPositionX(const Vml_Obj *parent, int64_t v);
int32_t mapPositionY(const Vml_Obj *parent, int64_t v);

// A growable array of 64-bit entries in blocks of 10, with an optional mask of empty entries.
struct NumberList {
  int64_t *values = nullptr;
  uint8_t *empty = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  bool withMask = false;
};
void NumberList_free(NumberList *list);
// Appends one entry; 1 when out of memory.
long NumberList_append(NumberList *list, int64_t value, bool empty);

// Reads a number list over [p, end) into a zeroed list; the object resolves formula references. With
// spaceSeparates, white space followed by a number separates entries as a comma does. 1 when out of memory
// (the list keeps the entries appended so far).
long parseNumbers(Vml_Obj *object, const char *p, const char *end, const char **stop, NumberList *list,
                  bool spaceSeparates = false);

// The result of a formula reference in a number list.
int32_t formulaReference(Vml_Obj *object, int64_t index);

// Replaces a record's text with a copy of the given one; NULL leaves it. 1 when out of memory.
long replaceText(char **field, const char *text);
// The attribute named by a prefix, one separator character and the local name; NULL for a NULL prefix.
const char *prefixedAttribute(const char **attributes, const char *prefix, const char *local);
// A number made 16.16, or taken unchanged when "f" follows it.
int32_t fixedOrF(const char *text);

struct Keyword {
  const char *text;
  int32_t value;
};

// The value of the keyword equal to the text; fallback when there is none or the text is NULL.
template <size_t N>
int32_t keywordExact(const char *text, const Keyword (&table)[N], int32_t fallback) {
  if (text == nullptr) return fallback;
  for (const Keyword &k : table)
    if (std::strcmp(text, k.text) == 0) return k.value;
  return fallback;
}

// Copies a NUL-terminated text into engine memory; NULL for NULL. ok is false when out of memory.
char *copyText(const char *text, bool *ok);
char *copyRange(const char *p, const char *end);

// Splits a declaration list "name: value; ..." at ";" and calls the handler with each trimmed name and
// value (the value runs to the ";").
template <typename Handler>
void forEachDeclaration(const char *text, Handler &&handler) {
  if (text == nullptr) return;
  const char *p = text;
  const char *end = textEnd(text);
  while (p < end) {
    const char *semi = static_cast<const char *>(std::memchr(p, ';', size_t(end - p)));
    const char *stop = semi != nullptr ? semi : end;
    const char *colon = static_cast<const char *>(std::memchr(p, ':', size_t(stop - p)));
    if (colon != nullptr) {
      const char *n0 = skipSpace(p, colon);
      const char *n1 = colon;
      while (n1 > n0 && isSpace(n1[-1])) --n1;
      const char *v0 = skipSpace(colon + 1, stop);
      const char *v1 = stop;
      while (v1 > v0 && isSpace(v1[-1])) --v1;
      handler(n0, n1, v0, v1);
    }
    p = semi != nullptr ? semi + 1 : end;
  }
}

}  // namespace vml_internal
