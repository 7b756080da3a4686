// Border and background objects: the one Box object that carries a laid-out box's four border lines and its
// fill, with the box's background picture laid into the display list and the page's background handed to
// the page, for blocks, list labels, pages and inline boxes.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr_Layout_List;
struct Edr_Layout_StaticObject;
struct Edr_Object;
struct Edr_Style_Context;
struct Layout_Edges;
struct Layout_State;

// Bit 10 of a static object's flags, cleared on a Box that is made again.
constexpr uint32_t kLayout_BorderReusedFlag = 1u << 10;

// Makes the Box around the content box (16.16 inches, y up) grown by the border widths and padding: its
// offset is the content box's lower left corner, its border lines are the style's with the given widths,
// and its fill the style's over the padding box. A Box passed in *box is made again instead of a new one.
// On success *box is the Box, or null when nothing needs drawing (kept are Boxes that draw, or that stand
// for a named object, an object of explicit size that is no picture, or, with hyperlinkKeeps, a hyperlink);
// *extent is the Box's extent, invalid without one. A background picture of "WenaxFillId" goes into the
// list for the model object; unless plainBackground is set, the first box of a page whose
// "WenaxBackgroundOrigin" is "Page" gives its style to the page and draws no fill of its own. drawnAnyway
// keeps the Box whatever it draws; plainBackground paints a clear background white; forcedTransparent
// draws no fill. The Box is not stored: the caller places it.
long Layout_Utils_makeBorderObject(Layout_State *state, Edr_Layout_List *list, Edr_Object *object,
                                   Edr_Layout_StaticObject **box, BoundingBox *extent, Edr_Style_Context *style,
                                   const BoundingBox *content, const Layout_Edges *borders, const Layout_Edges *padding,
                                   int drawnAnyway, int plainBackground, int hyperlinkKeeps, int forcedTransparent);

// Installs the border objects of blocks, labels, pages and inline boxes into the layout hooks.
void Layout_installBorders(void);
