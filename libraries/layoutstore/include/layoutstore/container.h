// Layout's side of display containers (making one from a template or parent, appending it to a chain,
// taking it out again), the layout-box helpers with their all-INT_MIN invalid box, and the giving of a
// transform to a static object.
#pragma once

#include <cstdint>

#include "display/displaycont.h"
#include "display/staticobject.h"

struct WenaxContext;
struct Edr_Object;

// A new container inheriting the base's document, section, page, box and reference: transparent background,
// group alpha 255, the focus data's lock and unlock functions for its decorations, and otherwise empty. With
// a view target it is a view container showing that object, else a plain one. 1 when memory runs out.
long Layout_Container_create(DisplayCont **out, const DisplayCont_Header *base, Edr_Object *viewTarget);
// Appends the container at the chain's end and returns the container that was last.
DisplayCont *Layout_Container_add(DisplayCont *chain, DisplayCont *container);
// 1 when the container was found after the chain's first container and unlinked, else 0.
int Layout_Container_remove(DisplayCont *chain, DisplayCont *container);

// Layout boxes use the all-INT_MIN box for a box nothing has been joined into yet.
int Layout_Box_valid(const BoundingBox *box);
void Layout_Box_invalidate(BoundingBox *box);
// Joins other into box: nothing for an invalid other; an invalid box takes other's place.
void Layout_Box_join(BoundingBox *box, const BoundingBox *other);
// Joins the object's page box (its box cut to the clip when a valid clip is given, moved by its offset)
// into box and reports it in objectBox when given; an all-INT_MIN object box is not joined.
void Layout_Box_joinObject(BoundingBox *box, const Edr_Layout_StaticObject *object, BoundingBox *objectBox,
                           const BoundingBox *clip);
// Gives the object its transform followed by the given one (or a copy of it), then recomputes its box with
// its kind's bounding-box operation; when that fails the transform is removed and the error returned. No
// transform changes nothing.
long Layout_copyTransform(WenaxContext *ctx, Edr_Layout_StaticObject *object, const Wasp_Transform *transform);
