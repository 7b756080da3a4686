// The exercise engine with the image subsystem started without workers, for the decoder fuzz targets.
#pragma once

#include "fuzz_support.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "properties/properties.h"
#include "wasp/bitmap.h"

#include <cstdint>

namespace qz_fuzz {

// Pictures above this many decoded bytes are refused, which keeps every input quick.
inline constexpr uint32_t kMaxDecodedImageBytes = 16u << 20;

inline WenaxContext *engineWithImages() {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return nullptr;
  if (ctx->image == nullptr) {
    Pal_Properties_setInt(ctx, ctx->properties, Image_MaxSizeKey, kMaxDecodedImageBytes, 0);
    if (Image_initialise(ctx, nullptr, Image_Start_NoWorkers, 5) != 0) return nullptr;
    if (Image_Formats_initialise(ctx) != 0) return nullptr;
  }
  return ctx;
}

// A synchronous image of the file (taken over), its bitmaps claimed whole and at half size, then destroyed.
inline void decodeAndClaim(WenaxContext *ctx, File *file) {
  Image *image = nullptr;
  if (Image_createFromFile(ctx, file, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise,
                           &image) != 0)
    return;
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
}

// The input as a file of the extension: its size alone through a dimension pass of its own, then
// decodeAndClaim.
inline void sizeThenDecode(WenaxContext *ctx, const uint8_t *data, size_t size, const char *extension) {
  InputFile input(ctx, data, size, extension);
  if (input.get() == nullptr) return;
  uint32_t width = 0, height = 0;
  int found = 0;
  if (input.url() != nullptr) Image_getInfoFromUrl(ctx, input.url(), &width, &height, &found);
  decodeAndClaim(ctx, input.release());
}

}  // namespace qz_fuzz
