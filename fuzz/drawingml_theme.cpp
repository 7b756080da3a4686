// A theme part read by both theme readers, the tree-based one and the theme node of the DrawingML block: the
// input is the document's theme part, inside a small package whose main part names it.
#include "fuzz_support.h"
#include "stored_zip.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  const std::string relationships =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::string package = qz_fuzz::xmlPackage(
      {{"_rels/.rels", relationships + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
       {"word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"},
       {"word/_rels/document.xml.rels", relationships + "theme\" Target=\"theme/theme1.xml\"/></Relationships>"},
       {"word/theme/theme1.xml", std::string(reinterpret_cast<const char *>(data), size)}});
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".zip");
  if (input.get() != nullptr) QzExercise_drawingmlTheme(ctx, input.get());
  return 0;
}
