// Squims: a decoded image with transparency held as one block of run-length coded rows, cheap to keep in
// the image cache and quick to plot. The block is position-independent (offsets from its start), made
// from a sixteen-bit colour bitmap and a g8 alpha bitmap, and never changed afterwards except for the
// cached answer of Wasp_Squim_isTransparent. A squim has no lock: a caller that shares one across threads
// asks Wasp_Squim_isTransparent before sharing it.
#pragma once

#include "wasp/plotter_hook.h"
#include "wasp/types.h"

#include <cstdint>

struct Wasp_Bitmap;
struct Wasp_Screen;

// The header at the start of the block; the row table (height signed 32-bit offsets from the start of the
// block, −1 for a row with nothing to draw) follows it, then the rows' runs, each at an even offset.
struct Wasp_Squim {
  int32_t width;
  int32_t height;
  uint32_t format;  // the colour bitmap's pixel format
  int64_t size;     // bytes of the whole block
  uint32_t flags;   // Wasp_Squim_KnownOpaque, Wasp_Squim_KnownTransparent
};

constexpr uint32_t Wasp_Squim_KnownOpaque = 1;
constexpr uint32_t Wasp_Squim_KnownTransparent = 2;

// Run kinds: the low three bits of a run's first byte.
enum Wasp_SquimRun : uint8_t {
  Wasp_SquimRun_Pixels = 0,        // (n − 1) << 3; n alpha bytes (one pad byte when n is even); n pixels
  Wasp_SquimRun_Transparent = 1,   // one word ((n − 1) << 3) | 1
  Wasp_SquimRun_OneAlpha = 2,      // a5 << 3 | 2; n − 1; n pixels
  Wasp_SquimRun_Repeat = 3,        // a5 << 3 | 3; n − 1; one pixel
  Wasp_SquimRun_RepeatAlphas = 4,  // (n − 1) << 3 | 4; n alpha bytes (one pad byte when n is even); one pixel
  Wasp_SquimRun_End = 7,           // one word whose low byte is 7
};

// A new squim of the colour bitmap (16-bit pixels) with alpha from the g8 alpha bitmap of the same size;
// null when memory runs out, the bitmaps do not fit that description, or the block would pass 2 GiB.
Wasp_Squim *Wasp_Squim_create(const Wasp_Bitmap *colourBitmap, const Wasp_Bitmap *alphaBitmap);
void Wasp_Squim_destroy(Wasp_Squim *squim);
// A new block with the same bytes; null for a null squim or when memory runs out.
Wasp_Squim *Wasp_Squim_copy(const Wasp_Squim *squim);
int64_t Wasp_Squim_getSize(const Wasp_Squim *squim);
int32_t Wasp_Squim_getWidth(const Wasp_Squim *squim);
int32_t Wasp_Squim_getHeight(const Wasp_Squim *squim);
// 1 for a null squim or one with a pixel that is not fully opaque, 0 when every pixel is; cached in flags.
int Wasp_Squim_isTransparent(Wasp_Squim *squim);
// The table entry of a row (0 is the top row).
int32_t Wasp_Squim_getRowOffset(const Wasp_Squim *squim, int32_t row);

// The five run operations of a squim plotter, one per run kind 0 to 4. pixels and colour are slots as in
// plotter_hook.h: a pointer to the run's pixels (advanced by n), or the run's one pixel held as a value;
// opacity is held as a value in its slot; alphaBytes is advanced by n.
struct Wasp_SquimPlotterOps {
  void (*pixels)(Wasp_PlotterDest *dst, void **pixels, void **opacity, int32_t n, const uint8_t **alphaBytes);
  void (*transparent)(Wasp_PlotterDest *dst, void **unused1, void **unused2, int32_t n);
  void (*pixelsOneAlpha)(Wasp_PlotterDest *dst, void **pixels, uint32_t opacity, int32_t n, uint32_t runAlpha);
  void (*repeatOneAlpha)(Wasp_PlotterDest *dst, void **colour, uint32_t opacity, int32_t n, uint32_t runAlpha);
  void (*repeatAlphas)(Wasp_PlotterDest *dst, void **colour, void **opacity, int32_t n, const uint8_t **alphaBytes);
};

struct Wasp_SquimPlotter {
  void (*setup)(Wasp_SquimPlotterOps *ops);
};

extern const Wasp_SquimPlotter Wasp_SquimPlotter_b5g6r5_b5g6r5_g8;
extern const Wasp_SquimPlotter Wasp_SquimPlotter_b5g6r5_g8_b5g6r5_g8;

// The squim plotter for a screen (its alpha-plane format, 0 for none) and a squim's formats, or null.
const Wasp_SquimPlotter *Wasp_getSquimPlotter(int32_t screenFormat, int32_t screenAlphaFormat, int32_t squimFormat,
                                              int32_t squimAlphaFormat);

// Plots a squim with its top-left pixel at (x, y + height − 1) of the screen's y-up drawing coordinates
// (it covers the box {x, y, x + width, y + height}) at an overall opacity 0 to 255, inside the y-up clip
// box (null: the whole screen). Runs left of the visible part are skipped whole, runs across an edge are
// cut. 0, or 265 when no squim plotter suits the screen.
long Wasp_Squim_plot(Wasp_Screen *screen, const Wasp_Squim *squim, int32_t x, int32_t y, uint32_t opacity,
                     const BoundingBox *clip);
