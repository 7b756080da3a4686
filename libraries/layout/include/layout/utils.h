// Small helpers shared by the block flow and inline layout: font extents, the text of an item at its
// offset, line-break and space skipping at a line start, alignment offsets, scaling a box to a width and the
// claim on a page's lock. The layout-box helpers live in layout/box.h.
#pragma once

#include <cstdint>

struct Edr_Style_Context;
struct Edr_Layout_StaticObject;
struct Layout_State;
struct Layout_Iter;
struct Layout_PageRecord;
struct ObjInfo;
struct Wasp_Transform;

// The ascent and the descent (a positive distance below the baseline) of the style's font.
long Layout_getFontHeight(Layout_State *state, const Edr_Style_Context *style, int32_t *ascent, int32_t *descent);
// The same for the iterator's next item; nothing is written when there is none. A FontSize length above the
// state's largest font size of the line raises it.
long Layout_getCurrentFontHeight(Layout_State *state, Layout_Iter *iter, int32_t *ascent, int32_t *descent);
// The text object's box from its characters measured without a limit: {0, bottom, width, top}, the width
// INT_MAX when not every character was measured.
long Layout_setBBoxOnObject(Edr_Layout_StaticObject *object);
// The text of an item from its current offset; start receives the object's first character.
void Layout_getText(Layout_State *state, const ObjInfo *item, const char16_t **text, const char16_t **start,
                    uint32_t *length);
// 1 when the item's text at its offset starts with a line break, which the offset then passes (CR LF and
// LF CR count as one).
int Layout_Text_consumeLineBreak(Layout_State *state, ObjInfo *item);
// Passes spaces at the start of a line, into following items when an iterator is given.
long Layout_skipSpaces(Layout_State *state, Layout_Iter *iter, ObjInfo *item);
int32_t Layout_horizontalAlignment(uint16_t textAlign, uint16_t whiteSpace, uint16_t direction, int32_t spare);
int32_t Layout_verticalAlignment(uint16_t verticalAlign, uint16_t whiteSpace, uint16_t direction, int32_t spare);
void Layout_scaleToWidth(int32_t newWidth, int32_t *width, int32_t *height, Wasp_Transform *transform);
Layout_PageRecord *Layout_claimPageLock(Layout_State *state);
