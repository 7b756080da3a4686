// The engine's memory entry points over the engine heap (or the system allocator under sanitizers), with the
// failure injection that the tests of error paths arm.
#include "pal/mem.h"

#include "pal/heap.h"
#include "pal/memfault.h"

#include <atomic>
#include <cstdlib>

#ifdef QZ_SANITIZE_BUILD
// The sanitizer runtimes' count of the bytes allocated now (their allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Threads armed now; while none is, an allocation pays one relaxed load for the injection.
std::atomic<int> armedThreads{0};
thread_local bool armed = false;
thread_local uint64_t failAt = 0;
thread_local uint64_t calls = 0;

bool injectedFailure() {
  if (armedThreads.load(std::memory_order_relaxed) == 0 || !armed) return false;
  return ++calls == failAt;
}

}  // namespace

#ifdef QZ_SANITIZE_BUILD
// The sanitizers must see every engine allocation, so the entry points go
// straight to the system allocator; the heap itself is still tested directly.
void *Pal_Mem_malloc(size_t size) {
  if (injectedFailure()) return nullptr;
  return size == 0 ? nullptr : std::malloc(size);
}
void *Pal_Mem_calloc(uint32_t count, size_t size) {
  if (injectedFailure()) return nullptr;
  return count == 0 || size == 0 ? nullptr : std::calloc(count, size);
}
void *Pal_Mem_realloc(void *pointer, size_t size) {
  if (size != 0 && injectedFailure()) return nullptr;
  if (size == 0) {
    std::free(pointer);
    return nullptr;
  }
  return std::realloc(pointer, size);
}
void Pal_Mem_free(void *pointer) { std::free(pointer); }
uint64_t Pal_MemFault_liveBytes(void) { return __sanitizer_get_current_allocated_bytes(); }
#else
void *Pal_Mem_malloc(size_t size) { return injectedFailure() ? nullptr : Heap_malloc(size); }
void *Pal_Mem_calloc(uint32_t count, size_t size) { return injectedFailure() ? nullptr : Heap_calloc(count, size); }
void *Pal_Mem_realloc(void *pointer, size_t size) {
  // A resize to 0 releases, which cannot fail.
  if (size != 0 && injectedFailure()) return nullptr;
  return Heap_realloc(pointer, size);
}
void Pal_Mem_free(void *pointer) { Heap_free(pointer); }
uint64_t Pal_MemFault_liveBytes(void) { return Heap_getAllocCount(); }
#endif

uint64_t Pal_Mem_getFreeSpace(int kind) { return Heap_getFreeSpace(kind); }

void Pal_MemFault_arm(uint64_t n) {
  if (!armed) armedThreads.fetch_add(1, std::memory_order_relaxed);
  armed = true;
  failAt = n;
  calls = 0;
}

uint64_t Pal_MemFault_disarm(void) {
  if (armed) armedThreads.fetch_sub(1, std::memory_order_relaxed);
  armed = false;
  failAt = 0;
  return calls;
}
