// Integer box helpers.
#include "wasp/bbox.h"
#include "geometry_test_support.h"

#include <gtest/gtest.h>

namespace {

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
  BoundingBox_intersect(&r, &far);
  EXPECT_EQ(r, (BoundingBox{50, 50, 10, 10})) << "an empty intersection is left as it falls";
  r = a;
  BoundingBox_join(&r, &b);
  EXPECT_EQ(r, (BoundingBox{0, -5, 20, 10}));
  r = a;
  BoundingBox_join(&r, &BoundingBox_empty);
  EXPECT_EQ(r, a) << "the empty box joins as nothing";
  r = BoundingBox_empty;
  Wasp_Point p = {3, -4};
  BoundingBox_update(&r, &p);
  EXPECT_EQ(r, (BoundingBox{3, -4, 3, -4})) << "maxima are inclusive";
}

TEST(BoundingBox, FromAndToPoints) {
  const Wasp_Point pts[] = {{5, 5}, {-1, 7}, {3, -2}};
  BoundingBox r = {100, 100, 200, 200};
  BoundingBox_fromPoints(&r, pts, 1, 1);
  EXPECT_EQ(r, (BoundingBox{5, 5, 5, 5}));
  BoundingBox_fromPoints(&r, pts, 3, 1);
  EXPECT_EQ(r, (BoundingBox{-1, -2, 5, 7}));
  r = {0, 0, 1, 1};
  BoundingBox_fromPoints(&r, pts, 0, 0);
  EXPECT_EQ(r, (BoundingBox{0, 0, 1, 1}));
  BoundingBox_fromPoints(&r, pts, 3, 0);
  EXPECT_EQ(r, (BoundingBox{-1, -2, 5, 7}));
  Wasp_Point four[4], two[2];
  BoundingBox_toPoints(four, &r);
  EXPECT_EQ(four[1], (Wasp_Point{-1, 7}));
  EXPECT_EQ(four[3], (Wasp_Point{5, -2}));
  BoundingBox_toCornerPoints(two, &r);
  EXPECT_EQ(two[0], (Wasp_Point{-1, -2}));
  EXPECT_EQ(two[1], (Wasp_Point{5, 7}));
}

TEST(BoundingBox, TransformAndInverse) {
  const Wasp_Transform rot = {0, 0x10000, -0x10000, 0, 100, 0};
  BoundingBox r = {0, 0, 10, 20};
  BoundingBox_transform(&r, &rot);
  EXPECT_EQ(r, (BoundingBox{80, 0, 100, 10}));
  BoundingBox_transformInverse(&r, &rot);
  EXPECT_EQ(r, (BoundingBox{0, 0, 10, 20}));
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
}

TEST(BoundingBox, PointInsideEqualityAndMax) {
  const BoundingBox r = {0, 0, 10, 10};
  struct Case {
    Wasp_Point p;
    bool inside;
  };
  for (const Case &c :
       {Case{{0, 0}, true}, Case{{9, 9}, true}, Case{{10, 5}, false}, Case{{5, 10}, false}, Case{{-1, 5}, false}}) {
    EXPECT_EQ(BoundingBox_isPointInside(&r, &c.p), c.inside) << c.p;
  }
  const BoundingBox inverted = {10, 10, 0, 0};
  Wasp_Point p = {5, 5};
  EXPECT_FALSE(BoundingBox_isPointInside(&inverted, &p));
  EXPECT_EQ(BoundingBox_eq(&r, &r), 1);
  EXPECT_EQ(BoundingBox_eq(&r, &inverted), 0);
  BoundingBox m = r;
  EXPECT_FALSE(BoundingBox_isMax(&m));
  BoundingBox_setMax(&m);
  EXPECT_TRUE(BoundingBox_isMax(&m));
}

}  // namespace
