// The callouts: line callouts with their leader lines and accent bars, the wedge callouts drawn in polar
// units, and the cloud with its thought bubbles.
#include <cmath>

#include "escher_family_pen.h"
#include "pal/fixedmath.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace escher {
namespace {

// ---- Line callouts ----

// The leader line's form: the callouts ending in 90, 1, 2 and 3.
enum CalloutForm { kForm90 = 0, kForm1 = 1, kForm2 = 2, kForm3 = 3 };

// The default adjusts of each form, in Office Art coordinates (y downwards).
constexpr int32_t kCalloutDefs[4][8] = {
    {-1350, 24188, -1350, 2700, 0, 0, 0, 0},
    {-8288, 24188, -1350, 2700, 0, 0, 0, 0},
    {-10088, 24188, -3525, 2700, -1350, 2700, 0, 0},
    {23288, 24413, 25238, 21600, 25238, 2700, 22950, 2700},
};
constexpr int32_t kCalloutAdjustCount[4] = {4, 4, 6, 8};

struct LineCalloutStyle {
  CalloutForm form;
  bool border;
  bool accent;
};

LineCalloutStyle lineCalloutStyle(uint32_t type) {
  switch (type) {
    // The callouts ending in 90 draw no accent bar.
    case Escher_ShapeType_Callout90:
    case Escher_ShapeType_AccentCallout90:
      return {kForm90, false, false};
    case Escher_ShapeType_BorderCallout90:
    case Escher_ShapeType_AccentBorderCallout90:
      return {kForm90, true, false};
    default:
      break;
  }
  // 41 to 52 run Callout, AccentCallout, BorderCallout, AccentBorderCallout, each in forms 1, 2 and 3.
  uint32_t i = type - Escher_ShapeType_Callout1;
  uint32_t group = i / 3;
  return {static_cast<CalloutForm>(i % 3 + 1), group >= 2, group == 1 || group == 3};
}

long lineCallout(const PathBuild &b) {
  LineCalloutStyle style = lineCalloutStyle(b.type);
  int32_t a[8] = {};
  for (int32_t i = 0; i < kCalloutAdjustCount[style.form]; ++i) a[i] = readAdjust(b, i, kCalloutDefs[style.form][i]);

  Pen pen{b.path};
  pen.move(0, 0);
  if (style.border) {
    pen.line(kShapeBox, 0);
    pen.line(kShapeBox, kShapeBox);
    pen.line(0, kShapeBox);
    pen.close();
  } else {
    // The text box is filled but its edges are not stroked.
    pen.gap(kShapeBox, 0);
    pen.gap(kShapeBox, kShapeBox);
    pen.gap(0, kShapeBox);
  }
  if (pen.err != 0) return pen.err;

  int32_t sx = FixedMath_divRounded(b.width, kShapeBox), sy = FixedMath_divRounded(b.height, kShapeBox);
  Escher_ExtraPath *leader = Escher_addExtraPath(b.extraPaths, Escher_ExtraPath_Line, -1);
  if (leader == nullptr) return 1;
  Pen line{leader->path};
  line.move(a[0], a[1]);
  line.line(a[2], a[3]);
  int32_t lastX = a[2];
  if (style.form == kForm2) {
    line.line(a[4], a[3]);
    lastX = a[4];
  } else if (style.form == kForm3) {
    line.line(a[2], a[5]);
    line.line(a[6], a[5]);
    lastX = a[6];
  }
  if (line.err != 0) return line.err;
  // The leader's points count downwards from the top edge.
  Wasp_Transform toOutput = {sx, 0, 0, wrap32(-int64_t{sy}), 0, b.height};
  Wasp_Path_transform(leader->path, leader->path, &toOutput);

  if (style.accent) {
    pen.move(lastX, 0);
    pen.line(lastX, kShapeBox);
    pen.close();
    if (pen.err != 0) return pen.err;
  }
  Wasp_Transform scale = {sx, 0, 0, sy, 0, 0};
  Wasp_Path_transform(b.path, b.path, &scale);
  return 0;
}

// ---- Wedge callouts ----

struct WedgeTip {
  Wasp_Point tip;
  int32_t quadrant;
};

WedgeTip wedgeTip(const PathBuild &b) {
  int32_t a0 = readAdjust(b, 0, 1300), a1 = readAdjust(b, 1, 27000);
  WedgeTip t;
  t.tip = {wrap32(int64_t{a0} - kShapeHalf), wrap32(int64_t{kShapeHalf} - a1)};
  if (a0 <= kShapeHalf)
    t.quadrant = a1 >= kShapeHalf ? 0 : 1;
  else
    t.quadrant = a1 < kShapeHalf ? 2 : 3;
  return t;
}

// One side of the box from the path's current point on the bottom edge up to the next side, square or with
// a rounded corner.
void wedgeSide(Pen &pen, bool rounded) {
  if (!rounded) {
    pen.line(kShapeHalf, -kShapeHalf);
    return;
  }
  pen.line(7200, -kShapeHalf);
  pen.bezier(9189, -kShapeHalf, kShapeHalf, -9189, kShapeHalf, -7200);
}

long wedgeRectCallout(const PathBuild &b) {
  bool rounded = b.type == Escher_ShapeType_WedgeRoundRectCallout;
  WedgeTip t = wedgeTip(b);
  Pen pen{b.path};
  // The sides are drawn on the bottom edge and the path turned a quarter between them.
  pen.move(-1800, -kShapeHalf);
  wedgeSide(pen, rounded);
  for (int i = 0; i < 3 && pen.err == 0; ++i) {
    Wasp_Path_transform(b.path, b.path, &rot);
    wedgeSide(pen, rounded);
  }
  if (pen.err != 0) return pen.err;
  Wasp_Path_transform(b.path, b.path, &rot);
  if (!rounded) pen.line(-7200, -kShapeHalf);
  if (pen.err != 0) return pen.err;
  // The wedge's base lies on the bottom side: bring it to the side facing the tip.
  int64_t ax = t.tip.x < 0 ? -int64_t{t.tip.x} : t.tip.x, ay = t.tip.y < 0 ? -int64_t{t.tip.y} : t.tip.y;
  if ((t.quadrant % 2 == 0) == (ax > ay)) Wasp_Path_transform(b.path, b.path, &flp);
  for (int i = 0; i < t.quadrant; ++i) Wasp_Path_transform(b.path, b.path, &rot);
  pen.line(t.tip.x, t.tip.y);
  pen.close();
  if (pen.err != 0) return pen.err;
  inscribe_shape(b.context, b.path, b.width, b.height, kInscribePolar, false);
  return 0;
}

long wedgeEllipseCallout(const PathBuild &b) {
  WedgeTip t = wedgeTip(b);
  Wasp_Point start = t.tip, end = t.tip;
  Wasp_Transform turn = {kOne, 0, 0, kOne, 0, 0};
  Wasp_Transform_rotate(&turn, 11 * kOne);
  Wasp_Transform_transformPoint(&start, &turn);
  turn = {kOne, 0, 0, kOne, 0, 0};
  Wasp_Transform_rotate(&turn, -11 * kOne);
  Wasp_Transform_transformPoint(&end, &turn);
  Pen pen{b.path};
  pen.move(t.tip.x, t.tip.y);
  // Counter-clockwise from the ray turned that way round to the one turned the other: the long way.
  pen.arcTo(polar_box, start.x, start.y, end.x, end.y, false);
  pen.close();
  if (pen.err != 0) return pen.err;
  inscribe_shape(b.context, b.path, b.width, b.height, kInscribePolar, false);
  return 0;
}

// ---- CloudCallout ----

struct CloudPoint {
  int16_t x;
  int16_t y;
};

// Per lobe: its two control points, its end point and its crease point; the first lobe again at the end.
constexpr CloudPoint kCloudLobes[12][4] = {
    {{1560, 3480}, {5240, 1300}, {6940, 2600}, {7620, 3240}},
    {{7900, 380}, {9860, 200}, {11200, 1680}, {11000, 2320}},
    {{12390, -500}, {13780, -300}, {14900, 1000}, {14540, 1800}},
    {{16150, -500}, {18760, -200}, {19140, 2740}, {19180, 3300}},
    {{21300, 4040}, {21400, 6200}, {20920, 7720}, {20160, 9000}},
    {{22200, 10000}, {21900, 14300}, {18720, 15060}, {17060, 11500}},
    {{18680, 18420}, {16480, 19620}, {14280, 18420}, {14400, 17420}},
    {{13000, 22500}, {9800, 22500}, {8220, 19580}, {7900, 18720}},
    {{6150, 20860}, {4040, 19880}, {2880, 17660}, {3440, 17460}},
    {{800, 17680}, {0, 15260}, {1040, 12700}, {2360, 13100}},
    {{-500, 11000}, {-500, 7500}, {1920, 7180}, {2040, 7880}},
    {{1560, 3480}, {5240, 1300}, {6940, 2600}, {7620, 3240}},
};
// Lobes whose crease leans on the next lobe's first control point rather than their own second one.
constexpr uint32_t kCreaseFromNextLobe = 0x766;
constexpr int32_t kCloudLobeCount = 11;

long cloudOutline(Pen &pen) {
  pen.move(1920, 7180);
  for (int32_t i = 0; i < kCloudLobeCount; ++i) {
    const CloudPoint *lobe = kCloudLobes[i];
    CloudPoint e = lobe[2], k = lobe[3];
    CloudPoint r = (kCreaseFromNextLobe >> i & 1) != 0 ? kCloudLobes[i + 1][0] : lobe[1];
    pen.bezier(lobe[0].x, lobe[0].y, lobe[1].x, lobe[1].y, e.x, e.y);
    // The crease: a zero-area spur out to the crease point and back, shown by the stroke only.
    int64_t vx = e.x - r.x, vy = e.y - r.y, kx = k.x - e.x, ky = k.y - e.y;
    double v2 = static_cast<double>(vx * vx + vy * vy);
    int64_t f = v2 == 0 ? 0 : truncToInt32(10800.0 * std::sqrt(static_cast<double>(kx * kx + ky * ky) / v2));
    int64_t mx = e.x + vx * f / kShapeBox, my = e.y + vy * f / kShapeBox;
    int64_t c1x = (e.x + 2 * mx) / 3, c1y = (e.y + 2 * my) / 3, c2x = (k.x + 2 * mx) / 3, c2y = (k.y + 2 * my) / 3;
    pen.bezier(c1x, c1y, c2x, c2y, k.x, k.y);
    pen.bezier(c2x, c2y, c1x, c1y, e.x, e.y);
  }
  pen.close();
  return pen.err;
}

// The point at the distance from start towards target, rounded to the nearest unit (start itself when the
// two are equal); a negative distance lies on the far side.
Wasp_Point project(Wasp_Point start, Wasp_Point target, int32_t distance) {
  double dx = static_cast<double>(target.x) - start.x, dy = static_cast<double>(target.y) - start.y;
  double length = std::sqrt(dx * dx + dy * dy);
  if (length == 0) return start;
  return {truncToInt32(std::round(start.x + dx * distance / length)),
          truncToInt32(std::round(start.y + dy * distance / length))};
}

long cloudCallout(const PathBuild &b) {
  int32_t a0 = readAdjust(b, 0, 1300), a1 = readAdjust(b, 1, 26100);
  Pen pen{b.path};
  if (long err = cloudOutline(pen)) return err;
  inscribe_shape(b.context, b.path, b.width, b.height, kInscribeStandard, true);

  // Three bubbles of growing size from the tip towards the middle of the cloud.
  Wasp_Point middle = {kShapeHalf, kShapeHalf};
  Wasp_Point tip = {a0, a1};
  int32_t length = static_cast<int32_t>(Wasp_Length(tip.x, tip.y, middle.x, middle.y));
  int32_t d = (length - 17400) / 3;
  Wasp_Point second = project(tip, middle, wrap32(int64_t{d} + 1800));
  Wasp_Point third = project(second, middle, wrap32(int64_t{d} + 3000));
  const struct {
    Wasp_Point centre;
    int32_t radius;
  } bubbles[3] = {{tip, 600}, {second, 1200}, {third, 1800}};
  for (const auto &bubble : bubbles) {
    Escher_ExtraPath *extra = Escher_addExtraPath(b.extraPaths, Escher_ExtraPath_Own, -1);
    if (extra == nullptr) return 1;
    Pen circle{extra->path};
    circle.ellipse({wrap32(int64_t{bubble.centre.x} - bubble.radius), wrap32(int64_t{bubble.centre.y} - bubble.radius),
                    wrap32(int64_t{bubble.centre.x} + bubble.radius), wrap32(int64_t{bubble.centre.y} + bubble.radius)});
    if (circle.err != 0) return circle.err;
    inscribe_shape(b.context, extra->path, b.width, b.height, kInscribeStandard, true);
  }
  return 0;
}

}  // namespace

FamilyFn calloutFamilyOf(uint32_t type) {
  if ((type >= Escher_ShapeType_Callout1 && type <= Escher_ShapeType_AccentBorderCallout3) ||
      (type >= Escher_ShapeType_Callout90 && type <= Escher_ShapeType_AccentBorderCallout90))
    return lineCallout;
  switch (type) {
    case Escher_ShapeType_WedgeRectCallout:
    case Escher_ShapeType_WedgeRoundRectCallout:
      return wedgeRectCallout;
    case Escher_ShapeType_WedgeEllipseCallout:
      return wedgeEllipseCallout;
    case Escher_ShapeType_CloudCallout:
      return cloudCallout;
    default:
      return nullptr;
  }
}

}  // namespace escher
