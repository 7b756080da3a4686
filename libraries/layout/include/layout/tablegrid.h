// The grid of a word-processing or HTML table: which row and column every cell occupies with its spans,
// the table's row and column counts, the styles its columns give their cells, its caption, and a record
// with a box of borders and fill for every table element; built once per table and kept as the groups'
// layout data until it is dropped. Also the preparation that guarantees a table's grid and column lists.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_Style_Context;
struct Layout_LengthList;
struct Layout_State;

// Builds the grid of the table group: 0, 1 when memory runs out, or the first error; on error the table's
// record is removed.
long Elt_buildBasicTable(Layout_State *state, Edr_Object *table, Edr_Style_Context *style);
// Walks the table group or a row group: its caption, column declarations, row groups (a footer group last)
// and rows. The counts and the current cell position are carried through the whole walk; the occupancy list
// counts, per column, the rows a cell from above still covers.
long processTable(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, Edr_Object *table,
                  int32_t *columnCount, int32_t *rowCount, Layout_LengthList *occupancy, int32_t *column, int32_t *row);
// Walks a row (inheritedHeight -1) or a group inside a row (the row's specified height): its cells take
// the next free columns.
long processTableRow(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, Edr_Object *table,
                     int32_t *columnCount, int32_t *rowCount, Layout_LengthList *occupancy, int32_t *column,
                     int32_t *row, int32_t inheritedHeight);
// Fills the group's record (which must be attached) for a table element of the display value; column and
// row are where a cell starts, -1 for other elements.
long tableInfo_create(Layout_State *state, Edr_Object *object, Edr_Object *table, uint16_t display, int32_t column,
                      int32_t row, Edr_Style_Context *style);
// Records the column styles a TableColumn (group 0) or TableColumnGroup (group 1) declares.
long processColumnStyles(Edr_Object *column, Edr_Style_Context *style, Edr_Object *table, int group);
// Prepares every table nested in the cell.
long processGroup(Layout_State *state, Edr_Object *cell, Edr_Style_Context *style);
// Removes the layout data of the group and of every group under it.
long Elt_dropCache(Layout_State *state, Edr_Object *group);
long Elt_dropCacheCallback(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);

// Guarantees the table's grid and column lists: 0, the result of the stack report, 51 when the thread was
// asked to stop, or the first error.
long Edr_Layout_Table_preprocessTable(Layout_State *state, Edr_Object *table, Edr_Style_Context *style);
// The style the table's column gives its cells (the table's record found through the style's document), or
// null when it gives none.
const Edr_Style_Context *columnStyleOf(Edr_Object *table, const Edr_Style_Context *style, int32_t column);
// Merges the style the table's column gives its cells into the cell's style (made private first); 0 or the
// merge error.
long addColumnSpecificStyling(Edr_Object *table, Edr_Object *cell, Edr_Style_Context **style, int32_t column);
// Drops the grids cached under the group; installed as layout's tableDropCache hook.
void Edr_Layout_Table_dropCache(Layout_State *state, Edr_Object *group);
// Installs the table operations into layout's hooks.
void Layout_installTables(void);
