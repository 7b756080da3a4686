// Event memory: a per-context pool of 512 sixteen-byte slots with an occupancy bitmap, and the heap
// for blocks that are larger or find no room.
#include "event_internal.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

namespace {

// Every pool alive in the process: a block freed through another context's (or a thread without
// one) still goes back to the pool it came from.
pthread_mutex_t liveLock = PTHREAD_MUTEX_INITIALIZER;
// Linked through nextLive and guarded by liveLock.
Event_MemPool *livePools = nullptr;

constexpr uint32_t kFullWord = 0xFFFFFFFFu;

// A NULL ctx means the calling thread's context. With no queue there is no pool, and
// Event_Mem_malloc then fails rather than turning to the heap.
Event_MemPool *poolOf(WenaxContext *ctx) {
  if (ctx == nullptr) ctx = Pal_Thread_context(Pal_Thread_self());
  if (ctx == nullptr || ctx->eventQueue == nullptr) return nullptr;
  return ctx->eventQueue->memory;
}

// Slot 37, say, is bit 5 of word 1.
bool slotTaken(const Event_MemPool *pool, int slot) { return (pool->bitmap[slot >> 5] >> (slot & 31)) & 1u; }

void markSlots(Event_MemPool *pool, int first, int count, bool taken) {
  for (int s = first; s < first + count; ++s) {
    uint32_t bit = 1u << (s & 31);
    if (taken)
      pool->bitmap[s >> 5] |= bit;
    else
      pool->bitmap[s >> 5] &= ~bit;
  }
}

// The first run of n clear slots, or -1. Full words are stepped over whole, and a taken slot inside a
// candidate run moves the start past it.
int findRun(const Event_MemPool *pool, int n) {
  int pos = 0;
  while (pos + n <= event::kPoolSlots) {
    // A full word is skipped only from its first slot; a run may still span two words.
    if ((pos & 31) == 0 && pool->bitmap[pos >> 5] == kFullWord) {
      pos += 32;
      continue;
    }
    int k = 0;
    while (k < n && !slotTaken(pool, pos + k)) ++k;
    if (k == n) return pos;
    // Slot pos + k is taken, so no run can include it. With n = 3 and slot 1 taken, pos goes from
    // 0 to 2.
    pos += k + 1;
  }
  return -1;
}

bool inSlots(const Event_MemPool *pool, const unsigned char *header) {
  return header >= pool->slots && header < pool->slots + sizeof(pool->slots);
}

void writeHeader(unsigned char *header, uint64_t size) { std::memcpy(header, &size, sizeof(size)); }

uint64_t readHeader(const unsigned char *header) {
  uint64_t size;
  std::memcpy(&size, header, sizeof(size));
  return size;
}

// The recorded size includes the header itself, so 32 bytes give (32 + 15) / 16 = 2 slots, the
// number Event_Mem_malloc marked.
void releaseToPool(Event_MemPool *pool, unsigned char *header) {
  size_t first = static_cast<size_t>(header - pool->slots) / event::kSlotSize;
  uint64_t size = readHeader(header);
  int count = static_cast<int>((size + event::kSlotSize - 1) / event::kSlotSize);
  pal::MutexGuard guard(&pool->mutex);
  markSlots(pool, static_cast<int>(first), count, false);
}

void noteFailure(WenaxContext *ctx) {
  if (ctx == nullptr) ctx = Pal_Thread_context(Pal_Thread_self());
  if (ctx == nullptr || ctx->eventQueue == nullptr) return;
  std::atomic_ref<int32_t>(ctx->eventQueue->failed).store(1, std::memory_order_relaxed);
}

}  // namespace

// Returns the address 8 bytes past a header that records the total size. A request for 21 bytes
// rounds to 24, totals 32 and takes 2 slots; the largest pooled size, 500, takes 32.
void *Event_Mem_malloc(WenaxContext *ctx, size_t size) {
  Event_MemPool *pool = poolOf(ctx);
  if (pool == nullptr) return nullptr;
  // Leaves room for the rounding and the header, so that neither sum can wrap.
  if (size > SIZE_MAX - 2 * event::kSlotSize) return nullptr;
  size_t rounded = (size + 3) & ~static_cast<size_t>(3);
  uint64_t total = rounded + event::kHeaderSize;
  if (rounded <= event::kLargestPooled) {
    int n = static_cast<int>((rounded + event::kHeaderSize + event::kSlotSize - 1) / event::kSlotSize);
    pal::MutexGuard guard(&pool->mutex);
    // A pool that cannot be locked is treated as full, and the block comes from the heap.
    int first = guard.locked() ? findRun(pool, n) : -1;
    if (first >= 0) {
      markSlots(pool, first, n, true);
      unsigned char *header = pool->slots + static_cast<size_t>(first) * event::kSlotSize;
      writeHeader(header, total);
      return header + event::kHeaderSize;
    }
  }
  // Heap blocks carry the same header, so Event_Mem_free can step back 8 bytes without knowing
  // where a block came from.
  auto *header = static_cast<unsigned char *>(Pal_Mem_malloc(total));
  if (header == nullptr) {
    noteFailure(ctx);
    return nullptr;
  }
  writeHeader(header, total);
  return header + event::kHeaderSize;
}

void *Event_Mem_calloc(WenaxContext *ctx, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void *block = Event_Mem_malloc(ctx, count * size);
  if (block != nullptr) std::memset(block, 0, count * size);
  return block;
}

// Tries the context's own pool, then the live pools, then the heap, telling them apart by address
// alone.
void Event_Mem_free(WenaxContext *ctx, void *block) {
  if (block == nullptr) return;
  unsigned char *header = static_cast<unsigned char *>(block) - event::kHeaderSize;
  Event_MemPool *pool = poolOf(ctx);
  if (pool != nullptr && inSlots(pool, header)) {
    releaseToPool(pool, header);
    return;
  }
  pthread_mutex_lock(&liveLock);
  // liveLock is held through the release: Event_Mem_finalise needs it to unlink a pool, so it
  // cannot free this one meanwhile.
  for (Event_MemPool *p = livePools; p != nullptr; p = p->nextLive) {
    if (!inSlots(p, header)) continue;
    releaseToPool(p, header);
    pthread_mutex_unlock(&liveLock);
    return;
  }
  pthread_mutex_unlock(&liveLock);
  Pal_Mem_free(header);
}

// The result goes back through Event_Mem_free; it points past a header, so Pal_Mem_free would get
// the wrong address.
char *Event_Mem_strdup(WenaxContext *ctx, const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = Pal_strlen(text) + 1;
  auto *copy = static_cast<char *>(Event_Mem_malloc(ctx, length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

char16_t *Event_Mem_ustrdup(WenaxContext *ctx, const char16_t *text) {
  if (text == nullptr) return nullptr;
  size_t units = ustrlen(text) + 1;
  auto *copy = static_cast<char16_t *>(Event_Mem_malloc(ctx, units * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, text, units * sizeof(char16_t));
  return copy;
}

char16_t *Event_Mem_ustrdupchar(WenaxContext *ctx, const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = Pal_strlen(text);
  auto *copy = static_cast<char16_t *>(Event_Mem_malloc(ctx, (length + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  // The cast prevents sign extension where char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < length; ++i) copy[i] = static_cast<unsigned char>(text[i]);
  copy[length] = 0;
  return copy;
}

long Event_Mem_initialise(WenaxContext *ctx, Event_Queue *queue) {
  if (queue == nullptr) return pal_err::kBadArgument;
  auto *pool = static_cast<Event_MemPool *>(Pal_Mem_calloc(1, sizeof(Event_MemPool)));
  if (pool == nullptr) return pal_err::kNoMemory;
  long result = Pal_Thread_mutexInit(ctx, &pool->mutex);
  if (result != 0) {
    Pal_Mem_free(pool);
    return result;
  }
  // Listed only once its mutex works, as other threads can reach the pool from here on. The zeroed
  // bitmap marks every slot free.
  pthread_mutex_lock(&liveLock);
  pool->nextLive = livePools;
  livePools = pool;
  pthread_mutex_unlock(&liveLock);
  queue->memory = pool;
  return 0;
}

void Event_Mem_finalise(WenaxContext *, Event_Queue *queue) {
  if (queue == nullptr || queue->memory == nullptr) return;
  Event_MemPool *pool = queue->memory;
  pthread_mutex_lock(&liveLock);
  for (Event_MemPool **link = &livePools; *link != nullptr; link = &(*link)->nextLive) {
    if (*link == pool) {
      *link = pool->nextLive;
      break;
    }
  }
  pthread_mutex_unlock(&liveLock);
  // Off the list, the pool can no longer be found by frees from other contexts. Blocks still in
  // its slots vanish with it, so they must be freed earlier.
  Pal_Thread_doMutexDestroy(&pool->mutex);
  Pal_Mem_free(pool);
  queue->memory = nullptr;
}
