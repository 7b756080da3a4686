// What the display records' own files share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace display_limit {
// The most trailing bytes a creator may ask for: far beyond any real use, it only keeps the size sum from
// wrapping.
constexpr size_t kMaxExtraBytes = SIZE_MAX / 4;
// Containers destroyed between two offers to yield.
constexpr uint32_t kYieldEvery = 256;
}  // namespace display_limit
