// A glyph-like outline for the graphics benches: two closed contours of quadratic and cubic curves and lines,
// 14 by 12 units of the given size.
#pragma once

#include <cstdint>

#include "wasp/path.h"

inline void buildGlyphOutline(Wasp_Path *p, int32_t s) {
  Wasp_Path_moveTo(p, 0, 0);
  Wasp_Path_lineTo(p, 10 * s, 0);
  Wasp_Path_quadraticTo(p, 14 * s, 0, 14 * s, 5 * s);
  Wasp_Path_bezierTo(p, 14 * s, 9 * s, 10 * s, 12 * s, 6 * s, 12 * s);
  Wasp_Path_lineTo(p, 2 * s, 12 * s);
  Wasp_Path_quadraticTo(p, 0, 12 * s, 0, 9 * s);
  Wasp_Path_close(p);
  Wasp_Path_moveTo(p, 3 * s, 3 * s);
  Wasp_Path_lineTo(p, 9 * s, 3 * s);
  Wasp_Path_bezierTo(p, 11 * s, 3 * s, 11 * s, 8 * s, 9 * s, 8 * s);
  Wasp_Path_lineTo(p, 3 * s, 8 * s);
  Wasp_Path_close(p);
}
