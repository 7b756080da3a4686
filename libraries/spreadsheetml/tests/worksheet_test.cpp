// The worksheet reader: what each sheet's main pass leaves in the context (cells, rows, columns, merges,
// formulas, views, margins, headers, footers, hyperlinks and panes), taken when the sheet would be built.
#include "ssml_fixture.h"

#include "spreadsheetml/drawing.h"

#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "edr/stylerule.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "spreadsheetml/worksheet.h"
#include "ssheet/formula.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ssml_test::kMainNs;
using ssml_test::kRelNs;
using ssml_test::rels;
using ssml_test::workbook;
using ssml_test::xlsx;
using ssml_test::package;
using ssml_test::sheetXml;

// A cell copied out of the context. The import has ended by the time a test looks at it, so
// nothing in here may point into the reader's memory. fonts has one entry per text piece, which
// makes more than one entry the sign of rich text.
struct CellSnap {
  uint32_t row, column;
  // xf is the cell's index into the cellXfs; rule is the style rule chosen from it and, for
  // general alignment, from the kind of value, so cells of one xf can differ in rule.
  uint16_t xf, rule;
  uint32_t type, kind;
  std::string text;  // every piece's text joined
  std::vector<uint16_t> fonts;
  int32_t sharedString;
};
// length decides how printed was made: CompactTable_FormulaLength_Text means the formula's own
// text was kept, and any other length of 1 or less leaves printed empty.
struct FormulaSnap {
  uint32_t row, column;
  int32_t kind;
  uint16_t length;
  std::string printed;  // the printed bytecode, or the kept text
};
// What the tests ask about a sheet, gathered in one go by snapshot. Fields whose source is null in
// the context keep the zeros and empty strings they start with.
struct SheetSnap {
  std::string name;
  std::vector<CellSnap> cells;
  std::vector<Ssml_RowInfo> rows;
  std::vector<Ssml_ColInfo> columns;
  std::vector<CompactTable_MergeArea> merges;
  uint32_t mergeCapacity = 0;
  std::vector<FormulaSnap> formulas;
  uint32_t rowLimit = 0;
  // The sheet and its properties hold view flags with bits of their own: grid lines are 0x04 here
  // and ssml_view::kShowGridLines in propertyViewFlags.
  uint8_t viewFlags = 0;
  uint8_t propertyViewFlags = 0;
  uint32_t sheetFlags = 0;
  double margins[6] = {};
  double propertyMargins[6] = {};
  std::string header, footer, oddHeader, evenHeader, firstFooter;
  std::vector<std::string> hyperlinks;  // "ref-first location"
  std::vector<std::string> panes;       // "state row,column"
  std::vector<std::string> targets;     // of the hyperlinks at the sheet's end
  uint32_t sheetProtected = 0;
  int32_t rowCount = 0, columnCount = 0, defaultRowHeight = 0, defaultColumnWidth = 0, characterWidth = 0;
  uint32_t lastRow = 0;
  uint32_t cellCapacity = 0;
  std::vector<int32_t> contentExtents;  // of the size block's row entries, up to its row count
};

// The hooks get a context and no test object, so results travel through this global. SetUp clears
// it; a test that reads several packages clears it in between to have the newest package's first
// sheet at index 0.
std::vector<SheetSnap> g_sheets;
// The row count the replaced drawingSize hook reports; a test sets it before the import and puts
// it back to 0 for a later one.
uint32_t g_drawingRows = 0;

std::string text8(const char *s) { return s != nullptr ? s : ""; }

// Takes the place of the hook that builds the sheet, so it runs when the main pass is complete and
// the context's lists are still filled. It appends, which keeps g_sheets in the order in which the
// sheets come up; returning 0 lets the import go on.
long snapshot(Ssml_Translate_Context *ctx) {
  SheetSnap s;
  s.name = qz_test::utf8(ctx->sheet->name);
  for (uint32_t i = 0; i < ctx->cells.count; i++) {
    const CompactTable_CellData &c = ctx->cells.cells[i];
    // kinds runs parallel to cells, so the same index serves both.
    CellSnap cell{static_cast<uint32_t>(c.address.row), static_cast<uint32_t>(c.address.column), c.xfIndex, c.rule, c.type,
                  ctx->cells.kinds[i], "", {}, c.sharedString};
    // The head of the chain is the cell itself: a plain cell gives one font, and a rich text one
    // per piece in reading order.
    for (const CompactTable_CellData *p = &c; p != nullptr; p = p->next) {
      if (p->text != nullptr) cell.text += qz_test::utf8(p->text);
      cell.fonts.push_back(p->font);
    }
    s.cells.push_back(cell);
  }
  for (int32_t i = 0; i < ctx->sheet->rowCount; i++) s.rows.push_back(*ctx->sheet->rows[i]);
  for (uint16_t i = 0; i < ctx->sheet->columnCount; i++) s.columns.push_back(*ctx->sheet->columns[i]);
  for (uint32_t i = 0; i < ctx->mergeCount; i++) s.merges.push_back(ctx->merges[i]);
  s.mergeCapacity = ctx->mergeCapacity;
  // The list pointer can be null, hence the test before its size is asked.
  for (int32_t i = 0; ctx->formulas != nullptr && i < ArrayListPtr_size(ctx->formulas); i++) {
    void *item = nullptr;
    ArrayListPtr_get(ctx->formulas, i, &item);
    auto *f = static_cast<CompactTable_CellFormula *>(item);
    FormulaSnap snap{static_cast<uint32_t>(f->address.row), static_cast<uint32_t>(f->address.column), f->kind, f->length, ""};
    // length tells which member of buffer is in use, so the marker for kept text has to be tested
    // before anything is treated as bytecode.
    if (f->length == CompactTable_FormulaLength_Text) {
      snap.printed = text8(f->buffer.text);
    } else if (f->length > 1) {
      char *printed = nullptr;
      // 16383 and 1048575 are the last column and row of the grid. If printing fails, the
      // snapshot's text stays empty and a comparison in the test shows it.
      if (SSheet_printFormula(ctx->workbook, f->buffer.bytecode, f->length, f->allocated, 16383, 1048575, 0, &printed,
                              ctx->engine) == 0)
        snap.printed = text8(printed);
      // The printed text is the caller's to free; text8 has copied it by now.
      Pal_Mem_free(printed);
    }
    s.formulas.push_back(snap);
  }
  s.rowLimit = ctx->rowLimit;
  s.viewFlags = ctx->sheet->viewFlags;
  s.sheetFlags = ctx->sheetFlags;
  std::copy(ctx->sheet->margins, ctx->sheet->margins + 6, s.margins);
  auto *properties = static_cast<Ssml_SheetProperties *>(ctx->sheet->properties.data);
  if (properties != nullptr) {
    s.propertyViewFlags = properties->viewFlags;
    std::copy(properties->margins, properties->margins + 6, s.propertyMargins);
    s.oddHeader = text8(properties->oddHeader);
    s.evenHeader = text8(properties->evenHeader);
    s.firstFooter = text8(properties->firstFooter);
  }
  if (ctx->sheet->headerText != nullptr) s.header = qz_test::utf8(ctx->sheet->headerText);
  if (ctx->sheet->footerText != nullptr) s.footer = qz_test::utf8(ctx->sheet->footerText);
  // Targets come from the relationships after this point, so for a link without a location the
  // text ends after the blank, as in "4,4 ". The sheetEnd hook collects the targets later.
  for (Ssml_PendingObject *o = ctx->hyperlinks.head; o != nullptr; o = o->next) {
    auto *link = static_cast<Ssml_HyperlinkData *>(o->data);
    s.hyperlinks.push_back(std::to_string(o->first.row) + "," + std::to_string(o->first.column) + " " +
                           text8(link->location) + text8(link->target));
  }
  for (Ssml_PendingObject *o = ctx->panes.head; o != nullptr; o = o->next) {
    auto *pane = static_cast<Ssml_PaneData *>(o->data);
    // Row and column print as unsigned, so a missing split shows as 4294967295, which is -1 in 32
    // bits.
    s.panes.push_back(std::to_string(pane->state) + " " + std::to_string(o->first.row) + "," +
                      std::to_string(o->first.column));
  }
  s.sheetProtected = ctx->sheetProtected;
  auto *size = static_cast<Ssml_SheetSize *>(ctx->size);
  if (size != nullptr) {
    s.rowCount = size->rowCount;
    s.columnCount = size->columnCount;
    s.defaultRowHeight = size->defaultRowHeight;
    s.defaultColumnWidth = size->defaultColumnWidth;
    s.characterWidth = size->characterWidth;
    // Stops at the smaller of count and capacity, so it does not read behind the row entries that
    // were allocated.
    for (int32_t r = 0; r < size->rowCount && r < size->rowCapacity; r++)
      s.contentExtents.push_back(size->rows[r].contentExtent);
  }
  s.lastRow = ctx->sheet->lastRow;
  s.cellCapacity = ctx->cells.capacity;
  g_sheets.push_back(s);
  return 0;
}

// The cellXfs of the styles part: count xf records, the one at index fmt49 with number format 49.
std::string styles(int count, int fmt49 = -1, int filled = -1) {
  std::string xfs;
  // The default -1 equals no index, so an unset fmt49 or filled changes no record. Should both
  // name one index, fmt49 wins.
  for (int i = 0; i < count; i++)
    xfs += i == fmt49 ? "<xf numFmtId=\"49\" applyNumberFormat=\"1\"/>"
           : i == filled ? "<xf fillId=\"2\"/>"
                         : "<xf/>";
  // The filled record points at fillId 2, the third fill in this list, so its cells have a visible
  // style even when they hold no value. The default column width test depends on the 11-point
  // Calibri.
  return "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
         "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
         "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill></fills>"
         "<cellXfs count=\"" + std::to_string(count) + "\">" + xfs + "</cellXfs>";
}

class Worksheet : public ssml_test::SsmlTest {
 protected:
  // The base set-up comes first, then the globals are cleared and the hooks installed, so an
  // import in a test does not run with results or hooks left from the test before.
  void SetUp() override {
    SsmlTest::SetUp();
    g_sheets.clear();
    g_drawingRows = 0;
    Ssml_Hooks hooks{};
    // Starting from the built-in hooks keeps the ones not replaced below at work; just three are
    // exchanged.
    Ssml_getBuiltInHooks(&hooks);
    hooks.createWorksheet = snapshot;
    // Reports 3 and g_drawingRows without looking at the drawing part, so a test can ask for a
    // number of rows while its drawing is an empty element.
    hooks.drawingSize = [](Ssml_Translate_Context *ctx, Ssml_PartSource *, const char16_t *, Ssml_Parser_TablesBlock *,
                           Drml_Parser_Tables *) { return Ssml_Worksheet_updateSheetSize(ctx, 3, g_drawingRows); };
    // The sheet's pending lists are the grid's to take; here they are looked at and dropped at its end.
    hooks.sheetEnd = [](Ssml_Translate_Context *ctx) {
      // By now the sheet's snapshot is the last in g_sheets and the relationships have filled in
      // the targets. They have to be copied before the list is destroyed below. If no snapshot was
      // taken there is nowhere to put them, and the loop does not run.
      for (Ssml_PendingObject *o = ctx->hyperlinks.head; o != nullptr && !g_sheets.empty(); o = o->next)
        g_sheets.back().targets.push_back(text8(static_cast<Ssml_HyperlinkData *>(o->data)->target));
      Ssml_AttachedObj_destroyList(&ctx->hyperlinks);
      Ssml_AttachedObj_destroyList(&ctx->panes);
      // What the sheet's drawing and legacy drawing readers kept goes as the built-in end lets it go.
      Ssml_SsDrawing_sheetEnd(ctx);
    };
    Ssml_installHooks(&hooks);
  }
  // Imports the package; the first sheet's snapshot.
  const SheetSnap &read(const std::string &bytes, long expected = 0) {
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which a function
    // with a result cannot do.
    EXPECT_EQ(importBytes(bytes), expected);
    static SheetSnap none;
    // The reference points into g_sheets, so it holds until the next clear or import; with no
    // snapshot at all the empty static one is returned. Index 0 is the oldest sheet, so without a
    // clear in between a second read hands back the first package's sheet.
    return g_sheets.empty() ? none : g_sheets[0];
  }
  const SheetSnap &readSheet(const std::string &inside, int xfs = 1, const std::string &strings = "") {
    return read(package({sheetXml(inside)}, styles(xfs), strings));
  }
  // Null if no cell is stored at the position. The pointer goes into s and lasts as long as its
  // cell list does.
  static const CellSnap *cellAt(const SheetSnap &s, uint32_t row, uint32_t column) {
    for (const CellSnap &c : s.cells)
      if (c.row == row && c.column == column) return &c;
    return nullptr;
  }
};

TEST_F(Worksheet, CellPositionsCountOnWithoutR) {
  // Row 3 has B3 and then a cell without r, the next row and its cell have no r at all, and row 9
  // has its two cells in reverse. Sorted by row and column that is B3, C3, A4, B9, D9, which are
  // the indices used below.
  const SheetSnap &s = readSheet(
      "<sheetData><row r=\"3\"><c r=\"B3\"><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>"
      "<row r=\"9\"><c r=\"D9\"/><c r=\"B9\"><v>4</v></c></row></sheetData>");
  ASSERT_EQ(s.cells.size(), 5u);
  // C3 follows B3; the row without r is row 4 and starts again at column A.
  ASSERT_NE(cellAt(s, 2, 2), nullptr);
  EXPECT_EQ(cellAt(s, 2, 2)->text, "2");
  ASSERT_NE(cellAt(s, 3, 0), nullptr);
  EXPECT_EQ(cellAt(s, 3, 0)->text, "3");
  // Cells stay sorted whatever the file's order; a cell without a value has no value.
  EXPECT_EQ(s.cells[3].column, 1u);
  EXPECT_EQ(s.cells[4].column, 3u);
  EXPECT_EQ(s.cells[4].type, CompactTable_CellType_Empty);
  // The size covers the valueless D9 too: row 9 gives 9 rows and column D gives 4 columns, though
  // no value lies to the right of column C.
  EXPECT_EQ(s.rowCount, 9);
  EXPECT_EQ(s.columnCount, 4);
}

// The cell list is sized from the first pass's count of c elements, and the row entries grow by doubling: the
// cells still come out sorted and whole, and each row's value extent is its own (rows without values 0).
TEST_F(Worksheet, CellListsSizedFromTheFirstPassHoldEveryCellInOrder) {
  struct Case {
    const char *name;
    int rows, columns;
    bool reversed;   // each row's cells written right to left
    int emptyEvery;  // every so many rows has no cells (0: none)
    int trailing;    // styled empty rows after the values, which the row limit drops
  };
  const Case cases[] = {
      {"one cell", 1, 1, false, 0, 0},
      {"past the first row entries", 31, 2, false, 0, 0},
      {"many rows, some without cells", 700, 3, false, 7, 0},
      {"cells out of order", 90, 4, true, 0, 0},
      {"styled empty rows after the values", 40, 1, false, 0, 500},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // read returns the first snapshot, so the one from the previous case has to go.
    g_sheets.clear();
    std::string rows;
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> expected;
    std::vector<int32_t> extents;
    int written = 0;
    for (int r = 0; r < c.rows; r++) {
      int32_t extent = 0;
      rows += "<row r=\"" + std::to_string(r + 1) + "\">";
      // With emptyEvery 7 the rows 0, 7, 14 and so on have no cells; of 700 rows that leaves 100
      // empty, with an extent of 0.
      if (c.emptyEvery == 0 || r % c.emptyEvery != 0) {
        for (int k = 0; k < c.columns; k++) {
          // With four columns a reversed row is written D, C, B, A, which the reader has to put
          // back in order.
          int col = c.reversed ? c.columns - 1 - k : k;
          // Row and column can be read back from the value (row 12, column 3 gives 1203), so a
          // misplaced cell shows in the comparison.
          std::string value = std::to_string(r * 100 + col);
          // One letter is enough for the column as long as a case has at most 26.
          rows += "<c r=\"" + std::string(1, static_cast<char>('A' + col)) + std::to_string(r + 1) + "\"><v>" + value +
                  "</v></c>";
          expected.emplace_back(r, col, value);
          written++;
        }
        extent = c.columns;
      }
      rows += "</row>";
      extents.push_back(extent);
    }
    // These cells have a style and no value. They count as written, which is what the capacity is
    // compared with below, but not as expected values.
    for (int r = c.rows; r < c.rows + c.trailing; r++) {
      rows += "<row r=\"" + std::to_string(r + 1) + "\"><c r=\"A" + std::to_string(r + 1) + "\" s=\"1\"/></row>";
      written++;
    }
    // Reversed rows put the tuples in out of order, while the reader's list is sorted.
    std::sort(expected.begin(), expected.end());
    const SheetSnap &s = read(package({sheetXml("<sheetData>" + rows + "</sheetData>")}, styles(2, -1, 1)));
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> got;
    for (const CellSnap &cell : s.cells) {
      if (cell.type == CompactTable_CellType_Empty) continue;
      got.emplace_back(cell.row, cell.column, cell.text);
    }
    EXPECT_EQ(got, expected);
    // The order must be strictly ascending, so a position stored twice fails as well as a wrong
    // order.
    for (size_t i = 1; i < s.cells.size(); i++)
      ASSERT_TRUE(s.cells[i - 1].row < s.cells[i].row ||
                  (s.cells[i - 1].row == s.cells[i].row && s.cells[i - 1].column < s.cells[i].column))
          << "at cell " << i;
    // Cells the row limit drops get no room.
    if (c.trailing == 0)
      EXPECT_EQ(s.cellCapacity, static_cast<uint32_t>(written));
    else
      EXPECT_LT(s.cellCapacity, static_cast<uint32_t>(written));
    // Guards the iterator range below, which would otherwise run past the end.
    ASSERT_GE(s.contentExtents.size(), extents.size());
    EXPECT_EQ(
        std::vector<int32_t>(s.contentExtents.begin(), s.contentExtents.begin() + static_cast<long>(extents.size())),
        extents);
    // Any rows counted past the valued ones, such as the styled empty ones, have to report 0.
    for (size_t r = extents.size(); r < s.contentExtents.size(); r++) ASSERT_EQ(s.contentExtents[r], 0) << "row " << r;
  }
}

TEST_F(Worksheet, XfPastTheCountIsXfZero) {
  // Twenty records make 19 the last valid index. 999 falls back to XF 0 without a change to the
  // cell's value or type, and 19 stays.
  const SheetSnap &s = readSheet("<sheetData><row r=\"1\"><c r=\"A1\" s=\"999\" t=\"s\"><v>0</v></c>"
                                 "<c r=\"B1\" s=\"19\"><v>5</v></c></row></sheetData>",
                                 20, "<si><t>x</t></si>");
  ASSERT_EQ(s.cells.size(), 2u);
  EXPECT_EQ(s.cells[0].xf, 0);
  EXPECT_EQ(s.cells[0].text, "x");
  EXPECT_EQ(s.cells[0].type, CompactTable_CellType_SharedString);
  EXPECT_EQ(s.cells[0].sharedString, 0);
  EXPECT_EQ(s.cells[1].xf, 19);
}

TEST_F(Worksheet, GeneralCellsAlignByTheirValueKind) {
  // XF 1 is general, XF 2 has the text format.
  const SheetSnap &s = read(package({sheetXml(
                                "<sheetData><row r=\"1\"><c s=\"1\" t=\"b\"><v>1</v></c><c s=\"1\"><v>2</v></c>"
                                "<c s=\"1\" t=\"e\"><v>#N/A</v></c><c s=\"1\" t=\"str\"><v>t</v></c>"
                                "<c s=\"2\" t=\"b\"><v>0</v></c><c s=\"2\"><v>3</v></c><c s=\"1\" t=\"n\"><v>4</v></c>"
                                "</row></sheetData>")},
                            styles(3, 2)));
  // In order: boolean, untyped number, error and string in XF 1, boolean and untyped number in XF
  // 2, and a number with t="n" in XF 1.
  ASSERT_EQ(s.cells.size(), 7u);
  // Booleans and errors share the centred rule, numbers another (right); text keeps its XF's rule.
  EXPECT_NE(s.cells[0].rule, 1);
  EXPECT_EQ(s.cells[0].rule, s.cells[2].rule);
  EXPECT_NE(s.cells[1].rule, s.cells[0].rule);
  // A number aligns the same whether t is left out or is n, although the kind of the untyped one
  // is recorded as kNumberUntyped.
  EXPECT_EQ(s.cells[1].rule, s.cells[6].rule);
  EXPECT_EQ(s.cells[3].rule, 1);
  // The text format aligns left whatever the kind (general text is left already: XF 2's own rule is equal).
  EXPECT_EQ(s.cells[4].rule, s.cells[5].rule);
  EXPECT_EQ(s.cells[0].kind, static_cast<uint32_t>(ssml_kind::kBoolean));
  EXPECT_EQ(s.cells[1].kind, static_cast<uint32_t>(ssml_kind::kNumberUntyped));
}

// Each distinct XF gets a rule of its own and cells of one XF share it, among as many XFs as a large
// workbook has (the equal rule is found by its digest; the crafted documents' bench keeps the time).
TEST_F(Worksheet, ManyDistinctXfsEachHaveOneRule) {
  constexpr int kXfs = 5000;
  std::string fonts, xfs, rows;
  // Font i has size 6 + i % 100 and the name F followed by i / 100, so 100 sizes times 50 names
  // make 5000 different pairs: font 4999 is size 105 in F49. The records agree in everything else,
  // so the font alone tells them apart.
  for (int i = 0; i < kXfs; i++) {
    fonts += "<font><sz val=\"" + std::to_string(6 + i % 100) + "\"/><name val=\"F" + std::to_string(i / 100) +
             "\"/></font>";
    xfs += "<xf fontId=\"" + std::to_string(i) + "\" borderId=\"1\" applyFont=\"1\" applyBorder=\"1\" "
           "applyAlignment=\"1\"><alignment vertical=\"top\" wrapText=\"1\" indent=\"1\"/></xf>";
  }
  // Row r holds XFs 2r and 2r + 1, each twice as a string (its XF's own rule); every fourth row XF 2r once
  // more as a number.
  for (int r = 0; r < kXfs / 2; r++) {
    // Row index 4, for example, has the styles 8, 9, 8, 9 and, since 4 is divisible by 4, a fifth
    // cell with style 8 as a number.
    std::string a = std::to_string(2 * r), b = std::to_string(2 * r + 1);
    rows += "<row r=\"" + std::to_string(r + 1) + "\"><c s=\"" + a + "\" t=\"str\"><v>x</v></c><c s=\"" + b +
            "\" t=\"str\"><v>y</v></c><c s=\"" + a + "\" t=\"str\"><v>z</v></c><c s=\"" + b +
            "\" t=\"str\"><v>w</v></c>" + (r % 4 == 0 ? "<c s=\"" + a + "\"><v>1</v></c>" : "") + "</row>";
  }
  const std::string stylesXml = "<fonts count=\"" + std::to_string(kXfs) + "\">" + fonts +
                                "</fonts><fills><fill><patternFill patternType=\"none\"/></fill></fills><borders><border/>"
                                "<border><left style=\"thin\"/><right style=\"thin\"/><top style=\"thin\"/>"
                                "<bottom style=\"thin\"/></border></borders><cellXfs count=\"" + std::to_string(kXfs) + "\">" + xfs + "</cellXfs>";
  const SheetSnap &s = read(package({sheetXml("<sheetData>" + rows + "</sheetData>")}, stylesXml));
  // 2500 rows of four cells and 625 with a fifth make 10625. The loop below takes four cells at a
  // time and relies on this count.
  ASSERT_EQ(s.cells.size(), static_cast<size_t>(kXfs / 2 * 4 + kXfs / 8));
  std::set<uint16_t> ownRules, numberRules;
  // The header has no step: i moves by four for the strings and by one more when the row has a
  // number.
  for (size_t i = 0; i < s.cells.size();) {
    const CellSnap *c = &s.cells[i];
    ASSERT_EQ(c[0].rule, c[2].rule) << "row " << c[0].row;
    ASSERT_EQ(c[1].rule, c[3].rule) << "row " << c[0].row;
    ASSERT_NE(c[0].rule, c[1].rule) << "row " << c[0].row;
    ownRules.insert(c[0].rule);
    ownRules.insert(c[1].rule);
    i += 4;
    // The bound is tested first, as row index 2499 has no fifth cell and ends the list. A further
    // cell of the same row can only be the number.
    if (i < s.cells.size() && s.cells[i].row == c[0].row) {
      EXPECT_NE(s.cells[i].rule, c[0].rule) << "row " << c[0].row;  // a number aligns right
      numberRules.insert(s.cells[i++].rule);
    }
  }
  // The sets drop repeats, so their sizes count the distinct rules: 5000 of the XFs' own and 625
  // for numbers. The last check wants no rule in both.
  EXPECT_EQ(ownRules.size(), static_cast<size_t>(kXfs));
  EXPECT_EQ(numberRules.size(), static_cast<size_t>(kXfs / 8));
  for (uint16_t rule : numberRules) EXPECT_EQ(ownRules.count(rule), 0u);
}

TEST_F(Worksheet, RichTextBecomesPieces) {
  const SheetSnap &s = readSheet(
      "<sheetData><row r=\"1\"><c t=\"inlineStr\"><is><r><rPr><b/></rPr><t>one </t></r><r><rPr><i/></rPr>"
      "<t>two </t></r><r><rPr><strike/></rPr><t>three</t></r></is></c><c t=\"s\"><v>0</v></c>"
      "<c t=\"inlineStr\"><is><t>plain</t></is></c></row></sheetData>",
      1, "<si><t>lead </t><r><rPr><b/></rPr><t>bold</t></r></si>");
  ASSERT_EQ(s.cells.size(), 3u);
  EXPECT_EQ(s.cells[0].text, "one two three");
  ASSERT_EQ(s.cells[0].fonts.size(), 3u);
  // 0 is the cell's own font, so a run with properties has to show another, and neighbouring runs
  // with different properties must not share one.
  EXPECT_GT(s.cells[0].fonts[0], 0);
  EXPECT_NE(s.cells[0].fonts[0], s.cells[0].fonts[1]);
  EXPECT_NE(s.cells[0].fonts[1], s.cells[0].fonts[2]);
  EXPECT_EQ(s.cells[0].type, CompactTable_CellType_Text);
  // A rich shared string: the text before its first run keeps the cell's font.
  EXPECT_EQ(s.cells[1].text, "lead bold");
  ASSERT_EQ(s.cells[1].fonts.size(), 2u);
  EXPECT_EQ(s.cells[1].fonts[0], 0);
  EXPECT_GT(s.cells[1].fonts[1], 0);
  // A shared string with runs is stored as text pieces and gives up the shared string type, unlike
  // the plain one in XfPastTheCountIsXfZero.
  EXPECT_EQ(s.cells[1].type, CompactTable_CellType_Text);
  EXPECT_EQ(s.cells[2].text, "plain");
}

TEST_F(Worksheet, SharedStringIndexAtTheTableSizeEndsTheImport) {
  // The table has one string, so index 1 equals its size and is the first that is out of range;
  // the import stops with an error rather than leaving the cell empty.
  read(package({sheetXml("<sheetData><row r=\"1\"><c t=\"s\"><v>1</v></c></row></sheetData>")}, styles(1),
               "<si><t>only</t></si>"),
       Ssml_Err_BadSharedString);
  // A reference has its letters before its digits, so 1A ends the import too.
  read(package({sheetXml("<sheetData><row r=\"1\"><c r=\"1A\"><v>1</v></c></row></sheetData>")}, styles(1)),
       Ssml_Err_BadReference);
}

TEST_F(Worksheet, RowAndColumnRecords) {
  const SheetSnap &s = readSheet(
      "<cols><col min=\"5\" max=\"6\" width=\"12.5\" style=\"0\"/><col min=\"1\" max=\"2\"/>"
      "<col min=\"3\" max=\"2\" width=\"9\"/><col min=\"0\" max=\"4\"/><col min=\"8\" max=\"8\" hidden=\"1\"/></cols>"
      "<sheetData><row r=\"1\" s=\"0\"/><row r=\"2\" ht=\"30\"/><row r=\"2\" customFormat=\"1\"/>"
      "<row r=\"4\" hidden=\"1\" ht=\"15\"/><row r=\"5\" ht=\"15\" hidden=\"1\"/></sheetData>");
  // A row with only r and s has no record; both rows 2 stay, in document order.
  ASSERT_EQ(s.rows.size(), 4u);
  EXPECT_EQ(s.rows[0].row, 1u);
  // Heights are in units of 65536 to the inch and ht is in points, 72 to the inch: 30 * 65536 / 72
  // is 27306 after integer division.
  EXPECT_EQ(s.rows[0].height, 30 * 65536 / 72);
  EXPECT_EQ(s.rows[1].row, 1u);
  EXPECT_EQ(s.rows[1].customFormat, 1u);
  // hidden gives 0 until a later ht.
  EXPECT_EQ(s.rows[2].height, 15 * 65536 / 72);
  EXPECT_EQ(s.rows[3].height, 0);
  // Columns sorted by their first; min 3 max 2 dropped, min 0 ignored.
  ASSERT_EQ(s.columns.size(), 3u);
  EXPECT_EQ(s.columns[0].first, 0u);
  EXPECT_EQ(s.columns[0].last, 1u);
  // A missing width attribute gives the default width and not 0, which is what the hidden
  // columns[2] has.
  EXPECT_EQ(s.columns[0].width, Ssml_ColInfo_DefaultWidth);
  EXPECT_EQ(s.columns[1].first, 4u);
  // Widths are kept in 256ths of a character: 12.5 * 256 = 3200.
  EXPECT_EQ(s.columns[1].width, 3200);
  EXPECT_EQ(s.columns[2].width, 0);
  EXPECT_EQ(s.columns[2].hidden, 1u);
}

TEST_F(Worksheet, SheetFormatAndSizeBlock) {
  const SheetSnap &s = readSheet("<sheetFormatPr defaultColWidth=\"10.7\" defaultRowHeight=\"18\" thickTop=\"1\" "
                                 "thickBottom=\"true\"/><sheetData/>");
  EXPECT_EQ(s.defaultRowHeight, 18 * 65536 / 72);
  EXPECT_GT(s.characterWidth, 0);
  // The product is taken in floating point and cut once, after the margin is added; the expected
  // value has to be formed the same way to be equal.
  EXPECT_EQ(s.defaultColumnWidth, static_cast<int32_t>(10.7 * s.characterWidth + CompactTable_ColumnMargin));
  // 0x18 is two bits, 0x08 and 0x10, for thickTop and thickBottom; the spellings 1 and true both
  // count.
  EXPECT_EQ(s.viewFlags & 0x18, 0x18);
  // s ends with this clear and is not used after it; plain then gets the first sheet of the new
  // package.
  g_sheets.clear();
  const SheetSnap &plain = read(package({sheetXml("<sheetData/>"), sheetXml("<sheetData/>")}, styles(1)));
  EXPECT_EQ(plain.defaultRowHeight, Ssml_SheetSize_DefaultRowHeight);
  // Eight characters of 11-point Calibri (seven pixels each), the margin, whole eight pixels: 64 pixels.
  EXPECT_EQ(plain.defaultColumnWidth, 64 * 65536 / 96);
}

TEST_F(Worksheet, MergedRanges) {
  const SheetSnap &s = readSheet("<sheetData/><mergeCells count=\"100000000\"><mergeCell ref=\"A1:C3\"/>"
                                 "<mergeCell ref=\"D5:E5\"/></mergeCells>");
  ASSERT_EQ(s.merges.size(), 2u);
  // Ranges are inclusive and counted from 0: A1:C3 ends in column 2 and row 2, and D5:E5 starts in
  // column 3 and row 4.
  EXPECT_EQ(s.merges[0].lastColumn, 2);
  EXPECT_EQ(s.merges[0].lastRow, 2);
  EXPECT_EQ(s.merges[1].firstColumn, 3);
  EXPECT_EQ(s.merges[1].firstRow, 4);
  // The count preallocates no more than the part can hold.
  EXPECT_LT(s.mergeCapacity, 1000u);
  // A merge reference that cannot be parsed ends the import with an error; the range is not just
  // left out.
  read(package({sheetXml("<sheetData/><mergeCells><mergeCell ref=\"nowhere\"/></mergeCells>")}, styles(1)),
       Ssml_Err_BadReference);
}

// Values in rows 1 to 40, then styled empty rows; with a drawing asking for rows the limit moves on.
std::string trailingSheet(int valued, int empty, bool drawing) {
  // The valued rows hold one number in column A. The empty ones hold A and B with style 1 and no
  // value, so it is the lack of values and not of cells that makes them empty. The drawing's rD
  // has to match the id in the sheet's relationships.
  std::string rows;
  for (int r = 1; r <= valued; r++)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"1\"><v>" + std::to_string(r) +
            "</v></c></row>";
  for (int r = valued + 1; r <= valued + empty; r++)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"1\"/><c r=\"B" +
            std::to_string(r) + "\" s=\"1\"/></row>";
  return sheetXml("<sheetData>" + rows + "</sheetData>" + (drawing ? "<drawing r:id=\"rD\"/>" : ""));
}

TEST_F(Worksheet, TrailingEmptyRowsEndTheSheet) {
  const SheetSnap &s = read(package({trailingSheet(40, 10000, false)}, styles(2, -1, 1)));
  ASSERT_FALSE(s.cells.empty());
  // Of 10000 styled rows, 32 stay behind the 40 with values: 40 + 32 = 72, which is row index 71.
  EXPECT_EQ(s.cells.back().row, 71u);  // row 72
  EXPECT_EQ(s.rowLimit, 72u);
  g_sheets.clear();
  // A drawing anchored down to row 200 moves the limit 200 rows.
  g_drawingRows = 200;
  // The target is relative to xl/worksheets, so ../drawings/drawing1.xml is the xl/drawings part
  // added below.
  std::string drawingRels = rels({{"rD", "drawing", "../drawings/drawing1.xml"}});
  const SheetSnap &d = read(package({trailingSheet(40, 10000, true)}, styles(2, -1, 1), "",
                                    {{"xl/worksheets/_rels/sheet1.xml.rels", drawingRels},
                                     {"xl/drawings/drawing1.xml", "<wsDr/>"}}));
  // 72 + 200 = 272; the cells follow the limit, so the last row index is 271.
  EXPECT_EQ(d.rowLimit, 272u);
  ASSERT_FALSE(d.cells.empty());
  EXPECT_EQ(d.cells.back().row, 271u);
  g_sheets.clear();
  g_drawingRows = 0;
  // An empty run that starts before row 29 sets no limit.
  const SheetSnap &e = read(package({trailingSheet(10, 18, false)}, styles(2, -1, 1)));
  // The empty rows are 11 to 28, so the run starts too early for a limit and the styled cells stay
  // up to the last one, row index 27.
  EXPECT_EQ(e.rowLimit, Ssml_NoRowLimit);
  ASSERT_FALSE(e.cells.empty());
  EXPECT_EQ(e.cells.back().row, 27u);
}

TEST_F(Worksheet, Formulas) {
  // A1 is the master for A1:A3, and A2 and A3 name just its si. E1 names si 7, which has no
  // master, and F1 is an array formula over two cells.
  const SheetSnap &s = readSheet(
      "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A3\" si=\"0\">B1+$C$1</f><v>1</v></c>"
      "<c r=\"D1\"><f>SROUND(1)</f><v>1</v></c><c r=\"E1\"><f t=\"shared\" si=\"7\"/><v>9</v></c>"
      "<c r=\"F1\"><f t=\"array\" ref=\"F1:F2\" aca=\"1\">SUM(B1:B2)</f><v>2</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/><v>3</v></c></row></sheetData>");
  std::map<std::string, FormulaSnap> byCell;
  // Keyed by "row,column". Two formulas at one cell would fall together here, which the count of
  // five at the end would bring to light.
  for (const FormulaSnap &f : s.formulas) byCell[std::to_string(f.row) + "," + std::to_string(f.column)] = f;
  ASSERT_EQ(byCell.count("0,0"), 1u);
  EXPECT_EQ(byCell["0,0"].kind, CompactTable_Formula_SharedMaster);
  EXPECT_EQ(byCell["0,0"].printed, "B1+$C$1");
  EXPECT_EQ(byCell["1,0"].kind, CompactTable_Formula_SharedMember);
  // Moving one row down shifts the relative B1 to B2 and leaves the absolute $C$1; one more row
  // gives B3.
  EXPECT_EQ(byCell["1,0"].printed, "B2+$C$1");
  EXPECT_EQ(byCell["2,0"].printed, "B3+$C$1");
  // A function without a built-in name keeps its text.
  EXPECT_EQ(byCell["0,3"].length, CompactTable_FormulaLength_Text);
  EXPECT_EQ(byCell["0,3"].printed, "SROUND(1)");
  // A member without master has no formula and keeps its value.
  EXPECT_EQ(byCell.count("0,4"), 0u);
  EXPECT_EQ(cellAt(s, 0, 4)->text, "9");
  EXPECT_EQ(byCell["0,5"].kind, CompactTable_Formula_Array);
  // These are A1, A2, A3, D1 and F1; the array formula counts once, though its range also covers
  // F2.
  EXPECT_EQ(s.formulas.size(), 5u);
}

// A later formula of a shared master's own cell replaces the master, which the list frees: the members
// after it find no master (they used to read the freed one) and keep their values.
TEST_F(Worksheet, AMasterReplacedInItsCellIsForgotten) {
  // The second A1 is a member of the same si, so it takes its formula from the very master it
  // replaces.
  const SheetSnap &s = readSheet(
      "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A3\" si=\"0\">B1+1</f><v>1</v></c>"
      "<c r=\"A1\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>2</v></c></row></sheetData>");
  std::map<std::string, FormulaSnap> byCell;
  for (const FormulaSnap &f : s.formulas) byCell[std::to_string(f.row) + "," + std::to_string(f.column)] = f;
  ASSERT_EQ(byCell.count("0,0"), 1u);
  EXPECT_EQ(byCell["0,0"].kind, CompactTable_Formula_SharedMember);
  // The member lies in the master's own cell, so nothing shifts and the text is the same.
  EXPECT_EQ(byCell["0,0"].printed, "B1+1");
  EXPECT_EQ(byCell.count("1,0"), 0u);
  EXPECT_EQ(cellAt(s, 1, 0)->text, "2");
}

TEST_F(Worksheet, ViewsAndMargins) {
  struct Case {
    const char *views;
    bool grid;
  } cases[] = {
      {"<sheetView showGridLines=\"false\"/>", false},
      {"<sheetView showGridLines=\"0\"/>", false},
      {"<sheetView showGridLines=\"true\"/>", true},
      // Only the first sheet view counts.
      {"<sheetView/><sheetView showGridLines=\"0\" rightToLeft=\"1\" showZeros=\"0\"/>", true},
  };
  for (const Case &c : cases) {
    g_sheets.clear();
    const SheetSnap &s = readSheet(std::string("<sheetViews>") + c.views + "</sheetViews><sheetData/>");
    // 0x04 is the sheet's grid line bit and 0x02 its right-to-left bit. If the second view
    // counted, the last case would clear the first bit and set the other.
    EXPECT_EQ((s.viewFlags & 0x04) != 0, c.grid) << c.views;
    EXPECT_EQ((s.propertyViewFlags & ssml_view::kShowGridLines) != 0, c.grid) << c.views;
    EXPECT_EQ(s.viewFlags & 0x02, 0) << c.views;
    EXPECT_EQ(s.sheetFlags & Ssml_SheetFlag_ShowZeros, Ssml_SheetFlag_ShowZeros) << c.views;
  }
  g_sheets.clear();
  const SheetSnap &z = readSheet("<sheetViews><sheetView showZeros=\"false\" rightToLeft=\"true\"/></sheetViews>"
                                 "<sheetData/><pageMargins left=\"1\"/>");
  EXPECT_EQ(z.sheetFlags & Ssml_SheetFlag_ShowZeros, 0u);
  EXPECT_EQ(z.viewFlags & 0x02, 0x02);
  // pageMargins has left alone, so that one is 1 and the other five take their defaults. EXPECT_EQ
  // compares doubles exactly, so 0.09999999999999999 cannot be shortened to 0.1, which is another
  // double.
  const double wanted[6] = {1, 0.2, 0.3, 0.3, 0.09999999999999999, 0.09999999999999999};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(z.margins[i], wanted[i]) << i;
    EXPECT_EQ(z.propertyMargins[i], wanted[i]) << i;
  }
  g_sheets.clear();
  // Without a pageMargins element the margins stay 0; the defaults above come in just when the
  // element is there.
  const SheetSnap &none = readSheet("<sheetData/>");
  for (double m : none.margins) EXPECT_EQ(m, 0);
}

TEST_F(Worksheet, HeadersFootersHyperlinksPanesProtection) {
  const SheetSnap &s = readSheet(
      "<sheetViews><sheetView><pane ySplit=\"1\" topLeftCell=\"A2\" state=\"frozen\"/></sheetView></sheetViews>"
      "<sheetData/><sheetProtection sheet=\"1\"/><customSheetViews><customSheetView><pane xSplit=\"4\"/>"
      "<pageMargins left=\"5\"/></customSheetView></customSheetViews>"
      "<hyperlinks><hyperlink location=\"'S1'!A1\"/><hyperlink ref=\"B2\" location=\"here\"/></hyperlinks>"
      "<headerFooter><oddHeader>&amp;CK\xC3\xB6pf</oddHeader><oddFooter>Page &amp;P</oddFooter>"
      "<evenHeader>even</evenHeader><firstFooter>first</firstFooter></headerFooter>");
  // The entity is resolved, so &amp;C arrives as &C, and the umlaut comes back from headerText as
  // the UTF-8 bytes C3 B6. The properties' oddHeader is read as UTF-8 without a conversion.
  EXPECT_EQ(s.header, "&CK\xC3\xB6pf");
  EXPECT_EQ(s.oddHeader, "&CK\xC3\xB6pf");
  EXPECT_EQ(s.footer, "Page &P");
  EXPECT_EQ(s.evenHeader, "even");
  EXPECT_EQ(s.firstFooter, "first");
  // The hyperlink without ref has no cell to belong to and is dropped; B2 is row 1, column 1.
  ASSERT_EQ(s.hyperlinks.size(), 1u);
  EXPECT_EQ(s.hyperlinks[0], "1,1 here");
  // The pane inside the custom view is passed over, as are its margins.
  ASSERT_EQ(s.panes.size(), 1u);
  // State 0, then the splits less one: ySplit 1 gives row 0, and the missing xSplit gives -1,
  // printed as 4294967295.
  EXPECT_EQ(s.panes[0], "0 0,4294967295");
  for (double m : s.margins) EXPECT_EQ(m, 0);
  EXPECT_EQ(s.sheetProtected, 1u);
}

TEST_F(Worksheet, HyperlinkTargetsAndPaneRanges) {
  std::string sheet = sheetXml(
      "<sheetViews><sheetView><pane xSplit=\"3\" ySplit=\"150\" state=\"frozenSplit\"/></sheetView></sheetViews>"
      "<sheetData/><hyperlinks><hyperlink ref=\"C3\" r:id=\"rH\"/><hyperlink ref=\"D4\" r:id=\"rX\"/>"
      "<hyperlink ref=\"E5:F6\"/></hyperlinks>");
  // rH belongs to C3, the rX of D4 has no relationship here, and rQ is asked for by no link. E5:F6
  // has no id at all, so just the first of the three links can get a target.
  std::string sheetRels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                          "<Relationship Id=\"rH\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "relationships/hyperlink\" Target=\"http://example.com/a\" TargetMode=\"External\"/>"
                          "<Relationship Id=\"rQ\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "relationships/hyperlink\" Target=\"http://example.com/q\" TargetMode=\"External\"/>"
                          "</Relationships>";
  ASSERT_EQ(importBytes(package({sheet}, styles(1), "", {{"xl/worksheets/_rels/sheet1.xml.rels", sheetRels}})), 0);
  ASSERT_EQ(g_sheets.size(), 1u);
  // The targets arrive from the sheet's relationships after its main pass; the relationship without a
  // hyperlink changes nothing.
  ASSERT_EQ(g_sheets[0].hyperlinks.size(), 3u);
  // The text holds the first cell of the range, E5, and nothing after the blank, as the link has
  // no location and no target.
  EXPECT_EQ(g_sheets[0].hyperlinks[2], "4,4 ");
  const std::vector<std::string> targets = {"http://example.com/a", "", ""};
  EXPECT_EQ(g_sheets[0].targets, targets);
  ASSERT_EQ(g_sheets[0].panes.size(), 1u);
  // State 1, and again the splits less one: 150 gives row 149 and 3 gives column 2.
  EXPECT_EQ(g_sheets[0].panes[0], "1 149,2");
  Ssml_PaneData pane{nullptr, nullptr, nullptr, Ssml_Pane_FrozenSplit, 0, 0};
  // The split texts are local arrays because the fields take pointers to writable characters. This
  // pane is not put in a list, so no list will try to free them.
  char x[] = "3", y[] = "150";
  pane.xSplit = x;
  pane.ySplit = y;
  Ssml_CellRef first{}, last{};
  Ssml_AttachedObj_paneRange(&pane, &first, &last);
  EXPECT_EQ(last.row, 1048575u);
  // 16383 - 100 = 16283, while the row runs to the end of the grid, 1048575. With the plain split
  // below, the row starts at 0 and ends 100 short, at 1048475.
  EXPECT_EQ(last.column, 16283u);
  pane.state = Ssml_Pane_Split;
  Ssml_AttachedObj_paneRange(&pane, &first, &last);
  EXPECT_EQ(first.row, 0u);
  EXPECT_EQ(last.row, 1048475u);
}

TEST_F(Worksheet, HyperlinkSetTarget) {
  Ssml_PendingList list{};
  auto make = [](const char *id) {
    // Taken from Pal_Mem because the list owns the link and its strings once appended, and
    // destroyList at the end releases them. calloc leaves the other pointers null, which the
    // target check below relies on.
    auto *link = static_cast<Ssml_HyperlinkData *>(Pal_Mem_calloc(1, sizeof(Ssml_HyperlinkData)));
    if (id != nullptr) {
      link->relId = static_cast<char *>(Pal_Mem_malloc(std::strlen(id) + 1));
      std::strcpy(link->relId, id);
    }
    return link;
  };
  // The link without an id comes first, so setTarget has to step over a null relId to reach rH.
  ASSERT_EQ(Ssml_AttachedObj_append(&list, ssml_attached::kHyperlink, make(nullptr), {}, {}), 0);
  ASSERT_EQ(Ssml_AttachedObj_append(&list, ssml_attached::kHyperlink, make("rH"), {}, {}), 0);
  EXPECT_EQ(Ssml_AttachedObj_Hyperlink_setTarget(&list, u"rH", u"http://example.com/\u00e4"), 0);
  // An id that no link has is no error and changes nothing.
  EXPECT_EQ(Ssml_AttachedObj_Hyperlink_setTarget(&list, u"rZ", u"http://other/"), 0);
  // An empty target is accepted and leaves the one already set, as the last check shows.
  EXPECT_EQ(Ssml_AttachedObj_Hyperlink_setTarget(&list, u"rH", u""), 0);
  EXPECT_EQ(Ssml_AttachedObj_Hyperlink_setTarget(nullptr, u"rH", u"x"), Ssml_Err_BadArgument);
  EXPECT_EQ(static_cast<Ssml_HyperlinkData *>(list.head->data)->target, nullptr);
  // UTF-16 goes in and UTF-8 comes out: U+00E4 becomes the bytes C3 A4.
  EXPECT_EQ(text8(static_cast<Ssml_HyperlinkData *>(list.tail->data)->target), "http://example.com/\xC3\xA4");
  Ssml_AttachedObj_destroyList(&list);
}

// ---- Corpus ----------------------------------------------------------------------------------------------

// Reads every worksheet of a package with zipfile and ElementTree: per valued cell its sheet, position, XF
// (0 past the count) and value text (shared strings resolved, phonetic text left out), hex-encoded.
constexpr const char *kReader = R"PY(
import sys, zipfile, posixpath
import xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
P = '{http://schemas.openxmlformats.org/package/2006/relationships}'
z = zipfile.ZipFile(sys.argv[1])
# Some producers write member names with backslashes or in another case; parts are found either way.
members = {n.replace('\\', '/').lower(): n for n in z.namelist()}
names = set(members)
exact = set(z.namelist())
def read(part):
    return z.read(part if part in exact else members[part.lower()])
def rels(part):
    d, b = posixpath.split(part)
    n = posixpath.join(d, '_rels', b + '.rels')
    out = {}
    if n.lower() in names:
        for r in ET.fromstring(read(n)).iter(P + 'Relationship'):
            t = r.get('Target')
            out[r.get('Id')] = (r.get('Type').rsplit('/', 1)[-1], t if t.startswith('/') else posixpath.normpath(posixpath.join(d, t)))
    return out
root = {r[0]: r[1] for r in rels('').values()}
wbpart = root['officeDocument'].lstrip('/')
wbrels = rels(wbpart)
def text(e):
    return ''.join(t.text or '' for t in e.iter(M + 't') if t not in phon)
strings = []
xfcount = 1
for kind, target in wbrels.values():
    target = target.lstrip('/')
    if kind == 'sharedStrings' and target.lower() in names:
        sst = ET.fromstring(read(target))
        for si in sst.findall(M + 'si'):
            phon = set(t for rph in si.iter(M + 'rPh') for t in rph.iter(M + 't'))
            strings.append(text(si))
    if kind == 'styles' and target.lower() in names:
        st = ET.fromstring(read(target))
        cx = st.find(M + 'cellXfs')
        if cx is not None and len(cx.findall(M + 'xf')) > 0: xfcount = len(cx.findall(M + 'xf'))
wb = ET.fromstring(read(wbpart))
def ref(r):
    col = 0; i = 0
    while i < len(r) and r[i].isalpha(): col = col * 26 + ord(r[i].upper()) - 64; i += 1
    return int(r[i:]) - 1, col - 1
for sheet in wb.iter(M + 'sheet'):
    rid = sheet.get(R + 'id')
    if rid not in wbrels or wbrels[rid][0] != 'worksheet': continue
    part = wbrels[rid][1].lstrip('/')
    if part.lower() not in names: continue
    ws = ET.fromstring(read(part))
    row = 0
    name = sheet.get('name').encode('utf-8').hex()
    data = ws.find(M + 'sheetData')
    if data is None: continue
    for r in data.findall(M + 'row'):
        if r.get('r'): row = int(r.get('r')) - 1
        col = 0
        for c in r.findall(M + 'c'):
            rr, cc = (ref(c.get('r')) if c.get('r') else (row, col))
            col = cc + 1
            s = int(c.get('s') or 0)
            if s >= xfcount: s = 0
            t = c.get('t')
            v = c.find(M + 'v')
            value = None
            if t == 'inlineStr':
                i = c.find(M + 'is')
                if i is not None:
                    phon = set(x for rph in i.iter(M + 'rPh') for x in rph.iter(M + 't'))
                    value = text(i)
            elif v is not None and v.text:
                value = strings[int(v.text)] if t == 's' else v.text
            if value:
                print('cell', name, rr, cc, s, value.encode('utf-8').hex())
        row += 1
)PY";

// Gives the same lower-case digits as Python's bytes.hex(), since the records are compared as
// strings. The encoding keeps blanks and line breaks in names and values out of the records, which
// are one line each.
std::string hex(const std::string &s) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  // unsigned char keeps bytes from 0x80 on positive, so c >> 4 stays within 0 to 15.
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST_F(Worksheet, CorpusCellsEqualAnIndependentReading) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  // Without a corpus or an interpreter there is nothing to compare with, so the test is skipped
  // and not failed.
  if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  std::string script = path("reader.py");
  // The temporary stream is closed at the end of the statement, so the script is complete on disk
  // before it is run.
  std::ofstream(script) << kReader;
  std::vector<std::filesystem::path> workbooks;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("sheet"))) {
    std::string name = entry.path().filename().string();
    std::string extension = entry.path().extension().string();
    if ((extension != ".xlsx" && extension != ".xlsm") || name.find("54764-2") != std::string::npos ||
        name.find("xmlbomb") != std::string::npos || name.find("xlsx-corrupted") != std::string::npos ||
        name.find("sample-beta") != std::string::npos)
      continue;
    // unzip -t tests the archive's members; a workbook whose archive fails is left out, as both
    // readings start from the archive.
    std::string test = "unzip -tqq '" + entry.path().string() + "' >/dev/null 2>&1";
    if (std::system(test.c_str()) == 0) workbooks.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the order of the imports and their messages the
  // same from run to run.
  std::sort(workbooks.begin(), workbooks.end());
  // The independent readings run side by side, each into a file named after its workbook, before the imports.
  std::string list = path("workbooks.txt");
  {
    // The braces close the stream, so the list is written out before xargs reads it.
    std::ofstream out(list);
    for (const auto &workbook : workbooks) out << workbook.string() << "\n";
  }
  std::string readings = path("readings");
  std::filesystem::create_directories(readings);
  // Up to four readers run at once, one workbook each. The _ fills $0, so $1 is the script, $2 the
  // output directory and $3 the path xargs appends. exit 0 keeps one failed reader from failing
  // the whole run; its error text lands in the .cells file and then shows up as records missing
  // from the import.
  std::string readAll = "xargs -d '\\n' -P 4 -n 1 sh -c 'python3 \"$1\" \"$3\" > \"$2/$(basename \"$3\").cells\" 2>&1; "
                        "exit 0' _ '" + script + "' '" + readings + "' < '" + list + "'";
  ASSERT_EQ(std::system(readAll.c_str()), 0) << readAll;
  int packages = 0, equal = 0;
  size_t cells = 0;
  for (const auto &workbook : workbooks) {
    std::string name = workbook.filename().string();
    // Sets will do, because both sides use one record format and the order of the records does not
    // matter.
    std::set<std::string> expected, got;
    std::ifstream reading(readings + "/" + name + ".cells");
    for (std::string l; std::getline(reading, l);) expected.insert(l);
    g_sheets.clear();
    newDocument();
    long err = importPath(workbook.string());
    EXPECT_EQ(err, 0) << name;
    // A failed import is not counted, so packages falls short of the number wanted at the end.
    if (err != 0) continue;
    packages++;
    // The record must match the script's print line field for field: sheet name, row, column, XF,
    // text. Cells without text are passed over because the script prints valued cells only.
    for (const SheetSnap &s : g_sheets)
      for (const CellSnap &c : s.cells)
        if (!c.text.empty())
          got.insert("cell " + hex(s.name) + " " + std::to_string(c.row) + " " + std::to_string(c.column) + " " +
                     std::to_string(c.xf) + " " + hex(c.text));
    // Up to five of each kind are gathered and the first is printed, so one bad workbook does not
    // flood the log.
    std::vector<std::string> missing, extra;
    for (const std::string &e : expected)
      if (got.count(e) == 0 && missing.size() < 5) missing.push_back(e);
    for (const std::string &g : got)
      if (expected.count(g) == 0 && extra.size() < 5) extra.push_back(g);
    EXPECT_TRUE(missing.empty() && extra.empty())
        << name << " expected " << expected.size() << " got " << got.size() << " first missing "
        << (missing.empty() ? "" : missing[0]) << " first extra " << (extra.empty() ? "" : extra[0]);
    if (expected == got) equal++;
    cells += expected.size();
  }
  std::printf("%d packages imported, %d with equal cells, %zu cells\n", packages, equal, cells);
  // The number is fixed, so a workbook that drops out unnoticed fails the test; a change to the
  // corpus means changing 77.
  EXPECT_EQ(packages, 77);
  EXPECT_EQ(equal, packages);
}

TEST_F(Worksheet, CorpusSharedFormulasAndKeptTexts) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::string shared = qz_test::corpusPath("sheet/poi--test-data_spreadsheet_shared_formulas.xlsx");
  ASSERT_EQ(importPath(shared), 0);
  ASSERT_FALSE(g_sheets.empty());
  int members = 0;
  for (const FormulaSnap &f : g_sheets[0].formulas) {
    // Keeps column A and the row indices 2 to 40, which are 39 cells.
    if (f.column != 0 || f.row < 2 || f.row > 40) continue;
    EXPECT_EQ(f.kind, CompactTable_Formula_SharedMember);
    // A member refers to column B in its own row: row index 2 prints as B3.
    EXPECT_EQ(f.printed, "B" + std::to_string(f.row + 1));
    members++;
  }
  EXPECT_EQ(members, 39);
  g_sheets.clear();
  newDocument();
  ASSERT_EQ(importPath(qz_test::corpusPath("sheet/poi--test-data_integration_stress002.xlsx")), 0);
  // rfind at position 0 tests for the prefix alone. The last check makes sure that at least one
  // such formula was seen, as the loop would otherwise prove nothing.
  int kept = 0;
  for (const SheetSnap &s : g_sheets)
    for (const FormulaSnap &f : s.formulas)
      if (f.printed.rfind("SROUND(", 0) == 0) {
        EXPECT_EQ(f.length, CompactTable_FormulaLength_Text);
        kept++;
      }
  EXPECT_GT(kept, 0);
}

}  // namespace
