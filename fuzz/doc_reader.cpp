// The DOC reader: a compound file's streams and information block, the piece table, the bin tables with
// their pages, the main text through the pieces and every paragraph and run looked up.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".doc");
  if (input.get() != nullptr) QzExercise_wordDocument(ctx, input.get(), nullptr);
  return 0;
}
