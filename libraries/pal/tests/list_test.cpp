// Linked lists: pool growth, insertion and moving, the index cache, stable sorts, searches, walks, serialising.
#include "pal/list.h"

#include "pal/archivedata.h"
#include "pal/stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// p and v carry small integers in the data pointer itself, so most tests need no allocated data.
// These pointers must not be dereferenced; p(0) serves as NULL.
void *p(intptr_t v) { return reinterpret_cast<void *>(v); }
intptr_t v(const void *ptr) { return reinterpret_cast<intptr_t>(ptr); }

// Compares instead of subtracting, since the difference of two intptr_t values may not fit the
// int32_t result.
int32_t compareInts(const void *a, const void *b) {
  intptr_t x = v(a), y = v(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The destroy callback gets the data pointer and no user argument, so its log has to be a global.
// The fixture clears it around each of its tests.
std::vector<intptr_t> destroyed;
void recordDestroy(void *data) { destroyed.push_back(v(data)); }

// Besides collecting the data, the walk checks the list's own bookkeeping: tail must be the last
// item reached, or NULL for an empty list, and size must equal the number of items. Each
// comparison made through this function therefore checks the links as well.
std::vector<intptr_t> contents(const List *l) {
  std::vector<intptr_t> out;
  const List_Item *last = nullptr;
  for (const List_Item *i = l->head; i != nullptr; i = i->next) {
    out.push_back(v(List_getData(i)));
    last = i;
  }
  EXPECT_EQ(l->tail, last);
  EXPECT_EQ(l->size, out.size());
  return out;
}

// Works on any chain linked through next, and the tests use it to count the free items of a pool.
size_t chainLength(const List_Item *i) {
  size_t n = 0;
  for (; i != nullptr; i = i->next) ++n;
  return n;
}

size_t blockCount(const List *l) {
  size_t n = 0;
  for (const List_PoolBlock *b = l->poolBlocks; b != nullptr; b = b->next) ++n;
  return n;
}

// Holds a list without a pool whose destroy function logs to destroyed. Tests that need a pool or
// another destroy function build their own list.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    destroyed.clear();
    // A fatal failure in SetUp keeps googletest from running the test body, so the bodies can use
    // list_ unchecked.
    ASSERT_EQ(List_create(&list_, recordDestroy, 0, 0), 0);
  }
  void TearDown() override {
    // Destroying the list adds to the log, so the log is cleared after it. A test that has already
    // destroyed list_ leaves it NULL, and this call must accept that.
    List_destroy(&list_);
    destroyed.clear();
  }
  // Returns the items in the order of the values, so that a test can name an item by its index.
  // The values go behind whatever the list already holds.
  std::vector<List_Item *> fill(std::initializer_list<intptr_t> values) {
    std::vector<List_Item *> items;
    for (intptr_t x : values) items.push_back(List_add(list_, p(x), nullptr, kListAddAtTail));
    return items;
  }
  List *list_ = nullptr;
};

// The initial count and the growth must both be zero, which means no pool, or both be non-zero.
// One without the other is refused with 1.
TEST(ListCreate, PoolCountsMustAgree) {
  struct Case {
    uint32_t initial, growth;
    long result;
  };
  constexpr Case kCases[] = {{0, 5, 1}, {10, 0, 1}, {0, 0, 0}, {10, 5, 0}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::to_string(c.initial) + "/" + std::to_string(c.growth));
    List *l = reinterpret_cast<List *>(8);  // must be cleared on failure
    EXPECT_EQ(List_create(&l, nullptr, c.initial, c.growth), c.result);
    if (c.result != 0) {
      EXPECT_EQ(l, nullptr);
      continue;
    }
    EXPECT_EQ(l->poolGrowth, c.growth);
    // With a pool the first block is allocated at creation and all its items start on the free
    // chain; without one there is no block at all.
    EXPECT_EQ(blockCount(l), c.initial != 0 ? 1u : 0u);
    EXPECT_EQ(chainLength(l->freeItems), c.initial);
    // -1 marks the index cache as empty.
    EXPECT_EQ(l->cachedIndex, -1);
    List_destroy(&l);
    EXPECT_EQ(l, nullptr);
  }
  // Creation reports a missing output pointer with 1, while destruction accepts NULL silently.
  EXPECT_EQ(List_create(nullptr, nullptr, 0, 0), 1);
  List_destroy(nullptr);
}

// Blocks of 10, 5, 10, 20, 40 ... items.
TEST(ListPool, GrowsByDoublingBlocks) {
  List *l = nullptr;
  ASSERT_EQ(List_create(&l, nullptr, 10, 5), 0);
  struct Step {
    int items;
    size_t blocks;
    size_t free;
  };
  // The counts are running totals on one list. Ten items use up the first block; the 11th adds a
  // block of 5 and leaves 4 free, the 16th a block of 10 leaving 9, the 26th a block of 20 leaving
  // 19, and the 46th a block of 40 leaving 39.
  constexpr Step kSteps[] = {{10, 1, 0}, {11, 2, 4}, {15, 2, 0}, {16, 3, 9}, {25, 3, 0}, {26, 4, 19}, {46, 5, 39}};
  int added = 0;
  for (const Step &s : kSteps) {
    while (added < s.items) ASSERT_NE(List_add(l, p(++added), nullptr, kListAddAtTail), nullptr);
    SCOPED_TRACE(s.items);
    EXPECT_EQ(blockCount(l), s.blocks);
    EXPECT_EQ(chainLength(l->freeItems), s.free);
  }
  // poolGrowth is the size of the next block, doubled after each of the four additions: 5, 10, 20,
  // 40, 80.
  EXPECT_EQ(l->poolGrowth, 80u);
  // A removed item goes back to the head of the free chain and is reused first.
  List_Item *third = List_getByIndex(l, 2);
  // List_remove sets the pointer it is given to NULL, so it gets a copy and third keeps the
  // address for the checks that follow.
  List_Item *removed = third;
  ASSERT_EQ(List_remove(l, &removed), 0);
  EXPECT_EQ(l->freeItems, third);
  EXPECT_EQ(third->data, nullptr);
  // Getting the same address back shows the reuse, and the unchanged block count shows that no
  // memory was added for it.
  EXPECT_EQ(List_add(l, p(99), nullptr, kListAddAtHead), third);
  EXPECT_EQ(blockCount(l), 5u);
  List_destroy(&l);
}

TEST(ListPool, StackUsesAPoolOfTenGrowingByFive) {
  Stack *s = Stack_create();
  ASSERT_NE(s, nullptr);
  // The stack is handed to the list helpers as it is, so it shares the list's fields. It has no
  // destroy function, which leaves the pushed data to the caller.
  EXPECT_EQ(s->destroy, nullptr);
  EXPECT_EQ(chainLength(s->freeItems), 10u);
  EXPECT_EQ(s->poolGrowth, 5u);
  // The 11th push empties the first block of 10 and brings in one of 5, so 4 items stay free.
  for (int i = 1; i <= 11; ++i) Stack_push(s, p(i));
  EXPECT_EQ(blockCount(s), 2u);
  EXPECT_EQ(chainLength(s->freeItems), 4u);
  Stack_destroy(s);
  Stack_destroy(nullptr);
}

TEST_F(ListTest, AddAtEveryPosition) {
  List_Item *b = List_add(list_, p(2), nullptr, kListAddAtTail);
  List_add(list_, p(1), nullptr, kListAddAtHead);
  List_Item *d = List_add(list_, p(4), nullptr, kListAddAtTail);
  // At this point the list is 1, 2, 4. Inserting before d has to relink the item in front of it,
  // so 3 lands between 2 and 4.
  List_add(list_, p(3), d, kListAddBefore);
  List_add(list_, p(5), d, kListAddAfter);  // after the tail: the new tail
  // Inserting before the head must also move the list's head pointer, which contents then follows.
  List_add(list_, p(0), list_->head, kListAddBefore);
  List_add(list_, p(25), b, kListAddAfter);
  EXPECT_EQ(contents(list_), (std::vector<intptr_t>{0, 1, 2, 25, 3, 4, 5}));

  // Before and after need a reference item once the list has items, and places such as 4 or -1 are
  // refused. Each refusal returns NULL and must leave the size at 7.
  EXPECT_EQ(List_add(list_, p(9), nullptr, kListAddBefore), nullptr);
  EXPECT_EQ(List_add(list_, p(9), nullptr, kListAddAfter), nullptr);
  EXPECT_EQ(List_add(list_, p(9), b, 4), nullptr);
  EXPECT_EQ(List_add(list_, p(9), b, -1), nullptr);
  EXPECT_EQ(List_add(nullptr, p(9), nullptr, kListAddAtTail), nullptr);
  EXPECT_EQ(list_->size, 7u);
}

TEST_F(ListTest, AddBeforeAForeignItemAppends) {
  fill({1, 2});
  // An item that belongs to no list, so a search for it from the head runs off the end. The new
  // item is then appended rather than lost.
  List_Item foreign{p(77), nullptr};
  List_add(list_, p(3), &foreign, kListAddBefore);
  EXPECT_EQ(contents(list_), (std::vector<intptr_t>{1, 2, 3}));

  List *empty = nullptr;
  ASSERT_EQ(List_create(&empty, nullptr, 0, 0), 0);
  List_add(empty, p(1), &foreign, kListAddAfter);  // an empty list takes it as head and tail
  EXPECT_EQ(contents(empty), std::vector<intptr_t>{1});
  // The list now holds 1, so the foreign reference is looked up, not found, and 0 goes to the
  // tail, even though the request was to insert before.
  List_add(empty, p(0), &foreign, kListAddBefore);
  EXPECT_EQ(contents(empty), (std::vector<intptr_t>{1, 0}));
  List_destroy(&empty);
}

// Equal data keep their arrival order in either direction.
TEST_F(ListTest, OrderedInsertionIsStable) {
  // Any non-zero value means descending here, so 7 acts like 1. The sort functions differ: they
  // take 1 alone as descending.
  for (int descending : {0, 1, 7}) {
    SCOPED_TRACE(descending);
    List *l = nullptr;
    ASSERT_EQ(List_create(&l, nullptr, 0, 0), 0);
    // Data 10k + n compare by their tens only; n gives the arrival order.
    auto byTens = [](const void *a, const void *b) -> int32_t { return compareInts(p(v(a) / 10), p(v(b) / 10)); };
    // 11, 12 and 13 share the tens digit 1 and arrive in that order, with other values in between.
    // In both directions they must stay in that order, so the descending result is not the
    // ascending one reversed.
    for (intptr_t x : {20, 11, 30, 12, 21, 13}) ASSERT_NE(List_addOrdered(l, p(x), byTens, descending), nullptr);
    EXPECT_EQ(contents(l), descending ? (std::vector<intptr_t>{30, 20, 21, 11, 12, 13})
                                      : (std::vector<intptr_t>{11, 12, 13, 20, 21, 30}));
    List_destroy(&l);
  }
  // Ordered insertion has no default comparison; without a function it adds nothing and returns
  // NULL.
  EXPECT_EQ(List_addOrdered(list_, p(1), nullptr, 0), nullptr);
  EXPECT_EQ(List_addOrdered(nullptr, p(1), compareInts, 0), nullptr);
}

TEST_F(ListTest, SettingData) {
  auto items = fill({1});
  EXPECT_EQ(List_setData(list_, items[0], p(2)), 0);
  // List_setData passes the replaced value to the destroy function, so the caller must not free it
  // again.
  EXPECT_EQ(destroyed, std::vector<intptr_t>{1});
  // List_overwriteData takes no list, so it has no destroy function to call: the old value 2 is
  // dropped without being logged. Its owner must free it some other way.
  EXPECT_EQ(List_overwriteData(items[0], nullptr), 0);
  EXPECT_EQ(List_setData(list_, items[0], p(3)), 0);  // the NULL it held is not handed on
  EXPECT_EQ(destroyed, std::vector<intptr_t>{1});
  EXPECT_EQ(v(List_getData(items[0])), 3);
  EXPECT_EQ(List_setData(nullptr, items[0], p(3)), 1);
  EXPECT_EQ(List_setData(list_, nullptr, p(3)), 1);
  EXPECT_EQ(List_overwriteData(nullptr, p(3)), 1);
}

TEST_F(ListTest, IndexCache) {
  auto items = fill({10, 11, 12, 13, 14, 15, 16});
  // With seven items the valid indexes are 0 to 6; both neighbours of that range give NULL.
  EXPECT_EQ(List_getByIndex(list_, 7), nullptr);
  EXPECT_EQ(List_getByIndex(list_, -1), nullptr);
  EXPECT_EQ(List_getByIndex(nullptr, 0), nullptr);
  // Each lookup leaves its index and item in the cache, as the starting point for the next one.
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(List_getByIndex(list_, i), items[i]);
    EXPECT_EQ(list_->cachedIndex, i);
    EXPECT_EQ(list_->cachedItem, items[i]);
  }
  // The cache stands at 6 after the loop, so these two lookups go backwards, first by one step and
  // then by three. A walk that could only move forward from the cached item would miss them.
  EXPECT_EQ(List_getByIndex(list_, 5), items[5]);
  EXPECT_EQ(List_getByIndex(list_, 2), items[2]);
  EXPECT_EQ(list_->cachedIndex, 2);
  // An insertion at the head moves every item up by one index, so a kept cache would give wrong
  // items. After the reset, index 3 finds what used to be at index 2.
  List_add(list_, p(9), nullptr, kListAddAtHead);
  EXPECT_EQ(list_->cachedIndex, -1);
  EXPECT_EQ(list_->cachedItem, nullptr);
  EXPECT_EQ(List_getByIndex(list_, 3), items[2]);
}

TEST_F(ListTest, RemovalFixesTheEndsAndFreesData) {
  auto items = fill({1, 2, 3});
  // The removals take the tail, then the head, then the only item left, so each end pointer is
  // corrected on its own and finally both become NULL.
  List_Item *item = items[2];
  ASSERT_EQ(List_remove(list_, &item), 0);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(list_->tail, items[1]);
  EXPECT_EQ(destroyed, std::vector<intptr_t>{3});
  item = items[0];
  List_remove(list_, &item);
  item = items[1];
  List_remove(list_, &item);
  EXPECT_EQ(list_->head, nullptr);
  EXPECT_EQ(list_->tail, nullptr);
  EXPECT_EQ(list_->size, 0u);
  item = nullptr;
  // A pointer to a NULL item counts as success with nothing to do, whereas a missing pointer or
  // list is an error.
  EXPECT_EQ(List_remove(list_, &item), 0);
  EXPECT_EQ(List_remove(list_, nullptr), 1);
  EXPECT_EQ(List_remove(nullptr, &item), 1);
}

TEST_F(ListTest, WalkAndLookUp) {
  auto items = fill({5, 6, 7});
  // Passing NULL as the current item starts the walk at the head, so a loop can begin with NULL
  // and run until NULL comes back.
  EXPECT_EQ(List_getNext(list_, nullptr), items[0]);
  EXPECT_EQ(List_getNext(list_, items[0]), items[1]);
  EXPECT_EQ(List_getNext(list_, items[2]), nullptr);
  EXPECT_EQ(List_getNext(nullptr, nullptr), nullptr);
  EXPECT_EQ(List_isLastItem(list_, items[2]), 1);
  EXPECT_EQ(List_isLastItem(list_, items[1]), 0);
  EXPECT_EQ(List_isLastItem(list_, nullptr), 0);
  EXPECT_EQ(List_getSize(list_), 3u);
  EXPECT_EQ(List_getSize(nullptr), 0u);
  EXPECT_EQ(List_getItemIndex(list_, items[2]), 2);
  // Not linked into the list, so the index search reaches the end and reports -1.
  List_Item foreign{nullptr, nullptr};
  EXPECT_EQ(List_getItemIndex(list_, &foreign), -1);
  EXPECT_EQ(List_getItemIndex(nullptr, items[0]), -1);
}

TEST_F(ListTest, MoveCases) {
  struct Case {
    const char *name;
    int item, reference;  // indexes into A, B, C, D (values 1 to 4); -1 for NULL
    int where;
    long result;
    std::vector<intptr_t> after;
  };
  // The first row moves B in front of D: A, B, C, D becomes A, C, B, D, or 1, 3, 2, 4. Moves that
  // would change nothing succeed with 0, while a missing reference or a place other than before
  // and after returns 1 and leaves the order alone.
  const Case kCases[] = {
      {"before a later item", 1, 3, kListAddBefore, 0, {1, 3, 2, 4}},
      {"after the tail", 0, 3, kListAddAfter, 0, {2, 3, 4, 1}},
      {"before the head", 3, 0, kListAddBefore, 0, {4, 1, 2, 3}},
      {"after an earlier item", 2, 0, kListAddAfter, 0, {1, 3, 2, 4}},
      {"the tail before its predecessor", 3, 2, kListAddBefore, 0, {1, 2, 4, 3}},
      {"already before", 1, 2, kListAddBefore, 0, {1, 2, 3, 4}},
      {"already after", 2, 1, kListAddAfter, 0, {1, 2, 3, 4}},
      {"onto itself", 1, 1, kListAddBefore, 0, {1, 2, 3, 4}},
      {"unknown place", 1, 2, kListAddAtTail, 1, {1, 2, 3, 4}},
      {"no reference", 1, -1, kListAddBefore, 1, {1, 2, 3, 4}},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    List *l = nullptr;
    ASSERT_EQ(List_create(&l, nullptr, 4, 4), 0);
    std::vector<List_Item *> items;
    for (intptr_t x = 1; x <= 4; ++x) items.push_back(List_add(l, p(x), nullptr, kListAddAtTail));
    // Fills the index cache on the last item, so that the check below can tell whether the move
    // cleared it.
    List_getByIndex(l, 3);
    EXPECT_EQ(List_move(l, items[c.item], c.reference < 0 ? nullptr : items[c.reference], c.where), c.result);
    EXPECT_EQ(contents(l), c.after);
    // A move that changes the order makes cached indexes wrong, so the cache must be empty
    // afterwards. Cases that leave the order as it was make no demand on the cache.
    if (c.result == 0 && c.after != std::vector<intptr_t>{1, 2, 3, 4}) {
      EXPECT_EQ(l->cachedIndex, -1);
    }
    List_destroy(&l);
  }
  auto one = fill({1});
  EXPECT_EQ(List_move(list_, one[0], one[0], kListAddAfter), 0);
  EXPECT_EQ(List_move(nullptr, one[0], one[0], kListAddAfter), 1);
}

// key decides the order and id records the original position, so that records with equal keys can
// be told apart after sorting.
struct Keyed {
  int key;
  int id;
};
int32_t compareKeyed(const void *a, const void *b) {
  int x = static_cast<const Keyed *>(a)->key, y = static_cast<const Keyed *>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

TEST_F(ListTest, SortsOfThreeItems) {
  using SortFn = long (*)(List *, List_CompareFn, int);
  // Both sorts share one signature and the same contract, so each goes through the same checks on
  // a fresh list.
  for (SortFn sort : {List_sort, List_fastDataSwapSort}) {
    List_destroy(&list_);
    ASSERT_EQ(List_create(&list_, nullptr, 0, 0), 0);
    fill({3, 1, 2});
    ASSERT_EQ(sort(list_, compareInts, 0), 0);
    EXPECT_EQ(contents(list_), (std::vector<intptr_t>{1, 2, 3}));
    // The list is already ascending here, so every item has to change sides except the middle one.
    // The tail check below shows that the end of the list followed.
    ASSERT_EQ(sort(list_, compareInts, 1), 0);
    EXPECT_EQ(contents(list_), (std::vector<intptr_t>{3, 2, 1}));
    EXPECT_EQ(v(List_getData(list_->tail)), 1);
    ASSERT_EQ(sort(list_, compareInts, 2), 0);  // only 1 means descending
    EXPECT_EQ(contents(list_), (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(sort(list_, nullptr, 0), 1);
    EXPECT_EQ(sort(nullptr, compareInts, 0), 1);
  }
}

// Both sorts against std::stable_sort on records with repeated keys.
TEST_F(ListTest, SortsAreStable) {
  std::mt19937 rng(11);
  // With 120 records and nine possible keys, at least one key occurs 14 times or more, so an
  // unstable sort has plenty of chances to show.
  std::vector<Keyed> records(120);
  for (size_t i = 0; i < records.size(); ++i) records[i] = {static_cast<int>(rng() % 9), static_cast<int>(i)};
  for (int descending : {0, 1}) {
    auto expected = records;
    // Descending swaps the comparison and does not reverse the ascending result, so records with
    // equal keys stay in their original order in both directions.
    std::stable_sort(expected.begin(), expected.end(), [descending](const Keyed &a, const Keyed &b) {
      return descending ? a.key > b.key : a.key < b.key;
    });
    for (bool relink : {true, false}) {
      SCOPED_TRACE(std::string(relink ? "relinking" : "data swap") + (descending ? ", descending" : ""));
      List *l = nullptr;
      ASSERT_EQ(List_create(&l, nullptr, 0, 0), 0);
      std::vector<List_Item *> items;
      // The list holds pointers into records, so that vector must not grow while the list is
      // alive. The expected order is sorted in a separate copy for the same reason.
      for (Keyed &r : records) items.push_back(List_add(l, &r, nullptr, kListAddAtTail));
      ASSERT_EQ((relink ? List_sort : List_fastDataSwapSort)(l, compareKeyed, descending), 0);
      std::vector<int> ids, want;
      for (const List_Item *i = l->head; i != nullptr; i = i->next) ids.push_back(static_cast<Keyed *>(i->data)->id);
      for (const Keyed &r : expected) want.push_back(r.id);
      EXPECT_EQ(ids, want);
      if (!relink) {
        // The items stayed where they were; only the data moved.
        size_t n = 0;
        for (const List_Item *i = l->head; i != nullptr; i = i->next) EXPECT_EQ(i, items[n++]);
      }
      // Relinking has to end the chain again at the new last item; a link left over from the old
      // order would make the walk loop or run on.
      EXPECT_EQ(l->tail->next, nullptr);
      EXPECT_EQ(static_cast<Keyed *>(l->tail->data)->id, want.back());
      List_destroy(&l);
    }
  }
}

TEST_F(ListTest, FindByIdentityByCompareAndItsStop) {
  auto items = fill({1, 2, 3, 2});
  // Without a comparison function the search matches on the pointer value itself.
  EXPECT_EQ(List_find(list_, p(2), nullptr, nullptr), items[1]);
  // The start item is excluded: the search begins behind it, so passing the previous hit finds the
  // next one, here the second 2.
  EXPECT_EQ(List_find(list_, p(2), nullptr, items[1]), items[3]);
  EXPECT_EQ(List_find(list_, p(9), nullptr, nullptr), nullptr);
  EXPECT_EQ(List_find(list_, p(3), compareInts, nullptr), items[2]);
  // Find functions follow the convention of comparisons: 0 is a match, 1 is not.
  EXPECT_EQ(defaultListFindFn(p(4), p(4)), 0);
  EXPECT_EQ(defaultListFindFn(p(4), p(5)), 1);
  // A result of 2 on the first item ends the search even though a later item would match.
  auto stopAtOne = [](const void *key, const void *data) -> int32_t {
    return v(data) == 1 ? 2 : (key == data ? 0 : 1);
  };
  // The callback returns 2 for the first item, so the 3 further on is not reached.
  EXPECT_EQ(List_find(list_, p(3), stopAtOne, nullptr), nullptr);
  EXPECT_EQ(List_find(nullptr, p(3), nullptr, nullptr), nullptr);
}

// Gives the callbacks below a log of visited values, and for stopAtValue the value to react to and
// the result to return on it.
struct EnumerateState {
  List *list;
  std::vector<intptr_t> seen;
  intptr_t stopAt;
  int32_t stopWith;
};

int32_t removeVisited(List_Item *item, void *user) {
  auto *s = static_cast<EnumerateState *>(user);
  s->seen.push_back(v(List_getData(item)));
  // Only the local parameter is set to NULL by the removal. The item is gone once this returns, so
  // the enumeration must not need it for its next step.
  List_remove(s->list, &item);
  return 0;
}

int32_t stopAtValue(List_Item *item, void *user) {
  auto *s = static_cast<EnumerateState *>(user);
  s->seen.push_back(v(List_getData(item)));
  return v(List_getData(item)) == s->stopAt ? s->stopWith : 0;
}

TEST_F(ListTest, EnumerationMayRemoveTheItemItIsGiven) {
  fill({1, 2, 3, 4});
  EnumerateState s{list_, {}, 0, 0};
  EXPECT_EQ(List_enumerate(list_, removeVisited, &s, nullptr), 0);
  EXPECT_EQ(s.seen, (std::vector<intptr_t>{1, 2, 3, 4}));
  EXPECT_EQ(list_->size, 0u);

  auto items = fill({1, 2, 3, 4});
  // A result of -1 ends the walk but counts as success, so List_enumerate returns 0 after visiting
  // 3.
  s = {list_, {}, 3, -1};
  EXPECT_EQ(List_enumerate(list_, stopAtValue, &s, nullptr), 0);
  EXPECT_EQ(s.seen, (std::vector<intptr_t>{1, 2, 3}));
  s = {list_, {}, 3, 1};
  // A result of 1 ends the walk as a failure and is passed on. As in List_find the start item is
  // excluded, so the log begins with 2.
  EXPECT_EQ(List_enumerate(list_, stopAtValue, &s, items[0]), 1);
  EXPECT_EQ(s.seen, (std::vector<intptr_t>{2, 3}));
  // 5 is neither of the two stop values, so the walk goes on to the end and sees all four items.
  s = {list_, {}, 3, 5};
  EXPECT_EQ(List_enumerate(list_, stopAtValue, &s, nullptr), 0);
  EXPECT_EQ(s.seen.size(), 4u);
  EXPECT_EQ(List_enumerate(nullptr, stopAtValue, &s, nullptr), 1);
}

TEST_F(ListTest, ProcessSkipsEmptyDataButCountsIt) {
  auto items = fill({1, 2, 3, 4});
  List_overwriteData(items[1], nullptr);
  struct Seen {
    std::vector<std::pair<intptr_t, int32_t>> calls;
    intptr_t stopAt;
  };
  auto fn = [](void *data, int32_t index, void *user) -> int32_t {
    auto *s = static_cast<Seen *>(user);
    s->calls.emplace_back(v(data), index);
    // The opposite of List_enumerate: here 0 stops the walk and non-zero continues it.
    return v(data) == s->stopAt ? 0 : 1;
  };
  Seen s{{}, -1};
  // With 0 as the second argument the item without data is skipped, yet it keeps its place in the
  // count: 3 is reported at index 2, not 1.
  EXPECT_EQ(List_process(list_, 0, fn, &s), 1);
  EXPECT_EQ(s.calls, (std::vector<std::pair<intptr_t, int32_t>>{{1, 0}, {3, 2}, {4, 3}}));
  s = {{}, 3};
  // With 1 the empty item is passed on as well, shown as 0 at index 1. Stopping at 3 still returns
  // 1; only the missing list below returns 0.
  EXPECT_EQ(List_process(list_, 1, fn, &s), 1);
  EXPECT_EQ(s.calls, (std::vector<std::pair<intptr_t, int32_t>>{{1, 0}, {0, 1}, {3, 2}}));
  EXPECT_EQ(List_process(nullptr, 1, fn, &s), 0);
}

TEST_F(ListTest, DestroyFreesDataFromTheHead) {
  fill({1, 2, 3});
  List_destroy(&list_);
  EXPECT_EQ(list_, nullptr);
  EXPECT_EQ(destroyed, (std::vector<intptr_t>{1, 2, 3}));
}

// Every way an item leaves the list hands its data to the destroy function, NULL data included, once per
// item; only replacing data with List_setData passes NULL over (SettingData above).
TEST_F(ListTest, EveryItemThatLeavesReachesTheDestroyFunctionWhateverItsData) {
  // The three routes by which the cases below empty a list: item by item, as a whole, or from
  // inside an enumeration.
  enum class Way { Remove, Destroy, EnumerateRemove };
  struct Case {
    const char *label;
    Way way;
    std::vector<intptr_t> data;  // 0 stands for NULL
  };
  const Case cases[] = {
      {"remove, non-NULL", Way::Remove, {1, 2}},
      {"remove, NULL", Way::Remove, {0}},
      {"remove, mixed", Way::Remove, {1, 0, 3, 0}},
      {"destroy, non-NULL", Way::Destroy, {1, 2, 3}},
      {"destroy, NULL", Way::Destroy, {0, 0}},
      {"destroy, mixed", Way::Destroy, {0, 2, 0}},
      {"enumerate removing, non-NULL", Way::EnumerateRemove, {4, 5}},
      {"enumerate removing, NULL", Way::EnumerateRemove, {0}},
      {"enumerate removing, mixed", Way::EnumerateRemove, {0, 6, 0, 7}},
  };
  // Also checks that List_remove succeeded and cleared its pointer. Returning 1 otherwise makes
  // List_enumerate fail, which the test sees in its result.
  auto removeEach = [](List_Item *item, void *user) -> int32_t {
    List_Item *doomed = item;
    return List_remove(static_cast<List *>(user), &doomed) == 0 && doomed == nullptr ? 0 : 1;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    List *l = nullptr;
    ASSERT_EQ(List_create(&l, recordDestroy, 0, 0), 0);
    std::vector<List_Item *> items;
    for (intptr_t x : c.data) items.push_back(List_add(l, p(x), nullptr, kListAddAtTail));
    destroyed.clear();
    switch (c.way) {
      case Way::Remove:
        // The loop variable is a copy, so List_remove clears that and not the entry in items.
        for (List_Item *item : items) EXPECT_EQ(List_remove(l, &item), 0);
        EXPECT_EQ(l->size, 0u);
        break;
      case Way::EnumerateRemove:
        EXPECT_EQ(List_enumerate(l, removeEach, l, nullptr), 0);
        EXPECT_EQ(l->size, 0u);
        break;
      // Nothing to do here, since the List_destroy after the switch is the route under test.
      case Way::Destroy:
        break;
    }
    List_destroy(&l);
    // In the two removing cases the list was already empty when it was destroyed, so an exact
    // match also shows that no item was handed over twice.
    EXPECT_EQ(destroyed, c.data);
  }
  destroyed.clear();
}

// An in-memory archive: writing records the data of each item, reading hands them back until they run out.
struct Archive {
  // The phase numbers as text, in call order: 0 begins, 2 handles one item, 1 ends.
  std::vector<std::string> calls;
  std::vector<intptr_t> records;
  size_t readPos = 0;
  int failAt = -1;  // fails the item call with this number (0-based), or phase 0 with -2
  int itemCalls = 0;
};

// Plays the part of the stream for List_serialise. The read flag in state chooses the direction,
// and a non-zero result reports failure.
int32_t archiveFn(int32_t phase, void *stream, List_Item *item, FileUtils_ArchiveData *state) {
  auto *a = static_cast<Archive *>(stream);
  a->calls.push_back(std::to_string(phase));
  if (phase == kListArchiveBegin) return a->failAt == -2 ? 1 : 0;
  if (phase != kListArchiveItem) return 0;
  // Counts the failing call too, so failAt = 1 makes the second item fail.
  int call = a->itemCalls++;
  if (call == a->failAt) {
    if (state->read) List_overwriteData(item, p(1000));  // half-read data, to be freed
    return 1;
  }
  if (!state->read) {
    a->records.push_back(v(List_getData(item)));
  } else if (a->readPos < a->records.size()) {
    List_overwriteData(item, p(a->records[a->readPos++]));
  } else {
    // Nothing is left to read, which is not an error: the flag is set, 0 is returned, and the item
    // keeps its NULL data for the list to discard.
    state->endOfData = 1;
  }
  return 0;
}

TEST_F(ListTest, SerialiseWritesEveryItem) {
  fill({4, 5, 6});
  Archive a;
  // Zeroed, so the read flag is 0 and the list is written.
  FileUtils_ArchiveData state{};
  EXPECT_EQ(List_serialise(list_, &a, archiveFn, &state), 0);
  EXPECT_EQ(a.records, (std::vector<intptr_t>{4, 5, 6}));
  EXPECT_EQ(a.calls, (std::vector<std::string>{"0", "2", "2", "2", "1"}));

  Archive failing;
  failing.failAt = 1;
  EXPECT_EQ(List_serialise(list_, &failing, archiveFn, &state), 1);
  // The failure on the second item stops the item calls, but the end phase still runs, so the
  // stream can be closed.
  EXPECT_EQ(failing.calls, (std::vector<std::string>{"0", "2", "2", "1"}));

  Archive refused;
  refused.failAt = -2;
  EXPECT_EQ(List_serialise(list_, &refused, archiveFn, &state), 1);
  EXPECT_EQ(refused.calls, std::vector<std::string>{"0"});  // no end phase after a failed start
  EXPECT_EQ(List_serialise(list_, &a, nullptr, &state), 1);
  EXPECT_EQ(List_serialise(list_, &a, archiveFn, nullptr), 1);
  EXPECT_EQ(List_serialise(nullptr, &a, archiveFn, &state), 1);
}

TEST_F(ListTest, SerialiseReadsUntilTheEndOfData) {
  // Runs with and without a pool, since a discarded item takes a different way back in each case.
  for (bool pooled : {false, true}) {
    SCOPED_TRACE(pooled);
    List *l = nullptr;
    ASSERT_EQ(List_create(&l, recordDestroy, pooled ? 2 : 0, pooled ? 2 : 0), 0);
    // Present before reading, to show that the items read are appended and the old content stays.
    List_add(l, p(1), nullptr, kListAddAtTail);
    Archive a;
    a.records = {7, 8, 9};
    FileUtils_ArchiveData state{};
    state.read = 1;
    destroyed.clear();
    EXPECT_EQ(List_serialise(l, &a, archiveFn, &state), 0);
    // The list cannot know the number of records in advance, so after 7, 8 and 9 it needs a fourth
    // call to learn that there are no more.
    EXPECT_EQ(a.itemCalls, 4);  // n + 1
    EXPECT_EQ(contents(l), (std::vector<intptr_t>{1, 7, 8, 9}));
    // The fresh item that met the end of the data goes to the destroy function with its NULL data.
    EXPECT_EQ(destroyed, std::vector<intptr_t>{0});
    EXPECT_EQ(a.calls.back(), "1");

    Archive broken;
    broken.records = {7, 8, 9};
    broken.failAt = 1;
    // The first read left this flag set. It is reset here so that the check after the failing read
    // can tell that it was set anew.
    state.endOfData = 0;
    EXPECT_EQ(List_serialise(l, &broken, archiveFn, &state), 1);
    // archiveFn does not touch the flag when it fails, so List_serialise itself sets it to end the
    // reading.
    EXPECT_EQ(state.endOfData, 1);
    // The log still holds the 0 from the first read. The half-read 1000 follows it, while the 7
    // read before the failure stays in the list.
    EXPECT_EQ(destroyed, (std::vector<intptr_t>{0, 1000}));
    EXPECT_EQ(contents(l), (std::vector<intptr_t>{1, 7, 8, 9, 7}));
    List_destroy(&l);
  }
}

}  // namespace
