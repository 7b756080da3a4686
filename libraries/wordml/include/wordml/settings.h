// The document settings a word-processing import needs: the default tab stop, the even-and-odd-headers and
// background-shape switches, four compatibility options, the theme font languages, the footnote and endnote
// numbering properties and the ids of the separator notes. The settings part's reader fills the model held
// by the document information; the OpenDocument importer makes its own with Settings_create.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct WordmlGlobalUserData;

// Compatibility options.
constexpr uint32_t Settings_Compat_DoNotUseIndentAsNumberingTabStop = 0x1;
constexpr uint32_t Settings_Compat_AdjustLineHeightInTable = 0x2;
constexpr uint32_t Settings_Compat_FootnoteLayoutLikeWW8 = 0x4;
constexpr uint32_t Settings_Compat_DoNotUseHTMLParagraphAutoSpacing = 0x8;

// Switches.
constexpr uint32_t Settings_Switch_DisplayBackgroundShape = 0x1;
constexpr uint32_t Settings_Switch_EvenAndOddHeaders = 0x2;

// A separator-note slot that holds no id.
constexpr int32_t Settings_NoNoteId = INT32_MIN;
constexpr int Settings_NoteIdSlots = 3;
constexpr int32_t Settings_DefaultTabStopTwips = 720;

// The numbering properties of footnotes or endnotes.
struct Settings_NotePr {
  int32_t numberFormat;  // Schema_ParseSt_numberFormat code
  int32_t restart;       // Schema_ParseSt_restartNumber code
  int32_t start;
  int32_t position;  // Schema_ParseSt_footnotePos or Schema_ParseSt_endnotePos code
};

struct Settings {
  // w:themeFontLang: w:val, w:bidi and w:eastAsia.
  char *themeFontLangVal;
  char *themeFontLangBidi;
  char *themeFontLangEastAsia;
  uint32_t compatOptions;
  uint32_t switches;
  int32_t defaultTabStop;  // twips
  int32_t footnoteIds[Settings_NoteIdSlots];
  Settings_NotePr footnotePr;
  int32_t endnoteIds[Settings_NoteIdSlots];
  Settings_NotePr endnotePr;
};

// 16 for a NULL out-pointer, 1 out of memory.
long Settings_create(Settings **settings);
// NULL is ignored.
void Settings_destroy(Settings *settings);

int32_t Settings_getDefaultTabStop(const Settings *settings);
int32_t Settings_getEvenAndOddHeaders(const Settings *settings);
int32_t Settings_getDisplayBackgroundShape(const Settings *settings);
// The three language strings (the model keeps them) to whichever out-pointers are not NULL.
void Settings_getThemeFontLang(const Settings *settings, const char **val, const char **eastAsia, const char **bidi);
// 1 when any bit of option is set.
int32_t Settings_Compat_get(const Settings *settings, uint32_t option);

// Element handlers of the settings part.
void Settings_displayBackgroundShape(Drml_Parser *frame, const char **attributes);
void Settings_defaultTabStop(Drml_Parser *frame, const char **attributes);
void Settings_trackRevisions(Drml_Parser *frame, const char **attributes);
void Settings_themeFontLang(Drml_Parser *frame, const char **attributes);
void Settings_evenAndOddHeaders(Drml_Parser *frame, const char **attributes);
void Settings_Compat_parseOptions(Drml_Parser *frame, const char **attributes);
void Settings_clrSchemeMapping(Drml_Parser *frame, const char **attributes);
void Settings_NotePr_childElem(Drml_Parser *frame, const char **attributes);
void Settings_EndnotePr_endnote(Drml_Parser *frame, const char **attributes);
void Settings_FootnotePr_footnote(Drml_Parser *frame, const char **attributes);

constexpr int64_t Wpml_SettingsRowCount = 20;
// The settings node of the importer's table block.
long Wpml_Parser_Tables_settings_create(void *drmlTables, Drml_Parser_TableNode *nodes,
                                        Drml_Parser_TableRow **rowCursor, WordmlGlobalUserData *globalUserData);
