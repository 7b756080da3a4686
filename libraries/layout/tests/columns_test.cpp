// Columns: the columns a columns value keeps in an area, their layout areas left to right or right to left,
// content flowing through them and on into the same columns on the next page, a block laid out again where
// it fits, nothing beside a column block, the next column first inside a table, and the finish into the
// parent's list.
#include <gtest/gtest.h>

#include <vector>

#include "flow_standin.h"
#include "layout/columns.h"
#include "layoutstore/displaylist.h"

namespace {

using flowtest::DirectPage;
using flowtest::find;
using flowtest::placed;
using walktest::keyword;
using walktest::kInch;
using walktest::length;
using P = Edr_Style_PropertyType;

// A columns value of {width, gap} pairs; freed by the caller.
Edr_Style_Columns *columnsOf(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
  // The index passed to the fill call follows the order of the list, so the first pair becomes the
  // first column. The count given at creation is the list's size, and every slot is filled before
  // the value is returned.
  Edr_Style_Columns *c = nullptr;
  EXPECT_EQ(Edr_Style_Columns_create(&c, static_cast<int32_t>(pairs.size()), 0, 0), 0);
  int32_t i = 0;
  for (auto [w, g] : pairs) {
    Edr_Style_ColumnPair pair{w, g};
    Edr_Style_Columns_fill(c, i++, &pair);
  }
  return c;
}

TEST(ColumnGeometry, ColumnsAreTakenWhileTheyFitAndNoneAfterTheFirstThatDoesNot) {
  // Each case gives the {width, gap} pairs, the area's width and the flow mode, then the pairs
  // that must remain. In the first case two columns with their gaps use 2 + 0.5 + 2 + 0.5 = 5 of 6
  // inches, so the third, 2 inches wide, no longer fits. In the second, 3.5 inches remain after
  // the first column: the 5-inch column ends the search, and the 1-inch column behind it is
  // dropped although it would fit.
  const struct {
    const char *what;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    int32_t area;
    int32_t flowMode;
    std::vector<std::pair<int32_t, int32_t>> kept;
  } cases[] = {
      {"three 2-inch columns with half-inch gaps in 6 inches keep two",
       {{2 * kInch, kInch / 2}, {2 * kInch, kInch / 2}, {2 * kInch, 0}},
       6 * kInch,
       0,
       {{2 * kInch, kInch / 2}, {2 * kInch, kInch / 2}}},
      {"none after the first that does not fit",
       {{2 * kInch, kInch / 2}, {5 * kInch, 0}, {kInch, 0}},
       6 * kInch,
       0,
       {{2 * kInch, kInch / 2}}},
      {"paged layout keeps a wider first column as one column of the area",
       {{7 * kInch, 0}, {kInch, 0}},
       6 * kInch,
       0,
       {{6 * kInch, 0}}},
      {"reflow cuts a wider column to the area",
       {{7 * kInch, kInch}, {kInch, 0}},
       6 * kInch,
       1,
       {{6 * kInch, kInch}}},
      {"tiny widths become 1 and negative gaps 0", {{1, -kInch}, {-5, 0}}, 6 * kInch, 0, {{1, 0}, {1, 0}}},
      {"an empty area has width 1", {{2 * kInch, 0}}, 0, 0, {{1, 0}}},
      {"no columns value: one column of the area", {}, 3 * kInch, 0, {{3 * kInch, 0}}},
  };
  for (const auto &c : cases) {
    Edr_Style_Columns *value = nullptr;
    // A case without pairs leaves the value null, which is how a missing columns value reaches the
    // geometry call. The destroy call at the end of the loop then gets a pointer to null.
    if (!c.pairs.empty()) {
      ASSERT_EQ(Edr_Style_Columns_create(&value, static_cast<int32_t>(c.pairs.size()), 0, 0), 0);
      for (size_t i = 0; i < c.pairs.size(); i++) {
        Edr_Style_ColumnPair pair{c.pairs[i].first, c.pairs[i].second};
        Edr_Style_Columns_fill(value, static_cast<int32_t>(i), &pair);
      }
    }
    Layout_ColGeometry g{};
    Layout_Columns_geometry(value, c.area, c.flowMode, &g);
    std::vector<std::pair<int32_t, int32_t>> kept;
    // Entries of widths and gaps count only below g.count, so just these are compared.
    for (int32_t i = 0; i < g.count; i++) kept.push_back({g.widths[i], g.gaps[i]});
    EXPECT_EQ(kept, c.kept) << c.what;
    Edr_Style_Columns_destroy(&value);
  }
  // At most 99 columns are taken.
  Edr_Style_Columns *many = nullptr;
  // The 150 columns are 2 units wide without gaps, 300 units in all, so that the limit on the
  // number ends the taking and not the width of the area.
  ASSERT_EQ(Edr_Style_Columns_create(&many, 150, 0, 0), 0);
  for (int32_t i = 0; i < 150; i++) {
    Edr_Style_ColumnPair pair{2, 0};
    Edr_Style_Columns_fill(many, i, &pair);
  }
  Layout_ColGeometry g{};
  Layout_Columns_geometry(many, 6 * kInch, 0, &g);
  EXPECT_EQ(g.count, kLayout_MaxColumns);
  Edr_Style_Columns_destroy(&many);
}

// Fixture for the tests below: its walks place blocks through the flowBoxes hook, and it owns the
// columns values that the tests put into styles.
class ColumnsTest : public walktest::WalkTest {
 protected:
  void beforeDocument() override {
    walktest::WalkTest::beforeDocument();
    Layout_getHooks()->placeBlock = flowtest::flowBoxes;
  }
  void TearDown() override {
    // The properties are destroyed before the base fixture is torn down, and the list is emptied
    // so that none can be destroyed a second time.
    for (Edr_Style_Property &p : owned_) Edr_Style_destroyProperty(&p);
    owned_.clear();
    walktest::WalkTest::TearDown();
  }
  // The columns property, kept until the test ends.
  Edr_Style_Property columns(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
    // The caller gets a copy and must not destroy it: the copy in owned_ is the one that TearDown
    // destroys, together with the columns value made here.
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColumns(&p, columnsOf(pairs));
    owned_.push_back(p);
    return p;
  }
  Edr_Style_Property multiColumn() {
    return keyword(P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxMultiColumn);
  }
  std::vector<Edr_Style_Property> owned_;
};

// The group is 3 inches high and the blocks come out 1 inch high, so a column holds three and a
// page six; blocks 6 and 7 land in the first column of page 1. The second column starts at 3 + 1 =
// 4 inches, its predecessor's width plus gap. Heights run downwards from 0, so lower blocks have
// more negative y1 values.
TEST_F(ColumnsTest, ContentFlowsThroughTheColumnsAndOnIntoTheSameColumnsOnTheNextPage) {
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 3 * kInch), multiColumn(),
                                columns({{3 * kInch, kInch}, {3 * kInch, 0}})});
  std::vector<Edr_Object *> blocks;
  for (int i = 0; i < 8; i++) blocks.push_back(block(s));
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 2u);
  const struct {
    int32_t page;
    int32_t x0;
    int32_t y1;
  } expected[] = {{0, 0, 0},        {0, 0, -kInch},        {0, 0, -2 * kInch}, {0, 4 * kInch, 0},
                  {0, 4 * kInch, -kInch}, {0, 4 * kInch, -2 * kInch}, {1, 0, 0},      {1, 0, -kInch}};
  for (size_t i = 0; i < blocks.size(); i++) {
    // Each block is looked up on its expected page, so a block placed on the wrong page fails as
    // not found rather than as a wrong position.
    auto boxes = placed(doc_, 0, expected[i].page);
    const flowtest::Placed *b = find(boxes, blocks[i]);
    ASSERT_NE(b, nullptr) << "block " << i;
    EXPECT_EQ(b->box.x0, expected[i].x0) << "block " << i;
    EXPECT_EQ(b->box.x1, expected[i].x0 + 3 * kInch) << "block " << i;
    EXPECT_EQ(b->box.y1, expected[i].y1) << "block " << i;
  }
}

TEST_F(ColumnsTest, RightToLeftPutsTheFirstColumnRightmost) {
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 3 * kInch), multiColumn(),
                                keyword(P::Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl),
                                columns({{3 * kInch, kInch}, {3 * kInch, 0}})});
  std::vector<Edr_Object *> blocks;
  for (int i = 0; i < 4; i++) blocks.push_back(block(s));
  ASSERT_EQ(walk(), 0);
  auto boxes = placed(doc_, 0, 0);
  // The multiplication comes before the division because 33 / 4 alone would be cut to 8. The first
  // column then spans 5.25 to 8.25 inches, and the second ends at 8.25 - 3 - 1 = 4.25 inches.
  const int32_t right = walktest::kInch * 33 / 4;  // the default page is 8.25 inches wide
  // Three 1-inch blocks fill the first column, so the fourth block is the first one in the second
  // column.
  const flowtest::Placed *first = find(boxes, blocks[0]), *fourth = find(boxes, blocks[3]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(first->box.x1, right);
  EXPECT_EQ(first->box.x0, right - 3 * kInch);
  EXPECT_EQ(fourth->box.x1, right - 4 * kInch) << "the second column lies left of the first";
}

TEST_F(ColumnsTest, ABlockThatSticksOutIsLaidOutAgainInTheNextFreeArea) {
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 6 * kInch)});
  Edr_Object *wide = group(s, {keyword(P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block),
                               length(P::Edr_Style_PropertyType_Width, 6 * kInch)});
  // Beside the 6-inch block 2.25 inches are free: the column fits, with its gap it does not.
  Edr_Object *cols = group(s, {multiColumn(), columns({{3 * kInch / 2, kInch}})});
  Edr_Object *inside = block(cols);
  ASSERT_EQ(walk(), 0);
  auto boxes = placed(doc_, 0, 0);
  ASSERT_NE(find(boxes, wide), nullptr);
  const flowtest::Placed *b = find(boxes, inside);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->box.x0, 0) << "laid out again below the wide block";
  EXPECT_EQ(b->box.y1, -kInch);
  EXPECT_EQ(b->box.x1, 3 * kInch / 2);
  // A lookup by group yields a single box and would miss a leftover from the first try, so all
  // boxes of the block are counted.
  int shown = 0;
  for (const flowtest::Placed &p : boxes) shown += p.group == inside;
  EXPECT_EQ(shown, 1) << "the first try left nothing behind";
}

TEST_F(ColumnsTest, NothingIsPlacedBesideAColumnBlock) {
  Edr_Object *s = group(root_, {length(P::Edr_Style_PropertyType_Height, 6 * kInch)});
  // The columns take 2 of the page's 8.25 inches. The free space beside them would hold a block,
  // yet the next one must start at x0 = 0, with its top at the bottom of the column content.
  Edr_Object *cols = group(s, {multiColumn(), columns({{2 * kInch, 0}})});
  Edr_Object *inside = block(cols);
  Edr_Object *after = block(s);
  ASSERT_EQ(walk(), 0);
  auto boxes = placed(doc_, 0, 0);
  const flowtest::Placed *a = find(boxes, inside), *b = find(boxes, after);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->box.x1, 2 * kInch);
  EXPECT_EQ(b->box.x0, 0) << "the next block starts below, across the whole width";
  EXPECT_EQ(b->box.y1, a->box.y0);
}

TEST_F(ColumnsTest, InsideATableTheBlockFirstMovesToItsNextColumn) {
  DirectPage d(doc_, 0, {0, -4 * kInch, 8 * kInch, 0});
  Layout_State *page = d.page();
  // The columns are 2 inches wide with a 1-inch gap between them, so they cover 0 to 2 and 3 to 5
  // inches of the 8-inch area.
  Layout_ColGeometry g{2, {2 * kInch, 2 * kInch}, {kInch, 0}};
  Layout_ColData data{2, &g, {0, -4 * kInch, 8 * kInch, 0}};
  // The page's own record is remembered and put back once the child is made, because data and g
  // live on this test's stack.
  Layout_ColData *kept = Layout_getColData(page);
  Layout_setColData(page, &data);
  Layout_State *block = nullptr;
  BoundingBox rect = data.area;
  ASSERT_EQ(createColBlockChild(page, &block, &rect), 0);
  Layout_setColData(page, kept);
  // The packer is confined to the first column while containingWidth stays that of the whole area,
  // so the two must not be taken for each other.
  EXPECT_EQ(Packer_getLayoutArea(block->packer)->x1, 2 * kInch);
  EXPECT_EQ(block->containingWidth, 8 * kInch);
  EXPECT_EQ(block->finishPage, finishColBlock);
  EXPECT_EQ(block->nextPage, nextColBlock);
  *block->tableInProgress = 1;
  // With tableInProgress set, moving on keeps the same state: the handle is unchanged, created is
  // 0, and the packer's area now starts at 2 + 1 = 3 inches.
  Layout_State *handle = block;
  int created = -1;
  page->nextPage = Layout_Page_neverBreak;
  ASSERT_EQ(nextColBlock(&handle, 0, &created, nullptr), 0);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(handle, block);
  EXPECT_EQ(Packer_getLayoutArea(block->packer)->x0, 3 * kInch) << "on in the second column";
  // Past the last column the parent is asked for a page, which this one never gives.
  ASSERT_EQ(nextColBlock(&handle, 0, &created, nullptr), 0);
  EXPECT_EQ(created, 0);
  *block->tableInProgress = 0;

  // Finishing hands the block's objects to its parent, once.
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  ASSERT_NE(o, nullptr);
  o->box = {0, -kInch, kInch, 0};
  Edr_Layout_List_addToEnd(block->list, o);
  // The count is taken before finishing, so that the difference shows exactly one object arriving
  // in the page.
  int before = d.objects();
  ASSERT_EQ(finishColBlock(block, 0), 0);
  EXPECT_EQ(d.objects(), before + 1);
  EXPECT_EQ(block->packer, nullptr);
  EXPECT_EQ(block->list, nullptr);
  // The first finish cleared packer and list, and a second one must accept that state, succeed and
  // add nothing.
  ASSERT_EQ(finishColBlock(block, 0), 0);
  EXPECT_EQ(d.objects(), before + 1);
}

TEST_F(ColumnsTest, ColumnDataRecordsAreMadeZeroedAndEveryStateHasOne) {
  Layout_ColData *data = nullptr;
  ASSERT_EQ(Layout_ColData_create(&data), 0);
  EXPECT_EQ(data->count, 0);
  EXPECT_EQ(data->geometry, nullptr);
  Layout_ColData_destroy(data);
  // Destroying a null record is allowed, so callers need no check of their own.
  Layout_ColData_destroy(nullptr);
  DirectPage d(doc_, 0, {0, -4 * kInch, 8 * kInch, 0});
  ASSERT_NE(Layout_getColData(d.page()), nullptr);
  EXPECT_EQ(Layout_getColData(d.page())->count, 0);
  // A count of 0 leaves the packer alone.
  BoundingBox before = *Packer_getLayoutArea(d.page()->packer);
  ASSERT_EQ(setColumnsInPacker(d.page(), Layout_getColData(d.page())), 0);
  EXPECT_EQ(Packer_getLayoutArea(d.page()->packer)->x1, before.x1);
}

}  // namespace
