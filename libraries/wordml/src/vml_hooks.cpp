// The VML reader behind the importer's VML operations: one reader per document part, fed the VML elements
// of the part's pictures and backgrounds and asked to draw each picture's shapes into its group.
#include "wordml/hooks.h"
#include "wordml/parse_state.h"

#include "vml/vml_info.h"

namespace {

Vml_Info *readerOf(void *vml) { return static_cast<Vml_Info *>(vml); }

long create(WordmlInfo *info, void **vml) {
  if (info == nullptr || vml == nullptr) return Wordml_Err_BadArgument;
  Vml_Info *reader = nullptr;
  // The prefixes come with each element, from the parse that reads it.
  long err = Vml_Info_create(info->context, info->document, nullptr, &reader);
  *vml = reader;
  return err;
}

void destroy(void *vml) { Vml_Info_destroy(readerOf(vml)); }

long setTextbox(void *vml, Edr_Object *group) { return Vml_setTextboxHandle(readerOf(vml), group); }

long startObject(void *vml) { return Vml_startObject(readerOf(vml)); }

void set(void *vml, Opc *package, Opc_Rels *relationships, Edr_StyleRule *sectionRule, char **prefixes) {
  Vml_Info *reader = readerOf(vml);
  if (reader == nullptr) return;
  Vml_Info_set(reader, package, relationships, sectionRule);
  reader->prefixes = prefixes;
}

long startElement(void *vml, uint32_t tagId, const char *name, const char **attributes) {
  return Vml_startElement(readerOf(vml), tagId, name, attributes);
}

long endElement(void *vml) { return Vml_endElement(readerOf(vml)); }

long emitShape(void *vml, Edr_Object *group, Opc *package, Opc_Rels *relationships) {
  return Vml_emitShape(readerOf(vml), group, package, relationships, nullptr);
}

}  // namespace

void Wordml_Vml_fillHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  hooks->vmlCreate = create;
  hooks->vmlDestroy = destroy;
  hooks->vmlSetTextboxHandle = setTextbox;
  hooks->vmlStartObject = startObject;
  hooks->vmlSet = set;
  hooks->vmlStartElement = startElement;
  hooks->vmlEndElement = endElement;
  hooks->vmlEmitShape = emitShape;
}
