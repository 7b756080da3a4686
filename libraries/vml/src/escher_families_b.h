// The hand-built outlines of the callouts, brackets, circular shapes, waves, curved arrows, scrolls and
// ribbons, and the small drawing steps they share.
#pragma once

#include <cstdint>

#include "escher_path_internal.h"

namespace escher {

// Each family file answers for its own types, null for the others.
FamilyFn calloutFamilyOf(uint32_t type);
FamilyFn curveFamilyOf(uint32_t type);

// A path builder that keeps the first failing operation's error and skips everything after it; points
// are 64-bit and wrap to the path's 32 bits when drawn.
struct Pen {
  Wasp_Path *path;
  long err = 0;
  void move(int64_t x, int64_t y);
  void line(int64_t x, int64_t y);
  void gap(int64_t x, int64_t y);
  void bezier(int64_t c1x, int64_t c1y, int64_t c2x, int64_t c2y, int64_t x, int64_t y);
  // A quarter ellipse from the current point `from` to `to` about the corner where the tangents at both
  // ends meet, each control point trunc(d·7511415/2^24) from the corner along its end's offset d.
  void quarter(int64_t fromX, int64_t fromY, int64_t cornerX, int64_t cornerY, int64_t toX, int64_t toY);
  // The arc helper of the outline builder, from the ray through (sx, sy) to the ray through (ex, ey).
  void arcTo(const BoundingBox &box, int64_t sx, int64_t sy, int64_t ex, int64_t ey, bool clockwise);
  // The whole ellipse inscribed in the box as a subpath of its own, from its right end counter-clockwise.
  void ellipse(const BoundingBox &box);
  void close();
};

// The point at the angle (16.16 degrees, clockwise as seen) on the circle of the radius about the origin.
Wasp_Point pointAtAngle(int32_t radius, int32_t angle);
// trunc(d·7511415/2^24): a quarter ellipse's control offset from its corner.
int64_t cornerControl(int64_t d);

}  // namespace escher
