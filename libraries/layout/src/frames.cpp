// Framesets: each frame's view becomes a display container at its place in the set, and nested documents
// draw the frame's border around it; nested sets are laid out where they stand in their parent.
#include "layout/frames.h"

#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/block.h"
#include "layout/box.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/packer.h"
#include "layout/style.h"
#include "layout/utils.h"
#include "layout/walk.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "pal/thread.h"
#include "wasp/transform.h"

namespace {

using V = Edr_Style_PropertyValue;

// The standard colour that draws nothing: the frame's box has borders only.
constexpr int kStandardTransparent = 17;
// Frames are drawn in the display list's ordinary flow layer.
constexpr int32_t kFlowZOrder = 3;

int32_t clamp32(int64_t v) { return pal::saturate32(v); }

bool isGroup(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

Edr_Object *firstChild(Edr_Object *group) {
  Edr_GroupData *g = isGroup(group) ? Edr_getGroupData(group) : nullptr;
  return g != nullptr ? g->firstChild : nullptr;
}

bool isFrameset(uint16_t display) {
  return display == V::Edr_Style_PropertyValue_WenaxFramesVertical ||
         display == V::Edr_Style_PropertyValue_WenaxFramesHorizontal;
}

void joinObject(BoundingBox *box, const Edr_Layout_StaticObject *o) {
  BoundingBox b = {clamp32(int64_t{o->box.x0} + o->offsetX), clamp32(int64_t{o->box.y0} + o->offsetY),
                   clamp32(int64_t{o->box.x1} + o->offsetX), clamp32(int64_t{o->box.y1} + o->offsetY)};
  Layout_Box_join(box, &b);
}

// The frame's border: a Box of the view's size and the border's width on each side, drawing only the border.
long addFrameBox(Layout_State *s, Edr_Object *frame, Edr_Style_Context *style, const Layout_BorderSide &border,
                 int32_t x, int32_t y, int32_t w, int32_t h) {
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(s, LayoutObject_Box, frame, style, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  int32_t b = border.width;
  o->box = {0, 0, clamp32(int64_t{w} + 2 * int64_t{b}), clamp32(int64_t{h} + 2 * int64_t{b})};
  o->offsetX = x;
  o->offsetY = clamp32(int64_t{y} - 2 * int64_t{b} - h);
  Edr_Layout_BoxAttrs &a = o->u.box;
  a.left = a.top = a.bottom = a.right = border;
  a.fill.kind = 1;
  Edr_Style_setStandardColor(&a.fill.value.colour, kStandardTransparent);
  joinObject(&s->extentBox, o);
  if (s->list == nullptr) {
    Edr_Layout_StaticObject_destroy(o);
    return 0;
  }
  Edr_Layout_List_setZorder(s->list, kFlowZOrder);
  Edr_Layout_storeObject(s, s->list, o, 0);
  return 0;
}

// One frame: a container for its view at (x, y), scaled down to what is left of the page width outside paged
// layout; the frame's extent (view plus border on both sides) comes back in w and h.
long placeFrame(Layout_State *s, Edr_Object *frame, Edr_Object *view, Edr_Style_Context *style,
                const Layout_BorderSide &border, int32_t x, int32_t y, int32_t *w, int32_t *h) {
  int32_t b = border.width;
  Layout_getViewSize(view, w, h);
  Wasp_Transform *transform = nullptr;
  if (s->flowMode != kLayout_FlowPaged) {
    int64_t left = int64_t{s->pageBox.x1} - x;
    if (left < *w) {
      static const Wasp_Transform kIdentity = {0x10000, 0, 0, 0x10000, 0, 0};
      if (long err = Wasp_Transform_dup(&kIdentity, &transform); err != 0) return err;
      Layout_scaleToWidth(clamp32(left), w, h, transform);
    }
  }
  DisplayCont_Header header{};
  header.document = s->document;
  header.section = s->pageDesc != nullptr ? s->pageDesc->section : 0;
  header.page = s->pageDesc != nullptr ? s->pageDesc->page : 0;
  header.box = {clamp32(int64_t{x} + b), clamp32(int64_t{y} - b - *h), clamp32(int64_t{x} + b + *w),
                clamp32(int64_t{y} - b)};
  DisplayCont *c = nullptr;
  if (long err = Layout_Container_create(&c, &header, view); err != 0) {
    Pal_Mem_free(transform);
    return err;
  }
  c->transform = transform;
  if (s->rootContainer != nullptr) {
    c->next = s->rootContainer->next;
    s->rootContainer->next = c;
    Layout_Box_join(&s->extentBox, &header.box);
  } else {
    DisplayCont_destroy(c);
  }
  if (s->document != nullptr && !Edr_Internal_isRootDocument(s->document))
    if (long err = addFrameBox(s, frame, style, border, x, y, *w, *h); err != 0) return err;
  *w = clamp32(int64_t{*w} + 2 * int64_t{b});
  *h = clamp32(int64_t{*h} + 2 * int64_t{b});
  return 0;
}

long processFramesHook(Layout_State **state, const ObjInfo *item, Margin *) {
  Layout_State *s = *state;
  BoundingBox *area = nullptr;
  int32_t x = s->pageBox.x0, y = s->pageBox.y1;
  if (s->packer != nullptr && Packer_firstFreeArea(s->packer, &area, kPacker_TopLeft) != nullptr) {
    x = area->x0;
    y = area->y1;
  }
  int32_t width = 0, height = 0;
  uint16_t display = Edr_Style_getProperty(item->style, Edr_Style_PropertyType_Display, nullptr, nullptr);
  long err = Layout_processFrames(s, item->style, item->object, display, x, y, &width, &height, 0);
  if (err != 0 || height <= 0 || s->packer == nullptr) return err;
  // The set takes its band of the flow: what follows starts below it.
  BoundingBox band = {area != nullptr ? area->x0 : x, clamp32(int64_t{y} - height),
                      area != nullptr ? area->x1 : clamp32(int64_t{x} + width), y};
  err = Packer_place(s->packer, &band);
  if (band.y0 < s->minExtent) s->minExtent = band.y0;
  return err;
}

}  // namespace

long Layout_processFrames(Layout_State *state, Edr_Style_Context *style, Edr_Object *frameset, uint16_t display,
                          int32_t x, int32_t y, int32_t *width, int32_t *height, int32_t depth) {
  *width = 0;
  *height = 0;
  if (state == nullptr || frameset == nullptr) return layout_err::kBadArgument;
  Layout_State *s = state;
  // Sets nested deeper than the stack allows are skipped, and the host is told.
  if (!Pal_Thread_stackSafe(s->engine, Pal_Thread_self()))
    return Edr_Event_dispatchInfo(s->document, kLayout_InfoBlockSkipped, 0);
  const bool sideBySide = display == V::Edr_Style_PropertyValue_WenaxFramesHorizontal && s->flowMode == kLayout_FlowPaged;
  int32_t runX = x, runY = y, cross = 0;
  for (Edr_Object *child = firstChild(frameset); child != nullptr; child = child->next) {
    if (!isGroup(child)) continue;
    Edr_Style_Context *ctx = nullptr;
    if (long err = Edr_Style_Context_create(s->document, &ctx, style, child); err != 0) return err;
    Layout_BorderSide border{};
    Layout_setOneBorder(&border, ctx, Edr_Style_PropertyType_BorderTopStyle);
    if (border.width < 0) border.width = 0;
    uint16_t childDisplay = Edr_Style_getProperty(ctx, Edr_Style_PropertyType_Display, nullptr, nullptr);
    long err = 0;
    int32_t w = 0, h = 0;
    bool placed = false;
    if (isFrameset(childDisplay)) {
      err = Layout_processFrames(s, ctx, child, childDisplay, runX, runY, &w, &h, depth + 1);
      placed = true;
    } else {
      Edr_Object *view = firstChild(child);
      if (view != nullptr && Edr_getObjectType(view) == Edr_ObjectType_View) {
        if (s->flowMode == kLayout_FlowPanorel) {
          Layout_Hooks *hk = Layout_getHooks();
          if (hk->processViewPanorel != nullptr) err = hk->processViewPanorel(s, view, s->inlineList);
        } else {
          err = placeFrame(s, child, view, ctx, border, runX, runY, &w, &h);
          placed = true;
        }
      }
    }
    Edr_Style_Context_destroy(ctx);
    if (err != 0) return err;
    if (!placed) continue;
    if (sideBySide) {
      runX = clamp32(int64_t{runX} + w);
      if (h > cross) cross = h;
    } else {
      runY = clamp32(int64_t{runY} - h);
      if (w > cross) cross = w;
    }
  }
  if (sideBySide) {
    *width = clamp32(int64_t{runX} - x);
    *height = cross;
  } else {
    *width = cross;
    *height = clamp32(int64_t{y} - runY);
  }
  return 0;
}

int Layout_hasFrameData(Layout_State *, Edr_Object *frameset) {
  // Walked without recursion: a deep nest of sets cannot use up the stack here.
  Edr_Object *o = firstChild(frameset);
  while (o != nullptr) {
    Edr_Object *first = firstChild(o);
    if (first != nullptr && Edr_getObjectType(first) == Edr_ObjectType_View) return 1;
    if (first != nullptr && isGroup(first)) {
      o = first;
      continue;
    }
    while (o != nullptr && o != frameset && o->next == nullptr) o = o->parent;
    if (o == nullptr || o == frameset) break;
    o = o->next;
  }
  return 0;
}

void Layout_installFrames(void) {
  Layout_Hooks *h = Layout_getHooks();
  h->processFrames = processFramesHook;
  h->hasFrameData = Layout_hasFrameData;
}
