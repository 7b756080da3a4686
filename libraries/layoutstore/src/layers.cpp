// Layer records: creation, object chains and merging.
#include "layers.h"

#include "pal/mem.h"

namespace layers {

Edr_Layout_SubList *create() {
  // The record comes back zeroed, so the fields not set below start as null or 0.
  auto *l = static_cast<Edr_Layout_SubList *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_SubList)));
  if (l == nullptr) return nullptr;
  // Zeroed memory is not yet an empty layer: append and take write through lastNext unchecked, so
  // it must point at first.
  reset(l);
  l->alpha = 255;
  l->zOrder = edr_zorder::kFlow;
  return l;
}

void free(Edr_Layout_SubList *layer) {
  if (layer == nullptr) return;
  Edr_Layout_Clip_destroyList(layer->clipList);
  Pal_Mem_free(layer);
}

// lastNext holds the address of the link to fill, either first or the tail object's next, so no
// walk and no empty case is needed.
void append(Edr_Layout_SubList *l, Edr_Layout_StaticObject *o) {
  o->next = nullptr;
  *l->lastNext = o;
  l->lastNext = &o->next;
}

void prepend(Edr_Layout_SubList *l, Edr_Layout_StaticObject *o) {
  o->next = l->first;
  // In an empty layer lastNext still points at first. The new object is also the tail, so lastNext
  // must move to its link.
  if (l->first == nullptr) l->lastNext = &o->next;
  l->first = o;
}

void take(Edr_Layout_SubList *to, Edr_Layout_SubList *from) {
  if (from == to || from->first == nullptr) return;
  *to->lastNext = from->first;
  to->lastNext = from->lastNext;
  reset(from);
}

void takeFront(Edr_Layout_SubList *to, Edr_Layout_SubList *from) {
  if (from == to || from->first == nullptr) return;
  // An empty target has no tail of its own and needs lastNext moved too, which take does.
  // Otherwise the tail of to stays valid.
  if (to->first == nullptr) {
    take(to, from);
    return;
  }
  *from->lastNext = to->first;
  to->first = from->first;
  reset(from);
}

void destroyObjects(Edr_Layout_SubList *l) {
  Edr_Layout_StaticObject *o = l->first;
  while (o != nullptr) {
    Edr_Layout_StaticObject *next = o->next;
    Edr_Layout_StaticObject_destroy(o);
    o = next;
  }
  reset(l);
}

Edr_Layout_SubList *before(const Edr_Layout_List *list, const Edr_Layout_SubList *l) {
  Edr_Layout_SubList *p = nullptr;
  for (Edr_Layout_SubList *q = list->first; q != nullptr && q != l; q = q->next) p = q;
  return p;
}

void redirectPushedFrom(Edr_Layout_List *list, const Edr_Layout_SubList *gone, Edr_Layout_SubList *instead) {
  for (Edr_Layout_SubList *q = list->first; q != nullptr; q = q->next)
    if (q->pushedFrom == gone) q->pushedFrom = instead;
}

void mergeNext(Edr_Layout_List *list, Edr_Layout_SubList *l) {
  Edr_Layout_SubList *n = l->next;
  if (n == nullptr) return;
  take(l, n);
  l->mobility |= n->mobility;
  l->next = n->next;
  if (list->last == n) list->last = l;
  if (list->current == n) list->current = l;
  redirectPushedFrom(list, n, l);
  // A layer that was pushed from n has just been redirected to itself, so the link is cleared.
  if (l->pushedFrom == l) l->pushedFrom = nullptr;
  free(n);
}

void fold(Edr_Layout_List *list) {
  // The list must have at least one layer.
  Edr_Layout_SubList *f = list->first;
  while (f->next != nullptr) mergeNext(list, f);
  Edr_Layout_Clip_destroyList(f->clipList);
  f->clipList = nullptr;
  list->last = f;
  list->current = f;
  list->pushed = 1;
}

}  // namespace layers
