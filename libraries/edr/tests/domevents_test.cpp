// DOM event handlers, the dispatcher with its phases and clicks, navigation requests, link targets, the
// insecure-content question and server-side image maps.
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/dom.h"
#include "edr/domevents.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/nodelist.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/views.h"
#include "edr_fixture.h"
#include "engine_fixture.h"
#include "testsupport/testsupport.h"
#include "text/ustrdict.h"

namespace {

using namespace edr_dom;

// Writes a null string as "(none)", so a failure message or comparison can tell it from an empty
// one.
std::string narrow(const char16_t *s) { return s != nullptr ? qz_test::utf8(s) : std::string("(none)"); }

// ---- Handler lists ---------------------------------------------------------------------------------------

class HandlerTest : public EdrTest {
 protected:
  // Sets a handler with the whole of text and hands back the error code, so tests can also expect
  // failures. A dynamicId of 0 makes a markup handler, another value a script handler.
  long set(Edr_Object *g, int32_t type, const char16_t *text, int capture = 0, int32_t dynamicId = 0,
           int32_t listenerId = 0) {
    return Edr_Obj_setEventHandler(doc_, g, type, capture, kScriptHandler, text,
                                   std::char_traits<char16_t>::length(text), dynamicId, listenerId);
  }
  // The serialised text is allocated for the caller, so it is copied and then freed here.
  std::string list(Edr_Object *g) {
    char16_t *s = Edr_Obj_EventHandlers_toString(doc_, g);
    std::string out = narrow(s);
    Pal_Mem_free(s);
    return out;
  }
};

TEST_F(HandlerTest, EventNamesByExactLengthIgnoringAsciiCase) {
  struct Case {
    const char16_t *name;
    int32_t type;
  } cases[] = {
      {u"ONCLICK", 20}, {u"onclick", 20}, {u"onclic", 30},        {u"onclickx", 30},    {u"onFocusIn", 22},
      {u"onload", 0},   {u"", 30},        {u"onhardfocusls", 29}, {u"on\u0130oad", 30},
  };
  // Type 30 is the answer for a name that matches nothing: a shortened name, a longer one, the
  // empty one, or one with a letter outside ASCII. The highest type matched here is 29.
  for (const Case &c : cases)
    EXPECT_EQ(CDE_getEventType(c.name, std::char_traits<char16_t>::length(c.name)), c.type) << narrow(c.name);
  EXPECT_STREQ(CDE_getEventName(21), "ondblclick");
  EXPECT_EQ(CDE_getEventName(30), nullptr);
  CDE_EventTypeProperties p{};
  ASSERT_EQ(CDE_getEventTypeProperties(8, &p), 0);
  EXPECT_EQ(p.bubbles, 0);
  ASSERT_EQ(CDE_getEventTypeProperties(6, &p), 0);
  // The sum is 2 only when both flags are 1.
  EXPECT_EQ(p.bubbles + p.cancelable, 2);
  Edr_DomEvent e{};
  e.type = 17;  // not cancelable
  // Whether the flag is set depends on the event's type, so the type must be filled in before this
  // call.
  CDE_preventDefault(&e);
  EXPECT_EQ(e.defaultPrevented, 0);
  e.type = 20;
  CDE_preventDefault(&e);
  EXPECT_EQ(e.defaultPrevented, 1);
}

TEST_F(HandlerTest, MarkupHandlersReplaceScriptHandlersStayAndTwinsFail) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  ASSERT_EQ(set(g, 20, u"first()"), 0);
  // Both calls have id 0, so the second replaces the first and does not join it.
  ASSERT_EQ(set(g, 20, u"second()"), 0);
  EXPECT_EQ(list(g), " onclick=\"second()\"");
  ASSERT_EQ(set(g, 20, u"a()", 0, 7, 1), 0);
  ASSERT_EQ(set(g, 20, u"b()", 0, 8, 1), 0);
  // Repeats the type, phase, text and both ids of the handler just added. It is refused and the
  // list keeps a single b().
  EXPECT_EQ(set(g, 20, u"b()", 0, 8, 1), kDuplicateHandler);
  EXPECT_EQ(set(g, 20, u"c()", 1, 8, 1), 0) << "another phase is another handler";
  EXPECT_EQ(list(g), " onclick=\"second()\" onclick=\"a()\" onclick=\"b()\" onclick=\"c()\"");
  EXPECT_EQ(Edr_Obj_isDynamicEventHandler(doc_, g, 8), 1);
  int capture = -1, found = 0;
  int32_t dynamicId = -1;
  char16_t *text = nullptr;
  EXPECT_EQ(Edr_Obj_getEventHandler(doc_, g, 20, &capture, &found, &text, &dynamicId, 1), 1);
  EXPECT_EQ(narrow(text), "a()");
  EXPECT_EQ(dynamicId, 7);
  // The text came back as a copy that belongs to the caller.
  Pal_Mem_free(text);
  // Removes just the handler with dynamic id 7; b() and c(), which have id 8, stay.
  ASSERT_EQ(Edr_Obj_clearDynamicEventHandler(doc_, g, 20, 0, 7, 1), 0);
  EXPECT_EQ(list(g), " onclick=\"second()\" onclick=\"b()\" onclick=\"c()\"");
  // Takes out the handlers with a dynamic id and leaves the markup handler in place.
  ASSERT_EQ(Edr_Obj_clearDynamicEventHandlers(doc_, g), 0);
  EXPECT_EQ(list(g), " onclick=\"second()\"");
  EXPECT_EQ(Edr_Obj_isDynamicEventHandler(doc_, g, 8), 0);
  // A markup handler replaces only markup handlers of its own type.
  ASSERT_EQ(set(g, 16, u"over()"), 0);
  ASSERT_EQ(set(g, 20, u"third()"), 0);
  // The replacement went to the end of the list and did not take the old handler's place: second()
  // stood before over(), but third() comes after it.
  EXPECT_EQ(list(g), " onmouseover=\"over()\" onclick=\"third()\"");
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(HandlerTest, TheSerialisedTextQuotesWithWhatTheHandlerDoesNotHold) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  EXPECT_EQ(list(g), "");
  ASSERT_EQ(set(g, 20, u"say(\"hi\")"), 0);
  ASSERT_EQ(set(g, 21, u"say('hi')"), 0);
  ASSERT_EQ(set(g, 0, u""), 0);
  // Text with double quotes is wrapped in single ones, other text in double ones. An empty handler
  // is still written, as an empty value.
  EXPECT_EQ(list(g), " onclick='say(\"hi\")' ondblclick=\"say('hi')\" onload=\"\"");
  Edr_Obj_releaseHandle(doc_, g);
}

TEST_F(HandlerTest, BadArgumentsAndObjectsThatAreNoGroups) {
  Edr_Object *g = group(root_, Edr_InsertPosition_LastChild);
  EXPECT_EQ(Edr_Obj_setEventHandler(nullptr, g, 20, 0, 1, u"x", 1, 0, 0), edr_err::kDocumentGone);
  EXPECT_EQ(Edr_Obj_setEventHandler(doc_, nullptr, 20, 0, 1, u"x", 1, 0, 0), edr_err::kDeadHandle);
  // Both ends of the type range are checked, 30 and -1, and then a handler kind of 2 where
  // kScriptHandler belongs.
  EXPECT_EQ(Edr_Obj_setEventHandler(doc_, g, 30, 0, 1, u"x", 1, 0, 0), kBadHandler);
  EXPECT_EQ(Edr_Obj_setEventHandler(doc_, g, -1, 0, 1, u"x", 1, 0, 0), kBadHandler);
  EXPECT_EQ(Edr_Obj_setEventHandler(doc_, g, 20, 0, 2, u"x", 1, 0, 0), kBadHandler);
  Edr_Object *t = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, g, Edr_InsertPosition_LastChild, &t, u"abc", 3), 0);
  // An object that is no group is accepted with 0, but nothing is stored, neither on it nor on its
  // group g.
  EXPECT_EQ(Edr_Obj_setEventHandler(doc_, t, 20, 0, 1, u"x", 1, 0, 0), 0);
  EXPECT_EQ(list(g), "");
  // A handler keeps only the given number of characters.
  ASSERT_EQ(Edr_Obj_setEventHandler(doc_, g, 20, 0, 1, u"go();rest", 5, 0, 0), 0);
  EXPECT_EQ(list(g), " onclick=\"go();\"");
  Edr_Obj_releaseHandle(doc_, t);
  Edr_Obj_releaseHandle(doc_, g);
}

// ---- The dispatcher --------------------------------------------------------------------------------------

struct Ran {
  // One record for each handler run, in the order of running; texts() and types() read one field
  // each and then empty the list.
  Edr_Object *group;
  int32_t phase;
  int32_t type;
  std::string text;
};

// Guards ran and also widgetEvents, since handlers may run on a queue's thread while the test
// reads the results.
std::mutex ranMutex;
std::vector<Ran> ran;
// The event being dispatched, through which recordHandler stops propagation. It points at a local
// variable of dispatch(), so it is set only while that call runs.
Edr_DomEvent *current = nullptr;
// The text of the handler that shall stop propagation; empty means none does.
std::string stopAt;
// A handler's action while the dispatch runs: none, or one that removes the group's script handlers.
Edr *clearingDoc = nullptr;
Edr_Object *clearingGroup = nullptr;
std::string clearAt;
// The time in milliseconds that the dispatcher reads through steppedClock. It moves only when a
// test sets it, so click intervals are exact.
uint32_t clockMs = 0;

// Stands in for the script engine: notes the run first and then acts, so a handler that stops the
// walk or clears the list is itself still recorded.
void recordHandler(Edr *, Edr_Object *group, int32_t phase, int32_t type, const char16_t *text, int32_t) {
  std::lock_guard<std::mutex> lock(ranMutex);
  ran.push_back({group, phase, type, narrow(text)});
  if (current != nullptr && !stopAt.empty() && narrow(text) == stopAt) CDE_stopPropagation(current);
  if (!clearAt.empty() && narrow(text) == clearAt) Edr_Obj_clearDynamicEventHandlers(clearingDoc, clearingGroup);
}
uint32_t steppedClock() { return clockMs; }

// The stand-in widget layer: every widget takes its events, has an input format that accepts only the key
// value 7, and records what it is handed.
struct WidgetSeen {
  int32_t number;
  int32_t x;
  int32_t y;
  uint64_t key;
};
std::vector<WidgetSeen> widgetEvents;
long widgetState(Widget *, uint32_t *state) {
  *state = kWidgetClaimsEvents;
  return 0;
}
int widgetHasFormat(Widget *) { return 1; }
int widgetValidateFormat(Widget *, uint64_t value) { return value == 7; }
long widgetDispatch(const Edr_WidgetEvent *e) {
  std::lock_guard<std::mutex> lock(ranMutex);
  widgetEvents.push_back({e->number, e->x, e->y, e->keyValue});
  return 0;
}

// The stand-in focus layer.
Edr *focusDoc = nullptr;
// Together with focusDoc this is the focus. A null focusDoc means nothing is focused.
Edr_Object *focusObject = nullptr;
std::vector<Edr_DomEvent> focusEvents;
// With no focus both outputs are null and the answer is still 0. Otherwise the caller gets a
// strong reference and a claimed handle, and must release both.
long focusGet(Edr *, Edr **doc, Edr_Object **object) {
  *doc = nullptr;
  *object = nullptr;
  if (focusDoc == nullptr) return 0;
  Edr_createReference(focusDoc);
  *doc = focusDoc;
  return Edr_Obj_claimHandle(focusDoc, focusObject, object);
}
// Keeps a copy, because the sender's event need not outlive the call.
long focusSend(Edr *, const Edr_DomEvent *event) {
  focusEvents.push_back(*event);
  return 0;
}

// The box objBox gives to imageGroup, as x0, y0, x1, y1. TearDown does not reset it, so a test
// that changes it puts it back.
std::array<int32_t, 4> imageBox = {0, 0, 200, 100};
Edr_Object *imageGroup = nullptr;
// Only imageGroup is laid out, on page 0. Other objects get an empty box and page -1 with success.
long objBox(Edr *, Edr_Object *object, int32_t box[4], int32_t *page) {
  box[0] = box[1] = box[2] = box[3] = 0;
  *page = -1;
  if (object == imageGroup) {
    std::copy(imageBox.begin(), imageBox.end(), box);
    *page = 0;
  }
  return 0;
}

// A plain copy of what a transition event carried, so a test can look at it after the event's data
// is gone. The target object, like the two documents, is held without a claim and serves for
// comparison only.
struct Transition {
  std::string url;
  std::string referrer;
  int32_t flags;
  int32_t targetKind;
  bool targetIsRoot;
  Edr_Object *targetObject;
  Edr *document;  // compared only
  Edr *parent;    // compared only
  intptr_t data1, data2;
  int32_t value;
  bool hasLoadData;
};

class DispatchTest : public edrtest::EngineTest {
 protected:
  // The services and the transition handler are in place before the first document is created, so
  // that document has its event hooks from the start.
  void SetUp() override {
    EngineTest::SetUp();
    documents_.eventsInitialise = CDE_event_initialise;
    documents_.eventsQuiesce = CDE_event_quiesce;
    documents_.eventsFinalise = CDE_event_finalise;
    documents_.removeAllEventHandlers = CDE_removeAllEventHandlers;
    Edr_Services_installDocument(&documents_);
    dom_.runHandler = recordHandler;
    dom_.clock = steppedClock;
    dom_.getObjBox = objBox;
    Edr_Services_installDom(&dom_);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Transition, onTransition, this), 0);
    doc_ = create(&root_);
  }
  // The order matters: handles go before their documents, and documents go newest first, so a
  // nested one is let go before the one that shows it. The queue is then drained while the
  // transition handler is still registered, and the services are withdrawn last, after the
  // documents have used them.
  void TearDown() override {
    for (auto &[doc, obj] : handles_) Edr_Obj_releaseHandle(doc, obj);
    for (auto it = docs_.rbegin(); it != docs_.rend(); ++it) {
      Edr_Obj_releaseHandle(it->first, it->second);
      Edr_destroy(it->first);
    }
    Event_waitQueueEmpty(ctx_->eventQueue);
    Event_deregisterHandler(ctx_->eventQueue, Event_Type_Transition, onTransition, this);
    Edr_Services_installDom(nullptr);
    Edr_Services_installDocument(nullptr);
    // These globals outlive the fixture, so what one test leaves in them would show up in the
    // next.
    ran.clear();
    stopAt.clear();
    clearAt.clear();
    widgetEvents.clear();
    focusEvents.clear();
    focusDoc = nullptr;
    imageGroup = nullptr;
    EngineTest::TearDown();
  }

  // Creates a document with its own string dictionary. TearDown releases the document and its root
  // handle through docs_, so tests do neither.
  Edr *create(Edr_Object **root) {
    Edr *doc = nullptr;
    EXPECT_EQ(Edr_create(ctx_, &doc, root), 0);
    EXPECT_EQ(Edr_setStringDictionary(doc, Ustrdict_create(nullptr)), 0);
    docs_.push_back({doc, *root});
    return doc;
  }
  // Appends a group to parent, which must belong to doc, or to doc_ when none is given. The handle
  // is released in TearDown.
  Edr_Object *group(Edr_Object *parent, uint32_t type = 0, Edr *doc = nullptr) {
    if (doc == nullptr) doc = doc_;
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, type, &g), 0);
    handles_.push_back({doc, g});
    return g;
  }
  void handler(Edr_Object *g, int32_t type, const char *text, int capture = 0, int32_t id = 0) {
    // Each char is widened on its own, which is right for ASCII text only.
    std::u16string t(text, text + std::strlen(text));
    // The id serves as both the dynamic id and the listener id, so the default 0 gives a markup
    // handler, which replaces an earlier one of the same type on that group.
    ASSERT_EQ(Edr_Obj_setEventHandler(doc_, g, type, capture, kScriptHandler, t.data(), t.size(), id, id), 0);
  }
  // Hands a zeroed event with this class, type, target and position straight to the dispatcher and
  // then waits, so that events it queued in turn, such as a click after a mouse-up, have also run
  // when this returns.
  void dispatch(Edr_Object *target, int32_t eventClass, int32_t type, int32_t x = kNoPosition,
                int32_t y = kNoPosition) {
    Edr_DomEvent e{};
    e.eventClass = eventClass;
    e.type = type;
    e.target = target;
    e.data.input.x = x;
    e.data.input.y = y;
    current = &e;
    CDE_handleDocumentEvent(ctx_, &e, doc_);
    current = nullptr;
    settle();
  }
  // The document's queue is drained first, so whatever it passes on to the context's queue is
  // waited for too.
  void settle() {
    Event_waitQueueEmpty(doc_->eventQueue);
    Event_waitQueueEmpty(ctx_->eventQueue);
  }
  // Reading also empties the record, so each expectation sees only the handlers run since the one
  // before.
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> lock(ranMutex);
    std::vector<std::string> out;
    for (const Ran &r : ran) out.push_back(r.text);
    ran.clear();
    return out;
  }
  std::vector<int32_t> types() {
    std::lock_guard<std::mutex> lock(ranMutex);
    std::vector<int32_t> out;
    for (const Ran &r : ran) out.push_back(r.type);
    ran.clear();
    return out;
  }
  // One press and release at the same moment on the same object. The test sends no click itself;
  // the dispatcher makes it from the pair.
  void click(Edr_Object *target, uint32_t at) {
    clockMs = at;
    dispatch(target, kClassInput, kOnmousedown);
    dispatch(target, kClassInput, kOnmouseup);
  }
  Edr_Object *linkGroup(Edr_Object *parent, const char16_t *href, int32_t flags = 0, Edr *doc = nullptr) {
    Edr_Object *g = group(parent, 0, doc);
    Url *url = Url_create(href);
    EXPECT_EQ(Edr_Obj_setHyperlink(doc != nullptr ? doc : doc_, g, url, flags), 0);
    Url_destroy(url);
    return g;
  }
  void setSource(Edr *doc, const char16_t *text) {
    Url *url = Url_create(text);
    ASSERT_EQ(Edr_setSourceUrl(doc, url), 0);
    Url_destroy(url);
  }
  // Waits for queued transitions to arrive and takes them out, so the next call starts from an
  // empty list.
  std::vector<Transition> transitions() {
    Event_waitQueueEmpty(ctx_->eventQueue);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Transition> out;
    out.swap(transitions_);
    return out;
  }

  // Turns the event into a Transition. The weak references are made strong only to learn the
  // addresses, and are dropped again at the end.
  static void onTransition(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<DispatchTest *>(user);
    const auto *t = static_cast<const Edr_Event_Transition *>(event->data);
    // This string is allocated and is freed below, after push_back has copied it. The referrer is
    // not freed, as it stays with the URL.
    char *url = Url_toUtf8String(t->url, Url_Segment_All);
    const char *referrer = Url_getReferer(t->url);
    Edr *document = nullptr, *parent = nullptr;
    // The local stays null when the event names no document or when that document is already gone.
    if (t->document != nullptr) Edr_WeakRef_getEdr(t->document, &document);
    if (t->parent != nullptr) Edr_WeakRef_getEdr(t->parent, &parent);
    // Load data is optional. Without it the three values are 0, and hasLoadData tells this from
    // real zeros.
    const Wenax_AgentLoadData *d = t->loadData;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->transitions_.push_back({url != nullptr ? url : "", referrer != nullptr ? referrer : "", t->flags,
                                  t->target.kind, Edr_areDomRefsEqual(&t->target, Edr_getDomRef(1)) != 0,
                                  t->target.object, document, parent, d != nullptr ? d->data1 : 0,
                                  d != nullptr ? d->data2 : 0, d != nullptr ? d->value : 0, d != nullptr});
    Pal_Mem_free(url);
    if (document != nullptr) Edr_destroy(document);
    if (parent != nullptr) Edr_destroy(parent);
  }

  Edr_DocumentServices documents_{};
  Edr_DomServices dom_{};
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  std::vector<std::pair<Edr *, Edr_Object *>> docs_;
  std::vector<std::pair<Edr *, Edr_Object *>> handles_;
  std::vector<Transition> transitions_;
};

TEST_F(DispatchTest, CaptureThenTargetThenBubble) {
  Edr_Object *a = group(root_);
  Edr_Object *b = group(a);
  Edr_Object *c = group(b);
  // Both types get the same handlers, so a difference between the results comes from the type
  // alone.
  for (int32_t type : {16, 8}) {
    handler(a, type, "a-capture", 1, 1);
    handler(a, type, "a-bubble", 0, 2);
    handler(b, type, "b-bubble");
    handler(c, type, "c-capture", 1, 3);  // the target's own capture handlers are not run
    handler(c, type, "c-target");
  }
  dispatch(c, kClassInput, 16);
  // The walk goes down to the target and back up: a in the capture phase, then c, then b and a. On
  // b only a bubbling handler is set, so it appears once.
  EXPECT_EQ(texts(), (std::vector<std::string>{"a-capture", "c-target", "b-bubble", "a-bubble"}));
  // "onfocus" and "onblur" do not bubble.
  dispatch(c, kClassFocus, 8);
  EXPECT_EQ(texts(), (std::vector<std::string>{"a-capture", "c-target"}));
  // Stopping propagation ends the walk in every phase.
  stopAt = "a-capture";
  dispatch(c, kClassInput, 16);
  EXPECT_EQ(texts(), (std::vector<std::string>{"a-capture"}));
  stopAt = "c-target";
  dispatch(c, kClassInput, 16);
  EXPECT_EQ(texts(), (std::vector<std::string>{"a-capture", "c-target"}));
  stopAt = "b-bubble";
  dispatch(c, kClassInput, 16);
  EXPECT_EQ(texts(), (std::vector<std::string>{"a-capture", "c-target", "b-bubble"}));
  // An event on a text object starts at its group.
  stopAt.clear();
  // The text object lies in c and can hold no handlers itself, so the run is the same as for an
  // event on c.
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, c, Edr_InsertPosition_LastChild, &text, u"x", 1), 0);
  handles_.push_back({doc_, text});
  dispatch(text, kClassInput, 16);
  EXPECT_EQ(texts(), (std::vector<std::string>{"a-capture", "c-target", "b-bubble", "a-bubble"}));
}

TEST_F(DispatchTest, MouseUpsMakeClicksAndCloseOnesDoubleClicks) {
  Edr_Object *c = group(root_);
  Edr_Object *d = group(root_);
  for (Edr_Object *g : {c, d})
    for (int32_t type : {kOnclick, kOndblclick, kOnactivate}) handler(g, type, "h");
  click(c, 1000);
  EXPECT_EQ(types(), (std::vector<int32_t>{kOnclick, kOnactivate}));
  // 400 ms after the click at 1000 makes a double click, which comes after the click and the
  // activation. The next one, at 2000, is 600 ms after this one and counts as a first click again.
  click(c, 1400);
  EXPECT_EQ(types(), (std::vector<int32_t>{kOnclick, kOnactivate, kOndblclick}));
  click(c, 2000);
  EXPECT_EQ(types(), (std::vector<int32_t>{kOnclick, kOnactivate}));
  // The count belongs to the document: another object within 500 ms is a double click too.
  click(d, 2300);
  EXPECT_EQ(types(), (std::vector<int32_t>{kOnclick, kOnactivate, kOndblclick}));
  // A mouse-up over another object than the mouse-down's makes no click.
  clockMs = 5000;
  dispatch(c, kClassInput, kOnmousedown);
  dispatch(d, kClassInput, kOnmouseup);
  EXPECT_TRUE(types().empty());
}

TEST_F(DispatchTest, UpdateEventsClearTheirPendingBitAndOnloadEndsAnActivity) {
  Edr_Object *c = group(root_);
  // The update marks the group's header as pending and queues an event. Once the queues are empty,
  // the dispatcher must have cleared the mark.
  ASSERT_EQ(Edr_Obj_update(doc_, c, 0, 0), 0);
  settle();
  EXPECT_EQ(Edr_Object_loadHeader(c) & edr_hdr::kLayoutUpdatePending, 0u);
  // Creating the document already counts activity, so the test compares with this starting value
  // and not with 0.
  int32_t before = Edr_DocManager_getActivityCount(doc_);
  Edr_DocManager_activityStarted(doc_);
  EXPECT_EQ(Edr_DocManager_getActivityCount(doc_), before + 1);
  // Without a target the dispatch ends at once, and still reports the activity's end.
  dispatch(nullptr, kClassDocument, kOnload);
  EXPECT_EQ(Edr_DocManager_getActivityCount(doc_), before);
}

TEST_F(DispatchTest, ALinkClickQueuesOneTransitionWithTheResolvedUrlAndReferrer) {
  setSource(doc_, u"http://example.com/dir/page.html");
  Edr_Object *link = linkGroup(root_, u"next.html");
  // The click lands on a group inside the link, so the dispatcher has to climb to find the
  // hyperlink.
  Edr_Object *inside = group(link);
  dispatch(inside, kClassInput, kOnclick);
  std::vector<Transition> seen = transitions();
  ASSERT_EQ(seen.size(), 1u);
  // The relative address replaces the last part of the page's path, "page.html", and keeps
  // "/dir/".
  EXPECT_EQ(seen[0].url, "http://example.com/dir/next.html");
  EXPECT_EQ(seen[0].referrer, "http://example.com/dir/page.html");
  EXPECT_EQ(seen[0].flags, kTransitionLink);
  EXPECT_TRUE(seen[0].targetIsRoot);
  // A link flagged for a new window; a prevented click and other types navigate nowhere.
  Edr_Object *window = linkGroup(root_, u"w.html", 2);
  dispatch(window, kClassInput, kOnclick);
  seen = transitions();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].flags, kTransitionLinkNewWindow);
  handler(link, kOnclick, "h");
  stopAt.clear();
  // Built by hand because dispatch() always starts with a fresh event, while here the default must
  // be prevented before the dispatcher sees it.
  Edr_DomEvent e{};
  e.eventClass = kClassInput;
  e.type = kOnclick;
  e.target = inside;
  CDE_preventDefault(&e);
  CDE_handleDocumentEvent(ctx_, &e, doc_);
  // A mouseover on the same link must not navigate either; one check below covers both events.
  dispatch(inside, kClassInput, 16);
  EXPECT_TRUE(transitions().empty());
}

TEST_F(DispatchTest, TransitionAnswers) {
  EXPECT_EQ(CDE_transition(ctx_, doc_, nullptr, nullptr, 1, nullptr), kTransitionRefused);
  // A script address gets its own answer and is not queued, so only the last call of the three
  // adds a transition.
  EXPECT_EQ(CDE_transition(ctx_, doc_, Url_create(u"javascript:go()"), nullptr, 1, nullptr), kTransitionScript);
  Edr_DomRef invalid{};
  Edr_setInvalidDomRef(&invalid);
  // Works without a source document too, as the URL is already absolute.
  EXPECT_EQ(CDE_transition(ctx_, nullptr, Url_create(u"http://example.com/a"), &invalid, 1, nullptr),
            kTransitionQueued);
  std::vector<Transition> seen = transitions();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].targetIsRoot) << "an invalid target falls back to a new root";
  EXPECT_EQ(seen[0].url, "http://example.com/a");
}

// A new HTML frame starts loading its blank page: a transition of the frame's document into the frame,
// with the frame load data, while this document counts one more frame loading.
TEST_F(DispatchTest, ANewHtmlFrameLoadsItsBlankPageThroughATransitionIntoTheFrame) {
  // The hook is set only in this test; in the others a new view starts no load. The services were
  // installed by address, so changing the member now takes effect.
  documents_.startFrameLoad = CDE_startFrameLoad;
  setSource(doc_, u"http://example.com/page.html");
  // Creation already counts a frame, so the later checks are relative to this value.
  const int32_t frames = doc_->frameCount;
  Edr_Object *frame = group(root_, edr_element::kIframe);
  ASSERT_EQ(Edr_Primitive_htmlView(doc_, frame), 0);
  std::vector<Transition> seen = transitions();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].url, "about:blank");
  EXPECT_EQ(seen[0].flags, 16);
  EXPECT_EQ(seen[0].targetObject, frame);
  EXPECT_EQ(seen[0].targetKind, 1) << "the frame of a top-level document";
  EXPECT_EQ(seen[0].parent, doc_);
  EXPECT_NE(seen[0].document, nullptr);
  // The document in the event is the frame's own new one, not the page that holds the frame.
  EXPECT_NE(seen[0].document, doc_);
  ASSERT_TRUE(seen[0].hasLoadData);
  EXPECT_EQ(seen[0].data1, static_cast<intptr_t>(0x280000001800));
  EXPECT_EQ(seen[0].data2, 0);
  EXPECT_EQ(seen[0].value, 96);
  EXPECT_EQ(doc_->frameCount, frames + 1);

  // A transition that cannot start lowers the count again and is not reported: a secure page whose
  // insecure content was refused before.
  setSource(doc_, u"https://secure.example.com/page.html");
  // The stored refusal makes the load of the second frame fail before it queues anything.
  ASSERT_EQ(Edr_setAllowInsecure(doc_, kInsecureRefused), 0);
  Edr_Object *refused = group(root_, edr_element::kIframe);
  // The view is still made with success, although its page could not start to load.
  EXPECT_EQ(Edr_Primitive_htmlView(doc_, refused), 0);
  EXPECT_TRUE(transitions().empty());
  // Still just the one from the first frame: the count raised for the refused load has been
  // lowered again.
  EXPECT_EQ(doc_->frameCount, frames + 1);
  EXPECT_EQ(questions_.load(), 0) << "a frame load never asks";

  // A document without parent has no frame to load into.
  Edr_Object *otherRoot = nullptr;
  Edr *other = create(&otherRoot);
  Url *blank = Url_create(u"about:blank");
  ASSERT_NE(blank, nullptr);
  // Nothing to load into is not an error, so the answer is 0 without a transition, while a missing
  // document is a bad argument with 16.
  EXPECT_EQ(CDE_startFrameLoad(doc_, other, blank), 0);
  EXPECT_EQ(CDE_startFrameLoad(doc_, nullptr, blank), 16);
  // CDE_startFrameLoad leaves the URL with its caller, which is why one URL can serve both calls.
  Url_destroy(blank);
  EXPECT_TRUE(transitions().empty());
  EXPECT_EQ(doc_->frameCount, frames + 1);
}

TEST_F(DispatchTest, TargetNames) {
  Edr_Object *frame = group(root_, edr_element::kFrame);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, frame, u"main", 4), 0);
  Edr_Object *iframe = group(root_, edr_element::kIframe);
  ASSERT_EQ(Edr_Obj_setGroupIdString(doc_, iframe, u"side", 4), 0);
  Edr_Object *plain = group(root_);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, plain, u"plain", 5), 0);
  // A document shown in the frame.
  Edr_Object *nestedRoot = nullptr;
  Edr *nested = create(&nestedRoot);
  Edr_Object *view = nullptr;
  // The view puts nested into the frame, which makes doc_ its parent; the cases that start from
  // nested rest on this.
  ASSERT_EQ(Edr_Primitive_view(doc_, frame, Edr_InsertPosition_LastChild, &view, nested, 0, nullptr, 0), 0);
  handles_.push_back({doc_, view});
  struct Case {
    Edr *from;
    const char16_t *name;
    int32_t kind;
    Edr_Object *object;  // for kind 1 and 2
  } cases[] = {
      {doc_, u"_top", 1, nullptr},      {doc_, u"_SELF", 1, nullptr},  {doc_, u"_blank", 1, nullptr},
      {doc_, u"_parent", 1, nullptr},   {doc_, u"main", 1, frame},     {doc_, u"side", 1, iframe},
      {doc_, u"plain", 0, nullptr},     {doc_, u"_selfx", 0, nullptr}, {nested, u"_self", 1, frame},
      {nested, u"_parent", 1, nullptr}, {nested, u"_top", 1, nullptr}, {nested, u"main", 1, frame},
  };
  // Kind 0 means that no frame was found: a plain group with the right name does not count, and
  // "_selfx" is no keyword. Keywords ignore case. Seen from nested, "_self" is the frame that
  // shows it, and "main" is found by climbing to the parent document.
  for (const Case &c : cases) {
    Edr_DomRef ref{};
    ASSERT_EQ(Edr_Dom_getDomRefFromTarget(ctx_, c.from, c.name, &ref), 0) << narrow(c.name);
    EXPECT_EQ(ref.kind, c.kind) << narrow(c.name);
    EXPECT_EQ(ref.object, c.object) << narrow(c.name);
    // A document is named exactly when an object is; the references to a top-level page carry
    // neither.
    EXPECT_EQ(ref.document != nullptr, c.object != nullptr) << narrow(c.name);
    Edr_destroyDomRef(&ref);
  }
  // Link targets: the link's own, else the base target, where "_blank" means the page's own frame.
  ASSERT_EQ(Edr_setBaseTarget(nested, u"_blank", 6), 0);
  Edr_Object *own = linkGroup(nestedRoot, u"a.html", 0, nested);
  Edr_Object *blank = linkGroup(nestedRoot, u"b.html", 0, nested);
  ASSERT_EQ(Edr_Obj_setGroupTarget(nested, blank, u"_blank", 6), 0);
  Edr_Object *unknown = linkGroup(nestedRoot, u"c.html", 0, nested);
  ASSERT_EQ(Edr_Obj_setGroupTarget(nested, unknown, u"elsewhere", 9), 0);
  Edr_DomRef ref{};
  ASSERT_EQ(Edr_Dom_getTransitionDomRef(ctx_, nested, own, &ref), 0);
  EXPECT_EQ(ref.object, frame);
  Edr_destroyDomRef(&ref);
  for (Edr_Object *link : {blank, unknown}) {
    ASSERT_EQ(Edr_Dom_getTransitionDomRef(ctx_, nested, link, &ref), 0);
    EXPECT_TRUE(Edr_areDomRefsEqual(&ref, Edr_getDomRef(1)));
    Edr_destroyDomRef(&ref);
  }
}

TEST_F(DispatchTest, ASecureTopAsksOnceForItsFramesInsecureNavigations) {
  setSource(doc_, u"https://secure.example.com/top.html");
  Edr_Object *frame = group(root_, edr_element::kFrame);
  Edr_Object *nestedRoot = nullptr;
  Edr *nested = create(&nestedRoot);
  Edr_Object *view = nullptr;
  // Only a document shown inside a secure page is asked about, so nested has to be placed in the
  // frame first.
  ASSERT_EQ(Edr_Primitive_view(doc_, frame, Edr_InsertPosition_LastChild, &view, nested, 0, nullptr, 0), 0);
  handles_.push_back({doc_, view});
  auto go = [&](Edr *from, const char16_t *url, int32_t flags) {
    return CDE_transition(ctx_, from, Url_create(url), nullptr, flags, nullptr);
  };
  // The answer the fixture gives to the question: 0 refuses, 1 allows.
  answerWith_ = 0;
  EXPECT_EQ(go(nested, u"http://plain.example.com/a.html", 1), kTransitionRefused);
  EXPECT_EQ(questions_.load(), 1);
  EXPECT_EQ(lastQuestionKind_.load(), edr_event::kConfirmInsecure);
  EXPECT_EQ(lastDefault_.load(), 1);
  // The refusal is kept for navigations that must not ask; others ask again.
  EXPECT_EQ(go(nested, u"http://plain.example.com/a.html", 1 | kTransitionNoAsk), kTransitionRefused);
  EXPECT_EQ(questions_.load(), 1);
  answerWith_ = 1;
  EXPECT_EQ(go(nested, u"http://plain.example.com/a.html", 1), kTransitionQueued);
  EXPECT_EQ(questions_.load(), 2);
  // The permission was stored with the page, so it also covers another address and the no-ask
  // flag.
  EXPECT_EQ(go(nested, u"http://plain.example.com/b.html", 1 | kTransitionNoAsk), kTransitionQueued);
  EXPECT_EQ(questions_.load(), 2) << "an allowed page is not asked again";
  // Secure targets and the top document's own navigations never ask.
  answerWith_ = 0;
  // The stored permission is wiped and the fixture would now refuse, so a queued answer below
  // proves that no question was put.
  EXPECT_EQ(Edr_setAllowInsecure(doc_, kInsecureNotAsked), 0);
  EXPECT_EQ(go(nested, u"https://other.example.com/", 1), kTransitionQueued);
  EXPECT_EQ(go(doc_, u"http://plain.example.com/", 1), kTransitionQueued);
  EXPECT_EQ(questions_.load(), 2);
  // Four were queued in all: the allowed a.html and b.html, the secure address, and the top
  // document's own. The refused ones left nothing.
  EXPECT_EQ(transitions().size(), 4u);
  // A top document without a source refuses.
  Edr_Object *otherRoot = nullptr;
  Edr *other = create(&otherRoot);
  EXPECT_EQ(CDE_checkAllowUnsecuredObj(ctx_, other, nullptr, 0), 0);
}

TEST_F(DispatchTest, AClickOnAServerSideImageMapSendsThePositionFromTheBoxBottom) {
  setSource(doc_, u"http://example.com/page.html");
  Edr_Object *http = linkGroup(root_, u"http://example.com/map");
  Edr_Object *mail = linkGroup(root_, u"mailto:someone@example.com");
  // Both links get the same image map, so the different results come from the address scheme
  // alone.
  for (Edr_Object *link : {http, mail}) {
    Edr_Object *image = group(link);
    Edr_Object *iu = nullptr;
    Url *src = Url_create(u"file:///nowhere.gif");
    ASSERT_EQ(Edr_Primitive_imageUrl(doc_, image, Edr_InsertPosition_LastChild, &iu, src, 96, 0, 0, 0, 0, 1), 0);
    Url_destroy(src);
    handles_.push_back({doc_, iu});
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, 71, 71);  // ismap
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    // By integer division 100 pixels become 6553600 / 96 = 68266 and 50 pixels become 34133.
    Edr_Style_setPropertyLength(&p, 157, 100 * 65536 / 96);  // width 100 pixels
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    Edr_Style_setPropertyLength(&p, 63, 50 * 65536 / 96);  // height 50 pixels
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    ASSERT_EQ(Edr_Obj_setGroupAttrRule(doc_, image, rule), 0);
    EXPECT_EQ(CDE_isServerImageMap(doc_, image), 1);
    // Gives this image the box of 200 by 100 from objBox, so the click at (50, 25) can be scaled
    // to the image's 100 by 50 pixels.
    imageGroup = image;
    dispatch(image, kClassInput, kOnclick, 50, 25);
  }
  // The map is the image group with the attribute, not the link around it.
  EXPECT_EQ(CDE_isServerImageMap(doc_, http), 0);
  std::vector<Transition> seen = transitions();
  ASSERT_EQ(seen.size(), 2u);
  // x = 100 * 50 / 200, y = 50 * (100 - 25) / 100.
  EXPECT_EQ(seen[0].url, "http://example.com/map?25,37");
  // The mail address gets no position added.
  EXPECT_EQ(seen[1].url, "mailto:someone@example.com");
}

TEST_F(DispatchTest, HandlersRemovedDuringADispatchStayUntilItEnds) {
  Edr_Object *c = group(root_);
  handler(c, 16, "first", 0, 1);
  handler(c, 16, "second", 0, 2);
  // The first handler removes both; the second, already selected, still runs from its retired node.
  clearingDoc = doc_;
  clearingGroup = c;
  clearAt = "first";
  dispatch(c, kClassInput, 16);
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second"}));
  // The second dispatch finds no handler, which shows that the removal was only put off for the
  // running dispatch.
  dispatch(c, kClassInput, 16);
  EXPECT_TRUE(texts().empty());
}

TEST_F(DispatchTest, AWidgetThatTakesItsEventsGetsThemAsWidgetEvents) {
  // The services are already installed by address, so the widget functions set here are used from
  // now on, in this test only.
  dom_.widgetGetState = widgetState;
  dom_.widgetHasFormat = widgetHasFormat;
  dom_.widgetValidateFormat = widgetValidateFormat;
  dom_.widgetDispatchEvent = widgetDispatch;
  Edr_Object *control = group(root_);
  Edr_Object *inside = group(control);
  int widget = 0;
  Edr_Object_setHeaderBits(control, Edr_ManagerType_Widget << edr_hdr::kManagerShift);
  Edr_getGroupData(control)->managerData = &widget;
  // The event starts on an inner group without a widget and still reaches the one on control, with
  // its position unchanged.
  dispatch(inside, kClassInput, kOnclick, 3, 4);
  dispatch(control, kClassInput, kOnmousedown, 5, 6);
  dispatch(control, kClassInput, 10);  // onresize is not handed on
  // Code 6 is refused by the input format and 7 is accepted, so the two keydowns add one widget
  // event.
  for (uint64_t key : {6u, 7u}) {
    Edr_DomEvent e{};
    e.eventClass = kClassInput;
    e.type = kOnkeydown;
    e.target = control;
    e.data.key.key.code = key;
    CDE_handleDocumentEvent(ctx_, &e, doc_);
  }
  // Undone before TearDown, so the real teardown of the group does not meet a pointer to a local
  // variable.
  Edr_getGroupData(control)->managerData = nullptr;
  Edr_Object_clearHeaderBits(control, edr_hdr::kManagerMask);
  // Click, mousedown and the accepted key make three. The resize and the refused key are missing.
  ASSERT_EQ(widgetEvents.size(), 3u);
  EXPECT_EQ(widgetEvents[0].number, 12);
  EXPECT_EQ(widgetEvents[0].x, 3);
  EXPECT_EQ(widgetEvents[0].y, 4);
  EXPECT_EQ(widgetEvents[1].number, 7);
  EXPECT_EQ(widgetEvents[2].number, 4);
  EXPECT_EQ(widgetEvents[2].key, 7u) << "a key the input format refuses is not handed on";
}

TEST_F(DispatchTest, MouseEventsGoToTheObjectOrTheFocus) {
  Edr_Object *image = group(root_);
  imageGroup = image;
  imageBox = {10, -40, 30, -20};
  handler(image, 16, "over");
  ASSERT_EQ(CDE_Event_sendMouseEvent(doc_, image, 16, nullptr, nullptr), 0);
  settle();
  EXPECT_EQ(texts(), (std::vector<std::string>{"over"}));
  // Without an object the event goes to the focused object, at the centre of its box.
  dom_.focusGetEdr = focusGet;
  dom_.focusSendEvent = focusSend;
  // Without a focus the event is dropped and the call still succeeds.
  EXPECT_EQ(CDE_Event_sendMouseEvent(doc_, nullptr, 16, nullptr, nullptr), 0);
  EXPECT_TRUE(focusEvents.empty()) << "nothing is focused";
  focusDoc = doc_;
  focusObject = image;
  const uint64_t data = 99;
  ASSERT_EQ(CDE_Event_sendMouseEvent(doc_, nullptr, 18, &data, nullptr), 0);
  ASSERT_EQ(focusEvents.size(), 1u);
  EXPECT_EQ(focusEvents[0].type, 18);
  EXPECT_EQ(focusEvents[0].eventClass, kClassInput);
  EXPECT_EQ(focusEvents[0].holdsTarget, 0);
  EXPECT_EQ(focusEvents[0].data.input.data, 99u);
  // The centre of the box {10, -40, 30, -20}: x is (10 + 30) / 2 = 20 and y is (-40 - 20) / 2 =
  // -30.
  EXPECT_EQ(focusEvents[0].data.input.x, 20);
  EXPECT_EQ(focusEvents[0].data.input.y, -30);
  EXPECT_EQ(focusEvents[0].data.input.detail, 1);
  const int32_t at[2] = {1, 2};
  // A given position is used as it is, in place of the centre.
  ASSERT_EQ(CDE_Event_sendMouseEvent(doc_, nullptr, 18, nullptr, at), 0);
  ASSERT_EQ(focusEvents.size(), 2u);
  EXPECT_EQ(focusEvents[1].data.input.x, 1);
  EXPECT_EQ(focusEvents[1].data.input.y, 2);
  // Back to the starting box, which the image map test relies on.
  imageBox = {0, 0, 200, 100};
}

}  // namespace
