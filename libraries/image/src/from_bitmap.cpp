// Images whose pixels exist already as bitmaps, comparing handles, and loading a picture file straight into
// bitmaps that the caller owns.
#include "image/claim.h"
#include "image/errors.h"
#include "image_internal.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

// Synchronous; claims may take any level; released entries never return to the cache.
constexpr uint32_t kFromBitmapFlags = Image_Flag_Synchronous | Image_Flag_NotCached | Image_Flag_Subsample;
// Synchronous, recognised by the built-in decoders, subsampled by the threshold.
constexpr uint32_t kLoadFlags = Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_Subsample;

}  // namespace

// Takes over both bitmaps whatever the result: failures destroy them, success leaves them with the
// instance's entry. The caller must not free them afterwards; alpha may be null.
long Image_createFromWaspBitmap(WenaxContext *ctx, Wasp_Bitmap *colour, Wasp_Bitmap *alpha, Image_EventFn callback,
                                void *data, Image **out) {
  if (out != nullptr) *out = nullptr;
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (out == nullptr || colour == nullptr || s == nullptr) {
    Wasp_Bitmap_destroy(colour);
    Wasp_Bitmap_destroy(alpha);
    return out == nullptr || colour == nullptr ? Image_Err_BadArgument : Image_Err_BadState;
  }
  // The subsystem mutex is taken before the instance mutex, and stays held until the new handle is
  // attached.
  image::lock(&s->mutex);
  Image_Imdec *inst = nullptr;
  long err = Image_Imdec_create(ctx, nullptr, nullptr, 0, callback, data, colour->width, colour->height,
                                kFromBitmapFlags, 0, 1, &inst);
  if (err != 0) {
    image::unlock(&s->mutex);
    Wasp_Bitmap_destroy(colour);
    Wasp_Bitmap_destroy(alpha);
    return err;
  }
  image::lock(&inst->mutex);
  Image_Bitmaps *entry = Image_BitmapsList_find(ctx, &inst->bitmaps, Image_Key_Basic, 1);
  Image *image = nullptr;
  err = entry != nullptr ? 0 : Image_Err_NoMemory;
  if (err == 0) {
    // A resolution of zero or less becomes 72 for the instance, while 96 stays 96; the handle
    // below gets the bitmap's own value.
    inst->resolution = static_cast<uint32_t>(colour->resolution > 0 ? colour->resolution : 72);
    // No decoder runs for these pixels, so the fields that describe a decoded size are filled in
    // by hand.
    inst->dimensionsKnown = 1;
    inst->decoderReportedSize = 1;
    if (alpha != nullptr) inst->decoderFlags |= Image_DecoderFlag_MayHaveAlpha;
    else inst->decoderFlags &= ~Image_DecoderFlag_MayHaveAlpha;
    err = Image_Handle_create(ctx, &image, colour->resolution, 0);
  }
  if (err != 0) {
    if (entry != nullptr) Image_Bitmaps_lose(ctx, entry, 0);
    image::unlock(&inst->mutex);
    // The bitmaps were taken over: they go with the instance.
    Wasp_Bitmap_destroy(colour);
    Wasp_Bitmap_destroy(alpha);
    Image_Imdec_destroy(ctx, inst);
    return err;
  }
  // The bitmaps stay with the instance, outside the cache's accounting, for the image's whole life.
  Image_Bitmaps_setBitmaps(entry, colour, alpha);
  // Gives back the entry obtained from the find above, once it holds the bitmaps and while the
  // instance is still locked.
  Image_Bitmaps_lose(ctx, entry, 0);
  image::unlock(&inst->mutex);
  Image_Imdec_newHandle(inst, image);
  image::unlock(&s->mutex);
  *out = image;
  return 0;
}

// Handles match when they share one instance, so two separate loads of a picture can differ. A
// null handle, or one without an instance, matches nothing, not even itself.
int Image_compare(Image *a, Image *b) {
  if (a == nullptr || b == nullptr) return 0;
  Image_Imdec *x = Image_Handle_getImdec(a, 0);
  return x != nullptr && x == Image_Handle_getImdec(b, 0) ? 1 : 0;
}

// Claims the picture synchronously and hands out copies, which outlive the temporary image. Either
// output may be null if unwanted.
long Image_loadBitmapUrl(WenaxContext *ctx, const Url *url, Wasp_Bitmap **colourOut, Wasp_Bitmap **alphaOut) {
  if (colourOut != nullptr) *colourOut = nullptr;
  if (alphaOut != nullptr) *alphaOut = nullptr;
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (s == nullptr) return Image_Err_BadState;
  Image *image = nullptr;
  long err = Image_create(ctx, url, nullptr, 0, nullptr, nullptr, 0, 0, kLoadFlags, &image);
  if (err != 0) return err;
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  Image_Claim *claim = nullptr;
  err = Image_claim(image, s->preferredFormat, s->alphaFormat, nullptr, nullptr, 0, nullptr, &colour, &alpha, nullptr,
                    &claim);
  // The claimed bitmaps are copied before the claim is released. A picture that yields no alpha
  // bitmap leaves that output null and is still a success.
  if (err == 0 && colourOut != nullptr && colour != nullptr) err = Wasp_Bitmap_copy(colour, colourOut);
  if (err == 0 && alphaOut != nullptr && alpha != nullptr) err = Wasp_Bitmap_copy(alpha, alphaOut);
  Image_release(nullptr, claim);
  // Has to be asked before the image is destroyed, and never replaces an earlier claim or copy
  // error.
  if (err == 0) err = static_cast<long>(Image_getLastFatalError(image));
  Image_destroy(image);
  // The outputs are all or nothing: if colour was copied and the alpha copy then fails, the colour
  // copy is destroyed too.
  if (err != 0) {
    if (colourOut != nullptr) {
      Wasp_Bitmap_destroy(*colourOut);
      *colourOut = nullptr;
    }
    if (alphaOut != nullptr) {
      Wasp_Bitmap_destroy(*alphaOut);
      *alphaOut = nullptr;
    }
  }
  return err;
}

long Image_loadBitmap(WenaxContext *ctx, const char16_t *urlText, Wasp_Bitmap **colourOut, Wasp_Bitmap **alphaOut) {
  // Cleared here as well, because a failed URL returns before the call that would clear them.
  if (colourOut != nullptr) *colourOut = nullptr;
  if (alphaOut != nullptr) *alphaOut = nullptr;
  Url *url = urlText != nullptr ? Url_create(urlText) : nullptr;
  if (url == nullptr) return Image_Err_NoMemory;
  long err = Image_loadBitmapUrl(ctx, url, colourOut, alphaOut);
  Url_destroy(url);
  return err;
}
