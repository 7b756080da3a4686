// UTF-8 and UTF-16 code points, the loose comparison forms of text search, line-end
// normalisation and the Arabic joining types.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads one code point from the UTF-16 range [*cursor, end) (end NULL: no limit) and advances
// the cursor. Returns 1 without reading at the end, or when a high surrogate is the last unit
// before end; 0 otherwise. Unpaired surrogates read as U+FFFD.
int Ustring_getUtf32(const char16_t **cursor, uint32_t *cp, const char16_t *end);

// Reads one code point from UTF-8 and returns the pointer after it. Stray bytes read as
// Latin-1; a truncated sequence gives U+FFFD and consumes only its lead byte; an overlong
// form, an encoded surrogate or a value above U+10FFFF gives U+FFFD for the whole sequence.
const char *Ustring_getUtf32FromUtf8(const char *p8, uint32_t *cp);

// Writes one code point as UTF-16 at *cursor (end NULL: no limit) and advances the cursor.
// Returns 1 and writes nothing when the code point does not fit.
int Ustring_putUtf32(char16_t **cursor, uint32_t cp, const char16_t *end);

// Compares UTF-16 with UTF-8 code point by code point: cp(s) - cp(p8) at the first difference,
// 0 when equal, -1 when either is NULL. The n form compares at most n code points (0: no limit).
int ustrcmputf8(const char16_t *s, const char *p8);
int ustrncmputf8(const char16_t *s, const char *p8, size_t n);

// Byte sizes, terminator included, of the UTF-8 form of s and of s itself.
void Ustring_calculateUtf8AndUnicodeSizes(const char16_t *s, size_t *utf8Bytes, size_t *utf16Bytes);
// UTF-8 size of the first n units plus the terminator.
size_t Ustring_calculateUtf8Size(const char16_t *s, size_t n);

// Encodes s into dst8 (sized with the functions above); returns the pointer after the terminator.
char *Ustring_copyUnicodeToUtf8(char *dst8, const char16_t *s);
// Encodes [*cursor, end) (end NULL: to the terminator) into dst8 of size bytes, whole
// characters only, always terminated; leaves the cursor on the first unit not converted.
char *Ustring_copyUnicodeToUtf8N(char *dst8, int32_t size, const char16_t **cursor, const char16_t *end);
// New exact-size UTF-8 copies; NULL gives NULL.
char *Ustring_unicodeToUtf8(const char16_t *s);
char *Ustring_unicodeNToUtf8(const char16_t *s, size_t n);

// UTF-16 units, terminator included, that Ustring_copyUtf8ToUnicode writes for p8.
size_t Ustring_getLengthOfUtf8AsUnicode(const char *p8);
// Decodes p8 up to its first code point 0; invalid sequences become U+FFFD and decoding goes
// on. Returns the pointer after the terminator.
char16_t *Ustring_copyUtf8ToUnicode(char16_t *dst, const char *p8);
// New exact-size UTF-16 copy; NULL gives NULL.
char16_t *Ustring_utf8ToUnicode(const char *p8);

// Folds one unit for loose comparison; *extra receives 0 or a combining sound mark that follows
// the result. keepCase nonzero keeps letter case and small kana; locale8 is the engine locale.
char16_t Ustring_convertForComparison(char16_t unit, char16_t *extra, int keepCase, const char *locale8);
// Folds a whole string, extra units included; NULL on no memory.
char16_t *Ustring_convertStringForComparison(const char16_t *s, int keepCase, const char *locale8);
// 1 for the combining voiced and semi-voiced sound marks and their half-width forms.
int Ustring_isAccent(char16_t unit);
// 1 for a kana that a voiced or semi-voiced sound mark can follow.
int Ustring_accentMayFollow(char16_t unit);

// Copies n units, turning CR LF and lone CR into LF and 0 into U+FFFD; terminates dst (n + 1
// units) and returns the units written.
size_t Ustring_normalise(char16_t *dst, const char16_t *src, size_t n);
// The same for an 8-bit string up to its terminator, without the rule for 0.
size_t Ustring_normaliseChar(char *dst8, const char *src8);

// Arabic joining types.
enum {
  Unicode_ArabicJoin_None = 0,
  Unicode_ArabicJoin_Right = 1,
  Unicode_ArabicJoin_Dual = 2,
  Unicode_ArabicJoin_Transparent = 3,
  Unicode_ArabicJoin_Causing = 4,
};
int Unicode_getArabicJoinType(uint32_t cp);
