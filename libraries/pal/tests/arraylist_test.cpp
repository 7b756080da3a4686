// Pointer and record array lists: growth, sorted operations against the standard library, splicing, enumeration.
#include "pal/arraylist.h"

#include "pal/error.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Pointer-list items are records with a sort key and an identity.
struct Item {
  // compareKeys looks at this field alone, so items with the same key compare equal however their
  // ids differ.
  int key;
  // Tells apart items with equal keys. The destroy callbacks record it, so a test can say exactly
  // which items were destroyed and in what order.
  int id;
};

// Shared by the destroy callbacks of both list kinds and by all tests in the file. The fixtures
// clear it in SetUp, and tests clear it again just before the step they measure, so earlier
// destructions do not count.
std::vector<int> destroyedIds;
void recordItem(void *item) { destroyedIds.push_back(static_cast<Item *>(item)->id); }
void recordElement(void *element) { destroyedIds.push_back(static_cast<Item *>(element)->id); }

int compareCalls = 0;
// Compares instead of subtracting, so keys far apart cannot overflow. Both arguments are read as
// Item, so a search needs a probe Item with its key set; the probe's id is ignored.
int32_t compareKeys(const void *key, const void *stored) {
  ++compareCalls;
  int a = static_cast<const Item *>(key)->key, b = static_cast<const Item *>(stored)->key;
  return a < b ? -1 : (a > b ? 1 : 0);
}
// Answers 0 for a match and 1 otherwise, which gives no order, so it suits the linear find and
// remove but not the sorted calls. The key is a bare int id, not an Item.
int32_t matchId(const void *key, const void *stored) {
  return *static_cast<const int *>(key) == static_cast<const Item *>(stored)->id ? 0 : 1;
}

// A pool of items that outlives the lists that point into it.
class PtrListTest : public ::testing::Test {
 protected:
  // Must cover everything one test creates, since the pool is normally not emptied within a test.
  // The quicksort test makes 0+1+2+3+10+257+2000 items and then 10 more, 2283 in all.
  static constexpr size_t kPoolSize = 8192;
  void SetUp() override {
    destroyedIds.clear();
    pool_.reserve(kPoolSize);
  }
  void TearDown() override {
    // The list has to go while pool_ still exists, because recordItem reads the id out of the
    // pool. Several tests have already destroyed their list, so list_ can be null here.
    ArrayListPtr_destroy(&list_);
    destroyedIds.clear();
  }
  Item *item(int key) {
    EXPECT_LT(pool_.size(), kPoolSize);  // growing the pool would move items that lists point to
    // The id is the pool size before the push, which is also the item's index in the pool.
    pool_.push_back({key, static_cast<int>(pool_.size())});
    return &pool_.back();
  }
  // Overwrites list_, so a test that calls it repeatedly destroys the previous list first.
  void make(int capacity = 0, int step = 4) { ASSERT_EQ(ArrayListPtr_create(capacity, step, recordItem, &list_), 0); }
  std::vector<int> keys(const ArrayListPtr *l) const {
    std::vector<int> k;
    for (int i = 0; i < l->count; ++i) k.push_back(static_cast<Item *>(l->items[i])->key);
    return k;
  }
  // Appends in the order given without sorting. Tests that go on to use a sorted operation must
  // pass ascending keys.
  void fill(std::initializer_list<int> ks) {
    for (int k : ks) ASSERT_EQ(ArrayListPtr_add(list_, item(k)), 0);
  }
  std::vector<Item> pool_;
  ArrayListPtr *list_ = nullptr;
};

TEST(ArrayListPtrCreate, ArgumentsAndFirstGrowth) {
  // A non-null marker that is never dereferenced. It shows that a refused create writes null to
  // the output instead of leaving it alone.
  ArrayListPtr *l = reinterpret_cast<ArrayListPtr *>(8);
  EXPECT_EQ(ArrayListPtr_create(4, 0, nullptr, &l), pal_err::kBadState);
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(ArrayListPtr_create(4, -1, nullptr, &l), pal_err::kBadState);
  EXPECT_EQ(ArrayListPtr_create(-1, 4, nullptr, &l), pal_err::kBadState);
  EXPECT_EQ(ArrayListPtr_create(4, 4, nullptr, nullptr), pal_err::kBadState);
  ASSERT_EQ(ArrayListPtr_create(0, 4, nullptr, &l), 0);
  EXPECT_EQ(l->references, 1);
  EXPECT_EQ(l->items, nullptr);
  EXPECT_EQ(ArrayListPtr_add(l, nullptr), 0);  // a NULL item is stored like any other
  EXPECT_EQ(l->capacity, 4);
  // The null item already took one of the 4 slots, so the fourth of these adds is the fifth entry
  // and forces the growth from 4 to 8. The address of l is just a non-null value; with no destroy
  // callback nothing reads through it.
  for (int i = 0; i < 4; ++i) ArrayListPtr_add(l, &l);
  EXPECT_EQ(l->capacity, 8);
  EXPECT_EQ(ArrayListPtr_size(l), 5);
  EXPECT_EQ(ArrayListPtr_size(nullptr), 0);
  EXPECT_EQ(ArrayListPtr_add(nullptr, &l), pal_err::kBadState);
  ArrayListPtr_destroy(&l);
  EXPECT_EQ(l, nullptr);
}

// Both kinds grow by their step while that is more than half their capacity, then by half: a long list
// costs a logarithmic number of reallocations, not one every step entries.
TEST(ArrayListGrowth, CapacitiesGrowGeometrically) {
  struct Case {
    int32_t capacity;
    int32_t step;
    // Capacities after each change, without the starting one. Halves round down: with step 4, 18
    // grows by 9 to 27, and 27 grows by 13 to 40.
    std::vector<int32_t> expected;
  } cases[] = {
      {0, 4, {4, 8, 12, 18, 27, 40, 60, 90, 135}},
      {10, 10, {20, 30, 45, 67, 100, 150, 225}},
      {0, 1, {1, 2, 3, 4, 6, 9, 13, 19, 28}},
  };
  for (const Case &c : cases) {
    for (bool records : {false, true}) {
      ArrayListPtr *p = nullptr;
      ArrayListStruct *r = nullptr;
      if (records)
        ASSERT_EQ(ArrayListStruct_create(c.capacity, c.step, 8, nullptr, &r), 0);
      else
        ASSERT_EQ(ArrayListPtr_create(c.capacity, c.step, nullptr, &p), 0);
      std::vector<int32_t> seen;
      // Starting from the initial capacity keeps it out of seen, which then holds changes only.
      int32_t last = c.capacity;
      while (seen.size() < c.expected.size()) {
        void *slot = nullptr;
        ASSERT_EQ(records ? ArrayListStruct_allocate(r, &slot) : ArrayListPtr_add(p, nullptr), 0);
        int32_t now = records ? r->capacity : p->capacity;
        if (now != last) seen.push_back(now);
        last = now;
      }
      EXPECT_EQ(seen, c.expected) << "step " << c.step << (records ? " records" : " pointers");
      // One of the two pointers is still null in each round, so both destroy calls rely on a null
      // list being accepted.
      ArrayListPtr_destroy(&p);
      ArrayListStruct_destroy(&r);
    }
  }
}

// Covers an empty list, then the middle, the end and the front of a filled one. The keys are
// distinct, so mode 0 never meets an equal entry here.
TEST_F(PtrListTest, SortedInsertionPositions) {
  make();
  ASSERT_EQ(ArrayListPtr_addSorted(list_, compareKeys, 0, item(5)), 0);
  EXPECT_EQ(keys(list_), std::vector<int>{5});
  ArrayListPtr_removeAll(list_);
  fill({1, 3, 5, 7});
  ASSERT_EQ(ArrayListPtr_addSorted(list_, compareKeys, 0, item(4)), 0);
  EXPECT_EQ(keys(list_), (std::vector<int>{1, 3, 4, 5, 7}));
  ASSERT_EQ(ArrayListPtr_addSorted(list_, compareKeys, 0, item(8)), 0);
  EXPECT_EQ(keys(list_), (std::vector<int>{1, 3, 4, 5, 7, 8}));
  ASSERT_EQ(ArrayListPtr_addSorted(list_, compareKeys, 0, item(0)), 0);
  EXPECT_EQ(keys(list_), (std::vector<int>{0, 1, 3, 4, 5, 7, 8}));
  EXPECT_EQ(ArrayListPtr_addSorted(list_, nullptr, 0, item(2)), pal_err::kBadState);
  EXPECT_EQ(ArrayListPtr_addSorted(list_, compareKeys, 0, nullptr), pal_err::kBadState);
  EXPECT_EQ(ArrayListPtr_addSorted(nullptr, compareKeys, 0, item(2)), pal_err::kBadState);
}

TEST_F(PtrListTest, OnEqualModes) {
  struct Case {
    // Decides what happens when an equal entry exists: 0 inserts beside it, 1 keeps the old entry
    // and reports success, 2 keeps it and reports an error, 3 replaces and destroys it. The values
    // 7 and -1 behave like 1.
    int mode;
    long result;
    int count;
    bool oldDestroyed;
  };
  constexpr Case kCases[] = {{0, 0, 4, false}, {1, 0, 3, false}, {2, pal_err::kBadState, 3, false},
                             {3, 0, 3, true},  {7, 0, 3, false}, {-1, 0, 3, false}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.mode);
    make();
    fill({1, 3, 5});
    Item *old = static_cast<Item *>(list_->items[1]);
    Item *fresh = item(3);
    destroyedIds.clear();
    EXPECT_EQ(ArrayListPtr_addSorted(list_, compareKeys, c.mode, fresh), c.result);
    EXPECT_EQ(list_->count, c.count);
    // A fresh item that was not stored is not destroyed either: the record stays empty for modes
    // 1, 2, 7 and -1, so the caller still owns that item.
    EXPECT_EQ(destroyedIds, c.oldDestroyed ? std::vector<int>{old->id} : std::vector<int>{});
    bool stored = std::find(list_->items, list_->items + list_->count, fresh) != list_->items + list_->count;
    EXPECT_EQ(stored, c.mode == 0 || c.mode == 3);
    if (c.mode == 0) {
      EXPECT_EQ(list_->items[1], fresh);  // in front of the entry found
      EXPECT_EQ(list_->items[2], old);
    }
    ArrayListPtr_destroy(&list_);
  }
}

// Sorted insertion and lookup against std::lower_bound on random keys with many repeats.
TEST_F(PtrListTest, SortedOperationsAgreeWithLowerBound) {
  make(0, 3);
  std::mt19937 rng(77);
  // A sorted mirror of the list that holds keys only. Comparing keys leaves open which of several
  // equal items an operation picked, while count and order must still match exactly.
  std::vector<int> model;
  for (int step = 0; step < 1500; ++step) {
    int key = static_cast<int>(rng() % 300);
    int mode = static_cast<int>(rng() % 4);
    Item *fresh = item(key);
    auto lb = std::lower_bound(model.begin(), model.end(), key);
    bool present = lb != model.end() && *lb == key;
    long below = lb - model.begin();
    int before = list_->count;
    long r = ArrayListPtr_addSorted(list_, compareKeys, mode, fresh);
    if (!present || mode == 0) {
      ASSERT_EQ(r, 0);
      ASSERT_EQ(list_->count, before + 1);
      // The insertion invalidates lb, which is why present and below were worked out from it
      // earlier.
      model.insert(lb, key);
      int index = static_cast<int>(std::find(list_->items, list_->items + list_->count, fresh) - list_->items);
      if (!present) {
        ASSERT_EQ(index, below);  // the number of keys below it
      } else {
        // Among equal keys the new item only has to stand directly in front of one of them, not in
        // front of the whole run. With 3, 3, 3 stored, index 0, 1 or 2 passes; index 3 fails
        // because nothing follows it.
        ASSERT_LT(index + 1, list_->count);
        ASSERT_EQ(static_cast<Item *>(list_->items[index + 1])->key, key);
      }
    } else {
      ASSERT_EQ(r, mode == 2 ? pal_err::kBadState : 0);
      ASSERT_EQ(list_->count, before);
    }
    ASSERT_EQ(keys(list_), model);

    Item probe{static_cast<int>(rng() % 300), -1};
    // Starts out non-null so that a miss has to write null to pass.
    void *found = &probe;
    ArrayListPtr_findSorted(list_, compareKeys, &probe, &found);
    if (std::binary_search(model.begin(), model.end(), probe.key)) {
      ASSERT_NE(found, nullptr);
      ASSERT_EQ(static_cast<Item *>(found)->key, probe.key);
    } else {
      ASSERT_EQ(found, nullptr);
    }
  }
  for (int step = 0; step < 500 && !model.empty(); ++step) {
    Item probe{static_cast<int>(rng() % 300), -1};
    ArrayListPtr_removeSorted(list_, compareKeys, &probe);
    auto lb = std::lower_bound(model.begin(), model.end(), probe.key);
    // Erases one entry even when the key repeats, so the list must drop exactly one item per call
    // and leave the rest of the run.
    if (lb != model.end() && *lb == probe.key) model.erase(lb);
    ASSERT_EQ(keys(list_), model);
  }
}

TEST_F(PtrListTest, LinearFindRemoveGetSetPop) {
  make();
  fill({10, 20, 30, 20});
  // The second 20 is looked up by id, because its key would not tell it from the one at index 1.
  int id = static_cast<Item *>(list_->items[3])->id;
  void *out = nullptr;
  ArrayListPtr_find(list_, matchId, &id, &out);
  EXPECT_EQ(out, list_->items[3]);
  int missing = -5;
  ArrayListPtr_find(list_, matchId, &missing, &out);
  EXPECT_EQ(out, nullptr);

  destroyedIds.clear();
  ArrayListPtr_remove(list_, matchId, &id);
  EXPECT_EQ(keys(list_), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(destroyedIds, std::vector<int>{id});

  ArrayListPtr_get(list_, 2, &out);
  EXPECT_EQ(static_cast<Item *>(out)->key, 30);
  // Three items are left after the removal, so these are the nearest invalid indexes on either
  // side. The output is set to a non-null value each round to prove that it gets cleared.
  for (int bad : {-1, 3}) {
    out = &id;
    ArrayListPtr_get(list_, bad, &out);
    EXPECT_EQ(out, nullptr);
  }

  destroyedIds.clear();
  Item *old = static_cast<Item *>(list_->items[0]);
  ArrayListPtr_set(list_, 0, item(11));
  EXPECT_EQ(destroyedIds, std::vector<int>{old->id});
  ArrayListPtr_set(list_, 0, nullptr);  // ignored
  // Index 3 equals the count. Setting there neither appends nor changes anything, as the keys
  // below show.
  ArrayListPtr_set(list_, 3, item(99));
  EXPECT_EQ(keys(list_), (std::vector<int>{11, 20, 30}));

  destroyedIds.clear();
  ArrayListPtr_pop(list_, &out);
  EXPECT_EQ(static_cast<Item *>(out)->key, 30);
  EXPECT_TRUE(destroyedIds.empty());  // popped items belong to the caller
  EXPECT_EQ(ArrayListPtr_reverse(list_), 0);
  EXPECT_EQ(keys(list_), (std::vector<int>{20, 11}));
  EXPECT_EQ(ArrayListPtr_reverse(nullptr), pal_err::kBadState);

  ArrayListPtr_removeAll(list_);
  EXPECT_EQ(destroyedIds.size(), 2u);
  EXPECT_EQ(list_->count, 0);
  // Emptying the list destroys its items but keeps the slots from the first growth, so later adds
  // can reuse them.
  EXPECT_EQ(list_->capacity, 4);
  ArrayListPtr_pop(list_, &out);
  EXPECT_EQ(out, nullptr);
}

TEST_F(PtrListTest, QuicksortAgreesWithStdSort) {
  std::mt19937 rng(5);
  for (int n : {0, 1, 2, 3, 10, 257, 2000}) {
    SCOPED_TRACE(n);
    make();
    std::vector<int> model;
    for (int i = 0; i < n; ++i) {
      // The range grows with n but stays about a third of it, which forces repeats: 2000 items
      // share 668 keys. The added 2 keeps the divisor above zero when n is 0.
      int k = static_cast<int>(rng() % (n / 3 + 2));
      model.push_back(k);
      ArrayListPtr_add(list_, item(k));
    }
    std::vector<void *> before(list_->items, list_->items + list_->count);
    ArrayListPtr_sort(list_, compareKeys);
    std::sort(model.begin(), model.end());
    EXPECT_EQ(keys(list_), model);
    std::vector<void *> after(list_->items, list_->items + list_->count);
    // Equal keys could hide an item that was lost while another was stored twice. Comparing the
    // pointers as sorted sets reveals that without demanding a stable sort.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);  // a permutation of the same items
    ArrayListPtr_destroy(&list_);
  }
  make();
  fill({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  ArrayListPtr_sort(list_, compareKeys);
  EXPECT_EQ(keys(list_), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ArrayListPtr_sort(list_, nullptr);
}

int32_t removeEvery(void *, void *user) {
  // The count shows whether an item was skipped. If the walk moved on after each removal, it would
  // take 1, then 3 from {2, 3, 4}, and end after 2 visits instead of 4.
  ++*static_cast<int *>(user);
  return kArrayListRemoveAndContinue;
}
int32_t removeSecondAndStop(void *item, void *) {
  return static_cast<Item *>(item)->key == 2 ? kArrayListRemoveAndStop : 0;
}
int32_t stopAt(void *item, void *user) {
  // Answers with the caller's value at key 2 and with 0, which means go on, for the other keys.
  // One callback can thus try several answers.
  return static_cast<Item *>(item)->key == 2 ? *static_cast<int32_t *>(user) : 0;
}

TEST_F(PtrListTest, EnumerationWithRemoval) {
  make();
  fill({1, 2, 3, 4});
  int visits = 0;
  EXPECT_EQ(ArrayListPtr_enumerate(list_, removeEvery, &visits), 0);
  EXPECT_EQ(visits, 4);
  EXPECT_EQ(list_->count, 0);
  EXPECT_EQ(destroyedIds.size(), 4u);

  fill({1, 2, 3});
  EXPECT_EQ(ArrayListPtr_enumerate(list_, removeSecondAndStop, nullptr), 0);
  EXPECT_EQ(keys(list_), (std::vector<int>{1, 3}));
  fill({2});
  int32_t one = 1, stop = kArrayListStop, other = 5;
  // The result is 1 when the callback answered 1, while kArrayListStop and 5 both give 0. None of
  // these answers removes an item, so the count stays at 3.
  EXPECT_EQ(ArrayListPtr_enumerate(list_, stopAt, &one), 1);
  EXPECT_EQ(ArrayListPtr_enumerate(list_, stopAt, &stop), 0);
  EXPECT_EQ(ArrayListPtr_enumerate(list_, stopAt, &other), 0);
  EXPECT_EQ(list_->count, 3);
  EXPECT_EQ(ArrayListPtr_enumerate(nullptr, stopAt, &one), 0);
}

TEST_F(PtrListTest, SharedListIsFreedByTheLastHolder) {
  make();
  fill({1, 2});
  ArrayListPtr_addReference(list_);
  // Each holder passes the address of its own pointer to destroy, so the second holder needs a
  // separate variable; list_ must stay usable for the checks that follow.
  ArrayListPtr *second = list_;
  ArrayListPtr_destroy(&second);
  EXPECT_TRUE(destroyedIds.empty());
  EXPECT_EQ(list_->references, 1);
  ArrayListPtr_destroy(&list_);
  EXPECT_EQ(list_, nullptr);
  EXPECT_EQ(destroyedIds.size(), 2u);
}

// One splice case: the list holds 0..4 (ids 0..4), the insert list holds keys 100, 101 ...
struct SpliceCase {
  const char *name;
  // The range first..last includes both ends, and last = first - 1 means an empty range in front
  // of first. With 5 entries, 5..4 therefore appends, while 6..4 is refused.
  int first, last, inserted;
  bool wantRemoved;
  long result;
  std::vector<int> after;
  // Keys expected in the list of removed entries, looked at only when wantRemoved is set.
  std::vector<int> removed;
  // Ids destroyed by the splice itself. Entries handed back in a removed list do not belong here,
  // since they are still alive at that point.
  std::vector<int> destroyed;
};

const std::vector<SpliceCase> &spliceCases() {
  static const std::vector<SpliceCase> cases = {
      {"empty range inserts", 2, 1, 3, false, 0, {0, 1, 100, 101, 102, 2, 3, 4}, {}, {}},
      {"last at the count", 0, 5, 0, false, pal_err::kBadState, {0, 1, 2, 3, 4}, {}, {}},
      {"negative first", -1, 2, 0, false, pal_err::kBadState, {0, 1, 2, 3, 4}, {}, {}},
      {"empty range beyond the end", 6, 4, 1, false, pal_err::kBadState, {0, 1, 2, 3, 4}, {}, {}},
      {"remove only", 1, 2, 0, false, 0, {0, 3, 4}, {}, {1, 2}},
      {"remove into a list", 1, 2, 0, true, 0, {0, 3, 4}, {1, 2}, {}},
      {"replace by fewer", 1, 3, 1, false, 0, {0, 100, 4}, {}, {1, 2, 3}},
      {"replace by more", 1, 1, 3, false, 0, {0, 100, 101, 102, 2, 3, 4}, {}, {1}},
      {"replace all, keep removed", 0, 4, 2, true, 0, {100, 101}, {0, 1, 2, 3, 4}, {}},
      {"append at the end", 5, 4, 2, false, 0, {0, 1, 2, 3, 4, 100, 101}, {}, {}},
      {"empty range, nothing given", 3, 2, 0, true, 0, {0, 1, 2, 3, 4}, {}, {}},
  };
  return cases;
}

TEST_F(PtrListTest, SpliceCases) {
  for (const SpliceCase &c : spliceCases()) {
    SCOPED_TRACE(c.name);
    // Restarts the ids at 0, so that ids equal keys for the first five items and the destroyed
    // column can be read either way. The previous round's list is already destroyed, so nothing
    // points into the pool, and clearing keeps its reserved space.
    pool_.clear();
    make(5, 2);
    fill({0, 1, 2, 3, 4});
    // Stays null when the case inserts nothing, which the splice takes as a plain removal.
    ArrayListPtr *insert = nullptr;
    if (c.inserted > 0) {
      ASSERT_EQ(ArrayListPtr_create(0, 1, recordItem, &insert), 0);
      for (int i = 0; i < c.inserted; ++i) ArrayListPtr_add(insert, item(100 + i));
    }
    ArrayListPtr *removed = reinterpret_cast<ArrayListPtr *>(8);
    destroyedIds.clear();
    EXPECT_EQ(ArrayListPtr_splice(list_, c.first, c.last, insert, c.wantRemoved ? &removed : nullptr), c.result);
    EXPECT_EQ(keys(list_), c.after);
    EXPECT_EQ(destroyedIds, c.destroyed);
    if (c.wantRemoved) {
      ASSERT_NE(removed, nullptr);
      EXPECT_EQ(keys(removed), c.removed);
      // Room for the removed entries plus one: two removed give 3, and an empty range still gives
      // a list, with capacity 1.
      EXPECT_EQ(removed->capacity, static_cast<int>(c.removed.size()) + 1);
      EXPECT_EQ(removed->destroy, list_->destroy);
      EXPECT_EQ(removed->growStep, 2);
      ArrayListPtr_destroy(&removed);
    }
    if (insert != nullptr) {
      // Success moves the entries over and leaves the insert list empty but alive, so the caller
      // still destroys it. After a refusal it keeps them all.
      EXPECT_EQ(insert->count, c.result == 0 ? 0 : c.inserted);
      ArrayListPtr_destroy(&insert);
    }
    ArrayListPtr_destroy(&list_);
  }
}

TEST_F(PtrListTest, SpliceGrowthFollowsTheGrowStep) {
  make(5, 2);
  fill({0, 1, 2, 3, 4});
  ArrayListPtr *insert = nullptr;
  ASSERT_EQ(ArrayListPtr_create(0, 1, nullptr, &insert), 0);
  ArrayListPtr_add(insert, item(100));
  ASSERT_EQ(ArrayListPtr_splice(list_, 5, 4, insert, nullptr), 0);
  EXPECT_EQ(list_->capacity, 7);  // capacity + step
  // The first splice emptied the insert list, so it holds exactly five entries again. 6 + 5 = 11
  // exceeds 7 + 2 = 9, so the step is not enough.
  for (int i = 0; i < 5; ++i) ArrayListPtr_add(insert, item(100));
  ASSERT_EQ(ArrayListPtr_splice(list_, 0, -1, insert, nullptr), 0);
  EXPECT_EQ(list_->count, 11);
  EXPECT_EQ(list_->capacity, 11);  // the new count, which is more than capacity + step
  ArrayListPtr_destroy(&insert);
}

// ---------------------------------------------------------------------------

class StructListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    destroyedIds.clear();
    compareCalls = 0;
  }
  // Destroying the list fills destroyedIds once more; the next SetUp clears it.
  void TearDown() override { ArrayListStruct_destroy(&list_); }
  void make(int capacity = 0, int step = 4) {
    ASSERT_EQ(ArrayListStruct_create(capacity, step, sizeof(Item), recordElement, &list_), 0);
  }
  // Points into the list's own storage, so it should be fetched anew after a call that may grow
  // the list or shift its elements.
  Item *at(int i) { return reinterpret_cast<Item *>(list_->storage) + i; }
  void fill(std::initializer_list<int> ks) {
    for (int k : ks) {
      void *slot;
      ASSERT_EQ(ArrayListStruct_allocate(list_, &slot), 0);
      *static_cast<Item *>(slot) = {k, nextId_++};
    }
  }
  std::vector<int> keys(const ArrayListStruct *l) const {
    std::vector<int> k;
    for (int i = 0; i < l->count; ++i) k.push_back(reinterpret_cast<const Item *>(l->storage)[i].key);
    return k;
  }
  ArrayListStruct *list_ = nullptr;
  // Runs on across fill calls, so ids follow the order of creation. SpliceCases sets it back to 0
  // for each case.
  int nextId_ = 0;
};

TEST(ArrayListStructCreate, Arguments) {
  ArrayListStruct *l = reinterpret_cast<ArrayListStruct *>(8);
  EXPECT_EQ(ArrayListStruct_create(4, 4, 0, nullptr, &l), pal_err::kBadState);
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(ArrayListStruct_create(4, 0, 8, nullptr, &l), pal_err::kBadState);
  EXPECT_EQ(ArrayListStruct_create(-1, 4, 8, nullptr, &l), pal_err::kBadState);
  EXPECT_EQ(ArrayListStruct_create(4, 4, 8, nullptr, nullptr), pal_err::kBadState);
  ASSERT_EQ(ArrayListStruct_create(3, 4, 8, nullptr, &l), 0);
  EXPECT_EQ(l->references, 1);
  EXPECT_EQ(ArrayListStruct_size(l), 0);
  ArrayListStruct_destroy(&l);
  EXPECT_EQ(ArrayListStruct_size(nullptr), 0);
}

TEST_F(StructListTest, AllocateGrowsZeroFilledAndReusesPoppedSlots) {
  make(1, 3);
  fill({7});
  void *slot = nullptr;
  ASSERT_EQ(ArrayListStruct_allocate(list_, &slot), 0);
  // One slot plus step 3. The new slot is read before anything is written to it, which is how the
  // zero fill shows.
  EXPECT_EQ(list_->capacity, 4);
  EXPECT_EQ(static_cast<Item *>(slot)->key, 0);
  EXPECT_EQ(static_cast<Item *>(slot)->id, 0);
  *static_cast<Item *>(slot) = {42, 99};

  void *popped = nullptr;
  ArrayListStruct_popPtr(list_, &popped);
  EXPECT_EQ(static_cast<Item *>(popped)->key, 42);
  EXPECT_TRUE(destroyedIds.empty());
  void *again = nullptr;
  // The count is 1 of 4 slots, so nothing grows and the same address comes back. Zeroes can be
  // expected only in a slot that was not used before; otherwise the caller must set every field.
  ASSERT_EQ(ArrayListStruct_allocate(list_, &again), 0);
  EXPECT_EQ(again, popped);
  EXPECT_EQ(static_cast<Item *>(again)->key, 42);  // the former bytes are still there
  EXPECT_EQ(ArrayListStruct_allocate(list_, nullptr), pal_err::kBadState);
  EXPECT_EQ(ArrayListStruct_allocate(nullptr, &again), pal_err::kBadState);
}

TEST_F(StructListTest, SortedAddOverwritesEqualsAndAgreesWithLowerBound) {
  make(0, 5);
  std::mt19937 rng(99);
  std::vector<int> model;
  for (int step = 0; step < 1500; ++step) {
    // Ids from 1000 up differ at each step, so an overwritten record can be told from the old one
    // even though the keys are equal.
    Item e{static_cast<int>(rng() % 400), step + 1000};
    auto lb = std::lower_bound(model.begin(), model.end(), e.key);
    bool present = lb != model.end() && *lb == e.key;
    // Read before the call, since the add overwrites this record in place. Equal keys replace each
    // other, so keys stay unique and a model index is also a list index.
    int oldId = present ? at(static_cast<int>(lb - model.begin()))->id : -1;
    destroyedIds.clear();
    ASSERT_EQ(ArrayListStruct_addSorted(list_, compareKeys, &e), 0);
    if (present) {
      ASSERT_EQ(destroyedIds, std::vector<int>{oldId});
      ASSERT_EQ(at(static_cast<int>(lb - model.begin()))->id, e.id);
    } else {
      ASSERT_TRUE(destroyedIds.empty());
      int below = static_cast<int>(lb - model.begin());
      model.insert(lb, e.key);
      ASSERT_EQ(at(below)->id, e.id);
    }
    ASSERT_EQ(keys(list_), model);

    Item probe{static_cast<int>(rng() % 400), -1};
    void *found = &probe;
    ArrayListStruct_findSortedPtr(list_, compareKeys, &probe, &found);
    auto plb = std::lower_bound(model.begin(), model.end(), probe.key);
    if (plb != model.end() && *plb == probe.key)
      ASSERT_EQ(found, at(static_cast<int>(plb - model.begin())));  // keys are unique here
    else
      ASSERT_EQ(found, nullptr);
  }
  EXPECT_EQ(ArrayListStruct_addSorted(list_, compareKeys, nullptr), pal_err::kBadState);
}

TEST_F(StructListTest, FindSortedInAnEmptyListCallsNothing) {
  make();
  Item probe{1, 0};
  void *found = &probe;
  ArrayListStruct_findSortedPtr(list_, compareKeys, &probe, &found);
  EXPECT_EQ(found, nullptr);
  // There is no element to compare with, so the search must look at the count before it calls the
  // function.
  EXPECT_EQ(compareCalls, 0);
}

TEST_F(StructListTest, LinearFindRemoveAndIndexedAccess) {
  make();
  fill({5, 6, 7});
  int id = 1;
  void *out = nullptr;
  ArrayListStruct_findPtr(list_, matchId, &id, &out);
  EXPECT_EQ(out, at(1));
  EXPECT_EQ(ArrayListStruct_getPtr(list_, 2, &out), at(2));
  EXPECT_EQ(out, at(2));
  EXPECT_EQ(ArrayListStruct_getPtr(list_, 3, &out), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ArrayListStruct_getPtr(list_, -1, nullptr), nullptr);
  // Later elements move down to close the gap: key 7 goes from index 2 to index 1, so element
  // pointers taken earlier no longer mean the same record.
  ArrayListStruct_remove(list_, matchId, &id);
  EXPECT_EQ(keys(list_), (std::vector<int>{5, 7}));
  EXPECT_EQ(destroyedIds, std::vector<int>{1});
  int missing = 42;
  ArrayListStruct_findPtr(list_, matchId, &missing, &out);
  EXPECT_EQ(out, nullptr);
}

TEST_F(StructListTest, SortReverseAndEnumerationOrder) {
  make();
  std::mt19937 rng(3);
  std::vector<int> model;
  for (int i = 0; i < 300; ++i) {
    int k = static_cast<int>(rng() % 50);
    model.push_back(k);
    fill({k});
  }
  ArrayListStruct_sort(list_, compareKeys);
  std::sort(model.begin(), model.end());
  EXPECT_EQ(keys(list_), model);
  EXPECT_EQ(ArrayListStruct_reverse(list_), 0);
  std::reverse(model.begin(), model.end());
  EXPECT_EQ(keys(list_), model);
  EXPECT_EQ(ArrayListStruct_reverse(nullptr), pal_err::kBadState);

  ArrayListStruct_destroy(&list_);
  make();
  fill({1, 2, 3});
  struct Walk {
    std::vector<int> seen;
    int32_t stopWith;
  };
  // Captures nothing, so it converts to a plain function pointer; its state travels through the
  // user argument. The key is noted before the answer is chosen, so seen includes the element that
  // stopped the walk.
  auto fn = [](void *e, void *u) -> int32_t {
    auto *w = static_cast<Walk *>(u);
    w->seen.push_back(static_cast<Item *>(e)->key);
    return static_cast<Item *>(e)->key == 2 ? w->stopWith : 0;
  };
  Walk w{{}, 0};
  EXPECT_EQ(ArrayListStruct_enumerate(list_, fn, &w), 0);
  EXPECT_EQ(w.seen, (std::vector<int>{1, 2, 3}));
  w = {{}, 1};
  EXPECT_EQ(ArrayListStruct_enumerateReverse(list_, fn, &w), 1);
  EXPECT_EQ(w.seen, (std::vector<int>{3, 2}));
  w = {{}, 2};
  EXPECT_EQ(ArrayListStruct_enumerate(list_, fn, &w), 0);  // stopped, but not with 1
  EXPECT_EQ(w.seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(ArrayListStruct_enumerate(nullptr, fn, &w), 0);
}

TEST_F(StructListTest, SpliceCases) {
  for (const SpliceCase &c : spliceCases()) {
    SCOPED_TRACE(c.name);
    nextId_ = 0;
    make(5, 2);
    fill({0, 1, 2, 3, 4});
    ArrayListStruct *insert = nullptr;
    if (c.inserted > 0) {
      ASSERT_EQ(ArrayListStruct_create(0, 1, sizeof(Item), recordElement, &insert), 0);
      for (int i = 0; i < c.inserted; ++i) {
        void *slot;
        ArrayListStruct_allocate(insert, &slot);
        *static_cast<Item *>(slot) = {100 + i, 100 + i};
      }
    }
    ArrayListStruct *removed = reinterpret_cast<ArrayListStruct *>(8);
    destroyedIds.clear();
    EXPECT_EQ(ArrayListStruct_splice(list_, c.first, c.last, insert, c.wantRemoved ? &removed : nullptr), c.result);
    EXPECT_EQ(keys(list_), c.after);
    EXPECT_EQ(destroyedIds, c.destroyed);
    if (c.wantRemoved) {
      ASSERT_NE(removed, nullptr);
      EXPECT_EQ(keys(removed), c.removed);
      EXPECT_EQ(removed->capacity, static_cast<int>(c.removed.size()) + 1);
      EXPECT_EQ(removed->elementSize, static_cast<int>(sizeof(Item)));
      // Drops the ids recorded by the splice, so that the next check sees only what the removed
      // list destroys.
      destroyedIds.clear();
      ArrayListStruct_destroy(&removed);
      EXPECT_EQ(destroyedIds, c.removed);  // the removed elements went with their new list
    }
    if (insert != nullptr) {
      EXPECT_EQ(insert->count, c.result == 0 ? 0 : c.inserted);
      ArrayListStruct_destroy(&insert);
    }
    ArrayListStruct_destroy(&list_);
  }
}

TEST_F(StructListTest, SpliceRefusesAnotherElementSize) {
  make();
  fill({1, 2});
  ArrayListStruct *other = nullptr;
  ASSERT_EQ(ArrayListStruct_create(1, 1, 4, nullptr, &other), 0);
  // The insert list is empty, yet its element size alone gets it refused, and that happens before
  // the range 0..0 is removed.
  EXPECT_EQ(ArrayListStruct_splice(list_, 0, 0, other, nullptr), pal_err::kBadState);
  EXPECT_EQ(keys(list_), (std::vector<int>{1, 2}));
  ArrayListStruct_destroy(&other);
}

TEST_F(StructListTest, SpliceGrowthFollowsTheGrowStep) {
  // 5 elements in 5 slots, step 2: three more fit in capacity + step only when that is enough.
  make(5, 2);
  fill({0, 1, 2, 3, 4});
  ArrayListStruct *insert = nullptr;
  ASSERT_EQ(ArrayListStruct_create(4, 1, sizeof(Item), nullptr, &insert), 0);
  for (int i = 0; i < 2; ++i) {
    void *slot;
    ArrayListStruct_allocate(insert, &slot);
    *static_cast<Item *>(slot) = {100, 100};
  }
  ASSERT_EQ(ArrayListStruct_splice(list_, 5, 4, insert, nullptr), 0);
  EXPECT_EQ(list_->capacity, 7);
  for (int i = 0; i < 4; ++i) {
    void *slot;
    ArrayListStruct_allocate(insert, &slot);
    *static_cast<Item *>(slot) = {100, 100};
  }
  // The list has 7 of 7 slots in use and takes 4 more: 11 exceeds 7 + 2 = 9, so the capacity
  // becomes 11 + 2 = 13. The pointer list takes exactly 11 in the same situation.
  ASSERT_EQ(ArrayListStruct_splice(list_, 0, -1, insert, nullptr), 0);
  EXPECT_EQ(list_->count, 11);
  EXPECT_EQ(list_->capacity, 13);  // new count + step
  ArrayListStruct_destroy(&insert);
}

}  // namespace
