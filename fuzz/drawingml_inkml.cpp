// An InkML part read through the inkMl node into an ink drawing: the input is the part, inside a small
// presentation package.
#include "fuzz_support.h"
#include "stored_zip.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::string package = qz_fuzz::xmlPackage(
      {{"ppt/ink/ink1.xml", std::string(reinterpret_cast<const char *>(data), size)}});
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".zip");
  if (input.get() != nullptr) QzExercise_drawingmlInk(ctx, input.get());
  return 0;
}
