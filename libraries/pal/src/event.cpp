// Event queues: posting with coalescing, handlers and default handlers, the delivery pass and its
// three deliverers (the "Event processor" thread, worker jobs, the waiting thread).
#include "event_internal.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/worker.h"

#include <cerrno>
#include <cstring>

namespace {

// Queues events and hands them to registered handlers, one delivery pass at a time per queue.
// Event_dispatch takes an event over and links it; Event_processor works from the head, and
// deliver calls the matching handlers, or else the type's default, then destroys the event. The
// queue's options decide who runs the pass: its own thread, a worker job or a waiter. The queue
// mutex guards the pending list and flags, the handler mutex guards the handler list, and each
// handler's own mutex is held during its call. Closing means freezing, stopping timers, draining
// and freeing, in that order.
constexpr char kProcessorName[] = "Event processor";

// The queues whose delivery pass runs on this thread, innermost first: a handler may deliver another
// queue that delivers on its waiter.
struct DeliveryFrame {
  const Event_Queue *queue;
  DeliveryFrame *outer;
};
// The frames live on the stack of Event_processor, which pushes one on entry and pops it before
// returning, so the chain needs no allocation.
thread_local DeliveryFrame *deliveries = nullptr;

bool onOwnThread(const Event_Queue *queue) { return (queue->options & event::kDeliverOnThread) != 0; }
bool onWaiter(const Event_Queue *queue) { return (queue->options & event::kDeliverOnWaiter) != 0; }
bool onJobs(const Event_Queue *queue) { return !onOwnThread(queue) && !onWaiter(queue); }

void freeHandler(Event_Handler *handler) {
  Pal_Thread_doMutexDestroy(&handler->mutex);
  Pal_Mem_free(handler);
}

// Drops one reference under the handler-list mutex; the last frees the handler.
void dropHandlerReference(Event_Handler *handler) {
  if (--handler->references == 0) freeHandler(handler);
}

// Takes the queue's first pending event for delivery, leaving its node at the head so that the list is
// never seen empty during a pass; NULL when there is none or another pass is delivering.
Event_Record *takeHead(Event_Queue *queue) {
  Event_QueueNode *head = queue->pending;
  if (head == nullptr || head->event == nullptr) return nullptr;
  Event_Record *event = head->event;
  // Clearing the pointer hands ownership to the pass: neither freeQueue nor the duplicate check in
  // Event_dispatch will then touch an event that is being delivered.
  head->event = nullptr;
  return event;
}

// Handlers are collected under the handler mutex but called without it, so a handler may register
// or deregister others. The nextCall links can live in the handlers themselves because the
// delivering flag allows one pass per queue at a time.
void deliver(Event_Queue *queue, Event_Record *event) {
  WenaxContext *ctx = queue->context;
  // Collect this pass's handlers, dropping those removed since the last pass.
  Event_Handler *calls = nullptr;
  // Appending through a tail pointer keeps the calls in order of registration.
  Event_Handler **callTail = &calls;
  Pal_Thread_doMutexLock(&queue->handlerMutex);
  for (Event_Handler **link = &queue->handlers; *link != nullptr;) {
    Event_Handler *h = *link;
    if (h->removed) {
      *link = h->next;
      // This gives up the list's reference. The handler survives if Event_deregisterHandler still
      // holds its own, and is then freed there.
      dropHandlerReference(h);
      continue;
    }
    if (h->type == event->type) {
      h->nextCall = nullptr;
      *callTail = h;
      callTail = &h->nextCall;
    }
    link = &h->next;
  }
  Pal_Thread_doMutexUnlock(&queue->handlerMutex);

  // The list keeps its reference to each collected handler until the next pass, so none is freed here.
  for (Event_Handler *h = calls; h != nullptr;) {
    Event_Handler *next = h->nextCall;
    int32_t remove = 0;
    if (Pal_Thread_doMutexLock(&h->mutex) == 0) {
      // The active flag is tested under the handler's mutex, so a handler deregistered after it
      // was collected is skipped.
      if (h->active) h->fn(ctx, event, h->userData, &remove);
      Pal_Thread_doMutexUnlock(&h->mutex);
    }
    // The handler is only marked; the next pass unlinks it, since this one still walks the
    // collected chain.
    if (remove != 0) {
      Pal_Thread_doMutexLock(&queue->handlerMutex);
      h->removed = 1;
      Pal_Thread_doMutexUnlock(&queue->handlerMutex);
    }
    h = next;
  }

  // The default runs only if no handler of this type was collected. A collected handler that has
  // since become inactive still keeps the default from running.
  if (calls == nullptr && event->type >= 0 && event->type < event::kTypeCount) {
    Event_DefaultSlot &slot = queue->defaults[event->type];
    if (Pal_Thread_doMutexLock(&slot.mutex) == 0) {
      if (slot.fn != nullptr && !slot.removed) {
        int32_t remove = 0;
        slot.fn(ctx, event, slot.userData, &remove);
        if (remove != 0) slot.removed = 1;
      }
      Pal_Thread_doMutexUnlock(&slot.mutex);
    }
  }
  // The event ends here, so a handler that needs it later must take a copy during its call.
  Event_destroyEvent(event);
}

// The job's body is empty on purpose of its completion function, jobDone, which runs the whole
// delivery pass.
void jobMain(void *) {}
void jobDone(void *arg) { Event_processor(static_cast<Event_Queue *>(arg)); }

// Returns once the pending list is empty, then passes the wake-up on to the next waiter. A queue that
// delivers on its waiters is delivered here whenever no other pass is under way.
void waitDrained(Event_Queue *queue) {
  for (;;) {
    Pal_Thread_doMutexLock(&queue->mutex);
    bool empty = queue->pending == nullptr;
    bool delivering = queue->delivering != 0;
    Pal_Thread_doMutexUnlock(&queue->mutex);
    if (empty) break;
    if (onWaiter(queue) && !delivering) {
      Event_processor(queue);
      // The list is checked again after a pass, because events may have been posted since, or
      // another thread may have begun the pass first.
      continue;
    }
    // A leftover signal does no harm: it costs one more turn, as the list itself is tested under
    // the mutex.
    Pal_Thread_semaphoreWait(&queue->drained);
  }
  Pal_Thread_semaphoreSignal(&queue->drained);
}

long onShutdown(WenaxContext *ctx, void *arg) {
  auto *queue = static_cast<Event_Queue *>(arg);
  // Freezing comes first so that nothing new is accepted while the timers stop and the queue
  // drains. The drain goes ahead even if stopping the timers failed, and that failure is still
  // returned.
  Event_freeze(queue);
  long result = Event_stopTimer(ctx, queue);
  Event_waitQueueEmpty(queue);
  return result;
}

void destroyMutexes(Event_Queue *queue, int defaultsMade, bool handlerMutex, bool timerMutex) {
  for (int i = 0; i < defaultsMade; ++i) Pal_Thread_doMutexDestroy(&queue->defaults[i].mutex);
  if (handlerMutex) Pal_Thread_doMutexDestroy(&queue->handlerMutex);
  if (timerMutex) Pal_Thread_doMutexDestroy(&queue->timers.mutex);
}

// Frees a queue whose threads are gone, with everything it still holds.
void freeQueue(Event_Queue *queue, bool main) {
  WenaxContext *ctx = queue->context;
  for (Event_Handler *h = queue->handlers; h != nullptr;) {
    Event_Handler *next = h->next;
    freeHandler(h);
    h = next;
  }
  // The timer mutex is left out here because the timers are freed further down; it is destroyed
  // after them.
  destroyMutexes(queue, event::kTypeCount, true, false);
  for (Event_QueueNode *node = queue->pending; node != nullptr;) {
    Event_QueueNode *next = node->next;
    if (node->event != nullptr) Event_destroyEvent(node->event);
    Event_Mem_free(ctx, node);
    node = next;
  }
  Pal_Thread_doMutexDestroy(&queue->mutex);
  Pal_Thread_semaphoreDestroy(&queue->drained);
  Pal_Thread_semaphoreDestroy(&queue->processorWake);
  Event_freeTimers(&queue->timers);
  Pal_Thread_doMutexDestroy(&queue->timers.mutex);
  // The main queue's memory goes last, once the nodes and events allocated through
  // Event_Mem_malloc have been given back.
  if (main) Event_Mem_finalise(ctx, queue);
  Pal_Mem_free(queue);
}

}  // namespace

long Event_initialiseWithOptions(WenaxContext *ctx, Event_Queue **queueSlot, int32_t options) {
  if (ctx == nullptr || queueSlot == nullptr) return pal_err::kBadArgument;
  // The main queue is recognised by the address of its slot in the context. It must exist before
  // any other queue can be made, since the others use its memory.
  bool main = queueSlot == &ctx->eventQueue;
  if (!main && (ctx->eventQueue == nullptr || ctx->eventQueue->memory == nullptr)) return pal_err::kBadState;
  // The main queue gets its own thread unless the caller asked for delivery on the waiter, so it
  // never depends on worker jobs.
  if (main && (options & event::kDeliverOnWaiter) == 0) options |= event::kDeliverOnThread;
  auto *queue = static_cast<Event_Queue *>(Pal_Mem_calloc(1, sizeof(Event_Queue)));
  if (queue == nullptr) return pal_err::kNoMemory;
  queue->context = ctx;
  queue->options = options;

  long result = Pal_Thread_semaphoreInit(ctx, &queue->drained, 0, 1);
  if (result != 0) {
    Pal_Mem_free(queue);
    return result;
  }
  result = Pal_Thread_semaphoreInit(ctx, &queue->processorWake, 0, 1);
  if (result != 0) {
    Pal_Thread_semaphoreDestroy(&queue->drained);
    Pal_Mem_free(queue);
    return result;
  }
  bool queueMutex = false;
  bool handlerMutex = false;
  bool timerMutex = false;
  int defaultsMade = 0;
  result = Pal_Thread_mutexInit(ctx, &queue->mutex);
  queueMutex = result == 0;
  if (result == 0) {
    result = Pal_Thread_mutexInit(ctx, &queue->handlerMutex);
    handlerMutex = result == 0;
  }
  // The break skips the increment, so defaultsMade counts just the mutexes that were made. If slot
  // 3 fails, it stays 3 and the cleanup destroys slots 0 to 2.
  for (; result == 0 && defaultsMade < event::kTypeCount; ++defaultsMade) {
    queue->defaults[defaultsMade].type = defaultsMade;
    result = Pal_Thread_mutexInit(ctx, &queue->defaults[defaultsMade].mutex);
    if (result != 0) break;
  }
  if (result == 0) {
    result = Pal_Thread_mutexInit(ctx, &queue->timers.mutex);
    timerMutex = result == 0;
  }
  if (result == 0 && main) result = Event_Mem_initialise(ctx, queue);
  queue->memory = main ? queue->memory : ctx->eventQueue->memory;
  if (result == 0) result = ShutdownCallbacks_register(ctx, onShutdown, queue, &queue->shutdownId);
  // The thread starts last, when the queue is fully built, as it may use the queue at once. No
  // later step can fail, so the cleanup below never has to stop a running thread.
  if (result == 0 && onOwnThread(queue)) {
    result = Pal_Thread_create(ctx, &queue->processor, event::kProcessorPriority, Event_activeProcessor, queue,
                               kProcessorName, event::kProcessorStack);
    if (result != 0) ShutdownCallbacks_deregister(ctx, &queue->shutdownId);
  }
  if (result != 0) {
    if (main) Event_Mem_finalise(ctx, queue);
    destroyMutexes(queue, defaultsMade, handlerMutex, timerMutex);
    if (queueMutex) Pal_Thread_doMutexDestroy(&queue->mutex);
    Pal_Thread_semaphoreDestroy(&queue->drained);
    Pal_Thread_semaphoreDestroy(&queue->processorWake);
    Pal_Mem_free(queue);
    return result;
  }
  *queueSlot = queue;
  return 0;
}

void Event_activeProcessor(void *arg) {
  auto *queue = static_cast<Event_Queue *>(arg);
  for (;;) {
    long wait = Pal_Thread_semaphoreWaitInterruptible(&queue->processorWake);
    Event_processor(queue);
    // A stop request ends the thread only if Pal_Thread_testShutdown confirms it; any other wait
    // error ends it at once.
    bool stopping = wait != 0 && (wait != pal_err::kStopRequested || Pal_Thread_testShutdown() != 0);
    Pal_Thread_doMutexLock(&queue->mutex);
    bool frozen = queue->frozen != 0;
    Pal_Thread_doMutexUnlock(&queue->mutex);
    if (frozen || stopping) {
      // Events may have arrived between the pass above and the freeze. Once frozen is seen no more
      // are accepted, so this pass takes the rest.
      Event_processor(queue);
      return;
    }
  }
}

long Event_initialise(WenaxContext *ctx, Event_Queue **queueSlot) {
  // With no options the main queue delivers on its own thread and other queues through worker
  // jobs.
  return Event_initialiseWithOptions(ctx, queueSlot, 0);
}

long Event_finalise(Event_Queue **queueSlot) {
  if (queueSlot == nullptr || *queueSlot == nullptr) return 0;
  Event_Queue *queue = *queueSlot;
  // A handler may not finalise a queue that its own thread is delivering, since the drain would
  // wait for that very handler.
  if (Event_deliveringOnThisThread(queue)) return pal_err::kBadState;
  WenaxContext *ctx = queue->context;
  bool main = ctx != nullptr && queueSlot == &ctx->eventQueue;
  ShutdownCallbacks_deregister(ctx, &queue->shutdownId);
  Event_freeze(queue);
  // Timer functions may still post; they are stopped before anything is freed.
  long result = Event_stopTimer(ctx, queue);
  // On failure the queue stays in its slot, frozen but not freed, because timer functions may
  // still be using it.
  if (result != 0) return result;
  if (queue->processor != nullptr) {
    // The processor may be asleep with nothing pending; the signal makes it wake, see the frozen
    // flag and return, so that the join can finish.
    Pal_Thread_semaphoreSignal(&queue->processorWake);
    // A handler finalising its own queue cannot wait for the thread it runs on.
    result = Pal_Thread_self() == queue->processor ? pal_err::kThreadJoin : Pal_Thread_join(queue->processor);
    if (result != 0) return result;
    queue->processor = nullptr;
    // No deliverer is left: what is still pending is delivered here.
    Event_processor(queue);
  } else {
    Event_waitQueueEmpty(queue);
  }
  freeQueue(queue, main);
  *queueSlot = nullptr;
  return 0;
}

// The whole chain is searched, not just the innermost frame: if a handler of queue A delivers
// queue B, both count as being delivered on this thread.
bool Event_deliveringOnThisThread(const Event_Queue *queue) {
  for (const DeliveryFrame *f = deliveries; f != nullptr; f = f->outer)
    if (f->queue == queue) return true;
  return false;
}

// The inner block releases the handler mutex before the default slot's mutex is taken, so the two
// are not held together here.
bool Event_hasHandlerFor(Event_Queue *queue, int32_t type) {
  {
    pal::MutexGuard guard(&queue->handlerMutex);
    for (const Event_Handler *h = queue->handlers; h != nullptr; h = h->next)
      if (!h->removed && h->type == type) return true;
  }
  if (type < 0 || type >= event::kTypeCount) return false;
  Event_DefaultSlot &slot = queue->defaults[type];
  pal::MutexGuard guard(&slot.mutex);
  return slot.fn != nullptr && !slot.removed;
}

long Event_waitQueueEmpty(Event_Queue *queue) {
  if (queue == nullptr) return pal_err::kBadArgument;
  // A handler waiting for its own queue to empty would wait for itself.
  if (Event_deliveringOnThisThread(queue)) return pal_err::kBadState;
  waitDrained(queue);
  return 0;
}

// Stops new posts only; events already pending are still delivered. No function here clears the
// flag again.
void Event_freeze(Event_Queue *queue) {
  if (queue == nullptr) return;
  Pal_Thread_doMutexLock(&queue->mutex);
  queue->frozen = 1;
  Pal_Thread_doMutexUnlock(&queue->mutex);
}

int32_t Event_isFrozen(Event_Queue *queue) {
  if (queue == nullptr) return 0;
  Pal_Thread_doMutexLock(&queue->mutex);
  int32_t frozen = queue->frozen;
  Pal_Thread_doMutexUnlock(&queue->mutex);
  return frozen;
}

// Takes ownership of the event whatever the result: it is queued, or destroyed on failure, on a
// frozen queue or as a duplicate. The caller must not use it after the call.
long Event_dispatch(Event_Queue *queue, Event_Record *event) {
  if (event == nullptr) return pal_err::kBadArgument;
  if (queue == nullptr) {
    Event_destroyEvent(event);
    return pal_err::kBadArgument;
  }
  WenaxContext *ctx = queue->context;
  auto *node = static_cast<Event_QueueNode *>(Event_Mem_malloc(ctx, sizeof(Event_QueueNode)));
  Pal_Thread_doMutexLock(&queue->mutex);
  if (node == nullptr) {
    queue->failed = 1;
    if (onOwnThread(queue) && !queue->frozen) Pal_Thread_semaphoreSignal(&queue->processorWake);
    Pal_Thread_doMutexUnlock(&queue->mutex);
    Event_destroyEvent(event);
    return pal_err::kNoMemory;
  }
  if (queue->frozen) {
    Pal_Thread_doMutexUnlock(&queue->mutex);
    Event_Mem_free(ctx, node);
    Event_destroyEvent(event);
    return event::kFrozen;
  }
  node->event = event;
  node->next = nullptr;
  if (queue->pending == nullptr) {
    queue->pending = queue->pendingTail = node;
    // A job is needed only when the list was empty. If B is posted while A is being delivered, A's
    // node is still at the head, so B is appended and the same pass picks it up.
    if (onJobs(queue)) {
      Worker_Job *job = nullptr;
      constexpr worker::JobKind kind = worker::kEmptyEventProcessor;
      long result =
          Worker_createInternal(ctx, &job, kind.priority, jobMain, queue, jobDone, kind.stackNeeded, kind.name);
      if (result == 0) result = Worker_detach(job);
      if (result != 0) {
        // The list is emptied again under the same lock, so the next post finds it empty and tries
        // to create a new job.
        queue->pending = queue->pendingTail = nullptr;
        queue->failed = 1;
        Pal_Thread_doMutexUnlock(&queue->mutex);
        Event_Mem_free(ctx, node);
        Event_destroyEvent(event);
        return result;
      }
    }
  } else {
    if (event->compare != nullptr) {
      for (Event_QueueNode *n = queue->pending; n != nullptr; n = n->next) {
        // A non-zero compare result means that an equivalent event is already waiting, so the new
        // one is dropped and success returned. An event in delivery has a null pointer and is
        // passed over, so a repeat posted during its delivery is queued. The compare function runs
        // with the queue mutex held.
        if (n->event == nullptr || event->compare(event, n->event) == 0) continue;
        Pal_Thread_doMutexUnlock(&queue->mutex);
        Event_Mem_free(ctx, node);
        Event_destroyEvent(event);
        return 0;
      }
    }
    queue->pendingTail->next = node;
    queue->pendingTail = node;
  }
  // Only a queue with its own thread is signalled. On a waiter-delivered queue, events stay
  // pending until Event_processor is called, directly or through a wait.
  if (onOwnThread(queue)) Pal_Thread_semaphoreSignal(&queue->processorWake);
  Pal_Thread_doMutexUnlock(&queue->mutex);
  return 0;
}

void Event_processor(Event_Queue *queue) {
  if (queue == nullptr) return;
  WenaxContext *ctx = queue->context;
  Pal_Thread_doMutexLock(&queue->mutex);
  if (queue->delivering) {
    // Another pass is under way (two waiters on a queue that delivers on its waiter); it signals.
    Pal_Thread_doMutexUnlock(&queue->mutex);
    return;
  }
  // The mutex is released during each delivery, so this flag, not the mutex, keeps a second pass
  // out.
  queue->delivering = 1;
  DeliveryFrame frame{queue, deliveries};
  deliveries = &frame;
  while (Event_Record *event = takeHead(queue)) {
    Pal_Thread_doMutexUnlock(&queue->mutex);
    deliver(queue, event);
    Pal_Thread_doMutexLock(&queue->mutex);
    Event_QueueNode *head = queue->pending;
    // The next link is read only now, after relocking, because handlers may have appended events
    // meanwhile. If A's handler posts C, the list is A, C; C becomes the head and this same pass
    // delivers it.
    queue->pending = head->next;
    if (queue->pending == nullptr) queue->pendingTail = nullptr;
    Event_Mem_free(ctx, head);
  }
  deliveries = frame.outer;
  queue->delivering = 0;
  // Signalled with the mutex still held, so a woken waiter cannot examine the list until the pass
  // has ended.
  Pal_Thread_semaphoreSignal(&queue->drained);
  Pal_Thread_doMutexUnlock(&queue->mutex);
}

long Event_registerHandler(WenaxContext *ctx, Event_Queue *queue, int32_t type, Event_HandlerFn fn, void *userData) {
  if (queue == nullptr || fn == nullptr) return pal_err::kBadArgument;
  auto *h = static_cast<Event_Handler *>(Pal_Mem_calloc(1, sizeof(Event_Handler)));
  if (h == nullptr) return pal_err::kNoMemory;
  long result = Pal_Thread_mutexInit(ctx, &h->mutex);
  if (result != 0) {
    Pal_Mem_free(h);
    return result;
  }
  // This first reference belongs to the queue's list. The type is not range-checked: types outside
  // the default table can have handlers, just no default.
  h->references = 1;
  h->active = 1;
  h->type = type;
  h->fn = fn;
  h->userData = userData;
  pal::MutexGuard guard(&queue->handlerMutex);
  Event_Handler **link = &queue->handlers;
  while (*link != nullptr) link = &(*link)->next;
  *link = h;
  return 0;
}

// Removes the first live handler that matches type, function and user data, so a handler
// registered twice needs two calls.
long Event_deregisterHandler(Event_Queue *queue, int32_t type, Event_HandlerFn fn, void *userData) {
  if (queue == nullptr) return 0;
  Pal_Thread_doMutexLock(&queue->handlerMutex);
  Event_Handler *h = queue->handlers;
  while (h != nullptr && (h->removed || h->type != type || h->fn != fn || h->userData != userData)) h = h->next;
  if (h == nullptr) {
    Pal_Thread_doMutexUnlock(&queue->handlerMutex);
    return event::kNoSuchHandler;
  }
  h->removed = 1;
  // The extra reference keeps the handler alive while no list lock is held, since a pass may
  // unlink it as soon as removed is set. The count goes from 1 to 2; such a pass drops it to 1 and
  // the drop below frees it. Without a pass in between, the list's reference remains for a later
  // pass or freeQueue.
  h->references++;
  Pal_Thread_doMutexUnlock(&queue->handlerMutex);
  // Waits for a call in progress; a handler that deregisters itself already holds its mutex.
  int err = Pal_Thread_doMutexLock(&h->mutex);
  // Cleared even when the lock was refused, so a handler that deregisters itself gets no further
  // calls.
  h->active = 0;
  if (err == 0) Pal_Thread_doMutexUnlock(&h->mutex);
  Pal_Thread_doMutexLock(&queue->handlerMutex);
  dropHandlerReference(h);
  Pal_Thread_doMutexUnlock(&queue->handlerMutex);
  return 0;
}

long Event_registerDefaultHandler(Event_Queue *queue, int32_t type, Event_HandlerFn fn, void *userData) {
  if (queue == nullptr || fn == nullptr || type < 0 || type >= event::kTypeCount) return pal_err::kBadArgument;
  Event_DefaultSlot &slot = queue->defaults[type];
  pal::MutexGuard guard(&slot.mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  // Each type has room for one default. A slot whose handler asked for its own removal counts as
  // free, although its function pointer is still set.
  if (slot.fn != nullptr && !slot.removed) return event::kDefaultSlotTaken;
  slot.type = type;
  slot.fn = fn;
  slot.userData = userData;
  slot.removed = 0;
  return 0;
}

// The function argument is ignored: a default is identified by its type and user data alone.
long Event_deregisterDefaultHandler(Event_Queue *queue, int32_t type, Event_HandlerFn, void *userData) {
  if (queue == nullptr) return 0;
  if (type < 0 || type >= event::kTypeCount) return event::kNoSuchHandler;
  Event_DefaultSlot &slot = queue->defaults[type];
  pal::MutexGuard guard(&slot.mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  if (slot.fn == nullptr || slot.type != type || slot.userData != userData) return event::kNoSuchHandler;
  slot.removed = 1;
  slot.fn = nullptr;
  return 0;
}

long Event_copyEvent(const Event_Record *event, Event_Record **copy) {
  if (copy == nullptr) return pal_err::kBadArgument;
  *copy = nullptr;
  if (event == nullptr) return pal_err::kBadArgument;
  auto *c = static_cast<Event_Record *>(Event_Mem_malloc(nullptr, sizeof(Event_Record)));
  if (c == nullptr) return pal_err::kNoMemory;
  c->type = event->type;
  c->destroy = event->destroy;
  c->copy = event->copy;
  c->destroyArg = event->destroyArg;
  c->compare = event->compare;
  // Data is left null rather than shared with the original, which would otherwise be released
  // twice. For types with neither a copy function nor the authentication layout it stays null, so
  // their destroy function must cope with that.
  c->data = nullptr;
  if (event->copy != nullptr) {
    long result = event->copy(event, c);
    if (result != 0) {
      // Only the record is freed here, so a copy function that fails must release whatever it had
      // allocated.
      Event_Mem_free(nullptr, c);
      return result;
    }
  } else if (event->type == Event_Type_Authentication && event->data != nullptr) {
    c->data = Event_Mem_malloc(nullptr, event::kAuthDataSize);
    if (c->data == nullptr) {
      Event_Mem_free(nullptr, c);
      return pal_err::kNoMemory;
    }
    std::memcpy(c->data, event->data, event::kAuthDataSize);
  }
  *copy = c;
  return 0;
}

void Event_destroyEvent(Event_Record *event) {
  if (event == nullptr) return;
  // The destroy function releases what the event refers to, but not the record itself, which is
  // freed below in either case.
  if (event->destroy != nullptr) {
    event->destroy(event, event->destroyArg);
  } else if (event->type == Event_Type_Authentication) {
    Event_Mem_free(nullptr, event->data);
  }
  Event_Mem_free(nullptr, event);
}
