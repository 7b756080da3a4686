// Sections: marking and detecting changes, adding, moving and deleting sections with the sections they
// shift, placeholders and loading states.
#include "edr/sections.h"

#include <string>
#include <vector>

#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/text.h"
#include "edr_fixture.h"

namespace {

// Builds sections under the root, edits them and checks their order and which ones are marked as
// changed. sections() keeps a claim on each section and its text leaf in held_ and leaves_, so
// both can be looked at after an edit has detached them; TearDown gives the claims back. New
// objects start out changed, so a test calls settle() after building and again between edits. The
// string from changedLeaves() follows the order of creation, while changedSections() follows the
// present order in the tree, so the two differ after a move.
class SectionsTest : public EdrTest {
 protected:
  // Sections each holding one text leaf (the first under nested groups when deep).
  std::vector<Edr_Object *> sections(int n, int deepAt = -1) {
    std::vector<Edr_Object *> out;
    for (int i = 0; i < n; i++) {
      Edr_Object *s = group(root_, Edr_InsertPosition_LastChild);
      Edr_Object *holder = s;
      // The default of -1 matches no section. Otherwise four nested groups are put between the
      // section and its leaf.
      if (i == deepAt)
        for (int d = 0; d < 4; d++) {
          Edr_Object *inner = group(holder, Edr_InsertPosition_LastChild);
          // The outer group can be let go once the inner one exists. The section's own handle is
          // kept, because held_ takes it over below.
          if (holder != s) Edr_Obj_releaseHandle(doc_, holder);
          holder = inner;
        }
      std::u16string t = u"s" + std::u16string(1, static_cast<char16_t>(u'0' + i));
      Edr_Object *leaf = nullptr;
      EXPECT_EQ(Edr_Primitive_text(doc_, holder, Edr_InsertPosition_LastChild, &leaf, t.data(), t.size()), 0);
      leaves_.push_back(leaf);
      if (holder != s) Edr_Obj_releaseHandle(doc_, holder);
      out.push_back(s);
      held_.push_back(s);
    }
    return out;
  }
  void TearDown() override {
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    for (Edr_Object *o : leaves_) Edr_Obj_releaseHandle(doc_, o);
    EdrTest::TearDown();
  }
  // Clears every changed bit of the tree, as a finished layout pass leaves it.
  void settle() {
    // Detection moves the marks from the leaves up to the sections, where the loop then clears
    // them. Clearing the sections alone would leave the leaves marked.
    Edr_detectChangedGroups(root_);
    for (Edr_Object *c : children(root_)) Edr_Object_clearHeaderBits(c, edr_hdr::kChanged);
  }
  // Which sections' leaves carry the changed bit, as "01001".
  std::string changedLeaves() {
    std::string out;
    // A leaf cut loose from its parent reads as 0, whatever its own bit says.
    for (Edr_Object *l : leaves_) out += l->parent != nullptr && Edr_isObjectChanged(l) ? '1' : '0';
    return out;
  }
  std::string changedSections() {
    std::string out;
    for (Edr_Object *c : children(root_)) out += Edr_isObjectChanged(c) ? '1' : '0';
    return out;
  }
  std::vector<Edr_Object *> held_;
  std::vector<Edr_Object *> leaves_;
};

TEST_F(SectionsTest, DetectionFoldsAMarkedLeafIntoItsSection) {
  std::vector<Edr_Object *> s = sections(3, 1);
  settle();
  ASSERT_EQ(Edr_writeLockDocument(doc_), 0);
  // Both ends are left out: from s[0] to s[2] only section 1 is marked. The caller holds the write
  // lock for this call.
  ASSERT_EQ(Edr_markSubsequentSectionsAsChanged(doc_, s[0], s[2]), 0);
  ASSERT_EQ(Edr_writeUnlockDocument(doc_), 0);
  EXPECT_EQ(changedLeaves(), "010");
  EXPECT_FALSE(Edr_isObjectChanged(s[1]));  // only the leaf, however deep
  // Carries the mark from the leaf through its four groups up to the section and clears it below.
  ASSERT_EQ(Edr_detectChangedSections(doc_), 0);
  EXPECT_EQ(changedSections(), "010");
  EXPECT_EQ(changedLeaves(), "000");

  // A pass that finds nothing lays every section out again.
  settle();
  ASSERT_EQ(Edr_detectChangedSections(doc_), 0);
  EXPECT_EQ(changedSections(), "111");
}

TEST_F(SectionsTest, DeletingASectionMarksTheSectionsItShifts) {
  struct Case {
    const char *name;
    int32_t docType;
    // One digit per section as numbered before the deletion, so the deleted one keeps its place.
    // For the workbook its digit is 1 as well: its own leaf is marked along with 1, 3 and 4.
    std::string leaves;  // the leaves of sections 0 to 4, section 2 deleted
  };
  const Case cases[] = {
      {"a word-processing document marks the sections after it", 330, "00011"},
      {"a workbook marks every sheet but the first", 324, "01111"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    for (Edr_Object *o : leaves_) Edr_Obj_releaseHandle(doc_, o);
    // Emptied because the claims have just been given back; TearDown would otherwise release them
    // a second time.
    held_.clear();
    leaves_.clear();
    ASSERT_EQ(Edr_Obj_destroyGroupContents(doc_, root_), 0);
    // Set before the deletion, since the document type decides which sections are marked.
    ASSERT_EQ(Edr_setDocType(doc_, c.docType), 0);
    std::vector<Edr_Object *> s = sections(5);
    settle();
    ASSERT_EQ(Edr_deleteSection(doc_, 2), 0);
    EXPECT_EQ(s[2]->parent, nullptr);
    EXPECT_EQ(Edr_getSectionCount(doc_), 4);
    EXPECT_EQ(changedLeaves(), c.leaves);
  }
  EXPECT_EQ(Edr_deleteSection(doc_, 9), edr_err::kNotFound);
  while (Edr_getSectionCount(doc_) > 1) ASSERT_EQ(Edr_deleteSection(doc_, 0), 0);
  // The loop above has left one section, and a document does not give up its last one.
  EXPECT_EQ(Edr_deleteSection(doc_, 0), edr_err::kLastSection);
}

TEST_F(SectionsTest, MovingAndAddingSections) {
  std::vector<Edr_Object *> s = sections(5);
  settle();
  // A move to its own place succeeds and marks nothing.
  EXPECT_EQ(Edr_moveSection(doc_, 2, 2), 0);
  EXPECT_EQ(changedLeaves(), "00000");
  // There are five sections, so place 9 is out of range and the move is refused with 8.
  EXPECT_EQ(Edr_moveSection(doc_, 0, 9), 8);

  // Down: the moved section and those it passes.
  ASSERT_EQ(Edr_moveSection(doc_, 1, 3), 0);
  EXPECT_EQ(children(root_), (std::vector<Edr_Object *>{s[0], s[2], s[3], s[1], s[4]}));
  // Section 1 moved and passed 2 and 3. Sections 0 and 4 kept their places and stay unmarked.
  EXPECT_EQ(changedLeaves(), "01110");
  EXPECT_EQ(s[1]->parent, root_);
  settle();
  // Up: the moved section and those between its new and old places.
  ASSERT_EQ(Edr_moveSection(doc_, 3, 0), 0);
  EXPECT_EQ(children(root_), (std::vector<Edr_Object *>{s[1], s[0], s[2], s[3], s[4]}));
  // s[1] went from place 3 to the front and pushed s[0], s[2] and s[3] down by one; s[4] did not
  // move.
  EXPECT_EQ(changedLeaves(), "11110");

  settle();
  Edr_Object *added = nullptr;
  ASSERT_EQ(Edr_addSection(doc_, 1, &added), 0);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(children(root_)[1], added);
  EXPECT_EQ(changedLeaves(), "10111");  // every section after the new one; s[1] stays first
  Edr_Obj_releaseHandle(doc_, added);
  // An index past the end appends, and the out pointer may be null when no handle is wanted.
  ASSERT_EQ(Edr_addSection(doc_, 99, nullptr), 0);
  EXPECT_EQ(Edr_getSectionCount(doc_), 7);
  int32_t index = -1;
  ASSERT_EQ(Edr_Obj_getSectionNumber(doc_, leaves_[4], &index), 0);
  // The order is now s[1], the added section, s[0], s[2], s[3], s[4] and the appended one, which
  // puts s[4] at 5. The number is found from a leaf inside the section.
  EXPECT_EQ(index, 5);
  // The root lies in no section, so it has no number.
  EXPECT_EQ(Edr_Obj_getSectionNumber(doc_, root_, &index), 8);
}

TEST_F(SectionsTest, PlaceholdersAndLoadingStates) {
  std::vector<Edr_Object *> s = sections(2);
  // There are only sections 0 and 1; asking past the end reads as not loaded.
  EXPECT_EQ(Edr_getOnDemandLoadingState(doc_, 2), edr_section::kNotLoaded);
  ASSERT_EQ(Edr_setOnDemandLoadingState(doc_, 1, edr_section::kLoading), 0);
  EXPECT_EQ(Edr_getOnDemandLoadingState(doc_, 1), edr_section::kLoading);
  int agent = 0;
  // Any non-null address will do as the context here.
  ASSERT_EQ(Edr_setAgentContext(doc_, &agent), 0);
  ASSERT_EQ(Edr_setPlaceHolderState(doc_, 0, 1), 0);
  EXPECT_TRUE(Edr_getPlaceHolderState(doc_, 0));
  EXPECT_EQ(Edr_Object_countChildren(s[0]), 0);  // its content waits for the purge
  // The section is emptied by detaching its content. The test's claim keeps the leaf alive, so its
  // parent can still be read.
  EXPECT_EQ(leaves_[0]->parent, nullptr);
  EXPECT_NE(Edr_Object_loadHeader(s[0]) & edr_hdr::kSectionCompleted, 0u);
  ASSERT_EQ(Edr_setPlaceHolderState(doc_, 0, 0), 0);
  EXPECT_FALSE(Edr_getPlaceHolderState(doc_, 0));
  // A section that does not exist is passed over with success.
  EXPECT_EQ(Edr_setPlaceHolderState(doc_, 7, 1), 0);
}

}  // namespace

namespace {

TEST_F(SectionsTest, MasterPageGroupsAreKeptByNumberAndKind) {
  Edr_Object *header = nullptr, *again = nullptr, *footer = nullptr, *other = nullptr;
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 3, 0, &header), 0);
  // Asks for the same number and kind again and gets the same group, but with a claim of its own,
  // which is why both pointers are released at the end.
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 3, 0, &again), 0);
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 3, 1, &footer), 0);
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 4, 0, &other), 0);
  EXPECT_EQ(header, again);
  EXPECT_NE(header, footer);
  EXPECT_NE(header, other);
  // The groups stay out of the tree: content put into them is no section's.
  Edr_Object *parent = nullptr;
  (void)Edr_Obj_getParent(doc_, header, &parent);
  // The result of the call above is ignored; what matters is that no parent was handed out.
  EXPECT_EQ(parent, nullptr);
  Edr_Object *text = nullptr;
  EXPECT_EQ(Edr_Primitive_text(doc_, header, Edr_InsertPosition_LastChild, &text, u"h", 1), 0);
  Edr_Obj_releaseHandle(doc_, text);
  EXPECT_EQ(Edr_getMasterPageGroup(doc_, 3, 0, nullptr), 16);
  for (Edr_Object *g : {header, again, footer, other}) Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(SectionsTest, MasterPageTypesAreOredIntoKnownNumbersOnly) {
  Edr_Object *g = nullptr;
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 7, 1, &g), 0);
  // Asking for a group is what makes number 7 known. The number stays known after the handle is
  // released.
  Edr_Obj_releaseHandle(doc_, g);
  int32_t flags = -1;
  ASSERT_EQ(Edr_getMasterPageType(doc_, 7, &flags), 0);
  EXPECT_EQ(flags, 0) << "a new master page has no types";
  ASSERT_EQ(Edr_addMasterPageType(doc_, 7, 8), 0);
  ASSERT_EQ(Edr_addMasterPageType(doc_, 7, 32), 0);
  ASSERT_EQ(Edr_addMasterPageType(doc_, 9, 1), 0) << "an unknown number is ignored";
  ASSERT_EQ(Edr_getMasterPageType(doc_, 7, &flags), 0);
  // The two types are combined, 8 | 32 = 40, where a plain overwrite would leave 32.
  EXPECT_EQ(flags, 40);
  ASSERT_EQ(Edr_getMasterPageType(doc_, 9, &flags), 0);
  // The earlier add did not create page 9: reading an unknown number succeeds and gives 0.
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(Edr_getMasterPageType(doc_, 7, nullptr), 16);
}

struct Visit {
  uint32_t number;
  int32_t kind;
  // Not claimed, so it is only for comparing with the handles that the test holds.
  Edr_Object *group;
};

TEST_F(SectionsTest, IteratingMasterPagesVisitsTheNewestPageFirstAndItsGroupsInKindOrder) {
  Edr_Object *groups[4] = {};
  // Created with the kinds out of order, 2 before 0 and 3 before 1, so the expected visits (2,1),
  // (2,3), (1,0), (1,2) cannot come from the order of creation.
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 1, 2, &groups[0]), 0);
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 1, 0, &groups[1]), 0);
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 2, 3, &groups[2]), 0);
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 2, 1, &groups[3]), 0);
  std::vector<Visit> seen;
  // Captures nothing, so it can be passed as a plain function pointer; the list travels through
  // data.
  auto record = [](Edr *doc, Edr_Object *group, uint32_t number, int32_t kind, int *, void *data) -> long {
    // The tree lock is free during the call: a writer gets through.
    if (long err = Edr_writeLockDocument(doc); err != 0) return err;
    Edr_writeUnlockDocument(doc);
    static_cast<std::vector<Visit> *>(data)->push_back({number, kind, group});
    return 0;
  };
  ASSERT_EQ(Edr_iterateMasterPages(doc_, record, &seen), 0);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].number, 2u);
  EXPECT_EQ(seen[0].kind, 1);
  EXPECT_EQ(seen[0].group, groups[3]);
  EXPECT_EQ(seen[1].kind, 3);
  EXPECT_EQ(seen[2].number, 1u);
  EXPECT_EQ(seen[2].kind, 0);
  EXPECT_EQ(seen[3].kind, 2);
  EXPECT_EQ(seen[3].group, groups[0]);

  seen.clear();
  auto stopAtSecond = [](Edr *, Edr_Object *group, uint32_t number, int32_t kind, int *stop, void *data) -> long {
    auto *v = static_cast<std::vector<Visit> *>(data);
    v->push_back({number, kind, group});
    // Stopping is not an error: the walk ends after two of the four groups and still returns 0.
    if (v->size() == 2) *stop = 1;
    return 0;
  };
  ASSERT_EQ(Edr_iterateMasterPages(doc_, stopAtSecond, &seen), 0);
  EXPECT_EQ(seen.size(), 2u);
  seen.clear();
  auto fail = [](Edr *, Edr_Object *, uint32_t, int32_t, int *, void *data) -> long {
    static_cast<std::vector<Visit> *>(data)->push_back({});
    return 1;
  };
  // The callback's own error code comes back as the result of the walk.
  EXPECT_EQ(Edr_iterateMasterPages(doc_, fail, &seen), 1);
  EXPECT_EQ(seen.size(), 1u) << "an error ends the walk";
  EXPECT_EQ(Edr_iterateMasterPages(doc_, nullptr, nullptr), 16);
  for (Edr_Object *g : groups) Edr_Obj_releaseHandle(doc_, g);
}

}  // namespace
