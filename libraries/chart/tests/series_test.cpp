// The values container, and the collection's queries over series made in the test: stacked, percent-stacked
// and logarithmic values, limits, names and the kinds of collection.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "chart/errors.h"
#include "chart/series.h"
#include "edr/chart.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

// Builds series collections in memory and compares what the chart library's queries answer with
// figures worked out by hand. The fixture holds one collection and one table of type settings: a
// test appends series through it, sets a type's word and stacking mode where stacking matters,
// then asks for plotted values, limits, names or kinds. Values go in through a container that must
// be given room first, and an appended series hands its contents over to the collection, which the
// fixture finalises after each test. Bad arguments are tried as well; some calls answer them with
// an error code, others with 0 or null.
Edr_Chart_Value number(double v) { return Edr_Chart_Value{Edr_Chart_Value_Number, v, nullptr, 0}; }
// The string is duplicated because the container keeps the pointer it is given rather than a copy,
// as the pointer comparison in the first test shows. No test frees it afterwards.
Edr_Chart_Value text(const char16_t *t) { return Edr_Chart_Value{Edr_Chart_Value_Text, 0.0, ustrdup(t), 1}; }

// Room is set to the exact number of entries first, since an append without room is refused. A
// failing ASSERT leaves just this function, so the caller carries on with a partly filled
// container while the test is marked as failed.
void fill(Edr_Chart_ValuesContainer *container, const std::vector<Edr_Chart_Value> &entries) {
  ASSERT_EQ(Edr_Chart_ValuesContainer_setSize(container, static_cast<int32_t>(entries.size())), 0);
  for (const Edr_Chart_Value &e : entries) ASSERT_EQ(Edr_Chart_ValuesContainer_appendValue(&e, container), 0);
}

// A collection of series, each of a chart type with its values, and settings entries for the types.
class Collection : public ::testing::Test {
 protected:
  void SetUp() override { Edr_Chart_SeriesCollection_initialise(&c_); }
  void TearDown() override { Edr_Chart_SeriesCollection_finalise(&c_); }

  // Appends one series and returns a reference into the collection's own array, not to the local
  // record. The array grows as series are added, so use the reference before many more are
  // appended.
  Edr_Chart_Series &add(int32_t type, const std::vector<double> &values) {
    Edr_Chart_Series s{};
    s.chartType = type;
    std::vector<Edr_Chart_Value> entries;
    for (double v : values) entries.push_back(number(v));
    fill(&s.values, entries);
    EXPECT_EQ(Edr_Chart_SeriesCollection_appendSeries(&c_, &s), 0);
    // The append moves the contents out of the local record, which is why nothing here finalises
    // it: the entries then belong to the collection.
    EXPECT_EQ(s.values.entries, nullptr) << "the caller's record is cleared";
    return c_.series[c_.count - 1];
  }
  void name(Edr_Chart_Series &s, const char16_t *n) { fill(&s.names, {text(n)}); }
  // Gives the series a zeroed category record from the library's allocator and fills its labels.
  // The allNumbers flag is worked out here, not by the container: it starts at 1 and a single
  // label of another kind clears it, so {0.5, -3} keeps 1 and {Jan, Feb, Mar} ends at 0.
  void categories(Edr_Chart_Series &s, const std::vector<Edr_Chart_Value> &labels) {
    s.category = static_cast<Edr_Chart_Category *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Category)));
    fill(&s.category->labels, labels);
    s.category->allNumbers = 1;
    for (const Edr_Chart_Value &l : labels)
      if (l.kind != Edr_Chart_Value_Number) s.category->allNumbers = 0;
  }
  // The type is used directly as an index, so it must be below Edr_Chart_TypeCount. A type that is
  // never set keeps its zeroed entry, and its values then plot unstacked.
  void type(int32_t t, uint32_t word, int32_t stacking) {
    types_[t] = Edr_Chart_TypeSettings{nullptr, int32_t(word), stacking};
  }

  // A log base of 1.0, the default, leaves values linear. The base pointer may be null when the
  // caller has no use for the bottom of the stack.
  double plot(int32_t s, int32_t p, double *base, double logBase = 1.0) {
    return Edr_Chart_SeriesCollection_getPlottableValue(&c_, s, p, types_, base, logBase);
  }

  Edr_Chart_SeriesCollection c_{};
  Edr_Chart_TypeSettings types_[Edr_Chart_TypeCount] = {};
};

TEST(ValuesContainer, RoomOnlyGrowsAndAnAppendPastItIsRefused) {
  Edr_Chart_ValuesContainer c;
  ASSERT_EQ(Edr_Chart_ValuesContainer_initialise(&c), 0);
  EXPECT_EQ(c.capacity, 0);
  Edr_Chart_Value v = number(1.5);
  // A newly initialised container has a capacity of 0, so even the first append is refused until
  // setSize has been called.
  EXPECT_EQ(Edr_Chart_ValuesContainer_appendValue(&v, &c), chart_err::kRefused);
  ASSERT_EQ(Edr_Chart_ValuesContainer_setSize(&c, 3), 0);
  // Asking for less than the present room succeeds but changes nothing: after 3 and then 2 the
  // capacity is still 3, so the three appends below fit and the fourth is refused.
  ASSERT_EQ(Edr_Chart_ValuesContainer_setSize(&c, 2), 0);
  EXPECT_EQ(c.capacity, 3);
  Edr_Chart_Value owned = text(u"Jan");
  for (const Edr_Chart_Value &e : {v, owned, v}) ASSERT_EQ(Edr_Chart_ValuesContainer_appendValue(&e, &c), 0);
  EXPECT_EQ(Edr_Chart_ValuesContainer_appendValue(&v, &c), chart_err::kRefused);
  EXPECT_EQ(c.count, 3);
  // Equal pointers, not just equal strings, show that the container took over the text. That text
  // therefore goes with the container's finalise and must not be freed here.
  EXPECT_EQ(c.entries[1].text, owned.text);
  EXPECT_EQ(Edr_Chart_ValuesContainer_setSize(&c, -1), chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_ValuesContainer_setSize(nullptr, 1), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_ValuesContainer_appendValue(nullptr, &c), chart_err::kNullArgument);
  Edr_Chart_ValuesContainer_finalise(&c);
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(c.entries, nullptr);
}

// Each case reads point 0 of the series at index asked. In mode 1 the series 2, -1, 3 keep
// separate sums by sign, so the third runs from 2 to 5; in mode 2 they share one sum, so it runs
// from 1 to 4. Percent-stacking divides by the sum of absolute values: -1 and 3 total 4, which
// puts the 3 at 0.75.
TEST_F(Collection, StackedAndPercentStackedValues) {
  struct Case {
    const char *name;
    std::vector<std::pair<int32_t, double>> series;   // chart type, value at point 0
    std::vector<std::pair<int32_t, uint32_t>> words;  // chart type, its word
    int32_t stacking;
    int32_t asked;
    // The value is the top of the stacked piece, with the series' own value already added; the
    // base is the sum below it.
    double value, base;
  };
  constexpr uint32_t kStacked = Edr_Chart_Type_Column | Edr_Chart_Flag_Stacked;
  constexpr uint32_t kLineStacked = Edr_Chart_Type_Line | Edr_Chart_Flag_Stacked;
  constexpr uint32_t kPercent = Edr_Chart_Type_Column | Edr_Chart_Flag_PercentStacked;
  const Case cases[] = {
      {"mode 1: the third on the positive sum", {{1, 2}, {1, -1}, {1, 3}}, {{1, kStacked}}, 1, 2, 5, 2},
      {"mode 1: a negative on the negative sum", {{1, 2}, {1, -1}, {1, 3}}, {{1, kStacked}}, 1, 1, -1, 0},
      {"mode 2: both sums", {{1, 2}, {1, -1}, {1, 3}}, {{1, kStacked}}, 2, 2, 4, 1},
      // Values below the smallest normal double, zero among them, join the negative sum.
      {"a subnormal value stacks with the negatives", {{1, 1e-310}, {1, -1}}, {{1, kStacked}}, 1, 1, -1, 1e-310},
      {"and not with the positives", {{1, 1e-310}, {1, 2}}, {{1, kStacked}}, 1, 1, 2, 0},
      {"another chart type starts its own stack",
       {{1, 2}, {1, 3}, {4, 7}},
       {{1, kStacked}, {4, kLineStacked}},
       2,
       2,
       7,
       0},
      {"percent-stacked: fractions of the total", {{1, 1}, {1, 3}}, {{1, kPercent}}, 1, 1, 1.0, 0.25},
      {"percent-stacked with a negative", {{1, -1}, {1, 3}}, {{1, kPercent}}, 1, 1, 0.75, 0},
      {"percent-stacked over a zero total", {{1, 0}, {1, 0}}, {{1, kPercent}}, 1, 1, 0, 0},
      {"mode 0: not laid out", {{1, 2}, {1, 3}}, {{1, kStacked}}, 0, 1, 0, 0},
      {"unstacked: the value itself", {{1, 2}, {1, 3}}, {{1, Edr_Chart_Type_Column}}, 0, 1, 3, 0},
  };
  for (const Case &k : cases) {
    // The collection is finalised and then filled again without a new initialise, so finalise has
    // to leave it empty and usable. The settings are cleared too, or a word from the previous case
    // would carry over.
    Edr_Chart_SeriesCollection_finalise(&c_);
    for (auto &t : types_) t = Edr_Chart_TypeSettings{};
    for (auto [t, v] : k.series) add(t, {v});
    for (auto [t, w] : k.words) type(t, w, k.stacking);
    // The starting -99 matches no expected base, so a case that expects 0 passes only if the call
    // really wrote it.
    double base = -99;
    EXPECT_DOUBLE_EQ(plot(k.asked, 0, &base), k.value) << k.name;
    // The comparison allows a few units in the last place, not a fixed margin, so a base of 1e-310
    // is still told apart from 0.
    EXPECT_DOUBLE_EQ(base, k.base) << k.name;
  }
}

TEST_F(Collection, LogarithmicAxesAndPointsOutOfRange) {
  add(Edr_Chart_Type_Column, {100, 0, -5, 1000});
  double base = -1;
  // The logarithm of 100 to base 10 is 2. The points 0 and -5 have no logarithm and plot at 0,
  // while with a log base of 1.0 the -5 comes back unchanged.
  EXPECT_DOUBLE_EQ(plot(0, 0, &base, 10.0), 2.0);
  EXPECT_DOUBLE_EQ(base, 0.0);
  EXPECT_DOUBLE_EQ(plot(0, 1, &base, 10.0), 0.0);
  EXPECT_DOUBLE_EQ(plot(0, 2, &base, 10.0), 0.0);
  EXPECT_DOUBLE_EQ(plot(0, 3, nullptr, 10.0), 3.0);
  EXPECT_DOUBLE_EQ(plot(0, 2, nullptr, 1.0), -5.0);
  // A base the file made unusable leaves the values linear rather than giving NaN.
  EXPECT_DOUBLE_EQ(plot(0, 0, nullptr, -2.0), 100.0);
  EXPECT_DOUBLE_EQ(plot(0, 0, nullptr, 0.0), 100.0);
  // The series has points 0 to 3 and is the sole series so far, so point 4 and series 1 are both
  // out of range and give 0.
  EXPECT_DOUBLE_EQ(plot(0, 4, &base), 0.0);
  EXPECT_DOUBLE_EQ(plot(1, 0, &base), 0.0);
  // getValue returns the stored number with no axis applied: 1000 here, where the plotted value
  // was 3.
  EXPECT_DOUBLE_EQ(Edr_Chart_SeriesCollection_getValue(&c_, 0, 3), 1000.0);
  EXPECT_DOUBLE_EQ(Edr_Chart_SeriesCollection_getValue(&c_, 0, 4), 0.0);
  EXPECT_DOUBLE_EQ(Edr_Chart_SeriesCollection_getValue(nullptr, 0, 0), 0.0);

  // Stacked on a log axis, the base goes on the axis as well.
  add(Edr_Chart_Type_Column, {900, 0, 0, 0});
  type(Edr_Chart_Type_Column, Edr_Chart_Type_Column | Edr_Chart_Flag_Stacked, 1);
  // The sum is taken before the logarithm: 100 + 900 = 1000 gives 3, and the 100 below it gives a
  // base of 2. Adding the two logarithms would give about 4.95.
  EXPECT_DOUBLE_EQ(plot(1, 0, &base, 10.0), 3.0);
  EXPECT_DOUBLE_EQ(base, 2.0);
}

TEST_F(Collection, LimitsOfValuesAndCategories) {
  Edr_Chart_Series &months = add(Edr_Chart_Type_Line, {4, -2, 9});
  categories(months, {text(u"Jan"), text(u"Feb"), text(u"Mar")});
  Edr_Chart_Series &xy = add(Edr_Chart_Type_Scatter, {1, 2});
  categories(xy, {number(0.5), number(-3)});
  add(Edr_Chart_Type_Scatter, {});
  double low = 0, high = 0;
  int32_t indexed = -1;
  // The argument after the settings chooses categories (1) or values (0). Text labels have no
  // numeric size, so their limits are the positions 1 to 3 and indexed is set to 1; number labels
  // give their own lowest and highest, -3 and 0.5, with indexed 0.
  ASSERT_EQ(Edr_Chart_SeriesCollection_getLimits(&c_, 0, types_, 1, &low, &high, 1.0, &indexed), 0);
  EXPECT_EQ((std::vector<double>{low, high}), (std::vector<double>{1, 3}));
  EXPECT_EQ(indexed, 1);
  ASSERT_EQ(Edr_Chart_SeriesCollection_getLimits(&c_, 0, types_, 0, &low, &high, 1.0, &indexed), 0);
  EXPECT_EQ((std::vector<double>{low, high}), (std::vector<double>{-2, 9}));
  EXPECT_EQ(indexed, 0);
  ASSERT_EQ(Edr_Chart_SeriesCollection_getLimits(&c_, 1, types_, 1, &low, &high, 1.0, &indexed), 0);
  EXPECT_EQ((std::vector<double>{low, high}), (std::vector<double>{-3, 0.5}));
  EXPECT_EQ(indexed, 0);
  EXPECT_DOUBLE_EQ(Edr_Chart_SeriesCollection_getPlottableCatVal(&c_, 0, 1, types_, nullptr, 1.0), 2.0);
  // A series without values or categories is no error: it succeeds with limits 0 and 0. An index
  // past the last series is refused.
  ASSERT_EQ(Edr_Chart_SeriesCollection_getLimits(&c_, 2, types_, 0, &low, &high, 1.0, &indexed), 0);
  EXPECT_EQ((std::vector<double>{low, high}), (std::vector<double>{0, 0}));
  ASSERT_EQ(Edr_Chart_SeriesCollection_getLimits(&c_, 2, types_, 1, &low, &high, 1.0, &indexed), 0);
  EXPECT_EQ((std::vector<double>{low, high}), (std::vector<double>{0, 0}));
  EXPECT_EQ(Edr_Chart_SeriesCollection_getLimits(&c_, 3, types_, 0, &low, &high, 1.0, &indexed), chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getLimits(nullptr, 0, types_, 0, &low, &high, 1.0, &indexed),
            chart_err::kNullArgument);

  // The number counts from one here, unlike the zero-based index of getLimits: 1 gives the first
  // series' categories and 0 gives null. The third series has none, so 3 gives null too.
  EXPECT_EQ(Edr_Chart_SeriesCollection_getCategory(&c_, 1), months.category);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getCategory(&c_, 2), xy.category);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getCategory(&c_, 3), nullptr);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getCategory(&c_, 0), nullptr);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getMaxCategories(&c_), 3);
}

TEST_F(Collection, NamesCountsAndKinds) {
  name(add(Edr_Chart_Type_Column, {1}), u"North");
  name(add(Edr_Chart_Type_Line, {1, 2, 3, 4}), u"South-west 2");
  name(add(Edr_Chart_Type_Column, {1}), u"East region");
  add(Edr_Chart_Type_Column, {1});
  const char16_t *longest = nullptr;
  int32_t length = 0;
  // The names have 5, 12 and 11 characters, so the second wins. The fourth series has no name and
  // is passed over.
  ASSERT_EQ(Edr_Chart_SeriesCollection_getLongestName(&c_, &longest, &length), 0);
  EXPECT_EQ(std::u16string(longest), u"South-west 2");
  EXPECT_EQ(length, 12);
  EXPECT_EQ(Edr_Chart_Series_getName(&c_.series[3]), nullptr);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getLongestName(nullptr, &longest, &length), chart_err::kNullArgument);

  EXPECT_EQ(Edr_Chart_SeriesCollection_getSeriesCount(&c_), 4);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getSeriesCount(nullptr), 0);
  EXPECT_EQ(c_.typeCounts[Edr_Chart_Type_Column], 3);
  EXPECT_EQ(c_.typeCounts[Edr_Chart_Type_Line], 1);
  int32_t t = -1;
  ASSERT_EQ(Edr_Chart_SeriesCollection_getType(&c_, 1, &t), 0);
  EXPECT_EQ(t, Edr_Chart_Type_Line);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getType(&c_, 4, &t), chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getType(nullptr, 0, &t), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getSeries(&c_, 4), nullptr);
  // No series here has categories, so the 4 comes from the line series' four values.
  EXPECT_EQ(Edr_Chart_SeriesCollection_getMaxCategories(&c_), 4);

  // Column and line series both count as xy for this query. A single pie anywhere in the
  // collection turns the collection's answer to 0, while the column series on its own still
  // answers 1.
  EXPECT_EQ(Edr_Chart_Series_isXyCollection(&c_), 1);
  EXPECT_EQ(Edr_Chart_Series_isPieCollection(&c_), 0);
  add(Edr_Chart_Type_Pie, {1});
  EXPECT_EQ(Edr_Chart_Series_isXyCollection(&c_), 0);
  EXPECT_EQ(Edr_Chart_Series_isXy(&c_.series[4]), 0);
  EXPECT_EQ(Edr_Chart_Series_isXy(&c_.series[0]), 1);
}

TEST_F(Collection, EqualNamesGiveTheFirstAndPiesAndDoughnutsGoByTheFirstSeries) {
  Edr_Chart_Series &first = add(Edr_Chart_Type_Doughnut, {1});
  name(first, u"abcde");
  name(add(Edr_Chart_Type_Pie, {1}), u"fghij");
  const char16_t *longest = nullptr;
  int32_t length = 0;
  ASSERT_EQ(Edr_Chart_SeriesCollection_getLongestName(&c_, &longest, &length), 0);
  // Both names are five characters long, so comparing pointers against the first series tells
  // which one was kept. It also shows that the name is borrowed from the series and must not be
  // freed.
  EXPECT_EQ(longest, c_.series[0].names.entries[0].text);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(Edr_Chart_Series_isDoughnutCollection(&c_), 1);
  EXPECT_EQ(Edr_Chart_Series_isPieCollection(&c_), 0);
}

TEST_F(Collection, TheArrayGrowsByTwentySeries) {
  // Even numbers get a type below Edr_Chart_TypeCount and odd ones a type 20 higher, past the end
  // of typeCounts. Of 0 to 40, 21 are even, which is the total expected below.
  for (int i = 0; i < 41; i++) add(i % Edr_Chart_TypeCount + 20 * (i % 2), {double(i)});
  // Two steps hold 40 series, so the 41st forces a third.
  EXPECT_EQ(c_.capacity, 3 * Edr_Chart_SeriesCollection_Step);
  EXPECT_DOUBLE_EQ(Edr_Chart_SeriesCollection_getValue(&c_, 40, 0), 40.0);
  int32_t counted = 0;
  for (int32_t n : c_.typeCounts) counted += n;
  EXPECT_EQ(counted, 21) << "types above 11 are not counted";
}

TEST(Points, AListIsFreedWhole) {
  Edr_Chart_Point *list = nullptr;
  for (int32_t i = 0; i < 3; i++) {
    auto *p = static_cast<Edr_Chart_Point *>(Pal_Mem_malloc(sizeof(Edr_Chart_Point)));
    *p = Edr_Chart_Point{i, 10 * i, list};
    // Each new point links to the previous head, so the list runs 2, 1, 0, and destroying the head
    // has to free the whole chain. A null list is accepted.
    list = p;
  }
  Edr_Chart_Point_destroy(list);
  Edr_Chart_Point_destroy(nullptr);
}

}  // namespace
