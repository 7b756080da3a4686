// Shared paths: quadrilaterals of one colour collected into one path per colour and filled in one pass,
// for grids of cell borders. A list is built and drawn by one thread.
#pragma once

#include "wasp/path.h"
#include "wasp/types.h"

#include <cstdint>

struct WenaxContext;
struct Wasp_EffectNode;
struct Wasp_Target;

struct SharedPath {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
  Wasp_Path *path;  // resolution 0x10000
  SharedPath *next;
};

// Adds the closed quadrilateral p[0] to p[3] to the node of the colour (red in bits 0-7, green 8-15, blue
// 16-23, alpha 24-31), which is put at the head of the list when new: 0; 1 when a node or its path cannot
// be made (nothing is added); a path-building error, with the shape partly added.
long SharedPath_addTetragon(SharedPath **list, uint32_t colour, const Wasp_Point *p);
// Fills every node's path in list order at level 3 with the fill effects: 0; the first poll answer that
// asks the thread to stop; the first figure error.
long SharedPath_drawList(WenaxContext *context, const SharedPath *list, const Wasp_Transform *transform,
                         const Wasp_EffectNode *fillEffects, Wasp_Target *target);
void SharedPath_destroyList(SharedPath *list);
