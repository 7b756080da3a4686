// Scan conversion: intercept tables of simple shapes, the worked spans of the scanners, the fill rules,
// coverage against a supersampled reference, strips against one pass, the limits and hostile paths.
#include "scan_test_support.h"
#include "wasp/limits.h"
#include "wasp/span_scan.h"
#include "wasp/stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace wasp_test;

class ScanTest : public RasterTest {};

// Scan-converts a device path (24.8 units) into a table of n sub-scanlines.
std::vector<std::vector<uint32_t>> intercepts(Wasp_Screen *screen, Wasp_Path *device, int32_t aa, int32_t n,
                                              int32_t yOffset = 0, int32_t close = 1, long *err = nullptr) {
  Wasp_ScanRequest req = {device, aa, 0, screen, 0, close};
  Wasp_EdgeBuffer eb = {};
  eb.subScanlines = n;
  eb.yOffset = yOffset;
  long e = Wasp_Path_scanConvert(&req, &eb);
  if (err != nullptr) *err = e;
  std::vector<std::vector<uint32_t>> out;
  if (e != 0) return out;
  for (int32_t k = 0; k < n; ++k) out.emplace_back(eb.table[k] + 1, eb.table[k] + 1 + eb.table[k][0]);
  return out;
}

TEST_F(ScanTest, InterceptTablesOfSimpleEdges) {
  G8Canvas c(ctx_, 4, 4);
  // A rectangle from 10.5 to 20 pixels across and 0 to 1 pixel up, at aa 3: the left edge at 84 (running
  // down: bit 31), the right one at 160, on each of the eight sub-scanlines.
  PathPtr rect = polygon({{2688, 0}, {2688, 256}, {5120, 256}, {5120, 0}}, 72);
  auto t = intercepts(c.screen.get(), rect.get(), 3, 8);
  ASSERT_EQ(t.size(), 8u);
  for (const auto &l : t) EXPECT_EQ(l, (std::vector<uint32_t>{84, 160 | Wasp_Intercept_Downward}));

  // A vertex on a sub-scanline centre is counted once; horizontal edges add nothing.
  PathPtr tri = polygon({{0, 16}, {512, 48}, {0, 80}}, 72);  // centres of sub-scanlines 0 to 2 at aa 3
  auto u = intercepts(c.screen.get(), tri.get(), 3, 4);
  EXPECT_EQ(u[0].size(), 0u);  // the lower vertex lies on centre 16: only edges above it count
  EXPECT_EQ(u[1].size(), 2u);
  EXPECT_EQ(u[2].size(), 2u);
  EXPECT_EQ(u[3].size(), 0u);

  // An empty path, a lone move and a line outside the strip yield empty lists.
  PathPtr empty = newPath(72);
  for (const auto &l : intercepts(c.screen.get(), empty.get(), 3, 8)) EXPECT_TRUE(l.empty());
  PathPtr far = polygon({{0, 100000}, {500, 100000}, {500, 200000}}, 72);
  for (const auto &l : intercepts(c.screen.get(), far.get(), 2, 8)) EXPECT_TRUE(l.empty());
}

TEST_F(ScanTest, CountingReservesWhatEachElementMayWrite) {
  // Counter i ends as the words reserved for sub-scanline i + 1. At aa 2 (s = 6, sub-scanline centres at 32 + 64k), 8
  // sub-scanlines.
  PathPtr line = newPath(72);
  Wasp_Path_moveTo(line.get(), 0, 40);  // crosses sub-scanlines 1 and 2 (centres 96, 160); reserves 1 to 3
  Wasp_Path_lineTo(line.get(), 100, 200);
  PathPtr cubic = newPath(72);
  Wasp_Path_moveTo(cubic.get(), 0, 300);  // points in pixel row 1 (256 to 511): its 4 sub-scanlines and the next
  Wasp_Path_bezierTo(cubic.get(), 50, 400, 80, 260, 120, 350);
  const std::pair<Wasp_Path *, std::vector<int32_t>> cases[] = {
      {line.get(), {1, 3, 3, 3, 1, 1, 1, 1}},   // the line and the closing line back to its start
      {cubic.get(), {1, 1, 1, 1, 4, 4, 4, 4}},  // the closing line adds nothing: same band
  };
  for (const auto &[path, expected] : cases) {
    std::vector<int32_t> counts(8, 0);
    uint64_t sum = 0;
    ASSERT_EQ(Wasp_countIntercepts(ctx_, path, counts.data(), 8, 0, 2, 0, &sum), 0);
    EXPECT_EQ(counts, expected);
    uint64_t total = 0;
    for (int32_t c : expected) total += static_cast<uint64_t>(c);
    EXPECT_EQ(sum, total);
  }
}

TEST_F(ScanTest, ListsAreSortedAndHoldOnlyWhatWasWritten) {
  G8Canvas c(ctx_, 4, 4);
  // A zig-zag whose edges cross every sub-scanline in an order unlike x.
  PathPtr zig = polygon({{3000, 0}, {100, 1024}, {2000, 0}, {900, 1024}, {1500, 0}, {50, 0}}, 72);
  auto t = intercepts(c.screen.get(), zig.get(), 2, 16);
  for (const auto &l : t) {
    EXPECT_EQ(l.size() % 2, 0u);
    for (size_t i = 1; i < l.size(); ++i) EXPECT_LE(l[i - 1] & Wasp_Intercept_XMask, l[i] & Wasp_Intercept_XMask);
  }
}

TEST_F(ScanTest, WorkedSpansOfTheScanners) {
  struct Case {
    const char *name;
    int32_t x0, x1;  // pixels × 2 (half-pixel steps)
    int32_t aa;
    std::vector<std::string> row;
  };
  const Case cases[] = {
      {"whole pixels at aa 0", 20, 40, 0, {"edge 255", "on 9"}},
      {"half a pixel over at aa 3", 21, 41, 3, {"edge 128", "on 9", "edge 128"}},
      {"whole pixels at aa 3: the left column is an edge pixel", 20, 40, 3, {"edge 255", "on 9"}},
  };
  for (const Case &k : cases) {
    G8Canvas c(ctx_, 40, 40);
    PathPtr p = polygon({{k.x0 * 128, 2560}, {k.x0 * 128, 5120}, {k.x1 * 128, 5120}, {k.x1 * 128, 2560}}, 72 * 256);
    Wasp_FigurePath f = fillFigure(p.get(), k.aa);
    RecordingPlotter::log().clear();
    ASSERT_EQ(drawPath(c, f, 0, nullptr, &RecordingPlotter::plotter), 0) << k.name;
    std::vector<std::string> expected;
    for (int r = 0; r < 10; ++r) expected.insert(expected.end(), k.row.begin(), k.row.end());
    EXPECT_EQ(RecordingPlotter::log(), expected) << k.name;
  }
}

TEST_F(ScanTest, FillRulesOnOverlappingSquares) {
  struct Case {
    const char *name;
    bool opposite;
    int32_t rule;
    uint8_t overlap;
  };
  const Case cases[] = {
      {"same winding, non-zero", false, Wasp_FillRule_NonZero, 255},
      {"same winding, even-odd", false, Wasp_FillRule_EvenOdd, 0},
      {"opposite winding, non-zero", true, Wasp_FillRule_NonZero, 0},
      {"opposite winding, even-odd", true, Wasp_FillRule_EvenOdd, 0},
  };
  for (const Case &k : cases) {
    PathPtr p = newPath(72);
    auto square = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool reverse) {
      Wasp_Path_moveTo(p.get(), x0, y0);
      if (!reverse) {
        Wasp_Path_lineTo(p.get(), x0, y1);
        Wasp_Path_lineTo(p.get(), x1, y1);
        Wasp_Path_lineTo(p.get(), x1, y0);
      } else {
        Wasp_Path_lineTo(p.get(), x1, y0);
        Wasp_Path_lineTo(p.get(), x1, y1);
        Wasp_Path_lineTo(p.get(), x0, y1);
      }
      Wasp_Path_close(p.get());
    };
    square(2, 2, 12, 12, false);
    square(6, 6, 16, 16, k.opposite);
    for (int32_t aa = 0; aa <= 3; ++aa) {
      G8Canvas c(ctx_, 20, 20);
      ASSERT_EQ(drawPath(c, fillFigure(p.get(), aa, k.rule)), 0);
      EXPECT_EQ(c.at(8, 8), k.overlap) << k.name << " aa " << aa;
      EXPECT_EQ(c.at(3, 3), 255) << k.name;
      EXPECT_EQ(c.at(14, 14), 255) << k.name;
      EXPECT_EQ(c.at(18, 3), 0) << k.name;
    }
  }
}

// The coverage of the pixel at (px, py) by 8 × 8 samples at the centres the scanner samples, times 4.
int reference(const std::vector<Wasp_Point> &poly, int px, int py) {
  int inside = 0;
  for (int i = 0; i < 8; ++i) {
    double sy = py + (i + 0.5) / 8.0;
    for (int j = 0; j < 8; ++j) {
      double sx = px + (j + 0.5) / 8.0;
      int w = 0;
      for (size_t e = 0; e < poly.size(); ++e) {
        const Wasp_Point &a = poly[e], &b = poly[(e + 1) % poly.size()];
        double ay = a.y / 256.0, by = b.y / 256.0;
        if ((ay <= sy) == (by <= sy)) continue;
        double t = (sy - ay) / (by - ay);
        if (a.x / 256.0 + t * (b.x - a.x) / 256.0 > sx) w += by > ay ? 1 : -1;
      }
      inside += w != 0;
    }
  }
  return std::min(inside * 4, 255);
}

// Random simple polygons at aa 3 with the identity tuning table against 8 × 8 samples per pixel. The edge
// walk places each intercept on the sub-pixel grid from the top end's rounded x, so an intercept can sit a
// whole sub-pixel from the exact crossing (8 samples over a pixel's eight sub-scanlines: 32/255); and it
// spreads an edge's width over the crossed sub-scanlines' height rather than its exact height, which adds a
// little along long edges unless the vertices lie on sub-scanline boundaries. The mean stays within 1/64.
TEST_F(ScanTest, CoverageMatchesASupersampledReference) {
  ASSERT_EQ(Wasp_modifyEdgeTuningLut(ctx_, 0, 0, 1.0), 0);
  const uint8_t *identity = Wasp_acquireEdgeTuningTable(ctx_);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(identity[i], i);
  std::mt19937 rng(34);
  for (bool aligned : {false, true}) {
    double totalError = 0;
    int pixels = 0, worst = 0;
    for (int round = 0; round < 40; ++round) {
      // A simple polygon: vertices at rising angles round the centre, at random radii.
      std::vector<Wasp_Point> poly;
      int n = 3 + round % 6;
      std::vector<double> angles;
      for (int i = 0; i < n; ++i) angles.push_back(std::uniform_real_distribution<double>(0, 2 * M_PI)(rng));
      std::sort(angles.begin(), angles.end());
      for (double a : angles) {
        double r = std::uniform_real_distribution<double>(8, 22)(rng);
        int32_t y = static_cast<int32_t>((24 + r * std::sin(a)) * 256);
        if (aligned) y &= ~31;
        poly.push_back({static_cast<int32_t>((24 + r * std::cos(a)) * 256), y});
      }
      PathPtr p = polygon(poly, 72 * 256);
      G8Canvas c(ctx_, 48, 48);
      ASSERT_EQ(drawPath(c, fillFigure(p.get(), 3), 0, identity), 0);
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
          int ref = reference(poly, x, y), got = c.at(x, y);
          totalError += std::abs(ref - got);
          ++pixels;
          bool nearVertex = false;
          for (const Wasp_Point &v : poly)
            nearVertex |= std::abs(v.x / 256.0 - (x + 0.5)) < 2 && std::abs(v.y / 256.0 - (y + 0.5)) < 2;
          if (!nearVertex) worst = std::max(worst, std::abs(ref - got));
        }
    }
    EXPECT_LE(totalError / pixels, 255.0 / 64) << (aligned ? "aligned" : "anywhere");
    EXPECT_LE(worst, aligned ? 32 : 40) << (aligned ? "aligned" : "anywhere");
  }
  Wasp_releaseEdgeTuningTable(ctx_, identity);
}

TEST_F(ScanTest, ExactShapesCoverTheirArea) {
  ASSERT_EQ(Wasp_modifyEdgeTuningLut(ctx_, 0, 0, 1.0), 0);
  const uint8_t *identity = Wasp_acquireEdgeTuningTable(ctx_);
  struct Case {
    const char *name;
    std::vector<Wasp_Point> pts;  // 1/256 pixel
    double area;                  // pixels
  };
  std::vector<Wasp_Point> circle;
  for (int i = 0; i < 256; ++i) {
    double a = 2 * M_PI * i / 256;
    circle.push_back({static_cast<int32_t>(std::lround((32 + 20 * std::cos(a)) * 256)),
                      static_cast<int32_t>(std::lround((32 + 20 * std::sin(a)) * 256))});
  }
  const Case cases[] = {
      {"rectangle", {{1000, 1300}, {1000, 9000}, {12345, 9000}, {12345, 1300}}, (12345 - 1000) * 7700.0 / 65536},
      {"triangle", {{500, 500}, {15000, 2000}, {6000, 14000}}, 0.5 * std::abs(14500.0 * 13500 - 5500.0 * 1500) / 65536},
      {"circle", circle, M_PI * 400},
  };
  for (const Case &k : cases)
    for (int aa = 0; aa <= 3; ++aa) {
      PathPtr p = polygon(k.pts, 72 * 256);
      G8Canvas c(ctx_, 64, 64);
      ASSERT_EQ(drawPath(c, fillFigure(p.get(), aa), 0, identity), 0);
      double sum = 0;
      for (uint8_t v : c.pixels) sum += v / 255.0;
      // Sampling error shrinks with the level: about a sample row per edge pixel.
      EXPECT_NEAR(sum, k.area, k.area * (aa == 0 ? 0.08 : 0.02)) << k.name << " aa " << aa;
    }
  Wasp_releaseEdgeTuningTable(ctx_, identity);
}

TEST_F(ScanTest, StripsDrawTheSamePixelsAsOnePass) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> coord(-20 * 256, 120 * 256);
  for (int round = 0; round < 12; ++round) {
    PathPtr p = newPath(72 * 256);
    Wasp_Path_moveTo(p.get(), coord(rng), coord(rng));
    for (int i = 0; i < 6; ++i) {
      switch ((round + i) % 3) {
        case 0:
          Wasp_Path_lineTo(p.get(), coord(rng), coord(rng));
          break;
        case 1:
          Wasp_Path_quadraticTo(p.get(), coord(rng), coord(rng), coord(rng), coord(rng));
          break;
        default:
          Wasp_Path_bezierTo(p.get(), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng));
      }
    }
    Wasp_Path_close(p.get());
    for (int aa = 0; aa <= 3; ++aa) {
      G8Canvas whole(ctx_, 100, 90);
      ASSERT_EQ(drawPath(whole, fillFigure(p.get(), aa, round % 2)), 0);
      for (int32_t strip : {1, 7, 64}) {
        G8Canvas parts(ctx_, 100, 90);
        ASSERT_EQ(drawPath(parts, fillFigure(p.get(), aa, round % 2), strip), 0);
        EXPECT_EQ(parts.pixels, whole.pixels) << "round " << round << " aa " << aa << " strip " << strip;
      }
    }
  }
}

TEST_F(ScanTest, StrokedHairlinesAreOnePixelWide) {
  PathPtr p = newPath(72 * 256);
  Wasp_Path_moveTo(p.get(), 2 * 256, 10 * 256);
  Wasp_Path_lineTo(p.get(), 30 * 256, 10 * 256);
  Wasp_FigurePath f = {};
  f.path = p.get();
  f.aa = 3;
  f.stroke = 1;
  f.strokeStyle.flags = Wasp_StrokeStyle_Hairline;
  f.strokeStyle.width = 10;  // far below a pixel once scaled
  G8Canvas c(ctx_, 32, 20);
  ASSERT_EQ(drawPath(c, f), 0);
  // One pixel centred on y = 10 covers half of rows 9 and 10.
  double column = 0;
  for (int y = 0; y < 20; ++y) column += c.at(16, y);
  EXPECT_NEAR(column, 255, 8);
  // The render box of the stroke bounds what was drawn.
  BoundingBox box;
  ASSERT_EQ(Wasp_Path_getRenderBox(ctx_, &f, 72, &box), 0);
  EXPECT_LE(box.x0, 2 * 256);
  EXPECT_GE(box.x1, 30 * 256);
  EXPECT_LE(box.y0, 10 * 256 - 128);
  EXPECT_GE(box.y1, 10 * 256 + 128);
}

TEST_F(ScanTest, ClippingAStrokeToTheScreenChangesNoVisiblePixel) {
  PathPtr p = newPath(72 * 256);
  Wasp_Path_moveTo(p.get(), -40 * 256, 5 * 256);
  Wasp_Path_bezierTo(p.get(), -10 * 256, 60 * 256, 20 * 256, -30 * 256, 45 * 256, 20 * 256);
  Wasp_Path_lineTo(p.get(), 10 * 256, 36 * 256);
  Wasp_Path_quadraticTo(p.get(), -30 * 256, 40 * 256, 5 * 256, 90 * 256);
  const Wasp_Transform rotated = {0xE000, 0x4000, -0x4000, 0xE000, 3 * 256, -2 * 256};
  for (int join = 0; join < 3; ++join)
    for (const Wasp_Transform *t : {static_cast<const Wasp_Transform *>(nullptr), &rotated}) {
      Wasp_FigurePath f = {};
      f.path = p.get();
      f.aa = 2;
      f.transform = t;
      f.stroke = 1;
      f.strokeStyle.flags = Wasp_StrokeStyle_makeFlags(join, Wasp_Cap_Triangle, Wasp_Cap_Square);
      f.strokeStyle.width = 6 * 256;
      f.strokeStyle.mitreLimit = 20 * 256;
      f.strokeStyle.triangleHalfWidth = 4 * 256;
      f.strokeStyle.triangleLength = 5 * 256;
      G8Canvas clipped(ctx_, 32, 32), whole(ctx_, 32, 32);
      ASSERT_EQ(drawPath(clipped, f), 0);
      BoundingBox clip = {0, 0, 32, 32};
      Wasp_PreparedFigure prepared = {};
      ASSERT_EQ(Wasp_Path_prepareNoClipping(&f, whole.screen.get(), 0, 0, &prepared, &clip), 0);
      prepared.width = clip.x1 - clip.x0;
      prepared.height = prepared.stripHeight = clip.y1 - clip.y0;
      uint8_t colour = 255, alpha = 255;
      ASSERT_EQ(Wasp_Path_display(&prepared, &G8Plotter::plotter,
                                  whole.pixels.data() + (whole.height - clip.y1) * whole.stride + clip.x0, whole.stride,
                                  &colour, 0, &alpha, 0, nullptr, nullptr, 0),
                0);
      EXPECT_EQ(clipped.pixels, whole.pixels) << "join " << join;
      EXPECT_NE(std::count(whole.pixels.begin(), whole.pixels.end(), 255), 0);
    }
}

TEST_F(ScanTest, TransformsAndResolutionsMeetOnTheDevice) {
  // The same square given in pixels at the screen's resolution, in 16.16 inches, and at half size under a
  // doubling transform: the same pixels.
  G8Canvas a(ctx_, 40, 40, 96), b(ctx_, 40, 40, 96), c(ctx_, 40, 40, 96);
  PathPtr pixels = polygon(
      {{5 * 256, 7 * 256}, {5 * 256, 30 * 256}, {33 * 256 + 100, 30 * 256}, {33 * 256 + 100, 7 * 256}}, 96 * 256);
  auto inch = [](int32_t v) { return static_cast<int32_t>(int64_t{v} * 65536 / (96 * 256)); };
  PathPtr inches = polygon({{inch(5 * 256), inch(7 * 256)},
                            {inch(5 * 256), inch(30 * 256)},
                            {inch(33 * 256 + 100), inch(30 * 256)},
                            {inch(33 * 256 + 100), inch(7 * 256)}},
                           0x10000);
  PathPtr half =
      polygon({{5 * 128, 7 * 128}, {5 * 128, 30 * 128}, {33 * 128 + 50, 30 * 128}, {33 * 128 + 50, 7 * 128}}, 96 * 256);
  const Wasp_Transform twice = {0x20000, 0, 0, 0x20000, 0, 0};
  ASSERT_EQ(drawPath(a, fillFigure(pixels.get(), 3)), 0);
  ASSERT_EQ(drawPath(b, fillFigure(inches.get(), 3)), 0);
  ASSERT_EQ(drawPath(c, fillFigure(half.get(), 3, 0, &twice)), 0);
  int differ = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) differ += std::abs(a.pixels[i] - b.pixels[i]) > 8;
  EXPECT_EQ(differ, 0);  // inches round to 1/65536 of an inch
  EXPECT_EQ(a.pixels, c.pixels);
  // A path of resolution 0 has no device scale.
  PathPtr bad = newPath(0);
  Wasp_Path_moveTo(bad.get(), 0, 0);
  EXPECT_EQ(drawPath(a, fillFigure(bad.get(), 3)), 8);
}

TEST_F(ScanTest, HitTestsAnswerForThePixel) {
  PathPtr p = polygon({{5, 5}, {5, 15}, {15, 15}, {15, 5}}, 72);
  G8Canvas c(ctx_, 20, 20);
  Wasp_FigurePath f = fillFigure(p.get(), 2);
  struct Case {
    int32_t x, y, hit;
  };
  const Case cases[] = {{10, 10, 1}, {5, 5, 1}, {14, 14, 1}, {15, 10, 0}, {4, 10, 0}, {10, 15, 0}};
  for (const Case &k : cases) {
    BoundingBox clip = {k.x, k.y, k.x + 1, k.y + 1};
    Wasp_PreparedFigure prepared = {};
    ASSERT_EQ(Wasp_Path_prepare(&f, c.screen.get(), 0, 0, &prepared, &clip, nullptr), 0);
    int32_t hit = -1;
    if (clip.x1 > clip.x0 && clip.y1 > clip.y0) {
      ASSERT_EQ(Wasp_Path_checkPoint(&prepared, 0, 0, &hit), 0);
    } else {
      hit = 0;
    }
    EXPECT_EQ(hit, k.hit) << k.x << "," << k.y;
  }
}

TEST_F(ScanTest, TooManyInterceptsAreRefusedBeforeTheBufferGrows) {
  G8Canvas c(ctx_, 8, 2000);
  PathPtr p = newPath(72 * 256);
  // Each tall edge pair reserves a word on all 16,000 sub-scanlines of the strip at aa 3.
  for (int i = 0; i < 2200; ++i) {
    Wasp_Path_moveTo(p.get(), 0, -256);
    Wasp_Path_lineTo(p.get(), 512, 2001 * 256);
  }
  long err = 0;
  intercepts(c.screen.get(), p.get(), 3, 16000, 0, 1, &err);
  EXPECT_EQ(err, 1);
  EXPECT_LE(c.screen->scratchSize[0], uint64_t{8} * 16000 * 2);  // only the table was ever made
  EXPECT_EQ(drawPath(c, fillFigure(p.get(), 3)), 1);
}

TEST_F(ScanTest, HostilePathsDrawWithoutFault) {
  std::mt19937 rng(2026);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> nearLimit(-(1 << 23), 1 << 23);
  std::uniform_int_distribution<int> kind(0, 9);
  for (int round = 0; round < 10000; ++round) {
    PathPtr p = newPath(72);
    int shape = round % 5;
    int elements = shape == 0 ? 0 : shape == 1 ? 1 : 2 + kind(rng);
    int32_t lx = nearLimit(rng), ly = nearLimit(rng);
    for (int i = 0; i < elements; ++i) {
      int32_t x = nearLimit(rng), y = nearLimit(rng);
      if (shape == 2) y = ly + (x - lx);  // all on one line
      int k = kind(rng);
      if (i == 0 || k == 0)
        Wasp_Path_moveTo(p.get(), x, y);
      else if (k < 5)
        Wasp_Path_lineTo(p.get(), x, y);
      else if (k < 7)
        Wasp_Path_quadraticTo(p.get(), nearLimit(rng), nearLimit(rng), x, y);
      else if (k < 9)
        Wasp_Path_bezierTo(p.get(), nearLimit(rng), nearLimit(rng), nearLimit(rng), nearLimit(rng), x, y);
      else
        Wasp_Path_gapTo(p.get(), x, y);
    }
    G8Canvas c(ctx_, 16, 12);
    Wasp_FigurePath f = fillFigure(p.get(), round % 4, round % 2);
    EXPECT_EQ(drawPath(c, f, round % 3 == 0 ? 5 : 0), 0);
    // The device road directly, with raw 24.8 coordinates anywhere in 32 bits.
    if (shape >= 3) {
      PathPtr d = newPath(72);
      Wasp_Path_moveTo(d.get(), any(rng), any(rng));
      for (int i = 0; i < 4; ++i) Wasp_Path_lineTo(d.get(), any(rng), any(rng));
      Wasp_Path_bezierTo(d.get(), any(rng), any(rng), any(rng), any(rng), any(rng), any(rng));
      long err = 0;
      intercepts(c.screen.get(), d.get(), round % 4, 8 << (round % 4), any(rng) / 2, round % 2, &err);
      EXPECT_EQ(err, 0);
    }
  }
}

}  // namespace
