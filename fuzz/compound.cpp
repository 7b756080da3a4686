// Compound files: opened, every storage walked, every stream read.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".doc");
  if (input.get() != nullptr) QzExercise_compound(ctx, input.get());
  return 0;
}
