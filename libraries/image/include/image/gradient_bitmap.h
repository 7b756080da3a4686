// Gradient fill bitmaps: the colour and alpha bitmaps that a figure draws a gradient fill from, made for the
// device box being drawn by the fill scanline cores (linear, circular and square gradients) or by the work-
// bitmap path (any other combination of the gradient flags).
#pragma once

#include <cstdint>

#include "wasp/cfill.h"
#include "wasp/types.h"

struct ComplexFill_CacheHandle;
struct WenaxContext;
struct Wasp_Bitmap;
struct Wasp_Screen;

// Gradient flags.
constexpr uint8_t ComplexFill_GradientFlag_SymmetricAcross = 0x01;  // the across coordinate mirrors in its upper half
constexpr uint8_t ComplexFill_GradientFlag_PadAcross = 0x02;        // clamped outside the range instead of repeated
constexpr uint8_t ComplexFill_GradientFlag_Radial = 0x08;  // the colour follows the distance from the corner (1, 1)
constexpr uint8_t ComplexFill_GradientFlag_SymmetricDown = 0x10;
constexpr uint8_t ComplexFill_GradientFlag_PadDown = 0x20;
constexpr uint8_t ComplexFill_GradientFlag_Dither = 0x40;  // 16-bit targets
constexpr uint8_t ComplexFill_GradientFlag_Square = 0x80;  // the colour follows the larger of the two coordinates

// The flags the renderer gives each gradient kind.
constexpr uint8_t ComplexFill_GradientFlags_Linear = 0x42;
constexpr uint8_t ComplexFill_GradientFlags_Circular = 0x7B;
constexpr uint8_t ComplexFill_GradientFlags_Square = 0xF3;

// Fills a whole bitmap (formats 1, 3, 4, 5 and 6) through the scanline cores: linear, else square, else
// circular. The transform maps the gradient square to device pixels relative to the page origin; the origin
// is the position of the bitmap's bottom left pixel in the same frame, which also places the dither. A
// colour table of 2 entries gives a
// two-colour gradient, 256 or more a ramp of the first 256. 8 for another table size or a bitmap without
// pixels, 264 for another format. A transform that cannot be inverted fills with the first colour.
long ComplexFill_linearFill(Wasp_Bitmap *bitmap, Wasp_Point origin, const Wasp_CFill_ColourTable *colourTable,
                            int linear, int dither, int square, const Wasp_Transform *transform);

// A gradient fill, filled in by the renderer for one drawing of a figure.
struct ComplexFill_GradientFill {
  ComplexFill_CacheHandle *handle;  // null at first; the renderer invalidates it after the drawing
  Wasp_CFill_ColourTable colourTable;
  const Wasp_Transform *transform;  // gradient square to page units; null for the identity
  WenaxContext *context;
  int32_t baseResolution;     // page units per inch of the transform; the renderer passes 0x10000
  int32_t resolutionScaling;  // the renderer passes 1
  uint8_t flags;              // ComplexFill_GradientFlag_*
};

// Makers with the shape of a figure's: the bitmap covers the figure's device box (held to the screen), which
// area returns; format returns the bitmap's format, the screen's own for colour and g8 for alpha. A position
// the fill's handle holds is served from the cache (the same box) or by a header over the cached pixels (a
// box inside it). 8 for a bad argument or colour table or an empty box, 264 for a screen format the fills
// cannot write, 1 for memory.
long ComplexFill_LinearBitmap_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                     const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                     int32_t resolution);
long ComplexFill_LinearAlpha_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                    const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                    int32_t resolution);
// Releasers: the handle's own bitmap or a header over its pixels gives its reference back; any other bitmap
// is freed.
void ComplexFill_LinearBitmap_destroy(void *fill, Wasp_Bitmap *bitmap);
void ComplexFill_LinearAlpha_destroy(void *fill, Wasp_Bitmap *bitmap);
// The eviction operations of the two kinds: free the handle's bitmap and clear it.
void ComplexFill_LinearBitmap_evict(WenaxContext *ctx, ComplexFill_CacheHandle *handle);
void ComplexFill_LinearAlpha_evict(WenaxContext *ctx, ComplexFill_CacheHandle *handle);
