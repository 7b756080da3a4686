// The glyph path and clip-mask caches: one block each, laid out as header, chains, entry pool and arena.
#include "font/font_cache.h"

#include <cstring>

#include "font/font_errors.h"
#include "font/font_render.h"
#include "wasp/path.h"
#include "wasp/transform.h"
#include "pal/mem.h"

namespace {

// Keeps packed glyph paths and clip masks in two caches, each a single block of memory that is
// never grown by an insertion. A lookup hashes the key to a chain, walks it and refreshes the
// entry's stamp; an insertion evicts old entries until an entry and an arena block are free, packs
// the item there and appends the entry to its chain. Free arena blocks hold their own list node in
// their first bytes. The functions take no lock, and a returned item points into the arena, so it
// lasts only until an insertion evicts it, its font is purged or the cache is re-created.
struct FreeBlock {
  FreeBlock *next;
  size_t size;
};

// A cached path, found by open font and key together. The font is compared by address and never
// dereferenced here.
struct PathEntry {
  PathEntry *next;
  const Font_OpenFont *openFont;
  uint64_t key;
  void *item;
  // Bytes the item's block really takes in the arena, which can exceed the bytes asked for;
  // releasing any other number would lose or overlap arena space.
  uint64_t size;
  uint64_t stamp;
};
static_assert(sizeof(PathEntry) == 48, "path cache entries are 48 bytes");

// A cached mask depends on more than the glyph: the four transform coefficients, the factor and
// the resolution must all match too.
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
  // Entries in the pool, used and unused together.
  uint32_t entryCount;
  // A power of two and at least 1, because the hash picks a chain by masking with chainCount - 1.
  uint32_t chainCount;
  // Counts claims and insertions; the new value is stored in the entry touched, so a lower stamp
  // means a longer time unused.
  uint64_t stamp;
  void *freeEntries;  // unused entries, linked through their next fields
  FreeBlock *freeList;  // free arena blocks sorted by address
  uint8_t *arena;
  uint8_t *arenaEnd;
};

// Arena items are kept on 16-byte boundaries.
constexpr size_t kAlign = 16;

// Comparing with n / 2 keeps the shift from overflowing for large n. For n = 102 the loop stops at
// 64; for 0 it gives 1.
uint32_t largestPowerOfTwoNotAbove(uint32_t n) {
  uint32_t p = 1;
  while (p <= n / 2) p <<= 1;
  return p;
}

// The chain table starts right after the header. Entry must be the type the block was laid out
// with.
template <class Entry>
Entry **chains(Header *h) {
  return reinterpret_cast<Entry **>(reinterpret_cast<uint8_t *>(h) + sizeof(Header));
}

// Lays an empty cache out in a block of size bytes.
template <class Entry>
void layOut(Header *h, size_t size, uint32_t entryCount) {
  memset(h, 0, sizeof(Header));
  h->size = size;
  // Aims at four or more entries per chain: 410 entries give 410 / 4 = 102, hence 64 chains.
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
  // Rounds up to the next boundary, so an arena that would start at offset 20248 of an aligned
  // block starts at 20256.
  arena = (arena + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
  // Items are cut from the end of free blocks, so the arena ends on an item boundary too.
  uintptr_t end = (reinterpret_cast<uintptr_t>(h) + size) & ~static_cast<uintptr_t>(kAlign - 1);
  h->arena = reinterpret_cast<uint8_t *>(arena);
  h->arenaEnd = reinterpret_cast<uint8_t *>(end);
  // With no space for even one free block the list stays NULL from the memset, and insertions then
  // fail.
  if (end > arena && end - arena >= sizeof(FreeBlock)) {
    h->freeList = reinterpret_cast<FreeBlock *>(arena);
    h->freeList->next = nullptr;
    h->freeList->size = end - arena;
  }
}

template <class Entry>
long create(uint32_t setting, Header **cache, uint32_t numerator, uint32_t denominator) {
  // On entry *cache is NULL or the present block. Success replaces it and empties the cache, so
  // earlier item pointers are dead.
  size_t bytes = Font_Cache_bytesForSetting(setting);
  if (bytes == 0) {
    Pal_Mem_free(*cache);
    *cache = nullptr;
    return 0;
  }
  // A failed realloc leaves the old block intact, and *cache is not yet touched, so the old cache
  // goes on working.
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
  // The list node overwrites the start of the item, whose contents are gone from here on. No
  // destructor runs, so a packed item must own nothing outside its block.
  auto *block = static_cast<FreeBlock *>(item);
  block->size = size;
  FreeBlock **link = &h->freeList;
  while (*link != nullptr && *link < block) link = &(*link)->next;
  FreeBlock *after = *link;
  // An item of 64 bytes at offset 256 ends at 320; if a free block of 128 starts there, the two
  // become one of 192 at 256.
  if (after != nullptr && reinterpret_cast<uint8_t *>(block) + size == reinterpret_cast<uint8_t *>(after)) {
    block->size += after->size;
    block->next = after->next;
  } else {
    block->next = after;
  }
  *link = block;
}

// Unlinks the entries of one open font from every chain. After a removal the link stays put, since
// it already leads to the next entry.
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

// Block size an item of n bytes takes in the arena.
size_t blockFor(size_t n) { return (n + 63) & ~(kAlign - 1); }

// Cuts a block from the end of the first free block large enough; NULL when none is.
void *cutBlock(Header *h, size_t size, size_t *taken) {
  for (FreeBlock **link = &h->freeList; *link != nullptr; link = &(*link)->next) {
    FreeBlock *b = *link;
    if (b->size < size) continue;
    // For a request of 160, a free block of 176 is handed out whole, as 16 bytes would remain; one
    // of 192 keeps 32 and stays listed.
    if (b->size - size < sizeof(FreeBlock) + kAlign) {
      // Too little would be left to hold a free block: the item takes all of it.
      *link = b->next;
      *taken = b->size;
      return b;
    }
    // Cutting from the end leaves the free block's address and list position unchanged, so only
    // its size needs updating.
    b->size -= size;
    *taken = size;
    return reinterpret_cast<uint8_t *>(b) + b->size;
  }
  return nullptr;
}

// Removes the least recently used entry among the first entries of the chains; false when all are empty.
template <class Entry>
bool evictOne(Header *h) {
  Entry **table = chains<Entry>(h);
  // Signed and wider than the chain index, so that -1 can mean that no chain has an entry.
  int64_t victim = -1;
  // Only chain heads are compared. New entries go to the tail and claims do not reorder, so a
  // recently claimed head can shield older entries behind it.
  for (uint32_t i = 0; i < h->chainCount; i++)
    if (table[i] != nullptr && (victim < 0 || table[i]->stamp < table[victim]->stamp)) victim = i;
  if (victim < 0) return false;
  Entry *e = table[victim];
  table[victim] = e->next;
  if (e->item != nullptr) releaseBlock(h, e->item, e->size);
  e->next = static_cast<Entry *>(h->freeEntries);
  h->freeEntries = e;
  return true;
}

// Finds room for an entry and an item of n bytes, evicting as needed; the entry is unlinked and zeroed.
template <class Entry>
Entry *makeRoom(Header *h, size_t n, void **block, size_t *taken) {
  size_t size = blockFor(n);
  // Checked before any eviction, so that an item too large for the arena does not empty the cache
  // for nothing.
  if (size >= static_cast<size_t>(h->arenaEnd - h->arena)) return nullptr;
  while (h->freeEntries == nullptr)
    if (!evictOne<Entry>(h)) return nullptr;
  while ((*block = cutBlock(h, size, taken)) == nullptr)
    if (!evictOne<Entry>(h)) return nullptr;
  while (h->freeEntries == nullptr)
    if (!evictOne<Entry>(h)) {
      releaseBlock(h, *block, *taken);
      return nullptr;
    }
  auto *e = static_cast<Entry *>(h->freeEntries);
  h->freeEntries = e->next;
  // Clearing next matters: the entry becomes the tail of a chain and would otherwise drag the free
  // list in with it.
  memset(static_cast<void *>(e), 0, sizeof(Entry));
  return e;
}

// Appends at the tail without looking for an equal key; with duplicates, lookups find the one
// inserted first.
template <class Entry>
void link(Header *h, Entry *e, uint64_t hashKey) {
  Entry **slot = &chains<Entry>(h)[Font_Cache_hash(hashKey, h->chainCount)];
  while (*slot != nullptr) slot = &(*slot)->next;
  *slot = e;
}

bool maskMatches(const MaskEntry *e, const Font_OpenFont *openFont, uint64_t key, const Wasp_Transform *t,
                 int32_t factor, int32_t resolution) {
  return e->openFont == openFont && e->key == key && e->a == t->a && e->b == t->b && e->c == t->c && e->d == t->d &&
         e->factor == factor && e->resolution == resolution;
}

// Insertion and lookup must both hash through this. Coefficients b and c are left out, so masks
// differing only there share a chain and are told apart by maskMatches. The casts stop a negative
// coefficient from being sign-extended to 64 bits.
uint64_t maskHashKey(uint64_t key, const Wasp_Transform *t) {
  return key + static_cast<uint32_t>(t->a) + static_cast<uint32_t>(t->d);
}

MaskEntry *findMask(const Header *h, const Font_OpenFont *openFont, uint64_t key, const Wasp_Transform *t,
                    int32_t factor, int32_t resolution) {
  if (h == nullptr || h->chainCount == 0) return nullptr;
  MaskEntry *e = chains<MaskEntry>(const_cast<Header *>(h))[Font_Cache_hash(maskHashKey(key, t), h->chainCount)];
  while (e != nullptr && !maskMatches(e, openFont, key, t, factor, resolution)) e = e->next;
  return e;
}

}  // namespace

// The public cache types add nothing to Header, so a pointer to either is also the start of its
// block.
struct Font_PathCache : Header {};
struct Font_ClipMaskCache : Header {};

size_t Font_Cache_bytesForSetting(uint32_t setting) {
  if (setting == 0) return 0;
  // The unit changes at 1024: 1023 means 1047552 bytes, while 1024 means just 1024 bytes.
  return setting < 1024 ? static_cast<size_t>(setting) * 1024 : setting;
}

uint32_t Font_Cache_hash(uint64_t key, uint32_t chainCount) {
  // The mask below keeps only low bits, which depend only on the low bits of k, so higher key bits
  // are folded down first. With 64 chains, key 0x100 folds to 0x101 and lands in chain 57;
  // unfolded it would land in chain 0.
  uint64_t k = key ^ key >> 16 ^ key >> 24 ^ key >> 8;
  uint64_t product = k * 0x9E3779B9u;
  return static_cast<uint32_t>(product) & (chainCount - 1);
}

long Font_PathCache_create(uint32_t setting, Font_PathCache **cache) {
  Header *h = *cache;
  // A setting of 128 is 131072 bytes, which gives 131072 * 154 / 49152 = 410 entries and 64
  // chains. On failure h still holds the old block, so writing it back changes nothing.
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
// Must run before the open font is freed: a later one at the same address would match the stale
// entries.
void Font_PathCache_purgeGroup(Font_PathCache *cache, const Font_OpenFont *openFont) {
  purge<PathEntry>(cache, openFont);
}

long Font_ClipMaskCache_create(uint32_t setting, Font_ClipMaskCache **cache) {
  Header *h = *cache;
  // More entries for the same memory than the path cache: 131072 bytes give 682 entries and 128
  // chains.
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

// Returns 1 with the cached path, or 0 leaving *path untouched. The path stays the cache's and
// must not be freed by the caller.
int Font_PathCache_claimItem(Font_PathCache *cache, const Font_OpenFont *openFont, uint64_t key, Wasp_Path **path) {
  if (cache == nullptr || cache->chainCount == 0) return 0;
  PathEntry *e = chains<PathEntry>(cache)[Font_Cache_hash(key, cache->chainCount)];
  while (e != nullptr && (e->openFont != openFont || e->key != key)) e = e->next;
  if (e == nullptr || e->item == nullptr) return 0;
  e->stamp = ++cache->stamp;
  *path = static_cast<Wasp_Path *>(e->item);
  return 1;
}

// On success *path is switched to the packed copy. The original is not freed, so the caller needs
// its own pointer to it; on 0 *path is unchanged.
int Font_PathCache_insertItem(Font_PathCache *cache, const Font_OpenFont *openFont, uint64_t key, Wasp_Path **path) {
  if (cache == nullptr || path == nullptr || *path == nullptr) return 0;
  size_t n = sizeof(Wasp_Path) + sizeof(int32_t) * static_cast<size_t>(Wasp_Path_getInternalDataSize(*path));
  void *block = nullptr;
  size_t taken = 0;
  // The source path is read only after this, so it must not itself be an item of this cache, which
  // could be evicted here.
  PathEntry *e = makeRoom<PathEntry>(cache, n, &block, &taken);
  if (e == nullptr) return 0;
  Wasp_Path_pack(block, *path);
  e->openFont = openFont;
  e->key = key;
  e->item = block;
  e->size = taken;
  e->stamp = ++cache->stamp;
  link(cache, e, key);
  *path = static_cast<Wasp_Path *>(block);
  return 1;
}

int Font_ClipMaskCache_claimItem(Font_ClipMaskCache *cache, const Font_OpenFont *openFont, uint64_t key,
                                 const Wasp_Transform *transform, int32_t factor, int32_t resolution, void **mask) {
  MaskEntry *e = findMask(cache, openFont, key, transform, factor, resolution);
  if (e == nullptr || e->item == nullptr) return 0;
  e->stamp = ++cache->stamp;
  *mask = e->item;
  return 1;
}

// Unlike a claim, this leaves the stamp alone, so asking does not protect the mask from eviction.
int Font_ClipMaskCache_contains(const Font_ClipMaskCache *cache, const Font_OpenFont *openFont, uint64_t key,
                                const Wasp_Transform *transform, int32_t factor, int32_t resolution) {
  MaskEntry *e = findMask(cache, openFont, key, transform, factor, resolution);
  return e != nullptr && e->item != nullptr;
}

int Font_ClipMaskCache_insertItem(Font_ClipMaskCache *cache, const Font_OpenFont *openFont, uint64_t key,
                                  const Wasp_Transform *transform, int32_t factor, int32_t resolution, void **mask) {
  const Font_RasterOps *ops = Font_raster();
  // Masks are measured and packed by the installed raster operations; without them nothing is
  // cached and the caller keeps using its own mask.
  if (cache == nullptr || mask == nullptr || *mask == nullptr || ops == nullptr || ops->clipMaskPackedSize == nullptr ||
      ops->clipMaskPack == nullptr)
    return 0;
  void *block = nullptr;
  size_t taken = 0;
  MaskEntry *e = makeRoom<MaskEntry>(cache, ops->clipMaskPackedSize(*mask), &block, &taken);
  if (e == nullptr) return 0;
  ops->clipMaskPack(block, *mask);
  e->openFont = openFont;
  e->key = key;
  e->a = transform->a;
  e->b = transform->b;
  e->c = transform->c;
  e->d = transform->d;
  e->factor = factor;
  e->resolution = resolution;
  e->item = block;
  e->size = taken;
  e->stamp = ++cache->stamp;
  link(cache, e, maskHashKey(key, transform));
  *mask = block;
  return 1;
}
