// ZIP archives: opened, listed, every member read.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".zip");
  if (input.get() != nullptr) QzExercise_zip(ctx, input.get());
  return 0;
}
