// Gradient styles and fills: stop handling, the colour ramp, the uniformity flags and each kind's transform.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/gradient.h"
#include "pal/memfault.h"
#include "wasp/bitmap.h"
#include "wasp/transform.h"

namespace {

// Checks the step before any filling: a style holds two to twenty stops and the geometry, and a
// fill made from it holds a 256-pixel ramp, flags for uniform colour and alpha, and a matrix that
// places the gradient on a box. makeStyle builds the style, and FillOf turns it into a fill,
// destroys the style and frees the fill at the end of the scope. The tests go through stop
// handling, the ramp, the flags, the matrix for each kind, copying and failed allocations.
// Positions and geometry are fractions where 0x10000 stands for 1.
struct StopSpec {
  int32_t position;
  uint32_t colour;  // 0xRRGGBBAA
};

// The caller owns the result and either hands it to FillOf or destroys it. By default the geometry
// is a line along the top edge, from (0, 0) to (1, 0). Stops are stored in the order given, so a
// test can pass them unsorted.
Gradient_Style *makeStyle(int32_t kind, std::vector<StopSpec> stops, int32_t g0 = 0, int32_t g1 = 0,
                          int32_t g2 = 0x10000, int32_t g3 = 0, int32_t linearFlag = 1) {
  Gradient_Style *s = nullptr;
  EXPECT_EQ(Gradient_Style_create(&s, static_cast<int32_t>(stops.size()), nullptr), 0);
  // EXPECT_EQ records a failure but carries on, so the null has to be caught before the fields are
  // written.
  if (s == nullptr) return nullptr;
  s->kind = kind;
  s->g0 = g0;
  s->g1 = g1;
  s->g2 = g2;
  s->g3 = g3;
  s->linearFlag = linearFlag;
  for (size_t i = 0; i < stops.size(); i++) {
    Gradient_Stop stop{stops[i].position, stops[i].colour};
    EXPECT_EQ(Gradient_StyleStops_fill(s, static_cast<int32_t>(i), &stop), 0);
  }
  return s;
}

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
// Lets GoogleTest print the four channels when a ramp pixel differs, instead of the bytes of the
// struct.
std::ostream &operator<<(std::ostream &os, const Rgba &c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Ramp pixels are four bytes, red first and alpha last. The index is not checked and must stay
// within 0 to 255.
Rgba rampAt(const Gradient_Fill *f, int i) {
  const uint8_t *p = f->ramp->pixels + 4 * i;
  return {p[0], p[1], p[2], p[3]};
}

// Owns a fill made from a style for a box.
struct FillOf {
  Gradient_Fill *fill = nullptr;
  // Takes over the style and destroys it even if the fill could not be made, so the caller must
  // not use it again. A null box is allowed and gives a fill without a matrix.
  FillOf(Gradient_Style *style, const BoundingBox *box) {
    EXPECT_EQ(Gradient_Fill_create(&fill, style, box), 0);
    Gradient_Style_destroy(style);
  }
  ~FillOf() { Gradient_Fill_destroy(fill); }
  Gradient_Fill *operator->() const { return fill; }
};

constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0x0000FFFF, kGreen = 0x00FF00FF;

TEST(GradientStyle, StopCountsOutsideTwoToTwentyAreRefused) {
  for (int32_t count : {-1, 0, 1, 21, 1000}) {
    // Starts as a non-null value to show that a refused count also clears the output.
    Gradient_Style *s = reinterpret_cast<Gradient_Style *>(1);
    EXPECT_EQ(Gradient_Style_create(&s, count, nullptr), Gradient_Err_BadArgument) << count;
    EXPECT_EQ(s, nullptr);
  }
  for (int32_t count : {2, 20}) {
    Gradient_Style *s = nullptr;
    ASSERT_EQ(Gradient_Style_create(&s, count, nullptr), 0);
    EXPECT_EQ(s->stopCount, count);
    EXPECT_EQ(s->kind, 0);
    // Looks at the last stop, so the zero filling has to reach the end of the array for both the
    // smallest and the largest count.
    EXPECT_EQ(Gradient_Style_stops(s)[count - 1].colour, 0u) << "zero-filled";
    Gradient_Style_destroy(s);
  }
}

TEST(GradientStyle, StopsAreIndexCheckedAndPositionsHeldToTheUnitRange) {
  Gradient_Style *s = nullptr;
  ASSERT_EQ(Gradient_Style_create(&s, 3, nullptr), 0);
  // Index 3 of three stops is refused with 8, just like -1. A position out of range is no error
  // but is pulled to the nearest end: -5 becomes 0 and 0x10001 becomes 0x10000.
  const struct {
    int32_t index, position;
    long err;
    int32_t stored;
  } cases[] = {{-1, 0, 8, 0}, {3, 0, 8, 0}, {0, -5, 0, 0}, {1, 0x8000, 0, 0x8000}, {2, 0x10001, 0, 0x10000}};
  for (const auto &c : cases) {
    Gradient_Stop stop{c.position, 0x11223344};
    EXPECT_EQ(Gradient_StyleStops_fill(s, c.index, &stop), c.err) << c.index;
    if (c.err == 0) {
      EXPECT_EQ(Gradient_Style_stops(s)[c.index].position, c.stored);
      EXPECT_EQ(Gradient_Style_stops(s)[c.index].colour, 0x11223344u);
    }
  }
  Gradient_Style_destroy(s);
}

TEST(GradientStyle, CopiesCompareEqualAndDifferencesAreOrdered) {
  Gradient_Style *a = makeStyle(2, {{0, kRed}, {0x10000, kBlue}}, 0x8000, 0x8000);
  Gradient_Style *b = nullptr;
  ASSERT_EQ(Gradient_Style_copy(&b, a), 0);
  EXPECT_EQ(Gradient_Style_compare(a, b), 0);
  Gradient_Style_stops(b)[1].colour = kGreen;
  EXPECT_NE(Gradient_Style_compare(a, b), 0);
  EXPECT_EQ(Gradient_Style_compare(a, b) < 0, Gradient_Style_compare(b, a) > 0) << "the order is antisymmetric";
  // Has three stops against two in a, and other g0 and g1 as well. The result is still -1, because
  // the counts are compared before the rest.
  Gradient_Style *c = makeStyle(2, {{0, kRed}, {0x8000, kGreen}, {0x10000, kBlue}});
  EXPECT_EQ(Gradient_Style_compare(a, c), -1) << "the stop counts decide first";
  EXPECT_EQ(Gradient_Style_compare(c, a), 1);
  EXPECT_LT(Gradient_Style_compare(nullptr, a), 0);

  // Sets a count that creation would refuse, to show that copying checks it again. It is put back
  // to 2 before a is compared with nothing further and destroyed.
  a->stopCount = 21;
  Gradient_Style *bad = reinterpret_cast<Gradient_Style *>(1);
  EXPECT_EQ(Gradient_Style_copy(&bad, a), Gradient_Err_BadArgument);
  EXPECT_EQ(bad, nullptr);
  a->stopCount = 2;
  Gradient_Style_destroy(a);
  Gradient_Style_destroy(b);
  Gradient_Style_destroy(c);
}

TEST(GradientRamp, StopsAreInterpolatedWithTruncatingSteps) {
  const BoundingBox box{0, 0, 100, 100};
  const struct {
    const char *name;
    std::vector<StopSpec> stops;
    // Pairs a pixel index with its colour. A stop lands on its position times 255, cut to a whole
    // pixel: 0x8000 gives 127.5 and so 127, and 0x4000 gives 63. The hard step therefore changes
    // between pixels 126 and 127. From red to blue each channel moves by 1 a pixel, so pixel 128
    // has 255 - 128 = 127 red and 128 blue.
    std::vector<std::pair<int, Rgba>> expect;
  } cases[] = {
      {"red to blue",
       {{0, kRed}, {0x10000, kBlue}},
       {{0, {255, 0, 0, 255}}, {128, {127, 0, 128, 255}}, {255, {0, 0, 255, 255}}}},
      {"first stop at a quarter repeats its colour before it",
       {{0x4000, kRed}, {0x10000, kBlue}},
       {{0, {255, 0, 0, 255}}, {62, {255, 0, 0, 255}}, {63, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}}},
      {"last stop before the end repeats after it",
       {{0, kRed}, {0x8000, kBlue}},
       {{127, {0, 0, 255, 255}}, {200, {0, 0, 255, 255}}, {255, {0, 0, 255, 255}}}},
      {"unsorted stops are sorted first",
       {{0x10000, kBlue}, {0, kRed}},
       {{0, {255, 0, 0, 255}}, {128, {127, 0, 128, 255}}, {255, {0, 0, 255, 255}}}},
      {"two stops at one position make a hard step",
       {{0, kRed}, {0x8000, kRed}, {0x8000, kBlue}, {0x10000, kBlue}},
       {{126, {255, 0, 0, 255}}, {127, {0, 0, 255, 255}}, {128, {0, 0, 255, 255}}}},
      {"alpha is interpolated as a fourth channel",
       {{0, 0x00000000}, {0x10000, 0x000000FF}},
       {{0, {0, 0, 0, 0}}, {128, {0, 0, 0, 128}}, {255, {0, 0, 0, 255}}}},
      {"three stops in order",
       {{0, kRed}, {0x8000, kGreen}, {0x10000, kBlue}},
       {{0, {255, 0, 0, 255}}, {127, {0, 255, 0, 255}}, {255, {0, 0, 255, 255}}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FillOf f(makeStyle(0, c.stops, 0, 0x8000, 0x10000, 0x8000), &box);
    ASSERT_NE(f.fill, nullptr);
    ASSERT_NE(f->ramp, nullptr);
    EXPECT_EQ(f->ramp->width, 256);
    EXPECT_EQ(f->ramp->height, 1);
    EXPECT_EQ(f->ramp->format, Wasp_Format_R8G8B8X8);
    EXPECT_EQ(f->ramp->resolution, 1);
    for (const auto &[i, colour] : c.expect) EXPECT_EQ(rampAt(f.fill, i), colour) << "pixel " << i;
  }
}

TEST(GradientRamp, StepsOfCreationWorkOnTheirOwn) {
  // List entries hold ramp pixels from 0 to 255, not fractions. The colours 1 to 4 serve as
  // labels: positions 200, 10, 200, 10 must come out as 2, 4, 1, 3. Keeping the order of equals
  // matters for hard steps, where two stops share a position and the order says which colour comes
  // first.
  Gradient_List list{};
  list.count = 4;
  list.entries[0] = {200, 1};
  list.entries[1] = {10, 2};
  list.entries[2] = {200, 3};
  list.entries[3] = {10, 4};
  Gradient_sort(&list);
  const uint32_t order[] = {2, 4, 1, 3};  // equal positions keep their order
  for (int i = 0; i < 4; i++) EXPECT_EQ(list.entries[i].colour, order[i]) << i;

  Gradient_List ends{};
  ends.count = 2;
  ends.entries[0] = {0, 0x11223344};
  ends.entries[1] = {255, 0x55667788};
  Wasp_Bitmap *b = nullptr;
  // With 0 as the last argument the bitmap gets one pixel per entry, and with 1 it gets the full
  // 256. Filling must use the same value, or the bitmap can be too narrow, as the refusal below
  // shows.
  ASSERT_EQ(Gradient_makeBitmap(&b, &ends, 0), 0);
  EXPECT_EQ(b->width, 2);
  ASSERT_EQ(Gradient_fillBitmap(b, &ends, 0), 0);
  uint32_t px[2];
  std::memcpy(px, b->pixels, 8);
  EXPECT_EQ(px[0], 0x11223344u);
  EXPECT_EQ(px[1], 0x55667788u);
  EXPECT_EQ(Gradient_fillBitmap(b, &ends, 1), Gradient_Err_BadArgument) << "too narrow for a full ramp";
  Wasp_Bitmap_destroy(b);

  ASSERT_EQ(Gradient_makeBitmap(&b, &ends, 1), 0);
  EXPECT_EQ(b->width, 256);
  Wasp_Bitmap_destroy(b);

  Gradient_List one{};
  one.count = 1;
  // b still holds the address of the bitmap just destroyed, so the null check also proves that a
  // refused call overwrites the output.
  EXPECT_EQ(Gradient_makeBitmap(&b, &one, 1), Gradient_Err_BadArgument);
  EXPECT_EQ(b, nullptr);
}

TEST(GradientFill, UniformFlagsFollowTheStops) {
  const struct {
    const char *name;
    std::vector<StopSpec> stops;
    int uniformColour, uniformAlpha;
    // The colour comes back with red in the lowest byte and no alpha, so 0x336699FF gives
    // 0x00996633. When the stops differ a value is still reported: blue, the last stop, for red to
    // blue, and 128 for alphas of 255, 128 and 255. The flags say whether it holds for the whole
    // ramp.
    uint32_t colour, alpha;
  } cases[] = {
      {"same colour, alphas 255 128 255",
       {{0, 0x336699FF}, {0x8000, 0x33669980}, {0x10000, 0x336699FF}},
       1,
       0,
       0x00996633,
       128},
      {"two colours, one alpha", {{0, kRed}, {0x10000, kBlue}}, 0, 1, 0x00FF0000, 255},
      {"all the same", {{0, 0x10203040}, {0x10000, 0x10203040}}, 1, 1, 0x00302010, 0x40},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FillOf f(makeStyle(2, c.stops, 0x8000, 0x8000), nullptr);
    ASSERT_NE(f.fill, nullptr);
    EXPECT_EQ(f->uniformColourFlag, c.uniformColour);
    EXPECT_EQ(f->uniformAlphaFlag, c.uniformAlpha);
    EXPECT_EQ(f->uniformColour, c.colour);
    EXPECT_EQ(f->alpha, c.alpha);
    EXPECT_EQ(f->transformValid, 0) << "no box, no transform";
    EXPECT_TRUE(Wasp_Transform_isId(&f->transform));
  }
}

TEST(GradientFill, EachKindPlacesItsSquareOnTheBox) {
  const BoundingBox box{1000, 2000, 1200, 2100};  // 200 wide, 100 high
  const struct {
    const char *name;
    int32_t kind, g0, g1, g2, g3, linearFlag;
    // A matrix entry is four times the length it stands for. The circle's radius is the longer
    // side, 200, so a is 800, and its centre (1100, 2050) less 200 each way gives the offset (900,
    // 1850). Running right to left turns the square by half a circle, which makes both a and d
    // negative.
    Wasp_Transform expect;
  } cases[] = {
      {"circle at the centre, radius 1",
       2,
       0x8000,
       0x8000,
       0x10000,
       0,
       1,
       {800, 0, 0, 800, 1000 + 100 - 200, 2100 - 250}},
      {"rectangle at the centre, half extents", 1, 0x8000, 0x8000, 0x8000, 0x8000, 1, {400, 0, 0, 200, 1000, 2000}},
      {"horizontal, left to right", 0, 0, 0x8000, 0x10000, 0x8000, 1, {800, 0, 0, 400, 1000, 2050}},
      {"horizontal, right to left", 0, 0x10000, 0x8000, 0, 0x8000, 1, {-800, 0, 0, -400, 1200, 2050}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FillOf f(makeStyle(c.kind, {{0, kRed}, {0x10000, kBlue}}, c.g0, c.g1, c.g2, c.g3, c.linearFlag), &box);
    ASSERT_NE(f.fill, nullptr);
    EXPECT_EQ(f->transformValid, 1);
    EXPECT_EQ(f->kind, c.kind);
    const Wasp_Transform &t = f->transform;
    EXPECT_EQ(t.a, c.expect.a);
    // Only the turning entries b and c may be off by one. The scales and offsets are expected
    // exactly.
    EXPECT_NEAR(t.b, c.expect.b, 1);
    EXPECT_NEAR(t.c, c.expect.c, 1);
    EXPECT_EQ(t.d, c.expect.d);
    EXPECT_EQ(t.tx, c.expect.tx);
    EXPECT_EQ(t.ty, c.expect.ty);
  }
}

TEST(GradientFill, VerticalAndDiagonalLinesAreTurned) {
  const BoundingBox box{0, 0, 0x10000, 0x20000};
  // Down the box: the gradient's across direction maps onto page -y (y points up).
  FillOf down(makeStyle(0, {{0, kRed}, {0x10000, kBlue}}, 0x8000, 0, 0x8000, 0x10000), &box);
  // 0x4000 is a quarter, where a linear gradient ends. The start is the middle of the top edge at
  // y 0x20000, so this point should reach the middle of the bottom edge, (0x8000, 0).
  Wasp_Point p{0x4000, 0};  // the gradient square's far edge
  Wasp_Transform_transformPoint(&p, &down->transform);
  EXPECT_NEAR(p.x, 0x8000, 2);
  EXPECT_NEAR(p.y, 0, 2) << "the line ends at the bottom edge";

  // A diagonal from the top left to the bottom right in the two forms: one rotation, opposite signs.
  FillOf between(makeStyle(0, {{0, kRed}, {0x10000, kBlue}}, 0, 0, 0x10000, 0x10000, 1), &box);
  FillOf anchored(makeStyle(0, {{0, kRed}, {0x10000, kBlue}}, 0, 0, 0x10000, 0x10000, 0), &box);
  EXPECT_EQ(between->transformValid, 1);
  EXPECT_EQ(anchored->transformValid, 1);
  // Only the last argument differs between the two styles, and it moves the origin: the first form
  // starts at the top left corner (0, 0x20000), the second one box width further left.
  EXPECT_NE(between->transform.a, anchored->transform.a);
  EXPECT_EQ(anchored->transform.tx, -0x10000) << "anchored left and down: offset by one box width";
  EXPECT_EQ(between->transform.tx, 0);
  EXPECT_EQ(between->transform.ty, 0x20000);
}

TEST(GradientFill, RecomputingForANewBoxMatchesAFreshFill) {
  // The second box has another size, other proportions and a negative edge, so anything kept from
  // the first box would show in the matrix.
  const BoundingBox first{0, 0, 5000, 3000}, second{700, -300, 9700, 1200};
  for (int32_t kind : {0, 1, 2}) {
    for (int32_t linearFlag : {0, 1}) {
      // Packs both loop values into one number: 21 means kind 2 with flag 1.
      SCOPED_TRACE(kind * 10 + linearFlag);
      FillOf moved(makeStyle(kind, {{0, kRed}, {0x10000, kBlue}}, 0x2000, 0x3000, 0xC000, 0xE000, linearFlag), &first);
      FillOf fresh(makeStyle(kind, {{0, kRed}, {0x10000, kBlue}}, 0x2000, 0x3000, 0xC000, 0xE000, linearFlag), &second);
      const Wasp_Transform before = moved->transform;
      EXPECT_EQ(Gradient_Fill_calculateTransform(moved.fill, nullptr), 0);
      EXPECT_TRUE(Wasp_Transform_eq(&before, &moved->transform)) << "a null box changes nothing";
      EXPECT_EQ(Gradient_Fill_calculateTransform(moved.fill, &second), 0);
      EXPECT_TRUE(Wasp_Transform_eq(&moved->transform, &fresh->transform));
    }
  }
}

TEST(GradientFill, UnknownKindsKeepTheIdentity) {
  const BoundingBox box{0, 0, 100, 100};
  // An unknown kind does not make creation fail. The fill exists with its ramp, but transformValid
  // stays 0 although a box was given.
  FillOf f(makeStyle(7, {{0, kRed}, {0x10000, kBlue}}), &box);
  ASSERT_NE(f.fill, nullptr);
  EXPECT_EQ(f->transformValid, 0);
  EXPECT_TRUE(Wasp_Transform_isId(&f->transform));
}

TEST(GradientFill, CopiesOwnTheirRamp) {
  const BoundingBox box{0, 0, 100, 100};
  FillOf f(makeStyle(2, {{0, kRed}, {0x10000, kBlue}}, 0x8000, 0x8000), &box);
  Gradient_Fill *copy = nullptr;
  ASSERT_EQ(Gradient_Fill_copy(&copy, f.fill), 0);
  ASSERT_NE(copy->ramp, nullptr);
  EXPECT_NE(copy->ramp, f->ramp);
  EXPECT_NE(copy->ramp->pixels, f->ramp->pixels);
  // 1024 bytes is the whole ramp, 256 pixels of 4 bytes. Equal contents at different addresses let
  // the copy and the original be destroyed in either order.
  EXPECT_EQ(std::memcmp(copy->ramp->pixels, f->ramp->pixels, 1024), 0);
  EXPECT_TRUE(Wasp_Transform_eq(&copy->transform, &f->transform));
  EXPECT_EQ(copy->uniformColour, f->uniformColour);
  Gradient_Fill_destroy(copy);
  Gradient_Fill_destroy(nullptr);
}

TEST(GradientFill, EveryFailedAllocationFreesWhatWasMade) {
  const BoundingBox box{0, 0, 100, 100};
  Gradient_Style *style = makeStyle(0, {{0, kRed}, {0x10000, kBlue}}, 0, 0, 0x10000, 0x10000);
  // Made before the live bytes are measured, as is the style, so neither counts as a leak in the
  // rounds below.
  FillOf source(makeStyle(0, {{0, kRed}, {0x10000, kBlue}}), &box);
  for (int op = 0; op < 2; op++) {
    // Each round lets allocation n fail, until a round asks for fewer than n and so runs to the
    // end. Every earlier round must report lack of memory, leave the output null and return to the
    // same number of live bytes.
    for (uint64_t n = 1;; n++) {
      const uint64_t live = Pal_MemFault_liveBytes();
      Gradient_Fill *fill = nullptr;
      Pal_MemFault_arm(n);
      const long err = op == 0 ? Gradient_Fill_create(&fill, style, &box) : Gradient_Fill_copy(&fill, source.fill);
      const uint64_t asked = Pal_MemFault_disarm();
      if (asked < n) {
        EXPECT_EQ(err, 0);
        Gradient_Fill_destroy(fill);
        break;
      }
      EXPECT_EQ(err, Gradient_Err_NoMemory) << "op " << op << " failure " << n;
      EXPECT_EQ(fill, nullptr);
      EXPECT_EQ(Pal_MemFault_liveBytes(), live);
    }
  }
  Gradient_Style_destroy(style);
}

}  // namespace
