// Drawing text through the glyph caches with a recording stand-in for the rasteriser: masks claimed from
// the cache on a second draw and in the cost estimate, rotation keys, small caches, clip culling, visual
// order, slant, bold, shadow and hollow modes, decoration lines, and the caches' own bookkeeping.
#include <cstring>

#include "font/font_cache.h"
#include "font/font_errors.h"
#include "font/font_handle.h"
#include "font/font_render.h"
#include "font_test_support.h"
#include "wasp/path.h"

using namespace font_test;

namespace {

// Runs the real text renderer against a table of fake raster functions and checks what it asked of
// them. Font_renderText requests masks through fakeCreate when the cache has none and hands
// figures to fakeDisplay; both write to the Recorder that gRecorder points to. The tests then read
// created for cache hits and misses, and shown for order, place and colour. The Render fixture
// must install the table and the recorder before a draw and remove them afterwards. The last test
// works on a path cache directly, without the fixture.
constexpr int32_t k12pt = 786432;

// Has to stay a flat struct without pointers, since fakePack moves it into other memory with a
// plain memcpy of fakeSize bytes.
struct FakeMask {
  int32_t id;
  int32_t fillMode;
  int32_t strokeWidth;
  int32_t alsoFill;
  Wasp_Transform transform;
};

// One displayed figure. maskId is 0 for figures that are not masks, which no real mask can have
// because ids start at 1.
struct Shown {
  int32_t kind;
  int32_t maskId;
  int32_t x, y;
  Wasp_Transform transform;
  uint32_t colour;
};

// created runs on through a whole test, while tests clear shown between draws. A second draw can
// therefore be checked for new masks by an unchanged count.
struct Recorder {
  int32_t created = 0;
  std::vector<FakeMask> masks;
  std::vector<Shown> shown;
};
// The raster functions are plain function pointers without access to the fixture, so they reach
// its recorder through this global. They use it unchecked, so it must be set while the table is
// installed.
Recorder *gRecorder = nullptr;

long fakeCreate(void **mask, const Font_RasterMaskRequest *request, void *, int32_t fillMode) {
  auto *m = static_cast<FakeMask *>(Pal_Mem_malloc(sizeof(FakeMask)));
  if (m == nullptr) return 1;
  *m = {++gRecorder->created, fillMode, request->strokeWidth, request->alsoFill, request->transform};
  // Stored by value, so the test can still inspect the request after the mask itself has been
  // packed or destroyed.
  gRecorder->masks.push_back(*m);
  *mask = m;
  return 0;
}
void fakeDestroy(void *mask) { Pal_Mem_free(mask); }
size_t fakeSize(const void *) { return sizeof(FakeMask); }
void fakePack(void *target, const void *mask) { memcpy(target, mask, sizeof(FakeMask)); }
long fakeDisplay(const Font_RasterFigure *f, uint32_t colour, const Font_Box *, void *) {
  // The mask is read only during this call, and its id is what remains. That id stays the same in
  // a packed copy, because fakePack copies the whole struct.
  Shown s{f->kind, f->kind == 0 ? static_cast<const FakeMask *>(f->mask)->id : 0, f->x, f->y, f->transform, colour};
  // A path figure carries its position in the translation of its transform, so it is copied to x
  // and y and tests can read both kinds alike.
  if (f->kind == 1) {
    s.x = f->transform.tx;
    s.y = f->transform.ty;
  }
  gRecorder->shown.push_back(s);
  return 0;
}
// The initialiser goes by position, so the functions must stand in the order of the fields of
// Font_RasterOps.
const Font_RasterOps kFakeOps = {fakeCreate, fakeDestroy, fakeSize, fakePack, fakeDisplay};

class Render : public RomFontTest {
 protected:
  void SetUp() override {
    // Comes first because the lines below need the ctx_ that the base fixture sets up.
    RomFontTest::SetUp();
    gRecorder = &recorder_;
    Font_installRaster(&kFakeOps);
    Wasp_Transform_setId(&target_.transform);
    target_.resolution = 100;
    Font_State *s = ctx_->font;
    if (s->clipMaskCache == nullptr) {
      ASSERT_EQ(Font_ClipMaskCache_create(256, &s->clipMaskCache), 0);
    }
    if (s->pathCache == nullptr) {
      ASSERT_EQ(Font_PathCache_create(256, &s->pathCache), 0);
    }
  }
  void TearDown() override {
    for (Font_Handle *h : handles_) Font_close(h);
    // The table goes before the recorder pointer is cleared, so no draw can reach a fake function
    // with a null gRecorder.
    Font_installRaster(nullptr);
    gRecorder = nullptr;
    RomFontTest::TearDown();
  }
  // The handle is closed in TearDown, so tests must not close it themselves.
  Font_Handle *open(const char *family, int32_t attributes = 3) {
    Font_Handle *h = nullptr;
    const char *names[] = {family};
    EXPECT_EQ(Font_open(ctx_, names, nullptr, 1, attributes, nullptr, &h), 0);
    handles_.push_back(h);
    return h;
  }
  long draw(Font_Handle *h, const std::u16string &text, uint32_t flags = 0, const Font_Box *clip = nullptr,
            const Font_Decoration *decoration = nullptr) {
    return Font_renderText(h, k12pt, flags, decoration, text.data(), static_cast<int32_t>(text.size()), 0, 0, nullptr,
                           clip, &target_);
  }
  // With a price of 1 for one kind of glyph and 1000 for the other, the total shows both counts at
  // once: 5000 is five glyphs without a cached mask, 5 is five glyphs with one.
  int64_t cost(Font_Handle *h, const std::u16string &text, uint32_t flags = 0) {
    const int32_t costs[2] = {1, 1000};
    // Starts at a value no real total has, so a call that leaves it unset is noticed.
    int64_t total = -1;
    EXPECT_EQ(Font_getRenderTextCost(h, k12pt, flags, nullptr, text.data(), static_cast<int32_t>(text.size()), 0, 0,
                                     nullptr, nullptr, &target_, costs, &total),
              0);
    return total;
  }
  Recorder recorder_;
  Font_RenderTarget target_{};
  std::vector<Font_Handle *> handles_;
};

TEST_F(Render, ASecondDrawTakesEveryMaskFromTheCache) {
  Font_Handle *h = open("Arial");
  // The estimate counts both l's at the full price although the draw below makes one mask for
  // them: 5 glyphs, but 4 masks.
  EXPECT_EQ(cost(h, u"Hello"), 5000);
  ASSERT_EQ(draw(h, u"Hello"), 0);
  EXPECT_EQ(recorder_.created, 4);  // H, e, l, o
  ASSERT_EQ(recorder_.shown.size(), 5u);
  for (size_t i = 1; i < 5; i++) EXPECT_GT(recorder_.shown[i].x, recorder_.shown[i - 1].x);
  recorder_.shown.clear();
  ASSERT_EQ(draw(h, u"Hello"), 0);
  EXPECT_EQ(recorder_.created, 4);
  EXPECT_EQ(recorder_.shown.size(), 5u);
  EXPECT_EQ(cost(h, u"Hello"), 5);
  // Spaces are not drawn.
  recorder_.shown.clear();
  ASSERT_EQ(draw(h, u"l l"), 0);
  EXPECT_EQ(recorder_.shown.size(), 2u);
}

TEST_F(Render, ModesGetTheirOwnMasks) {
  UrlPtr nanum(fileUrl("/usr/share/fonts/truetype/nanum"));
  ASSERT_EQ(Font_installFonts(ctx_, nanum.get()), 0);
  Font_Handle *h = open("NanumGothic");
  // The same glyph is drawn five times at one size, so the count of five masks below shows that
  // each mode has a cache key of its own.
  ASSERT_EQ(draw(h, u"\uAC00"), 0);
  ASSERT_EQ(draw(h, u"\uAC00", Font_Flag_Vertical1), 0);
  ASSERT_EQ(draw(h, u"\uAC00", Font_Flag_Vertical2), 0);
  ASSERT_EQ(draw(h, u"\uAC00", Font_Flag_OutlineDrawing), 0);
  ASSERT_EQ(draw(h, u"\uAC00", Font_Flag_FillMode2), 0);
  EXPECT_EQ(recorder_.created, 5);
  // Each draw adds one mask, so index 3 belongs to the outline draw and index 4 to the one with
  // FillMode2.
  EXPECT_EQ(recorder_.masks[3].strokeWidth, 1);
  EXPECT_EQ(recorder_.masks[4].fillMode, 2);
  EXPECT_EQ(recorder_.shown[4].colour, 0x808080u);  // hollow modes without a named colour
  // Latin letters stay upright in vertical flow: the upright mask serves.
  Font_Handle *arial = open("Arial");
  ASSERT_EQ(draw(arial, u"a"), 0);
  ASSERT_EQ(draw(arial, u"a", Font_Flag_Vertical1), 0);
  // Five masks were there before, and the two draws of the letter add just one between them.
  EXPECT_EQ(recorder_.created, 6);
}

TEST_F(Render, BoldSlantAndShadowChangeHowGlyphsAreDrawn) {
  Font_Handle *h = open("Arial");
  h->flags |= Font_HandleFlag_Bold | Font_HandleFlag_Slope;
  ASSERT_EQ(draw(h, u"I"), 0);
  // A single bold letter needs two masks. The second is stroked and filled; its width is an
  // integer division, so an em of 2048 units gives 27.
  ASSERT_EQ(recorder_.created, 2);
  Font_Object *font = h->fonts[0]->font;
  EXPECT_EQ(recorder_.masks[1].strokeWidth, font->unitsPerEm / 75);
  EXPECT_EQ(recorder_.masks[1].alsoFill, 1);
  // A nonzero c makes x depend on y, which is what leans the upright stems.
  EXPECT_NE(recorder_.masks[0].transform.c, 0);  // slanted
  // Both styles are taken off again so that the shadow draw gives exactly two figures, the shadow
  // and the letter.
  h->flags &= ~(Font_HandleFlag_Bold | Font_HandleFlag_Slope);
  recorder_.shown.clear();
  ASSERT_EQ(draw(h, u"I", Font_Flag_Shadow), 0);
  ASSERT_EQ(recorder_.shown.size(), 2u);
  // The shadow is shown first so that the letter paints over it, and it lies at a larger x and a
  // smaller y.
  EXPECT_EQ(recorder_.shown[0].colour, 0xC0C0C0u);
  EXPECT_GT(recorder_.shown[0].x, recorder_.shown[1].x);
  EXPECT_LT(recorder_.shown[0].y, recorder_.shown[1].y);
}

TEST_F(Render, SmallPathCachesStillDrawAndClipsCull) {
  Font_State *s = ctx_->font;
  // Insertion into a path cache can be declined when an item is too large, so with such a small
  // cache the draw must not depend on its paths being kept.
  ASSERT_EQ(Font_PathCache_create(1, &s->pathCache), 0);
  Font_Handle *h = open("Arial");
  ASSERT_EQ(draw(h, u"W@", Font_Flag_NoMasks), 0);
  ASSERT_EQ(recorder_.shown.size(), 2u);
  EXPECT_EQ(recorder_.shown[0].kind, 1);
  EXPECT_EQ(recorder_.created, 0);
  recorder_.shown.clear();
  Font_Box outside{-2000000, -2000000, -1000000, -1000000};
  ASSERT_EQ(draw(h, u"Hello", 0, &outside), 0);
  EXPECT_TRUE(recorder_.shown.empty());
  // A clip over the start of a long run draws its first glyphs only.
  Font_Box start{-100000, -100000, 20000, 100000};
  ASSERT_EQ(draw(h, u"mmmmmmmmmmmmmmmmmmmm", 0, &start), 0);
  // The bounds are loose on purpose: how many glyphs reach into the clip depends on their widths.
  EXPECT_GT(recorder_.shown.size(), 0u);
  EXPECT_LT(recorder_.shown.size(), 20u);
}

struct Visit {
  std::vector<int32_t> indices, xs;
};
// Records the glyph before it returns, so the skipped index 1 still appears in the lists that the
// test compares.
long visit(const Font_GlyphContext *c, void *user) {
  static_cast<Visit *>(user)->indices.push_back(c->index);
  static_cast<Visit *>(user)->xs.push_back(c->x);
  return c->index == 1 ? 266 : 0;  // a glyph the callback passes over does not stop the walk
}

TEST_F(Render, RightToLeftRunsAreWalkedInVisualOrder) {
  Font_Handle *h = open("Arial");
  const std::u16string text = u"abc";
  Visit v;
  ASSERT_EQ(Font_renderCore(h, k12pt, Font_Flag_RightToLeft, nullptr, text.data(), 3, 0, 0, nullptr, nullptr, &target_,
                            visit, &v),
            0);
  // The indices count characters in reading order, while the walk goes from left to right: the
  // last character comes first, at x = 0.
  EXPECT_EQ(v.indices, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(v.xs[0], 0);
  EXPECT_LT(v.xs[1], v.xs[2]);
  // Unlike the 266 returned by visit, an ordinary error code comes back from Font_renderCore
  // unchanged.
  auto failing = [](const Font_GlyphContext *, void *) -> long { return 5; };
  EXPECT_EQ(Font_renderCore(h, k12pt, 0, nullptr, text.data(), 3, 0, 0, nullptr, nullptr, &target_, failing, nullptr),
            5);
}

TEST_F(Render, DecorationLinesAreRectanglesPerSegment) {
  Font_Handle *h = open("Arial");
  Font_Lines *lines = h->fonts[0]->lines;
  ASSERT_EQ(Font_Lines_setup(lines, Font_Flag_Underline, 2, 0), 0);
  ASSERT_EQ(lines->count, 2);
  // The distance between the two lines is twice their thickness, which leaves a gap as wide as one
  // line.
  EXPECT_EQ(lines->y[0] - lines->y[1], 2 * lines->thickness);
  ASSERT_EQ(Font_Lines_setup(lines, Font_Flag_Underline | Font_Flag_Overline | Font_Flag_DoubleStrike, 1, 30), 0);
  // One underline, one overline and two strike lines. The count argument applies to the underline.
  EXPECT_EQ(lines->count, 4);
  EXPECT_EQ(lines->thickness, 30);
  // Vertical-like flows swap underline and overline.
  ASSERT_EQ(Font_Lines_setup(lines, Font_Flag_Overline | 0x40000, 3, 0), 0);
  // After the swap the overline counts as an underline and so takes the count of 3; as a plain
  // overline it would be a single line.
  EXPECT_EQ(lines->count, 3);
  Font_Decoration d{2, 0, 0};
  ASSERT_EQ(draw(h, u"ab cd", Font_Flag_Underline, nullptr, &d), 0);
  // Four glyphs, then two segments of two lines; one mask serves both lines of a segment.
  ASSERT_EQ(recorder_.shown.size(), 8u);
  EXPECT_EQ(recorder_.created, 4 + 2);
  d.decorateSpaces = 1;
  recorder_.shown.clear();
  ASSERT_EQ(draw(h, u"ab cd", Font_Flag_Underline, nullptr, &d), 0);
  // With spaces decorated, the line runs through the gap as one segment: 4 glyphs plus 2 lines.
  EXPECT_EQ(recorder_.shown.size(), 6u);
}

TEST_F(Render, WithoutARasteriserDrawingFailsAndCostingWorks) {
  Font_installRaster(nullptr);
  Font_Handle *h = open("Arial");
  EXPECT_EQ(draw(h, u"Hi"), Font_Err_BadState);
  // The estimate only looks into the cache, so it needs no rasteriser and prices both glyphs as
  // missing: 2 * 1000.
  EXPECT_EQ(cost(h, u"Hi"), 2000);
}

// The caches' own bookkeeping: claims, purges per open font and eviction among the chains' heads.
TEST(GlyphCaches, ClaimPurgeAndEvict) {
  Font_PathCache *cache = nullptr;
  ASSERT_EQ(Font_PathCache_create(16, &cache), 0);
  // These addresses point to no object. They serve purely as group keys, so the cache must compare
  // them and never read through them.
  auto *a = reinterpret_cast<const Font_OpenFont *>(0x1000);
  auto *b = reinterpret_cast<const Font_OpenFont *>(0x2000);
  auto makePath = [](int n) {
    Wasp_Path *p = nullptr;
    Wasp_Path_create(&p, 0x10000);
    Wasp_Path_moveTo(p, 0, 0);
    for (int i = 0; i < n; i++) Wasp_Path_lineTo(p, i, i * 2);
    Wasp_Path_close(p);
    return p;
  };
  Wasp_Path *p = makePath(10), *q = p;
  // On success the call returns 1 and replaces q with the cache's own copy. The test keeps
  // ownership of p, which it reuses below and destroys at the end.
  ASSERT_EQ(Font_PathCache_insertItem(cache, a, 7, &q), 1);
  EXPECT_NE(q, p);
  EXPECT_EQ(q->count, p->count);
  Wasp_Path *r = makePath(10), *rr = r;
  // The same key 7 under another font is a separate item, as the claims after the purge show.
  ASSERT_EQ(Font_PathCache_insertItem(cache, b, 7, &rr), 1);
  Wasp_Path *got = nullptr;
  EXPECT_EQ(Font_PathCache_claimItem(cache, a, 7, &got), 1);
  EXPECT_EQ(got, q);
  EXPECT_EQ(Font_PathCache_claimItem(cache, a, 8, &got), 0);
  // Removes the items of a alone. The pointers q and got refer to one of them and must not be read
  // after this.
  Font_PathCache_purgeGroup(cache, a);
  EXPECT_EQ(Font_PathCache_claimItem(cache, a, 7, &got), 0);
  EXPECT_EQ(Font_PathCache_claimItem(cache, b, 7, &got), 1);
  // An item as large as the arena is declined; many items evict the oldest and the newest stays.
  Wasp_Path *huge = makePath(3000), *hh = huge;
  // The path takes about 36000 bytes: 3000 lines of three int32 values each, plus the move and the
  // close. A refusal returns 0 and leaves the caller's pointer as it was.
  EXPECT_EQ(Font_PathCache_insertItem(cache, a, 9, &hh), 0);
  EXPECT_EQ(hh, huge);
  // Each path has 34 int32 values, or 136 bytes, so 300 of them come to 40800 bytes, more than the
  // path refused above, and older items have to make room.
  for (uint64_t k = 100; k < 400; k++) {
    Wasp_Path *t = p;
    ASSERT_EQ(Font_PathCache_insertItem(cache, a, k, &t), 1) << k;
  }
  EXPECT_EQ(Font_PathCache_claimItem(cache, a, 399, &got), 1);
  EXPECT_EQ(Font_PathCache_claimItem(cache, a, 100, &got), 0);
  Wasp_Path_destroy(p);
  Wasp_Path_destroy(r);
  Wasp_Path_destroy(huge);
  Font_PathCache_destroy(cache);
}

}  // namespace
