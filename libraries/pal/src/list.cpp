// Linked lists: pooled items, positional and ordered insertion, the index cache, stable sorts and serialising.
#include "pal/list.h"

#include "pal/archivedata.h"
#include "pal/mem.h"

#include <utility>

namespace {

constexpr long kFailed = 1;
// Growth below this doubles without wrapping 32 bits. A wrap to 0 would be read by takeItem and
// releaseItem as pooling switched off.
constexpr uint32_t kLargestPoolBlock = 0x80000000u;

// The cache remembers one index and its item for List_getByIndex. Code that adds, removes or
// reorders items must reset it, or a later lookup would start from a wrong position or a released
// item.
void resetCache(List *list) {
  list->cachedIndex = -1;
  list->cachedItem = nullptr;
}

// Pushes a zero-filled block of n items chained in array order and makes it the free chain.
bool addPoolBlock(List *list, uint32_t n) {
  auto *block = static_cast<List_PoolBlock *>(Pal_Mem_calloc(1, sizeof(List_PoolBlock)));
  if (block == nullptr) return false;
  block->items = static_cast<List_Item *>(Pal_Mem_calloc(n, sizeof(List_Item)));
  if (block->items == nullptr) {
    Pal_Mem_free(block);
    return false;
  }
  for (uint32_t i = 0; i + 1 < n; ++i) block->items[i].next = &block->items[i + 1];
  block->next = list->poolBlocks;
  list->poolBlocks = block;
  // Replaces the free chain instead of joining it, so this may be called only while the chain is
  // empty; items still on it would be lost to reuse until the list is destroyed.
  list->freeItems = block->items;
  return true;
}

// A fresh item with NULL data: from the pool when pooling is on (a new block when the chain is
// empty, the next block then twice as large), else from the heap.
List_Item *takeItem(List *list) {
  if (list->poolGrowth == 0) return static_cast<List_Item *>(Pal_Mem_calloc(1, sizeof(List_Item)));
  if (list->freeItems == nullptr) {
    if (!addPoolBlock(list, list->poolGrowth)) return nullptr;
    if (list->poolGrowth < kLargestPoolBlock) list->poolGrowth *= 2;
  }
  List_Item *item = list->freeItems;
  list->freeItems = item->next;
  item->next = nullptr;
  item->data = nullptr;
  return item;
}

// The counterpart of takeItem, and it must choose the same way. A pooled item lies inside a
// block's array and cannot be freed singly, so it goes to the front of the free chain and is the
// next one handed out; the blocks themselves are freed by List_destroy.
void releaseItem(List *list, List_Item *item) {
  if (list->poolGrowth == 0) {
    Pal_Mem_free(item);
    return;
  }
  item->data = nullptr;
  item->next = list->freeItems;
  list->freeItems = item;
}

// An item that leaves the list hands its data to the destroy function whatever it is, NULL included: a
// destroy function may count or release something per item rather than free the pointer.
void destroyData(const List *list, void *data) {
  if (list->destroy != nullptr) list->destroy(data);
}

// Walks from the head, as items have no backward link. The head item gets nullptr just like an
// item that is not in the list, so callers deal with the head first.
List_Item *predecessorOf(const List *list, const List_Item *item) {
  for (List_Item *i = list->head; i != nullptr; i = i->next)
    if (i->next == item) return i;
  return nullptr;
}

void linkAtHead(List *list, List_Item *item) {
  item->next = list->head;
  list->head = item;
  if (list->tail == nullptr) list->tail = item;
}

void linkAtTail(List *list, List_Item *item) {
  item->next = nullptr;
  if (list->tail != nullptr)
    list->tail->next = item;
  else
    list->head = item;
  list->tail = item;
}

// Before the reference item; a reference item not in the list puts the item at the tail.
void linkBefore(List *list, List_Item *item, List_Item *reference) {
  if (list->head == nullptr || reference == list->head) {
    linkAtHead(list, item);
    return;
  }
  List_Item *before = predecessorOf(list, reference);
  if (before == nullptr) {
    linkAtTail(list, item);
    return;
  }
  item->next = reference;
  before->next = item;
}

// Makes no search for the reference item, unlike linkBefore, so it takes constant time but needs a
// reference that belongs to this list. An empty list ignores the reference.
void linkAfter(List *list, List_Item *item, List_Item *reference) {
  if (list->head == nullptr) {
    item->next = nullptr;
    list->head = list->tail = item;
    return;
  }
  item->next = reference->next;
  reference->next = item;
  if (list->tail == reference) list->tail = item;
}

// Unlinks an item of the list; false when it is not found there.
bool unlink(List *list, List_Item *item) {
  if (list->head == item) {
    list->head = item->next;
    // The only item was both head and tail, so both must end up null; linkAtTail would otherwise
    // write to the item that left.
    if (list->tail == item) list->tail = nullptr;
  } else {
    List_Item *before = predecessorOf(list, item);
    if (before == nullptr) return false;
    before->next = item->next;
    if (list->tail == item) list->tail = before;
  }
  item->next = nullptr;
  return true;
}

// Stable: a pair is exchanged only when its second member strictly sorts first.
bool outOfOrder(List_CompareFn compare, int descending, const void *item, const void *successor) {
  // Descending order exchanges the arguments and keeps the strict test. Ascending 5, 3 asks
  // compare(3, 5) < 0 and is exchanged; equal data compare as 0 and stay put in both directions.
  return descending == 1 ? compare(item, successor) < 0 : compare(successor, item) < 0;
}

}  // namespace

long List_create(List **out, List_DestroyFn destroy, uint32_t initialPool, uint32_t poolGrowth) {
  if (out == nullptr) return kFailed;
  *out = nullptr;
  // Pooling needs both numbers or neither, since poolGrowth == 0 is what marks a list without a
  // pool.
  if ((initialPool == 0) != (poolGrowth == 0)) return kFailed;
  auto *list = static_cast<List *>(Pal_Mem_calloc(1, sizeof(List)));
  if (list == nullptr) return kFailed;
  list->destroy = destroy;
  resetCache(list);
  if (initialPool != 0) {
    if (!addPoolBlock(list, initialPool)) {
      Pal_Mem_free(list);
      return kFailed;
    }
    // The first block has its own size, and growth counts from the second: an initial 4 with a
    // growth of 8 makes blocks of 4, 8 and 16 items.
    list->poolGrowth = poolGrowth;
  }
  *out = list;
  return 0;
}

// Hands over the data from head to tail, then clears the caller's pointer, so that a second call
// through it does nothing.
void List_destroy(List **plist) {
  if (plist == nullptr || *plist == nullptr) return;
  List *list = *plist;
  while (List_Item *item = list->head) {
    list->head = item->next;
    destroyData(list, item->data);
    releaseItem(list, item);
    list->size--;
  }
  // Pooled items lie inside these blocks, so the blocks may go only after the loop above has
  // finished with the items.
  while (List_PoolBlock *block = list->poolBlocks) {
    list->poolBlocks = block->next;
    Pal_Mem_free(block->items);
    Pal_Mem_free(block);
  }
  Pal_Mem_free(list);
  *plist = nullptr;
}

// On success the list takes charge of the data and will pass it to the destroy function when the
// item leaves. On nullptr nothing was linked and the data stay with the caller.
List_Item *List_add(List *list, void *data, List_Item *reference, int where) {
  // The check accepts the whole range between the two constants, and the switch treats a value
  // without a case of its own as "after".
  if (list == nullptr || where < kListAddAtHead || where > kListAddAfter) return nullptr;
  if ((where == kListAddBefore || where == kListAddAfter) && reference == nullptr) return nullptr;
  List_Item *item = takeItem(list);
  if (item == nullptr) return nullptr;
  item->data = data;
  switch (where) {
    case kListAddAtHead:
      linkAtHead(list, item);
      break;
    case kListAddAtTail:
      linkAtTail(list, item);
      break;
    case kListAddBefore:
      linkBefore(list, item, reference);
      break;
    default:
      linkAfter(list, item, reference);
      break;
  }
  list->size++;
  resetCache(list);
  return item;
}

// Expects a list already sorted by the same function and direction, because the search ends at the
// first item that must follow the new one.
List_Item *List_addOrdered(List *list, void *data, List_CompareFn compare, int descending) {
  if (list == nullptr || compare == nullptr) return nullptr;
  List_Item *item = takeItem(list);
  if (item == nullptr) return nullptr;
  item->data = data;
  // Pass every item that the new data sorts with or after, so that equal data keep their arrival order.
  List_Item *before = nullptr;
  for (List_Item *i = list->head; i != nullptr; i = i->next) {
    int32_t c = compare(data, i->data);
    // Adding 3 to an ascending 1, 3, 3, 5 passes both equal items and stops at 5, so the new 3 is
    // linked after the older ones.
    if (descending ? c > 0 : c < 0) break;
    before = i;
  }
  if (before == nullptr) {
    linkAtHead(list, item);
  } else {
    item->next = before->next;
    before->next = item;
    if (list->tail == before) list->tail = item;
  }
  list->size++;
  resetCache(list);
  return item;
}

long List_setData(List *list, List_Item *item, void *data) {
  if (list == nullptr || item == nullptr) return kFailed;
  // Replacing NULL data frees nothing, unlike an item leaving the list.
  if (item->data != nullptr) destroyData(list, item->data);
  item->data = data;
  return 0;
}

// Calls no destroy function, unlike List_setData, so the caller must deal with the old data.
long List_overwriteData(List_Item *item, void *data) {
  if (item == nullptr) return kFailed;
  item->data = data;
  return 0;
}

void *List_getData(const List_Item *item) { return item->data; }

// A null item or an empty list counts as success. An item not found in the list fails and leaves
// the caller's pointer as it was; on success the pointer is cleared, since the item has been
// released.
long List_remove(List *list, List_Item **pitem) {
  if (list == nullptr || pitem == nullptr) return kFailed;
  List_Item *item = *pitem;
  if (item == nullptr || list->size == 0) return 0;
  if (!unlink(list, item)) return kFailed;
  destroyData(list, item->data);
  releaseItem(list, item);
  list->size--;
  resetCache(list);
  *pitem = nullptr;
  return 0;
}

// A null item asks for the head, so a loop can begin with nullptr and pass each result back until
// it gets nullptr.
List_Item *List_getNext(const List *list, const List_Item *item) {
  if (list == nullptr) return nullptr;
  return item == nullptr ? list->head : item->next;
}

int List_isLastItem(const List *list, const List_Item *item) {
  return list != nullptr && item != nullptr && item == list->tail ? 1 : 0;
}

uint32_t List_getSize(const List *list) { return list != nullptr ? list->size : 0; }

// Links only run forward, so the cached item helps when the index is not below the cached one.
// With index 7 cached, asking for 9 takes two steps, while asking for 5 takes five from the head.
// Visiting indexes in rising order therefore costs one step per call.
List_Item *List_getByIndex(List *list, int32_t index) {
  if (list == nullptr || index < 0 || static_cast<uint32_t>(index) >= list->size) return nullptr;
  List_Item *item = list->head;
  int32_t at = 0;
  if (list->cachedItem != nullptr && index >= list->cachedIndex) {
    item = list->cachedItem;
    at = list->cachedIndex;
  }
  for (; at < index; ++at) item = item->next;
  list->cachedIndex = index;
  list->cachedItem = item;
  return item;
}

int32_t List_getItemIndex(const List *list, const List_Item *item) {
  if (list == nullptr || item == nullptr) return -1;
  int32_t index = 0;
  for (const List_Item *i = list->head; i != nullptr; i = i->next, ++index)
    if (i == item) return index;
  return -1;
}

long List_move(List *list, List_Item *item, List_Item *reference, int where) {
  if (list == nullptr || item == nullptr || reference == nullptr) return kFailed;
  if (where != kListAddBefore && where != kListAddAfter) return kFailed;
  // An item moved after itself would be linked as its own successor, making an endless chain, so
  // this case must return before the unlinking.
  if (item == reference || list->size < 2) return 0;
  if (where == kListAddBefore && item->next == reference) return 0;
  if (where == kListAddAfter && reference->next == item) return 0;
  if (!unlink(list, item)) return kFailed;
  if (where == kListAddBefore)
    linkBefore(list, item, reference);
  else
    linkAfter(list, item, reference);
  resetCache(list);
  return 0;
}

// A bubble sort that relinks items, with quadratic cost at worst. Each item keeps its data, so
// item pointers held by callers still lead to the same data afterwards. Ascending 3, 1, 2 becomes
// 1, 2, 3 in one pass as 3 moves past both; a second pass without exchanges ends the sort.
long List_sort(List *list, List_CompareFn compare, int descending) {
  if (list == nullptr || compare == nullptr) return kFailed;
  if (list->size < 2) return 0;
  bool exchanged;
  do {
    exchanged = false;
    List_Item *before = nullptr;
    List_Item *item = list->head;
    while (item != nullptr && item->next != nullptr) {
      List_Item *successor = item->next;
      if (!outOfOrder(compare, descending, item->data, successor->data)) {
        before = item;
        item = successor;
        continue;
      }
      // Relink the item after its successor; it goes on being compared with the next one.
      item->next = successor->next;
      successor->next = item;
      if (before != nullptr)
        before->next = successor;
      else
        list->head = successor;
      // The successor was last and has just moved ahead of the item, so the item is the new tail.
      if (list->tail == successor) list->tail = item;
      before = successor;
      exchanged = true;
    }
  } while (exchanged);
  resetCache(list);
  return 0;
}

// Exchanges data pointers and leaves the links alone, so the tail and the index cache remain valid
// without a reset. An item pointer held by a caller may lead to different data afterwards.
long List_fastDataSwapSort(List *list, List_CompareFn compare, int descending) {
  if (list == nullptr || compare == nullptr) return kFailed;
  if (list->size < 2) return 0;
  bool exchanged;
  do {
    exchanged = false;
    for (List_Item *item = list->head; item != nullptr && item->next != nullptr; item = item->next) {
      if (outOfOrder(compare, descending, item->data, item->next->data)) {
        std::swap(item->data, item->next->data);
        exchanged = true;
      }
    }
  } while (exchanged);
  return 0;
}

int32_t defaultListFindFn(const void *key, const void *data) { return key == data ? 0 : 1; }

// Passing the previous match as startAfter finds the next one. The compare function can end the
// search early by returning kListFindStop, for instance once a sorted list has gone past the key.
List_Item *List_find(const List *list, const void *key, List_CompareFn compare, const List_Item *startAfter) {
  if (list == nullptr) return nullptr;
  if (compare == nullptr) compare = defaultListFindFn;
  for (List_Item *i = startAfter != nullptr ? startAfter->next : list->head; i != nullptr; i = i->next) {
    int32_t c = compare(key, i->data);
    if (c == 0) return i;
    if (c == kListFindStop) return nullptr;
  }
  return nullptr;
}

// A stop requested by the function is a success, and only kListEnumerateFail reports failure. The
// function may remove its own item but not the following one, which has already been fetched.
long List_enumerate(List *list, List_EnumerateFn fn, void *userData, List_Item *startAfter) {
  if (list == nullptr || fn == nullptr) return kFailed;
  List_Item *item = startAfter != nullptr ? startAfter->next : list->head;
  while (item != nullptr) {
    // Taken first, so that the function may remove the item it is given.
    List_Item *next = item->next;
    int32_t r = fn(item, userData);
    if (r == kListEnumerateStop) return 0;
    if (r == kListEnumerateFail) return kFailed;
    item = next;
  }
  return 0;
}

long List_process(List *list, int includeEmpty, List_ProcessFn fn, void *userData) {
  if (list == nullptr || fn == nullptr) return 0;
  int32_t index = 0;
  // The index is the position in the list, counting skipped items too: with data a, NULL, c, the
  // last call gets index 2. Stopping early still returns 1.
  for (List_Item *i = list->head; i != nullptr; i = i->next, ++index) {
    if (!includeEmpty && i->data == nullptr) continue;
    if (fn(i->data, index, userData) == 0) break;
  }
  return 1;
}

// Writes the items when state->read is 0, else reads items and appends them to what the list
// already holds. Once the begin call has succeeded, the end call is made whatever happened
// between, and its result is ignored.
long List_serialise(List *list, void *stream, List_ArchiveFn fn, FileUtils_ArchiveData *state) {
  if (list == nullptr || fn == nullptr || state == nullptr) return kFailed;
  if (fn(kListArchiveBegin, stream, nullptr, state) != 0) return kFailed;
  long result = 0;
  if (state->read == 0) {
    for (List_Item *i = list->head; i != nullptr; i = i->next) {
      if (fn(kListArchiveItem, stream, i, state) != 0) {
        result = kFailed;
        break;
      }
    }
  } else {
    for (;;) {
      // The callback fills an item that is not linked yet, so the end of the data shows only after
      // one item too many was taken; that spare one is given back below.
      List_Item *item = takeItem(list);
      if (item == nullptr) {
        state->endOfData = 1;
        result = kFailed;
        break;
      }
      int32_t r = fn(kListArchiveItem, stream, item, state);
      // The item is kept only if the call succeeded without raising endOfData. The flag is not
      // cleared here, so unless the callback resets it, one left set by earlier use ends the
      // reading at the first item.
      if (r == 0 && state->endOfData == 0) {
        linkAtTail(list, item);
        list->size++;
        resetCache(list);
        continue;
      }
      // The callback may have stored data before it reported the end or failed, so the destroy
      // function sees this item too.
      destroyData(list, item->data);
      releaseItem(list, item);
      if (r != 0) {
        state->endOfData = 1;
        result = kFailed;
      }
      break;
    }
  }
  fn(kListArchiveEnd, stream, nullptr, state);
  return result;
}
