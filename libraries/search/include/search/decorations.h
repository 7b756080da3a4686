// Highlights drawn as decorations of a page's top display containers (selection, comment and search marks,
// and the focus highlight), moving the focus between objects, and where a model object was laid out: its
// box and page, or a callback on every laid-out item that stands for it.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "layoutstore/displaycallbacks.h"
#include "wasp/types.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_VisualData;
struct Edr_Layout_Page;
struct Edr_Layout_StaticObject;
struct DisplayCont;
struct Wasp_Path;

namespace layout_decoration {
constexpr uint32_t kFocus = 1;    // a focus decoration
constexpr uint32_t kReplace = 2;  // replaces an equal decoration of the same focus-ness
constexpr int32_t kFocusOutlineWidth = 1820;
constexpr int32_t kRemovalMargin = 1820;  // the redrawn area of a removal grows by this on every side
constexpr uint32_t kExcluded = 1u << 21;  // an item never looked up here
constexpr long kNothingToOutline = 4105;
}  // namespace layout_decoration

// Decorates the container with the path: a fill object in the fill colour when fill is set, an outline
// object when the width is at least 1, both moved to the origin. The outline (else the fill) owns the
// path; on failure the path is destroyed. The target's box (and box out) become the owner's box moved by
// the origin; unless the target's page is -1 the change is reported for redrawing and that answer returned.
long Layout_updateDecorations(WenaxContext *ctx, Edr_Display_Update *target, DisplayCont *container, Wasp_Point origin,
                              Wasp_Path *path, BoundingBox *box, int32_t outlineWidth, Edr_Style_Color outlineColour,
                              int fill, Edr_Style_Color fillColour, uint32_t flags);
// Removes the container's decorations without the focus bit (focus 0) or with it (focus 1), and reports
// their joined area, grown a little, for redrawing.
void Layout_removeFocus(DisplayCont *container, int focus);

// Moves the focus to the object (none: only removes the old focus), outlining its laid-out items (only
// those connected to the owner item's, when given) on the page that shows them; the focus bounds go to the
// visual data. 4105 when the object has nothing to outline.
long Layout_Focus_addHighlight(WenaxContext *ctx, Edr *document, Edr_VisualData *visual, Edr_Object *object,
                               Edr_Layout_StaticObject *owner, int active);
// 0 with the bounds in box when the object has something to highlight, 4105 otherwise; nothing changes.
long Layout_Focus_checkFocusable(WenaxContext *ctx, Edr *document, Edr_VisualData *visual, Edr_Object *object,
                                 Edr_Layout_StaticObject *owner, BoundingBox *box);
// Recolours every focus decoration in the active colours (strength nonzero) or the focus colours.
void Layout_FocusBox_setStrength(Edr_VisualData *visual, int32_t strength);
// Joins the page-coordinate boxes of the containers' focus decorations into box (an invalid box is
// replaced by the first).
void Layout_FocusBox_getBBox(DisplayCont *containers, BoundingBox *box);

// The union box of the laid-out items of the object and its descendants over the page list, and the page
// position of the first of them (-1 when none).
long Layout_getBoundsBox(Edr_Layout_Page *pages, Edr_Object *object, BoundingBox *box, int32_t *pageIndex);
// The box of the view container that shows the object and the position of its page; -1 and the invalid
// box when none does.
long Layout_getBoundsBoxView(Edr_Layout_Page *pages, Edr_Object *object, BoundingBox *box, int32_t *pageIndex);
// Where the object's first laid-out item is, in 1/96 inch from the page's top-left corner, and the page's
// position; every output 0 when it is laid out nowhere.
long Edr_Obj_getLayoutPosition(Edr *document, Edr_Object *object, int32_t *x, int32_t *y, int32_t *width,
                               int32_t *height, int32_t *pageIndex);
// Asks for the redraw of where the object is shown (its page's thumbnail too, with the flag), instead of a
// new layout: the model's service for a picture that finished decoding.
long Layout_queueObjectUpdate(WenaxContext *ctx, Edr *document, Edr_Object *object, void *unused, int refresh,
                              int thumbnail, int32_t option);

// A laid-out item standing for the object, with the walk's origin; setting bit 0 of stop ends the walk.
typedef long (*Layout_VisualRepresentationFn)(Edr_Layout_StaticObject *item, int32_t originX, int32_t originY,
                                              void *user, Edr_Object *object, uint32_t *stop);
// Calls the callback for the laid-out items of one container (or of every top container of a page) that
// stand for the object and are not excluded; found is 1 when there was one; without all the walk stops
// after the first.
long Edr_Layout_applyToContainerVisualRepresentation(Edr_Layout_Page *page, DisplayCont *container,
                                                     Edr_Object *object, Layout_VisualRepresentationFn callback,
                                                     void *user, int *found, int all);
long Edr_Layout_applyToPageVisualRepresentation(Edr_Layout_Page *page, Edr_Object *object,
                                                Layout_VisualRepresentationFn callback, void *user, int *found,
                                                int all);

// The state of a walk over a model subtree's laid-out items: the pages from the first given, and the
// callback each item is handed to. Stop bit 0 set by the callback ends the page walk and skips the object's
// children, bit 1 ends the whole walk.
typedef long (*Layout_FindChildrenFn)(void *user, Edr_Layout_StaticObject *item, Edr *document,
                                      DisplayCont *container, int32_t originX, int32_t originY, uint32_t *stop);
struct Layout_FindChildrenWalk {
  Edr_Layout_Page *pages;
  Layout_FindChildrenFn callback;
  void *user;
};
// For Edr_traverse: hands every laid-out item of the object, on every page of the walk, to its callback.
long Layout_findChildrenCallback(Edr *document, Edr_Object *object, int *stop, int *skip, void *walk);

// Installs the model's layout service that asks for the redraw of an object.
void Layout_installObjectUpdates(void);
