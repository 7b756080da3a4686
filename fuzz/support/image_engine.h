// The exercise engine with the image subsystem started without workers, for the decoder fuzz targets.
#pragma once

#include "fuzz_support.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "properties/properties.h"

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

}  // namespace qz_fuzz
