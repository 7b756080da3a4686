// Figures: the region a figure reaches, bitmap fills and masks, made fills and their releases, the
// alpha-only screen, half alpha, effects, the cached plotter and hit tests.
#include "figure_test_support.h"

#include "wasp/bitmap.h"
#include "wasp/effects.h"
#include "wasp/errors.h"
#include "wasp/plotter.h"

using namespace wasp_test;

namespace {

// Draws figures on small screens and compares the stored pixels with worked-out values. A Maker
// plays the caller who supplies a fill or mask on demand: its record goes into a figure,
// Wasp_Figure_display calls back through make and release, and its counters then show which calls
// came and with which bitmap. Figures take bitmaps and makers by raw pointer, so each test keeps
// the owners alive in its own scope while it draws. Canvas rows are stored top first while y runs
// up, so y lies in row height - 1 - y.
struct Maker {
  int made = 0;
  int released = 0;
  std::vector<const Wasp_Bitmap *> releasedWith;
  Wasp_Bitmap *give = nullptr;  // what the maker hands out
  BoundingBox asked = {};
  long error = 0;

  static long make(void *user, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *clip, const BoundingBox *,
                   int32_t, int32_t, Wasp_Screen *, int32_t) {
    auto *m = static_cast<Maker *>(user);
    ++m->made;
    // Copied on entry, so it keeps the box the library asked for even when a wrapper widens the
    // clip afterwards.
    m->asked = *clip;
    // An error leaves through here before the bitmap or format is written, so the release that
    // follows is expected to carry null.
    if (m->error != 0) return m->error;
    *bitmap = m->give;
    // With nothing to give, the format stays as the caller set it.
    if (m->give != nullptr) *format = m->give->format;
    return 0;
  }
  static void release(void *user, Wasp_Bitmap *bitmap) {
    auto *m = static_cast<Maker *>(user);
    ++m->released;
    m->releasedWith.push_back(bitmap);
  }
  // The record carries the address of this Maker, so the Maker must neither move nor die before
  // the figure has made its last call.
  Wasp_FigureMaker record() { return {&make, &release, this}; }
};

struct BitmapDeleter {
  void operator()(Wasp_Bitmap *b) const { Wasp_Bitmap_destroy(b); }
};
using BitmapPtr = std::unique_ptr<Wasp_Bitmap, BitmapDeleter>;

BitmapPtr greyBitmap(int32_t w, int32_t h, uint8_t value) {
  Wasp_Bitmap *b = nullptr;
  EXPECT_EQ(Wasp_Bitmap_create(&b, w, h, Wasp_Format_G8, 72), 0);
  // Fills row by row because the stride may be wider than w; bytes past the width are left alone.
  for (int32_t r = 0; r < h; ++r) std::fill(b->pixels + r * b->stride, b->pixels + r * b->stride + w, value);
  return BitmapPtr(b);
}

class FigureDrawTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    c_ = std::make_unique<G8Canvas>(ctx_, 100, 100);
  }
  void TearDown() override {
    // The canvas was created from the context, so it has to go before the base class finalises and
    // frees that context.
    c_.reset();
    FigureTest::TearDown();
  }
  G8Canvas &canvas() { return *c_; }
  std::unique_ptr<G8Canvas> c_;
};

TEST_F(FigureDrawTest, BitmapFillReachesOnlyItsOwnPixels) {
  BitmapPtr b = greyBitmap(10, 10, 200);
  FigurePtr f = newFigure();
  f->kind = Wasp_Figure_Screen;
  f->fillKind = Wasp_Figure_Bitmap;
  f->fill.bitmap = {b.get(), 5, 5};
  f->alpha.value = {Wasp_Format_G8, 255};
  ASSERT_EQ(drawOn(canvas(), f.get()), 0);
  for (int32_t row = 0; row < 100; ++row)
    for (int32_t x = 0; x < 100; ++x) {
      // The bitmap covers x and y from 5 up to but not including 15. With y up, y = 5 is row 99 -
      // 5 = 94 and y = 14 is row 85.
      bool inside = row >= 85 && row <= 94 && x >= 5 && x <= 14;
      EXPECT_EQ(canvas().pixels[row * canvas().stride + x], inside ? 200 : 0) << x << "," << row;
    }
  // The reach, moved by the origin.
  BoundingBox box = {0, 0, 100, 100};
  // The box goes in as the whole canvas and comes back narrowed in place: 5 + 20 = 25 and 5 + 30 =
  // 35 for the lower corner, then 10 more each way.
  Wasp_Figure_getVisibleBBox(f.get(), 20, 30, &box);
  EXPECT_EQ(box.x0, 25);
  EXPECT_EQ(box.y0, 35);
  EXPECT_EQ(box.x1, 35);
  EXPECT_EQ(box.y1, 45);
}

TEST_F(FigureDrawTest, MaskBitmapScalesTheFill) {
  BitmapPtr mask = greyBitmap(4, 3, 128);
  mask->pixels[0] = 255;  // top-left pixel of the mask
  FigurePtr f = newFigure();
  // Only the colour is set, so the test also relies on a new figure having a plain value as its
  // fill kind.
  f->fill.colour = {Wasp_Format_G8, 255};
  f->alphaKind = Wasp_Figure_Bitmap;
  f->alpha.mask = {mask.get(), 2, 1};
  ASSERT_EQ(drawOn(canvas(), f.get(), 10, 20), 0);
  // Origin and mask offset add up: x starts at 10 + 2 = 12 and y at 20 + 1 = 21, and the 4 by 3
  // mask ends before 16 and 24.
  EXPECT_EQ(litPixels(canvas()), boxPixels(12, 21, 16, 24));
  // The first stored mask pixel belongs to the top row, which is y = 23 here, not 21.
  EXPECT_EQ(canvas().at(12, 23), 255);
  EXPECT_EQ(canvas().at(13, 23), 128);
}

TEST_F(FigureDrawTest, FreshFigureDrawsNothingAndCallsNoMaker) {
  Maker fill, alpha;
  FigurePtr f = newFigure();
  EXPECT_EQ(f->kind, Wasp_Figure_Screen);
  EXPECT_EQ(f->alpha.value.value, 0);
  f->fillKind = Wasp_Figure_Made;
  f->fill.made = fill.record();
  ASSERT_EQ(drawOn(canvas(), f.get()), 0);
  EXPECT_TRUE(litPixels(canvas()).empty());
  // Both counters only grow, so a sum of 0 proves that neither callback ran. Zero alpha ends the
  // draw before the maker is involved, unlike a clip that misses the screen, where a release is
  // still expected.
  EXPECT_EQ(fill.made + fill.released, 0);
  // A fresh figure as it comes.
  FigurePtr plain = newFigure();
  ASSERT_EQ(drawOn(canvas(), plain.get()), 0);
  EXPECT_TRUE(litPixels(canvas()).empty());
  (void)alpha;
}

TEST_F(FigureDrawTest, MadeFillsAndMasks) {
  BitmapPtr grey = greyBitmap(100, 100, 77);
  struct Case {
    const char *what;
    bool madeFill;
    bool madeAlpha;
    bool alphaGivesNone;
    BoundingBox clip;
    long makerError;
    long want;
    // Number of pixels expected to be non-zero, which is the clip's area when something is drawn:
    // {10, 10, 20, 30} gives 10 * 20 = 200.
    size_t lit;
  } cases[] = {
      {"made fill", true, false, false, {10, 10, 20, 30}, 0, 0, 200},
      {"made mask", false, true, false, {10, 10, 20, 30}, 0, 0, 200},
      {"mask maker giving none: full opacity", false, true, true, {0, 0, 5, 5}, 0, 0, 25},
      {"clip missing the screen", true, true, false, {200, 200, 210, 210}, 0, 0, 0},
      {"maker error", true, false, false, {0, 0, 5, 5}, 19, 19, 0},
  };
  // Taken by value because drawOn wants a pointer to a clip that is not const.
  for (Case c : cases) {
    // The cases share one canvas, so pixels left by the previous case would spoil the count.
    std::fill(canvas().pixels.begin(), canvas().pixels.end(), 0);
    Maker fill, alpha;
    fill.give = grey.get();
    fill.error = c.makerError;
    alpha.give = c.alphaGivesNone ? nullptr : grey.get();
    FigurePtr f = newFigure();
    f->fill.colour = {Wasp_Format_G8, 255};
    f->alpha.value = {Wasp_Format_G8, 255};
    if (c.madeFill) {
      f->fillKind = Wasp_Figure_Made;
      f->fill.made = fill.record();
    }
    if (c.madeAlpha) {
      f->alphaKind = Wasp_Figure_Made;
      f->alpha.made = alpha.record();
    }
    // The made bitmaps cover the whole screen and say so.
    auto covering = [](void *user, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *clip, const BoundingBox *fb,
                       int32_t x, int32_t y, Wasp_Screen *s, int32_t r) {
      // The Maker records the requested box first; only then is the clip replaced by the full
      // extent of the bitmap.
      long err = Maker::make(user, format, bitmap, clip, fb, x, y, s, r);
      *clip = {0, 0, 100, 100};
      return err;
    };
    // Swaps the make callback alone; the release callback and the user pointer from record stay in
    // place.
    if (c.madeFill) f->fill.made.maker = covering;
    if (c.madeAlpha) f->alpha.made.maker = covering;
    EXPECT_EQ(drawOn(canvas(), f.get(), 0, 0, &c.clip), c.want) << c.what;
    EXPECT_EQ(litPixels(canvas()).size(), c.lit) << c.what;
    // True when the maker is expected to be reached, which includes the failing case although it
    // lights no pixel.
    bool drawn = c.lit > 0 || c.makerError != 0;
    if (c.madeFill) {
      EXPECT_EQ(fill.made, drawn ? 1 : 0) << c.what;
      // One release is expected in each case, even after an error or when the maker was never
      // called. The next check needs this entry to exist, hence the assert.
      ASSERT_EQ(fill.released, 1) << c.what;
      EXPECT_EQ(fill.releasedWith[0], drawn && c.makerError == 0 ? grey.get() : nullptr) << c.what;
    }
    if (c.madeAlpha) {
      ASSERT_EQ(alpha.released, 1) << c.what;
      EXPECT_EQ(alpha.releasedWith[0], drawn && !c.alphaGivesNone ? grey.get() : nullptr) << c.what;
    }
    if (c.lit > 0) {
      BoundingBox b = c.clip;
      // A made fill of 77 at full alpha stays 77, and a fill of 255 under a mask of 77 also gives
      // 77. Without a mask the 255 arrives whole.
      uint8_t want = c.madeFill ? 77 : c.alphaGivesNone ? 255 : 77;
      EXPECT_EQ(canvas().at(b.x0, b.y0), want) << c.what;
      if (c.madeFill) {
        // The maker is asked for the clipped region, not for the whole screen.
        EXPECT_EQ(fill.asked.x0, b.x0);
      }
    }
  }
}

TEST_F(FigureDrawTest, MadeBitmapThatDoesNotCoverTheRegionIsRefused) {
  BitmapPtr small = greyBitmap(4, 4, 9);
  Maker fill;
  fill.give = small.get();
  FigurePtr f = newFigure();
  f->fillKind = Wasp_Figure_Made;
  f->fill.made = fill.record();  // says it covers the asked box, which is the whole screen
  f->alpha.value = {Wasp_Format_G8, 255};
  // The bitmap is 4 by 4 but the untouched clip claims 100 by 100. Drawing must stop before a
  // pixel is written, and the bitmap must still be handed back once.
  EXPECT_EQ(drawOn(canvas(), f.get()), Wasp_Err_BadArgument);
  EXPECT_TRUE(litPixels(canvas()).empty());
  EXPECT_EQ(fill.released, 1);
}

TEST_F(FigureDrawTest, HalfAlphaFillsAtHalfOpacity) {
  PathPtr p = rect(0, 0, 10, 10);
  FigurePtr f = newFigure();
  Wasp_FigurePath fp = fillFigure(p.get(), 3);
  fp.halfAlpha = 1;
  pathShape(f.get(), fp);
  // Both alphas must give the same 128: the half-alpha flag replaces the figure's own alpha
  // instead of scaling it.
  for (uint8_t alpha : {255, 60}) {
    greyFill(f.get(), 255, alpha);
    // Without clearing, the second pass would blend over the first one's 128 and come out
    // brighter.
    std::fill(canvas().pixels.begin(), canvas().pixels.end(), 0);
    ASSERT_EQ(drawOn(canvas(), f.get()), 0);
    EXPECT_EQ(canvas().at(5, 5), 128) << int{alpha};
  }
}

TEST_F(FigureDrawTest, AlphaOnlyScreenDrawsIntoItsAlphaPlane) {
  BitmapPtr plane = greyBitmap(20, 20, 0);
  Wasp_Screen *s = nullptr;
  ASSERT_EQ(Wasp_Screen_createAlphaOnly(ctx_, &s, plane.get()), 0);
  // Declared after the plane, so the screen is destroyed before the memory it draws into.
  ScreenPtr screen(s);
  PathPtr p = rect(2, 2, 6, 6);
  FigurePtr f = newFigure();
  pathShape(f.get(), fillFigure(p.get(), 0));
  greyFill(f.get(), 200, 255);
  Wasp_Target t = {screen.get(), nullptr, 0, 0};
  ASSERT_EQ(Wasp_Figure_display(f.get(), nullptr, nullptr, &t), 0);
  // The colour's value serves as its alpha too: 200 over 0 at 200 / 255.
  uint8_t want = static_cast<uint8_t>(mul8(200, 200));
  // Row 20 - 1 - 3 = 16 holds y = 3, inside the rectangle; (10, 10) on the next line lies outside
  // it and keeps its 0.
  EXPECT_EQ(plane->pixels[(20 - 1 - 3) * plane->stride + 3], want);
  EXPECT_EQ(plane->pixels[(20 - 1 - 10) * plane->stride + 10], 0);
  // The scratch buffers it grew belong to the real screen.
  EXPECT_NE(screen->scratch[0], nullptr);
}

TEST_F(FigureDrawTest, EffectsRunOverEveryStrip) {
  // A mask whose rows differ, tinted: the tinted rows of a 100-pixel mask fill the scratch buffer in bands
  // of a few rows, each of which must read its own mask rows.
  BitmapPtr mask = greyBitmap(100, 100, 0);
  // Values run from 1 to 199, fit a byte and differ from row to row, so reading the wrong mask row
  // changes the result.
  for (int32_t r = 0; r < 100; ++r) std::fill(mask->pixels + r * mask->stride, mask->pixels + r * mask->stride + 100, r * 2 + 1);
  PathPtr p = rect(0, 0, 100, 100);
  FigurePtr f = newFigure();
  pathShape(f.get(), fillFigure(p.get(), 3));
  greyFill(f.get(), 255, 255);
  f->alphaKind = Wasp_Figure_Bitmap;
  f->alpha.mask = {mask.get(), 0, 0};
  Wasp_TintData halve = {128, 0};
  Wasp_EffectNode tint = {Wasp_Effect_AlphaTint, &halve, nullptr};
  ASSERT_EQ(drawOn(canvas(), f.get(), 0, 0, nullptr, nullptr, &tint), 0);
  EXPECT_LT(canvas().screen->scratchSize[1], 100u * 100u);  // the region did not fit in one band
  for (int32_t row = 0; row < 100; ++row) {
    // Mask and canvas both store the top row first, so row numbers match without a flip. Any
    // column would do, since a mask row holds one value throughout.
    uint8_t want = static_cast<uint8_t>(mul8(255, Wasp_Effect_tint(&halve, row * 2 + 1)));
    EXPECT_EQ(canvas().pixels[row * canvas().stride + 37], want) << row;
  }
}

TEST_F(FigureDrawTest, PlotterIsChosenOncePerScreenFormat) {
  // Static because the hook must be a plain function pointer, so its lambda cannot capture. The
  // reset keeps a repeated run from starting at an old count.
  static int lookups;
  lookups = 0;
  Wasp_RasterHooks hooks = {[](int32_t s, int32_t f, int32_t a, int32_t b, int32_t m, int32_t sa) {
                              ++lookups;
                              return Wasp_getPlotter(s, f, a, b, m, sa);
                            },
                            &Wasp_Figure_create, &Wasp_Figure_destroy};
  ASSERT_EQ(Wasp_setRasterHooks(ctx_, &hooks), 0);
  // Created after the hooks are installed, unlike the fixture's canvas.
  G8Canvas grey(ctx_, 10, 10);
  FigurePtr f = newFigure();
  greyFill(f.get());
  Wasp_Target t = {grey.screen.get(), nullptr, 0, 0};
  ASSERT_EQ(Wasp_Figure_display(f.get(), nullptr, nullptr, &t), 0);
  ASSERT_EQ(Wasp_Figure_display(f.get(), nullptr, nullptr, &t), 0);
  // The first display looks a plotter up and the second reuses the one cached in the figure.
  EXPECT_EQ(lookups, 1);
  // A screen of another format: chosen again, and none serves a g8 fill on it.
  std::vector<uint16_t> pixels(100);
  Wasp_Screen *s = nullptr;
  ASSERT_EQ(Wasp_Screen_create(ctx_, &s, 10, 10, Wasp_Format_B5G6R5, 72, pixels.data()), 0);
  ScreenPtr wide(s);
  Maker fill;
  BitmapPtr b = greyBitmap(10, 10, 1);
  fill.give = b.get();
  // Set directly rather than through greyFill, which would clear the cached plotter and force a
  // new lookup by itself.
  f->fillKind = Wasp_Figure_Made;
  f->fill.made = fill.record();
  t.screen = wide.get();
  EXPECT_EQ(Wasp_Figure_display(f.get(), nullptr, nullptr, &t), Wasp_Err_NoPlotter);
  EXPECT_EQ(lookups, 2);
  // Finding no plotter must not leak the made fill: its release is still due.
  EXPECT_EQ(fill.released, 1);
}

TEST_F(FigureDrawTest, HitTests) {
  PathPtr p = rect(10, 10, 20, 20);
  FigurePtr f = newFigure();
  pathShape(f.get(), fillFigure(p.get(), 3));
  greyFill(f.get());
  struct Case {
    int32_t px, py, hit;
  } cases[] = {{15, 15, 1}, {5, 5, 0}, {10, 10, 1}, {19, 19, 1}, {20, 15, 0}, {25, 35, 1}};
  for (const Case &c : cases) {
    // Neither valid answer, so a call that leaves the result unwritten fails the comparison.
    int32_t hit = -1;
    // The last case moves the figure by the origin.
    int32_t ox = c.px == 25 ? 10 : 0, oy = c.px == 25 ? 20 : 0;
    ASSERT_EQ(Wasp_Figure_checkPoint(f.get(), ox, oy, canvas().screen.get(), c.px, c.py, &hit), 0);
    // Lower edges count and upper edges do not: 10 and 19 hit, 20 misses. In the last case (25,
    // 35) less the origin (10, 20) is (15, 15), which is inside.
    EXPECT_EQ(hit, c.hit) << c.px << "," << c.py;
  }
  // The whole screen is hit everywhere, within a mask's reach.
  FigurePtr whole = newFigure();
  int32_t hit = 0;
  ASSERT_EQ(Wasp_Figure_checkPoint(whole.get(), 0, 0, canvas().screen.get(), 50, 50, &hit), 0);
  // A new figure has alpha 0 and would draw nothing, yet it is hit: the alpha value plays no part
  // here.
  EXPECT_EQ(hit, 1);
  BitmapPtr mask = greyBitmap(4, 4, 255);
  whole->alphaKind = Wasp_Figure_Bitmap;
  whole->alpha.mask = {mask.get(), 0, 0};
  ASSERT_EQ(Wasp_Figure_checkPoint(whole.get(), 0, 0, canvas().screen.get(), 50, 50, &hit), 0);
  // The mask reaches only x and y from 0 to 3. The variable still held 1, so the 0 must have been
  // written by this call.
  EXPECT_EQ(hit, 0);
  // An edge-buffer figure has no hit test.
  FigurePtr edges = newFigure();
  edges->kind = Wasp_Figure_EdgeBuffer;
  EXPECT_EQ(Wasp_Figure_checkPoint(edges.get(), 0, 0, canvas().screen.get(), 1, 1, &hit), Wasp_Err_BadArgument);
}

TEST_F(FigureDrawTest, ScreensCarryAScratchFigure) {
  EXPECT_NE(canvas().screen->scratchFigure, nullptr);
  // Borrowed from the screen, so it is not wrapped in a FigurePtr. It is expected in the same
  // state as a newly created figure.
  Wasp_Figure *f = canvas().screen->scratchFigure;
  EXPECT_EQ(f->kind, Wasp_Figure_Screen);
  EXPECT_EQ(f->alpha.value.value, 0);
}

}  // namespace
