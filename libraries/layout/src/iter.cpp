// The inline iterator.
#include "layout/iter.h"

#include <climits>
#include <cstring>

#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/traverse.h"
#include "layout/bidi.h"
#include "layout/errors.h"
#include "layout/inlinegroup.h"
#include "layout/limits.h"
#include "layout/state.h"
#include "layout/style.h"
#include "pal/mem.h"

namespace {

using V = Edr_Style_PropertyValue;
using namespace layout_item;

constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kSpace = u' ';

uint16_t valueOf(const Edr_Style_Context *s, int32_t property) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, property, nullptr, nullptr);
}

bool isText(Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Text; }
bool isGroup(Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

uint32_t fullLength(Edr_Object *o) {
  if (!isText(o)) return 1;
  Edr_TextData *t = Edr_getTextData(o);
  if (t == nullptr || t->count <= 0) return 0;
  return t->count > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(t->count);
}

// The first queue of an iterator is made with the iterator, right behind it: layout makes an iterator for
// every block it places.
ObjInfo *firstQueue(Layout_Iter *it) { return reinterpret_cast<ObjInfo *>(it + 1); }

// embedded is the array's first storage when that is not the array's own allocation.
long grow(ObjInfo **array, int32_t *capacity, int32_t needed, ObjInfo *embedded = nullptr) {
  if (needed <= *capacity) return 0;
  int64_t c = *capacity == 0 ? kLayout_IterInitialCapacity : int64_t{*capacity} * 2;
  while (c < needed) c *= 2;
  if (c > INT32_MAX / static_cast<int64_t>(sizeof(ObjInfo))) return layout_err::kNoMemory;
  size_t bytes = static_cast<size_t>(c) * sizeof(ObjInfo);
  ObjInfo *n = nullptr;
  if (embedded != nullptr && *array == embedded) {
    n = static_cast<ObjInfo *>(Pal_Mem_malloc(bytes));
    if (n != nullptr) std::memcpy(n, embedded, static_cast<size_t>(*capacity) * sizeof(ObjInfo));
  } else {
    n = static_cast<ObjInfo *>(Pal_Mem_realloc(*array, bytes));
  }
  if (n == nullptr) return layout_err::kNoMemory;
  *array = n;
  *capacity = static_cast<int32_t>(c);
  return 0;
}

void release(ObjInfo *item) {
  if (item->style != nullptr) Edr_Style_Context_destroy(item->style);
  item->style = nullptr;
}

ObjInfo newItem(Layout_Iter *it, Edr_Object *object, Edr_Style_Context *style, bool boundary) {
  ObjInfo i{};
  i.style = style;
  i.object = object;
  i.length = fullLength(object);
  if (isGroup(object) && !it->panorel) {
    uint16_t f = valueOf(style, Edr_Style_PropertyType_Float);
    if (f == V::Edr_Style_PropertyValue_Left || f == V::Edr_Style_PropertyValue_Right) i.flags |= kFloat;
  }
  if (boundary) i.flags |= kWordBreakBefore;
  if (valueOf(style, Edr_Style_PropertyType_Direction) == V::Edr_Style_PropertyValue_Rtl)
    i.flags |= kRightToLeft | kRtlRun | kReversed;
  if (valueOf(style, Edr_Style_PropertyType_WenaxAllGlyphsRotate) == V::Edr_Style_PropertyValue_Right)
    i.flags |= kRotatedGlyphs | kRightToLeft | kRtlRun | kReversed;
  if (style != nullptr && Edr_Style_isExplicitProperty(style, Edr_Style_PropertyType_Direction))
    i.flags |= kExplicitDirection;
  return i;
}

// Pulls the next leaf of the model into the queue; *none when the block has no more.
long pull(Layout_Iter *it, bool *none) {
  *none = false;
  Edr_IteratorItem leaf{};
  int boundary = 0, end = 0;
  long err = Edr_Iterator_next(it->model, &leaf, &boundary, &end);
  if (err != 0) return err;
  if (leaf.object == nullptr) {
    *none = true;
    return 0;
  }
  if (long e = grow(&it->queue, &it->capacity, it->count + 1, firstQueue(it)); e != 0) return e;
  Edr_Style_Context *style = leaf.context != nullptr ? Edr_Style_Context_newRef(leaf.context) : nullptr;
  it->queue[it->count++] = newItem(it, leaf.object, style, it->boundaryPending != 0);
  it->boundaryPending = boundary;
  return 0;
}

bool isTextBoxAlignedGroup(const Edr_Style_Context *style) {
  uint16_t v = valueOf(style, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment);
  if (v == V::Edr_Style_PropertyValue_Middle || v == V::Edr_Style_PropertyValue_Bottom ||
      v == V::Edr_Style_PropertyValue_Top)
    return true;
  return valueOf(style, Edr_Style_PropertyType_TableLayout) == V::Edr_Style_PropertyValue_WenaxHangulInlineTableLayout;
}

bool isInlinePositionObject(Edr_Object *o) {
  if (o == nullptr || Edr_getObjectType(o) != Edr_ObjectType_Style) return false;
  const Edr_Style_Property *p = Edr_getStyleData(o);
  return p != nullptr && p->id == Edr_Style_PropertyType_Position &&
         (p->value == V::Edr_Style_PropertyValue_Absolute || p->value == V::Edr_Style_PropertyValue_Kind_PositionedOrigins);
}

// --- bidirectional resolution of one line -----------------------------------------------------------------

struct BidiLine {
  Layout_Iter *it;
  int32_t first;        // index of the line's first item
  int32_t last;         // index of its last item
  int32_t feedNext;     // the next item the feed gives
  int32_t passDirection;  // explicit direction of the pass's first item; -2 none yet
  int32_t runItem;      // the item the next run starts in
  int64_t runBase;      // characters of the line before runItem
  bool changed;
  long error;
};

// The part of an item that belongs to the current line: its text, length, direction and whether it is a
// paragraph end. Non-text items have none.
void textAndLength(Layout_Iter *it, int32_t index, const char16_t **text, uint32_t *length, int32_t *direction,
                   bool *paragraphEnd) {
  ObjInfo &i = it->queue[index];
  *text = nullptr;
  *length = 1;
  *paragraphEnd = false;
  *direction = (i.flags & kExplicitDirection) ? static_cast<int32_t>(i.flags & kRightToLeft) : -1;
  if (!isText(i.object)) return;
  const char16_t *chars = nullptr;
  uint32_t total = 0;
  Layout_Iter_getTextFromObjInfo(it->document, &i, &chars, &total);
  if (i.length == 0) i.length = total > i.start ? total - i.start : 0;
  uint32_t begin = i.start + (index == it->checkPointIndex && it->checkPointOffset != 0xFFFFFFFFu ? it->checkPointOffset : 0);
  uint32_t end = (index == it->position && i.offset != 0) ? i.start + i.offset : i.start + i.length;
  if (end > total) end = total;
  if (begin > end) begin = end;
  *text = chars + begin;
  *length = end - begin;
  if (total == 1 && chars[0] == kParagraphSeparator) *paragraphEnd = true;
}

uint32_t lineBegin(Layout_Iter *it, int32_t index) {
  const ObjInfo &i = it->queue[index];
  return i.start + (index == it->checkPointIndex && it->checkPointOffset != 0xFFFFFFFFu ? it->checkPointOffset : 0);
}

// The feed of the line: one item's part per call; a length of 0 ends the pass. An item whose explicit direction
// differs from that of the pass's first item starts another pass (*again).
long nextObjCb(void *data, const char16_t **text, int32_t *length, void *argument, int32_t *direction) {
  auto *b = static_cast<BidiLine *>(data);
  auto *again = static_cast<int *>(argument);
  static const char16_t kOneSpace[1] = {kSpace};
  *text = nullptr;
  *length = 0;
  for (;;) {
    if (b->feedNext > b->last) return 0;
    const char16_t *t = nullptr;
    uint32_t n = 0;
    int32_t dir = -1;
    bool para = false;
    textAndLength(b->it, b->feedNext, &t, &n, &dir, &para);
    if (para) {
      b->feedNext = b->last + 1;
      return 0;
    }
    if (t != nullptr && n == 0) {
      // Nothing of this text is on the line; the next run marks it.
      b->feedNext++;
      continue;
    }
    if (b->passDirection == -2) {
      b->passDirection = dir;
    } else if (dir != b->passDirection) {
      *again = 1;
      return 0;
    }
    if (t == nullptr) {
      *text = kOneSpace;
      *length = 1;
    } else {
      *text = t;
      *length = n > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
    }
    if (dir >= 0) *direction = dir;
    b->feedNext++;
    return 0;
  }
}

// Splits the queue item at the character index (relative to the object's text); the second half gets its own
// style context.
long splitItem(Layout_Iter *it, int32_t index, uint32_t at) {
  if (long e = grow(&it->queue, &it->capacity, it->count + 1, firstQueue(it)); e != 0) return e;
  ObjInfo &first = it->queue[index];
  ObjInfo second = first;
  uint32_t fullEnd = first.start + (first.length == 0 ? fullLength(first.object) - first.start : first.length);
  second.start = at;
  second.length = fullEnd > at ? fullEnd - at : 0;
  second.repeatCount = 0;
  second.mirrored = 0;
  if (first.style != nullptr) {
    Edr_Style_Context *own = Edr_Style_Context_newRef(first.style);
    if (long e = Edr_Style_Context_copyAndRelease(&own); e != 0) return e;
    second.style = own;
  }
  uint32_t consumed = first.start + first.offset;
  if (first.offset != 0 && consumed > at) {
    second.offset = consumed - at;
  } else {
    second.offset = 0;
  }
  first.length = at - first.start;
  if (first.offset > first.length) first.offset = first.length;
  std::memmove(&it->queue[index + 2], &it->queue[index + 1],
               static_cast<size_t>(it->count - index - 1) * sizeof(ObjInfo));
  it->queue[index + 1] = second;
  it->count++;
  if (it->position > index) it->position++;
  else if (it->position == index && consumed > at) it->position++;
  return 0;
}

void setRunFlags(ObjInfo &i, int rtl, int numeric, bool *changed) {
  uint32_t before = i.flags;
  bool expl = (i.flags & kExplicitDirection) != 0;
  if (i.flags & kRotatedGlyphs) {
    i.flags |= expl ? kReversed : (kRightToLeft | kRtlRun | kReversed);
  } else if (numeric) {
    i.flags &= ~kReversed;
    if (!expl) i.flags |= kRightToLeft | kRtlRun;
  } else if (rtl) {
    i.flags |= expl ? kReversed : (kRightToLeft | kRtlRun | kReversed);
  } else {
    i.flags &= expl ? ~kReversed : ~(kRightToLeft | kRtlRun | kReversed);
  }
  if (i.flags != before) *changed = true;
}

long fragmentCb(int32_t runStart, int32_t runLength, int rtl, char16_t mirrored, void *data, int numeric) {
  auto *b = static_cast<BidiLine *>(data);
  Layout_Iter *it = b->it;
  int64_t runEnd = int64_t{runStart} + runLength;
  if (numeric) b->changed = true;
  int32_t firstOfRun = -1, lastOfRun = -1;
  while (b->runItem <= b->last && b->runItem < it->count) {
    int32_t idx = b->runItem;
    const char16_t *t = nullptr;
    uint32_t n = 0;
    int32_t dir = -1;
    bool para = false;
    textAndLength(it, idx, &t, &n, &dir, &para);
    int64_t itemStart = b->runBase;
    int64_t itemEnd = itemStart + n;
    if (itemStart >= runEnd) break;
    if (firstOfRun < 0) firstOfRun = idx;
    bool split = false;
    if (itemEnd > runEnd && isText(it->queue[idx].object)) {
      uint32_t at = lineBegin(it, idx) + static_cast<uint32_t>(runEnd - itemStart);
      if (long e = splitItem(it, idx, at); e != 0) return e;
      if (b->last >= idx + 1 || b->last == idx) b->last++;
      itemEnd = runEnd;
      split = true;
      b->changed = true;
    }
    ObjInfo &i = it->queue[idx];
    setRunFlags(i, rtl, numeric, &b->changed);
    if (mirrored != 0) {
      i.mirrored = mirrored;
      b->changed = true;
    }
    lastOfRun = idx;
    b->runItem++;
    b->runBase = itemEnd;
    if (split || itemEnd >= runEnd || idx >= b->last) break;
  }
  // The run marks tell line filling which items belong together; they alone change nothing of how each
  // item is laid out, so an all left-to-right line is not laid out a second time for them.
  if (firstOfRun >= 0 && lastOfRun > firstOfRun) {
    for (int32_t k = firstOfRun; k < lastOfRun; k++) it->queue[k].flags |= kInMultiItemRun;
    it->queue[lastOfRun].flags |= kInMultiItemRun | kLastOfRun;
  }
  return 0;
}

}  // namespace

long Layout_Iter_create(Layout_Iter **iter, Layout_State *state, Edr_Object *group, Edr_Style_Context *style,
                        int panorel) {
  *iter = nullptr;
  static_assert(sizeof(Layout_Iter) % alignof(ObjInfo) == 0, "the first queue follows the iterator");
  auto *it = static_cast<Layout_Iter *>(
      Pal_Mem_calloc(1, sizeof(Layout_Iter) + kLayout_IterInitialCapacity * sizeof(ObjInfo)));
  if (it == nullptr) return layout_err::kNoMemory;
  it->queue = firstQueue(it);
  it->capacity = kLayout_IterInitialCapacity;
  it->document = state != nullptr ? state->document : nullptr;
  // Past the nesting limit the block's content is laid out flat: the iterator hands out the content of
  // nested blocks as this block's own, and deep groups with the style of the group at the limit.
  const int32_t limit = Layout_getMaxNestingDepth();
  const int32_t depth = state != nullptr && state->shared != nullptr ? state->shared->blockDepth : 0;
  const Edr_IteratorLimits limits = {limit, depth >= limit ? 1 : 0};
  long err = Edr_Iterator_createLimited(it->document, group, style, &limits, &it->model);
  if (err != 0) {
    Pal_Mem_free(it);
    return err;
  }
  if (state != nullptr && state->shared != nullptr) {
    for (int k = 0; k < 2; k++) {
      it->groupLists[k] = &state->shared->inlineGroups[k];
      it->lastGroups[k] = Layout_InlineGroup_findLast(it->groupLists[k]);
    }
  }
  it->checkPointIndex = -1;
  it->checkPointOffset = 0xFFFFFFFFu;
  it->panorel = panorel ? 1 : 0;
  it->docType = it->document != nullptr ? Edr_Internal_docType(it->document) : 0;
  *iter = it;
  return 0;
}

void Layout_Iter_destroy(Layout_Iter *iter) {
  if (iter == nullptr) return;
  for (int32_t k = 0; k < iter->count; k++) release(&iter->queue[k]);
  for (int32_t k = 0; k < iter->deferredCount; k++) release(&iter->deferred[k]);
  for (int k = 0; k < 2; k++)
    if (iter->groupLists[k] != nullptr) Layout_InlineGroup_rewindList(iter->groupLists[k], iter->lastGroups[k]);
  Edr_Iterator_destroy(iter->model);
  if (iter->queue != firstQueue(iter)) Pal_Mem_free(iter->queue);
  Pal_Mem_free(iter->deferred);
  Pal_Mem_free(iter);
}

long Layout_Iter_getNextObj(Layout_Iter *iter, ObjInfo *item) {
  *item = ObjInfo{};
  if (iter->position >= iter->count) {
    bool none = false;
    if (long err = pull(iter, &none); err != 0) return err;
    if (none) return 0;
  }
  *item = iter->queue[iter->position++];
  bool stop = false;
  if (iter->stopAtGroup && isGroup(item->object) && !isTextBoxAlignedGroup(item->style)) stop = true;
  if (iter->stopAtInlinePositioning && isInlinePositionObject(item->object)) stop = true;
  if (iter->within != nullptr && item->object != Edr_Iterator_wrappingPlaceholder() &&
      !Edr_Object_isAncestor(item->object, iter->within))
    stop = true;
  if (stop) {
    Layout_Iter_requeueFrom(iter, item);
    *item = ObjInfo{};
  }
  return 0;
}

long Layout_Iter_peekNextObj(Layout_Iter *iter, ObjInfo *item) {
  int32_t at = iter->position;
  long err = Layout_Iter_getNextObj(iter, item);
  if (err != 0) return err;
  iter->position = at;
  return 0;
}

long Layout_Iter_requeueFrom(Layout_Iter *iter, const ObjInfo *item) {
  if (iter->count == 0) return 0;
  int32_t oldPosition = iter->position < iter->count ? iter->position : iter->count;
  // The object itself, or else the nearest queued group holding it: a child that a group lays out by itself
  // (a view or picture in a scaled inline group) is not in the queue, and restarting from the queue's head
  // would lay the whole run out again before it.
  // The head of the queue is where the search ends anyway: the climb stops there, or at once when nothing
  // lies after it, instead of going up to the root through every group that holds the line.
  int32_t found = 0;
  const Edr_Object *head = iter->queue[0].object;
  for (Edr_Object *o = item->object; oldPosition > 1 && o != nullptr && found == 0; o = Edr_getParentObject(o)) {
    for (int32_t k = oldPosition - 1; k >= 1; k--) {
      if (iter->queue[k].object == o) {
        found = k;
        break;
      }
    }
    if (o == head) break;
  }
  ObjInfo &e = iter->queue[found];
  if (e.offset == item->offset) {
    if (e.repeatCount < INT32_MAX) e.repeatCount++;
  } else {
    e.repeatCount = 0;
  }
  e.offset = item->offset;
  for (int32_t k = found + 1; k < oldPosition; k++) iter->queue[k].offset = 0;
  iter->position = found;
  return 0;
}

long Layout_Iter_defer(Layout_Iter *iter, const ObjInfo *item) {
  if (long e = grow(&iter->deferred, &iter->deferredCapacity, iter->deferredCount + 1); e != 0) return e;
  ObjInfo copy = *item;
  copy.style = item->style != nullptr ? Edr_Style_Context_newRef(item->style) : nullptr;
  iter->deferred[iter->deferredCount++] = copy;
  return 0;
}

long Layout_Iter_getNextDeferred(Layout_Iter *iter, ObjInfo *item) {
  *item = ObjInfo{};
  if (iter->deferredRead < iter->deferredCount) *item = iter->deferred[iter->deferredRead++];
  return 0;
}

void Layout_Iter_flushLine(Layout_Iter *iter) {
  int32_t n = iter->position < iter->count ? iter->position : iter->count;
  for (int32_t k = 0; k < n; k++) release(&iter->queue[k]);
  if (n > 0 && iter->count > n)
    std::memmove(iter->queue, iter->queue + n, static_cast<size_t>(iter->count - n) * sizeof(ObjInfo));
  iter->count -= n;
  iter->position = 0;
  iter->checkPointIndex = -1;
  iter->checkPointOffset = 0xFFFFFFFFu;
}

void Layout_Iter_setCheckPoint(Layout_Iter *iter) {
  iter->checkPointIndex = iter->position;
  iter->checkPointOffset = iter->position < iter->count ? iter->queue[iter->position].offset : 0;
}

void Layout_Iter_revertToCheckPoint(Layout_Iter *iter) {
  if (iter->checkPointIndex < 0) return;
  iter->position = iter->checkPointIndex;
  if (iter->position < iter->count) iter->queue[iter->position].offset = iter->checkPointOffset;
  for (int32_t k = iter->position + 1; k < iter->count; k++) iter->queue[k].offset = 0;
}

int Layout_Iter_stillAtCheckPoint(const Layout_Iter *iter) {
  if (iter->position != iter->checkPointIndex) return 0;
  if (iter->position >= iter->count) return 1;
  return iter->queue[iter->position].offset == iter->checkPointOffset ? 1 : 0;
}

void Layout_Iter_StopAtInlinePositioning(Layout_Iter *iter) { iter->stopAtInlinePositioning = 1; }
void Layout_Iter_AllowInlinePositioning(Layout_Iter *iter) { iter->stopAtInlinePositioning = 0; }
void Layout_Iter_StopAtGroup(Layout_Iter *iter) { iter->stopAtGroup = 1; }
void Layout_Iter_AllowGroup(Layout_Iter *iter) { iter->stopAtGroup = 0; }

long Layout_Iter_advanceToObjectLineage(Layout_Iter *iter, const Edr_Lineage *lineage) {
  while (iter->position < iter->count) {
    if (Edr_Obj_objectInLineage(lineage, iter->queue[iter->position].object)) return 0;
    iter->position++;
    // The item before the position and everything before it go.
    int32_t drop = iter->position - 1;
    for (int32_t k = 0; k < drop; k++) release(&iter->queue[k]);
    std::memmove(iter->queue, iter->queue + drop, static_cast<size_t>(iter->count - drop) * sizeof(ObjInfo));
    iter->count -= drop;
    iter->position = 1;
    iter->checkPointIndex = -1;
    iter->checkPointOffset = 0xFFFFFFFFu;
  }
  return Edr_Iterator_advanceToObjectLineage(iter->model, lineage);
}

long Layout_Iter_applyBidiToLine(Layout_Iter *iter, int paragraphRtl, int *reflow) {
  *reflow = 0;
  if (iter->count == 0) return 0;
  int32_t first = iter->checkPointIndex < 0 ? 0 : iter->checkPointIndex;
  int32_t last;
  if (iter->position >= iter->count)
    last = iter->count - 1;
  else if (iter->queue[iter->position].offset != 0)
    last = iter->position;
  else
    last = iter->position - 1;
  if (first >= iter->count || last < first) return 0;
  bool changed = false;
  ObjInfo &head = iter->queue[first];
  if ((head.flags & kRightToLeft) == 0 && (head.flags & (kRtlRun | kReversed)) != 0) {
    head.flags &= ~(kRtlRun | kReversed);
    changed = true;
  }
  BidiLine b{iter, first, last, first, -2, first, 0, false, 0};
  const uint32_t flags = iter->docType == edr_doctype::kHtml ? kBidi_TabsAsSpaces : 0;
  for (;;) {
    int again = 0;
    // Run positions count the characters of this pass, which starts where the last feed stopped.
    b.passDirection = -2;
    b.runItem = b.feedNext;
    b.runBase = 0;
    int32_t direction = paragraphRtl ? kBidi_RightToLeft : kBidi_LeftToRight;
    long err = Bidi_processLine(nextObjCb, fragmentCb, &direction, &b, flags, &again);
    if (err != 0) return err;
    if (!again || b.feedNext > b.last) break;
  }
  changed = changed || b.changed;
  if (changed) {
    Layout_Iter_revertToCheckPoint(iter);
    *reflow = 1;
  }
  return 0;
}

void Layout_Iter_getTextFromObjInfo(Edr *document, const ObjInfo *item, const char16_t **text, uint32_t *length) {
  (void)document;
  *text = nullptr;
  *length = 0;
  const Edr_Style_Context *s = item->style;
  int64_t n = 0;
  const char16_t *t = nullptr;
  if (s != nullptr && valueOf(s, Edr_Style_PropertyType_Display) == V::Edr_Style_PropertyValue_DrawingPlaceholder)
    t = Layout_Style_getString(s, Edr_Style_PropertyType_WenaxFooterOdd, &n);
  else if (s != nullptr)
    t = Layout_Style_getString(s, Edr_Style_PropertyType_ClickHerePlaceholder, &n);
  if (t != nullptr) {
    *text = t;
    *length = n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(n);
    return;
  }
  if (!isText(item->object)) return;
  Edr_TextData *d = Edr_getTextData(item->object);
  if (d == nullptr) return;
  *text = d->characters;
  *length = fullLength(item->object);
}
