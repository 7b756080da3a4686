// A font's language coverage: the 128 bits of the OS/2 Unicode-range assignment, fed from tables or text.
#pragma once

#include <cstddef>
#include <cstdint>

struct Font_LangRange;

// Word 0 holds bits 0-31, word 3 bits 96-127; the last range hit is remembered to speed up feeding runs.
struct Font_Lang {
  uint32_t words[4];
  const Font_LangRange *last;
};
static_assert(sizeof(Font_Lang) == 24, "a coverage set is four words and a pointer");

// One row of the Basic Multilingual Plane's range assignment.
struct Font_LangRange {
  uint16_t first;
  uint16_t last;
  uint16_t bit;
};

// A new empty set, or NULL when memory runs out.
Font_Lang *Font_Lang_create(void);
void Font_Lang_destroy(Font_Lang *lang);
void Font_Lang_reset(Font_Lang *lang);
// Copies the four OS/2 ulUnicodeRange words (word 0 first).
void Font_Lang_fromOs2(Font_Lang *lang, const uint32_t words[4]);
// 32 hexadecimal digits, the first eight giving word 3 and the last eight word 0; any other text clears the set.
void Font_Lang_fromOs2String(Font_Lang *lang, const char *text);
// Sets the bit of the range of every code unit.
void Font_Lang_feed(Font_Lang *lang, const char16_t *chars, size_t n);
// The East-Asian bits 35, 53, 55, 59 and 61: with any nonzero whether one of them is set, else whether all are.
int Font_Lang_supports(const Font_Lang *lang, int ignored, int any);
int Font_Lang_equal(const Font_Lang *a, const Font_Lang *b);
int Font_Lang_empty(const Font_Lang *lang);
// For each of n sets: 0 unless it holds every bit of lang, else its number of bits.
void Font_Lang_rank(const Font_Lang *lang, Font_Lang *const *sets, int n, int *ranks);

// The range table, sorted by code.
extern const Font_LangRange Font_Lang_ranges[];
extern const int Font_Lang_rangeCount;
