// Building a worksheet's grid: segments painted by rank, the extent a sheet is trimmed to, the borders of cells,
// merges and fills against the grid lines, the values formatted into cells and their value records, text
// export, the objects attached to the grid and the edit callbacks of an XLSX document.
#include "ssml_fixture.h"

#include "compacttable/address.h"
#include "compacttable/borderlines.h"
#include "compacttable/cellformat.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "edr/docprops.h"
#include "edr/editcallbacks.h"
#include "pal/arraylist.h"
#include "spreadsheetml/edr.h"
#include "spreadsheetml/sheet.h"

#include <string>
#include <vector>

namespace {

using ssml_test::package;
using ssml_test::sheetXml;

// "first-last:style", with "/start,end" for slants.
std::string show(const CompactTable_BorderLine &line) {
  // Segments come out in array order with one space between them, and a line without segments
  // gives the empty string, which the tests compare with directly. The slant suffix appears when
  // either end leans, so a thin segment over 0 to 1 with rotations 0 and 30 reads "0-1:1/0,30" and
  // an upright one "0-1:1".
  std::string out;
  for (uint64_t i = 0; i < line.segmentCount; i++) {
    const CompactTable_LineSegment &s = line.segments[i];
    if (!out.empty()) out += " ";
    out += std::to_string(s.first) + "-" + std::to_string(s.last) + ":" + std::to_string(s.style);
    if (s.startRotation != 0 || s.endRotation != 0)
      out += "/" + std::to_string(s.startRotation) + "," + std::to_string(s.endRotation);
  }
  return out;
}

// Value-initialising first leaves the members not set here at zero. The colour is direct rather
// than from a palette, and the ends are inclusive, so seg(2, 4, thin) covers three positions.
CompactTable_LineSegment seg(int32_t first, int32_t last, int32_t style, int16_t start = 0, int16_t end = 0) {
  CompactTable_LineSegment s{};
  s.first = first;
  s.last = last;
  s.style = style;
  s.colourIndex = CompactTable_ColourIndex_Direct;
  s.startRotation = start;
  s.endRotation = end;
  return s;
}

// One painting step: the segments already on the line, in ascending order and without overlap, the
// segment to paint, whether it ignores rank, and the whole line afterwards in the form show()
// gives.
struct PaintCase {
  const char *name;
  std::vector<CompactTable_LineSegment> before;
  CompactTable_LineSegment paint;
  int force;
  const char *after;
};

TEST(PutLine, PaintsByRankKeepingTheLineSortedAndDisjoint) {
  // In the expected strings these styles read as numbers: thin 1, thick 5, double 6, hair 7, grid
  // 14, and none 0. Rank does not follow the number: thick (5) beats hair (7), and none (0) beats
  // grid (14).
  constexpr int32_t thin = CompactTable_LineStyle_Thin, thick = CompactTable_LineStyle_Thick,
                    hair = CompactTable_LineStyle_Hair, grid = CompactTable_LineStyle_Grid,
                    dbl = CompactTable_LineStyle_Double;
  // Where segments overlap, the higher rank keeps the position and the loser shows in what is
  // left. Painting thin over 0-8 on a line with thick at 2-3 and double at 6 fills just 0-1, 4-5
  // and 7-8. On equal rank the segment already there stays, which the slanted thin case shows,
  // since its 45,45 survives. Joining needs the same style and matching slants.
  const PaintCase cases[] = {
      {"empty line", {}, seg(2, 4, thin), 0, "2-4:1"},
      {"appended after a gap", {seg(0, 1, thin)}, seg(5, 6, thick), 0, "0-1:1 5-6:5"},
      {"equal neighbours join", {seg(0, 1, thin)}, seg(2, 3, thin), 0, "0-3:1"},
      {"slanted neighbours stay apart", {seg(0, 1, thin, 0, 30)}, seg(2, 3, thin), 0, "0-1:1/0,30 2-3:1"},
      {"thick over thin", {seg(0, 0, thin)}, seg(0, 0, thick), 0, "0-0:5"},
      {"thin under thick", {seg(0, 0, thick)}, seg(0, 0, thin), 0, "0-0:5"},
      {"equal rank loses", {seg(0, 0, thin)}, seg(0, 0, thin, 45, 45), 0, "0-0:1/45,45"},
      {"force wins", {seg(0, 0, thick)}, seg(0, 0, hair), 1, "0-0:7"},
      {"splits the one it lands inside", {seg(0, 9, thin)}, seg(3, 4, thick), 0, "0-2:1 3-4:5 5-9:1"},
      {"loser fills only the gaps", {seg(2, 3, thick), seg(6, 6, dbl)}, seg(0, 8, thin), 0,
       "0-1:1 2-3:5 4-5:1 6-6:6 7-8:1"},
      {"grid loses to none", {seg(0, 4, CompactTable_LineStyle_None)}, seg(0, 9, grid), 0, "0-4:0 5-9:14"},
      {"none beats grid", {seg(0, 9, grid)}, seg(2, 3, CompactTable_LineStyle_None), 0, "0-1:14 2-3:0 4-9:14"},
      {"covers several", {seg(0, 1, thin), seg(2, 2, hair), seg(3, 5, thin)}, seg(1, 4, thick), 0,
       "0-0:1 1-4:5 5-5:1"},
  };
  for (const PaintCase &c : cases) {
    CompactTable_BorderLine line{};
    // The case without segments leaves the pointer null and the count 0, so putLine also has to
    // start a line from nothing.
    if (!c.before.empty()) {
      // The array comes from Pal_Mem_malloc because the line's segments are released with
      // Pal_Mem_free below, whether they are still this array or one that putLine put in its
      // place.
      line.segments = static_cast<CompactTable_LineSegment *>(
          Pal_Mem_malloc(c.before.size() * sizeof(CompactTable_LineSegment)));
      std::copy(c.before.begin(), c.before.end(), line.segments);
      line.segmentCount = c.before.size();
    }
    ASSERT_EQ(ssml_sheet::putLine(&line, &c.paint, c.force), 0) << c.name;
    EXPECT_EQ(show(line), c.after) << c.name;
    Pal_Mem_free(line.segments);
  }
}

// The line starts as grid over 0 to 2 and thin at 3, so that the same call can be tried on a grid
// position and on a real border.
TEST(PutLine, OnlyOverGridKeepsOtherBorders) {
  CompactTable_BorderLine line{};
  CompactTable_LineSegment grid = seg(0, 2, CompactTable_LineStyle_Grid);
  ASSERT_EQ(ssml_sheet::putLine(&line, &grid, 0), 0);
  CompactTable_LineSegment thin = seg(3, 3, CompactTable_LineStyle_Thin);
  ASSERT_EQ(ssml_sheet::putLine(&line, &thin, 0), 0);
  // The fifth argument, 1, restricts the painting to grid positions and to the style named last.
  // Position 1 is grid and becomes medium (2), which splits the grid into 0-0 and 2-2. Position 3
  // is thin, neither grid nor dashed, and stays as it is.
  EXPECT_EQ(Ssml_Worksheet_putLine(&line, 1, CompactTable_LineStyle_Medium, 0xFF, 1, CompactTable_LineStyle_Dashed), 0);
  EXPECT_EQ(Ssml_Worksheet_putLine(&line, 3, CompactTable_LineStyle_Medium, 0xFF, 1, CompactTable_LineStyle_Dashed), 0);
  EXPECT_EQ(show(line), "0-0:14 1-1:2 2-2:14 3-3:1");
  // Naming thin as the replaceable style now lets medium in at position 3, although the
  // restriction is still on.
  EXPECT_EQ(Ssml_Worksheet_putLine(&line, 3, CompactTable_LineStyle_Medium, 0xFF, 1, CompactTable_LineStyle_Thin), 0);
  EXPECT_EQ(show(line), "0-0:14 1-1:2 2-2:14 3-3:2");
  // A null line is reported as an error code and not dereferenced.
  EXPECT_EQ(Ssml_Worksheet_putLine(nullptr, 0, 1, 0, 0, 0), Ssml_Err_BadArgument);
  Pal_Mem_free(line.segments);
}

// Styles: xf 0 plain, 1 thick bottom, 2 thin top, 3 thin on every side, 4 a red fill, 5 red negative
// numbers.
std::string borderStyles() {
  // Cells refer to these entries by position, so adding or reordering one changes what every s="n"
  // in the tests means. The red fill is fill 2, after the two pattern fills that conventionally
  // come first. The rotated-cell test also searches this text for the xf with format 164 and for
  // count="6", so both must stay findable.
  return "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0;[Red]-0\"/></numFmts>"
         "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
         "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
         "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill></fills>"
         "<borders count=\"4\"><border/>"
         "<border><bottom style=\"thick\"/></border>"
         "<border><top style=\"thin\"/></border>"
         "<border><left style=\"thin\"/><right style=\"thin\"/><top style=\"thin\"/><bottom style=\"thin\"/></border>"
         "</borders>"
         "<cellXfs count=\"6\"><xf/><xf borderId=\"1\" applyBorder=\"1\"/><xf borderId=\"2\" applyBorder=\"1\"/>"
         "<xf borderId=\"3\" applyBorder=\"1\"/><xf fillId=\"2\" applyFill=\"1\"/>"
         "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs>";
}

class Sheet : public ssml_test::SsmlTest {
 protected:
  // Gives null when the document holds no workbook, so the callers assert the pointer before they
  // use it.
  CompactTable *grid(int index = 0) {
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
    return wb != nullptr ? CompactTable_Workbook_getTableBySheetIndex(wb, index) : nullptr;
  }
  // Imports a workbook of one sheet with the styles above and returns its grid. The result is
  // checked with EXPECT because ASSERT works only in functions returning void; after a failed
  // import the function therefore goes on to grid(), and the caller deals with the pointer.
  CompactTable *build(const std::string &inside, long expected = 0) {
    EXPECT_EQ(importBytes(package({sheetXml(inside)}, borderStyles())), expected);
    return grid();
  }
  static std::string rowLine(CompactTable *t, int n) { return show(t->borderLines->rowLines[n]); }
  // Column line n runs left of column n, and segment positions on it are rows.
  static std::string columnLine(CompactTable *t, int n) { return show(t->borderLines->columnLines[n]); }
};

// The rows go in as given, so a caller lists them in ascending order as a sheet part has them.
std::string cellsOf(const std::vector<std::string> &cells) {
  std::string out = "<sheetData>";
  for (const std::string &c : cells) out += c;
  return out + "</sheetData>";
}

// A small sheet still gets 30 rows and 10 columns. Beyond that, the last value sets the limit: 31
// rows and 21 columns past its position counted from 0. A value in A1 with an empty cell at
// CV60000 gives 0 + 31 = 31 rows and 0 + 21 = 21 columns; a value in row 100 gives 99 + 31 = 130
// rows.
TEST_F(Sheet, TrimsTheSheetToItsUsedExtent) {
  struct Case {
    const char *name;
    std::string sheetData;
    int32_t rows, columns;
  } cases[] = {
      {"one value", cellsOf({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}), 30, 10},
      {"one value and cells beyond",
       cellsOf({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"60000\"><c r=\"CV60000\"/></row>"}), 31, 21},
      {"last value in row 100",
       cellsOf({"<row r=\"100\"><c r=\"B100\"><v>1</v></c></row><row r=\"60000\"><c r=\"B60000\"/></row>"}), 130, 10},
  };
  for (const Case &c : cases) {
    // Each case imports into a fresh document, so the grid read back belongs to that case.
    newDocument();
    CompactTable *t = build(c.sheetData);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->info->rowCount, c.rows) << c.name;
    EXPECT_EQ(t->info->columnCount, c.columns) << c.name;
    // There is one row line more than there are rows, because the bottom edge of the last row has
    // its own line.
    EXPECT_EQ(t->borderLines->rowLineCount, static_cast<uint32_t>(c.rows) + 1) << c.name;
    // The empty cells past the cut must be gone from the cell list too, not merely lie outside the
    // row count.
    for (uint32_t i = 0; i < t->cells->count; i++)
      EXPECT_LT(t->cells->cells[i].address.row, c.rows) << c.name;
  }
}

TEST_F(Sheet, StyledEmptyRowsAfterTheValuesAreCut) {
  std::string values, styled;
  for (int r = 1; r <= 40; r++) values += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
  // Ten thousand rows follow the 40 with values, each with a style, a custom height and an empty
  // cell. None of this counts as use, or the grid would reach row 10040.
  for (int r = 41; r <= 10040; r++)
    styled += "<row r=\"" + std::to_string(r) + "\" s=\"3\" customFormat=\"1\" ht=\"20\" customHeight=\"1\"><c r=\"A" + std::to_string(r) + "\" s=\"3\"/></row>";
  CompactTable *t = build("<sheetData>" + values + styled + "</sheetData>");
  ASSERT_NE(t, nullptr);
  // Row 40 is the last used (39 counted from 0): 31 rows are kept past it.
  EXPECT_EQ(t->info->rowCount, 70);
  // The used-row count is cut along with the row count. With one cell in each source row, at most
  // 70 cells can remain.
  EXPECT_EQ(t->info->usedRows, 70);
  EXPECT_LE(t->cells->count, 70u);
  // The row records past the limit went with their rows: the rows kept have their custom height.
  EXPECT_EQ(t->info->rows[50].height, 20 * 65536 / 72);
  // Index 50 is the row written as r="51", one of the styled rows without a value. Its 20 points
  // become 20 * 65536 / 72 = 18204, inches in 16.16 fixed point. Comparing the flags for equality
  // also shows that no other flag is set.
  EXPECT_EQ(t->info->rowFlags[50], CompactTable_RowFlag_CustomHeight);
}

TEST_F(Sheet, ThickBottomWinsOverThinTopOnTheSharedLine) {
  CompactTable *t = build(cellsOf({"<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>",
                                    "<row r=\"2\"><c r=\"A2\" s=\"2\"><v>2</v></c></row>"}));
  ASSERT_NE(t, nullptr);
  // Thick (5) holds column 0 whatever the order of painting, and the other nine columns of the
  // minimum grid keep their grid line.
  EXPECT_EQ(rowLine(t, 1), "0-0:5 1-9:14");
  // The other sheet lines are grid lines over the whole sheet.
  EXPECT_EQ(rowLine(t, 0), "0-9:14");
  EXPECT_EQ(columnLine(t, 3), "0-29:14");
}

TEST_F(Sheet, MergedRangeHasNoInnerLines) {
  // All nine cells have thin borders on every side, so without the merge the inner lines would be
  // thin. This tells a line the merge removed from one that was never there.
  std::string rows;
  for (int r = 1; r <= 3; r++) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (char c = 'A'; c <= 'C'; c++) rows += std::string("<c r=\"") + c + std::to_string(r) + "\" s=\"3\"/>";
    rows += "</row>";
  }
  CompactTable *t = build("<sheetData>" + rows + "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:C3\"/></mergeCells>");
  ASSERT_NE(t, nullptr);
  for (int n = 1; n <= 2; n++) {
    // The inner lines hold an explicit segment of style none (0) over the merged positions. None
    // beats grid, so a grid line painted over the sheet cannot show through the merged area; with
    // no segment there it would.
    EXPECT_EQ(rowLine(t, n), "0-2:0 3-9:14") << n;
    EXPECT_EQ(columnLine(t, n), "0-2:0 3-29:14") << n;
  }
  EXPECT_EQ(rowLine(t, 0), "0-2:1 3-9:14");
  EXPECT_EQ(columnLine(t, 3), "0-2:1 3-29:14");
}

TEST_F(Sheet, AMergedAreaPastTheUsedCellsWidensTheGridWithinItsLimits) {
  // L45 is column 11, row 44 counted from 0. The limits past it are 11 + 21 = 32 columns and 44 +
  // 31 = 75 rows, so a merge to XFD ends in column 31 and one to row 1048576 in row 74. A merge to
  // P45 needs 16 columns and fits whole.
  const struct {
    const char *ref;
    int32_t columns, lastColumn, lastRow;
  } cases[] = {
      {"L45:P45", 16, 15, 44},       // the whole area: a value over it is not cut at column L
      {"L45:L60", 12, 11, 59},       // down past the used rows
      {"L45:XFD45", 32, 31, 44},     // no further than the columns kept past the used ones
      {"L45:L1048576", 12, 11, 74},  // nor the rows
  };
  for (const auto &c : cases) {
    CompactTable *t = build("<sheetData>" + std::string("<row r=\"45\"><c r=\"L45\"><v>1</v></c></row>") +
                            "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"" + c.ref + "\"/></mergeCells>");
    ASSERT_NE(t, nullptr) << c.ref;
    EXPECT_GE(t->info->columnCount, c.columns) << c.ref;
    EXPECT_LE(t->info->columnCount, 32) << c.ref;
    EXPECT_LE(t->info->rowCount, 76) << c.ref;
    // A merge that passes the limits is shortened to the grid and not dropped, so its last column
    // and row stay valid positions in it.
    ASSERT_EQ(t->cells->mergeCount, 1) << c.ref;
    EXPECT_EQ(t->cells->mergeAreas[0].lastColumn, c.lastColumn) << c.ref;
    EXPECT_EQ(t->cells->mergeAreas[0].lastRow, c.lastRow) << c.ref;
  }
}

TEST_F(Sheet, FilledCellHidesTheGridLinesRoundIt) {
  CompactTable *t = build(cellsOf({"<row r=\"2\"><c r=\"B2\" s=\"4\"/></row>"}));
  ASSERT_NE(t, nullptr);
  // Style none takes exactly the one position beside the cell, and the grid line continues on both
  // sides of it.
  EXPECT_EQ(rowLine(t, 1), "0-0:14 1-1:0 2-9:14");
  EXPECT_EQ(rowLine(t, 2), "0-0:14 1-1:0 2-9:14");
  EXPECT_EQ(columnLine(t, 1), "0-0:14 1-1:0 2-29:14");
  EXPECT_EQ(columnLine(t, 2), "0-0:14 1-1:0 2-29:14");
}

TEST_F(Sheet, SheetWithoutGridLinesHasTwoMarkers) {
  CompactTable *t = build("<sheetViews><sheetView showGridLines=\"0\" workbookViewId=\"0\"/></sheetViews>" +
                          cellsOf({"<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>"}));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(rowLine(t, 0), "9-9:14");
  EXPECT_EQ(rowLine(t, 1), "0-0:5");
  EXPECT_EQ(columnLine(t, 0), "29-29:14");
  EXPECT_EQ(columnLine(t, 1), "");
}

TEST_F(Sheet, RightToLeftSheetGivesARightToLeftGrid) {
  CompactTable *t = build("<sheetViews><sheetView rightToLeft=\"1\" workbookViewId=\"0\"/></sheetViews>" +
                          cellsOf({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rightToLeft, 1);
}

TEST_F(Sheet, RotatedCellSlantsItsBordersAndItsNeighbours) {
  std::string styles = borderStyles();
  // The new xf goes in before the number-format one, so it becomes xf 5 and the number format
  // moves to 6. B1 with s="5" is therefore the rotated cell in this test alone.
  styles.replace(styles.find("<xf numFmtId=\"164\""), 0,
                 "<xf borderId=\"3\" applyBorder=\"1\" applyAlignment=\"1\"><alignment textRotation=\"45\"/></xf>");
  // The count attribute is nine characters long, and it is raised to agree with the extra xf.
  styles.replace(styles.find("count=\"6\""), 9, "count=\"7\"");
  // Imports directly rather than through build(), which always uses the unchanged styles.
  ASSERT_EQ(importBytes(package({sheetXml(cellsOf({"<row r=\"1\"><c r=\"B1\" s=\"5\"><v>1</v></c>"
                                                   "<c r=\"C1\" s=\"3\"><v>2</v></c></row>"}))},
                                styles)),
            0);
  CompactTable *t = grid();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(columnLine(t, 1), "0-0:1/45,45 1-29:14");
  // The right neighbour's left edge leans with it.
  EXPECT_EQ(columnLine(t, 2), "0-0:1/45,45 1-29:14");
  // Both bottoms are thin but stay two segments, because their slants differ. Under B1 both ends
  // lean by 45; under C1 the start meets the leaning shared edge and the end meets an upright one,
  // hence 45,0.
  EXPECT_EQ(rowLine(t, 1), "0-0:14 1-1:1/45,45 2-2:1/45,0 3-9:14");
}

TEST_F(Sheet, ColumnStyleBeyondTheXfsFails) {
  // The styles define xfs 0 to 5, so 40 refers to nothing and the import returns the error. The
  // grid is of no interest here, and the return value is dropped.
  build("<cols><col min=\"1\" max=\"2\" style=\"40\"/></cols>" + cellsOf({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}),
        Ssml_Err_BadColumnXf);
}

TEST_F(Sheet, ColumnAndRowRecordsBecomeObjectsAndDefaultStyles) {
  CompactTable *t = build("<cols><col min=\"2\" max=\"3\" width=\"20\" style=\"3\" customWidth=\"1\"/></cols>" +
                          cellsOf({"<row r=\"4\" s=\"1\" customFormat=\"1\"><c r=\"A4\"><v>1</v></c></row>"}));
  ASSERT_NE(t, nullptr);
  // The destructor function also serves as the key for the kind of attached object, so each kind
  // is looked up by passing its destructor.
  CompactTable_AttachedGroup *columns = CompactTable_getAttachedObjectList(t, Ssml_AttachedObj_Column_destructor);
  ASSERT_NE(columns, nullptr);
  ASSERT_NE(columns->first, nullptr);
  auto *column = static_cast<Ssml_ColumnData *>(CompactTable_attachedObjectData(columns->first));
  EXPECT_EQ(column->style, 3u);
  // Widths are kept in 256ths of a character. The record's min="2" becomes column 1 counted from
  // 0, and its range runs down to the last row an XLSX sheet can have, not just to the end of the
  // trimmed grid.
  EXPECT_EQ(column->width, 20u * 256);
  EXPECT_EQ(columns->first->first.column, 1);
  EXPECT_EQ(columns->first->last.row, CompactTable_Xlsx_MaxRow);
  CompactTable_AttachedGroup *rows = CompactTable_getAttachedObjectList(t, Ssml_AttachedObj_Row_destructor);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->first->first.row, 3);
  // Addresses are row, then column, counted from 0. The first lies in a styled column at row 20,
  // the second in the styled row at column 5, outside the styled columns, so each finds one style
  // and the two never compete.
  CompactTable_CellAddress c5{20, 2}, b4{3, 5};
  EXPECT_EQ(CompactTable_getDefaultXfForCellAddress(t, &c5), 3);
  EXPECT_EQ(CompactTable_getDefaultXfForCellAddress(t, &b4), 1);
  // The styled column's cell-less rows take its borders, but not the custom-format row, which draws its own
  // thick bottom.
  EXPECT_EQ(columnLine(t, 1), "0-2:1 3-3:14 4-29:1");
  // Only the first twelve characters are compared. A4 exists with the default style, so the line
  // below it stays grid at column 0; from column 1 on there are no cells and the row's thick
  // bottom applies, also over the styled columns' thin borders.
  EXPECT_EQ(rowLine(t, 4).substr(0, 12), "0-0:14 1-9:5");
  EXPECT_EQ(t->info->columnWidths[1], 20 * 256);
  // The second width is worked out from the grid's own character width plus a constant, so the
  // expectation holds whatever font the character width was measured with.
  EXPECT_EQ(t->info->columnWidthsFixed[1], 20 * t->info->characterWidth + 3494);
}

TEST_F(Sheet, ValuesAreFormattedAndKeptAsValueRecords) {
  CompactTable *t = build(cellsOf({"<row r=\"1\">"
                                   "<c r=\"A1\"><v>2147483647</v></c><c r=\"B1\"><v>2147483648</v></c>"
                                   "<c r=\"C1\"><v>12345678901</v></c><c r=\"D1\"><v>1.5</v></c>"
                                   "<c r=\"E1\" t=\"b\"><v>1</v></c><c r=\"F1\" t=\"e\"><v>#DIV/0!</v></c>"
                                   "<c r=\"G1\" t=\"str\"><v>text</v></c><c r=\"H1\" s=\"5\"><v>-3</v></c>"
                                   "</row>"}));
  ASSERT_NE(t, nullptr);
  // Ten digits do not fit the default column's eight characters: General shows them with an exponent.
  struct Expect {
    // The value record's kind follows from the source and not from the text shown. 2147483647 is
    // the last 32-bit integer and the next number is a double, yet both show as "2.15E+09",
    // exactly eight characters. An error value is kept as plain text and a formula string as a
    // rich string.
    int32_t column;
    uint32_t kind;
    const char *shown;
  } expected[] = {{0, CompactTable_Value_Integer, "2.15E+09"}, {1, CompactTable_Value_Double, "2.15E+09"},
                  {2, CompactTable_Value_Double, "1.23E+10"}, {3, CompactTable_Value_Double, "1.5"},
                  {4, CompactTable_Value_Boolean, "TRUE"},        {5, CompactTable_Value_Text, "#DIV/0!"},
                  {6, CompactTable_Value_RichString, "text"},     {7, CompactTable_Value_Integer, "-3"}};
  for (const Expect &e : expected) {
    CompactTable_CellAddress a{0, e.column};
    CompactTable_CellFormat *f = CompactTable_findCellFormat(t->cellFormats, &a);
    ASSERT_NE(f, nullptr) << e.column;
    EXPECT_EQ(f->kind, e.kind) << e.column;
    CompactTable_CellData *cell = CompactTable_getCellAtAddress(t, &a, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(qz_test::utf8(cell->text), e.shown) << e.column;
  }
  // The red section of the format gives the cell its rule with the alternative colour.
  CompactTable_CellAddress h1{0, 7};
  // With two sections the first covers positive numbers and zero, so -3 takes the second, whose
  // pattern writes the minus sign itself.
  CompactTable_CellData *red = CompactTable_getCellAtAddress(t, &h1, 0);
  EXPECT_NE(red->rule, red->xfIndex);
}

// Untyped values: whole numbers are integers up to the 32-bit range whatever way they are read, and the rest
// doubles.
TEST_F(Sheet, UntypedValuesBecomeIntegersOrDoubles) {
  // Reading stops at the first character that does not belong to the number and keeps what came
  // before: "12a" gives 12 and a lone "-" gives 0. A lower-case e ends the number in the same way,
  // so "1e3" is the integer 1, while "1E+3" is the double 1000.
  struct Case {
    const char *text;
    uint32_t kind;
    double value;
  } cases[] = {
      {"0", CompactTable_Value_Integer, 0},
      {"-0", CompactTable_Value_Integer, 0},
      {"7", CompactTable_Value_Integer, 7},
      {"007", CompactTable_Value_Integer, 7},
      {"123456789", CompactTable_Value_Integer, 123456789},
      {"-123456789", CompactTable_Value_Integer, -123456789},
      {"1234567890", CompactTable_Value_Integer, 1234567890},
      {"-2147483648", CompactTable_Value_Integer, -2147483648.0},
      {"2147483648", CompactTable_Value_Double, 2147483648.0},
      {"+5", CompactTable_Value_Integer, 5},
      {"12a", CompactTable_Value_Integer, 12},
      {"-", CompactTable_Value_Integer, 0},
      {"2.5", CompactTable_Value_Double, 2.5},
      {"1E+3", CompactTable_Value_Double, 1000},
      {"1e3", CompactTable_Value_Integer, 1},
  };
  std::string row = "<row r=\"1\">";
  // The column letter is 'A' plus the index, so the table can grow to 26 cases before the
  // references stop being valid.
  for (size_t i = 0; i < std::size(cases); i++)
    row += "<c r=\"" + std::string(1, static_cast<char>('A' + i)) + "1\"><v>" + cases[i].text + "</v></c>";
  CompactTable *t = build(cellsOf({row + "</row>"}));
  ASSERT_NE(t, nullptr);
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case &c = cases[i];
    CompactTable_CellAddress a{0, static_cast<int32_t>(i)};
    CompactTable_CellFormat *f = CompactTable_findCellFormat(t->cellFormats, &a);
    ASSERT_NE(f, nullptr) << c.text;
    EXPECT_EQ(f->kind, c.kind) << c.text;
    // The conditional turns the integer into a double, so both kinds compare with the same field.
    // Exact comparison works because every value in the table has an exact double.
    EXPECT_EQ(f->kind == CompactTable_Value_Integer ? f->value.integer : f->value.number, c.value) << c.text;
  }
}

TEST_F(Sheet, OnlyValuedCellsGetValueRecords) {
  struct Case {
    const char *name;
    std::vector<std::string> rows;
    size_t records;
  } cases[] = {
      {"styled cells without values", {"<row r=\"1\"><c r=\"A1\" s=\"3\"/><c r=\"B1\" s=\"4\"/></row>"}, 0},
      {"one value among empty cells",
       {"<row r=\"1\"><c r=\"A1\" s=\"3\"/><c r=\"B1\"><v>7</v></c></row>", "<row r=\"2\"><c r=\"A2\" s=\"3\"/></row>"},
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CompactTable *t = build(cellsOf(c.rows));
    ASSERT_NE(t, nullptr);
    // A sheet without values has no record list at all, not an empty one, so code that reads the
    // list must allow for null.
    if (c.records == 0) {
      EXPECT_EQ(t->cellFormats, nullptr);
    } else {
      ASSERT_NE(t->cellFormats, nullptr);
      EXPECT_EQ(static_cast<size_t>(ArrayListPtr_size(t->cellFormats)), c.records);
    }
    newDocument();
  }
}

std::vector<std::string> g_export;

// The engine takes a plain function pointer and the context passed is null, so the records go into
// a global. A null text leaves out the colon, which keeps it distinct from an empty text: a row
// end reads "10:".
long collect(void *, int32_t kind, const char *text) {
  g_export.push_back(std::to_string(kind) + (text != nullptr ? std::string(":") + text : ""));
  return 0;
}

TEST_F(Sheet, TextModeExportsNamesTextsAndRowEnds) {
  // The global outlives each test, so it is emptied first. The output function has to be set
  // before the import, because the records arrive while the sheet is being read.
  g_export.clear();
  ASSERT_EQ(Edr_setTextOutputFunction(doc_, collect, nullptr), 0);
  ASSERT_EQ(importBytes(package(
                {sheetXml(cellsOf({"<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\" t=\"str\"><v>x</v></c></row>",
                                   "<row r=\"3\"><c r=\"B3\"><v>2.5</v></c></row>",
                                   "<row r=\"10\"><c r=\"Z10\"><v>3</v></c></row>",
                                   "<row r=\"100\"><c r=\"AA100\"><v>4</v></c></row>"}))},
                borderStyles())),
            0);
  // The kinds are 7 for the sheet name, 9 for a cell's address, 8 for its text and 10 for the end
  // of a row. Gaps leave no trace: B1 and rows 2 and 4 to 9 give no record, so the four rows end
  // with four 10s.
  std::vector<std::string> expected = {"7:S1", "9:A1",  "8:1", "9:C1", "8:x",     "10:", "9:B3", "8:2.5",
                                       "10:",  "9:Z10", "8:3", "10:",  "9:AA100", "8:4", "10:"};
  EXPECT_EQ(g_export, expected);
}

TEST_F(Sheet, CompletedSheetCarriesItsObjects) {
  std::string sheet1 = sheetXml(
      "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"3\" ySplit=\"150\" topLeftCell=\"D151\" "
      "state=\"frozen\"/></sheetView></sheetViews>" +
      cellsOf({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}) +
      "<hyperlinks><hyperlink ref=\"A1\" location=\"S2!A1\"/></hyperlinks>");
  std::string sheet2 = sheetXml(cellsOf({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}));
  std::string package2 = package({sheet1, sheet2}, borderStyles());
  ASSERT_EQ(importBytes(package2), 0);
  CompactTable *first = grid(0), *second = grid(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  CompactTable_AttachedGroup *panes = CompactTable_getAttachedObjectList(first, Ssml_AttachedObj_Pane_destructor);
  ASSERT_NE(panes, nullptr);
  // The pane's range starts at the last frozen row and column counted from 0: 150 - 1 = 149 and 3
  // - 1 = 2.
  EXPECT_EQ(panes->first->first.row, 149);
  EXPECT_EQ(panes->first->first.column, 2);
  EXPECT_EQ(panes->first->last.row, 1048575);
  EXPECT_EQ(panes->first->last.column, 16283);
  EXPECT_NE(CompactTable_getAttachedObjectList(first, Ssml_AttachedObj_Hyperlink_destructor), nullptr);
  EXPECT_NE(CompactTable_getAttachedObjectList(first, Ssml_AttachedObj_SheetProperties_destructor), nullptr);
  // The second sheet has its own properties and nothing of the first's.
  EXPECT_EQ(CompactTable_getAttachedObjectList(second, Ssml_AttachedObj_Pane_destructor), nullptr);
  EXPECT_EQ(CompactTable_getAttachedObjectList(second, Ssml_AttachedObj_Hyperlink_destructor), nullptr);
  EXPECT_NE(CompactTable_getAttachedObjectList(second, Ssml_AttachedObj_SheetProperties_destructor), nullptr);
}

// The defined names of a workbook of three sheets, as each sheet's grid holds them.
class SheetNames : public Sheet {
 protected:
  // Builds the package by hand, because package() writes no defined names. The three sheets are
  // identical, so a difference between their grids can come only from the text of the name "Both".
  void importWithName(const std::string &text) {
    std::string sheet = sheetXml(cellsOf({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}));
    std::vector<std::vector<std::string>> list = {{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                                  {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                                  {"rId3", "worksheet", "worksheets/sheet3.xml"}};
    std::string bytes = ssml_test::xlsx(
        ssml_test::workbook("<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Sheet2\" "
                            "sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"Sheet3\" sheetId=\"3\" r:id=\"rId3\"/></sheets>"
                            "<definedNames><definedName name=\"Both\">" +
                            text + "</definedName></definedNames>"),
        {{"xl/_rels/workbook.xml.rels", ssml_test::rels(list)},
         {"xl/worksheets/sheet1.xml", sheet},
         {"xl/worksheets/sheet2.xml", sheet},
         {"xl/worksheets/sheet3.xml", sheet}});
    ASSERT_EQ(importBytes(bytes), 0);
  }
  std::vector<std::string> names(int n) {
    std::vector<std::string> out;
    // A grid without defined names has no group, and the result is then an empty list. Objects are
    // read in the order of the list, which starts with the newest.
    CompactTable_AttachedGroup *g = CompactTable_getAttachedObjectList(grid(n), Ssml_AttachedObj_DefinedNameData_destructor);
    for (CompactTable_AttachedObject *o = g != nullptr ? g->first : nullptr; o != nullptr; o = o->next) {
      auto *d = static_cast<Ssml_DefinedNameData *>(CompactTable_attachedObjectData(o));
      // Each entry reads as reference number, name, first row and column, then text. The text is
      // taken by its length, without relying on a terminator.
      out.push_back(std::to_string(d->referenceNumber) + " " + qz_test::utf8(d->name) + " " +
                    std::to_string(o->first.row) + "," + std::to_string(o->first.column) + " " +
                    std::string(d->text, static_cast<size_t>(d->length)));
    }
    return out;
  }
};

TEST_F(SheetNames, AttachToTheSheetsTheyReferTo) {
  importWithName("Sheet2!$A$1,Sheet3!$B$2");
  EXPECT_TRUE(names(0).empty());
  // Newest first: the first reference, then the template over the whole sheet.
  EXPECT_EQ(names(1), (std::vector<std::string>{"1 Both 0,0 Sheet2!!REF!,Sheet3!!REF!",
                                                "0 Both 0,0 Sheet2!!REF!,Sheet3!!REF!"}));
  // The second reference carries number 2 and its own anchor, B2 as 1,1, but the text of the whole
  // name.
  EXPECT_EQ(names(2), (std::vector<std::string>{"2 Both 1,1 Sheet2!!REF!,Sheet3!!REF!"}));
}

// The template goes with its first reference to a sheet the workbook does not have, and is freed with the
// import; the reference that a real sheet took keeps its own name and text (the sanitizer build checks).
TEST_F(SheetNames, OutliveATemplateNoSheetTakes) {
  importWithName("'Gone'!$A$1,Sheet3!$B$2");
  EXPECT_TRUE(names(0).empty());
  EXPECT_TRUE(names(1).empty());
  // The missing sheet still uses up number 1, so the reference to Sheet3 stays number 2.
  EXPECT_EQ(names(2), (std::vector<std::string>{"2 Both 1,1 'Gone'!!REF!,Sheet3!!REF!"}));
}

TEST_F(Sheet, CommentsUpdateTakesTheMovedAnchor) {
  CompactTable *t = build(cellsOf({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}));
  ASSERT_NE(t, nullptr);
  Ssml_CommentData data{4, 1};
  ASSERT_EQ(CompactTable_attachObject(t, Ssml_AttachedObj_Comments_destructor, {4, 1}, {4, 1}, &data, sizeof data), 0);
  CompactTable_AttachedObject *o = CompactTable_getAttachedObjectList(t, Ssml_AttachedObj_Comments_destructor)->first;
  // Moving the object's anchor does not touch the comment's own record. The update copies the
  // position over, so the record's row goes from 4 to 4 + 2 = 6.
  o->first.row += 2;
  Ssml_AttachedObj_Comments_update(t);
  EXPECT_EQ(static_cast<Ssml_CommentData *>(CompactTable_attachedObjectData(o))->row, 6u);
}

// ---- Edit callbacks ------------------------------------------------------------------------------------------

std::vector<std::string> g_calls;

TEST_F(Sheet, EditCallbacksInsertAsManyColumnsOrRowsAsAreSelected) {
  // The three operations set below are lambdas without captures, since the fields are function
  // pointers; they record their calls in a global. The other operations stay null.
  Edr_TableEditServices services{};
  services.selGetTableColumnRow = [](Edr *, Edr_Object **table, int32_t *c0, int32_t *r0, int32_t *c1, int32_t *r1) {
    *table = nullptr;
    *c0 = 2;  // C to E
    *c1 = 4;
    *r0 = 6;
    *r1 = 6;
    return 0L;
  };
  services.addColumn = [](Edr *, Edr_Object *, int32_t at, int32_t count) {
    g_calls.push_back("columns " + std::to_string(at) + " " + std::to_string(count));
    return 0L;
  };
  services.addRow = [](Edr *, Edr_Object *, int32_t at, int32_t count) {
    g_calls.push_back("rows " + std::to_string(at) + " " + std::to_string(count));
    return 0L;
  };
  g_calls.clear();
  // With no services installed the callback reports that there is no edit operation.
  EXPECT_EQ(Ssml_Edit_insertTableColumnCb(doc_, 5), edr_edit::kNoEditOperation);
  Edr_Services_installTableEdit(&services);
  // For columns, 5 inserts after the selection and 4 before it. Columns 2 to 4 are selected, so
  // the count is 4 - 2 + 1 = 3 and the position 4 + 1 = 5 or 2. For rows, 5 gives position 6 + 1 =
  // 7 and count 1, while 3 returns 0 without inserting, so four calls leave three records.
  EXPECT_EQ(Ssml_Edit_insertTableColumnCb(doc_, 5), 0);
  EXPECT_EQ(Ssml_Edit_insertTableColumnCb(doc_, 4), 0);
  EXPECT_EQ(Ssml_Edit_insertTableRowCb(doc_, 5), 0);
  EXPECT_EQ(Ssml_Edit_insertTableRowCb(doc_, 3), 0);
  // The table is a local of this test, so it is taken out before the test ends, and later tests
  // start without services.
  Edr_Services_installTableEdit(nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"columns 5 3", "columns 2 3", "rows 7 1"}));
  uint32_t unit = 0;
  EXPECT_EQ(Ssml_Edit_selectionDefaultUnitCb(&unit), 0);
  EXPECT_EQ(unit, edr_edit::kUnitCell);
  // The struct is deliberately left uninitialised: the null setStyle checked below must have been
  // written by the fill itself.
  Edr_DocumentEditCallbacks table;
  Ssml_Edit_fillCallbacks(&table);
  EXPECT_EQ(table.editable, 1u);
  EXPECT_EQ(table.setStyle, nullptr);
  EXPECT_EQ(table.deleteTableElement, Edr_Table_deleteElement);
  EXPECT_NE(table.isObjEditable, nullptr);
}

}  // namespace
