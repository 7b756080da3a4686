// Red-black tree with a root sentinel and a nil sentinel, and its optional per-tree mutex.
#include "pal/redblack.h"

#include "pal/error.h"
#include "pal/mem.h"

namespace {

// Takes the tree's mutex for a scope when the tree was made thread-safe; a
// failed lock is not reported (the operation runs as an unlocked tree would).
class TreeGuard {
 public:
  // The tree's mutex is error-checking, so a callback that calls back into a tree its own thread
  // has locked gets EDEADLK here. locked_ then stays false, the inner call runs under the outer
  // lock, and its guard does not release that lock early.
  explicit TreeGuard(RedBlack *tree)
      : tree_(tree), locked_(tree->threadSafe == 1 && Pal_Thread_doMutexLock(&tree->mutex) == 0) {}
  ~TreeGuard() {
    if (locked_) Pal_Thread_doMutexUnlock(&tree_->mutex);
  }
  TreeGuard(const TreeGuard &) = delete;
  TreeGuard &operator=(const TreeGuard &) = delete;

 private:
  RedBlack *tree_;
  bool locked_;
};

// Zeroed memory leaves the sentinel's key and value null, so no loop may hand a sentinel to
// compare or to the destroy functions.
RedBlack_Node *newSentinel() {
  auto *n = static_cast<RedBlack_Node *>(Pal_Mem_calloc(1, sizeof(RedBlack_Node)));
  if (n != nullptr) n->red = 0;
  return n;
}

// Lifts x's right child into x's place and makes x its left child; the key order from left to
// right does not change. The right child must be a real node. The top node needs no special case,
// because its parent is the root sentinel, whose left link is updated like any other.
void leftRotate(RedBlack *tree, RedBlack_Node *x) {
  RedBlack_Node *nil = tree->nil;
  RedBlack_Node *y = x->right;
  x->right = y->left;
  // Without this test the nil sentinel's parent would be overwritten, and deleteFixUp climbs
  // through that parent when the node it repairs is nil.
  if (y->left != nil) y->left->parent = x;
  y->parent = x->parent;
  if (x == x->parent->left)
    x->parent->left = y;
  else
    x->parent->right = y;
  y->left = x;
  x->parent = y;
}

// Mirror image of leftRotate: y's left child must be a real node and takes y's place.
void rightRotate(RedBlack *tree, RedBlack_Node *y) {
  RedBlack_Node *nil = tree->nil;
  RedBlack_Node *x = y->left;
  y->left = x->right;
  if (x->right != nil) x->right->parent = y;
  x->parent = y->parent;
  if (y == y->parent->left)
    y->parent->left = x;
  else
    y->parent->right = x;
  x->right = y;
  y->parent = x;
}

// The stored key is the first argument of compare, and a positive result sends the search left.
// Among equal keys the match nearest the top is returned. A miss gives a null pointer, not the nil
// sentinel.
RedBlack_Node *search(RedBlack *tree, const void *key) {
  RedBlack_Node *x = tree->root->left;
  while (x != tree->nil) {
    int32_t c = tree->compare(x->key, key);
    if (c == 0) return x;
    x = c > 0 ? x->left : x->right;
  }
  return nullptr;
}

// Next node in key order: the leftmost node of the right subtree or, without one, the first
// ancestor reached from its left side. Returns nil after the last node.
RedBlack_Node *successor(RedBlack *tree, RedBlack_Node *x) {
  RedBlack_Node *nil = tree->nil;
  RedBlack_Node *y = x->right;
  if (y != nil) {
    while (y->left != nil) y = y->left;
    return y;
  }
  y = x->parent;
  // The climb ends at the root sentinel at the latest, because the top node hangs on its left link
  // and its right link stays nil.
  while (x == y->right) {
    x = y;
    y = y->parent;
  }
  return y == tree->root ? nil : y;
}

// Restores the rule that a red node has no red child after z was hung in red. A red parent is
// never the top node, which is kept black, so the grandparent is always a real node.
void insertFixUp(RedBlack *tree, RedBlack_Node *x) {
  while (x->parent->red) {
    RedBlack_Node *parent = x->parent;
    RedBlack_Node *grand = parent->parent;
    if (parent == grand->left) {
      RedBlack_Node *uncle = grand->right;
      // With a red uncle, recolouring is enough here, but the grandparent turns red and may now
      // clash with its own parent, so the loop goes on from there.
      if (uncle->red) {
        parent->red = 0;
        uncle->red = 0;
        grand->red = 1;
        x = grand;
        continue;
      }
      // An inner grandchild is first turned to the outside, since the single rotation below only
      // mends a straight line.
      if (x == parent->right) {
        x = parent;
        leftRotate(tree, x);
      }
      x->parent->red = 0;
      x->parent->parent->red = 1;
      rightRotate(tree, x->parent->parent);
    } else {
      RedBlack_Node *uncle = grand->left;
      if (uncle->red) {
        parent->red = 0;
        uncle->red = 0;
        grand->red = 1;
        x = grand;
        continue;
      }
      if (x == parent->left) {
        x = parent;
        rightRotate(tree, x);
      }
      // Example: adding 10, 20, 30 leaves 30 red under red 20 with a nil uncle. 20 turns black, 10
      // turns red, and the left rotation at 10 puts 20 on top with 10 and 30 as red children.
      x->parent->red = 0;
      x->parent->parent->red = 1;
      leftRotate(tree, x->parent->parent);
    }
  }
  // Recolouring may have reddened the top node. Blackening it adds one black to every path alike.
  // The tree is not empty here, so this is never the nil sentinel.
  tree->root->left->red = 0;
}

// The nil sentinel may be x here: its parent was set by the splice, and the
// rotations never overwrite that parent.
void deleteFixUp(RedBlack *tree, RedBlack_Node *x) {
  // Paths through x are one black node short. The loop moves the shortage up or mends it by
  // rotation; a red x ends it, because painting x black below supplies the missing node.
  while (!x->red && x != tree->root->left) {
    RedBlack_Node *parent = x->parent;
    if (x == parent->left) {
      RedBlack_Node *w = parent->right;
      // A red sibling is rotated above the parent, so that the new sibling is black and the cases
      // below apply.
      if (w->red) {
        w->red = 0;
        parent->red = 1;
        leftRotate(tree, parent);
        w = parent->right;
      }
      // Example: black 20 with black children 10 and 30 loses 10. 30 has no red child, so it turns
      // red and x moves up to 20, the top node, where the loop ends.
      if (!w->right->red && !w->left->red) {
        w->red = 1;
        x = parent;
        continue;
      }
      // Only the near child is red: turning it outwards gives the far red child that the last step
      // needs.
      if (!w->right->red) {
        w->left->red = 0;
        w->red = 1;
        rightRotate(tree, w);
        w = parent->right;
      }
      w->red = parent->red;
      parent->red = 0;
      w->right->red = 0;
      leftRotate(tree, parent);
    } else {
      RedBlack_Node *w = parent->left;
      if (w->red) {
        w->red = 0;
        parent->red = 1;
        rightRotate(tree, parent);
        w = parent->left;
      }
      if (!w->right->red && !w->left->red) {
        w->red = 1;
        x = parent;
        continue;
      }
      if (!w->left->red) {
        w->right->red = 0;
        w->red = 1;
        leftRotate(tree, w);
        w = parent->left;
      }
      w->red = parent->red;
      parent->red = 0;
      w->left->red = 0;
      rightRotate(tree, parent);
    }
    // The shortage is mended, so x is set to the top node to end the loop.
    x = tree->root->left;
  }
  x->red = 0;
}

// The key's destroy function is optional; the value's is required by RedBlack_createTree, hence no
// test.
void destroyContents(RedBlack *tree, RedBlack_Node *z) {
  if (tree->keyDestroy != nullptr) tree->keyDestroy(z->key);
  tree->valueDestroy(z->value);
}

// Unlinks y, which is z itself when z has at most one child and otherwise z's successor. A
// successor found that way has no left child, so y has at most one real child x to take its place.
void deleteNode(RedBlack *tree, RedBlack_Node *z) {
  RedBlack_Node *nil = tree->nil;
  RedBlack_Node *root = tree->root;
  RedBlack_Node *y = (z->left == nil || z->right == nil) ? z : successor(tree, z);
  RedBlack_Node *x = y->left == nil ? y->right : y->left;
  x->parent = y->parent;
  if (y->parent == root)
    root->left = x;
  else if (y == y->parent->left)
    y->parent->left = x;
  else
    y->parent->right = x;

  // The successor node itself moves into z's place; keys and values are not copied between nodes.
  // The fix-up runs first, while y still has its old colour, because only the loss of a black node
  // shortens paths. It may rotate z, so z's links are read afterwards.
  if (y != z) {
    if (!y->red) deleteFixUp(tree, x);
    destroyContents(tree, z);
    y->left = z->left;
    y->right = z->right;
    y->parent = z->parent;
    y->red = z->red;
    z->left->parent = y;
    z->right->parent = y;
    if (z == z->parent->left)
      z->parent->left = y;
    else
      z->parent->right = y;
  } else {
    destroyContents(tree, z);
    if (!z->red) deleteFixUp(tree, x);
  }
  Pal_Mem_free(z);
  tree->count--;
}

// Children go before their parent, since the node's links are gone once it is freed. No
// rebalancing is done, so the tree is unusable until its top link is reset.
void destroySubtree(RedBlack *tree, RedBlack_Node *n) {
  if (n == tree->nil) return;
  destroySubtree(tree, n->left);
  destroySubtree(tree, n->right);
  destroyContents(tree, n);
  Pal_Mem_free(n);
}

// Recursion only on left subtrees; the right spine is walked in a loop.
long enumerateSubtree(RedBlack *tree, RedBlack_Node *n) {
  while (n != tree->nil) {
    long r = enumerateSubtree(tree, n->left);
    if (r != 0) return r;
    r = tree->enumerateFn(n->key, n->value, tree->enumerateData);
    if (r != 0) return r;
    n = n->right;
  }
  return 0;
}

void freeTree(RedBlack *tree) {
  Pal_Mem_free(tree->root);
  Pal_Mem_free(tree->nil);
  Pal_Mem_free(tree);
}

}  // namespace

long RedBlack_createTree(RedBlack_CompareFn compare, RedBlack_DestroyFn keyDestroy, RedBlack_DestroyFn valueDestroy,
                         int32_t threadSafe, WenaxContext *ctx, RedBlack **out) {
  if (out == nullptr) return pal_err::kBadArgument;
  *out = nullptr;
  if (compare == nullptr || valueDestroy == nullptr) return pal_err::kBadArgument;
  auto *tree = static_cast<RedBlack *>(Pal_Mem_calloc(1, sizeof(RedBlack)));
  if (tree == nullptr) return pal_err::kNoMemory;
  tree->root = newSentinel();
  tree->nil = newSentinel();
  if (tree->root == nullptr || tree->nil == nullptr) {
    freeTree(tree);
    return pal_err::kNoMemory;
  }
  RedBlack_Node *nil = tree->nil;
  nil->left = nil->right = nil->parent = nil;
  tree->root->left = tree->root->right = tree->root->parent = nil;
  tree->compare = compare;
  tree->keyDestroy = keyDestroy;
  tree->valueDestroy = valueDestroy;
  // Any nonzero value asks for a mutex, but the flag is stored as 1, and only after the mutex
  // exists, because every later test compares it with 1.
  if (threadSafe) {
    long err = Pal_Thread_mutexInit(ctx, &tree->mutex);
    if (err != 0) {
      freeTree(tree);
      return err;
    }
    tree->threadSafe = 1;
  }
  *out = tree;
  return 0;
}

void RedBlack_destroyTree(RedBlack *tree) {
  if (tree == nullptr) return;
  // TreeGuard does not fit here: its destructor would unlock a mutex that has been destroyed
  // inside a tree that has been freed.
  bool locked = tree->threadSafe == 1 && Pal_Thread_doMutexLock(&tree->mutex) == 0;
  destroySubtree(tree, tree->root->left);
  tree->root->left = tree->nil;
  tree->count = 0;
  if (tree->threadSafe == 1) {
    if (locked) Pal_Thread_doMutexUnlock(&tree->mutex);
    Pal_Thread_doMutexDestroy(&tree->mutex);
  }
  freeTree(tree);
}

// Duplicate keys are accepted: an equal key goes right, so the new entry comes after the existing
// ones in key order. On failure the tree has not taken the key or value, and the caller still owns
// both.
long RedBlack_add(RedBlack *tree, void *key, void *value) {
  if (tree == nullptr || key == nullptr) return pal_err::kBadArgument;
  TreeGuard guard(tree);
  auto *z = static_cast<RedBlack_Node *>(Pal_Mem_malloc(sizeof(RedBlack_Node)));
  if (z == nullptr) return pal_err::kNoMemory;
  RedBlack_Node *nil = tree->nil;
  z->key = key;
  z->value = value;
  z->left = z->right = nil;
  z->red = 1;

  RedBlack_Node *y = tree->root;
  RedBlack_Node *x = tree->root->left;
  while (x != nil) {
    y = x;
    x = tree->compare(x->key, key) > 0 ? x->left : x->right;
  }
  z->parent = y;
  // The sentinel test comes first, so compare is not called with the sentinel's null key when the
  // tree is empty.
  if (y == tree->root || tree->compare(y->key, key) > 0)
    y->left = z;
  else
    y->right = z;
  insertFixUp(tree, z);
  tree->count++;
  return 0;
}

long RedBlack_get(RedBlack *tree, const void *key, void **value) {
  if (value != nullptr) *value = nullptr;
  if (tree == nullptr || key == nullptr || value == nullptr) return pal_err::kBadArgument;
  TreeGuard guard(tree);
  RedBlack_Node *n = search(tree, key);
  if (n == nullptr) return pal_err::kNotFound;
  *value = n->value;
  return 0;
}

void RedBlack_delete(RedBlack *tree, const void *key) {
  if (tree == nullptr || key == nullptr) return;
  TreeGuard guard(tree);
  RedBlack_Node *z = search(tree, key);
  if (z != nullptr) deleteNode(tree, z);
}

// Visits entries in key order until fn returns nonzero, and passes that result back. The function
// and its data are kept in the tree during the walk.
long RedBlack_enumerateTree(RedBlack *tree, RedBlack_EnumerateFn fn, void *userData) {
  if (tree == nullptr) return pal_err::kBadArgument;
  if (fn == nullptr) return pal_err::kBadArgument;
  TreeGuard guard(tree);
  tree->enumerateFn = fn;
  tree->enumerateData = userData;
  long r = enumerateSubtree(tree, tree->root->left);
  tree->enumerateFn = nullptr;
  tree->enumerateData = nullptr;
  return r;
}

void *RedBlack_getRoot(RedBlack *tree) {
  if (tree == nullptr) return nullptr;
  TreeGuard guard(tree);
  RedBlack_Node *r = tree->root->left;
  return r == tree->nil ? nullptr : r->value;
}

// An empty tree is not an error: the result is 0 with both outputs null.
long RedBlack_getFirst(RedBlack *tree, void **key, void **value) {
  if (tree == nullptr || key == nullptr || value == nullptr) return pal_err::kBadArgument;
  TreeGuard guard(tree);
  *key = nullptr;
  *value = nullptr;
  RedBlack_Node *n = tree->root->left;
  if (n == tree->nil) return 0;
  while (n->left != tree->nil) n = n->left;
  *key = n->key;
  *value = n->value;
  return 0;
}

// Takes the current key in *key and replaces it with the next one, searching afresh from the top.
// Null outputs with result 0 mean that the key was the last or is no longer in the tree.
long RedBlack_getNext(RedBlack *tree, void **key, void **value) {
  if (tree == nullptr || key == nullptr || value == nullptr || *key == nullptr) return pal_err::kBadArgument;
  TreeGuard guard(tree);
  RedBlack_Node *n = search(tree, *key);
  *key = nullptr;
  *value = nullptr;
  if (n == nullptr) return 0;
  RedBlack_Node *s = successor(tree, n);
  if (s == tree->nil) return 0;
  *key = s->key;
  *value = s->value;
  return 0;
}

long RedBlack_getNodeInfo(RedBlack *tree, const void *key, int32_t *colour, void **leftValue, void **rightValue) {
  if (tree == nullptr || key == nullptr || colour == nullptr || leftValue == nullptr || rightValue == nullptr)
    return pal_err::kBadArgument;
  TreeGuard guard(tree);
  *colour = kRedBlackBlack;
  *leftValue = nullptr;
  *rightValue = nullptr;
  RedBlack_Node *n = search(tree, key);
  if (n == nullptr) return pal_err::kNotFound;
  *colour = n->red ? kRedBlackRed : kRedBlackBlack;
  if (n->left != tree->nil) *leftValue = n->left->value;
  if (n->right != tree->nil) *rightValue = n->right->value;
  return 0;
}
