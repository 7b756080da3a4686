// The stroker: outline lines, caps and joins judged by the winding of sample points, dashing, and the
// stroke box against the outline it bounds.
#include "wasp/stroke.h"
#include "geometry_test_support.h"
#include "path_test_support.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace wasp_test;

constexpr int32_t M = Wasp_Path_Move, L = Wasp_Path_Line, Q = Wasp_Path_Quadratic, C = Wasp_Path_Cubic,
                  Z = Wasp_Path_Close;

// Direction matters: the same two ends in the other order make a different Segment, just as
// winding() takes its sign from which way a line runs. Equality is built from operator<, so it
// agrees with the order std::set uses.
struct Segment {
  int32_t x0, y0, x1, y1;
  bool operator<(const Segment &o) const { return std::tie(x0, y0, x1, y1) < std::tie(o.x0, o.y0, o.x1, o.y1); }
  bool operator==(const Segment &o) const { return !(*this < o) && !(o < *this); }
};

// The line elements of an outline (gaps only move the pen); cubic pieces of round joins are flattened.
std::vector<Segment> outlineLines(const Wasp_Path *p) {
  std::vector<Segment> out;
  Wasp_Path_ElementFns fns = {};
  // Points lie three values apart, so with pt at the line's end, pt[-3] and pt[-2] are the point
  // the pen came from. The lambda captures nothing, which lets it convert to a plain function
  // pointer; the vector travels through user instead.
  fns.fns[5] = [](const int32_t *pt, void *user, const int32_t *, const int32_t *) -> long {
    static_cast<std::vector<Segment> *>(user)->push_back({pt[-3], pt[-2], pt[0], pt[1]});
    return 0;
  };
  fns.fns[7] = [](const int32_t *pt, void *user, const int32_t *, const int32_t *) -> long {
    // pt - 3 backs up to the curve's start point, so the split sees it along with the element's
    // own points. The pieces arrive in the same layout as a line and are read the same way.
    return Wasp_Bezier_split(
        pt - 3,
        [](const int32_t *q, void *u, const int32_t *, const int32_t *) -> long {
          static_cast<std::vector<Segment> *>(u)->push_back({q[-3], q[-2], q[0], q[1]});
          return 0;
        },
        user);
  };
  EXPECT_EQ(Wasp_Path_processElements(p, &fns, &out), 0);
  return out;
}

// The winding number of the outline's lines around the point (x + 0.5, y + 0.5).
int winding(const std::vector<Segment> &lines, int32_t x, int32_t y) {
  // Half a unit off the integer grid, py never equals the y of a vertex, so the ray cannot run
  // through a corner and count it twice or miss it.
  double px = x + 0.5, py = y + 0.5;
  int w = 0;
  for (const Segment &s : lines) {
    // A line with both ends on one side of the ray's height does not cross it. Horizontal lines
    // drop out here too, which keeps the divisor below from being zero.
    if ((s.y0 <= py) == (s.y1 <= py)) continue;
    double t = (py - s.y0) / (static_cast<double>(s.y1) - s.y0);
    // Crossings to the right of the point count +1 where y grows and -1 where it falls. For a 100
    // by 10 outline and the point (50, 0), the end at x = 100 runs from y -5 to 5 and adds 1; the
    // start at x = 0 lies left of 50.5 and adds nothing, so w is 1.
    if (s.x0 + t * (static_cast<double>(s.x1) - s.x0) > px) w += s.y1 > s.y0 ? 1 : -1;
  }
  return w;
}

// The zeroed style has a null dash, so the stroke is solid until a test sets a pattern. Lengths
// are in output units: a test drawing at K units to a pixel must scale the mitre limit and
// triangle fields along with the width when it relies on them.
Wasp_StrokeStyle style(int join, int startCap, int endCap, int32_t width = 10) {
  Wasp_StrokeStyle s = {};
  s.flags = Wasp_StrokeStyle_makeFlags(join, startCap, endCap);
  s.width = width;
  s.mitreLimit = 1000;
  s.triangleHalfWidth = 10;
  s.triangleLength = 15;
  return s;
}

PathPtr stroked(const Wasp_Path *src, const Wasp_StrokeStyle &s, const Wasp_Transform *t = nullptr,
                const BoundingBox *clip = nullptr) {
  PathPtr out = newPath();
  EXPECT_EQ(Wasp_Path_stroke(nullptr, src, out.get(), t, &s, 0x10000, clip), 0);
  return out;
}

TEST(WaspStroke, AHorizontalLineWithButtCaps) {
  PathPtr src = build({{M, {0, 0}}, {L, {100, 0}}});
  PathPtr out = stroked(src.get(), style(Wasp_Join_Mitre, Wasp_Cap_Butt, Wasp_Cap_Butt));
  std::vector<Segment> lines = outlineLines(out.get());
  std::set<Segment> got(lines.begin(), lines.end());
  // Half the width of 10 on either side gives y = -5 and 5. Followed end to start, the four lines
  // make one loop. The set leaves open which of them comes first, but not which way they run.
  std::set<Segment> expected = {{0, -5, 100, -5}, {100, 5, 0, 5}, {100, -5, 100, 5}, {0, 5, 0, -5}};
  EXPECT_EQ(got, expected);
  Wasp_StrokeQuad q;
  const Wasp_StrokeStyle plain = style(0, 0, 0);
  Wasp_Path_getStrokeFromPoints({0, 0}, {100, 0}, &plain, &q);
  EXPECT_EQ(q.q[0], (Wasp_Point{0, 5}));
  EXPECT_EQ(q.q[1], (Wasp_Point{0, -5}));
  EXPECT_EQ(q.q[2], (Wasp_Point{100, 5}));
  EXPECT_EQ(q.q[3], (Wasp_Point{100, -5}));
}

// Round caps and joins are flattened to within a quarter of a device pixel (64 units of 24.8), so these
// shapes are drawn at device scale: K units to one pixel.
constexpr int32_t K = 256;

TEST(WaspStroke, CapsCoverWhatTheyShould) {
  struct Case {
    const char *name;
    int cap;
    std::vector<std::pair<Wasp_Point, bool>> samples;  // point in pixels, inside
  };
  // With a half width of 5 pixels, (-4, 4) is 5.7 from the line's end: inside the square cap,
  // outside the round one. The triangle starts 10 to either side and narrows to nothing over 15.
  // One pixel out it still reaches 9.3 and holds (101, 8), beyond the line's own edge; 10 pixels
  // out it reaches 3.3 and leaves out (-10, 7).
  const Case cases[] = {
      {"butt", Wasp_Cap_Butt, {{{50, 0}, true}, {{-1, 0}, false}, {{101, 0}, false}, {{50, 6}, false}}},
      {"square", Wasp_Cap_Square, {{{-4, 4}, true}, {{103, -4}, true}, {{-6, 0}, false}}},
      {"round", Wasp_Cap_Round, {{{-4, 0}, true}, {{103, 2}, true}, {{-4, 4}, false}, {{104, -4}, false}}},
      {"triangle",
       Wasp_Cap_Triangle,
       {{{110, 0}, true}, {{101, 8}, true}, {{-12, 0}, true}, {{-10, 7}, false}, {{116, 0}, false}}},
  };
  PathPtr src = build({{M, {0, 0}}, {L, {100 * K, 0}}});
  for (const Case &c : cases) {
    Wasp_StrokeStyle s = style(0, c.cap, c.cap, 10 * K);
    s.triangleHalfWidth = 10 * K;
    s.triangleLength = 15 * K;
    std::vector<Segment> lines = outlineLines(stroked(src.get(), s).get());
    for (auto [p, inside] : c.samples) EXPECT_EQ(winding(lines, p.x * K, p.y * K) != 0, inside) << c.name << " " << p;
  }
}

TEST(WaspStroke, AZeroLengthLineFollowsItsCaps) {
  PathPtr dot = build({{M, {0, 0}}, {L, {0, 0}}});
  auto outline = [&](int cap) { return outlineLines(stroked(dot.get(), style(0, cap, cap, 10 * K)).get()); };
  std::vector<Segment> round = outline(Wasp_Cap_Round);
  EXPECT_NE(winding(round, 0, 0), 0);
  EXPECT_NE(winding(round, -4 * K, 0), 0);
  EXPECT_NE(winding(round, 3 * K, -3 * K), 0);
  EXPECT_EQ(winding(round, 4 * K, 4 * K), 0) << "a round dot, not a square";
  std::vector<Segment> square = outline(Wasp_Cap_Square);
  EXPECT_NE(winding(square, 4 * K, 4 * K), 0);
  // winding() samples half a unit towards larger x and y, so -5 * K falls just inside the square's
  // near edge, and 5 * K just outside its far one.
  EXPECT_NE(winding(square, -5 * K, -5 * K), 0);
  EXPECT_EQ(winding(square, 5 * K, 0), 0);
  std::vector<Segment> butt = outline(Wasp_Cap_Butt);
  for (const Segment &s : butt) EXPECT_TRUE(s.x0 == s.x1 && s.y0 == s.y1) << "nothing fillable";
}

TEST(WaspStroke, JoinsOfAClosedSquare) {
  PathPtr square = build({{M, {0, 0}}, {L, {100 * K, 0}}, {L, {100 * K, 100 * K}}, {L, {0, 100 * K}}, {Z, {}}});
  struct Case {
    const char *name;
    int join;
    int32_t limit;
    bool outerCorner;  // 4.5 pixels out along both axes, past the round join's circle
    bool nearCorner;   // 3.5 pixels out: inside the circle, outside the bevel
  };
  // The two samples are 6.4 and 4.95 pixels from the corner, on either side of the round join's
  // radius of 5. A bevel ends where the offsets along x and y add up to 5, so 3.5 + 3.5 is already
  // past it, while a mitre fills the corner out to 5 by 5. With limit 0 the mitre has no room and
  // gives the bevel's answers.
  const Case cases[] = {
      {"mitre with room", Wasp_Join_Mitre, 1000 * K, true, true},
      {"mitre with limit 0 bevels", Wasp_Join_Mitre, 0, false, false},
      {"bevel", Wasp_Join_Bevel, 1000 * K, false, false},
      {"round", Wasp_Join_Round, 1000 * K, false, true},
  };
  for (const Case &c : cases) {
    Wasp_StrokeStyle s = style(c.join, Wasp_Cap_Butt, Wasp_Cap_Butt, 10 * K);
    s.mitreLimit = c.limit;
    std::vector<Segment> lines = outlineLines(stroked(square.get(), s).get());
    const int32_t far = 9 * K / 2, near = 7 * K / 2, top = 100 * K;
    for (auto [x, y] : {std::pair{-far, -far}, {top + far, -far}, {top + far, top + far}, {-far, top + far}})
      EXPECT_EQ(winding(lines, x, y) != 0, c.outerCorner) << c.name << " at " << x << "," << y;
    for (auto [x, y] : {std::pair{-near, -near}, {top + near, -near}, {top + near, top + near}, {-near, top + near}})
      EXPECT_EQ(winding(lines, x, y) != 0, c.nearCorner) << c.name << " at " << x << "," << y;
    EXPECT_NE(winding(lines, -K, -K), 0) << c.name;
    EXPECT_NE(winding(lines, 50 * K, 3 * K), 0) << c.name;
    // The closed stroke has an outer and an inner outline that run opposite ways. A ray from the
    // centre crosses both, and the +1 and -1 cancel.
    EXPECT_EQ(winding(lines, 50 * K, 50 * K), 0) << c.name << ": the hole";
    EXPECT_EQ(winding(lines, 50 * K, -7 * K), 0) << c.name;
  }
}

TEST(WaspStroke, JoinStyle3IsRefused) {
  PathPtr src = build({{M, {0, 0}}, {L, {100, 0}}});
  Wasp_StrokeStyle s = style(Wasp_Join_Invalid, 0, 0);
  PathPtr out = newPath();
  EXPECT_EQ(Wasp_Path_stroke(nullptr, src.get(), out.get(), nullptr, &s, 0x10000, nullptr), 257);
  EXPECT_TRUE(Wasp_Path_isEmpty(out.get()));
  BoundingBox box;
  EXPECT_EQ(Wasp_Path_getStrokeBox(nullptr, src.get(), &box, nullptr, &s), 257);
}

TEST(WaspStroke, CurvesGapsAndTheClipBox) {
  PathPtr arc = build({{M, {0, 0}}, {C, {0, 4000, 4000, 4000, 4000, 0}}});
  std::vector<Segment> lines = outlineLines(stroked(arc.get(), style(Wasp_Join_Round, 0, 0, 100)).get());
  // Halfway along, the cubic is at (2000, 3000), and the width of 100 makes the band 2950 to 3050
  // there: 2960 is in it, 2900 and 3100 are not.
  EXPECT_NE(winding(lines, 2000, 3000), 0) << "on the curve's top";
  EXPECT_NE(winding(lines, 2000, 2960), 0);
  EXPECT_EQ(winding(lines, 2000, 2900), 0);
  EXPECT_EQ(winding(lines, 2000, 3100), 0);
  // The curve at t = 0.15: x = 4000 * (3 * t^2 - 2 * t^3) = 243 and y = 12000 * t * (1 - t) =
  // 1530.
  EXPECT_NE(winding(lines, 243, 1530), 0) << "the pieces are linked without cracks";
  // Wholly left of the clip box: only the chord is stroked.
  BoundingBox clip = {5000, -100000, 100000, 100000};
  std::vector<Segment> chord =
      outlineLines(stroked(arc.get(), style(Wasp_Join_Round, 0, 0, 100), nullptr, &clip).get());
  // The two sides and two ends of one straight piece from (0, 0) to (4000, 0); a flattened curve
  // would give more lines.
  EXPECT_EQ(chord.size(), 4u);
  EXPECT_NE(winding(chord, 2000, 0), 0);
  // A gap ends the stroke with a cap and the next piece starts with one.
  PathPtr gapped = build({{M, {0, 0}}, {L, {100, 0}}, {Wasp_Path_Gap, {200, 0}}, {L, {300, 0}}});
  std::vector<Segment> g = outlineLines(stroked(gapped.get(), style(0, Wasp_Cap_Square, Wasp_Cap_Square)).get());
  EXPECT_NE(winding(g, 103, 0), 0);
  EXPECT_EQ(winding(g, 150, 0), 0);
  EXPECT_NE(winding(g, 197, 0), 0);
  EXPECT_NE(winding(g, 302, 0), 0);
  // The transform applies to the source points.
  const Wasp_Transform two = {0x20000, 0, 0, 0x20000, 0, 0};
  PathPtr src = build({{M, {0, 0}}, {L, {100, 0}}});
  std::vector<Segment> scaled = outlineLines(stroked(src.get(), style(0, 0, 0), &two).get());
  // The doubled line ends at 200, so 190 is covered. The half width is still 5; widened to 10 by
  // the transform, it would take in y = 6.
  EXPECT_NE(winding(scaled, 190, 0), 0);
  EXPECT_EQ(winding(scaled, 50, 6), 0) << "the width is in output units";
}

// The pattern gives dash and gap lengths in turn and ends at its first negative entry. The scale
// is 16.16 and multiplies the entries, so 0x8000 halves them.
std::vector<El> dashed(const Wasp_Path *src, const int32_t *pattern, int32_t scale = 0x10000) {
  PathPtr out = newPath();
  EXPECT_EQ(Wasp_Path_dash(nullptr, src, out.get(), nullptr, pattern, scale), 0);
  return elementsOf(out.get());
}

TEST(WaspDash, PatternsOnALineAndAClosedSquare) {
  const int32_t pattern[] = {10, 10, -1};
  PathPtr line = build({{M, {0, 0}}, {L, {45, 0}}});
  EXPECT_EQ(dashed(line.get(), pattern),
            (std::vector<El>{{M, {0, 0}}, {L, {10, 0}}, {M, {20, 0}}, {L, {30, 0}}, {M, {40, 0}}, {L, {45, 0}}}));
  PathPtr square = build({{M, {0, 0}}, {L, {32, 0}}, {L, {32, 32}}, {L, {0, 32}}, {Z, {}}});
  // The perimeter is 128. Six rounds of dash and gap end at 120, which is 24 units along the last
  // side, at (0, 8). The seventh dash has 8 units left to the corner (0, 0), where the first dash
  // takes over and runs to (10, 0).
  std::vector<El> sq = dashed(square.get(), pattern);
  ASSERT_GE(sq.size(), 3u);
  EXPECT_EQ((std::vector<El>(sq.end() - 3, sq.end())), (std::vector<El>{{M, {0, 8}}, {L, {0, 0}}, {L, {10, 0}}}))
      << "the last dash runs on into the first";
  // The fractions of a scaled pattern carry over: 2.5-unit dashes land on 2, 5, 7, 10.
  const int32_t fine[] = {5, -1};
  // The single entry serves as dash and gap in turn. The ends fall at 2.5, 5, 7.5 and 10 and lose
  // their fraction only in the output; cutting the entry itself to 2 would give 2, 4, 6, 8.
  std::vector<El> halves = dashed(line.get(), fine, 0x8000);
  ASSERT_GE(halves.size(), 5u);
  EXPECT_EQ(halves[1], (El{L, {2, 0}}));
  EXPECT_EQ(halves[2], (El{M, {5, 0}}));
  EXPECT_EQ(halves[3], (El{L, {7, 0}}));
  EXPECT_EQ(halves[4], (El{M, {10, 0}}));
  // Curves are measured along their flattened pieces.
  PathPtr curve = build({{M, {0, 0}}, {Q, {500, 500, 1000, 0}}});
  std::vector<El> c = dashed(curve.get(), pattern);
  EXPECT_GT(c.size(), 40u);
}

TEST(WaspDash, PatternsThatDrawNothingOrNeverAdvance) {
  PathPtr line = build({{M, {0, 0}}, {L, {45, 0}}, {L, {45, 45}}});
  const int32_t none[] = {-1, 10, -1};
  EXPECT_TRUE(dashed(line.get(), none).empty());
  Wasp_StrokeStyle s = style(0, 0, 0);
  s.dash = none;
  PathPtr out = stroked(line.get(), s);
  EXPECT_TRUE(Wasp_Path_isEmpty(out.get()));
  // All entries scale to 0: the dasher would never advance. It copies the path instead, and the stroke is
  // the solid one.
  const int32_t zeros[] = {0, 0, -1};
  EXPECT_EQ(dashed(line.get(), zeros), elementsOf(line.get()));
  const int32_t tiny[] = {1, 1, -1};
  // Scale 0 turns the entries of 1 into 0, and the negative scale below turns them into -1.
  // Neither moves forward along the path, so both copy it.
  EXPECT_EQ(dashed(line.get(), tiny, 0), elementsOf(line.get()));
  EXPECT_EQ(dashed(line.get(), tiny, -0x10000), elementsOf(line.get()));
  s.dash = zeros;
  PathPtr solid = stroked(line.get(), style(0, 0, 0));
  EXPECT_EQ(elementsOf(stroked(line.get(), s).get()), elementsOf(solid.get()));
}

// A context whose properties set the most dashes one path may be cut into.
class DashLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    // calloc leaves the fields not filled here at zero. The callback handlers come before the
    // property store; TearDown undoes the two in reverse and frees the context last, since both
    // finalisers take it.
    ctx_ = static_cast<WenaxContext *>(Pal_Mem_calloc(1, sizeof(WenaxContext)));
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZDashLimitTest");
    ASSERT_NE(ctx_->properties, nullptr);
    // 1000 lies above the 400 dashes and gaps of the longest accepted case and far below the 6.5
    // million of the refused one.
    Pal_Properties_setInt(ctx_, ctx_->properties, Wasp_MaxDashesKey, 1000, 0);
  }
  void TearDown() override {
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Pal_Mem_free(ctx_);
  }
  WenaxContext *ctx_ = nullptr;
};

TEST_F(DashLimit, APatternTooShortForItsPathIsRefused) {
  PathPtr line = build({{M, {0, 0}}, {L, {100, 0}}});
  const int32_t unit[] = {1, -1};
  struct Case {
    const char *name;
    int32_t scale;
    long error;
  };
  const Case cases[] = {
      {"100 dashes and gaps", 0x10000, 0},
      {"quarter-unit entries, 400 dashes and gaps", 0x10000 / 4, 0},
      // Each entry is 1/65,536 of a unit: 6.5 million dashes on a 100-unit line.
      {"entries scaled to almost nothing", 1, Wasp_Err_NoMemory},
  };
  for (const Case &c : cases) {
    PathPtr out = newPath();
    EXPECT_EQ(Wasp_Path_dash(ctx_, line.get(), out.get(), nullptr, unit, c.scale), c.error) << c.name;
    // A dash on a straight line is a move and a line, so 1000 dashes make 2000 elements, with 2 to
    // spare. The bound applies to the refused case too, whatever was written before the refusal.
    EXPECT_LE(elementsOf(out.get()).size(), 2u * 1000 + 2) << c.name;
    // The stroker hands the refusal on and frees its dashed path.
    Wasp_StrokeStyle st = style(0, 0, 0);
    st.dash = unit;
    PathPtr outline = newPath();
    EXPECT_EQ(Wasp_Path_stroke(ctx_, line.get(), outline.get(), nullptr, &st, c.scale, nullptr), c.error) << c.name;
  }
  EXPECT_EQ(Wasp_getMaxDashes(nullptr), Wasp_DefaultMaxDashes);
}

TEST(WaspStrokeBox, HoldsTheWholeOutline) {
  std::mt19937 rng(99);
  for (int i = 0; i < 400; ++i) {
    PathPtr src = newPath();
    int n = 1 + static_cast<int>(rng() % 6);
    // The cast comes before the subtraction because rng() is unsigned: taking 10000 off it
    // directly would wrap instead of going negative.
    auto coord = [&] { return static_cast<int32_t>(rng() % 20000) - 10000; };
    Wasp_Path_moveTo(src.get(), coord(), coord());
    for (int k = 0; k < n; ++k) {
      switch (rng() % 5) {
        case 0:
          Wasp_Path_bezierTo(src.get(), coord(), coord(), coord(), coord(), coord(), coord());
          break;
        case 1:
          Wasp_Path_quadraticTo(src.get(), coord(), coord(), coord(), coord());
          break;
        case 2:
          Wasp_Path_gapTo(src.get(), coord(), coord());
          break;
        default:
          Wasp_Path_lineTo(src.get(), coord(), coord());
          break;
      }
    }
    if (rng() % 3 == 0) Wasp_Path_close(src.get());
    // Joins stop at 2, since the invalid join style is refused and stroked() would report that as
    // a failure. The width is at least 1.
    Wasp_StrokeStyle s = style(static_cast<int>(rng() % 3), static_cast<int>(rng() % 4), static_cast<int>(rng() % 4),
                               1 + static_cast<int32_t>(rng() % 800));
    s.mitreLimit = static_cast<int32_t>(rng() % 4000);
    s.triangleHalfWidth = static_cast<int32_t>(rng() % 600);
    s.triangleLength = static_cast<int32_t>(rng() % 900);
    PathPtr out = stroked(src.get(), s);
    BoundingBox outline, box;
    ASSERT_EQ(Wasp_Path_getRawBoundingBox(nullptr, out.get(), &outline), 0);
    ASSERT_EQ(Wasp_Path_getStrokeBox(nullptr, src.get(), &box, nullptr, &s), 0);
    // An empty outline has no extent to compare, though both box calls above must still succeed
    // for it.
    if (Wasp_Path_isEmpty(out.get())) continue;
    // Rounding of the arcs' points may stray by a unit or two.
    EXPECT_GE(outline.x0, box.x0 - 2) << "path " << i;
    EXPECT_GE(outline.y0, box.y0 - 2) << "path " << i;
    EXPECT_LE(outline.x1, box.x1 + 2) << "path " << i;
    EXPECT_LE(outline.y1, box.y1 + 2) << "path " << i;
  }
}

}  // namespace

#include "scale_tab_fix.h"

namespace {

TEST(WaspStrokeArcTable, MatchesItsFormula) {
  for (int i = 0; i < 11; ++i) {
    // 1073741824 is 2^30, so an entry is 1 / cos(angle) with 30 fraction bits, for angles that
    // start at 45 degrees and halve from one entry to the next. Entry 0 is therefore the square
    // root of 2, and entry 10 is barely above 1.
    long double f = std::floor(1073741824.0L / std::cos(static_cast<long double>(M_PI) / 4 / (1 << i)));
    EXPECT_EQ(scale_tab_fix[i], static_cast<uint32_t>(f)) << i;
  }
  EXPECT_EQ(scale_tab_fix[0], 0x5A827999u);
  EXPECT_EQ(scale_tab_fix[10], 0x4000013Bu);
}

}  // namespace
