// Intrusive doubly linked lists and the n-ary tree walk.
#include "pal/ntree.h"
#include "pal/dbllist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The casts in forward and backward turn a DblList_Node pointer straight into a Record pointer
// with no offset, so links has to stay the first member.
struct Record {
  DblList_Node links;
  int value;
};

std::vector<int> forward(const DblList &l) {
  std::vector<int> v;
  for (const DblList_Node *n = l.first; n != nullptr; n = n->next)
    v.push_back(reinterpret_cast<const Record *>(n)->value);
  return v;
}
// Follows previous from the last node and inserts each value at the front, so an intact list gives
// the same vector as forward. Comparing the two catches a broken previous chain, which forward
// alone would miss.
std::vector<int> backward(const DblList &l) {
  std::vector<int> v;
  for (const DblList_Node *n = l.last; n != nullptr; n = n->previous)
    v.insert(v.begin(), reinterpret_cast<const Record *>(n)->value);
  return v;
}

TEST(DblList, InsertionsAndRemoval) {
  DblList l;
  DblList_initialise(&l);
  EXPECT_EQ(DblList_count(&l), 0);
  Record r[5] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
  // The new node is the second argument and the reference node the third. The list grows as {2},
  // {0,2}, {0,1,2}, {0,1,2,4}, {0,1,2,3,4}, so both ends and the middle get an insertion.
  DblList_insertTail(&l, &r[2].links);
  DblList_insertHead(&l, &r[0].links);
  DblList_insertBefore(&l, &r[1].links, &r[2].links);
  DblList_insertAfter(&l, &r[4].links, &r[2].links);
  DblList_insertBefore(&l, &r[3].links, &r[4].links);
  EXPECT_EQ(forward(l), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(backward(l), forward(l));
  EXPECT_EQ(DblList_count(&l), 5);
  DblList_remove(&l, &r[0].links);
  DblList_remove(&l, &r[4].links);
  DblList_remove(&l, &r[2].links);
  EXPECT_EQ(r[2].links.next, &r[3].links);  // its own links are left as they were
  EXPECT_EQ(forward(l), (std::vector<int>{1, 3}));
  EXPECT_EQ(backward(l), forward(l));
  DblList_remove(&l, &r[1].links);
  DblList_remove(&l, &r[3].links);
  EXPECT_EQ(l.first, nullptr);
  EXPECT_EQ(l.last, nullptr);

  // These nodes come back without being initialised again. Removal left their old links in place,
  // so each insertion has to overwrite both pointers.
  DblList_insertHead(&l, &r[0].links);
  DblList_insertBefore(&l, &r[1].links, &r[0].links);  // before the first: the new first
  DblList_insertAfter(&l, &r[2].links, &r[0].links);   // after the last: the new last
  EXPECT_EQ(forward(l), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(backward(l), forward(l));
}

TEST(DblList, RemovingTheOnlyNode) {
  DblList l;
  DblList_initialise(&l);
  Record r{{}, 9};
  DblList_insertHead(&l, &r.links);
  DblList_remove(&l, &r.links);
  EXPECT_EQ(l.first, nullptr);
  EXPECT_EQ(l.last, nullptr);
}

// Standard layout, so that a node's address is its record's.
struct TreeNode {
  NTree_Node node;
  const char *name;
};

// Carries the script for a walk and its log through the user pointer. Both callbacks look at
// stopAt, and stopOnLeave decides which of them raises the stop flag.
struct Walk {
  std::vector<std::string> events;
  std::string skipAt, stopAt, failAt;
  bool stopOnLeave = false;
};

std::string nameOf(NTree_Node *n) { return reinterpret_cast<TreeNode *>(n)->name; }

int64_t onEnter(NTree_Node *n, void *user, int32_t depth, int32_t *flags) {
  auto *w = static_cast<Walk *>(user);
  // The event is logged before any flag or result is set, so a node that prunes, stops or fails
  // the walk still shows up as entered, for example "+C2".
  w->events.push_back("+" + nameOf(n) + std::to_string(depth));
  if (nameOf(n) == w->skipAt) *flags |= kNTreeSkipChildren;
  if (!w->stopOnLeave && nameOf(n) == w->stopAt) *flags |= kNTreeStop;
  // A nonzero result ends the walk and becomes the return value of NTree_iterate, which is why the
  // failing case expects 42.
  return nameOf(n) == w->failAt ? 42 : 0;
}

int64_t onLeave(NTree_Node *n, void *user, int32_t depth, int32_t *flags) {
  auto *w = static_cast<Walk *>(user);
  w->events.push_back("-" + nameOf(n) + std::to_string(depth));
  if (w->stopOnLeave && nameOf(n) == w->stopAt) *flags |= kNTreeStop;
  return 0;
}

// root with children A and B; A has the child C.
class NTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TreeNode *t : {&root_, &a_, &b_, &c_}) NTree_initialiseNode(&t->node);
    root_.name = "R";
    a_.name = "A";
    b_.name = "B";
    c_.name = "C";
    // B goes in first and A is then put ahead of it, so the order A, B depends on insertFirstChild
    // as well as insertLastChild.
    NTree_insertLastChild(&root_.node, &b_.node);
    NTree_insertFirstChild(&root_.node, &a_.node);
    NTree_insertLastChild(&a_.node, &c_.node);
  }
  // Takes the settings by value, so each call logs into its own copy and the caller's Walk stays
  // unchanged.
  std::vector<std::string> walk(Walk w, int64_t expected = 0) {
    EXPECT_EQ(NTree_iterate(&root_.node, onEnter, onLeave, &w), expected);
    return w.events;
  }
  TreeNode root_, a_, b_, c_;
};

TEST_F(NTreeTest, EnterAndLeaveOrderWithDepths) {
  EXPECT_EQ(walk({}), (std::vector<std::string>{"+R0", "+A1", "+C2", "-C2", "-A1", "+B1", "-B1", "-R0"}));
  EXPECT_EQ(a_.node.parent, &root_.node);
  EXPECT_EQ(c_.node.parent, &a_.node);
}

TEST_F(NTreeTest, FlagsAndResultsEndOrPruneTheWalk) {
  Walk skipRoot;
  skipRoot.skipAt = "R";
  // Skipping the children does not skip the leave call of the node itself.
  EXPECT_EQ(walk(skipRoot), (std::vector<std::string>{"+R0", "-R0"}));
  Walk skipA;
  skipA.skipAt = "A";
  EXPECT_EQ(walk(skipA), (std::vector<std::string>{"+R0", "+A1", "-A1", "+B1", "-B1", "-R0"}));
  Walk stopAtC;
  stopAtC.stopAt = "C";
  // A stop on entering ends everything at once: C gets no leave call, and neither do its open
  // ancestors A and R.
  EXPECT_EQ(walk(stopAtC), (std::vector<std::string>{"+R0", "+A1", "+C2"}));
  Walk stopLeavingA;
  stopLeavingA.stopAt = "A";
  stopLeavingA.stopOnLeave = true;
  EXPECT_EQ(walk(stopLeavingA), (std::vector<std::string>{"+R0", "+A1", "+C2", "-C2", "-A1"}));
  Walk failAtB;
  failAtB.failAt = "B";
  EXPECT_EQ(walk(failAtB, 42), (std::vector<std::string>{"+R0", "+A1", "+C2", "-C2", "-A1", "+B1"}));
}

TEST_F(NTreeTest, ASubtreeWalkNeverVisitsTheRootsSiblings) {
  Walk w;
  EXPECT_EQ(NTree_iterate(&a_.node, onEnter, onLeave, &w), 0);
  // Depth counts from the node the walk was given, so A is at 0 here and at 1 in a walk from the
  // root. B, the next sibling of A, must not appear.
  EXPECT_EQ(w.events, (std::vector<std::string>{"+A0", "+C1", "-C1", "-A0"}));
  EXPECT_EQ(NTree_iterate(&a_.node, nullptr, nullptr, nullptr), 0);
}

TEST_F(NTreeTest, InsertAroundAReferenceAndRemove) {
  TreeNode d, e;
  NTree_initialiseNode(&d.node);
  NTree_initialiseNode(&e.node);
  d.name = "D";
  e.name = "E";
  NTree_insertBefore(&root_.node, &d.node, &b_.node);
  NTree_insertAfter(&root_.node, &e.node, &b_.node);
  EXPECT_EQ(walk({}), (std::vector<std::string>{"+R0", "+A1", "+C2", "-C2", "-A1", "+D1", "-D1", "+B1", "-B1", "+E1",
                                                "-E1", "-R0"}));
  NTree_remove(&a_.node);  // detached with its subtree
  EXPECT_EQ(a_.node.parent, nullptr);
  // The child list links the siblings member inside each node, so first is compared with that
  // member's address and not with the node's.
  EXPECT_EQ(a_.node.children.first, &c_.node.siblings);
  NTree_remove(&a_.node);  // no parent: left alone
  NTree_remove(&e.node);
  EXPECT_EQ(walk({}), (std::vector<std::string>{"+R0", "+D1", "-D1", "+B1", "-B1", "-R0"}));
}

// The leave function may free the node: tree destruction walks this way.
TEST(NTree, LeaveMayFreeTheNode) {
  auto *root = new TreeNode{{}, "R"};
  NTree_initialiseNode(&root->node);
  for (int i = 0; i < 3; ++i) {
    auto *child = new TreeNode{{}, "c"};
    NTree_initialiseNode(&child->node);
    NTree_insertLastChild(&root->node, &child->node);
    auto *grandchild = new TreeNode{{}, "g"};
    NTree_initialiseNode(&grandchild->node);
    NTree_insertLastChild(&child->node, &grandchild->node);
  }
  int freed = 0;
  auto freeNode = [](NTree_Node *n, void *user, int32_t, int32_t *) -> int64_t {
    // Each node dies in its own leave call, after its children, in the order g, c, g, c, g, c, R.
    // The walk therefore has to fetch whatever it needs from a node before calling leave on it.
    delete reinterpret_cast<TreeNode *>(n);
    ++*static_cast<int *>(user);
    return 0;
  };
  EXPECT_EQ(NTree_iterate(&root->node, nullptr, freeNode, &freed), 0);
  // One root, three children and three grandchildren make 1 + 3 + 3 = 7.
  EXPECT_EQ(freed, 7);
}

}  // namespace
