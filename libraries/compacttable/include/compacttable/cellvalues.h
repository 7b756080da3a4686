// Cell values and looks: a text goes in through the shared-string table, a style rule goes in as an XF
// record, and a cell's look comes out as a style rule. Cells never own XF records: every change builds a
// whole record and finds an equal one in the workbook's array, appending it when there is none, so that
// equal looks share one index.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"
#include "compacttable/grid.h"

struct WenaxContext;
struct Edr_StyleRule;
struct CompactTable_FillInfo;

// One column of a table object's data: the column's id and the shared-string index of its name.
struct CompactTable_TableColumnKey {
  uint32_t id;
  uint32_t nameString;
};

// The data area of an object attached under a grid's table key (CompactTable::guardKeys[0]).
struct CompactTable_TableObjectData {
  char16_t *name;
  uint32_t columnCount;
  CompactTable_TableColumnKey *columnKeys;  // columnCount of them, for the columns from the range's first on
};

// Fit modes of CompactTable_setCellValue.
constexpr int32_t CompactTable_Fit_None = 0;
constexpr int32_t CompactTable_Fit_Row = 1;  // the row's height is refitted to its content

// Gives the cell at the address (the top-left cell of the merge area holding it) the text as a shared
// string with the number format, makes its XF wrap when the text has a line feed, and sets its row's content
// extent. 16 for a null grid, text or address or a grid without workbook, 1 when memory runs out, else the
// error of a step.
long CompactTable_setCellValue(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                               uint16_t formatIndex, const char16_t *text, int32_t fitMode);
// Applies the rule (and a rotation in degrees, when given) to the cell at the address or the top-left cell
// of its merge area, creating it: a BackgroundColor becomes the cell's fill, the rest its rule and XF. The
// rule always passes to the grid and *rule is null on return. 16 for a null grid, address, rule pointer or
// rule, 14 when the XF array is full, 1 when memory runs out.
long CompactTable_setCellAttributes(void *unused, CompactTable *table, const CompactTable_CellAddress *address,
                                    Edr_StyleRule **rule, const int32_t *rotation);
// A new rule with the look of the cell covering the address: its rule as imported and its fill as
// BackgroundColor; with the cell style also its font rule and, without a fill, BackgroundColor None. The
// caller owns the result, which may be null for a cell without look; errors of rule building are returned.
long CompactTable_getCellAttributes(CompactTable *table, const CompactTable_CellAddress *address, Edr_StyleRule **rule,
                                    int withCellStyle);
// Derives the cell's XF from its current one with the rule's font and alignments, the fill and the rotation
// (each optional) and the number format of its cell-format entry. 8 when the workbook has no XF array or the
// cell's XF index is not below the XF count, 14 when the XF array is full, 1 when memory runs out.
long CompactTable_setCellXF(CompactTable_CellData *cell, const Edr_StyleRule *rule, const CompactTable_FillInfo *fill,
                            CompactTable *table, const int32_t *rotation);
// Sets the cell's shared-string index and nothing else.
void CompactTable_setCellDataSharedString(CompactTable_CellData *cell, int32_t index);
