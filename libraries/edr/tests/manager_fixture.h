// The document manager on the real event queue and worker pool, with a fake clock, a fake update timer that
// the test fires, and a layout engine that records its runs.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "edr/docmanager.h"
#include "edr/services.h"
#include "engine_fixture.h"

namespace edrtest {

struct FakeTimer {
  int32_t id;
  int32_t delay;
  Edr_DocManager_TimerFn fn;
  void *argument;
  bool live;
};

// One set of fakes per process: the hooks are plain functions.
struct ManagerFakes {
  std::mutex mutex;
  std::vector<FakeTimer> timers;
  int32_t nextId = 0;
  std::atomic<uint32_t> clock{5000};
  std::atomic<int> failRegistrations{0};  // this many registrations fail
  std::atomic<int> failPercent{0};        // or this share of them, at random
  uint32_t seed = 1;
  // Layout: each run advances the clock and answers the next result (the last one repeats).
  std::atomic<uint32_t> runMs{0};
  std::vector<long> results{0};
  std::atomic<int> walks{0};
  std::atomic<int> mutations{0};
  long mutationResult = 1;
  std::atomic<int> laidOut{1};
  void (*duringFirstWalk)(Edr *) = nullptr;  // runs inside the first walk, on the manager thread

  void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    timers.clear();
    nextId = 0;
    clock = 5000;
    failRegistrations = 0;
    failPercent = 0;
    seed = 1;
    runMs = 0;
    results = {0};
    walks = 0;
    mutations = 0;
    mutationResult = 1;
    laidOut = 1;
    duringFirstWalk = nullptr;
  }

  static uint32_t now() { return instance().clock.load(); }
  static long registerTimer(WenaxContext *, Event_Queue *, int32_t delay, Edr_DocManager_TimerFn fn, void *arg,
                            int32_t *id) {
    ManagerFakes &f = instance();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.failRegistrations > 0) {
      f.failRegistrations--;
      return 1;
    }
    if (f.failPercent > 0) {
      f.seed = f.seed * 1103515245u + 12345u;
      if (static_cast<int>((f.seed >> 16) % 100) < f.failPercent) return 1;
    }
    *id = ++f.nextId;
    f.timers.push_back({*id, delay, fn, arg, true});
    return 0;
  }
  static long deregisterTimer(Event_Queue *, int32_t *id) {
    ManagerFakes &f = instance();
    std::lock_guard<std::mutex> lock(f.mutex);
    for (FakeTimer &t : f.timers)
      if (t.id == *id) t.live = false;
    *id = 0;
    return 0;
  }
  static long pauseTimer(Event_Queue *, int32_t) { return 0; }
  static long resumeTimer(Event_Queue *, int32_t) { return 0; }

  static long walk(Edr *doc, void *) {
    ManagerFakes &f = instance();
    int n = f.walks++;
    if (n == 0 && f.duringFirstWalk != nullptr) f.duringFirstWalk(doc);
    f.clock += f.runMs.load();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.results[static_cast<size_t>(n) < f.results.size() ? n : f.results.size() - 1];
  }
  static long mutate(Edr *, const Edr_LayoutLocation *) {
    instance().mutations++;
    return instance().mutationResult;
  }
  static int isLaidOut(Edr *) { return instance().laidOut.load(); }

  // The timers registered for the document so far (live or not), in order.
  std::vector<FakeTimer> timersFor(void *doc) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<FakeTimer> out;
    for (const FakeTimer &t : timers)
      if (t.argument == doc) out.push_back(t);
    return out;
  }
  // Fires the document's live timers as the timer thread would; returns how many fired.
  int fire(WenaxContext *ctx, void *doc) {
    std::vector<FakeTimer> due;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (FakeTimer &t : timers)
        if (t.live && (doc == nullptr || t.argument == doc)) {
          t.live = false;
          due.push_back(t);
        }
    }
    for (const FakeTimer &t : due) t.fn(ctx, t.argument);
    return static_cast<int>(due.size());
  }

  static ManagerFakes &instance() {
    static ManagerFakes fakes;
    return fakes;
  }
};

class ManagerTest : public EngineTest {
 protected:
  void SetUp() override {
    fakes().reset();
    Edr_DocManager_installTimerOps(&kTimers);
    layout_.walkEdr = ManagerFakes::walk;
    layout_.mutationApply = ManagerFakes::mutate;
    visual_.isLaidOut = ManagerFakes::isLaidOut;
    Edr_Services_installLayout(&layout_);
    Edr_Services_installVisual(&visual_);
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    Edr_Services_installLayout(nullptr);
    Edr_Services_installVisual(nullptr);
    Edr_DocManager_installTimerOps(nullptr);
  }
  static ManagerFakes &fakes() { return ManagerFakes::instance(); }

  // Waits until the document's events hold the code n times.
  bool seenTimes(Edr *doc, int32_t code, int n) {
    uint32_t id = Edr_getId(doc);
    return eventually([&] {
      int count = 0;
      for (int32_t c : infoCodesFor(id)) count += c == code;
      return count >= n;
    });
  }
  int countOf(Edr *doc, int32_t code) {
    int count = 0;
    for (int32_t c : infoCodesFor(Edr_getId(doc))) count += c == code;
    return count;
  }
  // Waits until the manager has no job and nothing running.
  static bool idle(Edr *doc) {
    return eventually([doc] {
      pal::MutexGuard lock(&doc->manager.mutex);
      return doc->manager.job == nullptr && !doc->manager.layoutRunning;
    });
  }

  static constexpr Edr_DocManager_TimerOps kTimers = {ManagerFakes::now, ManagerFakes::registerTimer,
                                                      ManagerFakes::deregisterTimer, ManagerFakes::pauseTimer,
                                                      ManagerFakes::resumeTimer};
  Edr_LayoutServices layout_{};
  Edr_VisualServices visual_{};
};

}  // namespace edrtest
