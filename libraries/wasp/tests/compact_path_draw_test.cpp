// Drawing compact paths: a list draws as its entries drawn one by one, a partial redraw skips the
// entries its box bytes say cannot reach the area, costs and boxes; and shared paths.
#include "figure_test_support.h"

#include "wasp/bbox.h"
#include "wasp/compact_path.h"
#include "wasp/errors.h"
#include "wasp/shared_path.h"

#include <random>

using namespace wasp_test;

namespace {

// Draws lists of random polygons through the compact path calls and compares the pixels with the
// same shapes drawn as single figures, or a clipped redraw with a full one; costs and boxes are
// checked as numbers. Shapes go through storedList into one block of words, and object() wraps
// that block in the record the calls read through the installed hooks. The record points into the
// block, so the words must outlive it. The last test turns to shared path lists, which are built
// and drawn without that record.
constexpr int32_t kInch = 0x10000;

// The test's display objects and render options are the records drawing reads.
long readObject(const Edr_Layout_StaticObject *object, CompactPath_Object *out) {
  *out = *reinterpret_cast<const CompactPath_Object *>(object);
  return 0;
}
void readOptions(const Renderer_Options *options, CompactPath_Options *out) {
  *out = *reinterpret_cast<const CompactPath_Options *>(options);
}
// Static storage keeps this address valid for as long as the hooks stay installed. The third hook
// is left null.
const CompactPath_DisplayHooks kHooks = {&readObject, &readOptions, nullptr};

Edr_Layout_StaticObject *asObject(CompactPath_Object *o) { return reinterpret_cast<Edr_Layout_StaticObject *>(o); }
const Renderer_Options *asOptions(const CompactPath_Options *o) {
  return reinterpret_cast<const Renderer_Options *>(o);
}

// The screen is created over the vector's own memory, so pixels must not be resized afterwards. It
// is declared after pixels and is therefore destroyed before them.
struct Rgb565Canvas {
  Rgb565Canvas(WenaxContext *ctx, int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w * h)) {
    Wasp_Screen *s = nullptr;
    EXPECT_EQ(Wasp_Screen_create(ctx, &s, w, h, Wasp_Format_B5G6R5, 72, pixels.data()), 0);
    screen.reset(s);
  }
  // Here y counts up from the bottom while rows are stored from the top: at(5, 5) on an 80 by 80
  // canvas reads row 74, index 5925.
  uint16_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>((height - 1 - y) * width + x)]; }
  int32_t width, height;
  std::vector<uint16_t> pixels;
  ScreenPtr screen;
};

// One random styled shape: a triangle or quadrilateral, filled, often stroked too.
struct Shape {
  std::vector<Wasp_Point> points;
  CompactPath_Attrs attrs;
};

std::vector<Shape> randomShapes(int n, int32_t span, int32_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  auto coord = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  std::vector<Shape> shapes;
  for (int i = 0; i < n; ++i) {
    Shape s;
    // The corner stops at span - size so that each point, at most size further on, stays within 0
    // to span.
    int32_t x = coord(0, span - size), y = coord(0, span - size);
    int corners = coord(3, 4);
    for (int k = 0; k < corners; ++k) s.points.push_back({x + coord(0, size), y + coord(0, size)});
    s.attrs = CompactPath_defaultAttrs;
    s.attrs.fillColour = 0xFF000000u | static_cast<uint32_t>(coord(0, 0xFFFFFF));
    if (coord(0, 3) == 0) s.attrs.fillColour &= 0x80FFFFFFu;  // some see-through fills
    s.attrs.fillRule = coord(0, 1);
    s.attrs.halfAlpha = coord(0, 7) == 0;
    // About one shape in three gets a stroke; a colour of 0 has no alpha, which drawEach takes as
    // no outline.
    s.attrs.strokeColour = coord(0, 2) == 0 ? 0xFF000000u | static_cast<uint32_t>(coord(0, 0xFFFFFF)) : 0;
    // From 327 to 1638 units, which is about 0.36 to 1.8 pixels at 72 dots per inch.
    s.attrs.stroke.width = coord(kInch / 200, kInch / 40);
    shapes.push_back(s);
  }
  return shapes;
}

// The stored form of a list of shapes, with its box bytes.
std::vector<uint32_t> storedList(WenaxContext *ctx, const std::vector<Shape> &shapes) {
  CompactPath list;
  CompactPath_initialise(&list);
  for (const Shape &s : shapes) {
    PathPtr p = polygon(s.points, kInch);
    EXPECT_EQ(CompactPath_addPath(&list, p.get(), &s.attrs), 0);
  }
  std::vector<uint32_t> words(sizeof(CompactPath_Stored) / 4 + static_cast<size_t>(list.used));
  auto *h = reinterpret_cast<CompactPath_Stored *>(words.data());
  h->wordCount = static_cast<uint32_t>(list.used);
  h->flags = 1;
  // The words are copied out before the list is finalised, and the boxes are set last because they
  // are written into this copy and its header.
  std::copy(list.words, list.words + list.used, CompactPath_Stored_entries(h));
  CompactPath_finalise(&list);
  EXPECT_EQ(CompactPath_setBBoxes(ctx, CompactPath_Stored_entries(h), h->wordCount, &h->box), 0);
  return words;
}

class CompactPathDrawTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    // The hooks are installed without a context and so outlast a test. Each test installs them
    // afresh, since one of them takes them away.
    CompactPath_installDisplayHooks(&kHooks);
  }
  void TearDown() override {
    CompactPath_installDisplayHooks(nullptr);
    FigureTest::TearDown();
  }
  // The result holds a copy of the box and a pointer into words. After words is assigned anew the
  // object has to be built again.
  static CompactPath_Object object(std::vector<uint32_t> &words) {
    auto *h = reinterpret_cast<CompactPath_Stored *>(words.data());
    return {h->box, 0, 0, nullptr, h};
  }
  // Draws each shape as its own figure: its fill, then its outline.
  void drawEach(Rgb565Canvas &c, const std::vector<Shape> &shapes, BoundingBox *clip) {
    FigurePtr f = newFigure();
    Wasp_Target t = {c.screen.get(), clip, 0, 0};
    for (const Shape &s : shapes) {
      PathPtr p = polygon(s.points, kInch);
      auto set = [&](int32_t stroke, uint32_t colour) {
        // The fill rule and half-alpha belong to the fill alone, so the outline is drawn with both
        // at 0.
        Wasp_FigurePath fp = fillFigure(p.get(), 3, stroke ? 0 : s.attrs.fillRule);
        fp.stroke = stroke;
        fp.strokeStyle = s.attrs.stroke;
        fp.halfAlpha = stroke ? 0 : s.attrs.halfAlpha;
        pathShape(f.get(), fp);
        f->fill.colour = {Wasp_Format_R8G8B8X8, colour & 0xFFFFFF};
        f->alpha.value = {Wasp_Format_G8, static_cast<uint8_t>(colour >> 24)};
        // One figure serves all the shapes, so the plotter kept from the previous colour is
        // dropped before each display.
        f->cachedPlotter = nullptr;
        ASSERT_EQ(Wasp_Figure_display(f.get(), nullptr, nullptr, &t), 0);
      };
      set(0, s.attrs.fillColour);
      // Above 0xFFFFFF means that the alpha byte is not 0: 0x00FFFFFF draws no outline, 0x01000000
      // would.
      if (s.attrs.strokeColour > 0xFFFFFF) set(1, s.attrs.strokeColour);
    }
  }
};

TEST_F(CompactPathDrawTest, ListDrawsAsItsEntriesOneByOne) {
  std::vector<Shape> shapes = randomShapes(1000, 3 * kInch, kInch / 6, 7);
  std::vector<uint32_t> words = storedList(ctx_, shapes);
  CompactPath_Object o = object(words);
  // Three inches are 216 pixels, so the shapes fit with a margin above and to the right.
  Rgb565Canvas listed(ctx_, 230, 230), each(ctx_, 230, 230);
  Wasp_Target t = {listed.screen.get(), nullptr, 0, 0};
  ASSERT_EQ(CompactPath_draw(ctx_, asObject(&o), nullptr, nullptr, &t, nullptr), 0);
  drawEach(each, shapes, nullptr);
  EXPECT_EQ(listed.pixels, each.pixels);
  size_t lit = std::count_if(listed.pixels.begin(), listed.pixels.end(), [](uint16_t v) { return v != 0; });
  // Two blank canvases would also compare equal; this makes sure that something was drawn.
  EXPECT_GT(lit, listed.pixels.size() / 4);
}

TEST_F(CompactPathDrawTest, PartialRedrawSkipsEntriesOutsideIt) {
  std::vector<Shape> shapes = randomShapes(1000, 3 * kInch, kInch / 12, 11);
  for (Shape &s : shapes) s.attrs.strokeColour = 0;
  std::vector<uint32_t> words = storedList(ctx_, shapes);
  CompactPath_Object o = object(words);
  const BoundingBox &b = o.box;
  int32_t w = b.x1 - b.x0, h = b.y1 - b.y0;
  // A sixteenth of the box, in its middle.
  BoundingBox clip = {b.x0 + w * 3 / 8, b.y0 + h * 3 / 8, b.x0 + w * 5 / 8, b.y0 + h * 5 / 8};
  // A fill costs 1 and a stroke 0 here, so the cost is the number of entries that were not
  // skipped.
  CompactPath_Options counting = {0, 15, 1, 0};
  int32_t visible = 0, all = 0;
  Wasp_Target none = {nullptr, nullptr, 0, 0};
  ASSERT_EQ(CompactPath_cost(ctx_, asObject(&o), &clip, nullptr, &none, asOptions(&counting), &visible), 0);
  ASSERT_EQ(CompactPath_cost(ctx_, asObject(&o), nullptr, nullptr, &none, asOptions(&counting), &all), 0);
  EXPECT_EQ(all, 1000);
  EXPECT_GT(visible, 0);
  // A sixteenth of the entries is about 63. The limit of 125 leaves room for shapes across the
  // clip's edge and for the coarseness of the box bytes.
  EXPECT_LE(visible, 1000 / 8);
  // Within the pixels of the clip, the redraw is the full drawing.
  BoundingBox pixels = {(clip.x0 * 72 + kInch - 1) / kInch, (clip.y0 * 72 + kInch - 1) / kInch, clip.x1 * 72 / kInch,
                        clip.y1 * 72 / kInch};
  Rgb565Canvas partial(ctx_, 230, 230), full(ctx_, 230, 230);
  // The pixel clip is rounded inward, lower edges up and upper edges down, so the pixels compared
  // lie wholly inside the area the partial draw is asked for.
  Wasp_Target t = {partial.screen.get(), &pixels, 0, 0};
  ASSERT_EQ(CompactPath_draw(ctx_, asObject(&o), &clip, nullptr, &t, nullptr), 0);
  // The pixel clip stays in place for the full drawing; only the list clip goes, so no entry is
  // skipped on its account.
  t.screen = full.screen.get();
  ASSERT_EQ(CompactPath_draw(ctx_, asObject(&o), nullptr, nullptr, &t, nullptr), 0);
  EXPECT_EQ(partial.pixels, full.pixels);
}

TEST_F(CompactPathDrawTest, SmallListsKeepEveryEntryThatReachesTheClip) {
  // A list 100 units wide, drawn magnified: ten slivers side by side. A clip over the right half must
  // keep every sliver it touches.
  std::vector<Shape> shapes;
  for (int i = 0; i < 10; ++i) {
    Shape s;
    // Sliver i covers x from 10i to 10i + 5, with a gap of 5 before the next.
    s.points = {{i * 10, 0}, {i * 10 + 5, 0}, {i * 10 + 5, 50}, {i * 10, 50}};
    s.attrs = CompactPath_defaultAttrs;
    s.attrs.strokeColour = 0;
    shapes.push_back(s);
  }
  std::vector<uint32_t> words = storedList(ctx_, shapes);
  CompactPath_Object o = object(words);
  CompactPath_Options counting = {0, 15, 1, 0};
  // All the clips span the full height, so x alone decides. From 52 on, sliver 5 (50 to 55) is
  // still touched, which makes five; 41 to 44 lies within sliver 4.
  struct Case {
    BoundingBox clip;
    int32_t want;
  } cases[] = {
      {{o.box.x0 + 52, -1000, 1000, 1000}, 5},  // slivers 5 to 9
      {{o.box.x0 + 41, -1000, o.box.x0 + 44, 1000}, 1},
      {{-1000, -1000, o.box.x0 + 3, 1000}, 1},
  };
  Wasp_Target none = {nullptr, nullptr, 0, 0};
  for (const Case &c : cases) {
    int32_t visible = 0;
    ASSERT_EQ(CompactPath_cost(ctx_, asObject(&o), &c.clip, nullptr, &none, asOptions(&counting), &visible), 0);
    // Too few would lose part of the drawing, so the lower bound is strict. Up to two extra
    // entries are allowed, as the box bytes are coarse.
    EXPECT_GE(visible, c.want) << c.clip.x0;
    EXPECT_LE(visible, c.want + 2) << c.clip.x0;
  }
}

TEST_F(CompactPathDrawTest, CostsAndBoxes) {
  std::vector<Shape> shapes = randomShapes(20, kInch, kInch / 8, 3);
  for (size_t i = 0; i < shapes.size(); ++i) shapes[i].attrs.strokeColour = i % 2 ? 0xFF102030u : 0;
  std::vector<uint32_t> words = storedList(ctx_, shapes);
  CompactPath_Object o = object(words);
  Wasp_Target none = {nullptr, nullptr, 0, 0};
  int32_t cost = 0;
  ASSERT_EQ(CompactPath_cost(ctx_, asObject(&o), nullptr, nullptr, &none, nullptr, &cost), 0);
  // All twenty fills and the ten strokes at odd indices count: 7540 + 9930 = 17470.
  EXPECT_EQ(cost, 20 * 377 + 10 * 993);  // the defaults without a reader of the options
  BoundingBox box;
  ASSERT_EQ(CompactPath_getBBox(ctx_, asObject(&o), &box), 0);
  EXPECT_TRUE(BoundingBox_eq(&box, &o.box));
  // Under a move, the union of the moved entries; the offset is not applied.
  for (Shape &s : shapes) s.attrs.strokeColour = 0;
  words = storedList(ctx_, shapes);
  o = object(words);
  // If the offset were applied, x0 would move by 77881 units instead of the 65536 of the
  // transform.
  o.offsetX = 12345;
  Wasp_Transform move = {0x10000, 0, 0, 0x10000, kInch, -kInch};
  o.transform = &move;
  ASSERT_EQ(CompactPath_getBBox(ctx_, asObject(&o), &box), 0);
  const BoundingBox &s = reinterpret_cast<const CompactPath_Stored *>(words.data())->box;
  EXPECT_EQ(box.x0, s.x0 + kInch);
  EXPECT_EQ(box.y0, s.y0 - kInch);
  EXPECT_EQ(box.x1, s.x1 + kInch);
  EXPECT_EQ(box.y1, s.y1 - kInch);
}

TEST_F(CompactPathDrawTest, ObjectMovesAndDraftQuality) {
  std::vector<Shape> shapes = randomShapes(30, kInch, kInch / 5, 5);
  std::vector<uint32_t> words = storedList(ctx_, shapes);
  CompactPath_Object o = object(words);
  // The offset and the view transform move the drawing by whole pixels.
  Rgb565Canvas home(ctx_, 120, 120), moved(ctx_, 120, 120);
  Wasp_Target t = {home.screen.get(), nullptr, 0, 0};
  ASSERT_EQ(CompactPath_draw(ctx_, asObject(&o), nullptr, nullptr, &t, nullptr), 0);
  o.offsetX = kInch / 4;  // 18 pixels
  Wasp_Transform view = {0x10000, 0, 0, 0x10000, 0, kInch / 8};  // 9 pixels
  t.screen = moved.screen.get();
  ASSERT_EQ(CompactPath_draw(ctx_, asObject(&o), nullptr, &view, &t, nullptr), 0);
  // Only the 102 by 111 pixels that have a counterpart on both canvases are compared. The move
  // must be in whole pixels, or edge coverage would differ.
  for (int32_t y = 0; y + 9 < 120; ++y)
    for (int32_t x = 0; x + 18 < 120; ++x) ASSERT_EQ(home.at(x, y), moved.at(x + 18, y + 9)) << x << "," << y;
  // Draft quality draws at level 1: the same shapes, coarser edges.
  CompactPath_Options draft = {CompactPath_Option_Draft, 15, 377, 993};
  // With the offset back at 0 and no view transform, quality is the only difference from the home
  // drawing.
  o.offsetX = 0;
  Rgb565Canvas coarse(ctx_, 120, 120);
  t.screen = coarse.screen.get();
  ASSERT_EQ(CompactPath_draw(ctx_, asObject(&o), nullptr, nullptr, &t, asOptions(&draft)), 0);
  EXPECT_NE(coarse.pixels, home.pixels);
}

TEST_F(CompactPathDrawTest, WithoutTheDisplayHooks) {
  CompactPath_installDisplayHooks(nullptr);
  std::vector<Shape> shapes = randomShapes(3, kInch, kInch / 5, 1);
  std::vector<uint32_t> words = storedList(ctx_, shapes);
  CompactPath_Object o = object(words);
  Rgb565Canvas c(ctx_, 10, 10);
  Wasp_Target t = {c.screen.get(), nullptr, 0, 0};
  // The starting 7 shows that the failing cost call still writes 0 to its result.
  int32_t cost = 7;
  BoundingBox box;
  EXPECT_EQ(CompactPath_draw(ctx_, asObject(&o), nullptr, nullptr, &t, nullptr), CompactPath_Err_NoDisplay);
  EXPECT_EQ(CompactPath_cost(ctx_, asObject(&o), nullptr, nullptr, &t, nullptr, &cost), CompactPath_Err_NoDisplay);
  EXPECT_EQ(cost, 0);
  EXPECT_EQ(CompactPath_getBBox(ctx_, asObject(&o), &box), CompactPath_Err_NoDisplay);
}

TEST_F(CompactPathDrawTest, SharedPathsOnePathPerColour) {
  SharedPath *list = nullptr;
  Wasp_Point a[4] = {{0, 0}, {kInch / 4, 0}, {kInch / 4, kInch / 4}, {0, kInch / 4}};
  Wasp_Point b[4] = {{kInch / 2, 0}, {kInch, 0}, {kInch, kInch / 4}, {kInch / 2, kInch / 4}};
  Wasp_Point c[4] = {{0, kInch / 2}, {kInch, kInch / 2}, {kInch, kInch}, {0, kInch}};
  ASSERT_EQ(SharedPath_addTetragon(&list, 0xFF0000FFu, a), 0);
  ASSERT_EQ(SharedPath_addTetragon(&list, 0xFF0000FFu, b), 0);
  SharedPath *first = list;
  // The second tetragon has the colour of the first and joins its node, so the list still has one
  // node. A new colour puts its node at the head.
  EXPECT_EQ(first->next, nullptr);
  ASSERT_EQ(SharedPath_addTetragon(&list, 0x800000FFu, c), 0);  // another alpha: a node of its own
  ASSERT_NE(list, first);
  EXPECT_EQ(list->next, first);
  EXPECT_EQ(list->alpha, 0x80);
  EXPECT_EQ(first->red, 0xFF);
  Rgb565Canvas canvas(ctx_, 80, 80);
  Wasp_Target t = {canvas.screen.get(), nullptr, 0, 0};
  ASSERT_EQ(SharedPath_drawList(ctx_, list, nullptr, nullptr, &t), 0);
  uint16_t red = 0xF800;
  // In pixels, a spans 0 to 18 and b 36 to 72, so x = 30 falls in the gap and stays 0.
  EXPECT_EQ(canvas.at(5, 5), red);
  EXPECT_EQ(canvas.at(50, 5), red);
  EXPECT_EQ(canvas.at(30, 5), 0);
  uint16_t halfRed = canvas.at(30, 50);
  EXPECT_NE(halfRed, 0);
  // The top five bits are red; alpha 0x80 over black must leave them below the full 31.
  EXPECT_LT(halfRed >> 11, 31);
  SharedPath_destroyList(list);
}

}  // namespace
