// The document manager: the update timer, the "Edr_manager" job that applies queued updates and runs
// layout, the delay policy, activities, atomic updates, suspension and layout on demand.
#include "edr/docmanager.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "document_internal.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/events.h"
#include "edr/sections.h"
#include "edr/updateq.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/time.h"
#include "pal/worker.h"
#include "services_internal.h"

namespace {

using namespace edr_manager;

constexpr long kBadArgument = 16;
constexpr long kNoMemory = 1;
constexpr long kStopped = 51;

// The engine's clock and the main queue's timers.
uint32_t engineClock() { return Pal_ms_clock(); }
// A timer registered with an id is handed its timer record in place of the argument, while the manager's timer
// function takes the document: the record is unwrapped here. The manager registers only that function.
void engineTimerFired(WenaxContext *ctx, void *record) {
  Edr_updateTimer(ctx, static_cast<Event_TimerRecord *>(record)->argument);
}
long engineRegister(WenaxContext *ctx, Event_Queue *queue, int32_t delayMs, Edr_DocManager_TimerFn fn, void *arg,
                    int32_t *id) {
  if (fn != Edr_updateTimer) return kBadArgument;
  return Event_registerTimerFunctionRetId(ctx, queue, delayMs, 0, engineTimerFired, arg, id);
}
long engineDeregister(Event_Queue *queue, int32_t *id) { return Event_deregisterTimerById(queue, id); }
long enginePause(Event_Queue *queue, int32_t id) { return Event_pauseTimerById(queue, id); }
long engineResume(Event_Queue *queue, int32_t id) { return Event_resumeTimerById(queue, id); }

constexpr Edr_DocManager_TimerOps kEngineTimers = {engineClock, engineRegister, engineDeregister, enginePause,
                                                   engineResume};
std::atomic<const Edr_DocManager_TimerOps *> timerOps{&kEngineTimers};

const Edr_DocManager_TimerOps *timers() { return timerOps.load(std::memory_order_acquire); }
uint32_t now() { return timers()->clock(); }

// Each thread's identity for "the thread applying queued updates"; threads the engine did not make have one
// too, which a Pal_Thread pointer would not give.
thread_local char threadToken;
const void *thisThread() { return &threadToken; }

// The manager mutex for a scope, which may be let go and taken again.
class Lock : public pal::MutexHold {
 public:
  explicit Lock(Edr *doc) : pal::MutexHold(&doc->manager.mutex) {}
};

Event_Queue *mainQueue(Edr *doc) { return doc->context != nullptr ? doc->context->eventQueue : nullptr; }

void sendInfo(Edr *doc, int32_t code) { Edr_Event_dispatchInfo(doc, code, 0); }

bool beingDestroyed(Edr *doc) {
  DocMutex lock(doc);
  return doc->beingDestroyed != 0;
}

bool laidOut(Edr *doc) {
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  const Edr_LayoutServices *l = EDR_SERVICE(layout);
  // Without a layout results store, or without a layout engine to fill it, there are no pages to wait for.
  if (v == nullptr || v->isLaidOut == nullptr || l == nullptr || l->walkEdr == nullptr) return true;
  return v->isLaidOut(doc) != 0;
}

// Under the manager mutex.
void signalOnDemandLocked(Edr_DocManager &m) {
  if (m.initialised) Pal_Thread_semaphoreSignal(&m.onDemand);
}

// Under the manager mutex; sends its event under it, the one dispatch made there.
void reportCompletionLocked(Edr *doc) {
  Edr_DocManager &m = doc->manager;
  if (m.layoutState != kStateActivitiesDone || m.pending || m.layoutRunning || m.displayRunning) return;
  sendInfo(doc, m.loadFailed ? kInfoLayoutCompleteFailed : kInfoLayoutComplete);
  m.layoutState = kStateCompletionReported;
  m.delay = kSettledDelay;
}

// Six times the last run, within the bounds; the difference is unsigned so that the clock may wrap.
uint32_t delayFor(uint32_t start, uint32_t end) {
  uint64_t d = static_cast<uint64_t>(end - start) * kDelayFactor;
  if (d < kMinimumDelay) return kMinimumDelay;
  if (d > kMaximumDelay) return kMaximumDelay;
  return static_cast<uint32_t>(d);
}

// Under the manager mutex: the delay after a run or after the display finished.
void updateDelayLocked(Edr_DocManager &m) {
  if (m.layoutState != kStateLoading) {
    m.delay = kSettledDelay;
  } else if (!m.displayRunning && !m.layoutRunning) {
    m.delay = delayFor(m.layoutStartTime, now());
  }
}

void deregisterTimerLocked(Edr *doc) {
  Edr_DocManager &m = doc->manager;
  if (m.timerId == 0) return;
  int32_t id = static_cast<int32_t>(m.timerId);
  timers()->deregisterTimer(mainQueue(doc), &id);
  m.timerId = 0;
}

// Under the manager mutex: re-arms the update timer in the mode. The change stays pending whatever happens;
// a registration error is returned, and the caller then starts the manager at once so that the change is
// not lost. Without a main queue there is neither a timer nor a host to tell, and runs come only through
// Edr_doPendingLayout.
long armLocked(Edr *doc, uint32_t delay, int32_t mode) {
  Edr_DocManager &m = doc->manager;
  deregisterTimerLocked(doc);
  m.pending = 1;
  m.timerMode = mode;
  Event_Queue *queue = mainQueue(doc);
  if (queue == nullptr) return 0;
  int32_t id = 0;
  long err = timers()->registerTimer(doc->context, queue, static_cast<int32_t>(delay), Edr_updateTimer, doc, &id);
  if (err != 0) return err;
  m.timerId = static_cast<uint32_t>(id);
  if (m.timerPauseCount > 0) timers()->pauseTimer(queue, id);
  return 0;
}

// Under the manager mutex.
long createJobLocked(Edr *doc) {
  Edr_DocManager &m = doc->manager;
  Worker_Job *job = nullptr;
  long err = Worker_createInternal(doc->context, &job, kJobPriority, Edr_manager, doc, nullptr, kJobStack, kJobName);
  if (err != 0) {
    signalOnDemandLocked(m);
    return err;
  }
  m.job = job;
  return 0;
}

// Starts the manager job; mayWait lets it wait while an atomic update holds the manager, which a caller that
// holds the tree lock must not do (the running job may need that lock to finish).
long startDocMan(Edr *doc, bool mayWait) {
  Edr_DocManager &m = doc->manager;
  bool destroyed = beingDestroyed(doc);
  if (destroyed || (!Edr_requiresDisplayList(doc) && !Edr_hasUnattachedObjects(doc))) {
    Lock lock(doc);
    m.pending = 0;
    m.timerMode = kTimerNone;
    m.runRequested = 0;
    if (destroyed) {
      m.loadFailed = 1;
      reportCompletionLocked(doc);
    }
    signalOnDemandLocked(m);
    return 0;
  }
  Lock lock(doc);
  bool waited = false;
  while (m.heldByAtomicUpdate) {
    if (!mayWait || !m.initialised) {
      // The job that holds the manager runs once more when it is let go.
      m.runRequested = 1;
      return 0;
    }
    lock.unlock();
    long err = Pal_Thread_semaphoreWaitInterruptible(&m.idle);
    if (err != 0) return err;
    lock.lock();
    waited = true;
  }
  // Other threads may be waiting for the same end of the hold.
  if (waited) Pal_Thread_semaphoreSignal(&m.idle);
  if (m.shuttingDown) return 0;
  if (m.job == nullptr) return createJobLocked(doc);
  // The job may be past its last look at what is pending (a timer fired while it ends): it takes another
  // turn instead, or the change would wait for a run that nobody starts.
  m.runRequested = 1;
  return 0;
}

// The section of an object, counting every child of the root; -1 when it lies in none.
int32_t sectionNumberOf(Edr *doc, Edr_Object *object) {
  int32_t section = -1;
  if (Edr_Obj_getSectionNumber(doc, object, &section) != 0) return -1;
  return section;
}

Edr_LayoutLocation findLocation(Edr *doc, Edr_Object *focus, int keepVisible, int32_t mutationPage) {
  Edr_LayoutLocation loc = {-1, -1};
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  if (mutationPage != -1) {
    int32_t section = -1;
    int32_t page = -1;
    if (v != nullptr && v->getSectionAndPage != nullptr && v->getSectionAndPage(&section, &page, doc, mutationPage) == 0)
      loc = {section, page};
    return loc;
  }
  if (focus == nullptr) return loc;
  int32_t section = sectionNumberOf(doc, focus);
  int32_t page = -1;
  if (section >= 0 && v != nullptr && v->pageOfObject != nullptr) {
    Edr_readLockDocument(doc);
    Edr_readLockVisualData(doc);
    if (v->pageOfObject(doc, section, focus, &page) != 0) page = -1;
    Edr_readUnlockVisualData(doc);
    Edr_readUnlockDocument(doc);
  }
  if (keepVisible && section >= 0 && page >= 0) {
    const Edr_SelectionServices *s = EDR_SERVICE(selection);
    int decorated = 0;
    if (s == nullptr || s->hasDecoration == nullptr || s->hasDecoration(doc, section, page, &decorated) != 0)
      return loc;
    if (!decorated) page++;
  }
  loc = {section, page};
  return loc;
}

void waitWhileSuspended(Edr *doc) {
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  if (!m.initialised) return;
  lock.unlock();
  // Drain a signal left from an earlier resume.
  Pal_Thread_semaphoreSignal(&m.suspension);
  Pal_Thread_semaphoreWait(&m.suspension);
  lock.lock();
  while (m.suspendCount > 0) {
    m.waitingWhileSuspended = 1;
    lock.unlock();
    long err = Pal_Thread_semaphoreWaitInterruptible(&m.suspension);
    lock.lock();
    if (err != 0) break;
  }
  m.waitingWhileSuspended = 0;
}

// What the preparation of a full run took out of the document, given back or destroyed after it.
struct Prepared {
  Edr_Object *purge = nullptr;
  Edr_RemovableString *strings = nullptr;

  void restore(Edr *doc) {
    if (purge != nullptr) Edr_restorePurgeableObjects(doc, purge);
    purge = nullptr;
    if (strings != nullptr) Edr_restoreRemovableStrings(doc, strings);
    strings = nullptr;
  }
  void destroy(Edr *doc) {
    if (purge != nullptr) Edr_destroyObjectList(doc, purge);
    purge = nullptr;
    Edr_destroyRemovableStrings(&strings);
  }
};

long prepareFullRun(Edr *doc, Prepared *p) {
  long err = Edr_getPurgeableObjects(doc, &p->purge);
  int32_t type = Edr_Internal_docType(doc);
  if (err == 0 && (type == edr_doctype::kExcel || type == edr_doctype::kSsml))
    err = Edr_getRemovableStrings(doc, &p->strings);
  if (err == 0) err = Edr_detectChangedSections(doc);
  return err;
}

long runLayout(Edr *doc) {
  const Edr_LayoutServices *l = EDR_SERVICE(layout);
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  long err = 0;
  Edr_readLockDocument(doc);
  if (Edr_requiresDisplayList(doc)) {
    if (l != nullptr && l->walkEdr != nullptr) err = l->walkEdr(doc, nullptr);
  } else if (v != nullptr && v->isLaidOut != nullptr && v->isLaidOut(doc)) {
    if (v->pruneSections != nullptr) err = v->pruneSections(doc, 0);
  }
  Edr_readUnlockDocument(doc);
  return err;
}

long runIncremental(Edr *doc, const Edr_LayoutLocation &loc) {
  const Edr_LayoutServices *l = EDR_SERVICE(layout);
  if (l == nullptr || l->mutationApply == nullptr) return 1;
  Edr_readLockDocument(doc);
  long result = l->mutationApply(doc, &loc);
  Edr_readUnlockDocument(doc);
  return result;
}

void afterSuccessfulRun(Edr *doc) {
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  if (v == nullptr) return;
  if (v->focusReapply != nullptr) v->focusReapply(doc);
  if (v->searchInProgress != nullptr && v->searchInProgress(doc) && v->searchRestoreHighlight != nullptr)
    v->searchRestoreHighlight(doc);
}

void callNotifyHandler(Edr *doc) {
  Edr_DocManager &m = doc->manager;
  Edr_DocManager_NotifyFn handler;
  int32_t width;
  int32_t height;
  {
    Lock lock(doc);
    handler = m.notifyHandler;
    width = m.notifyWidth;
    height = m.notifyHeight;
  }
  if (handler == nullptr) return;
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  int32_t box[4] = {0, 0, 0, 0};
  if (v != nullptr && v->getPageBox != nullptr && v->getPageBox(doc, 0, 0, box) == 0 && box[2] - box[0] == width &&
      box[3] - box[1] == height)
    return;
  Edr_readLockDocument(doc);
  handler(doc, width, height);
  Edr_readUnlockDocument(doc);
  Lock lock(doc);
  m.notifyHandler = nullptr;
}

// The reaction to a change of reflow or a search's request: a normal run now.
void refreshLayout(Edr *doc, bool reflowSwitch) {
  Edr_DocManager &m = doc->manager;
  {
    Lock lock(doc);
    if (m.shuttingDown) return;
    m.pending = 1;
    m.timerMode = kTimerNormal;
    // No timer is armed for this change: a job that is running now must take it before it ends, or the
    // change would wait for a run that nobody starts (and the load for a completion that never comes).
    m.runRequested = 1;
    if (reflowSwitch && m.reflowState == kReflowNone) m.reflowState = kReflowSwitched;
  }
  startDocMan(doc, true);
}

void dispmanFinished(Edr *doc) {
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  if (m.displayRunning) {
    m.displayRunning = 0;
    updateDelayLocked(m);
  }
  reportCompletionLocked(doc);
}

}  // namespace

void Edr_DocManager_installTimerOps(const Edr_DocManager_TimerOps *ops) {
  timerOps.store(ops != nullptr ? ops : &kEngineTimers, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------------------
// Life.

long Edr_initialiseDocManager(WenaxContext *ctx, Edr *doc) {
  if (ctx == nullptr || doc == nullptr) return kBadArgument;
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  // The mutex is made with the record and the activity count already counts the document's own load.
  int32_t activities = m.activityCount;
  constexpr size_t kFirst = offsetof(Edr_DocManager, job);
  std::memset(reinterpret_cast<char *>(&m) + kFirst, 0, sizeof(Edr_DocManager) - kFirst);
  m.activityCount = activities;
  m.delay = kInitialDelay;
  m.mutationPage = -1;
  m.updatingThread = nullptr;
  long err = Pal_Thread_semaphoreInit(ctx, &m.idle, 0, 1);
  if (err != 0) return err;
  err = Pal_Thread_semaphoreInit(ctx, &m.onDemand, 0, 1);
  if (err != 0) {
    Pal_Thread_semaphoreDestroy(&m.idle);
    return err;
  }
  err = Pal_Thread_semaphoreInit(ctx, &m.suspension, 0, 1);
  if (err == 0 && ctx->eventQueue != nullptr)
    err = Event_registerHandler(ctx, ctx->eventQueue, Event_Type_Information, Edr_processEvent, doc);
  if (err != 0) {
    Pal_Thread_semaphoreDestroy(&m.onDemand);
    Pal_Thread_semaphoreDestroy(&m.idle);
    return err;
  }
  m.initialised = 1;
  return 0;
}

void Edr_shutdownDocManager(Edr *doc) {
  if (doc == nullptr) return;
  Edr_DocManager &m = doc->manager;
  {
    Lock lock(doc);
    if (m.shuttingDown) return;
    m.shuttingDown = 1;
    // A document torn down before its layout completed reports that as a failed load.
    m.loadFailed = 1;
    deregisterTimerLocked(doc);
    // The job is asked to stop first: the event handler below may be waiting for it to end.
    if (m.job != nullptr) Worker_shutdown(m.job);
  }
  Event_Queue *queue = mainQueue(doc);
  if (queue != nullptr) Event_deregisterHandler(queue, Event_Type_Information, Edr_processEvent, doc);
  const Edr_LayoutServices *l = EDR_SERVICE(layout);
  if (l != nullptr && l->animationStop != nullptr) l->animationStop(doc);
}

void Edr_finaliseDocManager(Edr *doc) {
  if (doc == nullptr) return;
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  if (m.finalised) return;
  bool hadShutdown = m.shuttingDown != 0;
  m.shuttingDown = 1;
  m.finalised = 1;
  if (!hadShutdown) {
    m.loadFailed = 1;
    if (m.job != nullptr) Worker_shutdown(m.job);
    lock.unlock();
    Event_Queue *queue = mainQueue(doc);
    if (queue != nullptr) Event_deregisterHandler(queue, Event_Type_Information, Edr_processEvent, doc);
    const Edr_LayoutServices *l = EDR_SERVICE(layout);
    if (l != nullptr && l->animationStop != nullptr) l->animationStop(doc);
    lock.lock();
  }
  deregisterTimerLocked(doc);
  // Taking the handle keeps the job from detaching itself: it is joined here instead.
  Worker_Job *job = m.job;
  m.job = nullptr;
  if (job != nullptr) Worker_shutdown(job);
  lock.unlock();
  if (job != nullptr && Worker_join(job) != 0) Worker_detach(job);
  lock.lock();
  m.pending = 0;
  m.timerMode = kTimerNone;
  m.runRequested = 0;
  m.layoutRunning = 0;
  m.displayRunning = 0;
  Edr_Object *focus = m.focusHandle;
  Edr_Object *selection = m.atomicSelectionHandle;
  m.focusHandle = nullptr;
  m.atomicSelectionHandle = nullptr;
  if (m.initialised) {
    Pal_Thread_semaphoreDestroy(&m.idle);
    Pal_Thread_semaphoreDestroy(&m.onDemand);
    Pal_Thread_semaphoreDestroy(&m.suspension);
    m.initialised = 0;
  }
  m.layoutError = 0;
  lock.unlock();
  Edr_Obj_releaseHandle(doc, focus);
  Edr_Obj_releaseHandle(doc, selection);
}

// ---------------------------------------------------------------------------------------------------------
// Changes and runs.

long Edr_notifyDocManager(Edr *doc) {
  if (doc == nullptr) return 0;
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  if (!m.initialised || m.shuttingDown) return 0;
  if (m.updatingThread != nullptr && m.updatingThread == thisThread()) return 0;
  m.interrupted = 0;
  if (m.atomicDepth > 0) {
    m.changedDuringAtomicUpdate = 1;
    return 0;
  }
  // An armed normal timer keeps its deadline, so that a burst of changes makes one run.
  if (m.pending && m.timerMode == kTimerNormal) return 0;
  long err = armLocked(doc, m.delay, kTimerNormal);
  lock.unlock();
  // The caller may hold the tree lock, so the start does not wait.
  if (err != 0) startDocMan(doc, false);
  return err;
}

void Edr_doPendingLayout(Edr *doc) {
  if (doc == nullptr) return;
  Edr_DocManager &m = doc->manager;
  {
    Lock lock(doc);
    if (!m.initialised) return;
    if (!m.pending || m.runRequested) {
      signalOnDemandLocked(m);
      return;
    }
    deregisterTimerLocked(doc);
    m.runRequested = 1;
  }
  startDocMan(doc, true);
}

long Edr_pauseLayoutTimer(Edr *doc) {
  if (doc == nullptr) return 0;
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  if (m.timerPauseCount++ == 0 && m.pending && m.timerId != 0)
    timers()->pauseTimer(mainQueue(doc), static_cast<int32_t>(m.timerId));
  return 0;
}

long Edr_resumeLayoutTimer(Edr *doc) {
  if (doc == nullptr) return 0;
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  if (m.timerPauseCount > 0 && --m.timerPauseCount == 0 && m.pending && m.timerId != 0)
    timers()->resumeTimer(mainQueue(doc), static_cast<int32_t>(m.timerId));
  return 0;
}

void Edr_updateTimer(WenaxContext *, void *document) {
  sendInfo(static_cast<Edr *>(document), kInfoTimerFired);
}

void Edr_processEvent(WenaxContext *, Event_Record *event, void *document, int32_t *) {
  Edr *doc = static_cast<Edr *>(document);
  if (doc == nullptr || event == nullptr || event->type != Event_Type_Information || event->data == nullptr) return;
  const auto *info = static_cast<const Edr_Event_Information *>(event->data);
  if (info->code == kInfoRefreshLayout) {
    refreshLayout(doc, false);
    return;
  }
  if (!Edr_WeakRef_compareEdr(info->document, doc)) return;
  Edr_DocManager &m = doc->manager;
  switch (info->code) {
    case kInfoDisplayStarted: {
      Lock lock(doc);
      m.displayRunning = 1;
      break;
    }
    case kInfoDisplayFinished:
      dispmanFinished(doc);
      break;
    case kInfoDisplayInterrupted: {
      Lock lock(doc);
      m.displayRunning = 0;
      break;
    }
    case kInfoLayoutComplete: {
      const Edr_LayoutServices *l = EDR_SERVICE(layout);
      if (l != nullptr && l->animationStart != nullptr) l->animationStart(doc);
      break;
    }
    case kInfoAnimatedContent: {
      Lock lock(doc);
      m.animatedContent |= static_cast<uint32_t>(info->data);
      break;
    }
    case kInfoReflowOn:
    case kInfoReflowOff:
      refreshLayout(doc, true);
      break;
    case kInfoTimerFired:
      startDocMan(doc, true);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------------------
// The manager job.

void Edr_manager(void *document) {
  Edr *doc = static_cast<Edr *>(document);
  Edr_DocManager &m = doc->manager;
  Prepared prepared;
  int retries = 0;
  bool retry = false;
  bool followUp = false;
  bool stoppedByAtomic = false;
  int32_t runMode = kTimerNone;

  for (;;) {
    for (;;) {
      Edr_Object *focus;
      int keepVisible;
      int32_t mutationPage;
      {
        Lock lock(doc);
        focus = m.focusHandle;
        keepVisible = m.keepVisible;
        mutationPage = m.mutationPage;
        m.focusHandle = nullptr;
        m.keepVisible = 0;
        m.mutationPage = -1;
      }
      Edr_LayoutLocation loc = findLocation(doc, focus, keepVisible, mutationPage);
      Edr_Obj_releaseHandle(doc, focus);

      {
        Lock lock(doc);
        m.updatingThread = thisThread();
      }
      Edr_UpdateQ_apply(doc);
      {
        Lock lock(doc);
        m.updatingThread = nullptr;
        if (m.shuttingDown) {
          m.pending = 0;
          m.timerMode = kTimerNone;
          m.runRequested = 0;
          m.loadFailed = 1;
          reportCompletionLocked(doc);
          break;
        }
        if (!m.pending && !retry) {
          m.runRequested = 0;
          break;
        }
        if (!retry) runMode = m.timerMode;
        m.pending = 0;
        m.timerMode = kTimerNone;
        m.runRequested = 0;
        m.layoutRunning = 1;
      }

      if (!retry && loc.section != -1 && loc.page != -1) {
        sendInfo(doc, kInfoLayoutStarted);
        long result = runIncremental(doc, loc);
        waitWhileSuspended(doc);
        sendInfo(doc, kInfoLayoutEnded);
        if ((result & 1) == 0) {
          followUp = true;
          {
            Lock lock(doc);
            m.layoutRunning = 0;
          }
          sendInfo(doc, kInfoLayoutIdle);
          Lock lock(doc);
          if (m.runRequested && !m.shuttingDown) continue;
          break;
        }
      }

      if (runMode == kTimerFollowUp) {
        Lock lock(doc);
        if (m.heldByAtomicUpdate) {
          m.layoutRunning = 0;
          stoppedByAtomic = true;
          break;
        }
        m.abortable = 1;
      }

      long err = prepareFullRun(doc, &prepared);
      bool ready = err == 0;
      if (ready && !retry) {
        bool reflowStarted = false;
        {
          Lock lock(doc);
          if (m.reflowState == kReflowSwitched) {
            m.reflowState = kReflowRunning;
            reflowStarted = true;
          }
        }
        if (reflowStarted) sendInfo(doc, kInfoReflowStarted);
        sendInfo(doc, kInfoLayoutStarted);
      }
      {
        Lock lock(doc);
        m.layoutStartTime = now();
        m.delay = m.activityCount > 0 ? kLoadingDelay : kSettledDelay;
      }
      if (ready) err = runLayout(doc);
      if (err != 0) {
        prepared.restore(doc);
      } else {
        prepared.destroy(doc);
      }

      waitWhileSuspended(doc);
      bool nextRetry = err == kNoMemory && retries < kOutOfMemoryRetries;
      retries = nextRetry ? retries + 1 : 0;
      if (!nextRetry && ready) sendInfo(doc, kInfoLayoutEnded);
      if (err == 0) {
        afterSuccessfulRun(doc);
      } else {
        if (!nextRetry && err != kStopped) sendInfo(doc, kInfoLayoutFailed);
        Lock lock(doc);
        if (m.layoutError == 0) m.layoutError = err;
      }

      bool reflowFinished = false;
      bool idle;
      {
        Lock lock(doc);
        if (!nextRetry && !m.pending && m.reflowState == kReflowRunning) {
          m.reflowState = kReflowNone;
          reflowFinished = true;
        }
        m.layoutRunning = 0;
        idle = !m.pending && !nextRetry;
      }
      if (idle) sendInfo(doc, kInfoLayoutIdle);
      if (reflowFinished) sendInfo(doc, kInfoReflowFinished);

      Lock lock(doc);
      updateDelayLocked(m);
      if (!nextRetry) reportCompletionLocked(doc);
      retry = nextRetry;
      if (!(m.runRequested || retry)) break;
    }

    prepared.destroy(doc);
    bool stopRequested = stoppedByAtomic || Pal_Thread_testShutdown() != 0;
    stoppedByAtomic = false;
    bool again = false;
    {
      Lock lock(doc);
      if (stopRequested) {
        if (m.atomicDepth > 0) {
          m.interrupted = 1;
        } else {
          followUp = true;
          m.interrupted = 0;
        }
      } else {
        m.interrupted = 0;
      }
      if (!m.shuttingDown) {
        int32_t mode = m.timerMode;
        if (mode == kTimerNone && followUp) mode = kTimerFollowUp;
        followUp = false;
        if (mode != kTimerNone && !(m.pending && m.timerMode == kTimerNormal)) {
          // A timer that cannot be armed is replaced by another turn of this job.
          if (armLocked(doc, mode == kTimerFollowUp ? kFollowUpDelay : m.delay, mode) != 0) again = true;
        }
      }
    }
    // A stopped job leaves the rest to whoever stopped it (the end of the atomic update re-arms).
    if (again && !stopRequested) continue;

    callNotifyHandler(doc);

    Lock lock(doc);
    // A run asked for after the last check would otherwise wait for a timer that nobody arms.
    if (m.runRequested && !m.shuttingDown && !stopRequested) continue;
    // Teardown takes the handle to join the job; otherwise the job lets the pool free it when it returns.
    if (m.job != nullptr && m.job == Worker_currentJob()) {
      Worker_detach(m.job);
      m.job = nullptr;
    }
    m.heldByAtomicUpdate = 0;
    m.abortable = 0;
    if (m.initialised) {
      Pal_Thread_semaphoreSignal(&m.idle);
      Pal_Thread_semaphoreSignal(&m.onDemand);
    }
    return;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Activities and animation.

namespace {

// Under the manager mutex.
void activityStartedLocked(Edr_DocManager &m) {
  if (m.activityCount == 0) m.activityStartTime = now();
  m.activityCount++;
}

// Under the manager mutex: one activity ends; true when it was the last, which the caller then settles.
bool activityCompletedLocked(Edr_DocManager &m) {
  if (m.activityCount <= 0) return false;
  if (--m.activityCount > 0) return false;
  if (m.layoutState == kStateLoading) m.layoutState = kStateActivitiesDone;
  m.activityEndTime = now();
  return true;
}

// Under the manager mutex, once no activity is left: a run is asked for, or the completion reported. pages
// was read before the mutex (the page store has locks of its own). The error of arming the timer, after
// which the caller starts the manager.
long settleLocked(Edr *doc, bool pages) {
  Edr_DocManager &m = doc->manager;
  if (m.activityCount != 0) return 0;
  // The loads are over: a change from here on is laid out at once, also one that comes while a run begun
  // during the loads is still going (that run took the loading delay).
  m.delay = kSettledDelay;
  long err = 0;
  if (m.pending) {
    if (!m.shuttingDown) err = armLocked(doc, kSettledDelay, kTimerNormal);
    m.runRequested = 1;
  } else if (m.layoutState == kStateActivitiesDone && !m.layoutRunning && !m.displayRunning &&
             (m.loadFailed || pages)) {
    reportCompletionLocked(doc);
  } else if (m.layoutState == kStateActivitiesDone && !m.layoutRunning && !m.shuttingDown) {
    // A load that changed nothing since the last run (or never woke the manager) has no run coming that
    // would make its pages and report it complete: one is asked for now.
    m.pending = 1;
    err = armLocked(doc, kSettledDelay, kTimerNormal);
    m.runRequested = 1;
  }
  return err;
}

// Under the manager mutex: true for the first animation, or the last one ending.
bool animationStartedLocked(Edr_DocManager &m) { return m.animationCount++ == 0; }
bool animationCompletedLocked(Edr_DocManager &m) { return m.animationCount > 0 && --m.animationCount == 0; }

void sendAnimationInfo(Edr *doc, bool first, bool last) {
  if (first) sendInfo(doc, kInfoAnimationStarted);
  if (last && !beingDestroyed(doc)) sendInfo(doc, kInfoAnimationCompleted);
}

}  // namespace

void Edr_DocManager_activityStarted(Edr *doc) {
  if (doc == nullptr) return;
  Lock lock(doc);
  activityStartedLocked(doc->manager);
}

void Edr_DocManager_activityCompleted(Edr *doc) {
  if (doc == nullptr) return;
  // Read before the mutex: the page store has locks of its own.
  bool pages = laidOut(doc);
  long err = 0;
  {
    Lock lock(doc);
    if (!activityCompletedLocked(doc->manager)) return;
    err = settleLocked(doc, pages);
  }
  if (err != 0) startDocMan(doc, true);
}

void Edr_DocManager_stepCounts(Edr *doc, Edr_DocManager_DecideFn decide, void *data) {
  if (doc == nullptr || decide == nullptr) return;
  Edr_DocManager &m = doc->manager;
  bool last = false, firstAnimation = false, lastAnimation = false;
  {
    Lock lock(doc);
    Edr_DocManager_CountStep step{};
    decide(data, &step);
    for (int32_t i = 0; i < step.activitiesStarted; i++) activityStartedLocked(m);
    for (int32_t i = 0; i < step.activitiesCompleted; i++) last = activityCompletedLocked(m) || last;
    for (int32_t i = 0; i < step.animationsStarted; i++) firstAnimation = animationStartedLocked(m) || firstAnimation;
    for (int32_t i = 0; i < step.animationsCompleted; i++) lastAnimation = animationCompletedLocked(m) || lastAnimation;
  }
  if (last) {
    // The page store is asked with the mutex released; the settling holds it again and sees whether an
    // activity began meanwhile.
    bool pages = laidOut(doc);
    long err;
    {
      Lock lock(doc);
      err = settleLocked(doc, pages);
    }
    if (err != 0) startDocMan(doc, true);
  }
  sendAnimationInfo(doc, firstAnimation, lastAnimation);
}

void Edr_DocManager_activityFinalise(Edr *doc) {
  if (doc == nullptr) return;
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  if (!doc->temporary && m.activityCount > 0 && m.layoutState == kStateLoading) {
    m.activityEndTime = now();
    m.layoutState = kStateActivitiesDone;
  }
  reportCompletionLocked(doc);
}

void Edr_DocManager_loadingFailed(Edr *doc) {
  if (doc == nullptr) return;
  Lock lock(doc);
  doc->manager.loadFailed = 1;
}

int Edr_DocManager_loadFailed(Edr *doc) {
  if (doc == nullptr) return 0;
  Lock lock(doc);
  return doc->manager.loadFailed;
}

int32_t Edr_DocManager_getActivityCount(Edr *doc) {
  if (doc == nullptr) return 0;
  Lock lock(doc);
  return doc->manager.activityCount;
}

void Edr_DocManager_resetState(Edr *doc) {
  if (doc == nullptr) return;
  Lock lock(doc);
  doc->manager.layoutState = kStateLoading;
}

void Edr_DocManager_animationStarted(Edr *doc) {
  if (doc == nullptr) return;
  bool first;
  {
    Lock lock(doc);
    first = animationStartedLocked(doc->manager);
  }
  sendAnimationInfo(doc, first, false);
}

void Edr_DocManager_animationCompleted(Edr *doc) {
  if (doc == nullptr) return;
  bool last;
  {
    Lock lock(doc);
    last = animationCompletedLocked(doc->manager);
  }
  sendAnimationInfo(doc, false, last);
}

void Edr_DocManager_setNotifyHandler(Edr *doc, Edr_DocManager_NotifyFn handler, int32_t width, int32_t height) {
  if (doc == nullptr) return;
  Lock lock(doc);
  doc->manager.notifyHandler = handler;
  doc->manager.notifyWidth = width;
  doc->manager.notifyHeight = height;
}

uint32_t Edr_DocManager_getAnimatedContent(Edr *doc) {
  if (doc == nullptr) return 0;
  Lock lock(doc);
  return doc->manager.animatedContent;
}

void Edr_DocManager_withAnimationTimer(Edr *doc, Edr_DocManager_AnimationTimerFn fn, void *data) {
  if (doc == nullptr || fn == nullptr) return;
  Lock lock(doc);
  Edr_DocManager &m = doc->manager;
  Edr_DocManager_AnimationTimer t{m.animationTimerState[0], m.animationTimerState[1], m.animationSuspended,
                                  m.animatedContent};
  fn(data, &t);
  m.animationTimerState[0] = t.timerId;
  m.animationTimerState[1] = t.tickCount;
  m.animationSuspended = t.suspended;
}

long Edr_DocManager_setAnimatedContent(Edr *doc, uint32_t bits) {
  if (doc == nullptr) return 0;
  Lock lock(doc);
  doc->manager.animatedContent |= bits;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Atomic updates.

long Edr_beginAtomicUpdate(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  Edr_DocManager &m = doc->manager;
  bool capture;
  {
    Lock lock(doc);
    if (m.atomicDepth++ == 0 && m.job != nullptr) {
      m.heldByAtomicUpdate = 1;
      if (m.abortable) Worker_shutdown(m.job);
    }
    Cde_State *cde = doc->context != nullptr ? doc->context->loader : nullptr;
    capture = m.atomicSelectionHandle == nullptr && cde != nullptr && cde->incrementalLayout != 0;
  }
  // The caller may hold the tree lock; the class word is set once by the importer.
  if (!capture || !Edr_Internal_Class_test(doc, edr_class::kEditableText)) return 0;
  const Edr_SelectionServices *s = EDR_SERVICE(selection);
  Edr_Object *first = nullptr;
  if (s == nullptr || s->firstHandle == nullptr || s->firstHandle(doc, &first) != 0 || first == nullptr) return 0;
  {
    Lock lock(doc);
    if (m.atomicSelectionHandle == nullptr) {
      m.atomicSelectionHandle = first;
      first = nullptr;
    }
  }
  Edr_Obj_releaseHandle(doc, first);
  return 0;
}

long Edr_endAtomicUpdate(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  Edr_DocManager &m = doc->manager;
  Edr_Object *release = nullptr;
  bool highlight = false;
  long err = 0;
  {
    Lock lock(doc);
    if (m.atomicDepth > 0) m.atomicDepth--;
    if (m.atomicDepth > 0) return 0;
    Edr_Object *captured = m.atomicSelectionHandle;
    m.atomicSelectionHandle = nullptr;
    if (m.changedDuringAtomicUpdate) {
      if (m.focusHandle == nullptr && captured != nullptr) {
        m.focusHandle = captured;
        m.keepVisible = 1;
        captured = nullptr;
      }
      if (!m.shuttingDown && !(m.pending && m.timerMode == kTimerNormal))
        err = armLocked(doc, m.delay, kTimerNormal);
    } else if (m.interrupted && (!m.pending || m.timerMode == kTimerNone) && !m.shuttingDown) {
      err = armLocked(doc, kFollowUpDelay, kTimerFollowUp);
    }
    m.changedDuringAtomicUpdate = 0;
    m.interrupted = 0;
    release = captured;
    highlight = m.highlightPending != 0;
    m.highlightPending = 0;
  }
  if (err != 0) startDocMan(doc, true);
  Edr_Obj_releaseHandle(doc, release);
  if (highlight) {
    const Edr_SelectionServices *s = EDR_SERVICE(selection);
    if (s != nullptr && s->updateHighlight != nullptr) s->updateHighlight(doc);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Layout on demand, suspension and queries.

long Edr_DocManager_layoutOnDemand(Edr *doc, int32_t page) {
  if (doc == nullptr) return kBadArgument;
  Edr_DocManager &m = doc->manager;
  {
    Lock lock(doc);
    if (!m.initialised) return 0;
    m.layoutError = 0;
    m.mutationPage = page;
  }
  Pal_Thread_semaphoreSignal(&m.onDemand);
  Pal_Thread_semaphoreWait(&m.onDemand);
  Edr_doPendingLayout(doc);
  long err = Pal_Thread_semaphoreWaitInterruptible(&m.onDemand);
  if (err != 0) return err;
  Lock lock(doc);
  err = static_cast<long>(m.layoutError);
  m.layoutError = 0;
  return err;
}

void Edr_DocManager_suspend(Edr *doc) {
  if (doc == nullptr) return;
  Lock lock(doc);
  if (doc->manager.initialised) doc->manager.suspendCount++;
}

void Edr_DocManager_resume(Edr *doc) {
  if (doc == nullptr) return;
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  if (m.suspendCount <= 0) return;
  if (--m.suspendCount == 0 && m.waitingWhileSuspended && m.initialised) Pal_Thread_semaphoreSignal(&m.suspension);
}

long Edr_applyPendingUpdates(Edr *doc) { return Edr_UpdateQ_apply(doc); }

int Edr_DocManager_tryScheduleUpdateSelectionHighlight(Edr *doc) {
  if (doc == nullptr) return 0;
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  if (m.updatingThread == thisThread() || m.atomicDepth > 0) {
    m.highlightPending = 1;
    return 1;
  }
  return 0;
}

int Edr_DocManager_hasPendingChanges(Edr *doc) {
  if (doc == nullptr) return 0;
  Edr_DocManager &m = doc->manager;
  Lock lock(doc);
  return m.changedDuringAtomicUpdate || m.pending || m.layoutRunning ? 1 : 0;
}

void Edr_DocManager_setMutationPage(Edr *doc, int32_t page) {
  if (doc == nullptr) return;
  Lock lock(doc);
  doc->manager.mutationPage = page;
}
