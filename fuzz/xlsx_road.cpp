// Spreadsheet packages through the whole conversion road of qzconvert: the workbook, styles, shared strings
// and every sheet with its cells, formulas and drawings, laid out as grid pages and written as PDF.
#include "package_mutator.h"
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "xlsx");
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
  return qz_fuzz::mutatePackage(data, size, maxSize, seed);
}
