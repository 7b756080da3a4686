// The records behind event queues, event memory and timers, shared by the event sources.
#pragma once

#include "pal/event.h"
#include "pal/thread.h"

#include <cstdint>

namespace event {
constexpr int kPoolSlots = 512;
constexpr size_t kSlotSize = 16;
constexpr size_t kHeaderSize = 8;
constexpr size_t kLargestPooled = 500;  // larger blocks (after rounding) come from the heap
constexpr int kBitmapWords = kPoolSlots / 32;
constexpr int kProcessorPriority = 4;
constexpr int kProcessorStack = 8192;
constexpr int kTimerPriority = 1;
constexpr int kTimerStack = 8192;
constexpr uint32_t kLongestTimerWaitMs = 65536;
}  // namespace event

// The context's pool of event memory.
struct Event_MemPool {
  uint32_t bitmap[event::kBitmapWords];  // bit i of word w is slot 32w + i
  Pal_Mutex mutex;
  alignas(16) unsigned char slots[event::kPoolSlots * event::kSlotSize];
  Event_MemPool *nextLive;  // the process's live pools, so a block finds its pool from any thread
};

struct Event_QueueNode {
  Event_Record *event;  // NULL while its event is being delivered
  Event_QueueNode *next;
};

struct Event_Handler {
  int32_t references;  // 1 for the list, one per deregistration in progress
  Pal_Mutex mutex;     // held while the handler runs
  int32_t active;      // 1 until deregistered; read and cleared under the handler mutex
  int32_t removed;     // under the handler-list mutex
  Event_Handler *next;
  Event_Handler *nextCall;  // within one delivery pass
  int32_t type;
  Event_HandlerFn fn;
  void *userData;
};

struct Event_DefaultSlot {
  int32_t type;
  Event_HandlerFn fn;
  void *userData;
  int32_t removed;
  Pal_Mutex mutex;
};

struct Event_Timer {
  Event_TimerFn fn;
  int32_t id;
  void *argument;
  uint32_t due;
  int32_t interval;
  int32_t flags;
  int32_t paused;
  int32_t passRecord;
  int32_t remaining;
  int32_t waiters;
  int32_t state;
  Event_Timer *next;
  Pal_Semaphore completion;
  Event_Timer *dueNext;
};

struct Event_TimerThread;

struct Event_TimerBlock {
  Event_Timer *list;  // in registration order
  int32_t processing;
  Pal_Mutex mutex;  // guards the list and every entry
  Event_TimerThread *thread;
  uint32_t nextDue;  // with dueValid, guarded by the timer thread's own mutex
  int32_t dueValid;
  int32_t idCounter;
};

struct Event_Queue {
  Event_QueueNode *pending;
  Event_QueueNode *pendingTail;
  Pal_Semaphore drained;
  Pal_Semaphore processorWake;
  Pal_Mutex mutex;  // the pending list, frozen and failed
  int32_t frozen;
  Event_Handler *handlers;
  Pal_Mutex handlerMutex;
  Event_DefaultSlot defaults[event::kTypeCount];
  Event_TimerBlock timers;
  WenaxContext *context;
  int32_t options;
  Event_MemPool *memory;
  Pal_Thread *processor;
  int32_t shutdownId;
  int32_t failed;
  int32_t delivering;  // a delivery pass is under way (under the queue mutex)
};

// The "Event processor" thread of a queue (the argument): delivers whenever woken, until the queue is
// frozen or the thread is asked to stop.
void Event_activeProcessor(void *queue);

// True while this thread runs a delivery pass of the queue: waiting for the queue from here would
// wait for itself.
bool Event_deliveringOnThisThread(const Event_Queue *queue);

// True when a delivery of an event of the type would reach a handler: one registered and not removed, or
// the type's default handler.
bool Event_hasHandlerFor(Event_Queue *queue, int32_t type);

// Timer entries left in a queue being finalised.
void Event_freeTimers(Event_TimerBlock *block);
