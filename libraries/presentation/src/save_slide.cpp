// One slide part of the PPTX save, and the shape indexes that tie the model's shapes to the slide parts.
#include "presentation/pptx_save.h"

#include "presentation/presentationml.h"

#include "xml/nodemngr.h"

#include <cstring>

namespace {

constexpr long kBadArgument = 16;

}  // namespace

long Pptx_Save_Slide_process(Ooxml_Context *context, Opc *targetPackage, const char16_t *sourceName,
                             const char16_t *targetName, Edr_Object *, uint32_t, uint32_t, Ppml_List **, int32_t *,
                             ArrayListPtr *, int32_t *) {
  if (context == nullptr || targetPackage == nullptr || sourceName == nullptr) return kBadArgument;
  // The slide's tree goes back as it was read: shapes are not written from the model yet.
  XMLParserData data;
  std::memset(&data, 0, sizeof data);
  long err = Ppml_Save_Xml_parsePart(sourceName, context, &data);
  if (err == 0)
    err = Ppml_Save_Xml_print(sourceName, targetName, data.nodeManager.first, targetPackage, context, data.prefixTable);
  XmlParser_destroyXMLParserData(&data);
  return err;
}

long Pptx_Save_Slide_assignIndexes(Edr *, Edr_Object *) { return 0; }
