// Presentation packages loaded through the library and saved as packages again: each slide's shape elements
// are cut out of its shape tree and taken back by the model objects they came from, with their paragraphs,
// runs, bullets, links and table cells written anew; the other parts are copied.
#include "package_mutator.h"
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "pptx", true, true);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
  return qz_fuzz::mutatePackage(data, size, maxSize, seed);
}
