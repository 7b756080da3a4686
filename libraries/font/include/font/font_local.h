// The local font library: every installed font with the file it came from, the alias table of the map
// files' [Defaults] sections, map reading, directory installation and the Unicode fallback election.
// Everything here runs with the font-state mutex held by the callers.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Url;
struct Font_Object;

struct Font_Local_Entry {
  Url *location;
  Font_Object *font;
};

struct Font_Local_Alias {
  char *from;
  char *to;
};

struct Font_Local {
  Font_Local_Entry *fonts;
  int32_t fontCapacity;
  int32_t fontCount;
  Font_Local_Alias *aliases;
  int32_t aliasCapacity;
  int32_t aliasCount;
  const char *preferredLanguage;  // the "lang-" family of the locale, or NULL
};

// Most fonts one file may hold.
constexpr int Font_Local_MaxFontsPerFile = 40;
// Most bytes of a map line with its line feed.
constexpr int Font_Local_MaxLine = 512;

long Font_Local_create(Font_Local **library);
void Font_Local_destroy(Font_Local *library);
// Appends an entry, taking over both the location and the font.
long Font_Local_addLibraryFont(Font_Local *library, Url *location, Font_Object *font);
long Font_Local_readLibrary(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl);
long Font_Local_installFonts(WenaxContext *ctx, Font_Local *library, const Url *directoryUrl, int includeEf1);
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
