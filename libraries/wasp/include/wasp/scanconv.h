// Scan conversion: a path (filled, or its stroked outline) under a transform becomes, for every
// sub-scanline of the region drawn, a sorted list of intercepts that the span scanners turn into pixels.
//
// Device coordinates are 24.8 fixed point (256 units a pixel), y up. At anti-alias level aa (0 to 3) each
// pixel row is sampled by 2^aa sub-scanlines and intercept x positions are held in 1/2^aa pixels; s = 8 - aa.
// Intercept word: bits 0-30 the x in sub-pixel units, bit 31 set for an edge running downward (-1 to the
// winding number under the non-zero rule, +1 without it).
#pragma once

#include "wasp/path.h"
#include "wasp/plotter_hook.h"
#include "wasp/scan.h"
#include "wasp/stroke.h"
#include "wasp/types.h"

#include <cstdint>

struct WenaxContext;
struct Wasp_Screen;

constexpr uint32_t Wasp_Intercept_Downward = 0x80000000u;
constexpr uint32_t Wasp_Intercept_XMask = 0x7FFFFFFFu;
constexpr int32_t Wasp_FillRule_NonZero = 0;
constexpr int32_t Wasp_FillRule_EvenOdd = 1;

// The intercept table with its extent: transient inside a display, kept as an edge buffer.
struct Wasp_EdgeBuffer {
  uint32_t **table;    // one list pointer per sub-scanline, increasing y; the start of the one block
  uint32_t **lastRow;  // table + (sub-scanline count - 2^aa): the first sub-scanline of the top pixel row
  uint32_t *lists;     // the list area, just after the table; each list is {count, count words}
  uint64_t blockSize;  // bytes in the block
  int32_t subScanlines;
  int32_t yOffset;  // while converting: added to every device y; kept: the bottom pixel row × 256
  int32_t x0;       // kept: the pixel columns covered, x1 exclusive
  int32_t x1;
  int32_t fillRule;  // 0 non-zero, 1 even-odd
};

// The path part of a prepared figure.
struct Wasp_ScanRequest {
  Wasp_Path *devicePath;  // the screen's scratch path
  int32_t aa;
  int32_t fillRule;
  Wasp_Screen *screen;
  int32_t xSkip;      // pixels from the left of the path's pixel box to the left of the region drawn
  int32_t closeFlag;  // 1 for a filled path, 0 for a stroked outline
};

// One prepared figure: the region, the strip being drawn, then the kind's own data (a path's scan
// request here; the other figure kinds add theirs beside it).
struct Wasp_PreparedEdges {
  const Wasp_EdgeBuffer *buffer;
  int32_t aa;
  Wasp_Screen *screen;
  int32_t xSkip;  // pixels from the buffer's left column to the region's
  int32_t ySkip;  // rows from the buffer's bottom row to the region's
};
struct Wasp_ClipMask;
struct Wasp_PreparedMask {
  const Wasp_ClipMask *mask;
  int32_t xSkip;    // pixels from the mask's left column to the region's
  int32_t topSkip;  // rows from the mask's top row to the region's
};
struct Wasp_PreparedFigure {
  int32_t width;
  int32_t height;
  int32_t stripHeight;
  int32_t rowsDrawn;
  Wasp_ScanRequest path;
  Wasp_PreparedEdges edges;
  Wasp_PreparedMask mask;
};

// Path figures, on the figure record of scan.h (which also gives their render box); boxes in screen
// pixels, y up.
long Wasp_Path_prepare(const Wasp_FigurePath *pathObject, Wasp_Screen *screen, int32_t x, int32_t y,
                       Wasp_PreparedFigure *prepared, BoundingBox *clip, BoundingBox *box);
long Wasp_Path_prepareNoClipping(const Wasp_FigurePath *pathObject, Wasp_Screen *screen, int32_t x, int32_t y,
                                 Wasp_PreparedFigure *prepared, BoundingBox *clip);
long Wasp_Path_doPrepare(const Wasp_FigurePath *pathObject, Wasp_Screen *screen, int32_t x, int32_t y,
                         Wasp_PreparedFigure *prepared, BoundingBox *clip, BoundingBox *box, int clipFlag);
long Wasp_Path_display(Wasp_PreparedFigure *prepared, const Wasp_Plotter *plotter, uint8_t *dst, int32_t dstStride,
                       void *fill, int32_t fillStride, void *alpha, int32_t alphaStride, const uint8_t *tuningTable,
                       uint8_t *dstAlpha, int32_t dstAlphaStride);
long Wasp_Path_checkPoint(Wasp_PreparedFigure *prepared, int32_t x, int32_t y, int32_t *hit);

// Scan conversion into the screen's scratch buffer 0, for the sub-scanline count and y offset already in
// the edge buffer: 0; 1 when the buffer cannot be grown or the conversion passes the most intercepts or
// the scratch ceiling (limits.h), refused before the buffer grows; 259 for a path element with no meaning.
long Wasp_Path_scanConvert(const Wasp_ScanRequest *request, Wasp_EdgeBuffer *edgeBuffer);

// Its steps. countIntercepts fills the counters of a difference array and gives, through sum, the total
// of the prefix-summed counters (one word over the bound of each list, for its count); it refuses with 1 a
// total beyond the most intercepts, so no counter can wrap.
long Wasp_countIntercepts(WenaxContext *ctx, const Wasp_Path *path, int32_t *counts, int32_t count, int32_t yOffset,
                          int32_t aa, int32_t close, uint64_t *sum);
// render appends the intercepts of every edge; lists never take more words than they were given, the
// last one ending at listEnd.
long Wasp_Path_render(WenaxContext *ctx, const Wasp_Path *path, uint32_t **table, int32_t count, int32_t yOffset,
                      int32_t aa, int32_t close, const uint32_t *listEnd);
void Wasp_initTable(void *table, int32_t count);
void Wasp_initBuffer(uint32_t **table, uint32_t *lists, int32_t count);
void Wasp_sortIntercepts(uint32_t **table, int32_t count);

// The element walk tables: filled paths (gaps draw, moves and the end close) and stroked outlines.
extern const Wasp_Path_ElementFns _ci_funcs_fill;
extern const Wasp_Path_ElementFns _ci_funcs;
extern const Wasp_Path_ElementFns _funcs_fill;
extern const Wasp_Path_ElementFns _funcs;

// Their element handlers.
long Wasp_countIntercepts_close(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);
long Wasp_countIntercepts_line(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);
long Wasp_countIntercepts_quadratic(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);
long Wasp_countIntercepts_bezier(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);
long Wasp_Path_render_close(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);
long Wasp_Path_render_move(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);
long Wasp_Path_render_line(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);
long Wasp_Path_render_quadratic(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);
long Wasp_Path_render_bezier(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);
