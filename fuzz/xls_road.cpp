// XLS workbooks through the whole conversion road of qzconvert: the compound file, the workbook's globals
// and every sheet's records, laid out as grid pages and written as PDF.
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "xls");
  return 0;
}
