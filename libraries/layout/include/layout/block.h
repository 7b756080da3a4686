// The block dispatch: every block-level object of the flow goes through Layout_processBlockObject, which
// hands it to the layout of its display kind; the paged block handler; HTML blocks that need a flow of their
// own; embedded views and form widgets in lines; and the predicates that classify objects for the flow.
#pragma once

#include <cstdint>

#include "layout/dispatch.h"

struct Edr;
struct Edr_Object;
struct Edr_Style_Context;
struct Layout_State;
struct Layout_Iter;
struct Margin;
struct ObjInfo;

long Layout_processBlockObject(Layout_State **state, const ObjInfo *item, int32_t leftOffset, int32_t rightOffset,
                               Margin *margins, uint32_t edgeMask);
long Layout_processBlockObjectIgnorePosition(Layout_State **state, const ObjInfo *item, Margin *margins);
long Layout_processBlockOriginal(Layout_State **layout, Edr_Style_Context *style, Edr_Object *group, Margin *margins);
long Layout_processComplexBlock(Layout_State **state, const ObjInfo *item, Margin *margins);
// 4099 asks for the view to go to the next line.
long Layout_processInlineView(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, Edr_Object *view);
void Layout_getViewSize(Edr_Object *view, int32_t *width, int32_t *height);
void subdocNotify(Edr *document, int32_t width, int32_t height);
long Layout_processWidget(Layout_State *state, Layout_Iter *iter, const ObjInfo *item);

int Layout_isBlockLevel(const Edr_Style_Context *style, Edr_Object *object);
int Layout_isAbsolutePosition(const Edr_Style_Context *style, Edr_Object *object);
int Layout_isLineBreak(const Edr_Style_Context *style, Edr_Object *object);
int Layout_isStateBreak(const Edr_Style_Context *style, Edr_Object *object);
// A line break as line filling meets it in the flow: not a page or column break group that holds the
// characters that break.
int Layout_isBreakInLine(const Edr_Style_Context *style, Edr_Object *object);
int Layout_isInlinePosition(Edr_Object *object);
int Layout_isSectionGroup(Edr_Object *object, Edr *document);
int Layout_isMasterPageSectionGroup(Edr_Object *object, const Layout_State *state);

// The default width and height of an embedded view: 3.125 by 1.5625 inches.
constexpr int32_t kLayout_DefaultViewWidth = 204800;
constexpr int32_t kLayout_DefaultViewHeight = 102400;
// How often a view may be put back for the next line before it is narrowed instead.
constexpr int32_t kLayout_MaxViewRequeues = 50;
// The result that asks for the next line (a view) or a fall-back (a table).
constexpr long kLayout_DoesNotFit = 4099;
