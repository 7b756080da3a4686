// The decoding threads: four "imageJob" workers that take queued instances from the instance list in list
// order and decode them, and the detached worker, one of those threads, that keeps decoders going which
// work on after their first pass.
#include "fs/estream.h"
#include "image/cache.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image_internal.h"
#include "pal/plugincontrol.h"

namespace {

// The animation command bits that the decoder's animCtrl serves.
constexpr uint32_t kAnimCtrlBits = 0x1 | 0x4 | 0x8;

// Whoever takes the detached-list mutex besides the detached worker announces itself first, so that the
// worker leaves its walk early and hands the mutex over.
void gateEnter(ImageSubsystem *s) {
  image::lock(&s->gateMutex);
  ++s->gateWaiters;
  image::unlock(&s->gateMutex);
  image::lock(&s->detachedMutex);
  image::lock(&s->gateMutex);
  --s->gateWaiters;
  image::unlock(&s->gateMutex);
}

bool gateWanted(ImageSubsystem *s) {
  image::lock(&s->gateMutex);
  bool wanted = s->gateWaiters > 0;
  image::unlock(&s->gateMutex);
  return wanted;
}

// The calling thread's place in the worker table: its index, the table length when it is not there, 0 for
// an empty table. The caller holds the subsystem mutex.
int32_t ownIndex(ImageSubsystem *s) {
  Pal_Thread *self = Pal_Thread_self();
  for (int32_t i = 0; i < s->workerCount; ++i)
    if (s->workers[i] == self) return i;
  return s->workerCount;
}

// The first queued instance a worker may take, marked as decoding; null when none. The caller holds the
// subsystem mutex.
Image_Imdec *takeQueued(WenaxContext *ctx, ImageSubsystem *s, int32_t index) {
  for (Image_Imdec *inst = s->head; inst != nullptr; inst = inst->next) {
    image::lock(&inst->mutex);
    bool queued = inst->state == Image_State_Queued || (inst->state == Image_State_QueuedRemote && s->suspendCount == 0);
    ImageSource *src = inst->source;
    if (queued && (src == nullptr || src->ready == nullptr || src->ready(ctx, src) != 0)) {
      inst->state = Image_State_Decoding;
      inst->workerIndex = index;
      image::unlock(&inst->mutex);
      return inst;
    }
    image::unlock(&inst->mutex);
  }
  return nullptr;
}

// One worker pass over an instance that this thread marked as decoding, up to publishing its result.
void decodeQueued(WenaxContext *ctx, ImageSubsystem *s, Image_Imdec *inst) {
  image::lock(&inst->mutex);
  Image_Bitmaps *entry = Image_BitmapsList_find(ctx, &inst->bitmaps, Image_Key_Basic, 1);
  int32_t kind = Image_Failure_Decode;
  if (entry == nullptr) {
    inst->finalState = Image_State_Failed;
    image::unlock(&inst->mutex);
  } else {
    image::unlock(&inst->mutex);
    Image_Internal_processFile(ctx, inst, &kind, 0, 0xFFFFFFFF, entry, 0, nullptr, 0, 1, nullptr);
  }

  image::lock(&s->mutex);
  image::lock(&inst->mutex);
  inst->state = Image_State_WorkerFinished;
  inst->failureKind = kind;
  ImageCache_mutexLock(ctx);
  inst->decoding = nullptr;
  ImageCache_mutexUnlock(ctx);
  image::unlock(&inst->mutex);
  image::unlock(&s->mutex);

  Image_Internal_imageUpdated(inst);
  if (entry != nullptr) {
    image::lock(&inst->mutex);
    Image_Imdec_releaseBitmaps(ctx, inst, &entry, 1);
    image::unlock(&inst->mutex);
  }

  // finalState is written by this thread only while the instance decodes here.
  if (inst->finalState == Image_State_Detached) {
    Image_Internal_detach(inst);
    return;
  }
  image::lock(&s->mutex);
  image::lock(&inst->mutex);
  inst->state = inst->finalState;
  inst->workerIndex = -1;
  // Signalled under the subsystem mutex: a destroyer that sees the final state may free the instance as soon
  // as it gets the mutex, so nothing of the instance is touched after it is released.
  Pal_Thread_semaphoreSignal(&inst->done);
  image::unlock(&inst->mutex);
  image::unlock(&s->mutex);
}

bool stopSet(ImageSubsystem *s) {
  image::lock(&s->mutex);
  bool stop = s->stop != 0;
  image::unlock(&s->mutex);
  return stop;
}

// Ends a detached decode: the instance leaves the list, and its result is published. The caller holds the
// detached-list mutex.
void endDetached(Image_Imdec *inst, Image_Imdec **link, long result) {
  *link = inst->detachedNext;
  inst->detachedNext = nullptr;
  const bool failed = result != 0;
  if (failed && inst->anim.control != nullptr) PluginControl_deactivate(inst->anim.control);
  if (inst->keptContext != nullptr) {
    Image_Internal_destroyDecodeData(inst->keptContext);
    inst->keptContext = nullptr;
  }
  image::lock(&inst->mutex);
  if (failed) {
    inst->state = Image_State_Failed;
    inst->failureKind = Image_Failure_Decode;
    inst->lastError = result;
    Image_Internal_cleanupBitmaps(inst);
  } else {
    inst->state = Image_State_Ready;
    inst->failureKind = Image_Failure_Unset;
  }
  inst->finalState = inst->state;
  Image_Internal_closeFile(inst, 0);
  image::unlock(&inst->mutex);
  Image_Internal_imageUpdated(inst);
}

}  // namespace

long Image_Internal_startWorker(WenaxContext *ctx, int32_t index) {
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (s == nullptr || index < 0 || index >= s->workerCount) return Image_Err_BadArgument;
  long err = Pal_Thread_create(ctx, &s->workers[index], 1, imageJob, ctx, "imageJob", 8192);
  if (err != 0) s->workers[index] = nullptr;
  return err;
}

void Image_Internal_stopWorker(WenaxContext *ctx, int32_t index) {
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (s == nullptr || index < 0 || index >= s->workerCount) return;
  image::lock(&s->mutex);
  Pal_Thread *worker = s->workers[index];
  if (worker != nullptr) Pal_Thread_shutdown(worker);
  image::unlock(&s->mutex);
  if (worker == nullptr) return;
  Pal_Thread_join(worker);
  image::lock(&s->mutex);
  s->workers[index] = nullptr;
  image::unlock(&s->mutex);
}

void imageJob(void *argument) {
  auto *ctx = static_cast<WenaxContext *>(argument);
  ImageSubsystem *s = image::subsystemOf(ctx);
  int32_t index = -1;
  for (;;) {
    if (stopSet(s)) return;
    if (Pal_Thread_semaphoreWaitInterruptible(&s->work) != 0) return;
    image::lock(&s->mutex);
    if (index < 0) index = ownIndex(s);
    if (s->detachedWorker == -2) {
      s->detachedWorker = index;
      image::unlock(&s->mutex);
      if (Image_Internal_detachedWorker(ctx) != 0) return;
      continue;
    }
    Image_Imdec *inst = takeQueued(ctx, s, index);
    if (inst == nullptr) {
      // The signal that woke this worker is spent; a remote instance held back by the suspension gets it
      // again when the workers resume.
      if (s->suspendCount > 0) ++s->deferredWakeups;
      image::unlock(&s->mutex);
      continue;
    }
    image::unlock(&s->mutex);
    decodeQueued(ctx, s, inst);
    // A stop aimed at the instance that was destroyed under this worker, not at the worker.
    if (Pal_Thread_testShutdown() == Image_Err_StopRequested) Pal_Thread_cancelShutdown();
  }
}

void Image_suspendWorkers(WenaxContext *ctx) {
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (s == nullptr) return;
  image::lock(&s->mutex);
  ++s->suspendCount;
  image::unlock(&s->mutex);
}

void Image_resumeWorkers(WenaxContext *ctx) {
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (s == nullptr) return;
  image::lock(&s->mutex);
  if (s->suspendCount > 0 && --s->suspendCount == 0) {
    for (int32_t i = 0; i < s->deferredWakeups; ++i) Pal_Thread_semaphoreSignal(&s->work);
    s->deferredWakeups = 0;
  }
  image::unlock(&s->mutex);
}

void Image_prioritise(Image *image) {
  if (image == nullptr) return;
  ImageSubsystem *s = image::subsystemOf(image->context);
  if (s == nullptr) return;
  Image_Imdec *inst = Image_Handle_getImdec(image, 1 | 2);
  if (inst != nullptr) {
    if ((inst->state == Image_State_Queued || inst->state == Image_State_QueuedRemote) &&
        image::listContains(s, inst)) {
      image::listUnlink(s, inst);
      image::listPrepend(s, inst);
    }
    image::unlock(&inst->mutex);
  }
  image::unlock(&s->mutex);
}

void Image_Internal_detach(Image_Imdec *inst) {
  ImageSubsystem *s = image::subsystemOf(inst->context);
  image::lock(&s->mutex);
  gateEnter(s);
  image::lock(&inst->mutex);
  inst->state = Image_State_Detached;
  inst->workerIndex = -1;
  inst->detachedNext = s->detachedHead;
  s->detachedHead = inst;
  if (s->detachedWorker == -1) {
    s->detachedWorker = -2;
    Pal_Thread_semaphoreSignal(&s->work);
  }
  image::unlock(&inst->mutex);
  Pal_Thread_semaphoreSignal(&s->detachedWork);
  image::unlock(&s->detachedMutex);
  Pal_Thread_semaphoreSignal(&inst->done);
  image::unlock(&s->mutex);
}

long Image_Internal_detachedWorker(WenaxContext *ctx) {
  ImageSubsystem *s = image::subsystemOf(ctx);
  bool again = false;
  for (;;) {
    if (!again) {
      long err = Pal_Thread_semaphoreWaitInterruptible(&s->detachedWork);
      if (err != 0) return err;
    }
    again = false;
    image::lock(&s->detachedMutex);
    Image_Imdec **link = &s->detachedHead;
    while (*link != nullptr) {
      if (gateWanted(s) || s->detachedSuspend > 0) break;
      Image_Imdec *inst = *link;
      if ((inst->flags & Image_Flag_NoLoop) != 0 && image::hooks().animLoopNumber != nullptr &&
          image::hooks().animLoopNumber(inst) != 0) {
        link = &inst->detachedNext;
        continue;
      }
      Image_ConvertParams params{Image_Internal_getFlags(inst), s->preferredFormat, s->alphaFormat, inst->event,
                                 inst->eventData};
      // The command's bits, then its value.
      uint32_t command[2] = {0, 0};
      if (inst->anim.control != nullptr) {
        PluginControl_lock(inst->anim.control);
        command[0] = inst->anim.commandBits;
        command[1] = inst->anim.commandValue;
        inst->anim.commandBits = 0;
        inst->anim.commandValue = 0;
        PluginControl_unlock(inst->anim.control);
      }
      Image_DecoderOps *ops = Image_Internal_getDecoder(inst);
      long r = ops == nullptr ? Image_Err_BadState : 0;
      bool converted = false;
      if (ops != nullptr && (command[0] & kAnimCtrlBits) != 0 && ops->animCtrl != nullptr) {
        image::lock(&inst->mutex);
        inst->decoderFlags |= Image_DecoderFlag_AnimUpdate;
        inst->frameUpdateNotified = 0;
        image::unlock(&inst->mutex);
        r = ops->animCtrl(ctx, inst->decoderContextData, inst->keptContext, command);
        converted = r != 0;
      }
      if (ops != nullptr && !converted)
        r = ops->convert(ctx, inst->decoderContextData, inst->decoderInstanceData, inst->stream, inst->keptContext,
                         &params);
      if (r == Image_Err_FrameReady) {
        image::lock(&inst->mutex);
        inst->decoderFlags |= Image_DecoderFlag_AnimUpdate;
        bool notify = inst->frameUpdateNotified == 0;
        inst->frameUpdateNotified = 1;
        image::unlock(&inst->mutex);
        if (notify) Image_Internal_imageUpdated(inst);
        link = &inst->detachedNext;
      } else if (r == Image_Err_StopRequested) {
        image::unlock(&s->detachedMutex);
        return r;
      } else if (r == Image_Err_NothingNow || r == Image_Err_MoreNow) {
        if (r == Image_Err_MoreNow) again = true;
        link = &inst->detachedNext;
      } else {
        endDetached(inst, link, r);
      }
    }
    image::unlock(&s->detachedMutex);
  }
}

void Image_Internal_removeDetached(Image_Imdec *inst) {
  ImageSubsystem *s = image::subsystemOf(inst->context);
  if (s == nullptr) return;
  gateEnter(s);
  for (Image_Imdec **link = &s->detachedHead; *link != nullptr; link = &(*link)->detachedNext) {
    if (*link != inst) continue;
    *link = inst->detachedNext;
    inst->detachedNext = nullptr;
    break;
  }
  Pal_Thread_semaphoreSignal(&s->detachedWork);
  image::unlock(&s->detachedMutex);
}

void Image_suspendDetached(WenaxContext *ctx) {
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (s == nullptr) return;
  gateEnter(s);
  ++s->detachedSuspend;
  Pal_Thread_semaphoreSignal(&s->detachedWork);
  image::unlock(&s->detachedMutex);
}

void Image_resumeDetached(WenaxContext *ctx) {
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (s == nullptr) return;
  gateEnter(s);
  if (s->detachedSuspend > 0) --s->detachedSuspend;
  Pal_Thread_semaphoreSignal(&s->detachedWork);
  image::unlock(&s->detachedMutex);
}

void Image_Internal_wakeupDetached(WenaxContext *ctx) {
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (s != nullptr) Pal_Thread_semaphoreSignal(&s->detachedWork);
}
