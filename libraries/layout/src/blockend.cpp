/*
 * Finishes a laid-out block: decides which borders neighbouring paragraphs share, adds the border
 * object behind the content, and crops the block to its box or turns it into a scrolling marquee.
 * The routines work on the Layout_State they are given, chiefly its display list, extent box and
 * container chain, and Layout_clipBlock relies on Layout_boxForCntr for the boxes around a
 * marquee. Coordinates grow upwards, so a block's top is y1 and its height is taken off to get y0.
 * Sums are done in 64 bits and saturated, so extreme sizes stick at the int32_t limits instead of
 * wrapping.
 */
#include <climits>
#include <cstdint>

#include "display/clip.h"
#include "layout/animation.h"
#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/box.h"
#include "layout/errors.h"
#include "layout/floats.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/placeblock.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/saturate.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

Layout_Hooks &hooks() { return *Layout_getHooks(); }
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

}  // namespace

// Peeks at the object after the current one, without advancing the iterator, and sets *same when
// both have the same stroke and width for one border side. The end of the content, a missing style
// and a mismatch all return 0 with *same at 0, so a non-zero return means only that the peek
// failed.
long checkBorderStyleContinuity(Edr_Style_Context **style, Layout_Iter *iter, int32_t styleProperty,
                                int32_t widthProperty, int *same) {
  *same = 0;
  ObjInfo next{};
  if (long err = Layout_Iter_peekNextObj(iter, &next); err != 0) return err;
  if (next.object == nullptr || next.style == nullptr) return 0;
  int32_t mine = Layout_Style_getStroke(*style, styleProperty);
  // A stroke of 0 never counts as shared, even when both styles have it.
  if (mine == 0 || mine != Layout_Style_getStroke(next.style, styleProperty)) return 0;
  int32_t a = 0, b = 0;
  int ha = Layout_Style_getLength(*style, widthProperty, &a);
  int hb = Layout_Style_getLength(next.style, widthProperty, &b);
  *same = ha == hb && a == b;
  return 0;
}

// Works on one paragraph at a time and must be called in document order, because *topCarried
// brings in the previous paragraph's result. Bit 1 of bunchedFlags means the top border matched
// the one before, bit 2 that the bottom border matches the one after. For three identical
// paragraphs, starting with no carry, the flags come out as 2, 3 and 1.
void omitBordersOfBunchedParagraphs(Layout_State *state, Edr_Style_Context **next, Layout_Iter *iter, int *topCarried,
                                    int *bottomCarried) {
  int32_t type = state->document != nullptr ? Edr_Internal_docType(state->document) : 0;
  if (type != edr_doctype::kMsWord && type != edr_doctype::kWordml) return;
  // Paragraphs of a table cell keep their own borders.
  if (valueOf(*next, P::Edr_Style_PropertyType_Display) == V::Edr_Style_PropertyValue_TableCell ||
      state->current.display == V::Edr_Style_PropertyValue_TableCell ||
      (state->tableInProgress != nullptr && *state->tableInProgress)) {
    *topCarried = 0;
    *bottomCarried = 0;
    // Clearing both carries keeps a match found before the cell from reaching the paragraph after
    // it. bunchedFlags keeps its earlier value on this path.
    return;
  }
  state->bunchedFlags = 0;
  int same = 0;
  checkBorderStyleContinuity(next, iter, P::Edr_Style_PropertyType_BorderTopStyle,
                             P::Edr_Style_PropertyType_BorderTopWidth, &same);
  // The carried value has to be read before it is overwritten with this paragraph's own match
  // against the next one.
  if (*topCarried) state->bunchedFlags |= 1;
  *topCarried = same;
  same = 0;
  checkBorderStyleContinuity(next, iter, P::Edr_Style_PropertyType_BorderBottomStyle,
                             P::Edr_Style_PropertyType_BorderBottomWidth, &same);
  *bottomCarried = same;
  if (same) state->bunchedFlags |= 2;
}

// Returns 0 without adding anything when the border is switched off, the object is not a group or
// is an annotation, or there is no hook or list to work with. Callers therefore cannot tell from
// the result whether a border was drawn.
long Layout_addBorder(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, const BoundingBox *borderBox,
                      const Layout_Edges *borders, const Layout_Edges *padding) {
  if (valueOf(style, P::Edr_Style_PropertyType_BorderVisible) == V::Edr_Style_PropertyValue_Off) return 0;
  if (group == nullptr || state->document == nullptr || !Edr_Obj_isGroup(state->document, group)) return 0;
  if (hooks().isAnnotation != nullptr && hooks().isAnnotation(state->document, group)) return 0;
  if (hooks().makeBlockBorderObject == nullptr || state->list == nullptr) return 0;
  // As a signed value this is -2147483647, one above the minimum, which puts the border beneath
  // content at order 3.
  Edr_Layout_List_setZorder(state->list, static_cast<int32_t>(0x80000001));
  Edr_Layout_StaticObject *object = nullptr;
  long err = hooks().makeBlockBorderObject(state, state->list, group, style, borderBox, borders, padding, &object);
  if (err == 0 && object != nullptr) {
    Edr_Layout_List_addToBeginning(state->list, object);
    // The object's box is relative to its offset, so the offset is added before the extent grows
    // to include the border.
    BoundingBox box = {pal::saturate32(int64_t{object->box.x0} + object->offsetX),
                       pal::saturate32(int64_t{object->box.y0} + object->offsetY),
                       pal::saturate32(int64_t{object->box.x1} + object->offsetX),
                       pal::saturate32(int64_t{object->box.y1} + object->offsetY)};
    Layout_Box_join(&state->extentBox, &box);
  }
  // Reached on failure too, so later additions to the list do not inherit the border's order.
  Edr_Layout_List_setZorder(state->list, 3);
  return err;
}

// Makes an unfilled-width box with zero-width borders. With a container it goes on top at the end
// of the list and shows that container; without one it goes to the very back, behind the content.
// A null position places it inline and uses up space on the current line.
long Layout_boxForCntr(Layout_State *state, Edr_Layout_List *list, Edr_Object *group, Edr_Style_Context *style,
                       int32_t width, int32_t height, const Wasp_Point *position, DisplayCont *container) {
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Box, group, style, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  o->flags |= 0x80;
  // The origin is the top left corner and the box hangs below it: a height of 120 gives y from
  // -120 to 0.
  o->box = {0, pal::saturate32(-int64_t{height}), width, 0};
  if (position != nullptr) {
    o->offsetX = position->x;
    o->offsetY = position->y;
  } else {
    int32_t start = state->current.lineStartX, end = state->current.lineEndX;
    Layout_Utils_placeInlineObject(
        o, valueOf(style, P::Edr_Style_PropertyType_Direction) == V::Edr_Style_PropertyValue_Rtl, &start, &end, 0, 0);
    state->current.lineStartX = start;
    state->current.lineEndX = end;
    o->offsetY = 0;
  }
  Layout_BorderSide none{};
  none.width = 0;
  o->u.box.left = o->u.box.top = o->u.box.bottom = o->u.box.right = none;
  o->u.box.fill.kind = 1;
  o->u.box.fill.value.colour = {};
  o->u.box.subContainer = container;
  if (container != nullptr) {
    Edr_Layout_List_setZorder(list, 3);
    Edr_Layout_List_addToEnd(list, o);
  } else {
    Edr_Layout_List_setZorder(list, static_cast<int32_t>(0x80000001));
    Edr_Layout_List_addToBeginning(list, o);
    Edr_Layout_List_setZorder(list, 3);
  }
  return 0;
}

// Fixes the block's final size in *box, then clips what the list holds to that box plus padding. A
// negative width or height leaves that dimension of *box alone. The box is updated even when the
// list is empty, so callers get the size either way.
long Layout_clipBlock(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, BoundingBox *box, int32_t width,
                      int32_t height) {
  const bool marquee = (state->blockFlags & layout_block::kMarquee) != 0;
  state->minExtent = 0;
  state->maxExtent = 0;
  int32_t viewport = pal::saturate32(int64_t{state->pageBox.x1} - state->pageBox.x0);
  if (marquee) {
    int32_t w = 0;
    // A marquee ignores the width passed in: it takes the style's own width, or the full page
    // width if there is none.
    width = Layout_Style_getWidth(style, &w, 1, viewport) ? w : viewport;
  } else if (width > viewport && viewport > 0) {
    width = viewport;
  }
  if (width >= 0) box->x1 = pal::saturate32(int64_t{box->x0} + width);
  if (height >= 0) box->y0 = pal::saturate32(int64_t{box->y1} - height);
  if (state->list == nullptr || !Edr_Layout_List_hasContent(state->list)) return 0;
  const Layout_Edges &p = state->current.padding;
  BoundingBox clip = {pal::saturate32(int64_t{box->x0} - p.left), pal::saturate32(int64_t{box->y0} - p.bottom),
                      pal::saturate32(int64_t{box->x1} + p.right), pal::saturate32(int64_t{box->y1} + p.top)};
  if (!marquee) return Edr_Layout_List_cropToBox(state->list, &clip, 0, 0, nullptr);
  DisplayCont_Header header{};
  header.document = state->document;
  header.section = state->pageDesc != nullptr ? state->pageDesc->section : 0;
  header.page = state->pageDesc != nullptr ? state->pageDesc->page : 0;
  header.box = clip;
  DisplayCont *container = nullptr;
  if (long err = Layout_Container_create(&container, &header, nullptr); err != 0) return err;
  // A chain's first container is the page's, shared by every state laid out on the page (a table cell's
  // among them): linked behind it, the marquee stays with the page whichever state made it. A state holding
  // no chain yet starts one with it.
  if (state->rootContainer != nullptr) {
    // Inserted second, so a chain A, B becomes A, new, B. Linking comes before the steps that can
    // fail, so on an error return the container is still reachable from the chain.
    container->next = state->rootContainer->next;
    state->rootContainer->next = container;
  } else {
    state->rootContainer = container;
  }
  if (state->pageDesc != nullptr) state->pageDesc->marquee = 1;
  // This background box has to be in the list before the aggregation below, so that it is there
  // with the content when the container is filled.
  if (long err = Layout_boxForCntr(state, state->list, group, style, pal::saturate32(int64_t{box->x1} - box->x0),
                                   pal::saturate32(int64_t{box->y1} - box->y0), nullptr, nullptr);
      err != 0)
    return err;
  if (Edr_Layout_List_aggregateZordered(state->list, container) == nullptr) return layout_err::kNoMemory;
  if (long err = Layout_Marquee_create(container, Layout_Style_getMarquee(style)); err != 0) return err;
  if (hooks().marqueeInitialise != nullptr)
    if (long err = hooks().marqueeInitialise(state, container, pal::saturate32(int64_t{box->x1} - box->x0),
                                             pal::saturate32(int64_t{box->y1} - box->y0));
        err != 0)
      return err;
  // The box that shows the container is placed by its top left corner, hence y1, and covers the
  // padded clip area. It is added only after the aggregation, which keeps it out of the container
  // it refers to.
  Wasp_Point at = {clip.x0, clip.y1};
  if (long err = Layout_boxForCntr(state, state->list, group, style, pal::saturate32(int64_t{clip.x1} - clip.x0),
                                   pal::saturate32(int64_t{clip.y1} - clip.y0), &at, container);
      err != 0)
    return err;
  // Without memory for the clip the container simply stays unclipped: the marquee still scrolls, only over
  // its edges.
  Edr_Layout_Clip_addBox(&container->clipList, &container->box);
  return 0;
}

// Fills two entries of the shared hook table, through which block placement and float handling are
// reached; the other hooks are left untouched.
void Layout_installBlockPlacement(void) {
  hooks().placeBlock = Layout_placeBlock;
  hooks().floatObjects = floatObjects;
}
