// The font catalogue: what loading each local font file found (its fonts' names, style, coverage and table
// information), kept between runs in the user's cache folder and keyed by the file's path, size and
// modification time, so that an unchanged font file is installed without being opened.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Url;
struct Font_Object;
struct Font_Catalogue;

// The catalogue file's version; a file of another version (or a damaged one) is ignored and written anew.
// Raised whenever the loader comes to take files it used to refuse, whose refusals the file would keep:
// 3 since CFF fonts load.
constexpr uint32_t Font_Catalogue_Version = 3;
// Most entries and fonts per entry a catalogue file may hold, and its largest size.
constexpr uint32_t Font_Catalogue_MaxEntries = 1u << 16;
constexpr uint64_t Font_Catalogue_MaxBytes = uint64_t{256} << 20;

// A catalogue read from the file at path (UTF-8), empty when there is none or it cannot be used; NULL path:
// the default place, "$XDG_CACHE_HOME/qzdochandler/font-catalogue" (else under "$HOME/.cache"), and no
// catalogue at all (*catalogue NULL, 0 returned) when neither is set.
long Font_Catalogue_open(const char *path, Font_Catalogue **catalogue);
void Font_Catalogue_destroy(Font_Catalogue *catalogue);
// Writes the catalogue when it changed, to a new file renamed over the old one; entries of files that were
// looked for and are gone from their directories are left out.
long Font_Catalogue_save(Font_Catalogue *catalogue);
// Loads every font of the file as Font_Object_loadFont does: from the catalogue when it knows the file as it
// stands (a file that failed to load fails again with its error, unread), else from the file, recording
// the result. Files that are not local TrueType or collection files load from the file alone.
long Font_Catalogue_loadFont(WenaxContext *ctx, Font_Catalogue *catalogue, const Url *location, Font_Object **fonts,
                             int32_t *count);
// The same for a file whose local path (UTF-8) the caller has at hand, which spares working it out from
// the location. With take set (*take the location), the last font's stream may take the location over,
// leaving *take NULL.
long Font_Catalogue_loadFontAt(WenaxContext *ctx, Font_Catalogue *catalogue, const Url *location, const char *path,
                               Font_Object **fonts, int32_t *count, Url **take = nullptr);
// Entries taken from the catalogue and entries read from files since it was opened, and the entries held.
void Font_Catalogue_counts(const Font_Catalogue *catalogue, uint32_t *fromCatalogue, uint32_t *fromFiles);
uint32_t Font_Catalogue_entryCount(const Font_Catalogue *catalogue);
