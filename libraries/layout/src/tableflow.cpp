// Tables in the block flow: choosing the free area, laying the table out there, aligning it, claiming its
// space, and the backgrounds of table and cell boxes.
#include "layout/tableflow.h"

#include <algorithm>
#include <climits>

#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/block.h"
#include "layout/box.h"
#include "layout/errors.h"
#include "layout/fill.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/limits.h"
#include "layout/margin.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/tablegrid.h"
#include "layout/tableinfo.h"
#include "layout/tablelayout.h"
#include "layoutstore/displaylist.h"
#include "tablepart.h"
#include "tablewalk.h"

namespace {

using V = Edr_Style_PropertyValue;
using layout_internal::clamp32;

uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

// Sets the family's table flag for the table's run and puts back what it held.
class TableFlag {
 public:
  explicit TableFlag(Layout_State *state) : flag_(state->tableInProgress) {
    if (flag_ == nullptr) return;
    kept_ = *flag_;
    *flag_ = kLayout_TableCells;
  }
  ~TableFlag() {
    if (flag_ != nullptr) *flag_ = kept_;
  }
  TableFlag(const TableFlag &) = delete;
  TableFlag &operator=(const TableFlag &) = delete;
  int32_t kept() const { return kept_; }

 private:
  int32_t *flag_;
  int32_t kept_ = 0;
};

struct OwnedList {
  Edr_Layout_List *list = Edr_Layout_List_create();
  ~OwnedList() {
    if (list == nullptr) return;
    Edr_Layout_List_destroyContent(list);
    Edr_Layout_List_destroy(list);
  }
  OwnedList() = default;
  OwnedList(const OwnedList &) = delete;
  OwnedList &operator=(const OwnedList &) = delete;
};

// The pages the table went on from, from its first page to the one the flow goes on in, are handed over now;
// on failure they only stop waiting (the section's end finishes them).
long releasePages(Layout_State *fromState, Layout_State *toState, bool finish) {
  Layout_State *from = Layout_Table_pageOf(fromState), *to = Layout_Table_pageOf(toState);
  if (from == nullptr || !from->finishHeld) return 0;
  long result = 0;
  for (Layout_State *p = from; p != nullptr && p != to; p = p->next) {
    if (!p->finishHeld) continue;
    p->finishHeld = 0;
    bool ready = p->list != nullptr && p->pageDesc != nullptr && p->pageDesc->footnotesOnPage == 0;
    if (finish && ready && result == 0 && p->finishPage != nullptr) result = p->finishPage(p, 0);
  }
  return result;
}

// The area the table is laid out in: the first free area wide enough, on this page or a new one. 4099 when
// the table cannot be placed in this mode or no area can be had.
long chooseArea(Layout_State **state, Edr_Object *table, Edr_Style_Context *style, Margin *margins, BoundingBox *out) {
  Layout_State *s = *state;
  if (s->packer == nullptr) return kLayout_DoesNotFit;
  bool newPage = false;
  BoundingBox *area = nullptr;
  auto askNewPage = [&](bool *created) -> long {
    int got = 0;
    *created = false;
    if (s->nextPage == nullptr) return 0;
    if (long err = s->nextPage(state, Edr_Style_PropertyValue_BreakPage, &got, margins); err != 0) return err;
    s = *state;
    *created = got != 0;
    if (*created) newPage = true;
    return 0;
  };
  auto firstArea = [&]() -> bool { return s->packer != nullptr && Packer_firstFreeArea(s->packer, &area, kPacker_TopLeft); };
  if (!firstArea()) {
    bool created = false;
    if (long err = askNewPage(&created); err != 0) return err;
    if (!created || !firstArea()) return kLayout_DoesNotFit;
  }
  for (;;) {
    *out = *area;
    if (long err = Edr_Layout_Table_preprocessTable(s, table, style); err != 0) return err;
    // A table too deep for its grid to be built flows as blocks.
    tableInfo *info = Layout_ObjData_get(s->document, table);
    if (info == nullptr) return kLayout_DoesNotFit;
    int64_t width = int64_t{out->x1} - out->x0;
    bool bounded = layout_internal::boundedHeight(s);
    if (s->flowMode != kLayout_FlowPaged) return !bounded || width >= info->minimumWidth ? 0 : kLayout_DoesNotFit;
    // An area as wide as the flow's content (nothing beside it narrows it) takes a table that is wider still.
    int64_t full = std::min<int64_t>(s->containingWidth, Packer_maxWidth(s->packer));
    if (!bounded || width >= full || width >= info->minimumWidth) return 0;
    if (Packer_nextFreeArea(s->packer, &area) != nullptr) continue;
    if (!newPage) {
      bool created = false;
      if (long err = askNewPage(&created); err != 0) return err;
      if (created) {
        if (!firstArea()) return kLayout_DoesNotFit;
        continue;
      }
    }
    // Nothing wide enough anywhere: the first free area takes the table all the same.
    if (!firstArea()) return kLayout_DoesNotFit;
    *out = *area;
    return 0;
  }
}

}  // namespace

Layout_State *Layout_Table_pageOf(Layout_State *state) {
  for (Layout_State *s = state; s != nullptr; s = s->parent) {
    if (s->finishPage != finishPage) continue;
    return s->isFootnoteArea ? s->twin : s;
  }
  return nullptr;
}

void Layout_Table_alignment(Layout_State *state, Edr_Style_Context *style, int32_t areaWidth, int32_t areaHeight,
                            int32_t tableWidth, int32_t *dx, int32_t *dy) {
  *dx = 0;
  *dy = 0;
  uint16_t floating = valueOf(style, Edr_Style_PropertyType_Float);
  if (floating == V::Edr_Style_PropertyValue_Left || floating == V::Edr_Style_PropertyValue_Right) return;
  if (state->document != nullptr && Edr_Internal_docType(state->document) == edr_doctype::kHtml) return;
  uint16_t align = Layout_Style_getTextAlign(style);
  // A table wider than its area stands out of it on both sides when centred, on the left when aligned right,
  // rather than running off the page on the right.
  if (align == V::Edr_Style_PropertyValue_Right || align == V::Edr_Style_PropertyValue_Center) {
    int64_t free = int64_t{areaWidth} - tableWidth;
    *dx = clamp32(align == V::Edr_Style_PropertyValue_Center ? free / 2 : free);
    return;
  }
  int32_t left = 0, top = 0;
  Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Left, &left, areaWidth);
  Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Top, &top, areaHeight);
  if (left != 0 || top != 0) {
    *dx = left;
    *dy = clamp32(-int64_t{top});
  }
}

long Layout_Table_addBackground(Layout_State *state, tableInfo *info, Edr_Layout_StaticObject *box,
                                Edr_Object *object) {
  if (state == nullptr || info == nullptr || info->fillParams == nullptr || box == nullptr || state->list == nullptr)
    return 0;
  const Edr_Layout_BoxAttrs &b = box->u.box;
  const BoundingBox &r = box->box;
  info->fillParams->area = {clamp32(int64_t{r.x0} + b.left.width), clamp32(int64_t{r.y0} + b.bottom.width),
                            clamp32(int64_t{r.x1} - b.right.width), clamp32(int64_t{r.y1} - b.top.width)};
  return Layout_Fill_addBackground(state, state->list, info->fillParams, object);
}

long Layout_processTable(Layout_State **state, const ObjInfo *item, Margin *) {
  if (state == nullptr || *state == nullptr || item == nullptr) return layout_err::kBadArgument;
  Layout_State *start = *state;
  long result = 0;
  if (layout_internal::stackNearlyUsed(start, &result)) return result;
  int32_t enclosing = 0;
  for (Layout_State *s = start; s != nullptr; s = s->parent)
    if (s->finishPage == finishTable) enclosing++;
  if (enclosing >= Layout_getMaxTableNesting()) return kLayout_DoesNotFit;
  Margin margins;
  Margin_init(&margins);
  Edr_Object *table = item->object;
  Edr_Style_Context *style = item->style;
  TableFlag flag(start);
  // Only the outermost table hands over the pages its parts went on from: a table in a cell leaves them to it.
  bool outermost = flag.kept() != kLayout_TableCells;
  OwnedList own;
  if (own.list == nullptr) return layout_err::kNoMemory;
  BoundingBox area{};
  if (long err = chooseArea(state, table, style, &margins, &area); err != 0) return err;
  start = *state;
  Edr_Layout_List *kept = start->list;
  start->list = own.list;
  Layout_State *h = start;
  BoundingBox box{};
  long err = Edr_Layout_Table_layoutTable(&h, table, style, &area, &box);
  start->list = kept;
  *state = h;
  if (err != 0) {
    if (outermost) releasePages(start, h, false);
    return err;
  }
  Layout_State *end = h;
  if (end != start && end->packer != nullptr && start->packer != nullptr) {
    int64_t shift = int64_t{Packer_getLayoutArea(end->packer)->x0} - Packer_getLayoutArea(start->packer)->x0;
    box.x0 = clamp32(box.x0 + shift);
    box.x1 = clamp32(box.x1 + shift);
  }
  int32_t dx = 0, dy = 0;
  Layout_Table_alignment(start, style, clamp32(int64_t{area.x1} - area.x0), clamp32(int64_t{area.y1} - area.y0),
                         clamp32(int64_t{box.x1} - box.x0), &dx, &dy);
  if (dx != 0 || dy != 0) {
    Edr_Layout_List_moveByOffset(own.list, dx, dy);
    box = {clamp32(int64_t{box.x0} + dx), clamp32(int64_t{box.y0} + dy), clamp32(int64_t{box.x1} + dx),
           clamp32(int64_t{box.y1} + dy)};
  }
  Layout_Box_join(&end->extentBox, &box);
  if (end->packer != nullptr) {
    // Nothing goes beside a table.
    const BoundingBox &la = *Packer_getLayoutArea(end->packer);
    BoundingBox claim = {std::min(box.x0, la.x0), box.y0, std::max(box.x1, la.x1), std::max(box.y1, la.y1)};
    if (claim.x0 < claim.x1 && claim.y0 < claim.y1) err = Packer_place(end->packer, &claim);
  }
  if (err == 0) err = Edr_Layout_List_concatenate(start->list != nullptr ? start->list : end->list, own.list);
  if (err == 0 && Layout_getHooks()->processFootnotesInStateRefList != nullptr) {
    err = Layout_getHooks()->processFootnotesInStateRefList(state);
    end = *state;
  }
  long released = outermost ? releasePages(start, end, err == 0) : 0;
  return err != 0 ? err : released;
}
