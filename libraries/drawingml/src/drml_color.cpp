// DrawingML colours: the scheme colour, preset colour and transform tables, the callbacks of the clr and
// clrTrans nodes that fill colour collectors, and the node-tree readers with the resolution of theme colours.
#include "drawingml/drml_color.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_theme.h"
#include "drml_frames.h"

#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace drml;

namespace {

constexpr uint32_t A = Ooxml_Ns_DrawingMain;
constexpr uint32_t DSP = Ooxml_Ns_Diagram2008;
using T = Drml_Parser_Tables;

constexpr int kStandardRed = 12;

// ASCII comparison without regard to case, usable where the tables are checked at compile time.
constexpr int compareNoCase(const char *a, const char *b) {
  for (;; a++, b++) {
    char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
    if (ca == 0) return 0;
  }
}

template <class Row, size_t N>
constexpr bool sortedByName(const Row (&rows)[N]) {
  for (size_t i = 1; i < N; i++)
    if (compareNoCase(rows[i - 1].name, rows[i].name) >= 0) return false;
  return true;
}

// The row of the table whose name matches without regard to case, NULL when none does.
template <class Row, size_t N>
const Row *findByName(const Row (&rows)[N], const char *name) {
  if (name == nullptr) return nullptr;
  const Row *end = rows + N;
  const Row *at = std::lower_bound(rows, end, name,
                                   [](const Row &row, const char *key) { return compareNoCase(row.name, key) < 0; });
  return at != end && compareNoCase(at->name, name) == 0 ? at : nullptr;
}

struct SchemeRow {
  const char *name;
  uint16_t index;
};
constexpr SchemeRow kSchemeByName[] = {
    {"accent1", 12}, {"accent2", 13}, {"accent3", 14}, {"accent4", 15}, {"accent5", 16},  {"accent6", 17},
    {"bg1", 18},     {"bg2", 19},     {"dk1", 0},      {"dk2", 2},      {"folHlink", 20}, {"hlink", 21},
    {"lt1", 1},      {"lt2", 3},      {"phClr", 24},   {"tx1", 22},     {"tx2", 23},
};
static_assert(std::size(kSchemeByName) == 17 && sortedByName(kSchemeByName));
// The same names by index, for the reverse look-up.
constexpr SchemeRow kSchemeByIndex[] = {
    {"dk1", 0},       {"lt1", 1},      {"dk2", 2},      {"lt2", 3},      {"accent1", 12}, {"accent2", 13},
    {"accent3", 14},  {"accent4", 15}, {"accent5", 16}, {"accent6", 17}, {"bg1", 18},     {"bg2", 19},
    {"folHlink", 20}, {"hlink", 21},   {"tx1", 22},     {"tx2", 23},     {"phClr", 24},
};
constexpr bool sortedByIndex() {
  for (size_t i = 1; i < std::size(kSchemeByIndex); i++)
    if (kSchemeByIndex[i - 1].index >= kSchemeByIndex[i].index) return false;
  return true;
}
static_assert(std::size(kSchemeByIndex) == std::size(kSchemeByName) && sortedByIndex());

struct PresetColour {
  const char *name;
  uint32_t rgb;
};
#include "../data/preset_colours.inc"
static_assert(kPresetColourCount == 140 && sortedByName(kPresetColours));

// The transform elements in the order of their numbers.
constexpr const char *kTransformNames[Drml_Color_TransformCount] = {
    "alpha",    "alphaMod", "alphaOff", "blue",   "blueMod", "blueOff", "comp",     "gamma", "gray",   "green",
    "greenMod", "greenOff", "hue",      "hueMod", "hueOff",  "inv",     "invGamma", "lum",   "lumMod", "lumOff",
    "red",      "redMod",   "redOff",   "sat",    "satMod",  "satOff",  "shade",    "tint"};

// Their tag ids, which rise with the numbers: the namespace's names are sorted too.
struct TransformTags {
  Ooxml_TagId ids[Drml_Color_TransformCount];
  TransformTags() {
    for (int32_t i = 0; i < Drml_Color_TransformCount; i++) ids[i] = Ooxml_getBuiltInTagId(A, kTransformNames[i]);
  }
};
const TransformTags &transformTags() {
  static const TransformTags tags;
  return tags;
}

// The tag ids of the colour-choice elements.
struct ColourTags {
  Ooxml_TagId hsl = Ooxml_getBuiltInTagId(A, "hslClr");
  Ooxml_TagId preset = Ooxml_getBuiltInTagId(A, "prstClr");
  Ooxml_TagId scheme = Ooxml_getBuiltInTagId(A, "schemeClr");
  Ooxml_TagId scrgb = Ooxml_getBuiltInTagId(A, "scrgbClr");
  Ooxml_TagId srgb = Ooxml_getBuiltInTagId(A, "srgbClr");
  Ooxml_TagId system = Ooxml_getBuiltInTagId(A, "sysClr");
  bool has(Ooxml_TagId tag) const {
    return tag != Ooxml_TagId_None &&
           (tag == hsl || tag == preset || tag == scheme || tag == scrgb || tag == srgb || tag == system);
  }
};
const ColourTags &colourTags() {
  static const ColourTags tags;
  return tags;
}

// Six hexadecimal digits RRGGBB as an unsigned number (reading stops at the first other character), opaque.
Edr_Style_Color hexColour(const char *text) {
  uint32_t value = 0;
  for (const char *c = text; c != nullptr && *c != 0; c++) {
    int digit = *c >= '0' && *c <= '9'   ? *c - '0'
                : *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                : *c >= 'A' && *c <= 'F' ? *c - 'A' + 10
                                         : -1;
    if (digit < 0) break;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return Edr_Style_Color{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value), 255};
}

// Opaque red turned by the hue, saturation and luminance transforms.
Edr_Style_Color hslColour(const char *hue, const char *sat, const char *lum) {
  Edr_Style_Color rgba{};
  Edr_Style_setStandardColor(&rgba, kStandardRed);
  Edr_Style_Color_transform(&rgba, Edr_Style_ColorTransform_Hue, leadingDecimal(hue));
  Edr_Style_Color_transform(&rgba, Edr_Style_ColorTransform_Sat, percentValue(sat));
  Edr_Style_Color_transform(&rgba, Edr_Style_ColorTransform_Lum, percentValue(lum));
  return rgba;
}

// One channel of a:scrgbClr (1/1000 percent) as value × scale / divisor, held to a byte.
uint8_t scrgbChannel(const char *text, int64_t scale, int64_t divisor) {
  int64_t channel = static_cast<int64_t>(percentValue(text)) * scale / divisor;
  return static_cast<uint8_t>(std::clamp<int64_t>(channel, 0, 255));
}

// ----- The streaming form.

// The collector a colour element of frame stores into: its parent's, or its grandparent's when the parent
// is a:bgClr. NULL when there is none or no holder started it: without a property id nobody takes the colour.
Drml_ColourCollector *collectorFor(Drml_Parser *frame) {
  Drml_Parser *holder = parentOf(frame);
  if (frameIsTag(holder, A, "bgClr")) holder = parentOf(holder);
  auto *collector = recordIn<Drml_ColourCollector>(holder, {&T::clr, &T::pattFill});
  return collector != nullptr && collector->propertyId != 0 ? collector : nullptr;
}

// The collector of a colour element's start, NULL when the element has nothing to do.
Drml_ColourCollector *colourStart(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return nullptr;
  return collectorFor(frame);
}

// A colour element without a usable value leaves the collector as it was. Its children are dispatched
// through the colour node, which takes no transform and gives the nested colour elements no collector, so
// the whole subtree is passed over.
void passOver(Drml_Parser *frame) { Drml_Parser_setFallback(frame); }

void storeColour(Drml_ColourCollector *collector, const Edr_Style_Color &rgba) {
  Edr_Style_destroyProperty(&collector->colour);
  Edr_Style_setPropertyColor(&collector->colour, static_cast<int32_t>(collector->propertyId), &rgba);
  collector->set = 1;
}

void storeIndex(Drml_ColourCollector *collector, uint16_t index) {
  Edr_Style_destroyProperty(&collector->colour);
  Edr_Style_setPropertyColorIndex(&collector->colour, static_cast<int32_t>(collector->propertyId), index,
                                  Drml_Color_IndexFlag);
  collector->set = 1;
}

// The colour element whose value is one hexadecimal attribute.
void hexStart(Drml_Parser *frame, const char **attributes, const char *name) {
  Drml_ColourCollector *collector = colourStart(frame);
  if (collector == nullptr) return;
  const char *value = attribute(attributes, name);
  if (value == nullptr) {
    passOver(frame);
    return;
  }
  storeColour(collector, hexColour(value));
}

// The text rule of the table-style part two frames above a:fontRef, NULL when there is none.
Drml_TableStyleCollector *tableStylePartOf(Drml_Parser *fontRef) {
  return recordIn<Drml_TableStyleCollector>(ancestor(fontRef, 2), {&T::tableStyles});
}

// The diagram layouts whose text on pyramid levels takes the dark text colour of the theme.
bool pyramidLayout(Drml_Parser *frame) {
  const char *layout = Drml_Parser_getDiagramLayoutTypeId(frame);
  return layout != nullptr && (std::strcmp(layout, "pyramid1") == 0 || std::strcmp(layout, "pyramid3") == 0);
}

// ----- The tree form.

enum class ValueKind { None, Rgba, Scheme };

// The value of one element by the tree readers' rules: an RGBA, a scheme colour name (pointing into the
// node), or none for an element that is no colour choice. 0x8000 for a missing or unknown value.
long treeValue(const NodeMngr_Node *element, Edr_Style_Color *rgba, const char **scheme, ValueKind *kind) {
  const ColourTags &tags = colourTags();
  *kind = ValueKind::None;
  if (element == nullptr || !tags.has(element->tagId)) return 0;
  Ooxml_TagId tag = element->tagId;
  if (tag == tags.scheme) {
    *scheme = NodeMngr_findXmlAttrValue("val", element);
    if (*scheme == nullptr) return Drml_Err_Malformed;
    *kind = ValueKind::Scheme;
    return 0;
  }
  if (tag == tags.srgb || tag == tags.system) {
    const char *value = NodeMngr_findXmlAttrValue(tag == tags.srgb ? "val" : "lastClr", element);
    if (value == nullptr) return Drml_Err_Malformed;
    *rgba = hexColour(value);
  } else if (tag == tags.scrgb) {
    const char *r = NodeMngr_findXmlAttrValue("r", element), *g = NodeMngr_findXmlAttrValue("g", element),
               *b = NodeMngr_findXmlAttrValue("b", element);
    if (r == nullptr || g == nullptr || b == nullptr) return Drml_Err_Malformed;
    *rgba =
        Edr_Style_Color{scrgbChannel(r, 255, 100000), scrgbChannel(g, 255, 100000), scrgbChannel(b, 255, 100000), 255};
  } else if (tag == tags.hsl) {
    const char *hue = NodeMngr_findXmlAttrValue("hue", element), *sat = NodeMngr_findXmlAttrValue("sat", element),
               *lum = NodeMngr_findXmlAttrValue("lum", element);
    if (hue == nullptr || sat == nullptr || lum == nullptr) return Drml_Err_Malformed;
    *rgba = hslColour(hue, sat, lum);
  } else if (!Drml_Color_find(NodeMngr_findXmlAttrValue("val", element), rgba)) {
    return Drml_Err_Malformed;
  }
  *kind = ValueKind::Rgba;
  return 0;
}

void freeTransforms(Edr_Style_ColorTransform *transform) {
  while (transform != nullptr) {
    Edr_Style_ColorTransform *next = transform->next;
    Pal_Mem_free(transform);
    transform = next;
  }
}

// The property left without a colour.
void clearColour(Edr_Style_Property *property, int32_t id) {
  Edr_Style_destroyProperty(property);
  Edr_Style_initialiseProperty(property);
  Edr_Style_setPropertyType(property, id, Edr_Style_PropertyValue_None);
}

// The colour of a theme colour index: the scheme-name space of the streaming form (accent1 is 12) goes
// through the name and the theme's colour map, the palette indexes of the tree form (4 to 11 have no scheme
// name) straight to the scheme's entries.
long themeColour(const Drawingml_Theme *theme, uint16_t index, Edr_Style_Color *rgba) {
  if (theme == nullptr) return Drawingml_Theme_getColourByIndex(nullptr, index, rgba);
  const char *name = Drml_Color_getSchemeColorName(index);
  if (name == nullptr) return Drawingml_Theme_getColourByIndex(theme, index, rgba);
  // The placeholder colour stands for whatever colour the style reference gives; the theme has none.
  if (index == Drml_Color_SchemePhClr) return Drml_Err_NoThemeColour;
  return Drawingml_Theme_getColourByIndex(theme, Drawingml_Theme_name2index(theme, name), rgba);
}

}  // namespace

// ----- Look-ups.

int Drml_Color_find(const char *name, Edr_Style_Color *rgba) {
  const PresetColour *row = findByName(kPresetColours, name);
  if (row == nullptr) return 0;
  if (rgba != nullptr)
    *rgba = Edr_Style_Color{static_cast<uint8_t>(row->rgb >> 16), static_cast<uint8_t>(row->rgb >> 8),
                            static_cast<uint8_t>(row->rgb), 255};
  return 1;
}

int Drml_Color_getSchemeColorIndex(const char *name, uint16_t *index) {
  const SchemeRow *row = findByName(kSchemeByName, name);
  if (index != nullptr) *index = row != nullptr ? row->index : 0;
  return row != nullptr ? 1 : 0;
}

const char *Drml_Color_getSchemeColorName(uint16_t index) {
  const SchemeRow *end = std::end(kSchemeByIndex);
  const SchemeRow *at = std::lower_bound(std::begin(kSchemeByIndex), end, index,
                                         [](const SchemeRow &row, uint16_t key) { return row.index < key; });
  return at != end && at->index == index ? at->name : nullptr;
}

Ooxml_TagId Drml_Color_getColorTransformTag(int32_t number) {
  if (number < 0 || number >= Drml_Color_TransformCount) return Ooxml_TagId_None;
  return transformTags().ids[number];
}

int32_t Drawingml_Color_getTransformOp(Ooxml_TagId tagId) {
  const Ooxml_TagId *ids = transformTags().ids;
  const Ooxml_TagId *end = ids + Drml_Color_TransformCount;
  const Ooxml_TagId *at = std::lower_bound(ids, end, tagId);
  return at != end && *at == tagId && tagId != Ooxml_TagId_None ? static_cast<int32_t>(at - ids)
                                                                : Drml_Color_NotATransform;
}

// ----- Callbacks of the clr and clrTrans nodes.

void hslClrStart(Drml_Parser *frame, const char **attributes) {
  Drml_ColourCollector *collector = colourStart(frame);
  if (collector == nullptr) return;
  const char *hue = attribute(attributes, "hue"), *sat = attribute(attributes, "sat"),
             *lum = attribute(attributes, "lum");
  if (hue == nullptr || sat == nullptr || lum == nullptr) {
    passOver(frame);
    return;
  }
  storeColour(collector, hslColour(hue, sat, lum));
}

void prstClrStart(Drml_Parser *frame, const char **attributes) {
  Drml_ColourCollector *collector = colourStart(frame);
  if (collector == nullptr) return;
  Edr_Style_Color rgba{};
  if (!Drml_Color_find(attribute(attributes, "val"), &rgba)) {
    passOver(frame);
    return;
  }
  storeColour(collector, rgba);
}

void schemeClrStart(Drml_Parser *frame, const char **attributes) {
  Drml_ColourCollector *collector = colourStart(frame);
  if (collector == nullptr) return;
  const char *name = attribute(attributes, "val");
  Drml_Parser *fontRef = parentOf(frame);
  if (name != nullptr && frameIsTag(fontRef, A, "fontRef") && frameIsTag(parentOf(fontRef), DSP, "style") &&
      pyramidLayout(frame))
    name = "dk1";
  uint16_t index = 0;
  if (!Drml_Color_getSchemeColorIndex(name, &index)) {
    passOver(frame);
    return;
  }
  storeIndex(collector, index);
}

void scrgbClrStart(Drml_Parser *frame, const char **attributes) {
  Drml_ColourCollector *collector = colourStart(frame);
  if (collector == nullptr) return;
  // A channel that is not given keeps the value of opaque red.
  Edr_Style_Color rgba{255, 0, 0, 255};
  if (const char *r = attribute(attributes, "r"); r != nullptr) rgba.r = scrgbChannel(r, 256, 100001);
  if (const char *g = attribute(attributes, "g"); g != nullptr) rgba.g = scrgbChannel(g, 256, 100001);
  if (const char *b = attribute(attributes, "b"); b != nullptr) rgba.b = scrgbChannel(b, 256, 100001);
  storeColour(collector, rgba);
}

void srgbClrStart(Drml_Parser *frame, const char **attributes) { hexStart(frame, attributes, "val"); }

void sysClrStart(Drml_Parser *frame, const char **attributes) { hexStart(frame, attributes, "lastClr"); }

void fontRefStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_TableStyleCollector *part = tableStylePartOf(frame);
  Edr_StyleRule *rule = part != nullptr ? part->textRule : nullptr;
  const char *index = attribute(attributes, "idx");
  const char *face = index == nullptr                   ? nullptr
                     : std::strcmp(index, "major") == 0 ? "+mj-lt"
                     : std::strcmp(index, "minor") == 0 ? "+mn-lt"
                                                        : nullptr;
  if (rule != nullptr && face != nullptr) {
    char16_t *wide = ustrdupchar(face);
    if (wide == nullptr) {
      Drml_Parser_checkError(frame, kErrNoMemory);
      return;
    }
    Edr_Style_Property font;
    Edr_Style_initialiseProperty(&font);
    Edr_Style_setPropertyString(&font, Edr_Style_PropertyType_WenaxLatinFont, wide,
                                static_cast<int64_t>(ustrlen(wide)));
    long err = Edr_StyleRule_addPropertyUnique(rule, &font, nullptr);
    Edr_Style_destroyProperty(&font);
    if (Drml_Parser_checkError(frame, err)) return;
  }
  auto *own = recordIn<Drml_ColourCollector>(frame, {&T::clr});
  if (own == nullptr) return;
  own->owner = Drml_PropertiesTarget{part != nullptr ? part->document : nullptr,
                                     part != nullptr ? part->context : nullptr, nullptr, rule};
  setStandardColour(&own->colour, Edr_Style_PropertyType_Color, kStandardRed);
  own->propertyId = Edr_Style_PropertyType_Color;
  own->set = 0;
}

void fontRefEnd(Drml_Parser *frame) {
  auto *own = recordIn<Drml_ColourCollector>(frame, {&T::clr});
  if (own == nullptr) return;
  Drml_TableStyleCollector *part = tableStylePartOf(frame);
  Edr_StyleRule *rule = part != nullptr ? part->textRule : nullptr;
  if (rule != nullptr && own->colour.value != Edr_Style_PropertyValue_None && !Drml_Parser_checkError(frame, 0))
    Drml_Parser_checkError(frame, Edr_StyleRule_addProperty(rule, &own->colour));
  Edr_Style_destroyProperty(&own->colour);
}

void clrTransStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  int32_t number = Drawingml_Color_getTransformOp(Drml_Parser_tagId(frame));
  // Any other element (a:extLst) is passed over; its children, and those of a transform, arrive here with
  // a parent that is no colour element and change nothing.
  Drml_Parser *colour = parentOf(frame);
  if (number == Drml_Color_NotATransform || colour == nullptr || !colourTags().has(Drml_Parser_tagId(colour))) return;
  Drml_ColourCollector *collector = collectorFor(colour);
  if (collector == nullptr) return;
  long err = Edr_Style_addColorTransform(&collector->colour, number, percentValue(attribute(attributes, "val")));
  // A collector without a colour takes no transform; that costs the transform, not the part.
  if (err == kErrNoMemory) Drml_Parser_checkError(frame, err);
}

// ----- Tree readers.

long Drawingml_Color_getColor(Edr_Style_Property *property, const NodeMngr_Node *node, int32_t propertyId,
                              const Drawingml_Theme *theme) {
  if (property == nullptr) return Drml_Err_MissingArgument;
  Edr_Style_initialiseProperty(property);
  Edr_Style_setPropertyType(property, propertyId, Edr_Style_PropertyValue_None);
  if (node == nullptr) return Drml_Err_MissingArgument;
  for (uint32_t i = 0; i < node->childCount; i++) {
    const NodeMngr_Node *child = node->children[i];
    if (child != nullptr && child->tagId == colourTags().scheme && theme == nullptr) {
      clearColour(property, propertyId);
      return Drml_Err_MissingArgument;
    }
    Edr_Style_Color rgba{};
    const char *scheme = nullptr;
    ValueKind kind = ValueKind::None;
    long err = treeValue(child, &rgba, &scheme, &kind);
    if (err != 0) {
      clearColour(property, propertyId);
      return err;
    }
    if (kind == ValueKind::None) continue;
    Edr_Style_destroyProperty(property);
    if (kind == ValueKind::Rgba)
      Edr_Style_setPropertyColor(property, propertyId, &rgba);
    else
      Edr_Style_setPropertyColorIndex(property, propertyId, Drawingml_Theme_name2index(theme, scheme),
                                      Drml_Color_IndexFlag);
    for (uint32_t j = 0; j < child->childCount; j++) {
      const NodeMngr_Node *transform = child->children[j];
      int32_t number =
          transform != nullptr ? Drawingml_Color_getTransformOp(transform->tagId) : Drml_Color_NotATransform;
      if (number == Drml_Color_NotATransform) continue;
      err = Edr_Style_addColorTransform(property, number, percentValue(NodeMngr_findXmlAttrValue("val", transform)));
      if (err != 0) {
        clearColour(property, propertyId);
        return err;
      }
    }
  }
  return 0;
}

long Drawingml_Color_getColorFromProp(Edr_Style_Color *rgba, const Edr_Style_Property *property,
                                      const Drawingml_Theme *theme) {
  if (rgba == nullptr || property == nullptr) return kErrNullArgument;
  if (property->value == Edr_Style_PropertyValue_Kind_Color) {
    *rgba = property->data.color;
    return 0;
  }
  if (property->value != Edr_Style_PropertyValue_Kind_ColorIndex) return edr_style_err::kBadArgument;
  Edr_Style_Color colour{};
  long err = themeColour(theme, property->data.colorIndex.index, &colour);
  if (err != 0) return err;
  for (const Edr_Style_ColorTransform *t = property->data.colorIndex.transforms; t != nullptr; t = t->next)
    Edr_Style_Color_transform(&colour, t->kind, t->parameter);
  *rgba = colour;
  return 0;
}

long Drawingml_Color_getRawColor(Drawingml_RawColor *raw, const NodeMngr_Node *node) {
  if (raw == nullptr || node == nullptr) return kErrNullArgument;
  *raw = Drawingml_RawColor{};
  Edr_Style_ColorTransform **tail = &raw->transforms;
  for (uint32_t i = 0; i < node->childCount; i++) {
    const NodeMngr_Node *child = node->children[i];
    const char *scheme = nullptr;
    ValueKind kind = ValueKind::None;
    long err = treeValue(child, &raw->rgba, &scheme, &kind);
    if (err == 0 && kind == ValueKind::Scheme) {
      char *copy = Ustring_strdup(scheme);
      if (copy == nullptr) err = kErrNoMemory;
      Pal_Mem_free(raw->schemeName);
      raw->schemeName = copy;
    }
    for (uint32_t j = 0; err == 0 && kind != ValueKind::None && j < child->childCount; j++) {
      const NodeMngr_Node *transform = child->children[j];
      int32_t number =
          transform != nullptr ? Drawingml_Color_getTransformOp(transform->tagId) : Drml_Color_NotATransform;
      if (number == Drml_Color_NotATransform) continue;
      auto *entry = static_cast<Edr_Style_ColorTransform *>(Pal_Mem_malloc(sizeof(Edr_Style_ColorTransform)));
      if (entry == nullptr) {
        err = kErrNoMemory;
        break;
      }
      *entry = {number, percentValue(NodeMngr_findXmlAttrValue("val", transform)), nullptr};
      *tail = entry;
      tail = &entry->next;
    }
    if (err != 0) {
      Drawingml_Color_destroyRawColor(raw);
      return err;
    }
  }
  return 0;
}

void Drawingml_Color_destroyRawColor(Drawingml_RawColor *raw) {
  if (raw == nullptr) return;
  Pal_Mem_free(raw->schemeName);
  freeTransforms(raw->transforms);
  *raw = Drawingml_RawColor{};
}
