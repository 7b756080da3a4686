// Singly linked list of data pointers with an optional item pool and a cache of the last item reached by index.
#pragma once

#include <cstdint>

struct FileUtils_ArchiveData;

// An item: callers hold it as a handle and read its data with List_getData.
struct List_Item {
  void *data;
  List_Item *next;
};

// One pool allocation: an array of items chained in array order.
struct List_PoolBlock {
  List_Item *items;
  List_PoolBlock *next;
};

typedef void (*List_DestroyFn)(void *data);
// Negative, zero or positive as the first sorts before, with or after the second. List_find passes the key
// first and treats 0 as a match and 2 as "stop searching".
typedef int32_t (*List_CompareFn)(const void *a, const void *b);
typedef int32_t (*List_EnumerateFn)(List_Item *item, void *userData);
typedef int32_t (*List_ProcessFn)(void *data, int32_t index, void *userData);
// Returns 0 for success; reading fills the item's data with List_overwriteData.
typedef int32_t (*List_ArchiveFn)(int32_t phase, void *stream, List_Item *item, FileUtils_ArchiveData *state);

struct List {
  uint32_t size;
  List_DestroyFn destroy;  // NULL: the list never frees data
  int32_t cachedIndex;     // -1 when no item is cached
  List_Item *cachedItem;
  List_Item *freeItems;        // free pool items, chained through next
  List_PoolBlock *poolBlocks;  // newest first
  uint32_t poolGrowth;         // 0: no pool; else the size of the next pool block
  List_Item *head;
  List_Item *tail;
};

// Where List_add and List_move put an item.
constexpr int kListAddAtHead = 0;
constexpr int kListAddAtTail = 1;
constexpr int kListAddBefore = 2;
constexpr int kListAddAfter = 3;

// Results of a List_find comparison besides 0 (match) and the rest (go on).
constexpr int32_t kListFindStop = 2;

// Results of a List_enumerate callback besides the rest (go on).
constexpr int32_t kListEnumerateStop = -1;
constexpr int32_t kListEnumerateFail = 1;

// Phases of a List_serialise archive function.
constexpr int32_t kListArchiveBegin = 0;
constexpr int32_t kListArchiveEnd = 1;
constexpr int32_t kListArchiveItem = 2;

long List_create(List **out, List_DestroyFn destroy, uint32_t initialPool, uint32_t poolGrowth);
void List_destroy(List **list);
List_Item *List_add(List *list, void *data, List_Item *reference, int where);
List_Item *List_addOrdered(List *list, void *data, List_CompareFn compare, int descending);
long List_setData(List *list, List_Item *item, void *data);
long List_overwriteData(List_Item *item, void *data);
void *List_getData(const List_Item *item);
long List_remove(List *list, List_Item **item);
List_Item *List_getNext(const List *list, const List_Item *item);
int List_isLastItem(const List *list, const List_Item *item);
uint32_t List_getSize(const List *list);
List_Item *List_getByIndex(List *list, int32_t index);
int32_t List_getItemIndex(const List *list, const List_Item *item);
long List_move(List *list, List_Item *item, List_Item *reference, int where);
long List_sort(List *list, List_CompareFn compare, int descending);
long List_fastDataSwapSort(List *list, List_CompareFn compare, int descending);
List_Item *List_find(const List *list, const void *key, List_CompareFn compare, const List_Item *startAfter);
int32_t defaultListFindFn(const void *key, const void *data);
long List_enumerate(List *list, List_EnumerateFn fn, void *userData, List_Item *startAfter);
long List_process(List *list, int includeEmpty, List_ProcessFn fn, void *userData);
long List_serialise(List *list, void *stream, List_ArchiveFn fn, FileUtils_ArchiveData *state);
