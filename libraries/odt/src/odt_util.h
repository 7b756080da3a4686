// Small helpers of the ODT handlers: attribute values, colours, copies on the engine heap and the import
// context's property targets.
#pragma once

#include "odt/odt.h"

#include "pal/mem.h"
#include "pal/veneers.h"
#include "wordml/parse_state.h"
#include "wordml/styles.h"

#include <climits>
#include <cstring>

namespace odt {

inline const char *attr(const char **attributes, const char *name) {
  return attributes != nullptr && name != nullptr ? Document_getAttribute(name, attributes) : nullptr;
}

inline bool equals(const char *a, const char *b) { return a != nullptr && b != nullptr && Pal_strcmp(a, b) == 0; }

// A colour value without its one leading '#'.
inline const char *colourText(const char *value) { return value != nullptr && value[0] == '#' ? value + 1 : value; }

// A copy on the engine heap; NULL for NULL or when memory runs out.
inline char *copy(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = Pal_strlen(text);
  auto *out = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (out != nullptr) std::memcpy(out, text, n + 1);
  return out;
}

// Replaces *slot by a copy of text (NULL clears it); 1 when memory runs out.
inline long replace(char **slot, const char *text) {
  char *made = nullptr;
  if (text != nullptr && (made = copy(text)) == nullptr) return Odt_Err_NoMemory;
  Pal_Mem_free(*slot);
  *slot = made;
  return 0;
}

inline WordmlGlobalUserData *wordmlOf(Drml_Parser *frame) {
  OdtGlobalUserData *g = Odt_globalOf(frame);
  return g != nullptr ? &g->wordml : nullptr;
}

inline StylesMlContext *stylesContextOf(Drml_Parser *frame) {
  WordmlGlobalUserData *g = wordmlOf(frame);
  return g != nullptr ? static_cast<StylesMlContext *>(g->stylesContext) : nullptr;
}

inline Wordml_PropertyTargets *targetsOf(Drml_Parser *frame) {
  WordmlGlobalUserData *g = wordmlOf(frame);
  return g != nullptr ? &g->targets : nullptr;
}

// Grows an array of records by step when it is full; 1 when memory runs out (the array stays as it was).
template <typename T>
long grow(T **items, int32_t count, int32_t *capacity, int32_t step) {
  if (count < *capacity) return 0;
  if (*capacity > INT32_MAX - step) return Odt_Err_NoMemory;
  int32_t room = *capacity + step;
  auto *grown = static_cast<T *>(Pal_Mem_realloc(*items, sizeof(T) * static_cast<size_t>(room)));
  if (grown == nullptr) return Odt_Err_NoMemory;
  *items = grown;
  *capacity = room;
  return 0;
}

}  // namespace odt
