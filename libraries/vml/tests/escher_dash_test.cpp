// Office Art dash patterns by style and cap, and a path cut into dashes by them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/mem.h"
#include "vml/escher_dash.h"
#include "wasp/path.h"

namespace {

std::vector<int32_t> pattern(int32_t style, int32_t cap, int32_t width) {
  int32_t *p = Escher_makeDashPattern(style, cap, width);
  EXPECT_NE(p, nullptr);
  std::vector<int32_t> out;
  for (int i = 0; p != nullptr && i <= Escher_DashPattern_MaxLengths; ++i) {
    out.push_back(p[i]);
    if (p[i] == -1) break;
  }
  Pal_Mem_free(p);
  return out;
}

TEST(EscherDashPatternTest, EveryStyleAndTheCaps) {
  struct Case {
    int32_t style, cap, width;
    std::vector<int32_t> want;
  } cases[] = {
      {2, 2, 10, {10, 10, -1}},
      {3, 2, 10, {30, 10, 10, 10, -1}},
      {4, 2, 10, {30, 10, 10, 10, 10, 10, -1}},
      {5, 2, 10, {10, 30, -1}},
      {6, 2, 1000, {4000, 3000, -1}},
      {7, 2, 10, {80, 30, -1}},
      {8, 2, 10, {40, 30, 10, 30, -1}},
      {9, 2, 10, {80, 30, 10, 30, -1}},
      {10, 2, 10, {80, 30, 10, 30, 10, 30, -1}},
      // Anything else is 3W, W.
      {0, 2, 10, {30, 10, -1}},
      {1, 2, 10, {30, 10, -1}},
      {11, 2, 10, {30, 10, -1}},
      {-5, 2, 10, {30, 10, -1}},
      // Round and square caps take W off each dash (65 at least) and give it to the gap.
      {6, 0, 1000, {3000, 4000, -1}},
      {6, 1, 1000, {3000, 4000, -1}},
      {2, 1, 50, {65, 35, -1}},
      {8, 0, 1000, {3000, 4000, 65, 3935, -1}},
      {6, 3, 1000, {4000, 3000, -1}},
      // Widths that would overflow saturate instead of wrapping.
      {7, 2, 0x40000000, {0x7FFFFFFF, 0x7FFFFFFF, -1}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(pattern(c.style, c.cap, c.width), c.want) << c.style << " cap " << c.cap << " width " << c.width;
}

// The dashes of a path: the moves that open them, with their x.
std::vector<int32_t> dashStarts(const Wasp_Path *path) {
  std::vector<int32_t> out;
  for (const int32_t *w = Wasp_Path_getInternalData(path); w < path->end;) {
    int32_t tag = *w & 15;
    if (tag == Wasp_Path_Move) out.push_back(w[1]);
    w += 1 + 2 * (tag & 3);
  }
  return out;
}

TEST(EscherDashPathTest, AStraightLineCutIntoDashes) {
  Wasp_Path *line = nullptr;
  ASSERT_EQ(Wasp_Path_create(&line, 0x10000), 0);
  ASSERT_EQ(Wasp_Path_moveTo(line, 0, 0), 0);
  ASSERT_EQ(Wasp_Path_lineTo(line, 100000, 0), 0);
  Wasp_Path *dashed = nullptr;
  // Style 6 at width 1000: a dash of 4000 every 7000.
  ASSERT_EQ(Escher_dashPath(nullptr, line, 6, 2, 1000, &dashed), 0);
  ASSERT_NE(dashed, nullptr);
  EXPECT_EQ(dashed->resolution, 0x10000);
  std::vector<int32_t> starts = dashStarts(dashed);
  ASSERT_EQ(starts.size(), 15u);
  for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], int32_t(7000 * i));
  Wasp_Path_destroy(dashed);
  EXPECT_EQ(Escher_dashPath(nullptr, nullptr, 6, 2, 1000, &dashed), 16);
  EXPECT_EQ(dashed, nullptr);
  Wasp_Path_destroy(line);
}

}  // namespace
