// Encoding detection, and conversion from every encoding (UTF-8, UTF-16, every code table) and back.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QzExercise_encodings(QzExercise_engine(), data, size);
  return 0;
}
