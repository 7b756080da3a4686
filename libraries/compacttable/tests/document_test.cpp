// The workbook on its document: attached to the root, found again, the names of its sheets for page titles
// and new sheets, and the released texts that the document manager takes around layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compacttable/services.h"
#include "ct_fixture.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/privdata.h"
#include "edr/services.h"
#include "layoutstore/container.h"
#include "layoutstore/modelservices.h"
#include "layoutstore/pagestore.h"
#include "pal/context.h"
#include "pal/thread.h"
#include "text/ustrdict.h"

namespace {

using cttest::Workbook;

// Checks how a workbook lives as private data on a document's root object and what the document
// side then reads from it. SetUp builds a context, a document and its root handle. The attached
// helper fills a workbook with chart sheets and hands it to the document, which frees it from then
// on. The page helper adds laid-out pages, which the choice of a new sheet's name depends on. The
// last test passes the list of released texts out of the workbook and back, holding the document's
// write lock for each transfer.
class WorkbookDocument : public ::testing::Test {
 protected:
  // The visual services go in before the document exists, and the thread set-up needs the context.
  // A failed assertion ends SetUp early with doc_ still null on the first run, which is why
  // TearDown tests doc_ before it touches the document.
  void SetUp() override {
    Edr_Services_installVisual(Edr_Layout_visualServices());
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  }
  void TearDown() override {
    if (doc_ != nullptr) {
      // The root handle is released through the document, so this has to come before the document
      // is destroyed. The context goes last because the calls above still use what was set up on
      // it.
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
    }
    Edr_Services_installVisual(nullptr);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }

  // Lays out one page of the section.
  void page(int32_t section, int32_t index = 0) {
    DisplayCont_Header h = {doc_, section, index, {0, -100, 100, 0}, 0};
    DisplayCont *c = nullptr;
    ASSERT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
    Edr_Layout_PageInfo info = {};
    info.section = section;
    info.page = index;
    // No pointer to the container is kept after this call; from here it goes with the document's
    // layout.
    ASSERT_EQ(Edr_Layout_addPage(doc_, c, &info), 0);
  }

  // The workbook with chart sheets of the names, handed to the document.
  CompactTable_Workbook *attached(const std::vector<std::string> &names) {
    Workbook wb;
    cttest::addCharts(wb.get(), names);
    EXPECT_EQ(CompactTable_Workbook_addToEdr(wb.get(), doc_), 0);
    // The wrapper must let go here, or its destructor would destroy a workbook that the document
    // also frees.
    return wb.release();
  }

  std::string newName(CompactTable_Workbook *wb) {
    // The name comes back as an allocated copy that the caller frees, so it is converted first.
    char16_t *name = CompactTable_Workbook_getUniqueNewSheetName(wb, doc_);
    std::string s = cttest::str(name);
    Pal_Mem_free(name);
    return s;
  }

  WenaxContext *ctx_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
};

TEST_F(WorkbookDocument, TheRootHoldsTheWorkbookAndOtherPrivateDataIsNoWorkbook) {
  EXPECT_EQ(CompactTable_Workbook_retrieveFromEdr(doc_), nullptr);
  CompactTable_Workbook *wb = attached({"Sheet1"});
  EXPECT_EQ(CompactTable_Workbook_retrieveFromEdr(doc_), wb);
  char *dump = Edr_Obj_getPrivDataDump(doc_, root_);
  EXPECT_STREQ(dump, "CompactTable_Workbook");
  Pal_Mem_free(dump);
  // Other private data replaces (and frees) the workbook and is not taken for one.
  void *other = Pal_Mem_malloc(16);
  // This call frees the workbook, so wb must not be used below it.
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, root_, other, nullptr, nullptr, Pal_Mem_free), 0);
  EXPECT_EQ(CompactTable_Workbook_retrieveFromEdr(doc_), nullptr);
  EXPECT_EQ(CompactTable_Workbook_retrieveFromEdr(nullptr), nullptr);
  EXPECT_EQ(CompactTable_Workbook_addToEdr(nullptr, doc_), compacttable_err::kMissingArgument);
  // A refused workbook stays with its wrapper, which destroys it at the end of the test.
  Workbook loose;
  EXPECT_EQ(CompactTable_Workbook_addToEdr(loose.get(), nullptr), compacttable_err::kMissingArgument);
}

TEST_F(WorkbookDocument, ANewSheetTakesTheSmallestNumberNoLaidOutSheetUses) {
  struct Case {
    std::vector<std::string> sheets;
    std::vector<int32_t> laidOut;  // sections, in page order
    std::string name;
  };
  // Sections are positions in the sheet list. In the fifth case "Sheet2x" takes number 2, and
  // "Sheet 1" or "Sheet01" takes 1, so 3 is the first free number. "sheet1" takes none because the
  // case of the prefix counts. In the last case section 7 has no sheet and Sheet2 has no page, so
  // Sheet2 is offered although the workbook already holds that name.
  const std::vector<Case> cases = {
      {{"Sheet1", "Sheet3"}, {0, 1}, "Sheet2"},
      {{"Sheet2", "Sheet1"}, {0, 1}, "Sheet3"},
      {{"sheet1"}, {0}, "Sheet1"},
      {{"Sheet1", "Sheet2"}, {}, "Sheet1"},
      {{"Costs", "Sheet 1", "Sheet01", "Sheet2x"}, {0, 1, 2, 3}, "Sheet3"},
      {{"Sheet3", "Sheet2", "Sheet1"}, {0, 0, 1, 2}, "Sheet4"},
      {{"Sheet1", "Sheet2"}, {0, 7}, "Sheet2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name);
    // Pages pile up on a document, so each case needs a new one. The order is TearDown then SetUp
    // because the test framework has already run SetUp once and will run the last TearDown itself.
    TearDown();
    SetUp();
    CompactTable_Workbook *wb = attached(c.sheets);
    int32_t index = 0;
    int32_t last = -1;
    for (int32_t s : c.laidOut) {
      // Repeated sections get rising page indexes: 0, 0, 1, 2 becomes pages 0 and 1 of section 0,
      // then page 0 of sections 1 and 2.
      index = s == last ? index + 1 : 0;
      last = s;
      page(s, index);
    }
    EXPECT_EQ(newName(wb), c.name);
  }
}

TEST_F(WorkbookDocument, ANewSheetNameWithoutADocumentOrWorkbook) {
  Workbook wb;
  cttest::addCharts(wb.get(), {"Sheet1"});
  char16_t *name = CompactTable_Workbook_getUniqueNewSheetName(wb.get(), nullptr);
  EXPECT_EQ(cttest::str(name), "Sheet1") << "nothing is laid out";
  Pal_Mem_free(name);
  EXPECT_EQ(CompactTable_Workbook_getUniqueNewSheetName(nullptr, doc_), nullptr);
}

TEST_F(WorkbookDocument, SheetNamesForPageTitles) {
  char16_t *name = nullptr;
  EXPECT_EQ(CompactTable_Workbook_copyWorksheetName(doc_, 0, &name), 0);
  EXPECT_EQ(name, nullptr) << "no workbook, no name";
  CompactTable_Workbook *wb = attached({"One", "Two", "Three"});
  ASSERT_EQ(CompactTable_Workbook_addChart(wb, u"Four", nullptr), 0);
  // The fourth sheet stays in the list but loses its name, so index 3 tests a sheet without a name
  // rather than an index past the end.
  Pal_Mem_free(CompactTable_Workbook_getWorksheetByIndex(wb, 3)->name);
  CompactTable_Workbook_getWorksheetByIndex(wb, 3)->name = nullptr;
  const char *expected[] = {"One", "Two", "Three"};
  for (int32_t i = 0; i < 3; i++) {
    ASSERT_EQ(CompactTable_Workbook_copyWorksheetName(doc_, i, &name), 0);
    EXPECT_EQ(cttest::str(name), expected[i]);
    EXPECT_NE(name, CompactTable_Workbook_getWorksheetByIndex(wb, i)->name) << "a copy";
    Pal_Mem_free(name);
  }
  // A nameless sheet, an index one past the end and a negative index all count as success with no
  // name. The variable still holds the pointer freed in the loop above, so reading null shows that
  // the call clears it.
  for (int32_t i : {3, 4, -1}) {
    ASSERT_EQ(CompactTable_Workbook_copyWorksheetName(doc_, i, &name), 0);
    EXPECT_EQ(name, nullptr) << i;
  }
  EXPECT_EQ(CompactTable_Workbook_copyWorksheetName(doc_, 0, nullptr), compacttable_err::kMissingArgument);
}

TEST_F(WorkbookDocument, ReleasedTextsAreTakenAndGivenBackUnderTheWriteLock) {
  int has = -1;
  Edr_RemovableString *list = nullptr;
  ASSERT_EQ(Edr_writeLockDocument(doc_), 0);
  EXPECT_EQ(CompactTable_Workbook_takeReleasedTexts(doc_, &has, &list), 0);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(CompactTable_Workbook_restoreReleasedTexts(doc_, nullptr), 0) << "no workbook to give them to";
  Edr_writeUnlockDocument(doc_);

  CompactTable_Workbook *wb = attached({"S"});
  // The workbook takes over each allocated text, so nothing here frees them.
  CompactTable_storeDeletedString(wb, cttest::text("old1"));
  CompactTable_storeDeletedString(wb, cttest::text("old2"));
  ASSERT_EQ(Edr_writeLockDocument(doc_), 0);
  ASSERT_EQ(CompactTable_Workbook_takeReleasedTexts(doc_, &has, &list), 0);
  Edr_writeUnlockDocument(doc_);
  EXPECT_EQ(has, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(cttest::str(list->string), "old1");
  // Taking empties the workbook's list. Until it is given back, the two old texts are reachable
  // only through the local pointer.
  EXPECT_EQ(wb->releasedTexts, nullptr);
  // Texts released while the list was out come after it when it is given back.
  CompactTable_storeDeletedString(wb, cttest::text("new"));
  ASSERT_EQ(Edr_writeLockDocument(doc_), 0);
  EXPECT_EQ(CompactTable_Workbook_restoreReleasedTexts(doc_, list), 1);
  Edr_writeUnlockDocument(doc_);
  // One more text after the return shows that the joined list still appends at its true end,
  // giving old1, old2, new, newest.
  CompactTable_storeDeletedString(wb, cttest::text("newest"));
  std::vector<std::string> texts;
  for (Edr_RemovableString *n = wb->releasedTexts; n != nullptr; n = n->next) texts.push_back(cttest::str(n->string));
  EXPECT_EQ(texts, (std::vector<std::string>{"old1", "old2", "new", "newest"}));
}

}  // namespace
