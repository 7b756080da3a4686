#include "layout/floats.h"

#include <climits>
#include <cstdint>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/block.h"
#include "layout/box.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/margin.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/placeblock.h"
#include "layout/positioned.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"

namespace {

using V = Edr_Style_PropertyValue;

}  // namespace

long Layout_handleFloats(Layout_State **state, Layout_Iter *iter, BoundingBox *floatBox) {
  if (iter == nullptr) return 0;
  for (;;) {
    ObjInfo item{};
    if (long err = Layout_Iter_getNextDeferred(iter, &item); err != 0) return err;
    if (item.object == nullptr || !Edr_Obj_isGroup(iter->document, item.object)) return 0;
    Layout_State *s = *state;
    BoundingBox saved = s->extentBox;
    if (floatBox != nullptr) Layout_Box_invalidate(&s->extentBox);
    Margin own;
    Margin_init(&own);
    ObjInfo held = item;
    held.style = Edr_Style_Context_newRef(item.style);
    long err = Layout_processBlockObject(state, &held, 0, 0, &own, 0);
    Edr_Style_Context_destroy(held.style);
    if (err != 0) return err;
    s = *state;
    if (floatBox != nullptr) {
      Layout_Box_join(floatBox, &s->extentBox);
      Layout_Box_join(&s->extentBox, &saved);
    }
  }
}

long floatObjects(Layout_State **state, BoundingBox *box) {
  Layout_State *s = *state;
  if (s->packer == nullptr) return kLayout_DoesNotFit;
  const bool left = s->current.floatValue == V::Edr_Style_PropertyValue_Left;
  const int32_t mode = left ? kPacker_TopLeft : kPacker_TopRight;
  const int64_t w = int64_t{box->x1} - box->x0;
  const int64_t h = int64_t{box->y1} - box->y0;
  BoundingBox *area = nullptr;
  BoundingBox chosen{};
  bool found = false;
  for (Packer_firstFreeArea(s->packer, &area, mode); area != nullptr; Packer_nextFreeArea(s->packer, &area)) {
    if (int64_t{area->x1} - area->x0 >= w - kLayout_FloatWidthTolerance && int64_t{area->y1} - area->y0 >= h) {
      chosen = *area;
      found = true;
      break;
    }
  }
  if (!found) {
    area = nullptr;
    if (long err = Layout_nextPageFirstArea(state, &area, mode, nullptr); err != 0) return err;
    s = *state;
    if (area == nullptr) return kLayout_DoesNotFit;
    chosen = *area;
  }
  if (chosen.x0 >= chosen.x1 || chosen.y0 >= chosen.y1) return kLayout_DoesNotFit;
  const BoundingBox *layoutArea = Packer_getLayoutArea(s->packer);
  BoundingBox placed{};
  BoundingBox claim{};
  if (left) {
    placed.x0 = chosen.x0;
    placed.x1 = pal::saturate32(chosen.x0 + w);
    claim.x0 = chosen.x0 < layoutArea->x0 ? chosen.x0 : layoutArea->x0;
    claim.x1 = placed.x1;
  } else {
    placed.x1 = chosen.x1;
    placed.x0 = pal::saturate32(chosen.x1 - w);
    claim.x0 = placed.x0;
    claim.x1 = chosen.x1 > layoutArea->x1 ? chosen.x1 : layoutArea->x1;
  }
  placed.y1 = chosen.y1;
  placed.y0 = pal::saturate32(chosen.y1 - h);
  // Nothing later goes above the float beside it.
  claim.y1 = INT32_MAX;
  claim.y0 = placed.y0;
  if (long err = Packer_place(s->packer, &claim); err != 0) return err;
  int32_t dx = pal::saturate32(int64_t{placed.x0} - box->x0);
  int32_t dy = pal::saturate32(int64_t{placed.y1} - box->y1);
  *box = placed;
  s->listOffsetX = pal::saturate32(int64_t{s->listOffsetX} + dx);
  // The float's own list takes these offsets when its block is closed; the list held here is the enclosing
  // block's, whose content laid out before the float stays where it is.
  s->listOffsetY = pal::saturate32(int64_t{s->listOffsetY} + dy);
  return 0;
}

long Layout_nextPageFirstArea(Layout_State **state, BoundingBox **area, int32_t walkMode, Margin *margins) {
  Layout_State *s = *state;
  if (area != nullptr) *area = nullptr;
  int32_t type = s->document != nullptr ? Edr_Internal_docType(s->document) : 0;
  // Master content is laid out with a page break that never breaks: a header or footer that runs out of
  // room ends no page, and laying the page's master content out again from inside it would never end.
  if ((type == edr_doctype::kHangul || type == edr_doctype::kHwpx) &&
      Layout_getHooks()->masterPageForHangul != nullptr && s->pageDesc != nullptr &&
      s->nextPage != Layout_Page_neverBreak) {
    // The finishing page's master page goes over the whole area, in a packer of its own.
    Packer *temporary = nullptr;
    if (long err = Packer_create(&s->pageBox, &temporary); err != 0) return err;
    Packer *kept = s->packer;
    s->packer = temporary;
    int32_t offset = 0;
    long err = Layout_getHooks()->masterPageForHangul(s, s->pageDesc->carried, &offset);
    s->packer = kept;
    Packer_destroy(temporary);
    if (err != 0) return err;
  }
  if (s->nextPage == nullptr) return 0;
  Margin copy;
  if (margins != nullptr)
    copy = *margins;
  else
    Margin_init(&copy);
  int created = 0;
  Layout_State *old = s;
  if (long err = s->nextPage(state, V::Edr_Style_PropertyValue_BreakPage, &created, &copy); err != 0) return err;
  if (!created || *state == old) {
    *state = old;
    return 0;
  }
  Layout_State *n = *state;
  if (n->inlineList != old->inlineList) {
    n->inlineList = old->inlineList;
    old->inlineList = nullptr;
  }
  n->labelEndsInTab = old->labelEndsInTab;
  n->blockFlags = (n->blockFlags & ~layout_block::kCellWidthGiven) | (old->blockFlags & layout_block::kCellWidthGiven);
  n->blockFlags &= ~layout_block::kClaim;
  if (margins != nullptr) Margin_interrupt(margins);
  if (area != nullptr && n->packer != nullptr) Packer_firstFreeArea(n->packer, area, walkMode);
  return 0;
}

long Layout_getContentStart(Layout_State **state, Margin *margins, int32_t *contentTop) {
  Layout_State *s = *state;
  if (s->packer == nullptr) return kLayout_DoesNotFit;
  Packer_setMargins(s->packer, 0, 0, 0, 0);
  BoundingBox *area = nullptr;
  Packer_firstFreeArea(s->packer, &area, kPacker_TopLeft);
  if (area == nullptr) {
    if (long err = Layout_nextPageFirstArea(state, &area, kPacker_TopLeft, margins); err != 0) return err;
    s = *state;
    if (area == nullptr) return kLayout_DoesNotFit;
  }
  const BoundingBox layoutArea = *Packer_getLayoutArea(s->packer);
  const Layout_CurrentBlock &b = s->current;
  int64_t top;
  if (s->shared != nullptr && s->shared->resumePending) {
    // The resumed part starts no higher than where it left off, and below what this page already holds.
    int64_t distance = int64_t{layoutArea.y1} - area->y1;
    if (distance < s->shared->resumeTopOffset) distance = s->shared->resumeTopOffset;
    top = layoutArea.y1 - distance;
  } else {
    int32_t collapsed = margins != nullptr ? Margin_value(margins) : 0;
    int64_t combined;
    if (b.margins.noCollapse) {
      combined = int64_t{b.margins.top} + collapsed;
    } else {
      // The block's top margin collapses with what was collected: a negative one reduces it.
      Margin trial = margins != nullptr ? *margins : Margin{};
      Margin_collapse(&trial, b.margins.top);
      combined = Margin_value(&trial);
    }
    top = area->y1 - combined;
  }
  int64_t content = top - b.borders.top - b.padding.top;
  bool inTable = s->tableInProgress != nullptr && *s->tableInProgress;
  if (margins != nullptr) Margin_collapse(margins, b.margins.top);
  if ((b.borders.top > 0 || b.padding.top > 0) && !inTable) {
    // Everything above the content, the margin with it, is taken; the margin is spent and does not
    // collapse again with the first child's.
    BoundingBox band = {layoutArea.x0, pal::saturate32(content), layoutArea.x1, area->y1};
    if (band.y0 < band.y1)
      if (long err = Packer_place(s->packer, &band); err != 0) return err;
    if (margins != nullptr) Margin_interrupt(margins);
  }
  if (s->flowMode != kLayout_FlowPaged) {
    int32_t left = pal::saturate32(int64_t{s->contentBox.x0} - layoutArea.x0);
    int32_t right = pal::saturate32(int64_t{layoutArea.x1} - s->contentBox.x1);
    if (s->current.contentLeft < left && s->contentBox.x0 < s->contentBox.x1) s->current.contentLeft = left;
    if (s->current.contentRight < right && s->contentBox.x0 < s->contentBox.x1) s->current.contentRight = right;
  }
  *contentTop = pal::saturate32(content);
  Packer_setMargins(s->packer, s->current.contentLeft, s->current.contentRight,
                    pal::saturate32(int64_t{layoutArea.y1} - content), 0);
  return 0;
}

long Layout_processInlinePosition(Layout_State **layout, Layout_Iter *iter, Edr_Style_Context *style,
                                  Edr_Object *positionObject) {
  Layout_State *s = *layout;
  const Edr_Style_Property *position =
      positionObject != nullptr && Edr_getObjectType(positionObject) == Edr_ObjectType_Style
          ? Edr_getStyleData(positionObject)
          : nullptr;
  if (position == nullptr || position->id != Edr_Style_PropertyType_Position) return 0;
  if (position->value == V::Edr_Style_PropertyValue_Kind_PositionedOrigins) {
    // The walk stops at the next inline position, so this one's offset holds for all of it, and at the end of
    // the group the position opens: what follows it, a drawing anchored beside it, has a place of its own.
    Layout_Iter_StopAtInlinePositioning(iter);
    Edr_Object *const keptWithin = iter->within;
    iter->within = Edr_getParentObject(positionObject);
    long err = Layout_handlePositionedOrigins(
        layout, iter, style, pal::saturate32(int64_t{s->contentBox.x0} + position->data.position[0]),
        pal::saturate32(-int64_t{s->contentBox.y1} + position->data.position[1]), 0, 0);
    iter->within = keptWithin;
    Layout_Iter_AllowInlinePositioning(iter);
    Layout_Iter_flushLine(iter);
    return err;
  }
  if (position->value != V::Edr_Style_PropertyValue_Absolute) return 0;
  // The style objects that follow the position give its box; the first other item is put back.
  int32_t height = kLayout_InlinePositionDefaultSize, width = kLayout_InlinePositionDefaultSize, left = 0, top = 0;
  for (;;) {
    ObjInfo next{};
    if (long err = Layout_Iter_getNextObj(iter, &next); err != 0) return err;
    if (next.object == nullptr) break;
    const Edr_Style_Property *p =
        Edr_getObjectType(next.object) == Edr_ObjectType_Style ? Edr_getStyleData(next.object) : nullptr;
    int32_t *slot = nullptr;
    if (p != nullptr && p->value == V::Edr_Style_PropertyValue_Kind_Length) {
      if (p->id == Edr_Style_PropertyType_Height) slot = &height;
      if (p->id == Edr_Style_PropertyType_Width) slot = &width;
      if (p->id == Edr_Style_PropertyType_Left) slot = &left;
      if (p->id == Edr_Style_PropertyType_Top) slot = &top;
    }
    if (slot == nullptr) {
      Layout_Iter_requeueFrom(iter, &next);
      break;
    }
    *slot = p->data.number;
  }
  BoundingBox box;
  box.x0 = pal::saturate32(int64_t{s->contentBox.x0} + left);
  box.y1 = pal::saturate32(int64_t{s->contentBox.y1} - top);
  box.x1 = pal::saturate32(int64_t{box.x0} + width);
  box.y0 = pal::saturate32(int64_t{box.y1} - height);
  Layout_Iter_StopAtInlinePositioning(iter);
  if (box.x0 >= box.x1 || box.y0 >= box.y1) {
    // Nothing of an empty box is laid out: its items up to the next inline position are passed over.
    for (;;) {
      ObjInfo item{};
      long err = Layout_Iter_getNextObj(iter, &item);
      if (err != 0 || item.object == nullptr) {
        Layout_Iter_AllowInlinePositioning(iter);
        return err;
      }
      if (Layout_isInlinePosition(item.object)) {
        Layout_Iter_requeueFrom(iter, &item);
        break;
      }
    }
    Layout_Iter_AllowInlinePositioning(iter);
    Layout_Iter_flushLine(iter);
    return 0;
  }
  BoundingBox own = {box.x0, INT32_MIN, box.x1, box.y1};
  Packer *packer = nullptr;
  if (long err = Packer_create(&own, &packer); err != 0) {
    Layout_Iter_AllowInlinePositioning(iter);
    return err;
  }
  Packer *keptPacker = s->packer;
  BoundingBox keptArea = s->contentBox;
  s->packer = packer;
  s->contentBox = own;
  Margin margins;
  Margin_init(&margins);
  long err = Layout_placeBlock(layout, positionObject, iter, style, &margins);
  s = *layout;
  s->packer = keptPacker;
  s->contentBox = keptArea;
  Packer_destroy(packer);
  Layout_Iter_AllowInlinePositioning(iter);
  return err;
}

int32_t Layout_Utils_placeInlineObject(Edr_Layout_StaticObject *object, int rightToLeft, int32_t *lineStart,
                                       int32_t *lineEnd, int32_t spaceBefore, int32_t spaceAfter) {
  int32_t w = pal::saturate32(int64_t{object->box.x1} - object->box.x0);
  if (!rightToLeft) {
    object->offsetX = pal::saturate32(int64_t{*lineStart} + spaceBefore - object->box.x0);
    *lineStart = pal::saturate32(int64_t{*lineStart} + spaceBefore + w + spaceAfter);
  } else {
    object->offsetX = pal::saturate32(int64_t{*lineEnd} - spaceAfter - w - object->box.x0);
    *lineEnd = pal::saturate32(int64_t{*lineEnd} - w - spaceBefore - spaceAfter);
  }
  return w;
}

int32_t Layout_Utils_placeInlineObjectV(Edr_Layout_StaticObject *object, int upward, int32_t *top, int32_t *bottom,
                                        int32_t spaceBefore, int32_t spaceAfter) {
  int32_t h = pal::saturate32(int64_t{object->box.y1} - object->box.y0);
  int32_t advance = pal::saturate32(-(int64_t{h} + spaceBefore + spaceAfter));
  if (upward) {
    *bottom = pal::saturate32(int64_t{*bottom} - advance);
    object->offsetY = pal::saturate32(int64_t{*bottom} + spaceBefore - object->box.y0);
  } else {
    object->offsetY = pal::saturate32(int64_t{*top} - spaceBefore - object->box.y1);
    *top = pal::saturate32(int64_t{*top} + advance);
  }
  return advance;
}

void Layout_Utils_placeInlineList(Edr_Layout_List *lineList, Edr_Layout_List **list, uint16_t direction,
                                  int32_t *lineStart, int32_t *lineEnd) {
  if (list == nullptr || *list == nullptr) return;
  BoundingBox box{};
  Edr_Layout_List_getBoundingBox(*list, &box);
  if (box.x0 < box.x1 && box.y0 < box.y1) {
    int32_t w = pal::saturate32(int64_t{box.x1} - box.x0);
    // The run takes its width from the line: only the edge it was placed at moves, so that what is left of
    // the line (for the text that follows and for the line's alignment) shrinks by it.
    if (direction == V::Edr_Style_PropertyValue_Rtl) {
      Edr_Layout_List_moveByOffset(*list, pal::saturate32(int64_t{*lineEnd} - box.x1), 0);
      *lineEnd = pal::saturate32(int64_t{*lineEnd} - w);
    } else {
      Edr_Layout_List_moveByOffset(*list, pal::saturate32(int64_t{*lineStart} - box.x0), 0);
      *lineStart = pal::saturate32(int64_t{*lineStart} + w);
    }
    if (lineList == nullptr || Edr_Layout_List_concatenate(lineList, *list) != 0) {
      Edr_Layout_List_destroyContent(*list);
    }
  } else {
    // A list without extent (only hidden or zero-width objects) is discarded with what it holds.
    Edr_Layout_List_destroyContent(*list);
  }
  Edr_Layout_List_destroy(*list);
  *list = nullptr;
}
