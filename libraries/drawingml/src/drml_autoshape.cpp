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
