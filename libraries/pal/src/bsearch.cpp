// Binary search with power-of-two steps over sorted tables of 32-bit and 16-bit keys.
#include "pal/bsearch.h"

#include "pal/fixedmath.h"

#include <cstring>

namespace {

// Probes at most log2(count) + 1 records. On a sorted table every probe lies inside it; a table that
// is not sorted (a damaged font, say) can steer a step outside, which ends the search with -1.
template <class Key>
int32_t search(const void *table, int32_t count, size_t strideBytes, Key key) {
  if (table == nullptr || count <= 0) return -1;
  const auto *bytes = static_cast<const unsigned char *>(table);
  const size_t step = strideBytes / sizeof(Key) * sizeof(Key);
  auto keyAt = [bytes, step](int64_t i) {
    Key k;
    std::memcpy(&k, bytes + static_cast<size_t>(i) * step, sizeof(Key));
    return k;
  };
  int64_t p = power2le(static_cast<uint32_t>(count));
  int64_t i = keyAt(p - 1) < key ? count - p : p - 1;
  Key k;
  for (;;) {
    k = keyAt(i);
    int64_t h = p / 2;
    if (key < k)
      i -= h;
    else if (key > k)
      i += h;
    else
      break;
    if (p < 2) break;
    p = h;
    if (i < 0 || i >= count) return -1;
  }
  return k == key ? static_cast<int32_t>(i) : -1;
}

}  // namespace

int32_t bsearch_sint(const void *table, int32_t count, size_t stride, int32_t key) {
  return search<int32_t>(table, count, stride, key);
}

int32_t bsearch_uint(const void *table, int32_t count, size_t stride, uint32_t key) {
  return search<uint32_t>(table, count, stride, key);
}

int32_t bsearch_ushort(const void *table, int32_t count, size_t stride, uint16_t key) {
  return search<uint16_t>(table, count, stride, key);
}

int32_t bsearch_ushort_strideless(const void *keys, int32_t count, uint16_t key) {
  return search<uint16_t>(keys, count, sizeof(uint16_t), key);
}
