// The BMP decoder through the image framework: the size query of a synchronous image, then one decode
// pass of its basic bitmaps, as a claim makes it.
#include "fuzz_support.h"

#include "image/bitmaps.h"
#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "pal/thread.h"
#include "properties/properties.h"

namespace {

// Pictures above this many decoded bytes are refused, which keeps every input quick.
constexpr uint32_t kMaxDecoded = 16u << 20;

WenaxContext *engineWithImages() {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return nullptr;
  if (ctx->image == nullptr) {
    Pal_Properties_setInt(ctx, ctx->properties, Image_MaxSizeKey, kMaxDecoded, 0);
    if (Image_initialise(ctx, nullptr, Image_Start_NoWorkers, 5) != 0) return nullptr;
    if (Image_Formats_initialise(ctx) != 0) return nullptr;
  }
  return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = engineWithImages();
  if (ctx == nullptr) return 0;
  qz_fuzz::InputFile input(ctx, data, size, ".bmp");
  if (input.get() == nullptr) return 0;
  Image *image = nullptr;
  if (Image_createFromFile(ctx, input.release(), nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise,
                           &image) != 0)
    return 0;
  Image_Info info{};
  Image_getInfo(image, &info, nullptr, nullptr);
  if (Image_Imdec *inst = Image_Handle_getImdec(image, 2)) {
    if (Image_Bitmaps *entry = Image_BitmapsList_find(ctx, &inst->bitmaps, Image_Key_Basic, 1)) {
      int outOfMemory = 0;
      Image_Internal_processFile(ctx, inst, &inst->failureKind, 0, 0, entry, 0, nullptr, 0, 0, &outOfMemory);
      inst->state = inst->finalState;
      Image_Bitmaps_lose(ctx, entry, 1);
    }
    Pal_Thread_doMutexUnlock(&inst->mutex);
  }
  Image_destroy(image);
  return 0;
}
