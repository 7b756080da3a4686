// Span scanners: the sorted intercept lists of an edge buffer become whole inside and outside runs and
// edge pixels with their coverage, handed to a span plotter. One scanner per anti-alias level (1, 2, 4 or
// 8 sub-scanlines) and fill rule, each unrolled for its sub-scanline count. Also the engine context's
// edge-tuning table, which maps coverage to the opacity given to edge pixels.
#pragma once

#include "wasp/plotter_hook.h"
#include "wasp/scanconv.h"

#include <cstdint>

struct WenaxContext;

// Per sub-scanline state of a scanner.
struct Wasp_ScanState {
  int32_t left;          // intercepts left
  const uint32_t *next;  // the next intercept
  int32_t x;             // x of the last intercept passed
  int32_t winding;       // non-zero rule only
};

// A scanner's three operations: load the 2^aa lists of a pixel row; advance n sub-pixel units; advance n
// units and give the covered area (0 to N × N for N sub-scanlines).
struct Wasp_SpanScanner {
  void (*first)(uint32_t *const *row, Wasp_ScanState *states, int32_t *runs);
  void (*check)(int32_t n, Wasp_ScanState *states, int32_t *runs, uint32_t *flags);
  void (*edge)(int32_t n, Wasp_ScanState *states, int32_t *runs, uint32_t *flags, int32_t *coverage);
};

void SetupNonZero1(Wasp_SpanScanner *scanner);
void SetupNonZero2(Wasp_SpanScanner *scanner);
void SetupNonZero4(Wasp_SpanScanner *scanner);
void SetupNonZero8(Wasp_SpanScanner *scanner);
void SetupEvenOdd1(Wasp_SpanScanner *scanner);
void SetupEvenOdd2(Wasp_SpanScanner *scanner);
void SetupEvenOdd4(Wasp_SpanScanner *scanner);
void SetupEvenOdd8(Wasp_SpanScanner *scanner);

// The default edge-tuning table: 0, 255 at the ends, 128 + sign(i - 128) × ceil(|i - 128| × 192 / 255).
extern const uint8_t _edgeTuningTable[256];

// The context's table: made by initialise (1 when memory runs out), freed by finalise. modify builds a new
// table with Wasp_makeGammaTable and swaps it in at once: a draw keeps the table it acquired until it
// releases it, so tuning may change while other threads draw in the context.
long Wasp_initialise(WenaxContext *ctx);
void Wasp_finalise(WenaxContext *ctx);
long Wasp_modifyEdgeTuningLut(WenaxContext *ctx, int32_t brightness, int32_t contrast, double gamma);
// The current table with a reference held (null without Wasp_initialise), and its release.
const uint8_t *Wasp_acquireEdgeTuningTable(WenaxContext *ctx);
void Wasp_releaseEdgeTuningTable(WenaxContext *ctx, const uint8_t *table);

// Draws rows pixel rows of the edge buffer from its last-row entry down (memory rows top-down) through the
// plotter; aa above 3 stops the process.
void Wasp_EdgeBuffer_display(uint8_t *dst, int32_t dstStride, void *fill, int32_t fillStride, void *alpha,
                             int32_t alphaStride, int32_t xSkip, int32_t width, int32_t rows,
                             const Wasp_EdgeBuffer *edgeBuffer, int32_t evenOdd, int32_t aa,
                             const Wasp_Plotter *plotter, const uint8_t *tuningTable, uint8_t *dstAlpha,
                             int32_t dstAlphaStride);

// The row loops the above picks (one per level), after the plotter's setup.
struct Wasp_RowLoop {
  const Wasp_PlotterOps *ops;
  Wasp_PlotterDest dst;
  void *fill;
  void *alpha;
  int32_t dstStride;
  int32_t dstAlphaStride;
  int32_t fillStride;
  int32_t alphaStride;
  const uint8_t *tuning;
};
void Wasp_EdgeBuffer_display1(Wasp_RowLoop *loop, const Wasp_SpanScanner *scanner, uint32_t *const *lastRow,
                              int32_t xSkip, int32_t width, int32_t rows);
void Wasp_EdgeBuffer_display2(Wasp_RowLoop *loop, const Wasp_SpanScanner *scanner, uint32_t *const *lastRow,
                              int32_t xSkip, int32_t width, int32_t rows);
void Wasp_EdgeBuffer_display4(Wasp_RowLoop *loop, const Wasp_SpanScanner *scanner, uint32_t *const *lastRow,
                              int32_t xSkip, int32_t width, int32_t rows);
void Wasp_EdgeBuffer_display8(Wasp_RowLoop *loop, const Wasp_SpanScanner *scanner, uint32_t *const *lastRow,
                              int32_t xSkip, int32_t width, int32_t rows);

// Whether the pixel at xSkip of the last-row entry is inside (aa 0 buffers). A pixel at xSkip 0 counts
// as inside when an intercept lies on its left edge, as display draws it.
void Wasp_EdgeBuffer_hit(int32_t xSkip, const Wasp_EdgeBuffer *edgeBuffer, int32_t evenOdd, int32_t *hit);
