// The scan converter's clipped edge walker against the plain walker: the same intercepts on every
// sub-scanline of a window however far the edge reaches beyond it, and full lists left alone.
#include "scan_walk.h"
#include "wasp/stroke.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Lists {
  Lists(int n, int room) : words(static_cast<size_t>(n) * (room + 1), 0), table(static_cast<size_t>(n)) {
    for (int i = 0; i < n; ++i) table[i] = &words[static_cast<size_t>(i) * (room + 1)];
  }
  const uint32_t *end() const { return words.data() + words.size(); }
  std::vector<uint32_t> words;
  std::vector<uint32_t *> table;
};

TEST(WaspScanWalk, ClippedWalkMatchesTheFullWalkInsideItsWindow) {
  std::mt19937 rng(11);
  for (int s = 5; s <= 8; ++s) {
    const int n = 4096, window = 40;
    std::uniform_int_distribution<int32_t> y(0, (n << s) - 1),
        x(1 << 21, 1 << 22);  // x stays positive: the clipped walk holds x at 0
    std::uniform_int_distribution<int> start(0, n - window);
    for (int round = 0; round < 3000; ++round) {
      int32_t x0 = x(rng), y0 = y(rng), x1 = x(rng), y1 = y(rng);
      if (round % 4 == 0) x1 = x0 + (y1 - y0);  // diagonal
      if (round % 4 == 1) x1 = x0;              // vertical
      Lists full(n, 1);
      Wasp_renderLine(x0, y0, x1, y1, full.table.data(), n, s);
      int k0 = start(rng);
      Lists part(window, 1);
      int64_t dy = -(int64_t{k0} << s);
      wasp::walkEdge(x0, y0 + dy, x1, y1 + dy, part.table.data(), window, s, part.end());
      for (int k = 0; k < window; ++k) {
        ASSERT_EQ(part.table[k][0], full.table[k0 + k][0]) << round;
        if (part.table[k][0] != 0) {
          ASSERT_EQ(part.table[k][1], full.table[k0 + k][1]) << "s " << s << " round " << round;
        }
      }
    }
  }
}

TEST(WaspScanWalk, FullListsTakeNoMoreAndFarEdgesCostNothing) {
  Lists t(4, 1);
  for (int i = 0; i < 3; ++i) wasp::walkEdge(0, 0, 0, 4 * 256, t.table.data(), 4, 8, t.end());
  for (int k = 0; k < 4; ++k) EXPECT_EQ(t.table[k][0], 1u);
  // An edge spanning the whole 32-bit range crosses the table's four sub-scanlines once each, at once.
  Lists u(4, 2);
  wasp::walkEdge(-(int64_t{1} << 31), -(int64_t{1} << 31), int64_t{1} << 31, int64_t{1} << 31, u.table.data(), 4, 5,
                 u.end());
  for (int k = 0; k < 4; ++k) EXPECT_EQ(u.table[k][0], 1u);
}

}  // namespace
