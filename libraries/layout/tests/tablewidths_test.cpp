// Table column widths: the column lists gathered from the cells (fixed tables, spans, cancelled widths) and
// the columns fitted to a space (percentages, minimums wider than the space, percentage tables), with the
// six passes that share a surplus out.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "layout/lengthlist.h"
#include "layout/tablegrid.h"
#include "layout/tablewidths.h"
#include "table_fixture.h"

namespace {

using tabletest::P;
using tabletest::V;

// Reads only the first count entries, so spare room a list may have past its count never enters a
// comparison.
std::vector<int32_t> lengths(const Layout_LengthList *l) {
  std::vector<int32_t> v;
  for (int32_t k = 0; k < l->count; k++) v.push_back(l->entries[k].length);
  return v;
}

class TableWidths : public tabletest::TableTest {
 protected:
  void TearDown() override {
    Layout_LengthList_destroy(widths_);
    tabletest::TableTest::TearDown();
  }
  // Returns the error code, 0 for success. The tests read the lists and sums in info(t) only after
  // this has succeeded, and fit relies on them too.
  long prepare(Edr_Object *t) { return Edr_Layout_Table_preprocessTable(state_, t, computed(t)); }
  // The columns fitted into a box of the width; the table's total width.
  int32_t fit(Edr_Object *t, int32_t width) {
    // The list is made on the first fit and reused by later ones in the same test, so a second fit
    // starts with the earlier widths still in it. TearDown releases it.
    if (widths_ == nullptr) widths_ = Layout_LengthList_create();
    // The left edge lies at one inch, not at 0, so the expected totals hold only if the space is
    // taken as right minus left and not as the right edge alone.
    BoundingBox box = {kInch, -10 * kInch, kInch + width, 0};
    // No fit gives -1, so a call that succeeds without writing the total still fails the caller's
    // comparison.
    int32_t total = -1;
    EXPECT_EQ(Elt_fitTableWidths(state_, t, computed(t), &box, widths_, &total), 0);
    return total;
  }
  // A cell that is exactly its width whatever it holds.
  Edr_Object *rigid(Edr_Object *r, int32_t width, std::initializer_list<Edr_Style_Property> more = {}) {
    std::vector<Edr_Style_Property> props = {
        keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_TableCell),
        length(P::Edr_Style_PropertyType_Width, width),
        keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden)};
    props.insert(props.end(), more.begin(), more.end());
    return group(r, props);
  }
  Edr_Style_Property kind(uint16_t value) { return keyword(P::Edr_Style_PropertyType_TableLayout, value); }

  Layout_LengthList *widths_ = nullptr;
};

// Both layouts get the same cells. Row 0 asks for 1/2 and 1 inch, row 1 for 1/8 and 3 inches. A
// fixed table takes column 1 from row 0 alone, giving 1 inch, while an automatic one takes the
// widest cell, giving 3. Column 0 has the long word as its minimum in both, and the layouts differ
// there only in whether the specified width is raised to it.
TEST_F(TableWidths, AFixedTableIsSizedFromItsFirstRowAndKeepsItsWidthsBelowItsMinimums) {
  for (uint16_t layout : {V::Edr_Style_PropertyValue_Fixed, V::Edr_Style_PropertyValue_Auto}) {
    SCOPED_TRACE(layout);
    Edr_Object *t = table({kind(layout)});
    Edr_Object *r0 = row(t), *r1 = row(t);
    // A long word in a cell that asks for half an inch.
    Edr_Object *narrow = cell(r0, {length(P::Edr_Style_PropertyType_Width, kInch / 2)});
    text(narrow, u"Supercalifragilisticexpialidocious");
    rigid(r0, kInch);
    // Narrower than the word in the same column, so it leaves column 0 unchanged under either
    // layout.
    rigid(r1, kInch / 8);
    rigid(r1, 3 * kInch);
    ASSERT_EQ(prepare(t), 0);
    tableInfo *ti = info(t);
    int32_t word = info(narrow)->minimumWidth;
    // The premise of the test: if the word fitted into half an inch, raising the specified width
    // to the minimum could not be told from leaving it alone.
    ASSERT_GT(word, kInch / 2);
    bool fixed = layout == V::Edr_Style_PropertyValue_Fixed;
    EXPECT_EQ(lengths(ti->minimumList), (std::vector<int32_t>{word, fixed ? kInch : 3 * kInch}));
    EXPECT_EQ(ti->specifiedList->entries[0].length, fixed ? kInch / 2 : word)
        << "only an automatic table raises a specified width to the minimum";
    EXPECT_EQ(ti->minimumWidth, word + (fixed ? kInch : 3 * kInch));
  }
}

// Each table has one column and three rows, because the order in which the cells are met decides
// the outcome. The cancelled state has to last until the last row is gathered; if it were cleared
// at once, the half inch of the third row would become the column's width.
TEST_F(TableWidths, ACellWiderThanItsColumnsWidthCancelsItForGood) {
  // A narrower cell after the width leaves it.
  Edr_Object *t = table();
  Edr_Object *small = cell(row(t), {});
  text(small, u"a");
  rigid(row(t), kInch);
  text(cell(row(t), {}), u"a");
  ASSERT_EQ(prepare(t), 0);
  EXPECT_EQ(info(t)->specifiedList->entries[0].length, kInch);

  // A wider one cancels it, and a later width cannot set it again.
  Edr_Object *u = table();
  rigid(row(u), kInch / 4);
  Edr_Object *big = cell(row(u), {});
  text(big, u"a long row of words that needs far more than a quarter inch");
  rigid(row(u), kInch / 2);
  ASSERT_EQ(prepare(u), 0);
  EXPECT_EQ(info(u)->specifiedList->entries[0].length, 0) << "cancelled, then cleared";
  // With the width cancelled, the column's maximum is that of the wide cell, and the plain table
  // adds nothing around it.
  EXPECT_EQ(info(u)->maximumWidth, info(big)->maximumWidth);
}

// Row 1 alone would give columns of 1 and 1 inch, which is 2 inches short of the spanning cell's
// 4. Both columns come out at 2 inches, in the minimum and the specified list alike, so the sums
// equal the cell's own width.
TEST_F(TableWidths, ASpanningCellSpreadsOverItsColumns) {
  Edr_Object *t = table({kind(V::Edr_Style_PropertyValue_WenaxWordTableLayout)});
  Edr_Object *r0 = row(t), *r1 = row(t);
  cell(r0,
       {length(P::Edr_Style_PropertyType_Width, 4 * kInch), number(P::Edr_Style_PropertyType_WenaxTableColSpan, 2)});
  cell(r1, {length(P::Edr_Style_PropertyType_Width, kInch)});
  cell(r1, {length(P::Edr_Style_PropertyType_Width, kInch)});
  ASSERT_EQ(prepare(t), 0);
  tableInfo *ti = info(t);
  EXPECT_EQ(lengths(ti->minimumList), (std::vector<int32_t>{2 * kInch, 2 * kInch}));
  EXPECT_EQ(lengths(ti->specifiedList), (std::vector<int32_t>{2 * kInch, 2 * kInch}));
  EXPECT_EQ(ti->minimumWidth, 4 * kInch);
  EXPECT_EQ(ti->maximumWidth, 4 * kInch);
}

TEST_F(TableWidths, WordTableCellsGiveTheirWidthWithoutExtras) {
  Edr_Object *t = table({kind(V::Edr_Style_PropertyValue_WenaxWordTableLayout)});
  Edr_Object *r = row(t);
  Edr_Object *c =
      cell(r, {length(P::Edr_Style_PropertyType_Width, kInch), length(P::Edr_Style_PropertyType_PaddingLeft, kInch)});
  text(c, u"Supercalifragilisticexpialidocious, which is wider than an inch");
  cell(r, {});
  ASSERT_EQ(prepare(t), 0);
  // An inch of left padding is set, yet it adds nothing here. The minimum below is likewise
  // exactly the inch asked for, although the text is wider.
  EXPECT_EQ(Layout_TableInfo_cellExtra(info(t), info(c)), 0);
  EXPECT_EQ(lengths(info(t)->minimumList), (std::vector<int32_t>{kInch, 1})) << "a cell without a width takes 1";
}

TEST_F(TableWidths, AColumnsStyleGivesTheWidthOfWordTableCellsInThatColumnOnly) {
  Edr_Object *t = table({kind(V::Edr_Style_PropertyValue_WenaxWordTableLayout)});
  // Two column elements stand before rows of three cells, so the test covers a column with a
  // width, one with an element but no width, and one with no element at all.
  element(t, V::Edr_Style_PropertyValue_TableColumn, {length(P::Edr_Style_PropertyType_Width, 2 * kInch)});
  element(t, V::Edr_Style_PropertyValue_TableColumn);
  for (int k = 0; k < 2; k++) {
    Edr_Object *r = row(t);
    cell(r);
    cell(r);
    cell(r);
  }
  ASSERT_EQ(prepare(t), 0);
  // The third column has no style, the second one without a width: their cells take their content's.
  EXPECT_EQ(lengths(info(t)->minimumList), (std::vector<int32_t>{2 * kInch, 1, 1}));
}

// The 96 pixels of spacing are one inch. The cell's extra is spacing 1 + padding 1/4 + right
// border 1/16 = 1 5/16 inches, and the table's is left border 1/8 + spacing 1 = 1 1/8. Spacing
// thus counts once for the cell and once more for the table, giving one column a gap on both
// sides.
TEST_F(TableWidths, CellExtrasAreSpacingPaddingsAndBorders) {
  Edr_Object *t = table({pixels(P::Edr_Style_PropertyType_BorderSpacingX, 96),
                         keyword(P::Edr_Style_PropertyType_BorderLeftStyle, V::Edr_Style_PropertyValue_Solid),
                         length(P::Edr_Style_PropertyType_BorderLeftWidth, kInch / 8)});
  Edr_Object *c = rigid(row(t), kInch,
                        {length(P::Edr_Style_PropertyType_PaddingLeft, kInch / 4),
                         keyword(P::Edr_Style_PropertyType_BorderRightStyle, V::Edr_Style_PropertyValue_Solid),
                         length(P::Edr_Style_PropertyType_BorderRightWidth, kInch / 16)});
  ASSERT_EQ(prepare(t), 0);
  EXPECT_EQ(Layout_TableInfo_cellExtra(info(t), info(c)), kInch + kInch / 4 + kInch / 16);
  EXPECT_EQ(Layout_TableInfo_tableExtra(info(t)), kInch / 8 + kInch);
  // Table extra 1 1/8, content 1 and cell extra 1 5/16 make 3 7/16 inches.
  EXPECT_EQ(info(t)->minimumWidth, kInch / 8 + kInch + kInch + kInch + kInch / 4 + kInch / 16);
}

TEST_F(TableWidths, PercentagesPast100AreCut) {
  Edr_Object *t = table({kind(V::Edr_Style_PropertyValue_WenaxWordTableLayout)});
  Edr_Object *r = row(t);
  // A percentage goes into a style shifted left by 16 bits, but is read back from the column lists
  // below as a plain whole number.
  for (int32_t p : {60, 60, 30}) cell(r, {percent(P::Edr_Style_PropertyType_Width, p << 16)});
  ASSERT_EQ(prepare(t), 0);
  int32_t total = fit(t, 10 * kInch);
  // The first column keeps 60, which leaves 40 for the second although it asks for 60 as well, and
  // nothing for the third. Of 10 inches that makes 6 and 4.
  Layout_LengthList *x = info(t)->maximumList;
  EXPECT_EQ(x->entries[0].percent, 60);
  EXPECT_EQ(x->entries[1].percent, 40) << "what is left of 100";
  EXPECT_EQ(x->entries[2].percent, 0) << "then treated as a column without a percentage";
  EXPECT_EQ(total, 10 * kInch) << "percentages of 100 fill the space";
  EXPECT_NEAR(widths_->entries[0].length, 6 * kInch, 4);
  EXPECT_NEAR(widths_->entries[1].length, 4 * kInch, 4);
}

TEST_F(TableWidths, AMinimumWiderThanTheBoxKeepsTheMinimums) {
  Edr_Object *t = table();
  Edr_Object *r = row(t);
  rigid(r, 3 * kInch);
  rigid(r, 3 * kInch);
  ASSERT_EQ(prepare(t), 0);
  // The minimums add up to 6 inches, so the table runs 2 inches past the box and neither column
  // shrinks.
  EXPECT_EQ(fit(t, 4 * kInch), 6 * kInch);
  EXPECT_EQ(lengths(widths_), (std::vector<int32_t>{3 * kInch, 3 * kInch}));
}

TEST_F(TableWidths, APercentageTableTakesItsShareOfTheBox) {
  Edr_Object *t = table({percent(P::Edr_Style_PropertyType_Width, 60 << 16)});
  rigid(row(t), kInch);
  ASSERT_EQ(prepare(t), 0);
  // 60 percent of 5 inches is 3, above the 1 inch minimum, so the only column grows from 1 to 3.
  // The fit also stores the resolved length as the table's specified width.
  EXPECT_EQ(fit(t, 5 * kInch), 3 * kInch);
  EXPECT_EQ(info(t)->specifiedWidth, 3 * kInch);
  EXPECT_EQ(lengths(widths_), (std::vector<int32_t>{3 * kInch}));
}

TEST_F(TableWidths, AnAutomaticTableIsAsWideAsItsMaximumsWithinTheBox) {
  Edr_Object *t = table();
  Edr_Object *r = row(t);
  Edr_Object *a = cell(r, {});
  text(a, u"several short words");
  ASSERT_EQ(prepare(t), 0);
  int32_t most = info(t)->maximumWidth;
  EXPECT_EQ(fit(t, 6 * kInch), most);
  // The same table is fitted again, so the result must come from the gathered lists and not from
  // the wider fit before. Half the maximum may be narrower than the longest word, in which case
  // the minimum wins.
  EXPECT_EQ(fit(t, most / 2), std::max(most / 2, info(t)->minimumWidth));
}

TEST_F(TableWidths, ACellWithAWidthAndANegativeColumnIsRefused) {
  Edr_Object *t = table();
  Edr_Object *c = rigid(row(t), kInch);
  // Only the grid is built here, not the widths as prepare would do, so that the column index can
  // be spoilt between the two steps.
  ASSERT_EQ(Elt_buildBasicTable(state_, t, computed(t)), 0);
  info(c)->columnIndex = -1;
  EXPECT_EQ(Elt_calculateTableWidths(state_, t, computed(t)), 8);
  EXPECT_EQ(info(t)->minimumList, nullptr) << "nothing half-made is kept";
}

// The growing step over lists given directly: widths W (the minimums), specified S, maximum X.
TEST(TableColumnGrowth, TheSixPassesShareTheSurplusInOrder) {
  // In each case w is both the starting widths and, after the call, the result; s and sp are the
  // specified lengths and percentages of the same columns, and x their maximums.
  struct Case {
    const char *what;
    std::vector<int32_t> w, s, sp, x;
    int32_t tableWidth;  // the table's specified width, 0 none
    int32_t available, target;
    std::vector<int32_t> result;
  };
  // In the first case the columns reach 20 and 40, and the 40 still missing from 100 is split 1 to
  // 2, as 13 and 27. In the second, column 0 goes to 30 and the other takes the remaining 70. In
  // the third, the plain column reaches its maximum of 30 and the 50 percent column matches it,
  // half of 60. In the fourth, the widths already total 110 against a target of 100. In the last,
  // 10 over three equal columns gives 3 and 3, and the rounding remainder makes the last 4.
  const Case cases[] = {
      {"automatic columns reach their maximums, then share in proportion to them",
       {10, 10},
       {0, 0},
       {0, 0},
       {20, 40},
       100,
       1000,
       100,
       {33, 67}},
      {"a fixed column grows to its width first", {10, 10}, {30, 0}, {0, 0}, {10, 10}, 100, 1000, 100, {30, 70}},
      {"a percentage column takes its share of the target", {10, 10}, {0, 0}, {50, 0}, {10, 30}, 0, 1000, 0, {30, 30}},
      {"no surplus: nothing moves", {50, 60}, {0, 0}, {0, 0}, {80, 90}, 100, 100, 100, {50, 60}},
      {"the last column of a pass takes exactly what is left",
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {1, 1, 1},
       10,
       1000,
       10,
       {3, 3, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto make = [](const std::vector<int32_t> &lengths, const std::vector<int32_t> &percents) {
      Layout_LengthList *l = Layout_LengthList_create();
      // Room must exist up to the last index before the entries are written; the count is then set
      // by hand.
      EXPECT_EQ(Layout_LengthList_ensureSafeIndex(l, static_cast<int32_t>(lengths.size()) - 1), 0);
      l->count = static_cast<int32_t>(lengths.size());
      for (size_t k = 0; k < lengths.size(); k++) {
        l->entries[k].length = lengths[k];
        l->entries[k].percent = percents.empty() ? 0 : percents[k];
      }
      return l;
    };
    Layout_LengthList *w = make(c.w, {}), *s = make(c.s, c.sp), *x = make(c.x, {});
    // Zeroed apart from the specified width, so no other table setting plays a part in these
    // cases.
    tableInfo table{};
    table.specifiedWidth = c.tableWidth;
    // Changes w in place, which is why the result is read from w afterwards.
    adjustAutoTableColsToSize(w, s, x, &table, c.available, c.target, 0);
    EXPECT_EQ(lengths(w), c.result);
    Layout_LengthList_destroy(w);
    Layout_LengthList_destroy(s);
    Layout_LengthList_destroy(x);
  }
}

}  // namespace
