// The general gradient path: the radius table, gradient coordinates per pixel, the radial filter and the
// colour look-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "wasp/bitmap.h"
#include "wasp/cfill.h"
#include "wasp/errors.h"

namespace {

// The destructor frees b, so a Work must not be copied: both copies would destroy the same bitmap.
struct Work {
  Wasp_Bitmap *b = nullptr;
  Work(int32_t w, int32_t h, int32_t format = Wasp_Format_R8G8B8X8) {
    EXPECT_EQ(Wasp_Bitmap_create(&b, w, h, format, 100), 0);
  }
  ~Work() { Wasp_Bitmap_destroy(b); }
  // Row 0 is the bottom row.
  uint32_t &at(int32_t x, int32_t yUp) {
    // The row is flipped because bitmaps store the top row first: yUp 0 is stored row height - 1.
    // Access is by 32-bit pixels, so it fits only the default format here.
    return reinterpret_cast<uint32_t *>(b->pixels + static_cast<ptrdiff_t>(b->height - 1 - yUp) * b->stride)[x];
  }
};

TEST(CFill, RadiusTableHoldsTheScaledDistanceFromTheCorner) {
  const uint16_t *r = Wasp_Table_getRadLUT();
  for (int i = 0; i < 17; i++)
    for (int j = 0; j < 17; j++) {
      // Distances are in units of 1024 from entry (16, 16). Sixteen steps make 16384, one more
      // than 0x3FFF, so everything at that radius or beyond is held at 0x3FFF.
      const double d = 1024.0 * std::sqrt(double((16 - i) * (16 - i) + (16 - j) * (16 - j)));
      const unsigned expect = d > 0x3FFF ? 0x3FFF : static_cast<unsigned>(d);
      ASSERT_EQ(r[17 * i + j], expect) << i << "," << j;
    }
  EXPECT_EQ(r[17 * 16 + 15], 1024);
  EXPECT_EQ(r[0], 0x3FFF);
  EXPECT_EQ(r[17 * 16 + 16], 0);
  // The 17 × 17 entries end at 288, and the seven values after them are zero padding.
  for (int k = 289; k < 296; k++) EXPECT_EQ(r[k], 0) << k;
}

TEST(CFill, InverseGivesStepsOnWhichTheFullLengthIs0x400000) {
  // The gradient square's unit (0x4000) spans 96 device pixels from x = 10, y = 20.
  const Wasp_Transform t{4 * 96, 0, 0, 2 * 96, 10, 20};
  Wasp_Transform inv;
  Wasp_Point start;
  // The matrix is in 16.16 fixed point: 0x4000 × 384 / 65536 = 96 pixels across, and 48 down. The
  // start point lies 96 pixels from the origin, one full length, hence 0x400000. The steps are
  // whole numbers, so multiplying back may lose up to one unit per pixel, which the tolerance of
  // 96 allows.
  ASSERT_TRUE(Wasp_CFill_inverse(&t, Wasp_Point{10 + 96, 20}, &inv, &start));
  EXPECT_EQ(start.x, 0x400000);
  EXPECT_EQ(start.y, 0);
  EXPECT_NEAR(inv.a * 96, 0x400000, 96);
  EXPECT_NEAR(inv.d * 48, 0x400000, 96);
  EXPECT_EQ(inv.b, 0);
  EXPECT_EQ(inv.c, 0);

  // The determinant is 1 × 1 - 2 × 0.5 = 0. The call returns false and also clears its outputs, so
  // no stale step or start remains.
  const Wasp_Transform flat{0x10000, 0x20000, 0x8000, 0x10000, 0, 0};  // rows are parallel: no inverse
  EXPECT_FALSE(Wasp_CFill_inverse(&flat, Wasp_Point{5, 5}, &inv, &start));
  EXPECT_EQ(inv.a, 0);
  EXPECT_EQ(inv.d, 0);
  EXPECT_EQ(start.x, 0);
}

TEST(CFill, FillWritesTheCoordinatesWithPadAndSymmetry) {
  // One across unit per 16 pixels, one down unit per 16 rows; origin at the gradient's start.
  const Wasp_Transform t{4 * 16, 0, 0, 4 * 16, 0, 0};
  const struct {
    const char *name;
    int symmetric, pad;
    int32_t x;
    uint32_t across;
  } cases[] = {
      {"repeat: inside", 0, 0, 8, 0x2000},
      {"repeat: past the end wraps", 0, 0, 24, 0x2000},
      {"pad: past the end holds", 0, 1, 24, 0x3FFF},
      {"symmetric: mirrored", 1, 0, 24, 0x1FFF},
      {"symmetric pad: past the end is 0", 1, 1, 40, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Work w(48, 2);
    // The symmetry flags come first, then the pad flags, each as an across and down pair; only the
    // across ones vary here. Pixel 24 is 1.5 units along: repeating gives 0x2000, padding holds
    // 0x3FFF, and mirroring gives 0x3FFF - 0x2000 = 0x1FFF.
    ASSERT_EQ(Wasp_Bitmap_CFill_fill(w.b, Wasp_Point{0, 0}, c.symmetric, 0, c.pad, 0, &t), 0);
    // A work pixel holds two coordinates, across in the low half and down in the high half. One
    // row is 0x4000 / 16 = 0x400.
    EXPECT_EQ(w.at(c.x, 0) & 0x3FFF, c.across);
    EXPECT_EQ(w.at(c.x, 0) >> 16, 0u) << "the bottom row is the down coordinate's start";
    EXPECT_EQ(w.at(c.x, 1) >> 16, 0x400u) << "one row up";
  }
  Work below(4, 1);
  // The first pixel lies 8 pixels before the start, at half a unit below zero. Padding has to hold
  // it at 0, where repeating would wrap it.
  ASSERT_EQ(Wasp_Bitmap_CFill_fill(below.b, Wasp_Point{-8, 0}, 0, 0, 1, 1, &t), 0);
  EXPECT_EQ(below.at(0, 0), 0u) << "before the start pads to 0";

  Work wrong(4, 4, Wasp_Format_B5G6R5);
  EXPECT_EQ(Wasp_Bitmap_CFill_fill(wrong.b, Wasp_Point{0, 0}, 0, 0, 0, 0, &t), Wasp_Err_BadPixelFormat);
  EXPECT_EQ(Wasp_Bitmap_CFill_filterCircle(wrong.b), Wasp_Err_BadPixelFormat);
  const uint32_t two[2] = {0, 0xFFFFFFFF};
  const Wasp_CFill_ColourTable table{2, two};
  EXPECT_EQ(Wasp_Bitmap_CFill_renderBitmap565_2(wrong.b, &table), Wasp_Err_BadPixelFormat);
  EXPECT_EQ(Wasp_Bitmap_CFill_renderBitmap8_2(wrong.b, &table), Wasp_Err_BadPixelFormat);
}

TEST(CFill, CircleFilterGivesTheDistanceFromTheCorner) {
  const struct {
    uint32_t x, y, expect, tolerance;
  } cases[] = {
      {0x3FFF, 0x3FFF, 0, 2},    {0x0000, 0x3FFF, 0x3FFF, 0}, {0x2000, 0x3FFF, 0x2000, 4},
      {0x3C00, 0x3C00, 1448, 8}, {0x3F00, 0x3E00, 0x23C, 8},  {0x0000, 0x0000, 0x3FFF, 0},
  };
  for (const auto &c : cases) {
    Work w(1, 1);
    // The input is packed as the fill leaves it. The filter replaces the pair with a single
    // distance from the corner (0x3FFF, 0x3FFF): for 0x3F00 and 0x3E00 the legs are about 256 and
    // 512, giving 572 or 0x23C. The tolerances allow for the interpolated table.
    w.at(0, 0) = c.y << 16 | c.x;
    ASSERT_EQ(Wasp_Bitmap_CFill_filterCircle(w.b), 0);
    EXPECT_NEAR(w.at(0, 0), c.expect, c.tolerance) << std::hex << c.x << "," << c.y;
  }
}

TEST(CFill, LookUpsInterpolateBetweenTableEntries) {
  std::vector<uint32_t> ramp(256);
  for (uint32_t i = 0; i < 256; i++) ramp[i] = i | (255 - i) << 8 | i << 16 | i << 24;  // red, green, blue, alpha
  const Wasp_CFill_ColourTable rampTable{256, ramp.data()};
  const uint32_t ends[2] = {0x00000000, 0xFFFFFFFF};
  const Wasp_CFill_ColourTable twoTable{2, ends};
  // With 256 entries, the upper 8 of the 14 bits choose the entry and the lower 6 blend towards
  // the next: 10 and a half gives 10, as fractions are cut off. With two entries the whole value
  // is the blend, so 0x3FFF reaches 254 and not 255, and 0x2000 gives 127.
  const struct {
    const char *name;
    long (*fn)(Wasp_Bitmap *, const Wasp_CFill_ColourTable *);
    const Wasp_CFill_ColourTable *table;
    uint32_t value, expect;
  } cases[] = {
      {"ramp 565, step 128", Wasp_Bitmap_CFill_renderBitmap565, &rampTable, 128u << 6,
       (128u >> 3) << 11 | (127u >> 2) << 5 | 128u >> 3},
      {"ramp 565, last step", Wasp_Bitmap_CFill_renderBitmap565, &rampTable, 0x3FFF, 0xFFFF & (31u << 11 | 0u | 31u)},
      {"ramp 8, half a step", Wasp_Bitmap_CFill_renderBitmap8, &rampTable, 10u << 6 | 32, 10},
      {"two 565, start", Wasp_Bitmap_CFill_renderBitmap565_2, &twoTable, 0, 0},
      {"two 565, end", Wasp_Bitmap_CFill_renderBitmap565_2, &twoTable, 0x3FFF,
       (254u >> 3) << 11 | (254u >> 2) << 5 | 254u >> 3},
      {"two 8, middle", Wasp_Bitmap_CFill_renderBitmap8_2, &twoTable, 0x2000, 127},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Work w(1, 1);
    w.at(0, 0) = c.value;
    ASSERT_EQ(c.fn(w.b, c.table), 0);
    // The result replaces the coordinate in the same 32-bit pixel, and comparing all of it shows
    // that the upper bits are cleared too.
    EXPECT_EQ(w.at(0, 0), c.expect);
  }
  // A table too short for the look-up leaves the work pixel alone.
  Work w(1, 1);
  w.at(0, 0) = 0x1234;
  // The 256-entry look-up gets a table of two. It returns 0 even so, which means the error code
  // does not tell a caller that nothing was drawn.
  EXPECT_EQ(Wasp_Bitmap_CFill_renderBitmap565(w.b, &twoTable), 0);
  EXPECT_EQ(w.at(0, 0), 0x1234u);
}

}  // namespace
