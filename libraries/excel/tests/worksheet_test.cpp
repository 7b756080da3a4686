// The worksheet substream: cells of every record kind, rows, columns, extents, the records that are kept or
// passed over, and the limits that keep a crafted sheet small.
#include "xls_fixture.h"

#include <algorithm>

#include "edr/events.h"
#include "excel/limits.h"
#include "pal/event.h"
#include "pal/shutdown.h"

namespace {

using namespace xls_test;

std::string cellHead(uint16_t row, uint16_t column, uint16_t xfIndex) { return u16(row) + u16(column) + u16(xfIndex); }
std::string rowRecord(uint16_t row, uint16_t colMic, uint16_t colMac, uint16_t height, uint16_t options,
                      uint16_t xfIndex) {
  return record(0x0208, u16(row) + u16(colMic) + u16(colMac) + u16(height) + u32(0) + u16(options) + u16(xfIndex));
}

class Worksheet : public XlsTest {
 protected:
  // The one worksheet of a workbook whose sheet holds the records (globals given too).
  WorksheetSeen sheet(const std::string &records, long *err, const std::string &globals = "") {
    ImportSeen s;
    *err = importStream(workbook(globals, {{"S", records}}), &s);
    return s.worksheets.empty() ? WorksheetSeen{} : s.worksheets[0];
  }
  WorksheetSeen sheet(const std::string &records, const std::string &globals = "") {
    long err = -1;
    WorksheetSeen w = sheet(records, &err, globals);
    EXPECT_EQ(err, 0);
    return w;
  }
  static const CellSeen *cellAt(const WorksheetSeen &w, uint32_t row, uint32_t column) {
    for (const CellSeen &c : w.cells)
      if (c.row == row && c.column == column) return &c;
    return nullptr;
  }
  // Extra XF records so that XF indexes up to 16 + count exist.
  static std::string moreXfs(int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += xf(0, 0);
    return out;
  }
};

TEST_F(Worksheet, CellKinds) {
  std::string records =
      number(0, 0, 2.5) + record(0x027E, cellHead(0, 1, 15) + u32(0x00000006)) + record(0x0201, cellHead(0, 2, 16)) +
      record(0x0205, cellHead(0, 3, 15) + u8(1) + u8(0)) + record(0x0205, cellHead(0, 4, 15) + u8(7) + u8(1)) +
      record(0x00BD, u16(1) + u16(0) + u16(15) + u32(0x3FF00000) + u16(16) + u32(0x00000197) + u16(1)) +
      record(0x00BE, u16(2) + u16(3) + u16(15) + u16(16) + u16(4)) +
      record(0x00D6, cellHead(3, 0, 15) + u16(2) + "hi" + u8(1) + u8(1) + u8(5));
  WorksheetSeen w = sheet(records, moreXfs(1));
  struct Case {
    uint32_t row, column;
    std::string value;
    uint16_t xf;
  };
  const Case cases[] = {
      {0, 0, "n\t2.5", 15}, {0, 1, "n\t1", 15},    {0, 2, "b\t", 16}, {0, 3, "t\t1", 15}, {0, 4, "e\t7", 15},
      {1, 0, "n\t1", 15},   {1, 1, "n\t1.01", 16}, {2, 3, "b\t", 15}, {2, 4, "b\t", 16},  {3, 0, "s\thi", 15},
  };
  for (const Case &c : cases) {
    const CellSeen *cell = cellAt(w, c.row, c.column);
    ASSERT_NE(cell, nullptr) << c.row << "," << c.column;
    EXPECT_EQ(cell->value, c.value) << c.row << "," << c.column;
    EXPECT_EQ(cell->xf, c.xf) << c.row << "," << c.column;
  }
  EXPECT_EQ(w.cells.size(), std::size(cases));
  EXPECT_EQ(w.rowEnd, 4u);
  EXPECT_EQ(w.columnEnd, 5u);
}

TEST_F(Worksheet, StringsShareTheTable) {
  // A LABEL and a LABELSST of the same text refer to one shared string; an index past the table is blank.
  std::string sst = record(0x00FC, u32(1) + u32(1) + xlString("same"));
  std::string records = record(0x0204, cellHead(0, 0, 15) + xlString("same")) +
                        record(0x00FD, cellHead(0, 1, 15) + u32(0)) + record(0x00FD, cellHead(0, 2, 15) + u32(9));
  ImportSeen s;
  uint32_t count = 0;
  ASSERT_EQ(importStream(workbook(sst, {{"S", records}}), &s, u"Workbook",
                         [&](CompactTable_Workbook *wb) { count = CompactTable_SharedString_getNumber(wb); }),
            0);
  ASSERT_EQ(s.worksheets.size(), 1u);
  const WorksheetSeen &w = s.worksheets[0];
  EXPECT_EQ(count, 1u);
  ASSERT_NE(cellAt(w, 0, 0), nullptr);
  EXPECT_EQ(cellAt(w, 0, 0)->value, "s\tsame");
  EXPECT_EQ(cellAt(w, 0, 1)->value, "s\tsame");
  EXPECT_EQ(cellAt(w, 0, 2)->value, "b\t");
}

TEST_F(Worksheet, RowsAndHeights) {
  std::string records = record(0x0225, u16(0) + u16(300)) + rowRecord(0, 0, 1, 400, 0x0100, 15) +
                        rowRecord(1, 0, 1, 400, 0x0120, 15) + rowRecord(2, 0, 1, 0x8000 | 400, 0x0100, 15) +
                        number(0, 0, 1) + number(1, 0, 1) + number(2, 0, 1) + number(4, 0, 1);
  WorksheetSeen w = sheet(records);
  ASSERT_EQ(w.rowHeights.size(), 5u);
  EXPECT_EQ(w.rowHeights[0], 400u << 16);
  EXPECT_EQ(w.rowHeights[1], 0u);          // hidden
  EXPECT_EQ(w.rowHeights[2], 300u << 16);  // default-height flag
  EXPECT_EQ(w.rowHeights[3], 300u << 16);  // no record
  // A cell whose row had no ROW record gets a row of XF 15 with the default height.
  ASSERT_EQ(w.rows.size(), 4u);
  EXPECT_EQ(w.rows[3].row, 4);
  EXPECT_EQ(w.rows[3].xf, 15);
  EXPECT_EQ(w.rows[3].height, 300);
}

TEST_F(Worksheet, ManyRowsInAnyOrderWithRepeats) {
  // Rows are made in runs: thousands of ROW records, backwards, each number twice (the second one dropped),
  // with cells before and after their rows, keep their order, heights and cells; the sanitizer build's leak
  // check sees every run and cell array go.
  std::string records;
  const uint16_t kRows = 3000;
  for (uint16_t i = 0; i < kRows; i++) {
    uint16_t row = uint16_t(kRows - 1 - i);
    if (row % 5 == 0) records += number(row, 1, row);
    records += rowRecord(row, 0, 2, uint16_t(200 + row % 100), 0x0100, 15);
    records += rowRecord(row, 0, 2, 999, 0x0100, 15);
    records += number(row, 0, row);
  }
  records += number(kRows + 10, 0, 1);  // a row made for a pending cell
  WorksheetSeen w = sheet(records);
  ASSERT_EQ(w.rows.size(), size_t{kRows} + 1);
  for (uint16_t row = 0; row < kRows; row++) {
    ASSERT_EQ(w.rows[row].row, row);
    EXPECT_EQ(w.rows[row].height, 200 + row % 100) << row;
  }
  EXPECT_EQ(w.rows[kRows].row, kRows + 10);
  EXPECT_EQ(cellAt(w, 2995, 0)->value, "n\t" + numberText(2995));
  EXPECT_EQ(cellAt(w, 2995, 1)->value, "n\t" + numberText(2995)) << "a cell before its row";
}

TEST_F(Worksheet, FormattedRowsFill) {
  struct Case {
    uint16_t options, colMac;
    size_t cells;
  };
  for (const Case &c : {Case{0x0180, 0, 10}, Case{0x0180, 14, 14}, Case{0x01C0, 0, 0}, Case{0x0180, 65535, 256}}) {
    WorksheetSeen w = sheet(rowRecord(0, 0, c.colMac, 255, c.options, 20), moreXfs(8));
    EXPECT_EQ(w.cells.size(), c.cells) << c.options << " " << c.colMac;
    for (const CellSeen &cell : w.cells) EXPECT_EQ(cell.xf, 20);
    EXPECT_LE(w.columnEnd, 256u);
  }
  // An XF below 16 fills nothing.
  EXPECT_TRUE(sheet(rowRecord(0, 0, 5, 255, 0x0180, 15), moreXfs(8)).cells.empty());
}

TEST_F(Worksheet, LimitsOfCraftedSheets) {
  // A cell beyond column IV is dropped; a DIMENSION and a ROW with column 65,535 are capped at 256 columns.
  std::string records = record(0x0200, u32(0) + u32(3) + u16(0) + u16(65535) + u16(0)) +
                        rowRecord(0, 0, 65535, 255, 0x0100, 15) + number(0, 65535, 1) + number(0, 300, 1) +
                        number(0, 2, 7);
  WorksheetSeen w = sheet(records);
  ASSERT_EQ(w.cells.size(), 1u);
  EXPECT_EQ(w.cells[0].column, 2u);
  EXPECT_EQ(w.columnEnd, 256u);
  for (const Excel_Row &r : w.rows) EXPECT_LE(r.cellCount, 256);
  // A COLINFO of 13 bytes fails the sheet; 12 bytes read.
  long err = 0;
  sheet(record(0x007D, std::string(13, '\0')), &err);
  EXPECT_EQ(err, Excel_Err_InvalidRecord);
  EXPECT_EQ(sheet(record(0x007D, u16(1) + u16(2) + u16(4096) + u16(17) + u16(1) + u16(0))).colInfos.size(), 1u);
  // Twenty column ranges stay in file order with their fields as the records give them.
  std::string ranges;
  for (uint16_t c = 0; c < 20; c++)
    ranges += record(0x007D, u16(2 * c) + u16(2 * c + 1) + u16(256 * c) + u16(15) + u16(c % 2) + u16(0));
  std::vector<Excel_ColInfo> infos = sheet(ranges).colInfos;
  ASSERT_EQ(infos.size(), 20u);
  for (uint16_t c = 0; c < 20; c++) {
    EXPECT_EQ(infos[c].firstColumn, 2 * c);
    EXPECT_EQ(infos[c].lastColumn, 2 * c + 1);
    EXPECT_EQ(infos[c].width, 256 * c);
    EXPECT_EQ(infos[c].options, c % 2);
  }
  // A MULRK whose last column is below its first adds nothing; one cut short is 17.
  EXPECT_TRUE(sheet(record(0x00BD, u16(0) + u16(5) + u16(15) + u32(6) + u16(4))).cells.empty());
  sheet(record(0x00BD, u16(0) + u16(1) + u16(15) + u32(6) + u16(4)), &err);
  EXPECT_EQ(err, Excel_Err_BufferEnd);
  sheet(record(0x00BE, u16(0) + u16(0) + u16(15) + u16(3)), &err);
  EXPECT_EQ(err, Excel_Err_BufferEnd);
}

// Rows that ask for placeholder cells past the limit are cut from the sheet, with an information event; a
// sheet under the limit keeps every row.
TEST_F(Worksheet, PlaceholderCellsStopAtTheLimit) {
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
  ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
  std::vector<int32_t> codes;
  ASSERT_EQ(Event_registerHandler(
                ctx_, ctx_->eventQueue, Event_Type_Information,
                [](WenaxContext *, Event_Record *event, void *user, int32_t *) {
                  static_cast<std::vector<int32_t> *>(user)->push_back(
                      static_cast<const Edr_Event_Information *>(event->data)->code);
                },
                &codes),
            0);
  Pal_Properties_setStringChar(ctx_, ctx_->properties, Excel_PlaceholderCellsLimit.key, "2000", 0);
  struct Case {
    const char *what;
    std::string records;
    uint32_t rowEnd;  // 0: not cut
  };
  // Each ROW of 256 columns opens 256 placeholders (a formatted row's blanks count too); a cell record pays
  // for its own slot.
  std::string plain, formatted, far, sparse;
  for (uint16_t row = 0; row < 40; row++) {
    plain += rowRecord(row, 0, 256, 255, 0x0100, 15);
    formatted += rowRecord(row, 0, 256, 255, 0x0180, 20);
    far += number(row, 255, row);
    sparse += rowRecord(row, 0, 4, 255, 0x0100, 15);
  }
  const std::string dimension = record(0x0200, u32(0) + u32(40) + u16(0) + u16(256) + u16(0));
  const Case cases[] = {
      // Rows 1 and 30 open 255 each for their cells, rows 0 and 2 to 5 take 256 more each: row 6 passes.
      {"plain rows", dimension + plain + number(1, 3, 1) + number(30, 0, 2), 6},
      // 256 blanks a row: row 7 passes.
      {"formatted rows", formatted + number(1, 3, 1), 7},
      // 255 a row for a cell in column IV of a row without a record: row 7 passes.
      {"cells far out in rows without records", dimension + far, 7},
      {"narrow rows", record(0x0200, u32(0) + u32(40) + u16(0) + u16(4) + u16(0)) + sparse + number(39, 3, 5), 0},
  };
  for (const Case &c : cases) {
    codes.clear();
    WorksheetSeen w = sheet(c.records, moreXfs(8));
    Event_waitQueueEmpty(ctx_->eventQueue);
    bool cut = std::count(codes.begin(), codes.end(), Excel_Info_SheetCut) == 1;
    EXPECT_EQ(cut, c.rowEnd != 0) << c.what;
    if (c.rowEnd != 0) {
      EXPECT_EQ(w.rowEnd, c.rowEnd) << c.what;
      for (const Excel_Row &r : w.rows) EXPECT_LT(uint32_t(r.row), c.rowEnd) << c.what;
      for (const CellSeen &cell : w.cells) EXPECT_LT(cell.row, c.rowEnd) << c.what;
    } else {
      EXPECT_EQ(w.rows.size(), 40u) << c.what;
    }
  }
  const WorksheetSeen cut = sheet(dimension + plain + number(1, 3, 1));
  const CellSeen *kept = cellAt(cut, 1, 3);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->value, "n\t1");
  EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
}

TEST_F(Worksheet, Extents) {
  WorksheetSeen w = sheet(record(0x0200, u32(0) + u32(10) + u16(0) + u16(3) + u16(0)));
  EXPECT_EQ(w.rowEnd, 11u);
  EXPECT_EQ(w.columnEnd, 4u);
  // An empty sheet with an all-zero DIMENSION still has one row and one column.
  w = sheet(record(0x0200, std::string(14, '\0')));
  EXPECT_EQ(w.rowEnd, 1u);
  EXPECT_EQ(w.columnEnd, 1u);
  // A short DIMENSION leaves the extents; the old id with its BIFF8 length reads.
  w = sheet(record(0x0200, u32(0) + u32(10)));
  EXPECT_EQ(w.rowEnd, 0u);
  w = sheet(record(0x0000, u32(0) + u32(4) + u16(0) + u16(2) + u16(0)));
  EXPECT_EQ(w.rowEnd, 5u);
}

TEST_F(Worksheet, SheetSettings) {
  std::string header = record(0x0014, u16(5) + u8(0) + "first") + record(0x0014, u16(6) + u8(0) + "second");
  std::string footer = record(0x0015, u16(2) + u8(1) + u16(0x263A) + u16('!'));
  std::string margins = record(0x0026, f64(1.5)) + record(0x0029, f64(0.75));
  std::string window =
      record(0x023E, u16(0x06B6 | 8) + u16(3) + u16(2) + u16(0x40) + u16(0) + u16(0) + u32(0) + u16(0) + u16(0));
  std::string merged = record(0x00E5, u16(2) + u16(0) + u16(1) + u16(0) + u16(2) + u16(3) + u16(3) + u16(1) + u16(4));
  WorksheetSeen w = sheet(header + footer + margins + window + merged + record(0x0012, u16(1)));
  EXPECT_EQ(w.header, "first");
  EXPECT_EQ(w.footer, "\xE2\x98\xBA!");
  EXPECT_EQ(w.margins[0], 1.5);
  EXPECT_EQ(w.margins[1], 0.2);
  EXPECT_EQ(w.margins[3], 0.75);
  EXPECT_EQ(w.window.options, 0x06BE);
  EXPECT_EQ(w.window.topRow, 3);
  EXPECT_EQ(w.frozen, 1u);
  EXPECT_EQ(w.isProtected, 1u);
  ASSERT_EQ(w.merged.size(), 2u);
  EXPECT_EQ(w.merged[1].lastColumn, 4);
  // Header, footer, margins, WINDOW2 and PROTECT are kept for the writer.
  for (uint16_t id : {0x0014, 0x0015, 0x0026, 0x0029, 0x023E, 0x0012})
    EXPECT_NE(std::find(w.keptRecords.begin(), w.keptRecords.end(), id), w.keptRecords.end()) << id;
  // Without WINDOW2 the options show grid lines and zeros.
  EXPECT_EQ(sheet("").window.options, Excel_Window_DefaultOptions);
}

TEST_F(Worksheet, PivotRecordsArePassedOver) {
  std::string view = record(0x00B0, u16(0) + u16(0) + u16(0) + u16(0) + u16(3) + u16(4) + u16(2) +
                                        std::string(18, '\0') + u16(5) + u16(2) + std::string(8, '\0'));
  // A SELECTION with pane 9 among the pivot records would be invalid, but pivot records are skipped whole.
  std::string pivot =
      record(0x00B1, std::string(10, '\0')) + record(0x00D5, u16(1)) + record(0x00B2, std::string(4, '\0'));
  WorksheetSeen w = sheet(view + pivot + number(6, 1, 3));
  ASSERT_EQ(w.pivots.size(), 1u);
  EXPECT_EQ(w.pivots[0].firstRow, 2);
  EXPECT_EQ(w.pivots[0].firstColumn, 1);
  EXPECT_EQ(w.pivots[0].lastRow, 8);
  EXPECT_EQ(w.pivots[0].lastColumn, 3);
  ASSERT_EQ(w.cells.size(), 1u);
  EXPECT_EQ(w.cells[0].value, "n\t3");
  // A short SXVIEW gives no area, and its records are still passed over.
  w = sheet(record(0x00B0, std::string(10, '\0')) + pivot + number(0, 0, 1));
  EXPECT_TRUE(w.pivots.empty());
  EXPECT_EQ(w.cells.size(), 1u);
}

TEST_F(Worksheet, EmbeddedSubstreamsAreNotCells) {
  std::string chart = bof(Excel_Substream_Chart) + number(9, 9, 9) + eof();
  WorksheetSeen w = sheet(number(0, 0, 1) + chart + number(1, 0, 2));
  EXPECT_EQ(w.cells.size(), 2u);
  EXPECT_EQ(cellAt(w, 9, 9), nullptr);
}

TEST_F(Worksheet, CodePageOfOlderWorkbooks) {
  // BIFF5 8-bit text follows the workbook's CODEPAGE; BIFF8 8-bit text is Latin-1.
  std::string label5 = record(0x0204, cellHead(0, 0, 15) + u16(1) + "\xC6");
  auto biff5 = [&](const std::string &globals) {
    std::string base = bof(Excel_Substream_Globals, Excel_Biff5) + globals;
    for (int i = 0; i < 5; i++)
      base += record(0x0031, u16(200) + u16(0) + u16(0x7FFF) + u16(400) + u16(0) + u8(0) + u8(0) + u8(0) + u8(0) +
                                 u8(5) + "Arial");
    for (int i = 0; i < 16; i++) base += record(0x00E0, u16(0) + u16(0) + u16(1) + std::string(10, '\0'));
    std::string bound = record(0x0085, u32(0) + u8(0) + u8(0) + u8(1) + "\xC6");
    uint32_t position = uint32_t(base.size() + bound.size() + eof().size());
    bound = record(0x0085, u32(position) + u8(0) + u8(0) + u8(1) + "\xC6");
    return base + bound + eof() + bof(Excel_Substream_Worksheet, Excel_Biff5) + label5 + eof();
  };
  ImportSeen s;
  ASSERT_EQ(importStream(biff5(record(0x0042, u16(1251))), &s, u"Book"), 0);
  ASSERT_EQ(s.worksheets.size(), 1u);
  EXPECT_EQ(s.sheets[0].name, "\xD0\x96");  // U+0416 in windows-1251
  EXPECT_EQ(s.worksheets[0].cells[0].value, "s\t\xD0\x96");
  EXPECT_FALSE(s.callbacksInstalled);
  ImportSeen latin;
  ASSERT_EQ(importStream(biff5(""), &latin, u"Book"), 0);
  EXPECT_EQ(latin.sheets[0].name, "\xC3\x86");
}

}  // namespace
