// The growth rule of every growing array in the engine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "pal/mem.h"

// The capacity an array holding `capacity` slots grows to when it is full: half as much again, or `step`
// slots more when that is larger (small arrays still grow by the step their owner chose). A fixed step
// alone would copy the whole array every few entries and make filling it cost the square of its size,
// whatever the allocator does; growing geometrically keeps appends amortised constant.
constexpr uint64_t Pal_grownCapacity(uint64_t capacity, uint64_t step) {
  uint64_t half = capacity / 2;
  return capacity + (half > step ? half : step);
}

// For an array that keeps no capacity of its own: its room is its count of slots rounded up to a power of
// two, so it is full exactly when that count is 0 or a power of two, and then grows to twice the count
// (at least one slot).
constexpr bool Pal_isRoomFull(uint64_t slots) { return (slots & (slots - 1)) == 0; }
constexpr uint64_t Pal_grownRoom(uint64_t slots) { return slots == 0 ? 1 : 2 * slots; }

namespace pal {

// Room for more elements after the count an array of engine memory holds, growing it by the engine's rule
// (Pal_grownCapacity, at least step elements more) and at least to count + more; items and capacity follow
// the growth. The room, or null when memory runs out or the size cannot be held (the array then unchanged).
template <class T, class N>
T *reserveAtEnd(T *&items, N count, N &capacity, uint64_t more, uint64_t step = 1) {
  constexpr uint64_t most = std::min<uint64_t>(std::numeric_limits<N>::max(), SIZE_MAX / sizeof(T));
  if (count > most || more > most - count) return nullptr;
  uint64_t needed = uint64_t{count} + more;
  if (needed > capacity) {
    uint64_t grown = std::min(std::max(needed, Pal_grownCapacity(capacity, step)), most);
    void *p = Pal_Mem_realloc(items, static_cast<size_t>(grown) * sizeof(T));
    if (p == nullptr) return nullptr;
    items = static_cast<T *>(p);
    capacity = static_cast<N>(grown);
  }
  return items + count;
}

}  // namespace pal
