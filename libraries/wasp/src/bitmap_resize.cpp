// Resizing a bitmap to a box: a new bitmap cleared to a colour through a screen, with the old pixels kept
// in place.
#include "bitmap_internal.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/limits.h"
#include "wasp/screen.h"

#include <cstring>

using namespace wasp;

long Wasp_Bitmap_resize(WenaxContext *ctx, Wasp_Bitmap **bitmap, const BoundingBox *box, uint32_t colour) {
  if (bitmap == nullptr || *bitmap == nullptr || box == nullptr) return Wasp_Err_BadArgument;
  Wasp_Bitmap *b = *bitmap;
  int64_t w = int64_t{box->x1} - box->x0, h = int64_t{box->y1} - box->y0;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return Wasp_Err_BadArgument;
  // Refused before the new pixels are allocated: the screen that clears them could not be made.
  if (w > Wasp_MaxScreenSide || h > Wasp_MaxScreenSide || static_cast<uint64_t>(w * h) > Wasp_getMaxScreenPixels(ctx))
    return Wasp_Err_NoMemory;
  Wasp_Bitmap *n = nullptr;
  if (long err = Wasp_Bitmap_create(&n, static_cast<int32_t>(w), static_cast<int32_t>(h), b->format, b->resolution))
    return err;
  Wasp_Screen *screen = nullptr;
  if (long err = Wasp_Screen_createBitmap(ctx, &screen, n)) {
    Wasp_Bitmap_destroy(n);
    return err;
  }
  // A failed clear would leave the new pixels unset: the old bitmap is kept instead.
  if (long err = Wasp_Screen_clearRgb(screen, colour)) {
    Wasp_Screen_destroy(screen);
    Wasp_Bitmap_destroy(n);
    return err;
  }
  BoundingBox in = {0, 0, b->width, b->height};
  BoundingBox_intersect(&in, box);
  int32_t ps = pix_sizes[b->format];
  if (in.x1 > in.x0 && in.y1 > in.y0) {
    for (int32_t y = in.y0; y < in.y1; ++y)
      std::memcpy(rowOf(n, int64_t{box->y1} - 1 - y) + (int64_t{in.x0} - box->x0) * ps,
                  rowOf(b, int64_t{b->height} - 1 - y) + int64_t{in.x0} * ps, static_cast<size_t>(in.x1 - in.x0) * ps);
  }
  Wasp_Screen_destroy(screen);
  Wasp_Bitmap_destroy(b);
  *bitmap = n;
  return 0;
}
