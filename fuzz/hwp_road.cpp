// HWP documents through the whole conversion road of qzconvert: the document information, the section
// streams with their paragraphs, runs and controls, laid out and written as PDF.
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "hwp");
  return 0;
}
