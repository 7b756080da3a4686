// The renderer's state, options, list loops and shared helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "pal/context.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "render_support.h"
#include "testsupport/testsupport.h"
#include "wasp/path.h"

using namespace rtest;

namespace {

// Fixture for drawing a hand-built object list through the recording kind onto a white 32-bit
// screen, where one pixel is 1024 document units. It does not set up the renderer's own state; the
// tests that need it call Edr_Renderer_initialise, and TearDown finalises in either case, which is
// harmless without a state. Shutdown polling is off unless a test turns it on, and the shared log
// is cleared before each test.
class RendererTest : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    pixels_.assign(64 * 64, 0xFFFFFFFFu);
    ASSERT_EQ(Wasp_Screen_create(ctx_, &screen_, 64, 64, Wasp_Format_R8G8B8X8, 64, pixels_.data()), 0);
    target_ = {screen_, nullptr, 0, 0};
    Renderer_initialiseOptions(ctx_, &options_);
    options_.flags |= renderer_flag::kNoShutdownPoll;
    log().clear();
  }
  void TearDown() override {
    freeObjects(list_);
    Wasp_Screen_destroy(screen_);
    Edr_Renderer_finalise(ctx_);
    qz_test::EngineTest::TearDown();
  }
  // Appends at the tail, so objects are drawn in the order they were added. The fixture owns them;
  // the returned pointer is for adjusting flags and offsets before rendering.
  Edr_Layout_StaticObject *add(BoundingBox box, uint32_t rgb = 0) {
    Edr_Layout_StaticObject *o = makeObject(box, rgb);
    Edr_Layout_StaticObject **p = &list_;
    while (*p != nullptr) p = &(*p)->next;
    *p = o;
    return o;
  }
  // The view transform is null here, so the transforms in the log show only what the renderer
  // itself applied.
  long render(const BoundingBox *clip = BoundingBox_getMax(), uint64_t *report = nullptr) {
    return Renderer_renderDisplayList(ctx_, list_, clip, nullptr, &target_, &options_, report);
  }

  std::vector<uint32_t> pixels_;
  Wasp_Screen *screen_ = nullptr;
  Renderer_Target target_{};
  Renderer_Options options_{};
  Edr_Layout_StaticObject *list_ = nullptr;
};

TEST_F(RendererTest, OptionsComeFromThePropertiesWithTheirDefaults) {
  Renderer_Options o;
  // A pattern that matches no expected value, so a field the call leaves unwritten shows up.
  std::memset(&o, 0xAB, sizeof o);
  Renderer_initialiseOptions(ctx_, &o, 1);
  const int32_t expected[] = {15, 15, 15, 15, 5};
  EXPECT_EQ(o.flags, 0u);
  EXPECT_EQ(o.reserved, 0u);
  EXPECT_EQ(o.reserved2, 0u);
  // Compares five neighbouring fields at once, starting at qualityBox. This relies on their order
  // and on there being no padding, as the seven costs below do; a field inserted among them breaks
  // the comparison.
  EXPECT_EQ(std::memcmp(&o.qualityBox, expected, sizeof expected), 0);
  EXPECT_EQ(o.costLimit, 0u);
  const int32_t costs[] = {377, 993, 237, 65536, 2, 379, 1000};
  EXPECT_EQ(std::memcmp(&o.costPath, costs, sizeof costs), 0);

  ctx_->properties = Pal_Properties_initialise(ctx_, u"RendererOptionsTest");
  ASSERT_NE(ctx_->properties, nullptr);
  Pal_Properties_setInt(ctx_, ctx_->properties, "RendererCostLimit", 5000, 0);
  Pal_Properties_setInt(ctx_, ctx_->properties, "RendererQualityPath", 3, 0);
  EXPECT_EQ(Renderer_initialiseOptions(ctx_, &o), 1000u);  // the last key read is the widget cost
  // Only two keys were set: their values come through, while qualityText keeps its default.
  EXPECT_EQ(o.costLimit, 5000u);
  EXPECT_EQ(o.qualityPath, 3);
  EXPECT_EQ(o.qualityText, 15);
  Pal_Properties_finalise(ctx_, ctx_->properties);
}

TEST_F(RendererTest, StateLivesFromInitialiseToFinalise) {
  Renderer_EffectsRecord grey = {1, 0, 0};
  EXPECT_EQ(Renderer_getFillEffects(ctx_, &grey), nullptr);  // no state yet
  ASSERT_EQ(Edr_Renderer_initialise(ctx_), 0);
  Renderer_State *s = ctx_->renderer;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->gamma, 1.0);
  EXPECT_EQ(s->brightness, 64);
  EXPECT_EQ(s->contrast, 32);
  EXPECT_EQ(s->greyParameter, 192u);
  uint8_t table[256];
  // Builds the expected table from the default pair, so the test follows the table function and
  // not a stored copy.
  Wasp_makeGammaTable(64, 32, table, 1.0);
  EXPECT_EQ(std::memcmp(table, s->gammaTable, 256), 0);
  EXPECT_EQ(s->greyChain.effect, Wasp_Effect_Grey);
  // The chain points into the state itself, so chains handed out are valid only until the state is
  // finalised.
  EXPECT_EQ(s->fadedGreyChain.data, &s->greyParameter);
  EXPECT_EQ(s->gammaGreyChain.next, &s->greyChain);
  Edr_Renderer_finalise(ctx_);
  EXPECT_EQ(ctx_->renderer, nullptr);
  Edr_Renderer_finalise(ctx_);  // nothing without a state
}

TEST_F(RendererTest, FillEffectsGiveEachPairItsOwnTable) {
  ASSERT_EQ(Edr_Renderer_initialise(ctx_), 0);
  Renderer_State *s = ctx_->renderer;
  // The record holds flags, brightness and contrast. Bit 0 asks for grey; with a zero pair no
  // gamma step is added, and the state shows the default pair 64 and 32.
  Renderer_EffectsRecord grey = {1, 0, 0};
  EXPECT_EQ(Renderer_getFillEffects(ctx_, &grey), &s->greyChain);
  EXPECT_EQ(s->brightness, 64);
  EXPECT_EQ(s->contrast, 32);
  Renderer_EffectsRecord none = {0, 0, 0};
  EXPECT_EQ(Renderer_getFillEffects(ctx_, &none), nullptr);
  // Flag 4 alone picks the faded grey chain.
  Renderer_EffectsRecord faded = {4, 0, 0};
  EXPECT_EQ(Renderer_getFillEffects(ctx_, &faded), &s->fadedGreyChain);

  // A non-zero pair without grey gives a single gamma node with nothing after it. The state then
  // reports this pair as the one last asked for.
  Renderer_EffectsRecord bright = {0, 10, 0};
  const Wasp_EffectNode *g = Renderer_getFillEffects(ctx_, &bright);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->effect, Wasp_Effect_Gamma);
  EXPECT_EQ(g->next, nullptr);
  EXPECT_EQ(s->brightness, 10);
  EXPECT_EQ(s->contrast, 0);
  uint8_t expect10[256];
  Wasp_makeGammaTable(10, 0, expect10, 1.0);
  EXPECT_EQ(std::memcmp(g->data, expect10, 256), 0);

  // A second pair gets another table; the first pair's stays as it was built and is found again.
  Renderer_EffectsRecord dark = {1, -40, 20};
  const Wasp_EffectNode *gg = Renderer_getFillEffects(ctx_, &dark);
  ASSERT_NE(gg, nullptr);
  // Grey together with a pair runs gamma first and then the shared grey chain.
  EXPECT_EQ(gg->next, &s->greyChain);
  EXPECT_NE(gg->data, g->data);
  EXPECT_EQ(std::memcmp(g->data, expect10, 256), 0);
  // Pointer equality shows that the first pair's node is found again and not rebuilt, so a
  // rendering that still holds it is not disturbed.
  EXPECT_EQ(Renderer_getFillEffects(ctx_, &bright), g);
  // Grey alone asks for the default pair again.
  EXPECT_EQ(Renderer_getFillEffects(ctx_, &grey), &s->greyChain);
  EXPECT_EQ(s->brightness, 64);
  EXPECT_EQ(s->contrast, 32);
  // The default table is never rewritten.
  uint8_t table[256];
  Wasp_makeGammaTable(64, 32, table, 1.0);
  EXPECT_EQ(std::memcmp(table, s->gammaTable, 256), 0);
}

// Four threads ask one context for four different brightness values, all with contrast 7. Each
// compares the table it gets with one it built itself, so a table overwritten for another thread's
// pair shows as a mismatch.
TEST_F(RendererTest, ConcurrentRenderingsWithDifferentPairsKeepTheirTables) {
  ASSERT_EQ(Edr_Renderer_initialise(ctx_), 0);
  struct Arg {
    WenaxContext *ctx;
    int32_t brightness;
    // Written only by the thread that owns the entry and read after the join, so it needs no lock.
    bool ok = true;
  } args[4] = {{ctx_, 5}, {ctx_, 25}, {ctx_, -30}, {ctx_, 90}};
  Pal_Thread *threads[4];
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(Pal_Thread_create(ctx_, &threads[i], 0,
                                [](void *p) {
                                  auto *a = static_cast<Arg *>(p);
                                  uint8_t expect[256];
                                  Wasp_makeGammaTable(a->brightness, 7, expect, 1.0);
                                  // Many rounds let the threads overlap both while tables are
                                  // first built and while they are looked up again.
                                  for (int k = 0; k < 2000; ++k) {
                                    Renderer_EffectsRecord r = {0, a->brightness, 7};
                                    const Wasp_EffectNode *n = Renderer_getFillEffects(a->ctx, &r);
                                    if (n == nullptr || std::memcmp(n->data, expect, 256) != 0) a->ok = false;
                                  }
                                },
                                &args[i], "gamma", 0),
              0);
  for (Pal_Thread *t : threads) Pal_Thread_join(t);
  for (const Arg &a : args) EXPECT_TRUE(a.ok) << a.brightness;
}

// The start is the grid line at or below the area's corner, and the counts run from there to its
// far edge. In the first case 100 floors to 90 with tiles of 30, and 90 to 210 covers 200 in four
// columns. In the third, -50 floors to -60, where truncation would give -30. An area that ends
// exactly on a grid line gets no extra tile, and an empty area or tile gives zeros.
TEST(RendererHelpers, TileInfoFloorsToTheGridOnBothSidesOfZero) {
  struct Case {
    BoundingBox area, tile;
    int32_t columns, rows, x, y;
  } cases[] = {
      {{100, 100, 200, 150}, {0, 0, 30, 40}, 4, 2, 90, 80},
      {{0, 0, 30, 40}, {0, 0, 30, 40}, 1, 1, 0, 0},
      {{-50, -10, 10, 30}, {0, 0, 30, 40}, 3, 2, -60, -40},
      {{-60, -40, -30, 0}, {0, 0, 30, 40}, 1, 1, -60, -40},
      {{5, 5, 6, 6}, {3, 3, 13, 13}, 1, 1, 3, 3},
      {{0, 0, 0, 10}, {0, 0, 30, 40}, 0, 0, 0, 0},
      {{0, 0, 10, 10}, {0, 0, 0, 40}, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // Starting at -1 shows whether the outputs are written even for the empty cases.
    int32_t cols = -1, rows = -1, x = -1, y = -1;
    Renderer_getTileInfo(&c.area, &c.tile, &cols, &rows, &x, &y);
    EXPECT_EQ(cols, c.columns) << c.area;
    EXPECT_EQ(rows, c.rows) << c.area;
    EXPECT_EQ(x, c.x) << c.area;
    EXPECT_EQ(y, c.y) << c.area;
  }
  int32_t cols = -1, rows = -1, x = -1, y = -1;
  BoundingBox tile = {0, 0, 30, 40};
  Renderer_getTileInfo(nullptr, &tile, &cols, &rows, &x, &y);
  // The four values joined by OR are zero only if each of them is zero.
  EXPECT_EQ(cols | rows | x | y, 0);
}

// The source is 100 by 100. In the 16-bit formats tried, going past double size in either
// direction gives 2, while exactly double still gives 1. The 32-bit format and the disable
// argument each give 0.
TEST(RendererHelpers, ImageScaleQualityFollowsTheFormatAndTheEnlargement) {
  struct Case {
    int32_t tw, th, format, disable, expected;
  } cases[] = {
      {201, 100, Wasp_Format_B5G6R5, 0, 2}, {200, 200, Wasp_Format_B5G6R5, 0, 1},
      {100, 201, Wasp_Format_B5G5R5X1, 0, 2}, {201, 100, Wasp_Format_R8G8B8X8, 0, 0},
      {201, 100, Wasp_Format_B5G6R5, 1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Renderer_Image_getScaleQuality(100, 100, c.tw, c.th, c.format, c.disable), c.expected)
        << c.tw << "x" << c.th << " format " << c.format;
}

TEST(RendererHelpers, PathFromBoxIsTheRectangleWithItsMargin) {
  Wasp_Path *p = reinterpret_cast<Wasp_Path *>(1);
  BoundingBox box = {10, 20, 110, 70};
  ASSERT_EQ(Renderer_createPathFromBox(&p, &box, Wasp_Path_DefaultResolution, 5), 0);
  ASSERT_NE(p, nullptr);
  BoundingBox rect;
  ASSERT_EQ(Wasp_Path_testRect(nullptr, p, &rect), 1);
  // The margin of 5 moves every edge outwards: 10 and 20 become 5 and 15, 110 and 70 become 115
  // and 75.
  EXPECT_EQ(rect, (BoundingBox{5, 15, 115, 75}));
  Wasp_Path_destroy(p);
}

TEST_F(RendererTest, ListLoopCullsSkipsAndHandsTheVisibleArea) {
  Edr_Layout_StaticObject *a = add(docBox(0, 0, 10, 10), 0x0000FF);
  Edr_Layout_StaticObject *hidden = add(docBox(0, 0, 64, 64), 0x00FF00);
  hidden->flags |= edr_layout_flag::kHidden | edr_layout_flag::kBlink;
  Edr_Layout_StaticObject *outside = add(docBox(70, 0, 80, 10));
  outside->flags |= edr_layout_flag::kBlink;
  Edr_Layout_StaticObject *edge = add(docBox(60, 60, 64, 64));
  // The shift takes the left edge from pixel 60 to 65. The visible area reaches one pixel past the
  // 64-pixel screen, so the object touches its edge without overlapping it.
  edge->offsetX = 5 * kInch / 64;  // moved wholly past the visible area's right edge
  Edr_Layout_StaticObject *skipped = add(docBox(0, 0, 5, 5));
  // This flag alone does not stop an object from being drawn; the option set further down does.
  skipped->flags |= edr_layout_flag::kItemFlag9;

  uint64_t report = 0;
  ASSERT_EQ(render(BoundingBox_getMax(), &report), 0);
  EXPECT_EQ(report, uint64_t{2} << 32) << "the blinking object outside counts, the hidden one does not";
  ASSERT_EQ(log().drawn.size(), 2u);
  EXPECT_EQ(log().drawn[0], a);
  EXPECT_EQ(log().drawn[1], skipped);
  BoundingBox visible;
  Renderer_convertBoxToDoc(&target_, nullptr, &visible);
  EXPECT_EQ(log().visible[0], visible);
  // The area handed to the kinds is the screen widened by one pixel, 1024 units, on each side.
  EXPECT_EQ(visible, (BoundingBox{-1024, -1024, 65 * 1024, 65 * 1024}));
  // The top byte of a 32-bit pixel carries no colour, so it is masked off before comparing.
  EXPECT_EQ(*pixelAt(screen_, 5, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(*pixelAt(screen_, 20, 20) & 0xFFFFFF, 0xFFFFFFu);

  log().clear();
  options_.flags |= renderer_flag::kSkipItemFlag9;
  ASSERT_EQ(render(), 0);
  ASSERT_EQ(log().drawn.size(), 1u);

  // An object touching the visible area only along its edge is not drawn.
  log().clear();
  // The clip starts at pixel 10, exactly where the first object ends.
  BoundingBox clip = docBox(10, 0, 20, 10);
  ASSERT_EQ(render(&clip), 0);
  EXPECT_EQ(log().drawn.size(), 0u);
}

TEST_F(RendererTest, KindErrorsOtherThanStopAreDropped) {
  Edr_Layout_StaticObject *a = add(docBox(0, 0, 10, 10));
  add(docBox(10, 10, 20, 20));
  log().failOn = a;
  // Stands for any error but Renderer_Err_Stopped: the loop goes on to the second object and the
  // rendering still answers 0.
  log().failResult = 7;
  EXPECT_EQ(render(), 0);
  EXPECT_EQ(log().drawn.size(), 2u);
  log().clear();
  // Set again because clear also resets failOn.
  log().failOn = a;
  log().failResult = Renderer_Err_Stopped;
  EXPECT_EQ(render(), Renderer_Err_Stopped);
  // The stop code ends the loop at once, so the second object is not reached.
  EXPECT_EQ(log().drawn.size(), 1u);
}

TEST_F(RendererTest, ATargetClipOffTheScreenDrawsNothing) {
  add(docBox(0, 0, 64, 64));
  // In pixels, wholly beyond the 64 by 64 screen.
  BoundingBox off = {100, 100, 200, 200};
  target_.clip = &off;
  EXPECT_EQ(render(), 0);
  EXPECT_EQ(log().drawn.size(), 0u);
  EXPECT_EQ(Renderer_checkForVisibleObjects(ctx_, list_, BoundingBox_getMax(), nullptr, &target_), 0);
  target_.clip = nullptr;
  BoundingBox empty = {0, 0, 0, 0};
  // An empty clip box stops drawing but is ignored by the visibility test.
  EXPECT_EQ(render(&empty), 0);
  EXPECT_EQ(log().drawn.size(), 0u);
  EXPECT_EQ(Renderer_checkForVisibleObjects(ctx_, list_, &empty, nullptr, &target_), 1);
  list_->flags |= edr_layout_flag::kHidden;
  EXPECT_EQ(Renderer_checkForVisibleObjects(ctx_, list_, &empty, nullptr, &target_), 0);
  EXPECT_EQ(Renderer_checkForVisibleObjects(ctx_, nullptr, &empty, nullptr, &target_), 0);
}

// A render on an engine thread asked to stop.
struct StopArg {
  WenaxContext *ctx;
  Edr_Layout_StaticObject *list;
  Renderer_Target *target;
  Renderer_Options options;
  // A value no rendering here should return, so a call that did not happen is noticed.
  long plain = -1, withoutPolling = -1, stereo = -1;
};

TEST_F(RendererTest, ARenderAskedToStopReturns51) {
  for (int i = 0; i < 300; ++i) add(docBox(0, 0, 1, 1));
  StopArg arg{ctx_, list_, &target_, options_};
  // The fixture turns polling off, so it has to be turned on again for the renderings that should
  // stop.
  arg.options.flags &= ~renderer_flag::kNoShutdownPoll;
  Pal_Thread *t = nullptr;
  ASSERT_EQ(Pal_Thread_create(ctx_, &t, 0,
                              [](void *p) {
                                auto *a = static_cast<StopArg *>(p);
                                // The thread asks itself to stop before it renders, so the outcome
                                // does not depend on timing.
                                Pal_Thread_shutdown(Pal_Thread_self());
                                a->plain = Renderer_renderDisplayList(a->ctx, a->list, BoundingBox_getMax(), nullptr,
                                                                      a->target, &a->options, nullptr);
                                a->stereo = Renderer_renderDisplayListStereo(a->ctx, a->list, BoundingBox_getMax(),
                                                                             nullptr, a->target, &a->options,
                                                                             nullptr, 1, 0);
                                a->options.flags |= renderer_flag::kNoShutdownPoll;
                                a->withoutPolling = Renderer_renderDisplayList(
                                    a->ctx, a->list, BoundingBox_getMax(), nullptr, a->target, &a->options, nullptr);
                              },
                              &arg, "stopping", 0),
            0);
  Pal_Thread_join(t);
  EXPECT_EQ(arg.plain, 51);
  EXPECT_EQ(arg.stereo, 51);
  EXPECT_EQ(arg.withoutPolling, 0);
  // All 300 draws come from the rendering without polling, so the two that stopped did so before
  // their first object.
  EXPECT_EQ(log().drawn.size(), 300u);
}

TEST_F(RendererTest, CostStopsOnceTheSumPassesTheLimit) {
  uint32_t cost = 0;
  EXPECT_EQ(Renderer_getCost(ctx_, nullptr, BoundingBox_getMax(), nullptr, &target_, &options_, &cost), 0);
  // A null list gives a fixed cost of 65536, not zero.
  EXPECT_EQ(cost, 65536u);
  for (int i = 0; i < 5; ++i) add(docBox(i, 0, i + 1, 1));
  list_->next->flags |= edr_layout_flag::kItemFlag9;
  options_.flags |= renderer_flag::kSkipItemFlag9;  // counted whatever the options say
  struct Case {
    uint32_t limit;
    uint32_t expected;
  } cases[] = {{0, 10}, {15, 20}, {35, 40}, {1000, 50}};
  // Each object costs 10, and adding ends once the sum is above the limit. Limit 15 passes 10 and
  // stops at 20, limit 35 stops at 40, and limit 0 still counts the first object. With 1000 all
  // five are added, including the one with the flag.
  for (const Case &c : cases) {
    options_.costLimit = c.limit;
    EXPECT_EQ(Renderer_getCost(ctx_, list_, BoundingBox_getMax(), nullptr, &target_, &options_, &cost), 0);
    EXPECT_EQ(cost, c.expected) << c.limit;
  }
  BoundingBox away = docBox(100, 100, 110, 110);
  EXPECT_EQ(Renderer_getCost(ctx_, list_, &away, nullptr, &target_, &options_, &cost), 0);
  EXPECT_EQ(cost, 0u);
  // The kind still writes its cost, but an error is returned to the caller and the total comes
  // back as zero.
  log().costError = 9;
  EXPECT_EQ(Renderer_getCost(ctx_, list_, BoundingBox_getMax(), nullptr, &target_, &options_, &cost), 9);
  EXPECT_EQ(cost, 0u);
}

TEST_F(RendererTest, BoundsJoinTheExtentsOfShownObjects) {
  BoundingBox out;
  EXPECT_EQ(Renderer_getBounds(nullptr, nullptr, &out), 0);
  EXPECT_EQ(out, BoundingBox_empty);
  // The offset moves this box to 5 to 15 in x. Joined with -20 to -10 it gives -20 to 15, and the
  // hidden box of 1000 adds nothing.
  add({0, 0, 10, 10})->offsetX = 5;
  add({-20, 3, -10, 4});
  add({0, 0, 1000, 1000})->flags |= edr_layout_flag::kHidden;
  EXPECT_EQ(Renderer_getBounds(nullptr, list_, &out), 0);
  EXPECT_EQ(out, (BoundingBox{-20, 0, 15, 10}));
}

TEST_F(RendererTest, StereoShiftsEachObjectByItsDepthAlongTheScreensRotation) {
  Edr_Layout_StaticObject *a = add(docBox(0, 0, 10, 10));
  a->flags |= 4u << 12;  // depth 4: 4 × 5 − 15 = 5
  Edr_Layout_StaticObject *b = add(docBox(0, 0, 10, 10));
  b->flags |= (255u << 12) | (2u << 2);  // the base (|eye| × 40 / 100 = 40) plus 5, held at 40
  options_.flags |= renderer_flag::kStereoEffect;
  ASSERT_EQ(Renderer_renderDisplayListStereo(ctx_, list_, BoundingBox_getMax(), nullptr, &target_, &options_,
                                             nullptr, -100, 0),
            0);
  ASSERT_EQ(log().drawn.size(), 2u);
  // The shift is the eye value times the depth: -100 × 5 here and -100 × 40 for the second object.
  // No view transform was given, so tx holds the shift alone.
  EXPECT_EQ(log().transforms[0].tx, -500);
  EXPECT_EQ(log().transforms[0].ty, 0);
  EXPECT_EQ(log().transforms[1].tx, -4000);
  EXPECT_EQ(log().effects[0], 4u);
  EXPECT_EQ(a->effects, 0u) << "only the copy carries the stereo bit";
  // The object drawn is not the one in the list, so the caller's list keeps its effects unchanged.
  EXPECT_NE(log().drawn[0], a);

  log().clear();
  Wasp_Screen_setRotation(screen_, 1);
  ASSERT_EQ(Renderer_renderDisplayListStereo(ctx_, list_, BoundingBox_getMax(), nullptr, &target_, &options_,
                                             nullptr, 2, 0),
            0);
  ASSERT_EQ(log().drawn.size(), 2u);
  EXPECT_EQ(log().transforms[0].tx, 0);
  // With the screen turned, the same shift moves to the y axis: eye 2 × depth 5 = 10.
  EXPECT_EQ(log().transforms[0].ty, 10);
}

}  // namespace
