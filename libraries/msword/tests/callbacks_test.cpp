// The DOC table of edit callbacks: what it installs, what its empty and waiting slots answer, named styles,
// and hyperlinks as field codes on a stand-in selection.
#include <string>

#include "doc_fixture.h"
#include "wordml/word_edit.h"
#include "url/url.h"

namespace {

using doc_test::DocTest;

class DocCallbacks : public DocTest {
 protected:
  // Gives the group's link as UTF-8, or an empty string when it has none. The URL and its text
  // both belong to this function, so the text is copied before they are freed.
  std::string linkOf(Edr_Object *g) {
    Url *url = nullptr;
    int32_t flags = 0;
    EXPECT_EQ(Edr_Obj_getHyperlink(doc_, g, &url, &flags), 0);
    char *text = url != nullptr ? Url_toUtf8String(url, Url_Segment_All) : nullptr;
    std::string out = text != nullptr ? text : "";
    Pal_Mem_free(text);
    Url_destroy(url);
    return out;
  }
  // The rule of the group's first style name in the document's sheet.
  Edr_StyleRule *namedRule(Edr_Object *g) {
    // Stays null when the group has no named rule. A rule that is returned belongs to the caller,
    // who must destroy it.
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_Obj_getStyleRule(doc_, g, &rule), 0);
    return rule;
  }
  std::u16string fieldCodeOf(Edr_Object *g) {
    Edr_StyleRule *rule = namedRule(g);
    const Edr_Style_Property *p =
        rule ? Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxWordFieldCode) : nullptr;
    // The property points into the rule, so the string is copied before the rule is destroyed. The
    // stored length is used instead of looking for a terminator.
    std::u16string out = p ? std::u16string(p->data.string.text, static_cast<size_t>(p->data.string.length)) : u"";
    Edr_StyleRule_destroy(rule);
    return out;
  }
};

TEST_F(DocCallbacks, TheTableMakesTheDocumentEditableWithWordAsItsUnit) {
  EXPECT_EQ(Edr_isEditable(doc_), 1);
  // The document announces that it became editable exactly once.
  EXPECT_EQ(events(edr_edit::kInfoEditable), 1);
  Edr_DocumentEditCallbacks t{};
  ASSERT_EQ(Edr_getDocumentEditCallback(doc_, &t), 0);
  // Section moves, copies, deletions and insertions, and ink, have no DOC operation. Their slots
  // stay null, and the editing layer has to answer for them.
  EXPECT_EQ(t.moveSection, nullptr);
  EXPECT_EQ(t.duplicateSection, nullptr);
  EXPECT_EQ(t.deleteSection, nullptr);
  EXPECT_EQ(t.addSection, nullptr);
  EXPECT_EQ(t.addInk, nullptr);
  uint32_t unit = 0;
  EXPECT_EQ(Edr_Document_Edit_getSelectionDefaultUnit(doc_, &unit), 0);
  EXPECT_EQ(unit, edr_edit::kUnitWord);
  // The registrations reached the editing context.
  EXPECT_TRUE(word_.registered);
  // DOC registers no update handler for the private data, just the one that removes it.
  EXPECT_EQ(word_.updateHandler, nullptr);
  EXPECT_NE(word_.removeHandler, nullptr);
  EXPECT_NE(word_.fieldCodeHandler, nullptr);
}

TEST_F(DocCallbacks, WithEditingSwitchedOffTheTableIsInstalledButTheDocumentStaysNotEditable) {
  // The setting has to be off before the callbacks are installed on the new document, because
  // installing them is what would make it editable.
  Pal_Properties_setInt(ctx_, ctx_->properties, edr_edit::kDocEditableKey, 0, 0);
  Edr *other = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &other, nullptr), 0);
  ASSERT_EQ(MSWord_Edit_setDocumentCallbacks(other), 0);
  EXPECT_EQ(Edr_isEditable(other), 0);
  uint32_t unit = 0;
  // The call succeeds even though the document is not editable, which shows that the table itself
  // was installed.
  EXPECT_EQ(Edr_Document_Edit_getSelectionDefaultUnit(other, &unit), 0);
  Edr_destroy(other);
  EXPECT_EQ(events(edr_edit::kInfoEditable), 1);  // only the fixture's document
  Pal_Properties_setInt(ctx_, ctx_->properties, edr_edit::kDocEditableKey, 1, 0);
}

// Counts the transactions a section operation opens.
int started = 0, stopped = 0, cancelled = 0;
long onStart(Edr *) { return ++started, 0; }
long onStop(Edr *) { return ++stopped, 0; }
long onCancel(Edr *) { return ++cancelled, 0; }

TEST_F(DocCallbacks, AddingASectionGivesNoOperationAndLeavesNoChangeSet) {
  // Zeroed first: the three transaction functions are the only services this table offers.
  Edr_EditServices s{};
  s.startTransaction = onStart;
  s.stopTransaction = onStop;
  s.cancelTransaction = onCancel;
  Edr_Services_installEdit(&s);
  started = stopped = cancelled = 0;
  // Expected rather than asserted, so that a failure still reaches the line that uninstalls the
  // table. That table is a local of this test and must not stay installed after it.
  EXPECT_EQ(Edr_Document_Edit_addSection(doc_, 1), edr_edit::kNoEditOperation);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(cancelled, 1);  // the open transaction is dropped again
  EXPECT_EQ(stopped, 0);
  // A cancelled transaction must not leave the document looking modified.
  EXPECT_EQ(Edr_getEditedFlag(doc_), 0);
  Edr_Services_installEdit(nullptr);
}

TEST_F(DocCallbacks, TheHyperlinkAndTableSlotsWaitForTheSelectionAndTables) {
  EXPECT_EQ(Edr_Document_Edit_setHyperlink(doc_, u"chapter1"), edr_edit::kNoEditOperation);
  // Starts at 7 so that the 0 checked below must have been written by the call, even though it
  // performed no operation.
  uint32_t changed = 7;
  EXPECT_EQ(Edr_Document_Edit_insertNewTable(doc_, 2, 2, edr_edit::kAfter, &changed), edr_edit::kNoEditOperation);
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(Edr_Document_Edit_deleteTableElement(doc_, edr_edit::kRow, nullptr), edr_edit::kNoEditOperation);
  EXPECT_EQ(Edr_Document_Edit_insertTableRow(doc_, edr_edit::kBefore), edr_edit::kNoEditOperation);
  EXPECT_EQ(Edr_Document_Edit_insertTableColumn(doc_, edr_edit::kAfter), edr_edit::kNoEditOperation);
  EXPECT_EQ(Edr_getEditedFlag(doc_), 0);
}

TEST_F(DocCallbacks, ForwardersNeedTheDocumentRecordAndItsContext) {
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *p = group(section, msword_group::kParagraph);
  int32_t level = 0, largest = 0;
  Edr_ListProperty list{};
  // The stand-in installs no indentation or list property handlers: nothing installed answers 9.
  EXPECT_EQ(Edr_Document_Edit_getIndentLevel(doc_, p, &level, &largest), 9);
  EXPECT_EQ(Edr_Document_Edit_setListProperty(doc_, p, &list), 9);

  // The record stays on the root but loses its editing context; every forwarder tried from here on
  // has to stop before using it.
  record_.edit = nullptr;
  EXPECT_EQ(Edr_Document_Edit_getIndentLevel(doc_, p, &level, &largest), 8);
  EXPECT_EQ(Edr_Document_Edit_refreshList(doc_, p), 8);
  EXPECT_EQ(Edr_Document_Edit_deleteObject(doc_, p), 8);
  EXPECT_EQ(Edr_Document_Edit_insertTableRow(doc_, 4), 8);
  // Now the record itself is gone from the root, the second way to arrive at 8.
  ASSERT_EQ(Edr_Obj_clearPrivData(doc_, root_), 0);
  EXPECT_EQ(Edr_Document_Edit_setIndentLevel(doc_, p, 1), 8);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  // The call takes ownership of the rule even when it fails, and clears the caller's pointer so
  // the rule cannot be destroyed twice.
  EXPECT_EQ(Edr_Document_Edit_setStyle(doc_, p, &rule), 8);
  EXPECT_EQ(rule, nullptr);  // consumed all the same
  // The refused deletion left the paragraph in its section.
  EXPECT_EQ(children(section).size(), 1u);
}

// Without a table of its own the callbacks reach the word edit context itself: registering the handlers
// fills the context's hooks, and an indentation request runs the context's operation, not "nothing
// installed".
TEST_F(DocCallbacks, WithoutAnInstalledTableTheWordEditContextIsReached) {
  MSWord_Edit_installWordEditServices(nullptr);
  // Zeroed, so a hook that is set afterwards can only come from the two registrations below.
  Word_Edit context{};
  MsWord_Edit_registerPrivDataHandler(&context);
  MsWord_Edit_registerFieldCodeHandler(&context);
  EXPECT_NE(context.removePrivData, nullptr);
  EXPECT_NE(context.removeFieldCodeProperties, nullptr);

  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *p = group(section, msword_group::kParagraph);
  Word_Edit *standIn = record_.edit;
  record_.edit = &context;
  int32_t level = -1, largest = -1;
  // What the operation answers for an empty context is left open. Anything but 9 shows that an
  // installed operation was reached.
  EXPECT_NE(Edr_Document_Edit_getIndentLevel(doc_, p, &level, &largest), 9);
  record_.edit = standIn;
}

TEST_F(DocCallbacks, SetStyleNamesEqualRulesOnceAndClearsNamesWithoutARule) {
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *a = group(section, msword_group::kParagraph);
  Edr_Object *b = group(section, msword_group::kParagraph);
  // Makes a rule with a width as its one property, so equal widths give equal rules. The caller
  // owns it until setStyle takes it over.
  auto widthRule = [](int32_t width) {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Width, width);
    EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    return rule;
  };
  // Reads the first style name of a group, where 0 stands for no name.
  auto firstStyle = [&](Edr_Object *g) {
    uint32_t atom = 0;
    EXPECT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, g, 0, &atom), 0);
    return atom;
  };
  // Counted from the present value, since the sheet may already have named rules of its own.
  int32_t counter = record_.styles->counter;
  Edr_StyleRule *rule = widthRule(65536);
  ASSERT_EQ(Edr_Document_Edit_setStyle(doc_, a, &rule), 0);
  EXPECT_EQ(rule, nullptr);
  EXPECT_EQ(record_.styles->counter, counter + 1);
  EXPECT_EQ(firstStyle(a), static_cast<uint32_t>(counter + 1));  // the counter is the name

  rule = widthRule(65536);
  ASSERT_EQ(Edr_Document_Edit_setStyle(doc_, b, &rule), 0);
  // The second rule is a separate object with the same content. It is matched by content to the
  // existing name, so the counter does not move.
  EXPECT_EQ(firstStyle(b), firstStyle(a));  // the equal rule is shared
  EXPECT_EQ(record_.styles->counter, counter + 1);

  // A width not seen before needs a new name, counter + 2. It replaces the shared name on b, and
  // the rule behind that name is read back to confirm the width.
  rule = widthRule(32768);
  ASSERT_EQ(Edr_Document_Edit_setStyle(doc_, b, &rule), 0);
  EXPECT_EQ(firstStyle(b), static_cast<uint32_t>(counter + 2));
  Edr_StyleRule *named = nullptr;
  ASSERT_EQ(Edr_Obj_getStyleRule(doc_, b, &named), 0);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(named, Edr_Style_PropertyType_Width)->data.number, 32768);
  Edr_StyleRule_destroy(named);

  // A null rule is a valid request: it removes the name from the group, and the call succeeds.
  rule = nullptr;
  ASSERT_EQ(Edr_Document_Edit_setStyle(doc_, b, &rule), 0);
  EXPECT_EQ(firstStyle(b), 0u);
  EXPECT_EQ(Edr_getEditedFlag(doc_), 0);  // styling is the caller's edit to mark
}

TEST_F(DocCallbacks, SettingAHyperlinkWritesTheFieldAndLinksEachRun) {
  installSelection();
  // A text without a scheme, such as chapter1, becomes the link #chapter1, but its instruction
  // keeps the bare name. Backslashes are doubled in the instruction, so c:\x.doc is written as
  // c:\\x.doc. An empty target means that the exact link is not compared.
  struct Case {
    const char16_t *text;
    const char *target;
    const char16_t *instruction;
  } cases[] = {
      {u"chapter1", "#chapter1", u" HYPERLINK \"chapter1\" \u0001"},
      {u"http://a/b.doc", "http://a/b.doc", u" HYPERLINK \"http://a/b.doc\" \u0001"},
      {u"c:\\x.doc", "", u" HYPERLINK \"c:\\\\x.doc\" \u0001"},
      // A quotation mark would end the quoted target early; it is escaped as a backslash is.
      {u"http://a/\"q\"", "", u" HYPERLINK \"http://a/\\\"q\\\"\" \u0001"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    Edr_Object *section = group(root_, msword_group::kSection);
    Edr_Object *p = group(section, msword_group::kParagraph);
    Edr_Object *r1 = run(p, u"see ");
    Edr_Object *r2 = run(p, u"here");
    // The selection holds a handle on each object, so the handles from the previous case are
    // released before the list is emptied.
    for (Edr_Object *o : selection_.objects) Edr_Obj_releaseHandle(doc_, o);
    selection_.objects.clear();
    // The text objects inside the runs are selected, not the runs. The callback has to go up to
    // the parent run to set the link there.
    select({children(r1)[0], children(r2)[0]});
    selection_.styles.clear();
    // The previous case left the flag set; without this reset the check at the end of the loop
    // would prove nothing after the first case.
    Edr_setEditedFlag(doc_, 0);
    ASSERT_EQ(Edr_Document_Edit_setHyperlink(doc_, c.text), 0);
    ASSERT_EQ(selection_.styles.size(), 1u);
    // The look of the link goes through the selection as one style string for both runs, not one
    // for each run.
    EXPECT_EQ(selection_.styles[0], u"-wenax-underline:underline; color:blue;");
    if (*c.target != 0) {
      EXPECT_EQ(linkOf(r1), c.target);
      EXPECT_EQ(linkOf(r2), c.target);
    } else {
      EXPECT_EQ(linkOf(r1).find('#'), std::string::npos);  // a path, not a bookmark
      EXPECT_FALSE(linkOf(r2).empty());
    }
    EXPECT_EQ(fieldCodeOf(r1), c.instruction);  // the first object's run gets the field style
    Edr_StyleRule *rule = namedRule(r1);
    ASSERT_NE(rule, nullptr);
    // Type and begin mark have to accompany the instruction in the same rule, as together they
    // describe the start of the field.
    EXPECT_EQ(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxWordFieldType)->data.number, 88);
    EXPECT_EQ(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxWordFieldBegin)->data.number, 1);
    Edr_StyleRule_destroy(rule);
    EXPECT_EQ(Edr_getEditedFlag(doc_), 1);
  }
  // Each copy the callback made of the selection has been destroyed again, over all the cases.
  EXPECT_EQ(selection_.destroyed, selection_.copies);
}

TEST_F(DocCallbacks, RemovingAHyperlinkChangesOnlyTheStyleOfTheRuns) {
  installSelection();
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *p = group(section, msword_group::kParagraph);
  Edr_Object *r = run(p, u"link");
  select({children(r)[0]});
  ASSERT_EQ(Edr_Document_Edit_setHyperlink(doc_, u"chapter1"), 0);
  // Asserted first, because the checks after the removal would pass without meaning on a run that
  // never had a link.
  ASSERT_EQ(linkOf(r), "#chapter1");

  // An empty text asks for removal. It undoes the underline and colour and takes the three field
  // properties out of the run's style.
  ASSERT_EQ(Edr_Document_Edit_setHyperlink(doc_, u""), 0);
  EXPECT_EQ(selection_.styles.back(), u"-wenax-underline:none; color:inherit;");
  // The run may end up with no named rule or with one that lacks the field properties; the loop
  // accepts both.
  Edr_StyleRule *rule = namedRule(r);
  for (int32_t id : {Edr_Style_PropertyType_WenaxWordFieldCode, Edr_Style_PropertyType_WenaxWordFieldType,
                     Edr_Style_PropertyType_WenaxWordFieldBegin})
    EXPECT_EQ(rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr, nullptr) << id;
  Edr_StyleRule_destroy(rule);
  EXPECT_EQ(linkOf(r), "#chapter1");  // the link set on the group stays

  // With nothing selected nothing happens.
  for (Edr_Object *o : selection_.objects) Edr_Obj_releaseHandle(doc_, o);
  selection_.objects.clear();
  size_t styled = selection_.styles.size();
  // A null text is accepted like an empty one. With an empty selection the call still succeeds and
  // applies no style.
  EXPECT_EQ(Edr_Document_Edit_setHyperlink(doc_, nullptr), 0);
  EXPECT_EQ(selection_.styles.size(), styled);
}

}  // namespace
