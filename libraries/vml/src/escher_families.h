// The hand-built outline families and the drawing steps they share.
#pragma once

#include <cstdint>
#include <span>

#include "escher_path_internal.h"

namespace escher {

// Each family file answers for its own types, null for the others.
FamilyFn arrowFamilyOf(uint32_t type);
FamilyFn cornerFamilyOf(uint32_t type);
FamilyFn starFamilyOf(uint32_t type);
FamilyFn calloutFamilyOf(uint32_t type);
FamilyFn curveFamilyOf(uint32_t type);

// A 64-bit coordinate pair of a direct outline, wrapped to the path's 32 bits when drawn.
struct Point64 {
  int64_t x;
  int64_t y;
};

// A move to the first point and lines to the others, closed when asked.
long polygon(Wasp_Path *path, std::span<const Point64> points, bool closed);
// The shape-unit factor of a quarter ellipse's control points, taken from the corner, in 2^-24: 0.44771525.
constexpr int64_t kCornerControl = 7511415;
// trunc(r·7511415/2^24), r in the output's units.
int64_t cornerOffset(int64_t r);
// A cubic quarter ellipse from the path's current point `from` to `to` about the corner where the tangents
// at both ends meet; each control point lies on its tangent |offsetFrom| (|offsetTo|) from the corner.
long cornerBezier(Wasp_Path *path, Point64 from, Point64 corner, Point64 to, int64_t offsetFrom, int64_t offsetTo);
// The same with each offset cornerOffset of the distance from the corner to its end.
long quarterEllipse(Wasp_Path *path, Point64 from, Point64 corner, Point64 to);
// (a·b)/c in 128 bits, truncated toward zero and wrapped to 64; 0 when c is 0.
int64_t mulDiv(int64_t a, int64_t b, int64_t c);

}  // namespace escher
