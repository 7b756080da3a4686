// The theme fonts and colours model and the handlers of the theme part.
#include "wordml/theme.h"

#include "ml_util.h"
#include "pal/growth.h"
#include "wordml/settings.h"

using namespace wordml_ml;

namespace {

// Builds a Theme from the drawing elements of a theme part and answers font and colour lookups on
// the result. themeStart allocates the theme and a context, which the other callbacks reach
// through the global user data, so they do nothing unless a theme element is open. Font callbacks
// append to the collection the context marks as open, and colour callbacks append to one growing
// array. Script languages and colour indexes are filled in when the enclosing font collection or
// colour scheme ends. themeEnd then moves the finished theme to the document info, and the table
// at the end ties the callbacks to their elements.
constexpr uint32_t A = Ooxml_Ns_DrawingMain;

Ooxml_TagId aTag(Drml_Parser *frame, const char *local) { return tagOf(frame, A, local); }
// The check against Ooxml_TagId_None keeps a name that has no tag from matching a parent that has
// none either.
bool aParentIs(Drml_Parser *frame, const char *local) {
  Ooxml_TagId want = aTag(frame, local);
  return want != Ooxml_TagId_None && parentTag(frame) == want;
}

// Null means that no theme element is open; the callbacks take that as a reason to return without
// an error.
ThemeMlContext *contextOf(Drml_Parser *frame) {
  WordmlGlobalUserData *global = globalOf(frame);
  return global != nullptr ? static_cast<ThemeMlContext *>(global->themeContext) : nullptr;
}

// Gives null between collections as well as without a context, so callers must test the result
// before they store a font.
Theme_FontCollection *currentCollection(ThemeMlContext *context) {
  if (context == nullptr) return nullptr;
  if (context->collection == Theme_Collection_Major) return &context->theme->major;
  if (context->collection == Theme_Collection_Minor) return &context->theme->minor;
  return nullptr;
}

// An entry's language is not freed because it points into the constant kScriptLanguages table.
// Clearing the whole struct leaves a valid empty collection.
void finaliseCollection(Theme_FontCollection *collection) {
  for (int32_t i = 0; i < collection->count; i++) {
    Pal_Mem_free(collection->entries[i].script);
    Pal_Mem_free(collection->entries[i].typeface);
  }
  Pal_Mem_free(collection->entries);
  Pal_Mem_free(collection->latin);
  *collection = {};
}

void freeColors(Theme *theme) {
  for (int32_t i = 0; i < theme->colorCount; i++) Theme_Color_finalise(&theme->colors[i]);
  Pal_Mem_free(theme->colors);
  theme->colors = nullptr;
  theme->colorCount = 0;
  // The free count has to drop to 0 with the array: the next colour then allocates instead of
  // writing through the null pointer.
  theme->freeSlots = 0;
}

struct ScriptLanguage {
  const char *script;
  const char *language;
};
// Entries borrow the language strings from here, so the table must stay static. A script without a
// row gets no language, and its typeface is then never chosen by Theme_Font_getTypeface.
constexpr ScriptLanguage kScriptLanguages[] = {{"Arab", "ar-SA"}, {"Jpan", "ja-JP"}, {"Hang", "ko-KR"},
                                               {"Hebr", "he-IL"}, {"Hans", "zh-CN"}, {"Hant", "zh-TW"}};

struct SlotIndex {
  const char *slot;
  int32_t index;
};
// Maps a slot name to the number that Theme_Color_getRgb is asked for; for example dk1 is found
// under 8 and accent1 under 0. The numbers do not follow the order of the slots.
constexpr SlotIndex kSlotIndexes[] = {{"dk1", 8},     {"lt1", 12},    {"dk2", 9},     {"lt2", 13},
                                      {"accent1", 0}, {"accent2", 1}, {"accent3", 2}, {"accent4", 3},
                                      {"accent5", 4}, {"accent6", 5}, {"hlink", 11},  {"folHlink", 10}};

// The slot elements a scheme colour may sit in, by their local names.
constexpr const char *kSlotElements[] = {"accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
                                         "dk1",     "dk2",     "folHlink", "hlink",  "lt1",     "lt2"};

// Only marks which collection is open. Fonts already stored in it stay, so a repeated element adds
// to them.
void startCollection(Drml_Parser *frame, int32_t which) {
  ThemeMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  if (!aParentIs(frame, "fontScheme")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  context->collection = which;
}

void endCollection(Drml_Parser *frame) {
  ThemeMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  if (!aParentIs(frame, "fontScheme")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // Mapping waits for the end of the element, when its font entries have been read. The collection
  // may be null here, which the mapping accepts.
  Theme_mapScriptLang(currentCollection(context));
  // Without this reset, a later font element could still be added to the collection that has just
  // ended.
  context->collection = Theme_Collection_None;
}

}  // namespace

// The zeroed memory is already a valid empty theme, so it can go to Theme_destroy at any stage of
// filling. The caller owns the result.
long Theme_create(Theme **theme) {
  if (theme == nullptr) return Wordml_Err_Missing;
  *theme = static_cast<Theme *>(Pal_Mem_calloc(1, sizeof(Theme)));
  return *theme != nullptr ? 0 : Wordml_Err_NoMemory;
}

// The settings pointer is only borrowed and is left alone.
void Theme_destroy(Theme *theme) {
  if (theme == nullptr) return;
  finaliseCollection(&theme->major);
  finaliseCollection(&theme->minor);
  freeColors(theme);
  Pal_Mem_free(theme);
}

void Theme_Color_initialise(Theme_Color *color) {
  if (color == nullptr) return;
  color->name = nullptr;
  color->rgb = 0;
  color->index = Theme_NoColorIndex;
}

// Frees what the colour owns but not the colour itself, which sits inside the theme's array.
// Clearing the name makes a second call harmless.
void Theme_Color_finalise(Theme_Color *color) {
  if (color == nullptr) return;
  Pal_Mem_free(color->name);
  color->name = nullptr;
}

// The code selects both a language from the settings and a font collection. The typeface returned
// belongs to the theme or is a constant, so the caller must not free it or use it after the theme
// is destroyed.
long Theme_Font_getTypeface(const Theme *theme, int32_t code, const char **typeface) {
  if (theme == nullptr || typeface == nullptr) return Wordml_Err_Missing;
  *typeface = nullptr;
  if (code == 0) return Wordml_Err_BadArgument;
  const char *val = nullptr, *eastAsia = nullptr, *bidi = nullptr;
  Settings_getThemeFontLang(theme->settings, &val, &eastAsia, &bidi);
  const char *language = nullptr;
  switch (code) {
    case 9:
    case 12:
    case 129:
    case 132:
      language = val;
      break;
    case 10:
    case 130:
      language = bidi;
      break;
    case 11:
    case 131:
      language = eastAsia;
      break;
    default:
      break;
  }
  // Reached with null for a code not listed above or a language the settings lack. This counts as
  // success with a null typeface, whereas code 0 is an error.
  if (language == nullptr) return 0;
  // Bit 0x8 separates the two groups of codes: 10 (0x0A) has it and reads the major fonts, while
  // 130 (0x82) lacks it and reads the minor ones. Both use the bidi language.
  const Theme_FontCollection &collection = (code & 0x8) != 0 ? theme->major : theme->minor;
  for (int32_t i = 0; i < collection.count; i++) {
    const Theme_ScriptEntry &entry = collection.entries[i];
    // The whole language tag must match, so ar-SA finds the Arab entry, but ar-EG matches none and
    // ends at the latin typeface.
    if (entry.language != nullptr && Pal_strcasecmp(entry.language, language) == 0 && entry.typeface != nullptr) {
      *typeface = entry.typeface;
      return 0;
    }
  }
  *typeface = collection.latin != nullptr ? collection.latin : Theme_FallbackTypeface;
  return 0;
}

// Returns 1 when found and 0 otherwise, leaving rgb untouched on 0. If two colours share an index,
// the first one read wins.
int32_t Theme_Color_getRgb(const Theme *theme, int32_t index, uint32_t *rgb) {
  if (theme == nullptr || rgb == nullptr || index < 0 || index > 16) return 0;
  for (int32_t i = 0; i < theme->colorCount; i++)
    if (theme->colors[i].index == index) {
      *rgb = theme->colors[i].rgb;
      return 1;
    }
  return 0;
}

// Works out each language afresh from its script, so it can be run again after entries were added.
void Theme_mapScriptLang(Theme_FontCollection *collection) {
  if (collection == nullptr) return;
  for (int32_t i = 0; i < collection->count; i++) {
    Theme_ScriptEntry &entry = collection->entries[i];
    entry.language = nullptr;
    if (entry.script == nullptr) continue;
    for (const ScriptLanguage &row : kScriptLanguages)
      if (Pal_strcasecmp(entry.script, row.script) == 0) {
        entry.language = row.language;
        break;
      }
  }
}

void themeStart(Drml_Parser *frame, const char **) {
  WordmlGlobalUserData *global = globalOf(frame);
  WordmlInfo *info = infoOf(frame);
  if (info == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  // A nested theme element is read into the theme already open.
  if (global->themeContext != nullptr) return;
  Theme *theme = nullptr;
  long err = Theme_create(&theme);
  auto *context = err == 0 ? static_cast<ThemeMlContext *>(Pal_Mem_calloc(1, sizeof(ThemeMlContext))) : nullptr;
  // Covers failure of either allocation. Theme_destroy accepts the null theme left when the first
  // one failed.
  if (context == nullptr) {
    Theme_destroy(theme);
    Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
    return;
  }
  // Copied once, so the settings must be in the info before the theme starts and must outlive the
  // theme.
  theme->settings = static_cast<const Settings *>(info->settings);
  context->theme = theme;
  global->themeContext = context;
}

void themeEnd(Drml_Parser *frame) {
  WordmlGlobalUserData *global = globalOf(frame);
  ThemeMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  WordmlInfo *info = global->info;
  // A theme read earlier is replaced, and typeface pointers obtained from it end here.
  if (info->theme != nullptr) Theme_destroy(static_cast<Theme *>(info->theme));
  info->theme = context->theme;
  // Frees the context alone, as the theme now belongs to the info.
  Pal_Mem_free(context);
  global->themeContext = nullptr;
}

void Theme_majorFontCb(Drml_Parser *frame, const char **) { startCollection(frame, Theme_Collection_Major); }
void Theme_minorFontCb(Drml_Parser *frame, const char **) { startCollection(frame, Theme_Collection_Minor); }
void Theme_endMajorFontCb(Drml_Parser *frame) { endCollection(frame); }
void Theme_endMinorFontCb(Drml_Parser *frame) { endCollection(frame); }

void Theme_latinCb(Drml_Parser *frame, const char **attributes) {
  ThemeMlContext *context = contextOf(frame);
  // A latin font inside defRPr is no theme font and is skipped without an error.
  if (context == nullptr || aParentIs(frame, "defRPr")) return;
  if (!aParentIs(frame, "majorFont") && !aParentIs(frame, "minorFont")) {
    Drml_Parser_checkError(frame, Wordml_Err_BadArgument);
    return;
  }
  Theme_FontCollection *collection = currentCollection(context);
  if (collection == nullptr || !hasAttributes(attributes)) return;
  const char *typeface = attr(attributes, "typeface");
  if (typeface == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Drml_Parser_checkError(frame, replaceString(&collection->latin, typeface));
}

void Theme_fontCb(Drml_Parser *frame, const char **attributes) {
  ThemeMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  Theme_FontCollection *collection = currentCollection(context);
  // Stricter than the latin callback: a font element without attributes is an error here, not
  // skipped.
  if ((!aParentIs(frame, "majorFont") && !aParentIs(frame, "minorFont")) || collection == nullptr ||
      !hasAttributes(attributes)) {
    Drml_Parser_checkError(frame, Wordml_Err_BadArgument);
    return;
  }
  const char *script = attr(attributes, "script");
  const char *typeface = attr(attributes, "typeface");
  if (script == nullptr || typeface == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  auto count = static_cast<uint64_t>(collection->count);
  // No capacity is stored; it is inferred from the count. The array must therefore grow only
  // through Pal_grownRoom, or this test no longer fits the real room.
  if (Pal_isRoomFull(count)) {
    auto *grown = static_cast<Theme_ScriptEntry *>(
        Pal_Mem_realloc(collection->entries, sizeof(Theme_ScriptEntry) * Pal_grownRoom(count)));
    if (grown == nullptr) {
      Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
      return;
    }
    collection->entries = grown;
  }
  Theme_ScriptEntry &entry = collection->entries[collection->count];
  entry.script = copyString(script);
  entry.typeface = copyString(typeface);
  entry.language = nullptr;
  // One copy may have succeeded, so both are freed. The count has not moved yet, so the next font
  // overwrites this slot and cleanup never sees the freed pointers.
  if (entry.script == nullptr || entry.typeface == nullptr) {
    Pal_Mem_free(entry.script);
    Pal_Mem_free(entry.typeface);
    Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
    return;
  }
  collection->count++;
}

void Theme_clrSchemeCb(Drml_Parser *frame, const char **) {
  ThemeMlContext *context = contextOf(frame);
  if (context == nullptr || aParentIs(frame, "extraClrScheme")) return;
  if (!aParentIs(frame, "themeElements")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Theme *theme = context->theme;
  // A second scheme replaces the first. Emptying before allocating also leaves a consistent empty
  // list if the allocation fails.
  freeColors(theme);
  theme->colors = static_cast<Theme_Color *>(Pal_Mem_calloc(Theme_SchemeColorRoom, sizeof(Theme_Color)));
  if (theme->colors == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
    return;
  }
  theme->freeSlots = Theme_SchemeColorRoom;
}

// Colours named "unknown" match no row and keep Theme_NoColorIndex.
void Theme_endClrSchemeCb(Drml_Parser *frame) {
  ThemeMlContext *context = contextOf(frame);
  if (context == nullptr || !aParentIs(frame, "themeElements")) return;
  Theme *theme = context->theme;
  for (int32_t i = 0; i < theme->colorCount; i++) {
    Theme_Color &color = theme->colors[i];
    for (const SlotIndex &row : kSlotIndexes)
      if (color.name != nullptr && Pal_strcmp(color.name, row.slot) == 0) {
        color.index = row.index;
        break;
      }
  }
}

void Theme_srgbClrCb(Drml_Parser *frame, const char **attributes) {
  ThemeMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  Drml_Parser *parent = Drml_Parser_parent(frame);
  if (parent == nullptr || !hasAttributes(attributes)) {
    Drml_Parser_checkError(frame, Wordml_Err_BadArgument);
    return;
  }
  const char *val = attr(attributes, "val");
  if (val == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // The slot comes from the parent element's tag. A colour under any other parent is still stored,
  // under this name.
  const char *slot = "unknown";
  Ooxml_TagId parentId = Drml_Parser_tagId(parent);
  for (const char *name : kSlotElements)
    if (aTag(frame, name) == parentId) {
      slot = name;
      break;
    }
  Theme *theme = context->theme;
  // colorCount plus freeSlots equals the array's room, so 0 free slots means full or not yet
  // allocated.
  if (theme->freeSlots <= 0) {
    auto count = static_cast<uint64_t>(theme->colorCount);
    uint64_t room = Pal_grownCapacity(count, 1);
    // The limit keeps the room within the int32_t that freeSlots uses. On failure the old array
    // stays in place with its colours.
    auto *grown = room <= INT32_MAX ? static_cast<Theme_Color *>(Pal_Mem_realloc(theme->colors, sizeof(Theme_Color) * room))
                                    : nullptr;
    if (grown == nullptr) {
      Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
      return;
    }
    theme->colors = grown;
    // For example, 12 colours in a room grown to 20 leave 8 free slots.
    theme->freeSlots = static_cast<int32_t>(room - count);
  }
  Theme_Color &color = theme->colors[theme->colorCount];
  // Memory added by the reallocation is not zeroed, so the fields need values before use.
  Theme_Color_initialise(&color);
  color.name = copyString(slot);
  if (color.name == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
    return;
  }
  // Read as hexadecimal and cut to 24 bits: "FF8000" gives 0xFF8000, and "80FF8000" gives the same
  // because the top byte is dropped.
  color.rgb = static_cast<uint32_t>(Pal_strtoul(val, nullptr, 16)) & 0xFFFFFFu;
  // Counted only once the name is copied, so a failed copy leaves no half-filled colour in the
  // list.
  theme->colorCount++;
  theme->freeSlots--;
}

// Fills the theme slot's node with the rows below. Rows without handlers include elements the
// callbacks test as parents, such as fontScheme, themeElements and the colour slots.
long Wpml_Parser_Tables_theme_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                     WordmlGlobalUserData *global) {
  if (nodes == nullptr) return Wordml_Err_BadArgument;
  const Row rows[] = {
      {A, "font", Theme_fontCb, nullptr, nullptr},
      {A, "latin", Theme_latinCb, nullptr, nullptr},
      {A, "minorFont", Theme_minorFontCb, Theme_endMinorFontCb, nullptr},
      {A, "majorFont", Theme_majorFontCb, Theme_endMajorFontCb, nullptr},
      {A, "srgbClr", Theme_srgbClrCb, nullptr, nullptr},
      {A, "clrScheme", Theme_clrSchemeCb, Theme_endClrSchemeCb, nullptr},
      {A, "themeElements", nullptr, nullptr, nullptr},
      {A, "fontScheme", nullptr, nullptr, nullptr},
      {A, "objectDefaults", nullptr, nullptr, nullptr},
      {A, "extraClrSchemeLst", nullptr, nullptr, nullptr},
      {A, "theme", themeStart, themeEnd, nullptr},
      {A, "dk1", nullptr, nullptr, nullptr},
      {A, "lt1", nullptr, nullptr, nullptr},
      {A, "dk2", nullptr, nullptr, nullptr},
      {A, "lt2", nullptr, nullptr, nullptr},
      {A, "accent1", nullptr, nullptr, nullptr},
      {A, "accent2", nullptr, nullptr, nullptr},
      {A, "accent3", nullptr, nullptr, nullptr},
      {A, "accent4", nullptr, nullptr, nullptr},
      {A, "accent5", nullptr, nullptr, nullptr},
      {A, "accent6", nullptr, nullptr, nullptr},
      {A, "hlink", nullptr, nullptr, nullptr},
      {A, "folHlink", nullptr, nullptr, nullptr},
  };
  // Stops the build when a row is added or removed without changing the constant that fillNode
  // receives as the row count.
  static_assert(sizeof rows / sizeof rows[0] == Wpml_ThemeRowCount);
  return fillNode(global, &nodes[Wordml_Slot_Theme], rowCursor, rows, Wpml_ThemeRowCount, 0);
}
