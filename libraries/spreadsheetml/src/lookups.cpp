// The searches over a sheet's row records, column records and cells: each capped where a record cannot lie
// beyond its own index, and each giving the processor away now and then on long searches.
#include "spreadsheetml/utils.h"

#include "spreadsheetml/workbook.h"

#include "compacttable/grid.h"
#include "pal/thread.h"

namespace {

constexpr uint32_t kRowColumnYield = 256;
constexpr uint32_t kCellYield = 10000;

// Counts the probes of one search and yields every so many of them.
struct Probes {
  uint32_t every;
  uint32_t count = 0;
  void step() {
    if (++count % every == 0) Pal_Thread_allowYield();
  }
};

// The index of the row record of the row among the first count records, or -1.
int64_t findRow(const Ssml_SheetEntry *sheet, uint32_t row) {
  if (sheet->rows == nullptr || sheet->rowCount <= 0) return -1;
  uint32_t count = static_cast<uint32_t>(sheet->rowCount);
  if (sheet->rows[0]->row > row) return -1;
  // A row's record cannot lie past its own row number.
  uint32_t high = count - 1 < row ? count - 1 : row;
  if (sheet->rows[high]->row < row) return -1;
  uint32_t low = 0;
  Probes probes{kRowColumnYield};
  while (low <= high) {
    probes.step();
    uint32_t mid = low + (high - low) / 2;
    uint32_t at = sheet->rows[mid]->row;
    if (at == row) return mid;
    if (at < row) {
      low = mid + 1;
    } else {
      if (mid == 0) break;
      high = mid - 1;
    }
  }
  return -1;
}

uint64_t key(uint32_t row, uint32_t column) { return (uint64_t{row} << 32) | column; }
uint64_t keyOf(const CompactTable_CellData &cell) {
  return key(static_cast<uint32_t>(cell.address.row), static_cast<uint32_t>(cell.address.column));
}

}  // namespace

Ssml_RowInfo *Ssml_Utils_getRowInfo(WenaxContext *engine, const Ssml_SheetEntry *sheet, uint32_t row) {
  if (engine == nullptr || sheet == nullptr) return nullptr;
  int64_t i = findRow(sheet, row);
  return i >= 0 ? sheet->rows[i] : nullptr;
}

uint32_t Ssml_Utils_rowHasCustomFormat(WenaxContext *engine, const Ssml_SheetEntry *sheet, uint32_t row,
                                       uint16_t *style, Ssml_RowInfo **record) {
  if (record != nullptr) *record = nullptr;
  Ssml_RowInfo *info = Ssml_Utils_getRowInfo(engine, sheet, row);
  if (info == nullptr) return 0;
  if (style != nullptr) *style = info->style;
  if (record != nullptr) *record = info;
  return info->customFormat;
}

int Ssml_Utils_columnHasCustomFormat(WenaxContext *engine, const Ssml_SheetEntry *sheet, uint32_t column,
                                     uint16_t *style) {
  if (engine == nullptr || sheet == nullptr || sheet->columns == nullptr || sheet->columnCount == 0) return 0;
  uint32_t count = sheet->columnCount;
  uint32_t low = 0;
  // Records do not overlap and each covers at least one column, so the record of a column lies at most at
  // its own index.
  uint32_t high = count - 1 < column ? count - 1 : column;
  Probes probes{kRowColumnYield};
  while (low <= high) {
    probes.step();
    uint32_t mid = low + (high - low) / 2;
    const Ssml_ColInfo *info = sheet->columns[mid];
    if (column >= info->first && column <= info->last) {
      if (style != nullptr) *style = info->style;
      return 1;
    }
    if (info->first < column) {
      low = mid + 1;
    } else {
      if (mid == 0) break;
      high = mid - 1;
    }
  }
  return 0;
}

CompactTable_CellData *Ssml_Utils_findFirstCellInRow(WenaxContext *engine, const Ssml_CellList *cells, uint32_t row,
                                                     uint32_t *index) {
  if (engine == nullptr || cells == nullptr || cells->cells == nullptr || cells->count == 0) return nullptr;
  // The first cell whose row is at or after the row: a lower bound.
  uint32_t low = 0, high = cells->count;
  Probes probes{kCellYield};
  while (low < high) {
    probes.step();
    uint32_t mid = low + (high - low) / 2;
    if (static_cast<uint32_t>(cells->cells[mid].address.row) < row)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == cells->count) return nullptr;
  if (index != nullptr) *index = low;
  return &cells->cells[low];
}

int Ssml_Utils_cellExists(WenaxContext *engine, const Ssml_CellList *cells, uint32_t column, uint32_t row,
                          uint32_t *index) {
  if (engine == nullptr || cells == nullptr || cells->cells == nullptr || cells->count == 0) return 0;
  uint64_t wanted = key(row, column);
  uint32_t low = 0, high = cells->count;
  Probes probes{kCellYield};
  while (low < high) {
    probes.step();
    uint32_t mid = low + (high - low) / 2;
    if (keyOf(cells->cells[mid]) < wanted)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == cells->count || keyOf(cells->cells[low]) != wanted) return 0;
  if (index != nullptr) *index = low;
  return 1;
}
