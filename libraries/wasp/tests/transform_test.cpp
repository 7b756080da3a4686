// Fixed-point transforms: composition, inversion, rotation, point mapping and the integer vector helpers.
#include "wasp/transform.h"
#include "geometry_test_support.h"
#include "pal/mem.h"
#include "wasp/bitmap.h"
#include "wasp/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Checks the fixed-point transform, point, box and integer root helpers against small worked cases
// and two reference calculations. The transform members stand in the order a, b, c, d, tx, ty,
// with 0x10000 as 1.0, and a point maps to x' = a·x + c·y + tx and y' = b·x + d·y + ty. Most tests
// keep their cases in a local table and put the case name or code in the failure message. The
// inverse and the root are also compared with long double arithmetic and with a bit-by-bit root,
// over inputs from seeded generators, so a failing run can be repeated.
const Wasp_Transform kId = {0x10000, 0, 0, 0x10000, 0, 0};

TEST(WaspTransform, WorkedCases) {
  Wasp_Transform t = kId;
  // Angles are degrees in 16.16. The expected members are cut toward zero, not rounded: cos(30) ·
  // 65536 is about 56755.8 and gives 56755.
  Wasp_Transform_rotate(&t, 90 << 16);
  EXPECT_EQ(t, (Wasp_Transform{0, 65536, -65536, 0, 0, 0})) << "cos(pi/2) truncates to 0";
  t = kId;
  Wasp_Transform_rotate(&t, 30 << 16);
  EXPECT_EQ(t, (Wasp_Transform{56755, 32767, -32767, 56755, 0, 0})) << "sin(30) lies just below 0.5";

  // The inverse halves and then undoes the shift: x' = 2x + 100 gives x = x'/2 - 50, so tx is -50
  // in whole units while a is 0x8000.
  Wasp_Transform scale2 = {0x20000, 0, 0, 0x20000, 100, 0}, inv;
  Wasp_Transform_inverse(&inv, &scale2);
  EXPECT_EQ(inv, (Wasp_Transform{0x8000, 0, 0, 0x8000, -50, 0}));

  Wasp_Transform half = {0x8000, 0, 0, 0x10000, 0, 0};
  Wasp_Point p = {1, 0};
  Wasp_Transform_transformPoint(&p, &half);
  EXPECT_EQ(p.x, 1) << "0.5 rounds up";
  p = {-1, 0};
  Wasp_Transform_transformPoint(&p, &half);
  EXPECT_EQ(p.x, 0) << "-0.5 rounds up to 0";

  // The product -1 · 1 is -1/65536 of a unit. The shift rounds toward minus infinity, so the
  // result is -1 where truncation would give 0.
  EXPECT_EQ(fix16_mul(-1, 1), -1);
  EXPECT_EQ(fix16_mul(0x30000, 0x8000), 0x18000);
  EXPECT_EQ(Wasp_sqrt64(UINT64_MAX), 0xFFFFFFFFu);
  EXPECT_EQ(Wasp_sqrt64(0), 0u);
  EXPECT_EQ(Wasp_sqrt64(15), 3u);
  EXPECT_EQ(Wasp_sqrt64(16), 4u);

  // The result lies on the ray from the first point through the second, at the given distance from
  // the first: (3, 4) has length 5, so distance 10 doubles it. Coinciding points give no direction
  // and return the first point.
  EXPECT_EQ(Point_project({0, 0}, {3, 4}, 10), (Wasp_Point{6, 8}));
  EXPECT_EQ(Point_project({0, 0}, {0, -5}, 10), (Wasp_Point{0, -10}));
  EXPECT_EQ(Point_project({7, 7}, {7, 7}, 10), (Wasp_Point{7, 7}));
  EXPECT_EQ(Point_project({1, 2}, {-9, 2}, 4), (Wasp_Point{-3, 2}));

  BoundingBox box = {0, 0, 10, 20}, out;
  // A half turn in a 100 x 200 frame: left becomes 100 - 10 = 90 and top 200 - 20 = 180, so the
  // corners swap roles and the box stays ordered.
  rotateBox(&box, &out, 100, 200, 2, 0);
  EXPECT_EQ(out, (BoundingBox{90, 180, 100, 200}));

  BoundingBox doc = {0, 0, 10, 10}, device;
  Coord_docBoxToScreenBox(&doc, nullptr, 5, 5, 0x10000, &device, 0);
  EXPECT_EQ(device, (BoundingBox{5, 5, 15, 15}));
}

TEST(WaspTransform, CompositionTakesTheThreeRoutes) {
  struct Case {
    const char *name;
    Wasp_Transform t, u, expected;
  };
  // Each row is t followed by u. In the pure scale row c is 1 · 0.5, which rounds to 1, and tx is
  // 3 · 0.5 = 1.5, rounded to 2 before u's 1 is added, giving 3. The last row shows the order: the
  // shift (10, 0) is turned by u into (0, 10).
  const Case cases[] = {
      {"translation adds exactly",
       {0x10000, 3, 4, 0x10000, 10, 20},
       {0x10000, 0, 0, 0x10000, -4, 7},
       {0x10000, 3, 4, 0x10000, 6, 27}},
      {"pure scale rounds each member",
       {0x18000, 1, 1, 0x10000, 3, -3},
       {0x8000, 0, 0, 0x20000, 1, 1},
       {0xC000, 2, 1, 0x20000, 3, -5}},
      {"general case rounds each sum once", kId, {0, 0x10000, -0x10000, 0, 5, 6}, {0, 0x10000, -0x10000, 0, 5, 6}},
      {"rotation after a translation turns the translation",
       {0x10000, 0, 0, 0x10000, 10, 0},
       {0, 0x10000, -0x10000, 0, 0, 0},
       {0, 0x10000, -0x10000, 0, 0, 10}},
  };
  for (const Case &c : cases) {
    Wasp_Transform t = c.t;
    Wasp_Transform_update(&t, &c.u);
    EXPECT_EQ(t, c.expected) << c.name;
    Wasp_Transform r = c.u;  // the result may be the second operand
    // Here the output is also an input, so the function has to read the members of u before it
    // overwrites them.
    Wasp_Transform_multiply(&r, &c.t, &r);
    EXPECT_EQ(r, c.expected) << c.name;
  }
}

TEST(WaspTransform, InverseOfSpecialForms) {
  Wasp_Transform shift = {0x10000, 0, 0, 0x10000, 123, -456}, inv;
  Wasp_Transform_inverse(&inv, &shift);
  EXPECT_EQ(inv, (Wasp_Transform{0x10000, 0, 0, 0x10000, -123, 456}));
  // The determinant is 1 · 1 - 0.5 · 2 = 0. A transform without an inverse gives all zeros, not an
  // error or the identity.
  Wasp_Transform singular = {0x10000, 0x20000, 0x8000, 0x10000, 5, 5};
  Wasp_Transform_inverse(&inv, &singular);
  EXPECT_EQ(inv, (Wasp_Transform{0, 0, 0, 0, 0, 0}));
  // Scales far outside what a 16.16 reciprocal of the determinant could hold.
  Wasp_Transform big = {1000 << 16, 0, 0, 1000 << 16, 0, 0};
  Wasp_Transform_inverse(&inv, &big);
  EXPECT_EQ(inv.a, 66);  // 65.536 rounded, not 0
  Wasp_Transform tiny = {66, 0, 0, 66, 0, 0};
  Wasp_Transform_inverse(&inv, &tiny);
  EXPECT_EQ(inv.a, 65075262);  // 2^32 / 66 rounded
}

TEST(WaspTransform, InverseKeepsFullPrecisionOverScalesAndRotations) {
  std::mt19937 rng(7);
  // Drawing the logarithm spreads the cases evenly over the magnitudes from 1/1000 to 1000; a
  // plain uniform scale would hardly ever fall below 1.
  std::uniform_real_distribution<double> logScale(std::log(1.0 / 1000), std::log(1000.0));
  std::uniform_real_distribution<double> angle(0, 2 * M_PI);
  // The range keeps the inverse translation within 32 bits: a shift of length 1.41 million at
  // scale 1/1000 inverts to about 1.41 billion, below 2^31.
  std::uniform_int_distribution<int32_t> shift(-1000000, 1000000);
  for (int i = 0; i < 2000; ++i) {
    double s = std::exp(logScale(rng)), th = angle(rng);
    Wasp_Transform t = {static_cast<int32_t>(std::lround(s * std::cos(th) * 65536)),
                        static_cast<int32_t>(std::lround(s * std::sin(th) * 65536)),
                        static_cast<int32_t>(std::lround(-s * std::sin(th) * 65536)),
                        static_cast<int32_t>(std::lround(s * std::cos(th) * 65536)),
                        shift(rng),
                        shift(rng)};
    // The reference starts from the rounded members, not from s and th. At scale 1/1000 a member
    // is at most about 66, so its own rounding would otherwise drown the error being measured.
    long double det = static_cast<long double>(t.a) * t.d - static_cast<long double>(t.c) * t.b;
    if (det == 0) continue;
    Wasp_Transform inv;
    Wasp_Transform_inverse(&inv, &t);
    // 2^32 puts the result back into 16.16: d carries a factor of 2^16 and det one of 2^32, so d ·
    // 2^32 / det is the true quotient times 2^16. Translations are whole units and need only
    // 65536.
    const long double k = 4294967296.0L;
    long double exact[6] = {
        t.d * k / det,
        -t.b * k / det,
        -t.c * k / det,
        t.a * k / det,
        -(static_cast<long double>(t.d) * t.tx - static_cast<long double>(t.c) * t.ty) * 65536 / det,
        -(static_cast<long double>(t.a) * t.ty - static_cast<long double>(t.b) * t.tx) * 65536 / det};
    int32_t got[6] = {inv.a, inv.b, inv.c, inv.d, inv.tx, inv.ty};
    for (int m = 0; m < 6; ++m) EXPECT_LE(std::fabs(static_cast<double>(got[m] - exact[m])), 1.0) << "member " << m;

    // The composite is the identity but for the half unit that each inverse member may be off by, carried
    // through the two products of each member with the transform's own members.
    Wasp_Transform id;
    Wasp_Transform_multiply(&id, &t, &inv);
    double largest = std::max({std::abs(t.a), std::abs(t.b), std::abs(t.c), std::abs(t.d)});
    // At scale 1 the largest member is at most 65536, so the tolerance is at most 3 units; at
    // scale 1000 it may reach about 1002. The translation members of the composite are not
    // compared.
    double tolerance = 2 + largest / 65536.0;
    EXPECT_LE(std::abs(id.a - 0x10000), tolerance) << "scale " << s;
    EXPECT_LE(std::abs(id.d - 0x10000), tolerance) << "scale " << s;
    EXPECT_LE(std::abs(id.b), tolerance) << "scale " << s;
    EXPECT_LE(std::abs(id.c), tolerance) << "scale " << s;
  }
}

TEST(WaspTransform, PointInverseDividesExactly) {
  struct Case {
    Wasp_Transform t;
    Wasp_Point in, out;
  };
  // The quarter turn maps (x, y) to (10 - y, 20 + x), so (10, 25) comes from (5, 0). The shear
  // maps to (x, x + y), so (3, 7) comes from (3, 4). A singular transform gives the origin.
  const Case cases[] = {
      {{0, 0x10000, -0x10000, 0, 10, 20}, {10, 25}, {5, 0}},         // a quarter turn
      {{0x20000, 0, 0, 0x30000, 1, 1}, {11, 31}, {5, 10}},           // a scale
      {{0x10000, 0x10000, 0, 0x10000, 0, 0}, {3, 7}, {3, 4}},        // a shear
      {{0x10000, 0x10000, 0x10000, 0x10000, 0, 0}, {3, 7}, {0, 0}},  // singular
  };
  for (const Case &c : cases) {
    Wasp_Point p = c.in;
    Wasp_Transform_transformPointInverse(&p, &c.t);
    EXPECT_EQ(p, c.out);
  }
}

TEST(WaspTransform, RotationSkewScaleAndTranslate) {
  Wasp_Transform t = {0x10000, 0, 0, 0x10000, 4, 8};
  Wasp_Transform_rotate(&t, 0);
  Wasp_Transform_skewX(&t, 0);
  EXPECT_EQ(t, (Wasp_Transform{0x10000, 0, 0, 0x10000, 4, 8}));
  Wasp_Transform_skewX(&t, 45 << 16);
  // The tolerance of one unit allows for a tangent just below 1 being cut to 65535.
  EXPECT_NEAR(t.c, 65536, 1);
  EXPECT_EQ(t.b, 0);
  t = kId;
  Wasp_Transform_skewY(&t, 45 << 16);
  EXPECT_NEAR(t.b, 65536, 1);
  t = kId;
  Wasp_Transform_skewX(&t, 90 << 16);  // tan(90 degrees) holds to the 32-bit range
  // Only the sign is checked: a tangent that overflowed 32 bits and wrapped could come out
  // negative.
  EXPECT_GT(t.c, 0);
  t = kId;
  Wasp_Transform_rotateRadians(&t, static_cast<int32_t>(M_PI / 2 * 65536));
  EXPECT_NEAR(t.b, 65536, 1);
  t = {0x10000, 2, 3, 0x10000, 10, 20};
  // Scaling acts after the transform, so it also changes the translation: 10 becomes 5, and c goes
  // from 3 to 1.5, rounded to 2. scaleX below touches a, c and tx, and scaleY touches b, d and ty.
  Wasp_Transform_scale(&t, 0x8000);
  EXPECT_EQ(t, (Wasp_Transform{0x8000, 1, 2, 0x8000, 5, 10}));
  t = {0x10000, 2, 3, 0x10000, 10, 20};
  Wasp_Transform_scaleX(&t, 0x20000);
  EXPECT_EQ(t, (Wasp_Transform{0x20000, 2, 6, 0x10000, 20, 20}));
  Wasp_Transform_scaleY(&t, 0x20000);
  EXPECT_EQ(t, (Wasp_Transform{0x20000, 4, 6, 0x20000, 20, 40}));
  Wasp_Transform_translate(&t, -20, 1);
  EXPECT_EQ(t.tx, 0);
  EXPECT_EQ(t.ty, 41);
  EXPECT_TRUE(Wasp_Transform_isId(Wasp_Transform_getId()));
  Wasp_Transform_setId(&t);
  EXPECT_TRUE(Wasp_Transform_isId(&t));
  // The determinant is a product of two 16.16 values and so has 32 fraction bits: 1.0 is 2^32.
  EXPECT_EQ(Wasp_Transform_determinant(&t), int64_t{1} << 32);
  EXPECT_TRUE(Wasp_Transform_eq(nullptr, nullptr));
  EXPECT_FALSE(Wasp_Transform_eq(&t, nullptr));
  Wasp_Transform *copy = nullptr;
  // The copy is allocated for the caller and goes back through Pal_Mem_free.
  ASSERT_EQ(Wasp_Transform_dup(&t, &copy), 0);
  EXPECT_TRUE(Wasp_Transform_eq(copy, &t));
  Pal_Mem_free(copy);
}

TEST(WaspTransform, PointsMapInPlaceAndExtremesWrap) {
  Wasp_Point pts[3] = {{1, 2}, {3, 4}, {-5, 6}};
  Wasp_Transform t = {0, 0x10000, -0x10000, 0, 100, 0};
  // Source and destination are the same array, so both old coordinates must be read before either
  // is stored: (1, 2) gives x = 100 - 2 = 98 and y = 1, the latter from the old x.
  Wasp_Transform_transformPoints(pts, 3, pts, &t);
  EXPECT_EQ(pts[0], (Wasp_Point{98, 1}));
  EXPECT_EQ(pts[2], (Wasp_Point{94, -5}));
  Wasp_Transform_transformPoints(pts, 0, pts, &t);
  EXPECT_EQ(pts[0], (Wasp_Point{98, 1}));
  // Sums at the very edge of 64 bits are defined (the sanitizer build checks that).
  Wasp_Transform huge = {INT32_MIN, 0, INT32_MIN, 0, 0, 0};
  Wasp_Point q = {INT32_MIN, INT32_MIN};
  Wasp_Transform_transformPoint(&q, &huge);
  EXPECT_EQ(q.y, 0);
}

TEST(WaspTransform, BigTransformsKeepThe32Point32Precision) {
  // The big form keeps 32 fraction bits, so 1.0 is 2^32, while the transform applied to it is
  // 16.16. Halving gives 2^31.
  Wasp_TransformBig b = {int64_t{1} << 32, 0, 0, int64_t{1} << 32, 7, -7};
  Wasp_Transform half = {0x8000, 0, 0, 0x8000, 3, 3};
  Wasp_Transform_updateBigBig(&b, &half);
  EXPECT_EQ(b.a, int64_t{1} << 31);
  EXPECT_EQ(b.d, int64_t{1} << 31);
  EXPECT_EQ(b.tx, 7);  // rnd(7 · 0.5) + 3 = 4 + 3
  EXPECT_EQ(b.ty, 0);  // rnd(-3.5) + 3 = -3 + 3
  Wasp_Point p = {3, 5};
  Wasp_Transform_transformPointBig(&p, &b);
  EXPECT_EQ(p, (Wasp_Point{9, 3}));  // 1.5 rounds to 2, 2.5 rounds to 3
  // A large 32.32 member times a large coordinate needs more than 64 bits.
  // Two products that each pass 64 bits and cancel.
  Wasp_TransformBig wide = {int64_t{1} << 40, 0, -(int64_t{1} << 40), int64_t{1} << 32, 0, 0};
  Wasp_Point far = {1 << 23, 1 << 23};
  Wasp_Transform_transformPointBig(&far, &wide);
  EXPECT_EQ(far, (Wasp_Point{0, 1 << 23}));
}

TEST(WaspPoint, RotateIntersectAndLengths) {
  // The first point is the centre. The offset (3, 4) turns into (-4, 3) with flag 1 and into (4,
  // -3) with flag 0.
  EXPECT_EQ(Point_rotate({10, 10}, {13, 14}, 1), (Wasp_Point{6, 13}));
  EXPECT_EQ(Point_rotate({10, 10}, {13, 14}, 0), (Wasp_Point{14, 7}));
  EXPECT_EQ(Point_intersect({0, 0}, {10, 10}, {0, 10}, {10, 0}), (Wasp_Point{5, 5}));
  EXPECT_EQ(Point_intersect({0, 0}, {10, 0}, {0, 5}, {10, 5}), (Wasp_Point{10, 0})) << "parallel: the second point";
  EXPECT_EQ(Point_intersectX({0, 0}, {10, 20}, 5), (Wasp_Point{5, 10}));
  // A vertical line has no single crossing at a given x, and a horizontal one none at a given y;
  // both return the line's first point.
  EXPECT_EQ(Point_intersectX({3, 0}, {3, 20}, 5), (Wasp_Point{3, 0}));
  EXPECT_EQ(Point_intersectY({0, 0}, {10, 20}, 10), (Wasp_Point{5, 10}));
  EXPECT_EQ(Point_intersectY({0, 4}, {10, 4}, 10), (Wasp_Point{0, 4}));
  EXPECT_EQ(Wasp_VecLength(3, 4), 5u);
  EXPECT_EQ(Wasp_VecLength(1, 1), 1u);
  EXPECT_EQ(Wasp_Length(0, 0, INT32_MAX, 0), static_cast<uint32_t>(INT32_MAX));
  // The coordinate difference is 2^32 - 1, so it must be taken in 64 bits and the length returned
  // unsigned.
  EXPECT_EQ(Wasp_Length(INT32_MIN, 0, INT32_MAX, 0), 0xFFFFFFFFu);
  Wasp_Point v = {0, 0};
  Wasp_VecScale(&v, 5);
  EXPECT_EQ(v, (Wasp_Point{0, 0}));
  v = {3, 4};
  Wasp_VecScale(&v, 0);
  EXPECT_EQ(v, (Wasp_Point{0, 0}));
  // The vector has length 50 and is brought to length 5, a tenth of each member. The zero vector
  // above has no direction and stays as it is.
  v = {-30, 40};
  Wasp_VecScale(&v, 5);
  EXPECT_EQ(v, (Wasp_Point{-3, 4}));
}

TEST(WaspRotate, PointsBoxesAndTransformsOfEachCode) {
  Wasp_Bitmap bm = {};
  bm.width = 100;
  bm.height = 200;
  struct Case {
    int32_t code;
    int flag;
    Wasp_Point rotated;
    BoundingBox box;
  };
  // The point (10, 20) and the box (0, 0, 10, 20) in a 100 x 200 frame.
  const Case cases[] = {
      {0, 1, {10, 20}, {0, 0, 10, 20}},        {2, 1, {90, 180}, {90, 180, 100, 200}},
      {-2, 0, {90, 180}, {90, 180, 100, 200}}, {1, 1, {180, 10}, {180, 0, 200, 10}},
      {-1, 1, {20, 90}, {0, 90, 20, 100}},     {1, 0, {20, 90}, {0, 90, 20, 100}},
      {-1, 0, {180, 10}, {180, 0, 200, 10}},   {3, 1, {10, 20}, {0, 0, 10, 20}},
  };
  for (const Case &c : cases) {
    bm.rotation = c.code;
    Wasp_Point p;
    Wasp_Rotate_rotatePoint(10, 20, &p.x, &p.y, &bm, c.flag);
    EXPECT_EQ(p, c.rotated) << "code " << c.code << " flag " << c.flag;
    BoundingBox in = {0, 0, 10, 20}, out;
    Wasp_Rotate_rotateBox(&in, &out, &bm, c.flag);
    EXPECT_EQ(out, c.box) << "code " << c.code << " flag " << c.flag;
    // Unrotating the rotated values with the same flag comes back.
    if (c.code >= -2 && c.code <= 2) {
      Wasp_Point back;
      Wasp_Rotate_unrotatePoint(p.x, p.y, &back.x, &back.y, &bm, c.flag);
      EXPECT_EQ(back, (Wasp_Point{10, 20})) << "code " << c.code;
      BoundingBox again;
      Wasp_Rotate_unrotateBox(&out, &again, &bm, c.flag);
      EXPECT_EQ(again, in) << "code " << c.code;
    }
  }
  Wasp_Point p;
  Wasp_Rotate_rotatePoint(1, 2, &p.x, &p.y, nullptr, 1);
  EXPECT_EQ(p, (Wasp_Point{1, 2}));

  bm.rotation = 1;
  EXPECT_EQ(*Wasp_Rotate_getRotTx(&bm), rotLeft);
  bm.rotation = -1;
  EXPECT_EQ(*Wasp_Rotate_getRotTx(&bm), rotRight);
  bm.rotation = 2;
  EXPECT_EQ(*Wasp_Rotate_getRotTx(&bm), rotInvert);
  bm.rotation = -2;
  EXPECT_TRUE(Wasp_Transform_isId(Wasp_Rotate_getRotTx(&bm)));
  int32_t w, h;
  // A quarter turn swaps width and height; a half turn keeps them.
  Wasp_Rotate_rotateDims(-1, 3, 5, &w, &h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  Wasp_Rotate_rotateDims(2, 3, 5, &w, &h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 5);
}

TEST(WaspCoord, DocumentBoxesOnTheDevice) {
  struct Case {
    const char *name;
    BoundingBox box;
    bool transform;
    int32_t scale, mode;
    BoundingBox expected;
  };
  // With scale 1, the smallest 16.16 step, the edges are 0.5, 0.5, 2.5 and just over 1.5. Mode 0
  // takes the floor of left and top and the ceiling of right and bottom; mode 1 does the reverse.
  const Case cases[] = {
      {"mode 0 covers touched pixels", {0x8000, 0x8000, 0x28000, 0x18001}, false, 1, 0, {0, 0, 3, 2}},
      {"mode 1 rounds inwards", {0x8000, 0x8000, 0x28000, 0x18001}, false, 1, 1, {1, 1, 2, 1}},
      {"open edges stay open", {INT32_MIN, 0, 10, 0x7FFFFFFF}, false, 0x10000, 0, {INT32_MIN, 0, 10, 0x7FFFFFFF}},
      {"transform is applied to both corners", {0, 0, 10, 10}, true, 0x10000, 0, {-9, 0, 1, 10}},
  };
  // Mirroring x sends 0 to 10 to the box -9 to 1, not -10 to 0. The numbers fit mapping the first
  // and last covered columns, 0 and 9, and then putting the exclusive edge one past the larger.
  const Wasp_Transform flip = {-0x10000, 0, 0, 0x10000, 0, 0};
  for (const Case &c : cases) {
    BoundingBox out;
    Coord_docBoxToScreenBox(&c.box, c.transform ? &flip : nullptr, 0, 0, c.scale, &out, c.mode);
    EXPECT_EQ(out, c.expected) << c.name;
  }
  // Neither transform, offset nor scale moves an edge that holds the extreme value.
  BoundingBox max = {INT32_MIN, INT32_MIN, 0x7FFFFFFF, 0x7FFFFFFF}, out;
  Coord_docBoxToScreenBox(&max, &flip, 3, 3, 7, &out, 0);
  EXPECT_EQ(out, max);
}

TEST(WaspMetaPath, PolygonScaledToTheBox) {
  const int32_t points[] = {0, 0, 4, 0, 4, 2};
  // The point count 3 stands above the low eight bits of the header. The 4 x 2 extent is stretched
  // over the 40 x 20 box, so both axes scale by 10; the result is relative to the box corner,
  // without its 100.
  MetaPath meta = {3 << 8, 4, 2, points};
  BoundingBox box = {100, 100, 140, 120};
  Wasp_Path *path = nullptr;
  ASSERT_EQ(MetaPath_pointsToPath(&meta, &box, &path), 0);
  ASSERT_NE(path, nullptr);
  const int32_t expected[] = {9, 0, 0, 5, 40, 0, 5, 40, 20, 4};
  ASSERT_EQ(Wasp_Path_getInternalDataSize(path), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(path->buffer[i], expected[i]) << i;
  EXPECT_EQ(path->resolution, 0x10000);
  Wasp_Path_destroy(path);
  meta.header = 0;  // no points: an empty path
  ASSERT_EQ(MetaPath_pointsToPath(&meta, &box, &path), 0);
  EXPECT_TRUE(Wasp_Path_isEmpty(path));
  Wasp_Path_destroy(path);
}

}  // namespace

namespace {

// The bit-by-bit definition of the integer root.
uint32_t referenceSqrt(uint64_t v) {
  uint32_t r = 0;
  // Tries the bits from the highest down and keeps one if the square still fits. For 15, bit 4
  // fails (16), bit 2 holds (4) and bit 1 holds (9), giving 3. The trial is at most 2^32 - 1, so
  // its square fits 64 bits.
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    uint64_t t = uint64_t{r} + bit;
    if (t * t <= v) r = static_cast<uint32_t>(t);
  }
  return r;
}

TEST(WaspSqrt, MatchesTheBitByBitRootEverywhere) {
  std::vector<uint64_t> values = {0,
                                  1,
                                  2,
                                  3,
                                  4,
                                  UINT64_MAX,
                                  UINT64_MAX - 1,
                                  0xFFFFFFFE00000001ull,
                                  0xFFFFFFFE00000000ull,
                                  uint64_t{1} << 63,
                                  (uint64_t{1} << 52) + 1};
  // Takes each perfect square with its two neighbours, where a root off by one shows. Adding -1 as
  // an unsigned value wraps round to a subtraction.
  for (uint64_t r = 1; r < (uint64_t{1} << 32); r = r * 3 + 1)
    for (int64_t d = -1; d <= 1; ++d) values.push_back(r * r + static_cast<uint64_t>(d));
  std::mt19937_64 rng(5);
  // The random shift gives values of all bit lengths; without it nearly all would be close to 64
  // bits long.
  for (int i = 0; i < 20000; ++i) values.push_back(rng() >> (rng() % 64));
  for (uint64_t v : values) ASSERT_EQ(Wasp_sqrt64(v), referenceSqrt(v)) << v;
}

}  // namespace
