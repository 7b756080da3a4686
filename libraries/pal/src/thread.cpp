// Engine threads, cooperative stop, engine mutexes, semaphores and the thread registry.
#include "pal/thread.h"
#include "pal/threadstack.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/veneers.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

// Record of one engine thread, shared by its creator and the thread itself. The creator gives up
// its reference by joining or detaching, the thread by its key destructor at exit; whoever comes
// last frees the record.
struct Pal_Thread {
  pthread_t handle;
  pthread_mutex_t mutex;  // guards references, waitee and changes of the stop flag
  int32_t references;     // the creator's and the thread's own
  Pal_Semaphore *waitee;  // semaphore the thread waits on interruptibly
  // Set and cleared under the mutex, so that an interruptible wait sees a request made while it waits;
  // long work polls it for every cell or record, and a poll reads it without taking the lock.
  std::atomic<int32_t> stopRequested;
  Pal_ThreadFn fn;
  void *arg;
  const char *name;  // not copied: the creator keeps it alive
  WenaxContext *context;
  int32_t priority;
  // The size asked for at creation, before any raising or rounding.
  int32_t stackSize;
  uintptr_t stackBase;
  Pal_Semaphore *perThreadData;
  char osName[32];  // "Bremlot: " and the name, at most 31 characters
};

namespace {

// The prefix takes 9 characters, which leaves 22 of the thread's own name in osName and 6 in the
// kernel's copy.
constexpr char kNamePrefix[] = "Bremlot: ";
constexpr size_t kOsNameMax = 31;
constexpr size_t kKernelNameMax = 15;  // Linux keeps 15 bytes of a thread's name
// The room a recursion guard keeps for the calls after it (a style cascade under an iterator's push). The
// sanitizer builds give every frame red zones and shadow bookkeeping, and those calls take several times
// the room there: at the plain reserve, a walk that stops just above it overflows the stack instead.
#if defined(QZ_SANITIZE_BUILD) || defined(QZ_TSAN_BUILD)
constexpr uintptr_t kEngineStackReserve = 4 * 4088;
#else
constexpr uintptr_t kEngineStackReserve = 4088;
#endif
constexpr uintptr_t kMainStackAllowance = 0x1C800;

// The key exists for its destructor, which releases the thread's reference at exit; lookups go
// through currentThread.
pthread_once_t keyOnce = PTHREAD_ONCE_INIT;
pthread_key_t threadKey;
bool keyMade = false;
// The calling engine thread's record, as the key holds it: read for every stop poll, without a library call.
thread_local Pal_Thread *currentThread = nullptr;

uintptr_t mainStackBase = 0;
// The context most recently initialised; it answers for threads the engine did not make.
WenaxContext *processContext = nullptr;
pthread_mutex_t staticsLock = PTHREAD_MUTEX_INITIALIZER;

// Being a handler and not SIG_IGN, it is reset to the default in programs started by exec. A write
// to a broken pipe then simply fails with EPIPE here.
void ignoreSignal(int) {}

void freeRecord(Pal_Thread *t) {
  Pal_Thread_Common_destroyPerThreadData(t->perThreadData);
  pthread_mutex_destroy(&t->mutex);
  Pal_Mem_free(t);
}

// The count is copied while locked, because after the unlock the other holder may free the record.
// Only the caller that saw 0 may touch it again.
void releaseReference(Pal_Thread *t) {
  pthread_mutex_lock(&t->mutex);
  int32_t left = --t->references;
  pthread_mutex_unlock(&t->mutex);
  if (left == 0) freeRecord(t);
}

// Runs on the exiting thread. currentThread is cleared first, since the record may be gone after
// the release; destructors that run later see no engine thread.
void keyDestructor(void *value) {
  currentThread = nullptr;
  releaseReference(static_cast<Pal_Thread *>(value));
}

void makeKey() {
  if (pthread_key_create(&threadKey, keyDestructor) != 0) return;
  keyMade = true;
  // A broken pipe must never end the process.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_handler = ignoreSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

bool ensureKey() {
  pthread_once(&keyOnce, makeKey);
  return keyMade;
}

// The mask belongs to the calling thread, so each engine thread blocks the alarm for itself,
// whatever mask its creator had.
void blockAlarm() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Address of a local variable, as a number: close to the current stack depth, give or take a small
// frame.
uintptr_t stackPosition() {
  volatile char probe = 0;
  return reinterpret_cast<uintptr_t>(&probe);
}

void formatOsName(Pal_Thread *t) {
  size_t n = sizeof(kNamePrefix) - 1;
  std::memcpy(t->osName, kNamePrefix, n);
  const char *name = t->name != nullptr ? t->name : "";
  while (n < kOsNameMax && *name != '\0') t->osName[n++] = *name++;
  t->osName[n] = '\0';
}

// Names the calling thread only. The name is cut to 15 bytes first, because pthread_setname_np
// refuses a longer one outright instead of shortening it.
void applyOsName(Pal_Thread *t) {
  formatOsName(t);
  char kernelName[kKernelNameMax + 1];
  size_t n = std::min(std::strlen(t->osName), kKernelNameMax);
  std::memcpy(kernelName, t->osName, n);
  kernelName[n] = '\0';
  pthread_setname_np(pthread_self(), kernelName);
}

void *runThread(void *arg) {
  auto *t = static_cast<Pal_Thread *>(arg);
  blockAlarm();
  t->stackBase = stackPosition();
  // Waits until the creator has finished filling in the record.
  pthread_mutex_lock(&t->mutex);
  // The creator holds this mutex across pthread_create, so once it has been taken here the handle
  // is stored too.
  pthread_mutex_unlock(&t->mutex);
  // Without the key value no destructor would run for this thread, so its reference is released by
  // hand and its function is not called.
  if (pthread_setspecific(threadKey, t) != 0) {
    releaseReference(t);
    return nullptr;
  }
  currentThread = t;
  applyOsName(t);
  t->fn(t->arg);
  WenaxContext *ctx = t->context;
  // The hook runs before the key destructor, so Pal_Thread_self still gives this thread's record.
  // The context is read after the thread's function returns, so it must outlive the thread.
  if (ctx != nullptr && ctx->threadExitHook != nullptr) ctx->threadExitHook();
  return nullptr;
}

long osFailure(int err, long code) {
  Pal_strerror(err);
  return code;
}

// A lock or unlock of an engine mutex that the system refused, as an engine code.
long lockFailure(int err) {
  if (err == 0) return 0;
  // EDEADLK, from a thread locking what it already holds, becomes kBadState, and EINVAL becomes
  // kBadArgument. Numbers absent from the table fall back to kBadState.
  return osFailure(err, Pal_Error_fromSystem(err, pal_err::kBadState));
}

// Bounds of the calling thread's stack, read once per thread.
struct StackBounds {
  bool known = false;
  bool read = false;
  uintptr_t top = 0;
  uintptr_t size = 0;
};

// read is set before the query, so a failed query is not repeated at every stack check; known
// tells whether the bounds are usable.
const StackBounds &currentStackBounds() {
  thread_local StackBounds bounds;
  if (!bounds.read) {
    bounds.read = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void *addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && size != 0) {
        bounds.known = true;
        // pthread_attr_getstack gives the lowest address of the stack, so the size is added to get
        // the end from which it grows down.
        bounds.top = reinterpret_cast<uintptr_t>(addr) + size;
        bounds.size = size;
      }
      pthread_attr_destroy(&attr);
    }
  }
  return bounds;
}

}  // namespace

long Pal_Thread_initialise(WenaxContext *ctx) {
  ensureKey();
  blockAlarm();
  pthread_mutex_lock(&staticsLock);
  // The depth of the initialising thread is the base that Pal_Thread_stackSafe falls back on for
  // threads without a record.
  mainStackBase = stackPosition();
  processContext = ctx;
  pthread_mutex_unlock(&staticsLock);
  // Clears any hook set earlier, so a hook must be installed after this call.
  ctx->threadExitHook = nullptr;
  auto *registry = static_cast<Pal_ThreadRegistry *>(Pal_Mem_calloc(1, sizeof(Pal_ThreadRegistry)));
  if (registry == nullptr) return pal_err::kNoMemory;
  int err = pthread_mutex_init(&registry->mutex, nullptr);
  if (err != 0) {
    Pal_Mem_free(registry);
    return osFailure(err, pal_err::kMutexInit);
  }
  ctx->threadRegistry = registry;
  long result = Pal_Thread_Common_initialise(ctx);
  if (result != 0) {
    pthread_mutex_destroy(&registry->mutex);
    Pal_Mem_free(registry);
    ctx->threadRegistry = nullptr;
  }
  return result;
}

void Pal_Thread_finalise(WenaxContext *ctx) {
  if (ctx == nullptr) return;
  Pal_Thread_Common_finalise(ctx);
  if (Pal_ThreadRegistry *registry = ctx->threadRegistry) {
    // The list is freed without a lock, so no other thread may use the registry by now.
    pthread_mutex_destroy(&registry->mutex);
    for (Pal_ThreadInfoNode *node = registry->head; node != nullptr;) {
      Pal_ThreadInfoNode *next = node->next;
      Pal_Mem_free(node);
      node = next;
    }
    Pal_Mem_free(registry);
    ctx->threadRegistry = nullptr;
  }
  pthread_mutex_lock(&staticsLock);
  // A context initialised later may have taken the place; only this context's own entry is
  // cleared.
  if (processContext == ctx) processContext = nullptr;
  pthread_mutex_unlock(&staticsLock);
}

long Pal_Thread_create(WenaxContext *ctx, Pal_Thread **thread, int priority, Pal_ThreadFn fn, void *arg,
                       const char *name, int stackSize) {
  if (thread == nullptr || fn == nullptr) return pal_err::kBadArgument;
  *thread = nullptr;
  if (!ensureKey()) return pal_err::kThreadCreate;
  auto *t = static_cast<Pal_Thread *>(Pal_Mem_calloc(1, sizeof(Pal_Thread)));
  if (t == nullptr) return pal_err::kNoMemory;
  // Until both the semaphore and the mutex exist, failures are undone by hand, because freeRecord
  // destroys both.
  long result = Pal_Thread_Common_createPerThreadData(ctx, &t->perThreadData);
  if (result != 0) {
    Pal_Mem_free(t);
    return result;
  }
  int err = pthread_mutex_init(&t->mutex, nullptr);
  if (err != 0) {
    Pal_Thread_Common_destroyPerThreadData(t->perThreadData);
    Pal_Mem_free(t);
    return osFailure(err, pal_err::kThreadCreate);
  }
  t->references = 2;
  t->fn = fn;
  t->arg = arg;
  t->name = name;
  t->context = ctx;
  t->priority = priority;
  t->stackSize = stackSize;
  // Done by the creator too, so that Pal_Thread_getOsName has an answer before the thread has run.
  formatOsName(t);

  // The thread gets at least the stack its job asks for, never less than the
  // system's default nor than the engine's least stack.
  pthread_attr_t attr;
  err = pthread_attr_init(&attr);
  if (err == 0) {
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    size_t wanted = stackSize > 0 ? static_cast<size_t>(stackSize) : 0;
    if (wanted < Pal_Thread_LeastStackBytes) wanted = Pal_Thread_LeastStackBytes;
    if (wanted > size) {
      size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      // Rounds up to whole pages: with 4096-byte pages, 10000 wanted gives (10000 + 4095) / 4096 =
      // 3 pages, or 12288 bytes.
      size = (wanted + page - 1) / page * page;
      pthread_attr_setstacksize(&attr, size);
    }
    pthread_mutex_lock(&t->mutex);
    // The new thread may call its function before *thread is filled in, so that function should
    // find its record through Pal_Thread_self.
    err = pthread_create(&t->handle, &attr, runThread, t);
    pthread_mutex_unlock(&t->mutex);
    pthread_attr_destroy(&attr);
  }
  // Also reached when the attributes could not be set up. No thread is running, so both references
  // are dropped here, and the second release frees the record.
  if (err != 0) {
    releaseReference(t);  // the thread's own
    releaseReference(t);  // the creator's
    return osFailure(err, pal_err::kThreadCreate);
  }
  *thread = t;
  return 0;
}

// When the join succeeds the thread's own reference is already gone, so this release frees the
// record and the pointer must not be used again. After a failed join the creator still holds its
// reference.
long Pal_Thread_join(Pal_Thread *thread) {
  if (thread == nullptr) return 0;
  int err = pthread_join(thread->handle, nullptr);
  if (err != 0) return osFailure(err, pal_err::kThreadJoin);
  releaseReference(thread);
  return 0;
}

// The record lives on until the thread ends, but the caller has given up its reference and may no
// longer rely on the pointer.
long Pal_Thread_detach(Pal_Thread *thread) {
  if (thread == nullptr) return 0;
  int err = pthread_detach(thread->handle);
  if (err != 0) return osFailure(err, pal_err::kThreadDetach);
  releaseReference(thread);
  return 0;
}

Pal_Thread *Pal_Thread_self(void) { return currentThread; }

WenaxContext *Pal_Thread_context(Pal_Thread *thread) {
  if (thread != nullptr) return thread->context;
  pthread_mutex_lock(&staticsLock);
  WenaxContext *ctx = processContext;
  pthread_mutex_unlock(&staticsLock);
  return ctx;
}

const char *Pal_Thread_getName(Pal_Thread *thread) { return thread != nullptr ? thread->name : "parent_process"; }

void Pal_Thread_setName(Pal_Thread *thread, const char *name) {
  if (thread == nullptr) return;
  thread->name = name;
  // Only the thread itself can pass its name to the kernel here. For another thread just the
  // stored name changes.
  if (thread == Pal_Thread_self()) {
    applyOsName(thread);
  } else {
    formatOsName(thread);
  }
}

const char *Pal_Thread_getOsName(Pal_Thread *thread) { return thread != nullptr ? thread->osName : nullptr; }

// Priorities have no effect: the one given at creation is recorded but not handed to the system.
int Pal_Thread_getPriority(void) { return 1; }
void Pal_Thread_setPriority(int) {}

// A stop request does not cut this short, since Pal_Thread_shutdown wakes only a semaphore wait. A
// handled signal can end it early.
void Pal_Thread_sleep(void *, unsigned seconds) { sleep(seconds); }

Pal_Semaphore *Pal_Thread_getCommonPerThreadData(Pal_Thread *thread) {
  return thread != nullptr ? thread->perThreadData : nullptr;
}

// An engine thread gets its own semaphore; all other threads share the one kept in the context.
Pal_Semaphore *Pal_Thread_Common_getCondVarSem(WenaxContext *ctx) {
  if (Pal_Thread *self = Pal_Thread_self()) return self->perThreadData;
  if (ctx == nullptr || ctx->commonPerThreadData == nullptr) return nullptr;
  return ctx->commonPerThreadData->semaphore;
}

long Pal_Thread_Common_createPerThreadData(WenaxContext *ctx, Pal_Semaphore **out) {
  *out = nullptr;
  auto *sem = static_cast<Pal_Semaphore *>(Pal_Mem_calloc(1, sizeof(Pal_Semaphore)));
  if (sem == nullptr) return pal_err::kNoMemory;
  // Starts empty with a maximum of 1, so several signals before a wait count as one.
  long result = Pal_Thread_semaphoreInit(ctx, sem, 0, 1);
  if (result != 0) {
    Pal_Mem_free(sem);
    return result;
  }
  *out = sem;
  return 0;
}

void Pal_Thread_Common_destroyPerThreadData(Pal_Semaphore *semaphore) {
  if (semaphore == nullptr) return;
  Pal_Thread_semaphoreDestroy(semaphore);
  Pal_Mem_free(semaphore);
}

long Pal_Thread_Common_initialise(WenaxContext *ctx) {
  auto *common = static_cast<Pal_ThreadCommon *>(Pal_Mem_calloc(1, sizeof(Pal_ThreadCommon)));
  if (common == nullptr) return pal_err::kNoMemory;
  long result = Pal_Thread_Common_createPerThreadData(ctx, &common->semaphore);
  if (result != 0) {
    Pal_Mem_free(common);
    return result;
  }
  ctx->commonPerThreadData = common;
  return 0;
}

void Pal_Thread_Common_finalise(WenaxContext *ctx) {
  Pal_ThreadCommon *common = ctx->commonPerThreadData;
  if (common == nullptr) return;
  Pal_Thread_Common_destroyPerThreadData(common->semaphore);
  Pal_Mem_free(common);
  ctx->commonPerThreadData = nullptr;
}

long Pal_Thread_initialiseTLS(void) { return 0; }

void Pal_Thread_showThreadInformation(WenaxContext *ctx, Pal_ThreadOutputFn output, int mode) {
  if (ctx == nullptr || ctx->threadRegistry == nullptr || output == nullptr) return;
  Pal_ThreadRegistry *registry = ctx->threadRegistry;
  output(
      "Thread info:\nthread   function   status  id  ref  num    created by                    time of "
      "creation\n");
  int alive = 0;
  int dead = 0;
  pthread_mutex_lock(&registry->mutex);
  for (Pal_ThreadInfoNode *node = registry->head; node != nullptr; node = node->next) {
    bool died = node->id == -1;
    (died ? dead : alive)++;
    // Mode 1 hides dead threads from the list, but they have already been counted for the totals.
    if (died && mode == 1) continue;
    // The output function runs with the registry mutex held, so it must not use the registry
    // itself.
    output("%5ld    %p %6s   %2d  %2d   %2d  %-30s   %s", node->thread, node->function, died ? "DIED" : "ALIVE",
           node->id, node->ref, node->num, node->creatorName != nullptr ? node->creatorName : "Unknown", node->created);
  }
  pthread_mutex_unlock(&registry->mutex);
  output("TOTAL= %d: Alive = %d Dead = %d \n", alive + dead, alive, dead);
}

// Only asks for a stop and does not wait for it; the thread notices at its next poll or
// interruptible wait. The flag stays set until the thread calls Pal_Thread_cancelShutdown.
long Pal_Thread_shutdown(Pal_Thread *thread) {
  if (thread == nullptr) return 0;
  int err = pthread_mutex_lock(&thread->mutex);
  if (err != 0) return osFailure(err, pal_err::kThreadMutex);
  thread->stopRequested.store(1, std::memory_order_release);
  if (Pal_Semaphore *sem = thread->waitee) {
    pthread_mutex_lock(&sem->mutex);
    // Broadcast, because other threads may wait on the same semaphore and a single signal could
    // wake one of them instead.
    pthread_cond_broadcast(&sem->cond);
    pthread_mutex_unlock(&sem->mutex);
  }
  pthread_mutex_unlock(&thread->mutex);
  return 0;
}

long Pal_Thread_cancelShutdown(void) {
  Pal_Thread *self = Pal_Thread_self();
  if (self == nullptr) return 0;
  int err = pthread_mutex_lock(&self->mutex);
  if (err != 0) return osFailure(err, pal_err::kThreadMutex);
  self->stopRequested.store(0, std::memory_order_release);
  pthread_mutex_unlock(&self->mutex);
  return 0;
}

long Pal_Thread_testShutdown(void) {
  Pal_Thread *self = Pal_Thread_self();
  if (self == nullptr) return 0;
  return self->stopRequested.load(std::memory_order_acquire) != 0 ? pal_err::kStopRequested : 0;
}

// Does not give up the processor; it is another name for the stop poll.
long Pal_Thread_yield(void) { return Pal_Thread_testShutdown(); }
void Pal_Thread_allowYield(void) {}
void Pal_Thread_yieldToHostEnvironment(void) {}
void Pal_setjmp_protect(void *) {}

long Pal_Thread_mutexInit(WenaxContext *, Pal_Mutex *mutex) {
  pthread_mutexattr_t attr;
  int err = pthread_mutexattr_init(&attr);
  if (err != 0) return osFailure(err, pal_err::kMutexInit);
  // The error-checking type reports EDEADLK when the holder locks again and EPERM when another
  // thread unlocks. The tree guards and the shut-down callbacks depend on the first to recognise
  // calls from inside themselves.
  err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  if (err == 0) err = pthread_mutex_init(&mutex->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return err != 0 ? osFailure(err, pal_err::kMutexInit) : 0;
}

// These three return the system's error number, not an engine code; lockFailure converts it where
// a caller needs one.
int Pal_Thread_doMutexLock(Pal_Mutex *mutex) { return pthread_mutex_lock(&mutex->mutex); }
int Pal_Thread_doMutexUnlock(Pal_Mutex *mutex) { return pthread_mutex_unlock(&mutex->mutex); }
int Pal_Thread_doMutexDestroy(Pal_Mutex *mutex) { return pthread_mutex_destroy(&mutex->mutex); }

long Pal_Thread_semaphoreInit(WenaxContext *, Pal_Semaphore *sem, int64_t initialCount, int64_t maximum) {
  sem->count = initialCount;
  sem->maximum = maximum;
  int err = pthread_mutex_init(&sem->mutex, nullptr);
  if (err != 0) return osFailure(err, pal_err::kSemaphoreInit);
  err = pthread_cond_init(&sem->cond, nullptr);
  if (err != 0) {
    pthread_mutex_destroy(&sem->mutex);
    return osFailure(err, pal_err::kSemaphoreInit);
  }
  return 0;
}

void Pal_Thread_semaphoreDestroy(Pal_Semaphore *sem) {
  pthread_cond_destroy(&sem->cond);
  pthread_mutex_destroy(&sem->mutex);
}

int Pal_Thread_semaphoreSignal(Pal_Semaphore *sem) {
  int err = pthread_mutex_lock(&sem->mutex);
  if (err != 0) return err;
  // At the maximum the signal is dropped and still reported as success. With a maximum of 1, two
  // signals before any wait let one waiter through.
  if (sem->count != sem->maximum) {
    sem->count++;
    err = pthread_cond_signal(&sem->cond);
  }
  pthread_mutex_unlock(&sem->mutex);
  return err;
}

int Pal_Thread_semaphoreWait(Pal_Semaphore *sem) {
  int err = pthread_mutex_lock(&sem->mutex);
  if (err != 0) return err;
  // Tested in a loop, because a condition wait can return without a signal, or after another
  // thread has taken the count.
  while (sem->count <= 0) {
    err = pthread_cond_wait(&sem->cond, &sem->mutex);
    if (err != 0) {
      pthread_mutex_unlock(&sem->mutex);
      return err;
    }
  }
  sem->count--;
  pthread_mutex_unlock(&sem->mutex);
  return 0;
}

// Like Pal_Thread_semaphoreWait, but a stop request ends it with kStopRequested. The thread
// publishes the semaphore in waitee so that Pal_Thread_shutdown knows what to wake. A thread
// without a record cannot be asked to stop and waits plainly.
long Pal_Thread_semaphoreWaitInterruptible(Pal_Semaphore *sem) {
  Pal_Thread *self = Pal_Thread_self();
  if (self == nullptr) return Pal_Thread_semaphoreWait(sem) != 0 ? pal_err::kWaitFailed : 0;
  // Lock order: the thread's own mutex, then the semaphore's (as in Pal_Thread_shutdown).
  if (pthread_mutex_lock(&self->mutex) != 0) return pal_err::kWaitFailed;
  self->waitee = sem;
  if (pthread_mutex_lock(&sem->mutex) != 0) {
    self->waitee = nullptr;
    pthread_mutex_unlock(&self->mutex);
    return pal_err::kWaitFailed;
  }
  long result;
  for (;;) {
    // Tested before the count, so a stop wins over an available count and leaves it for another
    // waiter. Relaxed order is enough, as the mutex guarding changes of the flag is held.
    if (self->stopRequested.load(std::memory_order_relaxed) != 0) {
      result = pal_err::kStopRequested;
      break;
    }
    if (sem->count > 0) {
      sem->count--;
      result = 0;
      break;
    }
    // The thread's own mutex is released so that a stop request can get in, while the semaphore's
    // is still held. A request arriving now sets the flag but cannot broadcast until the wait has
    // begun, so the wake-up is not lost.
    pthread_mutex_unlock(&self->mutex);
    int err = pthread_cond_wait(&sem->cond, &sem->mutex);
    // The semaphore's mutex is let go before the thread's own is taken again. Keeping it would
    // reverse the lock order and could deadlock with Pal_Thread_shutdown.
    pthread_mutex_unlock(&sem->mutex);
    pthread_mutex_lock(&self->mutex);
    pthread_mutex_lock(&sem->mutex);
    if (err != 0) {
      result = pal_err::kWaitFailed;
      break;
    }
  }
  pthread_mutex_unlock(&sem->mutex);
  // Cleared before the thread's own mutex is released, so no later stop request touches a
  // semaphore this thread has finished with.
  self->waitee = nullptr;
  pthread_mutex_unlock(&self->mutex);
  return result;
}

int Pal_Thread_semaphoreValue(Pal_Semaphore *sem, int64_t *count) {
  int err = pthread_mutex_lock(&sem->mutex);
  if (err != 0) {
    *count = 0;
    return err;
  }
  *count = sem->count;
  pthread_mutex_unlock(&sem->mutex);
  return 0;
}

// ---------------------------------------------------------------------------
// Read/write lock.

long RWLock_create(WenaxContext *ctx, RWLock *lock) {
  // Readers are counted and hold the mutex only while changing the count; a writer keeps the mutex
  // for as long as it writes. The semaphore wakes writers that found readers active.
  lock->readers = 0;
  long result = Pal_Thread_mutexInit(ctx, &lock->mutex);
  if (result != 0) return result;
  result = Pal_Thread_semaphoreInit(ctx, &lock->semaphore, 0, 1);
  if (result != 0) Pal_Thread_doMutexDestroy(&lock->mutex);
  return result;
}

long RWLock_readLockDebug(RWLock *lock, const char *, int) {
  int err = Pal_Thread_doMutexLock(&lock->mutex);
  if (err != 0) return lockFailure(err);
  lock->readers++;
  return lockFailure(Pal_Thread_doMutexUnlock(&lock->mutex));
}

long RWLock_readUnlock(RWLock *lock) {
  int err = Pal_Thread_doMutexLock(&lock->mutex);
  if (err != 0) return lockFailure(err);
  // The last reader out wakes one writer. An unlock without any reader leaves the count at 0 and
  // reports no error.
  if (lock->readers > 0 && --lock->readers == 0) Pal_Thread_semaphoreSignal(&lock->semaphore);
  return lockFailure(Pal_Thread_doMutexUnlock(&lock->mutex));
}

long RWLock_writeLockDebug(RWLock *lock, int wait, const char *, int) {
  for (;;) {
    // Without waiting, a writer holding the lock makes it busy just as readers do.
    int err = wait == 0 ? pthread_mutex_trylock(&lock->mutex.mutex) : Pal_Thread_doMutexLock(&lock->mutex);
    if (err == EBUSY && wait == 0) return pal_err::kLockBusy;
    if (err != 0) return lockFailure(err);
    if (lock->readers == 0) return 0;  // the write lock is the held mutex
    // The mutex must be free during the wait, or the readers could never lower the count. The
    // semaphore may hold an old signal, so the loop tests the count again after every wake-up.
    Pal_Thread_doMutexUnlock(&lock->mutex);
    if (wait == 0) return pal_err::kLockBusy;
    long result = Pal_Thread_semaphoreWaitInterruptible(&lock->semaphore);
    if (result != 0) return result;
  }
}

// Same loop as RWLock_writeLockDebug with waiting, except that a stop request does not end it.
long RWLock_writeLockNonInterruptible(RWLock *lock) {
  for (;;) {
    int err = Pal_Thread_doMutexLock(&lock->mutex);
    if (err != 0) return lockFailure(err);
    if (lock->readers == 0) return 0;
    Pal_Thread_doMutexUnlock(&lock->mutex);
    err = Pal_Thread_semaphoreWait(&lock->semaphore);
    if (err != 0) return osFailure(err, Pal_Error_fromSystem(err, pal_err::kWaitFailed));
  }
}

long RWLock_writeUnlock(RWLock *lock) {
  int err = Pal_Thread_doMutexUnlock(&lock->mutex);
  // The last reader wakes only one of several waiting writers; this signal passes the turn on to
  // the next.
  Pal_Thread_semaphoreSignal(&lock->semaphore);
  return lockFailure(err);
}

// The caller must hold the write lock. It is counted as a reader before the mutex is released, so
// no other writer can get in between, and it must end with RWLock_readUnlock.
long RWLock_demoteLock(RWLock *lock) {
  lock->readers++;
  return lockFailure(Pal_Thread_doMutexUnlock(&lock->mutex));
}

void RWLock_destroy(RWLock *lock) {
  Pal_Thread_semaphoreDestroy(&lock->semaphore);
  Pal_Thread_doMutexDestroy(&lock->mutex);
}

// ---------------------------------------------------------------------------
// Counting read/modify lock.

long Wx_Sync_init(WenaxContext *ctx, Wx_Sync *sync, uint8_t maxReaders) {
  // Here both kinds of holder are only recorded in fields, and the mutex is held just while these
  // change. Unlike the write side of RWLock, a modify lock may therefore be released by a
  // different thread.
  sync->maxReaders = maxReaders;
  sync->readers = 0;
  sync->modifying = 0;
  long result = Pal_Thread_mutexInit(ctx, &sync->mutex);
  if (result != 0) return result;
  result = Pal_Thread_semaphoreInit(ctx, &sync->semaphore, 0, 1);
  if (result != 0) Pal_Thread_doMutexDestroy(&sync->mutex);
  return result;
}

long Wx_Sync_create(WenaxContext *ctx, Wx_Sync **sync, uint8_t maxReaders) {
  *sync = nullptr;
  auto *s = static_cast<Wx_Sync *>(Pal_Mem_calloc(1, sizeof(Wx_Sync)));
  if (s == nullptr) return pal_err::kNoMemory;
  long result = Wx_Sync_init(ctx, s, maxReaders);
  if (result != 0) {
    Pal_Mem_free(s);
    return result;
  }
  *sync = s;
  return 0;
}

long Wx_Sync_readLock(Wx_Sync *sync) {
  int err = Pal_Thread_doMutexLock(&sync->mutex);
  if (err != 0) return lockFailure(err);
  bool waited = false;
  while (sync->modifying != 0) {
    Pal_Thread_doMutexUnlock(&sync->mutex);
    Pal_Thread_semaphoreWait(&sync->semaphore);
    waited = true;
    err = Pal_Thread_doMutexLock(&sync->mutex);
    if (err != 0) return lockFailure(err);
  }
  long result = pal_err::kSyncTooManyReaders;
  // A reader over the limit is refused at once and does not wait: with maxReaders 2, a third
  // reader gets kSyncTooManyReaders until one of the two unlocks.
  if (sync->readers < sync->maxReaders) {
    sync->readers++;
    result = 0;
  }
  // A woken reader passes the wake-up on, so that every reader that waited for
  // the same modification gets to test again; waiters always re-test, so a
  // spare count costs one extra test at most.
  if (waited) Pal_Thread_semaphoreSignal(&sync->semaphore);
  Pal_Thread_doMutexUnlock(&sync->mutex);
  return result;
}

long Wx_Sync_readUnlock(Wx_Sync *sync) {
  int err = Pal_Thread_doMutexLock(&sync->mutex);
  if (err != 0) return lockFailure(err);
  long result = 0;
  // An unmatched unlock is reported, and the count never goes below zero.
  if (sync->readers == 0) {
    result = pal_err::kSyncNotLocked;
  } else if (--sync->readers == 0) {
    Pal_Thread_semaphoreSignal(&sync->semaphore);
  }
  Pal_Thread_doMutexUnlock(&sync->mutex);
  return result;
}

long Wx_Sync_modifyLock(Wx_Sync *sync) {
  int err = Pal_Thread_doMutexLock(&sync->mutex);
  if (err != 0) return lockFailure(err);
  // A waiting modifier does not hold back new readers, since Wx_Sync_readLock looks only at
  // modifying; it gets in when the count is 0 at the moment it tests.
  while (sync->readers != 0 || sync->modifying != 0) {
    Pal_Thread_doMutexUnlock(&sync->mutex);
    Pal_Thread_semaphoreWait(&sync->semaphore);
    err = Pal_Thread_doMutexLock(&sync->mutex);
    if (err != 0) return lockFailure(err);
  }
  sync->modifying = 1;
  Pal_Thread_doMutexUnlock(&sync->mutex);
  return 0;
}

long Wx_Sync_modifyUnlock(Wx_Sync *sync) {
  int err = Pal_Thread_doMutexLock(&sync->mutex);
  if (err != 0) return lockFailure(err);
  long result = 0;
  if (sync->modifying == 0) {
    result = pal_err::kSyncNotLocked;
  } else {
    sync->modifying = 0;
    Pal_Thread_semaphoreSignal(&sync->semaphore);
  }
  Pal_Thread_doMutexUnlock(&sync->mutex);
  return result;
}

// A snapshot that may be out of date once the mutex is released. A mutex that cannot be locked
// also gives 0.
int Wx_Sync_isLocked(Wx_Sync *sync) {
  if (Pal_Thread_doMutexLock(&sync->mutex) != 0) return 0;
  int locked = (sync->modifying != 0 || sync->readers != 0) ? 1 : 0;
  Pal_Thread_doMutexUnlock(&sync->mutex);
  return locked;
}

int Wx_Sync_isReadLocked(Wx_Sync *sync, int *readers) {
  if (Pal_Thread_doMutexLock(&sync->mutex) != 0) return 0;
  int count = sync->readers;
  Pal_Thread_doMutexUnlock(&sync->mutex);
  if (readers != nullptr) *readers = count;
  return count != 0 ? 1 : 0;
}

long Wx_Sync_term(Wx_Sync *sync) {
  // The test and the destruction are separate steps, so the caller must make sure that no thread
  // takes the lock in between.
  if (Wx_Sync_isLocked(sync)) return pal_err::kSyncBusy;
  Pal_Thread_semaphoreDestroy(&sync->semaphore);
  Pal_Thread_doMutexDestroy(&sync->mutex);
  return 0;
}

long Wx_Sync_destroy(Wx_Sync *sync) {
  if (sync == nullptr) return 0;
  long result = Wx_Sync_term(sync);
  // A busy lock is not freed: the caller gets kSyncBusy and still owns it.
  if (result == 0) Pal_Mem_free(sync);
  return result;
}

long Wx_Sync_isEqualTo(const Wx_Sync *a, const Wx_Sync *b, int *equal) {
  *equal = a->maxReaders == b->maxReaders ? 1 : 0;
  return 0;
}

// Copies the reader limit alone; the target keeps its own mutex, semaphore and current holders.
long Wx_Sync_copy(const Wx_Sync *from, Wx_Sync *to) {
  to->maxReaders = from->maxReaders;
  return 0;
}

// ---------------------------------------------------------------------------
// Helpers.

int Pal_Thread_stackSafe(WenaxContext *, Pal_Thread *) {
  // Returns 1 while there is room for deeper calls. Both parameters are ignored: the answer is
  // always for the calling thread.
  uintptr_t sp = stackPosition();
  // Measured against the real bounds of the calling thread's stack, whether
  // the engine made the thread or not.
  const StackBounds &bounds = currentStackBounds();
  if (bounds.known && sp <= bounds.top) {
    uintptr_t used = bounds.top - sp;
    // With an 8388608-byte stack and the plain reserve of 4088, the answer turns to 0 once 8384520
    // bytes are in use.
    return used + kEngineStackReserve < bounds.size ? 1 : 0;
  }
  if (Pal_Thread *self = Pal_Thread_self()) {
    uintptr_t used = self->stackBase - sp;
    return used + kEngineStackReserve < static_cast<uintptr_t>(self->stackSize) ? 1 : 0;
  }
  pthread_mutex_lock(&staticsLock);
  uintptr_t base = mainStackBase;
  pthread_mutex_unlock(&staticsLock);
  // Nothing to measure against before the first Pal_Thread_initialise, so the call is let through.
  if (base == 0) return 1;
  uintptr_t used = base > sp ? base - sp : 0;
  return used < kMainStackAllowance + 8 ? 1 : 0;
}

// Smallest power of two strictly greater than x: the shifts copy the highest set bit into every
// lower place, and adding 1 carries past it. 5 becomes 7, then 8; 8 becomes 15, then 16; 0 gives
// 1. From 0x80000000 up the sum wraps to 0.
uint32_t power2gt(uint32_t x) {
  x |= x >> 1;
  x |= x >> 2;
  x |= x >> 4;
  x |= x >> 8;
  x |= x >> 16;
  return x + 1;
}

int countbits(uint32_t x) { return __builtin_popcount(x); }
