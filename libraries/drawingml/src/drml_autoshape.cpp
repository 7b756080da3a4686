// The autoshape drawing context: made for a drawing of an importer, with its own node-tree parser data that
// carries a copy of the importer's namespace prefixes and watches the transforms of the drawing, the group it
// draws into and the drawing's bounding box.
#include "drawingml/drml_autoshape.h"

#include "edr/edr.h"
#include "ooxml/ooxml_context.h"
#include "pal/autoarray.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "xml/ooxml_tags.h"

#include <cstdio>

namespace {

constexpr long kNoMemory = 1;
constexpr long kNullArgument = 16;

// The transforms a drawing is moved by.
bool watchTransforms(XMLParserData &data) {
  const Ooxml_TagId tags[] = {Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetDrawing, "xfrm"),
                              Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "xfrm")};
  for (Ooxml_TagId tag : tags)
    if (tag != Ooxml_TagId_None && !AutoArray_add(&data.watchedTagIds, tag)) return false;
  return true;
}

bool copyPrefixes(char *const *from, char **to) {
  for (uint32_t i = 0; i < Ooxml_NamespaceCount; ++i) {
    if (from[i] == nullptr) continue;
    to[i] = Ustring_strdup(from[i]);
    if (to[i] == nullptr) return false;
  }
  return true;
}

Edr *documentOf(const Drawingml_AutoShape *context) {
  return context->ooxmlContext != nullptr ? context->ooxmlContext->document : nullptr;
}

}  // namespace

int Drawingml_AutoShape_createContext(Drawingml_AutoShape **context, Ooxml_Context *ooxmlContext,
                                      const XMLParserData *source, Edr_StyleSheet *styleSheet, Edr_Object *group,
                                      void *theme) {
  if (context == nullptr) return 0;
  *context = nullptr;
  if (ooxmlContext == nullptr || source == nullptr || group == nullptr) return 0;
  auto *made = static_cast<Drawingml_AutoShape *>(Pal_Mem_calloc(1, sizeof(Drawingml_AutoShape)));
  if (made == nullptr) return 0;
  made->ooxmlContext = ooxmlContext;
  made->styleSheet = styleSheet;
  made->theme = theme;
  const Ooxml_TagNameList *dictionaries =
      source->dictionaries != nullptr ? source->dictionaries : ooxmlContext->dictionaries;
  if (!XmlParser_createParserData(&made->parserData, dictionaries) || !watchTransforms(made->parserData) ||
      !copyPrefixes(source->prefixTable, made->parserData.prefixTable) ||
      Drawingml_AutoShape_setEdrGroup(made, group) != 0) {
    Drawingml_AutoShape_destroyContext(made);
    return 0;
  }
  *context = made;
  return 1;
}

void Drawingml_AutoShape_destroyContext(Drawingml_AutoShape *context) {
  if (context == nullptr) return;
  XmlParser_destroyXMLParserData(&context->parserData);
  if (context->group != nullptr) Edr_Obj_releaseHandle(documentOf(context), context->group);
  Pal_Mem_free(context->box);
  Pal_Mem_free(context);
}

long Drawingml_AutoShape_setBoundingBox(Drawingml_AutoShape *context, const BoundingBox *box) {
  if (context == nullptr || box == nullptr) return kNullArgument;
  if (context->box == nullptr) {
    context->box = static_cast<BoundingBox *>(Pal_Mem_malloc(sizeof(BoundingBox)));
    if (context->box == nullptr) return kNoMemory;
  }
  *context->box = *box;
  return 0;
}

long Drawingml_AutoShape_setEdrGroup(Drawingml_AutoShape *context, Edr_Object *group) {
  if (context == nullptr || group == nullptr) return Drawingml_AutoShape_Err_BadArgument;
  Edr *document = documentOf(context);
  Edr_Object *claimed = nullptr;
  if (long err = Edr_Obj_claimHandle(document, group, &claimed); err != 0) return err;
  if (context->group != nullptr) Edr_Obj_releaseHandle(document, context->group);
  context->group = claimed;
  return 0;
}

// ---- Feeding ----------------------------------------------------------------------------------------------

long Drawingml_AutoShape_createDefaultShape(Drawingml_AutoShape **context, Ooxml_Context *ooxmlContext,
                                            const XMLParserData *source, Edr_StyleSheet *styleSheet,
                                            Edr_Object *group) {
  if (!Drawingml_AutoShape_createContext(context, ooxmlContext, source, styleSheet, group, nullptr)) return kNoMemory;
  Drawingml_AutoShape *made = *context;
  const char *none[] = {nullptr};
  const char *rect[] = {"prst", "rect", nullptr};
  long err = Drawingml_AutoShape_addStartElement(made, "p:sp", none);
  if (err == 0) err = Drawingml_AutoShape_addStartElement(made, "p:spPr", none);
  if (err == 0) err = Drawingml_AutoShape_addStartElement(made, "a:prstGeom", rect);
  for (int i = 0; i < 3 && err == 0; ++i) err = Drawingml_AutoShape_addEndElement(made);
  if (err == 0) Drawingml_AutoShape_setDataComplete(made);
  if (err != 0) {
    Drawingml_AutoShape_destroyContext(made);
    *context = nullptr;
  }
  return err;
}

long Drawingml_AutoShape_addStartElement(Drawingml_AutoShape *context, const char *name, const char **attributes) {
  if (context == nullptr || name == nullptr) return Drawingml_AutoShape_Err_BadArgument;
  if (context->state == Drawingml_AutoShape_Complete) return Drawingml_AutoShape_Err_OutOfOrder;
  context->state = Drawingml_AutoShape_Receiving;
  const char *none[] = {nullptr};
  XmlParser_parserElementStart(&context->parserData, name, attributes != nullptr ? attributes : none);
  return context->parserData.error;
}

long Drawingml_AutoShape_addEndElement(Drawingml_AutoShape *context) {
  if (context == nullptr) return Drawingml_AutoShape_Err_BadArgument;
  if (context->state != Drawingml_AutoShape_Receiving) return Drawingml_AutoShape_Err_OutOfOrder;
  XmlParser_parserElementEnd(&context->parserData, nullptr);
  return context->parserData.error;
}

long Drawingml_AutoShape_addCharacterData(Drawingml_AutoShape *context, const char *text, int32_t length) {
  if (context == nullptr) return Drawingml_AutoShape_Err_BadArgument;
  XmlParser_parserCharacterDataHandler(&context->parserData, text, length);
  return context->parserData.error;
}

int Drawingml_AutoShape_setDataComplete(Drawingml_AutoShape *context) {
  if (context == nullptr || context->state != Drawingml_AutoShape_Receiving) return 0;
  context->state = Drawingml_AutoShape_Complete;
  return 1;
}

NodeMngr_Node *Drawingml_AutoShape_root(const Drawingml_AutoShape *context) {
  return context != nullptr ? context->parserData.nodeManager.first : nullptr;
}

// ---- Setters ----------------------------------------------------------------------------------------------

long Drawingml_AutoShape_addTheme(Drawingml_AutoShape *context, void *theme) {
  if (context == nullptr || theme == nullptr) return Drawingml_AutoShape_Err_BadArgument;
  context->theme = theme;
  return 0;
}

long Drawingml_AutoShape_setPageNumber(Drawingml_AutoShape *context, int32_t number) {
  if (context == nullptr || number == 0) return Drawingml_AutoShape_Err_BadArgument;
  context->pageNumber = number;
  return 0;
}

long Drawingml_AutoShape_setStyleId(Drawingml_AutoShape *context, const char *name) {
  if (context == nullptr) return Drawingml_AutoShape_Err_BadArgument;
  context->styleAtom = 0;
  if (name == nullptr || *name == 0) return 0;
  Edr *document = documentOf(context);
  if (document == nullptr) return Drawingml_AutoShape_Err_BadArgument;
  uint32_t atom = 0;
  if (long err = Edr_Dict_addCharString(document, name, &atom); err != 0) return err;
  context->styleAtom = atom;
  return 0;
}

namespace {

// EMU of a 16.16 inch value, truncated toward zero, as decimal text.
bool writeEmu(NodeMngr_Node *node, const char *name, int32_t value) {
  char text[16];
  const int64_t emu = int64_t{value} * 914400 / 65536;
  snprintf(text, sizeof text, "%d", static_cast<int32_t>(emu));
  return NodeMngr_nodeAddAttribute(node, name, text) != 0;
}

// Whether a transform belongs to a spreadsheet-drawing group: its parent is one, or it lies inside one other
// than by the root group's own group properties.
bool inSpreadsheetGroup(const NodeMngr_Node *xfrm, const NodeMngr_Node *root) {
  const Ooxml_TagId grpSp = Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetDrawing, "grpSp");
  const Ooxml_TagId grpSpPr = Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetDrawing, "grpSpPr");
  if (xfrm->parent != nullptr && xfrm->parent->tagId == grpSp) return true;
  for (const NodeMngr_Node *up = xfrm->parent; up != nullptr; up = up->parent) {
    if (up->tagId != grpSp) continue;
    const bool rootsOwn = up == root && xfrm->parent != nullptr && xfrm->parent->tagId == grpSpPr &&
                          xfrm->parent->parent == root;
    if (!rootsOwn) return true;
  }
  return false;
}

}  // namespace

long Drawingml_AutoShape_setXfrm(Drawingml_AutoShape *context, const BoundingBox *rectangle) {
  if (context == nullptr || rectangle == nullptr) return Drawingml_AutoShape_Err_BadArgument;
  const Ooxml_TagId off = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "off");
  const Ooxml_TagId ext = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "ext");
  const NodeMngr_Node *root = Drawingml_AutoShape_root(context);
  const AutoArray &nodes = context->parserData.collectedNodes;
  for (uint32_t i = 0; i < nodes.count; ++i) {
    auto *xfrm = reinterpret_cast<NodeMngr_Node *>(static_cast<uintptr_t>(nodes.storage[i]));
    if (xfrm == nullptr || inSpreadsheetGroup(xfrm, root)) continue;
    if (NodeMngr_Node *o = NodeMngr_findChildNode(xfrm, off)) {
      if (!writeEmu(o, "x", rectangle->x0) || !writeEmu(o, "y", rectangle->y0)) return kNoMemory;
    }
    if (NodeMngr_Node *e = NodeMngr_findChildNode(xfrm, ext)) {
      if (!writeEmu(e, "cx", rectangle->x1 - rectangle->x0) || !writeEmu(e, "cy", rectangle->y1 - rectangle->y0))
        return kNoMemory;
    }
  }
  return 0;
}

long Drawingml_AutoShape_registerServiceHandler(Drawingml_AutoShape *context, int32_t index, void *function,
                                                void *user) {
  if (context == nullptr || index < 0 || index > 1) return Drawingml_AutoShape_Err_BadArgument;
  context->handlers[index] = {function, user};
  return 0;
}

void Drawingml_AutoShape_destroyContextArray(AutoArray *contexts) {
  if (contexts == nullptr) return;
  for (uint32_t i = 0; i < contexts->count; ++i)
    Drawingml_AutoShape_destroyContext(reinterpret_cast<Drawingml_AutoShape *>(static_cast<uintptr_t>(contexts->storage[i])));
  AutoArray_finalise(contexts);
}

const char *Drawingml_AutoShape_getDrawingType(Drawingml_AutoShape *const *contexts, int32_t count) {
  if (contexts == nullptr) return nullptr;
  const Ooxml_TagId graphicData = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "graphicData");
  for (int32_t i = 0; i < count; ++i) {
    NodeMngr_Node *root = Drawingml_AutoShape_root(contexts[i]);
    if (root == nullptr) continue;
    for (NodeMngr_Node *n = root->next; n != nullptr && NodeMngr_isDescendantNode(root, n); n = n->next)
      if (n->tagId == graphicData) return NodeMngr_findXmlAttrValue("uri", n);
  }
  return nullptr;
}
