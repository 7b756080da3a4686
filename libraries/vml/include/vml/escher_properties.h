// Office Art property sets: the (property id, value) pairs of a shape's property table, parsed from a table
// body read from a file, looked up, built property by property by the writers, and written back as a table
// body.
//
// On the wire a table body is n entries of 6 bytes {u16 opid: bits 0-13 the id, bit 14 blip reference,
// bit 15 complex; u32 op: the value, or the length of a complex value} followed by the complex values in
// entry order; n is the instance of the table's record. An array's complex value is {u16 element count,
// u16 allocated count, u16 cbElem, the elements}.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vml/escher_propids.h"

struct Edr_Style_Property;
struct Escher_Drawing;
struct WenaxContext;

// Entry flags.
constexpr uint32_t Escher_PropFlag_BlipRef = 1;  // the value is a blip number
constexpr uint32_t Escher_PropFlag_Complex = 2;  // the entry owns a complex value

// Value kinds.
enum : uint32_t {
  Escher_PropKind_Number = 0,
  Escher_PropKind_Unicode = 1,  // a NUL-terminated UTF-16 string
  Escher_PropKind_String = 2,   // a NUL-terminated 8-bit string
  Escher_PropKind_Style = 3,    // a model style property (only the DrawingML bridge stores these)
  Escher_PropKind_Array = 4,
  Escher_PropKind_Data = 5,
};

// An array value, its elements following the record in the same block.
struct Escher_PropertyArray {
  int32_t count;
  int32_t allocated;
  int32_t storedSize;   // the file's cbElem, sign-extended from 16 bits (0xFFF0 is -16)
  int32_t elementSize;  // in bytes
};
inline uint8_t *Escher_PropertyArray_elements(Escher_PropertyArray *array) {
  return reinterpret_cast<uint8_t *>(array + 1);
}
inline const uint8_t *Escher_PropertyArray_elements(const Escher_PropertyArray *array) {
  return reinterpret_cast<const uint8_t *>(array + 1);
}

// A data value, its bytes following the record in the same block.
struct Escher_PropertyData {
  uint32_t length;
};
inline uint8_t *Escher_PropertyData_bytes(Escher_PropertyData *data) { return reinterpret_cast<uint8_t *>(data + 1); }
inline const uint8_t *Escher_PropertyData_bytes(const Escher_PropertyData *data) {
  return reinterpret_cast<const uint8_t *>(data + 1);
}

struct Escher_PropertyEntry {
  uint32_t id;     // 14 bits
  uint32_t flags;  // Escher_PropFlag_*
  uint32_t kind;   // Escher_PropKind_*
  // The member of the kind; a NULL pointer stands for an empty complex value.
  union {
    uint32_t number;
    char16_t *unicode;
    char *string;
    Edr_Style_Property *style;
    Escher_PropertyArray *array;
    Escher_PropertyData *data;
  };
};

struct Escher_Properties {
  uint32_t count;
  uint32_t capacity;
  Escher_PropertyEntry *entries;
  // Set when a parsed set's ids are not in ascending order (files keep their own order); such a set is
  // searched entry by entry.
  uint32_t unordered;
};

// A set parsed from a table body of n entries, NULL when out of memory. n = 0 or an empty body gives an
// empty set; a body shorter than its n entries gives the entries it holds whole. A complex value that runs
// past the body, and an array without elements, is left NULL and the parse goes on; nothing beyond the
// body is read.
Escher_Properties *Escher_Properties_create(const uint8_t *body, size_t length, uint32_t n);
// An empty set with room for `capacity` entries; NULL when out of memory.
Escher_Properties *Escher_Properties_allocate(uint32_t capacity);
// Frees every owned value, the entries and the set; NULL is ignored.
void Escher_Properties_destroy(Escher_Properties *set);
// Frees the entry's owned value (flag Escher_PropFlag_Complex, kinds 1 to 5) and leaves it NULL.
void Escher_Properties_destroyValue(Escher_PropertyEntry *entry);

// The first entry with the id, NULL when there is none or the set is NULL or empty.
const Escher_PropertyEntry *Escher_Properties_findProp(uint32_t id, const Escher_Properties *set);
// As Escher_Properties_findProp; when the set lacks the id but has an hspMaster entry and a drawing is
// given, the property set of the drawing's first shape whose id is hspMaster's value is searched in its
// place (one level: the master's own master is not followed).
const Escher_PropertyEntry *Escher_Properties_findPropM(uint32_t id, const Escher_Properties *set,
                                                        const Escher_Drawing *drawing);

// The adds put the new entry at its place in ascending order of ids (after entries of the same id), or at
// the end of an unordered set; they give 0, or 1 when out of memory. When only the value cannot be made,
// the entry stays in the set with a NULL value.
//
// A number; pib, fillBlip and lineFillBlip are marked as blip references.
long Escher_Properties_addPropertyNumber(Escher_Properties *set, uint32_t id, uint32_t value);
// A copy of count elements of elementSize bytes. pVertices of 4-byte elements is stored with cbElem 0xFFF0,
// every other array with cbElem = elementSize.
long Escher_Properties_addPropertyArray(Escher_Properties *set, uint32_t id, uint32_t count, uint32_t elementSize,
                                        const void *elements);
// A copy of the bytes, with the caller's flags; a data value is always a complex value the set owns.
long Escher_Properties_addPropertyData(Escher_Properties *set, uint32_t id, uint32_t flags, uint32_t length,
                                       const void *bytes);
// A copy of the string (NULL stores a NULL value); gtextRTF and equationXML are stored as UTF-8, and the
// conversion's error is returned.
long Escher_Properties_addPropertyUnicode(Escher_Properties *set, uint32_t id, const char16_t *text, WenaxContext *ctx);

// Makes room for `total` bytes at *buffer (which it may move, keeping the bytes already written) before the
// writer stores them.
typedef long (*Escher_Properties_ReserveFn)(void *user, size_t total);
// Writes the set as a table body at *buffer: the entries in stored order, then their complex values. Gives
// the body's length and entry count, or the reserve callback's error (the buffer keeping what was written);
// 16 for a value too long for its 32-bit op.
long Escher_Properties_write(const Escher_Properties *set, uint8_t **buffer, Escher_Properties_ReserveFn reserve,
                             void *user, size_t *written, uint32_t *count);
