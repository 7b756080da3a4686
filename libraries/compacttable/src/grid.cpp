// The grid's life and its cell store: creation with the info block, destruction of everything it owns,
// column widths, the binary search of cells, cell insertion and the merge-area lookups.
#include <algorithm>
#include <cstring>

#include "compacttable/address.h"
#include "compacttable/borderlines.h"
#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/tables.h"
#include "compacttable/workbook.h"
#include "grid_internal.h"
#include "pal/arraylist.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

// A new cell array grows by this many cells at least.
constexpr uint64_t kCellGrowStep = 64;
// Smallest step by which the merge area array grows; the result is capped at
// CompactTable_MaxMergeAreas.
constexpr uint64_t kMergeGrowStep = 8;

// The text of a shared string does not belong to the cell, so only the pointer is dropped. The
// first cell lies inside the store's array and is not freed itself, while each further piece is
// its own allocation.
void freeCellTexts(CompactTable_CellData *cell) {
  if (cell->type != CompactTable_CellType_SharedString) Pal_Mem_free(cell->text);
  cell->text = nullptr;
  for (CompactTable_CellData *piece = cell->next; piece != nullptr;) {
    // The link has to be read before the piece that holds it is freed.
    CompactTable_CellData *next = piece->next;
    if (piece->type != CompactTable_CellType_SharedString) Pal_Mem_free(piece->text);
    Pal_Mem_free(piece);
    piece = next;
  }
  cell->next = nullptr;
}

// The texts go before the array, because the array holds the only pointers to them used here.
void destroyCellStore(CompactTable_CellStore *store) {
  if (store == nullptr) return;
  if (store->cells != nullptr)
    for (uint32_t i = 0; i < store->count; i++) freeCellTexts(&store->cells[i]);
  Pal_Mem_free(store->cells);
  Pal_Mem_free(store->mergeAreas);
  Pal_Mem_free(store);
}

// Segments marked inBlock lie in the shared block that destroyBorderLines frees once; freeing them
// here would release memory inside that block. A null array is accepted whatever the count, as
// happens after a failed creation.
void destroyLines(CompactTable_BorderLine *lines, uint32_t count) {
  if (lines == nullptr) return;
  for (uint32_t i = 0; i < count; i++)
    if (!lines[i].inBlock) Pal_Mem_free(lines[i].segments);
  Pal_Mem_free(lines);
}

void destroyBorderLines(CompactTable_BorderLines *lines) {
  if (lines == nullptr) return;
  destroyLines(lines->columnLines, lines->columnLineCount);
  destroyLines(lines->rowLines, lines->rowLineCount);
  // Released after the lines, whose segments may point into it.
  Pal_Mem_free(lines->block);
  Pal_Mem_free(lines);
}

void destroyDefaultCells(CompactTable_DefaultCells *cells) {
  if (cells == nullptr) return;
  Pal_Mem_free(cells->ranges);
  Pal_Mem_free(cells);
}

// Zeroed lines; count is at most INT32_MAX + 1, so the product cannot wrap.
CompactTable_BorderLine *newLines(uint32_t count) {
  return static_cast<CompactTable_BorderLine *>(Pal_Mem_calloc(count, sizeof(CompactTable_BorderLine)));
}

// Room for one more cell: half as much again, or the grow step when that is more.
bool reserveCell(CompactTable_CellStore *store) {
  if (store->count < store->capacity && store->cells != nullptr) return true;
  // Works in 64 bits and stops at UINT32_MAX, because count and capacity are 32-bit. A store
  // already at that count gets no further room.
  uint64_t capacity = Pal_grownCapacity(std::max(store->capacity, store->count), kCellGrowStep);
  capacity = std::min<uint64_t>(capacity, UINT32_MAX);
  if (capacity <= store->count) return false;
  // The array may move, so any cell pointer taken before an insertion is stale afterwards. If the
  // allocation fails, the old array and capacity stay in place.
  auto *cells =
      static_cast<CompactTable_CellData *>(Pal_Mem_realloc(store->cells, capacity * sizeof(CompactTable_CellData)));
  if (cells == nullptr) return false;
  store->cells = cells;
  store->capacity = static_cast<uint32_t>(capacity);
  return true;
}

// Both ends of the area are inclusive, so a single cell has equal first and last values.
bool contains(const CompactTable_MergeArea &area, const CompactTable_CellAddress &a) {
  return a.row >= area.firstRow && a.row <= area.lastRow && a.column >= area.firstColumn && a.column <= area.lastColumn;
}

// Equal areas count as inside, so storing the same area twice does not add a second entry.
bool inside(const CompactTable_MergeArea &inner, const CompactTable_MergeArea &outer) {
  return inner.firstRow >= outer.firstRow && inner.lastRow <= outer.lastRow && inner.firstColumn >= outer.firstColumn &&
         inner.lastColumn <= outer.lastColumn;
}

int32_t clampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

namespace compacttable_internal {

// This order, rows first and then columns, is the order of the cell store. The binary search and
// each insertion depend on it, and the cells at row or column -1 sort ahead of those from 0 on.
int compareAddress(const CompactTable_CellAddress &a, const CompactTable_CellAddress &b) {
  if (a.row != b.row) return a.row < b.row ? -1 : 1;
  if (a.column != b.column) return a.column < b.column ? -1 : 1;
  return 0;
}

// Returns the index of the cell, or on a miss the position where it must be inserted to keep the
// order. An empty store gives 0, and the result can equal count, so it must be checked before it
// is used to read a cell.
uint32_t searchCell(const CompactTable_CellStore *store, const CompactTable_CellAddress &address, bool *found) {
  *found = false;
  if (store == nullptr || store->cells == nullptr || store->count == 0) return 0;
  // Signed 64-bit bounds let high drop to -1 when the address sorts before all cells.
  int64_t low = 0, high = int64_t{store->count} - 1;
  int64_t probe = store->count / 2;
  while (low <= high) {
    int c = compareAddress(address, store->cells[probe].address);
    if (c == 0) {
      *found = true;
      return static_cast<uint32_t>(probe);
    }
    if (c < 0)
      high = probe - 1;
    else
      low = probe + 1;
    // Once the range is empty, low is high + 1 and this formula yields low, the insertion point.
    // With columns 1, 3, 5 and address 4 the probes are 1 and 2, then high becomes 1 and the
    // result is 2.
    probe = (low + high + 1) / 2;
  }
  return static_cast<uint32_t>(probe);
}

// Scans the areas in the order they were stored, and the first one holding the address wins. The
// pointer leads into the array, so it is good only until the next CompactTable_storeMergeArea. The
// table must not be null.
const CompactTable_MergeArea *mergeAreaAt(const CompactTable *table, const CompactTable_CellAddress &address) {
  const CompactTable_CellStore *store = table->cells;
  if (store == nullptr || store->mergeAreas == nullptr) return nullptr;
  for (uint16_t i = 0; i < store->mergeCount; i++)
    if (contains(store->mergeAreas[i], address)) return &store->mergeAreas[i];
  return nullptr;
}

// Closes the gap without freeing the cell's text or pieces; the caller must have released or taken
// them over before. Pointers to later cells then refer to their former neighbours.
void removeCellAt(CompactTable_CellStore *store, uint32_t index) {
  if (store == nullptr || store->cells == nullptr || index >= store->count) return;
  std::memmove(store->cells + index, store->cells + index + 1,
               (store->count - index - 1) * sizeof(CompactTable_CellData));
  store->count--;
}

uint16_t workbookDefaultXf(const CompactTable *table) {
  return table->workbook != nullptr ? static_cast<uint16_t>(table->workbook->defaultXf) : 0;
}

// Null when there is no workbook or the index is beyond its XF records, so callers must test the
// result.
const CompactTable_XF *xfRecord(const CompactTable *table, uint16_t xf) {
  const CompactTable_Workbook *wb = table->workbook;
  return wb != nullptr && wb->xfs != nullptr && xf < wb->xfCount ? &wb->xfs[xf] : nullptr;
}

}  // namespace compacttable_internal

using compacttable_internal::compareAddress;
using compacttable_internal::mergeAreaAt;
using compacttable_internal::searchCell;

void CompactTable_RowColInfo_destroy(CompactTable_RowColInfo *info) {
  if (info == nullptr) return;
  Pal_Mem_free(info->columnWidths);
  Pal_Mem_free(info->columnWidthsFixed);
  Pal_Mem_free(info->rowFlags);
  Pal_Mem_free(info->rows);
  Pal_Mem_free(info);
}

// Takes over the info block and clears the caller's pointer at once. On failure the block is
// destroyed here, so the caller must neither use nor free it after the call, whatever the result.
long CompactTable_create(Edr *doc, CompactTable_RowColInfo **info, CompactTable **table) {
  CompactTable_RowColInfo *block = info != nullptr ? *info : nullptr;
  if (info != nullptr) *info = nullptr;
  if (table == nullptr) {
    CompactTable_RowColInfo_destroy(block);
    return compacttable_err::kMissingArgument;
  }
  *table = nullptr;
  // A missing block is reported as a lack of memory, not as a bad argument.
  if (block == nullptr) return compacttable_err::kNoMemory;
  // Negative counts are refused because the line counts below are computed as unsigned values.
  if (block->rowCount < 0 || block->columnCount < 0) {
    CompactTable_RowColInfo_destroy(block);
    return compacttable_err::kBadArgument;
  }
  auto *t = static_cast<CompactTable *>(Pal_Mem_calloc(1, sizeof(CompactTable)));
  if (t == nullptr) {
    CompactTable_RowColInfo_destroy(block);
    return compacttable_err::kNoMemory;
  }
  t->info = block;
  t->context = Pal_Thread_context(Pal_Thread_self());
  t->document = doc;
  auto *lines = static_cast<CompactTable_BorderLines *>(Pal_Mem_calloc(1, sizeof(CompactTable_BorderLines)));
  t->borderLines = lines;
  if (lines != nullptr) {
    // Borders lie between and around the cells, so three columns need four column lines, and an
    // empty grid still has one of each kind.
    lines->columnLineCount = static_cast<uint32_t>(block->columnCount) + 1;
    lines->rowLineCount = static_cast<uint32_t>(block->rowCount) + 1;
    lines->columnLines = newLines(lines->columnLineCount);
    lines->rowLines = newLines(lines->rowLineCount);
  }
  t->cells = static_cast<CompactTable_CellStore *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellStore)));
  t->defaultCells = static_cast<CompactTable_DefaultCells *>(Pal_Mem_calloc(1, sizeof(CompactTable_DefaultCells)));
  // All allocations are checked together, and CompactTable_destroy copes with whichever are null.
  // It also frees the info block, which the table owns by now.
  if (lines == nullptr || lines->columnLines == nullptr || lines->rowLines == nullptr || t->cells == nullptr ||
      t->defaultCells == nullptr) {
    CompactTable_destroy(t);
    return compacttable_err::kNoMemory;
  }
  *table = t;
  return 0;
}

// Accepts a partly built table from CompactTable_create. Members are set to null as they go, so
// the later steps that receive the whole table do not find pointers to freed memory. The struct
// itself goes last because every step reads from it.
void CompactTable_destroy(CompactTable *table) {
  if (table == nullptr) return;
  destroyCellStore(table->cells);
  table->cells = nullptr;
  destroyBorderLines(table->borderLines);
  table->borderLines = nullptr;
  destroyDefaultCells(table->defaultCells);
  table->defaultCells = nullptr;
  CompactTable_Tbl_destroy(table->tableList);
  table->tableList = nullptr;
  CompactTable_destroyFormulaList(table);
  CompactTable_cleanupCellFormat(&table->cellFormats);
  CompactTable_destroyAttachedObjects(table);
  CompactTable_Workbook_removeTable(table);
  CompactTable_RowColInfo_destroy(table->info);
  CompactTable_destroyContentArray(table);
  Pal_Mem_free(table);
}

// Derives the 16.16 widths and their total from the stored ones, so it must run after a stored
// width or the character width changes. If it cannot run, the old derived values stay.
void CompactTable_setColumnWidths(CompactTable *table) {
  if (table == nullptr || table->info == nullptr) return;
  CompactTable_RowColInfo *info = table->info;
  if (info->characterWidth <= 0 || info->columnWidths == nullptr || info->columnWidthsFixed == nullptr) return;
  int64_t total = 0;
  for (int32_t c = 0; c < info->columnCount; c++) {
    int64_t w = info->columnWidths[c];
    // The margin is added only to visible columns; a stored width of 0 stays 0. Ten times
    // CompactTable_ColumnWidthUnits gives ten character widths plus the margin.
    int32_t width =
        w > 0 ? clampToInt32(w * info->characterWidth / CompactTable_ColumnWidthUnits + CompactTable_ColumnMargin) : 0;
    info->columnWidthsFixed[c] = width;
    total += width;
  }
  info->totalWidth = clampToInt32(total);
}

// Computes the width in whole pixels and converts it back to 16.16 inches. For a character width
// of 4779 and 8 characters, the digit is 7 pixels, 8 * 7 + 5 = 61 rounds up to 64 pixels, and the
// result is 43690. Inputs of zero or less give 0.
int32_t CompactTable_defaultColumnWidth(int32_t characterWidth, int32_t characters) {
  constexpr int64_t kInch = 65536, kPixelsPerInch = 96, kMarginPixels = 5, kStepPixels = 8;
  if (characterWidth <= 0 || characters <= 0) return 0;
  // Adding half an inch unit rounds to the nearest pixel, and the lower limit of 1 keeps very
  // small fonts from giving no width.
  int64_t digit = std::max<int64_t>((int64_t{characterWidth} * kPixelsPerInch + kInch / 2) / kInch, 1);
  int64_t pixels = int64_t{characters} * digit + kMarginPixels;
  pixels = (pixels + kStepPixels - 1) / kStepPixels * kStepPixels;
  return clampToInt32(pixels * kInch / kPixelsPerInch);
}

// Looks for the exact address and ignores merge areas. With create set, a missing cell is inserted
// at its sorted place; null then means there was no store or no memory. The pointer is valid only
// until cells are next inserted or removed.
CompactTable_CellData *CompactTable_getCellAtAddress(CompactTable *table, const CompactTable_CellAddress *address,
                                                     int create) {
  if (table == nullptr || address == nullptr || table->cells == nullptr) return nullptr;
  CompactTable_CellStore *store = table->cells;
  bool found = false;
  uint32_t index = searchCell(store, *address, &found);
  if (found) return &store->cells[index];
  if (!create) return nullptr;
  // Addresses with row or column -1 take the default XF of the workbook; ordinary cells take the
  // default set for their address.
  uint16_t xf = address->row == -1 || address->column == -1 ? compacttable_internal::workbookDefaultXf(table)
                                                            : CompactTable_getDefaultXfForCellAddress(table, address);
  if (!reserveCell(store)) return nullptr;
  CompactTable_CellData *cells = store->cells;
  // The index found before reserveCell is still right, as growing may move the array but does not
  // reorder it.
  std::memmove(cells + index + 1, cells + index, (store->count - index) * sizeof(CompactTable_CellData));
  store->count++;
  CompactTable_CellData *cell = &cells[index];
  // The slot still holds the bytes of the cell that moved up, including its text and piece
  // pointers. Without clearing, two cells would own the same memory.
  std::memset(cell, 0, sizeof(*cell));
  cell->address = *address;
  cell->sharedString = -1;
  cell->type = CompactTable_CellType_Empty;
  cell->xfIndex = xf;
  cell->rule = xf;
  return cell;
}

// Gives no sign of whether the cell exists: on a miss it is the insertion position, which may
// equal count. Callers must compare the address found there.
uint32_t CompactTable_findIndexForCell(const CompactTable *table, const CompactTable_CellAddress *address) {
  if (table == nullptr || address == nullptr) return 0;
  bool found = false;
  return searchCell(table->cells, *address, &found);
}

// Inside a merge area it is the top left cell that is found or created, never the covered one, so
// the content of an area is kept in one place.
CompactTable_CellData *CompactTable_getCellContainingAddress(CompactTable *table,
                                                             const CompactTable_CellAddress *address, int create) {
  if (table == nullptr || address == nullptr) return nullptr;
  const CompactTable_MergeArea *area = mergeAreaAt(table, *address);
  if (area == nullptr) return CompactTable_getCellAtAddress(table, address, create);
  CompactTable_CellAddress topLeft = {area->firstRow, area->firstColumn};
  return CompactTable_getCellAtAddress(table, &topLeft, create);
}

// Reads only the merge areas, so it works for addresses with no stored cell. Outside any area,
// first and last both equal the address; either output may be null.
void CompactTable_getAddressOfCellContainingAddress(const CompactTable *table, const CompactTable_CellAddress *address,
                                                    CompactTable_CellAddress *first, CompactTable_CellAddress *last) {
  if (table == nullptr || address == nullptr) return;
  const CompactTable_MergeArea *area = mergeAreaAt(table, *address);
  if (first != nullptr)
    *first = area != nullptr ? CompactTable_CellAddress{area->firstRow, area->firstColumn} : *address;
  if (last != nullptr) *last = area != nullptr ? CompactTable_CellAddress{area->lastRow, area->lastColumn} : *address;
}

// True for any cell within an area, not just the top left one, and also for an area of a single
// cell.
int CompactTable_isMergedCell(const CompactTable *table, const CompactTable_CellData *cell) {
  if (table == nullptr || cell == nullptr) return 0;
  return mergeAreaAt(table, cell->address) != nullptr;
}

CompactTable_CellAddress CompactTable_mergedEnd(const CompactTable *table, const CompactTable_CellData *cell) {
  if (table == nullptr || cell == nullptr) return CompactTable_NoMergeEnd;
  const CompactTable_MergeArea *area = mergeAreaAt(table, cell->address);
  return area != nullptr ? CompactTable_CellAddress{area->lastRow, area->lastColumn} : CompactTable_NoMergeEnd;
}

// Finds the last cell over which text centred across a selection spreads. The index is a position
// in the store, not a column. A cell without that alignment is its own result, and null means the
// index is out of range.
CompactTable_CellData *CompactTable_lookupLastCenterAtSelection(CompactTable *table, uint32_t index) {
  if (table == nullptr || table->cells == nullptr || index >= table->cells->count) return nullptr;
  CompactTable_CellData *cells = table->cells->cells;
  auto centred = [table](const CompactTable_CellData &c) {
    // A cell whose XF record cannot be found counts as not centred, which ends the run.
    const CompactTable_XF *xf = compacttable_internal::xfRecord(table, c.xfIndex);
    return xf != nullptr && (xf->grbit2 & 7) == CompactTable_XF_CentreAcrossSelection;
  };
  if (!centred(cells[index])) return &cells[index];
  uint32_t last = index;
  while (last + 1 < table->cells->count) {
    const CompactTable_CellData &next = cells[last + 1];
    const CompactTable_CellAddress &at = cells[last].address;
    // Neighbours in the store can be columns apart, so the address is checked too. If column 0 has
    // text, 1 and 2 are empty and all three are centred, a text in column 3 ends the run at column
    // 2.
    if (next.address.row != at.row || next.address.column != at.column + 1 ||
        next.type != CompactTable_CellType_Empty || !centred(next))
      break;
    last++;
  }
  return &cells[last];
}

long CompactTable_storeMergeArea(CompactTable *table, const CompactTable_MergeArea *area) {
  if (table == nullptr || area == nullptr || table->cells == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_CellStore *store = table->cells;
  // The first stored area that lies inside the new one is overwritten by it, so enlarging an area
  // takes no new slot, even when the limit is reached. An area that only overlaps is added as a
  // further entry.
  for (uint16_t i = 0; store->mergeAreas != nullptr && i < store->mergeCount; i++) {
    if (inside(store->mergeAreas[i], *area)) {
      store->mergeAreas[i] = *area;
      return 0;
    }
  }
  if (store->mergeCount >= CompactTable_MaxMergeAreas) return compacttable_err::kOverLimit;
  uint32_t count = store->mergeCount;
  if (store->mergeAreas == nullptr || count >= store->mergeCapacity) {
    uint64_t capacity = std::min<uint64_t>(Pal_grownCapacity(count, kMergeGrowStep), CompactTable_MaxMergeAreas);
    auto *areas = static_cast<CompactTable_MergeArea *>(
        Pal_Mem_realloc(store->mergeAreas, capacity * sizeof(CompactTable_MergeArea)));
    // The stored areas and their count are untouched when there is no memory.
    if (areas == nullptr) return compacttable_err::kNoMemory;
    store->mergeAreas = areas;
    store->mergeCapacity = static_cast<uint32_t>(capacity);
  }
  store->mergeAreas[count] = *area;
  store->mergeCount = static_cast<uint16_t>(count + 1);
  return 0;
}

// A row exists if it has a stored cell or an entry among the cell formats; its height and flags do
// not count.
int CompactTable_rowExists(const CompactTable *table, int32_t row) {
  if (table == nullptr) return 0;
  const CompactTable_CellStore *store = table->cells;
  if (store != nullptr && store->cells != nullptr) {
    bool found = false;
    // The lowest possible column makes the search stop at the first cell of the row. The result
    // may equal count, hence the bounds check before reading.
    uint32_t i = searchCell(store, CompactTable_CellAddress{row, INT32_MIN}, &found);
    if (i < store->count && store->cells[i].address.row == row) return 1;
  }
  const ArrayListPtr *formats = table->cellFormats;
  // The formats are scanned one by one, so a row without cells costs time in proportion to their
  // number.
  for (int32_t i = 0; formats != nullptr && i < formats->count; i++)
    if (static_cast<const CompactTable_CellFormat *>(formats->items[i])->row == static_cast<uint32_t>(row)) return 1;
  return 0;
}
