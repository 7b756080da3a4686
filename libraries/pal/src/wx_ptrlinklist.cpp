// Wx pointer lists: nodes, positional access by walking from the head, and the embedded lock's lifetime.
#include "pal/wx_ptrlinklist.h"

#include "pal/error.h"
#include "pal/mem.h"

namespace {

// Frees the nodes but not what their values point to, since the list holds only the pointers.
// Head, tail and count are reset afterwards, so the list is a valid empty one and can be filled
// again.
void freeNodes(Wx_PtrLinkList *list) {
  Wx_PtrLLNode *n = list->head;
  while (n != nullptr) {
    // The link has to be read before the node that holds it is freed.
    Wx_PtrLLNode *next = n->next;
    Wx_PtrLLNode_destroy(n);
    n = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
}

// The node at the index, or NULL when the walk runs off the end.
Wx_PtrLLNode *nodeAt(const Wx_PtrLinkList *list, uint32_t index) {
  // An index equal to the count passes this test but still gives NULL: with 3 nodes, index 3 takes
  // three steps and ends past the last one.
  if (index > static_cast<uint32_t>(list->count)) return nullptr;
  Wx_PtrLLNode *n = list->head;
  for (uint32_t i = 0; i < index && n != nullptr; ++i) n = n->next;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Nodes.

long Wx_PtrLLNode_create(Wx_PtrLLNode **out) {
  *out = static_cast<Wx_PtrLLNode *>(Pal_Mem_calloc(1, sizeof(Wx_PtrLLNode)));
  // The zeroed allocation leaves next and value NULL; append relies on this and never sets the new
  // tail's link.
  return *out == nullptr ? pal_err::kNoMemory : 0;
}

long Wx_PtrLLNode_init(Wx_PtrLLNode *node) {
  node->next = nullptr;
  node->value = nullptr;
  return 0;
}

// A node owns neither its value nor its successor, so there is nothing to release; its memory goes
// only in destroy.
long Wx_PtrLLNode_term(Wx_PtrLLNode *) { return 0; }

long Wx_PtrLLNode_destroy(Wx_PtrLLNode *node) {
  Pal_Mem_free(node);
  return 0;
}

// Copies the value pointer only, so the target keeps its place in whatever chain it belongs to.
long Wx_PtrLLNode_copy(const Wx_PtrLLNode *from, Wx_PtrLLNode *to) {
  to->value = from->value;
  return 0;
}

long Wx_PtrLLNode_clone(const Wx_PtrLLNode *node, Wx_PtrLLNode **out) {
  long err = Wx_PtrLLNode_create(out);
  if (err != 0) return err;
  (*out)->value = node->value;
  return 0;
}

long Wx_PtrLLNode_getNext(const Wx_PtrLLNode *node, Wx_PtrLLNode **next) {
  *next = node->next;
  return 0;
}

long Wx_PtrLLNode_setNext(Wx_PtrLLNode *node, Wx_PtrLLNode *next) {
  node->next = next;
  return 0;
}

long Wx_PtrLLNode_getValue(const Wx_PtrLLNode *node, void **value) {
  *value = node->value;
  return 0;
}

long Wx_PtrLLNode_setValue(Wx_PtrLLNode *node, void *value) {
  node->value = value;
  return 0;
}

// Compares the pointers themselves, not what they point to.
long Wx_PtrLLNode_isEqualTo(const Wx_PtrLLNode *node, const Wx_PtrLLNode *other, int *equal) {
  *equal = node->value == other->value ? 1 : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Lists.

long Wx_PtrLinkList_init(WenaxContext *ctx, Wx_PtrLinkList *list) {
  list->count = 0;
  list->head = nullptr;
  list->tail = nullptr;
  // The functions below set up and end this lock but none of them acquires it, so serialising
  // access to a shared list is up to the caller.
  return Wx_Sync_init(ctx, &list->lock, kWxPtrLinkListReaders);
}

long Wx_PtrLinkList_create(WenaxContext *ctx, Wx_PtrLinkList **out) {
  *out = nullptr;
  auto *list = static_cast<Wx_PtrLinkList *>(Pal_Mem_calloc(1, sizeof(Wx_PtrLinkList)));
  if (list == nullptr) return pal_err::kNoMemory;
  long err = Wx_PtrLinkList_init(ctx, list);
  if (err != 0) {
    Pal_Mem_free(list);
    return err;
  }
  *out = list;
  return 0;
}

// Leaves the list structure itself allocated, which suits a list embedded in another object;
// destroy is for lists obtained from create.
long Wx_PtrLinkList_term(Wx_PtrLinkList *list) {
  freeNodes(list);
  Wx_Sync_term(&list->lock);
  return 0;
}

long Wx_PtrLinkList_destroy(Wx_PtrLinkList *list) {
  if (list == nullptr) return 0;
  Wx_PtrLinkList_term(list);
  Pal_Mem_free(list);
  return 0;
}

long Wx_PtrLinkList_removeAll(Wx_PtrLinkList *list) {
  if (list->count == 0) return pal_err::kWxListEmpty;
  freeNodes(list);
  return 0;
}

long Wx_PtrLinkList_append(Wx_PtrLinkList *list, void *value) {
  Wx_PtrLLNode *node;
  long err = Wx_PtrLLNode_create(&node);
  if (err != 0) return err;
  Wx_PtrLLNode_setValue(node, value);
  // A NULL tail stands for an empty list, so head and tail must always become NULL together.
  if (list->tail != nullptr)
    Wx_PtrLLNode_setNext(list->tail, node);
  else
    list->head = node;
  list->tail = node;
  list->count++;
  return 0;
}

long Wx_PtrLinkList_addStart(Wx_PtrLinkList *list, void *value) {
  Wx_PtrLLNode *node;
  long err = Wx_PtrLLNode_create(&node);
  if (err != 0) return err;
  Wx_PtrLLNode_setValue(node, value);
  Wx_PtrLLNode_setNext(node, list->head);
  list->head = node;
  // The first node put into an empty list is its tail as well.
  if (list->tail == nullptr) list->tail = node;
  list->count++;
  return 0;
}

long Wx_PtrLinkList_insertAtIndex(Wx_PtrLinkList *list, uint32_t index, void *value) {
  if (index == 0) return Wx_PtrLinkList_addStart(list, value);
  // Insertion at the end goes through append, which moves the tail; the splice below therefore
  // always has a successor and can leave the tail alone.
  if (index == static_cast<uint32_t>(list->count)) return Wx_PtrLinkList_append(list, value);
  Wx_PtrLLNode *node;
  long err = Wx_PtrLLNode_create(&node);
  if (err != 0) return err;
  // With 3 nodes, index 2 links the new node after node 1, while index 5 gives NULL here, and the
  // node already allocated must be freed again.
  Wx_PtrLLNode *before = index < static_cast<uint32_t>(list->count) ? nodeAt(list, index - 1) : nullptr;
  if (before == nullptr) {
    Wx_PtrLLNode_destroy(node);
    return pal_err::kWxListNoElement;
  }
  Wx_PtrLLNode_setValue(node, value);
  Wx_PtrLLNode_setNext(node, before->next);
  Wx_PtrLLNode_setNext(before, node);
  list->count++;
  return 0;
}

long Wx_PtrLinkList_removeStart(Wx_PtrLinkList *list) {
  if (list->head == nullptr) return pal_err::kWxListEmpty;
  Wx_PtrLLNode *node = list->head;
  list->head = node->next;
  // Without this the tail would point at the freed node and the next append would write into it.
  if (list->head == nullptr) list->tail = nullptr;
  list->count--;
  return Wx_PtrLLNode_destroy(node);
}

long Wx_PtrLinkList_removeAtIndex(Wx_PtrLinkList *list, uint32_t index) {
  if (list->head == nullptr) return pal_err::kWxListEmpty;
  if (index == 0) return Wx_PtrLinkList_removeStart(list);
  Wx_PtrLLNode *before = nodeAt(list, index - 1);
  // With 3 nodes, index 3 finds the last node as predecessor, but nothing follows it to remove.
  if (before == nullptr || before->next == nullptr) return pal_err::kWxListNoElement;
  Wx_PtrLLNode *node = before->next;
  before->next = node->next;
  if (list->tail == node) list->tail = before;
  list->count--;
  return Wx_PtrLLNode_destroy(node);
}

// Either output may be NULL. On failure the node output is NULL, while the value output is left as
// it was.
long Wx_PtrLinkList_getAtIndex(Wx_PtrLinkList *list, uint32_t index, Wx_PtrLLNode **node, void **value) {
  if (node != nullptr) *node = nullptr;
  if (list->head == nullptr) return pal_err::kWxListEmpty;
  Wx_PtrLLNode *n = nodeAt(list, index);
  if (n == nullptr) return pal_err::kWxListNoElement;
  if (node != nullptr) *node = n;
  if (value != nullptr) Wx_PtrLLNode_getValue(n, value);
  return 0;
}

// The old pointer is overwritten without being freed, so the caller must still hold it if it needs
// releasing.
long Wx_PtrLinkList_setAtIndex(Wx_PtrLinkList *list, uint32_t index, void *value) {
  if (list->head == nullptr) return pal_err::kWxListEmpty;
  Wx_PtrLLNode *n = nodeAt(list, index);
  if (n == nullptr) return pal_err::kWxListNoElement;
  return Wx_PtrLLNode_setValue(n, value);
}

// Matches by pointer identity and stops at the first hit: in A, B, B a search for B gives index 1.
// The index output is not written when nothing matches.
long Wx_PtrLinkList_find(Wx_PtrLinkList *list, uint32_t *index, Wx_PtrLLNode **node, const void *value) {
  if (node != nullptr) *node = nullptr;
  if (list->head == nullptr) return pal_err::kWxListEmpty;
  uint32_t i = 0;
  for (Wx_PtrLLNode *n = list->head; n != nullptr; n = n->next, ++i) {
    if (n->value == value) {
      if (index != nullptr) *index = i;
      if (node != nullptr) *node = n;
      return 0;
    }
  }
  return pal_err::kWxListNoElement;
}

// Starts an iteration: the node output is the cursor that getNext advances. Unlike in getAtIndex,
// both outputs are required.
long Wx_PtrLinkList_getFirst(Wx_PtrLinkList *list, Wx_PtrLLNode **node, void **value) {
  if (list->head == nullptr) return pal_err::kWxListEmpty;
  *node = list->head;
  return Wx_PtrLLNode_getValue(list->head, value);
}

long Wx_PtrLinkList_getNext(Wx_PtrLinkList *, Wx_PtrLLNode **node, void **value) {
  Wx_PtrLLNode *next;
  Wx_PtrLLNode_getNext(*node, &next);
  // At the end the cursor stays on the last node, so a later call can go on if something has been
  // appended. Removing the cursor's node in between would make getNext read freed memory.
  if (next == nullptr) return pal_err::kWxListNoElement;
  *node = next;
  return Wx_PtrLLNode_getValue(next, value);
}

long Wx_PtrLinkList_getNumElems(Wx_PtrLinkList *list, int32_t *count) {
  *count = list->count;
  return 0;
}

long Wx_PtrLinkList_isEmpty(Wx_PtrLinkList *list, int *empty) {
  *empty = list->count == 0 ? 1 : 0;
  return 0;
}

long Wx_PtrLinkList_isEqualTo(Wx_PtrLinkList *list, Wx_PtrLinkList *other, int *equal) {
  *equal = 0;
  // Differing counts settle the result without a walk; otherwise the values must match in the same
  // order, and two empty lists are equal.
  if (list->count != other->count) return 0;
  const Wx_PtrLLNode *a = list->head, *b = other->head;
  while (a != nullptr && b != nullptr) {
    int same;
    long err = Wx_PtrLLNode_isEqualTo(a, b, &same);
    if (err != 0) return err;
    if (!same) return 0;
    a = a->next;
    b = b->next;
  }
  *equal = a == nullptr && b == nullptr ? 1 : 0;
  return 0;
}

// Appends to whatever the target already holds, and both lists then share the same value pointers.
long Wx_PtrLinkList_copy(Wx_PtrLinkList *from, Wx_PtrLinkList *to) {
  // The count bounds the walk, so that copying a list onto itself ends.
  const Wx_PtrLLNode *n = from->head;
  // The count is read once, before anything is appended: A, B copied onto itself stops after two
  // steps as A, B, A, B.
  for (int32_t i = 0, count = from->count; i < count && n != nullptr; ++i, n = n->next) {
    long err = Wx_PtrLinkList_append(to, n->value);
    // Nodes appended before the failure stay in the target.
    if (err != 0) return err;
  }
  return 0;
}
