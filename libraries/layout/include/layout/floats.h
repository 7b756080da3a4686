// The pieces of the block flow that move space around: floats set aside while a line fills and placed
// after it, the start of a block's content below its collapsed top margin, the move to the first area of
// the next page or column, absolutely positioned inline content, and putting objects at the line's pen.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr_Layout_List;
struct Edr_Layout_StaticObject;
struct Edr_Object;
struct Edr_Style_Context;
struct Layout_Iter;
struct Layout_State;
struct Margin;

// Width a float may lack of the area it goes into.
constexpr int32_t kLayout_FloatWidthTolerance = 22;
// Defaults of an inline position's box.
constexpr int32_t kLayout_InlinePositionDefaultSize = 0x2AAAAAAA;

long Layout_handleFloats(Layout_State **state, Layout_Iter *iter, BoundingBox *floatBox);
long floatObjects(Layout_State **state, BoundingBox *box);
long Layout_getContentStart(Layout_State **state, Margin *margins, int32_t *contentTop);
long Layout_nextPageFirstArea(Layout_State **state, BoundingBox **area, int32_t walkMode, Margin *margins);
long Layout_processInlinePosition(Layout_State **layout, Layout_Iter *iter, Edr_Style_Context *style,
                                  Edr_Object *positionObject);

int32_t Layout_Utils_placeInlineObject(Edr_Layout_StaticObject *object, int rightToLeft, int32_t *lineStart,
                                       int32_t *lineEnd, int32_t spaceBefore, int32_t spaceAfter);
int32_t Layout_Utils_placeInlineObjectV(Edr_Layout_StaticObject *object, int upward, int32_t *top, int32_t *bottom,
                                        int32_t spaceBefore, int32_t spaceAfter);
void Layout_Utils_placeInlineList(Edr_Layout_List *lineList, Edr_Layout_List **list, uint16_t direction,
                                  int32_t *lineStart, int32_t *lineEnd);
