// Playback control: the media clock, its state changes and the stream alarms on the "Timer" thread.
#include "pal/plugincontrol.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/time.h"

namespace {

using namespace plugin_control;

// Clock values wrap at 32 bits, so media and clock times are added and subtracted modulo 2^32.
int32_t wrapAdd(int32_t a, int32_t b) {
  // Unsigned addition wraps by definition, where signed overflow would be undefined.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
  // The sign of the result orders two times less than 2^31 apart, even across the wrap:
  // -2147483646 minus 2147483646 gives 4, so the first is 4 later.
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t clockNow() { return static_cast<int32_t>(Pal_ms_clock()); }

Event_Queue *queueOf(const PluginControl *c) { return c->context != nullptr ? c->context->eventQueue : nullptr; }

// Null for a missing controller or a stream number out of range, which the callers report as a bad
// argument before they touch the mutex.
PluginControl_Stream *streamOf(PluginControl *c, int stream) {
  if (c == nullptr || stream < 0 || stream >= kStreams) return nullptr;
  return &c->streams[stream];
}

void alarmWrapper(WenaxContext *ctx, void *arg);

// The caller must have released the mutex, and no handler may still be due to come back to the
// controller.
void freeController(PluginControl *c) {
  Pal_Thread_doMutexDestroy(&c->mutex);
  Pal_Mem_free(c);
}

// Under the mutex: registers the timer of an armed alarm at origin + its media time. An alarm whose timer
// cannot be registered would never fire yet block every later setAlarm, so it is dropped.
long registerAlarm(PluginControl_Stream *s) {
  PluginControl *c = s->controller;
  // With an origin of 5000 and an alarm at media time 1200, the timer is set for clock time 6200.
  s->alarmClock = wrapAdd(c->origin, s->alarmMediaTime);
  long err = Event_registerTimerFunctionAtTimeRetId(c->context, queueOf(c), static_cast<uint32_t>(s->alarmClock),
                                                    alarmWrapper, s, &s->timerId);
  if (err != 0) {
    s->alarmState = kNoAlarm;
    s->timerId = 0;
  }
  return err;
}

// Runs the handlers while the caller holds the mutex, so they see the new state before another
// thread can change it.
void tellStateChange(PluginControl *c, const PluginControl_StateChange &change) {
  for (PluginControl_Stream &s : c->streams)
    if (s.stateChangeHandler != nullptr) s.stateChangeHandler(c, s.stateChangeUserData, &change);
}

void alarmWrapper(WenaxContext *ctx, void *arg) {
  auto *s = static_cast<PluginControl_Stream *>(arg);
  PluginControl *c = s->controller;
  if (Pal_Thread_doMutexLock(&c->mutex) != 0) return;
  // A timer left over from an alarm cleared and set anew may fire before the new alarm is due.
  if (c->state != kPlaying || s->alarmState != kArmed || wrapSub(clockNow(), s->alarmClock) < 0) {
    Pal_Thread_doMutexUnlock(&c->mutex);
    return;
  }
  // Marks the alarm as running, so that setAlarmAt records a new request instead of registering a
  // second timer.
  s->alarmState = kHandlerRunning;
  // Handler and data are copied under the mutex as a pair; replacing them meanwhile affects the
  // next alarm only.
  PluginControl_AlarmFn fn = s->alarmHandler;
  void *userData = s->userData;
  // Counted so that PluginControl_destroy knows a handler still has to return to this controller.
  c->handlersRunning++;
  Pal_Thread_doMutexUnlock(&c->mutex);
  // Called without the mutex, so the handler can set or clear alarms on this controller.
  if (fn != nullptr) fn(ctx, userData);
  if (Pal_Thread_doMutexLock(&c->mutex) != 0) return;
  c->handlersRunning--;
  // Tested before any stream state, because a pending release makes that state meaningless.
  if (c->freePending) {
    // The handler destroyed its own controller; nothing of it is used after this.
    bool last = c->handlersRunning == 0;
    Pal_Thread_doMutexUnlock(&c->mutex);
    if (last) freeController(c);
    return;
  }
  // The handler asked for another alarm; its requested time becomes the armed time, and the fired
  // timer's id is dropped.
  if (s->alarmState == kRearmed) {
    s->alarmState = kArmed;
    s->alarmMediaTime = s->nextMediaTime;
    s->timerId = 0;
    if (c->state == kPlaying) {
      registerAlarm(s);
    } else {
      // Playback ended or paused meanwhile, so no timer is registered; PluginControl_start does
      // that for armed alarms.
      s->alarmClock = wrapAdd(c->origin, s->alarmMediaTime);
    }
  } else if (s->alarmState == kHandlerRunning) {
    s->alarmState = kNoAlarm;
    s->timerId = 0;
  }
  // Any other state was set by another thread while the handler ran and is kept.
  Pal_Thread_doMutexUnlock(&c->mutex);
}

// Stopping needs a playing or paused clock, and pausing a playing one. The default serves
// deactivation, which is refused only once it has been reached.
bool mayChangeTo(int32_t state, int32_t newState) {
  switch (newState) {
    case kStopped:
      return state == kPlaying || state == kPaused;
    case kPaused:
      return state == kPlaying;
    default:
      return state != kDeactivated;
  }
}

// Shared by stop, pause and deactivate. It marks the change under the mutex, removes the timers
// without it, then takes it again to store the new state and tell the streams. A change that is
// not allowed returns 0 and does nothing.
long stopPlaying(PluginControl *c, int32_t newState) {
  int32_t ids[kStreams] = {};
  int32_t old;
  {
    pal::MutexGuard guard(&c->mutex);
    if (!guard.locked()) return pal_err::kThreadMutex;
    if (!mayChangeTo(c->state, newState)) return 0;
    old = c->state;
    // While this state stands, PluginControl_start does nothing, new alarms register no timer and
    // a timer that fires returns without calling its handler.
    c->state = kChanging;
    for (int i = 0; i < kStreams; ++i)
      if (c->streams[i].alarmState != kNoAlarm) ids[i] = c->streams[i].timerId;
  }
  // Without the mutex: removing a timer waits for its handler, which takes the mutex itself.
  if (old == kPlaying) {
    for (int32_t id : ids) {
      // The call gets a copy, so ids keeps the original values for the comparison below.
      int32_t gone = id;
      if (gone != 0) Event_deregisterTimerById(queueOf(c), &gone);
    }
  }
  pal::MutexGuard guard(&c->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  for (int i = 0; i < kStreams; ++i) {
    PluginControl_Stream &s = c->streams[i];
    // Cleared only if the stream still holds the removed timer's id, as a handler may have changed
    // it in between.
    if (old == kPlaying && ids[i] != 0 && s.timerId == ids[i]) s.timerId = 0;
    // Stopping forgets the alarms. Pausing leaves them armed with their media times, so that start
    // can register them against the new origin.
    if (newState == kStopped) {
      s.alarmState = kNoAlarm;
      s.alarmMediaTime = 0;
      s.timerId = 0;
    }
  }
  // Freezes the media time: clock 9000 with origin 5000 stores 4000.
  if (newState == kPaused) c->position = wrapSub(clockNow(), c->origin);
  if (newState == kStopped) c->position = 0;
  c->state = newState;
  // Zeroed first, so origin and shift are 0 in these notices; only start fills them.
  PluginControl_StateChange change{};
  change.oldState = old;
  change.newState = newState;
  change.position = c->position;
  tellStateChange(c, change);
  return 0;
}

long setAlarmAt(PluginControl *controller, int stream, int32_t mediaTime) {
  PluginControl_Stream *s = streamOf(controller, stream);
  if (s == nullptr) return pal_err::kBadArgument;
  pal::MutexGuard guard(&controller->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  // What a request does depends on the alarm's phase: none yet, handler running, already asked for
  // again, or armed.
  switch (s->alarmState) {
    case kNoAlarm:
      s->alarmState = kArmed;
      s->alarmMediaTime = mediaTime;
      s->alarmClock = wrapAdd(controller->origin, mediaTime);
      // When the clock is not playing the alarm is only armed, and PluginControl_start registers
      // its timer.
      if (controller->state == kPlaying) return registerAlarm(s);
      return 0;
    case kHandlerRunning:
      // Kept apart from alarmMediaTime until the handler returns; alarmWrapper then takes it over.
      s->nextMediaTime = mediaTime;
      s->alarmState = kRearmed;
      return 0;
    case kRearmed:
      // Several requests during one handler run keep the earliest: 300 followed by 200 leaves 200,
      // and a later 400 changes nothing.
      if (mediaTime < s->nextMediaTime) s->nextMediaTime = mediaTime;
      return 0;
    default:
      // An alarm that is already armed keeps its time; it has to be cleared before another time
      // can be set.
      return 0;
  }
}

long clearAlarmWhen(PluginControl *controller, int stream, bool onlyWaiting) {
  PluginControl_Stream *s = streamOf(controller, stream);
  if (s == nullptr) return pal_err::kBadArgument;
  int32_t id;
  {
    pal::MutexGuard guard(&controller->mutex);
    if (!guard.locked()) return pal_err::kThreadMutex;
    // The conditional form leaves an alarm alone while its handler runs or has asked for another.
    if (onlyWaiting && s->alarmState != kArmed) return 0;
    s->alarmState = kNoAlarm;
    // The id is taken and zeroed under the mutex, but the timer is removed after release, since
    // that removal waits for a handler which needs the mutex.
    id = s->timerId;
    s->timerId = 0;
  }
  return Event_deregisterTimerById(queueOf(controller), &id);
}

}  // namespace

long PluginControl_initialise(void) { return 0; }
void PluginControl_finalise(void) {}

// On failure *controller is null and nothing stays allocated.
long PluginControl_create(WenaxContext *ctx, PluginControl **controller) {
  if (controller == nullptr) return pal_err::kBadArgument;
  *controller = nullptr;
  // Zeroed memory means no handlers, no timer ids, no running handlers and no pending release.
  auto *c = static_cast<PluginControl *>(Pal_Mem_calloc(1, sizeof(PluginControl)));
  if (c == nullptr) return pal_err::kNoMemory;
  long err = Pal_Thread_mutexInit(ctx, &c->mutex);
  if (err != 0) {
    // The mutex was not set up, so only the memory is released, not through freeController.
    Pal_Mem_free(c);
    return err;
  }
  c->context = ctx;
  c->origin = clockNow();
  c->position = 0;
  c->state = kStopped;
  c->buffering = 1;
  // A timer passes only its stream to alarmWrapper, which finds the controller through this
  // pointer.
  for (PluginControl_Stream &s : c->streams) s.controller = c;
  *controller = c;
  return 0;
}

// A null controller is accepted. The result is that of the deactivation; the controller is
// released even if that reports an error.
long PluginControl_destroy(PluginControl *controller) {
  if (controller == nullptr) return 0;
  long err = PluginControl_deactivate(controller);
  {
    // Deactivating waits for handlers on other threads; one still running is the caller's own.
    pal::MutexGuard guard(&controller->mutex);
    if (guard.locked() && controller->handlersRunning > 0) {
      // Hands the release over to alarmWrapper, which frees the controller once the last handler
      // has returned.
      controller->freePending = 1;
      return err;
    }
  }
  // The guard's block has ended, so the mutex is unlocked before it is destroyed.
  freeController(controller);
  return err;
}

// Final: neither start nor another change leaves this state.
long PluginControl_deactivate(PluginControl *controller) {
  if (controller == nullptr) return 0;
  return stopPlaying(controller, kDeactivated);
}

long PluginControl_start(PluginControl *controller) {
  if (controller == nullptr) return pal_err::kBadArgument;
  pal::MutexGuard guard(&controller->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  int32_t old = controller->state;
  int32_t shift = 0;
  if (old == kStopped) {
    // Media time starts at 0 from this moment.
    controller->origin = clockNow();
  } else if (old == kPaused) {
    // Moves the origin so that media time continues where it paused. Position 4000 at clock 12000
    // gives origin 8000; against an old origin of 5000 the shift is 3000, the length of the pause.
    int32_t origin = wrapSub(clockNow(), controller->position);
    shift = wrapSub(origin, controller->origin);
    controller->origin = origin;
  } else {
    // Already playing, changing or deactivated: nothing is done and no handler is told.
    return 0;
  }
  controller->state = kPlaying;
  PluginControl_StateChange change{};
  change.oldState = old;
  change.newState = kPlaying;
  change.origin = controller->origin;
  change.shift = shift;
  long first = 0;
  for (PluginControl_Stream &s : controller->streams) {
    if (s.alarmState == kArmed) {
      long err = registerAlarm(&s);
      // The first failure is remembered and returned, but playback starts anyway and the other
      // streams still get their alarms and notices.
      if (first == 0) first = err;
    }
    if (s.stateChangeHandler != nullptr) s.stateChangeHandler(controller, s.stateChangeUserData, &change);
  }
  return first;
}

long PluginControl_stop(PluginControl *controller) {
  if (controller == nullptr) return pal_err::kBadArgument;
  return stopPlaying(controller, kStopped);
}

long PluginControl_pause(PluginControl *controller) {
  if (controller == nullptr) return pal_err::kBadArgument;
  return stopPlaying(controller, kPaused);
}

long PluginControl_read(PluginControl *controller, int32_t *mediaTime) {
  if (controller == nullptr || mediaTime == nullptr) return pal_err::kBadArgument;
  pal::MutexGuard guard(&controller->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  // A running clock is worked out from the origin, because position is stored only when pausing or
  // stopping.
  if (controller->state == kPlaying || controller->state == kChanging) {
    *mediaTime = wrapSub(clockNow(), controller->origin);
  } else {
    *mediaTime = controller->position;
  }
  return 0;
}

long PluginControl_setStreamAlarmHandler(PluginControl *controller, int stream, PluginControl_AlarmFn fn,
                                         void *userData) {
  PluginControl_Stream *s = streamOf(controller, stream);
  if (s == nullptr) return pal_err::kBadArgument;
  pal::MutexGuard guard(&controller->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  // Function and data change together under the mutex, so alarmWrapper cannot copy a mixed pair.
  s->alarmHandler = fn;
  s->userData = userData;
  return 0;
}

long PluginControl_setStreamStateChangeHandler(PluginControl *controller, int stream, PluginControl_StateChangeFn fn,
                                               void *userData) {
  PluginControl_Stream *s = streamOf(controller, stream);
  if (s == nullptr) return pal_err::kBadArgument;
  pal::MutexGuard guard(&controller->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  // A null function turns the notices off for this stream.
  s->stateChangeHandler = fn;
  s->stateChangeUserData = userData;
  return 0;
}

long PluginControl_setAlarm(PluginControl *controller, int stream, int32_t mediaTime) {
  return setAlarmAt(controller, stream, mediaTime);
}

long PluginControl_setAlarmInAlarm(PluginControl *controller, int stream, int32_t mediaTime) {
  // Inside the handler the alarm is running or already asked for again, where both calls agree; outside
  // it an alarm set this way must still fire.
  return setAlarmAt(controller, stream, mediaTime);
}

long PluginControl_clearAlarm(PluginControl *controller, int stream) {
  return clearAlarmWhen(controller, stream, false);
}

// Drops the alarm only while it waits to fire; otherwise it returns 0 and changes nothing.
long PluginControl_conditionalClearAlarm(PluginControl *controller, int stream) {
  return clearAlarmWhen(controller, stream, true);
}

long PluginControl_isBuffering(PluginControl *controller, int *flag) {
  if (controller == nullptr || flag == nullptr) return pal_err::kBadArgument;
  pal::MutexGuard guard(&controller->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  *flag = controller->buffering;
  return 0;
}

long PluginControl_startBuffering(PluginControl *controller) {
  if (controller == nullptr) return pal_err::kBadArgument;
  pal::MutexGuard guard(&controller->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  // Buffering is a flag of its own, set from creation on; it affects neither the clock nor the
  // alarms here.
  controller->buffering = 1;
  return 0;
}

long PluginControl_stopBuffering(PluginControl *controller) {
  if (controller == nullptr) return pal_err::kBadArgument;
  pal::MutexGuard guard(&controller->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  controller->buffering = 0;
  return 0;
}

// Takes the mutex that the controller's own calls use, so alarms and state changes on other
// threads wait until PluginControl_unlock. Each successful lock needs one unlock.
long PluginControl_lock(PluginControl *controller) {
  if (controller == nullptr) return pal_err::kBadArgument;
  return Pal_Thread_doMutexLock(&controller->mutex);
}

long PluginControl_unlock(PluginControl *controller) {
  if (controller == nullptr) return pal_err::kBadArgument;
  return Pal_Thread_doMutexUnlock(&controller->mutex);
}
