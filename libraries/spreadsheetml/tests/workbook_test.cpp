// The workbook part and the driver over made packages: missing workbook or sheets, skipped sheets, the date
// system, views, the external-reference table and defined names.
#include "ssml_fixture.h"

#include "compacttable/workbook.h"
#include "edr/docprops.h"

#include <string>
#include <vector>

namespace {

using ssml_test::rels;
using ssml_test::workbook;
using ssml_test::xlsx;

std::string sheetsXml(const std::string &inside) { return "<sheets>" + inside + "</sheets>"; }

// A package whose workbook relationships name worksheets rId1 to rId4 and a dialog sheet rId9.
std::string bookWith(const std::string &inside) {
  // The one extra part handed to xlsx here is the workbook's relationships, so a test picks a
  // sheet just by its r:id. An id outside these five, such as the rId77 used below, stands for a
  // sheet the relationships do not know.
  return xlsx(workbook(inside), {{"xl/_rels/workbook.xml.rels",
                                  rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                        {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                        {"rId3", "worksheet", "worksheets/sheet3.xml"},
                                        {"rId4", "worksheet", "worksheets/sheet4.xml"},
                                        {"rId9", "dialogsheet", "dialogsheets/sheet1.xml"}})}});
}

// A sheet entry copied out of the context, with its name in UTF-8 so that tests can compare it
// with plain literals; state holds one of the Ssml_Sheet_ values.
struct Sheet {
  std::string name;
  int32_t state;
};

std::vector<Sheet> sheetsOf(Ssml_Translate_Context *ctx) {
  std::vector<Sheet> out;
  // Follows the links from the head, so an index into the result is the entry's place in the
  // context's list. A null head gives an empty vector.
  for (const Ssml_SheetEntry *e = ctx->sheets; e != nullptr; e = e->next)
    out.push_back({qz_test::utf8(e->name), e->state});
  return out;
}

class Workbook : public ssml_test::SsmlTest {};

TEST_F(Workbook, MissingWorkbookOrSheets) {
  // expected is what the import returns, 0 for success. The workbook element counts only as the
  // root: nested in another element it gives the same error as none at all. The last case keeps
  // 120 characters of a workbook whose sheet tag is never closed, so its XML is not well formed
  // and a different code comes back.
  struct {
    const char *what;
    std::string package;
    long expected;
  } const cases[] = {
      {"no workbook element", xlsx(std::string("<other ") + ssml_test::kMainNs + "/>"), Ssml_Err_NoWorkbook},
      {"a nested workbook is no workbook",
       xlsx(std::string("<other ") + ssml_test::kMainNs + "><workbook/></other>"), Ssml_Err_NoWorkbook},
      {"no sheets", xlsx(workbook("<sheets/>")), Ssml_Err_NoSheets},
      {"no sheets element", xlsx(workbook("<workbookPr/>")), Ssml_Err_NoSheets},
      {"one sheet", bookWith(sheetsXml("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>")), 0},
      {"a cut part", xlsx(workbook("<sheets><sheet name=\"A\"").substr(0, 120)), 30214},
  };
  for (const auto &c : cases) {
    // A new document per case keeps what one import left behind out of the next.
    newDocument();
    EXPECT_EQ(importBytes(c.package), c.expected) << c.what;
  }
}

TEST_F(Workbook, NoOfficeDocumentRelationship) {
  // Built with storedZip directly, as the package needs a root relationships part without any
  // entry. The workbook part is in the package, yet the import must fail: the part is found
  // through the relationship and not by its name.
  std::string package = qz_test::storedZip(
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/></Types>"},
       {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"},
       {"xl/workbook.xml", workbook("")}});
  EXPECT_EQ(importBytes(package), 30212);
}

TEST_F(Workbook, SheetsInOrderWithTheirStates) {
  // Names, ids and relationships run in another order than the elements, so the checks below can
  // tell document order from sorting by any of them. Sheet1 has an unknown state, which must read
  // as visible.
  std::string book = bookWith(sheetsXml(
      "<sheet name=\"Sheet4\" sheetId=\"4\" r:id=\"rId4\"/><sheet name=\"Sheet2\" sheetId=\"2\" state=\"hidden\" "
      "r:id=\"rId2\"/><sheet name=\"Sheet3\" sheetId=\"3\" state=\"veryHidden\" r:id=\"rId3\"/>"
      "<sheet name=\"Sheet1\" sheetId=\"1\" state=\"other\" r:id=\"rId1\"/>"));
  EXPECT_EQ(readWorkbookBytes(book,
                              [](Ssml_Translate_Context *ctx) {
                                std::vector<Sheet> sheets = sheetsOf(ctx);
                                // An ASSERT inside the lambda leaves just the lambda; the return
                                // code of the read is still compared after it.
                                ASSERT_EQ(sheets.size(), 4u);
                                EXPECT_EQ(sheets[0].name, "Sheet4");
                                EXPECT_EQ(sheets[1].name, "Sheet2");
                                EXPECT_EQ(sheets[1].state, Ssml_Sheet_Hidden);
                                EXPECT_EQ(sheets[2].state, Ssml_Sheet_VeryHidden);
                                EXPECT_EQ(sheets[3].state, Ssml_Sheet_Visible);
                                EXPECT_EQ(ctx->sheets->sheetId, 4);
                                EXPECT_EQ(qz_test::utf8(ctx->sheets->relId), "rId4");
                                // The external-reference table lists them in order.
                                CompactTable_Workbook *wb = ctx->workbook;
                                ASSERT_NE(wb, nullptr);
                                ASSERT_EQ(wb->externSheetCount, 4);
                                EXPECT_EQ(qz_test::utf8(wb->externSheets[1].sheetName), "Sheet2");
                                // An entry spans firstSheet to lastSheet, counted from 0; for a
                                // single sheet both are its own position, here 3 for the fourth.
                                EXPECT_EQ(wb->externSheets[3].firstSheet, 3);
                                EXPECT_EQ(wb->externSheets[3].lastSheet, 3);
                                // Both outputs start at values the call must change (0 to 2, 1 to
                                // 0), so a call that returned 0 without writing them would fail
                                // the test.
                                uint16_t position = 0;
                                int external = 1;
                                EXPECT_EQ(CompactTable_Linked_getWorksheetIndex(wb, 2, &position, &external), 0);
                                EXPECT_EQ(position, 2);
                                EXPECT_EQ(external, 0);
                                EXPECT_EQ(wb->maxRow, CompactTable_Xlsx_MaxRow);
                              }),
            0);
  // The workbook is kept with the document, so it can be fetched again once the read has returned
  // and without the context.
  EXPECT_NE(CompactTable_Workbook_retrieveFromEdr(doc_), nullptr);
}

TEST_F(Workbook, SkippedSheetsAndEntries) {
  // A bad sheetId and a dialog sheet are passed over; an entry without r:id stays listed but is not read,
  // and one whose id the relationships lack is not counted.
  std::string book =
      bookWith(sheetsXml("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"x\" "
                         "r:id=\"rId2\"/><sheet name=\"C\" sheetId=\"3\"/><sheet name=\"D\" sheetId=\"0\" "
                         "r:id=\"rId9\"/><sheet name=\"E\" sheetId=\"5\" r:id=\"rId77\"/>"));
  EXPECT_EQ(readWorkbookBytes(book,
                              [](Ssml_Translate_Context *ctx) {
                                std::vector<Sheet> sheets = sheetsOf(ctx);
                                // Five entries leave four: B, whose sheetId x is no number, drops
                                // out of the list, which makes C the second. The sheetId 0 of D
                                // does not drop it, nor does E's unknown relationship.
                                ASSERT_EQ(sheets.size(), 4u);
                                EXPECT_EQ(sheets[1].name, "C");
                                EXPECT_EQ(ctx->skippedSheetIds, 1u);
                                // A missing r:id is a null relId and not an empty string, so code
                                // that follows the list has to test for it.
                                EXPECT_EQ(ctx->sheets->next->relId, nullptr);
                              }),
            0);
  newDocument();
  // The same package goes through the whole import as well: entries that cannot be read must not
  // make it fail.
  EXPECT_EQ(importBytes(book), 0);
}

TEST_F(Workbook, Date1904IsAnXsdBoolean) {
  struct {
    const char *value;
    bool set;
  } const cases[] = {{"1", true}, {"true", true}, {"0", false}, {"false", false}};
  for (const auto &c : cases) {
    newDocument();
    std::string book = bookWith(std::string("<workbookPr date1904=\"") + c.value + "\"/>" +
                                sheetsXml("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"));
    EXPECT_EQ(readWorkbookBytes(book,
                                [&](Ssml_Translate_Context *ctx) {
                                  // The mask leaves the flag's own bit value, so it is compared
                                  // with 0 first to give a bool that matches set.
                                  EXPECT_EQ((ctx->sheetFlags & Ssml_SheetFlag_Date1904) != 0, c.set) << c.value;
                                }),
              0);
  }
}

TEST_F(Workbook, Views) {
  std::string book = bookWith(
      "<bookViews><workbookView xWindow=\"70000\" yWindow=\"-20\" windowWidth=\"28800\" windowHeight=\"12300\" "
      "tabRatio=\"600\" activeTab=\"2\" firstSheet=\"1\" visibility=\"hidden\" showSheetTabs=\"true\" "
      "showVerticalScroll=\"0\" minimized=\"false\"/><workbookView/></bookViews>" +
      sheetsXml("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"));
  EXPECT_EQ(readWorkbookBytes(book,
                              [](Ssml_Translate_Context *ctx) {
                                Ssml_WorkbookView *v = ctx->workbookViews;
                                ASSERT_NE(v, nullptr);
                                // Window positions keep their low 16 bits: 70000 - 65536 = 4464
                                // here, and on the next line -20 becomes 65536 - 20 = 65516, which
                                // is 0xFFEC.
                                EXPECT_EQ(v->xWindow, 70000u & 0xFFFF);
                                EXPECT_EQ(v->yWindow, 0xFFECu);
                                EXPECT_EQ(v->windowWidth, 28800);
                                EXPECT_EQ(v->tabRatio, 600);
                                EXPECT_EQ(v->activeTab, 2);
                                EXPECT_EQ(v->firstSheet, 1);
                                EXPECT_EQ(v->visibility, Ssml_Sheet_Hidden);
                                EXPECT_EQ(v->showSheetTabs, 1);
                                // The Present fields tell an attribute that was written from one
                                // left out: minimized="false" gives value 0 with present 1, while
                                // the absent showHorizontalScroll has present 0.
                                EXPECT_EQ(v->showSheetTabsPresent, 1);
                                EXPECT_EQ(v->showVerticalScroll, 0);
                                EXPECT_EQ(v->minimized, 0);
                                EXPECT_EQ(v->minimizedPresent, 1);
                                EXPECT_EQ(v->showHorizontalScrollPresent, 0);
                                // The second view has no attributes, so it shows the defaults. Its
                                // xWindow of 0x7FFFFFFF does not fit in 16 bits and so cannot be
                                // mistaken for a position read from the file and cut as above.
                                Ssml_WorkbookView *d = v->next;
                                ASSERT_NE(d, nullptr);
                                EXPECT_EQ(d->xWindow, 0x7FFFFFFFu);
                                EXPECT_EQ(d->activeTab, 0xFFFF);
                                EXPECT_EQ(d->autoFilterDateGrouping, 1);
                                EXPECT_EQ(d->visibility, 0);
                              }),
            0);
}

// The pending defined-name objects as (reference number, sheet, range, text).
struct Name {
  // 0 for the template that stands for the name itself, then 1, 2 and on for the references found
  // in its text.
  int32_t number;
  std::string sheet;
  // First and last cell, both included and counted from 0: $A$1:$B$2 is 0, 0, 1, 1.
  uint32_t r0, c0, r1, c1;
  std::string text;
};

std::vector<Name> namesOf(Ssml_Translate_Context *ctx) {
  std::vector<Name> out;
  for (Ssml_PendingObject *n = ctx->definedNames.head; n != nullptr; n = n->next) {
    // data has no type of its own; the cast holds because this list carries defined-name objects.
    auto *d = static_cast<Ssml_DefinedNameData *>(n->data);
    // A null sheet name or text becomes an empty string, so the tables below cannot tell null from
    // empty.
    out.push_back({d->referenceNumber, d->sheetName != nullptr ? qz_test::utf8(d->sheetName) : "",
                   n->first.row, n->first.column, n->last.row, n->last.column, d->text != nullptr ? d->text : ""});
  }
  return out;
}

TEST_F(Workbook, DefinedNames) {
  // A name gives a template over the whole grid (rows 0 to 1048575, columns 0 to 16383), then one
  // object per reference. The cell part of a reference gives way to !REF! behind the sheet's
  // exclamation mark, so Data!$A$1 becomes Data!!REF!. The template takes the first reference's
  // sheet. An unknown sheet (Nowhere) or a column without a row (Data!$Q) is no reference and
  // leaves the text as it was; the constant 5 leaves an empty text.
  struct {
    const char *text;
    std::vector<Name> expected;
  } const cases[] = {
      {"My Data!$A$1", {{0, "My Data", 0, 0, 1048575, 16383, "My Data!!REF!"}, {1, "My Data", 0, 0, 0, 0, "My Data!!REF!"}}},
      {"SUM(Data!$A$1)", {{0, "Data", 0, 0, 1048575, 16383, "SUM(Data!!REF!)"}, {1, "Data", 0, 0, 0, 0, "SUM(Data!!REF!)"}}},
      {"'O''Neil'!$A$1:$B$2",
       {{0, "O'Neil", 0, 0, 1048575, 16383, "'O''Neil'!!REF!"}, {1, "O'Neil", 0, 0, 1, 1, "'O''Neil'!!REF!"}}},
      {"5", {{0, "", 0, 0, 1048575, 16383, ""}}},
      {"Nowhere!$A$1", {{0, "", 0, 0, 1048575, 16383, "Nowhere!$A$1"}}},
      {"Data!$A$1,My Data!$B$2:$C$3",
       {{0, "Data", 0, 0, 1048575, 16383, "Data!!REF!,My Data!!REF!"},
        {1, "Data", 0, 0, 0, 0, "Data!!REF!,My Data!!REF!"},
        {2, "My Data", 1, 1, 2, 2, "Data!!REF!,My Data!!REF!"}}},
      {"Data!$Q", {{0, "", 0, 0, 1048575, 16383, "Data!$Q"}}},
  };
  for (const auto &c : cases) {
    newDocument();
    // Sheet names with a space and with an apostrophe matter here: My Data is found even without
    // quotes, and 'O''Neil' must have its doubled quote undone to match, while the rewritten text
    // keeps the quoted form.
    std::string book = bookWith(
        sheetsXml("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"My Data\" sheetId=\"2\" "
                  "r:id=\"rId2\"/><sheet name=\"O'Neil\" sheetId=\"3\" r:id=\"rId3\"/>") +
        "<definedNames><definedName name=\"n\" localSheetId=\"1\">" + c.text + "</definedName></definedNames>");
    EXPECT_EQ(readWorkbookBytes(book,
                                [&](Ssml_Translate_Context *ctx) {
                                  std::vector<Name> names = namesOf(ctx);
                                  // The sizes must agree before the loop below indexes both lists.
                                  // Since no expected list is empty, this also ensures a head for
                                  // the template checks.
                                  ASSERT_EQ(names.size(), c.expected.size()) << c.text;
                                  for (size_t i = 0; i < names.size(); i++) {
                                    const Name &a = names[i], &e = c.expected[i];
                                    EXPECT_EQ(a.number, e.number) << c.text << " " << i;
                                    EXPECT_EQ(a.sheet, e.sheet) << c.text << " " << i;
                                    EXPECT_EQ(a.r0, e.r0) << c.text << " " << i;
                                    EXPECT_EQ(a.c0, e.c0) << c.text << " " << i;
                                    EXPECT_EQ(a.r1, e.r1) << c.text << " " << i;
                                    EXPECT_EQ(a.c1, e.c1) << c.text << " " << i;
                                    EXPECT_EQ(a.text, e.text) << c.text << " " << i;
                                  }
                                  auto *templ = static_cast<Ssml_DefinedNameData *>(ctx->definedNames.head->data);
                                  EXPECT_EQ(templ->localSheetId, 1);
                                  // The template is not counted as a reference: two references
                                  // make three objects and a count of 2.
                                  EXPECT_EQ(templ->referenceCount, static_cast<int32_t>(c.expected.size()) - 1);
                                }),
              0)
        << c.text;
  }
}

// Many short references grow the text by two bytes each: more than the quarter the first estimate allows.
TEST_F(Workbook, ManyShortReferencesFitTheRewrittenText) {
  // S!$A1 has 5 characters and S!!REF! has 7. With the 199 commas the text goes from 1199 to 1599,
  // a growth of 400 where a quarter would be 299.
  std::string text;
  for (int i = 0; i < 200; i++) text += (i > 0 ? "," : "") + std::string("S!$A1");
  // The definedName stands directly in the workbook here, without a definedNames element around
  // it, and is read all the same.
  std::string book = bookWith(sheetsXml("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>") +
                              "<definedName name=\"many\">" + text + "</definedName>");
  EXPECT_EQ(readWorkbookBytes(book,
                              [](Ssml_Translate_Context *ctx) {
                                std::vector<Name> names = namesOf(ctx);
                                // The template and 200 references; the last one therefore has
                                // number 200.
                                ASSERT_EQ(names.size(), 201u);
                                std::string expected;
                                for (int i = 0; i < 200; i++) expected += (i > 0 ? "," : "") + std::string("S!!REF!");
                                EXPECT_EQ(names[0].text, expected);
                                EXPECT_EQ(names[200].number, 200);
                              }),
            0);
}

TEST_F(Workbook, DefinedNameWithoutNameOrText) {
  std::string book = bookWith(sheetsXml("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>") +
                              "<definedName>S!$A$1</definedName><definedName name=\"empty\"/>"
                              "<definedName name=\"x\">S!$B$2</definedName>");
  EXPECT_EQ(readWorkbookBytes(book,
                              [](Ssml_Translate_Context *ctx) {
                                std::vector<Name> names = namesOf(ctx);
                                // The definedName without a name gives nothing, the one without
                                // text just its template, and x a template and one reference: 0 +
                                // 1 + 2 = 3. names[2] is that reference, and $B$2 puts it in row
                                // 1.
                                ASSERT_EQ(names.size(), 3u);
                                EXPECT_EQ(names[0].text, "");
                                EXPECT_EQ(names[1].text, "S!!REF!");
                                EXPECT_EQ(names[2].r0, 1u);
                              }),
            0);
}

TEST_F(Workbook, TheDocumentIsASpreadsheet) {
  // The checks below read the finished document and not a context, so a failed import has to end
  // the test here.
  ASSERT_EQ(importBytes(bookWith(sheetsXml("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"))), 0);
  int32_t type = 0;
  ASSERT_EQ(Edr_getDocType(doc_, &type), 0);
  EXPECT_EQ(type, Ssml_DocType);
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
  ASSERT_NE(wb, nullptr);
  // The built-in number formats and the default palette came with the workbook.
  EXPECT_NE(CompactTable_Workbook_getFormatStringByIndex(wb, 14), nullptr);
  EXPECT_NE(wb->palette[0], CompactTable_PaletteUnset);
}

}  // namespace
