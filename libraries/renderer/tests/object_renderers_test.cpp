// The display-object kinds drawn onto a real b5g6r5 screen through the graphics library: paths with their
// fills (solid, whole-clip, gradient, picture), boxes with backgrounds and every border style, text runs,
// images of both kinds with their turns, crops, opacity and placeholders, tiled backgrounds, compact paths,
// and the kinds' costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/services.h"
#include "display/staticobject.h"
#include "font/font_cache.h"
#include "font/font_handle.h"
#include "font/font_state.h"
#include "fs/fss.h"
#include "image/complex_fill.h"
#include "image/decoder.h"
#include "image/gradient.h"
#include "image/image.h"
#include "image/placeholder.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "render_support.h"
#include "renderer/displaylist.h"
#include "renderer/image_draw.h"
#include "renderer/object_renderers.h"
#include "renderer/raster_hooks.h"
#include "renderer/renderer.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "url/url.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"
#include "wasp/span_scan.h"

// The renderer reads a run's attributes only through the layout's services; the tests' attributes are the
// run itself.
struct Layout_TextAttrs {
  Edr_Layout_TextRun run;
};

using namespace rtest;

namespace {

constexpr int32_t kSize = 96;  // pixels a side
constexpr int32_t kDpi = 64;   // an inch and a half a side
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;
constexpr int32_t kPixel = kInch / kDpi;  // document units per pixel

long textRun(const Layout_TextAttrs *attrs, Edr_Layout_TextRun *run) {
  if (attrs == nullptr) return 16;
  *run = attrs->run;
  return 0;
}
Edr_Layout_LayoutServices makeLayout() {
  Edr_Layout_LayoutServices t{};
  t.textRun = textRun;
  return t;
}
const Edr_Layout_LayoutServices kLayout = makeLayout();

Edr_Style_Color colour(uint32_t rgb, uint8_t alpha = 255) {
  return {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16), alpha};
}

// Pixel coordinates (y up from the bottom of the screen) as document units of a page whose top is the
// screen's top: x to the right, y from 0 down to -kSize pixels.
int32_t px(int32_t v) { return v * kPixel; }
BoundingBox pxBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {px(x0), px(y0 - kSize), px(x1), px(y1 - kSize)};
}

class Kinds : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZRendererKindsTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
    // Glyph masks are cached, as the engine's start-up sets the caches up.
    Font_State *fs = ctx_->font;
    if (fs->clipMaskCache == nullptr) {
      ASSERT_EQ(Font_ClipMaskCache_create(256, &fs->clipMaskCache), 0);
    }
    if (fs->pathCache == nullptr) {
      ASSERT_EQ(Font_PathCache_create(256, &fs->pathCache), 0);
    }
    ASSERT_EQ(Wasp_initialise(ctx_), 0);
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, Pixel_bestFormat(Wasp_Format_B5G5R5X1)), 0);
    ASSERT_EQ(Image_Formats_initialise(ctx_), 0);
    ASSERT_EQ(ImagePlaceholder_initialise(ctx_, u"rom:/libraries/image/resource"), 0);
    ASSERT_EQ(ComplexFill_initialise(ctx_), 0);
    ASSERT_EQ(Edr_Renderer_initialise(ctx_), 0);
    ASSERT_EQ(Edr_Layout_rendererServices(), Renderer_kindOperations());
    Edr_Layout_installLayoutServices(&kLayout);
    pixels_.assign(kSize * kSize, 0xFFFF);
    ASSERT_EQ(Wasp_Screen_create(ctx_, &screen_, kSize, kSize, Wasp_Format_B5G6R5, kDpi, pixels_.data()), 0);
    // The page's top at the screen's top.
    target_ = {screen_, nullptr, 0, kSize};
    Renderer_initialiseOptions(ctx_, &options_);
    options_.flags |= renderer_flag::kNoShutdownPoll;
  }
  void TearDown() override {
    for (Edr_Layout_StaticObject *o : objects_) Edr_Layout_StaticObject_destroy(o);
    for (Image *i : images_) Image_destroy(i);
    for (Font_Handle *h : fonts_) Font_close(h);
    Edr_Layout_installLayoutServices(nullptr);
    Wasp_Screen_destroy(screen_);
    Edr_Renderer_finalise(ctx_);
    Edr_Layout_installRendererServices(nullptr);
    Renderer_installRaster(nullptr);
    CompactPath_installDisplayHooks(nullptr);
    ComplexFill_finalise(ctx_);
    ImagePlaceholder_finalise(ctx_);
    Image_finalise(ctx_);
    Wasp_finalise(ctx_);
    Font_finalise(ctx_);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    Uconv_finalise(ctx_);
    ShutdownCallbacks_finalise(ctx_);
    qz_test::EngineTest::TearDown();
  }

  uint32_t at(int32_t x, int32_t y) { return getRgb(Wasp_Screen_getAsBitmap(screen_), x, y); }
  void clear() { std::fill(pixels_.begin(), pixels_.end(), 0xFFFF); }
  int count(uint32_t rgb, BoundingBox area = {0, 0, kSize, kSize}) {
    int n = 0;
    for (int32_t y = area.y0; y < area.y1; ++y)
      for (int32_t x = area.x0; x < area.x1; ++x) n += at(x, y) == rgb;
    return n;
  }
  int notWhite(BoundingBox area = {0, 0, kSize, kSize}) {
    return (area.x1 - area.x0) * (area.y1 - area.y0) - count(kWhite, area);
  }

  Edr_Layout_StaticObject *make(const LayoutObject *kind) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, kind, nullptr, nullptr, 0);
    objects_.push_back(o);
    return o;
  }
  // A path object owning a rectangle path and its attributes, filled or stroked in the colour.
  Edr_Layout_StaticObject *rect(BoundingBox box, uint32_t rgb, uint8_t alpha = 255, int stroked = 0,
                                int32_t width = 0) {
    Edr_Layout_StaticObject *o = make(LayoutObject_Path);
    EXPECT_EQ(Wasp_Path_create(&o->u.path.path, Wasp_Path_DefaultResolution), 0);
    EXPECT_EQ(Wasp_Path_box(o->u.path.path, &box), 0);
    o->u.path.ownsPath = 1;
    o->u.path.attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
    o->u.path.attrs->stroked = stroked;
    if (stroked) o->u.path.attrs->paint.stroke.width = width;
    o->u.path.fill.kind = edr_layout_fill::kSolid;
    o->u.path.fill.value.colour = colour(rgb, alpha);
    o->box = box;
    return o;
  }
  long draw(Edr_Layout_StaticObject *o, const Wasp_Transform *view = nullptr) {
    BoundingBox visible;
    Renderer_convertBoxToDoc(&target_, view, &visible);
    return o->kind->draw(ctx_, o, &visible, view, &target_, &options_, nullptr);
  }
  Wasp_Bitmap *bitmapOf(int32_t w, int32_t h, std::initializer_list<uint32_t> rows, int32_t resolution) {
    Wasp_Bitmap *b = nullptr;
    EXPECT_EQ(Wasp_Bitmap_create(&b, w, h, Wasp_Format_B5G6R5, resolution), 0);
    auto it = rows.begin();
    // Colours given top row first, left to right; getRgb counts y from the bottom.
    for (int32_t y = h - 1; y >= 0; --y)
      for (int32_t x = 0; x < w; ++x) putRgb(b, x, y, *it++);
    return b;
  }
  // A picture of blocks: each colour given covers cell by cell pixels, rows of blocks top first.
  Wasp_Bitmap *blocksOf(int32_t across, int32_t down, int32_t cell, std::vector<uint32_t> colours, int32_t resolution) {
    Wasp_Bitmap *b = nullptr;
    EXPECT_EQ(Wasp_Bitmap_create(&b, across * cell, down * cell, Wasp_Format_B5G6R5, resolution), 0);
    for (int32_t y = 0; y < down * cell; ++y)
      for (int32_t x = 0; x < across * cell; ++x)
        putRgb(b, x, down * cell - 1 - y, colours[static_cast<size_t>(y / cell * across + x / cell)]);
    return b;
  }
  Font_Handle *font() {
    const char *names[] = {"Arial"};
    Font_Handle *h = nullptr;
    EXPECT_EQ(Font_open(ctx_, names, nullptr, 1, 3, nullptr, &h), 0);
    if (h != nullptr) fonts_.push_back(h);
    return h;
  }

  std::vector<uint16_t> pixels_;
  Wasp_Screen *screen_ = nullptr;
  Renderer_Target target_{};
  Renderer_Options options_{};
  std::vector<Edr_Layout_StaticObject *> objects_;
  std::vector<Image *> images_;
  std::vector<Font_Handle *> fonts_;
};

TEST_F(Kinds, TheRendererInstallsEveryKindsOperations) {
  struct Case {
    const LayoutObject *kind;
    bool draws;
  } cases[] = {{LayoutObject_Text, true},     {LayoutObject_Path, true}, {LayoutObject_Image, true},
               {LayoutObject_ImageUrl, true}, {LayoutObject_Box, true},  {LayoutObject_CompactPath, true},
               {LayoutObject_Clip, true},     {LayoutObject_UI, false}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.kind->draw != nullptr, c.draws);
    EXPECT_EQ(c.kind->cost != nullptr, c.draws);
  }
  // A filled path drawn through the list loop lands on its pixels.
  Edr_Layout_StaticObject *o = rect(pxBox(10, 10, 30, 20), kRed);
  ASSERT_EQ(Renderer_renderDisplayList(ctx_, o, nullptr, nullptr, &target_, &options_, nullptr), 0);
  EXPECT_EQ(count(kRed), 200);
  EXPECT_EQ(count(kRed, {10, 10, 30, 20}), 200);
  // Without the renderer's table the kinds draw nothing.
  clear();
  Edr_Layout_installRendererServices(nullptr);
  ASSERT_EQ(Renderer_renderDisplayList(ctx_, o, nullptr, nullptr, &target_, &options_, nullptr), 0);
  int32_t cost = -5;
  EXPECT_EQ(LayoutObject_Path->cost(ctx_, o, nullptr, nullptr, &target_, &options_, &cost), 0);
  EXPECT_EQ(cost, 0);
  EXPECT_EQ(count(kRed), 0);
  Edr_Layout_installRendererServices(Renderer_kindOperations());
}

TEST_F(Kinds, PathsArePlacedByTheirTransformOffsetAndTheView) {
  Wasp_Transform twice = {2 * kInch, 0, 0, 2 * kInch, 0, 0};
  struct Case {
    const char *what;
    int32_t offsetX, offsetY;
    bool ownTransform;
    const Wasp_Transform *view;
    BoundingBox expected;  // pixels, y up
  } cases[] = {
      {"as it is", 0, 0, false, nullptr, {10, 70, 20, 80}},
      {"moved by its offset", px(5), px(-10), false, nullptr, {15, 60, 25, 70}},
      // Its own transform doubles it about the page origin before the offset moves it.
      {"under its own transform", px(5), 0, true, nullptr, {25, 44, 45, 64}},
      // The view doubles the page about its top-left corner.
      {"under a zooming view", 0, 0, false, &twice, {20, 44, 40, 64}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    Edr_Layout_StaticObject *o = rect(pxBox(10, 70, 20, 80), kBlue);
    o->offsetX = c.offsetX;
    o->offsetY = c.offsetY;
    if (c.ownTransform) {
      auto *t = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
      *t = twice;
      DisplayObject_setTransform(o, t);
    }
    ASSERT_EQ(draw(o, c.view), 0);
    int32_t w = c.expected.x1 - c.expected.x0, h = c.expected.y1 - c.expected.y0;
    EXPECT_EQ(count(kBlue, c.expected), w * h);
    EXPECT_EQ(count(kBlue), w * h);
  }
}

TEST_F(Kinds, PathFillsAndStrokes) {
  // Transparent: nothing.
  EXPECT_EQ(draw(rect(pxBox(10, 10, 40, 40), kRed, 0)), 0);
  EXPECT_EQ(notWhite(), 0);
  // Half opacity blends with the white screen.
  ASSERT_EQ(draw(rect(pxBox(10, 10, 40, 40), kBlack, 128)), 0);
  uint32_t grey = at(20, 20);
  EXPECT_NEAR(static_cast<int>(grey & 0xFF), 127, 6) << std::hex << grey;
  // The whole-clip flag covers the target's clip instead of the path.
  clear();
  BoundingBox clip = {50, 50, 70, 60};
  target_.clip = &clip;
  Edr_Layout_StaticObject *whole = rect(pxBox(0, 0, 2, 2), kGreen);
  whole->flags |= edr_layout_flag::kWholeClipFill;
  ASSERT_EQ(draw(whole), 0);
  target_.clip = nullptr;
  EXPECT_EQ(count(kGreen), 200);
  EXPECT_EQ(count(kGreen, clip), 200);
  // A stroke of two pixels draws the outline around the rectangle's edge and leaves its inside.
  clear();
  ASSERT_EQ(draw(rect(pxBox(20, 20, 60, 60), kBlack, 255, 1, px(2))), 0);
  EXPECT_EQ(at(40, 40), kWhite);
  EXPECT_EQ(at(20, 40), kBlack);
  EXPECT_EQ(at(40, 59), kBlack);
  EXPECT_EQ(at(10, 40), kWhite);
  // Attributes that are neither filled nor stroked.
  Edr_Layout_StaticObject *bad = rect(pxBox(0, 0, 10, 10), kRed);
  bad->u.path.attrs->stroked = 2;
  EXPECT_EQ(draw(bad), edr_layout_err::kBadPathAttrs);
  int32_t hit = 1;
  EXPECT_EQ(Edr_Renderer_Path_checkPoint(ctx_, bad, nullptr, &target_, 1, 1, 0, 0, &hit),
            edr_layout_err::kBadPathAttrs);
  EXPECT_EQ(hit, 0);
}

TEST_F(Kinds, PathHitTestsFollowTheDrawnShape) {
  Edr_Layout_StaticObject *o = rect(pxBox(20, 20, 40, 30), kRed);
  o->offsetX = px(10);
  struct Case {
    int32_t x, y;
    int32_t hit;
  } cases[] = {{35, 25, 1}, {49, 29, 1}, {25, 25, 0}, {35, 31, 0}, {51, 25, 0}};
  for (const Case &c : cases) {
    int32_t hit = -1;
    ASSERT_EQ(Edr_Renderer_Path_checkPoint(ctx_, o, nullptr, &target_, c.x, c.y, 0, 0, &hit), 0);
    EXPECT_EQ(hit, c.hit) << c.x << "," << c.y;
  }
  EXPECT_EQ(notWhite(), 0) << "hit tests draw nothing";
}

TEST_F(Kinds, CostsComeFromTheOptions) {
  options_.costPath = 11;
  options_.costPathStroked = 22;
  options_.costImage = 33;
  options_.costImageUncached = 44;
  Edr_Layout_StaticObject *filled = rect(pxBox(0, 0, 5, 5), kRed);
  Edr_Layout_StaticObject *stroked = rect(pxBox(0, 0, 5, 5), kRed, 255, 1, px(1));
  Edr_Layout_StaticObject *box = make(LayoutObject_Box);
  Edr_Layout_StaticObject *image = make(LayoutObject_Image);
  struct Case {
    Edr_Layout_StaticObject *o;
    int32_t cost;
  } cases[] = {{filled, 11}, {stroked, 22}, {box, 11}, {image, 33}};
  for (const Case &c : cases) {
    int32_t cost = -1;
    EXPECT_EQ(c.o->kind->cost(ctx_, c.o, nullptr, nullptr, &target_, &options_, &cost), 0);
    EXPECT_EQ(cost, c.cost);
  }
  // An image handle costs the image cost once its bitmaps are there.
  Wasp_Bitmap *b = bitmapOf(1, 1, {kRed}, 96);
  Image *decoded = nullptr;
  ASSERT_EQ(Image_createFromWaspBitmap(ctx_, b, nullptr, nullptr, nullptr, &decoded), 0);
  images_.push_back(decoded);
  Edr_Layout_StaticObject *url = make(LayoutObject_ImageUrl);
  url->u.imageUrl.image = decoded;
  uint32_t flags = 0;
  ASSERT_EQ(Image_getInfo(decoded, nullptr, nullptr, &flags), 0);
  int32_t cost = -1;
  EXPECT_EQ(url->kind->cost(ctx_, url, nullptr, nullptr, &target_, &options_, &cost), 0);
  EXPECT_EQ(cost, (flags & Image_Info_Drawable) ? 33 : 44);
}

// A gradient fill of the path: red at the left edge to blue at the right, or one colour throughout.
TEST_F(Kinds, GradientFillsRunAcrossTheShape) {
  Gradient_Style *style = nullptr;
  ASSERT_EQ(Gradient_Style_create(&style, 2, nullptr), 0);
  style->kind = Gradient_Kind_Linear;
  style->g0 = 0;
  style->g1 = kInch / 2;
  style->g2 = kInch;
  style->g3 = kInch / 2;
  style->linearFlag = 1;
  Gradient_Stop from = {0, 0xFF0000FFu}, to = {kInch, 0x0000FFFFu};
  ASSERT_EQ(Gradient_StyleStops_fill(style, 0, &from), 0);
  ASSERT_EQ(Gradient_StyleStops_fill(style, 1, &to), 0);
  BoundingBox box = pxBox(8, 40, 88, 60);
  Edr_Layout_StaticObject *o = rect(box, 0);
  o->u.path.fill.kind = edr_layout_fill::kGradient;
  ASSERT_EQ(Gradient_Fill_create(&o->u.path.fill.value.gradient, style, &box), 0);
  ASSERT_EQ(draw(o), 0);
  uint32_t left = at(10, 50), right = at(86, 50), middle = at(48, 50);
  EXPECT_GT(left & 0xFF, 200u) << std::hex << left;
  EXPECT_LT(left >> 16, 60u) << std::hex << left;
  EXPECT_GT(right >> 16, 200u) << std::hex << right;
  EXPECT_LT(right & 0xFF, 60u) << std::hex << right;
  EXPECT_GT(middle & 0xFF, 60u);
  EXPECT_GT(middle >> 16, 60u);
  EXPECT_EQ(at(48, 65), kWhite) << "the gradient fills only its shape";
  // Two equal stops: one colour.
  clear();
  Gradient_Stop same = {0, 0x00FF00FFu};
  ASSERT_EQ(Gradient_StyleStops_fill(style, 0, &same), 0);
  same.position = kInch;
  ASSERT_EQ(Gradient_StyleStops_fill(style, 1, &same), 0);
  Edr_Layout_StaticObject *flat = rect(box, 0);
  flat->u.path.fill.kind = edr_layout_fill::kGradient;
  ASSERT_EQ(Gradient_Fill_create(&flat->u.path.fill.value.gradient, style, &box), 0);
  ASSERT_TRUE(flat->u.path.fill.value.gradient->uniformColourFlag);
  ASSERT_EQ(draw(flat), 0);
  EXPECT_EQ(count(kGreen, {8, 40, 88, 60}), 80 * 20);
  Gradient_Style_destroy(style);
}

TEST_F(Kinds, PictureFillsStretchCropAndTile) {
  // A picture of a red and a blue square of 4 pixels side by side, a screen pixel each.
  Wasp_Bitmap *pair = blocksOf(2, 1, 4, {kRed, kBlue}, kDpi);
  auto fillWith = [&](Edr_Layout_StaticObject *o, std::initializer_list<int32_t> crop, int tile) {
    auto *f = static_cast<Edr_Layout_ImageFill *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_ImageFill)));
    f->references = 1;
    f->source.bitmap.bitmap = pair;
    std::copy(crop.begin(), crop.end(), f->crop);
    f->tile = tile;
    f->tileScaleX = f->tileScaleY = kInch;
    o->u.path.fill.kind = edr_layout_fill::kImage;
    o->u.path.fill.value.image = f;
  };
  BoundingBox area = {20, 40, 60, 60};
  // Stretched over 40 by 20 pixels: the left half red, the right half blue (blended where they meet).
  Edr_Layout_StaticObject *stretched = rect(pxBox(20, 40, 60, 60), 0);
  fillWith(stretched, {0, 0, 0, 0}, 0);
  ASSERT_EQ(draw(stretched), 0);
  EXPECT_EQ(at(25, 50), kRed);
  EXPECT_EQ(at(55, 50), kBlue);
  EXPECT_EQ(notWhite(area), 40 * 20);
  // Cropping the left half away stretches the blue pixel over the whole shape.
  clear();
  Edr_Layout_StaticObject *cropped = rect(pxBox(20, 40, 60, 60), 0);
  fillWith(cropped, {kInch / 2, 0, 0, 0}, 0);
  ASSERT_EQ(draw(cropped), 0);
  EXPECT_GE(count(kBlue, area), 36 * 20) << "only the columns next to the cut blend with what was cut away";
  EXPECT_EQ(count(kRed), 0);
  EXPECT_EQ(notWhite(area), 40 * 20);
  // Crops that leave nothing draw nothing.
  clear();
  Edr_Layout_StaticObject *none = rect(pxBox(20, 40, 60, 60), 0);
  fillWith(none, {kInch / 2, 0, kInch / 2, 0}, 0);
  EXPECT_EQ(draw(none), 0);
  EXPECT_EQ(notWhite(), 0);
  // Tiled at its own size: red and blue columns alternate.
  clear();
  Edr_Layout_StaticObject *tiled = rect(pxBox(20, 40, 60, 60), 0);
  fillWith(tiled, {0, 0, 0, 0}, 1);
  ASSERT_EQ(draw(tiled), 0);
  EXPECT_EQ(count(kRed, area), 400);
  EXPECT_EQ(count(kBlue, area), 400);
  EXPECT_EQ(at(21, 50), kRed);
  EXPECT_EQ(at(25, 50), kBlue);
  EXPECT_EQ(at(29, 50), kRed);
  Wasp_Bitmap_destroy(pair);
}

TEST_F(Kinds, PictureFillsClaimTheirImageOnceAndGiveItBack) {
  Wasp_Bitmap *pair = blocksOf(2, 1, 4, {kRed, kBlue}, kDpi);
  Image *image = nullptr;
  ASSERT_EQ(Image_createFromWaspBitmap(ctx_, pair, nullptr, nullptr, nullptr, &image), 0);
  images_.push_back(image);
  Edr_Layout_StaticObject *o = rect(pxBox(20, 40, 60, 60), 0);
  auto *f = static_cast<Edr_Layout_ImageFill *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_ImageFill)));
  f->references = 1;
  f->sourceIsImage = 1;
  f->source.url.image = image;
  o->u.path.fill.kind = edr_layout_fill::kImage;
  o->u.path.fill.value.image = f;
  ASSERT_EQ(draw(o), 0);
  EXPECT_EQ(at(25, 50), kRed);
  EXPECT_EQ(at(55, 50), kBlue);
  // The claim was given back: drawing again claims again without waiting on the first.
  clear();
  ASSERT_EQ(draw(o), 0);
  EXPECT_EQ(at(55, 50), kBlue);
}

// A box with its background and borders: widths in pixels, all sides alike unless given.
struct Sides {
  int32_t style;
  uint32_t rgb;
  int32_t width;
};
void setSides(Edr_Layout_BoxAttrs *b, Sides s) {
  Layout_BorderSide side = {s.style, colour(s.rgb), px(s.width), 0};
  b->left = b->top = b->bottom = b->right = side;
}

TEST_F(Kinds, BoxesDrawTheirBackgroundAndBorders) {
  // Transparent and borderless: nothing, and success.
  Edr_Layout_StaticObject *empty = make(LayoutObject_Box);
  empty->box = pxBox(10, 10, 50, 50);
  empty->u.box.fill.kind = edr_layout_fill::kSolid;
  EXPECT_EQ(draw(empty), 0);
  EXPECT_EQ(notWhite(), 0);
  // A background inside a uniform 4-pixel black frame: the frame lies within the box.
  Edr_Layout_StaticObject *framed = make(LayoutObject_Box);
  framed->box = pxBox(10, 10, 50, 50);
  framed->u.box.fill.kind = edr_layout_fill::kSolid;
  framed->u.box.fill.value.colour = colour(kGreen);
  setSides(&framed->u.box, {4, kBlack, 4});
  ASSERT_EQ(draw(framed), 0);
  EXPECT_EQ(count(kGreen), 32 * 32);
  EXPECT_EQ(count(kGreen, {14, 14, 46, 46}), 32 * 32);
  EXPECT_EQ(count(kBlack), 40 * 40 - 32 * 32);
  EXPECT_EQ(count(kBlack, {10, 10, 50, 50}), 40 * 40 - 32 * 32);
  // One side of another alpha is drawn side by side: the same pixels are inked.
  clear();
  framed->u.box.right.colour.a = 254;
  ASSERT_EQ(draw(framed), 0);
  EXPECT_EQ(count(kGreen), 32 * 32);
  EXPECT_EQ(notWhite({10, 10, 50, 50}), 40 * 40);
  EXPECT_EQ(notWhite(), 40 * 40);
  // Both borders expanding inward keep the box's edge: the background is cut by the border on no side.
  clear();
  Edr_Layout_StaticObject *inward = make(LayoutObject_Box);
  inward->box = pxBox(10, 10, 50, 50);
  inward->u.box.fill.kind = edr_layout_fill::kSolid;
  inward->u.box.fill.value.colour = colour(kGreen);
  setSides(&inward->u.box, {4, kBlack, 4});
  inward->u.box.left.expand = inward->u.box.right.expand = inward->u.box.top.expand = inward->u.box.bottom.expand = 1;
  ASSERT_EQ(draw(inward), 0);
  EXPECT_EQ(notWhite(), 48 * 48) << "the border grows outside the box";
  EXPECT_EQ(count(kGreen, {10, 10, 50, 50}), 40 * 40);
}

TEST_F(Kinds, BorderStylesShadeDashAndSplit) {
  struct Case {
    const char *what;
    Sides sides;
    uint32_t bottom, top, left, right;  // the colour in the middle of each side's band
  } cases[] = {
      {"inset black: bottom and right grey", {8, kBlack, 8}, 0x808080, kBlack, kBlack, 0x808080},
      {"outset black: top and left grey", {9, kBlack, 8}, kBlack, 0x808080, 0x808080, kBlack},
      {"inset white: top and left shaded", {8, kWhite, 8}, kWhite, 0x7F7F7F, 0x7F7F7F, kWhite},
      {"ridge: the outer line shaded", {7, kBlack, 8}, kBlack, 0x808080, 0x808080, kBlack},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(pixels_.begin(), pixels_.end(), 0x001F);  // a blue page, so that white and grey borders show
    Edr_Layout_StaticObject *o = make(LayoutObject_Box);
    o->box = pxBox(20, 20, 76, 76);
    o->u.box.fill.kind = edr_layout_fill::kNone;
    setSides(&o->u.box, c.sides);
    ASSERT_EQ(draw(o), 0);
    auto near = [](uint32_t a, uint32_t b) {
      for (int k = 0; k < 3; ++k)
        if (std::abs(static_cast<int>((a >> (8 * k)) & 0xFF) - static_cast<int>((b >> (8 * k)) & 0xFF)) > 8)
          return false;
      return true;
    };
    // Ridge shades the first line: the outer half of the top and left bands, the inner half of the others.
    bool ridge = c.sides.style == 7;
    EXPECT_TRUE(near(at(48, ridge ? 21 : 23), c.bottom)) << std::hex << at(48, 23);
    EXPECT_TRUE(near(at(48, ridge ? 74 : 72), c.top)) << std::hex << at(48, 72);
    EXPECT_TRUE(near(at(ridge ? 21 : 23, 48), c.left)) << std::hex << at(23, 48);
    EXPECT_TRUE(near(at(ridge ? 74 : 72, 48), c.right)) << std::hex << at(72, 48);
  }
  // A double border leaves a gap between its two lines.
  clear();
  Edr_Layout_StaticObject *doubled = make(LayoutObject_Box);
  doubled->box = pxBox(20, 20, 76, 76);
  doubled->u.box.fill.kind = edr_layout_fill::kNone;
  setSides(&doubled->u.box, {5, kBlack, 9});
  doubled->u.box.top.colour = colour(kRed);  // sides apart from the uniform ring
  ASSERT_EQ(draw(doubled), 0);
  EXPECT_EQ(at(24, 48), kWhite) << "the gap of the left border";
  EXPECT_EQ(at(21, 48), kBlack);
  EXPECT_EQ(at(27, 48), kBlack);
  // One whose third maps to at most 99 units is one solid band: more ink than the two thin lines a
  // slightly wider double border leaves.
  auto inkOfDouble = [&](int32_t units) {
    clear();
    Edr_Layout_StaticObject *o = make(LayoutObject_Box);
    o->box = pxBox(20, 20, 76, 76);
    o->u.box.fill.kind = edr_layout_fill::kNone;
    Layout_BorderSide side = {5, colour(kBlack), units, 0};
    o->u.box.left = o->u.box.top = o->u.box.bottom = o->u.box.right = side;
    o->u.box.top.colour = colour(kRed);
    EXPECT_EQ(draw(o), 0);
    int64_t ink = 0;
    for (int32_t y = 22; y < 74; ++y)
      for (int32_t x = 16; x < 24; ++x) ink += 255 - (at(x, y) & 0xFF);
    return ink;
  };
  int64_t thin = inkOfDouble(297), split = inkOfDouble(300);
  EXPECT_GT(thin, split * 5 / 4) << thin << " against " << split;
  // Dotted and dashed borders break along their sides.
  for (int32_t style : {2, 3}) {
    clear();
    Edr_Layout_StaticObject *o = make(LayoutObject_Box);
    o->box = pxBox(8, 8, 88, 88);
    o->u.box.fill.kind = edr_layout_fill::kNone;
    setSides(&o->u.box, {style, kBlack, 2});
    o->u.box.top.colour = colour(kRed);
    ASSERT_EQ(draw(o), 0);
    int ink = count(kBlack, {9, 8, 10, 88});  // along the left side's band
    EXPECT_GT(ink, 15) << style;
    EXPECT_LT(ink, 70) << style;
  }
}

TEST_F(Kinds, TextIsDrawnInItsColourOpacityScaleAndPlace) {
  Font_Handle *f = font();
  ASSERT_NE(f, nullptr);
  static char16_t hello[] = u"Hello", wide[] = u"HHHHHHHHHHHHHH";
  Layout_TextAttrs attrs = {{f, 18 * kInch, 0, 0, 0, 0, 0, 0, 0}};
  auto text = [&](uint32_t rgb, uint8_t alpha, int32_t scaleX, char16_t *characters) {
    Edr_Layout_StaticObject *o = make(LayoutObject_Text);
    o->u.text.count = static_cast<uint32_t>(std::char_traits<char16_t>::length(characters));
    o->u.text.characters = characters;
    o->u.text.colour = colour(rgb, alpha);
    o->u.text.attrs = new Layout_TextAttrs(attrs);
    o->u.text.attrs->run.glyphScaleX = scaleX;
    o->offsetX = px(4);
    o->offsetY = px(-60);  // the baseline 60 pixels down the page
    return o;
  };
  auto extent = [&]() {
    BoundingBox e = {kSize, kSize, 0, 0};
    for (int32_t y = 0; y < kSize; ++y)
      for (int32_t x = 0; x < kSize; ++x)
        if (at(x, y) != kWhite)
          e = {std::min(e.x0, x), std::min(e.y0, y), std::max(e.x1, x + 1), std::max(e.y1, y + 1)};
    return e;
  };
  Edr_Layout_StaticObject *plain = text(kRed, 255, 0, hello);
  ASSERT_EQ(draw(plain), 0);
  BoundingBox e = extent();
  EXPECT_GT(count(kRed), 15);
  EXPECT_GT(notWhite(), 60);
  EXPECT_GE(e.x0, 4);
  EXPECT_LE(e.y0, 36 + 1) << "the baseline at 36 pixels from the bottom";
  EXPECT_GE(e.y0, 36 - 1);
  EXPECT_LE(e.y1, 36 + 20);
  int32_t width = e.x1 - e.x0;
  // Half a colour's opacity blends.
  clear();
  ASSERT_EQ(draw(text(kBlack, 128, 0, hello)), 0);
  EXPECT_EQ(count(kBlack), 0);
  EXPECT_GT(notWhite(), 40);
  // A glyph scale of one half: half the width.
  clear();
  ASSERT_EQ(draw(text(kRed, 255, kInch / 2, hello)), 0);
  EXPECT_NEAR(extent().x1 - extent().x0, width / 2, 2);
  // Transparent text draws nothing.
  clear();
  ASSERT_EQ(draw(text(kRed, 0, 0, hello)), 0);
  EXPECT_EQ(notWhite(), 0);
  // Under a view that doubles the page, the run's right half is still drawn: the culling clip follows the
  // view.
  clear();
  Wasp_Transform twice = {2 * kInch, 0, 0, 2 * kInch, 0, 0};
  target_.originY = 2 * kSize - 20;  // the doubled baseline lands 12 pixels from the bottom
  ASSERT_EQ(draw(text(kRed, 255, 0, wide), &twice), 0);
  target_.originY = kSize;
  EXPECT_EQ(extent().x1, kSize) << "ink up to the screen's right edge";
  for (Edr_Layout_StaticObject *o : objects_)
    if (o->kind == LayoutObject_Text) {
      delete o->u.text.attrs;
      o->u.text.attrs = nullptr;
    }
}

TEST_F(Kinds, TextCostsCountGlyphsCachedOrNot) {
  Font_Handle *f = font();
  ASSERT_NE(f, nullptr);
  static char16_t word[] = u"Word";
  Layout_TextAttrs attrs = {{f, 24 * kInch, 0, 0, 0, 0, 0, 0, 0}};
  Edr_Layout_StaticObject *o = make(LayoutObject_Text);
  o->u.text.count = 4;
  o->u.text.characters = word;
  o->u.text.colour = colour(kBlack);
  o->u.text.attrs = &attrs;
  o->offsetY = px(-50);
  options_.costGlyph = 2;
  options_.costGlyphUncached = 379;
  int32_t before = -1, after = -1;
  ASSERT_EQ(o->kind->cost(ctx_, o, nullptr, nullptr, &target_, &options_, &before), 0);
  ASSERT_EQ(draw(o), 0);
  ASSERT_EQ(o->kind->cost(ctx_, o, nullptr, nullptr, &target_, &options_, &after), 0);
  EXPECT_EQ(before, 4 * 379);
  EXPECT_EQ(after, 4 * 2) << "drawing cached every glyph's mask";
  // Without attributes there is nothing to draw or count.
  o->u.text.attrs = nullptr;
  EXPECT_EQ(draw(o), 0);
  EXPECT_EQ(o->kind->cost(ctx_, o, nullptr, nullptr, &target_, &options_, &after), 0);
  EXPECT_EQ(after, 0);
}

// A picture of four squares of 4 pixels: red top left, green top right, blue bottom left, black bottom
// right, a screen pixel each.
TEST_F(Kinds, ImagesLandTurnedAsTheirTransformSays) {
  Wasp_Bitmap *quad = blocksOf(2, 2, 4, {kRed, kGreen, kBlue, kBlack}, kDpi);
  struct Case {
    const char *what;
    Wasp_Transform t;
    uint32_t topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {"upright", {kInch, 0, 0, kInch, 0, 0}, kRed, kGreen, kBlue, kBlack},
      {"mirrored across", {-kInch, 0, 0, kInch, 0, 0}, kGreen, kRed, kBlack, kBlue},
      {"mirrored down", {kInch, 0, 0, -kInch, 0, 0}, kBlue, kBlack, kRed, kGreen},
      {"half turned", {-kInch, 0, 0, -kInch, 0, 0}, kBlack, kBlue, kGreen, kRed},
      {"a quarter turn anticlockwise", {0, kInch, -kInch, 0, 0, 0}, kGreen, kBlack, kRed, kBlue},
      {"a quarter turn clockwise", {0, -kInch, kInch, 0, 0, 0}, kBlue, kRed, kBlack, kGreen},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    Edr_Layout_StaticObject *o = make(LayoutObject_Image);
    o->u.image.bitmap = quad;
    o->u.image.colour = colour(0, 255);
    auto *t = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
    *t = c.t;
    DisplayObject_setTransform(o, t);
    // The picture's centre at (48, 48) pixels, whatever the turn.
    Wasp_Point centre = {kInch / 16, kInch / 16};
    Wasp_Transform_transformPoint(&centre, t);
    o->offsetX = px(48) - centre.x;
    o->offsetY = px(48 - kSize) - centre.y;
    ASSERT_EQ(draw(o), 0);
    EXPECT_EQ(at(46, 50), c.topLeft);
    EXPECT_EQ(at(50, 50), c.topRight);
    EXPECT_EQ(at(46, 46), c.bottomLeft);
    EXPECT_EQ(at(50, 46), c.bottomRight);
    EXPECT_EQ(notWhite(), 64);
    EXPECT_EQ(notWhite({44, 44, 52, 52}), 64);
  }
  // A turn of 30 degrees lands on no rectangle.
  Edr_Layout_StaticObject *turned = make(LayoutObject_Image);
  turned->u.image.bitmap = quad;
  turned->u.image.colour = colour(0, 255);
  auto *t = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
  Wasp_Transform_setId(t);
  Wasp_Transform_rotate(t, 30 << 16);
  DisplayObject_setTransform(turned, t);
  clear();
  EXPECT_EQ(draw(turned), Image_Err_NotRectangular);
  EXPECT_EQ(notWhite(), 0);
  Wasp_Bitmap_destroy(quad);
}

TEST_F(Kinds, ImagesScaleBlendAndCrop) {
  Wasp_Bitmap *quad = blocksOf(2, 2, 4, {kRed, kGreen, kBlue, kBlack}, kDpi);
  // At half opacity the red corner blends with white.
  Edr_Layout_StaticObject *faint = make(LayoutObject_Image);
  faint->u.image.bitmap = quad;
  faint->u.image.colour = colour(0, 128);
  faint->offsetY = px(-8);
  ASSERT_EQ(draw(faint), 0);
  uint32_t pink = at(2, kSize - 2);
  EXPECT_GT(pink & 0xFF, 240u) << std::hex << pink;
  EXPECT_NEAR(static_cast<int>((pink >> 8) & 0xFF), 127, 8) << std::hex << pink;
  // Drawn at twice the size by its own resolution.
  clear();
  Edr_Layout_StaticObject *large = make(LayoutObject_Image);
  large->u.image.bitmap = quad;
  large->u.image.resolution = kDpi / 4;
  large->u.image.colour = colour(0, 255);
  large->offsetY = px(-32);
  ASSERT_EQ(draw(large), 0);
  EXPECT_EQ(notWhite(), 32 * 32);
  EXPECT_EQ(at(2, kSize - 2), kRed);
  EXPECT_EQ(at(30, 2 + kSize - 32), kBlack);
  EXPECT_EQ(at(8, kSize - 24), kBlue);
  // An image handle over the same picture, cropped to its right half (which is now its whole width).
  clear();
  Wasp_Bitmap *copy = nullptr;
  ASSERT_EQ(Wasp_Bitmap_copy(quad, &copy), 0);
  Image *image = nullptr;
  ASSERT_EQ(Image_createFromWaspBitmap(ctx_, copy, nullptr, nullptr, nullptr, &image), 0);
  images_.push_back(image);
  Edr_Layout_StaticObject *url = make(LayoutObject_ImageUrl);
  url->u.imageUrl.image = image;
  url->u.imageUrl.width = 4;
  url->u.imageUrl.height = 8;
  url->u.imageUrl.resolution = kDpi;
  url->u.imageUrl.colour = colour(0, 255);
  url->u.imageUrl.crop[0] = kInch / 2;
  url->offsetY = px(-8);
  ASSERT_EQ(draw(url), 0);
  EXPECT_EQ(notWhite(), 4 * 8);
  EXPECT_EQ(at(2, kSize - 2), kGreen);
  EXPECT_EQ(at(2, kSize - 6), kBlack);
  Wasp_Bitmap_destroy(quad);
}

// A 24-bit BMP file of the blocks, rows bottom first.
std::string bmpOf(int32_t across, int32_t down, int32_t cell, const std::vector<uint32_t> &colours) {
  int32_t w = across * cell, h = down * cell, stride = (w * 3 + 3) & ~3;
  std::string bytes;
  auto put = [&bytes](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  bytes += "BM";
  put(54 + stride * h, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(static_cast<uint32_t>(w), 4);
  put(static_cast<uint32_t>(h), 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(static_cast<uint32_t>(stride * h), 4);
  put(2520, 4);  // 64 dots per inch
  put(2520, 4);
  put(0, 4);
  put(0, 4);
  for (int32_t y = h - 1; y >= 0; --y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c = colours[static_cast<size_t>(y / cell * across + x / cell)];
      put((c >> 16) & 0xFF, 1);  // blue, green, red
      put((c >> 8) & 0xFF, 1);
      put(c & 0xFF, 1);
    }
    for (int32_t pad = w * 3; pad < stride; ++pad) bytes.push_back(0);
  }
  return bytes;
}

// Claimed at the size they are drawn at, or scaled here from their decoded size: the same picture.
TEST_F(Kinds, ImagesClaimedAtDeviceSizeLookAsScaledOnes) {
  File *file = fileWith(bmpOf(2, 2, 4, {kRed, kGreen, kBlue, kBlack}), "quad.bmp");
  ASSERT_NE(file, nullptr);
  Image *decoded = nullptr;
  ASSERT_EQ(
      Image_createFromFile(ctx_, file, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise, &decoded),
      0);
  images_.push_back(decoded);
  Image *ready = nullptr;
  ASSERT_EQ(Image_createFromWaspBitmap(ctx_, blocksOf(2, 2, 4, {kRed, kGreen, kBlue, kBlack}, kDpi), nullptr, nullptr,
                                       nullptr, &ready),
            0);
  images_.push_back(ready);
  std::vector<std::vector<uint16_t>> pictures;
  for (Image *image : {decoded, ready})
    for (uint32_t flags : {0u, static_cast<uint32_t>(Image_Draw_DeviceSize)}) {
      clear();
      Edr_Layout_StaticObject *o = make(LayoutObject_ImageUrl);
      o->u.imageUrl.image = image;
      o->u.imageUrl.width = o->u.imageUrl.height = 8;
      o->u.imageUrl.resolution = kDpi / 4;  // 32 screen pixels a side
      o->u.imageUrl.colour = colour(0, 255);
      o->offsetX = px(70);  // partly off the screen's right edge
      o->offsetY = px(-40);
      options_.flags = renderer_flag::kNoShutdownPoll | flags;
      ASSERT_EQ(draw(o), 0);
      EXPECT_EQ(at(74, 86), kRed);
      EXPECT_EQ(at(90, 86), kGreen);
      EXPECT_EQ(at(74, 60), kBlue);
      EXPECT_EQ(at(90, 60), kBlack);
      EXPECT_EQ(notWhite(), 26 * 32);
      pictures.push_back(pixels_);
    }
  EXPECT_TRUE(pictures[0] == pictures[2]);
}

// A placeholder picture as ImageMagick reads it: 8-bit red, green, blue and alpha, rows top first; empty when
// the tool is missing.
std::vector<uint8_t> rgbaOf(const char *name) {
  std::string file = qz_test::sourceDir() + "/libraries/image/resource/image/" + name;
  FILE *pipe = popen(("convert '" + file + "' rgba:- 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  if (pclose(pipe) != 0) return {};
  return bytes;
}

int never(WenaxContext *, ImageSource *) { return 0; }

class Placeholders : public Kinds {
 protected:
  // An image whose source never becomes ready: it stays queued, loading.
  Image *loading() {
    qz_test::writeFile(path("slow.bmp"), bmpOf(2, 2, 1, {kRed, kRed, kRed, kRed}));
    qz_test::UrlPtr url(urlOf(path("slow.bmp")));
    ImageSource *src = nullptr;
    EXPECT_EQ(ImageSourceUrl_create(ctx_, url.get(), nullptr, 0, &src), 0);
    if (src == nullptr) return nullptr;
    src->ready = never;
    Image *image = nullptr;
    EXPECT_EQ(Image_Internal_create(ctx_, src, nullptr, 0, nullptr, nullptr, 0, 0, Image_Flag_Recognise, 0, 1, &image),
              0);
    if (image != nullptr) images_.push_back(image);
    return image;
  }
  // A synchronous image of the bytes, which fails.
  Image *failing(const std::string &bytes, const std::string &name) {
    File *file = fileWith(bytes, name);
    Image *image = nullptr;
    EXPECT_EQ(
        Image_createFromFile(ctx_, file, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise, &image),
        0);
    if (image != nullptr) images_.push_back(image);
    return image;
  }
  // A square image object of side pixels (at the screen's resolution) whose box's top-left corner is the
  // screen's.
  Edr_Layout_StaticObject *object(Image *image, int32_t side) {
    Edr_Layout_StaticObject *o = make(LayoutObject_ImageUrl);
    o->u.imageUrl.image = image;
    o->u.imageUrl.width = o->u.imageUrl.height = side;
    o->u.imageUrl.resolution = kDpi;
    o->u.imageUrl.colour = colour(0, 255);
    o->u.imageUrl.altText = kAlt;
    o->box = {0, -px(side), px(side), 0};
    return o;
  }
  // The largest difference of a channel between the screen and the picture composed at opacity 0x7F over
  // the background colour, with the picture's top-left pixel at (x, top) (y up), as a b5g6r5 bitmap holds it.
  int iconDeviation(const std::vector<uint8_t> &rgba, int32_t x, int32_t top, uint32_t background) {
    int worst = 0;
    for (int32_t r = 0; r < 20; ++r)
      for (int32_t c = 0; c < 20; ++c) {
        const uint8_t *p = &rgba[static_cast<size_t>(r * 20 + c) * 4];
        const uint32_t alpha = p[3] * 0x7Fu / 255;
        const uint32_t got = at(x + c, top - r);
        for (int ch = 0; ch < 3; ++ch) {
          const uint32_t bits = ch == 1 ? 6 : 5, v = p[ch] >> (8 - bits);
          const uint32_t source = (v << (8 - bits)) | (v >> (2 * bits - 8));
          const uint32_t under = (background >> (8 * ch)) & 0xFF;
          const int expected = static_cast<int>((source * alpha + under * (255 - alpha)) / 255);
          worst = std::max(worst, std::abs(expected - static_cast<int>((got >> (8 * ch)) & 0xFF)));
        }
      }
    return worst;
  }
  // Dark pixels (red below 0x80) in the columns [x0, x1) of the rows [y0, y1) (y up).
  int dark(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    int n = 0;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) n += (at(x, y) & 0xFF) < 0x80;
    return n;
  }

  static constexpr char16_t kAlt[] = u"A missing picture";
  // An icon of 20 pixels drawn 3276 units (3.2 pixels) in from the box's left and top: columns 3 to 22, rows
  // 4 to 23 from the screen's top (y up 91 down to 72).
  static constexpr int32_t kIconX = 3, kIconTop = kSize - 5;
};

TEST_F(Placeholders, ALoadingImageShowsTheGreyBoxTheFrameTheUnloadedIconAndItsTextBesideIt) {
  Image *image = loading();
  ASSERT_NE(image, nullptr);
  // One inch a side.
  ASSERT_EQ(draw(object(image, kDpi)), 0);
  const uint32_t grey = at(40, kSize - 50);
  EXPECT_NEAR(static_cast<int>(grey & 0xFF), 0xCF, 8) << std::hex << grey;
  // The frame, a hundredth of an inch wide, darkens the box's edge pixels.
  EXPECT_LT(at(0, kSize - 40) & 0xFF, 0x90u) << std::hex << at(0, kSize - 40);
  EXPECT_LT(at(40, kSize - 1) & 0xFF, 0x90u) << std::hex << at(40, kSize - 1);
  EXPECT_EQ(at(kDpi + 2, kSize - 40), kWhite) << "nothing right of the box";
  // The unloaded icon at the top left, half transparent over the grey.
  std::vector<uint8_t> unloaded = rgbaOf("placeholder.png");
  if (unloaded.size() == 20 * 20 * 4) {
    EXPECT_LE(iconDeviation(unloaded, kIconX, kIconTop, grey), 12);
    // Against a differently drawn icon the same pixels are far off.
    EXPECT_GT(iconDeviation(rgbaOf("unknown.png"), kIconX, kIconTop, grey), 40);
  }
  // The alternative text starts the icon's width and twice the margin (6.4 pixels) right of the box's left
  // edge: none between the icon and there.
  EXPECT_EQ(dark(kIconX + 20, 26, kSize - 20, kSize - 3), 0);
  EXPECT_GT(dark(26, kDpi - 3, kSize - 20, kSize - 3), 20) << "the alternative text";

  // A box too small for the icon and its margins (3/8 inch): the text starts a margin in from the left.
  clear();
  ASSERT_EQ(draw(object(image, 24)), 0);
  EXPECT_NEAR(static_cast<int>(at(12, kSize - 22) & 0xFF), 0xCF, 8) << "the grey box";
  if (unloaded.size() == 20 * 20 * 4) {
    EXPECT_GT(iconDeviation(unloaded, kIconX, kIconTop, grey), 40) << "no icon";
  }
  EXPECT_GT(dark(kIconX, kIconX + 8, kSize - 20, kSize - 3), 3) << "the text's first letter";

  // A twentieth of an inch: no placeholder while it has nothing to show.
  clear();
  ASSERT_EQ(draw(object(image, 4)), 0);
  EXPECT_EQ(notWhite(), 0);
}

TEST_F(Placeholders, AFailedImageShowsTheIconOfItsFailure) {
  std::string corrupt = bmpOf(4, 4, 1, std::vector<uint32_t>(16, kRed));
  corrupt[14] = 0x7F;  // an information header of a size no decoder knows
  struct Case {
    std::string bytes;
    const char *icon;
  } cases[] = {
      {corrupt, "broken.png"},
      {"Bytes no decoder recognises", "unknown.png"},
  };
  const char *icons[] = {"placeholder.png", "broken.png", "unreachable.png", "unknown.png"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.icon);
    clear();
    Image *image = failing(c.bytes, std::string(c.icon) + ".bin");
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(draw(object(image, kDpi)), 0);
    const uint32_t grey = at(40, kSize - 50);
    std::vector<uint8_t> expected = rgbaOf(c.icon);
    if (expected.size() != 20 * 20 * 4) GTEST_SKIP() << "ImageMagick is not installed";
    EXPECT_LE(iconDeviation(expected, kIconX, kIconTop, grey), 12);
    for (const char *other : icons)
      if (std::strcmp(other, c.icon) != 0) {
        EXPECT_GT(iconDeviation(rgbaOf(other), kIconX, kIconTop, grey), 40) << other;
      }
  }
}

TEST_F(Kinds, BackgroundPicturesTileThroughTheBoxShape) {
  Wasp_Bitmap *pair = bitmapOf(2, 1, {kRed, kBlue}, kDpi);
  struct Case {
    int32_t repeat;
    int red;  // inside the 40 by 20 pixel box
  } cases[] = {{Edr_Style_PropertyValue_Repeat, 400},
               {Edr_Style_PropertyValue_RepeatX, 20},
               {Edr_Style_PropertyValue_RepeatY, 20},
               {Edr_Style_PropertyValue_NoRepeat, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.repeat);
    clear();
    Edr_Layout_StaticObject *o = make(LayoutObject_Box);
    o->box = pxBox(20, 40, 60, 60);
    auto *tile = static_cast<Edr_Layout_FillTile *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_FillTile)));
    tile->references = 1;
    tile->repeat = c.repeat;
    tile->tileBox = {0, 0, 2 * kPixel, kPixel};
    // The first tile at the box's top-left corner.
    tile->originX = px(20);
    tile->originY = px(59 - kSize);
    tile->image.bitmap.bitmap = pair;
    tile->image.bitmap.colour = colour(0, 255);
    o->u.box.fill.kind = edr_layout_fill::kTileImage;
    o->u.box.fill.value.tile = tile;
    ASSERT_EQ(draw(o), 0);
    EXPECT_EQ(count(kRed), c.red);
    EXPECT_EQ(at(20, 59), kRed);
    EXPECT_EQ(notWhite({0, 0, kSize, 40}) + notWhite({0, 60, kSize, kSize}), 0) << "tiles stay in the box";
  }
  Wasp_Bitmap_destroy(pair);
}

TEST_F(Kinds, CompactPathsDrawCostAndMeasureThroughTheirKind) {
  CompactPath cp;
  CompactPath_initialise(&cp);
  Wasp_Path *p = nullptr;
  ASSERT_EQ(Wasp_Path_create(&p, Wasp_Path_DefaultResolution), 0);
  BoundingBox b = pxBox(10, 10, 20, 30);
  ASSERT_EQ(Wasp_Path_box(p, &b), 0);
  CompactPath_Attrs attrs = CompactPath_defaultAttrs;
  attrs.fillColour = 0xFF0000FFu;
  attrs.strokeColour = 0;
  ASSERT_EQ(CompactPath_addPath(&cp, p, &attrs), 0);
  Wasp_Path_destroy(p);
  Edr_Layout_StaticObject *o = nullptr;
  ASSERT_EQ(DisplayList_addCompactPath(ctx_, nullptr, &o, &cp), 0);
  objects_.push_back(o);
  EXPECT_TRUE(o->box == b);
  ASSERT_EQ(draw(o), 0);
  EXPECT_EQ(count(kRed), 200);
  EXPECT_EQ(count(kRed, {10, 10, 20, 30}), 200);
  int32_t cost = 0;
  options_.costPath = 7;
  ASSERT_EQ(o->kind->cost(ctx_, o, nullptr, nullptr, &target_, &options_, &cost), 0);
  EXPECT_EQ(cost, 7);
  BoundingBox measured{};
  ASSERT_EQ(o->kind->getBBox(ctx_, o, &measured), 0);
  EXPECT_TRUE(measured == b);
}

}  // namespace
