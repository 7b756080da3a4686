// The tag-id node tree built by the node-tree parser, with source ranges.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QzExercise_nodeTree(data, size);
  return 0;
}
