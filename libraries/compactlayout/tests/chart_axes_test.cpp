// Chart axes drawn on hand-built charts and read back from the display list: pending axes draw nothing,
// category lines too close together are thinned, value labels move to the other side with reversed
// categories, radar labels sit around the web, a column chart gets its value and category labels, and every
// allocation failing in turn leaks nothing and answers 1 unless only a label was lost.
#include <cmath>
#include <string>
#include <vector>

#include "chart/axes.h"
#include "chart/series.h"
#include "chart_fixture.h"
#include "compactlayout/chartlayout.h"
#include "pal/mem.h"
#include "pal/memfault.h"
#include "pal/ustr.h"
#include "ssheet/ssheet.h"

namespace {

constexpr int32_t kInch = 65536;
const BoundingBox kChart{0, 0, 6 * kInch, 4 * kInch};
const BoundingBox kPlot{kInch, kInch / 2, 5 * kInch, 3 * kInch};
constexpr Edr_Style_Color kGrey{128, 128, 128, 255};

class ChartAxes : public ChartDraw {
 protected:
  void SetUp() override {
    ChartDraw::SetUp();
    ASSERT_EQ(SSheet_initialise(ctx_), 0);
    Edr_Chart_SeriesCollection_initialise(&series_);
  }
  void TearDown() override {
    Edr_Chart_SeriesCollection_finalise(&series_);
    Edr_Chart_ValueAxis_destroy(value_);
    Edr_Chart_CategoryAxis_destroy(category_);
    SSheet_finalise(ctx_);
    ChartDraw::TearDown();
  }

  void addSeries(int32_t type, const std::vector<double> &values, const std::vector<const char16_t *> &categories) {
    addChartSeries(&series_, type, values, categories);
    types_[type].word = type;
  }
  // Axes as the importers leave them: ticks and labels shown, a grid line pattern on each.
  void makeAxes() {
    value_ = Edr_Chart_ValueAxis_create();
    category_ = Edr_Chart_CategoryAxis_create();
    value_->tickMarks = value_->labelsShown = 1;
    category_->tickMarks = category_->labelsShown = 1;
    value_->patterns = Edr_Chart_Pattern_default(0, nullptr);
    value_->patterns->index = 1;
    value_->patterns->stroke->r = 128;
    category_->patterns = Edr_Chart_Pattern_default(0, nullptr);
    category_->patterns->index = 1;
  }
  long update() {
    return Layout_Chart_Axis_update(&value_, &category_, &series_, types_, &kChart, &kPlot, 32768, state_);
  }
  long drawAll(int32_t leadingType) {
    long err = Layout_Chart_Axis_displayGridLines(state_, value_, category_, &kChart, &kPlot, 0, leadingType);
    if (err == 0) err = Layout_Chart_Axis_displayLines(state_, value_, category_, &kChart, &kPlot, leadingType);
    if (err == 0) err = Layout_Chart_Axis_displayLabels(state_, value_, category_, &series_, 32768, &kChart, &kPlot);
    return err;
  }
  std::vector<std::u16string> texts() const {
    std::vector<std::u16string> out;
    for (Edr_Layout_StaticObject *o : ofKind(LayoutObject_Text)) out.push_back(textOf(o));
    return out;
  }
  const Edr_Layout_StaticObject *textObject(const std::u16string &text) const {
    for (Edr_Layout_StaticObject *o : ofKind(LayoutObject_Text))
      if (textOf(o) == text) return o;
    return nullptr;
  }

  Edr_Chart_SeriesCollection series_{};
  Edr_Chart_TypeSettings types_[Edr_Chart_TypeCount] = {};
  Edr_Chart_ValueAxis *value_ = nullptr;
  Edr_Chart_CategoryAxis *category_ = nullptr;
};

TEST_F(ChartAxes, AColumnChartGetsItsValueAndCategoryLabels) {
  addSeries(1, {1.8, 3.2, 4.1, 5.0}, {u"North", u"South", u"East", u"West"});
  makeAxes();
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(drawAll(1), 0);
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"North", u"South", u"East",
                                                  u"West"}));
  // Value labels right-aligned left of the plot, 1.5 ticks out, bottom to top.
  const Edr_Layout_StaticObject *zero = textObject(u"0"), *six = textObject(u"6");
  ASSERT_NE(zero, nullptr);
  EXPECT_NEAR(pageBox(zero).x1, kPlot.x0 - value_->tickLength * 3 / 2, kInch / 50);
  EXPECT_GT(pageBox(six).y0, pageBox(zero).y0);
  // Category labels centred under their categories, left to right.
  const Edr_Layout_StaticObject *north = textObject(u"North"), *west = textObject(u"West");
  const BoundingBox n = pageBox(north), w = pageBox(west);
  EXPECT_NEAR((n.x0 + n.x1) / 2, kPlot.x0 + category_->categoryWidth / 2, kInch / 50);
  EXPECT_NEAR((w.x0 + w.x1) / 2, kPlot.x0 + category_->categoryWidth * 7 / 2, kInch / 50);
  EXPECT_LT(n.y1, -kPlot.y1) << "below the plot";
  // Grid: six value lines above the axis and three category boundaries; the axes with their ticks.
  size_t grey = 0;
  for (Edr_Layout_StaticObject *o : ofKind(LayoutObject_Path))
    if (o->u.path.fill.value.colour.r == 128) grey++;
  EXPECT_EQ(grey, 6u);
}

TEST_F(ChartAxes, PendingAxesDrawNothing) {
  addSeries(1, {1, 2}, {u"a", u"b"});
  makeAxes();
  ASSERT_EQ(drawAll(1), 0);
  EXPECT_TRUE(objects().empty());
  ASSERT_EQ(drawAll(10), 0);
  EXPECT_TRUE(objects().empty()) << "nor radar axes";
  EXPECT_EQ(Layout_Chart_Axis_displayLines(nullptr, value_, category_, &kChart, &kPlot, 1), 16);
  EXPECT_EQ(Layout_Chart_Axis_displayGridLines(state_, value_, category_, nullptr, &kPlot, 0, 1), 16);
}

TEST_F(ChartAxes, CategoryLinesTooCloseTogetherAreThinned) {
  makeAxes();
  value_->pending = 0;
  category_->pending = 0;
  category_->pointCount = 4 * kInch / 1000;
  category_->categoryWidth = 1000;
  Edr_Chart_Pattern_destroy(value_->patterns);
  value_->patterns = nullptr;
  ASSERT_EQ(Layout_Chart_Axis_displayGridLines(state_, value_, category_, &kChart, &kPlot, 0, 1), 0);
  std::vector<Edr_Layout_StaticObject *> lines = ofKind(LayoutObject_Path);
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines.size(), static_cast<size_t>(4 * kInch / 1000));
  for (size_t i = 1; i < lines.size(); i++) EXPECT_GE(pageBox(lines[i]).x0 - pageBox(lines[i - 1]).x0, 2688) << i;
}

TEST_F(ChartAxes, ReversedCategoriesPutTheValueLabelsRightOfThePlot) {
  addSeries(1, {1.8, 3.2, 4.1, 5.0}, {u"North", u"South", u"East", u"West"});
  makeAxes();
  category_->reversed = 1;
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(value_->properties->textAlign, Edr_Style_PropertyValue_Left);
  ASSERT_EQ(Layout_Chart_Axis_displayLabels(state_, value_, category_, &series_, 32768, &kChart, &kPlot), 0);
  const Edr_Layout_StaticObject *zero = textObject(u"0");
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->offsetX, kPlot.x1 + value_->tickLength * 3 / 2) << "left-aligned 1.5 ticks out";
  // The categories run right to left.
  EXPECT_GT(pageBox(textObject(u"North")).x0, pageBox(textObject(u"West")).x0);
}

TEST_F(ChartAxes, ARadarLabelAtTwelveOClockIsCentredAboveTheRim) {
  addSeries(10, {1, 2, 3, 4}, {u"Up", u"Right", u"Down", u"Left"});
  makeAxes();
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(Layout_Chart_Axis_displayLabels(state_, value_, category_, &series_, 32768, &kChart, &kPlot), 0);
  const Edr_Layout_StaticObject *up = textObject(u"Up");
  ASSERT_NE(up, nullptr);
  const int32_t cx = (kPlot.x0 + kPlot.x1) / 2, cy = (kPlot.y0 + kPlot.y1) / 2, ry = cy - kPlot.y0;
  const BoundingBox box = pageBox(up);
  EXPECT_NEAR((box.x0 + box.x1) / 2, cx, kInch / 100) << "centred";
  EXPECT_EQ(up->offsetY, -(cy - ry - value_->tickLength)) << "its baseline a tick above the rim";
  // The right-hand label starts a tick right of the rim, centred on it vertically.
  const Edr_Layout_StaticObject *right = textObject(u"Right");
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->offsetX, kPlot.x1 + value_->tickLength);
  // The web: rings of four lines each, and four spokes.
  clear();
  ASSERT_EQ(Layout_Chart_Axis_displayGridLines(state_, value_, category_, &kChart, &kPlot, 0, 10), 0);
  EXPECT_EQ(objects().size(), static_cast<size_t>(4 * value_->stepCount));
  clear();
  ASSERT_EQ(Layout_Chart_Axis_displayLines(state_, value_, category_, &kChart, &kPlot, 10), 0);
  EXPECT_EQ(objects().size(), 4u);
}

TEST_F(ChartAxes, EveryAllocationFailingAnswersOneAndLeaksNothing) {
  addSeries(1, {1.8, 3.2, 4.1, 5.0}, {u"North", u"South", u"East", u"West"});
  // Once through, so that the fonts and the text attributes the labels use are open.
  makeAxes();
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(drawAll(1), 0);
  uint64_t n = 1, failed = 0;
  // Nothing drawn and the axes as the importers leave them.
  auto fresh = [&] {
    clear();
    Edr_Chart_ValueAxis_destroy(value_);
    Edr_Chart_CategoryAxis_destroy(category_);
    value_ = nullptr;
    category_ = nullptr;
    makeAxes();
  };
  for (;; n++) {
    fresh();
    const uint64_t before = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    long err = update();
    if (err == 0) err = drawAll(1);
    const uint64_t asked = Pal_MemFault_disarm();
    fresh();
    // The axes made afresh hold what they held before.
    const uint64_t after = Pal_MemFault_liveBytes();
    EXPECT_EQ(after, before) << "allocation " << n;
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    // A label that cannot be formatted while the labels are sized leaves them at size 0, and one that cannot
    // be made while they are drawn is not drawn: both go on without an error.
    EXPECT_TRUE(err == 0 || err == 1) << "allocation " << n << ": " << err;
    if (err == 1) failed++;
  }
  EXPECT_GT(failed, 0u);
  std::printf("chart axes: %llu allocations failed in turn, %llu answered 1\n", static_cast<unsigned long long>(n - 1),
              static_cast<unsigned long long>(failed));
}

// Boxes at the ends of the integer range, as a hostile file may give them, keep every sum in range.
TEST_F(ChartAxes, BoxesAtTheLimitsOfTheRangeDrawWithoutOverflow) {
  addSeries(1, {1, 5}, {u"a", u"b"});
  makeAxes();
  const BoundingBox chart{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  const BoundingBox plot{INT32_MIN + 1, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX - 1};
  EXPECT_EQ(Layout_Chart_Axis_update(&value_, &category_, &series_, types_, &chart, &plot, 32768, state_), 0);
  EXPECT_EQ(Layout_Chart_Axis_displayGridLines(state_, value_, category_, &chart, &plot, INT32_MAX, 1), 0);
  EXPECT_EQ(Layout_Chart_Axis_displayLines(state_, value_, category_, &chart, &plot, 1), 0);
  EXPECT_EQ(Layout_Chart_Axis_displayLabels(state_, value_, category_, &series_, 32768, &chart, &plot), 0);
  const Edr_Style_Color red{255, 0, 0, 255};
  EXPECT_EQ(Layout_Chart_displayBox3dRelative(state_, &plot, &chart, INT32_MAX, 0, &red, nullptr, &red, 1, 1), 0);
  EXPECT_EQ(Layout_Chart_displayPieSliceRelative(state_, &plot, &chart, 0, 90, &red, nullptr, &red, 50, -1, nullptr,
                                                 nullptr),
            0);
}

}  // namespace
