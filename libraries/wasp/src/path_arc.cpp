// Elliptic arcs: the ellipse is stretched into a circle, walked in cubic quarter turns and mapped back.
#include "fixed_internal.h"
#include "pal/veneers.h"
#include "wasp/path.h"
#include "wasp/transform.h"

using namespace wasp;

namespace {

// Turns an arc of the ellipse inscribed in a box into cubic curves on a path. The shorter axis is
// scaled up so that the ellipse becomes a circle around the origin, and the two reference points
// become radius vectors v and w. From v, whole quarter turns are emitted until w lies within the
// next quarter; one shorter cubic covers the rest. ArcFrame holds the centre and scales, and each
// point passes through its mapping back to path coordinates just before it is appended.
constexpr double kQuarter = 0.55228475;

// One scale is always 1. For a box 200 wide and 100 high, sx is 1 and sy is 100 / 50 = 2, so a y
// offset of 50 becomes 100 on the circle and mapY divides it back.
struct ArcFrame {
  int64_t cx, cy;
  double sx, sy;

  int32_t mapX(double x) const { return truncToInt32(static_cast<double>(cx) + x / sx); }
  int32_t mapY(double y) const { return truncToInt32(static_cast<double>(cy) + y / sy); }
};

// Two products of 2^62 would sum to 2^63, one past the int64_t range, hence add64 instead of a
// plain sum.
int64_t dot(Wasp_Point a, Wasp_Point b) { return add64(int64_t{a.x} * b.x, int64_t{a.y} * b.y); }

long cubic(Wasp_Path *p, const ArcFrame &f, double c1x, double c1y, double c2x, double c2y, Wasp_Point e) {
  return Wasp_Path_bezierTo(p, f.mapX(c1x), f.mapY(c1y), f.mapX(c2x), f.mapY(c2y), f.mapX(e.x), f.mapY(e.y));
}

long arc(Wasp_Path *p, const BoundingBox *box, int32_t ax, int32_t ay, int32_t bx, int32_t by, bool ccw) {
  ArcFrame f;
  f.cx = (int64_t{box->x0} + box->x1) / 2;
  f.cy = (int64_t{box->y0} + box->y1) / 2;
  int64_t width = int64_t{box->x1} - box->x0, height = int64_t{box->y1} - box->y0;
  auto degenerate = [&]() -> long {
    long err = p->state == Wasp_Path_StateNone ? Wasp_Path_moveTo(p, ax, ay) : Wasp_Path_lineTo(p, ax, ay);
    if (err != 0) return err;
    return Wasp_Path_lineTo(p, bx, by);
  };
  // A side from -1 to 1 halves to 0 and would put a zero into the scale division; a reference
  // point on the centre gives no direction. Both cases become straight lines through the reference
  // points.
  if ((f.cx == ax && f.cy == ay) || (f.cx == bx && f.cy == by) || (width >= -1 && width <= 1) ||
      (height >= -1 && height <= 1))
    return degenerate();
  int64_t rx = width / 2, ry = height / 2;
  int64_t r;
  if (rx > ry) {
    r = rx, f.sx = 1.0, f.sy = static_cast<double>(rx) / static_cast<double>(ry);
  } else {
    r = ry, f.sx = static_cast<double>(ry) / static_cast<double>(rx), f.sy = 1.0;
  }
  int32_t radius = static_cast<int32_t>(r);
  Wasp_Point origin = {0, 0};
  Wasp_Point v = Point_project(
      origin,
      {truncToInt32(static_cast<double>(ax - f.cx) * f.sx), truncToInt32(static_cast<double>(ay - f.cy) * f.sy)},
      radius);
  Wasp_Point w = Point_project(
      origin,
      {truncToInt32(static_cast<double>(bx - f.cx) * f.sx), truncToInt32(static_cast<double>(by - f.cy) * f.sy)},
      radius);
  // A box with inverted edges can scale a reference point onto the centre: no direction to turn from.
  if ((v.x == 0 && v.y == 0) || (w.x == 0 && w.y == 0)) return degenerate();

  int32_t sxp = f.mapX(v.x), syp = f.mapY(v.y);
  long err = 0;
  if (p->state >= Wasp_Path_StateMove && p->state <= Wasp_Path_StateCubic) {
    // No line is added when the path already ends at the arc's start.
    if (p->end[-2] != sxp || p->end[-1] != syp) err = Wasp_Path_lineTo(p, sxp, syp);
  } else if (p->state == Wasp_Path_StateNone) {
    err = Wasp_Path_moveTo(p, sxp, syp);
  } else {
    err = Wasp_Path_lineTo(p, sxp, syp);
  }
  if (err != 0) return err;

  // rot turns a quarter in the arc's direction; perp is the matching tangent of a radius.
  auto rot = [ccw](Wasp_Point q) { return ccw ? Wasp_Point{sub32(0, q.y), q.x} : Wasp_Point{q.y, sub32(0, q.x)}; };
  // Four quarter turns come back to the start, so a fifth can only mean that the final test never held.
  for (int quarters = 0; quarters < 4; ++quarters) {
    // The last piece is reached when w is at most a quarter turn ahead in the arc's direction.
    // Equal vectors fail the strict test, so all four quarters run and give a full ellipse.
    int64_t vw = dot(v, w);
    bool final =
        ccw ? (vw >= 0 && dot(v, rot(w)) < 0) : (vw >= 0 && add64(-int64_t{w.x} * v.y, int64_t{w.y} * v.x) < 0);
    if (final) break;
    Wasp_Point v2 = Point_rotate(origin, v, ccw ? 1 : 0);
    Wasp_Point t1 = rot(v), t2 = rot(v2);
    err = cubic(p, f, v.x + kQuarter * t1.x, v.y + kQuarter * t1.y, v2.x - kQuarter * t2.x, v2.y - kQuarter * t2.y, v2);
    if (err != 0) return err;
    v = v2;
  }
  double q1 = static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y;
  double q2 = q1 + static_cast<double>(v.x) * w.x + static_cast<double>(v.y) * w.y;
  double cross = ccw ? static_cast<double>(v.x) * w.y - static_cast<double>(w.x) * v.y
                     : static_cast<double>(w.x) * v.y - static_cast<double>(w.y) * v.x;
  // Here w is on the line through v and the centre, and the division below would be by zero.
  if (cross == 0) return Wasp_Path_lineTo(p, f.mapX(w.x), f.mapY(w.y));
  // Control distance for the remaining angle. With v = (100, 0) and w = (0, 100) counterclockwise,
  // q1, q2 and cross are all 10000, giving 4 * (14142 - 10000) / 30000, about 0.5523, which agrees
  // with kQuarter.
  double k2 = 4.0 * (Pal_sqrt(2.0 * q1 * q2) - q2) / (3.0 * cross);
  Wasp_Point tv = rot(v), tw = rot(w);
  return cubic(p, f, v.x + k2 * tv.x, v.y + k2 * tv.y, w.x - k2 * tw.x, w.y - k2 * tw.y, w);
}

}  // namespace

long Wasp_Path_arcTo(Wasp_Path *path, const BoundingBox *box, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  return arc(path, box, ax, ay, bx, by, true);
}

long Wasp_Path_clockwiseArcTo(Wasp_Path *path, const BoundingBox *box, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  return arc(path, box, ax, ay, bx, by, false);
}
