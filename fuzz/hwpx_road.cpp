// HWPX packages through the whole conversion road of qzconvert: the manifest and spine, the header with its
// styles and each section with its paragraphs, tables and drawings, laid out and written as PDF.
#include "package_mutator.h"
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "hwpx");
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
  return qz_fuzz::mutatePackage(data, size, maxSize, seed);
}
