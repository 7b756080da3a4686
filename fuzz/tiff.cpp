// The TIFF decoder through the image framework: the size alone through a dimension pass of its own, then a
// synchronous image (whose creation decodes it) and claims of its bitmaps at full and half size.
#include "fuzz_support.h"
#include "image_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = qz_fuzz::engineWithImages();
  if (ctx == nullptr) return 0;
  qz_fuzz::sizeThenDecode(ctx, data, size, ".tif");
  return 0;
}
