// The renderer's start-up installs the image, gradient and bitmap services of the display records: laid-out
// image and gradient parts are released with their objects (the sanitizer build's leak check sees a part
// that is not), copies of gradient boxes are independent, moved gradients follow their box, and thumbnails
// resize in place.
#include <gtest/gtest.h>

#include "display/services.h"
#include "display/staticobject.h"
#include "image/gradient.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "pal/shutdown.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "renderer/display_services.h"
#include "renderer/renderer.h"
#include "pal/context.h"
#include "testsupport/testsupport.h"
#include "wasp/bitmap.h"
#include "wasp/span_scan.h"

namespace {

// Starts properties, Wasp, images and the renderer on the test context, then uses the service
// tables that the renderer start-up puts in place. The tests hand images, bitmaps or gradients to
// layout objects with an ownership flag or fill kind set, and destroying, copying or moving the
// object has to reach the matching service. After the hand-over the tests leave the release of the
// part to the object.
class DisplayServices : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    // An ASSERT that fails here ends the set-up, and GoogleTest then skips the test body but still
    // runs TearDown.
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"displayservicestest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(Wasp_initialise(ctx_), 0);
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, 5), 0);
    ASSERT_EQ(Edr_Renderer_initialise(ctx_), 0);
  }
  void TearDown() override {
    Edr_Renderer_finalise(ctx_);
    Image_finalise(ctx_);
    Wasp_finalise(ctx_);
    ShutdownCallbacks_finalise(ctx_);
    Pal_Properties_finaliseCbHandlers(ctx_);
    // The properties go after the modules that were started with them in place, and the pointer is
    // cleared so that the base tear-down finds no stale one.
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    qz_test::EngineTest::TearDown();
  }

  Wasp_Bitmap *bitmap(int32_t w, int32_t h, uint32_t fill) {
    Wasp_Bitmap *b = nullptr;
    EXPECT_EQ(Wasp_Bitmap_create(&b, w, h, Wasp_Format_R8G8B8X8, 96), 0);
    if (b == nullptr) return nullptr;
    // Rows are stepped by stride, in bytes, which may be more than width times 4; the 64-bit
    // product keeps y * stride from overflowing.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) reinterpret_cast<uint32_t *>(b->pixels + int64_t{y} * b->stride)[x] = fill;
    return b;
  }

  Gradient_Fill *gradient() {
    Gradient_Style *style = nullptr;
    EXPECT_EQ(Gradient_Style_create(&style, 2, nullptr), 0);
    Gradient_Stop first = {0, 0xFF0000FFu}, last = {0x10000, 0x0000FFFFu};
    EXPECT_EQ(Gradient_StyleStops_fill(style, 0, &first), 0);
    EXPECT_EQ(Gradient_StyleStops_fill(style, 1, &last), 0);
    style->g2 = 0x10000;
    BoundingBox box = {0, -65536, 65536, 0};
    Gradient_Fill *fill = nullptr;
    EXPECT_EQ(Gradient_Fill_create(&fill, style, &box), 0);
    // The style is released as soon as the fill exists, so the fill must not lean on it later; the
    // caller owns just the fill.
    Gradient_Style_destroy(style);
    return fill;
  }
};

TEST_F(DisplayServices, AreInstalledByTheRendererStartUp) {
  EXPECT_EQ(Edr_Layout_imageServices(), Edr_Renderer_imageServices());
  EXPECT_EQ(Edr_Layout_bitmapServices(), Edr_Renderer_bitmapServices());
}

TEST_F(DisplayServices, ReleaseTheImagesAndBitmapsTheirObjectsOwn) {
  Image *image = nullptr;
  // No pointer to the bitmap is kept, so its release is left to the image.
  ASSERT_EQ(Image_createFromWaspBitmap(ctx_, bitmap(4, 3, 0x00FF00FFu), nullptr, nullptr, nullptr, &image), 0);
  Image_setDispRes(image, 144);
  Edr_Layout_StaticObject *url = Edr_Layout_StaticObject_create(nullptr, LayoutObject_ImageUrl, nullptr, nullptr, 0);
  ASSERT_NE(url, nullptr);
  url->u.imageUrl.image = image;
  // With this flag set, destroying the object is what releases the image.
  url->u.imageUrl.ownsImage = 1;
  int32_t resolution = 0;
  EXPECT_EQ(Edr_Renderer_imageServices()->getDispRes(image, &resolution), 0);
  EXPECT_EQ(resolution, 144);
  int32_t state = -1;
  EXPECT_EQ(Edr_Renderer_imageServices()->getInfoState(image, &state), 0);
  Edr_Layout_StaticObject_destroy(url);

  Edr_Layout_StaticObject *picture = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Image, nullptr, nullptr, 0);
  ASSERT_NE(picture, nullptr);
  picture->u.image.bitmap = bitmap(8, 8, 0);
  picture->u.image.alpha = bitmap(8, 8, 0);
  // One flag covers both the bitmap and its alpha.
  picture->u.image.ownsBitmaps = 1;
  Edr_Layout_StaticObject_destroy(picture);
}

TEST_F(DisplayServices, GiveEachCopiedGradientBoxItsOwnFill) {
  Edr_Layout_StaticObject *box = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  ASSERT_NE(box, nullptr);
  box->u.box.fill.kind = edr_layout_fill::kGradient;
  box->u.box.fill.value.gradient = gradient();
  ASSERT_NE(box->u.box.fill.value.gradient, nullptr);
  Edr_Layout_StaticObject *copy = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(Edr_Layout_BoxAttrs_copy(&copy->u.box, &box->u.box), 0);
  ASSERT_NE(copy->u.box.fill.value.gradient, nullptr);
  EXPECT_NE(copy->u.box.fill.value.gradient, box->u.box.fill.value.gradient);
  // Separate fills could still share a ramp, which destroying the two boxes would then free twice.
  EXPECT_NE(copy->u.box.fill.value.gradient->ramp, box->u.box.fill.value.gradient->ramp);

  // Moving the box carries its gradient along; the copy stays where it was.
  const Wasp_Transform before = copy->u.box.fill.value.gradient->transform;
  Edr_Layout_StaticObject_moveByOffset(box, 3 * 65536, -65536);
  // A reference, so it shows the state after the move: tx grows by 3 * 65536 = 196608 and ty falls
  // by 65536. The starting values come from the copy, so the sums also hold the copy to the
  // original's transform.
  const Wasp_Transform &moved = box->u.box.fill.value.gradient->transform;
  EXPECT_EQ(moved.tx, before.tx + 3 * 65536);
  EXPECT_EQ(moved.ty, before.ty - 65536);
  EXPECT_EQ(copy->u.box.fill.value.gradient->transform.tx, before.tx);
  // Each box frees its own fill once.
  Edr_Layout_StaticObject_destroy(box);
  Edr_Layout_StaticObject_destroy(copy);
}

TEST_F(DisplayServices, ResizeABitmapInPlaceOrLeaveItAsItWas) {
  // Thumbnails are in the screen's format.
  Wasp_Bitmap *b = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&b, 4, 4, Wasp_Format_B5G6R5, 96), 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) reinterpret_cast<uint16_t *>(b->pixels + int64_t{y} * b->stride)[x] = 0x1234;
  const Edr_Layout_BitmapServices *s = Edr_Renderer_bitmapServices();
  // Taller by two rows at the bottom (y up), keeping the old pixels at the top.
  BoundingBox taller = {0, -2, 4, 4};
  // The box runs from y -2 to 4, so the height becomes 4 + 2 = 6 while the width stays 4.
  ASSERT_EQ(s->resize(ctx_, b, &taller), 0);
  EXPECT_EQ(b->width, 4);
  EXPECT_EQ(b->height, 6);
  // Reads pixels and stride from b at each call, because a resize may replace both.
  auto at = [b](int32_t x, int32_t rowFromTop) {
    return reinterpret_cast<uint16_t *>(b->pixels + int64_t{rowFromTop} * b->stride)[x];
  };
  // Old rows 0 to 3 keep their place counted from the top; rows 4 and 5 are the added ones.
  EXPECT_EQ(at(0, 0), 0x1234);
  EXPECT_EQ(at(3, 3), 0x1234);
  EXPECT_EQ(at(0, 5), 0xFFFF) << "the new rows are white";
  // An inverted box is refused and the bitmap keeps its size and pixels.
  BoundingBox inverted = {4, 0, 0, 4};
  EXPECT_NE(s->resize(ctx_, b, &inverted), 0);
  EXPECT_EQ(b->height, 6);
  EXPECT_EQ(at(0, 0), 0x1234);
  // The refused resize left b with the test, which frees it through the same table.
  s->destroy(b);
}

}  // namespace
