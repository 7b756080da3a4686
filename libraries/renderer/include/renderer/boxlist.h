// Box lists: axis-aligned boxes (the line boxes of a selection, the boxes of a focused object, the parts of a
// search match) kept in a doubly linked list whose first node is the list itself, and the trace of one closed
// outline around their union, so that a highlight is drawn as one shape without inner seams. Boxes use a y
// axis that grows downwards here: "top" is the smaller y.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Wasp_Path;

struct BoxList {
  int32_t x0, y0, x1, y1;
  BoxList *next;
  BoxList *prev;      // none at the head
  int32_t visited;    // work flag of the trace and of BoxList_ensureConnected
  int32_t used;       // 1 when the node holds a box; a list whose head is unused is empty
  int32_t direction;  // text direction of the box, nonzero right to left
  void *owner;        // the display object the box belongs to, or none
};

// The trace gives up past these and falls back to the bounding rectangle.
constexpr int32_t BoxList_MaxSteps = 500;
constexpr int32_t BoxList_MaxOutlines = 500;

typedef long (*BoxList_Callback)(const BoundingBox *box, void *owner, void *user);

long BoxList_createList(BoxList **out);
long BoxList_addBoxWithDirection(BoxList *list, void *owner, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int32_t direction);
void BoxList_getBounds(const BoxList *list, BoundingBox *box);
int32_t BoxList_getFirstBox(const BoxList *list, BoundingBox *box, int32_t *direction);
int32_t BoxList_getLastBox(const BoxList *list, BoundingBox *box, int32_t *direction);
long BoxList_iterate(const BoxList *list, BoxList_Callback callback, void *user);
void BoxList_emptyList(BoxList *list);
void BoxList_destroyList(BoxList **list);
void BoxList_concatenate(BoxList **list, BoxList **other);
// Keeps only the boxes connected to the owner's boxes through chains of touching or overlapping boxes.
void BoxList_ensureConnected(BoxList **list, void *owner);
// The outline as a new path of resolution 0x10000 that the caller owns; none for an empty list.
long BoxList_findPerimeter(BoxList *list, Wasp_Path **out);
