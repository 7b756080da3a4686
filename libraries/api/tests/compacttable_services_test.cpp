// The engine's start-up gives the page store the workbook's sheet names, which title a spreadsheet's pages,
// and the document manager the texts a workbook released, which it frees once layout is done with them.
#include <gtest/gtest.h>

#include <string>

#include "compacttable/workbook.h"
#include "display/services.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "layoutstore/container.h"
#include "layoutstore/pagestore.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "tavelo_fixture.h"
#include "text/ustrdict.h"

namespace {

using CompactTableServices = tavelotest::Library;

TEST_F(CompactTableServices, AThreeSheetWorkbookTitlesItsPagesAndGivesUpItsReleasedTexts) {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(lib_->context, &doc, &root), 0);
  ASSERT_EQ(Edr_setStringDictionary(doc, Ustrdict_create(nullptr)), 0);
  ASSERT_EQ(Edr_setDocType(doc, 331), 0);
  CompactTable_Workbook *wb = nullptr;
  ASSERT_EQ(CompactTable_Workbook_create(1, &wb), 0);
  for (const char16_t *name : {u"Costs", u"Tab\tbed", u"Summary"})
    ASSERT_EQ(CompactTable_Workbook_addChart(wb, name, nullptr), 0);
  ASSERT_EQ(CompactTable_Workbook_addToEdr(wb, doc), 0);

  const Edr_Layout_CompactTableServices *c = Edr_Layout_compactTableServices();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->worksheetName, nullptr);
  const char *names[] = {"Costs", "Tab\tbed", "Summary"};
  for (int32_t i = 0; i < 3; i++) {
    char16_t *name = nullptr;
    ASSERT_EQ(c->worksheetName(doc, i, &name), 0);
    EXPECT_EQ(qz_test::utf8(name), names[i]);
    Pal_Mem_free(name);
  }
  // Each laid-out page of a sheet's section is titled with the sheet's name.
  for (int32_t section = 0; section < 3; section++) {
    DisplayCont_Header h = {doc, section, 0, {0, -100, 100, 0}, 0};
    DisplayCont *page = nullptr;
    ASSERT_EQ(Layout_Container_create(&page, &h, nullptr), 0);
    Edr_Layout_PageInfo info = {};
    info.section = section;
    ASSERT_EQ(Edr_Layout_addPage(doc, page, &info), 0);
  }
  const char *titles[] = {"Costs", "Tab bed", "Summary"};
  for (int32_t position = 0; position < 3; position++) {
    char *title = nullptr;
    ASSERT_EQ(Edr_Layout_getPageTitle(doc, position, 100, &title), 0);
    EXPECT_STREQ(title, titles[position]);
    Pal_Mem_free(title);
  }

  CompactTable_storeDeletedString(wb, ustrdup(u"released"));
  Edr_RemovableString *list = nullptr;
  ASSERT_EQ(Edr_getRemovableStrings(doc, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(qz_test::utf8(list->string), "released");
  EXPECT_EQ(wb->releasedTexts, nullptr);
  Edr_restoreRemovableStrings(doc, list);
  EXPECT_NE(wb->releasedTexts, nullptr) << "given back to the workbook";
  Edr_Obj_releaseHandle(doc, root);
  // The sanitizer build's leak check sees the workbook and its texts freed with the document.
  Edr_destroy(doc);
}

}  // namespace
