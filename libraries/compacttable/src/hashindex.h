// An index of an append-only array of records by a hash of their compared fields, so that the search for
// the first equal record need not compare every one. The index covers records 0 to indexed - 1; the search
// compares the rest one by one, so the index never changes which record is found: when it cannot grow, it
// simply covers fewer records.
#pragma once

#include <cstdint>

struct CompactTable_HashIndex {
  uint64_t *slots;  // (hash << 32) | (record + 1); 0 is empty
  uint32_t mask;    // slot count - 1; the slot count is a power of two
  uint32_t used;
  uint32_t indexed;   // the records 0 .. indexed - 1 are in the index
  const void *array;  // the array the index was built over
};

namespace compacttable_index {

// A new empty index, or null when memory runs out.
CompactTable_HashIndex *create();
void destroy(CompactTable_HashIndex *index);
// Empties the index, for an array that was replaced or shrank.
void reset(CompactTable_HashIndex *index);
// Adds a record; false when the index could not grow (it then covers the records before this one).
bool add(CompactTable_HashIndex *index, uint32_t hash, uint32_t record);
// The slots whose hash equals the given one, in probe order, through visit(record); visiting stops when it
// returns true.
template <class Visit>
void probe(const CompactTable_HashIndex *index, uint32_t hash, Visit &&visit) {
  if (index == nullptr || index->slots == nullptr) return;
  for (uint32_t i = hash & index->mask;; i = (i + 1) & index->mask) {
    uint64_t slot = index->slots[i];
    if (slot == 0) return;
    if (static_cast<uint32_t>(slot >> 32) == hash && visit(static_cast<uint32_t>(slot) - 1)) return;
  }
}

// 32-bit hash mixing.
inline uint32_t mix(uint32_t h, uint32_t v) {
  h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
  return h;
}
inline uint32_t finish(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// The lowest of the count records that equal(record) accepts, or -1: brings the index (made on first use into
// *slot) up to date over the array with hashOf(record), looks among the indexed records with the sought
// hash, then compares the records it does not cover.
template <class Hash, class Equal>
int64_t findFirst(CompactTable_HashIndex **slot, const void *array, uint32_t count, uint32_t hash, Hash &&hashOf,
                  Equal &&equal) {
  if (*slot == nullptr) *slot = create();
  CompactTable_HashIndex *index = *slot;
  if (index != nullptr) {
    if (index->array != array || index->indexed > count) {
      reset(index);
      index->array = array;
    }
    while (index->indexed < count && add(index, hashOf(index->indexed), index->indexed)) index->indexed++;
  }
  uint32_t covered = index != nullptr ? index->indexed : 0;
  int64_t best = -1;
  probe(index, hash, [&](uint32_t record) {
    if (record < covered && (best < 0 || record < best) && equal(record)) best = record;
    return false;
  });
  if (best >= 0) return best;
  for (uint32_t i = covered; i < count; i++)
    if (equal(i)) return i;
  return -1;
}

}  // namespace compacttable_index
