// The Word 2003 XML reader over the DOM of any document, whether or not it declares itself Word 2003.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".xml");
  if (input.get() != nullptr) QzExercise_xmlDocument(ctx, input.get(), true);
  return 0;
}
