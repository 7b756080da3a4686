// The worksheet substreams of a saved XLS workbook: the table of actions that puts each worksheet's records
// in order, the writers of what the grid owns (defaults, column widths, dimensions, the window and panes,
// merged ranges, hyperlinks at their cells' current places), the copies of the remembered records the
// table names, and the cell table: INDEX, blocks of 32 rows with their ROW, cell and DBCELL records, and
// formulas narrowed back to the file's form.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "compacttable/address.h"
#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "excel/biff.h"
#include "excel/import.h"
#include "excel/save.h"
#include "excel/table.h"
#include "package/ole.h"
#include "pal/bytes.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "ssheet/bytecode.h"
#include "ssheet/errors.h"

namespace excel_save {

namespace {

// Upper limit for a record's body. The reading and building code below treats save->buffer as
// holding this many bytes, so each length is checked against it before the buffer is filled.
constexpr uint32_t kBody = Excel_MaxRecordBody;

constexpr uint16_t kCalcCount = 0x000C;
constexpr uint16_t kProtect = 0x0012;
constexpr uint16_t kPassword = 0x0013;
constexpr uint16_t kObjProtect = 0x0063;
constexpr uint16_t kScenProtect = 0x00DD;
constexpr uint16_t kVerticalPageBreaks = 0x001A;
constexpr uint16_t kDefaultRowHeight = 0x0225;
constexpr uint16_t kDefColWidth = 0x0055;
constexpr uint16_t kColInfo = 0x007D;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kRow = 0x0208;
constexpr uint16_t kDrawing = 0x00EC;
constexpr uint16_t kMergedCells = 0x00E5;
constexpr uint16_t kCondFmt = 0x01B0;
constexpr uint16_t kCf = 0x01B1;
constexpr uint16_t kHlink = 0x01B8;
constexpr uint16_t kHlinkTooltip = 0x0800;
constexpr uint16_t kDval = 0x01B2;
constexpr uint16_t kDv = 0x01BE;
constexpr uint16_t kIndex = 0x020B;
constexpr uint16_t kDbCell = 0x00D7;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kFirstCellXf = 16;  // XFs 0 to 15 are the built-in style XFs
constexpr uint16_t kArray = 0x0221;

// A full MERGEDCELLS body takes 2 + 8 * 1027 = 8218 bytes, which stays within the 8224 bytes BIFF8
// allows a record body. One more area would pass that limit.
constexpr uint32_t kMaxMergedPerRecord = 1027;
// prepareRowIndex sizes the INDEX record by this number and rows cuts the cell table by it, so
// both must use the same value.
constexpr uint32_t kRowsPerBlock = 32;
// The range of a signed 30-bit integer, -2^29 to 2^29 - 1. An RK value keeps two bits for flags,
// which leaves 30 for the number.
constexpr int64_t kRkMin = -536870912;
constexpr int64_t kRkMax = 536870911;

using pal::le::put16;
using pal::le::put32;

// The position in the workbook stream where the next record will start. Callers that register or
// index a record take it before they write the record.
uint32_t tell(Excel_SaveContext *save) { return Ole_stream_tell(save->workbookStream); }

// Null both for a sheet without a grid and for a grid without row and column data, so callers test
// the result before using it.
const CompactTable_RowColInfo *infoOf(const Excel_SaveSheet *sheet) {
  return sheet->table != nullptr ? sheet->table->info : nullptr;
}

// The grid's pane mode: 1 for frozen panes, 0 for none.
int32_t paneMode(const Excel_SaveSheet *sheet) {
  const CompactTable_RowColInfo *info = infoOf(sheet);
  return info != nullptr ? info->frozen : 0;
}
// Modes 1 and 2 both count as panes here; with another mode the stored window and pane records are
// copied unchanged.
bool hasPanes(const Excel_SaveSheet *sheet) {
  const int32_t mode = paneMode(sheet);
  return mode == 1 || mode == 2;
}

// Finds the first match in list order. Records of the same type further on are not seen, so types
// that repeat need copyAll or copyRecordsGroup.
CompactTable_Record *firstRemembered(const Excel_SaveSheet *sheet, uint16_t id) {
  for (CompactTable_Record *r = sheet->records; r != nullptr; r = r->next)
    if (r->type == id) return r;
  return nullptr;
}

// A type the sheet does not have is a success that writes nothing. That lets the action table name
// optional records without testing for them first.
long copyFirst(Excel_SaveContext *save, const Excel_SaveSheet *sheet, uint16_t id) {
  CompactTable_Record *record = firstRemembered(sheet, id);
  return record != nullptr ? copyWorksheetRecord(save, record) : 0;
}

// The records come out in the order of ids, whatever their order in the sheet's list, and the
// first error ends the group.
long copyGroup(Excel_SaveContext *save, const Excel_SaveSheet *sheet, const uint16_t *ids, size_t count) {
  long err = 0;
  for (size_t i = 0; i < count && err == 0; i++) err = copyFirst(save, sheet, ids[i]);
  return err;
}

// Reads a record header and body of the source stream at the position into the record buffer.
long readSourceRecord(Excel_SaveContext *save, uint32_t position, uint16_t *id, uint16_t *length) {
  // The position is that of the record's header, not of its body. The body replaces whatever
  // save->buffer held, so a caller must be done with the buffer before it reads the next record.
  if (save->sourceStream == nullptr) return Excel_Err_BadArgument;
  uint8_t header[4];
  uint32_t got = 0;
  long err = Ole_stream_seek(save->sourceStream, position, 0);
  if (err == 0) err = Ole_stream_readBlock(save->sourceStream, 4, &got, header);
  // A short read is not an error to the stream itself, so the count is compared here and turned
  // into one.
  if (err == 0 && got != 4) err = Ole_Err_EndOfStream;
  if (err != 0) return err;
  *id = Excel_le16(header);
  *length = Excel_le16(header + 2);
  // This test has to come before the body is read, because the length comes from the file and the
  // buffer ends at kBody.
  if (*length > kBody) return Excel_Err_InvalidRecord;
  // An empty body leaves the buffer as it was. Callers that look at the body have to check the
  // length first.
  if (*length == 0) return 0;
  err = Ole_stream_readBlock(save->sourceStream, *length, &got, save->buffer);
  if (err == 0 && got != *length) err = Ole_Err_EndOfStream;
  return err;
}

// ---- The writers of the worksheet table ----------------------------------------------------------------

long writeWorksheetBof(Excel_SaveContext *save, const Excel_SaveAction *) {
  return bof(save, Excel_Substream_Worksheet);
}

// For these table entries the action's id is also the type of the record to look up.
long copySingleWorksheetRecord(Excel_SaveContext *save, const Excel_SaveAction *action) {
  return copyFirst(save, action->sheet, action->id);
}

// One table entry, keyed by the first id, stands for the whole run of calculation records. Those
// the sheet lacks are passed over.
long writeCalcSettingsBlock(Excel_SaveContext *save, const Excel_SaveAction *action) {
  static constexpr uint16_t kIds[] = {0x000C, 0x000D, 0x000F, 0x0010, 0x0011};
  return copyGroup(save, action->sheet, kIds, std::size(kIds));
}

// The entry is found under 0x001A, but the order of this list decides what is written, and 0x001B
// comes first.
long writePageSettingsBlock(Excel_SaveContext *save, const Excel_SaveAction *action) {
  static constexpr uint16_t kIds[] = {0x001B, 0x001A, 0x0014, 0x0015, 0x0083, 0x0084, 0x0026,
                                      0x0027, 0x0028, 0x0029, 0x004D, 0x00A1, 0x00E9};
  return copyGroup(save, action->sheet, kIds, std::size(kIds));
}

// A worksheet kept without grid has nothing to write these from: its records go over as they were read.
bool keptWithoutGrid(const Excel_SaveSheet *sheet) { return sheet->table == nullptr && sheet->records != nullptr; }

// Unlike copyFirst this takes every record of the type, in list order. COLINFO needs it, since a
// sheet has one for each run of columns.
long copyAll(Excel_SaveContext *save, const Excel_SaveSheet *sheet, uint16_t id) {
  long err = 0;
  for (CompactTable_Record *r = sheet->records; r != nullptr && err == 0; r = r->next)
    if (r->type == id) err = copyWorksheetRecord(save, r);
  return err;
}

long defaultRowHeight(Excel_SaveContext *save, const Excel_SaveAction *action) {
  if (keptWithoutGrid(action->sheet)) return copyFirst(save, action->sheet, kDefaultRowHeight);
  const CompactTable_RowColInfo *info = infoOf(action->sheet);
  // Without grid data the row height is 255 twips, which is 12.75 points, and no flag is set.
  uint32_t flags = 0, twips = 255;
  if (info != nullptr) {
    flags = static_cast<uint32_t>(info->defaultRowFlags) & 0xF;
    // The grid holds heights as 16.16 fixed-point inches and the file wants twips, 1440 to the
    // inch; adding 0x8000 rounds to the nearest. A height of 11605 gives (16711200 + 32768) >> 16
    // = 255. The product is formed in 64 bits because a 32-bit one would overflow for tall rows,
    // and the clamp keeps the result within the 16-bit field.
    const int64_t height = (int64_t{info->defaultRowHeight} * 1440 + 0x8000) >> 16;
    twips = static_cast<uint32_t>(std::clamp<int64_t>(height, 0, 0xFFFF));
  }
  uint8_t body[4];
  put16(body, flags);
  put16(body + 2, twips);
  return writeRecord(save, kDefaultRowHeight, body, sizeof body);
}

// The sheet's default column width in characters, as the file gave it; 8 without one.
uint32_t defaultCharacters(const Excel_SaveSheet *sheet) {
  const CompactTable_RowColInfo *info = infoOf(sheet);
  // Zero and negative widths count as not given, so they also lead to 8.
  return info != nullptr && info->defaultColumnChars > 0 ? static_cast<uint32_t>(info->defaultColumnChars) & 0xFFFF
                                                         : 8;
}

long defaultColWidth(Excel_SaveContext *save, const Excel_SaveAction *action) {
  // Offset 12 of the INDEX body holds the position of this record. It must be stored before the
  // record is written, and after prepareRowIndex has made the buffer but before rows writes the
  // finished INDEX. A null buffer means that no INDEX was started for the sheet.
  if (save->rowIndex.buffer != nullptr) put32(save->rowIndex.buffer + 12, tell(save));
  if (keptWithoutGrid(action->sheet)) return copyFirst(save, action->sheet, kDefColWidth);
  uint8_t body[2];
  put16(body, defaultCharacters(action->sheet));
  return writeRecord(save, kDefColWidth, body, sizeof body);
}

long colinfo(Excel_SaveContext *save, const Excel_SaveAction *action) {
  if (keptWithoutGrid(action->sheet)) return copyAll(save, action->sheet, kColInfo);
  const CompactTable_RowColInfo *info = infoOf(action->sheet);
  if (info == nullptr || info->columnWidths == nullptr || info->columnCount <= 0) return 0;
  const uint16_t *widths = info->columnWidths;
  const uint32_t count = static_cast<uint32_t>(info->columnCount);
  // Column widths are in 1/256 of a character, so the default of 8 characters is 2048. Runs of
  // this width need no COLINFO because DEFCOLWIDTH already covers them.
  const uint16_t standard = static_cast<uint16_t>(defaultCharacters(action->sheet) * 256);
  long err = 0;
  // Each pass takes one run of neighbouring columns with equal widths. With a default of 2048 and
  // the widths 2048, 2048, 3000, 3000, 3000, the first run is skipped and the second becomes one
  // record that starts at column 2.
  for (uint32_t first = 0; first < count && err == 0;) {
    uint32_t last = first;
    while (last + 1 < count && widths[last + 1] == widths[first]) last++;
    if (widths[first] != standard) {
      uint8_t body[12];
      put16(body, first);
      // The run that reaches the grid's last column is stretched to 256, so that its width also
      // holds for the columns to the right of the grid.
      put16(body + 2, last + 1 == count ? 256 : last);
      put16(body + 4, widths[first]);
      put16(body + 6, 15);
      put16(body + 8, 2);
      put16(body + 10, 0);
      err = writeRecord(save, kColInfo, body, sizeof body);
    }
    first = last + 1;
  }
  return err;
}

long dimensions(Excel_SaveContext *save, const Excel_SaveAction *action) {
  // A kept sheet that has no DIMENSIONS record falls through to the code below, which then writes
  // one with all fields zero, as the record itself is not optional here.
  if (keptWithoutGrid(action->sheet) && firstRemembered(action->sheet, kDimensions) != nullptr)
    return copyFirst(save, action->sheet, kDimensions);
  const CompactTable_RowColInfo *info = infoOf(action->sheet);
  // The first row and first column stay zero. The other two fields are one past the last row and
  // column, so the grid's counts go in unchanged: 40 rows and 5 columns give 0, 40, 0, 5.
  uint8_t body[14] = {};
  if (info != nullptr) {
    put32(body + 4, static_cast<uint32_t>(std::max(info->rowCount, 0)));
    put16(body + 10, static_cast<uint32_t>(std::clamp(info->columnCount, 0, 0xFFFF)));
  }
  return writeRecord(save, kDimensions, body, sizeof body);
}

long writeViewSettingsBlock(Excel_SaveContext *save, const Excel_SaveAction *action) {
  const Excel_SaveSheet *sheet = action->sheet;
  const bool frozen = hasPanes(sheet);
  // A sheet without remembered records has no window to copy, so a WINDOW2 is built from the
  // grid's direction and the sheet's selected state.
  if (sheet->records == nullptr) {
    // The two option values differ by the frozen-panes bit 0x08 alone; the right-to-left bit 0x40
    // and the selected bit 0x200 are added as needed.
    uint32_t options = frozen ? 0x3E : 0x36;
    if (sheet->table != nullptr && sheet->table->rightToLeft) options |= 0x40;
    if (sheet->selected) options |= 0x200;
    uint8_t body[18] = {};
    put16(body, options);
    put16(body + 6, 64);
    return writeRecord(save, excel_record::kWindow2, body, sizeof body);
  }
  // Written in this order, not in the order of the sheet's list. WINDOW2 is the one member that
  // may be rebuilt; the others are copied.
  static constexpr uint16_t kIds[] = {0x0866, 0x00B0, excel_record::kWindow2, 0x00A0, excel_record::kSelection};
  long err = 0;
  for (uint16_t id : kIds) {
    CompactTable_Record *record = firstRemembered(sheet, id);
    if (record == nullptr) continue;
    // A window is rebuilt just when it has the 18-byte body this code knows and the grid has
    // panes. In the other cases it goes over as stored.
    if (id != excel_record::kWindow2 || record->length != 18 || !frozen) {
      err = copyWorksheetRecord(save, record);
    } else {
      // The stored window, with its frozen-panes bit as the grid has it now.
      uint16_t got = 0, length = 0;
      // A remembered record's offset points at its body, and readSourceRecord wants the header,
      // which is 4 bytes before it.
      err = readSourceRecord(save, record->offset - 4, &got, &length);
      // The record is read again from the source, so it is checked against what the list says
      // about it before any of its bytes are used.
      if (err == 0 && (got != id || length != 18 || !Excel_Record_valid(id, save->buffer, length)))
        err = Excel_Err_InvalidRecord;
      if (err != 0) return err;
      const uint8_t *in = save->buffer;
      uint8_t body[18] = {};
      put16(body, Excel_le16(in) | 0x0008);
      // Apart from the options, bytes 2 to 7 and 10 to 13 are carried over; bytes 8, 9 and 14 to
      // 17 stay zero.
      std::memcpy(body + 2, in + 2, 6);
      std::memcpy(body + 10, in + 10, 4);
      // copyWorksheetRecord registers the new place of each record it copies. This record bypasses
      // that function, so it is registered here, before the write moves the stream position.
      err = addOffset(save, Excel_SaveOffset_Record, record, tell(save));
      if (err == 0) err = writeRecord(save, id, body, sizeof body);
    }
    if (err != 0) break;
  }
  return err;
}

long saveMerged(Excel_SaveContext *save, const Excel_SaveAction *action) {
  const CompactTable *table = action->sheet->table;
  // No merged areas means no record at all, not an empty one.
  if (table == nullptr || table->cells == nullptr || table->cells->mergeCount == 0) return 0;
  const CompactTable_CellStore *store = table->cells;
  long err = 0;
  for (uint32_t at = 0; at < store->mergeCount && err == 0;) {
    // Longer lists are split over several records, each with its own count: 2000 areas give one
    // record of 1027 and one of 973.
    const uint32_t count = std::min<uint32_t>(store->mergeCount - at, kMaxMergedPerRecord);
    uint8_t *body = save->buffer;
    put16(body, count);
    for (uint32_t i = 0; i < count; i++) {
      const CompactTable_MergeArea &m = store->mergeAreas[at + i];
      uint8_t *p = body + 2 + 8 * i;
      // The file's order is both rows first, then both columns.
      put16(p, static_cast<uint32_t>(m.firstRow));
      put16(p + 2, static_cast<uint32_t>(m.lastRow));
      put16(p + 4, static_cast<uint32_t>(m.firstColumn));
      put16(p + 6, static_cast<uint32_t>(m.lastColumn));
    }
    err = writeRecord(save, kMergedCells, body, 2 + 8 * count);
    at += count;
  }
  return err;
}

// Copies every remembered record of the head id, each with the records of the member id right behind it.
long copyRecordsGroup(Excel_SaveContext *save, const Excel_SaveSheet *sheet, uint16_t head, uint16_t member) {
  long err = 0;
  // The loop has no step of its own, because the inner loop below moves r as well.
  for (CompactTable_Record *r = sheet->records; r != nullptr && err == 0;) {
    if (r->type != head) {
      r = r->next;
      continue;
    }
    err = copyWorksheetRecord(save, r);
    // Stops at the first record that is not a member and leaves r there, so that a head directly
    // behind the group is picked up by the outer loop. Member records that do not follow a head
    // are not copied.
    for (r = r->next; r != nullptr && r->type == member && err == 0; r = r->next) err = copyWorksheetRecord(save, r);
  }
  return err;
}

long writeCondFormatTable(Excel_SaveContext *save, const Excel_SaveAction *action) {
  return copyRecordsGroup(save, action->sheet, kCondFmt, kCf);
}

// The single DVAL head carries the sheet's validation settings and each DV behind it one rule, so
// the rules must stay directly behind their head.
long writeDataValidityTable(Excel_SaveContext *save, const Excel_SaveAction *action) {
  return copyRecordsGroup(save, action->sheet, kDval, kDv);
}

// Writes the eight bytes of a cell range from the object's present corners. This is how a link
// follows its cell after rows or columns were inserted or removed.
void putRange(uint8_t *p, const CompactTable_AttachedObject *object) {
  put16(p, static_cast<uint32_t>(object->first.row));
  put16(p + 2, static_cast<uint32_t>(object->last.row));
  put16(p + 4, static_cast<uint32_t>(object->first.column));
  put16(p + 6, static_cast<uint32_t>(object->last.column));
}

long writeHlink(Excel_SaveContext *save, CompactTable_AttachedObject *object) {
  // The object's data starts with the position of its HLINK record in the source stream. The
  // length is tested before that position is read.
  auto *position = static_cast<uint32_t *>(CompactTable_attachedObjectData(object));
  if (object->length < sizeof(uint32_t)) return Excel_Err_BadArgument;
  uint16_t id = 0, length = 0;
  long err = readSourceRecord(save, *position, &id, &length);
  // The eight bytes of the range must be present, since they are overwritten in place; the rest of
  // the body goes out as it was read.
  if (err == 0 && (id != kHlink || length < 8)) err = Excel_Err_InvalidRecord;
  if (err != 0) return err;
  putRange(save->buffer, object);
  // Taken from the source position before the pointer to that position is handed to addOffset.
  uint32_t next = *position + 4 + length;
  // The stored position names a record header, while a remembered record's offset names a body.
  // The value registered here is therefore 4 lower than the plain stream position that the Record
  // kind gets.
  err = addOffset(save, Excel_SaveOffset_Value, position, tell(save) - 4);
  if (err == 0) err = writeRecord(save, id, save->buffer, length);
  // The tooltip and the continuations that belong to the link follow it.
  while (err == 0 && next + 4 <= Ole_stream_size(save->sourceStream)) {
    // Reads ahead one record at a time and ends at the first that is neither tooltip nor
    // continuation. A failed read also ends the loop, but its error is kept and returned.
    err = readSourceRecord(save, next, &id, &length);
    if (err != 0 || (id != kHlinkTooltip && id != excel_record::kContinue)) break;
    if (id == kHlinkTooltip && length >= 12) putRange(save->buffer + 4, object);
    err = writeRecord(save, id, save->buffer, length);
    next += 4 + length;
  }
  return err;
}

long writeHlinkTable(Excel_SaveContext *save, const Excel_SaveAction *action) {
  CompactTable *table = action->sheet->table;
  // The link's destructor serves as the key under which the grid keeps its hyperlinks. A sheet
  // without a grid has no such list and writes nothing.
  return table != nullptr ? writeAttachedInReadOrder(save, table, Excel_Hlink_destructor, writeHlink) : 0;
}

// PROTECT, then the password and the object and scenario protection that go with it.
long writeProtection(Excel_SaveContext *save, const Excel_SaveAction *action) {
  static constexpr uint16_t kIds[] = {kProtect, kPassword, kObjProtect, kScenProtect};
  return copyGroup(save, action->sheet, kIds, std::size(kIds));
}

long writePane(Excel_SaveContext *save, const Excel_SaveAction *action) {
  const Excel_SaveSheet *sheet = action->sheet;
  const CompactTable_RowColInfo *info = infoOf(sheet);
  // Without panes in the grid, a PANE record the sheet was read with is still copied.
  if (info == nullptr || !hasPanes(sheet)) return copyFirst(save, sheet, excel_record::kPane);
  // The grid keeps the two split words as the file had them: the columns of the left pane first.
  const uint32_t columns = static_cast<uint32_t>(std::max(info->frozenRows, 0)) & 0xFFFF;
  const uint32_t rows = static_cast<uint32_t>(std::max(info->frozenColumns, 0)) & 0xFFFF;
  uint8_t body[10] = {};
  put16(body, columns);
  put16(body + 2, rows);
  // The lower pane's top row and the right pane's left column repeat the split, so the scrolling
  // panes start directly behind the frozen cells. With 2 columns and 1 row frozen the four words
  // are 2, 1, 1, 2.
  put16(body + 4, rows);
  put16(body + 6, columns);
  // The active pane is the one that scrolls: 0 is bottom right when both directions are split, 1
  // is top right with columns alone, 2 is bottom left with rows alone.
  body[8] = rows != 0 && columns != 0 ? 0 : columns != 0 ? 1 : rows != 0 ? 2 : 0;
  return writeRecord(save, excel_record::kPane, body, sizeof body);
}

long writeWorksheetEof(Excel_SaveContext *save, const Excel_SaveAction *) { return eof(save); }

using Writer = long (*)(Excel_SaveContext *, const Excel_SaveAction *);
// The id is the key by which kFreshSheet finds an entry. It also reaches the writer inside the
// action, where copySingleWorksheetRecord takes it as the record type.
struct Action {
  uint16_t id;
  Writer writer;
};

// The order of the entries is the order of the records in the file. INDEX must come before the
// default column width and the rows, since both fill in the buffer that prepareRowIndex makes.
// Lookups by id stop at the first match, so an id must not appear twice.
constexpr Action kActions[] = {
    {0x0809, writeWorksheetBof},
    {0x005E, copySingleWorksheetRecord},
    {kIndex, prepareRowIndex},
    {kCalcCount, writeCalcSettingsBlock},
    {0x002A, copySingleWorksheetRecord},
    {0x002B, copySingleWorksheetRecord},
    {0x0082, copySingleWorksheetRecord},
    {0x0080, copySingleWorksheetRecord},
    {kDefaultRowHeight, defaultRowHeight},
    {0x0081, copySingleWorksheetRecord},
    {kVerticalPageBreaks, writePageSettingsBlock},
    {kDefColWidth, defaultColWidth},
    {kColInfo, colinfo},
    {0x0090, copySingleWorksheetRecord},
    {0x009D, copySingleWorksheetRecord},
    {kDimensions, dimensions},
    {kRow, rows},
    {kDrawing, writeDrawings},
    {excel_record::kWindow2, writeViewSettingsBlock},
    {0x0099, copySingleWorksheetRecord},
    {kMergedCells, saveMerged},
    {excel_record::kPhonetic, copySingleWorksheetRecord},
    {0x01BA, copySingleWorksheetRecord},
    {kCondFmt, writeCondFormatTable},
    {kHlink, writeHlinkTable},
    {kDval, writeDataValidityTable},
    {excel_record::kSheetProtection, copySingleWorksheetRecord},
    {kProtect, writeProtection},
    {excel_record::kPane, writePane},
    {excel_record::kEof, writeWorksheetEof},
};
// Catches an entry added or dropped by accident; a deliberate change to the table has to change
// this number too.
static_assert(std::size(kActions) == 30);

// The shorter sequence for a sheet with no remembered records, which has nothing for the copying
// entries to copy. Each id here must exist in kActions, because the lookup in
// writeWorksheetRecords uses its result without testing it. Drawings come after the merged cells
// here, unlike in the full table.
constexpr uint16_t kFreshSheet[] = {0x0809, kIndex, kDefaultRowHeight, kDefColWidth, kColInfo, kDimensions,
                                    kRow,   excel_record::kWindow2, kMergedCells, kDrawing, excel_record::kEof};

// ---- Cells ---------------------------------------------------------------------------------------------

struct CellWriter {
  // What the cell writers share during one call of rows. The pointers are borrowed from the sheet
  // being saved and nothing here frees them. The formats list is where a cell's value is looked up
  // by its address.
  Excel_SaveContext *save;
  CompactTable *table;
  ArrayListPtr *formats;
};

// Fills the six bytes with which each cell record starts and returns the place right behind them,
// where the record's own data goes.
uint8_t *cellHead(uint8_t *body, int32_t row, int32_t column, uint32_t xf) {
  put16(body, static_cast<uint32_t>(row));
  put16(body + 2, static_cast<uint32_t>(column));
  put16(body + 4, xf);
  return body + 6;
}

// The RK form of a whole number in the RK integer range.
bool rkInteger(double value, uint32_t *rk) {
  // Written as a negated test so that NaN, for which both comparisons are false, is turned away as
  // well. The range must be checked before the conversion to int32_t, which is undefined for
  // values outside it.
  if (!(value >= static_cast<double>(kRkMin) && value <= static_cast<double>(kRkMax))) return false;
  // Numbers with a fraction go to a NUMBER record. A whole one is moved up two bits and gets 2 as
  // the mark of an integer: 5 becomes 5 * 4 + 2 = 22, and -1 becomes 0xFFFFFFFE. The unsigned
  // multiplication keeps negative values well defined.
  if (std::floor(value) != value) return false;
  *rk = static_cast<uint32_t>(static_cast<int32_t>(value)) * 4u + 2u;
  return true;
}

long numberRecord(Excel_SaveContext *save, int32_t row, int32_t column, uint32_t xf, double value) {
  uint8_t *body = save->buffer;
  uint8_t *p = cellHead(body, row, column, xf);
  uint32_t rk = 0;
  // The short form is preferred: 6 bytes of head and 4 of RK make 10, against 14 with a full
  // double.
  if (rkInteger(value, &rk)) {
    put32(p, rk);
    return writeRecord(save, kRk, body, 10);
  }
  std::memcpy(p, &value, 8);
  return writeRecord(save, kNumber, body, 14);
}

// Counts UTF-16 code units, not characters, and gives 0 for a null text.
size_t textLength(const char16_t *text) {
  size_t n = 0;
  while (text != nullptr && text[n] != 0) n++;
  return n;
}

// A character count and the string by the string rule behind the fixed part of the record buffer; the
// whole text must fit.
long countedString(Excel_SaveContext *save, size_t fixed, const char16_t *text, uint32_t *length) {
  const size_t count = textLength(text);
  // The count has to fit its 16-bit field, and at least the count and the flag byte behind it,
  // three bytes in all, must fit in the buffer.
  if (count > 0xFFFF || fixed + 3 > kBody) return Excel_Save_Err_TooLong;
  uint8_t *body = save->buffer;
  put16(body + fixed, static_cast<uint32_t>(count));
  uint8_t *cursor = body + fixed + 2;
  const uint32_t written = encodeString(&cursor, body + kBody, text, static_cast<uint32_t>(count), 0, nullptr, 0);
  // Fewer units written than asked for means that the buffer ran out, and an unmoved cursor means
  // that not even the flag byte was stored. Both fail, so a text is never cut short without
  // notice.
  if (written < count || cursor == body + fixed + 2) return Excel_Save_Err_TooLong;
  *length = static_cast<uint32_t>(cursor - body);
  return 0;
}

// The XF whose empty cells a row's ROW record stands for, or -1. A row with options of a formatted row
// (and nothing else) and a cell XF of its own has its empty cells made again with that XF when it is read,
// across its columns: a BLANK of that XF there would only repeat the row.
int32_t rowFillXf(const Excel_SaveContext *save, const CompactTable_RowColInfo *info, int32_t row) {
  if (info == nullptr || info->rowFlags == nullptr || info->rows == nullptr || row < 0 || row >= info->rowCount)
    return -1;
  // Adding the Xls bit to both sides makes the test ignore it. Any further option, such as a
  // height of the row's own, makes the result -1, and the row's blanks are then written one by
  // one.
  if ((info->rowFlags[row] | CompactTable_RowFlag_Xls) != (CompactTable_RowFlag_Formatted | CompactTable_RowFlag_Xls))
    return -1;
  const uint16_t xf = info->rows[row].xf;
  // The style XFs and numbers past the end of the workbook's XF table cannot be a cell's format.
  if (xf < kFirstCellXf || xf >= save->workbook->xfCount) return -1;
  return xf;
}

long plainCell(CellWriter &w, const CompactTable_CellData *slot, int32_t rowXf) {
  Excel_SaveContext *save = w.save;
  // The type and text come from the last entry of the slot's chain, while the address and XF are
  // those of the slot itself.
  const CompactTable_CellData *cell = slot;
  while (cell->next != nullptr) cell = cell->next;
  const int32_t row = slot->address.row, column = slot->address.column;
  const uint32_t xf = slot->xfIndex;
  const bool rowBlank = rowXf >= 0 && xf == static_cast<uint32_t>(rowXf);
  uint8_t *body = save->buffer;
  if (cell->type == CompactTable_CellType_SharedString) {
    // A negative index names no shared string, so the cell is left out and the save goes on.
    if (cell->sharedString < 0) return 0;
    put32(cellHead(body, row, column, xf), static_cast<uint32_t>(cell->sharedString));
    return writeRecord(save, kLabelSst, body, 10);
  }
  // A cell that is not a shared string may have its value in the formats list. That value decides
  // the record; the slot's own type counts only when there is none.
  const CompactTable_CellFormat *value = CompactTable_findCellFormat(w.formats, &slot->address);
  if (value != nullptr) {
    uint8_t *p = cellHead(body, row, column, xf);
    switch (value->kind) {
      case CompactTable_Value_Empty:
        return rowBlank ? 0 : writeRecord(save, kBlank, body, 6);
      case CompactTable_Value_Boolean:
        // BOOLERR holds a value byte and then a byte that tells what it is: 0 for a boolean, 1 for
        // an error.
        p[0] = value->value.integer != 0 ? 1 : 0;
        p[1] = 0;
        return writeRecord(save, kBoolErr, body, 8);
      case CompactTable_Value_Integer:
        return numberRecord(save, row, column, xf, static_cast<double>(value->value.integer));
      case CompactTable_Value_Double:
        return numberRecord(save, row, column, xf, value->value.number);
      case CompactTable_Value_Text:
        // An error value is kept as its text, such as #N/A, and is turned back into the file's
        // one-byte code here.
        p[0] = static_cast<uint8_t>(SSheet_Error_getBoolErrCode(value->value.text != nullptr ? value->value.text : ""));
        p[1] = 1;
        return writeRecord(save, kBoolErr, body, 8);
      case CompactTable_Value_RichString:
        // A string shown through a number format keeps its shared string.
        if (value->sharedString < 0) return 0;
        put32(p, static_cast<uint32_t>(value->sharedString));
        return writeRecord(save, kLabelSst, body, 10);
      default:
        return 0;
    }
  }
  // Text that is not in the shared string table goes into the cell's own LABEL record, behind the
  // six bytes of the head.
  if (cell->type == CompactTable_CellType_Text) {
    cellHead(body, row, column, xf);
    uint32_t length = 0;
    long err = countedString(save, 6, cell->text, &length);
    return err != 0 ? err : writeRecord(save, kLabel, body, length);
  }
  if (cell->type == CompactTable_CellType_Empty) {
    // An empty cell is worth a record just for its XF, and here the row's ROW record already gives
    // that XF.
    if (rowBlank) return 0;
    cellHead(body, row, column, xf);
    return writeRecord(save, kBlank, body, 6);
  }
  // A type that none of the branches handles ends the save with an error instead of dropping the
  // cell.
  return Excel_Err_BadArgument;
}

// A shared member's tokens: its master's, with the relative references moved to the member's cell.
long memberBytecode(const CompactTable_CellFormula *member, CompactTable_CellFormula **out) {
  // The master must hold tokens itself: one that is a shared member or still plain text cannot be
  // copied.
  const CompactTable_CellFormula *master = member->buffer.master;
  if (master == nullptr || master->length == CompactTable_FormulaLength_Shared ||
      master->length == CompactTable_FormulaLength_Text || master->buffer.bytecode == nullptr)
    return Excel_Err_BadArgument;
  // Copies the whole allocation, not just the tokens, because data that belongs to the tokens lies
  // behind them. The copy passes to the caller, which must free it; the error paths below free it
  // themselves.
  CompactTable_CellFormula *copy = CompactTable_CellFormula_createWithBytecode(master->allocated);
  if (copy == nullptr) return Excel_Err_NoMemory;
  std::memcpy(copy->buffer.bytecode, master->buffer.bytecode, master->allocated);
  copy->address = member->address;
  copy->length = master->length;
  copy->kind = CompactTable_Formula_Normal;
  copy->sharedIndex = -1;
  uint8_t *code = copy->buffer.bytecode;
  const uint8_t *end = code + copy->length;
  // Walks the copy token by token and moves its references. If a master in B1 reads A1 by a
  // relative reference, the member in B2 reads A2.
  for (const uint8_t *at = code; at < end;) {
    const uint8_t *next = at;
    long err = SSheet_nextToken(&next, end);
    // A token that does not advance would keep this loop running forever, so it is treated as an
    // error.
    if (err != 0 || next <= at) {
      CompactTable_freeCellFormula(copy);
      return err != 0 ? err : ssheet_err::kName;
    }
    const uint8_t base = SSheet_getTokenCode(at[0]);
    if (base == CompactTable_Token_Ref || base == CompactTable_Token_Area) {
      // The position is an offset into the tokens. The reference is moved from the master's
      // address to the copy's, which is why the copy's address is set before the walk.
      uint16_t position = static_cast<uint16_t>(at - code);
      err = CompactTable_ChangeFormulaRef(code, copy->length, &position, &master->address, copy, 0, 1);
      if (err != 0) {
        CompactTable_freeCellFormula(copy);
        return err;
      }
    }
    at = next;
  }
  *out = copy;
  return 0;
}

// Narrows the formula's tokens and trailing data to the file's form into the buffer, giving the token length
// and the bytes written.
long narrowed(const CompactTable_CellFormula *formula, uint8_t *buffer, const uint8_t *end, uint16_t *tokens,
              uint32_t *written) {
  uint16_t removed = 0;
  long err = SSheet_translateBytecode(const_cast<CompactTable_CellFormula *>(formula), buffer,
                                      const_cast<uint8_t *>(end), &removed);
  // The translator's code 14 is reported as a formula too long for the record.
  if (err == 14) return Excel_Save_Err_TooLong;
  if (err != 0) return err;
  // Both lengths are reduced by the bytes removed, so this keeps the subtractions from wrapping.
  // With 20 token bytes, 30 allocated and 4 removed, the token length is 16 and 26 bytes are
  // written: the 10 trailing bytes are still there.
  if (removed > formula->length || removed > formula->allocated) return ssheet_err::kName;
  *tokens = static_cast<uint16_t>(formula->length - removed);
  *written = static_cast<uint32_t>(formula->allocated - removed);
  return 0;
}

long formulaCell(CellWriter &w, const CompactTable_CellFormula *stored, uint32_t xf) {
  Excel_SaveContext *save = w.save;
  const int32_t row = stored->address.row, column = stored->address.column;
  const CompactTable_CellFormula *formula = stored;
  CompactTable_CellFormula *member = nullptr;
  // A shared member has no tokens of its own, so it is written as an ordinary formula from a moved
  // copy of its master's. Data table cells are left alone.
  if (stored->length == CompactTable_FormulaLength_Shared && stored->kind != CompactTable_Formula_DataTable) {
    if (stored->buffer.master == nullptr) return Excel_Err_FormulaNoTokens;
    long err = memberBytecode(stored, &member);
    if (err != 0) return err;
    formula = member;
  }
  // Frees the member's copy on every way out of the function, of which there are many below.
  struct Guard {
    CompactTable_CellFormula *f;
    ~Guard() { CompactTable_freeCellFormula(f); }
  } guard{member};

  uint8_t *body = save->buffer;
  // The FORMULA body is 6 bytes of head, 8 of result at offset 6, the options at 14, four zero
  // bytes at 16, the token length at 20 and the tokens from 22.
  uint8_t *p = cellHead(body, row, column, xf);
  const CompactTable_CellFormat *value = CompactTable_findCellFormat(w.formats, &stored->address);
  const uint32_t type = value != nullptr ? value->kind : CompactTable_Value_Empty;
  std::memset(p, 0, 8);
  // A number fills the eight result bytes as a double. For other results the last two bytes are
  // 0xFFFF, which marks them as not a number, and the first byte gives the kind: 0 string, 1
  // boolean, 2 error, 3 empty. Booleans and errors have their value at byte 2.
  switch (type) {
    case CompactTable_Value_Empty:
      put16(p, 3);
      put16(p + 6, 0xFFFF);
      break;
    case CompactTable_Value_Boolean:
      put16(p, 1);
      put16(p + 2, value->value.integer != 0 ? 1 : 0);
      put16(p + 6, 0xFFFF);
      break;
    case CompactTable_Value_Integer: {
      const double d = value->value.integer;
      std::memcpy(p, &d, 8);
      break;
    }
    case CompactTable_Value_Double:
      std::memcpy(p, &value->value.number, 8);
      break;
    case CompactTable_Value_Text:
      put16(p, 2);
      put16(p + 2, static_cast<uint32_t>(
                       SSheet_Error_getBoolErrCode(value->value.text != nullptr ? value->value.text : "")));
      put16(p + 6, 0xFFFF);
      break;
    case CompactTable_Value_RichString:
      // The kind byte for a string is 0, which the memset already left there. The text itself
      // follows in a STRING record at the end of this function.
      put16(p + 6, 0xFFFF);
      break;
    default:
      return Excel_Err_FormulaResult;
  }
  put16(body + 14, 1);
  put32(body + 16, 0);
  // Both tests stand before the first write, so a formula without tokens leaves no partial record
  // in the stream.
  if (formula->length == 0 && formula->kind != CompactTable_Formula_DataTable) return Excel_Err_FormulaNoTokens;
  if (formula->length == CompactTable_FormulaLength_Text) return Excel_Err_FormulaNoTokens;
  uint8_t *tokens = body + 22;
  const uint8_t *code = formula->buffer.bytecode;
  long err = 0;
  enum { Plain, Table, ArrayFormula } form = Plain;
  // Token 2 refers to a data table. The bytes behind its tokens are then the TABLE record, so
  // these tokens are copied as they are and not narrowed.
  if (code != nullptr && formula->length > 0 && code[0] == 2 && formula->allocated > formula->length)
    form = Table;
  else if (formula->range != nullptr && formula->kind == CompactTable_Formula_Array)
    form = ArrayFormula;
  if (form == Table) {
    if (22u + formula->length > kBody) return Excel_Save_Err_TooLong;
    put16(body + 20, formula->length);
    std::memcpy(tokens, code, formula->length);
    err = writeRecord(save, kFormula, body, 22u + formula->length);
    // The data table's TABLE record, header included, as it was read.
    if (err == 0)
      err = Ole_stream_writeGeneric(save->workbookStream, code + formula->length,
                                    static_cast<uint32_t>(formula->allocated - formula->length));
  } else if (form == ArrayFormula) {
    // An array formula's cell holds just a five-byte token: code 1 with the cell's own row and
    // column, which points to the ARRAY record behind it. That makes 22 + 5 = 27 bytes.
    put16(body + 20, 5);
    tokens[0] = 1;
    put16(tokens + 1, static_cast<uint32_t>(row));
    put16(tokens + 3, static_cast<uint32_t>(column));
    err = writeRecord(save, kFormula, body, 27);
    if (err == 0) {
      const CompactTable_MergeArea *range = formula->range;
      // The FORMULA record is already in the stream, so the shared buffer can be used again for
      // ARRAY.
      uint8_t *a = save->buffer;
      put16(a, static_cast<uint32_t>(range->firstRow));
      put16(a + 2, static_cast<uint32_t>(range->lastRow));
      // Columns take one byte each in this record, which is enough for the 256 columns of an XLS
      // sheet.
      a[4] = static_cast<uint8_t>(range->firstColumn);
      a[5] = static_cast<uint8_t>(range->lastColumn);
      put16(a + 6, 2);
      put32(a + 8, 0);
      uint16_t length = 0;
      uint32_t written = 0;
      // The tokens go in first, at offset 14, because their length at offset 12 is known only
      // after they have been narrowed.
      err = narrowed(formula, a + 14, a + kBody, &length, &written);
      if (err == 0) put16(a + 12, length);
      if (err == 0) err = writeRecord(save, kArray, a, 14 + written);
    }
  } else {
    uint16_t length = 0;
    uint32_t written = 0;
    err = narrowed(formula, tokens, body + kBody, &length, &written);
    if (err == 0) put16(body + 20, length);
    if (err == 0) err = writeRecord(save, kFormula, body, 22 + written);
  }
  // STRING has to come after FORMULA and, for an array, after ARRAY as well. It is built last
  // because it overwrites the buffer that held them.
  if (err == 0 && type == CompactTable_Value_RichString) {
    uint32_t length = 0;
    err = countedString(save, 0, value->value.richString.text, &length);
    if (err == 0) err = writeRecord(save, kString, save->buffer, length);
  }
  return err;
}

// The XF of a formula's cell without cell slot: its value's, else the one that covers the address.
uint32_t formulaXf(CellWriter &w, const CompactTable_CellFormula *formula) {
  const CompactTable_CellFormat *value = CompactTable_findCellFormat(w.formats, &formula->address);
  if (value != nullptr) return value->xfIndex;
  return CompactTable_getDefaultXfForCellAddress(w.table, &formula->address);
}

// Rows first, then columns: the order in which rows merges cells and formulas, and in which both
// lists have to be sorted.
int compare(const CompactTable_CellAddress &a, const CompactTable_CellAddress &b) {
  if (a.row != b.row) return a.row < b.row ? -1 : 1;
  if (a.column != b.column) return a.column < b.column ? -1 : 1;
  return 0;
}

}  // namespace

long writeAttachedInReadOrder(Excel_SaveContext *save, CompactTable *table, CompactTable_AttachedObjectKey key,
                              long (*write)(Excel_SaveContext *save, CompactTable_AttachedObject *object)) {
  CompactTable_AttachedGroup *group = CompactTable_getAttachedObjectList(table, key);
  if (group == nullptr) return 0;
  size_t count = 0;
  for (CompactTable_AttachedObject *o = group->first; o != nullptr; o = o->next) count++;
  // One slot more than needed, so that an empty group does not ask for zero bytes, where a null
  // result would look like a lack of memory.
  auto **order = static_cast<CompactTable_AttachedObject **>(Pal_Mem_malloc((count + 1) * sizeof(void *)));
  if (order == nullptr) return Excel_Err_NoMemory;
  size_t n = count;
  // Filled from the back, so the last object of the list is written first.
  for (CompactTable_AttachedObject *o = group->first; o != nullptr; o = o->next) order[--n] = o;
  long err = 0;
  // An error ends the loop but not the function, so the array is still freed.
  for (size_t i = 0; i < count && err == 0; i++) err = write(save, order[i]);
  Pal_Mem_free(order);
  return err;
}

// ---- Interfaces ----------------------------------------------------------------------------------------

long copyWorksheetRecord(Excel_SaveContext *save, CompactTable_Record *record) {
  // The place is registered before the copy, while the stream still stands where the record will
  // start.
  long err = addOffset(save, Excel_SaveOffset_Record, record, tell(save));
  if (err == 0) err = copyRecord(save, record->type, record->length, record->offset);
  if (err != 0) return err;
  // A record with a block attached has the block's bytes copied behind it and returns here,
  // without looking for continuations in the source.
  if (record->block != nullptr && CompactTable_Record_getBlockLength(record) != 0) {
    err = addOffset(save, Excel_SaveOffset_RecordBlock, record, tell(save) - 4);
    if (err == 0)
      err = copyBlock(save, CompactTable_Record_getBlockOffset(record), CompactTable_Record_getBlockLength(record));
    return err;
  }
  // The continuations of the record in the source follow it.
  if (save->sourceStream == nullptr) return 0;
  // The record's offset is that of its body, so this is the header of the record behind it. A body
  // at 104 with length 20 puts that header at 124, and its own body at 128.
  uint32_t next = record->offset + record->length;
  const uint32_t size = Ole_stream_size(save->sourceStream);
  while (err == 0 && next + 4 <= size) {
    uint8_t header[4];
    uint32_t got = 0;
    err = Ole_stream_seek(save->sourceStream, next, 0);
    if (err == 0) err = Ole_stream_readBlock(save->sourceStream, 4, &got, header);
    // Any other record ends the run; it belongs to another entry of the action table or is not
    // copied.
    if (err != 0 || got != 4 || Excel_le16(header) != excel_record::kContinue) break;
    const uint16_t length = Excel_le16(header + 2);
    err = copyRecord(save, excel_record::kContinue, length, next + 4);
    next += 4 + uint32_t{length};
  }
  return err;
}

long prepareRowIndex(Excel_SaveContext *save, const Excel_SaveAction *action) {
  const CompactTable_RowColInfo *info = infoOf(action->sheet);
  Excel_SaveRowIndex &index = save->rowIndex;
  // Clears what an earlier sheet may have left. The position is taken even when no INDEX follows.
  Pal_Mem_free(index.buffer);
  index = Excel_SaveRowIndex{};
  index.position = tell(save);
  // A sheet without rows gets no INDEX record, and the null buffer tells the later steps so.
  if (info == nullptr || info->rowCount <= 0) return 0;
  const uint32_t count = static_cast<uint32_t>(info->rowCount);
  // Sixteen fixed bytes and one four-byte position for each block of rows. For 40 rows this is 20
  // + 4 * 1 = 24, with room for two positions: rows 0 to 31 and rows 32 to 39.
  index.length = 20 + 4 * (count / kRowsPerBlock);
  if (index.length > kBody) return Excel_Save_Err_TooLong;
  index.buffer = static_cast<uint8_t *>(Pal_Mem_calloc(1, index.length));
  if (index.buffer == nullptr) return Excel_Err_NoMemory;
  // Writes the record as zeros to reserve its place. The positions it must hold are not known yet,
  // so rows writes it again over this one, and its length must not change in between.
  long err = writeBigRecord(save, kIndex, index.buffer, index.length);
  put32(index.buffer, 0);
  put32(index.buffer + 4, 1);
  put32(index.buffer + 8, count);
  // Filled in by defaultColWidth when that record is written.
  put32(index.buffer + 12, 0);
  // The block positions start right behind the fixed part.
  index.cursor = 16;
  return err;
}

long rows(Excel_SaveContext *save, const Excel_SaveAction *action) {
  CompactTable *table = action->sheet->table;
  const CompactTable_RowColInfo *info = infoOf(action->sheet);
  if (table == nullptr || info == nullptr || info->rowCount <= 0) return 0;
  CellWriter w{save, table, table->cellFormats};
  const CompactTable_CellStore *store = table->cells;
  const uint32_t cellCount = store != nullptr ? store->count : 0;
  const int32_t formulaCount = table->formulas != nullptr ? ArrayListPtr_size(table->formulas) : 0;
  auto formulaAt = [&](int32_t i) {
    void *item = nullptr;
    ArrayListPtr_get(table->formulas, i, &item);
    return static_cast<CompactTable_CellFormula *>(item);
  };
  const int32_t rowCount = info->rowCount;
  const int32_t columnCount = std::max(info->columnCount, 0);
  // These two carry on from block to block, so each list is walked once. This relies on both lists
  // being sorted by row and column.
  uint32_t nextCell = 0;
  int32_t nextFormula = 0;
  long err = 0;
  Excel_SaveRowIndex &index = save->rowIndex;
  for (int32_t first = 0; first < rowCount && err == 0; first += kRowsPerBlock) {
    const int32_t end = std::min<int32_t>(first + kRowsPerBlock, rowCount);
    const uint32_t blockStart = tell(save);
    uint32_t rowRecords = 0;
    // The rows with cells (or formulas) or a height of their own.
    uint32_t c = nextCell;
    // Each block is walked twice, since all its ROW records come before its cells. The ROW pass
    // moves copies of the two cursors, and the cell pass starts again from the originals.
    int32_t f = nextFormula;
    for (int32_t r = first; r < end && err == 0; r++) {
      bool used = false;
      while (c < cellCount && store->cells[c].address.row < r) c++;
      if (c < cellCount && store->cells[c].address.row == r) used = true;
      while (f < formulaCount && formulaAt(f)->address.row < r) f++;
      if (f < formulaCount && formulaAt(f)->address.row == r) used = true;
      const uint16_t flags = info->rowFlags != nullptr ? info->rowFlags[r] : 0;
      // A row counts as used through its cell slots, even when plainCell later writes no BLANK for
      // them. The ROW record that stands in for those blanks is therefore present.
      if (!used && (flags & CompactTable_RowFlag_CustomHeight) == 0) continue;
      const int32_t height = info->rows != nullptr ? info->rows[r].height : info->defaultRowHeight;
      uint8_t body[16] = {};
      put16(body, static_cast<uint32_t>(r));
      put16(body + 2, 0);
      put16(body + 4, static_cast<uint32_t>(columnCount));
      // The same change from fixed-point inches to rounded twips as for the default height.
      put16(body + 6, static_cast<uint32_t>(std::clamp<int64_t>((int64_t{height} * 1440 + 0x8000) >> 16, 0, 0xFFFF)));
      put16(body + 12, uint32_t{flags} | CompactTable_RowFlag_Xls);
      // A formatted row names its XF; the bits above the XF are not kept.
      if ((flags & CompactTable_RowFlag_Formatted) != 0 && info->rows != nullptr)
        put16(body + 14, uint32_t{info->rows[r].xf} & 0x0FFF);
      err = writeRecord(save, kRow, body, sizeof body);
      rowRecords++;
    }
    // The cells of the block in row and column order, formulas among them.
    for (;;) {
      if (err != 0) break;
      // Entries to the right of the grid's last column are not written. The test stops at the
      // block's end, so the cursors do not run into rows of the next block.
      while (nextCell < cellCount && store->cells[nextCell].address.column >= columnCount &&
             store->cells[nextCell].address.row < end)
        nextCell++;
      while (nextFormula < formulaCount && formulaAt(nextFormula)->address.column >= columnCount &&
             formulaAt(nextFormula)->address.row < end)
        nextFormula++;
      const CompactTable_CellData *cell =
          nextCell < cellCount && store->cells[nextCell].address.row < end ? &store->cells[nextCell] : nullptr;
      const CompactTable_CellFormula *formula =
          nextFormula < formulaCount && formulaAt(nextFormula)->address.row < end ? formulaAt(nextFormula) : nullptr;
      if (cell == nullptr && formula == nullptr) break;
      // On equal addresses the formula wins: it is written with the slot's XF and both cursors
      // move on, so the cell does not get a second record.
      if (formula != nullptr && (cell == nullptr || compare(formula->address, cell->address) <= 0)) {
        const bool same = cell != nullptr && compare(formula->address, cell->address) == 0;
        err = formulaCell(w, formula, same ? cell->xfIndex : formulaXf(w, formula));
        nextFormula++;
        if (same) nextCell++;
      } else {
        err = plainCell(w, cell, rowFillXf(save, info, cell->address.row));
        nextCell++;
      }
    }
    if (err != 0) break;
    // The INDEX wants the position of each block's DBCELL record, which is the next one written. A
    // block without any ROW record still gets its DBCELL, which keeps the INDEX entries in step
    // with the block numbers.
    const uint32_t position = tell(save);
    if (index.buffer != nullptr && index.cursor + 4 <= index.length) {
      put32(index.buffer + index.cursor, position);
      index.cursor += 4;
    }
    uint8_t *body = save->buffer;
    // The distance back from DBCELL to the block's first ROW record. A block that starts at 5000
    // with its DBCELL at 5600 stores 600.
    put32(body, position - blockStart);
    // One two-byte entry for each ROW record. A block has at most 32 of them, so the body is at
    // most 68 bytes.
    std::memset(body + 4, 0, 2 * size_t{rowRecords});
    err = writeRecord(save, kDbCell, body, 4 + 2 * rowRecords);
  }
  if (err == 0 && index.buffer != nullptr) {
    const uint32_t endOfTable = tell(save);
    // Goes back to write the finished INDEX over the reserved one, then returns to the end.
    // Without the second seek the records that follow would overwrite the cell table.
    err = Ole_stream_seekX(save->workbookStream, index.position, 0);
    if (err == 0) err = writeBigRecord(save, kIndex, index.buffer, index.length);
    if (err == 0) err = Ole_stream_seekX(save->workbookStream, endOfTable, 0);
  }
  Pal_Mem_free(index.buffer);
  // writeWorksheetRecords frees this pointer again, so it must be null by then.
  index.buffer = nullptr;
  return err;
}

long writeWorksheetRecords(Excel_SaveContext *save, Excel_SaveSheet *sheet) {
  long err = 0;
  // Remembered records decide the path: a sheet that has them goes through the whole table, one
  // without them through the short list of a new sheet.
  if (sheet->records != nullptr) {
    for (const Action &a : kActions) {
      Excel_SaveAction action{sheet, a.id};
      if ((err = a.writer(save, &action)) != 0) break;
    }
  } else {
    for (uint16_t id : kFreshSheet) {
      const Action *a = std::find_if(std::begin(kActions), std::end(kActions), [&](const Action &x) { return x.id == id; });
      Excel_SaveAction action{sheet, id};
      if ((err = a->writer(save, &action)) != 0) break;
    }
  }
  // When a writer fails between prepareRowIndex and rows, the INDEX buffer is still allocated, and
  // this is where it is released.
  Pal_Mem_free(save->rowIndex.buffer);
  save->rowIndex.buffer = nullptr;
  return err;
}

}  // namespace excel_save
