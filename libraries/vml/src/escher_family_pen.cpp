// The drawing steps of the callout, curve and banner families.
#include "escher_family_pen.h"

#include "wasp/path.h"
#include "wasp/transform.h"

namespace escher {

void Pen::move(int64_t x, int64_t y) {
  // Coordinates are wrapped only here, at the call, so callers can compute in 64 bits throughout.
  if (err == 0) err = Wasp_Path_moveTo(path, wrap32(x), wrap32(y));
}

void Pen::line(int64_t x, int64_t y) {
  if (err == 0) err = Wasp_Path_lineTo(path, wrap32(x), wrap32(y));
}

void Pen::gap(int64_t x, int64_t y) {
  if (err == 0) err = Wasp_Path_gapTo(path, wrap32(x), wrap32(y));
}

void Pen::bezier(int64_t c1x, int64_t c1y, int64_t c2x, int64_t c2y, int64_t x, int64_t y) {
  if (err == 0)
    err = Wasp_Path_bezierTo(path, wrap32(c1x), wrap32(c1y), wrap32(c2x), wrap32(c2y), wrap32(x), wrap32(y));
}

void Pen::quarter(int64_t fromX, int64_t fromY, int64_t cornerX, int64_t cornerY, int64_t toX, int64_t toY) {
  // Passes its points on in 64 bits, unlike the other steps.
  if (err == 0) err = quarterEllipse(path, {fromX, fromY}, {cornerX, cornerY}, {toX, toY});
}

void Pen::arcTo(const BoundingBox &box, int64_t sx, int64_t sy, int64_t ex, int64_t ey, bool clockwise) {
  if (err == 0) err = arc(path, &box, wrap32(sx), wrap32(sy), wrap32(ex), wrap32(ey), clockwise);
}

void Pen::ellipse(const BoundingBox &box) {
  // Summed in 64 bits, since two large edges could overflow 32.
  int32_t cy = wrap32((int64_t{box.y0} + box.y1) / 2);
  move(box.x1, cy);
  // Start and end are the same point, which asks for the full turn; the move before it keeps the
  // ellipse apart from earlier subpaths.
  arcTo(box, box.x1, cy, box.x1, cy, false);
  close();
}

void Pen::close() {
  if (err == 0) err = Wasp_Path_close(path);
}

Wasp_Point pointAtAngle(int32_t radius, int32_t angle) {
  // Angles turn clockwise as seen, which is the opposite of the rotation's sense in the upward frame.
  Wasp_Transform t = {kOne, 0, 0, kOne, 0, 0};
  Wasp_Transform_rotate(&t, wrap32(-int64_t{angle}));
  // Angle 0 is the right end, so -90 degrees gives the top, (0, radius), up to rounding.
  Wasp_Point p = {radius, 0};
  Wasp_Transform_transformPoint(&p, &t);
  return p;
}

}  // namespace escher
