// Drawing container trees into 64 × 64 bitmaps at 64 dots per inch (one pixel is 1024 document units), with
// the software stand-in for the rasteriser's figures and edge buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/clip.h"
#include "display/displaycont.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "render_support.h"
#include "renderer/displaycont_draw.h"
#include "renderer/displaylist.h"
#include "renderer/raster_hooks.h"
#include "testsupport/testsupport.h"
#include "wasp/path.h"
#include "wasp/span_scan.h"

using namespace rtest;

namespace {

// Draws container trees on a small in-memory screen and checks chosen pixels, the rasteriser
// counts and the log of drawn objects. Tests build containers with objects, which normally chains
// them under tree_; draw then renders the chain through target_ and options_, and at reads a pixel
// back. The fixture owns the screen and the tree, so a test that frees an object itself has to
// unlink it first. DisplayContBuild checks the same records without drawing.
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kBlack = 0;

class ContainerDraw : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    ASSERT_EQ(Wasp_initialise(ctx_), 0);  // the screens' span plotters
    pixels_.assign(64 * 64, kWhite);
    ASSERT_EQ(Wasp_Screen_create(ctx_, &screen_, 64, 64, Wasp_Format_R8G8B8X8, 64, pixels_.data()), 0);
    // target_ keeps its own copy of the screen pointer, so a test that replaces screen_ has to set
    // it again.
    target_ = {screen_, nullptr, 0, 0};
    Renderer_initialiseOptions(ctx_, &options_);
    options_.flags |= renderer_flag::kNoShutdownPoll;
    log().clear();
    rasterCounts() = RasterCounts();
    Renderer_installRaster(&kTestRaster);
  }
  void TearDown() override {
    // The installed table would outlast the fixture, so it is taken out again before the tree and
    // the screen go.
    Renderer_installRaster(nullptr);
    DisplayCont_destroy(tree_);
    Wasp_Screen_destroy(screen_);
    Wasp_finalise(ctx_);
    qz_test::EngineTest::TearDown();
  }
  // A plain container of objects (built in pixels), appended to the tree when asked.
  DisplayCont *objects(std::vector<Edr_Layout_StaticObject *> list, uint32_t background = 0, bool append = true) {
    // The container takes over the objects and the list record. With append false the caller links
    // the container in itself, as a group's children or a mask's content.
    DisplayList *l = DisplayList_create();
    for (Edr_Layout_StaticObject *o : list) DisplayList_appendObject(l, o);
    DisplayCont *c = DisplayCont_create(l, nullptr, background);
    if (append) add(c);
    return c;
  }
  // The first container becomes the root and later ones follow it as siblings, so the order of
  // calls is the drawing order.
  void add(DisplayCont *c) {
    if (tree_ == nullptr) tree_ = c;
    else DisplayCont_append(tree_, c);
  }
  long draw() { return DisplayCont_draw(ctx_, tree_, Wasp_Transform_getId(), &target_, &options_); }
  uint32_t at(int32_t x, int32_t y) { return getRgb(Wasp_Screen_getAsBitmap(screen_), x, y); }
  // Takes pixels and gives a path in document units. The tests pass it to a container as a clip,
  // and the container frees it.
  static Wasp_Path *rectPath(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Wasp_Path *p = nullptr;
    BoundingBox b = docBox(x0, y0, x1, y1);
    EXPECT_EQ(Wasp_Path_create(&p, Wasp_Path_DefaultResolution), 0);
    EXPECT_EQ(Wasp_Path_box(p, &b), 0);
    return p;
  }

  // The screen draws straight into this memory, so it must not be resized while screen_ uses it.
  std::vector<uint32_t> pixels_;
  Wasp_Screen *screen_ = nullptr;
  Renderer_Target target_{};
  Renderer_Options options_{};
  DisplayCont *tree_ = nullptr;
};

TEST_F(ContainerDraw, ABackgroundAndAZOrderedPair) {
  // The two squares overlap from 24 to 40. The top byte of the background is its alpha, so 0xFF
  // makes it opaque.
  DisplayCont *c = objects({makeObject(docBox(8, 8, 40, 40), kRed), makeObject(docBox(24, 24, 56, 56), kGreen)},
                           0xFF000000u | kBlue);
  c->box = docBox(4, 4, 60, 60);
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(at(2, 2), kWhite);   // outside the container's box
  EXPECT_EQ(at(5, 5), kBlue);    // its background
  EXPECT_EQ(at(10, 10), kRed);
  EXPECT_EQ(at(30, 30), kGreen);  // the later object lies on top
  EXPECT_EQ(at(50, 50), kGreen);
  // Boxes include their start and exclude their end: 59 is the last pixel of a box that ends at
  // 60.
  EXPECT_EQ(at(59, 59), kBlue);
  EXPECT_EQ(at(60, 60), kWhite);
}

TEST_F(ContainerDraw, AnEmptyBoxDrawsNothingNotEvenAnOpaqueBackground) {
  DisplayCont *c = objects({makeObject(docBox(0, 0, 64, 64), kRed)}, 0xFF000000u | kBlue);
  // The object and the background would otherwise fill the whole screen, so a zero fill count
  // shows that neither was attempted.
  c->box = {0, 0, 0, 0};
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(at(10, 10), kWhite);
  EXPECT_EQ(rasterCounts().fills, 0);
}

TEST_F(ContainerDraw, AnOpaqueCoveringThirdContainerHidesTheFirstTwo) {
  Edr_Layout_StaticObject *first = makeObject(docBox(0, 0, 64, 64), kRed);
  Edr_Layout_StaticObject *second = makeObject(docBox(0, 0, 64, 64), kGreen);
  objects({first});
  DisplayCont *two = objects({second});
  // The second container's decorations are hidden as well.
  two->decorations = static_cast<Edr_Layout_Decorations *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_Decorations)));
  two->decorations->list = makeObject(docBox(0, 0, 64, 64), kBlack);
  Edr_Layout_StaticObject *third = makeObject(docBox(10, 10, 20, 20), kRed);
  // No box is set, so this container keeps the unbounded default and its opaque background hides
  // whatever came before.
  objects({third}, 0xFF000000u | kBlue);
  objects({makeObject(docBox(30, 30, 40, 40), kGreen)});
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(at(5, 5), kBlue);
  EXPECT_EQ(at(15, 15), kRed);
  EXPECT_EQ(at(35, 35), kGreen);
  for (const Edr_Layout_StaticObject *o : log().drawn) {
    EXPECT_NE(o, first);
    EXPECT_NE(o, second);
    EXPECT_NE(o, two->decorations->list);
  }
  EXPECT_EQ(log().drawn.size(), 2u);
  // Unlinked first and freed after, so that destroying the tree in TearDown does not reach it.
  Edr_Layout_StaticObject *decoration = two->decorations->list;
  two->decorations->list = nullptr;
  freeObjects(decoration);
}

TEST_F(ContainerDraw, DecorationsDrawAboveAllContent) {
  DisplayCont *a = objects({makeObject(docBox(0, 0, 32, 32), kRed)});
  a->decorations = static_cast<Edr_Layout_Decorations *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_Decorations)));
  Edr_Layout_StaticObject *d = makeObject(docBox(16, 16, 48, 48), kBlack);
  a->decorations->list = d;
  // This box covers (20,20) and comes later, so black there means that decorations get a pass of
  // their own after the content of the whole tree.
  objects({makeObject(docBox(0, 0, 64, 64), kGreen)});
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(at(20, 20), kBlack);
  EXPECT_EQ(at(50, 50), kGreen);
  a->decorations->list = nullptr;
  freeObjects(d);
}

TEST_F(ContainerDraw, TwoRectangleClipsNeedNoEdgeBuffer) {
  DisplayCont *c = objects({makeObject(docBox(0, 0, 64, 64), kRed)});
  ASSERT_EQ(DisplayCont_addClip(c, rectPath(8, 8, 40, 40), nullptr, 0, {0, 0}), 0);
  // The clips intersect: x from max(8,20) to min(40,64), y from max(8,0) to min(40,30), which
  // leaves 20 to 40 by 8 to 30. The last four pixels below test two corners from both sides.
  ASSERT_EQ(DisplayCont_addClip(c, rectPath(20, 0, 64, 30), nullptr, 0, {0, 0}), 0);
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(rasterCounts().edgeBuffers, 0);
  EXPECT_EQ(rasterCounts().displays, 0);
  EXPECT_EQ(at(25, 15), kRed);
  EXPECT_EQ(at(10, 15), kWhite);
  EXPECT_EQ(at(25, 35), kWhite);
  EXPECT_EQ(at(20, 8), kRed);
  EXPECT_EQ(at(39, 29), kRed);
  EXPECT_EQ(at(40, 29), kWhite);
  EXPECT_EQ(at(39, 30), kWhite);
}

TEST_F(ContainerDraw, ARotatedClipDrawsThroughAnEdgeBuffer) {
  DisplayCont *c = objects({makeObject(docBox(0, 0, 64, 64), kRed)});
  // A square of side 32 centred on (32, 32), turned by 45 degrees: a diamond with corners 22.6 pixels out.
  auto *t = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
  Wasp_Transform_setId(t);
  Wasp_Transform_rotate(t, 45 << 16);
  Wasp_Point centre = {16 * 1024, 16 * 1024};
  Wasp_Transform_transformPoint(&centre, t);
  // The rotation turns about the origin and carries the square's centre away with it; this shift
  // puts the centre at pixel (32,32).
  t->tx = 32 * 1024 - centre.x;
  t->ty = 32 * 1024 - centre.y;
  ASSERT_EQ(DisplayCont_setClip(c, rectPath(0, 0, 32, 32), t, 0, {0, 0}), 0);
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(rasterCounts().edgeBuffers, 1);
  EXPECT_EQ(at(32, 32), kRed);
  // Inside the diamond the distances from the centre along x and y add up to less than 22.6: here
  // about 20, but 24 at (32,56) and 40 at (52,52).
  EXPECT_EQ(at(32, 52), kRed);
  EXPECT_EQ(at(12, 32), kRed);
  EXPECT_EQ(at(8, 8), kWhite);  // the square's own corner lies outside the diamond
  EXPECT_EQ(at(52, 52), kWhite);
  EXPECT_EQ(at(32, 56), kWhite);
  EXPECT_EQ(at(32, 8), kWhite);
}

TEST_F(ContainerDraw, ClipPathsThatCoverNoPixelAreIgnored) {
  auto *t = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
  Wasp_Transform_setId(t);
  Wasp_Transform_rotate(t, 30 << 16);
  DisplayCont *c = objects({makeObject(docBox(0, 0, 64, 64), kRed)});
  ASSERT_EQ(DisplayCont_addClip(c, rectPath(0, 0, 64, 64), t, 0, {0, 0}), 0);
  // A sliver between pixel centres covers nothing.
  Wasp_Path *sliver = nullptr;
  // Pixel 10 spans 10240 to 11264 with its centre at 10752, and this box ends at 10440.
  BoundingBox b = {10 * 1024 + 100, 10 * 1024 + 100, 10 * 1024 + 200, 10 * 1024 + 200};
  ASSERT_EQ(Wasp_Path_create(&sliver, Wasp_Path_DefaultResolution), 0);
  ASSERT_EQ(Wasp_Path_box(sliver, &b), 0);
  ASSERT_EQ(DisplayCont_addClip(c, sliver, nullptr, 0, {0, 0}), 0);
  ASSERT_EQ(draw(), 0);
  // The sliver is an upright rectangle but is rasterised too, as the turned clip beside it cannot
  // be reduced to a plain box.
  EXPECT_EQ(rasterCounts().edgeBuffers, 2);
  EXPECT_EQ(at(20, 40), kRed);  // inside the turned square, which alone clips

  // When every path covers nothing the container draws nothing.
  std::fill(pixels_.begin(), pixels_.end(), kWhite);
  Wasp_Path *sliver2 = nullptr;
  ASSERT_EQ(Wasp_Path_create(&sliver2, Wasp_Path_DefaultResolution), 0);
  ASSERT_EQ(Wasp_Path_box(sliver2, &b), 0);
  auto *t2 = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
  Wasp_Transform_setId(t2);
  // One degree is enough to make the clip no longer upright. It moves the sliver by about 181
  // units along each axis, which still leaves it clear of the pixel centres at 9728 and 10752.
  Wasp_Transform_rotate(t2, 1 << 16);
  ASSERT_EQ(DisplayCont_setClip(c, sliver2, t2, 0, {0, 0}), 0);
  log().clear();
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(log().drawn.size(), 0u);
  EXPECT_EQ(std::count(pixels_.begin(), pixels_.end(), kWhite), 64 * 64);
}

TEST_F(ContainerDraw, GroupAlphaComposesAtHalfStrengthOverTheBackdrop) {
  objects({makeObject(docBox(0, 0, 64, 32), kBlack)});
  DisplayCont *c = objects({makeObject(docBox(0, 0, 64, 64), kRed)});
  c->alpha = 128;
  ASSERT_EQ(draw(), 0);
  // The group's share is 128/255. Over white, green is 255 * 127/255 = 127 and red stays 255; over
  // black, red is 128 and green 0.
  uint32_t overWhite = at(10, 50), overBlack = at(10, 10);
  EXPECT_EQ(overWhite & 0xFF, 0xFFu);
  EXPECT_NEAR(static_cast<int>((overWhite >> 8) & 0xFF), 127, 1);
  EXPECT_NEAR(static_cast<int>(overBlack & 0xFF), 128, 1);
  EXPECT_EQ((overBlack >> 8) & 0xFF, 0u);
}

TEST_F(ContainerDraw, SoftMasksLetTheirContentThroughWhereTheMaskDrew) {
  // Luminosity masks convert the screen's pixels to grey, which the sixteen-bit formats of the engine's screens
  // offer; both kinds are drawn on such a screen.
  std::vector<uint16_t> pixels(64 * 64);
  Wasp_Screen_destroy(screen_);
  ASSERT_EQ(Wasp_Screen_create(ctx_, &screen_, 64, 64, Wasp_Format_B5G6R5, 64, pixels.data()), 0);
  target_.screen = screen_;
  struct Case {
    int32_t kind;
    // The alpha mask works by coverage, so black serves; the luminosity mask works by brightness
    // and has to be white to let content through.
    uint32_t maskColour;
  } cases[] = {{display_cont::kAlphaMask, 0xFF000000u}, {display_cont::kLuminosityMask, 0xFF000000u | kWhite}};
  for (bool ownPlotters : {false, true})
  for (const Case &k : cases) {
    SCOPED_TRACE(k.kind);
    SCOPED_TRACE(ownPlotters ? "the screen's own plotters" : "the rasteriser's table");
    Renderer_installRaster(ownPlotters ? nullptr : &kTestRaster);
    std::fill(pixels.begin(), pixels.end(), 0xFFFF);
    DisplayCont_destroy(tree_);
    // Without this, add would append to the tree just destroyed.
    tree_ = nullptr;
    objects({makeObject(docBox(0, 0, 64, 64), kBlue)});
    // Zeroed memory gives an empty box and alpha 0, so both are set by hand to leave the mask
    // unbounded and opaque.
    auto *m = static_cast<DisplayCont *>(Pal_Mem_calloc(1, sizeof(DisplayCont)));
    m->kind = k.kind;
    m->box = BoundingBox_max;
    m->alpha = 255;
    // The mask has a gap from 20 to 26; the content is the square 16 to 48.
    uint32_t mc = k.maskColour & 0xFFFFFF, ma = k.maskColour >> 24;
    m->first.children =
        objects({makeObject(docBox(0, 0, 20, 64), mc, ma), makeObject(docBox(26, 0, 40, 64), mc, ma)}, 0, false);
    m->maskContent = objects({makeObject(docBox(16, 16, 48, 48), kRed)}, 0, false);
    add(m);
    // The mask spans x 0 to 40 and the content 16 to 48, so their joint bounds are x 16 to 40, y
    // 16 to 48.
    ASSERT_EQ(draw(), 0);
    EXPECT_EQ(at(18, 20), kRed);   // content under the mask
    EXPECT_EQ(at(23, 20), kBlue);  // content in the mask's gap: the backdrop comes back
    EXPECT_EQ(at(30, 40), kRed);
    EXPECT_EQ(at(10, 10), kBlue);  // mask without content
    EXPECT_EQ(at(44, 20), kRed);   // outside the joint bounds the restore does not reach
  }
}

TEST_F(ContainerDraw, BackgroundsAndGroupAlphaUseTheScreensOwnPlotters) {
  Renderer_installRaster(nullptr);
  std::vector<uint16_t> pixels(64 * 64, 0xFFFF);
  Wasp_Screen_destroy(screen_);
  ASSERT_EQ(Wasp_Screen_create(ctx_, &screen_, 64, 64, Wasp_Format_B5G6R5, 64, pixels.data()), 0);
  target_.screen = screen_;
  DisplayCont *back = objects({}, 0xFF000000u | kBlack);
  back->box = docBox(0, 0, 64, 32);
  DisplayCont *c = objects({makeObject(docBox(0, 0, 64, 64), kRed)});
  c->alpha = 128;
  DisplayCont *tinted = objects({}, 0x80000000u | kBlue);  // half-transparent background
  tinted->box = docBox(48, 48, 64, 64);
  ASSERT_EQ(draw(), 0);
  // The tint lies on red over white, about (255,127,127). A share of 128/255 lifts blue to 127 +
  // 128 * 128/255 = 191 and lowers red to about 127. Five-bit channels step by about 8, hence the
  // wider tolerance.
  uint32_t overWhite = at(10, 50), overBlack = at(10, 10), overTint = at(56, 56);
  EXPECT_EQ(overWhite & 0xFF, 0xFFu);
  EXPECT_NEAR(static_cast<int>((overWhite >> 8) & 0xFF), 127, 8);
  EXPECT_NEAR(static_cast<int>(overBlack & 0xFF), 128, 8);
  EXPECT_LE((overBlack >> 8) & 0xFF, 8u);
  EXPECT_NEAR(static_cast<int>((overTint >> 16) & 0xFF), 191, 8);  // blue at half over the blended pixel
  EXPECT_NEAR(static_cast<int>(overTint & 0xFF), 128, 8);
}

TEST_F(ContainerDraw, ShapesAreSkippedWithTheirSubtreeOnRequest) {
  objects({makeObject(docBox(0, 0, 10, 10), kRed)})->shapeId = 7;
  auto *g = static_cast<DisplayCont *>(Pal_Mem_calloc(1, sizeof(DisplayCont)));
  g->kind = display_cont::kGroup;
  g->box = BoundingBox_max;
  // The id sits on the group; its child is given none and is still skipped with it.
  g->shapeId = 9;
  g->first.children = objects({makeObject(docBox(20, 20, 30, 30), kRed)}, 0, false);
  add(g);
  objects({makeObject(docBox(40, 40, 50, 50), kGreen)});
  options_.flags |= renderer_flag::kSkipShapes;
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(at(5, 5), kWhite);
  EXPECT_EQ(at(25, 25), kWhite);
  EXPECT_EQ(at(45, 45), kGreen);
  options_.flags &= ~renderer_flag::kSkipShapes;
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(at(5, 5), kRed);
  EXPECT_EQ(at(25, 25), kRed);
}

TEST_F(ContainerDraw, CostStopsWithTheLimitAfterTheFirstContainerThatCosts) {
  objects({makeObject(docBox(0, 0, 10, 10))});
  objects({makeObject(docBox(0, 0, 10, 10))});
  uint32_t cost = 0;
  // The first container is counted in full, then the limit ends the walk before the second and
  // leaves the 10 reached so far in cost.
  EXPECT_EQ(DisplayCont_getCost(ctx_, tree_, Wasp_Transform_getId(), &target_, &options_, &cost),
            Renderer_Err_CostLimit);
  EXPECT_EQ(cost, 10u);
  options_.costLimit = 100;
  EXPECT_EQ(DisplayCont_getCost(ctx_, tree_, Wasp_Transform_getId(), &target_, &options_, &cost), 0);
  // Two containers at 10 each: the 10 left by the earlier call is not added on top.
  EXPECT_EQ(cost, 20u);
  EXPECT_EQ(DisplayCont_getCost(ctx_, tree_, nullptr, &target_, &options_, &cost), Renderer_Err_BadArgument);
  EXPECT_EQ(DisplayCont_draw(ctx_, nullptr, Wasp_Transform_getId(), &target_, &options_), Renderer_Err_BadArgument);
  EXPECT_EQ(DisplayCont_drawStereo(ctx_, tree_, Wasp_Transform_getId(), nullptr, &options_, 1),
            Renderer_Err_BadArgument);
}

TEST_F(ContainerDraw, StereoDrawsEachContainersDecorationsWithIt) {
  DisplayCont *a = objects({makeObject(docBox(0, 0, 32, 32), kRed)});
  a->decorations = static_cast<Edr_Layout_Decorations *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_Decorations)));
  Edr_Layout_StaticObject *d = makeObject(docBox(16, 16, 48, 48), kBlack);
  a->decorations->list = d;
  objects({makeObject(docBox(0, 0, 64, 64), kGreen)});
  ASSERT_EQ(DisplayCont_drawStereo(ctx_, tree_, Wasp_Transform_getId(), &target_, &options_, 0), 0);
  EXPECT_EQ(at(20, 20), kGreen) << "no second pass: the later container covers the decoration";
  // The red square, the decoration and the green box were drawn, so the decoration was covered,
  // not skipped.
  ASSERT_EQ(log().drawn.size(), 3u);
  a->decorations->list = nullptr;
  freeObjects(d);
}

TEST_F(ContainerDraw, WithoutTheRasteriserPlainContainersStillDraw) {
  Renderer_installRaster(nullptr);
  objects({makeObject(docBox(0, 0, 10, 10), kRed)}, 0xFF000000u | kBlue);
  // Group alpha works without the table on the sixteen-bit screen of the earlier test, but this
  // 32-bit screen reports Renderer_Err_NoRaster. The first container was drawn by then and stays
  // on the screen.
  DisplayCont *faded = objects({makeObject(docBox(20, 20, 30, 30), kRed)});
  faded->alpha = 100;
  EXPECT_EQ(draw(), Renderer_Err_NoRaster);
  EXPECT_EQ(at(5, 5), kRed);
}

TEST(DisplayContBuild, CreateAppendAndClips) {
  // Without a box the container is unbounded. The colour's lowest byte is red and its highest
  // alpha, so 0x80123456 gives r = 0x56 and a = 0x80; DisplayCont_makeColour drops the alpha.
  DisplayCont *c = DisplayCont_create(nullptr, nullptr, 0x80123456u);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(BoundingBox_isMax(&c->box));
  EXPECT_EQ(c->background.r, 0x56);
  EXPECT_EQ(c->background.a, 0x80);
  EXPECT_EQ(c->alpha, 255);
  EXPECT_EQ(c->kind, display_cont::kObjects);
  EXPECT_EQ(DisplayCont_makeColour(0x80123456u), 0x123456u);

  DisplayList *l = DisplayList_create();
  Edr_Layout_StaticObject *a = makeObject({0, 0, 1, 1}, 0), *b = makeObject({0, 0, 1, 1}, 0);
  DisplayList_appendObject(l, a);
  DisplayList_appendObject(l, b);
  BoundingBox box = {1, 2, 3, 4};
  DisplayCont *d = DisplayCont_create(l, &box, 0);  // the list record is freed
  EXPECT_EQ(d->first.objects, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(d->box, box);

  DisplayCont_append(c, d);
  EXPECT_EQ(DisplayCont_getLast(c), d);
  EXPECT_EQ(DisplayCont_getLast(nullptr), nullptr);
  // Can live on the stack, because DisplayCont_appendDl empties the record and does not free it.
  DisplayList more = {nullptr, nullptr};
  Edr_Layout_StaticObject *e = makeObject({0, 0, 1, 1}, 0);
  DisplayList_appendObject(&more, e);
  DisplayCont_appendDl(c, &more);
  // The objects go to the last container, d, behind b, although c was passed.
  EXPECT_EQ(b->next, e);
  EXPECT_EQ(more.first, nullptr);
  DisplayCont_appendDl(c, nullptr);

  Wasp_Path *p = nullptr;
  ASSERT_EQ(Wasp_Path_create(&p, Wasp_Path_DefaultResolution), 0);
  ASSERT_EQ(DisplayCont_addClip(d, p, nullptr, 1, {5, 6}), 0);
  ASSERT_NE(d->clipList, nullptr);
  EXPECT_EQ(d->clipList->offsetX, 5);
  EXPECT_EQ(d->clipList->evenOdd, 1);
  // Frees the path too, which the container took over with the clip.
  DisplayCont_clearClip(d);
  EXPECT_EQ(d->clipList, nullptr);
  // The test kind's objects are plain heap blocks the display records free as they are.
  DisplayCont_clearObjects(d);
  EXPECT_EQ(d->first.objects, nullptr);
  DisplayCont_destroy(c);
}

}  // namespace
