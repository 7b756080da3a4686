// The heap's state record and the operations over one instance of it (the process heap is one).
#pragma once

#include "pal/heap.h"

#include <pthread.h>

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

// Test support: checks both trees against each other and against the blocks,
// and that no two free chunks adjoin. Returns 0 when sound, else a code naming
// the first fault found.
int validate(Heap_Statics *st);

}  // namespace heap
