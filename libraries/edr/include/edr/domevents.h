// DOM events of documents that come from HTML: the event types, the script handlers stored on groups, the
// document's own DOM event queue and its dispatcher, navigation requests with the insecure-content question,
// the mouse-event sender and server-side image maps.
//
// No script interpreter belongs to the engine: handlers are stored, listed, serialised and selected for each
// phase, and handed to the script services' runHandler slot when a provider installs one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/events.h"

struct Event_Record;
struct Widget;
struct WenaxContext;
struct Wenax_AgentLoadData;

namespace edr_dom {
constexpr int32_t kTypeCount = 30;  // also the answer for a name that is no type
constexpr int32_t kOnload = 0;
constexpr int32_t kOnselect = 4;
constexpr int32_t kOnfocus = 8;
constexpr int32_t kOnblur = 9;
constexpr int32_t kOnscroll = 11;
constexpr int32_t kOnkeydown = 12;
constexpr int32_t kOnkeypress = 13;
constexpr int32_t kOnkeyup = 14;
constexpr int32_t kOnmousedown = 15;
constexpr int32_t kOnmousemove = 17;
constexpr int32_t kOnmouseup = 18;
constexpr int32_t kOnclick = 20;
constexpr int32_t kOndblclick = 21;
constexpr int32_t kOnactivate = 24;
constexpr int32_t kOnmodification = 26;
constexpr int32_t kOnhardfocusgn = 28;
constexpr int32_t kOnhardfocusls = 29;

// Event classes.
constexpr int32_t kClassInput = 2;
constexpr int32_t kClassDocument = 3;
constexpr int32_t kClassFocus = 4;
constexpr int32_t kClassUpdate = 5;

// The only handler kind: script text.
constexpr int32_t kScriptHandler = 1;

// Mouse-up within this many milliseconds of the last click counts as another click.
constexpr uint32_t kDoubleClickMs = 500;

// A widget whose state has this bit takes the events of its group and of the groups below it.
constexpr uint32_t kWidgetClaimsEvents = 0x400;

// No position for an input event.
constexpr int32_t kNoPosition = 0x7FFFFFFF;

// Errors.
constexpr long kDuplicateHandler = 0x619;  // 1561
constexpr long kBadHandler = 0x620;        // 1568

// Flags of CDE_transition.
constexpr int32_t kTransitionLink = 1;
constexpr int32_t kTransitionLinkNewWindow = 129;
constexpr int32_t kTransitionNoAsk = 0x10;
// Answers of CDE_transition.
constexpr long kTransitionQueued = 0;
constexpr long kTransitionScript = 1;
constexpr long kTransitionRefused = 2;

// The insecure-content answer stored on the document.
constexpr int32_t kInsecureNotAsked = 0;
constexpr int32_t kInsecureRefused = 1;
constexpr int32_t kInsecureAllowed = 2;
}  // namespace edr_dom

struct CDE_EventTypeProperties {
  int32_t bubbles;
  int32_t cancelable;
};

// An event handed to a form widget: its number (0 scroll, 1 select, 2 and 3 hard focus gained and lost, 4 to 6
// key down, press and up, 7 mouse down, 9 move, 10 up, 12 click, 13 double click) with the DOM event's values.
struct Edr_WidgetEvent {
  Widget *widget;
  int32_t number;
  uint64_t inputData;  // or the key's 16-bit value
  int32_t x;
  int32_t y;
  uint64_t keyValue;
  uint16_t keyExtra;
};

// A focusable area of a laid-out page: the model object it shows and its page box; setting *stop ends the walk.
typedef long (*Edr_FocusableAreaFn)(Edr *doc, Edr_Object *object, const int32_t box[4], void *data, int *stop);

// What the DOM events and queries ask of the layers above the model: the laid-out boxes and focusable areas,
// the focus, the form widgets and a script engine. Each empty slot (or no table) means the service is absent:
// no box, no area, nothing focused, no widget takes the event, no handler text runs.
struct Edr_DomServices {
  // The laid-out box {x0, y0, x1, y1} of the object and its page; a zero box and page -1 when not laid out.
  long (*getObjBox)(Edr *doc, Edr_Object *object, int32_t box[4], int32_t *page);
  // Every focusable area of the laid-out pages (page -1 for all).
  long (*traverseFocusableAreas)(Edr *doc, Edr_FocusableAreaFn fn, int32_t page, void *data);
  // The focused document (a strong reference) and object (claimed), following nested views; none when
  // nothing is focused.
  long (*focusGetEdr)(Edr *doc, Edr **focusDocument, Edr_Object **focusObject);
  // Hands an input event to the focused object of the document.
  long (*focusSendEvent)(Edr *doc, const Edr_DomEvent *event);
  long (*widgetGetState)(Widget *widget, uint32_t *state);
  int (*widgetHasFormat)(Widget *widget);
  // 1 when the value satisfies the widget's input format.
  int (*widgetValidateFormat)(Widget *widget, uint64_t value);
  long (*widgetDispatchEvent)(const Edr_WidgetEvent *event);
  // Runs one selected handler; called with no lock held, the text valid until the dispatch ends.
  void (*runHandler)(Edr *doc, Edr_Object *group, int32_t phase, int32_t type, const char16_t *text, int32_t dynamicId);
  // Milliseconds of a monotonic clock for click counting; Pal_ms_clock when empty.
  uint32_t (*clock)(void);
};
void Edr_Services_installDom(const Edr_DomServices *table);

// Event types.
int32_t CDE_getEventType(const char16_t *name, size_t length);
const char *CDE_getEventName(int32_t type);
long CDE_getEventTypeProperties(int32_t type, CDE_EventTypeProperties *properties);
void CDE_stopPropagation(Edr_DomEvent *event);
void CDE_preventDefault(Edr_DomEvent *event);

// Handlers. The caller holds the read lock on entry and exit of CDE_runHandlers.
long CDE_runHandlers(Edr_Object *group, Edr *doc, int32_t phase, int32_t type);
long Edr_Obj_setEventHandler(Edr *doc, Edr_Object *object, int32_t type, int capture, int32_t kind,
                             const char16_t *text, size_t length, int32_t dynamicId, int32_t listenerId);
// 1 with the first handler of the type and listener id (a copy of its text, freed with Pal_Mem_free), else 0.
int Edr_Obj_getEventHandler(Edr *doc, Edr_Object *group, int32_t type, int *capture, int *found, char16_t **text,
                            int32_t *dynamicId, int32_t listenerId);
long Edr_Obj_clearDynamicEventHandlers(Edr *doc, Edr_Object *group);
long Edr_Obj_clearDynamicEventHandler(Edr *doc, Edr_Object *group, int32_t type, int capture, int32_t dynamicId,
                                      int32_t listenerId);
int Edr_Obj_isDynamicEventHandler(Edr *doc, Edr_Object *group, int32_t dynamicId);
// The handlers as attribute text (" onclick=\"go()\"..."), a new string (empty without handlers); none when
// memory runs out.
char16_t *Edr_Obj_EventHandlers_toString(Edr *doc, Edr_Object *group);
// Frees the group's handlers at once; for the group's finalisation.
void CDE_removeAllEventHandlers(Edr *doc, Edr_Object *group);

// The document's DOM event queue and state, made with the document and ended with it.
long CDE_event_initialise(Edr *doc);
void CDE_event_quiesce(Edr *doc);
void CDE_event_finalise(Edr *doc);

// The dispatcher, run on the delivery thread of the document's queue.
void CDE_handleDocumentEvent(WenaxContext *ctx, Edr_DomEvent *event, Edr *doc);
void CDE_handleScriptRunEvent(WenaxContext *ctx, Event_Record *event, void *doc, int32_t *remove);

// Navigation: takes the URL and the load data over in every case. 0 queued, 1 a javascript URL (ignored), 2
// refused or failed.
long CDE_transition(WenaxContext *ctx, Edr *doc, Url *url, const Edr_DomRef *target, int32_t flags,
                    Wenax_AgentLoadData *loadData);
// Starts loading the URL (a copy) into a new frame document that a View of this document shows: unless
// the frame document stands at the top, this document's frame count is raised and a transition of the
// frame document to the URL, into its frame, is queued; the count is lowered again when the transition
// cannot start, which is not reported. 16 for a missing argument, 1 out of memory.
long CDE_startFrameLoad(Edr *doc, Edr *frame, const Url *url);
// 1 when the top document may load the target, 0 when not; may ask the host once per document.
int CDE_checkAllowUnsecuredObj(WenaxContext *ctx, Edr *topDocument, const Url *target, int askAgain);

// Sends an input event of the type to the object, or without one to the focused object.
long CDE_Event_sendMouseEvent(Edr *doc, Edr_Object *object, int32_t type, const uint64_t *inputData,
                              const int32_t *position);
int CDE_isServerImageMap(Edr *doc, Edr_Object *group);
// Replaces the query of an http, https or scheme-less URL with the click position in image pixels.
long CDE_handleServerImageMap(Edr *doc, const Edr_DomEvent *event, Url *url);
