// Line segments: the inline items of one line pulled from the inline iterator and laid out until the line
// is full, a break is met or the items run out; runs against the block's direction are gathered in a list
// of their own and placed as a unit.
#include <climits>
#include <cstdint>
#include <cstring>

#include "display/staticobject.h"
#include "drawing/drawingqueries.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/traverse.h"
#include "font/font_measure.h"
#include "layout/block.h"
#include "layout/context.h"
#include "layout/errors.h"
#include "layout/floats.h"
#include "layout/hooks.h"
#include "layout/inline.h"
#include "layout/iter.h"
#include "layout/packer.h"
#include "layout/placeblock.h"
#include "layout/positioned.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/text.h"
#include "layout/textattrs.h"
#include "layout/utils.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

constexpr char16_t kVerticalTab = 0x0B;
constexpr char16_t kCarriageReturn = 0x0D;
constexpr char16_t kLineFeed = 0x0A;
// The part of a footnote area's height that a scaled inline block leaves free.
constexpr int32_t kLayout_FootnoteBlockReserve = 0x6000;

uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

bool isText(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Text; }

bool lineHasContent(const Layout_State *s) {
  return (s->inlineList != nullptr && Edr_Layout_List_hasContent(s->inlineList)) ||
         (s->lineList != nullptr && Edr_Layout_List_hasContent(s->lineList));
}

// The run against the block's direction collected so far, placed into the line as one piece.
struct ContraryRun {
  Edr_Layout_List *list = nullptr;
  int32_t startX = 0;  // the line position before the run
  int32_t endX = 0;
};

void placeContraryRun(Layout_State *s, ContraryRun &run) {
  if (run.list == nullptr) return;
  s->current.lineStartX = run.startX;
  s->current.lineEndX = run.endX;
  Layout_Utils_placeInlineList(s->inlineList, &run.list, s->current.direction, &s->current.lineStartX,
                               &s->current.lineEndX);
  run.list = nullptr;
}

// Objects that lay themselves out elsewhere are passed over with everything inside them, the placeholders
// the iterator hands out for the groups nested in a wrapping object included.
long passOverGroup(Layout_Iter *iter, Edr_Object *group) {
  Edr_Object *const placeholder = Edr_Iterator_wrappingPlaceholder();
  for (;;) {
    ObjInfo next{};
    if (long err = Layout_Iter_peekNextObj(iter, &next); err != 0) return err;
    if (next.object == nullptr || (next.object != placeholder && !Edr_Object_isAncestor(next.object, group))) return 0;
    if (long err = Layout_Iter_getNextObj(iter, &next); err != 0) return err;
  }
}

bool passedOver(const Layout_State *s, const ObjInfo &item) {
  if (s->flowMode != kLayout_FlowPaged) return false;
  uint16_t wrapping = valueOf(item.style, P::Edr_Style_PropertyType_WenaxTextWrapping);
  if (wrapping != 0 && wrapping != V::Edr_Style_PropertyValue_Inline) return true;
  // A leaf reads its parent's style: the alignment it sees is that of the text box it lies in, not one of
  // its own, and the leaf is laid out in that box.
  if (item.object != nullptr && Edr_getObjectType(item.object) == Edr_ObjectType_Group &&
      valueOf(item.style, P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment) != 0)
    return true;
  return valueOf(item.style, P::Edr_Style_PropertyType_TableLayout) ==
         V::Edr_Style_PropertyValue_WenaxHangulInlineTableLayout;
}

// The container of a word-processing drawing that stands in the text: a group that wraps inline and is the
// content of a drawing group. Its positioned content is laid out as one inline block.
bool isInlineDrawing(const Layout_State *s, const ObjInfo &item) {
  if (s->document == nullptr || item.object == nullptr || Edr_getObjectType(item.object) != Edr_ObjectType_Group)
    return false;
  if (Edr_Style_getProperty(item.style, P::Edr_Style_PropertyType_WenaxTextWrapping, nullptr, nullptr) !=
      V::Edr_Style_PropertyValue_Inline)
    return false;
  Edr_Object *parent = Edr_getParentObject(item.object);
  return parent != nullptr && Edr_Drawing_isDrawing(s->document, parent);
}

// A block-level item that wraps with the text: its positioned content is laid into a list of its own, moved
// to the line position and, in flows that are not paged, scaled down to the room it has. An inline drawing's
// content is walked on an iterator of its own, which ends with the drawing; the line's iterator passes over
// it afterwards.
long placeInlineBlock(Layout_State *s, Layout_Iter *iter, ObjInfo &item, bool *putBack, bool ownContent) {
  *putBack = false;
  const int32_t rest = pal::saturate32(int64_t{s->current.lineEndX} - s->current.lineStartX);
  int32_t width = 0, height = 0;
  const bool hasWidth = Layout_Style_getWidth(item.style, &width, 0, s->containingWidth) != 0;
  const bool hasHeight = Layout_Style_getHeight(item.style, &height, 0, s->containingWidth) != 0;
  if (lineHasContent(s) && (hasWidth ? rest < width : rest < 0)) {
    Layout_Iter_requeueFrom(iter, &item);
    *putBack = true;
    return 0;
  }
  const BoundingBox *area = s->packer != nullptr ? Packer_getLayoutArea(s->packer) : nullptr;
  const int32_t areaHeight = area != nullptr ? pal::saturate32(int64_t{area->y1} - area->y0) : INT32_MAX;
  if (hasHeight && s->flowMode == kLayout_FlowPaged && height > areaHeight) height = 0;
  Edr_Layout_List *own = Edr_Layout_List_create();
  if (own == nullptr) return layout_err::kNoMemory;
  Edr_Layout_List *keptList = s->list;
  s->list = own;
  Layout_State *handle = s;
  Edr_Style_Context *style = Edr_Style_Context_newRef(item.style);
  const int32_t top = area != nullptr ? area->y1 : 0;
  Layout_Iter *content = iter;
  long err = 0;
  if (ownContent) err = Layout_Iter_create(&content, s, item.object, item.style, s->flowMode == kLayout_FlowPanorel);
  // On the line's iterator the block ends with its group (a positioned style's, the style's parent): what
  // follows it in the paragraph, a drawing anchored beside it or the rest of the text, is not part of it.
  Edr_Object *const keptWithin = iter->within;
  if (!ownContent)
    iter->within =
        Edr_getObjectType(item.object) == Edr_ObjectType_Group ? item.object : Edr_getParentObject(item.object);
  if (err == 0)
    err = Layout_handlePositionedOrigins(&handle, content, style, s->current.lineStartX,
                                         pal::saturate32(-int64_t{top} - (hasHeight ? height : 0)), 0, 0);
  iter->within = keptWithin;
  if (ownContent && content != iter) Layout_Iter_destroy(content);
  if (err == 0 && ownContent) err = passOverGroup(iter, item.object);
  Edr_Style_Context_destroy(style);
  s->list = keptList;
  if (err != 0) {
    Edr_Layout_List_destroyContent(own);
    Edr_Layout_List_destroy(own);
    return err;
  }
  BoundingBox box{};
  Edr_Layout_List_getBoundingBox(own, &box);
  // An inline drawing of a right-to-left block stands at the line's end and the line ends before it.
  const bool fromEnd = ownContent && s->current.direction == V::Edr_Style_PropertyValue_Rtl;
  if (box.x0 != INT32_MIN && box.x0 < box.x1) {
    const int32_t edge = fromEnd ? s->current.lineEndX : s->current.lineStartX;
    Edr_Layout_List_moveByOffset(own, pal::saturate32(int64_t{edge} - (fromEnd ? box.x1 : box.x0)),
                                 pal::saturate32(-int64_t{box.y0}));
    int64_t w = int64_t{box.x1} - box.x0, h = int64_t{box.y1} - box.y0;
    if (s->flowMode != kLayout_FlowPaged) {
      int64_t room = areaHeight;
      if (s->isFootnoteArea && room > kLayout_FootnoteBlockReserve) room -= kLayout_FootnoteBlockReserve;
      // The smaller of the two ratios, 16.16.
      int64_t scale = 0x10000;
      if (w > rest && w > 0 && rest > 0) scale = (int64_t{rest} << 16) / w;
      if (h > room && h > 0 && room > 0 && ((room << 16) / h) < scale) scale = (room << 16) / h;
      if (scale < 0x10000) {
        Wasp_Transform t = {pal::saturate32(scale), 0, 0, pal::saturate32(scale), 0, 0};
        Wasp_Point origin = {edge, 0};
        if (long e = Edr_Layout_List_transform(s->engine, own, origin, &t); e != 0) {
          Edr_Layout_List_destroyContent(own);
          Edr_Layout_List_destroy(own);
          return e;
        }
        w = w * scale >> 16;
      }
    }
    if (fromEnd)
      s->current.lineEndX = pal::saturate32(int64_t{s->current.lineEndX} - w);
    else
      s->current.lineStartX = pal::saturate32(int64_t{s->current.lineStartX} + w);
  }
  err = Edr_Layout_List_concatenate(s->inlineList, own);
  if (err != 0) Edr_Layout_List_destroyContent(own);
  Edr_Layout_List_destroy(own);
  return err;
}

bool isWhite(char16_t c) { return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20; }

// A line may end between two units placed one after the other.
bool breaksBetween(char16_t before, char16_t after) {
  const char16_t pair[2] = {before, after};
  int32_t pos = 1;
  return Text_WordBoundary_findPreviousN(pair, 2, &pos) != 0 && (pos == 1 || isWhite(before));
}

// A line may end inside a piece of text, after at least one of its units.
bool breaksInside(const char16_t *text, int32_t n) {
  if (n < 2) return false;
  int32_t pos = n - 1;
  if (!Text_WordBoundary_findPreviousN(text, n, &pos)) return false;
  while (pos > 0 && isWhite(text[pos - 1])) pos--;
  return pos > 0;
}

// What the line filling keeps to end a line at its last break opportunity when a piece of text that joins
// the text before it without one goes to the next line whole. Only lines of plain text, and the inline
// groups around it, are filled again.
struct BreakTrack {
  bool usable = true;
  char16_t last = 0;  // the last unit placed; 0: none, or an item a line may break after
  bool found = false;
  int32_t stop = 0;  // short of the end of the last piece a line may break in or before

  void barrier() {
    usable = false;
    found = false;
    last = 0;
  }
};

}  // namespace

int Layout_Text_isDeferredLineBreak(Layout_State *state, const ObjInfo *item) {
  if (item == nullptr || !isText(item->object)) return 0;
  const char16_t *text = nullptr;
  uint32_t length = 0;
  Layout_getText(state, item, &text, nullptr, &length);
  return text != nullptr && length > 0 && text[0] == kVerticalTab ? 1 : 0;
}

long Layout_placeLineSegment(Layout_State *state, Layout_LineTabs *tabs, Layout_Iter *iter, int32_t *lineStart,
                             int32_t *lineEnd, int32_t contentWidth, int *skipLeadingTabs, int32_t areaLeft) {
  (void)areaLeft;
  if (state == nullptr || iter == nullptr || lineStart == nullptr || lineEnd == nullptr)
    return layout_err::kBadArgument;
  Layout_State *s = state;
  if (s->inlineList == nullptr) return layout_err::kBadArgument;
  const int32_t segmentStart = *lineStart;
  s->current.lineStartX = *lineStart;
  s->current.lineEndX = *lineEnd;
  int localSkip = 0;
  int *skip = skipLeadingTabs != nullptr ? skipLeadingTabs : &localSkip;
  int atLineStart = 1;
  const bool rtlBlock = s->current.direction == V::Edr_Style_PropertyValue_Rtl;
  ContraryRun run;
  bool previousEndedRun = false;
  long result = kLayout_LineBlockEnd;
  BreakTrack track;
  track.usable = !rtlBlock && s->rotated.mode == 0;

  auto finish = [&](long code) {
    if (s->rotated.pending) {
      long err = Layout_postProcessRotatedText(s, &s->rotated.lineBox, s->rotated.vertical, s->rotated.sign,
                                               s->rotated.hasTransform ? &s->rotated.transform : nullptr,
                                               s->rotated.originOffset, s->rotated.lineAlign);
      if (err != 0 && code == 0) code = err;
    }
    placeContraryRun(s, run);
    *lineStart = s->current.lineStartX;
    *lineEnd = s->current.lineEndX;
    return code;
  };

  for (;;) {
    ObjInfo item{};
    if (long err = Layout_Iter_getNextObj(iter, &item); err != 0) return finish(err);
    if (item.object == nullptr) return finish(kLayout_LineBlockEnd);
    const uint16_t display = valueOf(item.style, P::Edr_Style_PropertyType_Display);
    if (display == V::Edr_Style_PropertyValue_TableCaption && s->tableInProgress != nullptr && *s->tableInProgress)
      continue;
    if (item.flags & layout_item::kFloat) {
      track.barrier();
      if (long err = Layout_Iter_defer(iter, &item); err != 0) return finish(err);
      if (!lineHasContent(s) && run.list == nullptr) return finish(kLayout_LineFloatDeferred);
      continue;
    }
    if (item.style != nullptr && Edr_Style_isExplicitProperty(item.style, P::Edr_Style_PropertyType_TextAlign))
      s->current.textAlign = Layout_Style_getTextAlign(item.style);
    if (passedOver(s, item)) {
      track.barrier();
      if (long err = passOverGroup(iter, item.object); err != 0) return finish(err);
      continue;
    }
    const bool inlineDrawing = isInlineDrawing(s, item);
    if (inlineDrawing || Layout_isBlockLevel(item.style, item.object) ||
        Layout_isAbsolutePosition(item.style, item.object) || Layout_isInlinePosition(item.object)) {
      if (valueOf(item.style, P::Edr_Style_PropertyType_WenaxTextWrapping) == 0) {
        Layout_Iter_requeueFrom(iter, &item);
        return finish(kLayout_LineBlockEnd);
      }
      track.barrier();
      placeContraryRun(s, run);
      bool putBack = false;
      if (long err = placeInlineBlock(s, iter, item, &putBack, inlineDrawing); err != 0) return finish(err);
      if (putBack) return finish(0);
      result = 0;
      continue;
    }

    uint16_t whiteSpace = valueOf(item.style, P::Edr_Style_PropertyType_WhiteSpace);
    if (whiteSpace == V::Edr_Style_PropertyValue_Nowrap && s->tableInProgress != nullptr && *s->tableInProgress &&
        (s->blockFlags & layout_block::kCellWidthGiven))
      whiteSpace = V::Edr_Style_PropertyValue_Normal;
    bool lineBreak = Layout_isBreakInLine(item.style, item.object) != 0;
    if (!lineBreak && isText(item.object) &&
        (whiteSpace == V::Edr_Style_PropertyValue_Wrap || whiteSpace == V::Edr_Style_PropertyValue_Pre))
      lineBreak = Layout_Text_consumeLineBreak(s, &item) != 0;
    if (lineBreak) {
      if (s->flowMode != kLayout_FlowPaged && isText(item.object)) {
        const char16_t *t = nullptr;
        uint32_t n = 0;
        Layout_getText(s, &item, &t, nullptr, &n);
        uint32_t k = 0;
        while (t != nullptr && k < n && (t[k] == kCarriageReturn || t[k] == kLineFeed)) k++;
        item.offset += k;
      }
      if (!Layout_isStateBreak(item.style, item.object)) {
        Layout_Iter_requeueFrom(iter, &item);
        return finish(kLayout_LineForcedBreak);
      }
      placeContraryRun(s, run);
      s->current.lineStartX = s->current.lineEndX;
      long err =
          Layout_processInlineObject(s, tabs, iter, segmentStart, &item, contentWidth, &atLineStart, skip, whiteSpace);
      if (err != 0 && err != kLayout_TextLineFull && err != kLayout_TextEmptyMeasure) return finish(err);
      bool column = valueOf(item.style, P::Edr_Style_PropertyType_WenaxBreak) == V::Edr_Style_PropertyValue_BreakColumn;
      return finish(column ? kLayout_LineColumnBreak : kLayout_LinePageBreak);
    }
    const bool deferredBreak = Layout_Text_isDeferredLineBreak(s, &item) != 0;

    // Items that run against the block's direction go to the run's own list.
    const bool rtlRun = (item.flags & layout_item::kRtlRun) != 0;
    const bool reversed = (item.flags & layout_item::kReversed) != 0;
    const bool flip = (item.flags & layout_item::kInMultiItemRun) != 0 && reversed != rtlRun;
    const bool contrary = rtlBlock != rtlRun || flip;
    if (flip) item.flags ^= layout_item::kRtlRun;
    if (previousEndedRun || !contrary) placeContraryRun(s, run);
    previousEndedRun = flip && (item.flags & layout_item::kLastOfRun) != 0;
    Edr_Layout_List *line = s->inlineList;
    if (contrary) {
      if (run.list == nullptr) {
        run.list = Edr_Layout_List_create();
        if (run.list == nullptr) return finish(layout_err::kNoMemory);
        run.startX = s->current.lineStartX;
        run.endX = s->current.lineEndX;
      }
      s->lineList = line;
      s->inlineList = run.list;
    }
    // What the line filling needs to end the line at an earlier break: the text of a plain piece.
    const char16_t *units = nullptr;
    uint32_t unitCount = 0;
    if (track.usable) {
      const bool inlineGroup =
          Edr_getObjectType(item.object) == Edr_ObjectType_Group && display == V::Edr_Style_PropertyValue_Inline;
      const bool plain = isText(item.object) && !contrary && whiteSpace != V::Edr_Style_PropertyValue_Pre &&
                         whiteSpace != V::Edr_Style_PropertyValue_Nowrap &&
                         (item.flags & layout_item::kVerticalText) == 0 &&
                         display != V::Edr_Style_PropertyValue_WenaxFootnoteReference &&
                         display != V::Edr_Style_PropertyValue_WenaxEndnoteReference;
      if (plain) Layout_getText(s, &item, &units, nullptr, &unitCount);
      // Tabs, breaks and other controls start pieces of their own that the line filling lays out apart.
      if (units != nullptr && unitCount > 0 && (units[0] < 0x20 || units[0] == 0x7F)) units = nullptr;
      if (!(inlineGroup || (plain && units != nullptr))) track.barrier();
      if (unitCount == 0) units = nullptr;
    }
    const uint32_t offsetBefore = item.offset;
    const int32_t xBefore = s->current.lineStartX;
    const bool hadContent = lineHasContent(s);
    long err =
        Layout_processInlineObject(s, tabs, iter, segmentStart, &item, contentWidth, &atLineStart, skip, whiteSpace);
    if (contrary) {
      s->inlineList = line;
      s->lineList = nullptr;
    }
    if (units != nullptr) {
      const uint32_t used = item.offset >= offsetBefore ? item.offset - offsetBefore : 0;
      if (used == 0 && err == kLayout_TextLineFull && s->current.lineStartX == xBefore) {
        // The piece goes to the next line whole though nothing allows a break before it.
        if (track.found && track.last != 0 && !breaksBetween(track.last, units[0]) && !s->earlierBreak.inForce) {
          s->earlierBreak.wanted = 1;
          s->earlierBreak.wantedStop = track.stop;
        }
      } else if (used > 0 && used <= unitCount) {
        const int32_t n = static_cast<int32_t>(used);
        const bool join = hadContent && (track.last == 0 || breaksBetween(track.last, units[0]));
        if ((join || breaksInside(units, n)) && s->current.lineStartX > xBefore) {
          // Half a unit short of the piece's end, past what measuring rounds.
          const int64_t width = int64_t{s->current.lineStartX} - xBefore;
          const int64_t half = width / (2 * int64_t{n});
          track.found = true;
          track.stop = pal::saturate32(int64_t{s->current.lineStartX} - (half > 1 ? half : 1));
        }
        track.last = units[n - 1];
      }
    }
    if (err == kLayout_TextLineFull || err == kLayout_TextEmptyMeasure)
      return finish(result == kLayout_LineBlockEnd ? 0 : result);
    if (err != 0) return finish(err);
    result = 0;
    if (deferredBreak) return finish(kLayout_LineForcedBreak);
  }
}

namespace {

// A text of count characters added to the list, ending at x. Objects of a line sit on y = 0 until the line
// is moved onto its baseline.
long createLineText(Layout_State *state, Edr_Layout_List *list, const Layout_TextAttrs *attrs, const char16_t *text,
                    int32_t count, int32_t endX, int32_t baseline) {
  (void)baseline;
  if (state == nullptr || list == nullptr || attrs == nullptr || text == nullptr || count <= 0 ||
      state->layoutContext == nullptr)
    return layout_err::kBadArgument;
  int32_t fit = 0;
  Font_Box box{};
  if (long err = Layout_measureText(attrs, INT32_MAX, text, count, &fit, &box); err != 0) return err;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Text, nullptr, nullptr, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc(static_cast<size_t>(count) * sizeof(char16_t)));
  Layout_TextAttrs *shared = nullptr;
  if (copy == nullptr || Layout_TextAttrs_getCached(&state->layoutContext->textAttrs, attrs, &shared) != 0) {
    Pal_Mem_free(copy);
    Edr_Layout_StaticObject_destroy(o);
    return layout_err::kNoMemory;
  }
  std::memcpy(copy, text, static_cast<size_t>(count) * sizeof(char16_t));
  o->u.text.characters = copy;
  o->u.text.count = static_cast<uint32_t>(count);
  o->u.text.attrs = shared;
  o->flags |= edr_layout_flag::kOwnsCharacters | layout_textobj::kLeader;
  Edr_Style_setStandardColor(&o->u.text.colour, 1);
  o->box = {0, box.y0, box.x1 > box.x0 ? box.x1 - box.x0 : 0, box.y1};
  o->offsetX = pal::saturate32(int64_t{endX} - o->box.x1);
  Edr_Layout_List_addToEnd(list, o);
  return 0;
}

}  // namespace

void Layout_installTextLayout(void) {
  Layout_Hooks *h = Layout_getHooks();
  h->placeLineSegment = Layout_placeLineSegment;
  h->createTextObject = createLineText;
}
