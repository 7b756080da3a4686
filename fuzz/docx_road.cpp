// Word-processing packages through the whole conversion road of qzconvert.
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "docx");
  return 0;
}
