// VML objects drawn into the document model: a pending drawing's objects with their placement, style
// objects, paths, arrowheads, pictures and text boxes; the gradient property of a fill block; and the page
// background that a v:background gives the section.
#pragma once

#include <cstdint>

#include "vml/vml_info.h"
#include "vml/vml_obj.h"

struct Edr;
struct Edr_Object;
struct Edr_Style_Property;
struct Wasp_Path;
struct Wasp_Transform;
struct WenaxContext;

// The gradient property of a fill block: untouched (and 0) when the fill is off or solid or its focus lies
// outside -100..100; emptied for tiles, patterns and frames; else a new gradient the property owns. 1 when
// out of memory, 5123 for a stop count outside 2..20.
long Vml_createGradientStyle(Edr_Style_Property *property, const Vml_Fill *fill);

// Draws the children of a pending group into the target group, only those whose id or spid equals name
// when name is given (and then unplaced); 0 or the first error.
long Vml_Obj_draw(Vml_Obj *pending, Vml_Info *reader, Edr_Object *targetGroup, const char *name);
// Draws one object into its own group at the offset (x, y); transformStyle is an unattached style object
// holding a transform, or NULL. depth counts the groups above the object.
long drawGraphicObject(Vml_Obj *object, Vml_Info *reader, Edr_Object *group, Edr_Object *transformStyle, int32_t x,
                       int32_t y, int32_t depth);
// Appends one finished path with its style, gradient, turn and arrowhead shortening; the path is consumed
// whatever the result.
long Vml_appendPath(WenaxContext *context, Edr *document, Edr_Object *group, Wasp_Path *path, int32_t pathStyle,
                    const Vml_Obj *object);
// The transform that rotates by -rotation and then flips, about (cx, cy).
void handleFlipAndRotate(Wasp_Transform *transform, int32_t flip, int32_t rotation, int32_t cx, int32_t cy);
// One end's arrowhead styles: the cap property with the kind, the triangle's length (also stored in
// *capLength for the length codes 0 to 2) and width. Nothing for kind 0.
long createArrowStyle(Edr *document, Edr_Object *group, int32_t strokeWeight, int32_t capProperty, int32_t head,
                      int32_t lengthCode, int32_t widthCode, int32_t *capLength);
// Cap styles back to none after an object that set arrowheads.
long Vml_resetArrowStyle(Vml_Info *reader, const Vml_Obj *strokeBlock, Edr_Object *group);
// Finishes a v:background: the gradient or picture of the object's fill into the reader's style rule.
// 16 for a NULL object or reader.
long Vml_endBackground(Vml_Obj *object, Vml_Info *reader);
