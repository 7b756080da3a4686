// Screens: creation and its limits, the y-up clears with and without an alpha plane, the scratch buffers'
// growth, rotation views and destruction.
#include "pal/memfault.h"
#include "geometry_test_support.h"
#include "raster_test_support.h"
#include "wasp/transform.h"
#include "wasp/limits.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace wasp_test;
using ScreenPtr = std::unique_ptr<Wasp_Screen, ScreenDeleter>;

// The screens made here borrow the caller's pixel vector instead of copying it, so a test must
// declare that vector before the ScreenPtr and leave it unresized while the screen lives.
class ScreenTest : public RasterTest {
 protected:
  ScreenPtr make(int32_t w, int32_t h, std::vector<uint8_t> &pixels, int32_t format = 1) {
    // Rows are padded to a multiple of four bytes: ten one-byte pixels take 12, not 10. The fill
    // with zeros lets a test tell written pixels from untouched ones.
    pixels.assign(static_cast<size_t>(((w * pix_sizes[format] + 3) & ~3) * h), 0);
    Wasp_Screen *s = nullptr;
    // A fatal assertion cannot be used in a function that returns a value, so a failed creation is
    // recorded here and the test goes on with whatever pointer was left in s.
    EXPECT_EQ(Wasp_Screen_create(ctx_, &s, w, h, format, 96, pixels.data()), 0);
    return ScreenPtr(s);
  }
};

TEST_F(ScreenTest, ClearingABoxWritesTheRowsCountedFromTheTop) {
  std::vector<uint8_t> px;
  ScreenPtr s = make(20, 100, px);
  BoundingBox box = {0, 0, 10, 10};
  ASSERT_EQ(Wasp_Screen_clearRect(s.get(), Wasp_Colour{1, 200}, 255, &box), 0);
  // Box rows count upwards from the bottom while memory rows count down from the top, so y 0 to 10
  // on a screen 100 high is memory rows 90 to 99. The upper bounds are exclusive, which is why x
  // stops at 9.
  for (int32_t row = 0; row < 100; ++row)
    for (int32_t x = 0; x < 20; ++x)
      EXPECT_EQ(px[static_cast<size_t>(row * 20 + x)], row >= 90 && x < 10 ? 200 : 0) << row << "," << x;
  // The box starts at x 30 on a screen 20 wide, so nothing is left after clipping, and that counts
  // as success.
  BoundingBox outside = {30, 0, 40, 10};
  EXPECT_EQ(Wasp_Screen_clearRect(s.get(), Wasp_Colour{1, 7}, 255, &outside), 0);
  EXPECT_EQ(px[0], 0);
}

TEST_F(ScreenTest, OpacityBlendsWithoutAnAlphaPlaneAndIsStoredWithOne) {
  std::vector<uint8_t> px;
  ScreenPtr plain = make(4, 4, px);
  ASSERT_EQ(Wasp_Screen_clearRgbA(plain.get(), 0xFFFFFF, 128), 0);
  EXPECT_EQ(px[0], 128);  // white over black at half strength

  // The colour plane starts at 10, not 0, to tell storing from blending: white at 128 blended over
  // 10 would give about 133, whereas 255 means the colour went in at full strength and the opacity
  // went to the alpha plane.
  std::vector<uint8_t> colour(16, 10), alpha(16, 0);
  Wasp_Screen *s = nullptr;
  ASSERT_EQ(Wasp_Screen_createAlpha(ctx_, &s, 4, 4, 1, 96, colour.data(), 1, alpha.data()), 0);
  ScreenPtr withAlpha(s);
  ASSERT_EQ(Wasp_Screen_clearRgbA(s, 0xFFFFFF, 128), 0);
  EXPECT_EQ(colour[5], 255);
  EXPECT_EQ(alpha[5], 128);
  ASSERT_EQ(Wasp_Screen_clearTransparent(s), 0);
  EXPECT_EQ(colour[5], 0);
  EXPECT_EQ(alpha[5], 0);
}

TEST_F(ScreenTest, AnAlphaOnlyScreenClearsOnlyItsAlphaPlane) {
  // Five pixels in a stride of eight leave three padding bytes per row, so index 4 is the last
  // visible pixel of the first row and index 5 is padding.
  std::vector<uint8_t> alpha(8 * 2, 0);
  Wasp_Bitmap a = {5, 2, 8, alpha.data(), 0, 1, 72, 0};
  Wasp_Screen *s = nullptr;
  ASSERT_EQ(Wasp_Screen_createAlphaOnly(ctx_, &s, &a), 0);
  ScreenPtr owner(s);
  EXPECT_EQ(s->colour.format, 0);
  EXPECT_EQ(s->colour.stride, 0);
  EXPECT_EQ(s->colour.pixels, nullptr);
  // The result points at the screen's own member, so it must not be freed and is good only while
  // the screen exists.
  EXPECT_EQ(Wasp_Screen_getAsAlphaBitmap(s), &s->alpha);
  ASSERT_EQ(Wasp_Screen_clearAlpha(s, Wasp_Colour{1, 0}, 77), 0);
  EXPECT_EQ(alpha[0], 77);
  EXPECT_EQ(alpha[4], 77);
  EXPECT_EQ(alpha[5], 0);  // padding beyond the width stays
}

TEST_F(ScreenTest, PixelHandlesAreFollowed) {
  std::vector<uint8_t> px(4 * 2, 0);
  // With the handle flag the pixel argument is the address of a pointer to the pixels, not the
  // pixels themselves. Index 7 is the last pixel of the second row, so the whole plane was reached
  // through it.
  uint8_t *handle = px.data();
  Wasp_Screen *s = nullptr;
  ASSERT_EQ(Wasp_Screen_createEx(ctx_, &s, 4, 2, 1, 96, &handle, Wasp_Screen_PixelHandles), 0);
  ScreenPtr owner(s);
  ASSERT_EQ(Wasp_Screen_clear(s, Wasp_Colour{1, 9}), 0);
  EXPECT_EQ(px[7], 9);
}

TEST_F(ScreenTest, ClearingWithoutAPlotterIsRefused) {
  std::vector<uint8_t> px;
  ScreenPtr s = make(4, 4, px, Wasp_Format_B5G6R5);  // the test plotters only serve g8 screens
  EXPECT_EQ(Wasp_Screen_clearRgb(s.get(), 0xFFFFFF), Wasp_Err_NoPlotter);
  // Equal left and right edges make the box empty. It succeeds on the very screen that has just
  // failed for want of a plotter, so emptiness takes precedence over the missing plotter.
  BoundingBox empty = {2, 2, 2, 3};
  EXPECT_EQ(Wasp_Screen_clearRgbRect(s.get(), 0, 255, &empty), 0);  // nothing to do succeeds
}

TEST_F(ScreenTest, ScratchBuffersDoubleFromOneKilobyteUpToTheCeiling) {
  Wasp_Screen *s = nullptr;
  ASSERT_EQ(Wasp_Screen_createEmpty(ctx_, &s), 0);
  ScreenPtr owner(s);
  void *b = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(Wasp_Screen_resizeBuffer(s, 0, 1, &b, &size), 0);
  EXPECT_EQ(size, 1024u);
  static_cast<uint8_t *>(b)[1000] = 42;
  // 5000 bytes take three doublings, 1024 to 2048 to 4096 to 8192. The block may move as it grows,
  // so the mark must be read back through the updated b.
  ASSERT_EQ(Wasp_Screen_resizeBuffer(s, 0, 5000, &b, &size), 0);
  EXPECT_EQ(size, 8192u);
  EXPECT_EQ(static_cast<uint8_t *>(b)[1000], 42);  // contents kept
  ASSERT_EQ(Wasp_Screen_resizeBuffer(s, 0, 10, &b, &size), 0);
  EXPECT_EQ(size, 8192u);  // never shrinks

  // Past the ceiling: refused before any allocation, the old block kept.
  EXPECT_EQ(Wasp_Screen_resizeBuffer(s, 0, Wasp_DefaultMaxScratchBytes + 1, &b, &size), 1);
  // A refusal clears both outputs, so a caller must not keep its only pointer to the old block in
  // b; the screen still holds it in its scratch slot.
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(s->scratchSize[0], 8192u);

  // The request that follows has to exceed the current 8192 bytes, since a smaller one would be
  // met by the existing block and never reach the armed allocation failure.
  Pal_MemFault_arm(1);
  EXPECT_EQ(Wasp_Screen_resizeBuffer(s, 0, 9000, &b, &size), 1);
  Pal_MemFault_disarm();
  EXPECT_EQ(s->scratchSize[0], 8192u);
  EXPECT_EQ(static_cast<uint8_t *>(s->scratch[0])[1000], 42);

  // The edge buffer lives in slot 0. Clearing both pointer and size matters, because a stale size
  // would make the next request look already satisfied.
  Wasp_Screen_releaseEdgeBuffer(s);
  EXPECT_EQ(s->scratch[0], nullptr);
  EXPECT_EQ(s->scratchSize[0], 0u);
}

TEST_F(ScreenTest, CreationRefusesBadAndOversizedPlanesAndLeaksNothingWhenMemoryRunsOut) {
  // A non-null starting value proves that a refused creation writes null itself. The codes differ
  // by cause: 8 for a bad dimension or format, 1 for a size over the limits or memory that ran
  // out.
  Wasp_Screen *s = reinterpret_cast<Wasp_Screen *>(1);
  EXPECT_EQ(Wasp_Screen_create(ctx_, &s, -1, 4, 1, 96, nullptr), 8);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(Wasp_Screen_create(ctx_, &s, 4, 4, 11, 96, nullptr), 8);
  EXPECT_EQ(Wasp_Screen_createAlphaAllocate(ctx_, &s, 1 << 15, 1 << 15, 9, 96, 1), 1);  // past the largest screen
  EXPECT_EQ(Wasp_Screen_create(ctx_, &s, Wasp_MaxScreenSide + 1, 1, 1, 96, nullptr), 1);

  uint64_t before = Pal_MemFault_liveBytes();
  // Each pass makes a later allocation fail, so every partly built state is unwound once, until n
  // passes the last allocation and creation succeeds.
  for (uint64_t n = 1;; ++n) {
    Pal_MemFault_arm(n);
    long err = Wasp_Screen_createAlphaAllocate(ctx_, &s, 30, 20, 6, 96, 1);
    uint64_t asked = Pal_MemFault_disarm();
    if (err == 0) {
      // Thirty two-byte pixels fill 60 bytes, already a multiple of four, while thirty alpha bytes
      // are rounded up to 32.
      EXPECT_EQ(s->colour.stride, 60);
      EXPECT_EQ(s->alpha.stride, 32);
      EXPECT_TRUE(s->colour.ownsPixels && s->alpha.ownsPixels);
      Wasp_Screen_destroy(s);
      break;
    }
    EXPECT_EQ(err, 1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << n;
    // Bounds the loop: if creation kept failing for a reason other than the armed allocation, n
    // would outrun the number asked for and the test would stop instead of spinning forever.
    ASSERT_LT(n, asked + 2);
  }
}

TEST_F(ScreenTest, BitmapScreensTakeStrideAndRotationAndAlterResetsTheAlphaPlane) {
  std::vector<uint8_t> px(64 * 3, 0), alpha(16 * 3, 0);
  // Ten two-byte pixels need only 20 bytes a row, so the stride of 64 shows that the bitmap's own
  // stride is taken over, not worked out again from the width.
  Wasp_Bitmap b = {10, 3, 64, px.data(), 0, 6, 150, -1};
  Wasp_Bitmap a = {10, 3, 16, alpha.data(), 0, 1, 150, -1};
  Wasp_Screen *s = nullptr;
  ASSERT_EQ(Wasp_Screen_createBitmapAlpha(ctx_, &s, &b, &a), 0);
  ScreenPtr owner(s);
  EXPECT_EQ(s->colour.stride, 64);
  EXPECT_EQ(s->alpha.stride, 16);
  EXPECT_EQ(Wasp_Screen_getRotWidth(s), 3);
  EXPECT_EQ(Wasp_Screen_getRotHeight(s), 10);
  // Three is not one of the rotation codes 0, 1, -1 and 2, and the rotated size then reads as zero
  // both ways.
  Wasp_Screen_setRotation(s, 3);
  EXPECT_EQ(Wasp_Screen_getRotWidth(s), 0);
  EXPECT_EQ(Wasp_Screen_getRotHeight(s), 0);
  EXPECT_EQ(s->scratchPath->resolution, 150);

  // The same screen object is refitted in place, so owner stays valid. The stride is now derived
  // from the new width, and the scratch path takes the new resolution.
  Wasp_Screen_alter(ctx_, s, 4, 4, 1, 300, px.data(), 0);
  EXPECT_EQ(s->alpha.format, 0);
  EXPECT_EQ(Wasp_Screen_getAsAlphaBitmap(s), nullptr);
  EXPECT_EQ(s->colour.stride, 4);
  EXPECT_EQ(s->scratchPath->resolution, 300);
}

TEST_F(ScreenTest, RotationCodesReadTheScreensRotation) {
  std::vector<uint8_t> px;
  ScreenPtr s = make(10, 4, px);
  // On this 10 by 4 screen, code 1 maps (x, y) to (4 - y, x), code -1 to (y, 10 - x) and code 2 to
  // (10 - x, 4 - y). For code 1 the box spans y 0 to 2, which becomes x 2 to 4; the point alone
  // could not tell 4 - y from y, as both are 2.
  struct Case {
    int32_t code;
    Wasp_Point point;       // (1, 2) turned with the flag set
    BoundingBox box;        // {1, 0, 3, 2} turned with the flag set
    const Wasp_Transform *tx;
  } cases[] = {
      {0, {1, 2}, {1, 0, 3, 2}, Wasp_Transform_getId()},
      {1, {2, 1}, {2, 1, 4, 3}, &rotLeft},
      {-1, {2, 9}, {0, 7, 2, 9}, &rotRight},
      {2, {9, 2}, {7, 2, 9, 4}, &rotInvert},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    Wasp_Screen_setRotation(s.get(), c.code);
    Wasp_Point p{}, back{};
    Wasp_Rotate_rotatePointInScreen(1, 2, &p.x, &p.y, s.get(), 1);
    EXPECT_EQ(p.x, c.point.x);
    EXPECT_EQ(p.y, c.point.y);
    Wasp_Rotate_unrotatePointInScreen(p.x, p.y, &back.x, &back.y, s.get(), 1);
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.y, 2);
    BoundingBox in = {1, 0, 3, 2}, out{}, again{};
    Wasp_Rotate_rotateBoxInScreen(&in, &out, s.get(), 1);
    EXPECT_EQ(out, c.box);
    Wasp_Rotate_unrotateBoxInScreen(&out, &again, s.get(), 1);
    EXPECT_EQ(again, in);
    EXPECT_EQ(*Wasp_Rotate_getRotTxFromScreen(s.get()), *c.tx);
  }

  // A turned copy of a 3 x 2 source for a quarter-turned screen, placed at (-height, 0); a null screen
  // hands back the source itself.
  std::vector<uint8_t> spx(4 * 2, 0);
  Wasp_Bitmap source = {3, 2, 4, spx.data(), 0, 1, 96, 0};
  Wasp_Screen_setRotation(s.get(), 1);
  // Starting at 7 shows that both offsets are written, including the one that comes out as zero.
  int32_t dx = 7, dy = 7;
  Wasp_Bitmap *turned = Wasp_Rotate_getRotBmFromScreen(s.get(), &source, &dx, &dy);
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned->width, 2);
  EXPECT_EQ(turned->height, 3);
  EXPECT_EQ(turned->rotation, 1);
  EXPECT_EQ(dx, -2);
  EXPECT_EQ(dy, 0);
  // The turned copy belongs to the caller. With a null screen the result is the source itself, so
  // a caller has to compare the two before destroying it.
  Wasp_Bitmap_destroy(turned);
  EXPECT_EQ(Wasp_Rotate_getRotBmFromScreen(nullptr, &source, nullptr, nullptr), &source);
  Wasp_Point p{};
  Wasp_Rotate_rotatePointInScreen(1, 2, &p.x, &p.y, nullptr, 1);
  EXPECT_EQ(p.x, 1);
  EXPECT_TRUE(Wasp_Transform_isId(Wasp_Rotate_getRotTxFromScreen(nullptr)));
}

TEST_F(ScreenTest, AttachedScreensFollowTheResolutionAndASelfReferenceIsFreedOnce) {
  Wasp_Screen *s = nullptr, *t = nullptr;
  ASSERT_EQ(Wasp_Screen_createEmpty(ctx_, &s), 0);
  ASSERT_EQ(Wasp_Screen_createEmpty(ctx_, &t), 0);
  // The screen is attached to itself as well as to t, so both the resolution change and the
  // destruction must pass over the self-reference.
  s->attached[0] = s;
  s->attached[1] = t;
  Wasp_Screen_setResolution(s, 200);
  EXPECT_EQ(t->colour.resolution, 200);
  EXPECT_EQ(t->alpha.resolution, 200);
  // Frees t along with s. Neither is held in a ScreenPtr, since a second owner would free the same
  // screen again.
  Wasp_Screen_destroy(s);  // the sanitizer build reports a second free or a leak
  Wasp_Screen_destroy(nullptr);
}

// Hands out small blocks that only pass for figures and counts those outstanding. The count is
// shared by the whole process, so a test has to bring it back to zero.
struct FakeFigure {
  static int &live() {
    static int n = 0;
    return n;
  }
  static long create(Wasp_Figure **out) {
    *out = reinterpret_cast<Wasp_Figure *>(Pal_Mem_malloc(16));
    if (*out == nullptr) return 1;
    // Counted only once the allocation has succeeded, so that a failed creation leaves the count
    // matching the live blocks.
    ++live();
    return 0;
  }
  static void destroy(Wasp_Figure *f) {
    --live();
    Pal_Mem_free(f);
  }
};

TEST_F(ScreenTest, TheFigureHookMakesAndFreesTheScratchFigure) {
  // The hooks are installed before the screen is made, because the scratch figure is created along
  // with the screen.
  Wasp_RasterHooks hooks = {&G8Plotter::lookup, &FakeFigure::create, &FakeFigure::destroy};
  ASSERT_EQ(Wasp_setRasterHooks(ctx_, &hooks), 0);
  Wasp_Screen *s = nullptr;
  ASSERT_EQ(Wasp_Screen_createEmpty(ctx_, &s), 0);
  EXPECT_NE(s->scratchFigure, nullptr);
  EXPECT_EQ(FakeFigure::live(), 1);
  Wasp_Screen_destroy(s);
  EXPECT_EQ(FakeFigure::live(), 0);
  EXPECT_EQ(Wasp_setRasterHooks(nullptr, &hooks), 16);
}

}  // namespace
