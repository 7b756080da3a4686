// Edge buffers kept from scan conversions: the sorted intercept lists of a path at one anti-alias level
// with the pixel box they cover. They can be copied, moved by whole pixels, intersected, subtracted and
// drawn as figures. A buffer does not record its level: every operation is given the level it was made at.
// Kept buffers are read-only once made and may be drawn from any thread that owns the target screen.
#pragma once

#include "wasp/scan.h"
#include "wasp/scanconv.h"
#include "wasp/types.h"

#include <cstdint>

struct Wasp_Screen;
struct Wasp_Plotter;

// The most sub-scanlines one buffer may hold (8,192 pixel rows at level 3).
constexpr int32_t Wasp_EdgeBuffer_MaxSubScanlines = 0x10000;

// The figure object of an edge-buffer figure.
struct Wasp_FigureEdges {
  const Wasp_EdgeBuffer *buffer;
  int32_t aa;
};

// Scan-converts the path figure for the screen at origin (0, 0) into a new kept buffer: 0; 1 out of
// memory; 266 when the path covers no pixel or needs more than Wasp_EdgeBuffer_MaxSubScanlines; the
// errors of preparation and scan conversion pass through. The screen's scratch buffer 0 becomes the
// buffer's block (the screen makes itself a new one when next used).
long Wasp_EdgeBuffer_createFromPath(Wasp_EdgeBuffer **out, const Wasp_FigurePath *pathObject, Wasp_Screen *screen);
// The transient form: fills the caller's record over the screen's scratch buffer 0 (valid until the screen
// is next used), with the clip box intersected with the path's pixel box and x0, x1 and the y offset 0.
long Wasp_createEBFromPath(Wasp_EdgeBuffer *edgeBuffer, const Wasp_FigurePath *pathObject, Wasp_Screen *screen,
                           BoundingBox *clip, Wasp_PreparedFigure *prepared);
// A deep copy, or null when memory runs out.
Wasp_EdgeBuffer *Wasp_EdgeBuffer_copy(const Wasp_EdgeBuffer *edgeBuffer);
// Moves the buffer by whole pixels.
void Wasp_EdgeBuffer_offset(Wasp_EdgeBuffer *edgeBuffer, int32_t dx, int32_t dy);
// {x0, bottom row, x1, bottom row + rows}.
void Wasp_EdgeBuffer_getBox(const Wasp_EdgeBuffer *edgeBuffer, int32_t aa, BoundingBox *box);
// What both cover (an even-odd buffer); none, and 0, when their rows do not overlap; 1 out of memory.
long Wasp_EdgeBuffer_intersect(const Wasp_EdgeBuffer *a, const Wasp_EdgeBuffer *b, Wasp_EdgeBuffer **out,
                               int32_t aa);
// What a covers and b does not (an even-odd buffer with a's extent); 1 out of memory.
long Wasp_EdgeBuffer_minus(const Wasp_EdgeBuffer *a, const Wasp_EdgeBuffer *b, Wasp_EdgeBuffer **out, int32_t aa);
// Frees the block and the record; null is ignored.
void Wasp_EdgeBuffer_destroy(Wasp_EdgeBuffer *edgeBuffer);

// The edge-buffer figure kind: prepare gives 264 without a buffer; display always succeeds.
long Wasp_EdgeBuffer_prepare(const Wasp_FigureEdges *object, Wasp_Screen *screen, int32_t x, int32_t y,
                             Wasp_PreparedFigure *prepared, BoundingBox *clip, BoundingBox *box);
long Wasp_EdgeBuffer_displayFigure(Wasp_PreparedFigure *prepared, const Wasp_Plotter *plotter, uint8_t *dst,
                                   int32_t dstStride, void *fill, int32_t fillStride, void *alpha, int32_t alphaStride,
                                   const uint8_t *tuningTable, uint8_t *dstAlpha, int32_t dstAlphaStride);
