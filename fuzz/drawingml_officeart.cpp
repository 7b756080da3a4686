// A slide part read into node trees and taken through the bridge to Office Art: the gradient fills of its
// shape-property elements read into gradient descriptions, and its text bodies drawn as the text boxes of
// rounded rectangles. The input is the slide's XML, inside a small package with a theme for scheme colours.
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
  if (file.get() != nullptr) QzExercise_drawingmlOfficeArt(ctx, file.get());
  return 0;
}
