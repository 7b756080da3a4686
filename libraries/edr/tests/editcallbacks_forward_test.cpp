// The forwarding edit operations: what an empty table answers, when a callback's success marks the document
// edited, the section operations' own transactions, the fallbacks for styles and deletion, the edit-object
// record and the group style-property update.
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "edr/docprops.h"
#include "edr/editcallbacks.h"
#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "edr/stylerule.h"
#include "engine_fixture.h"
#include "text/ustrdict.h"

namespace {

using edrtest::EngineTest;

// What the stub callbacks answer and what they saw.
struct Stub {
  // Every stub but stubNewTable's kin returns this through stubCall, and stubSetStyle returns it
  // directly; 0 stands for success and a nonzero value is the error a test expects to get back.
  long result = 0;
  // Written to the changed output by the stubs for new tables, table deletion and row or column
  // insertion; the other stubs ignore it.
  uint32_t reportChange = 0;
  int calls = 0;
  // Stays -1 until a section stub runs, so a test can tell that the callback was not reached.
  int32_t lastSection = -1;
  // Owned here: stubSetStyle frees the old rule before taking a new one, and TearDown frees the
  // last.
  Edr_StyleRule *heldRule = nullptr;
};
// The callbacks are plain functions without a user pointer, so they reach the running test's state
// through this global. SetUp points it at the fixture's member and TearDown clears it; a stub
// called outside that span would dereference null.
Stub *stub = nullptr;

long stubCall() {
  stub->calls++;
  return stub->result;
}
// Takes the rule even when result is an error, and clears the caller's pointer to show that
// ownership has moved. On the first call heldRule is still null, so the destroy gets a null rule.
long stubSetStyle(Edr *, Edr_Object *, Edr_StyleRule **rule) {
  stub->calls++;
  Edr_StyleRule_destroy(stub->heldRule);
  stub->heldRule = *rule;  // taken over
  *rule = nullptr;
  return stub->result;
}
long stubDelete(Edr *, Edr_Object *) { return stubCall(); }
// Writes changed without a null check. The operations list passes a null changed for the new
// table, so the forwarding function has to hand the callback storage of its own.
long stubNewTable(Edr *, int32_t, int32_t, int32_t, uint32_t *changed) {
  *changed = stub->reportChange;
  return stubCall();
}
long stubLink(Edr *, const char16_t *) { return stubCall(); }
// Serves both moving and duplicating, and records the first of the two indexes; the second is
// ignored.
long stubMove(Edr *, int32_t s, int32_t) {
  stub->lastSection = s;
  return stubCall();
}
long stubOne(Edr *, int32_t s) {
  stub->lastSection = s;
  return stubCall();
}
// The last output is left unwritten, so nothing may rely on its value after this stub.
long stubDeleteElement(Edr *, int32_t, uint32_t *changed, uint32_t *) {
  *changed = stub->reportChange;
  return stubCall();
}
long stubInsert(Edr *, int32_t, uint32_t *changed) {
  *changed = stub->reportChange;
  return stubCall();
}
long stubGetIndent(Edr *, Edr_Object *, int32_t *level, int32_t *largest) {
  *level = 2;
  *largest = 5;
  return stubCall();
}
long stubSetIndent(Edr *, Edr_Object *, int32_t) { return stubCall(); }
long stubGetList(Edr *, Edr_Object *, Edr_ListProperty *p) {
  p->kind = 2;
  return stubCall();
}
long stubSetList(Edr *, Edr_Object *, Edr_ListProperty *) { return stubCall(); }
long stubRefresh(Edr *, Edr_Object *) { return stubCall(); }
long stubEditable(Edr *, Edr_Object *, uint32_t *editable, Edr_EditObjData *) {
  *editable = 1;
  return stubCall();
}
long stubUnit(uint32_t *unit) {
  *unit = 3;
  return stubCall();
}
long stubInk(Edr *, Edr_Object *, Edr_Object *, int32_t, Wasp_Path *, int32_t, int32_t, uint32_t, int32_t, int32_t,
             Edr_Object **) {
  return stubCall();
}

// Value-initialising the table first leaves any entry not assigned below null. With editable at 1,
// and the document-editable setting allowing it, installing this table also makes the document
// editable.
Edr_DocumentEditCallbacks fullTable() {
  Edr_DocumentEditCallbacks t{};
  t.editable = 1;
  t.setStyle = stubSetStyle;
  t.deleteObject = stubDelete;
  t.insertNewTable = stubNewTable;
  t.setHyperlink = stubLink;
  t.moveSection = stubMove;
  t.duplicateSection = stubMove;
  t.deleteSection = stubOne;
  t.addSection = stubOne;
  t.deleteTableElement = stubDeleteElement;
  t.insertTableRow = stubInsert;
  t.insertTableColumn = stubInsert;
  t.getIndentLevel = stubGetIndent;
  t.setIndentLevel = stubSetIndent;
  t.getListProperty = stubGetList;
  t.setListProperty = stubSetList;
  t.refreshList = stubRefresh;
  t.isObjEditable = stubEditable;
  t.selectionDefaultUnit = stubUnit;
  t.addInk = stubInk;
  return t;
}

// Counts of the change-set transactions the section operations open, close and cancel.
struct Transactions {
  // Counts attempts: countStart raises it before returning startResult, so a start that fails is
  // counted too.
  int started = 0;
  int stopped = 0;
  int cancelled = 0;
  // A nonzero value makes opening a transaction fail with that code.
  long startResult = 0;
};
Transactions *transactions = nullptr;
long countStart(Edr *) {
  transactions->started++;
  return transactions->startResult;
}
long countStop(Edr *) {
  transactions->stopped++;
  return 0;
}
long countCancel(Edr *) {
  transactions->cancelled++;
  return 0;
}
Edr_EditServices countingServices() {
  Edr_EditServices s{};
  s.startTransaction = countStart;
  s.stopTransaction = countStop;
  s.cancelTransaction = countCancel;
  return s;
}
// Static storage keeps the table alive for the whole run, so the address given to the installer in
// SetUp stays valid through every test.
const Edr_EditServices kCountingServices = countingServices();

class EditForwardTest : public EngineTest {
 protected:
  // Each test begins with an empty edit-callback table; those that need callbacks call install
  // themselves. The globals are set before the services are installed, so a counting function
  // never finds a null pointer.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    stub = &stub_;
    transactions = &transactions_;
    Edr_Services_installEdit(&kCountingServices);
  }
  // The counting services go first, while transactions is still set. The root handle is released
  // before its document is destroyed, and the base class comes last because it frees the context
  // that both depend on.
  void TearDown() override {
    Edr_Services_installEdit(nullptr);
    Edr_StyleRule_destroy(stub_.heldRule);
    stub = nullptr;
    transactions = nullptr;
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    EngineTest::TearDown();
  }
  // Takes the table by value because installing can rewrite the editable field of the table it is
  // given. The assertion returns from this helper alone, so a failure here does not stop the
  // calling test.
  void install(Edr_DocumentEditCallbacks t) { ASSERT_EQ(Edr_setDocumentEditCallback(doc_, &t), 0); }
  // infoCodesFor waits for the queue to empty first, so events already posted are included in the
  // count.
  int editedEvents() {
    int n = 0;
    for (int32_t c : infoCodesFor(Edr_getId(doc_))) n += c == edr_edit::kInfoEdited;
    return n;
  }
  // Adds the group as the target's last child. The handle comes back claimed, and the caller must
  // release it.
  Edr_Object *group(Edr_Object *target) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, target, Edr_InsertPosition_LastChild, 0, &g), 0);
    return g;
  }

  // Every forwarding operation but the style and deletion ones, named for the failure messages.
  struct Op {
    // Also the key into the tests' tables of expected answers, so it must match their spelling
    // exactly.
    const char *name;
    std::function<long(Edr *)> call;
  };
  // The calls take the document as a parameter so the same list can run against an empty table, a
  // full table and a null document. An operation added here also needs an entry in
  // marksWithoutChange, whose at() throws for an unknown name.
  std::vector<Op> operations() {
    return {
        {"insertNewTable", [](Edr *d) { return Edr_Document_Edit_insertNewTable(d, 2, 3, 5, nullptr); }},
        {"setHyperlink", [](Edr *d) { return Edr_Document_Edit_setHyperlink(d, u"x"); }},
        {"moveSection", [](Edr *d) { return Edr_Document_Edit_moveSection(d, 1, 0); }},
        {"duplicateSection", [](Edr *d) { return Edr_Document_Edit_duplicateSection(d, 1, 2); }},
        {"deleteSection", [](Edr *d) { return Edr_Document_Edit_deleteSection(d, 1); }},
        {"addSection", [](Edr *d) { return Edr_Document_Edit_addSection(d, 1); }},
        {"deleteTableElement", [](Edr *d) { return Edr_Document_Edit_deleteTableElement(d, 1, nullptr); }},
        {"insertTableRow", [](Edr *d) { return Edr_Document_Edit_insertTableRow(d, 4); }},
        {"insertTableColumn", [](Edr *d) { return Edr_Document_Edit_insertTableColumn(d, 5); }},
        {"getIndentLevel",
         [](Edr *d) {
           int32_t l = 0, m = 0;
           return Edr_Document_Edit_getIndentLevel(d, nullptr, &l, &m);
         }},
        {"setIndentLevel", [](Edr *d) { return Edr_Document_Edit_setIndentLevel(d, nullptr, 1); }},
        {"setListProperty",
         [](Edr *d) {
           Edr_ListProperty p{};
           return Edr_Document_Edit_setListProperty(d, nullptr, &p);
         }},
        {"refreshList", [](Edr *d) { return Edr_Document_Edit_refreshList(d, nullptr); }},
        {"isObjEditable",
         [](Edr *d) {
           uint32_t e = 0;
           return Edr_Document_Edit_isObjEditable(d, nullptr, &e, nullptr);
         }},
        {"selectionDefaultUnit",
         [](Edr *d) {
           // A real output is passed so that, with a null document, the refusal comes from the
           // document and not from the output, which is refused with the same code.
           uint32_t u = 0;
           return Edr_Document_Edit_getSelectionDefaultUnit(d, &u);
         }},
        {"addInk",
         [](Edr *d) { return Edr_Document_Edit_addInk(d, nullptr, nullptr, 0, nullptr, 1, 1, 0, 0, 0, nullptr); }},
    };
  }

  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  Stub stub_;
  Transactions transactions_;
};

TEST_F(EditForwardTest, AnEmptyTableAnswersEachOperationWithoutEditing) {
  const std::map<std::string, long> answers = {
      {"setListProperty", 0}, {"refreshList", 0},  // nothing to change is success
  };
  for (const Op &op : operations()) {
    SCOPED_TRACE(op.name);
    // An operation missing from answers is expected to return kNoEditOperation; the map holds just
    // the exceptions.
    auto it = answers.find(op.name);
    EXPECT_EQ(op.call(doc_), it != answers.end() ? it->second : edr_edit::kNoEditOperation);
  }
  EXPECT_EQ(Edr_getEditedFlag(doc_), 0);
  // Each section operation opened a transaction and cancelled it, leaving no change set behind.
  EXPECT_EQ(transactions_.started, 4);
  // The four are move, duplicate, delete and add. Having no callback counts as a failure inside
  // the transaction, hence a cancel and no stop.
  EXPECT_EQ(transactions_.cancelled, 4);
  EXPECT_EQ(transactions_.stopped, 0);

  Edr_ListProperty p;
  // The pattern makes the later comparison meaningful: the bytes can only match zero if the call
  // cleared them, even though no callback is there to fill them.
  std::memset(&p, 0x5A, sizeof p);
  EXPECT_EQ(Edr_Document_Edit_getListProperty(doc_, nullptr, &p), 0);
  Edr_ListProperty zero{};
  EXPECT_EQ(std::memcmp(&p, &zero, sizeof p), 0);
}

// Runs each operation four times: with and without a reported change, and for each of those once
// succeeding and once failing.
TEST_F(EditForwardTest, ACallbacksSuccessMarksTheDocumentEditedOnlyForTheChangingOperations) {
  install(fullTable());
  // The queries never mark; the table operations mark only when the callback reported a change.
  const std::map<std::string, bool> marksWithoutChange = {
      {"insertNewTable", false},       {"setHyperlink", true},
      {"moveSection", true},           {"duplicateSection", true},
      {"deleteSection", true},         {"addSection", true},
      {"deleteTableElement", false},   {"insertTableRow", false},
      {"insertTableColumn", false},    {"getIndentLevel", false},
      {"setIndentLevel", true},        {"setListProperty", true},
      {"refreshList", true},           {"isObjEditable", false},
      {"selectionDefaultUnit", false}, {"addInk", true},
  };
  const std::set<std::string> tableOps = {"insertNewTable", "deleteTableElement", "insertTableRow",
                                          "insertTableColumn"};
  for (const Op &op : operations()) {
    for (uint32_t change : {0u, 1u}) {
      SCOPED_TRACE(std::string(op.name) + (change ? " with a change" : " without a change"));
      // The flag stays set once an operation has marked the document, so it is cleared before each
      // call to make the check below speak for that call alone.
      Edr_setEditedFlag(doc_, 0);
      stub_.reportChange = change;
      stub_.result = 0;
      int before = stub_.calls;
      EXPECT_EQ(op.call(doc_), 0);
      EXPECT_EQ(stub_.calls, before + 1);
      // For insertTableRow, change 0 gives false and change 1 gives true. For isObjEditable,
      // change 1 still gives false because it is not among tableOps, and setHyperlink is true
      // either way.
      bool expected = marksWithoutChange.at(op.name) || (change != 0 && tableOps.count(op.name) != 0);
      EXPECT_EQ(Edr_getEditedFlag(doc_), expected ? 1 : 0);

      // A failing callback's error comes back unchanged and never marks.
      Edr_setEditedFlag(doc_, 0);
      // reportChange keeps its value here, so with a change of 1 the table stubs report a change
      // and fail at once; the error must win and leave the flag at 0.
      stub_.result = 0x4242;
      EXPECT_EQ(op.call(doc_), 0x4242);
      EXPECT_EQ(Edr_getEditedFlag(doc_), 0);
    }
  }
}

TEST_F(EditForwardTest, ANewTableReportsItsChangeToTheCaller) {
  install(fullTable());
  for (uint32_t change : {0u, 1u}) {
    SCOPED_TRACE(change);
    Edr_setEditedFlag(doc_, 0);
    stub_.reportChange = change;
    // The stub reports 0 or 1, so 9 can survive only if the forwarding function never writes the
    // caller's output.
    uint32_t changed = 9;
    EXPECT_EQ(Edr_Document_Edit_insertNewTable(doc_, 2, 3, edr_edit::kAfter, &changed), 0);
    EXPECT_EQ(changed, change);
    EXPECT_EQ(Edr_getEditedFlag(doc_), static_cast<int>(change));
  }
}

TEST_F(EditForwardTest, SectionOperationsCloseTheirTransactionOnSuccessAndCancelItOnFailure) {
  install(fullTable());
  stub_.result = 0;
  // First outcome: one start, one stop, no cancel.
  EXPECT_EQ(Edr_Document_Edit_addSection(doc_, 2), 0);
  EXPECT_EQ(stub_.lastSection, 2);
  EXPECT_EQ(transactions_.started, 1);
  EXPECT_EQ(transactions_.stopped, 1);
  EXPECT_EQ(transactions_.cancelled, 0);

  // The counters run on from the successful call, so a failing callback takes started to 2 and
  // cancelled to 1.
  stub_.result = 8;
  EXPECT_EQ(Edr_Document_Edit_moveSection(doc_, 1, 0), 8);
  EXPECT_EQ(transactions_.started, 2);
  EXPECT_EQ(transactions_.cancelled, 1);

  // A transaction that cannot be opened stops the operation before the callback.
  transactions_.startResult = 51;
  int calls = stub_.calls;
  EXPECT_EQ(Edr_Document_Edit_deleteSection(doc_, 1), 51);
  EXPECT_EQ(stub_.calls, calls);
  // Still 1 from the failed move: a transaction that never opened must not be cancelled.
  EXPECT_EQ(transactions_.cancelled, 1);
}

// A page store that says laid-out page n lies in section n / 2.
long pagesInPairs(int32_t *section, int32_t *page, Edr *, int32_t n) {
  // Pages 0 to 9 resolve, for example page 5 to section 2, page 1. Higher numbers fail and leave
  // both outputs untouched.
  if (n > 9) return 4097;
  *section = n / 2;
  *page = n % 2;
  return 0;
}

TEST_F(EditForwardTest, SpreadsheetsDeleteTheSectionThatHoldsTheGivenPage) {
  install(fullTable());
  Edr_VisualServices visual{};
  visual.getSectionAndPage = pagesInPairs;
  Edr_Services_installVisual(&visual);
  // Types 331 and 324 treat the number as a laid-out page: 5 / 2 and 4 / 2 both reach the callback
  // as section 2. Types 322 and 332 pass it on as a section index, so 5 stays 5. Page 12 is past
  // the last known page, so 4097 comes back and section stays -1.
  struct Case {
    int32_t type;
    int32_t number;
    long result;
    int32_t section;
  } cases[] = {
      {331, 5, 0, 2}, {324, 4, 0, 2}, {331, 12, 4097, -1}, {322, 5, 0, 5}, {332, 3, 0, 3},
  };
  for (const Case &c : cases) {
    // Joins both values into one number for the failure message: type 331 with number 5 prints as
    // 33105.
    SCOPED_TRACE(c.type * 100 + c.number);
    ASSERT_EQ(Edr_setDocType(doc_, c.type), 0);
    // Reset for each case, so that a -1 afterwards proves the callback did not run in this one.
    stub_.lastSection = -1;
    int cancelled = transactions_.cancelled;
    EXPECT_EQ(Edr_Document_Edit_deleteSection(doc_, c.number), c.result);
    EXPECT_EQ(stub_.lastSection, c.section);
    // The comparison adds 1 for a failing case and 0 otherwise, so a failed page lookup has to
    // cancel its transaction just as a failed callback does.
    EXPECT_EQ(transactions_.cancelled, cancelled + (c.result != 0));
  }
  // The table is a local of this test, so it is uninstalled while it is still alive.
  Edr_Services_installVisual(nullptr);
}

TEST_F(EditForwardTest, DeletingWithoutACallbackDestroysTheObjectAndSendsEdited) {
  Edr_Object *a = group(root_);
  Edr_Object *b = group(root_);
  Edr_Object *leaf = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, b, Edr_InsertPosition_LastChild, &leaf, u"s1", 2), 0);
  ASSERT_EQ(Edr_Document_Edit_deleteObject(doc_, a), 0);
  Edr_Obj_releaseHandle(doc_, a);  // the caller's handle stays its own
  // With a unlinked, its next sibling b becomes the root's first child.
  EXPECT_EQ(Edr_getGroupData(root_)->firstChild, b);
  EXPECT_EQ(Edr_getEditedFlag(doc_), 1);
  // Building the tree above sent no such event; the single one comes from the deletion.
  EXPECT_EQ(editedEvents(), 1);
  // Deleting a top-level section marks the sections after it, whose layout shifts.
  Edr_detectChangedGroups(root_);
  // Clears the marks left by building the tree, so that a later mark has a later cause.
  Edr_Object_clearHeaderBits(b, edr_hdr::kChanged);
  Edr_Object_clearHeaderBits(leaf, edr_hdr::kChanged);
  Edr_Object *first = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_FirstChild, 0, &first), 0);
  // Cleared again after inserting the new first group, so the mark checked below must come from
  // the deletion and not from the insertion.
  Edr_Object_clearHeaderBits(leaf, edr_hdr::kChanged);
  ASSERT_EQ(Edr_Document_Edit_deleteObject(doc_, first), 0);
  Edr_Obj_releaseHandle(doc_, first);
  // The leaf sits inside b, which follows the deleted group: the marking has to go down into the
  // later sections, not stop at their top-level groups.
  EXPECT_TRUE(Edr_isObjectChanged(leaf));
  // Nothing to delete is no edit.
  Edr_setEditedFlag(doc_, 0);
  EXPECT_EQ(Edr_Document_Edit_deleteObject(doc_, nullptr), 0);
  EXPECT_EQ(Edr_getEditedFlag(doc_), 0);
  Edr_Obj_releaseHandle(doc_, leaf);
  Edr_Obj_releaseHandle(doc_, b);
}

// Covers the three ways out: a fallback that succeeds, one that fails, and a callback that returns
// an error. In each the caller's pointer must be null afterwards, which is why rule can be reused
// without a destroy.
TEST_F(EditForwardTest, SetStyleAlwaysConsumesTheRule) {
  Edr_Object *g = group(root_);
  Edr_Style_Property width{};
  width.id = Edr_Style_PropertyType_Width;
  width.value = Edr_Style_PropertyValue_Kind_Length;
  width.data.number = 65536;

  // The fallback makes the rule the group's inline rule.
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &width), 0);
  EXPECT_EQ(Edr_Document_Edit_setStyle(doc_, g, &rule), 0);
  EXPECT_EQ(rule, nullptr);
  // The getter hands over a rule that the caller must destroy, as done after the check.
  Edr_StyleRule *inlineRule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &inlineRule), 0);
  ASSERT_NE(inlineRule, nullptr);
  EXPECT_NE(Edr_StyleRule_getProperty(inlineRule, Edr_Style_PropertyType_Width), nullptr);
  Edr_StyleRule_destroy(inlineRule);

  // A failing fallback still frees it (the sanitizer run sees a leak otherwise).
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, g, Edr_InsertPosition_LastChild, &text, u"t", 1), 0);
  // The target is a text object and not a group, so the fallback has no group inline rule to set.
  EXPECT_NE(Edr_Document_Edit_setStyle(doc_, text, &rule), 0);
  EXPECT_EQ(rule, nullptr);

  // With a callback its result comes back and the document is not marked.
  install(fullTable());
  stub_.result = 0x77;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  // The stub takes this rule although it returns an error; TearDown frees it through heldRule.
  EXPECT_EQ(Edr_Document_Edit_setStyle(doc_, g, &rule), 0x77);
  EXPECT_EQ(rule, nullptr);
  EXPECT_EQ(Edr_getEditedFlag(doc_), 0);
  Edr_Obj_releaseHandle(doc_, text);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(EditForwardTest, UpdatingGroupStylePropertiesAppliesTheRuleOnlyWhenSomethingChanged) {
  Edr_Object *g = group(root_);
  Edr_Style_Property props[2]{};
  props[0].id = Edr_Style_PropertyType_MarginLeft;
  props[0].value = Edr_Style_PropertyValue_Kind_Length;
  props[0].data.number = 98304;
  props[1].id = 0;  // skipped
  // Reads the value back from the group's inline rule, with -1 for a missing rule or property. The
  // rule it fetches is destroyed on each call, so it can be used repeatedly without leaking.
  auto margin = [&]() -> int32_t {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &r), 0);
    const Edr_Style_Property *p = r ? Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_MarginLeft) : nullptr;
    int32_t v = p ? p->data.number : -1;
    Edr_StyleRule_destroy(r);
    return v;
  };
  // The last argument selects the mode: 0 sets the given properties, 1 removes them. The count of
  // 2 includes the entry with id 0, which must be passed over without an error.
  EXPECT_EQ(Edr_Sel_updateGroupStyleProp(doc_, props, 2, g, 0), 0);
  EXPECT_EQ(margin(), 98304);
  props[0].data.number = 32768;
  // Setting a property that is already there replaces its value: 98304 becomes 32768.
  EXPECT_EQ(Edr_Sel_updateGroupStyleProp(doc_, props, 1, g, 0), 0);
  EXPECT_EQ(margin(), 32768);

  // Through the format's setStyle: an unchanged rule and a removal of an absent property call nothing.
  install(fullTable());
  // The group already holds 32768, so the resulting rule equals the present one and the format is
  // not called.
  EXPECT_EQ(Edr_Sel_updateGroupStyleProp(doc_, props, 1, g, 0), 0);
  EXPECT_EQ(stub_.calls, 0);
  // With a count of 0 there is no property to remove, so the rule stays as it was.
  EXPECT_EQ(Edr_Sel_updateGroupStyleProp(doc_, props, 0, g, 1), 0);
  EXPECT_EQ(stub_.calls, 0);
  // Here the margin is present, so the removal does change the rule. The callback receives a
  // complete rule with the margin gone; the stub keeps it without applying it to the group.
  EXPECT_EQ(Edr_Sel_updateGroupStyleProp(doc_, props, 1, g, 1), 0);
  EXPECT_EQ(stub_.calls, 1);
  ASSERT_NE(stub_.heldRule, nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(stub_.heldRule, Edr_Style_PropertyType_MarginLeft), nullptr);

  EXPECT_EQ(Edr_Sel_updateGroupStyleProp(doc_, props, 1, nullptr, 0), 16);
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(EditForwardTest, TheEditObjectRecordReleasesWhatItsKindHolds) {
  Edr_Object *objects[3] = {group(root_), group(root_), group(root_)};
  // The handle count is held in 16 bits of the header, starting at bit 4; the lower four bits are
  // shifted out.
  auto countOf = [](Edr_Object *o) { return (o->header >> 4) & 0xFFFF; };
  // Taken after creation, so later checks compare against whatever the tree and the claimed
  // handles already contribute.
  const uint32_t base[3] = {countOf(objects[0]), countOf(objects[1]), countOf(objects[2])};
  struct Case {
    // The kind decides which extra handles finalise gives back: 0 neither, 1 the second, 2 the
    // first, 3 and 4 both. The main object is released for each of them.
    int32_t kind;
    bool releasesFirst;
    bool releasesSecond;
  } cases[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}, {4, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    Edr_EditObjData data;
    // Initialising claims a handle on the object, which is why its count rises by 1 until the
    // record is finalised.
    ASSERT_EQ(Edr_EditObjData_initialise(doc_, objects[0], &data), 0);
    EXPECT_EQ(data.object, objects[0]);
    EXPECT_EQ(countOf(objects[0]), base[0] + 1);
    data.kind = c.kind;
    Edr_Object *first = nullptr, *second = nullptr;
    // Each claim adds 1 to a count. For kind 1 the first object therefore ends at base + 1, still
    // claimed, while the second is back at base.
    ASSERT_EQ(Edr_Obj_claimHandle(doc_, objects[1], &first), 0);
    ASSERT_EQ(Edr_Obj_claimHandle(doc_, objects[2], &second), 0);
    data.first = first;
    data.second = second;
    Edr_EditObjData_finalise(doc_, &data);
    EXPECT_EQ(countOf(objects[0]), base[0]);
    EXPECT_EQ(countOf(objects[1]), base[1] + (c.releasesFirst ? 0 : 1));
    EXPECT_EQ(countOf(objects[2]), base[2] + (c.releasesSecond ? 0 : 1));
    // Gives back what the record left claimed; otherwise the next case would start above base and
    // its counts would be off.
    if (!c.releasesFirst) Edr_Obj_releaseHandle(doc_, first);
    if (!c.releasesSecond) Edr_Obj_releaseHandle(doc_, second);
  }
  Edr_EditObjData empty;
  // A record may be made for no object; it holds null, and finalising it must cope with that.
  ASSERT_EQ(Edr_EditObjData_initialise(doc_, nullptr, &empty), 0);
  EXPECT_EQ(empty.object, nullptr);
  Edr_EditObjData_finalise(doc_, &empty);
  for (Edr_Object *o : objects) Edr_Obj_releaseHandle(doc_, o);
}

// No table is installed here, so a 16 shows that arguments are checked before the table is
// consulted; otherwise the empty table's own answer would come back.
TEST_F(EditForwardTest, NullDocumentsAndOutputsAreRefused) {
  for (const Op &op : operations()) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(op.call(nullptr), 16);
  }
  EXPECT_EQ(Edr_Document_Edit_deleteObject(nullptr, nullptr), 16);
  EXPECT_EQ(Edr_Document_Edit_getListProperty(doc_, nullptr, nullptr), 16);
  EXPECT_EQ(Edr_Document_Edit_getSelectionDefaultUnit(doc_, nullptr), 16);
  EXPECT_EQ(Edr_Document_Edit_setStyle(doc_, root_, nullptr), 16);
  // The document is valid, so this is the answer of an empty table, given even though the object
  // is null.
  EXPECT_EQ(Edr_Document_Edit_setAnnotationContent(doc_, nullptr, "x"), edr_edit::kNoEditOperation);
}

}  // namespace
