// The asynchronous image queue and the information and decode requests it serves.
#include "image/async.h"

#include <cstdlib>
#include <initializer_list>

#include "image/bitmaps.h"
#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "image_internal.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "wasp/bitmap.h"

namespace {

// Answers requests for an image's information and for decoded level ranges, at once or on a queue
// thread. The thread takes the first item that may run, and its execute function runs the pass,
// records the outcome and calls the client back. References with the same level range share one
// entry, whose bitmaps the image cache may keep or evict once they are released. Mutexes are taken
// in the order request record, handle list, then queue or cache; an item's done function runs with
// the queue mutex released.
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
// Higher numbers are served first, so thumbnails go before other decodes and information comes
// last.
constexpr int32_t kPriorityInfo = 0;
constexpr int32_t kPriorityDecode = 1;
constexpr int32_t kPriorityThumbnail = 2;

// Null when the subsystem or its queue is absent. Adding to a null queue gives kBadArgument, while
// clearing or holding it does nothing.
Image_AsyncQueue *queueOf(Image_Imdec *inst) {
  ImageSubsystem *s = Image_getSubsystem(inst->context);
  return s != nullptr ? static_cast<Image_AsyncQueue *>(s->asyncQueue) : nullptr;
}

Image_AsyncRequest *requestOf(Image_Imdec *inst) { return static_cast<Image_AsyncRequest *>(inst->asyncRequest); }

// A null execute or data matches anything, so a call with both null covers all items of the
// instance, as Image_AsyncRequest_destroy needs.
bool matches(const Image_AsyncItem *item, Image_Imdec *inst, Image_AsyncExecuteFn execute, void *data) {
  return item->instance == inst && (execute == nullptr || item->execute == execute) &&
         (data == nullptr || item->data == data);
}

// The first item that may run, taken out of the pending list; null when none can. Under the queue mutex.
Image_AsyncItem *takeRunnable(Image_AsyncQueue *q) {
  // Items that are held back or not ready are stepped over but keep their place, so an item of
  // lower priority can run before them. The readiness check takes the instance mutex under the
  // queue mutex, so code holding the instance mutex must not enter the queue.
  for (Image_AsyncItem **link = &q->head; *link != nullptr; link = &(*link)->next) {
    Image_AsyncItem *item = *link;
    if (item->held != 0 && q->holdDecodes != 0) continue;
    if (item->isReady != nullptr && item->isReady(item->instance, item->data) == 0) continue;
    *link = item->next;
    item->next = nullptr;
    return item;
  }
  return nullptr;
}

}  // namespace

// ---- The queue ----

long Image_AsyncQueue_create(WenaxContext *ctx, Image_AsyncQueue **out) {
  *out = nullptr;
  auto *q = static_cast<Image_AsyncQueue *>(Pal_Mem_calloc(1, sizeof(Image_AsyncQueue)));
  if (q == nullptr) return kNoMemory;
  q->context = ctx;
  long err = Pal_Thread_mutexInit(ctx, &q->mutex);
  if (err != 0) {
    Pal_Mem_free(q);
    return err;
  }
  // Both semaphores go no higher than 1. That is enough for work, because one wake-up drains the
  // list: three quick adds may leave a single signal, and the thread still finds all three.
  err = Pal_Thread_semaphoreInit(ctx, &q->work, 0, 1);
  if (err == 0) {
    err = Pal_Thread_semaphoreInit(ctx, &q->cancelDone, 0, 1);
    if (err != 0) Pal_Thread_semaphoreDestroy(&q->work);
  }
  if (err != 0) {
    Pal_Thread_doMutexDestroy(&q->mutex);
    Pal_Mem_free(q);
    return err;
  }
  err = Pal_Thread_create(ctx, &q->thread, 1, Image_AsyncQueue_process, q, "Image_AsyncQueue",
                          Image_AsyncQueue_StackSize);
  if (err != 0) {
    // A null thread tells the destroy function that there is nothing to join.
    q->thread = nullptr;
    Image_AsyncQueue_destroy(q);
    return err;
  }
  *out = q;
  return 0;
}

long Image_AsyncQueue_add(Image_AsyncQueue *q, Image_Imdec *inst, Image_AsyncExecuteFn execute,
                          Image_AsyncIsReadyFn isReady, Image_AsyncDoneFn done, void *data, int32_t priority,
                          int32_t held) {
  if (q == nullptr) return kBadArgument;
  auto *item = static_cast<Image_AsyncItem *>(Pal_Mem_calloc(1, sizeof(Image_AsyncItem)));
  if (item == nullptr) return kNoMemory;
  *item = {nullptr, inst, execute, isReady, done, data, priority, held};
  image::lock(&q->mutex);
  // New items go behind those of equal priority: with 2, 1, 1, 0 in the list, a new 1 lands just
  // before the 0.
  Image_AsyncItem **link = &q->head;
  while (*link != nullptr && (*link)->priority >= priority) link = &(*link)->next;
  item->next = *link;
  *link = item;
  image::unlock(&q->mutex);
  Pal_Thread_semaphoreSignal(&q->work);
  return 0;
}

// Removes the matching items; with wait it also interrupts a matching one that is running and
// returns once that item is finished and freed. The caller must then hold no mutex the running
// item needs, and must not be the queue thread, which sends the signal waited for.
void Image_AsyncQueue_clear(Image_AsyncQueue *q, Image_Imdec *inst, Image_AsyncExecuteFn execute, void *data,
                            int wait) {
  if (q == nullptr) return;
  Image_AsyncItem *removed = nullptr;
  bool waitForRunning = false;
  image::lock(&q->mutex);
  for (Image_AsyncItem **link = &q->head; *link != nullptr;) {
    Image_AsyncItem *item = *link;
    if (!matches(item, inst, execute, data)) {
      link = &item->next;
      continue;
    }
    *link = item->next;
    item->next = removed;
    removed = item;
  }
  if (wait != 0 && q->executing != nullptr && matches(q->executing, inst, execute, data)) {
    // The thread reads cancel and clears executing in one hold of the queue mutex, so a request
    // made here is seen before the item is dropped.
    q->cancel = 1;
    Pal_Thread_shutdown(q->thread);
    waitForRunning = true;
  }
  image::unlock(&q->mutex);
  // The done functions run after the mutex is released, since destroyDecode takes the handle-list
  // mutex and other code enters the queue while holding that one.
  while (removed != nullptr) {
    Image_AsyncItem *next = removed->next;
    if (removed->done != nullptr) removed->done(removed->instance, removed->data);
    Pal_Mem_free(removed);
    removed = next;
  }
  if (waitForRunning) Pal_Thread_semaphoreWait(&q->cancelDone);
}

// The hold is a flag and not a count, so one release lifts it. An item already running is not
// affected.
void Image_AsyncQueue_setBlockDecode(Image_AsyncQueue *q, int hold) {
  if (q == nullptr) return;
  image::lock(&q->mutex);
  q->holdDecodes = hold != 0 ? 1 : 0;
  image::unlock(&q->mutex);
  // Skipped items have used up their signal, so the thread needs a new one to look at them again.
  if (hold == 0) Pal_Thread_semaphoreSignal(&q->work);
}

// An item found not ready is not polled; this signal makes the thread scan the list again.
void Image_AsyncQueue_wake(Image_AsyncQueue *q) {
  if (q != nullptr) Pal_Thread_semaphoreSignal(&q->work);
}

void Image_AsyncQueue_destroy(Image_AsyncQueue *q) {
  if (q == nullptr) return;
  // A barrier against a client still inside the queue's mutex.
  image::lock(&q->mutex);
  image::unlock(&q->mutex);
  if (q->thread != nullptr) {
    // The shutdown ends the interruptible wait in Image_AsyncQueue_process. After the join no item
    // runs any more, so the list is walked without the mutex.
    Pal_Thread_shutdown(q->thread);
    Pal_Thread_join(q->thread);
  }
  // Items nobody ran are given back to their owners.
  for (Image_AsyncItem *item = q->head; item != nullptr;) {
    Image_AsyncItem *next = item->next;
    if (item->done != nullptr) item->done(item->instance, item->data);
    Pal_Mem_free(item);
    item = next;
  }
  Pal_Thread_semaphoreDestroy(&q->cancelDone);
  Pal_Thread_semaphoreDestroy(&q->work);
  Pal_Thread_doMutexDestroy(&q->mutex);
  Pal_Mem_free(q);
}

// Sleeps until signalled, then runs items until none can run; a wait that returns an error, as on
// shutdown, ends the thread.
void Image_AsyncQueue_process(void *argument) {
  auto *q = static_cast<Image_AsyncQueue *>(argument);
  for (;;) {
    if (Pal_Thread_semaphoreWaitInterruptible(&q->work) != 0) return;
    image::lock(&q->mutex);
    for (;;) {
      Image_AsyncItem *item = takeRunnable(q);
      if (item == nullptr) break;
      q->executing = item;
      // The item runs without the mutex, so clients can add and clear meanwhile; executing lets
      // Image_AsyncQueue_clear find it.
      image::unlock(&q->mutex);
      item->execute(item->instance, item->data);
      if (item->done != nullptr) item->done(item->instance, item->data);
      image::lock(&q->mutex);
      const bool cancelled = q->cancel != 0;
      if (cancelled) {
        q->cancel = 0;
        // The shutdown sent by Image_AsyncQueue_clear was meant for this item; left pending, it
        // would end the next wait and with it the thread.
        Pal_Thread_cancelShutdown();
      }
      q->executing = nullptr;
      image::unlock(&q->mutex);
      Pal_Mem_free(item);
      // Signalled after the item is freed, so the waiting caller can tear down what the item
      // pointed to.
      if (cancelled) Pal_Thread_semaphoreSignal(&q->cancelDone);
      Pal_Thread_yield();
      image::lock(&q->mutex);
    }
    image::unlock(&q->mutex);
  }
}

// ---- Requests ----

namespace {

// Both request kinds: an instance whose source has no open stream yet waits for the source's readiness.
int isReady(Image_Imdec *inst, void *) {
  image::lock(&inst->mutex);
  // An open stream, no source, or a source without a ready function counts as ready.
  int ready = 1;
  if (inst->stream == nullptr && inst->source != nullptr && inst->source->ready != nullptr)
    ready = inst->source->ready(inst->context, inst->source) != 0 ? 1 : 0;
  image::unlock(&inst->mutex);
  return ready;
}

// Every handle's information callback; the caller holds the handle-list mutex.
void callInfoCallbacks(Image_Imdec *inst, long error, int32_t kind) {
  for (Image *h = inst->handles; h != nullptr; h = h->next)
    if (h->info != nullptr) h->info(h->userData, h, error, kind);
}

// One pass of the instance, holding the instance mutex when the pass expects its caller to (a ready
// instance, as a claim holds it).
long runPass(Image_Imdec *inst, int32_t *kind, uint32_t minLevel, uint32_t maxLevel, Image_Bitmaps *entry,
             int dimensionsOnly) {
  // Kept in a local because the pass can change the state, and the unlock has to match the lock.
  const bool ready = inst->state == Image_State_Ready;
  if (ready) image::lock(&inst->mutex);
  int oom = 0;
  long err = Image_Internal_processFile(inst->context, inst, kind, minLevel, maxLevel, entry, dimensionsOnly, nullptr,
                                        0, 0, &oom);
  if (inst->finalState != 0) inst->state = inst->finalState;
  if (ready) image::unlock(&inst->mutex);
  return err;
}

// Reads the information of an asked instance and tells every handle. Both mutexes are held.
void processInfo(Image_Imdec *inst) {
  Image_AsyncRequest *r = requestOf(inst);
  // A decode may have settled the information while this item was queued; the callbacks have then
  // already run.
  if (r->infoState != Image_AsyncInfo_Asked) return;
  int32_t kind = Image_Failure_Unset;
  long err = runPass(inst, &kind, 0, 0, nullptr, 1);
  if (err != 0) {
    r->infoState = Image_AsyncInfo_Failed;
    r->infoError = err;
    r->failureKind = kind;
  } else if (inst->lastError != 0) {
    r->infoState = Image_AsyncInfo_Failed;
    r->infoError = inst->lastError;
    r->failureKind = kind > Image_Failure_None ? kind : Image_Failure_Source;
  } else {
    r->infoState = Image_AsyncInfo_Ready;
  }
  callInfoCallbacks(inst, static_cast<long>(r->infoError), r->failureKind);
}

// The request mutex keeps the passes made for these requests apart. It is taken before the
// handle-list mutex wherever both are held.
void executeInfo(Image_Imdec *inst, void *) {
  Image_AsyncRequest *r = requestOf(inst);
  image::lock(&r->mutex);
  image::lock(&inst->listMutex);
  processInfo(inst);
  image::unlock(&inst->listMutex);
  image::unlock(&r->mutex);
}

Image_AsyncDecode *entryOf(Image_AsyncDecodeRef *ref) { return ref->entry; }

void freeBitmaps(Image_AsyncDecode *e) {
  Wasp_Bitmap_destroy(e->colour);
  Wasp_Bitmap_destroy(e->alpha);
  e->colour = nullptr;
  e->alpha = nullptr;
}

// The cache's eviction: the bitmaps go, the entry stays for its references. Under the cache mutex.
void evictDecode(WenaxContext *, ImageCache_Entry *cacheEntry) {
  // The cast needs the cache entry to be the first member of Image_AsyncDecode.
  freeBitmaps(reinterpret_cast<Image_AsyncDecode *>(cacheEntry));
}

// An empty entry whose bitmaps are still cached takes them again with a cache reference.
bool retakeCached(WenaxContext *ctx, Image_AsyncDecode *e) {
  ImageCache_mutexLock(ctx);
  // A charge of 0 means that the cache does not hold the entry. The test and the new reference
  // share one lock, so the bitmaps cannot be evicted in between.
  const bool cached = e->colour != nullptr && e->cache.chargedSize != 0;
  if (cached) {
    ImageCache_addReferenceLocked(ctx, &e->cache);
    e->state = Image_AsyncDecode_Held;
  }
  ImageCache_mutexUnlock(ctx);
  return cached;
}

// Idle, requested and failed references do not keep the bitmaps held.
bool anyDelivered(const Image_AsyncDecode *e) {
  for (const Image_AsyncDecodeRef *r = e->references; r != nullptr; r = r->next)
    if (r->state == Image_AsyncRef_Unacknowledged || r->state == Image_AsyncRef_Delivered) return true;
  return false;
}

// The reference is delivered: unacknowledged (holding the queue's decodes) from the queue, else delivered.
void deliver(Image_Imdec *inst, Image_AsyncDecodeRef *ref, int fromQueue) {
  if (fromQueue != 0) {
    ref->state = Image_AsyncRef_Unacknowledged;
    // Queued decodes now wait until the client acknowledges or releases this one, so finished
    // bitmaps do not pile up.
    Image_AsyncQueue_setBlockDecode(queueOf(inst), 1);
  } else {
    ref->state = Image_AsyncRef_Delivered;
  }
}

// Decodes the reference's level range, or hands out what the entry holds. Both mutexes are held on entry
// and exit; the handle-list mutex is given up while the pass runs.
void processDecode(Image_Imdec *inst, Image_AsyncDecodeRef *ref, int fromQueue) {
  if (ref->state != Image_AsyncRef_Requested) return;
  WenaxContext *ctx = inst->context;
  Image_AsyncRequest *r = requestOf(inst);
  Image_AsyncDecode *e = entryOf(ref);
  bool notify = fromQueue != 0;
  if (e->state == Image_AsyncDecode_Failed) {
    ref->state = Image_AsyncRef_Failed;
  } else if (e->state == Image_AsyncDecode_Held || retakeCached(ctx, e)) {
    deliver(inst, ref, fromQueue);
  } else {
    // Giving up the handle-list mutex lets a client release the reference during a long decode.
    // The request mutex stays held, so a new claim waits for the pass to end.
    image::unlock(&inst->listMutex);
    Image_Bitmaps local;
    Image_Bitmaps_initialise(&local, nullptr);
    int32_t kind = Image_Failure_Unset;
    long err = runPass(inst, &kind, e->minimumLevel, e->maximumLevel, &local, 0);
    // A pass that reports success without a colour bitmap is treated as out of memory.
    if (err == 0 && local.colour == nullptr) {
      err = kNoMemory;
      kind = Image_Failure_Source;
    }
    if (err == 0 && inst->lastError != 0) err = static_cast<long>(inst->lastError);
    if (err != 0 && kind <= Image_Failure_None) kind = Image_Failure_Source;
    image::lock(&inst->listMutex);
    // A decode also settles the information, so handles waiting for it are told here and a queued
    // information item finds nothing left to do.
    if (r->infoState < Image_AsyncInfo_Ready) {
      r->infoState = err == 0 ? Image_AsyncInfo_Ready : Image_AsyncInfo_Failed;
      if (err != 0) {
        r->infoError = err;
        r->failureKind = kind;
      }
      callInfoCallbacks(inst, static_cast<long>(r->infoError), r->failureKind);
    }
    // A release during the pass has set the reference back to idle.
    const bool cancelled = ref->state != Image_AsyncRef_Requested;
    if (err != 0) {
      Image_Bitmaps_cleanupBitmaps(&local);
      if (!cancelled) ref->state = Image_AsyncRef_Failed;
      if (e->state != Image_AsyncDecode_Failed) {
        e->state = Image_AsyncDecode_Failed;
        e->error = err;
        e->failureKind = kind;
      }
    } else {
      // Bitmaps of an earlier decode that the cache kept give way to the new ones.
      ImageCache_decache(ctx, &e->cache);
      freeBitmaps(e);
      e->colour = local.colour;
      e->alpha = local.alpha;
      // The entry owns the bitmaps now; clearing the local pointers keeps the clean-up from
      // destroying them.
      local.colour = local.alpha = nullptr;
      Image_Bitmaps_cleanupBitmaps(&local);
      // The reference is taken before the entry goes into the cache, so the fresh bitmaps go in
      // already held.
      ImageCache_addReference(ctx, &e->cache);
      ImageCache_encache(ctx, &e->cache, Image_AsyncDecode_chargeOf(e->colour, e->alpha));
      // The work of a cancelled request need not be lost: the entry stays empty, but retakeCached
      // can find the bitmaps for a later claim while the cache keeps them.
      if (cancelled) {
        ImageCache_touch(ctx, &e->cache);
        ImageCache_removeReference(ctx, &e->cache);
      } else {
        e->state = Image_AsyncDecode_Held;
        deliver(inst, ref, fromQueue);
      }
    }
    notify = notify && !cancelled;
  }
  // The callback runs with both mutexes held and is skipped for a cancelled request.
  if (notify && ref->notify != nullptr) ref->notify(ref->data, ref, static_cast<long>(e->error), e->failureKind);
}

void executeDecode(Image_Imdec *inst, void *data) {
  Image_AsyncRequest *r = requestOf(inst);
  image::lock(&r->mutex);
  image::lock(&inst->listMutex);
  processDecode(inst, static_cast<Image_AsyncDecodeRef *>(data), 1);
  image::unlock(&inst->listMutex);
  image::unlock(&r->mutex);
}

// Frees an entry left without references. Under the handle-list mutex.
void dropEntry(Image_Imdec *inst, Image_AsyncDecode *e) {
  Image_AsyncRequest *r = requestOf(inst);
  // The entry leaves the cache first, or an eviction could reach freed memory.
  ImageCache_decache(inst->context, &e->cache);
  freeBitmaps(e);
  for (Image_AsyncDecode **link = &r->decodes; *link != nullptr; link = &(*link)->next)
    if (*link == e) {
      *link = e->next;
      break;
    }
  Pal_Mem_free(e);
}

// Lowers the reference's count; the last one unlinks and frees it, and its entry when no reference is
// left. Under the handle-list mutex.
void lowerReference(Image_Imdec *inst, Image_AsyncDecodeRef *ref) {
  // The client holds one count and a queued or running item another. If the client destroys the
  // reference during the decode, the count goes from 2 to 1, and the item's done function takes it
  // to 0 and frees it.
  if (--ref->referenceCount > 0) return;
  Image_AsyncDecode *e = ref->entry;
  for (Image_AsyncDecodeRef **link = &e->references; *link != nullptr; link = &(*link)->next)
    if (*link == ref) {
      *link = ref->next;
      break;
    }
  Pal_Mem_free(ref);
  if (e->references == nullptr) dropEntry(inst, e);
}

// A finished or cleared queue item gives back its count on the reference.
void destroyDecode(Image_Imdec *inst, void *data) {
  image::lock(&inst->listMutex);
  lowerReference(inst, static_cast<Image_AsyncDecodeRef *>(data));
  image::unlock(&inst->listMutex);
}

// The instance of a handle with its request record; null when either is missing.
Image_Imdec *requestInstance(Image *image) {
  Image_Imdec *inst = image != nullptr ? Image_Handle_getImdec(image, 0) : nullptr;
  return inst != nullptr && inst->asyncRequest != nullptr ? inst : nullptr;
}

long hookCreate(Image_Imdec *inst) {
  Image_AsyncRequest *r = nullptr;
  long err = Image_AsyncRequest_create(inst, &r);
  if (err == 0) inst->asyncRequest = r;
  return err;
}

void hookDestroy(Image_Imdec *inst) {
  Image_AsyncRequest_destroy(inst, requestOf(inst));
  // Cleared last, because an item still running reaches the record through this pointer while the
  // destroy function waits for it.
  inst->asyncRequest = nullptr;
}

long hookQueueCreate(WenaxContext *ctx, void **queue) {
  Image_AsyncQueue *q = nullptr;
  long err = Image_AsyncQueue_create(ctx, &q);
  *queue = q;
  return err;
}

void hookQueueDestroy(WenaxContext *, void *queue) { Image_AsyncQueue_destroy(static_cast<Image_AsyncQueue *>(queue)); }

}  // namespace

// Charges a fixed amount per bitmap plus height times stride where it owns its pixels: 100 rows
// with a stride of -400 add 40000. The stride is widened to 64 bits before its sign is dropped,
// and a sum such as 4800000000 is capped at 4294967295.
uint32_t Image_AsyncDecode_chargeOf(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha) {
  uint64_t size = 0;
  for (const Wasp_Bitmap *b : {colour, alpha}) {
    if (b == nullptr) continue;
    size += Image_AsyncDecode_BitmapCharge;
    if (b->ownsPixels != 0) size += uint64_t(b->height) * uint64_t(std::abs(int64_t{b->stride}));
  }
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

long Image_AsyncRequest_create(Image_Imdec *inst, Image_AsyncRequest **out) {
  *out = nullptr;
  auto *r = static_cast<Image_AsyncRequest *>(Pal_Mem_calloc(1, sizeof(Image_AsyncRequest)));
  if (r == nullptr) return kNoMemory;
  long err = Pal_Thread_mutexInit(inst->context, &r->mutex);
  if (err != 0) {
    Pal_Mem_free(r);
    return err;
  }
  r->infoState = Image_AsyncInfo_NotAsked;
  r->failureKind = Image_Failure_Unset;
  *out = r;
  return 0;
}

void Image_AsyncRequest_destroy(Image_Imdec *inst, Image_AsyncRequest *r) {
  if (r == nullptr) return;
  // Clearing with wait leaves no item of the instance pending or running, so the lists can be
  // walked without a mutex.
  Image_AsyncQueue_clear(queueOf(inst), inst, nullptr, nullptr, 1);
  // References the clients did not destroy go with the instance.
  for (Image_AsyncDecode *e = r->decodes; e != nullptr;) {
    Image_AsyncDecode *next = e->next;
    ImageCache_decache(inst->context, &e->cache);
    freeBitmaps(e);
    for (Image_AsyncDecodeRef *ref = e->references; ref != nullptr;) {
      Image_AsyncDecodeRef *following = ref->next;
      Pal_Mem_free(ref);
      ref = following;
    }
    Pal_Mem_free(e);
    e = next;
  }
  Pal_Thread_doMutexDestroy(&r->mutex);
  Pal_Mem_free(r);
}

void Image_asyncInfoSetCallback(Image *image, Image_AsyncInfoFn callback, void *data) {
  Image_Imdec *inst = requestInstance(image);
  if (inst == nullptr) return;
  Image_AsyncRequest *r = requestOf(inst);
  image::lock(&inst->listMutex);
  image->info = callback;
  image->userData = data;
  image->changed = nullptr;
  image->resized = nullptr;
  // Information already settled is not announced again, so a callback set late is called at once,
  // under the handle-list mutex.
  if (callback != nullptr && (r->infoState == Image_AsyncInfo_Ready || r->infoState == Image_AsyncInfo_Failed))
    callback(data, image, static_cast<long>(r->infoError), r->failureKind);
  image::unlock(&inst->listMutex);
}

// Starts the information request when none was made, queued or at once by mode, and reports its
// state; any other mode just reports. Size and flags are 0 until the information is ready.
long Image_asyncInfoRequest(Image *image, uint32_t mode, int32_t *stateOut, int32_t *kindOut, uint32_t *widthOut,
                            uint32_t *heightOut, uint8_t *flagByteOut, uint32_t *flagsOut) {
  Image_Imdec *inst = requestInstance(image);
  if (inst == nullptr) return kBadArgument;
  Image_AsyncRequest *r = requestOf(inst);
  long err = 0;
  image::lock(&r->mutex);
  image::lock(&inst->listMutex);
  if (r->infoState == Image_AsyncInfo_NotAsked) {
    if (mode == Image_AsyncMode_Queue) {
      err = Image_AsyncQueue_add(queueOf(inst), inst, executeInfo, isReady, nullptr, nullptr, kPriorityInfo, 0);
      // The thread may take the item at once, but executeInfo needs the request mutex held here,
      // so it finds the state already set to asked. A failed add leaves the state unchanged for
      // another try.
      if (err == 0) r->infoState = Image_AsyncInfo_Asked;
    } else if (mode == Image_AsyncMode_Now) {
      r->infoState = Image_AsyncInfo_Asked;
      processInfo(inst);
    }
  }
  if (stateOut != nullptr) *stateOut = r->infoState;
  if (kindOut != nullptr) *kindOut = r->failureKind == Image_Failure_Unset && err != 0 ? Image_Failure_Source : r->failureKind;
  if (err == 0) err = static_cast<long>(r->infoError);
  const bool ready = r->infoState == Image_AsyncInfo_Ready;
  if (widthOut != nullptr) *widthOut = ready ? static_cast<uint32_t>(image::shownWidth(inst, inst->displayWidth)) : 0;
  if (heightOut != nullptr) *heightOut = ready ? static_cast<uint32_t>(inst->displayHeight) : 0;
  if (flagByteOut != nullptr) *flagByteOut = ready ? inst->orientation : 0;
  if (flagsOut != nullptr) *flagsOut = ready ? Image_Internal_getFlags(inst) : 0;
  image::unlock(&inst->listMutex);
  image::unlock(&r->mutex);
  return err;
}

long Image_asyncDecodeCreate(Image *image, void *, void *, uint32_t minimumLevel, uint32_t maximumLevel,
                             Image_AsyncDecodeFn callback, void *data, Image_AsyncDecodeRef **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  Image_Imdec *inst = requestInstance(image);
  if (inst == nullptr) return kBadArgument;
  Image_AsyncRequest *r = requestOf(inst);
  auto *ref = static_cast<Image_AsyncDecodeRef *>(Pal_Mem_calloc(1, sizeof(Image_AsyncDecodeRef)));
  if (ref == nullptr) return kNoMemory;
  uint32_t id = 0;
  if (ImageSubsystem *s = Image_getSubsystem(inst->context)) {
    image::lock(&s->mutex);
    // The number is drawn before the lookup and used for a new entry alone, so the ids of entries
    // can have gaps.
    id = s->nextId++;
    image::unlock(&s->mutex);
  }
  image::lock(&r->mutex);
  image::lock(&inst->listMutex);
  // References with the same level range share an entry, and so one pair of bitmaps.
  Image_AsyncDecode *e = r->decodes;
  while (e != nullptr && (e->minimumLevel != minimumLevel || e->maximumLevel != maximumLevel)) e = e->next;
  if (e == nullptr) {
    e = static_cast<Image_AsyncDecode *>(Pal_Mem_calloc(1, sizeof(Image_AsyncDecode)));
    if (e == nullptr) {
      image::unlock(&inst->listMutex);
      image::unlock(&r->mutex);
      Pal_Mem_free(ref);
      return kNoMemory;
    }
    ImageCache_clearEntry(&e->cache, evictDecode);
    e->minimumLevel = minimumLevel;
    e->maximumLevel = maximumLevel;
    e->id = id;
    e->failureKind = Image_Failure_Unset;
    e->next = r->decodes;
    r->decodes = e;
  }
  *ref = {e->references, 1, e, callback, data, Image_AsyncRef_Idle};
  e->references = ref;
  image::unlock(&inst->listMutex);
  image::unlock(&r->mutex);
  *out = ref;
  return 0;
}

// Moves an idle reference forward: it fails with a failed entry, takes bitmaps that are held or
// still cached, or else asks for a decode by mode. In other states the call just reports. The
// bitmaps handed out stay owned by the entry, so the caller must not destroy them.
long Image_asyncDecodeClaim(Image *image, Image_AsyncDecodeRef *ref, uint32_t mode, int32_t *stateOut,
                            int32_t *kindOut, Wasp_Bitmap **colourOut, Wasp_Bitmap **alphaOut) {
  if (colourOut != nullptr) *colourOut = nullptr;
  if (alphaOut != nullptr) *alphaOut = nullptr;
  Image_Imdec *inst = requestInstance(image);
  if (inst == nullptr || ref == nullptr) return kBadArgument;
  Image_AsyncRequest *r = requestOf(inst);
  Image_AsyncDecode *e = ref->entry;
  long err = 0;
  image::lock(&r->mutex);
  image::lock(&inst->listMutex);
  if (ref->state == Image_AsyncRef_Idle) {
    if (e->state == Image_AsyncDecode_Failed) {
      ref->state = Image_AsyncRef_Failed;
    } else if (e->state == Image_AsyncDecode_Held || retakeCached(inst->context, e)) {
      ref->state = Image_AsyncRef_Delivered;
    } else if (mode == Image_AsyncMode_Queue) {
      const int32_t priority = (inst->flags & Image_Flag_Thumbnail) != 0 ? kPriorityThumbnail : kPriorityDecode;
      err = Image_AsyncQueue_add(queueOf(inst), inst, executeDecode, isReady, destroyDecode, ref, priority, 1);
      if (err == 0) {
        // This count belongs to the queued item and is given back by destroyDecode, which needs
        // the handle-list mutex held here and so cannot run before the count is raised.
        ref->referenceCount++;
        ref->state = Image_AsyncRef_Requested;
      }
    } else if (mode == Image_AsyncMode_Now) {
      ref->state = Image_AsyncRef_Requested;
      processDecode(inst, ref, 0);
    }
  }
  if (stateOut != nullptr) *stateOut = ref->state;
  if (kindOut != nullptr) *kindOut = e->failureKind == Image_Failure_Unset && err != 0 ? Image_Failure_Source : e->failureKind;
  if (err == 0) err = static_cast<long>(e->error);
  if (e->state == Image_AsyncDecode_Held) {
    if (colourOut != nullptr) *colourOut = e->colour;
    if (alphaOut != nullptr) *alphaOut = e->alpha;
  }
  image::unlock(&inst->listMutex);
  image::unlock(&r->mutex);
  return err;
}

void Image_asyncDecodeAcknowl(Image *image, Image_AsyncDecodeRef *ref) {
  Image_Imdec *inst = requestInstance(image);
  if (inst == nullptr || ref == nullptr) return;
  image::lock(&inst->listMutex);
  // The state changes once, so a repeated acknowledgement does not lift a hold that another
  // delivery has set.
  const bool held = ref->state == Image_AsyncRef_Unacknowledged;
  if (held) ref->state = Image_AsyncRef_Delivered;
  image::unlock(&inst->listMutex);
  if (held) Image_AsyncQueue_setBlockDecode(queueOf(inst), 0);
}

void Image_asyncDecodeRelease(Image *image, Image_AsyncDecodeRef *ref) {
  Image_Imdec *inst = requestInstance(image);
  if (inst == nullptr || ref == nullptr) return;
  WenaxContext *ctx = inst->context;
  // The queue is cleared before the handle-list mutex is taken, because the done function of a
  // removed item takes it. There is no waiting: a decode already running goes on and finds the
  // reference idle.
  Image_AsyncQueue_clear(queueOf(inst), inst, executeDecode, ref, 0);
  image::lock(&inst->listMutex);
  bool unhold = false;
  // A failure sticks, so a later claim reports it instead of decoding again.
  if (ref->state != Image_AsyncRef_Failed) {
    unhold = ref->state == Image_AsyncRef_Unacknowledged;
    ref->state = Image_AsyncRef_Idle;
  }
  Image_AsyncDecode *e = ref->entry;
  // When no delivered reference is left, the entry gives up its cache reference and turns empty,
  // although its bitmaps can live on in the cache.
  if (!anyDelivered(e) && e->state == Image_AsyncDecode_Held) {
    e->state = Image_AsyncDecode_Empty;
    ImageCache_mutexLock(ctx);
    const bool cached = e->cache.chargedSize != 0;
    if (cached) ImageCache_touchLocked(ctx, &e->cache);
    ImageCache_removeReferenceLocked(ctx, &e->cache);
    ImageCache_mutexUnlock(ctx);
    // Bitmaps the cache had no room for are not kept behind its back.
    if (!cached) freeBitmaps(e);
  }
  image::unlock(&inst->listMutex);
  if (unhold) Image_AsyncQueue_setBlockDecode(queueOf(inst), 0);
}

void Image_asyncDecodeDestroy(Image *image, Image_AsyncDecodeRef *ref) {
  Image_Imdec *inst = requestInstance(image);
  if (inst == nullptr || ref == nullptr) return;
  Image_asyncDecodeRelease(image, ref);
  image::lock(&inst->listMutex);
  // If the release took a queued item out, the count is back at 1 and this call frees the
  // reference; if the decode is running, the item's done function frees it later.
  lowerReference(inst, ref);
  image::unlock(&inst->listMutex);
}

// The id belongs to the entry, so references with the same level range report the same number;
// null gives 0.
uint32_t Image_asyncDecodeGetId(void *, Image_AsyncDecodeRef *ref) { return ref != nullptr ? ref->entry->id : 0; }

int Image_asyncDecodeCompareSettings(Image *, Image_AsyncDecodeRef *ref, void *, void *, uint32_t minimumLevel,
                                     uint32_t maximumLevel) {
  return ref != nullptr && ref->entry->minimumLevel == minimumLevel && ref->entry->maximumLevel == maximumLevel ? 1
                                                                                                                : 0;
}

// Sets the asynchronous slots and leaves those of the animations as they are.
void Image_Async_fillHooks(Image_Hooks *hooks) {
  hooks->asyncQueueCreate = hookQueueCreate;
  hooks->asyncQueueDestroy = hookQueueDestroy;
  hooks->asyncRequestCreate = hookCreate;
  hooks->asyncRequestDestroy = hookDestroy;
}
