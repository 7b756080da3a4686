// The range search shared by the piece table and the bin tables: which entry of n ascending boundaries
// holds a value.
#pragma once

#include <cstdint>

namespace msword_internal {

constexpr uint32_t kNoEntry = 0xFFFFFFFF;

// Whether bounds(0) to bounds(n) never decrease.
template <class Bounds>
bool ascends(const Bounds &bounds, uint32_t n) {
  for (uint32_t i = 0; i < n; i++)
    if (bounds(i) > bounds(i + 1)) return false;
  return true;
}

// The first entry i below n with bounds(i) <= v < bounds(i + 1); with acceptEnd the last entry also takes
// v == bounds(n). kNoEntry when none. Ascending bounds are bisected, which finds the entry a scan would.
template <class Bounds>
uint32_t findEntry(const Bounds &bounds, uint32_t n, uint32_t v, bool ascending, bool acceptEnd) {
  if (n == 0) return kNoEntry;
  if (!ascending) {
    for (uint32_t i = 0; i < n; i++) {
      if (bounds(i) <= v && (v < bounds(i + 1) || (acceptEnd && i == n - 1 && v == bounds(n)))) return i;
    }
    return kNoEntry;
  }
  // The last entry that starts at or before v is the only one that can hold it.
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (bounds(mid) <= v)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return kNoEntry;
  uint32_t k = lo - 1;
  if (v < bounds(k + 1)) return k;
  if (acceptEnd && v == bounds(n)) return n - 1;
  return kNoEntry;
}

}  // namespace msword_internal
