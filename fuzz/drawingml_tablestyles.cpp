// A presentation's table styles part streamed through the tableStyles node of the shared DrawingML block,
// each style packed as the presentation packs it: the input is the part's XML, inside a small package.
#include "fuzz_support.h"
#include "stored_zip.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::string package = qz_fuzz::xmlPackage(
      {{"ppt/tableStyles.xml", std::string(reinterpret_cast<const char *>(data), size)}});
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".zip");
  if (input.get() != nullptr) QzExercise_drawingmlTableStyles(ctx, input.get());
  return 0;
}
