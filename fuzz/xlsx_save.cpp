// Spreadsheet packages loaded through the library and saved as packages again: the save reads the source
// package's workbook part and relationships, rewrites the workbook, shared strings and styles, echoes the
// worksheets with the grids' cells, the comments and legacy drawings at their comments' cells, the tables,
// pivot tables and charts at their current ranges, and copies the rest.
#include "package_mutator.h"
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "xlsx", true);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
  return qz_fuzz::mutatePackage(data, size, maxSize, seed);
}
