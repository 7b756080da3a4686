// The document manager and its update timer: every change to a document arms the timer, whose firing starts
// the document's "Edr_manager" worker job, which applies the queued updates, lays the document out and tells
// the host when layout starts, ends and is complete.
//
// The manager mutex is a leaf lock: it is taken after the tree lock and never held around layout, event
// dispatch or a wait, except for the completion report and the loading progress of pictures, which post
// their events under it (posting only queues them).
#pragma once

#include <cstdint>

#include "edr/edr.h"

struct WenaxContext;
struct Event_Queue;
struct Event_Record;

namespace edr_manager {
// Information codes the manager sends or handles.
constexpr int32_t kInfoDisplayStarted = 5;
constexpr int32_t kInfoDisplayFinished = 6;
constexpr int32_t kInfoDisplayInterrupted = 7;
constexpr int32_t kInfoLayoutStarted = 11;
constexpr int32_t kInfoLayoutEnded = 12;
constexpr int32_t kInfoLayoutIdle = 13;
constexpr int32_t kInfoReflowStarted = 15;
constexpr int32_t kInfoReflowFinished = 16;
constexpr int32_t kInfoLayoutComplete = 17;
constexpr int32_t kInfoLayoutCompleteFailed = 18;
constexpr int32_t kInfoAnimatedContent = 23;
constexpr int32_t kInfoAnimationStarted = 24;
constexpr int32_t kInfoAnimationCompleted = 25;
constexpr int32_t kInfoRefreshLayout = 26;
constexpr int32_t kInfoReflowOn = 27;
constexpr int32_t kInfoReflowOff = 28;
constexpr int32_t kInfoTimerFired = 29;
constexpr int32_t kInfoLayoutFailed = 36;

// Timer modes.
constexpr int32_t kTimerNone = 0;
constexpr int32_t kTimerFollowUp = 1;
constexpr int32_t kTimerNormal = 2;

// Layout states.
constexpr int32_t kStateLoading = 0;
constexpr int32_t kStateActivitiesDone = 1;
constexpr int32_t kStateCompletionReported = 2;

// Reflow states.
constexpr int32_t kReflowNone = 0;
constexpr int32_t kReflowSwitched = 1;
constexpr int32_t kReflowRunning = 2;

// Delays in milliseconds.
constexpr uint32_t kInitialDelay = 1000;
constexpr uint32_t kFollowUpDelay = 200;
constexpr uint32_t kLoadingDelay = 10000;
constexpr uint32_t kMinimumDelay = 1000;
constexpr uint32_t kMaximumDelay = 60000;
constexpr uint32_t kDelayFactor = 6;
// Delay once loads have finished or completion was reported.
constexpr uint32_t kSettledDelay = 1;

// Out-of-memory layout results are run again this many times before the failure is reported.
constexpr int kOutOfMemoryRetries = 3;

// The manager job.
constexpr const char *kJobName = "Edr_manager";
constexpr int kJobPriority = 1;
constexpr int32_t kJobStack = 40960;

// The layout engine's answer when it laid the document out incrementally.
constexpr long kMutationDone = 4;
}  // namespace edr_manager

// The clock and the update timer that the manager uses: the engine's own (Pal_ms_clock and the timers of the
// main event queue) unless another table is installed. A replacement is installed while no document exists.
typedef void (*Edr_DocManager_TimerFn)(WenaxContext *ctx, void *argument);
struct Edr_DocManager_TimerOps {
  // Milliseconds of a monotonic clock that wraps at 32 bits; only differences are used.
  uint32_t (*clock)(void);
  // A one-shot timer that calls fn(ctx, argument) after the delay; its id goes to *id.
  long (*registerTimer)(WenaxContext *ctx, Event_Queue *queue, int32_t delayMs, Edr_DocManager_TimerFn fn,
                        void *argument, int32_t *id);
  // Removes the timer (waiting while its function runs) and sets *id to 0; an unknown id is harmless.
  long (*deregisterTimer)(Event_Queue *queue, int32_t *id);
  long (*pauseTimer)(Event_Queue *queue, int32_t id);
  long (*resumeTimer)(Event_Queue *queue, int32_t id);
};
// NULL puts the engine's own back.
void Edr_DocManager_installTimerOps(const Edr_DocManager_TimerOps *ops);

typedef void (*Edr_DocManager_NotifyFn)(Edr *document, int32_t width, int32_t height);

// Life of a document's manager, called by document creation and teardown.
long Edr_initialiseDocManager(WenaxContext *ctx, Edr *document);
void Edr_shutdownDocManager(Edr *document);
void Edr_finaliseDocManager(Edr *document);

// A change of the model: arms the update timer unless it is already armed in normal mode. 0, or the timer
// layer's error; a change whose timer cannot be armed stays pending and the manager starts at once.
long Edr_notifyDocManager(Edr *document);
// Runs a due layout now instead of waiting for the timer.
void Edr_doPendingLayout(Edr *document);
long Edr_pauseLayoutTimer(Edr *document);
long Edr_resumeLayoutTimer(Edr *document);

// Atomic updates: layout waits until the outermost bracket closes.
long Edr_beginAtomicUpdate(Edr *document);
long Edr_endAtomicUpdate(Edr *document);

// Activities: the document's own load and the loads of nested documents.
void Edr_DocManager_activityStarted(Edr *document);
void Edr_DocManager_activityCompleted(Edr *document);
void Edr_DocManager_activityFinalise(Edr *document);
void Edr_DocManager_loadingFailed(Edr *document);
void Edr_DocManager_resetState(Edr *document);
// Whether the load failed or the manager shut down (information 18 instead of 17).
int Edr_DocManager_loadFailed(Edr *document);
// The activities still pending: the document's own load, nested documents and pictures loading.
int32_t Edr_DocManager_getActivityCount(Edr *document);

void Edr_DocManager_animationStarted(Edr *document);
void Edr_DocManager_animationCompleted(Edr *document);

// A change of the caller's own state together with the activity and animation counts it moves: decide runs
// under the manager mutex, changes the state and fills the step, and the counts move in the same hold, so
// that no other thread sees the state without its counts (a load finishing on a decoding thread while
// another thread starts it, say). What the counts then call for (the completion report, a run, the
// animation events) follows with the mutex released, as the operations above do it. decide must not take
// the tree, visual-data or manager locks.
struct Edr_DocManager_CountStep {
  int32_t activitiesStarted;
  int32_t activitiesCompleted;
  int32_t animationsStarted;
  int32_t animationsCompleted;
};
typedef void (*Edr_DocManager_DecideFn)(void *data, Edr_DocManager_CountStep *step);
void Edr_DocManager_stepCounts(Edr *document, Edr_DocManager_DecideFn decide, void *data);
void Edr_DocManager_setNotifyHandler(Edr *document, Edr_DocManager_NotifyFn handler, int32_t width, int32_t height);
uint32_t Edr_DocManager_getAnimatedContent(Edr *document);
// The marquee and blink timer of the document: its registered timer id (0 none), its tick count and its
// suspended flag, with the animated-content bits beside them. fn runs under the manager mutex and may change
// the first three; it must take no lock.
struct Edr_DocManager_AnimationTimer {
  int32_t timerId;
  int32_t tickCount;
  int32_t suspended;
  uint32_t animatedContent;
};
typedef void (*Edr_DocManager_AnimationTimerFn)(void *data, Edr_DocManager_AnimationTimer *timer);
void Edr_DocManager_withAnimationTimer(Edr *document, Edr_DocManager_AnimationTimerFn fn, void *data);
long Edr_DocManager_setAnimatedContent(Edr *document, uint32_t bits);

// Lays out now from the given laid-out page and waits for the run; the wait's error or the run's.
long Edr_DocManager_layoutOnDemand(Edr *document, int32_t page);
// While suspended, the manager thread stops after each layout step.
void Edr_DocManager_suspend(Edr *document);
void Edr_DocManager_resume(Edr *document);

// Applies the update queue on the calling thread.
long Edr_applyPendingUpdates(Edr *document);
// 0 when the caller must redraw the selection highlight now; 1 when that is deferred.
int Edr_DocManager_tryScheduleUpdateSelectionHighlight(Edr *document);
// 1 when a change arrived during an atomic update, a run is pending or a run is in progress.
int Edr_DocManager_hasPendingChanges(Edr *document);
void Edr_DocManager_setMutationPage(Edr *document, int32_t page);

// The manager job's function: applies the update queue and runs layout until nothing is due.
void Edr_manager(void *document);
// The timer function (sends information 29) and the handler of information events on the main queue.
void Edr_updateTimer(WenaxContext *ctx, void *document);
void Edr_processEvent(WenaxContext *ctx, Event_Record *event, void *document, int32_t *remove);
