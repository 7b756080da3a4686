// The XF records of addresses: default styles of ranges of empty cells, the XF of a cell or of the place
// where none is stored, and the rotations that slant a cell's text and background.
#include <algorithm>

#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "grid_internal.h"
#include "pal/growth.h"
#include "pal/mem.h"

namespace {

// Finds the XF that applies at an address and derives rotations from it. A stored cell's own index
// decides; where no cell is stored, the default ranges are searched one by one, with the
// workbook's default XF as the starting value. Those ranges live in the table's defaultCells and
// grow at the end only, by extending the last range or appending a new one. The rotation functions
// go through the same lookup and read the angle from the record found.
constexpr uint64_t kRangeGrowStep = 8;

bool contains(const CompactTable_DefaultCellInfo &range, const CompactTable_CellAddress &a) {
  return a.row >= range.first.row && a.row <= range.last.row && a.column >= range.first.column &&
         a.column <= range.last.column;
}

// Extends the last range by the new one when it continues it along a row or down a column with the same XF.
bool extendLast(CompactTable_DefaultCellInfo &last, const CompactTable_DefaultCellInfo &info) {
  if (last.xfIndex != info.xfIndex) return false;
  // The spans across must be equal, so that the union stays a rectangle: row 2, columns 0 to 3,
  // followed by row 2, columns 4 to 6, becomes columns 0 to 6. The sum is taken in 64 bits because
  // a last column of INT32_MAX would overflow.
  if (last.first.row == info.first.row && last.last.row == info.last.row &&
      int64_t{last.last.column} + 1 == info.first.column) {
    last.last.column = info.last.column;
    return true;
  }
  if (last.first.column == info.first.column && last.last.column == info.last.column &&
      int64_t{last.last.row} + 1 == info.first.row) {
    last.last.row = info.last.row;
    return true;
  }
  return false;
}

// Whether a border of the record is drawn: neither none nor the grid line.
bool hasDrawnBorder(const CompactTable_XF *xf) {
  if (xf == nullptr) return false;
  for (int32_t style : xf->borderStyle)
    if (style != CompactTable_LineStyle_None && style != CompactTable_LineStyle_Grid) return true;
  return false;
}

// Mode 0 gives the cell's own slant, which counts only for a stored, non-empty, unmerged cell with
// a drawn border. Mode 1 falls back to the left cell if this place has a drawn border, mode 2 even
// without one.
int32_t fillRotation(CompactTable *table, const CompactTable_CellAddress &address, int32_t mode) {
  CompactTable_CellData *cell = nullptr;
  const CompactTable_XF *xf =
      compacttable_internal::xfRecord(table, CompactTable_getXfForCellAddress(table, &address, &cell));
  bool bordered = hasDrawnBorder(xf);
  int32_t rotation = 0;
  if (bordered && cell != nullptr && cell->type != CompactTable_CellType_Empty &&
      !CompactTable_isMergedCell(table, cell)) {
    rotation = CompactTable_XF_getRotationAngle(xf);
    // In mode 2 an upright angle counts as no slant, so the left cell is asked; that call runs in
    // mode 0, so a neighbour's own 90 is returned unchanged.
    if (mode == 2 && (rotation == 90 || rotation == -90)) rotation = 0;
  }
  if (rotation != 0 || mode == 0) return rotation;
  if (mode == 1 && !bordered) return 0;
  // A side without a slant of its own takes that of the cell to its left, one step only.
  if ((mode == 1 || mode == 2) && address.column > 0)
    return fillRotation(table, CompactTable_CellAddress{address.row, address.column - 1}, 0);
  return 0;
}

}  // namespace

long CompactTable_addDefaultCellInfo(CompactTable *table, const CompactTable_DefaultCellInfo *info) {
  if (table == nullptr || info == nullptr || table->defaultCells == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_DefaultCells *d = table->defaultCells;
  if (d->count > 0 && d->ranges != nullptr && extendLast(d->ranges[d->count - 1], *info)) return 0;
  if (d->ranges == nullptr || d->count >= d->capacity) {
    uint64_t capacity = Pal_grownCapacity(std::max(d->count, d->capacity), kRangeGrowStep);
    if (capacity > SIZE_MAX / sizeof(CompactTable_DefaultCellInfo)) return compacttable_err::kNoMemory;
    // The result goes to a local first, so on failure the old array and its capacity stay valid.
    auto *ranges = static_cast<CompactTable_DefaultCellInfo *>(
        Pal_Mem_realloc(d->ranges, capacity * sizeof(CompactTable_DefaultCellInfo)));
    if (ranges == nullptr) return compacttable_err::kNoMemory;
    d->ranges = ranges;
    d->capacity = capacity;
  }
  d->ranges[d->count++] = *info;
  return 0;
}

// Where ranges overlap, the highest index wins, whatever their order, and the workbook default
// takes part: with default 15, ranges of 12 and 20 give 20, while 12 alone gives 15.
uint16_t CompactTable_getDefaultXfForCellAddress(const CompactTable *table, const CompactTable_CellAddress *address) {
  if (table == nullptr) return 0;
  uint16_t xf = compacttable_internal::workbookDefaultXf(table);
  const CompactTable_DefaultCells *d = table->defaultCells;
  if (address == nullptr || d == nullptr || d->ranges == nullptr) return xf;
  for (uint64_t i = 0; i < d->count; i++)
    if (contains(d->ranges[i], *address)) xf = std::max(xf, d->ranges[i].xfIndex);
  return xf;
}

int CompactTable_isStyleInDefaultCellInfo(const CompactTable *table, uint16_t xf) {
  const CompactTable_DefaultCells *d = table != nullptr ? table->defaultCells : nullptr;
  if (d == nullptr || d->ranges == nullptr) return 0;
  for (uint64_t i = 0; i < d->count; i++)
    if (d->ranges[i].xfIndex == xf) return 1;
  return 0;
}

uint16_t CompactTable_getXfForCellAddress(CompactTable *table, const CompactTable_CellAddress *address,
                                          CompactTable_CellData **cell) {
  // Cleared before any return, so a null cell tells the caller that the XF came from a default.
  if (cell != nullptr) *cell = nullptr;
  if (table == nullptr) return 0;
  if (address == nullptr || address->row == -1 || address->column == -1)
    return compacttable_internal::workbookDefaultXf(table);
  CompactTable_CellData *found = CompactTable_getCellAtAddress(table, address, 0);
  if (found == nullptr) return CompactTable_getDefaultXfForCellAddress(table, address);
  if (cell != nullptr) *cell = found;
  return found->xfIndex;
}

// Unlike the fill rotation, this ignores borders, merging and whether a cell is stored.
int32_t CompactTable_getRawRotation(CompactTable *table, const CompactTable_CellAddress *address) {
  if (table == nullptr || address == nullptr) return 0;
  return CompactTable_XF_getRotationAngle(
      compacttable_internal::xfRecord(table, CompactTable_getXfForCellAddress(table, address, nullptr)));
}

void CompactTable_getFillRotation(CompactTable *table, const CompactTable_CellAddress *address, int32_t mode,
                                  int32_t *rotation) {
  if (rotation == nullptr) return;
  *rotation = table != nullptr && address != nullptr ? fillRotation(table, *address, mode) : 0;
}
