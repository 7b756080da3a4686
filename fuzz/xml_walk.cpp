// The streaming XML walker, fed in chunks whose size the first byte chooses.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = size_t(data[0]) + 1;
  QzExercise_xmlWalk(data + 1, size - 1, chunk);
  return 0;
}
