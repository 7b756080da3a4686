// Inline objects: every inline item of a line goes through Layout_processInlineObject, which hands text,
// images, paths, views, widgets, worksheet grids and comment marks to their layouts; inline-scale groups
// stretch their content into the group's box; rotated cell text is finished line by line; and line filling
// pulls the items of a line segment from the inline iterator.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Layout_State;
struct Layout_Iter;
struct Layout_LineTabs;
struct ObjInfo;

// 0, an error, or a result of text layout (4099, 4104, 4105).
long Layout_processInlineObject(Layout_State *state, Layout_LineTabs *tabs, Layout_Iter *iter, int32_t lineStart,
                                ObjInfo *item, int32_t contentWidth, int *atLineStart, int *skipLeadingTabs,
                                uint16_t whiteSpace);
// The run attributes and line width of a text item, then its text; an item with text left is put back.
long processInlineText(Layout_State *state, Layout_LineTabs *tabs, Layout_Iter *iter, int32_t lineStart, ObjInfo *item,
                       int32_t contentWidth, int *atLineStart, int *skipLeadingTabs, uint16_t whiteSpace);
long Layout_processInlineScale(Layout_State *state, Layout_Iter *iter, const ObjInfo *item);
long Layout_postProcessRotatedText(Layout_State *state, const BoundingBox *lineBox, int vertical, int32_t sign,
                                   const Wasp_Transform *transform, int32_t originOffset, uint16_t lineAlign);

// Fills the line between *lineStart and *lineEnd (both moved as items are placed) with the iterator's items;
// the line's stop code: 0 full or ended, 4100 no further item for the line, 4101 line break, 4102 column
// break, 4103 page break, 4104 a tab waits, 4106 a float was deferred on an empty line; or an error.
long Layout_placeLineSegment(Layout_State *state, Layout_LineTabs *tabs, Layout_Iter *iter, int32_t *lineStart,
                             int32_t *lineEnd, int32_t contentWidth, int *skipLeadingTabs, int32_t areaLeft);
// Whether the item is text that starts with a vertical tab, a line break that takes effect after it.
int Layout_Text_isDeferredLineBreak(Layout_State *state, const ObjInfo *item);
