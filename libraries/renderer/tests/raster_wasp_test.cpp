// The renderer over the graphics library's figures and edge buffers: clips that are not rectangles, bitmap
// composition through edge buffers, and compact paths read from display objects.
#include <gtest/gtest.h>

#include <vector>

#include "display/clip.h"
#include "display/displaycont.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "render_support.h"
#include "renderer/displaycont_draw.h"
#include "renderer/displaylist.h"
#include "renderer/raster_hooks.h"
#include "renderer/renderer.h"
#include "testsupport/testsupport.h"
#include "wasp/compact_path.h"
#include "wasp/figure.h"
#include "wasp/path.h"
#include "wasp/span_scan.h"

using namespace rtest;

namespace {

// Colours use getRgb's order, red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000;

// Fixture with a real 5-6-5 screen of 64 by 64 pixels at resolution 64, where one pixel is 65536 /
// 64 = 1024 document units. The rasteriser must be initialised before the renderer, because the
// checks expect the renderer's initialisation to have installed the rasteriser's table.
class WaspRaster : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    ASSERT_EQ(Wasp_initialise(ctx_), 0);
    ASSERT_EQ(Edr_Renderer_initialise(ctx_), 0);  // installs the table and the compact-path readers
    ASSERT_EQ(Renderer_raster(), Renderer_waspRaster());
    // 0xFFFF is full red, green and blue in 5-6-5, and getRgb widens it to exactly 0xFFFFFF, so
    // untouched pixels compare equal to kWhite.
    pixels_.assign(64 * 64, 0xFFFF);
    ASSERT_EQ(Wasp_Screen_create(ctx_, &screen_, 64, 64, Wasp_Format_B5G6R5, 64, pixels_.data()), 0);
    target_ = {screen_, nullptr, 0, 0};
    Renderer_initialiseOptions(ctx_, &options_);
    options_.flags |= renderer_flag::kNoShutdownPoll;
  }
  // The raster table and the display hooks are set without a context, so they would outlast this
  // test's context if they were not replaced here. The rest goes in reverse order of creation,
  // with the rasteriser finalised after everything built on it.
  void TearDown() override {
    Renderer_installRaster(nullptr);
    CompactPath_installDisplayHooks(nullptr);
    DisplayCont_destroy(tree_);
    Wasp_Screen_destroy(screen_);
    Edr_Renderer_finalise(ctx_);
    Wasp_finalise(ctx_);
    qz_test::EngineTest::TearDown();
  }
  uint32_t at(int32_t x, int32_t y) { return getRgb(Wasp_Screen_getAsBitmap(screen_), x, y); }
  // Builds a rectangle from pixel edges, converted to document units by docBox. The checks are
  // EXPECT, not ASSERT, since ASSERT returns without a value and cannot be used in a function that
  // returns one.
  static Wasp_Path *rectPath(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Wasp_Path *p = nullptr;
    BoundingBox b = docBox(x0, y0, x1, y1);
    EXPECT_EQ(Wasp_Path_create(&p, Wasp_Path_DefaultResolution), 0);
    EXPECT_EQ(Wasp_Path_box(p, &b), 0);
    return p;
  }

  std::vector<uint16_t> pixels_;
  Wasp_Screen *screen_ = nullptr;
  Renderer_Target target_{};
  Renderer_Options options_{};
  DisplayCont *tree_ = nullptr;
};

TEST_F(WaspRaster, ARotatedClipDrawsThroughAnEdgeBuffer) {
  DisplayList *l = DisplayList_create();
  DisplayList_appendObject(l, makeObject(docBox(0, 0, 64, 64), kRed));
  tree_ = DisplayCont_create(l, nullptr, 0);
  // A square of side 32 centred on (32, 32), turned by 45 degrees: a diamond with corners 22.6 pixels out.
  auto *t = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
  Wasp_Transform_setId(t);
  // The angle is in 16.16 fixed-point degrees, hence the shift.
  Wasp_Transform_rotate(t, 45 << 16);
  // The middle of the 0 to 32 square, pixel (16, 16), in document units. It is turned first, and
  // the translation is then whatever brings the turned point to pixel (32, 32), so the sum holds
  // for either direction of rotation.
  Wasp_Point centre = {16 * 1024, 16 * 1024};
  Wasp_Transform_transformPoint(&centre, t);
  t->tx = 32 * 1024 - centre.x;
  t->ty = 32 * 1024 - centre.y;
  ASSERT_EQ(DisplayCont_setClip(tree_, rectPath(0, 0, 32, 32), t, 0, {0, 0}), 0);
  ASSERT_EQ(DisplayCont_draw(ctx_, tree_, Wasp_Transform_getId(), &target_, &options_), 0);
  // A point lies in the diamond when its distances from (32, 32) along x and y add up to less than
  // about 22.6. (32, 52) gives 20 and is inside, (32, 56) gives 24 and is outside. (52, 52) gives
  // 40 but lies within the diamond's bounding box, so it would turn red if only the box were
  // clipped.
  struct Point {
    int32_t x, y;
    uint32_t want;
  } points[] = {{32, 32, kRed},   {32, 52, kRed},   {12, 32, kRed},   {8, 8, kWhite},
                {52, 52, kWhite}, {32, 56, kWhite}, {32, 8, kWhite}};
  for (const Point &p : points) EXPECT_EQ(at(p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST_F(WaspRaster, EdgeBuffersOfClipPathsIntersect) {
  const Renderer_RasterOps *r = Renderer_raster();
  Wasp_Path *a = rectPath(0, 0, 40, 40), *b = rectPath(20, 10, 64, 30), *far = rectPath(50, 50, 60, 60);
  Renderer_EdgeBuffer *ea = nullptr, *eb = nullptr, *ef = nullptr, *both = nullptr, *none = nullptr;
  ASSERT_EQ(r->edgeBufferCreateFromPath(ctx_, screen_, a, Wasp_Transform_getId(), 0, &ea), 0);
  // This path passes flag 1 where the others pass 0. A single rectangle covers the same pixels
  // under either fill rule, so the expected box does not depend on it.
  ASSERT_EQ(r->edgeBufferCreateFromPath(ctx_, screen_, b, Wasp_Transform_getId(), 1, &eb), 0);
  ASSERT_EQ(r->edgeBufferCreateFromPath(ctx_, screen_, far, Wasp_Transform_getId(), 0, &ef), 0);
  ASSERT_EQ(r->edgeBufferIntersect(ea, eb, 1, &both), 0);
  ASSERT_NE(both, nullptr);
  BoundingBox box;
  // Columns 0 to 40 meet 20 to 64 and rows 0 to 40 meet 10 to 30, which leaves 20, 10, 40, 30.
  r->edgeBufferGetBox(both, 1, &box);
  EXPECT_EQ(box.x0, 20);
  EXPECT_EQ(box.y0, 10);
  EXPECT_EQ(box.x1, 40);
  EXPECT_EQ(box.y1, 30);
  // Paths that do not meet give success and a null buffer, so a caller has to test the pointer as
  // well as the return value.
  ASSERT_EQ(r->edgeBufferIntersect(ea, ef, 1, &none), 0);
  EXPECT_EQ(none, nullptr);
  // A bitmap shown through the intersection lands only inside it.
  Wasp_Bitmap *blue = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&blue, 64, 64, Wasp_Format_B5G6R5, 64), 0);
  // The stride counts bytes, so the row address is worked out on the byte pointer before the cast
  // to 16-bit pixels. 0x001F sets just the five blue bits.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) reinterpret_cast<uint16_t *>(blue->pixels + y * blue->stride)[x] = 0x001F;
  ASSERT_EQ(r->displayBitmap(screen_, nullptr, both, 0, 0, blue, 0, 0, 255, nullptr), 0);
  // The first point is in both rectangles, the second and fourth are only in a, and the third is
  // only in b.
  EXPECT_EQ(at(25, 20), kBlue);
  EXPECT_EQ(at(10, 20), kWhite);
  EXPECT_EQ(at(45, 20), kWhite);
  EXPECT_EQ(at(25, 35), kWhite);
  Wasp_Bitmap_destroy(blue);
  // The intersection is a buffer of its own and is destroyed beside its two sources; none is left
  // out because it is null.
  for (Renderer_EdgeBuffer *e : {ea, eb, ef, both}) r->edgeBufferDestroy(e);
  for (Wasp_Path *p : {a, b, far}) Wasp_Path_destroy(p);
}

TEST_F(WaspRaster, CompactPathsAreReadFromTheirDisplayObjects) {
  CompactPath cp;
  CompactPath_initialise(&cp);
  Wasp_Path *p = rectPath(8, 8, 24, 24);
  CompactPath_Attrs attrs = CompactPath_defaultAttrs;
  attrs.fillColour = 0xFF0000FFu;  // red
  // Zero alpha in the stroke colour leaves the fill as the only visible part.
  attrs.strokeColour = 0;
  ASSERT_EQ(CompactPath_addPath(&cp, p, &attrs), 0);
  // The path goes before anything is drawn, so the compact path must hold its own record of the
  // outline.
  Wasp_Path_destroy(p);
  Edr_Layout_StaticObject *o = nullptr;
  ASSERT_EQ(DisplayList_addCompactPath(ctx_, nullptr, &o, &cp), 0);
  Wasp_Target t = {screen_, nullptr, 0, 0};
  ASSERT_EQ(CompactPath_draw(ctx_, o, nullptr, Wasp_Transform_getId(), &t, &options_), 0);
  EXPECT_EQ(at(16, 16), kRed);
  EXPECT_EQ(at(4, 4), kWhite);
  int32_t cost = 0;
  ASSERT_EQ(CompactPath_cost(ctx_, o, nullptr, nullptr, &t, &options_, &cost), 0);
  // One path in the object costs exactly one costPath.
  EXPECT_EQ(cost, options_.costPath);
  // Another kind of object is refused.
  Edr_Layout_StaticObject *box = makeObject(docBox(0, 0, 4, 4));
  EXPECT_EQ(CompactPath_draw(ctx_, box, nullptr, nullptr, &t, &options_), Renderer_Err_BadArgument);
  freeObjects(box);
  DisplayObject_destroy(o);
}

}  // namespace
