// The list the PPTX writer keeps its parts and relationships in.
#include "presentation/ppml_list.h"

#include "pal/mem.h"

// Keeps a singly linked list whose empty state is a null head, hence the pointer to the head in
// append and destroy. A failed append returns 1 and leaves both list and data untouched.
long Ppml_List_pushBack(Ppml_List **list, void *data) {
  if (list == nullptr) return 1;
  auto *node = static_cast<Ppml_List *>(Pal_Mem_calloc(1, sizeof(Ppml_List)));
  if (node == nullptr) return 1;
  node->data = data;
  Ppml_List **tail = list;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return 0;
}

int Ppml_List_find(Ppml_List *list, const void *key, Ppml_List_CompareFn compare) {
  if (compare == nullptr) return 0;
  // As with strcmp, 0 from compare means a match.
  for (Ppml_List *node = list; node != nullptr; node = node->next)
    if (compare(node->data, key) == 0) return 1;
  return 0;
}

void Ppml_List_destroy(Ppml_List **list, Ppml_List_DestroyFn destroyData) {
  if (list == nullptr) return;
  while (*list != nullptr) {
    Ppml_List *node = *list;
    *list = node->next;
    // Without a callback the data outlives its node.
    if (destroyData != nullptr) destroyData(node->data);
    Pal_Mem_free(node);
  }
}
