// Pixel and format conversion: the decoder converters and their lookups, whole-bitmap conversion, the PDF
// block conversion and the dither tables.
#include "wasp/pixel.h"
#include "bitmap_test_support.h"
#include "dither_matrix.h"
#include "wasp/errors.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

using namespace wasp_test;

// Checks pixel conversion from single values up to whole bitmaps, and the dither tables. The
// converters are reached by descriptor lookup, by direct row calls and through the block
// functions, which step rows by their strides. Whole-bitmap conversion is tried for the format
// pairs from 0 to 10 and then on chosen pixels, transparency and sub-area views. Expected values
// are literals or are computed in the test from the bit layout, so the library's tables are not
// used to check themselves.
TEST(WaspPixelConverters, LookupsByDestinationFormat) {
  // The range goes past both ends of the accepted formats, so out-of-range values are seen to give
  // null too.
  for (int32_t f = -1; f <= 11; ++f) {
    const Wasp_Pixel_ConvRgb *rgb = Wasp_Pixel_getConvRgb(nullptr, f);
    const Wasp_Pixel_ConvRgbx *rgbx = Wasp_Pixel_getConvRgbx(nullptr, f);
    const Wasp_Pixel_ConvAlpha *rgba = Wasp_Pixel_getConvRgba(nullptr, f, 1);
    const Wasp_Pixel_ConvAlpha *bgra = Wasp_Pixel_getConvBgra(nullptr, f, 1);
    bool known = f == 2 || f == 3 || f == 4 || f == 6 || f == 9;
    EXPECT_EQ(rgb != nullptr, known) << f;
    EXPECT_EQ(rgbx != nullptr, known) << f;
    EXPECT_EQ(rgba != nullptr, known) << f;
    EXPECT_EQ(bgra != nullptr, f == 3 || f == 6) << f;
    // The last argument has to match as well: with 1 the lookups above succeed, while 0 here and 2
    // below give null whatever f is.
    EXPECT_EQ(Wasp_Pixel_getConvRgba(nullptr, f, 0), nullptr);
    EXPECT_EQ(Wasp_Pixel_getConvBgra(nullptr, f, 2), nullptr);
  }
  // Formats 3 and 6 share one layout and therefore one descriptor.
  EXPECT_EQ(Wasp_Pixel_getConvRgb(nullptr, 3), &conv_rgb_b5g6r5);
  EXPECT_EQ(Wasp_Pixel_getConvRgb(nullptr, 2), &conv_rgb_b4g4r4x4);
  EXPECT_EQ(Wasp_Pixel_getConvRgbx(nullptr, 4), &conv_rgbx_r5g5b5x1);
  EXPECT_EQ(Wasp_Pixel_getConvRgba(nullptr, 9, 1), &conv_rgba_r8g8b8x8_g8);
}

TEST(WaspPixelConverters, ValuesOfEachDestination) {
  struct Case {
    const Wasp_Pixel_ConvRgb *conv;
    uint32_t rgb;
    int32_t format, pixel;
  };
  // The input has red in its low byte, so 0x0000FF becomes 0xF800 in 565. Low bits are cut, not
  // rounded: 0x070307 holds the largest channel values that still become 0. The top byte is
  // dropped, as 0xAB123456 shows.
  const Case cases[] = {
      {&conv_rgb_b5g6r5, 0xFFFFFF, 6, 0xFFFF},   {&conv_rgb_r5g5b5x1, 0xFFFFFF, 4, 0x7FFF},
      {&conv_rgb_b4g4r4x4, 0xFFFFFF, 2, 0x0FFF}, {&conv_rgb_r8g8b8x8, 0xFFFFFF, 9, 0xFFFFFF},
      {&conv_rgb_b5g6r5, 0x0000FF, 6, 0xF800},   {&conv_rgb_b5g6r5, 0x00FF00, 6, 0x07E0},
      {&conv_rgb_b5g6r5, 0xFF0000, 6, 0x001F},   {&conv_rgb_r5g5b5x1, 0x0000F8, 4, 0x001F},
      {&conv_rgb_r5g5b5x1, 0xF80000, 4, 0x7C00}, {&conv_rgb_b4g4r4x4, 0x0000F0, 2, 0x0F00},
      {&conv_rgb_b5g6r5, 0x070307, 6, 0x0000},   {&conv_rgb_r8g8b8x8, 0xAB123456, 9, 0x123456},
  };
  for (const Case &c : cases) {
    // Both fields start at -1 so that one left unwritten shows up.
    Wasp_Pixel_Value v = {-1, -1};
    Wasp_Pixel_convertValueRgb(c.conv, c.rgb, &v);
    EXPECT_EQ(v.format, c.format);
    EXPECT_EQ(v.pixel, c.pixel) << std::hex << c.rgb;
  }
}

TEST(WaspPixelConverters, RowsOfEachKindAndBothPaths) {
  std::mt19937 rng(11);
  struct Case {
    const char *name;
    int sourceBytes, destinationBytes;
    // Exactly one of row and alphaRow is set in a case, and the loop picks the call by testing
    // row.
    Wasp_Pixel_RowConverter row;
    Wasp_Pixel_AlphaRowConverter alphaRow;
    bool bgr;
  };
  const Case cases[] = {
      {"rgb 565", 3, 2, Wasp_Pixel_convertRowRgb_b5g6r5, nullptr, false},
      {"rgb 555", 3, 2, Wasp_Pixel_convertRowRgb_r5g5b5x1, nullptr, false},
      {"rgb 444", 3, 2, Wasp_Pixel_convertRowRgb_b4g4r4x4, nullptr, false},
      {"rgb 8888", 3, 4, Wasp_Pixel_convertRowRgb_r8g8b8x8, nullptr, false},
      {"rgbx 565", 4, 2, Wasp_Pixel_convertRowRgbx_b5g6r5, nullptr, false},
      {"rgbx 555", 4, 2, Wasp_Pixel_convertRowRgbx_r5g5b5x1, nullptr, false},
      {"rgbx 444", 4, 2, Wasp_Pixel_convertRowRgbx_b4g4r4x4, nullptr, false},
      {"rgbx 8888", 4, 4, Wasp_Pixel_convertRowRgbx_r8g8b8x8, nullptr, false},
      {"rgba 565", 4, 2, nullptr, Wasp_Pixel_convertRowRgba_b5g6r5_g8, false},
      {"rgba 555", 4, 2, nullptr, Wasp_Pixel_convertRowRgba_r5g5b5x1_g8, false},
      {"rgba 444", 4, 2, nullptr, Wasp_Pixel_convertRowRgba_b4g4r4x4_g8, false},
      {"rgba 8888", 4, 4, nullptr, Wasp_Pixel_convertRowRgba_r8g8b8x8_g8, false},
      {"bgra 565", 4, 2, nullptr, Wasp_Pixel_convertRowBgra_b5g6r5_g8, true},
  };
  // A plain one-pixel model of the conversion, chosen by the case name, so renaming a case can
  // change what is expected. Only rgbx 8888 keeps the source's fourth byte; rgba 8888 falls
  // through to the last line, where it is 0.
  auto expectedPixel = [](const Case &c, const uint8_t *s) -> uint32_t {
    uint32_t r = c.bgr ? s[2] : s[0], g = s[1], b = c.bgr ? s[0] : s[2];
    std::string n = c.name;
    if (n == "rgbx 8888") return s[0] | s[1] << 8 | s[2] << 16 | uint32_t{s[3]} << 24;
    if (n.find("565") != std::string::npos) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    if (n.find("555") != std::string::npos) return r >> 3 | (g >> 3) << 5 | (b >> 3) << 10;
    if (n.find("444") != std::string::npos) return (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    return r | g << 8 | b << 16;
  };
  for (const Case &c : cases) {
    // Lengths on both sides of eight and beyond sixteen give rows with and without pixels left
    // over from groups of eight, and 0 must write nothing.
    for (int n : {0, 1, 7, 8, 9, 17, 64}) {
      // The extra byte keeps the vectors non-empty for n = 0; in dst it is also the guard checked
      // after the row.
      std::vector<uint8_t> src(static_cast<size_t>(n * c.sourceBytes) + 1);
      for (uint8_t &b : src) b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> dst(static_cast<size_t>(n * c.destinationBytes) + 1, 0xEE),
          alpha(static_cast<size_t>(n) + 1, 0xEE);
      if (c.row)
        c.row(src.data(), n, dst.data());
      else
        c.alphaRow(src.data(), n, dst.data(), alpha.data());
      for (int i = 0; i < n; ++i) {
        // Put together byte by byte from the lowest, so the check does not depend on the host's
        // byte order or on alignment.
        uint32_t got = 0;
        for (int k = 0; k < c.destinationBytes; ++k)
          got |= uint32_t{dst[static_cast<size_t>(i * c.destinationBytes + k)]} << (8 * k);
        ASSERT_EQ(got, expectedPixel(c, &src[static_cast<size_t>(i * c.sourceBytes)]))
            << c.name << " pixel " << i << " of " << n;
        if (c.alphaRow) {
          ASSERT_EQ(alpha[static_cast<size_t>(i)], src[static_cast<size_t>(i * c.sourceBytes + 3)]) << c.name;
        }
      }
      EXPECT_EQ(dst.back(), 0xEE) << c.name << ": nothing past the row";
      // In place, where the converter falls back to one pixel at a time.
      std::vector<uint8_t> same(std::max(src.size(), dst.size()) + 8);
      std::copy(src.begin(), src.end(), same.begin());
      if (c.row)
        c.row(same.data(), n, same.data());
      else
        c.alphaRow(same.data(), n, same.data(), alpha.data());
      // The last byte of dst is the guard and no part of the row, so it is left out.
      EXPECT_TRUE(std::equal(dst.begin(), dst.end() - 1, same.begin())) << c.name << " in place, " << n;
    }
  }
}

TEST(WaspPixelConverters, FourthBytesAndAlpha) {
  const uint8_t px[8] = {1, 2, 3, 0xAB, 4, 5, 6, 0xAB};
  uint8_t out[8], alpha[2];
  Wasp_Pixel_convertRowRgbx_r8g8b8x8(px, 2, out);
  EXPECT_EQ(out[3], 0xAB) << "RGBX copies the fourth byte";
  Wasp_Pixel_convertRowRgba_r8g8b8x8_g8(px, 2, out, alpha);
  // out still holds 0xAB here from the RGBX call, so a 0 proves that the byte is written and not
  // just skipped.
  EXPECT_EQ(out[3], 0) << "RGBA does not";
  EXPECT_EQ(out[7], 0);
  EXPECT_EQ(alpha[0], 0xAB);
  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  Wasp_Pixel_convertRowRgb_r8g8b8x8(rgb, 2, out);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[6], 6);
}

TEST(WaspPixelConverters, BlocksStepByTheirStrides) {
  // A colour table: one row converted twice with a zero source stride.
  const uint8_t rgb[6] = {255, 0, 0, 0, 0, 255};
  uint8_t dst[16] = {};
  // With the source stride at 0 the second row reads the same red and blue pixels, and the
  // destination stride puts them at byte 8.
  Wasp_Pixel_convertBlockRgb(&conv_rgb_b5g6r5, rgb, 0, 2, 2, dst, 8);
  EXPECT_EQ(dst[0] | dst[1] << 8, 0xF800);
  EXPECT_EQ(dst[8] | dst[9] << 8, 0xF800);
  EXPECT_EQ(dst[10] | dst[11] << 8, 0x001F);
  const uint8_t rgba[16] = {255, 255, 255, 7, 0, 0, 0, 8, 10, 20, 30, 9, 0, 0, 0, 0};
  uint8_t colour[16] = {}, alpha[8] = {};
  // Colour and alpha have strides of their own: the second row starts at colour[8] and at
  // alpha[4], where 9 is expected.
  Wasp_Pixel_convertBlockRgba(&conv_rgba_b5g6r5_g8, rgba, 8, 2, 2, colour, 8, alpha, 4);
  EXPECT_EQ(colour[0] | colour[1] << 8, 0xFFFF);
  EXPECT_EQ(alpha[0], 7);
  EXPECT_EQ(alpha[1], 8);
  EXPECT_EQ(alpha[4], 9);
  const uint8_t bgra[8] = {255, 0, 0, 5, 0, 0, 255, 6};
  Wasp_Pixel_convertBlockBgra(&conv_bgra_b5g6r5_g8, bgra, 8, 2, 1, colour, 8, alpha, 4);
  EXPECT_EQ(colour[0] | colour[1] << 8, 0x001F) << "blue first in memory";
  EXPECT_EQ(colour[2] | colour[3] << 8, 0xF800);
  uint8_t rgbxOut[8];
  const uint8_t rgbx[8] = {0, 0, 255, 1, 255, 0, 0, 1};
  Wasp_Pixel_convertBlockRgbx(&conv_rgbx_b5g6r5, rgbx, 8, 2, 1, rgbxOut, 8);
  EXPECT_EQ(rgbxOut[0] | rgbxOut[1] << 8, 0x001F);
}

TEST(WaspConvertFormat, EveryPairEitherConvertsOrRefuses) {
  // Lists the supported pairs of different formats; equal formats are accepted separately below.
  std::map<std::pair<int, int>, bool> supported;
  for (int s : {3, 6}) {
    supported[{s, 1}] = supported[{s, 2}] = supported[{s, 3}] = supported[{s, 6}] = supported[{s, 9}] = true;
  }
  supported[{5, 1}] = supported[{9, 6}] = supported[{10, 6}] = true;
  for (int s = 0; s < 11; ++s) {
    for (int f = 0; f < 11; ++f) {
      // Format 0 is tested on a bitmap built as format 1 and relabelled afterwards; for the others
      // the assignment changes nothing.
      BitmapPtr src = patterned(3, 2, s == 0 ? 1 : s);
      src->format = s;
      // A non-null start value, never dereferenced, shows that a refused conversion sets the
      // result to null.
      Wasp_Bitmap *out = reinterpret_cast<Wasp_Bitmap *>(1);
      bool ok = s == f || supported.count({s, f}) > 0;
      long err = Wasp_Bitmap_convertFormat(src.get(), f, &out, nullptr);
      EXPECT_EQ(err, ok ? 0 : Wasp_Err_ConvertFormats) << s << " to " << f;
      if (err == 0) {
        BitmapPtr o(out);
        EXPECT_EQ(o->width, 3);
        // Between 3 and 6 the result keeps the source's format, so asking for 6 from a bitmap of
        // format 3 gives format 3.
        EXPECT_EQ(o->format, (s == 3 || s == 6) && (f == 3 || f == 6) ? s : f) << s << " to " << f;
      } else {
        EXPECT_EQ(out, nullptr);
      }
    }
  }
}

TEST(WaspConvertFormat, WideningKeepsFullScale) {
  struct Case {
    int32_t from, to;
    uint32_t pixel, expected;
  };
  // Widening repeats the top bits below the field. 0x0841 has red 1, green 2 and blue 1; 1 << 3
  // and 2 << 2 are both 8, giving 0x080808. From 10 to 6 green gains a bit: 15 becomes 30, so
  // 0x01E0 turns into 0x03C0, while 31 becomes 63.
  const Case cases[] = {
      {6, 9, 0xFFFF, 0xFFFFFF},  // replicated top bits: 255, 255, 255
      {6, 9, 0xF800, 0x0000FF}, {6, 9, 0x0841, 0x080808}, {6, 9, 0x0000, 0},          {6, 2, 0xFFFF, 0x0FFF},
      {6, 2, 0xF81F, 0x0F0F},   {9, 6, 0xFFFFFF, 0xFFFF}, {9, 6, 0xFF0000FF, 0xF800},  // the fourth byte is ignored
      {10, 6, 0x7FFF, 0xFFFF},  {10, 6, 0x03E0, 0x07E0},  {10, 6, 0x01E0, 0x03C0},    {6, 1, 0xFFFF, 255},
      {6, 1, 0x0000, 0},        {5, 1, 0x7FFF, 255},
  };
  for (const Case &c : cases) {
    BitmapPtr src = newBitmap(1, 1, c.from);
    setPixel(src.get(), 0, 0, c.pixel);
    Wasp_Bitmap *out = nullptr;
    ASSERT_EQ(Wasp_Bitmap_convertFormat(src.get(), c.to, &out, nullptr), 0);
    BitmapPtr o(out);
    EXPECT_EQ(pixelAt(o.get(), 0, 0), c.expected) << c.from << " to " << c.to << " of " << std::hex << c.pixel;
  }
}

TEST(WaspConvertFormat, TransparencyGivesAnAlphaPlaneOnlyWhenThere) {
  BitmapPtr opaque = newBitmap(3, 2, Wasp_Format_B5G5R5A1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) setPixel(opaque.get(), x, y, 0x7FFF);
  // alpha starts non-null, so the null expected below must have been stored by the call.
  Wasp_Bitmap *out = nullptr, *alpha = reinterpret_cast<Wasp_Bitmap *>(1);
  ASSERT_EQ(Wasp_Bitmap_convertFormat(opaque.get(), 6, &out, &alpha), 0);
  BitmapPtr o1(out);
  EXPECT_EQ(alpha, nullptr);
  // In this format a set top bit marks the pixel as transparent; 0x7FFF, with it clear, is opaque
  // white.
  setPixel(opaque.get(), 1, 1, 0x8000);
  // out can be reused because o1 already owns the first result.
  ASSERT_EQ(Wasp_Bitmap_convertFormat(opaque.get(), 6, &out, &alpha), 0);
  BitmapPtr o2(out), a2(alpha);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->format, 1);
  EXPECT_EQ(pixelAt(o2.get(), 1, 1), 0u);
  EXPECT_EQ(pixelAt(alpha, 1, 1), 0u);
  EXPECT_EQ(pixelAt(alpha, 0, 0), 255u);
  EXPECT_EQ(pixelAt(alpha, 2, 1), 255u);
  // Without a place for the alpha plane the conversion still succeeds, even though a pixel is
  // transparent.
  ASSERT_EQ(Wasp_Bitmap_convertFormat(opaque.get(), 6, &out, nullptr), 0);
  Wasp_Bitmap_destroy(out);
}

TEST(WaspConvertFormat, GreyPlanesOfWiderStridesStayInTheirRows) {
  // A sub-area view's stride is its parent's: the grey rows are the view's width, at the grey stride.
  BitmapPtr parent = patterned(40, 6, Wasp_Format_B5G6R5);
  // A shallow copy shares the parent's pixels, so ownership is cleared and parent has to outlive
  // the view. The new start is five pixels of two bytes into the row.
  Wasp_Bitmap view = *parent;
  view.ownsPixels = 0;
  view.width = 3;
  view.pixels = parent->pixels + 2 * 5;
  Wasp_Bitmap *out = nullptr;
  ASSERT_EQ(Wasp_Bitmap_convertFormat(&view, Wasp_Format_G8, &out, nullptr), 0);
  BitmapPtr grey(out);
  EXPECT_EQ(grey->width, 3);
  // Three grey bytes rounded up to four, unrelated to the far wider stride of the parent.
  EXPECT_EQ(grey->stride, 4);
  std::vector<uint8_t> padded(static_cast<size_t>(32 * 6), 0x5A);
  // The three weights add up to 65536, which is 1.0 in 16.16, so white keeps its full 255. Only
  // the first 3 of every 32 bytes may lose the 0x5A filling.
  Wasp_Bitmap_convert_b5g6r5_to_g8(parent->pixels, parent->stride, padded.data(), 32, 3, 6, 19595, 38470, 7471);
  for (int y = 0; y < 6; ++y)
    for (int x = 3; x < 32; ++x) ASSERT_EQ(padded[static_cast<size_t>(y * 32 + x)], 0x5A) << "beyond the width";
  uint8_t white[2] = {0xFF, 0x7F}, g = 0;
  Wasp_Bitmap_convert_b5g5r5x1_to_g8(white, 2, &g, 1, 1, 1, 19595, 38470, 7471);
  EXPECT_EQ(g, 255);
}

TEST(WaspPixelBlock, B5g6r5RowsToPackedRgb) {
  // Little-endian pixels: white and red in the first row, green and blue in the second.
  const uint8_t src[8] = {0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00};
  uint8_t dst[24] = {};
  // Each row fills 6 bytes of a 12-byte stride, so green starts at dst[12] and the blue byte of
  // the last pixel is dst[17].
  Wasp_Pixel_convertBlock_b5g6r5_r8g8b8(src, dst, 4, 2, 2, 12);
  const uint8_t expected[] = {255, 255, 255, 255, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), dst));
  EXPECT_EQ(dst[12], 0);
  EXPECT_EQ(dst[13], 255);
  EXPECT_EQ(dst[17], 255);
  EXPECT_EQ(pixblock_565_888_lut5[31], 255);
  EXPECT_EQ(pixblock_565_888_lut6[63], 255);
  // 16 << 3 | 16 >> 2 = 128 + 4 = 132: the top bits are repeated so that 31 reaches 255.
  EXPECT_EQ(pixblock_565_888_lut5[16], 132);
  EXPECT_EQ(pixblock_565_888_lut6[1], 4);
}

TEST(WaspDither, MatrixAndItsFivePackings) {
  const int row0[32] = {2,  31, 15, 7,  13, 23, 26, 0, 17, 11, 21, 6, 30, 15, 3,  25,
                        22, 6,  12, 16, 29, 8,  18, 0, 28, 12, 22, 9, 26, 5,  23, 17};
  const int col0[32] = {2, 24, 7,  27, 12, 20, 15, 1,  24, 6,  27, 17, 9, 31, 2,  19,
                        9, 25, 16, 10, 29, 2,  20, 14, 6,  25, 22, 14, 3, 18, 29, 14};
  int counts[32] = {};
  for (int y = 0; y < 32; ++y) {
    // Here y runs along the columns of row 0; in the next check it runs down column 0.
    EXPECT_EQ(Wasp_DitherMatrix[0][y], row0[y]);
    EXPECT_EQ(Wasp_DitherMatrix[y][0], col0[y]);
    for (int x = 0; x < 32; ++x) ++counts[Wasp_DitherMatrix[y][x]];
  }
  for (int v = 0; v < 32; ++v) {
    // 1024 cells over 32 values average 32 each, and each value may stray from that by at most 3.
    EXPECT_GE(counts[v], 29) << v;
    EXPECT_LE(counts[v], 35) << v;
  }
  for (int i = 0; i < 1024; ++i) {
    // The tables are the matrix row by row. For its first value, 2, the 565 entry is 1 | 2 << 10 |
    // 1 << 21 = 0x200801. As m is at most 31, the three fields of an entry cannot run into each
    // other.
    uint32_t m = Wasp_DitherMatrix[i / 32][i % 32];
    EXPECT_EQ(Wasp_DitherTable_b5g6r5[i], (m >> 1) | m << 10 | (m >> 1) << 21);
    EXPECT_EQ(big_dither[i], Wasp_DitherTable_b5g6r5[i]);
    EXPECT_EQ(Scaler_b5g6r5_ditherTable[i], Wasp_DitherTable_b5g6r5[i]);
    EXPECT_EQ(Wasp_DitherTable_r5g5b5x1[i], (m >> 1) | (m >> 1) << 10 | (m >> 1) << 21);
    EXPECT_EQ(Scaler_b4g4r4x4_ditherTable[i], m | m << 11 | m << 22);
  }
  // These getters must return the table itself, so addresses are compared; only
  // Wasp_getDitherTable_b5g6r5 is checked by value, at entry 33, which is row 1, column 1.
  EXPECT_EQ(Wasp_Table_getDither_b5g6r5(), Wasp_DitherTable_b5g6r5.data());
  EXPECT_EQ(Wasp_Table_getDither_r5g5b5x1(), Wasp_DitherTable_r5g5b5x1.data());
  EXPECT_EQ(Wasp_getDitherTable_b5g6r5()[33], Wasp_DitherTable_b5g6r5[33]);
  EXPECT_EQ(Scaler_b5g6r5_getDitherTable(), Scaler_b5g6r5_ditherTable.data());
  EXPECT_EQ(Scaler_b4g4r4x4_getDitherTable(), Scaler_b4g4r4x4_ditherTable.data());
}

}  // namespace
