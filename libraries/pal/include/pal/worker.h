// The worker pool: eight threads per context that run prioritised jobs with a stack requirement.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Worker;
struct Worker_Job;

typedef void (*Worker_JobFn)(void *userData);

namespace worker {
constexpr int kWorkerCount = 8;
constexpr int kPriorities = 3;  // 0 to 2, 2 the highest
// The recorded stack of each worker, in slot order.
constexpr int32_t kSlotStack[kWorkerCount] = {8192, 8192, 8192, 8192, 16384, 16384, 40960, 40960};
constexpr int kThreadPriority = 1;
constexpr long kStopping = 55;  // the pool is stopping or gone: no new jobs

// The jobs the engine creates, with their priority and the stack they ask for.
struct JobKind {
  const char *name;
  int priority;
  int32_t stackNeeded;
};
constexpr JobKind kDocTranslate = {"docTranslate", 1, 16384};
constexpr JobKind kDoSave = {"doSaveWorker", 1, 8192};
constexpr JobKind kDoRedirection = {"doRedirectionWorker", 1, 8192};
constexpr JobKind kDoSearch = {"doSearchWorker", 1, 8192};
constexpr JobKind kStopImages = {"(void(*)(void*))stopImages", 1, 8192};
constexpr JobKind kDestroyDocument = {"(void(*)(void*))destroyDocCallback", 1, 8192};
constexpr JobKind kDocumentManager = {"Edr_manager", 2, 40960};
constexpr JobKind kEmptyEventProcessor = {"emptyEventProcessor", 2, 8192};
}  // namespace worker

// Starts the pool, or adds a reference to the context's pool. 1 out of memory, or the thread,
// semaphore, mutex or shut-down callback error; on failure nothing is left behind.
long Worker_initialise(WenaxContext *ctx);
// Drops a reference; the last stops and joins the workers, calls the completion function of every job
// still queued, and frees the pool. Returns the first error met while stopping; the pool is then kept
// (a worker that could not be joined may still use it).
long Worker_finalise(WenaxContext *ctx);
// Creates a job that runs fn(userData) and then doneFn(userData) on a worker whose recorded stack is at
// least stackNeeded, starting it now when the reserve rule allows, else queueing it. doneFn always runs
// exactly once, also when the job is cancelled before it starts. Returns 0 with the handle in *job,
// 55 once the pool is stopping (nothing created), 16 for a bad priority or function, 1 out of memory, or
// the semaphore error. The name is the thread's while the job runs and is not copied.
long Worker_createInternal(WenaxContext *ctx, Worker_Job **job, int priority, Worker_JobFn fn, void *userData,
                           Worker_JobFn doneFn, int32_t stackNeeded, const char *name);
// Asks a running job to stop (it sees 51 from Pal_Thread_testShutdown and its interruptible waits), or
// takes a queued job out of its queue and calls its completion function now. The handle stays the
// caller's. NULL: 0.
long Worker_shutdown(Worker_Job *job);
// Releases the handle, waiting for a running job to finish; a queued job is taken out and only its
// completion function is called. 8 from the job's own functions, which would wait for themselves.
// NULL: 0.
long Worker_join(Worker_Job *job);
// Releases the handle without waiting; the pool frees the job when it is done. NULL: 0.
long Worker_detach(Worker_Job *job);
// The job whose function or completion function the calling thread is running now (a worker, or the
// thread that cancelled a queued job or tore the pool down), else NULL. Only for comparing with handles.
Worker_Job *Worker_currentJob(void);
