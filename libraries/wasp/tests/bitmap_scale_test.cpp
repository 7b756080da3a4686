// Scaling by quality: the Mitchell filter, interpolation and averaging, nearest sampling, the fall-backs,
// and sub-areas scaled as if they lay in the whole source.
#include "bitmap_test_support.h"
#include "geometry_test_support.h"
#include "wasp/errors.h"
#include "wasp/scaler.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace wasp_test;

// Scales bitmaps through the public entry point and compares the pixels with those of a single
// scaler called directly, or with parts of a larger result. The helper here allocates a
// destination of the full scaled size in the source's format and scales with the window at (0, 0).
// Without an error pointer it expects success itself; a test that wants a refusal passes one and
// checks the code. The later tests use its output as the whole picture that windows and sub-areas
// must reproduce exactly.
BitmapPtr scaled(const Wasp_Bitmap *src, int32_t sw, int32_t sh, int32_t quality, long *err = nullptr) {
  BitmapPtr d = newBitmap(sw, sh, src->format);
  long e = Wasp_Bitmap_scale(nullptr, src, sw, sh, d.get(), 0, 0, quality);
  if (err != nullptr)
    *err = e;
  else
    EXPECT_EQ(e, 0);
  return d;
}

TEST(WaspBitmapScale, NearestSampleMapping) {
  BitmapPtr three = newBitmap(3, 1, Wasp_Format_G8);
  for (int x = 0; x < 3; ++x) setPixel(three.get(), x, 0, static_cast<uint32_t>(x));
  BitmapPtr five = newBitmap(5, 1, Wasp_Format_G8);
  ASSERT_EQ(vsimple_scale_bitmap(three.get(), 5, 1, five.get(), 0, 0), 0);
  // The first and last samples map onto each other and positions between go to the nearest sample,
  // halves downwards: 3 to 5 gives 0, 0.5, 1, 1.5, 2, read as 0, 0, 1, 1, 2.
  const uint32_t up[] = {0, 0, 1, 1, 2};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(pixelAt(five.get(), x, 0), up[x]);
  BitmapPtr ten = newBitmap(10, 1, Wasp_Format_G8);
  for (int x = 0; x < 10; ++x) setPixel(ten.get(), x, 0, static_cast<uint32_t>(x));
  BitmapPtr four = newBitmap(4, 1, Wasp_Format_G8);
  ASSERT_EQ(vsimple_scale_bitmap(ten.get(), 4, 1, four.get(), 0, 0), 0);
  // Reducing follows the same rule: each step is (10 - 1) / (4 - 1) = 3 samples.
  const uint32_t down[] = {0, 3, 6, 9};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(pixelAt(four.get(), x, 0), down[x]);
  // Rows that map to one source row are copied; a scaled length of 1 takes the first sample.
  BitmapPtr tall = patterned(3, 2, Wasp_Format_R8G8B8X8), out = newBitmap(3, 7, Wasp_Format_R8G8B8X8);
  ASSERT_EQ(vsimple_scale_bitmap(tall.get(), 3, 7, out.get(), 0, 0), 0);
  // Seven rows from two: row 3 lies at 3 / 6 = 0.5 and still takes row 0, while row 4 lies at 0.67
  // and takes row 1.
  EXPECT_EQ(pixelAt(out.get(), 2, 3), pixelAt(tall.get(), 2, 0));
  EXPECT_EQ(pixelAt(out.get(), 2, 4), pixelAt(tall.get(), 2, 1));
  BitmapPtr single = newBitmap(1, 1, Wasp_Format_R8G8B8X8);
  ASSERT_EQ(vsimple_scale_bitmap(tall.get(), 1, 1, single.get(), 0, 0), 0);
  EXPECT_EQ(pixelAt(single.get(), 0, 0), pixelAt(tall.get(), 0, 0));
  BitmapPtr b444 = newBitmap(2, 2, Wasp_Format_B4G4R4X4), o444 = newBitmap(4, 4, Wasp_Format_B4G4R4X4);
  EXPECT_EQ(vsimple_scale_bitmap(b444.get(), 4, 4, o444.get(), 0, 0), Wasp_Err_ScalerFormats);
  // Source and destination must share a format; the scaler does not convert between them.
  BitmapPtr g8 = newBitmap(4, 4, Wasp_Format_G8);
  EXPECT_EQ(vsimple_scale_bitmap(tall.get(), 4, 4, g8.get(), 0, 0), Wasp_Err_ScalerFormats);
}

TEST(WaspBitmapScale, MitchellWeights) {
  Wasp_MScaler_Weights w;
  // The weights are in units of 1/1024. At offset 0 the middle tap gets 8/9 of 1024, about 910,
  // its two neighbours 1/18 each, about 57, and the tap at distance 2 gets nothing.
  Wasp_MScaler_up_weights(0, &w);
  EXPECT_EQ(w.w[0], 57);
  EXPECT_EQ(w.w[1], 910);
  EXPECT_EQ(w.w[2], 57);
  EXPECT_EQ(w.w[3], 0);
  for (double t : {0.1, 0.25, 0.5, 0.75, 0.99}) {
    Wasp_MScaler_up_weights(t, &w);
    // The rounded weights must still add up to 1024, otherwise a flat area would change its colour
    // when scaled.
    EXPECT_EQ(w.w[0] + w.w[1] + w.w[2] + w.w[3], 1024) << t;
  }
  Wasp_MScaler_up_weights(0.5, &w);
  EXPECT_LT(w.w[0], 0) << "the side lobe at distance 1.5 is negative";
  EXPECT_EQ(w.w[0], w.w[3]);
  std::vector<Wasp_MScaler_Weights> records(8);
  int32_t end = 0;
  // Four taps surround each output, one before its pair and one after it. The pair (-1, 0) thus
  // starts at tap -2 and the pair (3, 4) ends at tap 5, both beyond the four source samples 0 to
  // 3.
  int32_t first = mk_contrib_up(8, 0, 8, records.data(), 4, &end);
  EXPECT_EQ(first, -2) << "output 0 lies on the left edge of sample 0: its pair is (-1, 0)";
  EXPECT_EQ(end, 5) << "the last output's pair is (3, 4), its last tap 5 (read as sample 3)";
}

TEST(WaspBitmapScale, QualitiesAndFallbacks) {
  BitmapPtr four = patterned(4, 4, Wasp_Format_B5G6R5), three = patterned(3, 3, Wasp_Format_B5G6R5);
  BitmapPtr one = patterned(1, 1, Wasp_Format_B5G6R5);
  // Quality 2 on 4 × 4 is the Mitchell filter's output.
  BitmapPtr q2 = scaled(four.get(), 16, 16, 2);
  BitmapPtr mitchell = newBitmap(16, 16, 6);
  ASSERT_EQ(fast_mitchell_scale_bitmap(four.get(), 16, 16, mitchell.get(), 0, 0), 0);
  EXPECT_TRUE(samePixels(q2.get(), mitchell.get()));
  // 3 × 3 is too small for it and falls back to interpolation.
  EXPECT_EQ(fast_mitchell_scale_bitmap(three.get(), 16, 16, mitchell.get(), 0, 0), Wasp_Err_ScalerSizes);
  // Quality 2 is a preference and not a promise: when a scaler refuses the size or format, a
  // simpler one takes over. The tests prove which one ran by calling it directly and comparing the
  // pixels.
  BitmapPtr q2small = scaled(three.get(), 16, 16, 2), interp = newBitmap(16, 16, 6);
  ASSERT_EQ(interp_scale_bitmap(three->pixels, 3, 3, three->stride, interp->pixels, 16, 16, interp->stride, 16, 16, 0,
                                0, 6, 6),
            0);
  EXPECT_TRUE(samePixels(q2small.get(), interp.get()));
  // 1 × 1 falls to nearest sampling, filling the window.
  BitmapPtr dot = scaled(one.get(), 5, 5, 2);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixelAt(dot.get(), x, y), pixelAt(one.get(), 0, 0));
  // Quality 1 with one axis enlarged and the other reduced: nearest sampling.
  BitmapPtr mixed = scaled(four.get(), 8, 2, 1), nearest = newBitmap(8, 2, 6);
  ASSERT_EQ(vsimple_scale_bitmap(four.get(), 8, 2, nearest.get(), 0, 0), 0);
  EXPECT_TRUE(samePixels(mixed.get(), nearest.get()));
  EXPECT_EQ(
      interp_scale_bitmap(four->pixels, 4, 4, four->stride, nearest->pixels, 8, 2, nearest->stride, 8, 2, 0, 0, 6, 6),
      Wasp_Err_ScalerSizes);
  // b5g5r5x1 at quality 1: interpolation refuses the format, nearest sampling serves it.
  BitmapPtr x555 = patterned(4, 4, Wasp_Format_B5G5R5X1);
  BitmapPtr q1 = scaled(x555.get(), 9, 9, 1), n555 = newBitmap(9, 9, Wasp_Format_B5G5R5X1);
  ASSERT_EQ(vsimple_scale_bitmap(x555.get(), 9, 9, n555.get(), 0, 0), 0);
  EXPECT_TRUE(samePixels(q1.get(), n555.get()));
  EXPECT_EQ(interp_scale_bitmap(x555->pixels, 4, 4, x555->stride, n555->pixels, 9, 9, n555->stride, 9, 9, 0, 0, 5, 5),
            Wasp_Err_ScalerFormats);
  BitmapPtr g8 = patterned(6, 6, Wasp_Format_G8), g8out = newBitmap(12, 12, Wasp_Format_G8);
  EXPECT_EQ(fast_mitchell_scale_bitmap(g8.get(), 12, 12, g8out.get(), 0, 0), Wasp_Err_ScalerFormats);
  // Formats nobody handles: the nearest-sample scaler's refusal.
  BitmapPtr b444 = patterned(4, 4, Wasp_Format_B4G4R4X4);
  long err = 0;
  // The error pointer keeps the helper from expecting success, since this format fails in the last
  // scaler of the chain too.
  scaled(b444.get(), 8, 8, 2, &err);
  EXPECT_EQ(err, Wasp_Err_ScalerFormats);
}

TEST(WaspBitmapScale, SameSizeAndUniformAtEveryQuality) {
  for (int32_t format : {Wasp_Format_G8, Wasp_Format_B5G6R5}) {
    BitmapPtr src = patterned(11, 7, format);
    for (int q = 0; q <= 2; ++q) {
      // Scaling to the same size must reproduce the source bit for bit, so no quality may blur or
      // shift the picture.
      BitmapPtr same = scaled(src.get(), 11, 7, q);
      EXPECT_TRUE(samePixels(same.get(), src.get())) << format << " quality " << q;
    }
    uint32_t value = format == Wasp_Format_G8 ? 77 : 0x4A69;
    BitmapPtr flat = newBitmap(50, 40, format);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) setPixel(flat.get(), x, y, value);
    for (int q = 0; q <= 2; ++q) {
      // From 50 × 40 these sizes reduce both axes, reduce just the height, reduce just the width,
      // and enlarge both.
      for (auto [w, h] : {std::pair{17, 9}, std::pair{50, 13}, std::pair{3, 40}, std::pair{120, 100}}) {
        BitmapPtr out = scaled(flat.get(), w, h, q);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(pixelAt(out.get(), x, y), value) << format << " quality " << q << " " << w << "x" << h;
      }
    }
  }
}

TEST(WaspBitmapScale, WindowsEqualTheirPartOfTheWhole) {
  for (int32_t format : {Wasp_Format_G8, Wasp_Format_B5G6R5}) {
    BitmapPtr src = patterned(21, 15, format);
    for (int q = 0; q <= 2; ++q) {
      for (auto [sw, sh] : {std::pair{63, 45}, std::pair{10, 7}}) {
        BitmapPtr whole = scaled(src.get(), sw, sh, q);
        BitmapPtr part = newBitmap(sw / 2, sh / 2, format);
        // The window starts a third across and a quarter down the scaled picture. For 63 × 45 that
        // is (21, 11) with a size of 31 × 22, well inside. Its pixels must not depend on where the
        // window begins.
        ASSERT_EQ(Wasp_Bitmap_scale(nullptr, src.get(), sw, sh, part.get(), sw / 3, sh / 4, q), 0);
        for (int y = 0; y < part->height; ++y)
          for (int x = 0; x < part->width; ++x)
            ASSERT_EQ(pixelAt(part.get(), x, y), pixelAt(whole.get(), sw / 3 + x, sh / 4 + y))
                << format << " quality " << q << " " << sw << "x" << sh;
      }
    }
  }
}

TEST(WaspBitmapScale, SubareasScaleAsTheWhole) {
  // The fixed seed gives the same boxes on every run, so a failure can be repeated.
  std::mt19937 rng(8);
  for (int32_t format : {Wasp_Format_G8, Wasp_Format_B5G6R5}) {
    BitmapPtr src = patterned(60, 40, format);
    for (int q = 0; q <= 2; ++q) {
      for (auto [sw, sh] : {std::pair{200, 130}, std::pair{23, 17}, std::pair{60, 40}}) {
        BitmapPtr whole = scaled(src.get(), sw, sh, q);
        for (int trial = 0; trial < 6; ++trial) {
          // Leaving two columns free keeps the divisor for x1 at 2 or more. The box is then at
          // least one pixel wide and x1 stays below sw; the rows work the same way.
          int32_t x0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(sw - 2));
          int32_t y0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(sh - 2));
          int32_t x1 = x0 + 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(sw - x0 - 1));
          int32_t y1 = y0 + 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(sh - y0 - 1));
          BoundingBox dbox = {x0, y0, x1, y1}, sbox;  // y-up
          // The answer must include the neighbouring source pixels that the filters read, not just
          // the area under the box. If it were too small, pixels near the box's edges would differ
          // from the whole picture.
          Wasp_Bitmap_calcScaleInputSubarea(60, 40, sw, sh, &dbox, &sbox);
          // The sub-area copied into a bitmap of its own, exactly its size.
          BitmapPtr sub = newBitmap(sbox.x1 - sbox.x0, sbox.y1 - sbox.y0, format);
          for (int r = 0; r < sub->height; ++r)
            for (int c = 0; c < sub->width; ++c)
              setPixel(sub.get(), c, r, pixelAt(src.get(), sbox.x0 + c, 40 - sbox.y1 + r));
          BitmapPtr out = newBitmap(x1 - x0, y1 - y0, format);
          // The sub-area box tells the scaler where the small bitmap lies in the 60 × 40 source,
          // so sample positions and weights come out as for the full source.
          ASSERT_EQ(Wasp_Bitmap_scaleSubarea(nullptr, 60, 40, &sbox, sub.get(), sw, sh, &dbox, out.get(), q), 0);
          for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x)
              ASSERT_EQ(pixelAt(out.get(), x, y), pixelAt(whole.get(), x0 + x, sh - y1 + y))
                  << format << " quality " << q << " " << sw << "x" << sh << " box " << dbox;
        }
      }
    }
  }
  // The whole destination box needs the whole source; a null sub-area is the whole source.
  BoundingBox all = {0, 0, 200, 130}, need;
  Wasp_Bitmap_calcScaleInputSubarea(60, 40, 200, 130, &all, &need);
  EXPECT_EQ(need, (BoundingBox{0, 0, 60, 40}));
  BitmapPtr src = patterned(60, 40, Wasp_Format_B5G6R5), out = newBitmap(200, 130, Wasp_Format_B5G6R5);
  ASSERT_EQ(Wasp_Bitmap_scaleSubarea(nullptr, 60, 40, nullptr, src.get(), 200, 130, &all, out.get(), 2), 0);
  EXPECT_TRUE(samePixels(out.get(), scaled(src.get(), 200, 130, 2).get()));
  // A sub-area smaller than what is needed stays inside its bitmap (edges repeat).
  BoundingBox tiny = {10, 10, 12, 12};
  BitmapPtr two = patterned(2, 2, Wasp_Format_B5G6R5), small = newBitmap(50, 50, Wasp_Format_B5G6R5);
  BoundingBox box = {0, 0, 50, 50};
  // The box needs about 50 × 60 / 200 = 15 source columns from the left edge, yet the bitmap holds
  // just columns 10 and 11. The calls must succeed, but no pixel values are compared.
  for (int q = 0; q <= 2; ++q)
    EXPECT_EQ(Wasp_Bitmap_scaleSubarea(nullptr, 60, 40, &tiny, two.get(), 200, 130, &box, small.get(), q), 0);
}

TEST(WaspBitmapScale, CeilLog2) {
  // The result is the smallest r with 2^r at least v, and 0 for an input of 0. So 1024 gives 10
  // and 1025 gives 11, and values above 2^31 give 32, one more than the highest bit index of the
  // type.
  const std::pair<uint32_t, int32_t> cases[] = {{0, 0}, {1, 0},     {2, 1},     {3, 2},           {4, 2},
                                                {5, 3}, {1024, 10}, {1025, 11}, {0x80000001u, 32}};
  for (auto [v, r] : cases) EXPECT_EQ(ceillog2(v), r) << v;
}

}  // namespace
