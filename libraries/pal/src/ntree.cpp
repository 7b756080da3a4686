// Intrusive n-ary tree and its depth-first walk.
#include "pal/ntree.h"

#include <type_traits>

namespace {

// Links nodes into a tree through list links stored in the nodes themselves, so nothing is
// allocated and the caller owns the memory. Inserting or removing a node changes the parent's
// child list and the node's parent pointer together. NTree_iterate relies on both to walk depth
// first without recursion or a stack.
static_assert(std::is_standard_layout_v<NTree_Node>, "a node's sibling links are its own address");

NTree_Node *nodeOf(DblList_Node *links) { return reinterpret_cast<NTree_Node *>(links); }

}  // namespace

// The sibling links are not set here; an insertion does that.
void NTree_initialiseNode(NTree_Node *node) {
  DblList_initialise(&node->children);
  node->parent = nullptr;
}

void NTree_insertFirstChild(NTree_Node *parent, NTree_Node *node) {
  DblList_insertHead(&parent->children, &node->siblings);
  node->parent = parent;
}

void NTree_insertLastChild(NTree_Node *parent, NTree_Node *node) {
  DblList_insertTail(&parent->children, &node->siblings);
  node->parent = parent;
}

void NTree_insertBefore(NTree_Node *parent, NTree_Node *node, NTree_Node *reference) {
  DblList_insertBefore(&parent->children, &node->siblings, &reference->siblings);
  node->parent = parent;
}

void NTree_insertAfter(NTree_Node *parent, NTree_Node *node, NTree_Node *reference) {
  DblList_insertAfter(&parent->children, &node->siblings, &reference->siblings);
  node->parent = parent;
}

void NTree_remove(NTree_Node *node) {
  // A node without a parent is in no list, so removing it twice does nothing.
  if (node->parent == nullptr) return;
  DblList_remove(&node->parent->children, &node->siblings);
  node->parent = nullptr;
}

// A nonzero callback result ends the walk and is returned.
int64_t NTree_iterate(NTree_Node *root, NTree_VisitFn enter, NTree_VisitFn leave, void *userData) {
  if (root == nullptr) return 0;
  NTree_Node *node = root;
  int32_t depth = 0;
  int32_t flags = 0;
  for (;;) {
    // Skipping applies to one node only; its leave call still happens.
    flags &= ~kNTreeSkipChildren;
    if (enter != nullptr) {
      int64_t r = enter(node, userData, depth, &flags);
      if (r != 0) return r;
    }
    if (flags & kNTreeStop) return 0;
    if (node->children.first != nullptr && !(flags & kNTreeSkipChildren)) {
      node = nodeOf(node->children.first);
      ++depth;
      continue;
    }
    // Leave nodes upward until one has a next sibling to enter.
    for (;;) {
      // Read before leave runs, so that callback may unlink or free the node.
      DblList_Node *next = node->siblings.next;
      NTree_Node *parent = node->parent;
      if (leave != nullptr) {
        int64_t r = leave(node, userData, depth, &flags);
        if (r != 0) return r;
      }
      // Checked before next, so the root's own siblings are not visited.
      if (node == root) return 0;
      if (flags & kNTreeStop) return 0;
      if (next != nullptr) {
        node = nodeOf(next);
        break;
      }
      node = parent;
      --depth;
    }
  }
}
