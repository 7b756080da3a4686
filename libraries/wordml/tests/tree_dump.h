// The tree below a model object as text, for the tests that compare the groups an import built.
#pragma once

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/text.h"
#include "pal/mem.h"

#include <cstdio>
#include <string>

namespace wordml_test {

// The tree below an object: a group is its type and its children in brackets, a text its characters in
// quotes with control and non-ASCII characters as \uXXXX.
inline std::string dump(Edr *doc, Edr_Object *object) {
  std::string out;
  if (Edr_Obj_isText(doc, object)) {
    char16_t *text = nullptr;
    if (Edr_Obj_getText(doc, object, &text) != 0 || text == nullptr) return "?";
    out += '"';
    for (const char16_t *c = text; *c != 0; c++) {
      if (*c >= 0x20 && *c < 0x7F) {
        out += static_cast<char>(*c);
      } else {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(*c));
        out += buffer;
      }
    }
    Pal_Mem_free(text);
    return out + '"';
  }
  if (!Edr_Obj_isGroup(doc, object)) return "*";
  uint32_t type = 0;
  Edr_Obj_getGroupType(doc, object, &type);
  out += std::to_string(type) + "[";
  Edr_Object *child = nullptr;
  Edr_Obj_getFirstChild(doc, object, &child);
  bool first = true;
  while (child != nullptr) {
    if (!first) out += ' ';
    first = false;
    out += dump(doc, child);
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  return out + "]";
}

}  // namespace wordml_test
