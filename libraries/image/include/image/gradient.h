// Gradients: the transient style that layout builds from a model gradient, and the fill made from it for a
// box: geometry, the transform that places it on the box, a 256-pixel colour ramp and uniformity flags.
// Layout keeps fills in laid-out objects, the renderer draws them and PDF export writes them as shadings.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Wasp_Bitmap;

constexpr int32_t Gradient_Kind_Linear = 0;
constexpr int32_t Gradient_Kind_Rectangular = 1;
constexpr int32_t Gradient_Kind_Circular = 2;

constexpr int32_t Gradient_minStops = 2;
constexpr int32_t Gradient_maxStops = 20;

// Ramp size: one pixel per 1/255 step of the gradient.
constexpr int32_t Gradient_rampWidth = 256;

constexpr long Gradient_Err_NoMemory = 1;
constexpr long Gradient_Err_BadArgument = 8;

// A colour stop of a style: position 16.16 from 0 to 0x10000, colour 0xRRGGBBAA.
struct Gradient_Stop {
  int32_t position;
  uint32_t colour;
};

// The stops follow the header in the same allocation (Gradient_Style_stops).
//
// Geometry by kind, x as fractions of the box width from its left edge and y of its height from its top
// edge, all 16.16: linear, the line from (g0, g1) to (g2, g3); rectangular, centre (g0, g1) with half extents
// g2 of the width and g3 of the height; circular, centre (g0, g1) with radius g2 of the larger box side.
struct Gradient_Style {
  int32_t flag;  // 0 or 1, carried from the model; not read by the fill
  int32_t mode;  // 0 to 2, carried from the model; not read by the fill
  int32_t kind;  // Gradient_Kind_*
  int32_t g0, g1, g2, g3;
  int32_t linearFlag;  // linear only: 1 runs between the two points, 0 is anchored at a box corner
  int32_t stopCount;   // 2 to 20
};

inline Gradient_Stop *Gradient_Style_stops(Gradient_Style *style) {
  return reinterpret_cast<Gradient_Stop *>(style + 1);
}
inline const Gradient_Stop *Gradient_Style_stops(const Gradient_Style *style) {
  return reinterpret_cast<const Gradient_Stop *>(style + 1);
}
static_assert(sizeof(Gradient_Style) % alignof(Gradient_Stop) == 0);

struct Gradient_Fill {
  int32_t kind;
  int32_t g0, g1, g2, g3;
  int32_t linearFlag;
  int32_t transformValid;    // 1 once a transform was computed for a box
  Wasp_Transform transform;  // places the gradient square on the box; identity until computed
  // 256 × 1, r8g8b8x8 at 1 dot per inch: pixel i holds the colour at i/255 as bytes red, green, blue, alpha.
  Wasp_Bitmap *ramp;
  int32_t uniformColourFlag;  // 1 when every stop has the same red, green and blue
  uint32_t uniformColour;     // the smallest stop colour as an r8g8b8x8 value with 0 in the fourth byte
  int32_t uniformAlphaFlag;   // 1 when every stop has the same alpha
  uint32_t alpha;             // the smallest stop alpha, 0 to 255
};

// The stops of a fill while it is made: positions 0 to 255, colours as r8g8b8x8 pixel values (bytes red,
// green, blue, alpha).
struct Gradient_ListEntry {
  uint32_t position;
  uint32_t colour;
};
struct Gradient_List {
  uint32_t count;  // at most Gradient_maxStops entries are read
  Gradient_ListEntry entries[Gradient_maxStops];
};

// A zero-filled style with room for count stops; 8 when count is outside 2 to 20, 1 for memory. The box is
// not used.
long Gradient_Style_create(Gradient_Style **out, int32_t count, const BoundingBox *box);
// Stores a stop, its position held to 0 to 0x10000; 8 when the index is outside the style's stops.
long Gradient_StyleStops_fill(Gradient_Style *style, int32_t index, const Gradient_Stop *stop);
// 8 for a stop count outside 2 to 20, 1 for memory.
long Gradient_Style_copy(Gradient_Style **out, const Gradient_Style *style);
// The difference of the stop counts when they differ, else a byte comparison of header and stops. A null
// style sorts before any other.
int Gradient_Style_compare(const Gradient_Style *a, const Gradient_Style *b);
void Gradient_Style_destroy(Gradient_Style *style);

// The fill of the style for the box (which may be null: the transform then stays the identity and invalid);
// 1 for memory, 8 for a null style.
long Gradient_Fill_create(Gradient_Fill **out, const Gradient_Style *style, const BoundingBox *box);
// Recomputes the transform for the box; a null box changes nothing. Kinds above 2 keep the old transform.
long Gradient_Fill_calculateTransform(Gradient_Fill *fill, const BoundingBox *box);
// A copy with its own ramp; 1 for memory or the ramp copy's error.
long Gradient_Fill_copy(Gradient_Fill **out, const Gradient_Fill *fill);
// Null is ignored.
void Gradient_Fill_destroy(Gradient_Fill *fill);

// Steps of making a fill. Sorting orders the entries by position, keeping the order of equal positions.
void Gradient_sort(Gradient_List *list);
// The ramp bitmap: 256 × 1 r8g8b8x8, or 2 × 1 when always256 is 0 and the list is exactly two entries at 0
// and 255. 8 for a list of fewer than two or more than 20 entries, 1 for memory.
long Gradient_makeBitmap(Wasp_Bitmap **out, const Gradient_List *list, int always256);
// Writes the sorted entries into the ramp, interpolating each channel between neighbouring stops; 8 when the
// bitmap is not an r8g8b8x8 row wide enough for the list (see Gradient_makeBitmap) or the list is empty.
long Gradient_fillBitmap(Wasp_Bitmap *bitmap, const Gradient_List *list, int always256);
