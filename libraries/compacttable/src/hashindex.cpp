// The hash index's table: open addressing with linear probing, kept at most half full.
#include "hashindex.h"

#include "pal/mem.h"

namespace compacttable_index {

namespace {

constexpr uint32_t kFirstSlots = 64;

// The low bits of the hash pick the first slot, the same start that probe uses: with mask 63, hash
// 70 starts at slot 6. The loop needs an empty slot to end, which add provides by keeping the
// table at most half full.
void place(uint64_t *slots, uint32_t mask, uint64_t entry) {
  uint32_t i = static_cast<uint32_t>(entry >> 32) & mask;
  while (slots[i] != 0) i = (i + 1) & mask;
  slots[i] = entry;
}

bool grow(CompactTable_HashIndex *index) {
  uint64_t size = index->slots == nullptr ? kFirstSlots : (uint64_t{index->mask} + 1) * 2;
  if (size > (uint64_t{1} << 31)) return false;
  auto *slots = static_cast<uint64_t *>(Pal_Mem_calloc(static_cast<uint32_t>(size), sizeof(uint64_t)));
  if (slots == nullptr) return false;
  uint32_t mask = static_cast<uint32_t>(size - 1);
  // Entries are placed anew because the wider mask can move their start: hash 70 goes from slot 6
  // under mask 63 to slot 70 under mask 127.
  if (index->slots != nullptr)
    for (uint64_t i = 0; i <= index->mask; i++)
      if (index->slots[i] != 0) place(slots, mask, index->slots[i]);
  Pal_Mem_free(index->slots);
  index->slots = slots;
  index->mask = mask;
  return true;
}

}  // namespace

CompactTable_HashIndex *create() {
  return static_cast<CompactTable_HashIndex *>(Pal_Mem_calloc(1, sizeof(CompactTable_HashIndex)));
}

void destroy(CompactTable_HashIndex *index) {
  if (index == nullptr) return;
  Pal_Mem_free(index->slots);
  Pal_Mem_free(index);
}

void reset(CompactTable_HashIndex *index) {
  if (index == nullptr) return;
  Pal_Mem_free(index->slots);
  index->slots = nullptr;
  index->mask = 0;
  index->used = 0;
  index->indexed = 0;
}

bool add(CompactTable_HashIndex *index, uint32_t hash, uint32_t record) {
  // With 64 slots the 33rd entry gives 66 > 64 and doubles the table first. A failed grow leaves
  // the old slots and counts as they were.
  if (index->slots == nullptr || uint64_t{index->used + 1} * 2 > uint64_t{index->mask} + 1)
    if (!grow(index)) return false;
  place(index->slots, index->mask, (uint64_t{hash} << 32) | (uint64_t{record} + 1));
  index->used++;
  return true;
}

}  // namespace compacttable_index
