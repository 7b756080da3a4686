// Display containers: the nodes of a laid-out page's container tree that the renderer, the PDF writer, hit
// testing and search walk. One record serves the layout that fills it and the display that draws it. Also
// the decoration record of a container (selection and focus highlights) with its accessors, and the
// destruction of a container chain with everything it owns.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "wasp/types.h"

struct Edr;
struct Edr_Object;
struct Wasp_Bitmap;
struct PartialLayout;
struct Edr_Layout_Clip;
struct Edr_Layout_StaticObject;

// Container kinds.
namespace display_cont {
constexpr int32_t kObjects = 0;     // the first chain is a chain of static objects
constexpr int32_t kView = 1;        // the first child is the model object of a view onto another document
constexpr int32_t kGroup = 2;       // the first chain is a chain of containers
constexpr int32_t kAlphaMask = 3;   // the first chain defines the mask, the second is drawn under it
constexpr int32_t kLuminosityMask = 4;
}  // namespace display_cont

// What a container inherits from the record it is made from (a page's template or its parent container).
struct DisplayCont_Header {
  Edr *document;  // the document whose page this is; handed to the decoration lock callbacks
  int32_t section;
  int32_t page;       // the page index within the section
  BoundingBox box;    // extent and clip in 16.16 inches; the maximal box when unclipped
  int64_t reference;  // a further word of the template, only copied
};

// The decoration record of a container: its highlight objects, split in two sets by their flag bit 1, with
// each set's limit points, bounds and attach point.
struct Edr_Layout_Decorations {
  Edr_Layout_StaticObject *list;  // owned
  Wasp_Point start[2];
  Wasp_Point end[2];
  BoundingBox bounds[2];
  Wasp_Point attach[2];
};

typedef void (*DisplayCont_LockFn)(Edr *document);

struct DisplayCont : DisplayCont_Header {
  // Red, green and blue with alpha; alpha 0 is no background.
  Edr_Style_Color background;
  Wasp_Bitmap *thumbnails[2];  // a page root's normal and high-quality thumbnails, owned with their pixels
  void *buffer;                // owned
  Edr_Layout_Clip *clipList;   // owned
  int32_t kind;                // display_cont
  Wasp_Transform *transform;   // owned; none for the identity
  PartialLayout *panZoom;      // a pan-and-zoom page root's record, owned
  union {
    Edr_Layout_StaticObject *objects;  // kind 0, owned
    DisplayCont *children;             // kinds 2, 3 (the mask definition) and 4, owned
    Edr_Object *view;                  // kind 1, not owned
  } first;
  DisplayCont *maskContent;  // kinds 3 and 4: what the mask applies to, owned
  DisplayCont_LockFn lockDecorations;
  DisplayCont_LockFn unlockDecorations;
  Edr_Layout_Decorations *decorations;  // owned
  DisplayCont *next;
  uint8_t alpha;    // group alpha, 255 opaque
  int32_t name;     // dictionary atom whose text numbers a page layer; 0 none
  int32_t shapeId;  // dictionary atom of the drawing shape shown; 0 none
};

// Destroys every container of the chain in order with what it owns: by kind, the static objects of a plain
// container, the child chain of a group, both chains of a soft mask (a view owns none); then its transform,
// decorations, pan-and-zoom record, thumbnails, buffer and clip list. Offers to yield every 256 containers.
// Null is ignored.
void DisplayCont_destroy(DisplayCont *chain);

// Calls the container's lock function (when it has a document and both functions) and returns the first
// decoration object, none when it has no record.
Edr_Layout_StaticObject *Edr_Layout_lockDecorations(DisplayCont *container);
// Calls the container's unlock function under the same condition.
void Edr_Layout_unlockDecorations(DisplayCont *container);
// Destroys every decoration object, frees the record and clears the container's pointer.
void Edr_Layout_destroyDecorations(DisplayCont *container);
// Set and read one set's limit points, bounds and attach point between the lock and unlock calls: set 0 for
// 0, set 1 for any other value. Without a record nothing is stored, points read (INT_MIN, INT_MIN) and
// bounds the minimal invalid box.
void Edr_Layout_setDecorationLimits(DisplayCont *container, int set, Wasp_Point start, Wasp_Point end);
void Edr_Layout_getDecorationLimits(DisplayCont *container, int set, Wasp_Point *start, Wasp_Point *end);
void Edr_Layout_setDecorationBounds(DisplayCont *container, int set, const BoundingBox *box);
void Edr_Layout_getDecorationBounds(DisplayCont *container, int set, BoundingBox *box);
void Edr_Layout_setDecorationAttachPoint(DisplayCont *container, int set, Wasp_Point point);
void Edr_Layout_getDecorationAttachPoint(DisplayCont *container, int set, Wasp_Point *point);
// 1 when the object stands for the model object (its flag bit 21 clear), else 0.
int Edr_Layout_representsEdrObject(const Edr_Layout_StaticObject *object, const Edr_Object *model);
