// Engine threads with cooperative stop, engine mutexes, semaphores and the read/write locks.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "pal/error.h"
#include "pal/syserr.h"

struct WenaxContext;
struct Pal_Thread;

typedef void (*Pal_ThreadFn)(void *argument);
// Output of the thread report, shaped like the standard printf.
typedef int (*Pal_ThreadOutputFn)(const char *format, ...);

// Always error-checking: a second lock by the holder fails instead of deadlocking.
struct Pal_Mutex {
  pthread_mutex_t mutex;
};

// Counting semaphore with a maximum; signals at the maximum are dropped.
struct Pal_Semaphore {
  int64_t count;
  int64_t maximum;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

// Readers/writer lock: a writer holds the mutex for as long as it writes.
struct RWLock {
  int32_t readers;
  Pal_Mutex mutex;
  Pal_Semaphore semaphore;
};

// Counting read/modify lock.
struct Wx_Sync {
  uint8_t maxReaders;
  uint8_t readers;
  int32_t modifying;
  Pal_Mutex mutex;
  Pal_Semaphore semaphore;
};

// One node of a context's thread registry, as the thread report prints it.
struct Pal_ThreadInfoNode {
  long thread;
  void *function;
  int id;  // -1 once the thread has died
  int ref;
  int num;
  const char *creatorName;
  char created[32];
  Pal_ThreadInfoNode *next;
};

struct Pal_ThreadRegistry {
  pthread_mutex_t mutex;
  Pal_ThreadInfoNode *head;
};

// Semaphore for threads the engine did not create.
struct Pal_ThreadCommon {
  Pal_Semaphore *semaphore;
};

// Start-up and threads.
long Pal_Thread_initialise(WenaxContext *ctx);
void Pal_Thread_finalise(WenaxContext *ctx);
long Pal_Thread_create(WenaxContext *ctx, Pal_Thread **thread, int priority, Pal_ThreadFn fn, void *arg,
                       const char *name, int stackSize);
long Pal_Thread_join(Pal_Thread *thread);
long Pal_Thread_detach(Pal_Thread *thread);
Pal_Thread *Pal_Thread_self(void);
WenaxContext *Pal_Thread_context(Pal_Thread *thread);
const char *Pal_Thread_getName(Pal_Thread *thread);
void Pal_Thread_setName(Pal_Thread *thread, const char *name);
// The name as given to the operating system's thread list: "Bremlot: " and the
// thread's name, cut to 31 characters (the kernel keeps the first 15 of them).
const char *Pal_Thread_getOsName(Pal_Thread *thread);
int Pal_Thread_getPriority(void);
void Pal_Thread_setPriority(int priority);
void Pal_Thread_sleep(void *ignored, unsigned seconds);
Pal_Semaphore *Pal_Thread_getCommonPerThreadData(Pal_Thread *thread);
Pal_Semaphore *Pal_Thread_Common_getCondVarSem(WenaxContext *ctx);
long Pal_Thread_Common_createPerThreadData(WenaxContext *ctx, Pal_Semaphore **out);
void Pal_Thread_Common_destroyPerThreadData(Pal_Semaphore *semaphore);
long Pal_Thread_Common_initialise(WenaxContext *ctx);
void Pal_Thread_Common_finalise(WenaxContext *ctx);
long Pal_Thread_initialiseTLS(void);
void Pal_Thread_showThreadInformation(WenaxContext *ctx, Pal_ThreadOutputFn output, int mode);

// Cooperative stop.
long Pal_Thread_shutdown(Pal_Thread *thread);
long Pal_Thread_cancelShutdown(void);
long Pal_Thread_testShutdown(void);
long Pal_Thread_yield(void);
void Pal_Thread_allowYield(void);
void Pal_Thread_yieldToHostEnvironment(void);
void Pal_setjmp_protect(void *state);

// Mutexes and semaphores.
long Pal_Thread_mutexInit(WenaxContext *ctx, Pal_Mutex *mutex);
int Pal_Thread_doMutexLock(Pal_Mutex *mutex);
int Pal_Thread_doMutexUnlock(Pal_Mutex *mutex);
int Pal_Thread_doMutexDestroy(Pal_Mutex *mutex);
long Pal_Thread_semaphoreInit(WenaxContext *ctx, Pal_Semaphore *sem, int64_t initialCount, int64_t maximum);
void Pal_Thread_semaphoreDestroy(Pal_Semaphore *sem);
int Pal_Thread_semaphoreSignal(Pal_Semaphore *sem);
int Pal_Thread_semaphoreWait(Pal_Semaphore *sem);
long Pal_Thread_semaphoreWaitInterruptible(Pal_Semaphore *sem);
int Pal_Thread_semaphoreValue(Pal_Semaphore *sem, int64_t *count);

// Read/write lock.
long RWLock_create(WenaxContext *ctx, RWLock *lock);
long RWLock_readLockDebug(RWLock *lock, const char *file, int line);
long RWLock_readUnlock(RWLock *lock);
long RWLock_writeLockDebug(RWLock *lock, int wait, const char *file, int line);
long RWLock_writeLockNonInterruptible(RWLock *lock);
long RWLock_writeUnlock(RWLock *lock);
long RWLock_demoteLock(RWLock *lock);
void RWLock_destroy(RWLock *lock);
#define RWLock_readLock(lock) RWLock_readLockDebug((lock), __FILE__, __LINE__)
#define RWLock_writeLock(lock, wait) RWLock_writeLockDebug((lock), (wait), __FILE__, __LINE__)

// Counting read/modify lock.
long Wx_Sync_init(WenaxContext *ctx, Wx_Sync *sync, uint8_t maxReaders);
long Wx_Sync_create(WenaxContext *ctx, Wx_Sync **sync, uint8_t maxReaders);
long Wx_Sync_readLock(Wx_Sync *sync);
long Wx_Sync_readUnlock(Wx_Sync *sync);
long Wx_Sync_modifyLock(Wx_Sync *sync);
long Wx_Sync_modifyUnlock(Wx_Sync *sync);
int Wx_Sync_isLocked(Wx_Sync *sync);
int Wx_Sync_isReadLocked(Wx_Sync *sync, int *readers);
long Wx_Sync_term(Wx_Sync *sync);
long Wx_Sync_destroy(Wx_Sync *sync);
long Wx_Sync_isEqualTo(const Wx_Sync *a, const Wx_Sync *b, int *equal);
long Wx_Sync_copy(const Wx_Sync *from, Wx_Sync *to);

// Helpers.
int Pal_Thread_stackSafe(WenaxContext *ctx, Pal_Thread *thread);
uint32_t power2gt(uint32_t x);
int countbits(uint32_t x);

namespace pal {

// Holds an engine mutex for a scope; `locked()` tells whether taking it worked, and `error()` gives the
// engine code of the failure.
class MutexGuard {
 public:
  explicit MutexGuard(Pal_Mutex *m) : m_(m), err_(Pal_Thread_doMutexLock(m)) {}
  ~MutexGuard() {
    if (err_ == 0) Pal_Thread_doMutexUnlock(m_);
  }
  MutexGuard(const MutexGuard &) = delete;
  MutexGuard &operator=(const MutexGuard &) = delete;
  bool locked() const { return err_ == 0; }
  long error() const { return Pal_Error_fromSystem(err_, pal_err::kBadState); }

 private:
  Pal_Mutex *m_;
  int err_;
};

// Holds a mutex for a scope, with unlock() and lock() to give it up and take it again inside the scope (around
// a call that must run unlocked); it is released at the end only if held then.
class MutexHold {
 public:
  explicit MutexHold(Pal_Mutex *m) : m_(m) { lock(); }
  ~MutexHold() { unlock(); }
  MutexHold(const MutexHold &) = delete;
  MutexHold &operator=(const MutexHold &) = delete;
  void lock() {
    if (!held_) Pal_Thread_doMutexLock(m_);
    held_ = true;
  }
  void unlock() {
    if (held_) Pal_Thread_doMutexUnlock(m_);
    held_ = false;
  }

 private:
  Pal_Mutex *m_;
  bool held_ = false;
};

}  // namespace pal
