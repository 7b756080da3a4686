// The glyph path and clip-mask caches: one block each, laid out as header, chains, entry pool and arena.
#include "font/font_cache.h"

#include <cstring>

#include "font/font_errors.h"
#include "pal/mem.h"

namespace {

struct FreeBlock {
  FreeBlock *next;
  size_t size;
};

struct PathEntry {
  PathEntry *next;
  const Font_OpenFont *openFont;
  uint64_t key;
  void *item;
  uint64_t size;
  uint64_t stamp;
};
static_assert(sizeof(PathEntry) == 48, "path cache entries are 48 bytes");

struct MaskEntry {
  MaskEntry *next;
  const Font_OpenFont *openFont;
  uint64_t key;
  int32_t a, b, c, d;
  int32_t factor;
  int32_t resolution;
  void *item;
  uint64_t size;
  uint64_t stamp;
};
static_assert(sizeof(MaskEntry) == 72, "clip-mask cache entries are 72 bytes");

// The start of every cache block.
struct Header {
  size_t size;
  uint32_t entryCount;
  uint32_t chainCount;
  uint64_t stamp;
  void *freeEntries;  // unused entries, linked through their next fields
  FreeBlock *freeList;  // free arena blocks sorted by address
  uint8_t *arena;
  uint8_t *arenaEnd;
};

// Arena items are kept on 16-byte boundaries.
constexpr size_t kAlign = 16;

uint32_t largestPowerOfTwoNotAbove(uint32_t n) {
  uint32_t p = 1;
  while (p <= n / 2) p <<= 1;
  return p;
}

template <class Entry>
Entry **chains(Header *h) {
  return reinterpret_cast<Entry **>(reinterpret_cast<uint8_t *>(h) + sizeof(Header));
}

// Lays an empty cache out in a block of size bytes.
template <class Entry>
void layOut(Header *h, size_t size, uint32_t entryCount) {
  memset(h, 0, sizeof(Header));
  h->size = size;
  uint32_t chainCount = largestPowerOfTwoNotAbove(entryCount / 4 > 0 ? entryCount / 4 : 1);
  // Small blocks hold fewer entries than the formula gives when the pool and table would not fit.
  size_t fixed = sizeof(Header) + sizeof(Entry *) * chainCount;
  size_t room = size > fixed ? size - fixed : 0;
  if (static_cast<size_t>(entryCount) * sizeof(Entry) > room) entryCount = static_cast<uint32_t>(room / sizeof(Entry));
  h->entryCount = entryCount;
  h->chainCount = chainCount;
  Entry **table = chains<Entry>(h);
  for (uint32_t i = 0; i < chainCount; i++) table[i] = nullptr;
  auto *pool = reinterpret_cast<Entry *>(reinterpret_cast<uint8_t *>(table) + sizeof(Entry *) * chainCount);
  for (uint32_t i = 0; i < entryCount; i++) pool[i].next = i + 1 < entryCount ? &pool[i + 1] : nullptr;
  h->freeEntries = entryCount > 0 ? pool : nullptr;
  uintptr_t arena = reinterpret_cast<uintptr_t>(pool + entryCount);
  arena = (arena + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(h) + size;
  h->arena = reinterpret_cast<uint8_t *>(arena);
  h->arenaEnd = reinterpret_cast<uint8_t *>(end);
  if (end > arena && end - arena >= sizeof(FreeBlock)) {
    h->freeList = reinterpret_cast<FreeBlock *>(arena);
    h->freeList->next = nullptr;
    h->freeList->size = end - arena;
  }
}

template <class Entry>
long create(uint32_t setting, Header **cache, uint32_t numerator, uint32_t denominator) {
  size_t bytes = Font_Cache_bytesForSetting(setting);
  if (bytes == 0) {
    Pal_Mem_free(*cache);
    *cache = nullptr;
    return 0;
  }
  void *block = Pal_Mem_realloc(*cache, bytes);
  if (block == nullptr) return Font_Err_NoMemory;
  auto *h = static_cast<Header *>(block);
  uint64_t entries = static_cast<uint64_t>(bytes) * numerator / denominator;
  layOut<Entry>(h, bytes, static_cast<uint32_t>(entries > UINT32_MAX ? UINT32_MAX : entries));
  *cache = h;
  return 0;
}

// Gives an item's block back to the arena, merging it with a free block that follows it directly.
void releaseBlock(Header *h, void *item, size_t size) {
  auto *block = static_cast<FreeBlock *>(item);
  block->size = size;
  FreeBlock **link = &h->freeList;
  while (*link != nullptr && *link < block) link = &(*link)->next;
  FreeBlock *after = *link;
  if (after != nullptr && reinterpret_cast<uint8_t *>(block) + size == reinterpret_cast<uint8_t *>(after)) {
    block->size += after->size;
    block->next = after->next;
  } else {
    block->next = after;
  }
  *link = block;
}

template <class Entry>
void purge(Header *h, const Font_OpenFont *openFont) {
  if (h == nullptr) return;
  Entry **table = chains<Entry>(h);
  for (uint32_t i = 0; i < h->chainCount; i++) {
    Entry **link = &table[i];
    while (*link != nullptr) {
      Entry *e = *link;
      if (e->openFont != openFont) {
        link = &e->next;
        continue;
      }
      *link = e->next;
      if (e->item != nullptr) releaseBlock(h, e->item, e->size);
      e->next = static_cast<Entry *>(h->freeEntries);
      h->freeEntries = e;
    }
  }
}

}  // namespace

struct Font_PathCache : Header {};
struct Font_ClipMaskCache : Header {};

size_t Font_Cache_bytesForSetting(uint32_t setting) {
  if (setting == 0) return 0;
  return setting < 1024 ? static_cast<size_t>(setting) * 1024 : setting;
}

uint32_t Font_Cache_hash(uint32_t key, uint32_t chainCount) {
  uint32_t k = key ^ key >> 16 ^ key >> 24 ^ key >> 8;
  uint64_t product = static_cast<uint64_t>(k) * 0x9E3779B9u;
  return static_cast<uint32_t>(product) & (chainCount - 1);
}

long Font_PathCache_create(uint32_t setting, Font_PathCache **cache) {
  Header *h = *cache;
  long err = create<PathEntry>(setting, &h, 154, 49152);
  *cache = static_cast<Font_PathCache *>(h);
  return err;
}
void Font_PathCache_destroy(Font_PathCache *cache) { Pal_Mem_free(cache); }
size_t Font_PathCache_getSize(const Font_PathCache *cache) { return cache != nullptr ? cache->size : 0; }
int32_t Font_PathCache_getEntryCount(const Font_PathCache *cache) {
  return cache != nullptr ? static_cast<int32_t>(cache->entryCount) : 0;
}
int32_t Font_PathCache_getChainCount(const Font_PathCache *cache) {
  return cache != nullptr ? static_cast<int32_t>(cache->chainCount) : 0;
}
void Font_PathCache_purgeGroup(Font_PathCache *cache, const Font_OpenFont *openFont) {
  purge<PathEntry>(cache, openFont);
}

long Font_ClipMaskCache_create(uint32_t setting, Font_ClipMaskCache **cache) {
  Header *h = *cache;
  long err = create<MaskEntry>(setting, &h, 384, 73728);
  *cache = static_cast<Font_ClipMaskCache *>(h);
  return err;
}
void Font_ClipMaskCache_destroy(Font_ClipMaskCache *cache) { Pal_Mem_free(cache); }
size_t Font_ClipMaskCache_getSize(const Font_ClipMaskCache *cache) { return cache != nullptr ? cache->size : 0; }
int32_t Font_ClipMaskCache_getEntryCount(const Font_ClipMaskCache *cache) {
  return cache != nullptr ? static_cast<int32_t>(cache->entryCount) : 0;
}
int32_t Font_ClipMaskCache_getChainCount(const Font_ClipMaskCache *cache) {
  return cache != nullptr ? static_cast<int32_t>(cache->chainCount) : 0;
}
void Font_ClipMaskCache_purgeGroup(Font_ClipMaskCache *cache, const Font_OpenFont *openFont) {
  purge<MaskEntry>(cache, openFont);
}
