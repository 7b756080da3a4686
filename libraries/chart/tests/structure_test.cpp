// Chart references follow the rows and columns inserted into and deleted from their sheet: each record
// moves with its cells, and the formulas of a document are rewritten as undoable changes.
#include "chart/errors.h"
#include "chart/references.h"
#include "chart_fixture.h"
#include "compacttable/address.h"
#include "compacttable/workbook.h"
#include "edr/changeset.h"
#include "edr/edrinternalapi.h"
#include "edr/text.h"
#include "pal/context.h"
#include "pal/memfault.h"
#include "properties/properties.h"

namespace {

using namespace chart_test;

// A record parsed from the formula, moved for the change and written back; the error of the move otherwise.
std::u16string moved(const std::u16string &formula, const char16_t *sheet, const CompactTable_Workbook *workbook,
                     int32_t kind, int32_t index, int32_t count) {
  Edr_Chart_Reference r;
  Edr_Chart_Reference_initialise(&r);
  EXPECT_EQ(Edr_Chart_Reference_createFromString(formula.c_str(), static_cast<int32_t>(formula.size()), &r), 0);
  std::u16string out;
  if (long err = Edr_Chart_Reference_updateTableStructure(&r, sheet, workbook, kind, index, count); err != 0) {
    out = u"error " + std::u16string(1, static_cast<char16_t>(u'0' + err % 10));
  } else {
    char16_t *text = nullptr;
    EXPECT_EQ(Edr_Chart_Reference_convertToString(&r, &text), 0);
    out = text != nullptr ? text : u"(none)";
    Pal_Mem_free(text);
  }
  Edr_Chart_Reference_finalise(&r);
  return out;
}

TEST(ReferenceStructure, RecordsMoveWithTheirCells) {
  CompactTable_Workbook *workbook = nullptr;
  ASSERT_EQ(CompactTable_Workbook_create(1, &workbook), 0);
  struct Case {
    std::u16string formula;
    const char16_t *sheet;
    int32_t kind, index, count;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"=Sheet1!$B$2:$B$5", u"Sheet1", CompactTable_Edit_InsertRows, 1, 1, u"=Sheet1!$B$3:$B$6"},
      {u"=Sheet1!B2:B5", u"Sheet1", CompactTable_Edit_InsertRows, 5, 2, u"=Sheet1!B2:B5"},
      {u"=Sheet1!B2:B5", u"Sheet1", CompactTable_Edit_DeleteRows, 2, 1, u"=Sheet1!B2:B4"},
      {u"=Sheet1!B2:B5", u"Sheet1", CompactTable_Edit_DeleteRows, 0, 6, u"=Sheet1!#B2:B5"},
      {u"=Sheet1!A5", u"Sheet1", CompactTable_Edit_DeleteRows, 4, 1, u"=Sheet1!#A5"},
      {u"=Sheet1!$C$1", u"Sheet1", CompactTable_Edit_InsertColumns, 0, 2, u"=Sheet1!$E$1"},
      {u"=Sheet1!C1", u"Sheet1", CompactTable_Edit_DeleteColumns, 2, 1, u"=Sheet1!#C1"},
      {u"='My Sheet'!A2", u"My Sheet", CompactTable_Edit_InsertRows, 0, 1, u"='My Sheet'!A3"},
      {u"='My Sheet'!A2", u"'My Sheet'", CompactTable_Edit_InsertRows, 0, 1, u"='My Sheet'!A3"},
      {u"='[1]Sheet1'!A2", u"Sheet1", CompactTable_Edit_InsertRows, 0, 1, u"='[1]Sheet1'!A2"},
      {u"=Other!$B$2", u"Sheet1", CompactTable_Edit_InsertRows, 0, 1, u"=Other!$B$2"},
      {u"=Sheet1!#A5", u"Sheet1", CompactTable_Edit_InsertRows, 0, 1, u"=Sheet1!#A5"},
      {u"=Sheet1!A5", u"Sheet1", CompactTable_Edit_Rows, 0, 1, u"=Sheet1!A5"},
      {u"=Sheet1!A5", u"Sheet1", CompactTable_Edit_InsertRows, 0, 0, u"error 8"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(moved(c.formula, c.sheet, workbook, c.kind, c.index, c.count), c.expected)
        << qz_test::utf8(c.formula.c_str()) << " kind " << c.kind;

  Edr_Chart_Reference empty;
  Edr_Chart_Reference_initialise(&empty);
  empty.sheet = const_cast<char16_t *>(u"Sheet1");
  EXPECT_EQ(Edr_Chart_Reference_updateTableStructure(&empty, u"Sheet1", workbook, 0, 0, 1), chart_err::kRefused)
      << "a record that names no cells";
  EXPECT_EQ(Edr_Chart_Reference_updateTableStructure(nullptr, u"Sheet1", workbook, 0, 0, 1), chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_Reference_updateTableStructure(&empty, u"Sheet1", nullptr, 0, 0, 1), chart_err::kRefused);
  CompactTable_Workbook_destroy(workbook);
}

// A chart document whose edits are recorded, over a workbook of XLSX limits.
class History : public ChartTest {
 protected:
  void SetUp() override {
    ChartTest::SetUp();
    // The history is read when a document is made: remake it with the history on.
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
    qz_test::dropDocument(&doc_, &root_);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZChartHistoryTest");
    ASSERT_NE(ctx_->properties, nullptr);
    Pal_Properties_setInt(ctx_, ctx_->properties, Edr_ChangeSet_SupportKey, 1, 0);
    ASSERT_NO_FATAL_FAILURE(qz_test::makeDocument(ctx_, &doc_, &root_));
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    chart_ = add(root_, Edr_Chart_Element_Chart);
    ASSERT_EQ(CompactTable_Workbook_create(1, &workbook_), 0);
  }
  void TearDown() override {
    CompactTable_Workbook_destroy(workbook_);
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
    qz_test::dropDocument(&doc_, &root_);
    if (ctx_ != nullptr && ctx_->properties != nullptr) {
      Pal_Properties_finalise(ctx_, ctx_->properties);
      ctx_->properties = nullptr;
    }
    ChartTest::TearDown();
  }

  // A series' "reference" element holding the text, borrowed from the tree as a table edit finds it: no
  // handle is held on it.
  Edr_Object *reference(const std::u16string &text) {
    Edr_Object *r = add(add(chart_, Edr_Chart_Element_Series), Edr_Chart_Element_Reference);
    appendText(r, text);
    held_.pop_back();
    Edr_Obj_releaseHandle(doc_, r);
    return r;
  }
  std::u16string formulaOf(Edr_Object *group) {
    Edr_Object *first = nullptr;
    EXPECT_EQ(Edr_Object_claimReference(doc_, group), 0);
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, group, &first), 0);
    Edr_Obj_releaseHandle(doc_, group);
    char16_t *text = nullptr;
    EXPECT_EQ(Edr_Obj_getText(doc_, first, &text), 0);
    Edr_Obj_releaseHandle(doc_, first);
    std::u16string out = text != nullptr ? text : u"(none)";
    Pal_Mem_free(text);
    return out;
  }
  // The formulas of the groups after the change, made in a transaction of its own.
  std::vector<std::u16string> change(const std::vector<Edr_Object *> &groups, int32_t kind, int32_t index,
                                     int32_t count) {
    EXPECT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
    EXPECT_EQ(Edr_Chart_updateTableStructure(doc_, u"Sheet1", workbook_, kind, index, count), 0);
    EXPECT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
    return formulas(groups);
  }
  std::vector<std::u16string> formulas(const std::vector<Edr_Object *> &groups) {
    std::vector<std::u16string> out;
    for (Edr_Object *g : groups) out.push_back(formulaOf(g));
    return out;
  }

  CompactTable_Workbook *workbook_ = nullptr;
};

TEST_F(History, TheDocumentsFormulasFollowAChangeAndUndoWithIt) {
  const std::vector<std::u16string> before = {u"=Sheet1!$B$2:$B$5",      u"=Other!$B$2",        u"=Sheet1!A5", u"Total",
                                              u"=(Sheet1!A1,Sheet1!A2)", u"='Sheet1'!$C$1:$D$1"};
  std::vector<Edr_Object *> groups;
  for (const std::u16string &text : before) groups.push_back(reference(text));
  // A reference element without a text is passed over too.
  add(add(chart_, Edr_Chart_Element_Series), Edr_Chart_Element_Reference);

  EXPECT_EQ(change(groups, CompactTable_Edit_InsertRows, 1, 1),
            (std::vector<std::u16string>{u"=Sheet1!$B$3:$B$6", u"=Other!$B$2", u"=Sheet1!A6", u"Total",
                                         u"=(Sheet1!A1,Sheet1!A2)", u"='Sheet1'!$C$1:$D$1"}));
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), 0);
  EXPECT_EQ(formulas(groups), before) << "undone";
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 1), 0);
  EXPECT_EQ(formulaOf(groups[0]), u"=Sheet1!$B$3:$B$6") << "redone";
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), 0);

  // Deleting the only row of a cell marks it deleted.
  EXPECT_EQ(change(groups, CompactTable_Edit_DeleteRows, 4, 1),
            (std::vector<std::u16string>{u"=Sheet1!$B$2:$B$4", u"=Other!$B$2", u"=Sheet1!#A5", u"Total",
                                         u"=(Sheet1!A1,Sheet1!A2)", u"='Sheet1'!$C$1:$D$1"}));
  ASSERT_EQ(Edr_ChangeSet_switchToVersion(doc_, 0), 0);
  EXPECT_EQ(formulas(groups), before) << "undone";

  EXPECT_EQ(change(groups, CompactTable_Edit_InsertColumns, 2, 3)[5], u"='Sheet1'!$F$1:$G$1");
  EXPECT_EQ(Edr_Chart_updateTableStructure(doc_, nullptr, workbook_, 0, 0, 1), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_updateTableStructure(doc_, u"Sheet1", nullptr, 0, 0, 1), chart_err::kNullArgument);
}

// Each allocation of a rewrite failing in turn: the walk answers 1 and frees what it made (the sanitizer
// build sees any leak), or goes on where only the change record could not be made.
TEST_F(History, ARewriteThatRunsOutOfMemoryAnswersOne) {
  std::vector<Edr_Object *> groups;
  for (const char16_t *text : {u"=Sheet1!$B$2:$B$5", u"=Other!$B$2", u"=Sheet1!A5", u"Total"})
    groups.push_back(reference(text));
  uint64_t n = 1, failed = 0;
  for (;; n++) {
    ASSERT_EQ(Edr_ChangeSet_startTransaction(doc_), 0);
    Pal_MemFault_arm(n);
    const long err = Edr_Chart_updateTableStructure(doc_, u"Sheet1", workbook_, CompactTable_Edit_InsertRows, 1, 1);
    const uint64_t asked = Pal_MemFault_disarm();
    ASSERT_EQ(Edr_ChangeSet_stopTransaction(doc_), 0);
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    EXPECT_TRUE(err == 0 || err == chart_err::kNoMemory) << "allocation " << n << ": " << err;
    if (err != 0) failed++;
  }
  EXPECT_GT(failed, 0u);
  // Whatever failed, the texts are whole formulas.
  for (Edr_Object *g : groups) {
    const std::u16string text = formulaOf(g);
    EXPECT_TRUE(text == u"Total" || text.rfind(u"=", 0) == 0) << qz_test::utf8(text.c_str());
  }
}

}  // namespace
