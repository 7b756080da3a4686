// Curve flattening: the flatness tests, the chord emission and the stop on a handler's error.
#include "wasp/bbox.h"
#include "wasp/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Runs the curve splitters on hand-made records and checks the chords they emit, then checks
// transforms and bounding boxes on records of the same layout. A split call passes each chord to
// collect, which appends its two ends to the Chords object given as the user pointer. Each run
// needs a fresh Chords, since collect never clears it. A stopAt of zero or more ends the run with
// error 19; -1 lets it finish.
struct Chords {
  std::vector<std::pair<int32_t, int32_t>> starts, ends;
  int stopAt = -1;
};

// points addresses the chord's end, and the start is read three ints before it. The chord is
// stored before the stop test, so with stopAt 0 the first call stores one chord, finds 1 > 0 and
// returns 19.
long collect(const int32_t *points, void *user, const int32_t *previous, const int32_t *start) {
  auto *c = static_cast<Chords *>(user);
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(start, nullptr);
  c->starts.push_back({points[-3], points[-2]});
  c->ends.push_back({points[0], points[1]});
  if (c->stopAt >= 0 && static_cast<int>(c->ends.size()) > c->stopAt) return 19;
  return 0;
}

std::vector<int32_t> cubic(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                           int32_t y3) {
  // The start point takes three ints and the later points two, which puts the control points at
  // indexes 3 and 5 and the end at 7.
  return {x0, y0, 0x7EADBEEF, x1, y1, x2, y2, x3, y3};
}

double bezierAt(double a, double b, double c, double d, double t) {
  double u = 1 - t;
  return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
}

TEST(WaspBezier, ChordsJoinUpAndFollowTheCurve) {
  std::vector<int32_t> r = cubic(0, 0, 0, 40000, 40000, 40000, 40000, 0);
  Chords c;
  ASSERT_EQ(Wasp_Bezier_split(r.data(), collect, &c), 0);
  ASSERT_GT(c.ends.size(), 4u);
  EXPECT_LE(c.ends.size(), 256u);
  EXPECT_EQ(c.starts.front(), std::make_pair(0, 0));
  EXPECT_EQ(c.ends.back(), std::make_pair(40000, 0));
  for (size_t i = 1; i < c.ends.size(); ++i)
    EXPECT_EQ(c.starts[i], c.ends[i - 1]) << "each chord starts where one ended";
  // Every chord end lies on the curve: within a unit of some point of it.
  for (auto e : c.ends) {
    // The distance is taken to the nearest of 20,001 samples, so the limit below has to cover the
    // gap between samples as well as rounding to whole coordinates.
    double best = 1e9;
    for (int k = 0; k <= 20000; ++k) {
      double t = k / 20000.0;
      best = std::min(
          best, std::hypot(bezierAt(0, 0, 40000, 40000, t) - e.first, bezierAt(0, 40000, 40000, 0, t) - e.second));
    }
    EXPECT_LT(best, 2.0);
  }
}

TEST(WaspBezier, FlatnessEdgeCases) {
  struct Case {
    const char *name;
    std::vector<int32_t> record;
    size_t chords;  // 0: more than one
  };
  // A count of 0xFFFF stands for no chords at all, because 0 already means more than one.
  const Case cases[] = {
      {"collinear and in order: one chord", cubic(0, 0, 100, 100, 200, 200, 300, 300), 1},
      {"start equals end: split", cubic(0, 0, 1000, 0, 1000, 1000, 0, 0), 0},
      {"control points far behind the start: split", cubic(0, 0, -5000, 0, -5000, 0, 100, 0), 0},
      {"one point everywhere: no chord", cubic(5, 5, 5, 5, 5, 5, 5, 5), 0xFFFF},
  };
  for (const Case &c : cases) {
    Chords got;
    ASSERT_EQ(Wasp_Bezier_split(c.record.data(), collect, &got), 0) << c.name;
    if (c.chords == 0)
      EXPECT_GT(got.ends.size(), 1u) << c.name;
    else if (c.chords == 0xFFFF)
      EXPECT_EQ(got.ends.size(), 0u) << c.name;
    else
      EXPECT_EQ(got.ends.size(), c.chords) << c.name;
  }
}

TEST(WaspBezier, ABoxHoldingTheControlPointsMakesTheCurveFlat) {
  std::vector<int32_t> r = cubic(0, 0, 0, 40000, 40000, 40000, 40000, 0);
  // The corner control point (40000, 40000) lies exactly on this box's edge and still counts as
  // inside, so a curve that otherwise needs more than four chords becomes one.
  BoundingBox box = {-1, -1, 40000, 40000};
  Chords c;
  ASSERT_EQ(Wasp_Bezier_splitExt(r.data(), collect, &c, &box), 0);
  EXPECT_EQ(c.ends.size(), 1u);
  box = {0, 0, 39999, 40000};  // edges are inclusive: one control point now lies outside
  Chords d;
  ASSERT_EQ(Wasp_Bezier_splitExt(r.data(), collect, &d, &box), 0);
  EXPECT_GT(d.ends.size(), 1u);
}

TEST(WaspBezier, ExtremeCoordinatesStayInBounds) {
  // Differences between these coordinates reach 2^32 - 1, which does not fit in 32 bits, yet the
  // last chord must still end exactly on the end point.
  std::vector<int32_t> r =
      cubic(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX);
  Chords c;
  ASSERT_EQ(Wasp_Bezier_split(r.data(), collect, &c), 0);
  EXPECT_LE(c.ends.size(), 256u);
  EXPECT_EQ(c.ends.back(), std::make_pair(INT32_MAX, INT32_MAX));
}

TEST(WaspQuadratic, FlattensAndStops) {
  const int32_t same[] = {7, 7, 0, 7, 7, 7, 7};
  Chords c;
  ASSERT_EQ(Wasp_Quadratic_split(same, collect, &c), 0);
  EXPECT_EQ(c.ends.size(), 0u);

  const int32_t bend[] = {0, 0, 0, 50000, 50000, 100000, 0};
  Chords d;
  ASSERT_EQ(Wasp_Quadratic_splitExt(bend, collect, &d), 0);
  ASSERT_GT(d.ends.size(), 2u);
  EXPECT_EQ(d.ends.back(), std::make_pair(100000, 0));
  for (size_t i = 1; i < d.ends.size(); ++i) EXPECT_EQ(d.starts[i], d.ends[i - 1]);

  const int32_t huge[] = {INT32_MIN, INT32_MIN, 0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX};
  Chords e;
  ASSERT_EQ(Wasp_Quadratic_split(huge, collect, &e), 0);
  EXPECT_EQ(e.ends.back(), std::make_pair(INT32_MAX, INT32_MAX));

  Chords f;
  f.stopAt = 0;
  // The handler's own error code must come back unchanged, with no further chord emitted after it.
  EXPECT_EQ(Wasp_Quadratic_split(bend, collect, &f), 19);
  EXPECT_EQ(f.ends.size(), 1u);
  std::vector<int32_t> r = cubic(0, 0, 0, 40000, 40000, 40000, 40000, 0);
  Chords g;
  g.stopAt = 0;
  EXPECT_EQ(Wasp_Bezier_split(r.data(), collect, &g), 19);
  EXPECT_EQ(g.ends.size(), 1u);
}

TEST(WaspCurves, TransformAndBoxes) {
  const int32_t q[] = {0, 0, 99, 10, 20, 30, -5};
  int32_t out[7];
  // The first and fourth entries are 16.16 scales, here 2 for x and 1 for y, and the last two are
  // offsets: x 10 becomes 10 × 2 + 1 = 21, and y -5 becomes -5 + 2 = -3.
  const Wasp_Transform t = {0x20000, 0, 0, 0x10000, 1, 2};
  Wasp_Quadratic_transform(out, q, &t);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[3], 21);
  EXPECT_EQ(out[6], -3);
  BoundingBox box;
  Wasp_Quadratic_getBoundingBox(q, &box);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.y0, -5);
  EXPECT_EQ(box.x1, 30);
  // 20 is the control point's y, which the curve itself does not reach: the box bounds the points
  // of the record.
  EXPECT_EQ(box.y1, 20);
  std::vector<int32_t> c = cubic(0, 0, 5, -1, 6, 8, 2, 2);
  int32_t co[9];
  Wasp_Bezier_transform(co, c.data(), &t);
  EXPECT_EQ(co[7], 5);
  EXPECT_EQ(co[8], 4);
  Wasp_Bezier_getBoundingBox(c.data(), &box);
  EXPECT_EQ(box.x1, 6);
  EXPECT_EQ(box.y0, -1);
  EXPECT_EQ(box.y1, 8);
}

}  // namespace
