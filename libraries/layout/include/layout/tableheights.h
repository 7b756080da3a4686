// Row heights and cells of a word-processing or HTML table whose column widths are fixed: every cell's content
// is laid out in a cell state of the table part that holds its row, the rows take their heights from their
// cells (a cell spanning rows spreads what its rows lack over them), each cell's box is placed with its
// borders and background once all its rows are known and its content is aligned in it, and cells whose row
// does not fit in a part go on in the next part.
//
// A table part is a child state of the flow holding one page's share of the table (its offset: how much of
// the table lies in the parts before it); a cell state is a child of a part. y grows upwards, lengths are
// 16.16 inches.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr_Object;
struct Edr_Style_Context;
struct Layout_CellData;
struct Layout_LengthList;
struct Layout_State;
struct Margin;
struct tableInfo;

// Lays the rows of the table out from the part the handle refers to (the table data's current row part
// follows them into later parts): sets both row lists' counts to the row count, walks the table, settles the
// spans still pending, gives the table height (a specified height spread over the rows without one) and
// completes the cells left. A walk ended by a row that found no room counts the rows laid out until then in
// the row count. 0, 51 when the thread was asked to stop, or the first error; a null table gives 0.
long Elt_calculateTableHeights(Layout_State **part, Edr_Object *table, Edr_Style_Context *style,
                               Layout_LengthList *columnWidths, Layout_LengthList *rowSpecifiedHeights,
                               Layout_LengthList *rowHeights, int32_t *tableHeight, int32_t *rowCount);
// The walk over the rows and cells below group; 4099 when a row found no room and the walk ends there.
long calculateTreeHeights(Layout_State **part, Edr_Object *table, Edr_Object *group, Edr_Style_Context *style,
                          Layout_LengthList *columnWidths, Layout_LengthList *rowSpecifiedHeights,
                          Layout_LengthList *rowHeights);
// A cell state in the part over the box, with its own copy of the cell data (and of its row list): 0, 51
// when the thread was asked to stop, 1 when memory runs out.
long createCellChild(Layout_State *part, Layout_State **cell, const Layout_CellData *data, const BoundingBox *box);
// Prepares the cell state for vertical text (WenaxVerticalText On) or a rotated cell (WenaxCellRotation with
// a WenaxTransform), which then gets the record's rotated flag.
void initRotatedCellContext(Layout_State *cell, tableInfo *info, const Edr_Style_Context *style);
// Records a laid-out cell: a pending span of its column is settled, a cell of one row raises its row's height
// (and specified height), and the cell becomes its column's pending span. 0, or 1 without its records.
long calculateCellHeight(Layout_State *part, Edr_Object *cell, Edr_Style_Context *style,
                         Layout_LengthList *columnWidths, Layout_LengthList *rowSpecifiedHeights,
                         Layout_LengthList *rowHeights);
// Settles the pending spans of more than one row that end at or before the row: the rows they cover grow in
// proportion to their heights to hold the height the span needs.
void finishSpanCalculations(Layout_LengthList *columnWidths, Layout_LengthList *rowHeights, int32_t lastRow);
// Places and finishes every cell whose rows all lie at or above the row, in every part, continuing first the
// cells whose rows go on into later parts. 0, 51 when the thread was asked to stop, or the first error.
long finishCompletedCells(Layout_State **part, int32_t lastRow, Edr_Style_Context *style);
// The part for the next row: the first from the given one on that is the last or whose area reaches past the
// rows laid out so far.
Layout_State *getStateForNextRow(Layout_State *part, const Layout_LengthList *rowHeights);
// The page-break callback of cell states: continues the cell in the next part (created 1), or reports that
// there is none (created 0); the handle moves to the continuation.
long nextCell(Layout_State **cell, int32_t breakKind, int *created, Margin *margins);
// Continues the cell in the next part now: 51 when that was stopped, else 0.
long createNextCell(Layout_State *cell);
// The finish callback of cell states: finishes their children, appends their content to the part's list and
// frees the cell data.
long finishCell(Layout_State *cell, long status);
