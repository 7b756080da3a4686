// The tables (list objects) and pivot tables of a grid and the table styles that colour their cells: each
// style is a list of elements, each naming the differential format whose fill paints the cells of its region.
// The XLSX importer fills them; row and column edits move the table ranges.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"

struct ArrayListStruct;
struct CompactTable_FillInfo;

// Kinds of table style: also the workbook's DXF list the style's elements index.
constexpr int32_t CompactTable_TblStyle_BuiltIn = 0;
constexpr int32_t CompactTable_TblStyle_Custom = 1;

// Element kinds, in the order of the XLSX style reader. Higher kinds take precedence; the last two are
// used only in pivot styles, for their lastColumn and totalRow.
enum CompactTable_TblElementKind : int32_t {
  CompactTable_TblElement_WholeTable = 0,
  CompactTable_TblElement_PageFieldLabels,
  CompactTable_TblElement_PageFieldValues,
  CompactTable_TblElement_FirstColumnStripe,
  CompactTable_TblElement_SecondColumnStripe,
  CompactTable_TblElement_FirstRowStripe,
  CompactTable_TblElement_SecondRowStripe,
  CompactTable_TblElement_LastColumn,
  CompactTable_TblElement_FirstColumn,
  CompactTable_TblElement_HeaderRow,
  CompactTable_TblElement_TotalRow,
  CompactTable_TblElement_FirstHeaderCell,
  CompactTable_TblElement_LastHeaderCell,
  CompactTable_TblElement_FirstTotalCell,
  CompactTable_TblElement_LastTotalCell,
  CompactTable_TblElement_FirstSubtotalColumn,
  CompactTable_TblElement_SecondSubtotalColumn,
  CompactTable_TblElement_ThirdSubtotalColumn,
  CompactTable_TblElement_BlankRow,
  CompactTable_TblElement_FirstSubtotalRow,
  CompactTable_TblElement_SecondSubtotalRow,
  CompactTable_TblElement_ThirdSubtotalRow,
  CompactTable_TblElement_FirstColumnSubheading,
  CompactTable_TblElement_SecondColumnSubheading,
  CompactTable_TblElement_ThirdColumnSubheading,
  CompactTable_TblElement_FirstRowSubheading,
  CompactTable_TblElement_SecondRowSubheading,
  CompactTable_TblElement_ThirdRowSubheading,
  CompactTable_TblElement_GrandTotalColumn,
  CompactTable_TblElement_GrandTotalRow,
};
constexpr int32_t CompactTable_TblElementKindCount = 30;

// Style options of a table record.
constexpr int32_t CompactTable_TblOption_ColumnStripes = 1;
constexpr int32_t CompactTable_TblOption_FirstColumn = 2;
constexpr int32_t CompactTable_TblOption_LastColumn = 4;  // pivot: column grand totals
constexpr int32_t CompactTable_TblOption_RowStripes = 8;
constexpr int32_t CompactTable_TblOption_HeaderRow = 16;
constexpr int32_t CompactTable_TblOption_TotalRow = 32;       // pivot: row grand totals
constexpr int32_t CompactTable_TblOption_ColumnHeaders = 64;  // pivot
constexpr int32_t CompactTable_TblOption_RowHeaders = 128;    // pivot

// Pivot layout forms.
constexpr int32_t CompactTable_PivotForm_Compact = 0;
constexpr int32_t CompactTable_PivotForm_Outline = 1;
constexpr int32_t CompactTable_PivotForm_Tabular = 2;
// Pivot lists are kept for levels 0 to 2.
constexpr int32_t CompactTable_PivotLevels = 3;

struct CompactTable_TblStyleElement {
  int32_t kind;  // CompactTable_TblElementKind
  int32_t dxf;   // into the workbook's DXF list of the style's kind
};

struct CompactTable_TblStyle {
  int32_t kind;    // CompactTable_TblStyle_BuiltIn or _Custom
  char16_t *name;  // owned
  // Of CompactTable_TblStyleElement, by kind descending, one per kind; none until the first is added.
  ArrayListStruct *elements;
};

// A list of pivot cells; lists are chains of such nodes, newest first.
struct CompactTable_Tbl_PivotCells {
  int32_t count;
  CompactTable_Tbl_PivotCells *next;
  CompactTable_CellAddress *cells;  // count of them, in the node's own allocation
};

// A list of pivot rows or columns.
struct CompactTable_Tbl_PivotLines {
  int32_t count;
  int32_t *values;  // owned
};

// Which rows and columns of a pivot table are headings, subtotals and grand totals. Rows and columns are
// relative to the table's first row and column, except those of the column-subtotal cells.
struct CompactTable_Tbl_Pivot {
  int32_t firstDataColumn;
  int32_t firstDataRow;
  int32_t firstHeaderRow;
  int32_t form;  // CompactTable_PivotForm_*
  int32_t pageColumns;
  int32_t pageRows;
  int32_t rowFields;
  int32_t columnFields;
  int32_t dataFields;
  CompactTable_Tbl_PivotCells *columnHeadings[CompactTable_PivotLevels];
  CompactTable_Tbl_PivotLines rowHeadings[CompactTable_PivotLevels];
  CompactTable_Tbl_PivotCells *columnSubtotals[CompactTable_PivotLevels];
  CompactTable_Tbl_PivotLines subtotalRows[CompactTable_PivotLevels];
  CompactTable_Tbl_PivotCells *tabularRowHeadings[CompactTable_PivotLevels];
  CompactTable_Tbl_PivotLines firstColumnSubtotals;
  CompactTable_Tbl_PivotLines grandTotalColumns;
  CompactTable_Tbl_PivotLines grandTotalRows;
  CompactTable_Tbl_PivotCells *blankRows;
};

// One table or pivot table of the grid.
struct CompactTable_TblInfo {
  int32_t options;      // CompactTable_TblOption_*
  char16_t *styleName;  // owned, or none
  CompactTable_CellAddress first;
  CompactTable_CellAddress last;
  CompactTable_Tbl_Pivot *pivot;  // owned, or none
};

// The grid's tables, made on first use.
struct CompactTable_TableList {
  ArrayListStruct *styles;  // of CompactTable_TblStyle, sorted by name, one per name
  ArrayListStruct *tables;  // of CompactTable_TblInfo, in the order added
};

// Styles and tables.

// The style of the name: the one there (whose kind stays) or a new one without elements. The pointer is valid
// until the next style is added. 1 when memory runs out, 16 for a null argument.
long CompactTable_Tbl_addStyle(CompactTable *table, int32_t kind, const char16_t *name, CompactTable_TblStyle **style);
// Adds an element, replacing one of the same kind; in a pivot style totalRow is stored as the grand-total row
// and lastColumn as the grand-total column. 1 when memory runs out, 16 for no style.
long CompactTable_Tbl_addStyleElement(CompactTable_TblStyle *style, int32_t kind, int32_t dxf, int pivot);
// Appends a table record with a copy of the style name, taking over the pivot layout (optional) in every case
// and clearing the caller's pointer. 1 when memory runs out, 16 for a null argument.
long CompactTable_Tbl_addInfo(CompactTable *table, const char16_t *styleName, int32_t options,
                              const CompactTable_CellAddress *first, const CompactTable_CellAddress *last,
                              CompactTable_Tbl_Pivot **pivot);
// 1 with the fill of the table style element that paints the cell, else 0.
int CompactTable_Tbl_getFill(CompactTable *table, const CompactTable_CellAddress *address, CompactTable_FillInfo *fill);
// Moves every table range for rows or columns inserted or deleted: first rows and columns at or after the
// first affected ones move by the deltas, last rows and columns at or after the one before them (or all, for
// a first affected index of 0) likewise. Pivot layouts stay as they are.
void CompactTable_Tbl_adjustCells(CompactTable *table, int32_t firstColumn, int32_t columnDelta, int32_t firstRow,
                                  int32_t rowDelta);
void CompactTable_Tbl_destroy(CompactTable_TableList *list);
// Free what a style or a table record owns (its name and elements, its style name and pivot layout).
void CompactTable_TblStyle_destroy(CompactTable_TblStyle *style);
void CompactTable_TblInfo_destroy(CompactTable_TblInfo *record);

// Pivot layouts; every add gives 16 for no pivot or no cells, 19 for a level outside 0 to 2, 1 when memory
// runs out, and a count of 0 changes nothing.

// A new layout with no lists; rowItems is not kept. 1 when memory runs out, 16 for no slot.
long CompactTable_Tbl_Pivot_create(int32_t firstDataColumn, int32_t firstDataRow, int32_t firstHeaderRow, int32_t form,
                                   int32_t pageColumns, int32_t pageRows, int32_t rowFields, int32_t columnFields,
                                   int32_t dataFields, int32_t rowItems, CompactTable_Tbl_Pivot **pivot);
// Store a copy of the rows less firstRow (columns less firstColumn) as the level's or the layout's list,
// replacing the one there.
long CompactTable_Tbl_Pivot_addRowHeadings(CompactTable_Tbl_Pivot *pivot, int32_t level, int32_t count,
                                           const int32_t *rows, int32_t firstRow);
long CompactTable_Tbl_Pivot_addRowSubTotals(CompactTable_Tbl_Pivot *pivot, int32_t level, int32_t count,
                                            const int32_t *rows, int32_t firstRow);
long CompactTable_Tbl_Pivot_addGrandTotalRow(CompactTable_Tbl_Pivot *pivot, int32_t count, const int32_t *rows,
                                             int32_t firstRow);
long CompactTable_Tbl_Pivot_addFirstColSubTotal(CompactTable_Tbl_Pivot *pivot, int32_t count, const int32_t *columns,
                                                int32_t firstColumn);
long CompactTable_Tbl_Pivot_addGrandTotalCol(CompactTable_Tbl_Pivot *pivot, int32_t count, const int32_t *columns,
                                             int32_t firstColumn);
// Prepend one node with the cells less first (as they are when first is null).
long CompactTable_Tbl_Pivot_addColumnHeadings(CompactTable_Tbl_Pivot *pivot, int32_t level, int32_t count,
                                              const CompactTable_CellAddress *cells,
                                              const CompactTable_CellAddress *first);
long CompactTable_Tbl_Pivot_addBlankRows(CompactTable_Tbl_Pivot *pivot, int32_t count,
                                         const CompactTable_CellAddress *cells, const CompactTable_CellAddress *first);
// Prepends one node with the cells as they are.
long CompactTable_Tbl_Pivot_addColumnSubTotals(CompactTable_Tbl_Pivot *pivot, int32_t level, int32_t count,
                                               const CompactTable_CellAddress *cells);
// Prepends one node per run of consecutive cells in one column, each with its cells less first.
long CompactTable_Tbl_Pivot_addTabularRowHeadings(CompactTable_Tbl_Pivot *pivot, int32_t level, int32_t count,
                                                  const CompactTable_CellAddress *cells,
                                                  const CompactTable_CellAddress *first);
// Frees the layout with every list and clears the pointer.
void CompactTable_Tbl_Pivot_destroy(CompactTable_Tbl_Pivot **pivot);
