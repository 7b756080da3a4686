// The local font library: every installed font with the file it came from, the alias table of the map
// files' [Defaults] sections, map reading, directory installation and the Unicode fallback election.
// Everything here runs with the font-state mutex held by the callers.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Url;
struct Font_Object;
struct Font_Match_Index;

struct Font_Local_Entry {
  Url *location;
  Font_Object *font;
  // The location is the font's stream's own, which lives as long as the font: the entry does not free it.
  uint32_t borrowed;
};

struct Font_Local_Alias {
  char *from;
  char *to;
};

// One hash of the location index: the first and last entries whose locations have it.
struct Font_Local_IndexSlot {
  uint32_t hash;
  int32_t first;  // -1 for an empty slot
  int32_t last;
};

struct Font_Local {
  Font_Local_Entry *fonts;
  int32_t fontCapacity;
  int32_t fontCount;
  // The index of the entries' locations, so that finding whether a file is installed costs the same
  // however many fonts are: per entry its location's hash and the next entry of the same hash (-1 none)
  // in entry order, and an open-addressed table of the hashes (slotCount a power of two, or 0).
  uint32_t *locationHashes;
  int32_t *nextSameHash;
  int32_t indexCapacity;  // entries the two arrays above have room for
  Font_Local_IndexSlot *slots;
  int32_t slotCount;
  int32_t slotsUsed;
  Font_Local_Alias *aliases;
  int32_t aliasCapacity;
  int32_t aliasCount;
  const char *preferredLanguage;  // the "lang-" family of the locale, or NULL
  // Raised by every change made here to the names or attributes of fonts already in the library, which
  // makes the matcher's family index stale; added fonts only extend it.
  uint32_t renames;
  // The last fallback election: the fonts it looked at, the count of renames after it and the font it
  // elected. Until a rename, only that font of those carries the election, so the next one need look for
  // earlier elections only among the fonts added since.
  int32_t electionFontCount;
  uint32_t electionRenames;
  Font_Object *elected;
  // Fonts were added since the last election: Font_Local_electPending holds one before the names are
  // next read by matching, so that installing many directories elects once.
  uint32_t electionPending;
  Font_Match_Index *matchIndex;
  // The [Library] lines of the font library's own map, kept from its first whole reading: they describe
  // every directory without a map of its own, whose installation then neither reads the file again nor
  // adds its [Defaults] to the aliases once more.
  char **libraryMapLines;
  int32_t libraryMapLineCount;
  int32_t libraryMapLineCapacity;
  // Per kept line, where its location starts when it is a bare file name (else -1), so that each directory
  // passes over the lines of files it lacks without reading their fields again.
  int32_t *libraryMapLocations;
  int32_t libraryMapLocationCapacity;
  uint32_t libraryMapKept;
};

// Most fonts one file may hold.
constexpr int Font_Local_MaxFontsPerFile = 40;
// Most bytes of a map line with its line feed.
constexpr int Font_Local_MaxLine = 512;

long Font_Local_create(Font_Local **library);
void Font_Local_destroy(Font_Local *library);
// Appends an entry, taking over both the location and the font.
long Font_Local_addLibraryFont(Font_Local *library, Url *location, Font_Object *font);
// The first entry at or after from whose location equals location (every URL segment), or -1.
int32_t Font_Local_findLocation(const Font_Local *library, const Url *location, int32_t from);
long Font_Local_readLibrary(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl);

// The entry names of a directory (UTF-8, in byte order), listed once so that the map lines naming files
// that the directory does not hold cost no file system call, and so that its installation walks it once:
// the names as the directory gave them, in its order, are kept beside.
struct Font_Local_Listed {
  char16_t *name;
  const char *utf8;  // the same name among `names`
};
struct Font_Local_Listing {
  char **names;
  int32_t count;
  Font_Local_Listed *inOrder;  // count entries
  char *directoryPath;         // the directory's local path (UTF-8, ending in '/'), or NULL
};
long Font_Local_listDirectory(WenaxContext *ctx, const Url *directoryUrl, Font_Local_Listing **listing);
void Font_Local_Listing_destroy(Font_Local_Listing *listing);
// Font_Local_readLibrary for a directory whose entries were listed: a line whose location is a bare file
// name that the listing lacks is skipped as a missing file. NULL listing: every line is tried.
long Font_Local_readLibraryListed(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl,
                                  const Font_Local_Listing *listing);
// Installs the directory's font files and elects the Unicode fallback.
long Font_Local_installFonts(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl, int includeEf1);
// Font_Local_installFonts over the directory's listing instead of a second walk of the directory, with the
// fallback election left pending for Font_Local_electPending.
long Font_Local_installListed(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl,
                              const Font_Local_Listing *listing, int includeEf1);
// Elects the Unicode fallback when fonts were added since the last election.
long Font_Local_electPending(Font_Local *library);
long Font_Local_selectFallback(Font_Local *library);
long Font_Local_checkFonts(const Font_Local *library);
void Font_Local_closeStreams(Font_Local *library);

// The format code of a file name by its extension (the kind of the fonts loaded from it).
int32_t Font_Internal_getFormat(const char16_t *fileName);
long Font_Internal_getFontList(WenaxContext *ctx, const Url *directoryUrl, Url ***urls, int32_t *count,
                               int includeEf1);
// Loads every font of one file into fonts (room for Font_Local_MaxFontsPerFile).
long Font_Object_loadFont(WenaxContext *ctx, const Url *location, Font_Object **fonts, int32_t *count);
long Font_Object_setCharacteristics(Font_Object *font, const char *names, int32_t attributes);
// Parses one map line of the given section into the library (exposed for the map parser's tests).
long Font_Local_parseLibraryLine(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl, const char *line);
long Font_Local_parseDefaultsLine(Font_Local *library, const char *line);
