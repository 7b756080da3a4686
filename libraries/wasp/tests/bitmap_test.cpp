// Bitmaps: creation and its limits, wrapping and re-pointing, copying, transfers, cropping and tile grids.
#include "bitmap_test_support.h"
#include "geometry_test_support.h"
#include "wasp/errors.h"

#include <gtest/gtest.h>

namespace {

using namespace wasp_test;

// Strides round a row's bytes up to a multiple of 4: 5 pixels of format 6 take 10 bytes, so the
// stride is 12. A size of 0 × 0 and the zero-sized format 0 are both accepted and give a stride of
// 0, while a negative width or a format outside 0 to 10 is a bad argument. The last three rows
// each overflow at a different step of the size calculation, so one combined check of the final
// product would not cover them.
TEST(WaspBitmap, StridesAndCreationLimits) {
  struct Case {
    int32_t w, h, format;
    long err;
    int32_t stride;
  };
  const Case cases[] = {
      {1, 1, 1, 0, 4},
      {1, 1, 6, 0, 4},
      {1, 1, 9, 0, 4},
      {3, 1, 1, 0, 4},
      {5, 1, 6, 0, 12},
      {7, 5, 8, 0, 28},
      {0, 0, 6, 0, 0},
      {3, 3, 0, 0, 0},
      {-1, 1, 1, Wasp_Err_BadArgument, 0},
      {1, 1, 11, Wasp_Err_BadArgument, 0},
      {1, 1, -1, Wasp_Err_BadArgument, 0},
      {0x7FFFFFFF, 1, 1, Wasp_Err_BitmapSize, 0},     // width × size + 3 passes 32 bits
      {0x20000000, 1, 9, Wasp_Err_BitmapSize, 0},     // the stride passes 32 bits
      {0x10000, 0x10000, 1, Wasp_Err_BitmapSize, 0},  // stride × height passes 32 bits
  };
  for (const Case &c : cases) {
    // The pointer starts as a non-null dummy, so the null expected after a failure can only come
    // from create itself having written it.
    Wasp_Bitmap *b = reinterpret_cast<Wasp_Bitmap *>(1);
    EXPECT_EQ(Wasp_Bitmap_create(&b, c.w, c.h, c.format, 72), c.err) << c.w << "x" << c.h << " format " << c.format;
    if (c.err == 0) {
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->stride, c.stride);
      EXPECT_EQ(b->ownsPixels, 1);
      EXPECT_EQ(b->rotation, 0);
      EXPECT_EQ(b->resolution, 72);
    } else {
      EXPECT_EQ(b, nullptr);
    }
    // This also runs after the failed cases, where b is null, so the loop relies on destroy
    // accepting null.
    Wasp_Bitmap_destroy(b);
  }
  Wasp_Bitmap *r = nullptr;
  // The last two arguments are the resolution, 90, and the rotation, -1. The bitmaps made from
  // this one below must carry both over.
  ASSERT_EQ(Wasp_Bitmap_createRot(&r, 2, 3, 6, 90, -1), 0);
  EXPECT_EQ(r->rotation, -1);
  BitmapPtr rot(r);
  Wasp_Bitmap *s = nullptr;
  // The size, rotation and resolution come from the source, while the format is the one passed in.
  // createMatching, further down, takes the format from the source as well.
  ASSERT_EQ(Wasp_Bitmap_createSimilar(&s, r, Wasp_Format_G8), 0);
  BitmapPtr similar(s);
  EXPECT_EQ(s->width, 2);
  EXPECT_EQ(s->height, 3);
  EXPECT_EQ(s->format, 1);
  EXPECT_EQ(s->rotation, -1);
  EXPECT_EQ(s->resolution, 90);
  Wasp_Bitmap *m = nullptr;
  ASSERT_EQ(Wasp_Bitmap_createMatching(&m, r), 0);
  EXPECT_EQ(m->format, 6);
  Wasp_Bitmap_destroy(m);
}

TEST(WaspBitmap, WrappedBlocks) {
  uint8_t block[64] = {};
  Wasp_Bitmap *b = nullptr;
  // Five pixels of 2 bytes round up to a stride of 12, so three rows need 36 bytes. One byte less
  // is refused and b stays null, and exactly 36 is accepted.
  EXPECT_EQ(Wasp_Bitmap_createFromBlock(&b, 5, 3, 6, 72, block, 35), Wasp_Err_BitmapSize) << "12 × 3 bytes needed";
  EXPECT_EQ(b, nullptr);
  ASSERT_EQ(Wasp_Bitmap_createFromBlock(&b, 5, 3, 6, 72, block, 36), 0);
  EXPECT_EQ(b->stride, 12);
  EXPECT_EQ(b->ownsPixels, 0);
  EXPECT_EQ(b->pixels, block);
  Wasp_Bitmap_destroy(b);  // the block stays the caller's

  // Each failing row spoils one argument of the valid first row. A width of 0 is refused here,
  // although create accepts 0 × 0, and a resolution of 0 is refused too.
  struct Case {
    void *block;
    int32_t w, h, format, res;
    long err;
  };
  const Case cases[] = {
      {block, 2, 2, 9, 72, 0}, {nullptr, 2, 2, 9, 72, 8}, {block, 2, 2, 11, 72, 8}, {block, 2, 2, -1, 72, 8},
      {block, 0, 2, 9, 72, 8}, {block, 2, -2, 9, 72, 8},  {block, 2, 2, 9, 0, 8},
  };
  for (const Case &c : cases) {
    Wasp_Bitmap *p = nullptr;
    // The caller supplies the stride. Two pixels of format 9 need only 8 bytes, yet the stride of
    // 32 must be kept as given and not be recalculated.
    EXPECT_EQ(Wasp_Bitmap_createFromPaddedBlock(&p, c.w, c.h, c.format, c.res, c.block, 32), c.err);
    if (p != nullptr) {
      EXPECT_EQ(p->stride, 32);
    }
    Wasp_Bitmap_destroy(p);
  }

  Wasp_Bitmap *e = nullptr;
  // An empty bitmap still describes one pixel of format 9, with a non-null pointer that it does
  // not own. It can therefore be re-pointed or destroyed without anything being freed.
  ASSERT_EQ(Wasp_Bitmap_createEmpty(&e), 0);
  BitmapPtr empty(e);
  EXPECT_EQ(e->width, 1);
  EXPECT_EQ(e->format, 9);
  EXPECT_EQ(e->stride, 4);
  EXPECT_NE(e->pixels, nullptr);
  EXPECT_EQ(e->ownsPixels, 0);
  // Without an explicit stride the rounded one is used: 3 pixels of 1 byte give 4. The padded
  // variant below takes its 16 as passed.
  Wasp_Bitmap_alterFromBlock(e, 3, 2, 1, 50, block);
  EXPECT_EQ(e->stride, 4);
  EXPECT_EQ(e->pixels, block);
  Wasp_Bitmap_alterFromPaddedBlock(e, 3, 2, 1, 50, block, 16);
  EXPECT_EQ(e->stride, 16);
  // Both the new format and the new stride must be ignored together, so the stride from the
  // previous call is still there.
  Wasp_Bitmap_alterFromPaddedBlock(e, 3, 2, 12, 50, block, 20);
  EXPECT_EQ(e->stride, 16) << "a format outside 0 to 10 changes nothing";
}

TEST(WaspBitmap, SubareasFollowTheRotatedView) {
  BitmapPtr src = patterned(10, 6, Wasp_Format_B5G6R5);
  src->rotation = 2;
  BitmapPtr view = newBitmap(1, 1, Wasp_Format_G8);  // owns a buffer that re-pointing must free
  BoundingBox box = {1, 2, 4, 5};                    // in the half-turned view
  // The box is mapped back to stored pixels, with its rows counted from the top of the view. In
  // the 10 × 6 source, columns 1 to 4 become 10 - 4 = 6 up to 10 - 1 = 9, and rows 2 to 5 become 6
  // - 5 = 1 up to 6 - 2 = 4, with the upper ends left out.
  Wasp_Bitmap_alterFromBitmapSubarea(view.get(), src.get(), &box);
  EXPECT_EQ(view->width, 3);
  EXPECT_EQ(view->height, 3);
  EXPECT_EQ(view->format, 6);
  EXPECT_EQ(view->rotation, 2);
  // The view addresses the source's own rows, so it has to keep the source's stride although it is
  // only 3 pixels wide. It borrows the pixels, so it must not be read after the source is gone.
  EXPECT_EQ(view->stride, src->stride);
  EXPECT_EQ(view->ownsPixels, 0);
  // The half-turned box (1, 2)-(4, 5) is stored columns 6 to 8, rows 1 to 3.
  EXPECT_EQ(pixelAt(view.get(), 0, 0), pixelAt(src.get(), 6, 1));
  EXPECT_EQ(pixelAt(view.get(), 2, 2), pixelAt(src.get(), 8, 3));
}

TEST(WaspBitmap, OwnershipRotationAndSizes) {
  BitmapPtr a = newBitmap(4, 2, Wasp_Format_G8);
  Wasp_Bitmap *donor = nullptr;
  ASSERT_EQ(Wasp_Bitmap_createRot(&donor, 3, 5, Wasp_Format_B5G6R5, 10, 1), 0);
  uint8_t *pixels = donor->pixels;
  // The buffer moves together with its size and rotation; no pixels are copied, as the unchanged
  // address shows. The donor's pointer and ownership flag are cleared so that the buffer has
  // exactly one owner.
  Wasp_Bitmap_replaceBuffer(a.get(), donor);
  EXPECT_EQ(a->pixels, pixels);
  EXPECT_EQ(a->width, 3);
  EXPECT_EQ(a->rotation, 1);
  EXPECT_EQ(a->ownsPixels, 1);
  EXPECT_EQ(donor->pixels, nullptr);
  EXPECT_EQ(donor->ownsPixels, 0);
  // Only the buffer was handed over. The donor's own structure remains the caller's to destroy.
  Wasp_Bitmap_destroy(donor);
  Wasp_Bitmap_destroy(nullptr);
  struct Case {
    int32_t rotation, w, h;
  };
  // Quarter turns, 1 and -1, swap the stored 3 × 5 into 5 × 3, and a half turn keeps it. The value
  // 3 is stored and read back unchanged, but both rotated sizes are then 0.
  for (Case c : {Case{0, 3, 5}, Case{2, 3, 5}, Case{1, 5, 3}, Case{-1, 5, 3}, Case{3, 0, 0}}) {
    Wasp_Bitmap_setRotation(a.get(), c.rotation);
    EXPECT_EQ(Wasp_Bitmap_getRotation(a.get()), c.rotation);
    EXPECT_EQ(Wasp_Bitmap_getRotWidth(a.get()), c.w) << c.rotation;
    EXPECT_EQ(Wasp_Bitmap_getRotHeight(a.get()), c.h) << c.rotation;
  }
  // Both tables are indexed by format number. Formats 2 to 5 have 6 as their best format, and the
  // others map to themselves.
  const int32_t sizes[] = {0, 1, 2, 2, 2, 2, 2, 2, 4, 4, 2};
  const int32_t best[] = {0, 1, 6, 6, 6, 6, 6, 7, 8, 9, 10};
  for (int f = 0; f < 11; ++f) {
    EXPECT_EQ(Pixel_getSize(f), sizes[f]);
    EXPECT_EQ(Pixel_bestFormat(f), best[f]);
  }
  // The first number past the table gives a size of 0 and must not read beyond its end.
  EXPECT_EQ(Pixel_getSize(11), 0);
}

TEST(WaspBitmap, CopiesAreUprightAndUnrotated) {
  Wasp_Bitmap *out = reinterpret_cast<Wasp_Bitmap *>(1);
  // A null source counts as success and leaves the output alone, which the dummy pointer makes
  // visible. A null output pointer is accepted in the same way.
  EXPECT_EQ(Wasp_Bitmap_copy(nullptr, &out), 0);
  EXPECT_EQ(out, reinterpret_cast<Wasp_Bitmap *>(1));
  BitmapPtr src = patterned(5, 3, Wasp_Format_R8G8B8X8);
  EXPECT_EQ(Wasp_Bitmap_copy(src.get(), nullptr), 0);
  src->rotation = -1;
  ASSERT_EQ(Wasp_Bitmap_copy(src.get(), &out), 0);
  BitmapPtr copy(out);
  // samePixels compares the stored layout, so this shows that the pixels were copied as stored.
  // The copy drops the rotation and does not apply it: it is still 5 × 3.
  EXPECT_TRUE(samePixels(copy.get(), src.get()));
  EXPECT_EQ(copy->rotation, 0);
}

TEST(WaspBitmap, TransfersOfBoxesAndOffsets) {
  BitmapPtr src = patterned(6, 4, Wasp_Format_B5G6R5);
  BitmapPtr whole = newBitmap(6, 4, Wasp_Format_B5G6R5);
  Wasp_Bitmap_transfer(src.get(), whole.get(), nullptr);
  EXPECT_TRUE(samePixels(whole.get(), src.get()));

  BitmapPtr dst = newBitmap(6, 4, Wasp_Format_B5G6R5);
  // Clearing the destination first lets the loop below tell a pixel that was left alone from one
  // that was copied.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) setPixel(dst.get(), x, y, 0);
  BoundingBox box = {1, 0, 3, 1};  // y-up: the bottom row, columns 1 and 2
  Wasp_Bitmap_transfer(src.get(), dst.get(), &box);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // Boxes count rows from the bottom while pixelAt counts from the top, so the box's rows 0 to
      // 1 in a height of 4 are stored row 3.
      bool inside = y == 3 && (x == 1 || x == 2);
      EXPECT_EQ(pixelAt(dst.get(), x, y), inside ? pixelAt(src.get(), x, y) : 0u) << x << "," << y;
    }
  // A destination smaller than the source only receives what it holds.
  BitmapPtr small = newBitmap(2, 2, Wasp_Format_B5G6R5);
  // Without a box the two bitmaps are aligned at the first stored row and column, so the 2 × 2
  // destination receives the source's top left corner.
  Wasp_Bitmap_transfer(src.get(), small.get(), nullptr);
  EXPECT_EQ(pixelAt(small.get(), 1, 1), pixelAt(src.get(), 1, 1));
  // In the source's rotated view (a half turn), the box (0, 0)-(2, 1) is the top row's right end.
  BitmapPtr rotDst = newBitmap(6, 4, Wasp_Format_B5G6R5);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) setPixel(rotDst.get(), x, y, 0);
  src->rotation = 2;
  BoundingBox rbox = {0, 0, 2, 1};
  // This box is y-up within the rotated view, and the bottom row of a half-turned view is stored
  // row 0. Columns 0 and 1 of the view are stored columns 5 and 4.
  Wasp_Bitmap_transferRot(src.get(), rotDst.get(), &rbox);
  EXPECT_EQ(pixelAt(rotDst.get(), 4, 0), pixelAt(src.get(), 4, 0));
  EXPECT_EQ(pixelAt(rotDst.get(), 5, 0), pixelAt(src.get(), 5, 0));
  EXPECT_EQ(pixelAt(rotDst.get(), 3, 0), 0u);
  EXPECT_EQ(pixelAt(rotDst.get(), 4, 3), 0u);
  // The source is used once more at the end of this test, where it has to be unrotated again.
  src->rotation = 0;

  struct Case {
    const char *name;
    int32_t x, y;
  };
  // The offset is the place of the source's first pixel in the destination. At (-2, -1) only
  // source pixel (2, 1) is left, landing on (0, 0); at (4, 2) the source's first two columns fit.
  // The last three rows sit exactly on the boundary where nothing overlaps any more.
  for (Case c : {Case{"inside", 1, 1}, Case{"clipped left and top", -2, -1}, Case{"clipped right", 4, 2},
                 Case{"entirely left", -6, 0}, Case{"entirely above", 0, -4}, Case{"past the right", 6, 0}}) {
    BitmapPtr d = newBitmap(6, 4, Wasp_Format_B5G6R5);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) setPixel(d.get(), x, y, 1);
    BitmapPtr part = patterned(3, 2, Wasp_Format_B5G6R5);
    Wasp_Bitmap_transferOffset(part.get(), d.get(), c.x, c.y);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        int sx = x - c.x, sy = y - c.y;
        // This recomputes the expected overlap for every destination pixel, so a stray write
        // outside the clipped area fails as surely as a missing one inside it.
        bool covered = sx >= 0 && sx < 3 && sy >= 0 && sy < 2;
        EXPECT_EQ(pixelAt(d.get(), x, y), covered ? pixelAt(part.get(), sx, sy) : 1u) << c.name << " " << x << "," << y;
      }
  }
  BitmapPtr grey = newBitmap(6, 4, Wasp_Format_G8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) setPixel(grey.get(), x, y, 9);
  // The sizes match and the offset is 0, so only the difference in format can stop the transfer.
  Wasp_Bitmap_transferOffset(src.get(), grey.get(), 0, 0);
  EXPECT_EQ(pixelAt(grey.get(), 0, 0), 9u) << "formats differ: nothing";
}

TEST(WaspBitmap, OffsetsInTheDestinationsRotatedView) {
  struct Case {
    int32_t rotation, x, y;  // where (1, 0) of the view lands, for a 2 × 1 source in a 6 × 4 destination
    int32_t px, py;
  };
  // The offset is mapped for the whole source block, and the block itself is not turned, so the
  // source's size enters the result. For the half turn the column is 6 - 1 - 2 = 3 and the row 4 -
  // 0 - 1 = 3. For rotation 1 the row is 4 - 1 - 1 = 2, and for -1 the column is 6 - 0 - 2 = 4.
  for (Case c : {Case{0, 1, 0, 1, 0}, Case{1, 1, 0, 0, 2}, Case{2, 1, 0, 3, 3}, Case{-1, 1, 0, 4, 1}}) {
    BitmapPtr d = newBitmap(6, 4, Wasp_Format_G8);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) setPixel(d.get(), x, y, 0);
    d->rotation = c.rotation;
    BitmapPtr s = newBitmap(2, 1, Wasp_Format_G8);
    setPixel(s.get(), 0, 0, 7);
    setPixel(s.get(), 1, 0, 8);
    Wasp_Bitmap_transferOffsetRot(s.get(), d.get(), c.x, c.y);
    EXPECT_EQ(pixelAt(d.get(), c.px, c.py), 7u) << "rotation " << c.rotation;
  }
}

TEST(WaspBitmap, Cropping) {
  BitmapPtr src = patterned(5, 4, Wasp_Format_G8);
  Wasp_Bitmap *out = nullptr;
  BoundingBox none = {0, 0, 0, 0};
  ASSERT_EQ(Wasp_Bitmap_crop(src.get(), &out, &none), 0);
  BitmapPtr same(out);
  // The comparison covers stride × height, 8 × 4 bytes, so the 3 padding bytes of each row have to
  // match as well.
  EXPECT_EQ(std::memcmp(same->pixels, src->pixels, static_cast<size_t>(src->stride * src->height)), 0);
  BoundingBox margins = {1, 1, 2, 0};  // left, bottom, right, top
  // The box holds margins to remove and not corners: 5 - 1 - 2 leaves 2 columns and 4 - 1 - 0
  // leaves 3 rows. Since the top margin is 0, stored row 0 stays row 0 and only the columns shift
  // by 1.
  ASSERT_EQ(Wasp_Bitmap_crop(src.get(), &out, &margins), 0);
  BitmapPtr cut(out);
  EXPECT_EQ(cut->width, 2);
  EXPECT_EQ(cut->height, 3);
  EXPECT_EQ(pixelAt(cut.get(), 0, 0), pixelAt(src.get(), 1, 0));
  EXPECT_EQ(pixelAt(cut.get(), 1, 2), pixelAt(src.get(), 2, 2));
  BoundingBox all = {3, 0, 3, 0};
  out = reinterpret_cast<Wasp_Bitmap *>(1);
  // Margins of 3 + 3 exceed the width of 5. That counts as success with a null result, so callers
  // must check the pointer as well as the error.
  EXPECT_EQ(Wasp_Bitmap_crop(src.get(), &out, &all), 0);
  EXPECT_EQ(out, nullptr) << "nothing left";
  // Negative margins enlarge the bitmap: 2 columns are added on the left and 1 row at the top,
  // both filled with 0. Source pixel (x, y) therefore moves to (x + 2, y + 1).
  BoundingBox grow = {-2, 0, 0, -1};
  ASSERT_EQ(Wasp_Bitmap_crop(src.get(), &out, &grow), 0);
  BitmapPtr bigger(out);
  EXPECT_EQ(bigger->width, 7);
  EXPECT_EQ(bigger->height, 5);
  EXPECT_EQ(pixelAt(bigger.get(), 0, 0), 0u);
  EXPECT_EQ(pixelAt(bigger.get(), 1, 3), 0u);
  EXPECT_EQ(pixelAt(bigger.get(), 2, 1), pixelAt(src.get(), 0, 0));
  EXPECT_EQ(pixelAt(bigger.get(), 6, 4), pixelAt(src.get(), 4, 3));
  BitmapPtr empty = newBitmap(0, 0, Wasp_Format_G8);
  EXPECT_EQ(Wasp_Bitmap_crop(empty.get(), &out, nullptr), Wasp_Err_BadArgument);
  // The new width would be 5 + 2^31 + 2^31, which wraps back to 5 in 32 bits. The crop has to
  // notice the overflow and not take the wrapped value for a valid width.
  BoundingBox huge = {INT32_MIN, 0, INT32_MIN, 0};
  EXPECT_EQ(Wasp_Bitmap_crop(src.get(), &out, &huge), Wasp_Err_BitmapSize);
}

TEST(WaspBitmap, CompositeTiles) {
  BitmapPtr image = patterned(4, 2, Wasp_Format_B5G6R5);  // 16 bytes a copy
  BitmapPtr alpha = patterned(4, 2, Wasp_Format_G8);      // 8 more
  struct Case {
    const char *name;
    int32_t columns, rows, budget;
    bool withAlpha;
    long err;
    int32_t across, down, columnsAfter, rowsAfter;
  };
  // The budget divided by the bytes of a copy limits the copies. Columns are filled first, then
  // rows with what remains: 7 copies for a 2 × 4 grid give 2 across and 7 / 2 = 3 down. The
  // remaining counts round up, so 4 rows in tiles of 3 leave 2. A budget for just one copy is an
  // error of its own, as no larger tile can be built.
  const Case cases[] = {
      {"exactly one copy", 3, 3, 16, false, Wasp_Err_TileBudget, 0, 0, 0, 0},
      {"1 column, 5 rows, 3 copies", 1, 5, 48, false, 0, 1, 3, 1, 2},
      {"columns first", 5, 5, 16 * 3, false, 0, 3, 1, 2, 5},
      {"a grid", 2, 4, 16 * 7, false, 0, 2, 3, 1, 2},
      {"with alpha", 2, 2, 24 * 4, true, 0, 2, 2, 1, 1},
      {"zero columns", 0, 2, 1000, false, Wasp_Err_BadArgument, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    int32_t columns = c.columns, rows = c.rows, sx = 10, sy = 20;
    // The dummy in tileAlpha shows that the call writes null when no alpha is passed.
    Wasp_Bitmap *tile = nullptr, *tileAlpha = reinterpret_cast<Wasp_Bitmap *>(1);
    // The counts and steps are both input and output: afterwards they describe the grid of larger
    // tiles, with each step multiplied by the copies along its axis.
    long err = Wasp_Bitmap_compositeTile(image.get(), c.withAlpha ? alpha.get() : nullptr, &tile, &tileAlpha, &columns,
                                         &rows, &sx, &sy, c.budget);
    EXPECT_EQ(err, c.err) << c.name;
    if (err != 0) continue;
    BitmapPtr t(tile), ta(tileAlpha);
    EXPECT_EQ(tile->width, 4 * c.across) << c.name;
    EXPECT_EQ(tile->height, 2 * c.down) << c.name;
    EXPECT_EQ(columns, c.columnsAfter) << c.name;
    EXPECT_EQ(rows, c.rowsAfter) << c.name;
    EXPECT_EQ(sx, 10 * c.across) << c.name;
    EXPECT_EQ(sy, 20 * c.down) << c.name;
    // The last pixel of the last copy is checked because it is the one a wrong row offset or a
    // short fill would miss.
    EXPECT_EQ(pixelAt(tile, 4 * (c.across - 1) + 3, 2 * (c.down - 1) + 1), pixelAt(image.get(), 3, 1)) << c.name;
    EXPECT_EQ(tileAlpha != nullptr, c.withAlpha) << c.name;
    if (c.withAlpha) {
      // In the 2 × 2 alpha tile, (5, 3) lies in the last copy, at (5 - 4, 3 - 2) = (1, 1).
      EXPECT_EQ(pixelAt(tileAlpha, 5, 3), pixelAt(alpha.get(), 1, 1));
    }
  }
  // At 16 bytes a copy this budget admits 134217727 copies, but a horizontal step of 0x7FFFFFFF
  // already passes 32 bits when it is doubled.
  int32_t columns = 0x7FFFFFFF, rows = 1, sx = 0x7FFFFFFF, sy = 1;
  Wasp_Bitmap *tile, *ta;
  EXPECT_EQ(Wasp_Bitmap_compositeTile(image.get(), nullptr, &tile, &ta, &columns, &rows, &sx, &sy, 0x7FFFFFFF),
            Wasp_Err_BitmapSize)
      << "steps that pass 32 bits";
  EXPECT_EQ(Wasp_Bitmap_compositeTile(nullptr, nullptr, &tile, &ta, &columns, &rows, &sx, &sy, 100),
            Wasp_Err_BadArgument);
}

}  // namespace
