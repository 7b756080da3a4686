// Handle arrays: growable arrays of claimed handles, and the tree-structure stamp of lazy readers.
#include <cstring>

#include "document_internal.h"
#include "edr/nodelist.h"
#include "pal/mem.h"

namespace {

constexpr uint64_t kFirstCapacity = 16;

// Ensures a free slot for one more item, doubling when full: 0, 16, 32, 64. The fields change only
// once the new block is in hand, so an error leaves the array as it was.
long grow(Edr_HandleArray *a) {
  if (a->count < a->capacity) return 0;
  uint64_t capacity = a->capacity == 0 ? kFirstCapacity : a->capacity * 2;
  // The first test catches a doubling that wraps (2^63 * 2 gives 0); the second keeps the byte
  // count below from overflowing.
  if (capacity < a->capacity || capacity > SIZE_MAX / sizeof(Edr_Object *)) return edr_err::kNoMemory;
  auto *items = static_cast<Edr_Object **>(Pal_Mem_realloc(a->items, sizeof(Edr_Object *) * capacity));
  if (items == nullptr) return edr_err::kNoMemory;
  a->items = items;
  a->capacity = capacity;
  return 0;
}

}  // namespace

void Edr_HandleArray_initialise(Edr_HandleArray *array) {
  if (array != nullptr) *array = Edr_HandleArray{};
}

// Gives back the array's claims from last to first, then resets it to empty, so a repeated call
// finds nothing to release.
void Edr_HandleArray_finalise(Edr *doc, Edr_HandleArray *array) {
  if (array == nullptr) return;
  if (doc != nullptr)
    for (uint64_t i = array->count; i-- > 0;) Edr_Object_releaseReference(doc, array->items[i]);
  Pal_Mem_free(array->items);
  *array = Edr_HandleArray{};
}

long Edr_HandleArray_addItem(Edr *doc, Edr_HandleArray *array, Edr_Object *object) {
  if (array == nullptr) return edr_err::kBadArgument;
  return Edr_HandleArray_addItemAtPos(doc, array, object, array->count);
}

long Edr_HandleArray_addItemAtPos(Edr *doc, Edr_HandleArray *array, Edr_Object *object, uint64_t index) {
  if (array == nullptr) return edr_err::kBadArgument;
  // Growing comes before claiming, so running out of memory leaves no claim to undo.
  if (long err = grow(array); err != 0) return err;
  if (long err = Edr_Object_claimReference(doc, object); err != 0) return err;
  // An index past the end means append: with 3 items, index 9 becomes 3.
  if (index > array->count) index = array->count;
  std::memmove(array->items + index + 1, array->items + index, sizeof(Edr_Object *) * (array->count - index));
  array->items[index] = object;
  array->count++;
  return 0;
}

// The claim taken on insertion is not released here; it passes to the caller with the pointer.
Edr_Object *Edr_HandleArray_popItem(Edr *, Edr_HandleArray *array) {
  if (array == nullptr || array->count == 0) return nullptr;
  return array->items[--array->count];
}

// As with popping, the caller takes over the claim. Later items move down one, keeping their
// order.
Edr_Object *Edr_HandleArray_removeItem(Edr *, Edr_HandleArray *array, uint64_t index) {
  if (array == nullptr || index >= array->count) return nullptr;
  Edr_Object *item = array->items[index];
  std::memmove(array->items + index, array->items + index + 1, sizeof(Edr_Object *) * (array->count - index - 1));
  array->count--;
  return item;
}

// The old contents of `to` are overwritten without being released, so it must not still own items.
long Edr_HandleArray_copy(Edr *doc, const Edr_HandleArray *from, Edr_HandleArray *to) {
  if (from == nullptr || to == nullptr) return edr_err::kBadArgument;
  *to = Edr_HandleArray{};
  if (from->items == nullptr) return 0;
  if (doc == nullptr) return edr_err::kBadState;
  auto *items = static_cast<Edr_Object **>(Pal_Mem_malloc(sizeof(Edr_Object *) * from->capacity));
  if (items == nullptr) return edr_err::kNoMemory;
  // The count rises only after a successful claim, so on failure finalise releases exactly the
  // claims made here.
  Edr_HandleArray copy = {items, 0, from->capacity};
  long err = 0;
  {
    DocReadLock lock(doc);
    for (uint64_t i = 0; i < from->count && err == 0; i++) {
      err = Edr_Object_claimReference(doc, from->items[i]);
      if (err == 0) copy.items[copy.count++] = from->items[i];
    }
  }
  if (err != 0) {
    Edr_HandleArray_finalise(doc, &copy);
    return err;
  }
  *to = copy;
  return 0;
}

int Edr_HandleArray_isIn(const Edr_HandleArray *array, const Edr_Object *object) {
  if (array == nullptr) return 0;
  for (uint64_t i = 0; i < array->count; i++)
    if (array->items[i] == object) return 1;
  return 0;
}

// Swaps rather than shifts: moving A to position 2 in A B C D gives C B A D. With duplicates, the
// last one moves.
void Edr_HandleArray_bringToPos(Edr_HandleArray *array, const Edr_Object *object, uint64_t position) {
  if (array == nullptr || array->count == 0) return;
  uint64_t at = array->count;
  for (uint64_t i = array->count; i-- > 0;)
    if (array->items[i] == object) {
      at = i;
      break;
    }
  if (at == array->count) return;
  if (position >= array->count) position = array->count - 1;
  Edr_Object *moved = array->items[at];
  array->items[at] = array->items[position];
  array->items[position] = moved;
}

void Edr_HandleArray_reverse(Edr_HandleArray *array) {
  // With no items, count - 1 would wrap around, hence the early return.
  if (array == nullptr || array->count < 2) return;
  for (uint64_t i = 0, j = array->count - 1; i < j; i++, j--) {
    Edr_Object *t = array->items[i];
    array->items[i] = array->items[j];
    array->items[j] = t;
  }
}

void Edr_initSynch_structure(Edr *doc, uint16_t *stamp) {
  if (doc != nullptr && stamp != nullptr) *stamp = doc->treeChangeCounter;
}

// Returns 1 if the counter differs from the stamp, then updates the stamp. Stamp 5 against counter
// 8 reports one change, not three.
int Edr_getSynch_structure(Edr *doc, uint16_t *stamp) {
  if (doc == nullptr || stamp == nullptr) return 0;
  uint16_t now = doc->treeChangeCounter;
  if (now == *stamp) return 0;
  *stamp = now;
  return 1;
}
