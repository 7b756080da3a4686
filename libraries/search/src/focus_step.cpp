// Which objects take the focus, the walk over the focusable laid-out areas of a document family, stepping
// the focus link by link in document order, tab indexes with tabbing, and focus and blur requests.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/cde.h"
#include "edr/dom.h"
#include "edr/domevents.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/groupdata.h"
#include "edr/modelhooks.h"
#include "edr/services.h"
#include "edr/traverse.h"
#include "edr/views.h"
#include "focus_internal.h"
#include "layout/notes.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"
#include "pal/context.h"
#include "search/decorations.h"
#include "search/focus.h"
#include "search/geonav.h"
#include "text/ustrdict.h"

namespace {

// Decides whether an object can hold the focus and moves the focus to another object, by link
// order or by tab index. A step reads the current focus, looks for a candidate through nested
// frame documents and back out of them, lets an optional check accept it, refuse it or pass it
// over, and then sets the focus itself. Tabbing collects the focusable objects under a read lock,
// picks one by tab index and sends a request through the event queue instead. The area walk
// reports boxes in the coordinates of the start document, and the geometric search is built on it.
// Whatever outlives a lock is held by a claimed handle or a document reference that has to be
// given back.
constexpr long kBadArgument = 16;
constexpr int32_t kHtmlDocument = 323;
constexpr uint32_t kWidgetFocusBits = 0x100 | 0x200 | 0x4000;
// One of the three bits in kWidgetFocusBits. The focusability test wants all three, while link
// stepping turns a widget down for lack of this one alone.
constexpr uint32_t kWidgetMayFocus = 0x200;
// The start document is at depth 0, so nested documents are entered down to depth 7. This also
// ends a chain of views that leads back into a nested document.
constexpr int kMaxNesting = 8;
constexpr int32_t kTabIndexLimit = 32768;

// DOM event types of handlers that make an element focusable.
constexpr int32_t kOnMouseDown = 15;
constexpr int32_t kOnMouseOver = 16;
constexpr int32_t kOnMouseMove = 17;
constexpr int32_t kOnClick = 20;
constexpr int32_t kOnDblClick = 21;

// Moves the focus field down to a small number. The area walk leaves out 0, has 1 settled first
// and reports 3 as focused; other values count as focusable but not focused.
uint32_t focusValue(const Edr_Layout_StaticObject *o) {
  return (o->flags & edr_layout_flag::kFocusMask) >> edr_layout_flag::kFocusShift;
}

// Type names are compared as atoms of the document's own dictionary. A name the dictionary lacks
// gives atom 0, which matches nothing, not even a group whose type is 0.
bool typeIs(Edr *doc, uint32_t type, const char *name) {
  const Ustrdict *dict = Edr_Internal_getStringDictionary(doc);
  const uint32_t atom = dict != nullptr ? Ustrdict_findCharString(dict, name) : 0;
  return atom != 0 && atom == type;
}

// 0 never, 2 always, 1 only when no group below is focusable.
int32_t getObjFocusability(Edr *doc, Edr_Object *object) {
  // 1.
  if (object == nullptr || Edr_getObjectType(object) != Edr_ObjectType_Group || object == Edr_getRootGroup(doc))
    return 0;
  // 2.
  if (Cde_getNavigationMode(Edr_getWenaxContext(doc)) == 1 && Edr_Object_isImageGroup(object)) return 2;
  Edr_GroupData *g = Edr_getGroupData(object);
  // The optional block can be absent. Outside HTML a hyperlink in it is the one thing that counts,
  // so event handlers there do not make a group focusable.
  Edr_GroupOptional *x = g->extras;
  // 3.
  if (Edr_Internal_docType(doc) != kHtmlDocument) return x != nullptr && x->hyperlink != nullptr ? 2 : 0;
  // 4.
  const uint32_t type = g->groupType;
  // These types are settled before hyperlinks and handlers are looked at, so a BODY with a click
  // handler still answers 0.
  for (const char *never : {"BODY", "WENAXSECTION", "HTML"})
    if (typeIs(doc, type, never)) return 0;
  if (typeIs(doc, type, "AREA")) return 2;
  // A form control is judged by its widget state alone. A BUTTON with a hyperlink or a click
  // handler but without the three bits answers 0, as does a control whose state cannot be read.
  for (const char *control : {"BUTTON", "WENAXWIDGET", "INPUT", "SELECT", "TEXTAREA"}) {
    if (!typeIs(doc, type, control)) continue;
    uint32_t state = 0;
    if (focus_internal::widgetState(object, &state) != 0) return 0;
    return (state & kWidgetFocusBits) == kWidgetFocusBits ? 2 : 0;
  }
  // 5.
  if (x == nullptr) return 0;
  if (x->hyperlink != nullptr) return 2;
  int32_t answer = 0;
  // A press or click handler settles the answer at once. A hover handler gives just 1 and the loop
  // goes on, so a list of mouse-over followed by click still ends with 2.
  for (auto *h = static_cast<const Edr_EventHandlerNode *>(x->eventHandlers); h != nullptr; h = h->next) {
    if (h->type == kOnMouseDown || h->type == kOnClick || h->type == kOnDblClick) return 2;
    if (h->type == kOnMouseOver || h->type == kOnMouseMove) answer = 1;
  }
  return answer;
}

struct ChildSearch {
  Edr_Object *self;
  bool found;
};

// Ends the walk at the first focusable object other than the one asked about. An object that
// answers 1 counts as well, so of two nested hover groups the outer one gives way.
long hasFocusableChildrenCB(Edr *doc, Edr_Object *object, int *stop, int *, void *data) {
  auto *s = static_cast<ChildSearch *>(data);
  if (object != s->self && getObjFocusability(doc, object) != 0) {
    s->found = true;
    *stop = 1;
  }
  return 0;
}

// ---- Focusable areas ----

struct AreaWalk {
  Edr_Layout_FocusAreaFn callback;
  void *user;
  Edr *start;
  // A position counted from 0 in the start document's page list, or -1 for all pages.
  int32_t page;
  Edr *doc;        // the document being walked
  int32_t dx, dy;  // the family offset of that document
  // Set once a focused area has been met and kept across pages and nested documents, so "after"
  // means later in the walk, not lower on the page.
  bool passedFocused;
  int stop;
};

long traverseFocusableAreasCB(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t x,
                              int32_t y, uint32_t *flags) {
  auto *w = static_cast<AreaWalk *>(user);
  // A field of 1 is handed to layout to be settled, so it must be read again before the area is
  // judged.
  if (focusValue(o) == 1) Layout_Utils_setFocusability(w->doc, o);
  const uint32_t value = focusValue(o);
  if (value == 0 || o->object == nullptr) return 0;
  // The mark is taken before passedFocused changes, so the first focused area is not also marked
  // as coming after itself. A second focused area carries both flags.
  uint32_t areaFlags = w->passedFocused ? edr_focus::kAreaAfterFocused : 0;
  if (value == 3) {
    areaFlags |= edr_focus::kAreaFocused;
    w->passedFocused = true;
  }
  // The object is claimed for the length of the callback, which may change the focus or the
  // document. The release follows whatever the callback returned.
  long err = Edr_Object_claimReference(w->doc, o->object);
  if (err != 0) return err;
  // Adds the area's own offset, the offset passed by the page walk and the document's place in the
  // family. With a box from 5 to 25, offsetX 10, x 100 and dx 50, the reported box runs from 165
  // to 185.
  const int32_t ox = o->offsetX + x + w->dx, oy = o->offsetY + y + w->dy;
  const BoundingBox box = {o->box.x0 + ox, o->box.y0 + oy, o->box.x1 + ox, o->box.y1 + oy};
  err = w->callback(w->doc, o->object, o, &box, w->user, areaFlags, &w->stop);
  Edr_Obj_releaseHandle(w->doc, o->object);
  if (w->stop) *flags |= edr_walk::kStop;
  return err;
}

long walkFamily(AreaWalk *w, Edr *doc, int32_t dx, int32_t dy, int depth);

// The documents that a container chain shows through views, each at the view's corner.
long walkViews(AreaWalk *w, DisplayCont *chain, int32_t dx, int32_t dy, int depth) {
  for (DisplayCont *c = chain; c != nullptr && !w->stop; c = c->next) {
    long err = 0;
    if (c->kind == display_cont::kView) {
      Edr_ViewData *view = c->first.view != nullptr ? Edr_getViewData(c->first.view) : nullptr;
      Edr *nested = view != nullptr ? view->document : nullptr;
      // Empty views are left out, and so is a view that shows the start document again. The nested
      // page hangs from the view's left and upper edges, hence x0 and y1: with y1 at 500, a nested
      // y of -40 becomes 460.
      if (nested != nullptr && nested != w->start && depth + 1 < kMaxNesting && c->box.x0 < c->box.x1 &&
          c->box.y0 < c->box.y1)
        err = walkFamily(w, nested, dx + c->box.x0, dy + c->box.y1, depth + 1);
    } else if (c->kind == display_cont::kGroup || c->kind == display_cont::kAlphaMask ||
               c->kind == display_cont::kLuminosityMask) {
      // Groups and masks neither shift the offset nor add to the depth; only entering a document
      // does. The content of a mask is searched after its children.
      err = walkViews(w, c->first.children, dx, dy, depth);
      if (err == 0 && c->kind != display_cont::kGroup) err = walkViews(w, c->maskContent, dx, dy, depth);
    }
    if (err != 0) return err;
  }
  return 0;
}

// Reports the document's own areas page by page first and then descends into its views, so areas
// of nested documents come after those of the document that shows them. A document without visual
// data adds nothing and is no error.
long walkFamily(AreaWalk *w, Edr *doc, int32_t dx, int32_t dy, int depth) {
  focus_internal::ReadLocks locks(doc);
  Edr_VisualData *v = focus_internal::visualOf(doc);
  if (v == nullptr) return 0;
  // The callback reads the document and offset from the shared walk. They are saved here and put
  // back at the end, because the caller goes on with its own pages after a nested walk.
  Edr *outerDoc = w->doc;
  const int32_t outerX = w->dx, outerY = w->dy;
  w->doc = doc;
  w->dx = dx;
  w->dy = dy;
  long err = 0;
  uint32_t flags = 0;
  int32_t position = 0;
  for (Edr_Layout_Page *p = v->pages; p != nullptr && err == 0 && !w->stop; p = p->next, position++) {
    // The page filter concerns the start document's own areas; positions in a nested document's
    // page list mean something else.
    if (doc == w->start && w->page != -1 && position != w->page) continue;
    err = Edr_Visual_traverseStaticObjsInSinglePage(p, traverseFocusableAreasCB, w, &flags);
  }
  for (Edr_Layout_Page *p = v->pages; p != nullptr && err == 0 && !w->stop; p = p->next)
    err = walkViews(w, p->root, dx, dy, depth);
  w->doc = outerDoc;
  w->dx = outerX;
  w->dy = outerY;
  return err;
}

// ---- Stepping in document order ----

// A document and an object in it, both held.
struct Place {
  Edr *doc = nullptr;
  Edr_Object *object = nullptr;
};

// The handle goes first, since releasing it needs the document. Clearing the place makes a second
// drop harmless.
void drop(Place &p) {
  if (p.object != nullptr) Edr_Obj_releaseHandle(p.doc, p.object);
  if (p.doc != nullptr) Edr_destroy(p.doc);
  p = Place{};
}

// Takes the new holds before giving up the old ones, so a place can be moved within its own
// document, as in hold(walk, walk.doc, next). On failure the old place stays as it was.
long hold(Place &p, Edr *doc, Edr_Object *object) {
  Place held;
  if (object != nullptr) {
    long err = Edr_Obj_claimHandle(doc, object, &held.object);
    if (err != 0) return err;
  }
  Edr_createReference(doc);
  held.doc = doc;
  drop(p);
  p = held;
  return 0;
}

// The nested document a frame group shows, a strong reference, or none.
Edr *frameDocument(Edr *doc, Edr_Object *group) {
  // The reference is taken while the lock is still held, so the nested document outlives the lock.
  focus_internal::ReadLocks locks(doc, false);
  Edr *nested = Edr_getDocFromFrame(doc, group);
  if (nested != nullptr) Edr_createReference(nested);
  return nested;
}

// The parent document (a strong reference) and the frame group (claimed) that show a nested document;
// none for a document without parent.
long parentFrame(Edr *doc, Edr **parent, Edr_Object **frame) {
  *parent = nullptr;
  *frame = nullptr;
  Edr_DomRef ref;
  Edr_setInvalidDomRef(&ref);
  long err = Edr_Dom_getFrameRef(doc, &ref);
  // A frame of a top-level document has a top-level reference too, naming the document and the frame.
  if (err == 0 && Edr_Dom_getWeakRef(&ref) != nullptr) err = Edr_Dom_getDocHandle(&ref, parent, frame);
  Edr_destroyDomRef(&ref);
  return err;
}

// A widget whose state cannot be read counts as refusing. Objects that are not widgets are left to
// the area test.
bool widgetRefuses(Edr_Object *object) {
  if (!Edr_Object_isWidget(object)) return false;
  uint32_t state = 0;
  return focus_internal::widgetState(object, &state) != 0 || !(state & kWidgetMayFocus);
}

// One pass from the position to the candidate that is taken; none when the walk ends without one.
long findCandidate(Edr *start, const Place &position, uint32_t direction, Place *candidate) {
  Place walk;
  long err = hold(walk, position.doc, position.object);
  if (err != 0) return err;
  // The first link met that shows no nested document. It is kept even if it is turned down,
  // because the return to it marks a full round.
  Place first;
  int emptyWraps = 0;
  for (;;) {
    Edr_Object *next = nullptr;
    int found = 0;
    if ((err = Edr_Dom_nextLink(walk.doc, walk.object, &next, direction, &found)) != 0) break;
    if (next == nullptr) {
      // 8. The end of the document in this direction.
      Edr *parent = nullptr;
      Edr_Object *frame = nullptr;
      // At the end of a nested document the walk returns to the frame group that shows it and goes
      // on from there in the parent. A nested document without links is left the same way.
      if (walk.doc != start) err = parentFrame(walk.doc, &parent, &frame);
      if (err != 0) break;
      if (parent != nullptr && frame != nullptr) {
        err = hold(walk, parent, frame);
        Edr_Obj_releaseHandle(parent, frame);
        Edr_destroy(parent);
        if (err != 0) break;
        continue;
      }
      if (frame != nullptr) Edr_Obj_releaseHandle(parent, frame);
      if (parent != nullptr) Edr_destroy(parent);
      // The first wrap is allowed even if no link was met, as links may lie before the starting
      // position. A second wrap without one shows there is nothing to find. Once first is set, the
      // return to it bounds the walk instead.
      if ((direction & edr_focus::kNoWrap) || (first.object == nullptr && ++emptyWraps > 1)) break;
      if ((err = hold(walk, walk.doc, nullptr)) != 0) break;
      continue;
    }
    // 4.
    if (Edr *nested = frameDocument(walk.doc, next); nested != nullptr) {
      Edr_Obj_releaseHandle(walk.doc, next);
      err = hold(walk, nested, nullptr);
      Edr_destroy(nested);
      if (err != 0) break;
      continue;
    }
    // 5.
    if (next == first.object && walk.doc == first.doc) {
      // Back at the first link met, the pass stops with that link as its candidate instead of
      // going round for ever.
      Edr_Obj_releaseHandle(walk.doc, next);
      err = hold(*candidate, first.doc, first.object);
      break;
    }
    if (first.object == nullptr && (err = hold(first, walk.doc, next)) != 0) {
      Edr_Obj_releaseHandle(walk.doc, next);
      break;
    }
    // 6. and 7.
    bool pass = widgetRefuses(next);
    if (!pass) {
      // kNoArea means the link has nothing laid out to show the focus on, so it is skipped like a
      // refusing widget. Any other error ends the pass.
      err = focus_internal::canSetFocus(walk.doc, next, nullptr, nullptr);
      if (err == edr_focus::kNoArea) {
        pass = true;
        err = 0;
      }
    }
    // Both outcomes take their own hold, so the handle from nextLink can be released right after,
    // whether or not this fails.
    if (err == 0) err = pass ? hold(walk, walk.doc, next) : hold(*candidate, walk.doc, next);
    Edr_Obj_releaseHandle(walk.doc, next);
    if (err != 0 || !pass) break;
  }
  drop(first);
  drop(walk);
  return err;
}

// Repeats findCandidate until a link is accepted, refused or not found. Errors come back as the
// return value; the result tells how the check answered and stays kStepNone when no check is
// given.
long stepFocus(Edr *doc, uint32_t direction, Edr_Focus_CheckFn check, void *user, int32_t *result) {
  int32_t code = edr_focus::kStepNone;
  Place position;
  // 1.
  long err = Edr_Focus_getEdr(doc, nullptr, nullptr, &position.doc, &position.object, nullptr, nullptr);
  if (err == 0 && position.object == nullptr) {
    drop(position);
    if (result != nullptr) *result = code;
    return 0;
  }
  // The position moves on with every link passed over. This second hold keeps the starting link,
  // so that a full round can be recognised.
  Place origin;
  if (err == 0) err = hold(origin, position.doc, position.object);
  while (err == 0) {
    // 2. to 8.
    Place candidate;
    if ((err = findCandidate(doc, position, direction, &candidate)) != 0 || candidate.object == nullptr) {
      drop(candidate);
      break;
    }
    // 9.
    if (check != nullptr) {
      BoundingBox box{};
      Edr_Layout_getObjBox(candidate.doc, candidate.object, &box, nullptr);
      // An answer of 0 accepts the link, 1 passes it over and searches on, and any other value
      // ends the step without moving the focus and becomes the result.
      const long answer = check(doc, candidate.doc, candidate.object, &box, direction, user);
      if (answer == 1) {
        code = edr_focus::kStepPassedOver;
        direction = (direction & ~edr_focus::kCountMask) | 1;
        // Having come round to where the step began, nothing further can be found.
        const bool round = candidate.object == origin.object && candidate.doc == origin.doc;
        drop(position);
        // The holds move over with the plain copy. A place has no destructor, so the candidate
        // must not be dropped as well.
        position = candidate;
        if (round) break;
        continue;
      }
      code = static_cast<int32_t>(answer);
      if (answer != 0) {
        drop(candidate);
        break;
      }
    }
    // 10.
    err = Edr_Focus_set(candidate.doc, candidate.object, nullptr, 0);
    drop(candidate);
    break;
  }
  drop(origin);
  drop(position);
  if (result != nullptr) *result = code;
  return err;
}

// ---- Tabbing ----

struct FocusableList {
  std::vector<Edr_Object *> objects;
};

// Gathers bare pointers without claiming them, so the list may be used only while the caller's
// read lock lasts.
long collectFocusable(Edr *doc, Edr_Object *object, int *, int *, void *data) {
  if (Edr_isFocusableObject(doc, object)) static_cast<FocusableList *>(data)->objects.push_back(object);
  return 0;
}

int32_t tabIndexOf(Edr_Object *group) {
  if (group == nullptr || Edr_getObjectType(group) != Edr_ObjectType_Group) return 0;
  const Edr_GroupOptional *x = Edr_getGroupData(group)->extras;
  // The optional block's 16-bit slot holds the signed index.
  return x != nullptr ? static_cast<int16_t>(x->reserved) : 0;
}

long setTabIndex(Edr *, Edr_Object *group, int32_t index) {
  long err = Edr_Object_createGroupOptional(group);
  if (err != 0) return err;
  // As unsigned, -1 becomes 4294967295, so one comparison catches both negative indexes and those
  // from 32768 up. They are stored as 0, while 32767 is kept.
  const uint32_t asUnsigned = static_cast<uint32_t>(index);
  Edr_getGroupData(group)->extras->reserved =
      asUnsigned >= static_cast<uint32_t>(kTabIndexLimit) ? uint16_t{0} : static_cast<uint16_t>(index);
  return 0;
}

const Edr_FocusServices kFocusServices = {setTabIndex};

// What the model's DOM events and queries ask of the laid-out pages and the focus.
long domObjBox(Edr *doc, Edr_Object *object, int32_t box[4], int32_t *page) {
  // Starts zeroed, because the four values are copied out even when the box query fails.
  BoundingBox b{};
  long err = Edr_Layout_getObjBox(doc, object, &b, page);
  box[0] = b.x0;
  box[1] = b.y0;
  box[2] = b.x1;
  box[3] = b.y1;
  return err;
}

struct DomAreaWalk {
  Edr_FocusableAreaFn fn;
  void *data;
};

// Adapts the area walk to the model's narrower callback: the area and its flags are left out, and
// the box becomes four numbers.
long domAreaCB(Edr *doc, Edr_Object *object, Edr_Layout_StaticObject *, const BoundingBox *box, void *user, uint32_t,
               int *stop) {
  auto *w = static_cast<DomAreaWalk *>(user);
  const int32_t b[4] = {box->x0, box->y0, box->x1, box->y1};
  return w->fn(doc, object, b, w->data, stop);
}

long domTraverseFocusableAreas(Edr *doc, Edr_FocusableAreaFn fn, int32_t page, void *data) {
  if (fn == nullptr) return kBadArgument;
  DomAreaWalk w{fn, data};
  return Edr_Layout_traverseFocusableAreas(doc, domAreaCB, page, &w);
}

long domFocusGetEdr(Edr *doc, Edr **focusDocument, Edr_Object **focusObject) {
  return Edr_Focus_getEdr(doc, nullptr, nullptr, focusDocument, focusObject, nullptr, nullptr);
}

// The form widgets and a script engine are no part of the focus layer: their slots stay empty.
Edr_DomServices makeDomServices() {
  Edr_DomServices t = {};
  t.getObjBox = domObjBox;
  t.traverseFocusableAreas = domTraverseFocusableAreas;
  t.focusGetEdr = domFocusGetEdr;
  t.focusSendEvent = Edr_Focus_sendEvent;
  return t;
}
const Edr_DomServices kDomServices = makeDomServices();

void reapplyAfterLayout(Edr *doc) { Edr_Focus_reapply(doc); }

}  // namespace

// Returns 0 when the focus may be set, kNoArea when there is no area for it, or another error. A
// document without visual data raises no objection.
long focus_internal::canSetFocus(Edr *doc, Edr_Object *object, Edr_Layout_StaticObject *area, BoundingBox *box) {
  Edr_VisualData *v = focus_internal::visualOf(doc);
  if (v == nullptr) return 0;
  focus_internal::ReadLocks locks(doc);
  return Layout_Focus_checkFocusable(Edr_getWenaxContext(doc), doc, v, object, area, box);
}

long Edr_Layout_traverseFocusableAreas(Edr *doc, Edr_Layout_FocusAreaFn callback, int32_t page, void *user) {
  if (doc == nullptr || callback == nullptr) return kBadArgument;
  AreaWalk w{callback, user, doc, page, nullptr, 0, 0, false, 0};
  return walkFamily(&w, doc, 0, 0, 0);
}

// The answer 1 from getObjFocusability is resolved here by searching below the object: a
// hover-only group takes the focus just when nothing inside it could.
int Edr_Object_mayReceiveFocus(Edr *doc, Edr_Object *object) {
  if (doc == nullptr || object == nullptr) return 0;
  const int32_t f = getObjFocusability(doc, object);
  if (f != 1) return f == 2 ? 1 : 0;
  ChildSearch s{object, false};
  Edr_traverse(doc, hasFocusableChildrenCB, nullptr, &s, 1, object);
  return s.found ? 0 : 1;
}

int Edr_Focus_mayReceiveFocus(Edr *doc, Edr_Object *object) {
  focus_internal::ReadLocks locks(doc, false);
  return Edr_Object_mayReceiveFocus(doc, object);
}

// Bit 0 of the navigation setting chooses geometric movement. Link stepping has no use for the
// limit box, so it is dropped there.
long Edr_Focus_step(Edr *doc, uint32_t direction, const BoundingBox *limit) {
  if (GeoNav_getNavigationSetting(Edr_getWenaxContext(doc)) & 1)
    return stepFocus_GeoNav(doc, direction, limit, nullptr, nullptr, nullptr, 1);
  return stepFocus(doc, direction, nullptr, nullptr, nullptr);
}

long Edr_Focus_stepWithCheck(Edr *doc, uint32_t direction, const BoundingBox *limit, Edr_Focus_CheckFn check,
                             void *user, int32_t *result) {
  if (GeoNav_getNavigationSetting(Edr_getWenaxContext(doc)) & 1)
    return stepFocus_GeoNav(doc, direction, limit, check, user, result, 1);
  return stepFocus(doc, direction, check, user, result);
}

long Edr_Focus_focusById(Edr *doc, int32_t ordinal) {
  if (doc == nullptr || ordinal == -1) return 0;
  Edr_Object *object = nullptr;
  {
    // The lookup and the claim share one lock, which ends before the focus is set; the claimed
    // handle carries the object across. An unknown ordinal is no error and leaves the focus alone.
    focus_internal::ReadLocks locks(doc, false);
    Edr_Object *found = Edr_Obj_findObjectById(doc, ordinal);
    if (found != nullptr && Edr_Object_claimReference(doc, found) == 0) object = found;
  }
  if (object == nullptr) return 0;
  long err = Edr_Focus_set(doc, object, nullptr, 0);
  Edr_Obj_releaseHandle(doc, object);
  return err;
}

namespace {
// The request names its document by a weak reference, which is destroyed here whether or not the
// dispatch succeeded.
long request(Edr *doc, int32_t kind, Edr_Object *object) {
  Edr_Event_Request r{};
  r.kind = kind;
  r.object = object;
  long err = Edr_WeakRef_create(&r.document, doc);
  if (err != 0) return err;
  err = Edr_Event_dispatchRequest(Edr_getWenaxContext(doc)->eventQueue, &r);
  Edr_WeakRef_destroy(r.document);
  return err;
}
}  // namespace

long Edr_Focus_on(Edr *doc, Edr_Object *object) {
  if (doc == nullptr) return kBadArgument;
  Edr_Object *held = nullptr;
  if (object != nullptr) {
    long err = Edr_Obj_claimHandle(doc, object, &held);
    if (err != 0) return err;
  }
  long err = request(doc, edr_event::kRequestFocusMoved, held);
  // The handle is given back here only if the request failed. After a successful dispatch it stays
  // with the request.
  if (err != 0 && held != nullptr) Edr_Obj_releaseHandle(doc, held);
  return err;
}

long Edr_Focus_blur(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  return request(doc, edr_event::kRequestFocusLeft, nullptr);
}

long Edr_Focus_tabForward(Edr *doc, Edr_Object *object) { return Edr_Focus_tabDirection(doc, object, 1); }
long Edr_Focus_tabBack(Edr *doc, Edr_Object *object) { return Edr_Focus_tabDirection(doc, object, 0); }

// The target is the object whose index is nearest to the current one in the given direction, and
// document order decides between equals. It fails with kNoTabTarget if the object is not focusable
// itself or no index fits.
long Edr_Focus_tabDirection(Edr *doc, Edr_Object *object, int forward) {
  if (doc == nullptr || object == nullptr) return edr_focus::kNoTabTarget;
  // 1.
  FocusableList list;
  Edr_Object *winner = nullptr;
  {
    focus_internal::ReadLocks locks(doc, false);
    const int32_t own = tabIndexOf(object);
    long err = Edr_traverse(doc, collectFocusable, nullptr, &list, 1, Edr_getRootGroup(doc));
    if (err != 0) return err;
    // 2.
    auto at = std::find(list.objects.begin(), list.objects.end(), object);
    if (at == list.objects.end()) return edr_focus::kNoTabTarget;
    // 3.
    const size_t n = list.objects.size(), from = static_cast<size_t>(at - list.objects.begin());
    int32_t best = INT32_MAX;
    for (size_t k = 1; k < n; k++) {
      // Visits the others starting beside the current object and wrapping round the list. With 4
      // objects, going back from position 1 visits 0, 3 and 2.
      Edr_Object *o = list.objects[forward ? (from + k) % n : (from + n - k) % n];
      const int32_t t = tabIndexOf(o);
      const int32_t d = forward ? t - own : own - t;
      // The strict comparison keeps the first of equal distances. Forward from index 2 past
      // indexes 5, 2 and 3, the distances are 3, 0 and 1, so the second wins. Smaller indexes give
      // a negative distance, so tabbing forward does not wrap from the highest index to the
      // lowest.
      if (d >= 0 && d < best) {
        best = d;
        winner = o;
      }
    }
    // Claimed before the lock ends, because the list's pointers count for nothing after it.
    if (winner != nullptr && (err = Edr_Object_claimReference(doc, winner)) != 0) return err;
  }
  // 4.
  if (winner == nullptr) return edr_focus::kNoTabTarget;
  long err = Edr_Focus_on(doc, winner);
  Edr_Obj_releaseHandle(doc, winner);
  return err;
}

void Edr_Focus_fillVisualServices(Edr_VisualServices *table) {
  if (table == nullptr) return;
  table->focusReapply = reapplyAfterLayout;
  table->mayReceiveFocus = Edr_Object_mayReceiveFocus;
}

const Edr_FocusServices *Edr_Focus_services(void) { return &kFocusServices; }

const Edr_DomServices *Edr_Focus_domServices(void) { return &kDomServices; }
