// The theme fonts and colours of a word-processing document: which typeface a theme font code stands for,
// in the document's theme font languages, and which RGB value a theme colour has. Read from the theme part's
// font and colour schemes only.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Settings;
struct WordmlGlobalUserData;

struct Theme_ScriptEntry {
  char *script;
  char *typeface;
  const char *language;  // a constant of the script table, NULL when the script has none
};

struct Theme_FontCollection {
  char *latin;
  Theme_ScriptEntry *entries;
  int32_t count;
};

// Slot names are "dk1", "lt1", "dk2", "lt2", "accent1" to "accent6", "hlink", "folHlink" or "unknown".
struct Theme_Color {
  char *name;
  uint32_t rgb;    // 0xRRGGBB
  int32_t index;   // Schema_ParseSt_themeColor code, Theme_NoColorIndex until mapped
};

struct Theme {
  Theme_FontCollection major;
  Theme_FontCollection minor;
  Theme_Color *colors;
  int32_t colorCount;
  int32_t freeSlots;
  const Settings *settings;  // not owned
};

constexpr int32_t Theme_NoColorIndex = 17;
constexpr int32_t Theme_SchemeColorRoom = 10;
constexpr const char *Theme_FallbackTypeface = "Times New Roman";

// What the theme part's reader keeps while it reads (the part's prefix table belongs to the driver).
enum Theme_Collection : int32_t { Theme_Collection_None = 0, Theme_Collection_Major = 1, Theme_Collection_Minor = 2 };
struct ThemeMlContext {
  Theme *theme;
  int32_t collection;
};

// 16 for a NULL out-pointer, 1 out of memory.
long Theme_create(Theme **theme);
// NULL is ignored.
void Theme_destroy(Theme *theme);
void Theme_Color_initialise(Theme_Color *color);
void Theme_Color_finalise(Theme_Color *color);

// The typeface of a theme font code (Schema_ParseSt_theme): *typeface points into the model or to a constant,
// NULL when the document has no language for the code. 16 for a NULL theme or out-pointer, 8 for code 0.
long Theme_Font_getTypeface(const Theme *theme, int32_t code, const char **typeface);
// 1 with the colour's 0xRRGGBB when a colour of that theme-colour index exists, else 0.
int32_t Theme_Color_getRgb(const Theme *theme, int32_t index, uint32_t *rgb);
// Gives each script entry of the collection its language tag.
void Theme_mapScriptLang(Theme_FontCollection *collection);

// Element handlers of the theme part.
void themeStart(Drml_Parser *frame, const char **attributes);
void themeEnd(Drml_Parser *frame);
void Theme_fontCb(Drml_Parser *frame, const char **attributes);
void Theme_latinCb(Drml_Parser *frame, const char **attributes);
void Theme_minorFontCb(Drml_Parser *frame, const char **attributes);
void Theme_endMinorFontCb(Drml_Parser *frame);
void Theme_majorFontCb(Drml_Parser *frame, const char **attributes);
void Theme_endMajorFontCb(Drml_Parser *frame);
void Theme_srgbClrCb(Drml_Parser *frame, const char **attributes);
void Theme_clrSchemeCb(Drml_Parser *frame, const char **attributes);
void Theme_endClrSchemeCb(Drml_Parser *frame);

constexpr int64_t Wpml_ThemeRowCount = 23;
long Wpml_Parser_Tables_theme_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                     WordmlGlobalUserData *globalUserData);
