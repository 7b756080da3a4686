// Screens: the drawing targets of the raster side. A screen's colour plane is laid out exactly as a
// Wasp_Bitmap (a screen pointer may be handed to any bitmap operation), an optional alpha plane is a second
// bitmap inside it, and the scratch state (a figure, a device path, two growable buffers) is reused by every
// figure drawn on it. The y axis points up: drawing row y is memory row height - 1 - y, and a box
// {x0, y0, x1, y1} starts at memory row height - y1. A screen has no lock: one thread draws on it at a time.
#pragma once

#include "wasp/bitmap.h"
#include "wasp/plotter_hook.h"
#include "wasp/types.h"

#include <cstdint>

struct WenaxContext;
struct Wasp_Figure;
struct Wasp_Path;
struct Wasp_PreparedFigure;

constexpr long Wasp_Err_NoPlotter = 265;  // no span plotter for the screen's pixel format

// Bit 0 of the flags: both pixel pointers are handles (pointers to the real pixel pointers).
constexpr int32_t Wasp_Screen_PixelHandles = 1;

struct Wasp_Screen {
  Wasp_Bitmap colour;  // first, so that the screen is its colour bitmap
  int32_t flags;
  Wasp_Bitmap alpha;  // format 0: no alpha plane
  Wasp_Figure *scratchFigure;
  Wasp_Path *scratchPath;
  void *scratch[2];         // 0: the scan converter's intercept tables; 1: effect rows
  uint64_t scratchSize[2];  // bytes; 0 = not allocated
  WenaxContext *context;
  Wasp_Screen *attached[2];
  int32_t usingGpu;
};

// A colour passed by value: a pixel format and a value in it ({9, rgb}; {1, a} for a g8 alpha).
struct Wasp_Colour {
  int32_t format;
  uint32_t value;
};

// Creation: 0, 1 when memory runs out (nothing is left allocated), 8 for a negative size or a format
// outside 0 to 10, 1 for a plane beyond the largest screen (limits.h).
long Wasp_Screen_create(WenaxContext *ctx, Wasp_Screen **out, int32_t width, int32_t height, int32_t format,
                        int32_t resolution, void *pixels);
long Wasp_Screen_createEx(WenaxContext *ctx, Wasp_Screen **out, int32_t width, int32_t height, int32_t format,
                          int32_t resolution, void *pixels, int32_t flags);
long Wasp_Screen_createAlpha(WenaxContext *ctx, Wasp_Screen **out, int32_t width, int32_t height, int32_t format,
                             int32_t resolution, void *pixels, int32_t alphaFormat, void *alphaPixels);
long Wasp_Screen_createAlphaAllocate(WenaxContext *ctx, Wasp_Screen **out, int32_t width, int32_t height,
                                     int32_t format, int32_t resolution, int32_t alphaFormat);
long Wasp_Screen_createEmpty(WenaxContext *ctx, Wasp_Screen **out);
long Wasp_Screen_createBitmap(WenaxContext *ctx, Wasp_Screen **out, const Wasp_Bitmap *bitmap);
long Wasp_Screen_createBitmapAlpha(WenaxContext *ctx, Wasp_Screen **out, const Wasp_Bitmap *bitmap,
                                   const Wasp_Bitmap *alphaBitmap);
long Wasp_Screen_createAlphaOnly(WenaxContext *ctx, Wasp_Screen **out, const Wasp_Bitmap *alphaBitmap);
void Wasp_Screen_destroy(Wasp_Screen *screen);

// Re-pointing (no allocation; the scratch state stays).
void Wasp_Screen_alter(WenaxContext *ctx, Wasp_Screen *screen, int32_t width, int32_t height, int32_t format,
                       int32_t resolution, void *pixels, int32_t flags);
void Wasp_Screen_alterBitmap(WenaxContext *ctx, Wasp_Screen *screen, const Wasp_Bitmap *bitmap);
void Wasp_Screen_alterBitmapAlpha(WenaxContext *ctx, Wasp_Screen *screen, const Wasp_Bitmap *bitmap,
                                  const Wasp_Bitmap *alphaBitmap);
void Wasp_Screen_alterFromScreenSubarea(Wasp_Screen *dst, const Wasp_Screen *src, const BoundingBox *box);

// Clearing (y-up boxes, null for the whole screen): 0, or 265 without a plotter for the screen's format.
long Wasp_Screen_clearRect(Wasp_Screen *screen, Wasp_Colour colour, uint8_t opacity, const BoundingBox *box);
long Wasp_Screen_clear(Wasp_Screen *screen, Wasp_Colour colour);
long Wasp_Screen_clearAlpha(Wasp_Screen *screen, Wasp_Colour colour, uint8_t opacity);
long Wasp_Screen_clearRgbRect(Wasp_Screen *screen, uint32_t rgb, uint8_t opacity, const BoundingBox *box);
long Wasp_Screen_clearRgb(Wasp_Screen *screen, uint32_t rgb);
long Wasp_Screen_clearRgbA(Wasp_Screen *screen, uint32_t rgb, uint8_t opacity);
long Wasp_Screen_clearRectTransparent(Wasp_Screen *screen, const BoundingBox *box);
long Wasp_Screen_clearTransparent(Wasp_Screen *screen);
void Wasp_clearScreen(uint8_t *pixels, const Wasp_Plotter *plotter, void **fill, int32_t width, void **alpha,
                      int32_t rows, int32_t stride);

// Rotation codes of a screen: the bitmap forms of transform.h and bitmap.h applied to the screen's colour
// plane, which carries the screen's rotation. A null screen behaves as a null bitmap.
void Wasp_Rotate_rotatePointInScreen(int32_t x, int32_t y, int32_t *outX, int32_t *outY, const Wasp_Screen *screen,
                                     int flag);
void Wasp_Rotate_unrotatePointInScreen(int32_t x, int32_t y, int32_t *outX, int32_t *outY,
                                       const Wasp_Screen *screen, int flag);
void Wasp_Rotate_rotateBoxInScreen(const BoundingBox *box, BoundingBox *out, const Wasp_Screen *screen, int flag);
void Wasp_Rotate_unrotateBoxInScreen(const BoundingBox *box, BoundingBox *out, const Wasp_Screen *screen, int flag);
Wasp_Bitmap *Wasp_Rotate_getRotBmFromScreen(const Wasp_Screen *screen, Wasp_Bitmap *source, int32_t *dx,
                                            int32_t *dy);
const Wasp_Transform *Wasp_Rotate_getRotTxFromScreen(const Wasp_Screen *screen);

// The whole-screen figure kind.
long Wasp_Screen_display(Wasp_PreparedFigure *prepared, const Wasp_Plotter *plotter, uint8_t *dst, int32_t dstStride,
                         void *fill, int32_t fillStride, void *alpha, int32_t alphaStride, const uint8_t *tuningTable,
                         uint8_t *dstAlpha, int32_t dstAlphaStride);
long Wasp_Screen_checkPoint(Wasp_PreparedFigure *prepared, int32_t x, int32_t y, int32_t *hit);
void Wasp_Screen_plot(uint8_t *dst, int32_t dstStride, int32_t width, int32_t rows, void *fill, int32_t fillStride,
                      void *alpha, int32_t alphaStride, const Wasp_Plotter *plotter, uint8_t *dstAlpha,
                      int32_t dstAlphaStride);

// Scratch buffers. resizeBuffer grows buffer index (0 or 1) to at least minimumSize bytes, doubling from
// 1,024; it returns 0, or 1 with a null buffer and size 0 when the block cannot be grown (the old block
// stays) or the size passes the scratch ceiling (limits.h).
long Wasp_Screen_resizeBuffer(Wasp_Screen *screen, int index, uint64_t minimumSize, void **buffer, uint64_t *size);
void Wasp_Screen_releaseBuffer(Wasp_Screen *screen, int index);
void Wasp_Screen_releaseEdgeBuffer(Wasp_Screen *screen);

// Accessors.
Wasp_Bitmap *Wasp_Screen_getAsBitmap(Wasp_Screen *screen);
const Wasp_Bitmap *Wasp_Screen_getAsBitmapConst(const Wasp_Screen *screen);
Wasp_Bitmap *Wasp_Screen_getAsAlphaBitmap(Wasp_Screen *screen);
const Wasp_Bitmap *Wasp_Screen_getAsAlphaBitmapConst(const Wasp_Screen *screen);
void Wasp_Screen_setResolution(Wasp_Screen *screen, int32_t dpi);
void Wasp_Screen_setRotation(Wasp_Screen *screen, int32_t quarterTurns);
int32_t Wasp_Screen_getRotation(const Wasp_Screen *screen);
int32_t Wasp_Screen_getRotWidth(const Wasp_Screen *screen);
int32_t Wasp_Screen_getRotHeight(const Wasp_Screen *screen);
void Wasp_Screen_setUsingGpu(Wasp_Screen *screen, int32_t flag);
int32_t Wasp_Screen_getUsingGpu(const Wasp_Screen *screen);
