// Timers of an event queue: registration by function and by id, pausing, rescheduling, and the
// "Timer" thread that sleeps on its wake-up pipe until the earliest timer is due.
#include "event_internal.h"

#include "pal/error.h"
#include "pal/mem.h"
#include "pal/time.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

struct Event_TimerThread {
  WenaxContext *context;
  int readFd;
  int writeFd;
  Pal_Mutex mutex;  // guards the block's next-due fields, waiting and wakeAt
  Pal_Thread *thread;
  // Set while the thread waits with a deadline: it wakes by wakeAt at the latest and then looks again, so
  // only a timer due before that needs to wake it.
  int32_t waiting;
  uint32_t wakeAt;
  Event_TimerBlock *block;
  int32_t stopping;  // under the timer mutex: one caller stops the thread
};

namespace {

constexpr char kTimerThreadName[] = "Timer";

enum TimerState : int32_t {
  kIdle = 0,
  kRunning = 1,
  kRescheduleWaiting = 2,
  kRemovalWaiting = 3,
  kRemoved = 4,
};

// Clock values wrap at 32 bits; their signed difference orders them while less than 24 days apart.
int32_t until(uint32_t due, uint32_t now) { return static_cast<int32_t>(due - now); }

bool repeats(const Event_Timer *t) { return (t->flags & event::kTimerRepeat) != 0; }

// Counts towards the next wake-up.
bool pending(const Event_Timer *t) { return !t->paused && t->state != kRemovalWaiting && t->state != kRemoved; }

Event_TimerBlock *blockOf(Event_Queue *queue) { return &queue->timers; }

void freeTimer(Event_Timer *t) {
  Pal_Thread_semaphoreDestroy(&t->completion);
  Pal_Mem_free(t);
}

// With the timer mutex held: tells the thread when the earliest pending timer is due, unless the
// thread is running timers (it looks again when it is done).
void announce(Event_TimerBlock *block) {
  if (block->processing) return;
  uint32_t now = Pal_ms_clock();
  bool any = false;
  int32_t earliest = 0;
  for (Event_Timer *t = block->list; t != nullptr; t = t->next) {
    if (!pending(t)) continue;
    int32_t left = until(t->due, now);
    if (!any || left < earliest) earliest = left;
    any = true;
  }
  Event_changedTimers(block, any ? 1 : 0, now + static_cast<uint32_t>(earliest));
}

bool onTimerThread(const Event_TimerBlock *block) {
  return block->thread != nullptr && Pal_Thread_self() == block->thread->thread;
}

void signalWaiters(Event_Timer *t) {
  if (t->waiters > 0) Pal_Thread_semaphoreSignal(&t->completion);
}

// With the timer mutex held (released while waiting): waits until the entry's current run has ended.
void waitForRun(Event_TimerBlock *block, Event_Timer *t) {
  t->waiters++;
  Pal_Thread_doMutexUnlock(&block->mutex);
  Pal_Thread_semaphoreWait(&t->completion);
  Pal_Thread_doMutexLock(&block->mutex);
  t->waiters--;
  // One signal ends one run; it is passed on to every other thread that waited for it.
  if (t->waiters > 0) Pal_Thread_semaphoreSignal(&t->completion);
}

// With the timer mutex held: removes the entry; when its function is running, waits for it to return.
void waitUntilComplete(Event_TimerBlock *block, Event_Timer *t) {
  switch (t->state) {
    case kIdle:
      t->state = kRemoved;
      return;
    case kRemoved:
      return;
    default:
      t->state = kRemovalWaiting;
      break;
  }
  // A timer function removing its own timer: the run ends as soon as it returns.
  if (onTimerThread(block)) return;
  waitForRun(block, t);
}

Event_Timer *findById(Event_TimerBlock *block, int32_t id) {
  for (Event_Timer *t = block->list; t != nullptr; t = t->next)
    if (t->id == id && t->state != kRemoved) return t;
  return nullptr;
}

Event_Timer *findByFunction(Event_TimerBlock *block, int32_t interval, int32_t flags, Event_TimerFn fn, void *arg) {
  for (Event_Timer *t = block->list; t != nullptr; t = t->next)
    if (t->state != kRemoved && t->fn == fn && t->interval == interval && t->flags == flags && t->argument == arg)
      return t;
  return nullptr;
}

Event_Timer *findAtTime(Event_TimerBlock *block, uint32_t due, Event_TimerFn fn, void *arg) {
  for (Event_Timer *t = block->list; t != nullptr; t = t->next)
    if (t->state != kRemoved && t->fn == fn && t->due == due && t->argument == arg && t->interval == 0 && t->flags == 0)
      return t;
  return nullptr;
}

void suspendNode(Event_TimerBlock *block, Event_Timer *t) {
  if (t->paused) return;
  int32_t left = until(t->due, Pal_ms_clock());
  t->remaining = std::clamp(left, 0, std::max(t->interval, 0));
  t->due = 0;
  t->paused = 1;
  announce(block);
}

void resumeNode(Event_TimerBlock *block, Event_Timer *t) {
  if (!t->paused) return;
  t->due = Pal_ms_clock() + static_cast<uint32_t>(t->remaining);
  t->remaining = 0;
  t->paused = 0;
  announce(block);
}

long addTimer(WenaxContext *ctx, Event_Queue *queue, uint32_t due, int32_t interval, int32_t flags, Event_TimerFn fn,
              void *arg, bool passRecord, int32_t *id) {
  if (id != nullptr) *id = 0;
  if (queue == nullptr || fn == nullptr || interval < 0) return pal_err::kBadArgument;
  auto *t = static_cast<Event_Timer *>(Pal_Mem_calloc(1, sizeof(Event_Timer)));
  if (t == nullptr) return pal_err::kNoMemory;
  long result = Pal_Thread_semaphoreInit(ctx, &t->completion, 0, 1);
  if (result != 0) {
    Pal_Mem_free(t);
    return result;
  }
  t->fn = fn;
  t->argument = arg;
  t->due = due;
  t->interval = interval;
  t->flags = flags;
  t->passRecord = passRecord ? 1 : 0;
  t->state = kIdle;
  Event_TimerBlock *block = blockOf(queue);
  pal::MutexGuard guard(&block->mutex);
  if (!guard.locked()) {
    freeTimer(t);
    return pal_err::kThreadMutex;
  }
  // Ids stay positive: 0 means "no timer" to the callers that keep them.
  if (++block->idCounter <= 0) block->idCounter = 1;
  t->id = block->idCounter;
  Event_Timer **link = &block->list;
  while (*link != nullptr) link = &(*link)->next;
  *link = t;
  announce(block);
  if (id != nullptr) *id = t->id;
  return 0;
}

// Runs every timer that is due, earliest first, on the calling ("Timer") thread.
void processTimerFunctions(WenaxContext *ctx, Event_TimerBlock *block, uint32_t now) {
  Pal_Thread_doMutexLock(&block->mutex);
  block->processing = 1;
  Event_Timer *due = nullptr;
  for (Event_Timer **link = &block->list; *link != nullptr;) {
    Event_Timer *t = *link;
    if (t->state == kRemoved && t->waiters == 0) {
      *link = t->next;
      freeTimer(t);
      continue;
    }
    if (!t->paused && t->state != kRemoved && until(t->due, now) <= 0) {
      // Ordered by due time; equal times keep list order.
      Event_Timer **at = &due;
      while (*at != nullptr && until((*at)->due, t->due) <= 0) at = &(*at)->dueNext;
      t->dueNext = *at;
      *at = t;
    }
    link = &t->next;
  }
  Pal_Thread_doMutexUnlock(&block->mutex);

  // Entries are freed only by this thread, so the due list stays valid while the mutex is let go.
  for (Event_Timer *t = due; t != nullptr; t = t->dueNext) {
    Pal_Thread_doMutexLock(&block->mutex);
    if (t->state != kIdle || t->paused) {
      Pal_Thread_doMutexUnlock(&block->mutex);
      continue;
    }
    Event_TimerRecord record = {t->id, t->argument, t->interval, t->flags};
    Event_TimerFn fn = t->fn;
    bool passRecord = t->passRecord != 0;
    t->state = kRunning;
    Pal_Thread_doMutexUnlock(&block->mutex);

    fn(ctx, passRecord ? static_cast<void *>(&record) : record.argument);

    Pal_Thread_doMutexLock(&block->mutex);
    bool intervalChanged = record.interval != t->interval;
    t->argument = record.argument;
    t->interval = record.interval;
    t->flags = record.flags;
    // A new interval counts from the end of this run.
    if (intervalChanged) t->due = Pal_ms_clock();
    if (!repeats(t)) {
      t->state = kRemoved;
      signalWaiters(t);
    } else if (t->state == kRemoved) {
      signalWaiters(t);
    } else if (t->state == kRemovalWaiting) {
      t->state = kRemoved;
      signalWaiters(t);
    } else {
      if (!t->paused) t->due += static_cast<uint32_t>(t->interval);
      if (t->state == kRescheduleWaiting) signalWaiters(t);
      t->state = kIdle;
    }
    Pal_Thread_doMutexUnlock(&block->mutex);
  }

  Pal_Thread_doMutexLock(&block->mutex);
  block->processing = 0;
  announce(block);
  Pal_Thread_doMutexUnlock(&block->mutex);
}

// Empties the wake-up pipe; false when its write end is gone or reading fails.
bool drainPipe(int fd) {
  char buffer[64];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) continue;
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void timerHandler(void *arg) {
  auto *tt = static_cast<Event_TimerThread *>(arg);
  Event_TimerBlock *block = tt->block;
  uint32_t waitMs = event::kLongestTimerWaitMs;
  for (;;) {
    // poll rather than select: the pipe's descriptors may lie beyond what an fd_set can hold.
    struct pollfd wake = {tt->readFd, POLLIN, 0};
    int ready = poll(&wake, 1, static_cast<int>(waitMs));
    Pal_Thread_doMutexLock(&tt->mutex);
    tt->waiting = 0;
    Pal_Thread_doMutexUnlock(&tt->mutex);
    if (ready > 0 || (ready < 0 && errno == EINTR)) {
      if ((wake.revents & (POLLERR | POLLNVAL)) != 0 || !drainPipe(tt->readFd)) return;
    } else if (ready < 0) {
      return;
    }
    if (Pal_Thread_testShutdown() != 0) return;
    for (;;) {
      Pal_Thread_doMutexLock(&tt->mutex);
      uint32_t now = Pal_ms_clock();
      bool valid = block->dueValid != 0;
      uint32_t nextDue = block->nextDue;
      int32_t left = valid ? until(nextDue, now) : 0;
      if (!valid || left > 0) {
        waitMs = valid ? std::min(static_cast<uint32_t>(left), event::kLongestTimerWaitMs) : event::kLongestTimerWaitMs;
        tt->waiting = 1;
        tt->wakeAt = now + waitMs;
      }
      Pal_Thread_doMutexUnlock(&tt->mutex);
      if (!valid || left > 0) break;
      processTimerFunctions(tt->context, block, now);
      // A timer that is always due must not keep the thread from stopping.
      if (Pal_Thread_testShutdown() != 0) return;
    }
  }
}

void wakeThread(Event_TimerThread *tt) {
  const char zero = 0;
  // A full pipe already holds a wake-up, so a write that would block is dropped.
  while (write(tt->writeFd, &zero, 1) < 0 && errno == EINTR) {
  }
}

void freeThreadState(Event_TimerThread *tt) {
  close(tt->readFd);
  close(tt->writeFd);
  Pal_Thread_doMutexDestroy(&tt->mutex);
  Pal_Mem_free(tt);
}

}  // namespace

void Event_changedTimers(Event_TimerBlock *block, int32_t valid, uint32_t nextDue) {
  if (block == nullptr || block->thread == nullptr) return;
  Event_TimerThread *tt = block->thread;
  Pal_Thread_doMutexLock(&tt->mutex);
  block->dueValid = valid;
  block->nextDue = nextDue;
  // A thread that will wake by then anyway, or that is running its timers and reads the due time again
  // before it waits, needs no wake-up.
  bool wake = !(tt->waiting && (!valid || until(nextDue, tt->wakeAt) >= 0)) && Pal_Thread_self() != tt->thread;
  Pal_Thread_doMutexUnlock(&tt->mutex);
  if (wake) wakeThread(tt);
}

void Event_freeTimers(Event_TimerBlock *block) {
  while (Event_Timer *t = block->list) {
    block->list = t->next;
    freeTimer(t);
  }
}

long Event_registerTimerFunction(WenaxContext *ctx, Event_Queue *queue, int32_t intervalMs, int32_t flags,
                                 Event_TimerFn fn, void *arg) {
  return addTimer(ctx, queue, Pal_ms_clock() + static_cast<uint32_t>(intervalMs), intervalMs, flags, fn, arg, false,
                  nullptr);
}

long Event_registerTimerFunctionRetId(WenaxContext *ctx, Event_Queue *queue, int32_t intervalMs, int32_t flags,
                                      Event_TimerFn fn, void *arg, int32_t *id) {
  return addTimer(ctx, queue, Pal_ms_clock() + static_cast<uint32_t>(intervalMs), intervalMs, flags, fn, arg, true, id);
}

long Event_registerTimerFunctionAtTime(WenaxContext *ctx, Event_Queue *queue, uint32_t dueTime, Event_TimerFn fn,
                                       void *arg) {
  return addTimer(ctx, queue, dueTime, 0, 0, fn, arg, false, nullptr);
}

long Event_registerTimerFunctionAtTimeRetId(WenaxContext *ctx, Event_Queue *queue, uint32_t dueTime, Event_TimerFn fn,
                                            void *arg, int32_t *id) {
  return addTimer(ctx, queue, dueTime, 0, 0, fn, arg, false, id);
}

long Event_deregisterTimerFunction(Event_Queue *queue, int32_t intervalMs, int32_t flags, Event_TimerFn fn, void *arg) {
  if (queue == nullptr) return event::kNoSuchTimer;
  Event_TimerBlock *block = blockOf(queue);
  pal::MutexGuard guard(&block->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  Event_Timer *t = findByFunction(block, intervalMs, flags, fn, arg);
  if (t == nullptr) return event::kNoSuchTimer;
  waitUntilComplete(block, t);
  return 0;
}

long Event_deregisterTimerFunctionAtTime(Event_Queue *queue, uint32_t dueTime, Event_TimerFn fn, void *arg) {
  if (queue == nullptr) return event::kNoSuchTimer;
  Event_TimerBlock *block = blockOf(queue);
  pal::MutexGuard guard(&block->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  Event_Timer *t = findAtTime(block, dueTime, fn, arg);
  if (t == nullptr) return event::kNoSuchTimer;
  waitUntilComplete(block, t);
  return 0;
}

long Event_deregisterTimerById(Event_Queue *queue, int32_t *id) {
  if (id == nullptr) return 0;
  int32_t wanted = *id;
  *id = 0;
  if (queue == nullptr || wanted == 0) return 0;
  Event_TimerBlock *block = blockOf(queue);
  pal::MutexGuard guard(&block->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  if (Event_Timer *t = findById(block, wanted)) waitUntilComplete(block, t);
  return 0;
}

long Event_pauseTimer(Event_Queue *queue, int32_t intervalMs, int32_t flags, Event_TimerFn fn, void *arg) {
  if (queue == nullptr) return event::kNoSuchTimer;
  Event_TimerBlock *block = blockOf(queue);
  pal::MutexGuard guard(&block->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  Event_Timer *t = findByFunction(block, intervalMs, flags, fn, arg);
  if (t == nullptr) return event::kNoSuchTimer;
  suspendNode(block, t);
  return 0;
}

long Event_pauseTimerById(Event_Queue *queue, int32_t id) {
  if (queue == nullptr || id == 0) return 0;
  Event_TimerBlock *block = blockOf(queue);
  pal::MutexGuard guard(&block->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  Event_Timer *t = findById(block, id);
  if (t == nullptr) return event::kNoSuchTimer;
  suspendNode(block, t);
  return 0;
}

long Event_resumeTimer(Event_Queue *queue, int32_t intervalMs, int32_t flags, Event_TimerFn fn, void *arg) {
  if (queue == nullptr) return event::kNoSuchTimer;
  Event_TimerBlock *block = blockOf(queue);
  pal::MutexGuard guard(&block->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  Event_Timer *t = findByFunction(block, intervalMs, flags, fn, arg);
  if (t == nullptr) return event::kNoSuchTimer;
  resumeNode(block, t);
  return 0;
}

long Event_resumeTimerById(Event_Queue *queue, int32_t id) {
  if (queue == nullptr || id == 0) return 0;
  Event_TimerBlock *block = blockOf(queue);
  pal::MutexGuard guard(&block->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  Event_Timer *t = findById(block, id);
  if (t == nullptr) return event::kNoSuchTimer;
  resumeNode(block, t);
  return 0;
}

long Event_rescheduleTimerById(Event_Queue *queue, int32_t id, int32_t intervalMs) {
  if (queue == nullptr || id == 0) return 0;
  if (intervalMs < 0) return pal_err::kBadArgument;
  Event_TimerBlock *block = blockOf(queue);
  pal::MutexGuard guard(&block->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  Event_Timer *t = findById(block, id);
  if (t == nullptr) return event::kNoSuchTimer;
  // The entry cannot be freed while this thread counts among its waiters.
  for (;;) {
    if (!repeats(t) && t->state != kIdle) return 0;
    switch (t->state) {
      case kIdle:
        t->interval = intervalMs;
        t->remaining = intervalMs;
        t->due = Pal_ms_clock() + static_cast<uint32_t>(intervalMs);
        announce(block);
        return 0;
      case kRemoved:
        return 0;
      case kRunning:
        // A timer function rescheduling its own timer would wait for itself.
        if (onTimerThread(block)) return pal_err::kBadState;
        t->state = kRescheduleWaiting;
        waitForRun(block, t);
        break;
      default:
        if (onTimerThread(block)) return pal_err::kBadState;
        waitForRun(block, t);
        break;
    }
  }
}

long Event_startTimer(WenaxContext *ctx, Event_Queue *queue) {
  if (queue == nullptr) return pal_err::kBadArgument;
  Event_TimerBlock *block = blockOf(queue);
  pal::MutexGuard guard(&block->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  if (block->thread != nullptr) return 0;
  auto *tt = static_cast<Event_TimerThread *>(Pal_Mem_calloc(1, sizeof(Event_TimerThread)));
  if (tt == nullptr) return pal_err::kNoMemory;
  tt->context = ctx;
  tt->block = block;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    Pal_Mem_free(tt);
    return pal_err::kNoMemory;
  }
  tt->readFd = fds[0];
  tt->writeFd = fds[1];
  long result = Pal_Thread_mutexInit(ctx, &tt->mutex);
  if (result != 0) {
    close(fds[0]);
    close(fds[1]);
    Pal_Mem_free(tt);
    return result;
  }
  result = Pal_Thread_create(ctx, &tt->thread, event::kTimerPriority, timerHandler, tt, kTimerThreadName,
                             event::kTimerStack);
  if (result != 0) {
    freeThreadState(tt);
    return result;
  }
  block->thread = tt;
  // Timers registered before the thread existed could not wake it.
  announce(block);
  return 0;
}

long Event_stopTimer(WenaxContext *, Event_Queue *queue) {
  if (queue == nullptr) return 0;
  Event_TimerBlock *block = blockOf(queue);
  Pal_Thread_doMutexLock(&block->mutex);
  Event_TimerThread *tt = block->thread;
  bool mine = tt != nullptr && !tt->stopping;
  if (mine) tt->stopping = 1;
  Pal_Thread_doMutexUnlock(&block->mutex);
  if (!mine) return 0;
  // The state stays reachable until the thread has ended: its timer functions may still call in.
  long result = Pal_Thread_shutdown(tt->thread);
  if (result == 0) {
    wakeThread(tt);
    // A timer function stopping its own thread cannot wait for it to end.
    result = Pal_Thread_self() == tt->thread ? pal_err::kThreadJoin : Pal_Thread_join(tt->thread);
  }
  Pal_Thread_doMutexLock(&block->mutex);
  if (result == 0) {
    block->thread = nullptr;
  } else {
    // The thread may still run: its state is kept for another try.
    tt->stopping = 0;
  }
  Pal_Thread_doMutexUnlock(&block->mutex);
  if (result == 0) freeThreadState(tt);
  return result;
}
