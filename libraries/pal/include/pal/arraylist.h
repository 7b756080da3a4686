// Reference-counted growable arrays: of pointers (ArrayListPtr) and of fixed-size records (ArrayListStruct).
#pragma once

#include <cstdint>

// Key (or new item) first, stored item (or stored element's address) second: 0 equal or matching,
// negative when the key sorts before the stored one, positive after it.
typedef int32_t (*ArrayList_CompareFn)(const void *key, const void *stored);
// Releases what an item (or the element at the given address) owns.
typedef void (*ArrayList_DestroyFn)(void *itemOrElement);
typedef int32_t (*ArrayList_EnumerateFn)(void *itemOrElement, void *userData);

struct ArrayListPtr {
  int32_t references;
  int32_t count;
  int32_t capacity;
  int32_t growStep;
  ArrayList_DestroyFn destroy;
  void **items;  // NULL while the capacity is 0
};

struct ArrayListStruct {
  int32_t references;
  int32_t count;
  int32_t capacity;
  int32_t growStep;
  int32_t elementSize;
  ArrayList_DestroyFn destroy;
  unsigned char *storage;  // capacity * elementSize bytes
};

// What addSorted does when an equal item is already stored; any other value keeps the list as it is.
constexpr int kArrayListInsertOnEqual = 0;
constexpr int kArrayListFailOnEqual = 2;
constexpr int kArrayListReplaceOnEqual = 3;

// Results of an ArrayListPtr_enumerate callback besides 1 (stop, result 1) and 0 (go on).
constexpr int32_t kArrayListStop = -1;
constexpr int32_t kArrayListRemoveAndStop = -2;
constexpr int32_t kArrayListRemoveAndContinue = -3;

long ArrayListPtr_create(int32_t capacity, int32_t growStep, ArrayList_DestroyFn destroy, ArrayListPtr **out);
void ArrayListPtr_destroy(ArrayListPtr **list);
void ArrayListPtr_addReference(ArrayListPtr *list);
long ArrayListPtr_add(ArrayListPtr *list, void *item);
long ArrayListPtr_addSorted(ArrayListPtr *list, ArrayList_CompareFn compare, int onEqual, void *item);
void ArrayListPtr_removeSorted(ArrayListPtr *list, ArrayList_CompareFn compare, const void *key);
void ArrayListPtr_findSorted(ArrayListPtr *list, ArrayList_CompareFn compare, const void *key, void **out);
void ArrayListPtr_find(ArrayListPtr *list, ArrayList_CompareFn match, const void *key, void **out);
void ArrayListPtr_remove(ArrayListPtr *list, ArrayList_CompareFn match, const void *key);
void ArrayListPtr_removeAll(ArrayListPtr *list);
int32_t ArrayListPtr_size(const ArrayListPtr *list);
void ArrayListPtr_get(const ArrayListPtr *list, int32_t index, void **out);
void ArrayListPtr_set(ArrayListPtr *list, int32_t index, void *item);
void ArrayListPtr_pop(ArrayListPtr *list, void **out);
long ArrayListPtr_reverse(ArrayListPtr *list);
void ArrayListPtr_sort(ArrayListPtr *list, ArrayList_CompareFn compare);
// Replaces the items first..last (none when last < first) by those of the insert list.
long ArrayListPtr_splice(ArrayListPtr *list, int32_t first, int32_t last, ArrayListPtr *insert, ArrayListPtr **removed);
long ArrayListPtr_enumerate(ArrayListPtr *list, ArrayList_EnumerateFn fn, void *userData);

long ArrayListStruct_create(int32_t capacity, int32_t growStep, int32_t elementSize, ArrayList_DestroyFn destroy,
                            ArrayListStruct **out);
void ArrayListStruct_destroy(ArrayListStruct **list);
void ArrayListStruct_addReference(ArrayListStruct *list);
// Appends a slot and hands out its address; a reused slot keeps the bytes it held before.
long ArrayListStruct_allocate(ArrayListStruct *list, void **element);
long ArrayListStruct_addSorted(ArrayListStruct *list, ArrayList_CompareFn compare, const void *element);
void ArrayListStruct_findSortedPtr(ArrayListStruct *list, ArrayList_CompareFn compare, const void *key, void **out);
void ArrayListStruct_findPtr(ArrayListStruct *list, ArrayList_CompareFn match, const void *key, void **out);
void ArrayListStruct_remove(ArrayListStruct *list, ArrayList_CompareFn match, const void *key);
int32_t ArrayListStruct_size(const ArrayListStruct *list);
void *ArrayListStruct_getPtr(ArrayListStruct *list, int32_t index, void **out);
void ArrayListStruct_popPtr(ArrayListStruct *list, void **out);
void ArrayListStruct_sort(ArrayListStruct *list, ArrayList_CompareFn compare);
long ArrayListStruct_reverse(ArrayListStruct *list);
long ArrayListStruct_splice(ArrayListStruct *list, int32_t first, int32_t last, ArrayListStruct *insert,
                            ArrayListStruct **removed);
long ArrayListStruct_enumerate(ArrayListStruct *list, ArrayList_EnumerateFn fn, void *userData);
long ArrayListStruct_enumerateReverse(ArrayListStruct *list, ArrayList_EnumerateFn fn, void *userData);
