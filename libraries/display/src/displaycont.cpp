// Display containers: destruction of a chain by kind, and the decoration record with its accessors.
#include "display/displaycont.h"

#include <climits>

#include "display/clip.h"
#include "display/services.h"
#include "display/staticobject.h"
#include "display_internal.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "wasp/bbox.h"

namespace {

void destroyObjects(Edr_Layout_StaticObject *o) {
  while (o != nullptr) {
    Edr_Layout_StaticObject *next = o->next;
    Edr_Layout_StaticObject_destroy(o);
    o = next;
  }
}

// Follows next in a loop and recurses only into children and mask content, so stack depth grows
// with nesting and not with chain length. The counter is shared by all levels, which spaces the
// yields over the whole tree.
void destroyChain(DisplayCont *c, uint32_t *counter) {
  const Edr_Layout_DisplayServices *d = Edr_Layout_displayServices();
  const Edr_Layout_BitmapServices *b = Edr_Layout_bitmapServices();
  while (c != nullptr) {
    DisplayCont *next = c->next;
    // The test uses the count before the increment, so yields come at containers 0, 256, 512 and
    // so on, the very first included.
    if ((*counter)++ % display_limit::kYieldEvery == 0) Pal_Thread_allowYield();
    switch (c->kind) {
      case display_cont::kAlphaMask:
      case display_cont::kLuminosityMask:
        // Mask kinds own two chains, the masked children and the content that forms the mask; both
        // go before the container that points to them.
        destroyChain(c->first.children, counter);
        destroyChain(c->maskContent, counter);
        break;
      case display_cont::kGroup:
        destroyChain(c->first.children, counter);
        break;
      case display_cont::kObjects:
        destroyObjects(c->first.objects);
        break;
      default:  // a view shows another document's page and owns nothing of it
        break;
    }
    Pal_Mem_free(c->transform);
    Edr_Layout_destroyDecorations(c);
    if (c->panZoom != nullptr && d != nullptr && d->destroyPartialLayout != nullptr) d->destroyPartialLayout(c->panZoom);
    for (Wasp_Bitmap *t : c->thumbnails)
      if (t != nullptr && b != nullptr && b->destroy != nullptr) b->destroy(t);
    Pal_Mem_free(c->buffer);
    Edr_Layout_Clip_destroyList(c->clipList);
    Pal_Mem_free(c);
    c = next;
  }
}

// Both calls are required together, so a container with only one of them is treated as having no
// lock, and a lock is not taken without a way to release it.
bool locks(const DisplayCont *c) {
  return c->document != nullptr && c->lockDecorations != nullptr && c->unlockDecorations != nullptr;
}

// Runs the access between the container's lock and unlock calls.
template <class F>
void withDecorations(DisplayCont *c, F access) {
  // The record is read after the lock is taken, and may be null, so each access has to test it.
  Edr_Layout_lockDecorations(c);
  access(c->decorations);
  Edr_Layout_unlockDecorations(c);
}

// Reported for limits and attach points when the container has no decoration record.
constexpr Wasp_Point kMissingPoint = {INT_MIN, INT_MIN};

}  // namespace

void DisplayCont_destroy(DisplayCont *chain) {
  uint32_t counter = 0;
  destroyChain(chain, &counter);
}

// The returned list may be null even though the lock was taken, so each call needs its
// Edr_Layout_unlockDecorations whatever comes back. The list is meant to be used only between the
// two.
Edr_Layout_StaticObject *Edr_Layout_lockDecorations(DisplayCont *c) {
  if (locks(c)) c->lockDecorations(c->document);
  return c->decorations != nullptr ? c->decorations->list : nullptr;
}

void Edr_Layout_unlockDecorations(DisplayCont *c) {
  if (locks(c)) c->unlockDecorations(c->document);
}

// Takes no lock itself. Clearing the pointer at the end makes a second call do nothing and lets
// the accessors see that the record is gone.
void Edr_Layout_destroyDecorations(DisplayCont *c) {
  if (c->decorations == nullptr) return;
  destroyObjects(c->decorations->list);
  Pal_Mem_free(c->decorations);
  c->decorations = nullptr;
}

void Edr_Layout_setDecorationLimits(DisplayCont *c, int set, Wasp_Point start, Wasp_Point end) {
  withDecorations(c, [&](Edr_Layout_Decorations *d) {
    if (d == nullptr) return;
    // Any non-zero set selects index 1, so 1 and 5 address the same slot. Without a record the
    // values are dropped, as a setter does not create one.
    d->start[set != 0] = start;
    d->end[set != 0] = end;
  });
}

void Edr_Layout_getDecorationLimits(DisplayCont *c, int set, Wasp_Point *start, Wasp_Point *end) {
  withDecorations(c, [&](Edr_Layout_Decorations *d) {
    *start = d != nullptr ? d->start[set != 0] : kMissingPoint;
    *end = d != nullptr ? d->end[set != 0] : kMissingPoint;
  });
}

void Edr_Layout_setDecorationBounds(DisplayCont *c, int set, const BoundingBox *box) {
  withDecorations(c, [&](Edr_Layout_Decorations *d) {
    if (d != nullptr) d->bounds[set != 0] = *box;
  });
}

void Edr_Layout_getDecorationBounds(DisplayCont *c, int set, BoundingBox *box) {
  // A missing record gives BoundingBox_empty here, not the INT_MIN point the other getters use.
  withDecorations(c, [&](Edr_Layout_Decorations *d) { *box = d != nullptr ? d->bounds[set != 0] : BoundingBox_empty; });
}

void Edr_Layout_setDecorationAttachPoint(DisplayCont *c, int set, Wasp_Point point) {
  withDecorations(c, [&](Edr_Layout_Decorations *d) {
    if (d != nullptr) d->attach[set != 0] = point;
  });
}

void Edr_Layout_getDecorationAttachPoint(DisplayCont *c, int set, Wasp_Point *point) {
  withDecorations(c, [&](Edr_Layout_Decorations *d) { *point = d != nullptr ? d->attach[set != 0] : kMissingPoint; });
}

int Edr_Layout_representsEdrObject(const Edr_Layout_StaticObject *o, const Edr_Object *model) {
  // Two null pointers compare equal, so an object without a model object represents a null model
  // unless its flag says otherwise.
  return o->object == model && (o->flags & edr_layout_flag::kNotRepresenting) == 0;
}
