// A slide part fed element by element into autoshape drawing contexts, as an importer feeds them, and drawn
// by the autoshape draw path: every shape, picture, connector, group and graphic frame of its shape tree
// alone, then the first shapes together as the contexts of one shape. The input is the slide's XML, inside a
// small package with a theme for scheme colours.
#include "drawingml_theme.h"
#include "fuzz_support.h"
#include "stored_zip.h"

#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::vector<std::pair<std::string, std::string>> members = {
      {"ppt/slides/slide1.xml", std::string(reinterpret_cast<const char *>(data), size)},
      {"ppt/theme/theme1.xml", qz_fuzz::kDrawingmlTheme}};
  std::string package = qz_fuzz::xmlPackage(members);
  qz_fuzz::InputFile file(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".zip");
  if (file.get() != nullptr) QzExercise_drawingmlAutoShapes(ctx, file.get());
  return 0;
}
