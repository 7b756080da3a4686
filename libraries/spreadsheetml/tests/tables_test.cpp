// Tables of XLSX sheets: built-in style names and definitions, DXF list 0, the table part's reading, the
// choice of style, its registration with the grid and the borders and fonts it bakes into the sheet.
#include "ssml_fixture.h"

#include "spreadsheetml/attached.h"
#include "spreadsheetml/sheet.h"
#include "spreadsheetml/stylesheet.h"
#include "spreadsheetml/tables.h"

#include "compacttable/address.h"
#include "compacttable/cellvalues.h"
#include "compacttable/fill.h"
#include "compacttable/sharedstrings.h"
#include "compacttable/tables.h"
#include "compacttable/workbook.h"
#include "pal/arraylist.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"

#include <map>
#include <set>

namespace {

using ssml_test::kMainNs;
using ssml_test::kRelNs;
using ssml_test::rels;
using ssml_test::sheetXml;
using ssml_test::workbook;
using ssml_test::xlsx;

// dk1 is black here, so a text colour taken from dark 1 looks the same with and without the theme.
// Tests that must notice the theme compare lt1 or accent1, 4F81BD.
constexpr const char *kTheme =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>"
    "<a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
    "</a:clrScheme><a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Cambria\"/></a:majorFont>"
    "<a:minorFont><a:latin typeface=\"Calibri\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>";

// Red is the low byte, as in the fields compared: accent 1, written 4F81BD, becomes 0xFFBD814F.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }

// Styles: xf 0 plain, xf 1 a thick right border; the dxfs and table styles as given.
std::string styles(const std::string &dxfs = "", const std::string &tableStyles = "") {
  // The fragments are joined in the order the schema wants: the dxfs follow the cellXfs and the
  // tableStyles come last. Both are whole elements or empty strings.
  return "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
         "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"2\"><border/><border><right style=\"thick\"/></border></borders>"
         "<cellXfs count=\"2\"><xf/><xf borderId=\"1\" applyBorder=\"1\"/></cellXfs>" +
         dxfs + tableStyles;
}

// rows x columns cells holding numbers from A1, cell (row, column) with the XF of xfs when listed.
std::string cells(int rows, int columns, const std::map<std::pair<int, int>, int> &xfs = {}) {
  std::string out = "<sheetData>";
  for (int r = 0; r < rows; r++) {
    out += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (int c = 0; c < columns; c++) {
      // The column is a single letter, so at most 26 columns work. Row 2, column 1 gives the
      // reference B3 and, below, the value 21.
      std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1);
      auto it = xfs.find({r, c});
      // The s attribute is written only for listed cells; the others have no style number and so
      // use XF 0.
      out += "<c r=\"" + ref + "\"" + (it != xfs.end() ? " s=\"" + std::to_string(it->second) + "\"" : "") + "><v>" +
             std::to_string(r * 10 + c) + "</v></c>";
    }
    out += "</row>";
  }
  return out + "</sheetData>";
}

// A table part over ref with the columns named, the table attributes and the style info attributes.
std::string table(const std::string &ref, const std::vector<std::string> &columns, const std::string &attributes,
                  const std::string &styleInfo) {
  // Id and name are the same for each table made here, so tests with two tables tell them apart by
  // range and style. The attributes go inside the start tag and may be empty.
  std::string out = std::string("<table ") + kMainNs + " id=\"1\" name=\"T1\" displayName=\"T1\" ref=\"" + ref + "\" " +
                    attributes + "><tableColumns count=\"" + std::to_string(columns.size()) + "\">";
  // Column ids count from 1. The names go into the XML unescaped, so a caller must not pass markup
  // characters.
  for (size_t i = 0; i < columns.size(); i++)
    out += "<tableColumn id=\"" + std::to_string(i + 1) + "\" name=\"" + columns[i] + "\"/>";
  return out + "</tableColumns><tableStyleInfo " + styleInfo + "/></table>";
}

// One sheet of the sheet data with the table parts, the styles and the theme.
std::string book(const std::string &sheetData, const std::vector<std::string> &tables, const std::string &stylesXml,
                 bool theme = true) {
  // These are the workbook's relationships. Those from the sheet to its tables are collected
  // separately below, because a relationship file belongs to one source part and its ids hold only
  // there.
  std::vector<std::vector<std::string>> list = {{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                                {"rId2", "styles", "styles.xml"}};
  std::vector<std::pair<std::string, std::string>> members;
  members.push_back({"xl/styles.xml", std::string("<styleSheet ") + kMainNs + ">" + stylesXml + "</styleSheet>"});
  if (theme) {
    list.push_back({"rId4", "theme", "theme/theme1.xml"});
    members.push_back({"xl/theme/theme1.xml", kTheme});
  }
  members.push_back({"xl/_rels/workbook.xml.rels", rels(list)});
  std::vector<std::vector<std::string>> sheetRels;
  std::string parts = "<tableParts count=\"" + std::to_string(tables.size()) + "\">";
  for (size_t i = 0; i < tables.size(); i++) {
    std::string n = std::to_string(i + 1);
    // The target is relative to the worksheets folder, hence the step up. The member name beside
    // it starts from the package root.
    sheetRels.push_back({"rT" + n, "table", "../tables/table" + n + ".xml"});
    members.push_back({"xl/tables/table" + n + ".xml", tables[i]});
    parts += "<tablePart r:id=\"rT" + n + "\"/>";
  }
  // The tableParts element goes after the sheet data, as the schema orders it. A caller can put
  // sheet views in front by placing them at the head of sheetData.
  members.push_back({"xl/worksheets/sheet1.xml", sheetXml(sheetData + parts + "</tableParts>")});
  members.push_back({"xl/worksheets/_rels/sheet1.xml.rels", rels(sheetRels)});
  return xlsx(workbook("<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"), members);
}

// The style of a line at one row or column. A line is stored as runs with both ends included, so a
// run from 1 to 3 covers the index 3. The result is -1 if no run covers the index.
int32_t styleAt(const CompactTable_BorderLine &line, int32_t index) {
  for (uint64_t i = 0; i < line.segmentCount; i++)
    if (line.segments[i].first <= index && index <= line.segments[i].last) return line.segments[i].style;
  return -1;
}

// The font of each cell as the sheet's completion finds it.
struct CellFont {
  bool bold;
  bool italic;
  uint32_t colour;
};
// The fonts are kept in a global because the hook is a plain function that receives nothing but
// the context, so it has no way to reach the test object.
std::map<std::pair<int, int>, CellFont> g_fonts;

// Stands in for the completion step of the import. The real completion runs first, so that the
// fonts of the tables are already in the cells; its error is returned unchanged, so the import
// ends as it would without the hook.
long recordFonts(Ssml_Translate_Context *ctx) {
  long err = Ssml_Worksheet_completeSheet(ctx);
  // The sheet may be missing after a failed completion. A null grid makes the loop below end
  // before its first step.
  CompactTable *grid = ctx->currentSheet != nullptr ? ctx->currentSheet->content.table : nullptr;
  for (uint32_t i = 0; grid != nullptr && i < grid->cells->count; i++) {
    const CompactTable_CellData &cell = grid->cells->cells[i];
    // A font of the cell's own is stored as index + 1, with 0 for none: 3 means fonts[2]. Without
    // one the font of the cell's XF applies, and that index is not shifted.
    uint32_t index = cell.font != 0 ? cell.font - 1u : ctx->workbook->xfs[cell.xfIndex].font;
    // The index is checked against the list first, so a cell whose font does not exist is left out
    // of the record.
    const Excel_Font *f = index < ctx->fontCount ? ctx->fonts[index] : nullptr;
    if (f != nullptr)
      g_fonts[{cell.address.row, cell.address.column}] = {f->weight == ssml_font::kWeightBold,
                                                          (f->options & Excel_Font_Italic) != 0, f->directColour};
  }
  return err;
}

// A cell that was not recorded comes back as neither bold nor italic with colour 0, because the
// map's operator adds a zeroed entry for it.
CellFont fontAt(int row, int column) { return g_fonts[{row, column}]; }

// Imports whole packages and looks at the finished grid. The fonts are the exception: they are
// recorded while the sheet is being completed, when the context with its font list still exists.
class XlsxTables : public ssml_test::SsmlTest {
 protected:
  // The base set-up has to come first. The hooks are filled with the built-in ones before one of
  // them is replaced, so the rest of the import runs as usual; installing a struct with a single
  // entry set would leave the others null.
  void SetUp() override {
    SsmlTest::SetUp();
    Ssml_Hooks hooks{};
    Ssml_getBuiltInHooks(&hooks);
    hooks.completeSheet = recordFonts;
    Ssml_installHooks(&hooks);
    g_fonts.clear();
  }
  CompactTable *grid() {
    // The workbook is looked up in the current document on each call and not kept, since tests
    // replace the document in their loops.
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
    return wb != nullptr ? CompactTable_Workbook_getTableBySheetIndex(wb, 0) : nullptr;
  }
  CompactTable_Workbook *workbook() { return CompactTable_Workbook_retrieveFromEdr(doc_); }
  // The style name the grid's first table record carries, empty for none.
  std::string registeredStyle() {
    // A null list, an empty list and a record without a style name all give the empty string, so
    // an unstyled table can be compared like any other case.
    CompactTable *t = grid();
    if (t == nullptr || t->tableList == nullptr || ArrayListStruct_size(t->tableList->tables) == 0) return "";
    const auto *info = static_cast<const CompactTable_TblInfo *>(ArrayListStruct_getPtr(t->tableList->tables, 0, nullptr));
    return info->styleName != nullptr ? qz_test::utf8(info->styleName) : "";
  }
};

TEST_F(XlsxTables, BuiltInNamesResolveToTheirIds) {
  // The rows fit simple countdowns. Medium n has the id 28 - n for both kinds, so Medium2 is 26.
  // For tables Light n is 49 - n and Dark n is 60 - n; for pivots Light n is 56 - n, so
  // PivotStyleLight16 is 40. The pivot flag picks the numbering, not the prefix of the name:
  // PivotStyleMedium9 is found without the flag.
  struct Case {
    const char16_t *name;
    int pivot;
    int32_t id;
  } cases[] = {
      {u"TableStyleMedium2", 0, 26},  {u"TableStyleLight1", 0, 48},  {u"PivotStyleLight16", 1, 40},
      {u"TableStyleMedium28", 0, 0},  {u"TableStyleLight21", 0, 28}, {u"TableStyleDark1", 0, 59},
      {u"TableStyleDark11", 0, 49},   {u"PivotStyleLight28", 1, 28}, {u"PivotStyleDark1", 1, 83},
      {u"PivotStyleMedium9", 0, 19},  {u"TableStyleMedium9", 1, 19}, {u"TableStyleLight22", 0, -1},
      {u"TableStyleDark12", 0, -1},   {u"PivotStyleLight29", 1, -1}, {u"TableStyleMedium0", 0, -1},
      {u"TableStyleMedium", 0, -1},   {u"TableStyleLight", 0, -1},   {u"TableStyle", 0, -1},
      {u"MyStyleMedium2xx", 0, -1},   {u"TableStyleHeavy2", 0, -1},  {u"TableStyleMedium99999999999", 0, -1},
  };
  // The -1 rows mark the limits: numbers just past the end of a family, a zero, a missing number,
  // trailing letters, an unknown family, and digits too many for an integer.
  for (const Case &c : cases) EXPECT_EQ(Ssml_TableStyles_lookupName(c.name, c.pivot), c.id) << qz_test::utf8(c.name);
  // A table part may have no style name, so null has to be an ordinary "not found".
  EXPECT_EQ(Ssml_TableStyles_lookupName(nullptr, 0), -1);
  // Every one of the 144 names has an id of its own.
  std::set<int32_t> tables, pivots;
  // 28 is the size of the largest family. The smaller table families, 21 light and 11 dark, answer
  // -1 for the numbers beyond them, and those are not collected.
  for (const char *kind : {"Medium", "Light", "Dark"})
    for (int n = 1; n <= 28; n++) {
      std::u16string t = u"TableStyle", p = u"PivotStyle";
      std::string rest = std::string(kind) + std::to_string(n);
      // The text is plain ASCII, so copying it character by character gives correct UTF-16.
      t += std::u16string(rest.begin(), rest.end());
      p += std::u16string(rest.begin(), rest.end());
      if (int32_t id = Ssml_TableStyles_lookupName(t.c_str(), 0); id >= 0) tables.insert(id);
      if (int32_t id = Ssml_TableStyles_lookupName(p.c_str(), 1); id >= 0) pivots.insert(id);
    }
  // Tables have 28 + 21 + 11 = 60 names and pivots 3 * 28 = 84. A set drops duplicates, so the
  // full size proves that no two names share an id.
  EXPECT_EQ(tables.size(), 60u);
  EXPECT_EQ(pivots.size(), 84u);
  // 60 different ids from 0 up with 59 as the largest leave no gap, so the ids can index an array
  // directly.
  EXPECT_EQ(*tables.rbegin(), 59);
  EXPECT_EQ(*pivots.rbegin(), 83);
}

TEST_F(XlsxTables, BuiltInElementLists) {
  // Each pair is an element type and an index into DXF list 0. For id 26 the pair {9, 35} says
  // that the header row, type 9, uses format 35.
  struct Case {
    int32_t id;
    int pivot;
    std::vector<std::pair<uint32_t, uint32_t>> elements;
  } cases[] = {
      {26, 0, {{0, 78}, {9, 35}, {10, 77}, {8, 1}, {7, 1}, {5, 76}, {3, 76}}},
      {48, 0, {{0, 142}, {9, 141}, {10, 140}, {8, 1}, {7, 1}, {5, 22}, {3, 22}}},
      {40, 1, {{9, 425}, {10, 424}, {5, 22}, {3, 237}, {15, 22}, {19, 423}, {20, 1}, {25, 422}, {26, 1}, {1, 421}, {2, 421}}},
  };
  for (const Case &c : cases) {
    // The array has room for the longest built-in style; the function returns how many entries it
    // filled, and the rest stay zero.
    Ssml_TableStyleElement elements[Ssml_BuiltInStylePairs]{};
    uint32_t count = Ssml_TableStyles_elements(c.id, c.pivot, elements);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (uint32_t i = 0; i < count; i++) {
      got.push_back({elements[i].type, elements[i].dxf});
      EXPECT_EQ(elements[i].size, 1u);
    }
    // Comparing whole vectors also fixes the order of the elements, which a lookup by type would
    // not notice.
    EXPECT_EQ(got, c.elements) << c.id;
  }
  Ssml_TableStyleElement elements[Ssml_BuiltInStylePairs]{};
  // 60 is one past the last table id, and -1 is what a failed name lookup returns. Both give no
  // elements, so the result of a lookup can be passed on unchecked.
  EXPECT_EQ(Ssml_TableStyles_elements(60, 0, elements), 0u);
  EXPECT_EQ(Ssml_TableStyles_elements(-1, 1, elements), 0u);
  EXPECT_EQ(Ssml_TableStyles_elements(83, 1, elements) > 0, true);
}

// DXF list 0 against the theme: the formats of TableStyleMedium2, TableStyleLight1 and PivotStyleLight16.
TEST_F(XlsxTables, BuiltInFormatsResolveAgainstTheTheme) {
  // Without a theme the theme colours have nothing to resolve against and come out black, but the
  // formats must still be built with the same fonts, fills and lines.
  for (bool theme : {true, false}) {
    newDocument();
    std::string t = table("A1:B2", {"x", "y"}, "", "name=\"TableStyleMedium2\"");
    ASSERT_EQ(importBytes(book(cells(2, 2), {t}, styles(), theme)), 0);
    {
      CompactTable_Workbook *wb = workbook();
      // List 0 is made because the table of this package uses a built-in style, and it then holds
      // all the built-in formats, so those of styles that no table uses can be checked here too.
      ASSERT_NE(wb->dxfs[0], nullptr);
      EXPECT_EQ(ArrayListStruct_size(wb->dxfs[0]), Ssml_BuiltInDxfs);
      // The parts of a format may be null and the lambdas pass that on, but the format itself is
      // dereferenced, so k has to be an index inside the list.
      auto font = [&](int k) { return static_cast<const Excel_Font *>(CompactTable_nthDxf(wb, 0, k)->font); };
      auto fill = [&](int k) { return static_cast<const Ssml_Fill *>(CompactTable_nthDxf(wb, 0, k)->fill); };
      auto border = [&](int k) { return static_cast<const Ssml_DxfBorder *>(CompactTable_nthDxf(wb, 0, k)->border); };
      // White stands for light 1, and without a theme it becomes black like the rest, so the
      // checks below need no second version.
      const uint32_t black = rgb(0, 0, 0), white = theme ? rgb(0xFF, 0xFF, 0xFF) : black;
      const uint32_t accent1 = theme ? rgb(0x4F, 0x81, 0xBD) : black;
      // Medium2's header row: DXF 35, font 2 (bold light 1), fill 19 (accent 1).
      ASSERT_NE(font(35), nullptr);
      EXPECT_EQ(font(35)->weight, ssml_font::kWeightBold);
      // Both set bits are needed: they tell the later merging that this format has a say in weight
      // and colour. A bold weight without its bit would be passed over.
      EXPECT_EQ(font(35)->options & (ssml_font::kWeightSet | ssml_font::kColourSet),
                ssml_font::kWeightSet | ssml_font::kColourSet);
      // The alpha is forced on before comparing, so that the test looks at the colour alone.
      EXPECT_EQ(font(35)->directColour | 0xFF000000u, white);
      // A palette index would hide the direct colour: the header's text would be drawn black.
      EXPECT_EQ(font(35)->colourIndex, SSheet_Icv_Direct);
      ASSERT_NE(fill(35), nullptr);
      EXPECT_EQ(fill(35)->pattern, 1u);
      EXPECT_EQ(fill(35)->background | 0xFF000000u, accent1);
      // In a solid fill the two colours are equal, so it does not matter which of them the drawing
      // code reads.
      EXPECT_EQ(fill(35)->foreground, fill(35)->background);
      EXPECT_EQ(border(35), nullptr);
      // Its whole table: DXF 78, font 1 (plain dark 1), line 11 (thin) on the outer edges and inside horizontal.
      ASSERT_NE(font(78), nullptr);
      // The weight is not marked as set, so the format for the whole table leaves the weight to
      // the cell or to the other elements of the style.
      EXPECT_EQ(font(78)->options & ssml_font::kWeightSet, 0);
      EXPECT_EQ(font(78)->directColour | 0xFF000000u, black);
      ASSERT_NE(border(78), nullptr);
      // The outer slots are 0 bottom, 1 top, 2 left and 3 right, as the formats checked below show
      // one by one.
      for (int e = 0; e < 4; e++) EXPECT_EQ(border(78)->outer.styles[e], 1u) << e;
      ASSERT_TRUE(border(78)->hasInner);
      EXPECT_EQ(border(78)->inner.styles[1], 1u);
      EXPECT_EQ(border(78)->inner.styles[2], Ssml_LineStyle_None);
      // Its total row: DXF 77, font 0 (bold), line 22 (double, accent 1) on top.
      EXPECT_EQ(font(77)->weight, ssml_font::kWeightBold);
      // 6 is the double line and slot 1 the top edge: the line that separates the totals from the
      // body.
      EXPECT_EQ(border(77)->outer.styles[1], 6u);
      EXPECT_EQ(border(77)->outer.colours[1] | 0xFF000000u, accent1);
      EXPECT_EQ(border(77)->outer.styles[0], Ssml_LineStyle_None);
      // The flag tells that the format has no say on inside lines at all, which is not the same as
      // asking for none.
      EXPECT_FALSE(border(77)->hasInner);
      // First and last column DXF 1 (font 0 alone); stripes DXF 76 (fill 11 alone).
      EXPECT_NE(font(1), nullptr);
      EXPECT_EQ(fill(1), nullptr);
      EXPECT_EQ(border(1), nullptr);
      EXPECT_EQ(font(76), nullptr);
      EXPECT_NE(fill(76), nullptr);
      // Light1: DXF 142 lines 13 at bottom and top; 141 bottom; 140 top; stripes DXF 22 fill 13 (light 1 darker).
      EXPECT_EQ(border(142)->outer.styles[0], 1u);
      EXPECT_EQ(border(142)->outer.styles[1], 1u);
      EXPECT_EQ(border(142)->outer.styles[2], Ssml_LineStyle_None);
      EXPECT_EQ(border(141)->outer.styles[0], 1u);
      EXPECT_EQ(border(141)->outer.styles[1], Ssml_LineStyle_None);
      EXPECT_EQ(border(140)->outer.styles[1], 1u);
      ASSERT_NE(fill(22), nullptr);
      // The check needs the theme: without it light 1 is black, and darkening black changes
      // nothing.
      if (theme) {
        EXPECT_NE(fill(22)->background | 0xFF000000u, white);  // darkened by its tint
      }
      // PivotStyleLight16: DXF 425 font 0, fill 11, line 11 at bottom; 237 lines 36 left and right.
      EXPECT_NE(font(425), nullptr);
      EXPECT_NE(fill(425), nullptr);
      EXPECT_EQ(border(425)->outer.styles[0], 1u);
      EXPECT_EQ(border(237)->outer.styles[2], 1u);
      EXPECT_EQ(border(237)->outer.styles[3], 1u);
      EXPECT_EQ(border(237)->outer.styles[0], Ssml_LineStyle_None);
      // The first rows: {-1, 0, -1}, {0, -1, -1}, {0, -1, 0}, {1, 1, 1}.
      EXPECT_TRUE(font(0) == nullptr && fill(0) != nullptr && border(0) == nullptr);
      EXPECT_TRUE(font(2) != nullptr && fill(2) == nullptr && border(2) != nullptr);
      EXPECT_TRUE(font(3) != nullptr && fill(3) != nullptr && border(3) != nullptr);
    }
  }
}

// The sheet has 6 rows and 4 columns and the table 5 by 3, so row 5 and column 3 lie outside and
// show whether anything spills over the edge.
TEST_F(XlsxTables, MediumTwoIsRegisteredAndBakedIn) {
  // Header, three body rows and a totals row over A1:C5, with a custom DXF in the styles part.
  std::string dxfs = "<dxfs count=\"1\"><dxf><font><i/></font></dxf></dxfs>";
  // _x000a_ is the escape for a line feed in a column name. It has to be decoded on the way in, as
  // the search for the shared string at the end expects.
  std::string t = table("A1:C5", {"a_x000a_b", "c", "d"}, "totalsRowCount=\"1\"",
                        "name=\"TableStyleMedium2\" showRowStripes=\"1\" showFirstColumn=\"1\"");
  ASSERT_EQ(importBytes(book(cells(6, 4), {t}, styles(dxfs))), 0);
  CompactTable *g = grid();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(registeredStyle(), "TableStyleMedium2");
  CompactTable_Workbook *wb = workbook();
  // The custom format sits in list 1 beside the built-in list 0. If both shared a list, the dxfIds
  // of the file would shift.
  EXPECT_EQ(ArrayListStruct_size(wb->dxfs[0]), Ssml_BuiltInDxfs);
  EXPECT_EQ(ArrayListStruct_size(wb->dxfs[1]), 1);
  // The header's fill is accent 1.
  CompactTable_CellAddress header{0, 1};
  CompactTable_FillInfo fill{};
  // The fill is asked of the table, not read from the cell: it is worked out from the registered
  // style when needed, whereas lines and fonts are written into the sheet.
  ASSERT_EQ(CompactTable_Tbl_getFill(g, &header, &fill), 1);
  EXPECT_EQ(fill.foreground | 0xFF000000u, rgb(0x4F, 0x81, 0xBD));
  // The whole table's thin lines: outer edges and inside horizontal, no inside vertical.
  const CompactTable_BorderLines &lines = *g->borderLines;
  EXPECT_EQ(styleAt(lines.rowLines[0], 1), 1);
  EXPECT_EQ(styleAt(lines.rowLines[2], 1), 1);
  EXPECT_EQ(styleAt(lines.columnLines[0], 2), 1);
  EXPECT_EQ(styleAt(lines.columnLines[3], 2), 1);
  EXPECT_EQ(styleAt(lines.columnLines[1], 2), CompactTable_LineStyle_Grid);
  // The totals row's double line on top, beyond the table nothing.
  EXPECT_EQ(styleAt(lines.rowLines[4], 1), CompactTable_LineStyle_Double);
  EXPECT_EQ(styleAt(lines.rowLines[4], 3), CompactTable_LineStyle_Grid);
  // Bold header and totals, first column bold too; body cells plain.
  EXPECT_TRUE(fontAt(0, 1).bold);
  // The header font brings light 1, white, along with bold: both properties of the same format
  // reach the cell.
  EXPECT_EQ(fontAt(0, 1).colour | 0xFF000000u, rgb(0xFF, 0xFF, 0xFF));
  EXPECT_TRUE(fontAt(4, 2).bold);
  // This depends on showFirstColumn="1" in the table. The style has a first-column element either
  // way, and the flag turns it on.
  EXPECT_TRUE(fontAt(2, 0).bold);
  EXPECT_FALSE(fontAt(2, 1).bold);
  EXPECT_FALSE(fontAt(2, 3).bold);
  // The column's name is a two-line shared string and the table is attached with its keys.
  bool found = false;
  // The text is searched for and not expected at a fixed number, as the test does not depend on
  // where the import adds it. The cell in the file held the number 0, so the text can come only
  // from the table part.
  for (uint32_t i = 0; i < CompactTable_SharedString_getNumber(wb); i++)
    found = found || qz_test::utf8(CompactTable_SharedString_getEntry(wb, static_cast<int32_t>(i))->text) == "a\nb";
  EXPECT_TRUE(found);
  // Attached objects are grouped by their destructor, so its address serves as the key for tables.
  CompactTable_AttachedGroup *group = CompactTable_getAttachedObjectList(g, Ssml_AttachedObj_Table_destructor);
  ASSERT_NE(group, nullptr);
  ASSERT_NE(group->first, nullptr);
  auto *data = static_cast<CompactTable_TableObjectData *>(CompactTable_attachedObjectData(group->first));
  EXPECT_EQ(qz_test::utf8(data->name), "T1");
  EXPECT_EQ(data->columnCount, 3u);
}

// The order of choice is: a custom style of that name with elements, then a built-in style of that
// name, then the default table style, then none. The cases go through these steps one at a time.
TEST_F(XlsxTables, StyleChoice) {
  std::string customBold = "<dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs>";
  struct Case {
    const char *name;
    std::string styleName;
    std::string dxfs;
    std::string tableStyles;
    std::string registered;
    // Whether DXF list 0 has to exist. It is built on demand, so workbooks whose tables use custom
    // styles or none do not carry it.
    bool builtInList;
  } cases[] = {
      {"built-in", "TableStyleLight1", "", "", "TableStyleLight1", true},
      {"custom", "Mine", customBold,
       "<tableStyles count=\"1\"><tableStyle name=\"Mine\" count=\"1\"><tableStyleElement type=\"headerRow\" "
       "dxfId=\"0\"/></tableStyle></tableStyles>",
       "Mine", false},
      {"custom without elements falls to the built-in", "TableStyleMedium2", customBold,
       "<tableStyles count=\"1\"><tableStyle name=\"TableStyleMedium2\" count=\"0\"/></tableStyles>",
       "TableStyleMedium2", true},
      {"unknown name, default style", "TableStyleLight22", "",
       "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\"/>", "TableStyleMedium9", true},
      {"unknown name, unknown default", "TableStyleDark12", "",
       "<tableStyles count=\"0\" defaultTableStyle=\"Nothing\"/>", "", false},
      {"unknown name, no default", "TableStyleDark12", "", "", "", false},
  };
  for (const Case &c : cases) {
    newDocument();
    // The set-up runs once for the test and not once per case, so the fonts of the previous
    // document have to be dropped here.
    g_fonts.clear();
    std::string t = table("A1:B3", {"x", "y"}, "", "name=\"" + c.styleName + "\"");
    ASSERT_EQ(importBytes(book(cells(3, 2), {t}, styles(c.dxfs, c.tableStyles))), 0) << c.name;
    EXPECT_EQ(registeredStyle(), c.registered) << c.name;
    EXPECT_EQ(workbook()->dxfs[0] != nullptr, c.builtInList) << c.name;
    // Every style here makes the header bold; unstyled tables leave it.
    EXPECT_EQ(fontAt(0, 0).bold, !c.registered.empty()) << c.name;
    // Styled or not, the table is attached.
    EXPECT_NE(CompactTable_getAttachedObjectList(grid(), Ssml_AttachedObj_Table_destructor), nullptr) << c.name;
  }
}

TEST_F(XlsxTables, TwoBuiltInStylesShareOneList) {
  std::string a = table("A1:B3", {"x", "y"}, "", "name=\"TableStyleMedium2\"");
  std::string b = table("D1:E3", {"x", "y"}, "", "name=\"TableStyleLight9\"");
  ASSERT_EQ(importBytes(book(cells(3, 6), {a, b}, styles())), 0);
  // The second built-in style finds list 0 already there. Appending the formats again would double
  // the size.
  EXPECT_EQ(ArrayListStruct_size(workbook()->dxfs[0]), Ssml_BuiltInDxfs);
  EXPECT_EQ(ArrayListStruct_size(grid()->tableList->tables), 2);
  // Each table gets a record and each different style an entry, so sharing the formats does not
  // merge the two styles.
  EXPECT_EQ(ArrayListStruct_size(grid()->tableList->styles), 2);
}

// Custom styles whose stripe formats draw a thick bottom line make the stripes' rows visible in the lines.
TEST_F(XlsxTables, RowStripes) {
  std::string dxfs = "<dxfs count=\"1\"><dxf><border><bottom style=\"thick\"/></border></dxf></dxfs>";
  std::string stripes = "<tableStyles count=\"1\"><tableStyle name=\"S\" count=\"1\"><tableStyleElement "
                        "type=\"firstRowStripe\" dxfId=\"0\"/></tableStyle></tableStyles>";
  struct Case {
    const char *name;
    std::string attributes;
    std::vector<int> thickBelow;  // rows whose bottom line is thick
    std::vector<int> plainBelow;
  } cases[] = {
      // Header row 0, body 1 to 4, totals row 5: stripes start on rows 1 and 3, never on the totals row.
      {"totals row", "totalsRowCount=\"1\"", {1, 3}, {0, 2, 4, 5}},
      // No header: the stripes start on the first row.
      {"no header row", "headerRowCount=\"0\"", {0, 2, 4}, {1, 3, 5}},
      {"header row", "", {1, 3, 5}, {0, 2, 4}},
  };
  for (const Case &c : cases) {
    newDocument();
    std::string t = table("A1:B6", {"x", "y"}, c.attributes, "name=\"S\" showRowStripes=\"1\"");
    ASSERT_EQ(importBytes(book(cells(7, 3), {t}, styles(dxfs, stripes))), 0) << c.name;
    const CompactTable_BorderLines &lines = *grid()->borderLines;
    for (int r : c.thickBelow) EXPECT_EQ(styleAt(lines.rowLines[r + 1], 1), CompactTable_LineStyle_Thick) << c.name << r;
    // The other rows are only required not to be thick, since what else runs there is no concern
    // of the stripes.
    for (int r : c.plainBelow) EXPECT_NE(styleAt(lines.rowLines[r + 1], 1), CompactTable_LineStyle_Thick) << c.name << r;
  }
}

TEST_F(XlsxTables, ACellsOwnBorderSurvivesTheInsideLine) {
  std::string dxfs = "<dxfs count=\"1\"><dxf><border><vertical style=\"thin\"/></border></dxf></dxfs>";
  std::string whole = "<tableStyles count=\"1\"><tableStyle name=\"S\" count=\"1\"><tableStyleElement "
                      "type=\"wholeTable\" dxfId=\"0\"/></tableStyle></tableStyles>";
  std::string t = table("A1:C3", {"x", "y", "z"}, "", "name=\"S\"");
  // B2 has a thick right border of its own.
  ASSERT_EQ(importBytes(book(cells(3, 3, {{{1, 1}, 1}}), {t}, styles(dxfs, whole))), 0);
  const CompactTable_BorderLines &lines = *grid()->borderLines;
  EXPECT_EQ(styleAt(lines.columnLines[2], 1), CompactTable_LineStyle_Thick);
  EXPECT_EQ(styleAt(lines.columnLines[2], 0), CompactTable_LineStyle_Thin);
  EXPECT_EQ(styleAt(lines.columnLines[1], 1), CompactTable_LineStyle_Thin);
  // No outer line was asked for.
  EXPECT_EQ(styleAt(lines.columnLines[0], 1), CompactTable_LineStyle_Grid);
}

// The formats merge property by property. Where both name the same one, here the colour, the
// header row wins over the first column; where just one of them speaks, its value stands.
TEST_F(XlsxTables, FontsOfSeveralElementsCombine) {
  // headerRow: bold and red; firstColumn: italic and blue. The header's first cell ends bold, italic and red.
  std::string dxfs = "<dxfs count=\"2\"><dxf><font><b/><color rgb=\"FFFF0000\"/></font></dxf>"
                     "<dxf><font><i/><color rgb=\"FF0000FF\"/></font></dxf></dxfs>";
  std::string style = "<tableStyles count=\"1\"><tableStyle name=\"S\" count=\"2\">"
                      "<tableStyleElement type=\"headerRow\" dxfId=\"0\"/>"
                      "<tableStyleElement type=\"firstColumn\" dxfId=\"1\"/></tableStyle></tableStyles>";
  std::string t = table("A1:B3", {"x", "y"}, "", "name=\"S\" showFirstColumn=\"1\"");
  ASSERT_EQ(importBytes(book(cells(3, 2), {t}, styles(dxfs, style))), 0);
  EXPECT_TRUE(fontAt(0, 0).bold);
  EXPECT_TRUE(fontAt(0, 0).italic);
  EXPECT_EQ(fontAt(0, 0).colour, rgb(0xFF, 0, 0));
  EXPECT_TRUE(fontAt(0, 1).bold);
  EXPECT_FALSE(fontAt(0, 1).italic);
  // Below the header the first column is on its own: italic and blue, with nothing left of the
  // header's bold.
  EXPECT_FALSE(fontAt(1, 0).bold);
  EXPECT_TRUE(fontAt(1, 0).italic);
  EXPECT_EQ(fontAt(1, 0).colour, rgb(0, 0, 0xFF));
  EXPECT_FALSE(fontAt(1, 1).bold || fontAt(1, 1).italic);
}

TEST_F(XlsxTables, MissingExplicitFormats) {
  // The part has a single format, so 0 is the one valid index and 1 is already past the end.
  std::string one = "<dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs>";
  struct Case {
    const char *name;
    std::string attributes;
    // A format that the table part names itself must exist, and if it does not the import fails.
    // The totals row format is looked up only if there is a totals row, so a bad index there does
    // no harm without one.
    long expected;
  } cases[] = {
      {"header format missing", "headerRowDxfId=\"5\"", ssml_table::kErrMissingDxf},
      {"table border format missing", "tableBorderDxfId=\"1\"", ssml_table::kErrMissingDxf},
      {"totals format missing but no totals row", "totalsRowDxfId=\"7\"", 0},
      {"header format present", "headerRowDxfId=\"0\"", 0},
  };
  for (const Case &c : cases) {
    newDocument();
    std::string t = table("A1:B3", {"x", "y"}, c.attributes, "name=\"TableStyleMedium2\"");
    EXPECT_EQ(importBytes(book(cells(3, 2), {t}, styles(one))), c.expected) << c.name;
  }
}

TEST_F(XlsxTables, RangesAndBrokenParts) {
  // The sheet has values in A1:B3 only, so the first three ranges reach past them or miss them
  // entirely. They must import without an error; only a reference that is missing or unreadable is
  // one.
  struct Case {
    const char *name;
    std::string part;
    long expected;
  } cases[] = {
      {"ref past the sheet is clamped", table("A1:B100000", {"x", "y"}, "", "name=\"TableStyleMedium2\""), 0},
      {"ref far past the values", table("A200:B210", {"x", "y"}, "", "name=\"TableStyleMedium2\""), 0},
      {"single cell", table("C2", {"x"}, "totalsRowCount=\"1\"", "name=\"TableStyleLight9\" showRowStripes=\"1\""), 0},
      {"no ref", std::string("<table ") + kMainNs + " id=\"1\" name=\"T\"><tableStyleInfo name=\"TableStyleMedium2\"/></table>",
       Ssml_Err_BadReference},
      {"bad ref", table("??", {"x"}, "", "name=\"TableStyleMedium2\""), Ssml_Err_BadReference},
      {"more columns than counted", std::string("<table ") + kMainNs +
           " ref=\"A1:B2\"><tableColumns count=\"1\"><tableColumn id=\"1\" name=\"a\"/><tableColumn id=\"2\" "
           "name=\"b\"/></tableColumns></table>",
       0},
      {"a huge column count", std::string("<table ") + kMainNs +
           " ref=\"A1:B2\"><tableColumns count=\"2000000000\"><tableColumn id=\"1\" name=\"a\"/></tableColumns></table>",
       0},
      {"not XML", "<table", 0x7606},
  };
  for (const Case &c : cases) {
    newDocument();
    long err = importBytes(book(cells(3, 2), {c.part}, styles()));
    // For the text that is not XML the value in the table is just a marker: any error will do,
    // since the exact code depends on where the parser gives up.
    if (c.expected == 0x7606)
      EXPECT_NE(err, 0) << c.name;
    else
      EXPECT_EQ(err, c.expected) << c.name;
  }
}

}  // namespace

namespace {

// A colour that a cell brings along beats the style, but black counts as no choice: the cell with
// the explicit black font turns blue like the one without a colour.
TEST_F(XlsxTables, ExplicitFontColoursOfCellsStay) {
  // Fonts: 0 plain, 1 red, 2 black; XFs 2 and 3 apply fonts 1 and 2. The style's whole table is blue.
  std::string stylesXml =
      "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><color rgb=\"FFFF0000\"/><sz val=\"11\"/>"
      "<name val=\"Calibri\"/></font><font><color rgb=\"FF000000\"/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border/></borders>"
      "<cellXfs count=\"4\"><xf/><xf/><xf fontId=\"1\" applyFont=\"1\"/><xf fontId=\"2\" applyFont=\"1\"/></cellXfs>"
      "<dxfs count=\"1\"><dxf><font><color rgb=\"FF0000FF\"/></font></dxf></dxfs>"
      "<tableStyles count=\"1\"><tableStyle name=\"S\" count=\"1\"><tableStyleElement type=\"wholeTable\" "
      "dxfId=\"0\"/></tableStyle></tableStyles>";
  std::string t = table("A1:C3", {"x", "y", "z"}, "", "name=\"S\"");
  // A2 uses XF 2 with the red font and B2 uses XF 3 with the black one. C2 is not listed, keeps XF
  // 0 and serves as the comparison.
  ASSERT_EQ(importBytes(book(cells(3, 3, {{{1, 0}, 2}, {{1, 1}, 3}}), {t}, stylesXml)), 0);
  EXPECT_EQ(fontAt(1, 0).colour, rgb(0xFF, 0, 0));
  EXPECT_EQ(fontAt(1, 1).colour, rgb(0, 0, 0xFF));
  EXPECT_EQ(fontAt(1, 2).colour, rgb(0, 0, 0xFF));
}

// An edge that is named but has no line style does not mean "leave it alone": it puts the sheet's
// default line there, which depends on whether the sheet shows its grid lines.
TEST_F(XlsxTables, ExplicitFormatsWithoutALinePutTheDefaultLine) {
  // The header's border format names its bottom edge without a line; the style itself draws none.
  std::string dxfs = "<dxfs count=\"2\"><dxf><border><bottom/></border></dxf><dxf><font><b/></font></dxf></dxfs>";
  std::string style = "<tableStyles count=\"1\"><tableStyle name=\"S\" count=\"1\"><tableStyleElement "
                      "type=\"headerRow\" dxfId=\"1\"/></tableStyle></tableStyles>";
  for (bool grid : {true, false}) {
    newDocument();
    std::string t = table("A1:B3", {"x", "y"}, "headerRowBorderDxfId=\"0\"", "name=\"S\"");
    // The view goes before the cells, because sheetViews precedes sheetData in a worksheet.
    // Without a view the grid lines are shown.
    std::string view = grid ? "" : "<sheetViews><sheetView showGridLines=\"0\" workbookViewId=\"0\"/></sheetViews>";
    ASSERT_EQ(importBytes(book(view + cells(3, 2), {t}, styles(dxfs, style))), 0) << grid;
    // The loop variable hides the method of the same name, so the call needs this->.
    const CompactTable_BorderLines &lines = *this->grid()->borderLines;
    EXPECT_EQ(styleAt(lines.rowLines[1], 0), grid ? CompactTable_LineStyle_Grid : CompactTable_LineStyle_None) << grid;
  }
}

}  // namespace
