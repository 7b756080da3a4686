// Cloning objects and subtrees within a document and across documents, and the copy of a group's own data.
#include <atomic>
#include <thread>

#include "edr/clone.h"
#include "edr/groupstyle.h"
#include "edr/services.h"
#include "edr/text.h"
#include "style_fixture.h"
#include "url/url.h"
#include "wasp/path.h"

namespace {

// Clones groups, text and paths within one document and into a second one, then checks the copies,
// the callback's visits, the error codes and the handle counts. Setup installs a table of path
// functions that lives in the fixture, so a test can swap one entry to make path copying fail. The
// tests across documents first create the second document, whose handles are kept in a list of
// their own. Teardown releases those handles, drops that document, runs the base teardown and
// withdraws the path table last.
std::vector<Edr_Object *> children(Edr_Object *g) {
  std::vector<Edr_Object *> out;
  for (Edr_Object *c = Edr_getGroupData(g)->firstChild; c != nullptr; c = c->next) out.push_back(c);
  return out;
}
// The handle count is the 16 bits above the lowest four of the header: a header of 0x25 gives 0x25
// >> 4 = 2.
uint32_t count(const Edr_Object *obj) { return (obj->header >> 4) & 0xFFFF; }

int32_t pathCount(const Wasp_Path *p) { return p->count; }
int32_t pathScale(const Wasp_Path *p) { return p->resolution; }
void pathComplete(Wasp_Path *p) { Wasp_Path_complete(p); }
// Struct size plus four bytes for each data word, so 6 words add 24. A negative word count is
// taken as 0, because the cast to size_t would turn it into a huge size.
size_t pathPackedSize(const Wasp_Path *p) {
  int32_t words = Wasp_Path_getInternalDataSize(p);
  return sizeof(Wasp_Path) + static_cast<size_t>(words > 0 ? words : 0) * sizeof(int32_t);
}
// Put in place of pathCopy to make copying a path fail on demand.
Wasp_Path *noCopy(const Wasp_Path *) { return nullptr; }

Edr_GraphicsServices graphics() {
  // The braces zero the whole table, so an entry not set below is null.
  Edr_GraphicsServices g{};
  g.pathElementCount = pathCount;
  g.pathScale = pathScale;
  g.pathComplete = pathComplete;
  g.pathPackedSize = pathPackedSize;
  g.pathPack = Wasp_Path_pack;
  g.pathDestroy = Wasp_Path_destroy;
  g.pathCopy = Wasp_Path_copy;
  return g;
}

// Source types are kept in the order of the visits, and nullClones counts the sources that were
// visited without getting a copy.
struct Visit {
  std::vector<uint32_t> sourceTypes;
  int nullClones = 0;
};

// Returning 0 lets the clone go on; another value would end it and become its result.
long recordVisit(Edr *, Edr_Object *source, Edr *, Edr_Object *clone, void *data) {
  auto *v = static_cast<Visit *>(data);
  v->sourceTypes.push_back(Edr_getObjectType(source));
  v->nullClones += clone == nullptr;
  return 0;
}

class CloneTest : public StyleDocTest {
 protected:
  void SetUp() override {
    StyleDocTest::SetUp();
    graphics_ = graphics();
    // The table is installed by address, so a later change to graphics_ takes effect without
    // installing it again.
    Edr_Services_installGraphics(&graphics_);
  }
  // Handles go back before their document is dropped, and other_ is null in tests that never made
  // it. The path table goes last so that it is still installed while trees with paths are taken
  // down.
  void TearDown() override {
    for (Edr_Object *h : otherHandles_) Edr_Obj_releaseHandle(other_, h);
    otherHandles_.clear();
    if (other_ != nullptr) qz_test::dropDocument(&other_, &otherRoot_);
    StyleDocTest::TearDown();
    Edr_Services_installGraphics(nullptr);
  }

  // A second document of the same context whose dictionary gives the same atoms to the same strings.
  void makeOther() {
    // An ASSERT that fails inside a called function leaves only that function, so this wrapper is
    // needed to stop here too.
    ASSERT_NO_FATAL_FAILURE(qz_test::makeDocument(ctx_, &other_, &otherRoot_));
    ASSERT_EQ(Edr_setStringDictionary(other_, Ustrdict_create(nullptr)), 0);
  }

  // Gives a path object with two elements, a move and a line. The caller has to release the
  // returned handle, which is null if the object could not be made.
  Edr_Object *unitPath(Edr_Object *parent) {
    Wasp_Path *p = nullptr;
    EXPECT_EQ(Wasp_Path_create(&p, 0x10000), 0);
    EXPECT_EQ(Wasp_Path_moveTo(p, 0, 0), 0);
    EXPECT_EQ(Wasp_Path_lineTo(p, 100, 100), 0);
    Edr_Object *made = nullptr;
    EXPECT_EQ(Edr_Primitive_path(doc_, parent, Edr_InsertPosition_LastChild, &made, p), 0);
    return made;
  }

  Edr_GraphicsServices graphics_{};
  Edr *other_ = nullptr;
  Edr_Object *otherRoot_ = nullptr;
  // Handles of other_ are kept apart because each must be released through the document it belongs
  // to.
  std::vector<Edr_Object *> otherHandles_;
};

TEST_F(CloneTest, ADeepCloneCopiesWhatItCanAndStillVisitsTheRest) {
  Edr_Object *g = group(root_, "p");
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, g, Edr_InsertPosition_LastChild, &text, u"abc", 3), 0);
  Edr_Object *path = unitPath(g);
  ASSERT_NE(path, nullptr);
  Edr_Object *table = nullptr;
  ASSERT_EQ(Edr_Primitive_compactTable(doc_, g, Edr_InsertPosition_LastChild, &table, nullptr), 0);

  Visit visit;
  Edr_Object *copy = nullptr;
  // The 1 asks for the whole subtree; the tests that pass 0 clone a single object.
  ASSERT_EQ(Edr_Obj_cloneCreate(doc_, g, 1, recordVisit, &visit, doc_, &copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parent, nullptr) << "the top copy is unattached";
  // The group is visited before its children, and these in document order. The compact table can't
  // be copied, yet it is visited with a null clone and the call still succeeds: four visits, one
  // null clone, two children in the copy.
  std::vector<uint32_t> expectedVisits = {Edr_ObjectType_Group, Edr_ObjectType_Text, Edr_ObjectType_Path,
                                          Edr_ObjectType_CompactTable};
  EXPECT_EQ(visit.sourceTypes, expectedVisits);
  EXPECT_EQ(visit.nullClones, 1);
  std::vector<Edr_Object *> kids = children(copy);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(Edr_getObjectType(kids[0]), Edr_ObjectType_Text);
  EXPECT_EQ(Edr_getObjectType(kids[1]), Edr_ObjectType_Path);
  EXPECT_EQ(std::u16string(Edr_getTextData(kids[0])->characters), u"abc");
  EXPECT_EQ(Edr_getGroupData(copy)->groupType, Edr_getGroupData(g)->groupType);
  // The caller holds the top copy only; its children live in it.
  EXPECT_EQ(count(copy), 1u);
  EXPECT_EQ(count(kids[0]), 0u);
  EXPECT_EQ(count(kids[1]), 0u);
  Edr_Obj_releaseHandle(doc_, copy);
  for (Edr_Object *h : {text, path, table}) Edr_Obj_releaseHandle(doc_, h);
}

TEST_F(CloneTest, WhatCannotBeCopiedGivesNothingCloned) {
  Edr_Object *table = nullptr;
  ASSERT_EQ(Edr_Primitive_compactTable(doc_, root_, Edr_InsertPosition_LastChild, &table, nullptr), 0);
  Visit visit;
  // Starts as a non-null value so that the null checked below must have been written by the
  // failing call.
  Edr_Object *copy = reinterpret_cast<Edr_Object *>(1);
  // Inside a subtree the same table is merely left out, but as the top object it leaves nothing to
  // return, hence an error. The callback is still told.
  EXPECT_EQ(Edr_Obj_cloneCreate(doc_, table, 0, recordVisit, &visit, doc_, &copy), edr_err::kNothingCloned);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(visit.nullClones, 1);
  Edr_Obj_releaseHandle(doc_, table);
}

TEST_F(CloneTest, APathThatCannotBeCopiedFailsTheClone) {
  Edr_Object *g = group(root_, "p");
  Edr_Object *path = unitPath(g);
  graphics_.pathCopy = noCopy;
  Edr_Object *copy = nullptr;
  // A path whose copy fails is an error, unlike a table, which is a kind of object that is
  // skipped.
  EXPECT_EQ(Edr_Obj_cloneCreate(doc_, path, 0, nullptr, nullptr, doc_, &copy), 1);
  EXPECT_EQ(copy, nullptr);
  // In a subtree the failure ends the clone and gives back the partial copy.
  EXPECT_EQ(Edr_Obj_cloneCreate(doc_, g, 1, nullptr, nullptr, doc_, &copy), 1);
  EXPECT_EQ(copy, nullptr);
  Edr_Obj_releaseHandle(doc_, path);
}

TEST_F(CloneTest, ACallbackErrorEndsTheClone) {
  Edr_Object *g = group(root_, "p");
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, g, Edr_InsertPosition_LastChild, &text, u"x", 1), 0);
  int calls = 0;
  auto refuse = [](Edr *, Edr_Object *, Edr *, Edr_Object *, void *data) -> long {
    // Counts the calls and refuses the second. The group comes first and its text second, so 77 is
    // returned when a partial copy already exists. The null copy and the count of 2 show that it
    // was given back and that no further visit followed.
    return ++*static_cast<int *>(data) == 2 ? 77 : 0;
  };
  Edr_Object *copy = nullptr;
  EXPECT_EQ(Edr_Obj_cloneCreate(doc_, g, 1, refuse, &calls, doc_, &copy), 77);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(calls, 2);
  Edr_Obj_releaseHandle(doc_, text);
}

TEST_F(CloneTest, AGroupsOwnDataIsCopiedOntoAnother) {
  Edr_Object *source = group(root_, "span", {".k"}, "anchor");
  Edr_Object *target = group(root_, "span");
  setGroupRule(source, rule({color(0xFF0000FF)}));
  ASSERT_EQ(Edr_Obj_setGroupAttrRule(doc_, source, rule({keyword(Edr_Style_PropertyType_Display, 46)})), 0);
  ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, source, u"title", u"tip"), 0);
  Url *link = Url_create(u"http://example.org/");
  ASSERT_EQ(Edr_Obj_setHyperlink(doc_, source, link, 1), 0);
  // The test's own Url can go at once, since the group no longer depends on it after the call.
  Url_destroy(link);
  ASSERT_EQ(Edr_Obj_setGroupManager(doc_, source, Edr_ManagerType_Widget, nullptr), 0);

  // Copies the group's own data onto an existing group, where cloneCreate makes a new object.
  ASSERT_EQ(Edr_Obj_clone(doc_, source, target), 0);
  Edr_GroupOptional *s = Edr_getGroupData(source)->extras;
  Edr_GroupOptional *t = Edr_getGroupData(target)->extras;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->inlineStyleRule, s->inlineStyleRule) << "shared rules stay shared";
  ASSERT_NE(t->attributeRule, nullptr);
  // Unlike the inline rule, the attribute rule must be a separate object with equal content, so
  // the two groups do not share it.
  EXPECT_NE(t->attributeRule, s->attributeRule);
  EXPECT_TRUE(Edr_StyleRule_areRulesEqual(t->attributeRule, s->attributeRule));
  EXPECT_EQ(t->id, s->id);
  ASSERT_NE(t->hyperlink, nullptr);
  EXPECT_EQ(t->hyperlinkFlags, 1);
  char16_t *title = nullptr;
  ASSERT_EQ(Edr_Obj_getW3CPropertyString(doc_, target, u"title", &title), 0);
  EXPECT_EQ(std::u16string(title), u"tip");
  Pal_Mem_free(title);
  EXPECT_EQ(Edr_getGroupData(target)->styleNames[0], atom(".k"));
  EXPECT_EQ(Edr_getManagerType(target), Edr_ManagerType_None) << "a widget stays with its own tree";
  // Bad handles.
  EXPECT_EQ(Edr_Obj_clone(doc_, nullptr, target), edr_err::kDeadHandle);
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, root_, Edr_InsertPosition_LastChild, &text, u"x", 1), 0);
  EXPECT_EQ(Edr_Obj_clone(doc_, text, target), edr_err::kNotGroup);
  Edr_Obj_releaseHandle(doc_, text);
}

TEST_F(CloneTest, AcrossDocumentsTheRulesOfTheStyleNamesGoAlong) {
  ASSERT_NO_FATAL_FAILURE(makeOther());
  uint32_t styleAtom = atom(".heading");
  uint32_t otherAtom = 0;
  ASSERT_EQ(Edr_Dict_addCharString(other_, ".heading", &otherAtom), 0);
  // The checks below use styleAtom in the other document as well, which only works if both
  // dictionaries give the name the same number.
  ASSERT_EQ(styleAtom, otherAtom);
  Edr_StyleSheet *sheet = attachSheet(Edr_StyleSheet_Origin_Author);
  addSheetRule(sheet, {".heading"}, 10, {color(0x00FF00FF)});
  // The target's sheet starts without rules, so the rule found after the clone must have come
  // along with the style name.
  Edr_StyleSheet *theirs = nullptr;
  ASSERT_EQ(Edr_StyleSheet_create(other_, Edr_StyleSheet_Origin_Author, &theirs), 0);
  ASSERT_EQ(Edr_addStyleSheet(other_, theirs), 0);

  Edr_Object *g = group(root_, "p", {".heading"});
  Edr_Object *copy = nullptr;
  ASSERT_EQ(Edr_Obj_cloneCreate(doc_, g, 1, nullptr, nullptr, other_, &copy), 0);
  otherHandles_.push_back(copy);
  EXPECT_EQ(Edr_getGroupData(copy)->styleNames[0], styleAtom);
  Edr_StyleRule *found = nullptr;
  ASSERT_EQ(Edr_StyleSheet_findRuleBySelector(other_, styleAtom, &found), 0);
  ASSERT_NE(found, nullptr) << "the target's sheet selects the name now";
  const Edr_Style_Property *c = Edr_StyleRule_getProperty(found, Edr_Style_PropertyType_Color);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Edr_Style_Color_getRgba(&c->data.color), 0x00FF00FFu);
  // The lookup hands the rule to the caller, who has to destroy it.
  Edr_StyleRule_destroy(found);
}

TEST_F(CloneTest, TwoDocumentsCloneIntoEachOtherAtOnce) {
  ASSERT_NO_FATAL_FAILURE(makeOther());
  Edr_StyleSheet *theirs = nullptr;
  ASSERT_EQ(Edr_StyleSheet_create(other_, Edr_StyleSheet_Origin_Author, &theirs), 0);
  ASSERT_EQ(Edr_addStyleSheet(other_, theirs), 0);
  addSheetRule(attachSheet(Edr_StyleSheet_Origin_Author), {".a"}, 10, {color(0x0000FFFF)});
  Edr_Object *mine = group(root_, "p", {".a"});
  Edr_Object *theirsGroup = nullptr;
  ASSERT_EQ(Edr_Primitive_group(other_, otherRoot_, Edr_InsertPosition_LastChild, 0, &theirsGroup), 0);
  otherHandles_.push_back(theirsGroup);
  // Gives both groups a text child, so each clone copies a subtree. Releasing the handle leaves
  // the text in its group.
  for (Edr_Object *g : {mine, theirsGroup}) {
    Edr *doc = g == mine ? doc_ : other_;
    Edr_Object *t = nullptr;
    ASSERT_EQ(Edr_Primitive_text(doc, g, Edr_InsertPosition_LastChild, &t, u"text", 4), 0);
    Edr_Obj_releaseHandle(doc, t);
  }
  std::atomic<long> failure{0};
  // Each thread clones out of one document into the other, in opposite directions, so both
  // documents are source and target at the same time. If each thread held one document while
  // waiting for the other, the joins would never return. The first error is stored in the shared
  // atomic and stops both loops.
  auto run = [&failure](Edr *from, Edr_Object *top, Edr *to) {
    for (int i = 0; i < 1000 && failure.load() == 0; i++) {
      Edr_Object *copy = nullptr;
      long err = Edr_Obj_cloneCreate(from, top, 1, nullptr, nullptr, to, &copy);
      if (err != 0) failure.store(err);
      // Releasing the copy in each round, through the document it was made in, keeps the test from
      // holding up to 1000 copies per thread.
      if (copy != nullptr) Edr_Obj_releaseHandle(to, copy);
    }
  };
  std::thread a(run, doc_, mine, other_);
  std::thread b(run, other_, theirsGroup, doc_);
  // Both threads must be done before the result is read and before teardown drops the documents
  // they use.
  a.join();
  b.join();
  EXPECT_EQ(failure.load(), 0);
}

}  // namespace
