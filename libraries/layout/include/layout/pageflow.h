// The page flow: the state of each page, the move to the next page when one is full, and the finishing of a
// page, whose display lists become a chain of display containers handed to the page store; and the
// container helpers layout uses on the way.
#pragma once

#include <cstdint>

#include "layout/state.h"
#include "layoutstore/container.h"
#include "layoutstore/displaycallbacks.h"
#include "layoutstore/pagestore.h"

// Kinds of page state made by createPageChild.
constexpr int kLayout_PageNormal = 0;
constexpr int kLayout_PageWithFootnotes = 1;
constexpr int kLayout_PageFootnoteArea = 2;

// The pass stopped after the requested page: not an error for the walk.
constexpr long kLayout_StoppedAfterRequest = 4114;

long Layout_Page_initFirstState(Layout_State *first, Layout_State **page, const Layout_PageDesc *desc,
                                int samePageFootnotes);
long Layout_Page_neverBreak(Layout_State **state, int32_t breakKind, int *created, Margin *margins);
long createPageChild(Layout_State *parent, Layout_State **page, const Layout_PageDesc *desc, int type);
long nextPage(Layout_State **state, int32_t breakKind, int *created, Margin *margins);
long finishPage(Layout_State *page, long status);
void cleanupState(Layout_State *page);
// Gives a page's footnote area a packer from the body bottom to the body top, twinned with the body's.
long Layout_Page_setUpFootnoteArea(Layout_State *body);

// Hands a page to the page store (none removes the page) and tells the host.
long Layout_Display_update(const Edr_Display_Update *update, int32_t flowMode, DisplayCont *root, long status,
                           int marquee, int blink, Edr_Layout_AnimationCommands *animations, int placeholder,
                           const Layout_StartPosition *start, int32_t pageNumberBase, int32_t footnoteNumber,
                           int32_t endnoteNumber);
long Layout_Display_queueUpdate(const Edr_Display_Update *update, int thumbnail, int32_t value);
long Layout_Display_queueFullUpdate(const Edr_Display_Update *update, int thumbnail, int32_t value);

// Moves the sub-containers of the root's Box objects to the chain's end, in the order of their boxes.
void Layout_Container_sort(DisplayCont *root);
// 1 when a static object of a plain container of the chain (searched into groups) stands for the object or
// a group containing it.
int Layout_Container_hasObject(DisplayCont *chain, Edr_Object *object);
// The container's box shrunk to its content (which also replaces the box unless empty or equal).
BoundingBox Layout_Container_shrinkAroundChildren(DisplayCont *container, BoundingBox *box);
