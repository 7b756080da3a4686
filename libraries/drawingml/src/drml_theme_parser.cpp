// Theme parts read through the DrawingML block: the parse state and its rule lists, the colour scheme into
// the 25-entry palette, the font sets into rules of typefaces, the remapping by a same-named extra scheme's
// colour map, and the theme rule that Drml_Theme_apply builds from all of it.
#include "drawingml/drml_theme_parser.h"

#include "drawingml/drml_common.h"
#include "drml_frames.h"

#include "edr/edr.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "text/ustrbuffer.h"

#include <cstring>

using namespace drml;

namespace {

using namespace drml::prefix;
using T = Drml_Parser_Tables;

constexpr int kStandardMaroon = 7;

Drml_Theme_Parser *themeStateOf(Drml_Parser *frame) {
  return static_cast<Drml_Theme_Parser *>(Drml_Parser_globalUserData(frame));
}

// A scheme colour's element, its scheme entry and the entry of the name it is mapped to.
struct SchemeSlot {
  const char *local;
  int32_t scheme;
  int32_t mapped;
};
// Entries 0 to 11 hold the scheme's own colours, 12 to 23 the names they are mapped to by default:
// dk1 also fills 22, which is 12 plus the position of tx1 in kMappedNames. The mapped column must
// stay in step with that array.
constexpr SchemeSlot kSchemeSlots[] = {
    {"dk1", 0, 22},     {"lt1", 1, 18},     {"dk2", 2, 23},     {"lt2", 3, 19},
    {"accent1", 4, 12}, {"accent2", 5, 13}, {"accent3", 6, 14}, {"accent4", 7, 15},
    {"accent5", 8, 16}, {"accent6", 9, 17}, {"hlink", 10, 21},  {"folHlink", 11, 20},
};

// The mapped names of a colour map in palette order from entry 12, and the scheme names they may take.
constexpr const char *kMappedNames[] = {"accent1", "accent2", "accent3",  "accent4", "accent5", "accent6",
                                        "bg1",     "bg2",     "folHlink", "hlink",   "tx1",     "tx2"};
// The position here is the palette entry, so the order must match the scheme column of
// kSchemeSlots.
constexpr const char *kSchemeNames[] = {"dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                                        "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};

template <size_t N>
int32_t indexOf(const char *const (&names)[N], const char *name) {
  for (size_t i = 0; i < N; i++)
    if (std::strcmp(names[i], name) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Creates the palette at the first usable colour, so a null palette means that no scheme colour
// was stored.
long ensurePalette(Drml_Theme_Parser *state) {
  return state->palette != nullptr ? 0 : Edr_Style_Palette_create(&state->palette, Drml_Theme_PaletteEntries);
}

// Adds a property pointing at what the state owns: the rule stores its own copy, and the property stays
// unowned, so it is never destroyed here.
long addBorrowed(Edr_StyleRule *rule, const Edr_Style_Property &property) {
  return Edr_StyleRule_addProperty(rule, &property);
}

// The font-scheme text of one list: "+mn-" or "+mj-", a script code, ':' and the typeface per face found.
struct FontText {
  Ustrbuffer text;
  const char *prefix;
};

// Called once per font rule by Drml_RuleList_forEach. Under the prefix +mn-, a rule with the latin
// typeface Sans and an empty East Asian one gives "+mn-lt:Sans,+mn-ea:". Faces come in the order
// of kFaces.
long appendFonts(Edr_StyleRule *rule, void *user, int *) {
  auto *out = static_cast<FontText *>(user);
  static constexpr struct {
    int32_t id;
    const char *code;
  } kFaces[] = {{Edr_Style_PropertyType_WenaxLatinFont, "lt"},
                {Edr_Style_PropertyType_WenaxComplexScriptFont, "cs"},
                {Edr_Style_PropertyType_WenaxEastAsianFont, "ea"},
                {Edr_Style_PropertyType_WenaxSymbolFont, "sy"}};
  for (const auto &face : kFaces) {
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, face.id);
    if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_String) continue;
    // The minor and major lists share the buffer, so testing its length also puts a comma between
    // the two lists, and none at the front.
    long err = Ustrbuffer_length(&out->text) != 0 ? Ustrbuffer_appendChar(&out->text, ",", -1) : 0;
    if (err == 0) err = Ustrbuffer_appendChar(&out->text, out->prefix, -1);
    if (err == 0) err = Ustrbuffer_appendChar(&out->text, face.code, -1);
    if (err == 0) err = Ustrbuffer_appendChar(&out->text, ":", -1);
    int64_t length = p->data.string.length;
    // An empty typeface still leaves its prefix, code and colon. The append takes a 32-bit count,
    // so a longer text is cut at INT32_MAX instead of wrapping.
    if (err == 0 && length > 0)
      err = Ustrbuffer_append(&out->text, p->data.string.text,
                              length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length));
    if (err != 0) return err;
  }
  return 0;
}

// Collects the minor fonts, then the major ones, into one string property. With no face found, the
// theme gets no font scheme property at all.
long addFontScheme(Edr_StyleRule *theme, const Drml_Theme_Parser *state) {
  FontText fonts{};
  Ustrbuffer_initialise(&fonts.text);
  fonts.prefix = "+mn-";
  long err = Drml_RuleList_forEach(state->minorFonts, appendFonts, &fonts);
  fonts.prefix = "+mj-";
  if (err == 0) err = Drml_RuleList_forEach(state->majorFonts, appendFonts, &fonts);
  size_t length = Ustrbuffer_length(&fonts.text);
  if (err == 0 && length != 0) {
    char16_t *text = Ustrbuffer_toString(&fonts.text);
    if (text == nullptr) {
      err = kErrNoMemory;
    } else {
      Edr_Style_Property scheme;
      Edr_Style_initialiseProperty(&scheme);
      Edr_Style_setPropertyString(&scheme, Edr_Style_PropertyType_WenaxFontScheme, text, static_cast<int64_t>(length));
      err = Edr_StyleRule_addProperty(theme, &scheme);
      Edr_Style_destroyProperty(&scheme);
    }
  }
  Ustrbuffer_finalise(&fonts.text);
  return err;
}

// The first three rules of a list as the properties from first on.
long addStyles(Edr_StyleRule *theme, const Drml_RuleListCell *list, int32_t first) {
  // Rule n becomes property first + n, which needs the three ids of a style kind to be
  // consecutive. Two fill rules set themeFillStyle1 and the id after it; a fourth rule is ignored.
  int32_t n = 0;
  for (const Drml_RuleListCell *cell = list; cell != nullptr && n < 3; cell = cell->next, n++) {
    Edr_Style_Property style;
    Edr_Style_initialiseProperty(&style);
    Edr_Style_setPropertyRule(&style, first + n, cell->rule);
    if (long err = addBorrowed(theme, style); err != 0) return err;
  }
  return 0;
}

// The first failure ends the build with the theme rule partly filled, and Drml_Theme_apply then
// discards it. The state is only read and still belongs to its owner.
long buildTheme(Edr_StyleRule *theme, const Drml_Theme_Parser *state) {
  // A part without any scheme colour has no palette; the theme then goes without a colour scheme.
  if (state->palette != nullptr) {
    Edr_Style_Property palette;
    Edr_Style_initialiseProperty(&palette);
    Edr_Style_setPropertyPalette(&palette, state->palette);
    palette.id = Edr_Style_PropertyType_Drawing_themeColorScheme;
    if (long err = addBorrowed(theme, palette); err != 0) return err;
  }
  long err = addFontScheme(theme, state);
  if (err == 0) err = addStyles(theme, state->fillStyles, Edr_Style_PropertyType_Drawing_themeFillStyle1);
  if (err == 0) err = addStyles(theme, state->lineStyles, Edr_Style_PropertyType_Drawing_themeLineStyle1);
  if (err == 0) err = addStyles(theme, state->backgroundFillStyles, Edr_Style_PropertyType_Drawing_themeBgFillStyle1);
  return err;
}

void fontStart(Drml_Parser *frame, int32_t property, const char **attributes) {
  // Only the faces of a font set: the per-script a:font entries and stray faces change nothing.
  if (frameIs(parentOf(frame), {"majorFont", "minorFont"})) Drml_Common_fontHelper(frame, property, attributes);
}

}  // namespace

// Overwrites the state without releasing anything, so one that already holds a palette or lists
// must be finalised first. A null document is accepted and leaves the context null.
void Drml_Theme_Parser_initialise(Drml_Theme_Parser *state, Edr *document) {
  if (state == nullptr) return;
  *state = Drml_Theme_Parser{};
  state->document = document;
  state->context = document != nullptr ? Edr_getWenaxContext(document) : nullptr;
}

// Releases the palette and the five lists with their rules; the document and context are borrowed
// and stay as they are. The pointers are cleared so that nothing freed can be reached through the
// state.
void Drml_Theme_Parser_finalise(Drml_Theme_Parser *state) {
  if (state == nullptr) return;
  Edr_Style_Palette_destroy(state->palette);
  state->palette = nullptr;
  for (Drml_RuleListCell **list :
       {&state->majorFonts, &state->minorFonts, &state->fillStyles, &state->lineStyles, &state->backgroundFillStyles}) {
    Drml_RuleList_destroy(*list);
    *list = nullptr;
  }
  state->remap = 0;
}

// Builds the theme in a rule of its own and attaches it as one property, so a failure while
// building leaves the caller's rule unchanged.
long Drml_Theme_apply(Edr_StyleRule *rule, const Drml_Theme_Parser *state) {
  if (rule == nullptr || state == nullptr) return kErrNullArgument;
  Edr_StyleRule *theme = nullptr;
  long err = Edr_StyleRule_create(&theme);
  if (err != 0) return err;
  err = buildTheme(theme, state);
  if (err == 0) {
    Edr_Style_Property property;
    Edr_Style_initialiseProperty(&property);
    Edr_Style_setPropertyRule(&property, Edr_Style_PropertyType_WenaxDrawingTheme, theme);
    err = Edr_StyleRule_addProperty(rule, &property);
  }
  // Released on success too, since the caller's rule has stored its own copy.
  Edr_StyleRule_destroy(theme);
  return err;
}

// Takes ownership of the rule only when it returns 0; after an error the caller must still destroy
// it.
long Drml_RuleList_appendRule(Drml_RuleListCell **head, Edr_StyleRule *rule) {
  if (head == nullptr) return kErrNullArgument;
  auto *cell = static_cast<Drml_RuleListCell *>(Pal_Mem_calloc(1, sizeof(Drml_RuleListCell)));
  if (cell == nullptr) return kErrNoMemory;
  cell->rule = rule;
  // Walking the links instead of the cells makes the empty list no special case. Appending at the
  // end keeps the order of the calls, which addStyles turns into property numbers.
  Drml_RuleListCell **tail = head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = cell;
  return 0;
}

// An error from fn ends the walk and is returned; a set stop flag ends it too, with 0 if fn
// reported no error. The next link is read after fn returns, so fn must not free the cell.
long Drml_RuleList_forEach(const Drml_RuleListCell *head, Drml_RuleList_Fn fn, void *user) {
  if (fn == nullptr) return kErrNullArgument;
  for (const Drml_RuleListCell *cell = head; cell != nullptr; cell = cell->next) {
    int stop = 0;
    long err = fn(cell->rule, user, &stop);
    if (err != 0 || stop != 0) return err;
  }
  return 0;
}

// The head comes by value, so the caller has to clear its own pointer afterwards.
void Drml_RuleList_destroy(Drml_RuleListCell *head) {
  while (head != nullptr) {
    Drml_RuleListCell *next = head->next;
    Edr_StyleRule_destroy(head->rule);
    Pal_Mem_free(head);
    head = next;
  }
}

void Drml_themeFontSchemeStart(Drml_Parser *frame, const char **attributes) {
  // A scheme without its required name is passed over with its fonts rather than failing the whole theme.
  if (attribute(attributes, "name") == nullptr) Drml_Parser_setFallback(frame);
}

// Seeds the record that Drml_clrSchemeColourEnd reads back from the same frame, so the colour is
// defined even if no child element writes to it.
void Drml_clrSchemeColourStart(Drml_Parser *frame, const char **) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr || Drml_Parser_checkError(frame, 0)) return;
  setStandardColour(&collector->colour, Edr_Style_PropertyType_Color, kStandardMaroon);
  collector->propertyId = Edr_Style_PropertyType_Color;
}

void Drml_clrSchemeColourEnd(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  Drml_Theme_Parser *state = themeStateOf(frame);
  Edr_Style_Property &colour = collector->colour;
  // A scheme colour that is no colour of its own (a:schemeClr) is skipped, the entry keeping what it had.
  if (state == nullptr || colour.value != Edr_Style_PropertyValue_Kind_Color || Drml_Parser_checkError(frame, 0) ||
      Drml_Parser_checkError(frame, ensurePalette(state))) {
    // The palette is created by the last operand of the condition, reached only with a usable
    // colour and no earlier error, so a skipped colour never brings an empty palette into being.
    Edr_Style_destroyProperty(&colour);
    return;
  }
  Edr_Style_Color rgba = colour.data.color;
  // Theme entries are stored opaque, whatever alpha the colour was read with.
  rgba.a = 255;
  Ooxml_TagId tag = Drml_Parser_tagId(frame);
  // The element's tag picks the slot: accent1 fills entry 4 and its default mapping, 12. A later
  // colour map may replace the mapped entry.
  for (const SchemeSlot &slot : kSchemeSlots) {
    if (Ooxml_getBuiltInTagId(A, slot.local) != tag) continue;
    Edr_Style_Palette_fill(state->palette, slot.scheme, &rgba);
    Edr_Style_Palette_fill(state->palette, slot.mapped, &rgba);
  }
  Edr_Style_destroyProperty(&colour);
}

// Gives the font set an empty rule for its typefaces. The frame's record owns it until
// Drml_fontSchemeFontSetEnd takes it out.
void Drml_fontSchemeFontSetStart(Drml_Parser *frame, const char **) {
  auto *set = recordOf<Drml_RuleTarget>(frame);
  Drml_Theme_Parser *state = themeStateOf(frame);
  if (set == nullptr || state == nullptr || Drml_Parser_checkError(frame, 0)) return;
  *set = Drml_RuleTarget{state->document, state->context, nullptr};
  Drml_Parser_checkError(frame, Edr_StyleRule_create(&set->rule));
}

void Drml_fontSchemeFontSetEnd(Drml_Parser *frame) {
  auto *set = recordOf<Drml_RuleTarget>(frame);
  if (set == nullptr) return;
  Edr_StyleRule *rule = set->rule;
  // Detached from the record first, so that from here on exactly one owner, this function or the
  // list, has to release the rule.
  set->rule = nullptr;
  Drml_Theme_Parser *state = themeStateOf(frame);
  if (rule == nullptr || state == nullptr || Drml_Parser_checkError(frame, 0)) {
    Edr_StyleRule_destroy(rule);
    return;
  }
  Drml_RuleListCell **list = frameIsTag(frame, A, "majorFont") ? &state->majorFonts : &state->minorFonts;
  // A failed append has not taken the rule, so it is destroyed here.
  if (Drml_Parser_checkError(frame, Drml_RuleList_appendRule(list, rule))) Edr_StyleRule_destroy(rule);
}

// This and the three handlers below differ only in the property id, which must be one that
// appendFonts looks up in kFaces.
void Drml_fontSchemeLatinStart(Drml_Parser *frame, const char **attributes) {
  fontStart(frame, Edr_Style_PropertyType_WenaxLatinFont, attributes);
}

void Drml_fontSchemeSymStart(Drml_Parser *frame, const char **attributes) {
  fontStart(frame, Edr_Style_PropertyType_WenaxSymbolFont, attributes);
}

void Drml_fontSchemeCsStart(Drml_Parser *frame, const char **attributes) {
  fontStart(frame, Edr_Style_PropertyType_WenaxComplexScriptFont, attributes);
}

void Drml_fontSchemeEaStart(Drml_Parser *frame, const char **attributes) {
  fontStart(frame, Edr_Style_PropertyType_WenaxEastAsianFont, attributes);
}

void Drml_extraClrSchemeClrMapStart(Drml_Parser *frame, const char **attributes) {
  Drml_Theme_Parser *state = themeStateOf(frame);
  if (state == nullptr || state->remap == 0 || Drml_Parser_checkError(frame, 0)) return;
  // The request is used up by the first colour map that sees it, even without a palette, so later
  // maps change nothing.
  state->remap = 0;
  if (state->palette == nullptr) return;
  Edr_Style_Color *colours = Edr_Style_Palette_colors(state->palette);
  // Attributes are name and value pairs ended by a null.
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    int32_t name = indexOf(kMappedNames, attributes[i]);
    int32_t value = indexOf(kSchemeNames, attributes[i + 1]);
    // With bg1="dk1", name is 6 and value 0, so entry 18 takes the colour of entry 0. Sources lie
    // in 0 to 11 and targets in 12 to 23, so the order of the attributes has no effect on the
    // result. Unknown names leave their entry alone.
    if (name >= 0 && value >= 0) colours[12 + name] = colours[value];
  }
}
