// Timers: the "Timer" thread, one-shot and repeating timers, removal while running, pausing,
// rescheduling, the monotonic clock and stopping the thread.
#include "event_internal.h"

#include "pal/error.h"
#include "pal/time.h"
#include "runtime_fixture.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks a queue's timers from registration through running, pausing and rescheduling to removal.
// SetUp makes the main queue and starts its timer thread; tests register functions that record
// their runs in a struct, then poll with rt::eventually because the runs happen on that thread.
// Functions registered through Event_registerTimerFunctionRetId receive an Event_TimerRecord and
// find the user pointer in its argument field, while the other forms pass the pointer directly.
// Tests that need a certain starting state stop the thread while registering, or change timer
// fields under the timer mutex.
class TimerTest : public rt::ContextTest {
 protected:
  void SetUp() override {
    // The base class comes first because the calls below already use ctx_.
    rt::ContextTest::SetUp();
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    q_ = ctx_->eventQueue;
    ASSERT_EQ(Event_startTimer(ctx_, q_), 0);
  }
  void finaliseServices() override {
    // The timer thread works on the queue's list, so it must be stopped before the queue is
    // finalised.
    EXPECT_EQ(Event_stopTimer(ctx_, ctx_->eventQueue), 0);
    EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
  }
  // Takes no lock itself, since one caller already holds the timer mutex. Returns null once the
  // timer has left the list.
  Event_Timer *entry(int32_t id) {
    for (Event_Timer *t = q_->timers.list; t != nullptr; t = t->next)
      if (t->id == id) return t;
    return nullptr;
  }

  // Threads waiting for the timer's run to end, read under the timer mutex.
  int waiters(Event_Timer *t) {
    pal::MutexGuard guard(&q_->timers.mutex);
    return t->waiters;
  }

  Event_Queue *q_ = nullptr;
};

// count can be polled without the mutex, while threads and order are guarded by it.
struct Runs {
  std::atomic<int> count{0};
  std::mutex m;
  std::vector<std::string> threads;
  std::vector<int> order;
};

void countRun(WenaxContext *, void *arg) {
  auto *r = static_cast<Runs *>(arg);
  std::lock_guard<std::mutex> lock(r->m);
  const char *name = Pal_Thread_getName(Pal_Thread_self());
  r->threads.push_back(name != nullptr ? name : "");
  // Raised last, so a test that sees the new count also finds the thread's name stored.
  r->count++;
}

TEST_F(TimerTest, AZeroMsOneShotRunsOnceOnTheTimerThread) {
  Runs runs;
  int32_t id = 0;
  // Delay 0 and flags 0 make a timer that is due at once and runs once. The lambda unwraps the
  // record, because countRun expects the bare user pointer.
  ASSERT_EQ(
      Event_registerTimerFunctionRetId(
          ctx_, q_, 0, 0,
          [](WenaxContext *c, void *rec) { countRun(c, static_cast<Event_TimerRecord *>(rec)->argument); }, &runs, &id),
      0);
  EXPECT_GT(id, 0);
  ASSERT_TRUE(rt::eventually([&runs] { return runs.count.load() == 1; }));
  // Leaves time for a wrong second run to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs.count.load(), 1);
  EXPECT_EQ(runs.threads[0], "Timer");
  // A finished one-shot has left the list, so pausing and resuming fail. Deregistering the same id
  // still returns 0 and zeroes the caller's variable, so an owner may do it without knowing
  // whether the timer ran.
  EXPECT_EQ(Event_pauseTimerById(q_, id), event::kNoSuchTimer);
  EXPECT_EQ(Event_resumeTimerById(q_, id), event::kNoSuchTimer);
  EXPECT_EQ(Event_deregisterTimerById(q_, &id), 0);
  EXPECT_EQ(id, 0);
}

TEST_F(TimerTest, IdsCountUpAndBadArgumentsAreRefused) {
  int32_t a = 0, b = 0;
  Runs runs;
  // Due an hour ahead (3600000 ms), so neither timer can run during the test.
  ASSERT_EQ(Event_registerTimerFunctionAtTimeRetId(ctx_, q_, Pal_ms_clock() + 3600000, countRun, &runs, &a), 0);
  ASSERT_EQ(Event_registerTimerFunctionAtTimeRetId(ctx_, q_, Pal_ms_clock() + 3600000, countRun, &runs, &b), 0);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(Event_registerTimerFunction(ctx_, q_, -5, 0, countRun, &runs), pal_err::kBadArgument);
  EXPECT_EQ(Event_registerTimerFunction(ctx_, q_, 5, 0, nullptr, &runs), pal_err::kBadArgument);
  EXPECT_EQ(Event_registerTimerFunction(ctx_, nullptr, 5, 0, countRun, &runs), pal_err::kBadArgument);
  EXPECT_EQ(Event_deregisterTimerById(q_, &a), 0);
  EXPECT_EQ(Event_deregisterTimerById(q_, &b), 0);
  int32_t zero = 0;
  // Id 0 is what a deregistered variable holds, so removing it again is accepted as nothing to do,
  // even with a null queue.
  EXPECT_EQ(Event_deregisterTimerById(q_, &zero), 0);
  EXPECT_EQ(Event_deregisterTimerById(nullptr, &zero), 0);
  EXPECT_EQ(Event_pauseTimerById(nullptr, 3), 0);
  EXPECT_EQ(runs.count.load(), 0);
}

TEST_F(TimerTest, TimersDueTogetherRunInDueOrder) {
  // Registered while the thread is stopped, so all are due when it starts again.
  ASSERT_EQ(Event_stopTimer(ctx_, q_), 0);
  // Static because mark has to convert to a plain function pointer and so cannot capture; its
  // argument is taken up by the number to record. Clearing the order keeps a repeated run of the
  // test in one process correct.
  static Runs runs;
  runs.order.clear();
  uint32_t now = Pal_ms_clock();
  auto mark = [](WenaxContext *, void *arg) {
    std::lock_guard<std::mutex> lock(runs.m);
    runs.order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
  };
  // The arguments give the expected place: due times of -50, -40, -30 and -30 ms yield 1, 2, 3, 4.
  // The last two are equal and must keep the order in which they were registered.
  ASSERT_EQ(Event_registerTimerFunctionAtTime(ctx_, q_, now - 30, mark, reinterpret_cast<void *>(3)), 0);
  ASSERT_EQ(Event_registerTimerFunctionAtTime(ctx_, q_, now - 50, mark, reinterpret_cast<void *>(1)), 0);
  ASSERT_EQ(Event_registerTimerFunctionAtTime(ctx_, q_, now - 40, mark, reinterpret_cast<void *>(2)), 0);
  ASSERT_EQ(Event_registerTimerFunctionAtTime(ctx_, q_, now - 30, mark, reinterpret_cast<void *>(4)), 0);
  ASSERT_EQ(Event_startTimer(ctx_, q_), 0);
  ASSERT_TRUE(rt::eventually([] {
    std::lock_guard<std::mutex> lock(runs.m);
    return runs.order.size() == 4;
  }));
  std::lock_guard<std::mutex> lock(runs.m);
  EXPECT_EQ(runs.order, (std::vector<int>{1, 2, 3, 4}));
}

struct Slow {
  rt::Gate entered;
  rt::Gate release;
  std::atomic<int> runs{0};
};

void slowRun(WenaxContext *, void *arg) {
  auto *s = static_cast<Slow *>(arg);
  // Only the first run blocks; any later one just counts, so a timer that wrongly runs again shows
  // up as a higher number and not as a hang.
  if (s->runs++ == 0) {
    s->entered.open();
    s->release.wait();
  }
}

TEST_F(TimerTest, DeregisteringARunningRepeatingTimerWaitsAndItNeverRunsAgain) {
  Slow slow;
  ASSERT_EQ(Event_registerTimerFunction(ctx_, q_, 2, event::kTimerRepeat, slowRun, &slow), 0);
  slow.entered.wait();
  std::atomic<bool> done{false};
  long result = -1;
  std::thread remover([&] {
    result = Event_deregisterTimerFunction(q_, 2, event::kTimerRepeat, slowRun, &slow);
    done = true;
  });
  // This is the only timer, so it is the head of the list. Polling until the remover is counted as
  // waiting makes the next check about a blocked thread and not one that has yet to start.
  ASSERT_TRUE(rt::eventually([&] { return waiters(q_->timers.list) == 1; }));
  EXPECT_FALSE(done.load());
  slow.release.open();
  remover.join();
  // Written by the other thread without a lock; the join makes it visible here.
  EXPECT_EQ(result, 0);
  int after = slow.runs.load();
  // The timer was due again every 2 ms, but its removal was requested during the first run, so no
  // second one may follow.
  EXPECT_EQ(after, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(slow.runs.load(), after);
  EXPECT_EQ(Event_deregisterTimerFunction(q_, 2, event::kTimerRepeat, slowRun, &slow), event::kNoSuchTimer);
}

TEST_F(TimerTest, SeveralThreadsRemovingOneRunningTimerAllWait) {
  Slow slow;
  int32_t id = 0;
  ASSERT_EQ(
      Event_registerTimerFunctionRetId(
          ctx_, q_, 1, event::kTimerRepeat,
          [](WenaxContext *c, void *rec) { slowRun(c, static_cast<Event_TimerRecord *>(rec)->argument); }, &slow, &id),
      0);
  slow.entered.wait();
  std::atomic<int> done{0};
  std::vector<std::thread> removers;
  for (int i = 0; i < 3; ++i) {
    removers.emplace_back([&, i] {
      if (i == 0) {
        // Deregistering zeroes the variable it is given, and the other threads still read id, so
        // this thread passes its own copy.
        int32_t mine = id;
        Event_deregisterTimerById(q_, &mine);
      } else {
        // Rescheduling a running timer has to wait for the run to end too, so these two threads
        // block like the remover.
        Event_rescheduleTimerById(q_, id, 5);
      }
      done++;
    });
  }
  // Looked up while the run is held at the gate: once it is released, the removed timer leaves the
  // list.
  Event_Timer *t = entry(id);
  ASSERT_TRUE(rt::eventually([&] { return waiters(t) == 3; }));
  EXPECT_EQ(done.load(), 0);
  slow.release.open();
  for (auto &t : removers) t.join();
  EXPECT_EQ(done.load(), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Two threads asked for an interval of 5 ms, and more than that has passed, yet the removal wins
  // and the timer does not come back.
  EXPECT_EQ(slow.runs.load(), 1);
}

struct SelfRemoving {
  Event_Queue *queue;
  int32_t id = 0;
  std::atomic<int> runs{0};
  std::atomic<long> removal{-1};
  std::atomic<long> reschedule{-1};
};

void removeOwnTimer(WenaxContext *, void *arg) {
  auto *s = static_cast<SelfRemoving *>(static_cast<Event_TimerRecord *>(arg)->argument);
  s->runs++;
  // Tried before the removal, so the refusal comes from being inside the run and not from a
  // missing timer.
  s->reschedule = Event_rescheduleTimerById(s->queue, s->id, 10);
  // A copy, because deregistering zeroes the variable it is given and s->id should stay as
  // registered.
  int32_t id = s->id;
  s->removal = Event_deregisterTimerById(s->queue, &id);
}

TEST_F(TimerTest, ATimerFunctionRemovingItsOwnTimerDoesNotHang) {
  SelfRemoving s{q_};
  ASSERT_EQ(Event_registerTimerFunctionRetId(ctx_, q_, 1, event::kTimerRepeat, removeOwnTimer, &s, &s.id), 0);
  // removal is the last thing the function stores, so once it reads 0 the reschedule result is
  // there as well.
  ASSERT_TRUE(rt::eventually([&s] { return s.removal == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(s.runs.load(), 1);
  EXPECT_EQ(s.reschedule.load(), pal_err::kBadState);  // it would wait for itself
}

TEST_F(TimerTest, PausingKeepsWhatIsLeftAndResumingCountsFromThen) {
  Runs runs;
  // An interval of 100 s keeps the timer from running on its own while its fields are examined.
  ASSERT_EQ(Event_registerTimerFunction(ctx_, q_, 100000, event::kTimerRepeat, countRun, &runs), 0);
  Event_Timer *t = q_->timers.list;
  ASSERT_NE(t, nullptr);
  {
    // Make it due 30 s from now, then pause: 30 s are left, within the interval.
    pal::MutexGuard guard(&q_->timers.mutex);
    t->due = Pal_ms_clock() + 30000;
  }
  ASSERT_EQ(Event_pauseTimer(q_, 100000, event::kTimerRepeat, countRun, &runs), 0);
  EXPECT_EQ(t->paused, 1);
  // A paused timer has no due time; what was left is held in remaining instead.
  EXPECT_EQ(t->due, 0u);
  // Some time passes between setting the due time and pausing, so up to 100 ms less than 30000 is
  // accepted.
  EXPECT_GE(t->remaining, 29900);
  EXPECT_LE(t->remaining, 30000);
  ASSERT_EQ(Event_pauseTimer(q_, 100000, event::kTimerRepeat, countRun, &runs), 0);  // paused already
  int32_t remaining = t->remaining;
  uint32_t before = Pal_ms_clock();
  ASSERT_EQ(Event_resumeTimer(q_, 100000, event::kTimerRepeat, countRun, &runs), 0);
  uint32_t after = Pal_ms_clock();
  EXPECT_EQ(t->paused, 0);
  // Resuming sets due to the clock at that moment plus remaining, and that moment lies between
  // before and after. With before 1000, resume at 1001, after 1002 and 29990 left, due is 30991:
  // 29991 from before and 29989 from after, one on each side of 29990.
  EXPECT_GE(static_cast<int32_t>(t->due - before), remaining);
  EXPECT_LE(static_cast<int32_t>(t->due - after), remaining);
  ASSERT_EQ(Event_resumeTimer(q_, 100000, event::kTimerRepeat, countRun, &runs), 0);  // not paused: fine
  // These calls find a timer by its interval, flags, function and argument together, so 99 in
  // place of 100000 matches nothing.
  EXPECT_EQ(Event_pauseTimer(q_, 99, event::kTimerRepeat, countRun, &runs), event::kNoSuchTimer);
  EXPECT_EQ(Event_resumeTimer(q_, 99, event::kTimerRepeat, countRun, &runs), event::kNoSuchTimer);
  EXPECT_EQ(Event_deregisterTimerFunction(q_, 100000, event::kTimerRepeat, countRun, &runs), 0);
  EXPECT_EQ(runs.count.load(), 0);
}

TEST_F(TimerTest, APausedTimerForATimeRunsAtOnceWhenResumed) {
  Runs runs;
  int32_t id = 0;
  ASSERT_EQ(Event_registerTimerFunctionAtTimeRetId(ctx_, q_, Pal_ms_clock() + 3600000, countRun, &runs, &id), 0);
  ASSERT_EQ(Event_pauseTimerById(q_, id), 0);
  // An hour was left, but a timer registered for a time keeps nothing when paused, which is why
  // resuming makes it due immediately.
  EXPECT_EQ(entry(id)->remaining, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(runs.count.load(), 0);
  ASSERT_EQ(Event_resumeTimerById(q_, id), 0);
  EXPECT_TRUE(rt::eventually([&runs] { return runs.count.load() == 1; }));
}

TEST_F(TimerTest, APausedRepeatingTimerDoesNotRunUntilResumed) {
  Runs runs;
  int32_t id = 0;
  ASSERT_EQ(
      Event_registerTimerFunctionRetId(
          ctx_, q_, 1, event::kTimerRepeat,
          [](WenaxContext *c, void *rec) { countRun(c, static_cast<Event_TimerRecord *>(rec)->argument); }, &runs, &id),
      0);
  ASSERT_TRUE(rt::eventually([&runs] { return runs.count.load() >= 2; }));
  ASSERT_EQ(Event_pauseTimerById(q_, id), 0);
  // A run may be in progress at the moment of pausing; it gets 5 ms to finish before the count is
  // taken as the reference.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int paused = runs.count.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs.count.load(), paused);
  ASSERT_EQ(Event_resumeTimerById(q_, id), 0);
  EXPECT_TRUE(rt::eventually([&runs, paused] { return runs.count.load() > paused; }));
  EXPECT_EQ(Event_deregisterTimerById(q_, &id), 0);
}

// The two times start at 0, which the test reads as not yet stored.
struct NewInterval {
  std::atomic<int> runs{0};
  std::atomic<uint32_t> endOfFirst{0};
  std::atomic<uint32_t> second{0};
};

void changeInterval(WenaxContext *, void *arg) {
  auto *rec = static_cast<Event_TimerRecord *>(arg);
  auto *n = static_cast<NewInterval *>(rec->argument);
  // The increment comes first, so the first run sees 1 and the second 2.
  int run = ++n->runs;
  if (run == 1) {
    // The record is the timer's own state, so a function can change its interval and flags from
    // inside a run.
    rec->interval = 40;
    // Separates the start of the run from its end. Counting the 40 ms from the start would put the
    // second run only about 30 ms after endOfFirst, below the 39 that the test demands.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n->endOfFirst = Pal_ms_clock();
  } else if (run == 2) {
    n->second = Pal_ms_clock();
    rec->flags &= ~event::kTimerRepeat;  // ends its own repetition
  }
}

TEST_F(TimerTest, ANewIntervalCountsFromTheEndOfTheRunAndClearingRepeatEndsIt) {
  NewInterval n;
  int32_t id = 0;
  ASSERT_EQ(Event_registerTimerFunctionRetId(ctx_, q_, 0, event::kTimerRepeat, changeInterval, &n, &id), 0);
  // The run count rises before the second run stores its time: wait for the time itself.
  ASSERT_TRUE(rt::eventually([&n] { return n.runs.load() == 2 && n.second.load() != 0; }));
  EXPECT_GE(static_cast<int32_t>(n.second.load() - n.endOfFirst.load()), 39);
  // Longer than the 40 ms interval, so a third run would have happened if the repeat flag were
  // still in force.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(n.runs.load(), 2);
  EXPECT_EQ(Event_pauseTimerById(q_, id), event::kNoSuchTimer);
}

TEST_F(TimerTest, ReschedulingAnIdleTimerGivesItANewIntervalAndDueTime) {
  Runs runs;
  int32_t id = 0;
  ASSERT_EQ(
      Event_registerTimerFunctionRetId(
          ctx_, q_, 3600000, event::kTimerRepeat,
          [](WenaxContext *c, void *rec) { countRun(c, static_cast<Event_TimerRecord *>(rec)->argument); }, &runs, &id),
      0);
  // The timer was an hour away, so runs can only follow if both the due time and the interval are
  // replaced.
  ASSERT_EQ(Event_rescheduleTimerById(q_, id, 5), 0);
  {
    // The timer may be running every 5 ms by now, so its fields are read under the mutex.
    pal::MutexGuard guard(&q_->timers.mutex);
    EXPECT_EQ(entry(id)->interval, 5);
  }
  // Two runs are needed: one would prove the new due time, the second proves that it repeats at
  // the new interval.
  EXPECT_TRUE(rt::eventually([&runs] { return runs.count.load() >= 2; }));
  EXPECT_EQ(Event_rescheduleTimerById(q_, id + 100, 5), event::kNoSuchTimer);
  EXPECT_EQ(Event_rescheduleTimerById(q_, id, -1), pal_err::kBadArgument);
  EXPECT_EQ(Event_deregisterTimerById(q_, &id), 0);
}

TEST_F(TimerTest, TimersForATimeAreFoundByTheirDueTime) {
  Runs runs;
  uint32_t due = Pal_ms_clock() + 3600000;
  ASSERT_EQ(Event_registerTimerFunctionAtTime(ctx_, q_, due, countRun, &runs), 0);
  // The due time must match exactly; one millisecond off finds nothing and leaves the timer in
  // place.
  EXPECT_EQ(Event_deregisterTimerFunctionAtTime(q_, due + 1, countRun, &runs), event::kNoSuchTimer);
  EXPECT_EQ(Event_deregisterTimerFunctionAtTime(q_, due, countRun, &runs), 0);
  EXPECT_EQ(Event_deregisterTimerFunctionAtTime(q_, due, countRun, &runs), event::kNoSuchTimer);
}

TEST_F(TimerTest, TimersOnAQueueWithoutATimerThreadNeverRun) {
  Event_Queue *doc = nullptr;
  // SetUp started a timer thread for the main queue only. This queue accepts timers, but nothing
  // runs them, not even one with delay 0.
  ASSERT_EQ(Event_initialiseWithOptions(ctx_, &doc, event::kDeliverOnWaiter), 0);
  Runs runs;
  ASSERT_EQ(Event_registerTimerFunction(ctx_, doc, 0, 0, countRun, &runs), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs.count.load(), 0);
  EXPECT_EQ(Event_finalise(&doc), 0);  // frees the timer that never ran
}

TEST_F(TimerTest, TheClockIsMonotonic) {
  // The timers' clock follows CLOCK_MONOTONIC, which a change of the wall clock does not move.
  struct timespec ts;
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &ts), 0);
  // Seconds and nanoseconds become milliseconds, cut to 32 bits as the clock is: 12 s and
  // 345678901 ns give 12345.
  uint32_t expected =
      static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
  uint32_t now = Pal_ms_clock();
  // The clock is read after expected, so the unsigned difference is the small time between the
  // two, even if the 32-bit value wraps in between.
  EXPECT_LE(static_cast<uint32_t>(now - expected), 5u);
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  uint32_t wall = static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000);
  EXPECT_GT(static_cast<uint32_t>(wall - now), 1000u);  // not the time of day
}

TEST_F(TimerTest, DueTimesCompareAcrossTheClocksWrap) {
  // A timer whose due time lies just past the wrap of the 32-bit clock is in the future, one just
  // before it in the past.
  ASSERT_EQ(Event_stopTimer(ctx_, q_), 0);
  Runs runs;
  uint32_t now = Pal_ms_clock();
  // Due times are compared by their signed 32-bit distance from now. 0x7FFF0000 is below half the
  // range and so counts as future; 0x80010000 is above it and reads as -2147418112, long past, so
  // it runs at once. Each lies 65536 ms from the halfway point, which leaves about a minute before
  // the passing time could move the second one across it.
  ASSERT_EQ(Event_registerTimerFunctionAtTime(ctx_, q_, now + 0x7FFF0000u, countRun, &runs), 0);
  ASSERT_EQ(Event_registerTimerFunctionAtTime(ctx_, q_, now + 0x80010000u, countRun, &runs), 0);
  ASSERT_EQ(Event_startTimer(ctx_, q_), 0);
  EXPECT_TRUE(rt::eventually([&runs] { return runs.count.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Only the second timer ran. The first stays registered and is left to the teardown.
  EXPECT_EQ(runs.count.load(), 1);
}

struct Stopper {
  Event_Queue *queue;
  std::atomic<long> result{-1};
};

void stopFromInside(WenaxContext *ctx, void *arg) {
  auto *s = static_cast<Stopper *>(arg);
  s->result = Event_stopTimer(ctx, s->queue);
}

TEST_F(TimerTest, AFailureToStopTheTimerThreadIsReturnedNotFatal) {
  // The timer thread cannot join itself: the error comes back and the thread is kept for another try.
  Stopper s{q_};
  ASSERT_EQ(Event_registerTimerFunction(ctx_, q_, 0, 0, stopFromInside, &s), 0);
  // The result starts at -1 and changes only when the function has run on the timer thread.
  ASSERT_TRUE(rt::eventually([&s] { return s.result.load() != -1; }));
  EXPECT_EQ(s.result.load(), pal_err::kThreadJoin);
  EXPECT_NE(q_->timers.thread, nullptr);
  // Called from the test's thread, the same stop can join and clears the thread pointer.
  EXPECT_EQ(Event_stopTimer(ctx_, q_), 0);
  EXPECT_EQ(q_->timers.thread, nullptr);
  EXPECT_EQ(Event_stopTimer(ctx_, q_), 0);  // nothing left to stop
}

TEST_F(TimerTest, ManyTimersFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  Runs runs;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<int32_t> removable;
      for (int i = 0; i < kEach; ++i) {
        int32_t id = 0;
        // Delays of 0, 1 and 2 ms make some timers run while others are still being registered or
        // removed.
        ASSERT_EQ(Event_registerTimerFunctionRetId(
                      ctx_, q_, i % 3, 0,
                      [](WenaxContext *c, void *rec) { countRun(c, static_cast<Event_TimerRecord *>(rec)->argument); },
                      &runs, &id),
                  0);
        // Picks every fourth timer, 25 of 100 in each thread. They are removed after the loop, by
        // which time some may have run already.
        if ((i + t) % 4 == 0) removable.push_back(id);
      }
      for (int32_t &id : removable) Event_deregisterTimerById(q_, &id);
    });
  }
  for (auto &t : threads) t.join();
  // Each timer ran once or was removed first; none runs twice.
  EXPECT_TRUE(rt::eventually([&runs] { return runs.count.load() >= kThreads * kEach * 3 / 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(runs.count.load(), kThreads * kEach);
}

}  // namespace
