// The hand-built outlines of inset polygons, block arrows, the quad arrows, bent arrows and arrow callouts.
#include <iterator>
#include <span>
#include <utility>

#include "escher_families.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace escher {
namespace {

// A coordinate of a direct outline: the shape-unit constant c scaled to the axis, plus k0 and k1 times the
// first and second adjusts scaled to the axis ("21600 − a0" is {21600, −1, 0}: the extent less a0's
// scaled form).
struct Term {
  // The constant is scaled by itself and not summed with the adjusts first, so "21600 − a0" comes
  // out as the scaled extent less the scaled a0, and both sides of a symmetric outline use the
  // same rounded inset.
  int32_t c;
  // The multipliers used by the tables here are −1, 0 and 1; a term with both at zero is a plain
  // constant.
  int8_t k0;
  int8_t k1;
};
// Y runs upwards from the bottom edge of the box: kUpArrow has its tip at kFull and kDownArrow at
// 0. Keep this in mind when reading the tables, since a y of 0 is the bottom of the shape.
struct TermPoint {
  Term x;
  Term y;
};

constexpr Term C(int32_t c) { return {c, 0, 0}; }
constexpr Term kA0 = {0, 1, 0};
constexpr Term kA1 = {0, 0, 1};
constexpr Term kRest0 = {kShapeBox, -1, 0};  // 21600 − a0
constexpr Term kRest1 = {kShapeBox, 0, -1};  // 21600 − a1
constexpr Term kMid = C(kShapeHalf);
constexpr Term kFull = C(kShapeBox);

// How a term outline ends.
enum class End { Close, LineToFirst };

// The span does not own its points. The tables it refers to have static storage, so building an
// outline as a temporary in a call is fine.
struct TermOutline {
  std::span<const TermPoint> points;
  End end;
};

constexpr TermPoint kTriangle[] = {{C(0), C(0)}, {kFull, C(0)}, {kA0, kFull}};
// The bottom edge runs from 0 to 21600 − a0 and the top edge from a0 to 21600. With a0 = 4320 that
// is 0 to 17280 below and 4320 to 21600 above, so the shape leans to the right.
constexpr TermPoint kParallelogram[] = {{C(0), C(0)}, {kRest0, C(0)}, {kFull, kFull}, {kA0, kFull}};
// The inset edge is the bottom one; the full-width edge is at the top.
constexpr TermPoint kTrapezoid[] = {{kA0, C(0)}, {kRest0, C(0)}, {kFull, kFull}, {C(0), kFull}};
constexpr TermPoint kHexagon[] = {{kA0, C(0)},     {kRest0, C(0)}, {kFull, kMid},
                                  {kRest0, kFull}, {kA0, kFull},   {C(0), kMid}};
// The cut is a0 on both axes, but scaled to each axis separately, so in a box that is not square
// the corners are not cut at 45 degrees.
constexpr TermPoint kOctagon[] = {{kA0, C(0)},     {kRest0, C(0)}, {kFull, kA0},   {kFull, kRest0},
                                  {kRest0, kFull}, {kA0, kFull},   {C(0), kRest0}, {C(0), kA0}};
constexpr TermPoint kPlus[] = {{kA0, C(0)},     {kRest0, C(0)},   {kRest0, kA0},   {kFull, kA0},
                               {kFull, kRest0}, {kRest0, kRest0}, {kRest0, kFull}, {kA0, kFull},
                               {kA0, kRest0},   {C(0), kRest0},   {C(0), kA0},     {kA0, kA0}};
constexpr TermPoint kHomePlate[] = {{C(0), C(0)}, {kA0, C(0)}, {kFull, kMid}, {kA0, kFull}, {C(0), kFull}};
// The notch is as deep as the point is long, 21600 − a0 each. With a0 = 16200 the shoulders are at
// 16200, the tip at 21600 and the notch at 5400.
constexpr TermPoint kChevron[] = {{kRest0, kMid}, {C(0), C(0)}, {kA0, C(0)},
                                  {kFull, kMid},  {kA0, kFull}, {C(0), kFull}};

// In the horizontal arrows a0 is the x of the head's base and a1 the y of the shaft's edge, the
// other edge being its mirror image, 21600 − a1.
constexpr TermPoint kArrow[] = {{kFull, kMid},  {kA0, C(0)},   {kA0, kA1},  {C(0), kA1},
                                {C(0), kRest1}, {kA0, kRest1}, {kA0, kFull}};
constexpr TermPoint kLeftArrow[] = {{C(0), kMid},    {kA0, C(0)},   {kA0, kA1},  {kFull, kA1},
                                    {kFull, kRest1}, {kA0, kRest1}, {kA0, kFull}};
// The axes swap roles against the horizontal arrows: a1 now places the shaft's sides on x. Because
// y runs upwards, a0 is counted from the top: 5400 puts the head's base at y = 16200.
constexpr TermPoint kUpArrow[] = {{kMid, kFull},  {C(0), kRest0},   {kA1, kRest0},  {kA1, C(0)},
                                  {kRest1, C(0)}, {kRest1, kRest0}, {kFull, kRest0}};
constexpr TermPoint kDownArrow[] = {{kMid, C(0)},    {C(0), kRest0},   {kA1, kRest0},  {kA1, kFull},
                                    {kRest1, kFull}, {kRest1, kRest0}, {kFull, kRest0}};
constexpr TermPoint kLeftRightArrow[] = {{C(0), kMid},   {kA0, C(0)},   {kA0, kA1},      {kRest0, kA1},
                                         {kRest0, C(0)}, {kFull, kMid}, {kRest0, kFull}, {kRest0, kRest1},
                                         {kA0, kRest1},  {kA0, kFull}};
// The adjusts change places against kUpArrow and kDownArrow: here a0 gives the shaft's sides on x
// and a1 the depth of both heads on y.
constexpr TermPoint kUpDownArrow[] = {{kMid, C(0)},  {C(0), kA1},     {kA0, kA1},       {kA0, kRest1}, {C(0), kRest1},
                                      {kMid, kFull}, {kFull, kRest1}, {kRest0, kRest1}, {kRest0, kA1}, {kFull, kA1}};

// The term's value on one axis, from the axis's constant scaling and scaled adjusts.
int64_t valueOf(const Term &t, int32_t constant, int32_t s0, int32_t s1) {
  // The operands are widened before multiplying, so the sum cannot overflow; termOutline then
  // narrows it with wrap32.
  return int64_t{constant} + int64_t{t.k0} * s0 + int64_t{t.k1} * s1;
}

long termOutline(const PathBuild &b, const TermOutline &outline, int32_t a0, int32_t a1) {
  // Each adjust may be used on either axis, so both are scaled to both axes once, ahead of the
  // loop.
  int32_t a0X = scaleX(b, a0), a0Y = scaleY(b, a0), a1X = scaleX(b, a1), a1Y = scaleY(b, a1);
  for (size_t i = 0; i < outline.points.size(); ++i) {
    const TermPoint &p = outline.points[i];
    int32_t x = wrap32(valueOf(p.x, scaleX(b, p.x.c), a0X, a1X));
    int32_t y = wrap32(valueOf(p.y, scaleY(b, p.y.c), a0Y, a1Y));
    long err = i == 0 ? Wasp_Path_moveTo(b.path, x, y) : Wasp_Path_lineTo(b.path, x, y);
    if (err != 0) return err;
  }
  // With End::LineToFirst the start point is worked out again and drawn as an ordinary line, and
  // the subpath is never closed. Swapping one ending for the other changes the operations in the
  // path, even though the outline returns to the same point.
  if (outline.end == End::Close) return Wasp_Path_close(b.path);
  const TermPoint &first = outline.points[0];
  return Wasp_Path_lineTo(b.path, wrap32(valueOf(first.x, scaleX(b, first.x.c), a0X, a1X)),
                          wrap32(valueOf(first.y, scaleY(b, first.y.c), a0Y, a1Y)));
}

// None of these outlines has an a1 term, which is why 0 is passed for the second adjust.
long insetPolygon(const PathBuild &b) {
  switch (b.type) {
    case Escher_ShapeType_Triangle:
      return termOutline(b, {kTriangle, End::Close}, b.a0, 0);
    case Escher_ShapeType_Parallelogram:
      return termOutline(b, {kParallelogram, End::Close}, b.a0, 0);
    case Escher_ShapeType_FlowChartInputOutput:
      // The flow chart types share a basic shape's table but have a fixed inset, so the shape's
      // own adjust has no effect on them.
      return termOutline(b, {kParallelogram, End::Close}, 4320, 0);
    case Escher_ShapeType_Trapezoid:
      return termOutline(b, {kTrapezoid, End::Close}, b.a0, 0);
    case Escher_ShapeType_Hexagon:
      return termOutline(b, {kHexagon, End::Close}, b.a0, 0);
    case Escher_ShapeType_FlowChartPreparation:
      return termOutline(b, {kHexagon, End::Close}, 4320, 0);
    case Escher_ShapeType_Octagon:
      return termOutline(b, {kOctagon, End::Close}, b.a0, 0);
    case Escher_ShapeType_Plus:
      return termOutline(b, {kPlus, End::Close}, b.a0, 0);
    case Escher_ShapeType_HomePlate:
      return termOutline(b, {kHomePlate, End::Close}, b.a0, 0);
    default:
      // Of the types arrowFamilyOf sends here, Chevron is the one without a case. A type added
      // there needs its own case, or it is drawn as a chevron.
      return termOutline(b, {kChevron, End::Close}, b.a0, 0);
  }
}

// The tables are shared in form but not the defaults: a0 is a position from the left or top, so a
// head at the right or bottom defaults to 16200 where one at the left or top defaults to 5400.
long blockArrow(const PathBuild &b) {
  switch (b.type) {
    case Escher_ShapeType_Arrow: {
      int32_t a0 = readAdjust(b, 0, 16200), a1 = readAdjust(b, 1, 5400);
      return termOutline(b, {kArrow, End::Close}, a0, a1);
    }
    case Escher_ShapeType_LeftArrow: {
      int32_t a0 = readAdjust(b, 0, 5400), a1 = readAdjust(b, 1, 5400);
      return termOutline(b, {kLeftArrow, End::Close}, a0, a1);
    }
    case Escher_ShapeType_UpArrow: {
      int32_t a0 = readAdjust(b, 0, 5400), a1 = readAdjust(b, 1, 5400);
      return termOutline(b, {kUpArrow, End::Close}, a0, a1);
    }
    case Escher_ShapeType_DownArrow: {
      int32_t a0 = readAdjust(b, 0, 16200), a1 = readAdjust(b, 1, 5400);
      return termOutline(b, {kDownArrow, End::Close}, a0, a1);
    }
    case Escher_ShapeType_LeftRightArrow: {
      int32_t a0 = readAdjust(b, 0, 4320), a1 = readAdjust(b, 1, 5400);
      return termOutline(b, {kLeftRightArrow, End::LineToFirst}, a0, a1);
    }
    default: {
      // UpDownArrow lands here. Adjust 1 is the head depth and adjust 0 the shaft's side, which is
      // why the defaults 4320 and 5400 are the other way round from LeftRightArrow.
      int32_t a1 = readAdjust(b, 1, 4320), a0 = readAdjust(b, 0, 5400);
      return termOutline(b, {kUpDownArrow, End::LineToFirst}, a0, a1);
    }
  }
}

long stripedRightArrow(const PathBuild &b) {
  // The head's base is an x and the shaft's lower edge a y, so each adjust is scaled to its own
  // axis.
  int64_t a0 = b.a0X, a1 = scaleY(b, readAdjust(b, 1, 5400));
  int64_t W = b.width, H = b.height, top = H - a1;
  // The two stripes at fixed places, then the arrow.
  for (auto [left, right] : {std::pair<int32_t, int32_t>{0, 675}, {1350, 2700}}) {
    int64_t x0 = scaleX(b, left), x1 = scaleX(b, right);
    const Point64 stripe[] = {{x0, a1}, {x1, a1}, {x1, top}, {x0, top}};
    if (long err = polygon(b.path, stripe, true)) return err;
  }
  // The arrow's body starts at 3375, leaving the same gap of 675 units as between the stripes (675
  // to 1350, then 2700 to 3375).
  int64_t x = scaleX(b, 3375);
  const Point64 arrow[] = {{x, a1}, {a0, a1}, {a0, 0}, {W, H / 2}, {a0, H}, {a0, top}, {x, top}};
  return polygon(b.path, arrow, true);
}

long notchedRightArrow(const PathBuild &b) {
  int64_t a0 = b.a0X, a1 = scaleY(b, readAdjust(b, 1, 5400));
  int64_t W = b.width, H = b.height, half = H / 2;
  // The notch has the slope of the head's edges: the head narrows by half the height over W − a0,
  // so the half shaft of height half − a1 takes the same share of that length. In a 21600 box with
  // a0 = 16200 and a1 = 5400 this is 5400 · 5400 / 10800 = 2700.
  int64_t notch = mulDiv(W - a0, half - a1, half);
  const Point64 points[] = {{0, a1}, {notch, half}, {0, H - a1}, {a0, H - a1}, {a0, H}, {W, half}, {a0, 0}, {a0, a1}};
  return polygon(b.path, points, true);
}

// QuadArrow and QuadArrowCallout: one point program over a grid of eleven values used for both axes, read
// from its last byte to its first.
constexpr uint8_t kQuadProgram[] = {0x12, 0x32, 0x30, 0x00, 0x03, 0x23, 0x21, 0x45, 0x29, 0x27, 0x07,
                                    0x0A, 0x3A, 0x38, 0x18, 0x56, 0x98, 0x78, 0x7A, 0xAA, 0xA7, 0x87,
                                    0x89, 0x65, 0x81, 0x83, 0xA3, 0xA0, 0x70, 0x72, 0x92};
// The four grid values of each: an adjust index in the high half, its default in the low half.
constexpr uint32_t kQuadCalloutSetup[] = {0 << 16 | 5400, 1 << 16 | 8100, 2 << 16 | 2700, 3 << 16 | 9400};
// Adjust 1 fills both the first and the fourth slot, so grid entries 0 and 3 agree, as do 7 and
// 10. The callout's central box then collapses into the corners where the shafts meet: codes 70,
// A0 and A3 all give (12960, 8640) by default.
constexpr uint32_t kQuadArrowSetup[] = {1 << 16 | 8640, 0 << 16 | 6480, 2 << 16 | 4320, 1 << 16 | 8640};

// Each program byte holds a grid index for x in its high half and one for y in its low half. By
// default the callout's first byte read, 92, is x = 21600 − 8100 = 13500 and y = 2700, the right
// end of the bottom head's base.
long quadArrow(const PathBuild &b) {
  const uint32_t *setup = b.type == Escher_ShapeType_QuadArrow ? kQuadArrowSetup : kQuadCalloutSetup;
  int32_t s[4];
  for (int i = 0; i < 4; ++i) s[i] = readAdjust(b, int32_t(setup[i] >> 16), int32_t(setup[i] & 0xFFFF));
  // Entry 10 − i is 21600 less entry i, with the middle, entry 5, as its own mirror image. The
  // program's indices rely on this order, so entries cannot be moved or inserted without rewriting
  // it.
  const int64_t grid[11] = {s[0],
                            s[1],
                            s[2],
                            s[3],
                            0,
                            kShapeHalf,
                            kShapeBox,
                            int64_t{kShapeBox} - s[3],
                            int64_t{kShapeBox} - s[2],
                            int64_t{kShapeBox} - s[1],
                            int64_t{kShapeBox} - s[0]};
  // The bottom tip is drawn here and is not part of the program; the final close leads back to it.
  int32_t x = b.width / 2, y = 0;
  if (long err = Wasp_Path_moveTo(b.path, x, y)) return err;
  // The test comes before the decrement, so the unsigned index takes the values from the last down
  // to 0 and the loop ends without using a wrapped one.
  for (size_t i = std::size(kQuadProgram); i-- > 0;) {
    uint8_t code = kQuadProgram[i];
    int32_t nx = scaleX(b, grid[code >> 4]), ny = scaleY(b, grid[code & 15]);
    // With QuadArrow's grid several points coincide; they are left out.
    if (nx == x && ny == y) continue;
    // The comparison uses the scaled coordinates of the last point drawn, so points that differ in
    // shape units but meet after scaling are dropped as well.
    x = nx, y = ny;
    if (long err = Wasp_Path_lineTo(b.path, x, y)) return err;
  }
  return Wasp_Path_close(b.path);
}

long bentUpArrow(const PathBuild &b) {
  int64_t W = b.width, H = b.height;
  int64_t a0 = b.a0X, a1 = scaleX(b, readAdjust(b, 1, 18514)), a2 = scaleY(b, readAdjust(b, 2, 6171));
  // This is a1 mirrored about the tip, which lies at (W + a0) / 2. In a 21600 box with a0 = 9000
  // and a1 = 18514 the tip is at 15300 and the edge at 12086, each side 3214 away.
  int64_t inner = W - a1 + a0;  // the shaft's left edge
  // The horizontal bar's thickness is to H as the shaft's width is to a1. With the numbers above,
  // 6428 · 21600 / 18514 gives about 7499.
  int64_t h = mulDiv(a1 - inner, H, a1);
  const Point64 points[] = {{0, 0},       {a1, 0},         {a1, H - a2}, {W, H - a2}, {(W + a0) / 2, H},
                            {a0, H - a2}, {inner, H - a2}, {inner, h},   {0, h}};
  return polygon(b.path, points, true);
}

long leftUpArrow(const PathBuild &b) {
  int64_t W = b.width, H = b.height;
  int32_t a1 = readAdjust(b, 1, 18514), a2 = readAdjust(b, 2, 6171);
  // Each adjust is an x for the up head and a y for the left head, so all three are needed on both
  // axes.
  int64_t a0X = b.a0X, a0Y = b.a0Y, a1X = scaleX(b, a1), a1Y = scaleY(b, a1), a2X = scaleX(b, a2), a2Y = scaleY(b, a2);
  // As in bentUpArrow, a1 mirrored about the up head's tip. Its counterpart on the left head is
  // a1Y − a0Y, the same value counted down from the top.
  int64_t inner = W - a1X + a0X;
  // The up head and its mirror image about the anti-diagonal, the left head.
  const Point64 points[] = {{a1X, H - a1Y}, {a1X, H - a2Y},         {W, H - a2Y},       {(W + a0X) / 2, H},
                            {a0X, H - a2Y}, {inner, H - a2Y},       {inner, a1Y - a0Y}, {a2X, a1Y - a0Y},
                            {a2X, H - a0Y}, {0, H - (H + a0Y) / 2}, {a2X, 0},           {a2X, H - a1Y}};
  return polygon(b.path, points, true);
}

long bentArrow(const PathBuild &b) {
  int64_t W = b.width, H = b.height;
  int32_t a1 = readAdjust(b, 1, 2880);
  int64_t a0 = b.a0X, a1X = scaleX(b, a1), a1Y = scaleY(b, a1);
  // The head spans 9360 to 21600 with its tip at 15480; the shaft bends at 12240.
  int64_t headBottom = scaleY(b, 9360), tip = scaleY(b, 15480), bend = scaleX(b, 12240);
  // The two arms are equally thick in shape units, 12240 − 2·a1. With a1 = 2880 the horizontal one
  // spans y 12240 to 18720, centred on the tip at 15480, and the upright one spans x 0 to 6480.
  int64_t top = H - a1Y, bottom = headBottom + a1Y, inner = bend - 2 * a1X;
  if (long err = Wasp_Path_moveTo(b.path, 0, 0)) return err;
  if (long err = Wasp_Path_lineTo(b.path, 0, wrap32(headBottom))) return err;
  // The outer bend, from the upright arm's left side to the top of the horizontal arm. The head's
  // points follow from where it ends, and the inner bend returns to the height at which this one
  // began.
  if (long err = quarterEllipse(b.path, {0, headBottom}, {0, top}, {bend, top})) return err;
  const Point64 head[] = {{a0, top}, {a0, H}, {W, tip}, {a0, headBottom}, {a0, bottom}, {bend, bottom}};
  for (const Point64 &p : head)
    if (long err = Wasp_Path_lineTo(b.path, wrap32(p.x), wrap32(p.y))) return err;
  if (long err = quarterEllipse(b.path, {bend, bottom}, {inner, bottom}, {inner, headBottom})) return err;
  if (long err = Wasp_Path_lineTo(b.path, wrap32(inner), 0)) return err;
  return Wasp_Path_close(b.path);
}

long leftRightUpArrow(const PathBuild &b) {
  int64_t W = b.width, H = b.height;
  int32_t a0 = b.a0, a1 = readAdjust(b, 1, 8640), a2 = readAdjust(b, 2, 6480);
  int64_t a0X = b.a0X, a1X = scaleX(b, a1), a2Y = scaleY(b, a2);
  // The side heads are the up head's profile turned a quarter and squeezed by 21600 / (21600 − a0).
  int64_t q = mulDiv(H, W, W - a0X);
  // The upper edge of the side shafts; yt is the height of the side tips, yh the top of the side
  // heads, which stand on the bottom edge, and ys is yb mirrored about yt. In a 21600 box with a0
  // = 6480 and a1 = 8640, q is about 30857, yb 9257, yt 6171, yh 12342 and ys 3085.
  int64_t yb = mulDiv(int64_t{kShapeBox} - a0 - a1, q, kShapeBox);
  int64_t yt = mulDiv(int64_t{kShapeHalf} - a0, q, kShapeBox);
  int64_t yh = 2 * yt, ys = yh - yb;
  // The up head's depth carried over to x. With a2 = 6480 and the same q it is about 4536, less
  // than 6480 because of the squeeze.
  int64_t xl = mulDiv(a2Y, W, q);
  int64_t base = H - a2Y;
  const Point64 points[] = {{W / 2, H},   {a0X, base},  {a1X, base},   {a1X, yb},       {xl, yb},       {xl, yh},
                            {0, yt},      {xl, 0},      {xl, ys},      {W - xl, ys},    {W - xl, 0},    {W, yt},
                            {W - xl, yh}, {W - xl, yb}, {W - a1X, yb}, {W - a1X, base}, {W - a0X, base}};
  return polygon(b.path, points, true);
}

// The six arrow callouts: one point program over an x grid {0, a2, a0, 21600 − a0, 21600 − a2, 21600} and a
// y grid {0, a1, a3, 10800}, walked forwards and then back with y mirrored; FF marks where the single-headed
// ones reach the far side of their box, FE the turn of the two-headed ones.
constexpr uint8_t kCalloutProgram[] = {0x03, 0x11, 0x12, 0x22, 0x20, 0xFF, 0x30, 0x32, 0x42, 0x41, 0x53, 0xFE};
constexpr uint8_t kCalloutFar = 0xFF;
constexpr uint8_t kCalloutTurn = 0xFE;
// The far side of a single-headed callout's box, in the canonical (left-pointing) orientation.
constexpr Wasp_Point init_ps[] = {{kShapeBox, 0}, {kShapeBox, kShapeBox}};

// A variant is the left-pointing or two-headed outline plus a turn, so a new direction needs a
// table row and a case in arrowFamilyOf, not another point program.
struct CalloutVariant {
  uint32_t type;
  int32_t rotation;  // the `rotations` entry that turns the canonical outline into this one
  bool twoHeaded;
  bool mirroredAdjusts;  // even adjusts are stored counted from the opposite side
  int32_t defaults[4];
};
constexpr CalloutVariant kCallouts[] = {
    {Escher_ShapeType_LeftArrowCallout, 0, false, false, {7200, 5400, 3600, 8100}},
    {Escher_ShapeType_RightArrowCallout, 3, false, true, {14400, 5400, 18000, 8100}},
    {Escher_ShapeType_UpArrowCallout, 1, false, false, {7200, 5400, 3600, 8100}},
    {Escher_ShapeType_DownArrowCallout, 2, false, true, {14400, 5400, 18000, 8100}},
    {Escher_ShapeType_LeftRightArrowCallout, 0, true, false, {5400, 5400, 2700, 8100}},
    {Escher_ShapeType_UpDownArrowCallout, 1, true, false, {5400, 5400, 2700, 8100}},
};

long arrowCallout(const PathBuild &b) {
  const CalloutVariant *v = &kCallouts[0];
  for (const CalloutVariant &c : kCallouts)
    if (c.type == b.type) v = &c;
  int64_t a[4];
  for (int32_t i = 0; i < 4; ++i) {
    // For the right and down callouts adjusts 0 and 2 are brought back to the left-pointing form
    // before use: their defaults 14400 and 18000 become 7200 and 3600, the left callout's own.
    int32_t read = readAdjust(b, i, v->defaults[i]);
    a[i] = v->mirroredAdjusts && i % 2 == 0 ? int64_t{kShapeBox} - read : read;
  }
  const int64_t xs[] = {0, a[2], a[0], kShapeBox - a[0], kShapeBox - a[2], kShapeBox};
  const int64_t ys[] = {0, a[1], a[3], kShapeHalf};
  Wasp_Transform t = rotations[v->rotation];
  // The factor from shape units to the box, in units of kOne: a width of 43200 gives 2·kOne. Width
  // and height belong to the finished shape's axes, not to those of the unturned outline.
  const Wasp_Transform scale = {wrap32(int64_t{kOne} * b.width / kShapeBox),  0, 0,
                                wrap32(int64_t{kOne} * b.height / kShapeBox), 0, 0};
  Wasp_Transform_update(&t, &scale);
  auto map = [&](int64_t x, int64_t y) {
    Wasp_Point p = {wrap32(x), wrap32(y)};
    Wasp_Transform_transformPoint(&p, &t);
    return p;
  };
  int32_t step = 1;
  // A single-headed callout visits indices 0 to 4, draws the two far corners at FF and walks back
  // from 4. A two-headed one passes over FF in both directions and turns at FE, so its second tip
  // comes up twice, at the same place since 10800 mirrors to itself.
  for (int32_t i = 0;; i += step) {
    uint8_t code = kCalloutProgram[i];
    if (code == kCalloutFar) {
      if (v->twoHeaded) continue;
      for (Wasp_Point corner : init_ps) {
        Wasp_Point p = map(corner.x, corner.y);
        if (long err = Wasp_Path_lineTo(b.path, p.x, p.y)) return err;
      }
      step = -1;
      continue;
    }
    if (code == kCalloutTurn) {
      step = -1;
      continue;
    }
    // Back at the tip the walk ends with a close and does not draw the start again. Without this
    // test the index would run below 0.
    if (step < 0 && i == 0) return Wasp_Path_close(b.path);
    int64_t y = ys[code & 15];
    // On the way back y is mirrored while x is kept, so the second half of the outline retraces
    // the first in reverse on the other side of the centre line.
    Wasp_Point p = map(xs[code >> 4], step < 0 ? kShapeBox - y : y);
    if (long err = i == 0 ? Wasp_Path_moveTo(b.path, p.x, p.y) : Wasp_Path_lineTo(b.path, p.x, p.y)) return err;
  }
}

}  // namespace

// Several types share a builder, which tells them apart again by b.type. Null means that the type
// is not drawn by this family.
FamilyFn arrowFamilyOf(uint32_t type) {
  switch (type) {
    case Escher_ShapeType_Triangle:
    case Escher_ShapeType_Parallelogram:
    case Escher_ShapeType_FlowChartInputOutput:
    case Escher_ShapeType_Trapezoid:
    case Escher_ShapeType_Hexagon:
    case Escher_ShapeType_FlowChartPreparation:
    case Escher_ShapeType_Octagon:
    case Escher_ShapeType_Plus:
    case Escher_ShapeType_HomePlate:
    case Escher_ShapeType_Chevron:
      return insetPolygon;
    case Escher_ShapeType_Arrow:
    case Escher_ShapeType_LeftArrow:
    case Escher_ShapeType_UpArrow:
    case Escher_ShapeType_DownArrow:
    case Escher_ShapeType_LeftRightArrow:
    case Escher_ShapeType_UpDownArrow:
      return blockArrow;
    case Escher_ShapeType_StripedRightArrow:
      return stripedRightArrow;
    case Escher_ShapeType_NotchedRightArrow:
      return notchedRightArrow;
    case Escher_ShapeType_QuadArrow:
    case Escher_ShapeType_QuadArrowCallout:
      return quadArrow;
    case Escher_ShapeType_BentUpArrow:
      return bentUpArrow;
    case Escher_ShapeType_LeftUpArrow:
      return leftUpArrow;
    case Escher_ShapeType_BentArrow:
      return bentArrow;
    case Escher_ShapeType_LeftRightUpArrow:
      return leftRightUpArrow;
    case Escher_ShapeType_LeftArrowCallout:
    case Escher_ShapeType_RightArrowCallout:
    case Escher_ShapeType_UpArrowCallout:
    case Escher_ShapeType_DownArrowCallout:
    case Escher_ShapeType_LeftRightArrowCallout:
    case Escher_ShapeType_UpDownArrowCallout:
      return arrowCallout;
    default:
      return nullptr;
  }
}

}  // namespace escher
