// The worker pool: eight threads, three priority queues, the reserve rule and stack fit.
#include "pal/worker.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/thread.h"
#include "pal/veneers.h"

namespace {

enum JobState : int32_t {
  kQueued = 0,
  kRunning = 1,
  kFinished = 2,
  kTakenOut = 3,    // cancelled before it started: its completion function has run
  kCancelling = 4,  // cancelled at tear-down: its completion function is running
};

}  // namespace

struct WorkerSlot {
  Worker *pool;
  Pal_Thread *thread;
  Pal_Semaphore wake;
  Worker_Job *job;  // NULL when idle
  int32_t stack;    // recorded stack size
  char *name;       // "Worker%d"
};

struct Worker {
  WenaxContext *context;
  Pal_Mutex mutex;  // guards everything below and every job's state
  int32_t stopping;
  int32_t idle;
  Worker_Job **tails[worker::kPriorities];
  Worker_Job *heads[worker::kPriorities];
  Worker_Job *running[worker::kPriorities];  // newest first
  WorkerSlot slots[worker::kWorkerCount];    // smallest recorded stack first
  int32_t shutdownId;
  int32_t references;
};

struct Worker_Job {
  Worker_Job *next;
  WenaxContext *context;
  int32_t priority;
  int32_t stackNeeded;
  int32_t detached;
  int32_t finished;
  int32_t joinerWaiting;
  Pal_Semaphore joinSemaphore;
  Worker_JobFn fn;
  void *userData;
  Worker_JobFn doneFn;
  WorkerSlot *worker;
  const char *name;
  int32_t state;
};

namespace {

constexpr int kHighest = worker::kPriorities - 1;

// The job whose functions this thread runs; nested because a job's code may cancel another queued job,
// whose completion then runs inside it.
thread_local Worker_Job *tCurrentJob = nullptr;

class RunningJob {
 public:
  explicit RunningJob(Worker_Job *job) : previous_(tCurrentJob) { tCurrentJob = job; }
  ~RunningJob() { tCurrentJob = previous_; }
  RunningJob(const RunningJob &) = delete;
  RunningJob &operator=(const RunningJob &) = delete;

 private:
  Worker_Job *previous_;
};

void runCompletion(Worker_Job *job) {
  if (job->doneFn == nullptr) return;
  RunningJob running(job);
  job->doneFn(job->userData);
}

// A priority-p job starts only while at least 3 - p workers are idle, keeping some for higher ones.
int32_t idleNeeded(int priority) { return worker::kPriorities - priority; }

bool fits(const Worker_Job *job, const WorkerSlot *slot) {
  return static_cast<uint32_t>(job->stackNeeded) <= static_cast<uint32_t>(slot->stack);
}

void freeJob(Worker_Job *job) {
  Pal_Thread_semaphoreDestroy(&job->joinSemaphore);
  Pal_Mem_free(job);
}

void enqueue(Worker *pool, Worker_Job *job) {
  job->next = nullptr;
  *pool->tails[job->priority] = job;
  pool->tails[job->priority] = &job->next;
  job->state = kQueued;
}

void unlinkQueued(Worker *pool, Worker_Job *job) {
  int p = job->priority;
  for (Worker_Job **link = &pool->heads[p]; *link != nullptr; link = &(*link)->next) {
    if (*link != job) continue;
    *link = job->next;
    if (pool->tails[p] == &job->next) pool->tails[p] = link;
    job->next = nullptr;
    return;
  }
}

void unlinkRunning(Worker *pool, Worker_Job *job) {
  for (Worker_Job **link = &pool->running[job->priority]; *link != nullptr; link = &(*link)->next) {
    if (*link != job) continue;
    *link = job->next;
    job->next = nullptr;
    return;
  }
}

void assign(Worker *pool, WorkerSlot *slot, Worker_Job *job) {
  job->next = pool->running[job->priority];
  pool->running[job->priority] = job;
  job->state = kRunning;
  job->worker = slot;
  slot->job = job;
  pool->idle--;
}

// The next queued job this worker may take, highest priority first; under the pool mutex.
Worker_Job *pickNext(Worker *pool, WorkerSlot *slot) {
  for (int p = kHighest; p >= 0; --p) {
    if (pool->idle < idleNeeded(p)) continue;
    for (Worker_Job *job = pool->heads[p]; job != nullptr; job = job->next) {
      if (!fits(job, slot)) continue;
      unlinkQueued(pool, job);
      assign(pool, slot, job);
      return job;
    }
  }
  return nullptr;
}

WorkerSlot *firstIdleFitting(Worker *pool, const Worker_Job *job) {
  for (WorkerSlot &slot : pool->slots)
    if (slot.job == nullptr && slot.thread != nullptr && fits(job, &slot)) return &slot;
  return nullptr;
}

// Hands queued jobs to other idle workers that fit them, highest priority first, as far as the reserve
// rule admits; under the pool mutex. Without this a job queued for a large stack would wait for ever
// while the large workers sit idle and only small ones come free. Returns how many slots of `wake`
// must be signalled once the mutex is let go.
int scheduleQueued(Worker *pool, WorkerSlot *wake[worker::kWorkerCount]) {
  int n = 0;
  if (pool->stopping) return 0;  // stopping workers only take jobs for themselves
  for (int p = kHighest; p >= 0; --p) {
    for (Worker_Job *job = pool->heads[p]; job != nullptr && pool->idle >= idleNeeded(p);) {
      Worker_Job *next = job->next;
      if (WorkerSlot *slot = firstIdleFitting(pool, job)) {
        unlinkQueued(pool, job);
        assign(pool, slot, job);
        wake[n++] = slot;
      }
      job = next;
    }
  }
  return n;
}

// The worker's job is over; under the pool mutex. The job is not touched after a joiner is woken.
void finishJob(Worker *pool, WorkerSlot *slot, Worker_Job *job) {
  job->finished = 1;
  job->state = kFinished;
  unlinkRunning(pool, job);
  slot->job = nullptr;
  pool->idle++;
  if (job->detached) {
    freeJob(job);
  } else if (job->joinerWaiting) {
    Pal_Thread_semaphoreSignal(&job->joinSemaphore);
  } else {
    job->worker = nullptr;
  }
}

void runJob(WorkerSlot *slot, Worker_Job *job, bool runMain) {
  Pal_Thread *self = Pal_Thread_self();
  Pal_Thread_setName(self, job->name);
  {
    RunningJob running(job);
    if (runMain) job->fn(job->userData);
    if (job->doneFn != nullptr) job->doneFn(job->userData);
  }
  Pal_Thread_setName(self, slot->name);
}

void workerLoop(void *arg) {
  auto *slot = static_cast<WorkerSlot *>(arg);
  Worker *pool = slot->pool;
  for (;;) {
    long wait = Pal_Thread_semaphoreWaitInterruptible(&slot->wake);
    Pal_Thread_doMutexLock(&pool->mutex);
    Worker_Job *job = slot->job;
    Pal_Thread_doMutexUnlock(&pool->mutex);
    if (wait == 0 && job == nullptr) continue;
    // A stop request (or a failed wait) before the job started cancels it: only its completion runs.
    bool runMain = wait == 0;
    if (job == nullptr && wait == pal_err::kStopRequested) {
      // A request meant for a job that has already finished; the pool's own stop is kept.
      Pal_Thread_doMutexLock(&pool->mutex);
      if (!pool->stopping) Pal_Thread_cancelShutdown();
      Pal_Thread_doMutexUnlock(&pool->mutex);
    }
    while (job != nullptr) {
      runJob(slot, job, runMain);
      Pal_Thread_doMutexLock(&pool->mutex);
      // A stop request that is not the pool's was meant for the job just run.
      if (Pal_Thread_testShutdown() == pal_err::kStopRequested && !pool->stopping) Pal_Thread_cancelShutdown();
      finishJob(pool, slot, job);
      job = pickNext(pool, slot);
      runMain = !pool->stopping;
      WorkerSlot *wake[worker::kWorkerCount];
      int woken = scheduleQueued(pool, wake);
      Pal_Thread_doMutexUnlock(&pool->mutex);
      for (int i = 0; i < woken; ++i) Pal_Thread_semaphoreSignal(&wake[i]->wake);
    }
    // A job handed to this slot after its last pick (its wake is signalled) is still this worker's to
    // finish, or its completion would never run once the pool stops.
    Pal_Thread_doMutexLock(&pool->mutex);
    bool stopping = pool->stopping != 0 && slot->job == nullptr;
    Pal_Thread_doMutexUnlock(&pool->mutex);
    if (stopping) return;
  }
}

// Sets stopping and stops and joins every worker thread. A thread that could not be asked to stop or
// joined keeps its slot and the error is returned.
long stopThreads(Worker *pool) {
  Pal_Thread_doMutexLock(&pool->mutex);
  pool->stopping = 1;
  Pal_Thread *threads[worker::kWorkerCount];
  for (int i = 0; i < worker::kWorkerCount; ++i) threads[i] = pool->slots[i].thread;
  Pal_Thread_doMutexUnlock(&pool->mutex);
  long first = 0;
  bool asked[worker::kWorkerCount] = {};
  for (int i = 0; i < worker::kWorkerCount; ++i) {
    if (threads[i] == nullptr) continue;
    long result = Pal_Thread_shutdown(threads[i]);
    asked[i] = result == 0;
    if (first == 0) first = result;
  }
  Pal_Thread *self = Pal_Thread_self();
  for (int i = 0; i < worker::kWorkerCount; ++i) {
    if (!asked[i]) continue;
    // A job stopping its own pool cannot wait for the worker it runs on.
    long result = threads[i] == self ? pal_err::kThreadJoin : Pal_Thread_join(threads[i]);
    if (result != 0) {
      if (first == 0) first = result;
      continue;
    }
    Pal_Thread_doMutexLock(&pool->mutex);
    pool->slots[i].thread = nullptr;
    Pal_Thread_doMutexUnlock(&pool->mutex);
  }
  return first;
}

// With every thread gone, the jobs no worker admitted (the reserve rule, or a stack no worker has)
// are cancelled here, so every completion function still runs once.
void drainQueued(Worker *pool) {
  for (;;) {
    Pal_Thread_doMutexLock(&pool->mutex);
    Worker_Job *job = nullptr;
    for (int p = kHighest; p >= 0 && job == nullptr; --p) job = pool->heads[p];
    if (job != nullptr) {
      unlinkQueued(pool, job);
      job->state = kCancelling;
    }
    Pal_Thread_doMutexUnlock(&pool->mutex);
    if (job == nullptr) return;
    runCompletion(job);
    Pal_Thread_doMutexLock(&pool->mutex);
    job->finished = 1;
    job->state = kFinished;
    if (job->detached) {
      freeJob(job);
    } else if (job->joinerWaiting) {
      Pal_Thread_semaphoreSignal(&job->joinSemaphore);
    }
    Pal_Thread_doMutexUnlock(&pool->mutex);
  }
}

long onShutdown(WenaxContext *, void *arg) {
  auto *pool = static_cast<Worker *>(arg);
  long result = stopThreads(pool);
  if (result == 0) drainQueued(pool);
  return result;
}

void freePool(Worker *pool) {
  for (WorkerSlot &slot : pool->slots) {
    Pal_Mem_free(slot.name);
    if (slot.pool != nullptr) Pal_Thread_semaphoreDestroy(&slot.wake);
  }
  Pal_Thread_doMutexDestroy(&pool->mutex);
  Pal_Mem_free(pool);
}

long createPool(WenaxContext *ctx, Worker **out) {
  *out = nullptr;
  auto *pool = static_cast<Worker *>(Pal_Mem_calloc(1, sizeof(Worker)));
  if (pool == nullptr) return pal_err::kNoMemory;
  long result = Pal_Thread_mutexInit(ctx, &pool->mutex);
  if (result != 0) {
    Pal_Mem_free(pool);
    return result;
  }
  pool->context = ctx;
  pool->idle = worker::kWorkerCount;
  pool->references = 1;
  for (int p = 0; p < worker::kPriorities; ++p) pool->tails[p] = &pool->heads[p];
  for (int i = 0; i < worker::kWorkerCount && result == 0; ++i) {
    WorkerSlot &slot = pool->slots[i];
    slot.stack = worker::kSlotStack[i];
    char name[16];
    Pal_snprintf(name, sizeof(name), "Worker%d", i);
    size_t length = Pal_strlen(name) + 1;
    slot.name = static_cast<char *>(Pal_Mem_malloc(length));
    if (slot.name == nullptr) {
      result = pal_err::kNoMemory;
      break;
    }
    Pal_strcpy(slot.name, name);
    result = Pal_Thread_semaphoreInit(ctx, &slot.wake, 0, 1);
    if (result == 0) slot.pool = pool;
  }
  if (result != 0) {
    freePool(pool);
    return result;
  }
  *out = pool;
  return 0;
}

}  // namespace

long Worker_initialise(WenaxContext *ctx) {
  if (ctx == nullptr) return pal_err::kBadArgument;
  if (Worker *pool = ctx->workerPool) {
    pal::MutexGuard guard(&pool->mutex);
    if (!guard.locked()) return pal_err::kThreadMutex;
    pool->references++;
    return 0;
  }
  Worker *pool = nullptr;
  long result = createPool(ctx, &pool);
  if (result != 0) return result;
  for (WorkerSlot &slot : pool->slots) {
    result = Pal_Thread_create(ctx, &slot.thread, worker::kThreadPriority, workerLoop, &slot, slot.name, slot.stack);
    if (result != 0) break;
  }
  if (result == 0) result = ShutdownCallbacks_register(ctx, onShutdown, pool, &pool->shutdownId);
  if (result != 0) {
    // Freeing under a thread that could not be stopped would be worse than keeping the pool.
    if (stopThreads(pool) == 0) freePool(pool);
    return result;
  }
  ctx->workerPool = pool;
  return 0;
}

long Worker_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->workerPool == nullptr) return 0;
  Worker *pool = ctx->workerPool;
  {
    pal::MutexGuard guard(&pool->mutex);
    if (!guard.locked()) return pal_err::kThreadMutex;
    if (--pool->references > 0) return 0;
  }
  ShutdownCallbacks_deregister(ctx, &pool->shutdownId);
  long result = stopThreads(pool);
  if (result != 0) {
    // Kept for another try: some worker may still be running.
    pal::MutexGuard guard(&pool->mutex);
    pool->references = 1;
    return result;
  }
  drainQueued(pool);
  ctx->workerPool = nullptr;
  freePool(pool);
  return 0;
}

long Worker_createInternal(WenaxContext *ctx, Worker_Job **job, int priority, Worker_JobFn fn, void *userData,
                           Worker_JobFn doneFn, int32_t stackNeeded, const char *name) {
  if (job == nullptr) return pal_err::kBadArgument;
  *job = nullptr;
  if (ctx == nullptr || fn == nullptr || priority < 0 || priority > kHighest) return pal_err::kBadArgument;
  Worker *pool = ctx->workerPool;
  if (pool == nullptr) return worker::kStopping;
  auto *j = static_cast<Worker_Job *>(Pal_Mem_calloc(1, sizeof(Worker_Job)));
  if (j == nullptr) return pal_err::kNoMemory;
  long result = Pal_Thread_semaphoreInit(ctx, &j->joinSemaphore, 0, 1);
  if (result != 0) {
    Pal_Mem_free(j);
    return result;
  }
  j->context = ctx;
  j->priority = priority;
  j->stackNeeded = stackNeeded;
  j->fn = fn;
  j->userData = userData;
  j->doneFn = doneFn;
  j->name = name;

  WorkerSlot *slot = nullptr;
  {
    pal::MutexGuard guard(&pool->mutex);
    if (!guard.locked() || pool->stopping) {
      freeJob(j);
      return guard.locked() ? worker::kStopping : pal_err::kThreadMutex;
    }
    if (pool->idle >= idleNeeded(priority)) slot = firstIdleFitting(pool, j);
    if (slot != nullptr) {
      assign(pool, slot, j);
    } else {
      enqueue(pool, j);
    }
    *job = j;
  }
  if (slot != nullptr) Pal_Thread_semaphoreSignal(&slot->wake);
  return 0;
}

long Worker_shutdown(Worker_Job *job) {
  if (job == nullptr) return 0;
  Worker *pool = job->context != nullptr ? job->context->workerPool : nullptr;
  if (pool == nullptr) return 0;
  Pal_Thread_doMutexLock(&pool->mutex);
  if (job->state == kRunning) {
    long result = Pal_Thread_shutdown(job->worker->thread);
    Pal_Thread_doMutexUnlock(&pool->mutex);
    return result;
  }
  if (job->state != kQueued) {
    Pal_Thread_doMutexUnlock(&pool->mutex);
    return 0;
  }
  unlinkQueued(pool, job);
  job->state = kTakenOut;
  Pal_Thread_doMutexUnlock(&pool->mutex);
  runCompletion(job);
  return 0;
}

long Worker_join(Worker_Job *job) {
  if (job == nullptr) return 0;
  // Joined from its own functions the job would wait for itself, also when its completion runs on the
  // thread that cancelled it; the handle stays the caller's.
  if (tCurrentJob == job) return pal_err::kBadState;
  Worker *pool = job->context != nullptr ? job->context->workerPool : nullptr;
  if (pool == nullptr) {
    freeJob(job);
    return 0;
  }
  Pal_Thread_doMutexLock(&pool->mutex);
  switch (job->state) {
    case kQueued:
      unlinkQueued(pool, job);
      job->state = kTakenOut;
      Pal_Thread_doMutexUnlock(&pool->mutex);
      runCompletion(job);
      break;
    case kRunning:
    case kCancelling: {
      // Also from a completion run inside the job's own code on its worker.
      if (job->state == kRunning && job->worker->thread == Pal_Thread_self()) {
        Pal_Thread_doMutexUnlock(&pool->mutex);
        return pal_err::kBadState;
      }
      job->joinerWaiting = 1;
      Pal_Thread_doMutexUnlock(&pool->mutex);
      int err = Pal_Thread_semaphoreWait(&job->joinSemaphore);
      if (err != 0) {
        // Without the wake-up the job may still be running: the worker frees it instead.
        pal::MutexGuard guard(&pool->mutex);
        if (job->state == kRunning || job->state == kCancelling) {
          job->detached = 1;
          return pal_err::kWaitFailed;
        }
      }
      // The worker signals under the pool mutex; taking it once makes sure it is done with the job.
      Pal_Thread_doMutexLock(&pool->mutex);
      Pal_Thread_doMutexUnlock(&pool->mutex);
      break;
    }
    default:
      Pal_Thread_doMutexUnlock(&pool->mutex);
      break;
  }
  freeJob(job);
  return 0;
}

long Worker_detach(Worker_Job *job) {
  if (job == nullptr) return 0;
  Worker *pool = job->context != nullptr ? job->context->workerPool : nullptr;
  if (pool != nullptr) {
    pal::MutexGuard guard(&pool->mutex);
    if (job->state == kQueued || job->state == kRunning || job->state == kCancelling) {
      job->detached = 1;
      return 0;
    }
  }
  freeJob(job);
  return 0;
}

Worker_Job *Worker_currentJob(void) { return tCurrentJob; }
