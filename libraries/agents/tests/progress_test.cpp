// Progress reporting: the weighted total of the tasks, when a change is reported, the download limit and
// the download hook's counting of repeated requests.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "agents/progress.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"

namespace {

// Drives a Progress object through changes to its tasks and checks the weighted total, the reports
// sent out and the errors returned. Each test builds its object with make(), which sets the
// download limit property first, and TearDown releases it. Reports go through a process-wide
// dispatcher into the shared events list, which outlives a single test, so SetUp empties it and
// TearDown removes the dispatcher. Expected totals rest on shares of 30 for the source, 50 for
// images, 10 for documents loaded and 10 for completion.
std::mutex eventsMutex;
std::vector<std::pair<int32_t, int64_t>> events;

// Takes the lock because one test increments from four threads at once, and vector growth is not
// thread-safe. Returning 0 reports success to the caller.
long recordInfo(WenaxContext *, int32_t code, int64_t value) {
  std::lock_guard<std::mutex> lock(eventsMutex);
  events.emplace_back(code, value);
  return 0;
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZProgressTest");
    ASSERT_NE(ctx_->properties, nullptr);
    events.clear();
    Progress_setInfoDispatcher(recordInfo);
  }
  // Releases the test's own reference while the context, its properties and its threads still
  // exist. The count of 0 then proves that no test left a reference behind. The context's memory
  // goes last because the finalisers before it still use it.
  void TearDown() override {
    Progress_destroy(p_);
    EXPECT_EQ(ctx_->progressCount, 0);
    Progress_setInfoDispatcher(nullptr);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  // The limit has to be in the properties before the object is created; later changes are picked
  // up by Progress_reset. 0 means no limit. The id 77 is what reports are expected to carry as
  // their value.
  void make(uint32_t downloadLimit = 0) {
    Pal_Properties_setInt(ctx_, ctx_->properties, Progress_DownloadLimitKey, downloadLimit, 0);
    ASSERT_EQ(Progress_create(ctx_, &p_), 0);
    ASSERT_NE(p_, nullptr);
    Progress_setEdrId(p_, 77);
  }
  int count(int32_t code) const {
    int n = 0;
    for (const auto &[c, v] : events) n += c == code ? 1 : 0;
    return n;
  }
  // Passes the standard weights, so the answer is the total kept from the last report and not a
  // fresh computation.
  int32_t total() { return Progress_getTotal(p_, tasksWeights); }

  WenaxContext *ctx_ = nullptr;
  Progress *p_ = nullptr;
};

TEST_F(ProgressTest, TotalsFollowTheWeightsOfTheExample) {
  make(1000);
  EXPECT_EQ(ctx_->progressCount, 1);
  // One of two documents loaded: 15 of the source's share and 5 of the documents'.
  ASSERT_EQ(Progress_setMax(p_, Progress_Task_DocumentsLoaded, 2), 0);
  ASSERT_EQ(Progress_set(p_, Progress_Task_DocumentsLoaded, 1), 0);
  EXPECT_EQ(total(), 20);
  // A source of unknown length adds half of what is left of its share.
  ASSERT_EQ(Progress_setMax(p_, Progress_Task_Source, -1), 0);
  // The documents give 15 + 5 as before. The source has 15 of its 30 left, and half of that, 7.5,
  // counts as 7, so the total is 20 + 7 = 27.
  EXPECT_EQ(total(), 27);
  ASSERT_EQ(Progress_setMax(p_, Progress_Task_Downloaded, -1), 0);
  // One past the limit of 1000. Going over it also makes the total 100, whatever the other tasks
  // say.
  EXPECT_EQ(Progress_increment(p_, Progress_Task_Downloaded, 1001), Progress_Err_DownloadLimit);
  EXPECT_EQ(total(), 100);
  ASSERT_FALSE(events.empty());
  for (const auto &[c, v] : events) EXPECT_EQ(v, 77);
}

TEST_F(ProgressTest, WeightedTotalsOfEveryTask) {
  make();
  struct Case {
    const char *name;
    Progress_Task tasks[Progress_TaskCount];
    int32_t total;
  };
  // Tasks are in the order source, images, documents loaded, completion, downloaded, each as
  // current and maximum. Half the images gives 30 + 50 * 2 / 4 + 10 = 65: with all documents
  // loaded the source has its full share. Images with maximum 0 count as done, hence 30 + 50 + 10
  // = 90, while a maximum of -1 earns nothing until completion, hence 30 + 10 = 40. A total of -1
  // means that none can be given.
  const Case cases[] = {
      {"nothing known", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0},
      {"documents not counted", {{0, 0}, {0, 0}, {-1, 2}, {0, 0}, {0, 0}}, -1},
      {"documents without maximum", {{0, 0}, {0, 0}, {0, -1}, {0, 0}, {0, 0}}, -1},
      {"half the source read", {{50, 100}, {0, 0}, {0, 1}, {0, 0}, {0, 0}}, 15},
      {"documents loaded, no images", {{0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}}, 90},
      {"documents loaded and completed", {{0, 0}, {0, 0}, {1, 1}, {1, 1}, {0, 0}}, 100},
      {"half the images", {{0, 0}, {2, 4}, {1, 1}, {0, 0}, {0, 0}}, 65},
      {"completion without maximum", {{0, 0}, {0, 0}, {1, 1}, {0, -1}, {0, 0}}, -1},
      {"images without maximum when the rest is done", {{0, 0}, {0, -1}, {1, 1}, {1, 1}, {0, 0}}, 100},
      {"images without maximum, not completed", {{0, 0}, {0, -1}, {1, 1}, {0, 0}, {0, 0}}, 40},
  };
  for (const Case &c : cases) {
    for (int32_t t = 0; t < Progress_TaskCount; ++t) {
      // The maximum goes in before the current value, which would otherwise be clamped to the
      // maximum of the previous case.
      Progress_setMax(p_, t, c.tasks[t].maximum);
      Progress_set(p_, t, c.tasks[t].current);
      Progress_setMax(p_, t, c.tasks[t].maximum);
    }
    // Other weights are computed on the spot; the standard ones come from the last report.
    const uint32_t same[] = {30, 50, 10, 10, 1};
    EXPECT_EQ(Progress_getTotal(p_, same), c.total) << c.name;
  }
  const uint32_t sourceOnly[] = {100, 0, 0, 0, 0};
  Progress_reset(p_);
  Progress_setMax(p_, Progress_Task_DocumentsLoaded, 4);
  Progress_set(p_, Progress_Task_DocumentsLoaded, 1);
  // The source itself has no counts after the reset, so its share follows the documents: 1 of 4
  // gives 100 / 4 = 25.
  EXPECT_EQ(Progress_getTotal(p_, sourceOnly), 25);
}

TEST_F(ProgressTest, ATaskIsReportedWhenItMovesFivePointsOrTheTotalChanges) {
  make();
  ASSERT_EQ(Progress_setMax(p_, Progress_Task_Images, 200), 0);
  // 9 of 200 is 4.5 points, short of five; 10 of 200 is exactly five and is reported. 14 is seven
  // points, only two beyond the last report, so it stays silent.
  ASSERT_EQ(Progress_set(p_, Progress_Task_Images, 9), 0);
  EXPECT_EQ(count(Progress_Info_Changed), 0);
  ASSERT_EQ(Progress_set(p_, Progress_Task_Images, 10), 0);
  EXPECT_EQ(count(Progress_Info_Changed), 1);
  ASSERT_EQ(Progress_set(p_, Progress_Task_Images, 14), 0);
  EXPECT_EQ(count(Progress_Info_Changed), 1);
  // The total moves with the documents even by less than five points.
  Progress_setMax(p_, Progress_Task_DocumentsLoaded, 100);
  events.clear();
  ASSERT_EQ(Progress_set(p_, Progress_Task_DocumentsLoaded, 4), 0);
  EXPECT_EQ(count(Progress_Info_Changed), 1);
  // Reports without any task having moved, so the count rises from 1 to 2.
  EXPECT_EQ(Progress_changed(p_), 0);
  EXPECT_EQ(count(Progress_Info_Changed), 2);
}

TEST_F(ProgressTest, TasksClampToTheirMaximumAndUncountedTasksIgnoreIncrements) {
  make();
  int32_t cur = 0, max = 0;
  Progress_setMax(p_, Progress_Task_Images, 5);
  Progress_set(p_, Progress_Task_Images, 9);
  Progress_get(p_, Progress_Task_Images, &cur, &max);
  EXPECT_EQ(cur, 5);
  EXPECT_EQ(max, 5);
  EXPECT_EQ(Progress_increment(p_, Progress_Task_Images, 3), 0);
  Progress_get(p_, Progress_Task_Images, &cur, nullptr);
  EXPECT_EQ(cur, 5);
  // A current value of -1 marks a task that is not counted: the increment by 3 leaves it at -1. A
  // maximum of -1 likewise survives incrementMax and does not become 2.
  Progress_set(p_, Progress_Task_Source, -1);
  Progress_setMax(p_, Progress_Task_Source, -1);
  Progress_increment(p_, Progress_Task_Source, 3);
  Progress_get(p_, Progress_Task_Source, &cur, nullptr);
  EXPECT_EQ(cur, -1);
  Progress_incrementMax(p_, Progress_Task_Source, 3);
  Progress_get(p_, Progress_Task_Source, nullptr, &max);
  EXPECT_EQ(max, -1);
  // Task numbers run from 0 to 4, so 5 is the first one refused.
  EXPECT_EQ(Progress_set(p_, 5, 1), Progress_Err_Argument);
  EXPECT_EQ(Progress_increment(nullptr, 0, 1), Progress_Err_Argument);

  // What is left becomes the new task.
  Progress_setMax(p_, Progress_Task_Images, 10);
  Progress_set(p_, Progress_Task_Images, 4);
  Progress_setMax(p_, Progress_Task_DocumentsLoaded, -1);
  Progress_set(p_, Progress_Task_DocumentsLoaded, 3);
  // Images stand at 4 of 10, so they become 0 of 6. The documents have no maximum to subtract
  // from: their current 3 drops to 0 and the maximum stays -1.
  Progress_normalise(p_);
  Progress_get(p_, Progress_Task_Images, &cur, &max);
  EXPECT_EQ(cur, 0);
  EXPECT_EQ(max, 6);
  Progress_get(p_, Progress_Task_DocumentsLoaded, &cur, &max);
  EXPECT_EQ(cur, 0);
  EXPECT_EQ(max, -1);
  // A task without maximum starts again from nothing.
  Progress_get(p_, Progress_Task_Source, &cur, &max);
  EXPECT_EQ(cur, 0);
}

TEST_F(ProgressTest, TheDownloadLimitStopsLoadingOnce) {
  make(1000);
  Progress_setMax(p_, Progress_Task_Downloaded, -1);
  EXPECT_EQ(Progress_increment(p_, Progress_Task_Downloaded, 600), 0);
  // 600 + 400 meets the limit exactly, which is still allowed; only the next unit exceeds it.
  EXPECT_EQ(Progress_increment(p_, Progress_Task_Downloaded, 400), 0);
  EXPECT_EQ(Progress_isDownloadLimitReached(p_), 0);
  EXPECT_EQ(Progress_increment(p_, Progress_Task_Downloaded, 1), Progress_Err_DownloadLimit);
  EXPECT_EQ(count(Progress_Info_DownloadLimitReached), 1);
  // Once exceeded, the state sticks: changes to other tasks and the download hook fail too, but
  // the event is not sent a second time.
  EXPECT_EQ(Progress_increment(p_, Progress_Task_Downloaded, 1), Progress_Err_DownloadLimit);
  EXPECT_EQ(Progress_increment(p_, Progress_Task_Images, 1), Progress_Err_DownloadLimit);
  EXPECT_EQ(Progress_incrementMax(p_, Progress_Task_Images, 1), Progress_Err_DownloadLimit);
  EXPECT_EQ(Progress_callback(p_, 0, 10, 1, 0), Progress_Err_DownloadLimit);
  EXPECT_EQ(count(Progress_Info_DownloadLimitReached), 1);
  EXPECT_EQ(Progress_isDownloadLimitReached(p_), 1);
  EXPECT_EQ(total(), 100);
  // A reset reads the limit again and starts over.
  Pal_Properties_setInt(ctx_, ctx_->properties, Progress_DownloadLimitKey, 0, 0);
  Progress_reset(p_);
  EXPECT_EQ(Progress_isDownloadLimitReached(p_), 0);
  EXPECT_EQ(p_->downloadLimit, 0);
  // -1 stands for no total reported yet.
  EXPECT_EQ(p_->lastTotal, -1);
  Progress_setMax(p_, Progress_Task_Downloaded, -1);
  EXPECT_EQ(Progress_increment(p_, Progress_Task_Downloaded, 5000), 0);
  EXPECT_EQ(Progress_isDownloadLimitReached(nullptr), 0);
}

TEST_F(ProgressTest, RepeatedRequestsForOneResourceCountOnce) {
  make(100000);
  int32_t cur = 0, max = 0;
  // The arguments after the object are the amount to add, the amount to add to the maximum, the
  // request's mode and its key. The second, identical call with mode 2 finds key 7 recorded and
  // adds nothing.
  EXPECT_EQ(Progress_callback(p_, 10, 50, 2, 7), 0);
  EXPECT_EQ(Progress_callback(p_, 10, 50, 2, 7), 0);
  Progress_get(p_, Progress_Task_Downloaded, &cur, &max);
  EXPECT_EQ(cur, 10);
  EXPECT_EQ(max, 50);
  // A first request records its key, so a repeat of it counts nothing.
  EXPECT_EQ(Progress_callback(p_, 5, 0, 0, 8), 0);
  EXPECT_EQ(Progress_callback(p_, 5, 0, 2, 8), 0);
  // Mode 1 counts even though key 8 is known, which makes 10 + 5 + 5 = 20; only the mode 2 repeat
  // was dropped.
  EXPECT_EQ(Progress_callback(p_, 5, 0, 1, 8), 0);
  Progress_get(p_, Progress_Task_Downloaded, &cur, nullptr);
  EXPECT_EQ(cur, 20);
  // Many keys grow the array.
  for (int32_t k = 100; k < 200; ++k) EXPECT_EQ(Progress_callback(p_, 0, 1, 2, k), 0);
  // Keys 7 and 8 and the hundred new ones make 102. Each new key also adds 1 to the maximum, 50 +
  // 100 = 150.
  EXPECT_GE(p_->keyCapacity, 102);
  Progress_get(p_, Progress_Task_Downloaded, nullptr, &max);
  EXPECT_EQ(max, 150);
}

TEST_F(ProgressTest, WithoutALimitRepeatableRequestsCountNothing) {
  make();
  int32_t cur = 0;
  Progress_setMax(p_, Progress_Task_Downloaded, -1);
  // With no limit set, a mode 2 request is dropped even the first time. The mode 0 request after
  // it, with the same key, adds its 10, and no key array is ever allocated.
  EXPECT_EQ(Progress_callback(p_, 10, 0, 2, 1), 0);
  EXPECT_EQ(Progress_callback(p_, 10, 0, 0, 1), 0);
  Progress_get(p_, Progress_Task_Downloaded, &cur, nullptr);
  EXPECT_EQ(cur, 10);
  EXPECT_EQ(p_->keys, nullptr);
}

TEST_F(ProgressTest, ReferencesKeepTheObjectAndThreadsShareIt) {
  make();
  Progress *second = p_;
  Progress_createReference(&second);
  EXPECT_EQ(p_->references, 2);
  // Drops only the added reference, so the object stays counted in the context and p_ remains
  // usable; TearDown releases the last one.
  Progress_destroy(second);
  EXPECT_EQ(ctx_->progressCount, 1);
  // Without a maximum nothing clamps the count, so 4 * 500 increments must give exactly 2000; a
  // lost update would show as less.
  Progress_setMax(p_, Progress_Task_Images, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([this] {
      for (int j = 0; j < 500; ++j) Progress_increment(p_, Progress_Task_Images, 1);
    });
  for (std::thread &t : threads) t.join();
  int32_t cur = 0;
  Progress_get(p_, Progress_Task_Images, &cur, nullptr);
  EXPECT_EQ(cur, 2000);
  Progress_destroy(nullptr);
}

}  // namespace
