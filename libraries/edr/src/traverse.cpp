// Traversal: the pre-order walk and its locked forms, the writable walk, ancestors, the style-aware
// iterator, selectable objects, searches by type, focus and links, blocks and lineages.
#include "edr/traverse.h"

#include <cstring>
#include <initializer_list>

#include "document_internal.h"
#include "edr/annotations.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "services_internal.h"
#include "url/url.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadState = 8;
constexpr long kBadArgument = 16;
constexpr int32_t kInitialStack = 16;
constexpr int32_t kDocTypeWordml = 330;
constexpr int32_t kDocTypePptml = 332;
constexpr uint32_t kDeletedChangeAtom = 7;
constexpr int32_t kActionScheme = 23;
constexpr char16_t kActionMarker[] = u"?pplinkactiontarget=";
constexpr char16_t kSlideJump[] = u"hlinksldjump";

// The tracked-change element atoms of the word-processing group dictionary.
constexpr uint32_t kTrackingAtoms[] = {7, 21, 22, 23, 24, 31, 33, 35, 39, 40, 42, 45};

// With groupsOnly set, leading children that are not groups are stepped over, so null means that
// no child qualifies, not that the group is empty.
Edr_Object *firstChild(Edr_Object *group, bool groupsOnly) {
  Edr_Object *c = edrGroupData(group)->firstChild;
  while (groupsOnly && c != nullptr && !edrIsGroup(c)) c = c->next;
  return c;
}

Edr_Object *nextSibling(Edr_Object *obj, bool groupsOnly) {
  Edr_Object *c = obj->next;
  while (groupsOnly && c != nullptr && !edrIsGroup(c)) c = c->next;
  return c;
}

// Claims the object around one callback in claim mode.
class Claim {
 public:
  // Without claim mode the object does nothing and error() stays 0, which lets the walk use the
  // same code for both modes. A null document or object in claim mode is reported as kBadState.
  Claim(Edr *doc, Edr_Object *obj, bool claim) : doc_(doc), obj_(obj) {
    if (!claim) return;
    err_ = doc == nullptr || obj == nullptr ? kBadState : Edr_Object_claimReference(doc, obj);
    // Only a claim that succeeded is given back by the destructor; a refused one must not lower
    // the count.
    held_ = err_ == 0;
  }
  ~Claim() {
    if (held_) Edr_Object_releaseReference(doc_, obj_);
  }
  long error() const { return err_; }

 private:
  Edr *doc_;
  Edr_Object *obj_;
  long err_ = 0;
  bool held_ = false;
};

bool among(uint16_t value, std::initializer_list<uint16_t> values) {
  for (uint16_t v : values)
    if (v == value) return true;
  return false;
}

bool isBlockDisplay(uint16_t display) {
  return among(display, {Edr_Style_PropertyValue_Block, Edr_Style_PropertyValue_Compact,
                         Edr_Style_PropertyValue_ListItem, Edr_Style_PropertyValue_RunIn,
                         Edr_Style_PropertyValue_Table, Edr_Style_PropertyValue_TableCell,
                         Edr_Style_PropertyValue_TableRow, Edr_Style_PropertyValue_WenaxMultiColumn,
                         Edr_Style_PropertyValue_WenaxFramesVertical, Edr_Style_PropertyValue_WenaxFramesHorizontal});
}

uint16_t styleValue(Edr *doc, Edr_Object *group, int32_t id) {
  // The call's error is dropped, and the zero set here stands if nothing is written. Callers
  // therefore treat 0 as "no value".
  uint16_t value = 0;
  Edr_Obj_Internal_getStyleValue(doc, group, id, &value);
  return value;
}

int32_t navigationMode(Edr *doc) { return Cde_getNavigationMode(doc->context); }

// ---------------------------------------------------------------------------------------------------------
// The iterator.

// The context the top entry's object is seen with comes from the entry below, or from the base.
Edr_Style_Context **parentContextSlot(Edr_Iterator *it) {
  // At depth 2 this is the context of stack[0]; at depth 1 it is the base. The address is returned
  // rather than the context because findLeaf replaces what the slot holds when it applies a style
  // property.
  return it->depth >= 2 ? &it->stack[it->depth - 2].context : &it->base;
}

// The nearest annotation group that holds the object (the object itself when it is one), from the one
// around its parent.
Edr_Object *annotationOf(Edr_Object *obj, Edr_Object *parentAnnotation) {
  return edrIsGroup(obj) && Edr_getManagerType(obj) == Edr_ManagerType_Annotation ? obj : parentAnnotation;
}

// Deleted tracked changes and the text of comments are stepped over in word-processing documents that do
// not show tracked revisions. Each sibling is judged on its own, so that text after a comment is kept.
bool skipsDeleted(Edr *doc, Edr_Object *obj, Edr_Object *parentAnnotation) {
  // Both conditions are needed for skipping: another document type, or any display state other
  // than 0, keeps every object in the iteration.
  if (Edr_Internal_docType(doc) != kDocTypeWordml || doc->trackDisplayState != 0) return false;
  const Edr_SelectionServices *s = EDR_SERVICE(selection);
  uint32_t type = 0;
  if (s != nullptr && s->isInTrackedGroup != nullptr && s->isInTrackedGroup(doc, obj, nullptr, &type) &&
      type == kDeletedChangeAtom)
    return true;
  // A comment is an annotation that is neither a footnote nor an endnote.
  const Edr_AnnotationRecord *record =
      Edr_Internal_annotationRecordFromIndicator(doc, annotationOf(obj, parentAnnotation));
  return record != nullptr && !Edr_getAnnotationFootnote(record) && !Edr_getAnnotationEndnote(record);
}

}  // namespace

int Edr_Sel_Internal_isInTrackedGroup(Edr *doc, Edr_Object *object, Edr_Object **group, uint32_t *type) {
  // The test for tracked groups is supplied as a service that may be absent. Without it nothing
  // counts as tracked here, and type is left as the caller set it.
  const Edr_SelectionServices *s = EDR_SERVICE(selection);
  if (s == nullptr || s->isInTrackedGroup == nullptr) return 0;
  return s->isInTrackedGroup(doc, object, group, type);
}

int Edr_Sel_Internal_isCaret(Edr *doc) {
  const Edr_SelectionServices *s = EDR_SERVICE(selection);
  // Without a selection service the answer is yes, the opposite default to the tracked-group test
  // above.
  if (s == nullptr || s->isCaret == nullptr) return 1;
  return s->isCaret(doc);
}

namespace {

Edr_Object *notDeleted(Edr *doc, Edr_Object *obj, Edr_Object *parentAnnotation) {
  while (obj != nullptr && skipsDeleted(doc, obj, parentAnnotation)) obj = obj->next;
  return obj;
}

// Whether the top entry lies deeper than the levels that get a style of their own.
bool pastStyledDepth(const Edr_Iterator *it) { return it->styledDepth > 0 && it->depth > it->styledDepth; }

// The context an object is seen with: a new one for a group, the parent's for other objects and for groups
// past the styled depth.
long contextFor(Edr_Iterator *it, Edr_Object *obj, Edr_Style_Context **out) {
  *out = nullptr;
  // While the iterator is being moved to a lineage, entries get no context at all;
  // Edr_Iterator_advanceToObjectLineage fills them in when it has arrived. A null object marks the
  // end of a level and needs none either.
  if (obj == nullptr || it->lineage) return 0;
  Edr_Style_Context *parent = *parentContextSlot(it);
  if (edrIsGroup(obj) && !pastStyledDepth(it)) return Edr_Style_Context_create(it->document, out, parent, obj);
  *out = parent != nullptr ? Edr_Style_Context_newRef(parent) : nullptr;
  return 0;
}

// The first entries of an iterator's stack are made with the iterator itself, right behind it: layout makes
// an iterator for every block it places.
Edr_IteratorEntry *firstStack(Edr_Iterator *it) { return reinterpret_cast<Edr_IteratorEntry *>(it + 1); }

// Adds a level to the stack for the children of the group on top. The object may be null, as for
// an empty group; findLeaf then pops the level again. Growing moves the stack, so a reference to
// an entry held across this call is stale.
long push(Edr_Iterator *it, Edr_Object *obj, Edr_Object *parentAnnotation) {
  if (it->depth == it->capacity) {
    int32_t grown = it->capacity * 2;
    size_t bytes = static_cast<size_t>(grown) * sizeof(Edr_IteratorEntry);
    Edr_IteratorEntry *more = nullptr;
    // The first stack is part of the iterator's own allocation and cannot be handed to realloc.
    // The first growth, from 16 to 32 entries, copies it to a block of its own; later growths
    // resize that block.
    if (it->stack == firstStack(it)) {
      more = static_cast<Edr_IteratorEntry *>(Pal_Mem_malloc(bytes));
      if (more != nullptr) std::memcpy(more, it->stack, static_cast<size_t>(it->depth) * sizeof(Edr_IteratorEntry));
    } else {
      more = static_cast<Edr_IteratorEntry *>(Pal_Mem_realloc(it->stack, bytes));
    }
    if (more == nullptr) return kNoMemory;
    it->stack = more;
    it->capacity = grown;
  }
  // The depth is raised before contextFor runs, because parentContextSlot finds the parent from
  // the depth: the new entry has to be the top one by then.
  it->stack[it->depth++] = Edr_IteratorEntry{obj, nullptr, parentAnnotation};
  long err = contextFor(it, obj, &it->stack[it->depth - 1].context);
  // A failed entry is taken off again, so that the later unwinding in Edr_Iterator_destroy sees
  // only completed entries.
  if (err != 0) it->depth--;
  return err;
}

// Moves the top level on to another sibling. The depth and the annotation around the level stay
// the same; only the object and its context change. A null object means that the level has run
// out.
long replaceTop(Edr_Iterator *it, Edr_Object *obj) {
  Edr_IteratorEntry &top = it->stack[it->depth - 1];
  Edr_Style_Context_destroy(top.context);
  top = Edr_IteratorEntry{obj, nullptr, top.parentAnnotation};
  return contextFor(it, obj, &top.context);
}

void pop(Edr_Iterator *it) {
  Edr_Style_Context_destroy(it->stack[it->depth - 1].context);
  it->depth--;
}

// Past the top: into its children when it is an entered group, else to its next sibling.
long stepPast(Edr_Iterator *it) {
  // The entry is a reference into the stack, so what is needed from it is worked out before push,
  // which may move the stack.
  const Edr_IteratorEntry &entry = it->stack[it->depth - 1];
  Edr_Object *top = entry.object;
  if (it->enter && edrIsGroup(top)) {
    // The flag serves for one step only. Left set, it would make the first group among the
    // children be entered without having been classified.
    it->enter = 0;
    Edr_Object *annotation = annotationOf(top, entry.parentAnnotation);
    // Deleted objects are passed over before the push, so an entry never holds one. If nothing
    // remains, the pushed null makes findLeaf pop the level and carry on after the group.
    return push(it, notDeleted(it->document, edrGroupData(top)->firstChild, annotation), annotation);
  }
  it->enter = 0;
  return replaceTop(it, notDeleted(it->document, top->next, entry.parentAnnotation));
}

// Properties that are not plain are handed out by findLeaf as items of their own; plain ones are
// applied to the parent's context and never reach the caller.
bool isPlainStyle(int32_t id) {
  switch (id) {
    case Edr_Style_PropertyType_Height:
    case Edr_Style_PropertyType_Left:
    case Edr_Style_PropertyType_Position:
    case Edr_Style_PropertyType_Top:
    case Edr_Style_PropertyType_Width:
    case Edr_Style_PropertyType_WenaxClipPath:
    case Edr_Style_PropertyType_WenaxGroupAlpha:
    case Edr_Style_PropertyType_WenaxSoftMask:
    case Edr_Style_PropertyType_WenaxCommentRangeStart:
    case Edr_Style_PropertyType_WenaxCommentRangeEnd:
    case Edr_Style_PropertyType_WenaxCommentReference:
      return false;
    default:
      return true;
  }
}

// How a group on top is taken: an item or not, entered or not, skipped altogether.
struct Verdict {
  bool item;
  bool enter;
  bool skip;
};

// Decides from the computed style how findLeaf treats a group. The tests run in a fixed order and
// a later one may replace the verdict of an earlier one: display, then position and float, then
// wrapping and emptiness. It also changes the iterator's wrapping state, so it must run once for
// each group met, not as a mere query.
Verdict classifyGroup(Edr_Iterator *it, Edr_Object *group, Edr_Style_Context *context) {
  auto value = [&](int32_t id) { return Edr_Style_getProperty(context, id, nullptr, nullptr); };
  // The starting verdict passes through a group: it is not an item itself, but its children are
  // walked. Inline groups end up here unless a later test objects.
  Verdict v = {false, true, false};
  uint16_t display = value(Edr_Style_PropertyType_Display);
  bool drawingAsBlock =
      display == Edr_Style_PropertyValue_Drawing && Edr_Internal_docType(it->document) != kDocTypeWordml;
  // This return comes before endWrapPending is used up, so an undisplayed group leaves that flag
  // for the next group that is classified.
  if (display == Edr_Style_PropertyValue_None) return {false, false, true};
  if (drawingAsBlock ||
      among(display, {Edr_Style_PropertyValue_Block, Edr_Style_PropertyValue_Compact, Edr_Style_PropertyValue_ListItem,
                      Edr_Style_PropertyValue_RunIn, Edr_Style_PropertyValue_Table, Edr_Style_PropertyValue_TableCell,
                      Edr_Style_PropertyValue_TableRow, Edr_Style_PropertyValue_Kind_Wap_Marquee,
                      Edr_Style_PropertyValue_InsertTableRow, Edr_Style_PropertyValue_ChangeTableRowProperties,
                      Edr_Style_PropertyValue_WenaxMultiColumn, Edr_Style_PropertyValue_WenaxFramesVertical,
                      Edr_Style_PropertyValue_WenaxFramesHorizontal, Edr_Style_PropertyValue_WenaxInlineScale,
                      Edr_Style_PropertyValue_WenaxInlineExpand, Edr_Style_PropertyValue_WenaxPlugin,
                      Edr_Style_PropertyValue_WenaxGUI, Edr_Style_PropertyValue_WenaxNewContextBlock})) {
    // A block is handed to the caller whole and its children are left alone, since the caller may
    // iterate them separately. With flattenBlocks the block itself is dropped and its content is
    // walked in place.
    v = it->flattenBlocks ? Verdict{false, true, false} : Verdict{true, false, false};
  } else {
    uint16_t brk = value(Edr_Style_PropertyType_WenaxBreak);
    // A break makes the group an item without closing it: enter is still true from the starting
    // verdict, so its children follow as items after it.
    v.item = among(brk, {Edr_Style_PropertyValue_BreakColumn, Edr_Style_PropertyValue_BreakNextPage,
                         Edr_Style_PropertyValue_BreakNextEven, Edr_Style_PropertyValue_BreakNextOdd,
                         Edr_Style_PropertyValue_BreakSamePage, Edr_Style_PropertyValue_BreakLine});
  }
  // In a reflow context position and float are not consulted, so such a group keeps the verdict
  // its display gave it. Otherwise a positioned or floating group is an item that is not entered,
  // even when its display is inline.
  if (!Edr_Style_Context_isReflow(context)) {
    uint16_t position = value(Edr_Style_PropertyType_Position);
    uint16_t floating = value(Edr_Style_PropertyType_Float);
    if ((position == Edr_Style_PropertyValue_Fixed || position == Edr_Style_PropertyValue_Absolute ||
         floating == Edr_Style_PropertyValue_Left || floating == Edr_Style_PropertyValue_Right) &&
        !it->flattenBlocks)
      v = {true, false, false};
  }
  if (value(Edr_Style_PropertyType_Visibility) != Edr_Style_PropertyValue_Hidden) {
    if (value(Edr_Style_PropertyType_WenaxTextWrapping) != 0) {
      v = {true, true, false};
      // Wrapping mode lasts until this group's children run out. The counter starts at 0 and
      // stands for the groups opened inside this one, so findLeaf can tell their ends from the end
      // of the wrapping group.
      it->wrappingMode = 1;
      it->wrapping = 0;
    } else if (edrGroupData(group)->firstChild == nullptr && Edr_getManagerType(group) == Edr_ManagerType_None) {
      // A group with neither children nor a manager would leave no trace if it were passed
      // through, so it is made an item.
      v = {true, false, false};
    } else if (it->wrappingMode &&
               value(Edr_Style_PropertyType_TableLayout) != Edr_Style_PropertyValue_WenaxHangulInlineTableLayout &&
               !among(value(Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment),
                      {Edr_Style_PropertyValue_Bottom, Edr_Style_PropertyValue_Middle, Edr_Style_PropertyValue_Top})) {
      v = {true, true, false};
      // Inside a wrapping group the caller gets the placeholder in place of this group:
      // Edr_Iterator_next sees the flag, returns the placeholder, and then enters the group. The
      // counter is raised to match the pop at the end of its children.
      it->syntheticPending = 1;
      it->wrapping++;
    }
  }
  // The first group classified after a wrapping group has ended is made an item whatever its style
  // says. Whether it is entered is still up to the tests above.
  if (it->endWrapPending) {
    v.item = true;
    it->endWrapPending = 0;
  }
  return v;
}

// Moves until the top of the stack is an item (true) or the stack is empty (false).
long findLeaf(Edr_Iterator *it, bool *found) {
  *found = false;
  // Each turn either stops on an item or makes one step, so pass-through groups, applied
  // properties and exhausted levels are dealt with here and never reach the caller.
  while (it->depth > 0) {
    Edr_IteratorEntry &top = it->stack[it->depth - 1];
    if (top.object == nullptr) {
      pop(it);
      // The end of a level closes a group. For a wrapping group holding one counted group, the
      // counter goes 0, then 1 on meeting the inner group, back to 0 when the inner children end;
      // the next end finds 0, switches the mode off and sets endWrapPending.
      if (it->wrappingMode) {
        if (it->wrapping == 0) {
          it->wrappingMode = 0;
          it->endWrapPending = 1;
        } else {
          it->wrapping--;
        }
      }
      if (it->depth == 0) return 0;
      // The group now on top has just had its children walked. Clearing the flag makes stepPast go
      // to its next sibling instead of entering it a second time.
      it->enter = 0;
      long err = stepPast(it);
      if (err != 0) return err;
      continue;
    }
    Edr_Object *obj = top.object;
    if (edrIsGroup(obj)) {
      if (it->lineage) {
        it->enter = 0;
        long err = stepPast(it);
        if (err != 0) return err;
        continue;
      }
      // Past the styled depth a group has its parent's style, which says nothing of the group itself: it is
      // passed through.
      Verdict v = pastStyledDepth(it) ? Verdict{false, true, false} : classifyGroup(it, obj, top.context);
      // The verdict is kept in the iterator because the step past an item happens later, in
      // Edr_Iterator_next.
      it->enter = v.enter && !v.skip;
      if (v.item) {
        *found = true;
        return 0;
      }
      long err = stepPast(it);
      if (err != 0) return err;
      continue;
    }
    if (edrTypeOf(obj) == Edr_ObjectType_Style && isPlainStyle(Edr_getStyleData(obj)->id)) {
      if (!it->lineage) {
        // The later siblings see the property: it goes into a private copy of the parent's context.
        Edr_Style_Context **slot = parentContextSlot(it);
        // Earlier siblings may hold references to the same context, among them the item last
        // handed out. The slot is therefore given its own copy first, so that the property changes
        // only what comes after it.
        if (*slot != nullptr) {
          long err = Edr_Style_Context_copyAndRelease(slot);
          if (err == 0) err = Edr_Style_applyProperty(*slot, Edr_getStyleData(obj));
          if (err != 0) return err;
        }
        it->styleApplied = 1;
      }
      it->enter = 0;
      long err = stepPast(it);
      if (err != 0) return err;
      continue;
    }
    // Whatever is neither a group nor a plain property is an item: text, for example, or a style
    // object with one of the ids isPlainStyle turns down.
    it->enter = 0;
    *found = true;
    return 0;
  }
  return 0;
}

bool isAsciiSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u' '; }

// Tells whether a word may end between two neighbouring items. Only two non-empty texts that meet
// without white space are joined: "foo" and "bar" give false, "foo " and "bar" give true. Any
// other kind of object, or no object, counts as a boundary.
bool boundaryBetween(Edr_Object *a, Edr_Object *b) {
  if (a == nullptr || b == nullptr || edrTypeOf(a) != Edr_ObjectType_Text || edrTypeOf(b) != Edr_ObjectType_Text) return true;
  const Edr_TextData *ta = Edr_getTextData(a);
  const Edr_TextData *tb = Edr_getTextData(b);
  if (ta->count == 0 || tb->count == 0) return true;
  return isAsciiSpace(ta->characters[ta->count - 1]) || isAsciiSpace(tb->characters[0]);
}

// A group object that never lies in a tree: the wrapping placeholder.
struct Placeholder {
  Edr_Object head;
  Edr_GroupData data;
};
// There is one static placeholder for all iterators, so it is recognised by comparing its address
// and carries no state of any one iteration.
Placeholder g_placeholder = {{edr_hdr::kCountOne | Edr_ObjectType_Group, nullptr, nullptr, -1}, {}};

// ---------------------------------------------------------------------------------------------------------
// Nearest selectable object.

struct NearestWalk {
  Edr_SelectableFn test;
  // The object the search began from. It stays the same while the search climbs, so each wider
  // walk again finds the place where "before" and "after" meet.
  Edr_Object *marker;
  bool forward;
  bool passed;
  // Held by a claim of its own, which passes to the caller or is given back by getNearestObj.
  Edr_Object *result;
  int clean;
  long error;
};

// Serves both directions over the same pre-order walk. Forward, everything up to the marker is
// ignored and the first selectable object after it ends the walk. Backward, the walk ends at the
// marker and the last selectable object seen before it is the nearest one.
long nearestPre(Edr *doc, Edr_Object *obj, int *stop, int *, void *data) {
  auto *w = static_cast<NearestWalk *>(data);
  if (obj == w->marker) {
    if (!w->forward) *stop = 1;
    w->passed = true;
    return 0;
  }
  if (w->forward && !w->passed) return 0;
  Edr_Object *candidate = nullptr;
  int selectable = 0;
  long err = w->test(doc, obj, &candidate, &selectable);
  if (err != 0) return err;
  if (candidate == nullptr) return 0;
  if (w->forward) {
    if (!selectable) {
      w->clean = 0;
    } else if (candidate == obj) {
      if (Edr_Object_claimReference(doc, obj) == 0) w->result = obj;
      *stop = 1;
    }
    return 0;
  }
  if (selectable && candidate == obj) {
    if (Edr_Object_claimReference(doc, obj) == 0) {
      // The better candidate is claimed before the earlier one is let go, and the clean flag
      // starts afresh: only unselectable objects between this one and the marker matter.
      if (w->result != nullptr) Edr_Object_releaseReference(doc, w->result);
      w->result = obj;
      w->clean = 1;
    }
  } else if (!selectable && edrTypeOf(candidate) != Edr_ObjectType_Style) {
    w->clean = 0;
  }
  return 0;
}

// Searches the subtree of the start's parent, then of the grandparent and so on, until something
// is found, the filter objects or the root is passed. Each wider walk covers the narrower one
// again. The number of levels climbed is 1 when the result lies under the start's own parent.
long getNearestObj(Edr *doc, Edr_StopFilterFn filter, Edr_SelectableFn test, Edr_Object *start, Edr_Object **out,
                   int32_t *levels, int *clean, bool forward) {
  if (out != nullptr) *out = nullptr;
  if (levels != nullptr) *levels = 0;
  if (clean != nullptr) *clean = 1;
  if (doc == nullptr || start == nullptr || test == nullptr) return kBadArgument;
  Edr_Object *current = nullptr;
  // From here on current holds one handle. Each climb releases it and takes over the parent's, and
  // the release after the loop covers every way out of it.
  long err = Edr_Obj_claimHandle(doc, start, &current);
  if (err != 0) return err;
  NearestWalk walk = {test, start, forward, false, nullptr, 1, 0};
  int32_t climbed = 0;
  while (err == 0) {
    if (filter != nullptr) {
      // The filter is asked about the object before its parent is searched, so it can confine the
      // search: a refusal at a section, say, keeps the search from leaving that section. It runs
      // outside the read lock.
      int carryOn = 1;
      err = filter(doc, current, &carryOn);
      if (err != 0 || !carryOn) break;
    }
    Edr_Object *parent = nullptr;
    if (Edr_Obj_getParent(doc, current, &parent) != 0 || parent == nullptr) break;
    climbed++;
    // The wider walk starts above the marker again, so the objects ahead of it must be ignored
    // anew.
    walk.passed = false;
    {
      DocReadLock lock(doc);
      int stop = 0;
      err = Edr_Internal_iterate(doc, nearestPre, nullptr, 0, 0, &walk, &stop, parent);
    }
    Edr_Obj_releaseHandle(doc, current);
    current = parent;
    if (walk.result != nullptr) break;
  }
  Edr_Obj_releaseHandle(doc, current);
  if (levels != nullptr) *levels = climbed;
  if (clean != nullptr) *clean = walk.clean;
  // On failure the caller gets no object, so a result already claimed has to be released here.
  if (err != 0) {
    if (walk.result != nullptr) Edr_Obj_releaseHandle(doc, walk.result);
    return err;
  }
  if (out != nullptr) {
    *out = walk.result;
  } else if (walk.result != nullptr) {
    Edr_Obj_releaseHandle(doc, walk.result);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Searches by type and focus counting.

struct TypeSearch {
  Edr_Object *after;
  uint32_t type;
  bool passed;
  Edr_Object *found;
};

// Order here is post-order: children come before their group. A match may therefore be an ancestor
// of the "after" object, while that object's own descendants have already gone by and are not
// found.
long nextOfTypePost(Edr *, Edr_Object *obj, int *stop, void *data) {
  auto *s = static_cast<TypeSearch *>(data);
  if (!s->passed) {
    if (obj == s->after) s->passed = true;
    return 0;
  }
  if (edrTypeOf(obj) == s->type) {
    s->found = obj;
    *stop = 1;
  }
  return 0;
}

// Each match overwrites the one before, so the last one met ahead of the object remains. In
// post-order the object's own descendants come ahead of it and can be the answer.
long previousOfTypePost(Edr *, Edr_Object *obj, int *stop, void *data) {
  auto *s = static_cast<TypeSearch *>(data);
  if (obj == s->after) {
    *stop = 1;
    return 0;
  }
  if (edrTypeOf(obj) == s->type) s->found = obj;
  return 0;
}

struct FocusCount {
  int32_t count;
  int32_t wanted;      // the index looked for, or -1
  Edr_Object *target;  // the object counted up to, or NULL
  Edr_Object *found;
};

// Numbers focusable objects in post-order, from 0. Edr_Obj_getInfo and Edr_Obj_findObjectById both
// count through this function, which is what keeps an index from the one valid in the other.
long countFocusablePost(Edr *doc, Edr_Object *obj, int *stop, void *data) {
  auto *c = static_cast<FocusCount *>(data);
  if (Edr_isFocusableObject(doc, obj)) {
    if (c->wanted >= 0 && c->count == c->wanted) {
      c->found = obj;
      *stop = 1;
    }
    c->count++;
  }
  // The target is checked after it has been counted, so the count includes it. If it is the third
  // focusable object the count is 3 and its index 2.
  if (obj == c->target) *stop = 1;
  return 0;
}

long hasLinkPre(Edr *, Edr_Object *obj, int *stop, int *, void *data) {
  if (Edr_Object_isHyperlink(obj)) {
    *static_cast<int *>(data) = 1;
    *stop = 1;
  }
  return 0;
}

// The link a group shows: its own hyperlink or its nearest ancestor's, resolved against the document.
long activeLink(Edr *doc, Edr_Object *group, Url **link) {
  *link = nullptr;
  for (Edr_Object *g = group; g != nullptr; g = g->parent) {
    const Url *url = nullptr;
    int32_t flags = 0;
    // An object without a usable hyperlink passes the question on to its parent; an error from the
    // lookup is treated the same way and is not reported.
    if (!edrIsGroup(g) || Edr_Internal_Obj_getHyperlink(doc, g, &url, &flags) != 0 || url == nullptr) continue;
    if (Edr_Internal_docType(doc) == kDocTypePptml && static_cast<int32_t>(Url_getScheme(url)) == kActionScheme) {
      // A presentation's action link leads somewhere only when it names a target that is no slide jump.
      pal::MemPtr<char16_t> text(Url_toString(url, Url_Segment_All));
      if (!text) return kNoMemory;
      const char16_t *marker = ustrstr(text.get(), kActionMarker);
      // Returning here ends the search with no link. The ancestors are not asked, because the
      // group does have a link of its own that leads nowhere.
      if (marker == nullptr || ustrstr(text.get(), kSlideJump) != nullptr) return 0;
      // The target is the text behind the marker: "x?pplinkactiontarget=notes.htm" gives
      // "notes.htm". It points into the string held by text, which has to outlive this call.
      Url *target = Url_create(marker + ustrlen(kActionMarker));
      if (target == nullptr) return kNoMemory;
      long err = Edr_Internal_resolveUrl(doc, target, link);
      Url_destroy(target);
      return err;
    }
    return Edr_Internal_resolveUrl(doc, url, link);
  }
  return 0;
}

long wrappingPre(Edr *doc, Edr_Object *obj, int *stop, int *skip, void *data) {
  return Edr_isWrappingGroupCallback(doc, obj, stop, skip, data);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Walks.

long Edr_Internal_iterate(Edr *doc, Edr_TraversePreFn pre, Edr_TraversePostFn post, int groupsOnly, int claim,
                          void *data, int *stop, Edr_Object *start) {
  int stopFlag = 0;
  if (stop == nullptr) stop = &stopFlag;
  *stop = 0;
  if (start == nullptr) return 0;
  bool groups = groupsOnly != 0;
  Edr_Object *cur = start;
  for (;;) {
    int skip = 0;
    if (pre != nullptr) {
      // The claim covers just the callback and ends with this block, before the links to the
      // children are read.
      Claim c(doc, cur, claim != 0);
      if (c.error() != 0) return c.error();
      long err = pre(doc, cur, stop, &skip, data);
      if (err != 0) return err;
      if (*stop) return 0;
    }
    if (!skip && edrIsGroup(cur)) {
      // A group with no qualifying child falls through to the climb, where its post callback runs
      // at once.
      Edr_Object *child = firstChild(cur, groups);
      if (child != nullptr) {
        cur = child;
        continue;
      }
    }
    // Climb: each object's post runs after its subtree.
    for (;;) {
      if (post != nullptr) {
        Claim c(doc, cur, claim != 0);
        if (c.error() != 0) return c.error();
        long err = post(doc, cur, stop, data);
        if (err != 0) return err;
        if (*stop) return 0;
      }
      // This test comes before the sibling is looked up, so the walk never runs on into objects
      // beside the start.
      if (cur == start) return 0;
      Edr_Object *next = nextSibling(cur, groups);
      if (next != nullptr) {
        cur = next;
        break;
      }
      cur = cur->parent;
      if (cur == nullptr) return 0;
    }
  }
}

// The plain form neither locks nor claims, so the caller has to keep the tree stable meanwhile.
// With groupsOnly a start that is not a group is refused here, because the walk itself filters
// only children and siblings, not the start.
long Edr_traverse(Edr *doc, Edr_TraversePreFn pre, Edr_TraversePostFn post, void *data, int groupsOnly,
                  Edr_Object *start) {
  if (start == nullptr || (groupsOnly && !edrIsGroup(start))) return 0;
  return Edr_Internal_iterate(doc, pre, post, groupsOnly, 0, data, nullptr, start);
}

// Holds the read lock for the entire walk and claims each object during its callback. Callbacks
// therefore run under the lock; Edr_traverseHandleWriteable is the form whose callback runs after
// the lock is released.
long Edr_traverseHandle(Edr *doc, Edr_TraversePreFn pre, Edr_TraversePostFn post, void *data, int groupsOnly,
                        Edr_Object *start) {
  if (doc == nullptr) return kBadState;
  if (start == nullptr || (groupsOnly && !edrIsGroup(start))) return 0;
  DocReadLock lock(doc);
  // An object being destroyed is refused before any callback runs.
  if (Edr_Object_loadHeader(start) & edr_hdr::kBeingDestroyed) return edr_err::kBeingDestroyed;
  return Edr_Internal_iterate(doc, pre, post, groupsOnly, 1, data, nullptr, start);
}

namespace {

struct Collect {
  Edr_TraverseFilterFn filter;
  void *data;
  Edr_Object **handles;
  size_t count;
  size_t capacity;
};

long collectPre(Edr *doc, Edr_Object *obj, int *stop, int *skip, void *data) {
  auto *c = static_cast<Collect *>(data);
  // Objects are included unless the filter says otherwise. The filter may also set skip or stop;
  // an object it stops at is still collected if include remains set, since the walk looks at the
  // flag only after this function returns.
  int include = 1;
  if (c->filter != nullptr) {
    long err = c->filter(doc, obj, stop, skip, &include, c->data);
    if (err != 0) return err;
  }
  if (!include) return 0;
  if (c->count == c->capacity) {
    size_t grown = c->capacity == 0 ? 64 : c->capacity * 2;
    auto *more = static_cast<Edr_Object **>(Pal_Mem_realloc(c->handles, grown * sizeof(Edr_Object *)));
    // The old array is still in c->handles after a failed realloc, so the caller can release the
    // handles gathered so far and free it.
    if (more == nullptr) return kNoMemory;
    c->handles = more;
    c->capacity = grown;
  }
  // The claim comes before the object is stored, so every pointer in the array stands for one
  // handle to be released.
  long err = Edr_Object_claimReference(doc, obj);
  if (err != 0) return err;
  c->handles[c->count++] = obj;
  return 0;
}

}  // namespace

// Works in two passes: the first collects claimed objects in pre-order under the read lock, the
// second calls back without it. The list is fixed by then, so objects the callback inserts are not
// visited, while those it removes are still passed to it if collected.
long Edr_traverseHandleWriteable(Edr *doc, Edr_TraverseFilterFn filter, Edr_TraverseCallbackFn callback, void *data,
                                 int groupsOnly, Edr_Object *start) {
  if (doc == nullptr) return kBadState;
  if (start == nullptr || (groupsOnly && !edrIsGroup(start))) return 0;
  Collect c = {filter, data, nullptr, 0, 0};
  long err;
  {
    DocReadLock lock(doc);
    err = Edr_Internal_iterate(doc, collectPre, nullptr, groupsOnly, 1, &c, nullptr, start);
  }
  // The held handles keep every object alive while the callback changes the tree.
  for (size_t i = 0; err == 0 && callback != nullptr && i < c.count; i++) err = callback(doc, c.handles[i], data);
  // All handles are released, including those the callback never saw because an earlier call or
  // the collecting walk failed.
  for (size_t i = 0; i < c.count; i++) Edr_Obj_releaseHandle(doc, c.handles[i]);
  Pal_Mem_free(c.handles);
  return err;
}

// Begins with the start object itself, then climbs to the root. The first hit or error ends the
// climb; reaching the root without a hit returns 0 and leaves *found null.
long Edr_iterateAncestors(Edr *doc, Edr_Object *start, void *data, Edr_AncestorFn callback, Edr_Object **found) {
  if (found != nullptr) *found = nullptr;
  if (doc == nullptr || start == nullptr || callback == nullptr) return kBadState;
  DocReadLock lock(doc);
  for (Edr_Object *obj = start; obj != nullptr; obj = obj->parent) {
    long err = Edr_Object_claimReference(doc, obj);
    if (err != 0) return err;
    int hit = 0;
    err = callback(doc, obj, &hit, data);
    if (err == 0 && hit && found != nullptr) {
      // This second claim belongs to the caller, who has to release it. The first one covers the
      // callback and is dropped just below in either case.
      err = Edr_Object_claimReference(doc, obj);
      if (err == 0) *found = obj;
    }
    Edr_Object_releaseReference(doc, obj);
    if (err != 0 || hit) return err;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The style-aware iterator.

Edr_Object *Edr_Iterator_wrappingPlaceholder(void) { return &g_placeholder.head; }

long Edr_Iterator_create(Edr *doc, Edr_Object *group, Edr_Style_Context *context, Edr_Iterator **out) {
  return Edr_Iterator_createLimited(doc, group, context, nullptr, out);
}

long Edr_Iterator_createLimited(Edr *doc, Edr_Object *group, Edr_Style_Context *context,
                                const Edr_IteratorLimits *limits, Edr_Iterator **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  if (doc == nullptr || !edrIsGroup(group)) return kBadArgument;
  // The entries are placed directly behind the iterator in one allocation, so its size must be a
  // multiple of their alignment.
  static_assert(sizeof(Edr_Iterator) % alignof(Edr_IteratorEntry) == 0, "the first stack follows the iterator");
  // The flags and counters all start from the zeroed memory, as does the item whose context the
  // first Edr_Iterator_next gives up.
  auto *it = static_cast<Edr_Iterator *>(
      Pal_Mem_calloc(1, sizeof(Edr_Iterator) + kInitialStack * sizeof(Edr_IteratorEntry)));
  if (it == nullptr) return kNoMemory;
  it->document = doc;
  if (limits != nullptr) {
    // Zero or less means no limit. With 2, groups at depths 1 and 2 get contexts of their own,
    // while deeper ones share their parent's and are passed through unclassified.
    it->styledDepth = limits->styledDepth > 0 ? limits->styledDepth : 0;
    it->flattenBlocks = limits->flattenBlocks ? 1 : 0;
  }
  it->base = context != nullptr ? Edr_Style_Context_newRef(context) : nullptr;
  it->capacity = kInitialStack;
  it->stack = firstStack(it);
  // The walk may begin inside an annotation, so the one around the group is looked up once here;
  // further down, the stack entries carry it along.
  Edr_Object *annotation = Edr_Object_getManagerOfType(group, Edr_ManagerType_Annotation);
  long err = push(it, notDeleted(doc, edrGroupData(group)->firstChild, annotation), annotation);
  bool found = false;
  // The iterator is left standing on its first item, or with an empty stack. Edr_Iterator_next
  // relies on this: it returns the item under the top and then looks for the following one.
  if (err == 0) err = findLeaf(it, &found);
  if (err != 0) {
    Edr_Iterator_destroy(it);
    return err;
  }
  *out = it;
  return 0;
}

// Returns the current item and moves on to the next, which is how it can report the boundary and
// the end along with the item. The end flag comes with the last item itself; a further call gives
// a null object. The item's context belongs to the iterator and lasts until the next call or the
// destroy.
long Edr_Iterator_next(Edr_Iterator *it, Edr_IteratorItem *item, int *boundary, int *end) {
  if (item != nullptr) *item = Edr_IteratorItem{nullptr, nullptr};
  if (boundary != nullptr) *boundary = 1;
  if (end != nullptr) *end = 1;
  if (it == nullptr) return kBadArgument;
  Edr_Style_Context_destroy(it->item.context);
  it->item = Edr_IteratorItem{nullptr, nullptr};
  if (it->depth == 0) return 0;
  Edr_IteratorEntry &top = it->stack[it->depth - 1];
  if (it->syntheticPending) {
    it->syntheticPending = 0;
    Edr_Style_Context *parent = *parentContextSlot(it);
    // The placeholder has no style of its own and is seen with the context around the group it
    // stands for.
    it->item = Edr_IteratorItem{Edr_Iterator_wrappingPlaceholder(), parent != nullptr ? Edr_Style_Context_newRef(parent) : nullptr};
  } else {
    // A reference is taken here because the step below destroys the entry's context when it moves
    // to the next sibling.
    it->item = Edr_IteratorItem{top.object, top.context != nullptr ? Edr_Style_Context_newRef(top.context) : nullptr};
  }
  // Recorded before stepPast, which clears the enter flag. A placeholder does not count as
  // entered, although the group behind it is.
  it->itemEntered = it->enter && edrIsGroup(top.object) && it->item.object == top.object;
  long err = stepPast(it);
  bool found = false;
  if (err == 0) err = findLeaf(it, &found);
  if (err != 0) return err;
  Edr_Object *following = nullptr;
  if (found) following = it->syntheticPending ? Edr_Iterator_wrappingPlaceholder() : it->stack[it->depth - 1].object;
  if (item != nullptr) *item = it->item;
  if (boundary != nullptr) *boundary = boundaryBetween(it->item.object, following) ? 1 : 0;
  if (end != nullptr) *end = it->depth == 0 ? 1 : 0;
  return 0;
}

// Moves forward over siblings and up out of exhausted levels until the top object is in the
// lineage, without entering any group on the way. If none is met the stack runs empty and 0 is
// still returned, so the next call to Edr_Iterator_next reports the end.
long Edr_Iterator_advanceToObjectLineage(Edr_Iterator *it, const Edr_Lineage *lineage) {
  if (it == nullptr || lineage == nullptr) return kBadArgument;
  it->lineage = 1;
  long err = 0;
  while (err == 0 && it->depth > 0) {
    Edr_Object *top = it->stack[it->depth - 1].object;
    if (top != nullptr && Edr_Obj_objectInLineage(lineage, top)) break;
    if (top == nullptr) {
      pop(it);
      if (it->depth == 0) break;
    }
    it->enter = 0;
    err = stepPast(it);
  }
  it->lineage = 0;
  // The stack's entries were made without style contexts: make them now, from the bottom up.
  for (int32_t i = 0; err == 0 && i < it->depth; i++) {
    if (it->stack[i].context != nullptr || it->stack[i].object == nullptr) continue;
    int32_t saved = it->depth;
    // The depth is lowered for the moment so that contextFor takes entry i for the top: for i = 2
    // it becomes 3 and the parent is stack[1]. Going from the bottom up means that the parent's
    // context is there already.
    it->depth = i + 1;
    err = contextFor(it, it->stack[i].object, &it->stack[i].context);
    it->depth = saved;
  }
  return err;
}

void Edr_Iterator_destroy(Edr_Iterator *it) {
  if (it == nullptr) return;
  Edr_Style_Context_destroy(it->item.context);
  while (it->depth > 0) pop(it);
  Edr_Style_Context_destroy(it->base);
  // The stack is freed separately only if it has grown; otherwise it goes with the iterator's own
  // block.
  if (it->stack != firstStack(it)) Pal_Mem_free(it->stack);
  Pal_Mem_free(it);
}

// ---------------------------------------------------------------------------------------------------------
// Selectable objects and searches by type.

long Edr_Obj_getNextObj(Edr *doc, Edr_StopFilterFn filter, Edr_SelectableFn test, Edr_Object *start, Edr_Object **out,
                        int32_t *levels, int *clean) {
  return getNearestObj(doc, filter, test, start, out, levels, clean, true);
}

long Edr_Obj_getPrevObj(Edr *doc, Edr_StopFilterFn filter, Edr_SelectableFn test, Edr_Object *start, Edr_Object **out,
                        int32_t *levels, int *clean) {
  return getNearestObj(doc, filter, test, start, out, levels, clean, false);
}

// With no "after" object the first one of the type is found. Nothing is locked or claimed: the
// result is a bare pointer, good for as long as the caller keeps the tree from changing. The
// document can be null in the walk because the callback ignores it and claims are off.
long Edr_Obj_findNextOfSameType(Edr_Object *start, Edr_Object *after, uint32_t type, Edr_Object **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  TypeSearch s = {after, type, after == nullptr, nullptr};
  long err = Edr_Internal_iterate(nullptr, nullptr, nextOfTypePost, 0, 0, &s, nullptr, start);
  *out = s.found;
  return err;
}

long Edr_Obj_findPreviousOfSameType(Edr_Object *start, Edr_Object *object, Edr_Object **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  if (object == nullptr) return kBadArgument;
  TypeSearch s = {object, edrTypeOf(object), false, nullptr};
  long err = Edr_Internal_iterate(nullptr, nullptr, previousOfTypePost, 0, 0, &s, nullptr, start);
  *out = s.found;
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Focus and links.

Edr_Object *Edr_findFocusableGroup(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return nullptr;
  int32_t mode = navigationMode(doc);
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  auto mayFocus = [&](Edr_Object *g) { return v != nullptr && v->mayReceiveFocus != nullptr && v->mayReceiveFocus(doc, g); };
  if (Edr_Object_isWidget(obj)) {
    if (mode != 0) return nullptr;
    Edr_Object *top = obj;
    while (top->parent != nullptr && Edr_Object_isWidget(top->parent) && mayFocus(top->parent)) top = top->parent;
    return top;
  }
  for (Edr_Object *g = edrIsGroup(obj) ? obj : obj->parent; g != nullptr; g = g->parent) {
    if (mode == 1 && Edr_Object_isImageGroup(g)) return g;
    if (mode == 0 && mayFocus(g)) return g;
  }
  return nullptr;
}

// The locked form: the group found is claimed before the lock is dropped, and the caller has to
// release it. Finding none is no error and leaves *out null.
long Edr_Obj_findFocusableGroup(Edr *doc, Edr_Object *obj, Edr_Object **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  if (doc == nullptr || obj == nullptr) return kBadArgument;
  DocReadLock lock(doc);
  Edr_Object *g = Edr_findFocusableGroup(doc, obj);
  if (g == nullptr) return 0;
  long err = Edr_Object_claimReference(doc, g);
  if (err == 0) *out = g;
  return err;
}

int Edr_isFocusableObject(Edr *doc, Edr_Object *obj) {
  Edr_Object *focusable = Edr_findFocusableGroup(doc, obj);
  if (focusable == nullptr) return 0;
  // An object that is not a group counts as soon as some group takes the focus for it. A group
  // needs a reason of its own, given below; otherwise each plain group inside a focusable one
  // would be counted too.
  if (!edrIsGroup(obj)) return 1;
  Edr_GroupOptional *x = edrGroupData(obj)->extras;
  if (Edr_Object_isHyperlink(obj) || (x != nullptr && x->eventHandlers != nullptr)) return 1;
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  // Comparing with the focusable group leaves out a widget nested in a focusable widget, since the
  // outer one takes the focus for it.
  if (Edr_Object_isWidget(obj) && focusable == obj && v != nullptr && v->mayReceiveFocus != nullptr &&
      v->mayReceiveFocus(doc, obj))
    return 1;
  return navigationMode(doc) == 1 && Edr_Object_isImageGroup(obj);
}

int Edr_Object_canHaveStrongFocus(Edr_Object *obj) {
  if (!Edr_Object_isWidget(obj)) return 0;
  const Edr_WidgetServices *w = EDR_SERVICE(widget);
  // The manager data can be read as a widget only because the check above has established what
  // kind of group this is.
  const auto *widget = static_cast<const Widget *>(edrGroupData(obj)->managerData);
  return widget != nullptr && w != nullptr && w->acceptsInput != nullptr && w->acceptsInput(widget) != 0;
}

long Edr_Internal_countFocusableObjects(Edr *doc, Edr_Object *obj, int *stop, void *data) {
  return countFocusablePost(doc, obj, stop, data);
}

// Gives null for a negative index or one past the last focusable object. It takes no lock and the
// result is not claimed, so the caller must see to both.
Edr_Object *Edr_Obj_findObjectById(Edr *doc, int32_t index) {
  if (doc == nullptr || index < 0) return nullptr;
  FocusCount c = {0, index, nullptr, nullptr};
  Edr_Internal_iterate(doc, nullptr, Edr_Internal_countFocusableObjects, 0, 0, &c, nullptr, doc->root);
  return c.found;
}

// Each output may be null, and the work for it is then left out. All of them get their defaults
// before the first check, so they are defined on failure too.
long Edr_Obj_getInfo(Edr *doc, Edr_Object *obj, Url **link, uint32_t *managerKind, int32_t *focusIndex,
                     int32_t *widgetFlags) {
  if (link != nullptr) *link = nullptr;
  if (managerKind != nullptr) *managerKind = 0;
  if (focusIndex != nullptr) *focusIndex = -1;
  if (widgetFlags != nullptr) *widgetFlags = 0;
  if (doc == nullptr || obj == nullptr) return edr_err::kDeadHandle;
  DocReadLock lock(doc);
  if (doc->noMoreInsertions) return edr_err::kClosed;
  long err = Edr_Obj_handleValid(doc, obj);
  if (err != 0) return err;
  Edr_Object *group = obj;
  // An object that is not a group is answered for by its parent: the manager kind, the widget
  // flags, the index and the link are all those of the group.
  if (!edrIsGroup(group)) {
    group = obj->parent;
    if (group == nullptr) return edr_err::kNoParent;
  }
  if (managerKind != nullptr) *managerKind = Edr_getManagerType(group);
  if (widgetFlags != nullptr && Edr_Object_isWidget(group)) {
    const Edr_WidgetServices *w = EDR_SERVICE(widget);
    const auto *widget = static_cast<const Widget *>(edrGroupData(group)->managerData);
    uint16_t type = 0;
    // Bit 2 marks this user type and bit 4 is added when its selection type is not 0, so the
    // result is 0, 2 or 6.
    if (widget != nullptr && w != nullptr && w->getUserType != nullptr && w->getUserType(widget, &type) == 0 &&
        type == 256) {
      *widgetFlags = 2;
      int32_t selection = 0;
      if (w->listboxGetSelectionType != nullptr && w->listboxGetSelectionType(widget, &selection) == 0 && selection != 0)
        *widgetFlags |= 4;
    }
  }
  if (focusIndex != nullptr) {
    // No index is wanted, hence the -1; the count ends at the group. If the group is not focusable
    // itself, the result is the index of the last focusable object ahead of it, or -1 if there is
    // none.
    FocusCount c = {0, -1, group, nullptr};
    Edr_Internal_iterate(doc, nullptr, Edr_Internal_countFocusableObjects, 0, 0, &c, nullptr, doc->root);
    *focusIndex = c.count - 1;
  }
  if (link != nullptr) err = activeLink(doc, group, link);
  return err;
}

long Edr_Obj_getActiveLink(Edr *doc, Edr_Object *obj, Url **link) {
  if (link == nullptr) return kBadArgument;
  return Edr_Obj_getInfo(doc, obj, link, nullptr, nullptr, nullptr);
}

long Edr_hasLink(Edr *doc, int *flag) {
  if (flag == nullptr) return kBadArgument;
  *flag = 0;
  if (doc == nullptr) return kBadArgument;
  DocReadLock lock(doc);
  // The flag is passed as the callback's data, and the walk visits groups only, stopping at the
  // first hyperlink.
  return Edr_Internal_iterate(doc, hasLinkPre, nullptr, 1, 0, flag, nullptr, doc->root);
}

// ---------------------------------------------------------------------------------------------------------
// Blocks and lineages.

long Edr_Internal_Obj_isBlockObject(Edr *doc, Edr_Object *obj, int *flag) {
  if (flag == nullptr) return kBadArgument;
  *flag = edrIsGroup(obj) && isBlockDisplay(styleValue(doc, obj, Edr_Style_PropertyType_Display)) ? 1 : 0;
  return 0;
}

long Edr_Obj_isBlockObject(Edr *doc, Edr_Object *obj, int *flag) {
  if (flag == nullptr) return kBadArgument;
  *flag = 0;
  if (doc == nullptr || obj == nullptr) return kBadArgument;
  DocReadLock lock(doc);
  // The public form checks and locks, then leaves the work to the internal one, which takes no
  // lock and can be called where one is already held.
  return Edr_Internal_Obj_isBlockObject(doc, obj, flag);
}

long Edr_Internal_Obj_isTrackingObject(Edr *, Edr_Object *obj, int *flag, uint32_t *type) {
  if (flag == nullptr) return kBadArgument;
  *flag = 0;
  if (type != nullptr) *type = 0;
  if (!edrIsGroup(obj)) return 0;
  // The group type is compared with plain numbers and the document is not consulted, so the answer
  // makes sense only for groups whose type comes from the word-processing dictionary.
  uint32_t atom = edrGroupData(obj)->groupType;
  for (uint32_t a : kTrackingAtoms) {
    if (a != atom) continue;
    *flag = 1;
    if (type != nullptr) *type = atom;
  }
  return 0;
}

// The object itself is the first candidate. Blocks with a text box alignment or the inline table
// layout are passed over in favour of one further out. Finding none returns 0 with a null block.
long Edr_Internal_Obj_findAncestorBlock(Edr *doc, Edr_Object *obj, Edr_Object **block) {
  if (block == nullptr) return kBadArgument;
  *block = nullptr;
  for (Edr_Object *g = obj; g != nullptr; g = g->parent) {
    if (!edrIsGroup(g) || !isBlockDisplay(styleValue(doc, g, Edr_Style_PropertyType_Display))) continue;
    if (styleValue(doc, g, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment) != 0) continue;
    if (styleValue(doc, g, Edr_Style_PropertyType_TableLayout) == Edr_Style_PropertyValue_WenaxHangulInlineTableLayout)
      continue;
    *block = g;
    return 0;
  }
  return 0;
}

long Edr_Obj_findAncestorBlock(Edr *doc, Edr_Object *obj, Edr_Object **block) {
  if (block == nullptr) return kBadArgument;
  *block = nullptr;
  if (doc == nullptr || obj == nullptr) return kBadArgument;
  DocReadLock lock(doc);
  Edr_Object *found = nullptr;
  long err = Edr_Internal_Obj_findAncestorBlock(doc, obj, &found);
  if (err != 0) return err;
  // The public form reports a missing block as an error, where the internal one returns 0.
  if (found == nullptr) return edr_err::kNotFound;
  err = Edr_Object_claimReference(doc, found);
  if (err == 0) *block = found;
  return err;
}

// Records the path from the root down to the object, for Edr_Iterator_advanceToObjectLineage. The
// objects are not claimed, so the lineage is good only while they stay in the tree.
long Edr_Obj_findLineage(Edr *doc, Edr_Object *obj, Edr_Lineage **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  if (doc == nullptr || obj == nullptr) return kBadState;
  DocReadLock lock(doc);
  size_t levels = 0;
  for (Edr_Object *o = obj; o != nullptr; o = o->parent) levels++;
  size_t bytes = sizeof(Edr_Lineage) + levels * sizeof(Edr_Object *);
  auto *lineage = static_cast<Edr_Lineage *>(Pal_Mem_calloc(1, bytes));
  if (lineage == nullptr) return kNoMemory;
  lineage->levels = static_cast<int64_t>(levels);
  size_t i = levels;
  for (Edr_Object *o = obj; o != nullptr; o = o->parent) {
    // The climb runs from the object upwards while the array is filled from the back, so the root
    // comes first: three levels give root, parent, object and a closing null.
    lineage->objects[--i] = o;
    // Only the first block met while climbing is kept, which is the one nearest to the object.
    if (lineage->block == nullptr && edrIsGroup(o) && isBlockDisplay(styleValue(doc, o, Edr_Style_PropertyType_Display)))
      lineage->block = o;
  }
  lineage->objects[levels] = nullptr;
  *out = lineage;
  return 0;
}

int Edr_Obj_objectInLineage(const Edr_Lineage *lineage, const Edr_Object *obj) {
  if (lineage == nullptr || obj == nullptr) return 0;
  for (int64_t i = 0; i < lineage->levels; i++)
    if (lineage->objects[i] == obj) return 1;
  return 0;
}

long Edr_isWrappingGroupCallback(Edr *, Edr_Object *obj, int *stop, int *, void *data) {
  if (!edrIsGroup(obj)) return 0;
  Edr_GroupOptional *x = edrGroupData(obj)->extras;
  if (x == nullptr) return 0;
  // The picture properties keep the wrap in the attribute rule; inline rules may give one too.
  for (Edr_StyleRule *rule : {x->inlineStyleRule, x->attributeStyleRule}) {
    // An inline wrap leaves the object in the line of text, so it counts as no wrapping, just like
    // 0. Only the group's own two rules are read, not its computed style.
    uint16_t wrapping = Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxTextWrapping);
    if (wrapping != 0 && wrapping != Edr_Style_PropertyValue_Inline) {
      *static_cast<int *>(data) = 1;
      *stop = 1;
      return 0;
    }
  }
  return 0;
}

// Searches the groups at any depth below this one, each child's subtree in a walk of its own, and
// stops at the first that wraps. The callback uses neither the document nor claims, so the walks
// run with a null document.
int Edr_isWrappingGroup(Edr_Object *group) {
  if (!edrIsGroup(group)) return 0;
  int found = 0;
  // The group's own rule does not count: only the groups below it.
  for (Edr_Object *c = firstChild(group, true); c != nullptr && !found; c = nextSibling(c, true))
    Edr_Internal_iterate(nullptr, wrappingPre, nullptr, 1, 0, &found, nullptr, c);
  return found;
}
