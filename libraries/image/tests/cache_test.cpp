// The image cache: encaching with feasibility before eviction, references that protect entries, the
// capacity setting followed at run time, and its bookkeeping under many random operations.
#include <random>

#include "image/cache.h"
#include "image_test_support.h"

namespace {

// The cache links the entry itself into its list through next, so an Item has to stay in place and
// alive until it is decached or evicted.
struct Item {
  ImageCache_Entry entry;  // first, as every owner's record begins
  int evicted = 0;
};

// The cast back to Item holds only because entry is the first member. The callback counts and
// frees nothing, since the tests own their items.
void evictItem(WenaxContext *, ImageCache_Entry *e) { ++reinterpret_cast<Item *>(e)->evicted; }

class CacheTest : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // lines below would run on a context that was not set up.
    if (HasFatalFailure()) return;
    ctx_->properties = Pal_Properties_initialise(ctx_, u"imagecachetestsettings");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(ImageCache_initialise(ctx_), 0);
  }
  // Takes things down in the reverse order of SetUp. The null check also shows that a test that
  // started the cache again has balanced its own start.
  void TearDown() override {
    ImageCache_finalise(ctx_);
    EXPECT_EQ(ctx_->imageCache, nullptr);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    qz_test::EngineTest::TearDown();
  }
  uint32_t current() {
    uint32_t v = 0;
    ImageCache_getCurrentSize(ctx_, &v);
    return v;
  }
  uint32_t capacity() {
    uint32_t v = 0;
    ImageCache_getMaxSize(ctx_, &v);
    return v;
  }
};

// One such entry fits the default capacity of 0x600000 bytes, but two make 0x800000, so a second
// can enter only if the first leaves.
constexpr uint32_t MB4 = 4u << 20;

TEST_F(CacheTest, Cases) {
  struct Case {
    const char *name;
    int32_t capacity;    // -1 keeps the default
    uint32_t sizes[2];   // two entries encached in turn (0: none)
    bool firstReferenced;
    int secondCached;
    int firstEvicted;
    uint32_t currentAfter;
  } cases[] = {
      {"too large for the default", -1, {0x600001, 0}, false, 0, 0, 0},
      {"fits the default", -1, {0x600000, 0}, false, 0, 0, 0x600000},
      {"second evicts the first", -1, {MB4, MB4}, false, 1, 1, MB4},
      {"a referenced first refuses the second", -1, {MB4, MB4}, true, 0, 0, MB4},
      {"both fit", 10000, {4000, 6000}, false, 1, 0, 10000},
      {"capacity 0 refuses everything", 0, {1, 0}, false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ImageCache_setMaxSize(ctx_, c.capacity < 0 ? static_cast<int32_t>(ImageCache_DefaultCapacity) : c.capacity);
    Item a, b;
    ImageCache_clearEntry(&a.entry, evictItem);
    ImageCache_clearEntry(&b.entry, evictItem);
    int first = ImageCache_encache(ctx_, &a.entry, c.sizes[0]);
    // With a single entry, currentAfter also gives the expected result: 0x600000 is cached and
    // returns 1, 0x600001 is refused and leaves the size at 0.
    if (c.sizes[1] == 0) {
      EXPECT_EQ(current(), c.currentAfter);
      EXPECT_EQ(first, c.currentAfter != 0 ? 1 : 0);
    } else {
      ASSERT_EQ(first, 1);
      // The reference bars the only possible eviction, so the second entry must be refused with
      // the first still cached and its callback not run.
      if (c.firstReferenced) ImageCache_addReference(ctx_, &a.entry);
      EXPECT_EQ(ImageCache_encache(ctx_, &b.entry, c.sizes[1]), c.secondCached);
      EXPECT_EQ(a.evicted, c.firstEvicted);
      EXPECT_EQ(b.evicted, 0);
      EXPECT_EQ(current(), c.currentAfter);
      if (c.firstReferenced) ImageCache_removeReference(ctx_, &a.entry);
    }
    // Both entries are locals of this loop pass, so neither may stay in the list. Decaching one
    // that was refused or evicted does nothing.
    ImageCache_decache(ctx_, &a.entry);
    ImageCache_decache(ctx_, &b.entry);
    EXPECT_EQ(current(), 0u);
  }
}

TEST_F(CacheTest, EncacheOrEvictTouchAndDecache) {
  ImageCache_setMaxSize(ctx_, 100);
  Item a, b, big;
  for (Item *i : {&a, &b, &big}) ImageCache_clearEntry(&i->entry, evictItem);
  // 101 exceeds the capacity of 100, so the entry's own callback runs although it was never
  // cached.
  EXPECT_EQ(ImageCache_encacheOrEvict(ctx_, &big.entry, 101), 0);
  EXPECT_EQ(big.evicted, 1);
  ASSERT_EQ(ImageCache_encache(ctx_, &a.entry, 60), 1);
  ASSERT_EQ(ImageCache_encache(ctx_, &b.entry, 40), 1);
  EXPECT_EQ(ImageCache_encache(ctx_, &b.entry, 40), 1) << "already cached";
  // Touching makes a the newest, so b is the oldest and goes first.
  ImageCache_touch(ctx_, &a.entry);
  // The second touch meets an entry that is already the newest.
  ImageCache_touch(ctx_, &a.entry);
  Item c;
  ImageCache_clearEntry(&c.entry, evictItem);
  // 60 + 40 + 30 is 30 over the capacity. Evicting b frees 40, which is enough, so a stays and the
  // size becomes 90.
  ASSERT_EQ(ImageCache_encache(ctx_, &c.entry, 30), 1);
  EXPECT_EQ(b.evicted, 1);
  EXPECT_EQ(a.evicted, 0);
  // An uncached entry is left alone by touch, decache and decache-and-evict.
  ImageCache_touch(ctx_, &b.entry);
  ImageCache_decacheAndEvict(ctx_, &b.entry);
  EXPECT_EQ(b.evicted, 1);
  ImageCache_decacheAndEvict(ctx_, &c.entry);
  EXPECT_EQ(c.evicted, 1);
  EXPECT_EQ(current(), 60u);
  // The amount goes in as the 10 bytes wanted and comes back as 60, because entries leave whole
  // and a is the only one left.
  int64_t amount = 10;
  ImageCache_mutexLock(ctx_);
  ImageCache_Internal_reduceCache(ctx_, &amount);
  ImageCache_mutexUnlock(ctx_);
  EXPECT_EQ(amount, 60);
  EXPECT_EQ(a.evicted, 1);
  EXPECT_EQ(current(), 0u);
}

TEST_F(CacheTest, SettingFollowedAtRunTime) {
  EXPECT_EQ(capacity(), ImageCache_DefaultCapacity);
  Item a, b;
  ImageCache_clearEntry(&a.entry, evictItem);
  ImageCache_clearEntry(&b.entry, evictItem);
  ASSERT_EQ(ImageCache_encache(ctx_, &a.entry, 1000), 1);
  ASSERT_EQ(ImageCache_encache(ctx_, &b.entry, 1000), 1);
  ImageCache_addReference(ctx_, &b.entry);
  // Changing the property is enough to evict a, with no cache call in between. b is referenced and
  // keeps the size at 1000, above the capacity of 0.
  Pal_Properties_setInt(ctx_, ctx_->properties, ImageCache_CapacityKey, 0, 0);
  EXPECT_EQ(capacity(), 0u);
  EXPECT_EQ(a.evicted, 1);
  EXPECT_EQ(b.evicted, 0) << "referenced entries stay";
  EXPECT_EQ(current(), 1000u);
  ImageCache_removeReference(ctx_, &b.entry);
  ImageCache_decache(ctx_, &b.entry);
  // A negative setting is a capacity that nothing exceeds.
  Pal_Properties_setInt(ctx_, ctx_->properties, ImageCache_CapacityKey, 0xFFFFFFFF, 0);
  EXPECT_EQ(capacity(), 0xFFFFFFFFu);
}

TEST_F(CacheTest, StartsAreCounted) {
  ASSERT_EQ(ImageCache_initialise(ctx_), 0);
  // This finalise balances only the second start, so the cache lives on until the one in TearDown.
  ImageCache_finalise(ctx_);
  EXPECT_NE(ctx_->imageCache, nullptr);
}

// After many random operations the current size is the sum of the charged sizes in the list, only
// referenced entries keep it above the capacity, and every entry is cached exactly while charged.
TEST_F(CacheTest, RandomOperationsKeepTheBookkeeping) {
  constexpr int kItems = 64, kOperations = 100000;
  std::vector<Item> items(kItems);
  for (Item &i : items) ImageCache_clearEntry(&i.entry, evictItem);
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  // Mirrors the capacity last set, for the check below; the two must change together.
  uint32_t capacity = 5000;
  ImageCache_setMaxSize(ctx_, static_cast<int32_t>(capacity));
  for (int op = 0; op < kOperations; ++op) {
    Item &i = items[random() % kItems];
    switch (random() % 8) {
      case 0:
      case 1:
        // The size is at least 1 because a charged size of 0 marks an entry that is not cached.
        ImageCache_encache(ctx_, &i.entry, 1 + random() % 1500);
        break;
      case 2:
        ImageCache_decache(ctx_, &i.entry);
        break;
      case 3:
        ImageCache_touch(ctx_, &i.entry);
        break;
      case 4:
        if (i.entry.referenceCount < 3) ImageCache_addReference(ctx_, &i.entry);
        break;
      case 5:
        // As owners give an entry back: the last reference takes it out and puts it back as the newest.
        if (i.entry.referenceCount > 0) {
          ImageCache_mutexLock(ctx_);
          // Read before decaching, which clears the charge. It is 0 for an entry that is
          // referenced but not cached, and then there is nothing to put back. The lock is held
          // across all the steps, hence the Locked variants.
          uint32_t size = i.entry.chargedSize;
          if (ImageCache_removeReferenceLocked(ctx_, &i.entry) == 0 && size != 0) {
            ImageCache_decacheLocked(ctx_, &i.entry);
            ImageCache_encacheLocked(ctx_, &i.entry, size);
          }
          ImageCache_mutexUnlock(ctx_);
        }
        break;
      case 6:
        ImageCache_encacheOrEvict(ctx_, &i.entry, 1 + random() % 3000);
        break;
      case 7:
        if (random() % 50 == 0) {
          capacity = random() % 8000;
          ImageCache_setMaxSize(ctx_, static_cast<int32_t>(capacity));
        }
        break;
    }
    if (op % 97 != 0) continue;
    ImageCache *c = ctx_->imageCache;
    uint64_t sum = 0, referenced = 0;
    size_t listed = 0;
    for (ImageCache_Entry *e = c->oldest; e != nullptr; e = e->next) {
      ASSERT_NE(e->chargedSize, 0u);
      sum += e->chargedSize;
      if (e->referenceCount > 0) referenced += e->chargedSize;
      ++listed;
      // Ends the walk if a damaged list loops back on itself.
      ASSERT_LE(listed, items.size());
    }
    size_t charged = 0;
    for (const Item &it : items) charged += it.entry.chargedSize != 0;
    // Every listed entry was found charged above, so equal counts mean that no charged entry is
    // missing from the list.
    ASSERT_EQ(charged, listed);
    ASSERT_EQ(sum, c->currentSize);
    if (c->currentSize > capacity) {
      // With a capacity of 2000 and 3500 of 5000 bytes referenced, the other 1500 pass; 2500
      // unreferenced bytes would fail, as they should have been evicted.
      ASSERT_LE(c->currentSize - referenced, capacity);
    }
  }
  // The items are destroyed when the test body ends, before TearDown finalises the cache, so they
  // are taken out first.
  for (Item &i : items) ImageCache_decache(ctx_, &i.entry);
}

}  // namespace
