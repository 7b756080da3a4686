// A worksheet's grid from what its main pass collected: the extent trimmed, row heights and column widths,
// column and row styles with their borders and objects, every cell's borders and display text, the
// hand-over to the grid and the workbook, and the sheet's completion.
#include "spreadsheetml/sheet.h"

#include "sheet_internal.h"

#include "spreadsheetml/attached.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"
#include "spreadsheetml/worksheet.h"

#include "compacttable/address.h"
#include "compacttable/cellformat.h"
#include "compacttable/grid.h"
#include "compacttable/numberformat.h"
#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "edr/docprops.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "ooxml/ooxml_context.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "ssheet/errors.h"
#include "text/utf8.h"
#include "worksheet_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using ssml_sheet::Painter;

// Long loops ask for a shutdown once in this many steps, which keeps them responsive without
// paying for the test each time.
constexpr uint32_t kPoll = 255;
// The borderStyle value of a side without a border; hasSide compares against it.
constexpr int32_t kNoSide = 14;
// What text export calls the parts of a sheet.
constexpr int32_t kExportSheetName = 7;
constexpr int32_t kExportCellText = 8;
constexpr int32_t kExportCellName = 9;
constexpr int32_t kExportRowEnd = 10;
// The number formatter's flag that the request comes from an XLSX cell.
constexpr int32_t kXlsxRequest = 0x8000;

// Asks when n is a multiple of 255, 0 included; for other values it returns 0 without a call.
long poll(uint64_t n) { return n % kPoll == 0 ? Pal_Thread_testShutdown() : 0; }

Edr *documentOf(Ssml_Translate_Context *ctx) { return ctx->ooxml != nullptr ? ctx->ooxml->document : nullptr; }

// A cell may hold its text directly or as a chain of pieces, and either counts. The type Empty
// overrides both pointers.
bool hasValue(const CompactTable_CellData &cell) {
  return cell.type != CompactTable_CellType_Empty && (cell.text != nullptr || cell.next != nullptr);
}

// Relies on the border constants from Bottom to Right being consecutive indices of borderStyle.
bool hasSide(const CompactTable_XF &xf) {
  for (int e = CompactTable_Border_Bottom; e <= CompactTable_Border_Right; e++)
    if (xf.borderStyle[e] != kNoSide) return true;
  return false;
}

// The rotation that slants a cell's borders: 0 for upright, vertical and stacked text.
int16_t slantOf(const CompactTable_XF &xf) {
  int32_t angle = CompactTable_XF_getRotationAngle(&xf);
  return angle == 90 || angle == -90 ? 0 : static_cast<int16_t>(angle);
}

// Frees one cell's pieces after the first and the texts it owns, releasing a shared-string reference.
void dropCellTexts(CompactTable_Workbook *wb, CompactTable_CellData *cell) {
  // Released before freeCellTexts, while the cell still names its entry.
  if (cell->type == CompactTable_CellType_SharedString && cell->sharedString >= 0)
    CompactTable_SharedString_release(wb, cell->sharedString);
  ssml_ws::freeCellTexts(cell);
}

// Gives back unused room and always returns 0: if the realloc fails, the larger block is still
// valid and stays, so callers ignore the result. A count of 0 leaves the block alone, since a
// realloc to 0 bytes may free it.
template <typename T>
long shrink(T **array, uint64_t count) {
  if (*array == nullptr || count == 0) return 0;
  auto *fit = static_cast<T *>(Pal_Mem_realloc(*array, static_cast<size_t>(count) * sizeof(T)));
  if (fit != nullptr) *array = fit;
  return 0;
}

// The state of one sheet's build.
struct Build {
  Ssml_Translate_Context *ctx;
  Ssml_SheetEntry *sheet;
  CompactTable_Workbook *wb;
  Ssml_SheetSize *size;  // the grid's once the grid exists
  // Null until CompactTable_create succeeds; createSheet reads it to learn whether there is a grid
  // to destroy after an error.
  CompactTable *grid = nullptr;
  Edr *document = nullptr;
  // True when the document takes text output; cells are then exported while they are formatted.
  bool text = false;
  int32_t gridStyle = 0;
  // The trimmed extent, set by trimExtent. The later loops and bounds checks rest on it.
  uint32_t rows = 0, columns = 0;
  uint64_t polls = 0;

  // Null for an index outside the workbook's table, so that a row or cell with such a style is
  // passed over and nothing is read out of bounds.
  const CompactTable_XF *xf(uint16_t index) const {
    return wb != nullptr && index < wb->xfCount ? &wb->xfs[index] : nullptr;
  }
  // Counts across calls, so that loops too short to reach a poll by themselves still add up to
  // one.
  long check() { return poll(++polls); }
};

// ---- Extent ------------------------------------------------------------------------------------------------

long trimExtent(Build &b) {
  // Fixes the extent before anything is sized by it. Counts are raised to a minimum or cut a
  // little past the last used row and column; then row records, column records, cells and merges
  // are made to agree with them. On success size and b hold the same counts.
  Ssml_SheetEntry *sheet = b.sheet;
  Ssml_SheetSize *size = b.size;
  Ssml_CellList &cells = b.ctx->cells;
  // A limit is a count, one past the last index allowed. The sum is formed in 64 bits so that a
  // large lastRow cannot wrap.
  uint32_t rowLimit = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{sheet->lastRow} + Ssml_Sheet_RowsPastUsed,
                                                               Ssml_Sheet_MaxRows));
  uint32_t rows = static_cast<uint32_t>(std::max(size->rowCount, 0));
  bool rowsCut = false, columnsCut = false;
  if (rows < Ssml_Sheet_MinRows) {
    rows = Ssml_Sheet_MinRows;
  } else if (rows > rowLimit) {
    rows = rowLimit;
    rowsCut = true;
    // Records are sorted by row, so those beyond the limit form the tail of the array.
    int32_t kept = sheet->rowCount;
    while (kept > 0 && sheet->rows[kept - 1]->row >= rowLimit) {
      if ((sheet->rowCount - kept) % kPoll == 0 && Pal_Thread_testShutdown() != 0) return 51;
      Pal_Mem_free(sheet->rows[--kept]);
    }
    sheet->rowCount = kept;
  }
  // Can be less than the row count: a grid raised to the minimum may have more rows than rowLimit.
  size->usedRows = static_cast<int32_t>(std::min(rowLimit, rows));
  shrink(&sheet->rows, static_cast<uint64_t>(sheet->rowCount));
  // With no records left shrink did nothing, so the old capacity still describes an array that
  // exists.
  if (sheet->rowCount == 0) sheet->rowCapacity = sheet->rows != nullptr ? sheet->rowCapacity : 0;
  else sheet->rowCapacity = static_cast<uint32_t>(sheet->rowCount);

  uint32_t columns = static_cast<uint32_t>(std::max(size->columnCount, 0));
  uint32_t columnLimit = Ssml_Sheet_MaxColumns;
  if (columns < Ssml_Sheet_MinColumns) {
    columns = Ssml_Sheet_MinColumns;
  } else {
    columnLimit = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{sheet->lastColumn} + Ssml_Sheet_ColumnsPastUsed, Ssml_Sheet_MaxColumns));
    if (columns > columnLimit) {
      columns = columnLimit;
      columnsCut = true;
      uint16_t kept = sheet->columnCount;
      while (kept > 0 && sheet->columns[kept - 1]->first >= columnLimit) Pal_Mem_free(sheet->columns[--kept]);
      sheet->columnCount = kept;
      // The last record kept may straddle the limit: with columnLimit 50, a record for columns 40
      // to 99 now ends at 49.
      if (kept > 0 && sheet->columns[kept - 1]->last >= columnLimit) sheet->columns[kept - 1]->last = columnLimit - 1;
    }
  }
  shrink(&sheet->columns, sheet->columnCount);
  if (sheet->columnCount > 0) sheet->columnCapacity = sheet->columnCount;
  // Columns beyond the limit never exist: a record that reaches past the grid ends with it.
  for (uint16_t i = 0; i < sheet->columnCount; i++)
    if (sheet->columns[i]->last >= Ssml_Sheet_MaxColumns) sheet->columns[i]->last = Ssml_Sheet_MaxColumns - 1;

  // Cells are sorted by row, then column. A cut by rows alone therefore removes one tail of the
  // list, while a cut by columns takes cells out of the middle and has to look at each one.
  if (rowsCut && !columnsCut) {
    uint32_t at = cells.count;
    // When the lookup returns null, at becomes the end of the list and nothing is dropped.
    if (Ssml_Utils_findFirstCellInRow(b.ctx->engine, &cells, rows, &at) == nullptr) at = cells.count;
    for (uint32_t i = at; i < cells.count; i++) dropCellTexts(b.wb, &cells.cells[i]);
    cells.count = at;
  } else if (columnsCut) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < cells.count; i++) {
      if (i % 256 == 255 && Pal_Thread_testShutdown() != 0) {
        // What was not looked at yet stays; the cells dropped so far are gone.
        std::memmove(cells.cells + kept, cells.cells + i, (cells.count - i) * sizeof(CompactTable_CellData));
        std::memmove(cells.kinds + kept, cells.kinds + i, (cells.count - i) * sizeof(uint32_t));
        cells.count = kept + (cells.count - i);
        return 51;
      }
      CompactTable_CellData &cell = cells.cells[i];
      // Rows may have been cut as well, so both bounds are tested. cells and kinds are parallel
      // arrays and have to move together, or a cell would later be formatted by another cell's
      // kind.
      if (static_cast<uint32_t>(cell.address.row) < rows && static_cast<uint32_t>(cell.address.column) < columns) {
        cells.kinds[kept] = cells.kinds[i];
        cells.cells[kept++] = cell;
      } else {
        dropCellTexts(b.wb, &cell);
      }
    }
    cells.count = kept;
  }
  // Dropped because the cells may have moved or gone, and the shrinking below may move the whole
  // array.
  cells.current = nullptr;
  if (cells.count > 0) {
    shrink(&cells.cells, cells.count);
    shrink(&cells.kinds, cells.count);
    cells.capacity = cells.count;
  }

  Ssml_Translate_Context *ctx = b.ctx;
  uint32_t keptMerges = 0;
  for (uint32_t i = 0; i < ctx->mergeCount; i++) {
    CompactTable_MergeArea m = ctx->merges[i];
    // A merge that starts outside the grid goes; one that only ends outside is clipped. With 100
    // rows, a merge over rows 95 to 120 becomes 95 to 99.
    if (m.firstRow < 0 || m.firstColumn < 0 || static_cast<uint32_t>(m.firstRow) >= rows ||
        static_cast<uint32_t>(m.firstColumn) >= columns)
      continue;
    m.lastRow = std::min(m.lastRow, static_cast<int32_t>(rows) - 1);
    m.lastColumn = std::min(m.lastColumn, static_cast<int32_t>(columns) - 1);
    // keptMerges never passes i, so compacting in place overwrites only entries that were already
    // read.
    ctx->merges[keptMerges++] = m;
  }
  ctx->mergeCount = keptMerges;
  if (b.sheet != nullptr) b.sheet->mergeCount = static_cast<uint16_t>(keptMerges);
  size->rowCount = static_cast<int32_t>(rows);
  size->columnCount = static_cast<int32_t>(columns);
  b.rows = rows;
  b.columns = columns;
  return 0;
}

// ---- Geometry ----------------------------------------------------------------------------------------------

long geometry(Build &b) {
  // Sizes the row and column arrays to the trimmed extent and fills them. It has to follow
  // trimExtent, which sets b.rows and b.columns and clips the records walked here.
  Ssml_SheetSize *size = b.size;
  const Ssml_SheetEntry *sheet = b.sheet;
  if (static_cast<uint32_t>(size->rowCapacity) < b.rows) {
    auto *grown = static_cast<CompactTable_RowInfo *>(
        Pal_Mem_realloc(size->rows, static_cast<size_t>(b.rows) * sizeof(CompactTable_RowInfo)));
    if (grown == nullptr) return Ssml_Err_NoMemory;
    // New entries have to start at zero: the loop below writes only bottom and height, and
    // columnRecords raises fillExtent from the value it finds.
    std::memset(grown + size->rowCapacity, 0,
                static_cast<size_t>(b.rows - static_cast<uint32_t>(size->rowCapacity)) * sizeof(CompactTable_RowInfo));
    size->rows = grown;
    size->rowCapacity = static_cast<int32_t>(b.rows);
  }
  Pal_Mem_free(size->rowFlags);
  size->rowFlags = static_cast<uint16_t *>(Pal_Mem_calloc(b.rows, sizeof(uint16_t)));
  Pal_Mem_free(size->columnWidths);
  size->columnWidths = static_cast<uint16_t *>(Pal_Mem_malloc(size_t{b.columns} * sizeof(uint16_t)));
  Pal_Mem_free(size->columnWidthsFixed);
  size->columnWidthsFixed = static_cast<int32_t *>(Pal_Mem_malloc(size_t{b.columns} * sizeof(int32_t)));
  // Whatever was allocated hangs on size, which the context still owns at this stage, so the error
  // path in createSheet can free it.
  if (size->rowFlags == nullptr || size->columnWidths == nullptr || size->columnWidthsFixed == nullptr)
    return Ssml_Err_NoMemory;
  // Heights from one walk over the sorted row records.
  int64_t position = 0;
  // Rows and their records both ascend, so this index only moves forward and one walk serves the
  // whole sheet.
  int32_t record = 0;
  for (uint32_t r = 0; r < b.rows; r++) {
    int32_t height = size->defaultRowHeight;
    while (record < sheet->rowCount && sheet->rows[record]->row < r) record++;
    if (record < sheet->rowCount && sheet->rows[record]->row == r) {
      const Ssml_RowInfo &info = *sheet->rows[record];
      if (info.customHeight != 0) size->rowFlags[r] = CompactTable_RowFlag_CustomHeight;
      // Hidden wins over a stated height; a visible row whose height is not above 0 keeps the
      // default.
      if (info.hidden != 0)
        height = 0;
      else if (info.height > 0)
        height = info.height;
    }
    // bottom is a running sum: with a default height of 300 and row 1 hidden, rows 0 to 2 end at
    // 300, 300 and 600. Once the sum reaches CompactTable_MaxRowBottom, further rows share that
    // bottom.
    position = std::min<int64_t>(position + height, CompactTable_MaxRowBottom);
    size->rows[r].bottom = static_cast<int32_t>(position);
    size->rows[r].height = height;
    if (r % 65536 == 65535 && Pal_Thread_testShutdown() != 0) return 51;
  }
  size->totalHeight = static_cast<int32_t>(position);
  int64_t total = 0;
  uint16_t column = 0;
  for (uint32_t c = 0; c < b.columns; c++) {
    uint16_t width = Ssml_ColInfo_DefaultWidth;
    int64_t fixed = size->defaultColumnWidth;
    while (column < sheet->columnCount && sheet->columns[column]->last < c) column++;
    // Records hold inclusive column ranges. A column in a gap between two records keeps the
    // default width and the default fixed width set above.
    if (column < sheet->columnCount && sheet->columns[column]->first <= c) {
      width = sheet->columns[column]->width;
      // A width of 0 has to give exactly 0, without the margin, or the column would still take
      // room. The product is formed in 64 bits before the division.
      fixed = width == 0 ? 0 : int64_t{width} * size->characterWidth / CompactTable_ColumnWidthUnits + CompactTable_ColumnMargin;
    }
    size->columnWidths[c] = width;
    size->columnWidthsFixed[c] = static_cast<int32_t>(std::min<int64_t>(fixed, INT32_MAX));
    total += size->columnWidthsFixed[c];
  }
  // Summed in 64 bits and capped, since many wide columns together can pass the 32-bit range.
  size->totalWidth = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  return 0;
}

// ---- Column and row records ----------------------------------------------------------------------------------

// The first cell of the row at or after the column (a lower bound over the sorted cells).
uint32_t lowerBound(const Ssml_CellList &cells, uint32_t row, uint32_t column) {
  // Gives cells.count when no cell is at or after the address. The cell found can lie in a later
  // row, so callers compare its address before using it.
  uint32_t lo = 0, hi = cells.count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    const CompactTable_CellAddress &a = cells.cells[mid].address;
    bool before = static_cast<uint32_t>(a.row) != row ? static_cast<uint32_t>(a.row) < row
                                                        : static_cast<uint32_t>(a.column) < column;
    if (before)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

bool cellAt(const Ssml_CellList &cells, uint32_t row, uint32_t column) {
  uint32_t at = lowerBound(cells, row, column);
  return at < cells.count && static_cast<uint32_t>(cells.cells[at].address.row) == row &&
         static_cast<uint32_t>(cells.cells[at].address.column) == column;
}

// The object spans the full height of the format, up to CompactTable_Xlsx_MaxRow, and does not
// depend on the trimmed row count.
long attachColumn(Build &b, const Ssml_ColInfo &col) {
  Ssml_ColumnData data{col.style, col.outlineLevel, col.collapsed, col.hidden, col.phonetic, col.width};
  CompactTable_CellAddress first{0, static_cast<int32_t>(col.first)};
  CompactTable_CellAddress last{CompactTable_Xlsx_MaxRow, static_cast<int32_t>(col.last)};
  return CompactTable_attachObject(b.grid, Ssml_AttachedObj_Column_destructor, first, last, &data, sizeof data);
}

// Gives each row record its default style and an attached object over the full width. A row with a
// custom format that has borders is then painted where it has no cell; existing cells paint their
// own borders in cellsPass.
long rowRecords(Build &b, Painter &painter) {
  const Ssml_SheetEntry *sheet = b.sheet;
  const Ssml_CellList &cells = b.ctx->cells;
  long err = 0;
  for (int32_t i = 0; i < sheet->rowCount && err == 0; i++) {
    const Ssml_RowInfo &row = *sheet->rows[i];
    CompactTable_DefaultCellInfo range{{static_cast<int32_t>(row.row), 0},
                                       {static_cast<int32_t>(row.row), CompactTable_Xlsx_MaxColumn}, row.style};
    err = CompactTable_addDefaultCellInfo(b.grid, &range);
    Ssml_RowData data{row.style, row.outlineLevel, row.collapsed, row.hidden, row.ph, row.height};
    if (err == 0)
      err = CompactTable_attachObject(b.grid, Ssml_AttachedObj_Row_destructor, range.first, range.last, &data,
                                      sizeof data);
    if (err == 0) err = b.check();
    // The default style and the object are wanted in any case. A row without a custom format, or
    // beyond the grid, merely has nothing painted.
    if (err != 0 || row.customFormat == 0 || row.row >= b.rows) continue;
    const CompactTable_XF *xf = b.xf(row.style);
    if (xf == nullptr || !hasSide(*xf)) continue;
    // Each run of columns without a cell in the row.
    uint32_t at = lowerBound(cells, row.row, 0);
    uint32_t from = 0;
    // With 6 columns and cells in columns 2 and 3, the spans painted are 0 to 1 and 4 to 5; at
    // column 3 from equals to and nothing is drawn. When the row has no more cells, to stays at
    // b.columns, which gives the last span and ends the loop.
    for (;;) {
      uint32_t to = b.columns;
      if (at < cells.count && static_cast<uint32_t>(cells.cells[at].address.row) == row.row)
        to = static_cast<uint32_t>(cells.cells[at].address.column);
      if (to > from) err = ssml_sheet::paintBorders(painter, b.gridStyle, *xf, row.row, row.row, from, to - 1, nullptr);
      if (err != 0 || to >= b.columns) break;
      from = to + 1;
      at++;
      if (at % kPoll == 0 && (err = Pal_Thread_testShutdown()) != 0) break;
    }
  }
  return err;
}

// Gives each column record its default style and object, widens the fill of the rows, and paints
// the column's borders where neither a cell nor a row with a custom format decides. It also drives
// rowRecords, at most once.
long columnRecords(Build &b, Painter &painter) {
  const Ssml_SheetEntry *sheet = b.sheet;
  const Ssml_CellList &cells = b.ctx->cells;
  bool rowsDone = false;
  long err = 0;
  for (uint16_t i = 0; i < sheet->columnCount && err == 0; i++) {
    const Ssml_ColInfo &col = *sheet->columns[i];
    CompactTable_DefaultCellInfo range{{0, static_cast<int32_t>(col.first)},
                                       {CompactTable_Xlsx_MaxRow, static_cast<int32_t>(col.last)}, col.style};
    err = CompactTable_addDefaultCellInfo(b.grid, &range);
    if (err == 0) err = attachColumn(b, col);
    // A record wholly beyond the grid has nothing to fill or paint, and its style index is not
    // checked.
    if (err != 0 || col.first >= b.columns) continue;
    if (col.style >= b.wb->xfCount) return Ssml_Err_BadColumnXf;
    // Rows are recorded after the first column that reaches the grid and before any column border
    // is painted. The call after the loop serves sheets where no column gets this far.
    if (!rowsDone) {
      rowsDone = true;
      err = rowRecords(b, painter);
      if (err != 0) return err;
    }
    const CompactTable_XF &xf = b.wb->xfs[col.style];
    bool sides = hasSide(xf);
    int32_t extent = static_cast<int32_t>(std::min<uint64_t>(uint64_t{col.last} + 1, b.columns));
    // fillExtent is a count of columns: a record ending at column 4 raises it to 5 in every row.
    // It is never lowered, so the furthest column decides.
    for (uint32_t r = 0; r < b.rows; r++)
      if (b.size->rows[r].fillExtent < extent) b.size->rows[r].fillExtent = extent;
    if (!sides) continue;
    for (uint32_t c = col.first; c <= col.last && c < b.columns && err == 0; c++) {
      int64_t runStart = -1;
      // Goes one step past the last row on purpose: open is false there, which closes a run
      // reaching the bottom. With 10 rows and a cell in row 4, the runs are 0 to 3 and 5 to 9.
      for (uint32_t r = 0; r <= b.rows && err == 0; r++) {
        bool open = r < b.rows && !cellAt(cells, r, c) &&
                    Ssml_Utils_rowHasCustomFormat(b.ctx->engine, sheet, r, nullptr, nullptr) == 0;
        if (open && runStart < 0) runStart = r;
        if (!open && runStart >= 0) {
          err = ssml_sheet::paintBorders(painter, b.gridStyle, xf, static_cast<uint32_t>(runStart), r - 1, c, c, nullptr);
          runStart = -1;
        }
        if (r % 256 == 255 && err == 0) err = Pal_Thread_testShutdown();
      }
    }
  }
  if (err == 0 && !rowsDone) err = rowRecords(b, painter);
  return err;
}

// ---- Cell values -------------------------------------------------------------------------------------------

// The A1 name of the address.
void cellName(const CompactTable_CellAddress &a, char16_t out[24]) {
  // At most 7 letters, 10 digits and the terminator make 18 units, which fit the 24 of out.
  char letters[8];
  int n = 0;
  // Letters come out last first and are turned round below. This numbering has no zero digit,
  // hence c - 1 in each step: column 27 starts with c = 28, gives B, then c = 1 gives A, so row 9,
  // column 27 is named AB10.
  for (uint32_t c = static_cast<uint32_t>(a.column) + 1; c > 0 && n < 7; c = (c - 1) / 26)
    letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  int k = 0;
  while (n > 0) out[k++] = static_cast<char16_t>(letters[--n]);
  // Every exported cell is named: the row's decimal digits are written directly, not through the C
  // library's formatting.
  char16_t digits[10];
  int d = 0;
  for (uint32_t r = static_cast<uint32_t>(a.row) + 1; d == 0 || r > 0; r /= 10)
    digits[d++] = static_cast<char16_t>(u'0' + r % 10);
  while (d > 0) out[k++] = digits[--d];
  out[k] = 0;
}

// The 8-bit form of a value text (digits, signs, points and exponents are ASCII); false when it does not fit.
bool narrow(const char16_t *text, char *out, size_t room) {
  // A null text gives an empty string and true. After false, out has no terminator and must not be
  // read. With room for 64, texts of up to 63 characters fit.
  size_t n = 0;
  for (; text != nullptr && text[n] != 0; n++) {
    if (n + 1 >= room || text[n] > 0x7F) return false;
    out[n] = static_cast<char>(text[n]);
  }
  out[n] = 0;
  return true;
}

// How an untyped number is held: a double for long texts, points and signed exponents, and ten digits beyond
// the 32-bit range; an integer otherwise.
bool untypedIsDouble(const char *text, double *number) {
  size_t length = std::strlen(text);
  // Counts every character except a leading minus, points and exponents included. More than ten
  // settle the matter; exactly ten are compared with the range, so 2147483647 stays an integer and
  // 2147483648 becomes a double.
  size_t digits = text[0] == '-' ? length - 1 : length;
  bool isDouble = digits > 10 || std::strchr(text, '.') != nullptr;
  for (size_t i = 0; !isDouble && i + 1 < length; i++)
    if ((text[i] == 'E' || text[i] == 'e') && (text[i + 1] == '+' || text[i + 1] == '-')) isDouble = true;
  *number = std::strtod(text, nullptr);
  if (!isDouble && digits == 10) {
    constexpr double kEpsilon = 2.220446049250313e-16;
    isDouble = *number > INT32_MAX + kEpsilon || *number < INT32_MIN - kEpsilon;
  }
  return isDouble;
}

// A whole number of at most nine digits with an optional minus, the common untyped value, read without the C
// library; false for any other text, which takes the general reading.
bool shortWhole(const char *text, int32_t *value) {
  // Nine digits end at 999999999, inside int32_t, so v cannot overflow. A tenth digit, a lone
  // minus or any other character returns false and leaves value as it was.
  const char *p = text[0] == '-' ? text + 1 : text;
  int32_t v = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; p++, digits++) {
    if (digits == 9) return false;
    v = v * 10 + (*p - '0');
  }
  if (digits == 0 || *p != '\0') return false;
  *value = text[0] == '-' ? -v : v;
  return true;
}

// One cell's value in the form the formatter takes; kind tells which member counts. The text in
// rich is borrowed from the cell or from the shared entry, and nothing is freed through this
// struct.
struct Value {
  uint32_t kind = CompactTable_Value_None;
  int32_t integer = 0;
  double number = 0;
  char errorText[8] = {};
  CompactTable_SharedString rich{};
  int32_t sharedString = -1;
  // The address lies inside this object, so the Value has to stay in place for as long as a
  // request refers to it.
  const void *pointer() const {
    switch (kind) {
      case CompactTable_Value_Boolean:
      case CompactTable_Value_Integer:
        return &integer;
      case CompactTable_Value_Double:
        return &number;
      case CompactTable_Value_Text:
        return errorText;
      default:
        return &rich;
    }
  }
};

// The value of the cell by its kind; kind None for a cell there is nothing to format in.
void valueOf(Build &b, const CompactTable_CellData &cell, uint32_t kind, Value *v) {
  char text[64];
  switch (kind) {
    case ssml_kind::kBoolean:
      v->kind = CompactTable_Value_Boolean;
      // A text that is null, too long or not ASCII gives 0; a leading number other than 0 gives 1.
      v->integer = narrow(cell.text, text, sizeof text) && std::strtol(text, nullptr, 10) != 0 ? 1 : 0;
      return;
    case ssml_kind::kNumberUntyped:
      // A text that narrow refuses becomes the double 0 and is not reported as an error.
      if (!narrow(cell.text, text, sizeof text)) {
        v->kind = CompactTable_Value_Double;
        v->number = 0;
        return;
      }
      if (shortWhole(text, &v->integer)) {
        v->kind = CompactTable_Value_Integer;
      } else if (untypedIsDouble(text, &v->number)) {
        v->kind = CompactTable_Value_Double;
      } else {
        v->kind = CompactTable_Value_Integer;
        long long whole = std::strtoll(text, nullptr, 10);
        v->integer = static_cast<int32_t>(std::clamp<long long>(whole, INT32_MIN, INT32_MAX));
      }
      return;
    case ssml_kind::kNumber: {
      v->kind = CompactTable_Value_Double;
      v->number = narrow(cell.text, text, sizeof text) ? std::strtod(text, nullptr) : 0;
      // strtod reads words such as inf and nan and gives infinity on overflow; these become 0
      // before they reach the formatter.
      if (!std::isfinite(v->number)) v->number = 0;
      return;
    }
    case ssml_kind::kError: {
      const SSheet_BoolErr *error = SSheet_Error_getBoolErrFromString(cell.text);
      v->kind = CompactTable_Value_Text;
      // A text that is no known error leaves errorText empty, as the Value was created with
      // zeroes.
      if (error != nullptr) std::memcpy(v->errorText, error->text, sizeof error->text);
      v->errorText[sizeof v->errorText - 1] = 0;
      return;
    }
    case ssml_kind::kText:
      v->kind = CompactTable_Value_RichString;
      if (cell.type == CompactTable_CellType_SharedString && cell.sharedString >= 0) {
        // The entry is copied as a struct, but its text still belongs to the shared table. The
        // index kept in v tells appendFormat to refer to the entry and not to duplicate its text.
        const CompactTable_SharedString *entry = CompactTable_SharedString_getEntry(b.wb, cell.sharedString);
        if (entry != nullptr) v->rich = *entry;
        v->sharedString = cell.sharedString;
      } else {
        v->rich.text = cell.text;
      }
      return;
    default:
      v->kind = CompactTable_Value_None;
  }
}

// The span width of the cell in 1/256 characters: its column's, or its merged range's columns'.
uint32_t spanWidth(const Build &b, const CompactTable_CellData &cell, const CompactTable_MergeArea *merge) {
  // Starts at the cell's own column, not at the first of the merge. A cell in column 0 merged to
  // column 2 gets the widths of columns 0, 1 and 2 added up; a column beyond the grid counts with
  // the default width.
  uint32_t first = static_cast<uint32_t>(cell.address.column), last = first;
  if (merge != nullptr) last = static_cast<uint32_t>(merge->lastColumn);
  uint64_t width = 0;
  for (uint32_t c = first; c <= last; c++)
    width += c < b.columns ? b.size->columnWidths[c] : Ssml_ColInfo_DefaultWidth;
  return static_cast<uint32_t>(std::min<uint64_t>(width, UINT32_MAX - 1));
}

// Null and an empty text differ here; a null equals only another null.
bool sameText(const char16_t *a, const char16_t *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return ustrcmp(a, b) == 0;
}

// The cell-format record of the value.
long appendFormat(Build &b, const CompactTable_CellData &cell, const CompactTable_XF &xf, const Value &v) {
  // The record keeps the raw value, because setDisplay may then overwrite the cell with its
  // display text. Error texts and inline texts are duplicated for the record, so that it does not
  // depend on the cell.
  auto *entry = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
  if (entry == nullptr) return Ssml_Err_NoMemory;
  entry->formatIndex = xf.ifmt;
  entry->xfIndex = cell.xfIndex;
  entry->row = static_cast<uint32_t>(cell.address.row);
  entry->column = static_cast<uint32_t>(cell.address.column);
  entry->kind = v.kind;
  // Set by hand, because the 0 left by calloc would be a valid string index.
  entry->sharedString = -1;
  switch (v.kind) {
    case CompactTable_Value_Boolean:
    case CompactTable_Value_Integer:
      entry->value.integer = v.integer;
      break;
    case CompactTable_Value_Double:
      entry->value.number = v.number;
      break;
    case CompactTable_Value_Text: {
      size_t n = std::strlen(v.errorText);
      entry->value.text = static_cast<char *>(Pal_Mem_malloc(n + 1));
      if (entry->value.text == nullptr) {
        Pal_Mem_free(entry);
        return Ssml_Err_NoMemory;
      }
      std::memcpy(entry->value.text, v.errorText, n + 1);
      break;
    }
    default:
      entry->sharedString = v.sharedString;
      if (v.sharedString >= 0) {
        entry->value.richString = v.rich;
      } else if (v.rich.text != nullptr) {
        entry->value.richString.text = ustrdup(v.rich.text);
        if (entry->value.richString.text == nullptr) {
          Pal_Mem_free(entry);
          return Ssml_Err_NoMemory;
        }
      }
      break;
  }
  return CompactTable_appendFormat(&b.ctx->cellFormats, entry, nullptr);
}

// Replaces the cell's value by the display text (taken); an empty text leaves the cell without value.
void setDisplay(Build &b, CompactTable_CellData *cell, char16_t *display) {
  // A shared string's reference stays with the value record, which shows the entry.
  if (cell->type == CompactTable_CellType_SharedString) {
    // With the text cleared and the type changed, dropCellTexts finds neither a text to free nor a
    // reference to release.
    cell->text = nullptr;
    cell->type = CompactTable_CellType_Text;
  }
  dropCellTexts(b.wb, cell);
  cell->sharedString = -1;
  if (display == nullptr || display[0] == 0) {
    Pal_Mem_free(display);
    cell->type = CompactTable_CellType_Empty;
    return;
  }
  // A hyperlink cell keeps its type and only changes its text; any other type becomes Text.
  if (cell->type != CompactTable_CellType_Hyperlink) cell->type = CompactTable_CellType_Text;
  cell->text = display;
}

// Takes one cell from raw value to display text: read the value, ask the formatter, export if
// wanted, append the value record, replace the text, apply the format's colour. A style outside
// the table or a kind without a value leaves the cell as it is and returns success.
long formatCell(Build &b, CompactTable_CellData *cell, uint32_t kind, const CompactTable_MergeArea *merge) {
  const CompactTable_XF *xf = b.xf(cell->xfIndex);
  if (xf == nullptr) return 0;
  Value v;
  valueOf(b, *cell, kind, &v);
  if (v.kind == CompactTable_Value_None) return 0;
  CompactTable_DataFormatRequest request{};
  request.formatId = xf->ifmt;
  request.formatString = CompactTable_Workbook_getFormatStringByIndex(b.wb, xf->ifmt);
  request.valueKind = v.kind;
  request.value = v.pointer();
  request.flags = kXlsxRequest;
  if (b.ctx->sheetFlags & Ssml_SheetFlag_ShowZeros) request.flags |= compacttable_format::kShowZeros;
  if (b.ctx->sheetFlags & Ssml_SheetFlag_Date1904) request.flags |= compacttable_format::kDate1904;
  request.context = b.ctx->engine;
  request.generalWidth = spanWidth(b, *cell, merge);
  request.locale = b.ctx->locale;
  request.bufferSize = b.wb->textBufferSize > 0 ? static_cast<uint32_t>(b.wb->textBufferSize)
                                                : compacttable_format::kDefaultBufferSize;
  // A General number's text is written here rather than into a heap block made and freed for each cell.
  char16_t shortText[32];
  // A result written into this room ends with the call, which is why it counts as lent below and
  // is copied before the cell gets it.
  request.shortText = shortText;
  request.shortTextUnits = sizeof shortText / sizeof shortText[0];
  CompactTable_SharedString shown{};
  long err = CompactTable_decodeXLSDataFormat(&request, &shown);
  if (err != 0) return err;
  const char16_t *display = shown.text;
  const char16_t *current = cell->next == nullptr ? cell->text : nullptr;
  // A cell made of pieces has no single text to compare, so it is left alone only when its rich
  // string comes back as the same pointer. A cell with one text is compared by content: "abc"
  // formatted to "abc" needs no replacement.
  bool differs = cell->next != nullptr ? v.kind != CompactTable_Value_RichString || display != v.rich.text
                                       : !sameText(display, current);
  if (b.text) {
    char16_t name[24];
    cellName(cell->address, name);
    err = Edr_Primitive_textExport(b.document, kExportCellName, name);
    if (err == 0) err = Edr_Primitive_textExport(b.document, kExportCellText, display != nullptr ? display : u"");
  }
  // The value record first: an inline text is copied from the cell before the display text replaces it.
  if (err == 0) err = appendFormat(b, *cell, *xf, v);
  bool shared = cell->type == CompactTable_CellType_SharedString;
  // In text output a shared-string cell stays as it is even if the display differs, as the display
  // text has already been exported.
  if (err == 0 && differs && !(b.text && shared)) {
    char16_t *copy = nullptr;
    // A text the formatter made for the cell is taken as it is; one it lent (the value's own, or the short
    // text's room) is copied.
    bool lent = (v.kind == CompactTable_Value_RichString && display == v.rich.text) || display == shortText;
    if (display != nullptr && display[0] != 0 && !lent) {
      // The cell takes the pointer and shown lets go of it, so that freeing the result below does
      // not free the cell's text.
      copy = shown.text;
      shown.text = nullptr;
    } else if (display != nullptr && display[0] != 0 && (copy = ustrdup(display)) == nullptr) {
      err = Ssml_Err_NoMemory;
    }
    if (err == 0) setDisplay(b, cell, copy);
  }
  CompactTable_DataFormat_freeResult(&request, &shown);
  if (err != 0 || b.text || shown.colourFlag == 0 || request.formatString == nullptr) return err;
  // A format can have sections for different values: in 0;[Red]-0 a negative number uses the
  // second, and the colour comes from there. It reaches the cell as a style rule made of this one
  // property on top of its XF.
  const char16_t *section = request.formatString;
  CompactTable_getFormattingStringSection(&section, CompactTable_getFmtSectionFromCellValue(request.value, v.kind));
  Edr_Style_Color colour{};
  if (!CompactTable_getFormatColor(section, &colour)) return 0;
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyColor(&property, Edr_Style_PropertyType_WenaxAltColor, &colour);
  err = getStyleRuleIndex(b.ctx, xf, &property, 0, cell);
  Edr_Style_destroyProperty(&property);
  return err;
}

// ---- Cells -------------------------------------------------------------------------------------------------

// The merged ranges over the rows as the cells advance, sorted by first row.
class MergeSweep {
 public:
  // The merges are borrowed, so the array has to outlive the sweep and stay in place. start has to
  // succeed before at is used.
  MergeSweep(const CompactTable_MergeArea *merges, uint32_t count) : merges_(merges), count_(count) {}
  ~MergeSweep() {
    Pal_Mem_free(order_);
    Pal_Mem_free(active_);
  }
  bool start() {
    // Without merges no arrays are needed; at then loops over nothing and returns null.
    if (count_ == 0) return true;
    order_ = static_cast<uint32_t *>(Pal_Mem_malloc(count_ * sizeof(uint32_t)));
    // Room for every range, as each one enters the active list at most once.
    active_ = static_cast<uint32_t *>(Pal_Mem_malloc(count_ * sizeof(uint32_t)));
    if (order_ == nullptr || active_ == nullptr) return false;
    for (uint32_t i = 0; i < count_; i++) order_[i] = i;
    std::sort(order_, order_ + count_, [this](uint32_t a, uint32_t b) { return merges_[a].firstRow < merges_[b].firstRow; });
    return true;
  }
  // The range holding the address; rows only go forward.
  const CompactTable_MergeArea *at(int32_t row, int32_t column) {
    // On a new row the ranges that ended above leave and those that have begun enter. With ranges
    // over rows 0 to 4 and 2 to 3, row 3 sees both and row 4 only the first. next_ never goes
    // back, so asking for an earlier row again could miss ranges.
    if (row != row_) {
      row_ = row;
      uint32_t kept = 0;
      for (uint32_t i = 0; i < activeCount_; i++)
        if (merges_[active_[i]].lastRow >= row) active_[kept++] = active_[i];
      activeCount_ = kept;
      while (next_ < count_ && merges_[order_[next_]].firstRow <= row) {
        // A range that begins and ends between two requested rows is passed over without ever
        // becoming active.
        if (merges_[order_[next_]].lastRow >= row) active_[activeCount_++] = order_[next_];
        next_++;
      }
    }
    for (uint32_t i = 0; i < activeCount_; i++) {
      const CompactTable_MergeArea &m = merges_[active_[i]];
      if (m.firstColumn <= column && column <= m.lastColumn) return &m;
    }
    return nullptr;
  }

 private:
  const CompactTable_MergeArea *merges_;
  uint32_t count_;
  uint32_t *order_ = nullptr;
  uint32_t *active_ = nullptr;
  uint32_t activeCount_ = 0;
  uint32_t next_ = 0;
  // Before row 0, so that the first request loads its ranges.
  int32_t row_ = -1;
};

bool alignedCentreAcross(const Build &b, const CompactTable_CellData &cell) {
  const CompactTable_XF *xf = b.xf(cell.xfIndex);
  // Only the low three bits of grbit2 are compared; the other flags in it play no part.
  return xf != nullptr && (xf->grbit2 & 7) == CompactTable_XF_CentreAcrossSelection;
}

// The rotation a valued, bordered, unmerged cell passes on to its neighbour; 0 for none.
int16_t passedSlant(const Build &b, const CompactTable_CellData &cell, const CompactTable_MergeArea *merge) {
  if (merge != nullptr || !hasValue(cell)) return 0;
  const CompactTable_XF *xf = b.xf(cell.xfIndex);
  return xf != nullptr && hasSide(*xf) ? slantOf(*xf) : 0;
}

// One pass over the cells in row order: each cell has its borders painted, may open or close a
// centred run, and then has its value formatted. The order lets the merge sweeps run forward and
// lets a look at the next cell tell whether a row is finished.
long cellsPass(Build &b, Painter &painter) {
  Ssml_CellList &cells = b.ctx->cells;
  MergeSweep merges(b.ctx->merges, b.ctx->mergeCount);
  if (!merges.start()) return Ssml_Err_NoMemory;
  // The merges of the previous and next cell are looked up in order too, each by a sweep of its own.
  MergeSweep before(b.ctx->merges, b.ctx->mergeCount), after(b.ctx->merges, b.ctx->mergeCount);
  if (!before.start() || !after.start()) return Ssml_Err_NoMemory;
  // The value records are appended one per valued cell: their list has room for every cell from the start.
  bool reserved = b.ctx->cellFormats == nullptr && cells.count > 0;
  if (reserved && CompactTable_reserveFormats(&b.ctx->cellFormats,
                                              static_cast<int32_t>(std::min<uint32_t>(cells.count, INT32_MAX))) != 0)
    return Ssml_Err_NoMemory;
  int64_t written = -1;
  uint32_t runRow = 0, runLast = 0, runFirst = 0;
  bool run = false;
  long err = 0;
  for (uint32_t i = 0; i < cells.count && err == 0; i++) {
    if (i % kPoll == kPoll - 1 && (err = Pal_Thread_testShutdown()) != 0) break;
    CompactTable_CellData *cell = &cells.cells[i];
    const uint32_t row = static_cast<uint32_t>(cell->address.row), column = static_cast<uint32_t>(cell->address.column);
    const CompactTable_MergeArea *merge = merges.at(cell->address.row, cell->address.column);
    const CompactTable_XF *xf = b.xf(cell->xfIndex);
    // slants[0] goes with the cell before, slants[1] with the cell after. A rotated, bordered cell
    // with a value sets both itself. Any other cell takes them from directly adjoining cells, so
    // that an edge shared with a slanted cell is drawn with the same slant.
    int16_t slants[2] = {0, 0};
    if (merge == nullptr && xf != nullptr) {
      if (hasValue(*cell) && hasSide(*xf)) slants[0] = slants[1] = slantOf(*xf);
      if (slants[0] == 0 && slants[1] == 0) {
        if (i > 0 && cells.cells[i - 1].address.row == cell->address.row &&
            cells.cells[i - 1].address.column + 1 == cell->address.column)
          slants[0] = passedSlant(b, cells.cells[i - 1], before.at(cell->address.row, cell->address.column - 1));
        if (i + 1 < cells.count && cells.cells[i + 1].address.row == cell->address.row &&
            cells.cells[i + 1].address.column == cell->address.column + 1)
          slants[1] = passedSlant(b, cells.cells[i + 1], after.at(cell->address.row, cell->address.column + 1));
      }
    }
    if (xf != nullptr && row < b.rows && column < b.columns)
      err = ssml_sheet::paintBorders(painter, b.gridStyle, *xf, row, row, column, column, slants);
    if (err != 0) break;
    // A centred-across-selection run: a valued cell and the empty, equally aligned cells right after it.
    if (!run && hasValue(*cell) && alignedCentreAcross(b, *cell)) {
      // The scan ends at a gap, a new row, a cell that is not empty or another alignment. A value
      // in column 1 with empty cells in 2 and 3 gives runFirst 1 and runLast 3.
      uint32_t j = i;
      while (j + 1 < cells.count && cells.cells[j + 1].address.row == cell->address.row &&
             cells.cells[j + 1].address.column == cells.cells[j].address.column + 1 &&
             cells.cells[j + 1].type == CompactTable_CellType_Empty && alignedCentreAcross(b, cells.cells[j + 1]))
        j++;
      if (j > i) {
        run = true;
        runRow = row;
        runFirst = column;
        runLast = static_cast<uint32_t>(cells.cells[j].address.column);
      }
    }
    // Waits for the last cell of the run: each cell paints its borders in its own turn, so borders
    // cleared at the first cell would be painted again by those after it.
    if (run && row == runRow && column == runLast) {
      run = false;
      err = ssml_sheet::innerBordersNone(b.ctx, b.grid, painter, runRow, runRow, runFirst, runLast, true);
      if (err != 0) break;
    }
    if (hasValue(*cell)) err = formatCell(b, cell, cells.kinds[i], merge);
    if (err == 0 && b.text) {
      // The row end follows the last cell of a row: for cells in rows 0, 0 and 3 it is exported
      // after the second and the third. Rows without cells export nothing.
      if (int64_t{row} > written) written = row;
      bool last = i + 1 == cells.count;
      if (last || int64_t{cells.cells[i + 1].address.row} > written)
        err = Edr_Primitive_textExport(b.document, kExportRowEnd, u"");
    }
  }
  // A sheet without value records keeps having no list.
  if (reserved && ArrayListPtr_size(b.ctx->cellFormats) == 0) CompactTable_cleanupCellFormat(&b.ctx->cellFormats);
  return err;
}

// ---- The build -----------------------------------------------------------------------------------------------

long handOver(Build &b) {
  // Moves what the context collected into the grid. Each pointer moved is cleared in the context,
  // because after an error createSheet destroys the grid and cleans up the context separately, and
  // a pointer left in both would be freed twice.
  Ssml_Translate_Context *ctx = b.ctx;
  CompactTable_CellStore *store = b.grid->cells;
  store->count = ctx->cells.count;
  store->cells = ctx->cells.cells;
  store->capacity = ctx->cells.capacity;
  store->mergeAreas = ctx->merges;
  store->mergeCount = static_cast<uint16_t>(ctx->mergeCount);
  store->mergeCapacity = ctx->mergeCapacity;
  // The kinds served the formatting only and have no place in the grid.
  Pal_Mem_free(ctx->cells.kinds);
  ctx->cells = Ssml_CellList{};
  ctx->merges = nullptr;
  ctx->mergeCount = 0;
  ctx->mergeCapacity = 0;
  b.grid->displayFlags = 0;
  if (ctx->sheetFlags & Ssml_SheetFlag_ShowZeros) b.grid->displayFlags |= CompactTable_Display_ShowZeros;
  if (ctx->sheetFlags & Ssml_SheetFlag_Date1904) b.grid->displayFlags |= CompactTable_Display_Date1904;
  b.grid->cellFormats = ctx->cellFormats;
  ctx->cellFormats = nullptr;
  b.grid->formulas = ctx->formulas;
  ctx->formulas = nullptr;
  Pal_Mem_free(ctx->sharedMasters);
  ctx->sharedMasters = nullptr;
  ctx->masterCount = 0;
  ctx->masterCapacity = 0;
  // Gets nothing but the grid, so the store has to be filled by now.
  long err = CompactTable_FillContentArray(b.grid);
  if (err != 0) return err;
  CompactTable_Worksheet *entry = nullptr;
  err = CompactTable_Workbook_addTable(b.wb, b.grid, b.sheet->name, &entry);
  if (err != 0) return err;
  entry->visibility = b.sheet->state;
  // Set only once the workbook has accepted the grid. createSheet reads it as the sign that the
  // grid is no longer its own to destroy, and completeSheet as the sheet to finish.
  ctx->currentSheet = entry;
  return 0;
}

long build(Build &b) {
  Ssml_Translate_Context *ctx = b.ctx;
  // Both steps work on the size that the context still owns, so after an error here createSheet
  // frees it.
  long err = trimExtent(b);
  if (err == 0) err = geometry(b);
  if (err != 0) return err;
  Ssml_SheetSize *size = b.size;
  // The size goes to the grid with the next call. The context lets go of it first, or the error
  // path in createSheet would destroy it as well.
  ctx->size = nullptr;
  err = CompactTable_create(b.document, &size, &b.grid);
  if (err != 0) return err;
  // Read back from the grid, so that the steps below work on the row and column data the grid
  // holds.
  b.size = b.grid->info;
  b.grid->rightToLeft = (b.sheet->viewFlags & ssml_ws::kViewRightToLeft) != 0;
  if (b.text && b.sheet->name != nullptr) err = Edr_Primitive_textExport(b.document, kExportSheetName, b.sheet->name);
  if (err != 0) return err;
  // A sheet without records and cells skips the style, border and value work; its merges and the
  // hand-over still run.
  const bool empty = b.sheet->columnCount == 0 && b.sheet->rowCount == 0 && ctx->cells.count == 0;
  Painter painter(b.grid->borderLines);
  err = painter.start();
  if (err == 0 && !empty) {
    b.gridStyle = (b.sheet->viewFlags & ssml_ws::kViewGridLines) != 0 ? CompactTable_LineStyle_Grid : 0;
    err = columnRecords(b, painter);
    if (err == 0) err = cellsPass(b, painter);
  }
  if (err == 0 && ctx->mergeCount > 0) {
    // The merges are the grid's to read from here; the store takes them at the hand-over.
    b.grid->cells->mergeAreas = ctx->merges;
    b.grid->cells->mergeCount = static_cast<uint16_t>(ctx->mergeCount);
    // Comes after the cells are painted, so that borders drawn inside a merged range are there to
    // be removed.
    err = ssml_sheet::mergedBordersNone(ctx, b.grid, painter);
    // Taken back at once, with or without an error: until the hand-over the context owns the
    // merges, and a grid destroyed after a failure must not hold them too.
    b.grid->cells->mergeAreas = nullptr;
    b.grid->cells->mergeCount = 0;
  }
  if (err == 0) err = handOver(b);
  return err;
}

}  // namespace

long Ssml_Worksheet_createSheet(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return Ssml_Err_BadArgument;
  // With no sheet, size or workbook there is nothing to build, which counts as success.
  if (ctx->sheet == nullptr || ctx->size == nullptr || ctx->workbook == nullptr) return 0;
  Build b{ctx, ctx->sheet, ctx->workbook, static_cast<Ssml_SheetSize *>(ctx->size)};
  b.document = documentOf(ctx);
  b.text = b.document != nullptr && Edr_isTextOutputEnabled(b.document) != 0;
  // currentSheet has to be null at this point: after an error a non-null value is taken to mean
  // that the workbook owns the new grid, which is then not destroyed here.
  long err = build(b);
  if (err != 0) {
    // Before it joins the workbook the grid is the builder's; afterwards the workbook's.
    if (b.grid != nullptr && ctx->currentSheet == nullptr) CompactTable_destroy(b.grid);
    // Still set only when the build failed before the grid took the size.
    if (ctx->size != nullptr) {
      CompactTable_RowColInfo_destroy(static_cast<Ssml_SheetSize *>(ctx->size));
      ctx->size = nullptr;
    }
    CompactTable_cleanupCellFormat(&ctx->cellFormats);
    Ssml_Worksheet_freeSheetState(ctx);
    Ssml_Translate_setError(ctx, nullptr, err);
  }
  return err;
}

// The step after createSheet, working on the sheet it left in currentSheet: draws the grid lines,
// then attaches the sheet's objects. With no current sheet, or one that is not a grid, it returns
// 0 and does nothing.
long Ssml_Worksheet_completeSheet(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return Ssml_Err_BadArgument;
  CompactTable_Worksheet *entry = ctx->currentSheet;
  if (entry == nullptr || entry->kind != CompactTable_Sheet_Grid || entry->content.table == nullptr) return 0;
  CompactTable *grid = entry->content.table;
  Painter painter(grid->borderLines);
  long err = painter.start();
  // Without a sheet entry to ask, grid lines are shown. gridLines is called either way and gets
  // the choice as an argument.
  bool show = ctx->sheet == nullptr || (ctx->sheet->viewFlags & ssml_ws::kViewGridLines) != 0;
  if (err == 0) err = ssml_sheet::gridLines(grid, painter, show);
  if (err == 0) err = Ssml_AttachedObj_attachSheetObjects(ctx, grid);
  return err;
}
