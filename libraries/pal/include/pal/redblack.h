// Ordered map of opaque keys to values, balanced as a red-black tree, with an optional mutex.
#pragma once

#include "pal/thread.h"

#include <cstdint>

struct WenaxContext;

// Positive when the stored key sorts after the other key, 0 when equal, negative before.
typedef int32_t (*RedBlack_CompareFn)(const void *storedKey, const void *otherKey);
typedef void (*RedBlack_DestroyFn)(void *keyOrValue);
// Called for every node in ascending key order; a non-zero result ends the walk.
typedef long (*RedBlack_EnumerateFn)(void *key, void *value, void *userData);

// One node. The shape is public because the compound-file writer records each
// node's colour and neighbours exactly as this tree arranged them.
struct RedBlack_Node {
  void *key;
  void *value;
  RedBlack_Node *left;
  RedBlack_Node *right;
  RedBlack_Node *parent;
  uint8_t red;  // 1 red, 0 black
};

struct RedBlack {
  RedBlack_CompareFn compare;
  RedBlack_DestroyFn keyDestroy;    // NULL: keys are not freed by the tree
  RedBlack_DestroyFn valueDestroy;  // always set
  RedBlack_Node *root;              // sentinel whose left child is the real root
  RedBlack_Node *nil;               // sentinel standing for every missing child
  int32_t count;
  int32_t threadSafe;  // 1 when every operation takes the mutex
  Pal_Mutex mutex;
  RedBlack_EnumerateFn enumerateFn;  // set only while an enumeration runs
  void *enumerateData;
};

constexpr int32_t kRedBlackRed = 1;
constexpr int32_t kRedBlackBlack = 0;

long RedBlack_createTree(RedBlack_CompareFn compare, RedBlack_DestroyFn keyDestroy, RedBlack_DestroyFn valueDestroy,
                         int32_t threadSafe, WenaxContext *ctx, RedBlack **out);
void RedBlack_destroyTree(RedBlack *tree);
long RedBlack_add(RedBlack *tree, void *key, void *value);
long RedBlack_get(RedBlack *tree, const void *key, void **value);
void RedBlack_delete(RedBlack *tree, const void *key);
long RedBlack_enumerateTree(RedBlack *tree, RedBlack_EnumerateFn fn, void *userData);
void *RedBlack_getRoot(RedBlack *tree);
long RedBlack_getFirst(RedBlack *tree, void **key, void **value);
// Replaces *key by the key that follows it in order (NULL at the end or when it is not found).
long RedBlack_getNext(RedBlack *tree, void **key, void **value);
long RedBlack_getNodeInfo(RedBlack *tree, const void *key, int32_t *colour, void **leftValue, void **rightValue);
