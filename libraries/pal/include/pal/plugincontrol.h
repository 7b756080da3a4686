// Playback control: a media clock that can be started, stopped, paused and resumed, with one alarm and
// one state-change handler for each of its two streams; alarms run on the context's "Timer" thread.
#pragma once

#include <cstdint>

#include "pal/thread.h"

struct WenaxContext;
struct PluginControl;

namespace plugin_control {
constexpr int kStreams = 2;

// The controller's state.
constexpr int32_t kStopped = 0;
constexpr int32_t kPlaying = 1;
constexpr int32_t kPaused = 2;
constexpr int32_t kChanging = 3;  // a stop, pause or deactivation is under way
constexpr int32_t kDeactivated = 4;

// A stream's alarm state.
constexpr int32_t kNoAlarm = 0;
constexpr int32_t kArmed = 1;
constexpr int32_t kRearmed = 2;  // asked for again from inside the running handler
constexpr int32_t kHandlerRunning = 3;
}  // namespace plugin_control

// Told of every state change of the controller. For a stop, pause or deactivation `position` is the media
// time kept; for a start `origin` is the new clock origin and `shift` how far it moved.
struct PluginControl_StateChange {
  int32_t oldState;
  int32_t newState;
  union {
    int32_t position;
    int32_t origin;
  };
  int32_t shift;
};

// Runs on the "Timer" thread without the controller's mutex.
typedef void (*PluginControl_AlarmFn)(WenaxContext *ctx, void *userData);
// Runs with the controller's mutex held; it must not change the controller's state itself.
typedef void (*PluginControl_StateChangeFn)(PluginControl *controller, void *userData,
                                            const PluginControl_StateChange *change);

struct PluginControl_Stream {
  PluginControl *controller;
  int32_t alarmState;
  PluginControl_AlarmFn alarmHandler;
  int32_t timerId;  // 0 when no timer is registered for the alarm
  void *userData;
  int32_t alarmClock;      // Pal_ms_clock time at which the alarm is due
  int32_t alarmMediaTime;  // media time of the alarm
  int32_t nextMediaTime;   // the alarm asked for while the handler runs
  PluginControl_StateChangeFn stateChangeHandler;
  void *stateChangeUserData;
};

// Times are Pal_ms_clock milliseconds; media time t is due at clock time origin + t.
struct PluginControl {
  WenaxContext *context;  // its main event queue holds the alarm timers
  Pal_Mutex mutex;
  int32_t origin;
  int32_t position;  // media time while stopped or paused
  int32_t state;
  int32_t buffering;
  PluginControl_Stream streams[plugin_control::kStreams];
  int32_t handlersRunning;  // alarm handlers between their call and their return
  int32_t freePending;      // destroyed from inside a handler: the last one to return frees it
};

// Module hooks: nothing to set up.
long PluginControl_initialise(void);
void PluginControl_finalise(void);

// A stopped controller with its origin now, position 0, buffering and no handlers. 1 out of memory, or
// the mutex error.
long PluginControl_create(WenaxContext *ctx, PluginControl **controller);
// Deactivates the controller and frees it; from inside one of its alarm handlers the free waits for that
// handler to return. NULL is ignored.
long PluginControl_destroy(PluginControl *controller);
// Stops the clock for good: later starts do nothing; alarms stay as they are. NULL is ignored.
long PluginControl_deactivate(PluginControl *controller);

// From stopped or paused: plays, registering the timers of armed alarms. Returns the first failed
// registration (that alarm is dropped), else 0; in other states nothing happens.
long PluginControl_start(PluginControl *controller);
// From playing or paused: position 0 and both alarms cleared.
long PluginControl_stop(PluginControl *controller);
// From playing: keeps the media time; the alarms stay armed and are registered again by a start.
long PluginControl_pause(PluginControl *controller);
// The media time: now - origin while playing or changing state, else the kept position.
long PluginControl_read(PluginControl *controller, int32_t *mediaTime);

// Handlers of stream 0 or 1 (16 for another stream).
long PluginControl_setStreamAlarmHandler(PluginControl *controller, int stream, PluginControl_AlarmFn fn,
                                         void *userData);
long PluginControl_setStreamStateChangeHandler(PluginControl *controller, int stream, PluginControl_StateChangeFn fn,
                                               void *userData);
// Without an alarm: arms one for the media time, registering its timer while playing (the registration's
// error is returned and the alarm dropped). While the handler runs: that becomes the next alarm. With a
// next alarm already asked for: the earlier stays. With an alarm armed and waiting: nothing changes.
long PluginControl_setAlarm(PluginControl *controller, int stream, int32_t mediaTime);
// From inside the alarm handler: the next alarm becomes the media time unless an earlier one was already
// asked for. Outside the handler it does what PluginControl_setAlarm does.
long PluginControl_setAlarmInAlarm(PluginControl *controller, int stream, int32_t mediaTime);
// Drops the alarm and deregisters its timer, waiting for a handler running on another thread.
long PluginControl_clearAlarm(PluginControl *controller, int stream);
// The same, only while the alarm is armed and waiting.
long PluginControl_conditionalClearAlarm(PluginControl *controller, int stream);

long PluginControl_isBuffering(PluginControl *controller, int *flag);
long PluginControl_startBuffering(PluginControl *controller);
long PluginControl_stopBuffering(PluginControl *controller);

// The controller's mutex, for users that read or change it together with their own state.
long PluginControl_lock(PluginControl *controller);
long PluginControl_unlock(PluginControl *controller);
