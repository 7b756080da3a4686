// The image cache: its start and stop, the recency list, feasibility before eviction, and the capacity
// setting followed at run time.
#include "image/cache.h"

#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"

namespace {

// A missing neighbour means the entry sits at that end of the list, so the matching end pointer
// moves instead. An entry outside the list has two null links and would reset both ends, losing
// the whole list, so callers test the charged size first.
void unlink(ImageCache *c, ImageCache_Entry *e) {
  if (e->previous != nullptr) e->previous->next = e->next;
  else c->oldest = e->next;
  if (e->next != nullptr) e->next->previous = e->previous;
  else c->newest = e->previous;
  e->next = e->previous = nullptr;
}

void appendNewest(ImageCache *c, ImageCache_Entry *e) {
  e->previous = c->newest;
  e->next = nullptr;
  if (c->newest != nullptr) c->newest->next = e;
  else c->oldest = e;
  c->newest = e;
}

// Takes an entry out of the list and uncharges it.
void removeEntry(ImageCache *c, ImageCache_Entry *e) {
  unlink(c, e);
  c->currentSize -= e->chargedSize;
  // The zero charge marks the entry as unlisted, which turns a second decache or a touch into a
  // no-op.
  e->chargedSize = 0;
}

// Evicts unreferenced entries from the oldest on until the current size is at or below the target.
void evictDownTo(WenaxContext *ctx, ImageCache *c, uint64_t target) {
  ImageCache_Entry *e = c->oldest;
  while (e != nullptr && c->currentSize > target) {
    ImageCache_Entry *next = e->next;  // read before the entry may go
    // Referenced entries are passed over and stay charged, so the walk can end with the size still
    // above the target.
    if (e->referenceCount == 0) {
      removeEntry(c, e);
      // The entry is already unlinked and uncharged here, so the callback may release it without
      // leaving a dangling link. It runs while the caller still holds the cache mutex.
      if (e->evict != nullptr) e->evict(ctx, e);
    }
    e = next;
  }
}

int encacheIn(WenaxContext *ctx, ImageCache *c, ImageCache_Entry *e, uint32_t size) {
  // An entry that is already listed counts as success; it keeps its old charge and its place in
  // the list, even if the new size differs.
  if (e->chargedSize != 0) return 1;
  // A charged size of 0 is the mark of an entry outside the list, so nothing empty can be listed.
  if (size == 0 || size > c->capacity) return 0;
  // The sum is taken in 64 bits because two 32-bit sizes could wrap and seem to fit.
  uint64_t wanted = uint64_t{c->currentSize} + size;
  if (wanted > c->capacity) {
    // Nothing is evicted unless enough unreferenced bytes can go.
    int64_t excess = static_cast<int64_t>(wanted - c->capacity);
    for (ImageCache_Entry *o = c->oldest; o != nullptr && excess > 0; o = o->next)
      if (o->referenceCount == 0) excess -= o->chargedSize;
    if (excess > 0) return 0;
    // With capacity 100, current size 90 and a new size of 30, the excess is 20. If unreferenced
    // entries hold at least 20 bytes, eviction runs down to 70, and the new entry then fits
    // exactly. The subtraction cannot wrap, as size was checked against the capacity.
    evictDownTo(ctx, c, uint64_t{c->capacity} - size);
  }
  e->chargedSize = size;
  c->currentSize += size;
  appendNewest(c, e);
  return 1;
}

// Rereads the property rather than using the callback's arguments, so a change at run time goes
// through the same key and default as the start.
int32_t capacityChanged(WenaxContext *ctx, void *, const char *, int32_t) {
  ImageCache_setMaxSize(
      ctx, static_cast<int32_t>(Pal_Properties_getInt(ctx, ctx->properties, ImageCache_CapacityKey,
                                                      ImageCache_DefaultCapacity)));
  return 0;
}

// Holds the cache mutex of a context that has a cache.
class Locked {
 public:
  // A null context, a context without a cache and a failed lock all leave cache() null, so callers
  // need one test. The destructor then unlocks only what was really locked.
  explicit Locked(WenaxContext *ctx) : c_(ctx != nullptr ? ctx->imageCache : nullptr) {
    if (c_ != nullptr && Pal_Thread_doMutexLock(&c_->mutex) != 0) c_ = nullptr;
  }
  ~Locked() {
    if (c_ != nullptr) Pal_Thread_doMutexUnlock(&c_->mutex);
  }
  // A copy would unlock the same mutex a second time.
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;
  ImageCache *cache() const { return c_; }

 private:
  ImageCache *c_;
};

// Takes no lock: the functions built on it expect the caller to hold the cache mutex.
ImageCache *cacheOf(WenaxContext *ctx) { return ctx != nullptr ? ctx->imageCache : nullptr; }

}  // namespace

long ImageCache_initialise(WenaxContext *ctx) {
  // Later starts only add to the count, and each needs its own ImageCache_finalise.
  if (ctx->imageCache != nullptr) {
    ++ctx->imageCache->referenceCount;
    return 0;
  }
  auto *c = static_cast<ImageCache *>(Pal_Mem_calloc(1, sizeof(ImageCache)));
  if (c == nullptr) return 1;
  long err = Pal_Thread_mutexInit(ctx, &c->mutex);
  if (err != 0) {
    Pal_Mem_free(c);
    return err;
  }
  c->referenceCount = 1;
  c->capacity = Pal_Properties_getInt(ctx, ctx->properties, ImageCache_CapacityKey, ImageCache_DefaultCapacity);
  // Stored before the callback is registered, because capacityChanged and the failure path below
  // both reach the cache through the context.
  ctx->imageCache = c;
  err = Pal_Properties_registerCallback(ctx, ImageCache_CapacityKey, capacityChanged, nullptr, 0);
  if (err != 0) {
    ImageCache_finalise(ctx);
    return err;
  }
  return 0;
}

void ImageCache_finalise(WenaxContext *ctx) {
  ImageCache *c = ctx->imageCache;
  if (c != nullptr) {
    // Only the call that brings the count to zero tears the cache down; earlier ones leave the
    // callback registered too.
    if (--c->referenceCount > 0) return;
    Pal_Thread_doMutexDestroy(&c->mutex);
    Pal_Mem_free(c);
    ctx->imageCache = nullptr;
  }
  Pal_Properties_unregisterCallback(ctx, ImageCache_CapacityKey, capacityChanged, nullptr);
}

// Prepares an entry for its first use. On a listed entry it would leave the neighbours' links and
// the current size behind, so decache first.
void ImageCache_clearEntry(ImageCache_Entry *entry, ImageCache_EvictFn evict) {
  entry->next = entry->previous = nullptr;
  entry->chargedSize = 0;
  entry->referenceCount = 0;
  entry->evict = evict;
}

int ImageCache_encache(WenaxContext *ctx, ImageCache_Entry *entry, uint32_t size) {
  Locked lock(ctx);
  return lock.cache() != nullptr ? encacheIn(ctx, lock.cache(), entry, size) : 0;
}

int ImageCache_encacheLocked(WenaxContext *ctx, ImageCache_Entry *entry, uint32_t size) {
  ImageCache *c = cacheOf(ctx);
  return c != nullptr ? encacheIn(ctx, c, entry, size) : 0;
}

int ImageCache_encacheOrEvict(WenaxContext *ctx, ImageCache_Entry *entry, uint32_t size) {
  int cached = 0;
  {
    Locked lock(ctx);
    if (lock.cache() != nullptr) {
      cached = encacheIn(ctx, lock.cache(), entry, size);
      // A return of 0 means the entry has been handed to its evict callback, if it has one, so the
      // caller must not count on it afterwards. This call runs under the cache mutex; the one
      // below, for a missing cache, does not.
      if (!cached && entry->evict != nullptr) entry->evict(ctx, entry);
      return cached;
    }
  }
  if (entry->evict != nullptr) entry->evict(ctx, entry);
  return cached;
}

void ImageCache_decache(WenaxContext *ctx, ImageCache_Entry *entry) {
  Locked lock(ctx);
  if (lock.cache() != nullptr) ImageCache_decacheLocked(ctx, entry);
}

void ImageCache_decacheLocked(WenaxContext *ctx, ImageCache_Entry *entry) {
  ImageCache *c = cacheOf(ctx);
  // The charge test keeps unlisted entries away from unlink. The evict callback is not run, so the
  // object stays with the caller.
  if (c == nullptr || entry == nullptr || entry->chargedSize == 0) return;
  removeEntry(c, entry);
}

void ImageCache_decacheAndEvict(WenaxContext *ctx, ImageCache_Entry *entry) {
  Locked lock(ctx);
  ImageCache *c = lock.cache();
  // The reference count is not consulted, so the caller must know that nobody else still uses the
  // entry.
  if (c == nullptr || entry == nullptr || entry->chargedSize == 0) return;
  removeEntry(c, entry);
  if (entry->evict != nullptr) entry->evict(ctx, entry);
}

void ImageCache_touch(WenaxContext *ctx, ImageCache_Entry *entry) {
  Locked lock(ctx);
  if (lock.cache() != nullptr) ImageCache_touchLocked(ctx, entry);
}

void ImageCache_touchLocked(WenaxContext *ctx, ImageCache_Entry *entry) {
  ImageCache *c = cacheOf(ctx);
  // An entry that is already newest needs no move, and an unlisted one must not reach unlink. The
  // charge and the current size do not change.
  if (c == nullptr || entry == nullptr || entry->chargedSize == 0 || c->newest == entry) return;
  unlink(c, entry);
  appendNewest(c, entry);
}

void ImageCache_addReference(WenaxContext *ctx, ImageCache_Entry *entry) {
  Locked lock(ctx);
  // A referenced entry stays in the list and in the current size, but evictDownTo skips it. The
  // count moves even when there is no cache.
  ++entry->referenceCount;
}

void ImageCache_addReferenceLocked(WenaxContext *, ImageCache_Entry *entry) { ++entry->referenceCount; }

void ImageCache_removeReference(WenaxContext *ctx, ImageCache_Entry *entry) {
  Locked lock(ctx);
  --entry->referenceCount;
}

// The remaining count goes back to the caller, which can act on zero; nothing is evicted here.
int32_t ImageCache_removeReferenceLocked(WenaxContext *, ImageCache_Entry *entry) { return --entry->referenceCount; }

void ImageCache_getMaxSize(WenaxContext *ctx, uint32_t *out) {
  Locked lock(ctx);
  *out = lock.cache() != nullptr ? lock.cache()->capacity : 0;
}

void ImageCache_getCurrentSize(WenaxContext *ctx, uint32_t *out) {
  Locked lock(ctx);
  *out = lock.cache() != nullptr ? lock.cache()->currentSize : 0;
}

void ImageCache_setMaxSize(WenaxContext *ctx, int32_t bytes) {
  Locked lock(ctx);
  ImageCache *c = lock.cache();
  if (c == nullptr) return;
  uint64_t target = bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
  // Referenced entries may keep the current size above the new capacity. Later insertions then
  // have to free that excess as well.
  if (target < c->currentSize) evictDownTo(ctx, c, target);
  // Read unsigned, a negative setting is a capacity that nothing exceeds.
  c->capacity = static_cast<uint32_t>(bytes);
}

void ImageCache_Internal_reduceCache(WenaxContext *ctx, int64_t *amount) {
  ImageCache *c = cacheOf(ctx);
  if (c == nullptr) {
    *amount = 0;
    return;
  }
  uint32_t before = c->currentSize;
  // The amount goes in as bytes wanted and comes out as bytes freed, which can differ. From a size
  // of 100 with 30 wanted the target is 70; if the oldest unreferenced entry holds 50, 50 is
  // reported. The signed type lets a request beyond the current size go negative and be clamped to
  // 0.
  int64_t target = static_cast<int64_t>(before) - *amount;
  evictDownTo(ctx, c, target < 0 ? 0 : static_cast<uint64_t>(target));
  *amount = static_cast<int64_t>(before) - c->currentSize;
}

void ImageCache_mutexLock(WenaxContext *ctx) {
  ImageCache *c = cacheOf(ctx);
  // Between this and ImageCache_mutexUnlock, use the Locked variants; the plain ones would try to
  // take the same mutex again.
  if (c != nullptr) Pal_Thread_doMutexLock(&c->mutex);
}

void ImageCache_mutexUnlock(WenaxContext *ctx) {
  ImageCache *c = cacheOf(ctx);
  if (c != nullptr) Pal_Thread_doMutexUnlock(&c->mutex);
}
