// Clip masks: the run encoding, relief, packing, drawing as a figure and hit tests.
#include "figure_test_support.h"

#include "wasp/errors.h"

#include <cmath>

using namespace wasp_test;

namespace {

class ClipMaskTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    c_ = std::make_unique<G8Canvas>(ctx_, 96, 80);
  }
  void TearDown() override {
    c_.reset();
    FigureTest::TearDown();
  }
  G8Canvas &canvas() { return *c_; }
  MaskPtr make(Wasp_Path *p, int32_t options = 0, int32_t rule = Wasp_FillRule_NonZero) {
    Wasp_FigurePath f = fillFigure(p, 3, rule);
    Wasp_ClipMask *m = nullptr;
    EXPECT_EQ(Wasp_ClipMask_createFromPath(&m, &f, canvas().screen.get(), options), 0);
    return MaskPtr(m);
  }
  // Draws the mask white on a cleared canvas with its origin at (x, y) pixels.
  long show(const Wasp_ClipMask *m, int32_t x = 0, int32_t y = 0, BoundingBox *clip = nullptr) {
    std::fill(canvas().pixels.begin(), canvas().pixels.end(), 0);
    FigurePtr f = newFigure();
    f->kind = Wasp_Figure_ClipMask;
    f->object.mask = {m, 72, x, y};
    greyFill(f.get());
    return drawOn(canvas(), f.get(), 0, 0, clip);
  }
  static uint16_t word(const Wasp_ClipMask *m, int64_t offset) {
    return static_cast<uint16_t>(m->runs[offset] | m->runs[offset + 1] << 8);
  }
  std::unique_ptr<G8Canvas> c_;
};

// A glyph-like outline: a ring with curved-looking slanted edges and a hole.
PathPtr glyph(int32_t cx, int32_t cy, int32_t r) {
  PathPtr p = newPath(72 * 16);
  for (int ring = 0; ring < 2; ++ring) {
    double radius = ring == 0 ? r : r * 0.45;
    for (int i = 0; i <= 24; ++i) {
      double a = (ring == 0 ? 1 : -1) * i * 2 * M_PI / 24;
      int32_t x = static_cast<int32_t>((cx + radius * std::cos(a)) * 16), y = static_cast<int32_t>((cy + radius * std::sin(a) * 1.3) * 16);
      if (i == 0) {
        EXPECT_EQ(Wasp_Path_moveTo(p.get(), x, y), 0);
      } else {
        EXPECT_EQ(Wasp_Path_lineTo(p.get(), x, y), 0);
      }
    }
    EXPECT_EQ(Wasp_Path_close(p.get()), 0);
  }
  return p;
}

TEST_F(ClipMaskTest, HeaderAndBlockLayout) {
  PathPtr p = rect(3, 5, 13, 134);  // 129 rows
  MaskPtr m = make(p.get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->width, 10);
  EXPECT_EQ(m->height, 129);
  EXPECT_EQ(m->x0, 3);
  EXPECT_EQ(m->y0, 5);
  EXPECT_EQ(m->resolution, 72u | Wasp_ClipMask_Packed);
  EXPECT_EQ(m->rowTableSize, 1032u);
  // One block: the header, the table of 1,032 bytes, then the runs: each row starts on an intercept, which
  // the scanners take as an edge pixel of full coverage, then a full run.
  auto *block = reinterpret_cast<uint8_t *>(m.get());
  auto *table = reinterpret_cast<uint8_t *>(m->rowTable);
  EXPECT_GE(table - block, static_cast<ptrdiff_t>(sizeof(Wasp_ClipMask)));
  EXPECT_EQ(m->runs, table + 1032);
  EXPECT_EQ(m->runSize, 129u * 4);
  for (int i = 0; i < 129; ++i) {
    EXPECT_EQ(m->rowTable[i], (128 - i) * 4);  // the bottom row is encoded first
    EXPECT_EQ(word(m.get(), m->rowTable[i]), Wasp_ClipMask_Repeat | 255);
    EXPECT_EQ(word(m.get(), m->rowTable[i] + 2), Wasp_ClipMask_RowEnd | 9);
  }
}

TEST_F(ClipMaskTest, RowWords) {
  // Rows from the bottom: a full row; a row ending before the right edge; an empty row; a row with one
  // half-covered pixel between two full runs.
  PathPtr p = newPath(144);
  auto box = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ASSERT_EQ(Wasp_Path_moveTo(p.get(), x0, y0), 0);
    ASSERT_EQ(Wasp_Path_lineTo(p.get(), x1, y0), 0);
    ASSERT_EQ(Wasp_Path_lineTo(p.get(), x1, y1), 0);
    ASSERT_EQ(Wasp_Path_lineTo(p.get(), x0, y1), 0);
    ASSERT_EQ(Wasp_Path_close(p.get()), 0);
  };
  box(0, 0, 20, 2);    // row 0: pixels 0-9
  box(0, 2, 12, 4);    // row 1: pixels 0-5
  box(0, 6, 10, 8);    // row 3: pixels 0-4 and, from the next box, 6-9
  box(11, 6, 20, 8);   // pixel 5 is half covered
  MaskPtr m = make(p.get());
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->height, 4);
  ASSERT_EQ(m->width, 10);
  const uint8_t *tuning = Wasp_acquireEdgeTuningTable(ctx_);
  uint8_t half = tuning[128];
  Wasp_releaseEdgeTuningTable(ctx_, tuning);
  struct Row {
    int32_t fromTop;
    std::vector<uint16_t> words;
  } rows[] = {
      {3, {Wasp_ClipMask_Repeat | 255, Wasp_ClipMask_RowEnd | 9}},
      {2, {Wasp_ClipMask_Repeat | 255, Wasp_ClipMask_RowEnd | 5}},  // the trailing empty pixels are not stored
      {1, {}},
      {0, {Wasp_ClipMask_Repeat | 255, 4, static_cast<uint16_t>(Wasp_ClipMask_Repeat | half),
           Wasp_ClipMask_RowEnd | 4}},
  };
  for (const Row &r : rows) {
    int64_t entry = m->rowTable[r.fromTop];
    if (r.words.empty()) {
      EXPECT_EQ(entry, Wasp_ClipMask_EmptyRow);
      continue;
    }
    for (size_t i = 0; i < r.words.size(); ++i) EXPECT_EQ(word(m.get(), entry + 2 * i), r.words[i]) << r.fromTop;
  }
}

TEST_F(ClipMaskTest, DrawsAsTheSamePathFigureDoes) {
  identityTuning();
  PathPtr p = glyph(30, 30, 20);
  MaskPtr m = make(p.get());
  ASSERT_NE(m, nullptr);
  // The literal runs of the slanted edges are the bulk of the run data.
  EXPECT_GT(m->runSize, m->height * 4u);
  struct Case {
    int32_t x, y;
    BoundingBox clip;
  } cases[] = {
      {0, 0, {0, 0, 96, 80}},
      {17, 9, {0, 0, 96, 80}},
      {17, 9, {25, 12, 61, 47}},  // clipped inside on every side
      {50, 30, {0, 0, 96, 80}},   // runs off the screen
  };
  for (Case c : cases) {
    ASSERT_EQ(show(m.get(), c.x, c.y, &c.clip), 0);
    std::vector<uint8_t> masked = canvas().pixels;
    std::fill(canvas().pixels.begin(), canvas().pixels.end(), 0);
    FigurePtr f = newFigure();
    pathShape(f.get(), fillFigure(p.get(), 3));
    greyFill(f.get());
    ASSERT_EQ(drawOn(canvas(), f.get(), c.x, c.y, &c.clip), 0);
    EXPECT_EQ(masked, canvas().pixels) << c.x << "," << c.y;
  }
}

TEST_F(ClipMaskTest, TableOf128RowsLeavesNoRunRoomAndGrowsAtTheFirstWord) {
  PathPtr p = rect(2, 2, 30, 130);
  MaskPtr m = make(p.get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->rowTableSize, 1024u);
  EXPECT_EQ(m->runSize, 128u * 4);
  ASSERT_EQ(show(m.get(), 0, -60), 0);
  EXPECT_EQ(litPixels(canvas()), boxPixels(2, 0, 30, 70));
}

TEST_F(ClipMaskTest, GrowsTheBlockWhenRunsDoNotFit) {
  identityTuning();
  // 128 rows: the first block has no room left for runs at all; the large glyph needs several doublings.
  for (int32_t r : {64, 400}) {
    PathPtr p = glyph(r + 2, r + 2, r);
    MaskPtr m = make(p.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->runs, reinterpret_cast<uint8_t *>(m->rowTable) + m->rowTableSize);
    Wasp_FigurePath f = fillFigure(p.get(), 3);
    // Every row is drawn as the path's edge buffer says.
    BoundingBox clip = {0, 0, 96, 80};
    std::fill(canvas().pixels.begin(), canvas().pixels.end(), 0);
    ASSERT_EQ(show(m.get(), -r + 40, -r + 30, &clip), 0);
    std::vector<uint8_t> masked = canvas().pixels;
    std::fill(canvas().pixels.begin(), canvas().pixels.end(), 0);
    FigurePtr fig = newFigure();
    pathShape(fig.get(), f);
    greyFill(fig.get());
    ASSERT_EQ(drawOn(canvas(), fig.get(), -r + 40, -r + 30, &clip), 0);
    EXPECT_EQ(masked, canvas().pixels) << r;
  }
}

TEST_F(ClipMaskTest, ReliefKeepsTwoRims) {
  PathPtr p = rect(10, 10, 20, 20);
  struct Case {
    int32_t options;
    std::set<std::pair<int, int>> rims;
  } cases[] = {
      {Wasp_ClipMask_ReliefLeftUp, [] {
         auto s = boxPixels(19, 10, 20, 20);
         for (auto px : boxPixels(10, 10, 20, 11)) s.insert(px);
         return s;
       }()},
      {Wasp_ClipMask_ReliefRightDown, [] {
         auto s = boxPixels(10, 10, 11, 20);
         for (auto px : boxPixels(10, 19, 20, 20)) s.insert(px);
         return s;
       }()},
      {0, boxPixels(10, 10, 20, 20)},
      {6, boxPixels(10, 10, 20, 20)},  // both bits: no relief
  };
  for (const Case &c : cases) {
    MaskPtr m = make(p.get(), c.options);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(show(m.get()), 0);
    EXPECT_EQ(litPixels(canvas()), c.rims) << c.options;
  }
}

TEST_F(ClipMaskTest, Refusals) {
  struct Case {
    const char *what;
    std::vector<Wasp_Point> points;
    long want;
  } cases[] = {
      {"covers nothing", {{5, 5}, {5, 5}, {5, 5}}, Wasp_Err_NoCoverage},
      {"left column beyond 16 bits", {{40000, 0}, {40010, 0}, {40010, 10}, {40000, 10}}, Wasp_Err_NoCoverage},
      {"bottom row beyond 16 bits", {{0, -40000}, {10, -40000}, {10, -39990}, {0, -39990}}, Wasp_Err_NoCoverage},
      {"wider than 16 bits", {{0, 0}, {70000, 0}, {70000, 1}, {0, 1}}, Wasp_Err_NoCoverage},
      {"just fits", {{-32768, 32760}, {-32700, 32760}, {-32700, 32767}, {-32768, 32767}}, 0},
  };
  for (const Case &c : cases) {
    PathPtr p = polygon(c.points, 72);
    Wasp_FigurePath f = fillFigure(p.get(), 3);
    Wasp_ClipMask *m = nullptr;
    EXPECT_EQ(Wasp_ClipMask_createFromPath(&m, &f, canvas().screen.get(), 0), c.want) << c.what;
    EXPECT_EQ(m == nullptr, c.want != 0) << c.what;
    Wasp_ClipMask_destroy(m);
  }
  // A mask made at 96 dots per inch drawn on the 72 dots per inch screen.
  G8Canvas fine(ctx_, 32, 32, 96);
  PathPtr p = rect(0, 0, 10, 10, 96);
  Wasp_FigurePath f = fillFigure(p.get(), 3);
  Wasp_ClipMask *m = nullptr;
  ASSERT_EQ(Wasp_ClipMask_createFromPath(&m, &f, fine.screen.get(), 0), 0);
  MaskPtr owned(m);
  EXPECT_EQ(owned->resolution & Wasp_ClipMask_ResolutionMask, 96u);
  EXPECT_EQ(show(m), Wasp_Err_Resolution);
}

TEST_F(ClipMaskTest, PackedCopyDrawsTheSame) {
  PathPtr p = glyph(40, 35, 25);
  MaskPtr m = make(p.get(), Wasp_ClipMask_ReliefLeftUp);
  ASSERT_EQ(show(m.get(), 3, 4), 0);
  std::vector<uint8_t> before = canvas().pixels;
  uint64_t size = Wasp_ClipMask_packedSize(m.get());
  void *block = Pal_Mem_malloc(size);
  ASSERT_NE(block, nullptr);
  Wasp_ClipMask_pack(block, m.get());
  m.reset();
  auto *packed = static_cast<Wasp_ClipMask *>(block);
  EXPECT_NE(packed->resolution & Wasp_ClipMask_Packed, 0u);
  ASSERT_EQ(show(packed, 3, 4), 0);
  EXPECT_EQ(canvas().pixels, before);
  Wasp_ClipMask_destroy(packed);  // frees the one block
}

TEST_F(ClipMaskTest, HitTestsAnswerAsTheCoverageSays) {
  identityTuning();
  PathPtr p = glyph(30, 30, 20);
  MaskPtr m = make(p.get());
  ASSERT_EQ(show(m.get(), 5, 6), 0);
  FigurePtr f = newFigure();
  f->kind = Wasp_Figure_ClipMask;
  f->object.mask = {m.get(), 72, 5, 6};
  greyFill(f.get());
  int inside = 0, outside = 0, edges = 0;
  for (int32_t y = 0; y < canvas().height; ++y) {
    for (int32_t x = 0; x < canvas().width; ++x) {
      int32_t hit = -1;
      ASSERT_EQ(Wasp_Figure_checkPoint(f.get(), 0, 0, canvas().screen.get(), x, y, &hit), 0);
      uint8_t coverage = canvas().at(x, y);
      EXPECT_EQ(hit, coverage >= 128 ? 1 : 0) << x << "," << y << " coverage " << int{coverage};
      (coverage == 255 ? inside : coverage == 0 ? outside : edges)++;
    }
  }
  EXPECT_GT(inside, 100);
  EXPECT_GT(outside, 100);
  EXPECT_GT(edges, 50);
}

}  // namespace
namespace {

// Places left of and below the origin land whole pixels away from the place at the origin, as places to
// the right and above do (a division truncating toward 0 once put them one pixel off).
TEST_F(ClipMaskTest, NegativePlacesLandOnTheirPixels) {
  G8Canvas big(ctx_, 200, 200);
  PathPtr p = glyph(66, 66, 40);
  Wasp_FigurePath fp = fillFigure(p.get(), 3);
  Wasp_ClipMask *m = nullptr;
  ASSERT_EQ(Wasp_ClipMask_createFromPath(&m, &fp, big.screen.get(), 0), 0);
  MaskPtr owned(m);
  auto draw = [&](int32_t units, int32_t x, int32_t y) {
    std::fill(big.pixels.begin(), big.pixels.end(), 0);
    FigurePtr f = newFigure();
    f->kind = Wasp_Figure_ClipMask;
    f->object.mask = {m, units, x, y};
    greyFill(f.get());
    EXPECT_EQ(drawOn(big, f.get()), 0);
    return big.pixels;
  };
  std::vector<uint8_t> home = draw(72, 0, 0);
  struct Case {
    int32_t units, x, y;  // the place in units per inch
    int32_t px, py;       // the whole pixels it stands for
  } cases[] = {{72, -24, 0, -24, 0}, {72, -1, -3, -1, -3}, {72, 5, -7, 5, -7}, {144, -48, -2, -24, -1},
               {144, -47, 0, -23, 0}};  // -23.5 pixels round up, as 23.5 does
  for (const Case &c : cases) {
    std::vector<uint8_t> moved = draw(c.units, c.x, c.y);
    int diffs = 0;
    for (int32_t row = 0; row < 200; ++row)
      for (int32_t x = 0; x < 200; ++x) {
        int32_t hx = x - c.px, hrow = row + c.py;
        uint8_t want = hx >= 0 && hx < 200 && hrow >= 0 && hrow < 200 ? home[hrow * big.stride + hx] : 0;
        if (moved[row * big.stride + x] != want) ++diffs;
      }
    EXPECT_EQ(diffs, 0) << c.units << " " << c.x << "," << c.y;
  }
}

}  // namespace

namespace {

TEST_F(ClipMaskTest, KeptBufferBecomesAMaskThatDrawsAsTheBufferDoes) {
  identityTuning();
  PathPtr a = glyph(30, 30, 20), b = rect(25, 5, 70, 40);
  Wasp_FigurePath fa = fillFigure(a.get(), 3), fb = fillFigure(b.get(), 3);
  Wasp_EdgeBuffer *ea = nullptr, *eb = nullptr, *both = nullptr;
  ASSERT_EQ(Wasp_EdgeBuffer_createFromPath(&ea, &fa, canvas().screen.get()), 0);
  ASSERT_EQ(Wasp_EdgeBuffer_createFromPath(&eb, &fb, canvas().screen.get()), 0);
  EdgeBufferPtr pa(ea), pb(eb);
  ASSERT_EQ(Wasp_EdgeBuffer_intersect(ea, eb, &both, 3), 0);
  EdgeBufferPtr pboth(both);
  BoundingBox box;
  Wasp_EdgeBuffer_getBox(both, 3, &box);
  Wasp_ClipMask *m = nullptr;
  ASSERT_EQ(Wasp_ClipMask_createFromEdgeBuffer(&m, both, &box, canvas().screen.get(), 0), 0);
  MaskPtr mask(m);
  EXPECT_EQ(mask->x0, box.x0);
  EXPECT_EQ(mask->y0, box.y0);
  ASSERT_EQ(show(m), 0);
  std::vector<uint8_t> masked = canvas().pixels;
  std::fill(canvas().pixels.begin(), canvas().pixels.end(), 0);
  FigurePtr f = newFigure();
  f->kind = Wasp_Figure_EdgeBuffer;
  f->object.edges = {both, 3};
  greyFill(f.get());
  ASSERT_EQ(drawOn(canvas(), f.get()), 0);
  EXPECT_EQ(masked, canvas().pixels);
  EXPECT_FALSE(litPixels(canvas()).empty());
  // A box taller than the buffer is refused.
  box.y1 += 1;
  EXPECT_EQ(Wasp_ClipMask_createFromEdgeBuffer(&m, both, &box, canvas().screen.get(), 0), Wasp_Err_BadArgument);
}

}  // namespace
