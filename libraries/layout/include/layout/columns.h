// Columns: a block whose style carries a columns value is laid out in side-by-side columns by a column
// block, a child state whose packer holds one layout area per column; content flows through the columns in
// order and on into the same columns on the next page. Column heights are not balanced.
#pragma once

#include <cstdint>

#include "layout/state.h"

// At most this many columns are taken from a columns value.
constexpr int32_t kLayout_MaxColumns = 99;

// The widths of the columns and the gaps after each, 16.16 inches.
struct Layout_ColGeometry {
  int32_t count;
  int32_t widths[kLayout_MaxColumns];
  int32_t gaps[kLayout_MaxColumns];
};

// A zeroed record (1 when memory runs out); null is accepted by destroy.
long Layout_ColData_create(Layout_ColData **data);
void Layout_ColData_destroy(Layout_ColData *data);
Layout_ColData *Layout_getColData(const Layout_State *state);
void Layout_setColData(Layout_State *state, Layout_ColData *data);

// The geometry of the columns a columns value (or none) gives in an area of width f (1 for an empty area),
// in the flow mode: entries are taken in order while the space still free holds them, and none after the
// first that does not; outside paged layout a width larger than the area is cut to it. Without a value, or
// when not even the first entry fits, one column of the area's width.
void Layout_Columns_geometry(const Edr_Style_Columns *columns, int32_t f, int32_t flowMode,
                             Layout_ColGeometry *geometry);

// Lays one multi-column block out; the handle moves to the state in which layout continues (the parent of
// the last column block). 0 or the first error.
long Layout_processColumns(Layout_State **state, Edr_Style_Context *style, Edr_Object *group);
// Makes a column block over the rectangle, its columns read from the parent's column data; 51 when the
// thread is asked to stop, 1 when memory runs out.
long createColBlockChild(Layout_State *parent, Layout_State **block, const BoundingBox *rectangle);
// Gives the state's packer one layout area per column of the data (right to left when the state's flow
// is); a count of 0 leaves the packer as it is.
long setColumnsInPacker(Layout_State *state, const Layout_ColData *data);
// The column block's page-break callback: inside a table the next column first, else the same columns on
// the next page; *created tells whether layout continues in a new block.
long nextColBlock(Layout_State **block, int32_t breakKind, int *created, Margin *margins);
// The column block's finish callback: its lists go to its parent's list.
long finishColBlock(Layout_State *block, long status);

// Fills the columns hook of the layout table.
void Layout_installColumns(void);
