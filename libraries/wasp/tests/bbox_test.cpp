// Integer box helpers: edge conventions, moves, scaling, quarter turns, mapping and the two shared boxes.
#include "wasp/bbox.h"
#include "geometry_test_support.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Runs the box helpers on literal boxes and compares every edge of the results. The point and
// overlap tests treat x1 and y1 as exclusive, while boxes built from points store the largest
// coordinates themselves, so a single point yields a box that holds nothing. Most helpers change
// their first argument, which is why the tests keep resetting a scratch box before the next call.
// The constant below is the widest box 32 bits allow and serves as the extreme input throughout.
constexpr BoundingBox kMax = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};

TEST(BoundingBox, IntersectJoinAndUpdate) {
  BoundingBox a = {0, 0, 10, 10};
  const BoundingBox b = {5, -5, 20, 8};
  BoundingBox r = a;
  BoundingBox_intersect(&r, &b);
  EXPECT_EQ(r, (BoundingBox{5, 0, 10, 8}));
  r = a;
  BoundingBox_intersectOnlyX(&r, &b);
  EXPECT_EQ(r, (BoundingBox{5, 0, 10, 10}));
  r = a;
  BoundingBox_intersectOnlyY(&r, &b);
  EXPECT_EQ(r, (BoundingBox{0, 0, 10, 8}));
  const BoundingBox far = {50, 50, 60, 60};
  r = a;
  // The larger minimum and the smaller maximum are taken on each axis without a check for overlap:
  // max(0, 50) = 50 and min(10, 60) = 10. Callers must therefore be ready for x0 > x1.
  BoundingBox_intersect(&r, &far);
  EXPECT_EQ(r, (BoundingBox{50, 50, 10, 10})) << "an empty intersection is left inverted";
  EXPECT_EQ(BoundingBox_isOutside(&a, &far), 1);
  r = a;
  BoundingBox_join(&r, &b);
  EXPECT_EQ(r, (BoundingBox{0, -5, 20, 10}));
  // This box starts with INT_MAX as its minima and INT_MIN as its maxima, so whatever is joined
  // first wins on each edge: min(INT_MAX, 5) = 5 and max(INT_MIN, 20) = 20.
  r = *BoundingBox_getMinInvalid();
  BoundingBox_join(&r, &b);
  EXPECT_EQ(r, b) << "joining into the minimal invalid box gives the joined box";
  r = b;
  BoundingBox_intersect(&r, BoundingBox_getMax());
  EXPECT_EQ(r, b) << "the maximal box intersects as nothing";
  r = *BoundingBox_getMinInvalid();
  BoundingBox_update(&r, Wasp_Point{3, -4});
  EXPECT_EQ(r, (BoundingBox{3, -4, 3, -4})) << "the first point sets both edges of each axis";
  BoundingBox_update(&r, Wasp_Point{-1, 6});
  EXPECT_EQ(r, (BoundingBox{-1, -4, 3, 6})) << "maxima are the largest coordinates themselves";
}

TEST(BoundingBox, FromAndToPoints) {
  const Wasp_Point pts[] = {{5, 7}, {-1, 9}, {3, -2}};
  BoundingBox r = {100, 100, 200, 200};
  BoundingBox_fromPoints(&r, pts, 1, 1);
  EXPECT_EQ(r, (BoundingBox{5, 7, 5, 7})) << "one point gives an empty box";
  BoundingBox_fromPoints(&r, pts, 3, 1);
  EXPECT_EQ(r, (BoundingBox{-1, -2, 5, 9}));
  r = {0, 0, 1, 1};
  BoundingBox_fromPoints(&r, pts, 0, 0);
  EXPECT_EQ(r, (BoundingBox{0, 0, 1, 1})) << "no points and no init change nothing";
  // The points widen the box from {0, 0, 1, 1}: x0 becomes min(0, -1) = -1 and y1 becomes max(1,
  // 9) = 9.
  BoundingBox_fromPoints(&r, pts, 3, 0);
  EXPECT_EQ(r, (BoundingBox{-1, -2, 5, 9})) << "without init the box's own edges count";
  Wasp_Point four[4], two[2];
  // The four corners go round the perimeter, up the x0 side first and back down the x1 side. Code
  // that joins them in sequence gets an outline that does not cross itself.
  BoundingBox_toPoints(four, &r);
  EXPECT_EQ(four[0], (Wasp_Point{-1, -2}));
  EXPECT_EQ(four[1], (Wasp_Point{-1, 9}));
  EXPECT_EQ(four[2], (Wasp_Point{5, 9}));
  EXPECT_EQ(four[3], (Wasp_Point{5, -2}));
  BoundingBox_toCornerPoints(two, &r);
  EXPECT_EQ(two[0], (Wasp_Point{-1, -2}));
  EXPECT_EQ(two[1], (Wasp_Point{5, 9}));
}

TEST(BoundingBox, PointTests) {
  const BoundingBox r = {0, 0, 10, 10};
  struct Case {
    BoundingBox box;
    Wasp_Point p;
    int inside;
  };
  // With exclusive maxima, (9, 9) is the last point inside a box ending at 10. For the maximal box
  // this means that INT_MIN is inside on either axis but INT_MAX is not.
  const Case cases[] = {
      {r, {0, 0}, 1},         {r, {9, 9}, 1},       {r, {10, 0}, 0} /* (x1, y0) */,
      {r, {5, 10}, 0},        {r, {-1, 5}, 0},      {{10, 10, 0, 0}, {5, 5}, 0} /* inverted */,
      {{3, 0, 3, 9}, {3, 1}, 0} /* empty */,       {kMax, {0, 0}, 1},
      {kMax, {INT_MIN, INT_MIN}, 1},               {kMax, {INT_MAX, 0}, 0},
      {kMax, {0, INT_MAX}, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(BoundingBox_isPointInside(&c.box, c.p), c.inside) << c.box << " " << c.p;

  struct Clip {
    Wasp_Point in;
    Wasp_Point out;
  };
  // Clipping goes to the nearest coordinate that still counts as inside, so 12 becomes x1 - 1 = 9
  // and not 10, while -3 becomes x0 = 0.
  const Clip clips[] = {{{5, 5}, {5, 5}}, {{12, 5}, {9, 5}}, {{10, 10}, {9, 9}}, {{-3, -8}, {0, 0}}, {{4, 40}, {4, 9}}};
  for (const Clip &c : clips) {
    Wasp_Point p = c.in;
    BoundingBox_clipPointToBox(&r, &p);
    EXPECT_EQ(p, c.out) << c.in;
    EXPECT_EQ(BoundingBox_isPointInside(&r, p), 1) << "a clipped point is inside";
  }
}

TEST(BoundingBox, BoxTests) {
  struct Case {
    BoundingBox a, b;
    int outside;
    int aHoldsB;
  };
  // Boxes that merely share an edge count as outside each other, because that edge belongs to just
  // one of them. The four touching pairs cover the right, left, top and bottom side in turn.
  const Case cases[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 0, 1},  {{0, 0, 10, 10}, {2, 2, 8, 8}, 0, 1},
      {{0, 0, 10, 10}, {5, 5, 15, 15}, 0, 0},  {{0, 0, 10, 10}, {10, 0, 20, 10}, 1, 0} /* shared edge */,
      {{10, 0, 20, 10}, {0, 0, 10, 10}, 1, 0}, {{0, 0, 10, 10}, {0, 10, 10, 20}, 1, 0},
      {{0, 10, 10, 20}, {0, 0, 10, 10}, 1, 0}, {kMax, {-5, -5, 5, 5}, 0, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(BoundingBox_isOutside(&c.a, &c.b), c.outside) << c.a << " " << c.b;
    EXPECT_EQ(BoundingBox_isBoxInside(&c.a, &c.b), c.aHoldsB) << c.a << " " << c.b;
  }
  const BoundingBox r = {0, 0, 10, 10};
  const BoundingBox inverted = {10, 10, 0, 0};
  EXPECT_EQ(BoundingBox_eq(&r, &r), 1);
  EXPECT_EQ(BoundingBox_eq(&r, &inverted), 0);
  EXPECT_EQ(BoundingBox_eq(BoundingBox_getMax(), &kMax), 1);
  EXPECT_EQ(BoundingBox_isMax(BoundingBox_getMax()), 1);
  EXPECT_EQ(*BoundingBox_getMinInvalid(), (BoundingBox{INT_MAX, INT_MAX, INT_MIN, INT_MIN}));
  BoundingBox m = r;
  EXPECT_EQ(BoundingBox_isMax(&m), 0);
  BoundingBox_setMax(&m);
  EXPECT_EQ(BoundingBox_isMax(&m), 1);
}

TEST(BoundingBox, MovesWrapInThirtyTwoBits) {
  BoundingBox r = {1, 2, 11, 22};
  BoundingBox out;
  BoundingBox_offset2(&r, 5, -7, &out);
  EXPECT_EQ(out, (BoundingBox{6, -5, 16, 15}));
  BoundingBox_offset2(&r, 5, -7, &r);
  EXPECT_EQ(r, out) << "source and destination may be one box";
  // The size is kept and the minimum corner is placed: the box is 10 by 20, so x1 = -100 + 10 =
  // -90 and y1 = 50 + 20 = 70.
  BoundingBox_moveOrigin(&r, -100, 50);
  EXPECT_EQ(r, (BoundingBox{-100, 50, -90, 70}));
  // Each edge wraps on its own: INT_MAX - 1 + 2 comes out as INT_MIN and INT_MIN - 1 as INT_MAX.
  // The result may be inverted.
  r = {INT_MAX - 1, INT_MIN, INT_MAX, INT_MIN + 1};
  BoundingBox_offset2(&r, 2, -1, &r);
  EXPECT_EQ(r, (BoundingBox{INT_MIN, INT_MAX, INT_MIN + 1, INT_MIN}));
}

TEST(BoundingBox, ScaleRoundsOutward) {
  struct Case {
    BoundingBox in;
    int32_t factor;
    BoundingBox out;
  };
  // The factor is 16.16 fixed point, so 0x8000 is one half and 0x30000 is three. Minima round down
  // and maxima round up: {1, 1, 3, 3} halved is 0.5 to 1.5, which becomes 0 to 2. In the case with
  // factor three the raw product no longer fits 32 bits, so it has to be formed in a wider type.
  const Case cases[] = {
      {{-1, -1, 1, 1}, 0x8000, {-1, -1, 1, 1}},
      {{-7, 3, 9, 40}, 0x10000, {-7, 3, 9, 40}},
      {{1, 1, 3, 3}, 0x8000, {0, 0, 2, 2}},
      {{-3, -3, -1, -1}, 0x8000, {-2, -2, 0, 0}} /* by the edge's sign, not the product's */,
      {{100000, -100000, 200000, 100000}, 0x30000, {300000, -300000, 600000, 300000}},
      {{1, 1, 2, 2}, 0, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    BoundingBox r = c.in;
    BoundingBox_scale(&r, c.factor);
    EXPECT_EQ(r, c.out) << c.in << " by " << c.factor;
  }
}

TEST(BoundingBox, QuarterTurnAboutTheCentre) {
  struct Case {
    BoundingBox in, out;
  };
  // Half the difference of width and height moves from one axis to the other. For 10 by 4 that is
  // 3, giving x 3 to 7 and y -3 to 7. For 5 by 2 the half of 3 is cut to 1, so the result is 3 by
  // 4 instead of 2 by 5.
  const Case cases[] = {
      {{0, 0, 10, 4}, {3, -3, 7, 7}},
      {{0, 0, 4, 10}, {-3, 3, 7, 7}},
      {{0, 0, 5, 2}, {1, -1, 4, 3}} /* an odd difference loses a unit */,
      {{-2, -2, 2, 2}, {-2, -2, 2, 2}},
  };
  for (const Case &c : cases) {
    BoundingBox r = c.in;
    BoundingBox_rotate90(&r);
    EXPECT_EQ(r, c.out) << c.in;
  }
}

TEST(BoundingBox, TransformAndInverse) {
  BoundingBox r = {3, -8, 17, 40};
  BoundingBox_transform(&r, Wasp_Transform_getId());
  EXPECT_EQ(r, (BoundingBox{3, -8, 17, 40}));
  // This matrix maps (x, y) to (100 - y, x), so y from 0 to 20 turns into x from 80 to 100. A
  // quarter turn keeps boxes axis-aligned, hence the inverse restores the input exactly.
  const Wasp_Transform rot = {0, 0x10000, -0x10000, 0, 100, 0};
  r = {0, 0, 10, 20};
  BoundingBox_transform(&r, &rot);
  EXPECT_EQ(r, (BoundingBox{80, 0, 100, 10}));
  BoundingBox_transformInverse(&r, &rot);
  EXPECT_EQ(r, (BoundingBox{0, 0, 10, 20}));
  // Here x becomes x + y. The inverse works on the bounding box of the sheared shape, not on the
  // shape, so it yields x from 0 - 10 to 20 - 0 and the round trip grows the box.
  const Wasp_Transform shear = {0x10000, 0, 0x10000, 0x10000, 0, 0};
  r = {0, 0, 10, 10};
  BoundingBox_transform(&r, &shear);
  EXPECT_EQ(r, (BoundingBox{0, 0, 20, 10}));
  BoundingBox_transformInverse(&r, &shear);
  EXPECT_EQ(r, (BoundingBox{-10, 0, 20, 10})) << "all four corners of the sheared box";
  const Wasp_Transform scale = {0x20000, 0, 0, 0x8000, 0, 0};
  r = {2, 2, 8, 8};
  BoundingBox_transformInverse(&r, &scale);
  EXPECT_EQ(r, (BoundingBox{1, 4, 4, 16}));
  // Singular matrices, also those with zero off-diagonal entries, go through the all-zero inverse.
  for (const Wasp_Transform &singular :
       {Wasp_Transform{0, 0, 0, 0x10000, 5, 5}, Wasp_Transform{0x10000, 0x10000, 0x10000, 0x10000, 7, 0}}) {
    // An all-zero matrix sends each corner to the origin, which leaves an empty box at 0 whatever
    // the input was.
    r = {2, 2, 8, 8};
    BoundingBox_transformInverse(&r, &singular);
    EXPECT_EQ(r, (BoundingBox{0, 0, 0, 0})) << singular;
  }
}

// The maximal box is the answer for everything, so every operation must take it without overflowing.
TEST(BoundingBox, MaximalBoxThroughEveryOperation) {
  auto fresh = [] { return kMax; };
  BoundingBox r = fresh();
  BoundingBox_intersect(&r, &kMax);
  EXPECT_EQ(r, kMax);
  BoundingBox_intersectOnlyX(&r, &kMax);
  BoundingBox_intersectOnlyY(&r, &kMax);
  BoundingBox_join(&r, &kMax);
  EXPECT_EQ(r, kMax);
  BoundingBox_update(&r, Wasp_Point{INT_MAX, INT_MIN});
  const Wasp_Point corner[] = {{INT_MIN, INT_MAX}};
  BoundingBox_fromPoints(&r, corner, 1, 0);
  EXPECT_EQ(r, kMax);
  Wasp_Point four[4];
  BoundingBox_toPoints(four, &r);
  EXPECT_EQ(four[2], (Wasp_Point{INT_MAX, INT_MAX}));
  Wasp_Point two[2];
  BoundingBox_toCornerPoints(two, &r);
  EXPECT_EQ(two[0], (Wasp_Point{INT_MIN, INT_MIN}));
  EXPECT_EQ(BoundingBox_isOutside(&r, &kMax), 0);
  EXPECT_EQ(BoundingBox_isBoxInside(&r, &kMax), 1);
  Wasp_Point p = {INT_MAX, INT_MAX};
  BoundingBox_clipPointToBox(&r, &p);
  EXPECT_EQ(p, (Wasp_Point{INT_MAX - 1, INT_MAX - 1}));

  // The edges wrap separately, so x1 = INT_MAX + 1 lands on INT_MIN, below x0.
  BoundingBox_offset2(&r, 1, -1, &r);
  EXPECT_EQ(r, (BoundingBox{INT_MIN + 1, INT_MAX, INT_MIN, INT_MAX - 1}));
  r = fresh();
  BoundingBox_moveOrigin(&r, 0, 0);
  EXPECT_EQ(r, (BoundingBox{0, 0, -1, -1})) << "the width 2^32 - 1 wraps";
  r = fresh();
  BoundingBox_scale(&r, 0x10000);
  EXPECT_EQ(r, kMax);
  // INT_MAX / 2 is 1073741823.5 and rounds up to 2^30, which makes the halved box symmetric.
  BoundingBox_scale(&r, 0x8000);
  EXPECT_EQ(r, (BoundingBox{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30}));
  r = fresh();
  BoundingBox_scale(&r, 0x7FFFFFFF);  // results beyond 32 bits wrap; what matters is that nothing overflows
  r = fresh();
  // Width and height are equal, so their difference is 0 and no edge moves, even though neither
  // size fits a signed 32-bit integer.
  BoundingBox_rotate90(&r);
  EXPECT_EQ(r, kMax);
  BoundingBox_transform(&r, Wasp_Transform_getId());
  EXPECT_EQ(r, kMax);
  BoundingBox_transformInverse(&r, Wasp_Transform_getId());
  EXPECT_EQ(r, kMax);
  // The results for this turn and for the matrix after it are not compared; these calls just have
  // to run through with the extreme corners.
  const Wasp_Transform turn = {0, 0x10000, -0x10000, 0, 0, 0};
  BoundingBox_transform(&r, &turn);
  BoundingBox_transformInverse(&r, &turn);
  const Wasp_Transform half = {0x8000, 0x8000, -0x8000, 0x8000, 0, 0};
  r = fresh();
  BoundingBox_transform(&r, &half);
  r = fresh();
  BoundingBox_transformInverse(&r, &half);
  EXPECT_EQ(BoundingBox_eq(BoundingBox_getMax(), &kMax), 1);
}

}  // namespace
