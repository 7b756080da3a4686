// Intrusive n-ary tree on doubly linked sibling lists, with a depth-first walk that needs no recursion.
#pragma once

#include "pal/dbllist.h"

#include <cstdint>

// Embedded at the start of the owner's record.
struct NTree_Node {
  DblList_Node siblings;
  DblList children;
  NTree_Node *parent;  // NULL for a root or a detached node
};

// Bits of the walk flags word that a callback may set.
constexpr int32_t kNTreeStop = 0x1;
constexpr int32_t kNTreeSkipChildren = 0x2;

// Depth is 0 for the root; a non-zero result ends the walk with that result.
typedef int64_t (*NTree_VisitFn)(NTree_Node *node, void *userData, int32_t depth, int32_t *flags);

void NTree_initialiseNode(NTree_Node *node);
void NTree_insertFirstChild(NTree_Node *parent, NTree_Node *node);
void NTree_insertLastChild(NTree_Node *parent, NTree_Node *node);
void NTree_insertBefore(NTree_Node *parent, NTree_Node *node, NTree_Node *reference);
void NTree_insertAfter(NTree_Node *parent, NTree_Node *node, NTree_Node *reference);
// Detaches the node (with its subtree) from its parent.
void NTree_remove(NTree_Node *node);
// The leave function may free the node it is given: the walk has read its sibling and parent first.
int64_t NTree_iterate(NTree_Node *root, NTree_VisitFn enter, NTree_VisitFn leave, void *userData);
