// Layer helpers shared by the display-list files.
#pragma once

#include "display/clip.h"
#include "display/staticobject.h"
#include "layoutstore/displaylist.h"

namespace layers {

// A new empty layer: alpha 255, no soft mask, no clip list, z-order 3; null when memory runs out.
Edr_Layout_SubList *create();
// Frees the layer record and its clip list, not its objects.
void free(Edr_Layout_SubList *layer);
inline bool empty(const Edr_Layout_SubList *l) { return l->first == nullptr; }
inline void reset(Edr_Layout_SubList *l) {
  l->first = nullptr;
  l->lastNext = &l->first;
}
void append(Edr_Layout_SubList *l, Edr_Layout_StaticObject *o);
void prepend(Edr_Layout_SubList *l, Edr_Layout_StaticObject *o);
// Moves every object of from to the end of to; from is left empty.
void take(Edr_Layout_SubList *to, Edr_Layout_SubList *from);
// Moves every object of from to the front of to; from is left empty.
void takeFront(Edr_Layout_SubList *to, Edr_Layout_SubList *from);
// Destroys every object of the layer and empties it.
void destroyObjects(Edr_Layout_SubList *l);
// The layer before l in the list, none for the first.
Edr_Layout_SubList *before(const Edr_Layout_List *list, const Edr_Layout_SubList *l);
// Points every layer pushed from gone at instead (none for none).
void redirectPushedFrom(Edr_Layout_List *list, const Edr_Layout_SubList *gone, Edr_Layout_SubList *instead);
// Unlinks and frees next, the layer after l, putting its objects at l's end.
void mergeNext(Edr_Layout_List *list, Edr_Layout_SubList *l);
// Merges every layer into the first, which becomes last and current, clears its clip list and marks the
// list pushed.
void fold(Edr_Layout_List *list);

}  // namespace layers
