// The hand-built outlines of the generated stars, Sun and the bent and curved connectors.
#include <span>

#include "escher_families.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"

namespace escher {
namespace {

// A direction as (sine, cosine) of its angle clockwise from the top, in 2^-24.
struct Direction {
  int32_t sine;
  int32_t cosine;
};
constexpr int32_t kDirectionOne = 1 << 24;
// The vertex at 45 degrees, on both axes.
constexpr int32_t kDiagonal = 11863283;

// Per star: the axis direction, then the vertices of the first eighth of a turn below 45 degrees; each table
// ends with a pair whose sine is not positive.
constexpr Direction star4[] = {{0, 16777216}, {0, 0}};
constexpr Direction star8[] = {{0, 16777216}, {6420305, 15499966}, {0, 0}};
constexpr Direction star16[] = {{0, 16777216}, {3273067, 16454757}, {6420305, 15500134}, {9320917, 13949751}, {0, 0}};
constexpr Direction star24[] = {{0, 16777216},
                                {2189930, 16633603},
                                {4342279, 16205448},
                                {6420305, 15499966},
                                {8388608, 14529404},
                                {10213298, 13310204},
                                {0, 0}};
constexpr Direction star32[] = {{0, 16777216},       {1644502, 16696349},  {3273067, 16454757},
                                {4870090, 16054789}, {6420305, 15500134},  {7908779, 14796162},
                                {9320917, 13949751}, {10643298, 12968955}, {0, 0}};

std::span<const Direction> starDirections(uint32_t type) {
  std::span<const Direction> table = type == Escher_ShapeType_Star4    ? std::span<const Direction>(star4)
                                     : type == Escher_ShapeType_Star8  ? std::span<const Direction>(star8)
                                     : type == Escher_ShapeType_Star16 ? std::span<const Direction>(star16)
                                     : type == Escher_ShapeType_Star24 ? std::span<const Direction>(star24)
                                                                       : std::span<const Direction>(star32);
  size_t n = 1;
  while (n < table.size() && table[n].sine > 0) ++n;
  return table.first(n);
}

long star(const PathBuild &b) {
  std::span<const Direction> table = starDirections(b.type);
  int64_t W = b.width, H = b.height, cx = W / 2, cy = H / 2;
  const int64_t outer[2] = {cx, cy};
  const int64_t inner[2] = {scaleX(b, int64_t{kShapeHalf} - b.a0), scaleY(b, int64_t{kShapeHalf} - b.a0)};
  // One quarter of directions, from the top towards the right: the table, the diagonal, then the table
  // after its first entry mirrored about the diagonal (sine and cosine exchanged) in reverse order.
  Direction quarter[2 * std::size(star32)];
  size_t n = 0;
  for (const Direction &d : table) quarter[n++] = d;
  quarter[n++] = {kDiagonal, kDiagonal};
  for (size_t i = table.size(); i-- > 1;) quarter[n++] = {table[i].cosine, table[i].sine};
  // Clockwise in the y-up frame: each quarter turns the previous one by (x, y) → (y, −x).
  const Point64 axes[4] = {{cx, H}, {W, cy}, {cx, 0}, {0, cy}};
  for (int q = 0; q < 4; ++q) {
    for (size_t i = 0; i < n; ++i) {
      const int64_t *radius = i % 2 == 0 ? outer : inner;
      int64_t dx = quarter[i].sine, dy = quarter[i].cosine;
      for (int turn = 0; turn < q; ++turn) {
        int64_t t = dx;
        dx = dy;
        dy = -t;
      }
      Point64 v = i == 0 ? axes[q]
                         : Point64{cx + wrap64(static_cast<__int128>(dx) * radius[0] / kDirectionOne),
                                   cy + wrap64(static_cast<__int128>(dy) * radius[1] / kDirectionOne)};
      long err = q == 0 && i == 0 ? Wasp_Path_moveTo(b.path, wrap32(v.x), wrap32(v.y))
                                  : Wasp_Path_lineTo(b.path, wrap32(v.x), wrap32(v.y));
      if (err != 0) return err;
    }
  }
  return Wasp_Path_close(b.path);
}

// rb·f·extent/2^24: a share of the ray's base radius rb (in shape units) taken of the extent.
int64_t rayShare(int64_t rb, int64_t f, int32_t extent) {
  return wrap64(static_cast<__int128>(rb) * f * extent / kDirectionOne);
}

long sun(const PathBuild &b) {
  int64_t W = b.width, H = b.height, cx = W / 2, cy = H / 2, ax = b.a0X, ay = b.a0Y;
  Wasp_Path *p = b.path;
  // The disc, clockwise from the bottom through the left, the top and the right.
  const Point64 bottom = {cx, ay}, left = {ax, cy}, top = {cx, H - ay}, right = {W - ax, cy};
  if (long err = Wasp_Path_moveTo(p, wrap32(bottom.x), wrap32(bottom.y))) return err;
  if (long err = quarterEllipse(p, bottom, {ax, ay}, left)) return err;
  if (long err = quarterEllipse(p, left, {ax, H - ay}, top)) return err;
  if (long err = quarterEllipse(p, top, {W - ax, H - ay}, right)) return err;
  if (long err = quarterEllipse(p, right, {W - ax, ay}, bottom)) return err;
  if (long err = Wasp_Path_close(p)) return err;
  // The rays' base corners lie rb from the centre, 11.25 degrees either side of each ray's axis.
  int64_t rb = int64_t{kShapeHalf} - 13 * int64_t{b.a0} / 16;
  int64_t alongX = rayShare(rb, 761, b.width), alongY = rayShare(rb, 761, b.height);
  int64_t acrossX = rayShare(rb, 151, b.width), acrossY = rayShare(rb, 151, b.height);
  const Point64 axisRays[4][3] = {
      {{cx, 0}, {cx - acrossX, cy - alongY}, {cx + acrossX, cy - alongY}},
      {{cx, H}, {cx - acrossX, cy + alongY}, {cx + acrossX, cy + alongY}},
      {{0, cy}, {cx - alongX, cy - acrossY}, {cx - alongX, cy + acrossY}},
      {{W, cy}, {cx + alongX, cy - acrossY}, {cx + alongX, cy + acrossY}},
  };
  int64_t tipX = wrap64(static_cast<__int128>(cx) * 4913932 / kDirectionOne);
  int64_t tipY = wrap64(static_cast<__int128>(cy) * 4913932 / kDirectionOne);
  int64_t wideX = rayShare(rb, 645, b.width), wideY = rayShare(rb, 645, b.height);
  int64_t narrowX = rayShare(rb, 431, b.width), narrowY = rayShare(rb, 431, b.height);
  // Lower left, upper left, upper right, lower right: sx and sy point from the centre towards the tip.
  const int sides[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  for (const auto &ray : axisRays)
    if (long err = polygon(p, ray, true)) return err;
  for (const auto &side : sides) {
    int sx = side[0], sy = side[1];
    const Point64 ray[] = {{sx < 0 ? tipX : W - tipX, sy < 0 ? tipY : H - tipY},
                           {cx + sx * wideX, cy + sy * narrowY},
                           {cx + sx * narrowX, cy + sy * wideY}};
    if (long err = polygon(p, ray, true)) return err;
  }
  return 0;
}

long bentConnector(const PathBuild &b) {
  int64_t W = b.width, H = b.height, a0 = b.a0X;
  switch (b.type) {
    case Escher_ShapeType_BentConnector2: {
      const Point64 points[] = {{0, H}, {W, H}, {W, 0}};
      return polygon(b.path, points, false);
    }
    case Escher_ShapeType_BentConnector3: {
      const Point64 points[] = {{0, H}, {a0, H}, {a0, 0}, {W, 0}};
      return polygon(b.path, points, false);
    }
    case Escher_ShapeType_BentConnector4: {
      int64_t a1 = scaleY(b, readAdjust(b, 1, kShapeHalf));
      const Point64 points[] = {{0, H}, {a0, H}, {a0, H - a1}, {W, H - a1}, {W, 0}};
      return polygon(b.path, points, false);
    }
    default: {
      int64_t a2 = scaleX(b, readAdjust(b, 2, kShapeHalf)), a1 = scaleY(b, readAdjust(b, 1, kShapeHalf));
      const Point64 points[] = {{0, H}, {a0, H}, {a0, H - a1}, {a2, H - a1}, {a2, 0}, {W, 0}};
      return polygon(b.path, points, false);
    }
  }
}

// Cubic Béziers after a move to (0, 21600): each takes its two control points and its end.
long curves(Wasp_Path *path, int64_t height, std::span<const Point64> points) {
  if (long err = Wasp_Path_moveTo(path, 0, wrap32(height))) return err;
  for (size_t i = 0; i + 2 < points.size(); i += 3) {
    const Point64 *c = &points[i];
    if (long err = Wasp_Path_bezierTo(path, wrap32(c[0].x), wrap32(c[0].y), wrap32(c[1].x), wrap32(c[1].y),
                                      wrap32(c[2].x), wrap32(c[2].y)))
      return err;
  }
  return 0;
}

long curvedConnector(const PathBuild &b) {
  int64_t W = b.width, H = b.height, a0 = b.a0X;
  auto X = [&](int32_t c) { return int64_t{scaleX(b, c)}; };
  auto Y = [&](int32_t c) { return int64_t{scaleY(b, c)}; };
  switch (b.type) {
    case Escher_ShapeType_CurvedConnector2: {
      const Point64 points[] = {{W / 2, H}, {W, H / 2}, {W, 0}};
      return curves(b.path, H, points);
    }
    case Escher_ShapeType_CurvedConnector3: {
      const Point64 points[] = {{a0 / 2, H}, {a0, Y(16200)}, {a0, H / 2}, {a0, Y(5400)}, {(a0 + W) / 2, 0}, {W, 0}};
      return curves(b.path, H, points);
    }
    case Escher_ShapeType_CurvedConnector4: {
      int64_t a1 = scaleY(b, readAdjust(b, 1, kShapeHalf));
      const Point64 points[] = {{a0 / 2, H},
                                {a0, H - a1 / 4},
                                {a0, H - a1 / 2},
                                {a0, H - 3 * a1 / 4},
                                {(3 * a0 + W) / 4, H - a1},
                                {(a0 + W) / 2, H - a1},
                                {(a0 + 3 * W) / 4, H - a1},
                                {W, (H - a1) / 2},
                                {W, 0}};
      return curves(b.path, H, points);
    }
    default: {
      int32_t r2 = readAdjust(b, 2, kShapeHalf);
      int64_t a2 = scaleX(b, r2), a2Y = scaleY(b, r2), a1 = scaleY(b, readAdjust(b, 1, kShapeHalf));
      const Point64 points[] = {{a0 / 2, H},
                                {a0, Y(16200) + a1 / 4},
                                {a0, H - a1 / 2},
                                {a0, Y(16200) - a1 / 2},
                                {X(5400) + 3 * a0 / 4, H - a1},
                                {(a0 + a2) / 2, H - a1},
                                {(a0 + 3 * a2) / 4, H - a1},
                                {a2, Y(16200) - 3 * a1 / 4},
                                {a2, H / 2 - a2Y / 2},
                                {a2, Y(5400) - a2Y / 4},
                                {W / 2 + a2 / 2, 0},
                                {W, 0}};
      return curves(b.path, H, points);
    }
  }
}

}  // namespace

FamilyFn starFamilyOf(uint32_t type) {
  switch (type) {
    case Escher_ShapeType_Star4:
    case Escher_ShapeType_Star8:
    case Escher_ShapeType_Star16:
    case Escher_ShapeType_Star24:
    case Escher_ShapeType_Star32:
      return star;
    case Escher_ShapeType_Sun:
      return sun;
    case Escher_ShapeType_BentConnector2:
    case Escher_ShapeType_BentConnector3:
    case Escher_ShapeType_BentConnector4:
    case Escher_ShapeType_BentConnector5:
      return bentConnector;
    case Escher_ShapeType_CurvedConnector2:
    case Escher_ShapeType_CurvedConnector3:
    case Escher_ShapeType_CurvedConnector4:
    case Escher_ShapeType_CurvedConnector5:
      return curvedConnector;
    default:
      return nullptr;
  }
}

}  // namespace escher
