// A slide part read into node trees and converted by the tree-based text reader and table builder: the input
// is the slide's XML, then optionally a NUL byte and the table styles part's XML, inside a small package with
// a theme whose style lists the table styles refer to.
#include "drawingml_theme.h"
#include "fuzz_support.h"
#include "stored_zip.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t split = input.find('\0');
  std::vector<std::pair<std::string, std::string>> members = {{"ppt/slides/slide1.xml", input.substr(0, split)},
                                                              {"ppt/theme/theme1.xml", qz_fuzz::kDrawingmlTheme}};
  if (split != std::string::npos) members.push_back({"ppt/tableStyles.xml", input.substr(split + 1)});
  std::string package = qz_fuzz::xmlPackage(members);
  qz_fuzz::InputFile file(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".zip");
  if (file.get() != nullptr) QzExercise_drawingmlTrees(ctx, file.get());
  return 0;
}
