// The document model on the real worker pool: the last release of a document on its loading or manager
// job's own thread hands teardown to a detached job, other threads tear down at once and join the loader.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "edr/cde.h"
#include "edr/services.h"
#include "edr_record.h"
#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/thread.h"
#include "pal/worker.h"

#include <gtest/gtest.h>

namespace {

// The document plugin sees where teardown runs: its destroy function is teardown's first step.
struct Watch {
  Edr_PluginDestroyFn destroy;  // first, as every plugin record
  std::atomic<int> tornDown{0};
  std::atomic<Worker_Job *> job{nullptr};
  std::string thread;
};
Watch g_watch;

void watchTeardown(void *plugin) {
  auto *w = static_cast<Watch *>(plugin);
  w->job = Worker_currentJob();
  Pal_Thread *self = Pal_Thread_self();
  const char *name = self != nullptr ? Pal_Thread_getName(self) : nullptr;
  w->thread = name != nullptr ? name : "";
  w->tornDown++;
}

long attachWatch(WenaxContext *, Edr *, void **slot) {
  *slot = &g_watch;
  return 0;
}

bool eventually(const std::function<bool()> &condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// A job standing for the document's loader or manager; it waits for its handle to be stored.
struct Holder {
  Pal_Semaphore go;
  Edr *doc = nullptr;
  bool releaseAfterWait = true;
  std::atomic<int> started{0};
  std::atomic<long> waitResult{-1};
  std::atomic<int> returned{0};
};

void holderMain(void *arg) {
  auto *h = static_cast<Holder *>(arg);
  h->started = 1;
  h->waitResult = Pal_Thread_semaphoreWaitInterruptible(&h->go);
  if (h->releaseAfterWait) Edr_destroy(h->doc);
  h->returned = 1;
}

class WorkerJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_watch.destroy = watchTeardown;
    g_watch.tornDown = 0;
    g_watch.job = nullptr;
    g_watch.thread.clear();
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Worker_initialise(ctx_), 0);
    cde_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    ASSERT_NE(cde_, nullptr);
    ASSERT_EQ(Pal_Thread_mutexInit(ctx_, &cde_->mutex), 0);
    ASSERT_EQ(Pal_Thread_semaphoreInit(ctx_, &cde_->jobsFinished, 0, 1), 0);
    cde_->documentPlugin = attachWatch;
    ctx_->loader = cde_;
    Edr_Services_installJobs(Edr_Services_workerJobs());
    ASSERT_EQ(Pal_Thread_semaphoreInit(ctx_, &holder_.go, 0, 1), 0);
  }
  void TearDown() override {
    EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
    EXPECT_EQ(Worker_finalise(ctx_), 0);
    Edr_Services_installJobs(nullptr);
    Pal_Thread_semaphoreDestroy(&holder_.go);
    EXPECT_EQ(cde_->docListHead, nullptr);
    Pal_Thread_semaphoreDestroy(&cde_->jobsFinished);
    Pal_Thread_doMutexDestroy(&cde_->mutex);
    Pal_Mem_free(cde_);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }

  int32_t runningDocJobs() {
    pal::MutexGuard guard(&cde_->mutex);
    return cde_->runningDocJobs;
  }
  // Starts the holder job as the loader would start its "docTranslate" job.
  Worker_Job *startHolder() {
    Worker_Job *job = nullptr;
    EXPECT_EQ(Worker_createInternal(ctx_, &job, worker::kDocTranslate.priority, holderMain, &holder_, nullptr,
                                    worker::kDocTranslate.stackNeeded, worker::kDocTranslate.name),
              0);
    return job;
  }
  Edr *create() {
    Edr *doc = nullptr;
    EXPECT_EQ(Edr_create(ctx_, &doc, nullptr), 0);
    holder_.doc = doc;
    return doc;
  }

  WenaxContext *ctx_ = nullptr;
  Cde_State *cde_ = nullptr;
  Holder holder_;
};

void countDone(void *data) { (*static_cast<std::atomic<int> *>(data))++; }
void nothing(void *) {}

TEST_F(WorkerJobsTest, TheTableRunsDetachedJobsAndKnowsTheJobOfTheCallingThread) {
  const Edr_JobServices *jobs = Edr_Services_workerJobs();
  ASSERT_NE(jobs, nullptr);
  std::atomic<int> dones{0};
  EXPECT_EQ(jobs->createDetached(ctx_, "detached", 8192, nothing, countDone, &dones), 0);
  EXPECT_TRUE(eventually([&dones] { return dones.load() == 1; }));

  EXPECT_EQ(jobs->runsOnCallingThread(nullptr), 0);
  holder_.releaseAfterWait = false;
  Worker_Job *job = startHolder();
  EXPECT_EQ(jobs->runsOnCallingThread(job), 0);  // this thread does not run it
  Pal_Thread_semaphoreSignal(&holder_.go);
  EXPECT_EQ(jobs->join(job), 0);

  // Once the pool has stopped a detached job is refused and its completion never runs.
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
  EXPECT_EQ(jobs->createDetached(ctx_, "late", 8192, nothing, countDone, &dones), worker::kStopping);
  EXPECT_EQ(dones.load(), 1);
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
}

// Which of the document's job fields names the job that drops the last reference.
enum class Role { Loader, Manager };

TEST_F(WorkerJobsTest, TheLastReleaseOnTheDocumentsOwnJobIsHandedToADetachedJob) {
  for (Role role : {Role::Loader, Role::Manager}) {
    SCOPED_TRACE(role == Role::Loader ? "loader" : "manager");
    g_watch.tornDown = 0;
    holder_.started = 0;
    holder_.returned = 0;
    Edr *doc = create();
    Edr_WeakRef *weak = nullptr;
    ASSERT_EQ(Edr_WeakRef_create(&weak, doc), 0);
    Worker_Job *job = startHolder();
    if (role == Role::Loader) {
      pal::MutexGuard guard(&doc->loaderMutex);
      doc->loaderJob = job;
      doc->loaderActive = 1;
    } else {
      pal::MutexGuard guard(&doc->manager.mutex);
      doc->manager.job = job;
    }
    Pal_Thread_semaphoreSignal(&holder_.go);

    ASSERT_TRUE(eventually([] { return g_watch.tornDown.load() == 1; }));
    ASSERT_TRUE(eventually([this] { return holder_.returned.load() == 1 && runningDocJobs() == 0; }));
    EXPECT_NE(g_watch.job.load(), nullptr);
    EXPECT_NE(g_watch.job.load(), job);
    EXPECT_EQ(g_watch.thread, worker::kDestroyDocument.name);
    Edr *strong = nullptr;
    EXPECT_EQ(Edr_WeakRef_getEdr(weak, &strong), 0);
    EXPECT_EQ(strong, nullptr);
    Edr_WeakRef_destroy(weak);
    // Teardown joined the handle in either role: the manager's finalisation joins its job too.
  }
}

TEST_F(WorkerJobsTest, AnotherThreadTearsDownAtOnceAndStopsAndJoinsTheLoader) {
  holder_.releaseAfterWait = false;
  Edr *doc = create();
  Worker_Job *job = startHolder();
  ASSERT_TRUE(eventually([this] { return holder_.started.load() == 1; }));
  {
    pal::MutexGuard guard(&doc->loaderMutex);
    doc->loaderJob = job;
    doc->loaderActive = 1;
  }
  EXPECT_EQ(Edr_destroy(doc), 0);
  EXPECT_EQ(g_watch.tornDown.load(), 1);
  EXPECT_EQ(g_watch.job.load(), nullptr);
  // The loader was asked to stop and had ended before the teardown went on.
  EXPECT_EQ(holder_.waitResult.load(), pal_err::kStopRequested);
  EXPECT_EQ(holder_.returned.load(), 1);
  EXPECT_EQ(runningDocJobs(), 0);
}

TEST_F(WorkerJobsTest, WhileThePoolStopsTheLoaderTearsDownOnItsOwnThread) {
  Edr *doc = create();
  Worker_Job *job = startHolder();
  ASSERT_TRUE(eventually([this] { return holder_.started.load() == 1; }));
  {
    pal::MutexGuard guard(&doc->loaderMutex);
    doc->loaderJob = job;
    doc->loaderActive = 1;
  }
  // Stopping the workers wakes the loader, whose release can no longer start a job: it tears the
  // document down itself and lets the pool free its own handle.
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
  EXPECT_EQ(holder_.waitResult.load(), pal_err::kStopRequested);
  EXPECT_EQ(holder_.returned.load(), 1);
  EXPECT_EQ(g_watch.tornDown.load(), 1);
  EXPECT_EQ(g_watch.job.load(), job);
  EXPECT_EQ(runningDocJobs(), 0);
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
}

}  // namespace
