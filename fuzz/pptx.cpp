// Presentation packages: the package opened and imported by the PresentationML importer.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".pptx");
  if (input.get() != nullptr) QzExercise_presentationml(ctx, input.release());
  return 0;
}
