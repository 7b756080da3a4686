// What the grid's source files share: address order, the cell search, merge areas and XF records of cells.
#pragma once

#include <cstdint>

#include "compacttable/grid.h"
#include "compacttable/workbook.h"

namespace compacttable_internal {

// Gives a formula whose bytecode lies in its own record an array of its own, so that the bytecode can pass
// to another formula; 0, or 1 when memory runs out (the formula unchanged).
long detachBytecode(CompactTable_CellFormula *formula);
// Moves the relative parts of the references in bytecode (a copy of a shared master's, length token bytes)
// from the master's cell to the member's, as the member reads it; the errors of the token walk.
long moveSharedReferences(uint8_t *bytecode, uint16_t length, const CompactTable_CellAddress &master,
                          const CompactTable_CellFormula *member, bool xls);
// -1, 0 or 1 by row, then column.
int compareAddress(const CompactTable_CellAddress &a, const CompactTable_CellAddress &b);
// The index of the cell at the address (found set), or where it would be inserted.
uint32_t searchCell(const CompactTable_CellStore *store, const CompactTable_CellAddress &address, bool *found);
// The first merge area holding the address, or null.
const CompactTable_MergeArea *mergeAreaAt(const CompactTable *table, const CompactTable_CellAddress &address);
// Removes the cell at the index from the store; its texts and pieces are the caller's to give up first.
void removeCellAt(CompactTable_CellStore *store, uint32_t index);
// The workbook's default XF, 0 before the grid joins a workbook.
uint16_t workbookDefaultXf(const CompactTable *table);
// The workbook's XF record of the index, or null.
const CompactTable_XF *xfRecord(const CompactTable *table, uint16_t xf);

}  // namespace compacttable_internal
