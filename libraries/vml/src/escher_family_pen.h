// A path builder for the hand-built outlines drawn step by step: the callouts, brackets, circular shapes,
// waves, curved arrows, scrolls and ribbons.
#pragma once

#include <cstdint>

#include "escher_families.h"

namespace escher {

// A path builder that keeps the first failing operation's error and skips everything after it; points
// are 64-bit and wrap to the path's 32 bits when drawn.
struct Pen {
  Wasp_Path *path;
  long err = 0;
  void move(int64_t x, int64_t y);
  void line(int64_t x, int64_t y);
  void gap(int64_t x, int64_t y);
  void bezier(int64_t c1x, int64_t c1y, int64_t c2x, int64_t c2y, int64_t x, int64_t y);
  // quarterEllipse from the current point `from` to `to` about the corner.
  void quarter(int64_t fromX, int64_t fromY, int64_t cornerX, int64_t cornerY, int64_t toX, int64_t toY);
  // The arc helper of the outline builder, from the ray through (sx, sy) to the ray through (ex, ey).
  void arcTo(const BoundingBox &box, int64_t sx, int64_t sy, int64_t ex, int64_t ey, bool clockwise);
  // The whole ellipse inscribed in the box as a subpath of its own, from its right end counter-clockwise.
  void ellipse(const BoundingBox &box);
  void close();
};

// The point at the angle (16.16 degrees, clockwise as seen) on the circle of the radius about the origin.
Wasp_Point pointAtAngle(int32_t radius, int32_t angle);

}  // namespace escher
