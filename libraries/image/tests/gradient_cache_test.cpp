// Gradient fill bitmaps made for a figure: cache reuse and part views, every screen format, the work-bitmap
// path, and a gradient fill placed on a page box drawn at a device resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/cache.h"
#include "image/complex_fill.h"
#include "image/gradient.h"
#include "image/gradient_bitmap.h"
#include "pal/context.h"
#include "pal/memfault.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "testsupport/testsupport.h"
#include "wasp/bitmap.h"
#include "wasp/errors.h"
#include "wasp/screen.h"

namespace {

// Makes gradient bitmaps through the calls a figure uses, with the image cache, a screen
// description and a resolution in play. A test builds a record with fill(), gets a bitmap from
// make(), gives it back with done() and ends the record's cache entry with finish(). The record's
// handle links one make() to the next, which is how a bitmap is reused, shared in part, remade or
// evicted. The byte count of the context's cache shows what is still kept. The last test feeds in
// a style's own ramp and matrix and checks where the colours land on a page.
uint32_t pixelAt(const Wasp_Bitmap *b, int32_t x, int32_t yUp) {
  const int32_t size = Pixel_getSize(b->format);
  uint32_t v = 0;
  std::memcpy(&v, b->pixels + static_cast<ptrdiff_t>(b->height - 1 - yUp) * b->stride + x * size,
              static_cast<size_t>(size));
  return v;
}

// Holds the screen and both colour tables that the records point into, so a record must not
// outlive the fixture. GoogleTest builds a new fixture for each test, so a changed table or screen
// does not carry over.
class GradientCacheTest : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    // A fatal failure in the base only returns from the base's SetUp, so it has to be tested here
    // before ctx_ is used.
    if (HasFatalFailure()) return;
    ctx_->properties = Pal_Properties_initialise(ctx_, u"gradientcachetestsettings");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(ComplexFill_initialise(ctx_), 0);
    setScreen(Wasp_Format_B5G6R5, 300, 200);
    for (uint32_t i = 0; i < 256; i++) ramp_[i] = 0xFF000000 | i * 0x010101;
  }
  // Undoes SetUp in reverse. The properties pointer is cleared after it is finalised, so the
  // base's TearDown does not see a stale one.
  void TearDown() override {
    ComplexFill_finalise(ctx_);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    qz_test::EngineTest::TearDown();
  }
  void setScreen(int32_t format, int32_t w, int32_t h) {
    // Clears what an earlier format left behind, since the loops call this many times on one
    // fixture.
    screen_ = {};
    screen_.colour.format = format;
    screen_.colour.width = w;
    screen_.colour.height = h;
    // A screen without colour draws into its alpha plane.
    screen_.alpha.format = format == Wasp_Format_None ? Wasp_Format_G8 : Wasp_Format_None;
    screen_.alpha.width = w;
    screen_.alpha.height = h;
  }
  // A fill drawn straight in device pixels.
  ComplexFill_GradientFill fill(const Wasp_Transform *t, uint8_t flags, uint32_t count = 256) {
    ComplexFill_GradientFill f = {};
    // Any count other than 2 points at the 256-entry ramp, so the refused count of 7 still has
    // real memory behind it. The table is referenced, not copied, into the record.
    f.colourTable = {count, count == 2 ? two_ : ramp_};
    // Only the address is kept: the matrix must live as long as the record is used, and another
    // one can be swapped in between two calls of make().
    f.transform = t;
    f.context = ctx_;
    f.baseResolution = 0x10000;
    // With 0 the matrix is taken as device pixels already. The page test sets 1, and its two
    // inches then become 192 pixels at the 96 passed by make().
    f.resolutionScaling = 0;
    f.flags = flags;
    return f;
  }
  // On success the area comes back cut to the screen. A box {-10, 5, 100, 95} on a 120 by 90
  // screen starts at x 0 and ends at y 90, so the bitmap is 100 by 85. The format found is handed
  // over even when the call fails.
  long make(ComplexFill_GradientFill *f, BoundingBox box, Wasp_Bitmap **out, bool alpha = false,
            int32_t *format = nullptr) {
    int32_t fmt = 0;
    BoundingBox area = box;
    long err = alpha ? ComplexFill_LinearAlpha_create(f, &fmt, out, &area, &box, 0, 0, &screen_, 96)
                     : ComplexFill_LinearBitmap_create(f, &fmt, out, &area, &box, 0, 0, &screen_, 96);
    if (err == 0) {
      // The bitmap covers the box as far as the screen shows it.
      EXPECT_EQ(area.x0, std::max(box.x0, 0));
      EXPECT_EQ(area.y1, std::min(box.y1, screen_.colour.height));
    }
    if (format != nullptr) *format = fmt;
    return err;
  }
  // Needs the same alpha value as the make() it answers, because the two sorts of bitmap have
  // separate destroy calls.
  void done(ComplexFill_GradientFill *f, Wasp_Bitmap *b, bool alpha = false) {
    if (alpha)
      ComplexFill_LinearAlpha_destroy(f, b);
    else
      ComplexFill_LinearBitmap_destroy(f, b);
  }
  // Comes after done(). Clearing the handle makes the next make() on this record start afresh
  // instead of using an invalidated entry.
  void finish(ComplexFill_GradientFill *f) {
    ComplexFill_CacheHandle_invalidate(f->handle);
    f->handle = nullptr;
  }
  uint32_t cached() const { return ctx_->imageCache->currentSize; }

  Wasp_Screen screen_ = {};
  uint32_t ramp_[256];
  uint32_t two_[2] = {0xFF000000, 0xFFFFFFFF};
};

// The unit of the gradient square across 100 device pixels.
constexpr Wasp_Transform k100{400, 0, 0, 400, 20, 10};

TEST_F(GradientCacheTest, TheSameBoxAgainComesFromTheCache) {
  ComplexFill_GradientFill f = fill(&k100, ComplexFill_GradientFlags_Circular);
  Wasp_Bitmap *first = nullptr, *second = nullptr;
  ASSERT_EQ(make(&f, {20, 10, 220, 190}, &first), 0);
  ASSERT_NE(f.handle, nullptr);
  // The cache counts pixel bytes: 200 by 180 pixels of 2 bytes is 72,000.
  EXPECT_EQ(cached(), 200u * 180 * 2);
  // Copied out because the second call should return the same pointer, and comparing that memory
  // with itself would prove nothing.
  std::vector<uint8_t> pixels(first->pixels, first->pixels + first->stride * first->height);
  done(&f, first);
  ASSERT_EQ(make(&f, {20, 10, 220, 190}, &second), 0);
  EXPECT_EQ(second, first) << "the cached bitmap is handed out again";
  EXPECT_EQ(std::memcmp(second->pixels, pixels.data(), pixels.size()), 0);
  done(&f, second);
  finish(&f);
  EXPECT_EQ(cached(), 0u);
}

TEST_F(GradientCacheTest, ABoxInsideTheCachedOneSharesItsPixels) {
  for (uint8_t flags : {ComplexFill_GradientFlags_Linear, ComplexFill_GradientFlags_Square}) {
    SCOPED_TRACE(static_cast<int>(flags));
    ComplexFill_GradientFill f = fill(&k100, flags);
    Wasp_Bitmap *whole = nullptr, *part = nullptr;
    ASSERT_EQ(make(&f, {0, 0, 200, 150}, &whole), 0);
    // The whole bitmap is still held here. The part has a header of its own but points into the
    // whole one's pixels, so it is given back first.
    ASSERT_EQ(make(&f, {30, 40, 90, 100}, &part), 0);
    EXPECT_FALSE(part->ownsPixels);
    EXPECT_GE(part->pixels, whole->pixels);
    EXPECT_LT(part->pixels, whole->pixels + whole->stride * whole->height);
    // The part shows what a fill made for that box alone would show.
    ComplexFill_GradientFill alone = fill(&k100, flags);
    Wasp_Bitmap *fresh = nullptr;
    ASSERT_EQ(make(&alone, {30, 40, 90, 100}, &fresh), 0);
    for (int y = 0; y < 60; y++)
      for (int x = 0; x < 60; x++) ASSERT_EQ(pixelAt(part, x, y), pixelAt(fresh, x, y)) << x << "," << y;
    done(&alone, fresh);
    finish(&alone);
    done(&f, part);
    done(&f, whole);
    finish(&f);
    EXPECT_EQ(cached(), 0u);
  }
}

TEST_F(GradientCacheTest, AMovedGradientAndBoxReuseButANewMatrixRemakes) {
  ComplexFill_GradientFill f = fill(&k100, ComplexFill_GradientFlags_Linear);
  Wasp_Bitmap *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(make(&f, {20, 10, 120, 60}, &a), 0);
  const uint32_t before = pixelAt(a, 50, 0);
  done(&f, a);
  Wasp_Transform moved = k100;
  // Box and gradient move by the same (15, 5). The box's left edge stays 0 pixels from the
  // gradient's origin, 20 - 20 before and 35 - 35 after, so the old pixels still fit.
  moved.tx += 15;
  moved.ty += 5;
  f.transform = &moved;
  ASSERT_EQ(make(&f, {35, 15, 135, 65}, &b), 0);
  EXPECT_EQ(b, a) << "the box moved with the gradient";
  done(&f, b);
  Wasp_Transform wider = moved;
  // Doubling a stretches the gradient from 100 to 200 pixels, so pixel 50 drops from halfway along
  // to a quarter and must get darker.
  wider.a *= 2;
  f.transform = &wider;
  ASSERT_EQ(make(&f, {35, 15, 135, 65}, &c), 0);
  EXPECT_NE(pixelAt(c, 50, 0), before) << "made again for the new matrix";
  // One bitmap of 100 by 50 at 2 bytes is 10,000 bytes. Twice that would mean the replaced one was
  // still counted.
  EXPECT_EQ(cached(), 100u * 50 * 2) << "the old bitmap left the cache";
  done(&f, c);
  finish(&f);
  EXPECT_EQ(cached(), 0u);
}

TEST_F(GradientCacheTest, EveryKindGoesIntoEveryScreenFormat) {
  const uint8_t kinds[] = {ComplexFill_GradientFlags_Linear,
                           ComplexFill_GradientFlags_Circular,
                           ComplexFill_GradientFlags_Square,
                           0x00,
                           0x09,
                           0x11,
                           0x1B};
  const Wasp_Transform turned{300, 200, -150, 260, 40, 30};
  for (int32_t format = 0; format < Wasp_Format_Count; format++) {
    for (uint8_t flags : kinds) {
      for (uint32_t count : {2u, 256u}) {
        for (bool alpha : {false, true}) {
          SCOPED_TRACE(testing::Message() << "format " << format << " flags " << int{flags} << " colours " << count
                                          << (alpha ? " alpha" : " colour"));
          setScreen(format, 120, 90);
          ComplexFill_GradientFill f = fill(&turned, flags, count);
          Wasp_Bitmap *b = nullptr;
          int32_t got = -1;
          // The box hangs over the left and top edges of the 120 by 90 screen, so each case also
          // goes through the clipping.
          const long err = make(&f, {-10, 5, 100, 95}, &b, alpha, &got);
          const bool writable = format == 1 || (format >= 3 && format <= 6);
          // An alpha bitmap has the same format whatever the screen uses, so only colour requests
          // can be refused. Nothing was made in that case, and the loop goes on without done() and
          // finish().
          if (!alpha && !writable) {
            EXPECT_EQ(err, Wasp_Err_BadPixelFormat);
            EXPECT_EQ(b, nullptr);
            continue;
          }
          ASSERT_EQ(err, 0);
          EXPECT_EQ(got, alpha ? Wasp_Format_G8 : format);
          EXPECT_EQ(b->format, got);
          EXPECT_EQ(b->width, 100) << "held to the screen";
          EXPECT_EQ(b->height, 85);
          // These formats use 15 bits for colour, and the spare top bit must stay 0.
          if (!alpha && (format == Wasp_Format_R5G5B5X1 || format == Wasp_Format_B5G5R5X1)) {
            for (int y = 0; y < b->height; y++)
              for (int x = 0; x < b->width; x++) ASSERT_EQ(pixelAt(b, x, y) & 0x8000, 0u);
          }
          done(&f, b, alpha);
          finish(&f);
        }
      }
    }
  }
  EXPECT_EQ(cached(), 0u);
}

TEST_F(GradientCacheTest, TheWorkBitmapPathRepeatsAndMirrors) {
  // Black to white across 256 pixels, repeated (flags 0) and mirrored (flag bit 0).
  const Wasp_Transform across{1024, 0, 0, 1024, 0, 0};
  // 600 pixels hold two full runs of 256 and the start of a third, enough to see both the repeat
  // and the mirror image.
  setScreen(Wasp_Format_B5G6R5, 600, 4);
  for (uint8_t flags : {uint8_t{0x00}, ComplexFill_GradientFlag_SymmetricAcross}) {
    SCOPED_TRACE(int{flags});
    ComplexFill_GradientFill f = fill(&across, flags, 2);
    Wasp_Bitmap *b = nullptr;
    ASSERT_EQ(make(&f, {0, 0, 600, 4}, &b), 0);
    // The expected 5-6-5 pixel t steps along. For t = 128 the grey is 255 * 128 / 256 = 127, which
    // packs as 15, 31 and 15 into 0x7BEF.
    auto grey = [](uint32_t t) {
      const uint32_t v = 255 * t / 256;
      return (v >> 3) << 11 | (v >> 2) << 5 | v >> 3;
    };
    EXPECT_EQ(pixelAt(b, 0, 0), 0u);
    EXPECT_EQ(pixelAt(b, 128, 0), grey(128));
    if (flags == 0) {
      // Repeating starts over at 256, so pixel 266 equals pixel 10. Mirrored, pixel x matches 511
      // - x, so 501 equals 10.
      EXPECT_EQ(pixelAt(b, 256 + 10, 0), pixelAt(b, 10, 0));
    } else {
      EXPECT_EQ(pixelAt(b, 511 - 10, 0), pixelAt(b, 10, 0));
    }
    done(&f, b);
    finish(&f);
  }
}

TEST_F(GradientCacheTest, ASingularTransformFillsWithTheFirstColour) {
  // No entry of the 2 by 2 part is zero, yet 400 * 400 - 400 * 400 = 0, so there is no inverse. A
  // test for zero entries alone would miss this.
  const Wasp_Transform flat{400, 400, 400, 400, 0, 0};
  two_[0] = 0xFF0000FF;  // red
  two_[1] = 0xFFFF0000;  // blue
  for (uint8_t flags : {ComplexFill_GradientFlags_Circular, uint8_t{0x09}, uint8_t{0x00}}) {
    SCOPED_TRACE(int{flags});
    ComplexFill_GradientFill f = fill(&flat, flags, 2);
    Wasp_Bitmap *b = nullptr;
    ASSERT_EQ(make(&f, {0, 0, 40, 30}, &b), 0);
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 40; x++) ASSERT_EQ(pixelAt(b, x, y), 0xF800u) << x << "," << y;
    done(&f, b);
    finish(&f);
  }
}

TEST_F(GradientCacheTest, ExtremeTransformsDrawWithoutOverflow) {
  // The first matrix has a determinant of (2^31 - 1)^2 - 2^62 = -(2^32 - 1), and both of its
  // products are far beyond 32 bits. Only the return code is checked, as the pixels have no useful
  // expected value.
  const Wasp_Transform transforms[] = {{INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN},
                                       {1, INT32_MAX, INT32_MAX, 1, 0, 0},
                                       {INT32_MIN, 1, 0, -1, INT32_MIN, INT32_MAX}};
  for (const Wasp_Transform &t : transforms) {
    for (uint8_t flags : {ComplexFill_GradientFlags_Linear, ComplexFill_GradientFlags_Circular,
                          ComplexFill_GradientFlags_Square, uint8_t{0x09}}) {
      for (int32_t scaling : {0, 1}) {
        ComplexFill_GradientFill f = fill(&t, flags);
        f.resolutionScaling = scaling;
        Wasp_Bitmap *b = nullptr;
        ASSERT_EQ(make(&f, {0, 0, 30, 20}, &b), 0);
        done(&f, b);
        finish(&f);
      }
    }
  }
}

TEST_F(GradientCacheTest, ATurnedCircleDrawsAsTheUnturnedOne) {
  // The same circle (centre (120, 110), radius 100) placed by a plain and by a quarter-turned matrix.
  const Wasp_Transform plain{400, 0, 0, 400, 20, 10}, turned{0, 400, -400, 0, 220, 10};
  // Dither would shift single pixels by its own pattern and blur the comparison, which allows one
  // step of red.
  const uint8_t flags = ComplexFill_GradientFlags_Circular & ~ComplexFill_GradientFlag_Dither;
  ComplexFill_GradientFill a = fill(&plain, flags), b = fill(&turned, flags);
  Wasp_Bitmap *pa = nullptr, *pb = nullptr;
  ASSERT_EQ(make(&a, {0, 0, 240, 200}, &pa), 0);
  ASSERT_EQ(make(&b, {0, 0, 240, 200}, &pb), 0);
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 240; x += 5)
      ASSERT_NEAR(int(pixelAt(pa, x, y) >> 11), int(pixelAt(pb, x, y) >> 11), 1) << x << "," << y;
  done(&a, pa);
  done(&b, pb);
  finish(&a);
  finish(&b);
}

TEST_F(GradientCacheTest, AnEvictedBitmapIsMadeAgain) {
  ComplexFill_GradientFill f = fill(&k100, ComplexFill_GradientFlags_Linear);
  Wasp_Bitmap *b = nullptr;
  ASSERT_EQ(make(&f, {0, 0, 100, 50}, &b), 0);
  const uint32_t sample = pixelAt(b, 70, 3);
  // The bitmap must be given back first, since a held one is not evicted. The handle outlives the
  // eviction with its bitmap set to null, and the next make() fills it again.
  done(&f, b);
  ImageCache_setMaxSize(ctx_, 0);  // evicts everything nobody holds
  EXPECT_EQ(cached(), 0u);
  ASSERT_NE(f.handle, nullptr);
  EXPECT_EQ(f.handle->bitmap, nullptr) << "the eviction freed the bitmap";
  ImageCache_setMaxSize(ctx_, 1 << 20);
  ASSERT_EQ(make(&f, {0, 0, 100, 50}, &b), 0);
  EXPECT_EQ(pixelAt(b, 70, 3), sample);
  EXPECT_EQ(cached(), 100u * 50 * 2);
  done(&f, b);
  finish(&f);
}

TEST_F(GradientCacheTest, BadRecordsAreRefused) {
  ComplexFill_GradientFill f = fill(&k100, ComplexFill_GradientFlags_Linear, 7);
  // A non-null start value shows that the failing call itself clears the output.
  Wasp_Bitmap *b = reinterpret_cast<Wasp_Bitmap *>(1);
  EXPECT_EQ(make(&f, {0, 0, 10, 10}, &b), 8) << "a colour table of 7";
  EXPECT_EQ(b, nullptr);
  f = fill(&k100, ComplexFill_GradientFlags_Linear);
  // The screen is 300 wide, so a box from x 400 has nothing in common with it. No handle is left
  // either, so there is nothing to finish.
  EXPECT_EQ(make(&f, {400, 0, 500, 10}, &b), 8) << "a box off the screen";
  EXPECT_EQ(f.handle, nullptr);
}

TEST_F(GradientCacheTest, EveryFailedAllocationFreesWhatWasMade) {
  for (uint8_t flags : {ComplexFill_GradientFlags_Circular, uint8_t{0x09}}) {
    // Fails the first allocation, then the second and so on. If make() asks five times, rounds 1
    // to 5 each lose one and round 6 runs undisturbed, which ends the loop because asked is then
    // below n.
    for (uint64_t n = 1;; n++) {
      ComplexFill_GradientFill f = fill(&k100, flags);
      const uint64_t live = Pal_MemFault_liveBytes();
      Wasp_Bitmap *b = nullptr;
      Pal_MemFault_arm(n);
      const long err = make(&f, {0, 0, 50, 40}, &b);
      // Disarmed before the release calls, so they run without a forced failure. They run after a
      // failed make() too, and the live bytes must return to where they were.
      const uint64_t asked = Pal_MemFault_disarm();
      done(&f, b);
      finish(&f);
      EXPECT_EQ(Pal_MemFault_liveBytes(), live) << "failure " << n;
      if (asked < n) {
        EXPECT_EQ(err, 0);
        break;
      }
      // A failed allocation need not fail the whole call: 0 is accepted as well as 1, as long as
      // the memory is given back.
      EXPECT_TRUE(err == 0 || err == 1) << err;
    }
  }
}

TEST_F(GradientCacheTest, PageGradientsArePlacedAtTheDeviceResolution) {
  // Red to blue in a box two inches by one, drawn at 96 dots per inch: 192 × 96 pixels, y up.
  constexpr uint32_t kRed = 0xF800, kBlue = 0x001F;
  struct Probe {
    int32_t x, y;
    uint32_t colour;
  };
  const struct {
    const char *name;
    // g0 to g3 are fractions of the box in units of 0x10000. Vertical ones count down from the top
    // while the probes count up, so a line starting at g1 = 0 is red at y 95.
    int32_t kind, g0, g1, g2, g3;
    uint8_t flags;
    std::vector<Probe> probes;
  } cases[] = {
      {"circle, radius half the longer side",
       Gradient_Kind_Circular,
       0x8000,
       0x8000,
       0x8000,
       0,
       ComplexFill_GradientFlags_Circular,
       {{96, 48, kRed}, {0, 0, kBlue}, {191, 95, kBlue}, {0, 48, kBlue}}},
      {"rectangle to the edges",
       Gradient_Kind_Rectangular,
       0x8000,
       0x8000,
       0x8000,
       0x8000,
       ComplexFill_GradientFlags_Square,
       {{96, 48, kRed}, {0, 48, kBlue}, {96, 95, kBlue}, {191, 0, kBlue}}},
      {"left to right",
       Gradient_Kind_Linear,
       0,
       0x8000,
       0x10000,
       0x8000,
       ComplexFill_GradientFlags_Linear,
       {{0, 10, kRed}, {191, 10, kBlue}, {0, 90, kRed}}},
      {"top to bottom",
       Gradient_Kind_Linear,
       0x8000,
       0,
       0x8000,
       0x10000,
       ComplexFill_GradientFlags_Linear,
       {{10, 95, kRed}, {10, 0, kBlue}, {180, 95, kRed}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Gradient_Style *style = nullptr;
    ASSERT_EQ(Gradient_Style_create(&style, 2, nullptr), 0);
    style->kind = c.kind;
    style->g0 = c.g0;
    style->g1 = c.g1;
    style->g2 = c.g2;
    style->g3 = c.g3;
    style->linearFlag = 1;
    // Stops keep red in the top byte and alpha in the lowest, the reverse of a colour table.
    // Opaque red is 0xFF0000FF in both, but opaque blue is 0x0000FFFF here and 0xFFFF0000 there.
    const Gradient_Stop first{0, 0xFF0000FF}, last{0x10000, 0x0000FFFF};
    ASSERT_EQ(Gradient_StyleStops_fill(style, 0, &first), 0);
    ASSERT_EQ(Gradient_StyleStops_fill(style, 1, &last), 0);
    const BoundingBox page{0, 0, 2 << 16, 1 << 16};
    Gradient_Fill *g = nullptr;
    ASSERT_EQ(Gradient_Fill_create(&g, style, &page), 0);
    // The fill stays in use below without its style, so it may not refer back to it.
    Gradient_Style_destroy(style);

    ComplexFill_GradientFill f = {};
    f.colourTable = {256, reinterpret_cast<const uint32_t *>(g->ramp->pixels)};
    // Table and matrix both point into g, which is why g is destroyed last.
    f.transform = &g->transform;
    f.context = ctx_;
    f.baseResolution = 0x10000;
    f.resolutionScaling = 1;
    f.flags = c.flags & ~ComplexFill_GradientFlag_Dither;
    Wasp_Bitmap *b = nullptr;
    ASSERT_EQ(make(&f, {0, 0, 192, 96}, &b), 0);
    for (const Probe &p : c.probes) EXPECT_EQ(pixelAt(b, p.x, p.y), p.colour) << p.x << "," << p.y;
    if (c.kind == Gradient_Kind_Circular) {
      // The radius is half of 192, so 96 pixels. At 48 pixels out the mix is even, about 16 of the
      // 31 steps for red and for blue.
      const uint32_t halfway = pixelAt(b, 96 + 48, 48);
      EXPECT_NEAR(static_cast<int>(halfway >> 11), 16, 2) << "half red half a radius out";
      EXPECT_NEAR(static_cast<int>(halfway & 0x1F), 16, 2);
      EXPECT_EQ(pixelAt(b, 96 - 30, 48), pixelAt(b, 96 + 30, 48)) << "symmetric about the centre";
    }
    done(&f, b);
    finish(&f);
    Gradient_Fill_destroy(g);
  }
}

}  // namespace
