// The container tree and its walks.
#include "html/container.h"

#include "pal/mem.h"

// Keeps a tree of nodes, each linked to its parent, both siblings and its first and last child,
// and walks it depth first in either direction. A node starts detached, is linked behind a
// parent's last child, and is unlinked before it is freed. The data pointer is carried along and
// not freed here. Walks pass the address of a node pointer, so a visitor can change or clear it,
// and the first nonzero result ends the walk.
long Container_construct(Container_Node **node, void *data) {
  *node = static_cast<Container_Node *>(Pal_Mem_calloc(1, sizeof(Container_Node)));
  if (*node == nullptr) return 1;
  (*node)->data = data;
  return 0;
}

void Container_setData(Container_Node *node, void *data) {
  if (node != nullptr) node->data = data;
}
void *Container_getData(const Container_Node *node) { return node != nullptr ? node->data : nullptr; }
Container_Node *Container_getParent(const Container_Node *node) { return node != nullptr ? node->parent : nullptr; }
Container_Node *Container_getFirstChild(const Container_Node *node) {
  return node != nullptr ? node->firstChild : nullptr;
}
Container_Node *Container_getNextSibling(const Container_Node *node) { return node != nullptr ? node->next : nullptr; }

// The child must be detached first: its links are overwritten without telling an old parent or
// sibling.
long Container_appendChild(Container_Node *parent, Container_Node *child) {
  if (parent == nullptr || child == nullptr) return 0;
  child->parent = parent;
  child->next = nullptr;
  child->previous = parent->lastChild;
  if (parent->lastChild != nullptr)
    parent->lastChild->next = child;
  else
    parent->firstChild = child;
  parent->lastChild = child;
  return 0;
}

long Container_removeChild(Container_Node *node) {
  if (node == nullptr) return 0;
  if (node->previous != nullptr) node->previous->next = node->next;
  if (node->next != nullptr) node->next->previous = node->previous;
  if (node->parent != nullptr) {
    if (node->parent->firstChild == node) node->parent->firstChild = node->next;
    if (node->parent->lastChild == node) node->parent->lastChild = node->previous;
  }
  node->parent = node->previous = node->next = nullptr;
  return 0;
}

long Container_destruct(Container_Node **node) {
  if (node == nullptr || *node == nullptr) return 0;
  Container_Node *n = *node;
  Container_removeChild(n);
  // The children outlive the node; clearing their parent link keeps it from pointing at freed
  // memory.
  for (Container_Node *c = n->firstChild; c != nullptr; c = c->next) c->parent = nullptr;
  Pal_Mem_free(n);
  *node = nullptr;
  return 0;
}

namespace {

long walk(Container_Node **ref, Container_VisitFn pre, Container_VisitFn post, void *user, bool reverse) {
  if (ref == nullptr || *ref == nullptr) return 0;
  long err = pre != nullptr ? pre(ref, user) : 0;
  if (err != 0) return err;
  // Read again, because pre may have replaced or cleared the node.
  Container_Node *node = *ref;
  if (node == nullptr) return 0;
  Container_Node *child = reverse ? node->lastChild : node->firstChild;
  while (child != nullptr) {
    Container_Node *temporary = child;
    // Fetched before the visit, so that a visitor may free the child it is given.
    Container_Node *following = reverse ? child->previous : child->next;
    err = walk(&temporary, pre, post, user, reverse);
    if (err != 0) return err;
    child = following;
  }
  return post != nullptr ? post(ref, user) : 0;
}

}  // namespace

long Container_visit(Container_Node **node, Container_VisitFn pre, Container_VisitFn post, void *user) {
  return walk(node, pre, post, user, false);
}

long Container_reversevisit(Container_Node **node, Container_VisitFn pre, Container_VisitFn post, void *user) {
  return walk(node, pre, post, user, true);
}
