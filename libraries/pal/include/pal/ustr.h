// UTF-16 strings: the counterparts of the C string functions, 8-bit helpers and formatted output.
//
// A UTF-16 string is an array of char16_t code units in machine order ended by a 0 unit; lengths count units
// without the terminator, and every unit is taken by itself (a surrogate pair is two units). Where an 8-bit
// string meets UTF-16, byte b stands for U+00bb. New strings come from the engine heap, sized exactly, and are
// released with Pal_Mem_free; NULL means no memory, and the inputs are then left as they were. Operands are
// checked for NULL only where a function says so.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pal/format.h"

// Lengths, copies and joins.
size_t ustrlen(const char16_t *s);  // 0 for NULL
char16_t *ustrcpy(char16_t *dst, const char16_t *src);
// Copies until the terminator has been copied or n units have; no terminator after n units, no padding.
char16_t *ustrncpy(char16_t *dst, const char16_t *src, size_t n);
char16_t *ustrncpychar(char16_t *dst, const char *src, size_t n);
char16_t *ustrcat(char16_t *dst, const char16_t *src);  // NULL for a NULL operand
// n = 0 returns dst untouched; otherwise NULL for a NULL operand; at most n units and a terminator.
char16_t *ustrncat(char16_t *dst, const char16_t *src, size_t n);
char16_t *ustrdup(const char16_t *s);             // NULL for NULL
char16_t *ustrndup(const char16_t *s, int n);     // at most n units, empty for n <= 0, NULL for NULL
char16_t *ustrdupchar(const char *s);             // NULL for NULL
char16_t *ustrndupchar(const char *s, size_t n);  // NULL for NULL
// s followed by every further UTF-16 argument up to a NULL one; NULL s gives NULL.
char16_t *ustrconcat(const char16_t *s, ...);

// Comparison: the first differing units as unsigned values, a - b; -1 when either operand is NULL.
int ustrcmp(const char16_t *a, const char16_t *b);
int ustrncmp(const char16_t *a, const char16_t *b, size_t n);  // 0 for n = 0, before the NULL test
int ustrcmpchar(const char16_t *a, const char *b);
int ustrncmpchar(const char16_t *a, const char *b, size_t n);
// Case-insensitive: units match when equal or when both lie below U+0180 and lower-case alike; the result
// is the difference of the lower-cased units.
int ustrcasecmp(const char16_t *a, const char16_t *b);
int ustrncasecmp(const char16_t *a, const char16_t *b, size_t n);  // 0 for n = 0
// Against an 8-bit text: the difference of the units as they stand; a unit of a from U+0180 up that
// differs from the byte ends the comparison.
int ustrcasecmpchar(const char16_t *a, const char *b);
int ustrncasecmpchar(const char16_t *a, const char *b, size_t n);  // difference of the lower-cased units

// Searching; the terminator is never found.
const char16_t *ustrchr(const char16_t *s, char16_t c);
const char16_t *ustrrchr(const char16_t *s, char16_t c);
const char16_t *ustrnchr(const char16_t *s, char16_t c, int n);   // among the first n units; NULL for n <= 0
const char16_t *ustrstr(const char16_t *s, const char16_t *sub);  // s for an empty sub
const char16_t *ustrstrchar(const char16_t *s, const char *sub);
const char16_t *ustrcasestrchar(const char16_t *s, const char *sub);
const char16_t *ustrpbrkchar(const char16_t *s, const char *set);
inline char16_t *ustrchr(char16_t *s, char16_t c) {
  return const_cast<char16_t *>(ustrchr(const_cast<const char16_t *>(s), c));
}
inline char16_t *ustrrchr(char16_t *s, char16_t c) {
  return const_cast<char16_t *>(ustrrchr(const_cast<const char16_t *>(s), c));
}
inline char16_t *ustrnchr(char16_t *s, char16_t c, int n) {
  return const_cast<char16_t *>(ustrnchr(const_cast<const char16_t *>(s), c, n));
}
inline char16_t *ustrstr(char16_t *s, const char16_t *sub) {
  return const_cast<char16_t *>(ustrstr(const_cast<const char16_t *>(s), sub));
}
inline char16_t *ustrstrchar(char16_t *s, const char *sub) {
  return const_cast<char16_t *>(ustrstrchar(const_cast<const char16_t *>(s), sub));
}
inline char16_t *ustrcasestrchar(char16_t *s, const char *sub) {
  return const_cast<char16_t *>(ustrcasestrchar(const_cast<const char16_t *>(s), sub));
}
inline char16_t *ustrpbrkchar(char16_t *s, const char *set) {
  return const_cast<char16_t *>(ustrpbrkchar(const_cast<const char16_t *>(s), set));
}

// Case, in place, for units below U+0180 (ASCII, Latin-1, Latin Extended-A); each returns 0.
int ustrtolower(char16_t *s);
int ustrtoupper(char16_t *s);
// Upper-cases the first unit of every word; a word starts at the beginning and after any unit that is not
// an ASCII letter or digit, an apostrophe or U+2019.
int ustrtocapitalize(char16_t *s);
char16_t utolower(char16_t c);  // ASCII only
char16_t utoupper(char16_t c);  // ASCII only
int uisupper(char16_t c);
int uislower(char16_t c);
void ustrnreverse(char16_t *s, int n);
// Leading white space, one optional sign, ASCII digits; wraps modulo 2^32.
int32_t utol(const char16_t *s);
// value in radix (see Pal_itoa) into buf, which must hold 34 units.
char16_t *uitoa(int value, char16_t *buf, int radix);

// Formatted output with the engine's formatter (pal/format.h), 8-bit text.
int usnprintfchar(char *buf, size_t size, const char *format, ...);
int uvsnprintfchar(char *buf, size_t size, const char *format, va_list args);
// To file through Pal_fputs, 511 bytes at a time; NULL, the standard output and the standard error go to
// the debug channel instead.
int ufprintfchar(FILE *file, const char *format, ...);
int uvfprintfchar(FILE *file, const char *format, va_list args);
int uprintfchar(const char *format, ...);
int uvprintfchar(const char *format, va_list args);
// Registration of further conversion letters; start-up and shut-down only (see str_format_addhandler).
int Ustring_addFormatHandler(char letter, str_formatHandler handler);
void Ustring_removeFormatHandler(char letter, str_formatHandler handler);

// 8-bit duplication, narrowing, widening and joining.
char *Ustring_strdup(const char *s);                   // NULL for NULL
char *Ustring_strndup(const char *s, int n);           // at most n bytes, empty for n <= 0
char *Ustring_strndup_u(const char16_t *s, size_t n);  // the low bytes of exactly n units
char *Ustring_dupUnicodeToLatin1(const char16_t *s);   // units from U+0100 up become '?'
char16_t *Ustring_dupLatin1ToUnicode(const char *s);
char *Ustring_strconcat(const char *s, ...);  // up to a NULL argument; NULL s gives NULL
// Grows the heap string s (NULL is empty) by add; NULL for a NULL add or no memory, s then unchanged.
char16_t *Ustring_append(char16_t *s, const char16_t *add);
char16_t *Ustring_appendChar(char16_t *s, const char *add);  // s unchanged for a NULL add
// The count strings joined with sep between neighbours; NULL elements and separator count as empty.
char16_t *Ustring_concatStrings(const char16_t *const *array, const char16_t *sep, int count);
size_t Ustring_cmpHead(const char16_t *a, const char16_t *b);  // the number of leading units shared
// Shorter texts first; equal lengths compare case-insensitively.
int Ustring_strcasecmp(const char *a, const char *b);
int Ustring_strncasecmp(const char *a, const char *b, size_t n);
const char *Ustring_strpbrk(const char *s, const char *set);
inline char *Ustring_strpbrk(char *s, const char *set) {
  return const_cast<char *>(Ustring_strpbrk(const_cast<const char *>(s), set));
}
void Ustring_strreverse(char *s);
void Ustring_strnreverse(char *s, int n);
// Removes every unit equal to c from the first n units in place; the number kept. No terminator is written.
size_t Ustring_stripChar(char16_t *buf, size_t n, char16_t c);
