// The glyph path cache and the clip-mask cache: each one block of the configured size holding a header,
// a hash table of chains, a pool of entries and an arena for the packed items of the open fonts.
#pragma once

#include <cstddef>
#include <cstdint>

struct Font_OpenFont;
struct Font_PathCache;
struct Font_ClipMaskCache;

// The byte size a size setting stands for: below 1024 a count of KiB, else bytes; 0 for no cache.
size_t Font_Cache_bytesForSetting(uint32_t setting);

// (Re)makes the cache for a size setting, empty; setting 0 frees it and leaves NULL. When the block
// cannot be had, the cache keeps its old block, contents and size and 1 is returned.
long Font_PathCache_create(uint32_t setting, Font_PathCache **cache);
void Font_PathCache_destroy(Font_PathCache *cache);
size_t Font_PathCache_getSize(const Font_PathCache *cache);
int32_t Font_PathCache_getEntryCount(const Font_PathCache *cache);
int32_t Font_PathCache_getChainCount(const Font_PathCache *cache);
// Drops every item of an open font.
void Font_PathCache_purgeGroup(Font_PathCache *cache, const Font_OpenFont *openFont);

long Font_ClipMaskCache_create(uint32_t setting, Font_ClipMaskCache **cache);
void Font_ClipMaskCache_destroy(Font_ClipMaskCache *cache);
size_t Font_ClipMaskCache_getSize(const Font_ClipMaskCache *cache);
int32_t Font_ClipMaskCache_getEntryCount(const Font_ClipMaskCache *cache);
int32_t Font_ClipMaskCache_getChainCount(const Font_ClipMaskCache *cache);
void Font_ClipMaskCache_purgeGroup(Font_ClipMaskCache *cache, const Font_OpenFont *openFont);

// The chain of a key among a power-of-two number of chains.
uint32_t Font_Cache_hash(uint64_t key, uint32_t chainCount);

struct Wasp_Path;
struct Wasp_Transform;

// The packed path of a hit (its use refreshed): 1, else 0.
int Font_PathCache_claimItem(Font_PathCache *cache, const Font_OpenFont *openFont, uint64_t key, Wasp_Path **path);
// Packs a copy into the arena and replaces *path by it: 1, or 0 when the cache cannot take the item (the
// caller keeps its own path).
int Font_PathCache_insertItem(Font_PathCache *cache, const Font_OpenFont *openFont, uint64_t key, Wasp_Path **path);

// Masks match also on the four transform entries, the position factor and the screen resolution. Packing
// goes through the rasteriser's operations; without them nothing is cached.
int Font_ClipMaskCache_claimItem(Font_ClipMaskCache *cache, const Font_OpenFont *openFont, uint64_t key,
                                 const Wasp_Transform *transform, int32_t factor, int32_t resolution, void **mask);
int Font_ClipMaskCache_insertItem(Font_ClipMaskCache *cache, const Font_OpenFont *openFont, uint64_t key,
                                  const Wasp_Transform *transform, int32_t factor, int32_t resolution, void **mask);
// Whether a mask is there, without refreshing its use.
int Font_ClipMaskCache_contains(const Font_ClipMaskCache *cache, const Font_OpenFont *openFont, uint64_t key,
                                const Wasp_Transform *transform, int32_t factor, int32_t resolution);
