// Tables laid out through the document walk with real block placement, whose lines are sized by their
// items: each inline item of a paragraph is one line of the height its style gives (a quarter inch when it
// gives none). The boxes and lines that reach the page store are read back from the pages.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "layout/floats.h"
#include "layout/iter.h"
#include "layout/placeblock.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/tableinfo.h"
#include "layoutstore/displaylist.h"
#include "layoutstore/pagestore.h"
#include "walk_fixture.h"

namespace tablelayouttest {

using walktest::keyword;
using walktest::kInch;
using walktest::length;
using walktest::number;
using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// One line as it was filled: its box object, the cell it was laid out in (none outside a table) and the
// page it went to.
struct Line {
  Edr_Layout_StaticObject *object;
  Edr_Object *cell;
  Edr_Object *item;
};

inline std::vector<Line> &lines() {
  static std::vector<Line> v;
  return v;
}

inline Edr_Object *cellOf(Layout_State *state) {
  return state->cellData != nullptr ? state->cellData->cell : nullptr;
}

// Puts the next inline item on the line as a box of its height; block-level items end the line.
inline long sizedSegment(Layout_State *state, Layout_LineTabs *, Layout_Iter *iter, int32_t *lineStart,
                         int32_t *lineEnd, int32_t, int *, int32_t) {
  ObjInfo item{};
  if (long err = Layout_Iter_getNextObj(iter, &item); err != 0) return err;
  if (item.object == nullptr) return kLayout_LineBlockEnd;
  if (Layout_isBlockLevel(item.style, item.object) || Layout_isLineBreak(item.style, item.object)) {
    Layout_Iter_requeueFrom(iter, &item);
    return kLayout_LineBlockEnd;
  }
  int32_t height = kInch / 4;
  Layout_Style_getLength(item.style, P::Edr_Style_PropertyType_Height, &height);
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Box, nullptr, nullptr, 0);
  if (o == nullptr) return 1;
  o->box = {0, 0, kInch / 4, height};
  int32_t start = *lineStart, end = *lineEnd;
  Layout_Utils_placeInlineObject(o, 0, &start, &end, 0, 0);
  *lineStart = start;
  Edr_Layout_List_addToEnd(state->inlineList, o);
  // A line thrown away and filled again (where it did not fit) is recorded once, as filled last.
  for (Line &l : lines())
    if (l.item == item.object) {
      l = {o, cellOf(state), item.object};
      return 0;
    }
  lines().push_back({o, cellOf(state), item.object});
  return 0;
}

// A Box object on a stored page, with where it lies there.
struct Shown {
  Edr_Layout_StaticObject *object;
  int32_t page;
  BoundingBox box;
};

class TableLayoutTest : public walktest::WalkTest {
 protected:
  void beforeDocument() override {
    walktest::WalkTest::beforeDocument();
    startFonts();
    Layout_getHooks()->placeBlock = Layout_placeBlock;
    Layout_getHooks()->placeLineSegment = sizedSegment;
    lines().clear();
  }
  void afterDocument() override { stopFonts(); }

  // A section of the width, with a bounded height unless the height is 0.
  Edr_Object *section(int32_t width, int32_t height, std::initializer_list<Edr_Style_Property> more = {}) {
    Edr_Object *s = group(root_, {});
    std::vector<Edr_Style_Property> props = {length(P::Edr_Style_PropertyType_Width, width)};
    if (height > 0) props.push_back(length(P::Edr_Style_PropertyType_Height, height));
    props.insert(props.end(), more.begin(), more.end());
    restyle(s, props);
    return s;
  }
  void restyle(Edr_Object *g, const std::vector<Edr_Style_Property> &props) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
  }
  Edr_Object *element(Edr_Object *parent, uint16_t display, std::initializer_list<Edr_Style_Property> more = {}) {
    Edr_Object *g = group(parent, {});
    std::vector<Edr_Style_Property> props = {keyword(P::Edr_Style_PropertyType_Display, display)};
    props.insert(props.end(), more.begin(), more.end());
    restyle(g, props);
    return g;
  }
  // A table whose borders collapse, so that rows and cells add no spacing of their own.
  Edr_Object *table(Edr_Object *parent, std::initializer_list<Edr_Style_Property> more = {}) {
    Edr_Object *t = element(parent, V::Edr_Style_PropertyValue_Table, more);
    if (!collapse_) return t;
    std::vector<Edr_Style_Property> props = {
        keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Table),
        keyword(P::Edr_Style_PropertyType_BorderCollapse, V::Edr_Style_PropertyValue_Collapse)};
    props.insert(props.end(), more.begin(), more.end());
    restyle(t, props);
    return t;
  }
  Edr_Object *row(Edr_Object *t, std::initializer_list<Edr_Style_Property> more = {}) {
    return element(t, V::Edr_Style_PropertyValue_TableRow, more);
  }
  Edr_Object *cell(Edr_Object *r, std::initializer_list<Edr_Style_Property> more = {}) {
    return element(r, V::Edr_Style_PropertyValue_TableCell, more);
  }
  // A cell of one paragraph with a line for each height.
  Edr_Object *cellWith(Edr_Object *r, std::initializer_list<int32_t> heights,
                       std::initializer_list<Edr_Style_Property> more = {}) {
    Edr_Object *c = cell(r, more);
    paragraph(c, heights);
    return c;
  }
  Edr_Object *paragraph(Edr_Object *parent, std::initializer_list<int32_t> heights) {
    Edr_Object *p = element(parent, V::Edr_Style_PropertyValue_Block);
    for (int32_t h : heights)
      element(p, V::Edr_Style_PropertyValue_Inline, {length(P::Edr_Style_PropertyType_Height, h)});
    return p;
  }

  // The lines laid out in the cell, in order.
  static std::vector<Line> linesOf(Edr_Object *cell) {
    std::vector<Line> out;
    for (const Line &l : lines())
      if (l.cell == cell) out.push_back(l);
    return out;
  }
  static int32_t top(const Line &l) { return l.object->box.y1 + l.object->offsetY; }
  static int32_t bottom(const Line &l) { return l.object->box.y0 + l.object->offsetY; }
  static int32_t left(const Line &l) { return l.object->box.x0 + l.object->offsetX; }

  // The Box objects standing for the group on the stored pages, page by page.
  std::vector<Shown> boxesOf(Edr_Object *g) {
    std::vector<Shown> out;
    forEachPage([&](int32_t i, DisplayCont *base) {
      collect(base, g, i, &out);
      return false;
    });
    return out;
  }
  // The page (over all sections) that holds the line's object.
  int32_t pageOf(const Line &l) {
    int32_t found = -1;
    forEachPage([&](int32_t i, DisplayCont *base) {
      if (holds(base, l.object)) found = i;
      return found >= 0;
    });
    return found;
  }
  // Calls visit(page index over all sections, the page's containers) for each stored page until it answers
  // true.
  template <class Visit>
  void forEachPage(Visit visit) {
    int32_t n = 0;
    EXPECT_EQ(Edr_Layout_countPages(doc_, &n), 0);
    for (int32_t i = 0; i < n; i++) {
      int32_t s = -1, p = -1;
      EXPECT_EQ(Edr_Layout_getSectionAndPage(&s, &p, doc_, i), 0);
      Edr_Layout_Page *page = nullptr;
      if (Edr_Layout_getPage(&page, doc_, s, p, Edr_Layout_Access_Read) != 0 || page == nullptr) continue;
      bool done = visit(i, Edr_Layout_getPageBase(page));
      Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
      if (done) return;
    }
  }

  bool collapse_ = true;

 private:
  static void collect(DisplayCont *chain, Edr_Object *g, int32_t page, std::vector<Shown> *out) {
    for (DisplayCont *c = chain; c != nullptr; c = c->next) {
      if (c->kind == display_cont::kGroup) {
        collect(c->first.children, g, page, out);
        continue;
      }
      if (c->kind != display_cont::kObjects) continue;
      for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next) {
        if (o->kind != LayoutObject_Box || o->object != g) continue;
        out->push_back({o, page,
                        {o->box.x0 + o->offsetX, o->box.y0 + o->offsetY, o->box.x1 + o->offsetX,
                         o->box.y1 + o->offsetY}});
      }
    }
  }
  static bool holds(DisplayCont *chain, const Edr_Layout_StaticObject *object) {
    for (DisplayCont *c = chain; c != nullptr; c = c->next) {
      if (c->kind == display_cont::kGroup && holds(c->first.children, object)) return true;
      if (c->kind != display_cont::kObjects) continue;
      for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next)
        if (o == object) return true;
    }
    return false;
  }
};

}  // namespace tablelayouttest
