// The curved families: brackets and braces, the circular shapes, the waves, the curved arrows, the scrolls
// and the ribbons.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "escher_family_pen.h"
#include "escher_path_tables.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace escher {
namespace {

// Angles are 16.16 fixed point, so one degree equals kOne, and -90 * kDegree is a quarter turn
// counter-clockwise as seen.
constexpr int32_t kDegree = kOne;

// (x, y) turned by the angle (16.16 degrees, clockwise as seen) about the origin.
Wasp_Point turnPoint(int32_t x, int32_t y, int32_t angle) {
  Wasp_Transform t = {kOne, 0, 0, kOne, 0, 0};
  // Negated in 64 bits, because negating the smallest int32_t directly would overflow.
  Wasp_Transform_rotate(&t, wrap32(-int64_t{angle}));
  Wasp_Point p = {x, y};
  Wasp_Transform_transformPoint(&p, &t);
  return p;
}

BoundingBox circleBox(int32_t r) { return {wrap32(-int64_t{r}), wrap32(-int64_t{r}), r, r}; }

// ---- Brackets and braces (direct, open) ----

long bracket(const PathBuild &b) {
  bool mirror = b.type == Escher_ShapeType_RightBracket;
  int64_t w = b.width, h = b.height, r = b.a0Y;
  // Both brackets are written in the left one's coordinates; for the right one X reflects them, so
  // with w = 100 an x of 0 becomes 100.
  auto X = [&](int64_t x) { return mirror ? w - x : x; };
  Pen pen{b.path};
  pen.move(X(w), 0);
  pen.quarter(X(w), 0, X(0), 0, X(0), r);
  pen.line(X(0), h - r);
  pen.quarter(X(0), h - r, X(0), h, X(w), h);
  return pen.err;
}

long brace(const PathBuild &b) {
  bool mirror = b.type == Escher_ShapeType_RightBrace;
  int64_t w = b.width, h = b.height, r = b.a0Y, mid = b.width / 2;
  // The second adjust is taken off h, so raising it moves the point towards y = 0. The spine is
  // straight from r to point - r and from point + r to h - r, so point has to keep 2r clear of
  // both ends or those lines run backwards.
  int64_t point = h - scaleY(b, readAdjust(b, 1, kShapeHalf));
  auto X = [&](int64_t x) { return mirror ? w - x : x; };
  Pen pen{b.path};
  pen.move(X(w), 0);
  pen.quarter(X(w), 0, X(mid), 0, X(mid), r);
  pen.line(X(mid), point - r);
  pen.quarter(X(mid), point - r, X(mid), point, X(0), point);
  pen.quarter(X(0), point, X(mid), point, X(mid), point + r);
  pen.line(X(mid), h - r);
  pen.quarter(X(mid), h - r, X(mid), h, X(w), h);
  return pen.err;
}

long bracketPair(const PathBuild &b) {
  Scaled r = minScaled(b, b.a0);
  int64_t w = b.width, h = b.height;
  Pen pen{b.path};
  pen.move(w - r.x, h);
  pen.quarter(w - r.x, h, w, h, w, h - r.y);
  pen.line(w, r.y);
  pen.quarter(w, r.y, w, 0, w - r.x, 0);
  // The right bracket ends at (w - r.x, 0) and the left one begins at (r.x, 0); gap joins them
  // where line would draw a bar across the foot.
  pen.gap(r.x, 0);
  pen.quarter(r.x, 0, 0, 0, 0, r.y);
  pen.line(0, h - r.y);
  pen.quarter(0, h - r.y, 0, h, r.x, h);
  return pen.err;
}

long bracePair(const PathBuild &b) {
  Scaled r = minScaled(b, b.a0);
  int64_t w = b.width, h = b.height, mid = b.height / 2;
  // Each brace is 2 * r.x wide with its spine in the middle: the points touch x = 0 and x = w, and
  // the arms curl back by another r.x. Four quarters stack up per brace, so the straight pieces
  // need 4 * r.y to fit in h.
  int64_t armR = w - r.x, armL = r.x;
  Pen pen{b.path};
  pen.move(w - 2 * int64_t{r.x}, h);
  pen.quarter(w - 2 * int64_t{r.x}, h, armR, h, armR, h - r.y);
  pen.line(armR, mid + r.y);
  pen.quarter(armR, mid + r.y, armR, mid, w, mid);
  pen.quarter(w, mid, armR, mid, armR, mid - r.y);
  pen.line(armR, r.y);
  pen.quarter(armR, r.y, armR, 0, w - 2 * int64_t{r.x}, 0);
  pen.gap(2 * int64_t{r.x}, 0);
  pen.quarter(2 * int64_t{r.x}, 0, armL, 0, armL, r.y);
  pen.line(armL, mid - r.y);
  pen.quarter(armL, mid - r.y, armL, mid, 0, mid);
  pen.quarter(0, mid, armL, mid, armL, mid + r.y);
  pen.line(armL, h - r.y);
  pen.quarter(armL, h - r.y, armL, h, 2 * int64_t{r.x}, h);
  return pen.err;
}

// ---- Circular shapes (polar units) ----

long arcShape(const PathBuild &b) {
  int32_t a0 = readAdjust(b, 0, -90 * kDegree), a1 = readAdjust(b, 1, 0);
  Wasp_Point from = pointAtAngle(kShapeHalf, a0), to = pointAtAngle(kShapeHalf, a1);
  Pen pen{b.path};
  // Without this start the centre would not be part of the path, and the bounds fitted at the end
  // would cover the arc alone. By default the arc goes from the top (-90 degrees) to the right end
  // (0).
  pen.move(0, 0);
  pen.gap(from.x, from.y);
  pen.arcTo(polar_box, from.x, from.y, to.x, to.y, true);
  if (pen.err != 0) return pen.err;
  // The piece drawn, with the centre, fills the whole box.
  inscribe_shape(b.context, b.path, b.width, b.height, kInscribeBounds, false);
  return 0;
}

long blockArc(const PathBuild &b) {
  int32_t inner = readAdjust(b, 1, 5400);
  Wasp_Point from = pointAtAngle(kShapeHalf, b.a0);
  // The end is the start mirrored about the vertical axis: a start at -180 degrees, the left end,
  // gives 0, the right end, and the clockwise arc passes over the top.
  Wasp_Point to = pointAtAngle(kShapeHalf, wrap32(-180 * int64_t{kDegree} - b.a0));
  Pen pen{b.path};
  pen.arcTo(polar_box, from.x, from.y, to.x, to.y, true);
  // The end points lie on the outer circle, but arcTo takes them only as rays from the centre, so
  // they serve for the smaller circle too. This arc runs backwards, and close adds the remaining
  // edge.
  pen.arcTo(circleBox(inner), to.x, to.y, from.x, from.y, false);
  pen.close();
  if (pen.err != 0) return pen.err;
  inscribe_shape(b.context, b.path, b.width, b.height, kInscribePolar, false);
  return 0;
}

long circularArrow(const PathBuild &b) {
  int32_t a0 = readAdjust(b, 0, -180 * kDegree), a1 = readAdjust(b, 1, 0), a2 = readAdjust(b, 2, 5400);
  Wasp_Point from = pointAtAngle(kShapeHalf, a0), to = pointAtAngle(kShapeHalf, a1);
  // The head spans from 2700 outside the band to 2700 inside it; its tip lies on the middle radius, half
  // the head's width further along the sweep.
  int32_t middle = wrap32((int64_t{kShapeHalf} + a2) / 2);
  // With a2 = 5400 the head reaches from radius 2700 to 13500, so halfHead is 5400 and middle is
  // 8100.
  int32_t halfHead = wrap32((int64_t{kShapeHalf} + 2700 - (int64_t{a2} - 2700)) / 2);
  Wasp_Point outer = pointAtAngle(kShapeHalf + 2700, a1);
  // The tip is set out as if the sweep ended at angle 0, where clockwise means negative y, and
  // then turned to a1. In the example above, (8100, -5400) is the tip before turning.
  Wasp_Point tip = turnPoint(middle, wrap32(-int64_t{halfHead}), a1);
  Wasp_Point innerPoint = pointAtAngle(wrap32(int64_t{a2} - 2700), a1);
  Pen pen{b.path};
  pen.arcTo(polar_box, from.x, from.y, to.x, to.y, true);
  pen.line(outer.x, outer.y);
  pen.line(tip.x, tip.y);
  pen.line(innerPoint.x, innerPoint.y);
  // Goes back along the inner edge of the band, reusing the outer points as rays.
  pen.arcTo(circleBox(a2), to.x, to.y, from.x, from.y, false);
  pen.close();
  if (pen.err != 0) return pen.err;
  inscribe_shape(b.context, b.path, b.width, b.height, kInscribePolar, false);
  return 0;
}

long noSmoking(const PathBuild &b) {
  // The ring is a0 thick, the same as the bar, so the half-disks have what is left as their
  // radius.
  int32_t r = wrap32(int64_t{kShapeHalf} - b.a0);
  // The chords lie a0/2 either side of the centre; the half-disks beyond them sit towards the upper right
  // and the lower left, leaving the bar from top left to bottom right.
  double spread = std::acos(static_cast<double>(b.a0) / (2.0 * r)) * 180.0 / M_PI;
  // A chord a0/2 from the centre of a circle of radius r meets it at acos(a0 / 2r) either side of
  // the axis. For a0 = 2700, r is 8100, the ratio is 1/6 and the angle about 80.4 degrees. At a0 =
  // 7200 the ratio reaches 1 and the half-disks shrink to nothing, so larger values have no
  // solution.
  int32_t alpha = truncToInt32(spread * kOne);
  Pen pen{b.path};
  pen.ellipse(polar_box);
  for (int64_t axis : {45, 225}) {
    // Counter-clockwise in the upward frame is a negative angle as seen.
    Wasp_Point from = pointAtAngle(r, wrap32(-(axis * kDegree - alpha)));
    Wasp_Point to = pointAtAngle(r, wrap32(-(axis * kDegree + alpha)));
    pen.move(from.x, from.y);
    // Counter-clockwise like the outer ellipse; close then draws the chord that forms one side of
    // the bar.
    pen.arcTo(circleBox(r), from.x, from.y, to.x, to.y, false);
    pen.close();
  }
  if (pen.err != 0) return pen.err;
  inscribe_shape(b.context, b.path, b.width, b.height, kInscribePolar, false);
  return 0;
}

long donut(const PathBuild &b) {
  int64_t w = b.width, h = b.height, dx = b.a0X, dy = b.a0Y, cx = b.width / 2, cy = b.height / 2;
  Pen pen{b.path};
  // The hole runs the same way round as the ellipse after it.
  pen.move(dx, cy);
  pen.quarter(dx, cy, dx, dy, cx, dy);
  pen.quarter(cx, dy, w - dx, dy, w - dx, cy);
  pen.quarter(w - dx, cy, w - dx, h - dy, cx, h - dy);
  pen.quarter(cx, h - dy, dx, h - dy, dx, cy);
  pen.close();
  // The ellipse below is written straight to b.path and not through pen, so an error in the hole
  // has to be returned before it.
  if (pen.err != 0) return pen.err;
  return runCommandTable(*commandTableOf(Escher_ShapeType_Ellipse), b.width, b.height, b.path);
}

long moon(const PathBuild &b) {
  double q = static_cast<double>(b.a0) / kShapeBox;
  // ry is chosen so that the inner ellipse, centred at x = a0 + 10800 with a horizontal radius of
  // 21600, passes through both horns at (10800, ±10800). For a0 = 10800, q is 0.5 and ry is 12470.
  // The formula needs a0 below kShapeBox, where the root would become zero.
  int32_t ry = truncToInt32(kShapeHalf / std::sqrt(1.0 - q * q));
  Pen pen{b.path};
  pen.move(kShapeHalf, kShapeHalf);
  // Two curves take the outer edge from the upper horn through the left end to the lower horn.
  pen.bezier(-1130, kShapeHalf, -kShapeHalf, 5965, -kShapeHalf, 0);
  pen.bezier(-kShapeHalf, -5965, -1130, -kShapeHalf, kShapeHalf, -kShapeHalf);
  if (pen.err != 0) return pen.err;
  // The inverted box turns the arc clockwise along the inner curve.
  BoundingBox inner = {wrap32(int64_t{b.a0} - kShapeHalf), ry, wrap32(int64_t{b.a0} + 32400), wrap32(-int64_t{ry})};
  // Runs from the lower horn back to the upper one, the point the outline started from.
  if (long err = Wasp_Path_arcTo(b.path, &inner, kShapeHalf, -kShapeHalf, kShapeHalf, kShapeHalf)) return err;
  inscribe_shape(b.context, b.path, b.width, b.height, kInscribePolar, false);
  return 0;
}

long smileyFace(const PathBuild &b) {
  // The mouth's ends and its control points move in opposite directions as a0 changes. At a0 =
  // 17520 the ends are at 6054 and the controls at 4080, a smile; at 16533 both are 5067 and the
  // mouth is straight; below that it turns down.
  int64_t mouth = int64_t{b.a0} - 11466, pull = kShapeBox - int64_t{b.a0};
  Pen pen{b.path};
  pen.ellipse(standard_box);
  // The mouth is a curve drawn there and back: it has no area and only the stroke shows it.
  pen.move(4975, mouth);
  pen.bezier(8400, pull, 13200, pull, 16625, mouth);
  pen.bezier(13200, pull, 8400, pull, 4975, mouth);
  pen.close();
  if (pen.err != 0) return pen.err;
  inscribe_shape(b.context, b.path, b.width, b.height, kInscribeStandard, false);
  Escher_ExtraPath *eyes = addShadedPath(b, 0.8);
  if (eyes == nullptr) return 0;
  Pen eye{eyes->path};
  eye.ellipse({6214, 12900, 8428, 15160});
  // This box is the first eye's reflected about x = 10800 (21600 - 6214 = 15386), so its x0 is
  // greater than its x1 and the ellipse starts at the inner end, as the first one does.
  eye.ellipse({15386, 12900, 13172, 15160});
  if (eye.err != 0) return eye.err;
  // The eyes are a separate path, so they need the same fit as the face to land in the right place
  // on it.
  inscribe_shape(b.context, eyes->path, b.width, b.height, kInscribeStandard, false);
  return 0;
}

// ---- Waves (direct, closed) ----

long wave(const PathBuild &b) {
  bool twice = b.type == Escher_ShapeType_DoubleWave;
  int64_t w = b.width, h = b.height, a = b.a0Y;
  // s is the slant, zero at the default adjust. On a box 21600 wide an adjust of 11880 gives 2160:
  // the top edge then spans 0 to 19440 and the bottom one 2160 to 21600. A negative s shifts them
  // the other way, and neither edge leaves the box.
  int64_t s = scaleX(b, 2 * (int64_t{readAdjust(b, 1, kShapeHalf)} - kShapeHalf));
  int64_t topFrom = std::max<int64_t>(0, -s), topTo = w - std::max<int64_t>(0, s);
  int64_t bottomFrom = w - std::max<int64_t>(0, -s), bottomTo = std::max<int64_t>(0, s);
  Pen pen{b.path};
  // One edge from x0 to x1 at height y, bulging by `swing` first to one side and then to the other.
  auto edge = [&](int64_t x0, int64_t x1, int64_t y, int64_t swing) {
    if (!twice) {
      // One curve is enough here, because controls on opposite sides of the edge give it an S
      // shape.
      int64_t c1 = x0 + (x1 - x0) * 2 / 5, c2 = x0 + (x1 - x0) * 3 / 5;
      pen.bezier(c1, y + swing, c2, y - swing, x1, y);
      return;
    }
    // Two curves, one per half, each with both controls on its quarter point: an edge from 0 to
    // 21600 bulges about 5400 and then about 16200.
    int64_t mid = (x0 + x1) / 2, m1 = (x0 + mid) / 2, m2 = (mid + x1) / 2;
    pen.bezier(m1, y + swing, m1, y + swing, mid, y);
    pen.bezier(m2, y - swing, m2, y - swing, x1, y);
  };
  // Wave's controls sit 3.75·a0 either side of the edge, DoubleWave's 3·a0.
  int64_t swing = twice ? scaleY(b, 3 * int64_t{b.a0}) : scaleY(b, int64_t{b.a0} * 15 / 4);
  pen.move(topFrom, h - a);
  edge(topFrom, topTo, h - a, swing);
  pen.line(bottomFrom, a);
  // The bottom edge is drawn from right to left, so its swing is negated to keep it parallel to
  // the top one.
  edge(bottomFrom, bottomTo, a, -swing);
  pen.close();
  return pen.err;
}

// ---- Curved arrows (standard box, canonical CurvedRightArrow) ----

// The y of the lower half of the ellipse with centre (21600, cy), radii 21600 and ry at x.
int64_t lowerEllipseY(int64_t cy, int64_t ry, int64_t x) {
  // x has to lie between 0 and 43200 for the root to exist. At x = 0 the result is cy, and at x =
  // 21600 it is cy - ry.
  double u = static_cast<double>(x - kShapeBox) / kShapeBox;
  return truncToInt32(static_cast<double>(cy) - static_cast<double>(ry) * std::sqrt(1.0 - u * u));
}

long curvedArrow(const PathBuild &b) {
  static constexpr int32_t kFlips[4] = {0, 3, 2, 1};
  // The difference indexes kFlips, so the four curved arrow types need consecutive values with
  // CurvedRightArrow first.
  uint32_t variant = b.type - Escher_ShapeType_CurvedRightArrow;
  bool fromOtherSide = b.type == Escher_ShapeType_CurvedLeftArrow || b.type == Escher_ShapeType_CurvedUpArrow;
  int64_t a0 = readAdjust(b, 0, 12600), a1 = readAdjust(b, 1, 19440);
  // These two types measure the third adjust from the opposite side; their default of 7200 becomes
  // 14400, the same head position as for the other two.
  int64_t a2 = fromOtherSide ? kShapeBox - int64_t{readAdjust(b, 2, 7200)} : readAdjust(b, 2, 14400);
  // Two ellipses twice the shape's width with the same vertical radius, the outer one above.
  int64_t ry = (kShapeBox - (a1 - a0)) / 2;
  int64_t outerCy = (a1 - a0 + kShapeBox) / 2, innerCy = (64800 + a0 - 3 * a1) / 2;
  BoundingBox outer = {0, wrap32(a1 - a0), 2 * kShapeBox, kShapeBox};
  BoundingBox inner = {0, wrap32(kShapeBox - a1), 2 * kShapeBox, wrap32(2 * kShapeBox + a0 - 2 * a1)};
  int64_t outerY = lowerEllipseY(outerCy, ry, a2), innerY = lowerEllipseY(innerCy, ry, a2);
  Pen pen{b.path};
  pen.arcTo(outer, 0, outerCy, a2, outerY, false);
  // The head stands out by 21600 - a1 on both sides of the band: with the defaults from outerY +
  // 2160 down to outerY - 6840, while the band itself ends at outerY - 4680. Its full height is
  // 21600 - a0, and the tip sits at half that, 4500.
  pen.line(a2, outerY + kShapeBox - a1);
  pen.line(kShapeBox, kShapeHalf - a0 / 2);
  pen.line(a2, outerY - (a1 - a0));
  pen.arcTo(inner, a2, innerY, 0, innerCy, true);
  pen.close();
  if (pen.err != 0) return pen.err;
  const Wasp_Transform &turn = rotations[kFlips[variant]];
  // The outline is turned only after it is complete, and before fitting. The underside below gets
  // the same turn, or the two would come apart.
  Wasp_Path_transform(b.path, b.path, &turn);
  inscribe_shape(b.context, b.path, b.width, b.height, kInscribeStandard, false);

  // The band's underside, from where the two ellipses cross up to their tops.
  Escher_ExtraPath *underside = addShadedPath(b, 0.8);
  if (underside == nullptr) return 1;
  // The ellipses are the same shape moved vertically, so they cross halfway between their centres:
  // with the defaults at y = 11880, where crossX comes out as 1115. A zero ry would divide by
  // zero, so v is then taken as 0.
  int64_t crossY = (outerCy + innerCy) / 2;
  double v = ry == 0 ? 0.0 : static_cast<double>(crossY - outerCy) / static_cast<double>(ry);
  int64_t crossX = kShapeBox - int64_t{truncToInt32(kShapeBox * std::sqrt(1.0 - v * v))};
  Pen under{underside->path};
  // Up the outer ellipse to its top at (21600, 21600), then back from the inner one's top, 16920
  // by default, to the crossing.
  under.arcTo(outer, crossX, crossY, kShapeBox, kShapeBox, true);
  under.arcTo(inner, kShapeBox, 2 * kShapeBox + a0 - 2 * a1, crossX, crossY, false);
  under.close();
  if (under.err != 0) return under.err;
  Wasp_Path_transform(underside->path, underside->path, &turn);
  inscribe_shape(b.context, underside->path, b.width, b.height, kInscribeStandard, false);
  return 0;
}

// ---- Grid programs ----

// A point byte: the x grid index in the high four bits, the y grid index in the low four bits.
struct Grid {
  const int64_t *x;
  const int64_t *y;
  // Indices are not checked, so a program may use only indices that its arrays hold, and the
  // arrays must outlive the Grid.
  Wasp_Point at(uint8_t code) const { return {wrap32(x[code >> 4]), wrap32(y[code & 15])}; }
};

// ---- Scrolls (direct) ----

constexpr uint8_t kScrollProgram[] = {
    0xF0, 0x00, 0x32, 0x30, 0xF0, 0xB1, 0x22, 0x31, 0x32, 0x31, 0xF0, 0x33, 0x55, 0x24, 0xF0, 0x33, 0x55,
    0x41, 0xF0, 0x73, 0x95, 0x13, 0x43, 0x73, 0x71, 0xF0, 0xA0, 0x72, 0x03, 0xFC, 0xFB, 0xF0, 0xB1, 0x22,
    0x31, 0xF0, 0x00, 0x32, 0x10, 0xFC, 0xF0, 0xD3, 0xC4, 0x53, 0xF0, 0x33, 0x55, 0x30, 0xFC, 0xFA};
// The interpreter reads operands without a bounds check, so a change of length has to be
// deliberate.
static_assert(sizeof(kScrollProgram) == 50);

long scroll(const PathBuild &b) {
  bool horizontal = b.type == Escher_ShapeType_HorizontalScroll;
  // The horizontal scroll is the vertical one drawn in the exchanged box and reflected across its
  // anti-diagonal.
  PathBuild g = b;
  // The swap has to come before the roll size and the grid are worked out, since both are taken
  // from g.
  if (horizontal) std::swap(g.width, g.height);
  Scaled d = minScaled(g, b.a0);
  // Truncated quarters of the roll size; a dx of 2700 gives qx = 675 and grid lines at 1350 and
  // 2025.
  int64_t w = g.width, h = g.height, dx = d.x, dy = d.y, qx = d.x / 4, qy = d.y / 4;
  const int64_t xs[14] = {0,      2 * qx, 3 * qx,          dx,     dx + 2 * qx,     2 * dx,  w - dx - 2 * qx,
                          w - dx, w - 2 * qx, w, w - 2 * dx, qx, 2 * dx - qx, dx + qx};
  const int64_t ys[6] = {0, 2 * qy, dy, h - dy, h - 2 * qy, h};
  Grid grid{xs, ys};
  const Wasp_Transform reflect = {0, -kOne, -kOne, 0, b.width, b.height};
  Pen pen{b.path};
  bool open = false;
  // 0xF0 draws an arc from three operands: two opposite corners of its box and a byte with the
  // start and end codes. 0xFC closes, 0xFB finishes the outline and goes on to the rolled ends,
  // 0xFA finishes those, and any other byte is a grid point to draw a line to.
  for (size_t i = 0; i < sizeof(kScrollProgram); ++i) {
    uint8_t op = kScrollProgram[i];
    if (op == 0xF0) {
      Wasp_Point p1 = grid.at(kScrollProgram[i + 1]), p2 = grid.at(kScrollProgram[i + 2]);
      uint8_t codes = kScrollProgram[i + 3];
      i += 3;
      BoundingBox box = {std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::max(p1.x, p2.x), std::max(p1.y, p2.y)};
      int32_t midX = wrap32((int64_t{box.x0} + box.x1) / 2), midY = wrap32((int64_t{box.y0} + box.y1) / 2);
      auto pointOf = [&](int32_t code) -> Wasp_Point {
        // The right end and the y1 end have two codes each, because comparing the codes also picks
        // the direction. From 2 to 4 is rising and runs clockwise for a positive sign, while 5 to
        // 3 is falling and runs counter-clockwise, although 1 to 3 joins the same points.
        if (code == 0 || code == 4) return {box.x1, midY};
        if (code == 1 || code == 5) return {midX, box.y1};
        if (code == 2) return {box.x0, midY};
        return {midX, box.y0};
      };
      int32_t startCode = codes >> 4, endCode = codes & 15;
      Wasp_Point start = pointOf(startCode), end = pointOf(endCode);
      // Only the first arc of a subpath moves; later ones carry on from the current point. A grid
      // point never moves, so each subpath in the program has to begin with an arc.
      if (!open) pen.move(start.x, start.y);
      pen.arcTo(box, start.x, start.y, end.x, end.y, startCode * g.sign < endCode * g.sign);
      open = true;
    } else if (op == 0xFC) {
      pen.close();
      open = false;
    } else if (op == 0xFB || op == 0xFA) {
      // Checked before pen is replaced below, as the new Pen starts with err = 0 and would lose
      // the failure.
      if (pen.err != 0) return pen.err;
      // Sends (x, y) to (b.width - y, b.height - x), which brings the exchanged box back onto the
      // real one. It runs once for the outline and once for the ends.
      if (horizontal) Wasp_Path_transform(pen.path, pen.path, &reflect);
      if (op == 0xFA) return 0;
      // The rolled ends are shaded darker.
      Escher_ExtraPath *ends = addShadedPath(b, 0.8);
      if (ends == nullptr) return 1;
      pen = Pen{ends->path};
      open = false;
    } else {
      Wasp_Point p = grid.at(op);
      pen.line(p.x, p.y);
      open = true;
    }
  }
  return pen.err;
}

// ---- Ribbon and Ribbon2 (standard box) ----

constexpr uint8_t kRibbonProgram[] = {
    0xFD, 0x26, 0x06, 0x15, 0x00, 0x40, 0xFF, 0x50, 0x51, 0xFF, 0x52, 0x42, 0x32, 0xFF, 0x22, 0x23, 0xFF, 0x24, 0x34,
    0x84, 0xFF, 0x94, 0x93, 0xFF, 0x92, 0x82, 0x72, 0xFF, 0x62, 0x61, 0xFF, 0x60, 0x70, 0xB0, 0xA5, 0xB6, 0x96, 0x93,
    0x97, 0xFF, 0x98, 0x88, 0x38, 0xFF, 0x28, 0x27, 0x23, 0xFE, 0x54, 0x34, 0xFF, 0x24, 0x23, 0xFF, 0x22, 0x32, 0x42,
    0xFF, 0x52, 0x51, 0xFC, 0xFD, 0x64, 0x84, 0xFF, 0x94, 0x93, 0xFF, 0x92, 0x82, 0x72, 0xFF, 0x62, 0x61, 0xFC, 0xFB};
static_assert(sizeof(kRibbonProgram) == 76);

long ribbon(const PathBuild &b) {
  bool upsideDown = b.type == Escher_ShapeType_Ribbon2;
  int64_t a0 = b.a0;
  // Ribbon2 measures this from the other side: 21600 - 18900 gives the same depth v of 2700 as
  // Ribbon's default.
  int64_t a1 = readAdjust(b, 1, upsideDown ? 18900 : 2700);
  // Entries i and 11 - i add up to 21600, which keeps the ribbon symmetrical; a change to one
  // needs the matching change to the other.
  const int64_t xs[12] = {0,         2700,       a0,         a0 + 725, a0 + 1975, a0 + 2700,
                          18900 - a0, 19625 - a0, 20875 - a0, kShapeBox - a0, 18900, kShapeBox};
  int64_t v = upsideDown ? kShapeBox - a1 : a1;
  int64_t ys[9] = {kShapeBox, kShapeBox - v / 4, kShapeBox - v / 2, kShapeBox - 3 * v / 4, kShapeBox - v,
                   (kShapeBox + v) / 2, v, v / 4, 0};
  if (upsideDown)
    for (int64_t &y : ys) y = kShapeBox - y;
  Grid grid{xs, ys};
  Pen pen{b.path};
  // 0xFD moves to the point that follows, 0xFF takes a corner and an end point, 0xFC closes, 0xFE
  // finishes the outline and gives the first point of the tabs, and 0xFB finishes the tabs.
  for (size_t i = 0; i < sizeof(kRibbonProgram); ++i) {
    uint8_t op = kRibbonProgram[i];
    if (op == 0xFD) {
      Wasp_Point p = grid.at(kRibbonProgram[++i]);
      pen.move(p.x, p.y);
    } else if (op == 0xFF) {
      // A fold's rounded corner: both controls on the corner point.
      Wasp_Point c = grid.at(kRibbonProgram[i + 1]), e = grid.at(kRibbonProgram[i + 2]);
      i += 2;
      pen.bezier(c.x, c.y, c.x, c.y, e.x, e.y);
    } else if (op == 0xFC) {
      pen.close();
    } else if (op == 0xFE || op == 0xFB) {
      if (pen.err != 0) return pen.err;
      // Runs for whichever path pen holds, so the outline and the tabs are each fitted once and
      // stay aligned.
      inscribe_shape(b.context, pen.path, b.width, b.height, kInscribeStandard, false);
      if (op == 0xFB) return 0;
      // The folded tabs are shaded darker.
      Escher_ExtraPath *tabs = addShadedPath(b, 0.8);
      if (tabs == nullptr) return 1;
      pen = Pen{tabs->path};
      Wasp_Point p = grid.at(kRibbonProgram[++i]);
      pen.move(p.x, p.y);
    } else {
      Wasp_Point p = grid.at(op);
      pen.line(p.x, p.y);
    }
  }
  return pen.err;
}

// ---- EllipseRibbon and EllipseRibbon2 (polar units) ----

constexpr uint8_t kEllipseRibbonProgram[] = {0xFF, 0x11, 0xF1, 0x02, 0x27, 0xF0, 0x25, 0x57, 0xF1, 0x57,
                                             0x61, 0xFD, 0xF3, 0x03, 0xF2, 0x25, 0xF3, 0x47, 0xFC, 0xFB,
                                             0x36, 0xF2, 0x23, 0xFC, 0xFF, 0x46, 0xF2, 0x45, 0xFC, 0xFA};
static_assert(sizeof(kEllipseRibbonProgram) == 30);

long ellipseRibbon(const PathBuild &b) {
  bool upsideDown = b.type == Escher_ShapeType_EllipseRibbon2;
  int64_t a0 = b.a0, depth, curve;
  if (upsideDown) {
    // Turned into the distances the other type uses: the defaults become 5400 and 2700 for both,
    // and v_flip turns the finished paths over.
    depth = kShapeBox - int64_t{readAdjust(b, 1, 16200)};
    curve = readAdjust(b, 2, 2700);
  } else {
    depth = readAdjust(b, 1, 5400);
    curve = kShapeBox - int64_t{readAdjust(b, 2, 18900)};
  }
  // With curve = 2700, h is 21600 and sag(10800) is 4125 * 21600 / 32400 = 2750, so eight times
  // curve makes the ellipse rise by roughly curve at the ends of the ribbon.
  int64_t h = 8 * curve;
  // How far the ellipse 32400 wide and h high rises at x from its middle.
  auto sag = [h](int64_t x) -> int64_t {
    double dx = static_cast<double>(x);
    return int64_t{truncToInt32(16200.0 - std::sqrt(16200.0 * 16200.0 - dx * dx))} * h / 32400;
  };
  int64_t sagInner = sag(a0 - 8100), sagOuter = sag(a0 - kShapeHalf);
  const int64_t xs[8] = {-kShapeHalf, -8100, a0 - kShapeHalf, a0 - 8100, 8100 - a0, kShapeHalf - a0, 8100, kShapeHalf};
  const int64_t ys[10] = {-kShapeHalf,
                          (depth - 2 * curve) / 2 + sag(8100),
                          sagOuter - kShapeHalf,
                          sagInner,
                          kShapeHalf,
                          depth - kShapeHalf,
                          kShapeHalf - curve + sagInner,
                          kShapeHalf - depth + sagOuter,
                          kShapeHalf - depth + sagInner,
                          depth - curve - kShapeHalf + sagOuter};
  // The lowest points of four copies of the same ellipse, picked by opcodes 0xF0 to 0xF3. With the
  // defaults they are -10800, -8100, 5400 and 8100, and the last one's ends rise by 2700 to the
  // box's top.
  const int64_t tops[4] = {-kShapeHalf, depth - curve - kShapeHalf, kShapeHalf - depth, kShapeHalf - curve};
  Grid grid{xs, ys};
  Pen pen{b.path};
  bool moveNext = false;
  for (size_t i = 0; i < sizeof(kEllipseRibbonProgram); ++i) {
    uint8_t op = kEllipseRibbonProgram[i];
    if (op == 0xFF) {
      Wasp_Point p = grid.at(kEllipseRibbonProgram[++i]);
      pen.move(p.x, p.y);
    } else if (op >= 0xF0 && op <= 0xF3) {
      int64_t top = tops[op - 0xF0];
      uint8_t codes = kEllipseRibbonProgram[++i];
      auto pointOf = [&](int32_t code) -> Wasp_Point {
        // Columns mirrored about the middle share a rise; the outermost ones take curve itself.
        int64_t rise = code == 3 || code == 4 ? sagInner : code == 2 || code == 5 ? sagOuter : curve;
        return {wrap32(xs[code]), wrap32(top + rise)};
      };
      Wasp_Point from = pointOf(codes >> 4), to = pointOf(codes & 15);
      BoundingBox box = {-16200, wrap32(top), 16200, wrap32(top + h)};
      // Bypasses pen.arcTo, so the rule of keeping the first error and skipping the rest is
      // applied by hand.
      if (pen.err == 0) pen.err = Wasp_Path_arcTo(pen.path, &box, from.x, from.y, to.x, to.y);
    } else if (op == 0xFD) {
      // Affects only what has been drawn so far; the arcs that follow are added in unflipped
      // coordinates.
      Wasp_Path_transform(pen.path, pen.path, &flip_tr);
    } else if (op == 0xFC) {
      pen.close();
    } else if (op == 0xFB || op == 0xFA) {
      if (pen.err != 0) return pen.err;
      if (upsideDown) Wasp_Path_transform(pen.path, pen.path, &v_flip);
      inscribe_shape(b.context, pen.path, b.width, b.height, kInscribePolar, false);
      if (op == 0xFA) return 0;
      // The folded tabs are shaded darker.
      Escher_ExtraPath *tabs = addShadedPath(b, 0.8);
      if (tabs == nullptr) return 1;
      pen = Pen{tabs->path};
      moveNext = true;
    } else {
      Wasp_Point p = grid.at(op);
      // The tabs' first point follows 0xFB without a 0xFF, so it has to start the new path instead
      // of drawing a line.
      if (moveNext)
        pen.move(p.x, p.y);
      else
        pen.line(p.x, p.y);
      moveNext = false;
    }
  }
  return pen.err;
}

}  // namespace

// Types that share a function are told apart again inside it through b.type, so adding a case here
// may need a branch there. A null result means the type is not one of these families.
FamilyFn curveFamilyOf(uint32_t type) {
  switch (type) {
    case Escher_ShapeType_LeftBracket:
    case Escher_ShapeType_RightBracket:
      return bracket;
    case Escher_ShapeType_LeftBrace:
    case Escher_ShapeType_RightBrace:
      return brace;
    case Escher_ShapeType_BracketPair:
      return bracketPair;
    case Escher_ShapeType_BracePair:
      return bracePair;
    case Escher_ShapeType_Arc:
      return arcShape;
    case Escher_ShapeType_BlockArc:
      return blockArc;
    case Escher_ShapeType_CircularArrow:
      return circularArrow;
    case Escher_ShapeType_NoSmoking:
      return noSmoking;
    case Escher_ShapeType_Donut:
      return donut;
    case Escher_ShapeType_Moon:
      return moon;
    case Escher_ShapeType_SmileyFace:
      return smileyFace;
    case Escher_ShapeType_Wave:
    case Escher_ShapeType_DoubleWave:
      return wave;
    case Escher_ShapeType_CurvedRightArrow:
    case Escher_ShapeType_CurvedLeftArrow:
    case Escher_ShapeType_CurvedUpArrow:
    case Escher_ShapeType_CurvedDownArrow:
      return curvedArrow;
    case Escher_ShapeType_VerticalScroll:
    case Escher_ShapeType_HorizontalScroll:
      return scroll;
    case Escher_ShapeType_Ribbon:
    case Escher_ShapeType_Ribbon2:
      return ribbon;
    case Escher_ShapeType_EllipseRibbon:
    case Escher_ShapeType_EllipseRibbon2:
      return ellipseRibbon;
    default:
      return nullptr;
  }
}

}  // namespace escher
