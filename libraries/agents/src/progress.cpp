// Progress reporting: weighted tasks, reports when something moved noticeably, and the download limit.
#include "agents/progress.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "pal/context.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "properties/properties.h"

namespace {

constexpr int32_t kFirstKeyCapacity = 32;
// A task must move by this many points to be reported by itself.
constexpr int32_t kReportStep = 5;
// A whole share is 256 and a half is 128. Dividing a product by it drops the fraction bits again,
// rounding down.
constexpr uint32_t kFraction = 256;  // 8 fraction bits

// The release store and acquire load pair up: a thread that sees the function also sees what was
// written before it was installed.
std::atomic<Progress_InfoDispatchFn> infoDispatcher{nullptr};

// Called with the mutex released; the id was read under it.
long postInfo(WenaxContext *ctx, int32_t code, int32_t documentId) {
  Progress_InfoDispatchFn fn = infoDispatcher.load(std::memory_order_acquire);
  // The event's value is the document id, not the percentage; a receiver asks Progress_getTotal
  // for that.
  return fn != nullptr ? fn(ctx, code, documentId) : 0;
}

bool validTask(int32_t task) { return task >= 0 && task < Progress_TaskCount; }

int32_t readDownloadLimit(WenaxContext *ctx) {
  return static_cast<int32_t>(Pal_Properties_getInt(ctx, ctx->properties, Progress_DownloadLimitKey, 0));
}

int32_t percent(const Progress_Task &t) {
  // The product is taken in 64 bits because byte counts pass 32 bits quickly: 30000000 times 100
  // is already too large. A maximum of 0 or -1 gives 0 and avoids the division.
  return t.maximum > 0 ? static_cast<int32_t>(int64_t{t.current} * 100 / t.maximum) : 0;
}

// The task's share done, with 8 fraction bits, in the unsigned arithmetic the weights use.
uint32_t fraction(const Progress_Task &t) {
  // The maximum must be neither 0 nor -1, which totalInternal checks before each call. 3 of 4
  // gives 768 / 4 = 192.
  return static_cast<uint32_t>(t.current) * kFraction / static_cast<uint32_t>(t.maximum);
}

// The weighted total; entered with the mutex held.
int32_t totalInternal(const Progress *p, const uint32_t *w) {
  // Loading ends at the limit, so the total jumps to the end instead of staying where it stopped.
  if (p->limitReached != 0) return 100;
  const Progress_Task &source = p->tasks[Progress_Task_Source];
  const Progress_Task &images = p->tasks[Progress_Task_Images];
  const Progress_Task &loaded = p->tasks[Progress_Task_DocumentsLoaded];
  const Progress_Task &completed = p->tasks[Progress_Task_DocumentsCompleted];
  if (loaded.current == -1 || loaded.maximum == -1) return -1;
  if (loaded.maximum == 0) return 0;
  bool loadedComplete = loaded.current >= loaded.maximum;
  uint32_t r;
  if (!loadedComplete) {
    uint32_t f = fraction(loaded);
    // Loaded documents have earned their part of the source weight, and the source task fills only
    // the rest. With standard weights, 1 of 2 loaded gives f 128, m 15 and r 20; a source at 50 of
    // 100 then adds 15 * 128 / 256 = 7, making 27.
    uint32_t m = f * w[0] / kFraction;
    r = f * w[2] / kFraction + m;
    if (source.maximum == -1) {
      // With an unknown text length, half of the remaining source weight is credited.
      r += (w[0] - m) / 2;
    } else if (source.maximum != 0 && source.current != -1) {
      r += (w[0] - m) * fraction(source) / kFraction;
    }
  } else {
    // Once all documents are loaded, the source weight counts in full whatever the source task
    // says.
    r = w[0] + w[2];
  }
  if (completed.maximum == -1) return -1;
  if (completed.maximum != 0 && completed.current != 0 && completed.current != -1)
    r += fraction(completed) * w[3] / kFraction;
  if (images.maximum == -1) {
    // With an unknown number of images their weight is given only when all else is done: with
    // standard weights, r must be 50.
    if (100 - r == w[1]) return 100;
  } else if (images.maximum == 0) {
    // No images are known yet while documents are still loading, so their weight waits until
    // loading is complete.
    if (loadedComplete) r += w[1];
  } else if (images.current != 0 && images.current != -1) {
    r += fraction(images) * w[1] / kFraction;
  }
  return static_cast<int32_t>(r);
}

// Entered with the mutex held; releases it and posts a report when a task moved by a step or the total
// changed.
long reportProgressChanged(Progress *p) {
  bool moved = false;
  // The comparison is with the last reported state, not the last call, so small moves add up:
  // after a report at 10 percent, 14 stays quiet and 15 is reported.
  for (int32_t t = 0; t < Progress_TaskCount && !moved; ++t)
    moved = std::abs(int64_t{percent(p->tasks[t])} - percent(p->lastTasks[t])) >= kReportStep;
  int32_t total = totalInternal(p, tasksWeights);
  if (!moved && total == p->lastTotal) {
    Pal_Thread_doMutexUnlock(&p->mutex);
    return 0;
  }
  std::memcpy(p->lastTasks, p->tasks, sizeof p->tasks);
  p->lastTotal = total;
  int32_t id = p->documentId;
  // The dispatcher runs without the mutex, so it may call back into this object without blocking
  // on it.
  Pal_Thread_doMutexUnlock(&p->mutex);
  return postInfo(p->context, Progress_Info_Changed, id);
}

// Records the key unless it is there already; false when the array cannot grow.
bool recordKey(Progress *p, int32_t key, bool *present) {
  *present = false;
  for (int32_t i = 0; i < p->keyCount; ++i) {
    if (p->keys[i] == key) {
      *present = true;
      return true;
    }
  }
  if (p->keyCount == p->keyCapacity) {
    int32_t grown = p->keyCapacity == 0 ? kFirstKeyCapacity : p->keyCapacity * 2;
    // The old array is replaced only after success; a failed realloc leaves it valid and still
    // owned by the object.
    auto *keys = static_cast<int32_t *>(Pal_Mem_realloc(p->keys, static_cast<size_t>(grown) * sizeof(int32_t)));
    if (keys == nullptr) return false;
    p->keys = keys;
    p->keyCapacity = grown;
  }
  p->keys[p->keyCount++] = key;
  return true;
}

}  // namespace

void Progress_setInfoDispatcher(Progress_InfoDispatchFn fn) { infoDispatcher.store(fn, std::memory_order_release); }

long Progress_create(WenaxContext *ctx, Progress **out) {
  if (out == nullptr) return Progress_Err_Argument;
  *out = nullptr;
  if (ctx == nullptr) return Progress_Err_Argument;
  auto *p = static_cast<Progress *>(Pal_Mem_calloc(1, sizeof(Progress)));
  if (p == nullptr) return 1;
  if (Pal_Thread_mutexInit(ctx, &p->mutex) != 0) {
    Pal_Mem_free(p);
    return 1;
  }
  p->context = ctx;
  // This first reference belongs to the caller, who gives it up with Progress_destroy.
  p->references = 1;
  p->downloadLimit = readDownloadLimit(ctx);
  // Counted last, when nothing can fail any more, so a failed creation needs no correction. The
  // context's counter is a plain integer, hence the atomic_ref.
  std::atomic_ref<int32_t>(ctx->progressCount).fetch_add(1);
  *out = p;
  return 0;
}

void Progress_createReference(Progress **progress) {
  if (progress == nullptr || *progress == nullptr) return;
  // The caller must already hold a reference, or the object could be freed before the lock is
  // taken.
  pal::MutexGuard lock(&(*progress)->mutex);
  (*progress)->references++;
}

void Progress_destroy(Progress *p) {
  if (p == nullptr) return;
  {
    // The inner scope releases the mutex before it is destroyed and its memory freed below.
    pal::MutexGuard lock(&p->mutex);
    if (--p->references > 0) return;
  }
  WenaxContext *ctx = p->context;
  Pal_Mem_free(p->keys);
  Pal_Thread_doMutexDestroy(&p->mutex);
  Pal_Mem_free(p);
  std::atomic_ref<int32_t>(ctx->progressCount).fetch_sub(1);
}

long Progress_set(Progress *p, int32_t task, int32_t value) {
  if (p == nullptr || !validTask(task)) return Progress_Err_Argument;
  if (Pal_Thread_doMutexLock(&p->mutex) != 0) return Progress_Err_Argument;
  Progress_Task &t = p->tasks[task];
  // Without a maximum of -1 the value is cut to it: 120 against 100 stores 100. Maxima start at 0,
  // so the maximum has to be set before a positive value can stick.
  t.current = t.maximum != -1 && t.maximum < value ? t.maximum : value;
  return reportProgressChanged(p);
}

long Progress_setMax(Progress *p, int32_t task, int32_t maximum) {
  if (p == nullptr || !validTask(task)) return Progress_Err_Argument;
  if (Pal_Thread_doMutexLock(&p->mutex) != 0) return Progress_Err_Argument;
  p->tasks[task].maximum = maximum;
  return reportProgressChanged(p);
}

long Progress_increment(Progress *p, int32_t task, int32_t delta) {
  if (p == nullptr || !validTask(task)) return Progress_Err_Argument;
  if (Pal_Thread_doMutexLock(&p->mutex) != 0) return Progress_Err_Argument;
  Progress_Task &t = p->tasks[task];
  bool limitNow = false;
  if (t.current != -1) {
    t.current = pal::saturate32(int64_t{t.current} + delta);
    // The limit is tested on the sum before it is cut to the maximum: 900 plus 200 against a limit
    // of 1000 trips it even if the maximum is 1050. Reaching the limit exactly does not. The
    // limitReached test makes the event go out once until a reset.
    if (task == Progress_Task_Downloaded && p->downloadLimit > 0 && p->limitReached == 0 &&
        t.current > p->downloadLimit) {
      p->limitReached = 1;
      limitNow = true;
    }
    if (t.maximum != -1 && t.maximum < t.current) t.current = t.maximum;
  }
  if (limitNow) {
    // Events go out with the mutex released.
    int32_t id = p->documentId;
    Pal_Thread_doMutexUnlock(&p->mutex);
    postInfo(p->context, Progress_Info_DownloadLimitReached, id);
    if (Pal_Thread_doMutexLock(&p->mutex) != 0) return Progress_Err_Argument;
  }
  // Read while the mutex is held, because the report on the next line releases it.
  bool reached = p->limitReached != 0;
  long err = reportProgressChanged(p);
  if (err != 0) return err;
  return reached ? Progress_Err_DownloadLimit : 0;
}

long Progress_incrementMax(Progress *p, int32_t task, int32_t delta) {
  if (p == nullptr || !validTask(task)) return Progress_Err_Argument;
  if (Pal_Thread_doMutexLock(&p->mutex) != 0) return Progress_Err_Argument;
  if (p->limitReached != 0) {
    Pal_Thread_doMutexUnlock(&p->mutex);
    return Progress_Err_DownloadLimit;
  }
  Progress_Task &t = p->tasks[task];
  // An unknown maximum of -1 stays unknown instead of drifting to a number.
  if (t.maximum != -1) t.maximum = pal::saturate32(int64_t{t.maximum} + delta);
  return reportProgressChanged(p);
}

long Progress_get(Progress *p, int32_t task, int32_t *current, int32_t *maximum) {
  if (p == nullptr || !validTask(task)) return Progress_Err_Argument;
  pal::MutexGuard lock(&p->mutex);
  if (current != nullptr) *current = p->tasks[task].current;
  if (maximum != nullptr) *maximum = p->tasks[task].maximum;
  return 0;
}

int32_t Progress_getTotal(Progress *p, const uint32_t *weights) {
  if (p == nullptr || weights == nullptr) return -1;
  pal::MutexGuard lock(&p->mutex);
  bool standard = std::memcmp(weights, tasksWeights, sizeof tasksWeights) == 0;
  // A changed total is stored with each report, so the cached value serves the standard weights.
  // Other weights are computed afresh.
  if (standard && p->lastTotal != -1) return p->lastTotal;
  return totalInternal(p, weights);
}

void Progress_reset(Progress *p) {
  if (p == nullptr) return;
  // Read before the lock, so the property lookup does not run under this mutex.
  int32_t limit = readDownloadLimit(p->context);
  pal::MutexGuard lock(&p->mutex);
  std::memset(p->tasks, 0, sizeof p->tasks);
  p->limitReached = 0;
  Pal_Mem_free(p->keys);
  p->keys = nullptr;
  p->keyCount = 0;
  p->keyCapacity = 0;
  // Makes the next change report even a total of 0. References and the document id survive the
  // reset.
  p->lastTotal = -1;
  p->downloadLimit = limit;
}

// Turns the remaining work into a fresh task: 30 of 100 becomes 0 of 70. Nothing is posted and
// lastTotal is kept, so the standard total stays at its last reported value until the next report.
void Progress_normalise(Progress *p) {
  if (p == nullptr) return;
  pal::MutexGuard lock(&p->mutex);
  for (Progress_Task &t : p->tasks) {
    if (t.maximum == -1) {
      t.current = 0;
    } else if (t.current != -1) {
      // What is left becomes the new task.
      t.maximum = t.maximum > t.current ? t.maximum - t.current : 0;
      t.current = 0;
    }
  }
}

long Progress_changed(Progress *p) {
  if (p == nullptr) return Progress_Err_Argument;
  int32_t id = 0;
  {
    pal::MutexGuard lock(&p->mutex);
    id = p->documentId;
  }
  // Posted whether or not anything moved, unlike the reports from the setters.
  return postInfo(p->context, Progress_Info_Changed, id);
}

long Progress_callback(Progress *p, int32_t bytes, int32_t maxDelta, int32_t requestKind, int32_t key) {
  if (p == nullptr) return Progress_Err_Argument;
  long err = 0;
  {
    // The lock covers only the key check; the steps after this scope take the mutex again
    // themselves.
    pal::MutexGuard lock(&p->mutex);
    if (!lock.locked()) return Progress_Err_Argument;
    if (p->downloadLimit > 0) {
      // A repeated request for a resource already counted counts nothing.
      if (requestKind == 0 || requestKind == 2) {
        bool present = false;
        // A kind 0 request is counted even if its key is known; recording it lets a later kind 2
        // request be recognised.
        if (!recordKey(p, key, &present)) {
          err = 1;
        } else if (requestKind == 2 && present) {
          return 0;
        }
      }
    } else if (requestKind == 2) {
      return 0;
    }
  }
  // The maximum grows before the bytes are added, because the increment cuts to it. From 0 of 0, a
  // delta of 500 and 200 bytes give 200 of 500; the other order would leave 0 of 500.
  if (err == 0 && maxDelta != 0) {
    if (Pal_Thread_doMutexLock(&p->mutex) != 0) return Progress_Err_Argument;
    if (p->limitReached != 0) {
      Pal_Thread_doMutexUnlock(&p->mutex);
      err = Progress_Err_DownloadLimit;
    } else {
      Progress_Task &t = p->tasks[Progress_Task_Downloaded];
      if (t.maximum != -1) t.maximum = pal::saturate32(int64_t{t.maximum} + maxDelta);
      err = reportProgressChanged(p);
    }
  }
  // Skipped after any error above, so no bytes are added once the limit has refused the new
  // maximum.
  if (err == 0 && bytes != 0) err = Progress_increment(p, Progress_Task_Downloaded, bytes);
  return err;
}

int Progress_isDownloadLimitReached(Progress *p) {
  if (p == nullptr) return 0;
  pal::MutexGuard lock(&p->mutex);
  // Stays set until Progress_reset clears it.
  return p->limitReached != 0 ? 1 : 0;
}

void Progress_setEdrId(Progress *p, int32_t id) {
  if (p == nullptr) return;
  pal::MutexGuard lock(&p->mutex);
  // Events posted from now on carry this id; one whose id was already read keeps the old one.
  p->documentId = id;
}
