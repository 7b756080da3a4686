// HTML character references: decoding named and numeric references in place, and the remap of the code
// points 0x7F to 0x9F that text often carries in the Windows-1252 sense.
#pragma once

#include <cstddef>
#include <cstdint>

// A row of a reference table: the offset of its NUL-terminated name, its code point, and 1 when the name
// is recognised without a closing ";".
struct Entities_Row {
  uint32_t nameOffset;
  uint32_t codePoint;
  uint32_t flag;
};

struct Entities_Table {
  int32_t numericAllowed;
  const Entities_Row *rows;  // sorted by name in byte order
  int32_t count;
  const char *names;
};

// The 252 references of HTML 4.01 with numeric references allowed.
extern const Entities_Table Entities_defaultTable;

// Decodes the references of text in place (table NULL for the default one) and gives the new length.
// Code points above U+FFFF become a surrogate pair; beyond U+10FFFF, surrogates and overlong numbers give
// U+FFFD. Returns 0.
long Entities_unescape(char16_t *text, size_t length, const Entities_Table *table, size_t *newLength);

// Remaps a code unit from 0x7F to 0x9F in place; returns it as it was.
char16_t Entities_NonConformingCharacters_replace(char16_t *unit);
