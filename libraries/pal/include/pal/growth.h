// The growth rule of every growing array in the engine.
#pragma once

#include <cstdint>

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
