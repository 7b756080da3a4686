// The rectangle test, arrowhead shortening and the path listing.
#include "geometry_test_support.h"
#include "path_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace wasp_test;

// Checks three consumers of finished paths: the test for a plain rectangle, the shortening of path
// ends for arrowheads, and the text listing. The first two run tables of scripts through build()
// and compare either the reported box or the elements left in the path. The listing is written to
// a temporary file, read back and compared as a whole string, so its wording and spacing are part
// of what is fixed here.
constexpr int32_t M = Wasp_Path_Move, L = Wasp_Path_Line, G = Wasp_Path_Gap, Q = Wasp_Path_Quadratic,
                  C = Wasp_Path_Cubic, Z = Wasp_Path_Close;

TEST(WaspPathTestRect, AcceptsOnlyOneAxisAlignedRectangle) {
  struct Case {
    const char *name;
    std::vector<El> script;
    bool rect;
  };
  // The shared base is a move and three lines, with the fourth side still missing; cases append to
  // it.
  const std::vector<El> three = {{M, {10, 20}}, {L, {30, 20}}, {L, {30, 40}}, {L, {10, 40}}};
  // base is taken by value, so extending it leaves the shared list alone for the next case.
  auto with = [&](std::vector<El> base, std::vector<El> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  const Case cases[] = {
      {"move and three lines", three, true},
      {"move, three lines and close", with(three, {{Z, {}}}), true},
      {"move and four lines back to the start", with(three, {{L, {10, 20}}}), true},
      {"four lines and close", with(three, {{L, {10, 20}}, {Z, {}}}), true},
      {"vertical first edge", {{M, {10, 20}}, {L, {10, 40}}, {L, {30, 40}}, {L, {30, 20}}, {Z, {}}}, true},
      {"a move after four lines is ignored", with(three, {{L, {10, 20}}, {M, {0, 0}}}), true},
      {"a move after a closed rectangle is ignored", with(three, {{Z, {}}, {M, {0, 0}}}), true},
      {"a move after three lines rejects", with(three, {{M, {0, 0}}, {L, {5, 5}}}), false},
      {"drawn with a gap", {{M, {10, 20}}, {G, {30, 20}}, {L, {30, 40}}, {L, {10, 40}}}, false},
      {"drawn with a curve", {{M, {10, 20}}, {L, {30, 20}}, {C, {30, 25, 30, 35, 30, 40}}, {L, {10, 40}}}, false},
      {"drawn with a quadratic", {{M, {10, 20}}, {L, {30, 20}}, {Q, {30, 30, 30, 40}}, {L, {10, 40}}}, false},
      {"zero width", {{M, {10, 20}}, {L, {10, 20}}, {L, {10, 40}}, {L, {10, 40}}}, false},
      {"two rectangles", with(with(three, {{Z, {}}}), {{L, {50, 50}}}), false},
      {"an L shape", {{M, {10, 20}}, {L, {30, 20}}, {L, {30, 40}}}, false},
      {"the fourth line stops short", with(three, {{L, {10, 25}}}), false},
      {"a diagonal edge", {{M, {0, 0}}, {L, {10, 10}}, {L, {10, 20}}, {L, {0, 20}}}, false},
      {"the third edge misses the first corner's line",
       {{M, {10, 20}}, {L, {30, 20}}, {L, {30, 40}}, {L, {12, 40}}},
       false},
      {"an empty path", {}, false},
  };
  for (const Case &c : cases) {
    PathPtr p = build(c.script);
    // Recognisable values, so that a rejected path can be seen to leave out untouched.
    BoundingBox out = {1, 2, 3, 4};
    // The accepted cases all describe the same corners, so one expected box serves them whichever
    // way round they are drawn. In the case with a line after the close, that line also brings an
    // implicit move and so opens a second subpath.
    EXPECT_EQ(Wasp_Path_testRect(nullptr, p.get(), &out), c.rect ? 1 : 0) << c.name;
    if (c.rect)
      EXPECT_EQ(out, (BoundingBox{10, 20, 30, 40})) << c.name;
    else
      EXPECT_EQ(out, (BoundingBox{1, 2, 3, 4})) << c.name << ": out unchanged";
  }
  // The stored words differ once compressed, yet the answer must be the same.
  PathPtr compressed = build(with(three, {{Z, {}}}));
  ASSERT_EQ(Wasp_Path_compress(compressed.get()), 0);
  BoundingBox out;
  EXPECT_EQ(Wasp_Path_testRect(nullptr, compressed.get(), &out), 1);
}

TEST(WaspPathArrowHeads, ShortenTheEnds) {
  struct Case {
    const char *name;
    std::vector<El> script;
    // Lengths to take off at the first and the last point, in point units.
    int32_t start, end;
    std::vector<El> result;
  };
  const std::vector<El> corner = {{M, {0, 0}}, {L, {100, 0}}, {L, {100, 100}}};
  // Traced: for (0, 0) to (3, 7) the point 5 along is about (1.97, 4.60), and (2, 5) is expected
  // where cutting the fractions would give (1, 4). In the case where the circle misses, a radius
  // of 120 around (100, 10) meets y = 0 at x = 100 - 119.6 = -19.6, outside the segment from 0 to
  // 100. A length past the corner keeps the number of elements and shifts the corner point too;
  // the new end (22, 8) lies about 120 from the old one.
  const Case cases[] = {
      {"a start shorter than the first segment moves along it",
       {{M, {0, 0}}, {L, {100, 0}}},
       30,
       0,
       {{M, {30, 0}}, {L, {100, 0}}}},
      {"the move is truncated towards the start", {{M, {0, 0}}, {L, {3, 7}}}, 5, 0, {{M, {2, 5}}, {L, {3, 7}}}},
      {"an end past the corner moves onto the next segment", corner, 0, 120, {{M, {0, 0}}, {L, {16, 0}}, {L, {22, 8}}}},
      {"a start past the corner moves onto the next segment",
       corner,
       120,
       0,
       {{M, {92, 76}}, {L, {100, 83}}, {L, {100, 100}}}},
      {"a single segment has nothing beyond it", {{M, {0, 0}}, {L, {100, 0}}}, 0, 100, {{M, {0, 0}}, {L, {100, 0}}}},
      {"a circle that meets only the line beyond the segment leaves the end",
       {{M, {0, 0}}, {L, {100, 0}}, {L, {100, 10}}},
       0,
       120,
       {{M, {0, 0}}, {L, {100, 0}}, {L, {100, 10}}}},
      {"zero lengths change nothing", corner, 0, 0, corner},
      {"a negative length changes nothing", corner, -5, 50, corner},
      {"a cubic gives its control points",
       {{M, {0, 0}}, {C, {0, 100, 100, 100, 100, 0}}},
       50,
       50,
       {{M, {0, 50}}, {C, {0, 100, 100, 100, 100, 50}}}},
      {"after a close nothing is remembered",
       {{M, {0, 0}}, {L, {100, 0}}, {Z, {}}, {M, {5, 5}}},
       10,
       10,
       {{M, {0, 0}}, {L, {100, 0}}, {Z, {}}, {M, {5, 5}}}},
  };
  for (const Case &c : cases) {
    PathPtr p = build(c.script);
    // A negative length on one side cancels both: with -5 and 50 the end stays in place as well.
    ASSERT_EQ(Wasp_Path_moveArrowHeads(p.get(), c.start, c.end), 0) << c.name;
    EXPECT_EQ(elementsOf(p.get()), c.result) << c.name;
  }
  // A quadratic anywhere is refused, even here where the first and last segments are lines. The
  // elements are saved first to show that the refusal comes before any point is moved.
  PathPtr quad = build({{M, {0, 0}}, {L, {100, 0}}, {Q, {150, 50, 100, 100}}, {L, {0, 100}}});
  std::vector<El> before = elementsOf(quad.get());
  EXPECT_EQ(Wasp_Path_moveArrowHeads(quad.get(), 10, 10), 259);
  EXPECT_EQ(elementsOf(quad.get()), before) << "nothing changed";
  EXPECT_EQ(Wasp_Path_moveArrowHeads(nullptr, 10, 10), 0);
}

std::string dumped(const Wasp_Path *p) {
  // The process id keeps test processes that run at the same time from writing to one file.
  std::string name = "/tmp/wasp_dump_" + std::to_string(getpid()) + ".txt";
  // Opened for both directions because the same stream is read back below.
  FILE *f = std::fopen(name.c_str(), "w+");
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(Wasp_Path_dump(f, p), 0);
  // A stream must be flushed or repositioned between writing and reading.
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  std::remove(name.c_str());
  return text;
}

TEST(WaspPathDump, ListsEveryElement) {
  // Coordinates are printed as 16.16 values: 65536 becomes 1.000000 and 1 becomes 0.000015. The
  // open entry runs from the last point back to the subpath start and is not part of the element
  // count.
  PathPtr p = build({{M, {0, 0}}, {L, {65536, 0}}});
  EXPECT_EQ(dumped(p.get()),
            " (2 elements)move to (0.000000,0.000000). line:start=(0.000000,0.000000),end=(1.000000,0.000000). "
            "open:start=(1.000000,0.000000),end=(0.000000,0.000000). ");
  // Covers both curve kinds, which share the word bezier and differ in their control point labels.
  // The open entry also appears in mid-path, before a move that leaves a subpath unclosed, and
  // after a trailing lone move.
  PathPtr q = build({{M, {0, 0}},
                     {Q, {32768, 0, 65536, 65536}},
                     {C, {0, 1, 2, 3, 4, 5}},
                     {Z, {}},
                     {M, {-65536, 0}},
                     {G, {0, 0}},
                     {M, {1, 1}}});
  EXPECT_EQ(dumped(q.get()),
            " (7 elements)move to (0.000000,0.000000). bezier:start=(0.000000,0.000000),ctrl=(0.500000,0.000000),"
            "end=(1.000000,1.000000). bezier:start=(1.000000,1.000000),ctrl1=(0.000000,0.000015),"
            "ctrl2=(0.000031,0.000046),end=(0.000061,0.000076). close:start=(0.000061,0.000076),"
            "end=(0.000000,0.000000). move to (-1.000000,0.000000). gap:start=(-1.000000,0.000000),"
            "end=(0.000000,0.000000). open:start=(0.000000,0.000000),end=(-1.000000,0.000000). "
            "move to (0.000015,0.000015). open:start=(0.000015,0.000015),end=(0.000015,0.000015). ");
}

}  // namespace
