// The PNG decoder through the image framework: a synchronous image, its size (the dimension pass), a claim
// of its bitmaps (the decode pass) and one at half size.
#include "fuzz_support.h"
#include "image_engine.h"

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = qz_fuzz::engineWithImages();
  if (ctx == nullptr) return 0;
  qz_fuzz::InputFile input(ctx, data, size, ".png");
  if (input.get() == nullptr) return 0;
  // The size alone, through a dimension pass of its own.
  uint32_t width = 0, height = 0;
  int found = 0;
  if (input.url() != nullptr) Image_getInfoFromUrl(ctx, input.url(), &width, &height, &found);
  qz_fuzz::decodeAndClaim(ctx, input.release());
  return 0;
}
