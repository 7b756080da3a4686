// Engine heap: chunk sizes, block return, coalescing, resize, limits, statistics and threads.
#include "pal/heap.h"
#include "heap_internal.h"
#include "pal/growth.h"
#include "pal/inline_buffer.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using heap::kBlockSize;

// A private heap, so that figures are exact whatever the rest of the process allocates.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void *>(&st_), 0, sizeof(st_));
    ASSERT_TRUE(heap::initialise(&st_, 0));
  }
  void TearDown() override {
    EXPECT_EQ(heap::validate(&st_), 0);
    heap::finalise(&st_);
    // Blocks still held are the test's own leftovers; give them back.
    for (uint64_t i = 0; i < st_.blockCount; ++i) Host_free(st_.blocks[i].block);
    Host_free(st_.blocks);
  }
  void *alloc(size_t n) { return heap::allocate(&st_, n); }
  void release(void *p) { heap::release(&st_, p); }
  void *resize(void *p, size_t n) { return heap::resize(&st_, p, n); }
  static uint64_t chunkSize(void *p) { return heap::chunkOf(p)->size; }

  Heap_Statics st_;
};

TEST_F(HeapTest, ChunkSizesFollowTheRounding) {
  struct Case {
    size_t request;
    uint64_t chunk;
    bool fromBlock;
  };
  const Case cases[] = {{1, 56, true},        {48, 56, true},        {49, 64, true},
                        {16368, 16376, true}, {16376, 16384, false}, {100000, 100008, false}};
  void *keep = alloc(8);  // keeps the first block in use
  for (const Case &c : cases) {
    uint64_t hostBefore = st_.hostBytes;
    void *p = alloc(c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(chunkSize(p), c.chunk) << c.request;
    EXPECT_EQ(st_.hostBytes, hostBefore + (c.fromBlock ? 0 : c.chunk)) << c.request;
    if (!c.fromBlock) {
      const auto *bytes = static_cast<const unsigned char *>(p);
      EXPECT_TRUE(std::all_of(bytes, bytes + c.request, [](unsigned char b) { return b == 0; }));
    }
    release(p);
    EXPECT_EQ(st_.hostBytes, hostBefore) << c.request;
  }
  release(keep);
}

TEST_F(HeapTest, ZeroSizedRequestsGiveNullWithoutFailure) {
  EXPECT_EQ(alloc(0), nullptr);
  EXPECT_EQ(st_.failState, 0u);
  EXPECT_EQ(heap::allocateZeroed(&st_, 0, 8), nullptr);
  EXPECT_EQ(st_.failState, 1u);
}

TEST_F(HeapTest, FirstBlockIsReturnedWhenItsChunksAreFreed) {
  EXPECT_EQ(st_.hostBytes, kBlockSize);
  EXPECT_EQ(st_.blockCount, 1u);
  std::vector<void *> ps;
  for (int i = 0; i < 100; ++i) ps.push_back(alloc(100 + i));
  EXPECT_EQ(st_.hostBytes, kBlockSize);
  for (void *p : ps) release(p);
  EXPECT_EQ(st_.hostBytes, 0u);
  EXPECT_EQ(st_.blockCount, 0u);
  EXPECT_EQ(st_.sizeTree, nullptr);
  EXPECT_EQ(st_.allocatedBytes, 0u);
  // A lone chunk now takes a fresh block and gives it back.
  void *p = alloc(10);
  EXPECT_EQ(st_.hostBytes, kBlockSize);
  release(p);
  EXPECT_EQ(st_.hostBytes, 0u);
}

TEST_F(HeapTest, NeighboursCoalesceInAnyReleaseOrder) {
  const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  void *keep = alloc(64);  // keeps the block alive
  for (const auto &order : orders) {
    void *p[3] = {alloc(100), alloc(200), alloc(300)};
    ASSERT_EQ(reinterpret_cast<char *>(p[1]), reinterpret_cast<char *>(p[0]) + chunkSize(p[0]));
    void *guard = alloc(64);  // the chunk after the three stays in use
    uint32_t before = heap::freeInfo(&st_, nullptr);
    for (int i : order) {
      release(p[i]);
      ASSERT_EQ(heap::validate(&st_), 0);
    }
    // The three chunks became one free chunk, adjoining nothing free.
    EXPECT_EQ(heap::freeInfo(&st_, nullptr), before + 1);
    release(guard);
  }
  release(keep);
  EXPECT_EQ(st_.hostBytes, 0u);
}

TEST_F(HeapTest, LargeFreeChunkWithSmallExcessIsNeverTakenWhole) {
  // Two neighbours freed together leave a free chunk of 16,392 bytes in the block.
  void *a = alloc(8);
  void *x = alloc(8192);
  void *y = alloc(8184);
  void *b = alloc(8);
  release(x);
  release(y);
  ASSERT_EQ(heap::validate(&st_), 0);
  // A chunk of 16,368 would leave only 24 bytes of it: taken whole it would pass
  // for a large chunk, so the request is served from a chunk at least 56 larger.
  void *p = alloc(16360);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(chunkSize(p), 16368u);
  EXPECT_NE(p, x);
  release(p);
  release(a);
  release(b);
  EXPECT_EQ(st_.hostBytes, 0u);
}

TEST_F(HeapTest, ReallocGrowsInPlaceIntoTheFollowingFreeChunk) {
  void *p = alloc(100);
  void *next = alloc(400);
  void *guard = alloc(32);
  std::memset(p, 0x5A, 100);
  release(next);
  void *q = resize(p, 300);
  EXPECT_EQ(q, p);
  const auto *bytes = static_cast<const unsigned char *>(q);
  EXPECT_TRUE(std::all_of(bytes, bytes + 100, [](unsigned char b) { return b == 0x5A; }));
  release(q);
  release(guard);
}

TEST_F(HeapTest, ReallocGrowsDownIntoThePrecedingFreeChunk) {
  void *prev = alloc(400);
  void *p = alloc(100);
  void *guard = alloc(32);
  for (int i = 0; i < 100; ++i) static_cast<unsigned char *>(p)[i] = static_cast<unsigned char>(i);
  release(prev);
  void *q = resize(p, 300);
  EXPECT_EQ(q, prev);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char *>(q)[i], i);
  release(q);
  release(guard);
}

TEST_F(HeapTest, ReallocEdgeCases) {
  EXPECT_EQ(resize(nullptr, 0), nullptr);
  void *p = resize(nullptr, 40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(chunkSize(p), 56u);
  EXPECT_EQ(resize(p, 0), nullptr);
  EXPECT_EQ(st_.allocatedBytes, 0u);
  EXPECT_EQ(st_.hostBytes, 0u);
}

TEST_F(HeapTest, ReallocAcrossTheLargeThreshold) {
  void *guard = alloc(16);
  auto *p = static_cast<unsigned char *>(alloc(1000));
  for (int i = 0; i < 1000; ++i) p[i] = static_cast<unsigned char>(i * 7);
  auto *large = static_cast<unsigned char *>(resize(p, 50000));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(chunkSize(large), 50008u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(large[i], static_cast<unsigned char>(i * 7));
  auto *larger = static_cast<unsigned char *>(resize(large, 90000));
  ASSERT_NE(larger, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(larger[i], static_cast<unsigned char>(i * 7));
  EXPECT_EQ(larger[60000], 0);  // the grown part of a large chunk is cleared
  auto *small = static_cast<unsigned char *>(resize(larger, 500));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(chunkSize(small), 512u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(small[i], static_cast<unsigned char>(i * 7));
  EXPECT_EQ(st_.hostBytes, kBlockSize);
  release(small);
  release(guard);
  EXPECT_EQ(st_.allocatedBytes, 0u);
}

TEST_F(HeapTest, LimitFailsRequestsNeedingHostMemory) {
  void *keep = alloc(100);
  st_.limit = st_.hostBytes + 100;
  std::vector<void *> ps;
  void *p;
  while ((p = alloc(10000)) != nullptr) ps.push_back(p);  // fills the one block
  EXPECT_EQ(st_.failState, 1u);
  EXPECT_EQ(heap::hasAllocFailed(&st_), 1);
  EXPECT_EQ(heap::hasAllocFailed(&st_), 0);
  EXPECT_EQ(st_.failState, 2u);
  EXPECT_EQ(alloc(20000), nullptr);  // a large chunk over the limit
  // A failed resize keeps the old block and its contents.
  std::memset(ps[0], 0x33, 10000);
  EXPECT_EQ(resize(ps[0], 200000), nullptr);
  EXPECT_EQ(static_cast<unsigned char *>(ps[0])[9999], 0x33);
  for (void *q : ps) release(q);
  release(keep);
  EXPECT_EQ(st_.allocatedBytes, 0u);
}

// Every road to host memory stops at the limit: a new large chunk, a large chunk grown in place by the host,
// and a small chunk moved out to a large one; shrinking needs nothing more and still works.
TEST_F(HeapTest, LimitHoldsForEveryRequestOfHostMemory) {
  st_.limit = 576 * 1024;
  void *large = alloc(20000);
  ASSERT_NE(large, nullptr);
  std::memset(large, 0x5A, 20000);
  void *small = alloc(1000);
  ASSERT_NE(small, nullptr);
  struct Case {
    const char *what;
    void **block;
    size_t size;
  };
  const Case cases[] = {
      {"a new large chunk", nullptr, 100 * 1000},
      {"a large chunk grown", &large, size_t{50} << 20},
      {"a small chunk moved to a large one", &small, size_t{50} << 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    st_.failState = 0;
    void *before = c.block != nullptr ? *c.block : nullptr;
    void *p = c.block != nullptr ? resize(*c.block, c.size) : alloc(c.size);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(st_.failState, 1u);
    EXPECT_LE(st_.hostBytes, st_.limit);
    if (c.block != nullptr) {
      EXPECT_EQ(*c.block, before);
    }
  }
  EXPECT_EQ(static_cast<unsigned char *>(large)[19999], 0x5A);
  void *shrunk = resize(large, 17000);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(static_cast<unsigned char *>(shrunk)[16999], 0x5A);
  EXPECT_LT(st_.peakAllocatedBytes, uint64_t{64} << 20);
  release(shrunk);
  release(small);
  EXPECT_EQ(st_.allocatedBytes, 0u);
}

TEST_F(HeapTest, FreeSpaceFollowsTheLimit) {
  EXPECT_EQ(heap::freeSpace(&st_, 0), heap::kUnknownSpace);
  void *p = alloc(1000);
  st_.limit = 4u << 20;
  EXPECT_EQ(heap::freeSpace(&st_, 0), st_.hostBytes - st_.allocatedBytes + (st_.limit - st_.hostBytes));
  release(p);
}

TEST_F(HeapTest, FreeInfoGivesCountAndLowerMedian) {
  // Free chunks of 56, 64, 128 and 4096 bytes separated by used chunks; the block's
  // remainder is taken by a large neighbour so that it does not count.
  std::vector<void *> used;
  std::vector<void *> freed;
  for (size_t n : {48, 56, 120, 4088}) {
    freed.push_back(alloc(n));
    used.push_back(alloc(8));
  }
  while (st_.sizeTree->size >= 16376 + 56) used.push_back(alloc(16368));
  used.push_back(alloc(st_.sizeTree->size - 8));
  ASSERT_EQ(st_.sizeTree, nullptr);
  for (void *p : freed) release(p);
  uint32_t median = 0;
  EXPECT_EQ(heap::freeInfo(&st_, &median), 4u);
  EXPECT_EQ(median, 64u);
  EXPECT_EQ(heap::freeInfo(&st_, nullptr), 4u);

  Heap_Stats s;
  EXPECT_EQ(heap::stats(&st_, &s), 0);
  EXPECT_EQ(s.freeCount, 4u);
  EXPECT_EQ(s.totalFree, 56u + 64 + 128 + 4096);
  EXPECT_EQ(s.biggestFree, 4096u);
  EXPECT_EQ(s.allocatedCount, used.size());
  EXPECT_EQ(s.totalFree + s.totalAllocated, kBlockSize);
  for (void *p : used) release(p);
  EXPECT_EQ(heap::freeInfo(&st_, &median), 0u);
  EXPECT_EQ(median, 0u);
}

std::string g_summary;
int captureSummary(const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  g_summary += line;
  return n;
}

TEST_F(HeapTest, SummaryPrintsItsLines) {
  g_summary.clear();
  EXPECT_EQ(heap::dumpSummary(&st_), 0);  // no printf set
  EXPECT_TRUE(g_summary.empty());
  st_.rawSize = 4096;
  Heap_Statics_setPrintf(&st_, captureSummary);
  void *p = alloc(100);
  heap::dumpSummary(&st_);
  EXPECT_EQ(g_summary,
            "\nHeap Summary\n============\n"
            "Heap size        =     4096 [0x00001000]\n"
            "Biggest free     =   524056 [0x0007ff18]\n"
            "Total free       =   524056 [0x0007ff18]\n"
            "Blocks free      =        1 [0x00000001]\n"
            "Total allocated  =      112 [0x00000070]\n"
            "Blocks allocated =        1 [0x00000001]\n");
  release(p);
}

TEST_F(HeapTest, UsageFiguresTrackTheTop) {
  void *a = alloc(1000);
  void *b = alloc(1000);
  EXPECT_EQ(st_.topAddress - reinterpret_cast<uintptr_t>(st_.base), 2016u);
  EXPECT_EQ(heap::currentTop(&st_) - reinterpret_cast<uintptr_t>(st_.base), 2016u);
  release(b);
  EXPECT_EQ(heap::currentTop(&st_) - reinterpret_cast<uintptr_t>(st_.base), 1008u);
  EXPECT_EQ(st_.peakAllocatedBytes, 2016u);
  release(a);
}

TEST_F(HeapTest, RandomOperationsKeepTheTreesSound) {
  std::mt19937 rng(12345);
  struct Live {
    unsigned char *p;
    size_t n;
    unsigned char fill;
  };
  std::vector<Live> live;
  for (int step = 0; step < 20000; ++step) {
    unsigned op = rng() % 3;
    if (op == 0 || live.empty()) {
      size_t n = 1 + rng() % (rng() % 8 == 0 ? 40000 : 2000);
      auto *p = static_cast<unsigned char *>(alloc(n));
      ASSERT_NE(p, nullptr);
      unsigned char fill = static_cast<unsigned char>(rng());
      std::memset(p, fill, n);
      live.push_back({p, n, fill});
    } else {
      size_t i = rng() % live.size();
      Live &l = live[i];
      ASSERT_EQ(l.p[0], l.fill);
      ASSERT_EQ(l.p[l.n - 1], l.fill);
      if (op == 1) {
        release(l.p);
        live[i] = live.back();
        live.pop_back();
      } else {
        size_t n = 1 + rng() % 3000;
        auto *q = static_cast<unsigned char *>(resize(l.p, n));
        ASSERT_NE(q, nullptr);
        for (size_t k = 0; k < std::min(n, l.n); ++k) ASSERT_EQ(q[k], l.fill);
        std::memset(q, l.fill, n);
        l.p = q;
        l.n = n;
      }
    }
    if (step % 500 == 0) {
      ASSERT_EQ(heap::validate(&st_), 0) << step;
    }
  }
  for (Live &l : live) release(l.p);
  EXPECT_EQ(st_.allocatedBytes, 0u);
  EXPECT_EQ(st_.hostBytes, 0u);
}

TEST_F(HeapTest, EightThreadStressEndsEmpty) {
  auto worker = [this](unsigned seed) {
    std::mt19937 rng(seed);
    struct Live {
      uint32_t *p;
      size_t words;
      uint32_t sum;
    };
    std::vector<Live> live;
    auto checksum = [](const uint32_t *p, size_t words) {
      uint32_t s = 0;
      for (size_t i = 0; i < words; ++i) s = s * 31 + p[i];
      return s;
    };
    auto fill = [&](Live &l) {
      for (size_t i = 0; i < l.words; ++i) l.p[i] = static_cast<uint32_t>(rng());
      l.sum = checksum(l.p, l.words);
    };
    for (int step = 0; step < 20000; ++step) {
      unsigned op = rng() % 3;
      if (op == 0 || live.empty()) {
        size_t words = 1 + rng() % (rng() % 16 == 0 ? 8000 : 300);
        Live l{static_cast<uint32_t *>(alloc(words * 4)), words, 0};
        if (l.p == nullptr) return false;
        fill(l);
        live.push_back(l);
      } else {
        size_t i = rng() % live.size();
        Live &l = live[i];
        if (checksum(l.p, l.words) != l.sum) return false;
        if (op == 1) {
          release(l.p);
          live[i] = live.back();
          live.pop_back();
        } else {
          size_t words = 1 + rng() % 600;
          auto *q = static_cast<uint32_t *>(resize(l.p, words * 4));
          if (q == nullptr) return false;
          size_t kept = std::min(words, l.words);
          if (kept == l.words && checksum(q, kept) != l.sum) return false;
          l.p = q;
          l.words = words;
          fill(l);
        }
      }
    }
    for (Live &l : live) {
      if (checksum(l.p, l.words) != l.sum) return false;
      release(l.p);
    }
    return true;
  };
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (unsigned t = 0; t < 8; ++t) threads.emplace_back([&, t] { ok[t] = worker(1000 + t) ? 1 : 0; });
  for (auto &th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 1);
  EXPECT_EQ(st_.allocatedBytes, 0u);
  EXPECT_EQ(st_.hostBytes, 0u);
  EXPECT_EQ(heap::freeInfo(&st_, nullptr), 0u);
}

TEST_F(HeapTest, AWhollyFreeBlockIsKeptAsTheReserveAndASecondGoesBack) {
  st_.keepReserve = 1;
  std::vector<void *> ps;
  for (int i = 0; i < 100; ++i) ps.push_back(alloc(100 + i));
  for (void *p : ps) release(p);
  // The first block became wholly free: it stays, in the trees, ready for the next request.
  EXPECT_EQ(st_.hostBytes, kBlockSize);
  EXPECT_EQ(st_.blockCount, 1u);
  ASSERT_NE(st_.reserve, nullptr);
  EXPECT_EQ(st_.reserve->size, kBlockSize);
  EXPECT_EQ(st_.allocatedBytes, 0u);
  ASSERT_EQ(heap::validate(&st_), 0);
  // A lone chunk churned at the block's edge uses the reserve instead of a fresh block each time.
  for (int i = 0; i < 3; ++i) {
    void *p = alloc(10);
    EXPECT_EQ(st_.reserve, nullptr);
    release(p);
    EXPECT_NE(st_.reserve, nullptr);
    EXPECT_EQ(st_.hostBytes, kBlockSize);
  }
  // Two blocks filled and emptied: one is kept, the other returned.
  ps.clear();
  while (st_.blockCount < 2) ps.push_back(alloc(8000));
  for (void *p : ps) release(p);
  EXPECT_EQ(st_.blockCount, 1u);
  EXPECT_EQ(st_.hostBytes, kBlockSize);
  EXPECT_NE(st_.reserve, nullptr);
  ASSERT_EQ(heap::validate(&st_), 0);
}

TEST(HeapCacheClasses, RequestsRoundUpToTheirClassAndClassesCoverEverySize) {
  struct Case {
    uint64_t chunk;
    uint64_t classSize;
  };
  const Case cases[] = {{56, 56},     {64, 64},     {504, 504},   {512, 512},   {520, 640},
                        {640, 640},   {648, 768},   {1024, 1024}, {1032, 1280}, {4096, 4096},
                        {4104, 5120}, {7176, 8192}, {8192, 8192}};
  for (const Case &c : cases) EXPECT_EQ(heap::cacheClassSize(heap::cacheClassOf(c.chunk)), c.classSize) << c.chunk;
  EXPECT_EQ(heap::cacheClassOf(heap::kCachedUpTo), heap::kCacheClasses - 1);
  for (unsigned k = 0; k < heap::kCacheClasses; ++k) {
    EXPECT_EQ(heap::cacheClassOf(heap::cacheClassSize(k)), k);
    EXPECT_EQ(heap::cacheClassSize(k) % 8, 0u);
    if (k > 0) {
      EXPECT_EQ(heap::cacheClassOf(heap::cacheClassSize(k - 1) + 8), k);
    }
  }
}

// A private heap behind a cache of the test's own, as a thread of the process heap uses it.
class HeapCacheTest : public HeapTest {
 protected:
  void TearDown() override {
    heap::drainCache(&st_, &cache_);
    EXPECT_EQ(st_.caches, nullptr);
    HeapTest::TearDown();
  }
  void *take(size_t n) { return heap::cachedAllocate(&st_, &cache_, n); }
  void give(void *p) { heap::cachedRelease(&st_, &cache_, p); }
  uint64_t held() const { return cache_.held.load(); }

  heap::ThreadCache cache_{};
};

TEST_F(HeapCacheTest, ReleasedChunksServeTheNextRequestsOfTheirClassWithoutTheHeap) {
  void *a = take(100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(st_.caches, &cache_);  // the first fill registers the cache
  uint64_t allocated = st_.allocatedBytes;
  // The fill took more than one chunk: they count as allocated, and as held by the cache.
  EXPECT_GT(allocated, chunkSize(a));
  EXPECT_EQ(allocated - held(), chunkSize(a));
  EXPECT_EQ(heap::liveBytes(&st_), chunkSize(a));
  give(a);
  EXPECT_EQ(heap::liveBytes(&st_), 0u);
  void *b = take(104);  // the same class: the chunk just released comes back
  EXPECT_EQ(b, a);
  EXPECT_EQ(st_.allocatedBytes, allocated);
  // Sizes above the exact classes round up to their class.
  void *c = take(1000);
  EXPECT_EQ(chunkSize(c), 1024u);
  // Sizes past the cached ones, small and large, are the heap's own.
  void *d = take(10000);
  void *e = take(100000);
  EXPECT_EQ(chunkSize(d), 10008u);
  EXPECT_EQ(chunkSize(e), 100008u);
  for (void *p : {b, c, d, e}) give(p);
  EXPECT_EQ(heap::liveBytes(&st_), 0u);
  heap::drainCache(&st_, &cache_);
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(st_.allocatedBytes, 0u);
  EXPECT_EQ(st_.hostBytes, 0u);
}

TEST_F(HeapCacheTest, ACacheStaysWithinItsBounds) {
  std::vector<void *> ps;
  for (int i = 0; i < 2000; ++i) ps.push_back(take(64));
  for (void *p : ps) give(p);
  unsigned cls = heap::cacheClassOf(72);
  EXPECT_LE(cache_.counts[cls], heap::kCacheMostPerClass);
  // Many classes filled at once: the cache gives back before it holds more than its bytes.
  ps.clear();
  for (int round = 0; round < 40; ++round)
    for (uint64_t size = 48; size < heap::kCachedUpTo - 8; size += 200) ps.push_back(take(size));
  for (void *p : ps) give(p);
  EXPECT_LE(held(), heap::kCacheBytes);
  EXPECT_EQ(heap::liveBytes(&st_), 0u);
}

TEST_F(HeapCacheTest, ResizeCallocAndFailureThroughTheCache) {
  auto *p = static_cast<unsigned char *>(take(100));
  for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i);
  // Within the chunk's class the chunk stays; past it the contents move.
  EXPECT_EQ(heap::cachedResize(&st_, &cache_, p, 101), p);
  auto *q = static_cast<unsigned char *>(heap::cachedResize(&st_, &cache_, p, 3000));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], i);
  auto *r = static_cast<unsigned char *>(heap::cachedResize(&st_, &cache_, q, 40000));
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(r[i], i);
  r = static_cast<unsigned char *>(heap::cachedResize(&st_, &cache_, r, 60));
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(r[i], i);
  EXPECT_EQ(heap::cachedResize(&st_, &cache_, r, 0), nullptr);
  // A chunk that comes back from the cache dirty is cleared for calloc.
  auto *dirty = static_cast<unsigned char *>(take(200));
  std::memset(dirty, 0xAB, 200);
  give(dirty);
  auto *zeroed = static_cast<unsigned char *>(heap::cachedAllocateZeroed(&st_, &cache_, 10, 20));
  EXPECT_EQ(zeroed, dirty);
  EXPECT_TRUE(std::all_of(zeroed, zeroed + 200, [](unsigned char b) { return b == 0; }));
  give(zeroed);
  EXPECT_EQ(heap::cachedAllocateZeroed(&st_, &cache_, SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(st_.failState, 1u);
  EXPECT_EQ(heap::liveBytes(&st_), 0u);
}

// Under the limit, chunks that the thread's own cache holds are what a request lacks: the cache gives them
// back and the request is served.
TEST_F(HeapCacheTest, ARequestShortOfMemoryUnderTheLimitTakesBackWhatTheCacheHolds) {
  st_.limit = st_.hostBytes;  // the first block and nothing more
  void *first = take(100);    // its fill leaves a run of chunks of its class in the cache
  ASSERT_NE(first, nullptr);
  std::vector<void *> rest;
  void *p;
  while ((p = alloc(48)) != nullptr) rest.push_back(p);  // the heap's own room, to the last chunk
  give(first);
  ASSERT_GE(held(), 4096u);
  st_.failState = 0;
  // Only the cache's chunks, given back and joined, make room for a chunk of another class.
  void *other = take(4000);
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(st_.failState, 0u);
  give(other);
  for (void *q : rest) release(q);
}

TEST_F(HeapCacheTest, EightThreadsWithCachesOfTheirOwnEndEmpty) {
  auto worker = [this](unsigned seed) {
    heap::ThreadCache cache{};
    std::mt19937 rng(seed);
    std::vector<std::pair<unsigned char *, unsigned char>> live(512, {nullptr, 0});
    bool sound = true;
    for (int step = 0; step < 40000 && sound; ++step) {
      auto &[p, mark] = live[rng() % live.size()];
      if (p != nullptr) {
        sound = p[0] == mark;
        heap::cachedRelease(&st_, &cache, p);
      }
      size_t n = 1 + rng() % (rng() % 16 == 0 ? 12000 : 300);
      p = static_cast<unsigned char *>(rng() % 8 == 0 && p != nullptr ? heap::cachedAllocateZeroed(&st_, &cache, 1, n)
                                                                    : heap::cachedAllocate(&st_, &cache, n));
      if (p == nullptr) return false;
      mark = static_cast<unsigned char>(rng());
      p[0] = mark;
    }
    for (auto &[p, mark] : live) heap::cachedRelease(&st_, &cache, p);
    heap::drainCache(&st_, &cache);
    return sound;
  };
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (unsigned t = 0; t < 8; ++t) threads.emplace_back([&, t] { ok[t] = worker(77 + t) ? 1 : 0; });
  for (auto &th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 1);
  EXPECT_EQ(st_.caches, nullptr);
  EXPECT_EQ(st_.allocatedBytes, 0u);
  EXPECT_EQ(st_.hostBytes, 0u);
}

// A process that was alone while it filled the heap and then starts threads: the heap, used without its
// lock while one thread existed, must be locked by every call from then on. Run in a child process of its
// own, so that no thread of another test exists before it starts its own.
TEST(HeapThreads, ThreadsStartedAfterSingleThreadedUseShareTheHeapSafely) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    Heap_Statics st;
    std::memset(static_cast<void *>(&st), 0, sizeof(st));
    if (!heap::initialise(&st, 0)) std::_Exit(2);
    std::vector<void *> kept;
    for (size_t i = 0; i < 2000; ++i) kept.push_back(heap::allocate(&st, 16 + i % 300));
    for (size_t i = 0; i < kept.size(); i += 2) heap::release(&st, kept[i]);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t)
      threads.emplace_back([&st, t] {
        std::mt19937 rng(t);
        std::vector<void *> live(256, nullptr);
        for (int step = 0; step < 50000; ++step) {
          void *&slot = live[rng() % live.size()];
          heap::release(&st, slot);
          slot = heap::allocate(&st, 8 + rng() % 400);
        }
        for (void *p : live) heap::release(&st, p);
      });
    for (auto &th : threads) th.join();
    for (size_t i = 1; i < kept.size(); i += 2) heap::release(&st, kept[i]);
    std::_Exit(heap::validate(&st) == 0 && st.allocatedBytes == 0 && st.hostBytes == 0 ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// The process heap behind the engine's entry points.
TEST(ProcessHeap, EntryPointsAllocateAndRelease) {
  uint64_t before = Heap_getAllocCount();
  void *p = Heap_malloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Heap_getBlockSize(p), 112u);
  EXPECT_EQ(Heap_getAllocCount(), before + 112);
  auto *z = static_cast<unsigned char *>(Heap_calloc(10, 10));
  ASSERT_NE(z, nullptr);
  EXPECT_TRUE(std::all_of(z, z + 100, [](unsigned char b) { return b == 0; }));
  p = Heap_realloc(p, 300);
  ASSERT_NE(p, nullptr);
  Heap_free(p);
  Heap_free(z);
  Heap_free(nullptr);
  EXPECT_EQ(Heap_getAllocCount(), before);
  EXPECT_EQ(Heap_isExpandingHeap(), 1);
  Heap_setFailState(0);
  EXPECT_EQ(Heap_calloc(SIZE_MAX / 2, 4), nullptr);  // the product overflows
  EXPECT_EQ(Heap_hasAllocFailed(), 1);
  EXPECT_EQ(Heap_hasAllocFailed(), 0);
  Heap_setFailState(0);
}

// A thread's cache of the process heap goes back to the heap when the thread ends, and the calling thread's
// when it asks: the chunks the heap counts return to what they were.
TEST(ProcessHeap, ThreadCachesGoBackWhenTheirThreadsEndAndOnRequest) {
  Heap_releaseThreadCache();
  Heap_Stats before;
  ASSERT_EQ(Heap_getStats(&before), 0);
  uint64_t live = Heap_getAllocCount();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      std::mt19937 rng(t);
      std::vector<void *> ps;
      for (int i = 0; i < 5000; ++i) ps.push_back(Heap_malloc(8 + rng() % 2000));
      for (void *p : ps) Heap_free(p);
    });
  for (auto &th : threads) th.join();
  std::vector<void *> ps;
  for (int i = 0; i < 1000; ++i) ps.push_back(Heap_malloc(40 + i));
  for (void *p : ps) Heap_free(p);
  EXPECT_EQ(Heap_getAllocCount(), live);
  Heap_releaseThreadCache();
  Heap_Stats after;
  ASSERT_EQ(Heap_getStats(&after), 0);
  EXPECT_EQ(after.totalAllocated, before.totalAllocated);
  EXPECT_EQ(after.allocatedCount, before.allocatedCount);
}

TEST(ProcessHeap, MemEntryPointsRoundTrip) {
  auto *p = static_cast<char *>(Pal_Mem_malloc(10));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "123456789", 10);
  p = static_cast<char *>(Pal_Mem_realloc(p, 5000));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "123456789");
  Pal_Mem_free(p);
  auto *z = static_cast<int *>(Pal_Mem_calloc(4, sizeof(int)));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z[3], 0);
  Pal_Mem_free(z);
  EXPECT_EQ(Pal_Mem_malloc(0), nullptr);
}

// Room up to the inline size lies in the object itself; past it, in a block of its own that the buffer frees
// (the sanitizer build sees a leak otherwise); a size no block can hold gives no room.
TEST(InlineBuffer, RoomLiesInsideUpToItsSizeAndOnTheHeapPastIt) {
  struct Case {
    size_t n;
    bool inside;
  };
  for (const Case c : {Case{0, true}, Case{4, true}, Case{5, false}, Case{1000, false}}) {
    pal::InlineBuffer<uint32_t, 4> room(c.n);
    ASSERT_NE(room.get(), nullptr) << c.n;
    const auto *self = reinterpret_cast<const char *>(&room);
    const auto *at = reinterpret_cast<const char *>(room.get());
    EXPECT_EQ(at >= self && at < self + sizeof(room), c.inside) << c.n;
    for (size_t i = 0; i < c.n; i++) room.get()[i] = static_cast<uint32_t>(i);
    EXPECT_TRUE(c.n == 0 || room.get()[c.n - 1] == c.n - 1) << c.n;
  }
  pal::InlineBuffer<uint32_t, 4> tooLarge(SIZE_MAX / 2);
  EXPECT_EQ(tooLarge.get(), nullptr);
}

// Room at an array's end keeps what the array holds, grows by the growth rule (or to what is asked, when
// that is more), and is refused, the array unchanged, when the count could not hold the size.
TEST(ReserveAtEnd, GrowsByTheRuleKeepsTheElementsAndRefusesWhatTheCountCannotHold) {
  uint16_t *items = nullptr;
  uint32_t count = 0, capacity = 0;
  for (uint16_t i = 0; i < 100; i++) {
    uint32_t before = capacity;
    uint16_t *room = pal::reserveAtEnd(items, count, capacity, 1, 8);
    ASSERT_NE(room, nullptr) << i;
    EXPECT_EQ(room, items + count) << i;
    EXPECT_EQ(capacity, count < before ? before : Pal_grownCapacity(before, 8)) << i;
    *room = i;
    count++;
  }
  ASSERT_NE(pal::reserveAtEnd(items, count, capacity, 1000), nullptr);
  EXPECT_EQ(capacity, count + 1000);
  for (uint16_t i = 0; i < 100; i++) ASSERT_EQ(items[i], i);
  uint16_t *kept = items;
  uint32_t keptCapacity = capacity;
  EXPECT_EQ(pal::reserveAtEnd(items, count, capacity, uint64_t{UINT32_MAX}), nullptr);
  EXPECT_EQ(items, kept);
  EXPECT_EQ(capacity, keptCapacity);
  Pal_Mem_free(items);
}

}  // namespace
