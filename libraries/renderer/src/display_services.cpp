// The image, gradient and bitmap services that the display records and the page store call, filled from the
// image framework and the graphics library.
#include "display/services.h"
#include "image/gradient.h"
#include "image/image.h"
#include "renderer/display_services.h"
#include "renderer/renderer.h"
#include "wasp/bitmap.h"

namespace {

// Thumbnails grow into white: the page behind them is white until it is drawn again.
constexpr uint32_t kResizeColour = 0xFFFFFFFFu;

long infoState(Image *image, int32_t *state) {
  if (image == nullptr || state == nullptr) return Renderer_Err_BadArgument;
  Image_Info info{};
  long err = Image_getInfo(image, &info, nullptr, nullptr);
  if (err != 0) return err;
  // The fifth value of the information: zero while the decoder has not reported the picture's size.
  *state = static_cast<int32_t>(info.decoderReportedSize);
  return 0;
}

long copyGradient(const Gradient_Fill *source, Gradient_Fill **out) { return Gradient_Fill_copy(out, source); }

int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The transform places the gradient on its box, so moving the box moves the transform's origin with it.
void translateGradient(Gradient_Fill *gradient, int32_t dx, int32_t dy) {
  if (gradient == nullptr) return;
  gradient->transform.tx = wrapAdd(gradient->transform.tx, dx);
  gradient->transform.ty = wrapAdd(gradient->transform.ty, dy);
}

// The record stays where its holders point: its pixels are swapped for the resized ones, or kept as they
// were when resizing fails.
long resizeInPlace(WenaxContext *ctx, Wasp_Bitmap *bitmap, const BoundingBox *box) {
  if (bitmap == nullptr || box == nullptr) return Renderer_Err_BadArgument;
  Wasp_Bitmap *work = nullptr;
  if (long err = Wasp_Bitmap_createEmpty(&work)) return err;
  Wasp_Bitmap_replaceBuffer(work, bitmap);
  long err = Wasp_Bitmap_resize(ctx, &work, box, kResizeColour);
  Wasp_Bitmap_replaceBuffer(bitmap, work);
  Wasp_Bitmap_destroy(work);
  return err;
}

constexpr Edr_Layout_ImageServices kImageServices = {
    Image_destroy, Image_getDispRes, infoState, copyGradient, Gradient_Fill_destroy, translateGradient,
};

constexpr Edr_Layout_BitmapServices kBitmapServices = {Wasp_Bitmap_destroy, resizeInPlace};

}  // namespace

const Edr_Layout_ImageServices *Edr_Renderer_imageServices(void) { return &kImageServices; }
const Edr_Layout_BitmapServices *Edr_Renderer_bitmapServices(void) { return &kBitmapServices; }

void Edr_Renderer_installDisplayServices(void) {
  Edr_Layout_installImageServices(&kImageServices);
  Edr_Layout_installBitmapServices(&kBitmapServices);
}
