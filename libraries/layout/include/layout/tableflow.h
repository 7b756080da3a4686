// Tables in the block flow: the free area a table is laid out in, its horizontal alignment there, the space it
// takes in the packer, and the backgrounds of table and cell boxes.
#pragma once

#include <cstdint>

struct Edr_Layout_StaticObject;
struct Edr_Object;
struct Edr_Style_Context;
struct Layout_State;
struct Margin;
struct ObjInfo;
struct tableInfo;

// Places the table of the item in the flow (layout's processTable hook): 0, 4099 when it cannot be placed
// here (block layout then lays its cells out as blocks), or the first error.
long Layout_processTable(Layout_State **state, const ObjInfo *item, Margin *margins);
// Draws the record's background picture inside the box's borders into the state's display list; 0 when the
// record has none.
long Layout_Table_addBackground(Layout_State *state, tableInfo *info, Edr_Layout_StaticObject *box,
                                Edr_Object *object);
// The page state the state lays out into (itself, or the nearest parent that is a page body), or null.
Layout_State *Layout_Table_pageOf(Layout_State *state);
// How far the table's alignment moves it: TextAlign Right or Center share out the free width; otherwise the
// Left and Top offsets. Floating tables and HTML tables are not moved.
void Layout_Table_alignment(Layout_State *state, Edr_Style_Context *style, int32_t areaWidth, int32_t areaHeight,
                            int32_t tableWidth, int32_t *dx, int32_t *dy);
