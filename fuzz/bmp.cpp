// The BMP decoder through the image framework: a synchronous image (whose creation decodes it), its size,
// and claims of its bitmaps at full and half size.
#include "fuzz_support.h"
#include "image_engine.h"

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = qz_fuzz::engineWithImages();
  if (ctx == nullptr) return 0;
  qz_fuzz::InputFile input(ctx, data, size, ".bmp");
  if (input.get() == nullptr) return 0;
  qz_fuzz::decodeAndClaim(ctx, input.release());
  return 0;
}
