// Intrusive doubly linked list.
#include "pal/dbllist.h"

// Links nodes that the caller owns into a list with head and tail pointers, allocating and freeing
// nothing. A list must be initialised before use, and first and last are either both null or both
// set. Arguments are not checked for null.
void DblList_initialise(DblList *list) {
  list->first = nullptr;
  list->last = nullptr;
}

void DblList_insertHead(DblList *list, DblList_Node *node) {
  node->previous = nullptr;
  node->next = list->first;
  if (list->first != nullptr)
    list->first->previous = node;
  else
    list->last = node;
  list->first = node;
}

void DblList_insertTail(DblList *list, DblList_Node *node) {
  node->next = nullptr;
  node->previous = list->last;
  if (list->last != nullptr)
    list->last->next = node;
  else
    list->first = node;
  list->last = node;
}

// The new node comes before the reference in the argument list, and the reference must already be
// in this list.
void DblList_insertBefore(DblList *list, DblList_Node *node, DblList_Node *reference) {
  node->next = reference;
  node->previous = reference->previous;
  if (reference->previous != nullptr)
    reference->previous->next = node;
  else
    list->first = node;
  reference->previous = node;
}

void DblList_insertAfter(DblList *list, DblList_Node *node, DblList_Node *reference) {
  node->previous = reference;
  node->next = reference->next;
  if (reference->next != nullptr)
    reference->next->previous = node;
  else
    list->last = node;
  reference->next = node;
}

// The removed node keeps its old links; inserting it again overwrites both.
void DblList_remove(DblList *list, DblList_Node *node) {
  if (node->previous != nullptr)
    node->previous->next = node->next;
  else
    list->first = node->next;
  if (node->next != nullptr)
    node->next->previous = node->previous;
  else
    list->last = node->previous;
}

// Walks the whole list, since no count is stored.
int DblList_count(const DblList *list) {
  int n = 0;
  for (const DblList_Node *node = list->first; node != nullptr; node = node->next) ++n;
  return n;
}
