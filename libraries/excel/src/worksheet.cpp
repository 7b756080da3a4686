// The worksheet substream: its record loop, the cell and row store, and the steps at its EOF.
#include "excel/worksheet.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "compacttable/workbook.h"
#include "excel/biff.h"
#include "excel/globals.h"
#include "excel/limits.h"
#include "package/ole.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "ssheet/errors.h"

namespace {

namespace rec {
constexpr uint16_t kDimensionsOld = 0x0000;
constexpr uint16_t kFormula = 0x0006;
// The older formats' FORMULA id, which some writers put on BIFF8 formulas of the same body.
constexpr uint16_t kFormulaOlderId = 0x0406;
constexpr uint16_t kProtect = 0x0012;
constexpr uint16_t kPassword = 0x0013;
constexpr uint16_t kHeader = 0x0014;
constexpr uint16_t kFooter = 0x0015;
constexpr uint16_t kWindowProtect = 0x0019;
constexpr uint16_t kNote = 0x001C;
// The margin records have consecutive ids from here to kBottomMargin in the order left, right,
// top, bottom. handleRecord uses the distance from this id as an index.
constexpr uint16_t kLeftMargin = 0x0026;
constexpr uint16_t kBottomMargin = 0x0029;
constexpr uint16_t kPane = 0x0041;
constexpr uint16_t kDefColWidth = 0x0055;
constexpr uint16_t kObj = 0x005D;
constexpr uint16_t kColInfo = 0x007D;
constexpr uint16_t kWriteProt = 0x0086;
constexpr uint16_t kSxView = 0x00B0;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kMulBlank = 0x00BE;
constexpr uint16_t kRString = 0x00D6;
constexpr uint16_t kMergedCells = 0x00E5;
constexpr uint16_t kDrawing = 0x00EC;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kHlink = 0x01B8;
constexpr uint16_t kDimension = 0x0200;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kRow = 0x0208;
constexpr uint16_t kDefaultRowHeight = 0x0225;
constexpr uint16_t kRk = 0x027E;
}  // namespace rec

// Compared with the whole options word and not used as a mask: a row that also has the hidden bit,
// 0x01A0, does not match.
constexpr uint16_t kFormattedRow = 0x0180;
constexpr uint16_t kHiddenRow = 0x0020;
// A bit of the row's height word, not of its options; a row with it takes the sheet's default
// height.
constexpr uint16_t kDefaultHeight = 0x8000;
constexpr uint16_t kFrozenPanes = 0x0008;
// The first run of a sheet's rows holds this many, each next one twice as many up to the most, which keeps
// a run (8 KiB of rows) among the engine heap's own blocks rather than the C library's.
constexpr uint32_t kFirstRowRun = 32;
constexpr uint32_t kMostRowRun = 256;
// A sheet's column ranges start with room for this many, growing by the engine's rule after.
constexpr uint32_t kFirstColInfos = 8;

// The records of a sheet that the writer copies from the source.
bool isKept(uint16_t id) {
  // The ranges take in the header, footer, protection and margin records, which are also parsed
  // into the sheet. Cell and row records such as 0x0203 and 0x0208 are not kept, as their content
  // goes into the row store.
  if ((id >= 0x000F && id <= 0x0015) || (id >= 0x0019 && id <= 0x001B) || (id >= 0x0026 && id <= 0x002B) ||
      (id >= 0x0080 && id <= 0x0084) || (id >= 0x01AF && id <= 0x01B2))
    return true;
  switch (id) {
    case 0x000C:
    case 0x000D:
    case 0x001D:
    case 0x0041:
    case 0x004D:
    case 0x0055:
    case 0x007D:
    case 0x005E:
    case 0x0063:
    case 0x0090:
    case 0x0099:
    case 0x009D:
    case 0x00A0:
    case 0x00A1:
    case 0x00B0:
    case 0x00DD:
    case 0x00E9:
    case 0x00EF:
    case 0x01B8:
    case 0x01BA:
    case 0x01BC:
    case 0x01BE:
    case 0x0200:
    case 0x0225:
    case 0x023E:
    case 0x0866:
    case 0x0867:
      return true;
    default:
      return false;
  }
}

// The records of a pivot table that follow its SXVIEW.
bool isPivotRecord(uint16_t id) {
  // The gaps matter: 0x00B3 and 0x00F6 are not pivot records here, so either of them ends the run
  // that readSxView passes over.
  if ((id >= 0x00B0 && id <= 0x00B2) || (id >= 0x00B4 && id <= 0x00B6) || (id >= 0x00D0 && id <= 0x00D2) ||
      (id >= 0x00F0 && id <= 0x00F5) || (id >= 0x00F7 && id <= 0x00F9))
    return true;
  switch (id) {
    case 0x003C:
    case 0x00C5:
    case 0x00C6:
    case 0x00CD:
    case 0x00D5:
    case 0x00DC:
    case 0x00E3:
    case 0x00FB:
    case 0x0100:
    case 0x0103:
    case 0x0122:
    case 0x01BB:
    case 0x0802:
    case 0x0810:
    case 0x0864:
      return true;
    default:
      return false;
  }
}

uint32_t capColumns(uint32_t columns) { return std::min(columns, Excel_ColumnLimit); }

// Fills a slot that no record has set. The kind is what later lets addCellToExistingRow give the
// slot back to the sheet's limit, and the format is the column's. The shared string index is -1
// because 0 is a valid index.
Excel_CellValue placeholder(uint16_t xf) {
  Excel_CellValue v{};
  v.xf = xf;
  v.kind = Excel_Cell_Placeholder;
  v.sharedString = -1;
  return v;
}

Excel_CellValue cellOf(uint16_t xf, uint32_t kind) {
  Excel_CellValue v{};
  v.xf = xf;
  v.kind = kind;
  v.sharedString = -1;
  return v;
}

// Fills the half-open range from..to; nothing happens when from is not below to.
void fillPlaceholders(const Excel_BoundSheet *sheet, Excel_CellValue *cells, uint32_t from, uint32_t to) {
  for (uint32_t c = from; c < to; c++) cells[c] = placeholder(Excel_columnXf(sheet, c));
}

// Without a hook the answer is the widest row met so far. A hook gets both numbers by address and
// may change them, but only the columns are used.
uint32_t estimatedColumns(Excel_BoundSheet *sheet, Excel_ImportContext *context) {
  uint32_t rows = sheet->rowEnd, columns = sheet->widestRow;
  if (Excel_getHooks()->estimateTableSize != nullptr)
    Excel_getHooks()->estimateTableSize(sheet, context, &rows, &columns);
  return columns;
}

// Whether a row may reach out to count slots so that a formatted column shows.
bool columnFormatReaches(const Excel_BoundSheet *sheet, uint32_t count) {
  // Looks only at the last of the count columns: if that one has the default format, widening the
  // row to it is not worth the slots. The test for zero comes first, as count - 1 would wrap.
  return count > 0 && count <= Excel_ColumnLimit && Excel_columnXf(sheet, count - 1) != Excel_DefaultXf;
}

// What growCells gives when the slots would pass the sheet's placeholder limit: the row is cut, nothing grown.
constexpr long kCut = -1;

// Keeps the lowest row that went over the limit. The flag decides whether cutRow already holds a
// value, so its content before the first cut does not matter.
void cutAt(Excel_BoundSheet *sheet, uint32_t row) {
  sheet->cutRow = sheet->cut ? std::min(sheet->cutRow, row) : row;
  sheet->cut = true;
}

// Grows the row's cells to count, the new slots placeholders; paid (0 or 1) of them are for a cell record,
// the others count against the sheet's placeholder limit.
long growCells(Excel_BoundSheet *sheet, Excel_Row *row, uint32_t count, uint32_t paid) {
  // While row->cells is null the caller must have set cellCount to 0, or slots that do not exist
  // would count as old ones and stay unfilled. With 3 old slots, count 10 and paid 1, 6 slots are
  // charged to the limit.
  uint32_t old = static_cast<uint32_t>(std::max(row->cellCount, 0));
  uint64_t unpaid = count > old + paid ? count - old - paid : 0;
  uint64_t limit = sheet->placeholderLimit != 0 ? sheet->placeholderLimit : Excel_PlaceholderCellsLimit.defaultValue;
  // Tested before anything is charged or allocated, so a cut row keeps the cells and the count it
  // had.
  if (sheet->placeholderCells + unpaid > limit) {
    cutAt(sheet, static_cast<uint32_t>(row->row));
    return kCut;
  }
  sheet->placeholderCells += unpaid;
  void *grown = Pal_Mem_realloc(row->cells, size_t{count} * sizeof(Excel_CellValue));
  if (grown == nullptr) return Excel_Err_NoMemory;
  row->cells = static_cast<Excel_CellValue *>(grown);
  // Only the new tail is filled, and cellCount is raised after that, so the count covers
  // initialised slots only.
  fillPlaceholders(sheet, row->cells, static_cast<uint32_t>(row->cellCount), count);
  row->cellCount = static_cast<int32_t>(count);
  return 0;
}

// Puts the cell at the head of the list, which therefore runs from newest to oldest. The value's
// heap parts pass to the list only on success; on failure the caller still has to free them.
// addCell has checked that row and column fit 16 bits.
long pushPending(Excel_BoundSheet *sheet, const Excel_CellValue *value, uint32_t row, uint32_t column) {
  auto *cell = static_cast<Excel_PendingCell *>(Pal_Mem_malloc(sizeof(Excel_PendingCell)));
  if (cell == nullptr) return Excel_Err_NoMemory;
  cell->row = static_cast<uint16_t>(row);
  cell->column = static_cast<uint16_t>(column);
  cell->value = *value;
  cell->next = sheet->pending;
  sheet->pending = cell;
  return 0;
}

// ---- Records --------------------------------------------------------------------------------------------

struct Reader {
  Excel_ImportContext *context;
  Excel_BoundSheet *sheet;
  bool biff8;
};

long addSimple(Reader &r, const uint8_t *body, uint32_t kind, Excel_CellValue value) {
  (void)kind;
  // Row and column are the first two words of the body; the caller has checked the length.
  return addCell(r.sheet, &value, Excel_le16(body), Excel_le16(body + 2), r.context);
}

char16_t *headerText(const Reader &r, const uint8_t *body, size_t length) {
  size_t count, start;
  bool wide = false;
  if (r.biff8) {
    if (length < 2) return nullptr;
    count = Excel_le16(body);
    // In BIFF8 a two-byte count and a flag byte come before the text, and bit 0 of the flag says
    // that the characters are two bytes wide. The older layout has a single count byte.
    start = 3;
    if (length >= 3) wide = (body[2] & 1) != 0;
  } else {
    count = body[0];
    start = 1;
  }
  size_t available = length > start ? length - start : 0;
  // The stated count is cut to what the body holds. A wide BIFF8 body of 13 bytes leaves 10 after
  // its head, so at most 5 characters are read.
  count = std::min(count, wide ? available / 2 : available);
  if (!wide) return Excel_decode8(r.context, body + start, count);
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((count + 1) * sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  for (size_t i = 0; i < count; i++) text[i] = Excel_le16(body + start + 2 * i);
  text[count] = 0;
  return text;
}

long readHeaderFooter(Reader &r, const uint8_t *body, size_t length, char16_t **slot) {
  if (length == 0) return 0;
  char16_t *text = headerText(r, body, length);
  if (text == nullptr) return Excel_Err_NoMemory;
  // The first header or footer of a sheet stays; the text of a later one is freed again. An empty
  // record does not take the slot.
  if (*slot == nullptr) {
    *slot = text;
  } else {
    Pal_Mem_free(text);
  }
  return 0;
}

long readMulti(Reader &r, const uint8_t *body, size_t length, bool rk) {
  if (length < 6) return Excel_Err_BufferEnd;
  // The last column is stored at the very end of the body, behind the entries, so it is found from
  // the length.
  uint16_t row = Excel_le16(body), first = Excel_le16(body + 2), last = Excel_le16(body + length - 2);
  if (last < first) return 0;
  size_t entry = rk ? 6 : 2;
  size_t count = size_t{last} - first + 1;
  // Row and first column take 4 bytes and the last column 2. Three RK entries of 6 bytes need 4 +
  // 18 + 2 = 24, and a shorter body is an error before any cell is added.
  if (4 + entry * count + 2 > length) return Excel_Err_BufferEnd;
  for (size_t i = 0; i < count; i++) {
    const uint8_t *p = body + 4 + entry * i;
    Excel_CellValue v = cellOf(Excel_le16(p), Excel_Cell_Blank);
    if (rk) setValueFromRK(Excel_le32(p + 2), &v);
    // Cells already added stay when a later one fails. A column past the limit is dropped by
    // addCell without an error.
    if (long err = addCell(r.sheet, &v, row, first + static_cast<uint32_t>(i), r.context); err != 0) return err;
  }
  return 0;
}

long readRString(Reader &r, const uint8_t *body, size_t length) {
  if (length < 8) return Excel_Err_BufferEnd;
  // A count larger than the bytes after the 8-byte head is cut rather than refused.
  size_t count = std::min<size_t>(Excel_le16(body + 6), length - 8);
  Excel_CellValue v = cellOf(Excel_le16(body + 4), Excel_Cell_String);
  v.payload.string.text = Excel_decode8(r.context, body + 8, count);
  if (v.payload.string.text == nullptr) return Excel_Err_NoMemory;
  size_t at = 8 + count;
  // A count byte and then pairs of position and font follow the text. With a 20-byte body and 5
  // characters, at is 13 and at most (20 - 13 - 1) / 2 = 3 runs are read. A body that ends with
  // the text has none.
  size_t runs = at < length ? std::min<size_t>(body[at], (length - at - 1) / 2) : 0;
  if (runs > 0) {
    auto *list = static_cast<CompactTable_TextRun *>(Pal_Mem_malloc(runs * sizeof(CompactTable_TextRun)));
    if (list == nullptr) {
      // Up to the call of addCell the text belongs to this function, so it is freed here.
      Excel_CellValue_free(&v);
      return Excel_Err_NoMemory;
    }
    for (size_t i = 0; i < runs; i++) {
      list[i].position = body[at + 1 + 2 * i];
      list[i].font = body[at + 2 + 2 * i];
    }
    v.payload.string.runs = list;
    v.payload.string.runCount = static_cast<uint16_t>(runs);
  }
  // From here on addCell owns the text and the runs: it stores them, or frees them when it drops
  // the cell or fails.
  return addCell(r.sheet, &v, Excel_le16(body), Excel_le16(body + 2), r.context);
}

long readLabel(Reader &r, const uint8_t *body, size_t length) {
  if (length < 6) return Excel_Err_BufferEnd;
  // The string may go on in CONTINUE records, which the string reader takes from the stream.
  Excel_StringBuffer buffer{};
  // The string reader gets a heap copy of its own and not the temporary buffer, which handleRecord
  // frees. The pointer is read back from the buffer structure when the copy is freed.
  buffer.body = static_cast<uint8_t *>(Pal_Mem_malloc(length));
  if (buffer.body == nullptr) return Excel_Err_NoMemory;
  std::memcpy(buffer.body, body, length);
  // Skips row, column and XF, 2 bytes each, which come before the string.
  buffer.position = 6;
  buffer.end = buffer.capacity = static_cast<uint32_t>(length);
  CompactTable_SharedString entry{};
  long err = readSSTString(r.context, &entry, &buffer, r.biff8 ? 1 : 0);
  Pal_Mem_free(buffer.body);
  if (err != 0) return err;
  int32_t index = 0;
  if ((err = CompactTable_SharedStrings_addString(r.context->workbook, &entry, &index)) != 0) return err;
  Excel_CellValue v = cellOf(Excel_le16(body + 4), Excel_Cell_String);
  // The cell refers to the string by index, and its payload repeats the pointers of the table's
  // entry. No second copy of the text is made.
  v.sharedString = index;
  if (const CompactTable_SharedString *stored = CompactTable_SharedString_getEntry(r.context->workbook, index))
    v.payload.string = *stored;
  return addCell(r.sheet, &v, Excel_le16(body), Excel_le16(body + 2), r.context);
}

long readLabelSst(Reader &r, const uint8_t *body, size_t length) {
  if (length < 10) return Excel_Err_BufferEnd;
  uint32_t isst = Excel_le32(body + 6);
  Excel_CellValue v = cellOf(Excel_le16(body + 4), Excel_Cell_Blank);
  const CompactTable_SharedString *entry =
      isst < CompactTable_SharedString_getNumber(r.context->workbook)
          ? CompactTable_SharedString_getEntry(r.context->workbook, static_cast<int32_t>(isst))
          : nullptr;
  // An index outside the shared string table leaves a blank cell that still carries its format, so
  // one bad index does not stop the sheet.
  if (entry != nullptr) {
    v.kind = Excel_Cell_String;
    v.sharedString = static_cast<int32_t>(isst);
    v.payload.string = *entry;
  }
  return addCell(r.sheet, &v, Excel_le16(body), Excel_le16(body + 2), r.context);
}

long readBoolErr(Reader &r, const uint8_t *body, size_t length) {
  if (length < 8) return Excel_Err_BufferEnd;
  Excel_CellValue v = cellOf(Excel_le16(body + 4), Excel_Cell_Boolean);
  // Byte 7 tells which of the two the record holds: non-zero means byte 6 is an error code, zero
  // means it is the truth value.
  if (body[7] != 0) {
    v.kind = Excel_Cell_Error;
    v.payload.error = SSheet_Error_getBoolErr(body[6]);
  } else {
    v.payload.integer = body[6];
  }
  return addCell(r.sheet, &v, Excel_le16(body), Excel_le16(body + 2), r.context);
}

long readRowRecord(Reader &r, const uint8_t *body, size_t length) {
  if (length < 16) return Excel_Err_BufferEnd;
  Excel_Row *row = Excel_newRow(r.sheet);
  if (row == nullptr) return Excel_Err_NoMemory;
  Excel_readRow(body, row);
  uint16_t colMac = Excel_le16(body + 4);
  // Copied out before the row is added, because addRowToWrksheet sets row to null when the sheet
  // already has that row.
  int32_t number = row->row;
  uint16_t options = row->options, xf = row->xf;
  long err = addRowToWrksheet(r.sheet, &row);
  if (err != 0) return err;
  // Only a row whose options match exactly, and whose XF exists and is not one of the first 16, is
  // filled with blanks in its own format.
  if (options == kFormattedRow && xf >= 16 && xf < r.context->workbook->xfCount) {
    // At least 10 columns are filled: a record that ends at column 4 still gets 10 blanks, and a
    // wide one stops at the column limit.
    uint32_t end = capColumns(std::max<uint32_t>(colMac, 10));
    // The blanks of a formatted row are no cell records: they stay counted as placeholders.
    r.sheet->filling = true;
    for (uint32_t c = 0; c < end && err == 0; c++) {
      Excel_CellValue v = cellOf(xf, Excel_Cell_Blank);
      err = addCell(r.sheet, &v, static_cast<uint32_t>(number), c, r.context);
    }
    // The loop ends on an error instead of returning, so the flag is cleared on that path too.
    // Left set, it would charge later cell records to the placeholder limit.
    r.sheet->filling = false;
  }
  return err;
}

// Extents only grow, whether from a dimension record or from cells, so the order in which these
// arrive does not matter.
void widenExtents(Excel_BoundSheet *sheet, const Excel_Extents &e) {
  sheet->firstRow = std::min(sheet->firstRow, e.firstRow);
  sheet->rowEnd = std::max(sheet->rowEnd, e.rowEnd);
  sheet->firstColumn = std::min(sheet->firstColumn, e.firstColumn);
  sheet->columnEnd = std::max(sheet->columnEnd, capColumns(e.columnEnd));
}

long readDimension(Reader &r, const uint8_t *body, size_t length) {
  Excel_Extents e{};
  // A body shorter than its layout leaves the extents as they are.
  if (Excel_readDimension(body, length, &e, r.context->biffVersion) == 0) widenExtents(r.sheet, e);
  return 0;
}

long readColInfo(Reader &r, const uint8_t *src, size_t length) {
  if (length > 12) return Excel_Err_InvalidRecord;
  // A short record is padded with zeros, so its absent fields read as 0 instead of bytes past its
  // end. A body over 12 bytes has been refused, which keeps the copy inside the array.
  uint8_t body[12] = {};
  std::memcpy(body, src, length);
  Excel_BoundSheet *sheet = r.sheet;
  Excel_ColInfo *info = pal::reserveAtEnd(sheet->colInfos, sheet->colInfoCount, sheet->colInfoCapacity, 1, kFirstColInfos);
  if (info == nullptr) return Excel_Err_NoMemory;
  Excel_readColinfo(body, info);
  // Counted only once the entry is filled; until then the slot is spare capacity.
  sheet->colInfoCount++;
  return 0;
}

long readMerged(Reader &r, const uint8_t *body, size_t length) {
  if (length < 2) return 0;
  // The smaller of the stated count and the number of whole 8-byte areas in the body, so a 20-byte
  // body gives at most 2.
  uint32_t count = std::min<uint32_t>(Excel_le16(body), static_cast<uint32_t>((length - 2) / 8));
  Excel_BoundSheet *sheet = r.sheet;
  // The areas of several records add up in one array. If the sum would not fit the 16-bit count,
  // as with 65000 + 600, the whole record is passed over.
  if (count == 0 || uint32_t{sheet->mergedCount} + count > 0xFFFF) return 0;
  void *grown = Pal_Mem_realloc(sheet->merged, (size_t{sheet->mergedCount} + count) * sizeof(Excel_MergedArea));
  if (grown == nullptr) return Excel_Err_NoMemory;
  sheet->merged = static_cast<Excel_MergedArea *>(grown);
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t *p = body + 2 + 8 * i;
    sheet->merged[sheet->mergedCount++] = {Excel_le16(p), Excel_le16(p + 2), Excel_le16(p + 4), Excel_le16(p + 6)};
  }
  return 0;
}

long readPane(Reader &r, const uint8_t *body, size_t length) {
  if (length < 9) return 0;
  Excel_BoundSheet *sheet = r.sheet;
  sheet->paneTopRow = Excel_le16(body + 4);
  sheet->paneLeftColumn = Excel_le16(body + 6);
  // A pane number above 2 drops the split, while the first visible row and column read above stay
  // set.
  if (body[8] > 2) {
    sheet->horizontalSplit = sheet->verticalSplit = 0;
  } else {
    sheet->horizontalSplit = Excel_le16(body);
    sheet->verticalSplit = Excel_le16(body + 2);
  }
  return 0;
}

long readSxView(Reader &r, const uint8_t *body, size_t length) {
  // A body too short for the area gives no pivot area; its records are passed over all the same.
  if (length >= 36) {
    auto *area = static_cast<Excel_PivotArea *>(Pal_Mem_malloc(sizeof(Excel_PivotArea)));
    if (area == nullptr) return Excel_Err_NoMemory;
    // The first row and column come out one before the header row and the data column. The last
    // ones are inclusive: a data row of 5 with 10 rows ends at 14.
    int32_t headRow = Excel_le16(body + 8), dataRow = Excel_le16(body + 10), dataColumn = Excel_le16(body + 12);
    area->firstRow = headRow - 1;
    area->firstColumn = dataColumn - 1;
    area->lastRow = dataRow + Excel_le16(body + 32) - 1;
    area->lastColumn = dataColumn + Excel_le16(body + 34) - 1;
    // The area goes to the head of the list, so the sheet's areas run from last read to first
    // read.
    area->next = r.sheet->pivotAreas;
    r.sheet->pivotAreas = area;
  }
  Ole_stream *stream = r.context->stream;
  // Passes over the records that belong to the pivot table. readWrksheetSubstream afterwards sees
  // that the stream is beyond the SXVIEW body and notes the bytes in between as the kept record's
  // block.
  for (;;) {
    Excel_RecordHeader header{};
    long err = Excel_readRecordHeader(stream, &header);
    if (err != 0) return err;
    // This header belongs to another record, so the stream goes back over its 4 bytes for the main
    // loop to read it again.
    if (!isPivotRecord(header.id)) return Ole_stream_seek(stream, -4, 1);
    if ((err = Ole_stream_seek(stream, header.length, 1)) != 0) return err;
  }
}

long readNote(Reader &r, const uint8_t *body, size_t length, uint32_t headerPosition) {
  if (length < 8) return 0;
  Excel_BoundSheet *sheet = r.sheet;
  // The count is 16 bits wide; notes beyond 65535 are left out without failing the sheet.
  if (sheet->noteCount == 0xFFFF) return 0;
  void *grown = Pal_Mem_realloc(sheet->notes, (size_t{sheet->noteCount} + 1) * sizeof(Excel_Note));
  if (grown == nullptr) return Excel_Err_NoMemory;
  sheet->notes = static_cast<Excel_Note *>(grown);
  // The header position is stored with the note so that its record can be found in the stream
  // again.
  sheet->notes[sheet->noteCount++] = {Excel_le16(body), Excel_le16(body + 2), headerPosition, Excel_le16(body + 6)};
  return 0;
}

long readHlinkRecord(Reader &r, const uint8_t *body, size_t length, uint32_t headerPosition) {
  Excel_Hlink link{};
  long err = Excel_readHlink(body, length, &link);
  if (err != 0) return err;
  link.position = headerPosition;
  Excel_BoundSheet *sheet = r.sheet;
  void *grown = sheet->hlinkCount < 0xFFFF
                    ? Pal_Mem_realloc(sheet->hlinks, (size_t{sheet->hlinkCount} + 1) * sizeof(Excel_Hlink))
                    : nullptr;
  if (grown == nullptr) {
    // Until the link is in the array its target belongs to this function, so it is freed when
    // there is no slot for it.
    Pal_Mem_free(link.target);
    return Excel_Err_NoMemory;
  }
  sheet->hlinks = static_cast<Excel_Hlink *>(grown);
  sheet->hlinks[sheet->hlinkCount++] = link;
  return 0;
}

// Records whose reader takes the body from the stream itself.
long readStreamRecord(Reader &r, const Excel_RecordHeader &header, bool *handled) {
  *handled = true;
  Excel_ImportContext *context = r.context;
  Excel_BoundSheet *sheet = r.sheet;
  const Excel_Hooks *hooks = Excel_getHooks();
  switch (header.id) {
    case rec::kFormula:
    case rec::kFormulaOlderId: {
      Excel_CellValue value{};
      uint32_t row = 0, column = 0;
      long err = Excel_readFormula(context, &value, header.length, &row, &column, sheet, nullptr);
      if (err != 0) {
        // A formula that fails part-way may already have put something into the value, so the
        // value is freed before the error goes up.
        Excel_CellValue_free(&value);
        return err;
      }
      return addCell(sheet, &value, row, column, context);
    }
    case rec::kDrawing: {
      // The drawing hook gets only the context, so it finds its sheet through this field.
      context->currentWorksheet = sheet;
      if (r.biff8) {
        // The stream stands at the start of the body here, and that position goes into the record.
        // The drawing has a list of its own, apart from the records of isKept.
        long err = CompactTable_Record_store(&sheet->drawingHead, &sheet->drawingTail, 1, header.id, header.length,
                                             Ole_stream_tell(context->stream), nullptr);
        if (err != 0) return err;
      }
      CompactTable_Record *record = sheet->drawingTail;
      // Where the stream would stand if only this record's body were read.
      uint32_t expected = Ole_stream_tell(context->stream) + header.length;
      long err = hooks->readDg != nullptr ? hooks->readDg(context, header.length)
                                          : Excel_readDefaultRecord(context->stream, &header);
      uint32_t now = Ole_stream_tell(context->stream);
      if (err == 0 && r.biff8 && record != nullptr && now != expected) {
        // The reader may go on into further records. With a body ending at 1200 and the stream at
        // 1500, the block starts at 1200 and has 300 bytes.
        err = CompactTable_Record_setBlockOffset(record, expected);
        if (err == 0) err = CompactTable_Record_setBlockLength(record, now - expected);
      }
      return err;
    }
    case rec::kObj:
      if (hooks->readObj != nullptr) return hooks->readObj(context, sheet, header.length);
      return Excel_readDefaultRecord(context->stream, &header);
    case excel_record::kBof: {
      // A substream inside the sheet (an embedded chart that no object reader took) is passed over to its
      // EOF: its records are not the sheet's.
      long err = Excel_readDefaultRecord(context->stream, &header);
      CompactTable_RecordBlock *block = nullptr;
      if (err == 0) err = readUnsupportedWorksheetSubstream(context, &block);
      // Nothing of the embedded substream is kept, so the block is destroyed at once, also after
      // an error.
      CompactTable_RecordBlock_destroy(block);
      return err;
    }
    default:
      *handled = false;
      return 0;
  }
}

long handleRecord(Reader &r, const Excel_RecordHeader &header, uint32_t headerPosition, bool *skipped) {
  *skipped = false;
  bool handled = false;
  // These records go first, because reading the body into the temporary buffer would take it away
  // from readers that need it on the stream.
  long err = readStreamRecord(r, header, &handled);
  if (handled) return err;
  // Every path after a successful read must reach the release at the end. The cases therefore set
  // err and break; a return inside the switch would leak the buffer.
  Excel_TempBuffer buffer;
  if ((err = Excel_readTempBuffer(r.context->stream, header.length, &buffer)) != 0) return err;
  const uint8_t *body = buffer.cursor;
  const size_t length = header.length;
  Excel_BoundSheet *sheet = r.sheet;
  switch (header.id) {
    case rec::kDimensionsOld:
      // This id counts as a dimension record only with the exact body size of the format, 14 bytes
      // in BIFF8 and 10 before it. Other sizes are ignored.
      if (length == (r.biff8 ? 14u : 10u)) err = readDimension(r, body, length);
      break;
    case rec::kProtect:
    case rec::kWindowProtect:
      // Either record can set the flag and none clears it, so a zero after a non-zero value leaves
      // the sheet protected.
      if (length >= 2 && Excel_le16(body) != 0) sheet->isProtected = 1;
      break;
    // The password is not used on reading. isKept includes the record, so a BIFF8 sheet still has
    // it for the writer.
    case rec::kPassword:
      break;
    case rec::kHeader:
      err = readHeaderFooter(r, body, length, &sheet->header);
      break;
    case rec::kFooter:
      err = readHeaderFooter(r, body, length, &sheet->footer);
      break;
    case rec::kNote:
      if (r.biff8) {
        err = readNote(r, body, length, headerPosition);
      } else if (!Excel_Record_valid(header.id, body, length)) {
        *skipped = true;
      }
      break;
    case rec::kLeftMargin:
    case rec::kLeftMargin + 1:
    case rec::kLeftMargin + 2:
    case rec::kBottomMargin:
      if (length >= 8) {
        double margin = Excel_leDouble(body);
        // The order must follow the record ids from kLeftMargin upwards: id 0x0028 gives index 2,
        // the top margin.
        double *slots[] = {&sheet->leftMargin, &sheet->rightMargin, &sheet->topMargin, &sheet->bottomMargin};
        *slots[header.id - rec::kLeftMargin] = margin;
      }
      break;
    case rec::kPane:
      if (!Excel_Record_valid(header.id, body, length)) {
        *skipped = true;
      } else {
        err = readPane(r, body, length);
      }
      break;
    case rec::kDefColWidth:
      if (length >= 2) sheet->defaultColumnWidth = Excel_le16(body);
      break;
    case rec::kColInfo:
      err = readColInfo(r, body, length);
      break;
    case rec::kWriteProt:
      // Clears the flag of the whole import, not just of this sheet.
      r.context->editable = 0;
      break;
    case rec::kSxView:
      // Only the BIFF8 form is read; in older formats the record is merely checked.
      if (r.biff8) {
        err = readSxView(r, body, length);
      } else if (!Excel_Record_valid(header.id, body, length)) {
        *skipped = true;
      }
      break;
    case rec::kMulRk:
      err = readMulti(r, body, length, true);
      break;
    case rec::kMulBlank:
      err = readMulti(r, body, length, false);
      break;
    case rec::kRString:
      err = readRString(r, body, length);
      break;
    case rec::kMergedCells:
      err = readMerged(r, body, length);
      break;
    case rec::kLabelSst:
      err = readLabelSst(r, body, length);
      break;
    case rec::kHlink:
      err = readHlinkRecord(r, body, length, headerPosition);
      break;
    case rec::kDimension:
      if (length > 0) err = readDimension(r, body, length);
      break;
    case rec::kBlank:
      if (length < 6) {
        err = Excel_Err_BufferEnd;
      } else {
        err = addSimple(r, body, Excel_Cell_Blank, cellOf(Excel_le16(body + 4), Excel_Cell_Blank));
      }
      break;
    case rec::kNumber:
      if (length < 14) {
        err = Excel_Err_BufferEnd;
      } else {
        Excel_CellValue v = cellOf(Excel_le16(body + 4), Excel_Cell_Double);
        v.payload.number = Excel_leDouble(body + 6);
        err = addSimple(r, body, Excel_Cell_Double, v);
      }
      break;
    case rec::kLabel:
      err = readLabel(r, body, length);
      break;
    case rec::kBoolErr:
      err = readBoolErr(r, body, length);
      break;
    case rec::kRow:
      err = readRowRecord(r, body, length);
      break;
    case rec::kDefaultRowHeight:
      if (length >= 4) {
        sheet->defaultRowFlags = Excel_le16(body);
        // Shifted to 16.16 fixed point, the form of rowHeights: a height of 255 is stored as
        // 16711680. placePending shifts it back for the rows it makes.
        sheet->defaultRowHeight = uint32_t{Excel_le16(body + 2)} << 16;
      }
      break;
    case excel_record::kWindow2:
      // An invalid record is reported as skipped, while a valid one under 8 bytes leaves the
      // window as it was.
      if (!Excel_Record_valid(header.id, body, length)) {
        *skipped = true;
      } else if (length >= 8) {
        Excel_readWindow2(body, &sheet->window);
      }
      break;
    case rec::kRk:
      if (length < 10) {
        err = Excel_Err_BufferEnd;
      } else {
        Excel_CellValue v = cellOf(Excel_le16(body + 4), Excel_Cell_Blank);
        // The kind given above is provisional, as decoding sets integer or double.
        setValueFromRK(Excel_le32(body + 6), &v);
        err = addSimple(r, body, v.kind, v);
      }
      break;
    default:
      // An id without a reader is still checked, so that an invalid record is not kept for the
      // writer.
      if (!Excel_Record_valid(header.id, body, length)) *skipped = true;
      break;
  }
  Excel_freeTempBuffer(&buffer);
  return err;
}

// The pending cells move into rows, made for them where the file had none.
long placePending(Excel_BoundSheet *sheet, Excel_ImportContext *context) {
  long err = 0;
  // The list holds the newest first: placed in file order, rows open as they came, and a later record of a
  // cell wins as it does in a row that was there.
  Excel_PendingCell *reversed = nullptr;
  while (sheet->pending != nullptr) {
    Excel_PendingCell *cell = sheet->pending;
    sheet->pending = cell->next;
    cell->next = reversed;
    reversed = cell;
  }
  sheet->pending = reversed;
  while (sheet->pending != nullptr) {
    Excel_PendingCell *cell = sheet->pending;
    sheet->pending = cell->next;
    // Neighbouring cells mostly share a row, so the row used last is tried before the binary
    // search.
    Excel_Row *row = sheet->lastRow != nullptr && sheet->lastRow->row == cell->row
                         ? sheet->lastRow
                         : Excel_getRow(sheet->rows, sheet->rowTableCount, cell->row);
    if (err == 0 && row == nullptr) {
      Excel_Row *made = Excel_newRow(sheet);
      if (made == nullptr) {
        err = Excel_Err_NoMemory;
      } else {
        made->row = cell->row;
        // Every cell has widened columnEnd by now, so the first cell placed in the new row
        // allocates it at the sheet's full width.
        made->cellCount = static_cast<int32_t>(sheet->columnEnd);
        made->height = static_cast<uint16_t>(sheet->defaultRowHeight >> 16);
        made->xf = Excel_DefaultXf;
        Excel_Row *inserted = made;
        // The search above found no such row, so the new one cannot be turned away as a duplicate
        // here.
        err = addRowToWrksheet(sheet, &inserted);
        row = inserted;
      }
    }
    if (err == 0 && row != nullptr) {
      // The call takes over the value even when it fails, which leaves only the list node to free.
      err = addCellToExistingRow(sheet, row, &cell->value, cell->column, context);
      sheet->lastRow = row;
    } else {
      // After an error the loop goes on, purely to free the remaining values and nodes.
      Excel_CellValue_free(&cell->value);
    }
    Pal_Mem_free(cell);
  }
  return err;
}

long finishRows(Excel_BoundSheet *sheet, Excel_ImportContext *context) {
  uint32_t columns = 0;
  // With empty extents the table is not trimmed and columns stays 0, so no row is widened for a
  // column format.
  if (sheet->rowEnd != 0 && sheet->columnEnd != 0) {
    while (sheet->rowTableCount > 0 &&
           static_cast<uint32_t>(sheet->rows[sheet->rowTableCount - 1]->row) >= sheet->rowEnd) {
      // Only the cells are freed. The row record itself lies in a run and goes with
      // Excel_freeRowRuns.
      Excel_freeRowCells(sheet->rows[--sheet->rowTableCount]);
      sheet->rows[sheet->rowTableCount] = nullptr;
    }
    sheet->lastRow = nullptr;
    // Hands back spare table capacity. A failed shrink is harmless, as the old block stays valid,
    // and the test for zero avoids a realloc to no bytes.
    if (sheet->rowTableCount > 0 && sheet->rowTableCount < sheet->rowCapacity) {
      void *shrunk = Pal_Mem_realloc(sheet->rows, sheet->rowTableCount * sizeof(Excel_Row *));
      if (shrunk != nullptr) {
        sheet->rows = static_cast<Excel_Row **>(shrunk);
        sheet->rowCapacity = sheet->rowTableCount;
      }
    }
    sheet->rowCount = sheet->rowTableCount;
    // Asked for after the trimming and with the cells in place, so the hook sees the final rows
    // and the widest row.
    columns = estimatedColumns(sheet, context);
  }
  for (uint32_t i = 0; i < sheet->rowTableCount; i++) {
    Excel_Row *row = sheet->rows[i];
    if (row->cells != nullptr) {
      // Slots past the sheet's last column are freed before the count drops, as nothing reaches
      // them afterwards.
      if (static_cast<uint32_t>(row->cellCount) > sheet->columnEnd) {
        for (int32_t c = static_cast<int32_t>(sheet->columnEnd); c < row->cellCount; c++)
          Excel_CellValue_free(&row->cells[c]);
        row->cellCount = static_cast<int32_t>(sheet->columnEnd);
      }
      continue;
    }
    uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(std::max(row->cellCount, 0)), sheet->columnEnd);
    // A row without cells is widened so that the column's format shows across it; firstColumn
    // becomes 0 because the row now starts at the sheet's edge.
    if (columnFormatReaches(sheet, columns)) {
      count = columns;
      row->firstColumn = 0;
    }
    // Up to here cellCount was the width the record asked for. growCells takes it as the number of
    // existing slots, which is none.
    row->cellCount = 0;
    if (count == 0) continue;
    long err = growCells(sheet, row, count, 0);
    // The rows are in ascending order, so the ones not yet visited lie after the cut and are
    // removed below.
    if (err == kCut) break;
    if (err != 0) return Excel_Err_NoMemory;
  }
  if (sheet->cut) {
    // The rows from the first one that passed the limit go, and the sheet ends before it.
    while (sheet->rowTableCount > 0 && static_cast<uint32_t>(sheet->rows[sheet->rowTableCount - 1]->row) >= sheet->cutRow) {
      Excel_freeRowCells(sheet->rows[--sheet->rowTableCount]);
      sheet->rows[sheet->rowTableCount] = nullptr;
    }
    sheet->rowCount = sheet->rowTableCount;
    // rowEnd is exclusive: with cutRow 500 the sheet keeps rows up to 499.
    sheet->rowEnd = std::min(sheet->rowEnd, sheet->cutRow);
    sheet->lastRow = nullptr;
    if (long err = addInformationEvent(context, Excel_Info_SheetCut)) return err;
  }
  if (sheet->rowEnd > 0) {
    // One height for each row number below rowEnd, including rows without a record. These keep the
    // default from the first loop, and the second loop overwrites the others.
    sheet->rowHeights = static_cast<uint32_t *>(Pal_Mem_malloc(sheet->rowEnd * sizeof(uint32_t)));
    if (sheet->rowHeights == nullptr) return Excel_Err_NoMemory;
    for (uint32_t i = 0; i < sheet->rowEnd; i++) sheet->rowHeights[i] = sheet->defaultRowHeight;
    for (uint32_t i = 0; i < sheet->rowTableCount; i++) {
      const Excel_Row *row = sheet->rows[i];
      // The array has rowEnd entries, so a row at or past that end must not be written.
      if (static_cast<uint32_t>(row->row) >= sheet->rowEnd) continue;
      uint32_t &height = sheet->rowHeights[row->row];
      if ((row->height & kDefaultHeight) != 0) {
        height = sheet->defaultRowHeight;
      } else if ((row->options & kHiddenRow) != 0) {
        height = 0;
      } else {
        height = uint32_t{row->height} << 16;
      }
    }
  }
  return 0;
}

long endOfSheet(Reader &r, int32_t sheetNumber) {
  Excel_ImportContext *context = r.context;
  Excel_BoundSheet *sheet = r.sheet;
  Pal_Mem_free(sheet->pendingFormula);
  sheet->pendingFormula = nullptr;
  sheet->pendingFormulaCount = 0;
  // The pending cells must be in their rows before finishRows trims, widens and measures them.
  long err = placePending(sheet, context);
  if (err == 0) err = finishRows(sheet, context);
  // The events of the sheet's records and of its rows' end go out before the sheet joins the document.
  Excel_dispatchInformationEvents(context);
  // The frozen state comes from the window record's options and not from the pane record, so it is
  // settled only once all records are read.
  if (err == 0 && (sheet->window.options & kFrozenPanes) != 0) {
    sheet->frozen = 1;
    sheet->paneFlags[1] = 1;
  }
  CompactTable_Workbook *wb = context->workbook;
  // The formats are tied to their fonts and number formats before the insert hook gets the sheet.
  if (err == 0)
    err = Excel_associateFontsAndFormatsWithXF(wb->xfs, wb->xfCount, context->fonts, context->fontCount,
                                               wb->formatStrings, wb->formatStringCount);
  if (err == 0 && Excel_getHooks()->tableInsert != nullptr) {
    // Set for the length of the hook only and cleared afterwards, also when the hook fails.
    context->currentWorksheet = sheet;
    err = Excel_getHooks()->tableInsert(context, sheet, sheetNumber, sheet->visibility);
    context->currentWorksheet = nullptr;
  }
  // Runs on success and on failure, once the hook no longer needs the sheet's formula data.
  Excel_cleanupFormulaData(sheet);
  return err;
}

}  // namespace

// Bit 1 chooses between a 30-bit integer and the top 30 bits of a double, and bit 0 says that the
// number is to be divided by 100. The function sets only the kind and the number, so the caller's
// XF stays.
void setValueFromRK(uint32_t rk, Excel_CellValue *value) {
  if ((rk & 2) != 0) {
    // The shift is made on the signed value so that negative numbers keep their sign.
    int32_t n = static_cast<int32_t>(rk) >> 2;
    if ((rk & 1) == 0) {
      value->kind = Excel_Cell_Integer;
      value->payload.integer = n;
    } else if (n >= 0 && n % 100 == 0) {
      // Whole hundredths stay integers: 49203 is 12300 with both flags, which gives 123.
      value->kind = Excel_Cell_Integer;
      value->payload.integer = n / 100;
    } else {
      // Everything else with the division becomes a double: 49383 is 12345 with both flags, which
      // gives 123.45. Negative numbers come here even when they divide evenly, so -300 gives -3.0.
      value->kind = Excel_Cell_Double;
      value->payload.number = n / 100.0;
    }
    return;
  }
  // The two flag bits are cleared and the rest becomes the upper half of the double, with a lower
  // half of zero. 0x3FF00000 gives 1.0, and 0x3FF00001 gives 0.01 after the division.
  uint64_t bits = uint64_t{rk & 0xFFFFFFFCu} << 32;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  value->kind = Excel_Cell_Double;
  value->payload.number = (rk & 1) != 0 ? d / 100 : d;
}

// Returns null for an index past the table as well as for an absent context or workbook, so
// callers have to test the result.
const CompactTable_XF *Excel_getXF(const Excel_ImportContext *context, uint32_t index) {
  if (context == nullptr || context->workbook == nullptr || index >= context->workbook->xfCount) return nullptr;
  return &context->workbook->xfs[index];
}

// Binary search that relies on the order addRowToWrksheet keeps: ascending row numbers, each
// present once. Returns null when the row is not in the table.
Excel_Row *Excel_getRow(Excel_Row *const *rows, uint32_t count, int32_t row) {
  uint32_t low = 0, high = count;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (rows[mid]->row == row) return rows[mid];
    if (rows[mid]->row < row) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return nullptr;
}

// Both ends of a range are inclusive. Where ranges overlap, the one read first decides; a column
// in no range has the default format.
uint16_t Excel_columnXf(const Excel_BoundSheet *sheet, uint32_t column) {
  for (uint32_t i = 0; i < sheet->colInfoCount; i++) {
    const Excel_ColInfo &info = sheet->colInfos[i];
    if (column >= info.firstColumn && column <= info.lastColumn) return info.xf;
  }
  return Excel_DefaultXf;
}

void Excel_readRow(const uint8_t *body, Excel_Row *row) {
  row->row = Excel_le16(body);
  row->firstColumn = Excel_le16(body + 2);
  // As long as cells is null, this is the width the record asks for and not a number of slots.
  // Code that allocates the cells must set it to 0 first.
  row->cellCount = static_cast<int32_t>(capColumns(Excel_le16(body + 4)));
  row->height = Excel_le16(body + 6);
  row->options = Excel_le16(body + 12);
  // The XF is the low 12 bits; the bits above it are flags of the row's borders.
  row->xf = Excel_le16(body + 14) & 0x0FFF;
  row->cells = nullptr;
}

// Reads 10 bytes; readColInfo passes a zero-padded array, so short records need no check here.
void Excel_readColinfo(const uint8_t *body, Excel_ColInfo *info) {
  info->firstColumn = Excel_le16(body);
  info->lastColumn = Excel_le16(body + 2);
  info->width = Excel_le16(body + 4);
  info->xf = Excel_le16(body + 6);
  info->options = Excel_le16(body + 8);
}

void Excel_readWindow2(const uint8_t *body, Excel_Window *window) {
  window->options = Excel_le16(body);
  window->topRow = Excel_le16(body + 2);
  window->leftColumn = Excel_le16(body + 4);
  window->gridColour = Excel_le16(body + 6);
}

long Excel_readDimension(const uint8_t *body, size_t length, Excel_Extents *extents, uint32_t version) {
  uint32_t rowMic, rowMac, colMic, colMac;
  // BIFF8 stores rows in 32 bits and columns in 16, while the older formats use 16 for both, hence
  // the two minimum lengths.
  if (version == Excel_Biff8) {
    if (length < 12) return Excel_Err_BufferEnd;
    rowMic = Excel_le32(body);
    rowMac = Excel_le32(body + 4);
    colMic = Excel_le16(body + 8);
    colMac = Excel_le16(body + 10);
  } else {
    if (length < 8) return Excel_Err_BufferEnd;
    rowMic = Excel_le16(body);
    rowMac = Excel_le16(body + 2);
    colMic = Excel_le16(body + 4);
    colMac = Excel_le16(body + 6);
  }
  // Rows beyond the format's last row cannot hold cells.
  rowMic = std::min<uint32_t>(rowMic, 0xFFFF);
  rowMac = std::min<uint32_t>(rowMac, 0xFFFF);
  // Minimum and maximum put a swapped pair in order, so the first row is always below the end.
  extents->firstRow = std::min(rowMic, rowMac);
  extents->rowEnd = std::max(rowMic, rowMac) + 1;
  extents->firstColumn = std::min(colMic, colMac);
  // The addition is made in 32 bits, so a column of 0xFFFF becomes 0x10000 and is then capped
  // instead of wrapping to 0.
  extents->columnEnd = capColumns(std::max(colMic, colMac) + 1);
  return 0;
}

// The head of a heap block of row records, which follow it.
struct alignas(Excel_Row) Excel_RowRun {
  // Links to the run filled before this one; the sheet points to the newest, the only one that may
  // have room.
  Excel_RowRun *next;
  uint32_t capacity;
  uint32_t used;
};

// Hands out the next row of the newest run and opens a new run of 32, 64, 128 and then 256 rows
// when that is full. A row is not given back singly: one turned away as a duplicate keeps its
// place until the runs are freed.
Excel_Row *Excel_newRow(Excel_BoundSheet *sheet) {
  Excel_RowRun *run = sheet->rowRuns;
  if (run == nullptr || run->used == run->capacity) {
    uint32_t capacity = run == nullptr ? kFirstRowRun : std::min(run->capacity * 2, kMostRowRun);
    run = static_cast<Excel_RowRun *>(Pal_Mem_malloc(sizeof(Excel_RowRun) + size_t{capacity} * sizeof(Excel_Row)));
    if (run == nullptr) return nullptr;
    run->next = sheet->rowRuns;
    run->capacity = capacity;
    run->used = 0;
    sheet->rowRuns = run;
  }
  // The rows start right behind the head, whose alignment is that of a row. Runs are never
  // resized, so the pointers in the row table and in lastRow stay valid as rows are added.
  return new (reinterpret_cast<Excel_Row *>(run + 1) + run->used++) Excel_Row{};
}

// Leaves the row empty but usable, and a second call does nothing more. With cells null the count
// is only a wish, so the loop must not run.
void Excel_freeRowCells(Excel_Row *row) {
  for (int32_t c = 0; row->cells != nullptr && c < row->cellCount; c++) Excel_CellValue_free(&row->cells[c]);
  Pal_Mem_free(row->cells);
  row->cells = nullptr;
  row->cellCount = 0;
}

// Frees the row records but not their cells, so Excel_freeRowCells has to come first. The pointers
// in the row table are invalid afterwards.
void Excel_freeRowRuns(Excel_BoundSheet *sheet) {
  while (sheet->rowRuns != nullptr) {
    Excel_RowRun *run = sheet->rowRuns;
    sheet->rowRuns = run->next;
    Pal_Mem_free(run);
  }
}

// Inserts the row at its sorted place and leaves *row set. *row becomes null when the sheet
// already has that row number or memory runs out, and the row's cells are then freed.
long addRowToWrksheet(Excel_BoundSheet *sheet, Excel_Row **row) {
  Excel_Row *made = *row;
  uint32_t low = 0, high = sheet->rowTableCount;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (sheet->rows[mid]->row < made->row) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // The search stops at the first row not below the new one, so a duplicate can only be here. The
  // row that came first stays.
  if (low < sheet->rowTableCount && sheet->rows[low]->row == made->row) {
    Excel_freeRowCells(made);
    *row = nullptr;
    return 0;
  }
  if (sheet->rowTableCount == sheet->rowCapacity) {
    // Starts at 256 entries and doubles. The old table stays valid if the realloc fails.
    uint32_t capacity = sheet->rowCapacity == 0 ? 256 : sheet->rowCapacity * 2;
    void *grown = Pal_Mem_realloc(sheet->rows, size_t{capacity} * sizeof(Excel_Row *));
    if (grown == nullptr) {
      Excel_freeRowCells(made);
      *row = nullptr;
      return Excel_Err_NoMemory;
    }
    sheet->rows = static_cast<Excel_Row **>(grown);
    sheet->rowCapacity = capacity;
  }
  // Makes room at the place found: putting row 6 among 1, 4 and 9 moves only the 9. Rows that
  // arrive in order move nothing.
  std::memmove(sheet->rows + low + 1, sheet->rows + low, (sheet->rowTableCount - low) * sizeof(Excel_Row *));
  sheet->rows[low] = made;
  sheet->rowTableCount++;
  return 0;
}

// Takes over the value in every outcome: it is stored in the row, or freed when the row was cut or
// memory ran out. The row may have no cells yet, may be too short, or may already have the slot.
long addCellToExistingRow(Excel_BoundSheet *sheet, Excel_Row *row, const Excel_CellValue *value, uint32_t column,
                          Excel_ImportContext *context) {
  Excel_CellValue copy = *value;
  long err = 0;
  if (row->cells == nullptr) {
    uint32_t count = static_cast<uint32_t>(std::max(row->cellCount, 0));
    if (column >= count) count = column + 1;
    // Raised before the format test so that this row's own width counts in it.
    sheet->widestRow = std::max(sheet->widestRow, count);
    if (columnFormatReaches(sheet, sheet->widestRow)) {
      count = std::max(count, sheet->widestRow);
      row->firstColumn = 0;
    }
    row->cellCount = 0;
    // The record's own slot is not charged. A cell in column 4 of a row without cells or stated
    // width needs 5 slots, of which 4 count as placeholders; while a formatted row is being filled
    // all 5 do.
    err = growCells(sheet, row, count, sheet->filling ? 0 : 1);
  } else if (column >= static_cast<uint32_t>(row->cellCount)) {
    uint32_t count = column + 1;
    // Within the widest row known the estimate is not asked for again. The row goes beyond column
    // + 1 only if a formatted column lies at the target.
    uint32_t target = column < sheet->widestRow ? sheet->widestRow : estimatedColumns(sheet, context);
    if (target > count && columnFormatReaches(sheet, target)) count = target;
    err = growCells(sheet, row, count, sheet->filling ? 0 : 1);
    if (err == 0) sheet->widestRow = std::max(sheet->widestRow, count);
  } else {
    // A cell record takes over a placeholder's slot, which no longer counts against the limit.
    if (row->cells[column].kind == Excel_Cell_Placeholder && !sheet->filling && sheet->placeholderCells > 0)
      sheet->placeholderCells--;
    // The later record of a cell replaces the earlier one, whose heap parts are freed first.
    Excel_CellValue_free(&row->cells[column]);
  }
  if (err == kCut) err = 0;  // the row goes with the cut at the sheet's end
  // A cut row may have no cells or be too short for the column; the value is then freed and the
  // call reports success.
  if (err != 0 || row->cells == nullptr || column >= static_cast<uint32_t>(row->cellCount)) {
    Excel_CellValue_free(&copy);
    return err;
  }
  row->cells[column] = copy;
  if (static_cast<int32_t>(column) < row->firstColumn) row->firstColumn = static_cast<int32_t>(column);
  return 0;
}

// Takes over the value's heap parts in every outcome. A cell whose row record is already known
// goes straight into the row; any other waits in the pending list until the sheet's EOF, since its
// row record may still follow.
long addCell(Excel_BoundSheet *sheet, const Excel_CellValue *value, uint32_t row, uint32_t column,
             Excel_ImportContext *context) {
  Excel_CellValue copy = *value;
  // BIFF's last column is IV: a cell beyond it cannot be shown and would size its row for nothing.
  if (column >= Excel_ColumnLimit || row > 0xFFFF) {
    Excel_CellValue_free(&copy);
    return 0;
  }
  // The extents also cover cells that go to the pending list, as placePending sizes new rows by
  // columnEnd.
  sheet->firstRow = std::min(sheet->firstRow, row);
  sheet->rowEnd = std::max(sheet->rowEnd, row + 1);
  sheet->firstColumn = std::min(sheet->firstColumn, column);
  sheet->columnEnd = std::max(sheet->columnEnd, column + 1);
  Excel_Row *target = sheet->lastRow != nullptr && sheet->lastRow->row == static_cast<int32_t>(row)
                          ? sheet->lastRow
                          : Excel_getRow(sheet->rows, sheet->rowTableCount, static_cast<int32_t>(row));
  if (target != nullptr) {
    sheet->lastRow = target;
    return addCellToExistingRow(sheet, target, &copy, column, context);
  }
  // pushPending leaves the value to its caller on failure, so it is freed here.
  long err = pushPending(sheet, &copy, row, column);
  if (err != 0) Excel_CellValue_free(&copy);
  return err;
}

// Reads records until the sheet's EOF and finishes the sheet there. The stream must stand behind
// the sheet's own BOF, because a BOF met in the loop is taken for an embedded substream and passed
// over.
long readWrksheetSubstream(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t sheetNumber) {
  Reader r{context, sheet, context->biffVersion == Excel_Biff8};
  sheet->placeholderLimit = Pal_Limit_value(context->ctx, Excel_PlaceholderCellsLimit);
  Ole_stream *stream = context->stream;
  long err = 0;
  for (;;) {
    Pal_Thread_allowYield();
    // Taken before the header is read; notes and hyperlinks store this position, while kept
    // records store that of the body.
    uint32_t headerPosition = Ole_stream_tell(stream);
    Excel_RecordHeader header{};
    if ((err = Excel_readRecordHeader(stream, &header)) != 0) break;
    uint32_t position = Ole_stream_tell(stream);
    if (header.id == excel_record::kEof) {
      // The EOF ends the kept list with a length of 0, and only then is the rest of the record
      // passed and the sheet finished.
      if (r.biff8)
        err = CompactTable_Record_store(&sheet->recordHead, &sheet->recordTail, 1, header.id, 0, position, nullptr);
      if (err == 0 && (err = Ole_stream_seek(stream, header.length, 1)) == 0) err = endOfSheet(r, sheetNumber);
      break;
    }
    CompactTable_Record *kept = nullptr;
    // Stored before the record is handled, while the position of its body is at hand; if the
    // record proves invalid it is taken out again below.
    if (r.biff8 && isKept(header.id) &&
        (err = CompactTable_Record_store(&sheet->recordHead, &sheet->recordTail, 1, header.id, header.length, position,
                                         &kept)) != 0)
      break;
    bool skipped = false;
    if ((err = handleRecord(r, header, headerPosition, &skipped)) != 0) break;
    if (skipped) {
      // An invalid record is passed over, and the writer never copies it.
      if (kept != nullptr) Excel_forgetRecord(&sheet->recordHead, &sheet->recordTail, kept);
      kept = nullptr;
      if ((err = addInformationEvent(context, Excel_Info_InvalidRecordSkipped)) != 0) break;
    }
    // A handler may have read past the body, as readSxView does. With a body at 1000 of 40 bytes
    // and the stream now at 1300, the block starts at 1040 and has 260 bytes, so the writer can
    // copy those too.
    uint32_t now = Ole_stream_tell(stream);
    if (kept != nullptr && now != position + header.length) {
      if ((err = CompactTable_Record_setBlockOffset(kept, position + header.length)) != 0) break;
      if ((err = CompactTable_Record_setBlockLength(kept, now - (position + header.length))) != 0) break;
    }
  }
  if (err != 0) {
    // What the compact-table builder had made of the sheet is freed with the build state by the driver.
    Pal_Mem_free(context->info.events);
    // Resets the whole event state, so that the freed list is neither used nor freed again through
    // the context.
    context->info = Excel_InfoEvents{};
    Excel_cleanupFormulaData(sheet);
  }
  return err;
}
