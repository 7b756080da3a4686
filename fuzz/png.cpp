// The PNG decoder through the image framework: a synchronous image, its size (the dimension pass), a claim
// of its bitmaps (the decode pass) and one at half size.
#include "fuzz_support.h"
#include "image_engine.h"

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = qz_fuzz::engineWithImages();
  if (ctx == nullptr) return 0;
  qz_fuzz::sizeThenDecode(ctx, data, size, ".png");
  return 0;
}
