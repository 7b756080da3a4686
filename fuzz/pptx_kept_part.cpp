// Kept XML parts of the presentation save: the input read as a slide part into a node tree, printed into a new
// package with its untouched ranges copied from the input, and printed as a string. A tree that parsed must
// print, and what it prints must be well-formed XML again.
#include <expat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fuzz_support.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "presentation/pptx_save.h"
#include "stored_zip.h"
#include "url/url.h"
#include "xml/nodemngr.h"

namespace {

constexpr const char16_t *kPart = u"/ppt/slides/slide1.xml";

// The printed part, read back from the package written to the file.
std::string readBack(WenaxContext *ctx, const Url *url) {
  std::string out;
  File *file = nullptr;
  uint32_t granted = 0;
  if (File_open(url, File_Flag_Read, &file, &granted, ctx) != 0) return out;
  Opc *package = nullptr;
  if (Opc_createFromFile(ctx, file, Opc_Flag_Read, &package) == 0) {
    Opc_Part *part = nullptr;
    if (Opc_Part_open(package, u"/out.xml", &part) == 0) {
      char buffer[4096];
      for (size_t got = 0; Opc_Part_read(part, buffer, sizeof buffer, &got) == 0 && got != 0;) out.append(buffer, got);
      Opc_Part_close(part);
    }
    Opc_destroy(package);
  }
  File_close(file);
  return out;
}

bool wellFormed(const std::string &text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return true;
  bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// Prints the tree into a package of its own in the process's directory; false when the printer wrote XML
// that does not parse.
bool printChecked(WenaxContext *ctx, Ooxml_Context *context, XMLParserData *data) {
  // The directory goes with the process.
  struct Directory {
    std::string path;
    Directory()
        : path((std::filesystem::temp_directory_path() / ("qz-pptx-kept-" + std::to_string(getpid()))).string()) {
      std::filesystem::create_directories(path);
    }
    ~Directory() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Directory directory;
  std::string path = directory.path + "/out.zip";
  Url *url = nullptr;
  if (Url_fromFilename(path.c_str(), &url, 0) != 0) return true;
  File *file = nullptr;
  uint32_t granted = 0;
  long err = File_open(url, File_Flag_Truncate, &file, &granted, ctx);
  Opc *package = nullptr;
  if (err == 0) err = Opc_createFromFile(ctx, file, Opc_Flag_Write, &package);
  long printed =
      err == 0 ? Ppml_Save_Xml_print(kPart, u"/out.xml", data->nodeManager.first, package, context, data->prefixTable)
               : -1;
  if (package != nullptr) Opc_destroy(package);
  if (file != nullptr) File_close(file);
  bool ok = true;
  // Every range of a parsed tree lies inside its part and every tag has a name: the print cannot fail but
  // when memory or the disk runs out.
  if (printed == Ppml_Err_SaveState) ok = false;
  if (printed == 0) ok = wellFormed(readBack(ctx, url));
  Url_destroy(url);
  std::remove(path.c_str());
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  std::string zip =
      qz_fuzz::xmlPackage({{"ppt/slides/slide1.xml", std::string(reinterpret_cast<const char *>(data), size)}});
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(zip.data()), zip.size(), ".zip");
  if (input.get() == nullptr) return 0;
  Ooxml_Context context{};
  context.context = ctx;
  if (Opc_createFromFile(ctx, input.get(), Opc_Flag_Read, &context.package) != 0) return 0;
  if (Ooxml_setTagNameDictionaries(context.dictionaries) == 0) {
    XMLParserData tree;
    long err = Ppml_Save_Xml_parsePart(kPart, &context, &tree);
    if (err == 0 && tree.nodeManager.first != nullptr) {
      if (!printChecked(ctx, &context, &tree)) std::abort();
      char16_t *text = nullptr;
      long e = Ppml_Save_Xml_toString(tree.nodeManager.first, &text, &context, tree.prefixTable);
      Pal_Mem_free(text);
      if (e == Ppml_Err_SaveState) std::abort();
    }
    XmlParser_destroyXMLParserData(&tree);
  }
  Ooxml_freeTagNameDictionaries(context.dictionaries);
  Opc_destroy(context.package);
  return 0;
}
