// The counter stack and the inline-group deque.
#include <gtest/gtest.h>

#include "edr/stylecontext.h"
#include "layout/counter.h"
#include "layout/dispatch.h"
#include "layout/inlinegroup.h"
#include "layout/state.h"
#include "layout_fixture.h"
#include "pal/mem.h"

namespace {

// Tests three small pieces of layout: the stack of list counters on a Layout_State, the linked
// list of inline groups, and the check whether a style's display makes a block. CounterTest ties
// the state's counters to its own counterHead, so the tests can read the top of the stack directly
// after each call, and it pops whatever is left when a test ends. The inline-group test works on a
// plain list with entries of its own. The display test builds its styles through StyleTest.
class CounterTest : public ::testing::Test {
 protected:
  void SetUp() override { state_.counters = &state_.counterHead; }
  void TearDown() override { Layout_Counter_popAll(&state_); }
  void push(int32_t level, int32_t value) {
    Layout_Counter *c = Layout_Counter_create(level);
    ASSERT_NE(c, nullptr);
    c->value = value;
    Layout_Counter_push(c, &state_);
  }
  Layout_State state_{};
};

// No call may create a counter by itself: setCounter with 5 leaves the stack empty, and getCounter
// then reads 0.
TEST_F(CounterTest, AnEmptyStackDoesNothing) {
  Layout_Counter_increment(&state_);
  Layout_Counter_decrement(&state_);
  Layout_Counter_setCounter(&state_, 5);
  Layout_Counter_pop(&state_);
  EXPECT_EQ(Layout_Counter_getCounter(&state_), 0);
  EXPECT_EQ(state_.counterHead, nullptr);
  // A state without a stack at all.
  Layout_State bare{};
  Layout_Counter_increment(&bare);
  EXPECT_EQ(Layout_Counter_getCounter(&bare), 0);
  // The result is 0 because there is nowhere to push. On a real stack the tests below get 1,
  // whether the level was found or newly made.
  EXPECT_EQ(Layout_Counter_ensureLevel(&bare, 1), 0);
}

TEST_F(CounterTest, TopValue) {
  push(0, 0);
  Layout_Counter_increment(&state_);
  Layout_Counter_increment(&state_);
  EXPECT_EQ(Layout_Counter_getCounter(&state_), 2);
  // Setting replaces the value instead of adding to it, so the 2 from the two increments becomes
  // 0.
  Layout_Counter_setCounter(&state_, 0);
  Layout_Counter_decrement(&state_);
  EXPECT_EQ(Layout_Counter_getCounter(&state_), 0);  // never below 0
}

TEST_F(CounterTest, EnsureLevel) {
  push(0, 1);
  push(1, 4);
  push(2, 7);
  // Level 2 lies deeper than the level asked for, so it is popped, and the existing level 1 is the
  // top again.
  EXPECT_EQ(Layout_Counter_ensureLevel(&state_, 1), 1);
  ASSERT_NE(state_.counterHead, nullptr);
  EXPECT_EQ(state_.counterHead->level, 1);
  EXPECT_EQ(state_.counterHead->value, 4);  // kept with its value
  // Level 3 goes straight on top of level 1 and starts at 0; the missing level 2 is not filled in.
  EXPECT_EQ(Layout_Counter_ensureLevel(&state_, 3), 1);
  EXPECT_EQ(state_.counterHead->level, 3);
  EXPECT_EQ(state_.counterHead->value, 0);
  EXPECT_EQ(state_.counterHead->next->level, 1);

  // Popping every counter: the level starts a new one instead of reading an empty top.
  Layout_Counter_popAll(&state_);
  // Level 5 is deeper than 2, so it is popped and the stack runs empty before level 2 is pushed.
  push(5, 2);
  EXPECT_EQ(Layout_Counter_ensureLevel(&state_, 2), 1);
  ASSERT_NE(state_.counterHead, nullptr);
  EXPECT_EQ(state_.counterHead->level, 2);
  EXPECT_EQ(state_.counterHead->next, nullptr);
  Layout_Counter_popAll(&state_);
  EXPECT_EQ(Layout_Counter_ensureLevel(&state_, 0), 1);
  EXPECT_EQ(state_.counterHead->level, 0);
}

// Zeroed memory, so a new entry starts with null links and belongs to no list.
Layout_InlineGroup *entry() { return static_cast<Layout_InlineGroup *>(Pal_Mem_calloc(1, sizeof(Layout_InlineGroup))); }

TEST(InlineGroup, Deque) {
  Layout_InlineGroupList d{};
  EXPECT_EQ(Layout_InlineGroup_findFirst(nullptr), nullptr);
  EXPECT_EQ(Layout_InlineGroup_getLast(&d), nullptr);
  Layout_InlineGroup *a = entry(), *b = entry(), *c = entry();
  Layout_InlineGroup_addEnd(&d, a);
  Layout_InlineGroup_addEnd(&d, b);
  Layout_InlineGroup_addEnd(&d, c);
  EXPECT_EQ(Layout_InlineGroup_findFirst(&d), a);
  EXPECT_EQ(Layout_InlineGroup_findLast(&d), c);
  EXPECT_EQ(Layout_InlineGroup_getFirst(&d), a);
  // Only the entry is passed, yet the list's first moves on to b, so an added entry must lead back
  // to its list.
  Layout_InlineGroup_destroy(a);
  EXPECT_EQ(d.first, b);
  EXPECT_EQ(b->previous, nullptr);
  // Rewinding to b cuts off what follows it, here c, and leaves b as both first and last.
  Layout_InlineGroup_rewindList(&d, b);
  EXPECT_EQ(d.last, b);
  EXPECT_EQ(b->next, nullptr);
  // An entry that is not in the deque empties it.
  Layout_InlineGroup *stranger = entry();
  Layout_InlineGroup_rewindList(&d, stranger);
  EXPECT_EQ(d.first, nullptr);
  EXPECT_EQ(d.last, nullptr);
  Layout_InlineGroup_destroy(stranger);
  Layout_InlineGroup_destroy(nullptr);
}

using Dispatch = StyleTest;

TEST_F(Dispatch, DisplayBlocks) {
  const struct {
    uint16_t display;
    int block;
  } cases[] = {{Edr_Style_PropertyValue_Block, 1},    {Edr_Style_PropertyValue_ListItem, 1},
               {Edr_Style_PropertyValue_TableRow, 1}, {Edr_Style_PropertyValue_Kind_Wap_Marquee, 1},
               {Edr_Style_PropertyValue_RunIn, 1},    {Edr_Style_PropertyValue_Inline, 0},
               {Edr_Style_PropertyValue_None, 0},     {Edr_Style_PropertyValue_WenaxInlineScale, 0}};
  // Under a parent, and not floated, so that the cascade keeps inline displays inline.
  Edr_Style_Context *parent = style({});
  for (const auto &c : cases)
    EXPECT_EQ(Layout_isDisplayBlock(style({keyword(Edr_Style_PropertyType_Float, Edr_Style_PropertyValue_None),
                                           keyword(Edr_Style_PropertyType_Display, c.display)},
                                          0, parent)),
              c.block)
        << c.display;
}

}  // namespace
