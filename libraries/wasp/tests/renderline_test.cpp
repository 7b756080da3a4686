// The edge walker of the scan converter.
#include "wasp/stroke.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// n intercept lists with room for a few words each.
struct Table {
  // Each list is a slice of eight words: a count, then up to seven intercepts. The zero fill makes
  // all lists start empty. The pointers refer to this object's own words, which must not be
  // resized afterwards.
  explicit Table(int n) : words(static_cast<size_t>(n) * 8, 0), lists(static_cast<size_t>(n)) {
    for (int i = 0; i < n; ++i) lists[i] = &words[static_cast<size_t>(i) * 8];
  }
  std::vector<uint32_t> line(int k) const { return {lists[k] + 1, lists[k] + 1 + lists[k][0]}; }
  std::vector<uint32_t> words;
  std::vector<uint32_t *> lists;
};

TEST(WaspRenderLine, SpreadsTheEdgeOverTheCrossedSubScanlines) {
  Table up(16);
  Wasp_renderLine(0, 0, 1000, 2000, up.lists.data(), 16, 8);
  // A band is 1 << 8 = 256 units high and x grows by half of y, so x gains half a step per band
  // and the value rises on every second one.
  const uint32_t expected[] = {0, 1, 1, 2, 2, 3, 3, 4};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(up.line(k), std::vector<uint32_t>{expected[k]}) << "sub-scanline " << k;
  for (int k = 8; k < 16; ++k) EXPECT_TRUE(up.line(k).empty());
  Table down(16);
  Wasp_renderLine(1000, 2000, 0, 0, down.lists.data(), 16, 8);
  // Swapping the ends leaves the intercepts as they were and sets bit 31, which records the edge's
  // direction.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(down.line(k), std::vector<uint32_t>{expected[k] | 0x80000000u});
}

TEST(WaspRenderLine, SlopesSteepShallowAndDiagonal) {
  struct Case {
    const char *name;
    int32_t x0, y0, x1, y1, s;
    std::vector<std::vector<uint32_t>> lines;
  };
  // In the vertical case x is 2688 >> 5 = 84. The edge crosses 1024 / 32 = 32 bands, of which the
  // table's eight are filled.
  const Case cases[] = {
      {"vertical at 10.5 pixels, aa 3", 2688, 0, 2688, 1024, 5, {{84}, {84}, {84}, {84}, {84}, {84}, {84}, {84}}},
      // The edge's width is spread over the crossed bands' height from the top end's rounded x.
      {"shallow: one intercept per sub-scanline", 0, 0, 4096, 512, 8, {{3}, {11}}},
      {"diagonal", 0, 0, 1024, 1024, 8, {{0}, {1}, {2}, {3}}},
      {"leftwards", 1024, 0, 0, 1024, 8, {{4}, {3}, {2}, {1}}},
  };
  for (const Case &c : cases) {
    Table t(8);
    Wasp_renderLine(c.x0, c.y0, c.x1, c.y1, t.lists.data(), 8, c.s);
    // Lists beyond those given for a case are not compared.
    for (size_t k = 0; k < c.lines.size(); ++k)
      EXPECT_EQ(t.line(static_cast<int>(k)), c.lines[k]) << c.name << " " << k;
  }
}

TEST(WaspRenderLine, EdgesThatAddNothing) {
  struct Case {
    const char *name;
    int32_t x0, y0, x1, y1;
  };
  // With 16 lists of 256 units the table ends at y = 4096, where the third edge begins. The last
  // edge stays inside the band from 0 to 255 and still leaves its list empty.
  const Case cases[] = {
      {"horizontal", 0, 500, 1000, 500},
      {"entirely below y = 0", 0, -900, 50, -10},
      {"entirely above the table", 0, 4096, 50, 9000},
      {"within one sub-scanline's band", 0, 130, 400, 250},
  };
  for (const Case &c : cases) {
    Table t(16);
    Wasp_renderLine(c.x0, c.y0, c.x1, c.y1, t.lists.data(), 16, 8);
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(t.line(k).empty()) << c.name;
  }
  // An edge crossing the bottom and top keeps only the sub-scanlines inside the table.
  Table t(4);
  // The edge runs on to band 390, so the walker has to clip it to the four lists it was given.
  Wasp_renderLine(0, -1000, 0, 100000, t.lists.data(), 4, 8);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(t.line(k).size(), 1u);
}

}  // namespace
