// The heap's host hooks: zero-filled memory of every size class, contents kept across resizes from one
// class to another, and released memory handed out again cleared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pal/heap.h"

namespace {

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;

bool allZero(const void *p, size_t n) {
  const auto *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

void fill(void *p, size_t n, unsigned seed) {
  auto *b = static_cast<unsigned char *>(p);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 131 + seed) % 251 + 1);
}

bool holds(const void *p, size_t n, unsigned seed) {
  const auto *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != static_cast<unsigned char>((i * 131 + seed) % 251 + 1)) return false;
  return true;
}

// Sizes on both sides of every class edge: the C library's, a slab slot's (a host block is 524,168
// bytes) and a mapping's of its own.
const size_t kSizes[] = {56,     16 * kKiB, 256 * kKiB - 17, 256 * kKiB, 524168,       524208,
                         524209, 1 * kMiB,  2 * kMiB - 17,   2 * kMiB,   5 * kMiB + 3, 9 * kMiB};

TEST(HostMemory, EveryClassIsZeroFilledAndWritable) {
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    size_t got = size;
    void *p = Host_malloc(&got);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(got, size);
    EXPECT_TRUE(allZero(p, got));
    fill(p, got, 7);
    EXPECT_TRUE(holds(p, got, 7));
    Host_free(p);
  }
}

TEST(HostMemory, ResizesKeepTheContentsAcrossClasses) {
  for (size_t from : kSizes) {
    for (size_t to : kSizes) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      size_t got = from;
      void *p = Host_malloc(&got);
      ASSERT_NE(p, nullptr);
      fill(p, from, 3);
      void *q = Host_realloc(p, to);
      ASSERT_NE(q, nullptr);
      EXPECT_TRUE(holds(q, from < to ? from : to, 3));
      // The grown part is written too: it must belong to the allocation.
      if (to > from) std::memset(static_cast<char *>(q) + from, 0x5A, to - from);
      Host_free(q);
    }
  }
}

TEST(HostMemory, ReleasedBlocksComeBackCleared) {
  // More host blocks than the slabs kept idle hold, released in an order that empties slabs unevenly,
  // then taken again: each must be zero-filled, and the live ones keep their contents.
  std::vector<void *> blocks;
  for (unsigned i = 0; i < 150; ++i) {
    size_t got = 524168;
    void *p = Host_malloc(&got);
    ASSERT_NE(p, nullptr);
    fill(p, got, i);
    blocks.push_back(p);
  }
  for (size_t i = 0; i < blocks.size(); ++i)
    if (i % 3 != 0) {
      Host_free(blocks[i]);
      blocks[i] = nullptr;
    }
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i] != nullptr) {
      EXPECT_TRUE(holds(blocks[i], 524168, static_cast<unsigned>(i))) << i;
      continue;
    }
    size_t got = 524168;
    blocks[i] = Host_malloc(&got);
    ASSERT_NE(blocks[i], nullptr);
    EXPECT_TRUE(allZero(blocks[i], got)) << i;
  }
  for (void *p : blocks) Host_free(p);
  Host_releaseIdle();
  size_t got = 524168;
  void *p = Host_malloc(&got);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(allZero(p, got));
  Host_free(p);
}

}  // namespace
