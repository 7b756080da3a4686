// Streaming an OPC part through an OOXML reader's parser.
#include "ooxml/ooxml_parser.h"

#include "package/opc.h"
#include "pal/mem.h"

namespace {

constexpr size_t kChunk = 1024;

}  // namespace

long Ooxml_Parser_parse(Opc *package, XML_Parser parser, const char16_t *partName, Ooxml_Parser_CheckFn check) {
  if (package == nullptr || parser == nullptr || partName == nullptr) return Ooxml_Err_BadArgument;
  pal::MemPtr<char> buffer(static_cast<char *>(Pal_Mem_malloc(kChunk)));
  if (!buffer) return Ooxml_Err_NoMemory;
  Opc_Part *part = nullptr;
  long err = Opc_Part_open(package, partName, &part);
  if (err != 0) return err;
  for (;;) {
    size_t count = 0;
    err = Opc_Part_read(part, buffer.get(), kChunk, &count);
    if (err != 0) break;
    bool final = count < kChunk;
    if (XML_Parse(parser, buffer.get(), static_cast<int>(count), final) != XML_STATUS_OK) {
      // A reader whose handler stopped the parse has recorded why; that says more than the parser can.
      err = check != nullptr ? check(XML_GetUserData(parser)) : 0;
      if (err == 0) err = XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY ? Ooxml_Err_NoMemory : Ooxml_Err_Malformed;
      break;
    }
    if (check != nullptr) {
      err = check(XML_GetUserData(parser));
      if (err != 0) break;
    }
    if (final) break;
  }
  Opc_Part_close(part);
  return err;
}
