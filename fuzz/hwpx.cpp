// A whole HWPX package: the input opened as a ".hwpx" file and imported through the agent's road (version and
// settings pre-passes, manifest, spine and the header and section parts) into a new document.
#include "hwpx_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::importHwpx(QzExercise_engine(), data, size);
  return 0;
}
