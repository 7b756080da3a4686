// The animation timing tree of a slide: node records typed by the schema's descriptors, the generic walker
// that reports a subtree's elements and attributes to callbacks, the release walk and the tree's destruction.
#pragma once

#include <cstdint>

#include "animtiming/timing_schema.h"

// The root of one slide's tree is its CT_SlideTiming node.
typedef Pptx_CT_SlideTiming PptxAnimationTimingTree;

// One step of a walk's path: {none, start node} first, then {member, node} for each element entered and
// {list member, list record} for each element list being traversed.
struct Xsdr_Walk_PathEntry {
  const Pptx_ElemChild *member;
  void *node;
};

// Callback codes: 0 goes on; Xsdr_Walk_SkipChildren from elem_pre passes over the element's children (its
// elem_post is still called); Xsdr_Walk_Stop ends the walk, which then succeeds; any other code ends the walk
// and is returned.
constexpr long Xsdr_Walk_Stop = 0x9E00;
constexpr long Xsdr_Walk_SkipChildren = 0x9E01;

// path holds depth entries. type is the member's type descriptor (a Pptx_ElemType for element callbacks, a
// Pptx_AttrType for attribute callbacks); value is the child node (which an empty element pointer makes
// NULL) or the attribute value or list item. Element callbacks see the path without the child's entry.
typedef long (*Xsdr_Walk_Callback)(const Xsdr_Walk_PathEntry *path, uint64_t depth, const void *type,
                                   const Pptx_ElemChild *member, void *value, void *userData);

// Any callback may be absent.
struct Xsdr_Walk_Callbacks {
  Xsdr_Walk_Callback elem_pre;
  Xsdr_Walk_Callback elem_post;
  Xsdr_Walk_Callback attr;
};

// Walks the subtree rooted at node, whose element type is type. 0 when the walk completed or was stopped,
// 1 when its path cannot be allocated or grown, else the first other non-zero callback code. Walks of one tree
// may run on several threads at once: all state lives in the walk's own allocation.
long Xsdr_Walk_from(void *node, const Pptx_ElemType *type, const Xsdr_Walk_Callbacks *callbacks, void *userData);

// Visits the subtree for releasing: callbacks get no path (depth 0), pointed nodes reach elem_post after
// their contents, the item arrays of lists are freed on the way. node itself is not freed. The first non-zero
// callback code, else 0.
long Xsdr_Walk_free(void *node, const Pptx_ElemType *type, const Xsdr_Walk_Callbacks *callbacks, void *userData);

// Releases a whole tree: every pointed node, list array and string, then the root. NULL is ignored.
void PptxAnimationTimingTree_destroy(void *tree);
// The release callbacks of the destruction: elem_post frees the node, attr frees string values.
long destroy_cb_elem_post(const Xsdr_Walk_PathEntry *path, uint64_t depth, const void *type,
                          const Pptx_ElemChild *member, void *value, void *userData);
long destroy_cb_attr(const Xsdr_Walk_PathEntry *path, uint64_t depth, const void *type, const Pptx_ElemChild *member,
                     void *value, void *userData);
