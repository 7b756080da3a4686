// The focus of a document family: setting, removing and re-applying it, the queries that follow it into
// nested documents, its strength, and the laid-out box and link class of an object.
#include <initializer_list>

#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/domevents.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/traverse.h"
#include "edr/views.h"
#include "focus_internal.h"
#include "layout/gui.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/visualdata.h"
#include "pal/thread.h"
#include "search/decorations.h"
#include "search/focus.h"
#include "wasp/bbox.h"

namespace {

// Keeps the focus of each document in step with that of its frames and nested documents, and tells
// the content about changes through DOM events. Setting a focus removes the old one, sends the
// events for the new object, gives the focus to the enclosing frame in the parent, and then places
// the highlight. Queries go the other way: they follow a focused frame into the document it shows
// until they reach the innermost focus. They work on snapshots that hold a claim on the focused
// object, so each snapshot has to be released through the document it came from.
constexpr long kBadArgument = 16;
// The View of a frame shows a document nested at most this deep; the bound also ends a cycle of views.
constexpr int kMaxNesting = 8;

// DOM event types and classes the focus sends.
constexpr int32_t kInputClass = 2;
constexpr int32_t kFocusClass = 4;
constexpr int32_t kOnFocus = 8;
constexpr int32_t kOnBlur = 9;
constexpr int32_t kOnKeyDown = 12;
constexpr int32_t kOnKeyPress = 13;
constexpr int32_t kOnKeyUp = 14;
constexpr int32_t kOnMouseOver = 16;
constexpr int32_t kOnMouseOut = 19;
constexpr int32_t kOnHardFocusGained = 28;
constexpr int32_t kOnHardFocusLost = 29;
constexpr uint64_t kTabKey = 9;
// A bit of the widget's state word; setFocus ignores a request for a widget without it.
constexpr uint32_t kWidgetMayFocus = 0x200;

// A copy of a document's focus, taken in one go under the focus mutex. The defaults stand for no
// focus. The claim on the object passes to whoever holds the copy, while the area is a plain
// pointer with no claim.
struct Fields {
  Edr_Object *object = nullptr;  // claimed
  Edr_Layout_StaticObject *area = nullptr;
  int32_t strength = 0;
  BoundingBox box{};
  BoundingBox highlight{};
  int32_t page = -1;
};

// The document's focus fields with the object claimed, under the tree and visual-data read locks.
Fields readFields(Edr *doc) {
  Fields f;
  Edr_VisualData *v = focus_internal::visualOf(doc);
  if (v == nullptr) return f;
  focus_internal::ReadLocks locks(doc);
  // The focus mutex is taken inside the read locks. highlight() has the same order, as it holds
  // the locks while the highlight code takes the mutex.
  Pal_Thread_doMutexLock(&v->focusMutex);
  // Claiming under the mutex matters: a thread that moves the focus first detaches the object
  // under this mutex and then releases it, so the object cannot go away between the read and the
  // claim. If the claim fails, the result reads as no focus.
  if (v->focusObject != nullptr && Edr_Object_claimReference(doc, v->focusObject) == 0) {
    f.object = v->focusObject;
    f.area = v->focusArea;
    f.strength = v->focusStrength;
    f.box = v->focusBox;
    f.highlight = v->highlightBox;
    f.page = v->focusPage;
  }
  Pal_Thread_doMutexUnlock(&v->focusMutex);
  return f;
}

// The document a focused frame group shows, with a strong reference; none for any other object.
Edr *nestedOf(Edr *doc, Edr_Object *object) {
  if (object == nullptr) return nullptr;
  focus_internal::ReadLocks locks(doc, false);
  Edr_Object *view = Edr_Internal_getViewFromFrame(doc, object);
  Edr *nested = view != nullptr ? Edr_getDocFromView(doc, view) : nullptr;
  // The reference is taken while the tree is still locked. The caller has to drop it with
  // Edr_destroy.
  if (nested != nullptr) Edr_createReference(nested);
  return nested;
}

// Shrinks a valid box on all four sides. An inverted box marks no area and comes back unchanged.
// For example, {0, 0, 1000, 500} by 100 becomes {100, 100, 900, 400}.
BoundingBox inset(BoundingBox b, int32_t by) {
  if (b.x0 > b.x1 || b.y0 > b.y1) return b;
  return {b.x0 + by, b.y0 + by, b.x1 - by, b.y1 - by};
}

// The end of the walk through nested documents. The fields, page number included, are those of the
// document named here, while the box has been moved into the coordinates of the document that was
// asked.
struct Innermost {
  Edr *document = nullptr;  // strong reference
  Fields fields;
  BoundingBox box{};  // moved into the asking document's page coordinates
};

// The object is released through its document, so it goes before the document's reference. The
// reset at the end makes a second call do nothing.
void release(Innermost &i) {
  if (i.fields.object != nullptr) Edr_Obj_releaseHandle(i.document, i.fields.object);
  if (i.document != nullptr) Edr_destroy(i.document);
  i = Innermost{};
}

// The focus of the document followed through focused frames into the documents they show; a frame whose
// document holds no focus is itself the innermost focus.
Innermost innermost(Edr *doc, bool noHighlight, int depth = 0) {
  Innermost out;
  Fields f = readFields(doc);
  if (f.object == nullptr) return out;
  // The highlight box lies outside the object by the inset, so shrinking it gives the object's
  // area without the outline.
  const BoundingBox own = noHighlight ? inset(f.highlight, edr_focus::kHighlightInset) : f.box;
  if (Edr *nested = depth < kMaxNesting ? nestedOf(doc, f.object) : nullptr; nested != nullptr) {
    Innermost inner = innermost(nested, noHighlight, depth + 1);
    // The inner result holds a reference of its own, so this one can go before the result is used.
    Edr_destroy(nested);
    if (inner.document != nullptr) {
      // The nested page lies in the frame with its top-left corner at the frame's (x0, y1).
      inner.box.x0 += own.x0;
      // Each level adds the corner of its own frame, so deeper boxes add up on the way out. With a
      // frame corner at (100, 900), an inner box {10, -50, 40, -20} becomes {110, 850, 140, 880}.
      inner.box.x1 += own.x0;
      inner.box.y0 += own.y1;
      inner.box.y1 += own.y1;
      // The result now carries the inner object's claim, so the claim on the frame is given back
      // here.
      Edr_Obj_releaseHandle(doc, f.object);
      return inner;
    }
  }
  Edr_createReference(doc);
  out.document = doc;
  // The claim in f moves into the result; it is neither taken again nor released here.
  out.fields = f;
  out.box = own;
  return out;
}

long getEdr(Edr *doc, bool noHighlight, int32_t *page, BoundingBox *box, Edr **focusDocument, Edr_Object **object,
            Edr_Layout_StaticObject **area, int32_t *strength) {
  // The outputs are reset before the first return, so a null document or a missing focus leaves
  // them with defined values.
  if (page != nullptr) *page = -1;
  if (box != nullptr) *box = {0, 0, 0, 0};
  if (focusDocument != nullptr) *focusDocument = nullptr;
  if (object != nullptr) *object = nullptr;
  if (area != nullptr) *area = nullptr;
  if (strength != nullptr) *strength = 0;
  if (doc == nullptr) return kBadArgument;
  Innermost i = innermost(doc, noHighlight);
  if (i.document == nullptr) return 0;
  if (page != nullptr) *page = i.fields.page;
  if (box != nullptr) *box = i.box;
  if (area != nullptr) *area = i.fields.area;
  if (strength != nullptr) *strength = i.fields.strength;
  // The claim passes to the caller. Clearing the field keeps the release below from giving it
  // back.
  if (object != nullptr) {
    *object = i.fields.object;
    i.fields.object = nullptr;
  }
  if (focusDocument != nullptr) {
    *focusDocument = i.document;
    i.document = nullptr;
  }
  release(i);
  return 0;
}

// A document without a DOM event queue has no listeners to tell.
long send(Edr *doc, Edr_Object *object, const Edr_DomEvent *event) {
  // Without a queue this counts as success, so callers that stop at the first error carry on.
  return Edr_getDomEventQueue(doc) != nullptr ? Edr_Obj_activate(doc, object, event) : 0;
}

long activate(Edr *doc, Edr_Object *object, int32_t eventClass, int32_t type) {
  Edr_DomEvent e{};
  e.eventClass = eventClass;
  e.type = type;
  return send(doc, object, &e);
}

// A mouse event at the centre of the object's laid-out box (no position when it has none).
long mouseEvent(Edr *doc, Edr_Object *object, int32_t type) {
  return Edr_getDomEventQueue(doc) != nullptr ? CDE_Event_sendMouseEvent(doc, object, type, nullptr, nullptr) : 0;
}

bool isFrameWithView(Edr *doc, Edr_Object *object) {
  focus_internal::ReadLocks locks(doc, false);
  return Edr_Internal_getViewFromFrame(doc, object) != nullptr;
}

// A frame whose View has no laid-out area of its own keeps the focus as a record: the object, area and
// strength, and the box and page of the container that shows the View, which nested boxes are moved by.
long storeOnly(Edr *doc, Edr_VisualData *v, Edr_Object *object, Edr_Layout_StaticObject *area, int32_t strength) {
  BoundingBox box = *BoundingBox_getMinInvalid();
  int32_t page = -1;
  Edr_Object *held = nullptr;
  {
    // The block ends the read locks before the mutex is taken and before the old object is
    // released.
    focus_internal::ReadLocks locks(doc);
    // If the View is not found, the page stays -1 and the box stays invalid.
    if (Edr_Object *view = Edr_Internal_getViewFromFrame(doc, object); view != nullptr)
      Layout_getBoundsBoxView(v->pages, view, &box, &page);
    // The claim comes before the fields change, so a failure here leaves the stored record as it
    // was.
    long err = Edr_Object_claimReference(doc, object);
    if (err != 0) return err;
    held = object;
  }
  Pal_Thread_doMutexLock(&v->focusMutex);
  Edr_Object *old = v->focusObject;
  v->focusObject = held;
  v->focusArea = area;
  v->focusStrength = strength;
  v->focusBox = box;
  // The box is widened by the same inset that a query without highlight takes off again, so such a
  // query gets the View's own box. An invalid box is stored as it is.
  v->highlightBox = page >= 0 ? BoundingBox{box.x0 - edr_focus::kHighlightInset, box.y0 - edr_focus::kHighlightInset,
                                            box.x1 + edr_focus::kHighlightInset, box.y1 + edr_focus::kHighlightInset}
                              : box;
  v->focusPage = page;
  Pal_Thread_doMutexUnlock(&v->focusMutex);
  // The old object is released outside the mutex, after the fields have stopped pointing to it.
  if (old != nullptr) Edr_Obj_releaseHandle(doc, old);
  return 0;
}

// Holds the read locks for the whole change, since the highlight code walks the pages and the
// document tree without taking them itself. A null object just clears the highlight.
long highlight(Edr *doc, Edr_VisualData *v, Edr_Object *object, Edr_Layout_StaticObject *area, int32_t strength) {
  focus_internal::ReadLocks locks(doc);
  return Layout_Focus_addHighlight(Edr_getWenaxContext(doc), doc, v, object, area, strength);
}

// Shows the focus on the object (shown then set), or keeps a frame's record, or falls back on the next
// sibling.
long place(Edr *doc, Edr_VisualData *v, Edr_Object *object, Edr_Layout_StaticObject *area, int32_t strength,
           bool *shown = nullptr) {
  long err = highlight(doc, v, object, area, strength);
  // shown is true just when the object itself got the highlight. A frame's record or a highlight
  // on the sibling leaves it false, and setFocus then sends no hard-focus event.
  if (shown != nullptr) *shown = err == 0;
  if (err != edr_focus::kNoArea) return err;
  if (isFrameWithView(doc, object)) return storeOnly(doc, v, object, area, strength);
  Edr_Object *sibling = nullptr;
  if (Edr_Obj_getNextSibling(doc, object, &sibling) == 0 && sibling != nullptr) {
    // The sibling is highlighted without an area and with strength 0, whatever was asked for the
    // object.
    err = highlight(doc, v, sibling, nullptr, 0);
    Edr_Obj_releaseHandle(doc, sibling);
  }
  // Finding no area on the sibling either counts as success, although the document then has no
  // highlight.
  return err == edr_focus::kNoArea ? 0 : err;
}

// Does the work of setting the focus and calls itself for the parent's frame, with depth counting
// the levels climbed. A null object removes the focus and stops there. An error ends the sequence
// at that step, and earlier steps are not undone.
long setFocus(Edr *doc, Edr_Object *object, Edr_Layout_StaticObject *area, int32_t strength, int depth) {
  if (doc == nullptr) return kBadArgument;
  // 1. The wrapper of the top-level documents takes no focus: a root document of no format of its own.
  if (Edr_Internal_isRootDocument(doc) && Edr_Internal_docType(doc) == edr_doctype::kUnknown) return 0;
  Edr_VisualData *v = focus_internal::visualOf(doc);
  if (v == nullptr) return 0;
  // 2.
  Fields current = readFields(doc);
  Edr_Object *previous = current.object;
  // A repeated request returns before any event is sent. It counts as a repeat just when neither
  // the request nor the stored focus names an area; with an area the whole sequence runs again.
  const bool same = area == nullptr && previous == object && current.area == nullptr && current.strength == strength;
  // From here on previous is compared as a pointer but not followed, so its claim can be given
  // back.
  if (previous != nullptr) Edr_Obj_releaseHandle(doc, previous);
  if (same) return 0;
  // 3.
  if (object != nullptr && Edr_Object_isWidget(object)) {
    uint32_t state = 0;
    // A refused widget returns success and leaves the current focus in place, which is why the
    // test comes before the removal.
    if (focus_internal::widgetState(object, &state) != 0 || !(state & kWidgetMayFocus)) return 0;
  }
  // 4.
  long err = Edr_Focus_remove(doc);
  if (err == 0 && object != nullptr) {
    // The old object has had its mouse-out and blur events by now, and the new one gets mouse-over
    // and focus before it is highlighted.
    err = mouseEvent(doc, object, kOnMouseOver);
    if (err == 0) err = activate(doc, object, kFocusClass, kOnFocus);
  }
  if (err != 0) return err;
  // 5. A nested document's frame takes the focus in the parent first.
  Edr *parent = nullptr;
  Edr_Object *frame = nullptr;
  if (object != nullptr && depth < kMaxNesting && Edr_getFrameFromDoc(doc, &parent, &frame) == 0 && parent != nullptr &&
      frame != nullptr)
    err = setFocus(parent, frame, nullptr, strength, depth + 1);
  // The frame's handle is released through the parent, so it goes before the parent's reference.
  if (frame != nullptr) Edr_Obj_releaseHandle(parent, frame);
  if (parent != nullptr) Edr_destroy(parent);
  if (err != 0) return err;
  if (object == nullptr) return 0;
  // 6.
  bool shown = false;
  if ((err = place(doc, v, object, area, strength, &shown)) != 0) return err;
  // 7.
  if (strength == 2 && shown && previous != object) err = activate(doc, object, kFocusClass, kOnHardFocusGained);
  return err;
}

// Maps the kind of an object's manager to a link class: 2 for none or a note reference, 1 for a
// widget, 0 for other kinds.
int32_t classOf(uint32_t managerKind) {
  if (managerKind == Edr_ManagerType_None || managerKind == Edr_ManagerType_NoteReference) return 2;
  return managerKind == Edr_ManagerType_Widget ? 1 : 0;
}

}  // namespace

namespace focus_internal {

// Returns null for a null document as well as for one without visual data, so callers need one
// test for both.
Edr_VisualData *visualOf(Edr *doc) {
  Edr_VisualData *v = nullptr;
  if (doc != nullptr) Edr_getVisualData(doc, &v);
  return v;
}

ReadLocks::ReadLocks(Edr *doc, bool visual) : doc_(doc) {
  // The visual-data lock is tried just when the tree lock was obtained. The two flags record what
  // was taken, so the destructor undoes exactly that.
  tree_ = doc_ != nullptr && Edr_readLockDocument(doc_) == 0;
  visual_ = tree_ && visual && Edr_readLockVisualData(doc_) == 0;
}
ReadLocks::~ReadLocks() {
  // The locks are released in the reverse of the order they were taken in.
  if (visual_) Edr_readUnlockVisualData(doc_);
  if (tree_) Edr_readUnlockDocument(doc_);
}

long widgetState(Edr_Object *group, uint32_t *state) {
  *state = 0;
  // This test must precede the cast below, which is valid just for a group whose manager is a
  // widget.
  if (group == nullptr || !Edr_Object_isWidget(group)) return 6656;
  return Layout_Widget_getState(static_cast<Widget *>(Edr_getGroupData(group)->managerData), state);
}

// Gives the other focus files access to activate, which is local to this one.
long sendActivation(Edr *doc, Edr_Object *object, int32_t eventClass, int32_t type) {
  return activate(doc, object, eventClass, type);
}

}  // namespace focus_internal

// Starts at depth 0; the count goes up by one for each parent document that setFocus climbs to.
long Edr_Focus_set(Edr *doc, Edr_Object *object, Edr_Layout_StaticObject *area, int32_t strength) {
  return setFocus(doc, object, area, strength, 0);
}

// Clears the highlight, then the focus of a nested document shown by the focused frame, and then
// tells the old object. Inner objects therefore get their events before the frame that holds them.
long Edr_Focus_remove(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  Edr_VisualData *v = focus_internal::visualOf(doc);
  if (v == nullptr) return 0;
  // 1.
  Fields f = readFields(doc);
  // The fields are read before this call because it wipes them. The claim taken with them keeps
  // the object alive for the events below.
  long err = highlight(doc, v, nullptr, nullptr, 0);
  if (err == edr_focus::kNoArea) err = 0;
  if (f.object == nullptr || err != 0) {
    if (f.object != nullptr) Edr_Obj_releaseHandle(doc, f.object);
    return err;
  }
  // 2.
  if (Edr *nested = nestedOf(doc, f.object); nested != nullptr) {
    // This document's own focus is already cleared, so a cycle of views comes back to a document
    // without a focus and ends there.
    err = Edr_Focus_remove(nested);
    Edr_destroy(nested);
  }
  // 3.
  if (err == 0) err = mouseEvent(doc, f.object, kOnMouseOut);
  if (err == 0) err = activate(doc, f.object, kFocusClass, kOnBlur);
  if (err == 0 && f.strength != 0)
    err = activate(doc, f.object, kFocusClass, f.strength == 2 ? kOnHardFocusLost : kOnHardFocusGained);
  Edr_Obj_releaseHandle(doc, f.object);
  return err;
}

// Places the stored focus again, for use when the highlight has to be rebuilt, and sends no events
// to the focused object.
long Edr_Focus_reapply(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  Edr_VisualData *v = focus_internal::visualOf(doc);
  if (v == nullptr) return 0;
  Fields f = readFields(doc);
  if (f.object == nullptr) return 0;
  long err = place(doc, v, f.object, f.area, f.strength);
  // This claim held the object through place(), which releases the stored handle before it claims
  // the object anew.
  Edr_Obj_releaseHandle(doc, f.object);
  return err;
}

// Reports the focus of this document alone and does not look into frames. A returned object
// carries a claim that the caller has to release.
long Edr_Focus_get(Edr *doc, Edr_Object **object, Edr_Layout_StaticObject **area, int32_t *strength) {
  if (object != nullptr) *object = nullptr;
  if (area != nullptr) *area = nullptr;
  if (strength != nullptr) *strength = 0;
  if (doc == nullptr) return kBadArgument;
  Fields f = readFields(doc);
  if (area != nullptr) *area = f.area;
  if (strength != nullptr) *strength = f.strength;
  if (object != nullptr)
    *object = f.object;
  else if (f.object != nullptr)
    Edr_Obj_releaseHandle(doc, f.object);
  return 0;
}

long Edr_Focus_getEdr(Edr *doc, int32_t *page, BoundingBox *box, Edr **focusDocument, Edr_Object **object,
                      Edr_Layout_StaticObject **area, int32_t *strength) {
  return getEdr(doc, false, page, box, focusDocument, object, area, strength);
}

// Like the call above, but the box is the highlight box shrunk by the inset, not the box of the
// drawn decorations.
long Edr_Focus_getEdrNoHighlight(Edr *doc, int32_t *page, BoundingBox *box, Edr **focusDocument, Edr_Object **object,
                                 Edr_Layout_StaticObject **area, int32_t *strength) {
  return getEdr(doc, true, page, box, focusDocument, object, area, strength);
}

void Edr_Focus_currentBoundingBox(Edr *doc, Edr **focusDocument, int32_t *page, BoundingBox *box) {
  if (doc == nullptr || focusDocument == nullptr || box == nullptr) return;
  Edr_Focus_getEdr(doc, page, box, focusDocument, nullptr, nullptr, nullptr);
}

int Edr_Focus_anyActive(Edr *doc) {
  if (doc == nullptr) return 0;
  Innermost i = innermost(doc, false);
  // The answer is taken before the release, which resets the fields.
  const bool any = i.fields.object != nullptr;
  release(i);
  return any ? 1 : 0;
}

int Edr_Focus_isFocus(Edr *doc, Edr_Object *object, Edr_Layout_StaticObject *area) {
  Edr_VisualData *v = focus_internal::visualOf(doc);
  if (v == nullptr || object == nullptr) return 0;
  // The mutex is enough here: the stored pointers are compared but not followed, so no claim is
  // needed.
  Pal_Thread_doMutexLock(&v->focusMutex);
  const bool focused = v->focusObject == object;
  Edr_Layout_StaticObject *stored = v->focusArea;
  Pal_Thread_doMutexUnlock(&v->focusMutex);
  if (!focused) return 0;
  // A missing area on either side matches the whole object.
  if (area == nullptr || stored == nullptr || area == stored) return 1;
  constexpr uint32_t kFocusedItem = 3u << edr_layout_flag::kFocusShift;
  // An area other than the stored one still counts if it is itself marked focused. Both bits are
  // tested because a merely focusable item has state 2, and 2 & 3 gives 2, not 3. For a widget,
  // any area counts.
  return (area->flags & kFocusedItem) == kFocusedItem || Edr_Object_isWidget(object) ? 1 : 0;
}

// Gives the strength of the innermost focus, or 0 when there is none.
int32_t Edr_Focus_getStrength(Edr *doc) {
  if (doc == nullptr) return 0;
  Innermost i = innermost(doc, false);
  const int32_t s = i.fields.strength;
  release(i);
  return s;
}

long Edr_Focus_getUrl(Edr *doc, Url **url) {
  if (url == nullptr) return kBadArgument;
  *url = nullptr;
  if (doc == nullptr) return kBadArgument;
  Innermost i = innermost(doc, false);
  // The link is looked up in the document that holds the focus, which may be a nested one. Without
  // a focus the result is 0 with a null URL.
  long err = i.fields.object != nullptr ? Edr_Obj_getActiveLink(i.document, i.fields.object, url) : 0;
  release(i);
  return err;
}

long Edr_Focus_getInfo(Edr *doc, int32_t *linkClass, Url **url, int32_t *ordinal, uint32_t *flags) {
  if (linkClass != nullptr) *linkClass = 0;
  if (url != nullptr) *url = nullptr;
  if (ordinal != nullptr) *ordinal = -1;
  if (doc == nullptr) return 0;
  Innermost i = innermost(doc, false);
  long err = 0;
  if (i.fields.object != nullptr) {
    err = Edr_Layout_getItemInfo(i.document, i.fields.object, linkClass, url, ordinal, flags);
    // Bit 0 reports strength 2. Here and in the item lookup flags are added to the word and it is
    // not cleared, so the caller has to set it first.
    if (err == 0 && flags != nullptr && i.fields.strength == 2) *flags |= 1;
  }
  release(i);
  return err;
}

long Edr_Layout_getItemInfo(Edr *doc, Edr_Object *object, int32_t *linkClass, Url **url, int32_t *ordinal,
                            uint32_t *flags) {
  if (linkClass != nullptr) *linkClass = 0;
  if (url != nullptr) *url = nullptr;
  if (ordinal != nullptr) *ordinal = -1;
  // Without a document or object this is an error, unlike the focus query above, which returns 0
  // when nothing is focused.
  if (doc == nullptr || object == nullptr) return edr_focus::kNoObject;
  uint32_t kind = 0;
  int32_t widgetFlags = 0;
  long err = Edr_Obj_getInfo(doc, object, url, &kind, ordinal, &widgetFlags);
  if (err != 0) return err;
  if (linkClass != nullptr) *linkClass = classOf(kind);
  if (flags != nullptr) *flags |= static_cast<uint32_t>(widgetFlags);
  return 0;
}

long Edr_Layout_getObjBox(Edr *doc, Edr_Object *object, BoundingBox *box, int32_t *page) {
  if (box != nullptr) *box = {0, 0, 0, 0};
  if (page != nullptr) *page = -1;
  if (doc == nullptr || object == nullptr || box == nullptr) return 0;
  Edr_VisualData *v = focus_internal::visualOf(doc);
  if (v == nullptr) return 0;
  focus_internal::ReadLocks locks(doc);
  // An empty page list has to be caught here because the choice of lookup below follows the first
  // page.
  if (v->pages == nullptr) return 0;
  BoundingBox b = *BoundingBox_getMinInvalid();
  int32_t at = -1;
  // A View has a lookup of its own, used unless the root of the first page is panoreled; other
  // objects take the general one.
  long err = Edr_getObjectType(object) == Edr_ObjectType_View && !Edr_Layout_isPanoreled(v->pages->root)
                 ? Layout_getBoundsBoxView(v->pages, object, &b, &at)
                 : Layout_getBoundsBox(v->pages, object, &b, &at);
  if (err != 0) return err;
  // No page was found, so the object is not laid out. The caller gets 0 with the zero box and page
  // -1, and has to check the page to tell.
  if (at < 0) return 0;
  *box = b;
  if (page != nullptr) *page = at;
  return 0;
}

// Sends the caller's event to the innermost focused object, through the document that holds it.
// Without a focus the event is dropped and the result is 0.
long Edr_Focus_sendEvent(Edr *doc, const Edr_DomEvent *event) {
  if (doc == nullptr || event == nullptr) return 0;
  Innermost i = innermost(doc, false);
  long err = i.fields.object != nullptr ? send(i.document, i.fields.object, event) : 0;
  release(i);
  return err;
}

// Changes the strength of the innermost focus without moving it. An object that cannot have a
// strong focus keeps its stored strength and is sent a Tab key press instead.
long Edr_Focus_setStrength(Edr *doc, int32_t strength) {
  if (doc == nullptr) return kBadArgument;
  // 1.
  Innermost i = innermost(doc, false);
  // Nothing has to be released here, since a document is held just when an object was found.
  if (i.fields.object == nullptr) return 0;
  Edr *fd = i.document;
  Edr_Object *object = i.fields.object;
  // Strength 0 is accepted for any object; the check applies to the other values.
  const bool allowed = strength == 0 || Edr_Object_canHaveStrongFocus(object);
  // 2.
  int32_t old = 0;
  if (allowed) {
    Edr_VisualData *v = focus_internal::visualOf(fd);
    // Starting from the new value means no change: without visual data or pages nothing is stored,
    // and the comparison below sends no event.
    old = strength;
    if (v != nullptr) {
      focus_internal::ReadLocks locks(fd);
      if (v->pages != nullptr) {
        // This call takes the focus mutex itself, so it has to come before the lock on the next
        // line.
        Layout_FocusBox_setStrength(v, strength);
        Pal_Thread_doMutexLock(&v->focusMutex);
        old = v->focusStrength;
        v->focusStrength = strength;
        Pal_Thread_doMutexUnlock(&v->focusMutex);
      }
    }
  }
  // 3.
  long err = 0;
  if (strength != old) err = activate(fd, object, kFocusClass, old == 2 ? kOnHardFocusLost : kOnHardFocusGained);
  // 4. The Tab key lets the content move the focus on.
  if (!allowed) {
    // The three events follow the order of a real key stroke, and the first failure stops the
    // rest.
    for (int32_t type : {kOnKeyDown, kOnKeyPress, kOnKeyUp}) {
      if (err != 0) break;
      Edr_DomEvent e{};
      e.eventClass = kInputClass;
      e.type = type;
      e.data.key.key.code = kTabKey;
      err = send(fd, object, &e);
    }
  }
  release(i);
  return err;
}
