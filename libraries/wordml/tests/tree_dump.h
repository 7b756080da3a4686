// The tree below a model object as text, for the tests that compare the groups an import built.
#pragma once

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "pal/mem.h"

#include <cstdio>
#include <string>
#include <vector>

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

// The text below an object, as UTF-8 (characters above U+007F as '?').
inline std::string textOf(Edr *doc, Edr_Object *object) {
  std::string out;
  if (Edr_Obj_isText(doc, object)) {
    char16_t *text = nullptr;
    if (Edr_Obj_getText(doc, object, &text) == 0 && text != nullptr)
      for (const char16_t *c = text; *c != 0; c++) out += *c < 0x80 ? static_cast<char>(*c) : '?';
    Pal_Mem_free(text);
    return out;
  }
  Edr_Object *child = nullptr;
  Edr_Obj_getFirstChild(doc, object, &child);
  while (child != nullptr) {
    out += textOf(doc, child);
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  return out;
}

// A number of the group's inline rule; -99 when the rule does not have it.
inline int32_t inlineNumber(Edr *doc, Edr_Object *group, int32_t id) {
  Edr_StyleRule *rule = nullptr;
  if (Edr_Obj_getGroupInlineStyleRule(doc, group, &rule) != 0 || rule == nullptr) return -99;
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
  int32_t n = p != nullptr ? p->data.number : -99;
  Edr_StyleRule_destroy(rule);
  return n;
}

// Claimed handles on the groups below objects of a document, in document order, given back together.
class GroupList {
 public:
  ~GroupList() { clear(); }
  void collect(Edr *doc, Edr_Object *object) {
    doc_ = doc;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc, object, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(doc, child)) {
        Edr_Object *held = nullptr;
        Edr_Obj_claimHandle(doc, child, &held);
        groups_.push_back(held);
        collect(doc, child);
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc, child, &next);
      Edr_Obj_releaseHandle(doc, child);
      child = next;
    }
  }
  void clear() {
    for (Edr_Object *g : groups_) Edr_Obj_releaseHandle(doc_, g);
    groups_.clear();
  }
  // The groups of a type in document order.
  std::vector<Edr_Object *> of(uint32_t type) const {
    std::vector<Edr_Object *> found;
    for (Edr_Object *g : groups_) {
      uint32_t t = 0;
      Edr_Obj_getGroupType(doc_, g, &t);
      if (t == type) found.push_back(g);
    }
    return found;
  }

 private:
  Edr *doc_ = nullptr;
  std::vector<Edr_Object *> groups_;
};

}  // namespace wordml_test
