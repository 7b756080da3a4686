// Geometric navigation: moving the keyboard focus to the focusable laid-out item nearest in a direction,
// across the documents that frames show, and finding in which directions such a move is possible.
//
// Boxes are mapped into a frame in which every move goes towards larger x: down and up swap the axes, down
// and left mirror the main axis. There x is the main axis and y the cross axis.
#pragma once

#include <cstdint>

#include "search/focus.h"
#include "wasp/types.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_Layout_StaticObject;

// The engine's navigation setting (0 for no context); bit 0 selects geometric stepping.
int32_t GeoNav_getNavigationSetting(WenaxContext *ctx);
// The box in the navigation frame of the direction (0x100 down, 0x200 right, 0x400 up, 0x800 left).
void GeoNav_transformCoords(BoundingBox *out, const BoundingBox *box, uint32_t direction);

// A focusable area as the navigation sees it: its box is in the navigation frame, its flags those of the
// focusable-area walk.
struct GeoNav_Candidate {
  Edr *document;
  Edr_Object *object;
  Edr_Layout_StaticObject *area;
  BoundingBox box;
  uint32_t flags;
};
typedef long (*GeoNav_CandidateFn)(const GeoNav_Candidate *candidate, void *user);
// Walks the focusable areas of the document's family, passing over those outside the limit box (when given)
// and those of the focused item unless they belong to a focusable object below the excluded one, and hands
// the others over mapped into the direction's frame. The page position limits the walk of the document
// itself (-1 for all its pages).
long GeoNav_traverseNotFocusedObjects(Edr *document, Edr_Object *excluded, GeoNav_CandidateFn callback, void *user,
                                      uint32_t direction, int32_t page, const BoundingBox *limit);
// 1 when the area lies far enough inside the limit box to be reached.
int GeoNav_isSufficientlyInside(const BoundingBox *limit, const BoundingBox *area);
// Whether focusable areas stand between the origin and the target (both in the direction's frame): 0 clear,
// 1 partly obstructed, 2 blocked, in *state; an error of the walk is returned.
long GeoNav_isObstructed(Edr *document, const BoundingBox *origin, const BoundingBox *target, int32_t page,
                         uint32_t direction, const BoundingBox *limit, int32_t *state);

// Where a move goes: the document (a strong reference), the object (claimed), the area that shows it, and
// its box in the direction's frame.
struct GeoNav_Destination {
  Edr *document;
  Edr_Object *object;
  Edr_Layout_StaticObject *area;
  BoundingBox box;
};
// Replaces the origin destination with the best one in the direction (the origin's references are given
// back); an empty destination (no document) when there is none.
long GeoNav_calculateNextDest(Edr *document, GeoNav_Destination *destination, uint32_t direction, int32_t page,
                              const BoundingBox *limit);
// From the object at the origin box (page coordinates), the area found in the direction with its document
// and object in place of the given ones (their references given back); none with the three cleared.
Edr_Layout_StaticObject *GeoNav_Destinations_nextDest(Edr *document, uint32_t direction, Edr **destinationDocument,
                                                      Edr_Object **object, Edr_Layout_StaticObject **area,
                                                      const BoundingBox *origin, int32_t page, const BoundingBox *limit,
                                                      long *error);

// The geometric move from the innermost focus, asking the check (when given) of each candidate; with the
// move flag the focus moves to the accepted one. The result code as for Edr_Focus_stepWithCheck.
long stepFocus_GeoNav(Edr *document, uint32_t direction, const BoundingBox *limit, Edr_Focus_CheckFn check, void *user,
                      int32_t *result, int move);
// In which of the directions of the mask (bit 0 up, 1 down, 2 left, 3 right) the check accepts a
// destination, without moving: 1 with *found written when the document has a focus, else 0.
int Edr_FocusItemsNearby(Edr *document, uint32_t mask, const BoundingBox *limit, Edr_Focus_CheckFn check, void *user,
                         uint32_t *found);
