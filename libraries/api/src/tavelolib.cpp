// The library object: its start-up in two stages with the library's defaults, its shut-down, and the
// library-wide settings.
#include <cerrno>
#include <cstring>
#include <iterator>
#include <unistd.h>

#include "api/engine.h"
#include "api/qzutils.h"
#include "api/tavelo.h"
#include "edr/trackchanges.h"
#include "fs/filepath.h"
#include "pal/context.h"
#include "pal/heap.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "tavelo_internal.h"
#include "tavelo_services.h"
#include "text/uconv.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;

struct IntDefault {
  const char *key;
  uint32_t value;
};

// Stored before anything else starts, as entries that are not written back.
constexpr IntDefault kIntDefaults[] = {
    {"Vorlix_InsertionCaretColour", 0xFF0000BFu},
    {"Vorlix_InsertionCaretWidthDivisor", 2},
    {"Vorlix_SelectionFillColour", 0x80FF19u},
    {"Vorlix_SelectionFieldFillColour", 0x80FF19u},
    {"Vorlix_SelectionBorderColour", 0x80FFBFu},
    {"Vorlix_SelectionBorderWidth", 655},  // about 0.01 inch in 16.16 inches
    {"Vorlix_Image_Cache_Bytes", 8388608},
    {"EnableImages", 1},
    {"Vorlix_Image_MaxSize", 0},
    {"subsample.threshold", 2048},
    {"PartialImageDecode", 2},
    {"IncrementalLayout", 1},
    {"EdrChangesetSupport", 1},
    {"History.enable", 0},
};
constexpr const char *kDefaultCharacterSetKey = "DefaultCharacterSet";
constexpr const char16_t *kDefaultCharacterSet = u"WINDOWS-1252";
constexpr IntDefault kLateIntDefaults[] = {
    {"Vorlix_useCachedFullDecodeThreshold", 2621440},
    {"cache.path.size", 128},
    {"cache.clipmask.size", 128},
};
constexpr const char *kEditableKey = "VorlixConfig_docEditable";
constexpr const char *kTempPathKey = "FileTemporaryPath";
constexpr const char *kAnimationKey = "VorlixConfig_animationFeature";
constexpr const char *kPlaceholderTextKey = "Vorlix_PowerpointEmptyPlaceholderText";
constexpr const char *kPlaceholderTextDefault = "Select this paragraph to edit";

// The spreadsheet date and time formats of a locale, by the exact name the platform gives it.
struct LocaleFormats {
  const char *locale;  // NULL: every other locale
  const char *shortDate;
  const char *longDate;
  const char *time;
  const char *dateAndTime;
};
// The row with the null locale must stay last, because setExcelLocale takes the final row as its
// fallback; new locales go above it. The Japanese text needs a UTF-8 execution character set,
// since the strings are later converted as UTF-8.
constexpr LocaleFormats kLocaleFormats[] = {
    {"ja-JP", "yyyy/mm/dd", "yyyy\"\u5e74\"m\"\u6708\"d\"\u65e5\";@", "h:mm:ss", "yyyy/mm/dd h:mm"},
    {"ko-KR", "yyyy-mm-dd", "yyyy mmmm dd", "hh:mm:ss", "yyyy-mm-dd hh:mm"},
    {"en-US", "m/d/yyyy", "mmmm d yyyy", "hh:mm:ss AM/PM", "m/d/yyyy hh:mm AM/PM"},
    {nullptr, "dd/mm/yyyy", "dd mmmm yyyy", "hh:mm:ss", "dd/mm/yyyy hh:mm"},
};
// The order must match the texts array in setExcelLocale, which pairs keys and formats by index.
constexpr const char *kLocaleFormatKeys[] = {"Vorlix_excelLocaleDateShort", "Vorlix_excelLocaleDateLong",
                                             "Vorlix_excelLocaleTime", "Vorlix_excelLocaleDateAndTime"};

// Fills the property set with the library's defaults. The editable argument is reduced to 0 or 1,
// so a caller passing 5 stores 1. The character set stored here is provisional:
// TaveloLib_initialise replaces it when the locale's encoding has a name.
void storeDefaults(WenaxContext *ctx, int editable) {
  Pal_Properties *set = ctx->properties;
  for (const IntDefault &d : kIntDefaults) Pal_Properties_setInt(ctx, set, d.key, d.value, 0);
  Pal_Properties_setString(ctx, set, kDefaultCharacterSetKey, kDefaultCharacterSet, 0);
  for (const IntDefault &d : kLateIntDefaults) Pal_Properties_setInt(ctx, set, d.key, d.value, 0);
  Pal_Properties_setInt(ctx, set, kEditableKey, editable ? 1 : 0, 0);
}

// Picks the row whose name equals the platform's locale and stores its four formats. The match is
// exact and case-sensitive: "en-US" gives m/d/yyyy, while "en-GB", "en-us" or no locale at all
// gives the fallback dd/mm/yyyy.
void setExcelLocale(WenaxContext *ctx) {
  const char *name = Pal_getLocale();
  const LocaleFormats *row = &kLocaleFormats[std::size(kLocaleFormats) - 1];
  for (const LocaleFormats &f : kLocaleFormats)
    if (f.locale != nullptr && name != nullptr && std::strcmp(f.locale, name) == 0) {
      row = &f;
      break;
    }
  const char *texts[] = {row->shortDate, row->longDate, row->time, row->dateAndTime};
  for (size_t i = 0; i < std::size(texts); i++) {
    char16_t *wide = nullptr;
    // A format that cannot be converted is skipped, and the remaining ones are still stored.
    if (Tavelo_textFromUtf8(ctx, texts[i], &wide) != 0) continue;
    Pal_Properties_setString(ctx, ctx->properties, kLocaleFormatKeys[i], wide, 0);
    Pal_Mem_free(wide);
  }
}

// A library whose start-up failed can have a null context, so the public functions test both
// pointers before they touch the engine.
bool usable(const TaveloLib *lib) { return lib != nullptr && lib->context != nullptr; }

}  // namespace

// The first of two stages: it makes the record and a bare engine context. The library is not ready
// for use until TaveloLib_initialise has succeeded. The zeroed record lets TaveloLib_destroy
// handle it at any point between the two.
long TaveloLib_internalCreate(TaveloLib **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  auto *lib = static_cast<TaveloLib *>(Pal_Mem_calloc(1, sizeof(TaveloLib)));
  if (lib == nullptr) return kNoMemory;
  long err = Wenax_createEngine(&lib->context);
  if (err != 0) {
    Pal_Mem_free(lib);
    return err;
  }
  *out = lib;
  return 0;
}

// The second stage, to be run once after TaveloLib_internalCreate. A failure does not free the
// library record: the caller still owns it and must pass it to TaveloLib_destroy, as create does.
long TaveloLib_initialise(TaveloLib *lib, const char *resourceRoot, int editable) {
  if (!usable(lib)) return kBadArgument;
  WenaxContext *ctx = lib->context;
  // The defaults go in before Wenax_startEngine, so the engine's parts find them when they start.
  storeDefaults(ctx, editable);
  Wenax_Resources resources;
  long err = Wenax_Resources_create(resourceRoot, &resources);
  if (err != 0) {
    // The engine was created but not started, so it is taken down here. Clearing lib->context
    // afterwards keeps TaveloLib_destroy from finalising and freeing the same context again.
    finaliseWenax(ctx);
    Pal_Mem_free(ctx);
    lib->context = nullptr;
    return err;
  }
  // On failure the second stage tears the engine down and frees the context itself.
  err = Wenax_startEngine(&lib->context, &resources);
  // The resources are needed only during the start, so they are released whether or not it
  // succeeded.
  Wenax_Resources_destroy(&resources);
  if (err != 0) return err;
  err = TaveloRenderQueue_create(lib->context, &lib->renderQueue);
  if (err != 0) return err;
  // The reference screen is the library's own.
  auto *screen = static_cast<Tavelo_ReferenceScreen *>(Pal_Mem_calloc(1, sizeof(Tavelo_ReferenceScreen)));
  if (screen == nullptr) return kNoMemory;
  *screen = {tavelo::kScreenWidth,      tavelo::kScreenHeight, tavelo::kScreenPixelFormat,
             tavelo::kScreenResolution, &lib->screenPlaceholder, 0};
  // The library owns the screen and frees it in TaveloLib_destroy. Its pixel pointer refers to a
  // word inside the library record, so the screen must not outlive the library.
  lib->screen = screen;
  setExcelLocale(ctx);
  const char16_t *encoding = Uconv_convertLocaleEncodingToString(Pal_getLocaleEncoding());
  // Overrides the WINDOWS-1252 default from storeDefaults, which stays in force when the encoding
  // has no name.
  if (encoding != nullptr) Pal_Properties_setString(ctx, ctx->properties, kDefaultCharacterSetKey, encoding, 0);
  return 0;
}

namespace {

// Runs both stages as one. The caller's pointer is set only after full success, so it is null
// after any failure and nothing is left to destroy.
long create(TaveloLib **out, const char *resourceRoot, int editable) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  TaveloLib *lib = nullptr;
  long err = TaveloLib_internalCreate(&lib);
  if (err != 0) return err;
  err = TaveloLib_initialise(lib, resourceRoot, editable);
  if (err != 0) {
    // This works whichever step failed: with a null context the engine part is skipped and just
    // the record and its buffers are freed.
    TaveloLib_destroy(lib);
    return err;
  }
  *out = lib;
  return 0;
}

}  // namespace

long TaveloLib_create(TaveloLib **out, const char *resourceRoot) { return create(out, resourceRoot, 1); }

long TaveloLib_createForViewer(TaveloLib **out, const char *resourceRoot) { return create(out, resourceRoot, 0); }

// Releases everything in reverse order of making. Documents must be destroyed before their
// library, because TaveloDoc_destroy reads the context through it.
void TaveloLib_destroy(TaveloLib *lib) {
  if (lib == nullptr) return;
  if (lib->context != nullptr) {
    Pal_Mem_free(lib->screen);
    lib->screen = nullptr;
    // The render queue has its own thread and was made on this context, so it has to end before
    // the engine is finalised.
    TaveloRenderQueue_destroy(lib->renderQueue);
    lib->renderQueue = nullptr;
    finaliseWenax(lib->context);
    Pal_Mem_free(lib->context);
    lib->context = nullptr;
  }
  // These sit outside the context test because the record must be freed completely even when
  // start-up failed and the context is already gone.
  Pal_Mem_free(lib->bandBuffer);
  Pal_Mem_free(lib->formulaeInfo);
  Pal_Mem_free(lib);
  // The engine's own threads gave their caches back as they ended; the caller's goes back here.
  Heap_releaseThreadCache();
}

// The spreadsheet formats and default character set are derived from the locale once, in
// TaveloLib_initialise. A locale set later does not update those properties, so it should be set
// before the library is created.
void TaveloLib_setLocale(const char *locale) { Pal_setLocale(locale); }

// A path that is not well-formed UTF-8 gives 1 and leaves the earlier setting in place.
long TaveloLib_setTempPath(TaveloLib *lib, const char *path) {
  if (!usable(lib) || path == nullptr) return kBadArgument;
  char16_t *wide = nullptr;
  if (Tavelo_textFromUtf8(lib->context, path, &wide) != 0) return 1;
  Pal_Properties_setString(lib->context, lib->context->properties, kTempPathKey, wide, 0);
  Pal_Mem_free(wide);
  return 0;
}

// Puts the working directory in front of a relative path without resolving "." or "..". In
// /data/docs, "../a.txt" becomes "/data/docs/../a.txt". The caller frees the result.
char *Tavelo_absolutePath(const char *path) {
  if (path == nullptr) return nullptr;
  if (path[0] == '/') return Ustring_strdup(path);
  // getcwd sizes nothing for us: the buffer grows until the directory fits.
  for (size_t size = 256; size <= (size_t{1} << 20); size *= 2) {
    auto *dir = static_cast<char *>(Pal_Mem_malloc(size));
    if (dir == nullptr) return nullptr;
    if (getcwd(dir, size) != nullptr) {
      size_t n = std::strlen(dir);
      // In the root directory getcwd already ends in a slash, so none is added: "a.txt" becomes
      // "/a.txt" and not "//a.txt".
      const char *separator = n > 0 && dir[n - 1] == '/' ? "" : "/";
      char *joined = Ustring_strconcat(dir, separator, path, static_cast<const char *>(nullptr));
      Pal_Mem_free(dir);
      return joined;
    }
    Pal_Mem_free(dir);
    if (errno != ERANGE) return nullptr;
  }
  // Reached only when even the last buffer, 1048576 bytes after doubling from 256, was too small.
  return nullptr;
}

// The url argument itself must not be null, as it is written before any test. After a null path or
// a failure to make the path absolute, *url is null.
long Tavelo_fileUrl(const char *path, int root, Url **url) {
  *url = nullptr;
  if (path == nullptr) return kBadArgument;
  char *absolute = Tavelo_absolutePath(path);
  if (absolute == nullptr) return 1;
  long err = Url_fromFilenameRoot(absolute, url, 0, root);
  Pal_Mem_free(absolute);
  return err;
}

long TaveloLib_installFonts(TaveloLib *lib, const char *directory) {
  if (!usable(lib) || directory == nullptr) return kBadArgument;
  Url *url = nullptr;
  long err = Tavelo_fileUrl(directory, 0, &url);
  // The font service requires a directory URL ending in a slash, and callers may leave it out.
  if (err == 0) err = Url_ensureTrailingSlash(url);
  const Tavelo_Services *s = Tavelo_Services_get();
  // Without a font engine in the build there is nowhere to install fonts, and nothing to fail.
  if (err == 0 && s != nullptr && s->installFonts != nullptr) err = s->installFonts(lib->context, url);
  Url_destroy(url);
  return err;
}

// The hook is kept in the engine context, one per library, so a new function replaces the earlier
// one. The call is ignored when the library has no context.
void TaveloLib_setThreadTerminationCallback(TaveloLib *lib, TaveloLib_ThreadTerminationFn function) {
  if (usable(lib)) lib->context->threadExitHook = function;
}

int TaveloLib_isTrackChangesEnabled(TaveloLib *lib) {
  if (!usable(lib)) return 0;
  return TrackChanges_featureEnabled(lib->context) ? 1 : 0;
}

void TaveloLib_setTrackChangesEnabled(TaveloLib *lib, int enabled) {
  if (usable(lib)) TrackChanges_enableFeature(lib->context, enabled);
}

void TaveloLib_setOdtEditingEnabled(TaveloLib *lib, int enabled) {
  if (!usable(lib)) return;
  Pal_Properties_setInt(lib->context, lib->context->properties, "VorlixConfig_enableOdtEditing", enabled ? 1 : 0, 0);
}

// The fallback of 0 matters because storeDefaults does not set this key: animation counts as
// disabled until TaveloLib_setAnimationEnabled turns it on.
int TaveloLib_isAnimationEnabled(TaveloLib *lib) {
  if (!usable(lib)) return 0;
  return Pal_Properties_getInt(lib->context, lib->context->properties, kAnimationKey, 0) != 0 ? 1 : 0;
}

void TaveloLib_setAnimationEnabled(TaveloLib *lib, int enabled) {
  if (!usable(lib)) return;
  Pal_Properties_setInt(lib->context, lib->context->properties, kAnimationKey, enabled ? 1 : 0, 0);
}

// Hands out a copy made with the caller's allocator, so the caller frees it by its own means and
// never the engine's string. A result of 0 can come with a null *out when there is no value, so
// both should be tested.
long TaveloLib_getPowerpointEmptyPlaceholderText(TaveloLib *lib, char **out, TaveloLib_AllocFn allocator,
                                                 void *allocatorData) {
  if (!usable(lib) || out == nullptr) return kBadArgument;
  *out = nullptr;
  char *value =
      Pal_Properties_getStringChar(lib->context, lib->context->properties, kPlaceholderTextKey, kPlaceholderTextDefault);
  if (value == nullptr) return 0;
  long err = QZUtils_allocStrDup(allocator, allocatorData, value, out);
  Pal_Mem_free(value);
  return err;
}

void TaveloLib_setPowerpointEmptyPlaceholderText(TaveloLib *lib, const char *text) {
  if (!usable(lib) || text == nullptr) return;
  char16_t *wide = nullptr;
  // There is no result to report a failed conversion with, so malformed text simply leaves the
  // previous placeholder in place.
  if (Tavelo_textFromUtf8(lib->context, text, &wide) != 0) return;
  Pal_Properties_setString(lib->context, lib->context->properties, kPlaceholderTextKey, wide, 0);
  Pal_Mem_free(wide);
}

// Accepts the call without any effect; both arguments are ignored.
void TaveloLib_setDebugModules(TaveloLib *, const char *) {}

// Answers 0 for any argument, including a null library.
int TaveloLib_isSecureFsEnabled(TaveloLib *) { return 0; }
