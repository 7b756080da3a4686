// Chart capture over element trees made in the test: the record's parts, the type settings, 3-D settings,
// series with every kind of child, axes bound to the series after them, and the failures that leave nothing.
#include "chart/chart.h"

#include <cmath>

#include "chart/errors.h"
#include "chart/references.h"
#include "chart_fixture.h"
#include "edr/groupdata.h"
#include "edr/privdata.h"

namespace {

using namespace chart_test;

// Builds small element trees under a chart, captures them and checks the resulting record. The
// helpers of the Capture fixture append children in the order the test calls them, and that order
// matters: axes, labels and angles affect a series differently depending on whether they come
// before or after it. capture() fills record_, which the fixture frees, while the tests for
// failures call the capture functions directly to see error codes and outputs. Expected values are
// traced from the numbers put into the tree.
constexpr Edr_Style_Color kRed{255, 0, 0, 255};

// Owns the captured record through record_ and starts each test with a chart that already has a
// valid rule, so a test adds only what it is about.
class Capture : public ChartTest {
 protected:
  void SetUp() override {
    ChartTest::SetUp();
    // Capture of a chart without a rule of its own ends in kNoRule, so the rule has to be there
    // before any test body runs.
    ASSERT_NO_FATAL_FAILURE(chartRule(chart_));
  }
  void TearDown() override {
    // The record is freed before the base class takes the document down. A test that never
    // captured passes NULL here.
    Edr_Chart_destroy(record_);
    ChartTest::TearDown();
  }

 public:
  // The chart's rule as the importers make it: its size, a black frame on white.
  void chartRule(Edr_Object *chart) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    // The far corner is 393216 by 262144, the same numbers the background box must give back after
    // capture.
    const BoundingBox box{0, 0, 6 << 16, 4 << 16};
    ASSERT_EQ(Edr_Chart_configureObjectVisibility(rule, 1), 0);
    ASSERT_EQ(Edr_Chart_configureObjectWidthAndHeight(rule, &box), 0);
    ASSERT_EQ(Edr_Chart_configureObjectStrokeAndFill(rule, &kBlack, &kWhite, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, chart, rule), 0);
  }
  void appendDouble(Edr_Object *group, double v) {
    ASSERT_EQ(Edr_Chart_appendObjectDouble(doc_, group, Edr_Style_PropertyType_Content, v), 0);
  }
  void numbers(Edr_Object *group, std::initializer_list<int32_t> values) {
    for (int32_t v : values) appendNumber(group, v);
  }
  // Attaches save data to the element together with its dump and destroy functions, so the value
  // can be followed from the element into the record.
  void saveData(Edr_Object *group, int32_t value) {
    Edr_Chart_SaveData *data = Edr_Chart_SaveData_create(1, nullptr, value);
    ASSERT_EQ(Edr_Obj_setPrivData(doc_, group, data, nullptr, Edr_Chart_SaveData_dump, Edr_Chart_SaveData_destroy), 0);
  }
  // A series of the type word with its values and a literal name.
  Edr_Object *series(uint32_t word, std::initializer_list<double> values, const char16_t *name = nullptr) {
    // The new series goes under chart_, so a test that points chart_ at another element builds its
    // series there.
    Edr_Object *s = add(chart_, Edr_Chart_Element_Series);
    setRule(s, {value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Filled),
                colour(Edr_Style_PropertyType_BackgroundColor, kRed)});
    // The type word is appended before the values and as a number; an axis or type element takes
    // its leading word as a length instead.
    appendNumber(s, static_cast<int32_t>(word));
    for (double v : values) appendDouble(s, v);
    if (name != nullptr) seriesName(s, name);
    return s;
  }
  // The name is not a text child: it is put in the document's dictionary and the resulting atom
  // becomes the group's id.
  Edr_Object *seriesName(Edr_Object *series, const char16_t *name) {
    Edr_Object *n = add(series, Edr_Chart_Element_SeriesName);
    uint32_t atom = 0;
    EXPECT_EQ(Edr_Dict_addString(doc_, name, &atom), 0);
    EXPECT_EQ(Edr_Obj_setGroupId(doc_, n, atom), 0);
    return n;
  }
  // A "reference" element with its formula.
  Edr_Object *reference(Edr_Object *parent, const std::u16string &formula) {
    Edr_Object *r = add(parent, Edr_Chart_Element_Reference);
    appendText(r, formula);
    return r;
  }
  // Makes any axis, despite its name: with Edr_Chart_Axis_Category in the flags it becomes the
  // category axis. The flags go in as a length, followed by the doubles.
  Edr_Object *valueAxis(std::initializer_list<double> doubles, uint32_t flags) {
    Edr_Object *axis = add(chart_, Edr_Chart_Element_AxisConfig);
    appendLength(axis, static_cast<int32_t>(flags));
    for (double d : doubles) appendDouble(axis, d);
    return axis;
  }
  long capture() {
    // Frees the record of an earlier call, so a test may capture twice. References into the old
    // record are dead afterwards.
    Edr_Chart_destroy(record_);
    record_ = nullptr;
    return Edr_Chart_captureFromEdr(doc_, chart_, nullptr, &record_);
  }

  Edr_Chart *record_ = nullptr;
};

// The smallest chart that can be captured: a rule and no children. Background and text properties
// exist all the same, while every optional part stays NULL.
TEST_F(Capture, AChartWithoutChildrenHasABackgroundTextPropertiesAndNoSeries) {
  ASSERT_EQ(capture(), 0);
  ASSERT_NE(record_->background, nullptr);
  const BoundingBox *box = Edr_Chart_Background_getBox(record_->background);
  EXPECT_EQ((std::vector<int32_t>{box->x0, box->y0, box->x1, box->y1}), (std::vector<int32_t>{0, 0, 6 << 16, 4 << 16}));
  const Edr_Chart_Pattern *pattern = Edr_Chart_Background_getPattern(record_->background);
  ASSERT_NE(pattern, nullptr);
  // The white fill and black stroke come from the rule that chartRule set.
  EXPECT_EQ(hex(pattern->fill), "#FFFFFFFF");
  EXPECT_EQ(hex(pattern->stroke), "#000000FF");
  EXPECT_NE(record_->properties, nullptr);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getSeriesCount(&record_->series), 0);
  EXPECT_EQ(record_->firstValueAxis, nullptr);
  EXPECT_EQ(record_->categoryAxis, nullptr);
  EXPECT_EQ(record_->valueAxes, nullptr);
  EXPECT_EQ(record_->plotArea, nullptr);
  EXPECT_EQ(record_->settings3d, nullptr);
  // Without a workbook the labels may be long, and the series keep what the model stores.
  EXPECT_EQ(record_->labelLimit, Edr_Chart_DefaultLabelLimit);
  // The getters accept NULL and answer NULL, so a reader need not test for a background or plot
  // area first.
  EXPECT_EQ(Edr_Chart_Background_getBox(nullptr), nullptr);
  EXPECT_EQ(Edr_Chart_PlotArea_getPattern(nullptr), nullptr);
}

// Each type element fills the slot of its chart type in record_->types; elements without a usable
// type are passed over without an error.
TEST_F(Capture, TypeSettingsAndThreeDSettings) {
  Edr_Object *bars = add(chart_, Edr_Chart_Element_TypeSpecific);
  // The word is stored whole in the slot of the bar type, so later checks such as isPercentStacked
  // can still read its flags.
  appendLength(bars, 0x1103);
  // These two numbers come back as gapWidth 150 and overlap -20.
  numbers(bars, {150, -20});
  Edr_Object *lines = add(chart_, Edr_Chart_Element_TypeSpecific);
  appendLength(lines, Edr_Chart_Type_Line | Edr_Chart_Flag_Smooth);
  add(chart_, Edr_Chart_Element_TypeSpecific);  // without children: skipped
  Edr_Object *unknown = add(chart_, Edr_Chart_Element_TypeSpecific);
  appendLength(unknown, 0x0C);  // no chart type: skipped
  // All eight values must be present. The sixth, 100, comes back as 12800, which is 100 * 128; the
  // other seven are unchanged.
  numbers(add(chart_, Edr_Chart_Element_3dSpecific), {1, 10, 15, 0, 0, 100, 0, 0});
  ASSERT_EQ(capture(), 0);
  const Edr_Chart_TypeSettings &entry = record_->types[Edr_Chart_Type_Bar];
  EXPECT_EQ(entry.word, 0x1103);
  EXPECT_EQ(Edr_Chart_isPercentStacked(entry.word), 1);
  const auto *column = static_cast<const Edr_Chart_Column *>(entry.settings);
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->gapWidth, 150);
  EXPECT_EQ(column->overlap, -20);
  // Capture gives no column width and no stacking result; both still hold their values from before
  // layout.
  EXPECT_EQ(Edr_Chart_Column_getColumnWidth(column), 0);
  EXPECT_EQ(entry.stacking, Edr_Chart_Stacking_NotLaidOut);
  EXPECT_EQ(record_->types[Edr_Chart_Type_Line].word, Edr_Chart_Type_Line | Edr_Chart_Flag_Smooth);
  EXPECT_NE(record_->types[Edr_Chart_Type_Line].settings, nullptr);
  // No element named the column type, so its slot has no settings until createConfig makes them
  // further down.
  EXPECT_EQ(record_->types[Edr_Chart_Type_Column].settings, nullptr);
  ASSERT_NE(record_->settings3d, nullptr);
  EXPECT_EQ((std::vector<int32_t>(record_->settings3d, record_->settings3d + Edr_Chart_3dSettingCount)),
            (std::vector<int32_t>{1, 10, 15, 0, 0, 12800, 0, 0}));

  // Chart layout makes the settings of a type that has no element.
  EXPECT_EQ(Edr_Chart_Column_createConfig(&record_->types[Edr_Chart_Type_Column]), 0);
  // The gap width is 100 when no element gave one. The word stays 0, so a slot with made settings
  // can be told from one that an element filled.
  EXPECT_EQ(static_cast<Edr_Chart_Column *>(record_->types[Edr_Chart_Type_Column].settings)->gapWidth, 100);
  EXPECT_EQ(record_->types[Edr_Chart_Type_Column].word, 0);
  EXPECT_EQ(Edr_Chart_Area_createConfig(&record_->types[Edr_Chart_Type_Area]), 0);
  EXPECT_EQ(Edr_Chart_Line_createConfig(nullptr), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_Line_getCategoryWidth(nullptr), 0);
}

// Each case is one malformed tree with the error it must give. The output has to be NULL
// afterwards, whatever had been captured before the bad element was reached.
TEST_F(Capture, MalformedElementsFailTheCaptureAndLeaveNothing) {
  struct Case {
    const char *name;
    // Gets the fixture for its helpers and the fresh chart to build in.
    std::function<void(Capture *, Edr_Object *)> build;
    long err;
  };
  const std::vector<Case> cases = {
      {"a type word that is a number",
       [](Capture *t, Edr_Object *chart) { t->appendNumber(t->add(chart, Edr_Chart_Element_TypeSpecific), 1); },
       chart_err::kRefused},
      {"column settings without an overlap",
       [](Capture *t, Edr_Object *chart) {
         Edr_Object *e = t->add(chart, Edr_Chart_Element_TypeSpecific);
         t->appendLength(e, 1);
         t->appendNumber(e, 80);
       },
       chart_err::kRefused},
      {"three of eight 3-D values",
       [](Capture *t, Edr_Object *chart) {
         t->numbers(t->add(chart, Edr_Chart_Element_3dSpecific), {1, 10, 15});
       },
       chart_err::kRefused},
      {"a data point without its explosion",
       [](Capture *t, Edr_Object *chart) {
         // The series gives the data point something to belong to, so that the missing explosion
         // is what the case tests.
         t->series(1, {1.0});
         t->numbers(t->add(chart, Edr_Chart_Element_DataPoint), {0});
       },
       chart_err::kRefused},
      {"a series holding a text", [](Capture *t, Edr_Object *) { t->appendText(t->series(1, {1.0}), u"x"); },
       chart_err::kRefused},
      {"a series holding a string", [](Capture *t, Edr_Object *) { t->appendString(t->series(1, {1.0}), u"x"); },
       chart_err::kRefused},
      {"a series holding a legend's length", [](Capture *t, Edr_Object *) { t->appendLength(t->series(1, {1.0}), 1); },
       chart_err::kRefused},
      {"an axis flags word that is a number",
       [](Capture *t, Edr_Object *chart) { t->appendNumber(t->add(chart, Edr_Chart_Element_AxisConfig), 1); },
       chart_err::kRefused},
      {"two category axes",
       [](Capture *t, Edr_Object *) {
         // One category axis is accepted, as other tests show; the second one is what fails.
         t->valueAxis({}, Edr_Chart_Axis_Category);
         t->valueAxis({}, Edr_Chart_Axis_Category);
       },
       chart_err::kRefused},
      {"a chart rule without a path style", [](Capture *t, Edr_Object *chart) { t->setRule(chart, {}); },
       chart_err::kRefused},
  };
  for (const Case &c : cases) {
    // A new chart for each case keeps the malformed children of one case out of the next. chart_
    // is moved too, because series and valueAxis add to it.
    chart_ = add(root_, Edr_Chart_Element_Chart);
    ASSERT_NO_FATAL_FAILURE(chartRule(chart_));
    c.build(this, chart_);
    // A pointer that is not NULL and belongs to no record: only a capture that clears its output
    // on failure can pass the NULL check below.
    record_ = reinterpret_cast<Edr_Chart *>(0x1);
    EXPECT_EQ(Edr_Chart_captureFromEdr(doc_, chart_, nullptr, &record_), c.err) << c.name;
    EXPECT_EQ(record_, nullptr) << c.name;
  }
  // This chart has no rule at all and gives kNoRule, while the last case above has an empty rule
  // and gives kRefused.
  Edr_Object *bare = add(root_, Edr_Chart_Element_Chart);
  EXPECT_EQ(Edr_Chart_captureFromEdr(doc_, bare, nullptr, &record_), chart_err::kNoRule);
  // The element has to be a chart; a legend is refused.
  EXPECT_EQ(Edr_Chart_captureFromEdr(doc_, add(bare, Edr_Chart_Element_Legend), nullptr, &record_),
            chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_captureFromEdr(nullptr, bare, nullptr, &record_), chart_err::kNullArgument);
}

// One series gets every kind of child and a second one gets almost none, so the record shows both
// what is read from the series and what falls back to the chart.
TEST_F(Capture, SeriesWithEveryKindOfChild) {
  valueAxis({}, Edr_Chart_Axis_Category | Edr_Chart_Axis_Ticks | Edr_Chart_Axis_LabelsNextTo);
  Edr_Object *chartLabels = add(chart_, Edr_Chart_Element_DataLabels);
  // The leading 0x06 comes with a show value and a position. The series' own labels below start
  // with 0x02 and bring the show value alone, so their position has to come from here.
  numbers(chartLabels, {0x06, Edr_Chart_Show_Value, Edr_Chart_LabelPosition_OutsideEnd});
  // The extra 0x100 must not disturb the type: chartType is still the column type, and the bit
  // appears as flag1.
  Edr_Object *s = series(Edr_Chart_Type_Column | 0x100, {3.5, -1.25});
  saveData(s, 7);
  // Where a reference hangs decides what it means: under the name element it is the name's
  // formula, directly under the series it is the formula of the values.
  reference(seriesName(s, u"Sales"), u"=Sheet1!$B$1");
  Edr_Object *values = reference(s, u"=Sheet1!$B$2:$B$3");
  // The 8 sits on the reference element and ends up in valuesSaveData, apart from the 7 on the
  // series itself. The name's reference gets none, so nameSaveData stays NULL.
  saveData(values, 8);
  Edr_Object *category = add(s, Edr_Chart_Element_Category);
  reference(category, u"=Sheet1!$A$2:$A$3");
  appendString(category, u"Mon");
  appendString(category, u"Tue");
  Edr_Object *colours = add(s, Edr_Chart_Element_ColourList);
  for (int32_t i = 0; i < 2; i++) {
    Edr_Object *c = add(colours, Edr_Chart_Element_Colour);
    setRule(c, {number(Edr_Style_PropertyType_Content, i),
                value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Stroked)});
  }
  Edr_Object *marker = add(s, Edr_Chart_Element_Marker);
  setRule(marker, {value(Edr_Style_PropertyType_Marks, Edr_Chart_Marker_Square)});
  // Index -1 stands for the whole series and goes to seriesPatterns. Indexes 1 and 0 go to
  // pointPatterns, where each new one is put in front, so they read 0, 1.
  for (int32_t index : {-1, 1, 0}) {
    Edr_Object *p = add(s, Edr_Chart_Element_Pattern);
    setRule(p, {number(Edr_Style_PropertyType_Content, index),
                value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_None)});
  }
  Edr_Object *own = add(s, Edr_Chart_Element_DataLabels);
  numbers(own, {0x02, Edr_Chart_Show_Percent});
  // A second series takes a copy of the chart's labels.
  series(Edr_Chart_Type_Column, {2.0, 4.0});

  ASSERT_EQ(capture(), 0);
  ASSERT_EQ(record_->series.count, 2);
  const Edr_Chart_Series &first = record_->series.series[0];
  EXPECT_EQ(first.chartType, Edr_Chart_Type_Column);
  EXPECT_EQ(first.flag1, 1);
  EXPECT_EQ(first.flag2, 0);
  ASSERT_EQ(first.values.count, 2);
  EXPECT_DOUBLE_EQ(first.values.entries[1].number, -1.25);
  EXPECT_EQ(std::u16string(Edr_Chart_Series_getName(&first)), u"Sales");
  EXPECT_EQ(std::u16string(first.nameReference), u"=Sheet1!$B$1");
  // The length leaves out the terminator: one for the equals sign, six for Sheet1, one for the
  // exclamation mark and four for $B$1 make 12.
  EXPECT_EQ(first.nameReferenceLength, 12);
  EXPECT_EQ(std::u16string(first.valuesReference), u"=Sheet1!$B$2:$B$3");
  ASSERT_NE(first.saveData, nullptr);
  EXPECT_EQ(first.saveData->value, 7);
  ASSERT_NE(first.valuesSaveData, nullptr);
  EXPECT_EQ(first.valuesSaveData->value, 8);
  EXPECT_EQ(first.nameSaveData, nullptr);
  ASSERT_NE(first.category, nullptr);
  EXPECT_EQ(std::u16string(Edr_Chart_Category_getRefString(first.category)), u"=Sheet1!$A$2:$A$3");
  EXPECT_EQ(Edr_Chart_Category_getCount(first.category), 2);
  // Mon and Tue are strings, so the category cannot count as all doubles.
  EXPECT_EQ(Edr_Chart_Category_isAllDoubles(first.category), 0);
  EXPECT_EQ(std::u16string(Edr_Chart_Category_getLabels(first.category)->entries[1].text), u"Tue");
  std::vector<int32_t> indexes;
  for (const Edr_Chart_Pattern *p = first.pointColours; p != nullptr; p = p->next) indexes.push_back(p->index);
  // The colour list keeps the order of its elements, added as 0 and 1; the point patterns further
  // down are added as 1 and 0 and come out reversed.
  EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1}));
  ASSERT_NE(first.marker, nullptr);
  EXPECT_EQ(first.marker->style, Edr_Chart_Marker_Square);
  ASSERT_NE(first.seriesPatterns, nullptr);
  // Only the pattern with index -1 may be in this list.
  EXPECT_EQ(first.seriesPatterns->next, nullptr);
  indexes.clear();
  for (const Edr_Chart_Pattern *p = first.pointPatterns; p != nullptr; p = p->next) indexes.push_back(p->index);
  EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1})) << "newest first";
  ASSERT_NE(first.labels, nullptr);
  EXPECT_EQ(first.labels->show, Edr_Chart_Show_Percent);
  EXPECT_EQ(first.labels->position, Edr_Chart_LabelPosition_OutsideEnd) << "from the chart's labels";
  const Edr_Chart_Series &second = record_->series.series[1];
  ASSERT_NE(second.labels, nullptr);
  // The copy must be a separate object holding the chart's show value, untouched by the percent
  // setting of the first series.
  EXPECT_NE(second.labels, record_->labels);
  EXPECT_EQ(second.labels->show, Edr_Chart_Show_Value);
  EXPECT_EQ(Edr_Chart_Series_getName(&second), nullptr);
  EXPECT_EQ(second.category, nullptr);
  EXPECT_EQ(record_->series.typeCounts[Edr_Chart_Type_Column], 2);

  ASSERT_NE(record_->categoryAxis, nullptr);
  EXPECT_EQ(record_->categoryAxis->tickMarks, 1);
  EXPECT_EQ(record_->categoryAxis->labelsShown, 1);
  // The category axis came before the series but does not count as a value axis, so the series is
  // bound to none.
  EXPECT_EQ(first.valueAxis, nullptr) << "no value axis before the series";
}

// Elements are captured in document order, and a series takes the value axis seen last before it:
// the first series gets none, the second the first axis, the third the second axis.
TEST_F(Capture, SeriesBindToTheValueAxisCapturedLastBeforeThem) {
  series(Edr_Chart_Type_Column, {1});
  // The minimum is not automatic here, so the axis comes out with minimum 0 and maximum 50.
  Edr_Object *primary = valueAxis({0, 50}, Edr_Chart_Axis_AutoMajorUnit | Edr_Chart_Axis_Ticks);
  series(Edr_Chart_Type_Column, {2});
  // This axis has an automatic minimum and a logarithmic scale; it comes out with log base 10 and
  // maximum 1000.
  valueAxis({10, 1000}, Edr_Chart_Axis_AutoMinimum | Edr_Chart_Axis_AutoMajorUnit | Edr_Chart_Axis_Logarithmic |
                            Edr_Chart_Axis_Opposite);
  series(Edr_Chart_Type_Line, {3});
  (void)primary;
  ASSERT_EQ(capture(), 0);
  ASSERT_EQ(record_->valueAxisCount, 2);
  Edr_Chart_ValueAxis *a = record_->valueAxes[0], *b = record_->valueAxes[1];
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // firstValueAxis points to the same object as the first entry of valueAxes, not to a copy.
  EXPECT_EQ(record_->firstValueAxis, a);
  EXPECT_EQ(record_->series.series[0].valueAxis, nullptr);
  EXPECT_EQ(record_->series.series[1].valueAxis, a);
  EXPECT_EQ(record_->series.series[2].valueAxis, b);
  EXPECT_EQ(a->autoMinimum, 0);
  EXPECT_DOUBLE_EQ(a->minimum, 0);
  EXPECT_DOUBLE_EQ(a->maximum, 50);
  EXPECT_EQ(a->tickMarks, 1);
  EXPECT_EQ(a->logarithmic, 0);
  // An axis that is not logarithmic has 1.0 as its log base.
  EXPECT_DOUBLE_EQ(a->logBase, 1.0);
  EXPECT_EQ(b->logarithmic, 1);
  EXPECT_DOUBLE_EQ(b->logBase, 10);
  EXPECT_DOUBLE_EQ(b->maximum, 1000);
  EXPECT_EQ(b->autoMinimum, 1);
  EXPECT_EQ(b->opposite, 1);
  // The queries take the axis' log base.
  EXPECT_DOUBLE_EQ(Edr_Chart_SeriesCollection_getPlottableValue(&record_->series, 2, 0, record_->types, nullptr,
                                                                record_->series.series[2].valueAxis->logBase),
                   std::log(3.0) / std::log(10.0));
}

// These elements hang under the chart, not under a series, so capture assigns them to the first
// series, and only if one has been captured by then.
TEST_F(Capture, AnglesExplosionsAndDataPointsGoToTheFirstSeries) {
  numbers(add(chart_, Edr_Chart_Element_StartAngle), {45});
  series(Edr_Chart_Type_Pie, {1, 2, 3});
  series(Edr_Chart_Type_Pie, {4, 5, 6});
  // The second series is the nearest one before this element, yet the explosion goes to the first.
  numbers(add(chart_, Edr_Chart_Element_Explosion), {12});
  numbers(add(chart_, Edr_Chart_Element_DataPoint), {1, 30});
  numbers(add(chart_, Edr_Chart_Element_DataPoint), {2, 40});
  ASSERT_EQ(capture(), 0);
  const Edr_Chart_Series &first = record_->series.series[0];
  EXPECT_EQ(first.startAngle, 0) << "the angle came before any series";
  EXPECT_EQ(first.explosion, 12);
  ASSERT_NE(first.points, nullptr);
  // New points are put in front: index 2 with explosion 40 was added last and is read first,
  // followed by index 1.
  EXPECT_EQ(first.points->index, 2);
  EXPECT_EQ(first.points->explosion, 40);
  ASSERT_NE(first.points->next, nullptr);
  EXPECT_EQ(first.points->next->index, 1);
  EXPECT_EQ(record_->series.series[1].points, nullptr);
  EXPECT_EQ(Edr_Chart_Series_isPieCollection(&record_->series), 1);

  // After a series the angle is the first series'.
  Edr_Object *again = add(root_, Edr_Chart_Element_Chart);
  ASSERT_NO_FATAL_FAILURE(chartRule(again));
  // series() adds under chart_, so it is pointed at the new chart. The next capture() frees the
  // old record, and first must not be used after it.
  chart_ = again;
  series(Edr_Chart_Type_Pie, {1});
  numbers(add(chart_, Edr_Chart_Element_StartAngle), {90});
  ASSERT_EQ(capture(), 0);
  EXPECT_EQ(record_->series.series[0].startAngle, 90);
}

// Calls the series capture directly on one shared collection to show that a failing series adds
// neither an entry nor a type count.
TEST_F(Capture, ASeriesCaptureThatFailsLeavesTheCollectionAsItWas) {
  Edr_Object *good = series(Edr_Chart_Type_Line, {1, 2}, u"Kept");
  Edr_Object *bad = series(Edr_Chart_Type_Line, {3, 4}, u"Dropped");
  // The values and the name of this series are valid; the stray text alone makes it fail, so parts
  // already read have to be dropped.
  appendText(bad, u"stray");
  Edr_Chart_SeriesCollection collection;
  Edr_Chart_SeriesCollection_initialise(&collection);
  // Starts as NULL and is shared by the calls below; the test owns the cache and destroys it at
  // the end.
  Edr_Chart_TypeCache *cache = nullptr;
  ASSERT_EQ(Edr_Chart_Series_captureFromEdr(doc_, good, &collection, &cache, nullptr, nullptr), 0);
  EXPECT_EQ(Edr_Chart_Series_captureFromEdr(doc_, bad, &collection, &cache, nullptr, nullptr), chart_err::kRefused);
  EXPECT_EQ(collection.count, 1);
  EXPECT_EQ(collection.typeCounts[Edr_Chart_Type_Line], 1);
  // A series name needs the type cache.
  EXPECT_EQ(Edr_Chart_Series_captureFromEdr(doc_, good, &collection, nullptr, nullptr, nullptr),
            chart_err::kNullArgument);
  // A chart element is not a series and is refused.
  EXPECT_EQ(Edr_Chart_Series_captureFromEdr(doc_, chart_, &collection, &cache, nullptr, nullptr), chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_Series_captureFromEdr(doc_, good, nullptr, &cache, nullptr, nullptr), chart_err::kNullArgument);
  // Still only the first series, after all the failed calls.
  EXPECT_EQ(collection.count, 1);
  Edr_Chart_SeriesCollection_finalise(&collection);
  Edr_Chart_destroyTypeCache(cache);
}

}  // namespace
