// Intrusive container behind a table of operations; its one implementation is a doubly linked list.
#pragma once

#include <cstdint>

struct Container;

// The two link fields that every element carries at the container's link offset; they hold the
// addresses of the neighbours' link fields, not of the neighbouring elements.
struct ContainerLink {
  ContainerLink *previous;
  ContainerLink *next;
};

// 0 asks for the new element to go before the stored one; anything else passes on.
typedef int32_t (*Container_CompareFn)(void *newElement, void *storedElement);
// Non-zero marks the element sought.
typedef int32_t (*Container_MatchFn)(const void *key, void *element);

struct ContainerFns {
  long (*init)(Container *c);
  long (*destroy)(Container *c);
  long (*addFirst)(Container *c, void *element);
  long (*addLast)(Container *c, void *element);
  long (*addBefore)(Container *c, void *reference, void *element);
  long (*addAfter)(Container *c, void *reference, void *element);
  long (*addInOrder)(Container *c, void *element);
  void *(*find)(Container *c, const void *key);
  long (*remove)(Container *c, void *element);
  void *(*getFirst)(Container *c);
  void *(*getLast)(Container *c);
  void *(*getNext)(Container *c, void *element);
  void *(*getPrevious)(Container *c, void *element);
};

// Embedded in its owner's record; the elements are the owner's, never allocated or freed here.
struct Container {
  ContainerFns *operations;
  Container_CompareFn compare;
  Container_MatchFn match;
  uint32_t linkOffset;
  uint32_t count;
  ContainerLink *first;
  ContainerLink *last;
};

constexpr int kContainerList = 0;

long ContainerInit(Container *c, int implementation, uint32_t linkOffset);
// Returns 2 when elements are still held; the table is freed whatever the result.
long ContainerDestroy(Container *c);
long ContainerAddFirst(Container *c, void *element);
long ContainerAddLast(Container *c, void *element);
long ContainerAddBefore(Container *c, void *reference, void *element);
long ContainerAddAfter(Container *c, void *reference, void *element);
long ContainerAddInOrder(Container *c, void *element);
void *ContainerFind(Container *c, const void *key);
long ContainerRemove(Container *c, void *element);
void ContainerSetCompareFn(Container *c, Container_CompareFn fn);
void ContainerSetMatchFn(Container *c, Container_MatchFn fn);
void *ContainerGetFirst(Container *c);
void *ContainerGetNext(Container *c, void *element);
uint32_t ContainerSize(const Container *c);
void ContainerGetListFns(ContainerFns *fns);
