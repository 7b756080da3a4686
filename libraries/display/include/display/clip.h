// Clip lists and sub-lists: the clip entries of a display-list layer or a container (the clip region is the
// intersection of all entries), and one layer of objects on its own, which is also what a Clip object draws.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct WenaxContext;
struct Wasp_Path;
struct Edr_Layout_StaticObject;

// One clip entry. A list is one block of entries chained through next in array order; every entry carries a
// path.
struct Edr_Layout_Clip {
  int32_t evenOdd;            // 1 fills the path by the even-odd rule, 0 by the non-zero rule
  Wasp_Transform *transform;  // an owned copy, or none for the identity
  int32_t offsetX;            // added to the path
  int32_t offsetY;
  Edr_Layout_Clip *next;
  Wasp_Path *path;
  int32_t ownsPath;  // the list destroys the path with itself
};

// One layer of a display list: a chain of objects with a z-order, a group alpha, a soft-mask state and a
// clip list.
struct Edr_Layout_SubList {
  Edr_Layout_StaticObject *first;
  Edr_Layout_StaticObject **lastNext;  // the last object's next field, or first when the layer is empty
  Edr_Layout_SubList *next;
  Edr_Layout_SubList *pushedFrom;  // the layer that was current when this one was pushed
  int32_t mobility;                // some object had its fixed bits set by Edr_Layout_List_setMobility
  uint8_t alpha;                   // group alpha, 255 opaque
  uint8_t softMask;  // 2-bit levels, innermost lowest: 1 alpha-mask definition, 2 luminosity-mask definition,
                     // 3 masked content
  Edr_Layout_Clip *clipList;  // owned
  int32_t zOrder;
};

// Destroys the layer's objects and clip list and frees it (only this layer: its next is not followed).
void Edr_Layout_SubList_destroy(Edr_Layout_SubList *layer);
// Frees every entry's transform, destroys the paths entries own, and frees the block; null is ignored.
void Edr_Layout_Clip_destroyList(Edr_Layout_Clip *list);
// A deep copy of the list (the paths copied and owned) with a copy of the entry appended; either may be
// none, and both none give none. 1 when memory runs out, with nothing made.
long Edr_Layout_Clip_copyAndUpdateList(Edr_Layout_Clip **out, const Edr_Layout_Clip *list, const Edr_Layout_Clip *entry);
// Narrows the list's region to its intersection with the box, by a rectangle entry appended to a copy that
// replaces the list. 1 when memory runs out, with the list as it was.
long Edr_Layout_Clip_addBox(Edr_Layout_Clip **list, const BoundingBox *box);
// Gives the entry its own copy of the transform; none clears it. 1 when memory runs out.
long Edr_Layout_Clip_dupTransform(Edr_Layout_Clip *entry, const Wasp_Transform *transform);
// The union of the boxes of the entry and every entry behind it, each its path's box under its transform
// moved by its offset; the minimal invalid box when there is no entry. Returns box.
BoundingBox *Edr_Layout_Clip_getListBBox(WenaxContext *ctx, const Edr_Layout_Clip *entry, BoundingBox *box);
