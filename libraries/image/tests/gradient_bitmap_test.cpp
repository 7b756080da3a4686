// Gradient fill bitmaps: the scanline fill of a whole bitmap for each format, kind and colour source.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/gradient_bitmap.h"
#include "wasp/bitmap.h"
#include "wasp/errors.h"

namespace {

// Runs ComplexFill_linearFill straight onto small bitmaps, with no cache or screen in between, and
// checks the raw pixels it leaves. The tests vary the pixel format, two colours against a table of
// 256, dithering and the kind of gradient, then cover a matrix without an inverse and input that
// is refused. A Bitmap makes its pixel store on construction and destroys it on leaving scope, so
// the loops can build one per case. Pixels are read with y counted upwards, while the store holds
// the top row first.
struct Bitmap {
  Wasp_Bitmap *b = nullptr;
  Bitmap(int32_t w, int32_t h, int32_t format) { EXPECT_EQ(Wasp_Bitmap_create(&b, w, h, format, 100), 0); }
  ~Bitmap() { Wasp_Bitmap_destroy(b); }
  void clear(uint8_t v) { std::memset(b->pixels, v, static_cast<size_t>(b->stride) * b->height); }
  // The bottom row is yUp 0, which is the last one stored: in a bitmap 4 high it is row 3. Only
  // the pixel's own bytes are copied into a zeroed word, so the upper bits of narrower formats
  // read as 0.
  uint32_t at(int32_t x, int32_t yUp) const {
    const uint8_t *p =
        b->pixels + static_cast<ptrdiff_t>(b->height - 1 - yUp) * b->stride + x * Pixel_getSize(b->format);
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(Pixel_getSize(b->format)));
    return v;
  }
  // Copies width times pixel size from each row and leaves out the bytes up to the stride. clear()
  // writes that padding too, so comparing whole strides could report a difference that no pixel
  // has.
  std::vector<uint8_t> rows() const {
    std::vector<uint8_t> out;
    const size_t bytes = static_cast<size_t>(b->width) * Pixel_getSize(b->format);
    for (int32_t y = 0; y < b->height; y++)
      out.insert(out.end(), b->pixels + static_cast<size_t>(y) * b->stride, b->pixels + y * b->stride + bytes);
    return out;
  }
};

// The gradient square's unit across 256 pixels in both directions, from the device origin.
constexpr Wasp_Transform k256{1024, 0, 0, 1024, 0, 0};
const uint32_t kBlackWhite[2] = {0xFF000000, 0xFFFFFFFF};

std::vector<uint32_t> greyRamp() {
  std::vector<uint32_t> r(256);
  // The multiplication repeats i in the three low bytes under full alpha: 0x80 gives 0xFF808080.
  for (uint32_t i = 0; i < 256; i++) r[i] = 0xFF000000 | i * 0x010101;
  return r;
}

TEST(GradientBitmap, BlackToWhiteRisesToFullWhiteInFormatSix) {
  const std::vector<uint32_t> ramp = greyRamp();
  const Wasp_CFill_ColourTable two{2, kBlackWhite}, table{256, ramp.data()};
  for (const Wasp_CFill_ColourTable *colours : {&two, &table}) {
    for (int dither : {0, 1}) {
      SCOPED_TRACE(testing::Message() << colours->count << " colours, dither " << dither);
      Bitmap bm(256, 4, Wasp_Format_B5G6R5);
      ASSERT_EQ(ComplexFill_linearFill(bm.b, Wasp_Point{0, 0}, colours, 1, dither, 0, &k256), 0);
      for (int y = 0; y < 4; y++) {
        EXPECT_EQ(bm.at(0, y), 0x0000u);
        EXPECT_EQ(bm.at(255, y), 0xFFFFu);
      }
      // Plain fills rise pixel by pixel; dithered ones rise over each period of the dither.
      const int span = dither ? 32 : 1;
      // Starts below any possible mean, so a first window of pure black still passes.
      double previous = -1;
      for (int x = 0; x + span <= 256; x += span) {
        double sum = 0;
        for (int i = 0; i < span; i++) sum += bm.at(x + i, 0) >> 11;  // red
        EXPECT_GE(sum / span, previous) << "at " << x;
        previous = sum / span;
      }
    }
  }
}

TEST(GradientBitmap, TwoColoursGoIntoEachLayoutInItsChannelOrder) {
  const uint32_t redBlue[2] = {0xFF0000FF, 0xFFFF0000};  // red, then blue (red in the lowest byte)
  const Wasp_CFill_ColourTable two{2, redBlue};
  const struct {
    int32_t format;
    uint32_t red, blue;
  } cases[] = {{Wasp_Format_B5G6R5, 0xF800, 0x001F},
               {Wasp_Format_B5G6R5Alt, 0xF800, 0x001F},
               {Wasp_Format_R5G5B5X1, 0x001F, 0x7C00},
               {Wasp_Format_B5G5R5X1, 0x7C00, 0x001F}};
  for (const auto &c : cases) {
    for (int dither : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << " dither " << dither);
      Bitmap bm(256, 2, c.format);
      // Leaves 0x5A5A in the 16-bit pixels, which is none of the expected values, so a match must
      // come from the fill.
      bm.clear(0x5A);
      ASSERT_EQ(ComplexFill_linearFill(bm.b, Wasp_Point{0, 0}, &two, 1, dither, 0, &k256), 0);
      EXPECT_EQ(bm.at(0, 0), c.red);
      EXPECT_EQ(bm.at(255, 1), c.blue);
    }
  }
  // The gradient ends after 256 pixels, so a width of 260 leaves four pixels beyond it. Only alpha
  // reaches this format: the first colour is white with alpha 0 and reads as 0. Halfway is 127.5,
  // hence the tolerance of 1.
  Bitmap alpha(260, 1, Wasp_Format_G8);
  const uint32_t fade[2] = {0x00FFFFFF, 0xFF000000};
  const Wasp_CFill_ColourTable alphas{2, fade};
  ASSERT_EQ(ComplexFill_linearFill(alpha.b, Wasp_Point{0, 0}, &alphas, 1, 0, 0, &k256), 0);
  EXPECT_EQ(alpha.at(0, 0), 0u);
  EXPECT_NEAR(alpha.at(128, 0), 128u, 1);
  EXPECT_GE(alpha.at(255, 0), 254u);
  EXPECT_EQ(alpha.at(259, 0), 255u) << "past the end: the second alpha itself";
}

TEST(GradientBitmap, EveryFormatKindAndSourceWritesEveryPixel) {
  const std::vector<uint32_t> ramp = greyRamp();
  const Wasp_CFill_ColourTable two{2, kBlackWhite}, table{256, ramp.data()};
  // A turned, off-centre gradient that leaves the square on some pixels.
  const Wasp_Transform t{300, -200, 150, 500, 17, -9};
  for (int32_t format :
       {Wasp_Format_G8, Wasp_Format_B5G6R5Alt, Wasp_Format_R5G5B5X1, Wasp_Format_B5G5R5X1, Wasp_Format_B5G6R5}) {
    // Kind 0 sets the fourth argument of the fill, kind 1 the sixth, and kind 2 neither.
    for (int kind = 0; kind < 3; kind++) {
      for (const Wasp_CFill_ColourTable *colours : {&two, &table}) {
        for (int dither : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "format " << format << " kind " << kind << " colours " << colours->count
                                          << " dither " << dither);
          Bitmap a(37, 45, format), b(37, 45, format);
          // The two bitmaps start with opposite bits. Any bit the fill leaves alone, spare bits
          // included, stays different and breaks the comparison of rows.
          a.clear(0x00);
          b.clear(0xFF);
          for (Bitmap *bm : {&a, &b})
            ASSERT_EQ(ComplexFill_linearFill(bm->b, Wasp_Point{-3, 11}, colours, kind == 0, dither, kind == 1, &t), 0);
          EXPECT_EQ(a.rows(), b.rows()) << "a pixel kept what the bitmap held before";
        }
      }
    }
  }
}

TEST(GradientBitmap, ATransformWithoutInverseFillsWithTheFirstColour) {
  const uint32_t redBlue[2] = {0xFF0000FF, 0xFFFF0000};
  const Wasp_CFill_ColourTable two{2, redBlue};
  // Only entry 0 is red. Reading any other entry would give blue, 0x001F, instead of the expected
  // 0xF800.
  std::vector<uint32_t> ramp(256, 0xFFFF0000);
  ramp[0] = 0xFF0000FF;
  const Wasp_CFill_ColourTable table{256, ramp.data()};
  const Wasp_Transform flat{1024, 0, 0, 0, 0, 0};  // a rectangle of no height
  for (int kind = 0; kind < 3; kind++) {
    for (const Wasp_CFill_ColourTable *colours : {&two, &table}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " colours " << colours->count);
      Bitmap bm(40, 40, Wasp_Format_B5G6R5);
      ASSERT_EQ(ComplexFill_linearFill(bm.b, Wasp_Point{5, 5}, colours, kind == 0, 0, kind == 1, &flat), 0);
      for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++) ASSERT_EQ(bm.at(x, y), 0xF800u) << x << "," << y;
    }
  }
}

TEST(GradientBitmap, UnsupportedTablesAndFormatsAreRefused) {
  // The array really holds three entries, so the refusal is about the count. An unsupported format
  // has an error code of its own, apart from the 8 for bad arguments.
  const uint32_t three[3] = {0, 0, 0};
  const Wasp_CFill_ColourTable bad{3, three}, two{2, kBlackWhite};
  Bitmap bm(8, 8, Wasp_Format_B5G6R5);
  EXPECT_EQ(ComplexFill_linearFill(bm.b, Wasp_Point{0, 0}, &bad, 1, 0, 0, &k256), 8);
  EXPECT_EQ(ComplexFill_linearFill(nullptr, Wasp_Point{0, 0}, &two, 1, 0, 0, &k256), 8);
  for (int32_t format : {Wasp_Format_B4G4R4X4, Wasp_Format_R8G8B8X8, Wasp_Format_B5G5R5A1}) {
    Bitmap other(8, 8, format);
    EXPECT_EQ(ComplexFill_linearFill(other.b, Wasp_Point{0, 0}, &two, 1, 0, 0, &k256), Wasp_Err_BadPixelFormat)
        << format;
  }
}

}  // namespace
