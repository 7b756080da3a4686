// Event memory: slot runs, the 500-byte limit, the heap fallback and the string copies.
#include "event_internal.h"

#include "pal/error.h"
#include "runtime_fixture.h"

#include <cstring>
#include <thread>
#include <vector>

namespace {

// A main queue that delivers on its waiter, so the pool exists without any thread.
class EventMemTest : public rt::ContextTest {
 protected:
  // The pool hangs off the main queue, so the queue must be initialised before pool_ is read. The
  // pointer is only borrowed and ends with the queue in finaliseServices.
  void SetUp() override {
    rt::ContextTest::SetUp();
    ASSERT_EQ(Event_initialiseWithOptions(ctx_, &ctx_->eventQueue, event::kDeliverOnWaiter), 0);
    pool_ = ctx_->eventQueue->memory;
    ASSERT_NE(pool_, nullptr);
  }
  void finaliseServices() override { EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0); }

  // Each set bit in the bitmap is one slot in use, so the sum is the number of slots taken.
  int slotsTaken() const {
    int n = 0;
    for (uint32_t word : pool_->bitmap) n += __builtin_popcount(word);
    return n;
  }
  bool inPool(const void *block) const {
    auto *p = static_cast<const unsigned char *>(block);
    return p >= pool_->slots && p < pool_->slots + sizeof(pool_->slots);
  }
  // The 8 bytes in front of a block hold its total size, header included.
  uint64_t header(const void *block) const {
    uint64_t size;
    std::memcpy(&size, static_cast<const unsigned char *>(block) - 8, sizeof(size));
    return size;
  }

  Event_MemPool *pool_ = nullptr;
};

struct SizeCase {
  size_t request;
  bool pooled;
  int slots;
  uint64_t header;
};

TEST_F(EventMemTest, BlocksTakeRoundedSlotRunsUpToFiveHundredBytes) {
  // The total is the request rounded up to 4 bytes plus the 8-byte header, and slots are 16 bytes.
  // A request of 9 becomes 12 + 8 = 20 and takes two slots; 497 becomes 500 + 8 = 508 and takes
  // 32. At 501 the block comes from the heap and no slot is taken.
  const SizeCase cases[] = {
      {0, true, 1, 8},   {1, true, 1, 12},     {8, true, 1, 16},     {9, true, 2, 20},     {24, true, 2, 32},
      {25, true, 3, 36}, {497, true, 32, 508}, {500, true, 32, 508}, {501, false, 0, 512}, {4096, false, 0, 4104},
  };
  for (const SizeCase &c : cases) {
    void *block = Event_Mem_malloc(ctx_, c.request);
    ASSERT_NE(block, nullptr) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    EXPECT_EQ(inPool(block), c.pooled) << c.request;
    EXPECT_EQ(slotsTaken(), c.slots) << c.request;
    EXPECT_EQ(header(block), c.header) << c.request;
    // Writing the whole request must leave the header intact, because the free that follows still
    // has to return the full run.
    std::memset(block, 0xAB, c.request);
    Event_Mem_free(ctx_, block);
    EXPECT_EQ(slotsTaken(), 0) << c.request;
  }
}

TEST_F(EventMemTest, AFullPoolFallsBackToTheHeapAndFreedRunsAreReused) {
  std::vector<void *> blocks;
  for (int i = 0; i < event::kPoolSlots; ++i) {
    // 8 bytes plus the header fill exactly one slot, so kPoolSlots such blocks use up the pool.
    void *b = Event_Mem_malloc(ctx_, 8);
    ASSERT_TRUE(inPool(b)) << i;
    blocks.push_back(b);
  }
  EXPECT_EQ(slotsTaken(), event::kPoolSlots);
  void *spill = Event_Mem_malloc(ctx_, 8);
  ASSERT_NE(spill, nullptr);
  EXPECT_FALSE(inPool(spill));
  Event_Mem_free(ctx_, spill);  // back to the heap, the pool untouched
  EXPECT_EQ(slotsTaken(), event::kPoolSlots);

  // Free three adjacent slots in the middle: a three-slot block fits there, a four-slot one does not.
  for (int i = 100; i < 103; ++i) Event_Mem_free(ctx_, blocks[i]);
  // 40 + 8 = 48 bytes need three slots and fit the gap at 100 to 102. Below, 56 + 8 = 64 bytes
  // need four; as the gap is filled again, that block goes to the heap.
  void *three = Event_Mem_malloc(ctx_, 40);
  EXPECT_EQ(three, blocks[100]);
  void *four = Event_Mem_malloc(ctx_, 56);
  EXPECT_FALSE(inPool(four));
  Event_Mem_free(ctx_, four);
  Event_Mem_free(ctx_, three);
  for (int i = 0; i < event::kPoolSlots; ++i)
    if (i < 100 || i >= 103) Event_Mem_free(ctx_, blocks[i]);
  EXPECT_EQ(slotsTaken(), 0);
  // The last slot is usable too.
  std::vector<void *> again;
  // Each block takes a run of 32 slots, so together they cover the pool up to its last slot.
  for (int i = 0; i < event::kPoolSlots / 32; ++i) again.push_back(Event_Mem_malloc(ctx_, 500));
  for (void *b : again) EXPECT_TRUE(inPool(b));
  for (void *b : again) Event_Mem_free(ctx_, b);
}

TEST_F(EventMemTest, CallocZeroesAndRefusesOverflow) {
  auto *p = static_cast<unsigned char *>(Event_Mem_calloc(ctx_, 10, 7));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(p[i], 0);
  Event_Mem_free(ctx_, p);
  EXPECT_EQ(Event_Mem_calloc(ctx_, SIZE_MAX / 2, 4), nullptr);
  // Adding the header would wrap this size round to a tiny one, so the request must fail instead.
  EXPECT_EQ(Event_Mem_malloc(ctx_, SIZE_MAX - 4), nullptr);
  Event_Mem_free(ctx_, nullptr);
}

TEST_F(EventMemTest, StringCopies) {
  char *s = Event_Mem_strdup(ctx_, "hello");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "hello");
  char16_t *u = Event_Mem_ustrdup(ctx_, u"w\u00e9rld");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(std::u16string(u), u"w\u00e9rld");
  char16_t *w = Event_Mem_ustrdupchar(ctx_, "abc");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(header(w), 16u);  // 8 bytes of text and terminator, after the 8-byte header
  EXPECT_EQ(std::u16string(w), u"abc");
  char16_t *wide = Event_Mem_ustrdupchar(ctx_, "\xE9");
  EXPECT_EQ(wide[0], 0xE9);  // a byte is widened, never sign-extended
  for (void *b : {static_cast<void *>(s), static_cast<void *>(u), static_cast<void *>(w), static_cast<void *>(wide)})
    Event_Mem_free(ctx_, b);
  EXPECT_EQ(Event_Mem_strdup(ctx_, nullptr), nullptr);
  EXPECT_EQ(Event_Mem_ustrdup(ctx_, nullptr), nullptr);
  EXPECT_EQ(Event_Mem_ustrdupchar(ctx_, nullptr), nullptr);
  EXPECT_EQ(slotsTaken(), 0);
}

TEST_F(EventMemTest, TheCallingThreadsContextIsUsedWithoutOne) {
  // A thread the engine did not create falls back to the process-wide context.
  void *block = nullptr;
  // The join makes sure block is written before it is read.
  std::thread([&block] { block = Event_Mem_malloc(nullptr, 16); }).join();
  EXPECT_TRUE(inPool(block));
  Event_Mem_free(nullptr, block);
  EXPECT_EQ(slotsTaken(), 0);

  WenaxContext *bare = Wenax_newContext();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(Event_Mem_malloc(bare, 8), nullptr);  // no main queue, no memory
  Pal_Mem_free(bare);
}

TEST_F(EventMemTest, ABlockFreedThroughAnotherContextReturnsToItsOwnPool) {
  WenaxContext *other = Wenax_newContext();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(ShutdownCallbacks_initialise(other), 0);
  // The second context gets a pool of its own, so the free below has a wrong pool it could pick.
  ASSERT_EQ(Event_initialiseWithOptions(other, &other->eventQueue, event::kDeliverOnWaiter), 0);
  void *block = Event_Mem_malloc(ctx_, 32);
  ASSERT_TRUE(inPool(block));
  Event_Mem_free(other, block);
  // slotsTaken looks at the pool of ctx_, where the block came from, and not at that of other.
  EXPECT_EQ(slotsTaken(), 0);
  EXPECT_EQ(ShutdownCallbacks_finalise(other), 0);
  EXPECT_EQ(Event_finalise(&other->eventQueue), 0);
  Pal_Mem_free(other);
}

}  // namespace
