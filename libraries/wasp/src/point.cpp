// Integer vector helpers: quarter turns, projection to a distance, line intersections and square roots.
#include "fixed_internal.h"
#include "pal/veneers.h"
#include "wasp/transform.h"

using namespace wasp;

Wasp_Point Point_rotate(Wasp_Point centre, Wasp_Point point, int flag) {
  int32_t dx = sub32(point.x, centre.x), dy = sub32(point.y, centre.y);
  if (flag) return {sub32(centre.x, dy), add32(centre.y, dx)};
  return {add32(centre.x, dy), sub32(centre.y, dx)};
}

Wasp_Point Point_project(Wasp_Point start, Wasp_Point target, int32_t distance) {
  if (target.x == start.x && target.y == start.y) return start;
  if (target.x == start.x) return {start.x, target.y > start.y ? add32(start.y, distance) : sub32(start.y, distance)};
  if (target.y == start.y) return {target.x > start.x ? add32(start.x, distance) : sub32(start.x, distance), start.y};
  Wasp_Point v = {sub32(target.x, start.x), sub32(target.y, start.y)};
  Wasp_VecScale(&v, distance);
  return {add32(start.x, v.x), add32(start.y, v.y)};
}

Wasp_Point Point_intersect(Wasp_Point p1, Wasp_Point p2, Wasp_Point p3, Wasp_Point p4) {
  int64_t den =
      add64(mul64(int64_t{p1.x} - p2.x, int64_t{p4.y} - p3.y), mul64(int64_t{p4.x} - p3.x, int64_t{p2.y} - p1.y));
  if (den == 0) return p2;
  int64_t num = add64(add64(mul64(p1.x, int64_t{p4.y} - p3.y), mul64(p3.x, int64_t{p1.y} - p4.y)),
                      mul64(p4.x, int64_t{p3.y} - p1.y));
  // The parameter num / den is applied in 128 bits so that long lines do not overflow the product.
  int64_t ox = Int128_toInt64(Int128_div_64(Int128_mul_64x64(int64_t{p1.x} - p2.x, num), den));
  int64_t oy = Int128_toInt64(Int128_div_64(Int128_mul_64x64(int64_t{p2.y} - p1.y, num), den));
  return {static_cast<int32_t>(sub64(p1.x, ox)), static_cast<int32_t>(add64(p1.y, oy))};
}

Wasp_Point Point_intersectX(Wasp_Point p1, Wasp_Point p2, int32_t x) {
  if (p1.x == p2.x) return p1;
  int64_t slope = shl64(int64_t{p1.y} - p2.y, 16) / (int64_t{p1.x} - p2.x);
  return {x, static_cast<int32_t>(add64(p1.y, mul64(int64_t{x} - p1.x, slope) >> 16))};
}

Wasp_Point Point_intersectY(Wasp_Point p1, Wasp_Point p2, int32_t y) {
  if (p1.y == p2.y) return p1;
  int64_t slope = shl64(int64_t{p1.x} - p2.x, 16) / (int64_t{p1.y} - p2.y);
  return {static_cast<int32_t>(add64(p1.x, mul64(int64_t{y} - p1.y, slope) >> 16)), y};
}

uint32_t Wasp_sqrt64(uint64_t v) {
  // The floor of the root is unique, so a double estimate corrected by a step or two gives exactly what the
  // bit-by-bit method gives, at a fraction of its cost.
  uint64_t r = static_cast<uint64_t>(Pal_sqrt(static_cast<double>(v)));
  if (r > 0xFFFFFFFFu) r = 0xFFFFFFFFu;
  while (r * r > v) --r;
  while (r < 0xFFFFFFFFu && (r + 1) * (r + 1) <= v) ++r;
  return static_cast<uint32_t>(r);
}

namespace {
// x² + y², saturating: two squares of 33-bit differences can pass 64 bits.
uint64_t sumOfSquares(int64_t x, int64_t y) {
  uint64_t ax = static_cast<uint64_t>(x < 0 ? -x : x), ay = static_cast<uint64_t>(y < 0 ? -y : y);
  uint64_t sx = ax * ax, sy = ay * ay;
  return sx > UINT64_MAX - sy ? UINT64_MAX : sx + sy;
}
}  // namespace

uint32_t Wasp_VecLength(int32_t x, int32_t y) { return Wasp_sqrt64(sumOfSquares(x, y)); }

uint32_t Wasp_Length(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return Wasp_sqrt64(sumOfSquares(int64_t{x1} - x0, int64_t{y1} - y0));
}

void Wasp_VecScale(Wasp_Point *v, int32_t length) {
  if (v->x == 0 && v->y == 0) return;
  if (length == 0) {
    *v = {0, 0};
    return;
  }
  int64_t l = Wasp_VecLength(v->x, v->y);
  v->x = static_cast<int32_t>(int64_t{v->x} * length / l);
  v->y = static_cast<int32_t>(int64_t{v->y} * length / l);
}
