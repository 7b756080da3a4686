// A minimal tree of nodes, each carrying one data pointer that the tree never owns, with depth-first walks.
#pragma once

struct Container_Node {
  Container_Node *parent;
  Container_Node *previous;
  Container_Node *next;
  Container_Node *firstChild;
  Container_Node *lastChild;
  void *data;
};

// Walk callbacks get the reference to the node, which they may change (or empty by destroying the node).
typedef long (*Container_VisitFn)(Container_Node **node, void *user);

// A new unlinked node holding the data: 0, or 1 when out of memory (the reference is then empty).
long Container_construct(Container_Node **node, void *data);
void Container_setData(Container_Node *node, void *data);
void *Container_getData(const Container_Node *node);
Container_Node *Container_getParent(const Container_Node *node);
Container_Node *Container_getFirstChild(const Container_Node *node);
Container_Node *Container_getNextSibling(const Container_Node *node);
// The unlinked child becomes the parent's last child.
long Container_appendChild(Container_Node *parent, Container_Node *child);
// Unlinks the node from its parent and siblings; its own children stay with it.
long Container_removeChild(Container_Node *node);
// Unlinks and frees the node and empties the reference; its children become a parentless sibling chain.
long Container_destruct(Container_Node **node);
// Depth-first walks; the first non-zero result of a callback ends the walk and is returned.
long Container_visit(Container_Node **node, Container_VisitFn pre, Container_VisitFn post, void *user);
long Container_reversevisit(Container_Node **node, Container_VisitFn pre, Container_VisitFn post, void *user);
