// The span scanners on hand-made edge buffers, and the context's edge-tuning table: its default values, its
// rebuild, and readers on other threads keeping the table they acquired while it is replaced.
#include "wasp/span_scan.h"
#include "raster_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace wasp_test;

class SpanScanTest : public RasterTest {};

// One pixel row at aa 0 from a list of intercept words.
struct OneRow {
  // Puts the word count in front, as the scanner's row format expects: {3, 7 | D} becomes {2, 3, 7
  // | D}. The pointers are taken only after the insert, which may move the storage.
  explicit OneRow(std::vector<uint32_t> words) : list(std::move(words)) {
    list.insert(list.begin(), static_cast<uint32_t>(list.size()));
    entry = list.data();
    eb.table = &entry;
    eb.lastRow = &entry;
    eb.subScanlines = 1;
  }
  std::vector<uint32_t> list;
  // The edge buffer's table points at this member, so a copied or moved OneRow would still refer
  // to the old object. Build it in place and pass it by reference.
  uint32_t *entry;
  Wasp_EdgeBuffer eb = {};
};

std::vector<std::string> scan(const OneRow &r, int32_t xSkip, int32_t width, int32_t evenOdd) {
  // The log is shared by all scans, so it is emptied first and returned as a copy that later scans
  // cannot change.
  RecordingPlotter::log().clear();
  uint8_t row[64] = {};
  uint8_t colour = 255, alpha = 255;
  Wasp_EdgeBuffer_display(row, 64, &colour, 0, &alpha, 0, xSkip, width, 1, &r.eb, evenOdd, 0,
                          &RecordingPlotter::plotter, nullptr, nullptr, 0);
  return RecordingPlotter::log();
}

TEST_F(SpanScanTest, RowsAtLevelZero) {
  struct Case {
    const char *name;
    std::vector<uint32_t> words;
    int32_t xSkip, width, evenOdd;
    std::vector<std::string> expected;
  };
  const uint32_t D = Wasp_Intercept_Downward;
  // Spans include their start and exclude their end: intercepts 3 and 7 light pixels 3 to 6. With
  // five pixels skipped and a width of four, the view covers 5 to 8, leaving 5 and 6 on and 7 and
  // 8 off.
  const Case cases[] = {
      {"one intercept draws nothing", {3}, 0, 10, 0, {"off 10"}},
      {"a span", {3, 7 | D}, 0, 10, 0, {"off 3", "on 4", "off 3"}},
      {"skipped into the span", {3, 7 | D}, 5, 4, 0, {"on 2", "off 2"}},
      {"an intercept on the left edge", {0, 4 | D}, 0, 6, 0, {"edge 255", "on 3", "off 2"}},
      // Inside runs end at every intercept, whatever the winding does there.
      {"nested, non-zero", {1, 2, 6 | D, 8 | D}, 0, 10, 0, {"off 1", "on 1", "on 4", "on 2", "off 2"}},
      {"nested, even-odd", {1, 2, 6 | D, 8 | D}, 0, 10, 1, {"off 1", "on 1", "off 4", "on 2", "off 2"}},
      {"cancelling windings", {1, 2 | D, 5, 6 | D}, 0, 8, 0, {"off 1", "on 1", "off 3", "on 1", "off 2"}},
  };
  for (const Case &c : cases) EXPECT_EQ(scan(OneRow(c.words), c.xSkip, c.width, c.evenOdd), c.expected) << c.name;
}

TEST_F(SpanScanTest, HitTestsAtLevelZero) {
  OneRow r({0, 4 | Wasp_Intercept_Downward});
  struct Case {
    int32_t x, hit;
  };
  for (Case c : {Case{0, 1}, Case{3, 1}, Case{4, 0}, Case{9, 0}}) {
    // Starts at a value that is neither answer, so a miss has to be written as 0 and not merely
    // left alone. The span is half-open, hence 3 hits and 4 does not.
    int32_t hit = -1;
    Wasp_EdgeBuffer_hit(c.x, &r.eb, 0, &hit);
    EXPECT_EQ(hit, c.hit) << c.x;
  }
}

TEST_F(SpanScanTest, TheDefaultTuningTableAndItsRebuild) {
  // Only the two ends keep their values. In between, the entries run from 32 to 223, so the
  // faintest coverage is lifted and the heaviest partial coverage stays below full.
  EXPECT_EQ(_edgeTuningTable[0], 0);
  EXPECT_EQ(_edgeTuningTable[1], 32);
  EXPECT_EQ(_edgeTuningTable[128], 128);
  EXPECT_EQ(_edgeTuningTable[254], 223);
  EXPECT_EQ(_edgeTuningTable[255], 255);
  for (int i = 1; i < 256; ++i) EXPECT_GE(_edgeTuningTable[i], _edgeTuningTable[i - 1]);

  // Holding t across the rebuild is the point of the test: a replaced table must survive until its
  // last reader releases it, and only a later acquire sees the new one. Zero, zero and 1.0 give
  // the identity table.
  const uint8_t *t = Wasp_acquireEdgeTuningTable(ctx_);
  EXPECT_EQ(std::memcmp(t, _edgeTuningTable, 256), 0);
  ASSERT_EQ(Wasp_modifyEdgeTuningLut(ctx_, 0, 0, 1.0), 0);
  EXPECT_EQ(std::memcmp(t, _edgeTuningTable, 256), 0);  // the reader keeps its table
  Wasp_releaseEdgeTuningTable(ctx_, t);
  const uint8_t *u = Wasp_acquireEdgeTuningTable(ctx_);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(u[i], i);
  Wasp_releaseEdgeTuningTable(ctx_, u);
}

TEST_F(SpanScanTest, TuningChangesWhileOtherThreadsDraw) {
  std::atomic<bool> stop{false};
  // Readers only count what they see, and the main thread judges the total after the joins.
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const uint8_t *t = Wasp_acquireEdgeTuningTable(ctx_);
        // Every table this test installs is either the default or a constant brightness: never a mixture.
        bool constant = true;
        for (int i = 1; i < 256; ++i) constant &= t[i] == t[0];
        if (!constant && std::memcmp(t, _edgeTuningTable, 256) != 0) torn++;
        Wasp_releaseEdgeTuningTable(ctx_, t);
      }
    });
  // The first argument cycles from 0 to 99, so neighbouring installs are asked for with different
  // values. A table mixing two different constants would be neither uniform nor equal to the
  // default, and would be counted as torn.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Wasp_modifyEdgeTuningLut(ctx_, i % 100, -255, 1.0), 0);
  // The flag has to be set before the joins, or the readers would never leave their loops.
  stop = true;
  for (auto &t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(SpanScanTest, InitialiseAndFinaliseOwnTheState) {
  // A separate zeroed context leaves the fixture's own state alone. Before initialisation,
  // acquiring yields null and modifying returns 16.
  WenaxContext other = {};
  EXPECT_EQ(Wasp_acquireEdgeTuningTable(&other), nullptr);
  EXPECT_EQ(Wasp_modifyEdgeTuningLut(&other, 0, 0, 1.0), 16);
  ASSERT_EQ(Wasp_initialise(&other), 0);
  ASSERT_NE(other.wasp, nullptr);
  Wasp_finalise(&other);
  // The cleared pointer marks the context as finalised, so a second call finds no state to free.
  EXPECT_EQ(other.wasp, nullptr);
  Wasp_finalise(&other);  // twice is harmless
}

}  // namespace
