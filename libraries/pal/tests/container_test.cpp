// Container facade over the intrusive list: order of insertion, search, removal and tear-down.
#include "pal/container.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// The links sit in the middle of the record, as owners place them.
struct Element {
  int value;
  double pad;
  // The container chains elements through this field, so an element must stay alive and in place
  // while it is a member. The fields before it make its offset non-zero, so mixing up link and
  // element addresses would show.
  ContainerLink link;
  int tail;
};

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ContainerInit(&c_, kContainerList, offsetof(Element, link)), 0);
    for (int i = 0; i < 6; ++i) e_[i].value = i;
  }
  void TearDown() override {
    // Null once a test has destroyed the container itself. Otherwise the elements are removed
    // first, because destroying a container that still holds some returns 2 instead of 0.
    if (c_.operations != nullptr) {
      while (void *first = ContainerGetFirst(&c_)) ContainerRemove(&c_, first);
      EXPECT_EQ(ContainerDestroy(&c_), 0);
    }
  }
  std::vector<int> forward() {
    std::vector<int> v;
    for (void *e = ContainerGetFirst(&c_); e != nullptr; e = ContainerGetNext(&c_, e))
      v.push_back(static_cast<Element *>(e)->value);
    return v;
  }
  std::vector<int> backward() {
    std::vector<int> v;
    // Walks the previous links through the function table and inserts at the front, so the result
    // reads in forward order. Equality with forward() shows that both chains agree.
    for (void *e = c_.operations->getLast(&c_); e != nullptr; e = c_.operations->getPrevious(&c_, e))
      v.insert(v.begin(), static_cast<Element *>(e)->value);
    return v;
  }
  Container c_{};
  Element e_[6]{};
};

TEST_F(ContainerTest, PositionalAdds) {
  // The order grows as 2; 0 2; 0 2 4; 0 1 2 4; 0 1 2 3 4. The last call adds behind the final
  // element, so the container's last pointer has to move too.
  EXPECT_EQ(ContainerAddLast(&c_, &e_[2]), 0);
  EXPECT_EQ(ContainerAddFirst(&c_, &e_[0]), 0);
  EXPECT_EQ(ContainerAddLast(&c_, &e_[4]), 0);
  EXPECT_EQ(ContainerAddBefore(&c_, &e_[2], &e_[1]), 0);
  EXPECT_EQ(ContainerAddAfter(&c_, &e_[2], &e_[3]), 0);
  EXPECT_EQ(ContainerAddAfter(&c_, &e_[4], &e_[5]), 0);
  EXPECT_EQ(forward(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(backward(), forward());
  EXPECT_EQ(ContainerSize(&c_), 6u);
  // The links hold addresses of link fields, not of the elements.
  EXPECT_EQ(c_.first, &e_[0].link);
  EXPECT_EQ(e_[0].link.next, &e_[1].link);
  EXPECT_EQ(c_.last, &e_[5].link);
}

TEST_F(ContainerTest, AddInOrderFollowsTheCompareFunction) {
  EXPECT_EQ(ContainerAddInOrder(&c_, &e_[0]), 1);  // no compare function yet
  ContainerSetCompareFn(&c_, [](void *, void *) -> int32_t { return 1; });
  ContainerAddInOrder(&c_, &e_[0]);
  ContainerAddInOrder(&c_, &e_[1]);
  EXPECT_EQ(forward(), (std::vector<int>{0, 1}));  // never stopped: appended
  ContainerSetCompareFn(&c_, [](void *, void *) -> int32_t { return 0; });
  ContainerAddInOrder(&c_, &e_[2]);
  EXPECT_EQ(forward(), (std::vector<int>{2, 0, 1}));  // stopped at the first: in front
  while (void *first = ContainerGetFirst(&c_)) ContainerRemove(&c_, first);

  // Sorted use: go before the first stored element that is larger.
  ContainerSetCompareFn(&c_, [](void *n, void *s) -> int32_t {
    // An answer of 0 stops the walk and inserts in front of the stored element; 1 goes on. Equal
    // values answer 1, so a new element would go behind its equals.
    return static_cast<Element *>(n)->value < static_cast<Element *>(s)->value ? 0 : 1;
  });
  for (int i : {3, 1, 4, 0, 5, 2}) ContainerAddInOrder(&c_, &e_[i]);
  EXPECT_EQ(forward(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(backward(), forward());
}

int matchCalls = 0;
// Returns 1 for a match, where a compare function would return 0.
int32_t matchValue(const void *key, void *element) {
  ++matchCalls;
  return static_cast<Element *>(element)->value == *static_cast<const int *>(key) ? 1 : 0;
}

TEST_F(ContainerTest, FindNeedsAMatchFunction) {
  for (int i = 0; i < 4; ++i) ContainerAddLast(&c_, &e_[i]);
  int key = 2;
  matchCalls = 0;
  EXPECT_EQ(ContainerFind(&c_, &key), nullptr);
  EXPECT_EQ(matchCalls, 0);
  ContainerSetMatchFn(&c_, matchValue);
  EXPECT_EQ(ContainerFind(&c_, &key), &e_[2]);
  // Elements 0, 1 and 2 are tried, and the search ends at the match without reaching element 3.
  EXPECT_EQ(matchCalls, 3);
  key = 9;
  EXPECT_EQ(ContainerFind(&c_, &key), nullptr);
}

TEST_F(ContainerTest, RemovalFixesTheEnds) {
  ContainerAddLast(&c_, &e_[0]);
  EXPECT_EQ(ContainerRemove(&c_, &e_[0]), 0);
  EXPECT_EQ(c_.first, nullptr);
  EXPECT_EQ(c_.last, nullptr);
  EXPECT_EQ(ContainerSize(&c_), 0u);
  for (int i = 0; i < 3; ++i) ContainerAddLast(&c_, &e_[i]);
  ContainerRemove(&c_, &e_[1]);
  EXPECT_EQ(forward(), (std::vector<int>{0, 2}));
  EXPECT_EQ(e_[1].link.next, &e_[2].link);  // its own links are left as they were
  ContainerRemove(&c_, &e_[2]);
  EXPECT_EQ(c_.last, &e_[0].link);
  EXPECT_EQ(backward(), std::vector<int>{0});
}

TEST_F(ContainerTest, DestroyWithElementsStillFreesTheTable) {
  ContainerAddLast(&c_, &e_[0]);
  EXPECT_EQ(ContainerDestroy(&c_), 2);
  EXPECT_EQ(c_.operations, nullptr);
  // The first call reported the leftover element but cleared the table pointer all the same, so
  // this one finds no table and returns 1.
  EXPECT_EQ(ContainerDestroy(&c_), 1);
}

TEST_F(ContainerTest, MissingArguments) {
  EXPECT_EQ(ContainerAddFirst(&c_, nullptr), 1);
  EXPECT_EQ(ContainerAddLast(nullptr, &e_[0]), 1);
  EXPECT_EQ(ContainerAddBefore(&c_, nullptr, &e_[0]), 1);
  EXPECT_EQ(ContainerAddAfter(&c_, &e_[0], nullptr), 1);
  EXPECT_EQ(ContainerRemove(&c_, nullptr), 1);
  EXPECT_EQ(ContainerGetNext(&c_, nullptr), nullptr);
  EXPECT_EQ(ContainerGetFirst(nullptr), nullptr);
  EXPECT_EQ(ContainerSize(nullptr), 0u);
  EXPECT_EQ(ContainerInit(nullptr, kContainerList, 0), 1);
  EXPECT_EQ(ContainerDestroy(nullptr), 1);
  ContainerSetMatchFn(nullptr, matchValue);
  // A table whose slot is missing refuses the call.
  c_.operations->addFirst = nullptr;
  EXPECT_EQ(ContainerAddFirst(&c_, &e_[0]), 1);
  // Fills the emptied slot again, so TearDown works with a complete table.
  ContainerGetListFns(c_.operations);
}

TEST(ContainerFacade, ListTableAndUnknownImplementation) {
  ContainerFns fns{};
  ContainerGetListFns(&fns);
  // Thirteen pointer-sized slots without padding let the copy below view the table as plain
  // integers. Adding a function breaks the build here until the count and the loop are updated.
  static_assert(sizeof(ContainerFns) == 13 * sizeof(uintptr_t));
  uintptr_t slots[13];
  std::memcpy(slots, &fns, sizeof(fns));
  for (int i = 0; i < 13; ++i) EXPECT_NE(slots[i], 0u) << i;

  Container c{};
  // An unknown kind is refused before a table is attached, so there is nothing to destroy
  // afterwards.
  EXPECT_EQ(ContainerInit(&c, 1, 0), 1);
  EXPECT_EQ(c.operations, nullptr);
}

}  // namespace
