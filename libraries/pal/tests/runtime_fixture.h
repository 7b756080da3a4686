// Shared pieces of the runtime tests: a context with the thread layer and shut-down callbacks, a gate
// that holds a job or handler until the test opens it, and polling for a condition.
#pragma once

#include "pal/context.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rt {

// Polls every millisecond for at most five seconds; true when the condition held.
inline bool eventually(const std::function<bool()> &condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// Closed until opened; waiters are let through once it is open.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A context with the thread layer and the shut-down callbacks, torn down after the test.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
    finaliseServices();
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  // Services the test brought up beyond the fixture's, finalised after the shut-down callbacks ran.
  virtual void finaliseServices() {}

  WenaxContext *ctx_ = nullptr;
};

}  // namespace rt
