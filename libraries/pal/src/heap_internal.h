// The heap's state record and the operations over one instance of it (the process heap is one).
#pragma once

#include "pal/heap.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// Every piece of heap memory starts with its size word; a free small chunk also
// carries the links of the size tree and of the address tree.
struct HeapChunk {
  uint64_t size;
  HeapChunk *sizeParent;
  HeapChunk *sizeLeft;
  HeapChunk *sizeRight;
  HeapChunk *addrParent;
  HeapChunk *addrLeft;
  HeapChunk *addrRight;
};
static_assert(sizeof(HeapChunk) == 56, "a free chunk is seven words");

namespace heap {
struct ThreadCache;
}

struct HeapBlockEntry {
  HeapChunk *block;
  uint64_t size;
};

struct Heap_Statics {
  uint32_t rawSize;
  HeapChunk *sizeTree;
  HeapChunk *addressTree;
  HeapChunk *base;
  uint32_t initialised;
  uint32_t failState;
  HeapBlockEntry *blocks;
  uint64_t blockCount;
  uint64_t blockCapacity;
  uint64_t hostBytes;
  uint64_t limit;
  uint64_t allocatedBytes;
  uint64_t peakAllocatedBytes;
  uintptr_t topAddress;
  Heap_PrintfFn printf;
  // Error-checking in checked builds; guards every field above and both trees. Release builds skip it while
  // the process has a single thread.
  pthread_mutex_t mutex;
  // Free chunks below 4,096 bytes sit in one list per size instead of in the size tree (a list is linked
  // through sizeLeft and sizeRight; the head's sizeLeft is not kept); a bit per list says whether it holds
  // any. Best fit is unchanged: every listed chunk is smaller than every chunk of the tree.
  HeapChunk *sizeLists[512];
  uint64_t sizeListMap[8];
  // A host block that became wholly free stays in the trees as a reserve while keepReserve is set, so that
  // churn at a block's edge does not map and clear a block each time; a second one goes back at once.
  uint32_t keepReserve;
  HeapChunk *reserve;
  // The thread caches that hold chunks of this heap, linked through their own records.
  heap::ThreadCache *caches;
};

namespace heap {

constexpr uint64_t kHeader = 8;
constexpr uint64_t kMinChunk = 56;
constexpr uint64_t kLargeChunk = 16384;
constexpr uint64_t kBlockRequest = 524160;
constexpr uint64_t kBlockSize = 524168;
constexpr size_t kInitialBlockSlots = 64;
constexpr uint64_t kUnknownSpace = 0xFFFFFFFFu;
constexpr uint64_t kListedBelow = 4096;  // free chunks smaller than this are kept in the size lists
// A tree walk longer than this splays the node it reached, so that no path stays long; shorter walks
// leave the tree as it is.
constexpr unsigned kSplayDepth = 40;

// Chunk size of a request of n bytes: n rounded up to 8, plus the header.
// Returns false when the rounding would overflow.
inline bool chunkSizeOf(size_t n, uint64_t *out) {
  if (n > SIZE_MAX - 15) return false;
  *out = ((static_cast<uint64_t>(n) + 7) & ~uint64_t{7}) + kHeader;
  return true;
}

inline HeapChunk *chunkOf(const void *payload) {
  return reinterpret_cast<HeapChunk *>(const_cast<char *>(static_cast<const char *>(payload)) - kHeader);
}
inline void *payloadOf(HeapChunk *chunk) { return reinterpret_cast<char *>(chunk) + kHeader; }

// Operations on one heap instance. The process heap runs them on its static
// instance; tests run them on private instances to see exact figures.
bool initialise(Heap_Statics *st, size_t size);  // false when the first block could not be made
void finalise(Heap_Statics *st);
void *allocate(Heap_Statics *st, size_t size);
void *allocateZeroed(Heap_Statics *st, size_t count, size_t size);
void *resize(Heap_Statics *st, void *pointer, size_t size);
void release(Heap_Statics *st, void *pointer);
uint64_t freeSpace(Heap_Statics *st, int kind);
uint32_t freeInfo(Heap_Statics *st, uint32_t *medianOut);
long stats(Heap_Statics *st, Heap_Stats *record);
int dumpSummary(Heap_Statics *st);
uintptr_t currentTop(Heap_Statics *st);
int hasAllocFailed(Heap_Statics *st);

// Thread caches: free small chunks kept per thread in front of the lock, one list per size class, filled
// and drained in batches under the lock. A chunk a cache holds counts as allocated in the heap's figures
// (the limit, the statistics and the peak) until the cache gives it back; Heap_getAllocCount leaves out
// what the caches hold, so that it tells the bytes the engine's callers hold.
constexpr uint64_t kCachedUpTo = 8192;    // the largest chunk size a cache keeps
constexpr unsigned kExactClasses = 58;    // chunk sizes 56 to 512, one class per 8 bytes
constexpr unsigned kCacheClasses = 74;    // then four classes per doubling up to kCachedUpTo
constexpr uint64_t kCacheClassBytes = 32768;  // a class holds about this many bytes at most...
constexpr unsigned kCacheMostPerClass = 128;   // ...and no more than this many chunks
constexpr unsigned kCacheLeastPerClass = 2;
constexpr uint64_t kCacheFillBytes = 8192;  // about how much one fill takes from the heap
constexpr uint64_t kCacheBytes = 1048576;  // a cache holding more gives half of every class back

struct ThreadCache {
  HeapChunk *lists[kCacheClasses];  // linked through sizeParent
  uint16_t counts[kCacheClasses];
  std::atomic<uint64_t> held;  // bytes in the lists; written by the owning thread only
  Heap_Statics *heap;          // the heap whose registry holds the cache, or null
  ThreadCache *previous;
  ThreadCache *next;
};

// The class a chunk size from kMinChunk up to kCachedUpTo is served from (rounding up), and a class's chunk
// size.
inline unsigned cacheClassOf(uint64_t chunkSize) {
  if (chunkSize <= 512) return static_cast<unsigned>((chunkSize - kMinChunk) >> 3);
  auto b = static_cast<unsigned>(63 - __builtin_clzll(chunkSize - 1));  // 2^b < chunkSize <= 2^(b+1)
  uint64_t base = uint64_t{1} << b;
  return kExactClasses + (b - 9) * 4 + static_cast<unsigned>((chunkSize - base - 1) >> (b - 2));
}
uint64_t cacheClassSize(unsigned cls);
// The operations through a cache; a null cache goes straight to the heap.
void *cachedAllocate(Heap_Statics *st, ThreadCache *cache, size_t size);
void *cachedAllocateZeroed(Heap_Statics *st, ThreadCache *cache, size_t count, size_t size);
void *cachedResize(Heap_Statics *st, ThreadCache *cache, void *pointer, size_t size);
void cachedRelease(Heap_Statics *st, ThreadCache *cache, void *pointer);
// Gives every chunk of the cache back and takes it out of the heap's registry; the cache may be used again.
void drainCache(Heap_Statics *st, ThreadCache *cache);
// The bytes the engine's callers hold: the allocated bytes less what the caches hold.
uint64_t liveBytes(Heap_Statics *st);
// Under the lock: up to n chunks of chunk size c (below kLargeChunk together) carved from one run, or one
// chunk when no such run is to be had, counted allocated, into out; how many, 0 when there is no memory.
// The cache joins the heap's registry on its first batch.
unsigned takeBatch(Heap_Statics *st, ThreadCache *cache, uint64_t c, unsigned n, HeapChunk **out);
// Under the lock: the chunks of a list linked through sizeParent filed free; a leaving cache leaves the
// registry in the same step.
void giveBatch(Heap_Statics *st, HeapChunk *list, ThreadCache *leaving);
void noteFailureLocked(Heap_Statics *st);

// Test support: checks both trees against each other and against the blocks,
// and that no two free chunks adjoin. Returns 0 when sound, else a code naming
// the first fault found.
int validate(Heap_Statics *st);

}  // namespace heap
