// Cell addresses and ranges: comparing them and moving them when rows or columns are inserted or deleted;
// and the objects that importers attach to a grid with the range of cells each covers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compacttable/compacttable.h"

// The kinds of row and column edit that CompactTable_CellAddress_adjustRange follows. Kinds 1 and 4 move
// nothing.
enum CompactTable_EditKind : int32_t {
  CompactTable_Edit_InsertRows = 0,
  CompactTable_Edit_Rows = 1,
  CompactTable_Edit_DeleteRows = 2,
  CompactTable_Edit_InsertColumns = 3,
  CompactTable_Edit_Columns = 4,
  CompactTable_Edit_DeleteColumns = 5,
};

// 1 when row and column are equal.
int CompactTable_CellAddress_isEqual(const CompactTable_CellAddress *a, const CompactTable_CellAddress *b);
// The rows, columns and cells of the range first..last; each output is optional; 16 for a null address.
long CompactTable_CellAddress_cellRangeInfo(const CompactTable_CellAddress *first, const CompactTable_CellAddress *last,
                                            int64_t *cells, int32_t *rows, int32_t *columns);
// -1, 0 or 1 by row, then column; 0 for a null argument.
int CompactTable_CellAddress_compareAddress(const CompactTable_CellAddress *a, const CompactTable_CellAddress *b);
// Where the address lies against the range of the two corners (the one first by row, then column, starts
// it; without a second corner the range is the first): -1 before it, 1 after it, 0 inside. 0 for a null
// address or first corner.
int CompactTable_CellAddress_compareAddressWithRange(const CompactTable_CellAddress *address,
                                                     const CompactTable_CellAddress *corner1,
                                                     const CompactTable_CellAddress *corner2);
// 1 when the address lies in the range first..last or, with an end address, when the rectangle from the
// address to the end address overlaps it; 0 otherwise, for null arguments and for a range whose last row or
// column is before its first.
int CompactTable_CellAddress_cellWithinRange(const CompactTable_CellAddress *address,
                                             const CompactTable_CellAddress *end, const CompactTable_CellAddress *first,
                                             const CompactTable_CellAddress *last);
// Moves the range first..last (one address when last is null) for count rows or columns inserted or
// deleted at index, within the workbook's row and column limits; exists is 0 when the range disappeared.
// 8 for a null first address, workbook or output, a count of 0 or below, or a kind above 5.
long CompactTable_CellAddress_adjustRange(CompactTable_CellAddress *first, CompactTable_CellAddress *last,
                                          const CompactTable_Workbook *workbook, int32_t kind, int32_t index,
                                          int32_t count, int *exists);

// Attached objects, grouped by owner key: groups newest first, and the objects of a group newest first.
struct CompactTable_AttachedObject {
  CompactTable_AttachedObject *next;
  CompactTable_CellAddress first;
  CompactTable_CellAddress last;
  size_t length;  // of the data area that follows the record
};
struct CompactTable_AttachedGroup {
  CompactTable_AttachedGroup *next;
  CompactTable_AttachedObjectKey key;
  CompactTable_AttachedObject *first;
};

// Attaches an object covering first..last under the key, with a copy of length bytes of data (none when the
// data is null or the length 0). 8 for no grid, 1 when memory runs out.
long CompactTable_attachObject(CompactTable *table, CompactTable_AttachedObjectKey key, CompactTable_CellAddress first,
                               CompactTable_CellAddress last, const void *data, size_t length);
// The object's data area, 8-byte aligned.
void *CompactTable_attachedObjectData(CompactTable_AttachedObject *object);
// The group of the key, or null.
CompactTable_AttachedGroup *CompactTable_getAttachedObjectList(CompactTable *table, CompactTable_AttachedObjectKey key);
// Records the key as that of the table group (slot 0) or of the pivot-table group (any other slot).
void CompactTable_attachedObject_setTableDestructor(CompactTable *table, CompactTable_AttachedObjectKey key,
                                                    int32_t slot);
// 1 when the address lies in the range of an object of the pivot-table group.
int CompactTable_inPivotTable(CompactTable *table, const CompactTable_CellAddress *cell);
// Calls each object's key, then frees every object and group of the grid; the grid's destruction does this.
void CompactTable_destroyAttachedObjects(CompactTable *table);
