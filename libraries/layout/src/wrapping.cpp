// Wrapping objects: pictures, shapes and text boxes anchored to the page, the margins, the paragraph or the
// line, placed from their anchor and alignment, and either painted behind or in front of the text or
// reserved in the packer so that the text flows around them.
#include "layout/wrapping.h"

#include <functional>
#include <new>
#include <unordered_set>
#include <vector>

#include <climits>
#include <cstdint>

#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/traverse.h"
#include "layout/box.h"
#include "layout/context.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/packer.h"
#include "layout/positioned.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

int32_t lengthOf(const Edr_Style_Context *s, int32_t p) {
  int32_t v = 0;
  Layout_Style_getLength(s, p, &v);
  return v;
}

int32_t sat(int64_t v) { return pal::saturate32(v); }

bool isWrappingKind(uint16_t w) {
  return w == V::Edr_Style_PropertyValue_Square || w == V::Edr_Style_PropertyValue_Tight ||
         w == V::Edr_Style_PropertyValue_Behind || w == V::Edr_Style_PropertyValue_Front ||
         w == V::Edr_Style_PropertyValue_TopAndBottom || w == V::Edr_Style_PropertyValue_Through;
}

bool paintedKind(uint16_t w) { return w == V::Edr_Style_PropertyValue_Behind || w == V::Edr_Style_PropertyValue_Front; }

// What a wrapping object's style says of its place and size.
struct Anchor {
  int64_t left, right, top, bottom, width, height;
};

// Sums of the top margins of the ancestors up to the outermost one, and of the bottom margins of them all.
void ancestorMargins(const Edr_Style_Context *style, int64_t *topSum, int64_t *bottomSum) {
  *topSum = *bottomSum = 0;
  bool topDone = false;
  for (const Edr_Style_Context *c = style != nullptr ? style->parent : nullptr; c != nullptr; c = c->parent) {
    if (!topDone) *topSum += lengthOf(c, P::Edr_Style_PropertyType_MarginTop);
    if (c->object == nullptr || c->object->parent == nullptr) topDone = true;
    *bottomSum += lengthOf(c, P::Edr_Style_PropertyType_MarginBottom);
  }
}

int64_t horizontal(const Layout_State *s, const Edr_Style_Context *style, const Anchor &a, int64_t originX) {
  const int64_t pageWidth = int64_t{s->pageBox.x1} - s->pageBox.x0;
  const uint16_t anchor = valueOf(style, P::Edr_Style_PropertyType_WenaxImageAnchorHorizontal);
  int64_t x = originX;
  if (anchor == V::Edr_Style_PropertyValue_Page)
    x = a.left;
  else if (anchor == V::Edr_Style_PropertyValue_Margin || anchor == V::Edr_Style_PropertyValue_Paragraph ||
           anchor == V::Edr_Style_PropertyValue_Column || anchor == V::Edr_Style_PropertyValue_Character)
    x = originX + a.left;
  const uint16_t position = valueOf(style, P::Edr_Style_PropertyType_WenaxImagePositionHorizontal);
  const int64_t reference = s->containingWidth;
  if (position == V::Edr_Style_PropertyValue_Center && pageWidth >= a.width) {
    if (anchor == V::Edr_Style_PropertyValue_Page)
      x = (pageWidth - a.width) >> 1;
    else if (anchor == V::Edr_Style_PropertyValue_Margin || anchor == V::Edr_Style_PropertyValue_Column)
      x += (reference - a.right - a.width) >> 1;
  } else if (position == V::Edr_Style_PropertyValue_Right && pageWidth >= a.width) {
    if (anchor == V::Edr_Style_PropertyValue_Margin)
      x += reference - a.left - a.right - a.width;
    else if (anchor == V::Edr_Style_PropertyValue_Page)
      x = pageWidth - a.right - a.width;
  }
  return x;
}

// The top edge of the object, y upward.
int64_t vertical(const Layout_State *s, const Edr_Style_Context *style, const Anchor &a, int64_t originY) {
  int64_t topSum = 0, bottomSum = 0;
  ancestorMargins(style, &topSum, &bottomSum);
  const int64_t pageBottom = s->pageBox.y0 == INT32_MIN ? int64_t{s->pageBox.y1} - a.height : s->pageBox.y0;
  const int64_t pageHeight = int64_t{s->pageBox.y1} - pageBottom;
  const uint16_t anchor = valueOf(style, P::Edr_Style_PropertyType_WenaxImageAnchorVertical);
  int64_t y = originY;
  if (anchor == V::Edr_Style_PropertyValue_Page)
    y = -a.top;
  else if (anchor == V::Edr_Style_PropertyValue_Margin)
    y = -topSum - a.top;
  else if (anchor == V::Edr_Style_PropertyValue_Paragraph || anchor == V::Edr_Style_PropertyValue_Line ||
           anchor == V::Edr_Style_PropertyValue_Column)
    y = originY - a.top;
  const uint16_t position = valueOf(style, P::Edr_Style_PropertyType_WenaxImagePositionVertical);
  const Layout_PageDesc *d = s->pageDesc;
  const bool body = d != nullptr && d->bodyBottom < d->bodyTop;
  if (position == V::Edr_Style_PropertyValue_Center && pageHeight >= a.height) {
    if (anchor == V::Edr_Style_PropertyValue_Margin) {
      const int64_t m = body ? int64_t{d->bodyTop} + d->bodyBottom : bottomSum + pageBottom - topSum;
      y = (a.height + m) >> 1;
    } else if (anchor == V::Edr_Style_PropertyValue_Page) {
      y = (a.height + pageBottom) >> 1;
    }
  } else if (position == V::Edr_Style_PropertyValue_Bottom) {
    if (anchor == V::Edr_Style_PropertyValue_Margin)
      y = (body ? int64_t{d->bodyBottom} : bottomSum + pageBottom) + a.height;
    else if (anchor == V::Edr_Style_PropertyValue_Page)
      y = a.height + pageBottom;
  }
  return y;
}

// The box the text keeps out of: the object grown by its margins, opened on the side the text may not use.
BoundingBox exclusion(Layout_State *s, const Edr_Style_Context *style, uint16_t wrapping, int64_t x, int64_t y,
                      const Anchor &a) {
  BoundingBox box = {sat(x - lengthOf(style, P::Edr_Style_PropertyType_MarginLeft)),
                     sat(y - a.height - lengthOf(style, P::Edr_Style_PropertyType_MarginBottom)),
                     sat(x + a.width + lengthOf(style, P::Edr_Style_PropertyType_MarginRight)),
                     sat(y + lengthOf(style, P::Edr_Style_PropertyType_MarginTop))};
  if (wrapping == V::Edr_Style_PropertyValue_TopAndBottom) {
    const BoundingBox *area = Packer_getLayoutArea(s->packer);
    box.x0 = area->x0;
    box.x1 = area->x1;
    return box;
  }
  uint16_t side = valueOf(style, P::Edr_Style_PropertyType_WenaxTextWrappingType);
  if (side == V::Edr_Style_PropertyValue_LargestSide) {
    const int64_t leftRoom = int64_t{box.x0} - (int64_t{s->pageBox.x0} + s->current.contentLeft);
    const int64_t rightRoom = int64_t{s->pageBox.x1} - s->current.contentRight - box.x1;
    side = leftRoom >= rightRoom ? V::Edr_Style_PropertyValue_LeftSide : V::Edr_Style_PropertyValue_RightSide;
  }
  // Text keeps to the left of the object, or to its right.
  if (side == V::Edr_Style_PropertyValue_LeftSide) box.x1 = kPacker_PlaneEdge;
  if (side == V::Edr_Style_PropertyValue_RightSide) box.x0 = -kPacker_PlaneEdge;
  return box;
}

// Lays one wrapping group out at its anchor into a list of its own, then puts the list where its kind says.
long placeWrapped(Layout_State *s, const ObjInfo &item, uint16_t wrapping, int32_t originX, int32_t originY) {
  const Edr_Style_Context *style = item.style;
  Anchor a = {lengthOf(style, P::Edr_Style_PropertyType_Left),  lengthOf(style, P::Edr_Style_PropertyType_Right),
              lengthOf(style, P::Edr_Style_PropertyType_Top),   lengthOf(style, P::Edr_Style_PropertyType_Bottom),
              lengthOf(style, P::Edr_Style_PropertyType_Width), lengthOf(style, P::Edr_Style_PropertyType_Height)};
  if (Edr_getObjectType(item.object) == Edr_ObjectType_Style) {
    const Edr_Style_Property *p = Edr_getStyleData(item.object);
    if (p != nullptr && p->id == P::Edr_Style_PropertyType_Position &&
        p->value == V::Edr_Style_PropertyValue_Kind_PositionedOrigins) {
      a.left += p->data.position[0];
      a.top += p->data.position[1];
    }
  }
  const int32_t type = s->document != nullptr ? Edr_Internal_docType(s->document) : 0;
  const bool keepsNegativeTop =
      wrapping == V::Edr_Style_PropertyValue_Front ||
      (wrapping == V::Edr_Style_PropertyValue_Behind &&
       (type == edr_doctype::kWordml || type == edr_doctype::kPptml || type == edr_doctype::kSsml));
  if (a.top < 0 && !keepsNegativeTop) a.top = 0;
  int64_t x = horizontal(s, style, a, originX);
  int64_t y = vertical(s, style, a, originY);
  const bool painted = paintedKind(wrapping);
  if (!painted) {
    // Flowed objects stay on the page.
    if (x > int64_t{s->pageBox.x1} - a.width) x = int64_t{s->pageBox.x1} - a.width;
    if (x < s->pageBox.x0) x = s->pageBox.x0;
    if (y > s->pageBox.y1) y = s->pageBox.y1;
    if (s->pageBox.y0 != INT32_MIN && y - a.height < s->pageBox.y0) y = int64_t{s->pageBox.y0} + a.height;
  }

  Edr_Layout_List *own = Edr_Layout_List_create();
  if (own == nullptr) return layout_err::kNoMemory;
  Layout_Iter *content = nullptr;
  long err = Layout_Iter_create(&content, s, item.object, item.style, s->flowMode == kLayout_FlowPanorel);
  if (err != 0) {
    Edr_Layout_List_destroy(own);
    return err;
  }
  const BoundingBox keptExtent = s->extentBox;
  Edr_Layout_List *kept = s->list;
  s->list = own;
  Layout_State *handle = s;
  err = Layout_handlePositionedOrigins(&handle, content, item.style, sat(x), sat(-y), 1, 1);
  s->list = kept;
  Layout_Iter_destroy(content);
  if (err == 0) {
    if (wrapping == V::Edr_Style_PropertyValue_Behind) {
      Edr_Layout_List_foldZordering(own, edr_zorder::kBehindText, 0);
    } else if (wrapping == V::Edr_Style_PropertyValue_Front) {
      // In front of the text: above the flow layer, where a z-index of its own keeps its layer.
      Edr_Layout_List_foldZordering(own, edr_zorder::kFirstCss, 1);
    }
    err = Edr_Layout_List_concatenate(s->list, own);
  }
  if (err != 0) {
    Edr_Layout_List_destroyContent(own);
    Edr_Layout_List_destroy(own);
    return err;
  }
  Edr_Layout_List_destroy(own);
  if (painted) {
    s->extentBox = keptExtent;
    return 0;
  }
  if (s->packer == nullptr) return 0;
  const BoundingBox box = exclusion(s, style, wrapping, x, y, a);
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return 0;
  if (long placed = Packer_place(s->packer, &box); placed != 0) return placed;
  if (Packer_hasStartedNewLayoutArea(s->packer)) Layout_Box_invalidate(&s->extentBox);
  return 0;
}

}  // namespace

// Groups with no wrapping object strictly below them (a group may be one itself).
struct Layout_WrapFreeGroups {
  std::unordered_set<const Edr_Object *, std::hash<const Edr_Object *>, std::equal_to<const Edr_Object *>,
                     pal::Allocator<const Edr_Object *>>
      groups;
  std::vector<const Edr_Object *, pal::Allocator<const Edr_Object *>> walked;
  uint16_t treeChanges = 0;
};

void Layout_WrapFreeGroups_destroy(Layout_WrapFreeGroups *groups) {
  if (groups == nullptr) return;
  groups->~Layout_WrapFreeGroups();
  Pal_Mem_free(groups);
}

namespace {

struct WrapSearch {
  Layout_WrapFreeGroups *memo;
  const Edr_Object *top;
  int found;
  bool remember;
};

long wrapSearchPre(Edr *doc, Edr_Object *obj, int *stop, int *skip, void *data) {
  auto *w = static_cast<WrapSearch *>(data);
  if (obj != w->top) {
    Edr_isWrappingGroupCallback(doc, obj, stop, skip, &w->found);
    if (*stop) return 0;
    // Known to hold none below it: the group itself was all there was to look at.
    if (w->memo->groups.count(obj) != 0) {
      *skip = 1;
      return 0;
    }
  }
  if (w->remember) {
    try {
      w->memo->walked.push_back(obj);
    } catch (const std::bad_alloc &) {
      w->remember = false;
    }
  }
  return 0;
}

// Whether a group below this one (not the group itself) is a wrapping object. A search that finds none
// records every group it passed, whose own searches then end at once; without memory each searches alone.
bool hasWrappingBelow(Layout_State *state, Edr_Object *group) {
  Layout_Context *lc = state->layoutContext;
  if (lc != nullptr && lc->wrapFree == nullptr) {
    void *room = Pal_Mem_malloc(sizeof(Layout_WrapFreeGroups));
    if (room != nullptr) lc->wrapFree = new (room) Layout_WrapFreeGroups();
  }
  Layout_WrapFreeGroups *memo = lc != nullptr ? lc->wrapFree : nullptr;
  if (memo == nullptr || state->document == nullptr) return Edr_isWrappingGroup(group) != 0;
  const uint16_t changes = Edr_Internal_treeChangeCounter(state->document);
  if (memo->treeChanges != changes) {
    memo->groups.clear();
    memo->treeChanges = changes;
  }
  if (memo->groups.count(group) != 0) return false;
  memo->walked.clear();
  WrapSearch search{memo, group, 0, true};
  if (Edr_traverse(state->document, wrapSearchPre, nullptr, &search, 1, group) != 0)
    return Edr_isWrappingGroup(group) != 0;
  if (search.found == 0 && search.remember) {
    try {
      memo->groups.insert(memo->walked.begin(), memo->walked.end());
    } catch (const std::bad_alloc &) {
      memo->groups.clear();
    }
  }
  return search.found != 0;
}

}  // namespace

long Layout_handleWrappingObjects(Layout_State *state, Edr_Style_Context *style, Edr_Object *group, int32_t originX,
                                  int32_t originY, int32_t pass) {
  if (state == nullptr || group == nullptr || state->list == nullptr) return layout_err::kBadArgument;
  if (!hasWrappingBelow(state, group)) return 0;
  Layout_Iter *iter = nullptr;
  if (long err = Layout_Iter_create(&iter, state, group, style, state->flowMode == kLayout_FlowPanorel); err != 0)
    return err;
  Layout_Iter *keptIter = state->iterator;
  state->iterator = iter;
  Edr_Object *const placeholder = Edr_Iterator_wrappingPlaceholder();
  // The wrapping group met last: everything inside it was laid out with it.
  Edr_Object *inside = nullptr;
  long err = 0;
  for (;;) {
    // Items already handled leave the queue; the one taken stays there while its style is read.
    Layout_Iter_flushLine(iter);
    ObjInfo item{};
    if ((err = Layout_Iter_getNextObj(iter, &item)) != 0 || item.object == nullptr) break;
    if (item.object == placeholder || (inside != nullptr && Edr_Object_isAncestor(item.object, inside))) continue;
    const uint16_t wrapping = valueOf(item.style, P::Edr_Style_PropertyType_WenaxTextWrapping);
    if (!isWrappingKind(wrapping)) continue;
    inside = item.object;
    if (paintedKind(wrapping) != (pass == 0)) continue;
    if ((err = placeWrapped(state, item, wrapping, originX, originY)) != 0) break;
  }
  state->iterator = keptIter;
  Layout_Iter_destroy(iter);
  return err;
}
