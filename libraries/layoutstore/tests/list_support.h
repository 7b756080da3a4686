// Building display lists for the tests: objects of the common kinds and the z-orders or contents of layers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fakes.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "wasp/path.h"

namespace listtest {

// A Text object owning its characters, each 1000 units wide, 800 up and 200 down from its baseline.
inline Edr_Layout_StaticObject *text(const std::u16string &s, int32_t x = 0, int32_t y = 0) {
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, nullptr, nullptr, 0);
  o->u.text.characters = static_cast<char16_t *>(Pal_Mem_calloc(static_cast<uint32_t>(s.size() + 1), sizeof(char16_t)));
  std::copy(s.begin(), s.end(), o->u.text.characters);
  o->u.text.count = static_cast<uint32_t>(s.size());
  o->u.text.attrs = displaytest::make<Layout_TextAttrs>();
  o->flags |= edr_layout_flag::kOwnsCharacters;
  o->box = {0, -200, static_cast<int32_t>(s.size()) * 1000, 800};
  o->offsetX = x;
  o->offsetY = y;
  return o;
}

inline Edr_Layout_StaticObject *object(const LayoutObject *kind, BoundingBox box, int32_t x = 0, int32_t y = 0) {
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, kind, nullptr, nullptr, 0);
  o->box = box;
  o->offsetX = x;
  o->offsetY = y;
  return o;
}

inline std::u16string chars(const Edr_Layout_StaticObject *o) {
  return std::u16string(o->u.text.characters, o->u.text.count);
}

inline std::vector<int32_t> zOrders(const Edr_Layout_List *list) {
  std::vector<int32_t> out;
  for (const Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next) out.push_back(l->zOrder);
  return out;
}

inline std::vector<Edr_Layout_StaticObject *> objects(const Edr_Layout_SubList *l) {
  std::vector<Edr_Layout_StaticObject *> out;
  for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) out.push_back(o);
  return out;
}

inline int layerCount(const Edr_Layout_List *list) {
  int n = 0;
  for (const Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next) n++;
  return n;
}

inline int clipCount(const Edr_Layout_Clip *c) {
  int n = 0;
  for (; c != nullptr; c = c->next) n++;
  return n;
}

// A rectangular clip entry; the test keeps the path.
struct Rect {
  explicit Rect(BoundingBox b) {
    EXPECT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0);
    EXPECT_EQ(Wasp_Path_box(path, &b), 0);
    entry = {1, nullptr, 0, 0, nullptr, path, 0};
  }
  ~Rect() { Wasp_Path_destroy(path); }
  Wasp_Path *path = nullptr;
  Edr_Layout_Clip entry;
};

// A list destroyed with its content at the end of the test.
struct List {
  List() : l(Edr_Layout_List_create()) {}
  ~List() {
    Edr_Layout_List_destroyContent(l);
    Edr_Layout_List_destroy(l);
  }
  Edr_Layout_List *operator->() { return l; }
  Edr_Layout_List *l;
};

}  // namespace listtest
