// The general path of gradient fill bitmaps: gradient coordinates computed per pixel into an r8g8b8x8 work
// bitmap, optionally turned into a distance from the coordinate square's corner, then looked up in a colour
// table; and the radius table that circular fills share.
//
// A work pixel holds the across coordinate in bits 0 to 13 and the down coordinate in bits 16 to 29, each 0
// to 0x3FFF for 0 to 1; after the radial filter the whole word is one value 0 to 0x3FFF; after a colour look-up
// its low 16 bits hold a b5g6r5 pixel or its low byte an alpha value.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Wasp_Bitmap;

// The colours of a gradient, red in the lowest byte, then green, blue and alpha. A count of 2 means two end
// colours; a count of 256 or more a ramp of 256 steps between neighbouring entries (the last step ends on the
// last entry).
struct Wasp_CFill_ColourTable {
  uint32_t count;
  const uint32_t *colours;
};

// 17 × 17 unsigned values, row i and column j holding min(0x3FFF, floor(1024 × √((16 − i)² + (16 − j)²))),
// followed by seven zeros.
const uint16_t *Wasp_Table_getRadLUT(void);

// The coordinates of a gradient transform (gradient square → device pixels) for its fills: the matrix times
// 256 inverted, with its translation times 256, and the origin (in whole device pixels) mapped through it.
// inverse gets the per-pixel steps (a, b across a row; c, d up a row) in 1/256 of a coordinate unit, where
// 0x400000 is the gradient's full length, and the start in tx, ty as well as in start. Returns false, with
// zero steps and a zero start, for a transform that cannot be inverted.
bool Wasp_CFill_inverse(const Wasp_Transform *transform, Wasp_Point origin, Wasp_Transform *inverse, Wasp_Point *start);

// Each returns 264 when the work bitmap is not r8g8b8x8, else 0. Rows are written from the last row in memory
// up to the first.
long Wasp_Bitmap_CFill_fill(Wasp_Bitmap *work, Wasp_Point origin, int symmetricAcross, int symmetricDown, int padAcross,
                            int padDown, const Wasp_Transform *transform);
long Wasp_Bitmap_CFill_filterCircle(Wasp_Bitmap *work);
// The 256-step and two-colour look-ups, to b5g6r5 (565) or to the alpha byte (8). A table too short for the
// look-up leaves the work bitmap as it is.
long Wasp_Bitmap_CFill_renderBitmap565(Wasp_Bitmap *work, const Wasp_CFill_ColourTable *colourTable);
long Wasp_Bitmap_CFill_renderBitmap565_2(Wasp_Bitmap *work, const Wasp_CFill_ColourTable *colourTable);
long Wasp_Bitmap_CFill_renderBitmap8(Wasp_Bitmap *work, const Wasp_CFill_ColourTable *colourTable);
long Wasp_Bitmap_CFill_renderBitmap8_2(Wasp_Bitmap *work, const Wasp_CFill_ColourTable *colourTable);
