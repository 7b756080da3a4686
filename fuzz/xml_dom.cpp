// The XML agent's parse into a DOM and the DOM's walks.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".xml");
  if (input.get() != nullptr) QzExercise_xmlDocument(ctx, input.get(), false);
  return 0;
}
