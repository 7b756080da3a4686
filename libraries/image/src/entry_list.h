// The list code that bitmap entries and squim entries share: each instance keeps one list of each, keyed
// by what the entry was derived with, whose entries are counted by the image cache while nobody holds
// them. Entry is Image_Bitmaps or Image_Squims; both begin with their cache entry header and carry key,
// list, next and previous.
#pragma once

#include "image/cache.h"
#include "pal/mem.h"

#include <cstdint>

namespace image {

template <class Entry, class List>
Entry *findKey(List *list, int32_t key) {
  for (Entry *e = list->head; e != nullptr; e = e->next)
    if (e->key == key) return e;
  return nullptr;
}

template <class Entry>
void unlinkEntry(Entry *e) {
  if (e->list == nullptr) return;
  if (e->previous != nullptr)
    e->previous->next = e->next;
  else
    e->list->head = e->next;
  if (e->next != nullptr) e->next->previous = e->previous;
  e->next = e->previous = nullptr;
  e->list = nullptr;
}

// The entry of a key with its reference count raised, or null.
template <class Entry, class List>
Entry *findReferenced(WenaxContext *ctx, List *list, int32_t key) {
  ImageCache_mutexLock(ctx);
  Entry *found = findKey<Entry>(list, key);
  if (found != nullptr) ImageCache_addReferenceLocked(ctx, &found->cache);
  ImageCache_mutexUnlock(ctx);
  return found;
}

// Adds an entry made outside the mutex unless another thread added the key meanwhile, in which case that
// entry is referenced and returned and the made one freed.
template <class Entry, class List>
Entry *addOrFind(WenaxContext *ctx, List *list, Entry *made) {
  ImageCache_mutexLock(ctx);
  Entry *found = findKey<Entry>(list, made->key);
  if (found != nullptr) {
    ImageCache_addReferenceLocked(ctx, &found->cache);
  } else {
    made->cache.referenceCount = 1;
    made->list = list;
    made->next = list->head;
    if (list->head != nullptr) list->head->previous = made;
    list->head = made;
  }
  ImageCache_mutexUnlock(ctx);
  if (found == nullptr) return made;
  Pal_Mem_free(made);
  return found;
}

// Drops one reference of a listed entry; at the last one the entry leaves the recency list and, with
// recache, goes back in as the most recent entry (evicted at once when the cache refuses it).
template <class Entry>
void loseListed(WenaxContext *ctx, Entry *entry, int recache, uint32_t (*size)(const Entry *),
                ImageCache_EvictFn evict) {
  ImageCache_mutexLock(ctx);
  if (ImageCache_removeReferenceLocked(ctx, &entry->cache) <= 0) {
    entry->cache.referenceCount = 0;
    ImageCache_decacheLocked(ctx, &entry->cache);
    uint32_t bytes = size(entry);
    if (recache && bytes != 0 && !ImageCache_encacheLocked(ctx, &entry->cache, bytes)) evict(ctx, &entry->cache);
  }
  ImageCache_mutexUnlock(ctx);
}

template <class Entry, class List, class Has>
int anyEntry(WenaxContext *ctx, List *list, Has has) {
  ImageCache_mutexLock(ctx);
  int found = 0;
  for (Entry *e = list->head; e != nullptr && !found; e = e->next) found = has(e);
  ImageCache_mutexUnlock(ctx);
  return found;
}

template <class Entry, class List>
int iterateEntries(List *list, int (*fn)(Entry *entry, void *data), void *data) {
  for (Entry *e = list->head; e != nullptr;) {
    Entry *next = e->next;
    if (int r = fn(e, data)) return r;
    e = next;
  }
  return 0;
}

template <class Entry, class List>
void closeDownEntries(WenaxContext *ctx, List *list, void (*freeEntry)(Entry *)) {
  ImageCache_mutexLock(ctx);
  while (Entry *e = list->head) {
    ImageCache_decacheLocked(ctx, &e->cache);
    unlinkEntry(e);
    freeEntry(e);
  }
  ImageCache_mutexUnlock(ctx);
}

// Stores a copy of value in the slot (allocated on first use), or frees the slot for null.
template <class T>
long storeCopy(T **slot, const T *value, long noMemory) {
  if (value == nullptr) {
    Pal_Mem_free(*slot);
    *slot = nullptr;
    return 0;
  }
  if (*slot == nullptr) {
    *slot = static_cast<T *>(Pal_Mem_malloc(sizeof(T)));
    if (*slot == nullptr) return noMemory;
  }
  **slot = *value;
  return 0;
}

}  // namespace image
