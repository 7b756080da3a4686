// The preview of an embedded OLE object on a slide: the legacy VML shape whose id is the object's "spid",
// read from the slide's VML drawing part and drawn into a new group under the object's shape group.
#include "presentation/presentationml.h"

#include "edr/edr.h"
#include "edr/primitives.h"
#include "ooxml/ooxml_context.h"
#include "ooxml/ooxml_parser.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "vml/vml_info.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"

#include <cstring>

namespace {

constexpr long kNoMemory = 1;
// The error of a part the package lacks: an absent VML drawing or relationships part draws nothing.
constexpr long kNoSuchPart = Opc_Err_NoSuchPart;

// The user data of one VML part's parse.
struct OleParse {
  Ooxml_Context *ooxml;
  Vml_Info *reader;
  char **prefixes;  // Ooxml_NamespaceCount entries
  long stop;        // 0 while reading goes on
};

void XMLCALL startElementHandler(void *data, const char *name, const char **attributes) {
  auto *record = static_cast<OleParse *>(data);
  if (record->stop != 0) return;
  if (Ooxml_processXmlns(nullptr, record->prefixes, attributes, 0) == 0) {
    record->stop = kNoMemory;
    return;
  }
  Ooxml_TagId tag = Ooxml_getTagId(name, record->prefixes, record->ooxml->dictionaries);
  record->stop = Vml_startElement(record->reader, tag, name, attributes);
}

void XMLCALL endElementHandler(void *data, const char *) {
  auto *record = static_cast<OleParse *>(data);
  if (record->stop != 0) return;
  record->stop = Vml_endElement(record->reader);
}

void XMLCALL characterDataHandler(void *data, const char *text, int length) {
  auto *record = static_cast<OleParse *>(data);
  if (record->stop != 0) return;
  record->stop = Vml_characterData(record->reader, text, length);
}

// The parser's error monitor: the stop code.
long getTranslationError(void *data) { return static_cast<OleParse *>(data)->stop; }

// One VML part run through the reader: the parse's result.
long parsePart(Ooxml_Context *ooxml, Vml_Info *reader, char **prefixes, const char16_t *partName) {
  OleParse record{ooxml, reader, prefixes, 0};
  XML_Parser parser = nullptr;
  long err = Ooxml_Parser_create(&record, nullptr, &parser);
  if (err != 0) return err;
  XML_SetElementHandler(parser, startElementHandler, endElementHandler);
  XML_SetCharacterDataHandler(parser, characterDataHandler);
  err = Ooxml_Parser_parse(ooxml->package, parser, partName, getTranslationError);
  Ooxml_Parser_destroy(parser);
  return err;
}

}  // namespace

long Ppml_OLE_OD_processOleObject(Ooxml_Context *ooxml, Edr_Object *shapeGroup, const char *spid,
                                  const char16_t *vmlPartName) {
  if (ooxml == nullptr || shapeGroup == nullptr || spid == nullptr || vmlPartName == nullptr)
    return Ppml_Err_BadArgument;
  Edr *doc = ooxml->document;
  auto **prefixes = static_cast<char **>(Pal_Mem_calloc(Ooxml_NamespaceCount, sizeof(char *)));
  if (prefixes == nullptr) return kNoMemory;
  Vml_Info *reader = nullptr;
  long err = Vml_Info_create(ooxml->context, doc, prefixes, &reader);
  if (err == 0) err = Vml_startObject(reader);
  if (err == 0) err = parsePart(ooxml, reader, prefixes, vmlPartName);
  Opc_Rels *rels = nullptr;
  if (err == 0) err = Opc_Rels_open(ooxml->package, vmlPartName, &rels);
  Edr_Object *group = nullptr;
  if (err == 0) err = Edr_Primitive_group(doc, shapeGroup, 2, 0, &group);
  if (err == 0) err = Vml_emitShape(reader, group, ooxml->package, rels, spid);
  Edr_Obj_releaseHandle(doc, group);
  if (rels != nullptr) Opc_Rels_close(rels);
  Vml_Info_destroy(reader);
  Ooxml_clearPrefixTable(prefixes);
  Pal_Mem_free(prefixes);
  return err == kNoSuchPart ? 0 : err;
}

long Ppml_Ole_processObject(Ooxml_Context *ooxml, const NodeMngr_Node *node, Edr_Object *parentGroup, void *,
                            const char16_t *vmlPartName) {
  if (node == nullptr || node->tagId != Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "oleObj")) return 0;
  const char *spid = nullptr;
  for (uint32_t i = 0; i < node->attributeCount && node->attributes != nullptr; i++) {
    const char *name = node->attributes[2 * i];
    if (name != nullptr && std::strcmp(name, "spid") == 0) spid = node->attributes[2 * i + 1];
  }
  if (spid == nullptr) return 0;
  return Ppml_OLE_OD_processOleObject(ooxml, parentGroup, spid, vmlPartName);
}
