// Inline objects: the dispatch of one inline item of a line to the layout of its kind, the text of an
// item with its run attributes and width, rotated text of table cells and inline-scale groups.
#include "layout/inline.h"

#include <climits>
#include <cstdint>
#include <initializer_list>

#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/block.h"
#include "layout/context.h"
#include "layout/errors.h"
#include "layout/floats.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/packer.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/text.h"
#include "layout/textattrs.h"
#include "layout/texthooks.h"
#include "layout/utils.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/saturate.h"
#include "wasp/transform.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// A missing style reads as 0, so a comparison with a named property value fails and the switch on
// Display falls to its default.
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

// Without a document the type is 0, which later code compares with kHtml to decide how paths and
// images are handled.
int32_t docTypeOf(const Layout_State *s) { return s->document != nullptr ? Edr_Internal_docType(s->document) : 0; }

Layout_TextHooks &textHooks() { return *Layout_getTextHooks(); }

bool isRtlBlock(const Layout_State *s) { return s->current.direction == V::Edr_Style_PropertyValue_Rtl; }

// The group's margin, border and padding open it on the line: from the left, or in a right-to-left block
// from the right.
void openInlineGroup(Layout_State *s, const ObjInfo *item) {
  // The edges are resolved against containingWidth, and just one side moves. With a left margin of
  // 100, border of 10 and padding of 40, lineStartX goes from 500 to 650 while lineEndX stays. In
  // a right-to-left block the right edges are taken off lineEndX instead.
  Layout_Edges m{}, b{}, p{};
  Layout_Style_getMargins(item->style, &m, &b, &p, s->containingWidth);
  if (isRtlBlock(s))
    s->current.lineEndX = pal::saturate32(int64_t{s->current.lineEndX} - m.right - b.right - p.right);
  else
    s->current.lineStartX = pal::saturate32(int64_t{s->current.lineStartX} + m.left + b.left + p.left);
}

long processImageItem(Layout_State *s, Layout_Iter *iter, const ObjInfo *item, bool bitmap,
                      Edr_Layout_StaticObject **placed, int32_t *width) {
  // With no hook installed the result is 0 and placed and width are left untouched, so callers set
  // them to null and 0 beforehand. The sixth argument of the hook tells whether the flow is
  // panorel.
  Layout_TextHooks &h = textHooks();
  auto fn = bitmap ? h.processBitmap : h.processImage;
  if (fn == nullptr) return 0;
  return fn(s, iter, item, INT32_MAX, s->flowMode == kLayout_FlowPanorel, 1, placed, width);
}

// The comment marks of a Style item are registered with the shared state and laid out like text.
long processStyleItem(Layout_State *s, Layout_LineTabs *tabs, Layout_Iter *iter, int32_t lineStart, ObjInfo *item,
                      int32_t contentWidth, int *atLineStart, int *skipLeadingTabs, uint16_t whiteSpace) {
  // Nothing is placed unless the item holds one of the three comment properties and the document
  // reports a tracked-revisions state. These cases return 0, so the line simply goes on.
  const Edr_Style_Property *p = Edr_getStyleData(item->object);
  if (p == nullptr) return 0;
  if (p->id != P::Edr_Style_PropertyType_WenaxCommentRangeStart &&
      p->id != P::Edr_Style_PropertyType_WenaxCommentRangeEnd &&
      p->id != P::Edr_Style_PropertyType_WenaxCommentReference)
    return 0;
  if (s->document == nullptr || !Edr_getTrackedRevisionsState(s->document)) return 0;
  // The comment is registered before its text is laid out, and a failed registration ends the item
  // with nothing placed.
  if (long err = Layout_StateShared_addCommentElement(s->shared, s->document, p->data.number, p->id, item->object);
      err != 0)
    return err;
  return processInlineText(s, tabs, iter, lineStart, item, contentWidth, atLineStart, skipLeadingTabs, whiteSpace);
}

// The line box and alignment of a line of rotated cell text.
void setUpRotatedLine(Layout_State *s, int32_t contentWidth) {
  // Fills lineBox and the two line alignments from the box size, the cell's alignments and sign.
  // processInlineText calls it before laying out rotated text, because vertical mode takes its
  // line limits from lineBox.
  Layout_RotatedText &r = s->rotated;
  r.pending = 1;
  r.originOffset = 0;
  const int32_t W = r.boxWidth, H = r.boxHeight, sign = r.sign;
  // General outside vertical mode and values not listed leave lineAlign as it was before the call.
  // With a nonzero sign this result is an intermediate one: it selects lineVerticalAlign further
  // down and is then replaced.
  switch (r.cellAlign) {
    case V::Edr_Style_PropertyValue_Filled:
    case V::Edr_Style_PropertyValue_Left:
    case V::Edr_Style_PropertyValue_Right:
    case V::Edr_Style_PropertyValue_Center:
    case V::Edr_Style_PropertyValue_Justify:
      r.lineAlign = 0;
      break;
    case V::Edr_Style_PropertyValue_Selection:
      r.lineAlign = V::Edr_Style_PropertyValue_Center;
      break;
    case V::Edr_Style_PropertyValue_General:
      if (r.vertical) r.lineAlign = V::Edr_Style_PropertyValue_Center;
      break;
    default:
      break;
  }
  // This choice lasts only when sign is 0, since the other branch below sets lineVerticalAlign in
  // each of its cases.
  switch (r.cellVerticalAlign) {
    case V::Edr_Style_PropertyValue_Bottom:
    case V::Edr_Style_PropertyValue_Center:
    case V::Edr_Style_PropertyValue_Justify:
    case V::Edr_Style_PropertyValue_Top:
      r.lineVerticalAlign = 0;
      break;
    default:
      r.lineVerticalAlign = V::Edr_Style_PropertyValue_Bottom;
      break;
  }
  // The y range runs from -W up to 0, so its height is the box width: W 500 and contentWidth 2000
  // give (0, -500, 2000, 0). Vertical mode later reads this height as its line width.
  if (sign == 0) {
    r.lineBox = {0, pal::saturate32(-int64_t{W}), contentWidth, 0};
  } else {
    // The smallest line start met so far is the zero of the box's x axis, so x0 cannot be
    // negative. With a smallest position of 100, a start of 300, H 50, W 400 and contentWidth
    // 1000, the box is (200, -1400, 250, -400).
    const int32_t x = s->current.lineStartX;
    if (!r.smallestKnown || x < r.smallestPosition) {
      r.smallestPosition = x;
      r.smallestKnown = 1;
    }
    int32_t x0 = pal::saturate32(int64_t{x} - r.smallestPosition);
    r.lineBox = {x0, pal::saturate32(-int64_t{W} - contentWidth), pal::saturate32(int64_t{x0} + H),
                 pal::saturate32(-int64_t{W})};
    // Rotation swaps the axes, so the horizontal alignment turns into the vertical one here. This
    // must come before the next chain, which overwrites lineAlign. Zero was handled above, so sign
    // >= 0 means a positive sign here.
    if (r.lineAlign == V::Edr_Style_PropertyValue_Center)
      r.lineVerticalAlign = V::Edr_Style_PropertyValue_Center;
    else if (r.lineAlign == V::Edr_Style_PropertyValue_Right)
      r.lineVerticalAlign = sign >= 0 ? V::Edr_Style_PropertyValue_Top : V::Edr_Style_PropertyValue_Bottom;
    else
      r.lineVerticalAlign = sign >= 0 ? V::Edr_Style_PropertyValue_Bottom : V::Edr_Style_PropertyValue_Top;
    // The cell's vertical alignment gives the alignment along the line, mirrored by sign: Top
    // becomes Left for a positive sign and Right for a negative one. Values other than the centred
    // and top ones are treated as bottom.
    uint16_t v = r.cellVerticalAlign;
    if (v == V::Edr_Style_PropertyValue_Center || v == V::Edr_Style_PropertyValue_Middle)
      r.lineAlign = V::Edr_Style_PropertyValue_Center;
    else if (v == V::Edr_Style_PropertyValue_Top || v == V::Edr_Style_PropertyValue_Baseline)
      r.lineAlign = sign >= 0 ? V::Edr_Style_PropertyValue_Left : V::Edr_Style_PropertyValue_Right;
    else
      r.lineAlign = sign >= 0 ? V::Edr_Style_PropertyValue_Right : V::Edr_Style_PropertyValue_Left;
  }
}

}  // namespace

// Picks the width the text may use, lets Layout_processText place what fits and, if some is left
// over, puts the rest back on the iterator. A line-full or tab-waits result is passed on after the
// requeue, so the caller can tell that the line ended inside this item.
long processInlineText(Layout_State *state, Layout_LineTabs *tabs, Layout_Iter *iter, int32_t lineStart, ObjInfo *item,
                       int32_t contentWidth, int *atLineStart, int *skipLeadingTabs, uint16_t whiteSpace) {
  Layout_State *s = state;
  Layout_TextAttrs attrs{};
  // The direction bit is set or cleared from the item's own flag, whatever the style's attributes
  // said.
  if (long err = Layout_getTextAttrs(s, item->style, &attrs); err != 0) return err;
  if (item->flags & layout_item::kRightToLeft)
    attrs.textFlags |= layout_text::kRightToLeft;
  else
    attrs.textFlags &= ~layout_text::kRightToLeft;

  // The packer's width is the starting limit, and a positive, narrower contentWidth replaces it
  // and moves the line end too. For a packer width of 5000, contentWidth 3000 and lineStart 200,
  // width becomes 3000 and lineEndX 3200. A contentWidth of 0 or less leaves the packer's width in
  // force.
  int32_t width = contentWidth;
  if (s->packer != nullptr)
    width = (s->blockFlags & layout_block::kNestedWord) ? Packer_topMaxWidth(s->packer) : Packer_maxWidth(s->packer);
  if (contentWidth > 0 && contentWidth < width) {
    width = contentWidth;
    s->current.lineEndX = pal::saturate32(int64_t{lineStart} + contentWidth);
  }
  // The width shrinks to the room left between the line ends only while a clearance is pending and
  // the line has no content yet. A column break is exempt and keeps the full width.
  const int32_t rest = pal::saturate32(int64_t{s->current.lineEndX} - s->current.lineStartX);
  const bool lineEmpty = s->inlineList == nullptr || !Edr_Layout_List_hasContent(s->inlineList);
  if (rest < width && s->current.pendingClearance != 0 && lineEmpty &&
      valueOf(item->style, P::Edr_Style_PropertyType_WenaxBreak) != V::Edr_Style_PropertyValue_BreakColumn)
    width = rest;
  if (whiteSpace == V::Edr_Style_PropertyValue_Wrap || whiteSpace == V::Edr_Style_PropertyValue_Pre)
    attrs.textFlags &= ~layout_text::kCollapseSpace;

  int more = 0;
  long result = 0;
  // In rotated mode the tabs are not passed on, and the line limits come from the rotated state
  // instead of the packer.
  Layout_RotatedText &r = s->rotated;
  if (r.mode == 0) {
    result = Layout_processText(s, &attrs, tabs, item, width, atLineStart, skipLeadingTabs, whiteSpace, &more);
  } else {
    setUpRotatedLine(s, contentWidth);
    if (r.vertical) {
      // Vertical text runs along the box's y axis from y1 towards the smaller y0, so lineStartX
      // ends up above lineEndX. For a box with y from -500 to 0 the line starts at 0, ends at -500
      // and is 500 wide.
      s->current.lineStartX = r.lineBox.y1;
      s->current.lineEndX = r.lineBox.y0;
      r.originOffset = r.lineBox.x0;
      width = pal::saturate32(int64_t{r.lineBox.y1} - r.lineBox.y0);
      item->flags |= layout_item::kVerticalText;
    } else {
      // Items already laid out in this run use up part of the box: with a start of 100, a boxWidth
      // of 900 and a runningOffset of 300 the line ends at 700.
      s->current.lineEndX = pal::saturate32(int64_t{s->current.lineStartX} + r.boxWidth - r.runningOffset);
    }
    // Read after vertical mode has replaced lineStartX, otherwise the advance would be measured
    // from the old coordinates.
    const int32_t before = s->current.lineStartX;
    result = Layout_processText(s, &attrs, nullptr, item, width, atLineStart, skipLeadingTabs, whiteSpace, &more);
    if (!more) {
      // Vertical text moves towards smaller values, so the difference is taken the other way round
      // to give a positive advance. A zero or backward move adds nothing.
      int64_t advance = r.vertical ? int64_t{before} - s->current.lineStartX : int64_t{s->current.lineStartX} - before;
      if (advance > 0) r.runningOffset = pal::saturate32(int64_t{r.runningOffset} + advance);
    } else {
      // Text left over ends the run, so the next item starts with the full box width again.
      r.runningOffset = 0;
      if (result != 0) {
        // The rest of the item does not fit the cell: it is dropped.
        more = 0;
        result = 0;
      }
    }
  }

  if (more) {
    // A result other than line-full or tab-waits is a real error and is returned before the item
    // is queued again.
    if (result != 0 && result != kLayout_TextLineFull && result != kLayout_TextTabWaits) return result;
    // Spaces are skipped before the requeue, so that the rest goes back to the iterator without
    // the spaces at the break.
    if (whiteSpace == V::Edr_Style_PropertyValue_Wrap && result != 0)
      if (long err = Layout_skipSpaces(s, nullptr, item); err != 0) return err;
    if (item->object != nullptr && iter != nullptr) {
      if (long err = Layout_Iter_requeueFrom(iter, item); err != 0) return err;
    }
    return result;
  }
  // The footnote reference is stored only when the item is finished. An item split over two lines
  // passes here once, with its last part, so its id is not stored once per line.
  if (result == 0 &&
      valueOf(item->style, P::Edr_Style_PropertyType_Display) == V::Edr_Style_PropertyValue_WenaxFootnoteReference &&
      textHooks().footnoteRefStore != nullptr) {
    int32_t id = 0;
    if (Layout_Style_getNumber(item->style, P::Edr_Style_PropertyType_WenaxFootnoteReferenceId, &id))
      if (long err = textHooks().footnoteRefStore(s, id); err != 0) return err;
  }
  return result;
}

// Routes the item by object type and, for Group objects, by Display. Object types and Display
// values without a case place nothing and return 0. Missing hooks for paths, images and compact
// tables have the same effect.
long Layout_processInlineObject(Layout_State *state, Layout_LineTabs *tabs, Layout_Iter *iter, int32_t lineStart,
                                ObjInfo *item, int32_t contentWidth, int *atLineStart, int *skipLeadingTabs,
                                uint16_t whiteSpace) {
  if (state == nullptr || item == nullptr || item->object == nullptr) return layout_err::kBadArgument;
  Layout_State *s = state;
  // The line ends are kept to find out afterwards whether the item took room. atLineStart is read
  // here without a check, so it must point to a valid value.
  const int32_t startBefore = s->current.lineStartX, endBefore = s->current.lineEndX;
  const int wasAtLineStart = *atLineStart;
  const int32_t type = docTypeOf(s);
  long err = 0;
  bool text = false;
  switch (Edr_getObjectType(item->object)) {
    case Edr_ObjectType_Group:
      switch (valueOf(item->style, P::Edr_Style_PropertyType_Display)) {
        case V::Edr_Style_PropertyValue_WenaxInlineScale:
        case V::Edr_Style_PropertyValue_WenaxInlineExpand:
          err = Layout_processInlineScale(s, iter, item);
          break;
        case V::Edr_Style_PropertyValue_WenaxGUI:
          err = Layout_processWidget(s, iter, item);
          break;
        case V::Edr_Style_PropertyValue_Inline:
          openInlineGroup(s, item);
          break;
        default:
          break;
      }
      break;
    case Edr_ObjectType_Path:
      // Paths in HTML documents are not placed by this case.
      if (type != edr_doctype::kHtml && textHooks().processPath != nullptr)
        err = textHooks().processPath(s, iter, item, INT32_MAX);
      break;
    case Edr_ObjectType_Text:
      text = true;
      err = processInlineText(s, tabs, iter, lineStart, item, contentWidth, atLineStart, skipLeadingTabs, whiteSpace);
      break;
    case Edr_ObjectType_View:
      err = Layout_processInlineView(s, iter, item, item->object);
      break;
    case Edr_ObjectType_Style:
      text = true;
      err = processStyleItem(s, tabs, iter, lineStart, item, contentWidth, atLineStart, skipLeadingTabs, whiteSpace);
      break;
    case Edr_ObjectType_ImageUrl:
    case Edr_ObjectType_Bitmap: {
      // The copy keeps the item's style and repeatCount and swaps in the parent as its object, so
      // the walk over the parent's children finds this image while the caller's item stays
      // unchanged.
      if (type == edr_doctype::kHtml) {
        // An HTML image is scaled into its parent's box. Layout holds the read lock, so the parent is read
        // without a handle (an image-URL object is no document member and holds none), and the leaf's style is
        // already its parent's.
        Edr_Object *parent = Edr_getParentObject(item->object);
        if (parent != nullptr && item->style != nullptr) {
          ObjInfo group = *item;
          group.object = parent;
          err = Layout_processInlineScale(s, iter, &group);
        }
        break;
      }
      Edr_Layout_StaticObject *placed = nullptr;
      int32_t width = 0;
      err = processImageItem(s, iter, item, Edr_getObjectType(item->object) == Edr_ObjectType_Bitmap, &placed, &width);
      break;
    }
    case Edr_ObjectType_CompactTable:
      if (textHooks().processCompactTable != nullptr) err = textHooks().processCompactTable(s, item);
      break;
    default:
      break;
  }
  // Text and Style items hand atLineStart to the text layout, which deals with it. For other kinds
  // a moved line end is the sign that something now stands on the line, so an object that takes no
  // room leaves the flag set.
  if (!text && wasAtLineStart && (s->current.lineStartX != startBefore || s->current.lineEndX != endBefore))
    *atLineStart = 0;
  return err;
}

// Finishes a line of rotated text once its objects are in the inline list. Vertical text is only
// shifted for alignment. Otherwise the list is transformed, the running totals for the next line
// are updated and the result is aligned within the box.
long Layout_postProcessRotatedText(Layout_State *state, const BoundingBox *lineBox, int vertical, int32_t sign,
                                   const Wasp_Transform *transform, int32_t originOffset, uint16_t lineAlign) {
  Layout_State *s = state;
  Layout_RotatedText &r = s->rotated;
  r.pending = 0;
  Edr_Layout_List *list = s->inlineList;
  if (list == nullptr) return 0;
  if (vertical) {
    // The free room is the box's right edge less the origin: x1 1000 and originOffset 200 give a
    // shift of 800 for Right and 400 for Center or Middle. Other alignments stay where they are.
    if (lineBox->x1 > originOffset) {
      int64_t d = int64_t{lineBox->x1} - originOffset;
      if (lineAlign == V::Edr_Style_PropertyValue_Right)
        Edr_Layout_List_moveByOffset(list, pal::saturate32(d), 0);
      else if (lineAlign == V::Edr_Style_PropertyValue_Center || lineAlign == V::Edr_Style_PropertyValue_Middle)
        Edr_Layout_List_moveByOffset(list, pal::saturate32(d / 2), 0);
    }
    return 0;
  }
  if (transform == nullptr) return 0;
  BoundingBox b{};
  Edr_Layout_List_getBoundingBox(list, &b);
  // INT32_MIN in x0 marks a list with no bounds, so there is nothing to transform and the totals
  // must not change.
  if (b.x0 == INT32_MIN) return 0;
  // T is the offset reached by earlier lines, read before this line's y1 is added to it. The box b
  // is measured before the transform, and the formulas below rely on those old coordinates.
  const int64_t W = r.boxWidth, H = r.boxHeight, T = r.accumulatedOffset;
  Wasp_Point origin = {pal::saturate32(int64_t{b.x0} + H - b.y1), pal::saturate32(T + b.y1)};
  if (long err = Edr_Layout_List_transform(s->engine, list, origin, transform); err != 0) return err;
  r.accumulatedOffset = pal::saturate32(T + b.y1);
  // This update must precede the read of A, since the offsets below count this line's y0 as
  // already taken off.
  r.availableLength = pal::saturate32(int64_t{r.availableLength} - b.y0);
  r.runningOffset = 0;
  const int64_t A = r.availableLength, x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y1;
  // The three alignments differ by the free length W - (x1 - x0). With sign -1, W 1000, H 100, A
  // 500 and a box (0, 0, 600, 80), Bottom gives 0, Center 200 and the remaining case 400. A
  // positive sign uses another base with the same steps between the cases.
  int64_t along = 0;
  if (r.lineVerticalAlign == V::Edr_Style_PropertyValue_Bottom) {
    along = sign <= 0 ? x1 + A - x0 - W - H - 2 * y0 : H + A - W - y1;
  } else if (r.lineVerticalAlign == V::Edr_Style_PropertyValue_Center) {
    int64_t m = (W + x0 - x1) / 2;
    along = sign <= 0 ? A - m - H - 2 * y0 : H + A + m - W - y1;
  } else {
    along = sign <= 0 ? A - H - 2 * y0 : H + A + x0 - x1 - y1;
  }
  Edr_Layout_List_moveByOffset(list, pal::saturate32(y0), pal::saturate32(along));
  // The extents need the final position, so the list is measured again after the move. They only
  // ever widen here.
  BoundingBox moved{};
  Edr_Layout_List_getBoundingBox(list, &moved);
  if (moved.x0 != INT32_MIN) {
    if (moved.x0 < r.extentX0) r.extentX0 = moved.x0;
    if (moved.x1 > r.extentX1) r.extentX1 = moved.x1;
  }
  return 0;
}

namespace {

// An object placed on the line without taking room on it: its box is put at a copy of the line position.
void placeWithoutAdvance(Layout_State *s, Edr_Layout_StaticObject *o, bool rtl) {
  // The placing call advances the positions it is given, so it gets copies and the line's own
  // start and end stay put.
  int32_t start = s->current.lineStartX, end = s->current.lineEndX;
  Layout_Utils_placeInlineObject(o, rtl, &start, &end, 0, 0);
}

// State shared by the children of one group during a single walk. Child order matters: an image
// gives later paths their position and reference width, while a frame, once made, is not replaced
// by a later image.
struct ScaleWalk {
  Layout_State *s;
  Layout_Iter *iter;
  const ObjInfo *group;
  Edr_Layout_StaticObject *placeholder = nullptr;  // the laid-out image or the frame of scaled paths
  bool framed = false;                             // the placeholder is a frame made here, never stored
  int32_t imageWidth = 0;                          // reported by an image laid out earlier in the group
};

// Turns one path into fill and stroke objects, scales them to the box and stores them in the
// current inline list. The objects belong to this function until they are stored, so a failure
// destroys the one at hand and any that follows.
long scalePathObjects(ScaleWalk &w, const ObjInfo *child, const BoundingBox &into, bool stretch, bool flip,
                      bool storeAtOrigin) {
  Layout_TextHooks &h = textHooks();
  if (h.makePathObjects == nullptr) return 0;
  Edr_Layout_StaticObject *stroke = nullptr, *fill = nullptr;
  if (long err = h.makePathObjects(w.s, child, &stroke, &fill); err != 0) return err;
  long err = 0;
  // Fill comes first, so the stroke is stored after it.
  for (Edr_Layout_StaticObject *o : {fill, stroke}) {
    if (o == nullptr) continue;
    if (err != 0) {
      Edr_Layout_StaticObject_destroy(o);
      continue;
    }
    // Scales are 16.16 fixed point: a path 300 wide in a box of 600 gives 131072, which is 2.0.
    // The 64-bit values keep the shift from overflowing, and the tests for a positive size avoid a
    // division by zero for a flat path such as a horizontal line.
    int64_t pw = int64_t{o->box.x1} - o->box.x0, ph = int64_t{o->box.y1} - o->box.y0;
    int64_t bw = int64_t{into.x1} - into.x0, bh = int64_t{into.y1} - into.y0;
    Wasp_Transform t{};
    Wasp_Transform_setId(&t);
    if (stretch) {
      // Stretching scales the axes separately, so the proportions may change. The other branch
      // uses one factor for both axes, taken from the image's width: an image width of 400 and a
      // box of 200 give 32768, or one half.
      if (pw > 0) t.a = pal::saturate32((bw << 16) / pw);
      if (ph > 0) t.d = pal::saturate32((bh << 16) / ph);
    } else if (w.imageWidth != 0 && pw > 0 && w.imageWidth != pw) {
      t.a = t.d = pal::saturate32((bw << 16) / w.imageWidth);
    }
    // Mirrors the path top to bottom inside the box. With height 100 scaled into 50, y 0 lands at
    // 50 and y 100 at 0. The scale has to be final before its sign is turned.
    if (flip) {
      t.d = -t.d;
      t.ty = pal::saturate32(bh);
    }
    err = Layout_copyTransform(w.s->engine, o, &t);
    if (err != 0) {
      Edr_Layout_StaticObject_destroy(o);
      continue;
    }
    // Paths that belong over a placeholder take its exact offsets. Others go to the current line
    // position without advancing it.
    if (storeAtOrigin && w.placeholder != nullptr) {
      o->offsetX = w.placeholder->offsetX;
      o->offsetY = w.placeholder->offsetY;
    } else {
      placeWithoutAdvance(w.s, o, isRtlBlock(w.s));
    }
    Edr_Layout_List_setZorder(w.s->inlineList, edr_zorder::kFlow);
    Edr_Layout_storeObject(w.s, w.s->inlineList, o, 0);
  }
  return err;
}

// Layout walks the tree under its read lock, so the children of a laid-out group are read without handles: the
// objects an iterator hands out hold none of their own.

// A child group drawn scaled into the group's box: the frame is made the first time, sized by the group's
// Width and Height, and the group's paths are fitted into it.
long scaledPathGroup(ScaleWalk &w, Edr_Object *childGroup) {
  Layout_State *s = w.s;
  // The frame serves as a measure and a position for the paths. It is never put in a list, so
  // framed tells Layout_processInlineScale to destroy it.
  if (w.placeholder == nullptr) {
    int32_t width = 0, height = 0;
    Layout_Style_getWidth(w.group->style, &width, 0, s->containingWidth);
    Layout_Style_getHeight(w.group->style, &height, 0, s->containingWidth);
    Edr_Layout_StaticObject *frame = Edr_Layout_StaticObject_create(s, LayoutObject_Image, nullptr, nullptr, 0);
    if (frame == nullptr) return layout_err::kNoMemory;
    frame->box = {0, 0, width, height};
    placeWithoutAdvance(s, frame, isRtlBlock(s));
    w.placeholder = frame;
    w.framed = true;
  }
  // One style context, derived from the outer group's style, serves the paths of this child group.
  // The loop ends on an error instead of returning, so the context is destroyed in that case too.
  Edr_Style_Context *style = nullptr;
  if (long err = Edr_Style_Context_create(s->document, &style, w.group->style, childGroup); err != 0) return err;
  long err = 0;
  for (Edr_Object *child = Edr_Internal_Obj_getFirstChild(childGroup); child != nullptr && err == 0;
       child = Edr_Internal_Obj_getNextSibling(child)) {
    if (Edr_getObjectType(child) == Edr_ObjectType_Path) {
      ObjInfo pathItem{};
      pathItem.object = child;
      pathItem.style = style;
      // EmptyCells acts as a switch here: Show stretches the path to the frame on both axes, and
      // other values keep its proportions.
      bool stretch = valueOf(style, P::Edr_Style_PropertyType_EmptyCells) == V::Edr_Style_PropertyValue_Show;
      err = scalePathObjects(w, &pathItem, w.placeholder->box, stretch, true, true);
    }
  }
  Edr_Style_Context_destroy(style);
  return err;
}

// Lays out the group's children in order into the current inline list and notes the placeholder
// and image width as it goes. It ends early on an error, a widget or a child type it does not
// handle.
long walkScaleChildren(ScaleWalk &w) {
  Layout_State *s = w.s;
  if (s->document == nullptr) return 0;
  long err = 0;
  // Every child counts, not only the document-visible ones: the picture of an HTML image is an image-URL
  // object that the document tree does not show.
  for (Edr_Object *child = Edr_getFirstObjectInGroup(w.group->object); child != nullptr;
       child = Edr_getNextObjectInGroup(child)) {
    // A break inside the switch leaves only the switch, so this flag carries the wish to end the
    // loop.
    bool stop = false;
    ObjInfo childItem{};
    childItem.object = child;
    childItem.style = w.group->style;
    // A child that does not fit requeues the group, so its tries are the group's.
    childItem.repeatCount = w.group->repeatCount;
    switch (Edr_getObjectType(child)) {
      case Edr_ObjectType_Group: {
        uint32_t kind = Edr_getManagerType(child);
        // A widget ends the walk without an error, and what earlier children placed is kept.
        if (kind == Edr_ManagerType_Widget) {
          stop = true;
          break;
        }
        if (kind == Edr_ManagerType_Drawing) {
          if (textHooks().processDrawing != nullptr) err = textHooks().processDrawing(s, &childItem);
          break;
        }
        // The first child decides: a group that does not begin with a path is passed over and the
        // walk goes on.
        Edr_Object *first = Edr_Internal_Obj_getFirstChild(child);
        if (first != nullptr && Edr_getObjectType(first) == Edr_ObjectType_Path) err = scaledPathGroup(w, child);
        break;
      }
      case Edr_ObjectType_Path: {
        // A path directly in the group needs both a Width and a Height, and is stretched to them
        // unflipped at the line position.
        int32_t width = 0, height = 0;
        if (Layout_Style_getWidth(w.group->style, &width, 0, s->containingWidth) &&
            Layout_Style_getHeight(w.group->style, &height, 0, s->containingWidth)) {
          BoundingBox into = {0, 0, width, height};
          err = scalePathObjects(w, &childItem, into, true, false, false);
        }
        break;
      }
      case Edr_ObjectType_View:
        err = Layout_processInlineView(s, w.iter, &childItem, child);
        break;
      case Edr_ObjectType_ImageUrl:
      case Edr_ObjectType_Bitmap: {
        Edr_Layout_StaticObject *placed = nullptr;
        int32_t width = 0;
        err =
            processImageItem(s, w.iter, &childItem, Edr_getObjectType(child) == Edr_ObjectType_Bitmap, &placed, &width);
        // A later image replaces an earlier one as placeholder, but never a frame, which has to
        // stay reachable to be destroyed. A reported width of 0 keeps the previous image width.
        if (placed != nullptr && !w.framed) w.placeholder = placed;
        if (width != 0) w.imageWidth = width;
        break;
      }
      default:
        stop = true;
        break;
    }
    // Line-full is ignored once a placeholder exists, because the group already has its place on
    // this line. Without one it is returned, so the whole group can be tried again.
    if (err == layout_err::kNoMemory)
      stop = true;
    else if (err == kLayout_TextLineFull && w.placeholder != nullptr)
      err = 0;
    else if (err != 0)
      stop = true;
    if (stop) break;
  }
  return err;
}

}  // namespace

// Builds the group in a list of its own and joins that to the line only if everything succeeded,
// so a failed group leaves no half-built objects in the line's list.
long Layout_processInlineScale(Layout_State *state, Layout_Iter *iter, const ObjInfo *item) {
  if (state == nullptr || item == nullptr || item->object == nullptr) return layout_err::kBadArgument;
  Layout_State *s = state;
  Layout_Edges margins{}, borders{}, padding{};
  Layout_Style_getMargins(item->style, &margins, &borders, &padding, s->containingWidth);
  Edr_Object *first = s->document != nullptr && Edr_getObjectType(item->object) == Edr_ObjectType_Group
                          ? Edr_getFirstObjectInGroup(item->object)
                          : nullptr;
  // A drawing that the word-processing importer built straight into the group: the group is the drawing, its
  // children the shapes, and the drawing layout places it on the line.
  if (first != nullptr && s->drawingmlDirect && Edr_getObjectType(first) == Edr_ObjectType_Group &&
      Edr_getManagerType(first) == Edr_ManagerType_Drawing && textHooks().processDrawing != nullptr)
    return textHooks().processDrawing(s, item);
  // Also reached when there is no document or the object is not a group. If both Height and Width
  // are set, a transparent box holds the place and advances the line; otherwise nothing is placed.
  if (first == nullptr) {
    int32_t width = 0, height = 0;
    if (!Layout_Style_getLength(item->style, P::Edr_Style_PropertyType_Height, &height) ||
        !Layout_Style_getLength(item->style, P::Edr_Style_PropertyType_Width, &width))
      return 0;
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(s, LayoutObject_Box, item->object, nullptr, 0);
    if (o == nullptr) return layout_err::kNoMemory;
    o->box = {0, 0, width, height};
    o->u.box.fill.kind = edr_layout_fill::kSolid;
    Edr_Style_setStandardColor(&o->u.box.fill.value.colour, kEdrStyle_StandardColorTransparent);
    bool rtl = valueOf(item->style, P::Edr_Style_PropertyType_Direction) == V::Edr_Style_PropertyValue_Rtl;
    Layout_Utils_placeInlineObject(o, rtl, &s->current.lineStartX, &s->current.lineEndX, 0, 0);
    Edr_Layout_List_setZorder(s->inlineList, edr_zorder::kFlow);
    Edr_Layout_storeObject(s, s->inlineList, o, 0);
    return 0;
  }
  // While the children are laid out, the inline list is the group's own and lineList points to the
  // real line. Both must be put back on every path, so there is no return between the swap and the
  // restore.
  Edr_Layout_List *own = Edr_Layout_List_create();
  if (own == nullptr) return layout_err::kNoMemory;
  Edr_Layout_List *line = s->inlineList;
  Edr_Layout_List *keptLine = s->lineList;
  s->lineList = line;
  s->inlineList = own;
  ScaleWalk w{s, iter, item};
  long err = walkScaleChildren(w);
  if (err == 0 && w.placeholder != nullptr) {
    // The content moves down by the top padding and border, so 40 and 10 give 50. This comes
    // before the border hook, which receives the placeholder in its shifted position.
    w.placeholder->offsetY = pal::saturate32(int64_t{w.placeholder->offsetY} + padding.top + borders.top);
    if (textHooks().makeInlineBorder != nullptr) {
      // The border is stored at the background level so that it lies behind the content, and the
      // list then goes back to the flow level.
      Edr_Layout_List_setZorder(own, edr_zorder::kBackground);
      err = textHooks().makeInlineBorder(s, own, item, w.placeholder, &margins, &borders, &padding);
      Edr_Layout_List_setZorder(own, edr_zorder::kFlow);
    }
  }
  s->inlineList = line;
  s->lineList = keptLine;
  // After a successful join the objects belong to the line, and only the emptied list is
  // destroyed. On an error its content is destroyed first.
  if (err == 0 && line != nullptr) err = Edr_Layout_List_concatenate(line, own);
  if (err != 0) Edr_Layout_List_destroyContent(own);
  Edr_Layout_List_destroy(own);
  // The border hook above still uses the frame, so it is released last. An image placeholder is
  // left alone, as it was not made here.
  if (w.framed) Edr_Layout_StaticObject_destroy(w.placeholder);
  return err;
}
