// The engine's memory entry points over the engine heap (or the system allocator under sanitizers).
#include "pal/mem.h"

#include "pal/heap.h"

#include <cstdlib>

#ifdef QZ_SANITIZE_BUILD
// The sanitizers must see every engine allocation, so the entry points go
// straight to the system allocator; the heap itself is still tested directly.
void *Pal_Mem_malloc(size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void *Pal_Mem_calloc(uint32_t count, size_t size) {
  return count == 0 || size == 0 ? nullptr : std::calloc(count, size);
}
void *Pal_Mem_realloc(void *pointer, size_t size) {
  if (size == 0) {
    std::free(pointer);
    return nullptr;
  }
  return std::realloc(pointer, size);
}
void Pal_Mem_free(void *pointer) { std::free(pointer); }
#else
void *Pal_Mem_malloc(size_t size) { return Heap_malloc(size); }
void *Pal_Mem_calloc(uint32_t count, size_t size) { return Heap_calloc(count, size); }
void *Pal_Mem_realloc(void *pointer, size_t size) { return Heap_realloc(pointer, size); }
void Pal_Mem_free(void *pointer) { Heap_free(pointer); }
#endif

uint64_t Pal_Mem_getFreeSpace(int kind) { return Heap_getFreeSpace(kind); }
