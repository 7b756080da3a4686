// Number texts: the grammar a text must follow to read as a number, with its thousands separators.
#include <cstddef>

#include "pal/mem.h"
#include "pal/veneers.h"
#include "ssheet/value.h"

namespace {

bool isWhite(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Converts the accepted characters, without their separators, in the C locale; false when memory runs out
// for a long text.
bool convert(const char16_t *start, size_t length, double *out) {
  char small[64];
  pal::MemPtr<char> large;
  char *bytes = small;
  if (length >= sizeof small) {
    large.reset(static_cast<char *>(Pal_Mem_malloc(length + 1)));
    if (!large) return false;
    bytes = large.get();
  }
  size_t n = 0;
  for (size_t i = 0; i < length; i++)
    if (start[i] != u',') bytes[n++] = static_cast<char>(start[i]);
  bytes[n] = '\0';
  *out = Pal_strtod(bytes, nullptr);
  return true;
}

}  // namespace

int SSheet_parseStringForNumber(const char16_t *text, double *out) {
  if (text == nullptr || out == nullptr) return 0;
  const char16_t *p = text;
  while (isWhite(*p)) p++;
  const char16_t *start = p;
  char16_t c = *p;
  if (!(isDigit(c) || c == u'+' || c == u'-' || c == u'.')) return 0;
  bool point = c == u'.';
  bool exponent = false;
  bool digits = isDigit(c);
  bool comma = false;
  int digitsSinceComma = 0;
  for (p++;; p++) {
    c = *p;
    if (isDigit(c)) {
      if (!exponent) digits = true;
      digitsSinceComma++;
    } else if (c == u',') {
      if (point || exponent || (comma && digitsSinceComma != 3)) return 0;
      comma = true;
      digitsSinceComma = 0;
    } else if (c == u'.') {
      if (point || exponent) return 0;
      point = true;
    } else if (c == u'E' || c == u'e') {
      if (exponent) return 0;
      exponent = true;
      if (p[1] == u'+' || p[1] == u'-') p++;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  const char16_t *end = p;
  while (isWhite(*p)) p++;
  if (*p != 0) return 0;
  return convert(start, static_cast<size_t>(end - start), out) ? 1 : 0;
}
