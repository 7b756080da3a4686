// The document settings model and the handlers of the settings part.
#include "wordml/settings.h"

#include "ml_util.h"
#include "wordml/hooks.h"
#include "wordml/schema.h"

#include "edr/docprops.h"

using namespace wordml_ml;

namespace {

// Codes the enumeration parsers give for values they do not know.
constexpr int32_t kUnknownNumberFormat = 11;
constexpr int32_t kUnknownRestart = 3;
constexpr int32_t kUnknownFootnotePos = 4;
constexpr int32_t kUnknownEndnotePos = 2;

// The colour-map entries a theme-colour slot and a scheme colour occupy.
constexpr int kMapSlotBase = 16;
constexpr int kMapSourceBase = 4;

// Null when the frame has no info or the info carries no settings; the handlers that use it then
// return without reporting an error.
Settings *settingsOf(Drml_Parser *frame) {
  WordmlInfo *info = infoOf(frame);
  return info != nullptr ? static_cast<Settings *>(info->settings) : nullptr;
}

// A switch element: on unless w:val is present and off.
bool switchValue(const char **attributes) {
  const char *val = attr(attributes, "w:val");
  return val == nullptr || Schema_ParseSt_onOff(val) != 0;
}

// The common checks of the elements directly under w:settings; false when the handler stops. Switches and
// the theme font languages are complete without attributes (a switch is then on), as real files write them.
bool settingsChild(Drml_Parser *frame, const char **attributes, bool needsAttributes = false) {
  // Both failures are reported here, so a caller only has to return on false.
  if (!parentIs(frame, "settings")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return false;
  }
  if (needsAttributes && !hasAttributes(attributes)) {
    Drml_Parser_checkError(frame, Wordml_Err_BadArgument);
    return false;
  }
  return true;
}

// An explicit off clears the bit, so when an element is repeated the last one decides. A misplaced
// element changes nothing.
void setSwitch(Drml_Parser *frame, const char **attributes, uint32_t bit) {
  Settings *settings = settingsOf(frame);
  if (settings == nullptr || !settingsChild(frame, attributes)) return;
  if (switchValue(attributes))
    settings->switches |= bit;
  else
    settings->switches &= ~bit;
}

// parent and footnote must name the same kind of note: one checks where the element stands, the
// other picks the array to fill.
void storeNoteId(Drml_Parser *frame, const char **attributes, const char *parent, bool footnote) {
  Settings *settings = settingsOf(frame);
  if (settings == nullptr) return;
  const char *id = attr(attributes, "w:id");
  if (!parentIs(frame, parent) || id == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  int32_t *slots = footnote ? settings->footnoteIds : settings->endnoteIds;
  // Ids fill the slots in document order. With 5 and 7 already held in the first two, the next id
  // goes to slots[2].
  for (int i = 0; i < Settings_NoteIdSlots; i++)
    if (slots[i] == Settings_NoNoteId) {
      slots[i] = readInt(id);
      return;
    }
  // A fourth separator id has no slot and is dropped.
}

// The position in this list is the offset from kMapSlotBase, so entries must not be reordered.
// These are attribute names and carry the prefix; the sources below are attribute values and do
// not.
constexpr const char *kMapSlots[] = {"w:accent1", "w:accent2", "w:accent3", "w:accent4",
                                     "w:accent5", "w:accent6", "w:bg1",     "w:bg2"};
constexpr const char *kMapSources[] = {"dark1",   "light1",  "dark2",   "light2",    "accent1",   "accent2",
                                       "accent3", "accent4", "accent5", "accent6", "hyperlink", "followedHyperlink"};

// Exact comparison; -1 tells the caller that the name is not in the list.
int indexIn(const char *text, const char *const *names, int count) {
  for (int i = 0; i < count; i++)
    if (Pal_strcmp(text, names[i]) == 0) return i;
  return -1;
}

}  // namespace

// On success the caller owns the result and releases it with Settings_destroy. When memory runs
// out, *settings is left null.
long Settings_create(Settings **settings) {
  if (settings == nullptr) return Wordml_Err_Missing;
  *settings = nullptr;
  // The zeroed block gives switches and compatOptions with no bit set and null language strings;
  // only the fields that start otherwise are filled in below.
  auto *s = static_cast<Settings *>(Pal_Mem_calloc(1, sizeof(Settings)));
  if (s == nullptr) return Wordml_Err_NoMemory;
  s->defaultTabStop = Settings_DefaultTabStopTwips;
  // storeNoteId takes a slot as free only if it holds this marker, so each one has to be set
  // before parsing.
  for (int i = 0; i < Settings_NoteIdSlots; i++) s->footnoteIds[i] = s->endnoteIds[i] = Settings_NoNoteId;
  s->footnotePr = {2, 0, 1, 2};  // decimal, continuous, from 1, page bottom
  s->endnotePr = {5, 0, 1, 0};   // lower roman, continuous, from 1, document end
  *settings = s;
  return 0;
}

// The three language strings belong to the settings and go before the block that holds their
// pointers.
void Settings_destroy(Settings *settings) {
  if (settings == nullptr) return;
  Pal_Mem_free(settings->themeFontLangVal);
  Pal_Mem_free(settings->themeFontLangBidi);
  Pal_Mem_free(settings->themeFontLangEastAsia);
  Pal_Mem_free(settings);
}

// Without settings the result is 0, not the default tab stop that Settings_create sets.
int32_t Settings_getDefaultTabStop(const Settings *settings) { return settings != nullptr ? settings->defaultTabStop : 0; }

int32_t Settings_getEvenAndOddHeaders(const Settings *settings) {
  return settings != nullptr && (settings->switches & Settings_Switch_EvenAndOddHeaders) != 0 ? 1 : 0;
}

int32_t Settings_getDisplayBackgroundShape(const Settings *settings) {
  return settings != nullptr && (settings->switches & Settings_Switch_DisplayBackgroundShape) != 0 ? 1 : 0;
}

// The strings are lent, not copied: a later w:themeFontLang element or Settings_destroy can
// invalidate them. Each output may be null if not wanted. With null settings the outputs are not
// written, so the caller should set them beforehand.
void Settings_getThemeFontLang(const Settings *settings, const char **val, const char **eastAsia, const char **bidi) {
  if (settings == nullptr) return;
  if (val != nullptr) *val = settings->themeFontLangVal;
  if (eastAsia != nullptr) *eastAsia = settings->themeFontLangEastAsia;
  if (bidi != nullptr) *bidi = settings->themeFontLangBidi;
}

// option is a bit mask; if it holds several bits, one of them being set is enough for 1.
int32_t Settings_Compat_get(const Settings *settings, uint32_t option) {
  return settings != nullptr && (settings->compatOptions & option) != 0 ? 1 : 0;
}

void Settings_displayBackgroundShape(Drml_Parser *frame, const char **attributes) {
  setSwitch(frame, attributes, Settings_Switch_DisplayBackgroundShape);
}

void Settings_evenAndOddHeaders(Drml_Parser *frame, const char **attributes) {
  setSwitch(frame, attributes, Settings_Switch_EvenAndOddHeaders);
}

// An element without any attributes is reported as a bad argument, one that has attributes but no
// w:val as misplaced. In both cases the earlier tab stop stays.
void Settings_defaultTabStop(Drml_Parser *frame, const char **attributes) {
  Settings *settings = settingsOf(frame);
  if (settings == nullptr || !settingsChild(frame, attributes, true)) return;
  const char *val = attr(attributes, "w:val");
  if (val == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  settings->defaultTabStop = readInt(val);
}

// The result goes to the document and not into Settings. The hook is asked first: if it is absent
// or declines, the element is ignored and its placement is not even checked.
void Settings_trackRevisions(Drml_Parser *frame, const char **attributes) {
  WordmlInfo *info = infoOf(frame);
  const Wordml_Hooks *hooks = Wordml_getHooks();
  if (info == nullptr || hooks->trackChangesEnabled == nullptr || !hooks->trackChangesEnabled(info->context)) return;
  if (!settingsChild(frame, attributes)) return;
  long err = Edr_setTrackingRevisions(info->document, switchValue(attributes) ? 1 : 0);
  Drml_Parser_checkError(frame, err);
}

// Each attribute replaces its own string, and an absent one keeps what was there.
void Settings_themeFontLang(Drml_Parser *frame, const char **attributes) {
  Settings *settings = settingsOf(frame);
  if (settings == nullptr || !settingsChild(frame, attributes)) return;
  struct {
    const char *name;
    char **slot;
  } fields[] = {{"w:val", &settings->themeFontLangVal},
                {"w:bidi", &settings->themeFontLangBidi},
                {"w:eastAsia", &settings->themeFontLangEastAsia}};
  for (auto &field : fields) {
    const char *value = attr(attributes, field.name);
    // The loop ends at the first failed replacement; strings replaced before it keep their new
    // values.
    if (value != nullptr && Drml_Parser_checkError(frame, replaceString(field.slot, value))) return;
  }
}

// Four elements share this handler, and the frame's own tag picks the bit. They are accepted under
// w:compat and directly under w:settings.
void Settings_Compat_parseOptions(Drml_Parser *frame, const char **) {
  Settings *settings = settingsOf(frame);
  if (settings == nullptr) return;
  if (!parentIs(frame, "compat") && !parentIs(frame, "settings")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  if (isW(frame, "doNotUseIndentAsNumberingTabStop"))
    settings->compatOptions |= Settings_Compat_DoNotUseIndentAsNumberingTabStop;
  else if (isW(frame, "adjustLineHeightInTable"))
    settings->compatOptions |= Settings_Compat_AdjustLineHeightInTable;
  else if (isW(frame, "footnoteLayoutLikeWW8"))
    settings->compatOptions |= Settings_Compat_FootnoteLayoutLikeWW8;
  else if (isW(frame, "doNotUseHTMLParagraphAutoSpacing"))
    settings->compatOptions |= Settings_Compat_DoNotUseHTMLParagraphAutoSpacing;
}

// Fills the document-wide note properties, with the parent choosing the footnote or the endnote
// record. A value the enumeration parser does not know leaves the field alone: an unknown footnote
// w:numFmt right after Settings_create keeps the 2 for decimal.
void Settings_NotePr_childElem(Drml_Parser *frame, const char **attributes) {
  Settings *settings = settingsOf(frame);
  if (settings == nullptr) return;
  bool footnote = parentIs(frame, "footnotePr");
  const char *val = attr(attributes, "w:val");
  if ((!footnote && !parentIs(frame, "endnotePr")) || val == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Settings_NotePr &pr = footnote ? settings->footnotePr : settings->endnotePr;
  if (isW(frame, "numFmt")) {
    int32_t code = Schema_ParseSt_numberFormat(val);
    if (code != kUnknownNumberFormat) pr.numberFormat = code;
  } else if (isW(frame, "numRestart")) {
    int32_t code = Schema_ParseSt_restartNumber(val);
    if (code != kUnknownRestart) pr.restart = code;
  } else if (isW(frame, "numStart")) {
    pr.start = readInt(val);
  } else if (isW(frame, "pos")) {
    // The two kinds have separate position codes, so parser and unknown code must be chosen
    // together. 2 is page bottom for a footnote but means an unknown value for an endnote.
    int32_t code = footnote ? Schema_ParseSt_footnotePos(val) : Schema_ParseSt_endnotePos(val);
    if (code != (footnote ? kUnknownFootnotePos : kUnknownEndnotePos)) pr.position = code;
  }
}

// The parent name and the false must agree, since storeNoteId does not compare them; the footnote
// handler below passes the matching pair for its kind.
void Settings_EndnotePr_endnote(Drml_Parser *frame, const char **attributes) {
  storeNoteId(frame, attributes, "endnotePr", false);
}

void Settings_FootnotePr_footnote(Drml_Parser *frame, const char **attributes) {
  storeNoteId(frame, attributes, "footnotePr", true);
}

// Changes the drawing colour map obtained from the hook, in place, and touches no Settings field.
// The attribute check comes first because the loop below reads the array directly.
void Settings_clrSchemeMapping(Drml_Parser *frame, const char **attributes) {
  WordmlInfo *info = infoOf(frame);
  const Wordml_Hooks *hooks = Wordml_getHooks();
  if (info == nullptr || hooks->drmlColorMap == nullptr || !hasAttributes(attributes)) return;
  uint32_t *map = hooks->drmlColorMap(info);
  if (map == nullptr) return;
  // The array alternates names and values and ends with a null, hence the step of two.
  for (const char **a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
    int slot = indexIn(a[0], kMapSlots, sizeof kMapSlots / sizeof kMapSlots[0]);
    int source = indexIn(a[1], kMapSources, sizeof kMapSources / sizeof kMapSources[0]);
    // w:bg1="light2" finds slot 6 and source 3, so entry 22 takes the value of entry 7. Sources
    // lie in entries 4 to 15 and slots in 16 to 23, so a write never alters a later source and
    // attribute order does not matter. A pair with an unlisted name or value is skipped.
    if (slot >= 0 && source >= 0) map[kMapSlotBase + slot] = map[kMapSourceBase + source];
  }
}

// Only nodes is checked here, because its address arithmetic comes first; the cursor and the
// global data are passed on to fillNode.
long Wpml_Parser_Tables_settings_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                        WordmlGlobalUserData *global) {
  if (nodes == nullptr) return Wordml_Err_BadArgument;
  constexpr uint32_t W = Ooxml_Ns_WordMain;
  // Parents and children share one flat list, which does not express nesting. That is why handlers
  // such as the switches and the note properties check their parent themselves.
  const Row rows[] = {
      {W, "settings", nullptr, nullptr, nullptr},
      {W, "compat", nullptr, nullptr, nullptr},
      {W, "displayBackgroundShape", Settings_displayBackgroundShape, nullptr, nullptr},
      {W, "defaultTabStop", Settings_defaultTabStop, nullptr, nullptr},
      {W, "trackRevisions", Settings_trackRevisions, nullptr, nullptr},
      {W, "themeFontLang", Settings_themeFontLang, nullptr, nullptr},
      {W, "evenAndOddHeaders", Settings_evenAndOddHeaders, nullptr, nullptr},
      {W, "doNotUseHTMLParagraphAutoSpacing", Settings_Compat_parseOptions, nullptr, nullptr},
      {W, "doNotUseIndentAsNumberingTabStop", Settings_Compat_parseOptions, nullptr, nullptr},
      {W, "footnoteLayoutLikeWW8", Settings_Compat_parseOptions, nullptr, nullptr},
      {W, "adjustLineHeightInTable", Settings_Compat_parseOptions, nullptr, nullptr},
      {W, "clrSchemeMapping", Settings_clrSchemeMapping, nullptr, nullptr},
      {W, "endnotePr", nullptr, nullptr, nullptr},
      {W, "footnotePr", nullptr, nullptr, nullptr},
      {W, "numFmt", Settings_NotePr_childElem, nullptr, nullptr},
      {W, "numRestart", Settings_NotePr_childElem, nullptr, nullptr},
      {W, "numStart", Settings_NotePr_childElem, nullptr, nullptr},
      {W, "pos", Settings_NotePr_childElem, nullptr, nullptr},
      {W, "endnote", Settings_EndnotePr_endnote, nullptr, nullptr},
      {W, "footnote", Settings_FootnotePr_footnote, nullptr, nullptr},
  };
  // The same constant is passed to fillNode as the row count, so a list of another length must not
  // compile.
  static_assert(sizeof rows / sizeof rows[0] == Wpml_SettingsRowCount);
  return fillNode(global, &nodes[Wordml_Slot_Settings], rowCursor, rows, Wpml_SettingsRowCount, 0);
}
