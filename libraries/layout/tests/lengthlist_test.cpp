// Length lists: growing, single-column and spanning constraints, and their resolution into the columns of a
// table's minimum, maximum and specified lists.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "layout/lengthlist.h"

namespace {

struct Column {
  int32_t length;
  int32_t percent;
};

// A list of the columns, in use.
Layout_LengthList *listOf(const std::vector<Column> &columns) {
  Layout_LengthList *l = Layout_LengthList_create();
  EXPECT_NE(l, nullptr);
  if (!columns.empty()) {
    EXPECT_EQ(Layout_LengthList_ensureSafeIndex(l, static_cast<int32_t>(columns.size()) - 1), 0);
  }
  l->count = static_cast<int32_t>(columns.size());
  for (size_t k = 0; k < columns.size(); k++) {
    l->entries[k].length = columns[k].length;
    l->entries[k].percent = columns[k].percent;
  }
  return l;
}

std::vector<int32_t> lengths(const Layout_LengthList *l) {
  std::vector<int32_t> v;
  for (int32_t k = 0; k < l->count; k++) v.push_back(l->entries[k].length);
  return v;
}
std::vector<int32_t> percents(const Layout_LengthList *l) {
  std::vector<int32_t> v;
  for (int32_t k = 0; k < l->count; k++) v.push_back(l->entries[k].percent);
  return v;
}

// The three lists of one table, freed with their chains.
struct Table {
  Layout_LengthList *minimum;
  Layout_LengthList *maximum;
  Layout_LengthList *specified;
  ~Table() {
    Layout_LengthList_destroyAll(minimum);
    Layout_LengthList_destroyAll(maximum);
    Layout_LengthList_destroyAll(specified);
  }
  void resolve() { Layout_LengthList_processConstraints(minimum, maximum, specified); }
};

TEST(LengthList, GrowsToTheIndexWithZeroedEntriesAndRefusesNegativeOnes) {
  Layout_LengthList *l = Layout_LengthList_create();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->capacity, 0);
  EXPECT_EQ(Layout_LengthList_ensureSafeIndex(l, 0), 0);
  EXPECT_EQ(l->capacity, 1);
  EXPECT_EQ(Layout_LengthList_ensureSafeIndex(l, 4), 0);
  EXPECT_EQ(l->capacity, 5);
  l->entries[4].length = 7;
  EXPECT_EQ(Layout_LengthList_ensureSafeIndex(l, 2), 0);  // already valid: nothing moves
  EXPECT_EQ(l->capacity, 5);
  EXPECT_EQ(l->entries[4].length, 7);
  EXPECT_EQ(l->entries[3].constraints, nullptr);
  EXPECT_EQ(l->count, 0) << "the count is the caller's";
  EXPECT_EQ(Layout_LengthList_ensureSafeIndex(l, -1), 16);
  EXPECT_EQ(Layout_LengthList_addConstraint(l, 1, 0, -1, 2), 16);
  EXPECT_EQ(Layout_LengthList_addConstraint(l, 1, 0, 0, 0), 16);
  EXPECT_EQ(Layout_LengthList_addConstraint(l, 1, 0, INT32_MAX - 1, 5), 16) << "the last column would pass INT_MAX";
  Layout_LengthList_destroy(l);
  Layout_LengthList_destroy(nullptr);
  Layout_LengthList_deleteConstraints(nullptr);
}

// A row of cells grows the list a column at a time: it grows geometrically, not by one entry each time (which
// copied the list for every column of a wide table), and keeps what the entries held.
TEST(LengthList, GrowingAColumnAtATimeMovesTheListRarely) {
  Layout_LengthList *l = Layout_LengthList_create();
  ASSERT_NE(l, nullptr);
  constexpr int32_t kColumns = 100000;
  int grown = 0;
  for (int32_t k = 0; k < kColumns; k++) {
    int32_t before = l->capacity;
    ASSERT_EQ(Layout_LengthList_ensureSafeIndex(l, k), 0);
    if (l->capacity != before) grown++;
    ASSERT_GT(l->capacity, k);
    ASSERT_EQ(l->entries[k].length, 0) << k;
    ASSERT_EQ(l->entries[k].constraints, nullptr) << k;
    l->entries[k].length = k;
  }
  EXPECT_LT(grown, 40);
  for (int32_t k = 0; k < kColumns; k++) ASSERT_EQ(l->entries[k].length, k);
  for (int32_t k = kColumns; k < l->capacity; k++) ASSERT_EQ(l->entries[k].length, 0) << "past the index: empty";
  Layout_LengthList_destroy(l);
}

TEST(LengthList, ASingleColumnTakesTheLargerLengthAndTheGivenPercentUnlessCancelled) {
  Layout_LengthList *l = listOf({{5, 10}, {-1, 0}});
  EXPECT_EQ(Layout_LengthList_addConstraint(l, 3, 20, 0, 1), 0);
  EXPECT_EQ(Layout_LengthList_addConstraint(l, 9, 30, 1, 1), 0);
  EXPECT_EQ(lengths(l), (std::vector<int32_t>{5, -1}));
  EXPECT_EQ(percents(l), (std::vector<int32_t>{20, 0}));
  // Growing past the end makes the column first.
  EXPECT_EQ(Layout_LengthList_addConstraint(l, 4, 0, 3, 1), 0);
  EXPECT_EQ(l->capacity, 4);
  EXPECT_EQ(l->entries[3].length, 4);
  Layout_LengthList_destroy(l);
}

TEST(LengthList, SpanningConstraintsAreKeptSortedOnTheirLastColumnAndEqualSpansMerge) {
  Layout_LengthList *l = listOf({{0, 0}, {0, 0}, {0, 0}});
  ASSERT_EQ(Layout_LengthList_addConstraint(l, 10, 5, 0, 3), 0);
  ASSERT_EQ(Layout_LengthList_addConstraint(l, 20, 1, 1, 2), 0);
  ASSERT_EQ(Layout_LengthList_addConstraint(l, 8, 9, 1, 2), 0);
  const Layout_LengthConstraint *c = l->entries[2].constraints;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->span, 2);
  EXPECT_EQ(c->length, 20);
  EXPECT_EQ(c->percent, 9);
  ASSERT_NE(c->next, nullptr);
  EXPECT_EQ(c->next->span, 3);
  EXPECT_EQ(c->next->next, nullptr);
  EXPECT_EQ(l->entries[0].constraints, nullptr);
  Layout_LengthList_destroyAll(l);
}

TEST(LengthList, ConstraintCases) {
  struct Case {
    const char *what;
    std::vector<Column> minimum;
    int32_t length, percent, first, span;
    std::vector<int32_t> lengths;
    std::vector<int32_t> percents;
  };
  const Case cases[] = {
      {"covered: nothing changes", {{30, 0}, {40, 0}}, 50, 0, 0, 2, {30, 40}, {0, 0}},
      {"empty columns share it, the rest to the first",
       {{0, 0}, {0, 0}, {0, 0}},
       100,
       0,
       0,
       3,
       {34, 33, 33},
       {0, 0, 0}},
      {"only the empty columns grow", {{0, 0}, {20, 0}, {0, 0}}, 61, 0, 0, 3, {21, 20, 20}, {0, 0, 0}},
      {"filled columns grow by their weights", {{10, 0}, {30, 0}}, 80, 0, 0, 2, {20, 60}, {0, 0}},
      {"a percent goes to the columns without one",
       {{10, 0}, {10, 20}, {10, 0}},
       0,
       60,
       0,
       3,
       {10, 10, 10},
       {20, 20, 20}},
      {"a smaller percent changes nothing", {{10, 30}, {10, 0}}, 0, 20, 0, 2, {10, 10}, {30, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Column> zeros(c.minimum.size(), Column{0, 0});
    Table t{listOf(c.minimum), listOf(zeros), listOf(zeros)};
    // The maximum list weighs the surplus as the minimum does here.
    for (size_t k = 0; k < c.minimum.size(); k++) t.maximum->entries[k].length = c.minimum[k].length;
    ASSERT_EQ(Layout_LengthList_addConstraint(t.minimum, c.length, c.percent, c.first, c.span), 0);
    t.resolve();
    EXPECT_EQ(lengths(t.minimum), c.lengths);
    EXPECT_EQ(percents(t.minimum), c.percents);
    EXPECT_EQ(t.minimum->entries[c.first + c.span - 1].constraints, nullptr) << "the node is consumed";
    // The maximum list never stays below the minimum where a minimum constraint grew a column.
    for (int32_t k = 0; k < t.minimum->count; k++)
      EXPECT_GE(t.maximum->entries[k].length, t.minimum->entries[k].length);
  }
}

TEST(LengthList, TheSmallerSpanIsResolvedFirstAndTiesGoToTheMinimumList) {
  // Columns 0 to 2: a span of 2 over columns 1 and 2 needs 60, a span of 3 over all needs 90. Resolved in
  // that order the wide cell only adds what the narrower one has not provided.
  Table t{listOf({{0, 0}, {0, 0}, {0, 0}}), listOf({{0, 0}, {0, 0}, {0, 0}}), listOf({{0, 0}, {0, 0}, {0, 0}})};
  ASSERT_EQ(Layout_LengthList_addConstraint(t.minimum, 90, 0, 0, 3), 0);
  ASSERT_EQ(Layout_LengthList_addConstraint(t.minimum, 60, 0, 1, 2), 0);
  t.resolve();
  EXPECT_EQ(lengths(t.minimum), (std::vector<int32_t>{30, 30, 30}));

  // The same span in the minimum and the specified list: the minimum list's node goes first; each list's
  // node then fills its own list's columns.
  Table u{listOf({{0, 0}, {0, 0}}), listOf({{0, 0}, {0, 0}}), listOf({{0, 0}, {0, 0}})};
  ASSERT_EQ(Layout_LengthList_addConstraint(u.specified, 50, 0, 0, 2), 0);
  ASSERT_EQ(Layout_LengthList_addConstraint(u.minimum, 40, 0, 0, 2), 0);
  u.resolve();
  EXPECT_EQ(lengths(u.minimum), (std::vector<int32_t>{20, 20}));
  EXPECT_EQ(lengths(u.specified), (std::vector<int32_t>{25, 25}));
  EXPECT_EQ(lengths(u.maximum), (std::vector<int32_t>{20, 20})) << "raised to the minimum";
}

TEST(LengthList, ACancelledSpecifiedWidthStaysCancelled) {
  Layout_LengthList *s = listOf({{-1, 0}, {0, 0}});
  EXPECT_EQ(Layout_LengthList_addConstraint(s, 500, 0, 0, 1), 0);
  EXPECT_EQ(s->entries[0].length, -1);
  EXPECT_EQ(Layout_LengthList_addConstraint(s, 500, 0, 1, 1), 0);
  EXPECT_EQ(s->entries[1].length, 500);
  Layout_LengthList_destroy(s);
}

TEST(LengthList, ALargeSpanResolvesThroughAllItsColumns) {
  const int32_t n = 300;
  std::vector<Column> zeros(n, Column{0, 0});
  Table t{listOf(zeros), listOf(zeros), listOf(zeros)};
  ASSERT_EQ(Layout_LengthList_addConstraint(t.minimum, 3001, 0, 0, n), 0);
  t.resolve();
  int64_t sum = 0;
  for (int32_t k = 0; k < n; k++) sum += t.minimum->entries[k].length;
  EXPECT_EQ(sum, 3001);
  EXPECT_EQ(t.minimum->entries[0].length, 11);
  EXPECT_EQ(t.minimum->entries[n - 1].length, 10);
}

}  // namespace
