// Chart series on hand-built charts: the division of categories among column series, the columns drawn and
// the label items they leave, where column and bar labels go, and a whole chart drawn by the driver.
#include <gtest/gtest.h>

#include "chart/chart.h"
#include "chart_fixture.h"
#include "compactlayout/chartlayout.h"
#include "edr/chart.h"

namespace {

using ChartSeries = ChartOnPage;

// One value per series makes one category of 2500 units. Two columns at overlap 0 plus a gap of
// 150 percent come to 350 hundredths of a column width, so one hundredth is 2500 / 350 = 7 in
// whole numbers. That gives a column of 700, a spacing of 7 * 150 / 2 = 525 on either side and an
// offset of 7 * 100 = 700 from one series to the next. The 50 units lost in rounding belong to no
// column.
TEST_F(ChartSeries, ColumnUpdateDividesTheCategoryAmongItsSeries) {
  addChartSeries(&chart_->series, 1, {2.0});
  addChartSeries(&chart_->series, 1, {3.0});
  chart_->plotArea->box = {0, 0, 2500, 200000};
  Edr_Chart_Column *c = columns();
  c->gapWidth = 150;
  c->overlap = 0;
  ASSERT_EQ(Layout_Chart_Column_update(&chart_->types[1], state_, chart_), 0);
  EXPECT_EQ(chart_->types[1].stacking, Edr_Chart_Stacking_Separate);
  EXPECT_EQ(c->categoryWidth, 2500);
  EXPECT_EQ(c->columnWidth, 700);
  EXPECT_EQ(c->categorySpacing, 525);
  EXPECT_EQ(c->columnOffset, 700);
  // Full overlap puts every series in one slot.
  c->overlap = 100;
  ASSERT_EQ(Layout_Chart_Column_update(&chart_->types[1], state_, chart_), 0);
  EXPECT_EQ(c->columnOffset, 0);
}

TEST_F(ChartSeries, ColumnUpdateHoldsGapAndOverlapToTheirRanges) {
  addChartSeries(&chart_->series, 1, {2.0, 4.0});
  addChartSeries(&chart_->series, 1, {3.0, 1.0});
  Edr_Chart_Column *c = columns();
  c->gapWidth = -100;
  c->overlap = 100;
  ASSERT_EQ(Layout_Chart_Column_update(&chart_->types[1], state_, chart_), 0);
  // Drawn as gap 0: each column fills its category.
  EXPECT_EQ(c->categorySpacing, 0);
  // A column's width is a whole number of hundredths, so the division comes first and drops the
  // rest: a category of 2550 would give a column of 2500.
  EXPECT_EQ(c->columnWidth, c->categoryWidth / 100 * 100);
  EXPECT_EQ(Layout_Chart_Column_displaySeries(state_, &chart_->series, chart_, 1), 0);
}

TEST_F(ChartSeries, AZeroColumnDrawsNothingAndLeavesNoLabel) {
  addChartSeries(&chart_->series, 1, {1.8, 0.0, 5.0, 3.0});
  labelsOn(0);
  columns();
  ASSERT_EQ(Layout_Chart_Column_update(&chart_->types[1], state_, chart_), 0);
  ASSERT_EQ(Layout_Chart_Column_displaySeries(state_, &chart_->series, chart_, 1), 0);
  EXPECT_EQ(items(0), 3);
  const Edr_Chart_DataLabels_DispItem *second =
      Edr_Chart_DataLabels_DispItemCollection_get(chart_->series.series[0].labels->items, 1);
  // The zero at point 1 leaves no item, so the second item belongs to point 2. An item's index is
  // therefore not its point's index; the point has to be read from the item.
  EXPECT_EQ(second->point, 2);
}

TEST_F(ChartSeries, ColumnAndBarLabelPositions) {
  columns(1);
  columns(3);
  struct Case {
    int32_t type, position;
    double value;
    uint16_t h, v;
    BoundingBox box;
  };
  // The anchor is 200 wide and 300 high. A label outside a column keeps that size and moves by the
  // height, to y -100..200 for a positive value and 500..800 for a negative one; outside a bar it
  // moves by the width, to x 300..500. Labels inside leave the box as it was and differ in
  // alignment alone.
  const BoundingBox anchor{100, 200, 300, 500};
  const Case cases[] = {
      {1, Edr_Chart_LabelPosition_Automatic, 2.0, Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Bottom,
       {100, -100, 300, 200}},
      {1, Edr_Chart_LabelPosition_OutsideEnd, -2.0, Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Top,
       {100, 500, 300, 800}},
      {1, Edr_Chart_LabelPosition_Centre, 2.0, Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Center, anchor},
      {1, Edr_Chart_LabelPosition_InsideEnd, -2.0, Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Bottom,
       anchor},
      {3, Edr_Chart_LabelPosition_InsideEnd, -2.0, Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Center, anchor},
      {3, Edr_Chart_LabelPosition_InsideBase, 2.0, Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Center, anchor},
      {3, Edr_Chart_LabelPosition_OutsideEnd, 2.0, Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Center,
       {300, 200, 500, 500}},
  };
  for (const Case &c : cases) {
    // The call edits the box and the properties in place, so a fresh copy per case keeps one
    // result from becoming the next case's input.
    BoundingBox box = anchor;
    Edr_Chart_TextProperties p = properties();
    ASSERT_EQ(Layout_Chart_Column_placeDataLabelText(&box, &p, c.position, c.type, chart_, c.value), 0);
    EXPECT_EQ(p.textAlign, c.h) << c.type << " " << c.position;
    EXPECT_EQ(p.verticalAlign, c.v) << c.type << " " << c.position;
    EXPECT_EQ(box.x0, c.box.x0);
    EXPECT_EQ(box.y0, c.box.y0);
    EXPECT_EQ(box.x1, c.box.x1);
    EXPECT_EQ(box.y1, c.box.y1);
  }
  // Stacked columns label their centres by default.
  chart_->types[1].word = 1 | Edr_Chart_Flag_Stacked;
  BoundingBox box = anchor;
  Edr_Chart_TextProperties p = properties();
  ASSERT_EQ(Layout_Chart_Column_placeDataLabelText(&box, &p, 0, 1, chart_, 2.0), 0);
  EXPECT_EQ(p.verticalAlign, Edr_Style_PropertyValue_Center);
}

TEST_F(ChartSeries, LineLabelsTakeLeftButForFourPositions) {
  const int32_t positions[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int32_t position : positions) {
    BoundingBox box{};
    Edr_Chart_TextProperties p = properties();
    ASSERT_EQ(Layout_Chart_Line_placeDataLabelText(&box, &p, position, 4, chart_), 0);
    const bool own = position == 2 || position == 3 || position == 6 || position == 9;
    // Comparing two truth values checks both ways: the four positions must give something other
    // than Left, and the other six must give Left.
    EXPECT_EQ(p.textAlign == Edr_Style_PropertyValue_Left, !own) << position;
  }
}

TEST_F(ChartSeries, AChartWithoutSeriesDrawsItsFrameOnly) {
  Edr_Style_Color white{255, 255, 255, 255};
  chart_->background->patterns = static_cast<Edr_Chart_Pattern *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Pattern)));
  chart_->background->patterns->fill = static_cast<Edr_Style_Color *>(Pal_Mem_malloc(sizeof(Edr_Style_Color)));
  *chart_->background->patterns->fill = white;
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  EXPECT_FALSE(objects().empty());
}

TEST_F(ChartSeries, APieWithOneValueDrawsAFullDisc) {
  // The value 4 out of a total of 4 takes the whole turn, so the slice starts and ends in the same
  // direction, and the zeros on either side add slices of no angle.
  addChartSeries(&chart_->series, 6, {0.0, 4.0, 0.0});
  ASSERT_EQ(Layout_Chart_displayChart(state_, chart_), 0);
  EXPECT_FALSE(objects().empty());
}

TEST_F(ChartSeries, ColumnLineAndAreaChartsDrawThroughTheDriver) {
  for (int32_t type : {1, 3, 4, 5, 8, 9, 10, 11}) {
    clear();
    // One chart serves all the types, so the drawn objects are cleared and the series collection
    // is emptied and made ready again first. Without that, series of the previous type would still
    // be there and could satisfy the check below.
    Edr_Chart_SeriesCollection_finalise(&chart_->series);
    Edr_Chart_SeriesCollection_initialise(&chart_->series);
    addChartSeries(&chart_->series, type, {1.8, 3.2, 5.0, 2.4}, {u"A", u"B", u"C", u"D"});
    addChartSeries(&chart_->series, type, {2.8, -1.2, 4.0, 0.4}, {u"A", u"B", u"C", u"D"});
    labelsOn(0);
    // This writes through the labels pointer, so labelsOn has to come before it.
    chart_->series.series[0].labels->show = Edr_Chart_Show_Value;
    EXPECT_EQ(Layout_Chart_displayChart(state_, chart_), 0) << type;
    EXPECT_FALSE(objects().empty()) << type;
  }
}

}  // namespace
