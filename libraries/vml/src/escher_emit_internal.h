// The rules of the shape emitter that need no document: boolean property merging, the rotation band that
// exchanges an anchor's width and height, line widths, opacities, colour words and arrowheads.
#pragma once

#include <cstdint>

#include "vml/escher.h"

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

}  // namespace escher
