// DOM events: the event types, the script handlers on groups, the document's DOM event queue and its
// dispatcher, navigation requests with the insecure-content question, the mouse-event sender and server-side
// image maps.
#include "edr/domevents.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "agents/agent_list.h"
#include "document_internal.h"
#include "dom_internal.h"
#include "edr/cde.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/dom.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/imageurl.h"
#include "edr/nodelist.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/views.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/time.h"
#include "services_internal.h"
#include "url/url.h"

namespace {

using namespace edr_dom;

// A row has no type number of its own. Its position in kTypes is the number, so a lookup by type
// is a plain index once validType has passed it.
struct TypeRow {
  const char *name;
  CDE_EventTypeProperties flags;
};

// Rows must stay in the order of the type constants, because CDE_getEventName and the dispatcher
// index the table by type. Lookup by name ignores ASCII case, so the capital in "onfocusIn" shows
// only in the names handed back.
constexpr TypeRow kTypes[kTypeCount] = {
    {"onload", {1, 0}},        {"onunload", {0, 0}},      {"onabort", {1, 0}},        {"onerror", {1, 0}},
    {"onselect", {1, 0}},      {"onchange", {1, 0}},      {"onsubmit", {1, 1}},       {"onreset", {1, 0}},
    {"onfocus", {0, 0}},       {"onblur", {0, 0}},        {"onresize", {1, 0}},       {"onscroll", {1, 0}},
    {"onkeydown", {1, 0}},     {"onkeypress", {1, 0}},    {"onkeyup", {1, 0}},        {"onmousedown", {1, 1}},
    {"onmouseover", {1, 1}},   {"onmousemove", {1, 0}},   {"onmouseup", {1, 1}},      {"onmouseout", {1, 1}},
    {"onclick", {1, 1}},       {"ondblclick", {1, 1}},    {"onfocusIn", {1, 0}},      {"onfocusOut", {1, 0}},
    {"onactivate", {1, 1}},    {"onaddition", {1, 0}},    {"onmodification", {1, 0}}, {"onremoval", {1, 0}},
    {"onhardfocusgn", {1, 0}}, {"onhardfocusls", {1, 0}},
};

// The load data and flags of the transition that loads a new frame document.
constexpr int64_t kFrameLoadData1 = 0x280000001800;
constexpr int32_t kFrameLoadValue = 96;
// With the no-ask flag CDE_transition leaves the cache rule of the source URL alone, and an
// insecure-content question that was already refused is not put again. A question without a stored
// answer is still put.
constexpr int32_t kTransitionFrameLoad = kTransitionNoAsk;

// HTML attribute ids of the attribute rule that the image-map click reads.
constexpr int32_t kAttrHeight = 63;
constexpr int32_t kAttrIsmap = 71;
constexpr int32_t kAttrWidth = 157;

// The store releases and the load acquires, so a thread that sees the pointer also sees what was
// written to the table before it was installed. The table itself is not copied and has to outlive
// its users. Functions load the pointer once into a local, so the null check and the call concern
// the same table.
std::atomic<const Edr_DomServices *> domServices{nullptr};
const Edr_DomServices *dom() { return domServices.load(std::memory_order_acquire); }

// The document's DOM event state, kept in its event data.
struct DomState {
  Edr_Object *mouseDownTarget;  // compared only, never followed
  uint32_t mouseDownTime;
  uint32_t lastClickTime;
  int32_t clickCount;
  Edr_EventHandlerNode *retired;  // handler nodes a running dispatch may still walk; guarded by the tree lock
  int32_t handlersRegistered;
};

// This is null before CDE_event_initialise, after its failure and after CDE_event_finalise, so
// callers test it before use.
DomState *stateOf(Edr *doc) { return static_cast<DomState *>(doc->eventData); }

// The result is a 32-bit count that wraps around. Compare two times by unsigned subtraction, as
// synthesiseClicks does, and not with less-than.
uint32_t now() {
  const Edr_DomServices *d = dom();
  return d != nullptr && d->clock != nullptr ? d->clock() : Pal_ms_clock();
}

bool validType(int32_t type) { return type >= 0 && type < kTypeCount; }

// It returns the address of the head pointer, not the first node, so that callers can unlink or
// append at the front without a special case. It is null while the group has no optional data,
// which is the normal state of a group without handlers.
Edr_EventHandlerNode **listOf(Edr_Object *group) {
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  return x != nullptr ? reinterpret_cast<Edr_EventHandlerNode **>(&x->eventHandlers) : nullptr;
}

void freeNode(Edr_EventHandlerNode *node) {
  Pal_Mem_free(node->text);
  Pal_Mem_free(node);
}

// Unlinks the node the link points at and keeps it until the next dispatch has ended; the caller holds the
// write lock.
void retire(Edr *doc, Edr_EventHandlerNode **link) {
  // After this the link already holds the following node, so a caller that loops must not advance
  // it. The node's own next is reused to chain it into the retired list. That works because
  // CDE_runHandlers goes through an array of selected nodes, not through next, once it has
  // released the lock. Without DOM state there is no list to keep the node in, and it is freed at
  // once.
  Edr_EventHandlerNode *node = *link;
  *link = node->next;
  DomState *st = stateOf(doc);
  if (st == nullptr) {
    freeNode(node);
    return;
  }
  node->next = st->retired;
  st->retired = node;
}

void freeRetired(DomState *st) {
  while (st->retired != nullptr) {
    Edr_EventHandlerNode *next = st->retired->next;
    freeNode(st->retired);
    st->retired = next;
  }
}

// Removes the nodes that match while walking the list by link. With A, B, C and a match on B,
// retire makes A's next point at C and the link stays where it is, so C is tested next. The link
// moves on only past a node that is kept. The caller holds the write lock.
template <class Match>
void retireWhere(Edr *doc, Edr_Object *group, Match match) {
  Edr_EventHandlerNode **link = listOf(group);
  while (link != nullptr && *link != nullptr) {
    if (match(*link))
      retire(doc, link);
    else
      link = &(*link)->next;
  }
}

size_t length16(const char16_t *s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// The length counts UTF-16 units without the terminator, so a length of 3 allocates 8 bytes. The
// source need not be terminated. The caller owns the copy and frees it with Pal_Mem_free; null
// means out of memory.
char16_t *copyText(const char16_t *text, size_t length) {
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, text, length * sizeof(char16_t));
  copy[length] = 0;
  return copy;
}

// Both strings must have at least n units, which the caller ensures by comparing lengths first.
// The bytes are widened through unsigned char so that a value above 127 is not sign-extended, and
// only A to Z are folded.
bool eqIgnoringAsciiCase(const char16_t *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char16_t x = a[i];
    char16_t y = static_cast<unsigned char>(b[i]);
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// A missing widget, a missing service and a failing call all give 0, which callers read as no flag
// set. The manager data is cast to a widget unchecked, so the group's manager type must be Widget.
uint32_t widgetState(Edr_Object *group) {
  const Edr_DomServices *d = dom();
  void *widget = edrGroupData(group)->managerData;
  uint32_t state = 0;
  if (widget == nullptr || d == nullptr || d->widgetGetState == nullptr ||
      d->widgetGetState(static_cast<Widget *>(widget), &state) != 0)
    return 0;
  return state;
}

// ---- The queue's handlers --------------------------------------------------------------------------------

void documentEventHandler(WenaxContext *ctx, Event_Record *event, void *doc, int32_t *) {
  if (event == nullptr || event->data == nullptr || doc == nullptr) return;
  CDE_handleDocumentEvent(ctx, static_cast<Edr_DomEvent *>(event->data), static_cast<Edr *>(doc));
}

// ---- Dispatch --------------------------------------------------------------------------------------------

// The widget event of a DOM event type, -1 when the type is not handed on.
int32_t widgetEventNumber(int32_t type) {
  // The numbers are grouped, and widgetDefaultAction relies on it: 4 to 6 are keys and 7 upwards
  // are pointer events. Renumbering a case can therefore change which part of the event data is
  // read. Types such as onmouseover and onactivate get -1 and do not reach the widget.
  switch (type) {
    case kOnselect:
      return 1;
    case kOnscroll:
      return 0;
    case kOnkeydown:
      return 4;
    case kOnkeypress:
      return 5;
    case kOnkeyup:
      return 6;
    case kOnmousedown:
      return 7;
    case kOnmousemove:
      return 9;
    case kOnmouseup:
      return 10;
    case kOnclick:
      return 12;
    case kOndblclick:
      return 13;
    case kOnhardfocusgn:
      return 2;
    case kOnhardfocusls:
      return 3;
    default:
      return -1;
  }
}

void widgetDefaultAction(const Edr_DomEvent *event, Edr_Object *target) {
  const Edr_DomServices *d = dom();
  int32_t number = widgetEventNumber(event->type);
  auto *widget = static_cast<Widget *>(edrGroupData(target)->managerData);
  if (number < 0 || d == nullptr || d->widgetDispatchEvent == nullptr) return;
  Edr_WidgetEvent w{};
  w.widget = widget;
  w.number = number;
  // The number picks the payload: onkeypress is 5 and reads the key data, onclick is 12 and reads
  // the input data, while 0 to 3 carry just the widget and the number. For a widget with a format,
  // a missing validation service counts as a rejected key, so the key is dropped.
  if (number >= 4 && number <= 6) {
    w.inputData = event->data.key.value;
    w.keyValue = event->data.key.key.code;
    w.keyExtra = event->data.key.extra;
    // A widget with an input format takes only keys that satisfy it.
    if (widget != nullptr && d->widgetHasFormat != nullptr && d->widgetHasFormat(widget) &&
        (d->widgetValidateFormat == nullptr || !d->widgetValidateFormat(widget, w.keyValue)))
      return;
  } else if (number >= 7) {
    w.inputData = event->data.input.data;
    w.x = event->data.input.x;
    w.y = event->data.input.y;
  }
  d->widgetDispatchEvent(&w);
}

// Runs with the document unlocked. Update events are finished in the first branch and do not reach
// the widget path, even when their target is a widget.
void defaultAction(WenaxContext *ctx, Edr *doc, const Edr_DomEvent *event, Edr_Object *target) {
  if (event->eventClass == kClassUpdate) {
    // The mark comes off before updateNeeded is tested, so an event that turns out to need no
    // layout still clears it.
    Edr_Object_clearHeaderBits(target, edr_hdr::kLayoutUpdatePending);
    if (event->data.update.updateNeeded == 0) return;
    if (event->data.update.notifyManager != 0) {
      Edr_notifyDocManager(doc);
    } else {
      const Edr_LayoutServices *l = EDR_SERVICE(layout);
      if (l != nullptr && l->queueObjectUpdate != nullptr)
        l->queueObjectUpdate(ctx, doc, target, nullptr, 0, 1, event->data.update.value);
    }
    return;
  }
  if (edrIsGroup(target) && Edr_getManagerType(target) == Edr_ManagerType_Widget) widgetDefaultAction(event, target);
}

// Mouse-down, mouse-up and the clicks they make; the caller holds the read lock.
void synthesiseClicks(Edr *doc, const Edr_DomEvent *event) {
  // A click needs a mouse-down and a mouse-up on the same target. The down is only remembered
  // here, and the up sends onclick, then onactivate, and ondblclick if the clicks came quickly.
  // The dispatcher calls this only when no widget has claimed the event.
  DomState *st = stateOf(doc);
  if (st == nullptr) return;
  if (event->type == kOnmousedown) {
    st->mouseDownTarget = event->target;
    st->mouseDownTime = now();
    return;
  }
  if (event->type != kOnmouseup) return;
  // The button was released over something else, so no click results, and forgetting the target
  // keeps a later mouse-up from pairing with this old press.
  if (event->target != st->mouseDownTarget) {
    st->mouseDownTarget = nullptr;
    return;
  }
  // The clicks inherit the position and input data of the mouse-up. The target reference stays
  // with the original event, which releases it at the end of its dispatch; copying holdsTarget
  // would release it twice. The two other flags are cleared because capture handlers may already
  // have set them for the mouse-up, and the click has to start fresh.
  Edr_DomEvent copy = *event;
  copy.holdsTarget = 0;
  copy.stopPropagation = 0;
  copy.defaultPrevented = 0;
  copy.type = kOnclick;
  Edr_Obj_activate(doc, event->target, &copy);
  copy.type = kOnactivate;
  Edr_Obj_activate(doc, event->target, &copy);
  uint32_t t = now();
  // The unsigned difference survives a clock wrap: a last click at 0xFFFFFFF0 and a new one at
  // 0x10 are 32 ms apart. A gap longer than kDoubleClickMs starts again at 1. The count goes on
  // rising within the window, so a third quick click sends ondblclick too.
  if (st->clickCount == 0 || t - st->lastClickTime > kDoubleClickMs)
    st->clickCount = 1;
  else
    st->clickCount++;
  st->lastClickTime = t;
  if (st->clickCount >= 2) {
    copy.type = kOndblclick;
    Edr_Obj_activate(doc, event->target, &copy);
  }
}

// Called with the document unlocked and with a reference held on the link. The URL from the
// hyperlink is owned here until CDE_transition takes it over, so it is destroyed only on the early
// return.
void navigate(WenaxContext *ctx, Edr *doc, const Edr_DomEvent *event, Edr_Object *link) {
  Url *url = nullptr;
  int32_t flags = 0;
  if (Edr_Obj_getHyperlink(doc, link, &url, &flags) != 0 || url == nullptr) {
    Url_destroy(url);
    return;
  }
  Edr_DomRef target{};
  // A link whose target cannot be determined loads into a new root. The reference is destroyed at
  // the end because CDE_transition works on a copy of it.
  if (Edr_Dom_getTransitionDomRef(ctx, doc, link, &target) != 0) Edr_setNewRootDomRef(&target);
  // This must come before the transition: it writes the click position into the query of the URL
  // that is about to be handed over.
  if (event->target != nullptr && CDE_isServerImageMap(doc, event->target)) CDE_handleServerImageMap(doc, event, url);
  CDE_transition(ctx, doc, url, &target, (flags & 2) != 0 ? kTransitionLinkNewWindow : kTransitionLink, nullptr);
  Edr_destroyDomRef(&target);
}

// A width or height attribute given as a plain length (16.16 inches), in pixels.
void attributePixels(const Edr_StyleRule *rule, int32_t attribute, int64_t *pixels) {
  // If the property is missing or is not a length, the pixel value is left as it was, so the
  // caller's natural size stays in force. The factor is 96 pixels per inch, and adding 32768
  // rounds to the nearest pixel: 131072 (2 inches) gives 192, and 1200 gives 2 rather than 1. The
  // 64-bit product avoids an overflow for large lengths.
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, attribute);
  if (p != nullptr && Edr_Style_getPropertyValue(p) == Edr_Style_PropertyValue_Kind_Length)
    *pixels = (static_cast<int64_t>(Edr_Style_getPropertyLength(p)) * 96 + 32768) / 65536;
}

// The stored insecure-content answer.
int32_t storedAnswer(Edr *doc) { return Edr_getAllowInsecure(doc); }

}  // namespace

void Edr_Services_installDom(const Edr_DomServices *table) { domServices.store(table, std::memory_order_release); }
const Edr_DomServices *Edr_Services_dom(void) { return dom(); }

// ---------------------------------------------------------------------------------------------------------
// Event types.

int32_t CDE_getEventType(const char16_t *name, size_t length) {
  // An unknown or null name gives kTypeCount, which validType rejects, so the result can be passed
  // on unchecked to functions that validate the type. Comparing the length first keeps "onkey"
  // from matching "onkeyup" and means the name need not be terminated.
  if (name == nullptr) return kTypeCount;
  for (int32_t t = 0; t < kTypeCount; t++)
    if (std::strlen(kTypes[t].name) == length && eqIgnoringAsciiCase(name, kTypes[t].name, length)) return t;
  return kTypeCount;
}

const char *CDE_getEventName(int32_t type) { return validType(type) ? kTypes[type].name : nullptr; }

long CDE_getEventTypeProperties(int32_t type, CDE_EventTypeProperties *properties) {
  if (!validType(type) || properties == nullptr) return edr_err::kBadArgument;
  *properties = kTypes[type].flags;
  return 0;
}

// The dispatcher looks at the flag between groups. CDE_runHandlers does not, so the remaining
// handlers of the current group for this phase still run.
void CDE_stopPropagation(Edr_DomEvent *event) {
  if (event != nullptr) event->stopPropagation = 1;
}

// The flag is taken from the table instead of being set to 1, so the call has no effect on a type
// that is not cancelable.
void CDE_preventDefault(Edr_DomEvent *event) {
  if (event != nullptr && validType(event->type)) event->defaultPrevented = kTypes[event->type].flags.cancelable;
}

// ---------------------------------------------------------------------------------------------------------
// Handlers.

long CDE_runHandlers(Edr_Object *group, Edr *doc, int32_t phase, int32_t type) {
  // The caller holds the read lock and gets it back on return, but the lock is released in between
  // if a handler matches. Anything read from the tree before the call may have changed afterwards.
  // On the early returns the lock is not given up at all.
  if (group == nullptr || doc == nullptr || !edrIsGroup(group)) return 0;
  Edr_EventHandlerNode **list = listOf(group);
  const Edr_DomServices *d = dom();
  size_t count = 0;
  for (Edr_EventHandlerNode *h = list != nullptr ? *list : nullptr; h != nullptr; h = h->next)
    count += h->capture == phase && h->type == type;
  if (count == 0) return 0;
  // The selected nodes stay valid with the lock released: nodes removed meanwhile are retired, not freed.
  Edr_EventHandlerNode **selected = nullptr;
  if (d != nullptr && d->runHandler != nullptr) {
    // The matching nodes are fixed before the first script runs. A handler added by one of these
    // scripts therefore waits for a later call, and one that is removed by them still runs this
    // time.
    selected = static_cast<Edr_EventHandlerNode **>(Pal_Mem_malloc(count * sizeof(*selected)));
    if (selected == nullptr) return edr_err::kNoMemory;
    size_t i = 0;
    for (Edr_EventHandlerNode *h = *list; h != nullptr && i < count; h = h->next)
      if (h->capture == phase && h->type == type) selected[i++] = h;
  }
  // Here a script engine runs the handlers, with the read lock released.
  Edr_readUnlockDocument(doc);
  for (size_t i = 0; selected != nullptr && i < count; i++)
    d->runHandler(doc, group, phase, type, selected[i]->text, selected[i]->dynamicId);
  Edr_readLockDocument(doc);
  Pal_Mem_free(selected);
  return 0;
}

long Edr_Obj_setEventHandler(Edr *doc, Edr_Object *object, int32_t type, int capture, int32_t kind,
                             const char16_t *text, size_t length, int32_t dynamicId, int32_t listenerId) {
  if (doc == nullptr) return edr_err::kDocumentGone;
  if (object == nullptr) return edr_err::kDeadHandle;
  if (!validType(type) || kind != kScriptHandler) return kBadHandler;
  // The node and its text are prepared before the write lock is taken, so the document is not held
  // during these allocations. From here until the node is linked, each exit has to free it.
  auto *node = static_cast<Edr_EventHandlerNode *>(Pal_Mem_calloc(1, sizeof(Edr_EventHandlerNode)));
  if (node == nullptr) return edr_err::kNoMemory;
  if (text != nullptr && (node->text = copyText(text, length)) == nullptr) {
    Pal_Mem_free(node);
    return edr_err::kNoMemory;
  }
  node->type = type;
  node->capture = capture;
  node->listenerId = listenerId;
  node->dynamicId = dynamicId;
  DocWriteLock lock(doc);
  long err = lock.error();
  if (err == 0) err = Edr_Obj_handleValid(doc, object);
  // An object that is not a group cannot hold handlers. The request is dropped and reported as
  // success.
  if (err == 0 && !edrIsGroup(object)) {
    freeNode(node);
    return 0;
  }
  // This makes sure that the optional data exists, which is why listOf is dereferenced without a
  // null check below.
  if (err == 0) err = Edr_Object_createGroupOptional(object);
  // Listener id 0 is a single slot per type: a new handler replaces the old one even if their
  // capture values differ. Other ids may stand side by side, and are refused only when type,
  // listener id, capture and dynamic id all match. The same listener can thus be registered once
  // with capture 0 and once with capture 1.
  if (err == 0 && listenerId == 0) {
    retireWhere(doc, object, [&](const Edr_EventHandlerNode *h) { return h->type == type && h->listenerId == 0; });
  } else if (err == 0) {
    for (Edr_EventHandlerNode *h = *listOf(object); h != nullptr && err == 0; h = h->next)
      if (h->type == type && h->listenerId == listenerId && h->capture == capture && h->dynamicId == dynamicId)
        err = kDuplicateHandler;
  }
  if (err != 0) {
    freeNode(node);
    return err;
  }
  // Appending at the end makes handlers run in the order in which they were registered.
  Edr_EventHandlerNode **link = listOf(object);
  while (*link != nullptr) link = &(*link)->next;
  *link = node;
  return 0;
}

// Reports the earliest registered handler with this type and listener id. The text is a copy that
// the caller frees; it stays null if the handler has no text or if memory runs out, so use found
// or the return value to tell whether there is a handler. Without a match capture and dynamicId
// are not written.
int Edr_Obj_getEventHandler(Edr *doc, Edr_Object *group, int32_t type, int *capture, int *found, char16_t **text,
                            int32_t *dynamicId, int32_t listenerId) {
  if (found != nullptr) *found = 0;
  if (text != nullptr) *text = nullptr;
  if (doc == nullptr || group == nullptr) return 0;
  DocReadLock lock(doc);
  if (Edr_Obj_groupValid(doc, group) != 0) return 0;
  Edr_EventHandlerNode **list = listOf(group);
  for (Edr_EventHandlerNode *h = list != nullptr ? *list : nullptr; h != nullptr; h = h->next) {
    if (h->type != type || h->listenerId != listenerId) continue;
    if (capture != nullptr) *capture = h->capture;
    if (text != nullptr && h->text != nullptr) *text = copyText(h->text, length16(h->text));
    if (dynamicId != nullptr) *dynamicId = h->dynamicId;
    if (found != nullptr) *found = 1;
    return 1;
  }
  return 0;
}

// Handlers with dynamic id 0 stay. The others are retired instead of freed, so a script may clear
// the very handler it is running from.
long Edr_Obj_clearDynamicEventHandlers(Edr *doc, Edr_Object *group) {
  if (doc == nullptr || group == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocumentNonInterruptible(doc);
  if (err != 0) return err;
  err = Edr_Obj_groupValid(doc, group);
  if (err == 0) retireWhere(doc, group, [](const Edr_EventHandlerNode *h) { return h->dynamicId != 0; });
  Edr_writeUnlockDocument(doc);
  return err;
}

long Edr_Obj_clearDynamicEventHandler(Edr *doc, Edr_Object *group, int32_t type, int capture, int32_t dynamicId,
                                      int32_t listenerId) {
  // The four values must all match for a handler to go. Finding none is not an error and returns
  // 0.
  if (doc == nullptr || group == nullptr) return edr_err::kBadArgument;
  DocWriteLock lock(doc);
  long err = lock.error();
  if (err == 0) err = Edr_Obj_groupValid(doc, group);
  if (err == 0)
    retireWhere(doc, group, [&](const Edr_EventHandlerNode *h) {
      return h->type == type && h->capture == capture && h->dynamicId == dynamicId && h->listenerId == listenerId;
    });
  return err;
}

int Edr_Obj_isDynamicEventHandler(Edr *doc, Edr_Object *group, int32_t dynamicId) {
  if (doc == nullptr || group == nullptr) return 0;
  DocReadLock lock(doc);
  if (Edr_Obj_groupValid(doc, group) != 0) return 0;
  Edr_EventHandlerNode **list = listOf(group);
  for (Edr_EventHandlerNode *h = list != nullptr ? *list : nullptr; h != nullptr; h = h->next)
    if (h->dynamicId == dynamicId) return 1;
  return 0;
}

char16_t *Edr_Obj_EventHandlers_toString(Edr *doc, Edr_Object *group) {
  if (doc == nullptr || group == nullptr) return nullptr;
  DocReadLock lock(doc);
  Edr_EventHandlerNode **list = Edr_Obj_groupValid(doc, group) == 0 ? listOf(group) : nullptr;
  Edr_EventHandlerNode *first = list != nullptr ? *list : nullptr;
  size_t total = 0;
  // The 4 covers the space, the equals sign and the two quotes. onclick with the text go() takes 4
  // + 7 + 4 = 15 units, and the terminator is added at the allocation. The writing loop below must
  // produce exactly this length. The name cannot be null, because registration refuses invalid
  // types.
  for (Edr_EventHandlerNode *h = first; h != nullptr; h = h->next)
    total += 4 + std::strlen(CDE_getEventName(h->type)) + (h->text != nullptr ? length16(h->text) : 0);
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((total + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  size_t at = 0;
  for (Edr_EventHandlerNode *h = first; h != nullptr; h = h->next) {
    size_t n = h->text != nullptr ? length16(h->text) : 0;
    // Double quotes are the default. Text that contains one is put in single quotes, so that the
    // attribute does not end early.
    char16_t quote = u'"';
    for (size_t i = 0; i < n; i++)
      if (h->text[i] == u'"') quote = u'\'';
    out[at++] = u' ';
    for (const char *c = CDE_getEventName(h->type); *c != 0; c++) out[at++] = static_cast<unsigned char>(*c);
    out[at++] = u'=';
    out[at++] = quote;
    if (n > 0) std::memcpy(out + at, h->text, n * sizeof(char16_t));
    at += n;
    out[at++] = quote;
  }
  out[at] = 0;
  return out;
}

// The nodes are freed at once and do not pass through the retired list. The caller must therefore
// be certain that no dispatch is still holding nodes of this group.
void CDE_removeAllEventHandlers(Edr *, Edr_Object *group) {
  if (!edrIsGroup(group)) return;
  Edr_EventHandlerNode **list = listOf(group);
  if (list == nullptr) return;
  Edr_Internal_freeEventHandlers(*list);
  *list = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// The document's queue.

long CDE_event_initialise(Edr *doc) {
  if (doc == nullptr) return edr_err::kBadArgument;
  // The state is created even if there turns out to be no queue. Click tracking and retiring check
  // for this state and not for the queue.
  auto *st = static_cast<DomState *>(Pal_Mem_calloc(1, sizeof(DomState)));
  if (st == nullptr) return edr_err::kNoMemory;
  doc->eventData = st;
  WenaxContext *ctx = doc->context;
  // Other queues borrow the main queue's event memory: without one the document has no DOM events.
  if (ctx == nullptr || ctx->eventQueue == nullptr) return 0;
  const Cde_State *cde = ctx->loader;
  int32_t options = cde != nullptr && (cde->options & 1) != 0 ? event::kDeliverOnThread : 0;
  long err = Event_initialiseWithOptions(ctx, &doc->eventQueue, options);
  if (err == 0) err = Event_registerHandler(ctx, doc->eventQueue, Event_Type_Document, documentEventHandler, doc);
  if (err == 0) {
    err = Event_registerHandler(ctx, doc->eventQueue, Event_Type_ScriptRun, CDE_handleScriptRunEvent, doc);
    // The queue must not keep one handler of the pair: handlersRegistered stands for both, and on
    // this path it stays 0.
    if (err != 0) Event_deregisterHandler(doc->eventQueue, Event_Type_Document, documentEventHandler, doc);
  }
  if (err != 0) {
    if (doc->eventQueue != nullptr) Event_finalise(&doc->eventQueue);
    Pal_Mem_free(st);
    doc->eventData = nullptr;
    return err;
  }
  st->handlersRegistered = 1;
  return 0;
}

// The order matters. The queue is frozen first, then drained, and the handlers come off last, so
// events that were already waiting still reach the dispatcher, which releases the target
// references they hold. Clearing handlersRegistered makes a second call skip the deregistration.
void CDE_event_quiesce(Edr *doc) {
  if (doc == nullptr || doc->eventQueue == nullptr) return;
  Event_freeze(doc->eventQueue);
  Event_waitQueueEmpty(doc->eventQueue);
  DomState *st = stateOf(doc);
  if (st != nullptr && st->handlersRegistered) {
    Event_deregisterHandler(doc->eventQueue, Event_Type_Document, documentEventHandler, doc);
    Event_deregisterHandler(doc->eventQueue, Event_Type_ScriptRun, CDE_handleScriptRunEvent, doc);
    st->handlersRegistered = 0;
  }
}

// The queue goes first because its handlers use the state that is freed next. The retired nodes
// are freed without a lock here, so no dispatch may be running on the document any more.
void CDE_event_finalise(Edr *doc) {
  if (doc == nullptr) return;
  if (doc->eventQueue != nullptr) Event_finalise(&doc->eventQueue);
  if (DomState *st = stateOf(doc)) {
    freeRetired(st);
    Pal_Mem_free(st);
  }
  doc->eventData = nullptr;
}

void CDE_handleScriptRunEvent(WenaxContext *, Event_Record *, void *, int32_t *) {}

// ---------------------------------------------------------------------------------------------------------
// Dispatch.

void CDE_handleDocumentEvent(WenaxContext *ctx, Edr_DomEvent *event, Edr *doc) {
  if (event == nullptr || doc == nullptr) return;
  Edr_Object *target = event->target;
  Edr_HandleArray path;
  Edr_HandleArray_initialise(&path);
  Edr_readLockDocument(doc);
  // 1. The path from the root to the target's group.
  bool built = target != nullptr;
  // The path is recorded once, from the target's group up to the root, and then reversed. If A
  // contains B and B contains C, an event on C captures at A and B, runs C's handlers with capture
  // 0, then bubbles through B and A. Scripts may move groups meanwhile, but the event keeps to
  // this path. A target that is not a group starts at its parent.
  for (Edr_Object *o = edrIsGroup(target)  ? target
                       : target != nullptr ? target->parent
                                           : nullptr;
       o != nullptr && built; o = o->parent)
    built = Edr_HandleArray_addItem(doc, &path, o) == 0;
  // If the path could not be completed, n is 0 and no handler runs, but the cleanup at the end
  // still does.
  size_t n = built ? static_cast<size_t>(path.count) : 0;
  Edr_Object *link = nullptr;
  if (n > 0) {
    Edr_HandleArray_reverse(&path);
    Edr_Object *group = path.items[n - 1];
    Edr_Object *defaultTarget = nullptr;
    bool widgetClaimed = false;
    // 2. Capture.
    if (n >= 2 && !event->stopPropagation) {
      // The last item is left out because it is the target's group. Link and default target are
      // overwritten on the way down, so the innermost one wins. A manager that is not a widget is
      // noted as default target, but unlike a claiming widget it does not switch the default
      // action on.
      for (size_t i = 0; i + 1 < n; i++) {
        Edr_Object *g = path.items[i];
        if (Edr_Object_isHyperlink(g)) link = g;
        uint32_t kind = Edr_getManagerType(g);
        if (kind == Edr_ManagerType_Widget) {
          if ((widgetState(g) & kWidgetClaimsEvents) != 0) {
            defaultTarget = g;
            widgetClaimed = true;
          }
        } else if (kind != Edr_ManagerType_None) {
          defaultTarget = g;
        }
        CDE_runHandlers(g, doc, 1, event->type);
        if (event->stopPropagation) break;
      }
    }
    // 3. Target.
    bool act = false;
    uint32_t kind = Edr_getManagerType(group);
    if (kind == Edr_ManagerType_BrowserPlugin) {
      defaultTarget = group;
      act = true;
    } else {
      bool claims = kind == Edr_ManagerType_Widget && (widgetState(group) & kWidgetClaimsEvents) != 0;
      if (claims) defaultTarget = group;
      // A claim by the group or by a widget around it sends the event to the default action, and
      // no clicks are made from it. Unclaimed update events act on the target itself, which need
      // not be a group. Unclaimed input events can turn into clicks.
      if (claims || widgetClaimed) {
        act = true;
      } else if (event->eventClass == kClassUpdate) {
        defaultTarget = target;
        act = true;
      } else if (event->eventClass == kClassInput) {
        // 4.
        synthesiseClicks(doc, event);
      }
    }
    // 5.
    if (Edr_Object_isHyperlink(group)) link = group;
    if (!event->stopPropagation) CDE_runHandlers(group, doc, 0, event->type);
    // 6. The default action, with the read lock released.
    if (act && defaultTarget != nullptr && !event->defaultPrevented) {
      // The services called from here may lock the document themselves. The action comes before
      // bubbling, so a preventDefault in a bubbling handler is too late for it, though it still
      // stops the link navigation further down.
      Edr_readUnlockDocument(doc);
      defaultAction(ctx, doc, event, defaultTarget);
      Edr_readLockDocument(doc);
    }
    // 7. Bubble.
    if (validType(event->type) && kTypes[event->type].flags.bubbles != 0 && !event->stopPropagation) {
      // The test comes before the decrement, so the unsigned index works down to 0. With n = 3 it
      // visits 1 and 0; with n = 1 it visits nothing.
      for (size_t i = n - 1; i-- > 0;) {
        CDE_runHandlers(path.items[i], doc, 0, event->type);
        if (event->stopPropagation) break;
      }
    }
    // 8. A click on a link navigates.
    if (link != nullptr && Edr_Object_claimReference(doc, link) != 0) link = nullptr;
  }
  Edr_readUnlockDocument(doc);
  // The link carries the reference claimed under the read lock, which keeps it usable now that the
  // document is unlocked. Stopping propagation does not stop the navigation; only preventing the
  // default does.
  if (link != nullptr) {
    if (!event->defaultPrevented && event->eventClass == kClassInput && event->type == kOnclick)
      navigate(ctx, doc, event, link);
    // 9.
    Edr_Obj_releaseHandle(doc, link);
  }
  // The retired list is guarded by the tree lock, so it is emptied under the write lock, and only
  // after this dispatch has run its last handler.
  if (n > 0) {
    Edr_writeLockDocumentNonInterruptible(doc);
    if (DomState *st = stateOf(doc)) freeRetired(st);
    Edr_writeUnlockDocument(doc);
  }
  Edr_HandleArray_finalise(doc, &path);
  // 10.
  if (event->holdsTarget != 0 && target != nullptr) {
    Edr_Object_releaseReference(doc, target);
    event->holdsTarget = 0;
  }
  // This is outside the path handling, so the load activity is completed even if the event had no
  // target or the path could not be built.
  if (event->eventClass == kClassDocument && event->type == kOnload) Edr_DocManager_activityCompleted(doc);
}

// ---------------------------------------------------------------------------------------------------------
// Navigation.

long CDE_transition(WenaxContext *ctx, Edr *doc, Url *url, const Edr_DomRef *target, int32_t flags,
                    Wenax_AgentLoadData *loadData) {
  // The function owns url and loadData from the call on, whatever the outcome, and callers must
  // not touch them afterwards. The lambda captures by reference, so once url has been replaced by
  // the resolved one it frees that one.
  auto refuse = [&](long answer) {
    Url_destroy(url);
    Wenax_AgentLoadData_destroy(&loadData);
    return answer;
  };
  if (url == nullptr) return refuse(kTransitionRefused);
  if (Url_getScheme(url) == Url_Scheme_JavaScript) return refuse(kTransitionScript);
  Url *source = nullptr;
  if (doc != nullptr && Edr_getSourceUrl(doc, &source) == 0 && source != nullptr) {
    if ((flags & kTransitionNoAsk) == 0) {
      Url_setCacheRule(source, 1);
      Edr_setSourceUrl(doc, source);
    }
    Url *resolved = nullptr;
    if (Edr_resolveUrl(doc, url, &resolved) == 0 && resolved != nullptr) {
      // Form uploads travel with the URL that is requested.
      Url_FileData *files = url->fileData;
      // The pointer is cleared before the old URL is destroyed, so the files belong to the
      // resolved URL alone.
      url->fileData = nullptr;
      Url_setFileData(resolved, files);
      Url_destroy(url);
      url = resolved;
    }
  }
  // A document in a frame asks on behalf of its top document. The check comes after resolving,
  // because a relative URL such as a.html does not show yet that it will be fetched over https.
  if (doc != nullptr && !Edr_isTop(doc)) {
    Edr *top = nullptr;
    Edr_getTop(doc, &top);
    int allowed = 1;
    if (top != nullptr && top != doc)
      allowed = CDE_checkAllowUnsecuredObj(ctx, top, url, (flags & kTransitionNoAsk) == 0 ? 1 : 0);
    if (top != nullptr) Edr_destroy(top);
    if (!allowed) {
      Url_destroy(source);
      return refuse(kTransitionRefused);
    }
  }
  Edr_Event_Transition t{};
  // Starting from a new root gives t.target a defined value at once. A missing target, a failed
  // copy and an invalid reference all end up as a new root.
  Edr_setNewRootDomRef(&t.target);
  if (target != nullptr && Edr_copyDomRef(target, &t.target) != 0) Edr_setNewRootDomRef(&t.target);
  if (t.target.kind == edr_domref::kInvalid) Edr_setNewRootDomRef(&t.target);
  long err = 0;
  if (source != nullptr) err = Url_setRefererFromUrl(url, source, ctx);
  Url_destroy(source);
  if (doc != nullptr && err == 0) {
    // The event waits in a queue and may outlive the document, so it holds weak references, which
    // do not keep the document alive.
    err = Edr_WeakRef_create(&t.document, doc);
    if (err == 0) err = Edr_WeakRef_createForParent(&t.parent, doc);
  }
  t.url = url;
  t.flags = flags;
  t.loadData = loadData;
  // From here on t owns both objects. The locals are nulled so that they are not freed twice, and
  // the failure branch takes t apart by hand instead of using the lambda.
  url = nullptr;
  loadData = nullptr;
  if (err != 0 || ctx == nullptr || ctx->eventQueue == nullptr) {
    Edr_WeakRef_destroy(t.document);
    Edr_WeakRef_destroy(t.parent);
    Url_destroy(t.url);
    Wenax_AgentLoadData_destroy(&t.loadData);
    Edr_destroyDomRef(&t.target);
    return kTransitionRefused;
  }
  return Edr_Event_dispatchTransition(ctx->eventQueue, &t) == 0 ? kTransitionQueued : kTransitionRefused;
}

long CDE_startFrameLoad(Edr *doc, Edr *frame, const Url *url) {
  if (doc == nullptr || frame == nullptr || url == nullptr) return edr_err::kBadArgument;
  Edr_DomRef ref;
  // The reference gets a defined value first, so it can be destroyed even if Edr_Dom_getFrameRef
  // fails without filling it.
  Edr_setInvalidDomRef(&ref);
  long err = Edr_Dom_getFrameRef(frame, &ref);
  // A frame document without parent has no frame to load into; the reference of a frame in a top-level
  // document is a top-level one as well, but names the document and the frame.
  if (err != 0 || Edr_Dom_getWeakRef(&ref) == nullptr) {
    Edr_destroyDomRef(&ref);
    return err;
  }
  Wenax_AgentLoadData *loadData = Wenax_AgentLoadData_create();
  Url *copy = Url_copy(url);
  if (loadData == nullptr || copy == nullptr) {
    Wenax_AgentLoadData_destroy(&loadData);
    Url_destroy(copy);
    Edr_destroyDomRef(&ref);
    return edr_err::kNoMemory;
  }
  loadData->data1 = static_cast<intptr_t>(kFrameLoadData1);
  loadData->data2 = 0;
  loadData->value = kFrameLoadValue;
  // The frame counts as loading in this document until its own load ends.
  Edr_incFramesRefCount(doc);
  // The count is raised before the call, so a load that ends quickly cannot lower it first. It is
  // taken back if nothing was queued. The transition owns copy and loadData either way, which
  // leaves just ref to destroy. A refused load still returns 0.
  if (CDE_transition(Edr_getWenaxContext(doc), frame, copy, &ref, kTransitionFrameLoad, loadData) != kTransitionQueued)
    Edr_decFramesRefCount(doc);
  Edr_destroyDomRef(&ref);
  return 0;
}

int CDE_checkAllowUnsecuredObj(WenaxContext *ctx, Edr *top, const Url *target, int askAgain) {
  if (top == nullptr) return 0;
  Url *source = nullptr;
  if (Edr_getSourceUrl(top, &source) != 0 || source == nullptr) {
    Url_destroy(source);
    return 0;
  }
  // A question arises only when the top document is https and the target is not. An https page
  // with an http frame goes on to the stored answer; an http page, or an https target, is allowed
  // straight away. A null target counts as not https.
  if (Url_getScheme(source) != Url_Scheme_Https || (target != nullptr && Url_getScheme(target) == Url_Scheme_Https)) {
    Url_destroy(source);
    return 1;
  }
  // The semaphore lets one question per top document run at a time. A second frame waits here and
  // then finds the answer stored by the first, so the user is not asked twice at once. An
  // interrupted wait counts as a refusal.
  if (Pal_Thread_semaphoreWaitInterruptible(&top->insecureContent) != 0) {
    Url_destroy(source);
    return 0;
  }
  int allowed = 0;
  int32_t answer = storedAnswer(top);
  if (answer == kInsecureAllowed) {
    // A stored permission is final here. A stored refusal settles the matter only if askAgain is
    // 0: a frame load is refused silently, while a clicked link puts the question again.
    allowed = 1;
  } else if (answer == kInsecureRefused && !askAgain) {
    allowed = 0;
  } else {
    Edr_ConfirmEvent question{};
    question.kind = edr_event::kConfirmInsecure;
    question.answer = 1;
    question.first = Url_toUtf8String(source, Url_Segment_All);
    long err = question.first == nullptr ? edr_err::kNoMemory : 0;
    if (ctx == nullptr) ctx = top->context;
    if (err == 0)
      err = ctx != nullptr && ctx->eventQueue != nullptr ? Edr_Event_dispatchEdrConfirm(top, ctx->eventQueue, &question)
                                                         : edr_err::kBadState;
    // The answer goes in as 1 and counts only if the event was dispatched without error. Lack of
    // memory or of a queue is thus stored as a refusal, and if the answer cannot be stored the
    // content is refused as well.
    allowed = err == 0 && question.answer == 1;
    Pal_Mem_free(question.first);
    if (Edr_setAllowInsecure(top, allowed ? kInsecureAllowed : kInsecureRefused) != 0) allowed = 0;
  }
  Pal_Thread_semaphoreSignal(&top->insecureContent);
  Url_destroy(source);
  return allowed;
}

// ---------------------------------------------------------------------------------------------------------
// Mouse events and image maps.

long CDE_Event_sendMouseEvent(Edr *doc, Edr_Object *object, int32_t type, const uint64_t *inputData,
                              const int32_t *position) {
  if (doc == nullptr) return edr_err::kBadArgument;
  const Edr_DomServices *d = dom();
  Edr *focusDoc = nullptr;
  Edr_Object *focusObject = nullptr;
  // Without an object the event goes to whatever has the focus, which may lie in another document.
  // The document and object obtained here are released at the end of the function.
  if (object == nullptr) {
    if (d == nullptr || d->focusGetEdr == nullptr) return 0;
    long err = d->focusGetEdr(doc, &focusDoc, &focusObject);
    if (err != 0) return err;
    if (focusDoc == nullptr) return 0;
  }
  Edr *target = focusDoc != nullptr ? focusDoc : doc;
  Edr_Object *onto = object != nullptr ? object : focusObject;
  Edr_DomEvent event{};
  event.eventClass = kClassInput;
  event.type = type;
  event.holdsTarget = 0;
  event.data.input.data = inputData != nullptr ? *inputData : 0;
  event.data.input.x = kNoPosition;
  event.data.input.y = kNoPosition;
  event.data.input.detail = 1;
  if (position != nullptr) {
    event.data.input.x = position[0];
    event.data.input.y = position[1];
  } else if (onto != nullptr) {
    int32_t box[4];
    int32_t page;
    // Without a given position the middle of the box is used: a box of 10, 20, 110, 60 gives x =
    // 60 and y = 40. An empty box or a failed lookup leaves kNoPosition in both fields.
    if (edrDomObjBox(target, onto, box, &page) == 0 && box[2] > box[0] && box[3] > box[1]) {
      event.data.input.x = box[0] + (box[2] - box[0]) / 2;
      event.data.input.y = box[1] + (box[3] - box[1]) / 2;
    }
  }
  long err = 0;
  if (object != nullptr) {
    err = Edr_Obj_activate(doc, object, &event);
  } else if (d != nullptr && d->focusSendEvent != nullptr) {
    err = d->focusSendEvent(doc, &event);
  }
  if (focusObject != nullptr) Edr_Obj_releaseHandle(focusDoc, focusObject);
  if (focusDoc != nullptr) Edr_destroy(focusDoc);
  return err;
}

int CDE_isServerImageMap(Edr *doc, Edr_Object *group) {
  if (doc == nullptr || group == nullptr || !Edr_Obj_isImageGroup(doc, group)) return 0;
  Edr_StyleRule *rule = nullptr;
  if (Edr_Obj_getGroupAttrRule(doc, group, &rule) != 0 || rule == nullptr) return 0;
  // The presence of the attribute is enough; its value is not looked at.
  int ismap = Edr_StyleRule_getProperty(rule, kAttrIsmap) != nullptr;
  Edr_StyleRule_destroy(rule);
  return ismap;
}

long CDE_handleServerImageMap(Edr *doc, const Edr_DomEvent *event, Url *url) {
  if (doc == nullptr || event == nullptr || url == nullptr || event->target == nullptr) return edr_err::kBadArgument;
  Url_Scheme scheme = Url_getScheme(url);
  // For other schemes the URL is left unchanged and the call still succeeds, so the link is
  // followed without a position.
  if (scheme != Url_Scheme_None && scheme != Url_Scheme_Http && scheme != Url_Scheme_Https) return 0;
  Edr_Object *group = event->target;
  Edr_Object *image = Edr_getImageFromGroup(doc, group);
  uint32_t natural[2] = {0, 0};
  if (image != nullptr) {
    Edr_Obj_getImageUrlNaturalSize(doc, image, &natural[0], &natural[1]);
    Edr_Obj_releaseHandle(doc, image);
  }
  int64_t width = natural[0];
  int64_t height = natural[1];
  Edr_StyleRule *rule = nullptr;
  if (Edr_Obj_getGroupAttrRule(doc, group, &rule) == 0 && rule != nullptr) {
    // The attributes come after the natural size and override it one by one, so a group with only
    // a width attribute keeps the natural height.
    attributePixels(rule, kAttrWidth, &width);
    attributePixels(rule, kAttrHeight, &height);
    Edr_StyleRule_destroy(rule);
  }
  int32_t box[4];
  int32_t page;
  if (edrDomObjBox(doc, group, box, &page) != 0) return 0;
  int64_t boxWidth = static_cast<int64_t>(box[2]) - box[0];
  int64_t boxHeight = static_cast<int64_t>(box[3]) - box[1];
  // Both sizes are divisors below, so a box without area ends here with the URL unchanged.
  if (boxWidth <= 0 || boxHeight <= 0) return 0;
  // The click is scaled from the laid-out box to the image size, and y is turned over. With an
  // image of 200 by 100 in a box of 100 by 50, the position 25, 10 gives x = 200 * 25 / 100 = 50
  // and y = 100 * (50 - 10) / 50 = 80.
  int64_t x = width * event->data.input.x / boxWidth;
  int64_t y = height * (boxHeight - event->data.input.y) / boxHeight;
  char text[48];
  // Two 64-bit numbers of up to 20 characters, the comma and the terminator need 42 characters, so
  // the text fits. The loop below runs up to and including n to copy the terminator as well.
  int n = snprintf(text, sizeof text, "%lld,%lld", static_cast<long long>(x), static_cast<long long>(y));
  char16_t query[48];
  for (int i = 0; i <= n; i++) query[i] = static_cast<unsigned char>(text[i]);
  return Url_alterSegment(url, Url_Segment_Query, query) ? 0 : edr_err::kNoMemory;
}
