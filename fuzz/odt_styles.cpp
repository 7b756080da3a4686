// ODT styles parts: the input as "/styles.xml" of a package whose content uses its styles, imported by the
// ODT importer (the styles node, the property parsers, the page layouts and the master pages' headers).
#include "fuzz_support.h"
#include "stored_zip.h"

#include <string>

namespace {

constexpr const char *kContent =
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
    "<text:p text:style-name=\"Standard\">a<text:span text:style-name=\"T1\">b</text:span></text:p>"
    "<text:h text:style-name=\"Heading_20_1\">c</text:h><text:p text:style-name=\"P1\">d</text:p>"
    "</office:text></office:body></office:document-content>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::string package = qz_fuzz::storedZip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                            {"content.xml", kContent},
                                            {"styles.xml", std::string(reinterpret_cast<const char *>(data), size)}});
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".odt");
  if (input.get() != nullptr) QzExercise_odt(ctx, input.release());
  return 0;
}
