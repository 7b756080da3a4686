// Comma-separated text through the whole conversion road of qzconvert: decoded, read as one table of text
// cells, laid out as grid pages and written as PDF.
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "csv");
  return 0;
}
