// String utilities shared by importers and services: element and keyword lists, extraction,
// CSS property values, e-mail addresses, replacing, white space and offset maps, decimal
// parsing, escapes, dumps and the marker texts of formatting codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Element lists: elements joined by a separator of one or more units. An element number below
// 0 means element 0, one beyond the last element the last. NULL s or sep, or an empty sep,
// gives 0 or NULL.
int Ustring_elements(const char16_t *s, const char16_t *sep);
int Ustring_strElements(const char *s8, const char *sep8);
char16_t *Ustring_elementAt(const char16_t *s, const char16_t *sep, int i);
char16_t *Ustring_replaceAt(const char16_t *s, const char16_t *item, const char16_t *sep, int i);
char16_t *Ustring_insertAt(const char16_t *s, const char16_t *item, const char16_t *sep, int i);
// Removes element i with the separator after it, or for the last element the one before it.
char16_t *Ustring_removeAt(const char16_t *s, const char16_t *sep, int i);

// Keyword lists: 8-bit strings end to end, each with its 0 byte, ended by an empty string.
int Ustring_findString(const char *list8, const char *key8);
const char *Ustring_nthString(const char *list8, int i);

// The piece of s after the first occurrence of start (NULL or empty: from the beginning) up to
// the first unit of stops (NULL: to the end); indexes in units. 1 on success.
int Ustring_extract(const char16_t *s, const char16_t *start, const char16_t *stops, int *first, int *end,
                    char16_t **piece);
int Ustring_strextract(const char *s8, const char *start8, const char *stops8, int *first, int *end, char **piece);
// The value of property name8 in a declaration string "name: value; name: value", or NULL.
char *Ustring_cssExtract(const char *decls8, const char *name8);
// The e-mail address around the first at sign and the display text before it; 1 when an
// address was found.
int Ustring_strGetEmail(const char *s8, const char **addr, int *addrLen, const char **name, int *nameLen);

// Every non-overlapping occurrence of pattern replaced by repl; an empty pattern gives a copy.
char16_t *Ustring_replace(const char16_t *s, const char16_t *pattern, const char16_t *repl);
char *Ustring_strReplace(const char *s8, const char *pattern8, const char *repl8);

// White space (class 0x40 of CTypeTab).
char16_t *Ustring_strdupTrimWhitespace(const char16_t *s);
char *Ustring_charTrimWhitespace(char *s8);
char *Ustring_charStrdupTrimWhitespace(const char *s8);
char *Ustring_charStrndupTrimWhitespace(const char *s8, size_t n);
char *Ustring_charTrimQuotePairs(char *s8);
// The first n units with every run of white space made one space, none at either end.
char16_t *Ustring_strndupStripWhitespace(const char16_t *s, int n);
int Ustring_getSpaceCount(const char *s8);
int Ustring_isOnlyWhitespace(const char *s8);
int Ustring_getNewLineCount(const char *s8);
int Ustring_getWhitespaceCount(const char *s8, int *spaces);
int Ustring_getNextCharAfterWhitespace(const char *s8, int *skipped);
// Offsets between raw text and text whose runs of space, tab, LF and CR count as one unit.
int Ustring_getOffsetCompressed(const char16_t *text, int n, int offset);
int Ustring_getOffsetUncompressed(const char16_t *text, int n, int offset);

// Decimal parsing over [first, last) (last NULL: to the terminator); 1 when at least one digit
// was read and parsing stopped exactly at the end. end receives where it stopped.
int Ustring_strToU16(const char16_t *first, const char16_t *last, const char16_t **end, uint16_t *result);
int Ustring_strToU32(const char16_t *first, const char16_t *last, const char16_t **end, uint32_t *result);
int Ustring_strTo32(const char16_t *first, const char16_t *last, const char16_t **end, int32_t *result);

// Escapes.
void Ustring_Backslash_unescape(char *s8);
char *Ustring_escapeAChar(const char *s8, char esc, char target);
char *Ustring_escapeString(const char *s8, char esc, const char *set8);
char16_t *Ustring_unEscape(char16_t *s);
char16_t *Ustring_unEscapeLatin(char16_t *s);
char *Ustring_strUnEscape(char *s8);
void Ustring_doEscape(char16_t **cursor, char16_t unit);
char16_t *Ustring_dupEscape(const char16_t *s, char16_t unit);
char16_t *Ustring_dupEscapeMultiple(const char16_t *s, const char16_t *set);
void Ustring_escapeBytesToUnicode(const uint8_t *bytes, char16_t *out, size_t n);

// Dumps for diagnostics and display helpers.
void Ustring_dump(FILE *file, const char16_t *s, char16_t quote);
void Ustring_dumpN(FILE *file, const char16_t *s, size_t n, char16_t quote);
const char16_t *Ustring_replacementFormattingCharacter(uint32_t code);
int Ustring_hasTallCharacters(const char16_t *s, size_t n);
