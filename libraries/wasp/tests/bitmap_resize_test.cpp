// Resizing a bitmap to a y-up box: the kept pixels stay where they were, the rest takes the colour, and a
// failure leaves the bitmap as it was.
#include "bitmap_test_support.h"
#include "pal/memfault.h"
#include "raster_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace wasp_test;

class BitmapResizeTest : public RasterTest {};

TEST_F(BitmapResizeTest, KeepsPixelsInPlaceAndFillsTheRest) {
  struct Case {
    const char *name;
    BoundingBox box;
  };
  const Case cases[] = {
      {"inside", {1, 1, 4, 3}},
      {"grown on every side", {-2, -1, 7, 6}},
      {"reaching past the right and top", {3, 2, 9, 8}},
      {"beyond the bitmap", {10, 10, 12, 11}},
  };
  for (const Case &c : cases) {
    BitmapPtr src = patterned(5, 4, Wasp_Format_G8);
    BitmapPtr orig = patterned(5, 4, Wasp_Format_G8);
    Wasp_Bitmap *b = src.release();
    ASSERT_EQ(Wasp_Bitmap_resize(ctx_, &b, &c.box, 0x123456AB), 0) << c.name;
    BitmapPtr out(b);
    ASSERT_EQ(out->width, c.box.x1 - c.box.x0);
    ASSERT_EQ(out->height, c.box.y1 - c.box.y0);
    // y up: drawing row y of a bitmap of height H is buffer row H - 1 - y.
    for (int32_t y = c.box.y0; y < c.box.y1; ++y)
      for (int32_t x = c.box.x0; x < c.box.x1; ++x) {
        uint32_t got = pixelAt(out.get(), x - c.box.x0, c.box.y1 - 1 - y);
        bool inside = x >= 0 && x < 5 && y >= 0 && y < 4;
        uint32_t want = inside ? pixelAt(orig.get(), x, 3 - y) : 0xAB;
        EXPECT_EQ(got, want) << c.name << " at " << x << "," << y;
      }
  }
}

TEST_F(BitmapResizeTest, FailuresLeaveTheBitmapUntouched) {
  BitmapPtr src = patterned(5, 4, Wasp_Format_G8);
  Wasp_Bitmap *b = src.get();
  BoundingBox empty = {2, 2, 2, 5}, huge = {0, 0, 1 << 20, 1 << 20};
  EXPECT_EQ(Wasp_Bitmap_resize(ctx_, &b, &empty, 0), 8);
  EXPECT_EQ(Wasp_Bitmap_resize(ctx_, &b, &huge, 0), 1);
  BitmapPtr rgb = patterned(5, 4, Wasp_Format_R8G8B8X8);
  Wasp_Bitmap *r = rgb.get();
  BoundingBox box = {0, 0, 3, 3};
  EXPECT_EQ(Wasp_Bitmap_resize(ctx_, &r, &box, 0), 265);  // no plotter clears such a screen here
  EXPECT_EQ(r, rgb.get());
  uint64_t before = Pal_MemFault_liveBytes();
  for (uint64_t n = 1;; ++n) {
    Pal_MemFault_arm(n);
    long err = Wasp_Bitmap_resize(ctx_, &b, &box, 0);
    Pal_MemFault_disarm();
    if (err == 0) break;
    EXPECT_EQ(err, 1);
    EXPECT_EQ(b, src.get());
    EXPECT_EQ(Pal_MemFault_liveBytes(), before);
  }
  src.release();
  BitmapPtr out(b);
  EXPECT_EQ(out->width, 3);
}

}  // namespace
