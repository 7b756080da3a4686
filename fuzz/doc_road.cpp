// Word binary documents through the whole conversion road of qzconvert: the model built from every
// section, its headers and footers, paragraphs, runs, fields and links, laid out and written as PDF.
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "doc");
  return 0;
}
