// OpenDocument text packages: the package opened and imported by the ODT importer.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".odt");
  if (input.get() != nullptr) QzExercise_odt(ctx, input.release());
  return 0;
}
