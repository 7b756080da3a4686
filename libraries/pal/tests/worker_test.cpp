// The worker pool: the reserve rule, stack fit, join, detach, cancellation, names and tear-down.
#include "pal/worker.h"

#include "pal/error.h"
#include "runtime_fixture.h"
#include "testsupport/testsupport.h"

#include <dirent.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the worker pool through its public calls and watches it from outside. The fixture starts
// a pool in the context before each test and finishes it in finaliseServices. Many tests post Held
// jobs through Jobs: heldMain reports that it runs and then blocks on its semaphore, so the test
// fixes how many workers are busy before it posts the job under study. Expected starts are polled,
// expected non-starts are given a short fixed wait. Handles end in a join or a detach, and a job
// has to be through with its data before the test lets that data go.
class WorkerTest : public rt::ContextTest {
 protected:
  void SetUp() override {
    // Comes first because Worker_initialise needs the context of the base fixture.
    rt::ContextTest::SetUp();
    ASSERT_EQ(Worker_initialise(ctx_), 0);
  }
  void finaliseServices() override { EXPECT_EQ(Worker_finalise(ctx_), 0); }
};

// A job that runs until the test lets it go or the worker is asked to stop.
struct Held {
  Pal_Semaphore release;
  std::atomic<int> started{0};
  std::atomic<int> mains{0};
  std::atomic<int> dones{0};
  // Stays -1 until heldMain is past its wait; then 0 after a signal, or kStopRequested when the
  // worker was told to stop.
  std::atomic<long> waitResult{-1};
  // Compared between jobs to see which worker ran them. The worker outlives the job, so it can
  // still be asked for its name after a join.
  std::atomic<Pal_Thread *> thread{nullptr};
  std::string osName;
};

void heldMain(void *arg) {
  auto *h = static_cast<Held *>(arg);
  h->thread = Pal_Thread_self();
  h->osName = Pal_Thread_getOsName(Pal_Thread_self());
  h->mains++;
  // Set after the fields above. osName is a plain string, and a test may read it only because it
  // has seen this atomic store first.
  h->started = 1;
  h->waitResult = Pal_Thread_semaphoreWaitInterruptible(&h->release);
}

// Also runs for a job cancelled in the queue, whose main function never ran.
void heldDone(void *arg) { static_cast<Held *>(arg)->dones++; }

class Jobs {
 public:
  explicit Jobs(WenaxContext *ctx) : ctx_(ctx) {}
  // Runs when the test body ends, before the fixture finishes the pool. By then no job may still
  // be waiting on one of these semaphores.
  ~Jobs() {
    for (auto &h : held_) Pal_Thread_semaphoreDestroy(&h->release);
  }
  Held *make() {
    // Each Held has its own allocation, because running jobs keep its address while the vector
    // grows.
    held_.push_back(std::make_unique<Held>());
    Held *h = held_.back().get();
    EXPECT_EQ(Pal_Thread_semaphoreInit(ctx_, &h->release, 0, 1), 0);
    return h;
  }
  Worker_Job *start(Held *h, int priority, int32_t stack = 8192, const char *name = "held") {
    Worker_Job *job = nullptr;
    // EXPECT_EQ, since ASSERT_EQ cannot be used in a function that returns a value.
    EXPECT_EQ(Worker_createInternal(ctx_, &job, priority, heldMain, h, heldDone, stack, name), 0);
    return job;
  }

 private:
  WenaxContext *ctx_;
  std::vector<std::unique_ptr<Held>> held_;
};

bool started(Held *h) {
  return rt::eventually([h] { return h->started.load() == 1; });
}

// Stays false for a short while: the job did not start.
bool staysIdle(Held *h) {
  // Absence cannot be polled for, so this waits a fixed time. A slow machine does not make a
  // correct pool fail: the job stays queued however long the wait lasts.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return h->started.load() == 0;
}


// The pool has eight workers. A job of priority p starts only when at least 3 - p of them are
// idle: one for priority 2, two for 1, three for 0. Seven busy workers leave one, enough for
// priority 2 only.
TEST_F(WorkerTest, WithSevenBusyAPriorityOneJobQueuesWhileAPriorityTwoJobStarts) {
  Jobs jobs(ctx_);
  std::vector<std::pair<Held *, Worker_Job *>> busy;
  for (int i = 0; i < 7; ++i) {
    Held *h = jobs.make();
    busy.emplace_back(h, jobs.start(h, 2));
    // Waiting for each start keeps the number of idle workers exact before the next step.
    ASSERT_TRUE(started(h));
  }
  Held *low = jobs.make();
  Worker_Job *lowJob = jobs.start(low, 1);
  EXPECT_TRUE(staysIdle(low));  // one idle worker is below the two a priority-1 job needs
  Held *high = jobs.make();
  Worker_Job *highJob = jobs.start(high, 2);
  EXPECT_TRUE(started(high));
  EXPECT_EQ(low->started.load(), 0);

  // Freeing two workers lets the queued job start on one of them.
  Pal_Thread_semaphoreSignal(&busy[0].first->release);
  // All eight were busy, so a single release would leave one idle worker, still short of the two
  // that priority 1 needs.
  Pal_Thread_semaphoreSignal(&high->release);
  EXPECT_TRUE(started(low));
  Pal_Thread_semaphoreSignal(&low->release);
  // The first job gets a second signal here. It has already left its wait, so the signal is simply
  // left over.
  for (auto &[h, job] : busy) Pal_Thread_semaphoreSignal(&h->release);
  for (auto &[h, job] : busy) EXPECT_EQ(Worker_join(job), 0);
  EXPECT_EQ(Worker_join(highJob), 0);
  EXPECT_EQ(Worker_join(lowJob), 0);
  // Read after the joins, which are expected to return only when the completion has run.
  for (auto &[h, job] : busy) EXPECT_EQ(h->dones.load(), 1);
  EXPECT_EQ(low->mains.load(), 1);
  EXPECT_EQ(low->dones.load(), 1);
}

TEST_F(WorkerTest, APriorityZeroJobKeepsThreeWorkersInReserve) {
  Jobs jobs(ctx_);
  std::vector<std::pair<Held *, Worker_Job *>> busy;
  // Six busy workers leave two idle: enough for priority 1, one short for priority 0.
  for (int i = 0; i < 6; ++i) {
    Held *h = jobs.make();
    busy.emplace_back(h, jobs.start(h, 2));
    ASSERT_TRUE(started(h));
  }
  Held *lowest = jobs.make();
  Worker_Job *lowestJob = jobs.start(lowest, 0);
  EXPECT_TRUE(staysIdle(lowest));
  Held *middle = jobs.make();
  Worker_Job *middleJob = jobs.start(middle, 1);
  EXPECT_TRUE(started(middle));
  Pal_Thread_semaphoreSignal(&middle->release);
  EXPECT_EQ(Worker_join(middleJob), 0);
  // The middle job has given its worker back, but that makes two idle again, not three. The
  // release below brings the third.
  EXPECT_EQ(lowest->started.load(), 0);
  Pal_Thread_semaphoreSignal(&busy[0].first->release);
  EXPECT_TRUE(started(lowest));
  Pal_Thread_semaphoreSignal(&lowest->release);
  for (auto &[h, job] : busy) Pal_Thread_semaphoreSignal(&h->release);
  for (auto &[h, job] : busy) EXPECT_EQ(Worker_join(job), 0);
  EXPECT_EQ(Worker_join(lowestJob), 0);
}

TEST_F(WorkerTest, ALargeStackJobWaitsWhileBothLargeWorkersAreBusy) {
  Jobs jobs(ctx_);
  Held *a = jobs.make();
  Held *b = jobs.make();
  // Just two of the eight workers have a stack for 40960, so these two jobs take both.
  Worker_Job *ja = jobs.start(a, 2, 40960, "Edr_manager");
  Worker_Job *jb = jobs.start(b, 2, 40960, "Edr_manager");
  ASSERT_TRUE(started(a));
  ASSERT_TRUE(started(b));
  Held *c = jobs.make();
  Worker_Job *jc = jobs.start(c, 2, 40960, "Edr_manager");
  EXPECT_TRUE(staysIdle(c));  // six small workers are idle, but none has the stack
  // A small job still starts at once.
  Held *small = jobs.make();
  Worker_Job *js = jobs.start(small, 2, 8192);
  EXPECT_TRUE(started(small));
  EXPECT_NE(small->thread.load(), a->thread.load());
  EXPECT_NE(small->thread.load(), b->thread.load());

  Pal_Thread_semaphoreSignal(&a->release);
  EXPECT_TRUE(started(c));
  EXPECT_EQ(c->thread.load(), a->thread.load());  // the large worker that came free took it
  for (Held *h : {b, c, small}) Pal_Thread_semaphoreSignal(&h->release);
  for (Worker_Job *j : {ja, jb, jc, js}) EXPECT_EQ(Worker_join(j), 0);
}

TEST_F(WorkerTest, AQueuedLargeJobStartsOnAnIdleLargeWorkerWhenASmallOneComesFree) {
  Jobs jobs(ctx_);
  std::vector<std::pair<Held *, Worker_Job *>> busy;
  for (int i = 0; i < 6; ++i) {
    Held *h = jobs.make();
    // A stack of 0 fits any worker, so this relies on the pool giving such jobs to the smaller
    // workers first and leaving the two large ones idle.
    busy.emplace_back(h, jobs.start(h, 2, 0));
    ASSERT_TRUE(started(h));
  }
  // Two idle workers (the large ones) are below the three a priority-0 job needs.
  Held *large = jobs.make();
  Worker_Job *jl = jobs.start(large, 0, 40960, "Edr_manager");
  EXPECT_TRUE(staysIdle(large));
  // A small worker comes free: it cannot take the job, but a large one that was idle all along can.
  Pal_Thread_semaphoreSignal(&busy[0].first->release);
  // The release makes three workers idle, which satisfies priority 0. The pool therefore has to
  // look at all idle workers and not just at the one that came free.
  EXPECT_TRUE(started(large));
  EXPECT_NE(large->thread.load(), busy[0].first->thread.load());
  Pal_Thread_semaphoreSignal(&large->release);
  for (auto &[h, job] : busy) Pal_Thread_semaphoreSignal(&h->release);
  for (auto &[h, job] : busy) EXPECT_EQ(Worker_join(job), 0);
  EXPECT_EQ(Worker_join(jl), 0);
  EXPECT_EQ(large->mains.load(), 1);
}

TEST_F(WorkerTest, StacksAreComparedUnsignedAndOnlyTheMiddleAndLargeWorkersFitSixteenK) {
  Jobs jobs(ctx_);
  std::vector<std::pair<Held *, Worker_Job *>> mid;
  // Four workers fit 16384: the two large ones and two of middle size. The fifth such job has to
  // queue although four small workers are idle.
  for (int i = 0; i < 4; ++i) {
    Held *h = jobs.make();
    mid.emplace_back(h, jobs.start(h, 2, 16384, "docTranslate"));
    ASSERT_TRUE(started(h));
  }
  Held *fifth = jobs.make();
  Worker_Job *j5 = jobs.start(fifth, 2, 16384, "docTranslate");
  EXPECT_TRUE(staysIdle(fifth));
  Held *negative = jobs.make();  // -1 asks for more than any worker has
  // Taken as unsigned 32-bit, -1 is 4294967295. In a signed comparison it would be below every
  // stack size and the job would start at once.
  Worker_Job *jn = jobs.start(negative, 2, -1, "huge");
  EXPECT_TRUE(staysIdle(negative));
  for (auto &[h, job] : mid) Pal_Thread_semaphoreSignal(&h->release);
  EXPECT_TRUE(started(fifth));
  Pal_Thread_semaphoreSignal(&fifth->release);
  for (auto &[h, job] : mid) EXPECT_EQ(Worker_join(job), 0);
  EXPECT_EQ(Worker_join(j5), 0);
  EXPECT_EQ(negative->started.load(), 0);
  EXPECT_EQ(Worker_join(jn), 0);  // queued: only its completion runs
  EXPECT_EQ(negative->mains.load(), 0);
  EXPECT_EQ(negative->dones.load(), 1);
}

TEST_F(WorkerTest, AJobRenamesItsWorkerWhileItRuns) {
  Jobs jobs(ctx_);
  Held *h = jobs.make();
  Worker_Job *job = jobs.start(h, 1, 8192, "doSaveWorker");
  ASSERT_TRUE(started(h));
  EXPECT_EQ(h->osName, "Bremlot: doSaveWorker");
  // Linux keeps at most 15 characters of a thread name, and this prefix is exactly 15 long, so the
  // system's view is searched for the cut name while Pal_Thread_getOsName above gave the full one.
  EXPECT_TRUE(rt::eventually([] { return qz_test::threadsNamed("Bremlot: doSave") == 1; }));
  Pal_Thread_semaphoreSignal(&h->release);
  EXPECT_EQ(Worker_join(job), 0);
  // Read straight after the join without polling, so the worker must have its own name back before
  // the join returns.
  std::string after = Pal_Thread_getOsName(h->thread.load());
  // Searching backwards from position 0 tests for a prefix; whatever follows Worker is accepted.
  EXPECT_EQ(after.rfind("Bremlot: Worker", 0), 0u) << after;
  EXPECT_EQ(qz_test::threadsNamed("Bremlot: doSave"), 0);
  EXPECT_TRUE(rt::eventually([] { return qz_test::threadsNamed("Bremlot: Worker") == 8; }));
}

TEST_F(WorkerTest, ShutdownStopsARunningJobAndCancelsAQueuedOne) {
  Jobs jobs(ctx_);
  Held *running = jobs.make();
  Worker_Job *jr = jobs.start(running, 2);
  ASSERT_TRUE(started(running));
  // Asks the job to stop but does not give up the handle, so the join below is still needed. The
  // semaphore is not signalled here: only the stop request can end the wait.
  EXPECT_EQ(Worker_shutdown(jr), 0);
  EXPECT_EQ(Worker_join(jr), 0);
  EXPECT_EQ(running->waitResult.load(), pal_err::kStopRequested);
  EXPECT_EQ(running->dones.load(), 1);

  // The request was the job's: the worker's next job runs undisturbed.
  std::vector<std::pair<Held *, Worker_Job *>> all;
  // Eight jobs occupy the whole pool, so the worker that was just stopped is surely among them. A
  // stop request left over on it would show as a nonzero wait result below.
  for (int i = 0; i < 8; ++i) {
    Held *h = jobs.make();
    all.emplace_back(h, jobs.start(h, 2));
  }
  for (auto &[h, job] : all) ASSERT_TRUE(started(h));
  Held *queued = jobs.make();
  Worker_Job *jq = jobs.start(queued, 2);
  EXPECT_EQ(Worker_shutdown(jq), 0);
  EXPECT_EQ(queued->dones.load(), 1);  // at once, without its main function
  EXPECT_EQ(Worker_shutdown(jq), 0);   // taken out already: nothing more
  EXPECT_EQ(Worker_join(jq), 0);
  EXPECT_EQ(queued->mains.load(), 0);
  EXPECT_EQ(queued->dones.load(), 1);
  for (auto &[h, job] : all) Pal_Thread_semaphoreSignal(&h->release);
  for (auto &[h, job] : all) {
    EXPECT_EQ(Worker_join(job), 0);
    EXPECT_EQ(h->waitResult.load(), 0);
  }
  EXPECT_EQ(Worker_shutdown(nullptr), 0);
  EXPECT_EQ(Worker_join(nullptr), 0);
  EXPECT_EQ(Worker_detach(nullptr), 0);
}

// Outside the test because countDone is posted with a null argument and has no other place to
// count.
std::atomic<int> detachedDones{0};
void quickMain(void *) {}
void countDone(void *) { detachedDones++; }

TEST_F(WorkerTest, DetachedJobsAreFreedByThePoolAndFinishedOnesAtOnce) {
  detachedDones = 0;
  Jobs jobs(ctx_);
  Held *h = jobs.make();
  Worker_Job *running = jobs.start(h, 2);
  ASSERT_TRUE(started(h));
  // From here the pool frees the handle, so running must not be used again. The Held still belongs
  // to Jobs, which is why the test waits for the completion before it ends.
  EXPECT_EQ(Worker_detach(running), 0);
  Pal_Thread_semaphoreSignal(&h->release);
  EXPECT_TRUE(rt::eventually([h] { return h->dones.load() == 1; }));

  Worker_Job *finished = nullptr;
  ASSERT_EQ(Worker_createInternal(ctx_, &finished, 1, quickMain, nullptr, countDone, 0, "quick"), 0);
  EXPECT_TRUE(rt::eventually([] { return detachedDones.load() == 1; }));
  // The count rises inside the completion, a little before the worker is done with the job. The
  // pause is there so that the detach meets a finished job.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Worker_detach(finished), 0);  // freed now; the leak checker sees the rest
}

TEST_F(WorkerTest, BadArgumentsAndASecondInitialiseStartsNoThreads) {
  // A value that is not null, so the check below shows that a refused call clears the caller's
  // pointer.
  Worker_Job *job = reinterpret_cast<Worker_Job *>(1);
  EXPECT_EQ(Worker_createInternal(ctx_, &job, 3, quickMain, nullptr, nullptr, 0, "x"), pal_err::kBadArgument);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(Worker_createInternal(ctx_, &job, -1, quickMain, nullptr, nullptr, 0, "x"), pal_err::kBadArgument);
  EXPECT_EQ(Worker_createInternal(ctx_, &job, 1, nullptr, nullptr, nullptr, 0, "x"), pal_err::kBadArgument);
  EXPECT_EQ(Worker_createInternal(ctx_, nullptr, 1, quickMain, nullptr, nullptr, 0, "x"), pal_err::kBadArgument);
  EXPECT_EQ(Worker_initialise(nullptr), pal_err::kBadArgument);

  // New threads name themselves once they run.
  EXPECT_TRUE(rt::eventually([] { return qz_test::threadsNamed("Bremlot: Worker") == 8; }));
  // Takes a second reference and starts no threads. One finalise below and one in the fixture
  // balance the two starts.
  ASSERT_EQ(Worker_initialise(ctx_), 0);
  EXPECT_EQ(qz_test::threadsNamed("Bremlot: Worker"), 8);
  EXPECT_EQ(Worker_finalise(ctx_), 0);  // one reference left: still running
  EXPECT_NE(ctx_->workerPool, nullptr);
  EXPECT_EQ(qz_test::threadsNamed("Bremlot: Worker"), 8);
}

// Counts, per job, how often each of its functions ran.
struct Counted {
  std::atomic<int> mains{0};
  std::atomic<int> dones{0};
};
void countedMain(void *arg) { static_cast<Counted *>(arg)->mains++; }
void countedDone(void *arg) { static_cast<Counted *>(arg)->dones++; }

TEST_F(WorkerTest, TearDownWithQueuedJobsRunsEveryCompletionOnce) {
  Jobs jobs(ctx_);
  std::vector<std::pair<Held *, Worker_Job *>> busy;
  for (int i = 0; i < 8; ++i) {
    Held *h = jobs.make();
    // All eight workers are held, so none of the jobs queued next can start whatever its priority
    // or stack.
    busy.emplace_back(h, jobs.start(h, 2, 0));
    ASSERT_TRUE(started(h));
  }
  // Queued behind them: every priority, a stack no worker has, joined and detached handles.
  constexpr int kQueued = 12;
  // Given its full size at once: jobs keep pointers to the elements, which must not move.
  std::vector<Counted> counts(kQueued);
  std::vector<Worker_Job *> kept;
  const int32_t stacks[] = {0, 8192, 40960, 0x7FFFFFFF};
  // Priority repeats every 3 jobs and stack every 4, so the 12 jobs cover each pair once. Job 5,
  // for example, has priority 2 and stack 8192.
  for (int i = 0; i < kQueued; ++i) {
    Worker_Job *job = nullptr;
    ASSERT_EQ(Worker_createInternal(ctx_, &job, i % 3, countedMain, &counts[i], countedDone, stacks[i % 4], "queued"),
              0);
    if (i % 2 == 0) {
      EXPECT_EQ(Worker_detach(job), 0);
    } else {
      kept.push_back(job);
    }
  }
  // The shut-down callback stops the workers (the held jobs see the stop), then nothing may start.
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
  Worker_Job *late = nullptr;
  EXPECT_EQ(Worker_createInternal(ctx_, &late, 2, countedMain, nullptr, countedDone, 0, "late"), worker::kStopping);
  EXPECT_EQ(late, nullptr);
  // A joined thread can linger in the task list for a moment.
  EXPECT_TRUE(rt::eventually([] { return qz_test::threadsNamed("Bremlot: ") == 0; }));
  for (auto &[h, job] : busy) {
    EXPECT_EQ(h->waitResult.load(), pal_err::kStopRequested);
    EXPECT_EQ(h->dones.load(), 1);
    // The handle outlives the worker threads: joining after the tear-down still succeeds.
    EXPECT_EQ(Worker_join(job), 0);
  }
  for (int i = 0; i < kQueued; ++i) {
    EXPECT_EQ(counts[i].dones.load(), 1) << i;
    EXPECT_EQ(counts[i].mains.load(), 0) << i;
  }
  for (Worker_Job *job : kept) EXPECT_EQ(Worker_join(job), 0);
  // Brings back the service this test took down itself, so that the fixture's tear-down finds it
  // again.
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
}

TEST_F(WorkerTest, ManyJobsFromManyThreadsEachRunOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::vector<Counted> counts(kThreads * kPerThread);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([this, t, &counts] {
      std::vector<Worker_Job *> mine;
      for (int i = 0; i < kPerThread; ++i) {
        // Every job gets its own counter: thread 3 with i = 299 uses index 1199, the last of the
        // 1200.
        Counted *c = &counts[t * kPerThread + i];
        Worker_Job *job = nullptr;
        // Stacks run from 0 to 32768, which the large workers can hold, so no job stays queued for
        // want of a stack.
        ASSERT_EQ(Worker_createInternal(ctx_, &job, i % 3, countedMain, c, countedDone, (i % 5) * 8192, "load"), 0);
        if (i % 3 == 0) {
          Worker_detach(job);
        } else if (i % 7 == 0) {
          // Races with the workers on purpose: the job may be queued, running or finished by now.
          // The handle still has to be joined.
          Worker_shutdown(job);
          mine.push_back(job);
        } else {
          mine.push_back(job);
        }
      }
      for (Worker_Job *job : mine) Worker_join(job);
    });
  }
  for (auto &p : posters) p.join();
  // Detached jobs cannot be joined, so their completions are polled for. They must be over before
  // counts goes away.
  EXPECT_TRUE(rt::eventually([&counts] {
    for (auto &c : counts)
      if (c.dones.load() != 1) return false;
    return true;
  }));
  for (auto &c : counts) {
    EXPECT_EQ(c.dones.load(), 1);
    // A job cancelled while queued never runs its main function, so 0 is allowed here; the
    // completion must run exactly once either way.
    EXPECT_LE(c.mains.load(), 1);
  }
}

struct SelfJoin {
  // The job can start before Worker_createInternal has returned to the test, so it waits here
  // until the handle is sure to be stored.
  rt::Gate handleStored;
  Worker_Job *job = nullptr;
  std::atomic<long> result{-1};
};

void joinSelf(void *arg) {
  auto *s = static_cast<SelfJoin *>(arg);
  s->handleStored.wait();
  s->result = Worker_join(s->job);
}

TEST_F(WorkerTest, AJobJoiningItselfGetsAnErrorInsteadOfWaitingForEver) {
  SelfJoin s;
  ASSERT_EQ(Worker_createInternal(ctx_, &s.job, 1, joinSelf, &s, nullptr, 0, "selfJoin"), 0);
  s.handleStored.open();
  EXPECT_TRUE(rt::eventually([&s] { return s.result.load() != -1; }));
  // The refused join has not used up the handle, so the test can still join the job from outside.
  EXPECT_EQ(s.result.load(), pal_err::kBadState);
  EXPECT_EQ(Worker_join(s.job), 0);  // the handle was still the caller's
}

struct Seen {
  rt::Gate handleStored;
  Worker_Job *job = nullptr;
  // Null until seeMain has run, which also shows that a cancelled job skipped it.
  std::atomic<Worker_Job *> inMain{nullptr};
  std::atomic<Worker_Job *> inDone{nullptr};
  std::atomic<int> dones{0};
  std::atomic<long> joinResult{-1};
};

void seeMain(void *arg) {
  auto *s = static_cast<Seen *>(arg);
  s->handleStored.wait();
  s->inMain = Worker_currentJob();
}

void seeDone(void *arg) {
  auto *s = static_cast<Seen *>(arg);
  s->inDone = Worker_currentJob();
  // A completion still belongs to its job, so joining that job from here would wait for itself and
  // must be refused.
  s->joinResult = Worker_join(s->job);
  // Counted last: a test that sees dones reach 1 may then read inDone and joinResult.
  s->dones++;
}

TEST_F(WorkerTest, TheCurrentJobIsKnownOnlyInsideItsFunctions) {
  EXPECT_EQ(Worker_currentJob(), nullptr);
  Seen running;
  ASSERT_EQ(Worker_createInternal(ctx_, &running.job, 1, seeMain, &running, seeDone, 0, "seen"), 0);
  running.handleStored.open();
  ASSERT_TRUE(rt::eventually([&] { return running.dones.load() == 1; }));
  EXPECT_EQ(running.inMain.load(), running.job);
  EXPECT_EQ(running.inDone.load(), running.job);
  EXPECT_EQ(running.joinResult.load(), pal_err::kBadState);
  EXPECT_EQ(Worker_join(running.job), 0);

  // A queued job taken out runs its completion on the cancelling thread, as that job.
  Seen queued;
  // No worker has a stack this large, so the job is certain to be queued. The gate stays shut
  // because seeMain never runs, and seeDone can use the handle because it is stored before the
  // shutdown call.
  ASSERT_EQ(Worker_createInternal(ctx_, &queued.job, 1, seeMain, &queued, seeDone, 0x7FFFFFFF, "unfit"), 0);
  EXPECT_EQ(Worker_shutdown(queued.job), 0);
  EXPECT_EQ(queued.dones.load(), 1);
  EXPECT_EQ(queued.inDone.load(), queued.job);
  EXPECT_EQ(queued.joinResult.load(), pal_err::kBadState);
  // The cancelling thread was marked as that job only while the completion ran; the mark has to be
  // gone afterwards.
  EXPECT_EQ(Worker_currentJob(), nullptr);
  EXPECT_EQ(Worker_join(queued.job), 0);
}

TEST_F(WorkerTest, ACompletionRunAtTearDownCannotWaitForItsOwnJob) {
  // No worker has this stack, so the job is still queued when the pool stops and is cancelled there.
  Seen queued;
  ASSERT_EQ(Worker_createInternal(ctx_, &queued.job, 2, seeMain, &queued, seeDone, 0x7FFFFFFF, "unfit"), 0);
  queued.handleStored.open();
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
  // Checked without polling: the tear-down must have run the completion before it returns.
  EXPECT_EQ(queued.dones.load(), 1);
  EXPECT_EQ(queued.inMain.load(), nullptr);
  EXPECT_EQ(queued.inDone.load(), queued.job);
  EXPECT_EQ(queued.joinResult.load(), pal_err::kBadState);
  EXPECT_EQ(Worker_currentJob(), nullptr);
  EXPECT_EQ(Worker_join(queued.job), 0);
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
}

}  // namespace
