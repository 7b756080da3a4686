// The BMP decoder through the image framework: a synchronous image (whose creation decodes it), its size,
// and claims of its bitmaps at full and half size.
#include "fuzz_support.h"
#include "image_engine.h"

#include "image/bitmaps.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "wasp/bitmap.h"
#include "properties/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = qz_fuzz::engineWithImages();
  if (ctx == nullptr) return 0;
  qz_fuzz::InputFile input(ctx, data, size, ".bmp");
  if (input.get() == nullptr) return 0;
  Image *image = nullptr;
  if (Image_createFromFile(ctx, input.release(), nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise,
                           &image) != 0)
    return 0;
  Image_Info info{};
  Image_getInfo(image, &info, nullptr, nullptr);
  // The creation decoded the basic bitmaps already; a claim of half the size derives them.
  Image_LevelRange range{0, 0, 0};
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  Image_Claim *claim = nullptr;
  if (Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, &range, nullptr, 0, nullptr, &colour, &alpha, nullptr,
                  &claim) == 0)
    Image_release(nullptr, claim);
  if (info.width > 1 && info.height > 1 && info.width < 4096 && info.height < 4096) {
    Image_Request half{(info.width + 1) / 2, (info.height + 1) / 2, 0,
                       {0, 0, static_cast<int32_t>((info.width + 1) / 2), static_cast<int32_t>((info.height + 1) / 2)}};
    if (Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, &half, &colour, &alpha, nullptr,
                    &claim) == 0)
      Image_release(nullptr, claim);
  }
  Image_destroy(image);
  return 0;
}
