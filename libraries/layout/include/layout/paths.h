// Path objects: the drawing attributes of a Path static object (a stroke style or a fill rule), the making
// and freeing of Path objects with their solid, gradient or picture fill, the fill and stroke objects of a
// model path primitive, and the placing of such a primitive inline on a line of text.
#pragma once

#include <cstdint>

#include "display/staticobject.h"
#include "edr/style.h"

struct WenaxContext;
struct Edr_Style_Context;
struct Layout_Iter;
struct Layout_State;
struct ObjInfo;
struct Wasp_Path;

// A path may be this much (1/256 inch) wider than the room left on the line and still fit.
constexpr int32_t kLayout_PathFitSlack = 256;
// How often an item put back at the same offset is put back again before it stays on its line.
constexpr int32_t kLayout_MaxPathRequeues = 49;

// New attributes from the style: fill mode 0; stroked, the style's stroke (without dashes); filled, the
// even-odd rule unless "WenaxWindingRule" is "NonZero". 1 (and *attrs null) when memory runs out.
long LayoutPathAttrs_create(const Edr_Style_Context *style, int stroked, LayoutPathAttrs **attrs);
// Frees the dash pattern of stroked attributes, then the record; null is ignored.
void LayoutPathAttrs_destroy(LayoutPathAttrs *attrs);

// A Path object of the path with the attributes: for the item's model object (hidden when its
// "Visibility" is "Hidden" or "Collapse") or, without an item, for none. Its box is the path's extent under
// the attributes. The fill is a gradient fill of the gradient over that box (with the "WenaxPalette" of the
// item's style; never for fill modes 2 to 5, which shade their colour instead), else the image fill (one
// reference taken over, no transform), else the colour. The object takes the path (not owning it: the
// caller sets ownsPath) and, on success only, the attributes and the image fill; on an error they stay the
// caller's and *object is untouched.
long Layout_PathObject_create(Layout_State *state, WenaxContext *ctx, Edr_Layout_StaticObject **object, Wasp_Path *path,
                              const ObjInfo *item, Edr_Layout_ImageFill *imageFill, LayoutPathAttrs *attrs,
                              const Edr_Style_Gradient *gradient, Edr_Style_Color colour);
// Frees the object with its transform, fill, attributes and dash pattern, and its path when it owns it;
// null is ignored.
void Layout_PathObject_destroy(Edr_Layout_StaticObject *object);

// The stroke and fill objects "WenaxPathStyle" asks of the path item (either or both null); an object with
// an empty box is dropped. On an error neither is made.
long Layout_makePathObjects(Layout_State *state, const ObjInfo *item, Edr_Layout_StaticObject **stroke,
                            Edr_Layout_StaticObject **fill);
// Lays the path item out on the current line of the state's inline list: the fill stored first, the stroke
// over it at the same offset. 4099 when it does not fit on the line (put back for the next line while the
// line holds something, at most kLayout_MaxPathRequeues times), with nothing stored.
long Layout_processPath(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, int32_t widthLimit);
// Places one object at the line start and advances the line by its width: as it is when it fits (with
// kLayout_PathFitSlack), scaled down to the room left when the line is empty and its "WenaxHorizontalAlign"
// is "WenaxBoundingBoxAlign", overflowing an empty line when the limit is INT32_MAX; else 4099. 1 when the
// scaling transform cannot be allocated.
long Layout_PathObject_layout(Layout_State *state, Layout_Iter *iter, Edr_Layout_StaticObject *object,
                              const ObjInfo *item, int32_t widthLimit);

// Installs inline paths and the path objects of positioned content into the text hooks.
void Layout_installPaths(void);
