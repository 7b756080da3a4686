// String dictionary: interns 8-bit and UTF-16 strings under small, stable ids kept in one sorted order.
//
// Ids run 1, 2, 3 ... in order of first addition (seeded strings first) and never change while the
// dictionary lives; 0 means no string and Ustrdict_emptyId (all bits set) the empty string, which is never
// stored. An 8-bit string and a UTF-16 string with the same characters (byte b standing for U+00bb) are one
// entry. A dictionary compares case-insensitively unless made case-sensitive, and then keeps the spelling
// added first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint32_t Ustrdict_emptyId = 0xFFFFFFFFu;
// Ids from this one up (the empty id among them) are never handed out to a string, so that users of a
// dictionary may give them meanings of their own beside its atoms.
constexpr uint32_t Ustrdict_firstReservedId = 0xFFFFFF00u;

// Entry offsets: 0 or more is a byte offset into byteText; a negative value o is the unit offset ~o into
// unitText. The three arrays have arrayCapacity slots, always more than the number of entries.
struct Ustrdict {
  char *byteText;         // the 8-bit entries, each NUL-terminated, packed from offset 0
  uint32_t byteCapacity;  // allocated size of byteText
  uint32_t byteUsed;      // bytes in use plus one spare (1 when empty)
  uint32_t byteEntries;
  char16_t *unitText;     // the UTF-16 entries, each NUL-terminated, packed from unit 0
  uint32_t unitUsed;      // units in use plus one spare (1 when empty)
  uint32_t unitCapacity;  // allocated size of unitText in units
  uint32_t unitEntries;
  int32_t *sortedOffsets;  // per sorted position, where the entry's text is
  int32_t *idOffsets;      // per id - 1, where its text is
  uint32_t *sortedIds;     // per sorted position, the entry's id
  uint32_t arrayCapacity;
  int (*compare)(const char *, const char *);
  int (*unitByteCompare)(const char16_t *, const char *, size_t);
  int (*unitCompare)(const char16_t *, const char16_t *, size_t);
  int (*byteCompare)(const char *, const char *, size_t);
};

struct Ustrdict_StringArray {
  char16_t **strings;
  int32_t count;
};

// A seed is a block of NUL-terminated 8-bit strings ended by an empty string, already in the dictionary's
// order; seed string i gets id i + 1. NULL when memory runs out.
Ustrdict *Ustrdict_create(const char *seed);
Ustrdict *Ustrdict_createExt(const char *seed, int caseSensitive);
void Ustrdict_destroy(Ustrdict *dict);

// The id of the entry equal to the text, adding it when there is none: Ustrdict_emptyId for an empty text,
// 0 when memory runs out (nothing is then added). The length stops at the first NUL of the text.
uint32_t Ustrdict_addString(Ustrdict *dict, const char16_t *s);
uint32_t Ustrdict_addStringLen(Ustrdict *dict, const char16_t *s, size_t length);
uint32_t Ustrdict_addCharString(Ustrdict *dict, const char *s8);
uint32_t Ustrdict_addCharStringLen(Ustrdict *dict, const char *s8, size_t length);

// The id of the entry equal to the text; Ustrdict_emptyId for an empty text, 0 when there is none.
uint32_t Ustrdict_findString(const Ustrdict *dict, const char16_t *s);
uint32_t Ustrdict_findStringLen(const Ustrdict *dict, const char16_t *s, size_t length);
uint32_t Ustrdict_findCharString(const Ustrdict *dict, const char *s8);
uint32_t Ustrdict_findCharStringLen(const Ustrdict *dict, const char *s8, size_t length);
// The id of the entry equal to the texts of the listed ids joined (the list ends with 0; the empty id and
// ids outside the dictionary add nothing); 0 when there is none, the joined text is empty or memory runs out.
uint32_t Ustrdict_findStringList(const Ustrdict *dict, const uint32_t *ids);

// A new UTF-16 copy of the entry (8-bit entries widened), "" for the empty id, NULL for 0, an unknown id or
// no memory.
char16_t *Ustrdict_getString(const Ustrdict *dict, uint32_t id);
// The same through *s (NULL when there is nothing); 1 only when the copy cannot be allocated.
long Ustrdict_getStringE(const Ustrdict *dict, uint32_t id, char16_t **s);
// A new 8-bit copy: UTF-16 entries narrowed to Latin-1 (units from U+0100 up become '?').
char *Ustrdict_getStringChar(const Ustrdict *dict, uint32_t id);
long Ustrdict_getStringCharE(const Ustrdict *dict, uint32_t id, char **s8);

// Splits the entry at the first occurrence of c into two entries of its own kind: *first receives the id of
// the part before c and *second that of the part after it (0 for an empty part). Without c in the entry (or
// for an unknown id) *first is id and *second 0. 1 when an addition runs out of memory.
long Ustrdict_split(Ustrdict *dict, uint32_t id, char16_t c, uint32_t *first, uint32_t *second);

// Writes the entry's text, "[no string]" for id 0, or "[unknown:%ud]" for an id outside the dictionary.
void Ustrdict_printString(FILE *file, const Ustrdict *dict, uint32_t id);

// Moves the record to a new heap block and frees the old one; NULL when memory runs out (the old record then
// stays valid).
Ustrdict *Ustrdict_relocate(Ustrdict *dict);

// Copies of the UTF-16 entries in sorted order (8-bit entries are left out); the array is NULL when there
// are none. 1 when a copy failed (its slot is NULL, or the whole array when that could not be had).
long Ustrdict_getDictionaryStrings(const Ustrdict *dict, Ustrdict_StringArray *array);
void Ustrdict_StringArray_clearAndDestroy(Ustrdict_StringArray *array);
