// Screens: creation over caller or own memory, re-pointing, clearing through a span plotter, the whole-screen
// figure kind, and the scratch buffers that scan conversion and effects reuse.
#include "wasp/screen.h"

#include "bitmap_internal.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "raster_state.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/limits.h"
#include "wasp/path.h"
#include "wasp/scanconv.h"

#include <cstring>

using namespace wasp;

namespace {

// A format that is not valid and a negative result from strideFor both become stride 0, so plane()
// can't fail. The creators have already refused such sizes in checkPlane; the alter functions have
// not, and there the plane just gets stride 0.
int32_t strideOrZero(int32_t width, int32_t format) {
  if (!formatValid(format)) return 0;
  int64_t s = strideFor(width, format);
  return s < 0 ? 0 : static_cast<int32_t>(s);
}

// Describes pixels it does not own: ownsPixels and rotation start at 0, and the stride is the one
// derived from width and format. Callers whose rows are spaced differently must overwrite the
// stride afterwards.
Wasp_Bitmap plane(int32_t width, int32_t height, int32_t format, int32_t resolution, void *pixels) {
  return {width, height, strideOrZero(width, format), static_cast<uint8_t *>(pixels), 0, format, resolution, 0};
}

// Whether a plane of this size and format may be made: 0, 8 or 1 (beyond the largest screen).
long checkPlane(WenaxContext *ctx, int32_t width, int32_t height, int32_t format) {
  // Negative sides must be refused before the casts to uint64_t below, which would turn them into
  // huge values. Zero sides pass.
  if (!formatValid(format) || width < 0 || height < 0) return Wasp_Err_BadArgument;
  if (width > Wasp_MaxScreenSide || height > Wasp_MaxScreenSide) return Wasp_Err_NoMemory;
  // The product is taken in 64 bits, so two sides that are each allowed can't overflow before they
  // are compared with the context's limit.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > Wasp_getMaxScreenPixels(ctx))
    return Wasp_Err_NoMemory;
  if (strideFor(width, format) < 0) return Wasp_Err_NoMemory;
  return 0;
}

// The builder every creator shares.
long build(WenaxContext *ctx, Wasp_Screen **out, int32_t width, int32_t height, int32_t format, int32_t resolution,
           void *pixels, int32_t flags, int32_t alphaFormat, void *alphaPixels) {
  *out = nullptr;
  // Both planes are checked at the same width and height before anything is allocated. On every
  // failure *out stays null.
  if (long err = checkPlane(ctx, width, height, format)) return err;
  if (long err = checkPlane(ctx, width, height, alphaFormat)) return err;
  // The zeroed memory matters: Wasp_Screen_destroy is called on half-built screens below and must
  // find null attachments, scratch buffers, figure and path.
  auto *s = static_cast<Wasp_Screen *>(Pal_Mem_calloc(1, sizeof(Wasp_Screen)));
  if (s == nullptr) return Wasp_Err_NoMemory;
  s->colour = plane(width, height, format, resolution, pixels);
  s->flags = flags;
  s->alpha = plane(width, height, alphaFormat, resolution, alphaPixels);
  // Must be set before the figure is created, because Wasp_Screen_destroy finds the destroyFigure
  // hook through it.
  s->context = ctx;
  Wasp_State *st = ctx != nullptr ? ctx->wasp : nullptr;
  // The scratch figure is optional. Without a context, a state or a createFigure hook the screen
  // is still built, with scratchFigure null.
  if (st != nullptr && st->hooks.createFigure != nullptr) {
    if (long err = st->hooks.createFigure(&s->scratchFigure)) {
      // ownsPixels is still 0 for both planes here, so destroying the screen leaves the caller's
      // pixels alone. Wasp_Screen_createAlphaAllocate relies on this when it frees its own blocks
      // after a failed build.
      Wasp_Screen_destroy(s);
      return err;
    }
  }
  if (long err = Wasp_Path_create(&s->scratchPath, resolution)) {
    Wasp_Screen_destroy(s);
    return err;
  }
  *out = s;
  return 0;
}

// With Wasp_Screen_PixelHandles set, the stored pointer leads to a pointer to the pixels. It is
// followed anew at each clear, so the pixel block may be moved between calls as long as the inner
// pointer is updated.
uint8_t *follow(uint8_t *p, int32_t flags) {
  if ((flags & Wasp_Screen_PixelHandles) == 0 || p == nullptr) return p;
  return *reinterpret_cast<uint8_t **>(p);
}

void setScratchResolution(Wasp_Screen *s, int32_t resolution) {
  if (s->scratchPath != nullptr) s->scratchPath->resolution = resolution;
}

// Leaves an alpha plane of the colour plane's size with no pixels and no format, which the clears
// skip and Wasp_Screen_getAsAlphaBitmap reports as null. It reads the colour plane, so that one
// must be set first.
void resetAlpha(Wasp_Screen *s) {
  s->alpha = plane(s->colour.width, s->colour.height, Wasp_Format_None, s->colour.resolution, nullptr);
}

// Runs one plotter over the rows of a y-up box of a plane.
long clearPlane(WenaxContext *ctx, uint8_t *pixels, const Wasp_Bitmap &p, int32_t planeFormat, Wasp_Colour colour,
                uint8_t alphaByte, const BoundingBox &box) {
  // The result depends on both the plane's format and the colour's. A null context or a missing
  // getPlotter hook also ends here as Wasp_Err_NoPlotter.
  const Wasp_Plotter *plotter = Wasp_lookupPlotter(ctx, planeFormat, colour.format, Wasp_Format_G8, 0, 0, 0);
  if (plotter == nullptr) return Wasp_Err_NoPlotter;
  // Boxes count y upwards while rows are stored from the top down, so the first row to write is
  // height - y1. With height 100 and a box from y 10 to 30, writing starts at row 70 and covers 20
  // rows, up to row 89.
  uint8_t *start = pixels + int64_t{p.height - box.y1} * p.stride + int64_t{box.x0} * pix_sizes[planeFormat];
  uint32_t value = colour.value;
  uint8_t a = alphaByte;
  // Plotters take the address of a pointer to the fill and to the alpha. These point at locals,
  // which only have to last until Wasp_clearScreen returns.
  void *fill = &value;
  void *alpha = &a;
  Wasp_clearScreen(start, plotter, &fill, box.x1 - box.x0, &alpha, box.y1 - box.y0, p.stride);
  return 0;
}

// Splits a clear over the two planes. If there is an alpha plane, the colour plane is written at
// full alpha and alphaColour goes to the alpha plane; if not, colourAlpha is applied while the
// colour plane is written.
long clearWith(Wasp_Screen *screen, Wasp_Colour colour, uint8_t colourAlpha, Wasp_Colour alphaColour,
               const BoundingBox *box) {
  // Starts from the whole screen and cuts the caller's box to it, so clearPlane can't compute an
  // address outside the plane. An alpha-only screen works too, since its colour plane still
  // carries width and height.
  BoundingBox b = {0, 0, screen->colour.width, screen->colour.height};
  if (box != nullptr) BoundingBox_intersect(&b, box);
  // A box that is empty or wholly off the screen counts as success and touches nothing.
  if (b.x1 <= b.x0 || b.y1 <= b.y0) return 0;
  uint8_t *colourPixels = follow(screen->colour.pixels, screen->flags);
  uint8_t *alphaPixels = follow(screen->alpha.pixels, screen->flags);
  bool hasAlpha = alphaPixels != nullptr && screen->alpha.format != Wasp_Format_None;
  if (colourPixels != nullptr && screen->colour.format != Wasp_Format_None) {
    if (long err = clearPlane(screen->context, colourPixels, screen->colour, screen->colour.format, colour,
                              hasAlpha ? 255 : colourAlpha, b))
      return err;
  }
  // The colour plane has already been written at this point, so an error from the alpha plane
  // leaves the screen half cleared.
  if (hasAlpha) {
    if (long err = clearPlane(screen->context, alphaPixels, screen->alpha, screen->alpha.format, alphaColour, 255, b))
      return err;
  }
  return 0;
}

}  // namespace

// The hook table is copied, so the caller's struct need not outlive the call. Hooks are looked up
// at each use: a screen's figure is released by the destroyFigure installed when the screen is
// destroyed, not by the one present at its creation.
long Wasp_setRasterHooks(WenaxContext *ctx, const Wasp_RasterHooks *hooks) {
  if (ctx == nullptr || ctx->wasp == nullptr || hooks == nullptr) return 16;
  ctx->wasp->hooks = *hooks;
  return 0;
}

const Wasp_Plotter *Wasp_lookupPlotter(WenaxContext *ctx, int32_t screenFormat, int32_t fillFormat, int32_t alphaFormat,
                                       int32_t bitmap, int32_t mask, int32_t screenAlpha) {
  if (ctx == nullptr || ctx->wasp == nullptr || ctx->wasp->hooks.getPlotter == nullptr) return nullptr;
  return ctx->wasp->hooks.getPlotter(screenFormat, fillFormat, alphaFormat, bitmap, mask, screenAlpha);
}

// The pixels stay the caller's and must outlive the screen. Their rows must be spaced by the
// stride that strideFor gives for this width and format.
long Wasp_Screen_create(WenaxContext *ctx, Wasp_Screen **out, int32_t width, int32_t height, int32_t format,
                        int32_t resolution, void *pixels) {
  return build(ctx, out, width, height, format, resolution, pixels, 0, Wasp_Format_None, nullptr);
}

// If flags holds Wasp_Screen_PixelHandles, pixels must be the address of a pixel pointer instead
// of the pixels themselves.
long Wasp_Screen_createEx(WenaxContext *ctx, Wasp_Screen **out, int32_t width, int32_t height, int32_t format,
                          int32_t resolution, void *pixels, int32_t flags) {
  return build(ctx, out, width, height, format, resolution, pixels, flags, Wasp_Format_None, nullptr);
}

long Wasp_Screen_createAlpha(WenaxContext *ctx, Wasp_Screen **out, int32_t width, int32_t height, int32_t format,
                             int32_t resolution, void *pixels, int32_t alphaFormat, void *alphaPixels) {
  return build(ctx, out, width, height, format, resolution, pixels, 0, alphaFormat, alphaPixels);
}

long Wasp_Screen_createAlphaAllocate(WenaxContext *ctx, Wasp_Screen **out, int32_t width, int32_t height,
                                     int32_t format, int32_t resolution, int32_t alphaFormat) {
  *out = nullptr;
  // build() repeats these checks, but they are needed here first, because a negative stride would
  // turn into a huge size in the casts below.
  if (long err = checkPlane(ctx, width, height, format)) return err;
  if (long err = checkPlane(ctx, width, height, alphaFormat)) return err;
  // The 40 extra bytes follow the last row, and they also mean that a plane with no rows asks for
  // 40 bytes and not for 0.
  size_t colourBytes = static_cast<size_t>(strideFor(width, format) * height + 40);
  size_t alphaBytes = static_cast<size_t>(strideFor(width, alphaFormat) * height + 40);
  void *pixels = Pal_Mem_malloc(colourBytes);
  if (pixels == nullptr) return Wasp_Err_NoMemory;
  void *alphaPixels = Pal_Mem_malloc(alphaBytes);
  if (alphaPixels == nullptr) {
    Pal_Mem_free(pixels);
    return Wasp_Err_NoMemory;
  }
  // The screen doesn't own the blocks until build() has succeeded, so they are freed here exactly
  // once. Setting ownsPixels any earlier would lead to a double free.
  if (long err = build(ctx, out, width, height, format, resolution, pixels, 0, alphaFormat, alphaPixels)) {
    Pal_Mem_free(pixels);
    Pal_Mem_free(alphaPixels);
    return err;
  }
  (*out)->colour.ownsPixels = 1;
  (*out)->alpha.ownsPixels = 1;
  return 0;
}

// A 1 by 1 screen without pixels: clearing it succeeds and writes nothing until an alter call
// gives it real memory.
long Wasp_Screen_createEmpty(WenaxContext *ctx, Wasp_Screen **out) {
  return build(ctx, out, 1, 1, Wasp_Format_R8G8B8X8, 1, nullptr, 0, Wasp_Format_None, nullptr);
}

// build() derives a stride from the width, so the bitmap's own stride and rotation are put in
// afterwards. The pixels are shared with the bitmap and stay under its ownership.
long Wasp_Screen_createBitmap(WenaxContext *ctx, Wasp_Screen **out, const Wasp_Bitmap *bitmap) {
  if (long err = build(ctx, out, bitmap->width, bitmap->height, bitmap->format, bitmap->resolution, bitmap->pixels, 0,
                       Wasp_Format_None, nullptr))
    return err;
  (*out)->colour.stride = bitmap->stride;
  (*out)->colour.rotation = bitmap->rotation;
  (*out)->alpha.rotation = bitmap->rotation;
  return 0;
}

// The alpha plane takes its format, pixels, stride and rotation from alphaBitmap but its width and
// height from bitmap, so alphaBitmap must cover at least that area.
long Wasp_Screen_createBitmapAlpha(WenaxContext *ctx, Wasp_Screen **out, const Wasp_Bitmap *bitmap,
                                   const Wasp_Bitmap *alphaBitmap) {
  if (long err = build(ctx, out, bitmap->width, bitmap->height, bitmap->format, bitmap->resolution, bitmap->pixels, 0,
                       alphaBitmap->format, alphaBitmap->pixels))
    return err;
  (*out)->colour.stride = bitmap->stride;
  (*out)->colour.rotation = bitmap->rotation;
  (*out)->alpha.stride = alphaBitmap->stride;
  (*out)->alpha.rotation = alphaBitmap->rotation;
  return 0;
}

// The colour plane has no pixels and no format but does keep the size, which the clears use to
// limit their box.
long Wasp_Screen_createAlphaOnly(WenaxContext *ctx, Wasp_Screen **out, const Wasp_Bitmap *alphaBitmap) {
  if (long err = build(ctx, out, alphaBitmap->width, alphaBitmap->height, Wasp_Format_None, alphaBitmap->resolution,
                       nullptr, 0, alphaBitmap->format, alphaBitmap->pixels))
    return err;
  (*out)->alpha.stride = alphaBitmap->stride;
  (*out)->alpha.rotation = alphaBitmap->rotation;
  return 0;
}

void Wasp_Screen_destroy(Wasp_Screen *screen) {
  if (screen == nullptr) return;
  // Attached screens belong to this one and are destroyed with it. A slot may also hold the screen
  // itself; the comparison keeps that from recursing into a screen that is already being
  // destroyed.
  for (Wasp_Screen *&a : screen->attached) {
    Wasp_Screen *other = a;
    a = nullptr;
    if (other != screen) Wasp_Screen_destroy(other);
  }
  Pal_Mem_free(screen->scratch[0]);
  Pal_Mem_free(screen->scratch[1]);
  if (screen->colour.ownsPixels) Pal_Mem_free(screen->colour.pixels);
  if (screen->alpha.ownsPixels) Pal_Mem_free(screen->alpha.pixels);
  Wasp_Path_destroy(screen->scratchPath);
  if (screen->scratchFigure != nullptr) {
    // The figure goes back through the context's hook, so the context must still be alive when its
    // screens are destroyed.
    Wasp_State *st = screen->context != nullptr ? screen->context->wasp : nullptr;
    if (st != nullptr && st->hooks.destroyFigure != nullptr) st->hooks.destroyFigure(screen->scratchFigure);
  }
  Pal_Mem_free(screen);
}

// Points an existing screen at other memory and drops its alpha plane, while the scratch buffers,
// figure, path and attachments are kept for reuse. Unlike the creators it checks neither size nor
// format and reports no error.
void Wasp_Screen_alter(WenaxContext *, Wasp_Screen *screen, int32_t width, int32_t height, int32_t format,
                       int32_t resolution, void *pixels, int32_t flags) {
  screen->colour = plane(width, height, format, resolution, pixels);
  screen->flags = flags;
  resetAlpha(screen);
  setScratchResolution(screen, resolution);
}

void Wasp_Screen_alterBitmap(WenaxContext *ctx, Wasp_Screen *screen, const Wasp_Bitmap *bitmap) {
  Wasp_Screen_alter(ctx, screen, bitmap->width, bitmap->height, bitmap->format, bitmap->resolution, bitmap->pixels, 0);
  // Comes after the alter call, which has just replaced the stride with a derived one and the
  // rotation with 0.
  screen->colour.stride = bitmap->stride;
  screen->colour.rotation = bitmap->rotation;
}

void Wasp_Screen_alterBitmapAlpha(WenaxContext *ctx, Wasp_Screen *screen, const Wasp_Bitmap *bitmap,
                                  const Wasp_Bitmap *alphaBitmap) {
  // This call resets the alpha plane, so the alpha fields can only be filled in afterwards. Their
  // width and height remain those of the colour bitmap.
  Wasp_Screen_alterBitmap(ctx, screen, bitmap);
  screen->alpha.format = alphaBitmap->format;
  screen->alpha.pixels = alphaBitmap->pixels;
  screen->alpha.stride = alphaBitmap->stride;
  screen->alpha.rotation = alphaBitmap->rotation;
  screen->alpha.ownsPixels = 0;
}

// Makes dst a view of part of src, with the same box applied to both planes. The alpha plane of
// dst is touched only if src has one with pixels and a format.
void Wasp_Screen_alterFromScreenSubarea(Wasp_Screen *dst, const Wasp_Screen *src, const BoundingBox *box) {
  Wasp_Bitmap_alterFromBitmapSubarea(&dst->colour, &src->colour, box);
  if (src->alpha.pixels != nullptr && src->alpha.format != Wasp_Format_None)
    Wasp_Bitmap_alterFromBitmapSubarea(&dst->alpha, &src->alpha, box);
}

// The opacity is passed on twice, and clearWith picks one. For opacity 128, a screen with an alpha
// plane gets its colour at 255 and the value 128 in the alpha plane; a screen without one gets its
// colour plotted at 128.
long Wasp_Screen_clearRect(Wasp_Screen *screen, Wasp_Colour colour, uint8_t opacity, const BoundingBox *box) {
  return clearWith(screen, colour, opacity, Wasp_Colour{Wasp_Format_G8, opacity}, box);
}

long Wasp_Screen_clear(Wasp_Screen *screen, Wasp_Colour colour) {
  return Wasp_Screen_clearRect(screen, colour, 255, nullptr);
}

long Wasp_Screen_clearAlpha(Wasp_Screen *screen, Wasp_Colour colour, uint8_t opacity) {
  return Wasp_Screen_clearRect(screen, colour, opacity, nullptr);
}

long Wasp_Screen_clearRgbRect(Wasp_Screen *screen, uint32_t rgb, uint8_t opacity, const BoundingBox *box) {
  return Wasp_Screen_clearRect(screen, Wasp_Colour{Wasp_Format_R8G8B8X8, rgb}, opacity, box);
}

long Wasp_Screen_clearRgb(Wasp_Screen *screen, uint32_t rgb) {
  return Wasp_Screen_clearRgbRect(screen, rgb, 255, nullptr);
}

long Wasp_Screen_clearRgbA(Wasp_Screen *screen, uint32_t rgb, uint8_t opacity) {
  return Wasp_Screen_clearRgbRect(screen, rgb, opacity, nullptr);
}

// The colour value 0 is plotted at 255, so old colours really are overwritten, and the alpha plane
// is set to 0. Without an alpha plane only the colour part takes place.
long Wasp_Screen_clearRectTransparent(Wasp_Screen *screen, const BoundingBox *box) {
  return clearWith(screen, Wasp_Colour{Wasp_Format_R8G8B8X8, 0}, 255, Wasp_Colour{Wasp_Format_G8, 0}, box);
}

long Wasp_Screen_clearTransparent(Wasp_Screen *screen) { return Wasp_Screen_clearRectTransparent(screen, nullptr); }

void Wasp_clearScreen(uint8_t *pixels, const Wasp_Plotter *plotter, void **fill, int32_t width, void **alpha,
                      int32_t rows, int32_t stride) {
  Wasp_PlotterOps ops;
  // One setup serves all rows: fill and alpha are the same for each row, and only the destination
  // moves by the stride.
  plotter->setup(&ops, fill, alpha);
  for (int32_t r = 0; r < rows; ++r) {
    Wasp_PlotterDest d = {pixels + int64_t{r} * stride, nullptr};
    ops.on_run(&d, fill, alpha, width);
  }
}

// The display step of the whole-screen figure: there are no edges to scan, so the prepared width
// and strip height go straight to Wasp_Screen_plot. The unnamed pointer is ignored.
long Wasp_Screen_display(Wasp_PreparedFigure *prepared, const Wasp_Plotter *plotter, uint8_t *dst, int32_t dstStride,
                         void *fill, int32_t fillStride, void *alpha, int32_t alphaStride, const uint8_t *,
                         uint8_t *dstAlpha, int32_t dstAlphaStride) {
  Wasp_Screen_plot(dst, dstStride, prepared->width, prepared->stripHeight, fill, fillStride, alpha, alphaStride,
                   plotter, dstAlpha, dstAlphaStride);
  return 0;
}

// The figure covers the whole screen, so every point is a hit whatever its coordinates.
long Wasp_Screen_checkPoint(Wasp_PreparedFigure *, int32_t, int32_t, int32_t *hit) {
  *hit = 1;
  return 0;
}

void Wasp_Screen_plot(uint8_t *dst, int32_t dstStride, int32_t width, int32_t rows, void *fill, int32_t fillStride,
                      void *alpha, int32_t alphaStride, const Wasp_Plotter *plotter, uint8_t *dstAlpha,
                      int32_t dstAlphaStride) {
  if (rows < 1) return;
  Wasp_PlotterOps ops;
  // setup receives the addresses of fill and alpha and may change them, so the row starts below
  // must be read after this call.
  plotter->setup(&ops, &fill, &alpha);
  auto *fillStart = static_cast<uint8_t *>(fill);
  auto *alphaStart = static_cast<uint8_t *>(alpha);
  for (int32_t k = 0; k < rows; ++k) {
    Wasp_PlotterDest d = {dst + int64_t{k} * dstStride,
                          dstAlpha != nullptr ? dstAlpha + int64_t{k} * dstAlphaStride : nullptr};
    // Each row gets fresh pointers computed from the start, so whatever on_run does to them can't
    // carry over into the next row. A stride of 0 reuses the same fill or alpha data for each row.
    void *f = fillStart + int64_t{k} * fillStride;
    void *a = alphaStart + int64_t{k} * alphaStride;
    ops.on_run(&d, &f, &a, width);
  }
}

// Hands out a scratch buffer of at least minimumSize bytes that the screen keeps owning. A call
// that grows the buffer may move it, so pointers obtained earlier for the same index must not be
// used afterwards.
long Wasp_Screen_resizeBuffer(Wasp_Screen *screen, int index, uint64_t minimumSize, void **buffer, uint64_t *size) {
  // The null test is needed for a request of 0 bytes, which an unallocated slot of size 0 would
  // otherwise satisfy.
  if (screen->scratchSize[index] >= minimumSize && screen->scratch[index] != nullptr) {
    *buffer = screen->scratch[index];
    *size = screen->scratchSize[index];
    return 0;
  }
  *buffer = nullptr;
  *size = 0;
  uint64_t ceiling = Wasp_getMaxScratchBytes(screen->context);
  if (minimumSize > ceiling) return Wasp_Err_NoMemory;
  // Doubling starts from the present size, or from 1024 for an unused slot, so repeated small
  // increases seldom reallocate. A first request for 5000 bytes goes through 2048 and 4096 to
  // 8192.
  uint64_t n = screen->scratchSize[index] != 0 ? screen->scratchSize[index] : 1024;
  while (n < minimumSize) n *= 2;
  // The doubling may pass a ceiling the request itself stays under; the request is then met exactly.
  if (n > ceiling) n = minimumSize;
  void *p = Pal_Mem_realloc(screen->scratch[index], static_cast<size_t>(n));
  // A failed realloc leaves the old block intact, and the screen still holds it with its old size.
  // The caller gets a null buffer but nothing is lost.
  if (p == nullptr) return Wasp_Err_NoMemory;
  screen->scratch[index] = p;
  screen->scratchSize[index] = n;
  *buffer = p;
  *size = n;
  return 0;
}

void Wasp_Screen_releaseBuffer(Wasp_Screen *screen, int index) {
  Pal_Mem_free(screen->scratch[index]);
  // Clearing pointer and size together lets the next Wasp_Screen_resizeBuffer start afresh and
  // keeps Wasp_Screen_destroy from freeing the block again.
  screen->scratch[index] = nullptr;
  screen->scratchSize[index] = 0;
}

void Wasp_Screen_releaseEdgeBuffer(Wasp_Screen *screen) { Wasp_Screen_releaseBuffer(screen, 0); }

// Returns the colour plane inside the screen, not a copy: changes show in the screen at once, and
// the pointer ends with it.
Wasp_Bitmap *Wasp_Screen_getAsBitmap(Wasp_Screen *screen) { return &screen->colour; }
const Wasp_Bitmap *Wasp_Screen_getAsBitmapConst(const Wasp_Screen *screen) { return &screen->colour; }

Wasp_Bitmap *Wasp_Screen_getAsAlphaBitmap(Wasp_Screen *screen) {
  if (screen == nullptr || screen->alpha.pixels == nullptr || screen->alpha.format == Wasp_Format_None) return nullptr;
  return &screen->alpha;
}

const Wasp_Bitmap *Wasp_Screen_getAsAlphaBitmapConst(const Wasp_Screen *screen) {
  // The cast only lets both versions share one test; nothing is written, and the result is const
  // again.
  return Wasp_Screen_getAsAlphaBitmap(const_cast<Wasp_Screen *>(screen));
}

// Attached screens follow, but only one level deep: their own attachments are not visited.
void Wasp_Screen_setResolution(Wasp_Screen *screen, int32_t dpi) {
  screen->colour.resolution = dpi;
  screen->alpha.resolution = dpi;
  for (Wasp_Screen *a : screen->attached)
    if (a != nullptr && a != screen) {
      a->colour.resolution = dpi;
      a->alpha.resolution = dpi;
    }
}

// Only records the rotation, on this screen and those directly attached. Pixels, width and height
// stay as they are; the getRot functions do the swapping.
void Wasp_Screen_setRotation(Wasp_Screen *screen, int32_t quarterTurns) {
  screen->colour.rotation = quarterTurns;
  screen->alpha.rotation = quarterTurns;
  for (Wasp_Screen *a : screen->attached)
    if (a != nullptr && a != screen) {
      a->colour.rotation = quarterTurns;
      a->alpha.rotation = quarterTurns;
    }
}

int32_t Wasp_Screen_getRotation(const Wasp_Screen *screen) { return screen->colour.rotation; }

// Width as seen after rotation: a 640 by 480 screen gives 640 for rotation 0 or 2 and 480 for 1 or
// -1. Other values, such as 3, give 0.
int32_t Wasp_Screen_getRotWidth(const Wasp_Screen *screen) {
  switch (screen->colour.rotation) {
    case 0:
    case 2:
      return screen->colour.width;
    case 1:
    case -1:
      return screen->colour.height;
    default:
      return 0;
  }
}

// Counterpart of Wasp_Screen_getRotWidth with the sides exchanged, so the same rotation values are
// accepted.
int32_t Wasp_Screen_getRotHeight(const Wasp_Screen *screen) {
  switch (screen->colour.rotation) {
    case 0:
    case 2:
      return screen->colour.height;
    case 1:
    case -1:
      return screen->colour.width;
    default:
      return 0;
  }
}

void Wasp_Screen_setUsingGpu(Wasp_Screen *screen, int32_t flag) { screen->usingGpu = flag; }
int32_t Wasp_Screen_getUsingGpu(const Wasp_Screen *screen) { return screen->usingGpu; }
