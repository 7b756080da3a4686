// Wrapping objects: the pictures, shapes and text boxes of a block that are anchored to the page, the
// margins, the paragraph or the line, painted behind or in front of the text or flowed around.
#pragma once

#include <cstdint>

struct Edr_Object;
struct Edr_Style_Context;
struct Layout_State;
struct Layout_WrapFreeGroups;

// Lays out the wrapping objects of the group (of the block's style) from the origin (x, y; y up, the block's
// content top): pass 0 the Behind and Front kinds, any other pass the flowed kinds (Square, Tight, Through,
// TopAndBottom), whose boxes go into the packer for the text to flow around. Nothing for a group without
// wrapping objects; 0, 1 when memory runs out, or the first error of their layout.
long Layout_handleWrappingObjects(Layout_State *state, Edr_Style_Context *style, Edr_Object *group, int32_t originX,
                                  int32_t originY, int32_t pass);

// Frees a layout pass's record of the groups found to hold no wrapping object below them; none is harmless.
void Layout_WrapFreeGroups_destroy(Layout_WrapFreeGroups *groups);
