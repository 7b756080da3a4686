// The image cache: a byte-bounded recency list of entries that nobody references, shared by everything that
// keeps decoded pixels for reuse. The cache does not own its entries: each is a record of its owner that
// begins with an ImageCache_Entry, and the cache links it, counts its bytes and asks it to evict itself when
// room is needed. Referenced entries are never evicted.
//
// One mutex guards the list, the sizes and every entry's links, charged size and reference count; owners
// keep their own lists of entries under it too. Owners' locks are always taken before it. Eviction
// operations run with it held and must not take it again.
#pragma once

#include <cstdint>

#include "image/limits.h"
#include "pal/thread.h"

struct WenaxContext;
struct ImageCache_Entry;

// Called after the cache has taken the entry out of its list; the owner frees the entry's data and
// normally the entry itself.
typedef void (*ImageCache_EvictFn)(WenaxContext *ctx, ImageCache_Entry *entry);

struct ImageCache_Entry {
  ImageCache_Entry *next;      // the next newer entry; null outside the list
  ImageCache_Entry *previous;  // the next older entry; null outside the list
  uint32_t chargedSize;        // non-zero exactly while the entry is in the list
  int32_t referenceCount;
  ImageCache_EvictFn evict;
};

struct ImageCache {
  int32_t referenceCount;  // how many services started the cache
  Pal_Mutex mutex;
  uint32_t currentSize;  // the sum of the charged sizes in the list
  uint32_t capacity;
  ImageCache_Entry *newest;
  ImageCache_Entry *oldest;
};


// Starts the cache or adds a reference to the running one; 1 for memory, or the mutex or setting
// registration's error.
long ImageCache_initialise(WenaxContext *ctx);
// Drops a reference; the last one destroys the cache.
void ImageCache_finalise(WenaxContext *ctx);

void ImageCache_clearEntry(ImageCache_Entry *entry, ImageCache_EvictFn evict);
// Puts the entry into the list as the newest with the charged size; 1 when it is (now or already) cached,
// 0 when it does not fit (nothing is evicted then) or the size is 0.
int ImageCache_encache(WenaxContext *ctx, ImageCache_Entry *entry, uint32_t size);
int ImageCache_encacheLocked(WenaxContext *ctx, ImageCache_Entry *entry, uint32_t size);
// The same; an entry that does not fit is evicted at once.
int ImageCache_encacheOrEvict(WenaxContext *ctx, ImageCache_Entry *entry, uint32_t size);
// Takes a cached entry out of the list; null and uncached entries are ignored.
void ImageCache_decache(WenaxContext *ctx, ImageCache_Entry *entry);
void ImageCache_decacheLocked(WenaxContext *ctx, ImageCache_Entry *entry);
// Takes a cached entry out and evicts it; nothing happens to an uncached entry.
void ImageCache_decacheAndEvict(WenaxContext *ctx, ImageCache_Entry *entry);
// Makes a cached entry the newest.
void ImageCache_touch(WenaxContext *ctx, ImageCache_Entry *entry);
void ImageCache_touchLocked(WenaxContext *ctx, ImageCache_Entry *entry);
void ImageCache_addReference(WenaxContext *ctx, ImageCache_Entry *entry);
void ImageCache_addReferenceLocked(WenaxContext *ctx, ImageCache_Entry *entry);
void ImageCache_removeReference(WenaxContext *ctx, ImageCache_Entry *entry);
// Returns the new count.
int32_t ImageCache_removeReferenceLocked(WenaxContext *ctx, ImageCache_Entry *entry);
void ImageCache_getMaxSize(WenaxContext *ctx, uint32_t *out);
void ImageCache_getCurrentSize(WenaxContext *ctx, uint32_t *out);
// Evicts (oldest first, unreferenced only) down to the new capacity, then stores it.
void ImageCache_setMaxSize(WenaxContext *ctx, int32_t bytes);
// Evicts about amount bytes without taking the mutex; amount returns the bytes freed.
void ImageCache_Internal_reduceCache(WenaxContext *ctx, int64_t *amount);
void ImageCache_mutexLock(WenaxContext *ctx);
void ImageCache_mutexUnlock(WenaxContext *ctx);
