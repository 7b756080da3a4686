// Making, appending and removing display containers; layout boxes; giving objects a transform.
#include "layoutstore/container.h"

#include <climits>

#include "edr/style.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/transform.h"

namespace {
// Makes display containers, links them into chains and takes them out again, does the arithmetic
// of layout boxes and gives static objects a transform. A box with all four fields at INT_MIN
// stands for no area; the joining functions test for it before a union, so that the marker never
// stretches a result. The functions share no state and take no locks.
constexpr BoundingBox kInvalid = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
}

long Layout_Container_create(DisplayCont **out, const DisplayCont_Header *base, Edr_Object *viewTarget) {
  *out = nullptr;
  auto *c = static_cast<DisplayCont *>(Pal_Mem_calloc(1, sizeof(DisplayCont)));
  if (c == nullptr) return 1;
  // Assigning through the header reference copies the header part alone; the other fields keep
  // calloc's zeros until they are set below.
  static_cast<DisplayCont_Header &>(*c) = *base;
  Edr_Style_setStandardColor(&c->background, kEdrStyle_StandardColorTransparent);
  c->kind = viewTarget != nullptr ? display_cont::kView : display_cont::kObjects;
  if (viewTarget != nullptr) c->first.view = viewTarget;
  c->lockDecorations = Edr_Focus_lockData;
  c->unlockDecorations = Edr_Focus_unlockData;
  c->alpha = 255;
  *out = c;
  return 0;
}

// Returns the container that was last before the append: adding C to A, B returns B. The added
// container's own next is kept, so a whole chain can be appended.
DisplayCont *Layout_Container_add(DisplayCont *chain, DisplayCont *container) {
  if (chain == nullptr) return nullptr;
  DisplayCont *last = chain;
  while (last->next != nullptr) last = last->next;
  last->next = container;
  return last;
}

// The search starts at the second container, so the head is never removed and gives 0. The removed
// container is unlinked, not freed.
int Layout_Container_remove(DisplayCont *chain, DisplayCont *container) {
  if (chain == nullptr || container == nullptr) return 0;
  for (DisplayCont *p = chain; p->next != nullptr; p = p->next)
    if (p->next == container) {
      p->next = container->next;
      container->next = nullptr;
      return 1;
    }
  return 0;
}

int Layout_Box_valid(const BoundingBox *box) { return !BoundingBox_eq(box, &kInvalid); }

void Layout_Box_invalidate(BoundingBox *box) { *box = kInvalid; }

void Layout_Box_join(BoundingBox *box, const BoundingBox *other) {
  if (!Layout_Box_valid(other)) return;
  if (!Layout_Box_valid(box)) {
    *box = *other;
    return;
  }
  BoundingBox_join(box, other);
}

void Layout_Box_joinObject(BoundingBox *box, const Edr_Layout_StaticObject *object, BoundingBox *objectBox,
                           const BoundingBox *clip) {
  BoundingBox b = object->box;
  // The clip is applied before the offset, so it must be in the object's unshifted coordinates.
  if (clip != nullptr && Layout_Box_valid(clip)) BoundingBox_intersect(&b, clip);
  bool invalid = !Layout_Box_valid(&b);
  if (!invalid) BoundingBox_offset2(&b, object->offsetX, object->offsetY, &b);
  if (objectBox != nullptr) *objectBox = b;
  if (!invalid) Layout_Box_join(box, &b);
}

long Layout_copyTransform(WenaxContext *ctx, Edr_Layout_StaticObject *object, const Wasp_Transform *transform) {
  if (transform == nullptr) return 0;
  if (object->transform != nullptr) {
    Wasp_Transform_update(object->transform, transform);
  } else if (Wasp_Transform_dup(transform, &object->transform) != 0) {
    return 1;
  }
  if (object->kind == nullptr || object->kind->getBBox == nullptr) return 0;
  long err = object->kind->getBBox(ctx, object, &object->box);
  if (err != 0) {
    // A failed measurement also drops a transform that the object had before the call.
    Pal_Mem_free(object->transform);
    object->transform = nullptr;
  }
  return err;
}
