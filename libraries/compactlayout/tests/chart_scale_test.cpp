// Value axes scaled over hand-built series: automatic bounds with headroom and rounding, equal, inverted and
// fixed bounds, percent-stacked charts without headroom, index axes over text categories, the positions of
// the steps and their labels, and the sizes the labels get.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "chart/axes.h"
#include "chart/series.h"
#include "chart_fixture.h"
#include "compactlayout/chartlayout.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/ssheet.h"

namespace {

constexpr int32_t kInch = 65536;
// The plot is 4 inches wide and 3.5 high. The sides differ so that an axis scaled along the wrong
// one gives a wrong position.
const BoundingBox kPlot{kInch, kInch / 2, 5 * kInch, 4 * kInch};

// A collection of series of one chart type, each of the values.
class Series {
 public:
  // The collection is set up and released with this object, so a test that stops early at a failed
  // assertion still frees its series.
  Series() { Edr_Chart_SeriesCollection_initialise(&collection_); }
  ~Series() { Edr_Chart_SeriesCollection_finalise(&collection_); }
  // Returning the object lets calls be chained. Without categories the list is empty.
  Series &add(int32_t type, const std::vector<double> &values, const std::vector<const char16_t *> &categories = {}) {
    addChartSeries(&collection_, type, values, categories);
    return *this;
  }
  // The pointer stays valid only as long as this object, which keeps the ownership.
  Edr_Chart_SeriesCollection *get() { return &collection_; }

 private:
  Edr_Chart_SeriesCollection collection_;
};

struct Scaled {
  double minimum, maximum, unit;
  int32_t steps;
};

// Scales an axis the caller made and copies out the results. The update takes the address of a
// pointer because it can also create an axis, so a local slot is passed and the caller still owns
// and destroys its own. The status is checked with EXPECT because ASSERT cannot be used in a
// function that returns a value.
Scaled scale(Series &series, Edr_Chart_TypeSettings *types, Edr_Chart_ValueAxis *axis, int horizontalX = 0) {
  Edr_Chart_ValueAxis *slot = axis;
  EXPECT_EQ(Layout_Chart_Axis_updateValueAxis(&slot, series.get(), types, &kPlot, horizontalX), 0);
  return Scaled{slot->minimum, slot->maximum, slot->majorUnit, slot->stepCount};
}

TEST(ChartScale, UnitsForSpans) {
  // Each unit is 1, 2 or 5 times a power of ten and divides its span into six to ten steps: 7 / 1
  // = 7, 15 / 2 = 7.5, 30 / 5 = 6 and 100 / 10 = 10.
  const std::pair<double, double> cases[] = {{7, 1},   {15, 2},  {30, 5},   {60, 10},      {150, 20},
                                             {3, 0.5}, {1, 0.1}, {100, 10}, {0.02, 0.002}, {1e6, 1e5}};
  for (const auto &[span, unit] : cases) EXPECT_DOUBLE_EQ(Layout_Chart_unitForSpan(span), unit) << span;
  // A span of zero or less has no unit; 0 stands for that, so a caller must not divide by the
  // result unchecked.
  EXPECT_EQ(Layout_Chart_unitForSpan(0), 0);
  EXPECT_EQ(Layout_Chart_unitForSpan(-5), 0);
}

TEST(ChartScale, ValueAxesOverTheirSeries) {
  struct Case {
    const char *name;
    std::vector<std::vector<double>> values;
    int32_t word;               // of the column type
    double fixedMin, fixedMax;  // NaN for automatic
    Scaled expected;
  };
  // NaN marks an automatic bound because every ordinary number, 0 included, can be a fixed one.
  const double kAuto = std::nan("");
  // Automatic bounds take in 0 and are rounded outward to whole units after the headroom. For 3 to
  // 17 the top becomes 18, nine steps of 2. For -4 to 7 the bottom goes to -6 although -4 is
  // itself a multiple of 2, because the headroom reaches past it. From a fixed 5 the steps are 7,
  // 9 and so on, and the headroom carries the top past 17 to 19. Inverted bounds 10 and 5 still
  // get the unit of a span of 5, but no steps.
  const Case cases[] = {
      {"all zeros", {{0, 0, 0}}, 1, kAuto, kAuto, {0, 1, 0.1, 10}},
      {"3 to 17", {{3, 17, 9}}, 1, kAuto, kAuto, {0, 18, 2, 9}},
      {"-4 to 7", {{-4, 7}}, 1, kAuto, kAuto, {-6, 8, 2, 7}},
      {"all negative", {{-3, -17}}, 1, kAuto, kAuto, {-18, 0, 2, 9}},
      // Percent-stacked values are fractions of their point's total: no headroom above the whole.
      {"percent-stacked", {{1, 3}, {3, 1}}, 0x1101, kAuto, kAuto, {0, 1, 0.1, 10}},
      {"stacked with headroom", {{1, 3}, {3, 1}}, 0x0101, kAuto, kAuto, {0, 4.5, 0.5, 9}},
      // The span above a fixed minimum gets the headroom; the maximum is rounded from the minimum.
      {"fixed minimum", {{3, 17}}, 1, 5, kAuto, {5, 19, 2, 7}},
      {"fixed bounds", {{3, 17}}, 1, 0, 100, {0, 100, 10, 10}},
      {"fixed bounds the wrong way round", {{3, 17}}, 1, 10, 5, {10, 5, 0.5, 0}},
      // Fixed bounds are kept as they are: an empty span has no unit and no steps.
      {"equal fixed bounds", {{3, 17}}, 1, 4, 4, {4, 4, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Series series;
    for (const auto &v : c.values) series.add(1, v);
    // The settings are indexed by chart type. The series are added with type 1, so only entry 1
    // matters and the others stay zero.
    Edr_Chart_TypeSettings types[Edr_Chart_TypeCount] = {};
    types[1].word = c.word;
    types[1].stacking = Edr_Chart_Stacking_Separate;
    Edr_Chart_ValueAxis *axis = Edr_Chart_ValueAxis_create();
    // A new axis has automatic bounds, so a fixed one needs its flag cleared as well as its value
    // set. isnan is required because NaN does not compare equal even to itself.
    if (!std::isnan(c.fixedMin)) {
      axis->autoMinimum = 0;
      axis->minimum = c.fixedMin;
    }
    if (!std::isnan(c.fixedMax)) {
      axis->autoMaximum = 0;
      axis->maximum = c.fixedMax;
    }
    const Scaled got = scale(series, types, axis);
    EXPECT_DOUBLE_EQ(got.minimum, c.expected.minimum);
    EXPECT_DOUBLE_EQ(got.maximum, c.expected.maximum);
    EXPECT_DOUBLE_EQ(got.unit, c.expected.unit);
    EXPECT_EQ(got.steps, c.expected.steps);
    if (c.expected.unit > 0) {
      EXPECT_GT(got.unit, 0) << "a span gives a positive unit, whichever way round";
    }
    EXPECT_EQ(axis->pending, 1) << "only the whole update clears it";
    Edr_Chart_ValueAxis_destroy(axis);
  }
}

TEST(ChartScale, CrossingAndStepPositions) {
  Series series;
  series.add(1, {-4, 7});
  // An empty slot makes the update create the axis, which then belongs to the test and is
  // destroyed below.
  Edr_Chart_ValueAxis *axis = nullptr;
  ASSERT_EQ(Layout_Chart_Axis_updateValueAxis(&axis, series.get(), nullptr, &kPlot, 0), 0);
  ASSERT_NE(axis, nullptr) << "made when the slot is empty";
  // -6 to 8 over the plot's 3.5 inches: 0 lies 6/14 of the way up from the bottom.
  EXPECT_EQ(axis->crossing, kPlot.y1 - static_cast<int32_t>(3.5 * kInch * 6 / 14));
  double value = 0;
  int32_t position = 0;
  Layout_Chart_getValueAxisStepPosition(axis, 0, &kPlot, &value, &position, 0);
  EXPECT_EQ(value, -6);
  EXPECT_EQ(position, kPlot.y1);
  // Step 7 is -6 + 7 * 2 = 8, the top of the scale. Positions run down the page, so it falls on y0
  // and step 0 on y1.
  Layout_Chart_getValueAxisStepPosition(axis, 7, &kPlot, &value, &position, 0);
  EXPECT_EQ(value, 8);
  EXPECT_EQ(position, kPlot.y0);
  // Reversing swaps the ends: the first step of a horizontal axis moves from the left edge to the
  // right.
  axis->reversed = 1;
  Layout_Chart_getValueAxisStepPosition(axis, 0, &kPlot, &value, &position, 1);
  EXPECT_EQ(position, kPlot.x1) << "reversed and horizontal";
  Edr_Chart_ValueAxis_destroy(axis);

  // The space for one unit is the length over the range, 100 / 10 = 10. An empty length or an
  // empty range gives 0, the latter without dividing by zero.
  EXPECT_EQ(Layout_Chart_XY_calculateRangeSpace(0, 100, 1, 0, 10), 10);
  EXPECT_EQ(Layout_Chart_XY_calculateRangeSpace(5, 5, 1, 0, 10), 0);
  EXPECT_EQ(Layout_Chart_XY_calculateRangeSpace(0, 100, 1, 3, 3), 0);
  // A value beyond the range is carried on past the end: 15 of 10 lies at 150 of 100. Only the
  // cropped variant below holds it at 100 or 0.
  EXPECT_EQ(Layout_Chart_XY_calculateRelativePosition(0, 100, 0, 15, 0, 10), 150);
  // Reversed, the position is measured from the far end: 100 - 25 = 75.
  EXPECT_EQ(Layout_Chart_XY_calculateRelativePosition(0, 100, 1, 2.5, 0, 10), 75);
  EXPECT_EQ(Layout_Chart_XY_calculateRelativePositionCropped(0, 100, 0, 15, 0, 10), 100);
  EXPECT_EQ(Layout_Chart_XY_calculateRelativePositionCropped(0, 100, 0, -15, 0, 10), 0);
}

TEST(ChartScale, AnIndexAxisOverTextCategoriesCountsThemFromOne) {
  Series series;
  series.add(8, {4, 5, 6}, {u"North", u"South", u"East"});
  Edr_Chart_ValueAxis *x = nullptr;
  // The last argument asks for a horizontal x axis, which is scaled over the category numbers and
  // not over the values 4 to 6.
  ASSERT_EQ(Layout_Chart_Axis_updateValueAxis(&x, series.get(), nullptr, &kPlot, 1), 0);
  // The categories count 1 to 3; the automatic minimum starts at 0 and the maximum keeps the headroom's
  // rounding, the unit is a whole category.
  EXPECT_EQ(x->minimum, 0);
  // The top is not a multiple of the unit: the headroom above 3 is rounded up in halves, and the
  // unit is raised to 1 only for the steps.
  EXPECT_EQ(x->maximum, 3.5);
  EXPECT_EQ(x->majorUnit, 1);
  EXPECT_EQ(x->crossing, kPlot.x0) << "horizontal";
  Edr_Chart_ValueAxis_destroy(x);
}

// The whole axis update also formats labels, which needs the spreadsheet module. It is started
// after the base fixture has made ctx_ and finished before the base releases it.
class ChartAxisUpdate : public ChartDraw {
 protected:
  void SetUp() override {
    ChartDraw::SetUp();
    ASSERT_EQ(SSheet_initialise(ctx_), 0);
  }
  void TearDown() override {
    SSheet_finalise(ctx_);
    ChartDraw::TearDown();
  }
};

TEST_F(ChartAxisUpdate, LabelsAreFormattedSizedAndAligned) {
  Series series;
  series.add(1, {1.8, 3.2, 4.1, 5.0}, {u"Q1", u"Q2", u"Q3", u"Q4"});
  Edr_Chart_TypeSettings types[Edr_Chart_TypeCount] = {};
  types[1].word = 1;
  const BoundingBox chart{0, 0, 6 * kInch, 4 * kInch};
  Edr_Chart_ValueAxis *value = nullptr;
  Edr_Chart_CategoryAxis *category = nullptr;
  // Both slots start empty and both axes are made here. The later calls pass the same slots and so
  // update these axes in place.
  ASSERT_EQ(Layout_Chart_Axis_update(&value, &category, series.get(), types, &chart, &kPlot, 32768, state_), 0);
  ASSERT_NE(category, nullptr) << "made when missing";
  EXPECT_EQ(value->pending, 0);
  EXPECT_EQ(category->pending, 0);
  EXPECT_EQ(value->minimum, 0);
  // The largest value is 5, but the headroom carries the top to the next whole unit, 6.
  EXPECT_EQ(value->maximum, 6);
  EXPECT_EQ(value->majorUnit, 1);
  EXPECT_EQ(value->stepCount, 6);
  EXPECT_EQ(category->pointCount, 4);
  // The plot is four inches wide and holds four categories, one inch for each.
  EXPECT_EQ(category->categoryWidth, kInch);
  EXPECT_EQ(value->tickLength, 2048) << "a margin over 10244 wide";
  EXPECT_EQ(category->tickLength, 2048);
  std::vector<std::u16string> labels;
  // The bound is inclusive, because six steps have seven labels, one at each end.
  for (int32_t i = 0; i <= value->stepCount; i++) {
    double v = 0;
    // The position is not needed here, and a null pointer for it is accepted.
    Layout_Chart_getValueAxisStepPosition(value, i, &kPlot, &v, nullptr, 0);
    char16_t *text = nullptr;
    ASSERT_EQ(Layout_Chart_getValueAxisLabel(value, 32768, ctx_, &text, v), 0);
    labels.emplace_back(text);
    // Each label is allocated for the caller, so it is copied into the string first and then
    // freed.
    Pal_Mem_free(text);
  }
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"0", u"1", u"2", u"3", u"4", u"5", u"6"}));
  EXPECT_GT(value->properties->fontSize, 0);
  EXPECT_LE(value->properties->fontSize, chart_layout::kLabelCap);
  EXPECT_EQ(value->properties->textAlign, Edr_Style_PropertyValue_Right);
  EXPECT_EQ(category->properties->textAlign, Edr_Style_PropertyValue_Center);
  EXPECT_GT(category->properties->fontSize, 0);
  EXPECT_EQ(category->properties->rotation, 0);

  // Reversed categories put the value labels on the other side, left-aligned.
  category->reversed = 1;
  ASSERT_EQ(Layout_Chart_Axis_update(&value, &category, series.get(), types, &chart, &kPlot, 32768, state_), 0);
  EXPECT_EQ(value->properties->textAlign, Edr_Style_PropertyValue_Left);
  // A further value axis without a category axis.
  Edr_Chart_ValueAxis *second = nullptr;
  ASSERT_EQ(Layout_Chart_Axis_update(&second, nullptr, series.get(), types, &chart, &kPlot, 32768, state_), 0);
  // Without a category axis the labels go on the far side too, so they are left-aligned even
  // though nothing is reversed.
  EXPECT_EQ(second->properties->textAlign, Edr_Style_PropertyValue_Left);
  Edr_Chart_ValueAxis_destroy(second);

  // Display units and logarithms in the labels.
  value->displayUnits = 1;
  // The label shows the value divided by this: 2500 / 1000 is 2.5.
  value->divisor = 1000;
  char16_t *text = nullptr;
  ASSERT_EQ(Layout_Chart_getValueAxisLabel(value, 32768, ctx_, &text, 2500), 0);
  EXPECT_EQ(std::u16string(text), u"2.5");
  Pal_Mem_free(text);
  // The display units are turned off first, so that the divisor does not also shrink the
  // logarithmic label.
  value->displayUnits = 0;
  value->logarithmic = 1;
  value->logBase = 10;
  // On a logarithmic axis the value passed is the exponent: 3 with base 10 is labelled 1000.
  ASSERT_EQ(Layout_Chart_getValueAxisLabel(value, 32768, ctx_, &text, 3), 0);
  EXPECT_EQ(std::u16string(text), u"1000");
  Pal_Mem_free(text);
  Edr_Chart_ValueAxis_destroy(value);
  Edr_Chart_CategoryAxis_destroy(category);
}

TEST_F(ChartAxisUpdate, LongCategoriesTurnOnlyWhenMarkedAsTexts) {
  Series series;
  // Eight categories share the plot's four inches, so each has half an inch, too little for these
  // texts at full size.
  series.add(1, {1, 2, 3, 4, 5, 6, 7, 8},
             {u"January sales", u"February sales", u"March sales", u"April sales", u"May sales", u"June sales",
              u"July sales", u"August sales"});
  Edr_Chart_TypeSettings types[Edr_Chart_TypeCount] = {};
  types[1].word = 1;
  const BoundingBox chart{0, 0, 6 * kInch, 4 * kInch};
  Edr_Chart_ValueAxis *value = nullptr;
  Edr_Chart_CategoryAxis *category = nullptr;
  // Texts the series does not mark as such shrink to fit their width, flat.
  ASSERT_EQ(Layout_Chart_Axis_update(&value, &category, series.get(), types, &chart, &kPlot, 32768, state_), 0);
  EXPECT_EQ(category->properties->rotation, 0);
  EXPECT_EQ(category->properties->textAlign, Edr_Style_PropertyValue_Center);
  // The size is copied out because the second update rewrites the same properties.
  const int32_t shrunk = category->properties->fontSize;
  EXPECT_GT(shrunk, 0);
  int32_t fitted = 0;
  // The longest text sets the size for all labels, fitted to nine tenths of a category's width so
  // that neighbours do not touch. The division comes first: 32768 / 10 * 9 is 29484.
  ASSERT_EQ(Layout_Chart_fitTextToWidth(state_, category->properties, category->categoryWidth / 10 * 9,
                                        u"February sales", &fitted),
            0);
  EXPECT_EQ(shrunk, std::min(fitted, chart_layout::kLabelCap));
  // Marked as texts they keep their size and turn.
  series.get()->series[0].textCategories = 1;
  // The properties outlast an update, so the size is cleared to have the second one work it out
  // afresh.
  category->properties->fontSize = 0;
  ASSERT_EQ(Layout_Chart_Axis_update(&value, &category, series.get(), types, &chart, &kPlot, 32768, state_), 0);
  EXPECT_EQ(category->properties->rotation, 45);
  EXPECT_GT(category->properties->fontSize, shrunk);
  // A turned label hangs from its end at the top, where a flat one is centred below its category.
  EXPECT_EQ(category->properties->textAlign, Edr_Style_PropertyValue_Right);
  EXPECT_EQ(category->properties->verticalAlign, Edr_Style_PropertyValue_Top);
  Edr_Chart_ValueAxis_destroy(value);
  Edr_Chart_CategoryAxis_destroy(category);
}

}  // namespace
