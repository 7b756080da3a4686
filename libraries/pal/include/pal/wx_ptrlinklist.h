// Singly linked list of pointer values with positional access and a read/modify lock for its holders.
#pragma once

#include "pal/thread.h"

#include <cstdint>

struct WenaxContext;

namespace pal_err {
constexpr long kWxListNoElement = 0x3800;  // index beyond the end, value not found, or no next node
constexpr long kWxListEmpty = 0x3801;
}  // namespace pal_err

struct Wx_PtrLLNode {
  Wx_PtrLLNode *next;  // NULL at the tail
  void *value;
};

// The operations never take the lock: holders that share a list take it around their own calls.
struct Wx_PtrLinkList {
  int32_t count;
  Wx_PtrLLNode *head;
  Wx_PtrLLNode *tail;
  Wx_Sync lock;
};

constexpr uint8_t kWxPtrLinkListReaders = 10;

long Wx_PtrLinkList_create(WenaxContext *ctx, Wx_PtrLinkList **out);
long Wx_PtrLinkList_init(WenaxContext *ctx, Wx_PtrLinkList *list);
long Wx_PtrLinkList_destroy(Wx_PtrLinkList *list);
long Wx_PtrLinkList_term(Wx_PtrLinkList *list);
long Wx_PtrLinkList_removeAll(Wx_PtrLinkList *list);
long Wx_PtrLinkList_append(Wx_PtrLinkList *list, void *value);
long Wx_PtrLinkList_addStart(Wx_PtrLinkList *list, void *value);
long Wx_PtrLinkList_insertAtIndex(Wx_PtrLinkList *list, uint32_t index, void *value);
long Wx_PtrLinkList_removeAtIndex(Wx_PtrLinkList *list, uint32_t index);
long Wx_PtrLinkList_removeStart(Wx_PtrLinkList *list);
long Wx_PtrLinkList_getAtIndex(Wx_PtrLinkList *list, uint32_t index, Wx_PtrLLNode **node, void **value);
long Wx_PtrLinkList_setAtIndex(Wx_PtrLinkList *list, uint32_t index, void *value);
long Wx_PtrLinkList_find(Wx_PtrLinkList *list, uint32_t *index, Wx_PtrLLNode **node, const void *value);
long Wx_PtrLinkList_getFirst(Wx_PtrLinkList *list, Wx_PtrLLNode **node, void **value);
long Wx_PtrLinkList_getNext(Wx_PtrLinkList *list, Wx_PtrLLNode **node, void **value);
long Wx_PtrLinkList_getNumElems(Wx_PtrLinkList *list, int32_t *count);
long Wx_PtrLinkList_isEmpty(Wx_PtrLinkList *list, int *empty);
long Wx_PtrLinkList_isEqualTo(Wx_PtrLinkList *list, Wx_PtrLinkList *other, int *equal);
long Wx_PtrLinkList_copy(Wx_PtrLinkList *from, Wx_PtrLinkList *to);

long Wx_PtrLLNode_create(Wx_PtrLLNode **out);
long Wx_PtrLLNode_init(Wx_PtrLLNode *node);
long Wx_PtrLLNode_term(Wx_PtrLLNode *node);
long Wx_PtrLLNode_destroy(Wx_PtrLLNode *node);
long Wx_PtrLLNode_copy(const Wx_PtrLLNode *from, Wx_PtrLLNode *to);
long Wx_PtrLLNode_clone(const Wx_PtrLLNode *node, Wx_PtrLLNode **out);
long Wx_PtrLLNode_getNext(const Wx_PtrLLNode *node, Wx_PtrLLNode **next);
long Wx_PtrLLNode_setNext(Wx_PtrLLNode *node, Wx_PtrLLNode *next);
long Wx_PtrLLNode_getValue(const Wx_PtrLLNode *node, void **value);
long Wx_PtrLLNode_setValue(Wx_PtrLLNode *node, void *value);
long Wx_PtrLLNode_isEqualTo(const Wx_PtrLLNode *node, const Wx_PtrLLNode *other, int *equal);
