// Pivot layouts: the lists of heading, subtotal, grand-total and blank-row cells that the XLSX importer builds
// for a pivot table before handing the layout to its table record.

#include "compacttable/tables.h"
#include "pal/mem.h"

namespace {

// The cells follow the node in its own allocation, at the engine's alignment.
constexpr size_t kCellsOffset = (sizeof(CompactTable_Tbl_PivotCells) + 7) & ~size_t{7};

// Subtracts in 64 bits and clamps to the int32_t range, so a base far from the value cannot
// overflow: less(7, 3) is 4, while less(INT32_MIN, 1) stays at INT32_MIN.
int32_t less(int32_t value, int32_t base) {
  int64_t v = int64_t{value} - base;
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// Returns 0 only for a non-null pivot and a level from 0 to CompactTable_PivotLevels - 1. Callers
// must test the result before they index a per-level array, since they have no null check of their
// own.
long checkLevel(const CompactTable_Tbl_Pivot *pivot, int32_t level) {
  if (pivot == nullptr) return compacttable_err::kMissingArgument;
  return level < 0 || level >= CompactTable_PivotLevels ? compacttable_err::kNoSuchSheet : 0;
}

// Clears count and pointer together, so the list is a valid empty one afterwards and can be filled
// again by storeLines.
void freeLines(CompactTable_Tbl_PivotLines &lines) {
  Pal_Mem_free(lines.values);
  lines = {};
}

// One free per node is enough, because the cells lie in the node's own allocation.
void freeCells(CompactTable_Tbl_PivotCells *node) {
  while (node != nullptr) {
    // The link has to be read first, as it lies in the memory freed next.
    CompactTable_Tbl_PivotCells *next = node->next;
    Pal_Mem_free(node);
    node = next;
  }
}

// Replaces the list by a copy of the values less base.
long storeLines(CompactTable_Tbl_PivotLines &lines, int32_t count, const int32_t *values, int32_t base) {
  // No values counts as success and leaves an earlier list in place; it does not clear it.
  if (count <= 0) return 0;
  if (values == nullptr) return compacttable_err::kMissingArgument;
  // The copy is made before the old list is freed, so running out of memory leaves the pivot as it
  // was.
  auto *copy = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * static_cast<size_t>(count)));
  if (copy == nullptr) return compacttable_err::kNoMemory;
  // Values 5 and 9 with base 3 are kept as 2 and 6.
  for (int32_t i = 0; i < count; i++) copy[i] = less(values[i], base);
  freeLines(lines);
  lines.count = count;
  lines.values = copy;
  return 0;
}

// A node with the cells less first (as they are for a null first).
CompactTable_Tbl_PivotCells *newNode(int32_t count, const CompactTable_CellAddress *cells,
                                     const CompactTable_CellAddress *first) {
  // Callers pass a count above zero and non-null cells; neither is checked here. The node comes
  // back unlinked, for the caller to chain.
  auto *node = static_cast<CompactTable_Tbl_PivotCells *>(
      Pal_Mem_malloc(kCellsOffset + sizeof(CompactTable_CellAddress) * static_cast<size_t>(count)));
  if (node == nullptr) return nullptr;
  node->count = count;
  node->next = nullptr;
  // Points into the node's own block, so it must not be freed by itself and ends with the node.
  node->cells = reinterpret_cast<CompactTable_CellAddress *>(reinterpret_cast<unsigned char *>(node) + kCellsOffset);
  for (int32_t i = 0; i < count; i++) {
    node->cells[i] = cells[i];
    // Row and column each have their own base: with first at row 3, column 1, a cell at row 5,
    // column 4 is kept as row 2, column 3.
    if (first != nullptr) node->cells[i] = {less(cells[i].row, first->row), less(cells[i].column, first->column)};
  }
  return node;
}

// Adds one node at the front, so batches come out latest first while the cells inside a node keep
// their order. Unlike storeLines, repeated calls add up instead of replacing.
long prependCells(CompactTable_Tbl_PivotCells **list, int32_t count, const CompactTable_CellAddress *cells,
                  const CompactTable_CellAddress *first) {
  // Tested before the pointer, so a null array is fine when there are no cells.
  if (count <= 0) return 0;
  if (cells == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_Tbl_PivotCells *node = newNode(count, cells, first);
  if (node == nullptr) return compacttable_err::kNoMemory;
  // The list changes only once the node is complete; a failure above leaves it untouched.
  node->next = *list;
  *list = node;
  return 0;
}

}  // namespace

// The caller owns the result and ends it with CompactTable_Tbl_Pivot_destroy. The unnamed
// parameter is accepted and ignored. The zeroed allocation makes the lists start empty, which the
// add functions and destroy rely on.
long CompactTable_Tbl_Pivot_create(int32_t firstDataColumn, int32_t firstDataRow, int32_t firstHeaderRow, int32_t form,
                                   int32_t pageColumns, int32_t pageRows, int32_t rowFields, int32_t columnFields,
                                   int32_t dataFields, int32_t, CompactTable_Tbl_Pivot **pivot) {
  if (pivot == nullptr) return compacttable_err::kMissingArgument;
  *pivot = static_cast<CompactTable_Tbl_Pivot *>(Pal_Mem_calloc(1, sizeof(CompactTable_Tbl_Pivot)));
  // The caller's pointer is already null here, so passing it to destroy does nothing.
  if (*pivot == nullptr) return compacttable_err::kNoMemory;
  CompactTable_Tbl_Pivot &p = **pivot;
  p.firstDataColumn = firstDataColumn;
  p.firstDataRow = firstDataRow;
  p.firstHeaderRow = firstHeaderRow;
  p.form = form;
  p.pageColumns = pageColumns;
  p.pageRows = pageRows;
  p.rowFields = rowFields;
  p.columnFields = columnFields;
  p.dataFields = dataFields;
  return 0;
}

// Keeps the rows relative to firstRow. A second call for the same level replaces the rows of the
// first.
long CompactTable_Tbl_Pivot_addRowHeadings(CompactTable_Tbl_Pivot *pivot, int32_t level, int32_t count,
                                           const int32_t *rows, int32_t firstRow) {
  long err = checkLevel(pivot, level);
  return err != 0 ? err : storeLines(pivot->rowHeadings[level], count, rows, firstRow);
}

// Works like addRowHeadings on a list of its own, so subtotal and heading rows of one level do not
// disturb each other.
long CompactTable_Tbl_Pivot_addRowSubTotals(CompactTable_Tbl_Pivot *pivot, int32_t level, int32_t count,
                                            const int32_t *rows, int32_t firstRow) {
  long err = checkLevel(pivot, level);
  return err != 0 ? err : storeLines(pivot->subtotalRows[level], count, rows, firstRow);
}

// There is one list for the whole pivot, so no level is checked, only the pointer.
long CompactTable_Tbl_Pivot_addGrandTotalRow(CompactTable_Tbl_Pivot *pivot, int32_t count, const int32_t *rows,
                                             int32_t firstRow) {
  if (pivot == nullptr) return compacttable_err::kMissingArgument;
  return storeLines(pivot->grandTotalRows, count, rows, firstRow);
}

// Columns go through the same storeLines as rows; only the base differs, here the first column.
long CompactTable_Tbl_Pivot_addFirstColSubTotal(CompactTable_Tbl_Pivot *pivot, int32_t count, const int32_t *columns,
                                                int32_t firstColumn) {
  if (pivot == nullptr) return compacttable_err::kMissingArgument;
  return storeLines(pivot->firstColumnSubtotals, count, columns, firstColumn);
}

long CompactTable_Tbl_Pivot_addGrandTotalCol(CompactTable_Tbl_Pivot *pivot, int32_t count, const int32_t *columns,
                                             int32_t firstColumn) {
  if (pivot == nullptr) return compacttable_err::kMissingArgument;
  return storeLines(pivot->grandTotalColumns, count, columns, firstColumn);
}

// Each call adds a node to the level's chain, so headings may arrive in several batches.
long CompactTable_Tbl_Pivot_addColumnHeadings(CompactTable_Tbl_Pivot *pivot, int32_t level, int32_t count,
                                              const CompactTable_CellAddress *cells,
                                              const CompactTable_CellAddress *first) {
  long err = checkLevel(pivot, level);
  return err != 0 ? err : prependCells(&pivot->columnHeadings[level], count, cells, first);
}

long CompactTable_Tbl_Pivot_addBlankRows(CompactTable_Tbl_Pivot *pivot, int32_t count,
                                         const CompactTable_CellAddress *cells, const CompactTable_CellAddress *first) {
  if (pivot == nullptr) return compacttable_err::kMissingArgument;
  return prependCells(&pivot->blankRows, count, cells, first);
}

// Takes no first cell: the positions are kept exactly as given, unlike the heading and blank-row
// cells, which may be relative.
long CompactTable_Tbl_Pivot_addColumnSubTotals(CompactTable_Tbl_Pivot *pivot, int32_t level, int32_t count,
                                               const CompactTable_CellAddress *cells) {
  long err = checkLevel(pivot, level);
  return err != 0 ? err : prependCells(&pivot->columnSubtotals[level], count, cells, nullptr);
}

// Splits the cells into runs of neighbours that share a column, one node for each run. Columns 1,
// 1, 2, 1 give three nodes, chained in reverse: the last 1, then 2, then the pair. Only neighbours
// are compared, so cells of one column that are not adjacent stay in separate nodes.
long CompactTable_Tbl_Pivot_addTabularRowHeadings(CompactTable_Tbl_Pivot *pivot, int32_t level, int32_t count,
                                                  const CompactTable_CellAddress *cells,
                                                  const CompactTable_CellAddress *first) {
  long err = checkLevel(pivot, level);
  // With no cells err is 0, so this reports success. Past this line there is at least one cell.
  if (err != 0 || count <= 0) return err;
  if (cells == nullptr) return compacttable_err::kMissingArgument;
  // The runs are chained apart first, so that a failure adds none of them.
  CompactTable_Tbl_PivotCells *runs = nullptr;
  for (int32_t start = 0; start < count;) {
    // Starting one past start gives every run at least one cell, so the loop always advances.
    int32_t end = start + 1;
    while (end < count && cells[end].column == cells[start].column) end++;
    CompactTable_Tbl_PivotCells *node = newNode(end - start, cells + start, first);
    if (node == nullptr) {
      freeCells(runs);
      return compacttable_err::kNoMemory;
    }
    node->next = runs;
    runs = node;
    start = end;
  }
  // Cannot be null, as a positive count has made at least one run.
  CompactTable_Tbl_PivotCells *last = runs;
  while (last->next != nullptr) last = last->next;
  // The level's earlier runs follow the new ones, the same newest-first order that prependCells
  // gives.
  last->next = pivot->tabularRowHeadings[level];
  pivot->tabularRowHeadings[level] = runs;
  return 0;
}

// Takes the address of the caller's pointer in order to null it, so a second call through the same
// variable returns at once.
void CompactTable_Tbl_Pivot_destroy(CompactTable_Tbl_Pivot **pivot) {
  if (pivot == nullptr || *pivot == nullptr) return;
  CompactTable_Tbl_Pivot &p = **pivot;
  // Each list of the pivot is released separately; a list added to the struct needs its own line
  // in this function.
  for (int32_t level = 0; level < CompactTable_PivotLevels; level++) {
    freeCells(p.columnHeadings[level]);
    freeLines(p.rowHeadings[level]);
    freeCells(p.columnSubtotals[level]);
    freeLines(p.subtotalRows[level]);
    freeCells(p.tabularRowHeadings[level]);
  }
  freeLines(p.firstColumnSubtotals);
  freeLines(p.grandTotalColumns);
  freeLines(p.grandTotalRows);
  freeCells(p.blankRows);
  // Comes last, because p refers to this memory.
  Pal_Mem_free(*pivot);
  *pivot = nullptr;
}
