// Purging unreferenced detached objects, restoring them, and finalising whole subtrees.
#include "edr/privdata.h"
#include "edr_fixture.h"

namespace {

using PurgeTest = EdrTest;

// Checks which unattached objects a purge takes and that each one is finalised once.
// Edr_getPurgeableObjects moves objects with count 0 from doc_->unattached to a list of its own,
// marked kBeingDestroyed. The caller then hands that list either to Edr_destroyObjectList or to
// Edr_restorePurgeableObjects. Private data with countDestroy makes finalising visible through
// g_destroyed, which a test sets to 0 before the step it measures.
int g_destroyed = 0;
void countDestroy(void *data) {
  g_destroyed++;
  Pal_Mem_free(data);
}

// Follows the next links, so it must run before the list is destroyed. The copied pointers may
// only be compared after that.
std::vector<Edr_Object *> listOf(Edr_Object *list) {
  std::vector<Edr_Object *> out;
  for (; list != nullptr; list = list->next) out.push_back(list);
  return out;
}

TEST_F(PurgeTest, AGroupOfThreeWithOneHeldChildFreesTheGroupAndTwoChildren) {
  Edr_Object *g = group(nullptr, Edr_InsertPosition_Unattached);
  Edr_Object *a = group(g, Edr_InsertPosition_LastChild);
  Edr_Object *b = group(g, Edr_InsertPosition_LastChild);
  Edr_Object *c = group(g, Edr_InsertPosition_LastChild);
  // Private data on every object shows which ones are finalised.
  for (Edr_Object *o : {g, a, b, c})
    ASSERT_EQ(Edr_Obj_setPrivData(doc_, o, Pal_Mem_malloc(4), nullptr, nullptr, countDestroy), 0);
  // Leaves out b, whose remaining claim is what keeps it from the purge.
  for (Edr_Object *o : {g, a, c}) Edr_Obj_releaseHandle(doc_, o);

  Edr_Object *list = nullptr;
  ASSERT_EQ(Edr_getPurgeableObjects(doc_, &list), 0);
  std::vector<Edr_Object *> taken = listOf(list);
  ASSERT_EQ(taken.size(), 3u);
  // Children come before their parent in the list: c, a, then g.
  EXPECT_EQ(taken[0], c);
  EXPECT_EQ(taken[1], a);
  EXPECT_EQ(taken[2], g);
  // The held child is cut from its dying parent and becomes an unattached object itself, so its
  // handle stays usable.
  EXPECT_EQ(unattached(), (std::vector<Edr_Object *>{b}));
  EXPECT_EQ(b->parent, nullptr);
  for (Edr_Object *o : taken) EXPECT_NE(o->header & edr_hdr::kBeingDestroyed, 0u);

  g_destroyed = 0;
  ASSERT_EQ(Edr_destroyObjectList(doc_, list), 0);
  // One each for g, a and c; b still has its datum.
  EXPECT_EQ(g_destroyed, 3);
  EXPECT_EQ(unattached(), (std::vector<Edr_Object *>{b}));

  // Once released, the survivor goes with the next purge.
  Edr_Obj_releaseHandle(doc_, b);
  ASSERT_EQ(Edr_getPurgeableObjects(doc_, &list), 0);
  EXPECT_EQ(listOf(list), (std::vector<Edr_Object *>{b}));
  ASSERT_EQ(Edr_destroyObjectList(doc_, list), 0);
  EXPECT_EQ(g_destroyed, 4);
  EXPECT_TRUE(unattached().empty());
}

TEST_F(PurgeTest, RestoredObjectsCanBeClaimedAgain) {
  Edr_Object *g = group(nullptr, Edr_InsertPosition_Unattached);
  Edr_Obj_releaseHandle(doc_, g);
  Edr_Object *list = nullptr;
  ASSERT_EQ(Edr_getPurgeableObjects(doc_, &list), 0);
  ASSERT_EQ(list, g);
  // Between taking and restoring, the mark refuses new claims, so nobody can get hold of an object
  // about to be freed.
  EXPECT_EQ(Edr_Object_claimReference(doc_, g), 0x610);
  // Clears the mark as well as putting the object back; without that the claim below would still
  // give 0x610.
  Edr_restorePurgeableObjects(doc_, list);
  EXPECT_EQ(unattached(), (std::vector<Edr_Object *>{g}));
  EXPECT_EQ(g->header & edr_hdr::kBeingDestroyed, 0u);
  ASSERT_EQ(Edr_Object_claimReference(doc_, g), 0);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(PurgeTest, DestroyingOnePurgeableObjectRespectsItsHolders) {
  Edr_Object *g = group(nullptr, Edr_InsertPosition_Unattached);
  // The test still holds the group, so the call succeeds and leaves it where it was.
  ASSERT_EQ(Edr_destroyPurgeableObject(doc_, g), 0);
  EXPECT_EQ(unattached(), (std::vector<Edr_Object *>{g}));
  Edr_Obj_releaseHandle(doc_, g);
  ASSERT_EQ(Edr_destroyPurgeableObject(doc_, g), 0);
  EXPECT_TRUE(unattached().empty());
  EXPECT_EQ(Edr_destroyPurgeableObject(doc_, nullptr), 0);
}

TEST_F(PurgeTest, DeepAndWideTreesAreFinalisedAndFreedWithoutRecursion) {
  // Far more objects than one yield interval, and a chain deep enough to overflow a recursive walk.
  Edr_Object *top = group(nullptr, Edr_InsertPosition_Unattached);
  Edr_Object *cur = top;
  // Each level adds a group and a text leaf, which makes 40001 objects with the top one, nested
  // 20000 deep.
  for (int i = 0; i < 20000; i++) {
    Edr_Object *next = nullptr;
    ASSERT_EQ(Edr_Primitive_group(doc_, cur, Edr_InsertPosition_LastChild, 0, &next), 0);
    ASSERT_EQ(Edr_Primitive_text(doc_, cur, Edr_InsertPosition_LastChild, nullptr, u"t", 1), 0);
    // A level can be let go once its child exists. The handle on top is kept until the end, since
    // the whole chain hangs from it.
    if (cur != top) Edr_Obj_releaseHandle(doc_, cur);
    cur = next;
  }
  Edr_Obj_releaseHandle(doc_, cur);
  // The datum sits on the deepest group, so the single destroy counted below shows that finalising
  // reached the bottom.
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, cur, Pal_Mem_malloc(4), nullptr, nullptr, countDestroy), 0);
  g_destroyed = 0;
  Edr_Obj_releaseHandle(doc_, top);
  ASSERT_EQ(Edr_destroyPurgeableObject(doc_, top), 0);
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(PurgeTest, TeardownFinalisesTheTreeAndTheUnattachedObjects) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *loose = group(nullptr, Edr_InsertPosition_Unattached);
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, g, Pal_Mem_malloc(4), nullptr, nullptr, countDestroy), 0);
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, loose, Pal_Mem_malloc(4), nullptr, nullptr, countDestroy), 0);
  Edr_Obj_releaseHandle(doc_, g);
  Edr_Obj_releaseHandle(doc_, loose);
  g_destroyed = 0;
  // Gives up the fixture's claim on the root before the document goes.
  Edr_Obj_releaseHandle(doc_, root_);
  Edr_destroy(doc_);
  // The document is gone, so the fixture must not be left with a pointer to it.
  doc_ = nullptr;
  // One from the group in the tree and one from the unattached group.
  EXPECT_EQ(g_destroyed, 2);
}

}  // namespace
