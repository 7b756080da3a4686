// The rules of the shape emitter that need no document: boolean property merging, the rotation band that
// exchanges an anchor's width and height, line widths, opacities, colour words and arrowheads.
#pragma once

#include <cstdint>

#include "vml/escher.h"
#include "wasp/types.h"

struct Escher_PropertyEntry;

namespace escher {

// The default line width, and the least a drawn line gets, in 16.16 points.
constexpr int32_t kDefaultLineWidth = 683;
constexpr int32_t kMinimumLineWidth = 227;

// A boolean property merged into the current bits: each of bits 0 to 15 takes the property's bit wherever
// the property's bit b + 16 marks it as set.
uint32_t mergeBooleans(uint32_t current, uint32_t property);

// Whether a rotation (16.16 degrees) turns the shape far enough to exchange its anchor's width and height:
// |f| in [45°, 135°) or [225°, 315°) and so on round.
bool rotationSwapsAnchor(int32_t rotation);
// The anchor's width and height exchanged about its centre.
void swapAnchor(Escher_Rect *rect);

// A line width property (EMU) as 16.16 points, truncated and raised to the minimum; the default when absent.
int32_t lineWidthOf(const Escher_PropertyEntry *width);
// An opacity property (16.16) as an alpha byte: value >> 8 below 1.0, else 255; 255 when absent.
uint8_t alphaOf(const Escher_PropertyEntry *opacity);

// What a colour word names.
enum ColourKind : int32_t {
  kColourRgb = 0,     // red, green and blue in bytes 0 to 2
  kColourScheme = 1,  // a colour index (high byte 0x08)
  kColourSystem = 2,  // high byte 0x10: black for 1, else white
};
struct ColourWord {
  ColourKind kind;
  uint32_t index;  // of a scheme colour
  uint8_t red, green, blue;
};
// A fill's colour word (scheme indexes in the low 16 bits) or a line's (the low 8 bits; no system colours,
// which a line reads as plain bytes).
ColourWord fillColourOf(uint32_t word);
ColourWord lineColourOf(uint32_t word);

// Model cap styles of an arrowhead.
enum ArrowCap : int32_t { kCapButt = 0, kCapTriangle = 1 };
// One end's arrowhead: whether it is drawn, its cap, its triangle's length and width and how far the line's
// end moves back for it.
struct Arrowhead {
  bool drawn;
  ArrowCap cap;
  int32_t capLength;
  int32_t capWidth;
  int32_t lineShortening;
};
// The arrowhead of one end from its type, width and length properties (any may be absent) and the line
// width: base = max(683, width) + 1365; types 1, 2 and 5 are drawn; an index of 3 or more, or none, is 1;
// multipliers 2, 3 and 5; the cap width is half the multiple.
Arrowhead arrowheadOf(const Escher_PropertyEntry *type, const Escher_PropertyEntry *width,
                      const Escher_PropertyEntry *length, int32_t lineWidth);

// A turn of a shape or group: mirrored for its flips, then rotated, about a centre.
struct Turn {
  Wasp_Transform transform;
  int32_t rotation;  // (f + inherited) remainder 360 degrees, in 16.16 degrees, after the flips' changes
};
// The turn about `centre`: each flip mirrors its axis and turns the rotation f into 360 degrees - f, as do
// a width and height of opposite signs; the result is rotated by the rotation, or by its negative with
// `reverse` (shapes, whose y axis points down in their own frame).
Turn turnAbout(Wasp_Point centre, bool flipH, bool flipV, bool oppositeSigns, int32_t f, int32_t inherited,
               bool reverse);
// A group placed flipped without a turn: a flipped axis starts at the far side and runs back.
void flipPlacement(Escher_Rect *rect, bool flipH, bool flipV);
// A child's rectangle from its 16.16 fractions of the group's rectangle (64-bit products, quotients
// truncated toward zero); with the group's turn its centre is mapped through it and its extents take the
// group's flips.
Escher_Rect childRect(const Escher_Rect &group, const Escher_Shape &child, const Turn *turn, bool flipH, bool flipV);

// What an Office Art shape type draws by default.
enum TypeDefault : int32_t {
  kDrawFillAndLine = 0,
  kDrawFreeform = 1,  // the outline from the shape's vertices, as type 0
  kDrawNothing = 2,   // only the shape callback runs
  kDrawLineOnly = 3,  // connectors
  kDrawNeither = 4,   // picture frames and host controls: fill and line off
};
// The default of the type; a shape with both vertices and segments is a freeform whatever its type.
TypeDefault typeDefaultOf(uint32_t type, bool hasVertices, bool hasSegments);
// Whether groupShapeProps marks the shape hidden: bit 1 with bit 17, which says bit 1 is set.
bool hidesParent(const Escher_PropertyEntry *groupShapeProps);
// Whether the Office Art shape type takes arrowheads (freeforms, arcs, lines, connectors, line callouts).
bool takesArrowheads(uint32_t type);
// Whether the Office Art shape type is filled even-odd (its holes left open).
bool fillsEvenOdd(uint32_t type);
// The path style of a fill (plain or gradient) and a stroke; None when neither is drawn.
int32_t pathStyleOf(bool filled, bool gradient, bool stroked);
// The path style of the outline once its dashes are stroked separately: the fill only, or None for a
// stroke-only outline whose dashed path takes its place.
int32_t dashedOutlineStyleOf(int32_t pathStyle);

}  // namespace escher
