// A singly linked list of data pointers held by the address of its first node (NULL is empty). The list owns
// its nodes, not the data.
#pragma once

struct Ppml_List {
  void *data;
  Ppml_List *next;
};

// Appends a node at the end; 1 when out of memory, else 0.
long Ppml_List_pushBack(Ppml_List **list, void *data);
// 1 when compare(data, key) answers 0 for some node (searched from the first), else 0; 0 when compare is NULL.
typedef int (*Ppml_List_CompareFn)(const void *data, const void *key);
int Ppml_List_find(Ppml_List *list, const void *key, Ppml_List_CompareFn compare);
// Frees every node from the first, calling destroyData on its data first when given; the list is left empty.
typedef void (*Ppml_List_DestroyFn)(void *data);
void Ppml_List_destroy(Ppml_List **list, Ppml_List_DestroyFn destroyData);
