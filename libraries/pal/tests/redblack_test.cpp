// Red-black tree: the shape of known insertions, lookups, walks, deletion and the thread-safe form.
#include "pal/redblack.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

// Keys and values are small integers carried in the pointers themselves; 0 is never used as a key.
void *p(intptr_t v) { return reinterpret_cast<void *>(v); }
// Inverse of p(). A null pointer reads back as 0, so an expected 0 in these tests means no child
// or no value.
intptr_t v(const void *ptr) { return reinterpret_cast<intptr_t>(ptr); }

// Compares instead of subtracting: a difference of two intptr_t could overflow, or lose its sign
// when cut down to int32_t.
int32_t compareInts(const void *stored, const void *other) {
  intptr_t a = v(stored), b = v(other);
  return a > b ? 1 : (a < b ? -1 : 0);
}

// Log of what the tree handed to its destroy callbacks, in the order of the calls.
struct Destroyed {
  std::vector<intptr_t> keys;
  std::vector<intptr_t> values;
};
// The destroy callbacks receive just the key or value, so the log reaches them through this
// pointer. Null switches recording off. It is per thread: a test has to set it on the thread that
// deletes or destroys.
thread_local Destroyed *destroyed = nullptr;

void recordKey(void *k) {
  if (destroyed != nullptr) destroyed->keys.push_back(v(k));
}
void recordValue(void *val) {
  if (destroyed != nullptr) destroyed->values.push_back(v(val));
}
// Stands in where values need no clean-up: RedBlack_createTree refuses a null value callback,
// while the key callback may be null.
void ignoreValue(void *) {}

// Checks links and colours below a node and returns its black height (-1 when broken). Key order is
// checked on the in-order sequence: rotations may lift one of two equal keys above the other.
int checkSubtree(const RedBlack *t, const RedBlack_Node *n, const RedBlack_Node *parent, int *count) {
  // The sentinel counts as one black level, so an empty subtree has height 1 and a lone black node
  // 1 + 1 = 2.
  if (n == t->nil) return 1;
  ++*count;
  // Rotations and deletion rewrite parent links separately from child links; a stale one shows up
  // here.
  if (n->parent != parent) return -1;
  // A red node may not have a red child. Leaves read the sentinel's own colour here, which is why
  // isValidTree checks that the sentinel is black first.
  if (n->red && (n->left->red || n->right->red)) return -1;
  int l = checkSubtree(t, n->left, n, count);
  int r = checkSubtree(t, n->right, n, count);
  // Passes a break from below upwards, and requires both sides to hold the same number of black
  // levels.
  if (l < 0 || r < 0 || l != r) return -1;
  return l + (n->red ? 0 : 1);
}

// Follows the child links directly, so the order check does not depend on RedBlack_getFirst and
// RedBlack_getNext, which have tests of their own.
void inOrder(const RedBlack *t, const RedBlack_Node *n, std::vector<const void *> *keys) {
  if (n == t->nil) return;
  inOrder(t, n->left, keys);
  keys->push_back(n->key);
  inOrder(t, n->right, keys);
}

::testing::AssertionResult isValidTree(const RedBlack *t) {
  // t->root is a sentinel above the real root, which hangs on its left. In an empty tree this is
  // nil, and the checks below still hold with a count of 0.
  const RedBlack_Node *root = t->root->left;
  if (t->nil->red) return ::testing::AssertionFailure() << "nil sentinel is red";
  if (root->red) return ::testing::AssertionFailure() << "root is red";
  if (t->root->right != t->nil) return ::testing::AssertionFailure() << "root sentinel has a right child";
  int count = 0;
  // The real root's parent link must lead to the root sentinel, hence t->root as the expected
  // parent.
  if (checkSubtree(t, root, t->root, &count) < 0) return ::testing::AssertionFailure() << "links or colours broken";
  std::vector<const void *> keys;
  inOrder(t, root, &keys);
  // Starts at 1, so trees of no or one key pass without a comparison. Equal neighbours are
  // allowed; just a descending pair fails.
  for (size_t i = 1; i < keys.size(); ++i)
    if (t->compare(keys[i - 1], keys[i]) > 0) return ::testing::AssertionFailure() << "keys out of order";
  // The stored count is maintained apart from the links, so it is compared with the nodes really
  // reached.
  if (count != t->count) return ::testing::AssertionFailure() << "count " << t->count << " but " << count << " nodes";
  return ::testing::AssertionSuccess();
}

// In-order keys through the public walk.
std::vector<intptr_t> walkKeys(RedBlack *t) {
  std::vector<intptr_t> keys;
  void *key = nullptr, *value = nullptr;
  // EXPECT and not ASSERT, because a fatal GoogleTest assertion can't be used in a function that
  // returns a value.
  EXPECT_EQ(RedBlack_getFirst(t, &key, &value), 0);
  while (key != nullptr) {
    keys.push_back(v(key));
    // The key goes in as the current position and comes out as the next one, or null past the end.
    // That is why 0 can't serve as a key.
    EXPECT_EQ(RedBlack_getNext(t, &key, &value), 0);
  }
  return keys;
}

// Gives each test an empty tree whose destroyed keys and values land in log_. The tests use the
// public functions and also read the tree's fields to check its structure.
class RedBlackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    destroyed = &log_;
    ASSERT_EQ(RedBlack_createTree(compareInts, recordKey, recordValue, 0, nullptr, &tree_), 0);
  }
  void TearDown() override {
    // The tree goes first, while destroyed still points at log_, since destroying it calls the
    // recording callbacks. tree_ is null here when a test has already destroyed it.
    RedBlack_destroyTree(tree_);
    destroyed = nullptr;
  }
  // An ASSERT failing in here returns from this helper alone; the calling test is marked failed
  // but goes on.
  void addValues(std::initializer_list<intptr_t> keys) {
    // Each value is ten times its key, so that values identify their nodes.
    for (intptr_t k : keys) ASSERT_EQ(RedBlack_add(tree_, p(k), p(k * 10)), 0);
  }
  RedBlack *tree_ = nullptr;
  Destroyed log_;
};

TEST_F(RedBlackTest, AscendingOneToSevenGivesTheRecordedShape) {
  addValues({1, 2, 3, 4, 5, 6, 7});
  ASSERT_TRUE(isValidTree(tree_));
  // RedBlack_getRoot returns the value, not the key: the root is key 2, hence 20.
  EXPECT_EQ(v(RedBlack_getRoot(tree_)), 20);
  struct Expected {
    intptr_t key;
    int32_t colour;
    // Children are reported by their values, ten times their keys; 0 means no child.
    intptr_t left, right;
  };
  // Each path from 2 down to a leaf passes two black nodes: 2 and 1 on the left, 2 and 3 or 2 and
  // 6 under the red 4. Keys 5 and 7 are red and add nothing to the height.
  constexpr Expected kShape[] = {
      {2, kRedBlackBlack, 10, 40}, {1, kRedBlackBlack, 0, 0}, {4, kRedBlackRed, 30, 60}, {3, kRedBlackBlack, 0, 0},
      {6, kRedBlackBlack, 50, 70}, {5, kRedBlackRed, 0, 0},   {7, kRedBlackRed, 0, 0},
  };
  for (const Expected &e : kShape) {
    SCOPED_TRACE(e.key);
    int32_t colour = -1;
    // -1 is neither a stored value nor null, so an output left unwritten fails the comparison
    // below.
    void *left = p(-1), *right = p(-1);
    ASSERT_EQ(RedBlack_getNodeInfo(tree_, p(e.key), &colour, &left, &right), 0);
    EXPECT_EQ(colour, e.colour);
    EXPECT_EQ(v(left), e.left);
    EXPECT_EQ(v(right), e.right);
  }
}

TEST_F(RedBlackTest, NodeInfoOfAMissingKey) {
  addValues({5});
  // The outputs start with non-zero values to show that a failed lookup clears them.
  int32_t colour = 7;
  void *left = p(1), *right = p(1);
  EXPECT_EQ(RedBlack_getNodeInfo(tree_, p(6), &colour, &left, &right), pal_err::kNotFound);
  EXPECT_EQ(colour, 0);
  EXPECT_EQ(left, nullptr);
  EXPECT_EQ(right, nullptr);
  // Key 5 exists, so the error comes from the missing colour pointer alone.
  EXPECT_EQ(RedBlack_getNodeInfo(tree_, p(5), nullptr, &left, &right), pal_err::kBadArgument);
}

TEST_F(RedBlackTest, RootOfEmptyAndSingleNodeTrees) {
  EXPECT_EQ(RedBlack_getRoot(tree_), nullptr);
  EXPECT_EQ(RedBlack_getRoot(nullptr), nullptr);
  addValues({9});
  EXPECT_EQ(v(RedBlack_getRoot(tree_)), 90);
}

TEST_F(RedBlackTest, EqualKeysAreBothKept) {
  ASSERT_EQ(RedBlack_add(tree_, p(3), p(1)), 0);
  ASSERT_EQ(RedBlack_add(tree_, p(3), p(2)), 0);
  EXPECT_EQ(tree_->count, 2);
  EXPECT_TRUE(isValidTree(tree_));
  void *value = nullptr;
  ASSERT_EQ(RedBlack_get(tree_, p(3), &value), 0);
  // A lookup among equal keys may return either value; callers can't rely on which.
  EXPECT_TRUE(v(value) == 1 || v(value) == 2);
  // The newer equal key went to the right of the older one.
  int32_t colour;
  void *left, *right;
  ASSERT_EQ(RedBlack_getNodeInfo(tree_, p(3), &colour, &left, &right), 0);
  // With two nodes no rotation is needed: the first stays as the black root and the second hangs
  // on its right, reported by its value 2.
  EXPECT_EQ(v(right), 2);
}

TEST_F(RedBlackTest, GetAndItsErrors) {
  addValues({4, 8});
  void *value = p(1);
  EXPECT_EQ(RedBlack_get(tree_, p(5), &value), pal_err::kNotFound);
  // The output is cleared on a miss, so the earlier p(1) does not survive as a result.
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(RedBlack_get(tree_, p(8), &value), 0);
  EXPECT_EQ(v(value), 80);
  EXPECT_EQ(RedBlack_get(nullptr, p(8), &value), pal_err::kBadArgument);
  EXPECT_EQ(RedBlack_get(tree_, nullptr, &value), pal_err::kBadArgument);
  EXPECT_EQ(RedBlack_get(tree_, p(8), nullptr), pal_err::kBadArgument);
  EXPECT_EQ(RedBlack_add(nullptr, p(1), p(1)), pal_err::kBadArgument);
  EXPECT_EQ(RedBlack_add(tree_, nullptr, p(1)), pal_err::kBadArgument);
}

TEST_F(RedBlackTest, InOrderWalkEndsAfterTheLargestKey) {
  void *key = p(1), *value = p(1);
  // An empty tree is no error: the call succeeds and a null key says there is nothing to walk.
  EXPECT_EQ(RedBlack_getFirst(tree_, &key, &value), 0);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(value, nullptr);
  addValues({50, 20, 80, 10, 30});
  EXPECT_EQ(walkKeys(tree_), (std::vector<intptr_t>{10, 20, 30, 50, 80}));
  key = p(80);
  value = p(1);
  EXPECT_EQ(RedBlack_getNext(tree_, &key, &value), 0);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(value, nullptr);
  key = p(55);  // not in the tree
  EXPECT_EQ(RedBlack_getNext(tree_, &key, &value), 0);
  EXPECT_EQ(key, nullptr);
  // Null marks the end of a walk and is refused as a starting point, so a loop must test the key
  // before asking for the next.
  key = nullptr;
  EXPECT_EQ(RedBlack_getNext(tree_, &key, &value), pal_err::kBadArgument);
  EXPECT_EQ(RedBlack_getFirst(tree_, nullptr, &value), pal_err::kBadArgument);
}

TEST_F(RedBlackTest, DeleteAbsentKeyChangesNothing) {
  addValues({1, 2, 3});
  RedBlack_delete(tree_, p(9));
  RedBlack_delete(tree_, nullptr);
  RedBlack_delete(nullptr, p(1));
  // RedBlack_delete gives no result to check here, so the unchanged count and the empty log show
  // that nothing was removed.
  EXPECT_EQ(tree_->count, 3);
  EXPECT_TRUE(log_.values.empty());
}

TEST_F(RedBlackTest, DeleteOfANodeWithTwoChildrenTakesItsSuccessor) {
  addValues({1, 2, 3, 4, 5, 6, 7});
  RedBlack_delete(tree_, p(4));  // children 3 and 6; its successor is 5
  EXPECT_EQ(tree_->count, 6);
  ASSERT_TRUE(isValidTree(tree_));
  // Exactly the deleted pair is destroyed; the successor's key and value must survive its move.
  EXPECT_EQ(log_.keys, std::vector<intptr_t>{4});
  EXPECT_EQ(log_.values, std::vector<intptr_t>{40});
  int32_t colour;
  void *left, *right;
  ASSERT_EQ(RedBlack_getNodeInfo(tree_, p(5), &colour, &left, &right), 0);
  // Node 5 takes over the place of 4, which was red, with 3 and 6 as its children. Node 6 is left
  // with 7 alone.
  EXPECT_EQ(colour, kRedBlackRed);
  EXPECT_EQ(v(left), 30);
  EXPECT_EQ(v(right), 60);
  EXPECT_EQ(walkKeys(tree_), (std::vector<intptr_t>{1, 2, 3, 5, 6, 7}));
}

// A non-zero return ends the enumeration and becomes its result. The count is raised before the
// test, so the third call returns 7 and a fourth must not come.
long stopOnThird(void *, void *, void *user) {
  int *calls = static_cast<int *>(user);
  return ++*calls == 3 ? 7 : 0;
}

long collect(void *key, void *, void *user) {
  static_cast<std::vector<intptr_t> *>(user)->push_back(v(key));
  return 0;
}

TEST_F(RedBlackTest, EnumerationInOrderAndItsEarlyEnd) {
  addValues({6, 2, 9, 1, 4});
  std::vector<intptr_t> keys;
  EXPECT_EQ(RedBlack_enumerateTree(tree_, collect, &keys), 0);
  EXPECT_EQ(keys, (std::vector<intptr_t>{1, 2, 4, 6, 9}));
  int calls = 0;
  EXPECT_EQ(RedBlack_enumerateTree(tree_, stopOnThird, &calls), 7);
  EXPECT_EQ(calls, 3);
  // The callback must not stay behind in the tree after an enumeration that ended early.
  EXPECT_EQ(tree_->enumerateFn, nullptr);
  EXPECT_EQ(RedBlack_enumerateTree(nullptr, collect, &keys), pal_err::kBadArgument);
}

TEST_F(RedBlackTest, DestroyFreesEveryKeyAndValue) {
  addValues({3, 1, 2});
  RedBlack_destroyTree(tree_);
  // Keeps TearDown from destroying the same tree again.
  tree_ = nullptr;
  // Sorted because the test does not fix the order in which nodes are destroyed.
  std::sort(log_.keys.begin(), log_.keys.end());
  std::sort(log_.values.begin(), log_.values.end());
  EXPECT_EQ(log_.keys, (std::vector<intptr_t>{1, 2, 3}));
  EXPECT_EQ(log_.values, (std::vector<intptr_t>{10, 20, 30}));
}

TEST(RedBlackCreate, BadArguments) {
  RedBlack *t = reinterpret_cast<RedBlack *>(p(8));  // must be cleared
  EXPECT_EQ(RedBlack_createTree(compareInts, nullptr, nullptr, 0, nullptr, &t), pal_err::kBadArgument);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(RedBlack_createTree(nullptr, nullptr, ignoreValue, 0, nullptr, &t), pal_err::kBadArgument);
  EXPECT_EQ(RedBlack_createTree(compareInts, nullptr, ignoreValue, 0, nullptr, nullptr), pal_err::kBadArgument);
  RedBlack_destroyTree(nullptr);
}

// Random insertions and deletions, checked against a multimap and for every invariant after each step.
TEST(RedBlackRandom, MatchesMultimapAndStaysValid) {
  Destroyed log;
  // No fixture here, so the log is hooked up by hand, and unhooked at the end before the local
  // goes out of scope.
  destroyed = &log;
  RedBlack *t = nullptr;
  ASSERT_EQ(RedBlack_createTree(compareInts, nullptr, recordValue, 0, nullptr, &t), 0);
  std::multimap<intptr_t, intptr_t> model;
  // The fixed seed repeats the same sequence on each run, so a failing step number can be
  // reproduced.
  std::mt19937 rng(1234);
  // Each value is a unique id, which tells equal keys apart when one of them is deleted.
  intptr_t nextId = 1;
  for (int step = 0; step < 3000; ++step) {
    // Gives 1 to 200, which avoids the null key. About 2000 insertions over 200 keys make
    // duplicates common.
    intptr_t key = 1 + static_cast<intptr_t>(rng() % 200);
    // Two insertions for each deletion on average, so the tree grows while deletions keep hitting
    // it.
    if (rng() % 3 != 0) {
      ASSERT_EQ(RedBlack_add(t, p(key), p(nextId)), 0);
      model.emplace(key, nextId++);
    } else {
      // Cleared so that the log holds this step's deletion alone.
      log.values.clear();
      RedBlack_delete(t, p(key));
      auto range = model.equal_range(key);
      if (range.first == range.second) {
        ASSERT_TRUE(log.values.empty());
      } else {
        // One deletion removes one node, even when several share the key.
        ASSERT_EQ(log.values.size(), 1u);
        // The tree may pick any of the equal keys, so the model removes the entry with the logged
        // id instead of its own first one.
        auto it = range.first;
        while (it != range.second && it->second != log.values[0]) ++it;
        ASSERT_NE(it, range.second) << "deleted a value of another key";
        model.erase(it);
      }
    }
    ASSERT_TRUE(isValidTree(t)) << "step " << step;
    ASSERT_EQ(static_cast<size_t>(t->count), model.size());
  }
  std::vector<intptr_t> expected;
  // Keys alone are compared, since equal keys may stand in a different order in the tree and the
  // model.
  for (auto &[k, id] : model) expected.push_back(k);
  std::vector<intptr_t> keys;
  ASSERT_EQ(RedBlack_enumerateTree(t, collect, &keys), 0);
  EXPECT_EQ(keys, expected);
  for (auto &[k, id] : model) {
    void *value = nullptr;
    EXPECT_EQ(RedBlack_get(t, p(k), &value), 0);
  }
  // Must come before destroyed is cleared and while log is alive, because the remaining values are
  // still reported to it.
  RedBlack_destroyTree(t);
  destroyed = nullptr;
}

TEST(RedBlackThreadSafe, ConcurrentAddsKeepTheTreeWhole) {
  WenaxContext *ctx = Wenax_newContext();
  ASSERT_NE(ctx, nullptr);
  RedBlack *t = nullptr;
  ASSERT_EQ(RedBlack_createTree(compareInts, nullptr, ignoreValue, 1, ctx, &t), 0);
  EXPECT_EQ(t->threadSafe, 1);
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([t, i] {
      for (int j = 0; j < kEach; ++j) {
        // Gives each thread its own keys: thread 0 takes 1, 5, 9 and so on, thread 3 takes 4, 8,
        // 12, and the last key is 1 + 499 * 4 + 3 = 2000. Threads thus compete for the tree's
        // structure, not for the same key.
        intptr_t key = 1 + j * kThreads + i;
        RedBlack_add(t, p(key), p(key));
        void *value = nullptr;
        RedBlack_get(t, p(key), &value);
        if (j % 4 == 0) RedBlack_delete(t, p(key));
      }
    });
  }
  for (auto &th : threads) th.join();
  // Each thread adds 500 and deletes the 125 whose j divides by 4: 2000 - 500 = 1500 remain.
  EXPECT_EQ(t->count, kThreads * kEach - kThreads * (kEach / 4));
  EXPECT_TRUE(isValidTree(t));
  // The tree was created with the context, so it is destroyed before the context is freed.
  RedBlack_destroyTree(t);
  Pal_Mem_free(ctx);
}

}  // namespace
