// The engine heap: best fit over splay trees inside host blocks, immediate coalescing, statistics.
#include "heap_internal.h"

#include <sys/single_threaded.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>

namespace heap {
namespace {

[[noreturn]] void fatalMutex(const char *what, int err) {
  std::fprintf(stderr, "FORTIFY: Failed to %s mutex: %s\n", what, std::strerror(err));
  std::abort();
}

void lockState(Heap_Statics *st) {
  int err = pthread_mutex_lock(&st->mutex);
  if (err != 0) fatalMutex("lock", err);
}

void unlockState(Heap_Statics *st) {
  int err = pthread_mutex_unlock(&st->mutex);
  if (err != 0) fatalMutex("unlock", err);
}

// A process whose only thread is the one in the heap cannot race it: no other thread can start before this
// call returns. There the lock's atomic operations, a full barrier each and a large part of a request's
// cost, are skipped in release builds; as soon as a second thread exists every call takes the lock. The
// flag is the C library's own, which its allocator reads for the same purpose.
#if defined(QZ_SANITIZE_BUILD) || defined(QZ_TSAN_BUILD) || !defined(NDEBUG)
constexpr bool kLockWhenAlone = true;
#else
constexpr bool kLockWhenAlone = false;
#endif

inline bool lockNeeded() { return kLockWhenAlone || __libc_single_threaded == 0; }

class StateLock {
 public:
  explicit StateLock(Heap_Statics *st) : st_(lockNeeded() ? st : nullptr) {
    if (st_ != nullptr) lockState(st_);
  }
  ~StateLock() {
    if (st_ != nullptr) unlockState(st_);
  }
  StateLock(const StateLock &) = delete;
  StateLock &operator=(const StateLock &) = delete;

 private:
  Heap_Statics *st_;
};

inline uintptr_t addr(const HeapChunk *c) { return reinterpret_cast<uintptr_t>(c); }
inline uintptr_t endOf(const HeapChunk *c) { return addr(c) + c->size; }
inline HeapChunk *at(uintptr_t a) { return reinterpret_cast<HeapChunk *>(a); }

// Link accessors that let one splay-tree implementation serve both trees.
struct SizeLinks {
  static HeapChunk *&parent(HeapChunk *c) { return c->sizeParent; }
  static HeapChunk *&left(HeapChunk *c) { return c->sizeLeft; }
  static HeapChunk *&right(HeapChunk *c) { return c->sizeRight; }
  static bool less(const HeapChunk *a, const HeapChunk *b) {
    return a->size < b->size || (a->size == b->size && addr(a) < addr(b));
  }
};

struct AddrLinks {
  static HeapChunk *&parent(HeapChunk *c) { return c->addrParent; }
  static HeapChunk *&left(HeapChunk *c) { return c->addrLeft; }
  static HeapChunk *&right(HeapChunk *c) { return c->addrRight; }
  static bool less(const HeapChunk *a, const HeapChunk *b) { return addr(a) < addr(b); }
};

template <class L>
struct Splay {
  static void setChildOf(HeapChunk *&root, HeapChunk *parent, HeapChunk *oldChild, HeapChunk *newChild) {
    if (parent == nullptr) {
      root = newChild;
    } else if (L::left(parent) == oldChild) {
      L::left(parent) = newChild;
    } else {
      L::right(parent) = newChild;
    }
  }

  // Rotates x above its parent.
  static void rotate(HeapChunk *&root, HeapChunk *x) {
    HeapChunk *p = L::parent(x);
    HeapChunk *g = L::parent(p);
    if (L::left(p) == x) {
      L::left(p) = L::right(x);
      if (L::right(x) != nullptr) L::parent(L::right(x)) = p;
      L::right(x) = p;
    } else {
      L::right(p) = L::left(x);
      if (L::left(x) != nullptr) L::parent(L::left(x)) = p;
      L::left(x) = p;
    }
    L::parent(p) = x;
    L::parent(x) = g;
    setChildOf(root, g, p, x);
  }

  static void splay(HeapChunk *&root, HeapChunk *x) {
    while (L::parent(x) != nullptr) {
      HeapChunk *p = L::parent(x);
      HeapChunk *g = L::parent(p);
      if (g == nullptr) {
        rotate(root, x);
      } else if ((L::left(g) == p) == (L::left(p) == x)) {
        rotate(root, p);
        rotate(root, x);
      } else {
        rotate(root, x);
        rotate(root, x);
      }
    }
  }

  // Links x in as a leaf; a leaf that ends a long path is splayed to the root.
  static void insert(HeapChunk *&root, HeapChunk *x) {
    L::parent(x) = L::left(x) = L::right(x) = nullptr;
    if (root == nullptr) {
      root = x;
      return;
    }
    HeapChunk *cur = root;
    unsigned depth = 1;
    for (;; ++depth) {
      HeapChunk *&next = L::less(x, cur) ? L::left(cur) : L::right(cur);
      if (next == nullptr) {
        next = x;
        L::parent(x) = cur;
        break;
      }
      cur = next;
    }
    if (depth > kSplayDepth) splay(root, x);
  }

  // Links x in as the child of a leaf slot of `at` that a search for x has found.
  static void attach(HeapChunk *&root, HeapChunk *at, HeapChunk *x) {
    L::parent(x) = at;
    L::left(x) = L::right(x) = nullptr;
    (L::less(x, at) ? L::left(at) : L::right(at)) = x;
    (void)root;
  }

  // Splays a node that a walk reached at the given depth when the walk was long.
  static void settle(HeapChunk *&root, HeapChunk *x, unsigned depth) {
    if (x != nullptr && depth > kSplayDepth) splay(root, x);
  }

  static void remove(HeapChunk *&root, HeapChunk *x) {
    HeapChunk *replacement;
    if (L::left(x) != nullptr && L::right(x) != nullptr) {
      replacement = L::left(x);
      while (L::right(replacement) != nullptr) replacement = L::right(replacement);
      if (replacement != L::left(x)) {
        HeapChunk *rp = L::parent(replacement);
        L::right(rp) = L::left(replacement);
        if (L::left(replacement) != nullptr) L::parent(L::left(replacement)) = rp;
        L::left(replacement) = L::left(x);
        L::parent(L::left(x)) = replacement;
      }
      L::right(replacement) = L::right(x);
      L::parent(L::right(x)) = replacement;
    } else {
      replacement = L::left(x) != nullptr ? L::left(x) : L::right(x);
    }
    if (replacement != nullptr) L::parent(replacement) = L::parent(x);
    setChildOf(root, L::parent(x), x, replacement);
    L::parent(x) = L::left(x) = L::right(x) = nullptr;
  }

  // nw takes old's place in the tree with old's parent and children.
  static void replace(HeapChunk *&root, HeapChunk *old, HeapChunk *nw) {
    L::parent(nw) = L::parent(old);
    L::left(nw) = L::left(old);
    L::right(nw) = L::right(old);
    setChildOf(root, L::parent(old), old, nw);
    if (L::left(nw) != nullptr) L::parent(L::left(nw)) = nw;
    if (L::right(nw) != nullptr) L::parent(L::right(nw)) = nw;
    L::parent(old) = L::left(old) = L::right(old) = nullptr;
  }

  static HeapChunk *first(HeapChunk *root) {
    if (root == nullptr) return nullptr;
    while (L::left(root) != nullptr) root = L::left(root);
    return root;
  }

  static HeapChunk *last(HeapChunk *root) {
    if (root == nullptr) return nullptr;
    while (L::right(root) != nullptr) root = L::right(root);
    return root;
  }

  static HeapChunk *successor(HeapChunk *x) {
    if (L::right(x) != nullptr) return first(L::right(x));
    HeapChunk *p = L::parent(x);
    while (p != nullptr && L::right(p) == x) {
      x = p;
      p = L::parent(p);
    }
    return p;
  }
};

using SizeTree = Splay<SizeLinks>;
using AddrTree = Splay<AddrLinks>;

// The size lists: free chunks below kListedBelow, one list per size, newest first.
inline size_t listOf(uint64_t size) { return static_cast<size_t>(size >> 3); }

void listPush(Heap_Statics *st, HeapChunk *x) {
  size_t i = listOf(x->size);
  HeapChunk *head = st->sizeLists[i];
  x->sizeParent = nullptr;
  x->sizeLeft = nullptr;
  x->sizeRight = head;
  if (head != nullptr) head->sizeLeft = x;
  st->sizeLists[i] = x;
  st->sizeListMap[i >> 6] |= uint64_t{1} << (i & 63);
}

// A list's head is known by the list's own pointer, never by its back link: taking the head, as every
// allocation from a list does, leaves the next chunk's back link stale instead of writing to it.
void listUnlink(Heap_Statics *st, HeapChunk *x) {
  size_t i = listOf(x->size);
  HeapChunk *next = x->sizeRight;
  if (st->sizeLists[i] == x) {
    st->sizeLists[i] = next;
    if (next == nullptr) st->sizeListMap[i >> 6] &= ~(uint64_t{1} << (i & 63));
  } else {
    x->sizeLeft->sizeRight = next;
    if (next != nullptr) next->sizeLeft = x->sizeLeft;
  }
  x->sizeLeft = x->sizeRight = nullptr;
}

// The first non-empty list of a chunk size of at least `size`, or nullptr.
HeapChunk *listSearch(Heap_Statics *st, uint64_t size) {
  size_t i = listOf(size);
  size_t word = i >> 6;
  uint64_t bits = st->sizeListMap[word] & (~uint64_t{0} << (i & 63));
  for (;;) {
    if (bits != 0) return st->sizeLists[(word << 6) + static_cast<size_t>(__builtin_ctzll(bits))];
    if (++word == sizeof(st->sizeListMap) / sizeof(st->sizeListMap[0])) return nullptr;
    bits = st->sizeListMap[word];
  }
}

// Files a free chunk by size: in its list, or in the size tree.
void sizeInsert(Heap_Statics *st, HeapChunk *x) {
  if (x->size < kListedBelow) {
    listPush(st, x);
  } else {
    SizeTree::insert(st->sizeTree, x);
  }
}

void sizeRemove(Heap_Statics *st, HeapChunk *x) {
  if (x == st->reserve) st->reserve = nullptr;  // part of it is about to be used
  if (x->size < kListedBelow) {
    listUnlink(st, x);
  } else {
    SizeTree::remove(st->sizeTree, x);
  }
}

// Calls fn on every free chunk in ascending size order (lists, then the tree); stops when fn returns false.
template <class Fn>
void forEachBySize(Heap_Statics *st, Fn &&fn) {
  for (HeapChunk *head : st->sizeLists)
    for (HeapChunk *c = head; c != nullptr; c = c->sizeRight)
      if (!fn(c)) return;
  for (HeapChunk *c = SizeTree::first(st->sizeTree); c != nullptr; c = SizeTree::successor(c))
    if (!fn(c)) return;
}

void noteFailure(Heap_Statics *st) {
  if (st->failState == 0) st->failState = 1;
}

// Adds a chunk handed out to the statistics; called with the mutex held.
void countAllocated(Heap_Statics *st, HeapChunk *chunk) {
  st->allocatedBytes += chunk->size;
  if (st->allocatedBytes > st->peakAllocatedBytes) st->peakAllocatedBytes = st->allocatedBytes;
  if (endOf(chunk) > st->topAddress) st->topAddress = endOf(chunk);
}

bool growBlockTable(Heap_Statics *st) {
  if (st->blockCount < st->blockCapacity) return true;
  size_t capacity = st->blockCapacity == 0 ? kInitialBlockSlots : st->blockCapacity * 2;
  size_t bytes = capacity * sizeof(HeapBlockEntry);
  HeapBlockEntry *table;
  if (st->blocks == nullptr) {
    table = static_cast<HeapBlockEntry *>(Host_malloc(&bytes));
  } else {
    table = static_cast<HeapBlockEntry *>(Host_realloc(st->blocks, bytes));
  }
  if (table == nullptr) return false;
  st->blocks = table;
  st->blockCapacity = capacity;
  return true;
}

void shrinkBlockTable(Heap_Statics *st) {
  if (st->blockCapacity <= kInitialBlockSlots || st->blockCount * 2 >= st->blockCapacity) return;
  size_t capacity = st->blockCapacity / 2;
  size_t bytes = capacity * sizeof(HeapBlockEntry);
  auto *table = static_cast<HeapBlockEntry *>(Host_malloc(&bytes));
  if (table == nullptr) return;  // the larger table stays
  std::memcpy(table, st->blocks, st->blockCount * sizeof(HeapBlockEntry));
  Host_free(st->blocks);
  st->blocks = table;
  st->blockCapacity = capacity;
}

// Takes a new host block; the block is one free chunk with empty links, in no tree yet.
HeapChunk *makeBlock(Heap_Statics *st, uint64_t request) {
  uint64_t size = 0;
  chunkSizeOf(request < kBlockRequest ? kBlockRequest : request, &size);
  if (size < kMinChunk) size = kMinChunk;
  if (st->limit != 0 && st->hostBytes + size > st->limit) return nullptr;
  size_t got = size;
  // A block's chunks are cleared when handed out zero-filled: the block itself need not be.
  auto *block = static_cast<HeapChunk *>(Host_mallocUncleared(&got));
  if (block == nullptr) return nullptr;
  if (!growBlockTable(st)) {
    Host_free(block);
    return nullptr;
  }
  st->hostBytes += got;
  std::memset(block, 0, sizeof(HeapChunk));
  block->size = got;
  st->blocks[st->blockCount++] = HeapBlockEntry{block, got};
  return block;
}

// Gives a wholly free host block back; inTree says whether it is still in the address tree.
void returnBlock(Heap_Statics *st, HeapChunk *block, bool inTree) {
  uint64_t i = 0;
  while (i < st->blockCount && st->blocks[i].block != block) ++i;
  if (inTree) AddrTree::remove(st->addressTree, block);
  uint64_t size = block->size;
  if (i < st->blockCount) {
    size = st->blocks[i].size;
    std::memmove(&st->blocks[i], &st->blocks[i + 1], (st->blockCount - i - 1) * sizeof(HeapBlockEntry));
    --st->blockCount;
    shrinkBlockTable(st);
  }
  st->hostBytes -= size;
  Host_free(block);
}

// A host block that has become wholly free: kept as the reserve when the heap keeps one and has none, else
// given back. inTree says whether it is in the address tree already; it is in no size structure.
void retireBlock(Heap_Statics *st, HeapChunk *block, bool inTree) {
  if (st->keepReserve == 0 || st->reserve != nullptr) {
    returnBlock(st, block, inTree);
    return;
  }
  if (!inTree) AddrTree::insert(st->addressTree, block);
  sizeInsert(st, block);
  st->reserve = block;
}

// Smallest free chunk of at least `size` bytes (the exact size stops the search).
HeapChunk *searchSize(Heap_Statics *st, uint64_t size) {
  if (size < kListedBelow) {
    if (HeapChunk *listed = listSearch(st, size)) return listed;
  }
  HeapChunk *best = nullptr;
  HeapChunk *node = st->sizeTree;
  unsigned depth = 0;
  while (node != nullptr) {
    ++depth;
    if (node->size == size) {
      best = node;
      break;
    }
    if (node->size > size) {
      best = node;
      node = node->sizeLeft;
    } else {
      node = node->sizeRight;
    }
  }
  SizeTree::settle(st->sizeTree, best, depth);
  return best;
}

// Finds a free chunk for a small chunk size c, taking new host blocks as needed.
// A chunk of 16,384 bytes or more that exceeds c by less than the minimum chunk
// cannot be split, and taken whole it would pass for a large chunk, so a larger
// size is looked for instead.
HeapChunk *findChunk(Heap_Statics *st, uint64_t c) {
  uint64_t want = c;
  for (;;) {
    HeapChunk *found = searchSize(st, want);
    if (found == nullptr) {
      HeapChunk *block = makeBlock(st, kBlockRequest);
      if (block == nullptr) return nullptr;
      sizeInsert(st, block);
      AddrTree::insert(st->addressTree, block);
      continue;
    }
    if (want < kLargeChunk && found->size >= kLargeChunk && found->size - c < kMinChunk) {
      want += kMinChunk;
      continue;
    }
    return found;
  }
}

// Cuts chunk size c from a free chunk still in both trees; the chunk leaves the trees.
void takeChunk(Heap_Statics *st, HeapChunk *chunk, uint64_t c) {
  uint64_t s = chunk->size;
  if (s - c >= kMinChunk) {
    HeapChunk *rest = at(addr(chunk) + c);
    rest->size = s - c;
    AddrTree::replace(st->addressTree, chunk, rest);
    sizeRemove(st, chunk);
    chunk->size = c;
    if (rest->size == kBlockSize) {
      retireBlock(st, rest, true);
    } else {
      sizeInsert(st, rest);
    }
  } else {
    sizeRemove(st, chunk);
    AddrTree::remove(st->addressTree, chunk);
  }
}

struct Neighbours {
  HeapChunk *next = nullptr;  // free chunk beginning where the chunk ends
  HeapChunk *prev = nullptr;  // free chunk ending where the chunk begins
  // Without a next chunk, the search for it ended where the chunk itself belongs in the address tree: at
  // this node, on its left when the node lies above the chunk. Null when the tree has changed since.
  HeapChunk *leaf = nullptr;
};

Neighbours findNeighbours(Heap_Statics *st, HeapChunk *chunk) {
  Neighbours n;
  uintptr_t end = endOf(chunk);
  HeapChunk *below = nullptr;
  HeapChunk *node = st->addressTree;
  HeapChunk *reached = nullptr;
  unsigned depth = 0;
  // The direction taken at each node is as good as random, so it is chosen without a branch (both links
  // lie in one chunk, mostly one cache line); only finding the next chunk, once a walk, leaves the loop.
  while (node != nullptr) {
    ++depth;
    reached = node;
    uintptr_t a = addr(node);
    if (a == end) [[unlikely]] {
      n.next = node;
      break;
    }
    HeapChunk *left = node->addrLeft;
    HeapChunk *right = node->addrRight;
    bool goRight = a < end;
    below = goRight ? node : below;
    node = goRight ? right : left;
  }
  // The previous chunk can only be the in-order predecessor of the point `end`: the last node the search
  // left to its right, or, when the search found the next chunk and that has a left subtree, the subtree's
  // largest node.
  HeapChunk *candidate = below;
  unsigned prevDepth = 0;
  if (n.next != nullptr && n.next->addrLeft != nullptr) {
    candidate = n.next->addrLeft;
    while (candidate->addrRight != nullptr) {
      candidate = candidate->addrRight;
      ++prevDepth;
    }
  }
  if (candidate != nullptr && endOf(candidate) == addr(chunk)) n.prev = candidate;
  // No free chunk lies inside the used chunk, so the search for its end took the path a search for its
  // start would take.
  if (n.next == nullptr) n.leaf = reached;
  if (depth + prevDepth > kSplayDepth) {
    AddrTree::settle(st->addressTree, reached, depth + prevDepth);
    n.leaf = nullptr;
  }
  return n;
}

// Files a released small chunk, joining it with its free neighbours.
void fileFreeChunk(Heap_Statics *st, HeapChunk *chunk) {
  Neighbours n = findNeighbours(st, chunk);
  if (n.prev != nullptr) {
    sizeRemove(st, n.prev);
    n.prev->size += chunk->size;
    if (n.next != nullptr) {
      n.prev->size += n.next->size;
      sizeRemove(st, n.next);
      AddrTree::remove(st->addressTree, n.next);
    }
    if (n.prev->size == kBlockSize) {
      retireBlock(st, n.prev, true);
    } else {
      sizeInsert(st, n.prev);
    }
    return;
  }
  if (n.next != nullptr) {
    // The chunk takes its next neighbour's place in the address tree: nothing free lies between them.
    sizeRemove(st, n.next);
    AddrTree::replace(st->addressTree, n.next, chunk);
    chunk->size += n.next->size;
    if (chunk->size == kBlockSize) {
      retireBlock(st, chunk, true);
    } else {
      sizeInsert(st, chunk);
    }
    return;
  }
  if (chunk->size == kBlockSize) {
    retireBlock(st, chunk, false);
    return;
  }
  sizeInsert(st, chunk);
  if (n.leaf != nullptr) {
    AddrTree::attach(st->addressTree, n.leaf, chunk);
  } else {
    AddrTree::insert(st->addressTree, chunk);
  }
}

// Splits the tail of a chunk that is in no tree off as a free chunk, without coalescing.
void splitOffTail(Heap_Statics *st, HeapChunk *chunk, uint64_t c) {
  if (chunk->size - c < kMinChunk) return;
  HeapChunk *rest = at(addr(chunk) + c);
  rest->size = chunk->size - c;
  chunk->size = c;
  sizeInsert(st, rest);
  AddrTree::insert(st->addressTree, rest);
}

void *allocateLocked(Heap_Statics *st, uint64_t c) {
  if (c >= kLargeChunk) {
    if (st->limit != 0 && st->hostBytes + c > st->limit) return nullptr;
    size_t got = c;
    auto *chunk = static_cast<HeapChunk *>(Host_malloc(&got));
    if (chunk == nullptr) return nullptr;
    st->hostBytes += got;
    chunk->size = got;
    countAllocated(st, chunk);
    return payloadOf(chunk);
  }
  if (c < kMinChunk) c = kMinChunk;
  HeapChunk *chunk = findChunk(st, c);
  if (chunk == nullptr) return nullptr;
  takeChunk(st, chunk, c);
  countAllocated(st, chunk);
  return payloadOf(chunk);
}

void releaseLocked(Heap_Statics *st, HeapChunk *chunk) {
  if (chunk->size >= kLargeChunk) {
    st->hostBytes -= chunk->size;
    Host_free(chunk);
  } else {
    fileFreeChunk(st, chunk);
  }
}

// Small-to-small resize; returns the new chunk or nullptr with the old one untouched.
HeapChunk *resizeSmall(Heap_Statics *st, HeapChunk *chunk, uint64_t o, uint64_t c) {
  if (c < kMinChunk) c = kMinChunk;
  Neighbours n = findNeighbours(st, chunk);
  uint64_t avail = o + (n.next ? n.next->size : 0) + (n.prev ? n.prev->size : 0);
  uint64_t keep = (o < c ? o : c) - kHeader;
  if (avail >= c && (avail - c >= kMinChunk || avail < kLargeChunk)) {
    if (n.next != nullptr) {
      sizeRemove(st, n.next);
      AddrTree::remove(st->addressTree, n.next);
    }
    if (n.prev != nullptr) {
      sizeRemove(st, n.prev);
      AddrTree::remove(st->addressTree, n.prev);
    }
    HeapChunk *region = n.prev != nullptr ? n.prev : chunk;
    if (region != chunk) std::memmove(payloadOf(region), payloadOf(chunk), keep);
    region->size = avail;
    splitOffTail(st, region, c);
    return region;
  }
  HeapChunk *found = findChunk(st, c);
  if (found == nullptr) return nullptr;
  sizeRemove(st, found);
  AddrTree::remove(st->addressTree, found);
  std::memcpy(payloadOf(found), payloadOf(chunk), keep);
  fileFreeChunk(st, chunk);
  splitOffTail(st, found, c);
  return found;
}

// Checks a tree's links, order and membership count; returns the number of nodes or -1.
template <class L>
long checkTree(HeapChunk *root) {
  if (root == nullptr) return 0;
  if (L::parent(root) != nullptr) return -1;
  long count = 0;
  HeapChunk *prev = nullptr;
  for (HeapChunk *c = Splay<L>::first(root); c != nullptr; c = Splay<L>::successor(c)) {
    if (L::left(c) != nullptr && L::parent(L::left(c)) != c) return -1;
    if (L::right(c) != nullptr && L::parent(L::right(c)) != c) return -1;
    if (prev != nullptr && !L::less(prev, c)) return -1;
    prev = c;
    ++count;
  }
  return count;
}

}  // namespace

// The error-checking kind finds a thread taking the lock twice, at a cost on every call: checked builds
// (sanitizers, or assertions on) use it. Release builds use the kind that spins a while before it sleeps,
// since the heap never calls out while holding its lock and its holds are short: a thread that waits
// spares itself and the holder a sleep and a wake-up.
#if defined(QZ_SANITIZE_BUILD) || defined(QZ_TSAN_BUILD) || !defined(NDEBUG)
constexpr int kMutexKind = PTHREAD_MUTEX_ERRORCHECK;
#else
constexpr int kMutexKind = PTHREAD_MUTEX_ADAPTIVE_NP;
#endif

bool initialise(Heap_Statics *st, size_t size) {
  pthread_mutexattr_t attr;
  int err = pthread_mutexattr_init(&attr);
  if (err == 0) err = pthread_mutexattr_settype(&attr, kMutexKind);
  if (err == 0) err = pthread_mutex_init(&st->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (err != 0) fatalMutex("initialise", err);
  st->initialised = 1;
  st->failState = 0;
  StateLock lock(st);
  HeapChunk *block = makeBlock(st, size < kBlockRequest ? kBlockRequest : size);
  if (block == nullptr) {
    noteFailure(st);
    return false;
  }
  st->sizeTree = st->addressTree = st->base = block;
  return true;
}

void finalise(Heap_Statics *st) {
  int err = pthread_mutex_destroy(&st->mutex);
  if (err != 0) fatalMutex("destroy", err);
}

namespace {

// A large chunk is host memory of its own, zero-filled when asked. The host is asked outside the lock,
// which other threads need meanwhile, with the bytes held against the limit until it answers.
void *allocateLarge(Heap_Statics *st, uint64_t c, bool zeroed) {
  {
    StateLock lock(st);
    if (st->limit != 0 && st->hostBytes + c > st->limit) {
      noteFailure(st);
      return nullptr;
    }
    st->hostBytes += c;
  }
  size_t got = c;
  auto *chunk = static_cast<HeapChunk *>(zeroed ? Host_malloc(&got) : Host_mallocUncleared(&got));
  StateLock lock(st);
  if (chunk == nullptr) {
    st->hostBytes -= c;
    noteFailure(st);
    return nullptr;
  }
  st->hostBytes += got - c;
  chunk->size = got;
  countAllocated(st, chunk);
  return payloadOf(chunk);
}

void registerCache(Heap_Statics *st, ThreadCache *cache) {
  cache->heap = st;
  cache->previous = nullptr;
  cache->next = st->caches;
  if (st->caches != nullptr) st->caches->previous = cache;
  st->caches = cache;
}

void unregisterCache(Heap_Statics *st, ThreadCache *cache) {
  if (cache->heap != st) return;
  if (cache->previous != nullptr) {
    cache->previous->next = cache->next;
  } else {
    st->caches = cache->next;
  }
  if (cache->next != nullptr) cache->next->previous = cache->previous;
  cache->heap = nullptr;
  cache->previous = cache->next = nullptr;
}

// Files every chunk of a list linked through sizeParent; called with the mutex held.
void releaseList(Heap_Statics *st, HeapChunk *list) {
  while (list != nullptr) {
    HeapChunk *next = list->sizeParent;
    st->allocatedBytes -= list->size;
    fileFreeChunk(st, list);
    list = next;
  }
}

}  // namespace

void *allocate(Heap_Statics *st, size_t size) {
  if (size == 0) return nullptr;
  uint64_t c;
  if (chunkSizeOf(size, &c) && c >= kLargeChunk) return allocateLarge(st, c, true);
  StateLock lock(st);
  void *p = chunkSizeOf(size, &c) ? allocateLocked(st, c) : nullptr;
  if (p == nullptr) noteFailure(st);
  return p;
}

unsigned takeBatch(Heap_Statics *st, ThreadCache *cache, uint64_t c, unsigned n, HeapChunk **out) {
  StateLock lock(st);
  if (cache != nullptr && cache->heap == nullptr) registerCache(st, cache);
  // One run carved into n chunks costs one search of the trees; when the run cannot be had, one chunk.
  void *p = n > 1 ? allocateLocked(st, c * n) : nullptr;
  if (p == nullptr) {
    n = 1;
    p = allocateLocked(st, c);
  }
  if (p == nullptr) return 0;
  HeapChunk *run = chunkOf(p);
  uint64_t total = run->size;
  for (unsigned i = 0; i < n; ++i) {
    HeapChunk *chunk = at(addr(run) + i * c);
    chunk->size = i + 1 < n ? c : total - (n - 1) * c;  // the last one keeps what the run had over
    out[i] = chunk;
  }
  return n;
}

void giveBatch(Heap_Statics *st, HeapChunk *list, ThreadCache *leaving) {
  StateLock lock(st);
  releaseList(st, list);
  if (leaving != nullptr) unregisterCache(st, leaving);
}

uint64_t liveBytes(Heap_Statics *st) {
  StateLock lock(st);
  uint64_t held = 0;
  for (ThreadCache *c = st->caches; c != nullptr; c = c->next) held += c->held.load(std::memory_order_relaxed);
  return st->allocatedBytes - held;
}

void noteFailureLocked(Heap_Statics *st) {
  StateLock lock(st);
  noteFailure(st);
}

void *allocateZeroed(Heap_Statics *st, size_t count, size_t size) {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total) || total == 0) {
    StateLock lock(st);
    noteFailure(st);
    return nullptr;
  }
  // A large chunk is fresh host memory, which the host hands out zero-filled already; a chunk of a block
  // may have been used before, and a block is not cleared when it is taken.
  uint64_t c;
  if (chunkSizeOf(total, &c) && c >= kLargeChunk) return allocateLarge(st, c, true);
  void *p = allocate(st, total);
  if (p != nullptr) std::memset(p, 0, total);
  return p;
}

void release(Heap_Statics *st, void *pointer) {
  if (pointer == nullptr) return;
  HeapChunk *chunk = chunkOf(pointer);
  if (chunk->size >= kLargeChunk) {
    // The host takes its memory back outside the lock.
    {
      StateLock lock(st);
      st->allocatedBytes -= chunk->size;
      st->hostBytes -= chunk->size;
    }
    Host_free(chunk);
    return;
  }
  StateLock lock(st);
  st->allocatedBytes -= chunk->size;
  releaseLocked(st, chunk);
}

void *resize(Heap_Statics *st, void *pointer, size_t size) {
  if (pointer == nullptr) return allocate(st, size);
  HeapChunk *chunk = chunkOf(pointer);
  StateLock lock(st);
  uint64_t o = chunk->size;
  st->allocatedBytes -= o;
  if (size == 0) {
    releaseLocked(st, chunk);
    return nullptr;
  }
  uint64_t c;
  HeapChunk *result = nullptr;
  if (!chunkSizeOf(size, &c)) {
    result = nullptr;
  } else if (c >= kLargeChunk && o >= kLargeChunk) {
    // Growing takes more from the host, so the limit applies as for a new large chunk.
    bool allowed = c <= o || st->limit == 0 || st->hostBytes + (c - o) <= st->limit;
    auto *grown = allowed ? static_cast<HeapChunk *>(Host_realloc(chunk, c)) : nullptr;
    if (grown != nullptr) {
      st->hostBytes = st->hostBytes + c - o;
      if (c > o) std::memset(reinterpret_cast<char *>(grown) + o, 0, c - o);
      grown->size = c;
      result = grown;
    }
  } else if (c >= kLargeChunk) {
    if (st->limit == 0 || st->hostBytes + c <= st->limit) {
      size_t got = c;
      auto *large = static_cast<HeapChunk *>(Host_malloc(&got));
      if (large != nullptr) {
        std::memcpy(large, chunk, o);
        large->size = got;
        st->hostBytes += got;
        fileFreeChunk(st, chunk);
        result = large;
      }
    }
  } else if (o >= kLargeChunk) {
    uint64_t small = c < kMinChunk ? kMinChunk : c;
    HeapChunk *found = findChunk(st, small);
    if (found != nullptr) {
      takeChunk(st, found, small);
      std::memcpy(payloadOf(found), pointer, size);
      st->hostBytes -= o;
      Host_free(chunk);
      result = found;
    }
  } else {
    result = resizeSmall(st, chunk, o, c);
  }
  if (result == nullptr) {
    noteFailure(st);
    countAllocated(st, chunk);
    return nullptr;
  }
  countAllocated(st, result);
  return payloadOf(result);
}

uint64_t freeSpace(Heap_Statics *st, int kind) {
  StateLock lock(st);
  uint64_t hostAmount = 0;
  bool known = Host_freeSpace(kind == 0x10000 ? 0x10000 : 0x10001, &hostAmount) != 0;
  uint64_t hostPart = known ? hostAmount : kUnknownSpace;
  uint64_t limitPart = st->limit != 0 ? st->limit - st->hostBytes : kUnknownSpace;
  uint64_t m = hostPart < limitPart ? hostPart : limitPart;
  if (m == kUnknownSpace) return kUnknownSpace;
  return st->hostBytes - st->allocatedBytes + m;
}

uint32_t freeInfo(Heap_Statics *st, uint32_t *medianOut) {
  StateLock lock(st);
  if (medianOut != nullptr) *medianOut = 0;
  uint32_t count = 0;
  forEachBySize(st, [&](HeapChunk *) { return ++count, true; });
  if (medianOut == nullptr || count == 0) return count;
  uint32_t index = (count - 1) / 2;
  uint32_t i = 0;
  forEachBySize(st, [&](HeapChunk *c) {
    if (i++ < index) return true;
    *medianOut = static_cast<uint32_t>(c->size);
    return false;
  });
  return count;
}

long stats(Heap_Statics *st, Heap_Stats *record) {
  StateLock lock(st);
  *record = Heap_Stats{};
  for (uint64_t b = 0; b < st->blockCount; ++b) {
    uintptr_t pos = addr(st->blocks[b].block);
    uintptr_t end = pos + st->blocks[b].size;
    // First free chunk at or after the block start.
    HeapChunk *freeChunk = nullptr;
    for (HeapChunk *n = st->addressTree; n != nullptr;) {
      if (addr(n) >= pos) {
        freeChunk = n;
        n = n->addrLeft;
      } else {
        n = n->addrRight;
      }
    }
    while (pos < end) {
      if (freeChunk != nullptr && addr(freeChunk) == pos) {
        record->totalFree += static_cast<uint32_t>(freeChunk->size);
        ++record->freeCount;
        if (freeChunk->size > record->biggestFree) record->biggestFree = freeChunk->size;
        pos = endOf(freeChunk);
        freeChunk = AddrTree::successor(freeChunk);
        continue;
      }
      uintptr_t stretchEnd = (freeChunk != nullptr && addr(freeChunk) < end) ? addr(freeChunk) : end;
      uint64_t size = at(pos)->size;
      if (size == 0 || size % 8 != 0 || pos + size > stretchEnd) {
        pos = stretchEnd;  // an unreadable size word ends the walk of this stretch
        continue;
      }
      record->totalAllocated += static_cast<uint32_t>(size);
      ++record->allocatedCount;
      pos += size;
    }
  }
  return 0;
}

int dumpSummary(Heap_Statics *st) {
  Heap_Stats s;
  int result = static_cast<int>(stats(st, &s));
  struct Line {
    const char *format;
    uint64_t value;
  };
  const Line lines[] = {
      {"Heap size        = %8d [0x%08x]\n", st->rawSize},      {"Biggest free     = %8d [0x%08x]\n", s.biggestFree},
      {"Total free       = %8d [0x%08x]\n", s.totalFree},      {"Blocks free      = %8d [0x%08x]\n", s.freeCount},
      {"Total allocated  = %8d [0x%08x]\n", s.totalAllocated}, {"Blocks allocated = %8d [0x%08x]\n", s.allocatedCount},
  };
  for (const char *head : {"\n", "Heap Summary\n", "============\n"}) {
    if (st->printf == nullptr) return result;
    result = st->printf("%s", head);
  }
  for (const Line &line : lines) {
    if (st->printf == nullptr) return result;
    int v = static_cast<int>(line.value);
    result = st->printf(line.format, v, static_cast<unsigned>(v));
  }
  return result;
}

uintptr_t currentTop(Heap_Statics *st) {
  uintptr_t limitTop = addr(st->base) + st->hostBytes;
  HeapChunk *highest = AddrTree::last(st->addressTree);
  if (highest != nullptr && endOf(highest) == limitTop) return addr(highest);
  return limitTop;
}

int hasAllocFailed(Heap_Statics *st) {
  StateLock lock(st);
  if (st->failState == 1) {
    st->failState = 2;
    return 1;
  }
  return 0;
}

int validate(Heap_Statics *st) {
  StateLock lock(st);
  long sizeCount = checkTree<SizeLinks>(st->sizeTree);
  for (HeapChunk *c = SizeTree::first(st->sizeTree); sizeCount >= 0 && c != nullptr; c = SizeTree::successor(c))
    if (c->size < kListedBelow) sizeCount = -1;
  // Each list: its chunks have its size, links both ways (but for the head's back link, which is never read),
  // and its bit says whether it holds any.
  for (size_t i = 0; sizeCount >= 0 && i < sizeof(st->sizeLists) / sizeof(st->sizeLists[0]); ++i) {
    bool marked = (st->sizeListMap[i >> 6] >> (i & 63)) & 1;
    if (marked != (st->sizeLists[i] != nullptr)) sizeCount = -1;
    HeapChunk *prev = nullptr;
    for (HeapChunk *c = st->sizeLists[i]; sizeCount >= 0 && c != nullptr; c = c->sizeRight) {
      if (listOf(c->size) != i || c->size >= kListedBelow || (prev != nullptr && c->sizeLeft != prev)) sizeCount = -1;
      prev = c;
      ++sizeCount;
    }
  }
  long addrCount = checkTree<AddrLinks>(st->addressTree);
  if (sizeCount < 0) return 1;
  if (addrCount < 0) return 2;
  if (sizeCount != addrCount) return 3;
  HeapChunk *prev = nullptr;
  for (HeapChunk *c = AddrTree::first(st->addressTree); c != nullptr; c = AddrTree::successor(c)) {
    if (c->size < kMinChunk || c->size % 8 != 0) return 4;
    bool inBlock = false;
    for (uint64_t b = 0; b < st->blockCount && !inBlock; ++b) {
      uintptr_t start = addr(st->blocks[b].block);
      inBlock = addr(c) >= start && endOf(c) <= start + st->blocks[b].size;
    }
    if (!inBlock) return 5;
    if (prev != nullptr && endOf(prev) == addr(c)) return 6;  // two free chunks adjoin
    prev = c;
  }
  return 0;
}

}  // namespace heap

// ---------------------------------------------------------------------------
// The process heap.

namespace {

Heap_Statics globalHeapStatics;
std::atomic<bool> globalReady{false};
pthread_mutex_t globalInitLock = PTHREAD_MUTEX_INITIALIZER;

// Initialises the process heap once, even when threads race to the first
// allocation; false when its first block could not be made.
bool ensureGlobal(size_t size = heap::kBlockRequest) {
  if (globalReady.load(std::memory_order_acquire)) return true;
  pthread_mutex_lock(&globalInitLock);
  bool made = true;
  if (!globalReady.load(std::memory_order_relaxed)) {
    globalHeapStatics.keepReserve = 1;
    made = heap::initialise(&globalHeapStatics, size);
    globalReady.store(true, std::memory_order_release);
  }
  pthread_mutex_unlock(&globalInitLock);
  return made;
}

Heap_Statics *global() {
  ensureGlobal();
  return &globalHeapStatics;
}

// Each thread's cache of the process heap: made on its first request, given back when the thread ends (the
// key's destructor), after which the thread's requests go to the heap directly. The pointer alone lives in
// the thread's static storage, so that reaching it costs no call.
heap::ThreadCache *const kRetiredCache = reinterpret_cast<heap::ThreadCache *>(uintptr_t{1});
thread_local heap::ThreadCache *threadCacheSlot [[gnu::tls_model("initial-exec")]] = nullptr;
pthread_key_t cacheKey;
pthread_once_t cacheKeyOnce = PTHREAD_ONCE_INIT;
bool cacheKeyMade = false;

void threadEnded(void *value) {
  auto *cache = static_cast<heap::ThreadCache *>(value);
  heap::drainCache(&globalHeapStatics, cache);
  threadCacheSlot = kRetiredCache;
  cache->~ThreadCache();
  Host_free(cache);
}

heap::ThreadCache *makeThreadCache() {
  pthread_once(&cacheKeyOnce, [] { cacheKeyMade = pthread_key_create(&cacheKey, threadEnded) == 0; });
  if (!cacheKeyMade) {
    threadCacheSlot = kRetiredCache;
    return nullptr;
  }
  size_t bytes = sizeof(heap::ThreadCache);
  void *room = Host_malloc(&bytes);
  if (room == nullptr) return nullptr;  // asked again on the next request
  auto *cache = new (room) heap::ThreadCache();
  if (pthread_setspecific(cacheKey, cache) != 0) {
    cache->~ThreadCache();
    Host_free(cache);
    threadCacheSlot = kRetiredCache;
    return nullptr;
  }
  threadCacheSlot = cache;
  return cache;
}

inline heap::ThreadCache *threadCache() {
  heap::ThreadCache *cache = threadCacheSlot;
  if (cache != nullptr) [[likely]]
    return cache != kRetiredCache ? cache : nullptr;
  return makeThreadCache();
}

}  // namespace

void *Heap_malloc(size_t size) {
  Heap_Statics *st = global();
  return heap::cachedAllocate(st, threadCache(), size);
}
void *Heap_calloc(size_t count, size_t size) {
  Heap_Statics *st = global();
  return heap::cachedAllocateZeroed(st, threadCache(), count, size);
}
void *Heap_realloc(void *pointer, size_t size) {
  Heap_Statics *st = global();
  return heap::cachedResize(st, threadCache(), pointer, size);
}
void Heap_free(void *pointer) {
  if (pointer != nullptr) heap::cachedRelease(global(), threadCache(), pointer);
}

void Heap_releaseThreadCache(void) {
  heap::ThreadCache *cache = threadCacheSlot;
  if (cache != nullptr && cache != kRetiredCache && globalReady.load(std::memory_order_acquire))
    heap::drainCache(&globalHeapStatics, cache);
}

int Heap_initialise(size_t size) {
  if (globalReady.load(std::memory_order_acquire)) return globalHeapStatics.base != nullptr ? 1 : 0;
  return ensureGlobal(size) ? 1 : 0;
}

int Heap_finalise(void) {
  Heap_releaseThreadCache();
  pthread_mutex_lock(&globalInitLock);
  if (globalReady.load(std::memory_order_relaxed)) heap::finalise(&globalHeapStatics);
  pthread_mutex_unlock(&globalInitLock);
  Host_releaseIdle();
  return 0;
}

void Heap_coldInitialise(void) {
  // The chunks of the calling thread's cache belong to the heap about to be forgotten.
  if (heap::ThreadCache *cache = threadCacheSlot; cache != nullptr && cache != kRetiredCache) {
    std::memset(cache->lists, 0, sizeof(cache->lists));
    std::memset(cache->counts, 0, sizeof(cache->counts));
    cache->held.store(0, std::memory_order_relaxed);
    cache->heap = nullptr;
    cache->previous = cache->next = nullptr;
  }
  pthread_mutex_lock(&globalInitLock);
  uint32_t rawSize = globalHeapStatics.rawSize;
  std::memset(static_cast<void *>(&globalHeapStatics), 0, sizeof(globalHeapStatics));
  globalHeapStatics.rawSize = rawSize;
  globalReady.store(false, std::memory_order_release);
  pthread_mutex_unlock(&globalInitLock);
}

int Heap_isExpandingHeap(void) { return 1; }
void *Heap_getBase(void) { return global()->base; }
size_t Heap_getBlockSize(const void *pointer) { return heap::chunkOf(pointer)->size; }

void Heap_setLimit(uint64_t bytes) {
  Heap_Statics *st = global();
  heap::lockState(st);
  st->limit = bytes;
  heap::unlockState(st);
}

void Heap_setRawSize(uint32_t size, uint32_t *out) {
  globalHeapStatics.rawSize = size;
  if (out != nullptr) *out = size;
}

uint32_t Heap_getRawSize(void) { return globalHeapStatics.rawSize; }
int Heap_hasAllocFailed(void) { return heap::hasAllocFailed(global()); }
uint32_t Heap_getFailState(void) {
  Heap_Statics *st = global();
  heap::lockState(st);
  uint32_t v = st->failState;
  heap::unlockState(st);
  return v;
}

void Heap_setFailState(uint32_t state) {
  Heap_Statics *st = global();
  heap::lockState(st);
  st->failState = state;
  heap::unlockState(st);
}
void Heap_setPrintf(Heap_PrintfFn function) { globalHeapStatics.printf = function; }
void Heap_Statics_setPrintf(Heap_Statics *state, Heap_PrintfFn function) { state->printf = function; }
size_t Heap_Statics_sizeOf(void) { return sizeof(Heap_Statics); }

uint64_t Heap_getAllocCount(void) { return heap::liveBytes(global()); }

uint64_t Heap_getPeakAlloc(void) {
  Heap_Statics *st = global();
  heap::lockState(st);
  uint64_t v = st->peakAllocatedBytes;
  heap::unlockState(st);
  return v;
}

void Heap_resetPeakAlloc(void) {
  Heap_Statics *st = global();
  heap::lockState(st);
  st->peakAllocatedBytes = st->allocatedBytes;
  heap::unlockState(st);
}

uint64_t Heap_getPeakUsage(void) {
  Heap_Statics *st = global();
  heap::lockState(st);
  uint64_t v = st->topAddress - reinterpret_cast<uintptr_t>(st->base);
  heap::unlockState(st);
  return v;
}

uint64_t Heap_getCurrentUsage(void) {
  Heap_Statics *st = global();
  heap::lockState(st);
  uint64_t v = heap::currentTop(st) - reinterpret_cast<uintptr_t>(st->base);
  heap::unlockState(st);
  return v;
}

void Heap_resetPeakUsage(void) {
  Heap_Statics *st = global();
  heap::lockState(st);
  st->topAddress = heap::currentTop(st);
  heap::unlockState(st);
}

uint64_t Heap_getFreeSpace(int kind) { return heap::freeSpace(global(), kind); }
uint32_t Heap_getFreeInfo(uint32_t *medianOut) { return heap::freeInfo(global(), medianOut); }
long Heap_getStats(Heap_Stats *record) { return heap::stats(global(), record); }
int Heap_dumpSummary(void) { return heap::dumpSummary(global()); }

