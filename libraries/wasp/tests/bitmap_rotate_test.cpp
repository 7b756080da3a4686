// The eight orientations: each turn against its pixel mapping in every pixel size, the in-place forms
// against the copying ones, ImageMagick's turns through BMP files, and the rotation codes' bitmaps.
#include "bitmap_test_support.h"
#include "file_test_support.h"
#include "wasp/bitmap_tools.h"
#include "wasp/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace wasp_test;

using Turn = long (*)(const Wasp_Bitmap *, Wasp_Bitmap **);

// Checks the bitmap turns by comparing pixels with an independent coordinate mapping, with each
// other and with ImageMagick. The flips and the half turn work in place when given a null output
// and fill a new bitmap otherwise; these wrappers give them the signature of the quarter turns, so
// that one table can drive every turn. The cast drops const, and the tests go on reading the
// source after the call, so the copying form must leave it alone.
long flipXCopy(const Wasp_Bitmap *s, Wasp_Bitmap **o) { return Wasp_Bitmap_flipX(const_cast<Wasp_Bitmap *>(s), o); }
long flipYCopy(const Wasp_Bitmap *s, Wasp_Bitmap **o) { return Wasp_Bitmap_flipY(const_cast<Wasp_Bitmap *>(s), o); }
long halfCopy(const Wasp_Bitmap *s, Wasp_Bitmap **o) { return Wasp_Bitmap_rotate180(const_cast<Wasp_Bitmap *>(s), o); }

// One row holds a turn together with two references for it: a formula for where each pixel goes,
// and the ImageMagick option that gives the same picture.
struct TurnCase {
  const char *name;
  Turn turn;
  // True when the result is h × w instead of w × h.
  bool swaps;
  // Where source pixel (x, y) of a w × h source lands.
  std::function<std::pair<int, int>(int, int, int, int)> map;
  const char *imagemagick;
};

// The table is built on the first call and shared afterwards. Its order matters within the
// ImageMagick test, where the index names the files to be compared.
const std::vector<TurnCase> &turns() {
  static const std::vector<TurnCase> cases = {
      {"flipX", flipXCopy, false,
       [](int x, int y, int w, int) {
         return std::pair{w - 1 - x, y};
       },
       "-flop"},
      {"flipY", flipYCopy, false,
       [](int x, int y, int, int h) {
         return std::pair{x, h - 1 - y};
       },
       "-flip"},
      {"rotate180", halfCopy, false,
       [](int x, int y, int w, int h) {
         return std::pair{w - 1 - x, h - 1 - y};
       },
       "-rotate 180"},
      {"rotate90", Wasp_Bitmap_rotate90, true,
       [](int x, int y, int w, int) {
         // This is a counter-clockwise turn, while ImageMagick counts clockwise, so the matching
         // option is 270 degrees. In a 3 × 2 source, (0, 0) goes to (0, 2).
         return std::pair{y, w - 1 - x};
       },
       "-rotate 270"},
      {"rotate270", Wasp_Bitmap_rotate270, true,
       [](int x, int y, int, int h) {
         // The clockwise turn: in a 3 × 2 source, (0, 0) goes to (1, 0).
         return std::pair{h - 1 - y, x};
       },
       "-rotate 90"},
      {"rotate270flipY", Wasp_Bitmap_rotate270flipY, true,
       [](int x, int y, int w, int h) {
         return std::pair{h - 1 - y, w - 1 - x};
       },
       "-transverse"},
      {"rotate90flipY", Wasp_Bitmap_rotate90flipY, true,
       [](int x, int y, int, int) {
         return std::pair{y, x};
       },
       "-transpose"},
  };
  return cases;
}

TEST(WaspBitmapTurn, EveryTurnMovesEveryPixelWhereItBelongs) {
  for (int32_t format :
       {Wasp_Format_G8, Wasp_Format_B5G6R5, Wasp_Format_R8G8B8X8, Wasp_Format_Size2, Wasp_Format_Size4}) {
    // The sizes include a single column and a single row, where a mix-up of width and height shows
    // at once in the quarter turns.
    for (auto [w, h] : {std::pair{7, 5}, std::pair{1, 4}, std::pair{8, 1}, std::pair{16, 9}}) {
      BitmapPtr src = patterned(w, h, format);
      for (const TurnCase &t : turns()) {
        Wasp_Bitmap *out = nullptr;
        ASSERT_EQ(t.turn(src.get(), &out), 0) << t.name;
        BitmapPtr turned(out);
        EXPECT_EQ(turned->width, t.swaps ? h : w) << t.name;
        EXPECT_EQ(turned->height, t.swaps ? w : h) << t.name;
        EXPECT_EQ(turned->format, format);
        // The pixels themselves were moved, so the result carries no rotation code.
        // Wasp_Rotate_getRotBm, in contrast, marks its bitmap with the code.
        EXPECT_EQ(turned->rotation, 0);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // The mapping is one to one and the sizes were checked above, so going through the
            // source pixels also covers each pixel of the result.
            auto [tx, ty] = t.map(x, y, w, h);
            ASSERT_EQ(pixelAt(turned.get(), tx, ty), pixelAt(src.get(), x, y))
                << t.name << " format " << format << " " << w << "x" << h << " at " << x << "," << y;
          }
      }
    }
  }
}

TEST(WaspBitmapTurn, InPlaceFormsEqualTheCopyingOnes) {
  using InPlace = long (*)(Wasp_Bitmap *, Wasp_Bitmap **);
  const InPlace ops[] = {Wasp_Bitmap_flipX, Wasp_Bitmap_flipY, Wasp_Bitmap_rotate180};
  for (int32_t format : {Wasp_Format_G8, Wasp_Format_B5G6R5, Wasp_Format_R8G8B8X8}) {
    for (auto [w, h] : {std::pair{7, 5}, std::pair{6, 4}, std::pair{1, 3}, std::pair{5, 1}, std::pair{1, 1}}) {
      for (InPlace op : ops) {
        // Two equal bitmaps are needed because the in-place call overwrites its input. The
        // patterns must come out the same for the same size and format.
        BitmapPtr a = patterned(w, h, format), b = patterned(w, h, format);
        Wasp_Bitmap *copy = nullptr;
        ASSERT_EQ(op(a.get(), &copy), 0);
        BitmapPtr c(copy);
        ASSERT_EQ(op(b.get(), nullptr), 0);
        EXPECT_TRUE(samePixels(b.get(), c.get())) << "format " << format << " " << w << "x" << h;
      }
    }
  }
  BitmapPtr one = patterned(4, 1, Wasp_Format_G8), ref = patterned(4, 1, Wasp_Format_G8);
  ASSERT_EQ(Wasp_Bitmap_flipY(one.get(), nullptr), 0);
  EXPECT_TRUE(samePixels(one.get(), ref.get())) << "a single row stays";
}

TEST(WaspBitmapTurn, SmallCasesFormatZeroAndTheQuickFlip) {
  BitmapPtr src = patterned(3, 2, Wasp_Format_B5G6R5);
  Wasp_Bitmap *out = nullptr;
  ASSERT_EQ(Wasp_Bitmap_rotate90(src.get(), &out), 0);
  BitmapPtr r90(out);
  EXPECT_EQ(pixelAt(r90.get(), 0, 2), pixelAt(src.get(), 0, 0)) << "top-left lands bottom-left";
  ASSERT_EQ(Wasp_Bitmap_rotate270(src.get(), &out), 0);
  BitmapPtr r270(out);
  EXPECT_EQ(pixelAt(r270.get(), 1, 0), pixelAt(src.get(), 0, 0)) << "top-left lands top-right";
  ASSERT_EQ(Wasp_Bitmap_rotate90flipY(src.get(), &out), 0);
  BitmapPtr once(out);
  ASSERT_EQ(Wasp_Bitmap_rotate90flipY(once.get(), &out), 0);
  BitmapPtr twice(out);
  EXPECT_TRUE(samePixels(twice.get(), src.get()));
  // A quarter turn has no in-place form, so a null output is an error here and not a request to
  // change the source.
  EXPECT_EQ(Wasp_Bitmap_rotate90(src.get(), nullptr), Wasp_Err_BadArgument);

  BitmapPtr none = newBitmap(3, 3, Wasp_Format_None);
  // The output starts as a junk pointer to show that a failed turn overwrites it with null. A
  // caller may then look at the pointer without having checked the error first.
  out = reinterpret_cast<Wasp_Bitmap *>(1);
  EXPECT_EQ(Wasp_Bitmap_rotate90(none.get(), &out), Wasp_Err_BadPixelFormat);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Wasp_Bitmap_flipX(none.get(), nullptr), Wasp_Err_BadPixelFormat);
  EXPECT_EQ(Wasp_Bitmap_flipY(none.get(), nullptr), Wasp_Err_BadPixelFormat);
  EXPECT_EQ(Wasp_Bitmap_rotate180(none.get(), nullptr), Wasp_Err_BadPixelFormat);

  BitmapPtr flipped = patterned(5, 3, Wasp_Format_R8G8B8X8);
  // The quick flip shows in the sign of the stride: rows are then walked backwards through memory.
  // Code that reads such a bitmap must step by the signed stride. Copying it writes the rows out
  // in their flipped order with a positive stride again.
  Wasp_Bitmap_quickFlipY(flipped.get());
  EXPECT_LT(flipped->stride, 0);
  ASSERT_EQ(Wasp_Bitmap_copy(flipped.get(), &out), 0);
  BitmapPtr upright(out);
  EXPECT_GT(upright->stride, 0);
  BitmapPtr expected = patterned(5, 3, Wasp_Format_R8G8B8X8);
  ASSERT_EQ(Wasp_Bitmap_flipY(expected.get(), nullptr), 0);
  EXPECT_TRUE(samePixels(upright.get(), expected.get()));
  Wasp_Bitmap_quickFlipY(flipped.get());
  EXPECT_GT(flipped->stride, 0);
  Wasp_Bitmap_quickFlipY(nullptr);
}

TEST(WaspBitmapTurn, BitmapsForTheRotationCodes) {
  BitmapPtr src = patterned(7, 5, Wasp_Format_G8);
  struct Case {
    int32_t code;
    int32_t dx, dy;
    Turn turn;
  };
  // The offsets are the negated sizes of the 7 × 5 source along the axes the turn reverses: -7 in
  // y for code -1, both for code 2, and -5 in x for code 1.
  const Case cases[] = {{-1, 0, -7, Wasp_Bitmap_rotate270}, {2, -7, -5, halfCopy}, {1, -5, 0, Wasp_Bitmap_rotate90}};
  for (const Case &c : cases) {
    Wasp_Bitmap target = {};
    target.rotation = c.code;
    // Starting from 99 shows that both offsets are written, also where the expected value is 0.
    int32_t dx = 99, dy = 99;
    BitmapPtr got(Wasp_Rotate_getRotBm(&target, src.get(), &dx, &dy));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->rotation, c.code);
    EXPECT_EQ(dx, c.dx);
    EXPECT_EQ(dy, c.dy);
    Wasp_Bitmap *ref = nullptr;
    ASSERT_EQ(c.turn(src.get(), &ref), 0);
    BitmapPtr r(ref);
    EXPECT_TRUE(samePixels(got.get(), r.get())) << c.code;
  }
  int32_t dx = 5;
  // Codes that need no turn hand back the source itself, not a copy. The result must not go into a
  // BitmapPtr here, since src already owns it and it would be freed twice.
  EXPECT_EQ(getRotBm(0, src.get(), &dx, nullptr), src.get());
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(getRotBm(3, src.get(), nullptr, nullptr), src.get());
  BitmapPtr none = newBitmap(2, 2, Wasp_Format_None);
  int32_t ox = 0, oy = 0;
  EXPECT_EQ(getRotBm(1, none.get(), &ox, &oy), nullptr);
  EXPECT_EQ(ox, -2) << "offsets are written even when turning fails";
}

class WaspBitmapImageMagick : public FileTest {};

TEST_F(WaspBitmapImageMagick, TurnsMatchImageMagickThroughBmp) {
  if (!run("convert -version") || !run("mogrify -version")) GTEST_SKIP() << "ImageMagick is not installed";
  // Writes one bitmap as a BMP file in the test's directory; the Url belongs to this lambda and is
  // destroyed after the write.
  auto write = [&](const Wasp_Bitmap *b, const std::string &name) {
    Url *u = urlOf(path(name));
    EXPECT_EQ(Wasp_Bitmap_writeBmp(b, u, ctx_), 0);
    Url_destroy(u);
  };
  for (int32_t format : {Wasp_Format_G8, Wasp_Format_B5G6R5, Wasp_Format_R8G8B8X8}) {
    BitmapPtr src = patterned(7, 5, format);
    write(src.get(), "source.bmp");
    // One ImageMagick run turns the source every way; a second one lists every bitmap of ours.
    std::string reference = "convert '" + path("source.bmp") + "'";
    // Each parenthesis clones the source, turns the clone, writes its pixels as a text listing and
    // deletes it, so the next turn starts from the untouched source again.
    for (size_t i = 0; i < turns().size(); ++i) {
      Wasp_Bitmap *out = nullptr;
      ASSERT_EQ(turns()[i].turn(src.get(), &out), 0);
      BitmapPtr turned(out);
      write(turned.get(), "ours" + std::to_string(i) + ".bmp");
      reference += std::string(" '(' +clone ") + turns()[i].imagemagick +
                   " -write 'txt:" + path("ref" + std::to_string(i) + ".txt") + "' +delete ')'";
    }
    ASSERT_TRUE(run(reference + " null:"));
    // This must follow the loop that writes our files, as the wildcard picks up whatever is there.
    // File names repeat for each format, so the comparison has to finish before the next format
    // overwrites them.
    ASSERT_TRUE(run("mogrify -format txt '" + path("ours") + "'*.bmp"));
    for (size_t i = 0; i < turns().size(); ++i) {
      std::string expected = readFile(path("ref" + std::to_string(i) + ".txt"));
      // Two empty listings would compare equal, so the reference must hold something before the
      // comparison means anything.
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(readFile(path("ours" + std::to_string(i) + ".txt")), expected)
          << turns()[i].name << " (" << turns()[i].imagemagick << ") format " << format;
    }
  }
}

}  // namespace
