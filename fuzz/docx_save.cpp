// Word-processing packages loaded through the library and saved as packages again: the save reopens the
// source package, walks the model through the paragraph, run, field, section, note, header and numbering
// writers, and copies the parts it does not own.
#include "package_mutator.h"
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "docx", true);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
  return qz_fuzz::mutatePackage(data, size, maxSize, seed);
}
