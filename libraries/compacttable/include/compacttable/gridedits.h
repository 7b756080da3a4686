// Inserting and deleting whole rows and columns of a grid, one at a time, with every structure the grid
// keeps by row or column following; and the growth of the row entries that importers use too.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"

struct WenaxContext;
struct CompactTable_RowColInfo;

// Each inserts a new empty row (column) before the index (at the count: after the last), or deletes the row
// (column) at the index. An edit that would cut through an array formula or data table gives 26377, one
// inside a table or pivot table 26376, and both before anything changes. 16 for a missing grid, info
// block, row entries (row deletion), line arrays or workbook; 8 for an index beyond the grid or for
// deleting the only row or column; 1 when memory runs out, with the grid as it was. A grid at the
// workbook's limit does not grow: what would move beyond it goes. With recalc set every line of the other
// direction is rebuilt afterwards, letting other threads run between lines; a line that cannot be rebuilt
// for want of memory is left dirty for the next rebuild.
long CompactTable_insertRowAt(WenaxContext *ctx, CompactTable *table, int32_t row, int recalc);
long CompactTable_insertColumnAt(WenaxContext *ctx, CompactTable *table, int32_t column, int recalc);
long CompactTable_deleteRowAt(WenaxContext *ctx, CompactTable *table, int32_t row, int recalc);
long CompactTable_deleteColumnAt(WenaxContext *ctx, CompactTable *table, int32_t column, int recalc);
// Makes the row entries hold the index: when the capacity is not above it they grow to row + 30 entries,
// the new ones zeroed. 16 for no grid or info block, 8 for a negative row, 1 when memory runs out.
long CompactTable_checkAndResizeRowsInfo(CompactTable *table, int32_t row);
// After a column edit at the column, moves every row's fill and content extents: with a positive delta the
// marks above column - 1 (above 0 for column 0) grow by it; with a negative one the marks above the column
// shrink by it.
void CompactTable_updateLastColInformation(CompactTable_RowColInfo *info, int32_t column, int32_t delta);
