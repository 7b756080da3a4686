// Engine threads, cooperative stop, semaphores, mutexes and the two read/write locks.
#include "pal/thread.h"
#include "pal/syserr.h"
#include "pal/threadstack.h"
#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A context with the thread layer up, for the duration of one test.
class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
  }
  void TearDown() override {
    // The thread layer is taken down through the context, so the context is freed last.
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  WenaxContext *ctx_ = nullptr;
};

// Reads the names as Linux sees them, one comm file for each entry in /proc/self/task. A thread
// that ends in between leaves an empty name, and a directory that can't be opened gives an empty
// list.
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  DIR *dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Gives up silently after about five seconds, so the caller must check the outcome itself. A lost
// wake-up then fails an expectation instead of hanging here.
void waitUntil(const std::atomic<int> &flag, int value) {
  for (int i = 0; i < 5000 && flag.load() != value; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Shared with a running thread, hence the atomics. A result of -1 means the wait has not returned
// yet.
struct WaitJob {
  Pal_Semaphore sem;
  std::atomic<int> started{0};
  std::atomic<long> result{-1};
};

void waitJob(void *arg) {
  auto *job = static_cast<WaitJob *>(arg);
  // Says the thread is about to wait, not that it is blocked; the test adds a short sleep to cover
  // the difference.
  job->started = 1;
  job->result = Pal_Thread_semaphoreWaitInterruptible(&job->sem);
}

TEST_F(ThreadTest, StopRequestWakesAnInterruptibleWait) {
  WaitJob job;
  // Starts at 0 with a maximum of 1. Nothing signals this semaphore, so the stop request alone can
  // end the wait.
  ASSERT_EQ(Pal_Thread_semaphoreInit(ctx_, &job.sem, 0, 1), 0);
  Pal_Thread *t = nullptr;
  ASSERT_EQ(Pal_Thread_create(ctx_, &t, 1, waitJob, &job, "waiter", 0), 0);
  waitUntil(job.started, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(job.result.load(), -1);  // still blocked
  EXPECT_EQ(Pal_Thread_shutdown(t), 0);
  EXPECT_EQ(Pal_Thread_join(t), 0);
  EXPECT_EQ(job.result.load(), pal_err::kStopRequested);
  Pal_Thread_semaphoreDestroy(&job.sem);
}

// Plain fields are enough here: the job writes them and the test reads them after the join.
struct StopFirstJob {
  Pal_Semaphore sem;
  Pal_Semaphore go;
  long first = -1;
  long cancelled = -1;
  long second = -1;
  int64_t countLeft = -1;
};

void stopFirstJob(void *arg) {
  auto *job = static_cast<StopFirstJob *>(arg);
  Pal_Thread_semaphoreWait(&job->go);  // the stop request is made before this returns
  job->first = Pal_Thread_semaphoreWaitInterruptible(&job->sem);
  // Read between the two waits, to show that the refused wait left the count alone before the
  // second one takes it.
  Pal_Thread_semaphoreValue(&job->sem, &job->countLeft);
  // The stop request stays in force until cancelled; without this the second wait would be refused
  // as well.
  job->cancelled = Pal_Thread_cancelShutdown();
  job->second = Pal_Thread_semaphoreWaitInterruptible(&job->sem);
}

TEST_F(ThreadTest, StopRequestWinsOverAnAvailableCount) {
  StopFirstJob job;
  // One count is available from the start, so the first wait has both a reason to succeed and a
  // reason to stop.
  ASSERT_EQ(Pal_Thread_semaphoreInit(ctx_, &job.sem, 1, 1), 0);
  ASSERT_EQ(Pal_Thread_semaphoreInit(ctx_, &job.go, 0, 1), 0);
  Pal_Thread *t = nullptr;
  ASSERT_EQ(Pal_Thread_create(ctx_, &t, 1, stopFirstJob, &job, "stopfirst", 0), 0);
  // The request must precede the signal on go. Reversed, the job could reach its first wait before
  // being asked to stop, and take the count.
  Pal_Thread_shutdown(t);
  Pal_Thread_semaphoreSignal(&job.go);
  Pal_Thread_join(t);
  EXPECT_EQ(job.first, pal_err::kStopRequested);
  EXPECT_EQ(job.countLeft, 1);
  EXPECT_EQ(job.cancelled, 0);
  EXPECT_EQ(job.second, 0);  // after the stop is cancelled the count is taken
  Pal_Thread_semaphoreDestroy(&job.sem);
  Pal_Thread_semaphoreDestroy(&job.go);
}

TEST_F(ThreadTest, ThreadsTheEngineDidNotMakeWaitPlainly) {
  // The test's own thread was not created by Pal_Thread_create, so it has no record. The stop
  // functions then answer 0 instead of failing.
  EXPECT_EQ(Pal_Thread_self(), nullptr);
  EXPECT_EQ(Pal_Thread_testShutdown(), 0);
  EXPECT_EQ(Pal_Thread_yield(), 0);
  EXPECT_EQ(Pal_Thread_cancelShutdown(), 0);
  EXPECT_STREQ(Pal_Thread_getName(nullptr), "parent_process");
  EXPECT_EQ(Pal_Thread_context(nullptr), ctx_);
  Pal_Semaphore sem;
  ASSERT_EQ(Pal_Thread_semaphoreInit(ctx_, &sem, 0, 1), 0);
  // A standard library thread signals from outside the engine, and the interruptible wait behaves
  // like a plain one.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Pal_Thread_semaphoreSignal(&sem);
  });
  EXPECT_EQ(Pal_Thread_semaphoreWaitInterruptible(&sem), 0);
  other.join();
  // A thread without a record falls back on the semaphore in the context's common data.
  EXPECT_EQ(Pal_Thread_Common_getCondVarSem(ctx_), ctx_->commonPerThreadData->semaphore);
  Pal_Thread_semaphoreDestroy(&sem);
}

TEST_F(ThreadTest, SemaphoreAtItsMaximumDropsSignals) {
  Pal_Semaphore sem;
  ASSERT_EQ(Pal_Thread_semaphoreInit(ctx_, &sem, 0, 1), 0);
  EXPECT_EQ(Pal_Thread_semaphoreSignal(&sem), 0);
  // The count is already at its maximum of 1. The signal is lost, yet the call still returns 0, so
  // a caller can't tell.
  EXPECT_EQ(Pal_Thread_semaphoreSignal(&sem), 0);
  int64_t count = -1;
  EXPECT_EQ(Pal_Thread_semaphoreValue(&sem, &count), 0);
  EXPECT_EQ(count, 1);
  std::atomic<int> passed{0};
  std::thread a([&] {
    Pal_Thread_semaphoreWait(&sem);
    passed++;
  });
  std::thread b([&] {
    Pal_Thread_semaphoreWait(&sem);
    passed++;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Two signals were sent but one was kept, so exactly one of the two waiting threads gets
  // through.
  EXPECT_EQ(passed.load(), 1);
  Pal_Thread_semaphoreSignal(&sem);  // lets the second one go
  a.join();
  b.join();
  EXPECT_EQ(passed.load(), 2);
  Pal_Thread_semaphoreDestroy(&sem);
}

// The atomics hand control back and forth; self and context are written before ready is set, so
// the test may read them once it has seen ready.
struct NameJob {
  std::atomic<int> ready{0};
  std::atomic<int> release{0};
  Pal_Thread *self = nullptr;
  WenaxContext *context = nullptr;
};

void nameJob(void *arg) {
  auto *job = static_cast<NameJob *>(arg);
  job->self = Pal_Thread_self();
  job->context = Pal_Thread_context(job->self);
  job->ready = 1;
  // Keeps the thread alive while the test looks for its name among the running threads.
  waitUntil(job->release, 1);
}

TEST_F(ThreadTest, NamesShowInTheThreadList) {
  // The same name in three forms: as asked for, as the engine records it with its prefix, and as
  // the kernel shows it.
  struct Case {
    const char *name;
    const char *recorded;
    const char *kernel;
  };
  // The prefix with its blank takes 9 characters. The recorded name stops at 31, leaving 22
  // letters, a to v. Linux keeps 15, leaving 6, a to f.
  const Case cases[] = {
      {"Timer", "Bremlot: Timer", "Bremlot: Timer"},
      {"abcdefghijklmnopqrstuvwxyz", "Bremlot: abcdefghijklmnopqrstuv", "Bremlot: abcdef"},
  };
  for (const Case &c : cases) {
    NameJob job;
    Pal_Thread *t = nullptr;
    ASSERT_EQ(Pal_Thread_create(ctx_, &t, 1, nameJob, &job, c.name, 0), 0);
    waitUntil(job.ready, 1);
    EXPECT_EQ(job.self, t);
    EXPECT_EQ(job.context, ctx_);
    EXPECT_STREQ(Pal_Thread_getName(t), c.name);
    EXPECT_STREQ(Pal_Thread_getOsName(t), c.recorded);
    std::vector<std::string> names = threadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), c.kernel), names.end()) << c.name;
    job.release = 1;
    EXPECT_EQ(Pal_Thread_join(t), 0);
  }
}

// The hook takes no argument, so its count has to be global. The test resets it first, so that
// repeated runs in one process start from zero.
std::atomic<int> g_exitHookCalls{0};
void exitHook() { g_exitHookCalls++; }
void nothing(void *) {}

TEST_F(ThreadTest, ExitHookRunsAfterTheStartFunction) {
  g_exitHookCalls = 0;
  // Set before the threads are created, so that both of them find it when they end.
  ctx_->threadExitHook = exitHook;
  Pal_Thread *t = nullptr;
  ASSERT_EQ(Pal_Thread_create(ctx_, &t, 1, nothing, nullptr, "hooked", 0), 0);
  EXPECT_EQ(Pal_Thread_join(t), 0);
  EXPECT_EQ(g_exitHookCalls.load(), 1);
  // A detached thread frees its record when it ends.
  ASSERT_EQ(Pal_Thread_create(ctx_, &t, 1, nothing, nullptr, "detached", 0), 0);
  // A detached thread can't be joined and t must not be used afterwards, so its end is observed
  // through the hook's count.
  EXPECT_EQ(Pal_Thread_detach(t), 0);
  for (int i = 0; i < 2000 && g_exitHookCalls.load() != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_exitHookCalls.load(), 2);
  EXPECT_EQ(Pal_Thread_join(nullptr), 0);
  EXPECT_EQ(Pal_Thread_detach(nullptr), 0);
  EXPECT_EQ(Pal_Thread_shutdown(nullptr), 0);
  EXPECT_EQ(Pal_Thread_create(ctx_, &t, 1, nullptr, nullptr, "x", 0), pal_err::kBadArgument);
}

void pollUntilStopped(void *arg) {
  auto *polls = static_cast<std::atomic<int> *>(arg);
  // A stop request does not interrupt running work; the loop has to ask for it at each turn.
  while (Pal_Thread_testShutdown() == 0) {
    polls->fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

TEST_F(ThreadTest, LongWorkStopsWhenAsked) {
  std::atomic<int> polls{0};
  Pal_Thread *t = nullptr;
  // Asks for a stack of 1 MiB. The test then waits for three polls, so the request meets a loop
  // already running.
  ASSERT_EQ(Pal_Thread_create(ctx_, &t, 1, pollUntilStopped, &polls, "poller", 1 << 20), 0);
  while (polls.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(Pal_Thread_shutdown(t), 0);
  EXPECT_EQ(Pal_Thread_join(t), 0);
}

TEST_F(ThreadTest, EngineMutexesCheckErrors) {
  Pal_Mutex m;
  ASSERT_EQ(Pal_Thread_mutexInit(ctx_, &m), 0);
  EXPECT_EQ(Pal_Thread_doMutexLock(&m), 0);
  // Locking again from the same thread returns an error instead of hanging. These two functions
  // hand back plain system numbers, unlike the read/write locks.
  EXPECT_EQ(Pal_Thread_doMutexLock(&m), EDEADLK);  // not recursive
  EXPECT_EQ(Pal_Thread_doMutexUnlock(&m), 0);
  EXPECT_EQ(Pal_Thread_doMutexUnlock(&m), EPERM);
  {
    pal::MutexGuard guard(&m);
    EXPECT_TRUE(guard.locked());
  }
  EXPECT_EQ(Pal_Thread_doMutexDestroy(&m), 0);
}

// EPERM and EDEADLK are 1 and 35, the engine's "out of memory" and "thread create failed": the locks must hand
// out what the failure means instead.
TEST_F(ThreadTest, LockMisuseGivesEngineCodes) {
  RWLock lock;
  ASSERT_EQ(RWLock_create(ctx_, &lock), 0);
  EXPECT_EQ(RWLock_writeUnlock(&lock), pal_err::kBadState);  // EPERM: not held
  ASSERT_EQ(RWLock_writeLock(&lock, 1), 0);
  EXPECT_EQ(RWLock_writeLock(&lock, 1), pal_err::kBadState);  // EDEADLK: held by this thread
  EXPECT_EQ(RWLock_writeLockNonInterruptible(&lock), pal_err::kBadState);
  // The writer can't take a read lock on top of its own write lock; RWLock_demoteLock is the way
  // from one to the other.
  EXPECT_EQ(RWLock_readLock(&lock), pal_err::kBadState);
  EXPECT_EQ(RWLock_writeUnlock(&lock), 0);
  // No read lock is held here, as the one asked for above was refused; the call still answers 0,
  // where an unheld write unlock is an error.
  EXPECT_EQ(RWLock_readUnlock(&lock), 0);
  RWLock_destroy(&lock);

  Pal_Mutex m;
  ASSERT_EQ(Pal_Thread_mutexInit(ctx_, &m), 0);
  ASSERT_EQ(Pal_Thread_doMutexLock(&m), 0);
  {
    // The mutex is already held by this thread, so the guard fails to lock and must leave the
    // mutex alone when its scope ends.
    pal::MutexGuard again(&m);
    EXPECT_FALSE(again.locked());
    EXPECT_EQ(again.error(), pal_err::kBadState);
  }
  // Succeeds just because the failed guard did not release the mutex; otherwise this would give
  // EPERM.
  EXPECT_EQ(Pal_Thread_doMutexUnlock(&m), 0);
  EXPECT_EQ(Pal_Thread_doMutexDestroy(&m), 0);
}

TEST(SystemErrorTest, TableMapsEveryNumberItHoldsAndLeavesTheRestToTheOperation) {
  size_t count = 0;
  const Pal_SystemError *table = Pal_Error_systemTable(&count);
  ASSERT_GT(count, 0u);
  for (size_t i = 0; i < count; ++i) {
    // The fallback -1 shows whether the table entry was really found.
    EXPECT_EQ(Pal_Error_fromSystem(table[i].system, -1), table[i].engine) << table[i].system;
    // No system number may pass through as a code of its own value.
    EXPECT_NE(table[i].engine, table[i].system) << table[i].system;
  }
  // Zero is success and stays 0, whatever fallback the caller passes.
  EXPECT_EQ(Pal_Error_fromSystem(0, 77), 0);
  EXPECT_EQ(Pal_Error_fromSystem(EPERM, 77), pal_err::kBadState);
  EXPECT_EQ(Pal_Error_fromSystem(EDEADLK, 77), pal_err::kBadState);
  EXPECT_EQ(Pal_Error_fromSystem(ENOMEM, 77), pal_err::kNoMemory);
  // EINTR gets the caller's fallback, so each operation names its own failure for it.
  EXPECT_EQ(Pal_Error_fromSystem(EINTR, 77), 77);
}

TEST_F(ThreadTest, WriteLockWithoutWaitIsBusyWhileRead) {
  RWLock lock;
  ASSERT_EQ(RWLock_create(ctx_, &lock), 0);
  EXPECT_EQ(RWLock_readLock(&lock), 0);
  // A second argument of 0 means try without waiting. With a waiting call this thread would block
  // on its own read lock.
  EXPECT_EQ(RWLock_writeLock(&lock, 0), pal_err::kLockBusy);
  // The refused attempt must not disturb the reader count, or the unlock below would not balance.
  EXPECT_EQ(lock.readers, 1);
  EXPECT_EQ(RWLock_readUnlock(&lock), 0);
  EXPECT_EQ(RWLock_writeLock(&lock, 0), 0);
  // Turns the write lock into a read lock without letting go in between. The count becomes 1, and
  // the lock is now released with RWLock_readUnlock.
  EXPECT_EQ(RWLock_demoteLock(&lock), 0);
  EXPECT_EQ(lock.readers, 1);
  EXPECT_EQ(RWLock_readUnlock(&lock), 0);
  RWLock_destroy(&lock);
}

TEST_F(ThreadTest, WriteLockWithoutWaitIsBusyWhileAnotherThreadWrites) {
  RWLock lock;
  ASSERT_EQ(RWLock_create(ctx_, &lock), 0);
  ASSERT_EQ(RWLock_writeLock(&lock, 1), 0);
  // A plain variable is enough: each thread writes it and is joined before the test reads it.
  long seen = -1;
  // Asked from another thread, the try answers at once instead of waiting for the writer.
  std::thread other([&] { seen = RWLock_writeLock(&lock, 0); });
  other.join();
  EXPECT_EQ(seen, pal_err::kLockBusy);
  EXPECT_EQ(RWLock_writeUnlock(&lock), 0);
  std::thread after([&] {
    seen = RWLock_writeLock(&lock, 0);
    // The unlock must come from the thread that took the lock, so it is done in here and not after
    // the join.
    if (seen == 0) RWLock_writeUnlock(&lock);
  });
  after.join();
  EXPECT_EQ(seen, 0);
  RWLock_destroy(&lock);
}

TEST_F(ThreadTest, WritersExcludeReadersAndEachOther) {
  RWLock lock;
  ASSERT_EQ(RWLock_create(ctx_, &lock), 0);
  std::atomic<int> writers{0};
  std::atomic<int> readers{0};
  std::atomic<int> faults{0};
  // Deliberately not atomic: the write lock is its sole protection, so writers overlapping could
  // lose additions and miss the total.
  long shared = 0;
  auto writer = [&] {
    for (int i = 0; i < 2000; ++i) {
      if (RWLock_writeLockNonInterruptible(&lock) != 0) {
        faults++;
        // Skips the unlock too, since the lock was not obtained.
        continue;
      }
      // fetch_add returns the count before the addition, so anything but 0 means another writer is
      // inside.
      if (writers.fetch_add(1) != 0 || readers.load() != 0) faults++;
      ++shared;
      writers.fetch_sub(1);
      RWLock_writeUnlock(&lock);
    }
  };
  auto reader = [&] {
    for (int i = 0; i < 2000; ++i) {
      RWLock_readLock(&lock);
      readers.fetch_add(1);
      // Other readers are welcome here; just a writer inside at the same time is a fault.
      if (writers.load() != 0) faults++;
      readers.fetch_sub(1);
      RWLock_readUnlock(&lock);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(writer);
  for (int i = 0; i < 3; ++i) threads.emplace_back(reader);
  for (auto &t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
  // Three writers with 2000 additions each.
  EXPECT_EQ(shared, 6000);
  RWLock_destroy(&lock);
}

TEST_F(ThreadTest, SyncCountsReadersAndModifiers) {
  Wx_Sync *sync = nullptr;
  // The last argument is the largest number of readers at once, so the third read lock below is
  // refused, not queued.
  ASSERT_EQ(Wx_Sync_create(ctx_, &sync, 2), 0);
  EXPECT_EQ(Wx_Sync_readUnlock(sync), pal_err::kSyncNotLocked);
  EXPECT_EQ(Wx_Sync_modifyUnlock(sync), pal_err::kSyncNotLocked);
  EXPECT_EQ(Wx_Sync_readLock(sync), 0);
  EXPECT_EQ(Wx_Sync_readLock(sync), 0);
  EXPECT_EQ(Wx_Sync_readLock(sync), pal_err::kSyncTooManyReaders);
  int readers = 0;
  EXPECT_EQ(Wx_Sync_isReadLocked(sync, &readers), 1);
  EXPECT_EQ(readers, 2);
  // A lock in use can't be destroyed. The refusal leaves it working, and the test goes on with it.
  EXPECT_EQ(Wx_Sync_destroy(sync), pal_err::kSyncBusy);

  std::atomic<int> modified{0};
  std::thread modifier([&] {
    Wx_Sync_modifyLock(sync);
    modified = 1;
    // Holds the modification long enough for the main thread's read lock to arrive and have to
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Wx_Sync_modifyUnlock(sync);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(modified.load(), 0);  // waits for the readers
  Wx_Sync_readUnlock(sync);
  Wx_Sync_readUnlock(sync);
  // The modifier sets the flag while holding the lock, so seeing 1 means both readers are gone and
  // the modification has begun.
  waitUntil(modified, 1);
  EXPECT_EQ(Wx_Sync_readLock(sync), 0);  // waits for the modification to end
  EXPECT_EQ(Wx_Sync_isLocked(sync), 1);
  modifier.join();
  EXPECT_EQ(Wx_Sync_readUnlock(sync), 0);
  EXPECT_EQ(Wx_Sync_isLocked(sync), 0);

  Wx_Sync other;
  ASSERT_EQ(Wx_Sync_init(ctx_, &other, 5), 0);
  int equal = -1;
  EXPECT_EQ(Wx_Sync_isEqualTo(sync, &other, &equal), 0);
  // Both are unlocked but differ in their reader limits, 2 and 5; after the copy they compare as
  // equal.
  EXPECT_EQ(equal, 0);
  EXPECT_EQ(Wx_Sync_copy(&other, sync), 0);
  EXPECT_EQ(Wx_Sync_isEqualTo(sync, &other, &equal), 0);
  EXPECT_EQ(equal, 1);
  // Pairs with Wx_Sync_init on storage the caller owns. The lock obtained from Wx_Sync_create goes
  // through Wx_Sync_destroy instead.
  EXPECT_EQ(Wx_Sync_term(&other), 0);
  EXPECT_EQ(Wx_Sync_destroy(sync), 0);
}

TEST_F(ThreadTest, SyncWakesEveryReaderWaitingOnOneModification) {
  Wx_Sync sync;
  ASSERT_EQ(Wx_Sync_init(ctx_, &sync, 10), 0);
  // Taken before the readers start, so all four have to wait. The limit of 10 leaves room for them
  // together.
  ASSERT_EQ(Wx_Sync_modifyLock(&sync), 0);
  std::atomic<int> reading{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      if (Wx_Sync_readLock(&sync) == 0) reading++;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(reading.load(), 0);
  Wx_Sync_modifyUnlock(&sync);
  // One unlock has to wake all four. If just one woke, the count would stay below 4 and the next
  // line would fail, since these readers keep their locks.
  waitUntil(reading, 4);
  EXPECT_EQ(reading.load(), 4);
  for (auto &t : readers) t.join();
  // Read locks are counted and not tied to a thread, so the main thread can release those taken by
  // threads that have ended.
  for (int i = 0; i < 4; ++i) Wx_Sync_readUnlock(&sync);
  EXPECT_EQ(Wx_Sync_term(&sync), 0);
}

// Descends until the stack check refuses and returns the depth reached. Inlining is forbidden so
// that each level uses a frame of its own, at least 1 KiB because of the array.
__attribute__((noinline)) int recurseUntilUnsafe(int depth) {
  char frame[1024];
  frame[0] = static_cast<char>(depth);
  asm volatile("" : : "r"(frame) : "memory");  // keeps the frame on the stack
  // The check comes before the next call, while there is still room. The cap ends the descent
  // should the check never refuse.
  if (!Pal_Thread_stackSafe(nullptr, nullptr) || depth > 1000000) return depth;
  // Kept in a variable so that work remains after the call; the frame then can't be given up
  // before the deeper levels return.
  int deepest = recurseUntilUnsafe(depth + 1);
  asm volatile("" : : "r"(frame) : "memory");  // no tail call
  return deepest;
}

struct StackJob {
  int depth = 0;
};

void stackJob(void *arg) { static_cast<StackJob *>(arg)->depth = recurseUntilUnsafe(0); }

TEST_F(ThreadTest, StackCheckStopsDeepRecursionBeforeTheEnd) {
  EXPECT_EQ(Pal_Thread_stackSafe(ctx_, nullptr), 1);
  StackJob job;
  Pal_Thread *t = nullptr;
  ASSERT_EQ(Pal_Thread_create(ctx_, &t, 1, stackJob, &job, "deep", 64 * 1024), 0);
  ASSERT_EQ(Pal_Thread_join(t), 0);
  // The guard trips before the stack ends, not at the depth cap.
  EXPECT_GT(job.depth, 10);
  EXPECT_LT(job.depth, 1000000);
  // Repeats the descent on the thread that runs the test, whose stack was not set up by
  // Pal_Thread_create.
  int mainDepth = recurseUntilUnsafe(0);
  EXPECT_GT(mainDepth, 10);
  EXPECT_LT(mainDepth, 1000000);
}

// Asks the running thread for its real stack size through a GNU extension. On failure the size
// stays 0, which fails the test's comparisons.
void stackSizeJob(void *arg) {
  pthread_attr_t attr;
  size_t *size = static_cast<size_t *>(arg);
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  pthread_attr_getstacksize(&attr, size);
  pthread_attr_destroy(&attr);
}

TEST_F(ThreadTest, EveryThreadGetsAtLeastTheEnginesLeastStack) {
  // The pool's recorded sizes and a job's small ask alike get the stack layout's nesting is measured against.
  for (int asked : {0, 8192, 40960, static_cast<int>(Pal_Thread_LeastStackBytes * 2)}) {
    size_t size = 0;
    Pal_Thread *t = nullptr;
    ASSERT_EQ(Pal_Thread_create(ctx_, &t, 1, stackSizeJob, &size, "sized", asked), 0);
    ASSERT_EQ(Pal_Thread_join(t), 0);
    // The size is the larger of the two: asking for 8192 still yields the least size, while asking
    // for twice the least must be honoured in full.
    EXPECT_GE(size, Pal_Thread_LeastStackBytes) << asked;
    EXPECT_GE(size, static_cast<size_t>(asked)) << asked;
  }
}

std::string g_report;
// Takes the place of printf for the report and appends each piece to g_report, a global because
// the callback has no user argument. A piece longer than 511 characters is cut, though the
// returned length is that of the full text.
int captureReport(const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  g_report += line;
  return n;
}

TEST_F(ThreadTest, ReportListsTheRegistry) {
  auto *dead = static_cast<Pal_ThreadInfoNode *>(Pal_Mem_calloc(1, sizeof(Pal_ThreadInfoNode)));
  auto *alive = static_cast<Pal_ThreadInfoNode *>(Pal_Mem_calloc(1, sizeof(Pal_ThreadInfoNode)));
  ASSERT_TRUE(dead && alive);
  *dead = Pal_ThreadInfoNode{7, nullptr, -1, 0, 1, nullptr, "12:00", nullptr};
  *alive = Pal_ThreadInfoNode{8, nullptr, 3, 2, 2, "Worker0", "12:01", dead};
  // The head is the living thread, linked to the dead one, so the report has to follow the list to
  // find both.
  ctx_->threadRegistry->head = alive;
  g_report.clear();
  // The last argument 1 leaves dead threads out of the rows, but the totals still count them: 2 in
  // all, 1 alive, 1 dead.
  Pal_Thread_showThreadInformation(ctx_, captureReport, 1);
  EXPECT_NE(g_report.find("Thread info:\nthread   function   status  id  ref  num"), std::string::npos);
  EXPECT_NE(g_report.find(" ALIVE    3   2    2  Worker0"), std::string::npos);
  EXPECT_EQ(g_report.find("DIED"), std::string::npos);
  EXPECT_NE(g_report.find("TOTAL= 2: Alive = 1 Dead = 1 \n"), std::string::npos);
  g_report.clear();
  Pal_Thread_showThreadInformation(ctx_, captureReport, 0);
  // With 0 the dead thread is listed too. Its name is null and is shown as Unknown.
  EXPECT_NE(g_report.find("  DIED   -1   0    1  Unknown"), std::string::npos);
  g_report.clear();
  Pal_Thread_showThreadInformation(nullptr, captureReport, 0);
  EXPECT_TRUE(g_report.empty());
}

TEST(ThreadHelpers, PowersAndBits) {
  // The result is strictly greater than the input, so 8 gives 16 and 0 gives 1. From 0x80000000
  // on, the next power does not fit in 32 bits and the result is 0.
  const std::pair<uint32_t, uint32_t> powers[] = {
      {0, 1}, {1, 2}, {2, 4}, {3, 4}, {8, 16}, {0x7FFFFFFF, 0x80000000u}, {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
  for (auto [x, want] : powers) EXPECT_EQ(power2gt(x), want) << x;
  // Counts the bits set: 0xF0F0 has two groups of four, hence 8.
  const std::pair<uint32_t, int> bits[] = {{0, 0}, {1, 1}, {0xF0F0, 8}, {0xFFFFFFFFu, 32}};
  for (auto [x, want] : bits) EXPECT_EQ(countbits(x), want) << x;
  EXPECT_EQ(Pal_Thread_getPriority(), 1);
  EXPECT_EQ(Pal_Thread_initialiseTLS(), 0);
}

}  // namespace
