// The chart model: value arrays, series with their links and shared automatic categories, the series array.
#include <gtest/gtest.h>

#include "excel/chart.h"
#include "excel/import.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

// Checks who owns what in the chart model. A value array takes over a text only when the setter
// succeeds, and a text read back is the caller's own copy. The series tests fill in the type and
// reference fields first, because Chart_createSeriesValues decides from them whether to accept the
// series and whether categories and values share one array. The last test hands its series array
// to a chart and leaves the freeing to Chart_destroy.
TEST(ChartValues, EmptyArrayRefusesEverySet) {
  Chart_Values *values = Chart_Values_create(0);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(Chart_Values_getCount(values), 0u);
  EXPECT_EQ(Chart_Values_setNumeric(values, 0, 1.0), Excel_Err_BadArgument);
  char16_t *text = ustrdupchar("a");
  EXPECT_EQ(Chart_Values_setText(text, values, 0), Excel_Err_BadArgument);
  Pal_Mem_free(text);  // the caller keeps it on failure
  EXPECT_EQ(Chart_Values_setNumeric(nullptr, 0, 1.0), Excel_Err_MissingArgument);
  Chart_Values_destroy(values);
}

TEST(ChartValues, SetAndGetReplaceTexts) {
  Chart_Values *values = Chart_Values_create(2);
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(Chart_Values_setText(ustrdupchar("old"), values, 0), 0);
  ASSERT_EQ(Chart_Values_setText(ustrdupchar("new"), values, 0), 0);  // frees the old text
  ASSERT_EQ(Chart_Values_setText(ustrdupchar("gone"), values, 1), 0);
  ASSERT_EQ(Chart_Values_setNumeric(values, 1, 2.5), 0);  // frees the text under it
  // Starts at a value that is neither 0 nor 1, so the check for 1 proves that the getter wrote it.
  int flag = 7;
  char16_t *copy = Chart_Values_getText(values, 0, &flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(Chart_Values_getText(values, 1, &flag), nullptr);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Chart_Values_getNumeric(values, 1, &flag), 2.5);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(Chart_Values_getNumeric(values, 0, &flag), 0.0);
  EXPECT_EQ(flag, 0);
  // Index 9 lies past the two entries: the getter answers 0.0 and reads nothing there.
  EXPECT_EQ(Chart_Values_getNumeric(values, 9, &flag), 0.0);
  Chart_Values_destroy(values);
  ASSERT_NE(copy, nullptr);  // outlives the values
  EXPECT_EQ(ustrcmpchar(copy, "new"), 0);
  Pal_Mem_free(copy);
}

TEST(ChartSeries, AutomaticCategoriesShareTheValuesAndAreFreedOnce) {
  Chart_Series *series = Chart_createSeries();
  ASSERT_NE(series, nullptr);
  series->valueType = 1;
  series->categoryType = 3;
  // Nine categories are asked for, but they share the array of four values, so both counts come
  // out as 4.
  ASSERT_EQ(Chart_createSeriesValues(series, 9, 4), 0);
  EXPECT_EQ(series->categoryLink->values, series->valueLink->values);
  EXPECT_EQ(Chart_getSeriesCategoryCount(series), 4u);
  EXPECT_EQ(Chart_getSeriesValueCount(series), 4u);
  EXPECT_EQ(Chart_Values_getCount(series->nameLink->values), 1u);
  Chart_destroySeries(series);  // the sanitizer build catches a second free
}

TEST(ChartSeries, OwnCategoriesAndDataTypes) {
  struct Case {
    uint32_t valueType, categoryType;
    long err;
  };
  // Types 1/1 and 3/3 are accepted; value type 2 and category type 0 are each refused. A refused
  // series still has to be destroyed.
  for (const Case &c : {Case{1, 1, 0}, Case{3, 3, 0}, Case{2, 1, Chart_Err_Format}, Case{1, 0, Chart_Err_Format}}) {
    Chart_Series *series = Chart_createSeries();
    ASSERT_NE(series, nullptr);
    series->valueType = c.valueType;
    series->categoryType = c.categoryType;
    // With reference type 2 the categories get an array of their own, of 3 entries beside the 5
    // values.
    series->categoryLink->referenceType = 2;
    EXPECT_EQ(Chart_createSeriesValues(series, 3, 5), c.err) << c.valueType << c.categoryType;
    if (c.err == 0) {
      EXPECT_NE(series->categoryLink->values, series->valueLink->values);
      EXPECT_EQ(Chart_getSeriesCategoryCount(series), 3u);
    }
    Chart_destroySeries(series);
  }
  EXPECT_EQ(Chart_getSeriesValueCount(nullptr), 0u);
}

TEST(ChartSeries, ArrayGrowsByOne) {
  Chart_Series **array = nullptr;
  uint16_t count = 0;
  // Adding a null series succeeds and does nothing, so the array stays null.
  EXPECT_EQ(Chart_addSeriesToArray(&array, &count, nullptr), 0);
  EXPECT_EQ(array, nullptr);
  Chart_Series *a = Chart_createSeries(), *b = Chart_createSeries();
  EXPECT_EQ(Chart_addSeriesToArray(nullptr, &count, a), Excel_Err_MissingArgument);
  EXPECT_EQ(Chart_addSeriesToArray(&array, nullptr, a), Excel_Err_MissingArgument);
  // A count of 2 contradicts a null array and is refused; the series stays with the caller, who
  // adds it below.
  uint16_t wrong = 2;
  EXPECT_EQ(Chart_addSeriesToArray(&array, &wrong, a), Excel_Err_BadArgument);
  ASSERT_EQ(Chart_addSeriesToArray(&array, &count, a), 0);
  ASSERT_EQ(Chart_addSeriesToArray(&array, &count, b), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(array[0], a);
  EXPECT_EQ(array[1], b);
  Chart *chart = Chart_create();
  chart->series = array;
  chart->seriesCount = count;
  Chart_destroy(chart);
  Chart_destroy(nullptr);
}

}  // namespace
