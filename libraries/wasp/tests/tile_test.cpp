// Tiling: repeated and mirrored loops of every pixel size against a reference mapping, shifts by a whole
// period, the bilinear b5g6r5 loops, nine-patch layouts with their border rules, and the refused inputs.
#include "wasp/tile.h"
#include "bitmap_test_support.h"
#include "wasp/errors.h"
#include "wasp/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace wasp_test;

// The source cell that target cell (column x, memory row r) should show: the pixel centre mapped back
// through the transform, v counted down from the source's first row, wrapped (or folded) by the period.
std::pair<int64_t, int64_t> referenceCell(const Wasp_Transform &t, int32_t x, int32_t r, int32_t targetHeight,
                                          int32_t ox, int32_t oy, int32_t w, int32_t h, bool mirror) {
  double a = t.a / 65536.0, b = t.b / 65536.0, c = t.c / 65536.0, d = t.d / 65536.0;
  double det = a * d - b * c;
  // Memory rows run down while y runs up, so row 0 is at y = targetHeight - 1, and 0.5 moves to
  // the pixel's centre. The translation comes off here, before the matrix is inverted.
  double px = ox + x + 0.5 - t.tx, py = oy + (targetHeight - 1 - r) + 0.5 - t.ty;
  // Solves x = a * u + c * v, y = b * u + d * v for u and v. This needs a det other than 0, which
  // the transforms in kTileCases all have.
  double su = (d * px - c * py) / det, svUp = (-b * px + a * py) / det;
  double sv = h - svUp;
  // floor comes before % because % truncates towards zero; a negative remainder is then lifted by
  // one period. Mirrored, the second half of the double period runs backwards: for n = 4, cell 5
  // shows 8 - 1 - 5 = 2, and cell -1 becomes 7 and shows 0, so an edge cell appears twice in a
  // row.
  auto fold = [&](double s, int64_t n) {
    int64_t period = mirror ? 2 * n : n;
    int64_t i = static_cast<int64_t>(std::floor(s)) % period;
    if (i < 0) i += period;
    return i < n ? i : 2 * n - 1 - i;
  };
  return {fold(su, w), fold(sv, h)};
}

struct TileCase {
  const char *name;
  Wasp_Transform transform;
  int32_t ox, oy;
};

const TileCase kTileCases[] = {
    {"identity", {0x10000, 0, 0, 0x10000, 0, 0}, 0, 0},     {"translated", {0x10000, 0, 0, 0x10000, 3, -2}, 0, 0},
    {"origin", {0x10000, 0, 0, 0x10000, 0, 0}, 5, 7},       {"double", {0x20000, 0, 0, 0x20000, 2, -4}, 0, 0},
    {"half", {0x8000, 0, 0, 0x8000, 0, 0}, 0, 0},           {"flipped", {-0x10000, 0, 0, 0x10000, 0, 0}, 0, 0},
    {"quarterTurn", {0, 0x10000, -0x10000, 0, 0, 0}, 0, 0},
};

// One, two and four bytes to a pixel.
const int32_t kFormats[] = {Wasp_Format_G8, Wasp_Format_B5G6R5, Wasp_Format_R8G8B8X8};

TEST(Tile, RepeatedAndMirroredLoopsMatchTheReferenceInEveryPixelSize) {
  // 13 by 7 is larger than a mirrored period of 8 by 6 and no multiple of the source's sides, so
  // the loops have to turn round, start again and stop part of the way through.
  const int32_t sw = 4, sh = 3, tw = 13, th = 7;
  for (int32_t format : kFormats) {
    BitmapPtr source = patterned(sw, sh, format);
    for (const TileCase &tc : kTileCases) {
      for (int mirror = 0; mirror < 2; ++mirror) {
        SCOPED_TRACE(std::string(tc.name) + " format " + std::to_string(format) + " mirror " + std::to_string(mirror));
        BitmapPtr target = newBitmap(tw, th, format);
        ASSERT_EQ(
            Wasp_Bitmap_tile(source.get(), target.get(), &tc.transform, Wasp_Tile_origin(tc.ox, tc.oy), mirror, 0), 0);
        // The whole stride is written, padding included.
        int32_t columns = target->stride / pix_sizes[format];
        for (int32_t r = 0; r < th; ++r)
          for (int32_t x = 0; x < columns; ++x) {
            auto [cx, cy] = referenceCell(tc.transform, x, r, th, tc.ox, tc.oy, sw, sh, mirror != 0);
            ASSERT_EQ(pixelAt(target.get(), x, r), pixelAt(source.get(), cx, cy)) << "at " << x << ", " << r;
          }
      }
    }
  }
}

TEST(Tile, ShiftByOneSourceWidthChangesNothingAndMirroredShiftReflects) {
  const int32_t sw = 5, sh = 4;
  BitmapPtr source = patterned(sw, sh, Wasp_Format_B5G6R5);
  Wasp_Transform plain = {0x10000, 0, 0, 0x10000, 0, 0}, shifted = plain;
  shifted.tx = sw;
  BitmapPtr a = newBitmap(12, 8, Wasp_Format_B5G6R5), b = newBitmap(12, 8, Wasp_Format_B5G6R5);
  ASSERT_EQ(Wasp_Bitmap_tile(source.get(), a.get(), &plain, 0, 0, 0), 0);
  ASSERT_EQ(Wasp_Bitmap_tile(source.get(), b.get(), &shifted, 0, 0, 0), 0);
  EXPECT_TRUE(samePixels(a.get(), b.get()));

  // Mirrored with a period of twice the height, the bottom four rows are the unreflected ones.
  ASSERT_EQ(Wasp_Bitmap_tile(source.get(), b.get(), &shifted, 0, 1, 0), 0);
  // The shift puts column 0 at u = -4.5, which is cell -5. The mirrored period of 10 lifts it to 5
  // and folds it to 10 - 1 - 5 = 4, the source's last column.
  for (int32_t r = 4; r < 8; ++r)
    for (int32_t x = 0; x < sw; ++x)
      EXPECT_EQ(pixelAt(b.get(), x, r), pixelAt(a.get(), sw - 1 - x, r)) << x << ", " << r;
}

TEST(Tile, MirrorAtHalfScaleTakesColumnsOneThreeTwoNought) {
  BitmapPtr source = newBitmap(4, 1, Wasp_Format_G8);
  for (int32_t x = 0; x < 4; ++x) setPixel(source.get(), x, 0, 10 + x);
  BitmapPtr target = newBitmap(8, 1, Wasp_Format_G8);
  Wasp_Transform half = {0x8000, 0, 0, 0x8000, 0, 0};
  ASSERT_EQ(Wasp_Bitmap_tile(source.get(), target.get(), &half, 0, 1, 0), 0);
  // At half scale the pixel centres map to 1, 3, 5, 7, 9 and so on. With a mirrored period of 8,
  // cells 5 and 7 fold to 2 and 0, and 9 starts again at 1.
  const uint32_t expected[] = {11, 13, 12, 10, 11, 13, 12, 10};
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(pixelAt(target.get(), x, 0), expected[x]) << x;
}

uint32_t red565(uint32_t p) { return p >> 11; }

TEST(Tile, BilinearB5G6R5BlendsNeighboursAndWrapsAtTheLastColumn) {
  // Black then white, drawn at twice the size: samples fall a quarter and three quarters into cells.
  BitmapPtr source = newBitmap(2, 1, Wasp_Format_B5G6R5);
  setPixel(source.get(), 0, 0, 0x0000);
  setPixel(source.get(), 1, 0, 0xFFFF);
  Wasp_Transform twice = {0x20000, 0, 0, 0x20000, 0, 0};
  BitmapPtr target = newBitmap(4, 1, Wasp_Format_B5G6R5);
  ASSERT_EQ(Wasp_Bitmap_tile(source.get(), target.get(), &twice, 0, 0, 1), 0);
  // The samples fall at 0.25, 0.75, 1.25 and 1.75, and the fraction is the weight of the next
  // cell: 0.25 * 31 is 7.75 and 0.75 * 31 is 23.25, with a tolerance of 1 for rounding. The source
  // is one row high, so blending between rows changes nothing.
  EXPECT_NEAR(red565(pixelAt(target.get(), 0, 0)), 8, 1);  // a quarter of the way to white
  EXPECT_NEAR(red565(pixelAt(target.get(), 1, 0)), 23, 1);
  EXPECT_NEAR(red565(pixelAt(target.get(), 2, 0)), 23, 1);
  // The last column's neighbour is the first: three quarters of the way back to black.
  EXPECT_NEAR(red565(pixelAt(target.get(), 3, 0)), 8, 1);

  // Mirrored, the last column's neighbour is itself and the blend stays white.
  ASSERT_EQ(Wasp_Bitmap_tile(source.get(), target.get(), &twice, 0, 1, 1), 0);
  // The neighbour is cell 2, which folds to 4 - 1 - 2 = 1.
  EXPECT_EQ(pixelAt(target.get(), 3, 0), 0xFFFFu);

  // Smoothing leaves other two-byte formats to the plain loop.
  BitmapPtr other = patterned(3, 2, Wasp_Format_R5G5B5X1);
  BitmapPtr plain = newBitmap(7, 5, Wasp_Format_R5G5B5X1), smooth = newBitmap(7, 5, Wasp_Format_R5G5B5X1);
  ASSERT_EQ(Wasp_Bitmap_tile(other.get(), plain.get(), &twice, 0, 0, 0), 0);
  ASSERT_EQ(Wasp_Bitmap_tile(other.get(), smooth.get(), &twice, 0, 0, 1), 0);
  EXPECT_TRUE(samePixels(plain.get(), smooth.get()));
}

struct PatchCase {
  const char *name;
  int32_t sourceWidth;
  // Left and right borders, the two borders for the rows, then the width and height of the layout.
  Wasp_NinePatch patch;
  std::vector<uint32_t> columns;  // source column of each target column
};

// In middleRepeats the borders keep columns 0, 1 and 6, 7, and the eight between show 2 to 5
// twice. Where the borders leave no middle, the left border's last column fills the space, or the
// source's first column if there is no left border; borders of 3 and 3 on four columns act like 2
// and 2. A layout narrower than the source cuts the middle short but still ends with the right
// border.
const PatchCase kPatchCases[] = {
    {"middleRepeats", 8, {2, 2, 0, 0, 12, 1}, {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 6, 7}},
    {"bordersWiderThanSource", 4, {3, 3, 0, 0, 10, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 2, 3}},
    {"bordersFillSource", 4, {2, 2, 0, 0, 10, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 2, 3}},
    {"noLeftBorder", 3, {0, 3, 0, 0, 6, 1}, {0, 0, 0, 0, 1, 2}},
    {"layoutNarrowerThanSource", 6, {1, 1, 0, 0, 4, 1}, {0, 1, 2, 5}},
};

TEST(Tile, NinePatchKeepsBordersAndRepeatsTheMiddle) {
  for (int32_t format : kFormats) {
    for (const PatchCase &pc : kPatchCases) {
      SCOPED_TRACE(std::string(pc.name) + " format " + std::to_string(format));
      BitmapPtr source = patterned(pc.sourceWidth, 1, format);
      int32_t tw = static_cast<int32_t>(pc.columns.size());
      BitmapPtr target = newBitmap(tw, 1, format);
      ASSERT_EQ(Wasp_Bitmap_9patch(source.get(), target.get(), nullptr, 0, &pc.patch), 0);
      for (int32_t x = 0; x < tw; ++x)
        EXPECT_EQ(pixelAt(target.get(), x, 0), pixelAt(source.get(), pc.columns[x], 0)) << x;
    }
  }
}

TEST(Tile, NinePatchTwoByteRunsMatchThePixelMap) {
  // Sources whose pixels name their column: the 2-byte loop's runs against the 1-byte per-pixel map.
  const int32_t w = 23;
  BitmapPtr narrow = newBitmap(w, 2, Wasp_Format_G8), wide = newBitmap(w, 2, Wasp_Format_B5G6R5);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Column numbers up to 22 fit in one byte, so both formats store the same value and the two
      // targets can be compared directly.
      setPixel(narrow.get(), x, y, x);
      setPixel(wide.get(), x, y, x);
    }
  // 0x8000 halves, 0x30000 triples and 0xB333 is about 0.7. A shift of 40 starts the target before
  // the layout; -60 starts it past the end of even the widest one, 50.
  const Wasp_Transform transforms[] = {
      {0x10000, 0, 0, 0x10000, 0, 0}, {0x8000, 0, 0, 0x10000, 0, 0},   {0x30000, 0, 0, 0x10000, -7, 0},
      {0xB333, 0, 0, 0x10000, 5, 0},  {0x10000, 0, 0, 0x10000, 40, 0}, {0x10000, 0, 0, 0x10000, -60, 0},
  };
  // These cover an ordinary middle, a missing border on either side, borders of 40 in all on 23
  // columns, and a layout of 2 with no room for a middle.
  const Wasp_NinePatch patches[] = {
      {3, 4, 0, 0, 50, 2}, {0, 5, 0, 0, 30, 2}, {6, 0, 0, 0, 9, 2}, {20, 20, 0, 0, 41, 2}, {1, 1, 0, 0, 2, 2},
  };
  for (const Wasp_Transform &t : transforms)
    for (const Wasp_NinePatch &p : patches) {
      SCOPED_TRACE(::testing::Message() << t.a << " " << t.tx << " / " << p.left << " " << p.right << " " << p.width);
      BitmapPtr a = newBitmap(61, 2, Wasp_Format_G8), b = newBitmap(61, 2, Wasp_Format_B5G6R5);
      ASSERT_EQ(Wasp_Bitmap_9patch(narrow.get(), a.get(), &t, 0, &p), 0);
      ASSERT_EQ(Wasp_Bitmap_9patch(wide.get(), b.get(), &t, 0, &p), 0);
      for (int32_t x = 0; x < 61; ++x) ASSERT_EQ(pixelAt(b.get(), x, 0), pixelAt(a.get(), x, 0)) << x;
    }
}

TEST(Tile, NinePatchRowsFollowTheTopAndBottomBorders) {
  // Rows 0 and 5 are the borders at the source's first and last rows; the four between repeat.
  BitmapPtr source = patterned(1, 6, Wasp_Format_G8);
  Wasp_NinePatch patch = {0, 0, 1, 1, 1, 10};
  BitmapPtr target = newBitmap(1, 10, Wasp_Format_G8);
  ASSERT_EQ(Wasp_Bitmap_9patch(source.get(), target.get(), nullptr, 0, &patch), 0);
  // Ten layout rows less one border row at either end leave eight, which hold source rows 1 to 4
  // twice.
  const int32_t rows[] = {0, 1, 2, 3, 4, 1, 2, 3, 4, 5};
  for (int32_t r = 0; r < 10; ++r) EXPECT_EQ(pixelAt(target.get(), 0, r), pixelAt(source.get(), 0, rows[r])) << r;

  // Laid out at twice the size, every layout pixel covers two target pixels.
  BitmapPtr big = newBitmap(1, 20, Wasp_Format_G8);
  Wasp_Transform twice = {0x20000, 0, 0, 0x20000, 0, 0};
  ASSERT_EQ(Wasp_Bitmap_9patch(source.get(), big.get(), &twice, 0, &patch), 0);
  for (int32_t r = 0; r < 20; ++r) EXPECT_EQ(pixelAt(big.get(), 0, r), pixelAt(source.get(), 0, rows[r / 2])) << r;
}

TEST(Tile, RefusedInputsWriteNothing) {
  BitmapPtr g8 = patterned(4, 4, Wasp_Format_G8);
  BitmapPtr target = newBitmap(6, 3, Wasp_Format_G8);
  BitmapPtr other = newBitmap(6, 3, Wasp_Format_B5G6R5);
  // Serves as both source and target in its case, so the formats agree and the missing pixel size
  // is what gets refused.
  BitmapPtr none = newBitmap(6, 3, Wasp_Format_None);
  BitmapPtr empty = newBitmap(0, 4, Wasp_Format_G8);
  BitmapPtr flat = newBitmap(4, 0, Wasp_Format_G8);
  Wasp_NinePatch patch = {1, 1, 1, 1, 6, 3};
  struct Case {
    const char *name;
    const Wasp_Bitmap *source;
    Wasp_Bitmap *target;
    const Wasp_NinePatch *patch;
    long error;
  } cases[] = {
      {"formatsDiffer", g8.get(), other.get(), nullptr, Wasp_Err_ConvertFormats},
      {"noPixelSize", none.get(), none.get(), nullptr, Wasp_Err_BadPixelFormat},
      {"zeroWidth", empty.get(), target.get(), nullptr, Wasp_Err_BadArgument},
      {"zeroHeight", flat.get(), target.get(), nullptr, Wasp_Err_BadArgument},
      {"zeroWidthPatch", empty.get(), target.get(), &patch, Wasp_Err_BadArgument},
      {"noSource", nullptr, target.get(), nullptr, Wasp_Err_BadArgument},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Filling the whole buffer with one known byte, stride padding included, lets the loop below
    // notice a write made before the error came back.
    std::memset(c.target->pixels, 0x5A, static_cast<size_t>(c.target->stride) * c.target->height);
    EXPECT_EQ(doTile(c.source, c.target, nullptr, 0, 0, 0, c.patch), c.error);
    for (int32_t i = 0; i < c.target->stride * c.target->height; ++i) ASSERT_EQ(c.target->pixels[i], 0x5A);
  }
  // Both bitmaps are valid here. The nine-patch call insists on its patch and does not fall back
  // to plain tiling.
  EXPECT_EQ(Wasp_Bitmap_9patch(g8.get(), target.get(), nullptr, 0, nullptr), Wasp_Err_BadArgument);
}

TEST(Tile, SingularAndHugeTransformsStayInsideTheSource) {
  BitmapPtr source = patterned(3, 5, Wasp_Format_R8G8B8X8);
  BitmapPtr target = newBitmap(9, 4, Wasp_Format_R8G8B8X8);
  // The zero matrix has no inverse. A scale of 1/65,536 steps 65,536 source cells per target
  // pixel, with offsets at the ends of the 32-bit range; the third transform takes its matrix
  // entries from those ends.
  const Wasp_Transform transforms[] = {
      {0, 0, 0, 0, 0, 0},
      {1, 0, 0, 1, INT32_MAX, INT32_MIN},
      {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 7, 7},
      {3, 0x7FFFFFF, -0x7FFFFFF, 5, -9, 100000},
  };
  const Wasp_NinePatch patches[] = {{1, 1, 1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu}, {0, 1, 1, 0, 4, 4}};
  for (const Wasp_Transform &t : transforms)
    for (int mirror = 0; mirror < 2; ++mirror) {
      // The origins are the two ends of a signed 24-bit range, swapped for the patches below.
      // Pixel values are not compared: the calls must return 0, and a read outside the source
      // would show as a crash or under a memory checker.
      EXPECT_EQ(Wasp_Bitmap_tile(source.get(), target.get(), &t, Wasp_Tile_origin(-0x800000, 0x7FFFFF), mirror, 1), 0);
      for (const Wasp_NinePatch &patch : patches)
        EXPECT_EQ(Wasp_Bitmap_9patch(source.get(), target.get(), &t, Wasp_Tile_origin(0x7FFFFF, -0x800000), &patch), 0);
    }
}

TEST(Tile, NinePatchTakesTheFirstColumnBeforeTheLayout) {
  // Without a left border too, layout columns left of 0 take the source's first column.
  BitmapPtr source = patterned(4, 1, Wasp_Format_G8);
  Wasp_NinePatch patch = {0, 1, 0, 0, 8, 1};
  BitmapPtr target = newBitmap(8, 1, Wasp_Format_G8);
  Wasp_Transform shifted = {0x10000, 0, 0, 0x10000, 2, 0};
  ASSERT_EQ(Wasp_Bitmap_9patch(source.get(), target.get(), &shifted, 0, &patch), 0);
  // Layout columns -2 and -1 both show column 0, where wrapping over the three middle columns
  // would give 1 and 2. From target column 2 on, the middle repeats as 0, 1, 2. The right border
  // is at layout column 7, beyond the target's edge.
  const uint32_t columns[] = {0, 0, 0, 1, 2, 0, 1, 2};
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(pixelAt(target.get(), x, 0), pixelAt(source.get(), columns[x], 0)) << x;
}

}  // namespace
