// The hand-built outlines of rounded and cut corners and of the pseudo-3-D shapes with their shaded faces.
#include "escher_families.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"

namespace escher {
namespace {

// The shape-unit factor of RoundRect's control points, taken from the corner.
constexpr double kRoundCorner = 0.44771525;

long roundRect(const PathBuild &b) {
  Scaled r = minScaled(b, b.type == Escher_ShapeType_FlowChartAlternateProcess ? 2700 : b.a0);
  int64_t W = b.width, H = b.height, rx = r.x, ry = r.y;
  int64_t kx = truncToInt32(rx * kRoundCorner), ky = truncToInt32(ry * kRoundCorner);
  Wasp_Path *p = b.path;
  if (long err = Wasp_Path_moveTo(p, wrap32(W), wrap32(H - ry))) return err;
  if (long err = cornerBezier(p, {W, H - ry}, {W, H}, {W - rx, H}, ky, kx)) return err;
  if (long err = Wasp_Path_lineTo(p, wrap32(rx), wrap32(H))) return err;
  if (long err = cornerBezier(p, {rx, H}, {0, H}, {0, H - ry}, kx, ky)) return err;
  if (long err = Wasp_Path_lineTo(p, 0, wrap32(ry))) return err;
  if (long err = cornerBezier(p, {0, ry}, {0, 0}, {rx, 0}, ky, kx)) return err;
  if (long err = Wasp_Path_lineTo(p, wrap32(W - rx), 0)) return err;
  if (long err = cornerBezier(p, {W - rx, 0}, {W, 0}, {W, ry}, kx, ky)) return err;
  return Wasp_Path_close(p);
}

// The corners turned inwards: concave quarter circles about each box corner, whose control points lie on
// the edges of the quarter's inner corner.
long plaque(const PathBuild &b) {
  Scaled r = minScaled(b, b.a0);
  int64_t W = b.width, H = b.height, rx = r.x, ry = r.y;
  int64_t kx = cornerOffset(rx), ky = cornerOffset(ry);
  Wasp_Path *p = b.path;
  if (long err = Wasp_Path_moveTo(p, wrap32(W), wrap32(H - ry))) return err;
  if (long err = cornerBezier(p, {W, H - ry}, {W - rx, H - ry}, {W - rx, H}, kx, ky)) return err;
  if (long err = Wasp_Path_lineTo(p, wrap32(rx), wrap32(H))) return err;
  if (long err = cornerBezier(p, {rx, H}, {rx, H - ry}, {0, H - ry}, ky, kx)) return err;
  if (long err = Wasp_Path_lineTo(p, 0, wrap32(ry))) return err;
  if (long err = cornerBezier(p, {0, ry}, {rx, ry}, {rx, 0}, kx, ky)) return err;
  if (long err = Wasp_Path_lineTo(p, wrap32(W - rx), 0)) return err;
  if (long err = cornerBezier(p, {W - rx, 0}, {W - rx, ry}, {W, ry}, ky, kx)) return err;
  return Wasp_Path_close(p);
}

long foldedCorner(const PathBuild &b) {
  int64_t W = b.width, H = b.height, ax = b.a0X, ay = b.a0Y;
  const Point64 page[] = {{0, 0}, {ax, 0}, {W, H - ay}, {W, H}, {0, H}};
  if (long err = polygon(b.path, page, true)) return err;
  Escher_ExtraPath *flap = addShadedPath(b, 0.8);
  if (flap == nullptr) return 0;
  Wasp_Path *p = flap->path;
  int64_t restX = W - ax, restY = H - ay, fold = 3 * restY / 4;
  if (long err = Wasp_Path_moveTo(p, wrap32(ax), 0)) return err;
  if (long err = Wasp_Path_lineTo(p, wrap32(W), wrap32(restY))) return err;
  if (long err = Wasp_Path_bezierTo(p, wrap32(ax + restX / 2), wrap32(fold), wrap32(ax + restX / 3), wrap32(fold),
                                    wrap32(ax + restX / 4), wrap32(restY)))
    return err;
  return Wasp_Path_lineTo(p, wrap32(ax), 0);
}

// Draws a closed face into a new shaded extra path; false when the path cannot be made, which ends the
// shape with 0.
bool shadedFace(const PathBuild &b, double factor, std::span<const Point64> face, long *err) {
  Escher_ExtraPath *extra = addShadedPath(b, factor);
  if (extra == nullptr) return false;
  *err = polygon(extra->path, face, true);
  return true;
}

long cube(const PathBuild &b) {
  Scaled d = minScaled(b, b.a0);
  int64_t W = b.width, H = b.height, dx = d.x, dy = d.y;
  const Point64 front[] = {{0, 0}, {W - dx, 0}, {W - dx, H - dy}, {0, H - dy}};
  const Point64 top[] = {{0, H - dy}, {W - dx, H - dy}, {W, H}, {dx, H}};
  const Point64 side[] = {{W - dx, 0}, {W - dx, H - dy}, {W, H}, {W, dy}};
  long err = polygon(b.path, front, true);
  if (err == 0 && shadedFace(b, 1.1, top, &err) && err == 0) shadedFace(b, 0.8, side, &err);
  return err;
}

long can(const PathBuild &b) {
  int64_t W = b.width, H = b.height, e = b.a0Y;
  const BoundingBox bottom = {0, 0, wrap32(W), wrap32(e)};
  const BoundingBox lid = {0, wrap32(H - e), wrap32(W), wrap32(H)};
  int32_t low = wrap32(e / 2), high = wrap32(H - e / 2);
  Wasp_Path *p = b.path;
  // The lower half of the bottom ellipse, the right side, the upper half of the lid.
  if (long err = Wasp_Path_arcTo(p, &bottom, 0, low, wrap32(W), low)) return err;
  if (long err = Wasp_Path_lineTo(p, wrap32(W), high)) return err;
  if (long err = Wasp_Path_arcTo(p, &lid, wrap32(W), high, 0, high)) return err;
  if (long err = Wasp_Path_close(p)) return err;
  Escher_ExtraPath *top = addShadedPath(b, 1.1);
  if (top == nullptr) return 0;
  // Coinciding rays make a whole turn: the lid seen from above.
  if (long err = Wasp_Path_arcTo(top->path, &lid, wrap32(W), high, wrap32(W), high)) return err;
  return Wasp_Path_close(top->path);
}

long bevel(const PathBuild &b) {
  Scaled d = minScaled(b, b.a0);
  int64_t W = b.width, H = b.height, dx = d.x, dy = d.y;
  const Point64 face[] = {{dx, dy}, {dx, H - dy}, {W - dx, H - dy}, {W - dx, dy}};
  const Point64 top[] = {{0, H}, {W, H}, {W - dx, H - dy}, {dx, H - dy}};
  const Point64 left[] = {{0, H}, {0, 0}, {dx, dy}, {dx, H - dy}};
  const Point64 bottom[] = {{W, 0}, {0, 0}, {dx, dy}, {W - dx, dy}};
  const Point64 right[] = {{W, 0}, {W, H}, {W - dx, H - dy}, {W - dx, dy}};
  long err = polygon(b.path, face, true);
  // The action buttons are bevels whose glyphs are not drawn.
  if (err == 0 && shadedFace(b, 1.1, top, &err) && err == 0 && shadedFace(b, 1.2, left, &err) && err == 0 &&
      shadedFace(b, 0.9, bottom, &err) && err == 0)
    shadedFace(b, 0.8, right, &err);
  return err;
}

}  // namespace

FamilyFn cornerFamilyOf(uint32_t type) {
  switch (type) {
    case Escher_ShapeType_RoundRect:
    case Escher_ShapeType_FlowChartAlternateProcess:
      return roundRect;
    case Escher_ShapeType_Plaque:
      return plaque;
    case Escher_ShapeType_FoldedCorner:
      return foldedCorner;
    case Escher_ShapeType_Cube:
      return cube;
    case Escher_ShapeType_Can:
      return can;
    case Escher_ShapeType_Bevel:
      return bevel;
    default:
      if (type >= Escher_ShapeType_ActionButtonBlank && type <= Escher_ShapeType_ActionButtonMovie) return bevel;
      return nullptr;
  }
}

}  // namespace escher
