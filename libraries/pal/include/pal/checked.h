// Checked conversions for counts, sizes and offsets that come from files: narrowing, sums and products
// that fail instead of truncating or wrapping.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace pal {

// Stores v in *out when it fits To unchanged; false (and *out untouched) otherwise.
template <std::integral To, std::integral From>
[[nodiscard]] constexpr bool narrow(From v, To *out) {
  if (!std::in_range<To>(v)) return false;
  *out = static_cast<To>(v);
  return true;
}

// a + b and a × b in T, false when the exact result does not fit.
template <std::integral T>
[[nodiscard]] constexpr bool add(T a, T b, T *out) {
  return !__builtin_add_overflow(a, b, out);
}
template <std::integral T>
[[nodiscard]] constexpr bool mul(T a, T b, T *out) {
  return !__builtin_mul_overflow(a, b, out);
}

// A byte count made of a count and an element size (both possibly from a file), as a size_t.
template <std::integral A, std::integral B>
[[nodiscard]] constexpr bool sizeOf(A count, B elementSize, size_t *out) {
  size_t c = 0, e = 0;
  return narrow(count, &c) && narrow(elementSize, &e) && mul(c, e, out);
}

// Whether [offset, offset + length) lies inside a range of `limit` bytes, without wrapping.
template <std::integral A, std::integral B, std::integral C>
[[nodiscard]] constexpr bool fits(A offset, B length, C limit) {
  uint64_t o = 0, l = 0, m = 0, end = 0;
  return narrow(offset, &o) && narrow(length, &l) && narrow(limit, &m) && add(o, l, &end) && end <= m;
}

}  // namespace pal
