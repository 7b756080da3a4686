// Elliptic arcs: quarter steps, the final piece, whole ellipses and the degenerate boxes.
#include "path_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace wasp_test;

// Checks the elements that Wasp_Path_arcTo and Wasp_Path_clockwiseArcTo append to a path, read
// back through elementsOf as tags with integer points. Half ellipses and degenerate boxes are
// compared point by point. Whole ellipses are measured instead: largestError samples each cubic
// with at and reports how far it strays from the true curve.
constexpr int32_t M = Wasp_Path_Move, L = Wasp_Path_Line, C = Wasp_Path_Cubic;

// One coordinate of a cubic Bézier in Bernstein form, from a at t = 0 to d at t = 1. For 200, 200,
// 155, 100 at t = 0.5 it gives 1365 / 8 = 170.6.
double at(double a, double b, double c, double d, double t) {
  double u = 1 - t;
  return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
}

// The largest distance, along the ray from the centre, between the cubics of the path and the ellipse.
double largestError(const Wasp_Path *p, double cx, double cy, double rx, double ry) {
  double worst = 0;
  std::vector<El> els = elementsOf(p);
  int32_t sx = els[0].pts[0], sy = els[0].pts[1];
  for (size_t i = 1; i < els.size(); ++i) {
    const std::vector<int32_t> &v = els[i].pts;
    EXPECT_EQ(els[i].tag, C);
    for (int k = 0; k <= 200; ++k) {
      double t = k / 200.0;
      double x = at(sx, v[0], v[2], v[4], t) - cx, y = at(sy, v[1], v[3], v[5], t) - cy;
      double rho = std::sqrt(x * x / (rx * rx) + y * y / (ry * ry));
      // rho is the point's distance from the centre divided by the ellipse's in the same
      // direction. On a circle of radius 300, a point at 303 has rho 1.01, and 0.01 * 303 / 1.01
      // gives the gap of 3.
      worst = std::max(worst, std::fabs(rho - 1) * std::hypot(x, y) / rho);
    }
    // A cubic element does not store its start, so the end point is carried over to the next one.
    sx = v[4], sy = v[5];
  }
  return worst;
}

TEST(WaspPathArc, HalfEllipseFromRightToLeft) {
  PathPtr p = newPath();
  BoundingBox box = {0, 0, 200, 100};
  ASSERT_EQ(Wasp_Path_arcTo(p.get(), &box, 200, 50, 0, 50), 0);
  std::vector<El> els = elementsOf(p.get());
  ASSERT_EQ(els.size(), 3u);
  EXPECT_EQ(els[0], (El{M, {200, 50}}));
  // Control points lie about 0.5523 of a radius along the tangent: 50 + 27.6 and 100 + 55.2 are
  // stored as 77 and 155, without the fraction.
  EXPECT_EQ(els[1], (El{C, {200, 77, 155, 100, 100, 100}})) << "through the top, y = 100";
  EXPECT_EQ(els[2], (El{C, {44, 100, 0, 77, 0, 50}}));
  PathPtr cw = newPath();
  ASSERT_EQ(Wasp_Path_clockwiseArcTo(cw.get(), &box, 200, 50, 0, 50), 0);
  std::vector<El> down = elementsOf(cw.get());
  ASSERT_EQ(down.size(), 3u);
  EXPECT_EQ(down[1].pts[5], 0) << "the clockwise arc passes through the bottom, y = 0";
  EXPECT_EQ(down[2].pts[4], 0);
}

TEST(WaspPathArc, WholeEllipsesInFourCubicsNearTheCurve) {
  struct Case {
    BoundingBox box;
    int32_t ax, ay;
    bool ccw;
  };
  const Case cases[] = {
      {{0, 0, 2000, 1000}, 2000, 500, true},
      {{0, 0, 2000, 1000}, 1000, 1000, false},
      {{-300, -800, 300, 800}, -300, 0, true},
      {{0, 0, 600, 600}, 1000, 1000, true},  // a reference outside the ellipse: only its direction counts
  };
  for (const Case &c : cases) {
    PathPtr p = newPath();
    // The box edges in the table have even sums, so the integer division finds the exact centre.
    int32_t cx = (c.box.x0 + c.box.x1) / 2, cy = (c.box.y0 + c.box.y1) / 2;
    // Equal start and end references ask for the full turn, not for an empty arc.
    long err = c.ccw ? Wasp_Path_arcTo(p.get(), &c.box, c.ax, c.ay, c.ax, c.ay)
                     : Wasp_Path_clockwiseArcTo(p.get(), &c.box, c.ax, c.ay, c.ax, c.ay);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(p->count, 5) << "a move and four cubics";
    std::vector<El> els = elementsOf(p.get());
    EXPECT_EQ(els[4].pts[4], els[0].pts[0]);
    EXPECT_EQ(els[4].pts[5], els[0].pts[1]);
    // One unit leaves room for integer control points and for the cubic's own deviation.
    EXPECT_LE(largestError(p.get(), cx, cy, (c.box.x1 - c.box.x0) / 2.0, (c.box.y1 - c.box.y0) / 2.0), 1.0);
  }
}

TEST(WaspPathArc, DegenerateBoxesAndTheStartLine) {
  struct Case {
    const char *name;
    BoundingBox box;
    int32_t ax, ay, bx, by;
  };
  const Case cases[] = {
      {"one unit wide", {0, 0, 1, 100}, 0, 0, 1, 100},
      {"zero high", {0, 5, 100, 5}, 0, 5, 100, 5},
      {"a reference point at the centre", {0, 0, 100, 100}, 50, 50, 100, 0},
      {"inverted edges that scale a reference onto the centre", {100, 0, 0, 50}, 49, 25, 0, 0},
  };
  for (const Case &c : cases) {
    PathPtr p = newPath();
    ASSERT_EQ(Wasp_Path_arcTo(p.get(), &c.box, c.ax, c.ay, c.bx, c.by), 0) << c.name;
    // No usable ellipse or direction exists here, so the two reference points are joined by a
    // straight line as they stand.
    EXPECT_EQ(elementsOf(p.get()), (std::vector<El>{{M, {c.ax, c.ay}}, {L, {c.bx, c.by}}})) << c.name;
    // With a subpath open the first point is reached by a line.
    PathPtr q = build({{M, {-7, -7}}});
    ASSERT_EQ(Wasp_Path_arcTo(q.get(), &c.box, c.ax, c.ay, c.bx, c.by), 0) << c.name;
    EXPECT_EQ(elementsOf(q.get())[1], (El{L, {c.ax, c.ay}})) << c.name;
  }
  // An open subpath ending at the arc's start gets no extra line; one ending elsewhere gets one.
  BoundingBox box = {0, 0, 200, 100};
  PathPtr at = build({{M, {0, 0}}, {L, {200, 50}}});
  ASSERT_EQ(Wasp_Path_arcTo(at.get(), &box, 200, 50, 0, 50), 0);
  EXPECT_EQ(elementsOf(at.get())[2].tag, C);
  PathPtr off = build({{M, {0, 0}}});
  ASSERT_EQ(Wasp_Path_arcTo(off.get(), &box, 200, 50, 0, 50), 0);
  EXPECT_EQ(elementsOf(off.get())[1], (El{L, {200, 50}}));
}

}  // namespace
