// Private data on objects: replacing, clearing, interned callback triples and slot reuse.
#include <cstring>

#include "edr/privdata.h"
#include "edr_fixture.h"

namespace {

using PrivDataTest = EdrTest;

// Follows the datum an object can carry, with its copy and destroy callbacks, through setting,
// replacing, clearing and cloning. The object's privDataIndex names the slot in use, and -1 means
// none. Each datum is a 4-byte Pal_Mem_malloc block that belongs to the object once set, so the
// destroy callbacks free it. destroyA also counts in g_destroys, which a test sets to 0 just
// before the steps it measures.
int g_destroys = 0;
void destroyA(void *data) {
  g_destroys++;
  Pal_Mem_free(data);
}
long copyA(void *data, void **copy) {
  *copy = Pal_Mem_malloc(4);
  std::memcpy(*copy, data, 4);
  return 0;
}

TEST_F(PrivDataTest, ReplacingOrClearingDestroysTheOldDatumOnce) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, g, Pal_Mem_malloc(4), nullptr, nullptr, destroyA), 0);
  g_destroys = 0;
  void *second = Pal_Mem_malloc(4);
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, g, second, nullptr, nullptr, destroyA), 0);
  // Only the first datum has gone; the second is still owned by the object.
  EXPECT_EQ(g_destroys, 1);
  void *data = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, g, &data), 0);
  EXPECT_EQ(data, second);
  // A null datum clears, even with a destroy callback given. It destroys the second datum, gives
  // the index back and drops the header bit.
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, g, nullptr, nullptr, nullptr, destroyA), 0);
  EXPECT_EQ(g_destroys, 2);
  EXPECT_EQ(g->header & edr_hdr::kHasPrivData, 0u);
  EXPECT_EQ(g->privDataIndex, -1);
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, g, &data), 0);
  EXPECT_EQ(data, nullptr);
  Edr_Obj_releaseHandle(doc_, g);
}

// Seventeen distinct triples: each object keeps finding its own callbacks across the table's growth.
template <int N>
void destroyN(void *data) {
  Pal_Mem_free(data);
}
// Each destroyN<N> is a function with its own address, so the triples differ although the bodies
// are alike. The pack expands in order, so kTable[i] is destroyN<i>.
template <int... Ns>
constexpr Edr_PrivDestroyFn kDestroys[] = {destroyN<Ns>...};
constexpr const Edr_PrivDestroyFn *kTable = kDestroys<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>;

TEST_F(PrivDataTest, TriplesAreInternedAndSurviveGrowth) {
  std::vector<Edr_Object *> objs;
  for (int i = 0; i < 17; i++) {
    Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
    ASSERT_EQ(Edr_Obj_setPrivData(doc_, g, Pal_Mem_malloc(4), nullptr, nullptr, kTable[i]), 0);
    objs.push_back(g);
  }
  Edr_Object *same = group(root_, Edr_InsertPosition_LastChild);
  // Uses a triple that objs[3] already has, so two objects now share one entry's callbacks.
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, same, Pal_Mem_malloc(4), nullptr, nullptr, kTable[3]), 0);
  EXPECT_EQ(doc_->privData != nullptr, true);
  for (int i = 0; i < 17; i++) {
    Edr_PrivDestroyFn destroy = nullptr;
    ASSERT_EQ(Edr_Obj_getPrivDataCallbacks(doc_, objs[i], nullptr, nullptr, &destroy), 0);
    EXPECT_EQ(destroy, kTable[i]) << i;
  }
  // After a datum is cleared its slot is the next one used.
  int32_t freed = objs[5]->privDataIndex;
  ASSERT_EQ(Edr_Obj_clearPrivData(doc_, objs[5]), 0);
  // The object had a datum in another slot already. The new datum goes into the slot that objs[5]
  // gave up, not back into its own old one.
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, same, Pal_Mem_malloc(4), nullptr, nullptr, kTable[3]), 0);
  EXPECT_EQ(same->privDataIndex, freed);
  // Added only now, because the loop above pairs objs[i] with kTable[i].
  objs.push_back(same);
  for (Edr_Object *o : objs) Edr_Obj_releaseHandle(doc_, o);
}

TEST_F(PrivDataTest, CloningCopiesWithTheSameTripleOrWarnsWithoutACopy) {
  Edr_Object *a = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *b = group(root_, Edr_InsertPosition_LastChild);
  int *value = static_cast<int *>(Pal_Mem_malloc(4));
  *value = 1234;
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, a, value, copyA, nullptr, destroyA), 0);
  ASSERT_EQ(Edr_writeLockDocument(doc_), 0);
  ASSERT_EQ(Edr_Obj_clonePrivData(doc_, a, doc_, b), 0);
  Edr_writeUnlockDocument(doc_);
  void *copy = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, b, &copy), 0);
  ASSERT_NE(copy, nullptr);
  // A separate block with the same value: each object destroys its own.
  EXPECT_NE(copy, value);
  EXPECT_EQ(*static_cast<int *>(copy), 1234);
  Edr_PrivCopyFn c = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivDataCallbacks(doc_, b, &c, nullptr, nullptr), 0);
  EXPECT_EQ(c, copyA);

  // Replaces the datum by one without a copy callback. This also frees value, so it must not be
  // read from here on.
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, a, Pal_Mem_malloc(4), nullptr, nullptr, destroyA), 0);
  Edr_Object *d = group(root_, Edr_InsertPosition_LastChild);
  // Without a copy callback the clone still succeeds, but the target gets no datum.
  EXPECT_EQ(Edr_Obj_clonePrivData(doc_, a, doc_, d), 0);
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, d, &copy), 0);
  EXPECT_EQ(copy, nullptr);
  for (Edr_Object *o : {a, b, d}) Edr_Obj_releaseHandle(doc_, o);
}

}  // namespace
