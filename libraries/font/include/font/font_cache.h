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
uint32_t Font_Cache_hash(uint32_t key, uint32_t chainCount);
