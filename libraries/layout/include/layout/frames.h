// Framesets: groups whose Display is WenaxFramesVertical or WenaxFramesHorizontal, holding nested framesets
// and frames (groups whose first child is a view). Each frame becomes a view container at its place in the
// set, with a box of the frame's top border drawn around it in nested documents.
#pragma once

#include <cstdint>

#include "layout/state.h"

struct ObjInfo;

// Places every frame of the set from the position (x the left edge, y the top edge) and reports the extent
// used. Frames go side by side only for WenaxFramesHorizontal in paged layout, else they are stacked
// downwards. A set met where the thread's stack runs low is skipped with information event 36. 0 or the
// first error (1 when memory runs out).
long Layout_processFrames(Layout_State *state, Edr_Style_Context *style, Edr_Object *frameset, uint16_t display,
                          int32_t x, int32_t y, int32_t *width, int32_t *height, int32_t depth);
// Whether the frameset holds a frame (a group whose first child is a view), at any depth.
int Layout_hasFrameData(Layout_State *state, Edr_Object *frameset);

void Layout_installFrames(void);
