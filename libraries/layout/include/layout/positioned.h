// Absolutely positioned content: the walk that places paths, texts, images, bitmaps and compact paths at an
// origin plus the latest positioned-origin offset, with transforms, clips, soft masks and group alpha, and
// the text boxes such content holds (small flows of their own), and the marker beside the first text of a
// focusable group that has an access key.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr_Layout_List;
struct Edr_Object;
struct Edr_Style_Context;
struct Layout_Iter;
struct Layout_State;
struct ObjInfo;

// The size of an unset text-box width or height: about 10,923 inches, unbounded.
constexpr int32_t kLayout_TextBoxUnbounded = 0x2AAAAAAA;

// Walks the iterator to its end (or its stop) and places every item at (x + offset x, -(y + offset y)); y is
// a downward distance from the page top. With imagePlacement 1 images hang from their position; with
// transformOrigins set an item's transform also maps the offsets it sets. Objects go to the state's display
// list (a private one folded in by z-order when the style has a Zindex) on layer 3, and join the state's
// extent box. 0, 1 when memory runs out, or the first error, after which the walk's objects are gone.
long Layout_handlePositionedOrigins(Layout_State **layout, Layout_Iter *iter, Edr_Style_Context *style, int32_t x,
                                    int32_t y, int imagePlacement, int transformOrigins);

// Lays a block item out as a text box whose left edge is x and top y (y up): a flow of its own that never
// breaks across pages, aligned vertically in its Height, cropped when its overflow is hidden and turned by
// its transform; the result joins the state's display list on layer 3. A y of INT32_MIN or an empty width
// lays out nothing.
long Layout_processTextBox(Layout_State **layout, const ObjInfo *item, int32_t x, int32_t y);

// The markers of positioned content as pushes and pops of the state's display list. A clip pushes the style
// object's path at the position under the transform (or pops for Pop) and gives the clip's box on the page.
long Layout_processClip(Layout_State *state, Edr_Object *styleObject, const Wasp_Transform *transform,
                        Wasp_Point position, BoundingBox *box);
long Layout_processSoftMask(Layout_State *state, Edr_Object *styleObject);
long Layout_processGroupAlpha(Layout_State *state, Edr_Object *styleObject);

// The side of the access-key hint's square, about 0.076 inch.
constexpr int32_t kLayout_AccessKeyHintSize = 5000;

// When the item's "WapAccessKey" is a string or a number and its object is the first visible leaf of its
// focusable group, stores a small translucent blue square hanging from the top-left corner of the object
// just laid out (its origin and box) into the list. 0, or 1 when memory runs out.
long Layout_addAccessKeyHint(Layout_State *state, const ObjInfo *item, Edr_Layout_List *list, Wasp_Point origin,
                             const BoundingBox *box);

// Installs the access-key hints into the text hooks.
void Layout_installAccessKeyHints(void);
