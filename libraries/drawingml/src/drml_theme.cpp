// The tree-based theme reader: the part read into node trees for its three schemes, the colours, fonts,
// line and fill styles taken from them, the colour maps, the look-ups and the palette, and the search for
// the theme that applies to a part of the package.
#include "drawingml/drml_theme.h"

#include "drawingml/drml_common.h"
#include "drml_frames.h"

#include "ooxml/ooxml_context.h"
#include "ooxml/ooxml_parser.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "xml/limits.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

using namespace drml;

namespace {

// Doubles as the top byte of the tag ids that drawingTag puts together, so it has to stay the
// index of the DrawingML list in the context's dictionaries.
constexpr uint32_t A = Ooxml_Ns_DrawingMain;

// The scheme colours in palette order, then the text and background names that stand for the first four.
constexpr const char *kPaletteNames[Drawingml_Theme_PaletteSize] = {
    "dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
// The order is a contract with kPaletteNames: an entry's position here is the palette index
// name2index returns, so "bg1" at 1 means "lt1" and "tx2" at 2 means "dk2".
constexpr const char *kTextNames[] = {"tx1", "bg1", "tx2", "bg2"};

// The line dash presets read as dashed and as dotted.
constexpr const char *kDashedPresets[] = {"dash",         "dashDot", "lgDash",     "lgDashDot",
                                          "lgDashDotDot", "sysDash", "sysDashDot", "sysDashDotDot"};
constexpr const char *kDottedPresets[] = {"dot", "sysDot"};

// The WordprocessingML names of scheme colours and the DrawingML names they stand for.
struct WordName {
  const char *word;
  const char *drawing;
};
// Scheme colours spelled alike in both vocabularies, such as "accent1", are left out;
// setWordmlColorPaletteMap passes a value it does not find here through unchanged.
constexpr WordName kWordNames[] = {{"dark1", "dk1"},       {"dark2", "dk2"},  {"followedHyperlink", "folHlink"},
                                   {"hyperlink", "hlink"}, {"light1", "lt1"}, {"light2", "lt2"}};

// Resolves the tag ids once so that the readers can compare integers instead of names. The
// initialisers call tag(), which uses no member and so may run while the object is still being
// built.
struct ThemeTags {
  Ooxml_TagId tag(const char *local) const { return Ooxml_getBuiltInTagId(A, local); }
  Ooxml_TagId clrScheme = tag("clrScheme");
  Ooxml_TagId fontScheme = tag("fontScheme");
  Ooxml_TagId fmtScheme = tag("fmtScheme");
  Ooxml_TagId majorFont = tag("majorFont");
  Ooxml_TagId minorFont = tag("minorFont");
  Ooxml_TagId latin = tag("latin");
  Ooxml_TagId eastAsian = tag("ea");
  Ooxml_TagId complexScript = tag("cs");
  Ooxml_TagId fillStyleLst = tag("fillStyleLst");
  Ooxml_TagId lnStyleLst = tag("lnStyleLst");
  Ooxml_TagId solidFill = tag("solidFill");
  Ooxml_TagId gradFill = tag("gradFill");
  Ooxml_TagId lin = tag("lin");
  Ooxml_TagId gsLst = tag("gsLst");
  Ooxml_TagId ln = tag("ln");
  Ooxml_TagId prstDash = tag("prstDash");
  Ooxml_TagId overrideClrMapping = tag("overrideClrMapping");
  Ooxml_TagId clrMap = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "clrMap");
  Ooxml_TagId clrSchemeMapping = Ooxml_getBuiltInTagId(Ooxml_Ns_WordMain, "clrSchemeMapping");
  Ooxml_TagId palette[Drawingml_Theme_PaletteSize];
  ThemeTags() {
    // Keeps palette[i] in step with kPaletteNames[i]; setupPalette relies on that to turn a tag id
    // into a palette slot.
    for (uint32_t i = 0; i < Drawingml_Theme_PaletteSize; i++) palette[i] = tag(kPaletteNames[i]);
  }
};
const ThemeTags &tags() {
  // Built on the first call and shared from then on; the language guarantees a single
  // initialisation even when threads race to it.
  static const ThemeTags t;
  return t;
}

template <class E>
E *allocate(uint32_t count) {
  // nullptr means either a count of zero or a failed allocation, so callers have to look at the
  // count to tell them apart. The zero fill matters: the free functions walk whole arrays,
  // including entries that were never filled.
  return count != 0 ? static_cast<E *>(Pal_Mem_calloc(count, sizeof(E))) : nullptr;
}

// One zeroed entry per child of the node, with their count; false when they cannot be made.
template <class E>
bool entriesFor(const NodeMngr_Node *node, E **entries, uint32_t *count) {
  *entries = allocate<E>(node->childCount);
  // A node without children succeeds with a null array and a count of zero. On failure the count
  // is left untouched, so the caller must have emptied the old array first; otherwise an old count
  // would stand beside a null pointer.
  if (node->childCount != 0 && *entries == nullptr) return false;
  *count = node->childCount;
  return true;
}

template <size_t N>
bool namedIn(const char *value, const char *const (&names)[N]) {
  // Letter case is ignored, so "SYSDOT" matches "sysDot".
  for (const char *name : names)
    if (Pal_strcasecmp(value, name) == 0) return true;
  return false;
}

// A typeface attribute of one of the element's children; an empty one names no font.
const char *typefaceOf(const NodeMngr_Node *font, Ooxml_TagId child) {
  // The cast is there because the finder takes a non-const node. The string returned belongs to
  // the tree and must not be freed or used after the tree is gone.
  const NodeMngr_Node *node = NodeMngr_findChildNode(const_cast<NodeMngr_Node *>(font), child);
  const char *face = node != nullptr ? NodeMngr_findXmlAttrValue("typeface", node) : nullptr;
  return face != nullptr && *face != 0 ? face : nullptr;
}

// The map owns copies of both strings in a pair. It is deliberately separate from freeValues: it
// comes from another part's node or attributes, so parsing the theme again leaves it in place.
void freeColourMap(Drawingml_Theme *theme) {
  for (uint32_t i = 0; i < theme->colourMapCount; i++) {
    Pal_Mem_free(theme->colourMap[i].name);
    Pal_Mem_free(theme->colourMap[i].target);
  }
  Pal_Mem_free(theme->colourMap);
  theme->colourMap = nullptr;
  theme->colourMapCount = 0;
}

// Resets pointer and count as well as freeing, because readGradient calls this in mid-read when a
// second stop list replaces the first.
void freeStops(Drawingml_Theme_Gradient *gradient) {
  for (uint32_t i = 0; i < gradient->stopCount; i++) Drawingml_Color_destroyRawColor(&gradient->stops[i].colour);
  Pal_Mem_free(gradient->stops);
  gradient->stops = nullptr;
  gradient->stopCount = 0;
}

void freeGradient(Drawingml_Theme_Gradient *gradient) {
  if (gradient == nullptr) return;
  freeStops(gradient);
  Pal_Mem_free(gradient);
}

// Entries that were skipped or not yet reached are still zeroed and pass through here too, which
// is how a half-read list gets cleaned up after an error.
void freeFillStyles(Drawingml_Theme *theme) {
  for (uint32_t i = 0; i < theme->fillStyleCount; i++) {
    Drawingml_Color_destroyRawColor(&theme->fillStyles[i].colour);
    freeGradient(theme->fillStyles[i].gradient);
  }
  Pal_Mem_free(theme->fillStyles);
  theme->fillStyles = nullptr;
  theme->fillStyleCount = 0;
}

void freeLineStyles(Drawingml_Theme *theme) {
  for (uint32_t i = 0; i < theme->lineStyleCount; i++) Drawingml_Color_destroyRawColor(&theme->lineStyles[i].colour);
  Pal_Mem_free(theme->lineStyles);
  theme->lineStyles = nullptr;
  theme->lineStyleCount = 0;
}

void freeFonts(Drawingml_Theme *theme) {
  Pal_Mem_free(theme->fonts);
  theme->fonts = nullptr;
  theme->fontCount = 0;
  // The scheme name, like the typefaces in the array, points into the trees and is dropped rather
  // than freed.
  theme->fontSchemeName = nullptr;
}

// Drops every value taken from the trees, and the trees.
void freeValues(Drawingml_Theme *theme) {
  // The values go before the trees because names and typefaces are borrowed from the nodes.
  Pal_Mem_free(theme->colours);
  theme->colours = nullptr;
  theme->colourCount = 0;
  theme->colourSchemeName = nullptr;
  freeFonts(theme);
  freeLineStyles(theme);
  freeFillStyles(theme);
  XmlParser_destroyXMLParserData(&theme->parserData);
  // Leaves a fresh node manager behind, so the theme can be parsed again or finalised; both begin
  // by destroying the parser data once more.
  NodeMngr_initialise(&theme->parserData.nodeManager);
}

long readColourScheme(Drawingml_Theme *theme, const NodeMngr_Node *scheme) {
  theme->colourSchemeName = NodeMngr_findXmlAttrValue("name", scheme);
  // There is no freeing of an older array here. That holds because Drawingml_Theme_parse empties
  // the theme first and readSchemes calls this for one colour scheme per parse.
  if (!entriesFor(scheme, &theme->colours, &theme->colourCount)) return Drml_Err_ThemeColours;
  for (uint32_t i = 0; i < scheme->childCount; i++) {
    const NodeMngr_Node *slot = scheme->children[i];
    if (slot == nullptr) return Drml_Err_ThemeColours;
    // The tag is stored before the colour is read, so a slot whose colour is unusable still counts
    // and can be found by name.
    theme->colours[i].tagId = slot->tagId;
    // A slot's colour is taken as written; a scheme colour, a value that cannot be read or no colour at all
    // leaves it transparent black, and the transforms are not applied.
    Drawingml_RawColor raw{};
    long err = Drawingml_Color_getRawColor(&raw, slot);
    // Running out of memory is the one colour error that stops the read; the others leave this
    // slot at its zeroed value and go on to the next.
    if (err == kErrNoMemory) return err;
    if (err == 0 && raw.schemeName == nullptr) theme->colours[i].rgba = raw.rgba;
    // Needed on the error path as well as on success, since raw may own data such as the scheme
    // name.
    Drawingml_Color_destroyRawColor(&raw);
  }
  return 0;
}

long readFontScheme(Drawingml_Theme *theme, const NodeMngr_Node *scheme) {
  const ThemeTags &t = tags();
  // A later font scheme replaces an earlier one, so the earlier array has to go before a new one
  // is made.
  freeFonts(theme);
  theme->fontSchemeName = NodeMngr_findXmlAttrValue("name", scheme);
  if (!entriesFor(scheme, &theme->fonts, &theme->fontCount)) return Drml_Err_ThemeFonts;
  for (uint32_t i = 0; i < scheme->childCount; i++) {
    const NodeMngr_Node *font = scheme->children[i];
    if (font == nullptr) return Drml_Err_ThemeFonts;
    // Every child gets an entry with its own tag, whether or not it is a major or minor font;
    // getFont picks by tag, not by position. A typeface that is missing or empty is stored as
    // null.
    theme->fonts[i] = Drawingml_Theme_Font{font->tagId, typefaceOf(font, t.latin), typefaceOf(font, t.eastAsian),
                                           typefaceOf(font, t.complexScript)};
  }
  return 0;
}

// Hands the gradient to the caller through out before anything is read into it. After an error the
// half-filled gradient therefore already belongs to the fill style, and freeFillStyles releases
// it.
long readGradient(const NodeMngr_Node *fill, Drawingml_Theme_Gradient **out) {
  const ThemeTags &t = tags();
  auto *gradient = allocate<Drawingml_Theme_Gradient>(1);
  if (gradient == nullptr) return kErrNoMemory;
  *out = gradient;
  // The last child first: where a list comes twice, the first one stands.
  for (uint32_t i = fill->childCount; i-- > 0;) {
    const NodeMngr_Node *child = fill->children[i];
    if (child == nullptr) continue;
    if (child->tagId == t.lin) {
      // Nothing here converts the angle or the stop positions; they stay in the units the part was
      // written in.
      gradient->angle = leadingDecimal(NodeMngr_findXmlAttrValue("ang", child));
      gradient->scaled = leadingDecimal(NodeMngr_findXmlAttrValue("scaled", child)) == 1 ? 1 : 0;
    } else if (child->tagId == t.gsLst) {
      // Walking backwards, an earlier list overrides one already read, whose stops would otherwise
      // leak.
      freeStops(gradient);
      if (!entriesFor(child, &gradient->stops, &gradient->stopCount)) return kErrNoMemory;
      for (uint32_t s = 0; s < child->childCount; s++) {
        const NodeMngr_Node *stop = child->children[s];
        if (stop == nullptr) continue;
        gradient->stops[s].position = leadingDecimal(NodeMngr_findXmlAttrValue("pos", stop));
        long err = Drawingml_Color_getRawColor(&gradient->stops[s].colour, stop);
        // Unlike a slot of the colour scheme, a stop whose colour cannot be read fails the
        // gradient, and with it the whole parse.
        if (err != 0) return err;
      }
    }
  }
  return 0;
}

// Fills entry i from child i. A kind of fill not handled here, or a gradFill without children,
// keeps a zeroed entry instead of being left out, so that positions in the array still match
// positions in the list.
long readFillStyles(Drawingml_Theme *theme, const NodeMngr_Node *list) {
  const ThemeTags &t = tags();
  freeFillStyles(theme);
  if (!entriesFor(list, &theme->fillStyles, &theme->fillStyleCount)) return kErrNoMemory;
  for (uint32_t i = 0; i < list->childCount; i++) {
    const NodeMngr_Node *fill = list->children[i];
    Drawingml_Theme_FillStyle &style = theme->fillStyles[i];
    long err = 0;
    if (fill == nullptr) continue;
    if (fill->tagId == t.solidFill)
      err = Drawingml_Color_getRawColor(&style.colour, fill);
    else if (fill->tagId == t.gradFill && fill->childCount != 0)
      err = readGradient(fill, &style.gradient);
    if (err != 0) return err;
  }
  return 0;
}

// As with the fills, a child that is not a line keeps a zeroed entry and the indices stay those of
// the list.
long readLineStyles(Drawingml_Theme *theme, const NodeMngr_Node *list) {
  const ThemeTags &t = tags();
  freeLineStyles(theme);
  if (!entriesFor(list, &theme->lineStyles, &theme->lineStyleCount)) return kErrNoMemory;
  for (uint32_t i = 0; i < list->childCount; i++) {
    const NodeMngr_Node *line = list->children[i];
    if (line == nullptr || line->tagId != t.ln) continue;
    Drawingml_Theme_LineStyle &style = theme->lineStyles[i];
    style.width = leadingDecimal(NodeMngr_findXmlAttrValue("w", line));
    for (uint32_t j = 0; j < line->childCount; j++) {
      const NodeMngr_Node *child = line->children[j];
      if (child == nullptr) continue;
      if (child->tagId == t.solidFill) {
        // Children are taken in document order, so a prstDash after the fill overrides this, while
        // one before it would be overwritten. A line with neither element keeps a dash kind of 0.
        style.dashKind = Edr_Style_PropertyValue_Solid;
        // A second solidFill in the same line would otherwise overwrite a colour that still owns
        // data.
        Drawingml_Color_destroyRawColor(&style.colour);
        long err = Drawingml_Color_getRawColor(&style.colour, child);
        if (err != 0) return err;
      } else if (child->tagId == t.prstDash) {
        // A preset that dashKind does not list, "solid" for one, gives 0 and leaves the kind as it
        // was.
        if (uint16_t kind = Drawingml_Theme_dashKind(NodeMngr_findXmlAttrValue("val", child)); kind != 0)
          style.dashKind = kind;
      }
    }
  }
  return 0;
}

long readFormatScheme(Drawingml_Theme *theme, const NodeMngr_Node *scheme) {
  const ThemeTags &t = tags();
  // Runs from the last child to the first, so where a list comes twice the first one is read last
  // and stands. A list the scheme lacks is not cleared: with two format schemes, the second
  // without lnStyleLst, the line styles of the first remain.
  for (uint32_t i = scheme->childCount; i-- > 0;) {
    const NodeMngr_Node *child = scheme->children[i];
    long err = 0;
    if (child == nullptr) continue;
    if (child->tagId == t.fillStyleLst)
      err = readFillStyles(theme, child);
    else if (child->tagId == t.lnStyleLst)
      err = readLineStyles(theme, child);
    if (err != 0) return err;
  }
  return 0;
}

// The collected schemes in document order: the first colour scheme (later ones belong to extra schemes),
// the last font and format schemes.
long readSchemes(Drawingml_Theme *theme) {
  const ThemeTags &t = tags();
  const AutoArray &collected = theme->parserData.collectedNodes;
  bool haveColours = false;
  for (uint32_t i = 0; i < collected.count; i++) {
    // The collecting array stores node pointers as integers, hence the double cast. The nodes
    // still belong to the parser data.
    auto *node = reinterpret_cast<const NodeMngr_Node *>(static_cast<uintptr_t>(collected.storage[i]));
    long err = 0;
    if (node->tagId == t.clrScheme && !haveColours) {
      haveColours = true;
      err = readColourScheme(theme, node);
    } else if (node->tagId == t.fontScheme) {
      err = readFontScheme(theme, node);
    } else if (node->tagId == t.fmtScheme) {
      err = readFormatScheme(theme, node);
    }
    if (err != 0) return err;
  }
  return 0;
}

// Given to Ooxml_Parser_parse as a callback, through which it can ask for an error the element
// handlers recorded in the parser data.
long treeError(void *data) { return static_cast<XMLParserData *>(data)->error; }

// Builds the trees of the three schemes from the part.
long buildTrees(Drawingml_Theme *theme) {
  XMLParserData &data = theme->parserData;
  XmlParser_destroyXMLParserData(&data);
  if (!XmlParser_createParserData(&data, theme->context->dictionaries)) return kErrNoMemory;
  // The ceiling on tree memory comes from the context and must be in place before the first
  // element is parsed.
  NodeMngr_setByteLimit(&data.nodeManager, Xml_getMaxTreeBytes(theme->context->context));
  const ThemeTags &t = tags();
  // These tags select the nodes readSchemes later finds in collectedNodes, so a scheme not watched
  // here would never reach the readers.
  for (Ooxml_TagId watched : {t.clrScheme, t.fontScheme, t.fmtScheme})
    if (!AutoArray_add(&data.watchedTagIds, watched)) return kErrNoMemory;
  XML_Parser parser = nullptr;
  long err = Ooxml_Parser_create(&data, nullptr, &parser);
  if (err != 0) return err;
  XML_SetElementHandler(parser, XmlParser_parserElementStart, XmlParser_parserElementEnd);
  XML_SetCharacterDataHandler(parser, XmlParser_parserCharacterDataHandler);
  err = Ooxml_Parser_parse(theme->context->package, parser, theme->partName, treeError);
  Ooxml_Parser_destroy(parser);
  // A parse that reports success may still have left an error from the handlers in the parser
  // data, so both are checked.
  return err != 0 ? err : data.error;
}

// The tag id of an unprefixed DrawingML element name in the context's dictionaries.
Ooxml_TagId drawingTag(const Drawingml_Theme *theme, const char *local) {
  const Ooxml_TagNameList *list = theme->context != nullptr ? &theme->context->dictionaries[A] : nullptr;
  // Without a context or a name list the built-in id has to do.
  if (list == nullptr || list->names == nullptr) return Ooxml_getBuiltInTagId(A, local);
  // The key is passed as the address of the pointer because the list's elements are themselves
  // pointers to strings. The search works only while the list is sorted in the order search_strcmp
  // defines.
  const void *hit = std::bsearch(&local, list->names, list->count, sizeof(const char *), search_strcmp);
  if (hit == nullptr) return Ooxml_TagId_None;
  // An id is the namespace in the top eight bits and the name's position in its list below: the
  // name at position 5 gives (A << 24) | 5.
  return (A << 24) | static_cast<uint32_t>(static_cast<const char *const *>(hit) - list->names);
}

// Lets the colour look-ups answer without a theme: they report success and a usable colour rather
// than an error.
long black(Edr_Style_Color *rgba) {
  Edr_Style_setStandardColor(rgba, 1);
  return 0;
}

// Replaces the theme's colour map with count new pairs filled by fill(index, &pair); on failure the theme
// is left without a map.
template <class Fill>
long replaceColourMap(Drawingml_Theme *theme, uint32_t count, Fill fill) {
  // The old map goes first, so even a failed allocation leaves the theme with no map rather than a
  // stale one.
  freeColourMap(theme);
  auto *pairs = allocate<Drawingml_Theme_ColourMapping>(count);
  if (count != 0 && pairs == nullptr) return kErrNoMemory;
  theme->colourMap = pairs;
  // The count is set before filling, so that freeColourMap covers the whole array if fill fails,
  // including a pair that got only one of its strings.
  theme->colourMapCount = count;
  for (uint32_t i = 0; i < count; i++)
    if (!fill(i, &pairs[i])) {
      freeColourMap(theme);
      return kErrNoMemory;
    }
  return 0;
}

}  // namespace

// Returns 0 on failure. It overwrites the structure without freeing anything, so it must be given
// a new or finalised one. The part name is copied, while the context is borrowed and has to
// outlive the theme. After a failure the structure may still be passed to
// Drawingml_Theme_finalise.
int Drawingml_Theme_initialise(Drawingml_Theme *theme, Ooxml_Context *context, const char16_t *partName) {
  if (theme == nullptr) return 0;
  *theme = Drawingml_Theme{};
  theme->context = context;
  if (partName == nullptr || (theme->partName = ustrdup(partName)) == nullptr) return 0;
  return NodeMngr_initialise(&theme->parserData.nodeManager);
}

long Drawingml_Theme_parse(Drawingml_Theme *theme) {
  if (theme == nullptr || theme->context == nullptr || theme->context->package == nullptr || theme->partName == nullptr)
    return Drml_Err_MissingArgument;
  // Makes a repeated parse possible, and has to come before buildTrees because the old values
  // point into the old trees.
  freeValues(theme);
  long err = buildTrees(theme);
  if (err == 0) err = readSchemes(theme);
  // A failed parse leaves no partial values; the context, part name and colour map stay, so parse
  // can be called again.
  if (err != 0) freeValues(theme);
  return err;
}

// Frees what the theme holds but not the structure itself, which remains the caller's.
void Drawingml_Theme_finalise(Drawingml_Theme *theme) {
  if (theme == nullptr) return;
  freeValues(theme);
  // freeValues ends by initialising a new node manager, and this releases that one.
  XmlParser_destroyXMLParserData(&theme->parserData);
  freeColourMap(theme);
  Pal_Mem_free(theme->partName);
  theme->partName = nullptr;
}

namespace {

// The target of the first relationship of the type in the set, reading from its start; NULL when none.
char16_t *targetOfType(Opc_Rels *rels, const char *type) {
  char16_t *target = nullptr;
  if (Ooxml_Opc_getTargetName(rels, type, 1, &target) != 0) target = nullptr;
  return target;
}

// The theme part the relationships reach: their own theme, else their slide layout's master's, else their
// master's; NULL when none is reached. The set's reading position is kept.
char16_t *themeReachedFrom(Opc *package, Opc_Rels *from) {
  // Looking up a target moves the reading position of a set that belongs to the caller, so it is
  // saved here and put back after the last look-up.
  const int32_t position = from->readPosition;
  char16_t *theme = targetOfType(from, "theme");
  char16_t *next = theme == nullptr ? targetOfType(from, "slideLayout") : nullptr;
  const bool layout = next != nullptr;
  if (theme == nullptr && next == nullptr) next = targetOfType(from, "slideMaster");
  from->readPosition = position;
  // A layout leads to its master, a master to its theme.
  for (int step = layout ? 0 : 1; theme == nullptr && next != nullptr && step < 2; step++) {
    Opc_Rels *rels = nullptr;
    const long err = Opc_Rels_open(package, next, &rels);
    // The name is needed just for the opening, so it is freed whether or not that worked.
    Pal_Mem_free(next);
    next = nullptr;
    if (err != 0) break;
    if (step == 0)
      next = targetOfType(rels, "slideMaster");
    else
      theme = targetOfType(rels, "theme");
    Opc_Rels_close(rels);
  }
  Pal_Mem_free(next);
  Opc_Part *part = nullptr;
  // Opening the part proves that it exists; a dangling relationship counts as no theme. The name
  // returned is the caller's to free.
  if (theme != nullptr && Opc_Part_open(package, theme, &part) == 0) {
    Opc_Part_close(part);
    return theme;
  }
  Pal_Mem_free(theme);
  return nullptr;
}

}  // namespace

long Drml_getDrawingmlThemeContext(Ooxml_Context *context, const char16_t *partName, Drawingml_Theme **theme) {
  return Drml_getDrawingmlThemeFrom(context, partName, nullptr, theme);
}

// Tries the part's override, then the given relationships, then the main document, and parses the
// first theme found. If that one fails to parse, the error is returned and the next source is not
// tried. On success the caller owns the theme and releases it with Drawingml_Theme_finalise and
// Pal_Mem_free.
long Drml_getDrawingmlThemeFrom(Ooxml_Context *context, const char16_t *partName, Opc_Rels *from,
                                Drawingml_Theme **theme) {
  if (theme != nullptr) *theme = nullptr;
  if (context == nullptr || theme == nullptr || context->package == nullptr) return Drml_Err_MissingArgument;
  Opc *package = context->package;
  char16_t *target = nullptr;
  Opc_Rels *rels = nullptr;
  // A part's own theme, when its override relationship leads to a part that opens; anything less falls back
  // to the document's theme without a word.
  if (partName != nullptr && Opc_Rels_open(package, partName, &rels) == 0) {
    if (Ooxml_Opc_getTargetName(rels, "themeOverride", 1, &target) != 0) target = nullptr;
    Opc_Rels_close(rels);
    Opc_Part *part = nullptr;
    if (target != nullptr && Opc_Part_open(package, target, &part) == 0) {
      Opc_Part_close(part);
    } else {
      Pal_Mem_free(target);
      target = nullptr;
    }
  }
  if (target == nullptr && from != nullptr) target = themeReachedFrom(package, from);
  if (target == nullptr) {
    char16_t *main = nullptr;
    long err = Ooxml_Opc_getMainTargetName(package, "officeDocument", &main);
    if (err != 0) return err;
    err = Opc_Rels_open(package, main, &rels);
    Pal_Mem_free(main);
    // A main document without a relationships part is reported as not found, apart from other
    // failures to open it.
    if (err == Opc_Err_NoSuchPart) return Drml_Err_NotFound;
    if (err != 0) return err;
    err = Ooxml_Opc_getTargetName(rels, "theme", 1, &target);
    Opc_Rels_close(rels);
    if (err != 0) return err;
    // Success with *theme still null: the document simply names no theme, so callers must check
    // the pointer as well as the result.
    if (target == nullptr) return 0;
  }
  auto *made = static_cast<Drawingml_Theme *>(Pal_Mem_calloc(1, sizeof(Drawingml_Theme)));
  if (made == nullptr || !Drawingml_Theme_initialise(made, context, target)) {
    // Reached with a null pointer when the allocation failed, which finalise accepts.
    Drawingml_Theme_finalise(made);
    Pal_Mem_free(made);
    Pal_Mem_free(target);
    return kErrNoMemory;
  }
  // The theme made its own copy of the name.
  Pal_Mem_free(target);
  long err = Drawingml_Theme_parse(made);
  if (err != 0) {
    Drawingml_Theme_finalise(made);
    Pal_Mem_free(made);
    return err;
  }
  *theme = made;
  return 0;
}

// The colour map is not consulted, so a mapped name such as "tx1" has to go through
// Drawingml_Theme_name2index first. Where a slot occurs twice, the first one is returned.
long Drawingml_Theme_getColourByName(const Drawingml_Theme *theme, const char *name, Edr_Style_Color *rgba) {
  if (name == nullptr || rgba == nullptr) return Drml_Err_MissingArgument;
  if (theme == nullptr) return black(rgba);
  Ooxml_TagId tag = drawingTag(theme, name);
  // An unknown name has no tag id, and the test in the loop condition then skips the search.
  for (uint32_t i = 0; tag != Ooxml_TagId_None && i < theme->colourCount; i++)
    if (theme->colours[i].tagId == tag) {
      *rgba = theme->colours[i].rgba;
      return 0;
    }
  return Drml_Err_NoThemeColour;
}

// The index counts the colour scheme's children in document order.
long Drawingml_Theme_getColourByIndex(const Drawingml_Theme *theme, uint32_t index, Edr_Style_Color *rgba) {
  if (rgba == nullptr) return Drml_Err_MissingArgument;
  if (theme == nullptr) return black(rgba);
  if (index >= theme->colourCount) return Drml_Err_NoThemeColour;
  *rgba = theme->colours[index].rgba;
  return 0;
}

// Returns 0 for an unknown name and for missing arguments, which is also the index of "dk1", so a
// caller cannot tell these apart.
uint16_t Drawingml_Theme_name2index(const Drawingml_Theme *theme, const char *name) {
  if (theme == nullptr || name == nullptr) return 0;
  for (uint32_t i = 0; i < theme->colourMapCount; i++) {
    const Drawingml_Theme_ColourMapping &pair = theme->colourMap[i];
    if (pair.name != nullptr && pair.target != nullptr && std::strcmp(pair.name, name) == 0) {
      // The map is applied once and its target is not mapped again. With the pair bg1 to dk1,
      // "bg1" gives 0; without a map it falls through to kTextNames and gives 1. Names in the map
      // are compared with case, the built-in ones without.
      name = pair.target;
      break;
    }
  }
  for (uint16_t i = 0; i < std::size(kPaletteNames); i++)
    if (Pal_strcasecmp(name, kPaletteNames[i]) == 0) return i;
  for (uint16_t i = 0; i < std::size(kTextNames); i++)
    if (Pal_strcasecmp(name, kTextNames[i]) == 0) return i;
  return 0;
}

long Drawingml_Theme_getFont(const Drawingml_Theme *theme, const char *name, const char **face) {
  if (theme == nullptr || theme->fonts == nullptr || face == nullptr) return Drml_Err_MissingArgument;
  bool major = name != nullptr && (Ustring_strncasecmp(name, "+mj", 3) == 0 || Pal_strcasecmp(name, "major") == 0);
  bool minor = name != nullptr && (Ustring_strncasecmp(name, "+mn", 3) == 0 || Pal_strcasecmp(name, "minor") == 0);
  // For a name that is no theme reference, *face is an input: a typeface the caller already put
  // there is kept and reported as success. It must therefore be initialised before the call.
  if (!major && !minor) return *face != nullptr ? 0 : Drml_Err_NoThemeFont;
  // Which typeface: the script suffix of a reference, the latin one for "major" and "minor".
  const char *suffix = name[0] == '+' ? name + 3 : "-lt";
  int which = Pal_strcasecmp(suffix, "-lt") == 0   ? 0
              : Pal_strcasecmp(suffix, "-ea") == 0 ? 1
              : Pal_strcasecmp(suffix, "-cs") == 0 ? 2
                                                   : -1;
  Ooxml_TagId wanted = major ? tags().majorFont : tags().minorFont;
  *face = nullptr;
  for (uint32_t i = 0; which >= 0 && i < theme->fontCount; i++) {
    const Drawingml_Theme_Font &font = theme->fonts[i];
    if (font.tagId != wanted) continue;
    *face = which == 0 ? font.latin : which == 1 ? font.eastAsian : font.complexScript;
    // The first font with the tag decides, even when it lacks the typeface asked for.
    break;
  }
  return *face != nullptr ? 0 : Drml_Err_NoThemeFont;
}

// Returns 0 for null and for presets in neither table, which readLineStyles takes as no change.
uint16_t Drawingml_Theme_dashKind(const char *preset) {
  if (preset == nullptr) return 0;
  if (namedIn(preset, kDashedPresets)) return Edr_Style_PropertyValue_Dashed;
  if (namedIn(preset, kDottedPresets)) return Edr_Style_PropertyValue_Dotted;
  return 0;
}

long Drawingml_Theme_setupPalette(const Drawingml_Theme *theme, Edr_Style_Property *property) {
  if (theme == nullptr || property == nullptr) return Drml_Err_MissingArgument;
  // The count has to match exactly, so a scheme with an additional child is refused just like one
  // with a slot missing.
  if (theme->colourCount != Drawingml_Theme_PaletteSize) return Drml_Err_ThemeMalformed;
  Edr_Style_Palette *palette = nullptr;
  if (Edr_Style_Palette_create(&palette, Drawingml_Theme_PaletteSize) != 0) return kErrNoMemory;
  Edr_Style_Color *colours = Edr_Style_Palette_colors(palette);
  // The count alone does not prove that all twelve names are there: if one slot comes twice,
  // another is absent and keeps this empty colour.
  for (uint32_t slot = 0; slot < Drawingml_Theme_PaletteSize; slot++) colours[slot] = Edr_Style_Color{};
  const ThemeTags &t = tags();
  // Matches by tag, so the order of the slots in the part does not matter; of two with the same
  // tag the later one stands.
  for (uint32_t i = 0; i < theme->colourCount; i++)
    for (uint32_t slot = 0; slot < Drawingml_Theme_PaletteSize; slot++)
      if (theme->colours[i].tagId == t.palette[slot]) colours[slot] = theme->colours[i].rgba;
  Edr_Style_initialiseProperty(property);
  Edr_Style_setPropertyPalette(property, palette);
  return 0;
}

long Drawingml_Theme_setPpmlColorPalleteMap(Drawingml_Theme *theme, const NodeMngr_Node *node) {
  if (theme == nullptr || node == nullptr) return Drml_Err_MissingArgument;
  if (node->tagId != tags().clrMap && node->tagId != tags().overrideClrMapping) return Drml_Err_MissingArgument;
  return replaceColourMap(theme, node->attributeCount, [node](uint32_t i, Drawingml_Theme_ColourMapping *pair) {
    // Attributes lie flat as name and value in turn, so pair 1 is at positions 2 and 3. All
    // attributes of the node are taken, without checking that they name colours.
    pair->name = Ustring_strdup(node->attributes[2 * i]);
    pair->target = Ustring_strdup(node->attributes[2 * i + 1]);
    return pair->name != nullptr && pair->target != nullptr;
  });
}

// Expects name and value in turn, ended by a null pointer, and copies what it keeps, so the array
// need not outlive the call.
long Drawingml_Theme_setWordmlColorPaletteMap(Drawingml_Theme *theme, uint32_t tagId, const char **attributes) {
  if (theme == nullptr || attributes == nullptr || tagId != tags().clrSchemeMapping) return Drml_Err_MissingArgument;
  uint32_t count = 0;
  while (count < UINT32_MAX / 2 && attributes[2 * count] != nullptr && attributes[2 * count + 1] != nullptr) count++;
  return replaceColourMap(theme, count, [attributes](uint32_t i, Drawingml_Theme_ColourMapping *pair) {
    const char *name = attributes[2 * i];
    // Whatever stands before the last colon is cut from the name, so "w:bg1" is stored as "bg1",
    // the form name2index looks for.
    const char *colon = std::strrchr(name, ':');
    const char *value = attributes[2 * i + 1];
    for (const WordName &word : kWordNames)
      if (std::strcmp(value, word.word) == 0) value = word.drawing;
    pair->name = Ustring_strdup(colon != nullptr ? colon + 1 : name);
    pair->target = Ustring_strdup(value);
    return pair->name != nullptr && pair->target != nullptr;
  });
}
