/*
 * Measures UTF-16 strings, null counting as empty, and compares them with 8-bit strings, folding
 * letter case only below U+0180.
 */
#include "pal/ustr.h"
#include "pal/veneers.h"
size_t ustrlen(const char16_t *s) { size_t n = 0; if (!s) return 0; while (s[n]) ++n; return n; }
int ustrcasecmpchar(const char16_t *a, const char *b) {
  for (;; ++a, ++b) {
    unsigned x = *a, y = static_cast<unsigned char>(*b);
    if (x != y && (x >= 0x180 || Pal_tolower(x) != Pal_tolower(y))) return int(x) - int(y);
    if (x == 0) return 0;
  }
}
