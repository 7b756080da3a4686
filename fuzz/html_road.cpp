// HTML pages through the whole conversion road of qzconvert: decoded, tokenised, styled by their sheets and
// attributes, laid out with their tables, lists, images and forms, and written as PDF.
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "html");
  return 0;
}
