// What container drawing needs of the rasteriser's figures and edge buffers: filling a pixel box with a
// colour, clearing a screen, showing a bitmap through the screen's scratch figure (whole screen or through an
// edge buffer, with one alpha value or an alpha bitmap) and the edge buffers of clip paths. The renderer's
// start-up installs the table over the graphics library's figures. Without a table the fills, clears and
// whole-screen bitmap displays go straight through the screen's span plotters (for the formats that have
// them; others answer 265), so backgrounds, group alpha and soft masks draw, while clips that are not
// rectangles answer 265.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct WenaxContext;
struct Wasp_Bitmap;
struct Wasp_Path;
struct Wasp_Screen;

// An edge buffer kept for a clip: the pixels a path covers, relative to the document origin.
struct Renderer_EdgeBuffer;

// No pixel of the screen lies inside the path.
constexpr long Renderer_Err_NoPixels = 266;
// The rasteriser's operations are not installed.
constexpr long Renderer_Err_NoRaster = 265;

struct Renderer_RasterOps {
  // Fills the pixel box (y up, maxima exclusive) of the screen with the r8g8b8x8 colour at the alpha.
  long (*fillBox)(Wasp_Screen *screen, const BoundingBox *box, uint32_t rgb, uint8_t alpha);
  // Clears the whole screen to the opaque colour, or to transparent.
  long (*clear)(Wasp_Screen *screen, uint32_t rgb, int transparent);
  // Shows the bitmap with its bottom-left pixel at screen pixel (x, y), within the clip (a pixel box or
  // none) and, when an edge buffer is given, only where it covers (its origin at (edgeX, edgeY)). Each
  // pixel is drawn at alpha, or, with a mask, at the mask's value at the same place (the mask lies at (x, y)
  // too).
  long (*displayBitmap)(Wasp_Screen *screen, const BoundingBox *clip, const Renderer_EdgeBuffer *edges,
                        int32_t edgeX, int32_t edgeY, const Wasp_Bitmap *bitmap, int32_t x, int32_t y, uint8_t alpha,
                        const Wasp_Bitmap *mask);
  // Scan-converts the path under the transform (document units to document units; the screen's resolution
  // gives pixels) with the clip's fill-rule flags; 266 when it covers no pixel, 1 when memory runs out.
  long (*edgeBufferCreateFromPath)(WenaxContext *ctx, Wasp_Screen *screen, const Wasp_Path *path,
                                   const Wasp_Transform *transform, uint32_t flags, Renderer_EdgeBuffer **out);
  // The pixels both cover; none (and 0) when they share none. The inputs stay the caller's.
  long (*edgeBufferIntersect)(const Renderer_EdgeBuffer *a, const Renderer_EdgeBuffer *b, int32_t flag,
                              Renderer_EdgeBuffer **out);
  // The pixel box the buffer covers, relative to the document origin.
  void (*edgeBufferGetBox)(const Renderer_EdgeBuffer *edges, int32_t oversampling, BoundingBox *out);
  void (*edgeBufferDestroy)(Renderer_EdgeBuffer *edges);
};

// Installs the table for every engine of the process (null removes it); the table must outlive its use.
void Renderer_installRaster(const Renderer_RasterOps *ops);
const Renderer_RasterOps *Renderer_raster(void);

// The table over the graphics library's figures and edge buffers, and the readers through which it draws
// compact paths from display objects; the renderer's start-up installs both.
const Renderer_RasterOps *Renderer_waspRaster(void);
struct CompactPath_DisplayHooks;
const CompactPath_DisplayHooks *Renderer_compactPathHooks(void);
