// Shared by the Office Art fuzz targets: a property table body parsed, looked up, written and parsed again.
// A set whose arrays keep their element size through writing must come back equal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pal/mem.h"
#include "pal/ustr.h"
#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"

namespace qz_fuzz {

struct PropertyBuffer {
  uint8_t *data = nullptr;
  size_t room = 0;
  ~PropertyBuffer() { Pal_Mem_free(data); }
  // Grows by doubling, so that a table of many complex values is not copied once per value.
  static long reserve(void *user, size_t total) {
    auto *b = static_cast<PropertyBuffer *>(user);
    if (total > b->room) {
      size_t room = std::max(total, 2 * b->room);
      void *grown = Pal_Mem_realloc(b->data, room);
      if (grown == nullptr) return 1;
      b->data = static_cast<uint8_t *>(grown);
      b->room = room;
    }
    return 0;
  }
};

inline bool sameValue(const Escher_PropertyEntry &a, const Escher_PropertyEntry &b) {
  if (a.id != b.id || a.flags != b.flags || a.kind != b.kind) return false;
  switch (a.kind) {
    case Escher_PropKind_Number:
      return a.number == b.number;
    case Escher_PropKind_Unicode:
      return (a.unicode == nullptr) == (b.unicode == nullptr) &&
             (a.unicode == nullptr || ustrcmp(a.unicode, b.unicode) == 0);
    case Escher_PropKind_String:
      return (a.string == nullptr) == (b.string == nullptr) &&
             (a.string == nullptr || std::strcmp(a.string, b.string) == 0);
    case Escher_PropKind_Array: {
      const Escher_PropertyArray *x = a.array, *y = b.array;
      if (x == nullptr || y == nullptr) return x == y;
      return x->count == y->count && x->allocated == y->allocated && x->storedSize == y->storedSize &&
             x->elementSize == y->elementSize &&
             std::memcmp(Escher_PropertyArray_elements(x), Escher_PropertyArray_elements(y),
                         size_t(x->count) * size_t(x->elementSize)) == 0;
    }
    case Escher_PropKind_Data: {
      const Escher_PropertyData *x = a.data, *y = b.data;
      if (x == nullptr || y == nullptr) return x == y;
      return x->length == y->length &&
             std::memcmp(Escher_PropertyData_bytes(x), Escher_PropertyData_bytes(y), x->length) == 0;
    }
    default:
      return true;
  }
}

// Whether writing keeps every array's element size: given by cbElem, or found again from op over an
// allocated count equal to the count written. An empty array is written as none.
inline bool writesBackEqual(const Escher_Properties *set) {
  for (uint32_t i = 0; i < set->count; ++i) {
    const Escher_PropertyEntry &e = set->entries[i];
    if (e.kind == Escher_PropKind_Array && e.array != nullptr && e.array->storedSize <= 0 &&
        e.array->allocated != e.array->count)
      return false;
  }
  return true;
}

// Parses a table body of n entries, looks every id up (through the drawing's master shapes when one is
// given), writes it and parses the result. The set is handed back for the caller to keep or destroy.
inline Escher_Properties *checkPropertyTable(const uint8_t *body, size_t length, uint32_t n,
                                             const Escher_Drawing *drawing) {
  Escher_Properties *set = Escher_Properties_create(body, length, n);
  if (set == nullptr) return nullptr;
  for (uint32_t i = 0; i < set->count; ++i) {
    const Escher_PropertyEntry *found = Escher_Properties_findProp(set->entries[i].id, set);
    if (found == nullptr || found->id != set->entries[i].id) std::abort();
    Escher_Properties_findPropM(set->entries[i].id + 1, set, drawing);
  }
  PropertyBuffer out;
  size_t written = 0;
  uint32_t count = 0;
  if (Escher_Properties_write(set, &out.data, PropertyBuffer::reserve, &out, &written, &count) != 0) return set;
  Escher_Properties *again = Escher_Properties_create(out.data, written, count);
  if (again != nullptr && writesBackEqual(set)) {
    if (again->count != set->count) std::abort();
    for (uint32_t i = 0; i < set->count; ++i)
      if (!sameValue(set->entries[i], again->entries[i])) std::abort();
  }
  Escher_Properties_destroy(again);
  return set;
}

}  // namespace qz_fuzz
