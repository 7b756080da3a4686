// The font engine's per-context state, its two start-up stages and tear-down, the cache settings and the
// registries that the font-file and shaping code fill.
//
// One error-checking mutex guards the whole state. The public calls take it; code that already holds it
// calls the internal forms. Font_haveFontname takes it as well: host installation grows the library while
// a reader walks it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pal/thread.h"

struct WenaxContext;
struct Url;
struct Font_Object;
struct Font_Local;
struct Font_Catalogue;
struct Font_Metrics;
struct Font_OpenFont;
struct Font_Handle;
struct Font_PathCache;
struct Font_ClipMaskCache;
struct Font_Cmap_Registry;
struct Font_Opentype_Registry;
struct Font_Embedded_Fonts;
struct Shaper_Registry;

constexpr int Font_MaxFallbacks = 25;

struct Font_State {
  Pal_Mutex mutex;
  Url *libraryUrl;  // always ends in '/'
  uint32_t hostFontsLoaded;
  Font_Local *local;
  // The catalogue of the host's font files, opened by the first installation of a directory and written back
  // at tear-down; NULL when there is none.
  Font_Catalogue *catalogue;
  uint32_t catalogueOpened;
  Font_Embedded_Fonts *embedded;
  // Embedded fonts given no number are numbered from this, so that their names repeat from run to run.
  uint32_t embeddedNameCounter;
  Font_Object *spaces;
  Font_Object *regularFallbacks[Font_MaxFallbacks];
  int32_t regularFallbackCount;
  Font_Object *boldFallbacks[Font_MaxFallbacks];
  int32_t boldFallbackCount;
  // Fonts were installed since the fallbacks were last primed: the next match primes them, so that the
  // directories a host installs one after another cost one priming, not one each.
  uint32_t primePending;
  Font_Metrics *metrics;
  Font_OpenFont **openFonts;
  int32_t openFontCount;
  int32_t openFontCapacity;
  Font_PathCache *pathCache;
  Font_ClipMaskCache *clipMaskCache;
  Font_Cmap_Registry *cmapRegistry;
  Font_Opentype_Registry *opentypeRegistry;  // the OpenType layout operations
  Shaper_Registry *shaperRegistry;  // the script shapers
  uint64_t scratchSize;
  void *scratch;
  int32_t clipMaskCacheSize;
  int32_t pathCacheSize;
};

// Cache settings: below 1024 a count of KiB, from 1024 a count of bytes, 0 no cache.
constexpr const char *Font_Key_PathCacheSize = "cache.path.size";
constexpr const char *Font_Key_ClipMaskCacheSize = "cache.clipmask.size";
constexpr uint32_t Font_CacheSizeDefault = 256;
// What library start-up stores for both keys.
constexpr uint32_t Font_CacheSizeLibrary = 128;

// Start-up and tear-down.
long Font_initialise_pre(WenaxContext *ctx);
long Font_initialise_post(WenaxContext *ctx, const Url *libraryUrl);
long Font_initialise(WenaxContext *ctx, const Url *libraryUrl);
void Font_finalise(WenaxContext *ctx);
void Font_finalise_post(WenaxContext *ctx);
void Font_finalise_pre(WenaxContext *ctx);

// Takes and gives back the state's mutex; a failed lock (a nested lock on one thread) is an error, and
// asserted in debug builds.
long Font_State_lock(Font_State *state);
void Font_State_unlock(Font_State *state);

const Url *Font_getLibrary(WenaxContext *ctx);
long Font_installFonts(WenaxContext *ctx, const Url *directoryUrl);
long Font_closeStreams(WenaxContext *ctx);
// Applies the cache settings again (the change callback of both keys calls it). A cache that cannot be
// re-created keeps its block, contents and recorded size, and the error is returned.
long Font_cacheReInit(WenaxContext *ctx);
// Bytes of the path cache (which 0) or the clip-mask cache (which 1); 0 for others or a cache that is off.
size_t Font_Cache_getSize(WenaxContext *ctx, int which);
int Font_haveFontname(WenaxContext *ctx, const char *name);
int Font_handleContainsObject(Font_Handle *handle, Font_Object *font);
uint32_t Font_setHostFontsLoaded(WenaxContext *ctx);
long Font_localeChanged(WenaxContext *ctx);
void Font_Local_minimise(Font_Local *library);

// The built-in Spaces font's name and glyph table (glyph id = row).
constexpr const char *Font_SpacesName = "%VorlixFont{Spaces}%";
struct Font_SpacesGlyph {
  char16_t character;
  uint16_t width;  // 1/16384 em; rows 11, 12 and 18 take theirs from the text's fonts when they can
};
constexpr int Font_SpacesGlyphCount = 20;
extern const Font_SpacesGlyph Font_spacesGlyphs[Font_SpacesGlyphCount];
