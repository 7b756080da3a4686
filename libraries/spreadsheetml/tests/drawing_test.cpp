// Drawings, legacy drawings, comments and chart sheets of XLSX packages: the box of each kind of anchor on
// a grid (and beyond its recorded rows and columns), the used range that anchors grow, the cells comments
// name, a legacy drawing that breaks off, and a hidden chart sheet's page.
#include "ssml_fixture.h"

#include "spreadsheetml/drawing.h"
#include "spreadsheetml/translate.h"

#include "compacttable/address.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

using namespace ssml_test;

constexpr int32_t kInch = 65536;
constexpr int32_t kEmu = 914400;

// Two recorded columns of 1 and 2 inches, two recorded rows ending at 0.25 and 0.5 inch; beyond them columns
// of 0.75 inch and rows of 0.125 inch.
struct Geometry {
  int32_t widths[2] = {kInch, 2 * kInch};
  CompactTable_RowInfo rows[2] = {{kInch / 4, kInch / 4, 0, 0}, {kInch / 2, kInch / 4, 0, 0}};
  CompactTable_RowColInfo info{};
  Geometry() {
    info.columnCount = 2;
    info.columnWidthsFixed = widths;
    info.totalWidth = 3 * kInch;
    info.defaultColumnWidth = 3 * kInch / 4;
    info.rowCount = 2;
    info.rows = rows;
    info.totalHeight = kInch / 2;
    info.defaultRowHeight = kInch / 8;
  }
};

TEST(DrawingAnchor, BoxesOfEveryKindOnTheGridAndPastIt) {
  Geometry g;
  struct Case {
    const char *what;
    Ssml_DrawingAnchor anchor;
    bool grid;
    int32_t box[4];
  } cases[] = {
      {"two-cell inside the recorded grid",
       {Ssml_Anchor_TwoCell, kEmu / 2, 0, 1, 1, 0, kEmu / 8, 2, 2, 0, 0, 0, 0},
       true,
       {100 + kInch + kInch / 2, 200 + kInch / 4, 100 + 3 * kInch, 200 + kInch / 2 + kInch / 8}},
      {"two-cell ending past the recorded columns and rows",
       {Ssml_Anchor_TwoCell, 0, 0, 0, 0, 0, 0, 4, 5, 0, 0, 0, 0},
       true,
       {100, 200, 100 + 3 * kInch + 2 * (3 * kInch / 4), 200 + kInch / 2 + 3 * (kInch / 8)}},
      {"one-cell sized by its ext alone",
       {Ssml_Anchor_OneCell, 0, 0, 2, 2, 0, 0, 9, 9, 0, 0, 2 * kEmu, kEmu},
       true,
       {100 + 3 * kInch, 200 + kInch / 2, 100 + 5 * kInch, 200 + kInch / 2 + kInch}},
      {"absolute", {Ssml_Anchor_Absolute, 0, 0, 5, 5, 0, 0, 0, 0, kEmu, kEmu / 2, kEmu / 4, kEmu / 4}, true,
       {100 + kInch, 200 + kInch / 2, 100 + kInch + kInch / 4, 200 + kInch / 2 + kInch / 4}},
      {"cell anchor of a chart sheet: offsets only",
       {Ssml_Anchor_TwoCell, kEmu, kEmu, 3, 3, 2 * kEmu, 3 * kEmu, 7, 7, 0, 0, 0, 0},
       false,
       {100 + kInch, 200 + kInch, 100 + 2 * kInch, 200 + 3 * kInch}},
      {"unknown kind", {Ssml_Anchor_Unknown, kEmu, kEmu, 1, 1, kEmu, kEmu, 2, 2, 0, 0, kEmu, kEmu}, true, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Ssml_SsDrawing drawing{};
    ASSERT_EQ(Ssml_SsDrawing_updateSize(&drawing, c.grid ? &g.info : nullptr, 100, 200), 0);
    int32_t box[4];
    Ssml_SsDrawing_anchorBox(&drawing, &c.anchor, box);
    for (int i = 0; i < 4; i++) EXPECT_EQ(box[i], c.box[i]) << i;
  }
}

TEST(DrawingAnchor, RecordAndPositioningRefuseWhatTheyCannotUse) {
  Ssml_SsDrawing *drawing = nullptr;
  EXPECT_EQ(Ssml_SsDrawing_initialise(&drawing, nullptr, u"/xl/drawings/drawing1.xml", nullptr, nullptr), 16);
  EXPECT_EQ(Ssml_SsDrawing_process(nullptr, nullptr, 0, 0), 16);
  EXPECT_EQ(Ssml_SsDrawing_updateSize(nullptr, nullptr, 0, 0), 16);
  Ssml_SsDrawing_finalise(nullptr);
  // An anchor read in the size pass that the main pass never built has no group to place.
  Ssml_SsDrawing empty{};
  EXPECT_EQ(Ssml_SsDrawing_process(&empty, nullptr, 0, 0), 0);
  Ssml_SsDrawing lone{};
  auto *anchor = static_cast<Ssml_DrawingAnchor *>(Pal_Mem_calloc(1, sizeof(Ssml_DrawingAnchor)));
  void *items[1] = {anchor};
  lone.anchors = Ssml_PointerList{items, 1, 1};
  EXPECT_EQ(Ssml_SsDrawing_process(&lone, nullptr, 0, 0), Ssml_Err_DrawingAnchor);
  // The records are freed either way.
  EXPECT_EQ(lone.anchors.count, 0u);
}

constexpr const char *kXdrNs = "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

std::string cellAnchor(const char *kind, int fromCol, int fromRow, int toCol, int toRow) {
  std::string a = std::string("<xdr:") + kind + "><xdr:from><xdr:col>" + std::to_string(fromCol) +
                  "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(fromRow) +
                  "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>";
  if (std::string(kind) == "twoCellAnchor")
    a += "<xdr:to><xdr:col>" + std::to_string(toCol) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
         std::to_string(toRow) + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>";
  else
    a += "<xdr:ext cx=\"914400\" cy=\"914400\"/>";
  return a + "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"S\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm>"
             "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/>"
             "</xdr:spPr></xdr:sp><xdr:clientData/></xdr:" + kind + ">";
}

class Drawings : public SsmlTest {
 protected:
  CompactTable *grid(int index = 0) {
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
    return wb != nullptr ? CompactTable_Workbook_getTableBySheetIndex(wb, index) : nullptr;
  }
  // The comment objects of the grid: (row, column) of each.
  static std::vector<std::pair<uint32_t, uint32_t>> comments(CompactTable *t) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    CompactTable_AttachedGroup *list = t != nullptr ? CompactTable_getAttachedObjectList(t, Ssml_AttachedObj_Comments_destructor) : nullptr;
    for (CompactTable_AttachedObject *o = list != nullptr ? list->first : nullptr; o != nullptr; o = o->next) {
      auto *cell = static_cast<Ssml_CommentData *>(CompactTable_attachedObjectData(o));
      out.push_back({cell->row, cell->column});
    }
    // The grid keeps its objects newest first.
    std::sort(out.begin(), out.end());
    return out;
  }
  // A one-sheet package whose sheet refers to the parts by relationship.
  std::string sheetWith(const std::string &inside, const std::vector<std::vector<std::string>> &sheetRels,
                        std::vector<std::pair<std::string, std::string>> parts) {
    parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels", rels(sheetRels)});
    return package({sheetXml(inside)}, "<cellXfs count=\"1\"><xf/></cellXfs>",
                   "<si><t>kept</t></si>", parts);
  }
};

// A two-cell anchor ending at Z40 grows the used range to 26 columns and 40 rows; a one-cell anchor farther
// out grows nothing.
TEST_F(Drawings, TwoCellAnchorsGrowTheSheetAndOneCellAnchorsDoNot) {
  const std::string drawing = std::string("<xdr:wsDr ") + kXdrNs + ">" + cellAnchor("twoCellAnchor", 1, 1, 25, 39) +
                              cellAnchor("oneCellAnchor", 60, 200, 0, 0) + "</xdr:wsDr>";
  ASSERT_EQ(importBytes(sheetWith("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>"
                                  "<drawing r:id=\"d\"/>",
                                  {{"d", "drawing", "../drawings/drawing1.xml"}},
                                  {{"xl/drawings/drawing1.xml", drawing}})),
            0);
  CompactTable *t = grid();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->info->columnCount, 26);
  EXPECT_EQ(t->info->rowCount, 40);
}

// The model's purge of unattached objects that nobody holds, which a layout run makes whenever it starts,
// landing between the reading of a sheet's drawing and its placement on the sheet: every drawing survives
// to be placed, and nothing is left unattached afterwards.
long purgeThenPlace(Ssml_Translate_Context *ctx, Edr_Object *sheetGroup) {
  Edr *document = ctx->ooxml->document;
  Edr_Object *purge = nullptr;
  if (long err = Edr_getPurgeableObjects(document, &purge); err != 0) return err;
  if (long err = Edr_destroyObjectList(document, purge); err != 0) return err;
  Ssml_Hooks builtIn{};
  Ssml_getBuiltInHooks(&builtIn);
  return builtIn.placeDrawings(ctx, sheetGroup);
}

TEST_F(Drawings, APurgeBeforePlacementLeavesEveryDrawing) {
  Ssml_Hooks hooks{};
  Ssml_getBuiltInHooks(&hooks);
  hooks.placeDrawings = purgeThenPlace;
  Ssml_installHooks(&hooks);
  const std::string drawing = std::string("<xdr:wsDr ") + kXdrNs + ">" + cellAnchor("twoCellAnchor", 1, 1, 3, 3) +
                              cellAnchor("oneCellAnchor", 5, 5, 0, 0) + "</xdr:wsDr>";
  long imported = importBytes(sheetWith("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>"
                                        "<drawing r:id=\"d\"/>",
                                        {{"d", "drawing", "../drawings/drawing1.xml"}},
                                        {{"xl/drawings/drawing1.xml", drawing}}));
  Ssml_installHooks(nullptr);
  ASSERT_EQ(imported, 0);
  Edr_Object *root = nullptr, *sheet = nullptr;
  ASSERT_EQ(Edr_getRoot(doc_, &root), 0);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root, &sheet), 0);
  ASSERT_NE(sheet, nullptr);
  // The grid, then the two drawings.
  int children = 0;
  for (Edr_Object *k = Edr_getFirstObjectInGroup(sheet); k != nullptr; k = Edr_getNextObjectInGroup(k)) children++;
  EXPECT_EQ(children, 3);
  Edr_Obj_releaseHandle(doc_, sheet);
  Edr_Obj_releaseHandle(doc_, root);
}

// Comments: the first cell of the first ref of each comment element; an element without ref, or whose
// attributes stop at an empty name, adds nothing.
TEST_F(Drawings, CommentsBecomeObjectsAtTheirFirstCells) {
  const std::string commentsPart =
      std::string("<comments ") + kMainNs + "><authors><author>A</author></authors><commentList>"
      "<comment ref=\"B2\" authorId=\"0\"><text><t>one</t></text></comment>"
      "<comment ref=\"D5:F9\" authorId=\"0\"><text><t>range</t></text></comment>"
      "<comment authorId=\"0\"><text><t>no ref</t></text></comment>"
      "</commentList></comments>";
  ASSERT_EQ(importBytes(sheetWith("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>",
                                  {{"c", "comments", "../comments1.xml"}}, {{"xl/comments1.xml", commentsPart}})),
            0);
  using Cell = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(comments(grid()), (std::vector<Cell>{{1, 1}, {4, 3}}));
}

constexpr const char *kVmlHead =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">";

// A legacy anchor grows the sheet to its end cell even with no shape open; a legacy drawing that breaks off
// loses its shapes but not the sheet's cells.
TEST_F(Drawings, LegacyAnchorsGrowTheSheetAndABrokenPartLeavesTheCells) {
  struct Case {
    const char *what;
    std::string vml;
    int32_t columns, rows;
  } cases[] = {
      {"an anchor without a shape", std::string(kVmlHead) + "<x:ClientData ObjectType=\"Note\"><x:Anchor>1, 15, 0, 2, "
                                                            "30, 15, 59, 4</x:Anchor></x:ClientData></xml>",
       31, 60},
      {"a part that breaks off", std::string(kVmlHead) + "<v:shape id=\"s\" style=\"width:10pt\"><x:ClientData "
                                                         "ObjectType=\"Note\"><x:Anchor>1, 15, 0, 2",
       10, 30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    newDocument();
    ASSERT_EQ(importBytes(sheetWith("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>"
                                    "<legacyDrawing r:id=\"v\"/>",
                                    {{"v", "vmlDrawing", "../drawings/vmlDrawing1.vml"}},
                                    {{"xl/drawings/vmlDrawing1.vml", c.vml}})),
              0);
    CompactTable *t = grid();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->info->columnCount, c.columns);
    EXPECT_EQ(t->info->rowCount, c.rows);
    CompactTable_CellAddress a1{0, 0};
    const CompactTable_CellData *cell = CompactTable_getCellAtAddress(t, &a1, 0);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->text, nullptr);
    EXPECT_EQ(std::u16string(cell->text), u"kept");
  }
}

// A hidden chart sheet is a chart entry of the workbook with its visibility, and its page group keeps the
// fixed page size with Display None.
TEST_F(Drawings, AHiddenChartSheetHasAnUndisplayedPage) {
  std::string book = xlsx(
      workbook("<sheets><sheet name=\"C\" sheetId=\"1\" state=\"hidden\" r:id=\"r1\"/></sheets>"),
      {{"xl/_rels/workbook.xml.rels", rels({{"r1", "chartsheet", "chartsheets/sheet1.xml"}})},
       {"xl/chartsheets/sheet1.xml", std::string("<chartsheet ") + kMainNs + " " + kRelNs +
                                         "><headerFooter><oddHeader>Top</oddHeader></headerFooter></chartsheet>"}});
  ASSERT_EQ(importBytes(book), 0);
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
  ASSERT_NE(wb, nullptr);
  CompactTable_Worksheet *entry = CompactTable_Workbook_getWorksheetByIndex(wb, 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, CompactTable_Sheet_Chart);
  EXPECT_EQ(entry->visibility, Ssml_Sheet_Hidden);
  Edr_Object *root = nullptr, *page = nullptr;
  ASSERT_EQ(Edr_getRoot(doc_, &root), 0);
  ASSERT_EQ(Edr_Obj_getLastChild(doc_, root, &page), 0);
  ASSERT_NE(page, nullptr);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, page, &rule), 0);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_None);
  const Edr_Style_Property *width = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Width);
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->data.number, Ssml_Chartsheet_PageWidth);
  Edr_StyleRule_destroy(rule);
  Edr_Obj_releaseHandle(doc_, page);
  Edr_Obj_releaseHandle(doc_, root);
}

// Every comments part of the corpus: its comment elements become as many comment objects of their sheets.
TEST_F(Drawings, CorpusCommentsBecomeCommentObjects) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip";
  int packages = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/sheet")) {
    std::string path = entry.path().string();
    std::string ext = entry.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    int status = 0;
    std::string parts =
        qz_test::runCommand("unzip -P '' -p '" + path + "' 'xl/comments*.xml' </dev/null 2>/dev/null", &status);
    if (parts.empty()) continue;
    size_t expected = 0;
    for (size_t at = parts.find("<comment"); at != std::string::npos; at = parts.find("<comment", at + 1))
      if (at + 8 < parts.size() && (parts[at + 8] == ' ' || parts[at + 8] == '>')) expected++;
    SCOPED_TRACE(path);
    newDocument();
    ASSERT_EQ(importPath(path), 0);
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
    ASSERT_NE(wb, nullptr);
    size_t found = 0;
    for (int i = 0; CompactTable_Workbook_getWorksheetByIndex(wb, i) != nullptr; i++)
      found += comments(CompactTable_Workbook_getTableBySheetIndex(wb, i)).size();
    EXPECT_EQ(found, expected);
    packages++;
  }
  std::printf("%d packages with comments\n", packages);
  EXPECT_GE(packages, 8);
}

}  // namespace
