// What the DrawingML handlers share inside the library: reaching the records of enclosing frames only where
// their elements and record sizes say what the records are, recognising elements by local name, the
// attribute and property steps every handler repeats, and the neighbours behind the hook table.
#pragma once

#include "drawingml/drawingml_hooks.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_tables.h"

#include "edr/style.h"
#include "ooxml/drml_parser.h"
#include "pal/mem.h"
#include "xml/ooxml_tags.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct Edr;
struct Ooxml_SmartArtInfo;
struct Opc_Rels;

namespace drml {

constexpr long kErrNoMemory = 1;
constexpr long kErrNullArgument = 16;
constexpr long kErrNotFound = 19;

// The namespaces of DrawingML elements by their customary prefixes.
namespace prefix {
constexpr uint32_t A = Ooxml_Ns_DrawingMain;
constexpr uint32_t P = Ooxml_Ns_PresentationMain;
constexpr uint32_t XDR = Ooxml_Ns_SpreadsheetDrawing;
constexpr uint32_t PIC = Ooxml_Ns_Picture;
constexpr uint32_t DSP = Ooxml_Ns_Diagram2008;
constexpr uint32_t CDR = Ooxml_Ns_ChartDrawing;
constexpr uint32_t C = Ooxml_Ns_Chart;
constexpr uint32_t DGM = Ooxml_Ns_Diagram;
constexpr uint32_t LC = Ooxml_Ns_LockedCanvas;
constexpr uint32_t W = Ooxml_Ns_WordMain;
constexpr uint32_t WP = Ooxml_Ns_WordDrawing;
constexpr uint32_t W14 = Ooxml_Ns_Word2010;
constexpr uint32_t P14 = Ooxml_Ns_PowerPoint2010;
constexpr uint32_t XDR14 = Ooxml_Ns_ExcelDrawing2010;
constexpr uint32_t INK = Ooxml_Ns_InkML;
}  // namespace prefix

// The frame above, NULL for the outermost frame and for NULL.
inline Drml_Parser *parentOf(Drml_Parser *frame) { return frame != nullptr ? Drml_Parser_parent(frame) : nullptr; }
// The frame levels up from frame (0 is frame itself), NULL when the chain is shorter.
Drml_Parser *ancestor(Drml_Parser *frame, int levels);

// The frame's record when the frame exists and was given room for a T: a record is only read through a
// frame whose node made it at least that large.
template <class T>
T *recordOf(Drml_Parser *frame) {
  if (frame == nullptr || Drml_Parser_userDataSize(frame) < static_cast<int64_t>(sizeof(T))) return nullptr;
  return static_cast<T *>(Drml_Parser_userData(frame));
}

// The frame's record when the frame's children are dispatched by one of the nodes of the parse's DrawingML
// block: a node's frames all carry one layout of record, whatever element holds them.
using Drml_NodeMember = Drml_Parser_TableNode Drml_Parser_Tables::*;
bool dispatchedBy(Drml_Parser *frame, std::initializer_list<Drml_NodeMember> nodes);
template <class T>
T *recordIn(Drml_Parser *frame, std::initializer_list<Drml_NodeMember> nodes) {
  return dispatchedBy(frame, nodes) ? recordOf<T>(frame) : nullptr;
}
// The fill and line target of shape, cell and style-list properties, and the rule target of text
// properties, lines, picture fills and font sets.
Drml_PropertiesTarget *propertiesTargetOf(Drml_Parser *frame);
Drml_RuleTarget *ruleTargetOf(Drml_Parser *frame);

// The shape context a frame carries for the shapes below it: the first seven fields of a shape record, which
// an importer's own frame may hold without the rest.
constexpr int64_t kShapeContextBytes = static_cast<int64_t>(offsetof(Drml_ShapeRecord, table));
inline Drml_ShapeRecord *shapeContextOf(Drml_Parser *frame) {
  if (frame == nullptr || Drml_Parser_userDataSize(frame) < kShapeContextBytes) return nullptr;
  return static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(frame));
}

// Whether the tag names the local name in the tag's own namespace (any prefix, any of the namespaces that
// define the name), or one of the local names.
bool isLocal(Ooxml_TagId tag, const char *local);
bool isAnyLocal(Ooxml_TagId tag, std::initializer_list<const char *> locals);
// A fixed set of elements, each a namespace and a local name, looked up once.
struct TagName {
  uint32_t ns;
  const char *local;
};
class TagSet {
 public:
  TagSet(std::initializer_list<TagName> names);
  bool has(Ooxml_TagId tag) const;
  bool hasFrame(Drml_Parser *frame) const;

 private:
  static constexpr size_t kCapacity = 32;
  Ooxml_TagId ids_[kCapacity] = {};
  size_t count_ = 0;
};

// Whether the frame exists and its element is one of the local names.
bool frameIs(Drml_Parser *frame, std::initializer_list<const char *> locals);
bool frameIsTag(Drml_Parser *frame, uint32_t ns, const char *local);

// Whether the parse imports an OpenDocument file, whose importer keeps its own collectors: the document of
// the parse's context, else the given one.
bool inOdtImport(Drml_Parser *frame, Edr *document);

// The current SmartArt record when a SmartArt graphic frame is being converted, else NULL.
Ooxml_SmartArtInfo *activeSmartArt(Drml_Parser *frame);

// Reads another part of the frame's package on behalf of the frame, with a fresh prefix table and the frame's
// OOXML context and block; the nested parse's result.
long parseNested(Drml_Parser *frame, void *globalUserData, const char16_t *partName, Opc_Rels *rels,
                 Opc_Rels *diagramRels, Drml_Parser_TableNode *root);
// The absolute name of the part that the relationship id (UTF-8) names in rels: 0 and a new name, 19 for a
// missing id or relationship, else the failure of the look-up.
long relTargetPart(Opc_Rels *rels, const char *id, char16_t **partName);

// The value of the first attribute named exactly name, NULL when there is none.
const char *attribute(const char **attributes, const char *name);
// Whether text is a whole decimal number (an optional sign, then digits only) that fits 32 bits.
bool parseDecimal(const char *text, int32_t *value);
// The decimal number that text begins with (leading blanks, an optional sign, then digits), held to 32
// bits; 0 when text begins with none or is NULL. Attribute values read this way never fail.
int32_t leadingDecimal(const char *text);
// A percentage in 1/1000 percent: the whole number of the transitional schema ("50000"), or the Strict form
// of a decimal with its percent sign ("50%", "12.5%").
int32_t percentValue(const char *text);

// Makes room for one more entry behind length in an array whose capacity starts at first entries and
// doubles, up to limit entries; false (the array unchanged) when it cannot grow.
template <class E>
bool roomForOne(E *&entries, uint64_t length, uint64_t &capacity, uint64_t first, uint64_t limit) {
  if (length < capacity) return true;
  uint64_t grown = capacity == 0 ? first : capacity > limit / 2 ? limit : capacity * 2;
  if (grown <= length || grown > SIZE_MAX / sizeof(E)) return false;
  void *moved = Pal_Mem_realloc(entries, static_cast<size_t>(grown) * sizeof(E));
  if (moved == nullptr) return false;
  entries = static_cast<E *>(moved);
  capacity = grown;
  return true;
}

// Adds a property to a rule, or replaces the one of the same id. The property stays the caller's.
long put(Edr_StyleRule *rule, const Edr_Style_Property &property, bool replace);
long putNumber(Edr_StyleRule *rule, int32_t id, int32_t number, bool replace);
long putValue(Edr_StyleRule *rule, int32_t id, uint16_t value, bool replace);
long putPosition(Edr_StyleRule *rule, int32_t id, int32_t x, int32_t y, bool replace);
// A standard colour (1 black, 12 red, 17 transparent).
void setStandardColour(Edr_Style_Property *property, int32_t id, int colour);

// The neighbours behind the hook table; absent entries do nothing and answer none.
const Drawingml_Hooks &hooks();
long setSaveShapeTag(Edr *document, Edr_Object *group, uint32_t tagId);
long parentPlaceholder(Edr *document, Edr_Object *shape, Edr_Object **placeholder);
Edr_Object *groupGetDrawing(Edr *document, Edr_Object *object);
Edr_Object *groupGetSlide(Edr *document, Edr_Object *object);
long masterSlideFromDrawing(Edr *document, Edr_Object *drawing, Edr_Object **master);

}  // namespace drml
