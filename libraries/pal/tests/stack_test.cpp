// Stack on a pooled list and the doubling array.
#include "pal/stack.h"
#include "pal/autoarray.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The stack stores plain pointers, so the type sits at the start of the block, where a search by
// type can read it.
struct Block {
  int32_t type;
  int payload;
};

TEST(Stack, PushPopPeekAndIndex) {
  Stack *s = Stack_create();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Stack_pop(s), nullptr);
  EXPECT_EQ(Stack_peek(s), nullptr);
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(Stack_push(s, &a), &a);
  EXPECT_EQ(Stack_push(s, &b), &b);
  // A null is not stored: the next push lands at index 2, directly above b. Since null is also
  // what an empty stack returns, a stored one could not be told from the end.
  EXPECT_EQ(Stack_push(s, nullptr), nullptr);
  EXPECT_EQ(Stack_push(nullptr, &c), nullptr);
  EXPECT_EQ(Stack_push(s, &c), &c);
  EXPECT_EQ(Stack_peek(s), &c);
  // Indexes count from the bottom, so 0 is the oldest entry; one past the top gives null.
  EXPECT_EQ(Stack_getByIndex(s, 0), &a);
  EXPECT_EQ(Stack_getByIndex(s, 2), &c);
  EXPECT_EQ(Stack_getByIndex(s, 3), nullptr);
  EXPECT_EQ(Stack_pop(s), &c);
  EXPECT_EQ(Stack_pop(s), &b);
  EXPECT_EQ(Stack_peek(s), &a);
  EXPECT_EQ(List_getSize(s), 1u);
  Stack_destroy(s);
  EXPECT_EQ(a, 1);  // data are never freed by the stack
  EXPECT_EQ(Stack_pop(nullptr), nullptr);
  EXPECT_EQ(Stack_peek(nullptr), nullptr);
}

TEST(Stack, DeepPushesReuseThePool) {
  Stack *s = Stack_create();
  ASSERT_NE(s, nullptr);
  std::vector<int> values(100);
  for (int round = 0; round < 3; ++round) {
    for (int &v : values) ASSERT_EQ(Stack_push(s, &v), &v);
    // Tests before decrementing, so the unsigned index runs from 99 to 0 and stops without
    // wrapping.
    for (size_t i = values.size(); i-- > 0;) ASSERT_EQ(Stack_pop(s), &values[i]);
  }
  size_t blocks = 0;
  for (const List_PoolBlock *b = s->poolBlocks; b != nullptr; b = b->next) ++blocks;
  // The first five blocks hold 85 nodes, so the 100 pushes need the sixth, which brings the room
  // to 165.
  EXPECT_EQ(blocks, 6u);  // 10 + 5 + 10 + 20 + 40 + 80 hold the first 100; later rounds take nothing new
  Stack_destroy(s);
}

TEST(Stack, PeekBlockOfTypeFindsTheTopmost) {
  Stack *s = Stack_create();
  ASSERT_NE(s, nullptr);
  // Two blocks share type 7 with others above and between them, so a search from the bottom would
  // wrongly give lower.
  Block lower{7, 1}, other{3, 2}, upper{7, 3}, top{5, 4};
  for (Block *b : {&lower, &other, &upper, &top}) Stack_push(s, b);
  EXPECT_EQ(Stack_peekBlockOfType(s, 7), &upper);
  EXPECT_EQ(Stack_peekBlockOfType(s, 3), &other);
  EXPECT_EQ(Stack_peekBlockOfType(s, 9), nullptr);
  EXPECT_EQ(Stack_peekBlockOfType(nullptr, 7), nullptr);
  Stack_destroy(s);
}

TEST(AutoArray, CapacityDoublesFromTwo) {
  AutoArray a;
  // These functions return 1 for success and 0 for failure, unlike the calls elsewhere in these
  // tests where 0 is success.
  EXPECT_EQ(AutoArray_initialise(&a), 1);
  EXPECT_EQ(AutoArray_initialise(nullptr), 0);
  EXPECT_EQ(a.storage, nullptr);
  // Capacity after each addition. It grows just when the array is full: the third value takes it
  // from 2 to 4, the fifth to 8, the ninth to 16.
  const int32_t kCapacities[] = {2, 2, 4, 4, 8, 8, 8, 8, 16};
  for (uint64_t i = 0; i < 9; ++i) {
    ASSERT_EQ(AutoArray_add(&a, i * 1000), 1);
    EXPECT_EQ(a.capacity, kCapacities[i]) << i;
  }
  EXPECT_EQ(a.count, 9u);
  for (uint64_t i = 0; i < 9; ++i) EXPECT_EQ(a.storage[i], i * 1000);
  AutoArray_finalise(&a);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(a.storage, nullptr);
  EXPECT_EQ(AutoArray_add(nullptr, 1), 0);
  AutoArray_finalise(nullptr);
}

TEST(AutoArray, FiveValuesLeaveCapacityEight) {
  AutoArray a;
  AutoArray_initialise(&a);
  for (uint64_t i = 0; i < 5; ++i) AutoArray_add(&a, ~i);
  EXPECT_EQ(a.capacity, 8);
  // The inverted values set the high bits, so a value cut to 32 bits would not match.
  EXPECT_EQ(a.storage[4], ~uint64_t{4});
  // An owner that empties the array by its count starts again from fresh storage of two.
  a.count = 0;
  ASSERT_EQ(AutoArray_add(&a, 1), 1);
  // The capacity falls from 8 to 2, so a count of zero alone makes the next addition start over,
  // whatever the capacity was.
  EXPECT_EQ(a.capacity, 2);
  AutoArray_finalise(&a);
}

}  // namespace
