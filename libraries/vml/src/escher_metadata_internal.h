// The pieces of the preset interpreter that its tests reach on their own: one formula, one arc, and the
// read-back of a program's structure.
#pragma once

#include <cstdint>

struct Wasp_Path;

namespace escher {

// The value of formula operator op (0 to 15) for its operands, by the drawing rules or, with textRect, by
// the rules of the text rectangles ("?:" only above 0, at2 in whole 60,000ths of a degree).
double presetFormula(int op, double x, double y, double z, bool textRect);

// Appends the preset arc from the path's current point: 0, 8 without a current point, or the path's error.
long presetArc(Wasp_Path *path, int32_t wR, int32_t hR, int32_t stAng, int32_t swAng);

// What a program holds, read back from its bytes.
struct PresetCounts {
  int32_t adjusts;
  int32_t formulas;
  int32_t paths;
  int32_t commands;
  bool endsAtNext;  // the last path's end byte is the program's last byte
};
// 0, or 16 for an index outside 0 to 186, or 0x3A00 for a program that runs past its bytes.
long presetDecode(int32_t preset, PresetCounts *out);

}  // namespace escher
