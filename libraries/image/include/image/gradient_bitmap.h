// Gradient fill bitmaps: the colour and alpha bitmaps that a figure draws a gradient fill from, made for the
// device box being drawn by the fill scanline cores (linear, circular and square gradients) or by the work-
// bitmap path (any other combination of the gradient flags).
#pragma once

#include <cstdint>

#include "wasp/cfill.h"
#include "wasp/types.h"

struct Wasp_Bitmap;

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
// circular. The transform maps the gradient square to device pixels, the origin is the device position of the
// bitmap's bottom left pixel relative to the transform's origin. A colour table of 2 entries gives a
// two-colour gradient, 256 or more a ramp of the first 256. 8 for another table size or a bitmap without
// pixels, 264 for another format. A transform that cannot be inverted fills with the first colour.
long ComplexFill_linearFill(Wasp_Bitmap *bitmap, Wasp_Point origin, const Wasp_CFill_ColourTable *colourTable,
                            int linear, int dither, int square, const Wasp_Transform *transform);
