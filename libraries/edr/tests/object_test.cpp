// Object headers, handles and their counts, neighbours and the class word.
#include "edr_fixture.h"

namespace {

using ObjectTest = EdrTest;

// Checks object state both through the calls and straight in the header word, so these tests
// depend on its bit layout. The count takes sixteen bits from bit 4 up, and the type sits below
// it. The fixture's group helper hands back an object with one claim, which the test must release;
// where an object with count 0 is needed, it is created with a null out pointer and picked up from
// doc_->unattached. Tests that set a mark or a count by hand put it back before they end.
TEST_F(ObjectTest, NewGroupHeaderIsTypeWithChangedAndDomBits) {
  Edr_Object *g = nullptr;
  ASSERT_EQ(Edr_Object_createGroup(doc_, &g, 7), 0);
  EXPECT_EQ(g->header, 0x40100001u);
  EXPECT_EQ(g->privDataIndex, -1);
  EXPECT_EQ(Edr_getGroupData(g)->groupType, 7u);
  Edr_deleteObject(doc_, g);
}

TEST_F(ObjectTest, InvalidTypesAreRefusedAtCreation) {
  for (uint32_t type : {0u, 11u, 15u, 99u}) {
    // Starts as a non-null value so that the check below proves a refused creation writes null
    // into the slot.
    Edr_Object *obj = reinterpret_cast<Edr_Object *>(1);
    EXPECT_EQ(Edr_Object_createObject(doc_, &obj, type, 8), edr_err::kBadArgument) << type;
    EXPECT_EQ(obj, nullptr);
  }
}

TEST_F(ObjectTest, ClaimingADeadOrPurgedObjectFailsAndLeavesTheSlot) {
  Edr_Object *g = nullptr;
  // A null out pointer means no handle is handed out, so the new group keeps count 0 and can be
  // reached only through the unattached list.
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, 0, nullptr), 0);
  g = doc_->unattached;
  ASSERT_NE(g, nullptr);
  // An address that must not be dereferenced. Unlike a refused creation, a refused claim leaves
  // the caller's slot as it was.
  Edr_Object *sentinel = reinterpret_cast<Edr_Object *>(0x1234);
  Edr_Object *out = sentinel;
  EXPECT_EQ(Edr_Obj_claimHandle(doc_, g, &out), 0x601);
  EXPECT_EQ(out, sentinel);

  // Raise the count so that only the purge mark stands in the way.
  ASSERT_EQ(Edr_Object_claimReference(doc_, g), 0);
  g->header |= edr_hdr::kBeingDestroyed;
  EXPECT_EQ(Edr_Obj_claimHandle(doc_, g, &out), 0x610);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(Edr_Object_claimReference(doc_, g), 0x610);
  // Taken off by hand, because no purge is running that would finish or restore the group.
  g->header &= ~edr_hdr::kBeingDestroyed;
  Edr_Obj_releaseHandle(doc_, g);
}

// The purge mark is looked at before the count, which a purged object always has at 0.
TEST_F(ObjectTest, ClaimsAnswerThePurgeMarkBeforeTheCount) {
  struct Case {
    const char *label;
    bool raiseCount;
    bool purged;
    long expected;
  };
  // The middle case settles the order: both grounds for refusal hold, and the answer is 0x610, not
  // 0x601. The last case shows that a count of 1 does not get past the mark.
  const Case cases[] = {
      {"count 0", false, false, 0x601},
      {"count 0, purged", false, true, 0x610},
      {"count 1, purged", true, true, 0x610},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, 0, nullptr), 0);
    // Groups of earlier cases stay in the list. Each case undoes its mark and its claim, so
    // whichever object is at the head has count 0 and no mark.
    Edr_Object *g = doc_->unattached;
    ASSERT_NE(g, nullptr);
    if (c.raiseCount) {
      ASSERT_EQ(Edr_Object_claimReference(doc_, g), 0);
    }
    if (c.purged) g->header |= edr_hdr::kBeingDestroyed;
    Edr_Object *sentinel = reinterpret_cast<Edr_Object *>(0x1234);
    Edr_Object *out = sentinel;
    EXPECT_EQ(Edr_Obj_claimHandle(doc_, g, &out), c.expected);
    EXPECT_EQ(out, sentinel);
    // The claim without an out pointer must give the same code as the one that fills a slot.
    EXPECT_EQ(Edr_Handle_claimReference(doc_, g), c.expected);
    g->header &= ~edr_hdr::kBeingDestroyed;
    if (c.raiseCount) Edr_Obj_releaseHandle(doc_, g);
  }
}

TEST_F(ObjectTest, NullArgumentsToClaimsGiveEight) {
  EXPECT_EQ(Edr_Handle_claimReference(doc_, nullptr), 8);
  EXPECT_EQ(Edr_Object_claimReference(nullptr, root_), 8);
  // Gives no result to compare; the check is that the call returns.
  Edr_Obj_releaseHandle(doc_, nullptr);
}

TEST_F(ObjectTest, ReleaseNeverGoesBelowZero) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  Edr_Obj_releaseHandle(doc_, g);
  EXPECT_EQ(count(g), 0u);
  // The count is already 0 here. A plain subtraction of one count (0x10) would borrow from the
  // bits above: 0x40100001 would become 0x400FFFF1, with count 0xFFFF and bit 20 lost. The last
  // check looks at those other bits for that reason.
  Edr_Obj_releaseHandle(doc_, g);
  EXPECT_EQ(count(g), 0u);
  EXPECT_EQ(g->header & ~edr_hdr::kCountMask, 0x40100001u);
}

TEST_F(ObjectTest, ClaimAtTheCountLimitIsRefusedWithoutWrapping) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  // Fills all sixteen count bits. One more claim would carry out of the field: 0x401FFFF1 + 0x10
  // is 0x40200001, a count of 0 with the neighbouring bits changed.
  g->header = (g->header & ~edr_hdr::kCountMask) | (0xFFFFu << 4);
  Edr_Object *out = nullptr;
  EXPECT_EQ(Edr_Obj_claimHandle(doc_, g, &out), edr_err::kTooManyHandles);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(count(g), 0xFFFFu);
  // Tree getters refuse too, rather than hand out a handle whose count wrapped to 0.
  EXPECT_EQ(Edr_Obj_getFirstChild(doc_, root_, &out), edr_err::kTooManyHandles);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(count(g), 0xFFFFu);
  // Back to the single claim that the group helper made, so that the release below balances it.
  g->header = (g->header & ~edr_hdr::kCountMask) | (1u << 4);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(ObjectTest, NeighboursAreClaimedAndHiddenObjectsSkipped) {
  Edr_Object *a = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *b = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *c = group(root_, Edr_InsertPosition_LastChild);
  // Hides c but leaves it in the tree as the last child of the root.
  ASSERT_EQ(Edr_Obj_setDomStatus(doc_, c, 0), 0);

  Edr_Object *out = nullptr;
  ASSERT_EQ(Edr_Obj_getLastChild(doc_, root_, &out), 0);
  EXPECT_EQ(out, b);
  // One claim is the test's own from creation, the other was made by the getter and is released
  // next.
  EXPECT_EQ(count(b), 2u);
  Edr_Obj_releaseHandle(doc_, out);
  // The only sibling after b is hidden, so the answer is null with success and there is nothing to
  // release.
  ASSERT_EQ(Edr_Obj_getNextSibling(doc_, b, &out), 0);
  EXPECT_EQ(out, nullptr);
  // A hidden object can still be the starting point of a walk.
  ASSERT_EQ(Edr_Obj_getPreviousSibling(doc_, c, &out), 0);
  EXPECT_EQ(out, b);
  Edr_Obj_releaseHandle(doc_, out);
  ASSERT_EQ(Edr_Obj_getParent(doc_, a, &out), 0);
  EXPECT_EQ(out, root_);
  Edr_Obj_releaseHandle(doc_, out);
  // Counting takes in hidden children, so it gives 3 where the getters would show only a and b.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, root_), 3);

  // Only hidden children: the last visible one is none, with success.
  ASSERT_EQ(Edr_Obj_setDomStatus(doc_, a, 0), 0);
  ASSERT_EQ(Edr_Obj_setDomStatus(doc_, b, 0), 0);
  ASSERT_EQ(Edr_Obj_getLastChild(doc_, root_, &out), 0);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &out), 0);
  EXPECT_EQ(out, nullptr);

  Edr_Object *dead = a;
  Edr_Obj_releaseHandle(doc_, a);
  // The object is still under the root, but its count is 0, and a getter refuses to start from an
  // object nobody holds.
  EXPECT_EQ(Edr_Obj_getParent(doc_, dead, &out), 0x601);
  Edr_Obj_releaseHandle(doc_, b);
  Edr_Obj_releaseHandle(doc_, c);
}

TEST_F(ObjectTest, TypePredicatesAndAncestors) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild, 5);
  Edr_Object *t = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, g, Edr_InsertPosition_LastChild, &t, u"ab", 2), 0);
  EXPECT_TRUE(Edr_Obj_isGroup(doc_, g));
  EXPECT_TRUE(Edr_Obj_isText(doc_, t));
  EXPECT_FALSE(Edr_Obj_isText(doc_, g));
  EXPECT_FALSE(Edr_Obj_isGroup(nullptr, g));
  EXPECT_TRUE(Edr_Obj_isParent(doc_, g));
  EXPECT_FALSE(Edr_Obj_isParent(doc_, t));
  EXPECT_TRUE(Edr_Obj_isAncestor(doc_, t, root_));
  // An object counts as its own ancestor.
  EXPECT_TRUE(Edr_Obj_isAncestor(doc_, t, t));
  EXPECT_TRUE(Edr_Obj_isInDocumentTree(doc_, t));
  Edr_Object *anc = nullptr;
  // The match is on the group type, 5 here, which was given when g was created. The ancestor comes
  // back claimed.
  Edr_Obj_getAncestorOfType(doc_, t, 5, &anc);
  EXPECT_EQ(anc, g);
  Edr_Obj_releaseHandle(doc_, anc);
  EXPECT_TRUE(Edr_Obj_Internal_isSection(doc_, g));
  EXPECT_FALSE(Edr_Obj_Internal_isSection(doc_, t));

  // Exclusion is inherited downwards: t answers true through its parent g, while the root above
  // stays searchable.
  ASSERT_EQ(Edr_Obj_excludeFromSearch(doc_, g), 0);
  EXPECT_TRUE(Edr_Obj_isExcludedFromSearch(doc_, g));
  EXPECT_TRUE(Edr_Obj_isExcludedFromSearch(doc_, t));
  EXPECT_FALSE(Edr_Obj_isExcludedFromSearch(doc_, root_));
  Edr_Obj_releaseHandle(doc_, t);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(ObjectTest, ClassWordStartsUnsetAndTheFirstSetReplacesIt) {
  EXPECT_TRUE(Edr_Class_test(doc_, 0));
  for (int32_t bit : {1, 4, 8, 16}) EXPECT_FALSE(Edr_Class_test(doc_, bit)) << bit;
  // The counter is 64 bits wide because the last step shifts 1 << 30 to 2147483648, which ends the
  // loop but would not fit an int32_t.
  for (int64_t bit = 32; bit <= (1 << 30); bit <<= 1)
    EXPECT_TRUE(Edr_Class_test(doc_, static_cast<int32_t>(bit))) << bit;
  ASSERT_EQ(Edr_Class_set(doc_, 4), 0);
  EXPECT_TRUE(Edr_Class_test(doc_, 4));
  // Bit 32 tested true before the first set, so false here shows that the starting value was
  // replaced and not added to.
  EXPECT_FALSE(Edr_Class_test(doc_, 32));
  ASSERT_EQ(Edr_Class_set(doc_, 16), 0);
  EXPECT_TRUE(Edr_Class_test(doc_, 4 | 16));
  EXPECT_EQ(Edr_Class_set(nullptr, 1), 0);
  // Without a document even 0 tests false, though it is true for a fresh document; the set above
  // reports success all the same.
  EXPECT_FALSE(Edr_Class_test(nullptr, 0));
}

TEST_F(ObjectTest, RootIsHandedOutClaimed) {
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_getRoot(doc_, &root), 0);
  EXPECT_EQ(root, root_);
  // The fixture holds one claim on the root, and Edr_getRoot adds a second one that the caller
  // must release.
  EXPECT_EQ(count(root_), 2u);
  Edr_Obj_releaseHandle(doc_, root);
  EXPECT_EQ(root_->header & ~edr_hdr::kCountMask, 0x40100001u);
}

}  // namespace
