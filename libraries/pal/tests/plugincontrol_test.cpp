// Playback control: the media clock through start, pause, resume and stop, the stream alarms on the
// "Timer" thread, re-arming from inside a handler, and the state-change handlers.
#include "pal/plugincontrol.h"

#include "event_internal.h"
#include "pal/error.h"
#include "pal/memfault.h"
#include "pal/time.h"
#include "runtime_fixture.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plugin_control;

constexpr int32_t kFar = 3600000;  // an alarm time no test waits for

// One log shared by the handlers of both streams. Entry i of seen and entry i of streams belong to
// the same call, so the two are pushed together under m.
struct Changes {
  std::mutex m;
  std::vector<PluginControl_StateChange> seen;
  std::vector<int> streams;
};

// The callback is not told which stream it serves, so user points to a pair of the log and the
// stream index. The change is copied because the test reads it long after the call.
void recordChange(PluginControl *, void *user, const PluginControl_StateChange *change) {
  auto *pair = static_cast<std::pair<Changes *, int> *>(user);
  std::lock_guard<std::mutex> lock(pair->first->m);
  pair->first->seen.push_back(*change);
  pair->first->streams.push_back(pair->second);
}

class PluginControlTest : public rt::ContextTest {
 protected:
  // The order matters: the controller turns alarms into timers on the context's queue, so the
  // queue and its timer thread are up before the controller is created.
  void SetUp() override {
    rt::ContextTest::SetUp();
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    q_ = ctx_->eventQueue;
    ASSERT_EQ(Event_startTimer(ctx_, q_), 0);
    ASSERT_EQ(PluginControl_create(ctx_, &pc_), 0);
  }
  void TearDown() override {
    // The controller goes first, while the queue that holds its timers still exists. A test that
    // gave its controller away leaves pc_ null, and destroying null returns 0.
    EXPECT_EQ(PluginControl_destroy(pc_), 0);
    rt::ContextTest::TearDown();
  }
  void finaliseServices() override {
    // The timer thread is stopped before the queue it works on is finalised.
    EXPECT_EQ(Event_stopTimer(ctx_, ctx_->eventQueue), 0);
    EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
  }

  // The due time of a live timer, under the timer mutex; false when there is none with that id.
  bool timerDue(int32_t id, uint32_t *due) {
    pal::MutexGuard guard(&q_->timers.mutex);
    for (Event_Timer *t = q_->timers.list; t != nullptr; t = t->next) {
      // An entry in state 4 can still be linked in the list but does not count as live; liveTimers
      // skips it in the same way.
      if (t->id != id || t->state == 4) continue;
      *due = t->due;
      return true;
    }
    return false;
  }
  int liveTimers() {
    pal::MutexGuard guard(&q_->timers.mutex);
    int n = 0;
    for (Event_Timer *t = q_->timers.list; t != nullptr; t = t->next)
      if (t->state != 4) ++n;
    return n;
  }
  // Unlike the accessors below, this hands out the stream without taking the mutex. Tests use it
  // directly when the alarm is far off or cleared, and otherwise hold pc_->mutex themselves.
  PluginControl_Stream &stream(int i) { return pc_->streams[i]; }
  int32_t alarmState(int i) {
    pal::MutexGuard guard(&pc_->mutex);
    return pc_->streams[i].alarmState;
  }
  int32_t timerId(int i) {
    pal::MutexGuard guard(&pc_->mutex);
    return pc_->streams[i].timerId;
  }
  int32_t state() {
    pal::MutexGuard guard(&pc_->mutex);
    return pc_->state;
  }
  // Moves the clock origin back, as if the controller had been playing that much longer.
  void age(int32_t ms) {
    pal::MutexGuard guard(&pc_->mutex);
    // While playing, media time is the current time minus origin, so an origin 500 lower reads 500
    // ms further on. The subtraction is done unsigned so that a wrapping clock value cannot
    // overflow a signed integer.
    pc_->origin = static_cast<int32_t>(static_cast<uint32_t>(pc_->origin) - static_cast<uint32_t>(ms));
  }

  // Records the state changes that stream i's handler hears.
  void watch(int i) { ASSERT_EQ(PluginControl_setStreamStateChangeHandler(pc_, i, recordChange, &users_[i]), 0); }

  Changes changes_;
  // Each handler keeps a pointer into this array, so it lives in the fixture, which outlasts the
  // controller.
  std::pair<Changes *, int> users_[kStreams] = {{&changes_, 0}, {&changes_, 1}};
  Event_Queue *q_ = nullptr;
  PluginControl *pc_ = nullptr;
};

// Script and log for onAlarm. The test fills in the script fields before it arms the alarm,
// because the handler reads them on the timer thread without a lock. Only thread and mediaTimes
// are guarded by m.
struct Alarms {
  std::atomic<int> runs{0};
  std::mutex m;
  std::string thread;
  std::vector<int32_t> mediaTimes;  // the clock read inside each run
  PluginControl *pc = nullptr;
  // Called inside the handler: each entry is {use setAlarmInAlarm, media time}.
  std::vector<std::pair<bool, int32_t>> rearm;
  int repeats = 0;  // re-arms 5 ms later this many times
  rt::Gate *entered = nullptr;
  rt::Gate *release = nullptr;
  bool clearInside = false;
};

int32_t alarmStateOf(PluginControl *pc) {
  pal::MutexGuard guard(&pc->mutex);
  return pc->streams[0].alarmState;
}

void onAlarm(WenaxContext *, void *user) {
  auto *a = static_cast<Alarms *>(user);
  int32_t now = 0;
  PluginControl_read(a->pc, &now);
  {
    std::lock_guard<std::mutex> lock(a->m);
    const char *name = Pal_Thread_getName(Pal_Thread_self());
    a->thread = name != nullptr ? name : "";
    a->mediaTimes.push_back(now);
  }
  for (auto [inAlarm, t] : a->rearm) {
    if (inAlarm) {
      EXPECT_EQ(PluginControl_setAlarmInAlarm(a->pc, 0, t), 0);
    } else {
      EXPECT_EQ(PluginControl_setAlarm(a->pc, 0, t), 0);
    }
  }
  if (a->repeats > 0) {
    a->repeats--;
    // The alarm is still running here, so the request is only noted and takes effect once the
    // handler has returned.
    EXPECT_EQ(PluginControl_setAlarmInAlarm(a->pc, 0, now + 5), 0);
  }
  if (a->clearInside) {
    // A conditional clear drops only an alarm that waits on its timer. The request made above has
    // put this one in kRearmed, so it survives the first call and is cancelled by the second.
    EXPECT_EQ(PluginControl_conditionalClearAlarm(a->pc, 0), 0);  // the alarm is running, not waiting
    EXPECT_EQ(alarmStateOf(a->pc), kRearmed);
    EXPECT_EQ(PluginControl_clearAlarm(a->pc, 0), 0);
  }
  // Opened after the re-arm requests, so a test that passes this gate knows they have been made
  // while the handler is still running.
  if (a->entered != nullptr) a->entered->open();
  if (a->release != nullptr) a->release->wait();
  // Raised last, so a test that sees the new count also sees everything the handler did. The
  // controller's own work after the return may still be pending, which is why tests wait for the
  // alarm state as well.
  a->runs++;
}

TEST_F(PluginControlTest, ANewControllerIsStoppedAtZeroAndBuffering) {
  EXPECT_EQ(pc_->state, kStopped);
  EXPECT_EQ(pc_->context, ctx_);
  int32_t t = -1;
  EXPECT_EQ(PluginControl_read(pc_, &t), 0);
  EXPECT_EQ(t, 0);
  int buffering = 0;
  EXPECT_EQ(PluginControl_isBuffering(pc_, &buffering), 0);
  EXPECT_EQ(buffering, 1);
  EXPECT_EQ(PluginControl_stopBuffering(pc_), 0);
  EXPECT_EQ(PluginControl_isBuffering(pc_, &buffering), 0);
  EXPECT_EQ(buffering, 0);
  EXPECT_EQ(PluginControl_startBuffering(pc_), 0);
  EXPECT_EQ(PluginControl_isBuffering(pc_, &buffering), 0);
  EXPECT_EQ(buffering, 1);
  for (const PluginControl_Stream &s : pc_->streams) {
    EXPECT_EQ(s.controller, pc_);
    EXPECT_EQ(s.alarmState, kNoAlarm);
  }
  EXPECT_EQ(PluginControl_initialise(), 0);
  PluginControl_finalise();
}

TEST_F(PluginControlTest, BadArgumentsAreRefused) {
  EXPECT_EQ(PluginControl_create(ctx_, nullptr), pal_err::kBadArgument);
  // Destroying or deactivating null succeeds and does nothing, while start and read report it as a
  // bad argument.
  EXPECT_EQ(PluginControl_destroy(nullptr), 0);
  EXPECT_EQ(PluginControl_deactivate(nullptr), 0);
  EXPECT_EQ(PluginControl_start(nullptr), pal_err::kBadArgument);
  int32_t t;
  EXPECT_EQ(PluginControl_read(pc_, nullptr), pal_err::kBadArgument);
  EXPECT_EQ(PluginControl_read(nullptr, &t), pal_err::kBadArgument);
  // These are the nearest values outside the valid stream indexes 0 and 1.
  for (int bad : {-1, 2}) {
    EXPECT_EQ(PluginControl_setAlarm(pc_, bad, 0), pal_err::kBadArgument);
    EXPECT_EQ(PluginControl_setAlarmInAlarm(pc_, bad, 0), pal_err::kBadArgument);
    EXPECT_EQ(PluginControl_clearAlarm(pc_, bad), pal_err::kBadArgument);
    EXPECT_EQ(PluginControl_conditionalClearAlarm(pc_, bad), pal_err::kBadArgument);
    EXPECT_EQ(PluginControl_setStreamAlarmHandler(pc_, bad, onAlarm, nullptr), pal_err::kBadArgument);
    EXPECT_EQ(PluginControl_setStreamStateChangeHandler(pc_, bad, recordChange, nullptr), pal_err::kBadArgument);
  }
}

TEST_F(PluginControlTest, PauseOrStopWhileStoppedChangesNothing) {
  watch(0);
  int32_t origin = pc_->origin;
  EXPECT_EQ(PluginControl_pause(pc_), 0);
  EXPECT_EQ(PluginControl_stop(pc_), 0);
  EXPECT_EQ(pc_->state, kStopped);
  EXPECT_EQ(pc_->origin, origin);
  EXPECT_TRUE(changes_.seen.empty());
}

TEST_F(PluginControlTest, ResumeShiftsTheOriginByThePauseAndTheAlarmWithIt) {
  watch(0);
  watch(1);
  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 0, kFar), 0);
  uint32_t due = 0;
  ASSERT_TRUE(timerDue(timerId(0), &due));
  // A timer is due at origin plus media time: with an origin of 1000, this alarm would be due at
  // 3601000. Whenever the origin moves, the due time has to move with it.
  EXPECT_EQ(due, static_cast<uint32_t>(pc_->origin) + kFar);

  age(500);  // played for 500 ms
  ASSERT_EQ(PluginControl_pause(pc_), 0);
  EXPECT_EQ(state(), kPaused);
  EXPECT_EQ(liveTimers(), 0);  // the alarm waits without a timer
  EXPECT_EQ(alarmState(0), kArmed);
  int32_t position = 0;
  ASSERT_EQ(PluginControl_read(pc_, &position), 0);
  // At least the 500 ms added by age, plus whatever really passed between start and pause. The
  // upper bound leaves a second for a slow machine.
  EXPECT_GE(position, 500);
  EXPECT_LT(position, 1500);
  int32_t later = 0;
  ASSERT_EQ(PluginControl_read(pc_, &later), 0);
  EXPECT_EQ(later, position);  // the clock stands while paused

  // To read the same position after resuming, the origin has to move by now - origin - position.
  // With position 500, now 1510 and an origin lowered from 1000 to 800, the shift is 210 instead
  // of 10.
  age(200);  // as if the pause had begun 200 ms earlier
  int32_t pausedOrigin = pc_->origin;
  ASSERT_EQ(PluginControl_start(pc_), 0);
  int32_t shift = pc_->origin - pausedOrigin;
  EXPECT_GE(shift, 200);
  EXPECT_LT(shift, 1200);
  int32_t resumed = 0;
  ASSERT_EQ(PluginControl_read(pc_, &resumed), 0);
  EXPECT_GE(resumed, position);
  EXPECT_LT(resumed, position + 1000);
  // The alarm planned at the paused origin + kFar is due that much later.
  ASSERT_TRUE(timerDue(timerId(0), &due));
  // pausedOrigin was read after the second age call, so the difference is exactly the shift that
  // start applied, with no tolerance needed.
  EXPECT_EQ(static_cast<int32_t>(due - (static_cast<uint32_t>(pausedOrigin) + kFar)), shift);

  std::lock_guard<std::mutex> lock(changes_.m);
  // Three changes, each heard by stream 0 and then stream 1, make six entries. The even indexes
  // checked below are those of stream 0.
  ASSERT_EQ(changes_.seen.size(), 6u);
  EXPECT_EQ(changes_.streams, (std::vector<int>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(changes_.seen[0].oldState, kStopped);
  EXPECT_EQ(changes_.seen[0].newState, kPlaying);
  EXPECT_EQ(changes_.seen[0].shift, 0);
  EXPECT_EQ(changes_.seen[2].oldState, kPlaying);
  EXPECT_EQ(changes_.seen[2].newState, kPaused);
  EXPECT_EQ(changes_.seen[2].position, position);
  EXPECT_EQ(changes_.seen[4].oldState, kPaused);
  EXPECT_EQ(changes_.seen[4].newState, kPlaying);
  EXPECT_EQ(changes_.seen[4].origin, pc_->origin);
  EXPECT_EQ(changes_.seen[4].shift, shift);
}

TEST_F(PluginControlTest, AnAlarmFiresOnTheTimerThreadAtItsMediaTime) {
  Alarms alarms;
  alarms.pc = pc_;
  ASSERT_EQ(PluginControl_setStreamAlarmHandler(pc_, 0, onAlarm, &alarms), 0);
  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 0, 10), 0);
  ASSERT_TRUE(rt::eventually([&] { return alarms.runs.load() == 1; }));
  // The count goes up inside the handler, but the state returns to kNoAlarm only after the handler
  // has returned, so this needs a wait of its own.
  ASSERT_TRUE(rt::eventually([&] { return alarmState(0) == kNoAlarm; }));
  std::lock_guard<std::mutex> lock(alarms.m);
  EXPECT_EQ(alarms.thread, "Timer");
  // The timer may run late but not early, so only a lower bound is checked.
  EXPECT_GE(alarms.mediaTimes[0], 10);
}

TEST_F(PluginControlTest, AnAlarmSetWhilePausedIsRegisteredOnlyByTheStart) {
  Alarms alarms;
  alarms.pc = pc_;
  ASSERT_EQ(PluginControl_setStreamAlarmHandler(pc_, 0, onAlarm, &alarms), 0);
  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_EQ(PluginControl_pause(pc_), 0);
  // Media time 0 has already been reached, so the alarm would be due at once if the clock were
  // running. While paused it is only armed, and its timer id stays 0.
  ASSERT_EQ(PluginControl_setAlarm(pc_, 0, 0), 0);
  EXPECT_EQ(alarmState(0), kArmed);
  EXPECT_EQ(timerId(0), 0);
  EXPECT_EQ(liveTimers(), 0);
  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_TRUE(rt::eventually([&] { return alarms.runs.load() == 1; }));
}

TEST_F(PluginControlTest, AnAlarmArmedAndWaitingKeepsItsTime) {
  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 1, kFar), 0);
  int32_t id = stream(1).timerId;
  // An alarm waiting on its timer has to be cleared before it can get another time. This differs
  // from a request made inside the running handler, where the earlier time wins.
  ASSERT_EQ(PluginControl_setAlarm(pc_, 1, 0), 0);  // earlier, yet ignored
  EXPECT_EQ(stream(1).alarmMediaTime, kFar);
  EXPECT_EQ(stream(1).timerId, id);
  EXPECT_EQ(liveTimers(), 1);
}

// What the handler asks for, in order, and the alarm it leaves armed.
struct RearmCase {
  const char *name;
  std::vector<std::pair<bool, int32_t>> calls;
  int32_t expected;
};

TEST_F(PluginControlTest, AHandlerAskingTwiceGetsTheEarlierTime) {
  const RearmCase cases[] = {
      {"in-alarm later then earlier", {{true, kFar + 50}, {true, kFar + 20}}, kFar + 20},
      {"in-alarm earlier then later", {{true, kFar + 20}, {true, kFar + 50}}, kFar + 20},
      {"plain set while running", {{false, kFar + 40}, {false, kFar + 30}}, kFar + 30},
      {"mixed", {{false, kFar + 10}, {true, kFar + 90}}, kFar + 10},
  };
  for (const RearmCase &c : cases) {
    SCOPED_TRACE(c.name);
    Alarms alarms;
    alarms.pc = pc_;
    alarms.rearm = c.calls;
    ASSERT_EQ(PluginControl_setStreamAlarmHandler(pc_, 0, onAlarm, &alarms), 0);
    ASSERT_EQ(PluginControl_start(pc_), 0);
    ASSERT_EQ(PluginControl_setAlarm(pc_, 0, 0), 0);
    // Both conditions are needed. The state is also kArmed before the handler has run, and when
    // the count reaches 1 the next alarm may not have been registered yet.
    ASSERT_TRUE(rt::eventually([&] { return alarms.runs.load() == 1 && alarmState(0) == kArmed; }));
    int32_t mediaTime, id;
    uint32_t expectedDue;
    {
      // The time, the id and the origin are read under one lock so that they belong together. The
      // lock is released before timerDue takes the timer mutex, so the two are not held at once.
      pal::MutexGuard guard(&pc_->mutex);
      mediaTime = stream(0).alarmMediaTime;
      id = stream(0).timerId;
      expectedDue = static_cast<uint32_t>(pc_->origin) + static_cast<uint32_t>(c.expected);
    }
    EXPECT_EQ(mediaTime, c.expected);
    uint32_t due = 0;
    EXPECT_TRUE(timerDue(id, &due));
    EXPECT_EQ(due, expectedDue);
    // Stopping clears the far alarm before alarms goes out of scope, and lets the next case start
    // again from media time 0.
    ASSERT_EQ(PluginControl_stop(pc_), 0);
  }
}

TEST_F(PluginControlTest, AHandlerThatReArmsKeepsTheClipGoing) {
  Alarms alarms;
  alarms.pc = pc_;
  alarms.repeats = 3;
  ASSERT_EQ(PluginControl_setStreamAlarmHandler(pc_, 0, onAlarm, &alarms), 0);
  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 0, 1), 0);
  // The first alarm and its three re-arms make four runs. With repeats used up, the last one
  // leaves no alarm behind.
  ASSERT_TRUE(rt::eventually([&] { return alarms.runs.load() == 4 && alarmState(0) == kNoAlarm; }));
  std::lock_guard<std::mutex> lock(alarms.m);
  for (size_t i = 1; i < alarms.mediaTimes.size(); ++i) EXPECT_GE(alarms.mediaTimes[i], alarms.mediaTimes[i - 1] + 5);
}

TEST_F(PluginControlTest, ClearingInsideTheHandlerCancelsTheNextAlarm) {
  Alarms alarms;
  alarms.pc = pc_;
  // Media time 1 is reached almost at once, so a next alarm that outlived the clear would soon run
  // and raise the count to 2.
  alarms.rearm = {{true, 1}};
  alarms.clearInside = true;
  ASSERT_EQ(PluginControl_setStreamAlarmHandler(pc_, 0, onAlarm, &alarms), 0);
  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 0, 0), 0);
  ASSERT_TRUE(rt::eventually([&] { return alarms.runs.load() == 1; }));
  ASSERT_TRUE(rt::eventually([&] { return liveTimers() == 0; }));
  EXPECT_EQ(alarmState(0), kNoAlarm);
  EXPECT_EQ(alarms.runs.load(), 1);
}

TEST_F(PluginControlTest, ClearingDeregistersTheTimerAndConditionalClearOnlyAWaitingAlarm) {
  ASSERT_EQ(PluginControl_start(pc_), 0);
  EXPECT_EQ(PluginControl_conditionalClearAlarm(pc_, 0), 0);  // no alarm: nothing to do
  ASSERT_EQ(PluginControl_setAlarm(pc_, 0, kFar), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 1, kFar), 0);
  EXPECT_EQ(liveTimers(), 2);
  // Here the alarm is waiting on its timer, so the conditional clear does remove it, together with
  // the timer.
  EXPECT_EQ(PluginControl_conditionalClearAlarm(pc_, 0), 0);
  EXPECT_EQ(alarmState(0), kNoAlarm);
  EXPECT_EQ(stream(0).timerId, 0);
  EXPECT_EQ(liveTimers(), 1);
  EXPECT_EQ(PluginControl_clearAlarm(pc_, 1), 0);
  EXPECT_EQ(alarmState(1), kNoAlarm);
  EXPECT_EQ(liveTimers(), 0);
  // A cleared alarm can be set again.
  ASSERT_EQ(PluginControl_setAlarm(pc_, 1, kFar - 1), 0);
  EXPECT_EQ(stream(1).alarmMediaTime, kFar - 1);
  EXPECT_EQ(liveTimers(), 1);
}

TEST_F(PluginControlTest, StopClearsBothAlarmsAndDeactivateKeepsThem) {
  watch(0);
  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 0, kFar), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 1, kFar + 1), 0);
  age(300);
  ASSERT_EQ(PluginControl_stop(pc_), 0);
  EXPECT_EQ(pc_->state, kStopped);
  // Stopping rewinds: the 300 ms added by age are gone, and the media times of both alarms go back
  // to 0 with them.
  EXPECT_EQ(pc_->position, 0);
  for (int i = 0; i < kStreams; ++i) {
    EXPECT_EQ(alarmState(i), kNoAlarm);
    EXPECT_EQ(stream(i).alarmMediaTime, 0);
  }
  EXPECT_EQ(liveTimers(), 0);

  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 0, kFar), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 1, kFar + 1), 0);
  ASSERT_EQ(PluginControl_deactivate(pc_), 0);
  EXPECT_EQ(pc_->state, kDeactivated);
  // Deactivation takes the timers away but leaves state and media time of the alarms as they were,
  // much as a pause does.
  EXPECT_EQ(alarmState(0), kArmed);
  EXPECT_EQ(alarmState(1), kArmed);
  EXPECT_EQ(stream(1).alarmMediaTime, kFar + 1);
  EXPECT_EQ(liveTimers(), 0);
  // Deactivation is final.
  EXPECT_EQ(PluginControl_start(pc_), 0);
  EXPECT_EQ(pc_->state, kDeactivated);
  EXPECT_EQ(PluginControl_deactivate(pc_), 0);

  std::lock_guard<std::mutex> lock(changes_.m);
  // Start, stop, start and deactivate make four changes. The later start and the second deactivate
  // return 0 but are not announced.
  ASSERT_EQ(changes_.seen.size(), 4u);
  EXPECT_EQ(changes_.seen[1].oldState, kPlaying);
  EXPECT_EQ(changes_.seen[1].newState, kStopped);
  EXPECT_EQ(changes_.seen[1].position, 0);
  EXPECT_EQ(changes_.seen[3].oldState, kPlaying);
  EXPECT_EQ(changes_.seen[3].newState, kDeactivated);
}

TEST_F(PluginControlTest, StoppingWaitsForARunningHandler) {
  rt::Gate entered;
  rt::Gate release;
  Alarms alarms;
  alarms.pc = pc_;
  alarms.entered = &entered;
  alarms.release = &release;
  alarms.rearm = {{true, 1}};  // asks again, but the stop wins
  ASSERT_EQ(PluginControl_setStreamAlarmHandler(pc_, 0, onAlarm, &alarms), 0);
  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 0, 0), 0);
  // From here on the handler has asked for its next alarm and is blocked on release, so the stop
  // below is certain to meet a running handler.
  entered.wait();
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    EXPECT_EQ(PluginControl_stop(pc_), 0);
    stopped = true;
  });
  // The media clock still runs while the stop is under way.
  ASSERT_TRUE(rt::eventually([&] { return state() == kChanging; }));
  // state() could take the controller mutex just now, so neither the blocked handler nor the
  // waiting stop holds it. The pause gives a stop that failed to wait the time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(stopped.load());
  // The gate has to open before the join, because the stopper returns only after the handler does.
  release.open();
  stopper.join();
  EXPECT_EQ(alarms.runs.load(), 1);
  EXPECT_EQ(alarmState(0), kNoAlarm);
  EXPECT_EQ(liveTimers(), 0);
}

// An animation that ends itself from its frame alarm: the controller must outlive the handler's return.
TEST_F(PluginControlTest, AHandlerMayDestroyItsOwnController) {
  struct Ending {
    PluginControl *pc;
    std::atomic<int> destroyed{0};
    std::atomic<long> result{-1};
    std::atomic<bool> freedInside{false};
  } ending{pc_};
  auto onAlarmDestroy = [](WenaxContext *, void *user) {
    auto *e = static_cast<Ending *>(user);
    // Freed memory would lower the count of live bytes, so comparing it before and after the
    // destroy shows whether the controller was released while its handler was still running.
    const uint64_t before = Pal_MemFault_liveBytes();
    e->result = PluginControl_destroy(e->pc);
    // The wrapper that called this handler still uses the controller when it returns.
    e->freedInside = Pal_MemFault_liveBytes() < before;
    // Set last: the test waits for this flag and then reads result and freedInside.
    e->destroyed = 1;
  };
  ASSERT_EQ(PluginControl_setStreamAlarmHandler(pc_, 0, onAlarmDestroy, &ending), 0);
  ASSERT_EQ(PluginControl_start(pc_), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc_, 0, 0), 0);
  // The handler works from its own copy in ending.pc. Clearing pc_ keeps TearDown from destroying
  // the controller a second time, and the checks below go through the queue instead.
  pc_ = nullptr;  // the handler owns it now
  ASSERT_TRUE(rt::eventually([&] { return ending.destroyed.load() == 1; }));
  EXPECT_EQ(ending.result.load(), 0);
  EXPECT_FALSE(ending.freedInside.load()) << "freed under the running handler";
  // The timer thread finishes the alarm after the handler returned; its timer goes with it.
  ASSERT_TRUE(rt::eventually([&] { return liveTimers() == 0; }));
  // Leaves the timer thread time to finish with the controller before the fixture is torn down.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(PluginControlTest, AFailedRegistrationIsReportedAndDropsTheAlarm) {
  WenaxContext *bare = Wenax_newContext();  // no event queue to hold timers
  ASSERT_NE(bare, nullptr);
  PluginControl *pc = nullptr;
  ASSERT_EQ(PluginControl_create(bare, &pc), 0);
  ASSERT_EQ(PluginControl_setAlarm(pc, 0, 5), 0);  // stopped: only armed
  // Start is where the armed alarm first needs a timer. The failure is returned and the alarm
  // dropped, but the clock runs all the same.
  EXPECT_EQ(PluginControl_start(pc), pal_err::kBadArgument);
  EXPECT_EQ(pc->state, kPlaying);
  EXPECT_EQ(pc->streams[0].alarmState, kNoAlarm);
  EXPECT_EQ(PluginControl_setAlarm(pc, 1, 5), pal_err::kBadArgument);
  EXPECT_EQ(pc->streams[1].alarmState, kNoAlarm);
  // The controller keeps a pointer to its context, so it is destroyed before the context is freed.
  EXPECT_EQ(PluginControl_destroy(pc), 0);
  Pal_Mem_free(bare);
}

TEST_F(PluginControlTest, UsersCanHoldTheControllerLock) {
  ASSERT_EQ(PluginControl_lock(pc_), 0);
  std::atomic<bool> read{false};
  std::thread reader([&] {
    int32_t t;
    PluginControl_read(pc_, &t);
    read = true;
  });
  // A reader thread that starts late cannot fail the test, since read is still false then. Only a
  // read that got past the held lock would set it.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(read.load());
  ASSERT_EQ(PluginControl_unlock(pc_), 0);
  reader.join();
  EXPECT_TRUE(read.load());
  EXPECT_EQ(PluginControl_lock(nullptr), pal_err::kBadArgument);
}

}  // namespace
