// Shut-down callbacks: registration, deregistration and the single run of each in registration order.
#include "pal/shutdown.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/list.h"
#include "pal/mem.h"

#include <atomic>
#include <cerrno>

namespace {

struct Item {
  int32_t id;
  ShutdownCallbacks_Fn fn;
  void *arg;
  Pal_Mutex mutex;  // held while the function runs, so a deregistration waits for it
  int32_t done;     // 1 once run or deregistered; set under the item mutex, read anywhere
  int32_t users;    // threads that hold the item outside the list mutex; flushing keeps it meanwhile
};

int32_t isDone(Item *item) { return std::atomic_ref<int32_t>(item->done).load(std::memory_order_acquire); }
void setDone(Item *item, int32_t value) {
  std::atomic_ref<int32_t>(item->done).store(value, std::memory_order_release);
}

Item *itemOf(List_Item *li) { return static_cast<Item *>(List_getData(li)); }

void freeItem(Item *item) {
  Pal_Thread_doMutexDestroy(&item->mutex);
  Pal_Mem_free(item);
}

// Runs one item unless it has run or was deregistered; called and returning with the list mutex held.
// The list mutex is let go around the call, so the callback may register or deregister others.
long runCallback(ShutdownCallbacks *sc, Item *item, bool *ran) {
  item->users++;
  Pal_Thread_doMutexUnlock(&sc->mutex);
  long result = 0;
  // A callback that runs the list again from inside itself finds its own item locked (the mutex
  // is error-checking) and skips it.
  if (Pal_Thread_doMutexLock(&item->mutex) == 0) {
    if (!isDone(item)) {
      result = item->fn(sc->context, item->arg);
      setDone(item, 1);
      *ran = true;
    }
    Pal_Thread_doMutexUnlock(&item->mutex);
  }
  Pal_Thread_doMutexLock(&sc->mutex);
  item->users--;
  return result;
}

// One pass over the list; *ran tells whether any callback was called.
long runPass(ShutdownCallbacks *sc, bool *ran) {
  long first = 0;
  *ran = false;
  if (Pal_Thread_doMutexLock(&sc->mutex) != 0) return pal_err::kThreadMutex;
  // The list item stays put while its callback runs: flushing skips items in use.
  for (List_Item *li = List_getNext(sc->items, nullptr); li != nullptr; li = List_getNext(sc->items, li)) {
    Item *item = itemOf(li);
    if (isDone(item)) continue;
    long result = runCallback(sc, item, ran);
    if (first == 0) first = result;
  }
  Pal_Thread_doMutexUnlock(&sc->mutex);
  return first;
}

// Passes until one calls nothing: a callback registered during a pass at a place already passed
// still runs.
long runAll(ShutdownCallbacks *sc) {
  long first = 0;
  bool ran = true;
  while (ran) {
    long result = runPass(sc, &ran);
    if (first == 0) first = result;
    if (result == pal_err::kThreadMutex) break;
  }
  return first;
}

}  // namespace

long ShutdownCallbacks_initialise(WenaxContext *ctx) {
  if (ctx == nullptr) return pal_err::kBadArgument;
  if (ctx->shutdownCallbacks != nullptr) return 0;
  auto *sc = static_cast<ShutdownCallbacks *>(Pal_Mem_calloc(1, sizeof(ShutdownCallbacks)));
  if (sc == nullptr) return pal_err::kNoMemory;
  sc->context = ctx;
  if (List_create(&sc->items, nullptr, 1, 1) != 0) {
    Pal_Mem_free(sc);
    return pal_err::kNoMemory;
  }
  long result = Pal_Thread_mutexInit(ctx, &sc->mutex);
  if (result != 0) {
    List_destroy(&sc->items);
    Pal_Mem_free(sc);
    return result;
  }
  ctx->shutdownCallbacks = sc;
  return 0;
}

long ShutdownCallbacks_register(WenaxContext *ctx, ShutdownCallbacks_Fn fn, void *arg, int32_t *id) {
  if (ctx == nullptr || id == nullptr || fn == nullptr || ctx->shutdownCallbacks == nullptr)
    return pal_err::kBadArgument;
  ShutdownCallbacks *sc = ctx->shutdownCallbacks;
  *id = 0;
  int err = Pal_Thread_doMutexLock(&sc->mutex);
  if (err != 0) return pal_err::kThreadMutex;
  int32_t newId = ++sc->counter;
  *id = newId;
  // A place given up earlier is taken again, so the new callback runs where the old one would have.
  for (List_Item *li = List_getNext(sc->items, nullptr); li != nullptr; li = List_getNext(sc->items, li)) {
    Item *item = itemOf(li);
    if (!isDone(item)) continue;
    // Nobody holds a done item's mutex for long, and nobody holding one waits for the list mutex.
    if (Pal_Thread_doMutexLock(&item->mutex) != 0) continue;
    item->id = newId;
    item->fn = fn;
    item->arg = arg;
    setDone(item, 0);
    Pal_Thread_doMutexUnlock(&item->mutex);
    Pal_Thread_doMutexUnlock(&sc->mutex);
    return 0;
  }
  long result = pal_err::kNoMemory;
  auto *item = static_cast<Item *>(Pal_Mem_calloc(1, sizeof(Item)));
  if (item != nullptr) {
    result = Pal_Thread_mutexInit(ctx, &item->mutex);
    if (result == 0) {
      item->id = newId;
      item->fn = fn;
      item->arg = arg;
      if (List_add(sc->items, item, nullptr, kListAddAtTail) == nullptr) {
        Pal_Thread_doMutexDestroy(&item->mutex);
        result = pal_err::kNoMemory;
      }
    }
    if (result != 0) Pal_Mem_free(item);
  }
  if (result != 0) *id = 0;
  Pal_Thread_doMutexUnlock(&sc->mutex);
  return result;
}

void ShutdownCallbacks_deregister(WenaxContext *ctx, const int32_t *id) {
  if (ctx == nullptr || id == nullptr || *id == 0 || ctx->shutdownCallbacks == nullptr) return;
  ShutdownCallbacks *sc = ctx->shutdownCallbacks;
  int32_t wanted = *id;
  if (Pal_Thread_doMutexLock(&sc->mutex) != 0) return;
  Item *found = nullptr;
  for (List_Item *li = List_getNext(sc->items, nullptr); li != nullptr; li = List_getNext(sc->items, li)) {
    Item *item = itemOf(li);
    if (item->id == wanted && !isDone(item)) {
      found = item;
      break;
    }
  }
  if (found == nullptr) {
    Pal_Thread_doMutexUnlock(&sc->mutex);
    return;
  }
  found->users++;
  // The list mutex is let go first: the callback in progress may itself register or deregister.
  Pal_Thread_doMutexUnlock(&sc->mutex);
  int err = Pal_Thread_doMutexLock(&found->mutex);
  // The place may have been given to a new callback while this one waited; that one stays.
  if (err == 0 || err == EDEADLK) {
    if (found->id == wanted) setDone(found, 1);
    if (err == 0) Pal_Thread_doMutexUnlock(&found->mutex);
  }
  Pal_Thread_doMutexLock(&sc->mutex);
  found->users--;
  Pal_Thread_doMutexUnlock(&sc->mutex);
}

long ShutdownCallbacks_run(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->shutdownCallbacks == nullptr) return 0;
  return runAll(ctx->shutdownCallbacks);
}

void ShutdownCallbacks_flush(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->shutdownCallbacks == nullptr) return;
  ShutdownCallbacks *sc = ctx->shutdownCallbacks;
  if (Pal_Thread_doMutexLock(&sc->mutex) != 0) return;
  List_Item *li = List_getNext(sc->items, nullptr);
  while (li != nullptr) {
    List_Item *next = List_getNext(sc->items, li);
    Item *item = itemOf(li);
    if (isDone(item) && item->users == 0) {
      List_remove(sc->items, &li);
      freeItem(item);
    }
    li = next;
  }
  Pal_Thread_doMutexUnlock(&sc->mutex);
}

long ShutdownCallbacks_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->shutdownCallbacks == nullptr) return 0;
  ShutdownCallbacks *sc = ctx->shutdownCallbacks;
  long result = runAll(sc);
  Pal_Thread_doMutexLock(&sc->mutex);
  while (List_Item *li = List_getNext(sc->items, nullptr)) {
    Item *item = itemOf(li);
    List_remove(sc->items, &li);
    freeItem(item);
  }
  List_destroy(&sc->items);
  Pal_Thread_doMutexUnlock(&sc->mutex);
  Pal_Thread_doMutexDestroy(&sc->mutex);
  ctx->shutdownCallbacks = nullptr;
  Pal_Mem_free(sc);
  return result;
}
