// Intrusive doubly linked list: the links live at the start of the owner's records.
#pragma once

struct DblList_Node {
  DblList_Node *next;
  DblList_Node *previous;
};

// Same shape as the links: first, last; both NULL when empty.
struct DblList {
  DblList_Node *first;
  DblList_Node *last;
};

void DblList_initialise(DblList *list);
void DblList_insertHead(DblList *list, DblList_Node *node);
void DblList_insertTail(DblList *list, DblList_Node *node);
void DblList_insertBefore(DblList *list, DblList_Node *node, DblList_Node *reference);
void DblList_insertAfter(DblList *list, DblList_Node *node, DblList_Node *reference);
// Unlinks the node; its own links are left as they were.
void DblList_remove(DblList *list, DblList_Node *node);
int DblList_count(const DblList *list);
