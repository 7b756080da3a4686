// The undo history: transactions bracket edits, the tree's recorders turn insertions, deletions and text
// replacements into records, and switching versions reverts and re-applies them.
#include <string>

#include "edr/changeset.h"
#include "edr/editcallbacks.h"
#include "edr/edr-locks.h"
#include "edr/groupstyle.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "edr_fixture.h"
#include "pal/ustr.h"
#include "properties/properties.h"

namespace {

// Builds a plain document with undo support switched on. Edits made outside a transaction are not
// recorded, so the tests prepare their tree first and that state is version 0.
class ChangeSetTest : public ::testing::Test {
 protected:
  void SetUp() override { start(1); }
  void TearDown() override { stop(); }

  // The support setting is written before the document is created. A test that needs another value
  // calls stop and then start again with it, instead of changing the setting under a live
  // document.
  void start(uint32_t support) {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZChangeSetTest");
    ASSERT_NE(ctx_->properties, nullptr);
    Pal_Properties_setInt(ctx_, ctx_->properties, Edr_ChangeSet_SupportKey, support, 0);
    // Rules set on groups are freed with them through the style model's services.
    Edr_Style_installServices();
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  }
  // Can be called twice, and after a start that failed early, because each part is skipped when
  // its pointer is null. The root handle goes before the document, and the properties go before
  // the context they belong to.
  void stop() {
    if (doc_ != nullptr) {
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
      doc_ = nullptr;
    }
    if (ctx_ != nullptr) {
      Pal_Properties_finalise(ctx_, ctx_->properties);
      Pal_Mem_free(ctx_);
      ctx_ = nullptr;
    }
  }

  // Returns a handle that the test must release. The position is relative to the target: with
  // first or last child the target is the parent.
  Edr_Object *group(Edr_Object *target, int32_t position) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, target, position, 0, &g), 0);
    return g;
  }
  Edr_Object *text(Edr_Object *parent, const std::u16string &s) {
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &t, s.data(), s.size()), 0);
    return t;
  }
  std::u16string textOf(Edr_Object *t) {
    // The characters are copied by their count and not up to a terminator, which also gives an
    // empty text correctly.
    const Edr_TextData *d = Edr_getTextData(t);
    return std::u16string(d->characters, static_cast<size_t>(d->count));
  }
  // Replaces the text inside a transaction of its own.
  void replace(Edr_Object *t, const std::u16string &s) {
    // A failing ASSERT leaves only this helper and not the calling test, so the test goes on and
    // its later checks fail as well.
    ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
    ASSERT_EQ(Edr_Obj_setText(doc_, t, s.data(), s.size()), 0);
    ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  }
  // Lists the children in sibling order without claiming references. The pointers are only for
  // comparing with handles the test holds.
  static std::vector<Edr_Object *> children(Edr_Object *g) {
    std::vector<Edr_Object *> out;
    for (Edr_Object *c = Edr_getGroupData(g)->firstChild; c != nullptr; c = c->next) out.push_back(c);
    return out;
  }

  WenaxContext *ctx_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
};

struct TextCase {
  const char16_t *before;
  const char16_t *after;
  uint32_t versions;  // an equal text records nothing, so its version is dropped
};

class TextChangeTest : public ChangeSetTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextChangeTest, UndoGivesTheOldTextBackAndRedoTheNewOne) {
  const TextCase &c = GetParam();
  // The group and the old text are made outside a transaction, so the replacement is the one
  // change in the history and version 0 is the old text.
  Edr_Object *p = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *t = text(p, c.before);
  replace(t, c.after);
  EXPECT_EQ(textOf(t), c.after);
  ASSERT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), c.versions);
  if (c.versions == 0) {
    // The empty version was dropped, so the current version is still 0 and there is nothing to
    // switch to.
    EXPECT_EQ(Edr_ChangeSet_getCurrentVersion(doc_), 0u);
  } else {
    ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), 0);
    EXPECT_EQ(textOf(t), c.before);
    ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 1), 0);
    EXPECT_EQ(textOf(t), c.after);
  }
  Edr_Obj_releaseHandle(doc_, t);
  Edr_Obj_releaseHandle(doc_, p);
}

// The pairs cover a change in the middle, equal texts, filling and emptying a text, two separate
// deletions, and repeated letters where several edits would fit. From kitten to sitting, k and e
// are replaced and a g is added, which takes several changes in one version.
INSTANTIATE_TEST_SUITE_P(Texts, TextChangeTest,
                         ::testing::Values(TextCase{u"abcdef", u"abXYef", 1}, TextCase{u"abc", u"abc", 0},
                                           TextCase{u"", u"xyz", 1}, TextCase{u"aXbXc", u"abc", 1},
                                           TextCase{u"abc", u"", 1}, TextCase{u"kitten", u"sitting", 1},
                                           TextCase{u"aaaa", u"aa", 1}));

TEST_F(ChangeSetTest, ALongTextReplacedWholeStillUndoes) {
  // Too long for the minimal edit's table: the changed middles are recorded whole.
  std::u16string before(5000, u'a'), after(5000, u'b');
  // The shared first letter leaves a common start of one character, so the part that differs is
  // 4999 characters long on both sides, with no letter in common.
  before[0] = after[0] = u'x';
  Edr_Object *p = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *t = text(p, before);
  replace(t, after);
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), 0);
  EXPECT_EQ(textOf(t), before);
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 1), 0);
  EXPECT_EQ(textOf(t), after);
  Edr_Obj_releaseHandle(doc_, t);
  Edr_Obj_releaseHandle(doc_, p);
}

TEST_F(ChangeSetTest, InsertionsUndoToWhereTheirObjectsStood) {
  Edr_Object *p = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *a = group(p, Edr_InsertPosition_LastChild);
  // A new object appended as the last child goes back to the unattached list on undo.
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  Edr_Object *last = group(p, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), 0);
  EXPECT_EQ(children(p), std::vector<Edr_Object *>({a}));
  // The object is out of the tree but not freed. The test's handle keeps the pointer valid, and
  // redo attaches the same object again and not a copy.
  EXPECT_EQ(last->parent, nullptr);
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 1), 0);
  EXPECT_EQ(children(p), std::vector<Edr_Object *>({a, last}));

  // One inserted as the first child stays there: it goes back under the group it was inserted into.
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  Edr_Object *first = group(p, Edr_InsertPosition_FirstChild);
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  // Version 1 holds the append and version 2 the insertion as first child. Going back to version 1
  // therefore undoes only the second, which leaves the order first, a, last.
  ASSERT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 2u);
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 1), 0);
  EXPECT_EQ(children(p), std::vector<Edr_Object *>({first, a, last}));

  // Moving an attached object records where it came from.
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  // The move is made from version 1 while version 2 could still be redone. It takes the place of
  // that version, so the count stays 2, and undoing it turns first, last, a back into first, a,
  // last.
  ASSERT_EQ(Edr_moveObject(doc_, last, Edr_InsertPosition_After, a, nullptr), 0);
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  EXPECT_EQ(children(p), std::vector<Edr_Object *>({first, last, a}));
  EXPECT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 2u) << "a new edit discards the redo version";
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 1), 0);
  EXPECT_EQ(children(p), std::vector<Edr_Object *>({first, a, last}));
  for (Edr_Object *o : {p, a, last, first}) Edr_Obj_releaseHandle(doc_, o);
}

TEST_F(ChangeSetTest, DeletionsUndoBesideTheirSiblingOrFirstInTheirParent) {
  Edr_Object *p = group(root_, Edr_InsertPosition_LastChild);
  Edr_Object *a = group(p, Edr_InsertPosition_LastChild);
  Edr_Object *b = group(p, Edr_InsertPosition_LastChild);
  Edr_Object *c = group(p, Edr_InsertPosition_LastChild);
  struct Case {
    Edr_Object *deleted;
    std::vector<Edr_Object *> left;
  };
  // Deletes the middle child and then the first one. The middle child has a sibling before it to
  // be put back beside, while the first has none and has to return to the head of its parent.
  for (const Case &k : {Case{b, {a, c}}, Case{a, {b, c}}}) {
    ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
    // The destroy call uses up one handle. The extra reference leaves the test its own, which it
    // needs to compare pointers after the undo and to release at the end.
    Edr_Object_claimReference(doc_, k.deleted);  // the handle Edr_Obj_destroy gives up
    ASSERT_EQ(Edr_Obj_destroy(doc_, k.deleted), 0);
    ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
    EXPECT_EQ(children(p), k.left);
    ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, Edr_ChangeSet_getCurrentVersion(doc_) - 1), 0);
    EXPECT_EQ(children(p), std::vector<Edr_Object *>({a, b, c}));
    ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, Edr_ChangeSet_getCurrentVersion(doc_) + 1), 0);
    EXPECT_EQ(children(p), k.left);
    // Undoes once more so that the next case starts from all three children. Its transaction then
    // replaces the version that could still be redone, so both cases run between versions 0 and 1.
    ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, Edr_ChangeSet_getCurrentVersion(doc_) - 1), 0);
  }
  for (Edr_Object *o : {p, a, b, c}) Edr_Obj_releaseHandle(doc_, o);
}

TEST_F(ChangeSetTest, TransactionsNestDropEmptyVersionsAndRefuseSwitching) {
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  // The answer is the nesting depth and not just yes or no: two starts need two stops before the
  // version is closed.
  EXPECT_EQ(Edr_ChangeSet_isTransactionStarted(doc_), 2u);
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  // Switching is refused while a transaction is open, even to version 0, since the version being
  // recorded is not complete.
  EXPECT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), Edr_ChangeSet_Err_BadState);
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  EXPECT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 1u) << "the inner close adds to the outer version";
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  EXPECT_EQ(Edr_ChangeSet_isTransactionStarted(doc_), 0u);
  EXPECT_EQ(Edr_ChangeSet_getCurrentVersion(doc_), 1u);
  // A transaction that records nothing leaves no version.
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  EXPECT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 1u);
  // The history has one version, so only 0 and 1 are valid targets. A number past the end is
  // refused and leaves the document alone.
  EXPECT_EQ(Edr_ChangeSet_switchToVersion(doc_, 5), Edr_ChangeSet_Err_BadArgument);
  Edr_Obj_releaseHandle(doc_, g);
}

// The two kinds of transaction differ in what cancelling does. A normal one forgets its records
// and leaves the edit in the tree, where it can no longer be undone. A copy transaction reverts
// its edits first.
TEST_F(ChangeSetTest, CancellingKeepsANormalEditButTakesBackACopyTransaction) {
  Edr_Object *p = group(root_, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  Edr_Object *kept = group(p, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_ChangeSet_cancelTransaction(doc_), 0);
  EXPECT_EQ(children(p), std::vector<Edr_Object *>({kept}));
  EXPECT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 0u);

  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  Edr_Object *second = group(p, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  ASSERT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 1u);

  ASSERT_EQ(Edr_ChangeSet_startCopyTransaction(doc_), 0);
  // Opening a copy transaction shows in neither the number of versions nor the current version, so
  // both still read 1 as before.
  EXPECT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 1u);
  EXPECT_EQ(Edr_ChangeSet_getCurrentVersion(doc_), 1u);
  Edr_Object *scratch = group(p, Edr_InsertPosition_LastChild);
  // The position counts the records of the open transaction. One group was inserted, so it is 1.
  EXPECT_EQ(Edr_ChangeSet_getCurrentVersionPosition(doc_), 1u);
  ASSERT_EQ(Edr_ChangeSet_cancelTransaction(doc_), 0);
  EXPECT_EQ(children(p), std::vector<Edr_Object *>({kept, second}));
  EXPECT_EQ(scratch->parent, nullptr);
  EXPECT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 1u) << "the history is as it was";
  // Switching afterwards shows that the earlier version was not damaged by the cancelled one:
  // undoing it removes second and leaves kept, which is no longer part of the history.
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), 0);
  EXPECT_EQ(children(p), std::vector<Edr_Object *>({kept}));
  for (Edr_Object *o : {p, kept, second, scratch}) Edr_Obj_releaseHandle(doc_, o);
}

TEST_F(ChangeSetTest, PartialRevertTakesBackTheRecordsPastAPosition) {
  Edr_Object *p = group(root_, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  Edr_Object *a = group(p, Edr_InsertPosition_LastChild);
  // Taken after a is inserted, so the records of b and c lie past the mark. Reverting to it takes
  // those two back and keeps a, and the transaction stays open until it is stopped below.
  uint32_t mark = Edr_ChangeSet_getCurrentVersionPosition(doc_);
  Edr_Object *b = group(p, Edr_InsertPosition_LastChild);
  Edr_Object *c = group(p, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_ChangeSet_revertCurrentVersionToPosition(doc_, mark), 0);
  EXPECT_EQ(children(p), std::vector<Edr_Object *>({a}));
  EXPECT_EQ(Edr_ChangeSet_getCurrentVersionPosition(doc_), mark);
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  for (Edr_Object *o : {p, a, b, c}) Edr_Obj_releaseHandle(doc_, o);
}

TEST_F(ChangeSetTest, SwitchedOffRecordsNothing) {
  // SetUp has already built a document with support on, so it is taken down and built again with
  // the setting at 0.
  stop();
  start(0);
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  EXPECT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 0u);
  // With recording off, transactions and a switch to version 0 still return 0, so editing code
  // need not ask whether undo is on. The inserted group stays in place.
  EXPECT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), 0);
  EXPECT_EQ(g->parent, root_);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(ChangeSetTest, AStyleEditUndoesToTheStyleBefore) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  Edr_Style_Property first, second;
  Edr_Style_setPropertyLength(&first, Edr_Style_PropertyType_MarginTop, 100);
  Edr_Style_setPropertyLength(&second, Edr_Style_PropertyType_MarginTop, 200);
  // Fetches the rule anew on each call, because undo and redo change the style behind it. The
  // value is read before the rule is destroyed, as the property belongs to the rule, and -1 stands
  // for no margin set.
  auto marginTop = [&]() -> int32_t {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &rule), 0);
    const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_MarginTop)
                                                  : nullptr;
    int32_t v = p != nullptr ? p->data.number : -1;
    Edr_StyleRule_destroy(rule);
    return v;
  };
  // The first margin is set outside a transaction, so version 0 already has 100 and undoing has to
  // bring that value back instead of removing the margin.
  ASSERT_EQ(Edr_Sel_updateGroupStyleProp(doc_, &first, 1, g, 0), 0);
  ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
  ASSERT_EQ(Edr_Sel_updateGroupStyleProp(doc_, &second, 1, g, 0), 0);
  ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
  EXPECT_EQ(marginTop(), 200);
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), 0);
  EXPECT_EQ(marginTop(), 100);
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 1), 0);
  EXPECT_EQ(marginTop(), 200);
  Edr_Obj_releaseHandle(doc_, g);
}

// A section operation of the edit callbacks runs in a transaction of its own and can be undone.
long addSectionAtEnd(Edr *doc, int32_t) {
  // Ignores the section number and appends to the root. The null output means that no handle is
  // asked for, so there is none to release.
  Edr_Object *root = Edr_getRootGroup(doc);
  return Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, 0, nullptr);
}
long failAfterAdding(Edr *doc, int32_t section) {
  // Changes the tree before it reports failure, which lets the test see what becomes of an edit
  // that was made halfway.
  addSectionAtEnd(doc, section);
  return 8;
}

TEST_F(ChangeSetTest, ASectionEditRecordsItsUndoStep) {
  Edr_DocumentEditCallbacks callbacks{};
  callbacks.editable = 1;
  callbacks.addSection = addSectionAtEnd;
  callbacks.moveSection = nullptr;
  ASSERT_EQ(Edr_setDocumentEditCallback(doc_, &callbacks), 0);
  // The test opens no transaction itself. The edit call brackets the callback with its own, which
  // is why one version appears.
  ASSERT_EQ(Edr_Document_Edit_addSection(doc_, 0), 0);
  EXPECT_EQ(children(root_).size(), 1u);
  EXPECT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 1u);
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), 0);
  EXPECT_TRUE(children(root_).empty());
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 1), 0);
  EXPECT_EQ(children(root_).size(), 1u);

  // A failed operation cancels its transaction: its change stays but leaves no version behind.
  callbacks.addSection = failAfterAdding;
  ASSERT_EQ(Edr_setDocumentEditCallback(doc_, &callbacks), 0);
  EXPECT_EQ(Edr_Document_Edit_addSection(doc_, 0), 8);
  EXPECT_EQ(children(root_).size(), 2u);
  EXPECT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 1u);
  // No move callback is set, so the call is refused with its own error code and adds no version to
  // the history.
  EXPECT_EQ(Edr_Document_Edit_moveSection(doc_, 0, 1), edr_edit::kNoEditOperation);
  EXPECT_EQ(Edr_ChangeSet_getNumberOfChangeSets(doc_), 1u);
}

}  // namespace
