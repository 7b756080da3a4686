// Squims: the run coding of rows, the opacity query and its cache, copies, creation under memory
// failure, the plotter table, and plotting against the bitmap-and-mask plotters with and without clipping.
#include "pal/memfault.h"
#include "raster_test_support.h"
#include "wasp/bitmap.h"
#include "wasp/plotter.h"
#include "wasp/screen.h"
#include "wasp/squim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace wasp_test;

struct SquimDeleter {
  void operator()(Wasp_Squim *s) const { Wasp_Squim_destroy(s); }
};
using SquimPtr = std::unique_ptr<Wasp_Squim, SquimDeleter>;

// A b5g6r5 image with its g8 alpha, both with rows padded to four bytes.
struct Image {
  int32_t w, h;
  std::vector<uint8_t> colour, alpha;
  Image(int32_t width, int32_t height)
      : w(width), h(height), colour(static_cast<size_t>(stride() * height)), alpha(static_cast<size_t>(astride() * height)) {}
  int32_t stride() const { return (w * 2 + 3) & ~3; }
  int32_t astride() const { return (w + 3) & ~3; }
  void set(int32_t x, int32_t y, uint16_t pixel, uint8_t a) {
    std::memcpy(&colour[static_cast<size_t>(y * stride() + 2 * x)], &pixel, 2);
    alpha[static_cast<size_t>(y * astride() + x)] = a;
  }
  Wasp_Bitmap colourBitmap() { return {w, h, stride(), colour.data(), 0, Wasp_Format_B5G6R5, 96, 0}; }
  Wasp_Bitmap alphaBitmap() { return {w, h, astride(), alpha.data(), 0, Wasp_Format_G8, 96, 0}; }
  SquimPtr squim() {
    Wasp_Bitmap c = colourBitmap(), a = alphaBitmap();
    return SquimPtr(Wasp_Squim_create(&c, &a));
  }
};

const uint8_t *rowBytes(const Wasp_Squim *s, int32_t row) {
  return reinterpret_cast<const uint8_t *>(s) + Wasp_Squim_getRowOffset(s, row);
}

TEST(WaspSquim, RowsAreCodedAsTheirRunsDemand) {
  {  // a fully transparent row takes no bytes
    Image img(5, 2);
    img.set(0, 1, 0x1234, 0xFF);
    img.set(1, 1, 0x1234, 0xFF);
    SquimPtr s = img.squim();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Wasp_Squim_getRowOffset(s.get(), 0), -1);
    EXPECT_EQ(Wasp_Squim_getRowOffset(s.get(), 1), static_cast<int32_t>(sizeof(Wasp_Squim) + 8));
    EXPECT_EQ(Wasp_Squim_getSize(s.get()), static_cast<int64_t>(sizeof(Wasp_Squim) + 8 + 4 + 2));
  }
  {  // 300 identical opaque pixels: repeats of 256 and 44, then the end marker
    Image img(300, 1);
    for (int32_t x = 0; x < 300; ++x) img.set(x, 0, 0xBEEF, 0xFF);
    SquimPtr s = img.squim();
    const uint8_t *p = rowBytes(s.get(), 0);
    const uint8_t want[] = {0xFB, 255, 0xEF, 0xBE, 0xFB, 43, 0xEF, 0xBE, 7};
    EXPECT_EQ(std::memcmp(p, want, sizeof want), 0);
    EXPECT_EQ(Wasp_Squim_isTransparent(s.get()), 0);
  }
  {  // trailing transparent pixels are not stored
    Image img(6, 1);
    img.set(0, 0, 0x1111, 0xFF);
    img.set(1, 0, 0x2222, 0xFF);
    SquimPtr s = img.squim();
    const uint8_t *p = rowBytes(s.get(), 0);
    const uint8_t want[] = {0xFA, 1, 0x11, 0x11, 0x22, 0x22, 7};  // one alpha, two pixels, end
    EXPECT_EQ(std::memcmp(p, want, sizeof want), 0);
    EXPECT_EQ(Wasp_Squim_getSize(s.get()), static_cast<int64_t>(sizeof(Wasp_Squim) + 4 + 8));
  }
  {  // two transparent pixels then an opaque last one: the last pixel is kept
    Image img(3, 1);
    img.set(2, 0, 0x4321, 0xFF);
    SquimPtr s = img.squim();
    const uint8_t *p = rowBytes(s.get(), 0);
    const uint8_t want[] = {0x09, 0x00, 0x00, 0xFF, 0x21, 0x43, 7};  // transparent 2; one pixel at 0xFF; end
    EXPECT_EQ(std::memcmp(p, want, sizeof want), 0);
  }
  struct One {
    uint8_t alpha, coded;
  } ones[] = {{0x80, 0x84}, {0xFF, 0xFF}, {0xF9, 0xFF}, {0x08, 0x08}};
  for (const One &o : ones) {  // a one-pixel image keeps the top five bits of its alpha
    SCOPED_TRACE(o.alpha);
    Image img(1, 1);
    img.set(0, 0, 0x5555, o.alpha);
    SquimPtr s = img.squim();
    const uint8_t *p = rowBytes(s.get(), 0);
    EXPECT_EQ(p[0], 0x00);
    EXPECT_EQ(p[1], o.coded);
    EXPECT_EQ(p[2] | p[3] << 8, 0x5555);
    EXPECT_EQ(Wasp_Squim_getRowOffset(s.get(), 0) % 2, 0);
  }
  {  // two adjacent opaque pixels of one colour
    Image img(2, 1);
    img.set(0, 0, 0x0F0F, 0xFF);
    img.set(1, 0, 0x0F0F, 0xFF);
    SquimPtr s = img.squim();
    const uint8_t *p = rowBytes(s.get(), 0);
    EXPECT_EQ(p[0], 0xFB);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[2] | p[3] << 8, 0x0F0F);
  }
  {  // one colour at changing alphas whose first pixel is transparent is drawn in the visible colour
    Image img(4, 1);
    img.set(0, 0, 0x7777, 0x00);
    img.set(1, 0, 0x0000, 0x80);
    img.set(2, 0, 0x0000, 0x40);
    img.set(3, 0, 0x0000, 0xFF);
    SquimPtr s = img.squim();
    const uint8_t *p = rowBytes(s.get(), 0);
    EXPECT_EQ(p[0], (3 << 3) | 4);
    EXPECT_EQ(p[1], 0x00);
    EXPECT_EQ(p[4], 0xFF);
    EXPECT_EQ(p[6] | p[7] << 8, 0x0000);
  }
}

TEST(WaspSquim, EveryRunStartsAtAnEvenOffset) {
  std::mt19937 rng(3);
  Image img(97, 13);
  for (int32_t y = 0; y < img.h; ++y)
    for (int32_t x = 0; x < img.w; ++x) {
      uint8_t a = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng() % 3 == 0 ? 255 : rng());
      img.set(x, y, static_cast<uint16_t>(rng() % 3 == 0 ? 0x1234 : rng()), a);
    }
  SquimPtr s = img.squim();
  ASSERT_NE(s, nullptr);
  const auto *base = reinterpret_cast<const uint8_t *>(s.get());
  for (int32_t y = 0; y < img.h; ++y) {
    int32_t off = Wasp_Squim_getRowOffset(s.get(), y);
    if (off < 0) continue;
    int32_t pixels = 0;
    for (;;) {
      ASSERT_EQ(off % 2, 0);
      const uint8_t *p = base + off;
      int kind = p[0] & 7, n;
      if (kind == 7) break;
      switch (kind) {
        case 0: n = (p[0] >> 3) + 1; off += 1 + n + (n % 2 == 0) + 2 * n; break;
        case 1: n = ((p[0] | p[1] << 8) >> 3) + 1; off += 2; break;
        case 2: n = p[1] + 1; off += 2 + 2 * n; break;
        case 3: n = p[1] + 1; off += 4; break;
        case 4: n = (p[0] >> 3) + 1; off += 1 + n + (n % 2 == 0) + 2; break;
        default: FAIL() << "kind " << kind;
      }
      pixels += n;
      ASSERT_LE(pixels, img.w);
    }
  }
}

TEST(WaspSquim, OpacityIsFoundOnceAndCached) {
  Image opaque(4, 2), holed(4, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      opaque.set(x, y, static_cast<uint16_t>(x * 100 + y), 0xFF);
      holed.set(x, y, 0x1234, y == 0 ? 0 : 0xFF);
    }
  SquimPtr a = opaque.squim(), b = holed.squim();
  EXPECT_EQ(Wasp_Squim_isTransparent(a.get()), 0);
  EXPECT_EQ(a->flags, Wasp_Squim_KnownOpaque);
  EXPECT_EQ(Wasp_Squim_isTransparent(b.get()), 1);  // a row of −1
  EXPECT_EQ(b->flags, Wasp_Squim_KnownTransparent);
  EXPECT_EQ(Wasp_Squim_isTransparent(nullptr), 1);
  a->flags = Wasp_Squim_KnownTransparent;  // the cached answer is taken without walking
  EXPECT_EQ(Wasp_Squim_isTransparent(a.get()), 1);

  Image partial(3, 1);  // a short row continues transparent
  partial.set(0, 0, 0x1111, 0xFF);
  partial.set(1, 0, 0x2222, 0xFF);
  SquimPtr c = partial.squim();
  EXPECT_EQ(Wasp_Squim_isTransparent(c.get()), 1);
}

TEST(WaspSquim, CopiesAreIndependentAndCreationFailsCleanly) {
  Image img(40, 9);
  std::mt19937 rng(5);
  for (int32_t y = 0; y < img.h; ++y)
    for (int32_t x = 0; x < img.w; ++x) img.set(x, y, static_cast<uint16_t>(rng()), static_cast<uint8_t>(rng()));
  SquimPtr s = img.squim();
  SquimPtr copy(Wasp_Squim_copy(s.get()));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(Wasp_Squim_getSize(copy.get()), Wasp_Squim_getSize(s.get()));
  EXPECT_EQ(std::memcmp(copy.get(), s.get(), static_cast<size_t>(s->size)), 0);
  EXPECT_EQ(Wasp_Squim_getWidth(copy.get()), 40);
  EXPECT_EQ(Wasp_Squim_getHeight(copy.get()), 9);
  EXPECT_EQ(Wasp_Squim_copy(nullptr), nullptr);

  Wasp_Bitmap c = img.colourBitmap(), a = img.alphaBitmap();
  for (uint64_t n = 1; n < 8; ++n) {
    uint64_t before = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    Wasp_Squim *made = Wasp_Squim_create(&c, &a);
    Pal_MemFault_disarm();
    if (made != nullptr) {
      EXPECT_EQ(std::memcmp(made, s.get(), static_cast<size_t>(s->size)), 0);
      Wasp_Squim_destroy(made);
    }
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << "allocation " << n;
  }

  Wasp_Bitmap wrong = a;  // the alpha bitmap must be g8 and the colour sixteen-bit, of one size
  wrong.format = Wasp_Format_B5G6R5;
  EXPECT_EQ(Wasp_Squim_create(&c, &wrong), nullptr);
  wrong = a;
  wrong.width = 39;
  EXPECT_EQ(Wasp_Squim_create(&c, &wrong), nullptr);
  EXPECT_EQ(Wasp_Squim_create(&a, &a), nullptr);
}

TEST(WaspSquim, PlotterTable) {
  EXPECT_EQ(Wasp_getSquimPlotter(6, 0, 6, 1), &Wasp_SquimPlotter_b5g6r5_b5g6r5_g8);
  EXPECT_EQ(Wasp_getSquimPlotter(6, 1, 6, 1), &Wasp_SquimPlotter_b5g6r5_g8_b5g6r5_g8);
  EXPECT_EQ(Wasp_getSquimPlotter(5, 0, 5, 1), nullptr);
  EXPECT_EQ(Wasp_getSquimPlotter(6, 0, 5, 1), nullptr);
}

class SquimPlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = static_cast<WenaxContext *>(Pal_Mem_calloc(1, sizeof(WenaxContext)));
    ASSERT_EQ(Wasp_initialise(ctx_), 0);
  }
  void TearDown() override {
    Wasp_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  WenaxContext *ctx_ = nullptr;
};

// A b5g6r5 screen (with a g8 alpha plane or not) filled with random pixels.
struct Target {
  int32_t w, h;
  std::vector<uint8_t> colour, alpha;
  Wasp_Screen *screen = nullptr;
  Target(WenaxContext *ctx, int32_t width, int32_t height, bool withAlpha, uint32_t seed) : w(width), h(height) {
    std::mt19937 rng(seed);
    colour.resize(static_cast<size_t>(w * 2 * h));
    alpha.resize(static_cast<size_t>(w * h));
    for (uint8_t &b : colour) b = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : rng());
    if (withAlpha)
      EXPECT_EQ(Wasp_Screen_createAlpha(ctx, &screen, w, h, Wasp_Format_B5G6R5, 96, colour.data(), Wasp_Format_G8,
                                        alpha.data()),
                0);
    else
      EXPECT_EQ(Wasp_Screen_create(ctx, &screen, w, h, Wasp_Format_B5G6R5, 96, colour.data()), 0);
  }
  ~Target() { Wasp_Screen_destroy(screen); }
  uint16_t pixel(int32_t x, int32_t row) const {
    uint16_t v;
    std::memcpy(&v, &colour[static_cast<size_t>(row * w * 2 + x * 2)], 2);
    return v;
  }
};

// The reference: the image's colour through the bitmap-and-mask plotter, its alpha bitmap as the mask, at
// the squim's placement (top-left at memory row top, column left) and inside the memory-row clip.
void plotReference(Target &t, Image &img, int32_t left, int32_t top, int32_t cx0, int32_t cx1, int32_t r0, int32_t r1) {
  bool withAlpha = t.screen->alpha.format != 0;
  const Wasp_Plotter *p = Wasp_getPlotter(6, 6, 1, 1, 1, withAlpha ? 1 : 0);
  ASSERT_NE(p, nullptr);
  for (int32_t y = 0; y < img.h; ++y) {
    int32_t row = top + y;
    if (row < r0 || row >= r1) continue;
    int32_t x0 = std::max(left, cx0), x1 = std::min(left + img.w, cx1);
    if (x1 <= x0) continue;
    void *fill = &img.colour[static_cast<size_t>(y * img.stride() + 2 * (x0 - left))];
    void *mask = &img.alpha[static_cast<size_t>(y * img.astride() + (x0 - left))];
    Wasp_PlotterOps ops;
    p->setup(&ops, &fill, &mask);
    Wasp_PlotterDest d = {&t.colour[static_cast<size_t>(row * t.w * 2 + x0 * 2)],
                          withAlpha ? &t.alpha[static_cast<size_t>(row * t.w + x0)] : nullptr};
    ops.on_run(&d, &fill, &mask, x1 - x0);
  }
}

int channelDiff(uint16_t a, uint16_t b) {
  int d = std::abs((a & 0x1F) - (b & 0x1F));
  d = std::max(d, std::abs(((a >> 5) & 0x3F) - ((b >> 5) & 0x3F)));
  return std::max(d, std::abs((a >> 11) - (b >> 11)));
}

TEST_F(SquimPlotTest, MatchesTheBitmapAndMaskPlottersWithAndWithoutAnAlphaPlane) {
  std::mt19937 rng(99);
  for (bool withAlpha : {false, true})
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << "alpha plane " << withAlpha << " round " << round);
      Image img(1 + static_cast<int32_t>(rng() % 70), 1 + static_cast<int32_t>(rng() % 20));
      for (int32_t y = 0; y < img.h; ++y)
        for (int32_t x = 0; x < img.w; ++x) {
          // Runs of every kind: stretches of one colour or one alpha among random pixels.
          uint32_t r = rng();
          uint8_t a = r % 5 == 0 ? 0 : r % 5 == 1 ? 255 : r % 5 == 2 ? 0xC3 : static_cast<uint8_t>(rng());
          uint16_t c = (r >> 8) % 3 == 0 ? 0xA5A5 : static_cast<uint16_t>(rng());
          img.set(x, y, c, a);
        }
      SquimPtr s = img.squim();
      ASSERT_NE(s, nullptr);
      const int32_t W = 80, H = 30;
      Target got(ctx_, W, H, withAlpha, 7 + round), want(ctx_, W, H, withAlpha, 7 + round);
      // Placed partly off the left and bottom edges on odd rounds; clipped to a box on some rounds.
      int32_t x = round % 2 ? -5 : 3, y = round % 2 ? -3 : 2;
      BoundingBox clip = {2, 1, 60, 25};
      const BoundingBox *clipBox = round >= 4 ? &clip : nullptr;
      ASSERT_EQ(Wasp_Squim_plot(got.screen, s.get(), x, y, 255, clipBox), 0);
      BoundingBox vis = clipBox ? clip : BoundingBox{0, 0, W, H};
      // y-up box rows [vis.y0, vis.y1) are memory rows [H - vis.y1, H - vis.y0); the squim's top row lands on
      // memory row H - (y + height).
      plotReference(want, img, x, H - (y + img.h), vis.x0, vis.x1, H - vis.y1, H - vis.y0);
      for (int32_t row = 0; row < H; ++row)
        for (int32_t col = 0; col < W; ++col) {
          size_t i = static_cast<size_t>(row * W + col);
          int alphaDiff = std::abs(got.alpha[i] - want.alpha[i]);
          ASSERT_LE(alphaDiff, 7) << col << "," << row;
          if (withAlpha && got.alpha[i] < 8 && want.alpha[i] < 8) continue;  // invisible either way
          ASSERT_LE(channelDiff(got.pixel(col, row), want.pixel(col, row)), 1) << col << "," << row;
        }
    }
}

TEST_F(SquimPlotTest, OpacityScalesEveryRunAndZeroDrawsNothing) {
  Image img(8, 1);
  for (int32_t x = 0; x < 8; ++x) img.set(x, 0, 0xFFFF, 0xFF);
  SquimPtr s = img.squim();
  Target t(ctx_, 8, 1, false, 1);
  std::fill(t.colour.begin(), t.colour.end(), 0);
  ASSERT_EQ(Wasp_Squim_plot(t.screen, s.get(), 0, 0, 0, nullptr), 0);
  EXPECT_EQ(t.pixel(3, 0), 0);
  ASSERT_EQ(Wasp_Squim_plot(t.screen, s.get(), 0, 0, 128, nullptr), 0);
  // White over black: the run's alpha 248 at opacity 128 weighs 15 of 32.
  EXPECT_EQ(t.pixel(3, 0), 0x73AE);

  Wasp_Screen *g8 = nullptr;
  std::vector<uint8_t> grey(8);
  ASSERT_EQ(Wasp_Screen_create(ctx_, &g8, 8, 1, Wasp_Format_G8, 96, grey.data()), 0);
  EXPECT_EQ(Wasp_Squim_plot(g8, s.get(), 0, 0, 255, nullptr), Wasp_Err_NoPlotter);
  Wasp_Screen_destroy(g8);
}

}  // namespace
