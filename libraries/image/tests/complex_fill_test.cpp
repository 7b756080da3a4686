// Complex fills: tiled, stretched and nine-patch fill bitmaps against the tiler, reuse of the cached bitmap
// for the same box and for a box inside it, views of the source, the miss count, eviction, and failures.
#include "image/complex_fill.h"
#include "image/cache.h"
#include "image_test_support.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/figure.h"
#include "wasp/pixel.h"
#include "wasp/screen.h"
#include "wasp/span_scan.h"
#include "wasp/tile.h"

#include <algorithm>
#include <memory>
#include <random>

namespace {

// Lets a unique_ptr free bitmaps through the library, so those made in a test are also freed when
// an ASSERT returns early.
struct BitmapDeleter {
  void operator()(Wasp_Bitmap *b) const { Wasp_Bitmap_destroy(b); }
};
using BitmapPtr = std::unique_ptr<Wasp_Bitmap, BitmapDeleter>;

// Makes a bitmap whose contents depend only on position and format. The pattern is irregular, so a
// copy that is shifted, flipped or read with the wrong stride does not match by chance.
BitmapPtr patterned(int32_t w, int32_t h, int32_t format) {
  Wasp_Bitmap *b = nullptr;
  EXPECT_EQ(Wasp_Bitmap_create(&b, w, h, format, 96), 0);
  int32_t size = pix_sizes[format];
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The product wraps at 32 bits and its upper bits are kept, as they are the best mixed: the
      // top 8 for one-byte formats, otherwise the top 16. The next loop stores them low byte
      // first.
      uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729 + 13) * 2654435761u >> (size == 1 ? 24 : 16);
      for (int i = 0; i < size; ++i) b->pixels[y * b->stride + x * size + i] = static_cast<uint8_t>(v >> (8 * i));
    }
  return BitmapPtr(b);
}

// Compares size, format and visible bytes. Stride, padding and resolution are left out on purpose,
// since the expected bitmaps are made at 100 dots per inch and may be laid out differently from
// the cached ones.
bool samePixels(const Wasp_Bitmap *a, const Wasp_Bitmap *b) {
  if (a->width != b->width || a->height != b->height || a->format != b->format) return false;
  int32_t bytes = a->width * pix_sizes[a->format];
  for (int32_t y = 0; y < a->height; ++y)
    if (std::memcmp(a->pixels + int64_t{y} * a->stride, b->pixels + int64_t{y} * b->stride, bytes) != 0) return false;
  return true;
}

// The picture behind a fill: counts how often it is asked for and given back.
struct Picture {
  // The bitmaps are borrowed, so their owner must outlive the picture. The field order matters as
  // well: Picture{source.get()} sets the colour and leaves alpha null, error 0 and both counts at
  // 0.
  Wasp_Bitmap *colour = nullptr;
  Wasp_Bitmap *alpha = nullptr;
  long error = 0;
  int gets = 0;
  int releases = 0;
};

// Counts the request before looking at the error, so failed requests show in gets too. A bitmap
// that is not there is no error at this level: the call returns 0 and hands out null.
long getSource(void *data, Wasp_Bitmap **out, int32_t wantAlpha) {
  auto *p = static_cast<Picture *>(data);
  ++p->gets;
  if (p->error != 0) return p->error;
  *out = wantAlpha ? p->alpha : p->colour;
  return 0;
}

void releaseSource(void *data, Wasp_Bitmap *, int32_t) { ++static_cast<Picture *>(data)->releases; }

class ComplexFillTest : public qz_test::EngineTest {
 protected:
  // The properties and their handlers are set up before the complex fills, and TearDown undoes
  // them in reverse. An ASSERT in the base SetUp returns only from that function, hence the
  // explicit test for a fatal failure before going on.
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    if (HasFatalFailure()) return;
    ctx_->properties = Pal_Properties_initialise(ctx_, u"complexfilltestsettings");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(ComplexFill_initialise(ctx_), 0);
    // Only the format and size are filled in, and the screen has no pixels. The fills take their
    // bitmap format from it and clip the requested area to its 200 × 100 pixels; nothing is drawn
    // on it.
    screen_.colour.format = Wasp_Format_B5G6R5;
    screen_.colour.width = 200;
    screen_.colour.height = 100;
  }
  // Finalising must clear both pointers in the context, the image cache included, although SetUp
  // calls nothing but ComplexFill_initialise to create them.
  void TearDown() override {
    ComplexFill_finalise(ctx_);
    EXPECT_EQ(ctx_->imageCache, nullptr);
    EXPECT_EQ(ctx_->complexFills, nullptr);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    qz_test::EngineTest::TearDown();
  }

  // Starts from a zeroed fill, so the handle is null and the flags are off until a test sets them.
  // The fill keeps the pointers to the picture and the transform, so both must stay alive while it
  // is used. A null transform draws the picture unscaled at the origin.
  ComplexFill_Picture pictureFill(Picture *p, const Wasp_Transform *t) {
    ComplexFill_Picture f = {};
    f.getSource = getSource;
    f.releaseSource = releaseSource;
    f.data = p;
    f.baseResolution = 0x10000;
    f.transform = t;
    f.context = ctx_;
    return f;
  }

  // One drawing's make: the area is the box unless given.
  long make(ComplexFill_Picture *f, BoundingBox box, Wasp_Bitmap **out, BoundingBox *area = nullptr,
            bool alpha = false) {
    // The area goes both ways: create may replace it with the box that its bitmap really covers.
    // Working on a copy means that callers who pass no area need not care, while the others get
    // the new box back.
    BoundingBox a = area != nullptr ? *area : box;
    int32_t format = 0;
    // The last argument is the screen's resolution; against a picture of 96 dots per inch it gives
    // the 90 / 96 scale checked further down.
    long err = alpha ? ComplexFill_AlphaTiled_create(f, &format, out, &a, &box, 0, 0, &screen_, 90)
                     : ComplexFill_BitmapTiled_create(f, &format, out, &a, &box, 0, 0, &screen_, 90);
    if (area != nullptr) *area = a;
    return err;
  }

  Wasp_Screen screen_ = {};
};

// A 24.8 translation as the unscaled fills read it.
constexpr int32_t px(int32_t pixels) { return pixels * 256; }

// Checks reuse in two ways: the returned pointer is the same, and the picture's count of gets
// stays at 1. The first bitmap is also compared with a direct tiling, so that a wrong bitmap is
// not merely reused faithfully.
TEST_F(ComplexFillTest, SameBoxTwiceReusesTheCachedBitmapWithoutTheSource) {
  BitmapPtr source = patterned(4, 3, Wasp_Format_B5G6R5);
  Picture picture{source.get()};
  // The matrix is in 16.16, so 0x10000 is 1, while the translation is in 24.8, so px(1) is 256.
  // The direct call to the tiler below takes the same shift as plain pixels, 1 and 2.
  Wasp_Transform t = {0x10000, 0, 0, 0x10000, px(1), px(2)};
  ComplexFill_Picture fill = pictureFill(&picture, &t);
  BoundingBox box = {10, 20, 30, 30};

  Wasp_Bitmap *first = nullptr;
  ASSERT_EQ(make(&fill, box, &first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(picture.gets, 1);
  EXPECT_EQ(picture.releases, 1);
  // The same pixels as tiling the box directly.
  BitmapPtr expected;
  {
    Wasp_Bitmap *b = nullptr;
    ASSERT_EQ(Wasp_Bitmap_create(&b, 20, 10, Wasp_Format_B5G6R5, 100), 0);
    expected.reset(b);
    Wasp_Transform pixels = {0x10000, 0, 0, 0x10000, 1, 2};
    // The box's corner is passed as the origin, because bitmap pixel (0, 0) stands for point (10,
    // 20) of the fill and the repeats must line up with that.
    ASSERT_EQ(Wasp_Bitmap_tile(source.get(), b, &pixels, Wasp_Tile_origin(10, 20), 0, 0), 0);
  }
  EXPECT_TRUE(samePixels(first, expected.get()));
  // Gives the bitmap back without freeing it: it is cached, stays in the handle and is returned
  // again by the next make.
  ComplexFill_BitmapTiled_destroy(&fill, first);
  ASSERT_NE(fill.handle, nullptr);
  EXPECT_TRUE(fill.handle->flags & ComplexFill_Handle_Cached);

  Wasp_Bitmap *second = nullptr;
  ASSERT_EQ(make(&fill, box, &second), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(picture.gets, 1);
  ComplexFill_BitmapTiled_destroy(&fill, second);

  // The box moved together with the picture is the same position.
  Wasp_Transform moved = t;
  // The picture moves from x 1 to 6 and the box from 10 to 15. The box still starts 9 pixels to
  // the right of the picture's origin, so the same pixels are wanted.
  moved.tx += px(5);
  fill.transform = &moved;
  BoundingBox shifted = {15, 20, 35, 30};
  ASSERT_EQ(make(&fill, shifted, &second), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(picture.gets, 1);
  ComplexFill_BitmapTiled_destroy(&fill, second);
  // The handle outlives the single drawings, so the test lets it go itself before TearDown
  // finalises the cache.
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

TEST_F(ComplexFillTest, PictureWithItsOwnResolutionIsFoundAgain) {
  // The matrix is scaled by the screen's resolution over the picture's for drawing; the cache key stays
  // the one scaled by the base resolution, so the second drawing is a hit.
  BitmapPtr source = patterned(6, 5, Wasp_Format_B5G6R5);  // 96 dots per inch
  Picture picture{source.get()};
  ComplexFill_Picture fill = pictureFill(&picture, nullptr);
  // Turns on scaling by the two resolutions, which is off in the other tests because the fill
  // starts zeroed.
  fill.resolutionScaling = 1;
  Wasp_Bitmap *first = nullptr, *second = nullptr;
  ASSERT_EQ(make(&fill, {0, 0, 30, 20}, &first), 0);
  ComplexFill_BitmapTiled_destroy(&fill, first);
  ASSERT_EQ(make(&fill, {0, 0, 30, 20}, &second), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(picture.gets, 1);
  // Drawn at 90 / 96 of the picture's size.
  Wasp_Bitmap *expected = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&expected, 30, 20, Wasp_Format_B5G6R5, 100), 0);
  BitmapPtr owned(expected);
  // 90 / 96 is 0.9375, and 0.9375 * 0x10000 is 0xF000.
  Wasp_Transform drawn = {0xF000, 0, 0, 0xF000, 0, 0};
  ASSERT_EQ(Wasp_Bitmap_tile(source.get(), expected, &drawn, 0, 0, 0), 0);
  EXPECT_TRUE(samePixels(second, expected));
  ComplexFill_BitmapTiled_destroy(&fill, second);
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

TEST_F(ComplexFillTest, BoxInsideTheCachedOneGetsAViewOfItsPixels) {
  BitmapPtr source = patterned(5, 4, Wasp_Format_B5G6R5);
  Picture picture{source.get()};
  ComplexFill_Picture fill = pictureFill(&picture, nullptr);
  Wasp_Bitmap *whole = nullptr;
  ASSERT_EQ(make(&fill, {0, 0, 20, 10}, &whole), 0);
  ComplexFill_BitmapTiled_destroy(&fill, whole);

  Wasp_Bitmap *part = nullptr;
  // 8 wide and 5 high, wholly inside the 20 × 10 box already cached, so the source is not needed
  // again.
  BoundingBox inner = {2, 3, 10, 8};
  BoundingBox area = inner;
  ASSERT_EQ(make(&fill, inner, &part, &area), 0);
  ASSERT_NE(part, nullptr);
  EXPECT_NE(part, whole);
  EXPECT_EQ(picture.gets, 1);
  EXPECT_EQ(part->width, 8);
  EXPECT_EQ(part->height, 5);
  // Rows count from the top edge: the part's top (y 8) lies two rows below the whole's (y 10).
  EXPECT_EQ(part->pixels, whole->pixels + 2 * whole->stride + 2 * 2);
  // The view keeps the stride of the whole bitmap, as its rows lie inside the larger one. Code
  // that assumed packed rows would read the wrong pixels.
  EXPECT_EQ(part->stride, whole->stride);
  EXPECT_EQ(area.x0, inner.x0);
  EXPECT_EQ(area.y1, inner.y1);
  ComplexFill_BitmapTiled_destroy(&fill, part);
  // The view held a reference on the cached entry, and destroying it gives that back. A count left
  // above 0 would keep the entry from ever being evicted.
  EXPECT_EQ(fill.handle->header.referenceCount, 0);
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

TEST_F(ComplexFillTest, FiveDifferentTransformsLeaveTheFifthUncached) {
  BitmapPtr source = patterned(3, 3, Wasp_Format_B5G6R5);
  Picture picture{source.get()};
  ComplexFill_Picture fill = pictureFill(&picture, nullptr);
  Wasp_Transform transforms[5];
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Horizontal scales of 1, 1.25, 1.5, 1.75 and 2. All differ, so each drawing misses the bitmap
    // cached by the one before.
    transforms[i] = {0x10000 + i * 0x4000, 0, 0, 0x10000, 0, 0};
    fill.transform = &transforms[i];
    Wasp_Bitmap *b = nullptr;
    ASSERT_EQ(make(&fill, {0, 0, 16, 16}, &b), 0);
    ASSERT_NE(fill.handle, nullptr);
    // The count is 0 for the first bitmap and grows by one with each change of position. Up to a
    // count of 3 the new bitmap replaces the old one in the handle; at 4 it is not kept, which
    // spares the cache a fill that changes on every drawing.
    EXPECT_EQ(fill.handle->missCount, i);
    bool cached = (fill.handle->flags & ComplexFill_Handle_Cached) != 0;
    EXPECT_EQ(cached, i < 4);
    EXPECT_EQ(fill.handle->bitmap == b, i < 4);
    ComplexFill_BitmapTiled_destroy(&fill, b);  // the fifth bitmap is the caller's and is freed here
  }
  EXPECT_EQ(picture.gets, 5);
  // The count stops at its limit, and a hit starts it again.
  Wasp_Bitmap *b = nullptr;
  // Repeats the transform of the fifth drawing, which is still set in the fill. Asking for the
  // same position twice brings the count back to 0, and the bitmap is cached again.
  ASSERT_EQ(make(&fill, {0, 0, 16, 16}, &b), 0);
  EXPECT_EQ(fill.handle->missCount, 0);
  EXPECT_TRUE(fill.handle->flags & ComplexFill_Handle_Cached);
  ComplexFill_BitmapTiled_destroy(&fill, b);
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

// The picture is 16 × 12 and placed at (4, 2), so one copy covers x 4 to 20 and y 2 to 14. That
// holds the area asked for, though not the box, and is enough to hand out the source's own pixels.
TEST_F(ComplexFillTest, UnscaledPictureCoveringTheAreaIsHandedOutWithoutACopy) {
  BitmapPtr source = patterned(16, 12, Wasp_Format_B5G6R5);
  Picture picture{source.get()};
  Wasp_Transform t = {0x10000, 0, 0, 0x10000, px(4), px(2)};
  ComplexFill_Picture fill = pictureFill(&picture, &t);
  BoundingBox area = {6, 4, 14, 10};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Wasp_Bitmap *view = nullptr;
    // Copied for each round because make overwrites it with the box of the whole picture, {4, 2,
    // 20, 14}.
    BoundingBox a = area;
    ASSERT_EQ(make(&fill, {0, 0, 30, 20}, &view, &a), 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->pixels, source->pixels);
    EXPECT_EQ(a.x0, 4);
    EXPECT_EQ(a.y0, 2);
    EXPECT_EQ(a.x1, 20);
    EXPECT_EQ(a.y1, 14);
    // A view points into the source, so the source may not be given back while the view is out.
    // Before the destroy the count is still that of the earlier rounds, and it rises by one after
    // it.
    EXPECT_EQ(picture.releases, round);  // held until destroy
    EXPECT_TRUE(fill.handle->flags & ComplexFill_Handle_View);
    ComplexFill_BitmapTiled_destroy(&fill, view);
    EXPECT_EQ(picture.releases, round + 1);
    EXPECT_EQ(fill.heldSource, nullptr);
  }
  // A view owns no pixels, so the cache is charged a token 1 and not the picture's 16 * 12 * 2 =
  // 384 bytes.
  EXPECT_EQ(fill.handle->header.chargedSize, 1u);

  // The no-direct flag makes a copy instead.
  ComplexFill_CacheHandle_invalidate(fill.handle);
  // The invalidated handle must not be used again; with null the next make starts a new one.
  fill.handle = nullptr;
  fill.noDirect = 1;
  Wasp_Bitmap *copy = nullptr;
  ASSERT_EQ(make(&fill, {0, 0, 30, 20}, &copy, &area), 0);
  EXPECT_NE(copy->pixels, source->pixels);
  // The copy covers the full width of the box, not just the area that the view had to satisfy.
  EXPECT_EQ(copy->width, 30);
  ComplexFill_BitmapTiled_destroy(&fill, copy);
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

// Only the signs count, and whether the matrix runs along the axes or is a quarter turn, so
// entries of 1 do as well as 0x10000. Unturned matrices give even codes and quarter turns odd
// ones.
TEST_F(ComplexFillTest, OrientationCodesFollowTheSignsOfTheMatrix) {
  struct Case {
    Wasp_Transform t;
    uint32_t code;
  } cases[] = {
      {{0, 1, 1, 0, 0, 0}, 5}, {{0, 1, -1, 0, 0, 0}, 3}, {{0, -1, 1, 0, 0, 0}, 1}, {{0, -1, -1, 0, 0, 0}, 7},
      {{1, 0, 0, 1, 0, 0}, 0}, {{1, 0, 0, -1, 0, 0}, 6}, {{-1, 0, 0, 1, 0, 0}, 4}, {{-1, 0, 0, -1, 0, 0}, 2},
  };
  for (const Case &c : cases) EXPECT_EQ(ComplexFill_orientation(&c.t), c.code);
}

TEST_F(ComplexFillTest, StretchedCopyIsScaledOnceAndCoversTheBox) {
  BitmapPtr source = patterned(8, 8, Wasp_Format_B5G6R5);
  Picture picture{source.get()};
  // Twice the size, placed over the whole box.
  Wasp_Transform t = {0x20000, 0, 0, 0x20000, 0, 0};
  // 8 × 8 pixels at scale 2 make 16 × 16, exactly the box, so a single stretched copy fills it and
  // nothing has to be repeated.
  ComplexFill_Picture fill = pictureFill(&picture, &t);
  fill.flags = ComplexFill_Flag_ScaleCopy;
  Wasp_Bitmap *b = nullptr;
  ASSERT_EQ(make(&fill, {0, 0, 16, 16}, &b), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 16);
  // A smooth enlargement: flat areas of the source stay, and no pixel is left unwritten (the sanitizer
  // build checks the reads).
  uint64_t sum = 0;
  // Adds up the low byte of each two-byte pixel, which touches every pixel of the box.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) sum += b->pixels[y * b->stride + x * 2];
  EXPECT_GT(sum, 0u);
  ComplexFill_BitmapTiled_destroy(&fill, b);
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

// Draws each turn and flip twice, once through the tiler and once with the scale-copy flag. At
// unit scale no smoothing should come in, so the two bitmaps have to match exactly.
TEST_F(ComplexFillTest, TurnedAndFlippedCopiesScaleAsTheTilerPlacesThem) {
  const int32_t w = 8, h = 6;
  BitmapPtr source = patterned(w, h, Wasp_Format_B5G6R5);
  const int32_t one = 0x10000;
  const Wasp_Transform matrices[] = {
      {0, one, -one, 0, 0, 0}, {0, -one, one, 0, 0, 0}, {0, one, one, 0, 0, 0},   {0, -one, -one, 0, 0, 0},
      {-one, 0, 0, one, 0, 0}, {one, 0, 0, -one, 0, 0}, {-one, 0, 0, -one, 0, 0},
  };
  for (Wasp_Transform t : matrices) {
    SCOPED_TRACE(::testing::Message() << t.a << " " << t.b << " " << t.c << " " << t.d);
    // Placed so that the copy's box starts at the origin.
    int32_t x0 = std::min(0, t.a / one * w) + std::min(0, t.c / one * h);
    // Finds the lowest corner of the transformed picture, which the translation then moves to 0.
    // For {0, one, -one, 0} x0 is -6 and y0 is 0, so the picture moves 6 pixels to the right and
    // none up.
    int32_t y0 = std::min(0, t.b / one * w) + std::min(0, t.d / one * h);
    t.tx = px(-x0);
    t.ty = px(-y0);
    // A quarter turn swaps the sides, so the 8 × 6 picture then needs a box of 6 × 8.
    int32_t cw = t.a != 0 ? w : h, ch = t.a != 0 ? h : w;
    BoundingBox box = {0, 0, cw, ch};
    // Two pictures and two fills, so that neither drawing can be answered from the bitmap cached
    // by the other.
    Picture tiledPicture{source.get()}, scaledPicture{source.get()};
    ComplexFill_Picture tiled = pictureFill(&tiledPicture, &t), scaled = pictureFill(&scaledPicture, &t);
    scaled.flags = ComplexFill_Flag_ScaleCopy;
    Wasp_Bitmap *a = nullptr, *b = nullptr;
    ASSERT_EQ(make(&tiled, box, &a), 0);
    ASSERT_EQ(make(&scaled, box, &b), 0);
    EXPECT_TRUE(samePixels(a, b));
    ComplexFill_BitmapTiled_destroy(&tiled, a);
    ComplexFill_BitmapTiled_destroy(&scaled, b);
    ComplexFill_CacheHandle_invalidate(tiled.handle);
    ComplexFill_CacheHandle_invalidate(scaled.handle);
  }
}

TEST_F(ComplexFillTest, FigureRedrawsABandFromTheCachedBitmap) {
  BitmapPtr source = patterned(7, 5, Wasp_Format_B5G6R5);
  Picture picture{source.get()};
  ComplexFill_Picture fill = pictureFill(&picture, nullptr);
  // The figure and screen calls need the library initialised. Wasp_finalise at the end comes after
  // both have been destroyed.
  ASSERT_EQ(Wasp_initialise(ctx_), 0);
  Wasp_Bitmap *canvas = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&canvas, 40, 30, Wasp_Format_B5G6R5, 96), 0);
  BitmapPtr ownedCanvas(canvas);
  Wasp_Screen *screen = nullptr;
  ASSERT_EQ(Wasp_Screen_createBitmap(ctx_, &screen, canvas), 0);
  Wasp_Figure *figure = nullptr;
  ASSERT_EQ(Wasp_Figure_create(&figure), 0);
  figure->fillKind = Wasp_Figure_Made;
  // The figure gets the create and destroy functions together with the fill as their data, and
  // calls them for each display. The fill must therefore outlive the figure's drawings.
  figure->fill.made = {ComplexFill_BitmapTiled_create, ComplexFill_BitmapTiled_destroy, &fill};
  figure->alpha.value = {Wasp_Format_G8, 255};
  // The whole screen, then a band of it from a header over the bitmap made for the first.
  const int32_t xo = 3, yo = -2;
  for (BoundingBox band : {BoundingBox{0, 0, 40, 30}, BoundingBox{5, 10, 33, 17}}) {
    Wasp_Target target = {screen, &band, xo, yo};
    ASSERT_EQ(Wasp_Figure_display(figure, nullptr, nullptr, &target), 0);
  }
  // The band lies inside the area of the first drawing, so the second display takes its pixels
  // from the cached bitmap and leaves the source alone.
  EXPECT_EQ(picture.gets, 1);
  Wasp_Bitmap *expected = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&expected, 40, 30, Wasp_Format_B5G6R5, 100), 0);
  BitmapPtr owned(expected);
  // The figure is shifted by (3, -2), so screen pixel (0, 0) shows point (-3, 2) of the fill;
  // hence the negated offsets.
  ASSERT_EQ(Wasp_Bitmap_tile(source.get(), expected, nullptr, Wasp_Tile_origin(-xo, -yo), 0, 0), 0);
  // The band is drawn over pixels that were already right. A wrong offset into the cached bitmap
  // would spoil them and show here.
  EXPECT_TRUE(samePixels(&screen->colour, expected));
  ComplexFill_CacheHandle_invalidate(fill.handle);
  Wasp_Figure_destroy(figure);
  Wasp_Screen_destroy(screen);
  Wasp_finalise(ctx_);
}

TEST_F(ComplexFillTest, ACopyCoveringOnlyTheAreaStillFillsTheWholeCachedBitmap) {
  // One stretched copy covers the first area but not the box; the bitmap is handed out again for another
  // area of the same box, so every pixel of it must show the repeated picture.
  BitmapPtr source = patterned(8, 8, Wasp_Format_B5G6R5);
  Picture picture{source.get()};
  Wasp_Transform t = {0x20000, 0, 0, 0x20000, 0, 0};
  ComplexFill_Picture fill = pictureFill(&picture, &t);
  fill.flags = ComplexFill_Flag_ScaleCopy;
  const BoundingBox box = {0, 0, 32, 16};
  // The stretched copy is 16 × 16, so it fills the left area exactly, while the right area lies
  // wholly in the next repeat. If only the first area had been filled, the right half would be
  // missing.
  BoundingBox left = {0, 0, 16, 16}, right = {16, 0, 32, 16};
  Wasp_Bitmap *first = nullptr, *second = nullptr;
  ASSERT_EQ(make(&fill, box, &first, &left), 0);
  ComplexFill_BitmapTiled_destroy(&fill, first);
  // Another area of the same box is still a hit, as the following check of the pointer shows.
  ASSERT_EQ(make(&fill, box, &second, &right), 0);
  EXPECT_EQ(second, first);
  Wasp_Bitmap *expected = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&expected, 32, 16, Wasp_Format_B5G6R5, 100), 0);
  BitmapPtr owned(expected);
  ASSERT_EQ(Wasp_Bitmap_tile(source.get(), expected, &t, 0, 0, 0), 0);
  EXPECT_TRUE(samePixels(second, expected));
  ComplexFill_BitmapTiled_destroy(&fill, second);
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

TEST_F(ComplexFillTest, AScreenOfAnotherFormatGetsABitmapOfItsOwn) {
  BitmapPtr source = patterned(5, 3, Wasp_Format_B5G6R5);
  Picture picture{source.get()};
  ComplexFill_Picture fill = pictureFill(&picture, nullptr);
  const BoundingBox box = {0, 0, 12, 9};
  Wasp_Bitmap *b16 = nullptr, *b32 = nullptr;
  ASSERT_EQ(make(&fill, box, &b16), 0);
  EXPECT_EQ(b16->format, Wasp_Format_B5G6R5);
  ComplexFill_BitmapTiled_destroy(&fill, b16);
  // The same position on an r8g8b8x8 screen: the b5g6r5 picture is converted, then tiled.
  screen_.colour.format = Wasp_Format_R8G8B8X8;
  ASSERT_EQ(make(&fill, box, &b32), 0);
  // The bitmap's format is part of the match: the box and the transform are unchanged, yet the
  // source is asked for a second time.
  EXPECT_EQ(picture.gets, 2);
  ASSERT_EQ(b32->format, Wasp_Format_R8G8B8X8);
  Wasp_Bitmap *converted = nullptr, *expected = nullptr;
  // The expected bitmap is built in the same order, conversion first and tiling second, so that
  // the bytes can be compared.
  ASSERT_EQ(Wasp_Bitmap_convertFormat(source.get(), Wasp_Format_R8G8B8X8, &converted, nullptr), 0);
  BitmapPtr ownedConverted(converted);
  ASSERT_EQ(Wasp_Bitmap_create(&expected, 12, 9, Wasp_Format_R8G8B8X8, 100), 0);
  BitmapPtr ownedExpected(expected);
  ASSERT_EQ(Wasp_Bitmap_tile(converted, expected, nullptr, 0, 0, 0), 0);
  EXPECT_TRUE(samePixels(b32, expected));
  ComplexFill_BitmapTiled_destroy(&fill, b32);
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

TEST_F(ComplexFillTest, NinePatchBordersAreFittedToTheTarget) {
  BitmapPtr source = patterned(64, 8, Wasp_Format_B5G6R5);
  Picture picture{source.get()};
  ComplexFill_NinePatchFill fill = {};
  fill.getSource = getSource;
  fill.releaseSource = releaseSource;
  fill.data = &picture;
  fill.baseResolution = 0;  // no resolution scaling: the identity places the layout
  fill.context = ctx_;
  // The side borders add up to 60 but the target is only 40 wide, so they are scaled by 40 / 60 to
  // 20 each. The top and bottom borders need 4 of 8 rows and stay at 2.
  fill.left = 30;
  fill.right = 30;
  fill.top = 2;
  fill.bottom = 2;
  fill.width = 40;
  fill.height = 8;
  Wasp_Bitmap *b = nullptr;
  BoundingBox box = {0, 0, 40, 8}, area = box;
  int32_t format = 0;
  ASSERT_EQ(ComplexFill_Bitmap9Patch_create(&fill, &format, &b, &area, &box, 0, 0, &screen_, 90), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(format, Wasp_Format_B5G6R5);
  ASSERT_NE(fill.handle, nullptr);
  EXPECT_EQ(fill.handle->borders[0], 20);
  EXPECT_EQ(fill.handle->borders[1], 20);
  EXPECT_EQ(fill.handle->kind, ComplexFill_Kind_PatchColour);
  Wasp_Bitmap *direct = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&direct, 40, 8, Wasp_Format_B5G6R5, 100), 0);
  BitmapPtr owned(direct);
  // The reference gets the fitted borders directly, since the drawing call takes them as they are.
  Wasp_NinePatch patch = {20, 20, 2, 2, 40, 8};
  ASSERT_EQ(Wasp_Bitmap_9patch(source.get(), direct, nullptr, 0, &patch), 0);
  EXPECT_TRUE(samePixels(b, direct));
  ComplexFill_Bitmap9Patch_destroy(&fill, b);

  // Other borders are another position.
  fill.left = 10;
  // 10 + 30 fits the width of 40 without shrinking. The borders differ from those of the cached
  // bitmap, so this is a miss: the source is fetched again and the count goes to 1.
  ASSERT_EQ(ComplexFill_Bitmap9Patch_create(&fill, &format, &b, &area, &box, 0, 0, &screen_, 90), 0);
  EXPECT_EQ(picture.gets, 2);
  EXPECT_EQ(fill.handle->missCount, 1);
  ComplexFill_Bitmap9Patch_destroy(&fill, b);
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

TEST_F(ComplexFillTest, EvictedBitmapIsMadeAgain) {
  BitmapPtr source = patterned(4, 4, Wasp_Format_B5G6R5);
  Picture picture{source.get()};
  ComplexFill_Picture fill = pictureFill(&picture, nullptr);
  Wasp_Bitmap *b = nullptr;
  ASSERT_EQ(make(&fill, {0, 0, 20, 20}, &b), 0);
  // Referenced while out: a smaller capacity cannot evict it.
  ImageCache_setMaxSize(ctx_, 16);
  // The bitmap takes 20 * 20 * 2 = 800 bytes, far over the new capacity of 16, but it is still in
  // use and must survive.
  EXPECT_EQ(fill.handle->bitmap, b);
  ComplexFill_BitmapTiled_destroy(&fill, b);
  ImageCache_setMaxSize(ctx_, 0);
  // Eviction reaches back into the handle, clearing its bitmap pointer and its cached flag, so the
  // next make cannot return freed pixels. The handle itself stays valid.
  EXPECT_EQ(fill.handle->bitmap, nullptr);
  EXPECT_FALSE(fill.handle->flags & ComplexFill_Handle_Cached);
  ImageCache_setMaxSize(ctx_, 1 << 20);
  ASSERT_EQ(make(&fill, {0, 0, 20, 20}, &b), 0);
  EXPECT_EQ(picture.gets, 2);
  // The position has not changed, so making the bitmap again after an eviction does not count as a
  // miss towards the limit.
  EXPECT_EQ(fill.handle->missCount, 0);
  ComplexFill_BitmapTiled_destroy(&fill, b);
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

TEST_F(ComplexFillTest, FailuresGiveNoBitmap) {
  BitmapPtr source = patterned(4, 4, Wasp_Format_B5G6R5);
  BitmapPtr empty;
  {
    Wasp_Bitmap *b = nullptr;
    ASSERT_EQ(Wasp_Bitmap_create(&b, 0, 4, Wasp_Format_B5G6R5, 96), 0);
    empty.reset(b);
  }
  // A missing colour bitmap is an error, while a missing alpha bitmap is a success without a
  // bitmap: the picture simply has no alpha. An error from the source is passed on unchanged, and
  // a picture of width 0 is refused as a bad argument.
  struct Case {
    const char *name;
    Wasp_Bitmap *colour;
    long sourceError;
    bool alpha;
    long error;
  } cases[] = {
      {"sourceError", source.get(), 7174, false, 7174},
      {"noColourBitmap", nullptr, 0, false, Wasp_Err_NotFound},
      {"noAlphaBitmap", nullptr, 0, true, 0},
      {"emptySource", empty.get(), 0, false, Wasp_Err_BadArgument},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture{c.colour};
    picture.error = c.sourceError;
    ComplexFill_Picture fill = pictureFill(&picture, nullptr);
    // Starts as a non-null pointer, so the null expected below must have been written by the
    // failing create.
    Wasp_Bitmap *b = reinterpret_cast<Wasp_Bitmap *>(&picture);
    EXPECT_EQ(make(&fill, {0, 0, 8, 8}, &b, nullptr, c.alpha), c.error);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(fill.handle, nullptr);
    // What was handed out must be given back even when the fill then fails, as with the empty
    // source. Where the source reported an error or had no bitmap, there is nothing to give back.
    EXPECT_EQ(picture.releases, c.colour != nullptr && c.sourceError == 0 ? 1 : 0);
    ComplexFill_BitmapTiled_destroy(&fill, b);
  }
}

TEST_F(ComplexFillTest, AnyPlacementGivesABitmapCoveringTheBoxItReports) {
  // Transforms near the direct-copy and view cases (shifts, flips, quarter turns, stretches by a pixel or
  // two) and arbitrary ones, over boxes and areas of every relation; the sanitizer build checks the reads,
  // a memory checker that every pixel read was written.
  BitmapPtr colour = patterned(9, 7, Wasp_Format_B5G6R5), alpha = patterned(9, 7, Wasp_Format_G8);
  Picture picture{colour.get(), alpha.get()};
  // A fixed seed, so that the round number in a failure message leads to the same case when the
  // test is run again.
  std::mt19937 rng(36);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  // As factors these are 1, -1, 2, about 1.14, 0.5, 1.016 and -1.94. With 0x10400 the 9-pixel
  // width becomes 9.14, close enough to 1 to test where the unscaled paths end.
  const int32_t scales[] = {0x10000, -0x10000, 0x20000, 0x12345, 0x8000, 0x10400, -0x1F000};
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    Wasp_Transform t = {};
    int32_t s1 = scales[pick(0, 6)], s2 = scales[pick(0, 6)];
    switch (pick(0, 2)) {
      case 0:
        t = {s1, 0, 0, s2, 0, 0};
        break;
      case 1:
        t = {0, s1, s2, 0, 0, 0};
        break;
      default:
        t = {pick(-0x30000, 0x30000), pick(-0x30000, 0x30000), pick(-0x30000, 0x30000), pick(-0x30000, 0x30000), 0, 0};
    }
    t.tx = px(pick(-20, 40));
    t.ty = px(pick(-20, 40));
    ComplexFill_Picture fill = pictureFill(&picture, &t);
    fill.flags = static_cast<uint32_t>(pick(0, 5));
    fill.tileMode = pick(0, 1);
    fill.noDirect = pick(0, 1);
    // Three drawings share one fill, so that later ones can hit the cached bitmap, take a view of
    // it or replace it.
    for (int draw = 0; draw < 3; ++draw) {
      int32_t x0 = pick(-10, 60), y0 = pick(-10, 60);
      BoundingBox box = {x0, y0, x0 + pick(1, 50), y0 + pick(1, 50)};
      // The area is drawn at random inside the box and is at least one pixel in each direction,
      // because the lower edge stops one short of the box's end and the upper edge starts one
      // above the lower.
      BoundingBox area = {pick(box.x0, box.x1 - 1), pick(box.y0, box.y1 - 1), 0, 0};
      area.x1 = pick(area.x0 + 1, box.x1);
      area.y1 = pick(area.y0 + 1, box.y1);
      BoundingBox asked = area;
      BoundingBox screenBox = {0, 0, screen_.colour.width, screen_.colour.height};
      // Only the part on the 200 × 100 screen has to be covered. Boxes may start at -10, so an
      // area can lie wholly outside; such a drawing is skipped, as nothing is asked for.
      BoundingBox_intersect(&asked, &screenBox);
      if (asked.x1 <= asked.x0 || asked.y1 <= asked.y0) continue;
      Wasp_Bitmap *b = nullptr;
      bool wantAlpha = pick(0, 1) != 0;
      ASSERT_EQ(make(&fill, box, &b, &area, wantAlpha), 0);
      ASSERT_NE(b, nullptr);
      // The bitmap covers the box it reports, which holds what was asked for on the screen.
      EXPECT_LE(area.x0, asked.x0);
      EXPECT_LE(area.y0, asked.y0);
      EXPECT_GE(area.x1, asked.x1);
      EXPECT_GE(area.y1, asked.y1);
      // The bitmap may be larger than the box reported, so the check is for at least that size.
      EXPECT_GE(b->width, area.x1 - area.x0);
      EXPECT_GE(b->height, area.y1 - area.y0);
      uint32_t sum = 0;
      for (int32_t y = 0; y < area.y1 - area.y0; ++y)
        for (int32_t x = 0; x < (area.x1 - area.x0) * pix_sizes[b->format]; ++x) sum += b->pixels[y * b->stride + x];
      // A branch on the pixels, so that a memory checker reports any that were never written.
      if (sum == 0xFFFFFFFFu) ADD_FAILURE() << "unlikely pixel sum";
      ComplexFill_BitmapTiled_destroy(&fill, b);
    }
    ComplexFill_CacheHandle_invalidate(fill.handle);
  }
  // Over all rounds each source handed out has been given back, including those that were held for
  // views.
  EXPECT_EQ(picture.gets - picture.releases, 0);
}

TEST_F(ComplexFillTest, AlphaFillsMakeG8FromTheAlphaPicture) {
  BitmapPtr colour = patterned(4, 4, Wasp_Format_B5G6R5);
  BitmapPtr alpha = patterned(4, 4, Wasp_Format_G8);
  Picture picture{colour.get(), alpha.get()};
  ComplexFill_Picture fill = pictureFill(&picture, nullptr);
  Wasp_Bitmap *b = nullptr;
  ASSERT_EQ(make(&fill, {0, 0, 9, 7}, &b, nullptr, true), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->format, Wasp_Format_G8);
  EXPECT_EQ(fill.handle->kind, ComplexFill_Kind_TiledAlpha);
  // One byte for each g8 pixel: 9 * 7 = 63, without any row padding.
  EXPECT_EQ(fill.handle->header.chargedSize, 9u * 7u);
  ComplexFill_AlphaTiled_destroy(&fill, b);
  ComplexFill_CacheHandle_invalidate(fill.handle);
}

}  // namespace
