// OPC packages: content types, relationships, the main part, every part read and its XML walked.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".docx");
  if (input.get() != nullptr) QzExercise_package(ctx, input.get());
  return 0;
}
