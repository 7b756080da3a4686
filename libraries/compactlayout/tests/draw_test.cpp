// The grid object drawn into a screen: its fills, its borders, a double border as two lines with a gap, and
// nothing outside the visible area.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compactlayout/compactlayout.h"
#include "display/render_types.h"
#include "compacttable/workbook.h"
#include "display/staticobject.h"
#include "pal/context.h"
#include "pal/shutdown.h"
#include "renderer/renderer.h"
#include "testsupport/testsupport.h"
#include "wasp/bitmap.h"
#include "wasp/screen.h"
#include "wasp/span_scan.h"
#include "wasp/transform.h"

namespace {

namespace cl = compact_layout;

constexpr int32_t kSize = 64;            // pixels a side
constexpr int32_t kDpi = 64;             // an inch a side
constexpr int32_t kPixel = 0x10000 / kDpi;  // document units per pixel

class GridDraw : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Wasp_initialise(ctx_), 0);
    ASSERT_EQ(Edr_Renderer_initialise(ctx_), 0);
    pixels_.assign(kSize * kSize, 0xFFFF);
    ASSERT_EQ(Wasp_Screen_create(ctx_, &screen_, kSize, kSize, Wasp_Format_B5G6R5, kDpi, pixels_.data()), 0);
    target_ = {screen_, nullptr, 0, kSize};
    Edr_Layout_StaticObject_initialise(&object_, LayoutObject_CompactTable);
  }
  void TearDown() override {
    Wasp_Screen_destroy(screen_);
    Edr_Renderer_finalise(ctx_);
    Wasp_finalise(ctx_);
    ShutdownCallbacks_finalise(ctx_);
    qz_test::EngineTest::TearDown();
  }
  // The pixel's colour word, y counted down from the top.
  uint16_t at(int32_t x, int32_t yDown) { return pixels_[static_cast<size_t>(yDown) * kSize + x]; }
  long draw(const BoundingBox *visible) {
    return CompactTable_draw(ctx_, &object_, visible, nullptr, &target_, nullptr, nullptr);
  }

  std::vector<uint16_t> pixels_;
  Wasp_Screen *screen_ = nullptr;
  Renderer_Target target_{};
  Edr_Layout_StaticObject object_{};
};

TEST_F(GridDraw, FillsAndADoubleBorderShowTwoLinesWithAGap) {
  // A black fill over the top-left quarter and a double border 24 pixels wide across the lower half.
  Layout_CompactTable_BackgroundRecord fill = {0xFF000000u, {{0, -32 * kPixel}, {32 * kPixel, -32 * kPixel},
                                                              {32 * kPixel, 0}, {0, 0}}};
  Layout_CompactTable_Background bg = {1, &fill};
  Layout_CompactTable_HorizontalBorder line = {0xFF000000u, 0, 64 * kPixel, -48 * kPixel, 48 * kPixel,
                                               static_cast<uint32_t>(cl::kDoubleStyle) * 16 + CompactTable_SquareEnds};
  Layout_CompactTable_Borders borders = {1, &line, 0, nullptr, 0, nullptr};
  object_.u.compactTable = {&bg, &borders, nullptr, nullptr};
  const BoundingBox all = {0, -kSize * kPixel, kSize * kPixel, 0};
  ASSERT_EQ(draw(&all), 0);
  EXPECT_EQ(at(10, 10), 0) << "the fill";
  EXPECT_EQ(at(50, 10), 0xFFFF);
  // The band runs from 36 to 60 down; its thirds are 8 pixels each.
  EXPECT_EQ(at(50, 40), 0) << "the upper line";
  EXPECT_EQ(at(50, 48), 0xFFFF) << "the gap between the lines";
  EXPECT_EQ(at(50, 56), 0) << "the lower line";
  EXPECT_EQ(at(50, 33), 0xFFFF);
}

TEST_F(GridDraw, NothingOutsideTheVisibleAreaIsDrawn) {
  Layout_CompactTable_BackgroundRecord fill = {0xFF000000u, {{0, -32 * kPixel}, {32 * kPixel, -32 * kPixel},
                                                              {32 * kPixel, 0}, {0, 0}}};
  Layout_CompactTable_Background bg = {1, &fill};
  Layout_CompactTable_VerticalBorder line = {0xFF000000u, 48 * kPixel, 0, -64 * kPixel, 8 * kPixel,
                                             static_cast<uint32_t>(CompactTable_LineStyle_Thick) * 16 + CompactTable_SquareEnds};
  Layout_CompactTable_Borders borders = {0, nullptr, 1, &line, 0, nullptr};
  object_.u.compactTable = {&bg, &borders, nullptr, nullptr};
  const BoundingBox elsewhere = {100 * kPixel, -kSize * kPixel, 200 * kPixel, 0};
  ASSERT_EQ(draw(&elsewhere), 0);
  for (uint16_t p : pixels_) ASSERT_EQ(p, 0xFFFF);
  const BoundingBox all = {0, -kSize * kPixel, kSize * kPixel, 0};
  ASSERT_EQ(draw(&all), 0);
  EXPECT_EQ(at(48, 20), 0) << "a thick line is as wide as its record";
  EXPECT_EQ(at(38, 20), 0xFFFF);
}

}  // namespace
