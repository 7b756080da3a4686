// The JPEG decoder through the image framework: a synchronous image, its size (the dimension pass), a claim
// of its bitmaps (the decode pass) and one at half size; with partial decoding on for half of the inputs,
// chosen by the last byte, so that deep scales and kept decompressors are reached too; and the same bytes
// through the decoder from memory.
#include "fuzz_support.h"
#include "image_engine.h"

#include "image/encode.h"
#include "image/image.h"
#include "image/jpeg.h"
#include "wasp/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = qz_fuzz::engineWithImages();
  if (ctx == nullptr) return 0;
  // Coefficients of multi-scan pictures stay within the bound of the decoded pictures.
  Pal_Properties_setInt(ctx, ctx->properties, Jpeg_MaxMemoryKey, qz_fuzz::kMaxDecodedImageBytes, 0);
  Pal_Properties_setInt(ctx, ctx->properties, Jpeg_PartialDecodeKey, size > 0 && (data[size - 1] & 1) != 0, 0);
  qz_fuzz::sizeThenDecode(ctx, data, size, ".jpg");
  Wasp_Bitmap *bitmap = nullptr;
  if (Jpeg_toBitmap(data, size, &bitmap) == 0) Wasp_Bitmap_destroy(bitmap);
  return 0;
}
