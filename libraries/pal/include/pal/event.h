// Event queues: typed events from pooled event memory, handlers and default handlers, delivery,
// confirm, notify and authentication events, and the timers of a queue with their "Timer" thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Event_Queue;
struct Event_TimerBlock;
struct Event_Record;

// The first field of every event.
enum Event_Type : int32_t {
  Event_Type_Error = 0,
  Event_Type_Information = 1,
  Event_Type_Request = 2,
  Event_Type_Confirm = 3,
  Event_Type_Notify = 4,
  Event_Type_Document = 5,
  Event_Type_Transition = 6,
  Event_Type_Authentication = 7,
  Event_Type_Thumbnail = 8,
  Event_Type_ScriptRun = 9,
};

namespace event {
constexpr int kTypeCount = 10;
// Queue options.
constexpr int32_t kDeliverOnWaiter = 1;  // on the thread that waits for the queue to empty
constexpr int32_t kDeliverOnThread = 2;  // on the queue's own "Event processor" thread
constexpr long kFrozen = 56;             // posting to a frozen queue
constexpr long kDefaultSlotTaken = 15;
constexpr long kNoSuchHandler = 13;
constexpr long kNoSuchTimer = 13;
constexpr int32_t kTimerRepeat = 1;   // timer flag: run again every interval
constexpr size_t kAuthDataSize = 16;  // the data an authentication event carries
}  // namespace event

// Releases the event's type data; called once when the event is finished with.
typedef void (*Event_DestroyFn)(Event_Record *event, void *destroyArg);
// Makes the new event's type data independent of the source's; 0 or an error.
typedef long (*Event_CopyFn)(const Event_Record *source, Event_Record *copy);
// Non-zero when the new event equals the pending one and may be dropped.
typedef int32_t (*Event_CompareFn)(const Event_Record *newEvent, const Event_Record *pending);
// Receives an event it only borrows; setting *remove drops the handler after this call.
typedef void (*Event_HandlerFn)(WenaxContext *ctx, Event_Record *event, void *userData, int32_t *remove);

// Allocated from event memory by the poster; after posting it belongs to the queue.
struct Event_Record {
  Event_Type type;
  Event_DestroyFn destroy;
  Event_CopyFn copy;
  void *destroyArg;
  Event_CompareFn compare;
  void *data;  // the type-specific record
};

// ---------------------------------------------------------------------------------------------
// Queues and handlers.
// ---------------------------------------------------------------------------------------------

// Creates a queue into *queueSlot. The context's main-queue member makes the main queue, which owns
// the event memory and always delivers on its "Event processor" thread unless kDeliverOnWaiter is
// asked for; other queues borrow the main queue's memory (8 when there is no main queue) and without
// options deliver on "emptyEventProcessor" worker jobs. Returns 0, 16, 8, 1 out of memory, or the
// mutex, semaphore, thread or shut-down callback error; on failure nothing is left behind.
long Event_initialiseWithOptions(WenaxContext *ctx, Event_Queue **queueSlot, int32_t options);
long Event_initialise(WenaxContext *ctx, Event_Queue **queueSlot);
// Freezes and drains the queue, stops its threads and frees it with every event, handler and timer
// it still holds; clears the slot. Returns the first error met stopping a thread (the queue is then
// kept, as a thread may still use it).
long Event_finalise(Event_Queue **queueSlot);
// Returns once the pending list is empty; on a kDeliverOnWaiter queue delivers the events itself.
// 8 from one of the queue's own handlers, which would wait for itself.
long Event_waitQueueEmpty(Event_Queue *queue);
void Event_freeze(Event_Queue *queue);
int32_t Event_isFrozen(Event_Queue *queue);
// Posts an event; the queue destroys it after delivery, or at once when it refuses it or drops it as
// equal to a pending one. 0, 56 frozen, 16, 1 out of memory, or the worker-pool error.
long Event_dispatch(Event_Queue *queue, Event_Record *event);

long Event_registerHandler(WenaxContext *ctx, Event_Queue *queue, int32_t type, Event_HandlerFn fn, void *userData);
// After it returns the handler is never called again; a call in progress is waited for. 13 when no
// such handler is registered.
long Event_deregisterHandler(Event_Queue *queue, int32_t type, Event_HandlerFn fn, void *userData);
// Called for events of the type that no registered handler takes. 15 when the slot is taken.
long Event_registerDefaultHandler(Event_Queue *queue, int32_t type, Event_HandlerFn fn, void *userData);
long Event_deregisterDefaultHandler(Event_Queue *queue, int32_t type, Event_HandlerFn fn, void *userData);

// A new event of the calling thread's context with the source's functions and its own type data.
long Event_copyEvent(const Event_Record *event, Event_Record **copy);
void Event_destroyEvent(Event_Record *event);

// One delivery pass over the queue on the calling thread.
void Event_processor(Event_Queue *queue);

// ---------------------------------------------------------------------------------------------
// Event memory: small blocks from the context's slot pool, larger ones from the heap. A NULL
// context means the calling thread's; without a context, a main queue or its pool the result is NULL.
// ---------------------------------------------------------------------------------------------

void *Event_Mem_malloc(WenaxContext *ctx, size_t size);
void *Event_Mem_calloc(WenaxContext *ctx, size_t count, size_t size);
void Event_Mem_free(WenaxContext *ctx, void *block);
char *Event_Mem_strdup(WenaxContext *ctx, const char *text);
char16_t *Event_Mem_ustrdup(WenaxContext *ctx, const char16_t *text);
// Each byte widened to one 16-bit unit.
char16_t *Event_Mem_ustrdupchar(WenaxContext *ctx, const char *text);
long Event_Mem_initialise(WenaxContext *ctx, Event_Queue *queue);
void Event_Mem_finalise(WenaxContext *ctx, Event_Queue *queue);

// ---------------------------------------------------------------------------------------------
// Confirm events: the poster blocks until every copy of the event is handled, then reads the answer.
// ---------------------------------------------------------------------------------------------

struct ConfirmEvent_State;
struct ConfirmEvent_Request;

// Kind 5: releases the payload of a request; makes the destination's payload its own (0 or an error).
typedef void (*ConfirmEvent_ReleaseFn)(ConfirmEvent_Request *request);
typedef long (*ConfirmEvent_CopyFn)(const ConfirmEvent_Request *source, ConfirmEvent_Request *destination);

namespace confirm {
constexpr int32_t kQuestion3 = 0;   // a question with three texts (second, third, fourth)
constexpr int32_t kQuestion2 = 1;   // a question with two texts (first, second), both required
constexpr int32_t kFileUpload = 2;  // value: the source; second: file name; third.out: returned data
constexpr int32_t kBare = 3;        // a question without texts
constexpr int32_t kPassword = 4;    // value: the document; first.out: the password text returned
constexpr int32_t kLifecycle = 5;   // second: payload; third.release and fourth.copy: its hooks
}  // namespace confirm

// Filled by the poster. A handler writes only the answer and, for kinds 2 and 4, heap data
// (Pal_Mem_malloc) through the out field.
struct ConfirmEvent_Request {
  int32_t kind;
  uint64_t value;
  int32_t *answer;  // its value on entry is the default answer
  ConfirmEvent_State *state;
  union {
    char *text;
    void **out;
    intptr_t value;
  } first;
  union {
    char *text;
    void *payload;
  } second;
  union {
    char *text;
    void **out;
    ConfirmEvent_ReleaseFn release;
  } third;
  union {
    char *text;
    ConfirmEvent_CopyFn copy;
  } fourth;
  uint64_t extra;
};

// Shared by the poster and every copy of its event.
struct ConfirmEvent_State;

// Posts a confirm event and blocks until it is answered. 0 with the answer (and returned data) stored,
// 51 when the waiting thread is asked to stop, 1 out of memory or a missing required text, a kind-5
// copy hook's error, or the posting error; 8 from one of the queue's own handlers.
long Event_dispatchConfirm(Event_Queue *queue, ConfirmEvent_Request *request);
long ConfirmEvent_copy(const Event_Record *source, Event_Record *copy);
void ConfirmEvent_destroy(Event_Record *event, void *destroyArg);
void ConfirmEvent_destroySpecificData(ConfirmEvent_Request *request);
void ConfirmEvent_destroyInternal(ConfirmEvent_State *state, int32_t kind);

// ---------------------------------------------------------------------------------------------
// Notify and authentication events.
// ---------------------------------------------------------------------------------------------

namespace notify {
constexpr int32_t kImageFailed = 1;      // first: 3; second: the image URL
constexpr int32_t kFileSelectReset = 7;  // first: the control's text
constexpr int32_t kRenderBufferReleased = 9;
}  // namespace notify

// Texts are 8-bit: kind 2 in both fields, kind 7 in the first, kinds 0, 1, 3 to 6 and 8 in the second,
// other kinds none.
struct NotifyEvent_Data {
  int32_t kind;
  uint64_t source;
  union {
    char *text;
    intptr_t value;
  } first;
  union {
    char *text;
    intptr_t value;
  } second;
  uint64_t extra1;
  uint64_t extra2;
};

long Event_dispatchNotify(Event_Queue *queue, const NotifyEvent_Data *data);
long NotifyEvent_copy(const Event_Record *source, Event_Record *copy);
void NotifyEvent_destroy(Event_Record *event, void *destroyArg);
// Copies the record and duplicates its texts; 1 out of memory (nothing is left in *to then).
long NotifyEvent_copySpecificData(const NotifyEvent_Data *from, NotifyEvent_Data *to);

// Posts the 16 bytes at data (copied into event memory). A set copy function is first called with
// (event, NULL) and a non-zero result cancels the posting. A set destroy function owns the copy and
// frees it with Event_Mem_free.
long Event_dispatchAuth(Event_Queue *queue, const void *data, Event_DestroyFn destroyFn, Event_CopyFn copyFn);

// ---------------------------------------------------------------------------------------------
// Timers. Times are Pal_ms_clock milliseconds; due times compare by signed 32-bit differences.
// ---------------------------------------------------------------------------------------------

typedef void (*Event_TimerFn)(WenaxContext *ctx, void *argument);

// Handed to functions registered with Event_registerTimerFunctionRetId in place of the argument; the
// function may change the argument, the interval and the flags.
struct Event_TimerRecord {
  int32_t id;
  void *argument;
  int32_t interval;
  int32_t flags;
};

long Event_registerTimerFunction(WenaxContext *ctx, Event_Queue *queue, int32_t intervalMs, int32_t flags,
                                 Event_TimerFn fn, void *arg);
long Event_registerTimerFunctionRetId(WenaxContext *ctx, Event_Queue *queue, int32_t intervalMs, int32_t flags,
                                      Event_TimerFn fn, void *arg, int32_t *id);
long Event_registerTimerFunctionAtTime(WenaxContext *ctx, Event_Queue *queue, uint32_t dueTime, Event_TimerFn fn,
                                       void *arg);
long Event_registerTimerFunctionAtTimeRetId(WenaxContext *ctx, Event_Queue *queue, uint32_t dueTime, Event_TimerFn fn,
                                            void *arg, int32_t *id);
// Removal waits while the timer's function runs; afterwards it is not running and never runs again.
long Event_deregisterTimerFunction(Event_Queue *queue, int32_t intervalMs, int32_t flags, Event_TimerFn fn, void *arg);
long Event_deregisterTimerFunctionAtTime(Event_Queue *queue, uint32_t dueTime, Event_TimerFn fn, void *arg);
// Sets *id to 0 in every case.
long Event_deregisterTimerById(Event_Queue *queue, int32_t *id);
long Event_pauseTimer(Event_Queue *queue, int32_t intervalMs, int32_t flags, Event_TimerFn fn, void *arg);
long Event_pauseTimerById(Event_Queue *queue, int32_t id);
long Event_resumeTimer(Event_Queue *queue, int32_t intervalMs, int32_t flags, Event_TimerFn fn, void *arg);
long Event_resumeTimerById(Event_Queue *queue, int32_t id);
long Event_rescheduleTimerById(Event_Queue *queue, int32_t id, int32_t intervalMs);
// Starts the queue's "Timer" thread (nothing when it runs); 1 when the pipe cannot be made.
long Event_startTimer(WenaxContext *ctx, Event_Queue *queue);
// Stops and joins the "Timer" thread; a failure to do so is returned and the thread kept.
long Event_stopTimer(WenaxContext *ctx, Event_Queue *queue);
// With the timer mutex held: tells the "Timer" thread when the next timer is due.
void Event_changedTimers(Event_TimerBlock *block, int32_t valid, uint32_t nextDue);
