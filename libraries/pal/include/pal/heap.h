// The engine heap: one process-wide allocator over large host blocks, and its host hooks.
#pragma once

#include <cstddef>
#include <cstdint>

// Output function of the heap summary, shaped like the standard printf.
typedef int (*Heap_PrintfFn)(const char *format, ...);

struct Heap_Statics;

// Filled by Heap_getStats: figures over the small chunks of every host block.
struct Heap_Stats {
  uint64_t biggestFree;
  uint32_t totalFree;
  uint32_t freeCount;
  uint32_t totalAllocated;
  uint32_t allocatedCount;
};

void *Heap_malloc(size_t size);
void *Heap_calloc(size_t count, size_t size);
void *Heap_realloc(void *pointer, size_t size);
void Heap_free(void *pointer);

// Gives the chunks that the calling thread's cache holds back to the heap (a thread's cache goes back by
// itself when the thread ends); the engine's tear-down calls it.
void Heap_releaseThreadCache(void);

int Heap_initialise(size_t size);
int Heap_finalise(void);
void Heap_coldInitialise(void);
int Heap_isExpandingHeap(void);
void *Heap_getBase(void);
size_t Heap_getBlockSize(const void *pointer);
void Heap_setLimit(uint64_t bytes);
void Heap_setRawSize(uint32_t size, uint32_t *out);
uint32_t Heap_getRawSize(void);
int Heap_hasAllocFailed(void);
uint32_t Heap_getFailState(void);
void Heap_setFailState(uint32_t state);
void Heap_setPrintf(Heap_PrintfFn function);
void Heap_Statics_setPrintf(Heap_Statics *state, Heap_PrintfFn function);
size_t Heap_Statics_sizeOf(void);
uint64_t Heap_getAllocCount(void);
uint64_t Heap_getPeakAlloc(void);
void Heap_resetPeakAlloc(void);
uint64_t Heap_getPeakUsage(void);
uint64_t Heap_getCurrentUsage(void);
void Heap_resetPeakUsage(void);
uint64_t Heap_getFreeSpace(int kind);
uint32_t Heap_getFreeInfo(uint32_t *medianOut);
long Heap_getStats(Heap_Stats *record);
int Heap_dumpSummary(void);

// Host hooks: the heap's only contact with the system allocator. Host_malloc
// returns zero-filled memory of at least *size bytes and may raise *size.
void *Host_malloc(size_t *size);
// Host_malloc without the promise of zero-filled memory, for room whose every byte is written before it
// is read (the heap's own blocks, large chunks asked for without clearing): used memory kept for reuse is
// not cleared again.
void *Host_mallocUncleared(size_t *size);
void *Host_realloc(void *pointer, size_t size);
void Host_free(void *pointer);
int Host_freeSpace(int kind, uint64_t *out);
// A fresh zero-filled anonymous mapping of `length` bytes (a multiple of 4 KiB) at a 2 MiB boundary, advised
// for large pages; nullptr when the system refuses. munmap gives it back.
void *Host_mapLargePages(size_t length);
// Gives the host memory kept for reuse back to the system; Heap_finalise calls it.
void Host_releaseIdle(void);
