// Pointer and record array lists: growth, sorted insertion and search, quicksort, splicing and enumeration.
#include "pal/arraylist.h"

#include "pal/error.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/veneers.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Implements two kinds of growable, reference-counted array: one holds pointers, the other holds
// fixed-size records inline in one block. An addition reserves room first, then shifts entries if
// it needs a gap, writes the new one and raises the count, so a failed allocation leaves the
// contents as they were. The sorted operations share one binary search and rely on the caller
// keeping the list ordered by the same comparison. Removal runs the optional destroy function and
// closes the gap, whereas pop and a splice that returns the removed range hand entries over
// undestroyed. No lock is taken here, so holders that share a list must arrange their own
// exclusion.
constexpr int32_t kMaxSlots = INT32_MAX;
// Each postponed range is at least as large as the one worked on next, so the pending ranges at
// least halve the work: a 32-bit count needs at most 31 entries.
constexpr int kSortStackDepth = 64;

// Byte moves that accept an empty range on storage not yet allocated.
void moveBytes(void *to, const void *from, size_t n) {
  if (n != 0) std::memmove(to, from, n);
}
// The ranges must not overlap. Shifts within one list go through moveBytes instead.
void copyBytes(void *to, const void *from, size_t n) {
  if (n != 0) std::memcpy(to, from, n);
}

// The slot count after growth: at least `needed`, else `wanted`, never beyond what a count can hold.
bool grownCapacity(int64_t wanted, int64_t needed, int32_t *out) {
  // This test also keeps the clamp below valid, since its lower bound may not exceed its upper
  // one. With wanted 15, needed 11 gives 15 and needed 20 gives 20.
  if (needed > kMaxSlots) return false;
  *out = static_cast<int32_t>(std::clamp<int64_t>(wanted, needed, kMaxSlots));
  return true;
}

// The capacity after one growth step (see Pal_grownCapacity); both values are non-negative 32-bit counts.
int64_t grown(int32_t capacity, int32_t step) {
  // The result stays 64 bits wide because a step from a large capacity can pass INT32_MAX;
  // grownCapacity cuts it back.
  return static_cast<int64_t>(Pal_grownCapacity(static_cast<uint64_t>(capacity), static_cast<uint64_t>(step)));
}

// Binary search of a list sorted ascending by compare(key, stored): the index of the equal entry met
// first, or -1 with *position set to the number of entries that sort before the key.
template <bool kUpperMiddle, class EntryAt>
int32_t binarySearch(int32_t count, ArrayList_CompareFn compare, const void *key, EntryAt entryAt, int32_t *position) {
  // An empty list starts with high = -1, skips the loop and reports position 0.
  int32_t low = 0, high = count - 1;
  while (low <= high) {
    // The sum is formed in 64 bits so that two large indexes cannot overflow. The rounding decides
    // which of several equal entries is met first: for indexes 0 and 1 the upper middle probes 1,
    // the lower middle 0.
    int32_t probe = static_cast<int32_t>((int64_t{low} + high + (kUpperMiddle ? 1 : 0)) / 2);
    // The key is the first argument and the stored entry the second, so a comparison may treat the
    // two as different types.
    int32_t c = compare(key, entryAt(probe));
    if (c == 0) {
      // On a match the position is the equal entry itself, so inserting there puts the new entry
      // in front of it.
      if (position != nullptr) *position = probe;
      return probe;
    }
    if (c < 0)
      high = probe - 1;
    else
      low = probe + 1;
  }
  // Here everything below low sorts before the key and everything from low on sorts after it. For
  // 10, 20, 30 and key 25 the upper middle probes index 1, then 2, and ends with low = 2.
  if (position != nullptr) *position = low;
  return -1;
}

// ---------------------------------------------------------------------------
// Pointer lists.

long growPtr(ArrayListPtr *list, int64_t wanted, int64_t needed) {
  int32_t capacity;
  if (!grownCapacity(wanted, needed, &capacity)) return pal_err::kNoMemory;
  // The list's fields are assigned only once the new block is in hand, so a failure returns with
  // items and capacity unchanged.
  auto *items = static_cast<void **>(Pal_Mem_realloc(list->items, sizeof(void *) * static_cast<size_t>(capacity)));
  if (items == nullptr) return pal_err::kNoMemory;
  // Clears just the added slots. The callers ask for more than the present capacity, which keeps
  // this range from running backwards.
  std::fill(items + list->capacity, items + capacity, nullptr);
  list->items = items;
  list->capacity = capacity;
  return 0;
}

// Room for one more item: the capacity grown by half or by the grow step, whichever is more, at least count + 1.
long reservePtrSlot(ArrayListPtr *list) {
  if (list->count < list->capacity) return 0;
  // The count + 1 floor makes the growth sufficient even when the step result is capped at the
  // largest count.
  return growPtr(list, grown(list->capacity, list->growStep), int64_t{list->count} + 1);
}

void destroyPtrItem(const ArrayListPtr *list, void *item) {
  if (list->destroy != nullptr) list->destroy(item);
}

// The index must be valid. The item is destroyed while it is still counted and in its slot; the
// slot freed at the end keeps its old pointer, which no longer belongs to the list.
void removePtrAt(ArrayListPtr *list, int32_t index) {
  destroyPtrItem(list, list->items[index]);
  moveBytes(list->items + index, list->items + index + 1,
            sizeof(void *) * static_cast<size_t>(list->count - index - 1));
  list->count--;
}

// Needs a free slot, so reservePtrSlot must have succeeded first. An index equal to the count
// moves nothing and appends.
void insertPtrAt(ArrayListPtr *list, int32_t index, void *item) {
  moveBytes(list->items + index + 1, list->items + index, sizeof(void *) * static_cast<size_t>(list->count - index));
  list->items[index] = item;
  list->count++;
}

// Insertion, removal and lookup in pointer lists all search through here with the same rounding,
// so for the same key and comparison they settle on the same one of several equal items.
int32_t findSortedPtrIndex(const ArrayListPtr *list, ArrayList_CompareFn compare, const void *key, int32_t *position) {
  void **items = list->items;
  return binarySearch<true>(
      list->count, compare, key, [items](int32_t i) { return items[i]; }, position);
}

// In place and iterative: the larger side waits on the stack, which keeps its depth within log2 of the count.
void quickSortPtr(void **a, int32_t n, ArrayList_CompareFn compare) {
  struct Range {
    int32_t lo, hi;
  } stack[kSortStackDepth];
  int top = 0;
  int32_t lo = 0, hi = n - 1;
  for (;;) {
    if (lo < hi) {
      // Taking the middle item as pivot splits input that is already sorted evenly. It is parked
      // at lo, out of the way of both scans.
      std::swap(a[lo], a[lo + (hi - lo) / 2]);
      void *pivot = a[lo];
      int32_t i = lo + 1, j = hi;
      // Both scans stop on items equal to the pivot, so long runs of equal items are shared
      // between the sides. The bound i < hi keeps the left scan inside the range when every item
      // is smaller than the pivot.
      for (;;) {
        while (i < hi && compare(pivot, a[i]) > 0) i++;
        while (j >= i && compare(a[j], pivot) > 0) j--;
        if (i >= j) break;
        std::swap(a[i], a[j]);
        i++;
        j--;
      }
      // j now marks the last item not greater than the pivot, or lo itself, so this swap puts the
      // pivot in its final place. For 5, 3, 8, 1, 4 the pivot 8 is parked first, i and j meet at
      // index 4, and the result is 4, 3, 5, 1, 8.
      std::swap(a[lo], a[j]);
      int32_t leftCount = j - lo, rightCount = hi - j;
      // The smaller side is handled next and the larger one is pushed. In the example above, the
      // range 0 to 3 is pushed and the empty right side makes the loop pop it at once. Sides of
      // fewer than two items are already sorted and are not pushed.
      if (leftCount > rightCount) {
        if (leftCount >= 2) stack[top++] = {lo, j - 1};
        lo = j + 1;
      } else {
        if (rightCount >= 2) stack[top++] = {j + 1, hi};
        hi = j - 1;
      }
      continue;
    }
    if (top == 0) return;
    --top;
    lo = stack[top].lo;
    hi = stack[top].hi;
  }
}

// ---------------------------------------------------------------------------
// Record lists.

unsigned char *elementAt(const ArrayListStruct *list, int32_t index) {
  // Widening before the multiplication keeps large lists from overflowing 32 bits: index 3 with
  // 24-byte records is byte 72. The address is into the storage block, so growth can invalidate
  // it, and shifting can put another record there.
  return list->storage + static_cast<size_t>(index) * static_cast<size_t>(list->elementSize);
}

// The element count must not be negative, as it would turn into a huge size.
size_t bytesOf(const ArrayListStruct *list, int64_t elements) {
  return static_cast<size_t>(elements) * static_cast<size_t>(list->elementSize);
}

// Grows the storage to `capacity` elements and zero-fills the new ones.
long growStruct(ArrayListStruct *list, int64_t wanted, int64_t needed) {
  int32_t capacity;
  if (!grownCapacity(wanted, needed, &capacity)) return pal_err::kNoMemory;
  auto *storage = static_cast<unsigned char *>(Pal_Mem_realloc(list->storage, bytesOf(list, capacity)));
  if (storage == nullptr) return pal_err::kNoMemory;
  // Zeroing starts at the old capacity, not at the count, so slots vacated earlier keep their old
  // bytes.
  std::memset(storage + bytesOf(list, list->capacity), 0, bytesOf(list, int64_t{capacity} - list->capacity));
  list->storage = storage;
  list->capacity = capacity;
  return 0;
}

long reserveStructSlot(ArrayListStruct *list) {
  if (list->count < list->capacity) return 0;
  return growStruct(list, grown(list->capacity, list->growStep), int64_t{list->count} + 1);
}

// The destroy function gets the record's address inside the shared block, so it may release what
// the record refers to but not the record itself.
void destroyElement(const ArrayListStruct *list, int32_t index) {
  if (list->destroy != nullptr) list->destroy(elementAt(list, index));
}

// For the last record the source address is one past the records and the size is 0, so nothing is
// read.
void removeElementAt(ArrayListStruct *list, int32_t index) {
  destroyElement(list, index);
  moveBytes(elementAt(list, index), elementAt(list, index + 1), bytesOf(list, list->count - index - 1));
  list->count--;
}

// ---------------------------------------------------------------------------
// Splicing, shared by both kinds through a small adapter over their storage.

struct PtrKind {
  using List = ArrayListPtr;
  static size_t width(const List *) { return sizeof(void *); }
  // Viewing the slots as bytes lets splice use the same offset arithmetic, in units of width, for
  // both kinds.
  static unsigned char *base(const List *l) { return reinterpret_cast<unsigned char *>(l->items); }
  static void destroyAt(const List *l, int32_t i) { destroyPtrItem(l, l->items[i]); }
  static bool compatible(const List *, const List *) { return true; }
  // To the larger of the grown capacity and the new count.
  static long grow(List *l, int64_t newCount) { return growPtr(l, grown(l->capacity, l->growStep), newCount); }
  // The new list inherits the destroy function, so it takes over the duty of releasing the entries
  // moved into it.
  static long make(const List *l, int32_t capacity, List **out) {
    return ArrayListPtr_create(capacity, l->growStep, l->destroy, out);
  }
};

struct StructKind {
  using List = ArrayListStruct;
  static size_t width(const List *l) { return static_cast<size_t>(l->elementSize); }
  static unsigned char *base(const List *l) { return l->storage; }
  static void destroyAt(const List *l, int32_t i) { destroyElement(l, i); }
  // Records are moved as raw bytes, so lists with different record sizes cannot exchange them.
  static bool compatible(const List *a, const List *b) { return a->elementSize == b->elementSize; }
  // To the grown capacity when that suffices, else to the new count + grow step.
  static long grow(List *l, int64_t newCount) {
    int64_t stepped = grown(l->capacity, l->growStep);
    // With a stepped capacity of 15, a grow step of 4 and 40 records needed, this asks for 44,
    // whereas the pointer kind would take exactly 40.
    return growStruct(l, stepped >= newCount ? stepped : newCount + l->growStep, newCount);
  }
  static long make(const List *l, int32_t capacity, List **out) {
    return ArrayListStruct_create(capacity, l->growStep, l->elementSize, l->destroy, out);
  }
};

// Replaces the entries first to last, both included, with the contents of insert. last = first - 1
// selects nothing and makes it a pure insertion before first. Without removedOut the replaced
// entries are destroyed.
template <class Kind>
long splice(typename Kind::List *list, int32_t first, int32_t last, typename Kind::List *insert,
            typename Kind::List **removedOut) {
  using List = typename Kind::List;
  if (removedOut != nullptr) *removedOut = nullptr;
  if (list == nullptr) return pal_err::kBadState;
  // An empty range may sit at the very end (first == count) but never beyond it.
  if (first < 0 || last >= list->count || first > list->count) return pal_err::kBadState;
  if (insert != nullptr && !Kind::compatible(list, insert)) return pal_err::kBadState;
  const size_t w = Kind::width(list);
  int32_t removed = std::max(last - first + 1, 0);
  int32_t inserted = insert != nullptr ? insert->count : 0;

  // All allocation comes before the first entry is touched. If growing or creating the output list
  // fails, the entries of both lists are as before, though the capacity may already be larger.
  if (insert != nullptr) {
    int64_t newCount = int64_t{list->count} - removed + inserted;
    if (newCount > list->capacity) {
      long err = Kind::grow(list, newCount);
      if (err != 0) return err;
    }
  }

  if (removedOut != nullptr) {
    List *out = nullptr;
    // The extra slot gives the output list storage even when the range is empty.
    if (Kind::make(list, removed + 1, &out) != 0) return pal_err::kNoMemory;
    copyBytes(Kind::base(out), Kind::base(list) + w * static_cast<size_t>(first), w * static_cast<size_t>(removed));
    out->count = removed;
    moveBytes(Kind::base(list) + w * static_cast<size_t>(first),
              Kind::base(list) + w * static_cast<size_t>(first + removed),
              w * static_cast<size_t>(list->count - first - removed));
    list->count -= removed;
    // The range has left the list and now belongs to the output list. Zero here keeps the loop
    // below from destroying it and turns the rest into a plain insertion.
    removed = 0;
    *removedOut = out;
  }

  for (int32_t i = first; i < first + removed; ++i) Kind::destroyAt(list, i);
  // Entries behind the range. With 10 entries, range 2 to 4 and 5 to insert, the 5 tail entries
  // move from index 5 to 7 and the count becomes 12. When the range was handed out, the count is
  // already 7 and they move from 2 to 7.
  int32_t tail = list->count - first - removed;
  unsigned char *base = Kind::base(list);
  if (removed != inserted)
    moveBytes(base + w * static_cast<size_t>(first + inserted), base + w * static_cast<size_t>(first + removed),
              w * static_cast<size_t>(tail));
  if (inserted > 0)
    copyBytes(base + w * static_cast<size_t>(first), Kind::base(insert), w * static_cast<size_t>(inserted));
  // The inserted entries were copied bytewise, so both lists refer to the same things until the
  // count of insert is cleared below. The emptied list itself stays the caller's to destroy.
  list->count = list->count - removed + inserted;
  // The inserted entries now belong to this list.
  if (insert != nullptr) insert->count = 0;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

long ArrayListPtr_create(int32_t capacity, int32_t growStep, ArrayList_DestroyFn destroy, ArrayListPtr **out) {
  if (out == nullptr) return pal_err::kBadState;
  *out = nullptr;
  if (growStep <= 0 || capacity < 0) return pal_err::kBadState;
  auto *list = static_cast<ArrayListPtr *>(Pal_Mem_calloc(1, sizeof(ArrayListPtr)));
  if (list == nullptr) return pal_err::kNoMemory;
  // A capacity of 0 leaves items NULL; the first addition then allocates the slots through
  // growPtr.
  if (capacity > 0) {
    list->items = static_cast<void **>(Pal_Mem_calloc(static_cast<uint32_t>(capacity), sizeof(void *)));
    if (list->items == nullptr) {
      Pal_Mem_free(list);
      return pal_err::kNoMemory;
    }
  }
  list->references = 1;
  list->capacity = capacity;
  list->growStep = growStep;
  list->destroy = destroy;
  *out = list;
  return 0;
}

void ArrayListPtr_destroy(ArrayListPtr **plist) {
  if (plist == nullptr || *plist == nullptr) return;
  ArrayListPtr *list = *plist;
  // While other references remain, only the number drops, and the caller's pointer is not cleared.
  // The last release destroys the items in index order and sets it to NULL.
  if (list->references-- > 1) return;
  for (int32_t i = 0; i < list->count; ++i) destroyPtrItem(list, list->items[i]);
  Pal_Mem_free(list->items);
  Pal_Mem_free(list);
  *plist = nullptr;
}

void ArrayListPtr_addReference(ArrayListPtr *list) {
  if (list != nullptr) list->references++;
}

// A NULL item is accepted here, unlike in ArrayListPtr_addSorted and ArrayListPtr_set. On failure
// the item remains the caller's.
long ArrayListPtr_add(ArrayListPtr *list, void *item) {
  if (list == nullptr) return pal_err::kBadState;
  long err = reservePtrSlot(list);
  if (err != 0) return err;
  list->items[list->count++] = item;
  return 0;
}

long ArrayListPtr_addSorted(ArrayListPtr *list, ArrayList_CompareFn compare, int onEqual, void *item) {
  if (list == nullptr || compare == nullptr || item == nullptr) return pal_err::kBadState;
  int32_t position;
  int32_t found = findSortedPtrIndex(list, compare, item, &position);
  // An equal item was found and onEqual decides. Inserting leaves the switch with position at the
  // equal item, so 20 added to 10, 20, 30 lands at index 1, in front of the old 20.
  if (found >= 0) {
    switch (onEqual) {
      case kArrayListInsertOnEqual:
        break;
      case kArrayListFailOnEqual:
        return pal_err::kBadState;
      case kArrayListReplaceOnEqual:
        destroyPtrItem(list, list->items[found]);
        list->items[found] = item;
        return 0;
      default:
        return 0;  // the caller keeps the new item
    }
  }
  // Room is reserved only now because the other outcomes need no memory. The position is an index
  // and therefore survives a move of the storage.
  long err = reservePtrSlot(list);
  if (err != 0) return err;
  insertPtrAt(list, position, item);
  return 0;
}

void ArrayListPtr_removeSorted(ArrayListPtr *list, ArrayList_CompareFn compare, const void *key) {
  if (list == nullptr || compare == nullptr) return;
  int32_t found = findSortedPtrIndex(list, compare, key, nullptr);
  if (found >= 0) removePtrAt(list, found);
}

void ArrayListPtr_findSorted(ArrayListPtr *list, ArrayList_CompareFn compare, const void *key, void **out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (list == nullptr || compare == nullptr) return;
  int32_t found = findSortedPtrIndex(list, compare, key, nullptr);
  if (found >= 0) *out = list->items[found];
}

// Linear search for the first item for which match returns 0, so the list need not be sorted. The
// item stays owned by the list.
void ArrayListPtr_find(ArrayListPtr *list, ArrayList_CompareFn match, const void *key, void **out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (list == nullptr || match == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) {
    if (match(key, list->items[i]) == 0) {
      *out = list->items[i];
      return;
    }
  }
}

void ArrayListPtr_remove(ArrayListPtr *list, ArrayList_CompareFn match, const void *key) {
  if (list == nullptr || match == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) {
    if (match(key, list->items[i]) == 0) {
      // Only the first match goes; the search ends here.
      removePtrAt(list, i);
      return;
    }
  }
}

// The storage and capacity are kept, so the list can be refilled without allocating.
void ArrayListPtr_removeAll(ArrayListPtr *list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) destroyPtrItem(list, list->items[i]);
  list->count = 0;
}

int32_t ArrayListPtr_size(const ArrayListPtr *list) { return list != nullptr ? list->count : 0; }

void ArrayListPtr_get(const ArrayListPtr *list, int32_t index, void **out) {
  if (out == nullptr) return;
  *out = list != nullptr && index >= 0 && index < list->count ? list->items[index] : nullptr;
}

// Replaces an existing item and never extends the list. A refused call gives no sign, and the new
// item then remains the caller's.
void ArrayListPtr_set(ArrayListPtr *list, int32_t index, void *item) {
  if (list == nullptr || item == nullptr || index < 0 || index >= list->count) return;
  destroyPtrItem(list, list->items[index]);
  list->items[index] = item;
}

// The item passes to the caller without being destroyed. With a NULL out nothing is popped, since
// the item would have no owner.
void ArrayListPtr_pop(ArrayListPtr *list, void **out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (list == nullptr || list->count == 0) return;
  *out = list->items[--list->count];
}

long ArrayListPtr_reverse(ArrayListPtr *list) {
  if (list == nullptr) return pal_err::kBadState;
  if (list->count > 1) std::reverse(list->items, list->items + list->count);
  return 0;
}

// The comparison receives the items themselves, not the addresses of their slots as a qsort
// comparison would. Equal items may change their relative order.
void ArrayListPtr_sort(ArrayListPtr *list, ArrayList_CompareFn compare) {
  if (list == nullptr || compare == nullptr || list->count == 0) return;
  quickSortPtr(list->items, list->count, compare);
}

long ArrayListPtr_splice(ArrayListPtr *list, int32_t first, int32_t last, ArrayListPtr *insert,
                         ArrayListPtr **removed) {
  return splice<PtrKind>(list, first, last, insert, removed);
}

long ArrayListPtr_enumerate(ArrayListPtr *list, ArrayList_EnumerateFn fn, void *userData) {
  if (list == nullptr || fn == nullptr) return 0;
  int32_t i = 0;
  // The count and the items pointer are read afresh on each round, so items that the callback
  // appends are visited too.
  while (i < list->count) {
    int32_t r = fn(list->items[i], userData);
    if (r == 1) return 1;
    if (r == kArrayListStop) return 0;
    if (r == kArrayListRemoveAndStop) {
      removePtrAt(list, i);
      return 0;
    }
    if (r == kArrayListRemoveAndContinue) {
      removePtrAt(list, i);
      // The index stays put because the next item has slid into this slot: after removing B from
      // A, B, C, index 1 holds C.
      continue;
    }
    ++i;
  }
  return 0;
}

// ---------------------------------------------------------------------------

long ArrayListStruct_create(int32_t capacity, int32_t growStep, int32_t elementSize, ArrayList_DestroyFn destroy,
                            ArrayListStruct **out) {
  if (out == nullptr) return pal_err::kBadState;
  *out = nullptr;
  if (elementSize <= 0 || growStep <= 0 || capacity < 0) return pal_err::kBadState;
  auto *list = static_cast<ArrayListStruct *>(Pal_Mem_calloc(1, sizeof(ArrayListStruct)));
  if (list == nullptr) return pal_err::kNoMemory;
  if (capacity > 0) {
    list->storage =
        static_cast<unsigned char *>(Pal_Mem_calloc(static_cast<uint32_t>(capacity), static_cast<size_t>(elementSize)));
    if (list->storage == nullptr) {
      Pal_Mem_free(list);
      return pal_err::kNoMemory;
    }
  }
  list->references = 1;
  list->capacity = capacity;
  list->growStep = growStep;
  list->elementSize = elementSize;
  list->destroy = destroy;
  *out = list;
  return 0;
}

void ArrayListStruct_destroy(ArrayListStruct **plist) {
  if (plist == nullptr || *plist == nullptr) return;
  ArrayListStruct *list = *plist;
  if (list->references-- > 1) return;
  for (int32_t i = 0; i < list->count; ++i) destroyElement(list, i);
  Pal_Mem_free(list->storage);
  Pal_Mem_free(list);
  *plist = nullptr;
}

void ArrayListStruct_addReference(ArrayListStruct *list) {
  if (list != nullptr) list->references++;
}

// Hands out the next slot for the caller to fill in place. A slot used before still holds its old
// bytes, so the record cannot be assumed to be zero. The address holds until the storage grows or
// records shift.
long ArrayListStruct_allocate(ArrayListStruct *list, void **element) {
  if (element != nullptr) *element = nullptr;
  if (list == nullptr || element == nullptr) return pal_err::kBadState;
  long err = reserveStructSlot(list);
  if (err != 0) return err;
  *element = elementAt(list, list->count++);
  return 0;
}

// An equal record is replaced, with no choice as in the pointer list. The bytes are copied in, so
// whatever the record refers to then falls under the list's destroy function. The element must lie
// outside the list's storage, because growth can move that block and the copy needs separate
// ranges.
long ArrayListStruct_addSorted(ArrayListStruct *list, ArrayList_CompareFn compare, const void *element) {
  if (list == nullptr || compare == nullptr || element == nullptr) return pal_err::kBadState;
  int32_t position;
  int32_t found = binarySearch<true>(
      list->count, compare, element, [list](int32_t i) { return elementAt(list, i); }, &position);
  if (found >= 0) {
    destroyElement(list, found);
    copyBytes(elementAt(list, found), element, bytesOf(list, 1));
    return 0;
  }
  long err = reserveStructSlot(list);
  if (err != 0) return err;
  moveBytes(elementAt(list, position + 1), elementAt(list, position), bytesOf(list, list->count - position));
  copyBytes(elementAt(list, position), element, bytesOf(list, 1));
  list->count++;
  return 0;
}

void ArrayListStruct_findSortedPtr(ArrayListStruct *list, ArrayList_CompareFn compare, const void *key, void **out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (list == nullptr || compare == nullptr) return;
  // This lookup rounds the middle down while ArrayListStruct_addSorted rounds up. Among equal
  // records, which ArrayListStruct_allocate can bring in, the two may therefore meet different
  // ones.
  int32_t found = binarySearch<false>(
      list->count, compare, key, [list](int32_t i) { return elementAt(list, i); }, nullptr);
  if (found >= 0) *out = elementAt(list, found);
}

void ArrayListStruct_findPtr(ArrayListStruct *list, ArrayList_CompareFn match, const void *key, void **out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (list == nullptr || match == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) {
    if (match(key, elementAt(list, i)) == 0) {
      *out = elementAt(list, i);
      return;
    }
  }
}

void ArrayListStruct_remove(ArrayListStruct *list, ArrayList_CompareFn match, const void *key) {
  if (list == nullptr || match == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) {
    if (match(key, elementAt(list, i)) == 0) {
      removeElementAt(list, i);
      return;
    }
  }
}

int32_t ArrayListStruct_size(const ArrayListStruct *list) { return list != nullptr ? list->count : 0; }

void *ArrayListStruct_getPtr(ArrayListStruct *list, int32_t index, void **out) {
  void *element = list != nullptr && index >= 0 && index < list->count ? elementAt(list, index) : nullptr;
  if (out != nullptr) *out = element;
  return element;
}

// The result points at the vacated slot inside the storage, so it must be used or copied before
// the next addition overwrites or moves it. The destroy function is not called.
void ArrayListStruct_popPtr(ArrayListStruct *list, void **out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (list == nullptr || list->count == 0) return;
  *out = elementAt(list, --list->count);
}

void ArrayListStruct_sort(ArrayListStruct *list, ArrayList_CompareFn compare) {
  static_assert(std::is_same_v<ArrayList_CompareFn, Pal_CompareFn>,
                "the comparison is handed to the system quicksort as it is");
  // Fewer than two records need no sorting, and this also keeps NULL storage from reaching the
  // sort.
  if (list == nullptr || compare == nullptr || list->count < 2) return;
  Pal_qsort(list->storage, static_cast<size_t>(list->count), static_cast<size_t>(list->elementSize), compare);
}

long ArrayListStruct_reverse(ArrayListStruct *list) {
  if (list == nullptr) return pal_err::kBadState;
  // One spare record is enough, as pairs are swapped from both ends inwards: with 5 records 0 and
  // 4, then 1 and 3, while 2 stays. It is allocated even for an empty list, which can therefore
  // report no memory too.
  pal::MemPtr<unsigned char> spare(static_cast<unsigned char *>(Pal_Mem_malloc(bytesOf(list, 1))));
  if (!spare) return pal_err::kNoMemory;
  const size_t w = bytesOf(list, 1);
  for (int32_t i = 0, j = list->count - 1; i < j; ++i, --j) {
    copyBytes(spare.get(), elementAt(list, i), w);
    copyBytes(elementAt(list, i), elementAt(list, j), w);
    copyBytes(elementAt(list, j), spare.get(), w);
  }
  return 0;
}

long ArrayListStruct_splice(ArrayListStruct *list, int32_t first, int32_t last, ArrayListStruct *insert,
                            ArrayListStruct **removed) {
  return splice<StructKind>(list, first, last, insert, removed);
}

long ArrayListStruct_enumerate(ArrayListStruct *list, ArrayList_EnumerateFn fn, void *userData) {
  if (list == nullptr || fn == nullptr) return 0;
  for (int32_t i = 0; i < list->count; ++i) {
    int32_t r = fn(elementAt(list, i), userData);
    // Any nonzero result ends the walk, and 1 alone is passed on. Unlike in the pointer list, the
    // removal codes remove nothing here.
    if (r != 0) return r == 1 ? 1 : 0;
  }
  return 0;
}

long ArrayListStruct_enumerateReverse(ArrayListStruct *list, ArrayList_EnumerateFn fn, void *userData) {
  if (list == nullptr || fn == nullptr) return 0;
  // The start index is taken once, so records appended by the callback are not visited.
  for (int32_t i = list->count - 1; i >= 0; --i) {
    int32_t r = fn(elementAt(list, i), userData);
    if (r != 0) return r == 1 ? 1 : 0;
  }
  return 0;
}
