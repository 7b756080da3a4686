// The engine's start-up gives the page store the workbook's sheet names, which title a spreadsheet's pages,
// the document manager the texts a workbook released, which it frees once layout is done with them, and the
// document model the freeing and the section text of the grids its CompactTable objects own.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "compacttable/address.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "display/services.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/text.h"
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

int keyCalls = 0;
void countingKey(CompactTable_AttachedObject *) { keyCalls++; }

// A grid sheet of two rows and three columns as its CompactTable object holds it.
CompactTable *gridOfTwoRows(CompactTable_Workbook *wb) {
  auto *info = static_cast<CompactTable_RowColInfo *>(Pal_Mem_calloc(1, sizeof(CompactTable_RowColInfo)));
  info->rowCount = 2;
  info->columnCount = 3;
  CompactTable *table = nullptr;
  EXPECT_EQ(CompactTable_create(nullptr, &info, &table), 0);
  const char16_t *texts[2][3] = {{u"Name", u"Qty", u"Price"}, {u"Tea", u"2", u"1.50"}};
  for (int32_t r = 0; r < 2; r++)
    for (int32_t c = 0; c < 3; c++) {
      CompactTable_CellAddress a = {r, c};
      CompactTable_CellData *cell = CompactTable_getCellAtAddress(table, &a, 1);
      cell->type = CompactTable_CellType_Text;
      cell->text = ustrdup(texts[r][c]);
    }
  EXPECT_EQ(CompactTable_attachObject(table, countingKey, {0, 0}, {1, 2}, nullptr, 0), 0);
  EXPECT_EQ(CompactTable_Workbook_addTable(wb, table, u"Orders", nullptr), 0);
  return table;
}

long collect(void *data) {
  auto *buffer = static_cast<std::pair<std::string, std::string> *>(data);
  buffer->first += buffer->second.c_str();
  return 0;
}

TEST_F(CompactTableServices, AGridObjectGivesItsSectionTextAndFreesItsGridWithTheDocument) {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(lib_->context, &doc, &root), 0);
  ASSERT_EQ(Edr_setStringDictionary(doc, Ustrdict_create(nullptr)), 0);
  CompactTable_Workbook *wb = nullptr;
  ASSERT_EQ(CompactTable_Workbook_create(1, &wb), 0);
  ASSERT_EQ(CompactTable_Workbook_addToEdr(wb, doc), 0);
  Edr_Object *section = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, 0, &section), 0);
  ASSERT_EQ(Edr_Primitive_compactTable(doc, section, Edr_InsertPosition_LastChild, nullptr, gridOfTwoRows(wb)), 0);
  std::pair<std::string, std::string> out;
  out.second.assign(64, 'x');
  ASSERT_EQ(Edr_getSectionText(doc, 0, collect, &out, out.second.data(), out.second.size()), 0);
  EXPECT_EQ(out.first, "Orders\nNameQtyPrice\nTea21.50\n") << "the sheet's name and a line for each row";
  keyCalls = 0;
  Edr_Obj_releaseHandle(doc, section);
  Edr_Obj_releaseHandle(doc, root);
  // The sanitizer build's leak check sees the grid freed with its object.
  Edr_destroy(doc);
  EXPECT_EQ(keyCalls, 1) << "the grid's attached object was dropped through its key";
}

}  // namespace
