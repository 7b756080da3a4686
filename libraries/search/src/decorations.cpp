// Page decorations (selection, comment and search marks, the focus highlight), focus moves, and the
// look-ups of where a model object was laid out.
#include "search/decorations.h"
#include "search/focus.h"

#include <climits>
#include <cstring>
#include <vector>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/cde.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/services.h"
#include "edr/traverse.h"
#include "image/image.h"
#include "layout/animation.h"
#include "layout/context.h"
#include "layout/notes.h"
#include "layout/pageflow.h"
#include "layout/paths.h"
#include "layoutstore/container.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "renderer/boxlist.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr uint8_t kFocusBit = edr_layout_flag::kEmphasis;  // bit 1 of the flags byte
constexpr int32_t kOutlineMitre = 182000;
constexpr int32_t kOutlineTriangleWidth = 9100;
constexpr int32_t kOutlineTriangleLength = 18200;

bool isFocusDecoration(const Edr_Layout_StaticObject *o) { return (o->flags & kFocusBit) != 0; }

// Unions start from the minimal invalid box, which joins as nothing.
BoundingBox invalidBox() { return *BoundingBox_getMinInvalid(); }
bool validBox(const BoundingBox &b) { return b.x0 <= b.x1 && b.y0 <= b.y1; }
void joinBox(BoundingBox *into, const BoundingBox &b) { BoundingBox_join(into, &b); }
BoundingBox moved(const BoundingBox &b, int32_t dx, int32_t dy) {
  BoundingBox out;
  BoundingBox_offset2(&b, dx, dy, &out);
  return out;
}
BoundingBox grown(const BoundingBox &b, int32_t by) { return BoundingBox{b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by}; }

// The record is made on first use: the list, and the limit points and boxes of both sets unset.
Edr_Layout_Decorations *recordOf(DisplayCont *c) {
  // Called with the decorations locked, since it may attach a new record to the container. INT_MIN
  // marks a point as unset, as 0 could be a real position. On lack of memory the container is
  // unchanged.
  if (c->decorations != nullptr) return c->decorations;
  auto *d = static_cast<Edr_Layout_Decorations *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_Decorations)));
  if (d == nullptr) return nullptr;
  for (int i = 0; i < 2; i++) {
    d->start[i] = d->end[i] = Wasp_Point{INT_MIN, INT_MIN};
    d->bounds[i] = invalidBox();
    d->attach[i] = Wasp_Point{0, 0};
  }
  c->decorations = d;
  return d;
}

// Expects the caller to hold the decorations lock. A record that still has items stays.
void freeEmptyRecord(DisplayCont *c) {
  if (c->decorations != nullptr && c->decorations->list == nullptr) {
    Pal_Mem_free(c->decorations);
    c->decorations = nullptr;
  }
}

// Under the even-odd rule an area the path encloses twice is left unfilled. A null result is
// turned into kNoMemory by makeObject.
LayoutPathAttrs *fillAttrs() {
  auto *a = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
  if (a != nullptr) a->paint.fill.evenOdd = 1;
  return a;
}

LayoutPathAttrs *outlineAttrs(int32_t width) {
  auto *a = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
  if (a == nullptr) return nullptr;
  a->stroked = 1;
  a->paint.stroke.flags = 0;
  a->paint.stroke.width = width;
  a->paint.stroke.mitreLimit = kOutlineMitre;
  a->paint.stroke.triangleHalfWidth = kOutlineTriangleWidth;
  a->paint.stroke.triangleLength = kOutlineTriangleLength;
  a->paint.stroke.dash = nullptr;
  return a;
}

// One decoration object of the path in the colour, owning nothing of the path yet.
long makeObject(WenaxContext *ctx, Wasp_Path *path, LayoutPathAttrs *attrs, Edr_Style_Color colour, bool focus,
                Wasp_Point origin, Edr_Layout_StaticObject **out) {
  *out = nullptr;
  if (attrs == nullptr) return kNoMemory;
  long err = Layout_PathObject_create(nullptr, ctx, out, path, nullptr, nullptr, attrs, nullptr, colour);
  // The attributes pass to the object only once it is made, so a failed creation frees them here.
  // The path is left to the caller.
  if (err != 0) {
    LayoutPathAttrs_destroy(attrs);
    return err;
  }
  if (*out == nullptr) return kNoMemory;
  if (focus) (*out)->flags |= kFocusBit;
  (*out)->offsetX = origin.x;
  (*out)->offsetY = origin.y;
  return 0;
}

// Compares focus, origin and the path's bounds, but neither colour nor the path's points. A mark
// redrawn in another colour therefore replaces the old one, and the fill and outline of one path
// match together. A path whose box cannot be had never matches.
bool sameDecoration(WenaxContext *ctx, const Edr_Layout_StaticObject *o, bool focus, const BoundingBox &bounds,
                    Wasp_Point origin) {
  if (o->kind != LayoutObject_Path || isFocusDecoration(o) != focus || o->u.path.path == nullptr) return false;
  if (o->offsetX != origin.x || o->offsetY != origin.y) return false;
  BoundingBox b{};
  if (Wasp_Path_getRawBoundingBox(ctx, o->u.path.path, &b) != 0) return false;
  return b.x0 == bounds.x0 && b.y0 == bounds.y0 && b.x1 == bounds.x1 && b.y1 == bounds.y1;
}

}  // namespace

// Takes over the path whatever the outcome: a new object ends up owning it, or it is destroyed.
// The new objects are made before the lock is taken, the list is changed under it, and replaced
// objects are destroyed and the redraw reported after it is released.
long Layout_updateDecorations(WenaxContext *ctx, Edr_Display_Update *target, DisplayCont *container, Wasp_Point origin,
                              Wasp_Path *path, BoundingBox *box, int32_t outlineWidth, Edr_Style_Color outlineColour,
                              int fill, Edr_Style_Color fillColour, uint32_t flags) {
  if (target == nullptr || container == nullptr || path == nullptr) {
    Wasp_Path_destroy(path);
    return kBadArgument;
  }
  const bool focus = (flags & layout_decoration::kFocus) != 0;
  Edr_Layout_StaticObject *fillObject = nullptr, *outline = nullptr;
  long err = 0;
  if (fill) err = makeObject(ctx, path, fillAttrs(), fillColour, focus, origin, &fillObject);
  // A width below 1 means no outline. Asking for neither fill nor outline ends in kNoMemory as
  // well.
  if (err == 0 && outlineWidth >= 1) err = makeObject(ctx, path, outlineAttrs(outlineWidth), outlineColour, focus, origin, &outline);
  if (err == 0 && fillObject == nullptr && outline == nullptr) err = kNoMemory;
  // No object owns the path yet, so it is destroyed once, on its own.
  if (err != 0) {
    Edr_Layout_StaticObject_destroy(fillObject);
    Edr_Layout_StaticObject_destroy(outline);
    Wasp_Path_destroy(path);
    return err;
  }
  // The fill and the outline share one path, so only one of them may free it: the outline when
  // there is one, else the fill.
  Edr_Layout_StaticObject *owner = outline != nullptr ? outline : fillObject;
  owner->u.path.ownsPath = 1;
  BoundingBox raw{};
  // Replacing rests on comparing bounds, so when the new path's box cannot be had the decoration
  // is added beside the old ones.
  const bool replace = (flags & layout_decoration::kReplace) != 0 && Wasp_Path_getRawBoundingBox(ctx, path, &raw) == 0;
  Edr_Layout_StaticObject *removed = nullptr;
  Edr_Layout_lockDecorations(container);
  if (replace && container->decorations != nullptr) {
    // link is the address of the pointer leading to the current item, so the head and later items
    // are unlinked alike. It moves on only past items that stay; after a removal it already leads
    // to the next one.
    Edr_Layout_StaticObject **link = &container->decorations->list;
    while (*link != nullptr) {
      Edr_Layout_StaticObject *o = *link;
      if (sameDecoration(ctx, o, focus, raw, origin)) {
        *link = o->next;
        o->next = removed;
        removed = o;
      } else {
        link = &o->next;
      }
    }
    freeEmptyRecord(container);
  }
  // Makes the record anew if removing the last old item has just freed it.
  Edr_Layout_Decorations *record = recordOf(container);
  if (record != nullptr) {
    // New decorations go to the front, the fill before the outline.
    Edr_Layout_StaticObject *first = fillObject != nullptr ? fillObject : outline;
    if (fillObject != nullptr && outline != nullptr) fillObject->next = outline;
    Edr_Layout_StaticObject *last = outline != nullptr ? outline : fillObject;
    last->next = record->list;
    record->list = first;
  }
  Edr_Layout_unlockDecorations(container);
  while (removed != nullptr) {
    Edr_Layout_StaticObject *next = removed->next;
    removed->next = nullptr;
    Edr_Layout_StaticObject_destroy(removed);
    removed = next;
  }
  if (record == nullptr) {
    // With both objects made, the fill only borrows the path, so it goes before the owner that
    // frees it. With a single object this first call gets null.
    Edr_Layout_StaticObject_destroy(fillObject != nullptr && outline != nullptr ? fillObject : nullptr);
    Edr_Layout_StaticObject_destroy(owner);
    return kNoMemory;
  }
  // The object's box is relative to its origin: a box from 0,0 to 10,10 at origin 100,50 is
  // reported as 100,50 to 110,60.
  target->box = moved(owner->box, origin.x, origin.y);
  if (box != nullptr) *box = target->box;
  // A page of -1 asks for no redraw; the box has been handed back by then.
  if (target->page == -1) return 0;
  // Nobody listening for redraws leaves the decoration made: that is no failure of decorating.
  long reported = Edr_Display_movieFrameUpdate(target, 0, 0);
  return reported == edr_display::kNoFunction ? 0 : reported;
}

// Nonzero removes the focus decorations, zero removes the others. Items are unlinked under the
// lock and destroyed after it, and the area they covered is reported in a single redraw.
void Layout_removeFocus(DisplayCont *container, int focus) {
  if (container == nullptr) return;
  Edr_Layout_StaticObject *removed = nullptr;
  Edr_Layout_lockDecorations(container);
  if (container->decorations != nullptr) {
    Edr_Layout_StaticObject **link = &container->decorations->list;
    while (*link != nullptr) {
      Edr_Layout_StaticObject *o = *link;
      if (isFocusDecoration(o) == (focus != 0)) {
        *link = o->next;
        o->next = removed;
        removed = o;
      } else {
        link = &o->next;
      }
    }
    freeEmptyRecord(container);
  }
  Edr_Layout_unlockDecorations(container);
  if (removed == nullptr) return;
  BoundingBox area = invalidBox();
  while (removed != nullptr) {
    Edr_Layout_StaticObject *next = removed->next;
    // The box has to be read before the item is destroyed.
    joinBox(&area, moved(removed->box, removed->offsetX, removed->offsetY));
    removed->next = nullptr;
    Edr_Layout_StaticObject_destroy(removed);
    removed = next;
  }
  if (!validBox(area)) return;
  Edr_Display_Update target{container->document, container->section, container->page,
                            grown(area, layout_decoration::kRemovalMargin)};
  Edr_Display_movieFrameUpdate(&target, 0, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Walks over the laid-out items of a model subtree.

namespace {

// Excluded items never stand for their object in the item walks below. A null object would match
// items that have no model object.
bool represents(const Edr_Layout_StaticObject *item, const Edr_Object *object) {
  return item->object == object && (item->flags & layout_decoration::kExcluded) == 0;
}

struct ChildItems {
  Layout_FindChildrenWalk *walk;
  Edr *document;
  Edr_Object *object;
  uint32_t stop;
  long err;
};

long childItem(Edr_Layout_StaticObject *item, void *user, Edr_Layout_Page *, DisplayCont *container, int32_t x,
               int32_t y, uint32_t *flags) {
  auto *c = static_cast<ChildItems *>(user);
  if (!represents(item, c->object)) return 0;
  // Either stop bit ends the page walk for this object; Layout_findChildrenCallback then tells
  // them apart.
  long err = c->walk->callback(c->walk->user, item, c->document, container, x, y, &c->stop);
  if (err != 0 || (c->stop & 3) != 0) *flags |= edr_walk::kStop;
  return err;
}

}  // namespace

// Walks the whole page list for one model object, so the cost of a traversal grows with objects
// times pages. The callback's stop bits are translated afterwards: 1 sets skip, 2 sets stop and 3
// sets both. Without a callback or pages it does nothing and succeeds.
long Layout_findChildrenCallback(Edr *document, Edr_Object *object, int *stop, int *skip, void *walk) {
  auto *w = static_cast<Layout_FindChildrenWalk *>(walk);
  if (w == nullptr || w->callback == nullptr || w->pages == nullptr) return 0;
  ChildItems c = {w, document, object, 0, 0};
  uint32_t flags = 0;
  long err = Edr_Visual_traverseStaticObjsInPageList(w->pages, childItem, &c, &flags);
  if (c.stop & 1) *skip = 1;
  if (c.stop & 2) *stop = 1;
  return err;
}

namespace {

struct Representations {
  Edr_Object *object;
  Layout_VisualRepresentationFn callback;
  void *user;
  int all;
  int found;
};

long representation(Edr_Layout_StaticObject *item, void *user, Edr_Layout_Page *, DisplayCont *, int32_t x, int32_t y,
                    uint32_t *flags) {
  auto *r = static_cast<Representations *>(user);
  if (!represents(item, r->object)) return 0;
  // Set before the callback runs, so it holds even when the callback fails.
  r->found = 1;
  uint32_t stop = 0;
  long err = r->callback(item, x, y, r->user, r->object, &stop);
  // Without all, the first item ends the walk; with it, the walk goes on until the callback sets
  // bit 0 of stop or fails.
  if (err != 0 || (stop & 1) || !r->all) *flags |= edr_walk::kStop;
  return err;
}

}  // namespace

// found is cleared before the arguments are checked and written after a failed walk too, so it can
// be read whatever is returned.
long Edr_Layout_applyToContainerVisualRepresentation(Edr_Layout_Page *page, DisplayCont *container,
                                                     Edr_Object *object, Layout_VisualRepresentationFn callback,
                                                     void *user, int *found, int all) {
  if (found != nullptr) *found = 0;
  if (container == nullptr || callback == nullptr) return kBadArgument;
  Representations r = {object, callback, user, all, 0};
  uint32_t flags = 0;
  long err = Edr_Visual_traverseStaticObjsInContainer(page, container, representation, &r, &flags);
  if (found != nullptr) *found = r.found;
  return err;
}

long Edr_Layout_applyToPageVisualRepresentation(Edr_Layout_Page *page, Edr_Object *object,
                                                Layout_VisualRepresentationFn callback, void *user, int *found,
                                                int all) {
  if (found != nullptr) *found = 0;
  if (page == nullptr || callback == nullptr) return kBadArgument;
  Representations r = {object, callback, user, all, 0};
  uint32_t flags = 0;
  // A pan-and-zoom page is walked through its tabular structure.
  long err = Edr_Visual_traverseStaticObjsInSinglePage(page, representation, &r, &flags);
  if (found != nullptr) *found = r.found;
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Bounds and positions.

namespace {

struct Bounds {
  BoundingBox box;
  int32_t section;
  int32_t page;
};

// Leaves the stop argument alone, so the box takes in the items of the whole subtree, also across
// pages. The item's own offset comes on top of the position the walk gives.
long joinItem(void *user, Edr_Layout_StaticObject *item, Edr *, DisplayCont *container, int32_t x, int32_t y,
              uint32_t *) {
  auto *b = static_cast<Bounds *>(user);
  joinBox(&b->box, moved(item->box, x + item->offsetX, y + item->offsetY));
  if (container != nullptr) {
    if (container->section < b->section) b->section = container->section;
    if (container->page < b->page) b->page = container->page;
  }
  return 0;
}

Edr *documentOfPages(Edr_Layout_Page *pages) {
  return pages != nullptr && pages->root != nullptr ? pages->root->document : nullptr;
}

}  // namespace

// Joins the boxes of the items laid out for the object and those below it in the model. Finding
// nothing is no error: the box stays invalid and the index is -1.
long Layout_getBoundsBox(Edr_Layout_Page *pages, Edr_Object *object, BoundingBox *box, int32_t *pageIndex) {
  if (box == nullptr || pageIndex == nullptr) return kBadArgument;
  Bounds b = {invalidBox(), INT32_MAX, INT32_MAX};
  *box = b.box;
  *pageIndex = INT32_MAX;
  Edr *document = documentOfPages(pages);
  if (document == nullptr || object == nullptr) {
    *pageIndex = -1;
    return 0;
  }
  Layout_FindChildrenWalk walk = {pages, joinItem, &b};
  long err = Edr_traverse(document, Layout_findChildrenCallback, nullptr, &walk, 0, object);
  *box = b.box;
  if (b.section == INT32_MAX || b.page == INT32_MAX) {
    *pageIndex = -1;
    return err;
  }
  // Page keys count within a section, so the pages of earlier sections are added. With 3 pages in
  // section 0, page key 2 in section 1 gives index 5.
  int32_t before = 0;
  for (Edr_Layout_Page *p = pages; p != nullptr; p = p->next)
    if (p->section < b.section) before++;
  *pageIndex = b.page + before;
  return err;
}

// Looks for a view container of the object rather than laid-out items, and takes the first page
// that has one. The box is the container's own, with no offset added. Not finding one still
// returns 0, with an invalid box and index -1.
long Layout_getBoundsBoxView(Edr_Layout_Page *pages, Edr_Object *object, BoundingBox *box, int32_t *pageIndex) {
  if (box == nullptr || pageIndex == nullptr) return kBadArgument;
  *box = invalidBox();
  *pageIndex = -1;
  int32_t position = 0;
  for (Edr_Layout_Page *p = pages; p != nullptr; p = p->next, position++) {
    // A stack takes the place of recursion into nested groups. The container pushed last is looked
    // at first, which matters only if a page has several views of the object.
    std::vector<DisplayCont *> pending;
    for (DisplayCont *c = p->root; c != nullptr; c = c->next) pending.push_back(c);
    while (!pending.empty()) {
      DisplayCont *c = pending.back();
      pending.pop_back();
      // What first holds depends on kind, so kind is tested before view or children is read.
      if (c->kind == display_cont::kView && c->first.view == object) {
        *box = c->box;
        *pageIndex = position;
        return 0;
      }
      if (c->kind == display_cont::kGroup)
        for (DisplayCont *k = c->first.children; k != nullptr; k = k->next) pending.push_back(k);
    }
  }
  return 0;
}

namespace {

// Turns 65536 units into 96 pixels, adding half a pixel before the division: 341 units give 0 and
// 342 give 1. The product needs 64 bits, as 32 would overflow above about 22 million units.
int32_t toPixels(int64_t v) { return static_cast<int32_t>((v * 96 + 0x8000) / 65536); }

struct FirstItem {
  Edr_Object *object;
  Edr_Layout_StaticObject *item;
  DisplayCont *container;
  int32_t x, y;
};

long firstItem(Edr_Layout_StaticObject *item, void *user, Edr_Layout_Page *, DisplayCont *container, int32_t x,
               int32_t y, uint32_t *flags) {
  auto *f = static_cast<FirstItem *>(user);
  if (!represents(item, f->object)) return 0;
  *f = FirstItem{f->object, item, container, x, y};
  *flags |= edr_walk::kStop;
  return 0;
}

}  // namespace

// Measures only the first item laid out for the object, where Layout_getBoundsBox joins them all.
// Each output may be null. They are zeroed before anything else, so an object that is not laid out
// returns 0 with zeros.
long Edr_Obj_getLayoutPosition(Edr *document, Edr_Object *object, int32_t *x, int32_t *y, int32_t *width,
                               int32_t *height, int32_t *pageIndex) {
  for (int32_t *out : {x, y, width, height, pageIndex})
    if (out != nullptr) *out = 0;
  if (document == nullptr || object == nullptr) return kBadArgument;
  // The document is locked before its visual data and unlocked after it, the order
  // Layout_queueObjectUpdate keeps too.
  long err = Edr_readLockDocument(document);
  if (err != 0) return err;
  err = Edr_readLockVisualData(document);
  if (err == 0) {
    Edr_VisualData *v = nullptr;
    Edr_getVisualData(document, &v);
    int32_t position = 0;
    for (Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr; p != nullptr; p = p->next, position++) {
      FirstItem f = {object, nullptr, nullptr, 0, 0};
      uint32_t flags = 0;
      if ((err = Edr_Visual_traverseStaticObjsInSinglePage(p, firstItem, &f, &flags)) != 0) break;
      if (f.item == nullptr) continue;
      const BoundingBox b = moved(f.item->box, f.x + f.item->offsetX, f.y + f.item->offsetY);
      if (x != nullptr) *x = toPixels(b.x0);
      // Layout y grows upwards and the result downwards, so the top edge y1 is negated: a y1 of
      // -65536 gives 96. Widening to 64 bits keeps the negation, and the differences below, from
      // overflowing.
      if (y != nullptr) *y = toPixels(-int64_t{b.y1});
      if (width != nullptr) *width = toPixels(int64_t{b.x1} - b.x0);
      if (height != nullptr) *height = toPixels(int64_t{b.y1} - b.y0);
      if (pageIndex != nullptr) *pageIndex = position;
      break;
    }
    Edr_readUnlockVisualData(document);
  }
  Edr_readUnlockDocument(document);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Redrawing an object where it is shown.

namespace {

struct Update {
  WenaxContext *ctx;
  Edr_Object *object;
  int refresh;
  bool found;
  Edr_Display_Update target;
};

// Whether an image item still shows its image as laid out: its size and display resolution unchanged.
bool imageUnchanged(const Edr_Layout_StaticObject *item) {
  // An image that is missing or gives no information counts as unchanged, so its item is still
  // redrawn. A display resolution that cannot be read is taken as the one laid out.
  Image *image = item->u.imageUrl.image;
  if (image == nullptr) return true;
  Image_Info info{};
  if (Image_getInfo(image, &info, nullptr, nullptr) != 0) return true;
  int32_t resolution = 0;
  if (Image_getDispRes(image, &resolution) != 0) resolution = item->u.imageUrl.resolution;
  return static_cast<int32_t>(info.width) == item->u.imageUrl.width &&
         static_cast<int32_t>(info.height) == item->u.imageUrl.height && resolution == item->u.imageUrl.resolution;
}

long updateItem(Edr_Layout_StaticObject *item, void *user, Edr_Layout_Page *, DisplayCont *container, int32_t x,
                int32_t y, uint32_t *flags) {
  auto *u = static_cast<Update *>(user);
  if (!represents(item, u->object)) return 0;
  // Has to come before the target is filled in, so that its box is the newly measured one.
  if (u->refresh && item->kind == LayoutObject_UI) {
    // The widgets of a run of UI items measure themselves again.
    for (Edr_Layout_StaticObject *k = item; k != nullptr && k->kind == LayoutObject_UI; k = k->next)
      if (k->kind->getBBox != nullptr) k->kind->getBBox(u->ctx, k, &k->box);
  }
  // The item's box was laid out for the old size, so it is no target. The walk goes on to other
  // items of the object, and if none fits nothing is queued.
  if (item->kind == LayoutObject_ImageUrl && !imageUnchanged(item)) return 0;
  u->found = true;
  u->target = Edr_Display_Update{container->document, container->section, container->page,
                                 moved(item->box, x + item->offsetX, y + item->offsetY)};
  *flags |= edr_walk::kStop;
  return 0;
}

}  // namespace

// Queues a redraw for the first suitable item of the object only. Not finding one is no error. The
// target is a copy, so the queueing can wait until both locks are released.
long Layout_queueObjectUpdate(WenaxContext *ctx, Edr *document, Edr_Object *object, void *, int refresh, int thumbnail,
                              int32_t option) {
  if (document == nullptr || object == nullptr) return kBadArgument;
  long err = Edr_readLockDocument(document);
  if (err != 0) return err;
  Update u = {ctx, object, refresh, false, {}};
  err = Edr_readLockVisualData(document);
  if (err == 0) {
    Edr_VisualData *v = nullptr;
    Edr_getVisualData(document, &v);
    // found is tested here as well because each page is walked separately, with flags of its own.
    for (Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr; p != nullptr && !u.found && err == 0; p = p->next) {
      uint32_t flags = 0;
      err = Edr_Visual_traverseStaticObjsInSinglePage(p, updateItem, &u, &flags);
    }
    Edr_readUnlockVisualData(document);
  }
  Edr_readUnlockDocument(document);
  if (err != 0 || !u.found) return err;
  return Layout_Display_queueUpdate(&u.target, thumbnail, option);
}

// Changes one entry of the layout services and carries the others over. It does nothing while no
// services are installed, so those must come first.
void Layout_installObjectUpdates(void) {
  if (Layout_services() == nullptr) return;
  // Made once, however many engines start at once: the table is read by documents of engines running.
  static const Edr_LayoutServices table = [] {
    // The copy is taken on the first call that gets this far; later calls install the same table
    // again and do not pick up entries changed since.
    Edr_LayoutServices t = *Layout_services();
    t.queueObjectUpdate = Layout_queueObjectUpdate;
    return t;
  }();
  Edr_Services_installLayout(&table);
  static const Layout_AnimationFocus focus = {Layout_FocusBox_getBBox, Edr_Focus_reapply};
  Layout_Animation_installFocus(&focus);
}
