// A slide part streamed through the group node of the shared DrawingML block: the input is the part's XML,
// inside a small package.
#include "fuzz_support.h"
#include "stored_zip.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::string package = qz_fuzz::xmlPackage(
      {{"ppt/slides/slide1.xml", std::string(reinterpret_cast<const char *>(data), size)}});
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".zip");
  if (input.get() != nullptr) QzExercise_drawingmlSlide(ctx, input.get(), false);
  return 0;
}
