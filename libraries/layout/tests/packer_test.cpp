// The packer: walks over the free areas, placing, clearance, margins, chains of layout areas and twins.
#include <gtest/gtest.h>

#include <vector>

#include "layout/limits.h"
#include "layout/packer.h"

namespace {

constexpr int32_t kIn = 0x10000;

// A page body of 8 by 11 inches with its top at y = 0.
const BoundingBox kPage = {0, -11 * kIn, 8 * kIn, 0};

class PackerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Packer_create(&kPage, &p_), 0); }
  void TearDown() override { Packer_destroy(p_); }

  std::vector<BoundingBox> walk(int32_t mode) {
    std::vector<BoundingBox> out;
    BoundingBox *a = nullptr;
    for (Packer_firstFreeArea(p_, &a, mode); a != nullptr; Packer_nextFreeArea(p_, &a)) out.push_back(*a);
    return out;
  }
  void place(BoundingBox b) { ASSERT_EQ(Packer_place(p_, &b), 0); }

  Packer *p_ = nullptr;
};

bool same(const BoundingBox &a, const BoundingBox &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
#define EXPECT_BOX(actual, ax0, ay0, ax1, ay1)               \
  EXPECT_TRUE(same(actual, BoundingBox{ax0, ay0, ax1, ay1})) \
      << (actual).x0 << "," << (actual).y0 << "," << (actual).x1 << "," << (actual).y1

TEST_F(PackerTest, AFreshWalkYieldsTheContentBox) {
  EXPECT_EQ(Packer_canOverrun(p_), 1);
  auto areas = walk(kPacker_TopLeft);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_BOX(areas[0], 0, -11 * kIn, 8 * kIn, 0);

  Packer_setMargins(p_, kIn, kIn, kIn / 2, kIn);
  areas = walk(kPacker_TopLeft);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_BOX(areas[0], kIn, -10 * kIn, 7 * kIn, -kIn / 2);
  int32_t l, r, t, b;
  Packer_getMargins(p_, &l, &r, &t, &b);
  EXPECT_EQ(l, kIn);
  EXPECT_EQ(r, kIn);
  EXPECT_EQ(t, kIn / 2);
  EXPECT_EQ(b, kIn);
}

TEST_F(PackerTest, WalksGiveFloatsTheirPlaceInReadingOrder) {
  const struct {
    const char *name;
    BoundingBox float_;
    int32_t mode;
    std::vector<BoundingBox> expected;
  } cases[] = {
      // A float at the top left: the strip to its right, then the full width below it.
      {"top-left float, mode 1",
       {0, -kIn, 2 * kIn, 0},
       kPacker_TopLeft,
       {{2 * kIn, -11 * kIn, 8 * kIn, 0}, {0, -11 * kIn, 8 * kIn, -kIn}}},
      // A float in the middle of the top edge: two areas reach the top; mode 2 takes the right one first.
      {"middle float, mode 2",
       {3 * kIn, -kIn, 5 * kIn, 0},
       kPacker_TopRight,
       {{5 * kIn, -11 * kIn, 8 * kIn, 0}, {0, -11 * kIn, 3 * kIn, 0}, {0, -11 * kIn, 8 * kIn, -kIn}}},
      {"middle float, mode 1",
       {3 * kIn, -kIn, 5 * kIn, 0},
       kPacker_TopLeft,
       {{0, -11 * kIn, 3 * kIn, 0}, {5 * kIn, -11 * kIn, 8 * kIn, 0}, {0, -11 * kIn, 8 * kIn, -kIn}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Packer_destroy(p_);
    ASSERT_EQ(Packer_create(&kPage, &p_), 0);
    place(c.float_);
    EXPECT_EQ(Packer_canOverrun(p_), 0);
    auto areas = walk(c.mode);
    ASSERT_EQ(areas.size(), c.expected.size());
    for (size_t i = 0; i < areas.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_BOX(areas[i], c.expected[i].x0, c.expected[i].y0, c.expected[i].x1, c.expected[i].y1);
    }
  }
}

TEST_F(PackerTest, TouchingEdgesDoNotSplit) {
  place({0, -kIn, 2 * kIn, 0});
  std::vector<BoundingBox> before(p_->freeAreas, p_->freeAreas + p_->count);
  // Lies inside the float and touches every area around it along an edge.
  place({kIn, -kIn, 2 * kIn, 0});
  ASSERT_EQ(p_->count, static_cast<int32_t>(before.size()));
  for (size_t i = 0; i < before.size(); i++) EXPECT_TRUE(same(p_->freeAreas[i], before[i])) << i;
}

TEST_F(PackerTest, SortingIsRightAcrossThePlane) {
  // A band across the whole plane far down: the area above it and the one below differ in top edge by
  // more than 32 bits can hold, which a subtracting comparison would order the wrong way.
  Packer_destroy(p_);
  const BoundingBox tall = {0, -0x54000000, kIn, 0x54000000};
  ASSERT_EQ(Packer_create(&tall, &p_), 0);
  place({-kPacker_PlaneEdge, -0x50000001, kPacker_PlaneEdge, -0x50000000});
  auto areas = walk(kPacker_TopLeft);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_BOX(areas[0], 0, -0x50000000, kIn, 0x54000000);
  EXPECT_BOX(areas[1], 0, -0x54000000, kIn, -0x50000001);
  areas = walk(kPacker_TopRight);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].y1, 0x54000000);
}

TEST_F(PackerTest, OverWideMarginsLeaveOneUnit) {
  Packer_setMargins(p_, 5 * kIn, 5 * kIn, 6 * kIn, 6 * kIn);
  EXPECT_EQ(Packer_maxWidth(p_), 1);
  EXPECT_EQ(p_->contentBox.x0, 5 * kIn);
  EXPECT_EQ(p_->contentBox.y1 - p_->contentBox.y0, 1);
  auto areas = walk(kPacker_TopLeft);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].x1 - areas[0].x0, 1);
}

TEST_F(PackerTest, MoreSpaceOnLineLeavesTheWalkAlone) {
  place({3 * kIn, -kIn, 5 * kIn, 0});
  BoundingBox *a = nullptr;
  Packer_firstFreeArea(p_, &a, kPacker_TopLeft);
  ASSERT_NE(a, nullptr);
  BoundingBox line = {0, -kIn / 4, 3 * kIn, 0};
  EXPECT_TRUE(Packer_moreSpaceOnLine(p_, &line));
  Packer_nextFreeArea(p_, &a);
  ASSERT_NE(a, nullptr);
  EXPECT_BOX(*a, 5 * kIn, -11 * kIn, 8 * kIn, 0);
  // From the right area, nothing lies further along the line.
  line = {5 * kIn, -kIn / 4, 8 * kIn, 0};
  EXPECT_FALSE(Packer_moreSpaceOnLine(p_, &line));
  Packer_nextFreeArea(p_, &a);
  ASSERT_NE(a, nullptr);
  EXPECT_BOX(*a, 0, -11 * kIn, 8 * kIn, -kIn);
}

TEST_F(PackerTest, ClearMovesBelowFloatsOnTheAskedSide) {
  place({0, -2 * kIn, 2 * kIn, 0});    // left float, 2 inches tall
  place({6 * kIn, -kIn, 8 * kIn, 0});  // right float, 1 inch tall
  const struct {
    int32_t mode;
    int32_t clearance;
  } cases[] = {{kPacker_ClearLeft, 2 * kIn}, {kPacker_ClearRight, kIn}, {kPacker_ClearBoth, 2 * kIn}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    Packer_setClearance(p_, 0);
    EXPECT_EQ(Packer_clear(p_, c.mode), 0);
    EXPECT_EQ(Packer_getClearance(p_), c.clearance);
    EXPECT_EQ(p_->contentBox.y1, -c.clearance);
    auto areas = walk(kPacker_TopLeft);
    ASSERT_FALSE(areas.empty());
    EXPECT_EQ(areas[0].y1, -c.clearance);
  }
  // A required edge no area reaches leaves the clearance as it was.
  Packer_setClearance(p_, 0);
  BoundingBox wall = {-kPacker_PlaneEdge, -kPacker_PlaneEdge, kIn / 2, kPacker_PlaneEdge};
  place(wall);
  EXPECT_EQ(Packer_clear(p_, kPacker_ClearLeft), 0);
  EXPECT_EQ(Packer_getClearance(p_), 0);
}

TEST_F(PackerTest, ClearStaysInTheCurrentLayoutArea) {
  BoundingBox first = {0, -11 * kIn, 4 * kIn, 0}, second = {4 * kIn, -11 * kIn, 8 * kIn, 0};
  Packer_setLayoutArea(p_, &first);
  Packer_setMargins(p_, 0, 0, 0, 0);
  ASSERT_EQ(Packer_addLayoutArea(p_, &second), 0);
  // A float at the top left of the second column, placed while the flow was still in the first.
  place({4 * kIn, -2 * kIn, 5 * kIn, 0});
  BoundingBox *next = nullptr;
  Packer_nextLayoutArea(p_, &next);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(Packer_willStartNewLayoutArea(p_));
  EXPECT_EQ(Packer_clear(p_, kPacker_ClearLeft), 0);
  EXPECT_EQ(Packer_getClearance(p_), 2 * kIn);
  EXPECT_BOX(*Packer_getLayoutArea(p_), 4 * kIn, -11 * kIn, 8 * kIn, 0);
  EXPECT_BOX(p_->contentBox, 4 * kIn, -11 * kIn, 8 * kIn, -2 * kIn);
  EXPECT_TRUE(Packer_willStartNewLayoutArea(p_));  // the chain is as it was
}

TEST_F(PackerTest, TwinsReserveTheMirroredSpace) {
  Packer *notes = nullptr;
  ASSERT_EQ(Packer_create(&kPage, &notes), 0);
  Packer_setTwin(p_, notes);
  Packer_setTwin(notes, p_);
  Packer_setBodyTopAndBottom(p_, 0, -11 * kIn);
  Packer_setBodyTopAndBottom(notes, 0, -11 * kIn);
  EXPECT_EQ(Packer_getContentHeight(p_), 0);
  EXPECT_EQ(Packer_getContentHeight(notes), 0);

  // A footnote taking the top inch of its packer reserves the bottom inch of the body.
  BoundingBox note = {0, -kIn, 8 * kIn, 0};
  ASSERT_EQ(Packer_place(notes, &note), 0);
  EXPECT_EQ(Packer_getContentHeight(notes), kIn);
  EXPECT_EQ(Packer_getTwinTop(p_), -10 * kIn);
  auto areas = walk(kPacker_TopLeft);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_BOX(areas[0], 0, -10 * kIn, 8 * kIn, 0);

  // Body text at the top of the body reserves the bottom of the footnote packer in turn.
  BoundingBox text = {0, -2 * kIn, 8 * kIn, 0};
  ASSERT_EQ(Packer_place(p_, &text), 0);
  EXPECT_EQ(Packer_getContentHeight(p_), 2 * kIn);
  BoundingBox *a = nullptr;
  Packer_firstFreeArea(notes, &a, kPacker_TopLeft);
  ASSERT_NE(a, nullptr);
  EXPECT_BOX(*a, 0, -9 * kIn, 8 * kIn, -kIn);
  Packer_destroy(notes);
}

TEST_F(PackerTest, WithoutATwinTheContentHeightStays) {
  Packer_setBodyTopAndBottom(p_, 0, -11 * kIn);
  place({0, -3 * kIn, 8 * kIn, 0});
  EXPECT_EQ(Packer_getContentHeight(p_), 0);
}

TEST_F(PackerTest, AChainOfLayoutAreasIsWalkedAndRestarted) {
  BoundingBox first = {0, -11 * kIn, 4 * kIn, 0}, second = {4 * kIn, -11 * kIn, 8 * kIn, 0};
  Packer_setLayoutArea(p_, &first);
  Packer_setMargins(p_, 0, 0, 0, 0);
  ASSERT_EQ(Packer_addLayoutArea(p_, &second), 0);
  EXPECT_FALSE(Packer_willStartNewLayoutArea(p_));

  auto areas = walk(kPacker_TopLeft);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_BOX(areas[0], 0, -11 * kIn, 4 * kIn, 0);
  EXPECT_BOX(areas[1], 4 * kIn, -11 * kIn, 8 * kIn, 0);
  // Exhausted: the walk yields null; the next one starts at the head again.
  BoundingBox *a = nullptr;
  EXPECT_EQ(Packer_nextFreeArea(p_, &a), nullptr);
  Packer_firstFreeArea(p_, &a, kPacker_TopLeft);
  ASSERT_NE(a, nullptr);
  EXPECT_BOX(*a, 0, -11 * kIn, 4 * kIn, 0);

  // Placing in the second column drops the first and says so once.
  Packer_nextFreeArea(p_, &a);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(Packer_willStartNewLayoutArea(p_));
  BoundingBox line = {4 * kIn, -kIn, 8 * kIn, 0};
  ASSERT_EQ(Packer_place(p_, &line), 0);
  EXPECT_EQ(Packer_hasStartedNewLayoutArea(p_), 1);
  EXPECT_EQ(Packer_hasStartedNewLayoutArea(p_), 0);
  EXPECT_FALSE(Packer_willStartNewLayoutArea(p_));
  BoundingBox *used = nullptr;
  EXPECT_EQ(Packer_usedArea(p_, &used), 0);
  EXPECT_BOX(*used, 4 * kIn, -kIn, 8 * kIn, 0);
}

TEST_F(PackerTest, NextLayoutAreaSwitchesKeepingSideMargins) {
  BoundingBox first = {0, -11 * kIn, 4 * kIn, 0}, second = {4 * kIn, -11 * kIn, 8 * kIn, 0};
  Packer_setLayoutArea(p_, &first);
  Packer_setMargins(p_, kIn / 4, kIn / 4, kIn, 0);
  ASSERT_EQ(Packer_addLayoutArea(p_, &second), 0);
  BoundingBox *next = nullptr;
  Packer_nextLayoutArea(p_, &next);
  ASSERT_NE(next, nullptr);
  EXPECT_BOX(*Packer_getLayoutArea(p_), 4 * kIn, -11 * kIn, 8 * kIn, 0);
  // Side margins keep their distances; the top margin is gone.
  EXPECT_BOX(p_->contentBox, 4 * kIn + kIn / 4, -11 * kIn, 8 * kIn - kIn / 4, 0);
  Packer_nextLayoutArea(p_, &next);
  EXPECT_EQ(next, nullptr);
}

TEST_F(PackerTest, TopMaxWidthSpansTheHighestFreeLevel) {
  EXPECT_EQ(Packer_topMaxWidth(p_), 8 * kIn);
  place({3 * kIn, -kIn, 5 * kIn, 0});
  // Both sides of a middle float reach the top: the span runs across it.
  EXPECT_EQ(Packer_topMaxWidth(p_), 8 * kIn);
  place({0, -kIn, 8 * kIn, 0});
  EXPECT_EQ(Packer_topMaxWidth(p_), 8 * kIn);
  place({0, -2 * kIn, 6 * kIn, 0});
  // The highest free level below the top is 1 inch down, 2 inches wide at the right.
  EXPECT_EQ(Packer_topMaxWidth(p_), 2 * kIn);
}

TEST_F(PackerTest, DropFirstFreeAreaAndGrowth) {
  for (int i = 0; i < 40; i++) place({i * kIn / 8, -(i + 1) * kIn / 8, (i + 1) * kIn / 8, -i * kIn / 8});
  EXPECT_GT(p_->capacity, kPacker_InitialCapacity);
  int32_t before = p_->count;
  BoundingBox second = p_->freeAreas[1];
  Packer_dropFirstFreeArea(p_);
  EXPECT_EQ(p_->count, before - 1);
  EXPECT_TRUE(same(p_->freeAreas[0], second));
  // No live area lies wholly inside another.
  for (int32_t i = 0; i < p_->count; i++)
    for (int32_t j = 0; j < p_->count; j++) {
      const BoundingBox &a = p_->freeAreas[i], &b = p_->freeAreas[j];
      if (i == j || a.x0 >= a.x1 || b.x0 >= b.x1) continue;
      bool inside = b.x0 <= a.x0 && a.x1 <= b.x1 && b.y0 <= a.y0 && a.y1 <= b.y1;
      EXPECT_FALSE(inside && !same(a, b)) << i << " in " << j;
    }
}

}  // namespace

namespace {

TEST_F(PackerTest, TheFreeAreasAreBounded) {
  Layout_setMaxFreeAreas(16);
  long err = 0;
  // A staircase of small floats keeps adding rectangles until the limit refuses one.
  for (int i = 0; i < 64 && err == 0; i++) {
    BoundingBox b = {i * kIn / 16, -(i + 1) * kIn / 16, (i + 1) * kIn / 16, -i * kIn / 16};
    err = Packer_place(p_, &b);
  }
  EXPECT_EQ(err, 1);
  EXPECT_LE(p_->count, 16);
  Layout_setMaxFreeAreas(0);
  EXPECT_EQ(Layout_getMaxFreeAreas(), Layout_DefaultMaxFreeAreas);
}

}  // namespace
