// Wx pointer lists: positional access, search, walking, comparison, copying and the embedded lock.
#include "pal/wx_ptrlinklist.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the pointer list through a fixture that gives each of its tests a new context and an empty
// list, and exercises single nodes in a separate test that needs no context. Small integers cast
// to pointers serve as the stored values; the tests only compare them. Most tests append values,
// change the list, then read it back through a walk that also checks count and tail, so a stale
// tail or a lost link shows up right after the change. Failures are compared with exact codes: one
// for an empty list, another for a missing element.
void *p(intptr_t v) { return reinterpret_cast<void *>(v); }

class WxListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Wx_PtrLinkList_create(ctx_, &list_), 0);
  }
  // GoogleTest runs this even after a failed SetUp, when list_ may still be null; destroy returns
  // 0 for null. The list goes before the context it was created on.
  void TearDown() override {
    EXPECT_EQ(Wx_PtrLinkList_destroy(list_), 0);
    Pal_Mem_free(ctx_);
  }
  // A failed ASSERT leaves only this helper, which must return void for that; the calling test
  // runs on.
  void fill(std::initializer_list<intptr_t> values) {
    for (intptr_t v : values) ASSERT_EQ(Wx_PtrLinkList_append(list_, p(v)), 0);
  }
  // Values from the head, checked against the count and the tail.
  std::vector<intptr_t> values() {
    std::vector<intptr_t> out;
    Wx_PtrLLNode *node = nullptr;
    void *value = nullptr;
    // Ends at the first nonzero code. A failed getNext leaves node on the last element, which the
    // tail check below depends on.
    for (long err = Wx_PtrLinkList_getFirst(list_, &node, &value); err == 0;
         err = Wx_PtrLinkList_getNext(list_, &node, &value))
      out.push_back(reinterpret_cast<intptr_t>(value));
    EXPECT_EQ(static_cast<size_t>(list_->count), out.size());
    EXPECT_EQ(list_->tail, out.empty() ? nullptr : node);
    return out;
  }
  WenaxContext *ctx_ = nullptr;
  Wx_PtrLinkList *list_ = nullptr;
};

TEST_F(WxListTest, WalkingAnEmptyListAndPastTheTail) {
  Wx_PtrLLNode *node = nullptr;
  void *value = nullptr;
  EXPECT_EQ(Wx_PtrLinkList_getFirst(list_, &node, &value), pal_err::kWxListEmpty);
  fill({1, 2});
  ASSERT_EQ(Wx_PtrLinkList_getFirst(list_, &node, &value), 0);
  ASSERT_EQ(Wx_PtrLinkList_getNext(list_, &node, &value), 0);
  Wx_PtrLLNode *tail = node;
  EXPECT_EQ(Wx_PtrLinkList_getNext(list_, &node, &value), pal_err::kWxListNoElement);
  EXPECT_EQ(node, tail);
  EXPECT_EQ(value, p(2));
}

TEST_F(WxListTest, InsertAtIndex) {
  ASSERT_EQ(Wx_PtrLinkList_insertAtIndex(list_, 0, p(5)), 0);
  EXPECT_EQ(list_->head, list_->tail);
  fill({6, 7});
  // The list is 5, 6, 7 here, so index 3 equals the count.
  ASSERT_EQ(Wx_PtrLinkList_insertAtIndex(list_, 3, p(8)), 0);  // at the count: appended
  ASSERT_EQ(Wx_PtrLinkList_insertAtIndex(list_, 1, p(9)), 0);
  EXPECT_EQ(values(), (std::vector<intptr_t>{5, 9, 6, 7, 8}));
  // With five elements, 7 lies past the count; the refused insert must leave the order, count and
  // tail as they were.
  EXPECT_EQ(Wx_PtrLinkList_insertAtIndex(list_, 7, p(1)), pal_err::kWxListNoElement);
  EXPECT_EQ(values(), (std::vector<intptr_t>{5, 9, 6, 7, 8}));
  ASSERT_EQ(Wx_PtrLinkList_addStart(list_, p(4)), 0);
  EXPECT_EQ(values(), (std::vector<intptr_t>{4, 5, 9, 6, 7, 8}));
}

TEST_F(WxListTest, InsertBeyondTheEndOfThree) {
  fill({1, 2, 3});
  EXPECT_EQ(Wx_PtrLinkList_insertAtIndex(list_, 5, p(9)), pal_err::kWxListNoElement);
  EXPECT_EQ(values(), (std::vector<intptr_t>{1, 2, 3}));
}

TEST_F(WxListTest, RemoveAtIndexFixesTheEnds) {
  EXPECT_EQ(Wx_PtrLinkList_removeAtIndex(list_, 0), pal_err::kWxListEmpty);
  EXPECT_EQ(Wx_PtrLinkList_removeStart(list_), pal_err::kWxListEmpty);
  fill({1, 2, 3});
  // Index 3 equals the count: an insert accepts that position, a removal has no element there.
  EXPECT_EQ(Wx_PtrLinkList_removeAtIndex(list_, 3), pal_err::kWxListNoElement);
  EXPECT_EQ(Wx_PtrLinkList_removeAtIndex(list_, 9), pal_err::kWxListNoElement);
  // Takes out the tail, so the tail must move back to the node holding 2.
  ASSERT_EQ(Wx_PtrLinkList_removeAtIndex(list_, 2), 0);
  EXPECT_EQ(values(), (std::vector<intptr_t>{1, 2}));
  ASSERT_EQ(Wx_PtrLinkList_removeStart(list_), 0);
  EXPECT_EQ(values(), (std::vector<intptr_t>{2}));
  ASSERT_EQ(Wx_PtrLinkList_removeAtIndex(list_, 0), 0);
  EXPECT_EQ(list_->head, nullptr);
  EXPECT_EQ(list_->tail, nullptr);
  EXPECT_EQ(list_->count, 0);
  // Appending after the last removal shows that no link to a removed node is left behind.
  fill({4});
  EXPECT_EQ(values(), std::vector<intptr_t>{4});
}

TEST_F(WxListTest, GetSetAndFind) {
  // A non-null dummy, so that the null check below proves the failed call cleared it.
  Wx_PtrLLNode *node = reinterpret_cast<Wx_PtrLLNode *>(8);
  void *value = nullptr;
  EXPECT_EQ(Wx_PtrLinkList_getAtIndex(list_, 0, &node, &value), pal_err::kWxListEmpty);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(Wx_PtrLinkList_setAtIndex(list_, 0, p(1)), pal_err::kWxListEmpty);
  uint32_t index = 99;
  EXPECT_EQ(Wx_PtrLinkList_find(list_, &index, &node, p(1)), pal_err::kWxListEmpty);

  fill({10, 20, 30, 20});
  ASSERT_EQ(Wx_PtrLinkList_getAtIndex(list_, 2, &node, &value), 0);
  EXPECT_EQ(value, p(30));
  EXPECT_EQ(node->value, p(30));
  // Unlike a failed getNext, a failed positional access sets the node to null.
  EXPECT_EQ(Wx_PtrLinkList_getAtIndex(list_, 4, &node, &value), pal_err::kWxListNoElement);
  EXPECT_EQ(node, nullptr);
  ASSERT_EQ(Wx_PtrLinkList_setAtIndex(list_, 0, p(11)), 0);
  EXPECT_EQ(Wx_PtrLinkList_setAtIndex(list_, 4, p(1)), pal_err::kWxListNoElement);

  ASSERT_EQ(Wx_PtrLinkList_find(list_, &index, &node, p(20)), 0);
  EXPECT_EQ(index, 1u);  // the first of the two
  EXPECT_EQ(node, list_->head->next);
  EXPECT_EQ(Wx_PtrLinkList_find(list_, &index, &node, p(99)), pal_err::kWxListNoElement);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(values(), (std::vector<intptr_t>{11, 20, 30, 20}));
}

TEST_F(WxListTest, CountsEqualityAndCopy) {
  int32_t count = -1;
  int flag = -1;
  EXPECT_EQ(Wx_PtrLinkList_isEmpty(list_, &flag), 0);
  EXPECT_EQ(flag, 1);
  fill({1, 2, 3});
  EXPECT_EQ(Wx_PtrLinkList_getNumElems(list_, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Wx_PtrLinkList_isEmpty(list_, &flag), 0);
  EXPECT_EQ(flag, 0);

  Wx_PtrLinkList other;
  ASSERT_EQ(Wx_PtrLinkList_init(ctx_, &other), 0);
  // Appended as 3, 2, 1 against 1, 2, 3: the counts agree, so only the order can make the lists
  // differ.
  Wx_PtrLinkList_append(&other, p(3));
  Wx_PtrLinkList_append(&other, p(2));
  Wx_PtrLinkList_append(&other, p(1));
  EXPECT_EQ(Wx_PtrLinkList_isEqualTo(list_, &other, &flag), 0);
  EXPECT_EQ(flag, 0);  // same pointers, another order
  ASSERT_EQ(Wx_PtrLinkList_removeAll(&other), 0);
  EXPECT_EQ(Wx_PtrLinkList_removeAll(&other), pal_err::kWxListEmpty);
  ASSERT_EQ(Wx_PtrLinkList_copy(list_, &other), 0);
  EXPECT_EQ(Wx_PtrLinkList_isEqualTo(list_, &other, &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(Wx_PtrLinkList_copy(list_, &other), 0);  // appends, does not empty first
  EXPECT_EQ(other.count, 6);
  EXPECT_EQ(Wx_PtrLinkList_isEqualTo(list_, &other, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Wx_PtrLinkList_term(&other), 0);

  // The copy has to stop after the three original elements; following the links to the end would
  // keep meeting its own appends.
  ASSERT_EQ(Wx_PtrLinkList_copy(list_, list_), 0);  // onto itself: each value once more
  EXPECT_EQ(values(), (std::vector<intptr_t>{1, 2, 3, 1, 2, 3}));
}

TEST_F(WxListTest, TermOfAnEmptyEmbeddedList) {
  Wx_PtrLinkList embedded;
  ASSERT_EQ(Wx_PtrLinkList_init(ctx_, &embedded), 0);
  EXPECT_EQ(embedded.lock.maxReaders, kWxPtrLinkListReaders);
  EXPECT_EQ(Wx_PtrLinkList_term(&embedded), 0);
  EXPECT_EQ(Wx_PtrLinkList_destroy(nullptr), 0);
}

TEST_F(WxListTest, HoldersLockAroundTheirCalls) {
  // Appending must succeed while the caller holds the modify lock, and must not release it.
  ASSERT_EQ(Wx_Sync_modifyLock(&list_->lock), 0);
  fill({1});
  EXPECT_EQ(Wx_Sync_isLocked(&list_->lock), 1);
  ASSERT_EQ(Wx_Sync_modifyUnlock(&list_->lock), 0);
  ASSERT_EQ(Wx_Sync_readLock(&list_->lock), 0);
  EXPECT_EQ(values(), std::vector<intptr_t>{1});
  ASSERT_EQ(Wx_Sync_readUnlock(&list_->lock), 0);
}

TEST(WxNode, Operations) {
  Wx_PtrLLNode *a = nullptr, *b = nullptr;
  ASSERT_EQ(Wx_PtrLLNode_create(&a), 0);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->value, nullptr);
  Wx_PtrLLNode_setValue(a, p(7));
  ASSERT_EQ(Wx_PtrLLNode_clone(a, &b), 0);
  int equal = 0;
  Wx_PtrLLNode_isEqualTo(a, b, &equal);
  EXPECT_EQ(equal, 1);
  // Gives b a link that the copy below could overwrite: other has a null next, so a copied link
  // would show as null.
  Wx_PtrLLNode_setNext(b, a);
  Wx_PtrLLNode other{nullptr, p(3)};
  Wx_PtrLLNode_copy(&other, b);
  void *value = nullptr;
  Wx_PtrLLNode_getValue(b, &value);
  EXPECT_EQ(value, p(3));
  Wx_PtrLLNode *next = nullptr;
  Wx_PtrLLNode_getNext(b, &next);
  EXPECT_EQ(next, a);  // copying keeps the next link
  // The clone is independent: a still holds 7 while b now holds 3.
  Wx_PtrLLNode_isEqualTo(a, b, &equal);
  EXPECT_EQ(equal, 0);
  Wx_PtrLLNode_init(b);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(Wx_PtrLLNode_term(b), 0);
  Wx_PtrLLNode_destroy(a);
  Wx_PtrLLNode_destroy(b);
}

}  // namespace
