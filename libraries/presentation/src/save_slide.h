// The state of one slide of the PPTX save, shared by the slide rewrite and the text writer.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "xml/nodemngr.h"

struct ArrayListPtr;
struct Edr;
struct Edr_Object;
struct Ooxml_Context;
struct Opc;
struct Opc_Rels;
struct Ppml_List;
struct WenaxContext;

namespace pptx_save {

// A rule copy released with its owner, with the readers the writers use.
struct Rule {
  Edr_StyleRule *rule = nullptr;
  Rule() = default;
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  ~Rule() { Edr_StyleRule_destroy(rule); }
  const Edr_Style_Property *get(int32_t id) const {
    return rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
  }
  // A number property, when the rule has one.
  bool number(int32_t id, int32_t *value) const {
    const Edr_Style_Property *p = get(id);
    if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_Number) return false;
    *value = p->data.number;
    return true;
  }
  // A position pair, when the rule has one.
  bool pair(int32_t id, int32_t *x, int32_t *y) const {
    const Edr_Style_Property *p = get(id);
    if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_PositionedOrigins) return false;
    *x = p->data.position[0];
    *y = p->data.position[1];
    return true;
  }
};

// One shape element of the source slide, cut out of its parent, and whether a model object took it back.
struct Item {
  NodeMngr_Node *node;
  bool claimed;
};

struct SlideState {
  XMLParserData data;
  Ooxml_Context *ooxml = nullptr;
  WenaxContext *engine = nullptr;
  Edr *doc = nullptr;
  NodeMngr_Node *root = nullptr;       // p:sld
  NodeMngr_Node *container = nullptr;  // where the next written element goes
  Item *items = nullptr;
  uint32_t capacity = 0;
  uint32_t count = 0;
  int32_t depth = 0;
  uint32_t sourcePart = 0;
  uint32_t targetPart = 0;
  Opc *source = nullptr;
  Opc *target = nullptr;
  Ppml_List **written = nullptr;
  int32_t imageCounter = 0;
  ArrayListPtr *images = nullptr;
  int32_t inkCounter = 0;
  Opc_Rels *targetRels = nullptr;  // made on first need; written when closed
  Opc_Rels *sourceRels = nullptr;  // opened on first need
  bool sourceRelsOpened = false;
  bool convertSmartArt = false;
  bool edited = false;
  Edr_Object *noElement = nullptr;  // the object being visited that produced no element
  long error = 0;
  uint32_t highestId = 0;  // the highest shape id of the slide; each new element takes the next
};

// The built-in tag id of a local name in a namespace.
uint32_t tag(uint32_t ns, const char *local);

// The first child of the node with the tag id, or NULL.
NodeMngr_Node *childOf(NodeMngr_Node *node, uint32_t tagId);

// A new element as the last child of parent (or at where relative to it), with the attribute pairs given;
// NULL when it could not be made.
NodeMngr_Node *appendElement(SlideState &state, NodeMngr_Node *parent, uint32_t tagId,
                             const char **attributes = nullptr, int32_t where = NodeMngr_LastChild);

// The supported alternative of an mc:AlternateContent: the shape element of its p14 choice, else that of
// its fallback; NULL when it has none.
NodeMngr_Node *supportedAlternative(NodeMngr_Node *alternateContent);

// The target slide's relationship set, made from a copy of the source slide's on first need.
long targetRels(SlideState &state, Opc_Rels **rels);
// The source slide's relationship set, opened on first need; NULL (0) when the slide has none.
long sourceRels(SlideState &state, Opc_Rels **rels);

// The text of the object's group written into the element (a shape element or a table cell), and for a
// graphic frame holding a table, the text of every cell into its a:tc.
long processText(SlideState &state, Edr_Object *group, NodeMngr_Node *element);
long processTable(SlideState &state, Edr_Object *group, NodeMngr_Node *table);

// The skeleton of a new element of the tag (p:pic, p:grpSp, p:contentPart, else p:sp; a converted SmartArt
// group in conversion mode) appended to the container for the object; NULL when a node could not be made.
NodeMngr_Node *createSkeleton(SlideState &state, Edr_Object *object, uint32_t tagId, bool conversion);

// After the text: the transform of the element to update, for a new p:sp its geometry and line ends, for a
// new element its picture, then fill and line. fresh tells that the element was made by createSkeleton.
long processShapeProperties(SlideState &state, Edr_Object *object, NodeMngr_Node *update, bool fresh);

// The highest numeric id of any cNvPr of the tree below node.
uint32_t highestShapeId(const NodeMngr_Node *node);

}  // namespace pptx_save
