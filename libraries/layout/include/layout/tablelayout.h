// The table layout driver: a word-processing or HTML table laid out into a rectangle of the current page. It
// prepares the grid and column widths, makes the table's first part, lays out the rows and cells
// (layout/tableheights.h), lets the table go on over further pages as more parts, draws the table's border
// box in every part, lays out the caption, and in the reflow modes cuts a table wider than the page into
// portions of columns stacked one below the other.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr_Layout_StaticObject;
struct Edr_Object;
struct Edr_Style_Context;
struct Layout_State;
struct Layout_TableData;
struct Margin;
struct tableInfo;

// Lays the table out in the available rectangle from the state the handle refers to; the handle moves to the
// state where the flow goes on after the table (the parent of its last part). result receives what the table
// took: on one part its width from the rectangle's top down, on several the part of the last page. A table
// without rows or columns takes nothing. 0 or the first error (the result then empty at the rectangle's
// top left).
long Edr_Layout_Table_layoutTable(Layout_State **handle, Edr_Object *table, Edr_Style_Context *style,
                                  const BoundingBox *available, BoundingBox *result);
// A table part over the rectangle: a child of the parent with a packer and a display list of its own. 0, 51
// when the thread was asked to stop, or 1 when memory runs out.
long createTableChild(Layout_State *parent, Layout_State **part, const BoundingBox *rectangle);
// Chooses the columns of the portion starting at the part's first column that the width holds (at least one),
// widening them towards their maximum widths when the table is really cut; width becomes the portion's width.
void calculateReflowPortionColumns(Layout_State *part, Layout_TableData *data, int32_t *width);
// Whether the table draws a box of its own: a border, a fill or a background picture.
int hasTableBorder(const tableInfo *table, const Layout_State *part);
// The table's border box in the part: 0, or 1 without the table's records (or memory).
long tableBorder_create(Layout_State *part, Edr_Layout_StaticObject **box);
// Lays out the table's caption above the table (or below it with VerticalAlign Bottom), growing the height.
long Table_processAdditionalTags(Layout_State *part, Edr_Object *table, Edr_Style_Context *style,
                                 const BoundingBox *available, int32_t tableWidth, int32_t *tableHeight);
// The page-break callback of table parts: the handle moves to the next part, made on the next page or free
// area when there is none yet (created 0 when none can be had).
long nextTable(Layout_State **part, int32_t breakKind, int *created, Margin *margins);
// The finish callback of table parts: finishes their cell states and appends the part's content to its
// parent's display list.
long finishTable(Layout_State *part, long status);
