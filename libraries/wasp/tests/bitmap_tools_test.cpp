// In-place sub-sampling, colour transforms and the BMP writer (read back by Python).
#include "wasp/bitmap_tools.h"
#include "bitmap_test_support.h"
#include "file_test_support.h"
#include "wasp/errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

using namespace wasp_test;

TEST(WaspSubSample, AveragesBlocksAndTheirRemainders) {
  // 5 × 3 grey by 2: full blocks of 4, a right column of 2, a bottom row of 2, the corner alone.
  BitmapPtr g = newBitmap(5, 3, Wasp_Format_G8);
  const uint8_t values[3][5] = {{10, 20, 30, 40, 50}, {11, 21, 31, 41, 51}, {100, 101, 200, 203, 7}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) setPixel(g.get(), x, y, values[y][x]);
  // The result stays in the same buffer with the same stride: reduced columns are packed to the
  // left, but reduced row y stays at stored row 2 × y. The lambda below therefore doubles the row.
  Wasp_Bitmap_SubSampleInPlace_8_By2(g->pixels, g->stride, 5, 3);
  const int32_t s = g->stride;
  auto at = [&](int x, int y) { return g->pixels[y * 2 * s + x]; };
  // Half the divisor is added before dividing, so averages round to nearest: (62 + 2) / 4 = 16.
  // Partial blocks divide by the pixels they really have, 2 at an edge and 1 at the corner.
  EXPECT_EQ(at(0, 0), (10 + 20 + 11 + 21 + 2) / 4);
  EXPECT_EQ(at(1, 0), (30 + 40 + 31 + 41 + 2) / 4);
  EXPECT_EQ(at(2, 0), (50 + 51 + 1) / 2);
  EXPECT_EQ(at(0, 1), (100 + 101 + 1) / 2);
  EXPECT_EQ(at(1, 1), (200 + 203 + 1) / 2);
  EXPECT_EQ(at(2, 1), 7);

  struct Case {
    uint32_t a, b, c, d, expected;
  };
  // Each channel is averaged on its own. With two white and two black pixels, red gives (31 + 31 +
  // 2) / 4 = 16 and green (63 + 63 + 2) / 4 = 32. A single red pixel gives (31 + 2) / 4 = 8.
  for (Case c : {Case{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                 Case{0xFFFF, 0xFFFF, 0, 0, 16u << 11 | 32u << 5 | 16u},  // halves round up
                 Case{0xF800, 0, 0, 0, 8u << 11}}) {
    BitmapPtr p = newBitmap(2, 2, Wasp_Format_B5G6R5);
    setPixel(p.get(), 0, 0, c.a);
    setPixel(p.get(), 1, 0, c.b);
    setPixel(p.get(), 0, 1, c.c);
    setPixel(p.get(), 1, 1, c.d);
    // The factor is an exponent: 1 means blocks of 2 × 2, and the loop below pairs 2 with By4 and
    // 3 with By8.
    Wasp_Bitmap_SubSampleInPlace_565_ByFactor(1, p->pixels, p->stride, 2, 2);
    EXPECT_EQ(pixelAt(p.get(), 0, 0), c.expected);
  }
  // By 4 and by 8 over a uniform buffer leave the uniform value; n = 0 changes nothing.
  for (int n : {2, 3}) {
    // 19 × 11 leaves a remainder of 3 in both directions for blocks of 4 and of 8, so the edge and
    // corner blocks are covered too. A wrong divisor there would change the uniform value.
    BitmapPtr u = newBitmap(19, 11, Wasp_Format_B5G6R5);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 19; ++x) setPixel(u.get(), x, y, 0x1234);
    if (n == 2)
      Wasp_Bitmap_SubSampleInPlace_565_By4(u->pixels, u->stride, 19, 11);
    else
      Wasp_Bitmap_SubSampleInPlace_565_By8(u->pixels, u->stride, 19, 11);
    int f = 1 << n;
    for (int by = 0; by * f < 11; ++by)
      for (int bx = 0; bx * f < 19; ++bx) EXPECT_EQ(pixelAt(u.get(), bx, by * f), 0x1234u);
  }
  BitmapPtr keep = patterned(4, 4, Wasp_Format_G8), ref = patterned(4, 4, Wasp_Format_G8);
  Wasp_Bitmap_SubSampleInPlace_8_ByFactor(0, keep->pixels, keep->stride, 4, 4);
  EXPECT_TRUE(samePixels(keep.get(), ref.get()));
  // These two calls check no values. They run the fixed variants on an image of exactly one block
  // and on one smaller than a block.
  Wasp_Bitmap_SubSampleInPlace_8_By4(keep->pixels, keep->stride, 4, 4);
  Wasp_Bitmap_SubSampleInPlace_8_By8(keep->pixels, keep->stride, 4, 4);
}

TEST(WaspColTrans, TablesOfBothPaths) {
  // The first four numbers are multipliers in which 65536 is 1, and the last four are offsets in
  // units of 1/256. This set therefore changes nothing in either format.
  const Wasp_ColTrans identity = {65536, 65536, 65536, 65536, 0, 0, 0, 0};
  BitmapPtr src = patterned(9, 4, Wasp_Format_B5G6R5), dst = newBitmap(9, 4, Wasp_Format_B5G6R5);
  Wasp_Bitmap_applyColTrans(dst.get(), src.get(), &identity);
  EXPECT_TRUE(samePixels(dst.get(), src.get()));
  BitmapPtr gsrc = patterned(9, 4, Wasp_Format_G8), gdst = newBitmap(9, 4, Wasp_Format_G8);
  Wasp_Bitmap_applyColTrans(gdst.get(), gsrc.get(), &identity);
  EXPECT_TRUE(samePixels(gdst.get(), gsrc.get()));

  // 25600 is an offset of 100, and the grey path uses this last one. The value 1 becomes 101 and
  // 200 is clipped to 255, while 0 is exempt and stays 0.
  const Wasp_ColTrans lift = {65536, 65536, 65536, 65536, 0, 0, 0, 25600};
  BitmapPtr a = newBitmap(3, 1, Wasp_Format_G8), b = newBitmap(3, 1, Wasp_Format_G8);
  setPixel(a.get(), 0, 0, 0);
  setPixel(a.get(), 1, 0, 1);
  setPixel(a.get(), 2, 0, 200);
  Wasp_Bitmap_applyColTrans(b.get(), a.get(), &lift);
  EXPECT_EQ(pixelAt(b.get(), 0, 0), 0u) << "transparent stays transparent";
  EXPECT_EQ(pixelAt(b.get(), 1, 0), 101u);
  EXPECT_EQ(pixelAt(b.get(), 2, 0), 255u);

  // Halve red, darken green by a quarter of the range, raise blue by an eighth; negative values clip to 0.
  const Wasp_ColTrans mix = {32768, 65536, 65536, 65536, 0, -64 * 256, 32 * 256, 0};
  BitmapPtr c = newBitmap(2, 1, Wasp_Format_B5G6R5), d = newBitmap(2, 1, Wasp_Format_B5G6R5);
  setPixel(c.get(), 0, 0, 0xFFFF);
  setPixel(c.get(), 1, 0, 0x0000);
  // White widens to 255 in each channel. Red becomes 127, or 15 in 5 bits; green becomes 191, or
  // 47 in 6 bits; blue is clipped at 255, or 31. For black, green would be -64 and clips to 0, and
  // blue becomes 32, or 4 in 5 bits.
  Wasp_Bitmap_applyColTrans(d.get(), c.get(), &mix);
  uint32_t p = pixelAt(d.get(), 0, 0);
  EXPECT_EQ(p >> 11, 15u);
  EXPECT_EQ((p >> 5) & 63, 47u);
  EXPECT_EQ(p & 31, 31u);
  uint32_t q = pixelAt(d.get(), 1, 0);
  EXPECT_EQ((q >> 5) & 63, 0u);
  EXPECT_EQ(q & 31, 4u);
  // Other formats and smaller destinations are left alone.
  BitmapPtr other = patterned(2, 1, Wasp_Format_R8G8B8X8), otherRef = patterned(2, 1, Wasp_Format_R8G8B8X8);
  Wasp_Bitmap_applyColTrans(other.get(), other.get(), &mix);
  EXPECT_TRUE(samePixels(other.get(), otherRef.get()));
  BitmapPtr tiny = newBitmap(1, 1, Wasp_Format_B5G6R5);
  setPixel(tiny.get(), 0, 0, 0x1111);
  // The 9 × 4 source does not fit into one pixel, and the transform is then skipped altogether,
  // not clipped as a transfer is.
  Wasp_Bitmap_applyColTrans(tiny.get(), src.get(), &identity);
  EXPECT_EQ(pixelAt(tiny.get(), 0, 0), 0x1111u);
}

class WaspBmp : public FileTest {
 protected:
  // The Url is destroyed before the error is returned, so a failing assertion in the caller cannot
  // leak it.
  long write(const Wasp_Bitmap *b, const std::string &name) {
    Url *u = urlOf(path(name));
    long err = Wasp_Bitmap_writeBmp(b, u, ctx_);
    Url_destroy(u);
    return err;
  }
};

// The blue, green and red bytes the writer gives a pixel.
std::string expectedBgr(int32_t format, uint32_t v) {
  // The top bits are repeated below to fill 8 bits, so that full scale stays full scale: 31
  // becomes 248 + 7 = 255, and 16 becomes 128 + 4 = 132.
  auto e5 = [](uint32_t x) { return (x << 3) + (x >> 2); };
  auto e6 = [](uint32_t x) { return (x << 2) + (x >> 4); };
  uint32_t b = 0, g = 0, r = 0;
  switch (format) {
    case 1:
      b = g = r = v;
      break;
    case 2:
      b = (v & 15) * 17, g = ((v >> 4) & 15) * 17, r = ((v >> 8) & 15) * 17;
      break;
    case 4:
      // Formats 4 and 5 split the bits alike but swap the ends: 4 has red in the low five bits, 5
      // has blue there.
      b = e5((v >> 10) & 31), g = e5((v >> 5) & 31), r = e5(v & 31);
      break;
    case 5:
      b = e5(v & 31), g = e5((v >> 5) & 31), r = e5((v >> 10) & 31);
      break;
    case 6:
      b = e5(v & 31), g = e6((v >> 5) & 63), r = e5(v >> 11);
      break;
    case 9:
      b = (v >> 16) & 255, g = (v >> 8) & 255, r = v & 255;
      break;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", b, g, r);
  return buf;
}

TEST_F(WaspBmp, ReadsBackAs24BitFiles) {
  if (!run("python3 -c pass")) GTEST_SKIP() << "no Python";
  const std::string script = path("read.py");
  {
    // The inner scope closes the stream, so the script is completely on disk before Python starts.
    std::ofstream f(script);
    // The script checks the 54 header bytes and that row padding is zero, then prints the size
    // line and each row as hex in file order. A failed assertion ends Python with an error status.
    f << "import struct, sys\n"
         "for name in sys.argv[1:]:\n"
         "    data = open(name, 'rb').read()\n"
         "    assert data[:2] == b'BM'\n"
         "    size, _, offset, info, w, h, planes, bpp, comp = struct.unpack('<IIIIiiHHI', data[2:34])\n"
         "    assert size == len(data) and offset == 54 and info == 40 and planes == 1 and bpp == 24 and comp == 0\n"
         "    row = (w * 3 + 3) & ~3\n"
         "    assert size == 54 + row * h\n"
         "    print(w, h, size)\n"
         "    for y in range(h):\n"
         "        line = data[54 + y * row:54 + (y + 1) * row]\n"
         "        assert line[w * 3:] == bytes(row - w * 3)\n"
         "        print(line[:w * 3].hex())\n";
  }
  // Every file is written first and read back by one Python run.
  std::string files, want;
  int n = 0;
  for (int32_t format : {1, 2, 4, 5, 6, 9}) {
    // The widths give 9, 15 and 3 bytes a row, which need 3, 1 and 1 bytes of padding.
    for (auto [w, h] : {std::pair{3, 2}, std::pair{5, 3}, std::pair{1, 1}}) {
      BitmapPtr b = patterned(w, h, format);
      std::string name = "out" + std::to_string(n++) + ".bmp";
      ASSERT_EQ(write(b.get(), name), 0);
      files += " '" + path(name) + "'";
      std::ostringstream expected;
      int row = (w * 3 + 3) & ~3;
      expected << w << " " << h << " " << 54 + row * h << "\n";
      for (int y = h - 1; y >= 0; --y) {  // bottom row first
        for (int x = 0; x < w; ++x) expected << expectedBgr(format, pixelAt(b.get(), x, y));
        expected << "\n";
      }
      want += expected.str();
    }
  }
  std::string got;
  // Python prints the files in the order of its arguments, which is the order in which the
  // expected text was built.
  ASSERT_TRUE(run("python3 '" + script + "'" + files, &got));
  EXPECT_EQ(got, want);
}

TEST_F(WaspBmp, SizesAndRefusals) {
  BitmapPtr small = patterned(2, 2, Wasp_Format_B5G6R5);
  ASSERT_EQ(write(small.get(), "small.bmp"), 0);
  std::string bytes = readFile(path("small.bmp"));
  ASSERT_EQ(bytes.size(), 70u) << "54 header bytes and two rows of 8";
  // A row has 2 × 3 = 6 pixel bytes, at 54 to 59, so bytes 60 and 61 are its padding and must be
  // zero.
  EXPECT_EQ(bytes.substr(60, 2), std::string(2, '\0'));
  // An unsupported format leaves an existing file as it was.
  ASSERT_EQ(write(small.get(), "keep.bmp"), 0);
  // The format has to be rejected before the file is opened for writing, or the existing content
  // would be lost. Both files hold the same image, so the bytes read earlier serve as the
  // reference.
  for (int32_t format : {0, 7, 8, 10}) {
    BitmapPtr odd = newBitmap(2, 2, format);
    EXPECT_EQ(write(odd.get(), "keep.bmp"), Wasp_Err_BadPixelFormat) << format;
    EXPECT_EQ(readFile(path("keep.bmp")), bytes) << format;
  }
  EXPECT_NE(write(small.get(), "no/such/dir/x.bmp"), 0);
  // A large white row is written in several windows.
  BitmapPtr wide = newBitmap(3000, 2, Wasp_Format_R8G8B8X8);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3000; ++x) setPixel(wide.get(), x, y, 0xFFFFFF);
  ASSERT_EQ(write(wide.get(), "wide.bmp"), 0);
  std::string w = readFile(path("wide.bmp"));
  ASSERT_EQ(w.size(), 54u + 9000u * 2u);
  EXPECT_EQ(w.find_first_not_of('\xff', 54), std::string::npos);
}

}  // namespace
