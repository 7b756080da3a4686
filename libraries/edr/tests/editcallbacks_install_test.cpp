// Installing a document's edit-callback table: the editable setting, event 42 and replacement.
#include "edr/docprops.h"
#include "edr/editcallbacks.h"
#include "engine_fixture.h"

namespace {

using edrtest::EngineTest;

// Writes a recognisable unit so that a test can tell that its callback was reached through the
// installed table.
long answerWord(uint32_t *unit) {
  *unit = edr_edit::kUnitWord;
  return 0;
}

class EditInstallTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // No root handle is requested, so TearDown has only the document to destroy before the base
    // class frees the context.
    ASSERT_EQ(Edr_create(ctx_, &doc_, nullptr), 0);
  }
  void TearDown() override {
    Edr_destroy(doc_);
    EngineTest::TearDown();
  }
  // Counts over the document's whole life, since nothing here clears the recorded events; the
  // expected numbers are running totals.
  int editableEvents() {
    int n = 0;
    for (int32_t c : infoCodesFor(Edr_getId(doc_))) n += c == edr_edit::kInfoEditable;
    return n;
  }
  // Builds a fresh table on each call because installing can overwrite the editable field of the
  // one passed in.
  static Edr_DocumentEditCallbacks wordTable() {
    Edr_DocumentEditCallbacks t{};
    t.editable = 1;
    t.selectionDefaultUnit = answerWord;
    return t;
  }
  Edr *doc_ = nullptr;
};

TEST_F(EditInstallTest, ANewDocumentHasAnEmptyTableAndIsNotEditable) {
  // Starts from a filled table, so the zero and the null below show that the getter overwrote it
  // with the document's empty one.
  Edr_DocumentEditCallbacks t = wordTable();
  ASSERT_EQ(Edr_getDocumentEditCallback(doc_, &t), 0);
  EXPECT_EQ(t.editable, 0u);
  EXPECT_EQ(t.selectionDefaultUnit, nullptr);
  EXPECT_EQ(Edr_isEditable(doc_), 0);
  uint32_t unit = 0;
  EXPECT_EQ(Edr_Document_Edit_getSelectionDefaultUnit(doc_, &unit), edr_edit::kNoEditOperation);
}

TEST_F(EditInstallTest, InstallingMakesTheDocumentEditableWithOneEventEvenWhenRepeated) {
  Edr_DocumentEditCallbacks t = wordTable();
  ASSERT_EQ(Edr_setDocumentEditCallback(doc_, &t), 0);
  EXPECT_EQ(Edr_isEditable(doc_), 1);
  // The second install finds the document already editable, so nothing changes state and the total
  // stays at 1.
  Edr_DocumentEditCallbacks again = wordTable();
  ASSERT_EQ(Edr_setDocumentEditCallback(doc_, &again), 0);
  EXPECT_EQ(editableEvents(), 1);
  uint32_t unit = 0;
  EXPECT_EQ(Edr_Document_Edit_getSelectionDefaultUnit(doc_, &unit), 0);
  EXPECT_EQ(unit, edr_edit::kUnitWord);
}

TEST_F(EditInstallTest, TheSettingOtherThanOneKeepsTheDocumentNotEditableButInstallsTheOperations) {
  // 2 is included to show that the setting is compared with 1 and not merely tested for nonzero.
  for (uint32_t setting : {0u, 2u}) {
    SCOPED_TRACE(setting);
    // A document of its own for each setting keeps the event counts apart, since events are looked
    // up by document id.
    Edr *doc = nullptr;
    ASSERT_EQ(Edr_create(ctx_, &doc, nullptr), 0);
    // Set after the document exists and before the table is installed: the setting takes effect at
    // installation.
    Pal_Properties_setInt(ctx_, ctx_->properties, edr_edit::kDocEditableKey, setting, 0);
    Edr_DocumentEditCallbacks t = wordTable();
    ASSERT_EQ(Edr_setDocumentEditCallback(doc, &t), 0);
    EXPECT_EQ(t.editable, 0u);  // the caller's table is changed too
    EXPECT_EQ(Edr_isEditable(doc), 0);
    // The operation still answers through the table: being not editable does not block the
    // callbacks.
    uint32_t unit = 0;
    EXPECT_EQ(Edr_Document_Edit_getSelectionDefaultUnit(doc, &unit), 0);
    EXPECT_EQ(unit, edr_edit::kUnitWord);
    int n = 0;
    for (int32_t c : infoCodesFor(Edr_getId(doc))) n += c == edr_edit::kInfoEditable;
    EXPECT_EQ(n, 0);
    Edr_destroy(doc);
  }
  Pal_Properties_setInt(ctx_, ctx_->properties, edr_edit::kDocEditableKey, 1, 0);
}

TEST_F(EditInstallTest, ANotEditableTableReplacedByAnEditableOneSendsTheEventThen) {
  Edr_DocumentEditCallbacks off = wordTable();
  off.editable = 0;
  ASSERT_EQ(Edr_setDocumentEditCallback(doc_, &off), 0);
  EXPECT_EQ(editableEvents(), 0);
  Edr_DocumentEditCallbacks on = wordTable();
  ASSERT_EQ(Edr_setDocumentEditCallback(doc_, &on), 0);
  EXPECT_EQ(editableEvents(), 1);
  // Back to not editable and on again: a second change, a second event.
  ASSERT_EQ(Edr_setDocumentEditCallback(doc_, &off), 0);
  EXPECT_EQ(Edr_isEditable(doc_), 0);
  ASSERT_EQ(Edr_setDocumentEditCallback(doc_, &on), 0);
  EXPECT_EQ(editableEvents(), 2);
}

TEST_F(EditInstallTest, NullArgumentsAreRefused) {
  Edr_DocumentEditCallbacks t = wordTable();
  EXPECT_EQ(Edr_setDocumentEditCallback(nullptr, &t), 16);
  EXPECT_EQ(Edr_setDocumentEditCallback(doc_, nullptr), 16);
  EXPECT_EQ(Edr_getDocumentEditCallback(doc_, nullptr), 16);
  // Returns a plain yes or no, so a null document reads as not editable instead of giving error
  // 16.
  EXPECT_EQ(Edr_isEditable(nullptr), 0);
}

}  // namespace
