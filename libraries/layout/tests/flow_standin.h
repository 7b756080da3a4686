// A block placement stand-in that flows one fixed box per block through the free areas the way the real
// placement does: the first free area the box fits in (through every column of the packer), else the
// first area of the next page or column block; a block's "Width" narrows its box, and Hangul blocks hand
// their header, footer and page-number ids to the page as the real placement does.
#pragma once

#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/stylesheet.h"
#include "layout/counter.h"
#include "layout/floats.h"
#include "layout/pageflow.h"
#include "layout/style.h"
#include "walk_fixture.h"

namespace flowtest {

using walktest::boxHeight;

inline void handPageSettings(Layout_State *s, Edr_Style_Context *style) {
  int32_t type = s->document != nullptr ? Edr_Internal_docType(s->document) : 0;
  if ((type != edr_doctype::kHangul && type != edr_doctype::kHwpx) || s->pageDesc == nullptr || style == nullptr) return;
  int32_t n = 0;
  if (Layout_Style_getNumber(style, Edr_Style_PropertyType_WenaxHeaderId, &n)) s->pageDesc->headerId = n;
  if (Layout_Style_getNumber(style, Edr_Style_PropertyType_WenaxFooterId, &n)) s->pageDesc->footerId = n;
  if (Layout_Style_getNumber(style, Edr_Style_PropertyType_WenaxPageNumberId, &n)) s->pageDesc->pageNumberId = n;
}

// The first free area at least h tall, walking on through the packer's later areas.
inline BoundingBox *fittingArea(Packer *packer, int32_t h) {
  BoundingBox *area = nullptr;
  for (Packer_firstFreeArea(packer, &area, kPacker_TopLeft); area != nullptr; Packer_nextFreeArea(packer, &area))
    if (int64_t{area->y1} - area->y0 >= h) return area;
  return nullptr;
}

inline long flowBoxes(Layout_State **state, Edr_Object *group, Layout_Iter *iter, Edr_Style_Context *style,
                      Margin *margins) {
  handPageSettings(*state, style);
  for (;;) {
    ObjInfo item{};
    long err = Layout_Iter_getNextObj(iter, &item);
    if (err != 0) return err;
    if (item.object == nullptr) break;
    if (Layout_isBlockLevel(item.style, item.object)) {
      Layout_Iter_flushLine(iter);
      ObjInfo own = item;
      own.style = Edr_Style_Context_newRef(item.style);
      err = Layout_processBlockObject(state, &own, 0, 0, margins, 0);
      Edr_Style_Context_destroy(own.style);
      if (err != 0) return err;
    }
  }
  Layout_State *s = *state;
  if (Layout_isSectionGroup(group, s->document)) return 0;
  if (Edr_Style_getProperty(style, Edr_Style_PropertyType_Display, nullptr, nullptr) ==
      Edr_Style_PropertyValue_WenaxMultiColumn)
    return 0;
  BoundingBox *area = fittingArea(s->packer, boxHeight());
  if (area == nullptr) {
    if (long err = Layout_nextPageFirstArea(state, &area, kPacker_TopLeft, margins); err != 0) return err;
    s = *state;
    area = fittingArea(s->packer, boxHeight());
  }
  if (area == nullptr) return 0;
  int32_t width = 0;
  int32_t x1 = area->x1;
  if (Layout_Style_getLength(style, Edr_Style_PropertyType_Width, &width) && int64_t{area->x0} + width < x1)
    x1 = area->x0 + width;
  BoundingBox box = {area->x0, area->y1 - boxHeight(), x1, area->y1};
  if (long err = Packer_place(s->packer, &box); err != 0) return err;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  if (o == nullptr) return 1;
  o->box = box;
  o->object = group;
  Edr_Layout_List_addToEnd(s->list, o);
  Layout_Box_join(&s->extentBox, &box);
  if (box.y0 < s->minExtent) s->minExtent = box.y0;
  return 0;
}

// The boxes a stored page shows where they are drawn, with the group each stands for.
struct Placed {
  Edr_Object *group;
  BoundingBox box;
};

inline std::vector<Placed> placed(Edr *doc, int32_t section, int32_t page) {
  std::vector<Placed> out;
  Edr_Layout_Page *p = nullptr;
  EXPECT_EQ(Edr_Layout_getPage(&p, doc, section, page, Edr_Layout_Access_Read), 0);
  if (p == nullptr) return out;
  for (Edr_Layout_StaticObject *o = p->root->first.objects; o != nullptr; o = o->next)
    if (o->kind == LayoutObject_Box)
      out.push_back({o->object, {o->box.x0 + o->offsetX, o->box.y0 + o->offsetY, o->box.x1 + o->offsetX,
                                 o->box.y1 + o->offsetY}});
  Edr_Layout_releasePage(p, Edr_Layout_Access_Read);
  return out;
}

inline int count(const std::vector<Placed> &boxes, Edr_Object *group) {
  int n = 0;
  for (const Placed &b : boxes) n += b.group == group;
  return n;
}

inline const Placed *find(const std::vector<Placed> &boxes, Edr_Object *group) {
  for (const Placed &b : boxes)
    if (b.group == group) return &b;
  return nullptr;
}

// A page state made by hand, for the operations the walk reaches only in other flow modes.
class DirectPage {
 public:
  DirectPage(Edr *doc, int32_t flowMode, BoundingBox box) : doc_(doc) {
    first_ = Layout_State_createFirstState(doc);
    first_->pageBox = box;
    first_->contentBox = box;
    first_->containingWidth = box.x1 - box.x0;
    first_->flowMode = flowMode;
    Layout_PageDesc d{};
    d.boundedHeight = 1;
    EXPECT_EQ(Layout_Page_initFirstState(first_, &page_, &d, 0), 0);
    EXPECT_EQ(Edr_StyleSheets_lock(doc, nullptr), 0);
  }
  ~DirectPage() {
    Edr_StyleSheets_unlock(doc_);
    if (page_ != nullptr) cleanupState(page_);
    Layout_StateList_recDestroy(first_->children);
    first_->children = nullptr;
    Layout_Counter_popAll(first_);
    Layout_State_destroy(first_);
  }
  Layout_State *page() const { return page_; }
  int objects() const {
    int n = 0;
    for (Edr_Layout_SubList *l = page_->list->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) n++;
    return n;
  }

 private:
  Edr *doc_;
  Layout_State *first_ = nullptr;
  Layout_State *page_ = nullptr;
};

}  // namespace flowtest
