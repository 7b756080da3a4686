// A 64-bit result of document arithmetic held to the 32-bit range that the records store, so that a
// hostile value ends at the edge of the range instead of wrapping.
#pragma once

#include <cstdint>

namespace pal {

constexpr int32_t saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace pal
