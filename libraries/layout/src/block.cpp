// Block dispatch and complex blocks.
#include "layout/block.h"

#include <algorithm>
#include <climits>

#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/box.h"
#include "layout/counter.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/placeblock.h"
#include "layout/iter.h"
#include "layout/margin.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/walk.h"
#include "layoutstore/displaylist.h"
#include "layoutstore/pagestore.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

using V = Edr_Style_PropertyValue;

// The functions in the table may be null, so each use tests its own first and falls back to
// something simpler or does nothing.
const Layout_Hooks &hooks() { return *Layout_getHooks(); }

// Gives 0 for a missing style, which then matches none of the values compared with here. Only the
// enumerated value comes back; callers that need a length or number use another call.
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) { return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr); }

bool isGroup(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

bool isPpt(int32_t t) { return t == edr_doctype::kPpt || t == edr_doctype::kPptml; }

// Sums of coordinates are formed in 64 bits and pinned here, so an open edge such as INT32_MIN
// stays at the limit instead of wrapping round to the other side.
int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

// The state's block handler, or the paged one when none is set.
long handle(Layout_State **state, Edr_Style_Context *style, Edr_Object *object, Margin *margins) {
  // The handler gets the address of the state pointer and may put another state there, so callers
  // read *state again before they go on.
  Layout_State *s = *state;
  Layout_ProcessBlockFn fn = s->processBlock != nullptr ? s->processBlock : Layout_processBlockOriginal;
  return fn(state, style, object, margins);
}

bool hasOwnAlignment(const Layout_State *s) {
  return s->current.autoMarginAlign != 0;
}

// A block that shrinks to its content needs moving within the line only when it is set to the
// right or centred.
bool shrinkToFitAligned(const Layout_State *s) {
  return (s->blockFlags & layout_block::kWidthFromContent) &&
         (s->current.textAlign == V::Edr_Style_PropertyValue_Right || s->current.textAlign == V::Edr_Style_PropertyValue_Center);
}

}  // namespace

// Pushes a block for the item, has it laid out by the complex or the plain path, and pops it
// again. Whatever ends the call early does so before the push; after it, errors are kept in err so
// that the pop still happens.
long Layout_processBlockObject(Layout_State **state, const ObjInfo *item, int32_t leftOffset, int32_t rightOffset,
                               Margin *margins, uint32_t edgeMask) {
  if (Pal_Thread_testShutdown() == layout_err::kStopped) return layout_err::kStopped;
  Layout_State *s = *state;
  Edr_Style_Context *style = item->style;
  uint16_t display = valueOf(style, Edr_Style_PropertyType_Display);
  if (display == V::Edr_Style_PropertyValue_None) return 0;
  int32_t type = s->document != nullptr ? Edr_Internal_docType(s->document) : 0;
  bool html = type == edr_doctype::kHtml;
  // An HTML table met while another is in progress is processed twice: first as a wrapper, then,
  // with the flag put back, as the table itself. The test for kLayout_TableWrapperPass keeps the
  // inner call from starting a further one.
  if (s->flowMode != kLayout_FlowPanorel && html && s->tableInProgress != nullptr &&
      *s->tableInProgress != kLayout_TableWrapperPass && display == V::Edr_Style_PropertyValue_Table) {
    int32_t kept = *s->tableInProgress;
    *s->tableInProgress = kLayout_TableWrapperPass;
    long err = Layout_processBlockObject(state, item, leftOffset, rightOffset, margins, edgeMask);
    s = *state;
    *s->tableInProgress = kept;
    if (err != 0) return err;
  }
  // Drawings and charts go to their hooks before a block is pushed, so there is nothing to pop for
  // them. Without the hook they continue as ordinary blocks.
  if (isGroup(item->object) && Edr_getManagerType(item->object) == Edr_ManagerType_Drawing &&
      hooks().processDrawing != nullptr)
    return hooks().processDrawing(state, item, margins);
  if (hooks().isChart != nullptr && hooks().isChart(s->document, item->object) && hooks().processChart != nullptr)
    return hooks().processChart(state, item, margins);

  if (long err = Layout_State_pushBlock(s); err != 0) return err;
  Layout_State_CurrentBlock_init(s, style, leftOffset, rightOffset);
  // Bit 1 removes the top border and bit 2 the bottom one, so a value of 3 removes both.
  if (s->bunchedFlags & 1) s->current.borders.top = 0;
  if (s->bunchedFlags & 2) s->current.borders.bottom = 0;
  // Kept to compare with after the layout: an equal count then means that nothing inside has
  // interrupted the margins.
  s->current.marginInterruptions = margins != nullptr ? Margin_getInterruptions(margins) : 0;
  // Hiding passes from block to block through blockFlags. The flag is read before this style is
  // applied, and it is only ever set here, not cleared.
  bool parentHidden = (s->blockFlags & layout_block::kHidden) != 0;
  if (Layout_Style_isHidden(style, 0, parentHidden ? 1 : 0)) s->blockFlags |= layout_block::kHidden;
  s->current.edgeMask = edgeMask;
  bool absolute = (s->blockFlags & layout_block::kAbsolute) != 0;
  long err;
  uint16_t position = s->current.position;
  bool positioned = position == V::Edr_Style_PropertyValue_Relative || position == V::Edr_Style_PropertyValue_Absolute ||
                    position == V::Edr_Style_PropertyValue_Fixed;
  // Only HTML outside panorel flow takes the complex path, which gives the block a list of its own
  // that can be moved as a whole. Positioned blocks of other document types are laid out in place.
  if (html && s->flowMode != kLayout_FlowPanorel &&
      (Layout_State_blockNeedsPacker(s) || positioned || hasOwnAlignment(s) || shrinkToFitAligned(s)))
    err = Layout_processComplexBlock(state, item, margins);
  else
    err = Layout_processBlockObjectIgnorePosition(state, item, margins);
  s = *state;
  // A block whose content left the margins alone interrupts them itself, so that those before and
  // after it stay apart. An absolute block is out of the flow and must not do so.
  if (margins != nullptr && Margin_getInterruptions(margins) == s->current.marginInterruptions && !absolute)
    Margin_interrupt(margins);
  Layout_State_popBlock(s);
  *state = s;
  return err;
}

// Chooses the handling by the display value. The block has to be pushed already, since its flags,
// width and margins are read from the current block.
long Layout_processBlockObjectIgnorePosition(Layout_State **state, const ObjInfo *item, Margin *margins) {
  Layout_State *s = *state;
  Edr_Style_Context *style = item->style;
  int32_t type = s->document != nullptr ? Edr_Internal_docType(s->document) : 0;
  if (s->flowMode != kLayout_FlowPaged && (s->blockFlags & layout_block::kAbsolute)) {
    if (valueOf(style, Edr_Style_PropertyType_Visibility) == V::Edr_Style_PropertyValue_Hidden) return 0;
    int32_t left = 0;
    Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Left, &left, s->contentBox.x1 - s->contentBox.x0);
    // Skips an absolute block that ends left of x 0. With the content box at 100, no left margin
    // and a width of 500, a left of -2000 gives -1400 and is skipped, while -600 gives 0 and is
    // laid out.
    if (int64_t{left} + s->contentBox.x0 + s->current.margins.left + s->current.width < 0) return 0;
  }
  bool inTable = s->tableInProgress != nullptr && *s->tableInProgress != 0;
  switch (valueOf(style, Edr_Style_PropertyType_Display)) {
    case V::Edr_Style_PropertyValue_None:
    case V::Edr_Style_PropertyValue_WenaxInlineScale:
      return 0;
    case V::Edr_Style_PropertyValue_Drawing:
      // WordML and SSML drawings go through the block handler even when there is a drawing hook.
      if (type != edr_doctype::kWordml && type != edr_doctype::kSsml && hooks().processDrawing != nullptr)
        return hooks().processDrawing(state, item, margins);
      return handle(state, style, item->object, margins);
    case V::Edr_Style_PropertyValue_ListItem: {
      Edr_Style_Property rule{};
      uint16_t t = Edr_Style_getProperty(style, Edr_Style_PropertyType_ListStyleType, nullptr, rule.data.bytes);
      // Bullets show no number, so these types leave the counter as it is and the next numbered
      // item continues the count.
      bool bullet = t == V::Edr_Style_PropertyValue_None || t == V::Edr_Style_PropertyValue_Circle ||
                    t == V::Edr_Style_PropertyValue_Disc || t == V::Edr_Style_PropertyValue_Square;
      if (!bullet) {
        if (isPpt(type)) {
          int32_t level = hooks().outlineLevel != nullptr ? hooks().outlineLevel(s->document, item->object) : 0;
          // Presentations number by outline level, so the counter for that level must exist before
          // it is incremented. Without the hook, level 0 serves for all items.
          if (!Layout_Counter_ensureLevel(s, level)) return layout_err::kNoMemory;
        }
        Layout_Counter_increment(s);
      }
      return handle(state, style, item->object, margins);
    }
    case V::Edr_Style_PropertyValue_Table: {
      // In the wrapper pass the table's content is handled under the parent's style, or its own
      // when it has no parent. The parent context obtained here is released here too.
      if (inTable && *s->tableInProgress == kLayout_TableWrapperPass) {
        Edr_Style_Context *parent = Edr_Style_Context_getParent(style);
        long err = handle(state, parent != nullptr ? parent : style, item->object, margins);
        if (parent != nullptr) Edr_Style_Context_destroy(parent);
        return err;
      }
      // The flag is taken off while the table is laid out and put back by itself afterwards, so
      // other flags changed meanwhile are kept.
      uint32_t shrink = s->blockFlags & layout_block::kWidthFromContent;
      s->blockFlags &= ~layout_block::kWidthFromContent;
      Layout_processClear(s, style);
      long err;
      if (s->flowMode == kLayout_FlowPanorel) {
        if (margins != nullptr) Margin_interrupt(margins);
        err = handle(state, style, item->object, margins);
      } else {
        // A missing table hook counts as a table that does not fit, so both cases end in the block
        // fallback below.
        err = hooks().processTable != nullptr ? hooks().processTable(state, item, margins) : kLayout_DoesNotFit;
        s = *state;
        if (margins != nullptr) Margin_interrupt(margins);
        if (err == kLayout_DoesNotFit) {
          // The fallback lays the cells out as blocks, also for a table met in a cell.
          int32_t kept = s->tableInProgress != nullptr ? *s->tableInProgress : 0;
          // Cells return at once while a table is in progress, so the fallback would lay out
          // nothing unless the marker is cleared first.
          if (s->tableInProgress != nullptr) *s->tableInProgress = 0;
          err = handle(state, style, item->object, margins);
          s = *state;
          if (s->tableInProgress != nullptr) *s->tableInProgress = kept;
        }
      }
      s = *state;
      s->blockFlags |= shrink;
      return err;
    }
    case V::Edr_Style_PropertyValue_TableCell:
      // Cells of a table in progress are the table code's business; only outside one is a cell
      // laid out as a block.
      if (inTable) return 0;
      return handle(state, style, item->object, margins);
    case V::Edr_Style_PropertyValue_WenaxMultiColumn:
      if (hooks().processColumns != nullptr) return hooks().processColumns(state, item, margins);
      return handle(state, style, item->object, margins);
    case V::Edr_Style_PropertyValue_WenaxFramesVertical:
    case V::Edr_Style_PropertyValue_WenaxFramesHorizontal:
      // Panorel flow needs a hook that confirms frame data before it lays out frames. Otherwise
      // the frame set is treated as a plain block.
      if (s->flowMode == kLayout_FlowPanorel &&
          (hooks().hasFrameData == nullptr || !hooks().hasFrameData(s, item->object)))
        return handle(state, style, item->object, margins);
      if (hooks().processFrames != nullptr) return hooks().processFrames(state, item, margins);
      return handle(state, style, item->object, margins);
    case V::Edr_Style_PropertyValue_WenaxGUI: {
      // The widget is placed through inlineList, so that is pointed at the block's list for this
      // call and then put back.
      Edr_Layout_List *kept = s->inlineList;
      s->inlineList = s->list;
      long err = Layout_processWidget(s, nullptr, item);
      s->inlineList = kept;
      return err;
    }
    default:
      return handle(state, style, item->object, margins);
  }
}

// Walks the content of one group: it creates the iterator, opens a list counter if the style asks
// for one, skips ahead when resuming, and leaves the placing to the placeBlock hook. What was set
// up is undone at the end, after errors as well.
long Layout_processBlockOriginal(Layout_State **handle, Edr_Style_Context *style, Edr_Object *group, Margin *margins) {
  Layout_State *layout = *handle;
  Edr *doc = layout->document;
  // Nesting that has used up the stack is not followed further: the block is reported as skipped,
  // and the result of that report becomes the result here.
  if (!Pal_Thread_stackSafe(layout->engine, Pal_Thread_self())) return Edr_Event_dispatchInfo(doc, kLayout_InfoBlockSkipped, 0);
  Layout_Iter *iter = nullptr;
  long err = Layout_Iter_create(&iter, layout, group, style, layout->flowMode == kLayout_FlowPanorel);
  if (err != 0) return err;
  // Blocks nest, so the iterator of the enclosing block is remembered and put back at the end.
  Layout_Iter *outer = layout->iterator;
  layout->iterator = iter;
  bool pushed = false;
  int32_t type = doc != nullptr ? Edr_Internal_docType(doc) : 0;
  if (valueOf(style, Edr_Style_PropertyType_CounterReset) == V::Edr_Style_PropertyValue_ListItem) {
    // The test comes before the new counter is pushed, so it tells whether an outer list is
    // already counting.
    if (layout->counters != nullptr && *layout->counters != nullptr) layout->current.edgeMask = 12;
    // Presentations keep their counters by level, as ListItem handling shows, and get no new one
    // here.
    if (!isPpt(type)) {
      Layout_Counter *c = Layout_Counter_create(0);
      // Only noted and not returned, because the iterator created above still has to be destroyed
      // below.
      if (c == nullptr) err = layout_err::kNoMemory;
      else {
        Layout_Counter_push(c, layout);
        pushed = true;
      }
    }
  }
  Layout_StateShared *sh = layout->shared;
  if (err == 0 && sh != nullptr && sh->resumeCount > 0) {
    // resumeObjects runs from the outermost block at index 0 to the place to continue at. Reaching
    // that last object itself ends the search, and the group is laid out from its start.
    if (group == sh->resumeObjects[sh->resumeCount - 1]) {
      sh->resumeCount = 0;
    } else if (group == sh->resumeObjects[0]) {
      // In the outermost block, objects before the target are read and dropped. The target is then
      // put back into the iterator with the saved offset, so layout continues inside it and not at
      // its beginning.
      Edr_Object *target = sh->resumeObjects[sh->resumeCount - 1];
      ObjInfo item{};
      while ((err = Layout_Iter_getNextObj(iter, &item)) == 0 && item.object != nullptr && item.object != target) {
      }
      if (err == 0 && item.object != nullptr) {
        item.offset = sh->resumeOffset;
        Layout_Iter_requeueFrom(iter, &item);
      }
      sh->resumeCount = 0;
      sh->resumePending = 1;
    }
  }
  if (err == 0 && hooks().placeBlock != nullptr) err = hooks().placeBlock(handle, group, iter, style, margins);
  // The hook may have replaced the state, so the counter is popped from the current one and the
  // outer iterator is restored there.
  Layout_State *current = *handle;
  if (pushed) Layout_Counter_pop(current);
  Layout_Iter_destroy(iter);
  current->iterator = outer;
  return err;
}

// Lays the block out into a list of its own, and into a packer of its own where it needs one. The
// position is settled after that, when the extents are known: the list is shifted as a whole and
// joined to the parent's.
long Layout_processComplexBlock(Layout_State **state, const ObjInfo *item, Margin *margins) {
  Layout_State *s = *state;
  Edr_Style_Context *style = item->style;
  using namespace layout_block;
  // Clearance first.
  uint16_t clear = valueOf(style, Edr_Style_PropertyType_Clear);
  if (s->packer != nullptr && (clear == V::Edr_Style_PropertyValue_Both || clear == V::Edr_Style_PropertyValue_Left ||
                               clear == V::Edr_Style_PropertyValue_Right)) {
    // INT32_MIN marks a clearance not yet recorded. The first value is kept, and it is read before
    // Packer_clear changes the packer.
    if (s->current.pendingClearance == INT32_MIN) s->current.pendingClearance = Packer_getClearance(s->packer);
    Packer_clear(s->packer, clear == V::Edr_Style_PropertyValue_Both   ? kPacker_ClearBoth
                            : clear == V::Edr_Style_PropertyValue_Left ? kPacker_ClearLeft
                                                                       : kPacker_ClearRight);
  }
  // These three are replaced while the content is laid out and are put back whether that succeeds
  // or not.
  Edr_Layout_List *keptList = s->list;
  Packer *keptPacker = s->packer;
  int32_t keptLineWidth = s->lineWidth;
  Edr_Layout_List *own = Edr_Layout_List_create();
  if (own == nullptr) return layout_err::kNoMemory;
  s->list = own;
  Packer *packer = nullptr;
  Margin fresh;
  Margin *flowMargins = margins;
  const Layout_CurrentBlock &b = s->current;
  uint16_t position = b.position;
  bool absolute = position == V::Edr_Style_PropertyValue_Absolute || position == V::Edr_Style_PropertyValue_Fixed;
  bool floated = (s->blockFlags & kFloated) != 0;
  long err = 0;
  if (Layout_State_blockNeedsPacker(s)) {
    // An absolute block is measured against the content box, other blocks against the line they
    // stand on.
    int32_t reference = absolute ? s->contentBox.x1 - s->contentBox.x0 : s->lineWidth;
    int64_t w = std::max<int64_t>(0, int64_t{b.width} + b.margins.left + b.margins.right);
    // With a width of 1000, side margins of 100 each and a reference of 900, w is 1200 and is cut
    // to 900. Paged flow and blocks with notes keep the 1200.
    if (s->flowMode != kLayout_FlowPaged && !(s->blockFlags & kHasNotes) && w > reference) w = reference;
    BoundingBox area{};
    if (absolute) {
      const BoundingBox &cb = s->contentBox;
      // Margins and borders are added on the outside, so that taking them off again inside leaves
      // the block at the edge of the content box. The lower side is left open.
      area = {clamp32(int64_t{cb.x0} - b.margins.left - b.borders.left), INT32_MIN,
              clamp32(int64_t{cb.x1} + b.margins.right + b.borders.right),
              clamp32(int64_t{cb.y1} + b.margins.top + b.borders.top)};
    } else if (floated) {
      // A float is laid out from x 0 and gets its real place afterwards from the floatObjects
      // hook.
      area = {0, INT32_MIN, clamp32(std::max<int64_t>(reference, w)), 0};
    } else {
      BoundingBox *free = nullptr;
      BoundingBox f = s->pageBox;
      if (keptPacker != nullptr && Packer_firstFreeArea(keptPacker, &free, kPacker_TopLeft) != nullptr) f = *free;
      // Starts at the first free area, or at the page box when there is none. A block wider than
      // its container ignores the free area's left edge and starts from the parent packer's own
      // edge plus its static offset.
      int64_t x0 = f.x0;
      if ((s->blockFlags & kWiderThanContainer) && !(s->blockFlags & kAbsolute) &&
          b.display != V::Edr_Style_PropertyValue_WenaxNewContextBlock && keptPacker != nullptr)
        x0 = int64_t{Packer_getLayoutArea(keptPacker)->x0} + b.staticX;
      // The area is at least w wide even if that reaches past the free space: from 100 with w 500
      // and a free edge at 400 it ends at 600.
      int64_t x1 = std::max<int64_t>(x0 + w, f.x1);
      area = {clamp32(x0), INT32_MIN, clamp32(x1), f.y1};
      // The block's own packer starts where the parent's content does: the static offsets that brought the
      // free area there are inside it already, and counted again they would move the block in twice.
      if (keptPacker != nullptr) {
        const BoundingBox *outer = Packer_getLayoutArea(keptPacker);
        // Only the part of an offset that the area does not already cover is kept. If the area
        // starts 300 inside the parent, a staticX of 500 leaves 200 and one of 200 leaves 0.
        int64_t left = std::max<int64_t>(0, x0 - outer->x0), right = std::max<int64_t>(0, outer->x1 - x1);
        s->current.staticX = clamp32(std::max<int64_t>(0, b.staticX - left));
        s->current.blockArgument = clamp32(std::max<int64_t>(0, b.blockArgument - right));
      }
    }
    // Negative or empty widths would give the packer an area turned inside out, so it is at least
    // one unit wide.
    if (area.x1 <= area.x0) area.x1 = area.x0 + 1;
    area.y0 = INT32_MIN;
    s->lineWidth = clamp32(int64_t{area.x1} - area.x0 - b.margins.left - b.margins.right);
    err = Packer_create(&area, &packer);
    if (err == 0) {
      s->packer = packer;
      // Content in a packer of its own starts with new margins, so they do not collapse with those
      // outside the block.
      Margin_init(&fresh);
      flowMargins = &fresh;
    }
  }
  if (err == 0) err = Layout_processBlockObjectIgnorePosition(state, item, flowMargins);
  s = *state;
  if (packer != nullptr) Packer_destroy(packer);
  s->packer = keptPacker;
  s->list = keptList;
  s->lineWidth = keptLineWidth;
  bool relative = position == V::Edr_Style_PropertyValue_Relative;
  if (relative) Edr_Layout_List_setMobility(own, 0);
  // A block that left no valid extents adds nothing to the parent's list, and its own list is
  // dropped below.
  if (err == 0 && Layout_Box_valid(&s->extentBox)) {
    BoundingBox &box = s->extentBox;
    // Measured against the parent's line width, which was put back just above. A line of 1000 and
    // a box of 600 leave 400, so centring moves the block by 200 and right alignment by 400; a box
    // wider than the line is not moved.
    int32_t spare = s->lineWidth - (box.x1 - box.x0);
    if (hasOwnAlignment(s) && !(s->blockFlags & kWiderThanContainer)) {
      switch (s->current.autoMarginAlign) {
        case V::Edr_Style_PropertyValue_Center:
          s->listOffsetX += std::max(0, spare / 2);
          break;
        case V::Edr_Style_PropertyValue_Right:
          s->listOffsetX += std::max(0, spare);
          break;
        default:
          break;
      }
    }
    box.x0 = clamp32(int64_t{box.x0} + s->listOffsetX);
    box.x1 = clamp32(int64_t{box.x1} + s->listOffsetX);
    box.y0 = clamp32(int64_t{box.y0} + s->listOffsetY);
    box.y1 = clamp32(int64_t{box.y1} + s->listOffsetY);
    if (absolute) {
      box.x1 = clamp32(int64_t{box.x1} + b.margins.right);
      box.y0 = clamp32(int64_t{box.y0} - b.margins.bottom);
      // An invalid extent box tells the enclosing block that no room was taken, as an absolute
      // block lies outside the flow.
      Layout_Box_invalidate(&box);
    } else if (floated) {
      if (hooks().floatObjects != nullptr) {
        // The hook works on the box with its margins, since these keep other content away too.
        // Afterwards the side margins are taken off again, while top and bottom keep the values
        // that the hook left.
        BoundingBox grown = {clamp32(int64_t{box.x0} - b.margins.left), clamp32(int64_t{box.y0} - b.margins.bottom),
                             clamp32(int64_t{box.x1} + b.margins.right), clamp32(int64_t{box.y1} + b.margins.top)};
        err = hooks().floatObjects(state, &grown);
        s = *state;
        box = {clamp32(int64_t{grown.x0} + b.margins.left), grown.y0, clamp32(int64_t{grown.x1} - b.margins.right),
               grown.y1};
      }
    } else if ((s->blockFlags & (kWiderThanContainer | kOverflowHidden | kMarquee)) ||
               b.display == V::Edr_Style_PropertyValue_WenaxNewContextBlock) {
      if (s->packer != nullptr) {
        // Takes up a band across the full width in the parent's packer, so that nothing is placed
        // beside the block. The halved limits are exactly 2147483647 apart, the largest distance
        // that still fits 32 bits.
        BoundingBox band = {INT32_MIN / 2, clamp32(int64_t{box.y0} + b.margins.bottom), INT32_MAX / 2, INT32_MAX / 2};
        err = Packer_place(s->packer, &band);
      }
    }
    // The offsets are added after the extent box was moved, so a relative block is drawn elsewhere
    // while the room it takes stays where it was.
    if (relative) {
      int32_t w = s->containingWidth, v = 0;
      // Left wins over right and top over bottom when both are given. All four are measured
      // against the containing width. As y grows upwards, a top of 50 moves the block by -50.
      if (Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Left, &v, w)) s->listOffsetX += v;
      else if (Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Right, &v, w)) s->listOffsetX -= v;
      if (Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Top, &v, w)) s->listOffsetY -= v;
      else if (Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Bottom, &v, w)) s->listOffsetY += v;
    }
    Edr_Layout_List_moveByOffset(own, s->listOffsetX, s->listOffsetY);
    // The order is applied while the block still has its own list; once joined, its entries could
    // no longer be told from the parent's. Without a numeric z-index, a positioned block gets
    // kFirstCss.
    if ((relative || absolute) && Edr_Layout_List_hasContent(own)) {
      Edr_Style_Property z{};
      int32_t order = edr_zorder::kFirstCss;
      if (Edr_Style_getProperty(style, Edr_Style_PropertyType_Zindex, nullptr, z.data.bytes) ==
          V::Edr_Style_PropertyValue_Kind_Number)
        order = Edr_Layout_ZOrderFromCssZIndex(z.data.number);
      Edr_Layout_List_foldZordering(own, order, 0);
    }
    if (err == 0 && s->list != nullptr) err = Edr_Layout_List_concatenate(s->list, own);
  }
  // The offsets belong to this block alone, and left in place they would shift the next one as
  // well.
  s->listOffsetX = 0;
  s->listOffsetY = 0;
  Edr_Layout_List_destroyContent(own);
  Edr_Layout_List_destroy(own);
  return err;
}

// Puts a view on the current line, scaled down if need be. kLayout_DoesNotFit means that the item
// was too wide for what is left and should be tried on a further line.
long Layout_processInlineView(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, Edr_Object *view) {
  if (state->flowMode == kLayout_FlowPanorel) {
    if (hooks().processViewPanorel == nullptr) return 0;
    return hooks().processViewPanorel(state, view, state->inlineList);
  }
  Edr_Style_Context *style = item->style;
  int32_t width = kLayout_DefaultViewWidth, height = kLayout_DefaultViewHeight;
  // Outside paged flow, and for the expanding display, the size of the viewed page counts.
  // Otherwise the style decides, and a dimension it does not give keeps its default.
  if (valueOf(style, Edr_Style_PropertyType_Display) == V::Edr_Style_PropertyValue_WenaxInlineExpand ||
      state->flowMode != kLayout_FlowPaged) {
    Layout_getViewSize(view, &width, &height);
  } else {
    int32_t v = 0;
    if (Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Width, &v, state->lineWidth)) width = v;
    if (Layout_Style_getRelOrAbsLength(style, Edr_Style_PropertyType_Height, &v, state->heightReference)) height = v;
  }
  int32_t free = state->current.lineEndX - state->current.lineStartX;
  Wasp_Transform scale = {0x10000, 0, 0, 0x10000, 0, 0};
  bool scaled = false;
  if (width > free) {
    // A line that is already partly used is given up in favour of a new one. The limit on repeats
    // keeps a view that is too wide everywhere from being put back without end.
    if (free < state->lineWidth && item->repeatCount < kLayout_MaxViewRequeues) {
      if (iter != nullptr) Layout_Iter_requeueFrom(iter, item);
      return kLayout_DoesNotFit;
    }
    Edr_ViewData *data = Edr_getViewData(view);
    bool onDemand = data != nullptr && data->document != nullptr && Edr_Internal_getOnDemandLoading(data->document);
    // A document loaded on demand takes the free width without scaling and keeps its height.
    if (state->flowMode != kLayout_FlowPaged && onDemand) {
      width = free;
    } else if (width > 0 && free > 0) {
      // The factor is 16.16 fixed point, with 0x10000 for full size. A view of 600 by 400 with 300
      // free gets 0x8000 and becomes 300 by 200.
      int32_t sf = static_cast<int32_t>((int64_t{free} << 16) / width);
      scale = {sf, 0, 0, sf, 0, 0};
      scaled = true;
      height = static_cast<int32_t>(int64_t{height} * free / width);
      width = free;
    }
  }
  DisplayCont *c = nullptr;
  DisplayCont_Header h{};
  h.document = state->document;
  h.section = state->pageDesc != nullptr ? state->pageDesc->section : 0;
  h.page = state->pageDesc != nullptr ? state->pageDesc->page : 0;
  bool rtl = state->current.direction == V::Edr_Style_PropertyValue_Rtl;
  // Right-to-left lines fill from their end: on a line from 0 to 1000, a view of 300 starts at
  // 700.
  int32_t x0 = rtl ? state->current.lineEndX - width : state->current.lineStartX;
  h.box = {x0, -height, clamp32(int64_t{x0} + width), 0};
  if (long err = Layout_Container_create(&c, &h, view); err != 0) return err;
  if (scaled) {
    c->transform = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
    if (c->transform == nullptr) {
      // The container is not yet linked anywhere, so it has to be destroyed here on failure.
      DisplayCont_destroy(c);
      return layout_err::kNoMemory;
    }
    *c->transform = scale;
  }
  // Linking the container behind the root hands it over to that chain. Without a root there is
  // nowhere to keep it, so it is dropped and takes no room on the line.
  if (state->rootContainer != nullptr) {
    c->next = state->rootContainer->next;
    state->rootContainer->next = c;
  } else {
    DisplayCont_destroy(c);
    return 0;
  }
  Edr_ViewData *data = Edr_getViewData(view);
  // A view without data or document counts as a root view and gets no box on the line.
  bool rootView = data == nullptr || data->document == nullptr || Edr_Internal_isRootDocument(data->document);
  // A nested document's container stands on the line as a box of its size, which takes its room there.
  if (!rootView && state->inlineList != nullptr)
    return Layout_boxForCntr(state, state->inlineList, item->object, style, width, height, nullptr, c);
  return 0;
}

// Reads the size from the base container of the viewed page and gives 0 by 0 if there is no
// document, page or base. The page is held for reading until the sizes are out and the handler is
// set.
void Layout_getViewSize(Edr_Object *view, int32_t *width, int32_t *height) {
  *width = 0;
  *height = 0;
  Edr_ViewData *data = Edr_getViewData(view);
  if (data == nullptr || data->document == nullptr) return;
  Edr_Layout_Page *page = nullptr;
  bool got = Edr_Layout_getPage(&page, data->document, data->section, data->page, Edr_Layout_Access_Read) == 0;
  if (got) {
    DisplayCont *base = Edr_Layout_getPageBase(page);
    if (base != nullptr) {
      *width = clamp32(int64_t{base->box.x1} - base->box.x0);
      *height = clamp32(int64_t{base->box.y1} - base->box.y0);
    }
  }
  // Set even when the page could not be had, with sizes of 0, so a later change in the nested
  // document still reaches the parent's layout.
  Edr_DocManager_setNotifyHandler(data->document, subdocNotify, *width, *height);
  if (got) Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
}

// The two sizes are ignored: the parent is told that something changed and not what.
void subdocNotify(Edr *document, int32_t, int32_t) { Edr_notifyParentLayout(document); }

// Objects that are not widget groups, and hidden inputs, give 0 and take no room. A width may be
// relative to the line, whereas the height is read as a plain length.
long Layout_processWidget(Layout_State *state, Layout_Iter *iter, const ObjInfo *item) {
  if (!isGroup(item->object) || Edr_getManagerType(item->object) != Edr_ManagerType_Widget) return 0;
  if (hooks().widgetIsHiddenInput != nullptr && hooks().widgetIsHiddenInput(item->object)) return 0;
  int32_t width = 0, height = 0;
  Layout_Style_getRelOrAbsLength(item->style, Edr_Style_PropertyType_Width, &width, state->lineWidth);
  Layout_Style_getLength(item->style, Edr_Style_PropertyType_Height, &height);
  if (hooks().processGUIComponent == nullptr) return 0;
  return hooks().processGUIComponent(state, iter, item, width, height);
}

// The display value alone is not enough: an object that is no group stays inline whatever its
// style says.
int Layout_isBlockLevel(const Edr_Style_Context *style, Edr_Object *object) {
  return isGroup(object) && Layout_isDisplayBlock(style) ? 1 : 0;
}

// Fixed positions do not count here, unlike in the complex block path, which treats both alike.
int Layout_isAbsolutePosition(const Edr_Style_Context *style, Edr_Object *object) {
  return isGroup(object) && valueOf(style, Edr_Style_PropertyType_Display) != V::Edr_Style_PropertyValue_None &&
                 valueOf(style, Edr_Style_PropertyType_Position) == V::Edr_Style_PropertyValue_Absolute
             ? 1
             : 0;
}

// Covers the breaks that go beyond the line. A plain line break is left to Layout_isLineBreak,
// which includes these as well.
int Layout_isStateBreak(const Edr_Style_Context *style, Edr_Object *) {
  switch (valueOf(style, Edr_Style_PropertyType_WenaxBreak)) {
    case V::Edr_Style_PropertyValue_BreakPage:
    case V::Edr_Style_PropertyValue_BreakColumn:
    case V::Edr_Style_PropertyValue_BreakNextPage:
    case V::Edr_Style_PropertyValue_BreakNextEven:
    case V::Edr_Style_PropertyValue_BreakNextOdd:
    case V::Edr_Style_PropertyValue_BreakSamePage:
      return 1;
    default:
      return 0;
  }
}

int Layout_isLineBreak(const Edr_Style_Context *style, Edr_Object *object) {
  if (Layout_isStateBreak(style, object)) return 1;
  return valueOf(style, Edr_Style_PropertyType_WenaxBreak) == V::Edr_Style_PropertyValue_BreakLine ? 1 : 0;
}

int Layout_isBreakInLine(const Edr_Style_Context *style, Edr_Object *object) {
  if (!Layout_isLineBreak(style, object)) return 0;
  // A page or column break group with content is entered, and its characters take its break from its style:
  // the group itself, handed out when a wrapping run ends before it or as a column break, breaks nothing, or
  // the page or column would break twice.
  return isGroup(object) && Layout_isStateBreak(style, object) && Edr_getFirstObjectInGroup(object) != nullptr ? 0 : 1;
}

// Looks at a style object in the content itself and not at a resolved style context, so it tells
// whether this very object sets such a position.
int Layout_isInlinePosition(Edr_Object *object) {
  if (object == nullptr || Edr_getObjectType(object) != Edr_ObjectType_Style) return 0;
  const Edr_Style_Property *p = Edr_getStyleData(object);
  return p != nullptr && p->id == Edr_Style_PropertyType_Position &&
                 (p->value == V::Edr_Style_PropertyValue_Absolute ||
                  p->value == V::Edr_Style_PropertyValue_Kind_PositionedOrigins)
             ? 1
             : 0;
}

int Layout_isSectionGroup(Edr_Object *object, Edr *document) {
  if (!isGroup(object) || document == nullptr) return 0;
  Edr_Object *root = Edr_getRootGroup(document);
  if (root == nullptr) return 0;
  if (object->parent == root) return 1;
  // A section wrapped in a group of the section list stands for it too.
  Edr_Object *p = object->parent;
  // One group between the root and the section is accepted, and only of this type; a group nested
  // deeper is no section.
  return p != nullptr && p->parent == root && Edr_getGroupData(p) != nullptr && Edr_getGroupData(p)->groupType == 35
             ? 1
             : 0;
}

// Compares by identity with the list in the shared state, so an equal copy does not match. Without
// a state or shared part the answer is 0.
int Layout_isMasterPageSectionGroup(Edr_Object *object, const Layout_State *state) {
  const Layout_StateShared *sh = state != nullptr ? state->shared : nullptr;
  if (sh == nullptr) return 0;
  for (int32_t k = 0; k < sh->masterPageCount; k++)
    if (sh->masterPages[k] == object) return 1;
  return 0;
}
