// The container facade and its list implementation, whose links live inside the owner's elements.
#include "pal/container.h"

#include "pal/error.h"
#include "pal/mem.h"

namespace {

// Sends container calls through a table of function pointers that each container owns, and
// supplies a linked list to fill that table. ContainerInit must run first, as it allocates the
// table; ContainerDestroy frees it, after which list operations are refused until the next init.
// Elements belong to the caller and are never allocated, copied or freed here. The facade checks
// the arguments, so the list functions behind it do not.
constexpr long kStillHoldsElements = 2;

// The link sits linkOffset bytes into the element, so no node is allocated. With an offset of 16,
// an element at 0x1000 has its link at 0x1010, and elementOf subtracts the same 16 to get back.
ContainerLink *linkOf(const Container *c, void *element) {
  return reinterpret_cast<ContainerLink *>(static_cast<unsigned char *>(element) + c->linkOffset);
}

// A null link must stay null rather than have the offset subtracted: this is how the getters
// report an empty list or the end of a walk.
void *elementOf(const Container *c, ContainerLink *link) {
  return link == nullptr ? nullptr : reinterpret_cast<unsigned char *>(link) - c->linkOffset;
}

long _ListInit(Container *c) {
  c->first = nullptr;
  c->last = nullptr;
  return 0;
}

// Only reports leftover elements; it unlinks nothing, and ContainerDestroy frees the table
// whatever the result.
long _ListDestroy(Container *c) { return c->first != nullptr ? kStillHoldsElements : 0; }

long _ListAddFirst(Container *c, void *element) {
  ContainerLink *link = linkOf(c, element);
  link->previous = nullptr;
  link->next = c->first;
  if (c->first != nullptr)
    c->first->previous = link;
  else
    c->last = link;
  c->first = link;
  c->count++;
  return 0;
}

long _ListAddLast(Container *c, void *element) {
  ContainerLink *link = linkOf(c, element);
  link->next = nullptr;
  link->previous = c->last;
  if (c->last != nullptr)
    c->last->next = link;
  else
    c->first = link;
  c->last = link;
  c->count++;
  return 0;
}

long _ListAddBefore(Container *c, void *reference, void *element) {
  ContainerLink *ref = linkOf(c, reference);
  ContainerLink *link = linkOf(c, element);
  // Both neighbours are read from the reference before its previous link is overwritten below; the
  // other order would link the element to itself.
  link->next = ref;
  link->previous = ref->previous;
  if (ref->previous != nullptr)
    ref->previous->next = link;
  else
    c->first = link;
  ref->previous = link;
  c->count++;
  return 0;
}

long _ListAddAfter(Container *c, void *reference, void *element) {
  ContainerLink *ref = linkOf(c, reference);
  ContainerLink *link = linkOf(c, element);
  link->previous = ref;
  link->next = ref->next;
  if (ref->next != nullptr)
    ref->next->previous = link;
  else
    c->last = link;
  ref->next = link;
  c->count++;
  return 0;
}

// A compare result of 0 means that the new element goes before the stored one. With a function
// that returns 1 when the new key is greater, adding 25 to 10, 20, 30 passes 10 and 20 and lands
// before 30, while a second 20 lands before the stored 20.
long _ListAddInOrder(Container *c, void *element) {
  for (ContainerLink *l = c->first; l != nullptr; l = l->next) {
    void *stored = elementOf(c, l);
    if (c->compare(element, stored) == 0) return _ListAddBefore(c, stored, element);
  }
  return _ListAddLast(c, element);
}

void *_ListFind(Container *c, const void *key) {
  for (ContainerLink *l = c->first; l != nullptr; l = l->next) {
    void *element = elementOf(c, l);
    if (c->match(key, element) != 0) return element;
  }
  return nullptr;
}

// The element's own links are left as they were.
long _ListRemove(Container *c, void *element) {
  // The element must be in this container. A null neighbour is taken to mean that it stands at an
  // end, so first or last is rewritten without a check.
  ContainerLink *link = linkOf(c, element);
  if (link->previous != nullptr)
    link->previous->next = link->next;
  else
    c->first = link->next;
  if (link->next != nullptr)
    link->next->previous = link->previous;
  else
    c->last = link->previous;
  c->count--;
  return 0;
}

void *_ListGetFirst(Container *c) { return elementOf(c, c->first); }
void *_ListGetLast(Container *c) { return elementOf(c, c->last); }
void *_ListGetNext(Container *c, void *element) { return elementOf(c, linkOf(c, element)->next); }
void *_ListGetPrevious(Container *c, void *element) { return elementOf(c, linkOf(c, element)->previous); }

bool usable(const Container *c) { return c != nullptr && c->operations != nullptr; }

}  // namespace

void ContainerGetListFns(ContainerFns *fns) {
  if (fns == nullptr) return;
  *fns = ContainerFns{_ListInit,     _ListDestroy,    _ListAddFirst,   _ListAddLast, _ListAddBefore,
                      _ListAddAfter, _ListAddInOrder, _ListFind,       _ListRemove,  _ListGetFirst,
                      _ListGetLast,  _ListGetNext,    _ListGetPrevious};
}

// The callbacks start out null, so ordering and searching are refused until ContainerSetCompareFn
// and ContainerSetMatchFn have been called.
long ContainerInit(Container *c, int implementation, uint32_t linkOffset) {
  if (c == nullptr) return pal_err::kNoMemory;
  c->operations = static_cast<ContainerFns *>(Pal_Mem_calloc(1, sizeof(ContainerFns)));
  if (c->operations == nullptr) return pal_err::kNoMemory;
  if (implementation == kContainerList) ContainerGetListFns(c->operations);
  c->linkOffset = linkOffset;
  c->count = 0;
  c->compare = nullptr;
  c->match = nullptr;
  // The table was zeroed on allocation, so an unknown implementation number shows up here as a
  // missing init function.
  if (c->operations->init == nullptr) {
    // No other implementation exists to fill the table; an empty one would only leak.
    Pal_Mem_free(c->operations);
    c->operations = nullptr;
    return pal_err::kNoMemory;
  }
  return c->operations->init(c);
}

long ContainerDestroy(Container *c) {
  if (!usable(c) || c->operations->destroy == nullptr) return pal_err::kNoMemory;
  // The table is freed even if elements remain. The caller still gets the non-zero result, but can
  // no longer reach those elements through the container.
  long result = c->operations->destroy(c);
  Pal_Mem_free(c->operations);
  c->operations = nullptr;
  return result;
}

long ContainerAddFirst(Container *c, void *element) {
  if (!usable(c) || element == nullptr || c->operations->addFirst == nullptr) return pal_err::kNoMemory;
  return c->operations->addFirst(c, element);
}

long ContainerAddLast(Container *c, void *element) {
  if (!usable(c) || element == nullptr || c->operations->addLast == nullptr) return pal_err::kNoMemory;
  return c->operations->addLast(c, element);
}

long ContainerAddBefore(Container *c, void *reference, void *element) {
  if (!usable(c) || reference == nullptr || element == nullptr || c->operations->addBefore == nullptr)
    return pal_err::kNoMemory;
  return c->operations->addBefore(c, reference, element);
}

long ContainerAddAfter(Container *c, void *reference, void *element) {
  if (!usable(c) || reference == nullptr || element == nullptr || c->operations->addAfter == nullptr)
    return pal_err::kNoMemory;
  return c->operations->addAfter(c, reference, element);
}

long ContainerAddInOrder(Container *c, void *element) {
  if (!usable(c) || element == nullptr || c->compare == nullptr || c->operations->addInOrder == nullptr)
    return pal_err::kNoMemory;
  return c->operations->addInOrder(c, element);
}

void *ContainerFind(Container *c, const void *key) {
  if (!usable(c) || c->operations->find == nullptr || c->match == nullptr) return nullptr;
  return c->operations->find(c, key);
}

long ContainerRemove(Container *c, void *element) {
  if (!usable(c) || element == nullptr || c->operations->remove == nullptr) return pal_err::kNoMemory;
  return c->operations->remove(c, element);
}

void ContainerSetCompareFn(Container *c, Container_CompareFn fn) {
  if (c != nullptr) c->compare = fn;
}

void ContainerSetMatchFn(Container *c, Container_MatchFn fn) {
  if (c != nullptr) c->match = fn;
}

void *ContainerGetFirst(Container *c) {
  if (!usable(c) || c->operations->getFirst == nullptr) return nullptr;
  return c->operations->getFirst(c);
}

// Because removal keeps an element's own links, a walk can remove the current element and still
// step on from it, provided its memory has not been released or its link reused.
void *ContainerGetNext(Container *c, void *element) {
  if (!usable(c) || element == nullptr || c->operations->getNext == nullptr) return nullptr;
  return c->operations->getNext(c, element);
}

uint32_t ContainerSize(const Container *c) { return c != nullptr ? c->count : 0; }
