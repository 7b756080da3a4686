// The document model's job services on the engine's worker pool.
#include "edr/services.h"
#include "pal/worker.h"

namespace {

// Detached document jobs (teardown handed off a job's own thread) run at the loading priority.
constexpr int kDetachedPriority = worker::kDestroyDocument.priority;

long createDetached(WenaxContext *ctx, const char *name, int32_t stackSize, Edr_JobFn main, Edr_JobFn done,
                    void *data) {
  Worker_Job *job = nullptr;
  // Once created the pool runs the completion in every case, also when the job is cancelled unstarted.
  long err = Worker_createInternal(ctx, &job, kDetachedPriority, main, data, done, stackSize, name);
  if (err != 0) return err;
  return Worker_detach(job);
}

int runsOnCallingThread(Worker_Job *job) { return job != nullptr && Worker_currentJob() == job ? 1 : 0; }

constexpr Edr_JobServices kWorkerJobs = {
    createDetached, Worker_shutdown, Worker_join, Worker_detach, runsOnCallingThread,
};

}  // namespace

const Edr_JobServices *Edr_Services_workerJobs(void) { return &kWorkerJobs; }
