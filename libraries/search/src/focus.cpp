// The focus highlight: moving the focus from one object to another, outlining the new one's laid-out items
// on the page that shows them, and the focus decorations' colours and bounds.
#include <algorithm>
#include <climits>
#include <vector>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/traverse.h"
#include "layout/notes.h"
#include "layout/pageflow.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "renderer/boxlist.h"
#include "search/decorations.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

// Moves the focus highlight of a document and recolours or measures the decorations that draw it.
// Setting a highlight first clears the old one, then walks the new object's laid-out items into a
// box list or a single path, turns that into an outline, and adds it as a decoration on the page
// where the first item was found. The focus fields in the visual data are shared and guarded by
// the focus mutex, which is let go before decorations are touched. A dry run uses the same
// gathering without marking items as focused.
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr uint32_t kFocusBit = edr_layout_flag::kEmphasis;
// The focus state is a small number packed into the item's flags: 1, 2 or 3 shifted into place.
// Focused (3) shares a bit with both other states, so compare the whole field, not one bit.
constexpr uint32_t kUndecided = 1u << edr_layout_flag::kFocusShift;
constexpr uint32_t kFocusable = 2u << edr_layout_flag::kFocusShift;
constexpr uint32_t kFocused = 3u << edr_layout_flag::kFocusShift;
constexpr int32_t kItemMargin = 1820;

uint32_t focusState(const Edr_Layout_StaticObject *item) { return item->flags & edr_layout_flag::kFocusMask; }
void setFocusState(Edr_Layout_StaticObject *item, uint32_t state) {
  item->flags = (item->flags & ~edr_layout_flag::kFocusMask) | state;
}

BoundingBox invalidBox() { return *BoundingBox_getMinInvalid(); }

// The top containers of a page: its root chain, groups walked into.
template <class Fn>
void forEachTopContainer(Edr_Layout_Page *page, Fn &&fn) {
  // Groups add their children to the end of the list while it is being walked. The loop therefore
  // goes by index, as growth of the vector would invalidate iterators.
  std::vector<DisplayCont *> pending;
  for (DisplayCont *c = page->root; c != nullptr; c = c->next) pending.push_back(c);
  for (size_t i = 0; i < pending.size(); i++) {
    DisplayCont *c = pending[i];
    if (c->kind == display_cont::kGroup) {
      for (DisplayCont *k = c->first.children; k != nullptr; k = k->next) pending.push_back(k);
    } else if (c->kind == display_cont::kObjects) {
      fn(c);
    }
  }
}

// Turns the object's focused items back to focusable.
long unfocusItem(void *, Edr_Layout_StaticObject *item, Edr *, DisplayCont *, int32_t, int32_t, uint32_t *) {
  // Items in other states stay as they are, so an undecided item is still decided by a later
  // gathering.
  if (focusState(item) == kFocused) setFocusState(item, kFocusable);
  return 0;
}

// What one walk over an object's items collects. The walk hands it to gatherItem as the user
// pointer, and outlineOf turns it into the outline and frees the list and any path left over.
struct Gather {
  WenaxContext *ctx;
  int mode;
  BoxList *boxes;
  Wasp_Path *path;  // the first path item's, in page coordinates
  // Set by the first item that comes with a container. Later items on other pages still add their
  // boxes, but the highlight goes on this first page.
  bool pageKnown;
  int32_t section, page;
  DisplayCont *container;
  // gatherItem returns 0 even on failure: it leaves the error here and sets a stop bit, so
  // outlineOf has to read this after the walk.
  long err;
};

// Adds one item to the gathering. x and y are added to the item's own offset to place it on the
// page. Most kinds give a box; a path item gives its shape, unless the navigation mode is 1.
long gatherItem(void *user, Edr_Layout_StaticObject *item, Edr *document, DisplayCont *container, int32_t x, int32_t y,
                uint32_t *stop) {
  auto *g = static_cast<Gather *>(user);
  // This has to come before the focusing step, which turns just focusable items into focused ones
  // and would pass over an undecided one.
  if (focusState(item) == kUndecided) Layout_Utils_setFocusability(document, item);
  if (!g->pageKnown && container != nullptr) {
    g->pageKnown = true;
    g->section = container->section;
    g->page = container->page;
    g->container = container;
  }
  const bool box = item->kind != LayoutObject_Path || Cde_getNavigationMode(g->ctx) == 1;
  if (box) {
    BoundingBox b = {item->box.x0 + x + item->offsetX - kItemMargin, item->box.y0 + y + item->offsetY - kItemMargin,
                     item->box.x1 + x + item->offsetX + kItemMargin, item->box.y1 + y + item->offsetY + kItemMargin};
    // The test uses the item's own box because the margin hides emptiness: an item of width 0
    // would come out 3640 wide.
    if (item->box.x0 < item->box.x1 && item->box.y0 < item->box.y1 &&
        (g->err = BoxList_addBoxWithDirection(g->boxes, item, b.x0, b.y0, b.x1, b.y1, 0)) != 0)
      *stop |= 2;
    return 0;
  }
  // Just the first path with a shape is kept; later ones are ignored.
  if (g->path == nullptr && item->u.path.path != nullptr) {
    Wasp_Path *copy = nullptr;
    if ((g->err = Wasp_Path_create(&copy, 0x10000)) != 0) {
      *stop |= 2;
      return 0;
    }
    // The transform is copied, so moving it to page coordinates leaves the item's own unchanged.
    Wasp_Transform t = item->transform != nullptr ? *item->transform : *Wasp_Transform_getId();
    Wasp_Transform_translate(&t, x + item->offsetX, y + item->offsetY);
    if ((g->err = Wasp_Path_transform(copy, item->u.path.path, &t)) != 0) {
      Wasp_Path_destroy(copy);
      *stop |= 2;
      return 0;
    }
    g->path = copy;
    // Path items are not in the box list, so the later pass over the boxes would miss this one; it
    // is marked here.
    if (g->mode == 0) setFocusState(item, kFocused);
  }
  return 0;
}

// Called for the boxes of the list, with the owner that was given when the box was added. Items
// that may not take the focus keep their state though their box is part of the outline.
long focusConnected(const BoundingBox *, void *owner, void *) {
  auto *item = static_cast<Edr_Layout_StaticObject *>(owner);
  if (item != nullptr && focusState(item) == kFocusable) setFocusState(item, kFocused);
  return 0;
}

// The outline of the object's items (mode 0 focuses them), with its bounds and the page showing them.
long outlineOf(WenaxContext *ctx, Edr *document, Edr_VisualData *visual, Edr_Object *object,
               Edr_Layout_StaticObject *owner, int mode, Wasp_Path **outline, BoundingBox *bounds, Gather *g) {
  *outline = nullptr;
  *bounds = invalidBox();
  *g = Gather{ctx, mode, nullptr, nullptr, false, 0, 0, nullptr, 0};
  if (BoxList_createList(&g->boxes) != 0) return kNoMemory;
  Layout_FindChildrenWalk walk = {visual->pages, gatherItem, g};
  long err = Edr_traverse(document, Layout_findChildrenCallback, nullptr, &walk, 0, object);
  // The traversal's own error comes first, then one that gatherItem left behind.
  if (err == 0) err = g->err;
  const bool used = g->boxes->used != 0;
  if (err == 0 && used) {
    // The list goes in by address, so g->boxes is read afresh afterwards. This step precedes both
    // focusing and the perimeter, so they work on the same final list.
    if (owner != nullptr) BoxList_ensureConnected(&g->boxes, owner);
    if (mode == 0) BoxList_iterate(g->boxes, focusConnected, nullptr);
    err = BoxList_findPerimeter(g->boxes, outline);
    if (err == 0 && *outline == nullptr) err = layout_decoration::kNothingToOutline;
    if (err == 0) BoxList_getBounds(g->boxes, bounds);
    // Boxes win over a path: if the object has both, the path is dropped and the outline comes
    // from the boxes alone.
    Wasp_Path_destroy(g->path);
    g->path = nullptr;
  } else if (err == 0 && g->path != nullptr) {
    *outline = g->path;
    // The path now belongs to the caller through *outline; clearing the field keeps the cleanup
    // below from freeing it.
    g->path = nullptr;
    err = Wasp_Path_getBoundingBox(ctx, *outline, nullptr, bounds);
  } else if (err == 0) {
    err = layout_decoration::kNothingToOutline;
  }
  Wasp_Path_destroy(g->path);
  g->path = nullptr;
  BoxList_destroyList(&g->boxes);
  // On error the caller gets a null outline and has none to free.
  if (err != 0) {
    Wasp_Path_destroy(*outline);
    *outline = nullptr;
  }
  return err;
}

}  // namespace

// Moves the highlight to the object, or just clears it when the object is null. The old focus is
// gone before the new one is tried, so a failure to outline or claim the new object leaves the
// document without a focus.
long Layout_Focus_addHighlight(WenaxContext *ctx, Edr *document, Edr_VisualData *visual, Edr_Object *object,
                               Edr_Layout_StaticObject *owner, int active) {
  if (document == nullptr || visual == nullptr) return kBadArgument;
  Pal_Thread_doMutexLock(&visual->focusMutex);
  // The stored handle moves to this local under the mutex, so a second thread cannot release it as
  // well. It is released once the old object's items have been reset.
  Edr_Object *old = visual->focusObject;
  visual->focusObject = nullptr;
  visual->focusArea = nullptr;
  visual->focusStrength = 0;
  visual->focusBox = invalidBox();
  visual->highlightBox = invalidBox();
  visual->focusPage = -1;
  Pal_Thread_doMutexUnlock(&visual->focusMutex);
  if (old != nullptr) {
    for (Edr_Layout_Page *p = visual->pages; p != nullptr; p = p->next)
      forEachTopContainer(p, [](DisplayCont *c) { Layout_removeFocus(c, 1); });
    Layout_FindChildrenWalk walk = {visual->pages, unfocusItem, nullptr};
    Edr_traverse(document, Layout_findChildrenCallback, nullptr, &walk, 0, old);
    Edr_Obj_releaseHandle(document, old);
  }
  if (object == nullptr) return 0;
  Wasp_Path *outline = nullptr;
  BoundingBox bounds{};
  Gather g{};
  long err = outlineOf(ctx, document, visual, object, owner, 0, &outline, &bounds, &g);
  if (err != 0) return err;
  int32_t position = 0;
  Edr_Layout_Page *page = visual->pages;
  // position counts pages from 0 along the list, so a match on the third page stores 2. Section
  // and page number must both agree.
  for (; page != nullptr && !(page->section == g.section && page->page == g.page); page = page->next) position++;
  if (page == nullptr || page->root == nullptr) {
    Wasp_Path_destroy(outline);
    return layout_decoration::kNothingToOutline;
  }
  Edr_Object *held = nullptr;
  if ((err = Edr_Obj_claimHandle(document, object, &held)) != 0) {
    Wasp_Path_destroy(outline);
    return err;
  }
  Pal_Thread_doMutexLock(&visual->focusMutex);
  visual->focusObject = held;
  visual->focusArea = owner;
  visual->focusStrength = active;
  visual->focusPage = position;
  visual->highlightBox = bounds;
  // The colours are copied under the mutex because they are used after it is released.
  const Edr_VisualData_Highlights h = visual->highlights;
  Pal_Thread_doMutexUnlock(&visual->focusMutex);
  // The decoration takes the container's lock, the focus mutex itself: it is made outside it.
  Edr_Display_Update target{document, page->section, page->page, invalidBox()};
  BoundingBox decorated = invalidBox();
  err = Layout_updateDecorations(ctx, &target, page->root, Wasp_Point{0, 0}, outline, &decorated,
                                 layout_decoration::kFocusOutlineWidth, active ? h.activeBorder : h.focusBorder, 1,
                                 active ? h.activeFill : h.focusFill, layout_decoration::kFocus);
  Pal_Thread_doMutexLock(&visual->focusMutex);
  // Another thread may have moved the focus while the mutex was free. Comparing with the held
  // object keeps this box from being stored for a different focus.
  if (visual->focusObject == held) visual->focusBox = decorated;
  Pal_Thread_doMutexUnlock(&visual->focusMutex);
  return err;
}

// Tells whether the object could be outlined, using mode 2 so that no item is marked focused.
// Undecided items still get their focusability settled. The box is written on success alone.
long Layout_Focus_checkFocusable(WenaxContext *ctx, Edr *document, Edr_VisualData *visual, Edr_Object *object,
                                 Edr_Layout_StaticObject *owner, BoundingBox *box) {
  if (document == nullptr || visual == nullptr || object == nullptr) return kBadArgument;
  Wasp_Path *outline = nullptr;
  BoundingBox bounds{};
  Gather g{};
  long err = outlineOf(ctx, document, visual, object, owner, 2, &outline, &bounds, &g);
  Wasp_Path_destroy(outline);
  if (err == 0 && box != nullptr) *box = bounds;
  return err;
}

// Recolours the existing focus decorations in place and queues a redraw of their area. It does not
// store the strength; the caller does that. Any value but 0 picks the active colours.
void Layout_FocusBox_setStrength(Edr_VisualData *visual, int32_t strength) {
  if (visual == nullptr) return;
  Pal_Thread_doMutexLock(&visual->focusMutex);
  const Edr_VisualData_Highlights h = visual->highlights;
  Pal_Thread_doMutexUnlock(&visual->focusMutex);
  const Edr_Style_Color outline = strength != 0 ? h.activeBorder : h.focusBorder;
  const Edr_Style_Color fill = strength != 0 ? h.activeFill : h.focusFill;
  for (Edr_Layout_Page *p = visual->pages; p != nullptr; p = p->next) {
    forEachTopContainer(p, [&](DisplayCont *c) {
      BoundingBox area = invalidBox();
      for (Edr_Layout_StaticObject *o = Edr_Layout_lockDecorations(c); o != nullptr; o = o->next) {
        if ((o->flags & kFocusBit) == 0 || o->kind != LayoutObject_Path) continue;
        o->u.path.fill.kind = edr_layout_fill::kSolid;
        // A focus decoration may be the stroked outline or the filled area; the stroked one takes
        // the border colour.
        o->u.path.fill.value.colour = o->u.path.attrs != nullptr && o->u.path.attrs->stroked ? outline : fill;
        BoundingBox b;
        BoundingBox_offset2(&o->box, o->offsetX, o->offsetY, &b);
        BoundingBox_join(&area, &b);
      }
      Edr_Layout_unlockDecorations(c);
      // The area stays invalid when the container holds no focus decoration, and then no redraw is
      // queued. Queuing comes after the decorations are unlocked.
      if (area.x0 < area.x1 && area.y0 < area.y1) {
        Edr_Display_Update target{c->document, c->section, c->page, area};
        Layout_Display_queueUpdate(&target, 0, 0);
      }
    });
  }
}

// Grows the box by the focus decorations of the containers and of groups below them. The caller
// has to set the box first: an inverted one to start afresh, or a valid one to extend.
void Layout_FocusBox_getBBox(DisplayCont *containers, BoundingBox *box) {
  if (box == nullptr) return;
  for (DisplayCont *c = containers; c != nullptr; c = c->next) {
    if (c->kind == display_cont::kGroup) {
      Layout_FocusBox_getBBox(c->first.children, box);
      continue;
    }
    if (c->kind != display_cont::kObjects) continue;
    for (Edr_Layout_StaticObject *o = Edr_Layout_lockDecorations(c); o != nullptr; o = o->next) {
      if ((o->flags & kFocusBit) == 0) continue;
      BoundingBox b;
      BoundingBox_offset2(&o->box, o->offsetX, o->offsetY, &b);
      // An inverted box means nothing has been found yet, so the first decoration replaces it
      // instead of being joined to it.
      if (box->x0 > box->x1 || box->y0 > box->y1)
        *box = b;
      else
        BoundingBox_join(box, &b);
    }
    Edr_Layout_unlockDecorations(c);
  }
}
