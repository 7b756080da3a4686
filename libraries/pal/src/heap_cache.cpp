// Thread caches of the engine heap: free small chunks kept per thread and size class in front of the
// heap's lock, taken and given back in batches.
#include "heap_internal.h"

#include <algorithm>
#include <cstring>

namespace heap {

uint64_t cacheClassSize(unsigned cls) {
  if (cls < kExactClasses) return kMinChunk + 8 * uint64_t{cls};
  unsigned j = cls - kExactClasses;
  uint64_t base = uint64_t{1} << (9 + j / 4);
  return base + (j % 4 + 1) * (base >> 2);
}

namespace {

// Per class: its chunk size, the most chunks it keeps and how many one fill takes, worked out once.
struct ClassTable {
  uint32_t size[kCacheClasses];
  uint16_t most[kCacheClasses];
  uint16_t fill[kCacheClasses];
};

constexpr ClassTable makeClassTable() {
  ClassTable t{};
  for (unsigned k = 0; k < kCacheClasses; ++k) {
    uint64_t size = k < kExactClasses ? kMinChunk + 8 * uint64_t{k}
                                      : (uint64_t{1} << (9 + (k - kExactClasses) / 4)) *
                                            (4 + (k - kExactClasses) % 4 + 1) / 4;
    uint64_t most = std::clamp<uint64_t>(kCacheClassBytes / size, kCacheLeastPerClass, kCacheMostPerClass);
    uint64_t fill = std::max<uint64_t>(std::min<uint64_t>(most / 2, kCacheFillBytes / size), 1);
    t.size[k] = static_cast<uint32_t>(size);
    t.most[k] = static_cast<uint16_t>(most);
    t.fill[k] = static_cast<uint16_t>(fill);
  }
  return t;
}

constexpr ClassTable kClasses = makeClassTable();
static_assert(kClasses.size[kCacheClasses - 1] == kCachedUpTo, "the last class is the largest cached size");

unsigned mostOf(unsigned cls) { return kClasses.most[cls]; }
unsigned fillOf(unsigned cls) { return kClasses.fill[cls]; }

// The class a free chunk of this size goes to: the largest whose chunk size it covers.
unsigned floorClassOf(uint64_t size) {
  unsigned cls = cacheClassOf(size);
  return kClasses.size[cls] > size ? cls - 1 : cls;
}

void addHeld(ThreadCache *cache, int64_t bytes) {
  // Only the owner writes the figure; others read it under the heap's lock.
  cache->held.store(cache->held.load(std::memory_order_relaxed) + static_cast<uint64_t>(bytes),
                    std::memory_order_relaxed);
}

void push(ThreadCache *cache, unsigned cls, HeapChunk *chunk) {
  chunk->sizeParent = cache->lists[cls];
  cache->lists[cls] = chunk;
  cache->counts[cls]++;
  addHeld(cache, static_cast<int64_t>(chunk->size));
}

// Takes up to n chunks off the front of a class's list onto *list.
void popOnto(ThreadCache *cache, unsigned cls, unsigned n, HeapChunk **list) {
  for (; n > 0 && cache->lists[cls] != nullptr; --n) {
    HeapChunk *chunk = cache->lists[cls];
    cache->lists[cls] = chunk->sizeParent;
    cache->counts[cls]--;
    addHeld(cache, -static_cast<int64_t>(chunk->size));
    chunk->sizeParent = *list;
    *list = chunk;
  }
}

// A class that grew past its bound gives half of it back; a cache past its bytes gives half of each class.
void trim(Heap_Statics *st, ThreadCache *cache, unsigned cls) {
  HeapChunk *list = nullptr;
  if (cache->counts[cls] > mostOf(cls)) popOnto(cache, cls, cache->counts[cls] - mostOf(cls) / 2, &list);
  if (cache->held.load(std::memory_order_relaxed) > kCacheBytes)
    for (unsigned k = 0; k < kCacheClasses; ++k) popOnto(cache, k, (cache->counts[k] + 1) / 2, &list);
  if (list != nullptr) giveBatch(st, list, nullptr);
}

void *refill(Heap_Statics *st, ThreadCache *cache, unsigned cls) {
  HeapChunk *got[kCacheMostPerClass];
  uint64_t size = kClasses.size[cls];
  unsigned n = takeBatch(st, cache, size, fillOf(cls), got);
  if (n == 0) {
    // What this thread keeps may be what the heap lacks under its limit.
    drainCache(st, cache);
    n = takeBatch(st, cache, size, 1, got);
  }
  if (n == 0) {
    noteFailureLocked(st);
    return nullptr;
  }
  for (unsigned i = 1; i < n; ++i) push(cache, cls, got[i]);
  return payloadOf(got[0]);
}

}  // namespace


static_assert(kMinChunk + 8 * (kExactClasses - 1) == 512, "the exact classes end at 512");
static_assert(kExactClasses + 16 == kCacheClasses, "four classes per doubling from 512 to 8192");
static_assert(kCachedUpTo < kLargeChunk, "a cached chunk comes from a host block");

void *cachedAllocate(Heap_Statics *st, ThreadCache *cache, size_t size) {
  if (cache == nullptr || size == 0 || size > kCachedUpTo - kHeader) return allocate(st, size);
  uint64_t c = 0;
  chunkSizeOf(size, &c);
  unsigned cls = cacheClassOf(c < kMinChunk ? kMinChunk : c);
  HeapChunk *chunk = cache->lists[cls];
  if (chunk == nullptr) return refill(st, cache, cls);
  cache->lists[cls] = chunk->sizeParent;
  cache->counts[cls]--;
  addHeld(cache, -static_cast<int64_t>(chunk->size));
  return payloadOf(chunk);
}

void *cachedAllocateZeroed(Heap_Statics *st, ThreadCache *cache, size_t count, size_t size) {
  size_t total;
  if (cache == nullptr || __builtin_mul_overflow(count, size, &total) || total == 0 || total > kCachedUpTo - kHeader)
    return allocateZeroed(st, count, size);
  void *p = cachedAllocate(st, cache, total);
  if (p != nullptr) std::memset(p, 0, total);
  return p;
}

void cachedRelease(Heap_Statics *st, ThreadCache *cache, void *pointer) {
  if (pointer == nullptr) return;
  HeapChunk *chunk = chunkOf(pointer);
  if (cache == nullptr || chunk->size > kCachedUpTo) {
    release(st, pointer);
    return;
  }
  unsigned cls = floorClassOf(chunk->size);
  push(cache, cls, chunk);
  if (cache->counts[cls] > mostOf(cls) || cache->held.load(std::memory_order_relaxed) > kCacheBytes)
    trim(st, cache, cls);
}

void *cachedResize(Heap_Statics *st, ThreadCache *cache, void *pointer, size_t size) {
  if (cache == nullptr) return resize(st, pointer, size);
  if (pointer == nullptr) return cachedAllocate(st, cache, size);
  if (size == 0) {
    cachedRelease(st, cache, pointer);
    return nullptr;
  }
  uint64_t o = chunkOf(pointer)->size;
  uint64_t c = 0;
  if (o > kCachedUpTo || !chunkSizeOf(size, &c) || c > kCachedUpTo) return resize(st, pointer, size);
  if (c < kMinChunk) c = kMinChunk;
  // A size of the chunk's own class keeps the chunk.
  if (c <= o && cacheClassOf(c) == floorClassOf(o)) return pointer;
  void *moved = cachedAllocate(st, cache, size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, std::min(o, c) - kHeader);
  cachedRelease(st, cache, pointer);
  return moved;
}

void drainCache(Heap_Statics *st, ThreadCache *cache) {
  HeapChunk *list = nullptr;
  for (unsigned k = 0; k < kCacheClasses; ++k) popOnto(cache, k, cache->counts[k], &list);
  if (list != nullptr || cache->heap != nullptr) giveBatch(st, list, cache);
}

}  // namespace heap
