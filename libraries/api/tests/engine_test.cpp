// Bringing the engine up and down: stages, tear-down and what is left behind.
#include "api/engine.h"
#include "image/placeholder.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/memfault.h"
#include "pal/thread.h"
#include "pal/worker.h"
#include "testsupport/testsupport.h"
#include "wasp/bitmap.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

int engineThreadCount(const std::string &prefix = "Bremlot:") { return qz_test::threadsNamed(prefix); }

// Threads name themselves once they run, and a joined one can linger in the task list for a moment.
bool engineThreadsBecome(int count, const std::string &prefix = "Bremlot:") {
  for (int i = 0; i < 5000; ++i) {
    if (engineThreadCount(prefix) == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(Engine, StartsAndStopsTwiceLeavingNothingBehind) {
  for (int round = 0; round < 2; ++round) {
    WenaxContext *ctx = nullptr;
    ASSERT_EQ(Wenax_createEngine(&ctx), 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(Pal_Thread_context(nullptr), ctx);
    EXPECT_NE(ctx->threadRegistry, nullptr);
    EXPECT_NE(ctx->uconv, nullptr);
    EXPECT_NE(ctx->shutdownCallbacks, nullptr);
    EXPECT_NE(ctx->eventQueue, nullptr);
    EXPECT_EQ(ctx->workerPool, nullptr);
    EXPECT_TRUE(engineThreadsBecome(2));  // "Event processor" and "Timer"
    EXPECT_EQ(engineThreadCount("Bremlot: Timer"), 1);
    EXPECT_EQ(engineThreadCount("Bremlot: Event "), 1);
    ASSERT_EQ(Wenax_startEngine(&ctx), 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(ctx->flags & kWenaxFlagAgentsRegistering);
    EXPECT_NE(ctx->workerPool, nullptr);
    EXPECT_NE(ctx->uiEventHandler, nullptr);
    EXPECT_NE(ctx->renderer, nullptr);
    EXPECT_TRUE(engineThreadsBecome(8, "Bremlot: Worker"));
    EXPECT_EQ(finaliseWenax(ctx), 0);
    EXPECT_EQ(ctx->threadRegistry, nullptr);
    EXPECT_EQ(ctx->uconv, nullptr);
    EXPECT_EQ(ctx->commonPerThreadData, nullptr);
    EXPECT_EQ(ctx->shutdownCallbacks, nullptr);
    EXPECT_EQ(ctx->eventQueue, nullptr);
    EXPECT_EQ(ctx->workerPool, nullptr);
    EXPECT_EQ(ctx->uiEventHandler, nullptr);
    EXPECT_EQ(ctx->renderer, nullptr);
    Pal_Mem_free(ctx);
    EXPECT_EQ(Pal_Thread_context(nullptr), nullptr);
    EXPECT_TRUE(engineThreadsBecome(0));
  }
}

// The placeholder pictures come from the image resources that start-up is given, after the image cache, and
// go with the image subsystem at tear-down.
TEST(Engine, StartUpLoadsThePlaceholderPicturesAndTearDownFreesThem) {
  Wenax_Resources resources;
  ASSERT_EQ(Wenax_Resources_create(nullptr, &resources), 0);
  uint64_t afterFirst = 0;
  for (int round = 0; round < 2; ++round) {
    WenaxContext *ctx = nullptr;
    ASSERT_EQ(Wenax_createEngine(&ctx), 0);
    EXPECT_EQ(ctx->imagePlaceholders, nullptr);
    ASSERT_EQ(Wenax_startEngine(&ctx, &resources), 0);
    ASSERT_NE(ctx->imagePlaceholders, nullptr);
    for (int32_t i = 0; i < ImagePlaceholder_Count; ++i) {
      SCOPED_TRACE(i);
      const Wasp_Bitmap *icon = ImagePlaceholder_retrieve(ctx, i);
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->width, 20);
      EXPECT_EQ(icon->height, 20);
      EXPECT_NE(ImagePlaceholder_retrieveAlpha(ctx, i), nullptr);
    }
    // An image made of one goes at tear-down too.
    EXPECT_NE(ImagePlaceholder_retrieveImage(ctx, ImagePlaceholder_Background, 96, nullptr, nullptr), nullptr);
    EXPECT_EQ(finaliseWenax(ctx), 0);
    EXPECT_EQ(ctx->imagePlaceholders, nullptr);
    Pal_Mem_free(ctx);
    EXPECT_TRUE(engineThreadsBecome(0));
    // What the first engine leaves for the process (catalogues, spare blocks) stays; the second gives back
    // all it took, the pictures with it.
    if (round == 0)
      afterFirst = Pal_MemFault_liveBytes();
    else
      EXPECT_LE(Pal_MemFault_liveBytes(), afterFirst);
  }
  Wenax_Resources_destroy(&resources);
}

TEST(Engine, TearDownCopesWithAZeroContext) {
  WenaxContext *ctx = Wenax_newContext();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(finaliseWenax(ctx), 0);  // nothing was set up
  EXPECT_EQ(finaliseWenax(nullptr), 0);
  Pal_Mem_free(ctx);
}

struct Work {
  std::atomic<int> jobs{0};
  std::atomic<int> events{0};
  std::atomic<int> timers{0};
};

void onInformation(WenaxContext *, Event_Record *, void *user, int32_t *) { static_cast<Work *>(user)->events++; }
void jobMain(void *) {}
void jobDone(void *user) { static_cast<Work *>(user)->jobs++; }
void onTimer(WenaxContext *, void *user) { static_cast<Work *>(user)->timers++; }

TEST(Engine, TearDownStopsWorkInFlight) {
  WenaxContext *ctx = nullptr;
  ASSERT_EQ(Wenax_createEngine(&ctx), 0);
  ASSERT_EQ(Wenax_startEngine(&ctx), 0);
  Work work;
  ASSERT_EQ(Event_registerHandler(ctx, ctx->eventQueue, Event_Type_Information, onInformation, &work), 0);
  for (int i = 0; i < 50; ++i) {
    auto *event = static_cast<Event_Record *>(Event_Mem_calloc(ctx, 1, sizeof(Event_Record)));
    ASSERT_NE(event, nullptr);
    event->type = Event_Type_Information;
    ASSERT_EQ(Event_dispatch(ctx->eventQueue, event), 0);
    Worker_Job *job = nullptr;
    ASSERT_EQ(Worker_createInternal(ctx, &job, i % 3, jobMain, &work, jobDone, 8192, "docTranslate"), 0);
    ASSERT_EQ(Worker_detach(job), 0);
  }
  ASSERT_EQ(Event_registerTimerFunction(ctx, ctx->eventQueue, 1, event::kTimerRepeat, onTimer, &work), 0);
  // Events are drained and every job's completion runs before anything is freed.
  EXPECT_EQ(finaliseWenax(ctx), 0);
  EXPECT_EQ(work.events.load(), 50);
  EXPECT_EQ(work.jobs.load(), 50);
  int timers = work.timers.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(work.timers.load(), timers);
  Pal_Mem_free(ctx);
  EXPECT_TRUE(engineThreadsBecome(0));
}

}  // namespace
