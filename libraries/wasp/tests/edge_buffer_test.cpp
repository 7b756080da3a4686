// Edge buffers: keeping a scan conversion, combining two buffers, and drawing a kept buffer as a figure.
#include "figure_test_support.h"

#include "wasp/errors.h"

using namespace wasp_test;

namespace {

class EdgeBufferTest : public FigureTest {
 protected:
  EdgeBufferPtr make(Wasp_Path *p, int32_t aa = 3, int32_t rule = Wasp_FillRule_NonZero) {
    Wasp_FigurePath f = fillFigure(p, aa, rule);
    Wasp_EdgeBuffer *eb = nullptr;
    EXPECT_EQ(Wasp_EdgeBuffer_createFromPath(&eb, &f, canvas().screen.get()), 0);
    return EdgeBufferPtr(eb);
  }
  // Draws the buffer as a white figure on a cleared canvas().
  void show(const Wasp_EdgeBuffer *eb, int32_t aa = 3, int32_t x = 0, int32_t y = 0) {
    std::fill(canvas().pixels.begin(), canvas().pixels.end(), 0);
    FigurePtr f = newFigure();
    f->kind = Wasp_Figure_EdgeBuffer;
    f->object.edges = {eb, aa};
    greyFill(f.get());
    ASSERT_EQ(drawOn(canvas(), f.get(), x, y), 0);
  }
  static bool allListsEmpty(const Wasp_EdgeBuffer *eb) {
    for (int32_t i = 0; i < eb->subScanlines; ++i)
      if (eb->table[i][0] != 0) return false;
    return true;
  }
  void SetUp() override {
    FigureTest::SetUp();
    c_ = std::make_unique<G8Canvas>(ctx_, 64, 64);
  }
  void TearDown() override {
    c_.reset();
    FigureTest::TearDown();
  }
  G8Canvas &canvas() { return *c_; }
  std::unique_ptr<G8Canvas> c_;
};

TEST_F(EdgeBufferTest, KeptBufferHasThePathBoxAndDrawsLikeThePath) {
  PathPtr p = rect(10, 12, 20, 30);
  EdgeBufferPtr eb = make(p.get());
  ASSERT_NE(eb, nullptr);
  BoundingBox box;
  Wasp_EdgeBuffer_getBox(eb.get(), 3, &box);
  EXPECT_EQ(box.x0, 10);
  EXPECT_EQ(box.y0, 12);
  EXPECT_EQ(box.x1, 20);
  EXPECT_EQ(box.y1, 30);
  EXPECT_EQ(eb->subScanlines, 18 << 3);
  // The block is the buffer's: the screen's scratch buffer starts afresh.
  EXPECT_EQ(canvas().screen->scratch[0], nullptr);
  show(eb.get());
  EXPECT_EQ(litPixels(canvas()), boxPixels(10, 12, 20, 30));
  show(eb.get(), 3, 5, -2);
  EXPECT_EQ(litPixels(canvas()), boxPixels(15, 10, 25, 28));
}

TEST_F(EdgeBufferTest, RefusesPathsCoveringNothingOrTooTall) {
  struct Case {
    int32_t height;
    int32_t aa;
    long want;
  } cases[] = {
      {0, 3, Wasp_Err_NoCoverage},     // covers no pixel
      {8192, 3, 0},                    // 65,536 sub-scanlines
      {8193, 3, Wasp_Err_NoCoverage},  // 65,544
      {16384, 2, 0},
      {16385, 2, Wasp_Err_NoCoverage},
  };
  for (const Case &c : cases) {
    PathPtr p = rect(0, 0, 4, c.height);
    Wasp_FigurePath f = fillFigure(p.get(), c.aa);
    Wasp_EdgeBuffer *eb = nullptr;
    EXPECT_EQ(Wasp_EdgeBuffer_createFromPath(&eb, &f, canvas().screen.get()), c.want) << c.height;
    EXPECT_EQ(eb == nullptr, c.want != 0);
    Wasp_EdgeBuffer_destroy(eb);
  }
}

TEST_F(EdgeBufferTest, IntersectionOfBuffers) {
  PathPtr low = rect(0, 0, 10, 10), high = rect(0, 20, 10, 30), beside = rect(10, 0, 20, 10),
          cross = rect(5, 5, 15, 15);
  EdgeBufferPtr a = make(low.get()), b = make(high.get()), c = make(beside.get()), d = make(cross.get());
  Wasp_EdgeBuffer *out = nullptr;
  // Rows that do not overlap: none, and no error.
  EXPECT_EQ(Wasp_EdgeBuffer_intersect(a.get(), b.get(), &out, 3), 0);
  EXPECT_EQ(out, nullptr);
  // Side by side on the same rows: a result whose lists are empty, and which draws nothing.
  ASSERT_EQ(Wasp_EdgeBuffer_intersect(a.get(), c.get(), &out, 3), 0);
  ASSERT_NE(out, nullptr);
  EdgeBufferPtr side(out);
  EXPECT_TRUE(allListsEmpty(side.get()));
  EXPECT_EQ(side->fillRule, Wasp_FillRule_EvenOdd);
  show(side.get());
  EXPECT_TRUE(litPixels(canvas()).empty());
  // Overlapping squares: the shared quarter.
  ASSERT_EQ(Wasp_EdgeBuffer_intersect(a.get(), d.get(), &out, 3), 0);
  EdgeBufferPtr quarter(out);
  BoundingBox box;
  Wasp_EdgeBuffer_getBox(quarter.get(), 3, &box);
  EXPECT_EQ(box.x0, 5);
  EXPECT_EQ(box.y0, 5);
  EXPECT_EQ(box.x1, 10);
  EXPECT_EQ(box.y1, 10);
  show(quarter.get());
  EXPECT_EQ(litPixels(canvas()), boxPixels(5, 5, 10, 10));
}

TEST_F(EdgeBufferTest, NonZeroIntersectedWithEvenOddFollowsEachRule) {
  // Two overlapping squares in one path, drawn in the same direction: the non-zero rule fills the overlap,
  // even-odd leaves it out.
  PathPtr p = newPath(72);
  for (int32_t o : {0, 6}) {
    ASSERT_EQ(Wasp_Path_moveTo(p.get(), o, o), 0);
    ASSERT_EQ(Wasp_Path_lineTo(p.get(), o + 10, o), 0);
    ASSERT_EQ(Wasp_Path_lineTo(p.get(), o + 10, o + 10), 0);
    ASSERT_EQ(Wasp_Path_lineTo(p.get(), o, o + 10), 0);
    ASSERT_EQ(Wasp_Path_close(p.get()), 0);
  }
  PathPtr all = rect(0, 0, 16, 16);
  EdgeBufferPtr evenOdd = make(p.get(), 3, Wasp_FillRule_EvenOdd), whole = make(all.get());
  Wasp_EdgeBuffer *out = nullptr;
  ASSERT_EQ(Wasp_EdgeBuffer_intersect(whole.get(), evenOdd.get(), &out, 3), 0);
  EdgeBufferPtr r(out);
  show(r.get());
  std::set<std::pair<int, int>> want = boxPixels(0, 0, 10, 10);
  for (auto px : boxPixels(6, 6, 16, 16)) want.insert(px);
  for (auto px : boxPixels(6, 6, 10, 10)) want.erase(px);
  EXPECT_EQ(litPixels(canvas()), want);
}

TEST_F(EdgeBufferTest, DifferenceWithShiftedCopiesLeavesRims) {
  PathPtr p = rect(10, 10, 20, 20);
  EdgeBufferPtr a = make(p.get());
  struct Case {
    int32_t dx, dy;
    std::set<std::pair<int, int>> rims;
  } cases[] = {
      // Right and down: the left column and the top row stay.
      {1, -1, [] {
         auto s = boxPixels(10, 10, 11, 20);
         for (auto px : boxPixels(10, 19, 20, 20)) s.insert(px);
         return s;
       }()},
      // Left and up: the right column and the bottom row.
      {-1, 1, [] {
         auto s = boxPixels(19, 10, 20, 20);
         for (auto px : boxPixels(10, 10, 20, 11)) s.insert(px);
         return s;
       }()},
  };
  for (const Case &c : cases) {
    EdgeBufferPtr moved(Wasp_EdgeBuffer_copy(a.get()));
    ASSERT_NE(moved, nullptr);
    Wasp_EdgeBuffer_offset(moved.get(), c.dx, c.dy);
    Wasp_EdgeBuffer *out = nullptr;
    ASSERT_EQ(Wasp_EdgeBuffer_minus(a.get(), moved.get(), &out, 3), 0);
    EdgeBufferPtr r(out);
    BoundingBox box;
    Wasp_EdgeBuffer_getBox(r.get(), 3, &box);
    EXPECT_EQ(box.x0, 10);
    EXPECT_EQ(box.y1, 20);
    show(r.get());
    EXPECT_EQ(litPixels(canvas()), c.rims) << c.dx;
  }
  // Minus something covering it all: a's box with empty lists.
  PathPtr big = rect(0, 0, 40, 40);
  EdgeBufferPtr cover = make(big.get());
  Wasp_EdgeBuffer *out = nullptr;
  ASSERT_EQ(Wasp_EdgeBuffer_minus(a.get(), cover.get(), &out, 3), 0);
  EdgeBufferPtr none(out);
  EXPECT_EQ(none->subScanlines, a->subScanlines);
  EXPECT_TRUE(allListsEmpty(none.get()));
}

TEST_F(EdgeBufferTest, CopyOutlivesItsSource) {
  PathPtr p = polygon({{3, 2}, {40, 9}, {22, 37}}, 72);
  EdgeBufferPtr a = make(p.get());
  show(a.get());
  std::vector<uint8_t> before = canvas().pixels;
  EdgeBufferPtr copy(Wasp_EdgeBuffer_copy(a.get()));
  a.reset();
  show(copy.get());
  EXPECT_EQ(canvas().pixels, before);
}

TEST_F(EdgeBufferTest, StripsAboveBelowAndAcrossTheBufferDrawAsOnePass) {
  PathPtr p = polygon({{5, 8}, {50, 14}, {30, 44}, {9, 30}}, 72);
  EdgeBufferPtr eb = make(p.get());
  show(eb.get());
  std::vector<uint8_t> whole = canvas().pixels;
  // The region is the whole screen, taller than the buffer, drawn three rows at a time: strips wholly
  // above or below the buffer, and strips its top or bottom crosses.
  for (int32_t strip : {1, 3, 7}) {
    std::fill(canvas().pixels.begin(), canvas().pixels.end(), 0);
    Wasp_FigureEdges object = {eb.get(), 3};
    Wasp_PreparedFigure prepared = {};
    BoundingBox clip = {0, 0, 64, 64};
    ASSERT_EQ(Wasp_EdgeBuffer_prepare(&object, canvas().screen.get(), 0, 0, &prepared, &clip, nullptr), 0);
    // Drawing a larger region than the buffer, as a caller holding its own region would.
    clip = {0, 0, 64, 64};
    prepared.edges.xSkip = clip.x0 - eb->x0;
    prepared.edges.ySkip = clip.y0 - (eb->yOffset >> 8);
    prepared.width = 64 - eb->x0;
    prepared.height = 64;
    uint8_t grey = 255, alpha = 255;
    prepared.edges.xSkip = 0;
    uint8_t *dst = canvas().pixels.data() + eb->x0;
    while (prepared.rowsDrawn < prepared.height) {
      prepared.stripHeight = std::min(strip, prepared.height - prepared.rowsDrawn);
      ASSERT_EQ(Wasp_EdgeBuffer_displayFigure(&prepared, &Wasp_Plotter_g8_g8_c_g8_v, dst, canvas().stride, &grey, 0,
                                              &alpha, 0, nullptr, nullptr, 0),
                0);
      prepared.rowsDrawn += prepared.stripHeight;
      dst += static_cast<size_t>(prepared.stripHeight) * canvas().stride;
    }
    EXPECT_EQ(canvas().pixels, whole) << strip;
  }
}

TEST_F(EdgeBufferTest, FigureWithoutBufferIsRefused) {
  FigurePtr f = newFigure();
  f->kind = Wasp_Figure_EdgeBuffer;
  f->object.edges = {nullptr, 3};
  greyFill(f.get());
  EXPECT_EQ(drawOn(canvas(), f.get()), Wasp_Err_BadPixelFormat);
}

}  // namespace
