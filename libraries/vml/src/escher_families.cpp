// The hand-built outlines of the Office Art shape types: the dispatch to each family and the drawing steps
// the families share.
#include "escher_families.h"

#include "wasp/path.h"

namespace escher {

// Finds the drawing function for a shape type and supplies path steps the families share. familyOf
// asks each family in turn and takes the first non-null answer. quarterEllipse sizes its control
// offsets with cornerOffset and draws through cornerBezier; coordinates stay 64-bit until wrap32
// cuts them for the path.
FamilyFn familyOf(uint32_t type) {
  for (FamilyFn (*of)(uint32_t) : {arrowFamilyOf, cornerFamilyOf, starFamilyOf, calloutFamilyOf, curveFamilyOf})
    if (FamilyFn family = of(type)) return family;
  return nullptr;
}

long polygon(Wasp_Path *path, std::span<const Point64> points, bool closed) {
  for (size_t i = 0; i < points.size(); ++i) {
    long err = i == 0 ? Wasp_Path_moveTo(path, wrap32(points[i].x), wrap32(points[i].y))
                      : Wasp_Path_lineTo(path, wrap32(points[i].x), wrap32(points[i].y));
    if (err != 0) return err;
  }
  return closed ? Wasp_Path_close(path) : 0;
}

// An r of 1000 gives 447; the 128-bit product cannot overflow.
int64_t cornerOffset(int64_t r) { return wrap64(static_cast<__int128>(r) * kCornerControl / (int64_t{1} << 24)); }

namespace {

// One unit step from a towards b (0, 1 or −1).
int64_t towards(int64_t a, int64_t b) { return a < b ? 1 : a > b ? -1 : 0; }
int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

long cornerBezier(Wasp_Path *path, Point64 from, Point64 corner, Point64 to, int64_t offsetFrom, int64_t offsetTo) {
  offsetFrom = magnitude(offsetFrom);
  offsetTo = magnitude(offsetTo);
  // With the corner at 0, 0, from at 0, -50 and an offset of 20, c1 is 0, -20.
  Point64 c1 = {corner.x + towards(corner.x, from.x) * offsetFrom, corner.y + towards(corner.y, from.y) * offsetFrom};
  Point64 c2 = {corner.x + towards(corner.x, to.x) * offsetTo, corner.y + towards(corner.y, to.y) * offsetTo};
  return Wasp_Path_bezierTo(path, wrap32(c1.x), wrap32(c1.y), wrap32(c2.x), wrap32(c2.y), wrap32(to.x), wrap32(to.y));
}

long quarterEllipse(Wasp_Path *path, Point64 from, Point64 corner, Point64 to) {
  // Equals the distance when corner and end share an axis, one difference then being zero.
  int64_t rFrom = magnitude(from.x - corner.x) + magnitude(from.y - corner.y);
  int64_t rTo = magnitude(to.x - corner.x) + magnitude(to.y - corner.y);
  return cornerBezier(path, from, corner, to, cornerOffset(rFrom), cornerOffset(rTo));
}

int64_t mulDiv(int64_t a, int64_t b, int64_t c) { return c == 0 ? 0 : wrap64(static_cast<__int128>(a) * b / c); }

}  // namespace escher
