// The font engine's state: start-up in two stages, tear-down, the cache settings, the registries and the
// built-in Spaces font.
#include "font/font_state.h"

#include <cassert>
#include <cstring>

#include "font/font_cache.h"
#include "font/font_embedded.h"
#include "font/font_errors.h"
#include "font/font_lang.h"
#include "font/font_local.h"
#include "font/font_match.h"
#include "font/font_measure.h"
#include "font/font_render.h"
#include "font/font_shaper.h"
#include "font/font_metrics.h"
#include "font/font_object.h"
#include "font/font_openfont.h"
#include "font/font_opentype.h"
#include "font/font_truetype.h"
#include "font_catalogue.h"
#include "font_internal.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "url/url.h"

// The row number is the glyph number: spacesMap hands it out, and spacesWidths and
// takesWidthFromText read it back. Rows must therefore keep their places, including 0x200B, which
// stands out of code order at row 10 and puts 0x2007 at row 11. Widths are in units of 16384 to
// the em, so 5461 for 0x2004 is a third of an em.
const Font_SpacesGlyph Font_spacesGlyphs[Font_SpacesGlyphCount] = {
    {0x0000, 0},     {0x000A, 4096}, {0x0020, 4096}, {0x2000, 8192},  {0x2001, 16384}, {0x2002, 8192}, {0x2003, 16384},
    {0x2004, 5461},  {0x2005, 4096}, {0x2006, 2730}, {0x200B, 0},     {0x2007, 4096},  {0x2008, 4096}, {0x2009, 2048},
    {0x200A, 1024},  {0x202F, 4096}, {0x205F, 3640}, {0x2060, 0},     {0x3000, 10922}, {0xFEFF, 0},
};

namespace {

// The characters the Spaces font feeds into its language set.
constexpr char16_t kSpacesCoverage[] = {0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x200B, 0x2007,
                                        0x2008, 0x2009, 0x200A, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF};
// The first three rows of the glyph table (0x0000, 0x000A and 0x0020) are left out of the
// coverage, which is why 20 rows give 17 characters here.
static_assert(sizeof(kSpacesCoverage) / sizeof(kSpacesCoverage[0]) == 17, "the Spaces font supports 17 characters");

// Rows whose width comes from the fonts of the text being measured.
bool takesWidthFromText(uint16_t row) { return row == 11 || row == 12 || row == 18; }

// Looks each unmapped character up in the glyph table by linear search. A character without a row
// keeps glyph 0 and still counts in *remaining, so another font can take it.
long spacesMap(Font_Object *, const char16_t *chars, int32_t count, uint16_t fontIndex, uint16_t *glyphs,
               uint16_t *fontIndices, int32_t *remaining) {
  for (int32_t i = 0; i < count && *remaining > 0; i++) {
    // A non-zero glyph was already assigned, and overwriting it would take the character away from
    // that font.
    if (glyphs[i] != 0) continue;
    for (uint16_t row = 0; row < Font_SpacesGlyphCount; row++) {
      if (Font_spacesGlyphs[row].character != chars[i]) continue;
      glyphs[i] = row;
      // Just the low byte names the font; the high byte belongs to the caller and is kept. With
      // fontIndex 5, 0x0300 becomes 0x0305.
      fontIndices[i] = static_cast<uint16_t>((fontIndices[i] & 0xFF00) | (fontIndex & 0xFF));
      --*remaining;
      break;
    }
  }
  return 0;
}

// Fills in the entries whose low font-index byte is this font's and leaves the others as they are,
// so the arrays can be shared by several fonts.
long spacesWidths(Font_Object *, const uint16_t *glyphs, int32_t count, uint16_t fontIndex, const uint16_t *fontIndices,
                  int16_t *bearings, uint16_t *advances, const Font_MeasureContext *measure) {
  for (int32_t i = 0; i < count; i++) {
    if ((fontIndices[i] & 0xFF) != (fontIndex & 0xFF)) continue;
    bearings[i] = 0;
    uint16_t g = glyphs[i];
    // A glyph number past the table gets width 0 instead of an out-of-range row.
    if (g >= Font_SpacesGlyphCount) {
      advances[i] = 0;
      continue;
    }
    uint16_t width = Font_spacesGlyphs[g].width;
    // Without a measuring context the table's width stands: row 18, for example, then gives 10922,
    // two thirds of an em.
    if (takesWidthFromText(g) && measure != nullptr) {
      long err = Font_findSpace(measure, Font_spacesGlyphs[g].character, &width);
      if (err != 0) return err;
    }
    advances[i] = width;
  }
  return 0;
}

// Every glyph here is blank, so a null outline together with a success code is the normal answer,
// and callers have to accept it.
long spacesOutline(Font_Object *, uint16_t, Font_Outline **outline) {
  *outline = nullptr;
  return 0;
}

// state->spaces is set as the last step. If naming fails, the object is destroyed here, and the
// tear-down that follows finds no half-built font in the state.
long createSpaces(WenaxContext *ctx, Font_State *state) {
  Font_Object *f = nullptr;
  long err = Font_Object_create(ctx, Font_Kind_Spaces, 0, nullptr, &f);
  if (err != 0) return err;
  f->cmapKind = Font_Cmap_Unicode;
  err = setNames(f, Font_SpacesName);
  if (err != 0) {
    Font_Object_destroy(f);
    return err;
  }
  f->styleAttributes = 3;
  // The em that the table's widths are measured against; changing one without the other rescales
  // every space.
  f->unitsPerEm = 16384;
  f->glyphCount = f->glyphCountLoaded = Font_SpacesGlyphCount;
  Font_Lang_feed(f->language, kSpacesCoverage, sizeof(kSpacesCoverage) / sizeof(kSpacesCoverage[0]));
  f->methods.getOutline = spacesOutline;
  f->methods.mapCharsToGlyphs = spacesMap;
  f->methods.getWidths = spacesWidths;
  Font_Object_createDone(f);
  state->spaces = f;
  return 0;
}

// Stops at the first reader that fails to register; Font_initialise_pre reports that as out of
// memory. The readers get the address of the state's pointer, and Font_finalise_pre later releases
// the registry with a single free.
bool registerCmapReaders(Font_State *state) {
  Font_Cmap_Registry **r = &state->cmapRegistry;
  return Font_Cmap_register(r) && Font_Cmap_Format0_register(r) && Font_Cmap_Format2_register(r) &&
         Font_Cmap_Format4_register(r) && Font_Cmap_Format6_register(r) && Font_Cmap_Format12_register(r) &&
         Font_Cmap_Format9998_register(r);
}

// Serves both cache keys without looking at which one changed, since Font_cacheReInit compares
// both settings with the recorded sizes. It takes the font-state lock on the way, so it must not
// run on a thread that already holds it.
int32_t cacheChanged(WenaxContext *ctx, void *, const char *, int32_t) {
  // The callback stays registered whatever happened: a failed resize keeps the old cache in use.
  Font_cacheReInit(ctx);
  return 0;
}

uint32_t cacheSetting(WenaxContext *ctx, const char *key) {
  return Pal_Properties_getInt(ctx, ctx->properties, key, Font_CacheSizeDefault);
}

}  // namespace

// A null state is refused here, which lets callers pass one on unchecked, as Font_localeChanged
// does. Code that holds the lock must not call a function that locks again. Unlock only after a
// return of 0.
long Font_State_lock(Font_State *state) {
  if (state == nullptr) return Font_Err_BadState;
  int err = Pal_Thread_doMutexLock(&state->mutex);
  assert(err == 0 && "the font-state mutex is not recursive");
  return err == 0 ? 0 : Font_Err_Lock;
}

void Font_State_unlock(Font_State *state) { Pal_Thread_doMutexUnlock(&state->mutex); }

// First stage: builds what needs no library directory. The state is zeroed and hung on the context
// before the steps that can fail, so one Font_finalise call can undo whatever was reached, with
// unreached fields still null.
long Font_initialise_pre(WenaxContext *ctx) {
  ctx->font = nullptr;
  auto *state = static_cast<Font_State *>(Pal_Mem_calloc(1, sizeof(Font_State)));
  if (state == nullptr) return Font_Err_NoMemory;
  long err = Pal_Thread_mutexInit(ctx, &state->mutex);
  if (err != 0) {
    // The mutex does not exist yet, so the state is freed directly; Font_finalise_pre would try to
    // destroy the mutex.
    Pal_Mem_free(state);
    return err;
  }
  ctx->font = state;
  Font_installRaster(Font_waspRaster());
  err = Font_Local_create(&state->local);
  if (err == 0) err = createSpaces(ctx, state);
  if (err == 0 && !registerCmapReaders(state)) err = Font_Err_NoMemory;
  if (err == 0) err = Font_OpenType_startUp(&state->opentypeRegistry);
  if (err == 0 && !Shaper_register(&state->shaperRegistry)) err = Font_Err_NoMemory;
  if (err != 0) Font_finalise(ctx);
  return err;
}

// Second stage: needs the state from Font_initialise_pre and a library URL, as a null one ends in
// an error. Each step runs only while err is 0, and a failure takes down the first stage as well,
// leaving ctx->font null.
long Font_initialise_post(WenaxContext *ctx, const Url *libraryUrl) {
  Font_State *state = ctx->font;
  if (state == nullptr) return Font_Err_BadState;
  long err = 0;
  if (!Shaper_Hebr_register(state->shaperRegistry) || !Shaper_Deva_register(state->shaperRegistry))
    err = Font_Err_Shaper;
  (void)Shaper_JaJp_register(state->shaperRegistry);
  // The state keeps its own copy, so the caller's URL may go away after the call.
  if (err == 0) state->libraryUrl = libraryUrl != nullptr ? Url_copy(libraryUrl) : nullptr;
  if (err == 0 && (state->libraryUrl == nullptr || Url_ensureTrailingSlash(state->libraryUrl) != 0)) err = Font_Err_NoMemory;
  // The library's directory is listed once: its map's lines for files it lacks (the host's fonts it
  // describes) are passed over without an open each, and its installation walks the listing.
  Font_Local_Listing *listing = nullptr;
  // A failed listing is not an error: listing stays null and the following calls work without it.
  if (err == 0) (void)Font_Local_listDirectory(ctx, state->libraryUrl, &listing);
  if (err == 0) err = Font_Local_readLibraryListed(ctx, state->local, state->libraryUrl, listing);
  if (err == 0) {
    err = Font_Local_installListed(ctx, state->local, state->libraryUrl, listing, 0);
    // A library directory that holds no file at all cannot be listed; it simply adds no fonts.
    if (err == Font_Err_BadHead || err == Font_Err_Unsupported || err == File_Err_NotFound) err = 0;
  }
  // Reached on success and failure alike, so the listing is released whichever step above failed.
  Font_Local_Listing_destroy(listing);
  if (err == 0) err = Font_Local_electPending(state->local);
  if (err == 0 && state->primePending != 0) err = Font_Match_prime(state);  // the library's own, at start-up
  if (err == 0) err = Font_Metrics_create(ctx, &state->metrics, state->libraryUrl);
  if (err == 0) {
    uint32_t setting = cacheSetting(ctx, Font_Key_PathCacheSize);
    err = Font_PathCache_create(setting, &state->pathCache);
    // The size is recorded only once the cache exists, because Font_cacheReInit takes the recorded
    // size as that of the cache in use.
    if (err == 0) state->pathCacheSize = static_cast<int32_t>(setting);
  }
  if (err == 0) err = Pal_Properties_registerCallback(ctx, Font_Key_PathCacheSize, cacheChanged, nullptr, 0);
  if (err == 0) {
    uint32_t setting = cacheSetting(ctx, Font_Key_ClipMaskCacheSize);
    err = Font_ClipMaskCache_create(setting, &state->clipMaskCache);
    if (err == 0) state->clipMaskCacheSize = static_cast<int32_t>(setting);
  }
  if (err == 0) err = Pal_Properties_registerCallback(ctx, Font_Key_ClipMaskCacheSize, cacheChanged, nullptr, 0);
  if (err == 0) err = Font_OpenFonts_create(state);
  if (err != 0) {
    Debug_printf("Font_initialise_post failed: %ld\n", err);
    Font_finalise(ctx);
  }
  return err;
}

long Font_initialise(WenaxContext *ctx, const Url *libraryUrl) {
  long err = Font_initialise_pre(ctx);
  if (err == 0) err = Font_initialise_post(ctx, libraryUrl);
  // When the second stage failed it has already torn everything down; this call then finds
  // ctx->font null and returns.
  if (err != 0) Font_finalise(ctx);
  return err;
}

// Undoes the stages in reverse order. The second stage's part must come first, because
// Font_finalise_pre frees the state. Calling it again does no harm, since ctx->font is null by
// then.
void Font_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->font == nullptr) return;
  Font_finalise_post(ctx);
  Font_finalise_pre(ctx);
}

// Also runs after a start-up that failed part-way, so the metrics and the URL may still be null
// and the callbacks may never have been registered. The caches stay until Font_finalise_pre.
void Font_finalise_post(WenaxContext *ctx) {
  Font_State *state = ctx->font;
  if (state == nullptr) return;
  // The open fonts go first: a synthesised font among them still uses its core metrics entry.
  Font_OpenFonts_destroy(state);
  Font_Metrics_destroy(state->metrics);
  state->metrics = nullptr;
  Url_destroy(state->libraryUrl);
  state->libraryUrl = nullptr;
  // The key, function and null data repeat those of the registration and have to be changed
  // together with it.
  Pal_Properties_unregisterCallback(ctx, Font_Key_PathCacheSize, cacheChanged, nullptr);
  Pal_Properties_unregisterCallback(ctx, Font_Key_ClipMaskCacheSize, cacheChanged, nullptr);
}

// The state must be out of use on all threads, because its mutex is destroyed and its memory freed
// here.
void Font_finalise_pre(WenaxContext *ctx) {
  Font_State *state = ctx->font;
  if (state == nullptr) return;
  (void)Font_Catalogue_save(state->catalogue);
  // The catalogue is saved just before this, while it still exists; swapping the two would lose
  // what it gathered.
  Font_Catalogue_destroy(state->catalogue);
  state->catalogue = nullptr;
  Pal_Thread_doMutexDestroy(&state->mutex);
  Pal_Mem_free(state->scratch);
  Font_ClipMaskCache_destroy(state->clipMaskCache);
  Font_PathCache_destroy(state->pathCache);
  Font_Embedded_Fonts_destroy(state->embedded);
  state->embedded = nullptr;
  Font_Local_destroy(state->local);
  state->local = nullptr;
  Font_Object_destroy(state->spaces);
  Font_Opentype_Registry_destroy(&state->opentypeRegistry);
  Pal_Mem_free(state->cmapRegistry);
  Shaper_deregister(&state->shaperRegistry);
  Pal_Mem_free(state);
  ctx->font = nullptr;
}

// The URL still belongs to the state: callers must not destroy it or keep it past
// Font_finalise_post. It is null until the second stage has stored it.
const Url *Font_getLibrary(WenaxContext *ctx) {
  return ctx != nullptr && ctx->font != nullptr ? ctx->font->libraryUrl : nullptr;
}

// Holds the lock from the catalogue's opening to the end of the installation, so nothing called in
// between may take it again.
long Font_installFonts(WenaxContext *ctx, const Url *directoryUrl) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return Font_Err_BadState;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  // The flag is set before the attempt, so a catalogue that cannot be opened is tried once and not
  // on each installation.
  if (!state->catalogueOpened) {
    // Without a catalogue every font file is read, as before one was kept.
    state->catalogueOpened = 1;
    (void)Font_Catalogue_open(nullptr, &state->catalogue);
  }
  // The listing spares the map lines that name files the directory lacks a failed open each, and the
  // installation a second walk of the directory; without one every line is tried and the directory walked.
  Font_Local_Listing *listing = nullptr;
  (void)Font_Local_listDirectory(ctx, directoryUrl, &listing);
  err = Font_Local_readLibraryListed(ctx, state->local, directoryUrl, listing);
  long install = Font_Local_installListed(ctx, state->local, directoryUrl, listing, 1);
  Font_Local_Listing_destroy(listing);
  // The installation runs even when reading the map failed. The map's error wins if both fail;
  // otherwise the one that occurred is returned.
  if (err == 0) err = install;
  Font_State_unlock(state);
  return err;
}

long Font_closeStreams(WenaxContext *ctx) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return Font_Err_BadState;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  Font_Local_closeStreams(state->local);
  Font_State_unlock(state);
  return 0;
}

// Rebuilds just the caches whose setting differs from the recorded size, so an unchanged setting
// keeps its cached contents. If the path cache fails, the clip-mask cache is not looked at in this
// call.
long Font_cacheReInit(WenaxContext *ctx) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return Font_Err_BadState;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  uint32_t path = cacheSetting(ctx, Font_Key_PathCacheSize);
  // The setting is unsigned and the record signed, so it is cast the same way as when it was
  // stored.
  if (static_cast<int32_t>(path) != state->pathCacheSize) {
    err = Font_PathCache_create(path, &state->pathCache);
    if (err != 0) {
      Font_State_unlock(state);
      return err;
    }
    state->pathCacheSize = static_cast<int32_t>(path);
  }
  uint32_t mask = cacheSetting(ctx, Font_Key_ClipMaskCacheSize);
  if (static_cast<int32_t>(mask) != state->clipMaskCacheSize) {
    err = Font_ClipMaskCache_create(mask, &state->clipMaskCache);
    if (err == 0) state->clipMaskCacheSize = static_cast<int32_t>(mask);
  }
  Font_State_unlock(state);
  return err;
}

// Selector 0 is the path cache and 1 the clip-mask cache. Any other value gives 0, as does a
// context without font state.
size_t Font_Cache_getSize(WenaxContext *ctx, int which) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return 0;
  if (which == 0) return Font_PathCache_getSize(state->pathCache);
  if (which == 1) return Font_ClipMaskCache_getSize(state->clipMaskCache);
  return 0;
}

// Tells whether an installed font carries exactly this name, with case significant. A return of 0
// can also mean that the arguments were null or the lock failed.
int Font_haveFontname(WenaxContext *ctx, const char *name) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr || name == nullptr || Font_State_lock(state) != 0) return 0;
  (void)Font_Local_electPending(state->local);  // the names as matching would see them
  int found = 0;
  size_t n = strlen(name);
  const Font_Local *lib = state->local;
  for (int32_t i = 0; lib != nullptr && i < lib->fontCount && !found; i++) {
    const char *names = lib->fonts[i].font->names;
    // Names are separated by colons and compared whole. Looking for "Foo Bold" in "Foo:Foo Bold",
    // the first item has length 3 against 8 and is passed over; p then moves behind the colon and
    // the second item matches.
    for (const char *p = names; p != nullptr && *p != '\0' && !found;) {
      const char *end = strchr(p, ':');
      size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
      found = len == n && memcmp(p, name, n) == 0;
      p = end != nullptr ? end + 1 : nullptr;
    }
  }
  Font_State_unlock(state);
  return found;
}

// Returns the flag's earlier value, so the first call gets 0 and later ones 1. Without a font
// state it also returns 0, and nothing is remembered.
uint32_t Font_setHostFontsLoaded(WenaxContext *ctx) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return 0;
  uint32_t previous = state->hostFontsLoaded;
  state->hostFontsLoaded = 1;
  return previous;
}

// Runs the Japanese registration again under the lock. Its result is ignored, as at start-up, so a
// failure to lock is the one error reported.
long Font_localeChanged(WenaxContext *ctx) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  // The yen block is there only in the Japanese locale.
  (void)Shaper_JaJp_register(state->shaperRegistry);
  Font_State_unlock(state);
  return 0;
}

// Takes no lock itself. Fonts that are neither metric aliases nor have TrueType information are
// left as they are.
void Font_Local_minimise(Font_Local *library) {
  if (library == nullptr) return;
  for (int32_t i = 0; i < library->fontCount; i++) {
    Font_Object *f = library->fonts[i].font;
    if (f->kind == Font_Kind_MetricAlias) {
      Font_AlterFont_minimise(f);
    } else if (Font_TrueType_getInfo(f) != nullptr) {
      Font_TrueType_minimise(f);
    }
  }
}
