// The inline-group deque.
#include "layout/inlinegroup.h"

#include "edr/stylecontext.h"
#include "edr/traverse.h"
#include "pal/mem.h"

// Keeps inline groups in an intrusive doubly linked list: the links live in the groups, so adding
// and detaching allocate nothing. The get functions unlink an end entry and hand it to the caller,
// while the find functions leave it in the list. Layout_Iter_create notes the last entry of each
// list, and Layout_Iter_destroy rewinds to it, freeing the groups added since.
void Layout_InlineGroup_addEnd(Layout_InlineGroupList *d, Layout_InlineGroup *e) {
  if (d == nullptr || e == nullptr) return;
  e->next = nullptr;
  e->previous = d->last;
  if (d->last != nullptr)
    d->last->next = e;
  else
    d->first = e;
  d->last = e;
}

Layout_InlineGroup *Layout_InlineGroup_findFirst(const Layout_InlineGroupList *d) {
  return d != nullptr ? d->first : nullptr;
}

Layout_InlineGroup *Layout_InlineGroup_findLast(const Layout_InlineGroupList *d) {
  return d != nullptr ? d->last : nullptr;
}

Layout_InlineGroup *Layout_InlineGroup_getFirst(Layout_InlineGroupList *d) {
  if (d == nullptr || d->first == nullptr) return nullptr;
  Layout_InlineGroup *e = d->first;
  d->first = e->next;
  if (d->first != nullptr)
    d->first->previous = nullptr;
  else
    d->last = nullptr;
  e->next = e->previous = nullptr;
  return e;
}

Layout_InlineGroup *Layout_InlineGroup_getLast(Layout_InlineGroupList *d) {
  if (d == nullptr || d->last == nullptr) return nullptr;
  Layout_InlineGroup *e = d->last;
  d->last = e->previous;
  if (d->last != nullptr)
    d->last->next = nullptr;
  else
    d->first = nullptr;
  e->next = e->previous = nullptr;
  return e;
}

void Layout_InlineGroup_destroy(Layout_InlineGroup *e) {
  if (e == nullptr) return;
  Edr_Iterator_destroy(e->iterator);
  Edr_Style_Context_destroy(e->style);
  Pal_Mem_free(e);
}

// Takes entries off the tail and destroys them until entry is last; entry itself stays. A null
// entry, or one not in the list, empties it.
void Layout_InlineGroup_rewindList(Layout_InlineGroupList *d, Layout_InlineGroup *entry) {
  if (d == nullptr) return;
  while (d->last != nullptr && d->last != entry) Layout_InlineGroup_destroy(Layout_InlineGroup_getLast(d));
}
