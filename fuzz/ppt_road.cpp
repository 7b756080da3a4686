// PowerPoint 97-2003 presentations through the whole conversion road of qzconvert: the user edits and the
// persist directory, the document walk, masters and slides with their drawings and texts, laid out and
// written as PDF; then saved as PPT again, the new file's single user edit read back in its turn.
#include "road.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, "ppt");
  qz_fuzz::convertBytes(data, size, "ppt", true, true);
  return 0;
}
