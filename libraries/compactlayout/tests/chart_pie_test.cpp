// Pies, doughnuts, the legend and the driver on hand-built charts, read back from the display list: the
// slices and their labels, the rings and the hole, best-fit labels keeping clear of each other, legend rows
// and columns, the 25-colour palette, and every allocation failing in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "chart_fixture.h"
#include "pal/memfault.h"

namespace {

constexpr int32_t kPie = 6, kDoughnut = 7, kColumn = 1;

Edr_Style_Color *colour(uint8_t r, uint8_t g, uint8_t b) {
  auto *c = static_cast<Edr_Style_Color *>(Pal_Mem_malloc(sizeof(Edr_Style_Color)));
  *c = {r, g, b, 255};
  return c;
}
Edr_Chart_Pattern *filled(uint8_t r, uint8_t g, uint8_t b) {
  auto *p = static_cast<Edr_Chart_Pattern *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Pattern)));
  p->index = -1;
  p->fill = colour(r, g, b);
  return p;
}

class ChartPie : public ChartOnPage {
 protected:
  void TearDown() override {
    Edr_Style_Palette_destroy(palette_);
    ChartOnPage::TearDown();
  }
  // A square plot, so that slices may explode and rings are round.
  void squarePlot() { chart_->plotArea->box = {50000, 0, 350000, 300000}; }
  Edr_Chart_CategoryAxis *pieLabels(uint32_t position, int percent = 1) {
    chart_->categoryAxis = Edr_Chart_CategoryAxis_create();
    Edr_Chart_CategoryAxis *axis = chart_->categoryAxis;
    axis->properties = static_cast<Edr_Chart_TextProperties *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_TextProperties)));
    *axis->properties = properties();
    axis->pieShowPercent = percent;
    axis->piePosition = position;
    return axis;
  }
  std::vector<std::u16string> texts() const {
    std::vector<std::u16string> out;
    for (Edr_Layout_StaticObject *o : ofKind(LayoutObject_Text)) out.push_back(textOf(o));
    return out;
  }
  std::vector<Edr_Layout_StaticObject *> fills() const {
    std::vector<Edr_Layout_StaticObject *> out;
    for (Edr_Layout_StaticObject *o : ofKind(LayoutObject_Path))
      if (o->u.path.attrs->stroked == 0) out.push_back(o);
    return out;
  }
  // The box a path covers, in chart space relative to the chart box.
  static BoundingBox chartSpace(const Edr_Layout_StaticObject *o) {
    BoundingBox b{};
    Wasp_Path_getBoundingBox(nullptr, o->u.path.path, Wasp_Transform_getId(), &b);
    return {b.x0 + o->offsetX, -(b.y1 + o->offsetY), b.x1 + o->offsetX, -(b.y0 + o->offsetY)};
  }
  void name(int32_t series, const char16_t *text) {
    Edr_Chart_Series *s = Edr_Chart_SeriesCollection_getSeries(&chart_->series, series);
    ASSERT_EQ(Edr_Chart_ValuesContainer_setSize(&s->names, 1), 0);
    Edr_Chart_Value v{Edr_Chart_Value_Text, 0, ustrdup(text), 1};
    ASSERT_EQ(Edr_Chart_ValuesContainer_appendValue(&v, &s->names), 0);
  }
  Edr_Chart_Legend *legend(BoundingBox box, int32_t arrangement) {
    chart_->legend = static_cast<Edr_Chart_Legend *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Legend)));
    chart_->legend->arrangement = arrangement;
    chart_->legend->box = box;
    chart_->legend->properties =
        static_cast<Edr_Chart_TextProperties *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_TextProperties)));
    *chart_->legend->properties = properties();
    return chart_->legend;
  }
  // A palette whose entry n is (n, 0, 0).
  Edr_Style_Palette *palette(int32_t count) {
    EXPECT_EQ(Edr_Style_Palette_create(&palette_, count), 0);
    for (int32_t i = 0; i < count; i++) {
      const Edr_Style_Color c{static_cast<uint8_t>(i), 0, 0, 255};
      Edr_Style_Palette_fill(palette_, i, &c);
    }
    chart_->palette = palette_;
    return palette_;
  }
  Edr_Style_Palette *palette_ = nullptr;
};

TEST_F(ChartPie, OneNonZeroValueDrawsAFullDisc) {
  squarePlot();
  addChartSeries(&chart_->series, kPie, {0.0, 4.0, 0.0});
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  const std::vector<Edr_Layout_StaticObject *> slices = fills();
  ASSERT_EQ(slices.size(), 1u) << "zero slices draw nothing";
  const BoundingBox b = chartSpace(slices[0]);
  EXPECT_NEAR(b.x0, 50000, 2);
  EXPECT_NEAR(b.x1, 350000, 2);
  EXPECT_NEAR(b.y0, 0, 2);
  EXPECT_NEAR(b.y1, 300000, 2);
}

TEST_F(ChartPie, NegativeValuesCountByTheirMagnitude) {
  squarePlot();
  addChartSeries(&chart_->series, kPie, {1.0, 2.0});
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  std::vector<BoundingBox> positive;
  for (Edr_Layout_StaticObject *o : fills()) positive.push_back(chartSpace(o));
  clear();
  chart_->series.series[0].values.entries[0].number = -1.0;
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  std::vector<BoundingBox> negative;
  for (Edr_Layout_StaticObject *o : fills()) negative.push_back(chartSpace(o));
  ASSERT_EQ(positive.size(), 2u);
  ASSERT_EQ(negative.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(negative[i].x0, positive[i].x0);
    EXPECT_EQ(negative[i].y0, positive[i].y0);
    EXPECT_EQ(negative[i].x1, positive[i].x1);
    EXPECT_EQ(negative[i].y1, positive[i].y1);
  }
}

TEST_F(ChartPie, PercentagesAreWholeOrToATenthByEachValue) {
  struct Case {
    std::vector<double> values;
    std::vector<std::u16string> labels;
  } cases[] = {
      {{1.0, 2.0}, {u"33%", u"66%"}},
      {{1.5, 3.0}, {u"33.3%", u"66%"}},
      {{1.0, 1.0, 2.0}, {u"25%", u"25%", u"50%"}},
  };
  for (const Case &c : cases) {
    clear();
    Edr_Chart_SeriesCollection_finalise(&chart_->series);
    Edr_Chart_SeriesCollection_initialise(&chart_->series);
    Edr_Chart_CategoryAxis_destroy(chart_->categoryAxis);
    addChartSeries(&chart_->series, kPie, c.values, {u"a", u"b", u"c"});
    pieLabels(Edr_Chart_Axis_PieCentre);
    ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
    EXPECT_EQ(texts(), c.labels);
  }
  // The value itself, to a tenth, with the category name before it.
  clear();
  chart_->categoryAxis->pieShowPercent = 0;
  chart_->categoryAxis->pieShowValue = 1;
  chart_->categoryAxis->pieShowCategory = 1;
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"a", u"1.0", u"b", u"1.0", u"c", u"2.0"}));
}

TEST_F(ChartPie, ADoughnutsOuterRingIsItsLastSeriesAroundAHoleInTheBackgroundColour) {
  squarePlot();
  chart_->background->patterns = filled(250, 240, 230);
  addChartSeries(&chart_->series, kDoughnut, {1.0, 1.0});
  addChartSeries(&chart_->series, kDoughnut, {1.0, 1.0});
  chart_->series.series[0].seriesPatterns = filled(10, 0, 0);
  chart_->series.series[1].seriesPatterns = filled(20, 0, 0);
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  std::vector<Edr_Layout_StaticObject *> f = fills();
  // The chart background and the plot in its colour come first.
  f.erase(f.begin(), f.begin() + 2);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0]->u.path.fill.value.colour.r, 20) << "the outer ring first";
  EXPECT_EQ(f[1]->u.path.fill.value.colour.r, 20);
  EXPECT_EQ(f[2]->u.path.fill.value.colour.r, 10);
  EXPECT_EQ(f[3]->u.path.fill.value.colour.r, 10);
  const BoundingBox outer = chartSpace(f[0]), inner = chartSpace(f[2]);
  EXPECT_NEAR(outer.y0, 0, 2);
  EXPECT_NEAR(inner.y0, 300000 / 8, 2) << "each ring a quarter of the plot over the series count";
  const Edr_Layout_StaticObject *hole = f[4];
  EXPECT_EQ(hole->u.path.fill.value.colour.r, 250);
  const BoundingBox h = chartSpace(hole);
  EXPECT_NEAR(h.x1 - h.x0, 150000, 4) << "half the plot";
  EXPECT_NEAR(h.x0, 50000 + 75000, 2);
  EXPECT_EQ(chart_->plotArea->box.x0, 50000 + 75000) << "the plot box is the hole from then on";
}

// Best fit sets the labels beside the pie; each keeps clear of the one before it: a quarter of its width
// sideways near the top and bottom, half a line up or down at the sides.
TEST_F(ChartPie, BestFitLabelsKeepClearOfTheLabelBefore) {
  chart_->background->box = {0, 0, 800000, 600000};
  chart_->plotArea->box = {250000, 200000, 450000, 400000};
  // Forty-eight thin slices from 12 o'clock clockwise to 6, their labels closer than their sizes.
  constexpr int kThin = 48;
  std::vector<double> values(kThin, 1.0);
  values.push_back(kThin);
  addChartSeries(&chart_->series, kPie, values);
  pieLabels(Edr_Chart_Axis_PieBestFit);
  chart_->categoryAxis->pieShowPercent = 0;
  chart_->categoryAxis->pieShowValue = 1;
  chart_->series.series[0].category = static_cast<Edr_Chart_Category *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Category)));
  Edr_Chart_ValuesContainer_initialise(&chart_->series.series[0].category->labels);
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  std::vector<Edr_Layout_StaticObject *> labels = ofKind(LayoutObject_Text);
  ASSERT_EQ(labels.size(), values.size());
  int sideways = 0, down = 0;
  const int32_t line = properties().fontSize;
  for (int i = 1; i < kThin; i++) {
    const BoundingBox a = pageBox(labels[i - 1]), b = pageBox(labels[i]);
    // Labels held inside the chart box may overlap.
    if (b.x1 >= 800000 - 2 || b.y0 <= -600000 + line) continue;
    const int32_t width = b.x1 - b.x0;
    // A slice of 3.75 degrees turns the label angle by whole degrees: 1 to its middle, 2 past its end.
    const int32_t angle = 180 - 1 - 3 * i;
    SCOPED_TRACE(angle);
    if (angle >= 135) {
      EXPECT_GE(b.x0, a.x1 + width / 4 - 2) << i;
      sideways++;
    } else if (angle >= 45) {
      EXPECT_LE(b.y1, a.y0 - line / 2 + line / 8) << i;
      down++;
    }
  }
  EXPECT_GT(sideways, 2);
  EXPECT_GT(down, 2);
}

TEST_F(ChartPie, AWideLegendOfFourShortNamesIsOneCentredRow) {
  for (const char16_t *n : {u"a", u"b", u"c", u"d"}) {
    addChartSeries(&chart_->series, kColumn, {1.0, 2.0});
    name(chart_->series.count - 1, n);
  }
  // 300000 by 100000.
  legend({50000, 200000, 350000, 300000}, Edr_Chart_Legend_Row);
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  std::vector<Edr_Layout_StaticObject *> names;
  for (Edr_Layout_StaticObject *o : ofKind(LayoutObject_Text)) {
    const std::u16string t = textOf(o);
    if (t == u"a" || t == u"b" || t == u"c" || t == u"d") names.push_back(o);
  }
  ASSERT_EQ(names.size(), 4u);
  for (size_t i = 1; i < names.size(); i++) {
    EXPECT_EQ(pageBox(names[i]).y0, pageBox(names[0]).y0) << "one row";
    EXPECT_GT(pageBox(names[i]).x0, pageBox(names[i - 1]).x1);
  }
  // Centred: the row leaves about as much room on the left as on the right.
  const int32_t left = pageBox(names[0]).x0 - 50000, right = 350000 - pageBox(names[3]).x1;
  EXPECT_GT(left, 300000 / 5);
  EXPECT_GT(right, 300000 / 5);
  // Vertically in the middle of the legend.
  const int32_t middle = -(pageBox(names[0]).y0 + pageBox(names[0]).y1) / 2;
  EXPECT_NEAR(middle, 250000, 10000);
}

TEST_F(ChartPie, LegendEntriesPastItsBottomAreDropped) {
  const char16_t *all[] = {u"one", u"two", u"three", u"four", u"five", u"six", u"seven", u"eight"};
  for (const char16_t *n : all) {
    addChartSeries(&chart_->series, kColumn, {1.0});
    name(chart_->series.count - 1, n);
  }
  legend({300000, 100000, 400000, 160000}, Edr_Chart_Legend_Column);
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  std::vector<std::u16string> shown;
  for (Edr_Layout_StaticObject *o : ofKind(LayoutObject_Text)) {
    shown.push_back(textOf(o));
    EXPECT_LE(-pageBox(o).y0, 160000 + properties().fontSize) << "inside the legend";
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), 8u);
  for (size_t i = 0; i < shown.size(); i++) EXPECT_EQ(shown[i], all[i]) << "the first ones, in order";
}

// Automatic colours are palette entry (index + 16) modulo the count: a 25-colour palette counts as 12 in
// a column chart, so that its colours repeat every 12 points, and as 25 in a pie.
TEST_F(ChartPie, ATwentyFiveColourPaletteRepeatsEveryTwelveInAColumnChartAndEveryTwentyFiveInAPie) {
  Edr_Style_Palette *p = palette(25);
  chart_->palette = p;
  addChartSeries(&chart_->series, kColumn, {1.0});
  for (int32_t i = 1; i < 14; i++) addChartSeries(&chart_->series, kColumn, {1.0});
  ASSERT_EQ(Layout_Chart_displayCaptured(state_, chart_, p), 0);
  EXPECT_EQ(p->count, 25) << "given back";
  std::vector<int> columns;
  // The columns, all of one height.
  for (Edr_Layout_StaticObject *o : fills())
    if (chartSpace(o).y0 == 60000) columns.push_back(o->u.path.fill.value.colour.r);
  ASSERT_EQ(columns.size(), 14u);
  for (size_t i = 0; i < columns.size(); i++) EXPECT_EQ(columns[i], static_cast<int>((i + 16) % 12)) << i;

  clear();
  Edr_Chart_SeriesCollection_finalise(&chart_->series);
  Edr_Chart_SeriesCollection_initialise(&chart_->series);
  squarePlot();
  addChartSeries(&chart_->series, kPie, std::vector<double>(14, 1.0));
  ASSERT_EQ(Layout_Chart_displayCaptured(state_, chart_, p), 0);
  std::vector<int> slices;
  for (Edr_Layout_StaticObject *o : fills()) slices.push_back(o->u.path.fill.value.colour.r);
  ASSERT_EQ(slices.size(), 14u);
  for (size_t i = 0; i < slices.size(); i++) EXPECT_EQ(slices[i], static_cast<int>((i + 16) % 25)) << i;
}

// A chart of every kind of part, drawn with each of its allocations failing in turn: the driver answers 1
// and leaves nothing behind once the chart and its drawing are gone.
class ChartDriverMemFault : public ChartDraw {
 protected:
  Edr_Chart *build(int32_t type) {
    auto *c = static_cast<Edr_Chart *>(Pal_Mem_calloc(1, sizeof(Edr_Chart)));
    c->background = static_cast<Edr_Chart_Background *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Background)));
    c->plotArea = static_cast<Edr_Chart_PlotArea *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_PlotArea)));
    c->background->box = {0, 0, 400000, 300000};
    c->background->patterns = filled(255, 255, 255);
    c->plotArea->box = {50000, 20000, 350000, 260000};
    c->plotArea->patterns = filled(240, 240, 240);
    c->labelLimit = Edr_Chart_DefaultLabelLimit;
    Edr_Chart_SeriesCollection_initialise(&c->series);
    addChartSeries(&c->series, type, {1.8, 3.2, 5.0, 2.4}, {u"A", u"B", u"C", u"D"});
    addChartSeries(&c->series, type, {2.8, 1.2, 4.0, 0.4}, {u"A", u"B", u"C", u"D"});
    for (int32_t s = 0; s < 2; s++) {
      Edr_Chart_Series *one = &c->series.series[s];
      EXPECT_EQ(Edr_Chart_ValuesContainer_setSize(&one->names, 1), 0);
      Edr_Chart_Value v{Edr_Chart_Value_Text, 0, ustrdup(s == 0 ? u"first" : u"second"), 1};
      EXPECT_EQ(Edr_Chart_ValuesContainer_appendValue(&v, &one->names), 0);
      EXPECT_EQ(Edr_Chart_DataLabels_create(&one->labels), 0);
      one->labels->show = Edr_Chart_Show_Value;
    }
    c->categoryAxis = Edr_Chart_CategoryAxis_create();
    c->categoryAxis->properties =
        static_cast<Edr_Chart_TextProperties *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_TextProperties)));
    *c->categoryAxis->properties = properties();
    c->categoryAxis->labelsShown = 1;
    c->categoryAxis->pieShowCategory = c->categoryAxis->pieShowPercent = 1;
    c->categoryAxis->piePosition = Edr_Chart_Axis_PieBestFit;
    c->legend = static_cast<Edr_Chart_Legend *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Legend)));
    c->legend->box = {360000, 50000, 395000, 250000};
    c->legend->properties = static_cast<Edr_Chart_TextProperties *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_TextProperties)));
    *c->legend->properties = properties();
    return c;
  }
  // Drops what was drawn with the layers that clips left in the list.
  void fresh() {
    clear();
    Edr_Layout_List_destroy(list_);
    list_ = Edr_Layout_List_create();
    ASSERT_NE(list_, nullptr);
    state_->list = list_;
  }
};

TEST_F(ChartDriverMemFault, EveryAllocationFailingInTurnAnswersOneAndLeaksNothing) {
  for (int32_t type : {kColumn, 4, 5, kPie, kDoughnut}) {
    // Once unarmed, for the fonts and caches that stay open.
    Edr_Chart *warm = build(type);
    ASSERT_EQ(Layout_Chart_displayCaptured(state_, warm, nullptr), 0);
    Edr_Chart_destroy(warm);
    fresh();
    uint64_t n = 1, failed = 0;
    for (;; n++) {
      const uint64_t before = Pal_MemFault_liveBytes();
      Edr_Chart *chart = build(type);
      Pal_MemFault_arm(n);
      const long err = Layout_Chart_displayCaptured(state_, chart, nullptr);
      const uint64_t asked = Pal_MemFault_disarm();
      Edr_Chart_destroy(chart);
      fresh();
      EXPECT_EQ(Pal_MemFault_liveBytes(), before) << "type " << type << ", allocation " << n;
      if (asked < n) {
        EXPECT_EQ(err, 0) << type;
        break;
      }
      // A label that cannot be formatted while the axes are sized is left out without an error.
      EXPECT_TRUE(err == 0 || err == 1) << "type " << type << ", allocation " << n << ": " << err;
      if (err == 1) failed++;
    }
    EXPECT_GT(failed, 0u) << type;
    std::printf("chart type %d: %llu allocations failed in turn, %llu answered 1\n", type,
                static_cast<unsigned long long>(n - 1), static_cast<unsigned long long>(failed));
  }
}

}  // namespace
